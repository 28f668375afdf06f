/*
 * Decodes base-85 text on demand: Produce refills a four-byte buffer through DecodeGroup and
 * leaves undelivered bytes there for the next call, so Max may split a group.
 */
#include "pdf/core/streams/ASCII85Decode.h"

#include "pdf/core/streams/ASCIIHexDecode.h"

namespace vellumo {

int TkvASCII85Decoder::NextNonWhite() {
  int c;
  do c = InByte();
  while (c >= 0 && IsFilterWhiteSpace(c));
  return c;
}

bool TkvASCII85Decoder::DecodeGroup() {
  FIndex = FCount = 0;
  if (FEof) return false;
  int c = NextNonWhite();
  if (c < 0 || c == '~') {
    FEof = true;
    return false;
  }
  if (c == 'z') {
    FDecoded[0] = FDecoded[1] = FDecoded[2] = FDecoded[3] = 0;
    FCount = 4;
    return true;
  }
  // Missing characters count as 'u', the top digit 84, so that dropping the low bytes still gives
  // the right value: "5l" yields 65, where zero digits would yield 64.
  int chars[5] = {c, 'u', 'u', 'u', 'u'};
  int k = 1;
  while (k < 5) {
    c = NextNonWhite();
    if (c < 0 || c == '~') break;
    chars[k++] = c;
  }
  if (k < 5) {
    // A short group ends the data; a lone character cannot hold a whole byte and is dropped.
    FEof = true;
    if (k < 2) return false;
  }
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) value = value * 85u + static_cast<uint32_t>(chars[i] - 33);
  FDecoded[0] = static_cast<uint8_t>(value >> 24);
  FDecoded[1] = static_cast<uint8_t>(value >> 16);
  FDecoded[2] = static_cast<uint8_t>(value >> 8);
  FDecoded[3] = static_cast<uint8_t>(value);
  FCount = k < 5 ? k - 1 : 4;
  return true;
}

int32_t TkvASCII85Decoder::Produce(uint8_t* Out, int32_t Max) {
  int32_t done = 0;
  while (done < Max) {
    if (FIndex >= FCount && !DecodeGroup()) break;
    while (done < Max && FIndex < FCount) Out[done++] = FDecoded[FIndex++];
  }
  return done;
}

TkvASCII85Decode::TkvASCII85Decode(TkvStream* AStream) : TkvCoreDecode(AStream) {
  Install(std::make_unique<TkvASCII85Decoder>(&FSource));
}

}  // namespace vellumo
