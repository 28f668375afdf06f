/*
 * Numbers list markers and turns them into the text shown, and stores and reloads them. A marker
 * holds a list style number, a level and its counter; the style lookup clamps deep levels, and the
 * list walks its markers in document order to set counters. Each counter builds on markers before
 * it, and a display string also takes in the counters of its parent markers, so a recalculation
 * runs forward from the first changed marker. Binary and hexadecimal forms carry the counters but
 * not the display strings, which have to be rebuilt after loading.
 */
#include "richtext/model/items/QLMarker.h"

#include <algorithm>
#include <charconv>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Format.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/items/QLListedItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// Copies what defines the numbering but not Counter, DisplayString, FInList or the cached index:
// those depend on the place in a list, so a copy stays unlisted until it is inserted and
// recalculated.
void TQLMarkerItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* m = dynamic_cast<const TQLMarkerItemInfo*>(&Source)) {
    ListNo = m->ListNo;
    Level = m->Level;
    StartFrom = m->StartFrom;
    Reset = m->Reset;
    NoHTMLImageSize = m->NoHTMLImageSize;
  }
  TQLSimpleRectItemInfo::Assign(Source);
}

bool TQLMarkerItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  return Prop == qlbpDrawingChangesFont || Prop == qlbpCanSaveUnicode ||
         TQLSimpleRectItemInfo::GetBoolValue(Prop);
}

bool TQLMarkerItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  if (Prop == qlbpActualPrintSize) return true;
  if (Prop == qlbpPrintToBMP) {
    if (!Style) return false;
    // The const_cast is needed because the lookup takes a mutable style sheet; here the level is
    // only read.
    TQLListLevel* level = GetLevelInfo(const_cast<TQLStyle&>(*Style));
    if (!level) return false;
    if (level->ListType == qllstImageList || level->ListType == qllstImageListCounter) return true;
    // A picture level asks for the bitmap route only when its graphic is not a vector one; text
    // levels and empty pictures answer false.
    if (level->ListType == qllstPicture && level->PictureOrNull() &&
        level->PictureOrNull()->Graphic())
      return !QLGlobalGraphicHandler().IsVectorGraphic(*level->PictureOrNull()->Graphic());
    return false;
  }
  return TQLSimpleRectItemInfo::GetBoolValueEx(Prop, Style);
}

bool TQLMarkerItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  if (Prop == qlepNoHTMLImageSize) {
    NoHTMLImageSize = Value != 0;
    return true;
  }
  return TQLSimpleRectItemInfo::SetExtraIntProperty(Prop, Value);
}

bool TQLMarkerItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  if (Prop == qlepNoHTMLImageSize) {
    Value = NoHTMLImageSize ? 1 : 0;
    return true;
  }
  return TQLSimpleRectItemInfo::GetExtraIntProperty(Prop, Value);
}

void TQLMarkerItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLSimpleRectItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedListStyles, ListNo);
}

// ListNo is an index into the list styles, so it has to be remapped with the same data that
// MarkStylesInUse filled, or the marker would point at another style once unused ones are gone.
void TQLMarkerItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLSimpleRectItemInfo::UpdateStyles(Data);
  ListNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedListStyles, ListNo);
}

// A ListNo outside the collection gives null, but a LevelNo that is too deep falls back to the
// last level: with 3 levels, LevelNo 5 answers level 2. The pointer refers into the style sheet,
// which keeps ownership.
TQLListLevel* QLGetListLevelInfo(TQLStyle& Style, int32_t ListNo, int32_t LevelNo) {
  if (ListNo < 0 || ListNo >= Style.ListStyles().Count() || LevelNo < 0) return nullptr;
  TQLListLevelCollection& levels = Style.ListStyles()[ListNo].Levels();
  if (levels.Count() == 0) return nullptr;
  return &levels[std::min(LevelNo, levels.Count() - 1)];
}

TQLListLevel* TQLMarkerItemInfo::GetLevelInfo(TQLStyle& Style) const {
  return QLGetListLevelInfo(Style, ListNo, Level);
}

TQLListLevel* TQLMarkerItemInfo::GetLevelInfoForLevel(TQLStyle& Style, int32_t LevelNo) const {
  return QLGetListLevelInfo(Style, ListNo, LevelNo);
}

