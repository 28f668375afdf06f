// Table properties that need more than a write by name: the visible sides of borders and the
// background pictures with their own undo records, the padding pair, copying the table-level
// properties of another table; the walks that carry style upkeep and unit conversion into the
// cells; keyboard focus on links and controls inside cells; the caret entering a table from
// its document; and arrow keys extending a cell selection.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/QLTableStreaming.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

// The visible sides of the table's border (Row = Col = -1) or of a cell's.
class TQLUndoVisibleBorders : public TQLUndoInfo {
 public:
  TQLUndoVisibleBorders(TQLTableItemInfo* Table, int32_t Row, int32_t Col,
                        const TQLBooleanRect& Old, const TQLBooleanRect& New)
      : FTable(Table), FAlive(Table->LifeToken()), FRow(Row), FCol(Col), FOld(Old), FNew(New) {}
  void Undo() override { Set(FOld); }
  void Redo() override { Set(FNew); }

 private:
  void Set(const TQLBooleanRect& V) {
    if (FAlive.expired()) return;
    TQLBooleanRect* Target = &FTable->VisibleBorders;
    if (FRow >= 0) {
      TQLTableCellData* Cell = FTable->GetCell(FRow, FCol);
      if (!Cell) return;
      Target = &Cell->VisibleBorders;
    }
    Target->Assign(V);
    FTable->Changed();
  }
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow, FCol;
  TQLBooleanRect FOld, FNew;
};

// A background picture of the table (Row = Col = -1) or of a cell: the record keeps the
// picture that is not in place (the old one after the change, the new one after undo).
class TQLUndoBackgroundImage : public TQLUndoInfo {
 public:
  TQLUndoBackgroundImage(TQLTableItemInfo* Table, int32_t Row, int32_t Col,
                         std::unique_ptr<TGraphic> Kept)
      : FTable(Table), FAlive(Table->LifeToken()), FRow(Row), FCol(Col), FKept(std::move(Kept)) {}
  void Undo() override { Swap(); }
  void Redo() override { Swap(); }

 private:
  void Swap() {
    if (FAlive.expired()) return;
    std::unique_ptr<TGraphic>* Slot = &FTable->BackgroundImage;
    if (FRow >= 0) {
      TQLTableCellData* Cell = FTable->GetCell(FRow, FCol);
      if (!Cell) return;
      Slot = &Cell->BackgroundImage;
    }
    std::swap(*Slot, FKept);
    FTable->Changed();
  }
  TQLTableItemInfo* FTable;
  std::weak_ptr<bool> FAlive;
  int32_t FRow, FCol;
  std::unique_ptr<TGraphic> FKept;
};

// Runs Set as one undo step of Kind of an inserted table in an editor (what was typed in the
// cell editor comes first); Record gives the step's record. Elsewhere Set alone runs.
template <class TSet, class TRecord>
void Undoable(TQLTableItemInfo& T, TQLUndoType Kind, bool Recording, TSet&& Set,
              TRecord&& Record) {
  if (!Recording) {
    Set();
    return;
  }
  TQLEditQLData* E = QLTableEditor(T);
  T.MergeInplaceUndo(false);
  E->BeginUndoSequence(Kind, true);
  E->AddUndo(Record());
  Set();
}

TQLTableCellData& CellAt(TQLTableItemInfo& T, int32_t Row, int32_t Col) {
  TQLTableCellData* Cell = T.GetCell(Row, Col);
  if (!Cell) throw EQuilletError("Invalid row or column index");
  return *Cell;
}

// The picture a table or cell keeps for Value: a copy, or none for an empty picture.
std::unique_ptr<TGraphic> PictureCopy(const TGraphic* Value) {
  if (!Value || Value->Empty()) return nullptr;
  return Value->Clone();
}

// Calls Fn for every existing cell, row by row, column by column.
template <class TFn>
void ForEachCell(const TQLTableItemInfo& T, TFn&& Fn) {
  for (int32_t r = 0; r < T.GetRowCount(); ++r)
    for (int32_t c = 0; c < T.GetColCount(); ++c)
      if (TQLTableCellData* Cell = T.GetCell(r, c)) Fn(*Cell, r, c);
}

