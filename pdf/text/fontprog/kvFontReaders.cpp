/*
 * Three groups of helpers turn raw bytes into numbers and text. The in-memory reader keeps a
 * position over a shared buffer; its multi-byte reads are built on the single-byte Read, so they
 * inherit its way of reporting the end. The stream reader sends its fixed-size values through
 * ReadExact, which raises on a short read, while character and single-byte reads answer -1
 * instead. Position is the only state that links successive calls, so values must be read in the
 * order in which they are stored. The closing functions swap byte order and turn bytes into text.
 */
#include "pdf/text/fontprog/kvFontReaders.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

// ---- TkvByteArrayReader ----

TkvByteArrayReader::TkvByteArrayReader(std::shared_ptr<const std::vector<uint8_t>> AfontByteArr)
    : FKeep(std::move(AfontByteArr)) {
  // A null buffer leaves the data pointer null and the size 0, so Read answers -1 at once.
  if (FKeep) {
    FData = FKeep->data();
    FSize = static_cast<int64_t>(FKeep->size());
  }
}

// The window is not compared with the bytes AKeep holds: the caller must pass a range inside them.
// A null AData forces the size to 0, whatever ASize says.
TkvByteArrayReader::TkvByteArrayReader(std::shared_ptr<const std::vector<uint8_t>> AKeep,
                                       const uint8_t* AData, int64_t ASize)
    : FKeep(std::move(AKeep)), FData(AData), FSize(AData ? ASize : 0) {}

int32_t TkvByteArrayReader::Read() {
  // Seek and SetFilePointer store any position unchecked, negative or beyond the end, so both
  // bounds are tested here, at the read.
  if (FFilePointer < 0 || FFilePointer >= FSize) return -1;
  return FData[FFilePointer++];
}

int32_t TkvByteArrayReader::Read(std::vector<uint8_t>& ABytes) {
  return Read(ABytes, 0, static_cast<int32_t>(ABytes.size()));
}

int32_t TkvByteArrayReader::Read(std::vector<uint8_t>& ABytes, int32_t AOff, int32_t ALen) {
  // ABytes is never grown: a start index at or past its end copies nothing.
  if (AOff < 0 || ALen <= 0 || static_cast<size_t>(AOff) >= ABytes.size()) return 0;
  if (FFilePointer < 0 || FFilePointer >= FSize) return 0;
  // The smallest of three limits wins: with 10 bytes asked for, 4 left in the data and room for 6,
  // N is 4. The tests above make all three positive, so the casts lose nothing.
  int64_t N =
      std::min<int64_t>({ALen, FSize - FFilePointer, static_cast<int64_t>(ABytes.size()) - AOff});
  std::memcpy(ABytes.data() + AOff, FData + FFilePointer, static_cast<size_t>(N));
  FFilePointer += N;
  return static_cast<int32_t>(N);
}

std::vector<uint8_t> TkvByteArrayReader::ReadBytes(int32_t ALen) {
  // The result has exactly ALen bytes, or none for a negative length. Past the end ReadByte turns
  // -1 into 255, so asking for 4 bytes with 2 left gives those two, then 0xFF twice.
  std::vector<uint8_t> R(static_cast<size_t>(std::max(ALen, 0)));
  for (auto& B : R) B = ReadByte();
  return R;
}

std::vector<uint8_t> TkvByteArrayReader::ReadFully() {
  std::vector<uint8_t> R;
  if (FFilePointer >= 0 && FFilePointer < FSize) R.assign(FData + FFilePointer, FData + FSize);
  // A position already beyond the end stays where it is; any other one, even a negative one, goes
  // to the end.
  FFilePointer = std::max(FFilePointer, FSize);
  return R;
}

int32_t TkvByteArrayReader::ReadUnsignedShort() {
  // Two statements fix the order of the reads; within one expression the compiler could call them
  // either way round. Bytes 0x01 0x2C give 1 * 256 + 44 = 300.
  int32_t B0 = Read();
  int32_t B1 = Read();
  return B0 * 256 + B1;
}

int32_t TkvByteArrayReader::ReadInt() {
  // Summed unsigned, because a top byte of 0x80 or more would overflow a signed value. The cast at
  // the end restores the sign.
  uint32_t R = 0;
  for (int I = 0; I < 4; ++I) R = (R << 8) + static_cast<uint32_t>(Read());
  return static_cast<int32_t>(R);
}

int64_t TkvByteArrayReader::ReadLong() {
  uint64_t R = 0;
  for (int I = 0; I < 8; ++I) {
    int32_t B = Read();
    // The bytes are joined with OR, where a -1 would set every bit, so a missing byte is replaced
    // by 0.
    R = (R << 8) | static_cast<uint64_t>(B < 0 ? 0 : B);
  }
  return static_cast<int64_t>(R);
}

