// Boxes drawn from style sheets: a bordered inline element on one line and across lines,
// table cells with their CSS padding, borders (separate and collapsed), COL widths and
// alignments, and a table's HEIGHT spread over its rows. Pages drawn into bitmaps.
#include <gtest/gtest.h>

#include <cstdlib>

#include "html/model/Tables.h"
#include "html/parser/StyleEngine.h"
#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

std::unique_ptr<TBitmap> FirstPage(const std::string& Html, int32_t Width = 400) {
  auto P = LoadHtml(Html);
  auto Pages = P->MakePagedMetaFiles(Width, 600);
  if (!Pages || Pages->empty()) return nullptr;
  return PlayPage(*(*Pages)[0]);
}

bool IsColor(TBitmap& B, int32_t X, int32_t Y, TColor C) {
  TCanvas Cv(B);
  const TColor P = Cv.GetPixel(X, Y);
  auto Near = [](int A, int B) { return std::abs(A - B) < 40; };
  return Near(P & 0xFF, C & 0xFF) && Near((P >> 8) & 0xFF, (C >> 8) & 0xFF) &&
         Near((P >> 16) & 0xFF, (C >> 16) & 0xFF);
}

// Columns and rows of the bitmap where pixels of colour C are (counts per column or row).
std::vector<int32_t> ColumnCounts(TBitmap& B, TColor C) {
  std::vector<int32_t> N(size_t(B.GetWidth()), 0);
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    for (int32_t X = 0; X < B.GetWidth(); ++X) N[size_t(X)] += IsColor(B, X, Y, C) ? 1 : 0;
  return N;
}
std::vector<int32_t> RowCounts(TBitmap& B, TColor C) {
  std::vector<int32_t> N(size_t(B.GetHeight()), 0);
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    for (int32_t X = 0; X < B.GetWidth(); ++X) N[size_t(Y)] += IsColor(B, X, Y, C) ? 1 : 0;
  return N;
}
// Positions where the count is at least Min, runs of neighbours taken as one.
std::vector<int32_t> Lines(const std::vector<int32_t>& Counts, int32_t Min) {
  std::vector<int32_t> R;
  for (size_t I = 0; I < Counts.size(); ++I)
    if (Counts[I] >= Min && (I == 0 || Counts[I - 1] < Min)) R.push_back(int32_t(I));
  return R;
}

constexpr TColor Red = TColor(0x0000FF), Blue = TColor(0xFF0000);

}  // namespace

// A bordered SPAN on one line is a closed box; wrapped over two lines, its first part has
// no right side and its second no left side.
TEST(HtmlBoxes, InlineBordersOnOneLineAndAcrossLines) {
  auto One = FirstPage(
      "<body style='margin:0'><p style='font-size:16px'>Call "
      "<span style='border:2px solid #ff0000'>open</span> now</p></body>");
  ASSERT_TRUE(One);
  // Two vertical sides of the box, and a top and bottom.
  std::vector<int32_t> Cols = Lines(ColumnCounts(*One, Red), 10);
  EXPECT_EQ(Cols.size(), 2u);
  std::vector<int32_t> Rows = Lines(RowCounts(*One, Red), 20);
  EXPECT_EQ(Rows.size(), 2u);

  auto Two = FirstPage(
      "<body style='margin:0'><div style='width:120px;font-size:16px'>aaaa "
      "<span style='border:2px solid #ff0000'>bbbb cccc dddd eeee</span></div></body>",
      400);
  ASSERT_TRUE(Two);
  if (const char* K = std::getenv("VELLUMO_KEEP_PAGES")) Two->SaveToFile(std::string(K) + "/two.bmp");
  // The span's text stands on more than one line: the red frame's sides are two, one
  // left of the first part and one right of the last.
  Rows = Lines(RowCounts(*Two, Red), 20);
  EXPECT_GE(Rows.size(), 3u);  // top and bottom of each line's part (two may meet)
  Cols = Lines(ColumnCounts(*Two, Red), 10);
  ASSERT_EQ(Cols.size(), 2u);
  // The left side stands where the first part starts (after "aaaa "), the right side where
  // the last part ends; neither reaches over the other line.
  const std::vector<int32_t> Counts = ColumnCounts(*Two, Red);
  EXPECT_LT(Counts[size_t(Cols[0])], 30);
  EXPECT_LT(Counts[size_t(Cols[1])], 30);
}

