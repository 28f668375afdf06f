// Helpers shared by the recorders and the loader (platform use).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/metafile/EmfFormat.h"

namespace vellumo {

// The reference device of every metafile we record: the screen at 96 pixels per inch,
// stated as a device whose size in pixels and millimetres are exact multiples.
constexpr int32_t RefDeviceWidth = 4800;   // pixels
constexpr int32_t RefDeviceHeight = 2880;
constexpr int32_t RefDeviceWidthMM = 1270;  // millimetres
constexpr int32_t RefDeviceHeightMM = 762;

// Hundredths of a millimetre for pixels at 96 per inch, and back.
inline int32_t PixelsToHiMetric(int32_t Px) { return static_cast<int32_t>((int64_t(Px) * 2540 + 48) / 96); }
inline int32_t HiMetricToPixels(int32_t Hm) {
  return static_cast<int32_t>(Hm >= 0 ? (int64_t(Hm) * 96 + 1270) / 2540 : -((-int64_t(Hm) * 96 + 1270) / 2540));
}

// Writes the header record of a new EMF (108 bytes, with the micrometre sizes); the
// record and byte counts and the handle count are filled in by FinishEmfHeader.
void WriteEmfHeader(TEmfWriter& W, const TRect& Bounds, const TRect& Frame);
// Appends the end-of-file record and completes the header's counts.
void FinishEmf(TEmfWriter& W, uint32_t Records, uint16_t Handles);

// Region data (RGNDATA) for a list of rectangles.
void WriteRegionData(TEmfWriter& W, const std::vector<TRect>& Rects);

}  // namespace vellumo
