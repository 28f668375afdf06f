// The window side of a table's in-place cell editor: messages posted to the editor's window
// (the caret leaving the cell), the editor's mouse and drag events passed on to the main
// editor, deferred events of the main editor, and the controls the cells hold.
#include <algorithm>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

// The root document of the table's document, when it is an editor's.
TQLEditQLData* RootEditor(const TQLTableItemInfo& T) {
  TCustomQLData* Main = T.MainQLData();
  return Main ? dynamic_cast<TQLEditQLData*>(Main->GetAbsoluteRootData()) : nullptr;
}

int32_t IndexOf(const TCustomQLData& Data, const TCustomQLItemInfo* Item) {
  for (int32_t i = 0; i < Data.ItemCount(); ++i)
    if (Data.GetItem(i) == Item) return i;
  return -1;
}

// The table's item number in the root document: climbs from a table in a cell to the table
// holding that cell, up to the root. -1 when a link is missing.
int32_t RootItemNo(const TQLTableItemInfo& T) {
  const TQLTableItemInfo* Item = &T;
  for (int depth = 0; depth < 64 && Item; ++depth) {
    TCustomQLData* Data = Item->MainQLData();
    if (!Data) return -1;
    const auto* Cell = dynamic_cast<const TQLTableCellData*>(Data);
    if (!Cell) return IndexOf(*Data, Item);
    Item = Cell->GetTable();
  }
  return -1;
}

// The item of Data that holds the control: a control item, or a table one of whose cells
// holds it; -1 for none.
int32_t FindControlItemNo(const TCustomQLData& Data, const TQLWindowControl* AControl) {
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    const TCustomQLItemInfo* Item = Data.GetItem(i);
    if (const auto* C = dynamic_cast<const TQLControlItemInfo*>(Item);
        C && C->OwnsControl(AControl))
      return i;
    if (const auto* T = dynamic_cast<const TQLTableItemInfo*>(Item); T && T->OwnsControl(AControl))
      return i;
  }
  return -1;
}

