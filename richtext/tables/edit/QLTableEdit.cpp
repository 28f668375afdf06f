// Table editing operations: inserting and deleting rows and columns, merging, unmerging and
// splitting cells, clearing the selected cells and moving between cells. Each grid change is
// one undo step while the table records (inserted in an editor's document with undo on): the
// in-place editor is closed, and the step keeps what the change needs to be undone. Inserted
// and deleted rows and columns are kept whole, with the spans of the merged cells across their
// edges; the other changes keep the band of rows or columns they reach as it was. The table is
// marked changed.
#include <algorithm>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/QLTableStreaming.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

// Carries out table edits by noting what a change is about to alter, working on FRows, and then
// reporting the change. EditBracket keeps a whole band of rows or columns for changes made inside
// cells, while InsertBand and DeleteBand get by with the added or removed lines and a few spans.
// All three close the in-place editor before they touch the grid. The selection methods turn the
// selection into indexes and pass them on. Indexes start at 0, a First to Last range stops before
// Last, and a slot covered by a merged cell is null, with GetMainCell finding the cell that covers
// it.
const char* const kInvalidIndex = "Invalid row or column index";

// Splitting a cell into columns and into rows is one walk with the two directions swapped:
// "along" is the direction split (columns when splitting into columns), "across" the other.
// A and X are a position's along and across indexes.
struct TSplitAxis {
  TQLTableRows& R;
  bool IntoCols;

  int32_t Along(const TQLTableCellData& C) const { return IntoCols ? C.ColSpan : C.RowSpan; }
  int32_t Across(const TQLTableCellData& C) const { return IntoCols ? C.RowSpan : C.ColSpan; }
  int32_t AcrossCount() const { return IntoCols ? R.Count() : R.GetColCount(); }
  // Swaps the arguments and the results together. When splitting into columns, A = 2 and X = 0 ask
  // for row 0, column 2, and the main row comes back in MX.
  TQLTableCellData* MainCell(int32_t A, int32_t X, int32_t& MA, int32_t& MX) const {
    return IntoCols ? R.GetMainCell(X, A, MX, MA) : R.GetMainCell(A, X, MA, MX);
  }
  // MergeCells takes the column span before the row span, so the along span goes first when
  // splitting into columns and second when splitting into rows.
  void Merge(int32_t A, int32_t X, int32_t AlongSpan, int32_t AcrossSpan) const {
    if (IntoCols)
      R.MergeCells(X, A, AlongSpan, AcrossSpan, true, true);
    else
      R.MergeCells(A, X, AcrossSpan, AlongSpan, true, true);
  }
  // The new lines go directly behind line A, which is also passed as the line to copy from.
  void InsertAfter(int32_t A, int32_t Count) const {
    if (IntoCols)
      R.InsertColsAt(A + 1, Count, true, A);
    else
      R.InsertRowsAt(A + 1, Count, true, A);
  }
};

// Splits the cell at (Row, Col) into N columns (IntoCols) or N rows; returns the columns or
// rows added to the table.
int32_t SplitCell(TQLTableRows& R, int32_t Row, int32_t Col, int32_t N, bool IntoCols) {
  TQLTableCellData* C = R.Cell(Row, Col);
  // A split into one part, or of a slot covered by a merged cell, changes nothing.
  if (N <= 1 || !C) return 0;
  const TSplitAxis Ax{R, IntoCols};
  const int32_t A0 = IntoCols ? Col : Row, X0 = IntoCols ? Row : Col;
  // n is the number of lines the cell already covers; they are used before new ones are added.
  int32_t n = Ax.Along(*C);
  const int32_t span = Ax.Across(*C);
  // The cell is taken apart in the split direction only. Its span in the other direction stays and
  // is needed again for the merges below.
  if (n > 1) {
    if (IntoCols)
      R.UnmergeRange(Row, Col, 1, n, true, false);
    else
      R.UnmergeRange(Row, Col, n, 1, false, true);
  }
  int32_t added = 0;
  if (n < N) {
    added = N - n;
    // Shares N parts among n lines, from the last line to the first, so that insertions do not
    // shift the lines still to be handled. For n = 2 and N = 5, the last line gets 5 / 2 = 2 parts
    // (1 inserted) and the first gets the remaining 3 (2 inserted), which makes the 3 lines of
    // added.
    for (int32_t a = A0 + n - 1; N > 0 && n > 0; --a) {
      const int32_t c = N / n;
      if (c > 1) {
        Ax.InsertAfter(a, c - 1);
        // Only the split cell's own line is split: every other cell of it spreads over the new
        // ones.
        for (int32_t x = Ax.AcrossCount() - 1; x >= 0; --x) {
          int32_t ma, mx, ea, ex;
          TQLTableCellData* X = Ax.MainCell(a, x, ma, mx);
          // Passes over covered positions other than the cell's main one, so a wide neighbour is
          // handled once, and over the cell being split.
          if (!X || mx != x || mx == X0) continue;
          TQLTableCellData* E = Ax.MainCell(a + c - 1, mx, ea, ex);
          const int32_t end = E ? ea + Ax.Along(*E) : a + c;
          Ax.Merge(ma, mx, end - ma, Ax.Across(*X));
        }
      }
      --n;
      N -= c;
    }
  } else if (N < n) {
    // The cell covers more lines than parts wanted, so the lines are grouped again and none is
    // added. For n = 5 and N = 2, the last group takes 5 / 2 = 2 lines and the first takes the
    // remaining 3.
    for (int32_t a = A0 + n; N > 0 && n > 0 && a > A0;) {
      const int32_t g = n / N;
      const int32_t start = a - g;
      if (g > 1) Ax.Merge(start, X0, g, span);
      a = start;
      n -= g;
      --N;
    }
  }
  return added;
}

