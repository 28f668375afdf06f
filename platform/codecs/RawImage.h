// The plain pixel buffer that every codec decodes into and encodes from. It sits
// between the file formats and the platform bitmap: rows top-down, tightly packed,
// 8 bits per channel, colour order R, G, B (A), straight (not premultiplied) alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/codecs/CodecErrors.h"

namespace vellumo {

enum TRawPixelFormat {
  rpGray8,     // one byte per pixel, 0 black
  rpRGB24,     // R, G, B
  rpRGBA32,    // R, G, B, A (straight alpha)
  rpIndexed8,  // one palette index per pixel; Palette holds 0xAARRGGBB entries
};

struct TRawImage {
  int32_t Width = 0;
  int32_t Height = 0;
  TRawPixelFormat Format = rpRGB24;
  std::vector<uint8_t> Pixels;
  std::vector<uint32_t> Palette;  // rpIndexed8 only, at most 256 entries
  double XDPI = 0;                // resolution in dots per inch; 0 when the file gives none
  double YDPI = 0;

  // Largest image a codec will allocate: 1 GiB of pixel data, 1,000,000 pixels a side.
  static constexpr uint64_t MaxBytes = uint64_t(1) << 30;
  static constexpr int32_t MaxSide = 1000000;

  static int BytesPerPixel(TRawPixelFormat F) { return F == rpRGB24 ? 3 : F == rpRGBA32 ? 4 : 1; }
  int BytesPerPixel() const { return BytesPerPixel(Format); }
  size_t RowBytes() const { return size_t(Width) * size_t(BytesPerPixel()); }
  bool Empty() const { return Width <= 0 || Height <= 0; }

  // True when an image of this size and format stays inside the limits above.
  static bool SizeAllowed(int64_t W, int64_t H, TRawPixelFormat F);
  // Sets size and format and allocates zeroed pixels; raises EInvalidImage with
  // Context in the message when the size is empty or beyond the limits.
  void Allocate(int32_t W, int32_t H, TRawPixelFormat F, const char* Context);

  uint8_t* Row(int32_t Y) { return Pixels.data() + size_t(Y) * RowBytes(); }
  const uint8_t* Row(int32_t Y) const { return Pixels.data() + size_t(Y) * RowBytes(); }

  // The pixel as 0xAARRGGBB, whatever the format (an index outside the palette reads black).
  uint32_t PixelARGB(int32_t X, int32_t Y) const;
  // True when some pixel is not fully opaque.
  bool HasTransparency() const;
  // The same picture converted to another format. To rpIndexed8 this needs at most 256
  // distinct colours and raises EInvalidImage otherwise.
  TRawImage ConvertedTo(TRawPixelFormat F) const;

  // A pixel of format F (with Palette for rpIndexed8) as 0xAARRGGBB.
  static uint32_t ARGBOf(const uint8_t* P, TRawPixelFormat F, const std::vector<uint32_t>& Palette);
  // Converts one row of Width pixels from format From to To (any format but rpIndexed8),
  // as ConvertedTo converts every row.
  static void ConvertRow(const uint8_t* Src, TRawPixelFormat From,
                         const std::vector<uint32_t>& Palette, int32_t Width, TRawPixelFormat To,
                         uint8_t* Dst);
};

// A picture handed to an encoder a row at a time, top to bottom, so that the whole picture
// need never be held (a page picture drawn in bands of rows).
struct TRawRows {
  int32_t Width = 0;
  int32_t Height = 0;
  TRawPixelFormat Format = rpRGB24;
  std::vector<uint32_t> Palette;  // rpIndexed8 only
  double XDPI = 0;
  double YDPI = 0;
  // Row Y in Format, tightly packed. Rows are asked for in turn from 0 to Height - 1; the
  // pointer stays valid until the next call. It may throw: the encoding then fails with
  // that exception.
  std::function<const uint8_t*(int32_t Y)> Row;

  // The rows of a whole image, which must outlive the result.
  static TRawRows Of(const TRawImage& Image);
};

}  // namespace vellumo
