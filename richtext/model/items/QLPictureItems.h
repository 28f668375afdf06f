// Picture items: a graphic shown inline in the text, with an explicit size (0: the
// graphic's own), a vertical alignment, its file name and alternative text; and the
// hyperlinked picture, which differs only in being a jump. Drawing belongs to the layout.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/ImageList.h"
#include "richtext/model/documents/QLOptions.h"
#include "richtext/model/items/QLLayoutItem.h"
#include "richtext/model/items/QLNonTextItems.h"

namespace vellumo::rtf {

class TQLGraphicItemInfo;

// The driver of an animated picture, made by the animation routine the application installs;
// the picture item owns it and frees it with itself.
class TQLAnimator {
 public:
  virtual ~TQLAnimator() = default;
  // Points the animator at the document and picture item it animates.
  virtual void Update(TCustomQLData* QLData, TQLGraphicItemInfo* Item) = 0;
  // Draws the current frame with its top-left corner at (X, Y).
  virtual void Draw(int32_t X, int32_t Y, TCanvas& Canvas) = 0;
  // Whether a picture written out for export keeps its own size, not the size shown.
  virtual bool ExportIgnoresScale() const { return false; }
  // The size in pixels of the picture written out for export; 0 x 0: the picture's own.
  virtual TSize GetExportImageSize() const { return TSize{0, 0}; }
  // Draws the picture as it is written out for export, its top-left corner at (0, 0).
  virtual void DrawForExport(TCanvas& Canvas) { Draw(0, 0, Canvas); }
};

// Makes, keeps or frees (resets) the animator of Item in QLData. Installed once at start-up by
// the animation unit; without one, pictures are still images.
using TQLAnimatorCreator = std::function<void(TQLGraphicItemInfo& Item, TCustomQLData& QLData,
                                              std::unique_ptr<TQLAnimator>& Animator)>;
void QLSetAnimatorCreator(TQLAnimatorCreator Creator);

class TQLGraphicItemInfo : public TQLRectItemInfo {
 public:
  TQLGraphicItemInfo() { StyleNo = qlsPicture; }
  TQLGraphicItemInfo(std::unique_ptr<TGraphic> AImage, TQLVAlign AVAlign)
      : Image(std::move(AImage)) {
    StyleNo = qlsPicture;
    VAlign = AVAlign;
  }
  // A shared picture is the application's and stays with it.
  ~TQLGraphicItemInfo() override;
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLGraphicItemInfo>();
  }
  // Copies the picture (a copy of the graphic, which this item owns whether or not the
  // source shared its picture), its size, alignment, names and settings too.
  void Assign(const TCustomQLItemInfo& Source) override;
  // Resizable when there is a picture, it can be scaled and Resizable allows it.
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  // Puts AImage in place of the picture (the old one is freed unless shared; the item owns
  // the new one unless Shared is set again). With QLData, the old picture's thumbnail leaves
  // the document's thumbnail cache and the animation follows the new picture.
  void SetImage(std::unique_ptr<TGraphic> AImage, TCustomQLData* QLData = nullptr);

