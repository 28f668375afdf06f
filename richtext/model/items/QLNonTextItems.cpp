#include "richtext/model/items/QLNonTextItems.h"

namespace vellumo::rtf {

void TQLNonTextItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLNonTextItemInfo*>(&Source)) {
    DeleteProtect = src->DeleteProtect;
    Hidden = src->Hidden;
  }
  TCustomQLItemInfo::Assign(Source);
}

bool TQLNonTextItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepDeleteProtect:
      DeleteProtect = Value != 0;
      return true;
    case qlepHidden:
      Hidden = Value != 0;
      return true;
    default:
      return TCustomQLItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLNonTextItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepDeleteProtect:
      Value = DeleteProtect ? 1 : 0;
      return true;
    case qlepHidden:
      Value = Hidden ? 1 : 0;
      return true;
    default:
      return TCustomQLItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

bool TQLTabItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpDrawingChangesFont:
    case qlbpAlwaysInText:
    case qlbpSwitchToAssStyleNo:
      return true;
    default:
      return TQLSimpleRectItemInfo::GetBoolValue(Prop);
  }
}

bool TQLTabItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpPrintToBMP:
      return false;
    case qlbpActualPrintSize:
      return true;
    default:
      return TQLSimpleRectItemInfo::GetBoolValueEx(Prop, Style);
  }
}

void TQLTabItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLSimpleRectItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, TextStyleNo);
}

void TQLTabItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLSimpleRectItemInfo::UpdateStyles(Data);
  TextStyleNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedTextStyles, TextStyleNo);
}

}  // namespace vellumo::rtf