int32_t TQLMarkerItemInfo::GetIndexInList(const TQLMarkerList* List) const {
  return QLListedIndex(*this, List);
}

std::u16string QLIntToAlpha(int32_t N) {
  if (N < 1) return u"?";
  std::u16string s;
  while (N > 0) {
    // Letters have no zero digit, hence the N - 1 in both steps: 26 gives Z, 27 gives AA, and 28
    // gives B first, then (28 - 1) / 26 = 1 puts A in front, making AB.
    s.insert(s.begin(), static_cast<char16_t>(u'A' + (N - 1) % 26));
    N = (N - 1) / 26;
  }
  return s;
}

std::u16string QLIntToRoman(int32_t N) {
  if (N < 1) return u"?";
  static const std::pair<int32_t, const char16_t*> table[] = {
      {1000, u"M"}, {900, u"CM"}, {500, u"D"}, {400, u"CD"}, {100, u"C"}, {90, u"XC"}, {50, u"L"},
      {40, u"XL"},  {10, u"X"},   {9, u"IX"},  {5, u"V"},    {4, u"IV"},  {1, u"I"}};
  std::u16string s;
  // The table runs from large to small with the subtractive pairs in their places, so taking the
  // largest fitting value each time is enough: 1994 becomes M, CM, XC, IV. Nothing caps N, so 5000
  // gives five Ms.
  for (const auto& [v, letters] : table)
    while (N >= v) {
      s += letters;
      N -= v;
    }
  return s;
}

namespace {

// Changes ASCII capitals only, so the "?" given for counters below 1 passes through unchanged.
std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

}  // namespace

std::u16string QLGetCounterText(int32_t Value, TQLListType ListType) {
  switch (ListType) {
    case qllstDecimal:
    case qllstImageListCounter: {
      std::string d = std::to_string(Value);
      return std::u16string(d.begin(), d.end());
    }
    case qllstLowerAlpha:
      return Lower(QLIntToAlpha(Value));
    case qllstUpperAlpha:
      return QLIntToAlpha(Value);
    case qllstLowerRoman:
      return Lower(QLIntToRoman(Value));
    case qllstUpperRoman:
      return QLIntToRoman(Value);
    default:
      return u"";
  }
}

// Fills one text per level, from this marker's level up to level 0, and formats them with the
// level's format string. Counters of this marker and its parents must already be right. Under a
// level 0 marker with counter 3, a first level 2 marker gets the texts 3, 1, 1 when levels 1 and 2
// are decimal and start from 1.
void TQLMarkerItemInfo::CalcDisplayString(TQLStyle& Style, TQLMarkerList& List, int32_t Index) {
  TQLListLevel* v0 = GetLevelInfo(Style);
  DisplayString.clear();
  if (!v0) return;
  if (v0->ListType == qllstBullet) {
    try {
      // Bullets have no counters; the blank arguments let a format string with placeholders still
      // format, leaving those places empty.
      DisplayString = Format(v0->FormatString, std::vector<TFormatArg>(20, TFormatArg(u"")));
    } catch (const Exception&) {
      DisplayString = v0->FormatString;
    }
    return;
  }
  if (v0->ListType < qllstDecimal || v0->ListType > qllstUpperRoman) return;
  // One table of level texts serves every call; the levels written are emptied again.
  thread_local std::vector<TFormatArg> texts(kQLMaxMarkerLevels, TFormatArg(u""));
  // The table outlives the call, so it is emptied on every way out; otherwise a later marker whose
  // format string names a deeper level would show texts left by this one.
  struct TClear {
    ~TClear() {
      for (TFormatArg& a : texts) a.Text.clear();
    }
  } clear;
  const bool legal = v0->Options.Has(qlloLegalStyleNumbering);
  const int32_t myLevel = std::clamp(Level, 0, kQLMaxMarkerLevels - 1);
  TQLMarkerItemInfo* c = this;
  TQLListLevel* cv = v0;
  int32_t n = myLevel;
  TQLMarkerList* list = &List;
  int32_t index = Index;
  // Each step goes to a parent at a smaller level, so the walk ends within 256 steps.
  for (;;) {
    TQLListType type = cv->ListType;
    // Legal style turns letters and Roman numerals of the parent levels into decimals; the
    // marker's own level keeps its kind.
    if (n < myLevel && legal && type >= qllstLowerAlpha && type <= qllstUpperRoman)
      type = qllstDecimal;
    texts[static_cast<size_t>(n)].Text = QLGetCounterText(c->Counter, type);
    if (n == 0) break;
    TQLMarkerList* parentList = nullptr;
    int32_t parentIndex = -1;
    int32_t p = -1;
    TQLMarkerItemInfo* parent = nullptr;
    if (list->FindParentMarker(index, c, parentList, parentIndex)) {
      parent = (*parentList)[parentIndex];
      // Capping at n - 1 makes n shrink at every step even for levels beyond the table: a marker
      // at level 300 uses n = 255, and a parent at level 280 is taken as 254. A negative parent
      // level becomes -1 and ends the walk.
      p = std::clamp(parent->Level, -1, n - 1);
    }
    // Levels skipped between the marker and its parent have no marker to count, so they show their
    // level's start value.
    for (int32_t k = n - 1; k > p; --k)
      if (TQLListLevel* lk = GetLevelInfoForLevel(Style, k))
        texts[static_cast<size_t>(k)].Text = QLGetCounterText(lk->StartFrom, lk->ListType);
    if (p < 0) break;
    c = parent;
    cv = parent->GetLevelInfo(Style);
    if (!cv) break;
    n = p;
    list = parentList;
    index = parentIndex;
  }
  try {
    DisplayString = Format(v0->FormatString, texts);
  } catch (const Exception&) {
    DisplayString = v0->FormatString;
  }
}

