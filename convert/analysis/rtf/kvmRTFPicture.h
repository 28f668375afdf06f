// A picture of the RTF writer: a drawing shape whose picture property holds the picture
// data, PNG (from a bitmap, white transparent, or a PNG file passed through) or JPEG
// (compressed bytes passed through).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/analysis/rtf/kvmRTFWriter.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::kvconv::rtf {

// The compressed bytes of a PNG file go into IDAT chunks of this size, the rest into one
// more chunk (of length 0 when the size is a multiple of it).
constexpr size_t kPngChunkSize = 10240;

// A PNG file of the bitmap: truecolour, 8 bits per sample, the rows read from the bitmap's
// memory and compressed with zlib at level 9, TransparentColor (0x00BBGGRR; its low three
// bytes are red, green, blue) as the tRNS colour. Raises EInvalidGraphic for an empty bitmap
// and Exception when compression fails.
std::string BitmapToPng(const TBitmap& Bitmap, uint32_t TransparentColor);

enum TkvRTFPictureFormat { rpfPNG, rpfJPEG };

class TkvRTFPicture : public TkvRTFElement {
 public:
  // A picture of a bitmap, written as PNG.
  explicit TkvRTFPicture(std::shared_ptr<const TBitmap> ABitmap)
      : Format(rpfPNG), FBitmap(std::move(ABitmap)) {}
  // A picture of the data of a JPEG or PNG file, written as they are.
  explicit TkvRTFPicture(std::string AData, TkvRTFPictureFormat AFormat = rpfJPEG)
      : Format(AFormat), FData(std::move(AData)) {}
  // The shape with its picture (pixels are written as twips × 15).
  std::string Encode() override;
  // The blip keyword and the data as hexadecimal text.
  std::string EncodePictureData();
  const TkvRTFPictureFormat Format;
  // The shape's box in pixels.
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool BehindText = false;

 private:
  std::shared_ptr<const TBitmap> FBitmap;
  std::string FData;
};

// A picture of the encoded data of a picture file: JPEG and PNG data as they are, any other
// raster format decoded and written as PNG. Raises the codec's error for data it cannot read.
std::unique_ptr<TkvRTFPicture> PictureOfFile(std::string Data);

}  // namespace vellumo::kvconv::rtf