// Cells take their padding and borders from the style sheet; collapsed borders make single
// lines between cells, separate ones two lines with the spacing between them.
TEST(HtmlBoxes, CellBoxesFromStyleSheets) {
  const std::string Grid =
      "<tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table></body>";
  auto Collapsed = FirstPage(
      "<style>table { border-collapse: collapse } td { border: 1px solid #ff0000; padding: "
      "8px }</style><body style='margin:0'><table>" + Grid);
  auto Separate = FirstPage(
      "<style>td { border: 1px solid #ff0000; padding: 8px }</style><body style='margin:0'>"
      "<table cellspacing=6>" + Grid);
  ASSERT_TRUE(Collapsed && Separate);
  EXPECT_EQ(Lines(ColumnCounts(*Collapsed, Red), 20).size(), 3u);
  EXPECT_EQ(Lines(RowCounts(*Collapsed, Red), 20).size(), 3u);
  const std::vector<int32_t> SepCols = Lines(ColumnCounts(*Separate, Red), 20);
  ASSERT_EQ(SepCols.size(), 4u);
  EXPECT_EQ(SepCols[2] - SepCols[1], 7);  // six pixels of spacing between the frames
  EXPECT_EQ(Lines(RowCounts(*Separate, Red), 20).size(), 4u);
  // The padding: the cell's frame is the text plus 8 pixels on each side and a border.
  const std::vector<int32_t> Cols = Lines(ColumnCounts(*Collapsed, Red), 20);
  EXPECT_GE(Cols[1] - Cols[0], 2 * 8 + 1 + 5);
}

// COL widths and alignments hold for their columns; a table HEIGHT is spread over the
// rows that have none of their own; a cell's vertical-align from the style sheet places
// its text.
TEST(HtmlBoxes, ColumnsHeightsAndVerticalAlignment) {
  auto Page = FirstPage(
      "<style>td { border: 1px solid #ff0000; padding: 0 } td.low { vertical-align: bottom }"
      "</style><body style='margin:0'>"
      "<table cellspacing=0 height=300><colgroup><col width=150 align=right><col width=60>"
      "</colgroup><tr height=100><td>x</td><td class=low>y</td></tr>"
      "<tr><td>z</td><td>w</td></tr></table></body>");
  ASSERT_TRUE(Page);
  const std::vector<int32_t> Cols = Lines(ColumnCounts(*Page, Red), 50);
  ASSERT_GE(Cols.size(), 3u);
  EXPECT_NEAR(Cols[1] - Cols[0], 150 + 2, 2);  // the COL width is the content's
  EXPECT_NEAR(Cols[2] - Cols[1], 60 + 2, 2);
  const std::vector<int32_t> Rows = Lines(RowCounts(*Page, Red), 100);
  ASSERT_GE(Rows.size(), 3u);
  EXPECT_NEAR(Rows[1] - Rows[0], 100, 2);         // the row's own HEIGHT
  EXPECT_NEAR(Rows.back() - Rows[0], 300, 3);     // the table's HEIGHT, the rest to row 2
  // "x" aligned right in its column, "y" at its cell's bottom.
  int32_t XInk = RightmostInk(*Page, Rows[0] + 2, Rows[1] - 2);
  EXPECT_GT(XInk, Cols[1] - 12);
  int32_t YTop = -1;
  for (int32_t Y = Rows[0] + 2; Y < Rows[1] - 1 && YTop < 0; ++Y)
    for (int32_t X = Cols[1] + 2; X < Cols[2] - 1; ++X) {
      TCanvas C(*Page);
      if ((C.GetPixel(X, Y) & 0xFF) < 100 && ((C.GetPixel(X, Y) >> 16) & 0xFF) < 100) {
        YTop = Y;
        break;
      }
    }
  EXPECT_GT(YTop, Rows[0] + 60);
}

// background-position keywords and values, and where they start a picture.
TEST(HtmlBoxes, BackgroundPositionKeywords) {
  struct {
    const char* Value;
    PositionType2 X, Y;
  } Cases[] = {
      {"top right", pRight, pTop},       {"right top", pRight, pTop},
      {"center left", pLeft, pCenter},   {"bottom", pCenter, pBottom},
      {"10px 20%", pDim, PPercent},      {"center", pCenter, pCenter},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Value);
    TProperties P;
    P.Props[BackgroundPosition] = std::string(C.Value);
    PtPositionRec R;
    P.GetBackgroundPos(16, 8, R);
    EXPECT_EQ(R.X.PosType, C.X);
    EXPECT_EQ(R.Y.PosType, C.Y);
  }
  PositionRec Right{pRight, 0, false, false};
  EXPECT_EQ(BackgroundStart(Right, 500, 60), 440);
  PositionRec Pct{PPercent, 50, false, false};
  EXPECT_EQ(BackgroundStart(Pct, 500, 60), 220);
  PositionRec Far{pDim, 100000, false, false};
  EXPECT_EQ(BackgroundStart(Far, 500, 60), 500);  // held to the area
}
