/*
 * Implements byte streams over memory and over a file descriptor. The base class builds exact
 * reads and writes, copying and a default size query on the virtual Read, Write and Seek, so a new
 * kind of stream needs little more than those. Both concrete streams track their own position,
 * which each transfer advances by the bytes really moved. Loading and saving a memory stream goes
 * through a temporary file stream that closes its file on leaving the scope.
 */
#include "platform/rtl/Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vellumo {

// Finds the size by seeking to the end and back, so it disturbs the position for a moment; both
// streams here override it.
int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A short read still moves the position by the bytes it got before the exception is raised.
  if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count > 0 && Write(Buffer, Count) != Count) throw EStreamError("Stream write error");
}

std::string ReadStreamRest(TStream& Stream) {
  std::string Bytes;
  // The size, where the stream knows it, only spares the copies of a growing buffer.
  const int64_t Size = Stream.GetSize() - Stream.GetPosition();
  // The difference is negative when the position lies past the end, and then nothing is reserved.
  if (Size > 0) Bytes.reserve(static_cast<size_t>(Size));
  char Block[65536];
  for (int64_t N; (N = Stream.Read(Block, sizeof Block)) > 0;)
    Bytes.append(Block, static_cast<size_t>(N));
  return Bytes;
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.GetSize();
  }
  // The block is at most 1 MiB, so a 3 MiB copy takes at least three rounds.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(Count, 1 << 20)));
  int64_t done = 0;
  while (done < Count) {
    int64_t n = Source.Read(buf.data(), std::min<int64_t>(Count - done, buf.size()));
    // A source that ends early is no error here: the caller sees it as a result below Count. A
    // failed write does raise.
    if (n <= 0) break;
    WriteBuffer(buf.data(), n);
    done += n;
  }
  return done;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t size = static_cast<int64_t>(FData.size());
  // Seek allows a position past the end, so this test also keeps the subtraction below from going
  // negative.
  if (Count <= 0 || FPosition >= size) return 0;
  int64_t n = std::min(Count, size - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  size_t end = static_cast<size_t>(FPosition + Count);
  // Writing past the end fills the gap with zeros: with 4 bytes held and the position at 10,
  // writing 2 bytes gives 12, of which bytes 4 to 9 are zero.
  if (end > FData.size()) FData.resize(end);
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0
                 : Origin == soCurrent ? FPosition
                                       : static_cast<int64_t>(FData.size());
  int64_t pos = base + Offset;
  // Only the lower bound is clamped; a position past the end is kept for a later write.
  if (pos < 0) pos = 0;
  FPosition = pos;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(std::max<int64_t>(NewSize, 0)));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Source) {
  Source.SetPosition(0);
  int64_t size = Source.GetSize();
  // The old contents are replaced before the read, so they are gone even if it raises.
  FData.resize(static_cast<size_t>(size));
  Source.ReadBuffer(FData.data(), size);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& Dest) {
  Dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
  FPosition = 0;
  return std::exchange(FData, {});
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
  int flags = Mode == fmOpenRead        ? O_RDONLY
              : Mode == fmOpenReadWrite ? O_RDWR
                                        : (O_RDWR | O_CREAT | O_TRUNC);
  // O_CLOEXEC keeps the descriptor from programs started with exec. The mode 0644 counts only when
  // the file is created, less the umask.
  FHandle = ::open(FileName.c_str(), flags | O_CLOEXEC, 0644);
  if (FHandle < 0) {
    // errno is read first, before building the message can change it.
    std::string reason = std::strerror(errno);
    if (Mode == fmCreate) throw EFCreateError("Cannot create file \"" + FileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + FileName + "\". " + reason);
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(Count - done));
    // A signal may interrupt the call before any byte moves; the same part is then asked for
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  FPosition += done;
  return done;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  auto* p = static_cast<const uint8_t*>(Buffer);
  while (done < Count) {
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  FPosition += done;
  return done;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // A move to where the descriptor already stands needs no system call; a move from the
  // end needs the file's size, which only the system knows.
  if (Origin != soEnd) {
    int64_t target = Offset;
    // An overflowing sum is not compared; lseek gets the request and decides. GetPosition, a move
    // by 0, is answered here without a system call.
    bool known = Origin == soBeginning || !__builtin_add_overflow(FPosition, Offset, &target);
    if (known && target == FPosition) return FPosition;
  }
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  if (r < 0) {
    // The position is left where it was (a negative target, say).
    r = ::lseek(FHandle, 0, SEEK_CUR);
    if (r < 0) return FPosition;
  }
  FPosition = r;
  return r;
}

int64_t TFileStream::GetSize() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return 0;
  return st.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  // ftruncate does not move the descriptor, so FPosition stays right even when it now lies past
  // the end.
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0)
    throw EStreamError("Cannot set the size of \"" + FFileName + "\"");
}

}  // namespace vellumo
