// The document tree's lists of list markers and of numbered sequence items: the items join
// them as they are placed and leave them as they are destroyed; their counters are
// recomputed from the change on. Also the list marker that begins a paragraph: set, read
// and removed by paragraph.
#include <algorithm>
#include <vector>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

TQLMarkerItemInfo* AsMarker(TCustomQLItemInfo* Item) {
  return Item && Item->StyleNo == qlsListMarker ? dynamic_cast<TQLMarkerItemInfo*>(Item) : nullptr;
}

TQLSeqItemInfo* AsSeq(TCustomQLItemInfo* Item) { return dynamic_cast<TQLSeqItemInfo*>(Item); }

// Documents nest no deeper than the reader lets them; the search stops there too.
constexpr int kMaxNesting = 256;

// The last item of a kind in Data at or before ItemNo, looking inside the items' documents
// too, from the last document to the first. A document inside an item is searched only when
// it answers the same list (ListOf) as the one being kept: an item counted in a list of its
// own is no neighbour in this one.
template <class TItem, class TAs, class TListOf>
TItem* LastOfKindIn(TCustomQLData& Data, int32_t ItemNo, const void* List, TAs As, TListOf ListOf,
                    int Depth) {
  for (int32_t i = std::min(ItemNo, Data.ItemCount() - 1); i >= 0; --i) {
    TCustomQLItemInfo* item = Data.GetItem(i);
    if (TItem* found = As(item)) return found;
    if (Depth >= kMaxNesting) continue;
    std::vector<TCustomQLData*> subs;
    for (TCustomQLData* sub = item->GetSubQLData(nullptr); sub; sub = item->GetSubQLData(sub))
      subs.push_back(sub);
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
      if (ListOf(**it) != List) continue;
      if (TItem* found =
              LastOfKindIn<TItem>(**it, (*it)->ItemCount() - 1, List, As, ListOf, Depth + 1))
        return found;
    }
  }
  return nullptr;
}

// The index in Parent of the item that holds Sub, with the documents of that item that come
// before Sub in Before (when asked for); -1 when no item of Parent holds Sub. A document that
// knows its holder is answered from it: an item never put in an item list is in no document,
// and one that stands where it was last found needs no search. Otherwise the search runs
// from the end: a table is told to the document right after it is appended.
int32_t HolderOf(TCustomQLData& Parent, TCustomQLData& Sub, std::vector<TCustomQLData*>* Before) {
  if (Before) Before->clear();
  auto collectBefore = [&Sub, Before](TCustomQLItemInfo* Item) {
    if (Before) Before->clear();
    for (TCustomQLData* d = Item->GetSubQLData(nullptr); d; d = Item->GetSubQLData(d)) {
      if (d == &Sub) return true;
      if (Before) Before->push_back(d);
    }
    if (Before) Before->clear();
    return false;
  };
  if (TCustomQLItemInfo* holder = Sub.GetHolderItem()) {
    if (!holder->FInItemList) return -1;
    const int32_t count = Parent.ItemCount();
    int32_t at = holder->FIndexHint;
    if (at < 0 || at >= count || Parent.GetItem(at) != holder) {
      at = -1;
      for (int32_t i = count - 1; i >= 0 && at < 0; --i)
        if (Parent.GetItem(i) == holder) at = i;
      holder->FIndexHint = at;
    }
    if (at < 0) return -1;
    // Placement alone needs no walk through the holder's documents.
    if (!Before) return at;
    return collectBefore(holder) ? at : -1;
  }
  for (int32_t i = Parent.ItemCount() - 1; i >= 0; --i)
    if (collectBefore(Parent.GetItem(i))) return i;
  return -1;
}

