/*
 * Reads and writes the document information entries and the viewer preference flags held in PDF
 * dictionaries. A text getter decodes the entry's bytes into UTF-16 and keeps the result in a
 * cache per key; a setter encodes the value, writes the entry and puts the new text into that
 * cache. CopyEntriesFrom carries raw bytes from one dictionary to another instead and clears the
 * caches, so that the next getter decodes afresh. The viewer flags use a small array of states in
 * place of text caches.
 */
#include "pdf/core/document/PDDocInfo.h"

#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/core/util/kvWidestrings.h"

namespace vellumo {

namespace {

std::string ToAscii(const std::u16string& S) {
  std::string R;
  R.reserve(S.size());
  for (char16_t C : S) R += C < 0x80 ? static_cast<char>(C) : '?';
  return R;
}

// UTF-8 bytes to UTF-16 (malformed sequences become U+FFFD).
std::u16string Utf8ToWide(const std::string& B, size_t Pos) {
  std::u16string R;
  while (Pos < B.size()) {
    const auto C = static_cast<uint8_t>(B[Pos]);
    uint32_t Cp = 0xFFFD;
    // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0 marks a byte that can't
    // start a sequence. Such a byte, or a sequence cut off by the end of the string, uses up one
    // byte and yields U+FFFD, and decoding goes on at the next byte.
    int Len = C < 0x80 ? 1 : (C >> 5) == 6 ? 2 : (C >> 4) == 14 ? 3 : (C >> 3) == 30 ? 4 : 0;
    if (Len == 0 || Pos + Len > B.size()) {
      ++Pos;
    } else {
      // The shift leaves the payload bits of the lead byte: for two bytes 0x7F >> 2 is 0x1F, so C3
      // A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
      Cp = Len == 1 ? C : C & (0x7F >> Len);
      for (int I = 1; I < Len; ++I) Cp = (Cp << 6) | (static_cast<uint8_t>(B[Pos + I]) & 0x3F);
      Pos += Len;
    }
    if (Cp >= 0x10000 && Cp <= 0x10FFFF) {
      // UTF-16 needs a surrogate pair here: U+1F600 less 0x10000 is 0xF600, which splits into D83D
      // and DE00.
      Cp -= 0x10000;
      R += static_cast<char16_t>(0xD800 + (Cp >> 10));
      R += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
    } else {
      R += static_cast<char16_t>(Cp > 0xFFFF ? 0xFFFD : Cp);
    }
  }
  return R;
}

}  // namespace

std::u16string kvDecodeTextString(const std::string& Bytes) {
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE &&
      static_cast<uint8_t>(Bytes[1]) == 0xFF)
    return UTF16BEToWide(Bytes);
  if (Bytes.size() >= 3 && Bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Utf8ToWide(Bytes, 3);
  std::u16string R;
  R.reserve(Bytes.size());
  for (char C : Bytes) R += PDFDocEncodingToWide(static_cast<uint8_t>(C));
  return R;
}

std::string kvEncodeTextString(const std::u16string& Text) {
  // Map back through PDFDocEncoding where every character has a byte.
  std::string Out;
  Out.reserve(Text.size());
  bool AllDoc = true;
  for (char16_t C : Text) {
    int Found = -1;
    // A character below 0x80 is tried as its own byte first; one that fails this test is searched
    // for in the upper half of the table.
    if (C < 0x80 && PDFDocEncodingToWide(static_cast<uint8_t>(C)) == C) {
      Found = C;
    } else {
      for (int B = 0x80; B < 0x100 && Found < 0; ++B)
        if (PDFDocEncodingToWide(static_cast<uint8_t>(B)) == C) Found = B;
    }
    // One character without a byte turns the whole text into UTF-16, since a string can't mix the
    // two encodings.
    if (Found < 0) {
      AllDoc = false;
      break;
    }
    Out += static_cast<char>(Found);
  }
  if (AllDoc) return Out;
  Out.assign("\xFE\xFF");
  for (char16_t C : Text) {
    Out += static_cast<char>(C >> 8);
    Out += static_cast<char>(C & 0xFF);
  }
  return Out;
}

TkvPDDocInfo::TkvPDDocInfo(TkvPDDocIntf* AParentDoc, TkvPDDictionary* AInfo)
    : FParentDoc(AParentDoc), FInfo(AInfo) {
  GetProducer();
}

std::u16string TkvPDDocInfo::GetText(const char* Key, std::u16string& Cache) {
  // An empty cache means "not read yet", so a missing or empty entry is looked up again on each
  // call.
  if (Cache.empty() && FInfo) {
    bool Found = false;
    std::string Bytes = kvStringEntry(FInfo, Key, &Found);
    if (Found) Cache = kvDecodeTextString(Bytes);
  }
  return Cache;
}

std::u16string TkvPDDocInfo::GetDate(const char* Key, std::u16string& Cache) {
  if (Cache.empty() && FInfo) {
    bool Found = false;
    std::string Bytes = kvStringEntry(FInfo, Key, &Found);
    if (Found) {
      // A date written as a text string (FE FF) is ASCII underneath.
      std::string Text = ToAscii(kvDecodeTextString(Bytes));
      TkvDateRecord D;
      ParsePDFDate(Text, D);
      // The numbers aren't padded: day 5, month 3, hour 9 and minute 7 appear as 5/3 and 9:7.
      const std::string S = std::to_string(D.Day) + "/" + std::to_string(D.Month) + "/" +
                            std::to_string(D.Year) + " " + std::to_string(D.Hour) + ":" +
                            std::to_string(D.Minute) + ":" + std::to_string(D.Second);
      Cache.assign(S.begin(), S.end());
    }
  }
  return Cache;
}

void TkvPDDocInfo::SetHex(const char* Key, const std::u16string& HexText, std::u16string& Cache) {
  if (!FInfo) return;
  const std::string Hex = ToAscii(HexText);
  // The digits go to bytes and back, so that the entry and the cache come from the same data; the
  // cache holds the decoded text, not the hex.
  const std::string Bytes = kvHexToBytes(Hex);
  kvSetEntry(FInfo, Key, std::make_unique<TkvPDString>(kvBytesToHex(Bytes), true));
  Cache = kvDecodeTextString(Bytes);
}

void TkvPDDocInfo::SetLiteral(const char* Key, const std::u16string& Value,
                              std::u16string& Cache) {
  if (!FInfo) return;
  kvSetEntry(FInfo, Key, std::make_unique<TkvPDString>(kvEncodeTextString(Value), false));
  Cache = Value;
}

void TkvPDDocInfo::GetInfo(const std::string& InfoKey, std::u16string& Value) {
  if (InfoKey == "Author") Value = GetAuthor();
  else if (InfoKey == "Subject") Value = GetSubject();
  else if (InfoKey == "Producer") Value = GetProducer();
  else if (InfoKey == "Title") Value = GetTitle();
  else if (InfoKey == "Creator") Value = GetCreator();
  else if (InfoKey == "Keywords") Value = GetKeyword();
  else if (InfoKey == "ModDate") Value = GetModeDate();
  else if (InfoKey == "CreationDate") Value = GetCreateDate();
}

// Value reaches the setter as it is, so Author, Subject, Keywords, Title and Creator expect hex
// text here, while Producer and the dates take plain text.
void TkvPDDocInfo::SetDocInfo(const std::string& InfoKey, const std::u16string& Value) {
  if (InfoKey == "Author") SetAuthor(Value);
  else if (InfoKey == "Producer") SetProducer(Value);
  else if (InfoKey == "Subject") SetSubject(Value);
  else if (InfoKey == "Keywords") SetKeyword(Value);
  else if (InfoKey == "Title") SetTitle(Value);
  else if (InfoKey == "Creator") SetCreator(Value);
  else if (InfoKey == "CreationDate") SetCreateDate(Value);
  else if (InfoKey == "ModDate") SetModeDate(Value);
}

void TkvPDDocInfo::CopyEntriesFrom(TkvPDDocInfo& From) {
  if (!FInfo || !From.FInfo || &From == this) return;
  // Each entry in the form its setter writes: the texts as hex strings, the producer and
  // the dates as literal strings.
  struct TEntry {
    const char* Key;
    std::u16string TkvPDDocInfo::*Cache;
    bool Hex;
  };
  const TEntry kEntries[] = {{"Title", &TkvPDDocInfo::FTitle, true},
                             {"Author", &TkvPDDocInfo::FAuthor, true},
                             {"Subject", &TkvPDDocInfo::FSubject, true},
                             {"Keywords", &TkvPDDocInfo::FKeyword, true},
                             {"Creator", &TkvPDDocInfo::FCreator, true},
                             {"Producer", &TkvPDDocInfo::FProducer, false},
                             {"CreationDate", &TkvPDDocInfo::FCreateDate, false},
                             {"ModDate", &TkvPDDocInfo::FModeDate, false}};
  for (const TEntry& E : kEntries) {
    bool Found = false;
    const std::string Bytes = kvStringEntry(From.FInfo, E.Key, &Found);
    if (!Found || Bytes.empty()) continue;
    // The bytes are taken undecoded, so a date keeps its time zone and a text its encoding.
    kvSetEntry(FInfo, E.Key,
               std::make_unique<TkvPDString>(E.Hex ? kvBytesToHex(Bytes) : Bytes, E.Hex));
    // Read again from the entry on the next look.
    (this->*E.Cache).clear();
  }
}

namespace {
// Indexed by the numbers 0 to 5 that the getters and setters in the header pass, so the order must
// match theirs.
const char* const kPrefKeys[] = {"CenterWindow", "DisplayDocTitle", "FitWindow",
                                 "HideMenubar",  "HideToolbar",     "HideWindowUI"};
}

bool TkvPDViewerPref::Get(int I) {
  if (FStates[I] < 0) {
    // Counts as false before the lookup, so a missing key or a value that isn't a boolean settles
    // the state and isn't looked up again.
    FStates[I] = 0;
    if (FBaseObject && FBaseObject->IsDict()) {
      TkvPDBaseObject* V = static_cast<TkvPDDictionary*>(FBaseObject)->LookUp(kPrefKeys[I]);
      if (V && V->IsBoolean() && static_cast<TkvPDBoolean*>(V)->GetValue()) FStates[I] = 1;
    }
  }
  return FStates[I] == 1;
}

void TkvPDViewerPref::Set(int I, bool V) {
  if (FBaseObject && FBaseObject->IsDict())
    kvSetEntry(static_cast<TkvPDDictionary*>(FBaseObject), kPrefKeys[I],
               std::make_unique<TkvPDBoolean>(V));
}

}  // namespace vellumo