std::string TQLMarkerItemInfo::QLFHeaderTail() const {
  return std::to_string(ListNo) + " " + std::to_string(Level) + " " + std::to_string(StartFrom) +
         " " + (Reset ? "1" : "0");
}

// Accepts the list as a number, which is what QLFHeaderTail writes, or as a quoted style name. The
// fields are assigned only after all four values are read, so a failed read leaves the marker as
// it was; text after the fourth value is ignored.
bool TQLMarkerItemInfo::ReadQLFHeaderTail(const std::string& Tail, const TQLStyle* Style) {
  const char* p = Tail.data();
  const char* e = p + Tail.size();
  auto skip = [&] {
    while (p < e && *p == ' ') ++p;
  };
  int32_t values[4];
  skip();
  if (p < e && *p == '"') {
    std::string name;
    ++p;
    for (;;) {
      if (p >= e) return false;
      if (*p == '"') {
        // A doubled quote stands for one quote inside the name, so "a""b" reads as a"b; a name
        // that is never closed fails.
        if (p + 1 < e && p[1] == '"') {
          name.push_back('"');
          p += 2;
          continue;
        }
        ++p;
        break;
      }
      // Bytes 1 and 2 stand for carriage return and line feed, which could not appear as such in a
      // header line.
      name.push_back(*p == 1 ? '\r' : *p == 2 ? '\n' : *p);
      ++p;
    }
    // A name that matches no style, or a call without a style sheet, selects list 0.
    values[0] = 0;
    if (Style) {
      const std::u16string wanted = Utf8ToWide(name);
      for (int32_t i = 0; i < Style->ListStyles().Count(); ++i)
        if (Style->ListStyles()[i].StyleName == wanted) {
          values[0] = i;
          break;
        }
    }
  } else {
    auto r = std::from_chars(p, e, values[0]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  for (int k = 1; k < 4; ++k) {
    skip();
    auto r = std::from_chars(p, e, values[k]);
    if (r.ec != std::errc()) return false;
    p = r.ptr;
  }
  ListNo = values[0];
  Level = values[1];
  StartFrom = values[2];
  Reset = values[3] != 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// The marker list

int32_t TQLMarkerList::IndexOf(const TQLMarkerItemInfo* M) const {
  auto it = std::find(FItems.begin(), FItems.end(), M);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

// Finds the nearest earlier marker of the same list style with a smaller level, which need not be
// exactly one level up. It searches back from Index - 1, then through the earlier lists from their
// ends, and returns both the list and the index because the parent may lie in another list.
bool TQLMarkerList::FindParentMarker(int32_t Index, TQLMarkerItemInfo* Marker,
                                     TQLMarkerList*& ParentList, int32_t& ParentIndex) {
  if (!Marker) Marker = (*this)[Index];
  TQLMarkerList* list = this;
  int32_t from = Index - 1;
  // Each list is walked once; PrevMarkerList chains are followed until they repeat.
  for (int guard = 0; list && guard < 64; ++guard) {
    for (int32_t i = std::min(from, list->Count() - 1); i >= 0; --i) {
      TQLMarkerItemInfo* m = (*list)[i];
      if (m->ListNo == Marker->ListNo && m->Level < Marker->Level) {
        ParentList = list;
        ParentIndex = i;
        return true;
      }
    }
    list = list->PrevMarkerList;
    from = INT32_MAX;
  }
  ParentList = nullptr;
  ParentIndex = -1;
  return false;
}

// Sets places only; counters and display strings from the returned index on are stale until
// RecalcCounters runs.
int32_t TQLMarkerList::InsertAfter(TQLMarkerItemInfo* InsertMe, TQLMarkerItemInfo* AfterMe) {
  return QLInsertListedAfter(*this, FItems, InsertMe, AfterMe);
}

TQLMarkerItemInfo::~TQLMarkerItemInfo() {
  // Only a marker taken through InsertAfter has FInList set; one put in by Add does not remove
  // itself here.
  if (FInList) {
    const int32_t i = GetIndexInList(FInList);
    if (i >= 0) FInList->Delete(i);
  }
}

void TQLMarkerList::Clear() {
  for (TQLMarkerItemInfo* m : FItems)
    if (m->FInList == this) m->FInList = nullptr;
  FItems.clear();
}

// Unlists the marker without destroying it. Index must be in range, as it is not checked. The
// removed marker's cached index goes stale, which is harmless because lookups compare the pointer
// at that place.
void TQLMarkerList::Delete(int32_t Index) {
  TQLMarkerItemInfo* gone = FItems[static_cast<size_t>(Index)];
  if (gone->FInList == this) gone->FInList = nullptr;
  FItems.erase(FItems.begin() + Index);
  for (int32_t i = Index; i < Count(); ++i) FItems[static_cast<size_t>(i)]->FCachedIndexInList = i;
}

// Renumbers from StartFrom to the end, trusting the counters before it. Without ForAllLists only
// markers sharing the first one's list style are renumbered, though cached places are refreshed
// for all of them.
void TQLMarkerList::RecalcCounters(int32_t StartFrom, TQLStyle& Style, bool ForAllLists) {
  if (StartFrom < 0 || StartFrom >= Count()) return;
  int32_t L = (*this)[StartFrom]->ListNo;
  if (L < 0) return;
  for (int32_t i = StartFrom; i < Count(); ++i) {
    TQLMarkerItemInfo* m = (*this)[i];
    m->FCachedIndexInList = i;
    if (!ForAllLists && m->ListNo != L) continue;
    if (ForAllLists) L = m->ListNo;
    if (m->Reset) {
      m->Counter = m->StartFrom;
    } else if (TQLListLevel* v = m->GetLevelInfo(Style)) {
      m->Counter = v->StartFrom;
      // Looks back for the nearest marker at the same level and continues from it. A shallower
      // marker on the way restarts the count only if the level has qlloLevelReset; otherwise the
      // search goes on past it.
      for (int32_t j = i - 1; j >= 0; --j) {
        TQLMarkerItemInfo* p = (*this)[j];
        if (p->ListNo != L) continue;
        if (p->Level == m->Level) {
          m->Counter = p->Counter + 1;
          break;
        }
        if (p->Level < m->Level && v->Options.Has(qlloLevelReset)) {
          m->Counter = v->StartFrom;
          break;
        }
        // A deeper marker came first and already showed this level's start value as its implied
        // parent, so this one takes the next number: after a lone level 1 marker shown as 1.1, a
        // level 0 marker gets 2. A same-level marker found further back overrides this.
        if (p->Level > m->Level) m->Counter = v->StartFrom + 1;
      }
    } else {
      m->Counter = 0;
    }
    m->CalcDisplayString(Style, *this, i);
  }
}

// Rebuilds the texts from the counters as they stand, which suits freshly loaded markers whose
// counters came from the stream.
void TQLMarkerList::RecalcDisplayStrings(TQLStyle& Style) {
  for (int32_t i = 0; i < Count(); ++i) (*this)[i]->CalcDisplayString(Style, *this, i);
}

namespace {

void PutInt(std::string& S, int32_t V) {
  // Writes the lowest byte first whatever the machine's byte order; GetInt reads it back the same
  // way.
  for (int k = 0; k < 4; ++k)
    S.push_back(static_cast<char>((static_cast<uint32_t>(V) >> (8 * k)) & 255));
}

int32_t GetInt(TStream& Stream) {
  uint8_t b[4];
  Stream.ReadBuffer(b, 4);
  return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24));
}

}  // namespace

void TQLMarkerList::SaveToStream(TStream& Stream, int32_t SaveCount, bool IncludeSize) const {
  SaveCount = std::clamp(SaveCount, 0, Count());
  std::string s;
  // A marker takes 4 + 4 + 1 + 4 + 4 = 17 bytes, and the 8 covers the reserved value and the
  // count, but not the size field itself: two markers give 42.
  if (IncludeSize) PutInt(s, SaveCount * 17 + 8);
  PutInt(s, 0);
  PutInt(s, SaveCount);
  for (int32_t i = 0; i < SaveCount; ++i) {
    const TQLMarkerItemInfo* m = (*this)[i];
    PutInt(s, m->ListNo);
    PutInt(s, m->Level);
    s.push_back(m->Reset ? 1 : 0);
    PutInt(s, m->StartFrom);
    PutInt(s, m->Counter);
  }
  Stream.WriteString(s);
}

void TQLMarkerList::LoadFromStream(TStream& Stream, bool IncludeSize) {
  // The raw pointers have to go before Owned destroys the markers they point to.
  Clear();
  Owned.clear();
  if (IncludeSize) GetInt(Stream);
  GetInt(Stream);
  const int32_t n = GetInt(Stream);
  const int64_t left = Stream.GetSize() - Stream.GetPosition();
  // Checked before reserving, and in 64 bits so that a huge count cannot overflow the product and
  // slip through.
  if (n < 0 || static_cast<int64_t>(n) * 17 > left)
    throw EReadError("The marker list is longer than its data");
  FItems.reserve(static_cast<size_t>(n));
  Owned.reserve(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t listNo = GetInt(Stream), level = GetInt(Stream);
    uint8_t reset;
    Stream.ReadBuffer(&reset, 1);
    const int32_t start = GetInt(Stream);
    auto m = std::make_unique<TQLMarkerItemInfo>(listNo, level, start, reset != 0);
    m->Counter = GetInt(Stream);
    // The list keeps a plain pointer while Owned holds the object; FInList stays null, so a marker
    // destroyed later does not take itself out of this list.
    FItems.push_back(m.get());
    Owned.push_back(std::move(m));
  }
}

// Writes the binary form without its size field as two hexadecimal digits a byte, high half first,
// ending with a line break.
void TQLMarkerList::SaveTextToStream(TStream& Stream, int32_t SaveCount) const {
  TMemoryStream bin;
  SaveToStream(bin, SaveCount, false);
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bin.Bytes()) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  s += "\r\n";
  Stream.WriteString(s);
}

void TQLMarkerList::LoadText(const std::string& S) {
  std::vector<uint8_t> bytes;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i + 1 < S.size(); i += 2) {
    const int hi = hex(S[i]), lo = hex(S[i + 1]);
    // Stops at the first character that is not a hexadecimal digit, which is how the closing line
    // break is passed over; a single leftover digit is dropped.
    if (hi < 0 || lo < 0) break;
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  TMemoryStream m(std::move(bytes));
  LoadFromStream(m, false);
}

void TQLMarkerList::LoadBinary(const std::string& S) {
  TMemoryStream m(std::vector<uint8_t>(S.begin(), S.end()));
  LoadFromStream(m, false);
}

}  // namespace vellumo::rtf
