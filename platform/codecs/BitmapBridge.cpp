/*
 * Copies pictures between the platform bitmap and the raw image of the codecs. Both directions go
 * row by row and swap the channel order, as bitmaps store blue first and raw images red first.
 * Palette pictures stay indexed where possible, while transparency needs 32 bits per pixel.
 */
#include "platform/codecs/BitmapBridge.h"

#include <cstring>

namespace vellumo::codecs {

TRawImage RawFromBitmap(const TBitmap& B, bool KeepAlpha) {
  TRawImage R;
  if (B.Empty()) return R;
  const int W = B.GetWidth(), H = B.GetHeight();
  const TPixelFormat F = B.GetPixelFormat();
  const int Bits = BitsPerPixel(F);
  // Depths of 1, 4 and 8 bits are all widened to one index per byte.
  if (Bits <= 8) {
    R.Allocate(W, H, rpIndexed8, "Bitmap");
    for (const TRGBQuad& Q : B.GetPalette())
      R.Palette.push_back(0xFF000000u | (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) |
                          Q.rgbBlue);
    for (int y = 0; y < H; ++y) {
      const uint8_t* S = B.ScanLine(y);
      uint8_t* D = R.Row(y);
      for (int x = 0; x < W; ++x) {
        if (Bits == 8)
          D[x] = S[x];
        else if (Bits == 4)
          D[x] = (x & 1) ? (S[x >> 1] & 0x0F) : (S[x >> 1] >> 4);
        else
          D[x] = (S[x >> 3] >> (7 - (x & 7))) & 1;
      }
    }
    // Indices beyond a short palette read as black rather than out of range.
    for (uint8_t I : R.Pixels)
      if (I >= R.Palette.size()) R.Palette.resize(size_t(I) + 1, 0xFF000000u);
    return R;
  }
  // A 32-bit bitmap whose fourth bytes are all zero is taken as one without alpha; keeping them
  // would make the whole picture transparent. One nonzero byte is enough to keep the channel.
  bool Alpha = false;
  if (Bits == 32 && KeepAlpha)
    for (int y = 0; y < H && !Alpha; ++y) {
      const uint8_t* S = B.ScanLine(y);
      for (int x = 0; x < W; ++x)
        if (S[4 * x + 3] != 0) {
          Alpha = true;
          break;
        }
    }
  R.Allocate(W, H, Alpha ? rpRGBA32 : rpRGB24, "Bitmap");
  for (int y = 0; y < H; ++y) {
    const uint8_t* S = B.ScanLine(y);
    uint8_t* D = R.Row(y);
    if (Bits == 24 || Bits == 32) {
      const int Sb = Bits / 8;
      for (int x = 0; x < W; ++x) {
        const uint8_t* P = S + Sb * x;
        if (Alpha) {
          D[4 * x] = P[2];
          D[4 * x + 1] = P[1];
          D[4 * x + 2] = P[0];
          D[4 * x + 3] = P[3];
        } else {
          D[3 * x] = P[2];
          D[3 * x + 1] = P[1];
          D[3 * x + 2] = P[0];
        }
      }
    } else {
      // Other depths, such as 16 bits, go through GetPixel. Alpha can only be set for 32 bits, so
      // the target here has three bytes per pixel.
      for (int x = 0; x < W; ++x) {
        const TColor C = B.GetPixel(x, y);
        D[3 * x] = GetRValue(C);
        D[3 * x + 1] = GetGValue(C);
        D[3 * x + 2] = GetBValue(C);
      }
    }
  }
  return R;
}

namespace {

// Gives B the size and format without converting old pixels (the rows are all
// rewritten next), so no second full-size copy of the picture is made.
TBitmap& Prepare(TBitmap& B, int W, int H, TPixelFormat F) {
  B.SetSize(0, 0);
  B.SetPixelFormat(F);
  B.SetSize(W, H);
  return B;
}

}  // namespace

void RawToBitmap(const TRawImage& Image, TBitmap& B) {
  if (Image.Empty()) {
    B.SetSize(0, 0);
    return;
  }
  const int W = Image.Width, H = Image.Height;
  switch (Image.Format) {
    case rpGray8: {
      TBitmap& T = Prepare(B, W, H, pf8bit);
      TPalette P(256);
      // A grey ramp where index and brightness agree, so the grey bytes can be copied unchanged as
      // indices.
      for (int i = 0; i < 256; ++i) P[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
      T.SetPalette(P);
      for (int y = 0; y < H; ++y) std::memcpy(T.ScanLine(y), Image.Row(y), size_t(W));
      return;
    }
    case rpRGB24: {
      TBitmap& T = Prepare(B, W, H, pf24bit);
      for (int y = 0; y < H; ++y) {
        const uint8_t* S = Image.Row(y);
        uint8_t* D = T.ScanLine(y);
        for (int x = 0; x < W; ++x) {
          D[3 * x] = S[3 * x + 2];
          D[3 * x + 1] = S[3 * x + 1];
          D[3 * x + 2] = S[3 * x];
        }
      }
      return;
    }
    case rpRGBA32: {
      TBitmap& T = Prepare(B, W, H, pf32bit);
      for (int y = 0; y < H; ++y) {
        const uint8_t* S = Image.Row(y);
        uint8_t* D = T.ScanLine(y);
        for (int x = 0; x < W; ++x) {
          D[4 * x] = S[4 * x + 2];
          D[4 * x + 1] = S[4 * x + 1];
          D[4 * x + 2] = S[4 * x];
          D[4 * x + 3] = S[4 * x + 3];
        }
      }
      return;
    }
    case rpIndexed8: {
      bool Transparent = false;
      for (uint32_t C : Image.Palette)
        if ((C >> 24) != 255) Transparent = true;
      // The bitmap palette written below has no alpha, so a single entry that is not opaque sends
      // the picture through the RGBA case.
      if (Transparent) {
        RawToBitmap(Image.ConvertedTo(rpRGBA32), B);
        return;
      }
      // One bit per pixel is used only for palettes of one or two entries that are pure black or
      // white. The palette keeps its order, so index 0 may be either colour.
      bool Bilevel = Image.Palette.size() <= 2 && !Image.Palette.empty();
      for (uint32_t C : Image.Palette)
        if (C != 0xFF000000u && C != 0xFFFFFFFFu) Bilevel = false;
      TBitmap& T = Prepare(B, W, H, Bilevel ? pf1bit : pf8bit);
      TPalette P;
      for (uint32_t C : Image.Palette)
        P.push_back(TRGBQuad{uint8_t(C), uint8_t(C >> 8), uint8_t(C >> 16), 0});
      T.SetPalette(P);
      for (int y = 0; y < H; ++y) {
        const uint8_t* S = Image.Row(y);
        uint8_t* D = T.ScanLine(y);
        if (Bilevel) {
          // The loop below only sets bits, so the row has to start at zero. Pixel 10 with index 1
          // sets 0x20 in byte 1.
          std::memset(D, 0, size_t(T.BytesPerScanLine()));
          for (int x = 0; x < W; ++x)
            if (S[x] & 1) D[x >> 3] |= uint8_t(0x80 >> (x & 7));
        } else {
          std::memcpy(D, S, size_t(W));
        }
      }
      return;
    }
  }
}

}  // namespace vellumo::codecs