// Empty means that the column has no cell of its own, not that its cells hold no text. If columns
// 0 and 1 are merged in every row, column 1 is empty.
bool ColumnEmpty(const TQLTableRows& R, int32_t Col) {
  for (int32_t r = 0; r < R.Count(); ++r)
    if (R[r]->GetItem(Col)) return false;
  return true;
}

// The same test for a row: each slot is covered by a cell that starts elsewhere.
bool RowEmpty(const TQLTableRows& R, int32_t Row) {
  for (int32_t c = 0; c < R[Row]->Count(); ++c)
    if (R[Row]->GetItem(c)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The bracket

bool TQLTableItemInfo::InsideEditor() const { return QLTableEditor(*this) != nullptr; }

// A true answer also promises that QLTableEditor gives an editor, and callers use that pointer
// without a further check.
bool TQLTableItemInfo::Recording() const {
  const TQLEditQLData* E = QLTableEditor(*this);
  return E && State.Has(qltsInserted) && E->UndoOn();
}

// Runs Work as one undo step over the lines from First up to Last, or without a step when the
// table does not record. Work must fetch its cells itself, because the ones in the grid are
// exchanged before it runs.
void TQLTableItemInfo::EditBracket(uint8_t Kind, bool Cols, int32_t First, int32_t Last,
                                   const std::function<void()>& Work) {
  CloseInplaceEditor(true);
  TQLEditQLData* E = Recording() ? QLTableEditor(*this) : nullptr;
  std::unique_ptr<TQLUndoTableBand> band;
  const int32_t countBefore = Cols ? GetColCount() : GetRowCount();
  if (E) {
    QLTableChangeBand(*this, Cols, First, Last);
    band = std::make_unique<TQLUndoTableBand>(this, Cols, First, Last - First);
    // The change works on the copies; the record keeps the cells the band held (a cell the
    // main document had chosen is let go first).
    if (auto* F = dynamic_cast<TCustomQLFormattedData*>(MainQLData());
        F && F->GetChosenItem() == this)
      F->UnassignChosenQLData();
    band->TakeOriginals();
    MarkSelectedCells();
    E->BeginUndoSequence(static_cast<TQLUndoType>(Kind), true);
    E->SetUndoGroupMode(true);
  }
  // Whatever Work got done is recorded, so that undo also mends a change that failed halfway.
  auto finish = [&] {
    if (E) {
      const int32_t countNow = Cols ? GetColCount() : GetRowCount();
      // Tells the record how many lines now stand where the band was. If a band of 2 columns in a
      // table of 4 is split until the table has 6, that is 2 + 6 - 4 = 4 columns for undo to
      // replace.
      band->SetNowCount(Last - First + countNow - countBefore);
      E->AddUndo(std::move(band));
      E->SetUndoGroupMode(false);
      E->Change(true);
    }
    // Needed with and without an undo step, since the grid may have changed in both cases.
    Fmt.FWidth = 0;
    Changed();
  };
  try {
    Work();
  } catch (...) {
    finish();
    throw;
  }
  // Kept outside the try block, because finish() may run just once: it gives the band away, and a
  // second run would use an empty pointer.
  finish();
}

// Ties the table to a document, or releases it when QLData is null. Recording() depends on the
// inserted state set here, so edits made before this call leave no undo steps.
void TQLTableItemInfo::Inserting(TCustomQLData* QLData) {
  FRows->FMainQLData = QLData;
  if (QLData)
    State.Include(qltsInserted);
  else
    State.Exclude(qltsInserted);
  // The inserted state was set from QLData just above, so testing it first keeps GetRootData from
  // being called on null.
  if (State.Has(qltsInserted) && dynamic_cast<TQLEditQLData*>(QLData->GetRootData()))
    State.Include(qltsEditMode);
  else
    State.Exclude(qltsEditMode);
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < GetColCount(); ++c)
      if (TQLTableCellData* Cell = GetCell(r, c)) {
        Cell->SetRow((*FRows)[r]);
        // Gives an empty cell one empty text item, so that it has a paragraph and a style to start
        // from.
        if (Cell->ItemCount() == 0) Cell->AddNL(u"", 0, 0);
      }
}

// ---------------------------------------------------------------------------------------
// Inserting

// The normalised selection bounds including the edited cell; without a selection the main
// document beeps and the answer is false.
static bool SelectionOrBeep(TQLTableItemInfo& T, int32_t& Top, int32_t& Left, int32_t& ColSpan,
                            int32_t& RowSpan) {
  if (T.GetNormalizedSelectionBounds(true, Top, Left, ColSpan, RowSpan)) return true;
  if (TQLEditQLData* E = QLTableEditor(T)) E->Beep();
  return false;
}

// Index may equal the number of lines, which appends; CopyIndex must name an existing line or be
// -1 for none. A table of 3 rows takes Index 0 to 3 and CopyIndex -1 to 2.
void TQLTableItemInfo::InsertBand(bool Cols, int32_t Index, int32_t Count, int32_t CopyIndex,
                                  bool Select) {
  const int32_t n = Cols ? GetColCount() : GetRowCount();
  if (Index < 0 || Index > n || CopyIndex < -1 || CopyIndex >= n)
    throw EQuilletError(kInvalidIndex);
  // The new rows (columns) are all that is added; of what exists, only the cells crossing
  // the place grow over them. Undo takes the new ones out and gives those cells their spans
  // back: nothing is copied.
  struct TGrown {
    int32_t Row, Col, Span;
  };
  std::vector<TGrown> grown;
  // The old spans have to be read before the insertion changes them. When appending, no cell can
  // cross the place, so there is nothing to collect.
  if (Index < n) {
    const int32_t across = Cols ? GetRowCount() : GetColCount();
    for (int32_t k = across - 1; k >= 0; --k) {
      int32_t mr, mc;
      TQLTableCellData* M =
          Cols ? FRows->GetMainCell(k, Index, mr, mc) : FRows->GetMainCell(Index, k, mr, mc);
      // A cell crosses the place if it starts before Index and still covers it. For Index 2, a
      // cell at column 1 with ColSpan 2 is noted with span 2, while a cell starting at column 2
      // just moves.
      if (M && (Cols ? mc : mr) < Index) grown.push_back({mr, mc, Cols ? M->ColSpan : M->RowSpan});
      // Jumps to the start of the merged cell so that it is noted once. A cell over rows 1 to 3 is
      // met at k = 3, and the walk goes on at row 0.
      if (M) k = Cols ? mr : mc;
    }
  }
  CloseInplaceEditor(true);
  TQLEditQLData* E = Recording() ? QLTableEditor(*this) : nullptr;
  std::unique_ptr<TQLUndoTableBand> added;
  if (E) {
    added = std::make_unique<TQLUndoTableBand>(this, Cols, Index, 0);
    E->BeginUndoSequence(Cols ? qlutTableInsertCols : qlutTableInsertRows, true);
    E->SetUndoGroupMode(true);
  }
  auto finish = [&] {
    if (E) {
      // The noted positions are still right after the insertion, as these cells start before
      // Index.
      for (const TGrown& g : grown)
        if (const TQLTableCellData* C = GetCell(g.Row, g.Col))
          E->AddUndo(std::make_unique<TQLUndoSpan>(this, g.Row, g.Col, Cols, g.Span,
                                                   Cols ? C->ColSpan : C->RowSpan));
      // Counted from the table instead of taken from Count, so the record is also right when the
      // insertion threw partway.
      added->SetNowCount((Cols ? GetColCount() : GetRowCount()) - n);
      E->AddUndo(std::move(added));
      E->SetUndoGroupMode(false);
      E->Change(true);
    }
    Fmt.FWidth = 0;
    Changed();
  };
  try {
    if (Cols)
      FRows->InsertColsAt(Index, Count, false, CopyIndex);
    else
      FRows->InsertRowsAt(Index, Count, false, CopyIndex);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  // The new lines are selected after a complete insertion; a failed one has already left by the
  // exception.
  if (!Select) return;
  if (Cols)
    SelectCols(Index, Count);
  else
    SelectRows(Index, Count);
}

// The line of the selection next to the new ones is the one copied. With rows 2 and 3 selected,
// inserting after puts the new rows at 4 and copies row 3; inserting before puts them at 2 and
// copies row 2.
void TQLTableItemInfo::InsertBandBySelection(bool Cols, bool After, int32_t Count) {
  int32_t top, left, cs, rs;
  if (!SelectionOrBeep(*this, top, left, cs, rs)) return;
  const int32_t first = Cols ? left : top, span = Cols ? cs : rs;
  if (After)
    InsertBand(Cols, first + span, Count, first + span - 1, true);
  else
    InsertBand(Cols, first, Count, first, true);
}

void TQLTableItemInfo::InsertRows(int32_t Index, int32_t Count, int32_t CopyIndex, bool Select) {
  InsertBand(false, Index, Count, CopyIndex, Select);
}

void TQLTableItemInfo::InsertCols(int32_t Index, int32_t Count, int32_t CopyIndex, bool Select) {
  InsertBand(true, Index, Count, CopyIndex, Select);
}

void TQLTableItemInfo::InsertRowsAbove(int32_t Count) {
  InsertBandBySelection(false, false, Count);
}
void TQLTableItemInfo::InsertRowsBelow(int32_t Count) { InsertBandBySelection(false, true, Count); }
void TQLTableItemInfo::InsertColsLeft(int32_t Count) { InsertBandBySelection(true, false, Count); }
void TQLTableItemInfo::InsertColsRight(int32_t Count) { InsertBandBySelection(true, true, Count); }

// ---------------------------------------------------------------------------------------
// Deleting

void TQLTableItemInfo::DeleteBand(bool Cols, int32_t Index, int32_t Count, bool DecreaseSize) {
  if (GetRowCount() == 0) return;
  const int32_t n = Cols ? GetColCount() : GetRowCount();
  if (Index < 0 || Index >= n || Count <= 0 || (Index == 0 && Count > n))
    throw EQuilletError(kInvalidIndex);
  // The edited position is read now, because closing the editor below loses it. It stays at -1
  // when no cell is being edited.
  int32_t er = -1, ec = -1;
  GetEditedCell(er, ec);
  // A position behind the deleted lines moves up with them: with rows 1 and 2 deleted, an edited
  // row 5 becomes row 3. A position inside the deleted range keeps its index and is limited later.
  if (int32_t& along = Cols ? ec : er; along >= Index + Count) along -= Count;
  CloseInplaceEditor(true);
  Deselect();
  const TQLUndoType kind = Cols ? qlutTableDeleteCols : qlutTableDeleteRows;
  if (TQLEditQLData* E = Recording() ? QLTableEditor(*this) : nullptr) {
    // The merged cells across the edges are cut or shrink first; then the rows (columns) are
    // taken out whole into the undo step. Undo puts the very objects back; nothing is copied.
    E->BeginUndoSequence(kind, true);
    TQLTableRows::TDeleteLog Log;
    // The return value, not Count, is the number of lines taken out, and the undo records below
    // are built on it.
    const int32_t taken = FRows->CutAcross(Cols, Index, Count, DecreaseSize, &Log);
    if (!Log.Cut.empty() || !Log.Shrunk.empty())
      E->AddUndo(std::make_unique<TQLUndoDeleteCuts>(this, Cols, Index, taken, DecreaseSize,
                                                     std::move(Log)));
    // The record starts with no lines of its own and stands for the taken ones. Calling Redo()
    // then performs the removal, so the first deletion and a later redo follow the same path.
    auto band = std::make_unique<TQLUndoTableBand>(this, Cols, Index, 0);
    band->SetNowCount(taken);
    band->Redo();
    E->AddUndo(std::move(band));
    E->Change(true);
    Fmt.FWidth = 0;
    Changed();
  } else {
    // This branch runs when nothing is recorded, so the empty range is of no consequence; the
    // bracket still closes the editor and reports the change.
    EditBracket(kind, Cols, Index, Index, [&] {
      if (Cols)
        FRows->DeleteColsAt(Index, Count, DecreaseSize);
      else
        FRows->DeleteRowsAt(Index, Count, DecreaseSize);
    });
  }
  if (GetRowCount() > 0 && GetColCount() > 0 && Options.Has(qltoEditing)) {
    // Without an edited cell before, the caret goes to the start of the line that now stands at
    // Index.
    if (er < 0 || ec < 0) {
      er = Cols ? 0 : Index;
      ec = Cols ? Index : 0;
    }
    int32_t mr, mc;
    // Limits the position to the smaller table: after the last of 3 rows is deleted, row 2 becomes
    // row 1. The slot found may be covered, so the editor opens in its main cell.
    if (FRows->GetMainCell(std::min(er, GetRowCount() - 1), std::min(ec, GetColCount() - 1), mr,
                           mc))
      CreateInplace(-1, mr, mc, false, true, false, false, true);
  }
}

void TQLTableItemInfo::DeleteRows(int32_t Index, int32_t Count, bool DecreaseHeight) {
  DeleteBand(false, Index, Count, DecreaseHeight);
}

void TQLTableItemInfo::DeleteCols(int32_t Index, int32_t Count, bool DecreaseWidth) {
  DeleteBand(true, Index, Count, DecreaseWidth);
}

void TQLTableItemInfo::DeleteSelectedRows() {
  int32_t top, left, cs, rs;
  if (!SelectionOrBeep(*this, top, left, cs, rs)) return;
  DeleteRows(top, rs, true);
}

void TQLTableItemInfo::DeleteSelectedCols() {
  int32_t top, left, cs, rs;
  if (!SelectionOrBeep(*this, top, left, cs, rs)) return;
  DeleteCols(left, cs, true);
}

// Deletes the empty rows (or columns) of the table in one undoable step whose band spans
// from the first empty one to the last.
void TQLTableItemInfo::DeleteEmptyBands(bool Cols) {
  const int32_t Count = Cols ? GetColCount() : GetRowCount();
  auto Empty = [&](int32_t i) { return Cols ? ColumnEmpty(*FRows, i) : RowEmpty(*FRows, i); };
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < Count; ++i)
    if (Empty(i)) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return;
  // The band may include lines that stay. With rows 1 and 3 empty it covers rows 1 to 3, so Last
  // is passed as 4.
  EditBracket(Cols ? qlutTableDeleteCols : qlutTableDeleteRows, Cols, first, last + 1, [&] {
    // Runs backwards so that a deletion does not shift the lines still to be tested. Each line is
    // tested again on the grid as it is at that moment.
    for (int32_t i = Count - 1; i >= 0; --i)
      if (Empty(i)) {
        if (Cols)
          FRows->DeleteColsAt(i, 1, false);
        else
          FRows->DeleteRowsAt(i, 1, false);
      }
  });
}

void TQLTableItemInfo::DeleteEmptyRows() { DeleteEmptyBands(false); }

void TQLTableItemInfo::DeleteEmptyCols() { DeleteEmptyBands(true); }

// ---------------------------------------------------------------------------------------
// Merging, unmerging, splitting

bool TQLTableItemInfo::MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                                  bool AllowMergeRC) {
  // Asked before the bracket, so a refused merge neither closes the cell editor nor leaves an undo
  // step.
  if (!FRows->CanMergeCells(TopRow, LeftCol, ColSpan, RowSpan, AllowMergeRC)) return false;
  bool merged = false;
  // A band of rows is enough even when columns are merged, because the cells involved lie in these
  // rows.
  EditBracket(qlutTableMerge, false, TopRow, TopRow + RowSpan, [&] {
    merged = FRows->MergeCells(TopRow, LeftCol, ColSpan, RowSpan, AllowMergeRC, true);
  });
  return merged;
}

