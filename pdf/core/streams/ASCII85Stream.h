// The filter stream for ASCII85 text.
#pragma once

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvASCII85Stream : public TkvFilterStream {
 public:
  TkvASCII85Stream(TkvStream* AStream, bool StreamOwned);

  using TkvFilterStream::Read;
  // Decoded bytes in blocks, without a call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stASCII85; }
};

}  // namespace vellumo
