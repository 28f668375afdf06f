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

// A level without a start value (Word counts it from 0).
std::string LevelNoStart(int Ilvl, const std::string& Fmt, const std::string& Text) {
  return "<w:lvl w:ilvl=\"" + std::to_string(Ilvl) + "\"><w:numFmt w:val=\"" + Fmt +
         "\"/><w:lvlText w:val=\"" + Text +
         "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"" + std::to_string(720 * (Ilvl + 1)) +
         "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
}

// Counters across lists: a definition whose levels state no start; chapters (num 11) and
// the lists that share their definition: num 12 overrides the start of levels 0 and 1, num
// 14 of level 1 only; num 13 uses a definition of its own whose first paragraph is at level
// 1. Each paragraph's text names the label Word and LibreOffice give it.
TDocx CountersDocx() {
  TDocx D;
  D.Numbering =
      "<w:abstractNum w:abstractNumId=\"10\">" + LevelNoStart(0, "decimal", "%1.") +
      LevelNoStart(1, "lowerLetter", "%2)") + "</w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"11\">" + Level(0, "decimal", "%1.") +
      Level(1, "decimal", "%1.%2", 1, "", 1440) + Level(2, "lowerLetter", "%1.%2.%3", 1, "", 2160) +
      "</w:abstractNum><w:abstractNum w:abstractNumId=\"12\">" + Level(0, "decimal", "%1)") +
      Level(1, "decimal", "%1.%2", 1, "", 1440) + "</w:abstractNum>"
      "<w:num w:numId=\"10\"><w:abstractNumId w:val=\"10\"/></w:num>"
      "<w:num w:numId=\"11\"><w:abstractNumId w:val=\"11\"/></w:num>"
      "<w:num w:numId=\"12\"><w:abstractNumId w:val=\"11\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"1\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"1\">"
      "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
      "<w:num w:numId=\"13\"><w:abstractNumId w:val=\"12\"/></w:num>"
      "<w:num w:numId=\"14\"><w:abstractNumId w:val=\"11\"/><w:lvlOverride w:ilvl=\"1\">"
      "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>";
  D.Settings = "<w:defaultTabStop w:val=\"720\"/>";
  D.Body = ListPara(10, 0, "Zeroth") + ListPara(10, 0, "First") + ListPara(10, 1, "Subzero") +
           ListPara(11, 0, "ChapterA") + ListPara(11, 0, "ChapterB") +
           ListPara(12, 1, "SharedB1") + ListPara(12, 1, "SharedB2") + ListPara(11, 0, "ChapterC") +
           ListPara(11, 1, "PlainC1") + ListPara(13, 1, "OtherSub") + ListPara(11, 0, "ChapterD") +
           ListPara(11, 1, "PlainD1") + ListPara(13, 0, "OtherTop") + ListPara(11, 0, "ChapterE") +
           ListPara(11, 1, "PlainE1") + ListPara(14, 1, "RestartE1") + ListPara(14, 2, "DeepE1a") +
           ListPara(11, 0, "ChapterF") + ListPara(14, 1, "RestartF1") + ListPara(11, 2, "DeepF1a") +
           "<w:sectPr>" + kSection + "</w:sectPr>";
  return D;
}

const struct {
  const char16_t* Text;
  const char* Label;
} kCounterCases[] = {
    // No start: from 0, in digits where a letter has none.
    {u"Zeroth", "0."},
    {u"First", "1."},
    {u"Subzero", "0)"},
    {u"ChapterA", "1."},
    {u"ChapterB", "2."},
    // A list sharing the chapters' definition shows their count above its own level.
    {u"SharedB1", "2.1"},
    {u"SharedB2", "2.2"},
    {u"ChapterC", "3."},
    {u"PlainC1", "3.1"},
    // Another definition: its unused upper level shows its start.
    {u"OtherSub", "1.1"},
    // A chapter after a paragraph of another list still restarts its deeper levels.
    {u"ChapterD", "4."},
    {u"PlainD1", "4.1"},
    {u"OtherTop", "2)"},
    {u"ChapterE", "5."},
    {u"PlainE1", "5.1"},
    // A start override restarts its level; a chapter restarts the overriding list's level.
    {u"RestartE1", "5.1"},
    {u"DeepE1a", "5.1.a"},
    {u"ChapterF", "6."},
    {u"RestartF1", "6.1"},
    {u"DeepF1a", "6.1.a"},
};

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

