// Tab stops of a paragraph style: a position, an alignment and a leader, in a list kept in
// ascending order of position (the tab search and Find rely on it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/styles/QLStyleUnits.h"

namespace vellumo::rtf {

enum TQLTabAlign : uint8_t { qltaLeft, qltaRight, qltaCenter };

class TQLTabInfos;

class TQLTabInfo {
 public:
  TQLStyleLength GetPosition() const { return FPosition; }
  // Re-sorts the list the tab belongs to.
  void SetPosition(TQLStyleLength Value);
  void Assign(const TQLTabInfo& Source);
  bool IsEqual(const TQLTabInfo& V) const {
    return FPosition == V.FPosition && Align == V.Align && Leader == V.Leader;
  }
  int32_t SimilarityValue(const TQLTabInfo& V, int32_t Wht) const;
  // "right at 720 (......)".
  std::string GetDisplayName() const;

  std::u16string Leader;
  TQLTabAlign Align = qltaLeft;

 private:
  friend class TQLTabInfos;
  TQLStyleLength FPosition = 0;
  TQLTabInfos* FList = nullptr;
};

class TQLTabInfos {
 public:
  explicit TQLTabInfos(void* Owner = nullptr) : FOwner(Owner) {}
  TQLTabInfos(const TQLTabInfos&) = delete;
  TQLTabInfos& operator=(const TQLTabInfos&) = delete;

  void* Owner() const { return FOwner; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError outside the list.
  TQLTabInfo& operator[](int32_t Index) const;
  // A tab at position 0 at the end.
  TQLTabInfo& Add();
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  void Assign(const TQLTabInfos& Source);
  void SortTabs();
  bool IsEqual(const TQLTabInfos& V) const;
  // The index of the tab at Position (binary search), -1 when none.
  int32_t Find(TQLStyleLength Position) const;
  // Keeps only the tabs V has too (same position and equal).
  void Intersect(const TQLTabInfos& V);
  // Tabs of Source replace those at the same position or are appended.
  void AddFrom(const TQLTabInfos& Source);
  void DeleteList(const TQLIntegerList& Positions);
  int32_t SimilarityValue(const TQLTabInfos& V, int32_t Wht) const;
  void ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units, TQLStyleUnits NewUnits);

 private:
  std::vector<std::unique_ptr<TQLTabInfo>> FItems;
  void* FOwner;
};

}  // namespace vellumo::rtf
