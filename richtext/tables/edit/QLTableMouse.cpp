// Table selection, hit tests, the mouse hooks, row and column resizing, and the life of the
// in-place cell editor. Coordinates are screen pixels relative to the table's top-left
// corner; the table's lengths are converted from style units.
#include <algorithm>
#include <functional>
#include <memory>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/select/QLSelectingInfo.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

// Inclusion tests are half-open.
bool Inside(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Width, int32_t Height) {
  // With Left 10 and Width 5 the points 10 to 14 pass and 15 does not. A zero or negative Width or
  // Height admits no point, so a cell smaller than its paddings has no content area to hit.
  return X >= Left && X < Left + Width && Y >= Top && Y < Top + Height;
}

// The reach is half of W but at least 2 pixels to either side, so a hairline rule can still be
// grabbed: W = 1 around 100 accepts 98 to 102, W = 10 accepts 95 to 105.
bool Near(int32_t P, int32_t V, int32_t W) { return std::abs(P - V) <= std::max(W / 2, 2); }

}  // namespace

// Pixels of a length of the table; the lengths are kept in the style sheet's units.
static int32_t Px(const TQLTableItemInfo& T, TQLStyleLength V) {
  const TQLStyle* S = T.GetQLStyle();
  // Without a style sheet the stored lengths count as pixels as they are; Units does the same in
  // the other direction, so the two stay consistent.
  return S ? S->GetAsPixels(V) : V;
}

// The way back from Px, for storing a dragged size in a cell's BestWidth or BestHeight.
static TQLStyleLength Units(const TQLTableItemInfo& T, int32_t Pixels) {
  const TQLStyle* S = T.GetQLStyle();
  return S ? S->PixelsToUnits(Pixels) : Pixels;
}

// An editor decides by its own flag; another formatted document allows selection; a table without
// a main document, or in one that is not formatted, does not.
static bool SelectionAllowed(const TQLTableItemInfo& T) {
  TCustomQLData* Main = T.MainQLData();
  if (const TQLEditQLData* E = dynamic_cast<const TQLEditQLData*>(Main)) return E->AllowSelection;
  return dynamic_cast<TCustomQLFormattedData*>(Main) != nullptr;
}

// Whether a right click outside the selection moves the selection: the option of the viewer
// whose document holds the table, or the editor's own flag.
static bool RClickDeselects(const TQLTableItemInfo& T) {
  TCustomQLData* Main = T.MainQLData();
  TCustomQLData* Root = Main ? Main->GetRootData() : nullptr;
  if (const auto* V = dynamic_cast<const TQuilletQLData*>(Root))
    return V->Quillet().Options.Has(qloRClickDeselects);
  if (const auto* E = dynamic_cast<const TQLEditQLData*>(Root)) return E->RClickDeselects;
  return false;
}

// Whether a formatted document has a selection that is not empty.
static bool HasOwnSelection(const TCustomQLData* Data) {
  const auto* F = dynamic_cast<const TCustomQLFormattedData*>(Data);
  // A bare caret has equal start and end positions and so does not count as a selection. A null
  // Data or one that is not formatted fails the cast above and gives false.
  return F && F->FSelStartNo >= 0 && F->FSelEndNo >= 0 &&
         (F->FSelStartNo != F->FSelEndNo || F->FSelStartOffs != F->FSelEndOffs);
}

// The table's number among its document's items; -1 when it is not one of them.
static int32_t OwnItemNo(const TQLTableItemInfo& T, int32_t ItemNo) {
  const TCustomQLData* Main = T.MainQLData();
  if (!Main) return -1;
  // ItemNo is a hint: it is checked against the item really standing there, so a stale number, or
  // -1 from callers that have none, falls through to the search.
  if (ItemNo >= 0 && ItemNo < Main->ItemCount() && Main->GetItem(ItemNo) == &T) return ItemNo;
  for (int32_t i = 0; i < Main->ItemCount(); ++i)
    if (Main->GetItem(i) == &T) return i;
  return -1;
}

// Whether the table lies wholly inside its document's selection: the selection starts before
// it (or at its start) and ends after it (or at its end).
static bool InsideMainSelection(const TQLTableItemInfo& T, int32_t ItemNo) {
  auto* F = dynamic_cast<TCustomQLFormattedData*>(T.MainQLData());
  ItemNo = OwnItemNo(T, ItemNo);
  if (!F || ItemNo < 0 || !HasOwnSelection(F) || F->DrawItems.Count() == 0) return false;
  int32_t s, e, so, eo;
  F->StoreSelBounds(s, e, so, eo, true);
  // Offset 0 is the position before the item and 1 the one after it. For a table that is item 3, a
  // selection from (3, 0) to (3, 1) covers it, while one from (3, 1) to (5, 0) starts behind it
  // and does not.
  return (s < ItemNo || (s == ItemNo && so == 0)) && (e > ItemNo || (e == ItemNo && eo == 1));
}

// ---------------------------------------------------------------------------------------
// The cell's own document under the mouse: a press starts a text selection in it, moves with
// the left button down extend it, and the release ends it. It is measured on the canvas the
// window's document was formatted on; without one (no window) the cells take no mouse.

static TCanvas* FormatCanvasOf(const TQLTableItemInfo& T) {
  // Null when the table has no main document or its absolute root is not a control's document; the
  // helpers below then do nothing.
  TCustomQLData* Main = T.MainQLData();
  auto* Root = dynamic_cast<TQLControlData*>(Main ? Main->GetAbsoluteRootData() : nullptr);
  return Root ? Root->GetFormatCanvas() : nullptr;
}

// The document that shows the inverted line of a rule being dragged: the absolute root.
static TCustomQLFormattedData* XorHostOf(const TQLTableItemInfo& T) {
  TCustomQLData* Main = T.MainQLData();
  return dynamic_cast<TCustomQLFormattedData*>(Main ? Main->GetAbsoluteRootData() : nullptr);
}

// Turns a point of the table into the cell's document coordinates; true when it lies in the
// cell's content (its box less the paddings).
static bool CellContentPoint(const TQLTableItemInfo& T, const TQLTableCellData& C, int32_t& X,
                             int32_t& Y) {
  const int32_t hpad = Px(T, T.CellHPadding), vpad = Px(T, T.CellVPadding);
  const int32_t left = C.FLeft + hpad, top = C.FTop + vpad;
  // The test runs before X and Y are shifted, as it works in table coordinates. The shift is made
  // even when the answer is false, so callers pass copies of the point.
  const bool inside = Inside(X, Y, left, top, C.FWidth - 2 * hpad, C.FHeight - 2 * vpad);
  X -= left;
  // The extra vertical offset moves the document down inside its cell. It is not part of the
  // inside test, so a point in the space above the text counts as inside and gets a negative Y.
  Y -= top + C.GetExtraVOffs();
  return inside;
}

static void CellMouseDown(const TQLTableItemInfo& T, TQLTableCellData& C, int32_t X, int32_t Y) {
  TCanvas* Canvas = FormatCanvasOf(T);
  // A cell with no draw items has not been laid out, so there is nothing to measure the point
  // against.
  if (!Canvas || C.DrawItems.Count() == 0) return;
  C.StartSelectingAt(*Canvas, X, Y, qlsesFreeMode);
  C.FSelectingInfo.reset();
}

static void CellMouseMove(const TQLTableItemInfo& T, TQLTableCellData& C, int32_t X, int32_t Y) {
  TCanvas* Canvas = FormatCanvasOf(T);
  // The flag ties the move to an earlier press in this cell: passing over a cell without one
  // changes nothing in it.
  if (Canvas && C.State.Has(qlstMakingSelection)) C.ExtendSelectionToPoint(*Canvas, X, Y);
}

