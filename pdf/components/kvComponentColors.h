// Colours between the component's colour numbers (red in the low byte) and the kit's
// colour records (components from 0 to 1): reading rounds each component times 255,
// writing divides each byte by 255 into a three-component record.
#pragma once

#include <cmath>
#include <cstdint>

#include "pdf/core/document/PDColorValue.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

inline uint8_t kvColorByte(double V) {
  if (!(V > 0)) return 0;
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::lround(V * 255));
}

inline TColor kvColorOfRecord(const TkvPDColorValue& C) {
  return static_cast<TColor>(kvColorByte(C.Value[0]) | (kvColorByte(C.Value[1]) << 8) |
                             (kvColorByte(C.Value[2]) << 16));
}

inline TkvPDColorValue kvRecordOfColor(TColor Value) {
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  C.Value[0] = (Value & 0xFF) / 255.0;
  C.Value[1] = ((Value >> 8) & 0xFF) / 255.0;
  C.Value[2] = ((Value >> 16) & 0xFF) / 255.0;
  return C;
}

}  // namespace vellumo
