// Byte and binary readers of the font-program engine.
//
// TkvByteArrayReader walks bytes in memory, big-endian, and never raises: a
// byte missing at the end reads as -1. TkvBinaryReader reads little-endian
// typed values from a seekable platform stream and raises on short reads.
// TkvFontView is the strict reader the handlers parse with: every read is
// checked against the end of its window and raises EFontFormatError.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

// Raised by the strict reader when a program's data ends early or an offset
// or length points outside it. The handlers catch it: it never leaves the
// engine.
class EFontFormatError : public Exception {
 public:
  using Exception::Exception;
};

class TkvByteArrayReader {
 public:
  explicit TkvByteArrayReader(std::shared_ptr<const std::vector<uint8_t>> AfontByteArr);
  // A reader over a window of bytes kept alive by AKeep.
  TkvByteArrayReader(std::shared_ptr<const std::vector<uint8_t>> AKeep, const uint8_t* AData,
                     int64_t ASize);

  // Next byte 0..255, or -1 (and no move) at the end.
  int32_t Read();
  // Copies up to the size of ABytes from the position; returns the count copied.
  int32_t Read(std::vector<uint8_t>& ABytes);
  // Copies up to ALen bytes into ABytes from index AOff; returns the count
  // copied (fewer when the data or ABytes ends first).
  int32_t Read(std::vector<uint8_t>& ABytes, int32_t AOff, int32_t ALen);
  int32_t ReadUnsignedByte() { return Read(); }
  int32_t ReadCard8() { return Read(); }
  int32_t ReadOffSize() { return Read(); }
  uint8_t ReadByte() { return static_cast<uint8_t>(Read()); }
  bool ReadBoolean() { return Read() != 0; }
  std::vector<uint8_t> ReadBytes(int32_t ALen);
  std::vector<uint8_t> ReadFully();
  int32_t ReadUnsignedShort();
  int32_t ReadCard16() { return ReadUnsignedShort(); }
  int32_t ReadSID() { return ReadUnsignedShort(); }
  int16_t ReadShort() { return static_cast<int16_t>(ReadUnsignedShort()); }
  char16_t ReadChar() { return static_cast<char16_t>(ReadUnsignedShort()); }
  int32_t ReadInt();
  // Eight bytes, big-endian; bytes missing at the end read as 0.
  int64_t ReadLong();
  float ReadFloat() { return static_cast<float>(ReadInt()); }
  double ReadDouble() { return static_cast<double>(ReadLong()); }
  // AoffSize (1..4) bytes unsigned; -1 once a byte is missing.
  int32_t ReadOffset(int32_t AoffSize);
  int64_t GetFilePointer() const { return FFilePointer; }
  void SetFilePointer(int64_t ANewPosition) { FFilePointer = ANewPosition; }
  void Seek(int64_t APos) { FFilePointer = APos; }
  int32_t SkipBytes(int32_t ANum);
  bool HasRemaining() const { return FFilePointer >= 0 && FFilePointer < FSize; }
  int32_t ALength() const { return static_cast<int32_t>(FSize); }
  std::string GetString() const;
  std::string ReadLine();
  void Close();

  const uint8_t* Data() const { return FData; }
  int64_t Size() const { return FSize; }
  const std::shared_ptr<const std::vector<uint8_t>>& Keep() const { return FKeep; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> FKeep;
  const uint8_t* FData = nullptr;
  int64_t FSize = 0;
  int64_t FFilePointer = 0;
};

// Little-endian typed reads from a seekable platform stream.
class TkvBinaryReader {
 public:
  // Raises EArgumentException-like Exception "Argument must not be nil" for a
  // null stream. The stream is freed by Close and the destructor when owned.
  TkvBinaryReader(TStream* AStream, bool AOwnsStream = false);
  ~TkvBinaryReader();
  TkvBinaryReader(const TkvBinaryReader&) = delete;
  TkvBinaryReader& operator=(const TkvBinaryReader&) = delete;

