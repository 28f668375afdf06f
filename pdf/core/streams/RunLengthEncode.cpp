#include "pdf/core/streams/RunLengthEncode.h"

namespace vellumo {

std::vector<uint8_t> RunLengthEncodeBytes(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> out;
  out.reserve(Size + Size / 128 + 2);
  size_t i = 0;
  while (i < Size) {
    if (i + 1 < Size && Data[i] == Data[i + 1]) {
      size_t n = 2;
      while (n < 128 && i + n < Size && Data[i + n] == Data[i]) ++n;
      out.push_back(static_cast<uint8_t>(257 - n));
      out.push_back(Data[i]);
      i += n;
      continue;
    }
    // A literal run ends before a pair of equal bytes, which starts the next run.
    size_t n = 1;
    while (n < 128 && i + n < Size && !(i + n + 1 < Size && Data[i + n] == Data[i + n + 1])) ++n;
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), Data + i, Data + i + n);
    i += n;
  }
  return out;
}

}  // namespace vellumo
