// Tables: the grid with spans, column widths from fixed, percent and automatic cells, row
// heights with vertical alignment, and hostile tables that must stay bounded.
#include <gtest/gtest.h>

#include <functional>

#include "HtmlTestSupport.h"
#include "html/model/Tables.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// The tables of a document laid out at a width, in document order.
struct TLaidOut {
  std::unique_ptr<THtmlPane> Pane;
  std::unique_ptr<TSectionList> Copy;
  std::vector<THtTable*> Tables;
};

TLaidOut LayOut(const std::string& Html, int32_t Width = 600) {
  TLaidOut R;
  R.Pane = LoadHtml(Html);
  R.Copy = std::make_unique<TSectionList>(R.Pane->SectionList(), true);
  int32_t SW = 0, Curs = 0;
  R.Copy->DoLogic(ScreenCanvas(), 0, Width, 1000, 0, SW, Curs);
  std::function<void(TCellBasic&)> Walk = [&](TCellBasic& C) {
    for (auto& S : C.Items) {
      if (auto* T = dynamic_cast<THtTable*>(S.get())) {
        R.Tables.push_back(T);
        for (auto& Row : T->Rows)
          for (auto& Cell : Row->Cells) Walk(*Cell->Cell);
      }
      if (auto* B = dynamic_cast<TBlock*>(S.get())) Walk(*B->MyCell);
    }
  };
  Walk(*R.Copy);
  return R;
}

}  // namespace

TEST(HtmlTables, SpansPlaceCellsOnTheGrid) {
  auto L = LayOut(
      "<table><tr><td rowspan=2>a<td colspan=2>b<tr><td>c<td>d<tr><td colspan=0>e<td rowspan=-4>f"
      "<td colspan=1000000000>g</table>");
  ASSERT_EQ(L.Tables.size(), 1u);
  THtTable& T = *L.Tables[0];
  ASSERT_EQ(T.Rows.size(), 3u);
  struct TWant {
    size_t Row, Cell;
    int32_t Col, ColSpan, RowSpan;
  } Want[] = {{0, 0, 0, 1, 2}, {0, 1, 1, 2, 1}, {1, 0, 1, 1, 1},  {1, 1, 2, 1, 1},
              {2, 0, 0, 1, 1}, {2, 1, 1, 1, 1}, {2, 2, 2, 998, 1}};
  for (const TWant& W : Want) {
    const TCellObj& C = *T.Rows[W.Row]->Cells[W.Cell];
    EXPECT_EQ(C.Col, W.Col) << W.Row << "," << W.Cell;
    EXPECT_EQ(C.ColSpan, W.ColSpan) << W.Row << "," << W.Cell;
    EXPECT_EQ(C.RowSpan, W.RowSpan) << W.Row << "," << W.Cell;
  }
  EXPECT_EQ(T.NumCols, THtTable::MaxCols);
}

TEST(HtmlTables, ColumnWidthsFromFixedPercentAndAutomaticCells) {
  auto L = LayOut(
      "<table width=400 cellspacing=0 cellpadding=0><tr><td width=100>x<td width=50%>y<td>z</table>"
      "<table width=50% cellspacing=0 cellpadding=0><tr><td>a<td>b</table>"
      "<table cellspacing=0 cellpadding=0><tr><td>short<td>a much longer cell of text</table>");
  ASSERT_EQ(L.Tables.size(), 3u);
  const THtTable& A = *L.Tables[0];
  ASSERT_EQ(A.ColWidths.size(), 3u);
  EXPECT_EQ(A.TableWidth, 400);
  EXPECT_EQ(A.ColWidths[0], 100);
  EXPECT_EQ(A.ColWidths[1], 200);
  EXPECT_EQ(A.ColWidths[0] + A.ColWidths[1] + A.ColWidths[2], 400);
  EXPECT_EQ(L.Tables[1]->TableWidth, 290);  // half of 600 less the body margins
  // Automatic columns take their natural widths when they fit.
  const THtTable& C = *L.Tables[2];
  EXPECT_LT(C.TableWidth, 600);
  EXPECT_GT(C.ColWidths[1], 2 * C.ColWidths[0]);
}

