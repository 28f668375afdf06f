#include "richtext/model/items/QLNonTextItems.h"

#include <algorithm>

#include "richtext/model/styles/QLStyle.h"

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

void TQLRectItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLRectItemInfo*>(&Source)) {
    VAlign = src->VAlign;
    Spacing = src->Spacing;
    BorderWidth = src->BorderWidth;
    BorderColor = src->BorderColor;
    BackgroundColor = src->BackgroundColor;
  }
  TQLSimpleRectItemInfo::Assign(Source);
}

bool TQLRectItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepSpacing:
      Spacing = std::max(Value, 0);
      return true;
    case qlepBorderWidth:
      BorderWidth = std::max(Value, 0);
      return true;
    case qlepBorderColor:
      BorderColor = static_cast<TColor>(Value);
      return true;
    case qlepColor:
      BackgroundColor = static_cast<TColor>(Value);
      return true;
    case qlepVAlign:
      if (Value < 0 || Value > qlvaRight) return false;
      VAlign = static_cast<TQLVAlign>(Value);
      return true;
    default:
      return TQLSimpleRectItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLRectItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepSpacing:
      Value = Spacing;
      return true;
    case qlepBorderWidth:
      Value = BorderWidth;
      return true;
    case qlepBorderColor:
      Value = static_cast<int32_t>(BorderColor);
      return true;
    case qlepColor:
      Value = static_cast<int32_t>(BackgroundColor);
      return true;
    case qlepVAlign:
      Value = VAlign;
      return true;
    default:
      return TQLSimpleRectItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

void TQLRectItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  Spacing = Sheet.GetAsDifferentUnits(Spacing, NewUnits);
  BorderWidth = Sheet.GetAsDifferentUnits(BorderWidth, NewUnits);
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

bool TQLFullLineItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  return Prop == qlbpFullWidth || TQLNonTextItemInfo::GetBoolValue(Prop);
}

void TQLBreakItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* src = dynamic_cast<const TQLBreakItemInfo*>(&Source)) {
    LineWidth = src->LineWidth;
    Color = src->Color;
    Style = src->Style;
  }
  TQLFullLineItemInfo::Assign(Source);
}

bool TQLBreakItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  return Prop == qlbpIgnorePara || TQLFullLineItemInfo::GetBoolValue(Prop);
}

bool TQLBreakItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Sheet) const {
  switch (Prop) {
    case qlbpPrintToBMP:
      return false;
    case qlbpActualPrintSize:
      return true;
    default:
      return TQLFullLineItemInfo::GetBoolValueEx(Prop, Sheet);
  }
}

bool TQLBreakItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  switch (Prop) {
    case kLineWidthProp:
      LineWidth = Value;
      return true;
    case kStyleProp:
      // A stored value outside the styles reads as the plain line.
      Style =
          Value >= qlbsLine && Value <= qlbsDashed ? static_cast<TQLBreakStyle>(Value) : qlbsLine;
      return true;
    case kColorProp:
      Color = static_cast<TColor>(Value);
      return true;
    default:
      return TQLFullLineItemInfo::SetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLBreakItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  switch (Prop) {
    case kLineWidthProp:
      Value = LineWidth;
      return true;
    case kStyleProp:
      Value = Style;
      return true;
    case kColorProp:
      Value = static_cast<int32_t>(Color);
      return true;
    default:
      return TQLFullLineItemInfo::GetExtraIntPropertyEx(Prop, Value);
  }
}

void TQLBreakItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  LineWidth = Sheet.GetAsDifferentUnits(LineWidth, NewUnits);
}

}  // namespace vellumo::rtf
