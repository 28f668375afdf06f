// What lies behind an item of a formatted document: one colour, or a bitmap composed of the
// layers behind it (the document's colour and picture, the paragraph's background).
#include <algorithm>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

bool TCustomQLFormattedData::GetItemImageRect(int32_t ItemNo, TRect& R) {
  if (ItemNo < 0 || ItemNo >= ItemCount()) return false;
  const int32_t D = GetItem(ItemNo)->DrawItemNo;
  if (D < 0 || D >= DrawItems.Count() || DrawItems[D]->ItemNo != ItemNo) return false;
  const TQLDrawLineInfo& DI = *DrawItems[D];
  TCustomQLItemInfo* Item = GetItem(ItemNo);
  TQLStyle* Style = GetQLStyle();
  int32_t BW = 0, BH = 0, W = DI.GetObjectWidth(), H = DI.GetObjectHeight();
  if (Style) {
    if (auto* Box = dynamic_cast<TQLRectItemInfo*>(Item)) {
      BW = Style->GetAsPixels(Box->GetBorderWidth());
      BH = Style->GetAsPixels(Box->GetBorderHeight());
      W = std::max(W - 2 * BW, 0);
      H = std::max(H - 2 * BH, 0);
    }
    if (auto* Picture = dynamic_cast<TQLGraphicItemInfo*>(Item)) {
      W = Style->GetAsPixels(Picture->GetImageWidth(*Style));
      H = Style->GetAsPixels(Picture->GetImageHeight(*Style));
    }
  }
  const int32_t Left = DI.GetObjectLeft() + BW, Top = GetTransformedDItemObjectTop(D) + BH;
  R = TRect{Left, Top, Left + std::max(W, 0), Top + std::max(H, 0)};
  return true;
}

void TCustomQLFormattedData::GetItemBackground(int32_t ItemNo, const TRect& R, bool MakeImageRect,
                                               TColor& Color, std::unique_ptr<TBitmap>& Bmp,
                                               bool& UseBitmap, TQLGraphicInterface& GI,
                                               bool AllowThumbnails, bool Printing) {
  (void)Printing;
  UseBitmap = false;
  TQLStyle* Style = GetQLStyle();
  const TQLBackgroundRect* Para = nullptr;
  if (Style && ItemNo >= 0 && ItemNo < ItemCount()) {
    const int32_t ParaNo = GetItem(ItemNo)->ParaNo;
    if (ParaNo >= 0 && ParaNo < Style->ParaStyles().Count())
      Para = &Style->ParaStyles()[ParaNo].Background();
  }
  // An opaque paragraph background hides everything behind it.
  if (Para && Para->Color != clNone && Para->Opacity >= 100000) {
    Color = Para->Color;
    return;
  }
  Color = GetColor();
  TQLBackground* Back = GetBackground();
  if (!Back || !Back->Visible()) {
    if (Para && Para->Color != clNone && Para->Opacity > 0) Color = Para->Color;
    return;
  }
  TRect Area = R;
  if (MakeImageRect && !GetItemImageRect(ItemNo, Area)) return;
  if (Area.IsEmpty()) return;
  UseBitmap = true;
  if (!Bmp) Bmp = std::make_unique<TBitmap>();
  Bmp->SetPixelFormat(pf32bit);
  Bmp->SetSize(Area.Width(), Area.Height());
  TCanvas& C = Bmp->Canvas();
  const TRect All{0, 0, Area.Width(), Area.Height()};
  if (Color != clNone) C.FillColorRect(All, ColorToRGB(Color));
  // The picture covers the document's area as the window shows it: the bitmap stands where
  // the item stands in the window.
  // A document without an area of its own (not in a window) spreads it over its text.
  const int32_t HOffs = GetHOffs(), VOffs = GetVOffs();
  const int32_t W = GetWidth() > 0 ? GetWidth() : DocumentWidth;
  const int32_t H = GetHeight() > 0 ? GetHeight() : DocumentHeight;
  Back->Draw(C, All, HOffs, VOffs, -(Area.Left - HOffs), -(Area.Top - VOffs), W, H, clNone,
             100000, true, false, GI, AllowThumbnails);
  if (Para && Para->Color != clNone && Para->Opacity > 0)
    GI.FillRectAlpha(C, All, ColorToRGB(Para->Color), QLOpacityToAlpha(Para->Opacity));
}

}  // namespace vellumo::rtf