  TStream* GetBaseStream() const { return FStream; }
  void SetOwnsStream(bool AValue) { FOwnsStream = AValue; }
  uint32_t ReadPackedLength();
  void Close();
  // One UTF-8 character's code, -1 at the end; PeekChar puts the position back.
  int32_t PeekChar();
  int32_t Read();
  int32_t Read(std::vector<uint8_t>& Buffer, int32_t index, int32_t Count);
  bool ReadBoolean();
  // One byte, or -1 (nothing read, nothing raised) at the end.
  int32_t ReadByte();
  bool IsEOF();
  std::vector<uint8_t> ReadBytes(int32_t Count);
  int32_t ReadChar();
  double ReadDouble();
  int8_t ReadShortInt();
  int32_t ReadInteger();
  int64_t ReadInt64();
  int16_t ReadSmallInt();
  float ReadSingle();
  std::string ReadString();
  uint16_t ReadWord();
  // Four bytes when at least four remain; otherwise nothing is read and 0 is
  // answered.
  uint32_t ReadCardinal();
  uint64_t ReadUInt64();

 private:
  void ReadExact(void* Buffer, int64_t Count);
  TStream* FStream;
  bool FOwnsStream;
};

// Byte-order helpers.
int32_t SwapInt32(int32_t AValue);
int32_t SwapWord16(int32_t AValue);
std::vector<uint8_t> WordToBytes(uint16_t AValue);
std::string BytesToString(const std::vector<uint8_t>& ABytes);
std::string BytesToString(const uint8_t* AData, size_t ALen);

// The strict big-endian reader over a window [Start, End) of a byte buffer.
class TkvFontView {
 public:
  TkvFontView() = default;
  TkvFontView(const uint8_t* AData, size_t ASize) : FData(AData), FSize(ASize) {}

  size_t Size() const { return FSize; }
  size_t Pos() const { return FPos; }
  const uint8_t* Data() const { return FData; }
  bool AtEnd() const { return FPos >= FSize; }
  size_t Remaining() const { return FPos < FSize ? FSize - FPos : 0; }
  // Moves to APos; raises when it lies beyond the end.
  void Seek(size_t APos) {
    if (APos > FSize) Fail();
    FPos = APos;
  }
  void Skip(size_t N) { Seek(Need(N) + N); }
  uint8_t U8() {
    size_t P = Need(1);
    ++FPos;
    return FData[P];
  }
  int8_t S8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    size_t P = Need(2);
    FPos += 2;
    return static_cast<uint16_t>(FData[P] << 8 | FData[P + 1]);
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U24() {
    size_t P = Need(3);
    FPos += 3;
    return uint32_t(FData[P]) << 16 | uint32_t(FData[P + 1]) << 8 | FData[P + 2];
  }
  uint32_t U32() {
    size_t P = Need(4);
    FPos += 4;
    return uint32_t(FData[P]) << 24 | uint32_t(FData[P + 1]) << 16 | uint32_t(FData[P + 2]) << 8 |
           FData[P + 3];
  }
  int32_t S32() { return static_cast<int32_t>(U32()); }
  // A 16.16 value as a single-precision number.
  float Fixed() {
    int32_t V = S32();
    return static_cast<float>((V >> 16) + (V & 0xFFFF) / 65536.0);
  }
  // An unsigned value of ASize (1..4) bytes.
  uint32_t UN(int ASize) {
    uint32_t R = 0;
    for (int I = 0; I < ASize; ++I) R = R << 8 | U8();
    return R;
  }
  // A sub-window of ALen bytes at AOffset, clipped to this window's end.
  TkvFontView Sub(size_t AOffset, size_t ALen) const {
    if (AOffset > FSize) return TkvFontView(FData + FSize, 0);
    return TkvFontView(FData + AOffset, std::min(ALen, FSize - AOffset));
  }
  std::string Text(size_t ALen) {
    size_t P = Need(ALen);
    FPos += ALen;
    return std::string(reinterpret_cast<const char*>(FData + P), ALen);
  }
  // Position of N more bytes, or raises when fewer remain.
  size_t Need(size_t N) const {
    if (FPos > FSize || FSize - FPos < N) Fail();
    return FPos;
  }
  [[noreturn]] static void Fail() { throw EFontFormatError("Unexpected end of font data"); }

 private:
  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  size_t FPos = 0;
};

}  // namespace vellumo
