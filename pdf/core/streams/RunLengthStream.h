// The filter stream for RunLength data.
#pragma once

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvRunLengthStream : public TkvFilterStream {
 public:
  TkvRunLengthStream(TkvStream* AStream, bool AStreamOwned);

  using TkvFilterStream::Read;
  // Decoded bytes in blocks, without a call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stRunLength; }
};

}  // namespace vellumo
