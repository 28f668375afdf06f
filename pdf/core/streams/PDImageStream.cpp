/*
 * Unpacks packed image samples into a row buffer holding one value per byte. GetLine refills that
 * buffer from the stream, and GetPixel hands it out pixel by pixel, calling GetLine when too few
 * values remain. Both share the buffer and its index, so a direct GetLine call discards pixels not
 * yet taken.
 */
#include "pdf/core/streams/PDImageStream.h"

#include <algorithm>

#include "pdf/core/streams/Stream.h"

namespace vellumo {

namespace {
// Larger images than this many values per row are not images anyone drew:
// the row is capped so a hostile width cannot exhaust memory.
constexpr int64_t kMaxRowValues = 1 << 26;
}  // namespace

TkvPDImageStream::TkvPDImageStream(TkvStream* AStream, int32_t AWidth, int32_t ANoComp,
                                   int32_t ANoBits)
    : FStream(AStream),
      FWidth(std::max(AWidth, 0)),
      FNoComps(std::max(ANoComp, 1)),
      FNoBits(std::clamp(ANoBits, 1, 16)) {
  FNoVals = static_cast<int32_t>(std::min<int64_t>(int64_t(FWidth) * FNoComps, kMaxRowValues));
  // One-bit rows are unpacked eight values at a time, so 10 values need 16 entries.
  FImageLine.assign(static_cast<size_t>(FNoBits == 1 ? (FNoVals + 7) / 8 * 8 : FNoVals), 0);
  // An index at the end marks the row as used up, making the first GetPixel read one.
  FImgIdx = FNoVals;
}

const std::vector<uint8_t>& TkvPDImageStream::GetLine() {
  auto Next = [this] {
    const int32_t C = FStream ? FStream->GetChar() : -1;
    return static_cast<uint8_t>(C < 0 ? 255 : C);
  };
  if (FNoBits == 1) {
    for (int32_t I = 0; I < FNoVals; I += 8) {
      const uint8_t B = Next();
      for (int K = 0; K < 8; ++K) FImageLine[static_cast<size_t>(I + K)] = (B >> (7 - K)) & 1;
    }
  } else if (FNoBits == 8) {
    for (int32_t I = 0; I < FNoVals; ++I) FImageLine[static_cast<size_t>(I)] = Next();
  } else {
    // Leftover bits die with this local, so the next row starts on a fresh byte. With 2 bits, byte
    // 0xB4 gives 2, 3, 1, 0.
    uint32_t Acc = 0;
    int Bits = 0;
    const uint32_t Mask = (1u << FNoBits) - 1;
    for (int32_t I = 0; I < FNoVals; ++I) {
      while (Bits < FNoBits) {
        Acc = (Acc << 8) | Next();
        Bits += 8;
      }
      FImageLine[static_cast<size_t>(I)] = static_cast<uint8_t>((Acc >> (Bits - FNoBits)) & Mask);
      Bits -= FNoBits;
      Acc &= (1u << Bits) - 1;
    }
  }
  FImgIdx = 0;
  return FImageLine;
}

bool TkvPDImageStream::GetPixel(uint8_t* APix) {
  if (FNoVals <= 0) {
    std::fill_n(APix, FNoComps, 0);
    return true;
  }
  if (FImgIdx + FNoComps > FNoVals) GetLine();
  for (int32_t K = 0; K < FNoComps; ++K)
    APix[K] = FImageLine[static_cast<size_t>(std::min(FImgIdx + K, FNoVals - 1))];
  FImgIdx += FNoComps;
  return true;
}

void TkvPDImageStream::SkipLine() {
  // Rounds up to whole bytes: 10 one-bit values take 2.
  const int64_t N = (int64_t(FNoVals) * FNoBits + 7) / 8;
  for (int64_t I = 0; I < N && FStream; ++I) FStream->GetChar();
}

void TkvPDImageStream::Reset() {
  if (FStream) FStream->Reset();
  FImgIdx = FNoVals;
}

}  // namespace vellumo
