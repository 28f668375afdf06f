#pragma once

// Drawing inverted lines over a painted window (a dragged table rule, a drop caret): the
// canvas draws one-pixel solid lines that invert what lies under them, so drawing the same
// line twice takes it off again.

#include <cstdint>

#include "platform/graphics/Canvas.h"

namespace vellumo::rtf {

// Sets Canvas up for inverted one-pixel lines without a brush, and puts its pen and brush back
// as they were when it goes, also when drawing fails.
class TQLInvertingPen {
 public:
  explicit TQLInvertingPen(TCanvas& ACanvas)
      : C(ACanvas),
        Mode(ACanvas.Pen().GetMode()),
        Style(ACanvas.Pen().GetStyle()),
        Width(ACanvas.Pen().GetWidth()),
        Brush(ACanvas.Brush().GetStyle()) {
    C.Pen().SetMode(pmNot);
    C.Pen().SetStyle(psSolid);
    C.Pen().SetWidth(1);
    C.Brush().SetStyle(bsClear);
  }
  ~TQLInvertingPen() {
    C.Pen().SetMode(Mode);
    C.Pen().SetStyle(Style);
    C.Pen().SetWidth(Width);
    C.Brush().SetStyle(Brush);
  }
  TQLInvertingPen(const TQLInvertingPen&) = delete;
  TQLInvertingPen& operator=(const TQLInvertingPen&) = delete;

 private:
  TCanvas& C;
  TPenMode Mode;
  TPenStyle Style;
  int32_t Width;
  TBrushStyle Brush;
};

}  // namespace vellumo::rtf