bool TQLTableItemInfo::CanMergeSelectedCells(bool AllowMergeRC) {
  int32_t top, left, cs, rs;
  // Needs a real selection: with false, the cell being edited does not count as one.
  if (!State.Has(qltsSelExists) || !GetNormalizedSelectionBounds(false, top, left, cs, rs))
    return false;
  return CanMergeCells(top, left, cs, rs, AllowMergeRC);
}

void TQLTableItemInfo::MergeSelectedCells(bool AllowMergeRC) {
  int32_t top, left, cs, rs;
  if (!State.Has(qltsSelExists) || !GetNormalizedSelectionBounds(false, top, left, cs, rs)) return;
  MergeCells(top, left, cs, rs, AllowMergeRC);
}

void TQLTableItemInfo::UnmergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan,
                                    int32_t RowSpan, bool UnmergeRows, bool UnmergeCols) {
  // The bracket closes the cell editor, so its state is saved around it and put back on success
  // and on failure.
  SaveInplace();
  try {
    EditBracket(qlutTableSplit, false, TopRow, TopRow + RowSpan, [&] {
      // UnmergeRange takes the row span first and the column flag first, the reverse of this
      // method's own parameters in both pairs.
      FRows->UnmergeRange(TopRow, LeftCol, RowSpan, ColSpan, UnmergeCols, UnmergeRows);
    });
  } catch (...) {
    RestoreInplace();
    throw;
  }
  RestoreInplace();
}

