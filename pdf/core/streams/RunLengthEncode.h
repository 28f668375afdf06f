// RunLength encoding, greedy: two equal bytes start a repeat run of up to 128,
// written as 257 - n and the byte; other bytes gather in literal runs of up to
// 128, written as n - 1 and the bytes. No end-of-data byte is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

std::vector<uint8_t> RunLengthEncodeBytes(const uint8_t* Data, size_t Size);

// The encoder of the kit over the stream it was created with (its source).
class TkvRunLengthEncode : public TkvEncode {
 public:
  // A missing source raises ExInvalidStream "Invalid Stream".
  explicit TkvRunLengthEncode(TkvStream* AStream);
  // Reads up to Count bytes of the source and writes all their encoded runs
  // to OutStream; returns the number of bytes written.
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  using TkvEncode::Write;

 private:
  TkvStream* FStream;
};

}  // namespace vellumo