// Extend: the release point also moves the selection's end (it lies in this cell).
static void CellMouseUp(const TQLTableItemInfo& T, TQLTableCellData& C, int32_t X, int32_t Y,
                        bool Extend) {
  // A release in a cell where no selection was started is ignored, so callers need not track where
  // the press was.
  if (!C.State.Has(qlstMakingSelection)) return;
  // The extension comes before EndSelecting because CellMouseMove acts only while the cell is
  // still making a selection.
  if (Extend) CellMouseMove(T, C, X, Y);
  C.EndSelecting();
}

// The main document of the table, when it is a formatted one.
static TCustomQLFormattedData* MainFormatted(const TQLTableItemInfo& T) {
  return dynamic_cast<TCustomQLFormattedData*>(T.MainQLData());
}

// ---------------------------------------------------------------------------------------
// Selection

void TQLTableItemInfo::MarkSelectedCells() {
  // Brings the cells' flags in line with the table's selection state, so callers change the
  // anchor, the offsets and qltsSelExists first. An unselected anchor cell keeps the flag it had;
  // after Deselect the anchor is -1, so no cell is exempt and the flags are cleared throughout.
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < GetColCount(); ++c) {
      TQLTableCellData* Cell = GetCell(r, c);
      // Grid places covered by a merged cell hold no cell of their own.
      if (!Cell) continue;
      if (IsCellSelected(r, c))
        Cell->State.Include(qlstCompletelySelected);
      else if (r != FSelStartRow || c != FSelStartCol)
        Cell->State.Exclude(qlstCompletelySelected);
    }
}

// The selection is an anchor cell and signed offsets to the opposite corner, so the far corner may
// lie above or left of the anchor: Select(2, 3, -1, 0) covers rows 1 and 2 of column 3.
void TQLTableItemInfo::Select(int32_t StartRow, int32_t StartCol, int32_t RowOffs,
                              int32_t ColOffs) {
  if (!State.Has(qltsInserted)) return;
  // The editor is closed before the permission check, so it goes away even where the document then
  // refuses the selection. A caller holding a pointer to it must not use it afterwards.
  CloseInplaceEditor(true);
  if (!SelectionAllowed(*this)) return;
  State.Include(qltsSelExists);
  FSelStartRow = StartRow;
  FSelStartCol = StartCol;
  FSelRowOffs = RowOffs;
  FSelColOffs = ColOffs;
  MarkSelectedCells();
}

void TQLTableItemInfo::SelectRows(int32_t StartRow, int32_t Count) {
  // The offsets reach the last selected cell, hence the minus one: SelectRows(2, 3) in a table of
  // 4 columns becomes Select(2, 0, 2, 3), which is rows 2 to 4 and columns 0 to 3.
  Select(StartRow, 0, Count - 1, GetColCount() - 1);
}

void TQLTableItemInfo::SelectCols(int32_t StartCol, int32_t Count) {
  Select(0, StartCol, GetRowCount() - 1, Count - 1);
}

// Drops the cell selection, the open editor and the chosen cell together. The anchor is reset
// before MarkSelectedCells so that the old anchor cell loses its flag too.
void TQLTableItemInfo::Deselect() {
  CloseInplaceEditor(true);
  State.Exclude(qltsSelExists);
  FSelStartRow = FSelStartCol = -1;
  FSelRowOffs = FSelColOffs = 0;
  FMakingSelection = false;
  MarkSelectedCells();
  // The main document is released only when its chosen item is this table; a choice made in
  // another item stays.
  if (TCustomQLFormattedData* F = MainFormatted(*this); F && F->GetChosenItem() == this)
    F->UnassignChosenQLData();
  ChosenCellRow = ChosenCellCol = -1;
}

bool TQLTableItemInfo::GetSelectionBounds(int32_t& StartRow, int32_t& StartCol, int32_t& RowOffs,
                                          int32_t& ColOffs) const {
  // These are the raw anchor and signed offsets, written even when the result is false; callers
  // that need a rectangle take GetNormalizedSelectionBounds.
  StartRow = FSelStartRow;
  StartCol = FSelStartCol;
  RowOffs = FSelRowOffs;
  ColOffs = FSelColOffs;
  return State.Has(qltsSelExists);
}

// Turns the anchor and offsets into a top-left cell and spans. With the anchor at (1, 1), offsets
// (-1, 2) and a far cell (0, 3) that spans 2 rows, the top is 0, the left 1, the bottom max(2, 2)
// = 2 and the right max(2, 4) = 4, giving RowSpan 2 and ColSpan 3. The output arguments are left
// unwritten when the result is false.
bool TQLTableItemInfo::GetNormalizedSelectionBounds(bool IncludeEditedCell, int32_t& TopRow,
                                                    int32_t& LeftCol, int32_t& ColSpan,
                                                    int32_t& RowSpan) {
  // A selection or a drag without an anchor is contradictory, so it is dropped here along with the
  // mouse capture and the chosen cell. This query can therefore change the table's state.
  if ((State.Has(qltsSelExists) || FMakingSelection) && (FSelStartRow < 0 || FSelStartCol < 0)) {
    State.Exclude(qltsSelExists);
    FMouseCaptured = false;
    FMakingSelection = false;
    ChosenCellRow = ChosenCellCol = -1;
  }
  if (!State.Has(qltsSelExists)) {
    // While a cell is edited there is no cell selection, as CreateInplace calls Deselect; callers
    // that act on the current cell ask for the edited one instead.
    if (IncludeEditedCell && FInplaceEditor) {
      TopRow = FInplaceEditor->Row();
      LeftCol = FInplaceEditor->Col();
      ColSpan = FInplaceEditor->Cell()->ColSpan;
      RowSpan = FInplaceEditor->Cell()->RowSpan;
      return true;
    }
    return false;
  }
  int32_t r1, c1, r2, c2;
  // Both corners are moved to the main cells holding them, so a corner inside a merged cell takes
  // in that whole cell. Merged cells that cross an edge between the corners are not looked at;
  // GetExpandedSelectionBounds does that.
  TQLTableCellData* A = FRows->GetMainCell(FSelStartRow, FSelStartCol, r1, c1);
  TQLTableCellData* B =
      FRows->GetMainCell(FSelStartRow + FSelRowOffs, FSelStartCol + FSelColOffs, r2, c2);
  if (!A || !B) return false;
  TopRow = std::min(r1, r2);
  LeftCol = std::min(c1, c2);
  const int32_t bottom = std::max(r1 + A->RowSpan, r2 + B->RowSpan);
  const int32_t right = std::max(c1 + A->ColSpan, c2 + B->ColSpan);
  RowSpan = bottom - TopRow;
  ColSpan = right - LeftCol;
  return true;
}

