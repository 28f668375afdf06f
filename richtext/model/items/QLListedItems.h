// The bookkeeping shared by the document-order lists of list markers and of sequence items:
// each item caches its place in its list, and inserting keeps the cached places of the items
// after the change exact.
#pragma once

#include <cstdint>
#include <vector>

namespace vellumo::rtf {

// Item's place in List: the cached one when it still holds, else found and cached; -1
// without a list or when absent.
template <class TItem, class TList>
int32_t QLListedIndex(const TItem& Item, const TList* List) {
  if (!List) return -1;
  if (Item.FCachedIndexInList >= 0 && Item.FCachedIndexInList < List->Count() &&
      (*List)[Item.FCachedIndexInList] == &Item)
    return Item.FCachedIndexInList;
  Item.FCachedIndexInList = List->IndexOf(&Item);
  return Item.FCachedIndexInList;
}

// Puts InsertMe into Items, the items of List, right after AfterMe (first when AfterMe is
// null, last when AfterMe is not in the list), makes List its list, and answers its index.
template <class TItem, class TList>
int32_t QLInsertListedAfter(TList& List, std::vector<TItem*>& Items, TItem* InsertMe,
                            TItem* AfterMe) {
  int32_t at = 0;
  if (AfterMe) {
    const int32_t i = AfterMe->GetIndexInList(&List);
    at = i < 0 ? static_cast<int32_t>(Items.size()) : i + 1;
  }
  Items.insert(Items.begin() + at, InsertMe);
  InsertMe->FInList = &List;
  for (int32_t i = at; i < static_cast<int32_t>(Items.size()); ++i)
    Items[static_cast<size_t>(i)]->FCachedIndexInList = i;
  return at;
}

}  // namespace vellumo::rtf
