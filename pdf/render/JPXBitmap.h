// A bitmap that reads JPEG 2000 data (a JP2 file or a raw codestream) through the pixel
// decoder of JPXDecoder.h into an 8-bit grey, 24-bit or 32-bit bitmap, and writes a bitmap
// as a JP2 file through OpenJPEG.
#pragma once

#include <cstdint>

#include "pdf/render/JPXDecoder.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

class TkvJPXBitmap : public TBitmap {
 public:
  TkvJPXBitmap() = default;

  bool GetLosslessCompression() const { return FLossless; }
  void SetLosslessCompression(bool AValue) { FLossless = AValue; }
  // 1..100.
  int GetCompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int AValue) {
    FQuality = AValue < 1 ? 1 : (AValue > 100 ? 100 : AValue);
  }

  // Decodes from the stream's position to its end. A stream that starts with a PNG
  // signature leaves the bitmap as it is. Raises EJpeg2000Error "Unknown JPEG 2000 file
  // type" or "JPEG 2000 image decoding failed"; a failed load leaves the bitmap as it was.
  void LoadFromStream(TStream& Stream) override;
  // Appends a JP2 file of the bitmap.
  void SaveToStream(TStream& Stream) override;
  // Whether the last load gave a 32-bit bitmap whose fourth byte is alpha.
  bool GetAlphaDefined() const { return FAlphaDefined; }

  // The layer rate used when saving: 0 for lossless, else from the size and the quality.
  static float CompressionRate(int64_t AWidth, int64_t AHeight, int AComponents, int AQuality,
                               bool ALossless);

 private:
  bool FLossless = false;
  int FQuality = 80;
  bool FAlphaDefined = false;
};

}  // namespace vellumo
