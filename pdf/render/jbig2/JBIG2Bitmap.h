// The two primitives the JBIG2 decoder stands on: a big-endian bit and byte reader over a
// window of the encoded data, and a packed 1-bit bitmap with the byte-wise combination that
// composes regions into pages, symbols into text regions and patterns into halftone regions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

// The decoder's own error class.
class TkvJBIG2Exception : public Exception {
 public:
  explicit TkvJBIG2Exception(const std::string& AMessage) : Exception(AMessage) {}
};

// Raised when the coded data ends before a value could be read: the page keeps what was
// decoded before it.
class TkvJBIG2DataEnd : public TkvJBIG2Exception {
 public:
  using TkvJBIG2Exception::TkvJBIG2Exception;
};

// Combination operators of regions, symbols and patterns.
enum FCombinationOPerator { OROP = 0, ANDOP = 1, XOROP = 2, XNOROP = 3, REPLACEOP = 4 };

// Maps a coded operator value: 0 OR, 1 AND, 2 XOR, 3 XNOR, anything else REPLACE.
FCombinationOPerator JBIG2CombinationOperator(int AValue);

// Limits that keep a hostile stream from asking for unbounded memory or time.
namespace jbig2limits {
// Largest bitmap we allocate (pixels); 2^30 pixels are 128 MB packed.
constexpr int64_t MaxPixels = int64_t(1) << 30;
// Largest width or height of any bitmap.
constexpr int64_t MaxDimension = int64_t(1) << 24;
}  // namespace jbig2limits

// Shared, immutable encoded data.
using TkvJBIG2Data = std::shared_ptr<const std::vector<uint8_t>>;

// Big-endian bit reader over a window [offset, offset + length) of shared data. Reading past
// the window yields -1 from the value readers.
class TkvIOStream {
 public:
  // The whole data as the window.
  explicit TkvIOStream(TkvJBIG2Data AData);
  // A window of the data starting at AsegmentDataStartOffset (absolute), of
  // AsegmentDataLength bytes (clipped to the data).
  TkvIOStream(TkvJBIG2Data AData, int64_t AsegmentDataStartOffset, int64_t AsegmentDataLength);

  // The bit under the cursor; -1 at the end of the window.
  int ReadBit();
  // ANob bits (0..32) most significant first; -1 when the cursor's byte is at or past the end.
  int64_t ReadBits(int ANob);
  int ReadByte() { return static_cast<int>(ReadBits(8)); }
  int Read() { return ReadByte(); }
  // Unsigned big-endian values; -1 when the value starts at the end, a missing byte inside
  // the value reads as 0xFF.
  int64_t ReadInt16();
  int64_t ReadInt32();
  // Copies up to ALen whole bytes from the cursor's byte; returns the count or -1 at the end.
  int64_t Read(uint8_t* ABuff, int64_t AOff, int64_t ALen);
  // Origin 0 start, 1 cursor, 2 back from the end; clamped to the window; bit offset kept.
  int64_t Seek(int AOrigin, int64_t AOffset);
  // Aligns to the next byte boundary.
  void SkipBits();
  void SkipBytes(int64_t AVal) { Seek(1, AVal); }

  int64_t GetStreamPos() const { return FStreamPos; }
  void SetStreamPos(int64_t APos) { Seek(0, APos); }
  int64_t GetLength() const { return Flength; }
  int GetBitOffset() const { return FBitOffset; }
  // Absolute offset of the window in the data.
  int64_t GetOffset() const { return FOffset; }
  const TkvJBIG2Data& GetData() const { return FData; }
  // Pointer to the window's first byte and its length (for the entropy decoders).
  const uint8_t* WindowBegin() const { return FData->data() + FOffset; }

 private:
  TkvJBIG2Data FData;
  int64_t FStreamPos = 0;
  int64_t Flength = 0;
  int64_t FOffset = 0;
  int FBitOffset = 0;
};

// Packed 1-bit bitmap: rows top to bottom, (width + 7) div 8 bytes each, the most
// significant bit the leftmost pixel, 1 meaning black. A new bitmap is all 0.
class TkvImageBitmap {
 public:
  // Raises TkvJBIG2Exception when the size is negative or beyond the limits.
  TkvImageBitmap(int64_t Awidth, int64_t Aheight);

  int GetWidth() const { return Fwidth; }
  int GetHeight() const { return Fheight; }
  int GetRowStride() const { return FrowStride; }
  int64_t GetByteIndex(int Ax, int Ay) const { return int64_t(Ay) * FrowStride + (Ax >> 3); }
  static int GetBitOffset(int Ax) { return Ax & 7; }

  uint8_t GetByte(int64_t AIndex) const { return FbyteArray[static_cast<size_t>(AIndex)]; }
  int GetByteAsInteger(int64_t AIndex) const { return FbyteArray[static_cast<size_t>(AIndex)]; }
  void SetByte(int64_t AIndex, uint8_t AValue) { FbyteArray[static_cast<size_t>(AIndex)] = AValue; }
  std::vector<uint8_t>& GetByteArray() { return FbyteArray; }
  const std::vector<uint8_t>& GetByteArray() const { return FbyteArray; }
  std::vector<uint8_t> GetFbyteArray() const { return FbyteArray; }
  // Sets every byte to AValue.
  void SetByteArray(uint8_t AValue);

  uint8_t* Row(int Ay) { return FbyteArray.data() + int64_t(Ay) * FrowStride; }
  const uint8_t* Row(int Ay) const { return FbyteArray.data() + int64_t(Ay) * FrowStride; }

  // The pixel at (Ax, Ay); 0 outside the bitmap.
  int GetPixel(int64_t Ax, int64_t Ay) const {
    if (Ax < 0 || Ay < 0 || Ax >= Fwidth || Ay >= Fheight) return 0;
    return (FbyteArray[static_cast<size_t>(Ay * FrowStride + (Ax >> 3))] >> (7 - (Ax & 7))) & 1;
  }
  void SetPixel(int Ax, int Ay, int AValue) {
    uint8_t& b = FbyteArray[static_cast<size_t>(int64_t(Ay) * FrowStride + (Ax >> 3))];
    const uint8_t m = static_cast<uint8_t>(0x80 >> (Ax & 7));
    b = AValue ? (b | m) : (b & ~m);
  }

  // Combines two bytes, AValue1 the target and AValue2 the source.
  static uint8_t CombineBytes(uint8_t AValue1, uint8_t AValue2, FCombinationOPerator AOp);

  // Combines AbitmapToBlit into this bitmap with its top-left pixel at (AtargetStartX,
  // AtargetStartY). Only the source's own pixels are combined; pixels falling outside this
  // bitmap are dropped.
  void Blit(const TkvImageBitmap& AbitmapToBlit, int64_t AtargetStartX, int64_t AtargetStartY,
            FCombinationOPerator AOp);

  // A new bitmap holding the pixels of the rectangle [ALeft, ARight) x [ATop, ABottom),
  // clipped to this bitmap.
  std::unique_ptr<TkvImageBitmap> GetRegionOfInterest(int ALeft, int ATop, int ARight,
                                                      int ABottom) const;

  // Clears the padding bits after the last pixel of every row.
  void ClearPadding();

 private:
  int Fwidth = 0;
  int Fheight = 0;
  int FrowStride = 0;
  std::vector<uint8_t> FbyteArray;
};

// Bit N (0..7) of a flags byte; raises "Arguemant Out of Range" for any other N.
bool JBIG2TestBit(int AValue, int N);

}  // namespace vellumo
