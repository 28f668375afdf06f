/*
 * Reads and writes a memory stream at that stream's own position, with an optional end limit
 * applied to reads. Available is the one place where the limit is worked out, and the read methods
 * ask it first. Creating, resetting or moving any view also moves the position shared with the
 * other views.
 */
#include "pdf/core/streams/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvMemoryStream::TkvMemoryStream(TMemoryStream* AMemStream, int32_t AStart, int32_t ALength,
                                 bool ALimited, bool AIsOwned)
    : FMemStream(AMemStream),
      FStart(AStart),
      FLength(ALength),
      FLimited(ALimited),
      FIsOwned(AIsOwned) {
  if (!FMemStream) throw ExInvalidStream();
  FMemStream->SetPosition(FStart);
}

TkvMemoryStream::~TkvMemoryStream() {
  // Close may still move the memory stream's position, so it has to come before the delete.
  Close();
  if (FIsOwned) delete FMemStream;
}

int64_t TkvMemoryStream::Available() {
  int64_t pos = FMemStream->GetPosition();
  int64_t end = FMemStream->GetSize();
  // Widened to 64 bits so the sum cannot overflow. With start 100, length 50, size 120 and
  // position 110, the end is 120 and 10 bytes are available.
  if (FLimited) end = std::min<int64_t>(end, static_cast<int64_t>(FStart) + FLength);
  return std::max<int64_t>(end - pos, 0);
}

int32_t TkvMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  // The window does not apply here: a write may run past its end.
  return static_cast<int32_t>(FMemStream->Write(Buffer, Count));
}

int32_t TkvMemoryStream::Write(uint8_t AByte) {
  return static_cast<int32_t>(FMemStream->Write(&AByte, 1));
}

int32_t TkvMemoryStream::LookChar() {
  if (Available() <= 0) return -1;
  // Reads memory directly, which leaves the position where it is.
  return FMemStream->Memory()[FMemStream->GetPosition()];
}

int32_t TkvMemoryStream::GetChar() {
  if (Available() <= 0) return -1;
  uint8_t b = 0;
  FMemStream->Read(&b, 1);
  return b;
}

int32_t TkvMemoryStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (!Buffer) throw ExInvalidBuffer();
  int64_t n = std::min<int64_t>(Count, Available());
  if (n <= 0) return 0;
  return static_cast<int32_t>(FMemStream->Read(Buffer, n));
}

int64_t TkvMemoryStream::GetPosition() { return FMemStream->GetPosition(); }

int64_t TkvMemoryStream::GetSize() { return FMemStream->GetSize(); }

void TkvMemoryStream::Reset() {
  FMemStream->SetPosition(FStart);
  // Arms Close, which rewinds once after a Reset and otherwise does nothing.
  FisSaved = true;
}

void TkvMemoryStream::SetPosition(int64_t APosition, TSeekOrigin ADirection) {
  FMemStream->Seek(APosition, ADirection);
}

void TkvMemoryStream::Close() {
  if (FisSaved) {
    FMemStream->SetPosition(FStart);
    FisSaved = false;
  }
}

TkvStream* TkvMemoryStream::MakeSubStream(int32_t AStart, int32_t ALength, bool ALimited) {
  // Creating the sub-stream moves the shared position to AStart at once.
  return new TkvMemoryStream(FMemStream, AStart, ALength, ALimited, false);
}

void TkvMemoryStream::MoveStart(int64_t Delta) {
  // FLength is kept, so a limited window's end moves along with its start.
  FStart = static_cast<int32_t>(std::clamp<int64_t>(FStart + Delta, 0, INT32_MAX));
  FMemStream->SetPosition(FStart);
}

}  // namespace vellumo
