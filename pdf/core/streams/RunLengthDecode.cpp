/*
 * Expands run-length data one run at a time: Produce copies from the run buffer to the caller and
 * has ReadRun refill it once it is drained, so a run can be split over several calls.
 */
#include "pdf/core/streams/RunLengthDecode.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

bool TkvRunLengthDecoder::ReadRun() {
  FBufIndex = FBufEnd = 0;
  if (FEof) return false;
  int length = InByte();
  if (length < 0 || length == 128) {
    FEof = true;
    return false;
  }
  if (length < 128) {
    int32_t want = length + 1;
    int32_t got = InBlock(FBuffer, want);
    if (got < want) FEof = true;
    FBufEnd = got;
    return got > 0;
  }
  int b = InByte();
  if (b < 0) {
    FEof = true;
    return false;
  }
  // Lengths 129 to 255 give 128 down to 2 copies, so a repeat run fits the 128 bytes of FBuffer.
  FBufEnd = 257 - length;
  std::memset(FBuffer, b, FBufEnd);
  return true;
}

int32_t TkvRunLengthDecoder::Produce(uint8_t* Out, int32_t Max) {
  int32_t done = 0;
  while (done < Max) {
    if (FBufIndex >= FBufEnd && !ReadRun()) break;
    int32_t n = std::min(Max - done, FBufEnd - FBufIndex);
    std::memcpy(Out + done, FBuffer + FBufIndex, n);
    FBufIndex += n;
    done += n;
  }
  return done;
}

TkvRunLengthDecode::TkvRunLengthDecode(TkvStream* AStream) : TkvCoreDecode(AStream) {
  Install(std::make_unique<TkvRunLengthDecoder>(&FSource));
}

}  // namespace vellumo