TEST(HtmlTables, RowHeightsAndVerticalAlignment) {
  auto L = LayOut(
      "<table cellspacing=0 cellpadding=0><tr><td>one<br>two<br>three<br>four"
      "<td valign=top>t<td>m<td valign=bottom>b</table>");
  ASSERT_EQ(L.Tables.size(), 1u);
  const THtTable& T = *L.Tables[0];
  const auto& Cells = T.Rows[0]->Cells;
  int32_t H = T.Rows[0]->Height;
  EXPECT_GT(H, 3 * Cells[1]->ContentHt);
  for (const auto& C : Cells) EXPECT_EQ(C->Ht, H);
  EXPECT_EQ(Cells[1]->YOffset, 0);
  EXPECT_EQ(Cells[3]->YOffset, H - Cells[3]->ContentHt);
  EXPECT_NEAR(Cells[2]->YOffset, (H - Cells[2]->ContentHt) / 2, 1);
}

TEST(HtmlTables, HostileTablesEndCleanly) {
  std::string Deep;
  for (int I = 0; I < 100000; ++I) Deep += "<table><tr><td>";
  Deep += "x";
  auto A = LayOut(Deep);
  EXPECT_LE(A.Tables.size(), 10u);
  auto B = LayOut("<table></table><table><tr></tr></table><p>after</p>");
  EXPECT_EQ(B.Tables.size(), 2u);
  EXPECT_NE(B.Pane->LaidOutText(600).find(u"after"), std::u16string::npos);
}

TEST(HtmlTables, ASpanWidensItsColumnsInProportion) {
  // Columns of 50 and 150 pixels under a spanning cell of 400: each grows by its share,
  // so they keep one to three. Automatic columns under a wide spanning picture likewise
  // keep the proportion of their natural widths.
  auto L = LayOut(
      "<table cellspacing=0 cellpadding=0><tr><td width=50>a<td width=150>b"
      "<tr><td colspan=2 width=400>wide</table>"
      "<table cellspacing=0 cellpadding=0><tr><td width=60>a<td width=60>b<td width=120>c"
      "<tr><td colspan=3 width=480>wide</table>");
  ASSERT_EQ(L.Tables.size(), 2u);
  struct TWant {
    std::vector<int32_t> Cols;
  } Want[] = {{{100, 300}}, {{120, 120, 240}}};
  for (size_t I = 0; I < L.Tables.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(L.Tables[I]->ColWidths, Want[I].Cols);
  }
}

// A cell's and a row's background picture stand where background-position puts them in
// each cell's box, without repeating under no-repeat; the table's own picture tiles.
TEST(HtmlTables, CellAndRowBackgroundsFollowTheirPosition) {
  testsupport::TTempDir Dir;
  {
    TBitmap Mark(10, 10, pf24bit);
    TCanvas(Mark).FillColorRect(TRect{0, 0, 10, 10}, TColor(0x0000FF));  // red
    Mark.SaveToFile(Dir / "mark.bmp");
  }
  const std::string Cell = "<td style=\"width: 100px; height: 60px; padding: 0\">&nbsp;</td>";
  const std::string Html =
      "<html><body style=\"margin: 0\"><table cellspacing=0 cellpadding=0 border=0>"
      "<tr><td style=\"width: 100px; height: 60px; padding: 0; background-image: url(mark.bmp);"
      " background-repeat: no-repeat; background-position: top right\">&nbsp;</td>" + Cell + "</tr>"
      "<tr style=\"background-image: url(mark.bmp); background-repeat: no-repeat;"
      " background-position: center bottom\">" + Cell + Cell + "</tr>"
      "<tr><td background=\"mark.bmp\" style=\"width: 100px; height: 60px; padding: 0\">&nbsp;</td>" + Cell +
      "</tr></table></body></html>";
  testsupport::WriteFileBytes(Dir / "t.htm", std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "t.htm");
  auto B = P.MakeBitmap(0, 300, 300, 200);
  ASSERT_TRUE(B);
  TCanvas C(*B);
  auto Red = [&](int32_t X, int32_t Y) { return C.GetPixel(X, Y) == TColor(0x0000FF); };
  struct TProbe {
    int32_t X, Y;
    bool Red;
  };
  const TProbe Probes[] = {
      {95, 5, true},    {5, 5, false},    {95, 55, false},  // cell: top right only
      {150, 5, false},                                     // its neighbour: nothing
      {50, 115, true},  {150, 115, true},                  // row: each cell's bottom centre
      {50, 65, false},  {5, 115, false},  {95, 115, false},
      {5, 125, true},   {95, 175, true},                   // BACKGROUND attribute: tiled
  };
  for (const TProbe& Pr : Probes) EXPECT_EQ(Red(Pr.X, Pr.Y), Pr.Red) << Pr.X << ", " << Pr.Y;
}

