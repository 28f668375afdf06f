// The EMF and EMF+ record vocabulary: record type numbers, stock objects, and the two
// primitives every record passes through: an appending little-endian writer and a bounded
// little-endian reader over one record's bytes.
//
// The reader never reads past the span it was given: a read beyond it sets a failure flag
// and yields zero, so a record handler reads all its fields and then checks Ok() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vellumo {

// EMF record types.
enum : uint32_t {
  EMR_HEADER = 1,
  EMR_POLYBEZIER = 2,
  EMR_POLYGON = 3,
  EMR_POLYLINE = 4,
  EMR_POLYBEZIERTO = 5,
  EMR_POLYLINETO = 6,
  EMR_POLYPOLYLINE = 7,
  EMR_POLYPOLYGON = 8,
  EMR_SETWINDOWEXTEX = 9,
  EMR_SETWINDOWORGEX = 10,
  EMR_SETVIEWPORTEXTEX = 11,
  EMR_SETVIEWPORTORGEX = 12,
  EMR_SETBRUSHORGEX = 13,
  EMR_EOF = 14,
  EMR_SETPIXELV = 15,
  EMR_SETMAPPERFLAGS = 16,
  EMR_SETMAPMODE = 17,
  EMR_SETBKMODE = 18,
  EMR_SETPOLYFILLMODE = 19,
  EMR_SETROP2 = 20,
  EMR_SETSTRETCHBLTMODE = 21,
  EMR_SETTEXTALIGN = 22,
  EMR_SETCOLORADJUSTMENT = 23,
  EMR_SETTEXTCOLOR = 24,
  EMR_SETBKCOLOR = 25,
  EMR_OFFSETCLIPRGN = 26,
  EMR_MOVETOEX = 27,
  EMR_SETMETARGN = 28,
  EMR_EXCLUDECLIPRECT = 29,
  EMR_INTERSECTCLIPRECT = 30,
  EMR_SCALEVIEWPORTEXTEX = 31,
  EMR_SCALEWINDOWEXTEX = 32,
  EMR_SAVEDC = 33,
  EMR_RESTOREDC = 34,
  EMR_SETWORLDTRANSFORM = 35,
  EMR_MODIFYWORLDTRANSFORM = 36,
  EMR_SELECTOBJECT = 37,
  EMR_CREATEPEN = 38,
  EMR_CREATEBRUSHINDIRECT = 39,
  EMR_DELETEOBJECT = 40,
  EMR_ANGLEARC = 41,
  EMR_ELLIPSE = 42,
  EMR_RECTANGLE = 43,
  EMR_ROUNDRECT = 44,
  EMR_ARC = 45,
  EMR_CHORD = 46,
  EMR_PIE = 47,
  EMR_SELECTPALETTE = 48,
  EMR_CREATEPALETTE = 49,
  EMR_SETPALETTEENTRIES = 50,
  EMR_RESIZEPALETTE = 51,
  EMR_REALIZEPALETTE = 52,
  EMR_EXTFLOODFILL = 53,
  EMR_LINETO = 54,
  EMR_ARCTO = 55,
  EMR_POLYDRAW = 56,
  EMR_SETARCDIRECTION = 57,
  EMR_SETMITERLIMIT = 58,
  EMR_BEGINPATH = 59,
  EMR_ENDPATH = 60,
  EMR_CLOSEFIGURE = 61,
  EMR_FILLPATH = 62,
  EMR_STROKEANDFILLPATH = 63,
  EMR_STROKEPATH = 64,
  EMR_FLATTENPATH = 65,
  EMR_WIDENPATH = 66,
  EMR_SELECTCLIPPATH = 67,
  EMR_ABORTPATH = 68,
  EMR_GDICOMMENT = 70,
  EMR_FILLRGN = 71,
  EMR_FRAMERGN = 72,
  EMR_INVERTRGN = 73,
  EMR_PAINTRGN = 74,
  EMR_EXTSELECTCLIPRGN = 75,
  EMR_BITBLT = 76,
  EMR_STRETCHBLT = 77,
  EMR_MASKBLT = 78,
  EMR_PLGBLT = 79,
  EMR_SETDIBITSTODEVICE = 80,
  EMR_STRETCHDIBITS = 81,
  EMR_EXTCREATEFONTINDIRECTW = 82,
  EMR_EXTTEXTOUTA = 83,
  EMR_EXTTEXTOUTW = 84,
  EMR_POLYBEZIER16 = 85,
  EMR_POLYGON16 = 86,
  EMR_POLYLINE16 = 87,
  EMR_POLYBEZIERTO16 = 88,
  EMR_POLYLINETO16 = 89,
  EMR_POLYPOLYLINE16 = 90,
  EMR_POLYPOLYGON16 = 91,
  EMR_POLYDRAW16 = 92,
  EMR_CREATEMONOBRUSH = 93,
  EMR_CREATEDIBPATTERNBRUSHPT = 94,
  EMR_EXTCREATEPEN = 95,
  EMR_POLYTEXTOUTA = 96,
  EMR_POLYTEXTOUTW = 97,
  EMR_SETICMMODE = 98,
  EMR_ALPHABLEND = 114,
  EMR_SETLAYOUT = 115,
  EMR_TRANSPARENTBLT = 116,
  EMR_SMALLTEXTOUT = 108,
  EMR_GRADIENTFILL = 118,
};