// The document that holds a cell's items now: the in-place editor's while it edits the cell.
TCustomQLFormattedData& CellDoc(TQLTableItemInfo& T, TQLTableCellData& Cell) {
  int32_t r, c;
  if (TQLTableInplaceEdit* Ed = T.GetEditedCell(r, c); Ed && Ed->Cell() == &Cell)
    return Ed->Data();
  return Cell;
}

// One undo step of the table's editor E (none: not recorded) for several changes: opened
// here, closed when it goes, also when a change throws.
class TUndoGroup {
 public:
  explicit TUndoGroup(TQLEditQLData* AE) : E(AE) {
    if (!E) return;
    E->BeginUndoSequence(qlutTable, true);
    E->SetUndoGroupMode(true);
  }
  ~TUndoGroup() {
    if (E) E->SetUndoGroupMode(false);
  }
  TUndoGroup(const TUndoGroup&) = delete;
  TUndoGroup& operator=(const TUndoGroup&) = delete;

 private:
  TQLEditQLData* E;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Borders, pictures, padding

void TQLTableItemInfo::SetTableVisibleBorders(bool Left, bool Top, bool Right, bool Bottom) {
  if (VisibleBorders.IsEqual2(Left, Top, Right, Bottom)) return;
  TQLBooleanRect New;
  New.SetValues(Left, Top, Right, Bottom);
  const TQLBooleanRect Old = VisibleBorders;
  Undoable(
      *this, qlutTable, Recording(), [&] { VisibleBorders.Assign(New); },
      [&] { return std::make_unique<TQLUndoVisibleBorders>(this, -1, -1, Old, New); });
  Changed();
}

void TQLTableItemInfo::SetCellVisibleBorders(bool Left, bool Top, bool Right, bool Bottom,
                                             int32_t Row, int32_t Col) {
  TQLTableCellData& Cell = CellAt(*this, Row, Col);
  if (Cell.VisibleBorders.IsEqual2(Left, Top, Right, Bottom)) return;
  TQLBooleanRect New;
  New.SetValues(Left, Top, Right, Bottom);
  const TQLBooleanRect Old = Cell.VisibleBorders;
  Undoable(
      *this, qlutTableCell, Recording(), [&] { Cell.VisibleBorders.Assign(New); },
      [&] { return std::make_unique<TQLUndoVisibleBorders>(this, Row, Col, Old, New); });
  Changed();
}

void TQLTableItemInfo::SetBackgroundImage(const TGraphic* Value) {
  if (Value && Value == BackgroundImage.get()) return;
  std::unique_ptr<TGraphic> New = PictureCopy(Value);
  if (!New && !BackgroundImage) return;
  if (Recording()) {
    // The record takes the old picture; the table takes the copy.
    Undoable(
        *this, qlutTable, true, [&] { BackgroundImage = std::move(New); },
        [&] { return std::make_unique<TQLUndoBackgroundImage>(this, -1, -1, std::move(BackgroundImage)); });
  } else {
    BackgroundImage = std::move(New);
  }
  Changed();
}

void TQLTableItemInfo::SetCellBackgroundImage(const TGraphic* Value, int32_t Row, int32_t Col) {
  TQLTableCellData& Cell = CellAt(*this, Row, Col);
  if (Value && Value == Cell.BackgroundImage.get()) return;
  std::unique_ptr<TGraphic> New = PictureCopy(Value);
  if (!New && !Cell.BackgroundImage) return;
  if (Recording()) {
    Undoable(
        *this, qlutTableCell, true, [&] { Cell.BackgroundImage = std::move(New); },
        [&] {
          return std::make_unique<TQLUndoBackgroundImage>(this, Row, Col,
                                                          std::move(Cell.BackgroundImage));
        });
  } else {
    Cell.BackgroundImage = std::move(New);
  }
  Changed();
}

void TQLTableItemInfo::SetBackgroundStyle(TQLItemBackgroundStyle Value) {
  if (BackgroundStyle == Value) return;
  if (State.Has(qltsInserted)) {
    ChangeTableIntProperty("BackgroundStyle", int32_t(Value), false, false);
    return;
  }
  BackgroundStyle = Value;
}

TQLStyleLength TQLTableItemInfo::GetCellPadding() const {
  int32_t V = 0;
  GetTableIntProperty("CellPadding", V);
  return V;
}

void TQLTableItemInfo::SetCellPadding(TQLStyleLength Value) {
  if (CellHPadding == Value && CellVPadding == Value) return;
  if (!State.Has(qltsInserted)) {
    CellHPadding = CellVPadding = Value;
    return;
  }
  // Two changes, one step for the user.
  TQLEditQLData* E = Recording() ? QLTableEditor(*this) : nullptr;
  if (E) MergeInplaceUndo(false);
  TUndoGroup Group(E);
  if (CellHPadding != Value) ChangeTableIntProperty("CellHPadding", Value, true, true);
  if (CellVPadding != Value) ChangeTableIntProperty("CellVPadding", Value, true, true);
  UpdateInplacePaddings();
}

namespace {

// The ordinal table properties AssignProperties copies through the setters, in its order
// (the picture comes between the first and the second).
const char* const kAssignedFirst[] = {"BestWidth"};
const char* const kAssignedLater[] = {
    "BackgroundStyle", "HeadingRowCount", "BorderWidth", "BorderStyle", "BorderVSpacing",
    "BorderHSpacing", "CellBorderWidth", "Opacity", "CellHPadding", "CellVPadding",
    "CellBorderStyle", "VRuleWidth", "HRuleWidth", "CellVSpacing", "CellHSpacing",
    "VOutermostRule", "HOutermostRule", "RowBandSize", "ColBandSize", "Color", "BorderColor",
    "BorderLightColor", "CellBorderColor", "CellBorderLightColor", "HeadingRowColor",
    "LastRowColor", "OddRowsColor", "EvenRowsColor", "FirstColumnColor", "LastColumnColor",
    "OddColumnsColor", "EvenColumnsColor", "VRuleColor", "HRuleColor"};

bool SamePicture(const std::unique_ptr<TGraphic>& A, const std::unique_ptr<TGraphic>& B) {
  if (!A || !B) return !A == !B;
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
  TMemoryStream SA, SB;
  A->SaveToStream(SA);
  B->SaveToStream(SB);
  return SA.Bytes() == SB.Bytes();
}

}  // namespace

void TQLTableItemInfo::AssignProperties(const TQLTableItemInfo& Source) {
  if (&Source == this) return;
  auto Differs = [&](const char* Name) {
    int32_t Mine = 0, Theirs = 0;
    return Source.GetTableIntProperty(Name, Theirs) && GetTableIntProperty(Name, Mine) &&
           Mine != Theirs;
  };
  bool Any = !SamePicture(BackgroundImage, Source.BackgroundImage);
  for (const char* Name : kAssignedFirst) Any = Any || Differs(Name);
  for (const char* Name : kAssignedLater) Any = Any || Differs(Name);
  if (!Any) {
    // Nothing that records undo changes: the fields written directly are taken alone.
    Options = Source.Options;
    PrintOptions = Source.PrintOptions;
    BackgroundImageFileName = Source.BackgroundImageFileName;
    TextRowSeparator = Source.TextRowSeparator;
    TextColSeparator = Source.TextColSeparator;
    return;
  }
  TQLEditQLData* E = Recording() ? QLTableEditor(*this) : nullptr;
  if (E) MergeInplaceUndo(false);
  TUndoGroup Group(E);
  Options = Source.Options;
  PrintOptions = Source.PrintOptions;
  // An ordinal property through the setter, when its value differs.
  auto Ord = [&](const char* Name) {
    int32_t Mine = 0, Theirs = 0;
    if (!Source.GetTableIntProperty(Name, Theirs) || !GetTableIntProperty(Name, Mine)) return;
    if (Mine == Theirs) return;
    if (State.Has(qltsInserted))
      ChangeTableIntProperty(Name, Theirs, true, true);
    else
      SetTableIntProperty(Name, Theirs);
  };
  for (const char* Name : kAssignedFirst) Ord(Name);
  if (!SamePicture(BackgroundImage, Source.BackgroundImage))
    SetBackgroundImage(Source.BackgroundImage.get());
  BackgroundImageFileName = Source.BackgroundImageFileName;
  TextRowSeparator = Source.TextRowSeparator;
  TextColSeparator = Source.TextColSeparator;
  for (const char* Name : kAssignedLater) Ord(Name);
  Changed();
}

// ---------------------------------------------------------------------------------------
// Walks into the cells

int32_t TQLTableItemInfo::GetSoftPageBreakDY(int32_t Data) const {
  if (Data >= 0 && Data < Fmt.RowStarts.Count()) return Fmt.RowStarts[Data];
  return Fmt.FHeight;
}

void TQLTableItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLFullLineItemInfo::MarkStylesInUse(Data);
  ForEachCell(*this, [&](TQLTableCellData& Cell, int32_t, int32_t) {
    const TCustomQLData& D = CellDoc(const_cast<TQLTableItemInfo&>(*this), Cell);
    for (int32_t i = 0; i < D.ItemCount(); ++i) D.GetItem(i)->MarkStylesInUse(Data);
  });
}

void TQLTableItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLFullLineItemInfo::UpdateStyles(Data);
  ForEachCell(*this, [&](TQLTableCellData& Cell, int32_t, int32_t) {
    TCustomQLData& D = CellDoc(*this, Cell);
    for (int32_t i = 0; i < D.ItemCount(); ++i) D.GetItem(i)->UpdateStyles(Data);
  });
}

void TQLTableItemInfo::ChangeTextStyles(const TQLIntegerList* TextMapList,
                                        const TQLIntegerList* NewIndices,
                                        TQLIntegerList* OldIndices, int32_t& Index) {
  TQLFullLineItemInfo::ChangeTextStyles(TextMapList, NewIndices, OldIndices, Index);
  ForEachCell(*this, [&](TQLTableCellData& Cell, int32_t, int32_t) {
    CellDoc(*this, Cell).ChangeTextStyles(TextMapList, NewIndices, OldIndices, Index);
  });
}

void TQLTableItemInfo::ChangeParagraphStyles(const TQLIntegerList* ParaMapList,
                                             const TQLIntegerList* NewIndices,
                                             TQLIntegerList* OldIndices, int32_t& Index) {
  TQLFullLineItemInfo::ChangeParagraphStyles(ParaMapList, NewIndices, OldIndices, Index);
  ForEachCell(*this, [&](TQLTableCellData& Cell, int32_t, int32_t) {
    CellDoc(*this, Cell).ChangeParagraphStyles(ParaMapList, NewIndices, OldIndices, Index);
  });
}

