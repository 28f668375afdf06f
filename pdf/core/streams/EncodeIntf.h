// The encoder interface of the stream filters that can write.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pdf/core/objects/kvObject.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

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

// Reads up to Count bytes of Source in blocks of BlockSize and hands each block to Body;
// the encoders use it to encode a stream without holding all of it.
template <class F>
void ReadEncoderBlocks(TkvStream* Source, int32_t Count, int32_t BlockSize, F&& Body) {
  std::vector<uint8_t> block(static_cast<size_t>(BlockSize));
  int32_t left = Count;
  while (left > 0) {
    int32_t got = Source->Read(static_cast<void*>(block.data()), std::min(left, BlockSize));
    if (got <= 0) break;
    Body(block.data(), static_cast<size_t>(got));
    left -= got;
  }
}

}  // namespace vellumo
