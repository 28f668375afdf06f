/*
 * Holds page elements through owning pointers in a vector; deleting or extracting one shifts every
 * later element down an index, so indexes kept by callers go stale.
 */
#include "pdf/core/util/kvPDFClasses.h"

namespace vellumo {

int32_t TkvPDFPageElementList::Add(std::unique_ptr<TkvPDFPageElement> Item) {
  FItems.push_back(std::move(Item));
  return GetCount() - 1;
}

TkvPDFPageElement* TkvPDFPageElementList::GetItem(int32_t Index) const {
  return Index >= 0 && Index < GetCount() ? FItems[static_cast<size_t>(Index)].get() : nullptr;
}

int32_t TkvPDFPageElementList::IndexOf(const TkvPDFPageElement* Item) const {
  // Matches by address, not content.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].get() == Item) return static_cast<int32_t>(i);
  return -1;
}

void TkvPDFPageElementList::Delete(int32_t Index) {
  if (Index >= 0 && Index < GetCount()) FItems.erase(FItems.begin() + Index);
}

std::unique_ptr<TkvPDFPageElement> TkvPDFPageElementList::Extract(TkvPDFPageElement* Item) {
  int32_t i = IndexOf(Item);
  if (i < 0) return nullptr;
  // Moving the pointer out first empties the slot, so the erase frees nothing the caller receives.
  std::unique_ptr<TkvPDFPageElement> r = std::move(FItems[static_cast<size_t>(i)]);
  FItems.erase(FItems.begin() + i);
  return r;
}

}  // namespace vellumo
