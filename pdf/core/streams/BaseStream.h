// A kit stream at the bottom of a chain (file or memory) that can hand out
// sub-streams: windows onto the same underlying bytes.
#pragma once

#include <cstdint>

#include "pdf/core/streams/Stream.h"

namespace vellumo {

class TkvBaseStream : public TkvStream {
 public:
  // A new stream (reference count 1, owned by the caller) over the same
  // underlying bytes, starting at AStart and, when ALimited, ending after
  // ALength bytes. It never frees the underlying stream, which must outlive it.
  virtual TkvStream* MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited) = 0;
  // Offset of the window start in the underlying stream.
  virtual int32_t GetStart() = 0;
  // Moves the window start by Delta and the position to the new start.
  virtual void MoveStart(int64_t Delta) = 0;

  TkvStream* GetBaseStream() override { return this; }
  TkvStream* GetUndecodedStream() override { return this; }
};

}  // namespace vellumo
