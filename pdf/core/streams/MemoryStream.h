// A kit stream over a platform memory stream, optionally a window onto it.
//
// Unlike file streams, memory streams keep no position of their own: they read
// and write at the memory stream's position, so a caller may move it through
// GetTStream. Sub-streams of one memory stream therefore share that position
// and must not be read in interleaving.
#pragma once

#include <cstdint>

#include "pdf/core/streams/BaseStream.h"

namespace vellumo {

class TkvMemoryStream : public TkvBaseStream {
 public:
  // A stream over AMemStream positioned at AStart. When ALimited, reads stop at
  // AStart + ALength. When AIsOwned, this stream deletes AMemStream when it is
  // destroyed; sub-streams never own it, so the owning stream must outlive
  // them. A whole-stream view is (stream, 0, 0, false, ...).
  TkvMemoryStream(TMemoryStream* AMemStream, int32_t AStart, int32_t ALength, bool ALimited,
                  bool AIsOwned);
  ~TkvMemoryStream() override;

  using TkvStream::Read;
  using TkvStream::Write;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int32_t Write(uint8_t AByte) override;
  int32_t LookChar() override;
  int32_t GetChar() override;
  int32_t Read(void* Buffer, int32_t Count) override;
  // Absolute position in the underlying memory stream.
  int64_t GetPosition() override;
  // Size of the whole underlying stream, not of the window.
  int64_t GetSize() override;
  void Reset() override;
  // Seeks the underlying stream (absolute offsets, not window-relative).
  void SetPosition(int64_t APosition, TSeekOrigin ADirection) override;
  void Close() override;
  TStream* GetTStream() override { return FMemStream; }
  TkvStreamType GetType() override { return stFile; }

  TkvStream* MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited) override;
  int32_t GetStart() override { return FStart; }
  void MoveStart(int64_t Delta) override;

  int32_t GetLength() const { return FLength; }
  bool GetLimited() const { return FLimited; }

 private:
  // Bytes available from the current position before the window (or the data) ends.
  int64_t Available();

  TMemoryStream* FMemStream;
  int32_t FStart;
  int32_t FLength;
  bool FLimited;
  bool FisSaved = false;
  bool FIsOwned;
};

}  // namespace vellumo
