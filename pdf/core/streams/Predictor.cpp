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
  if (pix > MaxPixelBytes) return;
  FPixBytes = static_cast<int32_t>(pix);
  FRowBytes = static_cast<int32_t>(row);
  FLineIndex = FLineEnd = 0;
  FOk = true;
}

void TkvStreamPredictor::RestartDecoding() {
  FLine.clear();
  FPrevLine.clear();
  FLineIndex = FLineEnd = 0;
  FIsEOF = false;
}

void TkvStreamPredictor::ReleaseWorkspace() {
  std::vector<uint8_t>().swap(FLine);
  std::vector<uint8_t>().swap(FPrevLine);
  FLineIndex = FLineEnd = 0;
}

void TkvStreamPredictor::Grow(std::vector<uint8_t>& Line, size_t Size) {
  if (Line.size() >= Size) return;
  try {
    Line.resize(Size, 0);  // new bytes are zero: the margin, or an empty row above the first
  } catch (const std::bad_alloc&) {
    throw ExOutofMemory();
  }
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

void TkvStreamPredictor::UndoTIFF(int32_t Count) {
  uint8_t* row = FLine.data() + FPixBytes;
  if (FBits == 8) {
    for (int32_t i = FComps; i < Count; ++i)
      row[i] = static_cast<uint8_t>(row[i] + row[i - FComps]);
    return;
  }
  if (FBits > 16) return;
  // Any other depth: each component value, read most significant bit first,
  // adds the same component of the pixel to its left (already undone) modulo
  // 2^bits, and is packed back in place.
  const uint32_t mask = (1u << FBits) - 1;
  const int64_t stride = static_cast<int64_t>(FComps) * FBits;
  const int64_t values = std::min<int64_t>(FValues, static_cast<int64_t>(Count) * 8 / FBits);
  auto get = [&](int64_t BitPos) {
    uint32_t v = 0;
    for (int b = 0; b < FBits; ++b) {
      int64_t p = BitPos + b;
      v = (v << 1) | ((row[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    return v;
  };
  int64_t bitPos = stride;
  for (int64_t v = FComps; v < values; ++v, bitPos += FBits) {
    uint32_t value = (get(bitPos) + get(bitPos - stride)) & mask;
    for (int b = 0; b < FBits; ++b) {
      int64_t p = bitPos + b;
      uint8_t bit = static_cast<uint8_t>(1u << (7 - (p & 7)));
      if ((value >> (FBits - 1 - b)) & 1u)
        row[p >> 3] |= bit;
      else
        row[p >> 3] &= static_cast<uint8_t>(~bit);
    }
  }
  // The bits that pad a whole row to a whole byte are cleared.
  if (Count == FRowBytes - FPixBytes) {
    int pad = static_cast<int>((static_cast<int64_t>(Count) * 8 - FValues * FBits) & 7);
    if (pad) row[Count - 1] &= static_cast<uint8_t>(0xFF << pad);
  }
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
  // Read the row in blocks, growing the buffer only as far as the data goes.
  int32_t got = 0;
  while (got < bytes) {
    int32_t chunk = std::min(bytes - got, 1 << 16);
    Grow(FLine, static_cast<size_t>(FPixBytes) + got + chunk);
    int32_t n = InBlock(FLine.data() + FPixBytes + got, chunk);
    got += n;
    if (n < chunk) break;
  }
  // A PNG row has begun once its tag is read; a TIFF row needs one byte.
  if (got <= 0 && FPredictor < 10) {
    FIsEOF = true;
    return false;
  }
  // A row cut short by the end of the data (a PNG tag alone included) is
  // completed with zeros and handed out whole, as the last row of the image;
  // beyond MaxPaddedRow it is handed out as far as it was read.
  int32_t count = got;
  if (got < bytes) {
    FIsEOF = true;
    if (bytes <= MaxPaddedRow) {
      Grow(FLine, FRowBytes);
      std::memset(FLine.data() + FPixBytes + got, 0, bytes - got);
      count = bytes;
    }
  }
  if (FPredictor >= 10) {
    Grow(FPrevLine, static_cast<size_t>(FPixBytes) + count);
    UndoPNG(tag, count);
  } else if (FPredictor == 2) {
    UndoTIFF(count);
  }
  FLineIndex = FPixBytes;
  FLineEnd = FPixBytes + count;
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