void TQLTableItemInfo::UnmergeSelectedCells(bool UnmergeRows, bool UnmergeCols) {
  int32_t top, left, cs, rs;
  if (GetNormalizedSelectionBounds(true, top, left, cs, rs))
    UnmergeCells(top, left, cs, rs, UnmergeRows, UnmergeCols);
}

void TQLTableItemInfo::SplitSelectedCellsVertically(int32_t ColCount) {
  int32_t top, left, cs, rs;
  if (!GetNormalizedSelectionBounds(true, top, left, cs, rs)) return;
  int32_t k = 0;
  EditBracket(qlutTableSplit, true, left, left + cs, [&] {
    // Goes from right to left, since added columns shift whatever lies to their right. If 2 rows
    // of one column are split in 2, the first cell adds a column and the second, spread over both
    // by then, adds none, so k is 1.
    for (int32_t c = left + cs - 1; c >= left; --c)
      for (int32_t r = top; r < top + rs; ++r) k += SplitCell(*FRows, r, c, ColCount, true);
  });
  // Select takes the distance to the last line, hence the - 1. In that example the columns reach
  // from left to left + 1.
  Select(top, left, rs - 1, k + cs - 1);
}

void TQLTableItemInfo::SplitSelectedCellsHorizontally(int32_t RowCount) {
  int32_t top, left, cs, rs;
  if (!GetNormalizedSelectionBounds(true, top, left, cs, rs)) return;
  int32_t k = 0;
  EditBracket(qlutTableSplit, false, top, top + rs, [&] {
    // The same walk turned around: from the bottom row up, because added rows shift the ones
    // below.
    for (int32_t r = top + rs - 1; r >= top; --r)
      for (int32_t c = left; c < left + cs; ++c) k += SplitCell(*FRows, r, c, RowCount, false);
  });
  Select(top, left, k + rs - 1, cs - 1);
}

