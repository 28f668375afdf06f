// The PDF object model: the base of every value the kit holds in memory and
// the simple kinds (null, boolean, integer, real, name, string, indirect
// reference) plus the token kinds only the lexer makes (command, end of data,
// error). Arrays and dictionaries are in PDArray.h and PDDictionary.h, stream
// objects in streams/PDStream.h.
//
// Ownership: objects carry no reference count. Each belongs to exactly one
// holder (the container it is an element of, the stream object it is the
// dictionary of, the document's collection, or the caller that created or
// cloned it). Clone always yields a new object owned by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "pdf/core/objects/PDXRefIntf.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvStream;
class TkvPDBaseObject;

using TkvPDObjectPtr = std::unique_ptr<TkvPDBaseObject>;

enum TkvPDObjTypes {
  otBoolean,
  otInteger,
  otReal,
  otString,
  otName,
  otCommand,
  otNull,
  otEOF,
  otError,
  otArray,
  otDict,
  otIndirectRef,
  otStream,
  otNone
};

// The object number that marks a direct object (-1 as a signed value).
constexpr uint32_t kvDirectObjNumber = 0xFFFFFFFFu;

class TkvPDBaseObject : public TkvObject {
 public:
  TkvPDBaseObject() = default;
  TkvPDBaseObject(uint32_t AObjNumber, uint32_t AGenNumber)
      : FObjNumber(AObjNumber), FGenNumber(AGenNumber) {}
  TkvPDBaseObject(const TkvPDBaseObject&) = delete;
  TkvPDBaseObject& operator=(const TkvPDBaseObject&) = delete;

  virtual void SetIsChanged(bool Value) { FIsChanged = Value; }
  virtual bool IsBoolean() const { return false; }
  virtual bool IsInteger() const { return false; }
  virtual bool IsReal() const { return false; }
  virtual bool IsString() const { return false; }
  virtual bool IsName() const { return false; }
  virtual bool IsNull() const { return false; }
  virtual bool IsArray() const { return false; }
  virtual bool IsDict() const { return false; }
  virtual bool IsStream() const { return false; }
  virtual bool IsIndirectRef() const { return false; }
  virtual bool IsCommand() const { return false; }
  virtual bool IsError() const { return false; }
  virtual bool IsEOF() const { return false; }
  virtual bool IsName(std::string_view) const { return false; }
  virtual bool IsCommand(std::string_view) const { return false; }
  virtual bool IsDict(std::string_view) const { return false; }
  // A new object owned by the caller.
  virtual TkvPDObjectPtr Clone() const = 0;
  // Copies the object and generation numbers (the kinds copy their values too).
  virtual void Assign(const TkvPDBaseObject* ASourceObj);
  // Writes the object in PDF syntax; returns the number of bytes written.
  virtual int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef);

  bool IsNumber() const { return IsInteger() || IsReal(); }
  TkvPDObjTypes GetType() const;
  std::string GetTypeName() const;

  uint32_t GetObjNumber() const { return FObjNumber; }
  void SetObjNumber(uint32_t Value) { FObjNumber = Value; }
  uint32_t GetGenNumber() const { return FGenNumber; }
  void SetGenNumber(uint32_t Value) { FGenNumber = Value; }
  bool IsDirect() const { return FObjNumber == kvDirectObjNumber; }
  uint32_t GetValidObjNumber() const { return FValidObjectNumber; }
  void SetValidObjNumber(uint32_t Value) { FValidObjectNumber = Value; }
  bool GetIsWritten() const { return FIsWritten; }
  void SetIsWritten(bool Value) { FIsWritten = Value; }
  bool GetIsChanged() const { return FIsChanged; }

 protected:
  // The shared frame of SaveToStream for the simple kinds: an indirect
  // object takes the next number of XRef (the object keeps its own), then
  // "N 0 obj", the value text from Body and "endobj" are written.
  int64_t SaveFramed(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef,
                     std::string_view Body);

  uint32_t FValidObjectNumber = 0;
  uint32_t FObjNumber = kvDirectObjNumber;
  uint32_t FGenNumber = kvDirectObjNumber;
  bool FIsWritten = false;
  bool FIsChanged = false;
};

class TkvPDNull : public TkvPDBaseObject {
 public:
  TkvPDNull() = default;
  TkvPDNull(uint32_t AObjNumber, uint32_t AGenNumber) : TkvPDBaseObject(AObjNumber, AGenNumber) {}
  bool IsNull() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
};

class TkvPDBoolean : public TkvPDBaseObject {
 public:
  explicit TkvPDBoolean(bool AValue) : FValue(AValue) {}
  TkvPDBoolean(bool AValue, uint32_t AObjNumber, uint32_t AGenNumber)
      : TkvPDBaseObject(AObjNumber, AGenNumber), FValue(AValue) {}
  bool IsBoolean() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  // Copies the value only; the numbers stay.
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  // Raises ExInvalidStream when Stream is nullptr.
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
  bool GetValue() const { return FValue; }
  void SetBool(bool Value) { FValue = Value; }

 private:
  bool FValue;
};

class TkvPDInteger : public TkvPDBaseObject {
 public:
  explicit TkvPDInteger(int32_t AValue) : FValue(AValue) {}
  TkvPDInteger(int32_t AValue, uint32_t AObjNumber, uint32_t AGenNumber)
      : TkvPDBaseObject(AObjNumber, AGenNumber), FValue(AValue) {}
  bool IsInteger() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
  int64_t GetValue() const { return FValue; }
  void SetValue(int64_t Value) { FValue = Value; }

 private:
  int64_t FValue;
};

