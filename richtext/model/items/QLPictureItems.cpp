/*
 * Implements picture items and image-list items, with what they need for drawing on screen and for
 * printing. A picture item keeps its source graphic in Image and one derived graphic in ImageCopy,
 * which is either a thumbnail or a palette copy; FHasThumbnail tells which. SetImage drops the
 * derived graphic and refreshes the animator, ScreenImage makes or reuses a thumbnail on demand,
 * and UpdatePaletteInfo makes the palette copy. The document's thumbnail cache is told before a
 * copy is freed, since HasThumbnail turns false afterwards. Image-list items hold only a pointer
 * and an index, and draw straight from the list. Property methods pass what they don't know to
 * their base class.
 */
#include "richtext/model/items/QLPictureItems.h"

#include <exception>
#include <string>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/layout/graphics/QLThumbMaker.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/documents/QLThumbnailCache.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// Image is a unique_ptr and would delete the graphic, so a shared one is released first. The flag
// covers Image alone: a thumbnail or palette copy is freed with the item either way.
TQLGraphicItemInfo::~TQLGraphicItemInfo() {
  if (Shared) (void)Image.release();
}

void TQLGraphicItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* g = dynamic_cast<const TQLGraphicItemInfo*>(&Source)) {
    // The copy of the picture is this item's own, also when the source's is shared: a
    // shared flag on it would leave the copy to nobody.
    SetImage(g->Image ? g->Image->Clone() : nullptr);
    // SetImage returns early when both pictures are null and then leaves the flag as it was, so it
    // is cleared here as well.
    Shared = false;
    ImageWidth = g->ImageWidth;
    ImageHeight = g->ImageHeight;
    MinHeightOnPage = g->MinHeightOnPage;
    ImageFileName = g->ImageFileName;
    Alt = g->Alt;
    Resizable = g->Resizable;
    NoHTMLImageSize = g->NoHTMLImageSize;
    Interval = g->Interval;
    TransparentMode = g->TransparentMode;
    TransparentColor = g->TransparentColor;
  }
  // Runs for a source of another class too, so the properties of the base classes are still copied
  // when there is no picture to take.
  TQLRectItemInfo::Assign(Source);
}

void TQLGraphicItemInfo::SetImage(std::unique_ptr<TGraphic> AImage, TCustomQLData* QLData) {
  // Passing the graphic the item already holds must not free it: the second owner lets go and
  // everything else stays, the thumbnail and the Shared flag included. Two null pointers also end
  // here.
  if (AImage.get() == Image.get()) {
    (void)AImage.release();
    return;
  }
  // Assigning to Image deletes the old graphic, so a shared one has to be released before the
  // move. The new one counts as owned until Shared is set again, which means the flag must be set
  // after this call and not before.
  if (Shared) (void)Image.release();
  Image = std::move(AImage);
  Shared = false;
  // The thumbnail showed the old picture.
  if (QLData && HasThumbnail())
    if (TQLThumbnailCache* cache = QLData->GetThumbnailCache()) cache->RemoveThumbnail(this);
  FreeThumbnail();
  // Comes last so that the animation routine sees the new picture and no leftover copy of the old
  // one.
  if (QLData) UpdateAnimator(QLData);
}

// Drops ImageCopy whichever kind it is, a palette copy as well as a thumbnail. The cache is not
// told here, so a caller that has one removes the entry first.
void TQLGraphicItemInfo::FreeThumbnail() {
  ImageCopy.reset();
  FHasThumbnail = false;
}

