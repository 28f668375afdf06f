// Copies of tables: the deep copy of a table item (so that a document copied item by item
// keeps its tables' content), the copy of the rows an undo step keeps, and the table's and
// cells' ordinal properties by name, and the row setters with their undo records.
#include "richtext/tables/QLTable.h"
#include "richtext/tables/QLTableStreaming.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

// Copies tables and changes single values in them. Assign copies the table's own settings and then
// calls CloneRows, which builds a new grid and runs QLCopyTableCell for each cell present. The
// property methods read the old value, write the new one and, while Recording() is true, add an
// undo record that holds both. The cell and table setters write before they record, while the row
// setters record first and do nothing when the value is already in place. Row values pass through
// TQLUndoRowProperty::Get and Put both for a direct edit and for an undo record.
void QLCopyTableCell(const TQLTableCellData& Src, TQLTableCellData& Dst) {
  Dst.AssignAttributesFrom(Src, true, 1, 1);
  Dst.AssignCoordsFrom(Src);
  Dst.RowSpan = Src.RowSpan;
  Dst.ColSpan = Src.ColSpan;
  Dst.Opacity = Src.Opacity;
  Dst.BackgroundImageFileName = Src.BackgroundImageFileName;
  // The copy gets an image object of its own, so the two cells do not share one. No image stays no
  // image.
  Dst.BackgroundImage = Src.BackgroundImage ? Src.BackgroundImage->Clone() : nullptr;
  Dst.BackgroundStyle = Src.BackgroundStyle;
  // Cleared before appending, so that items Dst already held do not end up in front of the copied
  // ones.
  Dst.Clear();
  Dst.AppendFrom(const_cast<TQLTableCellData&>(Src));
  QLAdoptTables(Dst);
}

// Builds a grid of the same size, row by row. The result still names this table and its main
// document as its owners; a caller that gives the rows to another table has to set both, as Assign
// does.
std::unique_ptr<TQLTableRows> TQLTableItemInfo::CloneRows() const {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  auto R = std::make_unique<TQLTableRows>(rows, cols, FRows->FMainQLData,
                                          const_cast<TQLTableItemInfo*>(this));
  for (int32_t r = 0; r < rows; ++r) {
    const TQLTableRow& src = *(*FRows)[r];
    TQLTableRow& dst = *(*R)[r];
    dst.VAlign = src.VAlign;
    dst.PageBreakBefore = src.PageBreakBefore;
    dst.KeepTogether = src.KeepTogether;
    for (int32_t c = 0; c < cols; ++c) {
      // A null slot is covered by a merged cell and must stay null in the copy. With a cell of
      // ColSpan 2 at column 0, column 1 is null here, and the copied ColSpan of 2 accounts for it.
      if (!src[c]) {
        dst.PutCell(c, nullptr);
        continue;
      }
      QLCopyTableCell(*src[c], *dst[c]);
    }
  }
  return R;
}

// The base part is copied from whatever item is given; the rest needs another table. Assigning a
// table to itself stops before its own rows are replaced.
void TQLTableItemInfo::Assign(const TCustomQLItemInfo& Source) {
  TQLFullLineItemInfo::Assign(Source);
  const auto* T = dynamic_cast<const TQLTableItemInfo*>(&Source);
  if (!T || T == this) return;
  CellVSpacing = T->CellVSpacing;
  CellHSpacing = T->CellHSpacing;
  CellHPadding = T->CellHPadding;
  CellVPadding = T->CellVPadding;
  BorderWidth = T->BorderWidth;
  BestWidth = T->BestWidth;
  RowBandSize = T->RowBandSize;
  ColBandSize = T->ColBandSize;
  HeadingRowCount = T->HeadingRowCount;
  CellBorderWidth = T->CellBorderWidth;
  HRuleWidth = T->HRuleWidth;
  VRuleWidth = T->VRuleWidth;
  BorderHSpacing = T->BorderHSpacing;
  BorderVSpacing = T->BorderVSpacing;
  BorderStyle = T->BorderStyle;
  CellBorderStyle = T->CellBorderStyle;
  HOutermostRule = T->HOutermostRule;
  VOutermostRule = T->VOutermostRule;
  Options = T->Options;
  PrintOptions = T->PrintOptions;
  TextRowSeparator = T->TextRowSeparator;
  TextColSeparator = T->TextColSeparator;
  BackgroundImageFileName = T->BackgroundImageFileName;
  VisibleBorders = T->VisibleBorders;
  if (T->StoredColWidths)
    StoredColWidths = std::make_unique<TQLTableStoredColWidths>(*T->StoredColWidths);
  Opacity = T->Opacity;
  BackgroundImage = T->BackgroundImage ? T->BackgroundImage->Clone() : nullptr;
  BackgroundStyle = T->BackgroundStyle;
  FColors = T->FColors;
  // Read before FRows is replaced, because that assignment destroys the old grid. The source's
  // document is used when this table has none yet.
  TCustomQLData* main = FRows->FMainQLData ? FRows->FMainQLData : T->FRows->FMainQLData;
  FRows = T->CloneRows();
  // CloneRows made the grid in the name of the source table. Without these steps the rows would go
  // on pointing to T, which may be destroyed before this table.
  FRows->FTable = this;
  FRows->FMainQLData = main;
  for (int32_t r = 0; r < FRows->Count(); ++r) (*FRows)[r]->FRows = FRows.get();
  // The layout values described the rows just replaced, so they go back to their defaults.
  Fmt = {};
}

// ---------------------------------------------------------------------------------------
// Ordinal properties by name, through the published-property tables of tables and cells