// ---------------------------------------------------------------------------------------
// Clearing the selected cells

bool TQLTableItemInfo::CanDeletePartiallySelected() {
  if (!Options.Has(qltoEditing)) return false;
  int32_t top, left, cs, rs;
  // Outside an editor, or without a cell selection, there is no cell to ask about and nothing
  // stands in the way.
  if (!InsideEditor() || !GetNormalizedSelectionBounds(false, top, left, cs, rs)) return true;
  for (int32_t r = top; r < top + rs; ++r)
    for (int32_t c = left; c < left + cs; ++c)
      if (GetCell(r, c) && IsCellSelected(r, c) && OnCellEditing && !OnCellEditing(r, c, true))
        return false;
  return true;
}

// Unlike CanDeletePartiallySelected, which answers no at the first refusal, this skips the refused
// cells and clears the others. OnCellEditing is asked before the bracket, so if every cell is
// refused no undo step appears.
void TQLTableItemInfo::DeletePartiallySelected() {
  int32_t top, left, cs, rs;
  if (!State.Has(qltsSelExists) || !GetNormalizedSelectionBounds(false, top, left, cs, rs)) return;
  if (const TQLEditQLData* E = QLTableEditor(*this); E && !E->CanChange()) return;
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int32_t r = top; r < top + rs; ++r)
    for (int32_t c = left; c < left + cs; ++c)
      if (GetCell(r, c) && IsCellSelected(r, c) && (!OnCellEditing || OnCellEditing(r, c, true)))
        cells.emplace_back(r, c);
  if (cells.empty()) return;
  EditBracket(qlutDelete, false, top, top + rs, [&] {
    for (auto [r, c] : cells) {
      // Fetched again by position: with undo on, the bracket has put copies in the grid, and a
      // pointer taken earlier would lead to the cells kept for undo.
      TQLTableCellData* Cell = GetCell(r, c);
      int32_t style = 0, para = 0;
      if (Cell->ItemCount() > 0) {
        // The empty text keeps the first item's style and paragraph, so the cleared cell does not
        // lose its look. A negative StyleNo is replaced by 0.
        style = std::max(Cell->GetItem(0)->StyleNo, 0);
        para = Cell->GetItem(0)->ParaNo;
      }
      Cell->Clear();
      Cell->AddNL(u"", style, para);
    }
  });
}

