/*
 * Pairs an LZW decoder, which gets the predictor and early-change settings, with an encoder that
 * produces no output, both over the same source stream.
 */
#include "pdf/core/streams/LZWStream.h"

#include <memory>

#include "pdf/core/streams/LZWDecode.h"
#include "pdf/core/streams/LZWEncode.h"

namespace vellumo {

TkvLZWStream::TkvLZWStream(TkvStream* AStream, bool StreamOwned, int APredictor, int AColumns,
                           int AColor, int ABits, int AEarlyChange)
    : TkvFilterStream(AStream, StreamOwned) {
  FDecoder =
      std::make_unique<TkvLZWDecode>(AStream, APredictor, AColumns, AColor, ABits, AEarlyChange);
  FEncoder = std::make_unique<TkvLZWEncode>(AStream);
}

int32_t TkvLZWStream::Read(void* Buffer, int32_t Count) {
  // The cast relies on the constructor having stored a TkvLZWDecode in FDecoder.
  return static_cast<TkvLZWDecode*>(FDecoder.get())->Read(Buffer, Count);
}

}  // namespace vellumo
