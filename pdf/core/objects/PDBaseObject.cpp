/*
 * Turns the simple PDF values into file syntax and decodes names and hex strings into bytes and
 * text. A value's SaveToStream builds its body with the formatting and escaping helpers, and
 * SaveFramed adds the object header and trailer when the value is indirect. Output numbers come
 * from the XRef table when one is passed, so a number is taken first, then its row is recorded,
 * then the header is written. With OnlyChanged set, FIsChanged decides whether a value is written.
 * Names are held decoded and escaped again on writing, while hex strings are held as their digit
 * text.
 */
#include "pdf/core/objects/PDBaseObject.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/util/HexDigits.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

namespace {

// Windows-1252 bytes 0x80..0x9F and the code points they stand for.
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The position in kCp1252High gives the byte: U+2122 is at index 25, so it becomes 0x80 + 25 =
// 0x99. A code unit without a match becomes '?', which includes U+0080 to U+009F and both halves
// of a surrogate pair.
char WideToCp1252(char16_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == C && C != 0) return static_cast<char>(0x80 + i);
  return '?';
}

std::string UIntToStr(uint64_t V) {
  // A 64-bit value has at most 20 digits, so to_chars cannot run out of room. It adds no
  // terminating zero, hence the string is built up to R.ptr.
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
  return std::string(Buf, R.ptr);
}

}  // namespace

// ---- shared helpers ----

int64_t kvWriteText(TkvStream* Stream, std::string_view Text) {
  if (!Stream) throw ExInvalidStream();
  if (Text.empty()) return 0;
  int64_t Total = 0;
  while (!Text.empty()) {
    // Write takes a signed 32-bit count, so longer text goes out in pieces of at most 1 GiB: 2.5
    // GiB takes three calls.
    int32_t Chunk = static_cast<int32_t>(std::min<size_t>(Text.size(), 1u << 30));
    Total += Stream->Write(Text.data(), Chunk);
    Text.remove_prefix(static_cast<size_t>(Chunk));
  }
  return Total;
}

std::string kvFormatReal(double Value) {
  // PDF has no syntax for infinity or NaN, so both are written as 0.
  if (!std::isfinite(Value)) return "0";
  // The largest double has 309 digits before the point; with sign, point and six decimals that is
  // 317 characters, which fits.
  char Buf[400];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::fixed, 6);
  if (R.ec != std::errc()) return "0";
  std::string S(Buf, R.ptr);
  size_t Dot = S.find('.');
  if (Dot != std::string::npos) {
    // Trailing zeros go first, then a point left bare: "2.500000" becomes "2.5", and "3.000000"
    // shrinks to "3." and then "3". The search stops at the point, so the zeros of "100" stay.
    size_t End = S.size();
    while (End > Dot + 1 && S[End - 1] == '0') --End;
    if (End == Dot + 1) End = Dot;
    S.resize(End);
  }
  // A tiny negative such as -0.0000001 rounds to "-0.000000" and is trimmed to "-0" above, so the
  // sign can only be dropped here.
  if (S == "-0") S = "0";
  return S;
}

std::string kvDecodeName(std::string_view Text) {
  // Each "#" followed by two hex digits (of either case) becomes that byte, a "#"
  // included; decoding goes on after the three characters, so a decoded "#" is never
  // read as the start of another escape. Any other "#" (among the last two
  // characters, or before a non-hex digit) is a literal "#": writers put such names
  // into files (/Im#1), and resources and content streams must go on naming the same
  // object after a re-save, which escapes the "#" as #23.
  std::string Out;
  Out.reserve(Text.size());
  size_t I = 0;
  const size_t N = Text.size();
  while (I < N) {
    const size_t P = Text.find('#', I);
    if (P == std::string_view::npos) {
      Out.append(Text.substr(I));
      break;
    }
    Out.append(Text.substr(I, P - I));
    // Both digits must lie inside the text. In "A#20B" P is 1, the digits give 2 * 16 + 0 = 0x20,
    // and reading goes on at index 4 with "B".
    const int Hi = P + 2 < N ? kvHexDigitValue(static_cast<unsigned char>(Text[P + 1])) : -1;
    const int Lo = P + 2 < N ? kvHexDigitValue(static_cast<unsigned char>(Text[P + 2])) : -1;
    if (Hi < 0 || Lo < 0) {
      Out.push_back('#');
      // Only the "#" is passed over, because the next character may itself start an escape: "##41"
      // gives "#A".
      I = P + 1;
      continue;
    }
    Out.push_back(static_cast<char>(Hi * 16 + Lo));
    I = P + 3;
  }
  return Out;
}