// A cell's own HREF links its whole box, with its TARGET and its TITLE as the hint; a link
// in its text wins where it lies; a cell without one gives no link.
TEST(HtmlTables, ACellsOwnLinkCoversItsBox) {
  const std::string Box = "width: 100px; height: 60px; padding: 0; vertical-align: top";
  auto P = LoadHtml(
      "<html><body style=\"margin: 0\"><table cellspacing=0 cellpadding=0 border=0><tr>"
      "<td href=\"next.htm\" target=\"side\" title=\"Go on\" style=\"" + Box + "\">plain</td>"
      "<td style=\"" + Box + "\">none</td>"
      "<td href=\"outer.htm\" style=\"" + Box + "\"><a href=\"inner.htm\">in</a></td>"
      "</tr></table></body></html>");
  struct TProbe {
    int32_t X, Y;
    const char *Url, *Target, *Title;
  };
  const TProbe Probes[] = {
      {50, 50, "next.htm", "side", "Go on"},  // under the cell's text
      {3, 8, "next.htm", "side", "Go on"},    // on it
      {150, 40, "", "", ""},                  // a cell without a link
      {203, 8, "inner.htm", "", ""},          // the link in the text
      {250, 50, "outer.htm", "", ""},         // the rest of that cell
      {350, 30, "", "", ""},                  // beside the table
  };
  for (const TProbe& Pr : Probes) {
    SCOPED_TRACE(std::to_string(Pr.X) + ", " + std::to_string(Pr.Y));
    THtmlPane::TLinkInfo Info;
    EXPECT_EQ(P->LinkInfoAt(400, Pr.X, Pr.Y, Info), *Pr.Url != 0);
    EXPECT_EQ(Info.Url, Pr.Url);
    EXPECT_EQ(Info.Target, Pr.Target);
    if (*Pr.Url) { EXPECT_EQ(Info.Title, Pr.Title); }
    EXPECT_EQ(P->LinkAt(400, Pr.X, Pr.Y), Pr.Url);
  }
}

namespace {

// The first page of a document in HTML to PDF's pictures, played onto a white bitmap.
std::unique_ptr<TBitmap> FirstPage(const std::string& Html) {
  auto P = LoadHtml("<html><body style='margin:0'>" + Html);
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  if (!Pages || Pages->empty()) return nullptr;
  return PlayPage(*Pages->front());
}

// The box of the pixels of one colour (exact), empty when none.
TRect BoxOf(TBitmap& B, TColor C) {
  TRect R{B.GetWidth(), B.GetHeight(), -1, -1};
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    for (int32_t X = 0; X < B.GetWidth(); ++X)
      if (B.GetPixel(X, Y) == C)
        R = TRect{std::min(R.Left, X), std::min(R.Top, Y), std::max(R.Right, X + 1), std::max(R.Bottom, Y + 1)};
  return R;
}

}  // namespace

