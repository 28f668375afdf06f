#include "pdf/core/streams/Predictor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvStreamPredictor::TkvStreamPredictor(TkvDecoderCore* ARaw, int APredictor, int AComponents,
                                       int AWidth, int ABits)
    : TkvDecoderCore(&FRawSource),
      FRawSource(ARaw),
      FPredictor(APredictor),
      FWidth(AWidth),
      FComps(AComponents),
      FBits(ABits) {
  if (FWidth <= 0 || FComps <= 0 || FBits <= 0) return;
  int64_t bits = static_cast<int64_t>(FWidth) * FComps;
  if (bits > std::numeric_limits<int32_t>::max() / FBits) return;
  FValues = bits;
  bits *= FBits;
  int64_t pix = (static_cast<int64_t>(FComps) * FBits + 7) / 8;
  int64_t row = pix + (bits + 7) / 8;
  if (row > std::numeric_limits<int32_t>::max()) return;
  FPixBytes = static_cast<int32_t>(pix);
  FRowBytes = static_cast<int32_t>(row);
  try {
    FLine.assign(FRowBytes, 0);
    if (FPredictor >= 10) FPrevLine.assign(FRowBytes, 0);
    if (FPredictor == 2 && FBits != 8 && FBits <= 16) FLeft.assign(FComps, 0);
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
  FLineIndex = FLineEnd = FRowBytes;
  FOk = true;
}

void TkvStreamPredictor::RestartDecoding() {
  std::fill(FLine.begin(), FLine.end(), 0);
  std::fill(FPrevLine.begin(), FPrevLine.end(), 0);
  FLineIndex = FLineEnd = FRowBytes;
  FIsEOF = false;
}

void TkvStreamPredictor::UndoPNG(int Tag, int32_t Count) {
  uint8_t* cur = FLine.data();
  const uint8_t* up = FPrevLine.data();
  const int32_t bpp = FPixBytes;
  const int32_t end = FPixBytes + Count;
  switch (Tag) {
    case 1:  // Sub
      for (int32_t i = bpp; i < end; ++i) cur[i] = static_cast<uint8_t>(cur[i] + cur[i - bpp]);
      break;
    case 2:  // Up
      for (int32_t i = bpp; i < end; ++i) cur[i] = static_cast<uint8_t>(cur[i] + up[i]);
      break;
    case 3:  // Average
      for (int32_t i = bpp; i < end; ++i)
        cur[i] = static_cast<uint8_t>(cur[i] + ((cur[i - bpp] + up[i]) >> 1));
      break;
    case 4:  // Paeth
      for (int32_t i = bpp; i < end; ++i) {
        int a = cur[i - bpp], b = up[i], c = up[i - bpp];
        int p = a + b - c;
        int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        cur[i] = static_cast<uint8_t>(cur[i] + pred);
      }
      break;
    default:  // None, and unknown tags: the bytes stand as they are
      break;
  }
}

void TkvStreamPredictor::UndoTIFF() {
  uint8_t* row = FLine.data() + FPixBytes;
  const int32_t bytes = FRowBytes - FPixBytes;
  if (FBits == 8) {
    for (int32_t i = FComps; i < bytes; ++i)
      row[i] = static_cast<uint8_t>(row[i] + row[i - FComps]);
    return;
  }
  if (FBits > 16) return;
  // Any other depth: unpack each component, add the same component of the
  // pixel to the left modulo 2^bits, and pack it back in place.
  const uint32_t mask = (1u << FBits) - 1;
  std::fill(FLeft.begin(), FLeft.end(), 0);
  int64_t bitPos = 0;
  for (int64_t v = 0; v < FValues; ++v, bitPos += FBits) {
    uint32_t value = 0;
    for (int b = 0; b < FBits; ++b) {
      int64_t p = bitPos + b;
      value = (value << 1) | ((row[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    uint32_t& l = FLeft[v % FComps];
    value = (value + l) & mask;
    l = value;
    for (int b = 0; b < FBits; ++b) {
      int64_t p = bitPos + b;
      uint8_t bit = static_cast<uint8_t>(1u << (7 - (p & 7)));
      if ((value >> (FBits - 1 - b)) & 1u)
        row[p >> 3] |= bit;
      else
        row[p >> 3] &= static_cast<uint8_t>(~bit);
    }
  }
  // The bits that pad the row to a whole byte are cleared.
  int pad = static_cast<int>((static_cast<int64_t>(bytes) * 8 - bitPos) & 7);
  if (pad) row[bytes - 1] &= static_cast<uint8_t>(0xFF << pad);
}

bool TkvStreamPredictor::FillLine() {
  if (FIsEOF || !FOk) return false;
  const int32_t bytes = FRowBytes - FPixBytes;
  int tag = 0;
  if (FPredictor >= 10) {
    tag = InByte();
    if (tag < 0) {
      FIsEOF = true;
      return false;
    }
    std::swap(FLine, FPrevLine);
  }
  int32_t got = InBlock(FLine.data() + FPixBytes, bytes);
  // A PNG row has begun once its tag is read; a TIFF row needs one byte.
  if (got <= 0 && FPredictor < 10) {
    FIsEOF = true;
    return false;
  }
  // A row cut short by the end of the data (a PNG tag alone included) is completed with zero bytes
  // and handed out whole, as the last row of the image; then the output ends.
  if (got < bytes) {
    std::memset(FLine.data() + FPixBytes + got, 0, bytes - got);
    FIsEOF = true;
  }
  if (FPredictor >= 10)
    UndoPNG(tag, bytes);
  else if (FPredictor == 2)
    UndoTIFF();
  FLineIndex = FPixBytes;
  FLineEnd = FRowBytes;
  return true;
}

int32_t TkvStreamPredictor::Produce(uint8_t* Out, int32_t Max) {
  int32_t done = 0;
  while (done < Max) {
    if (FLineIndex >= FLineEnd && !FillLine()) break;
    int32_t n = std::min(Max - done, FLineEnd - FLineIndex);
    std::memcpy(Out + done, FLine.data() + FLineIndex, n);
    FLineIndex += n;
    done += n;
  }
  return done;
}

}  // namespace vellumo
