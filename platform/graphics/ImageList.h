// A list of images of one size (list markers, picture hotspots): the images are 32-bit
// bitmaps with straight alpha, drawn transparently, optionally blended a quarter with a
// colour (the look of a selected image).
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

class TImageList {
 public:
  TImageList(int Width = 16, int Height = 16) : FWidth(Width), FHeight(Height) {}
  int GetWidth() const { return FWidth; }
  int GetHeight() const { return FHeight; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // Adds a copy of Image, cut or padded to the list's size (padding is transparent); a
  // bitmap without an alpha channel is opaque. Returns its index.
  int Add(const TBitmap& Image);
  void Clear() { FImages.clear(); }
  // The image at Index (pf32bit, straight alpha); raises EInvalidGraphic outside the list.
  const TBitmap& GetImage(int Index) const;
  // Draws image Index with its top-left corner at (X, Y): transparently, and with 25 % of
  // BlendColor mixed into its colours unless BlendColor is clNone. An index outside the
  // list draws nothing.
  void Draw(TCanvas& Canvas, int X, int Y, int Index, TColor BlendColor = clNone) const;

  // A number the owner gives the list (streams name image lists by it).
  int32_t Tag = 0;

 private:
  int FWidth, FHeight;
  std::vector<std::unique_ptr<TBitmap>> FImages;
};

}  // namespace vellumo