  // The thumbnail: a down-scaled copy of the picture kept for drawing on screen. SetThumbnail
  // stores one (null: none); the cache of QLData, when given, lists the item as its owner.
  bool HasThumbnail() const override { return ImageCopy && FHasThumbnail; }
  void FreeThumbnail() override;
  void SetThumbnail(std::unique_ptr<TGraphic> Thumbnail, TCustomQLData* QLData);
  const TGraphic* GetImageCopy() const { return ImageCopy.get(); }
  // The graphic to draw on screen in a box of TargetWidth x TargetHeight pixels. In a
  // document tree whose thumbnail cache may hold thumbnails (its MaxCount is not 0), a
  // picture drawn smaller than its own size gets a smoothly scaled thumbnail of the box's
  // size (made again when the box changes; never one larger than the picture, so that a
  // small picture shown large costs no memory), listed in the cache as recently used. The
  // result is the thumbnail or palette copy when there is one, else the picture (null
  // without one).
  TGraphic* ScreenImage(TCustomQLData* QLData, int32_t TargetWidth, int32_t TargetHeight);
  // Palette handling: unless copies are asked for with a palette and without forcing a new
  // one, the copy (palette copy or thumbnail) goes; qlpaAssignPalette gives a bitmap picture
  // Palette; qlpaCreateCopies(Ex) with Palette and no copy makes one: a copy of the picture
  // (a bitmap for a JPEG with qlpaCreateCopiesEx) that takes the palette. Null Palette: none.
  void UpdatePaletteInfo(TQLPaletteAction Action, bool ForceRecreateCopy, const TPalette* Palette,
                         TCustomQLData* QLData = nullptr);
  // Whether the copy is a palette copy (not a thumbnail).
  bool HasPaletteCopy() const { return ImageCopy && !FHasThumbnail; }

  // Animation: the installed routine decides for a document that allows animation; in any
  // other document the animator is freed.
  void UpdateAnimator(TCustomQLData* QLData) override;
  TQLAnimator* GetAnimator() const { return FAnimator.get(); }
  // Forgets the animator without freeing it (its owner is elsewhere now).
  void RemoveLinkToAnimator() { (void)FAnimator.release(); }
  // Takes over Source's animator when this item has none (an item replacing another in
  // place): the animator is pointed at this item.
  void TransferProperties(TQLGraphicItemInfo& Source, TCustomQLData* QLData);
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  bool SetExtraStrProperty(TQLExtraItemStrProperty Prop, const std::u16string& Value) override;
  bool GetExtraStrProperty(TQLExtraItemStrProperty Prop, std::u16string& Value) const override;
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool) override;
  // The size shown, in the sheet's unit: the explicit one, else the graphic's pixels.
  int32_t GetImageWidth(const TQLStyle& Sheet) const;
  int32_t GetImageHeight(const TQLStyle& Sheet) const;
  using TCustomQLItemInfo::GetMinWidth;
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data) override;
  // Printed through a bitmap unless the picture is a vector graphic (a metafile), which goes
  // to the page as it is; through a bitmap too where metafiles are not wanted.
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  // Draws the picture for printing into Bkgnd, which holds what lies behind it at the size
  // shown (screen pixels). Without a background colour of its own the bitmap takes the
  // picture's own width (and height, unless a slice is printed), so that no pixel of the
  // picture is lost: an opaque picture over white, a transparent one over the old content
  // stretched to the new size. With a background colour the bitmap keeps its size and is
  // filled with it. Part >= 0 prints the slice whose first row is PartTop: the picture is
  // drawn moved up by PartTop at its own height. False when there is no picture to draw.
  bool PrintToBitmap(TBitmap& Bkgnd, TQLStyle& Sheet, int32_t Part = -1, int32_t PartTop = 0) const;

  std::unique_ptr<TGraphic> Image;
  TQLStyleLength ImageWidth = 0, ImageHeight = 0;

 private:
  std::unique_ptr<TGraphic> ImageCopy;
  bool FHasThumbnail = false;
  std::unique_ptr<TQLAnimator> FAnimator;

 public:
  // Above 0: printed pages may cut the picture, each slice at least this many screen pixels
  // high; 0: the picture always prints whole.
  int32_t MinHeightOnPage = 0;
  std::u16string ImageFileName, Alt;
  // The user may resize the picture.
  bool Resizable = true;
  // Image belongs to the application, which frees it; the item never does.
  bool Shared = false;
  // The HTML writer leaves out the width and height of a picture shown at its own size.
  bool NoHTMLImageSize = false;
  // The animation interval.
  int32_t Interval = 0;
  // How a transparent bitmap picture finds its transparent colour: 0 from its pixels, 1 the
  // colour TransparentColor. Only a bitmap picture takes these.
  int32_t TransparentMode = 0;
  TColor TransparentColor = 0;
};