TGraphic* TQLGraphicItemInfo::ScreenImage(TCustomQLData* QLData, int32_t TargetWidth,
                                                int32_t TargetHeight) {
  if (!Image) return nullptr;
  TQLThumbnailCache* cache = QLData ? QLData->GetThumbnailCache() : nullptr;
  // A MaxCount of 0 turns thumbnails off, and an empty box can't have one. Drawing then uses
  // whatever copy exists, or else the picture.
  if (cache && cache->MaxCount != 0 && TargetWidth > 0 && TargetHeight > 0) {
    const int32_t w = Image->GetWidth(), h = Image->GetHeight();
    // Thumbnails only stand in for pictures drawn smaller than themselves.
    const bool smaller = TargetWidth <= w && TargetHeight <= h && (TargetWidth < w || TargetHeight < h);
    // The maker may alter the requested size, so the existing thumbnail is compared with the
    // adjusted size. Compared with the raw box, a thumbnail of an adjusted size would look stale
    // at each drawing and be made again.
    int32_t aw = TargetWidth, ah = TargetHeight;
    QLGlobalThumbnailMaker().AdjustThumbnailSize(aw, ah);
    // HasThumbnail also guarantees that ImageCopy is not null here. A palette copy is never stale
    // and also blocks the first half of the next test, so it is kept and returned as it is.
    const bool stale = HasThumbnail() && (ImageCopy->GetWidth() != aw || ImageCopy->GetHeight() != ah);
    if ((!ImageCopy && smaller) || stale) {
      if (HasThumbnail()) cache->RemoveThumbnail(this);
      FreeThumbnail();
      // A stale thumbnail is replaced only if the box is still smaller than the picture. For a 400
      // x 300 picture, a box of 200 x 150 or 400 x 150 gets a thumbnail; boxes of 400 x 300 and
      // 500 x 150 do not, and the picture itself is returned.
      if (smaller)
        if (std::unique_ptr<TBitmap> b =
                QLGlobalThumbnailMaker().MakeThumbnail(*Image, TargetWidth, TargetHeight)) {
          auto g = std::make_unique<TBitmapGraphic>();
          g->Bitmap().Assign(*b);
          SetThumbnail(std::move(g), QLData);
        }
    } else if (HasThumbnail()) {
      // The thumbnail still fits; adding it again marks it as recently used.
      cache->AddThumbnail(this);
    }
  }
  return ImageCopy ? ImageCopy.get() : Image.get();
}

void TQLGraphicItemInfo::UpdatePaletteInfo(TQLPaletteAction Action, bool ForceRecreateCopy,
                                           const TPalette* Palette, TCustomQLData* QLData) {
  const bool copies = Action == qlpaCreateCopies || Action == qlpaCreateCopiesEx;
  // The present copy survives in just one case: copies are wanted, a palette is given and nothing
  // forces a new one. Any other call drops it, also when no new copy follows.
  if (!(copies && !ForceRecreateCopy && Palette)) {
    if (HasThumbnail() && QLData)
      if (TQLThumbnailCache* cache = QLData->GetThumbnailCache()) cache->RemoveThumbnail(this);
    FreeThumbnail();
  }
  if (!Image || !Palette) return;
  if (Action == qlpaAssignPalette) {
    // This changes the item's own picture, not a copy. Pictures that aren't bitmaps are left
    // alone.
    if (auto* b = dynamic_cast<TBitmapGraphic*>(Image.get())) b->Bitmap().SetPalette(*Palette);
    return;
  }
  // A copy that survived the first step is good enough, even if it is a thumbnail, so no palette
  // copy is made beside it.
  if (!copies || ImageCopy) return;
  std::unique_ptr<TGraphic> copy;
  if (Action == qlpaCreateCopiesEx && std::string(Image->ClassName()) == "TJPEGImage") {
    auto b = std::make_unique<TBitmapGraphic>();
    Image->AssignTo(b->Bitmap());
    copy = std::move(b);
  } else {
    copy = Image->Clone();
  }
  if (!copy) return;
  if (auto* b = dynamic_cast<TBitmapGraphic*>(copy.get())) {
    b->Bitmap().SetPalette(*Palette);
    // The copy is drawn with the display's palette, not one of its own.
    b->SetTransparent(Image->GetTransparent());
  }
  ImageCopy = std::move(copy);
  // Marks the copy as a palette copy, which keeps ScreenImage from treating it as a thumbnail to
  // resize or to list in the cache.
  FHasThumbnail = false;
}

// The flag is set before the cache is called, so the item already reports its new state if the
// cache asks. A null Thumbnail clears the copy and takes the item off the cache's list.
void TQLGraphicItemInfo::SetThumbnail(std::unique_ptr<TGraphic> Thumbnail, TCustomQLData* QLData) {
  ImageCopy = std::move(Thumbnail);
  FHasThumbnail = ImageCopy != nullptr;
  TQLThumbnailCache* cache = QLData ? QLData->GetThumbnailCache() : nullptr;
  if (!cache) return;
  if (FHasThumbnail)
    cache->AddThumbnail(this);
  else
    cache->RemoveThumbnail(this);
}

namespace {
// A static inside a function is built at its first use, so the routine can be installed during
// start-up whatever the order in which other static objects are built.
TQLAnimatorCreator& AnimatorCreator() {
  static TQLAnimatorCreator creator;
  return creator;
}
}  // namespace

void QLSetAnimatorCreator(TQLAnimatorCreator Creator) { AnimatorCreator() = std::move(Creator); }

