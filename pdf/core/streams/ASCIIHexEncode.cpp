#include "pdf/core/streams/ASCIIHexEncode.h"

namespace vellumo {

std::string ASCIIHexEncodeBytes(const uint8_t* Data, size_t Size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(Size * 2 + Size / 64 + 1);
  for (size_t i = 0; i < Size; ++i) {
    text.push_back(kDigits[Data[i] >> 4]);
    text.push_back(kDigits[Data[i] & 15]);
    if ((i + 1) % 64 == 0) text.push_back('\r');
  }
  text.push_back('>');
  return text;
}

}  // namespace vellumo
