// RTF files as Microsoft Word writes them, on the Word-file road (a capital ".RTF"): small
// capitals, bullets written in the Symbol face, a table without borders and a section of two
// columns with a rule between them, beside LibreOffice's conversion of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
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

// A list level as Word writes it in the list table: format, start, the level text (its
// length, then its characters with each number's level as a code below 9) and the numbers'
// places, then the label's face and the item's indents.
std::string ListLevel(int Nfc, const std::string& Text, const std::string& Numbers,
                      const std::string& Face, int Left) {
  return "{\\listlevel\\levelnfc" + std::to_string(Nfc) + "\\levelnfcn" + std::to_string(Nfc) +
         "\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0"
         "{\\leveltext\\leveltemplateid67698703" +
         Text + ";}{\\levelnumbers" + Numbers + ";}" + Face + "\\fi-360\\li" +
         std::to_string(Left) + "\\lin" + std::to_string(Left) + " }";
}

// One list item as Word writes it: the label Word shows in a group of its own (for readers
// without lists), then the paragraph naming its list and level.
std::string ListItem(const std::string& Label, int Ls, int Ilvl, const std::string& Text) {
  const std::string Left = std::to_string(720 * (Ilvl + 1));
  return "{\\listtext\\pard\\plain\\ltrpar \\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 " + Label +
         "\\tab}\\pard\\plain \\ltrpar\\ql \\fi-360\\li" + Left +
         "\\ri0\\widctlpar\\jclisttab\\tx" + Left + "\\wrapdefault\\aspalpha\\aspnum\\faauto\\ls" +
         std::to_string(Ls) + (Ilvl ? "\\ilvl" + std::to_string(Ilvl) : std::string()) +
         "\\adjustright\\rin0\\lin" + Left +
         "\\itap0 \\rtlch\\fcs1 \\af0\\afs24\\alang1025 \\ltrch\\fcs0 \\f1\\fs24\\lang1033 "
         "{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 " +
         Text + "}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\par }\n";
}

