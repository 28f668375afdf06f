// Private pieces of the page rasteriser shared by its source files.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf/render/raster/PDImageDev.h"
#include "pdf/text/FontProcessor.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

// Whole pixels of a page extent: the extent rounded up, a fraction under 1/1000 dropped.
inline int32_t kvPagePixels(double Extent) {
  const double E = std::fabs(Extent);
  if (!(E < 1e6)) return 1;
  return std::max<int32_t>(1, static_cast<int32_t>(std::ceil(E - 1e-3)));
}

struct TkvPDImageDevice::TSurface {
  uint64_t Id = 0;
  TGPGraphics* Graphics = nullptr;    // the page's target, or Own
  std::unique_ptr<TBitmap> Bitmap;    // off-screen pixels (32 bits, premultiplied)
  std::unique_ptr<TGPGraphics> Own;
  TGPMatrix Base;                     // surface pixels to the graphics' world
  double FlipHeight = 0;              // device y-up to pixel rows
  int32_t Width = 0, Height = 0;      // pixels
  TGPGraphicsState Saved = 0;         // the target's state at page start
};

struct TkvPDImageDevice::TSMaskState {
  std::vector<uint8_t> Mask;  // one value per surface pixel, 255 = opaque
  int32_t Width = 0, Height = 0;
  int Depth = 0;              // the save depth of the state the mask was set in
  uint64_t SourceId = 0;      // the surface the masked content draws on (0: not yet)
};

struct TkvPDImageDevice::TGlyphSource {
  std::unique_ptr<TkvFontProcessor> Processor;
  bool Ok = false;
  bool System = false;  // an installed face standing in for a font without a program
  uint32_t Encoding = 0;
  // Outlines by code, glyph name and character map: kGlyphSize to the em, y down; null
  // for a glyph the program does not have.
  std::unordered_map<std::string, std::shared_ptr<TGPGraphicsPath>> Glyphs;
};

}  // namespace vellumo
