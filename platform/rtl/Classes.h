// Platform streams: the byte streams every layer reads and writes through.
// TStream is the abstract base; TMemoryStream holds its bytes in memory and
// TFileStream reads and writes a file on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to Count bytes into Buffer; returns the number read (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes Count bytes from Buffer; returns the number written.
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position; returns the new absolute position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t GetSize();
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

  // Reads exactly Count bytes or raises EReadError.
  void ReadBuffer(void* Buffer, int64_t Count);
  // Writes exactly Count bytes or raises EStreamError.
  void WriteBuffer(const void* Buffer, int64_t Count);
  void WriteString(const std::string& S) { WriteBuffer(S.data(), static_cast<int64_t>(S.size())); }
  // Copies Count bytes from Source at its position (Count 0: the whole of Source from its
  // start); returns the number copied.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// The bytes of Stream from its position to its end (the stream is left at its end).
std::string ReadStreamRest(TStream& Stream);

// A stream over a growing byte buffer held in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  void Clear();
  void LoadFromStream(TStream& Source);
  void LoadFromFile(const std::string& FileName);
  void SaveToStream(TStream& Dest);
  void SaveToFile(const std::string& FileName);

  const uint8_t* Memory() const { return FData.data(); }
  uint8_t* Memory() { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  // Hands the buffer over to the caller and leaves the stream empty.
  std::vector<uint8_t> TakeBytes();
  std::string DataString() const { return std::string(FData.begin(), FData.end()); }

 private:
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

enum TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

// A stream over a file on disk. The stream keeps its own position and moves the
// descriptor only when a read or write is asked at another place, so a reader that
// sets the position before each read costs no system call when it reads on.
class TFileStream : public TStream {
 public:
  // Raises EFOpenError (fmOpenRead, fmOpenReadWrite) or EFCreateError (fmCreate)
  // with the system's message when the file cannot be opened.
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;

  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
  int FHandle = -1;
  // Where the descriptor stands; every read, write and seek keeps it current.
  int64_t FPosition = 0;
};

}  // namespace vellumo
