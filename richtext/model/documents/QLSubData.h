// A document owned by an item (the body of a note, side note or text box). It borrows from
// the main document it belongs to whatever must be shared (style sheet, templates, reader
// properties, settings): every chain query answers the main document's absolute root, never
// another sub-document. It counts its own list markers, so numbering inside it starts afresh.
#pragma once

#include <cstdint>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/documents/QLOptions.h"

namespace vellumo::rtf {

class TCustomQLItemInfo;

class TQLSubData : public TCustomQLData {
 public:
  // Trim, mouse co-ordinates always correct, custom resolution allowed.
  static constexpr uint64_t kDefaultFlags = 0x824;

  TQLSubData(TCustomQLItemInfo* AOwner, TCustomQLData* AMainQLData)
      : FOwner(AOwner), FMainQLData(AMainQLData) {}
  ~TQLSubData() override { Clear(); }

  TCustomQLData* GetParentData() override { return MainRoot(); }
  TCustomQLData* GetAbsoluteParentData() override { return MainRoot(); }
  TCustomQLData* GetRootData() override {
    TCustomQLData* r = MainRoot();
    return r ? r : this;
  }
  TCustomQLData* GetAbsoluteRootData() override { return GetRootData(); }

  TQLFlags GetFlags() const { return FFlags; }
  void SetFlags(TQLFlags Value) { FFlags = Value; }
  TCustomQLItemInfo* Owner() const { return FOwner; }
  TCustomQLData* MainQLData() const { return FMainQLData; }
  // The owner moved to another document.
  void SetMainQLData(TCustomQLData* Value) { FMainQLData = Value; }
  // The colour the body is shown on: the owner's sub-document colour.
  TColor GetColor() const;

 protected:
  bool KeepsOwnLists() const override { return true; }

 private:
  TCustomQLData* MainRoot() const {
    return FMainQLData ? FMainQLData->GetAbsoluteRootData() : nullptr;
  }
  TCustomQLItemInfo* FOwner;
  TCustomQLData* FMainQLData;
  TQLFlags FFlags = TQLFlags::FromBits(kDefaultFlags);
};

}  // namespace vellumo::rtf
