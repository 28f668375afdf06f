// ASCIIHex decoding: pairs of hexadecimal digits, white space ignored, ">" ends the data.
#pragma once

#include "pdf/core/streams/CoreDecode.h"
#include "pdf/core/streams/DecodeBuffer.h"

namespace vellumo {

// A digit that is no hex digit counts as 0; a ">" in place of the second digit
// ends the data after a byte whose low half is 0. Data that ends without ">"
// ends there: a lone last digit gives its byte (low half 0), and no byte is
// added beyond what the digits give.
class TkvASCIIHexDecoder : public TkvDecoderCore {
 public:
  explicit TkvASCIIHexDecoder(TkvFilterSource* Source) : TkvDecoderCore(Source) {}

 protected:
  int32_t Produce(uint8_t* Out, int32_t Max) override;
  void RestartDecoding() override { FEof = false; }

 private:
  int NextNonWhite();
  bool FEof = false;
};

// True for the bytes the ASCII filters skip as white space: 0, 9, 10, 12, 13, 32.
inline bool IsFilterWhiteSpace(int C) {
  return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32;
}

// The ASCIIHex decoder of the kit. It owns its source: destroying it releases
// the stream it was created with.
class TkvASCIIHexDecode : public TkvCoreDecode {
 public:
  explicit TkvASCIIHexDecode(TkvStream* AStream);
  ~TkvASCIIHexDecode() override;
};

}  // namespace vellumo