bool TQLTableItemInfo::GetTableIntProperty(const std::string& Name, int32_t& Value) const {
  return QLGetTableOrdProperty(*this, Name, Value);
}

bool TQLTableItemInfo::SetTableIntProperty(const std::string& Name, int32_t Value) {
  return QLSetTableOrdProperty(*this, Name, Value);
}

// Both checks come before the write, so a bad position or an unknown name throws with the cell
// unchanged. GetCell also gives null for a slot covered by a merged cell, which is refused in the
// same way.
void TQLTableItemInfo::ChangeCellIntProperty(int32_t /*ItemNo*/, const std::string& Name,
                                             int32_t Value, int32_t Row, int32_t Col,
                                             bool /*AffectSize*/, bool /*AffectWidth*/) {
  TQLTableCellData* Cell = GetCell(Row, Col);
  if (!Cell) throw EQuilletError("Invalid row or column index");
  int32_t old = 0;
  if (!QLGetCellOrdProperty(*Cell, Name, old)) throw EQuilletError("Unknown cell property " + Name);
  // Set first: a value the property cannot take raises before anything is recorded.
  QLSetCellOrdProperty(*Cell, Name, Value);
  if (Recording()) {
    TQLEditQLData* E = QLTableEditor(*this);
    E->BeginUndoSequence(qlutTableCell, true);
    E->AddUndo(std::make_unique<TQLUndoModifyCellIntProperty>(this, Row, Col, Name, old, Value));
  }
  Changed();
}

// Follows the steps of ChangeCellIntProperty for the table itself, with the text typed in the cell
// editor merged into the undo list first.
void TQLTableItemInfo::ChangeTableIntProperty(const std::string& Name, int32_t Value,
                                              bool /*AffectSize*/, bool /*AffectWidth*/) {
  int32_t old = 0;
  if (!GetTableIntProperty(Name, old)) throw EQuilletError("Unknown table property " + Name);
  SetTableIntProperty(Name, Value);
  if (Recording()) {
    TQLEditQLData* E = QLTableEditor(*this);
    // What was typed in the cell editor comes before the property change.
    MergeInplaceUndo(false);
    E->BeginUndoSequence(qlutTable, true);
    E->AddUndo(std::make_unique<TQLUndoModifyTableIntProperty>(this, Name, old, Value));
  }
  Changed();
}

// ---- row properties

bool TQLUndoRowProperty::Get(const TQLTableItemInfo& Table, int32_t Row, TKind Kind,
                             int32_t& Value) {
  // A row out of range gives false and leaves Value alone; ChangeRowProperty turns that into an
  // exception.
  if (Row < 0 || Row >= Table.GetRowCount()) return false;
  const TQLTableRow& R = *Table.Rows()[Row];
  // The three properties travel as integers, so one undo record type serves them all.
  Value = Kind == rpVAlign            ? int32_t(R.VAlign)
          : Kind == rpPageBreakBefore ? int32_t(R.PageBreakBefore)
                                      : int32_t(R.KeepTogether);
  return true;
}

// Writes the value for direct edits and undo records alike. For the two flags, any value other
// than 0 counts as true.
bool TQLUndoRowProperty::Put(TQLTableItemInfo& Table, int32_t Row, TKind Kind, int32_t Value) {
  if (Row < 0 || Row >= Table.GetRowCount()) return false;
  TQLTableRow& R = *Table.Rows()[Row];
  switch (Kind) {
    case rpVAlign:
      R.VAlign = static_cast<TQLCellVAlign>(Value);
      // The cell editor shows its text where the row now puts it.
      Table.UpdateInplaceVAlign();
      break;
    case rpPageBreakBefore:
      R.PageBreakBefore = Value != 0;
      break;
    case rpKeepTogether:
      R.KeepTogether = Value != 0;
      break;
  }
  Table.Changed();
  return true;
}

void TQLUndoRowProperty::Set(int32_t Value) {
  // The table may be gone by the time the record is used. FAlive tells this before FTable is
  // followed.
  if (FAlive.expired()) return;
  Put(*FTable, FRow, FKind, Value);
}

namespace {

void ChangeRowProperty(TQLTableItemInfo& T, int32_t Row, TQLUndoRowProperty::TKind Kind,
                       int32_t Value, bool Recording) {
  int32_t Old = 0;
  if (!TQLUndoRowProperty::Get(T, Row, Kind, Old))
    throw EQuilletError("Invalid row or column index");
  // An equal value adds no undo step and does not mark the table changed.
  if (Old == Value) return;
  if (Recording) {
    TQLEditQLData* E = QLTableEditor(T);
    // What was typed in the cell editor comes before the row's change.
    T.MergeInplaceUndo(false);
    E->BeginUndoSequence(qlutTable, true);
    E->AddUndo(std::make_unique<TQLUndoRowProperty>(&T, Row, Kind, Old, Value));
  }
  TQLUndoRowProperty::Put(T, Row, Kind, Value);
}

}  // namespace

void TQLTableItemInfo::SetRowVAlign(TQLCellVAlign Value, int32_t Row) {
  ChangeRowProperty(*this, Row, TQLUndoRowProperty::rpVAlign, int32_t(Value), Recording());
}

void TQLTableItemInfo::SetRowPageBreakBefore(bool Value, int32_t Row) {
  ChangeRowProperty(*this, Row, TQLUndoRowProperty::rpPageBreakBefore, Value, Recording());
}

void TQLTableItemInfo::SetRowKeepTogether(bool Value, int32_t Row) {
  ChangeRowProperty(*this, Row, TQLUndoRowProperty::rpKeepTogether, Value, Recording());
}

}  // namespace vellumo::rtf
