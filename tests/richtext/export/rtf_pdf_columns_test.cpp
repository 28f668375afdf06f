// Sections set in columns on the RTF to PDF road, beside LibreOffice's conversion of the same
// files: a one-column heading over a two-column body that runs on over pages, three columns
// after a page-starting section break, and files whose columns cannot be honoured (too many,
// a table among them). Judged by the ink of each column and of the gap between columns at
// 50 dpi, and by pdftotext: every numbered word once, in order; headings on black bars and
// bordered tables among the columns, each inside its column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RtfPdfPairs.h"
#include "app/core/RtfToPdf.h"
#include "convert/readers/word_page_words.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// The road's page: A4, 1875 twips left and right (the page margin and the viewer's 5 pixels),
// so both sides lay out the same text area, 8156 twips wide: two columns of 3718 twips with
// the default 720 between them.
const char* const kPage =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}{\\f1 Liberation Sans;}}"
    "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 ";

std::string Words(int From, int To) {
  std::string S;
  for (int i = From; i <= To; ++i)
    S += "\\pard\\sa120\\f0\\fs24 Item" + std::to_string(i) +
         " runs on with some plain words to fill the narrow column.\\par ";
  return S;
}

// A heading in one column (its paragraph ends the section, as Word writes it), then,
// continuing on its page, a two-column body of 100 short paragraphs: two and a half pages of
// columns.
std::string HeadingOverColumns() {
  std::string S = kPage;
  S += "\\pard\\sa240\\f1\\fs32\\b A heading that runs over both of the columns\\b0\\sect ";
  S += "\\sectd\\sbknone\\cols2\\colsx720 " + Words(1, 100);
  return S + "}";
}

// A one-column page, then a section that starts a new page (the default break) in three
// columns 360 twips apart, then one more page-starting section in one column.
std::string ThreeColumnSection() {
  std::string S = kPage;
  S += "\\pard\\sa120\\f0\\fs24 Opening words in one column.\\par ";
  S += "\\sect\\sectd\\cols3\\colsx360 " + Words(1, 60);
  S += "\\sect\\sectd\\pard\\f0\\fs24 Closing words in one column.\\par ";
  return S + "}";
}

const char* const kClosing =
    "\\sect\\sectd\\sbknone\\pard\\f0\\fs24 Closing words below the columns.\\par ";

// A one-column heading, a two-column section of Count paragraphs, and a one-column section
// that goes on on the page where the columns end (a continuous break).
std::string ContinuousAfterColumns(int Count) {
  return std::string(kPage) +
         "\\pard\\sa240\\f1\\fs32\\b A heading over the columns\\b0\\sect "
         "\\sectd\\sbknone\\cols2\\colsx720 " +
         Words(1, Count) + kClosing + "}";
}

// The same with a small table among the columns' paragraphs, 30 paragraphs in all.
std::string TableInColumns() {
  return std::string(kPage) + "\\sectd\\cols2\\colsx720 " + Words(1, 10) +
         "\\trowd\\trgaph108\\cellx1800\\cellx3600 \\pard\\intbl\\f0\\fs24 CellOne\\cell "
         "CellTwo\\cell \\row " +
         Words(11, 30) + kClosing + "}";
}

// Two columns whose section is followed by one that starts a new page.
std::string PageAfterColumns() {
  return std::string(kPage) + "\\sectd\\cols2\\colsx720 " + Words(1, 20) +
         "\\sect\\sectd\\pard\\f0\\fs24 Closing words on a page of their own.\\par }";
}