// The routine receives FAnimator by reference and may keep, replace or reset it. An empty
// std::function would throw when called, hence the test of creator.
void TQLGraphicItemInfo::UpdateAnimator(TCustomQLData* QLData) {
  const TQLAnimatorCreator& creator = AnimatorCreator();
  if (QLData && QLData->AllowAnimation() && creator)
    creator(*this, *QLData, FAnimator);
  else
    FAnimator.reset();
}

void TQLGraphicItemInfo::TransferProperties(TQLGraphicItemInfo& Source, TCustomQLData* QLData) {
  if (FAnimator || !Source.FAnimator) return;
  FAnimator = std::move(Source.FAnimator);
  // The animator still points at Source after the move, so it is redirected before UpdateAnimator,
  // which may keep it or free it if the document doesn't allow animation.
  FAnimator->Update(QLData, this);
  UpdateAnimator(QLData);
}

bool TQLGraphicItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpResizable:
      return Image && Resizable && QLGlobalGraphicHandler().IsResizeable(*Image);
    case qlbpResizeHandlesOutside:
      return FAnimator != nullptr;
    default:
      return TQLRectItemInfo::GetBoolValue(Prop);
  }
}

bool TQLGraphicItemInfo::SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) {
  // The cast gives null for a missing picture as well, so the three transparency properties are
  // refused both without a picture and with one that isn't a bitmap.
  const bool Bitmap = dynamic_cast<TBitmapGraphic*>(Image.get()) != nullptr;
  switch (Prop) {
    case qlepResizable:
      Resizable = Value != 0;
      return true;
    case qlepShared:
      Shared = Value != 0;
      return true;
    case qlepNoHTMLImageSize:
      NoHTMLImageSize = Value != 0;
      return true;
    case qlepAnimationInterval:
      Interval = Value;
      return true;
    case qlepTransparent:
      if (!Bitmap) return false;
      // Transparency itself is stored in the graphic, while the mode and colour below are stored
      // in the item. Those two therefore outlast a change of picture, though they can be read only
      // while the picture is a bitmap.
      Image->SetTransparent(Value != 0);
      return true;
    case qlepTransparentMode:
      if (!Bitmap) return false;
      TransparentMode = Value;
      return true;
    case qlepTransparentColor:
      if (!Bitmap) return false;
      TransparentColor = static_cast<TColor>(Value);
      return true;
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
  const bool Bitmap = dynamic_cast<const TBitmapGraphic*>(Image.get()) != nullptr;
  switch (Prop) {
    case qlepResizable:
      Value = Resizable ? 1 : 0;
      return true;
    case qlepShared:
      Value = Shared ? 1 : 0;
      return true;
    case qlepNoHTMLImageSize:
      Value = NoHTMLImageSize ? 1 : 0;
      return true;
    case qlepAnimationInterval:
      Value = Interval;
      return true;
    case qlepTransparent:
      if (!Bitmap) return false;
      Value = Image->GetTransparent() ? 1 : 0;
      return true;
    case qlepTransparentMode:
      if (!Bitmap) return false;
      Value = TransparentMode;
      return true;
    case qlepTransparentColor:
      if (!Bitmap) return false;
      Value = static_cast<int32_t>(TransparentColor);
      return true;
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
  // The comma expression assigns first and then yields true, which reports the property as
  // handled.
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

// MinHeightOnPage is left out because it is counted in screen pixels, not in the sheet's unit.
void TQLGraphicItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) {
  ImageWidth = Sheet.GetAsDifferentUnits(ImageWidth, NewUnits);
  ImageHeight = Sheet.GetAsDifferentUnits(ImageHeight, NewUnits);
  TQLRectItemInfo::ConvertToDifferentUnits(NewUnits, Sheet, false);
}

// Each side falls back separately: with ImageWidth 120 and ImageHeight 0, the result is 120 by the
// graphic's own height, so the proportions are not kept.
int32_t TQLGraphicItemInfo::GetImageWidth(const TQLStyle& Sheet) const {
  if (ImageWidth > 0) return ImageWidth;
  return Image ? Sheet.PixelsToUnits(Image->GetWidth()) : 0;
}

int32_t TQLGraphicItemInfo::GetImageHeight(const TQLStyle& Sheet) const {
  if (ImageHeight > 0) return ImageHeight;
  return Image ? Sheet.PixelsToUnits(Image->GetHeight()) : 0;
}

bool TQLGraphicItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  switch (Prop) {
    case qlbpDisplayActiveState:
    case qlbpPrintToBMPIfNoMetafiles:
      return true;
    case qlbpPrintToBMP:
      // The null test comes first because the handler needs a graphic; without a picture the
      // answer is true.
      return !Image || !QLGlobalGraphicHandler().IsVectorGraphic(*Image);
    default:
      return TQLRectItemInfo::GetBoolValueEx(Prop, Style);
  }
}

bool TQLGraphicItemInfo::PrintToBitmap(TBitmap& Bkgnd, TQLStyle& Sheet, int32_t Part,
                                       int32_t PartTop) const {
  if (!Image || Image->Empty()) return false;
  const int32_t PW = Image->GetWidth(), PH = Image->GetHeight();
  // A slice keeps the height of Bkgnd and only its width is matched. With a 400 x 300 picture, a
  // 200 x 150 bitmap becomes 400 x 300 for the whole picture, and a 200 x 100 slice becomes 400 x
  // 100.
  if (BackgroundColor == clNone &&
      (Bkgnd.GetWidth() != PW || (Part < 0 && Bkgnd.GetHeight() != PH))) {
    const int32_t NewH = Part < 0 ? PH : Bkgnd.GetHeight();
    if (QLGlobalGraphicHandler().IsTransparent(*Image) && !Bkgnd.Empty()) {
      // What lies behind shows through: it is kept, stretched to the new size.
      TBitmap Kept;
      // Bkgnd is both the source and the target of the stretch, so its content is copied before
      // the resize.
      Kept.Assign(Bkgnd);
      Bkgnd.SetSize(PW, NewH);
      Bkgnd.Canvas().StretchDraw(TRect{0, 0, PW, NewH}, Kept);
    } else {
      Bkgnd.SetSize(PW, NewH);
      Bkgnd.Canvas().FillColorRect(TRect{0, 0, PW, NewH}, clWhite);
    }
  }
  if (BackgroundColor != clNone)
    Bkgnd.Canvas().FillColorRect(TRect{0, 0, Bkgnd.GetWidth(), Bkgnd.GetHeight()}, BackgroundColor);
  const bool Slice = Part >= 0;
  // A slice places the full-height picture above the top edge and lets the bitmap clip it: with
  // PartTop 100, a height of 300 and a slice 100 high, R runs from -100 to 200 and rows 100 to 199
  // show.
  const TRect R =
      vellumo::Bounds(0, Slice ? -PartTop : 0, Bkgnd.GetWidth(), Slice ? PH : Bkgnd.GetHeight());
  try {
    // A picture with an alpha channel is blended over what lies behind it; any other covers
    // its rectangle.
    TBitmap Pixels;
    if (std::string(Image->ClassName()) != "TBitmap" &&
        QLGlobalGraphicHandler().IsTransparent(*Image))
      Image->AssignTo(Pixels);
    if (!Pixels.Empty() && Pixels.GetPixelFormat() == pf32bit) {
      for (int32_t y = 0; y < Pixels.GetHeight(); ++y) {
        uint8_t* Row = Pixels.ScanLine(y);
        // AlphaBlend with AC_SRC_ALPHA expects colours already multiplied by their alpha. Adding
        // 127 rounds to nearest: 200 at alpha 128 gives 25727 / 255 = 100, alpha 255 leaves a
        // colour unchanged and alpha 0 gives 0.
        for (int32_t x = 0; x < Pixels.GetWidth(); ++x, Row += 4)
          for (int c = 0; c < 3; ++c) Row[c] = static_cast<uint8_t>((Row[c] * Row[3] + 127) / 255);
      }
      Bkgnd.Canvas().AlphaBlend(R.Left, R.Top, R.Width(), R.Height(), Pixels, 0, 0,
                                Pixels.GetWidth(), Pixels.GetHeight(), 255, AC_SRC_ALPHA);
    } else {
      // Pictures of class TBitmap come here too, because Pixels stays empty for them.
      Sheet.GraphicInterface().StretchDrawGraphic(Bkgnd.Canvas(), R, *Image);
    }
  } catch (const std::exception&) {
    // A picture that cannot be decoded leaves the background; the page still prints.
  }
  return true;
}

bool TQLHotGraphicItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop,
                                           const TQLStyle* Style) const {
  return Prop == qlbpJump || TQLGraphicItemInfo::GetBoolValueEx(Prop, Style);
}

