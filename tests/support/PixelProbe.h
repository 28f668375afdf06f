// Colour probes of the clip tests: the pixel that a point (in pixels, not rounded) lies in
// is plainly red, or plainly white.
#pragma once

#include <cmath>

#include "platform/graphics/Canvas.h"

namespace vellumo::test {

inline bool IsRed(const TBitmap& B, double X, double Y) {
  const TColor P = B.GetPixel(int(std::floor(X)), int(std::floor(Y)));
  return GetRValue(P) > 200 && GetGValue(P) < 60 && GetBValue(P) < 60;
}

inline bool IsWhite(const TBitmap& B, double X, double Y) {
  const TColor P = B.GetPixel(int(std::floor(X)), int(std::floor(Y)));
  return GetRValue(P) > 240 && GetGValue(P) > 240 && GetBValue(P) > 240;
}

}  // namespace vellumo::test
