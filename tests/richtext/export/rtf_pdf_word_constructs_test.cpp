// More constructs of RTF files Word writes, on the RTF to PDF road beside LibreOffice's
// conversion of the same hand-written files: page fields in a footer's table cell, a run of
// underlined blanks longer than a line, a continuous section in two columns, Wingdings
// characters at the face's own codes, and a numbered list that ends a footnote. Judged by
// pdftotext's words and boxes and by the ink of pages drawn at 50 dpi.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "RtfPdfPairs.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Letter paper with one-inch margins, and the fonts Word names.
const char* const kHead =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
    "{\\f10\\fnil\\fcharset2 Wingdings;}}"
    "\\paperw12240\\paperh15840\\margl1440\\margr1440\\margt1440\\margb1440 ";

// A footer whose table holds the company's name and "Page N of M" in fields, as Word writes
// one, over two pages of body text.
std::string FooterTable() {
  auto Field = [](const char* Code, const char* Result) {
    return std::string("{\\field{\\*\\fldinst {\\f0\\fs20  ") + Code +
           " }}{\\fldrslt {\\f0\\fs20\\lang1024\\noproof " + Result + "}}}";
  };
  return std::string(kHead) +
         "{\\footer \\trowd\\trgaph108\\cellx4680\\cellx9360\\pard\\plain\\intbl\\f0\\fs20 "
         "Company name\\cell\\pard\\plain\\intbl\\qr\\f0\\fs20 Page " +
         Field("PAGE", "1") + " of " + Field("NUMPAGES", "7") +
         "\\cell\\pard\\plain\\intbl\\row\\pard\\plain\\f0\\fs20\\par}"
         "\\pard\\plain\\f0\\fs24 Body one.\\par\\page Body two.\\par}";
}

// A label and 400 underlined blanks to write on, then the next paragraph.
std::string UnderlinedBlanks() {
  return std::string(kHead) + "\\pard\\plain\\f0\\fs24 Name:{\\ul " + std::string(400, ' ') +
         "}\\par Next line.\\par}";
}

// A heading in one column, then, continuing on its page, a section in two columns as Word
// writes it: the section break in a group of its own, the new section's words after it, and
// the footer the section names. 120 paragraphs fill more than the first column.
std::string ContinuousColumns() {
  std::string S = std::string(kHead) +
                  "\\sectd\\ltrsect\\linex0\\endnhere\\sectdefaultcl\\sftnbj "
                  "\\pard\\plain\\ltrpar\\f0\\fs32 {\\rtlch\\fcs1 \\ltrch\\fcs0 A heading over "
                  "the columns}{\\rtlch\\fcs1 \\ltrch\\fcs0 \\sect }\\sectd\\ltrsect\\sbknone"
                  "\\linex0\\cols2\\colsx708\\endnhere\\sectdefaultcl\\sftnbj "
                  "{\\footerr \\ltrpar\\pard\\plain\\f0\\fs20 {Footer words}\\par}";
  for (int i = 1; i <= 120; ++i)
    S += "\\pard\\plain\\ltrpar\\sa120\\f0\\fs24 {\\rtlch\\fcs1 \\ltrch\\fcs0 Item" +
         std::to_string(i) + " fills the column}{\\rtlch\\fcs1 \\ltrch\\fcs0 \\par }";
  return S + "}";
}

// A bulleted list whose bullet is the Wingdings check mark written at its code (U+F0FC),
// and the same character in running text, as a Unicode character and as the face's byte.
std::string WingdingsChecks() {
  return std::string(kHead) +
         "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc23\\levelnfcn23\\leveljc0"
         "\\leveljcn0\\levelfollow0\\levelstartat1\\levelspace0\\levelindent0{\\leveltext"
         "\\leveltemplateid2\\'01\\u-3844 ?;}{\\levelnumbers;}\\f10\\fbias0 \\fi-360\\li720\\lin720 }"
         "\\listid100}}{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}}"
         "\\pard\\plain\\fi-360\\li720\\ls1\\f0\\fs24 {\\listtext\\pard\\plain\\f10\\fs24 "
         "\\u-3844\\'fc\\tab}Checked item\\par\\pard\\plain\\f0\\fs24 Text {\\f10 \\u-3844\\'fc} "
         "and {\\f10 \\'fc} done.\\par}";
}