// A newsletter as Word writes one: a large title, then headings on black bars (white letters
// on a shaded paragraph), paragraphs and small bordered tables, all in one two-column section:
// 6 topics of 10 paragraphs and a table of 3 rows each.
std::string Newsletter() {
  std::string S = std::string(kPage).insert(std::string(kPage).find("}}") + 2,
                                            "{\\colortbl;\\red0\\green0\\blue0;"
                                            "\\red255\\green255\\blue255;}");
  S += "\\sectd\\cols2\\colsx720 \\pard\\qc\\sa240\\f1\\fs48\\b Newsletter\\b0\\par ";
  const std::string Border = "\\brdrs\\brdrw10 ";
  const std::string Cell =
      "\\clbrdrt" + Border + "\\clbrdrl" + Border + "\\clbrdrb" + Border + "\\clbrdrr" + Border;
  int Item = 1;
  for (int t = 0; t < 6; ++t) {
    const std::string Topic = std::string("Topic") + char('A' + t);
    S += "\\pard\\keepn\\sb120\\sa120\\cbpat1\\f1\\fs28\\b\\cf2 " + Topic + "\\cf0\\b0\\par ";
    S += Words(Item, Item + 5);
    Item += 6;
    for (int r = 0; r < 3; ++r) {
      const std::string Name = Topic.substr(5) + std::to_string(r);
      S += "\\trowd\\trgaph108" + Cell + "\\cellx1600" + Cell +
           "\\cellx3600 \\pard\\intbl\\f0\\fs20 Cell" + Name + "a\\cell Cell" + Name +
           "b in words\\cell \\row ";
    }
    S += Words(Item, Item + 3);
    Item += 4;
  }
  return S + "}";
}

using TPair = TRtfPdfPair;

const std::map<std::string, TPair>& Conversions() {
  static const TTempDir Dir;
  static const std::map<std::string, TPair> Map = [] {
    const std::map<std::string, std::string> Docs = {
        {"heading", HeadingOverColumns()},
        {"three", ThreeColumnSection()},
        {"continuous", ContinuousAfterColumns(20)},
        {"continuous long", ContinuousAfterColumns(60)},
        {"table", TableInColumns()},
        {"page break", PageAfterColumns()},
        {"newsletter", Newsletter()}};
    return ConvertRtfBesideLibreOffice(Dir, Docs);
  }();
  return Map;
}

bool HaveTools() { return HaveTool("pdftotext") && HaveTool("pdftoppm"); }

#define NEED_PAIR(Name)                                                           \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";                      \
  const TPair& P = Conversions().at(Name);                                        \
  ASSERT_TRUE(std::filesystem::exists(P.Ours)) << "our conversion wrote nothing"; \
  if (P.Theirs.empty()) GTEST_SKIP() << "LibreOffice not available"

// The numbers of the "ItemN" words in Text, in order.
std::vector<int> ItemNumbers(const std::string& Text) {
  std::vector<int> R;
  static const std::regex Item("Item([0-9]+)");
  for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Item); It != std::sregex_iterator();
       ++It)
    R.push_back(std::stoi((*It)[1]));
  return R;
}

// The text area runs from 93.75 to 501.25 points across the A4 page.
constexpr double kLeft = 93.75, kRight = 501.25;

// The words of File read as a reader reads columns: on every page, Count columns Gap points
// apart, each top to bottom, left to right.
std::vector<int> ItemsByColumns(const std::string& File, int Count, double Gap) {
  const double ColW = (kRight - kLeft - (Count - 1) * Gap) / Count;
  std::string Text;
  for (int p = 1; p <= PdfPageCount(File); ++p)
    for (int c = 0; c < Count; ++c) {
      const double X0 = kLeft + c * (ColW + Gap) - Gap / 2;
      Text += Capture(Tool("pdftotext") + " -f " + std::to_string(p) + " -l " + std::to_string(p) +
                      " -r 72 -x " + std::to_string(int(X0)) + " -y 0 -W " +
                      std::to_string(int(ColW + Gap)) + " -H 842 " + Quote(File) + " -");
    }
  return ItemNumbers(Text);
}

// The words in the order the page draws them.
std::vector<int> ItemsAsDrawn(const std::string& File) {
  return ItemNumbers(Capture(Tool("pdftotext") + " -raw " + Quote(File) + " -"));
}

std::vector<int> OneTo(int N) {
  std::vector<int> R;
  for (int i = 1; i <= N; ++i) R.push_back(i);
  return R;
}

// Dark pixels in the band of columns [X0, X1) (points) between Y0 and Y1 (points) of a page
// drawn at 50 dpi.
int Ink(const TRaster& Page, double X0, double X1, double Y0, double Y1) {
  const double K = 50.0 / 72.0;
  int N = 0;
  for (int y = int(Y0 * K); y < int(Y1 * K) && y < Page.Height; ++y)
    for (int x = int(X0 * K); x < int(X1 * K) && x < Page.Width; ++x) {
      const uint8_t* Px = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      if ((Px[0] + Px[1] + Px[2]) / 3 < 128) ++N;
    }
  return N;
}

}  // namespace

