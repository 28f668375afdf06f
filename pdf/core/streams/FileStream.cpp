#include "pdf/core/streams/FileStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvFileStream::TkvFileStream(TStream* FileStream, int32_t AStart, int32_t ALength, bool ALimited)
    : FFile(FileStream),
      FStart(AStart),
      FLength(ALength),
      FLimited(ALimited),
      FBufferPos(AStart),
      FPosition(AStart),
      FAbsPos(AStart) {
  if (!FFile) throw ExInvalidStream();
  FFile->SetPosition(FStart);
}

TkvFileStream::~TkvFileStream() {
  try {
    Close();
  } catch (...) {
    // A platform stream that cannot seek any more has nothing left to restore.
  }
}

bool TkvFileStream::FillBuffer() {
  FBufferPos += FBufferCount - FBufferIndex;
  int64_t count = kBufferSize;
  if (FLimited) {
    int64_t end = static_cast<int64_t>(FStart) + FLength;
    if (end <= FAbsPos || end <= FPosition + FBufferIndex) return false;
    count = std::min<int64_t>(count, end - FAbsPos);
  }
  // A window starting before the file, or a seek the platform refuses, reads nothing.
  if (FAbsPos < 0 || FFile->Seek(FAbsPos, soBeginning) != FAbsPos) return false;
  int64_t got = FFile->Read(FBuffer, count);
  if (got < 0) got = 0;
  FPosition = FAbsPos;
  FAbsPos += got;
  FBufferIndex = 0;
  FBufferCount = static_cast<int32_t>(got);
  return got != 0;
}

int32_t TkvFileStream::ReadDirect(uint8_t* Out, int32_t Count) {
  int64_t count = Count;
  if (FLimited) {
    int64_t end = static_cast<int64_t>(FStart) + FLength;
    if (end <= FAbsPos) return 0;
    count = std::min<int64_t>(count, end - FAbsPos);
  }
  if (FAbsPos < 0 || FFile->Seek(FAbsPos, soBeginning) != FAbsPos) return 0;
  int64_t got = FFile->Read(Out, count);
  if (got <= 0) return 0;
  // The buffer is left empty right after the bytes handed out.
  FAbsPos += got;
  FPosition = FAbsPos;
  FBufferIndex = 0;
  FBufferCount = 0;
  if (FBufferPos == 0) FBufferPos = FAbsPos;
  return static_cast<int32_t>(got);
}

void TkvFileStream::EmptyBufferAt(int64_t APosition) {
  FBufferIndex = 0;
  FBufferCount = 0;
  FBufferPos = APosition;
  FPosition = APosition;
  FAbsPos = APosition;
}

int32_t TkvFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  return static_cast<int32_t>(FFile->Write(Buffer, Count));
}

int32_t TkvFileStream::Write(uint8_t AByte) {
  return static_cast<int32_t>(FFile->Write(&AByte, 1));
}

int32_t TkvFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t n = 0;
  while (n < Count) {
    // What is left of a large read goes straight from the file into the
    // caller's memory: one system call instead of one per buffer.
    if (FBufferIndex >= FBufferCount && Count - n >= kBufferSize) {
      const int32_t got = ReadDirect(out + n, Count - n);
      if (got <= 0) break;
      n += got;
      continue;
    }
    if (FBufferIndex >= FBufferCount && !FillBuffer()) break;
    int32_t take = std::min(Count - n, FBufferCount - FBufferIndex);
    std::memcpy(out + n, FBuffer + FBufferIndex, static_cast<size_t>(take));
    FBufferIndex += take;
    n += take;
  }
  return n;
}

int64_t TkvFileStream::GetPosition() {
  // A whole-file window that has not read yet follows the platform stream, so
  // that bytes written through it are reflected.
  if (FBufferPos + FBufferIndex == 0) return FFile->GetPosition();
  return FPosition + FBufferIndex;
}

int64_t TkvFileStream::GetSize() { return FFile->GetSize(); }

void TkvFileStream::Reset() {
  FFile->SetPosition(FStart);
  EmptyBufferAt(FStart);
}

void TkvFileStream::SetPosition(int64_t APosition, TSeekOrigin ADirection) {
  EmptyBufferAt(FFile->Seek(APosition, ADirection));
}

void TkvFileStream::Close() { FFile->SetPosition(FStart); }

TkvStream* TkvFileStream::MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited) {
  return new TkvFileStream(FFile, AStart, ALength, ALimited);
}

void TkvFileStream::MoveStart(int64_t Delta) {
  FStart = static_cast<int32_t>(std::clamp<int64_t>(FStart + Delta, 0, INT32_MAX));
  EmptyBufferAt(FStart);
}

}  // namespace vellumo
