/*
 * Pairs an ASCII85 decoder and encoder over one source stream. Reads go straight to the decoder's
 * block read; the cast holds because the constructor installs exactly that type.
 */
#include "pdf/core/streams/ASCII85Stream.h"

#include <memory>

#include "pdf/core/streams/ASCII85Decode.h"
#include "pdf/core/streams/ASCII85Encode.h"

namespace vellumo {

TkvASCII85Stream::TkvASCII85Stream(TkvStream* AStream, bool StreamOwned)
    : TkvFilterStream(AStream, StreamOwned) {
  FDecoder = std::make_unique<TkvASCII85Decode>(AStream);
  FEncoder = std::make_unique<TkvASCII85Encode>(AStream);
}

int32_t TkvASCII85Stream::Read(void* Buffer, int32_t Count) {
  return static_cast<TkvASCII85Decode*>(FDecoder.get())->Read(Buffer, Count);
}

}  // namespace vellumo
