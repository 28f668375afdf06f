// Items that handle the mouse themselves (tables: cell selection, rule dragging, the in-place
// editor) plug in here; the document passes the mouse on to the item under it. Points are
// relative to the item's draw item.
#pragma once

#include <cstdint>

#include "richtext/layout/input/QLInput.h"

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;

class IQLItemMouse {
 public:
  virtual ~IQLItemMouse() = default;
  // Each returns true when the item took the event (the document then does nothing more
  // with it); an item the handler does not know returns false.
  virtual bool MouseMove(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                         TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual bool MouseDown(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                         TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual bool MouseUp(TCustomQLItemInfo& Item, TCustomQLData& Data, int32_t ItemNo,
                       TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual void MouseLeave(TCustomQLItemInfo& Item) = 0;
  // The item holds the mouse after a press (a drag over its parts): the document sends it the
  // moves and the release wherever the mouse is, until it lets go.
  virtual bool Captures(const TCustomQLItemInfo& /*Item*/) const { return false; }
  // A key pressed while the item holds a selection of its own parts (a table's cells): true
  // when the item took it (the document then does nothing more with it).
  virtual bool KeyDown(TCustomQLItemInfo& /*Item*/, uint16_t /*Key*/, TShiftState /*Shift*/) {
    return false;
  }
};

// The handler the documents use (null: items take no mouse). Not owned.
void QLSetItemMouse(IQLItemMouse* Handler);
IQLItemMouse* QLItemMouse();

}  // namespace vellumo::rtf