// A footnote of an introduction and a numbered list of two items, each paragraph ended by
// its mark, the last one too (as Word writes a note).
std::string FootnoteList() {
  return std::string(kHead) +
         "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelnfcn0\\leveljc0"
         "\\leveljcn0\\levelfollow0\\levelstartat1{\\leveltext\\leveltemplateid2\\'02\\'00.;}"
         "{\\levelnumbers\\'01;}\\fi-360\\li720\\lin720 }\\listid200}}{\\*\\listoverridetable"
         "{\\listoverride\\listid200\\listoverridecount0\\ls1}}\\pard\\plain\\f0\\fs24 Body "
         "text{\\super\\chftn}{\\footnote \\pard\\plain\\f0\\fs20 {\\super\\chftn} Note intro."
         "\\par\\pard\\plain\\fi-360\\li720\\ls1\\f0\\fs20 {\\listtext 1.\\tab}First item\\par "
         "{\\listtext 2.\\tab}Second item\\par }. More.\\par}";
}

const std::map<std::string, TRtfPdfPair>& Conversions() {
  static const TTempDir Dir;
  static const std::map<std::string, TRtfPdfPair> Map = ConvertRtfBesideLibreOffice(
      Dir, {{"footer", FooterTable()},
            {"blanks", UnderlinedBlanks()},
            {"columns", ContinuousColumns()},
            {"wingdings", WingdingsChecks()},
            {"footnote", FootnoteList()}});
  return Map;
}

bool HaveTools() { return HaveTool("pdftotext") && HaveTool("pdftoppm"); }

#define NEED_PAIR(Name)                                                           \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";                      \
  const TRtfPdfPair& P = Conversions().at(Name);                                  \
  ASSERT_TRUE(std::filesystem::exists(P.Ours)) << "our conversion wrote nothing"; \
  if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available"

// The files to judge: ours, then LibreOffice's.
std::vector<std::pair<const char*, std::string>> Both(const TRtfPdfPair& P) {
  return {{"ours", P.Ours}, {"LibreOffice's", P.Theirs}};
}

// Dark pixels in the box [X0, X1) x [Y0, Y1) (points) of a page drawn at 50 dpi.
int Ink(const TRaster& Page, double X0, double X1, double Y0, double Y1) {
  const double K = 50.0 / 72.0;
  int N = 0;
  for (int y = std::max(int(Y0 * K), 0); y < int(Y1 * K) && y < Page.Height; ++y)
    for (int x = std::max(int(X0 * K), 0); x < int(X1 * K) && x < Page.Width; ++x) {
      const uint8_t* Px = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      if ((Px[0] + Px[1] + Px[2]) / 3 < 128) ++N;
    }
  return N;
}

// The words of a page joined by single blanks.
std::string Joined(const std::vector<TPageWord>& Words) {
  std::string R;
  for (const TPageWord& W : Words) R += (R.empty() ? "" : " ") + W.Text;
  return R;
}

}  // namespace

// The footer's cell shows "Page N of 2" on each page, the numbers on the line of their
// words: the page number is drawn, and the page count is not the placeholder "{P}".
TEST(RtfPdfWordConstructs, FooterTableCellShowsPageFields) {
  NEED_PAIR("footer");
  for (const auto& [Who, File] : Both(P)) {
    SCOPED_TRACE(Who);
    for (int Page = 1; Page <= 2; ++Page) {
      SCOPED_TRACE("page " + std::to_string(Page));
      const std::vector<TPageWord> Words = PageWords(File, Page);
      EXPECT_EQ(Joined(Words).find('{'), std::string::npos) << Joined(Words);
      const std::vector<std::string> Want = {"Page", std::to_string(Page), "of", "2"};
      bool Found = false;
      for (size_t i = 0; i + Want.size() <= Words.size() && !Found; ++i) {
        bool Match = true;
        for (size_t k = 0; k < Want.size() && Match; ++k)
          Match = Words[i + k].Text == Want[k] &&
                  std::abs(Words[i + k].YMax - Words[i].YMax) < 1.0;
        Found = Match;
      }
      EXPECT_TRUE(Found) << Joined(Words);
    }
  }
}

// The blanks fill the rest of the label's line and hang past the margin: one underlined
// line, the underline ending at the right margin (72 points from the paper's edge), and
// the next paragraph right below it.
TEST(RtfPdfWordConstructs, UnderlinedBlanksHangPastTheMargin) {
  NEED_PAIR("blanks");
  TTempDir Scratch;
  for (const auto& [Who, File] : Both(P)) {
    SCOPED_TRACE(Who);
    const auto Boxes = testdoc::PdfWordBoxes(File);
    ASSERT_TRUE(Boxes.count("Name:") && Boxes.count("Next"));
    const auto& Name = Boxes.at("Name:");
    const double LineHeight = Name.Y1 - Name.Y0;
    EXPECT_LT(Boxes.at("Next").Y0 - Name.Y0, 1.6 * LineHeight);
    const TRaster Page = RenderPage(File, 1, Scratch.Path(), 50);
    // The underline below the blanks (right of the next line's words), up to the margin and
    // not beyond it.
    const double Y0 = Name.Y1 - 5, Y1 = Name.Y1 + 3;
    EXPECT_GT(Ink(Page, 150, 530, Y0, Y1), 200);
    EXPECT_EQ(Ink(Page, 548, 612, Y0, Y1), 0);
  }
}

