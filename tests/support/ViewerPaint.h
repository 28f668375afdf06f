// The rich-text viewer painted as its window would be, into a bitmap of its client size, and
// pixel counts over the result for the viewer tests.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/viewer/Quillet.h"

namespace vellumo::testsupport {

// The viewer's client area painted into a new 32-bit bitmap (the window's whole client
// rectangle is the clip rectangle).
inline std::unique_ptr<TBitmap> PaintViewer(rtf::TCustomQuillet& Q) {
  auto B = std::make_unique<TBitmap>(std::max(Q.ClientWidth(), 1), std::max(Q.ClientHeight(), 1),
                                     pf32bit);
  TCanvas C(*B);
  Q.Paint(C);
  return B;
}

// The pixels inside R (clipped to the bitmap) for which Match holds.
inline int CountPixels(TBitmap& B, const TRect& R, const std::function<bool(TColor)>& Match) {
  int N = 0;
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, B.GetHeight()); ++y)
    for (int x = std::max(R.Left, 0); x < std::min(R.Right, B.GetWidth()); ++x)
      if (Match(B.GetPixel(x, y))) ++N;
  return N;
}

// Pixels dark in all three channels: text ink on a light window.
inline int DarkPixels(TBitmap& B, const TRect& R) {
  return CountPixels(B, R, [](TColor C) {
    return (C & 0xFF) < 100 && ((C >> 8) & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100;
  });
}

// Pixels of exactly the colour C (a system colour is taken as what it shows).
inline int ColorPixels(TBitmap& B, const TRect& R, TColor C) {
  const TColor Want = ColorToRGB(C);
  return CountPixels(B, R, [Want](TColor P) { return ColorToRGB(P) == Want; });
}

// Pixels near the colour C: each channel within Slack of it (anti-aliased strokes).
inline int NearColorPixels(TBitmap& B, const TRect& R, TColor C, int Slack = 60) {
  const TColor Want = ColorToRGB(C);
  return CountPixels(B, R, [Want, Slack](TColor P) {
    P = ColorToRGB(P);
    for (int Shift : {0, 8, 16})
      if (std::abs(int((P >> Shift) & 0xFF) - int((Want >> Shift) & 0xFF)) > Slack) return false;
    return true;
  });
}

}  // namespace vellumo::testsupport
