// The editor's document and undo list, the in-place cell editor, and the undo records of
// table changes.
#include "richtext/tables/edit/QLEditQLData.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// Undo list

void TQLUndoList::BeginSequence(TQLUndoType Kind, int32_t Limit) {
  // FBusy is set while Undo or Redo runs a step's records. Without this test, a record whose
  // setter begins a sequence would clear the redo list in the middle of the replay.
  if (FBusy) return;
  // This comes before the group-mode return, so a change that joins an open step also drops the
  // redo list; Add by itself does not.
  FRedo.clear();
  if (FGroupMode && FOpen) return;
  // The previous step stays only when it recorded something.
  if (FOpen && !FUndo.empty() && FUndo.back().Records.empty()) FUndo.pop_back();
  FUndo.push_back(TQLUndoGroup{Kind, {}});
  FOpen = true;
  // Steps leave from the oldest end: with Limit 3, pushing a fourth erases the first. A negative
  // limit skips the trimming.
  if (Limit > 0)
    while (static_cast<int32_t>(FUndo.size()) > Limit) FUndo.erase(FUndo.begin());
}

void TQLUndoList::Add(std::unique_ptr<TQLUndoInfo> Record) {
  if (FBusy) return;
  // Undo, Redo, Clear and TakeUndo all leave FOpen false, so a record that arrives without
  // BeginSequence gets a step of its own instead of joining a finished one.
  if (!FOpen || FUndo.empty()) {
    FUndo.push_back(TQLUndoGroup{qlutModifyItem, {}});
    FOpen = true;
  }
  FUndo.back().Records.push_back(std::move(Record));
}

bool TQLUndoList::Undo() {
  // An open step without records would make this call appear to do nothing, so it is dropped and
  // the step before it is undone.
  if (FOpen && !FUndo.empty() && FUndo.back().Records.empty()) FUndo.pop_back();
  FOpen = false;
  if (FUndo.empty()) return false;
  TQLUndoGroup g = std::move(FUndo.back());
  FUndo.pop_back();
  FBusy = true;
  try {
    for (auto it = g.Records.rbegin(); it != g.Records.rend(); ++it) (*it)->Undo();
  } catch (...) {
    // Without this reset, a throwing record would leave the list busy, and every later
    // BeginSequence, Add and AddRedoStep would be ignored.
    FBusy = false;
    throw;
  }
  FBusy = false;
  FRedo.push_back(std::move(g));
  return true;
}

bool TQLUndoList::Redo() {
  FOpen = false;
  if (FRedo.empty()) return false;
  TQLUndoGroup g = std::move(FRedo.back());
  FRedo.pop_back();
  FBusy = true;
  try {
    for (auto& r : g.Records) r->Redo();
  } catch (...) {
    FBusy = false;
    throw;
  }
  FBusy = false;
  FUndo.push_back(std::move(g));
  return true;
}

void TQLUndoList::Clear() {
  FUndo.clear();
  FRedo.clear();
  FOpen = false;
}

std::vector<TQLUndoGroup> TQLUndoList::TakeRedo() {
  // Redo takes from the back of FRedo, hence the reversal. After steps A, B, C, undoing C and then
  // B leaves FRedo as C, B; the result is B, C, the order in which they are redone.
  std::vector<TQLUndoGroup> Steps(std::make_move_iterator(FRedo.rbegin()),
                                  std::make_move_iterator(FRedo.rend()));
  FRedo.clear();
  return Steps;
}

// Unlike BeginSequence, this keeps the redo steps already there; the new one goes to the back,
// where Redo takes it first.
void TQLUndoList::AddRedoStep(TQLUndoType Kind, std::unique_ptr<TQLUndoInfo> Record) {
  if (FBusy) return;
  TQLUndoGroup g{Kind, {}};
  g.Records.push_back(std::move(Record));
  FRedo.push_back(std::move(g));
}

std::vector<TQLUndoGroup> TQLUndoList::TakeUndo() {
  if (FOpen && !FUndo.empty() && FUndo.back().Records.empty()) FUndo.pop_back();
  FOpen = false;
  std::vector<TQLUndoGroup> Steps = std::move(FUndo);
  // A moved-from vector is only sure to be valid, not empty, so it is cleared explicitly.
  FUndo.clear();
  return Steps;
}

// ---------------------------------------------------------------------------------------
// Editor's document

