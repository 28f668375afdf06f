/*
 * Converts between the bytes of PDF strings or names and UTF-16 text, without keeping state.
 * kvFieldText takes its bytes from kvStringBytes and picks a decoder by the leading mark, while
 * kvNameText has no mark to go by and tests the bytes themselves. In the other direction
 * kvTextStringObject writes the mark that kvFieldText looks for, and kvNameObject writes UTF-8,
 * which kvNameText recognises.
 */
#include "pdf/page/forms/PDFieldText.h"

#include "pdf/core/util/kvMethods.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// Plain ASCII gives false too, since it reads the same either way. C3 A9 passes as one two-byte
// sequence; a lone E9 at the end needs two more bytes, runs past the end and fails, so kvNameText
// reads that name as Latin-1.
bool ValidUtf8WithHighByte(const std::string& B) {
  bool High = false;
  size_t I = 0;
  while (I < B.size()) {
    const auto C = static_cast<uint8_t>(B[I]);
    int N = 0;
    if (C < 0x80) {
      ++I;
      continue;
    }
    High = true;
    if ((C & 0xE0) == 0xC0 && C >= 0xC2) N = 1;
    else if ((C & 0xF0) == 0xE0) N = 2;
    else if ((C & 0xF8) == 0xF0 && C <= 0xF4) N = 3;
    else return false;
    for (int K = 1; K <= N; ++K) {
      if (I + K >= B.size()) return false;
      if ((static_cast<uint8_t>(B[I + K]) & 0xC0) != 0x80) return false;
    }
    I += static_cast<size_t>(N) + 1;
  }
  return High;
}

}  // namespace

std::string kvStringBytes(const TkvPDBaseObject* Obj) {
  if (!Obj || !Obj->IsString()) return {};
  const auto* S = static_cast<const TkvPDString*>(Obj);
  return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
}

std::u16string kvFieldText(const TkvPDBaseObject* Obj) {
  if (!Obj || !Obj->IsString()) return {};
  const std::string B = kvStringBytes(Obj);
  // The marks are tested on the decoded bytes, so the hex string <FEFF0041> takes the same path as
  // a literal one.
  if (B.size() >= 2 && static_cast<uint8_t>(B[0]) == 0xFE && static_cast<uint8_t>(B[1]) == 0xFF)
    return UTF16BEToWide(B);
  if (B.size() >= 3 && static_cast<uint8_t>(B[0]) == 0xEF && static_cast<uint8_t>(B[1]) == 0xBB &&
      static_cast<uint8_t>(B[2]) == 0xBF)
    return Utf8ToWide(B.substr(3));
  std::u16string R;
  R.reserve(B.size());
  for (unsigned char C : B) R.push_back(PDFDocEncodingToWide(C));
  return R;
}

std::u16string kvNameText(const std::string& Bytes) {
  if (ValidUtf8WithHighByte(Bytes)) return Utf8ToWide(Bytes);
  std::u16string R;
  R.reserve(Bytes.size());
  for (unsigned char C : Bytes) R.push_back(C);
  return R;
}

TkvPDObjectPtr kvTextStringObject(const std::u16string& Text) {
  bool Ascii = true;
  for (char16_t C : Text)
    if (C >= 0x80) {
      Ascii = false;
      break;
    }
  std::string B;
  if (Ascii) {
    B.reserve(Text.size());
    for (char16_t C : Text) B.push_back(static_cast<char>(C));
  } else {
    B.reserve(2 + Text.size() * 2);
    // A single character above 127 turns the whole string into UTF-16BE, high byte first: U+00E9
    // alone gives FE FF 00 E9.
    B += "\xFE\xFF";
    for (char16_t C : Text) {
      B.push_back(static_cast<char>(C >> 8));
      B.push_back(static_cast<char>(C & 0xFF));
    }
  }
  return std::make_unique<TkvPDString>(std::move(B), false);
}

TkvPDObjectPtr kvNameObject(const std::u16string& Text) {
  return std::make_unique<TkvPDName>(WideToUtf8(Text));
}

double kvNumber(const TkvPDBaseObject* Obj, bool& Found) {
  Found = false;
  if (!Obj) return 0;
  if (Obj->IsInteger()) {
    Found = true;
    return static_cast<double>(static_cast<const TkvPDInteger*>(Obj)->GetValue());
  }
  if (Obj->IsReal()) {
    Found = true;
    return static_cast<double>(static_cast<const TkvPDReal*>(Obj)->GetValue());
  }
  return 0;
}

}  // namespace vellumo