int32_t TkvByteArrayReader::ReadOffset(int32_t AoffSize) {
  int32_t R = 0;
  for (int32_t I = 0; I < AoffSize; ++I) {
    int32_t B = Read();
    // Bytes taken before the missing one are not given back. With all present, 0x01 0x04 at size 2
    // gives 260; size 0 reads nothing and gives 0.
    if (B < 0) return -1;
    R = static_cast<int32_t>((static_cast<uint32_t>(R) << 8) | static_cast<uint32_t>(B));
  }
  return R;
}

int32_t TkvByteArrayReader::SkipBytes(int32_t ANum) {
  // All or nothing: at position 8 of 10, skipping 2 returns 2, while skipping 3 moves to the end
  // and returns 0, not the 2 bytes passed. A negative count also goes to the end.
  if (ANum >= 0 && FFilePointer + ANum <= FSize) {
    FFilePointer += ANum;
    return ANum;
  }
  FFilePointer = FSize;
  return 0;
}

std::string TkvByteArrayReader::GetString() const {
  return std::string(reinterpret_cast<const char*>(FData), static_cast<size_t>(FSize));
}

std::string TkvByteArrayReader::ReadLine() {
  std::string R;
  while (true) {
    int32_t C = Read();
    if (C < 0 || C == 10) break;
    if (C == 13) {
      // CR LF counts as one line end. After a lone CR the position is put back, so that the next
      // line keeps its first byte. An empty result may be a blank line or the end of the data;
      // HasRemaining, asked before the call, tells them apart.
      int64_t After = FFilePointer;
      if (Read() != 10) FFilePointer = After;
      break;
    }
    R += static_cast<char>(C);
  }
  return R;
}

void TkvByteArrayReader::Close() {
  // Dropping this share may free the buffer, so the pointer is cleared with it, and size 0 makes
  // later reads behave as at the end.
  FKeep.reset();
  FData = nullptr;
  FSize = 0;
}

// ---- TkvBinaryReader ----

TkvBinaryReader::TkvBinaryReader(TStream* AStream, bool AOwnsStream)
    : FStream(AStream), FOwnsStream(AOwnsStream) {
  if (!AStream) throw Exception("Argument must not be nil");
}

TkvBinaryReader::~TkvBinaryReader() { Close(); }

void TkvBinaryReader::Close() {
  // A borrowed stream is left alone and stays usable through this reader. For an owned one,
  // clearing pointer and flag makes a second Close, such as the destructor's, do nothing.
  if (FOwnsStream) delete FStream;
  if (FOwnsStream) FStream = nullptr;
  FOwnsStream = false;
}

