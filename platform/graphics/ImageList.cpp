/*
 * Keeps pictures of one size as 32-bit bitmaps with straight alpha and paints one of them onto a
 * canvas. Add converts a bitmap of another format or size once, so Draw can go from the stored
 * pixels to a premultiplied scratch bitmap and hand that to AlphaBlend. Drawing leaves the stored
 * image unchanged, and an index stays valid until Clear.
 */
#include "platform/graphics/ImageList.h"

#include <algorithm>
#include <string>

namespace vellumo {

int TImageList::Add(const TBitmap& Image) {
  auto copy = std::make_unique<TBitmap>(FWidth, FHeight, pf32bit);
  TBitmap source;
  source.Assign(Image);
  source.SetPixelFormat(pf32bit);
  const int w = std::min(FWidth, source.GetWidth()), h = std::min(FHeight, source.GetHeight());
  // A 32-bit image whose fourth bytes are all 0 holds no alpha channel: it is opaque.
  bool hasAlpha = false;
  // The format is asked of Image, since source has already been converted to pf32bit and would no
  // longer tell. The scan ends at the first non-zero alpha byte.
  if (Image.GetPixelFormat() == pf32bit)
    for (int y = 0; y < h && !hasAlpha; ++y)
      for (int x = 0; x < w && !hasAlpha; ++x) hasAlpha = source.ScanLine(y)[4 * x + 3] != 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = source.ScanLine(y);
    uint8_t* d = copy->ScanLine(y);
    for (int x = 0; x < w; ++x) {
      d[4 * x] = s[4 * x];
      d[4 * x + 1] = s[4 * x + 1];
      d[4 * x + 2] = s[4 * x + 2];
      d[4 * x + 3] = hasAlpha ? s[4 * x + 3] : 255;
    }
  }
  FImages.push_back(std::move(copy));
  return Count() - 1;
}

const TBitmap& TImageList::GetImage(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EInvalidGraphic("Image index out of bounds (" + std::to_string(Index) + ")");
  return *FImages[Index];
}

void TImageList::Draw(TCanvas& Canvas, int X, int Y, int Index, TColor BlendColor) const {
  if (Index < 0 || Index >= Count()) return;
  const TBitmap& image = *FImages[Index];
  // Premultiplied copy for the per-pixel blend; the blend colour takes a quarter.
  TBitmap work(FWidth, FHeight, pf32bit);
  const bool blend = BlendColor != clNone;
  const TColor rgb = blend ? ColorToRGB(BlendColor) : 0;
  const int bc[3] = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* s = image.ScanLine(y);
    uint8_t* d = work.ScanLine(y);
    for (int x = 0; x < FWidth; ++x) {
      const int a = s[4 * x + 3];
      for (int c = 0; c < 3; ++c) {
        int v = s[4 * x + c];
        // Adding 2 rounds to nearest: v 101 with blend 200 gives (303 + 200 + 2) / 4 = 126, where
        // plain division gives 125.
        if (blend) v = (v * 3 + bc[c] + 2) / 4;
        d[4 * x + c] = static_cast<uint8_t>((v * a + 127) / 255);
      }
      d[4 * x + 3] = static_cast<uint8_t>(a);
    }
  }
  Canvas.AlphaBlend(X, Y, FWidth, FHeight, work, 0, 0, FWidth, FHeight, 255, AC_SRC_ALPHA);
}

}  // namespace vellumo
