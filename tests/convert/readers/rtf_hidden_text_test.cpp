// Hidden text of RTF files (\v) on both roads an RTF file takes to PDF: the Word converter's
// RTF reader (a capital ".RTF") and the rich-text engine (".rtf"). Text hidden directly, by
// a character style, by a paragraph style and by the Normal style, as Word writes each (the
// style named and its formatting repeated), and by a style named alone, leaves none of its
// words in the PDF; the words around it stay, a field's code stays a field, and a table cell
// whose hidden duplicate would double it keeps one text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/rtf/kvmRTFDocument.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

class RtfHiddenText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TkvHigherRegistrations Higher;
    Higher.RTFDocument = RegisterRTFReaderDocument;
    RegisterFrameworkDocuments(Higher);
    if (!DocumentFramework().LookupDocument("x.rtf"))
      RegisterRTFReaderDocument(DocumentFramework());
  }
  TTempDir Dir;
};

// A file of Word's form: fonts, the style sheet (Normal, a hidden paragraph style based on
// it, a hidden character style), Letter paper, then Body.
std::string WordRtf(const std::string& Body, bool NormalHidden = false) {
  return std::string(
             "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}"
             "{\\colortbl;\\red0\\green0\\blue0;}\n{\\stylesheet{\\ql \\f0\\fs22") +
         (NormalHidden ? "\\v" : "") +
         " \\snext0 Normal;}{\\s2\\ql \\f0\\fs22\\v \\sbasedon0 \\snext2 Hid Para;}"
         "{\\*\\cs10 \\additive Default Paragraph Font;}{\\*\\cs15 \\additive \\v \\sbasedon10 "
         "Hid Char;}}\n\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440\n" +
         Body + "}";
}

// How many times each word stands in the text.
std::map<std::string, int> WordCounts(const std::string& Text) {
  std::istringstream In(Text);
  std::map<std::string, int> R;
  for (std::string W; In >> W;) ++R[W];
  return R;
}

struct TCase {
  const char* Name;
  std::string Rtf;
  std::vector<std::string> Shown, Hidden;
};

std::vector<TCase> Cases() {
  const std::string P = "\\pard\\plain \\ql \\f0\\fs22 ";
  const std::string Hp = "\\pard\\plain \\s2\\ql \\f0\\fs22\\v ";
  const std::string Row =
      "\\trowd \\trgaph108\\trleft0\\cellx4000\\cellx8000\n"
      "\\pard\\plain \\intbl\\ql \\f0\\fs22 Cellword\\par "
      "\\pard\\plain \\s2\\intbl\\ql \\f0\\fs22\\v Cellword\\cell "
      "\\pard\\plain \\intbl\\ql \\f0\\fs22 Othercell\\cell "
      "\\pard\\plain \\intbl \\f0\\fs22 \\trowd \\trgaph108\\trleft0\\cellx4000\\cellx8000\\row\n";
  return {
      {"direct",
       WordRtf(P + "Alpha {\\v Secretdirect }Omega\\par\n"),
       {"Alpha", "Omega"},
       {"Secretdirect"}},
      {"character-style",
       WordRtf(P + "Alpha {\\cs15\\v Secretchar }Omega\\par\n"),
       {"Alpha", "Omega"},
       {"Secretchar"}},
      {"paragraph-style",
       WordRtf(P + "Before\\par\n" + Hp + "Secretpara {\\v0 Unhidden}\\v0\\par\n" + P +
               "After\\par\n"),
       {"Before", "Unhidden", "After"},
       {"Secretpara"}},
      {"normal-style",
       WordRtf("\\pard\\plain \\ql \\f0\\fs22\\v Secretnormal\\par\n" + P + "Visible\\par\n", true),
       {"Visible"},
       {"Secretnormal"}},
      // A field whose code is hidden text (as some writers mark it) still shows its result.
      {"field-code",
       WordRtf(P + "Page {\\field{\\*\\fldinst {\\v PAGE }}{\\fldrslt 1}} of one\\par\n"),
       {"Page", "1", "of", "one"},
       {"PAGE"}},
      // Styles named without their formatting repeated.
      {"styles-alone",
       WordRtf(P + "Alpha {\\cs15 Secretcsonly }Omega\\par\n\\pard\\plain \\s2 Secretsonly\\par\n" +
               P + "After\\par\n"),
       {"Alpha", "Omega", "After"},
       {"Secretcsonly", "Secretsonly"}},
      {"field-nested",
       WordRtf(P + "Page {\\field{\\*\\fldinst {\\b PAGE }}{\\fldrslt 1}} of one\\par\n"),
       {"Page", "1", "of", "one"},
       {"PAGE"}},
      {"table-cell",
       WordRtf(P + "Above\\par\n" + Row + P + "Below\\par\n"),
       {"Above", "Cellword", "Othercell", "Below"},
       {}},
  };
}

void CheckWords(const TCase& C, const std::string& Pdf) {
  EXPECT_EQ(PdfPageCount(Pdf), 1);
  const std::string Text = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Pdf) + " -");
  const std::map<std::string, int> Words = WordCounts(Text);
  for (const std::string& W : C.Shown) {
    auto It = Words.find(W);
    EXPECT_EQ(It == Words.end() ? 0 : It->second, 1) << W << " in " << Text;
  }
  for (const std::string& W : C.Hidden) EXPECT_EQ(Words.count(W), 0u) << W << " in " << Text;
}

TEST_F(RtfHiddenText, WordConverterRoadPrintsNoHiddenText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  for (const TCase& C : Cases()) {
    SCOPED_TRACE(C.Name);
    const std::string In = Dir / (std::string(C.Name) + ".RTF");
    std::ofstream(In, std::ios::binary) << C.Rtf;
    TkvDocumentConverter Conv;
    ASSERT_TRUE(
        Conv.ConvertToFile(In, ".pdf", Dir.Path(), std::string("w-") + C.Name, "").has_value());
    CheckWords(C, Dir / ("w-" + std::string(C.Name) + ".pdf"));
  }
}

TEST_F(RtfHiddenText, RichTextRoadPrintsNoHiddenText) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  for (const TCase& C : Cases()) {
    // This road reads the style sheet only for a reader that takes the styles: a style named
    // alone is not known here (Word repeats a style's formatting, hidden text included).
    if (std::string(C.Name) == "styles-alone") continue;
    SCOPED_TRACE(C.Name);
    const std::string In = Dir / (std::string(C.Name) + ".rtf");
    std::ofstream(In, std::ios::binary) << C.Rtf;
    ASSERT_EQ(app::ConvertRtfToPdf(In, Dir / ("q-" + std::string(C.Name))), "");
    CheckWords(C, Dir / ("q-" + std::string(C.Name) + ".pdf"));
  }
}

}  // namespace
}  // namespace vellumo::kvconv
