// A table in a viewer, headless: Shift with the arrow keys grows or shrinks a selection of
// cells made with the mouse (and never beyond the table); the drag-and-drop caret is drawn
// where a drop would land, in the text or inside a cell, and leaves the window as it was when
// it goes; the table's minimum width is measured also when the caller gives no canvas.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "richtext/layout/input/QLDragDropCaret.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/support/ViewerPaint.h"

namespace vellumo::rtf {
namespace {

// A formatted viewer 400 x 300: a line of text, a 3 x 3 table of 60-pixel columns, a line of
// text.
struct TFixture {
  TFixture() {
    Q.CreateWnd();
    Q.SetClientSize(400, 300);
    Style.Units = qlstuPixels;
    Q.SetStyle(&Style);
    Q.Data().AddNL(u"before the table", 0, 0);
    auto Owned = std::make_unique<TQLTableItemInfo>(3, 3, &Q.Data());
    T = Owned.get();
    T->Inserting(&Q.Data());
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c) {
        T->GetCell(r, c)->Clear();
        T->GetCell(r, c)->AddNL(u"cell text", 0, 0);
        T->GetCell(r, c)->BestWidth = 60;
      }
    Q.Data().AddItem(u"", std::move(Owned));
    Q.Data().AddNL(u"after the table", 0, 0);
    Q.Format();
  }
  const TQLDrawLineInfo& TableDrawItem() {
    TQuilletQLData& D = Q.Data();
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      if (D.DrawItems[i]->ItemNo == 1) return *D.DrawItems[i];
    ADD_FAILURE() << "the table has no draw item";
    return *D.DrawItems[0];
  }
  TPoint Origin() {
    const TQLDrawLineInfo& Di = TableDrawItem();
    return Q.DocumentToClient(TPoint{Di.Left, Di.Top});
  }
  TPoint Cell(int32_t Row, int32_t Col) {
    const TQLTableCellData* C = T->GetCell(Row, Col);
    const TPoint O = Origin();
    return TPoint{O.X + C->FLeft + C->FWidth / 2, O.Y + C->FTop + C->FHeight / 2};
  }
  std::string Selected() {
    std::string s;
    for (int32_t r = 0; r < 3; ++r) {
      for (int32_t c = 0; c < 3; ++c) s += T->IsCellSelected(r, c) ? 'x' : '.';
      s += r < 2 ? " " : "";
    }
    return s;
  }
  void Drag(TPoint A, TPoint B) {
    Q.MouseDown(mbLeft, ssLeft, A.X, A.Y);
    Q.MouseMove(ssLeft, B.X, B.Y);
    Q.MouseUp(mbLeft, 0, B.X, B.Y);
  }
  // Sends a key; whether the viewer left it to others (the key not taken).
  bool Key(uint16_t K, TShiftState Shift) {
    Q.KeyDown(K, Shift);
    return K != 0;
  }
  TQLStyle Style;
  TQuillet Q;
  TQLTableItemInfo* T = nullptr;
};

TEST(TableViewerEditing, ShiftArrowsGrowTheCellSelection) {
  TFixture F;
  F.Drag(F.Cell(0, 0), F.Cell(0, 1));
  ASSERT_EQ(F.Selected(), "xx. ... ...");
  struct {
    uint16_t Key;
    const char* After;
  } Steps[] = {
      {VK_DOWN, "xx. xx. ..."},  {VK_RIGHT, "xxx xxx ..."}, {VK_RIGHT, "xxx xxx ..."},
      {VK_DOWN, "xxx xxx xxx"},  {VK_DOWN, "xxx xxx xxx"},  {VK_UP, "xxx xxx ..."},
      {VK_UP, "xxx ... ..."},    {VK_UP, "xxx ... ..."},    {VK_LEFT, "xx. ... ..."},
      {VK_LEFT, "x.. ... ..."},  // the far corner meets the anchor
      {VK_LEFT, "x.. ... ..."},  // the first column: nothing changes
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(std::to_string(S.Key) + " -> " + S.After);
    EXPECT_FALSE(F.Key(S.Key, ssShift));
    EXPECT_EQ(F.Selected(), S.After);
  }
  // Without Shift the arrows are the view's: the selection stays.
  EXPECT_TRUE(F.Key(VK_RIGHT, 0));
  EXPECT_EQ(F.Selected(), "x.. ... ...");
  // A selection whose corner lies outside the grid (rows deleted since) takes no key.
  F.T->FSelStartRow = 5;
  EXPECT_TRUE(F.Key(VK_DOWN, ssShift));
}

TEST(TableViewerEditing, ShiftArrowsWithoutACellSelectionAreTheViews) {
  TFixture F;
  // A click in one cell chooses it but selects no rectangle of cells.
  const TPoint P = F.Cell(1, 1);
  F.Q.MouseDown(mbLeft, ssLeft, P.X, P.Y);
  F.Q.MouseUp(mbLeft, 0, P.X, P.Y);
  EXPECT_TRUE(F.Key(VK_DOWN, ssShift));
  EXPECT_EQ(F.Selected(), "... ... ...");
}

std::vector<TColor> Pixels(TBitmap& B) {
  std::vector<TColor> V;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) V.push_back(B.GetPixel(x, y));
  return V;
}

