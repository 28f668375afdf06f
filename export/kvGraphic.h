// A picture held by the export engine as an image resource: decoded pixels (a platform
// bitmap, with straight alpha for transparent pictures) or JPEG bytes kept as they are
// so that the writer can pass them through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo::kvexport {

// What the frame header of a JPEG says: size, component count and whether an Adobe
// marker asks for inverted CMYK. Ok is false when no frame header lies inside the data.
struct TkvJPEGInfo {
  bool Ok = false;
  int32_t Width = 0, Height = 0, Components = 0;
  bool AdobeInverted = false;
};
TkvJPEGInfo ReadJPEGInfo(const uint8_t* Data, size_t Size);

// A PNG whose compressed rows a PDF can take as they are: not interlaced, grey (1 to 16
// bits) or RGB (8 or 16 bits), without transparency. Ok is false for any other PNG.
struct TkvPNGInfo {
  bool Ok = false;
  int32_t Width = 0, Height = 0, Colors = 0, BitsPerComponent = 0;
  std::vector<uint8_t> ImageData;  // the IDAT chunks joined: a zlib stream of filtered rows
};
TkvPNGInfo ReadPNGInfo(const uint8_t* Data, size_t Size);
// Whether the compressed rows of a PNG that ReadPNGInfo accepted inflate to every row its
// header promises, each with a valid filter type: data a reader can take as they are.
// Costs one inflate of the data, nothing is kept.
bool PNGImageDataComplete(const TkvPNGInfo& Info);

class TkvGraphic {
 public:
  enum TKind { gkBitmap, gkJPEG, gkPNG };

  // A copy of the bitmap's pixels. A 32-bit bitmap whose alpha is not all opaque
  // counts as transparent (its alpha is straight).
  static std::shared_ptr<TkvGraphic> FromBitmap(const TBitmap& Bitmap);
  // Takes the bitmap as it is (no copy).
  static std::shared_ptr<TkvGraphic> AdoptBitmap(std::unique_ptr<TBitmap> Bitmap);
  // JPEG bytes; raises EInvalidGraphic when they hold no readable frame header.
  static std::shared_ptr<TkvGraphic> FromJPEG(std::vector<uint8_t> Data);
  // PNG file bytes whose rows a PDF takes as they are (ReadPNGInfo); raises
  // EInvalidGraphic for any other PNG.
  static std::shared_ptr<TkvGraphic> FromPNG(std::vector<uint8_t> Data);

  TKind Kind() const { return FKind; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Empty() const { return FWidth <= 0 || FHeight <= 0; }
  bool Transparent() const { return FTransparent; }
  const TkvJPEGInfo& JPEGInfo() const { return FJPEG; }
  const std::vector<uint8_t>& JPEGData() const { return FData; }
  // The PNG file bytes of a gkPNG picture.
  const std::vector<uint8_t>& PNGData() const { return FData; }
  // The pixels (a JPEG is decoded on first use).
  TBitmap& Bitmap();
  // Drops the pixels and bytes once a writer has stored the picture for good (the size,
  // kind and digest stay), so that long documents keep memory bounded.
  void ReleasePixels() {
    FBitmap.reset();
    FData.clear();
    FData.shrink_to_fit();
    FReleased = true;
  }
  bool Released() const { return FReleased; }
  // The raster operation a metafile blit drew this picture with.
  uint32_t CopyMode = cmSrcCopy;
  // Drawn again as it is (a header's picture on every page) where each drawing is a
  // resource of its own: the resources share this picture, and a writer keeps what it
  // wrote of it to write it again instead of coding the pixels anew.
  bool DrawnAgain = false;

  // The bytes whose digest identifies the picture: the JPEG bytes, or the size, pixel
  // format and rows of a bitmap.
  void Digest(uint8_t Out[16]);

 private:
  TKind FKind = gkBitmap;
  int32_t FWidth = 0, FHeight = 0;
  bool FTransparent = false;
  TkvJPEGInfo FJPEG;
  std::vector<uint8_t> FData;
  std::unique_ptr<TBitmap> FBitmap;
  bool FReleased = false;
};
using TkvGraphicPtr = std::shared_ptr<TkvGraphic>;

}  // namespace vellumo::kvexport