TEST(DocxStylesLists, CountersRunAcrossListsThatShareADefinition) {
  TParsed P(CountersDocx());
  for (const auto& C : kCounterCases) {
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

TEST_F(DocxStylesListsPdf, CountersAcrossListsBesideLibreOffice) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  const std::string In = Dir / "counters.docx";
  std::ofstream(In, std::ios::binary) << CountersDocx().Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  std::filesystem::create_directories(Dir / "lo");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to pdf --outdir lo counters.docx");
  const std::string Lo = Dir / "lo/counters.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo)) << "LibreOffice wrote no PDF";
  const std::string MyText =
      Capture(Tool("pdftotext") + " -layout " + Quote(Dir / "ours.pdf") + " -");
  const std::string LoText = Capture(Tool("pdftotext") + " -layout " + Quote(Lo) + " -");
  for (const auto& K : kCounterCases) {
    const std::string W = WideToUtf8(K.Text);
    SCOPED_TRACE(W);
    EXPECT_EQ(LineOf(LoText, W), std::string(K.Label) + " " + W);
    EXPECT_EQ(LineOf(MyText, W), LineOf(LoText, W));
  }
}

// The left edge (points) of the first word AWord of page 1 of a PDF (pdftotext -bbox); -1
// when absent.
double LeftOf(const std::string& Pdf, const std::string& AWord) {
  const std::string Xml = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(Pdf) + " -");
  const size_t End = Xml.find(">" + AWord + "</word>");
  if (End == std::string::npos) return -1;
  const std::string Key = "<word xMin=\"";
  const size_t At = Xml.rfind(Key, End);
  return At == std::string::npos ? -1 : std::stod(Xml.substr(At + Key.size()));
}

// Without settings Word's default tab stop is half an inch: a number followed by a tab, in a
// level without a hanging indent, puts its text at the next default stop from the margin.
TEST_F(DocxStylesListsPdf, ANumberAndItsTabReachTheNextDefaultStop) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  TDocx D;
  D.Numbering = "<w:abstractNum w:abstractNumId=\"0\">" + Level(0, "decimal", "%1.", 1, "", 0, 0) +
                Level(1, "decimal", "%1.%2.", 1, "", 0, 0) +
                Level(2, "decimal", "%1.%2.%3.", 1, "", 360, 0) +
                "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  D.Body = ListPara(1, 0, "GENERAL") + ListPara(1, 1, "SCOPE") + ListPara(1, 2, "DETAIL") +
           "<w:sectPr>" + kSection + "</w:sectPr>";
  const std::string In = Dir / "tabs.docx";
  std::ofstream(In, std::ios::binary) << D.Build();
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", ""));
  std::filesystem::create_directories(Dir / "lo");
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
           Dir.Path() + "/profile --headless --convert-to pdf --outdir lo tabs.docx");
  const std::string Ours = Dir / "ours.pdf", Lo = Dir / "lo/tabs.pdf";
  ASSERT_TRUE(std::filesystem::exists(Lo)) << "LibreOffice wrote no PDF";
  const double Margin = 1134 / 20.0;
  const struct {
    const char* Word;
    double Stop;  // points from the margin: the first or second default stop
  } Cases[] = {{"GENERAL", 36}, {"SCOPE", 36}, {"DETAIL", 72}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Word);
    const double Mine = LeftOf(Ours, K.Word), Theirs = LeftOf(Lo, K.Word);
    ASSERT_GT(Mine, 0);
    ASSERT_GT(Theirs, 0);
    EXPECT_NEAR(Mine - Margin, K.Stop, 1.5);
    EXPECT_NEAR(Mine, Theirs, 2.0) << "beside LibreOffice";
  }
}

}  // namespace
}  // namespace vellumo::kvconv
