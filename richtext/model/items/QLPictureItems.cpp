#include "richtext/model/items/QLPictureItems.h"

#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

void TQLGraphicItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* g = dynamic_cast<const TQLGraphicItemInfo*>(&Source)) {
    Image = g->Image ? g->Image->Clone() : nullptr;
    VAlign = g->VAlign;
    ImageWidth = g->ImageWidth;
    ImageHeight = g->ImageHeight;
    Spacing = g->Spacing;
    MinHeightOnPage = g->MinHeightOnPage;
    ImageFileName = g->ImageFileName;
    Alt = g->Alt;
  }
  TQLSimpleRectItemInfo::Assign(Source);
}

bool TQLGraphicItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepImageWidth:
      ImageWidth = Value;
      return true;
    case qlepImageHeight:
      ImageHeight = Value;
      return true;
    case qlepSpacing:
      Spacing = Value;
      return true;
    case qlepMinHeightOnPage:
      MinHeightOnPage = Value;
      return true;
    case qlepVAlign:
      if (Value < 0 || Value > qlvaRight) return false;
      VAlign = static_cast<TQLVAlign>(Value);
      return true;
    default:
      return TQLSimpleRectItemInfo::SetExtraIntProperty(Prop, Value);
  }
}

bool TQLGraphicItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepImageWidth:
      Value = ImageWidth;
      return true;
    case qlepImageHeight:
      Value = ImageHeight;
      return true;
    case qlepSpacing:
      Value = Spacing;
      return true;
    case qlepMinHeightOnPage:
      Value = MinHeightOnPage;
      return true;
    case qlepVAlign:
      Value = VAlign;
      return true;
    default:
      return TQLSimpleRectItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

bool TQLGraphicItemInfo::SetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                             const std::u16string& Value) {
  if (Prop == qlespImageFileName) return ImageFileName = Value, true;
  if (Prop == qlespAlt) return Alt = Value, true;
  return TQLSimpleRectItemInfo::SetExtraStrProperty(Prop, Value);
}

bool TQLGraphicItemInfo::GetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                             std::u16string& Value) const {
  if (Prop == qlespImageFileName) return Value = ImageFileName, true;
  if (Prop == qlespAlt) return Value = Alt, true;
  return TQLSimpleRectItemInfo::GetExtraStrProperty(Prop, Value);
}

void TQLGraphicItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  ImageWidth = Sheet.GetAsDifferentUnits(ImageWidth, NewUnits);
  ImageHeight = Sheet.GetAsDifferentUnits(ImageHeight, NewUnits);
  Spacing = Sheet.GetAsDifferentUnits(Spacing, NewUnits);
}

int32_t TQLGraphicItemInfo::GetImageWidth(const TQLStyle& Sheet) const {
  if (ImageWidth > 0) return ImageWidth;
  return Image ? Sheet.PixelsToUnits(Image->GetWidth()) : 0;
}

int32_t TQLGraphicItemInfo::GetImageHeight(const TQLStyle& Sheet) const {
  if (ImageHeight > 0) return ImageHeight;
  return Image ? Sheet.PixelsToUnits(Image->GetHeight()) : 0;
}

bool TQLHotGraphicItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop,
                                           const TQLStyle* Style) const {
  return Prop == qlbpJump || TQLGraphicItemInfo::GetBoolValueEx(Prop, Style);
}

}  // namespace vellumo::rtf