// Bullets in the Symbol face, a numbered list whose second level counts a), b), a list whose
// second level carries its parent's number (1.1.), and the numbered list again restarted by
// an override, all as Word writes them: the list table, the override table, and each item's
// label also in its \listtext group.
std::string WordListRtf() {
  const std::string Symbol = "\\f2\\fbias0 ", Plain = "\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 ";
  std::string Bullets = "{\\list\\listtemplateid-1106063114\\listhybrid";
  for (int L = 0; L < 9; ++L)
    Bullets += ListLevel(23, "\\'01\\u-3913 ?", "", Symbol, 720 * (L + 1));
  Bullets += "{\\listname ;}\\listid1195195232}\n";
  std::string Numbered = "{\\list\\listtemplateid1398585060\\listhybrid" +
                         ListLevel(0, "\\'02\\'00.", "\\'01", Plain, 720) +
                         ListLevel(4, "\\'02\\'01)", "\\'01", Plain, 1440);
  for (int L = 2; L < 9; ++L) Numbered += ListLevel(2, "\\'02\\'0" + std::to_string(L) + ".",
                                                    "\\'01", Plain, 720 * (L + 1));
  Numbered += "{\\listname ;}\\listid-2027683411}\n";
  const std::string Legal = "{\\list\\listtemplateid77\\listsimple0" +
                            ListLevel(0, "\\'02\\'00.", "\\'01", Plain, 720) +
                            ListLevel(0, "\\'04\\'00.\\'01.", "\\'01\\'03", Plain, 1440) +
                            "{\\listname ;}\\listid812}\n";
  return "{\\rtf1\\adeflang1025\\ansi\\ansicpg1252\\uc1\\adeff0\\deff0\\stshfdbch0\\stshfloch0"
         "\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0\\fprq2 Times New Roman;}"
         "{\\f1\\fswiss\\fcharset0\\fprq2 Arial;}{\\f2\\froman\\fcharset2\\fprq2 Symbol;}}"
         "{\\colortbl;\\red0\\green0\\blue0;}\n"
         "{\\*\\listtable\n" +
         Bullets + Numbered + Legal +
         "}{\\*\\listoverridetable{\\listoverride\\listid1195195232\\listoverridecount0\\ls1}"
         "{\\listoverride\\listid-2027683411\\listoverridecount0\\ls2}"
         "{\\listoverride\\listid812\\listoverridecount0\\ls3}"
         "{\\listoverride\\listid-2027683411\\listoverridecount1{\\lfolevel\\listoverridestartat"
         "\\levelstartat1}\\ls4}}\n"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\n"
         "\\sectd\\sbknone\n"
         "\\pard\\plain\\f1\\fs24 Lists as Word writes them.\\par\n" +
         ListItem("\\f2\\'b7", 1, 0, "Apples") + ListItem("\\f2\\'b7", 1, 0, "Pears") +
         "\\pard\\plain\\f1\\fs24 Between the lists.\\par\n" +
         ListItem("1.", 2, 0, "Wash") + ListItem("2.", 2, 0, "Peel") +
         ListItem("a)", 2, 1, "Slice") + ListItem("b)", 2, 1, "Dice") +
         ListItem("3.", 2, 0, "Cook") + ListItem("1.", 3, 0, "Scope") +
         ListItem("1.1.", 3, 1, "Terms") + ListItem("1.2.", 3, 1, "Roles") +
         ListItem("2.", 3, 0, "Duties") + ListItem("1.", 4, 0, "Again") + "\\pard\\plain\\f1\\fs24 After the lists.\\par\n}";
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

// Line spacing as Word writes it ("\\slN\\slmult0" for exact and at-least heights in
// twips, "\\slN\\slmult1" for multiples): each paragraph's lines stand the height apart, and
// the next paragraph starts below them.
TEST_F(RtfWordRoad, LineSpacingAsWordWritesIt) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const struct {
    const char* Tag;    // the paragraph's words are Tag0, Tag1, ...
    const char* Words;  // its spacing words
    double Points;      // points between its lines, or
    double Lines;       // single lines between its lines
  } Cases[] = {
      {"ex", "\\sl-600\\slmult0", 30, 0},  // exactly 30 pt
      {"al", "\\sl600\\slmult0", 30, 0},   // at least 30 pt
      {"sm", "\\sl120\\slmult0", 0, 1},    // at least 6 pt: the lines' own height
      {"ti", "\\sl-200\\slmult0", 10, 0},  // exactly 10 pt, less than the text
      {"mu", "\\sl360\\slmult1", 0, 1.5},  // one and a half lines
      {"si", "\\sl240\\slmult1", 0, 1},    // single
  };
  std::string Rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\froman\\fcharset0"
      "\\fprq2 Times New Roman;}}\n\\paperw12240\\paperh15840\\margl1440\\margr1440"
      "\\margt1440\\margb1440\\sectd\n";
  for (const auto& C : Cases) {
    std::string Words;
    for (int I = 0; I < 90; ++I) Words += " " + std::string(C.Tag) + std::to_string(I);
    Rtf += std::string("\\pard\\plain \\ltrpar\\ql \\li0\\ri0\\sb0\\sa0") + C.Words +
           "\\widctlpar\\wrapdefault\\aspalpha\\aspnum\\faauto\\adjustright\\rin0\\lin0"
           "\\itap0 \\rtlch\\fcs1 \\af0\\afs24\\alang1025 \\ltrch\\fcs0 \\f0\\fs24"
           "\\lang1033\\langfe1033\\cgrid\\langnp1033\\langfenp1033 {\\rtlch\\fcs1 \\af0 "
           "\\ltrch\\fcs0 \\insrsid1" +
           Words + "}{\\rtlch\\fcs1 \\af0 \\ltrch\\fcs0 \\insrsid1 \\par }\n";
  }
  const std::string In = Dir / "spacing.RTF";
  std::ofstream(In, std::ios::binary) << Rtf << "}";
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", "").has_value());
  // The tops of each paragraph's lines, from its words' boxes.
  std::map<std::string, std::vector<double>> Tops;
  for (const TPageWord& W : PageWords(Dir / "ours.pdf", 1))
    Tops[W.Text.substr(0, 2)].push_back(W.YMin);
  for (auto& [Tag, T] : Tops) {
    std::sort(T.begin(), T.end());
    T.erase(std::unique(T.begin(), T.end(), [](double A, double B) { return B < A + 1; }),
            T.end());
  }
  ASSERT_GE(Tops["si"].size(), 2u);
  const double Single = Tops["si"][1] - Tops["si"][0];
  EXPECT_GT(Single, 12.5);
  EXPECT_LT(Single, 15);
  for (size_t K = 0; K < std::size(Cases); ++K) {
    const auto& Case = Cases[K];
    SCOPED_TRACE(Case.Tag);
    const std::vector<double>& T = Tops[Case.Tag];
    ASSERT_GE(T.size(), 3u);
    const double Pitch = Case.Points ? Case.Points : Case.Lines * Single;
    for (size_t L = 1; L < T.size(); ++L) EXPECT_NEAR(T[L] - T[L - 1], Pitch, 0.8) << L;
    // The next paragraph starts where these lines end; a line taller than its text holds
    // the text at its foot, so the text's top moves by up to the extra height.
    if (K + 1 < std::size(Cases)) {
      const auto& N = Cases[K + 1];
      const std::vector<double>& Next = Tops[N.Tag];
      ASSERT_FALSE(Next.empty());
      const double NextPitch = N.Points ? N.Points : N.Lines * Single;
      EXPECT_NEAR(Next[0] - T[0], Pitch * double(T.size()),
                  std::max(4.0, std::max(Pitch, NextPitch) - Single + 2));
    }
  }
}