// The pixels that differ from Before: how many, and the rectangle around them.
struct TDiff {
  int Count = 0;
  TRect Box{10000, 10000, -1, -1};
};
TDiff Diff(TBitmap& B, const std::vector<TColor>& Before) {
  TDiff D;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x)
      if (B.GetPixel(x, y) != Before[size_t(y) * B.GetWidth() + x]) {
        ++D.Count;
        D.Box.Left = std::min(D.Box.Left, x);
        D.Box.Top = std::min(D.Box.Top, y);
        D.Box.Right = std::max(D.Box.Right, x);
        D.Box.Bottom = std::max(D.Box.Bottom, y);
      }
  return D;
}

TEST(TableViewerEditing, DragCaretAppearsWhereADropLandsAndGoes) {
  TFixture F;
  std::unique_ptr<TBitmap> B = testsupport::PaintViewer(F.Q);
  const std::vector<TColor> Before = Pixels(*B);
  TCanvas Window(*B);
  F.Q.Data().WindowCanvas = &Window;
  {
    TQLDragDropCaret Caret(F.Q.Data());
    // Over the middle of the first line's text: a caret between its characters.
    int32_t L, Top;
    ASSERT_TRUE(F.Q.GetItemClientCoords(0, L, Top));
    const TQLDrawLineInfo& First = *F.Q.Data().DrawItems[0];
    Caret.SetTo(L + First.Width / 2, Top + First.Height / 2);
    ASSERT_TRUE(Caret.Shown());
    EXPECT_EQ(Caret.QLData, &F.Q.Data());
    EXPECT_EQ(Caret.ItemNo, 0);
    EXPECT_GT(Caret.ItemOffs, 3);
    EXPECT_LT(Caret.ItemOffs, 14);
    TDiff D = Diff(*B, Before);
    EXPECT_GE(D.Count, Caret.Height / 2);
    // A dotted line two pixels wide at the caret, down the line's height.
    EXPECT_GE(D.Box.Left, Caret.X - 1);
    EXPECT_LE(D.Box.Right, Caret.X + 2);
    EXPECT_GE(D.Box.Top, Caret.Y);
    EXPECT_LE(D.Box.Bottom, Caret.Y + Caret.Height);
    EXPECT_GT(Caret.X, L + 5);

    // Over a cell: the caret stands in the cell's text, and only there.
    const TPoint P = F.Cell(1, 2);
    Caret.SetTo(P.X, P.Y);
    ASSERT_TRUE(Caret.Shown());
    EXPECT_EQ(Caret.QLData, F.T->GetCell(1, 2));
    EXPECT_GE(Caret.ItemOffs, 1);
    D = Diff(*B, Before);
    const TPoint O = F.Origin();
    const TQLTableCellData& C = *F.T->GetCell(1, 2);
    EXPECT_GT(D.Count, 0);
    EXPECT_GE(D.Box.Left, O.X + C.FLeft);
    EXPECT_LE(D.Box.Right, O.X + C.FLeft + C.FWidth);
    EXPECT_GE(D.Box.Top, O.Y + C.FTop);
    EXPECT_LE(D.Box.Bottom, O.Y + C.FTop + C.FHeight);

    // The drop is over: the window is as it was.
    Caret.Remove();
    EXPECT_FALSE(Caret.Shown());
    EXPECT_EQ(Diff(*B, Before).Count, 0);
    // Shown again; the caret going away takes its line along.
    Caret.SetTo(P.X, P.Y);
    EXPECT_GT(Diff(*B, Before).Count, 0);
  }
  EXPECT_EQ(Diff(*B, Before).Count, 0);
  F.Q.Data().WindowCanvas = nullptr;
}