void TQLTableItemInfo::ConvertToDifferentUnits(TQLStyleUnits Units, TQLStyle& Style,
                                               bool Recursive) {
  TQLFullLineItemInfo::ConvertToDifferentUnits(Units, Style, Recursive);
  ForEachCell(*this, [&](TQLTableCellData& Cell, int32_t, int32_t) {
    CellDoc(*this, Cell).ConvertToDifferentUnits(Units, Style, Recursive);
    Cell.BestHeight = Style.GetAsDifferentUnits(Cell.BestHeight, Units);
    // A percentage or automatic width stays.
    if (Cell.BestWidth > 0) Cell.BestWidth = Style.GetAsDifferentUnits(Cell.BestWidth, Units);
  });
  for (TQLStyleLength* L : {&BorderWidth, &BorderVSpacing, &BorderHSpacing, &CellBorderWidth,
                            &CellHPadding, &CellVPadding, &VRuleWidth, &HRuleWidth, &CellVSpacing,
                            &CellHSpacing})
    *L = Style.GetAsDifferentUnits(*L, Units);
  if (BestWidth > 0) BestWidth = Style.GetAsDifferentUnits(BestWidth, Units);
  Changed();
}

// ---------------------------------------------------------------------------------------
// Keyboard focus inside cells

namespace {

// The next (previous) item of Doc after From (from the start or end for -1) that takes the
// focus, walking into the tables among its items; Doc's focused item becomes it.
bool NextFocusIn(TCustomQLFormattedData& Doc, int32_t From, bool Forward,
                 TCustomQLData*& TopData, int32_t& TopItem, int32_t Depth);

bool TableFocus(TQLTableItemInfo& T, bool Forward, TCustomQLData*& TopData, int32_t& TopItem,
                int32_t Depth);

bool NextFocusIn(TCustomQLFormattedData& Doc, int32_t From, bool Forward,
                 TCustomQLData*& TopData, int32_t& TopItem, int32_t Depth) {
  const TQLStyle* S = Doc.GetQLStyle();
  const int32_t Count = Doc.ItemCount();
  if (!S || Depth > 32) return false;
  if (From < -1 || From >= Count) From = -1;
  // Inside a table that holds the focus, the walk goes on there first.
  if (From >= 0)
    if (auto* T = dynamic_cast<TQLTableItemInfo*>(Doc.GetItem(From));
        T && T->FocusedCellRow >= 0 && TableFocus(*T, Forward, TopData, TopItem, Depth + 1)) {
      Doc.FocusedItemNo = From;
      return true;
    }
  const int32_t Step = Forward ? 1 : -1;
  for (int32_t i = From < 0 ? (Forward ? 0 : Count - 1) : From + Step; i >= 0 && i < Count;
       i += Step) {
    if (Doc.IsItemHidden(i)) continue;
    TCustomQLItemInfo* Item = Doc.GetItem(i);
    if (Item->GetBoolValueEx(qlbpAllowsFocus, S)) {
      Doc.FocusedItemNo = i;
      TopData = &Doc;
      TopItem = i;
      return true;
    }
    if (auto* T = dynamic_cast<TQLTableItemInfo*>(Item)) {
      T->FocusedCellRow = T->FocusedCellCol = -1;
      if (TableFocus(*T, Forward, TopData, TopItem, Depth + 1)) {
        Doc.FocusedItemNo = i;
        return true;
      }
    }
  }
  Doc.FocusedItemNo = -1;
  return false;
}

bool TableFocus(TQLTableItemInfo& T, bool Forward, TCustomQLData*& TopData, int32_t& TopItem,
                int32_t Depth) {
  const int32_t Rows = T.GetRowCount(), Cols = T.GetColCount();
  if (T.FocusedCellRow < 0 || T.FocusedCellRow >= Rows || T.FocusedCellCol < 0 ||
      T.FocusedCellCol >= Cols || !T.GetCell(T.FocusedCellRow, T.FocusedCellCol))
    T.FocusedCellRow = T.FocusedCellCol = -1;
  int32_t r = T.FocusedCellRow, c = T.FocusedCellCol;
  int32_t From = -1;
  if (r < 0) {
    if (Forward) {
      r = c = 0;
    } else if (!T.Rows().GetMainCell(Rows - 1, Cols - 1, r, c)) {
      r = c = -1;
    }
  } else {
    From = CellDoc(T, *T.GetCell(r, c)).FocusedItemNo;
  }
  // Reading order over the positions; covered positions hold no cell and are passed.
  while (r >= 0 && r < Rows && c >= 0 && c < Cols) {
    if (TQLTableCellData* Cell = T.GetCell(r, c)) {
      if (NextFocusIn(CellDoc(T, *Cell), From, Forward, TopData, TopItem, Depth)) {
        T.FocusedCellRow = r;
        T.FocusedCellCol = c;
        return true;
      }
      CellDoc(T, *Cell).FocusedItemNo = -1;
    }
    From = -1;
    if (Forward) {
      if (++c == Cols) c = 0, ++r;
    } else {
      if (--c < 0) c = Cols - 1, --r;
    }
  }
  T.FocusedCellRow = T.FocusedCellCol = -1;
  return false;
}

}  // namespace