// Widens the selection to take in merged cells that stick out over its edges. The first and last
// rows give the top and bottom, the first and last columns give the left and right. If row 1 is
// selected and one cell on it starts at row 0 with RowSpan 2, the result runs from row 0 with
// RowSpan 2. The four original edges are walked once.
bool TQLTableItemInfo::GetExpandedSelectionBounds(bool IncludeEditedCell, int32_t& TopRow,
                                                  int32_t& LeftCol, int32_t& ColSpan,
                                                  int32_t& RowSpan) {
  int32_t t0, l0, cs0, rs0;
  const bool has = GetNormalizedSelectionBounds(IncludeEditedCell, t0, l0, cs0, rs0);
  // Without a cell selection there is nothing to widen: the result is the edited cell's bounds,
  // when asked for, or none.
  if (!State.Has(qltsSelExists)) {
    if (has) {
      TopRow = t0;
      LeftCol = l0;
      ColSpan = cs0;
      RowSpan = rs0;
    }
    return has;
  }
  // The start values lie beyond the grid on the opposite side, so the first cell found replaces
  // them. A bottom or right still at -1 after the walks means that no cell was met.
  int32_t top = GetRowCount(), left = GetColCount(), bottom = -1, right = -1;
  const int32_t r0 = FSelStartRow, c0 = FSelStartCol;
  const int32_t r1 = FSelStartRow + FSelRowOffs, c1 = FSelStartCol + FSelColOffs;
  auto visit = [&](int32_t r, int32_t c, bool Vertical) {
    int32_t mr, mc;
    TQLTableCellData* M = FRows->GetMainCell(r, c, mr, mc);
    if (!M) return;
    if (Vertical) {
      top = std::min(top, mr);
      bottom = std::max(bottom, mr + M->RowSpan - 1);
    } else {
      left = std::min(left, mc);
      right = std::max(right, mc + M->ColSpan - 1);
    }
  };
  // The step points from the anchor to the far corner. The loops leave on equality after visiting,
  // so an edge of one cell is visited once, and a step of the wrong sign would never reach the
  // end.
  const int32_t cstep = c1 >= c0 ? 1 : -1, rstep = r1 >= r0 ? 1 : -1;
  for (int32_t c = c0;; c += cstep) {
    visit(r0, c, true);
    if (c == c1) break;
  }
  for (int32_t c = c0;; c += cstep) {
    visit(r1, c, true);
    if (c == c1) break;
  }
  for (int32_t r = r0;; r += rstep) {
    visit(r, c0, false);
    if (r == r1) break;
  }
  for (int32_t r = r0;; r += rstep) {
    visit(r, c1, false);
    if (r == r1) break;
  }
  if (bottom < 0 || right < 0) return false;
  TopRow = top;
  LeftCol = left;
  ColSpan = right - left + 1;
  RowSpan = bottom - top + 1;
  return true;
}

bool TQLTableItemInfo::IsCellSelected(int32_t Row, int32_t Col) {
  if (!State.Has(qltsSelExists)) return false;
  int32_t mr, mc, top, left, cs, rs;
  TQLTableCellData* M = FRows->GetMainCell(Row, Col, mr, mc);
  if (!M || !GetNormalizedSelectionBounds(false, top, left, cs, rs)) return false;
  // The main cell's rectangle is tested for overlap with the selection, so a merged cell counts
  // when part of it is inside. With top 1 and rs 2, a cell at row 0 spanning 2 rows passes: 0 < 3
  // and 2 > 1.
  return mr < top + rs && mr + M->RowSpan > top && mc < left + cs && mc + M->ColSpan > left;
}

bool TQLTableItemInfo::StartSelecting(int32_t Row, int32_t Col, bool FromKeyboard) {
  if (!SelectionAllowed(*this) || Options.Has(qltoNoCellSelect)) return false;
  // Set even without an editor, which discards a state stored earlier. The editor is not closed
  // here; MouseDown has closed it before calling.
  FStoredInplace.Stored = FInplaceEditor != nullptr;
  if (FInplaceEditor) {
    FInplaceEditor->GetSelection(FStoredInplace.StartNo, FStoredInplace.EndNo,
                                 FStoredInplace.StartOffs, FStoredInplace.EndOffs);
    FStoredInplace.Row = FInplaceEditor->Row();
    FStoredInplace.Col = FInplaceEditor->Col();
  }
  FSelStartRow = Row;
  FSelStartCol = Col;
  // Both offsets are zero, so the selection begins as the anchor cell alone.
  FSelRowOffs = FSelColOffs = 0;
  // From the keyboard the anchor cell is selected at once. A mouse press selects no cell yet,
  // since it may be the start of a text selection inside the cell; MouseMove sets the flag when
  // the pointer reaches another cell.
  if (FromKeyboard)
    State.Include(qltsSelExists);
  else
    State.Exclude(qltsSelExists);
  if (!FromKeyboard) FMouseCaptured = true;
  MarkSelectedCells();
  FMakingSelection = !FromKeyboard;
  return true;
}

// ---------------------------------------------------------------------------------------
// Hit tests

bool TQLTableItemInfo::GetCellAt(int32_t X, int32_t Y, int32_t& Row, int32_t& Col,
                                 bool IgnoreBorders) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  // The cell found last is tried first, which spares the search while the pointer stays in it. Its
  // box is taken in by a pixel, and by more at the table's outer sides: an inner cell with FLeft
  // 50 and FWidth 100 accepts X from 51 to 149, and in the first column the left limit becomes 53.
  if (TQLTableCellData* C = GetCell(MouseRow, MouseCol)) {
    const int32_t l = C->FLeft + 1 + (MouseCol == 0 ? 2 : 0);
    const int32_t t = C->FTop + 1 + (MouseRow == 0 ? 2 : 0);
    const int32_t w = C->FWidth - 1 - (MouseCol + C->ColSpan >= cols ? 3 : 0);
    const int32_t h = C->FHeight - 1 - (MouseRow + C->RowSpan >= rows ? 3 : 0);
    if (Inside(X, Y, l, t, w, h)) {
      Row = MouseRow;
      Col = MouseCol;
      return true;
    }
  }
  // The start lists are filled by formatting; until they cover the grid the search below would
  // read past their end.
  if (rows == 0 || cols == 0 || Fmt.RowStarts.Count() < rows || Fmt.ColStarts.Count() < cols)
    return false;
  if (!IgnoreBorders) {
    TQLTableCellData* C0 = GetCell(0, 0);
    // A frame of at least 3 pixels stays outside the cells, so that the outer rules can be hit
    // even when the table has no visible border.
    const int32_t L = std::max(C0 ? C0->FLeft : 0, 3), T = std::max(C0 ? C0->FTop : 0, 3);
    if (!Inside(X, Y, L, T, Fmt.FWidth - 2 * L - 1, Fmt.FHeight - 2 * T - 1)) return false;
  }
  // Finds by halving the last row or column that starts at or before V. With starts 0, 50, 100,
  // 150 and V = 120, mid 2 moves low to 2, low is not beyond V but high is, and the result is 2. V
  // = 30 gives 0 through the first check after the loop, V = 170 gives 3. The halving starts at 1,
  // so a grid of one line is handled by the callers.
  auto search = [](int32_t V, const TQLIntegerList& Starts, int32_t Count) {
    int32_t low = 1, high = Count - 1;
    while (high - low > 1) {
      const int32_t mid = (low + high) / 2;
      if (Starts[mid] > V)
        high = mid;
      else
        low = mid;
    }
    if (low < Count && Starts[low] > V) return low - 1;
    if (high >= 0 && high < Count && Starts[high] > V) return high - 1;
    return high;
  };
  const int32_t r = rows == 1 ? 0 : search(Y, Fmt.RowStarts, rows);
  const int32_t c = cols == 1 ? 0 : search(X, Fmt.ColStarts, cols);
  int32_t mr, mc;
  // A point over a covered grid place belongs to the merged cell, so the row and column returned
  // are the main cell's.
  TQLTableCellData* M = FRows->GetMainCell(r, c, mr, mc);
  if (!M) return false;
  if (!IgnoreBorders) {
    // Where the gap between cells is at most 2 pixels, a strip is taken from the cells so that the
    // rule between them can be grabbed. With no spacing and borders of 1 pixel, m is 3, and a cell
    // with FLeft 50 and FWidth 100 answers for X from 52 to 146.
    const int32_t cbw = Px(*this, CellBorderWidth);
    const int32_t m = Px(*this, CellHSpacing) + 2 * cbw <= 2 ? 3 : 0;
    const int32_t n = Px(*this, CellVSpacing) + 2 * cbw <= 2 ? 3 : 0;
    if (!Inside(X, Y, M->FLeft + m / 2 + 1, M->FTop + n / 2 + 1, M->FWidth - m - 2,
                M->FHeight - n - 2))
      return false;
  }
  Row = mr;
  Col = mc;
  // Remembered for the quick test at the top of the next call.
  MouseRow = mr;
  MouseCol = mc;
  return true;
}

