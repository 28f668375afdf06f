// Formatted documents owned by an item, kept in a list the item owns (table rows of cells):
// their parent is the document the item lives in, their roots are that document's, and
// their list markers and sequences count in that document's lists, in document order.
#pragma once

#include "richtext/layout/format/QLFormattedData.h"

namespace vellumo::rtf {

class TQLDataList {
 public:
  virtual ~TQLDataList() = default;
  // The document the owning item lives in; none here.
  virtual TCustomQLData* GetParentQLData() const { return nullptr; }
  // The owning item; none here.
  virtual TCustomQLItemInfo* GetParentItem() const { return nullptr; }
  uint32_t Flags = 0x824;
};

class TQLItemFormattedData : public TCustomQLFormattedData {
 public:
  explicit TQLItemFormattedData(TQLDataList* AList) : FList(AList) {}
  TCustomQLData* GetParentData() override { return Parent(); }
  TCustomQLData* GetAbsoluteParentData() override { return Parent(); }
  TCustomQLItemInfo* GetHolderItem() override { return FList ? FList->GetParentItem() : nullptr; }
  TCustomQLData* GetRootData() override {
    TCustomQLData* p = Parent();
    return p ? p->GetRootData() : this;
  }
  TCustomQLData* GetAbsoluteRootData() override {
    TCustomQLData* p = Parent();
    return p ? p->GetAbsoluteRootData() : this;
  }
  // The parent's lists; none while the list is in no document (a cell held aside), so
  // that such a document never keeps lists of its own.
  TQLMarkerList* GetMarkers(bool AllowCreate) override {
    TCustomQLData* p = Parent();
    return p ? p->GetMarkers(AllowCreate) : nullptr;
  }
  void DestroyMarkers() override {
    if (TCustomQLData* p = Parent()) p->DestroyMarkers();
  }
  TQLSeqList* GetSeqList(bool AllowCreate) override {
    TCustomQLData* p = Parent();
    return p ? p->GetSeqList(AllowCreate) : nullptr;
  }
  void DestroySeqList() override {
    if (TCustomQLData* p = Parent()) p->DestroySeqList();
  }
  TQLDataList* List() const { return FList; }

 protected:
  TQLDataList* FList;

 private:
  TCustomQLData* Parent() const {
    TCustomQLData* p = FList ? FList->GetParentQLData() : nullptr;
    return p != this ? p : nullptr;
  }
};

}  // namespace vellumo::rtf
