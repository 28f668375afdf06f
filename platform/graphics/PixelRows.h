// Row conversion between the bitmap pixel formats and 32-bit B, G, R, A pixels (one
// uint32_t per pixel, blue in the low byte: the layout of a 32-bit BMP row and of a cairo
// RGB24/ARGB32 image row on a little-endian machine). Internal to the graphics layer.
#pragma once

#include <array>
#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace vellumo {

TPalette DefaultPalette(TPixelFormat Format);

// Finds the nearest palette entry of a colour, remembering recent answers.
class TPaletteMatcher {
 public:
  explicit TPaletteMatcher(const TPalette& Palette) : FPalette(Palette) { FCache.fill(kEmpty); }
  uint8_t Nearest(uint32_t Bgr);

 private:
  static constexpr uint64_t kEmpty = ~uint64_t(0);
  const TPalette& FPalette;
  std::array<uint64_t, 1024> FCache;  // (colour << 8) | index, direct mapped
};

// Expands Width pixels of a row in Format to 32-bit pixels (alpha 255 except for pf32bit,
// whose fourth byte is copied as it is).
void UnpackRow(const uint8_t* Src, TPixelFormat Format, const TPalette& Palette, int Width,
               uint32_t* Dst);
// Packs Width 32-bit pixels into a row in Format (indexed formats take the nearest entry).
void PackRow(const uint32_t* Src, TPixelFormat Format, TPaletteMatcher& Matcher, int Width,
             uint8_t* Dst);
uint32_t ReadPixel(const uint8_t* Row, TPixelFormat Format, const TPalette& Palette, int X);
void WritePixel(uint8_t* Row, TPixelFormat Format, TPaletteMatcher& Matcher, int X, uint32_t Px);

}  // namespace vellumo