// The reverse of kvDecodeName for names read back later. "#" has to be among the escaped
// characters, or a literal "#41" would come back as "A"; the name Im#1 goes out as Im#231 and
// decodes to Im#1 again. Bytes outside the list, those from 0x80 up included, are copied as they
// are.
std::string kvEscapeName(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && static_cast<uint8_t>(Text[B]) <= 32) ++B;
  while (E > B && static_cast<uint8_t>(Text[E - 1]) <= 32) --E;
  if (B == E) return std::string(Text);
  std::string Out;
  Out.reserve(Text.size() + 8);
  for (char C : Text) {
    switch (C) {
      case 7:
      case 9:
      case 10:
      case 12:
      case 13:
      case 32:
      case '#':
      case '%':
      case '(':
      case ')':
      case '/':
      case '<':
      case '>':
      case '[':
      case ']':
      case '{':
      case '}':
        Out.push_back('#');
        Out.push_back(kvHexDigits[(static_cast<uint8_t>(C) >> 4) & 15]);
        Out.push_back(kvHexDigits[static_cast<uint8_t>(C) & 15]);
        break;
      default:
        Out.push_back(C);
    }
  }
  return Out;
}

// Parentheses are escaped whether or not they balance, so the body cannot end the string early. A
// carriage return needs its escape because PDF readers take a raw end of line inside a literal
// string as a line feed.
std::string kvEscapeLiteral(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size() + 8);
  for (char C : Bytes) {
    switch (C) {
      case 8:
        Out += "\\b";
        break;
      case 9:
        Out += "\\t";
        break;
      case 10:
        Out += "\\n";
        break;
      case 12:
        Out += "\\f";
        break;
      case 13:
        Out += "\\r";
        break;
      case '(':
        Out += "\\(";
        break;
      case ')':
        Out += "\\)";
        break;
      case '\\':
        Out += "\\\\";
        break;
      default:
        Out.push_back(C);
    }
  }
  return Out;
}

std::string kvEnclose(char Open, std::string_view Body, char Close) {
  std::string R;
  R.reserve(Body.size() + 2);
  R.push_back(Open);
  R.append(Body);
  R.push_back(Close);
  return R;
}

std::string kvBytesToHex(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  for (char C : Bytes) {
    // The cast keeps a signed char from going negative: byte 0xE9 gives 14 and 9, so "E9".
    Out.push_back(kvHexDigits[(static_cast<uint8_t>(C) >> 4) & 15]);
    Out.push_back(kvHexDigits[static_cast<uint8_t>(C) & 15]);
  }
  return Out;
}

std::string kvHexToBytes(std::string_view Hex) {
  std::string Out;
  Out.reserve(Hex.size() / 2);
  // Hi holds the first digit of a pair until its partner arrives, and -1 means none is waiting.
  // "41 5" gives 0x41 at the second digit, skips the blank, and the 5 left in Hi becomes 0x50
  // after the loop.
  int Hi = -1;
  for (char C : Hex) {
    int V = kvHexDigitValue(C);
    if (V < 0) continue;
    if (Hi < 0) {
      Hi = V;
    } else {
      Out.push_back(static_cast<char>(Hi * 16 + V));
      Hi = -1;
    }
  }
  if (Hi >= 0) Out.push_back(static_cast<char>(Hi * 16));
  return Out;
}

// ---- TkvPDBaseObject ----

void TkvPDBaseObject::Assign(const TkvPDBaseObject* ASourceObj) {
  // A null source leaves the numbers alone, so overrides may call this before checking their
  // argument. The changed and written flags and the valid object number are not copied.
  if (!ASourceObj) return;
  FObjNumber = ASourceObj->FObjNumber;
  FGenNumber = ASourceObj->FGenNumber;
}

