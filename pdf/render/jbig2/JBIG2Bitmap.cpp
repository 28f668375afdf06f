/*
 * Reads big-endian bit fields from a window of shared data and combines packed 1-bit bitmaps at
 * arbitrary pixel positions. The reader keeps a byte position and a bit offset that its bit calls
 * advance together, whereas Seek and the block Read move only the byte position. On the bitmap
 * side, Blit clips the source rectangle and BlitRows merges it byte by byte, with Fetch8
 * realigning the source pixels to the target's bytes. GetRegionOfInterest uses the same fetch to
 * cut out a rectangle.
 */
#include "pdf/render/jbig2/JBIG2Bitmap.h"

#include <algorithm>

namespace vellumo {

FCombinationOPerator JBIG2CombinationOperator(int AValue) {
  switch (AValue) {
    case 0:
      return OROP;
    case 1:
      return ANDOP;
    case 2:
      return XOROP;
    case 3:
      return XNOROP;
    default:
      return REPLACEOP;
  }
}

bool JBIG2TestBit(int AValue, int N) {
  if (N < 0 || N > 7) throw TkvJBIG2Exception("Arguemant Out of Range");
  return ((AValue >> N) & 1) != 0;
}

// ---------------------------------------------------------------------------------------
// TkvIOStream

TkvIOStream::TkvIOStream(TkvJBIG2Data AData) : FData(std::move(AData)) {
  Flength = static_cast<int64_t>(FData->size());
}

TkvIOStream::TkvIOStream(TkvJBIG2Data AData, int64_t AsegmentDataStartOffset,
                         int64_t AsegmentDataLength)
    : FData(std::move(AData)) {
  const int64_t size = static_cast<int64_t>(FData->size());
  // With 100 bytes of data, start 90 and length 50 give a window of 10 bytes. A start beyond the
  // data gives an empty window, on which the readers return -1.
  FOffset = std::clamp<int64_t>(AsegmentDataStartOffset, 0, size);
  Flength = std::clamp<int64_t>(AsegmentDataLength, 0, size - FOffset);
}

int TkvIOStream::ReadBit() {
  if (FStreamPos >= Flength) return -1;
  const int bit = ((*FData)[static_cast<size_t>(FOffset + FStreamPos)] >> (7 - FBitOffset)) & 1;
  if (++FBitOffset == 8) {
    FBitOffset = 0;
    ++FStreamPos;
  }
  return bit;
}

int64_t TkvIOStream::ReadBits(int ANob) {
  // The result is 64 bits wide so that a full 32-bit value of all ones stays distinct from -1.
  if (FStreamPos >= Flength || ANob < 0 || ANob > 32) return -1;
  int64_t v = 0;
  const uint8_t* base = FData->data() + FOffset;
  while (ANob > 0) {
    if (FStreamPos >= Flength) {
      // A value that runs off the end continues with 1 bits, like a missing byte of 0xFF.
      v = (v << ANob) | ((int64_t(1) << ANob) - 1);
      break;
    }
    // Each turn takes what the current byte can still give. Seven bits from bit offset 3 are the
    // low five bits of this byte, then the top two of the next.
    const int avail = 8 - FBitOffset;
    const int take = std::min(avail, ANob);
    const int bits = (base[FStreamPos] >> (avail - take)) & ((1 << take) - 1);
    v = (v << take) | bits;
    ANob -= take;
    FBitOffset += take;
    if (FBitOffset == 8) {
      FBitOffset = 0;
      ++FStreamPos;
    }
  }
  return v;
}

int64_t TkvIOStream::ReadInt16() {
  if (FStreamPos >= Flength) return -1;
  return ReadBits(16);
}

int64_t TkvIOStream::ReadInt32() {
  if (FStreamPos >= Flength) return -1;
  return ReadBits(32);
}

int64_t TkvIOStream::Read(uint8_t* ABuff, int64_t AOff, int64_t ALen) {
  if (FStreamPos >= Flength) return -1;
  // A negative ALen copies nothing. The bit offset is neither used nor changed, so a partly read
  // byte is copied whole; SkipBits beforehand starts at the next full byte.
  const int64_t n = std::max<int64_t>(0, std::min(ALen, Flength - FStreamPos));
  std::copy_n(FData->data() + FOffset + FStreamPos, n, ABuff + AOff);
  FStreamPos += n;
  return n;
}

int64_t TkvIOStream::Seek(int AOrigin, int64_t AOffset) {
  int64_t p = FStreamPos;
  if (AOrigin == 0)
    p = AOffset;
  else if (AOrigin == 1)
    p = FStreamPos + AOffset;
  else
    p = Flength - AOffset;
  // The end itself is a valid position: with 10 bytes, going back 4 from the end gives 6, and
  // going forward 20 gives 10.
  FStreamPos = std::clamp<int64_t>(p, 0, Flength);
  return FStreamPos;
}

void TkvIOStream::SkipBits() {
  if (FBitOffset != 0) {
    FBitOffset = 0;
    // Seek can leave a bit offset while the cursor is at the end, and this test keeps the position
    // from passing Flength.
    if (FStreamPos < Flength) ++FStreamPos;
  }
}

// ---------------------------------------------------------------------------------------
// TkvImageBitmap

TkvImageBitmap::TkvImageBitmap(int64_t Awidth, int64_t Aheight) {
  // The sides are tested before the product, which bounds it to 2^48 and so rules out overflow.
  // 32768 x 32768 is just accepted, 65536 x 65536 is refused.
  if (Awidth < 0 || Aheight < 0 || Awidth > jbig2limits::MaxDimension ||
      Aheight > jbig2limits::MaxDimension || Awidth * Aheight > jbig2limits::MaxPixels)
    throw TkvJBIG2Exception("JBIG2 bitmap size out of range (" + std::to_string(Awidth) + " x " +
                            std::to_string(Aheight) + ")");
  Fwidth = static_cast<int>(Awidth);
  Fheight = static_cast<int>(Aheight);
  FrowStride = (Fwidth + 7) / 8;
  FbyteArray.assign(static_cast<size_t>(int64_t(FrowStride) * Fheight), 0);
}

void TkvImageBitmap::SetByteArray(uint8_t AValue) {
  // Padding bits are filled too, so a value such as 0xFF leaves them set until ClearPadding is
  // called.
  std::fill(FbyteArray.begin(), FbyteArray.end(), AValue);
}

uint8_t TkvImageBitmap::CombineBytes(uint8_t AValue1, uint8_t AValue2, FCombinationOPerator AOp) {
  switch (AOp) {
    case OROP:
      return AValue1 | AValue2;
    case ANDOP:
      return AValue1 & AValue2;
    case XOROP:
      return AValue1 ^ AValue2;
    case XNOROP:
      // Inverting one operand equals inverting the result: 0xF0 and 0xCC give 0x0F ^ 0xCC = 0xC3.
      // The cast drops the high bits that ~ sets after promotion to int.
      return static_cast<uint8_t>(~AValue1 ^ AValue2);
    case REPLACEOP:
      return AValue2;
  }
  return AValue2;
}

namespace {
// The eight source pixels starting at pixel ABit of a row (ABit may be negative or past the
// row); pixels outside the row read as 0.
inline uint8_t Fetch8(const uint8_t* ARow, int ARowStride, int64_t ABit) {
  // Rounds down for negative positions too, which keeps k within 0..7. ABit -3 gives i = -1 and k
  // = 5: three zero pixels, followed by the first five of the row.
  const int64_t i = ABit >= 0 ? ABit >> 3 : -((-ABit + 7) >> 3);
  const int k = static_cast<int>(ABit - i * 8);
  const unsigned hi = (i >= 0 && i < ARowStride) ? ARow[i] : 0;
  const unsigned lo = (i + 1 >= 0 && i + 1 < ARowStride) ? ARow[i + 1] : 0;
  return static_cast<uint8_t>((((hi << 8) | lo) << k) >> 8);
}

// The operator is a template parameter so that its choice is settled at compile time rather than
// for each byte. The caller must pass non-empty ranges already clipped to both bitmaps, as rows
// and bytes are indexed unchecked.
template <FCombinationOPerator Op>
void BlitRows(TkvImageBitmap& ATarget, const TkvImageBitmap& ASource, int64_t AX, int64_t AY,
              int64_t sy0, int64_t sy1, int64_t tx0, int64_t tx1) {
  const int sstride = ASource.GetRowStride();
  const int64_t b0 = tx0 >> 3, b1 = (tx1 - 1) >> 3;
  for (int64_t sy = sy0; sy < sy1; ++sy) {
    const uint8_t* srow = ASource.Row(static_cast<int>(sy));
    uint8_t* trow = ATarget.Row(static_cast<int>(sy + AY));
    for (int64_t b = b0; b <= b1; ++b) {
      uint8_t mask = 0xFF;
      // For target pixels 5 to 17 the first byte gets mask 0x07 and the last 0xC0. When both ends
      // share a byte the masks intersect: pixels 2 to 4 give 0x38.
      if (b == b0) mask &= static_cast<uint8_t>(0xFF >> (tx0 & 7));
      if (b == b1) mask &= static_cast<uint8_t>(0xFF << (7 - ((tx1 - 1) & 7)));
      const uint8_t s = Fetch8(srow, sstride, b * 8 - AX);
      const uint8_t t = trow[b];
      uint8_t r;
      if constexpr (Op == OROP)
        r = t | s;
      else if constexpr (Op == ANDOP)
        r = t & s;
      else if constexpr (Op == XOROP)
        r = t ^ s;
      else if constexpr (Op == XNOROP)
        r = static_cast<uint8_t>(~(t ^ s));
      else
        r = s;
      // Bits outside the mask keep their target value. Otherwise the zeros or padding fetched
      // beside the source would erase neighbours under AND and REPLACE and flip them under XNOR.
      trow[b] = static_cast<uint8_t>((t & ~mask) | (r & mask));
    }
  }
}
}  // namespace

void TkvImageBitmap::Blit(const TkvImageBitmap& AbitmapToBlit, int64_t AtargetStartX,
                          int64_t AtargetStartY, FCombinationOPerator AOp) {
  const int64_t sw = AbitmapToBlit.GetWidth(), sh = AbitmapToBlit.GetHeight();
  // Source bounds that also land inside the target. Placing a 10-pixel-wide source at X = -3 on a
  // 5-pixel-wide target uses source columns 3 to 7, which become target columns 0 to 4.
  const int64_t sy0 = std::max<int64_t>(0, -AtargetStartY);
  const int64_t sy1 = std::min<int64_t>(sh, int64_t(Fheight) - AtargetStartY);
  const int64_t sx0 = std::max<int64_t>(0, -AtargetStartX);
  const int64_t sx1 = std::min<int64_t>(sw, int64_t(Fwidth) - AtargetStartX);
  if (sy0 >= sy1 || sx0 >= sx1) return;
  const int64_t tx0 = AtargetStartX + sx0, tx1 = AtargetStartX + sx1;
  switch (AOp) {
    case OROP:
      BlitRows<OROP>(*this, AbitmapToBlit, AtargetStartX, AtargetStartY, sy0, sy1, tx0, tx1);
      break;
    case ANDOP:
      BlitRows<ANDOP>(*this, AbitmapToBlit, AtargetStartX, AtargetStartY, sy0, sy1, tx0, tx1);
      break;
    case XOROP:
      BlitRows<XOROP>(*this, AbitmapToBlit, AtargetStartX, AtargetStartY, sy0, sy1, tx0, tx1);
      break;
    case XNOROP:
      BlitRows<XNOROP>(*this, AbitmapToBlit, AtargetStartX, AtargetStartY, sy0, sy1, tx0, tx1);
      break;
    case REPLACEOP:
      BlitRows<REPLACEOP>(*this, AbitmapToBlit, AtargetStartX, AtargetStartY, sy0, sy1, tx0, tx1);
      break;
  }
}

std::unique_ptr<TkvImageBitmap> TkvImageBitmap::GetRegionOfInterest(int ALeft, int ATop, int ARight,
                                                                    int ABottom) const {
  ALeft = std::clamp(ALeft, 0, Fwidth);
  // Clamping against the adjusted left edge turns a reversed rectangle into an empty bitmap
  // instead of a negative size that the constructor would reject.
  ARight = std::clamp(ARight, ALeft, Fwidth);
  ATop = std::clamp(ATop, 0, Fheight);
  ABottom = std::clamp(ABottom, ATop, Fheight);
  auto r = std::make_unique<TkvImageBitmap>(ARight - ALeft, ABottom - ATop);
  for (int y = 0; y < r->Fheight; ++y) {
    const uint8_t* src = Row(ATop + y);
    uint8_t* dst = r->Row(y);
    for (int b = 0; b < r->FrowStride; ++b)
      dst[b] = Fetch8(src, FrowStride, int64_t(ALeft) + b * 8);
  }
  // Whole bytes were fetched, so the last one may hold pixels from beyond ARight. For columns 3 to
  // 12 the second byte holds columns 11 to 18, of which only two belong.
  r->ClearPadding();
  return r;
}

void TkvImageBitmap::ClearPadding() {
  // A width divisible by 8 has no padding, and going on would make the mask 0 and erase the last
  // eight pixels of each row.
  if ((Fwidth & 7) == 0 || FrowStride == 0) return;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - (Fwidth & 7)));
  for (int y = 0; y < Fheight; ++y) Row(y)[FrowStride - 1] &= mask;
}

}  // namespace vellumo
