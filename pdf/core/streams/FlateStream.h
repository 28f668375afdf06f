// The filter stream for Flate data (zlib streams) with an optional predictor; writes compress with
// zlib at level 1.
#pragma once

#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvFlateStream : public TkvFilterStream {
 public:
  TkvFlateStream(TkvStream* AStream, int APredictor, int AColumns, int AColors, int ABits,
                 bool AStreamOwned);

  using TkvFilterStream::Read;
  // Decoded bytes in blocks, without a call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stFlate; }
};

}  // namespace vellumo