// ---------------------------------------------------------------------------------------
// Moving between cells

bool TQLTableItemInfo::GetCellTo(int32_t Row, int32_t Col, TQLCellDirection Dir, int32_t& NewRow,
                                 int32_t& NewCol, bool Quiet, bool CanAddRow) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  TQLTableCellData* Cell = GetCell(Row, Col);
  // A covered slot has no cell and counts as a single one.
  const int32_t colSpan = Cell ? Cell->ColSpan : 1, rowSpan = Cell ? Cell->RowSpan : 1;
  // Writes NewRow and NewCol only when a cell is found, so a failed move leaves them as they were.
  auto mainOf = [&](int32_t r, int32_t c) {
    int32_t mr, mc;
    if (!FRows->GetMainCell(r, c, mr, mc)) return false;
    NewRow = mr;
    NewCol = mc;
    return true;
  };
  auto beep = [&] {
    if (Quiet) return;
    if (TQLEditQLData* E = QLTableEditor(*this)) E->Beep();
  };
  switch (Dir) {
    case qlcdLeft:
      if (Col > 0) return mainOf(Row, Col - 1);
      // At the left edge the move goes on to the previous cell in reading order, quietly and
      // without adding a row.
      if (Row > 0) return GetCellTo(Row, Col, qlcdPrev, NewRow, NewCol, true, false);
      return false;
    case qlcdUp:
      return Row > 0 && mainOf(Row - 1, Col);
    case qlcdRight:
      // Steps over the whole merged cell: from column 1 with ColSpan 2, the next column is 3.
      if (Col + colSpan < cols) return mainOf(Row, Col + colSpan);
      if (Row + rowSpan < rows) return GetCellTo(Row, Col, qlcdNext, NewRow, NewCol, true, false);
      return false;
    case qlcdDown:
      return Row + rowSpan < rows && mainOf(Row + rowSpan, Col);
    case qlcdNext: {
      // Searches in reading order, beginning behind Col and then from column 0 of each later row.
      // Covered slots are passed over.
      for (int32_t r = Row, c = Col + 1; r < rows; ++r, c = 0)
        for (; c < cols; ++c)
          if (GetCell(r, c)) {
            NewRow = r;
            NewCol = c;
            return true;
          }
      // May be null here; the Recording() test below comes before E is used.
      TQLEditQLData* E = QLTableEditor(*this);
      // A row is appended only where the table's paragraph may be changed.
      if (CanAddRow && Recording() && !E->IsParaProtected(ParaNo, qlpaoReadOnly) &&
          E->CanChange()) {
        // The new row copies the last one. The search is then repeated with adding switched off,
        // so one call appends at most one row.
        InsertRows(rows, 1, rows - 1, false);
        return GetCellTo(Row, Col, qlcdNext, NewRow, NewCol, Quiet, false);
      }
      beep();
      return false;
    }
    case qlcdPrev: {
      // The mirror of the search above, entering each earlier row at its last column. From row 0,
      // column 0 both loops end at once and the answer is false.
      for (int32_t r = Row, c = Col - 1; r >= 0; --r, c = cols - 1)
        for (; c >= 0; --c)
          if (GetCell(r, c)) {
            NewRow = r;
            NewCol = c;
            return true;
          }
      beep();
      return false;
    }
    default:
      return false;
  }
}

