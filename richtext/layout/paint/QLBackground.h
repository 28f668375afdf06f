// TQLBackground: the picture behind a document, a table or a cell, with a placement style,
// drawn over a background colour at an opacity. On screen a large picture is painted from
// a down-scaled thumbnail.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

class TQLGraphicInterface;

enum TBackgroundStyle : uint8_t {
  bsNoBitmap,
  bsStretched,
  bsTiled,
  bsTiledAndScrolled,
  bsCentered,
  bsTopLeft,
  bsTopRight,
  bsBottomLeft,
  bsBottomRight
};

enum TQLItemBackgroundStyle : uint8_t { qlbsColor, qlbsStretched, qlbsTiled, qlbsCentered };

class TQLBackground {
 public:
  explicit TQLBackground(bool CreateBitmap);
  TQLBackground(const TQLBackground&) = delete;
  TQLBackground& operator=(const TQLBackground&) = delete;

  bool Empty() const;
  bool EmptyImage() const { return !FImage || FImage->Empty(); }
  bool Visible() const { return Style != bsNoBitmap && !EmptyImage(); }
  bool IsSemitransparent() const;
  // Scrolling must repaint everything unless the picture scrolls with the document.
  bool ScrollRequiresFullRedraw() const;
  void FreeImage();
  void FreeThumbnail();
  // With Copy the background keeps a copy of AImage; without it takes AImage over.
  void AssignImage(std::unique_ptr<TGraphic> AImage);
  void AssignImageCopy(const TGraphic* AImage);
  // Keeps a thumbnail of a picture larger than it is drawn (Width x Height for a stretched
  // picture, else its own size), made by the global thumbnail maker; drops it when the
  // picture is drawn at its own size.
  void UpdateThumbnail(int32_t Width, int32_t Height);

  // Paints the part Rect of a background whose area is (Left, Top, Width, Height), in the
  // same coordinates; HOffs and VOffs are the scroll position, which only the tiled-and-
  // scrolled style follows. With Clipping the output is clipped to Rect; the canvas state
  // is restored on every path. A colour other than clNone is filled first at Opacity
  // (100000 opaque) unless an opaque picture covers the area.
  void Draw(TCanvas& Canvas, const TRect& Rect, int32_t HOffs, int32_t VOffs, int32_t Left,
            int32_t Top, int32_t Width, int32_t Height, TColor Color, int32_t Opacity,
            bool Clipping, bool PrintSimulation, TQLGraphicInterface& GraphicInterface,
            bool AllowThumbnails);

  // Prints the part ARect (device pixels) of a background whose full area is AFullRect, in
  // the same coordinates; the picture's screen size is scaled to the device with Sad and
  // every placement is anchored on AFullRect, so a background cut across pages continues.
  // With TransparentDrawing the picture and a see-through colour are drawn straight onto
  // the canvas; without it a picture that covers the area is printed as an opaque bitmap
  // with the colour underneath. Thumbnails are never printed. The canvas state is restored.
  void Print(TCanvas& Canvas, const TRect& ARect, const TRect& AFullRect,
             const TQLScreenAndDevice& Sad, TColor Color, int32_t Opacity,
             bool TransparentDrawing, TQLGraphicInterface& GraphicInterface);
  // Gives the picture back to the caller; the background is left without one.
  std::unique_ptr<TGraphic> ReleaseImage();

  TQLItemBackgroundStyle GetItemBackStyle() const;
  void SetItemBackStyle(TQLItemBackgroundStyle Value);

  const TGraphic* Bitmap() const { return FImage.get(); }
  const TGraphic* Thumbnail() const { return FImageCopy.get(); }
  bool HasThumbnail() const { return FHasThumbnail; }

  TBackgroundStyle Style = bsNoBitmap;

 private:
  std::unique_ptr<TGraphic> FImageCopy;
  bool FHasThumbnail = false;
  std::unique_ptr<TGraphic> FImage;
};

}  // namespace vellumo::rtf
