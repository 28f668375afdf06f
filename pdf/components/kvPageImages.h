// Settings and kinds of page images written by the document component.
#pragma once

#include <cstdint>

#include "platform/codecs/JPEGImage.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

// What SaveAsImage and SaveImageAsStream write.
enum TkvImageType { itBitmap, itJPEG, itEMF, itSinglePageTIFF, itMultiPageTIFF };

// Accepted by RenderToCanvas; it does not change the result.
enum TkvTextPrecision { tpAlignment, tpDefault };

// The settings of page images.
class TkvImageProperties {
 public:
  // Pixel format given to bitmaps before they are written (bitmap and TIFF output);
  // pfDevice keeps the rendered 32-bit page (written as 24-bit without alpha).
  TPixelFormat GetBMPpixelformat() const { return FPixelFormat; }
  void SetBMPpixelformat(TPixelFormat V) { FPixelFormat = V; }
  bool GetBMPMonochrome() const { return FMonoChrome; }
  void SetBMPMonochrome(bool V) { FMonoChrome = V; }
  // jf8Bit writes grey JPEG.
  TJPEGPixelFormat GetJPEGpixelformat() const { return FJPixelFormat; }
  void SetJPEGpixelformat(TJPEGPixelFormat V) { FJPixelFormat = V; }
  TJPEGScale GetJPEGScale() const { return FScale; }
  void SetJPEGScale(TJPEGScale V) { FScale = V; }
  bool GetJPEGSmoothing() const { return FSmoothing; }
  void SetJPEGSmoothing(bool V) { FSmoothing = V; }
  // 1 .. 100; 0 leaves the JPEG writer's default quality.
  uint8_t GetJPEGCompressionQuality() const { return FCompresssionQuality; }
  void SetJPEGCompressionQuality(uint8_t V) { FCompresssionQuality = V > 100 ? 100 : V; }
  int32_t GetxDPI() const { return FxDPI; }
  void SetxDPI(int32_t V) { FxDPI = V; }
  int32_t GetyDPI() const { return FyDPI; }
  void SetyDPI(int32_t V) { FyDPI = V; }

 private:
  TPixelFormat FPixelFormat = pfDevice;
  bool FMonoChrome = false;
  TJPEGPixelFormat FJPixelFormat = jf24Bit;
  TJPEGScale FScale = jsFullSize;
  bool FSmoothing = false;
  uint8_t FCompresssionQuality = 0;
  int32_t FxDPI = 96;
  int32_t FyDPI = 96;
};

// Writes Bitmap as a BMP file whose header carries Dpi as its resolution (both
// pixels-per-metre fields, as full 32-bit values).
void kvWriteBmpWithResolution(TBitmap& Bitmap, TStream& Out, int32_t Dpi);

// The most pixels of a page picture that SaveAsImage and SaveImageAsStream draw at once
// (2^25 by default; 0 or less restores it): a larger page is drawn in bands of rows, each
// handed to the file's encoder as it is drawn. The pictures are the same whatever the bands.
void kvSetPageBandPixels(int64_t Pixels);

}  // namespace vellumo