// The nearest item of a kind before ItemNo in Data's document order: searched in Data and
// the documents inside its items, then, for a document that counts in its parent's list,
// in the holding item's documents before it and on in the parent before the holding item.
template <class TItem, class TAs, class TListOf>
TItem* PrevOfKind(TCustomQLData& Data, int32_t ItemNo, const void* List, TAs As, TListOf ListOf) {
  TCustomQLData* D = &Data;
  std::vector<TCustomQLData*> before;
  for (int depth = 0; depth < kMaxNesting; ++depth) {
    if (TItem* found = LastOfKindIn<TItem>(*D, ItemNo, List, As, ListOf, 0)) return found;
    TCustomQLData* parent = D->GetListsParent();
    if (!parent || ListOf(*parent) != List) return nullptr;
    const int32_t holder = HolderOf(*parent, *D, &before);
    if (holder < 0) return nullptr;
    for (auto it = before.rbegin(); it != before.rend(); ++it) {
      if (ListOf(**it) != List) continue;
      if (TItem* found = LastOfKindIn<TItem>(**it, (*it)->ItemCount() - 1, List, As, ListOf, 0))
        return found;
    }
    D = parent;
    ItemNo = holder - 1;
  }
  return nullptr;
}

// Calls F for every document inside Item that counts in Data's lists.
template <class TF>
void ForSharingSubs(TCustomQLData& Data, TCustomQLItemInfo* Item, TF F) {
  if (!Item) return;
  for (TCustomQLData* d = Item->GetSubQLData(nullptr); d; d = Item->GetSubQLData(d))
    if (d->GetListsParent() == &Data) F(*d);
}

}  // namespace

void TCustomQLData::DoOnAddSpecialItem(int32_t ItemNo) {
  AddSeqInList(ItemNo);
  AddMarkerInList(ItemNo);
  // The documents inside the item that count with this one (table cells) bring their items
  // in: a table is filled before it is placed, and its cells' items could not be counted
  // then.
  if (ItemNo < 0 || ItemNo >= ItemCount()) return;
  ForSharingSubs(*this, GetItem(ItemNo), [](TCustomQLData& Sub) {
    for (int32_t i = 0; i < Sub.ItemCount(); ++i) Sub.DoOnAddSpecialItem(i);
  });
}

void TCustomQLData::DoOnDeleteSpecialItem(TCustomQLItemInfo* Item, bool Clearing) {
  DeleteSeqFromList(Item, Clearing);
  DeleteMarkerFromList(Item, Clearing);
  // The items of the documents inside the item that count with this one leave with it.
  if (!GetSeqList(false) && !GetMarkers(false)) return;
  ForSharingSubs(*this, Item, [Clearing](TCustomQLData& Sub) {
    for (int32_t i = 0; i < Sub.ItemCount(); ++i)
      Sub.DoOnDeleteSpecialItem(Sub.GetItem(i), Clearing);
  });
}

TCustomQLData* TCustomQLData::GetListsParent() {
  TCustomQLData* parent = GetAbsoluteParentData();
  return parent && parent != this && !KeepsOwnLists() ? parent : nullptr;
}

