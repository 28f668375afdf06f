// RTF files as Microsoft Word writes them, on the Word-file road (a capital ".RTF"): small
// capitals, bullets written in the Symbol face, a table without borders and a section of two
// columns with a rule between them, beside LibreOffice's conversion of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// A row of a table without borders as Word writes it: the row's definition before its cells
// and again, in a group, with the row's end; each cell's text and end in groups of their own.
std::string Row(const std::string& A, const std::string& B, int Index) {
  const std::string Def =
      "\\trowd \\irow" + std::to_string(Index) + "\\irowband" + std::to_string(Index) +
      "\\ltrrow\\ts11\\trgaph108\\trleft-108\\trftsWidth1\\trftsWidthB3\\trftsWidthA3"
      "\\trautofit1\\trpaddl108\\trpaddr108\\trpaddfl3\\trpaddft3\\trpaddfb3\\trpaddfr3"
      "\\tblind0\\tblindtype3 \\clvertalt\\clbrdrt\\brdrtbl \\clbrdrl\\brdrtbl \\clbrdrb"
      "\\brdrtbl \\clbrdrr\\brdrtbl \\cltxlrtb\\clftsWidth3\\clwWidth4675\\clshdrawnil \\cellx4567"
      "\\clvertalt\\clbrdrt\\brdrtbl \\clbrdrl\\brdrtbl \\clbrdrb\\brdrtbl \\clbrdrr\\brdrtbl "
      "\\cltxlrtb\\clftsWidth3\\clwWidth4675\\clshdrawnil \\cellx9242";
  const std::string Para =
      "\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\widctlpar\\intbl\\wrapdefault\\aspalpha\\aspnum"
      "\\faauto\\adjustright\\rin0\\lin0 \\rtlch\\fcs1 \\af0\\afs22\\alang1025 \\ltrch\\fcs0 "
      "\\f1\\fs22\\lang1033\\langfe1033\\cgrid\\langnp1033\\langfenp1033 ";
  auto Cell = [&](const std::string& T) {
    return Para + "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 " + T +
           "}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\cell }";
  };
  return Def + Cell(A) + Cell(B) + Para + "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 " + Def +
         "\\row }\n";
}

std::string WordRtf() {
  std::string Lorem;
  for (int I = 0; I < 60; ++I)
    Lorem += "Lorem" + std::to_string(I) + " ipsum dolor sit amet, consectetur adipiscing elit. ";
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 "
         "Times New Roman;}{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}{\\f2\\froman\\fcharset2\\fprq2 "
         "Symbol;}}{\\colortbl ;\\red0\\green0\\blue0;}\n"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\n"
         "\\sectd\\sbknone\n"
         "\\pard\\plain\\f1\\fs24 {\\scaps Small Capitals Heading}\\par\n"
         "{\\pntext\\f2\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent360{\\pntxtb\\'b7}}"
         "\\pard\\fi-360\\li720 First bullet item\\par\n"
         "{\\pntext\\f2\\'b7\\tab}\\pard\\fi-360\\li720 Second bullet item\\par\n"
         "\\pard\\plain\\f1\\fs24 Before the table.\\par\n" +
         Row("Alpha", "Beta", 0) + Row("Gamma", "Delta", 1) +
         "\\pard After the table.\\par\n"
         "\\sect\\sectd\\sbknone\\cols2\\colsx720\\linebetcol\n"
         "\\pard\\plain\\f1\\fs24 " +
         Lorem + "\\par\n}";
}

class RtfWordRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    RegisterFrameworkDocuments(Higher);
    if (!DocumentFramework().LookupDocument("x.rtf")) RegisterRTFReaderDocument(DocumentFramework());
  }
  TTempDir Dir;
};

using TBox = testdoc::TWordBox;

// The words' boxes on page 1; with AHeading the box of the first line, the heading: from its
// first word's left to its last word's right.
std::map<std::string, TBox> WordBoxes(const std::string& Pdf, TBox* AHeading = nullptr) {
  std::map<std::string, TBox> R = testdoc::PdfWordBoxes(Pdf);
  if (AHeading && R.count("First")) {
    *AHeading = {1e9, 0, 0, 0};
    for (const auto& [W, B] : R)
      if (B.Y1 < R.at("First").Y0 + 1)
        AHeading->X0 = std::min(AHeading->X0, B.X0), AHeading->X1 = std::max(AHeading->X1, B.X1);
  }
  return R;
}

TEST_F(RtfWordRoad, WordConstructsBesideLibreOffice) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::string In = Dir / "word.RTF";
  std::ofstream(In, std::ios::binary) << WordRtf();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", "").has_value());
  const std::string Ours = Dir / "ours.pdf";
  // Bullets in the Symbol face come out as the bullet character, before each item.
  const std::string Text = Capture(Tool("pdftotext") + " -raw " + Quote(Ours) + " -");
  EXPECT_NE(Text.find("\u2022 First bullet item"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\u2022 Second bullet item"), std::string::npos) << Text;
  // Small capitals read as capitals; the small letters are drawn smaller than the capitals.
  EXPECT_NE(Text.find("SMALL CAPITALS HEADING"), std::string::npos) << Text;
  TBox MyHeading, TheirHeading;
  const std::map<std::string, TBox> Mine = WordBoxes(Ours, &MyHeading);
  for (const char* W : {"First", "Alpha", "Beta", "Gamma", "Delta", "Lorem0", "Lorem40"})
    ASSERT_TRUE(Mine.count(W)) << W;
  // The borderless table: two cells side by side in each of two rows.
  EXPECT_NEAR(Mine.at("Alpha").Y0, Mine.at("Beta").Y0, 2);
  EXPECT_GT(Mine.at("Beta").X0, Mine.at("Alpha").X1 + 100);
  EXPECT_GT(Mine.at("Gamma").Y0, Mine.at("Alpha").Y1 - 2);
  // The two-column section: the later text stands in the right-hand column.
  EXPECT_GT(Mine.at("Lorem40").X0, 595 / 2.0);
  EXPECT_NEAR(Mine.at("Lorem40").Y0, Mine.at("Lorem0").Y0, 300);
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  std::filesystem::copy_file(In, Dir / "lo.rtf");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() +
           "/profile --headless --convert-to pdf lo.rtf");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo.pdf"));
  const std::map<std::string, TBox> Theirs = WordBoxes(Dir / "lo.pdf", &TheirHeading);
  // (LibreOffice leaves out the bullets and their tab: the items' text is not compared.)
  for (const char* W : {"Alpha", "Beta", "Delta", "Lorem40"}) {
    SCOPED_TRACE(W);
    ASSERT_TRUE(Theirs.count(W));
    EXPECT_NEAR(Mine.at(W).X0, Theirs.at(W).X0, 12);
  }
  // Small capitals about as wide as LibreOffice draws them (our small letters are a whole
  // point size, 10 for 9.6); full capitals would be a fifth wider.
  const double MyWidth = MyHeading.X1 - MyHeading.X0,
               TheirWidth = TheirHeading.X1 - TheirHeading.X0;
  EXPECT_GT(MyWidth, TheirWidth * 0.95);
  EXPECT_LT(MyWidth, TheirWidth * 1.12);
}

}  // namespace
}  // namespace vellumo::kvconv
