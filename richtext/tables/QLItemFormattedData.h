// Formatted documents owned by an item, kept in a list the item owns (table rows of cells):
// their parent and root chains jump straight to the absolute root of the document the item
// lives in, and they keep list markers of their own.
#pragma once

#include "richtext/layout/format/QLFormattedData.h"

namespace vellumo::rtf {

class TQLDataList {
 public:
  virtual ~TQLDataList() = default;
  // The document the owning item lives in; none here.
  virtual TCustomQLData* GetParentQLData() const { return nullptr; }
  uint32_t Flags = 0x824;
};

class TQLItemFormattedData : public TCustomQLFormattedData {
 public:
  explicit TQLItemFormattedData(TQLDataList* AList) : FList(AList) {}
  TCustomQLData* GetParentData() override { return Root(); }
  TCustomQLData* GetAbsoluteParentData() override { return Root(); }
  TCustomQLData* GetRootData() override {
    TCustomQLData* r = Root();
    return r ? r : this;
  }
  TCustomQLData* GetAbsoluteRootData() override {
    TCustomQLData* r = Root();
    return r ? r : this;
  }
  TQLDataList* List() const { return FList; }

 protected:
  bool KeepsOwnLists() const override { return true; }
  TQLDataList* FList;

 private:
  TCustomQLData* Root() const {
    TCustomQLData* p = FList ? FList->GetParentQLData() : nullptr;
    return p ? p->GetAbsoluteRootData() : nullptr;
  }
};

}  // namespace vellumo::rtf
