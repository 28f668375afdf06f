// The table's OnDrawBorder event: asked before every border is drawn (the table's with row
// and column -1, then each cell's), with the border's place and colours; a handler that
// clears DoDefault draws the border itself, and nothing of it is drawn by the table.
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
