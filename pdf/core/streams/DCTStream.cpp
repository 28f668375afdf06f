/*
 * Serves decoded JPEG samples by passing block reads straight to the decoder, which works on the
 * same source stream that Stream rewinds and hands out.
 */
#include "pdf/core/streams/DCTStream.h"

#include <memory>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvDCTStream::TkvDCTStream(TkvStream* Astream, bool StreamOwned, int32_t AColorXForm)
    : TkvFilterStream(Astream, StreamOwned) {
  auto decoder = std::make_unique<TkvDCTDecode>(Astream, AColorXForm);
  // The raw pointer is taken before the move below leaves the local empty.
  FDCT = decoder.get();
  FDecoder = std::move(decoder);
  FEncoder = std::make_unique<TkvEncode>();
}

int32_t TkvDCTStream::Read(void* Buffer, int32_t Count) {
  // Tested before the buffer, so a null buffer with a zero count returns 0 instead of throwing.
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  return FDCT->ReadBlock(static_cast<uint8_t*>(Buffer), Count);
}

TkvStream* TkvDCTStream::Stream() {
  FStream->Reset();
  return FStream;
}

}  // namespace vellumo