// ---- image-list items

void TQLBulletItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (const auto* b = dynamic_cast<const TQLBulletItemInfo*>(&Source)) {
    // Only the pointer is copied, so both items then use the same list, which neither of them
    // owns.
    ImageList = b->ImageList;
    ImageListTag = b->ImageListTag;
    ImageIndex = b->ImageIndex;
    NoHTMLImageSize = b->NoHTMLImageSize;
  }
  TQLRectItemInfo::Assign(Source);
}

bool TQLBulletItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  // An item that has only a tag and no attached list counts as not valid.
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
  return QLImageListImageAsGraphic(ImageList, Index, Background);
}

std::unique_ptr<TBitmapGraphic> QLImageListImageAsGraphic(const TImageList* ImageList,
                                                          int32_t Index, TColor Background) {
  // Valid indexes run from 0 to Count() - 1: a list of 5 images accepts 0 to 4.
  if (!ImageList || Index < 0 || Index >= ImageList->Count()) return nullptr;
  auto graphic = std::make_unique<TBitmapGraphic>();
  TBitmap& bitmap = graphic->Bitmap();
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(ImageList->GetWidth(), ImageList->GetHeight());
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetColor(Background == clNone ? clWhite : Background);
  c.Brush().SetStyle(bsSolid);
  // The fill has to precede the drawing: a 24-bit bitmap has no alpha, so the parts the image
  // leaves open keep this colour.
  c.FillRect(TRect{0, 0, bitmap.GetWidth(), bitmap.GetHeight()});
  ImageList->Draw(c, 0, 0, Index);
  return graphic;
}

