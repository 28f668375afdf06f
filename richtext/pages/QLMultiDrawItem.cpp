/*
 * Keeps the slices of a draw item cut across pages and finds documents in a page's footnote list;
 * the base draw item here just drops its slices and reports no nested document.
 */
#include "richtext/pages/QLMultiDrawItem.h"

#include <algorithm>
#include <string>

#include "richtext/model/documents/QLClasses.h"

namespace vellumo::rtf {

namespace {
[[noreturn]] void ThrowIndex(int32_t Index) {
  throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

int32_t TQLFootnoteRefList::IndexOf(const TQLFootnotePtblQLData* Doc) const {
  // From the end: the footnote met last is the one most likely asked about.
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i] == Doc) return static_cast<int32_t>(i);
  return -1;
}

TQLMultiDrawItemPart* TQLMultiDrawItemPartsList::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) ThrowIndex(Index);
  return FItems[size_t(Index)].get();
}

void TQLMultiDrawItemPartsList::SetItem(int32_t Index, std::unique_ptr<TQLMultiDrawItemPart> Part) {
  if (Index < 0 || Index >= Count()) ThrowIndex(Index);
  // The part that stood here is destroyed, so pointers to it taken earlier dangle.
  FItems[size_t(Index)] = std::move(Part);
}

TQLMultiDrawItemPart* TQLMultiDrawItemPartsList::Add(std::unique_ptr<TQLMultiDrawItemPart> Part) {
  FItems.push_back(std::move(Part));
  // This pointer survives later additions: a growing vector moves the owning pointers, not the
  // parts.
  return FItems.back().get();
}

void TQLMultiDrawItemPartsList::Delete(int32_t Index) {
  if (Index < 0 || Index >= Count()) ThrowIndex(Index);
  // Later parts move down by one: after Delete(0), the former part 1 is at index 0.
  FItems.erase(FItems.begin() + Index);
}

void TQLMultiDrawItemInfo::ResetPages(TQLFootnoteRefListPtr&, int32_t&, bool) {
  FPartsList.Clear();
}

bool TQLMultiDrawItemInfo::GetPartNo(TCustomQLData*, int32_t, int32_t, int32_t& PartNo, int32_t&,
                                     int32_t& LocalPageCount, TCustomPrintableQLData*& PtQLData) {
  // LocalPageNo keeps the caller's value, so it tells nothing after false.
  PartNo = -1;
  PtQLData = nullptr;
  LocalPageCount = 0;
  return false;
}

}  // namespace vellumo::rtf
