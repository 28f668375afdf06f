// The stored form of styles and other persistent objects: a sequence of named, typed
// values. Each property is its name (one length byte and the bytes) followed by one value:
// a value-type byte and the value's bytes, all little-endian. A list of properties ends
// with an empty name. Readers check every length against the bytes that remain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

enum TQLValueType : uint8_t {
  qlvaNull = 0,
  qlvaList = 1,
  qlvaInt8 = 2,
  qlvaInt16 = 3,
  qlvaInt32 = 4,
  qlvaString = 6,  // one length byte
  qlvaIdent = 7,
  qlvaFalse = 8,
  qlvaTrue = 9,
  qlvaBinary = 10,   // four length bytes
  qlvaSet = 11,      // names, each with one length byte, ended by an empty one
  qlvaLString = 12,  // four length bytes
  qlvaUTF8String = 20,
};

class TQLFormWriter {
 public:
  explicit TQLFormWriter(TStream& Stream) : FStream(Stream) {}
  void WriteName(const std::string& Name);
  // The smallest integer type that holds Value.
  void WriteInteger(const std::string& Name, int64_t Value);
  void WriteBoolean(const std::string& Name, bool Value);
  // 8-bit text: a short string below 256 bytes, a long one from there.
  void WriteString(const std::string& Name, const std::string& Value);
  // UTF-16 text as UTF-8 (plain 7-bit text as an 8-bit string).
  void WriteWideString(const std::string& Name, const std::u16string& Value);
  void WriteIdent(const std::string& Name, const std::string& Value);
  void WriteSet(const std::string& Name, const std::vector<std::string>& Members);
  void WriteBinary(const std::string& Name, const std::string& Bytes);
  // Ends a list of properties (or of values).
  void WriteListEnd();
  // Values without a name, for properties whose value is a sequence of values: an integer,
  // a boolean, and the start of a list of values (ended by WriteListEnd).
  void WriteIntegerValue(int64_t Value);
  void WriteBooleanValue(bool Value);
  void WriteListBegin();
  // A short 8-bit text without value type (names of nested objects).
  void WriteShortString(const std::string& S) { Short(S); }

 private:
  void Byte(uint8_t B) { FStream.WriteBuffer(&B, 1); }
  void Short(const std::string& S);
  TStream& FStream;
};

// One value as read: its type and, by type, its number, text or set members.
struct TQLFormValue {
  TQLValueType Type = qlvaNull;
  int64_t Int = 0;
  std::string Text;  // 8-bit or UTF-8 text, identifiers
  std::vector<std::string> Members;
  bool IsInteger() const { return Type == qlvaInt8 || Type == qlvaInt16 || Type == qlvaInt32; }
  bool IsString() const {
    return Type == qlvaString || Type == qlvaLString || Type == qlvaUTF8String;
  }
  bool IsBoolean() const { return Type == qlvaFalse || Type == qlvaTrue; }
};

class TQLFormReader {
 public:
  explicit TQLFormReader(TStream& Stream) : FStream(Stream) {}
  // The next property name; empty at the end of a list. Raises EReadError for data that end
  // early or a value type it does not know.
  std::string ReadName();
  TQLFormValue ReadValue();
  // For sequences of values: the start of a list (EReadError when something else follows),
  // whether the list ends next (without taking anything), and its end.
  void ReadListBegin();
  bool NextIsListEnd();
  void ReadListEnd();
  // A short 8-bit text without value type.
  std::string ReadShortString() { return Short(); }

 private:
  uint8_t Byte();
  std::string Bytes(uint64_t Count);
  std::string Short();
  TStream& FStream;
};

}  // namespace vellumo::rtf