void TQLEditQLData::BeginUndoSequence(TQLUndoType Kind, bool /*Final*/) {
  if (UndoOn()) UndoList.BeginSequence(Kind, UndoLimit);
}

void TQLEditQLData::AddUndo(std::unique_ptr<TQLUndoInfo> Record) {
  if (UndoOn()) UndoList.Add(std::move(Record));
}

void TQLEditQLData::Change(bool ClearRedo) {
  ++ChangeCount;
  if (OnChangeEx) OnChangeEx(ClearRedo);
}

void TQLEditQLData::FinalizeUndoGroup() {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (auto* T = dynamic_cast<TQLTableItemInfo*>(GetItem(i))) T->FinalizeUndoGroup();
}

bool TQLEditQLData::Undo() {
  // Steps still held by open in-place editors must reach UndoList first, or the call below could
  // not undo them.
  FinalizeUndoGroup();
  return UndoList.Undo();
}

bool TQLEditQLData::Redo() {
  FinalizeUndoGroup();
  return UndoList.Redo();
}

bool TQLEditQLData::SetItemTextEd(int32_t ItemNo, const std::u16string& Text) {
  if (!CanChange() || ItemNo < 0 || ItemNo >= ItemCount() || GetItem(ItemNo)->StyleNo < 0)
    return false;
  // The old text is read before SetItemTextW replaces it. The sequence must also begin before the
  // record is added, or the record would join the previous step if that is still open.
  std::u16string Old = GetItemTextW(ItemNo);
  BeginUndoSequence(qlutModifyItem, true);
  AddUndo(std::make_unique<TQLUndoItemText>(this, ItemNo, std::move(Old), Text));
  SetItemTextW(ItemNo, Text);
  Change(true);
  return true;
}

// The item is looked up by number at each call, so its range and kind are tested again; if the
// number no longer names a text item, nothing is changed.
void TQLUndoItemText::Set(const std::u16string& Text) {
  if (FDoc && FItemNo >= 0 && FItemNo < FDoc->ItemCount() && FDoc->GetItem(FItemNo)->StyleNo >= 0)
    FDoc->SetItemTextW(FItemNo, Text);
}

void TQLUndoCellModify::Run(bool Undoing) {
  // FTable is a plain pointer; the weak token tells whether the table still exists and must be
  // tested before the pointer is used.
  if (FAlive.expired()) return;
  // The cell holds its items again only once its editor is closed.
  FTable->CloseInplaceEditor(true);
  TQLTableCellData* Cell = FTable->GetCell(FRow, FCol);
  if (!Cell) return;
  // The records may still point to the editor's document, which is gone once the editor is closed.
  // They are pointed at the cell on every run, because undoing other records can put a different
  // cell object in this position.
  for (TQLUndoGroup& g : FSteps)
    for (auto& r : g.Records) r->Rebind(Cell);
  if (Undoing) {
    // Steps and the records inside them both run backwards. With steps {a, b} and {c}, undo runs
    // c, b, a and redo runs a, b, c.
    for (auto g = FSteps.rbegin(); g != FSteps.rend(); ++g)
      for (auto r = g->Records.rbegin(); r != g->Records.rend(); ++r) (*r)->Undo();
  } else {
    for (TQLUndoGroup& g : FSteps)
      for (auto& r : g.Records) r->Redo();
  }
  FTable->Fmt.FWidth = 0;
  FTable->Changed();
}

void TQLEditQLData::ApplyTextStyle(int32_t StyleNo) {
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (GetItem(i)->StyleNo >= 0) GetItem(i)->StyleNo = StyleNo;
}

void TQLEditQLData::ApplyParaStyle(int32_t ParaNo) {
  for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->ParaNo = ParaNo;
}

// Each text item is converted once, from the number it had before, so a handler that maps 1 to 2
// and 2 to 3 turns a 1 into 2, not 3.
void TQLEditQLData::ApplyStyleConversion(int32_t UserData) {
  if (!OnStyleConversion) return;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (TCustomQLItemInfo* it = GetItem(i); it->StyleNo >= 0)
      it->StyleNo = OnStyleConversion(it->StyleNo, UserData);
}

void TQLEditQLData::ApplyParaStyleConversion(int32_t UserData) {
  if (!OnParaStyleConversion) return;
  for (int32_t i = 0; i < ItemCount(); ++i)
    GetItem(i)->ParaNo = OnParaStyleConversion(GetItem(i)->ParaNo, UserData);
}

