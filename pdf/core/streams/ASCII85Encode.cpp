/*
 * Turns bytes into ASCII85 text, from memory or from a stream read in blocks. The stream path
 * encodes each block through the memory path and carries bytes that do not fill a group over to
 * the next block. Only the final group can therefore be short.
 */
#include "pdf/core/streams/ASCII85Encode.h"

#include <algorithm>
#include <vector>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

std::string ASCII85EncodeBytes(const uint8_t* Data, size_t Size) {
  std::string text;
  text.reserve(Size / 4 * 5 + 5);
  size_t i = 0;
  for (; i + 4 <= Size; i += 4) {
    uint32_t v = (uint32_t(Data[i]) << 24) | (uint32_t(Data[i + 1]) << 16) |
                 (uint32_t(Data[i + 2]) << 8) | Data[i + 3];
    if (v == 0) {
      text.push_back('z');
      continue;
    }
    char group[5];
    // Remainders give the lowest digit first, so the group is filled from its end.
    for (int k = 4; k >= 0; --k) {
      group[k] = static_cast<char>('!' + v % 85);
      v /= 85;
    }
    text.append(group, 5);
  }
  size_t rest = Size - i;
  if (rest) {
    uint32_t v = 0;
    // Absent bytes count as 0. A single byte 0 gives "!!", since "z" stands only for a full group.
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

TkvASCII85Encode::TkvASCII85Encode(TkvStream* AStream) : FStream(AStream) {
  if (!FStream) throw ExInvalidStream();
}

int32_t TkvASCII85Encode::Write(TkvStream* OutStream, int32_t Count) {
  if (!OutStream) throw ExInvalidStream();
  FStream->SetPosition(0, soBeginning);
  int64_t written = 0;
  // Whole groups of four per block, so blocks encode exactly as one pass would.
  std::vector<uint8_t> carry;
  ReadEncoderBlocks(FStream, Count, 1024, [&](const uint8_t* Data, size_t N) {
    carry.insert(carry.end(), Data, Data + N);
    size_t whole = carry.size() / 4 * 4;
    std::string text = ASCII85EncodeBytes(carry.data(), whole);
    // Six bytes held here encode four and leave two for the next block.
    carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(whole));
    written += OutStream->Write(text.data(), static_cast<int32_t>(text.size()));
  });
  if (!carry.empty()) {
    std::string text = ASCII85EncodeBytes(carry.data(), carry.size());
    written += OutStream->Write(text.data(), static_cast<int32_t>(text.size()));
  }
  // The 64-bit total is capped at INT32_MAX for the return type.
  return static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
}

}  // namespace vellumo
