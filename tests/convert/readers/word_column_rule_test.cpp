// The rule between the columns of a multi-column section, as Word writes it in RTF
// (\linebetcol, read on the Word-file road of a capital ".RTF") and in DOCX (w:cols
// w:sep): a vertical line in the middle of the gap, from the columns' top to the foot of
// the longest one, where LibreOffice draws it; none where the section asks for none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// About a column and a half of text on an A4 page of two columns.
std::string Words(int I) {
  return "Sentence" + std::to_string(I) + " of the running text that fills the columns.";
}
constexpr int kSentences = 70;

std::string Rtf(bool ARule) {
  std::string Body;
  for (int I = 0; I < kSentences; ++I) Body += Words(I) + " ";
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\n"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\n"
         "\\sectd\\cols2\\colsx720" +
         std::string(ARule ? "\\linebetcol" : "") + "\n\\pard\\plain\\fs24 " + Body + "\\par\n}";
}

std::string Docx(bool ARule) {
  docxtest::TDocx D;
  std::string Body;
  for (int I = 0; I < kSentences; ++I) Body += Words(I) + " ";
  D.Body = "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>"
           "<w:sz w:val=\"24\"/></w:rPr><w:t>" +
           Body +
           "</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar "
           "w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"708\" "
           "w:footer=\"708\" w:gutter=\"0\"/><w:cols w:num=\"2\" w:space=\"720\"" +
           std::string(ARule ? " w:sep=\"1\"" : "") + "/></w:sectPr>";
  return D.Build();
}

// The longest vertical run of dark pixels in the middle fifth of the page: its column and
// its first and last rows; X is -1 when no run is as long as a tenth of the page.
struct TRule {
  int X = -1, Top = 0, Bottom = 0;
};
TRule FindRule(const TRaster& R) {
  TRule Best;
  int BestLength = R.Height / 10;
  for (int X = R.Width * 2 / 5; X < R.Width * 3 / 5; ++X) {
    int Start = -1;
    for (int Y = 0; Y <= R.Height; ++Y) {
      const bool Dark = Y < R.Height && R.Rgb[(size_t(Y) * R.Width + X) * 3 + 1] < 200;
      if (Dark && Start < 0) Start = Y;
      if (!Dark && Start >= 0) {
        if (Y - Start > BestLength) {
          BestLength = Y - Start;
          Best = {X, Start, Y - 1};
        }
        Start = -1;
      }
    }
  }
  return Best;
}

class WordColumnRule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    Higher.WordDocuments = RegisterDOCXDocuments;
    RegisterFrameworkDocuments(Higher);
  }
  TTempDir Dir;
};

TEST_F(WordColumnRule, DrawnBetweenColumnsBesideLibreOffice) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const struct {
    const char* Name;
    std::string With, Without;
  } Files[] = {{"rule.RTF", Rtf(true), Rtf(false)}, {"rule.docx", Docx(true), Docx(false)}};
  for (const auto& F : Files) {
    SCOPED_TRACE(F.Name);
    const std::string Stem = std::filesystem::path(F.Name).stem().string();
    const std::string Ext = std::filesystem::path(F.Name).extension().string();
    const std::string In = Dir / F.Name, Plain = Dir / ("plain" + Ext);
    std::ofstream(In, std::ios::binary) << F.With;
    std::ofstream(Plain, std::ios::binary) << F.Without;
    TkvDocumentConverter C;
    ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours" + Ext.substr(1), ""));
    ASSERT_TRUE(C.ConvertToFile(Plain, ".pdf", Dir.Path(), "plain" + Ext.substr(1), ""));
    const std::string Ours = Dir / ("ours" + Ext.substr(1) + ".pdf");
    const TRaster Mine = RenderPage(Ours, 1, Dir.Path(), 50);
    const TRule MyRule = FindRule(Mine);
    ASSERT_GE(MyRule.X, 0) << "a rule between the columns";
    // In the middle of the gap: the page's middle (equal columns), within a pixel.
    EXPECT_NEAR(MyRule.X, Mine.Width / 2, 1);
    // From the columns' top (the top margin, one inch: 50 pixels)...
    EXPECT_NEAR(MyRule.Top, 50, 3);
    // ...down most of the page: the left column is full.
    EXPECT_GT(MyRule.Bottom - MyRule.Top, Mine.Height * 3 / 5);
    EXPECT_EQ(FindRule(RenderPage(Dir / ("plain" + Ext.substr(1) + ".pdf"), 1, Dir.Path(), 50)).X,
              -1)
        << "no rule where the section asks for none";
    if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
    const std::string LoIn = "lo" + Stem + Ext;
    std::filesystem::copy_file(In, Dir / LoIn, std::filesystem::copy_options::overwrite_existing);
    RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
             " -env:UserInstallation=file://" + Dir.Path() +
             "/profile --headless --convert-to pdf " + Quote(LoIn));
    const std::string Lo = Dir / ("lo" + Stem + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(Lo));
    const TRule TheirRule = FindRule(RenderPage(Lo, 1, Dir.Path(), 50));
    ASSERT_GE(TheirRule.X, 0);
    EXPECT_NEAR(MyRule.X, TheirRule.X, 2);
    EXPECT_NEAR(MyRule.Top, TheirRule.Top, 4);
    EXPECT_NEAR(MyRule.Bottom, TheirRule.Bottom, 8);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
