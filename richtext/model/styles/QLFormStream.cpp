/*
 * Turns named properties into tagged bytes and reads them back. The writer puts out the name, then
 * a type byte, then the value, choosing the shortest form the value allows; the reader takes the
 * type byte first and lets it decide how many bytes follow. Neither side keeps state besides the
 * stream position, so reads must follow the order of the writes. All reading goes through Byte and
 * Bytes, which raise EReadError when data run out.
 */
#include "richtext/model/styles/QLFormStream.h"

#include "platform/rtl/CodePages.h"

namespace vellumo::rtf {

namespace {

// Shifting takes out the low byte first whatever the machine's own byte order: 0x0102 in 2 bytes
// becomes 02 01. Bytes may be at most 8, the size of the buffer.
void PutLE(TStream& S, uint64_t V, int Bytes) {
  uint8_t b[8];
  for (int i = 0; i < Bytes; ++i) b[i] = static_cast<uint8_t>(V >> (8 * i));
  S.WriteBuffer(b, Bytes);
}

}  // namespace

void TQLFormWriter::Short(const std::string& S) {
  // The length has to fit one byte. The test comes before any output of this text, so a refused
  // name leaves no partial text behind.
  if (S.size() > 255) throw EStreamError("Name too long for a stored form: " + S.substr(0, 32));
  Byte(static_cast<uint8_t>(S.size()));
  if (!S.empty()) FStream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

// An empty name is a single 0 byte, the same as the end of a list, so a property needs a name that
// is not empty.
void TQLFormWriter::WriteName(const std::string& Name) { Short(Name); }

void TQLFormWriter::WriteInteger(const std::string& Name, int64_t Value) {
  WriteName(Name);
  WriteIntegerValue(Value);
}

void TQLFormWriter::WriteIntegerValue(int64_t Value) {
  // The ranges are signed: -1 takes one byte (FF), while 200 is above 127 and goes out as a 16-bit
  // value, C8 00.
  if (Value >= INT8_MIN && Value <= INT8_MAX) {
    Byte(qlvaInt8);
    PutLE(FStream, static_cast<uint64_t>(Value), 1);
  } else if (Value >= INT16_MIN && Value <= INT16_MAX) {
    Byte(qlvaInt16);
    PutLE(FStream, static_cast<uint64_t>(Value), 2);
  } else {
    Byte(qlvaInt32);
    PutLE(FStream, static_cast<uint64_t>(static_cast<int32_t>(Value)), 4);
  }
}

void TQLFormWriter::WriteBoolean(const std::string& Name, bool Value) {
  WriteName(Name);
  WriteBooleanValue(Value);
}

// The type byte is itself the value; no data follow it.
void TQLFormWriter::WriteBooleanValue(bool Value) { Byte(Value ? qlvaTrue : qlvaFalse); }

void TQLFormWriter::WriteListBegin() { Byte(qlvaList); }

void TQLFormWriter::WriteBinary(const std::string& Name, const std::string& Bytes) {
  // Checked before the name is written, so a value whose length does not fit the four-byte field
  // leaves the stream as it was.
  if (Bytes.size() > UINT32_MAX) throw EStreamError("Binary value too long for a stored form");
  WriteName(Name);
  Byte(qlvaBinary);
  PutLE(FStream, Bytes.size(), 4);
  if (!Bytes.empty()) FStream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TQLFormWriter::WriteString(const std::string& Name, const std::string& Value) {
  WriteName(Name);
  if (Value.size() < 256) {
    Byte(qlvaString);
    Byte(static_cast<uint8_t>(Value.size()));
  } else {
    Byte(qlvaLString);
    PutLE(FStream, Value.size(), 4);
  }
  FStream.WriteBuffer(Value.data(), static_cast<int64_t>(Value.size()));
}

void TQLFormWriter::WriteWideString(const std::string& Name, const std::u16string& Value) {
  bool ascii = true;
  // Characters below 128 are the same single byte in UTF-8, so such text can be narrowed one to
  // one. An empty string counts as ASCII too.
  for (char16_t c : Value) ascii = ascii && c < 128;
  if (ascii) return WriteString(Name, std::string(Value.begin(), Value.end()));
  const std::string utf8 = WideToUtf8(Value);
  WriteName(Name);
  Byte(qlvaUTF8String);
  // The length counts UTF-8 bytes, not characters: a lone U+00E9 is stored with length 2.
  PutLE(FStream, utf8.size(), 4);
  FStream.WriteBuffer(utf8.data(), static_cast<int64_t>(utf8.size()));
}

void TQLFormWriter::WriteIdent(const std::string& Name, const std::string& Value) {
  WriteName(Name);
  Byte(qlvaIdent);
  Short(Value);
}

// The closing 0 is an empty name, so a member must not be empty, or reading would stop there. A
// set without members is just the type byte and the 0.
void TQLFormWriter::WriteSet(const std::string& Name, const std::vector<std::string>& Members) {
  WriteName(Name);
  Byte(qlvaSet);
  for (const std::string& m : Members) Short(m);
  Byte(0);
}

void TQLFormWriter::WriteListEnd() { Byte(0); }

uint8_t TQLFormReader::Byte() {
  uint8_t b;
  if (FStream.Read(&b, 1) != 1) throw EReadError("Stored form ends early");
  return b;
}

std::string TQLFormReader::Bytes(uint64_t Count) {
  const int64_t left = FStream.GetSize() - FStream.GetPosition();
  // Tested before the string is allocated, so a huge length in a short stream raises an error
  // instead of reserving that much memory.
  if (static_cast<int64_t>(Count) > left || left < 0) throw EReadError("Stored form ends early");
  std::string s(static_cast<size_t>(Count), '\0');
  if (Count) FStream.ReadBuffer(s.data(), static_cast<int64_t>(Count));
  return s;
}

std::string TQLFormReader::Short() { return Bytes(Byte()); }

void TQLFormReader::ReadListBegin() {
  if (Byte() != qlvaList) throw EReadError("A list was expected in a stored form");
}

// Reads one byte and steps back, which needs a stream that can seek. At the end of the data it
// raises EReadError rather than reporting a list end.
bool TQLFormReader::NextIsListEnd() {
  const uint8_t b = Byte();
  FStream.Seek(-1, soCurrent);
  return b == 0;
}

void TQLFormReader::ReadListEnd() {
  if (Byte() != 0) throw EReadError("The end of a list was expected in a stored form");
}

std::string TQLFormReader::ReadName() { return Short(); }

TQLFormValue TQLFormReader::ReadValue() {
  TQLFormValue v;
  v.Type = static_cast<TQLValueType>(Byte());
  auto le = [&](int N) {
    const std::string b = Bytes(N);
    uint64_t x = 0;
    // The cast to uint8_t keeps a byte of 128 or more from being sign-extended and spoiling the
    // higher bits.
    for (int i = 0; i < N; ++i) x |= uint64_t(uint8_t(b[i])) << (8 * i);
    return x;
  };
  switch (v.Type) {
    case qlvaInt8:
      // The narrow signed cast brings the sign back: FF is read as 255 and becomes -1.
      v.Int = static_cast<int8_t>(le(1));
      break;
    case qlvaInt16:
      v.Int = static_cast<int16_t>(le(2));
      break;
    case qlvaInt32:
      v.Int = static_cast<int32_t>(le(4));
      break;
    case qlvaString:
    case qlvaIdent:
      v.Text = Short();
      break;
    case qlvaLString:
    case qlvaUTF8String:
    case qlvaBinary:
      v.Text = Bytes(le(4));
      break;
    case qlvaFalse:
    case qlvaTrue:
    case qlvaNull:
      break;
    case qlvaSet:
      for (std::string m = Short(); !m.empty(); m = Short()) v.Members.push_back(m);
      break;
    default:
      // The size of an unknown value cannot be told, so it cannot be skipped. A qlvaList byte ends
      // up here as well; lists have to be opened with ReadListBegin.
      throw EReadError("Unknown value type " + std::to_string(v.Type) + " in a stored form");
  }
  return v;
}

}  // namespace vellumo::rtf