class TkvPDReal : public TkvPDBaseObject {
 public:
  explicit TkvPDReal(long double AValue) : FValue(AValue) {}
  TkvPDReal(long double AValue, uint32_t AObjNumber, uint32_t AGenNumber)
      : TkvPDBaseObject(AObjNumber, AGenNumber), FValue(AValue) {}
  bool IsReal() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
  long double GetValue() const { return FValue; }
  void SetValue(long double Value) { FValue = Value; }

 private:
  long double FValue;
};

class TkvPDName : public TkvPDBaseObject {
 public:
  // AValue is name text that may hold #xx escapes; it is decoded.
  explicit TkvPDName(std::string_view AValue);
  TkvPDName(std::string_view AValue, uint32_t AObjNumber, uint32_t AGenNumber);
  using TkvPDBaseObject::IsName;
  bool IsName() const override { return true; }
  // Decodes AName like the constructor and compares byte for byte.
  bool IsName(std::string_view AName) const override;
  TkvPDObjectPtr Clone() const override;
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
  const std::string& GetValue() const { return FValue; }
  // Stores the text as given, without decoding.
  void SetName(std::string Value) { FValue = std::move(Value); }

 private:
  std::string FValue;
};

class TkvPDString : public TkvPDBaseObject {
 public:
  // A literal string holds its bytes; a hex string holds the hexadecimal digit
  // text written between < and > (HexToString gives the bytes).
  TkvPDString(std::string AValue, bool IsHex) : FValue(std::move(AValue)), FIsHex(IsHex) {}
  TkvPDString(std::string AValue, uint32_t AObjNumber, uint32_t AGenNumber, bool IsHex)
      : TkvPDBaseObject(AObjNumber, AGenNumber), FValue(std::move(AValue)), FIsHex(IsHex) {}
  // A hex string of text: "FEFF" and four upper-case hex digits per UTF-16
  // code unit.
  explicit TkvPDString(const std::u16string& AStringForHex);
  bool IsString() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;

  const std::string& GetString() const { return FValue; }
  void SetString(std::string Value) { FValue = std::move(Value); }
  bool IsHexString() const { return FIsHex; }
  void SetIsHex(bool Value) { FIsHex = Value; }
  // The decoded bytes of a hex string (text after a "FEFF" mark converted to
  // 8-bit text); the value itself for a literal string or a value that is not
  // all hex digits.
  std::string GetHexToString() const;
  void SetHexToString(const std::u16string& Value);

 private:
  std::string FValue;
  bool FIsHex;
};

// A keyword or delimiter token ("obj", "R", "<<", "BT", ...).
class TkvPDCommand : public TkvPDBaseObject {
 public:
  explicit TkvPDCommand(std::string AValue) : TkvPDBaseObject(0, 0), FValue(std::move(AValue)) {}
  using TkvPDBaseObject::IsCommand;
  bool IsCommand() const override { return true; }
  bool IsCommand(std::string_view ACommand) const override { return FValue == ACommand; }
  TkvPDObjectPtr Clone() const override;
  const std::string& Value() const { return FValue; }

 private:
  std::string FValue;
};

// The end of the data.
class TkvPDEOF : public TkvPDBaseObject {
 public:
  TkvPDEOF() : TkvPDBaseObject(0, 0) {}
  bool IsEOF() const override { return true; }
  TkvPDObjectPtr Clone() const override;
};

// Malformed input the lexer or parser could not turn into a value.
class TkvPDError : public TkvPDBaseObject {
 public:
  TkvPDError() : TkvPDBaseObject(0, 0) {}
  bool IsError() const override { return true; }
  TkvPDObjectPtr Clone() const override;
};

// A reference to the indirect object ObjNumber, GenNumber.
class TkvPDIndirectRef : public TkvPDBaseObject {
 public:
  TkvPDIndirectRef(uint32_t AObjNumber, uint32_t AGenNumber)
      : TkvPDBaseObject(AObjNumber, AGenNumber) {}
  bool IsIndirectRef() const override { return true; }
  TkvPDObjectPtr Clone() const override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
};

// Helpers shared by the object writers.
// The number an indirect object is written under: the next number of XRef,
// which XRef maps the object's own number to, or its own number without a
// table.
uint32_t kvTakeOutputNumber(const TkvPDBaseObject* Obj, TkvPDXRefIntf* XRef);
// Records the row of an indirect object written as OutNumber at the stream's
// position and writes "N G obj" CR LF (generation 0 through a table, the
// object's own without one).
int64_t kvBeginObject(TkvStream* Stream, const TkvPDBaseObject* Obj, uint32_t OutNumber,
                      TkvPDXRefIntf* XRef);
// Writes the bytes of Text to Stream; returns the count written.
int64_t kvWriteText(TkvStream* Stream, std::string_view Text);
// A real as "0.######": "." as separator whatever the locale, at most six
// decimals, rounded, no trailing zeros or bare point.
std::string kvFormatReal(double Value);
// Name text decoded from #xx escapes (upper-case hex digits only).
std::string kvDecodeName(std::string_view Text);
// A name's text escaped for writing (without the slash).
std::string kvEscapeName(std::string_view Text);
// A literal string's bytes escaped for writing (without the parentheses).
std::string kvEscapeLiteral(std::string_view Bytes);
// Open, Body and Close as one text.
std::string kvEnclose(char Open, std::string_view Body, char Close);
// Two upper-case hex digits per byte.
std::string kvBytesToHex(std::string_view Bytes);
// Pairs of hex digits to bytes; other characters between digits are skipped,
// an odd last digit counts as followed by 0.
std::string kvHexToBytes(std::string_view Hex);

}  // namespace vellumo