// The direction of a move between cells for the side the caret left by.
TQLCellDirection CellDirection(TQLGetOutDirection D) {
  switch (D) {
    case qldLeft:
      return qlcdLeft;
    case qldUp:
      return qlcdUp;
    case qldRight:
      return qlcdRight;
    default:
      return qlcdDown;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The main editor's deferred events

void TQLEditQLData::PostEvent(std::unique_ptr<TQLMessageData> Data) {
  if (!Window || !Data) return;
  std::weak_ptr<bool> Alive = FAlive;
  // The object travels with the call and is freed when the call is done or dropped.
  std::shared_ptr<TQLMessageData> Held(Data.release());
  Window->PostCall([this, Alive, Held] {
    if (Alive.expired()) return;
    const TQLMessageData& M = *Held;
    if (M.Event == qletQLMouseDown && OnQLMouseDown)
      OnQLMouseDown(M.Button, M.Shift, M.ItemNo, M.X, M.Y);
    else if (M.Event == qletQLMouseUp && OnQLMouseUp)
      OnQLMouseUp(M.Button, M.Shift, M.ItemNo, M.X, M.Y);
  });
}

// ---------------------------------------------------------------------------------------
// The in-place editor's window

IQLWindowServices* TQLTableInplaceEdit::Window() const {
  TQLEditQLData* Root = RootEditor(*FTable);
  return Root ? Root->Window : nullptr;
}

bool TQLTableInplaceEdit::PostMessage(uint32_t Msg, int32_t Param) {
  IQLWindowServices* W = Window();
  if (!W) return false;
  std::weak_ptr<bool> Alive = FAlive;
  TQLTableItemInfo* Table = FTable;  // it owns this editor, so it outlives it
  W->PostCall([Alive, Table, Self = this, Msg, Param] {
    if (!Alive.expired()) Table->InplaceWindowMessage(Self, Msg, Param);
  });
  return true;
}

void QLRouteInplaceEvents(TQLTableItemInfo& Table, TQLTableInplaceEdit& Editor) {
  TQLTableItemInfo* T = &Table;
  TQLTableInplaceEdit* E = &Editor;
  Editor.OnCaretGetOut = [T, E](TQLGetOutDirection Direction) {
    IQLWindowServices* W = E->Window();
    T->InplaceCaretGetOut(Direction, W && (W->GetKeyboardShift() & ssShift));
  };
  TQLEditQLData* Root = RootEditor(Table);
  if (!Root || Table.MainQLData() != Root) return;
  // Presses and releases reach the main editor as deferred events of its own, at the point
  // in its window and with the table's item; moves and drags are passed on at once.
  auto post = [T, E, Root](TQLMessageEvent Event, TMouseButton Button, TShiftState Shift, int32_t X,
                           int32_t Y) {
    auto M = std::make_unique<TQLMessageData>();
    M->Event = Event;
    M->Button = Button;
    M->Shift = Shift;
    M->X = X + E->Left;
    M->Y = Y + E->Top;
    M->ItemNo = RootItemNo(*T);
    Root->PostEvent(std::move(M));
  };
  Editor.OnMouseDown = [post](TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    post(qletQLMouseDown, Button, Shift, X, Y);
  };
  Editor.OnMouseUp = [post](TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
    post(qletQLMouseUp, Button, Shift, X, Y);
  };
  Editor.OnMouseMove = [E, Root](TShiftState Shift, int32_t X, int32_t Y) {
    if (Root->OnMouseMove) Root->OnMouseMove(Shift, X + E->Left, Y + E->Top);
  };
  Editor.OnDragOver = [E, Root](void* Source, int32_t X, int32_t Y, bool& Accept) {
    if (Root->OnDragOver) Root->OnDragOver(Source, X + E->Left, Y + E->Top, Accept);
  };
  Editor.OnDragDrop = [E, Root](void* Source, int32_t X, int32_t Y) {
    if (Root->OnDragDrop) Root->OnDragDrop(Source, X + E->Left, Y + E->Top);
  };
}

// ---------------------------------------------------------------------------------------
// The table's side

TQLPostedMessage TQLTableItemInfo::InplaceCaretGetOut(TQLGetOutDirection Direction,
                                                      bool ShiftHeld) {
  TQLPostedMessage M;
  if (!ShiftHeld) {
    M = {WM_QLINPLACELEAVE, static_cast<int32_t>(Direction)};
  } else {
    // Shift with an arrow: the virtual-key code of the arrow; nothing for the other sides.
    static constexpr int32_t kArrowKeys[] = {37, 38, 39, 40};  // left, up, right, down
    if (Direction <= qldDown) M = {WM_QLINPLACEMOVE, kArrowKeys[Direction]};
  }
  if (M.Msg != 0 && FInplaceEditor) FInplaceEditor->PostMessage(M.Msg, M.Param);
  return M;
}

void TQLTableItemInfo::InplaceWindowMessage(TQLTableInplaceEdit* Editor, uint32_t Msg,
                                            int32_t Param) {
  if (!OwnsInplaceEditor(Editor)) return;
  const int32_t row = Editor->Row(), col = Editor->Col();
  if (Msg == WM_QLINPLACEMOVE) {
    // The edited cell and the cell next to it towards the arrow (none past the grid's edge).
    const int32_t dr = Param == 38 ? -1 : Param == 40 ? 1 : 0;
    const int32_t dc = Param == 37 ? -1 : Param == 39 ? 1 : 0;
    if (dr == 0 && dc == 0) return;
    const TQLTableCellData* C = Editor->Cell();
    int32_t r = dr > 0 ? row + C->RowSpan : row + dr, c = dc > 0 ? col + C->ColSpan : col + dc;
    int32_t mr = row, mc = col;
    if (r < 0 || c < 0 || r >= GetRowCount() || c >= GetColCount() ||
        !FRows->GetMainCell(r, c, mr, mc)) {
      mr = row;
      mc = col;
    }
    Select(row, col, mr - row, mc - col);
    return;
  }
  if (Msg != WM_QLINPLACELEAVE || Param < 0 || Param > qldBottom) return;
  const auto Direction = static_cast<TQLGetOutDirection>(Param);
  int32_t nr = -1, nc = -1;
  if (Direction <= qldDown && GetCellTo(row, col, CellDirection(Direction), nr, nc, true, false)) {
    const bool back = Direction == qldLeft || Direction == qldUp;
    CreateInplace(-1, nr, nc, false, !back, back, false, false);
    return;
  }
  // Out of the table: before it (left, up), after it (right, down), or to the document's
  // start or end.
  CloseInplaceEditor(true);
  auto* F = dynamic_cast<TCustomQLFormattedData*>(MainQLData());
  const int32_t ItemNo = F ? IndexOf(*F, this) : -1;
  if (!F || ItemNo < 0 || F->DrawItems.Count() == 0) return;
  int32_t no = ItemNo, offs = Direction == qldLeft || Direction == qldUp ? 0 : 1;
  if (Direction == qldTop) {
    no = 0;
    offs = F->GetOffsBeforeItem(0);
  } else if (Direction == qldBottom) {
    no = F->ItemCount() - 1;
    offs = F->GetOffsAfterItem(no);
  }
  F->RestoreSelBounds(no, no, offs, offs, false);
}

bool TQLTableItemInfo::OwnsControl(const TQLWindowControl* AControl) const {
  int32_t r, i, c;
  return GetCellWhichOwnsControl(AControl, r, i, c);
}

bool TQLTableItemInfo::GetCellWhichOwnsControl(const TQLWindowControl* AControl, int32_t& ARow,
                                               int32_t& AItemNo, int32_t& ACol) const {
  if (!AControl) return false;
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < GetColCount(); ++c) {
      const TQLTableCellData* Cell = GetCell(r, c);
      if (!Cell) continue;
      // The edited cell's items are in its editor meanwhile.
      const TCustomQLData* Doc = Cell;
      if (FInplaceEditor && FInplaceEditor->Cell() == Cell) Doc = &FInplaceEditor->Data();
      if (const int32_t i = FindControlItemNo(*Doc, AControl); i >= 0) {
        ARow = r;
        ACol = c;
        AItemNo = i;
        return true;
      }
    }
  return false;
}

}  // namespace vellumo::rtf
