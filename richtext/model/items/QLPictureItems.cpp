#include "richtext/model/items/QLPictureItems.h"

#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

void TQLGraphicItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* g = dynamic_cast<const TQLGraphicItemInfo*>(&Source)) {
    Image = g->Image ? g->Image->Clone() : nullptr;
    ImageWidth = g->ImageWidth;
    ImageHeight = g->ImageHeight;
    MinHeightOnPage = g->MinHeightOnPage;
    ImageFileName = g->ImageFileName;
    Alt = g->Alt;
  }
  TQLRectItemInfo::Assign(Source);
}

bool TQLGraphicItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  switch (Prop) {
    case qlepImageWidth:
      ImageWidth = Value;
      return true;
    case qlepImageHeight:
      ImageHeight = Value;
      return true;
    case qlepMinHeightOnPage:
      MinHeightOnPage = Value;
      return true;
    default:
      return TQLRectItemInfo::SetExtraIntProperty(Prop, Value);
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
    case qlepMinHeightOnPage:
      Value = MinHeightOnPage;
      return true;
    default:
      return TQLRectItemInfo::GetExtraIntProperty(Prop, Value);
  }
}

bool TQLGraphicItemInfo::SetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                             const std::u16string& Value) {
  if (Prop == qlespImageFileName) return ImageFileName = Value, true;
  if (Prop == qlespAlt) return Alt = Value, true;
  return TQLRectItemInfo::SetExtraStrProperty(Prop, Value);
}

bool TQLGraphicItemInfo::GetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                             std::u16string& Value) const {
  if (Prop == qlespImageFileName) return Value = ImageFileName, true;
  if (Prop == qlespAlt) return Value = Alt, true;
  return TQLRectItemInfo::GetExtraStrProperty(Prop, Value);
}

void TQLGraphicItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  ImageWidth = Sheet.GetAsDifferentUnits(ImageWidth, NewUnits);
  ImageHeight = Sheet.GetAsDifferentUnits(ImageHeight, NewUnits);
  TQLRectItemInfo::ConvertToDifferentUnits(NewUnits, Sheet, false);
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

// ---- image-list items

void TQLBulletItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* b = dynamic_cast<const TQLBulletItemInfo*>(&Source)) {
    ImageList = b->ImageList;
    ImageListTag = b->ImageListTag;
    ImageIndex = b->ImageIndex;
    NoHTMLImageSize = b->NoHTMLImageSize;
  }
  TQLRectItemInfo::Assign(Source);
}

bool TQLBulletItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  if (Prop == qlbpValid) return ImageList != nullptr;
  if (Prop == qlbpFloating) return VAlign == qlvaLeft || VAlign == qlvaRight;
  return TQLRectItemInfo::GetBoolValue(Prop);
}

bool TQLBulletItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  return Prop == qlbpDisplayActiveState || TQLRectItemInfo::GetBoolValueEx(Prop, Style);
}

bool TQLBulletItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  if (Prop == qlepNoHTMLImageSize) return NoHTMLImageSize = Value != 0, true;
  return TQLRectItemInfo::SetExtraIntProperty(Prop, Value);
}

bool TQLBulletItemInfo::GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const {
  if (Prop == qlepNoHTMLImageSize) return Value = NoHTMLImageSize ? 1 : 0, true;
  return TQLRectItemInfo::GetExtraIntProperty(Prop, Value);
}

bool TQLBulletItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  if (Prop == kImageIndexProp) return ImageIndex = Value, true;
  return TQLRectItemInfo::SetExtraIntPropertyEx(Prop, Value);
}

bool TQLBulletItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  if (Prop == kImageIndexProp) return Value = ImageIndex, true;
  return TQLRectItemInfo::GetExtraIntPropertyEx(Prop, Value);
}

bool TQLBulletItemInfo::SetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                            const std::u16string& Value) {
  if (Prop == qlespAlt) return Alt = Value, true;
  return TQLRectItemInfo::SetExtraStrProperty(Prop, Value);
}

bool TQLBulletItemInfo::GetExtraStrProperty(TQLExtraItemStrProperty Prop,
                                            std::u16string& Value) const {
  if (Prop == qlespAlt) return Value = Alt, true;
  return TQLRectItemInfo::GetExtraStrProperty(Prop, Value);
}

