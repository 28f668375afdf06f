// The frame of a picture: the spacing, border and outer spacing around it, and its background
// colour. A picture without a border, outer spacing or background colour has no frame and
// stands in a box of its own size, as pictures do in word processors; a framed one stands in
// a box larger by the frame on each side, where the frame is drawn.
#pragma once

#include <cstdint>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

inline bool QLHasItemFrame(const TQLRectItemInfo& Item) {
  return Item.BorderWidth > 0 || Item.OuterHSpacing > 0 || Item.OuterVSpacing > 0 ||
         Item.BackgroundColor != clNone;
}

// The frame's width on the left (and right) and its height on the top (and bottom), in device
// pixels of Sad; 0 for an item without a frame.
inline int32_t QLItemFrameX(const TQLRectItemInfo& Item, const TQLStyle& Sheet,
                            const TQLScreenAndDevice* Sad) {
  return QLHasItemFrame(Item) ? Sheet.GetAsDevicePixelsX(Item.GetBorderWidth(), Sad) : 0;
}
inline int32_t QLItemFrameY(const TQLRectItemInfo& Item, const TQLStyle& Sheet,
                            const TQLScreenAndDevice* Sad) {
  return QLHasItemFrame(Item) ? Sheet.GetAsDevicePixelsY(Item.GetBorderHeight(), Sad) : 0;
}

}  // namespace vellumo::rtf