void TkvBinaryReader::ReadExact(void* Buffer, int64_t Count) {
  if (!FStream || FStream->Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

uint32_t TkvBinaryReader::ReadPackedLength() {
  uint32_t Result = 0;
  int Shift = 0;
  while (true) {
    // Seven bits a byte, lowest group first, the top bit announcing another byte: 0xAC 0x02 gives
    // 44 + (2 << 7) = 300. Five bytes use shifts 0 to 28; a shift of 35 means a sixth, more than
    // 32 bits can need.
    if (Shift == 35) throw Exception("Invalid 7 bit integer stream encoding");
    uint8_t B = 0;
    ReadExact(&B, 1);
    Result |= static_cast<uint32_t>(B & 0x7F) << Shift;
    Shift += 7;
    if ((B & 0x80) == 0) return Result;
  }
}

int32_t TkvBinaryReader::Read() {
  if (!FStream) return -1;
  uint8_t B[4];
  if (FStream->Read(B, 1) != 1) return -1;
  // The lead byte tells the length of the sequence. A stray continuation byte, 0x80 to 0xBF,
  // counts as length 1 and is returned as its own value.
  int Len = B[0] < 0x80 ? 1 : B[0] >= 0xF0 ? 4 : B[0] >= 0xE0 ? 3 : B[0] >= 0xC0 ? 2 : 1;
  if (Len == 1) return B[0];
  if (FStream->Read(B + 1, Len - 1) != Len - 1) return -1;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Bytes E2 82
  // AC give 2, then 130, then 8364, which is U+20AC.
  int32_t C = B[0] & (0x7F >> Len);
  for (int I = 1; I < Len; ++I) C = C << 6 | (B[I] & 0x3F);
  return C;
}

int32_t TkvBinaryReader::PeekChar() {
  if (!FStream) return -1;
  int64_t P = FStream->GetPosition();
  int32_t C = Read();
  FStream->SetPosition(P);
  return C;
}

int32_t TkvBinaryReader::Read(std::vector<uint8_t>& Buffer, int32_t index, int32_t Count) {
  if (index < 0) throw Exception("Argument, Index, must be >= 0");
  if (Count < 0) throw Exception("Argument, Count, must be >= 0");
  // Compared in 64 bits, so an index past the end gives a negative room and is refused even for a
  // count of 0.
  if (static_cast<int64_t>(Buffer.size()) - index < Count)
    throw Exception("Offset and length are invalid for the given array");
  if (!FStream || Count == 0) return 0;
  return static_cast<int32_t>(FStream->Read(Buffer.data() + index, Count));
}

bool TkvBinaryReader::ReadBoolean() {
  uint8_t B = 0;
  ReadExact(&B, 1);
  return B != 0;
}

int32_t TkvBinaryReader::ReadByte() {
  if (!FStream || FStream->GetPosition() >= FStream->GetSize()) return -1;
  uint8_t B = 0;
  if (FStream->Read(&B, 1) != 1) return -1;
  return B;
}

bool TkvBinaryReader::IsEOF() { return !FStream || FStream->GetPosition() == FStream->GetSize(); }

std::vector<uint8_t> TkvBinaryReader::ReadBytes(int32_t Count) {
  if (Count < 0) throw Exception("Argument, Count, must be >= 0");
  std::vector<uint8_t> R(static_cast<size_t>(Count));
  int64_t N = (FStream && Count) ? FStream->Read(R.data(), Count) : 0;
  // Trimmed to what the stream delivered: a short read shows as a shorter vector, not as an
  // exception.
  R.resize(static_cast<size_t>(std::max<int64_t>(N, 0)));
  return R;
}

int32_t TkvBinaryReader::ReadChar() {
  int32_t C = Read();
  if (C < 0) throw EReadError("Attempt to read past end of stream");
  return C;
}

template <class T>
static T ReadLE(TkvBinaryReader&, const uint8_t* B) {
  T V;
  // Copying avoids reading through a misaligned or wrongly typed pointer. B must hold at least
  // sizeof T bytes.
  std::memcpy(&V, B, sizeof V);  // the machine is little-endian, as the readers expect
  return V;
}

double TkvBinaryReader::ReadDouble() {
  uint8_t B[8];
  ReadExact(B, 8);
  return ReadLE<double>(*this, B);
}
int8_t TkvBinaryReader::ReadShortInt() {
  uint8_t B[1];
  ReadExact(B, 1);
  return static_cast<int8_t>(B[0]);
}
int32_t TkvBinaryReader::ReadInteger() {
  uint8_t B[4];
  ReadExact(B, 4);
  return ReadLE<int32_t>(*this, B);
}
int64_t TkvBinaryReader::ReadInt64() {
  uint8_t B[8];
  ReadExact(B, 8);
  return ReadLE<int64_t>(*this, B);
}
int16_t TkvBinaryReader::ReadSmallInt() {
  uint8_t B[2];
  ReadExact(B, 2);
  return ReadLE<int16_t>(*this, B);
}
float TkvBinaryReader::ReadSingle() {
  uint8_t B[4];
  ReadExact(B, 4);
  return ReadLE<float>(*this, B);
}
uint16_t TkvBinaryReader::ReadWord() {
  uint8_t B[2];
  ReadExact(B, 2);
  return ReadLE<uint16_t>(*this, B);
}
uint64_t TkvBinaryReader::ReadUInt64() {
  uint8_t B[8];
  ReadExact(B, 8);
  return ReadLE<uint64_t>(*this, B);
}
uint32_t TkvBinaryReader::ReadCardinal() {
  if (!FStream || FStream->GetSize() - FStream->GetPosition() < 4) return 0;
  uint8_t B[4];
  ReadExact(B, 4);
  return ReadLE<uint32_t>(*this, B);
}

std::string TkvBinaryReader::ReadString() {
  int64_t Len = static_cast<int64_t>(ReadPackedLength());
  if (Len < 0) throw Exception("Invalid string length");
  if (Len == 0) return {};
  std::string R(static_cast<size_t>(Len), '\0');
  // The length prefix counts bytes, not characters, and the text is returned undecoded. Fewer
  // bytes than announced raise instead of giving a shortened string.
  if (!FStream || FStream->Read(R.data(), Len) != Len)
    throw EReadError("Attempt to read past end of stream");
  return R;
}

// ---- byte order ----

int32_t SwapInt32(int32_t AValue) {
  // Unsigned, so that the right shift brings in zeros rather than copies of the sign: 0x11223344
  // becomes 0x44332211.
  uint32_t V = static_cast<uint32_t>(AValue);
  return static_cast<int32_t>((V >> 24) | ((V >> 8) & 0xFF00) | ((V << 8) & 0xFF0000) | (V << 24));
}

int32_t SwapWord16(int32_t AValue) {
  // Only the low 16 bits take part and the result is never negative: 0x1234 becomes 0x3412.
  uint32_t V = static_cast<uint32_t>(AValue) & 0xFFFF;
  return static_cast<int32_t>(((V & 0xFF) << 8) | (V >> 8));
}

std::vector<uint8_t> WordToBytes(uint16_t AValue) {
  return {static_cast<uint8_t>(AValue >> 8), static_cast<uint8_t>(AValue & 0xFF)};
}

std::string BytesToString(const std::vector<uint8_t>& ABytes) {
  return std::string(ABytes.begin(), ABytes.end());
}

std::string BytesToString(const uint8_t* AData, size_t ALen) {
  return std::string(reinterpret_cast<const char*>(AData), ALen);
}

}  // namespace vellumo
