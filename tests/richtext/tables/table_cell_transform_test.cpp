// The drawing transform of a table cell's content: a turned cell turns the canvas into its
// content box (the same transform the rotation routine gives for its offsets, area and
// alignment), on top of a transform already in force, and puts the canvas back exactly; a
// cell that is not turned leaves the canvas alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A 1 x 2 table of one-word cells, formatted 300 pixels wide, as if drawn at (30, 40).
struct TDoc {
  TDoc() {
    auto T = std::make_unique<TQLTableItemInfo>(1, 2, &D);
    for (int32_t c = 0; c < 2; ++c) T->GetCell(0, c)->AddNL(u"word", 0, 0);
    T->GetCell(0, 1)->BestHeight = 120;
    Table = T.get();
    std::string empty;
    D.AddItemAsIsR(empty, std::move(T));
    TBitmap F{1, 1, pf32bit};
    TQLFormatArea A;
    A.Width = 300;
    D.FormatLines(F.Canvas(), A);
    Table->MyClientLeft = 30;
    Table->MyClientTop = 40;
  }
  TQLGraphicInterface& GI() { return D.Style.GraphicInterface(); }
  vellumo::rtf::testing::TTableDoc D{true};
  TQLTableItemInfo* Table = nullptr;
};

void ExpectXForm(const TXForm& A, const TXForm& B) {
  EXPECT_FLOAT_EQ(A.eM11, B.eM11);
  EXPECT_FLOAT_EQ(A.eM12, B.eM12);
  EXPECT_FLOAT_EQ(A.eM21, B.eM21);
  EXPECT_FLOAT_EQ(A.eM22, B.eM22);
  EXPECT_FLOAT_EQ(A.eDx, B.eDx);
  EXPECT_FLOAT_EQ(A.eDy, B.eDy);
}

TEST(TableCellTransform, TurnedCellTurnsTheCanvasAndPutsItBack) {
  for (TQLDocRotation Rot : {qlrot90, qlrot180, qlrot270}) {
    SCOPED_TRACE(int(Rot));
    TDoc Doc;
    TQLTableCellData& Cell = *Doc.Table->GetCell(0, 1);
    Cell.Rotation = Rot;
    Cell.VAlign = qlcBottom;
    TBitmap B{50, 50, pf32bit};
    TCanvas& C = B.Canvas();
    TXForm Want;
    QLMakeRotationTransform(Want, Rot, Cell.GetHOffs() + 3, Cell.GetVOffs() + 4, Cell.GetWidth(),
                            Cell.GetHeight(), Cell.DocumentHeight, 2);
    // The cell's offsets put its content at the table's place, its box and its padding.
    EXPECT_EQ(Cell.GetHOffs(), -(30 + Cell.FLeft + Cell.HPad()));
    EXPECT_EQ(Cell.GetVOffs(), -(40 + Cell.FTop + Cell.VPad()));
    TQLStoreDocTransform Old;
    Cell.PrepareTransform(C, Old, 3, 4, qltrbLocal);
    EXPECT_TRUE(Old.Used);
    EXPECT_FALSE(Old.AdvancedMode);
    TXForm Now;
    ASSERT_TRUE(Doc.GI().GetWorldTransform(C, Now));
    ExpectXForm(Now, Want);
    Cell.RestoreTransform(C, Old);
    EXPECT_FALSE(Doc.GI().IsAdvancedGraphicsMode(C));

    // On a canvas already scaled the turn is applied inside the scale, and the scale is all
    // that remains afterwards.
    const TXForm Scale{2, 0, 0, 2, 5, 6};
    Doc.GI().SetGraphicsMode(C, true);
    Doc.GI().SetWorldTransform(C, Scale);
    // The document holding the table is not turned: the recursive turn is the cell's own.
    TXForm Want0;
    QLMakeRotationTransform(Want0, Rot, Cell.GetHOffs(), Cell.GetVOffs(), Cell.GetWidth(),
                            Cell.GetHeight(), Cell.DocumentHeight, 2);
    TQLStoreDocTransform Old2;
    Cell.PrepareTransform(C, Old2, 0, 0, qltrbRecursive);
    EXPECT_TRUE(Old2.Used);
    EXPECT_TRUE(Old2.AdvancedMode);
    ASSERT_TRUE(Doc.GI().GetWorldTransform(C, Now));
    ExpectXForm(Now, CombineTransform(Want0, Scale));
    Cell.RestoreTransform(C, Old2);
    EXPECT_TRUE(Doc.GI().IsAdvancedGraphicsMode(C));
    ASSERT_TRUE(Doc.GI().GetWorldTransform(C, Now));
    ExpectXForm(Now, Scale);
  }
}

TEST(TableCellTransform, UnturnedCellLeavesTheCanvasAlone) {
  TDoc Doc;
  TQLTableCellData& Cell = *Doc.Table->GetCell(0, 0);
  TBitmap B{10, 10, pf32bit};
  TCanvas& C = B.Canvas();
  for (TQLTransformBase Base : {qltrbLocal, qltrbRoot, qltrbAbsRoot, qltrbRecursive,
                                qltrbInplaceBackground}) {
    SCOPED_TRACE(int(Base));
    TQLStoreDocTransform Old;
    Cell.PrepareTransform(C, Old, 7, 7, Base);
    EXPECT_FALSE(Old.Used);
    EXPECT_FALSE(Doc.GI().IsAdvancedGraphicsMode(C));
    Cell.RestoreTransform(C, Old);
    EXPECT_FALSE(Doc.GI().IsAdvancedGraphicsMode(C));
  }
}

}  // namespace