std::unique_ptr<TBitmapGraphic> TQLBulletItemInfo::ImageAsGraphic(int32_t Index,
                                                                  TColor Background) const {
  if (!ImageList || Index < 0 || Index >= ImageList->Count()) return nullptr;
  auto graphic = std::make_unique<TBitmapGraphic>();
  TBitmap& bitmap = graphic->Bitmap();
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(ImageList->GetWidth(), ImageList->GetHeight());
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetColor(Background == clNone ? clWhite : Background);
  c.Brush().SetStyle(bsSolid);
  c.FillRect(TRect{0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
  ImageList->Draw(c, 0, 0, Index);
  return graphic;
}

TQLStyleLength TQLBulletItemInfo::GetBoxWidth(const TQLStyle& Sheet) const {
  return Sheet.PixelsToUnits(GetImageWidth()) + 2 * GetBorderWidth();
}

TQLStyleLength TQLBulletItemInfo::GetBoxHeight(const TQLStyle& Sheet) const {
  return Sheet.PixelsToUnits(GetImageHeight()) + 2 * GetBorderWidth();
}

void TQLBulletItemInfo::PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                                 const TQLStyle& Sheet) {
  if (!ImageList || Box.IsEmpty()) return;
  const int32_t iw = ImageList->GetWidth(), ih = ImageList->GetHeight();
  const int32_t b = Sheet.GetAsPixels(Spacing), bw = Sheet.GetAsPixels(BorderWidth);
  const int32_t w = iw + 2 * (b + bw), h = ih + 2 * (b + bw);
  const bool selected = State.Has(qlidsSelected);
  const TColor blend =
      selected ? (State.Has(qlidsControlFocused) ? Sheet.SelColor : Sheet.InactiveSelColor)
               : clNone;
  const int32_t index = GetImageIndex(State.Has(qlidsHover));
  auto draw = [&](TCanvas& C, int32_t X, int32_t Y) {
    if (BackgroundColor != clNone) {
      C.Brush().SetColor(BackgroundColor);
      C.Brush().SetStyle(bsSolid);
      C.FillRect(TRect{X, Y, X + w, Y + h});
    }
    if (bw > 0 && BorderColor != clNone) {
      C.Brush().SetColor(BorderColor);
      C.Brush().SetStyle(bsSolid);
      for (int32_t i = 0; i < bw; ++i)
        C.FrameRect(TRect{X + b + i, Y + b + i, X + w - b - i, Y + h - b - i});
    }
    ImageList->Draw(C, X + b + bw, Y + b + bw, index, blend);
  };
  if (Box.Width() == w && Box.Height() == h) {
    draw(Canvas, Box.Left, Box.Top);
    return;
  }
  // Another resolution: the screen picture, over white where there is no background,
  // stretched into the box.
  TBitmap picture(w, h, pf24bit);
  picture.Canvas().Brush().SetColor(clWhite);
  picture.Canvas().FillRect(TRect{0, 0, w, h});
  draw(picture.Canvas(), 0, 0);
  Canvas.StretchDraw(Box, picture);
}

bool TQLBulletItemInfo::PrintToBitmap(TBitmap& Bkgnd) const {
  if (BackgroundColor != clNone) {
    Bkgnd.Canvas().Brush().SetColor(BackgroundColor);
    Bkgnd.Canvas().Brush().SetStyle(bsSolid);
    Bkgnd.Canvas().FillRect(TRect{0, 0, Bkgnd.GetWidth(), Bkgnd.GetHeight()});
  }
  if (ImageList) ImageList->Draw(Bkgnd.Canvas(), 0, 0, ImageIndex);
  return true;
}

void TQLHotspotItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* h = dynamic_cast<const TQLHotspotItemInfo*>(&Source))
    HotImageIndex = h->HotImageIndex;
  TQLBulletItemInfo::Assign(Source);
}

bool TQLHotspotItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpJump:
    case qlbpAllowsFocus:
    case qlbpXORFocus:
      return true;
    case qlbpHotColdJump:
      return ImageIndex != HotImageIndex;
    default:
      return TQLBulletItemInfo::GetBoolValueEx(Prop, Style);
  }
}

bool TQLHotspotItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  if (Prop == kHotImageIndexProp) return HotImageIndex = Value, true;
  return TQLBulletItemInfo::SetExtraIntPropertyEx(Prop, Value);
}

bool TQLHotspotItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  if (Prop == kHotImageIndexProp) return Value = HotImageIndex, true;
  return TQLBulletItemInfo::GetExtraIntPropertyEx(Prop, Value);
}

}  // namespace vellumo::rtf
