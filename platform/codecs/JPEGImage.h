// TJPEGImage: a JPEG picture. It keeps the compressed bytes as loaded (saving an
// unchanged picture writes them back untouched) and decodes them into a bitmap on
// demand, at the chosen scale, in colour or grey. A bitmap assigned to it is
// compressed with CompressionQuality when the picture is saved or Compress is called.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/RawImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

enum TJPEGPixelFormat { jf24Bit, jf8Bit };
enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };
using TJPEGQualityRange = int;  // 1 .. 100

class TJPEGImage {
 public:
  static constexpr TJPEGQualityRange DefaultQuality = 90;

  TJPEGImage();
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Reads JPEG data from the stream's position to its end. Raises EJPEG when the data
  // are not a readable JPEG (the picture is then left as it was).
  void LoadFromStream(TStream& Stream);
  // Writes the JPEG data, compressing an assigned bitmap first.
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Compresses rows handed over one at a time straight into the stream, with the quality
  // and grey settings (and the resolution the rows carry), so that neither the picture nor
  // its file is held whole; the picture held is left as it is.
  void SaveRowsToStream(const TRawRows& Rows, TStream& Stream) const;

  void Assign(const TJPEGImage& Source);
  // Takes a copy of the bitmap's picture; it is compressed when first needed. A
  // resolution (dots per inch, both above 0) is recorded in the JFIF header.
  void Assign(const TBitmap& Source, double XDPI = 0, double YDPI = 0);
  // Decodes into Dest with the current scale, grey and pixel-format settings.
  void AssignTo(TBitmap& Dest);

  // The decoded picture, made on first use and kept until a setting or the data change.
  const TBitmap& GetBitmap();
  // Compresses an assigned bitmap now (nothing when the data are current).
  void Compress();
  // Decodes now.
  void DIBNeeded();
  // The compressed JPEG bytes (compressing first when needed).
  const std::vector<uint8_t>& GetData();

  bool Empty() const;
  // Size of the picture as decoded with the current scale.
  int GetWidth() const;
  int GetHeight() const;

  TJPEGQualityRange GetCompressionQuality() const { return FQuality; }
  // Values outside 1 .. 100 are clamped; the next compression uses the new quality.
  void SetCompressionQuality(TJPEGQualityRange Value);
  bool GetGrayscale() const { return FGrayscale; }
  void SetGrayscale(bool Value);
  // jf8Bit decodes to 8 bits per pixel (grey, or 256 colours for colour pictures) and
  // compresses in grey.
  TJPEGPixelFormat GetPixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TJPEGPixelFormat Value);
  TJPEGScale GetScale() const { return FScale; }
  void SetScale(TJPEGScale Value);
  bool GetSmoothing() const { return FSmoothing; }
  void SetSmoothing(bool Value);

 private:
  void FreeBitmap();

  std::vector<uint8_t> FData;        // compressed bytes; empty when only a bitmap is held
  bool FDataStale = false;           // FSource holds a newer picture than FData
  TRawImage FSource;                 // picture assigned from a bitmap, waiting for compression
  std::unique_ptr<TBitmap> FBitmap;  // decoded picture
  int32_t FFullWidth = 0, FFullHeight = 0;
  TJPEGQualityRange FQuality = DefaultQuality;
  bool FGrayscale = false;
  TJPEGPixelFormat FPixelFormat = jf24Bit;
  TJPEGScale FScale = jsFullSize;
  bool FSmoothing = true;
};

}  // namespace vellumo