// Kinds without an override, such as the command, end-of-data and error tokens, write nothing and
// count 0 bytes.
int64_t TkvPDBaseObject::SaveToStream(TkvStream*, bool, TkvPDXRefIntf*) { return 0; }

TkvPDObjTypes TkvPDBaseObject::GetType() const {
  if (IsBoolean()) return otBoolean;
  if (IsInteger()) return otInteger;
  if (IsReal()) return otReal;
  if (IsString()) return otString;
  if (IsName()) return otName;
  if (IsNull()) return otNull;
  if (IsArray()) return otArray;
  if (IsDict()) return otDict;
  if (IsStream()) return otStream;
  if (IsIndirectRef()) return otIndirectRef;
  if (IsCommand()) return otCommand;
  if (IsError()) return otError;
  if (IsEOF()) return otEOF;
  return otNone;
}

std::string TkvPDBaseObject::GetTypeName() const {
  // Indexed by TkvPDObjTypes, so the order here must follow the enum: otCommand is 5 and otNone is
  // 13. A kind added to the enum needs its name at the same position.
  static const char* const kNames[] = {"boolean", "integer",      "real",   "AnsiString", "name",
                                       "command", "null",         "eof",    "error",      "array",
                                       "dict",    "indirect ref", "stream", "none"};
  return kNames[GetType()];
}

int64_t TkvPDBaseObject::SaveFramed(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef,
                                    std::string_view Body) {
  if (!Stream) throw ExInvalidStream();
  // This test comes before a number is taken, so an unchanged object uses up none in the table.
  if (OnlyChanged && !FIsChanged) return 0;
  int64_t Written = 0;
  const bool Indirect = !IsDirect();
  if (Indirect) Written += kvBeginObject(Stream, this, kvTakeOutputNumber(this, XRef), XRef);
  Written += kvWriteText(Stream, Body);
  if (Indirect) Written += kvWriteText(Stream, "\r\nendobj\r\n");
  return Written;
}

// Taking a number changes the table, so call this once per object written. TkvPDDictionary takes
// its number before it knows whether it will be written, and hands it back through GiveBack if
// not.
uint32_t kvTakeOutputNumber(const TkvPDBaseObject* Obj, TkvPDXRefIntf* XRef) {
  return XRef ? XRef->TakeNumber(Obj->GetObjNumber()) : Obj->GetObjNumber();
}

int64_t kvBeginObject(TkvStream* Stream, const TkvPDBaseObject* Obj, uint32_t OutNumber,
                      TkvPDXRefIntf* XRef) {
  if (XRef) {
    XRef->MarkWritten(Obj->GetObjNumber());
    // The row must be set before any header byte is written, since the position read here is the
    // offset at which "N G obj" starts.
    XRef->SetEntry(OutNumber, static_cast<uint32_t>(Stream->GetPosition()), 0, xeUnCompressed);
  }
  const uint32_t Gen = XRef ? 0 : Obj->GetGenNumber();
  // Two 32-bit numbers of up to 10 digits, a blank and the 6 characters of kTail need at most 27
  // bytes.
  char Buf[48];
  char* P = std::to_chars(Buf, Buf + 20, OutNumber).ptr;
  *P++ = ' ';
  P = std::to_chars(P, P + 20, Gen).ptr;
  constexpr std::string_view kTail = " obj\r\n";
  P = std::copy(kTail.begin(), kTail.end(), P);
  return kvWriteText(Stream, std::string_view(Buf, static_cast<size_t>(P - Buf)));
}

// ---- simple kinds ----

TkvPDObjectPtr TkvPDNull::Clone() const { return std::make_unique<TkvPDNull>(); }

int64_t TkvPDNull::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  return SaveFramed(Stream, OnlyChanged, XRef, "null");
}

TkvPDObjectPtr TkvPDBoolean::Clone() const {
  return std::make_unique<TkvPDBoolean>(FValue, FObjNumber, FGenNumber);
}