// Lines taller than the page, by \\line in one paragraph or a paragraph each: every line
// takes a page of its own and its text shows on it, inside the page's body (cut at the
// region's foot, the line keeps its text in the part that shows).
TEST_F(RtfWordRoad, LinesTallerThanThePageShowOnTheirPages) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const char* const Rules[] = {"\\sl-2147483647\\slmult0", "\\sl2147483647\\slmult0",
                               "\\sl-20000\\slmult0", "\\sl30000\\slmult0"};
  for (const char* Rule : Rules)
    for (const bool Paragraphs : {false, true}) {
      SCOPED_TRACE(std::string(Rule) + (Paragraphs ? " paragraphs" : " lines"));
      std::string Rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24"
                        "\\paperw12240\\paperh15840\\margt1440\\margb1440 ";
      if (!Paragraphs) Rtf += std::string("\\pard") + Rule + " ";
      for (int I = 1; I <= 4; ++I) {
        const std::string W = "line" + std::to_string(I);
        Rtf += Paragraphs ? std::string("\\pard") + Rule + " " + W + "\\par "
                          : W + (I < 4 ? "\\line " : "\\par ");
      }
      const std::string In = Dir / "tall.RTF";
      std::ofstream(In, std::ios::binary) << Rtf << "}";
      TkvDocumentConverter C;
      ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "tall", "").has_value());
      const std::string Pdf = Dir / "tall.pdf";
      for (int Page = 1; Page <= 4; ++Page) {
        const std::vector<TPageWord> Words = PageWords(Pdf, Page);
        ASSERT_EQ(Words.size(), 1u) << "page " << Page;
        EXPECT_EQ(Words[0].Text, "line" + std::to_string(Page));
        EXPECT_GE(Words[0].YMin, 72 - 1);
        // (The face's box reaches a little below its base line.)
        EXPECT_LE(Words[0].YMax, 792 - 72 + 3);
      }
      EXPECT_TRUE(PageWords(Pdf, 5).empty());
    }
}

using testdoc::InkIn;

// Text with every group that starts with AWord taken out.
std::string WithoutGroups(std::string Rtf, const std::string& AWord) {
  for (size_t At; (At = Rtf.find("{" + AWord)) != std::string::npos;) {
    size_t End = At;
    for (int Depth = 0; End < Rtf.size(); ++End) {
      if (Rtf[End] == '\\') {
        ++End;
      } else if (Rtf[End] == '{') {
        ++Depth;
      } else if (Rtf[End] == '}' && --Depth == 0) {
        break;
      }
    }
    Rtf.erase(At, End + 1 - At);
  }
  return Rtf;
}