// Tells whether a table can be divided below ARow without cutting a merged cell. A row at or past
// the end has nothing below it.
bool TQLTableItemInfo::RowEndsAllCells(int32_t ARow) const {
  if (ARow >= GetRowCount()) return true;
  for (int32_t c = GetColCount() - 1; c >= 0;) {
    int32_t mr, mc;
    TQLTableCellData* M = FRows->GetMainCell(ARow, c, mr, mc);
    if (!M) break;
    // A cell starting at row 1 with RowSpan 3 ends at row 1 + 3 - 1 = 3, so for ARow 2 it reaches
    // further down and the answer is false.
    if (mr + M->RowSpan - 1 > ARow) return false;
    c = mc - 1;
  }
  return true;
}

}  // namespace vellumo::rtf

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// Cell attributes, string properties and styles of the cells' text

void TQLTableItemInfo::AssignCellAttributes(int32_t /*ItemNo*/, int32_t Row, int32_t Col,
                                            const TQLTableCellData& Source, bool IncludeSize,
                                            int32_t DivColSpan, int32_t DivRowSpan) {
  if (!GetCell(Row, Col)) throw EQuilletError(kInvalidIndex);
  EditBracket(qlutTableCell, false, Row, Row + 1, [&] {
    // Looked up once more, because the bracket may have exchanged the cell checked above for a
    // copy.
    GetCell(Row, Col)->AssignAttributesFrom(Source, IncludeSize, DivColSpan, DivRowSpan);
  });
}

void TQLTableItemInfo::ChangeCellStrProperty(int32_t /*ItemNo*/, const std::string& Name,
                                             const std::u16string& Value, int32_t Row,
                                             int32_t Col) {
  TQLTableCellData* Cell = GetCell(Row, Col);
  if (!Cell) throw EQuilletError(kInvalidIndex);
  TQLFormValue current;
  // The property must exist and hold text. This is settled before the bracket, so a wrong name
  // leaves no undo step behind.
  if (!QLGetCellProperty(*Cell, Name, current) || !current.IsString())
    throw EQuilletError("Unknown cell property " + Name);
  TQLFormValue v;
  v.Type = qlvaUTF8String;
  v.Text = WideToUtf8(Value);
  EditBracket(qlutTableCell, false, Row, Row + 1,
              [&] { QLSetCellProperty(*GetCell(Row, Col), Name, v); });
}