// Numbers the vertical rules: 0 is the left border, i the rule before column i, and the column
// count the right border; -1 is none. MinX receives the start of the column that ends at the rule,
// the limit for dragging it, or -1 for rule 0, and ZeroChangeX the place of the undragged line.
// Both are written only when a rule is found.
int32_t TQLTableItemInfo::GetVerticalRuleNo(int32_t X, int32_t& MinX, int32_t& ZeroChangeX) const {
  const int32_t cols = GetColCount();
  if (X < 0 || X > Fmt.FWidth || cols == 0 || Fmt.ColStarts.Count() < cols) return -1;
  const int32_t d = Px(*this, BorderWidth) + Px(*this, BorderHSpacing) + Px(*this, CellBorderWidth);
  const int32_t g = d / 2;
  // The outer borders are tested before the inner rules, so in a very narrow table they win where
  // the reaches overlap.
  if (Near(X, g, d)) {
    MinX = -1;
    ZeroChangeX = g;
    return 0;
  }
  if (Near(X, Fmt.FWidth - g, d)) {
    MinX = Fmt.ColStarts[cols - 1];
    ZeroChangeX = Fmt.FWidth - g;
    return cols;
  }
  // With spacing 2 and cell borders of 1 pixel, l is 4. A column starting at 104 then has its rule
  // centred on 102, X from 100 to 104 hits it, and ZeroChangeX is 102.
  const int32_t l = Px(*this, CellHSpacing) + 2 * Px(*this, CellBorderWidth);
  for (int32_t i = 1; i < cols; ++i)
    if (Near(X, Fmt.ColStarts[i] - l / 2, l)) {
      MinX = Fmt.ColStarts[i - 1];
      ZeroChangeX = Fmt.ColStarts[i] - (l + 1) / 2;
      return i;
    }
  return -1;
}

// The same scheme for rows: 0 is the top border, i the rule above row i, and the row count the
// bottom border. MinY is the start of the row that ends at the rule.
int32_t TQLTableItemInfo::GetHorizontalRuleNo(int32_t Y, int32_t& MinY,
                                              int32_t& ZeroChangeY) const {
  const int32_t rows = GetRowCount();
  if (Y < 0 || Y > Fmt.FHeight || rows == 0 || Fmt.RowStarts.Count() < rows) return -1;
  const int32_t d = Px(*this, BorderWidth) + Px(*this, BorderVSpacing) + Px(*this, CellBorderWidth);
  const int32_t g = d / 2;
  if (Near(Y, g, d)) {
    MinY = -1;
    ZeroChangeY = g;
    return 0;
  }
  if (Near(Y, Fmt.FHeight - g, d)) {
    MinY = Fmt.RowStarts[rows - 1];
    ZeroChangeY = Fmt.FHeight - g;
    return rows;
  }
  const int32_t l = Px(*this, CellVSpacing) + 2 * Px(*this, CellBorderWidth);
  for (int32_t i = 1; i < rows; ++i)
    if (Near(Y, Fmt.RowStarts[i] - l / 2, l)) {
      MinY = Fmt.RowStarts[i - 1];
      ZeroChangeY = Fmt.RowStarts[i] - (l + 1) / 2;
      return i;
    }
  return -1;
}

// Both ends of a column count as inside it. A point in the spacing between columns returns -1, so
// a click on the top border above a gap selects nothing.
int32_t TQLTableItemInfo::GetColAt(int32_t X) const {
  for (int32_t i = 0; i < Fmt.ColStarts.Count() && i < Fmt.ColWidths.Count(); ++i) {
    if (X < Fmt.ColStarts[i]) return -1;
    if (X <= Fmt.ColStarts[i] + Fmt.ColWidths[i]) return i;
  }
  return -1;
}

