// Items that lay themselves out and paint themselves on a line of their own (tables): the
// line breaker offers them the width of the line, then asks for their size; the painter
// hands them the canvas at their place.
#pragma once

#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "richtext/model/styles/QLStyleDrawing.h"
#include "richtext/model/styles/QLStyleUnits.h"

namespace vellumo::rtf {

class TQLStyle;
class TCustomQLData;

class TQLSelfLayoutItem {
 public:
  virtual ~TQLSelfLayoutItem() = default;
  // Lays the item out for DocWidth pixels of the format canvas Canvas; QLData holds the item.
  virtual void OnDocWidthChange(int32_t DocWidth, TCanvas& Canvas, TCustomQLData& QLData,
                                bool NoCaching) = 0;
  virtual int32_t GetLayoutWidth() const = 0;
  virtual int32_t GetLayoutHeight() const = 0;
  // Draws the item with its top-left corner at (Left, Top) of Canvas. ClipRect is the part
  // to draw in canvas coordinates; an empty rectangle draws everything.
  virtual void PaintFullWidth(int32_t Left, int32_t Top, TCanvas& Canvas, TQLItemDrawStates State,
                              TQLStyleDrawing& Drawing, const TRect& ClipRect,
                              bool ForMetafile) = 0;
};

}  // namespace vellumo::rtf

namespace vellumo::rtf {

// Inline items shown as a picture of themselves (image-list images, inserted controls): the
// line breaker takes their outer size, the painter hands them the box it gave them.
class TQLImageBoxItem {
 public:
  virtual ~TQLImageBoxItem() = default;
  // The outer size in the style sheet's units, spacing and border included.
  virtual TQLStyleLength GetBoxWidth(const TQLStyle& Sheet) const = 0;
  virtual TQLStyleLength GetBoxHeight(const TQLStyle& Sheet) const = 0;
  // Draws the item into Box of Canvas; a box larger than the screen size (a printer, a
  // finer format resolution) gets the screen picture stretched into it.
  virtual void PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                        const TQLStyle& Sheet) = 0;
};

}  // namespace vellumo::rtf