bool TQLTableItemInfo::MoveFocus(bool GoForward, TCustomQLData*& TopLevelQLData,
                                 int32_t& TopLevelItemNo) {
  return TableFocus(*this, GoForward, TopLevelQLData, TopLevelItemNo, 0);
}

void TQLTableItemInfo::ClearFocus() {
  if (TQLTableCellData* Cell = GetCell(FocusedCellRow, FocusedCellCol)) {
    if (Cell->FocusedItemNo >= 0 && Cell->FocusedItemNo < Cell->ItemCount())
      if (auto* T = dynamic_cast<TQLTableItemInfo*>(Cell->GetItem(Cell->FocusedItemNo)))
        T->ClearFocus();
    Cell->FocusedItemNo = -1;
  }
  FocusedCellRow = FocusedCellCol = -1;
}

bool TQLTableItemInfo::AdjustFocusToControl(const TQLWindowControl* Control,
                                            TCustomQLData*& TopLevelQLData,
                                            int32_t& TopLevelItemNo) {
  int32_t r, i, c;
  if (!GetCellWhichOwnsControl(Control, r, i, c)) return false;
  ClearFocus();
  TQLTableCellData& Cell = *GetCell(r, c);
  FocusedCellRow = r;
  FocusedCellCol = c;
  Cell.FocusedItemNo = i;
  TCustomQLFormattedData& Doc = CellDoc(*this, Cell);
  if (auto* T = dynamic_cast<TQLTableItemInfo*>(Doc.GetItem(i)))
    return T->AdjustFocusToControl(Control, TopLevelQLData, TopLevelItemNo);
  TopLevelQLData = &Cell;
  TopLevelItemNo = i;
  return true;
}

