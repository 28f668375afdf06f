/*
 * Copies the rest of a stream into memory for the decoders, giving an empty vector when nothing is
 * left and refusing more than TRawImage::MaxBytes before allocating.
 */
#include "platform/codecs/StreamHelpers.h"

#include "platform/codecs/RawImage.h"

namespace vellumo::codecs {

std::vector<uint8_t> ReadRest(TStream& Stream) {
  const int64_t Pos = Stream.GetPosition();
  const int64_t Size = Stream.GetSize();
  std::vector<uint8_t> Data;
  if (Size > Pos) {
    if (uint64_t(Size - Pos) > TRawImage::MaxBytes) throw EInvalidImage("Image file is too large");
    Data.resize(size_t(Size - Pos));
    Stream.ReadBuffer(Data.data(), int64_t(Data.size()));
  }
  return Data;
}

}  // namespace vellumo::codecs
