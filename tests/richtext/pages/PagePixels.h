// Pixel counts of the page drawing tests.
#pragma once

#include <algorithm>

#include "platform/graphics/Graphics.h"

namespace vellumo::rtf::pagetest {

// The pixels inside R (clipped to the bitmap) dark in all three channels: text ink.
inline int DarkPixels(TBitmap& B, const TRect& R) {
  int N = 0;
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, B.GetHeight()); ++y)
    for (int x = std::max(R.Left, 0); x < std::min(R.Right, B.GetWidth()); ++x) {
      const TColor C = B.GetPixel(x, y);
      if ((C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100) ++N;
    }
  return N;
}

}  // namespace vellumo::rtf::pagetest
