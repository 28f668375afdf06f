// The filter stream for LZW data with an optional predictor; its encoder writes nothing.
#pragma once

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvLZWStream : public TkvFilterStream {
 public:
  TkvLZWStream(TkvStream* AStream, bool StreamOwned, int APredictor, int AColumns, int AColor,
               int ABits, int AEarlyChange);

  using TkvFilterStream::Read;
  // Decoded bytes in blocks, without a call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stLZW; }
};

}  // namespace vellumo
