/*
 * Turns bytes into run-length runs, and feeds a source stream through that conversion block by
 * block, adding up what the output stream accepts.
 */
#include "pdf/core/streams/RunLengthEncode.h"

#include <algorithm>
#include <vector>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

std::vector<uint8_t> RunLengthEncodeBytes(const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> out;
  // A first guess, not a bound: a b b takes three bytes in and four out (0, a, 255, b), and the
  // vector grows as needed.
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

TkvRunLengthEncode::TkvRunLengthEncode(TkvStream* AStream) : FStream(AStream) {
  if (!FStream) throw ExInvalidStream();
}

int32_t TkvRunLengthEncode::Write(TkvStream* OutStream, int32_t Count) {
  if (!OutStream) throw ExInvalidStream();
  int64_t written = 0;
  ReadEncoderBlocks(FStream, Count, 65536, [&](const uint8_t* Data, size_t N) {
    // Each block is encoded on its own, so equal bytes on either side of a block edge land in
    // separate runs.
    std::vector<uint8_t> runs = RunLengthEncodeBytes(Data, N);
    written += OutStream->Write(runs.data(), static_cast<int32_t>(runs.size()));
  });
  return static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
}

}  // namespace vellumo