TQLEditQLData* QLTableEditor(const TQLTableItemInfo& Table) {
  return dynamic_cast<TQLEditQLData*>(Table.MainQLData());
}

// ---------------------------------------------------------------------------------------
// In-place editor

TQLTableInplaceEdit::TQLTableInplaceEdit(TQLTableItemInfo* Table, TQLTableCellData* Cell,
                                         int32_t Row, int32_t Col)
    : FTable(Table),
      FCell(Cell),
      FRow(Row),
      FCol(Col),
      FData(std::make_unique<TQLEditQLData>(Table->MainQLData())) {
  if (TQLEditQLData* Main = QLTableEditor(*Table)) {
    // Only whether undo is on carries over, not the number: a main limit of 5 gives -1 (unlimited)
    // here, and 0 stays 0.
    FData->UndoLimit = Main->UndoLimit != 0 ? -1 : 0;
    FData->ReadOnly = Main->ReadOnly;
  }
  FData->Clear();
  FData->DrainFrom(Cell);
  QLAdoptTables(*FData);
}

// The body runs before FData is destroyed, so the items can still move back. The cell must
// therefore outlive its editor.
TQLTableInplaceEdit::~TQLTableInplaceEdit() { GiveBack(); }

void TQLTableInplaceEdit::GiveBack() {
  // A second call would clear the cell and refill it from the already drained document, losing the
  // items; the flag lets only the first call through.
  if (FGivenBack) return;
  FGivenBack = true;
  GetSelection(FStartNo, FEndNo, FStartOffs, FEndOffs);
  FCell->Clear();
  FCell->DrainFrom(FData.get());
  QLAdoptTables(*FCell);
  if (FCell->ItemCount() == 0) FCell->AddNL(u"", 0, 0);
}

void TQLTableInplaceEdit::GetSelection(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs,
                                       int32_t& EndOffs) const {
  StartNo = FStartNo;
  EndNo = FEndNo;
  StartOffs = FStartOffs;
  EndOffs = FEndOffs;
}

void TQLTableInplaceEdit::SetSelection(int32_t StartNo, int32_t EndNo, int32_t StartOffs,
                                       int32_t EndOffs) {
  // The lower bound of 0 keeps the range valid for an empty document, since std::clamp must not be
  // given an upper bound of -1. With 3 items, item number 5 becomes 2.
  const int32_t last = std::max(FData->ItemCount() - 1, 0);
  FStartNo = std::clamp(StartNo, 0, last);
  FEndNo = std::clamp(EndNo, 0, last);
  FStartOffs = std::max(StartOffs, 0);
  FEndOffs = std::max(EndOffs, 0);
}

void TQLTableInplaceEdit::CaretAtEnd() {
  const int32_t last = std::max(FData->ItemCount() - 1, 0);
  // The offset behind the last character is the length plus one: "abc" gives 4. A document without
  // items gives 0.
  const int32_t offs =
      FData->ItemCount() > 0 ? static_cast<int32_t>(FData->GetItemTextW(last).size()) + 1 : 0;
  SetSelection(last, last, offs, offs);
}

// ---------------------------------------------------------------------------------------
// Undo records

bool TQLEditQLData::IsParaProtected(int32_t ParaNo, TQLParaOption Option) {
  const TQLStyle* Style = GetQLStyle();
  return Style && ParaNo >= 0 && ParaNo < Style->ParaStyles().Count() &&
         Style->ParaStyles()[ParaNo].Options.Has(Option);
}

namespace {

// Whether no merged cell crosses the boundary before row (Cols: column) B.
bool CleanBoundary(const TQLTableItemInfo& T, bool Cols, int32_t B) {
  const TQLTableRows& R = T.Rows();
  if (!Cols) return B <= 0 || B >= R.Count() || T.RowEndsAllCells(B - 1);
  if (B <= 0 || B >= R.GetColCount()) return true;
  // A cell crossing it starts left of B in some row: the nearest cell left of B in each row.
  for (int32_t r = 0; r < R.Count(); ++r)
    for (int32_t c = B - 1; c >= 0; --c)
      if (const TQLTableCellData* C = R.Cell(r, c)) {
        // With B = 3, a cell at column 1 with ColSpan 3 covers columns 1 to 3 and crosses (1 + 3 >
        // 3); with ColSpan 2 it ends at the boundary and does not.
        if (c + C->ColSpan > B) return false;
        break;
      }
  return true;
}

}  // namespace