// The heading stands over both columns; below it the body fills the left column, then the
// right one, and runs on to the next page in two columns. The gap between the columns holds
// no ink, on both sides.
TEST(RtfPdfColumns, HeadingOverTwoColumnsBesideLibreOffice) {
  NEED_PAIR("heading");
  TTempDir Scratch;
  const auto Ours = RenderPages(P.Ours, Scratch.Path()),
             Theirs = RenderPages(P.Theirs, Scratch.Path());
  ASSERT_EQ(Ours.size(), Theirs.size()) << "page counts differ";
  ASSERT_GE(Ours.size(), 2u);
  const double ColW = (kRight - kLeft - 36) / 2;
  for (size_t p = 0; p < 2; ++p)
    for (const auto* Side : {&Ours, &Theirs}) {
      const TRaster& Page = (*Side)[p];
      const char* Who = Side == &Ours ? "ours" : "LibreOffice's";
      // Below the heading (which stands in the first inch and a half of the text area).
      const double Y0 = 150, Y1 = 700;
      EXPECT_GT(Ink(Page, kLeft, kLeft + ColW, Y0, Y1), 500) << Who << " page " << p + 1;
      EXPECT_GT(Ink(Page, kLeft + ColW + 36, kRight, Y0, Y1), 500) << Who << " page " << p + 1;
      EXPECT_EQ(Ink(Page, kLeft + ColW + 4, kLeft + ColW + 32, Y0, Y1), 0)
          << Who << " page " << p + 1 << ": ink between the columns";
    }
  // The heading spans the gap between the columns on the first page.
  EXPECT_GT(Ink(Ours[0], kLeft + ColW, kLeft + ColW + 36, 90, 150), 0);
}

TEST(RtfPdfColumns, EveryWordOnceInOrder) {
  NEED_PAIR("heading");
  EXPECT_EQ(ItemsByColumns(P.Ours, 2, 36), OneTo(100));
  EXPECT_EQ(ItemsByColumns(P.Theirs, 2, 36), OneTo(100));
  EXPECT_EQ(ItemsAsDrawn(P.Ours), OneTo(100));
}

// A page-starting section in three columns begins a new page, and so does the one-column
// section after it; the columns fill left to right.
TEST(RtfPdfColumns, ThreeColumnsOnPagesOfTheirOwn) {
  NEED_PAIR("three");
  const auto OursText = PageTexts(P.Ours), TheirsText = PageTexts(P.Theirs);
  ASSERT_EQ(OursText.size(), TheirsText.size());
  // Three columns of 60 paragraphs fill one page and part of the next.
  ASSERT_EQ(OursText.size(), 4u);
  for (const auto* Texts : {&OursText, &TheirsText}) {
    EXPECT_EQ(ItemNumbers((*Texts)[0]), std::vector<int>{});
    EXPECT_NE((*Texts)[0].find("Opening"), std::string::npos);
    EXPECT_NE((*Texts)[3].find("Closing"), std::string::npos);
    EXPECT_EQ(ItemNumbers((*Texts)[3]), std::vector<int>{});
  }
  // The third page begins with the same paragraph on both sides.
  ASSERT_FALSE(ItemNumbers(OursText[2]).empty());
  ASSERT_FALSE(ItemNumbers(TheirsText[2]).empty());
  const auto Ours3 = ItemsByColumns(P.Ours, 3, 18), Theirs3 = ItemsByColumns(P.Theirs, 3, 18);
  EXPECT_EQ(Ours3, OneTo(60));
  EXPECT_EQ(Theirs3, OneTo(60));
  EXPECT_NEAR(ItemNumbers(OursText[2])[0], ItemNumbers(TheirsText[2])[0], 1);
  TTempDir Scratch;
  const TRaster Ours = RenderPage(P.Ours, 2, Scratch.Path(), 50),
                Theirs = RenderPage(P.Theirs, 2, Scratch.Path(), 50);
  const double ColW = (kRight - kLeft - 36) / 3;
  for (const TRaster* Page : {&Ours, &Theirs})
    for (int c = 0; c < 3; ++c) {
      const double X0 = kLeft + c * (ColW + 18);
      EXPECT_GT(Ink(*Page, X0, X0 + ColW, 100, 300), 300) << "column " << c + 1;
      if (c < 2) {
        EXPECT_EQ(Ink(*Page, X0 + ColW + 3, X0 + ColW + 15, 100, 300), 0)
            << "ink after column " << c + 1;
      }
    }
}

