// A read-only view onto another kit stream that hands out at most a given
// number of bytes (the objects of an object stream, inline image data).
#pragma once

#include <cstdint>

#include "pdf/core/streams/BaseStream.h"

namespace vellumo {

class TkvEmbededStream : public TkvBaseStream {
 public:
  // AStream is not owned and must outlive the view; the view moves it only by
  // reading. When ALimited, at most ALength bytes are handed out.
  TkvEmbededStream(TkvStream* AStream, int32_t ALength, bool ALimited);

  using TkvStream::Read;
  using TkvStream::Write;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t LookChar() override;
  // Every byte handed out counts down the remaining length, also for an
  // unlimited view.
  int32_t GetChar() override;
  int64_t GetPosition() override;
  // The bytes still allowed: shrinks as bytes are read.
  int64_t GetSize() override { return FLength; }
  // The view cannot rewind or seek: these do nothing.
  void Reset() override {}
  void SetPosition(int64_t, TSeekOrigin) override {}
  // Reading is byte by byte only: the block read answers 0.
  int32_t Read(void* Buffer, int32_t Count) override;
  TkvStreamType GetType() override { return stWeird; }

  TkvStream* MakeSubStream(int32_t, int32_t, bool) override { return nullptr; }
  int32_t GetStart() override { return 0; }
  void MoveStart(int64_t) override {}

 private:
  bool Exhausted() const { return FLimited && FLength <= 0; }

  TkvStream* FStream;
  int32_t FLength;
  bool FLimited;
};

}  // namespace vellumo
