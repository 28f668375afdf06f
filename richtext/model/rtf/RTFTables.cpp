/*
 * Stores and looks up the fonts, styles, lists and list overrides gathered while reading RTF.
 * Entries are appended first and filled in through the returned reference or Last(); lookups then
 * turn the numbers used in the document into vector indexes by linear search, the first match
 * winning. CleanNames and CalculateLinks are passes over tables already filled. Levels a list
 * lacks are made on demand by GetLevel, so a lookup there can grow the list.
 */
#include "richtext/model/rtf/RTFTables.h"

namespace vellumo::rtf {

std::u16string QLTrimText(const std::u16string& S) {
  size_t a = 0, b = S.size();
  while (a < b && S[a] <= u' ') ++a;
  while (b > a && S[b - 1] <= u' ') --b;
  return S.substr(a, b - a);
}

void TQLRTFFontList::Add(int32_t Number) {
  TQLRTFFont& f = FItems.emplace_back();
  f.Number = Number;
}

// Returns 0 for an empty list too, so check Count() before indexing with the result.
int TQLRTFFontList::GetFontIndex(int32_t Number, int32_t Default) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Number == Number) return static_cast<int>(i);
  if (Number != Default)
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Number == Default) return static_cast<int>(i);
  return 0;
}

void TQLRTFFontList::CleanNames() {
  for (TQLRTFFont& f : FItems) {
    const char* suffix = nullptr;
    switch (f.Charset) {
      case 161:
        suffix = "greek";
        break;
      case 162:
        suffix = "tur";
        break;
      case 186:
        suffix = "baltic";
        break;
      case 204:
        suffix = "cyr";
        break;
      case 238:
        suffix = "ce";
        break;
      default:
        continue;
    }
    // The tail includes the space, and only ASCII capitals are folded for the comparison. With
    // charset 204, "Arial Cyr" ends in the four characters " cyr" and is cut from nine to five,
    // "Arial".
    std::u16string tail = u" ";
    for (const char* p = suffix; *p; ++p) tail.push_back(static_cast<char16_t>(*p));
    if (f.Name.size() <= tail.size() - 1) continue;
    if (f.Name.size() < tail.size()) continue;
    std::u16string end = f.Name.substr(f.Name.size() - tail.size());
    for (char16_t& c : end)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (end == tail) f.Name.resize(f.Name.size() - tail.size());
  }
}

TQLRTFStyleSheetEntry& TQLRTFStyleSheet::Add() {
  FItems.push_back(std::make_unique<TQLRTFStyleSheetEntry>());
  return *FItems.back();
}

void TQLRTFStyleSheet::Clear() {
  FItems.clear();
  FLastParaIndex = FLastCharIndex = 0;
}

int TQLRTFStyleSheet::GetEntry(int32_t Number) const {
  if (Number < 0) return -1;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Number == Number) return static_cast<int>(i);
  return -1;
}

int TQLRTFStyleSheet::Cached(int& Cache, int32_t Number) {
  // The range test covers the initial 0 on an empty sheet and the -1 stored by a miss; comparing
  // Number again keeps a stale index from being returned.
  if (Cache >= 0 && Cache < Count() && FItems[static_cast<size_t>(Cache)]->Number == Number)
    return Cache;
  int i = GetEntry(Number);
  Cache = i;
  return i;
}

int TQLRTFStyleSheet::GetParaEntry(int32_t Number) { return Cached(FLastParaIndex, Number); }
int TQLRTFStyleSheet::GetCharEntry(int32_t Number) { return Cached(FLastCharIndex, Number); }

// Needs the whole sheet loaded, since a style may name one that comes after it. Numbers left at -1
// or not found give index -1.
void TQLRTFStyleSheet::CalculateLinks() {
  for (auto& e : FItems) {
    e->Name = QLTrimText(e->Name);
    e->LinkIndex = GetEntry(e->LinkNumber);
    e->BasedOnIndex = GetEntry(e->BasedOnNumber);
    e->NextIndex = GetEntry(e->NextNumber);
  }
}

void TQLRTFListLevel::Reset() {
  TQLRTFCustomMarkerProperties::Reset();
  OldStyle = Legal = NoRestart = false;
  Text.clear();
  Numbers.clear();
  TextW.clear();
  Follow = rtf_lf_Tab;
  FFontSizeDefined = false;
  FIndentsUpdated = false;
  TabPosTw = -1000;
}

// Leaves the indents and tab position alone; GetLevel sets them itself.
void TQLRTFListLevel::Assign(const TQLRTFListLevel& Source) {
  AssignMarker(Source, false);
  OldStyle = Source.OldStyle;
  Legal = Source.Legal;
  NoRestart = Source.NoRestart;
  Text = Source.Text;
  TextW = Source.TextW;
  Numbers = Source.Numbers;
  Follow = Source.Follow;
  FIndentsUpdated = Source.FIndentsUpdated;
}

TQLRTFListLevel& TQLRTFList::AddLevel() {
  FLevels.push_back(std::make_unique<TQLRTFListLevel>());
  return *FLevels.back();
}

TQLRTFListLevel* TQLRTFList::GetLevel(int Index) {
  if (Index < 0) return nullptr;
  if (Index < Count()) return FLevels[static_cast<size_t>(Index)].get();
  if (Index >= kRTFMaxListLevels || FLevels.empty()) return nullptr;
  const int lastDefined = Count() - 1;
  // The reference survives the push_back calls below because the vector holds pointers, so
  // reallocation doesn't move the level.
  const TQLRTFListLevel& base = *FLevels.back();
  while (Count() <= Index) {
    auto level = std::make_unique<TQLRTFListLevel>();
    level->Assign(base);
    level->FirstIndentTw = base.FirstIndentTw;
    level->TabPosTw = base.TabPosTw;
    // Count() grows with each pass while lastDefined stays fixed. With two levels, the last at
    // 720, GetLevel(3) adds levels at 1440 and 2160.
    level->LeftIndentTw = base.LeftIndentTw + 720 * (Count() - lastDefined);
    level->FIndentsUpdated = false;
    FLevels.push_back(std::move(level));
  }
  return FLevels[static_cast<size_t>(Index)].get();
}

TQLRTFList& TQLRTFListTable::Add() {
  FItems.push_back(std::make_unique<TQLRTFList>());
  return *FItems.back();
}

int TQLRTFListTable::FindListById(int32_t Id) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Id == Id) return static_cast<int>(i);
  return -1;
}

// Gives -1 when nothing matches, which must be tested before operator[], as that does no range
// check.
int TQLRTFListOverrideTable::FindOverrideByNumber(int32_t Number) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Number == Number) return static_cast<int>(i);
  return -1;
}

}  // namespace vellumo::rtf
