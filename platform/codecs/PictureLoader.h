// Recognising picture files by their leading bytes and decoding any of them into a
// bitmap: what a caller needs that only wants the pixels of "some image file".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

enum TImageFileFormat {
  iffUnknown,
  iffBMP,
  iffJPEG,
  iffPNG,
  iffGIF,
  iffTIFF,
  iffICO,
  iffCUR,
  iffEMF,
  iffWMF
};

// The format of the data from their first bytes (at most 44 are looked at).
TImageFileFormat DetectImageFileFormat(const uint8_t* Data, size_t Size);
// The same for a stream, read from its position, which is left unchanged.
TImageFileFormat DetectImageFileFormat(TStream& Stream);

// Decodes the picture from the stream's position into Dest: a BMP through the bitmap
// itself; a JPEG, PNG or GIF (its first frame), the first page of a TIFF, or the best
// picture of an icon or cursor through the image classes. Transparent pictures come
// as pf32bit with straight alpha. Raises EInvalidGraphic "Unknown picture format" for
// data of no raster format (metafiles included) and the codec's error for damaged data;
// Dest is changed only on success.
void LoadPictureToBitmap(TStream& Stream, TBitmap& Dest);

}  // namespace vellumo