// Count continuous sections of one paragraph each, in one, two and three columns by turns.
static std::string Sections(int Count) {
  std::string S;
  for (int i = 1; i <= Count; ++i)
    S += "\\sect\\sectd\\sbknone\\cols" + std::to_string(i % 3 + 1) + " " + Words(i, i);
  return S;
}

// Columns that cannot be honoured lose nothing: 255 columns without spacing become as many as
// fit at half an inch each; a table wider than its column among them is narrowed into it;
// every paragraph a section of its own, balanced on its own.
TEST(RtfPdfColumns, ColumnsThatCannotBeHonouredLoseNothing) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct TCase {
    const char* Name;
    std::string Rtf;
  };
  const std::string Table =
      "\\trowd\\cellx3000\\cellx6000 \\pard\\intbl\\f0\\fs24 Cell one\\cell "
      "Cell two\\cell \\row ";
  const TCase Cases[] = {
      {"many", std::string(kPage) + "\\sectd\\cols255\\colsx0 " + Words(1, 40) + "}"},
      {"table",
       std::string(kPage) + "\\sectd\\cols2 " + Words(1, 20) + Table + Words(21, 40) + "}"},
      {"huge gap", std::string(kPage) + "\\sectd\\cols3\\colsx31680 " + Words(1, 40) + "}"},
      {"a section a paragraph", std::string(kPage) + Sections(40) + "}"},
  };
  for (const TCase& C : Cases) {
    const std::string F = Dir / "in.rtf";
    WriteFileBytes(F, std::vector<uint8_t>(C.Rtf.begin(), C.Rtf.end()));
    app::ConvertRtfToPdf(F, Dir / "out");
    EXPECT_EQ(ItemsAsDrawn(Dir / "out.pdf"), OneTo(40)) << C.Name;
  }
  // Nothing stands right of the text area's edge.
  const TRaster Page = RenderPage(Dir / "out.pdf", 1, Dir.Path(), 50);
  EXPECT_EQ(Ink(Page, kRight + 4, 595, 0, 842), 0);
}

namespace {

// The lowest row (points from the top) with ink in the band [X0, X1) between Y0 and Y1; Y0
// when there is none.
double InkBottom(const TRaster& Page, double X0, double X1, double Y0, double Y1) {
  const double K = 50.0 / 72.0;
  for (int y = std::min(int(Y1 * K), Page.Height) - 1; y >= int(Y0 * K); --y)
    for (int x = int(X0 * K); x < int(X1 * K) && x < Page.Width; ++x) {
      const uint8_t* Px = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      if ((Px[0] + Px[1] + Px[2]) / 3 < 128) return (y + 1) / K;
    }
  return Y0;
}

}  // namespace

