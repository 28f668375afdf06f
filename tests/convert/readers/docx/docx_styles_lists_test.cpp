// Paragraph styles and lists of DOCX files as Word writes them: a style's border, page break
// and list come down its based-on chain, and a derived style that states a value (even "0"
// or "nil") replaces what its base gives, while one that leaves a value out keeps it. List
// numbers follow start overrides (also of a list whose levels come from a list style), a
// level starting at 0, and the level's suffix after the number. The model is checked on a
// hand-built file; the same file is converted beside LibreOffice: the numbers by
// pdftotext -layout, the rules by the rows of pixels they darken, the breaks by page count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DocxBuilder.h"
#include "DocxConvertSuite.h"
#include "DocxParsed.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/word/kvWordTags.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "platform/rtl/CodePages.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;
using namespace vellumo::testsupport;

struct TParsed : docxparse::TParsedBody {
  explicit TParsed(const TDocx& D) : TParsedBody(D, Pool) {}
  std::vector<std::unique_ptr<TkvBorder>> Pool;
};

std::string Para(const std::string& Style, const std::string& Text, const std::string& More = "") {
  return "<w:p><w:pPr>" + (Style.empty() ? "" : "<w:pStyle w:val=\"" + Style + "\"/>") + More +
         "</w:pPr><w:r><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r></w:p>";
}

std::string ListPara(int NumId, int Level, const std::string& Text) {
  return Para("", Text,
              "<w:numPr><w:ilvl w:val=\"" + std::to_string(Level) + "\"/><w:numId w:val=\"" +
                  std::to_string(NumId) + "\"/></w:numPr>");
}

std::string Level(int Ilvl, const std::string& Fmt, const std::string& Text, int Start = 1,
                  const std::string& More = "", int Left = 720, int Hanging = 360) {
  return "<w:lvl w:ilvl=\"" + std::to_string(Ilvl) + "\"><w:start w:val=\"" +
         std::to_string(Start) + "\"/><w:numFmt w:val=\"" + Fmt + "\"/>" + More +
         "<w:lvlText w:val=\"" + Text + "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" +
         std::to_string(Left) + "\" w:hanging=\"" + std::to_string(Hanging) +
         "\"/></w:pPr></w:lvl>";
}

const char* const kRule = "w:val=\"single\" w:sz=\"12\" w:space=\"4\" w:color=\"000000\"";

// Styles: a titled rule and its derived style that clears it, a boxed block, a chapter that
// breaks the page and its derived style that does not, headings whose list comes from
// Heading 1 while Heading 2 and 3 state only their level, and a list style.
std::string Styles() {
  const std::string R = kRule;
  return "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
         "w:val=\"Normal\"/><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:pPr><w:pBdr><w:bottom " +
         R +
         "/></w:pBdr>"
         "<w:spacing w:after=\"240\"/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"QuietTitle\"><w:name w:val=\"Quiet Title\"/>"
         "<w:basedOn w:val=\"Title\"/><w:pPr><w:pBdr><w:bottom w:val=\"nil\"/></w:pBdr></w:pPr>"
         "</w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"BlockText\"><w:name w:val=\"Block Text\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:pPr><w:pBdr><w:top " +
         R + "/><w:left " + R + "/><w:bottom " + R + "/><w:right " + R +
         "/></w:pBdr><w:spacing w:before=\"240\" "
         "w:after=\"240\"/><w:ind w:left=\"1152\" w:right=\"1152\"/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Chapter\"><w:name w:val=\"Chapter\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:pPr><w:pageBreakBefore/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"QuietChapter\"><w:name "
         "w:val=\"Quiet Chapter\"/><w:basedOn w:val=\"Chapter\"/><w:pPr><w:pageBreakBefore "
         "w:val=\"0\"/></w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
         "<w:basedOn w:val=\"Normal\"/><w:pPr><w:numPr><w:numId w:val=\"1\"/></w:numPr>"
         "</w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
         "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:numPr><w:ilvl w:val=\"1\"/></w:numPr>"
         "</w:pPr></w:style>"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
         "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:numPr><w:ilvl w:val=\"2\"/></w:numPr>"
         "</w:pPr></w:style>"
         "<w:style w:type=\"numbering\" w:styleId=\"Outline\"><w:name w:val=\"Outline\"/>"
         "<w:pPr><w:numPr><w:numId w:val=\"7\"/></w:numPr></w:pPr></w:style>";
}

