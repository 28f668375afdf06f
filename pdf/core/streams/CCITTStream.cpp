/*
 * Wires the CCITT decoder into a filter stream and serves block reads directly from it, bypassing
 * calls per byte.
 */
#include "pdf/core/streams/CCITTStream.h"

#include <memory>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvCCITTStream::TkvCCITTStream(TkvStream* AStream, int32_t AEncoding, bool AEndOfLine,
                               bool AByteAlign, int32_t AColumns, int32_t ARows, bool AEndOfBlock,
                               bool ABlack, bool AStreamOwned)
    : TkvFilterStream(AStream, AStreamOwned) {
  auto decoder = std::make_unique<TkvCCITTDecode>(AStream, AEncoding, AEndOfLine, AByteAlign,
                                                  AColumns, ARows, AEndOfBlock, ABlack);
  // The typed pointer is taken before the move, which leaves the local one null. FDecoder keeps
  // ownership, so FCCITT is valid only while that decoder stays in place.
  FCCITT = decoder.get();
  FDecoder = std::move(decoder);
  FEncoder = std::make_unique<TkvEncode>();
}

int32_t TkvCCITTStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  return FCCITT->ReadBlock(static_cast<uint8_t*>(Buffer), Count);
}

}  // namespace vellumo
