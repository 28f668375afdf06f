// The LZW encoder of the kit writes nothing: LZW data is only ever decoded.
#pragma once

#include "pdf/core/streams/EncodeIntf.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

class TkvLZWEncode : public TkvEncode {
 public:
  explicit TkvLZWEncode(TkvStream* AStream) : FStream(AStream) {}
  TkvStream* GetStream() const { return FStream; }

 private:
  TkvStream* FStream;
};

}  // namespace vellumo
