// The filter stream for ASCIIHex text. The stream owns its source through its decoder, which
// releases the source when it is destroyed.
#pragma once

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvASCIIHexStream : public TkvFilterStream {
 public:
  TkvASCIIHexStream(TkvStream* AStream);

  using TkvFilterStream::Read;
  // Decoded bytes in blocks, without a call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stASCIIHex; }
};

}  // namespace vellumo
