/*
 * Joins a hex encoder and decoder over one source.
 */
#include "pdf/core/streams/ASCIIHexStream.h"

#include <memory>

#include "pdf/core/streams/ASCIIHexDecode.h"
#include "pdf/core/streams/ASCIIHexEncode.h"

namespace vellumo {

// The base gets false for ownership because the decoder's destructor already releases the source;
// true would claim it twice.
TkvASCIIHexStream::TkvASCIIHexStream(TkvStream* AStream) : TkvFilterStream(AStream, false) {
  FEncoder = std::make_unique<TkvASCIIHexEncode>(AStream);
  FDecoder = std::make_unique<TkvASCIIHexDecode>(AStream);
}

int32_t TkvASCIIHexStream::Read(void* Buffer, int32_t Count) {
  return static_cast<TkvASCIIHexDecode*>(FDecoder.get())->Read(Buffer, Count);
}

}  // namespace vellumo
