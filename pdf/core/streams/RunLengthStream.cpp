/*
 * Pairs a run-length decoder and encoder over the same underlying stream and sends block reads
 * straight to the decoder.
 */
#include "pdf/core/streams/RunLengthStream.h"

#include <memory>

#include "pdf/core/streams/RunLengthDecode.h"
#include "pdf/core/streams/RunLengthEncode.h"

namespace vellumo {

TkvRunLengthStream::TkvRunLengthStream(TkvStream* AStream, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {
  FDecoder = std::make_unique<TkvRunLengthDecode>(AStream);
  FEncoder = std::make_unique<TkvRunLengthEncode>(AStream);
}

int32_t TkvRunLengthStream::Read(void* Buffer, int32_t Count) {
  // The cast relies on the constructor's choice of decoder.
  return static_cast<TkvRunLengthDecode*>(FDecoder.get())->Read(Buffer, Count);
}

}  // namespace vellumo
