// RunLength decoding: a length byte 0-127 is followed by that many plus one
// literal bytes, 129-255 by one byte repeated 257 minus the length times, and
// 128 ends the data.
#pragma once

#include <cstdint>

#include "pdf/core/streams/CoreDecode.h"
#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// A run cut short by the end of the data gives the bytes that are there and
// ends the output.
class TkvRunLengthDecoder : public TkvDecoderCore {
 public:
  explicit TkvRunLengthDecoder(TkvFilterSource* Source) : TkvDecoderCore(Source) {}

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override {
    FEof = false;
    FBufIndex = FBufEnd = 0;
  }

 private:
  bool ReadRun();

  uint8_t FBuffer[128] = {};  // one run
  int FBufIndex = 0;
  int FBufEnd = 0;
  bool FEof = false;
};

class TkvRunLengthDecode : public TkvCoreDecode {
 public:
  explicit TkvRunLengthDecode(TkvStream* AStream);
};

}  // namespace vellumo
