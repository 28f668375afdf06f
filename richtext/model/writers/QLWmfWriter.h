// Old-style metafiles (WMF) written for RTF's \wmetafile pictures.
//
// This program keeps every metafile as an enhanced metafile (EMF) and has no record-by-record
// way back to the 16-bit format, whose records cannot hold world transforms, Bezier paths,
// alpha or EMF+ drawing. A WMF made here draws the picture as one bitmap stretched over its
// frame, and may carry an enhanced metafile whole in its comment records (the chunks that
// readers able to take the better picture read back, byte for byte). Readers that know those
// comments get the enhanced metafile unchanged; the others show the bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

struct TQLWmfPicture {
  // The picture's frame in logical units (1 to 32767 each way) and the units per inch
  // written in the placeable header.
  int32_t Width = 0, Height = 0;
  int32_t Inch = 96;
  // The mapping mode is anisotropic (the picture is stretched to the size a reader gives
  // it); else the text mode, one logical unit a pixel.
  bool Anisotropic = true;
  // The drawing: a 24-bit bitmap stretched over the frame; none when null or empty.
  const TBitmap* Drawing = nullptr;
  // An enhanced metafile carried in the comment records; none when empty.
  std::vector<uint8_t> Emf;
};

// The placeable WMF file of Picture (its 22-byte placeable header first). Raises
// EInvalidGraphic when the frame is empty or does not fit the format's 16-bit coordinates,
// or the drawing is not a 24-bit bitmap.
std::vector<uint8_t> QLMakeWmf(const TQLWmfPicture& Picture);

// Picture as a 24-bit bitmap of its size: pixels of a 32-bit picture are laid over white
// by their alpha (transparent pixels come out white, as on paper); other formats are
// converted.
void QLOpaqueBitmapOf(const TBitmap& Picture, TBitmap& Out);

}  // namespace vellumo::rtf
