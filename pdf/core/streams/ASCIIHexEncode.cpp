#include "pdf/core/streams/ASCIIHexEncode.h"

#include <algorithm>
#include <vector>

#include "pdf/core/streams/StreamExceptions.h"
#include "pdf/core/util/HexDigits.h"

namespace vellumo {

std::string ASCIIHexEncodeBytes(const uint8_t* Data, size_t Size) {
  std::string text;
  text.reserve(Size * 2 + Size / 64 + 1);
  for (size_t i = 0; i < Size; ++i) {
    text.push_back(kvHexDigits[Data[i] >> 4]);
    text.push_back(kvHexDigits[Data[i] & 15]);
    if ((i + 1) % 64 == 0) text.push_back('\r');
  }
  text.push_back('>');
  return text;
}

TkvASCIIHexEncode::TkvASCIIHexEncode(TkvStream* AStream) : FStream(AStream) {
  if (!FStream) throw ExInvalidStream();
}

int32_t TkvASCIIHexEncode::Write(TkvStream* OutStream, int32_t Count) {
  if (!OutStream) throw ExInvalidStream();
  int64_t written = 0;
  // Blocks of a multiple of 64 bytes keep the line breaks where one pass would put them.
  ReadEncoderBlocks(FStream, Count, 64 * 64, [&](const uint8_t* Data, size_t N) {
    std::string text = ASCIIHexEncodeBytes(Data, N);
    text.pop_back();  // the ">" goes once, at the very end
    written += OutStream->Write(text.data(), static_cast<int32_t>(text.size()));
  });
  written += OutStream->Write(">", 1);
  return static_cast<int32_t>(std::min<int64_t>(written, INT32_MAX));
}

}  // namespace vellumo
