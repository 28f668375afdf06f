// The document tree's list of list markers: markers join it as they are placed and leave it
// as they are destroyed; their counters are recomputed from the change on.
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

TQLMarkerItemInfo* AsMarker(TCustomQLItemInfo* Item) {
  return Item && Item->StyleNo == qlsListMarker ? dynamic_cast<TQLMarkerItemInfo*>(Item) : nullptr;
}

// The last marker in Data at or before ItemNo, inside the items' sub-documents too.
TQLMarkerItemInfo* LastMarkerIn(TCustomQLData& Data, int32_t ItemNo) {
  for (int32_t i = std::min(ItemNo, Data.ItemCount() - 1); i >= 0; --i) {
    TCustomQLItemInfo* item = Data.GetItem(i);
    if (TQLMarkerItemInfo* m = AsMarker(item)) return m;
    std::vector<TCustomQLData*> subs;
    for (TCustomQLData* sub = item->GetSubQLData(nullptr); sub; sub = item->GetSubQLData(sub))
      subs.push_back(sub);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      if (TQLMarkerItemInfo* m = LastMarkerIn(**it, (*it)->ItemCount() - 1)) return m;
  }
  return nullptr;
}

}  // namespace

void TCustomQLData::DoOnAddSpecialItem(int32_t ItemNo) { AddMarkerInList(ItemNo); }

void TCustomQLData::DoOnDeleteSpecialItem(TCustomQLItemInfo* Item, bool Clearing) {
  DeleteMarkerFromList(Item, Clearing);
}

TQLMarkerList* TCustomQLData::GetMarkers(bool AllowCreate) {
  TCustomQLData* parent = GetAbsoluteParentData();
  if (parent && parent != this && !KeepsOwnLists()) return parent->GetMarkers(AllowCreate);
  if (!FMarkers && AllowCreate) FMarkers = std::make_unique<TQLMarkerList>();
  return FMarkers.get();
}

void TCustomQLData::DestroyMarkers() {
  TCustomQLData* parent = GetAbsoluteParentData();
  if (parent && parent != this && !KeepsOwnLists())
    parent->DestroyMarkers();
  else
    FMarkers.reset();
}

TQLMarkerItemInfo* TCustomQLData::FindPrevMarker(int32_t ItemNo) {
  // Only within this document and its items; a sub-document's markers before its owner
  // are found by the owner's own search.
  return ItemNo >= 0 ? LastMarkerIn(*this, ItemNo) : nullptr;
}

void TCustomQLData::AddMarkerInList(int32_t ItemNo) {
  TQLMarkerItemInfo* marker = AsMarker(GetItem(ItemNo));
  if (!marker) return;
  TQLMarkerList* list = GetMarkers(true);
  if (!list) return;
  // A marker in the list knows its place there (the list keeps the places current), so a
  // new one is told apart without a search.
  const int32_t cached = marker->FCachedIndexInList;
  if (cached >= 0 && cached < list->Count() && (*list)[cached] == marker) return;
  TQLMarkerItemInfo* after = FindPrevMarker(ItemNo - 1);
  const int32_t from = list->InsertAfter(marker, after);
  if (TQLStyle* sheet = GetQLStyle()) list->RecalcCounters(from, *sheet, false);
}

void TCustomQLData::DeleteMarkerFromList(TCustomQLItemInfo* Item, bool Clearing) {
  TQLMarkerItemInfo* marker = AsMarker(Item);
  if (!marker) return;
  TQLMarkerList* list = GetMarkers(false);
  if (!list) return;
  const int32_t i = marker->GetIndexInList(list);
  if (i < 0) return;
  list->Delete(i);
  if (list->Count() == 0) {
    DestroyMarkers();
  } else if (!Clearing) {
    if (TQLStyle* sheet = GetQLStyle()) list->RecalcCounters(i, *sheet, false);
  }
}

void TCustomQLData::RecalcMarker(int32_t ItemNo, bool AllowCreateList) {
  TQLMarkerItemInfo* marker = AsMarker(GetItem(ItemNo));
  if (!marker) return;
  TQLMarkerList* list = GetMarkers(AllowCreateList);
  TQLStyle* sheet = GetQLStyle();
  if (!list || !sheet) return;
  const int32_t i = marker->GetIndexInList(list);
  if (i >= 0) list->RecalcCounters(i, *sheet, true);
}

}  // namespace vellumo::rtf
