// A kit stream over any platform stream (normally the PDF file being read),
// buffered 256 bytes at a time, optionally a window onto it.
#pragma once

#include <cstdint>

#include "pdf/core/streams/BaseStream.h"

namespace vellumo {

class TkvFileStream : public TkvBaseStream {
 public:
  static constexpr int32_t kBufferSize = 256;

  // A stream over FileStream positioned at AStart; when ALimited, reads stop at
  // AStart + ALength. FileStream is never owned and must outlive this stream
  // and its sub-streams. Every refill seeks FileStream first, so any number of
  // file streams may share it and read in any interleaving (one thread).
  TkvFileStream(TStream* FileStream, int32_t AStart, int32_t ALength, bool ALimited);
  ~TkvFileStream() override;

  using TkvStream::Read;
  using TkvStream::Write;
  // Writes at the platform stream's own position; the read buffer is untouched.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Write(uint8_t AByte) override;
  int32_t LookChar() override {
    if (FBufferIndex >= FBufferCount && !FillBuffer()) return -1;
    return FBuffer[FBufferIndex];
  }
  int32_t GetChar() override {
    if (FBufferIndex >= FBufferCount && !FillBuffer()) return -1;
    return FBuffer[FBufferIndex++];
  }
  int32_t Read(void* Buffer, int32_t Count) override;
  int64_t GetPosition() override;
  // Size of the whole platform stream, not of the window.
  int64_t GetSize() override;
  void Reset() override;
  void SetPosition(int64_t APosition, TSeekOrigin ADirection) override;
  void Close() override;
  TStream* GetTStream() override { return FFile; }
  TkvStreamType GetType() override { return stFile; }

  TkvStream* MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited) override;
  int32_t GetStart() override { return FStart; }
  void MoveStart(int64_t Delta) override;

  int32_t GetLength() const { return FLength; }
  bool GetLimited() const { return FLimited; }

 private:
  // Reads the next block into the buffer; false when no byte came.
  bool FillBuffer();
  void EmptyBufferAt(int64_t APosition);
  // Reads up to Count bytes at the current position straight into Out, with
  // the buffer empty; returns the count (0 at the end).
  int32_t ReadDirect(uint8_t* Out, int32_t Count);

  TStream* FFile;
  int32_t FStart;
  int32_t FLength;
  bool FLimited;
  uint8_t FBuffer[kBufferSize] = {};
  int32_t FBufferIndex = 0;
  int32_t FBufferCount = 0;
  // Starts at FStart and follows repositioning; only whether it is zero matters
  // (see GetPosition).
  int64_t FBufferPos;
  // File offset of FBuffer[0].
  int64_t FPosition;
  // File offset after the last byte read into the buffer.
  int64_t FAbsPos;
};

}  // namespace vellumo
