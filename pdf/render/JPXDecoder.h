// JPEG 2000 decoding (a JP2 file or a raw codestream, through OpenJPEG) into a plain
// pixel buffer. It needs no graphics layer: the JPXDecode filter stream of the PDF core
// uses it, and TkvJPXBitmap wraps its result in a bitmap for the rasteriser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"  // EInvalidGraphic only (no code of the layer)

namespace vellumo {

class EJpeg2000Error : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

// Decoded samples, top row first, rows packed without padding. A pixel is one grey
// byte (Channels 1), B G R (3) or B G R A (4), the byte order of a 24- or 32-bit
// device-independent bitmap.
struct TkvJPXImage {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Channels = 0;
  std::vector<uint8_t> Pixels;

  const uint8_t* Row(int32_t Y) const { return Pixels.data() + size_t(Y) * RowBytes(); }
  uint8_t* Row(int32_t Y) { return Pixels.data() + size_t(Y) * RowBytes(); }
  size_t RowBytes() const { return size_t(Width) * size_t(Channels); }
};

// What the first bytes of JPEG 2000 data are.
enum TkvJPXFormat { jfUnknown, jfJP2, jfCodestream, jfPNG };
TkvJPXFormat kvJPXFormat(const uint8_t* Data, size_t Size);

// Decodes Size bytes of a JP2 file or codestream. Components map onto the pixel by
// their colour-space roles (sRGB, grey, sYCC converted to RGB; opacity to A); a
// component without a role is taken as R, G, B, then alpha in order. Samples of other
// depths are scaled to 8 bits, subsampled components repeated. Images above 2^28
// samples are refused before anything is allocated. Used receives how many bytes the
// decoder read. Raises EJpeg2000Error "Unknown JPEG 2000 file type" or "JPEG 2000 image
// decoding failed".
TkvJPXImage kvDecodeJPX(const uint8_t* Data, size_t Size, size_t* Used = nullptr);

// A 24-bit BMP file (bottom-up rows padded to 4 bytes) of the image: grey repeated into
// B, G and R, alpha dropped. An empty image gives the headers of a 0 x 0 bitmap.
std::vector<uint8_t> kvJPXImageToBmp24(const TkvJPXImage& Image);

}  // namespace vellumo