// The two-column section goes on below the heading on its page: the first page holds items
// in the left column and in the right one, the heading in neither (it spans both), and
// every item once, in order.
TEST(RtfPdfWordConstructs, ContinuousSectionSetsTwoColumns) {
  NEED_PAIR("columns");
  for (const auto& [Who, File] : Both(P)) {
    SCOPED_TRACE(Who);
    const std::vector<TPageWord> Words = PageWords(File, 1);
    double HeadingBottom = -1;
    int Left = 0, Right = 0;
    for (const TPageWord& W : Words) {
      if (W.Text == "heading") HeadingBottom = W.YMax;
      if (W.Text.rfind("Item", 0) != 0) continue;
      if (W.XMax < 306) ++Left;
      if (W.XMin > 306) ++Right;
    }
    ASSERT_GT(HeadingBottom, 0);
    EXPECT_GT(Left, 20);
    EXPECT_GT(Right, 5);
    // The right column's first item stands near the heading, not on a page of its own.
    double RightTop = 1e9;
    for (const TPageWord& W : Words)
      if (W.Text.rfind("Item", 0) == 0 && W.XMin > 306) RightTop = std::min(RightTop, W.YMin);
    EXPECT_LT(RightTop - HeadingBottom, 40);
    std::string All;
    const std::vector<std::string> Pages = PageTexts(File);
    for (const std::string& T : Pages) All += T;
    std::vector<int> Numbers, Want;
    const std::regex Item("Item([0-9]+)");
    for (std::sregex_iterator It(All.begin(), All.end(), Item), End; It != End; ++It)
      Numbers.push_back(std::stoi((*It)[1]));
    std::sort(Numbers.begin(), Numbers.end());
    for (int i = 1; i <= 120; ++i) Want.push_back(i);
    EXPECT_EQ(Numbers, Want);
  }
}

// The check mark of Wingdings, written at its code: the bullet is the check mark (U+2713),
// drawn where LibreOffice draws its check mark (whose text in its PDF is a private-use
// character), and in the running text both forms of it are check marks too (where
// LibreOffice, lacking the face, draws empty boxes).
TEST(RtfPdfWordConstructs, WingdingsCodesShowTheirCharacters) {
  NEED_PAIR("wingdings");
  const std::string Ours = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(P.Ours) + " -");
  EXPECT_EQ(Ours.substr(0, Ours.find("\n\n")), "\u2713 Checked item\nText \u2713 and \u2713 done.")
      << Ours;
  TTempDir Scratch;
  const auto Boxes = testdoc::PdfWordBoxes(P.Ours), TheirBoxes = testdoc::PdfWordBoxes(P.Theirs);
  ASSERT_TRUE(Boxes.count("\u2713") && Boxes.count("Checked") && TheirBoxes.count("Checked"));
  // Our mark stands in the label's place, left of the item's text as LibreOffice's is.
  EXPECT_NEAR(Boxes.at("Checked").X0, TheirBoxes.at("Checked").X0, 2);
  const auto& Mark = Boxes.at("\u2713");
  EXPECT_LT(Mark.X1, Boxes.at("Checked").X0);
  const TRaster Ours1 = RenderPage(P.Ours, 1, Scratch.Path(), 50);
  const TRaster Theirs1 = RenderPage(P.Theirs, 1, Scratch.Path(), 50);
  const double Top = Boxes.at("Checked").Y0, Bottom = Boxes.at("Checked").Y1;
  EXPECT_GT(Ink(Ours1, Mark.X0, Mark.X1, Top, Bottom), 1);
  EXPECT_GT(Ink(Theirs1, Mark.X0 - 3, Mark.X1 + 3, Top, Bottom), 1);
}

// The note's list has its two items and no third, empty one: two labels, "1." and "2.",
// and nothing after the second item.
TEST(RtfPdfWordConstructs, FootnoteListEndsWithItsLastItem) {
  NEED_PAIR("footnote");
  for (const auto& [Who, File] : Both(P)) {
    SCOPED_TRACE(Who);
    const std::vector<TPageWord> Words = PageWords(File, 1);
    std::vector<std::string> Labels;
    for (const TPageWord& W : Words)
      if (std::regex_match(W.Text, std::regex("[0-9]+\\."))) Labels.push_back(W.Text);
    EXPECT_EQ(Labels, (std::vector<std::string>{"1.", "2."})) << Joined(Words);
    const std::string All = Joined(Words);
    EXPECT_NE(All.find("First item"), std::string::npos) << All;
    EXPECT_NE(All.find("Second item"), std::string::npos) << All;
  }
}
