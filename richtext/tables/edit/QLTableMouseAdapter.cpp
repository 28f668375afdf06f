/*
 * Passes a document's mouse and key events on to the item under them when that item is a table;
 * for other items the answer is false. The adapter keeps no state: capture, requested cursor and
 * selection are read from or changed in the table. QLUseTableMouse registers one shared instance.
 */
#include "richtext/tables/edit/QLTableMouseAdapter.h"

#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

TQLTableItemInfo* AsTable(TCustomQLItemInfo& Item) {
  // Casting the address gives null for another item type, where a reference cast would throw.
  return dynamic_cast<TQLTableItemInfo*>(&Item);
}

}  // namespace

bool TQLTableMouseAdapter::MouseMove(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                                     TShiftState Shift, int32_t X, int32_t Y) {
  TQLTableItemInfo* T = AsTable(Item);
  // A move the table declines leaves the cursor as it was.
  if (!T || !T->MouseMove(Shift, X, Y, ItemNo, &Data)) return false;
  // The table's choice of cursor: 0 leaves the document's normal one.
  if (auto* C = dynamic_cast<TQLControlData*>(&Data))
    C->SetCursor(T->RequestedCursor != 0 ? static_cast<int16_t>(T->RequestedCursor)
                                         : C->GetNormalCursor());
  return true;
}

bool TQLTableMouseAdapter::MouseDown(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                                     TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TQLTableItemInfo* T = AsTable(Item);
  return T && T->MouseDown(Button, Shift, X, Y, ItemNo, &Data);
}

bool TQLTableMouseAdapter::MouseUp(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                                   TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TQLTableItemInfo* T = AsTable(Item);
  return T && T->MouseUp(Button, Shift, X, Y, ItemNo, &Data);
}

void TQLTableMouseAdapter::MouseLeave(TCustomQLItemInfo& Item) {
  if (TQLTableItemInfo* T = AsTable(Item)) T->MouseLeave();
}

bool TQLTableMouseAdapter::Captures(const TCustomQLItemInfo& Item) const {
  const auto* T = dynamic_cast<const TQLTableItemInfo*>(&Item);
  return T && T->FMouseCaptured;
}

bool TQLTableMouseAdapter::KeyDown(TCustomQLItemInfo& Item, uint16_t Key, TShiftState Shift) {
  TQLTableItemInfo* T = AsTable(Item);
  // The table's KeyDown ignores Shift and can return true for keys that move nothing, so both are
  // filtered here; 37 to 40 are left, up, right, down.
  return T && (Shift & ssShift) && Key >= 37 && Key <= 40 && T->KeyDown(Key, Shift);
}

void QLUseTableMouse() {
  static TQLTableMouseAdapter Adapter;
  // Only the address is registered, hence the static object.
  if (!QLItemMouse()) QLSetItemMouse(&Adapter);
}

}  // namespace vellumo::rtf