// ---------------------------------------------------------------------------------------
// The caret enters the table; arrow keys over a cell selection

bool TQLTableItemInfo::EnterItem(TQLEnterDirection From, int32_t Coord) {
  const int32_t Rows = GetRowCount(), Cols = GetColCount();
  if (Rows == 0 || Cols == 0 || !Options.Has(qltoEditing)) return false;
  int32_t r = 0, c = 0;
  switch (From) {
    case qledLeft:
      CreateInplace(-1, 0, 0, true, true, false, true, false);
      return true;
    case qledRight:
      if (FRows->GetMainCell(Rows - 1, Cols - 1, r, c))
        CreateInplace(-1, r, c, true, false, true, true, false);
      return true;
    case qledTop:
    case qledBottom: {
      const int32_t Col = GetColAt(Coord);
      if (Col < 0) return false;
      if (!FRows->GetMainCell(From == qledTop ? 0 : Rows - 1, Col, r, c)) return false;
      CreateInplace(-1, r, c, true, From == qledTop, From == qledBottom, true, false);
      int32_t er, ec;
      TQLTableInplaceEdit* Ed = GetEditedCell(er, ec);
      if (!Ed || er != r || ec != c) return true;
      TQLEditQLData& D = Ed->Data();
      if (D.DrawItems.Count() == 0) return true;
      // The caret goes under (over) the point the caret came from: in the first line, or in
      // the last one at the document's bottom.
      TBitmap Bitmap{1, 1, pf32bit};
      TCanvas Canvas{Bitmap};
      const int32_t X = Coord - Fmt.ColStarts[Col];
      const int32_t Y = From == qledTop ? D.DrawItems[0]->Top : D.DocumentHeight - 1;
      int32_t No = -1, Offs = -1, ItemNo = -1, ItemOffs = -1;
      D.FindDrawItemForSel(Canvas, X, Y, No, Offs, false, true);
      if (No < 0) return true;
      D.DrawItem2Item(No, Offs, ItemNo, ItemOffs);
      if (ItemNo >= 0) Ed->SetSelection(ItemNo, ItemNo, ItemOffs, ItemOffs);
      return true;
    }
  }
  return false;
}

bool TQLTableItemInfo::KeyDown(uint16_t Key, TShiftState /*Shift*/) {
  if (!State.Has(qltsSelExists) || Options.Has(qltoNoCellSelect)) return false;
  TCustomQLData* Main = MainQLData();
  if (auto* E = dynamic_cast<TQLEditQLData*>(Main); E && !E->AllowSelection) return false;
  if (!dynamic_cast<TCustomQLFormattedData*>(Main)) return false;
  // An anchor the grid no longer has (rows or columns deleted since) holds no selection.
  const int32_t Rows = GetRowCount(), Cols = GetColCount();
  if (FSelStartRow < 0 || FSelStartRow >= Rows || FSelStartCol < 0 || FSelStartCol >= Cols ||
      FSelStartRow + FSelRowOffs < 0 || FSelStartRow + FSelRowOffs >= Rows ||
      FSelStartCol + FSelColOffs < 0 || FSelStartCol + FSelColOffs >= Cols)
    return false;
  int32_t dr = 0, dc = 0;
  switch (Key) {
    case 37:  // left
      dc = -1;
      break;
    case 38:  // up
      dr = -1;
      break;
    case 39:  // right
      dc = 1;
      break;
    case 40:  // down
      dr = 1;
      break;
    default:
      break;
  }
  const int32_t r = FSelStartRow + FSelRowOffs + dr, c = FSelStartCol + FSelColOffs + dc;
  if (r >= 0 && r < Rows && c >= 0 && c < Cols) {
    FSelRowOffs += dr;
    FSelColOffs += dc;
  }
  if (FSelRowOffs != 0 || FSelColOffs != 0)
    State.Include(qltsSelExists);
  else if (FStoredInplace.Stored)
    State.Exclude(qltsSelExists);
  MarkSelectedCells();
  if (auto* Root = dynamic_cast<TQLControlData*>(Main->GetAbsoluteRootData()))
    Root->InvalidateControl();
  if (!State.Has(qltsSelExists)) {
    RestoreInplace();
    FStoredInplace.Stored = false;
  }
  return true;
}

}  // namespace vellumo::rtf
