/*
 * Decodes hex text pair by pair into the caller's buffer until it is full or the data ends, and
 * releases the source stream on destruction.
 */
#include "pdf/core/streams/ASCIIHexDecode.h"

#include <algorithm>

#include "pdf/core/util/HexDigits.h"

namespace vellumo {

namespace {

// A byte that is not a digit counts as 0.
int HexValue(int C) { return std::max(kvHexDigitValue(C), 0); }

}  // namespace

int TkvASCIIHexDecoder::NextNonWhite() {
  int c;
  do c = InByte();
  while (c >= 0 && IsFilterWhiteSpace(c));
  return c;
}

int32_t TkvASCIIHexDecoder::Produce(uint8_t* Out, int32_t Max) {
  int32_t done = 0;
  while (done < Max && !FEof) {
    int c1 = NextNonWhite();
    if (c1 < 0 || c1 == '>') {
      // The flag persists, so later calls return 0 until RestartDecoding clears it.
      FEof = true;
      break;
    }
    int c2 = NextNonWhite();
    if (c2 < 0 || c2 == '>') {
      FEof = true;
      // The lone digit becomes the high half: "4>" gives 0x40.
      Out[done++] = static_cast<uint8_t>(HexValue(c1) << 4);
      break;
    }
    Out[done++] = static_cast<uint8_t>((HexValue(c1) << 4) | HexValue(c2));
  }
  return done;
}

TkvASCIIHexDecode::TkvASCIIHexDecode(TkvStream* AStream) : TkvCoreDecode(AStream) {
  Install(std::make_unique<TkvASCIIHexDecoder>(&FSource));
}

TkvASCIIHexDecode::~TkvASCIIHexDecode() {
  // The pointer is copied to a local variable before it is handed to ReleaseStream.
  TkvStream* source = FSource.GetStream();
  ReleaseStream(source);
}

}  // namespace vellumo