int32_t TQLTableItemInfo::GetRowAt(int32_t Y) const {
  for (int32_t i = 0; i < Fmt.RowStarts.Count() && i < Fmt.RowHeights.Count(); ++i) {
    if (Y < Fmt.RowStarts[i]) return -1;
    // As in GetColAt, the row's far edge still belongs to it and a gap between rows gives -1.
    if (Y <= Fmt.RowStarts[i] + Fmt.RowHeights[i]) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------------------
// Mouse

int32_t TQLTableItemInfo::DraggedRulePos() const { return DRNo < 0 ? -1 : DRPos; }

// The order decides who gets the move: a selection whose release was missed is ended first, then a
// dragged rule takes it, then the cell under the pointer, and last the rules, which only set the
// cursor.
bool TQLTableItemInfo::MouseMove(TShiftState Shift, int32_t X, int32_t Y, int32_t ItemNo,
                                 TCustomQLData* QLData) {
  if (GetRowCount() == 0 || GetColCount() == 0) return false;
  // The button is up although the selection is still being made, so the release went elsewhere. It
  // is made up for here; otherwise the selection would keep following the pointer.
  if (FMakingSelection && !(Shift & ssLeft)) MouseUp(mbLeft, Shift, X, Y, ItemNo, QLData);
  MyClientLeft = MyClientTop = 0;
  if (BusyCount >= 1) return true;
  if (DRNo >= 0) {
    // The dragged line never goes left of (above) the start of the column (row) before it.
    const int32_t p = State.Has(qltsVerticalDraggedRule) ? X + DRDelta : Y + DRDelta;
    // DRDelta keeps the line at its distance from the pointer: for a rule at 102 pressed at 104 it
    // is -2, so a move to 130 puts the line at 128. A DRMin of -1 sets no limit.
    DRPos = DRMin >= 0 ? std::max(p, DRMin) : p;
    return true;
  }
  int32_t r, c;
  // The borders are respected here, so a point near a rule falls through to the cursor choice
  // below.
  if (GetCellAt(X, Y, r, c, false)) {
    TQLTableCellData* Cell = GetCell(r, c);
    FLastCellMovedAbove = Cell;
    RequestedCursor = 0;
    const bool selecting = FMakingSelection && (Shift & ssLeft);
    if (selecting) {
      // The offsets run from the anchor to the cell under the pointer. Coming back to the anchor
      // cell makes both zero and removes the cell selection, and the move goes to the cell's text
      // selection again.
      const int32_t ro = r - FSelStartRow, co = c - FSelStartCol;
      if (ro != 0 || co != 0)
        State.Include(qltsSelExists);
      else
        State.Exclude(qltsSelExists);
      // The cells are marked again only when the pointer has entered another cell, not on each
      // pixel. The flag is already updated at this point, as IsCellSelected reads it.
      if (ro != FSelRowOffs || co != FSelColOffs) {
        FSelRowOffs = ro;
        FSelColOffs = co;
        MarkSelectedCells();
      }
    }
    // Inside one cell the move belongs to the cell's own document (its text selection).
    if (!selecting || !State.Has(qltsSelExists))
      if (int32_t cx = X, cy = Y; CellContentPoint(*this, *Cell, cx, cy))
        CellMouseMove(*this, *Cell, cx, cy);
    return true;
  }
  FLastCellMovedAbove = nullptr;
  const bool vertical = false;
  // Sizing needs an editor that accepts changes; the selection cursors on the outer borders do
  // not.
  const bool editable = InsideEditor() && QLTableEditor(*this)->CanChange();
  int32_t m, z;
  // Just the rule numbers matter here; m and z only receive the drag limits and are overwritten by
  // the second call.
  const int32_t vr = GetVerticalRuleNo(X, m, z);
  const int32_t hr = GetHorizontalRuleNo(Y, m, z);
  // Rule 0 is the border that selects rows or columns, and the higher numbers are draggable, the
  // far border included, which sizes the last column or row. Where rules cross, the vertical one
  // is considered first.
  if (vr == 0 && Options.Has(qltoRowSelect) && SelectionAllowed(*this))
    RequestedCursor = vertical ? 105 : 104;
  else if (vr > 0 && editable && Options.Has(qltoColSizing))
    RequestedCursor = -14;
  else if (hr == 0 && Options.Has(qltoColSelect))
    RequestedCursor = 105;
  else if (hr > 0 && editable && Options.Has(qltoRowSizing))
    RequestedCursor = -15;
  else
    RequestedCursor = 0;
  return true;
}

// A press over a cell first tries to open the editor, and otherwise starts a text and a cell
// selection together. A press outside the cells drags a rule or selects a whole row or column.
// MouseMove continues what was begun here and MouseUp ends it.
bool TQLTableItemInfo::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y,
                                 int32_t ItemNo, TCustomQLData* QLData) {
  if (GetRowCount() == 0) return false;
  // A new press while the last selection is still open means that its release was missed, so it is
  // finished before another starts.
  if (FMakingSelection && Button == mbLeft) MouseUp(mbLeft, Shift, X, Y, ItemNo, QLData);
  if (BusyCount > 0 || (Shift & ssDouble)) return false;
  int32_t r = -1, c = -1;
  const bool overCell = GetCellAt(X, Y, r, c, false);
  // A click that edits the cell.
  if ((Button == mbLeft || Button == mbRight) && InsideEditor() && Options.Has(qltoEditing) &&
      overCell) {
    // A right click on a selected cell, or on a table inside the document's selection, keeps
    // the selection for a context menu.
    if (Button == mbRight && (IsCellSelected(r, c) || InsideMainSelection(*this, ItemNo)))
      return true;
    // CreateInplace can decline, for instance when OnCellEditing says no. The edited cell is
    // therefore asked for afterwards, and without a match the press goes on as a selection. The
    // comparison works because GetCellAt returns main cells, as the editor does.
    CreateInplace(ItemNo, r, c, (Shift & ssCtrl), false, false, Button == mbLeft, false);
    int32_t er, ec;
    if (GetEditedCell(er, ec) && er == r && ec == c) {
      FMouseCaptured = true;
      return true;
    }
  }
  MyClientLeft = MyClientTop = 0;
  if (overCell) {
    // Closing comes first because the edited cell's items are in the editor until it gives them
    // back, and because it resets ChosenCellRow and ChosenCellCol, which are set below.
    CloseInplaceEditor(true);
    TQLTableCellData* Cell = GetCell(r, c);
    if (Button == mbLeft) {
      // The cell's document becomes the one the main document's selection acts on.
      if (TCustomQLFormattedData* F = MainFormatted(*this)) F->AssignChosenQLData(Cell, this);
      ChosenCellRow = r;
      ChosenCellCol = c;
    }
    // The text selection starts in the cell at the same time as the cell selection in the table.
    // Later moves decide between them: inside this cell the text is selected, beyond it whole
    // cells.
    if (int32_t cx = X, cy = Y; Button == mbLeft && CellContentPoint(*this, *Cell, cx, cy))
      CellMouseDown(*this, *Cell, cx, cy);
    if (Button == mbLeft && StartSelecting(r, c, false)) FMouseCaptured = true;
    return true;
  }
  if (Button == mbLeft && (Options.Has(qltoRowSizing) || Options.Has(qltoColSizing) ||
                           Options.Has(qltoColSelect) || Options.Has(qltoRowSelect))) {
    const bool editor = InsideEditor();
    // A rule number of -1 also stands for a direction that was not looked at because its options
    // are off.
    int32_t minV = -1, zero = 0, vr = -1, hr = -1;
    // Puts the table into the rule-dragging state that MouseMove and MouseUp recognise by DRNo >=
    // 0. The line starts at its undragged place: for zero = 102 and a press at 104, DRDelta is -2
    // and DRPos 102.
    auto startDrag = [&](int32_t k, int32_t Coord, bool Vertical) {
      DRNo = k;
      DRMin = minV;
      DRMax = -1;
      DRCoord = Coord;
      DRDelta = zero - Coord;
      DRPos = zero;
      // Shift is read at the press and kept for the release, where it tells ResizeCol to leave the
      // next column alone and let the table's width change.
      if ((Shift & ssShift))
        State.Include(qltsDRChangeTableWidth);
      else
        State.Exclude(qltsDRChangeTableWidth);
      if (Vertical)
        State.Include(qltsVerticalDraggedRule);
      else
        State.Exclude(qltsVerticalDraggedRule);
      FMouseCaptured = true;
      // The editor is closed for the drag with its cell and selection stored; RestoreInplace opens
      // it again at the release.
      SaveInplace();
      // From now on the rule's line is shown inverted over the window, at the table's place
      // there, by the root document's feedback (drawn twice, it is gone).
      if (TCustomQLFormattedData* Host = XorHostOf(*this)) {
        Host->AssignXorDrawing(
            this, [this](TCustomQLFormattedData&, TCanvas& Canvas, int32_t, int32_t) {
              if (TQLStyle* S = MainQLData() ? MainQLData()->GetQLStyle() : nullptr)
                DrawDraggedRule(Canvas, *S, MyLeft, MyTop, TRect{}, {}, false);
            });
        Host->XorDrawing();
      }
    };
    // The rule is also looked for when only row selection is on, since that uses rule 0.
    if ((editor && Options.Has(qltoColSizing)) || Options.Has(qltoRowSelect)) {
      vr = GetVerticalRuleNo(X, minV, zero);
      if (vr > 0 && editor && Options.Has(qltoColSizing)) {
        startDrag(vr, X, true);
        return true;
      }
    }
    if ((editor && Options.Has(qltoRowSizing)) || Options.Has(qltoColSelect)) {
      // A vertical drag has returned by now, so minV and zero may be reused. They are written
      // whenever a rule is found, which is the only case that starts a drag.
      hr = GetHorizontalRuleNo(Y, minV, zero);
      if (hr >= 1 && editor && Options.Has(qltoRowSizing)) {
        startDrag(hr, Y, false);
        return true;
      }
    }
    // At the corner where both borders meet, the column selection wins. The branch is taken even
    // when no column lies under X, and then nothing is selected.
    if (hr == 0 && Options.Has(qltoColSelect)) {
      if (const int32_t col = GetColAt(X); col >= 0) {
        SelectCols(col, 1);
        FMouseCaptured = true;
      }
    } else if (vr == 0 && Options.Has(qltoRowSelect)) {
      if (const int32_t row = GetRowAt(Y); row >= 0) {
        SelectRows(row, 1);
        FMouseCaptured = true;
      }
    }
    return true;
  }
  // Reached by a press outside the cells with a button other than the left, or when none of the
  // sizing and selecting options is on.
  CloseInplaceEditor(true);
  return true;
}

// Ends whichever action is open, in this order: a rule drag, a cell or text selection by the left
// button, and then the right click's effect on the document's selection.
bool TQLTableItemInfo::MouseUp(TMouseButton Button, TShiftState /*Shift*/, int32_t X, int32_t Y,
                               int32_t ItemNo, TCustomQLData* /*QLData*/) {
  if (GetRowCount() == 0 || BusyCount >= 1) return false;
  MyClientLeft = MyClientTop = 0;
  if (Button == mbLeft && DRNo >= 0) {
    // The drag counts only while the line is still this table's: a cancelled resize (the
    // procedure dropped or taken by another) ends without a change. The line is taken off
    // while the rule still stands where it was drawn.
    TCustomQLFormattedData* Host = XorHostOf(*this);
    const bool owned = Host && Host->UsingThisXorDrawing(this);
    if (owned) Host->UnAssignXorDrawing(this);
    const int32_t no = DRNo;
    // Cleared before the resize, so that calls arriving during the reformatting no longer take the
    // table for one with a dragged rule.
    DRNo = -1;
    const TQLEditQLData* E = QLTableEditor(*this);
    if (owned && E && E->CanChange()) {
      if (State.Has(qltsVerticalDraggedRule)) {
        // A press and release at the same place changes nothing. Rule n ends column n - 1, whose
        // start is DRMin, so the difference is the new width from rule to rule: with DRMin 100,
        // DRDelta -2 and a release at 182, the column gets 80. A release left of the start gives a
        // negative width, which ResizeCol limits.
        if (X != DRCoord) ResizeCol(no - 1, X + DRDelta - DRMin, State.Has(qltsDRChangeTableWidth));
      } else if (Y != DRCoord) {
        ResizeRow(no - 1, Y + DRDelta - DRMin);
      }
    }
    FMouseCaptured = false;
    // Runs for a cancelled drag as well, as the editor was closed when the drag began.
    RestoreInplace();
    return true;
  }
  if (Button == mbLeft) {
    int32_t r = -1, c = -1;
    const bool overCell = GetCellAt(X, Y, r, c, false);
    // The anchor cell receives the release wherever the pointer is now, because its document is
    // the one in which the press started a text selection.
    if (FMakingSelection) {
      FMakingSelection = false;
      // The anchor cell's text selection ends; it takes the release point only while the
      // selection stayed inside it.
      if (TQLTableCellData* A = GetCell(FSelStartRow, FSelStartCol); A && !FInplaceEditor) {
        int32_t cx = X, cy = Y;
        const bool inside = CellContentPoint(*this, *A, cx, cy);
        CellMouseUp(*this, *A, cx, cy, inside && !State.Has(qltsSelExists));
      }
      // Whole cells are selected: the main document's selection is the table's, not the
      // chosen cell's text.
      if (TCustomQLFormattedData* F = MainFormatted(*this);
          F && F->GetChosenItem() == this && State.Has(qltsSelExists))
        F->UnassignChosenQLData();
    } else if (overCell && !FInplaceEditor) {
      TQLTableCellData* Cell = GetCell(r, c);
      if (int32_t cx = X, cy = Y; CellContentPoint(*this, *Cell, cx, cy))
        CellMouseUp(*this, *Cell, cx, cy, true);
    }
    FMouseCaptured = false;
    // A finished selection makes the editor state stored by StartSelecting obsolete.
    FStoredInplace.Stored = false;
    return true;
  }
  // A right click outside the selection moves the document's selection to the table (a caret
  // after it), unless it lands on a selected cell, the table lies inside the document's
  // selection, or the chosen cell has a selection of its own.
  int32_t r, c;
  if (Button != mbRight || !RClickDeselects(*this) || !GetCellAt(X, Y, r, c, false) ||
      IsCellSelected(r, c) || InsideMainSelection(*this, ItemNo))
    return true;
  // HasOwnSelection accepts the null that GetCell may give, so no separate check is needed.
  if (r == ChosenCellRow && c == ChosenCellCol && HasOwnSelection(GetCell(r, c))) return true;
  auto* F = dynamic_cast<TCustomQLFormattedData*>(MainQLData());
  ItemNo = OwnItemNo(*this, ItemNo);
  if (F && ItemNo >= 0 && F->DrawItems.Count() > 0)
    F->RestoreSelBounds(ItemNo, ItemNo, 1, 1, false);
  return true;
}

void TQLTableItemInfo::MouseLeave() { FLastCellMovedAbove = nullptr; }

// ---------------------------------------------------------------------------------------
// Resizing

// Tells the editor that the table's column (Val1 = 1) or row (0) Index was resized.
static void ReportResize(TQLTableItemInfo& T, int32_t Val1, int32_t Index) {
  TQLEditQLData* E = QLTableEditor(T);
  if (!E || !E->OnItemResize) return;
  // The event carries the table's item number, so a table that is not a direct item of this
  // editor's document raises none.
  for (int32_t i = 0; i < E->ItemCount(); ++i)
    if (E->GetItem(i) == &T) {
      E->OnItemResize(*E, i, Val1, Index);
      return;
    }
}

// Width runs from rule to rule in pixels, while the cells store the width of their content, so
// paddings, border and half the spacing are taken off. Cells that span one column carry the width;
// merged cells ending at this column are adjusted to match. Without Shift the next column gives or
// takes the difference.
void TQLTableItemInfo::ResizeCol(int32_t Index, int32_t Width, bool Shift) {
  const int32_t cols = GetColCount();
  if (Index < 0 || Index >= cols || Fmt.ColStarts.Count() < cols || Fmt.ColWidths.Count() < cols)
    return;
  const int32_t hpad = Px(*this, CellHPadding), cbw = Px(*this, CellBorderWidth),
                chs = Px(*this, CellHSpacing), bw = Px(*this, BorderWidth),
                bhs = Px(*this, BorderHSpacing);
  // The part of the table's width that is not available to the columns' boxes: outer borders,
  // spacing between cells and the cell borders. Percentages are reckoned from what remains.
  const int32_t extra = 2 * (bw + bhs) + chs * (cols - 1) + 2 * cbw * cols;
  const int32_t tableW = Fmt.FWidth;
  // Copies of the layout as it was before the edit; the calculations inside the bracket refer to
  // these.
  const TQLIntegerList starts = Fmt.ColStarts, widths = Fmt.ColWidths;
  // The range takes in the next column as well, cut at the table's end, because its cells can be
  // changed too.
  EditBracket(qlutResize, true, Index, std::min(Index + 2, cols), [&] {
    // The content width of a column whose total width (rule to rule) is W.
    auto content = [&](int32_t Col, int32_t W) {
      // With hpad 1, cbw 1 and chs 2, an inner column of W = 80 loses 2 for paddings and 2 for the
      // rule, leaving 76. The last column borders on the outer frame instead and takes half of
      // that, rounded up.
      const int32_t rule = Col < cols - 1 ? cbw + chs / 2 : (bw + bhs + cbw + 1) / 2;
      return std::max(W - 2 * hpad - rule, 1);
    };
    // Percentages are stored as negative widths: w = 100 of a base of 400 becomes -25. The product
    // is made in 64 bits to avoid overflow, and a result that rounds to 0 or changes sign is held
    // at -1 so that it stays a percentage.
    if (FRows->HasPercentWidth(Index)) {
      const int32_t w = Width - (Index < cols - 1 ? cbw + chs / 2 : (cbw + bw + bhs) / 2);
      const int32_t base = std::max(tableW - extra, 1);
      int32_t p = static_cast<int32_t>(int64_t{w} * -100 / base);
      if (p >= 0) p = -1;
      bool single = false;
      for (int32_t r = 0; r < GetRowCount(); ++r)
        if (TQLTableCellData* C = GetCell(r, Index); C && C->ColSpan == 1) {
          C->BestWidth = p;
          single = true;
        }
      // Only cells that start further left and end at this column are meant. If a cell of one
      // column carries the width, theirs is set to 0.
      for (int32_t r = 0; r < GetRowCount(); ++r)
        for (int32_t c = 0; c < Index; ++c)
          if (TQLTableCellData* C = GetCell(r, c); C && c + C->ColSpan - 1 == Index) {
            if (single) {
              C->BestWidth = 0;
            } else {
              // Otherwise the percentage covers the distance from the merged cell's left side to
              // the new right edge: FLeft 100, column start 200, w = 60 and base 400 give -160 *
              // 100 / 400 = -40.
              int32_t q =
                  static_cast<int32_t>(int64_t{C->FLeft - (starts[Index] + w)} * 100 / base);
              C->BestWidth = q >= 0 ? -1 : q;
            }
          }
      // In the percentage case the next column keeps its width, whatever Shift says.
      return;
    }
    const int32_t cw = content(Index, Width);
    for (int32_t r = 0; r < GetRowCount(); ++r)
      if (TQLTableCellData* C = GetCell(r, Index); C && C->ColSpan == 1)
        C->BestWidth = Units(*this, cw);
    // A merged cell ending here grows by as much as the column does: FWidth 150, an old column
    // width of 80, a new Width of 100 and hpad 1 give 150 + 20 - 2 = 168.
    for (int32_t r = 0; r < GetRowCount(); ++r)
      for (int32_t c = 0; c < Index; ++c)
        if (TQLTableCellData* C = GetCell(r, c); C && c + C->ColSpan - 1 == Index)
          C->BestWidth = Units(*this, std::max(Width + C->FWidth - 2 * hpad - widths[Index], 1));
    // The next column absorbs the change so that its right rule stays where it was. With starts
    // 100 for this column and 300 for the one after next, cbw 1 and chs 2, R is 298; Width 120
    // leaves total = 298 - 100 - 120 - 1 - 1 = 76. There is no such column when the last one is
    // sized, and one with percentages is left as it is.
    if (!Shift && Index + 1 < cols && !FRows->HasPercentWidth(Index + 1)) {
      const int32_t half = (chs + 1) / 2;
      const int32_t R =
          Index + 2 < cols ? starts[Index + 2] - cbw - half : tableW - (bw + bhs + cbw) / 2;
      const int32_t total = R - starts[Index] - Width - cbw - half;
      const int32_t nw = content(Index + 1, total);
      for (int32_t r = 0; r < GetRowCount(); ++r)
        if (TQLTableCellData* C = GetCell(r, Index + 1); C && C->ColSpan == 1)
          C->BestWidth = Units(*this, nw);
    }
  });
  ReportResize(*this, 1, Index);
}

// Works like ResizeCol for heights, but the next row is not adjusted, so the table grows or
// shrinks with the row.
void TQLTableItemInfo::ResizeRow(int32_t Index, int32_t Height) {
  const int32_t rows = GetRowCount();
  if (Index < 0 || Index >= rows || Fmt.RowStarts.Count() < rows) return;
  const int32_t vpad = Px(*this, CellVPadding), cbw = Px(*this, CellBorderWidth),
                cvs = Px(*this, CellVSpacing), bw = Px(*this, BorderWidth),
                bvs = Px(*this, BorderVSpacing);
  const int32_t rule = Index < rows - 1 ? cbw + cvs / 2 : (bw + bvs + cbw + 1) / 2;
  const int32_t h0 = Height - 2 * vpad - rule;
  // The lower edge of the row's new content. A start of 100, Height 40, vpad 1, cbw 1 and cvs 2
  // give h0 = 36 and b = 136. It uses h0 before the limit at 0, which applies to the row's own
  // height.
  const int32_t b = Fmt.RowStarts[Index] + h0;
  const int32_t h = std::max(h0, 0);
  EditBracket(qlutResize, false, Index, Index + 1, [&] {
    bool single = false;
    for (int32_t c = 0; c < GetColCount(); ++c)
      if (TQLTableCellData* C = GetCell(Index, c); C && C->RowSpan == 1) {
        C->BestHeight = Units(*this, h);
        single = true;
      }
    // Merged cells ending at this row get no height of their own if a single-row cell carries it.
    // Otherwise their height reaches from their top to b: with FTop 60 and b = 136 it is 76.
    for (int32_t r = 0; r < Index; ++r)
      for (int32_t c = 0; c < GetColCount(); ++c)
        if (TQLTableCellData* C = GetCell(r, c); C && r + C->RowSpan - 1 == Index)
          C->BestHeight = single ? 0 : Units(*this, std::max(b - C->FTop, 0));
  });
  ReportResize(*this, 0, Index);
}

// A table going away while its rule is dragged takes the line's procedure with it.
TQLTableItemInfo::~TQLTableItemInfo() {
  if (DRNo < 0) return;
  // The drawing procedure captured this table's pointer, so the host must not keep it once the
  // table is gone.
  if (TCustomQLFormattedData* Host = XorHostOf(*this)) Host->UnAssignXorDrawing(this);
}

// ---------------------------------------------------------------------------------------
// In-place editor

// Lays the editor's document out over the cell's box less its paddings, on the canvas the
// window's document is formatted on, or else on a screen canvas of the graphic interface.
static void FormatInplace(TQLTableItemInfo& T, TQLTableInplaceEdit& Ed) {
  TQLFormatArea Area;
  Area.LeftMargin = Area.RightMargin = Px(T, T.CellHPadding);
  Area.TopMargin = Area.BottomMargin = Px(T, T.CellVPadding);
  // Depends on Ed.Width being set already. Paddings wider than the cell leave a width of 0, not a
  // negative one.
  Area.Width = std::max(Ed.Width - Area.LeftMargin - Area.RightMargin, 0);
  if (TCanvas* C = FormatCanvasOf(T)) {
    Ed.Data().FormatLines(*C, Area);
    return;
  }
  TQLStyle* S = T.MainQLData() ? T.MainQLData()->GetQLStyle() : nullptr;
  if (!S) return;
  TQLGraphicInterface& GI = S->GraphicInterface();
  // The deleter returns the canvas to the graphic interface that created it, also when formatting
  // throws. If none could be created, the document stays unformatted.
  std::unique_ptr<TCanvas, std::function<void(TCanvas*)>> C(
      GI.CreateScreenCanvas(), [&GI](TCanvas* P) { GI.DestroyScreenCanvas(P); });
  if (C) Ed.Data().FormatLines(*C, Area);
}

// Opens the editor on the main cell that holds (Row, Col), replacing an open one. It may end
// without an editor, so callers look at FInplaceEditor or GetEditedCell afterwards. When both
// caret flags are set the end wins; with neither, the caret is not placed here.
void TQLTableItemInfo::CreateInplace(int32_t /*ItemNo*/, int32_t Row, int32_t Col,
                                     bool /*BuildJumps*/, bool CaretAtStart, bool CaretAtEnd,
                                     bool /*SetTime*/, bool Unquestioning) {
  if (!State.Has(qltsInserted) || !InsideEditor()) return;
  int32_t mr, mc;
  TQLTableCellData* Cell = FRows->GetMainCell(Row, Col, mr, mc);
  if (!Cell) return;
  // Asked before anything is closed, so a refusal leaves the current editor and selection as they
  // are. Unquestioning skips the question when RestoreInplace reopens a cell.
  if (!Unquestioning && OnCellEditing && !OnCellEditing(mr, mc, false)) return;
  // The old editor has to give its items back before a new one is made, which matters most when
  // both are for the same cell.
  CloseInplaceEditor(true);
  Deselect();
  FInplaceEditor = std::make_unique<TQLTableInplaceEdit>(this, Cell, mr, mc);
  TQLTableInplaceEdit& Ed = *FInplaceEditor;
  Ed.Data().OnChangeEx = [this](bool ClearRedo) { InplaceChangeEx(ClearRedo); };
  QLRouteInplaceEvents(*this, Ed);
  // These two minimum widths are the starting values that InplaceChangeEx compares with after a
  // change in the cell.
  if (TCustomQLFormattedData* F = MainFormatted(*this); F && OwnItemNo(*this, -1) >= 0)
    FMinWidthPlus = F->CalculateMinItemWidthPlusEx(OwnItemNo(*this, -1));
  FInplaceMinWidthPlus = Ed.Data().CalculateMinDocWidthPlus(0, nullptr, nullptr);
  Ed.Color = GetCellColor(mr, mc, true, true);
  const bool cellOpaque =
      GetCellColor(mr, mc, false, false) != clNone && Cell->Opacity >= kQLOpaque;
  const bool tableOpaque = GetColor(qltcColor) != clNone && Opacity >= kQLOpaque;
  // The editor may paint its own background only if the cell or the table has a colour at full
  // opacity; otherwise what lies behind must show through.
  Ed.Transparent = !(cellOpaque || tableOpaque);
  // The cell's vertical offset is put into the editor's position, so its document starts at the
  // editor's top, and the height shrinks by the same amount.
  const int32_t v = Cell->GetExtraVOffs();
  Ed.Left = MyLeft + Cell->FLeft;
  Ed.Top = MyTop + Cell->FTop + v;
  Ed.Width = Cell->FWidth;
  Ed.Height = std::min(Cell->FHeight - v, 10000);
  // Needs the sizes set above, and comes before the caret calls, which work on the laid out text.
  FormatInplace(*this, Ed);
  // The cell is the document the main document's selection acts on while it is edited.
  if (TCustomQLFormattedData* F = MainFormatted(*this)) F->AssignChosenQLData(Cell, this);
  ChosenCellRow = mr;
  ChosenCellCol = mc;
  if (CaretAtEnd)
    Ed.CaretAtEnd();
  else if (CaretAtStart)
    Ed.CaretAtStart();
}

// With UnassignChosen false the cell stays the chosen one and the editor is marked as being
// cleared; OnCellEndEdit then gets Clearing as true.
void TQLTableItemInfo::CloseInplaceEditor(bool UnassignChosen) {
  if (!FInplaceEditor) return;
  if (UnassignChosen)
    ChosenCellRow = ChosenCellCol = -1;
  else
    FInplaceEditor->Clearing = true;
  InplaceDeleted(!UnassignChosen);
}

void TQLTableItemInfo::InplaceDeleted(bool Clearing) {
  if (!FInplaceEditor) return;
  // The order matters: the undo lists and the cell's position are read while the editor exists,
  // its items go back to the cell, and only then is it destroyed. The event comes last, so its
  // handler already finds the table without an editor.
  MergeInplaceUndo(true);
  const int32_t r = FInplaceEditor->Row(), c = FInplaceEditor->Col();
  FInplaceEditor->GiveBack();
  FInplaceEditor.reset();
  if (OnCellEndEdit) OnCellEndEdit(r, c, Clearing);
}

void TQLTableItemInfo::MergeInplaceUndo(bool /*DestroyLists*/) {
  if (!FInplaceEditor) return;
  TQLUndoList& L = FInplaceEditor->Data().UndoList;
  // The lists are emptied before the checks below, so without an editor document or with recording
  // off the steps are dropped.
  std::vector<TQLUndoGroup> Undone = L.TakeUndo(), Redone = L.TakeRedo();
  L.Clear();
  TQLEditQLData* Main = QLTableEditor(*this);
  if (!Main || !Recording()) return;
  const int32_t row = FInplaceEditor->Row(), col = FInplaceEditor->Col();
  // What the editor can undo becomes one step of the main list, and what it can redo (what
  // was undone in it) one step of the main redo list, after that one.
  if (!Undone.empty()) {
    // Several edits made in the cell are thus undone together by a single undo in the main
    // document.
    Main->BeginUndoSequence(qlutModifyItem, true);
    Main->AddUndo(std::make_unique<TQLUndoCellModify>(this, row, col, std::move(Undone)));
  }
  if (!Redone.empty())
    Main->UndoList.AddRedoStep(
        qlutModifyItem, std::make_unique<TQLUndoCellModify>(this, row, col, std::move(Redone)));
}

// Called on changes in the edited cell's document. It decides whether the surrounding document
// must be laid out again and then reports the change to the main editor.
void TQLTableItemInfo::InplaceChangeEx(bool ClearRedo) {
  if (!FInplaceEditor) return;
  // The flag keeps a change raised during this work from starting it again; such a nested call
  // goes straight to the report at the end.
  if (!State.Has(qltsInplaceIsReformatting)) {
    State.Include(qltsInplaceIsReformatting);
    Fmt.FWidth = 0;
    const int32_t m = FInplaceEditor->Data().CalculateMinDocWidthPlus(0, nullptr, nullptr);
    if (m != FInplaceMinWidthPlus) {
      FInplaceMinWidthPlus = m;
      // The table's own minimum width decides: the document is formatted anew unless it
      // still holds the table as before.
      TCustomQLFormattedData* F = MainFormatted(*this);
      const int32_t ItemNo = OwnItemNo(*this, -1);
      if (F && ItemNo >= 0) {
        const int32_t d = F->CalculateMinItemWidthPlusEx(ItemNo);
        // At a DocumentWidth of 600, a minimum going from 300 to 400 still fits and needs no new
        // layout, while one going to 700 does. At a width of 700, a minimum falling from 700 to
        // 500 needs it too, since the old minimum was not below the width and may have determined
        // it.
        const bool full =
            !(d == FMinWidthPlus || (F->DocumentWidth >= d && FMinWidthPlus < F->DocumentWidth));
        FMinWidthPlus = d;
        if (full) Changed();
      }
    }
    State.Exclude(qltsInplaceIsReformatting);
  }
  if (TQLEditQLData* Main = QLTableEditor(*this); Main && Recording()) Main->Change(ClearRedo);
}

void TQLTableItemInfo::SaveInplace() {
  if (!FInplaceEditor) return;
  // The selection and the cell's position are read first, because closing destroys the editor that
  // holds them.
  FInplaceEditor->GetSelection(FStoredInplace.StartNo, FStoredInplace.EndNo,
                               FStoredInplace.StartOffs, FStoredInplace.EndOffs);
  FStoredInplace.Row = FInplaceEditor->Row();
  FStoredInplace.Col = FInplaceEditor->Col();
  FStoredInplace.Stored = true;
  CloseInplaceEditor(true);
}

void TQLTableItemInfo::RestoreInplace() {
  if (!FStoredInplace.Stored) return;
  // Cleared before the editor is created, so that a stored state is used once.
  FStoredInplace.Stored = false;
  CreateInplace(-1, FStoredInplace.Row, FStoredInplace.Col, false, true, false, false, true);
  // The cell may no longer be there or the table may be out of its document, and then no editor
  // was opened.
  if (FInplaceEditor)
    FInplaceEditor->SetSelection(FStoredInplace.StartNo, FStoredInplace.EndNo,
                                 FStoredInplace.StartOffs, FStoredInplace.EndOffs);
}

void TQLTableItemInfo::UpdateStoredInplaceSelection() {
  // Brings the stored positions up to date from the open editor, provided it edits the same cell;
  // positions stored for another cell are kept.
  if (FStoredInplace.Stored && FInplaceEditor && FInplaceEditor->Row() == FStoredInplace.Row &&
      FInplaceEditor->Col() == FStoredInplace.Col)
    FInplaceEditor->GetSelection(FStoredInplace.StartNo, FStoredInplace.EndNo,
                                 FStoredInplace.StartOffs, FStoredInplace.EndOffs);
}

TQLTableInplaceEdit* TQLTableItemInfo::GetEditedCell(int32_t& Row, int32_t& Col) const {
  // Without an editor both numbers become -1, which matches no cell, so comparing them with a real
  // cell fails.
  if (!FInplaceEditor) {
    Row = Col = -1;
    return nullptr;
  }
  Row = FInplaceEditor->Row();
  Col = FInplaceEditor->Col();
  return FInplaceEditor.get();
}

}  // namespace vellumo::rtf
