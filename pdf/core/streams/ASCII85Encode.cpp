#include "pdf/core/streams/ASCII85Encode.h"

namespace vellumo {

std::string ASCII85EncodeBytes(const uint8_t* Data, size_t Size) {
  std::string text;
  text.reserve(Size / 4 * 5 + 5);
  size_t i = 0;
  for (; i + 4 <= Size; i += 4) {
    uint32_t v = (uint32_t(Data[i]) << 24) | (uint32_t(Data[i + 1]) << 16) | (uint32_t(Data[i + 2]) << 8) | Data[i + 3];
    if (v == 0) {
      text.push_back('z');
      continue;
    }
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    text.append(group, 5);
  }
  size_t rest = Size - i;
  if (rest) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v = (v << 8) | (k < rest ? Data[i + k] : 0);
    char group[5];
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    text.append(group, rest + 1);
  }
  return text;
}

}  // namespace vellumo