// A two-column section followed on its page by a continuous one-column section: the columns
// are balanced (their bottoms within a paragraph of each other, as LibreOffice sets them),
// and the closing paragraph stands right below them on the same page, where LibreOffice puts
// it. With a small table among the paragraphs, the table lies in the left column.
TEST(RtfPdfColumns, ContinuousSectionBalancesTheColumnsAbove) {
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils missing";
  const double ColW = (kRight - kLeft - 36) / 2;
  // One paragraph of the narrow columns is two lines and its space after: 34 points.
  const double Paragraph = 34;
  // LibreOffice's pages are the reference where a section in columns ends on the page it
  // starts on; one that runs over pages it leaves unbalanced, its second column starting lower
  // than its first, and the next section on a page of its own, which Word does not do: there
  // the last page is judged on its own.
  const struct {
    const char* Name;
    int Items, Pages;
    bool BesideLibreOffice;
  } Cases[] = {
      {"continuous", 20, 1, true}, {"table", 30, 1, true}, {"continuous long", 60, 2, false}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NEED_PAIR(C.Name);
    TTempDir Scratch;
    double Closing[2] = {}, Bottoms[2][2] = {};
    const int Sides = C.BesideLibreOffice ? 2 : 1;
    for (int Side = 0; Side < Sides; ++Side) {
      const std::string& File = Side == 0 ? P.Ours : P.Theirs;
      const char* Who = Side == 0 ? "ours" : "LibreOffice's";
      ASSERT_EQ(PdfPageCount(File), C.Pages) << Who;
      // The columns that end on the last page are balanced there.
      const auto Boxes = testdoc::PdfWordBoxes(File, C.Pages);
      ASSERT_TRUE(Boxes.count("Closing")) << Who;
      double Top = 842;
      for (const auto& [Word, Box] : Boxes)
        if (Word.rfind("Item", 0) == 0) Top = std::min(Top, Box.Y0);
      ASSERT_LT(Top, 842) << Who;
      Closing[Side] = Boxes.at("Closing").Y0;
      const TRaster Page = RenderPage(File, C.Pages, Scratch.Path(), 50);
      for (int c = 0; c < 2; ++c) {
        const double X0 = kLeft + c * (ColW + 36);
        Bottoms[Side][c] = InkBottom(Page, X0, X0 + ColW, Top, Closing[Side] - 2);
        EXPECT_GT(Bottoms[Side][c], Top + 4 * Paragraph) << Who << " column " << c + 1;
      }
      EXPECT_NEAR(Bottoms[Side][0], Bottoms[Side][1], Paragraph) << Who << ": columns unbalanced";
      // The closing paragraph follows the taller column within a paragraph's room.
      const double Lowest = std::max(Bottoms[Side][0], Bottoms[Side][1]);
      EXPECT_GT(Closing[Side], Lowest - 1) << Who;
      EXPECT_LT(Closing[Side], Lowest + Paragraph) << Who;
      EXPECT_EQ(ItemsByColumns(File, 2, 36), OneTo(C.Items)) << Who;
      if (std::string(C.Name) == "table")
        for (const char* Cell : {"CellOne", "CellTwo"}) {
          ASSERT_TRUE(Boxes.count(Cell)) << Who << " " << Cell;
          EXPECT_LT(Boxes.at(Cell).X1, kLeft + ColW + 1) << Who << " " << Cell;
          EXPECT_GT(Boxes.at(Cell).Y0, Top) << Who << " " << Cell;
        }
    }
    if (Sides < 2) continue;
    EXPECT_NEAR(Closing[0], Closing[1], Paragraph) << "closing paragraph";
    for (int c = 0; c < 2; ++c)
      EXPECT_NEAR(Bottoms[0][c], Bottoms[1][c], Paragraph) << "column " << c + 1 << " bottom";
  }
}

// A section that starts a new page ends the columns as they stand, unbalanced, as on
// LibreOffice's page: 20 paragraphs fill only the left column, and the next section stands on
// the second page.
TEST(RtfPdfColumns, PageStartingSectionLeavesTheColumnsAsTheyStand) {
  NEED_PAIR("page break");
  const double ColW = (kRight - kLeft - 36) / 2;
  TTempDir Scratch;
  for (const std::string* File : {&P.Ours, &P.Theirs}) {
    const char* Who = File == &P.Ours ? "ours" : "LibreOffice's";
    const auto Texts = PageTexts(*File);
    ASSERT_EQ(Texts.size(), 2u) << Who;
    EXPECT_EQ(ItemNumbers(Texts[0]), OneTo(20)) << Who;
    EXPECT_NE(Texts[1].find("Closing"), std::string::npos) << Who;
    const TRaster Page = RenderPage(*File, 1, Scratch.Path(), 50);
    EXPECT_GT(Ink(Page, kLeft, kLeft + ColW, 60, 780), 2000) << Who;
    EXPECT_EQ(Ink(Page, kLeft + ColW + 4, kRight, 60, 780), 0) << Who;
  }
}