// The signature " EMF" of the header record and the identifier "EMF+" of the comment
// records that carry EMF+ records.
constexpr uint32_t ENHMETA_SIGNATURE = 0x464D4520;
constexpr uint32_t EMFPLUS_SIGNATURE = 0x2B464D45;

// Stock object handles (the high bit marks a stock object).
enum : uint32_t {
  STOCK_WHITE_BRUSH = 0x80000000,
  STOCK_LTGRAY_BRUSH = 0x80000001,
  STOCK_GRAY_BRUSH = 0x80000002,
  STOCK_DKGRAY_BRUSH = 0x80000003,
  STOCK_BLACK_BRUSH = 0x80000004,
  STOCK_NULL_BRUSH = 0x80000005,
  STOCK_WHITE_PEN = 0x80000006,
  STOCK_BLACK_PEN = 0x80000007,
  STOCK_NULL_PEN = 0x80000008,
  STOCK_SYSTEM_FONT = 0x8000000D,
  STOCK_DEFAULT_GUI_FONT = 0x80000011,
};

// Pen styles as they are stored in records (the low nibble; ends and joins above).
enum : uint32_t {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
  PS_USERSTYLE = 7,
  PS_ALTERNATE = 8,
  PS_ENDCAP_ROUND = 0x000,
  PS_ENDCAP_SQUARE = 0x100,
  PS_ENDCAP_FLAT = 0x200,
  PS_JOIN_ROUND = 0x0000,
  PS_JOIN_BEVEL = 0x1000,
  PS_JOIN_MITER = 0x2000,
  PS_COSMETIC = 0x00000,
  PS_GEOMETRIC = 0x10000,
};
// Text options that only records carry: no clip rectangle follows, one byte a character.
enum : uint32_t { ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200 };

// Brush styles and hatches as stored in records.
enum : uint32_t { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum : uint32_t { HS_HORIZONTAL = 0, HS_VERTICAL = 1, HS_FDIAGONAL = 2, HS_BDIAGONAL = 3, HS_CROSS = 4, HS_DIAGCROSS = 5 };

// The binary raster operations of SETROP2 records (R2_BLACK = 1 .. R2_WHITE = 16) and the
// canvas's pen modes, which are listed in another order.
inline constexpr uint8_t Rop2ToPenMode[17] = {4, 0, 11, 9, 5, 7, 3, 14, 13, 12, 15, 2, 8, 4, 6, 10, 1};
inline uint32_t PenModeToRop2(uint32_t Mode) {
  for (uint32_t R = 1; R <= 16; ++R)
    if (Rop2ToPenMode[R] == Mode) return R;
  return 13;  // R2_COPYPEN
}

// Appends little-endian values to one growing buffer.
class TEmfWriter {
 public:
  std::vector<uint8_t>& Buffer() { return FData; }
  const std::vector<uint8_t>& Buffer() const { return FData; }
  size_t Size() const { return FData.size(); }