TQLStyleLength TQLBulletItemInfo::GetBoxWidth(const TQLStyle& Sheet) const {
  // Only the image size is converted from pixels; the border is added as it is, so it must already
  // be in the sheet's unit. It counts once for each side, and without a list the box is just the
  // borders.
  return Sheet.PixelsToUnits(GetImageWidth()) + 2 * GetBorderWidth();
}

TQLStyleLength TQLBulletItemInfo::GetBoxHeight(const TQLStyle& Sheet) const {
  return Sheet.PixelsToUnits(GetImageHeight()) + 2 * GetBorderHeight();
}

void TQLBulletItemInfo::PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                                 const TQLStyle& Sheet) {
  if (!ImageList || Box.IsEmpty()) return;
  const int32_t iw = ImageList->GetWidth(), ih = ImageList->GetHeight();
  const TRect inner = PaintFrame(Canvas, Box, Sheet, iw, ih);
  if (inner.IsEmpty()) return;
  // A selected image is tinted with the colour for a focused or unfocused control; clNone means no
  // tint.
  const TColor blend =
      State.Has(qlidsSelected)
          ? (State.Has(qlidsControlFocused) ? Sheet.SelColor : Sheet.InactiveSelColor)
          : clNone;
  // The call is virtual, so a hotspot answers with its hot image while hovered.
  const int32_t index = GetImageIndex(State.Has(qlidsHover));
  // At its exact size the image is drawn directly, and what is already on the canvas shows through
  // its open parts. A stretched image goes through an opaque bitmap instead.
  if (inner.Width() == iw && inner.Height() == ih) {
    ImageList->Draw(Canvas, inner.Left, inner.Top, index, blend);
    return;
  }
  // Another resolution: the image over the background (white without one), stretched.
  TBitmap picture(iw, ih, pf24bit);
  picture.Canvas().FillColorRect(TRect{0, 0, iw, ih},
                                 BackgroundColor == clNone ? clWhite : BackgroundColor);
  ImageList->Draw(picture.Canvas(), 0, 0, index, blend);
  Canvas.StretchDraw(inner, picture);
}

bool TQLBulletItemInfo::PrintToBitmap(TBitmap& Bkgnd) const {
  if (BackgroundColor != clNone) {
    Bkgnd.Canvas().Brush().SetColor(BackgroundColor);
    Bkgnd.Canvas().Brush().SetStyle(bsSolid);
    Bkgnd.Canvas().FillRect(TRect{0, 0, Bkgnd.GetWidth(), Bkgnd.GetHeight()});
  }
  // Paper has no hover state, so ImageIndex is used directly. The image is drawn unscaled and
  // Bkgnd is not resized.
  if (ImageList) ImageList->Draw(Bkgnd.Canvas(), 0, 0, ImageIndex);
  return true;
}

void TQLHotspotItemInfo::Assign(const TCustomQLItemInfo& Source) {
  // Copying from a plain bullet leaves HotImageIndex as it was, while the rest still comes over
  // through the base class.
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
      // With equal indexes hovering changes nothing in the image, so the item doesn't report a
      // separate hot look.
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