bool TCustomQLData::ListsPlaced() {
  TCustomQLData* D = this;
  for (int depth = 0; depth < kMaxNesting; ++depth) {
    TCustomQLData* parent = D->GetListsParent();
    if (!parent) return true;
    if (HolderOf(*parent, *D, nullptr) < 0) return false;
    D = parent;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// List markers

TQLMarkerList* TCustomQLData::GetMarkers(bool AllowCreate) {
  if (TCustomQLData* parent = GetListsParent()) return parent->GetMarkers(AllowCreate);
  if (!FMarkers && AllowCreate) FMarkers = std::make_unique<TQLMarkerList>();
  return FMarkers.get();
}

void TCustomQLData::DestroyMarkers() {
  if (TCustomQLData* parent = GetListsParent())
    parent->DestroyMarkers();
  else
    FMarkers.reset();
}

TQLMarkerItemInfo* TCustomQLData::FindPrevMarker(int32_t ItemNo) {
  return PrevOfKind<TQLMarkerItemInfo>(
      *this, ItemNo, GetMarkers(false), AsMarker,
      [](TCustomQLData& D) -> const void* { return D.GetMarkers(false); });
}

void TCustomQLData::AddMarkerInList(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return;
  TQLMarkerItemInfo* marker = AsMarker(GetItem(ItemNo));
  if (!marker) return;
  // A marker in the list knows its place there (the list keeps the places current), so a
  // new one is told apart without a search.
  TQLMarkerList* list = GetMarkers(false);
  const int32_t cached = marker->FCachedIndexInList;
  if (list && cached >= 0 && cached < list->Count() && (*list)[cached] == marker) return;
  // A table's cells count once the table stands in its document.
  if (!ListsPlaced()) return;
  list = GetMarkers(true);
  if (!list) return;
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
  if (ItemNo < 0 || ItemNo >= ItemCount()) return;
  TQLMarkerItemInfo* marker = AsMarker(GetItem(ItemNo));
  if (!marker) return;
  TQLMarkerList* list = GetMarkers(AllowCreateList);
  TQLStyle* sheet = GetQLStyle();
  if (!list || !sheet) return;
  const int32_t i = marker->GetIndexInList(list);
  if (i >= 0) list->RecalcCounters(i, *sheet, true);
}

// ---------------------------------------------------------------------------------------
// Sequences

TQLSeqList* TCustomQLData::GetSeqList(bool AllowCreate) {
  if (TCustomQLData* parent = GetListsParent()) return parent->GetSeqList(AllowCreate);
  if (!FSeqList && AllowCreate) FSeqList = std::make_unique<TQLSeqList>();
  return FSeqList.get();
}

void TCustomQLData::DestroySeqList() {
  if (TCustomQLData* parent = GetListsParent())
    parent->DestroySeqList();
  else
    FSeqList.reset();
}

TQLSeqItemInfo* TCustomQLData::FindPrevSeqItem(int32_t ItemNo) {
  return PrevOfKind<TQLSeqItemInfo>(
      *this, ItemNo, GetSeqList(false), AsSeq,
      [](TCustomQLData& D) -> const void* { return D.GetSeqList(false); });
}

void TCustomQLData::AddSeqInList(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return;
  TQLSeqItemInfo* seq = AsSeq(GetItem(ItemNo));
  if (!seq) return;
  // As with markers, the list keeps every item's place exact.
  TQLSeqList* list = GetSeqList(false);
  const int32_t cached = seq->FCachedIndexInList;
  if (list && cached >= 0 && cached < list->Count() && (*list)[cached] == seq) return;
  if (!ListsPlaced()) return;
  list = GetSeqList(true);
  if (!list) return;
  const int32_t from = list->InsertAfter(seq, FindPrevSeqItem(ItemNo - 1));
  list->RecalcCounters(from, false);
}

void TCustomQLData::DeleteSeqFromList(TCustomQLItemInfo* Item, bool Clearing) {
  TQLSeqItemInfo* seq = AsSeq(Item);
  if (!seq) return;
  TQLSeqList* list = GetSeqList(false);
  if (!list) return;
  const int32_t i = seq->GetIndexInList(list);
  if (i < 0) return;
  list->Delete(i);
  if (list->Count() == 0)
    DestroySeqList();
  else if (!Clearing)
    list->RecalcCounters(i, false);
}

// ---------------------------------------------------------------------------------------
// The marker that begins a paragraph

int32_t TCustomQLData::SetListMarkerInfo(int32_t AItemNo, int32_t AListNo, int32_t AListLevel,
                                         int32_t AStartFrom, int32_t AParaNo, bool AUseStartFrom) {
  // A printable copy's items are another document's.
  if (ShareItems()) return -1;
  int32_t index = ItemCount();
  if (AItemNo >= 0 && AItemNo < ItemCount()) {
    index = GetFirstParaItem(AItemNo);
    // A horizontal line or a table fills its paragraph: no marker fits before it.
    if (GetItem(index)->GetBoolValue(qlbpFullWidth)) return -1;
  }
  if (index < ItemCount()) {
    if (TQLMarkerItemInfo* marker = AsMarker(GetItem(index))) {
      marker->ListNo = AListNo;
      marker->Level = AListLevel;
      marker->StartFrom = AStartFrom;
      marker->Reset = AUseStartFrom;
      // A marker that somehow missed the list joins it; then everything after it is counted
      // again, the lists it left and joined alike.
      AddMarkerInList(index);
      RecalcMarker(index, false);
      return index;
    }
  }
  auto marker = std::make_unique<TQLMarkerItemInfo>(AListNo, AListLevel, AStartFrom, AUseStartFrom);
  if (index < ItemCount()) {
    TCustomQLItemInfo* first = GetItem(index);
    // The paragraph's first item now continues the marker's line. Its page break moves to
    // the marker, which starts the paragraph from now on.
    marker->SetPageBreakBefore(first->GetPageBreakBefore());
    first->SetSameAsPrev(true);
    marker->ParaNo = first->ParaNo;
  } else if (AParaNo >= 0) {
    marker->ParaNo = AParaNo;
  } else {
    marker->ParaNo = ItemCount() > 0 ? GetItem(ItemCount() - 1)->ParaNo : 0;
  }
  Items().InsertObject(index, "", marker.release());
  AddMarkerInList(index);
  return index;
}

void TCustomQLData::RemoveListMarker(int32_t ItemNo) {
  if (ShareItems() || ItemNo < 0 || ItemNo >= ItemCount()) return;
  const int32_t first = GetFirstParaItem(ItemNo);
  TQLMarkerItemInfo* marker = AsMarker(GetItem(first));
  if (!marker) return;
  const bool pageBreak = marker->GetPageBreakBefore();
  DeleteItems(first, 1);
  if (first >= ItemCount()) return;
  TCustomQLItemInfo* next = GetItem(first);
  // Only an item of the marker's own paragraph takes its place.
  if (next->ParaStart(false)) return;
  next->ItemOptions.Exclude(qlioSameAsPrev);
  next->ItemOptions.Exclude(qlioBR);
  if (pageBreak) next->SetPageBreakBefore(true);
}

int32_t TCustomQLData::GetListMarkerInfo(int32_t AItemNo, int32_t& AListNo, int32_t& AListLevel,
                                         int32_t& AStartFrom, bool& AUseStartFrom) {
  if (AItemNo < 0 || AItemNo >= ItemCount()) return -1;
  const int32_t first = GetFirstParaItem(AItemNo);
  TQLMarkerItemInfo* marker = AsMarker(GetItem(first));
  if (!marker) return -1;
  AListNo = marker->ListNo;
  AListLevel = marker->Level;
  AStartFrom = marker->StartFrom;
  AUseStartFrom = marker->Reset;
  return first;
}

namespace {

// After a change of a sequence's property Prop (Str: a string property): its numbers or its
// text, as the property needs.
void AfterSeqPropertyChange(TCustomQLData& Data, TCustomQLItemInfo& Item, int32_t Prop, bool Str) {
  auto* seq = dynamic_cast<TQLSeqItemInfo*>(&Item);
  if (!seq) return;
  const bool Renumber = Str ? Prop == qlespSeqName
                            : (Prop == qlepSeqStartFrom || Prop == qlepSeqReset);
  const bool Retext = Str ? Prop == qlespSeqFormatString : Prop == qlepSeqNumberType;
  TQLSeqList* list = Data.GetSeqList(false);
  if (Renumber && list) {
    const int32_t at = seq->GetIndexInList(list);
    if (at >= 0) list->RecalcCounters(at, true);
  } else if (Retext) {
    seq->CalcDisplayString();
  }
}

}  // namespace

bool TCustomQLData::SetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t Value) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return false;
  TCustomQLItemInfo& item = *GetItem(ItemNo);
  const bool result = item.SetExtraIntPropertyEx(Prop, Value);
  if (result) AfterSeqPropertyChange(*this, item, Prop, false);
  return result;
}

bool TCustomQLData::GetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t& Value) {
  return ItemNo >= 0 && ItemNo < ItemCount() && GetItem(ItemNo)->GetExtraIntPropertyEx(Prop, Value);
}

bool TCustomQLData::SetItemExtraStrPropertyEx(int32_t ItemNo, int32_t Prop,
                                              const std::u16string& Value) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return false;
  TCustomQLItemInfo& item = *GetItem(ItemNo);
  const bool result = item.SetExtraStrPropertyEx(Prop, Value);
  if (result) AfterSeqPropertyChange(*this, item, Prop, true);
  return result;
}

bool TCustomQLData::GetItemExtraStrPropertyEx(int32_t ItemNo, int32_t Prop, std::u16string& Value) {
  return ItemNo >= 0 && ItemNo < ItemCount() && GetItem(ItemNo)->GetExtraStrPropertyEx(Prop, Value);
}

}  // namespace vellumo::rtf