// Unlike the integer, real, name and string kinds, this does not call the base Assign. A source of
// another kind, or nullptr, changes nothing.
void TkvPDBoolean::Assign(const TkvPDBaseObject* ASourceObj) {
  if (auto* S = dynamic_cast<const TkvPDBoolean*>(ASourceObj)) FValue = S->FValue;
}

int64_t TkvPDBoolean::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (!Stream) throw ExInvalidStream();
  return SaveFramed(Stream, OnlyChanged, XRef, FValue ? "true" : "false");
}

TkvPDObjectPtr TkvPDInteger::Clone() const {
  // The constructor takes a 32-bit value while FValue has 64 bits, so the value is set directly.
  // Passed through the constructor, 3000000000 would be narrowed and typically come out as
  // -1294967296.
  auto R = std::make_unique<TkvPDInteger>(0, FObjNumber, FGenNumber);
  R->FValue = FValue;
  return R;
}

// A source of another kind still passes on its object and generation numbers; only the value is
// left as it was.
void TkvPDInteger::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  if (auto* S = dynamic_cast<const TkvPDInteger*>(ASourceObj)) FValue = S->FValue;
}

int64_t TkvPDInteger::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  char Buf[24];
  auto R = std::to_chars(Buf, Buf + sizeof Buf, FValue);
  return SaveFramed(Stream, OnlyChanged, XRef, std::string_view(Buf, R.ptr - Buf));
}

TkvPDObjectPtr TkvPDReal::Clone() const {
  return std::make_unique<TkvPDReal>(FValue, FObjNumber, FGenNumber);
}

void TkvPDReal::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  if (auto* S = dynamic_cast<const TkvPDReal*>(ASourceObj)) FValue = S->FValue;
}

// Precision ends at six decimals, so 0.0000001 is written as "0" although GetValue still returns
// the full value.
int64_t TkvPDReal::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  return SaveFramed(Stream, OnlyChanged, XRef, kvFormatReal(static_cast<double>(FValue)));
}

TkvPDName::TkvPDName(std::string_view AValue) : FValue(kvDecodeName(AValue)) {}

TkvPDName::TkvPDName(std::string_view AValue, uint32_t AObjNumber, uint32_t AGenNumber)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FValue(kvDecodeName(AValue)) {}

bool TkvPDName::IsName(std::string_view AName) const {
  // Text without "#" decodes to itself, so the common comparison needs no temporary string. With
  // one, "A#42" is decoded first and matches a name held as "AB".
  if (AName.find('#') == std::string_view::npos) return FValue == AName;
  return FValue == kvDecodeName(AName);
}

TkvPDObjectPtr TkvPDName::Clone() const {
  auto R = std::make_unique<TkvPDName>("", FObjNumber, FGenNumber);
  // FValue is already decoded and must not pass through the constructor again: a name holding the
  // literal text "#41" would turn into "A".
  R->FValue = FValue;
  R->FIsChanged = FIsChanged;
  return R;
}

void TkvPDName::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  if (auto* S = dynamic_cast<const TkvPDName*>(ASourceObj)) FValue = S->FValue;
}

int64_t TkvPDName::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  return SaveFramed(Stream, OnlyChanged, XRef, std::string(1, '/').append(kvEscapeName(FValue)));
}

// FIsHex has to be set before the call, because SetHexToString chooses the stored form by it.
TkvPDString::TkvPDString(const std::u16string& AStringForHex) : FIsHex(true) {
  SetHexToString(AStringForHex);
}

TkvPDObjectPtr TkvPDString::Clone() const {
  auto R = std::make_unique<TkvPDString>(FValue, FObjNumber, FGenNumber, FIsHex);
  R->FIsChanged = FIsChanged;
  R->FIsWritten = FIsWritten;
  return R;
}

void TkvPDString::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  if (auto* S = dynamic_cast<const TkvPDString*>(ASourceObj)) {
    FValue = S->FValue;
    FIsHex = S->FIsHex;
  }
}

