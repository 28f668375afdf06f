// The inverted image of a resize drawn over the window: drawn and removed by drawing it
// again, following the mouse, kept across painting, owned by one item at a time, and ended
// with the mouse capture by CancelResize.
#include <gtest/gtest.h>

#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {
namespace {

constexpr int32_t kW = 400, kH = 300;

// A formatted viewer: a line of text, a 2 x 2 table of 60-pixel columns, a line of text; its
// window shown by a white bitmap between paintings.
struct TFixture {
  TFixture() {
    Q.CreateWnd();
    Q.SetClientSize(kW, kH);
    Style.Units = qlstuPixels;
    Q.SetStyle(&Style);
    Q.Data().AddNL(u"before", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(2, 2, &Q.Data());
    T = Owned.get();
    T->Inserting(&Q.Data());
    for (int32_t r = 0; r < 2; ++r)
      for (int32_t c = 0; c < 2; ++c) {
        T->GetCell(r, c)->AddNL(u"cell", 0, 0);
        T->GetCell(r, c)->BestWidth = 60;
      }
    Q.Data().AddItem(u"", std::move(Owned));
    Q.Data().AddNL(u"after", 0, 0);
    Q.Format();
    WC.Brush().SetColor(clWhite);
    WC.FillRect(Rect(0, 0, kW, kH));
    Q.Data().WindowCanvas = &WC;
  }
  // A vertical line through the window at the mouse's X, inverting the pixels.
  TQLControlData::TXorDrawingProc Line() {
    return [this](TCustomQLFormattedData& Sender, TCanvas& C, int32_t X, int32_t) {
      EXPECT_EQ(&Sender, &Q.Data());
      ++Draws;
      C.Pen().SetMode(pmNot);
      C.MoveTo(X, 0);
      C.LineTo(X, kH);
      C.Pen().SetMode(pmCopy);
    };
  }
  bool Inverted(int32_t X, int32_t Y) { return WB.GetPixel(X, Y) == clBlack; }
  // The middle of cell (Row, Col) in client coordinates.
  TPoint Cell(int32_t Row, int32_t Col) {
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == 1) {
        const TQLTableCellData* C = T->GetCell(Row, Col);
        const TPoint O = Q.DocumentToClient(TPoint{D.DrawItems[i]->Left, D.DrawItems[i]->Top});
        return TPoint{O.X + C->FLeft + C->FWidth / 2, O.Y + C->FTop + C->FHeight / 2};
      }
    ADD_FAILURE() << "the table has no draw item";
    return TPoint{};
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
  TBitmap WB{kW, kH, pf24bit};
  TCanvas WC{WB};
  int Draws = 0;
  const int Owner1 = 0, Owner2 = 0;
};

}  // namespace

TEST(XorFeedback, DrawnRemovedAndFollowingTheMouse) {
  TFixture F;
  TQuilletQLData& D = F.Q.Data();
  D.AssignXorDrawing(&F.Owner1, F.Line());
  EXPECT_FALSE(D.XorImageDrawn);
  EXPECT_EQ(F.Draws, 0) << "assigning draws nothing";

  D.XorDrawingEx(350, 10);
  EXPECT_TRUE(D.XorImageDrawn);
  EXPECT_EQ(D.MouseX, 350);
  EXPECT_TRUE(F.Inverted(350, 5));
  EXPECT_TRUE(F.Inverted(350, 250));

  // A mouse move takes the image off and draws it at the new point.
  F.Q.MouseMove(0, 370, 12);
  EXPECT_FALSE(F.Inverted(350, 5));
  EXPECT_TRUE(F.Inverted(370, 5));
  EXPECT_TRUE(D.XorImageDrawn);

  // Painting a strip of the window keeps the image over the painted strip and elsewhere.
  {
    TCanvas PC(F.WB);
    PC.IntersectClipRect(0, 0, kW, 30);
    F.Q.Paint(PC);
  }
  EXPECT_TRUE(F.Inverted(370, 2)) << "inside the painted strip";
  EXPECT_TRUE(F.Inverted(370, 250)) << "outside it";
  EXPECT_FALSE(F.Inverted(350, 2));
  EXPECT_TRUE(D.XorImageDrawn);

  // Only the owner's procedure is dropped; dropping it removes the image.
  EXPECT_TRUE(D.UsingThisXorDrawing(&F.Owner1));
  EXPECT_FALSE(D.UsingThisXorDrawing(&F.Owner2));
  D.UnAssignXorDrawing(&F.Owner2);
  EXPECT_TRUE(F.Inverted(370, 250));
  D.UnAssignXorDrawing(&F.Owner1);
  EXPECT_FALSE(F.Inverted(370, 250));
  EXPECT_FALSE(F.Inverted(370, 2));
  EXPECT_FALSE(D.XorImageDrawn);
  const int DrawsSoFar = F.Draws;
  D.XorDrawingEx(300, 10);
  EXPECT_EQ(F.Draws, DrawsSoFar) << "no procedure: nothing drawn";
  EXPECT_FALSE(D.ClearXorDrawing());

  // Another owner's procedure replaces a drawn image: the old image goes first.
  D.AssignXorDrawing(&F.Owner1, F.Line());
  D.XorDrawingEx(300, 10);
  ASSERT_TRUE(F.Inverted(300, 100));
  D.AssignXorDrawing(&F.Owner2, F.Line());
  EXPECT_FALSE(F.Inverted(300, 100));
  EXPECT_TRUE(D.UsingThisXorDrawing(&F.Owner2));
  EXPECT_TRUE(D.ClearXorDrawing() == false);

  // Without any canvas nothing is drawn and nothing counts as drawn.
  D.WindowCanvas = nullptr;
  D.XorDrawingEx(320, 10);
  EXPECT_FALSE(D.XorImageDrawn);
}

TEST(XorFeedback, CancelResizeDropsTheImageAndTheMouse) {
  struct Case {
    bool Capture, Procedure, Cancels;
    const char* What;
  } Cases[] = {
      {true, true, true, "an item holds the mouse and a procedure is assigned"},
      {false, true, false, "no item holds the mouse"},
      {true, false, false, "no procedure"},
  };
  for (const Case& C : Cases) {
    TFixture F;
    TQuilletQLData& D = F.Q.Data();
    int32_t UpItem = -2;
    F.Q.OnQLMouseUp = [&](TCustomQuillet&, TMouseButton, TShiftState, int32_t ItemNo, int32_t,
                          int32_t) { UpItem = ItemNo; };
    if (C.Procedure) D.AssignXorDrawing(&F.Owner1, F.Line());
    const TPoint P = F.Cell(0, 0);
    if (C.Capture) F.Q.MouseDown(mbLeft, ssLeft, P.X, P.Y);
    F.Q.MouseMove(ssLeft, 350, P.Y);
    EXPECT_EQ(F.Inverted(350, 5), C.Procedure) << C.What;
    F.Q.OfflineWindow().Cursor = crHSplit;
    EXPECT_EQ(D.CancelResize(), C.Cancels) << C.What;
    EXPECT_EQ(D.UsingThisXorDrawing(&F.Owner1), C.Procedure && !C.Cancels) << C.What;
    EXPECT_EQ(F.Inverted(350, 5), C.Procedure && !C.Cancels) << C.What;
    EXPECT_EQ(F.Q.OfflineWindow().Cursor,
              C.Cancels ? F.Q.Data().GetNormalCursor() : int16_t(crHSplit))
        << C.What;
    // A release far below the table: the table hears it only while it still holds the mouse.
    const int32_t AfterItem = 2;
    int32_t X = 5, Y = 0;
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == AfterItem) {
        const TPoint A = F.Q.DocumentToClient(TPoint{D.DrawItems[i]->Left, D.DrawItems[i]->Top});
        X = A.X + 2;
        Y = A.Y + D.DrawItems[i]->Height / 2;
      }
    F.Q.MouseUp(mbLeft, 0, X, Y);
    EXPECT_EQ(UpItem, C.Capture && !C.Cancels ? 1 : AfterItem) << C.What;
  }
}

}  // namespace vellumo::rtf

namespace vellumo::rtf {

TEST(XorFeedback, AnItemsProcedureGoesWithTheItem) {
  TFixture F;
  TQuilletQLData& D = F.Q.Data();
  TQLTableItemInfo* Table = F.T;
  int Calls = 0;
  D.AssignXorDrawing(Table, [&Calls, Table](TCustomQLFormattedData&, TCanvas&, int32_t, int32_t) {
    Calls += Table->GetRowCount();  // reads the item: must never run once it is gone
  });
  D.XorDrawingEx(10, 10);
  ASSERT_EQ(Calls, 2);
  F.Q.Clear();
  EXPECT_FALSE(D.UsingThisXorDrawing(Table));
  EXPECT_FALSE(D.XorImageDrawn);
  D.XorDrawingEx(20, 10);
  EXPECT_FALSE(D.ClearXorDrawing());
  EXPECT_EQ(Calls, 2);
}

}  // namespace vellumo::rtf
