#include "convert/readers/doc/kvDOCProperties.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "convert/core/framework/kvUtils.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

// One property section: id -> (type, position of the value).
struct TSection {
  std::map<uint32_t, int64_t> Values;  // id -> position of the type word
  uint32_t CodePage = 1252;
};

// Reads the section at Start; false when its size or table does not fit the stream.
bool ReadSection(TkvBinaryReader& R, int64_t Start, TSection& S) {
  if (Start < 0 || !(Start + 8 <= R.GetLength())) return false;
  R.Seek(0, Start);
  const int64_t Size = int64_t(R.GetDecimalValue(4));
  const int64_t Count = int64_t(R.GetDecimalValue(4));
  if (Size < 8 || Size > R.GetLength() - Start || Count > (Size - 8) / 8) return false;
  for (int64_t I = 0; I < Count; ++I) {
    const uint32_t Id = uint32_t(R.GetDecimalValue(4));
    const int64_t Off = int64_t(R.GetDecimalValue(4));
    if (Off + 4 > Size) continue;       // a value outside its section is left aside
    S.Values.emplace(Id, Start + Off);  // the first of an id wins
  }
  if (auto It = S.Values.find(1); It != S.Values.end()) {
    R.Seek(0, It->second);
    if (R.GetDecimalValue(2) == 2 && R.Has(4)) {  // VT_I2
      R.Seek(1, 2);
      S.CodePage = uint32_t(R.GetDecimalValue(2));
    }
  }
  return true;
}

// The text of a VT_LPSTR value (type 30) at At, through the section's code page; false for
// any other type or a length past the stream.
bool ReadText(TkvBinaryReader& R, const TSection& S, int64_t At, std::u16string& Out) {
  R.Seek(0, At);
  if (!R.Has(8) || R.GetDecimalValue(2) != 30) return false;
  R.Seek(1, 2);
  const int64_t Len = int64_t(R.GetDecimalValue(4));
  if (!R.Has(Len)) return false;
  std::string_view B = R.CopyBytes(Len);
  if (S.CodePage == 1200) {  // UTF-16 text
    Out.clear();
    for (size_t I = 0; I + 1 < B.size(); I += 2)
      Out += char16_t(uint8_t(B[I]) | uint8_t(B[I + 1]) << 8);
  } else {
    Out = MultiByteToWideWithFallback(S.CodePage == 0 ? 1252 : S.CodePage, B);
  }
  while (!Out.empty() && Out.back() == 0) Out.pop_back();
  Out.erase(std::remove(Out.begin(), Out.end(), u'\0'), Out.end());
  return true;
}

bool ReadTime(TkvBinaryReader& R, int64_t At, std::u16string& Out) {
  R.Seek(0, At);
  if (!R.Has(12) || R.GetDecimalValue(2) != 64) return false;  // VT_FILETIME
  R.Seek(1, 2);
  const uint64_t Low = R.GetDecimalValue(4), High = R.GetDecimalValue(4);
  const uint64_t Ticks = High << 32 | Low;  // 100 ns since 1601-01-01
  if (Ticks == 0) return false;
  const long double Ms = std::nearbyint((long double)(Ticks) / 10000.0L);
  // 1601-01-01 lies 109205 days before the date origin 1899-12-30.
  const TDateTime D = double(Ms / 86400000.0L - 109205.0L);
  const std::string T = DateTimeToW3CText(D);
  Out.assign(T.begin(), T.end());
  return true;
}

// The first section of a property-set stream: its offset from the section list.
bool FirstSection(TkvBinaryReader& R, TSection& S, bool AllowTwo) {
  if (R.GetLength() < 48) return false;
  R.Seek(0, 24);
  const uint32_t Sections = uint32_t(R.GetDecimalValue(4));
  if (Sections < 1 || Sections > (AllowTwo ? 2u : 1u)) return false;
  R.Seek(0, 44);
  return ReadSection(R, int64_t(R.GetDecimalValue(4)), S);
}

}  // namespace

TkvWordDocumentInfo ReadDocumentProperties(std::string_view SummaryInformation,
                                           std::string_view DocumentSummaryInformation) {
  TkvWordDocumentInfo Info;
  try {
    TkvBinaryReader R(SummaryInformation, "\\x05SummaryInformation");
    TSection S;
    if (FirstSection(R, S, false)) {
      const std::pair<uint32_t, std::u16string*> Texts[] = {
          {2, &Info.Title},    {3, &Info.Subject},        {4, &Info.Author},  {5, &Info.KeyWords},
          {6, &Info.Comments}, {8, &Info.LastModifiedBy}, {9, &Info.Revision}};
      for (const auto& [Id, Field] : Texts)
        if (auto It = S.Values.find(Id); It != S.Values.end()) ReadText(R, S, It->second, *Field);
      const std::pair<uint32_t, std::u16string*> Times[] = {
          {11, &Info.LastPrinted}, {12, &Info.Created}, {13, &Info.Modified}};
      for (const auto& [Id, Field] : Times)
        if (auto It = S.Values.find(Id); It != S.Values.end()) ReadTime(R, It->second, *Field);
    }
  } catch (const EDOCReaderError&) {
    // A damaged summary stream gives no more properties.
  }
  try {
    TkvBinaryReader R(DocumentSummaryInformation, "\\x05DocumentSummaryInformation");
    TSection S;
    if (FirstSection(R, S, true)) {
      const std::pair<uint32_t, std::u16string*> Texts[] = {
          {2, &Info.Category}, {15, &Info.Creator}, {28, &Info.Language}, {29, &Info.Version}};
      for (const auto& [Id, Field] : Texts)
        if (auto It = S.Values.find(Id); It != S.Values.end()) ReadText(R, S, It->second, *Field);
    }
  } catch (const EDOCReaderError&) {
  }
  return Info;
}

}  // namespace vellumo::kvconv
