/*
 * Pairs a Flate decoder and a Flate encoder over the same source stream, with the predictor
 * settings going to the decoder alone.
 */
#include "pdf/core/streams/FlateStream.h"

#include <memory>

#include "pdf/core/streams/FlateDecode.h"
#include "pdf/core/streams/FlateEncode.h"

namespace vellumo {

TkvFlateStream::TkvFlateStream(TkvStream* AStream, int APredictor, int AColumns, int AColors,
                               int ABits, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {
  FDecoder = std::make_unique<TkvFlateDecode>(AStream, APredictor, AColumns, AColors, ABits);
  FEncoder = std::make_unique<TkvFlateEncode>(AStream);
}

int32_t TkvFlateStream::Read(void* Buffer, int32_t Count) {
  // The cast relies on the constructor having stored a TkvFlateDecode in FDecoder.
  return static_cast<TkvFlateDecode*>(FDecoder.get())->Read(Buffer, Count);
}

}  // namespace vellumo
