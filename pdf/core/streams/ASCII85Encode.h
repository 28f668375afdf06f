// ASCII85 encoding: four bytes become five characters "!" to "u", an all-zero
// group the single "z", a last group of k bytes k + 1 characters. No line
// breaks and no end-of-data marker are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

std::string ASCII85EncodeBytes(const uint8_t* Data, size_t Size);

// The encoder of the kit over the stream it was created with (its source).
class TkvASCII85Encode : public TkvEncode {
 public:
  // A missing source raises ExInvalidStream "Invalid Stream".
  explicit TkvASCII85Encode(TkvStream* AStream);
  // Moves the source to offset 0, reads up to Count bytes of it and writes
  // their ASCII85 text to OutStream; returns the number of characters written.
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  using TkvEncode::Write;

 private:
  TkvStream* FStream;
};

}  // namespace vellumo