TEST(TableViewerEditing, DragCaretOverAnUnformattedDocumentShowsNothing) {
  TQLStyle Style;
  TQuillet Q;
  Q.CreateWnd();
  Q.SetClientSize(200, 100);
  Q.SetStyle(&Style);
  Q.Data().AddNL(u"never formatted", 0, 0);
  TBitmap B(200, 100, pf32bit);
  TCanvas Window(B);
  Q.Data().WindowCanvas = &Window;
  TQLDragDropCaret Caret(Q.Data());
  Caret.SetTo(10, 5);
  EXPECT_FALSE(Caret.Shown());
  EXPECT_EQ(Caret.QLData, nullptr);
  Q.Data().WindowCanvas = nullptr;
}

// With the caller's canvas, without one, and for a device of four times the screen's
// resolution: the narrowest width, not the width the table was laid out at.
TEST(TableViewerEditing, MinWidthWithAndWithoutItsArguments) {
  TFixture F;
  F.T->BestWidth = -100;  // the whole width of the document
  F.Q.Format();
  TCanvas* Canvas = F.Q.Data().GetFormatCanvas();
  ASSERT_NE(Canvas, nullptr);
  const int32_t Laid = F.T->Fmt.FWidth;
  const int32_t WithCanvas = F.T->GetMinWidth(nullptr, Canvas, &F.Q.Data());
  const int32_t Without = F.T->GetMinWidth(nullptr, nullptr, &F.Q.Data());
  EXPECT_GT(Laid, 300);
  EXPECT_LT(WithCanvas, Laid / 2);
  EXPECT_EQ(Without, WithCanvas);
  TQLScreenAndDevice Sad;
  Sad.ppixDevice = Sad.ppiyDevice = 4 * Sad.ppixScreen;
  const int32_t Device = F.T->GetMinWidth(&Sad, nullptr, &F.Q.Data());
  EXPECT_GT(Device, 3 * WithCanvas);
  EXPECT_LT(Device, 5 * WithCanvas);
  // The form without canvas or document answers with the width laid out, for the device.
  EXPECT_EQ(F.T->GetMinWidth(nullptr), Laid);
  EXPECT_EQ(F.T->GetMinWidth(&Sad), 4 * Laid);
}

// A soft page break inside the table (before its third row) is marked at that row's top, not
// at the table's top moved by the row's number.
TEST(TableViewerEditing, SoftPageBreakInsideTheTableIsMarkedAtItsRow) {
  TFixture F;
  ASSERT_TRUE(F.Q.Options.Has(qloShowPageBreaks));
  std::unique_ptr<TBitmap> Plain = testsupport::PaintViewer(F.Q);
  const std::vector<TColor> Before = Pixels(*Plain);
  F.Q.Data().AddSoftPageBreak(1, 0, 2);
  std::unique_ptr<TBitmap> Marked = testsupport::PaintViewer(F.Q);
  const TDiff D = Diff(*Marked, Before);
  const int32_t RowTop = F.Origin().Y + F.T->Fmt.RowStarts[2];
  // A line across the window just above the row (and the mark's small triangle under its
  // right end), nothing elsewhere.
  int Line = 0;
  for (int x = 0; x < Marked->GetWidth(); ++x)
    Line += Marked->GetPixel(x, RowTop - 1) != Before[size_t(RowTop - 1) * Marked->GetWidth() + x];
  EXPECT_GT(Line, 150);
  EXPECT_EQ(D.Box.Top, RowTop - 1);
  EXPECT_LE(D.Box.Bottom, RowTop + 8);
}

}  // namespace
}  // namespace vellumo::rtf
