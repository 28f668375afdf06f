// ASCIIHex encoding: two upper-case hex digits per byte, a CR after every 64
// bytes and ">" at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

std::string ASCIIHexEncodeBytes(const uint8_t* Data, size_t Size);

// The encoder of the kit over the stream it was created with (its source).
class TkvASCIIHexEncode : public TkvEncode {
 public:
  // A missing source raises ExInvalidStream "Invalid Stream".
  explicit TkvASCIIHexEncode(TkvStream* AStream);
  // Reads up to Count bytes of the source and writes their hex text, ending
  // with ">", to OutStream; returns the number of characters written.
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  using TkvEncode::Write;

 private:
  TkvStream* FStream;
};

}  // namespace vellumo
