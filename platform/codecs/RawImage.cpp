/*
 * Implements the pixel buffer shared by the codecs and its conversions between formats. ARGBOf is
 * the common step: a source pixel becomes 0xAARRGGBB first and is then written in the target
 * format, so no pair of formats needs its own code. Allocate sets size, format and storage
 * together once SizeAllowed has accepted them, and row addressing relies on these staying in step.
 * TRawRows::Of offers the same pixels to an encoder row by row.
 */
#include "platform/codecs/RawImage.h"

#include <string>
#include <unordered_map>

namespace vellumo {

bool TRawImage::SizeAllowed(int64_t W, int64_t H, TRawPixelFormat F) {
  if (W <= 0 || H <= 0 || W > MaxSide || H > MaxSide) return false;
  // The sides are limited first, so the 64-bit product cannot overflow. 20000 x 20000 is refused
  // as rpRGB24 (1,200,000,000 bytes) but passes as rpGray8 (400,000,000).
  return uint64_t(W) * uint64_t(H) * uint64_t(BytesPerPixel(F)) <= MaxBytes;
}

void TRawImage::Allocate(int32_t W, int32_t H, TRawPixelFormat F, const char* Context) {
  if (W <= 0 || H <= 0) throw EInvalidImage(std::string(Context) + ": image has no pixels");
  if (!SizeAllowed(W, H, F))
    throw EInvalidImage(std::string(Context) + ": image of " + std::to_string(W) + " x " +
                        std::to_string(H) + " pixels is too large");
  Width = W;
  Height = H;
  Format = F;
  // assign, unlike resize, also zeroes the bytes of a buffer that is being used again.
  Pixels.assign(size_t(W) * size_t(H) * size_t(BytesPerPixel(F)), 0);
}

uint32_t TRawImage::ARGBOf(const uint8_t* P, TRawPixelFormat F,
                           const std::vector<uint32_t>& Palette) {
  switch (F) {
    case rpGray8:
      return 0xFF000000u | (uint32_t(P[0]) << 16) | (uint32_t(P[0]) << 8) | P[0];
    case rpRGB24:
      return 0xFF000000u | (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
    case rpRGBA32:
      return (uint32_t(P[3]) << 24) | (uint32_t(P[0]) << 16) | (uint32_t(P[1]) << 8) | P[2];
    case rpIndexed8:
      return P[0] < Palette.size() ? Palette[P[0]] : 0xFF000000u;
  }
  return 0;
}

uint32_t TRawImage::PixelARGB(int32_t X, int32_t Y) const {
  return ARGBOf(Row(Y) + size_t(X) * size_t(BytesPerPixel()), Format, Palette);
}

bool TRawImage::HasTransparency() const {
  if (Format == rpRGBA32) {
    for (size_t i = 3; i < Pixels.size(); i += 4)
      if (Pixels[i] != 255) return true;
    return false;
  }
  if (Format == rpIndexed8) {
    // Only entries that some pixel uses count. An index past the palette reads as opaque black, so
    // it does not count either.
    bool Used[256] = {};
    for (uint8_t I : Pixels) Used[I] = true;
    for (size_t i = 0; i < 256; ++i)
      if (Used[i] && i < Palette.size() && (Palette[i] >> 24) != 255) return true;
  }
  return false;
}

TRawImage TRawImage::ConvertedTo(TRawPixelFormat F) const {
  if (F == Format) return *this;
  TRawImage R;
  R.XDPI = XDPI;
  R.YDPI = YDPI;
  R.Allocate(Width, Height, F, "Image conversion");
  if (F == rpIndexed8) {
    // Colours are numbered in the order they are first met, row by row: red, blue, red gives 0, 1,
    // 0. Alpha is part of the key, so one colour at two opacities takes two entries.
    std::unordered_map<uint32_t, uint8_t> Index;
    for (int32_t y = 0; y < Height; ++y) {
      uint8_t* D = R.Row(y);
      for (int32_t x = 0; x < Width; ++x) {
        uint32_t C = PixelARGB(x, y);
        auto It = Index.find(C);
        if (It == Index.end()) {
          // Tested before adding, so a new index is at most 255 and fits the byte.
          if (R.Palette.size() == 256)
            throw EInvalidImage("Image conversion: more than 256 colours for a palette image");
          It = Index.emplace(C, uint8_t(R.Palette.size())).first;
          R.Palette.push_back(C);
        }
        D[x] = It->second;
      }
    }
    return R;
  }
  for (int32_t y = 0; y < Height; ++y) ConvertRow(Row(y), Format, Palette, Width, F, R.Row(y));
  return R;
}

void TRawImage::ConvertRow(const uint8_t* Src, TRawPixelFormat From,
                           const std::vector<uint32_t>& Palette, int32_t Width, TRawPixelFormat To,
                           uint8_t* D) {
  const int Step = BytesPerPixel(From);
  for (int32_t x = 0; x < Width; ++x) {
    const uint32_t C = ARGBOf(Src + size_t(x) * Step, From, Palette);
    const uint8_t r = uint8_t(C >> 16), g = uint8_t(C >> 8), b = uint8_t(C), a = uint8_t(C >> 24);
    switch (To) {
      // Alpha is ignored. The weights add up to 1000 and the 500 rounds to nearest: pure red gives
      // (76245 + 500) / 1000 = 76.
      case rpGray8:
        // ITU-R BT.601 luma, the weights JPEG and most viewers use for grey.
        D[x] = uint8_t((r * 299u + g * 587u + b * 114u + 500u) / 1000u);
        break;
      case rpRGB24:
        D[3 * x] = r;
        D[3 * x + 1] = g;
        D[3 * x + 2] = b;
        break;
      case rpRGBA32:
        D[4 * x] = r;
        D[4 * x + 1] = g;
        D[4 * x + 2] = b;
        D[4 * x + 3] = a;
        break;
      // One row cannot settle a palette for the whole picture, so ConvertedTo handles this target
      // itself and D is left unwritten here.
      case rpIndexed8:
        break;
    }
  }
}

TRawRows TRawRows::Of(const TRawImage& Image) {
  TRawRows R;
  R.Width = Image.Width;
  R.Height = Image.Height;
  R.Format = Image.Format;
  R.Palette = Image.Palette;
  R.XDPI = Image.XDPI;
  R.YDPI = Image.YDPI;
  // The palette is copied above, but the pixels are reached through a reference to Image, without
  // a copy.
  R.Row = [&Image](int32_t Y) { return Image.Row(Y); };
  return R;
}

}  // namespace vellumo
