// Mapping points between a document's own coordinates (X from the left of its area, Y from
// its top, format-canvas pixels) and the display coordinates of its area, for documents
// rotated by quarter turns and aligned vertically inside an area taller than they are.
#pragma once

#include <cstdint>

#include "richtext/layout/gi/QLDocRotation.h"

namespace vellumo::rtf {

struct TQLRotationFrame {
  TQLDocRotation Rotation = qlrotNone;
  TQLCellVAlign VAlign = qlcTop;
  int32_t Width = 0;      // area width before rotation
  int32_t Height = 0;     // area height before rotation
  int32_t DocHeight = 0;  // formatted height of the document
};

// Display point to document point, in place.
void QLMapDisplayToDoc(const TQLRotationFrame& F, int32_t& X, int32_t& Y);
// Document point to display point, in place. With middle alignment and an odd free height the
// document is drawn half a pixel lower (rounded up) than hit tests take it (rounded down),
// which keeps painting and hit testing as they have always been.
void QLMapDocToDisplay(const TQLRotationFrame& F, int32_t& X, int32_t& Y);

// A rectangle with Left <= Right and Top <= Bottom after mapping both corners.
struct TQLIntRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TQLIntRect QLMapRectDocToDisplay(const TQLRotationFrame& F, TQLIntRect R);

}  // namespace vellumo::rtf