std::string Numbering() {
  return
      // 0: the headings, "1." with a tab and no hanging indent, "1.1", "(a)".
      "<w:abstractNum w:abstractNumId=\"0\"><w:multiLevelType w:val=\"multilevel\"/>" +
      Level(0, "decimal", "%1.", 1, "<w:pStyle w:val=\"Heading1\"/>", 0, 0) +
      Level(1, "decimal", "%1.%2", 1, "", 0, 0) + Level(2, "lowerLetter", "(%3)", 1, "", 720, 360) +
      "</w:abstractNum>"
      // 1: letters, continued by num 2, restarted at "B" by num 3.
      "<w:abstractNum w:abstractNumId=\"1\">" +
      Level(0, "upperLetter", "%1.") +
      "</w:abstractNum>"
      // 2: a level starting at 0.
      "<w:abstractNum w:abstractNumId=\"2\">" +
      Level(0, "decimal", "%1)", 0) +
      "</w:abstractNum>"
      // 3: a blank after the number; 4: nothing after it.
      "<w:abstractNum w:abstractNumId=\"3\">" +
      Level(0, "decimal", "%1.", 1, "<w:suff w:val=\"space\"/>", 0, 0) + "</w:abstractNum>" +
      "<w:abstractNum w:abstractNumId=\"4\">" +
      Level(0, "upperRoman", "%1-", 1, "<w:suff w:val=\"nothing\"/>", 0, 0) +
      "</w:abstractNum>"
      // 5: the list style's definition; 6: a definition that takes its levels from it.
      "<w:abstractNum w:abstractNumId=\"5\"><w:styleLink w:val=\"Outline\"/>" +
      Level(0, "decimal", "%1.") +
      "</w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"6\"><w:numStyleLink w:val=\"Outline\"/></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"1\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"2\"/></w:lvlOverride></w:num>"
      "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"2\"/></w:num>"
      "<w:num w:numId=\"5\"><w:abstractNumId w:val=\"3\"/></w:num>"
      "<w:num w:numId=\"6\"><w:abstractNumId w:val=\"4\"/></w:num>"
      "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"5\"/></w:num>"
      "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"6\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"4\"/></w:lvlOverride></w:num>";
}

const char* const kSection =
    "<w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" "
    "w:bottom=\"1134\" w:left=\"1134\" w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/>";

// Page 1: rules and lists; page 2: a chapter and a quiet chapter; page 3 (a new section) and
// page 4 (its chapter's break).
TDocx StylesDocx() {
  TDocx D;
  D.Styles = Styles();
  D.Numbering = Numbering();
  D.Settings = "<w:defaultTabStop w:val=\"720\"/>";
  D.Body = Para("Title", "Ruled title") + Para("QuietTitle", "Unruled title") +
           Para("BlockText", "Boxed words stand inside their frame") + Para("Heading1", "GENERAL") +
           Para("Heading2", "Scope") + Para("Heading2", "Terms") + Para("Heading3", "Meaning") +
           Para("Heading1", "SPECIAL") + Para("Heading2", "Reach") + ListPara(2, 0, "Apple") +
           ListPara(2, 0, "Banana") + ListPara(3, 0, "Cherry") + ListPara(3, 0, "Damson") +
           ListPara(4, 0, "Naught") + ListPara(4, 0, "Single") + ListPara(5, 0, "Spaced") +
           ListPara(6, 0, "Glued") + ListPara(8, 0, "Fourth") + ListPara(8, 0, "Fifth") +
           Para("Chapter", "Loud chapter") + Para("QuietChapter", "Quiet chapter") +
           "<w:p><w:pPr><w:sectPr><w:type w:val=\"nextPage\"/>" + kSection +
           "</w:sectPr></w:pPr></w:p>" + Para("Chapter", "Section chapter") + Para("", "After it") +
           Para("Chapter", "Last chapter") + "<w:sectPr>" + kSection + "</w:sectPr>";
  return D;
}

// The paragraph whose text (without its number) ends with AText.
TkvParagraph* FindPara(TParsed& P, const std::u16string& AText) {
  for (auto& I : P.Items)
    if (auto* Para = dynamic_cast<TkvParagraph*>(I.get())) {
      std::u16string T;
      for (TkvDocItem* C : Para->Items())
        if (auto* R = dynamic_cast<TkvRun*>(C))
          for (TkvDocItem* K : R->Items())
            if (auto* X = dynamic_cast<TkvTextitem*>(K)) T += X->Text;
      if (T.size() >= AText.size() && T.compare(T.size() - AText.size(), AText.size(), AText) == 0)
        return Para;
    }
  return nullptr;
}

// The number run's text ("" for an unnumbered paragraph).
std::string Label(TkvParagraph* P) {
  auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
  if (!Tag || !Tag->IsNumRunAdded || P->GetCount() == 0) return "";
  auto* R = dynamic_cast<TkvRun*>(P->GetItem(0));
  std::u16string T;
  if (R)
    for (TkvDocItem* K : R->Items())
      if (auto* X = dynamic_cast<TkvTextitem*>(K)) T += X->Text;
  return WideToUtf8(T);
}