// Last is exclusive. If a cell spans rows 1 to 3 and row 2 changes (First 2, Last 3), First moves
// down to 1 and Last up to 4. Both loops end because the outer boundaries 0 and n always count as
// clean.
void QLTableChangeBand(const TQLTableItemInfo& Table, bool Cols, int32_t& First, int32_t& Last) {
  const int32_t n = Cols ? Table.GetColCount() : Table.GetRowCount();
  First = std::clamp(First, 0, n);
  Last = std::clamp(Last, First, n);
  while (!CleanBoundary(Table, Cols, First)) --First;
  while (!CleanBoundary(Table, Cols, Last)) ++Last;
}

TQLUndoTableBand::TQLUndoTableBand(TQLTableItemInfo* Table, bool Cols, int32_t First, int32_t Count)
    : FTable(Table),
      FAlive(Table->LifeToken()),
      FCols(Cols),
      FFirst(First),
      FKeptCount(Count),
      FNow(Count) {
  const TQLTableRows& R = Table->Rows();
  if (!Cols) {
    for (int32_t r = First; r < First + Count; ++r) {
      const TQLTableRow& src = *R[r];
      auto row = std::make_unique<TQLTableRow>(src.Count(), &FHolder);
      row->VAlign = src.VAlign;
      row->PageBreakBefore = src.PageBreakBefore;
      row->KeepTogether = src.KeepTogether;
      // A new row already has cells in its places, so places covered by a merged cell must be
      // emptied to match the source.
      for (int32_t c = 0; c < src.Count(); ++c)
        if (src[c])
          QLCopyTableCell(*src[c], *(*row)[c]);
        else
          row->PutCell(c, nullptr);
      FRows.push_back(std::move(row));
    }
    return;
  }
  FCells.resize(static_cast<size_t>(R.Count()));
  for (int32_t r = 0; r < R.Count(); ++r)
    for (int32_t c = First; c < First + Count; ++c) {
      std::unique_ptr<TQLTableCellData> cell;
      if (const TQLTableCellData* src = R.Cell(r, c)) {
        cell = std::make_unique<TQLTableCellData>(&FHolderRow);
        QLCopyTableCell(*src, *cell);
      }
      // Covered places are stored as null, so index i in each row's list always stands for column
      // First + i.
      FCells[static_cast<size_t>(r)].push_back(std::move(cell));
    }
}

TQLTableCellData* TQLUndoTableBand::KeptCell(int32_t Row, int32_t Col) const {
  if (!FCols) {
    // Positions are table positions: with FFirst 4, row 5 is the kept row at index 1.
    const int32_t i = Row - FFirst;
    if (i < 0 || i >= static_cast<int32_t>(FRows.size())) return nullptr;
    const TQLTableRow& row = *FRows[static_cast<size_t>(i)];
    return Col >= 0 && Col < row.Count() ? row[Col] : nullptr;
  }
  const int32_t i = Col - FFirst;
  if (Row < 0 || Row >= static_cast<int32_t>(FCells.size()) || i < 0 || i >= FKeptCount)
    return nullptr;
  return FCells[static_cast<size_t>(Row)][static_cast<size_t>(i)].get();
}

void TQLUndoTableBand::Swap(bool Reset) {
  if (FAlive.expired()) return;
  if (Reset) {
    FTable->CloseInplaceEditor(true);
    FTable->Deselect();
  }
  TQLTableRows& R = FTable->Rows();
  if (!FCols) {
    std::vector<std::unique_ptr<TQLTableRow>> now;
    // The index stays at FFirst because each extraction moves the following rows up by one.
    for (int32_t i = 0; i < FNow; ++i) {
      now.push_back(R.ExtractRow(FFirst));
      now.back()->FRows = &FHolder;
    }
    for (size_t i = 0; i < FRows.size(); ++i)
      R.InsertRow(FFirst + static_cast<int32_t>(i), std::move(FRows[i]));
    FRows = std::move(now);
  } else {
    if (static_cast<size_t>(R.Count()) != FCells.size()) return;  // not the grid it was made on
    for (int32_t r = 0; r < R.Count(); ++r) {
      TQLTableRow& row = *R[r];
      std::vector<std::unique_ptr<TQLTableCellData>> now;
      for (int32_t i = 0; i < FNow; ++i) {
        // The cell is taken out before its place is deleted, so the object survives and can be put
        // back by the next swap.
        std::unique_ptr<TQLTableCellData> cell = row.PutCell(FFirst, nullptr);
        if (cell) cell->SetRow(&FHolderRow);
        now.push_back(std::move(cell));
        row.Delete(FFirst);
      }
      auto& kept = FCells[static_cast<size_t>(r)];
      for (size_t i = 0; i < kept.size(); ++i)
        row.InsertCell(FFirst + static_cast<int32_t>(i), std::move(kept[i]));
      kept = std::move(now);
    }
  }
  // The counts change roles with the contents. If 2 rows became 5, undo takes out 5 and inserts 2,
  // and the next swap takes out 2 and inserts 5.
  std::swap(FNow, FKeptCount);
  FTable->MouseRow = FTable->MouseCol = 0;
  // This may point to a cell that has just left the table.
  FTable->FLastCellMovedAbove = nullptr;
  FTable->Fmt.FWidth = 0;
  FTable->Changed();
}

