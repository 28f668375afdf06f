// Tables take the mouse in a viewer's document: the document hands moves, presses, releases
// and leaving over a table's draw item to the table, which selects cells, drags rules and
// opens its cell editor, and asks for a cursor; Shift with an arrow key grows a cell selection.
#pragma once

#include "richtext/layout/input/QLItemMouse.h"

namespace vellumo::rtf {

class TQLTableMouseAdapter : public IQLItemMouse {
 public:
  bool MouseMove(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo, TShiftState Shift,
                 int32_t X, int32_t Y) override;
  bool MouseDown(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                 TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  bool MouseUp(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo, TMouseButton Button,
               TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseLeave(TCustomQLItemInfo& Item) override;
  bool Captures(const TCustomQLItemInfo& Item) const override;
  // Shift with an arrow key extends the table's cell selection.
  bool KeyDown(TCustomQLItemInfo& Item, uint16_t Key, TShiftState Shift) override;
};

// Makes the documents pass the mouse to tables, unless another handler is already in place.
void QLUseTableMouse();

}  // namespace vellumo::rtf