TEST_F(RtfWordRoad, ListsShowTheirMarkersBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  // Each item's line as its label and text (blanks between them not compared: a label as
  // wide as its hanging indent reaches the text): the numbers count on, restart after a
  // deeper level, carry their parent's number and restart where an override says so.
  const std::vector<std::string> Lines = {
      "\u2022 Apples", "\u2022 Pears", "1. Wash",  "2. Peel",   "a) Slice",   "b) Dice",
      "3. Cook",       "1. Scope",     "1.1. Terms", "1.2. Roles", "2. Duties", "1. Again"};
  struct TCase {
    const char* Name;
    std::string Rtf;
  } Cases[] = {
      {"as Word writes it", WordListRtf()},
      // The numbers come from the lists, not from the labels stored beside them.
      {"without the stored labels", WithoutGroups(WordListRtf(), "\\listtext")},
      // Without the lists the stored labels are the items' labels: nothing is lost.
      {"without the lists", WithoutGroups(WithoutGroups(WordListRtf(), "\\*\\listtable"),
                                          "\\*\\listoverridetable")},
  };
  TkvDocumentConverter C;
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    const std::string In = Dir / "lists.RTF";
    std::ofstream(In, std::ios::binary | std::ios::trunc) << K.Rtf;
    ASSERT_TRUE(C.ConvertToFile(In, ".pdf", Dir.Path(), "ours", "").has_value());
    std::istringstream Text(Capture(Tool("pdftotext") + " -raw " + Quote(Dir / "ours.pdf") + " -"));
    std::vector<std::string> Shown;
    for (std::string Line; std::getline(Text, Line);)
      if (Line.find_first_of(".)\u2022") < 6) Shown.push_back(Line);
    auto Unblanked = [](std::vector<std::string> L) {
      for (std::string& S : L) S.erase(std::remove(S.begin(), S.end(), ' '), S.end());
      return L;
    };
    EXPECT_EQ(Unblanked(Shown), Unblanked(Lines));
  }

  // Beside LibreOffice's conversion of the file as Word writes it: the same numbers, each
  // item's text where LibreOffice puts it, and a label drawn before it on both pages.
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice missing";
  const std::string Ours = Dir / "mine.pdf";
  std::ofstream(Dir / "lo.rtf", std::ios::binary) << WordListRtf();
  std::ofstream(Dir / "mine.RTF", std::ios::binary) << WordListRtf();
  ASSERT_TRUE(C.ConvertToFile(Dir / "mine.RTF", ".pdf", Dir.Path(), "mine", "").has_value());
  RunQuiet("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") +
           " -env:UserInstallation=file://" + Dir.Path() +
           "/profile --headless --convert-to pdf lo.rtf");
  ASSERT_TRUE(std::filesystem::exists(Dir / "lo.pdf"));
  const std::string Theirs = Capture(Tool("pdftotext") + " -raw " + Quote(Dir / "lo.pdf") + " -");
  for (size_t I = 2; I < Lines.size(); ++I)  // (LibreOffice's bullet is a private-use code)
    if (Lines[I] != "1. Again") {  // (LibreOffice does not read an override's restart)
      EXPECT_NE(Theirs.find(Lines[I]), std::string::npos) << Lines[I] << " in:\n" << Theirs;
    }
  const int Dpi = 50;
  const TRaster Mine = RenderPage(Ours, 1, Dir.Path(), Dpi),
                Their = RenderPage(Dir / "lo.pdf", 1, Dir.Path(), Dpi);
  ASSERT_FALSE(Mine.Empty());
  ASSERT_FALSE(Their.Empty());
  const std::map<std::string, TBox> MyBoxes = WordBoxes(Ours), TheirBoxes = WordBoxes(Dir / "lo.pdf");
  for (const char* W : {"Apples", "Pears", "Wash", "Slice", "Dice", "Cook", "Scope", "Duties",
                        "Again"}) {
    SCOPED_TRACE(W);
    ASSERT_TRUE(MyBoxes.count(W) && TheirBoxes.count(W));
    const TBox &M = MyBoxes.at(W), &T = TheirBoxes.at(W);
    EXPECT_NEAR(M.X0, T.X0, 4);
    EXPECT_NEAR(M.Y0, T.Y0, 12);
    const double TheirInk = InkIn(Their, Dpi, T.X0 - 20, T.Y0, T.X0 - 2, T.Y1);
    const double MyInk = InkIn(Mine, Dpi, M.X0 - 20, M.Y0, M.X0 - 2, M.Y1);
    ASSERT_GT(TheirInk, 0) << "LibreOffice draws no label";
    EXPECT_GT(MyInk, TheirInk * 0.3) << "ours " << MyInk << ", theirs " << TheirInk;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
