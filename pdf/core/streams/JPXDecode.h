// The JPXDecode filter's decoder: it passes the undecoded JPEG 2000 data through; the
// image itself is decoded on request by TkvJPXStream::GetDecodedStream.
#pragma once

#include <cstdint>

#include "pdf/core/streams/DecodeIntf.h"

namespace vellumo {

class TkvStream;

class TkvJPXDecode : public TkvDecode {
 public:
  explicit TkvJPXDecode(TkvStream* AStream) : FStream(AStream) {}
  // The next undecoded byte of the source, or -1.
  int32_t GetChar() override;

 private:
  TkvStream* FStream;  // not owned
};

}  // namespace vellumo