void TQLUndoSpan::Set(int32_t Span) {
  if (FAlive.expired()) return;
  TQLTableCellData* C = FTable->GetCell(FRow, FCol);
  if (!C || Span < 1) return;
  int32_t& Now = FIsColSpan ? C->ColSpan : C->RowSpan;
  if (Now == Span) return;
  Now = Span;
  FTable->Fmt.FWidth = 0;
  FTable->Changed();
}

void TQLUndoDeleteCuts::Undo() {
  if (FAlive.expired()) return;
  TQLTableRows& R = FTable->Rows();
  auto restore = [&](const TQLTableRows::TDeleteLog::TChange& Ch) {
    TQLTableCellData* C = R.Cell(Ch.Row, Ch.Col);
    if (!C) return false;
    (FCols ? C->ColSpan : C->RowSpan) = Ch.OldSpan;
    (FCols ? C->BestWidth : C->BestHeight) = Ch.OldBest;
    return true;
  };
  // Deleting rows 2 and 3 gives cut = 4. A cell at row 1 with RowSpan 5 had its second part made
  // at row 4; that part is removed and the first gets its span of 5 back.
  const int32_t cut = FIndex + FCount;
  for (const auto& Ch : FLog.Cut) {
    // The second part, made at the first row (column) after the deleted ones, goes.
    const int32_t r = FCols ? Ch.Row : cut, c = FCols ? cut : Ch.Col;
    if (!R.Cell(Ch.Row, Ch.Col) || r >= R.Count() || c >= R.GetColCount()) continue;
    R[r]->PutCell(c, nullptr);
    restore(Ch);
  }
  // Shrunk cells have no second part, so restoring their old span and best size is enough.
  for (const auto& Ch : FLog.Shrunk) restore(Ch);
  FTable->Fmt.FWidth = 0;
  FTable->Changed();
}

void TQLUndoDeleteCuts::Redo() {
  if (FAlive.expired()) return;
  // No log is requested, because FLog from the first cut still serves the next undo.
  FTable->Rows().CutAcross(FCols, FIndex, FCount, FDecreaseSize, nullptr);
  FTable->Fmt.FWidth = 0;
  FTable->Changed();
}

void TQLUndoModifyTableIntProperty::Undo() {
  if (FAlive.expired()) return;
  FTable->SetTableIntProperty(FName, FOld);
  FTable->Changed();
}

void TQLUndoModifyTableIntProperty::Redo() {
  if (FAlive.expired()) return;
  FTable->SetTableIntProperty(FName, FNew);
  FTable->Changed();
}

void TQLUndoModifyCellIntProperty::Set(int32_t Value) {
  if (FAlive.expired() || !FTable->GetCell(FRow, FCol)) return;
  // The setter records nothing while the table is not marked inserted.
  const bool inserted = FTable->State.Has(qltsInserted);
  FTable->State.Exclude(qltsInserted);
  FTable->ChangeCellIntProperty(-1, FName, Value, FRow, FCol, false, false);
  // The mark is put back only if it was there, so replaying a property leaves the table's state as
  // it was found.
  if (inserted) FTable->State.Include(qltsInserted);
}

void TQLUndoModifyCellIntProperty::Undo() { Set(FOld); }
void TQLUndoModifyCellIntProperty::Redo() { Set(FNew); }

}  // namespace vellumo::rtf
