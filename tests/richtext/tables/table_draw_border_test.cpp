// The table's OnDrawBorder event: asked before every border is drawn (the table's with row
// and column -1, then each cell's), with the border's place and colours; a handler that
// clears DoDefault draws the border itself, and nothing of it is drawn by the table. Also the
// corners of borders with overlapping corners, and page-break marks before rows on screen.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A viewer showing one 2 x 2 table of empty cells with black colour borders.
struct TFixture {
  TFixture() {
    QLTableStartUp();
    Q.CreateWnd();
    Q.SetClientSize(300, 200);
    Q.SetStyle(&Style);
    auto Owned = std::make_unique<TQLTableItemInfo>(2, 2, &Q.Data());
    T = Owned.get();
    T->BorderWidth = 2;
    T->CellBorderWidth = 1;
    T->BorderStyle = T->CellBorderStyle = qltbColor;
    T->SetColor(qltcBorderColor, clBlack);
    T->SetColor(qltcCellBorderColor, clBlack);
    T->Options.Include(qltoHideGridLines);
    T->BestWidth = 200;
    Q.Data().AddItemR("", std::move(Owned), true);
    Q.Data().DoOnAddSpecialItem(Q.Data().ItemCount() - 1);
  }
  int Ink() {
    Q.Format();
    auto B = testsupport::PaintViewer(Q);
    return testsupport::DarkPixels(*B, TRect{0, 0, 300, 200});
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
};

}  // namespace

TEST(TableDrawBorder, TheHandlerIsAskedForEveryBorderAndMayDrawItItself) {
  TFixture F;
  const int Drawn = F.Ink();
  ASSERT_GT(Drawn, 0) << "the borders are drawn without a handler";
  std::set<std::pair<int32_t, int32_t>> Asked;
  bool Printing = true;
  F.T->OnDrawBorder = [&](TQLTableItemInfo& Sender, TCanvas&, int32_t Left, int32_t Top,
                          int32_t Right, int32_t Bottom, TQLStyleLength, TColor, TColor Color,
                          TColor, TQLTableBorderStyle, bool IsPrinting, const TQLBooleanRect&,
                          int32_t Row, int32_t Col, bool& DoDefault) {
    EXPECT_EQ(&Sender, F.T);
    EXPECT_LT(Left, Right);
    EXPECT_LT(Top, Bottom);
    EXPECT_EQ(Color, clBlack);
    Asked.insert({Row, Col});
    Printing = IsPrinting;
    DoDefault = true;
  };
  EXPECT_EQ(F.Ink(), Drawn);
  EXPECT_EQ(Asked, (std::set<std::pair<int32_t, int32_t>>{{-1, -1}, {0, 0}, {0, 1}, {1, 0},
                                                         {1, 1}}));
  EXPECT_FALSE(Printing);
  // Drawn by the handler (here: not at all), nothing of the borders is left.
  F.T->OnDrawBorder = [](TQLTableItemInfo&, TCanvas&, int32_t, int32_t, int32_t, int32_t,
                         TQLStyleLength, TColor, TColor, TColor, TQLTableBorderStyle, bool,
                         const TQLBooleanRect&, int32_t, int32_t,
                         bool& DoDefault) { DoDefault = false; };
  EXPECT_EQ(F.Ink(), 0);
}

// A border whose neighbouring side is hidden: with mitred corners each of its lines stops one
// pixel further in, leaving a triangle open at the hidden side; with overlapping corners
// every line runs the whole length, so the two ends of the top and bottom sides are square.
TEST(TableDrawBorder, OverlappingCornersRunEverySideTheWholeLength) {
  TFixture F;
  F.T->BorderWidth = 6;
  F.T->CellBorderWidth = 0;
  F.T->VisibleBorders.Left = false;
  const int Mitred = F.Ink();
  F.T->Options.Include(qltoOverlappingCorners);
  const int Overlapping = F.Ink();
  // The top and bottom sides each gain 0 + 1 + ... + 5 pixels at the hidden left side.
  EXPECT_EQ(Overlapping - Mitred, 2 * 15);
  // With all sides shown the same pixels are covered either way.
  F.T->VisibleBorders.Left = true;
  const int AllOverlapping = F.Ink();
  F.T->Options.Exclude(qltoOverlappingCorners);
  EXPECT_EQ(F.Ink(), AllOverlapping);
}

// On screen a row that starts a page shows the page-break mark at its top while the window
// shows page breaks; without the option nothing is drawn there.
TEST(TableDrawBorder, PageBreakBeforeARowIsMarkedOnScreen) {
  TFixture F;
  F.Style.PageBreakColor = clRed;
  F.T->Rows()[1]->PageBreakBefore = true;
  auto RedPixels = [&] {
    F.Q.Format();
    auto B = testsupport::PaintViewer(F.Q);
    return testsupport::ColorPixels(*B, TRect{0, 0, 300, 200}, clRed);
  };
  F.Q.Options.Exclude(qloShowPageBreaks);
  EXPECT_EQ(RedPixels(), 0);
  F.Q.Options.Include(qloShowPageBreaks);
  const int Shown = RedPixels();
  // A line across the document's width at the second row's top.
  EXPECT_GT(Shown, 150);
  F.Q.Format();
  auto B = testsupport::PaintViewer(F.Q);
  int32_t TableTop = -1;
  for (int32_t i = 0; i < F.Q.Data().DrawItems.Count(); ++i)
    if (F.Q.Data().GetItem(F.Q.Data().DrawItems[i]->ItemNo) == F.T)
      TableTop = F.Q.Data().DrawItems[i]->Top;
  ASSERT_GE(TableTop, 0);
  const int32_t Y = TableTop + F.T->Fmt.RowStarts[1] - 1;
  EXPECT_GT(testsupport::ColorPixels(*B, TRect{0, Y, 300, Y + 1}, clRed), 150);
  EXPECT_EQ(testsupport::ColorPixels(*B, TRect{0, 0, 300, Y - 1}, clRed), 0);
}