  void U8(uint8_t V) { FData.push_back(V); }
  void U16(uint16_t V) {
    uint8_t B[2] = {uint8_t(V), uint8_t(V >> 8)};
    FData.insert(FData.end(), B, B + 2);
  }
  void U32(uint32_t V) {
    uint8_t B[4] = {uint8_t(V), uint8_t(V >> 8), uint8_t(V >> 16), uint8_t(V >> 24)};
    FData.insert(FData.end(), B, B + 4);
  }
  void I16(int16_t V) { U16(static_cast<uint16_t>(V)); }
  void I32(int32_t V) { U32(static_cast<uint32_t>(V)); }
  void F32(float V) {
    uint32_t U;
    std::memcpy(&U, &V, 4);
    U32(U);
  }
  void Bytes(const void* P, size_t N) {
    const uint8_t* B = static_cast<const uint8_t*>(P);
    FData.insert(FData.end(), B, B + N);
  }
  void Zeros(size_t N) { FData.insert(FData.end(), N, 0); }
  void Pad4() {
    while (FData.size() % 4) FData.push_back(0);
  }
  // Starts a record of the given type; its size is filled in by EndRecord.
  size_t BeginRecord(uint32_t Type) {
    size_t Start = FData.size();
    U32(Type);
    U32(0);
    return Start;
  }
  void EndRecord(size_t Start) {
    Pad4();
    PatchU32(Start + 4, static_cast<uint32_t>(FData.size() - Start));
  }
  void PatchU32(size_t At, uint32_t V) {
    FData[At] = uint8_t(V);
    FData[At + 1] = uint8_t(V >> 8);
    FData[At + 2] = uint8_t(V >> 16);
    FData[At + 3] = uint8_t(V >> 24);
  }
  void PatchU16(size_t At, uint16_t V) {
    FData[At] = uint8_t(V);
    FData[At + 1] = uint8_t(V >> 8);
  }

 private:
  std::vector<uint8_t> FData;
};

// Reads little-endian values from a span, never past its end.
class TEmfReader {
 public:
  TEmfReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  size_t Pos() const { return FPos; }
  size_t Size() const { return FSize; }
  size_t Left() const { return FPos <= FSize ? FSize - FPos : 0; }
  bool Ok() const { return FOk; }
  void Seek(size_t Pos) {
    if (Pos > FSize) {
      FOk = false;
      FPos = FSize;
    } else {
      FPos = Pos;
    }
  }
  void Skip(size_t N) { Seek(N > Left() ? FSize + 1 : FPos + N); }
  bool Has(size_t N) const { return N <= Left(); }

  uint8_t U8() {
    if (!Has(1)) return Fail();
    return FData[FPos++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail();
    uint16_t V = uint16_t(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return V;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail();
    uint32_t V = uint32_t(FData[FPos]) | (uint32_t(FData[FPos + 1]) << 8) | (uint32_t(FData[FPos + 2]) << 16) |
                 (uint32_t(FData[FPos + 3]) << 24);
    FPos += 4;
    return V;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    uint32_t U = U32();
    float F;
    std::memcpy(&F, &U, 4);
    return F;
  }
  // A pointer to N bytes at the current position (advancing), or null when they are not
  // all there.
  const uint8_t* Bytes(size_t N) {
    if (!Has(N)) {
      Fail();
      return nullptr;
    }
    const uint8_t* P = FData + FPos;
    FPos += N;
    return P;
  }
  // A pointer to N bytes at an offset from the span's start, or null when the span does
  // not hold them; the position is not moved.
  const uint8_t* At(uint64_t Offset, uint64_t N) const {
    if (Offset > FSize || N > FSize - Offset) return nullptr;
    return FData + Offset;
  }
  const uint8_t* Data() const { return FData; }

 private:
  uint8_t Fail() {
    FOk = false;
    FPos = FSize;
    return 0;
  }
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  bool FOk = true;
};

}  // namespace vellumo
