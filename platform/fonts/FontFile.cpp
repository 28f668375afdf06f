/*
 * Gives a font file's bytes to the caller, as a read-only mapping where the system allows one and
 * as a copy in a vector otherwise. MapFontFile opens and sizes the file, and ReadToEnd takes over
 * for pipes, devices and files that mmap refuses. The descriptor is closed on the way out even
 * after a successful mapping, since a mapping outlives it, so the caller has just the mapping to
 * release.
 */
#include "platform/fonts/FontFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vellumo {

namespace {

// Reads an open file from its current position to its end, at most AMaxSize bytes.
TFontFileResult ReadToEnd(int fd, uint64_t AMaxSize, std::vector<uint8_t>& ARead,
                          std::string& AReason) {
  ARead.clear();
  uint8_t Buf[65536];
  while (true) {
    const ssize_t N = ::read(fd, Buf, sizeof Buf);
    if (N == 0) return TFontFileResult::ffOpened;
    if (N < 0) {
      if (errno == EINTR) continue;
      AReason = std::strerror(errno);
      ARead.clear();
      return TFontFileResult::ffCannotRead;
    }
    // Tested before the append, because a pipe or device has no size to check beforehand; a limit
    // of 100000 stops at the second full block of 65536 bytes.
    if (ARead.size() + size_t(N) > AMaxSize) {
      ARead.clear();
      return TFontFileResult::ffTooLarge;
    }
    ARead.insert(ARead.end(), Buf, Buf + N);
  }
}

}  // namespace

TFontFileResult MapFontFile(const std::string& FileName, uint64_t AMaxSize, void*& AMap,
                            size_t& ASize, std::vector<uint8_t>& ARead, std::string& AReason) {
  AMap = nullptr;
  ASize = 0;
  ARead.clear();
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    AReason = std::strerror(errno);
    return TFontFileResult::ffCannotOpen;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    AReason = std::strerror(errno);
    ::close(fd);
    return TFontFileResult::ffCannotRead;
  }
  TFontFileResult R = TFontFileResult::ffOpened;
  if (S_ISREG(st.st_mode)) {
    if (st.st_size < 0 || uint64_t(st.st_size) > AMaxSize) {
      ::close(fd);
      return TFontFileResult::ffTooLarge;
    }
    const size_t Size = static_cast<size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file leaves AMap null and ARead empty and still
    // counts as opened.
    if (Size > 0) {
      void* M = ::mmap(nullptr, Size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (M != MAP_FAILED) {
        AMap = M;
        ASize = Size;
      } else {
        R = ReadToEnd(fd, AMaxSize, ARead, AReason);
      }
    }
  } else {
    // Not a regular file: its size says nothing, read what it gives.
    R = ReadToEnd(fd, AMaxSize, ARead, AReason);
  }
  ::close(fd);
  return R;
}

void UnmapFontFile(void* AMap, size_t ASize) {
  if (AMap) ::munmap(AMap, ASize);
}

}  // namespace vellumo
