/*
 * Keeps a paragraph's tab stops sorted by position and compares, merges and converts such lists.
 * Find is a binary search, and Intersect, AddFrom and DeleteList look tabs up through it, so code
 * that writes FPosition directly must call SortTabs afterwards. SetPosition does this itself
 * through the tab's pointer to its list.
 */
#include "richtext/model/styles/QLTabs.h"

#include <algorithm>

#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLSimilarity.h"

namespace vellumo::rtf {

void TQLTabInfo::SetPosition(TQLStyleLength Value) {
  if (Value == FPosition) return;
  FPosition = Value;
  // Sorting moves the owning pointers and not the tabs, so references to a tab stay valid while
  // its index may change.
  if (FList) FList->SortTabs();
}

void TQLTabInfo::Assign(const TQLTabInfo& Source) {
  SetPosition(Source.FPosition);
  Align = Source.Align;
  Leader = Source.Leader;
}

int32_t TQLTabInfo::SimilarityValue(const TQLTabInfo& V, int32_t Wht) const {
  // Wht divides the weight of the position and must not be zero.
  int32_t r = QLSimilarityWeight(FPosition, V.FPosition, 200 / Wht);
  if (Align == V.Align) r += 100;
  if (Leader == V.Leader) r += 50;
  return r;
}

std::string TQLTabInfo::GetDisplayName() const {
  static const char* const kAlign[] = {"left", "right", "center"};
  std::string s = std::string(kAlign[Align]) + " at " + std::to_string(FPosition);
  if (!Leader.empty()) {
    std::string leader = WideToUtf8(Leader);
    s += " (";
    for (int i = 0; i < 6; ++i) s += leader;
    s += ")";
  }
  return s;
}

TQLTabInfo& TQLTabInfos::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[Index];
}

TQLTabInfo& TQLTabInfos::Add() {
  FItems.push_back(std::make_unique<TQLTabInfo>());
  FItems.back()->FList = this;
  return *FItems.back();
}

// The indexing is there for its range check, which throws before erase could get an iterator
// outside the list.
void TQLTabInfos::Delete(int32_t Index) {
  (*this)[Index];
  FItems.erase(FItems.begin() + Index);
}

void TQLTabInfos::Assign(const TQLTabInfos& Source) {
  if (&Source == this) return;
  Clear();
  for (const auto& t : Source.FItems) {
    TQLTabInfo& n = Add();
    // Writes the field directly so that the list is sorted once at the end and not per tab.
    n.FPosition = t->FPosition;
    n.Align = t->Align;
    n.Leader = t->Leader;
  }
  SortTabs();
}

void TQLTabInfos::SortTabs() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& a, const auto& b) { return a->FPosition < b->FPosition; });
}

bool TQLTabInfos::IsEqual(const TQLTabInfos& V) const {
  if (Count() != V.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!FItems[i]->IsEqual(*V.FItems[i])) return false;
  return true;
}

// The loop narrows to two neighbours, and both are tested. For 200 in 100, 200, 300 the middle tab
// becomes hi, lo stays at 100, and index 1 is returned.
int32_t TQLTabInfos::Find(TQLStyleLength Position) const {
  if (FItems.empty()) return -1;
  int32_t lo = 0, hi = Count() - 1;
  while (hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    if (FItems[mid]->FPosition < Position)
      lo = mid;
    else
      hi = mid;
  }
  if (FItems[lo]->FPosition == Position) return lo;
  if (FItems[hi]->FPosition == Position) return hi;
  return -1;
}

void TQLTabInfos::Intersect(const TQLTabInfos& V) {
  // Runs backwards so that erasing does not shift the tabs still to be visited.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    int32_t j = V.Find(FItems[i]->FPosition);
    if (j < 0 || !FItems[i]->IsEqual(*V.FItems[j])) FItems.erase(FItems.begin() + i);
  }
}

void TQLTabInfos::AddFrom(const TQLTabInfos& Source) {
  for (const auto& t : Source.FItems) {
    int32_t i = Find(t->FPosition);
    (i >= 0 ? *FItems[i] : Add()).Assign(*t);
  }
  SortTabs();  // a new tab at position 0 is not moved by Assign
}

void TQLTabInfos::DeleteList(const TQLIntegerList& Positions) {
  for (int32_t p : Positions.Items()) {
    int32_t i = Find(p);
    if (i >= 0) FItems.erase(FItems.begin() + i);
  }
}

int32_t TQLTabInfos::SimilarityValue(const TQLTabInfos& V, int32_t Wht) const {
  const int32_t m = std::min(Count(), V.Count());
  int64_t r = 0;
  for (int32_t i = 0; i < m; ++i) r += FItems[i]->SimilarityValue(*V.FItems[i], Wht);
  // Amounts to -400 for each tab one list has more than the other: counts 3 and 1 give 800 - 1200
  // - 400 = -800.
  r += 800LL * m - 400LL * Count() - 400LL * V.Count();
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

void TQLTabInfos::ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units,
                                          TQLStyleUnits NewUnits) {
  for (auto& t : FItems) t->FPosition = Units.GetAsDifferentUnits(t->FPosition, NewUnits);
  // Rounding can bring tabs together: at 96 pixels per inch 7 and 8 twips both become 1 pixel.
  SortTabs();
}

}  // namespace vellumo::rtf
