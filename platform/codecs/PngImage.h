// TPngImage: a PNG picture with an optional alpha channel kept as its own plane, so
// that callers can read and write transparency row by row (AlphaScanline).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/codecs/RawImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TPngImage {
 public:
  TPngImage();
  ~TPngImage();
  TPngImage(const TPngImage&) = delete;
  TPngImage& operator=(const TPngImage&) = delete;

  // Reads PNG data from the stream's position; raises EPNGError for data that are not a
  // readable PNG (the picture is then left as it was).
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Writes a bitmap as Assign(Bitmap) and SaveToStream would, taking its rows straight from
  // the bitmap: no copy of the picture is made.
  static void SaveBitmapToStream(const TBitmap& Bitmap, TStream& Stream);
  static void SaveBitmapToFile(const TBitmap& Bitmap, const std::string& FileName);

  void Assign(const TPngImage& Source);
  // Takes the bitmap's colours as an opaque picture (a 32-bit bitmap's fourth byte is
  // not taken as alpha: call CreateAlpha and fill AlphaScanline for transparency).
  void Assign(const TBitmap& Source);
  // Takes a 32-bit bitmap's fourth byte as straight alpha as well (other formats as Assign).
  void AssignWithAlpha(const TBitmap& Source);
  // pf32bit with straight alpha when the picture has an alpha channel; otherwise pf1bit,
  // pf8bit or pf24bit after the picture's own kind.
  void AssignTo(TBitmap& Dest) const;

  bool Empty() const { return FColor.Empty(); }
  int GetWidth() const { return FColor.Width; }
  int GetHeight() const { return FColor.Height; }
  // Bit depth of the samples in the file the picture came from (8 for assigned pictures).
  int GetBitDepth() const { return FBitDepth; }

  bool HasAlpha() const { return !FAlpha.empty(); }
  // Adds a fully opaque alpha channel (nothing when there is one).
  void CreateAlpha();
  // Drops the alpha channel.
  void RemoveTransparency();
  // The Row-th row of alpha values (0 transparent, 255 opaque); nullptr without alpha.
  // Raises EPNGError for a row outside the picture.
  uint8_t* AlphaScanline(int Row);
  // The colour of one pixel as 0xAARRGGBB.
  uint32_t GetPixelARGB(int X, int Y) const;

 private:
  TRawImage FColor;             // rpGray8, rpRGB24 or rpIndexed8
  std::vector<uint8_t> FAlpha;  // Width x Height, empty when opaque
  int FBitDepth = 8;
};

}  // namespace vellumo
