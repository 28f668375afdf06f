// List markers: the item that begins a numbered or bulleted paragraph, and the list of a
// document's markers in document order that numbers them. A marker refers to a list style
// and a level of it; after markers are added or changed the list recomputes the counters
// and display strings from the change on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLListStyles.h"

namespace vellumo::rtf {

class TQLMarkerList;

// Levels are indexes into a table of 256 level texts when display strings are built.
inline constexpr int32_t kQLMaxMarkerLevels = 256;

class TQLMarkerItemInfo : public TQLSimpleRectItemInfo {
 public:
  TQLMarkerItemInfo() { StyleNo = qlsListMarker; }
  // A marker destroyed while still listed leaves its list.
  ~TQLMarkerItemInfo() override;
  TQLMarkerItemInfo(int32_t AListNo, int32_t ALevel, int32_t AStartFrom, bool AReset)
      : ListNo(AListNo), Level(ALevel), StartFrom(AStartFrom), Reset(AReset) {
    StyleNo = qlsListMarker;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLMarkerItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;

  // The level of the marker's list style (the last one for a deeper level); null without a
  // list, level or levels.
  TQLListLevel* GetLevelInfo(TQLStyle& Style) const;
  using TCustomQLItemInfo::GetMinWidth;
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data) override;
  TQLListLevel* GetLevelInfoForLevel(TQLStyle& Style, int32_t LevelNo) const;
  int32_t GetIndexInList(const TQLMarkerList* List) const;
  // Recomputes DisplayString; a format string that cannot be formatted is shown as it is.
  void CalcDisplayString(TQLStyle& Style, TQLMarkerList& List, int32_t Index);

  // The rest of a native-format header line: list, level, start and reset; and its reverse.
  // ListNames (when given) turns a quoted list-style name into its number.
  std::string QLFHeaderTail() const;
  bool ReadQLFHeaderTail(const std::string& Tail, const TQLStyle* Style);

  int32_t ListNo = -1;
  int32_t Level = 0;
  int32_t Counter = 1;
  int32_t StartFrom = 0;
  bool Reset = false;
  std::u16string DisplayString;
  bool NoHTMLImageSize = false;
  mutable int32_t FCachedIndexInList = -1;
  // The list that took the marker through InsertAfter; null when none. Kept by the list.
  TQLMarkerList* FInList = nullptr;
};

TQLListLevel* QLGetListLevelInfo(TQLStyle& Style, int32_t ListNo, int32_t LevelNo);
std::u16string QLIntToAlpha(int32_t N);
std::u16string QLIntToRoman(int32_t N);
std::u16string QLGetCounterText(int32_t Value, TQLListType ListType);

// A document's markers in document order; the document's items own them.
class TQLMarkerList {
 public:
  TQLMarkerList() = default;
  TQLMarkerList(const TQLMarkerList&) = delete;
  TQLMarkerList& operator=(const TQLMarkerList&) = delete;
  // The markers still listed forget the list.
  ~TQLMarkerList() { Clear(); }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TQLMarkerItemInfo* operator[](int32_t I) const { return FItems[static_cast<size_t>(I)]; }
  int32_t IndexOf(const TQLMarkerItemInfo* M) const;
  // Inserting and deleting keep the cached places of the markers after the change exact, so
  // a marker's cache tells whether it is in the list without a search.
  void Delete(int32_t Index);
  void Clear();
  void Add(TQLMarkerItemInfo* M) { FItems.push_back(M); }

  bool FindParentMarker(int32_t Index, TQLMarkerItemInfo* Marker, TQLMarkerList*& ParentList,
                        int32_t& ParentIndex);
  int32_t InsertAfter(TQLMarkerItemInfo* InsertMe, TQLMarkerItemInfo* AfterMe);
  void RecalcCounters(int32_t StartFrom, TQLStyle& Style, bool ForAllLists);
  void RecalcDisplayStrings(TQLStyle& Style);

  // Binary form: [size] reserved count, then 17 bytes a marker. Loading makes markers the
  // caller takes over (Owned); a count the remaining bytes cannot hold is refused.
  void SaveToStream(TStream& Stream, int32_t SaveCount, bool IncludeSize) const;
  void LoadFromStream(TStream& Stream, bool IncludeSize);
  void SaveTextToStream(TStream& Stream, int32_t SaveCount) const;
  void LoadText(const std::string& S);
  void LoadBinary(const std::string& S);

  TQLMarkerList* PrevMarkerList = nullptr;
  // Markers made by LoadFromStream.
  std::vector<std::unique_ptr<TQLMarkerItemInfo>> Owned;

 private:
  std::vector<TQLMarkerItemInfo*> FItems;
};

}  // namespace vellumo::rtf