std::string TkvPDString::GetHexToString() const {
  if (!FIsHex) return FValue;
  // One character that is not a hex digit, even a blank, makes the digit text come back undecoded.
  for (char C : FValue)
    if (kvHexDigitValue(C) < 0) return FValue;
  if (FValue.size() >= 4 && (FValue[0] == 'F' || FValue[0] == 'f') &&
      (FValue[1] == 'E' || FValue[1] == 'e') && (FValue[2] == 'F' || FValue[2] == 'f') &&
      (FValue[3] == 'F' || FValue[3] == 'f')) {
    // UTF-16BE text after the byte-order mark, turned into 8-bit text.
    std::string Out;
    // Four digits make one UTF-16 unit: "FEFF004120AC" gives "A" and then byte 0x80 for the euro
    // sign. A tail of fewer than four digits is dropped, and further byte-order marks are skipped.
    for (size_t I = 4; I + 4 <= FValue.size(); I += 4) {
      char16_t U = static_cast<char16_t>(
          kvHexDigitValue(FValue[I]) << 12 | kvHexDigitValue(FValue[I + 1]) << 8 |
          kvHexDigitValue(FValue[I + 2]) << 4 | kvHexDigitValue(FValue[I + 3]));
      if (U == 0xFEFF) continue;
      Out.push_back(WideToCp1252(U));
    }
    return Out;
  }
  return kvHexToBytes(FValue);
}

void TkvPDString::SetHexToString(const std::u16string& Value) {
  // The present FIsHex decides the form. The hex form keeps each code unit, surrogates included;
  // the literal form has one byte per unit, with '?' for what Windows-1252 lacks.
  if (FIsHex) {
    std::string S = "FEFF";
    S.reserve(4 + Value.size() * 4);
    for (char16_t U : Value)
      for (int Shift = 12; Shift >= 0; Shift -= 4) S.push_back(kvHexDigits[(U >> Shift) & 15]);
    FValue = std::move(S);
  } else {
    std::string S;
    for (char16_t U : Value) S.push_back(WideToCp1252(U));
    FValue = std::move(S);
  }
}

int64_t TkvPDString::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  // The digit text needs no escaping and goes out as stored, while literal bytes such as a(b are
  // written as (a\(b).
  if (FIsHex) return SaveFramed(Stream, OnlyChanged, XRef, kvEnclose('<', FValue, '>'));
  return SaveFramed(Stream, OnlyChanged, XRef, kvEnclose('(', kvEscapeLiteral(FValue), ')'));
}

TkvPDObjectPtr TkvPDCommand::Clone() const { return std::make_unique<TkvPDCommand>(FValue); }

TkvPDObjectPtr TkvPDEOF::Clone() const { return std::make_unique<TkvPDEOF>(); }

TkvPDObjectPtr TkvPDError::Clone() const { return std::make_unique<TkvPDError>(); }

TkvPDObjectPtr TkvPDIndirectRef::Clone() const {
  return std::make_unique<TkvPDIndirectRef>(FObjNumber, FGenNumber);
}

// SaveFramed cannot be used here: FObjNumber is the target's number, so the reference would look
// like an indirect object and get a header of its own. The generation is written as 0 to match the
// headers kvBeginObject writes through a table.
int64_t TkvPDIndirectRef::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (!Stream) throw ExInvalidStream();
  // An unchanged reference writes nothing in an update, so a holder being rewritten must mark its
  // values changed first, as TkvPDDictionary does; otherwise its key would stand without a value.
  if (OnlyChanged && !FIsChanged) return 0;
  // An update: a target still being written (an ancestor on a loop, such as a widget whose
  // page's annotation array is written while the widget's /P is followed) holds a number
  // it gives back unless it turns out changed. Naming that number here makes it changed,
  // so that the number named is the one it is written under.
  if (OnlyChanged && XRef && XRef->IsReached(FObjNumber) && !XRef->IsWritten(FObjNumber) &&
      XRef->OutputNumber(FObjNumber) != FObjNumber)
    if (TkvPDDocIntf* Doc = XRef->GetParentDoc())
      if (TkvPDBaseObject* Target = Doc->GetObject(FObjNumber)) Target->SetIsChanged(true);
  // The number the target has in the file being written; the reference
  // itself keeps the document's number.
  return kvWriteText(Stream,
                     UIntToStr(XRef ? XRef->OutputNumber(FObjNumber) : FObjNumber) + " 0 R");
}

}  // namespace vellumo