TEST(DocxStylesLists, StyleChainsGiveBordersBreaksAndListsAsWordDoes) {
  TParsed P(StylesDocx());
  auto Final = [&](const char16_t* Text) {
    TkvParagraph* Para = FindPara(P, Text);
    EXPECT_TRUE(Para) << WideToUtf8(Text);
    return Para ? Para->GetFinalParagraphProperties() : nullptr;
  };
  // The Title's rule comes from its style; the derived style's "nil" takes it away.
  const TkvParagraphProperties* Title = Final(u"Ruled title");
  ASSERT_TRUE(Title && Title->ParaBorder && Title->ParaBorder->Bottom);
  EXPECT_EQ(Title->ParaBorder->Bottom->BorderWidth, 2);
  EXPECT_EQ(Title->ParaBorder->Bottom->space, 4);
  EXPECT_FALSE(Title->ParaBorder->Top);
  const TkvParagraphProperties* Quiet = Final(u"Unruled title");
  ASSERT_TRUE(Quiet);
  EXPECT_TRUE(!Quiet->ParaBorder || !Quiet->ParaBorder->Bottom);
  const TkvParagraphProperties* Box = Final(u"Boxed words stand inside their frame");
  ASSERT_TRUE(Box && Box->ParaBorder);
  EXPECT_TRUE(Box->ParaBorder->Top && Box->ParaBorder->Left && Box->ParaBorder->Bottom &&
              Box->ParaBorder->Right);
  // A break before from the style; the derived style's "0" takes it away.
  ASSERT_TRUE(Final(u"Loud chapter") && Final(u"Quiet chapter"));
  EXPECT_TRUE(Final(u"Loud chapter")->PageBreakBefore);
  EXPECT_FALSE(Final(u"Quiet chapter")->PageBreakBefore);
  // Numbers: headings whose style states only the level keep the list of their base style;
  // overrides, a start of 0, a list style's levels with a start override.
  const struct {
    const char16_t* Text;
    const char* Label;
  } Cases[] = {
      {u"GENERAL", "1."},    {u"Scope", "1.1"}, {u"Terms", "1.2"}, {u"Meaning", "(a)"},
      {u"SPECIAL", "2."},    {u"Reach", "2.1"}, {u"Apple", "A."},  {u"Banana", "B."},
      {u"Cherry", "B."},     {u"Damson", "C."}, {u"Naught", "0)"}, {u"Single", "1)"},
      {u"Spaced", "1. "},    {u"Glued", "I-"},  {u"Fourth", "4."}, {u"Fifth", "5."},
      {u"Loud chapter", ""},
  };
  for (const auto& C : Cases) {
    TkvParagraph* Para = FindPara(P, C.Text);
    ASSERT_TRUE(Para) << WideToUtf8(C.Text);
    EXPECT_EQ(Label(Para), C.Label) << WideToUtf8(C.Text);
  }
}

using DocxStylesListsPdf = docxtest::TDocxConvertSuite;

// The text of a line of pdftotext -layout output holding AWord, blanks folded; "" if none.
std::string LineOf(const std::string& Layout, const std::string& AWord) {
  std::istringstream In(Layout);
  for (std::string L; std::getline(In, L);)
    if (L.find(AWord) != std::string::npos) {
      std::string R;
      for (char C : L)
        if (C != ' ' || (!R.empty() && R.back() != ' ')) R += C;
      while (!R.empty() && R.back() == ' ') R.pop_back();
      return R;
    }
  return "";
}

// Horizontal rules on a page: runs of rows where dark pixels cover at least a third of the
// width (a line of text never does).
int Rules(const TRaster& R) {
  int Count = 0;
  bool In = false;
  for (int Y = 0; Y < R.Height; ++Y) {
    int Dark = 0;
    for (int X = 0; X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      if (P[0] + P[1] + P[2] < 3 * 128) ++Dark;
    }
    const bool Rule = Dark * 3 >= R.Width;
    if (Rule && !In) ++Count;
    In = Rule;
  }
  return Count;
}

TEST_F(DocxStylesListsPdf, NumbersRulesAndBreaksBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  const std::string In = Dir / "styles.docx";
  std::ofstream(In, std::ios::binary) << StylesDocx().Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  const std::string Ours = Dir / "ours.pdf";
  std::filesystem::create_directories(Dir / "lo");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to pdf --outdir lo styles.docx");
  const std::string Lo = Dir / "lo/styles.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo)) << "LibreOffice wrote no PDF";
  // A chapter breaks the page, a quiet chapter does not; the next-page section and the
  // chapter that opens it share a page, and the last chapter breaks again.
  EXPECT_EQ(PdfPageCount(Lo), 4);
  EXPECT_EQ(PdfPageCount(Ours), PdfPageCount(Lo));
  const std::string MyText = Capture(Tool("pdftotext") + " -layout " + Quote(Ours) + " -");
  const std::string LoText = Capture(Tool("pdftotext") + " -layout " + Quote(Lo) + " -");
  for (const char* W :
       {"GENERAL", "Scope", "Terms", "Meaning", "SPECIAL", "Reach", "Apple", "Banana", "Cherry",
        "Damson", "Naught", "Single", "Spaced", "Glued", "Fourth", "Fifth"}) {
    SCOPED_TRACE(W);
    EXPECT_NE(LineOf(LoText, W), "");
    EXPECT_EQ(LineOf(MyText, W), LineOf(LoText, W));
  }
  // The Title's rule and the box's top and bottom: three rules, the quiet title none.
  const TRaster Mine = RenderPage(Ours, 1, Dir.Path(), 50);
  const TRaster Theirs = RenderPage(Lo, 1, Dir.Path(), 50);
  EXPECT_EQ(Rules(Theirs), 3);
  EXPECT_EQ(Rules(Mine), Rules(Theirs));
}

}  // namespace
}  // namespace vellumo::kvconv