void TQLTableItemInfo::ApplyStyleConversionToSubQLDatas(int32_t UserData, bool SelectedOnly,
                                                        TQLEStyleConversionType ConvType) {
  if (!Options.Has(qltoEditing)) return;
  // Starts with the whole table; the selection replaces these bounds when SelectedOnly is set.
  int32_t top = 0, left = 0, cs = GetColCount(), rs = GetRowCount();
  TQLEditQLData* Main = QLTableEditor(*this);
  if (SelectedOnly &&
      (!GetNormalizedSelectionBounds(false, top, left, cs, rs) || (Main && !Main->CanChange())))
    return;
  // The undo kind follows the conversion. The last test relies on the order of the enumeration:
  // all values from qlscParaStyleTemplateReset on count as templates.
  TQLUndoType kind = qlutPara;
  if (ConvType == qlscTextStyle || ConvType == qlscTextStyleConversion)
    kind = qlutStyleNo;
  else if (ConvType >= qlscParaStyleTemplateReset)
    kind = qlutStyleTemplate;
  EditBracket(kind, false, top, top + rs, [&] {
    // The temporary editor: the cells' items pass through it one cell at a time.
    TQLEditQLData Temp(MainQLData());
    // The temporary editor keeps no undo of its own, as the bracket's band already holds the
    // cells.
    Temp.UndoLimit = 0;
    if (Main) {
      Temp.OnStyleConversion = Main->OnStyleConversion;
      Temp.OnParaStyleConversion = Main->OnParaStyleConversion;
    }
    for (int32_t r = top; r < top + rs; ++r)
      for (int32_t c = left; c < left + cs; ++c) {
        TQLTableCellData* Cell = GetCell(r, c);
        if (!Cell || (SelectedOnly && !IsCellSelected(r, c)) ||
            (OnCellEditing && !OnCellEditing(r, c, true)))
          continue;
        // Each cell's items are moved into the temporary editor, changed there and moved back
        // before the next round clears it; items left behind would be lost.
        Temp.Clear();
        Temp.DrainFrom(Cell);
        switch (ConvType) {
          case qlscParaStyle:
            Temp.ApplyParaStyle(UserData);
            break;
          case qlscTextStyle:
            Temp.ApplyTextStyle(UserData);
            break;
          case qlscParaStyleConversion:
            Temp.ApplyParaStyleConversion(UserData);
            break;
          case qlscTextStyleConversion:
            Temp.ApplyStyleConversion(UserData);
            break;
          default:  // style templates: this editor keeps none, the text stays as it is
            break;
        }
        Cell->Clear();
        Cell->DrainFrom(&Temp);
        QLAdoptTables(*Cell);
      }
  });
}

// Adds the undo step after the fact, for rows that have been filled already. The earlier content
// is taken to be blank cells, so the record is built from the present rows.
void TQLTableItemInfo::DoAfterFillingRows(int32_t Row, int32_t Count) {
  const int32_t rows = GetRowCount();
  if (Count <= 0 || Row < 0 || Row >= rows) return;
  // Limits the range to the table: with 5 rows, Row 3 and Count 4 leave 2 rows.
  Count = std::min(Count, rows - Row);
  bool any = false;
  for (int32_t r = Row; r < Row + Count && !any; ++r)
    for (int32_t c = 0; c < GetColCount() && !any; ++c) any = GetCell(r, c) != nullptr;
  if (!any || !Recording()) return;
  // The filled rows as they are, their cells then emptied: what undo puts back.
  int32_t first = Row, last = Row + Count;
  QLTableChangeBand(*this, false, first, last);
  auto band = std::make_unique<TQLUndoTableBand>(this, false, first, last - first);
  // Blanks the cells held by the record, not those of the table, which stay filled. The first
  // item's style and paragraph are kept, as in DeletePartiallySelected.
  for (int32_t r = Row; r < Row + Count; ++r)
    for (int32_t c = 0; c < GetColCount(); ++c)
      if (TQLTableCellData* Cell = band->KeptCell(r, c)) {
        int32_t style = 0, para = 0;
        if (Cell->ItemCount() > 0) {
          style = std::max(Cell->GetItem(0)->StyleNo, 0);
          para = Cell->GetItem(0)->ParaNo;
        }
        Cell->Clear();
        Cell->AddNL(u"", style, para);
      }
  TQLEditQLData* E = QLTableEditor(*this);
  E->BeginUndoSequence(qlutDelete, true);
  E->AddUndo(std::move(band));
  E->Change(true);
}

// Moves the table to X, Y in the document and takes an open cell editor along, since its position
// is that of the table plus that of the cell.
void TQLTableItemInfo::AdjustInserted(int32_t X, int32_t Y) {
  if (FInplaceEditor) {
    TQLTableCellData* Cell = FInplaceEditor->Cell();
    // The offset moves the editor down and shortens it by the same amount: a cell 50 high with an
    // offset of 10 gets an editor 40 high. The height stops at 10000.
    const int32_t v = Cell->GetExtraVOffs();
    FInplaceEditor->Left = X + Cell->FLeft;
    FInplaceEditor->Top = Y + Cell->FTop + v;
    FInplaceEditor->Width = Cell->FWidth;
    FInplaceEditor->Height = std::min(Cell->FHeight - v, 10000);
    State.Exclude(qltsFormatInplace);
  }
  MyClientLeft = MyLeft = X;
  MyClientTop = MyTop = Y;
}

}  // namespace vellumo::rtf
