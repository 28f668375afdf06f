// The DCTDecode filter as a kit stream: reads yield the decoded samples; the
// filter has no encoder, so writes write nothing. Callers that hand JPEG data
// on unchanged take the undecoded source through Stream.
#pragma once

#include <cstdint>

#include "pdf/core/streams/DCTDecode.h"
#include "pdf/core/streams/FilterStream.h"

namespace vellumo {

class TkvDCTStream : public TkvFilterStream {
 public:
  // AColorXForm is the /ColorTransform parameter, -1 when absent.
  TkvDCTStream(TkvStream* Astream, bool StreamOwned, int32_t AColorXForm);

  using TkvFilterStream::Read;
  // Block reads copy whole runs of decoded samples instead of one call per byte.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stDCT; }

  // The undecoded JPEG data, reset to its start.
  TkvStream* Stream();
  TkvDCTDecode* GetDCTDecoder() { return FDCT; }

 private:
  TkvDCTDecode* FDCT;
};

}  // namespace vellumo
