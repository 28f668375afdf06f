// Writing a PNG file from rows the caller hands over one at a time, so that the caller's own
// pixels are never copied whole (pictures recorded into metafiles, read from their surfaces).
#pragma once

#include <cstdint>

#include "platform/codecs/CodecCore.h"

namespace vellumo::codecs {

// Row gives row Y (any row, any number of times) as 8-bit R G B, as R G B A with straight
// alpha when Alpha, or as one grey sample a pixel when Grey (and not Alpha), either in place
// or written into Scratch (room for one row).
struct TPngRowSource {
  int32_t Width = 0, Height = 0;
  bool Alpha = false;
  bool Grey = false;
  const uint8_t* (*Row)(const void* Ctx, uint32_t Y, uint8_t* Scratch) = nullptr;
  const void* Ctx = nullptr;
};

// The file goes to Write piece by piece as it is made (Write may throw; the encoding then
// fails with EPNGError). An empty or too large picture raises EPNGError.
void EncodePNGRows(const TPngRowSource& Source, TPngWrite Write, void* Ctx);

}  // namespace vellumo::codecs