// CELLSPACING is taken from -1 to 40 and CELLPADDING from 0 to 50; values below those
// ranges leave the defaults (spacing 2, padding 1), values above stop at their ends. Two
// coloured cells on the page show the spacing between them and the padding around a
// 20-pixel picture box.
TEST(HtmlTables, CellPaddingAndSpacingRanges) {
  constexpr TColor Lime = 0x00FF00, Navy = 0x800000;
  struct TCase {
    const char* Attrs;
    int32_t Gap;      // pixels between the two cells
    int32_t Padding;  // around the 20 x 20 content
  } Cases[] = {{"cellspacing=7 cellpadding=5", 7, 5},   {"cellspacing=99 cellpadding=99", 40, 50},
               {"cellspacing=40 cellpadding=50", 40, 50}, {"cellspacing=0 cellpadding=0", 0, 0},
               {"cellspacing=-5 cellpadding=-5", 2, 1},  {"", 2, 1}};
  for (const TCase& C : Cases) {
    auto B = FirstPage(std::string("<table border=0 ") + C.Attrs +
                       "><tr><td bgcolor=#00ff00><div style='width:20px;height:20px'></div>"
                       "<td bgcolor=#000080><div style='width:20px;height:20px'></div></table>");
    ASSERT_TRUE(B) << C.Attrs;
    const TRect L = BoxOf(*B, Lime), N = BoxOf(*B, Navy);
    ASSERT_GE(L.Right, 0) << C.Attrs;
    ASSERT_GE(N.Right, 0) << C.Attrs;
    EXPECT_EQ(N.Left - L.Right, C.Gap) << C.Attrs;
    EXPECT_EQ(L.Width(), 20 + 2 * C.Padding) << C.Attrs;
    EXPECT_EQ(L.Height(), 20 + 2 * C.Padding) << C.Attrs;
  }
  // Collapsed spacing: the second cell starts one pixel inside the first one's 20-pixel box.
  auto B = FirstPage(
      "<table border=0 cellspacing=-1 cellpadding=0><tr><td bgcolor=#00ff00>"
      "<div style='width:20px;height:20px'></div><td bgcolor=#000080><div style='width:20px;height:20px'></div></table>");
  ASSERT_TRUE(B);
  EXPECT_EQ(BoxOf(*B, Navy).Left - BoxOf(*B, Lime).Left, 19);
}

// A cell's percentage HEIGHT is a share of the table's height: in a table 400 pixels high
// a 50% cell is drawn 200 pixels high, a 25% cell 100, and the row without one takes the
// rest.
TEST(HtmlTables, PercentageCellHeightIsShareOfTheTable) {
  constexpr TColor Lime = 0x00FF00, Navy = 0x800000;
  for (const auto& [Pct, Want] : {std::pair{50, 200}, std::pair{25, 100}}) {
    auto B = FirstPage("<table height=400 border=0 cellspacing=0 cellpadding=0 width=100>"
                       "<tr><td height=" + std::to_string(Pct) + "% bgcolor=#00ff00>a"
                       "<tr><td bgcolor=#000080>b</table>");
    ASSERT_TRUE(B);
    EXPECT_EQ(BoxOf(*B, Lime).Height(), Want) << Pct;
    EXPECT_EQ(BoxOf(*B, Lime).Height() + BoxOf(*B, Navy).Height(), 400) << Pct;
  }
}

// In a table with BORDER, a cell with content has its sunken one-pixel frame and an empty
// cell has none: the empty cell's box stays white where the frame would be, and its
// background colour still fills it.
TEST(HtmlTables, EmptyCellsOfABorderedTableHaveNoFrame) {
  const std::string Head = "<table border=1 cellspacing=10 cellpadding=8><tr><td>x</td>";
  auto Inked = [](TBitmap& B, const TRect& R) {
    int N = 0;
    for (int32_t Y = std::max(R.Top, 0); Y < std::min(R.Bottom, B.GetHeight()); ++Y)
      for (int32_t X = std::max(R.Left, 0); X < std::min(R.Right, B.GetWidth()); ++X)
        N += B.GetPixel(X, Y) != clWhite;
    return N;
  };
  // The second cell's box: find it from a filled version of the same table.
  auto Filled = FirstPage(Head + "<td bgcolor=#00ff00><div style='width:30px;height:30px'></div></td></table>");
  ASSERT_TRUE(Filled);
  const TRect Box = BoxOf(*Filled, 0x00FF00);
  ASSERT_GT(Box.Width(), 30);
  const TRect Around{Box.Left - 2, Box.Top - 2, Box.Right + 2, Box.Bottom + 2};
  auto Empty = FirstPage(Head + "<td width=46 height=46></td></table>");
  auto Spaced = FirstPage(Head + "<td width=46 height=46>&nbsp;</td></table>");
  ASSERT_TRUE(Empty && Spaced);
  EXPECT_EQ(Inked(*Empty, Around), 0);
  EXPECT_GT(Inked(*Spaced, Around), 2 * 40);  // the frame's dark sides (the light ones may be white)
  // An empty cell with a colour is still filled.
  auto Coloured = FirstPage(Head + "<td width=46 height=46 bgcolor=#00ff00></td></table>");
  ASSERT_TRUE(Coloured);
  EXPECT_GT(BoxOf(*Coloured, 0x00FF00).Width(), 40);
}