// A picture that is a hyperlink.
class TQLHotGraphicItemInfo : public TQLGraphicItemInfo {
 public:
  TQLHotGraphicItemInfo() { StyleNo = qlsHotPicture; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLHotGraphicItemInfo>();
  }
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
};

// An image of an image list the application owns. The list is named in files by its tag;
// ImageListTag keeps that number while no list is attached, so nothing is lost on saving.
class TQLBulletItemInfo : public TQLRectItemInfo, public TQLImageBoxItem {
 public:
  // Numbers of its own integer properties, beyond the named ones.
  static constexpr int32_t kImageIndexProp = 200;

  TQLBulletItemInfo() { StyleNo = qlsBullet; }
  TQLBulletItemInfo(int32_t AImageIndex, TImageList* AImageList, TQLVAlign AVAlign)
      : ImageList(AImageList), ImageIndex(AImageIndex) {
    StyleNo = qlsBullet;
    VAlign = AVAlign;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLBulletItemInfo>();
  }
  // The list, index and size flag; the alternative text stays (it describes this item).
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override;
  bool GetExtraIntProperty(TQLExtraItemProperty Prop, int32_t& Value) const override;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  bool SetExtraStrProperty(TQLExtraItemStrProperty Prop, const std::u16string& Value) override;
  bool GetExtraStrProperty(TQLExtraItemStrProperty Prop, std::u16string& Value) const override;
  // The image drawn: ImageIndex here; a hotspot shows another while hovered.
  virtual int32_t GetImageIndex(bool /*Hot*/) const { return ImageIndex; }
  int32_t GetImageListTag() const { return ImageList ? ImageList->Tag : ImageListTag; }
  // The image list's image size in screen pixels (0 without a list).
  int32_t GetImageWidth() const { return ImageList ? ImageList->GetWidth() : 0; }
  int32_t GetImageHeight() const { return ImageList ? ImageList->GetHeight() : 0; }
  // A new opaque bitmap of image Index over Background (white when none); null when the list
  // has no such image. The writers store this picture.
  std::unique_ptr<TBitmapGraphic> ImageAsGraphic(int32_t Index, TColor Background) const;

  TQLStyleLength GetBoxWidth(const TQLStyle& Sheet) const override;
  TQLStyleLength GetBoxHeight(const TQLStyle& Sheet) const override;
  void PaintBox(TCanvas& Canvas, const TRect& Box, TQLItemDrawStates State,
                const TQLStyle& Sheet) override;
  // For printing: Bkgnd filled with BackgroundColor (unless none), then the image at (0, 0).
  bool PrintToBitmap(TBitmap& Bkgnd) const;

  TImageList* ImageList = nullptr;  // not owned
  int32_t ImageListTag = 0;
  int32_t ImageIndex = 0;
  bool NoHTMLImageSize = false;
  std::u16string Alt;
};

// An image-list image that is a hyperlink and shows HotImageIndex while the mouse is over it.
class TQLHotspotItemInfo : public TQLBulletItemInfo {
 public:
  static constexpr int32_t kHotImageIndexProp = 201;

  TQLHotspotItemInfo() { StyleNo = qlsHotspot; }
  TQLHotspotItemInfo(int32_t AImageIndex, int32_t AHotImageIndex, TImageList* AImageList,
                     TQLVAlign AVAlign)
      : TQLBulletItemInfo(AImageIndex, AImageList, AVAlign), HotImageIndex(AHotImageIndex) {
    StyleNo = qlsHotspot;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLHotspotItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  int32_t GetImageIndex(bool Hot) const override { return Hot ? HotImageIndex : ImageIndex; }

  int32_t HotImageIndex = 0;
};

// A new opaque bitmap of image Index of ImageList over Background (white when none); null
// without a list or such an image.
std::unique_ptr<TBitmapGraphic> QLImageListImageAsGraphic(const TImageList* ImageList,
                                                          int32_t Index, TColor Background);

}  // namespace vellumo::rtf
