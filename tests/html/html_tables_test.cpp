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
