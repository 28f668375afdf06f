// Items that are not runs of text: the common base with its delete-protection and hidden
// flags, the base of inline items with a rectangle, and the tab item. Measuring and painting
// come with the layout's graphic interface.
#pragma once

#include <memory>
#include <string>

#include "richtext/model/items/QLItem.h"

namespace vellumo::rtf {

class TQLNonTextItemInfo : public TCustomQLItemInfo {
 public:
  void Assign(const TCustomQLItemInfo& Source) override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;

  bool DeleteProtect = false;
  bool Hidden = false;
};

class TQLSimpleRectItemInfo : public TQLNonTextItemInfo {};

// A tab: its width comes from the paragraph's tab stops when lines are made; it is drawn
// in its associated text style.
class TQLTabItemInfo : public TQLSimpleRectItemInfo {
 public:
  TQLTabItemInfo() { StyleNo = qlsTab; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLTabItemInfo>();
  }
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  // The text style the tab is drawn in counts as used, and moves with the deletion.
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;

  int32_t TextStyleNo = 0;
  std::u16string Leader;
};

}  // namespace vellumo::rtf
