// What a picture file records about how it is to be shown, beyond its pixels: the
// resolution it was made at (so that a page can have the picture's physical size) and
// the EXIF orientation (how the stored rows are turned or mirrored to stand upright).
// Read from the file's headers only; nothing is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vellumo::codecs {

struct TPictureLayout {
  // Dots per inch across and down the stored pixels; 0 when the file gives no usable
  // resolution (none at all, an aspect ratio only, or a value out of any real range).
  double XDPI = 0, YDPI = 0;
  // EXIF orientation 1 to 8: 1 upright, 2 mirrored left to right, 3 turned half round,
  // 4 mirrored top to bottom, 5 mirrored along the main diagonal, 6 to be turned a
  // quarter clockwise, 7 mirrored along the other diagonal, 8 to be turned a quarter
  // anticlockwise. Anything else in a file reads as 1.
  int Orientation = 1;

  bool HasResolution() const { return XDPI > 0 && YDPI > 0; }
  // True for orientations 5 to 8, where the upright picture's width is the stored height.
  bool SidesSwapped() const { return Orientation >= 5 && Orientation <= 8; }
};

// A resolution is usable when both values lie within this range (dots per inch).
inline constexpr double MinUsableDPI = 10, MaxUsableDPI = 100000;

// The resolution and orientation of a JPEG (JFIF density with its unit, else the EXIF
// XResolution, YResolution and ResolutionUnit; EXIF Orientation), a PNG (pHYs in pixels
// per metre) or a BMP (pixels per metre of the info header). Other data, and headers that
// are cut or out of their segment's bounds, give the defaults.
TPictureLayout ReadPictureLayout(const uint8_t* Data, size_t Size);

// Walks the marker segments of JPEG data up to the first scan: Visit gets each segment's
// marker and its contents (after the length field) and returns false to stop. Ends quietly
// at the first scan, the end of the image or anything that is not a whole segment.
void ForEachJPEGHeaderSegment(
    const uint8_t* Data, size_t Size,
    const std::function<bool(uint8_t Marker, const uint8_t* Body, size_t Length)>& Visit);

// Both values within the usable range in dots per inch, else both 0.
TPictureLayout UsableResolution(double XDPI, double YDPI);

}  // namespace vellumo::codecs
