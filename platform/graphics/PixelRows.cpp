/*
 * Converts bitmap rows between the stored pixel formats and 32-bit pixels with alpha in the high
 * byte and blue in the low one. UnpackRow and PackRow handle whole rows, with loops of their own
 * for some formats, and fall back to ReadPixel and WritePixel for the rest. Reading an indexed
 * format looks colours up in the palette; writing one goes through a TPaletteMatcher, whose cache
 * makes repeated colours cheap. DefaultPalette builds colour tables for the indexed formats.
 */
#include "platform/graphics/PixelRows.h"

#include <cstring>

namespace vellumo {

namespace {

// These are TColor values with red in the low byte, so 0x000080 is dark red; QuadOf takes the
// channels apart for the blue-first palette entries.
constexpr TColor kVga16[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                               0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                               0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

TRGBQuad QuadOf(TColor C) { return TRGBQuad{GetBValue(C), GetGValue(C), GetRValue(C), 0}; }

inline uint32_t QuadToPixel(const TRGBQuad& Q) {
  return 0xFF000000u | (uint32_t(Q.rgbRed) << 16) | (uint32_t(Q.rgbGreen) << 8) | Q.rgbBlue;
}

inline uint32_t PaletteColor(const TPalette& Palette, unsigned Index) {
  // An index past the colour table reads as black, as display drivers show it.
  return Index < Palette.size() ? QuadToPixel(Palette[Index]) : 0xFF000000u;
}

// The top bits are repeated in the freed low bits so that both ends of the range are met: 31
// becomes 248 | 7 = 255 and 0 stays 0.
inline uint8_t Expand5(unsigned V) { return static_cast<uint8_t>((V << 3) | (V >> 2)); }
inline uint8_t Expand6(unsigned V) { return static_cast<uint8_t>((V << 2) | (V >> 4)); }

}  // namespace

TPalette DefaultPalette(TPixelFormat Format) {
  TPalette P;
  switch (Format) {
    case pf1bit:
      P = {QuadOf(clBlack), QuadOf(clWhite)};
      break;
    case pf4bit:
      for (TColor C : kVga16) P.push_back(QuadOf(C));
      break;
    case pf8bit:
      // The 16 standard colours, a 6x6x6 colour cube and a grey ramp.
      for (TColor C : kVga16) P.push_back(QuadOf(C));
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            P.push_back(TRGBQuad{uint8_t(b * 51), uint8_t(g * 51), uint8_t(r * 51), 0});
      while (P.size() < 256) {
        // The 16 + 216 entries so far make 232, which leaves 24 grey steps: entry 232 is 0, entry
        // 233 is 255 / 23 = 11 and entry 255 is 255.
        uint8_t V = static_cast<uint8_t>((P.size() - 232) * 255 / 23);
        P.push_back(TRGBQuad{V, V, V, 0});
      }
      break;
    default:
      break;
  }
  return P;
}

// Answers from the cache or searches the palette for the least squared distance in red, green and
// blue; alpha is masked off and a tie goes to the lower index. The cache is never emptied, so the
// palette must not change while the matcher is in use. An empty palette gives 0.
uint8_t TPaletteMatcher::Nearest(uint32_t Bgr) {
  Bgr &= 0xFFFFFF;
  // The product wraps at 32 bits and its top 10 bits are the slot, 0 to 1023. Two colours may
  // share a slot; the stored colour tells them apart, and the later one replaces the earlier.
  unsigned Slot = (Bgr * 2654435761u) >> 22;
  uint64_t Hit = FCache[Slot];
  if (Hit != kEmpty && (Hit >> 8) == Bgr) return static_cast<uint8_t>(Hit & 0xFF);
  int R = (Bgr >> 16) & 0xFF, G = (Bgr >> 8) & 0xFF, B = Bgr & 0xFF;
  unsigned Best = 0;
  int BestDist = 1 << 30;
  for (size_t i = 0; i < FPalette.size() && i < 256; ++i) {
    int dr = R - FPalette[i].rgbRed, dg = G - FPalette[i].rgbGreen, db = B - FPalette[i].rgbBlue;
    int D = dr * dr + dg * dg + db * db;
    if (D < BestDist) {
      BestDist = D;
      Best = static_cast<unsigned>(i);
      if (D == 0) break;
    }
  }
  FCache[Slot] = (uint64_t(Bgr) << 8) | Best;
  return static_cast<uint8_t>(Best);
}

uint32_t ReadPixel(const uint8_t* Row, TPixelFormat Format, const TPalette& Palette, int X) {
  switch (Format) {
    // The leftmost pixel is the highest bit: X 10 is bit 5 of byte 1.
    case pf1bit: return PaletteColor(Palette, (Row[X >> 3] >> (7 - (X & 7))) & 1);
    case pf4bit: return PaletteColor(Palette, (Row[X >> 1] >> ((X & 1) ? 0 : 4)) & 15);
    case pf8bit: return PaletteColor(Palette, Row[X]);
    case pf15bit: {
      unsigned V = Row[2 * X] | (Row[2 * X + 1] << 8);
      return 0xFF000000u | (uint32_t(Expand5((V >> 10) & 31)) << 16) |
             (uint32_t(Expand5((V >> 5) & 31)) << 8) | Expand5(V & 31);
    }
    case pf16bit: {
      unsigned V = Row[2 * X] | (Row[2 * X + 1] << 8);
      return 0xFF000000u | (uint32_t(Expand5((V >> 11) & 31)) << 16) |
             (uint32_t(Expand6((V >> 5) & 63)) << 8) | Expand5(V & 31);
    }
    case pf24bit:
      return 0xFF000000u | (uint32_t(Row[3 * X + 2]) << 16) | (uint32_t(Row[3 * X + 1]) << 8) |
             Row[3 * X];
    default: {
      uint32_t V;
      std::memcpy(&V, Row + 4 * X, 4);
      return V;
    }
  }
}

void WritePixel(uint8_t* Row, TPixelFormat Format, TPaletteMatcher& Matcher, int X, uint32_t Px) {
  unsigned R = (Px >> 16) & 0xFF, G = (Px >> 8) & 0xFF, B = Px & 0xFF;
  switch (Format) {
    // Only the pixel's own bit is changed, as the byte also holds its neighbours.
    case pf1bit: {
      uint8_t Mask = static_cast<uint8_t>(0x80 >> (X & 7));
      if (Matcher.Nearest(Px) & 1)
        Row[X >> 3] |= Mask;
      else
        Row[X >> 3] &= static_cast<uint8_t>(~Mask);
      break;
    }
    case pf4bit: {
      uint8_t I = Matcher.Nearest(Px) & 15;
      uint8_t& Byte = Row[X >> 1];
      Byte = (X & 1) ? static_cast<uint8_t>((Byte & 0xF0) | I) : static_cast<uint8_t>((Byte & 0x0F) | (I << 4));
      break;
    }
    case pf8bit: Row[X] = Matcher.Nearest(Px); break;
    case pf15bit: {
      unsigned V = ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
      Row[2 * X] = static_cast<uint8_t>(V);
      Row[2 * X + 1] = static_cast<uint8_t>(V >> 8);
      break;
    }
    case pf16bit: {
      unsigned V = ((R >> 3) << 11) | ((G >> 2) << 5) | (B >> 3);
      Row[2 * X] = static_cast<uint8_t>(V);
      Row[2 * X + 1] = static_cast<uint8_t>(V >> 8);
      break;
    }
    case pf24bit:
      Row[3 * X] = static_cast<uint8_t>(B);
      Row[3 * X + 1] = static_cast<uint8_t>(G);
      Row[3 * X + 2] = static_cast<uint8_t>(R);
      break;
    default: std::memcpy(Row + 4 * X, &Px, 4); break;
  }
}

void UnpackRow(const uint8_t* Src, TPixelFormat Format, const TPalette& Palette, int Width,
               uint32_t* Dst) {
  switch (Format) {
    case pf24bit:
      for (int x = 0; x < Width; ++x, Src += 3)
        Dst[x] = 0xFF000000u | (uint32_t(Src[2]) << 16) | (uint32_t(Src[1]) << 8) | Src[0];
      break;
    case pf32bit:
    case pfDevice:
    case pfCustom: std::memcpy(Dst, Src, size_t(Width) * 4); break;
    case pf8bit: {
      // The table needs the bounds check of PaletteColor once per entry instead of once per pixel.
      uint32_t Lut[256];
      for (unsigned i = 0; i < 256; ++i) Lut[i] = PaletteColor(Palette, i);
      for (int x = 0; x < Width; ++x) Dst[x] = Lut[Src[x]];
      break;
    }
    default:
      for (int x = 0; x < Width; ++x) Dst[x] = ReadPixel(Src, Format, Palette, x);
      break;
  }
}

void PackRow(const uint32_t* Src, TPixelFormat Format, TPaletteMatcher& Matcher, int Width,
             uint8_t* Dst) {
  switch (Format) {
    case pf24bit:
      for (int x = 0; x < Width; ++x, Dst += 3) {
        uint32_t P = Src[x];
        Dst[0] = static_cast<uint8_t>(P);
        Dst[1] = static_cast<uint8_t>(P >> 8);
        Dst[2] = static_cast<uint8_t>(P >> 16);
      }
      break;
    case pf32bit:
    case pfDevice:
    case pfCustom: std::memcpy(Dst, Src, size_t(Width) * 4); break;
    default:
      for (int x = 0; x < Width; ++x) WritePixel(Dst, Format, Matcher, x, Src[x]);
      break;
  }
}

}  // namespace vellumo
