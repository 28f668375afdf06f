// ASCII85 decoding: groups of five characters "!" to "u" give four bytes, "z"
// gives four zero bytes, "~" ends the data.
#pragma once

#include "pdf/core/streams/CoreDecode.h"
#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// A group cut short by "~" or the end of the data after k characters (k from 2
// to 4) is completed with "u" and gives k - 1 bytes; then the data ends.
// Characters outside "!" to "u" are not rejected: they enter the sum with their
// codes, modulo 2^32.
class TkvASCII85Decoder : public TkvDecoderCore {
 public:
  explicit TkvASCII85Decoder(TkvFilterSource* Source) : TkvDecoderCore(Source) {}

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override {
    FEof = false;
    FIndex = FCount = 0;
  }

 private:
  int NextNonWhite();
  bool DecodeGroup();

  uint8_t FDecoded[4] = {};
  int FIndex = 0;  // next byte of FDecoded to hand out
  int FCount = 0;  // valid bytes of FDecoded
  bool FEof = false;
};

class TkvASCII85Decode : public TkvCoreDecode {
 public:
  explicit TkvASCII85Decode(TkvStream* AStream);
};

}  // namespace vellumo
