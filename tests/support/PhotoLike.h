// A 160 x 120 photo-like picture made in the test: smooth colour fields, a soft round
// highlight and fine noise, as a photograph has them (thousands of colours).
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/graphics/Graphics.h"

namespace vellumo::testsupport {

inline std::unique_ptr<TBitmap> PhotoLike() {
  constexpr int W = 160, H = 120;
  auto Bmp = std::make_unique<TBitmap>(W, H, pf24bit);
  TBitmap& B = *Bmp;
  uint32_t Seed = 12345;
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < W; ++X) {
      Seed = Seed * 1664525u + 1013904223u;
      const int Noise = int((Seed >> 24) % 13) - 6;
      const double D = std::hypot(X - 110.0, Y - 40.0);
      const double Glow = 120 * std::exp(-D * D / 900);
      const int R = int(60 + 120 * X / W + 40 * std::sin(Y / 9.0) + Glow) + Noise;
      const int G = int(90 + 80 * Y / H + 30 * std::cos(X / 13.0) + Glow * 0.8) + Noise;
      const int Bl = int(150 - 100 * X / W + 50 * std::sin((X + Y) / 17.0) + Glow * 0.5) + Noise;
      Row[X * 3 + 2] = uint8_t(std::clamp(R, 0, 255));
      Row[X * 3 + 1] = uint8_t(std::clamp(G, 0, 255));
      Row[X * 3] = uint8_t(std::clamp(Bl, 0, 255));
    }
  }
  return Bmp;
}

}  // namespace vellumo::testsupport
