// The encoder interface of the stream filters that can write.
#pragma once

#include <cstdint>

#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvStream;

// An encoder writes its encoded output into the kit stream it was created with.
class TkvEncodeBase : public TkvObject {
 public:
  // Encodes Count bytes taken from OutStream.
  virtual int32_t Write(TkvStream* OutStream, int32_t Count) = 0;
  // Encodes Count bytes of Buffer; 0 by default.
  virtual int32_t Write(const void* Buffer, int32_t Count);
};

// Base of the concrete encoders; a filter whose encoder writes nothing uses it as is.
class TkvEncode : public TkvEncodeBase {
 public:
  int32_t Write(TkvStream* OutStream, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
};

}  // namespace vellumo