namespace {

struct TPlacedWord {
  std::string Word;
  testdoc::TWordBox Box;
};

// Every word on page APage of File with its box (pdftotext -bbox), repeated words included.
std::vector<TPlacedWord> AllWordBoxes(const std::string& File, int APage) {
  const std::string Pg = std::to_string(APage);
  std::istringstream In(
      Capture(Tool("pdftotext") + " -f " + Pg + " -l " + Pg + " -bbox " + Quote(File) + " -"));
  std::vector<TPlacedWord> R;
  for (std::string Line; std::getline(In, Line);) {
    TPlacedWord W;
    char Word[256] = {};
    if (std::sscanf(Line.c_str(),
                    " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]",
                    &W.Box.X0, &W.Box.Y0, &W.Box.X1, &W.Box.Y1, Word) == 5) {
      W.Word = Word;
      R.push_back(W);
    }
  }
  return R;
}

// Whether two boxes share more than a sliver (half a point each way).
bool Overlap(const testdoc::TWordBox& A, const testdoc::TWordBox& B) {
  return std::min(A.X1, B.X1) - std::max(A.X0, B.X0) > 0.5 &&
         std::min(A.Y1, B.Y1) - std::max(A.Y0, B.Y0) > 0.5;
}

// The share of dark pixels in a box (points) of a page drawn at 50 dpi.
double DarkShare(const TRaster& Page, const testdoc::TWordBox& B) {
  const double K = 50.0 / 72.0;
  int Dark = 0, All = 0;
  for (int y = int(B.Y0 * K); y < int(B.Y1 * K) && y < Page.Height; ++y)
    for (int x = int(B.X0 * K); x < int(B.X1 * K) && x < Page.Width; ++x) {
      const uint8_t* Px = &Page.Rgb[(size_t(y) * Page.Width + x) * 3];
      ++All;
      if ((Px[0] + Px[1] + Px[2]) / 3 < 128) ++Dark;
    }
  return All ? double(Dark) / All : 0;
}

}  // namespace

// Headings on black bars, paragraphs and bordered tables in two columns, beside LibreOffice:
// as many pages; every paragraph once, in column order; no word drawn over another; every
// bar, table and line inside its column (no ink between the columns), so no text lies under
// a bar; the title whole below the top margin, where LibreOffice puts it.
TEST(RtfPdfColumns, HeadingBarsAndTablesStayInTheirColumns) {
  NEED_PAIR("newsletter");
  ASSERT_EQ(PdfPageCount(P.Ours), PdfPageCount(P.Theirs));
  EXPECT_EQ(ItemsByColumns(P.Ours, 2, 36), OneTo(60));
  EXPECT_EQ(ItemsByColumns(P.Theirs, 2, 36), OneTo(60));
  const double ColW = (kRight - kLeft - 36) / 2;
  TTempDir Scratch;
  int Bars = 0, Cells = 0;
  for (int p = 1; p <= PdfPageCount(P.Ours); ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const auto Placed = AllWordBoxes(P.Ours, p);
    for (size_t i = 0; i < Placed.size(); ++i)
      for (size_t j = i + 1; j < Placed.size(); ++j)
        EXPECT_FALSE(Overlap(Placed[i].Box, Placed[j].Box))
            << Placed[i].Word << " over " << Placed[j].Word;
    const TRaster Page = RenderPage(P.Ours, p, Scratch.Path(), 50);
    // (A table stands out of its column by its cells' gap, 108 twips, as in LibreOffice.)
    EXPECT_EQ(Ink(Page, kLeft + ColW + 4, kLeft + ColW + 29, 72, 770), 0)
        << "ink between the columns";
    for (const TPlacedWord& W : Placed) {
      const bool Bar = W.Word.rfind("Topic", 0) == 0;
      Bars += Bar;
      Cells += W.Word.rfind("Cell", 0) == 0;
      // White letters on their bar; every other word dark on white.
      if (Bar)
        EXPECT_GT(DarkShare(Page, W.Box), 0.6) << W.Word << " off its bar";
      else
        EXPECT_LT(DarkShare(Page, W.Box), 0.5) << W.Word << " under a bar";
    }
  }
  EXPECT_EQ(Bars, 6);
  EXPECT_EQ(Cells, 36);
  const auto Ours = testdoc::PdfWordBoxes(P.Ours), Theirs = testdoc::PdfWordBoxes(P.Theirs);
  ASSERT_TRUE(Ours.count("Newsletter") && Theirs.count("Newsletter"));
  EXPECT_GT(Ours.at("Newsletter").Y0, 72);
  EXPECT_NEAR(Ours.at("Newsletter").Y0, Theirs.at("Newsletter").Y0, 6);
  EXPECT_NEAR(Ours.at("Newsletter").X0, Theirs.at("Newsletter").X0, 6);
}
