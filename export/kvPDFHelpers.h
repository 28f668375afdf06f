// Encoders shared by the PDF writer's page, image and thumbnail code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace vellumo::kvexport {

// zlib's deflate at Level (0 stored blocks .. 9; -1 and anything out of range: the library's
// default level).
std::string DeflateData(const uint8_t* Data, size_t Size, int Level = -1);
std::string DeflateData(const std::string& S, int Level = -1);
// The rows of a bitmap as packed 8-bit red, green, blue, top row first.
std::string BitmapToRGBStream(TBitmap& Source);
// A 24-bit copy of a picture with alpha, composed over a solid colour (white unless given).
std::unique_ptr<TBitmap> OpaqueCopy(TBitmap& Source, TColor Under = clWhite);
// The JPEG encoding of a bitmap at a quality (a picture one pixel high is made two high).
std::vector<uint8_t> BitmapToJPEGStream(TBitmap& Source, int Quality);
// The alpha of a picture as 8-bit grey rows (255 opaque), for a soft mask.
std::string AlphaToSoftMask(TBitmap& Source);
// A two-colour (pf1bit) picture as a 1-bit image: Data gets the smaller of its Group 4 fax
// code and its deflated rows, and the result is the dictionary entries that go with it
// (bits, colour space, filter, decode parameters): grey when the two colours are black and
// white, an indexed colour space otherwise.
// Fax 3 or 4 asks for that fax code whatever its size (deflated rows only when no code can
// be made); 0 takes the smaller of Group 4 and deflated rows.
// PadAlignedEnd: a Group 4 code that ends on a byte boundary gets one zero byte after its
// end-of-block (the coder that flushes at eight pending bits and always pads its end).
std::string BilevelImage(TBitmap& Source, std::vector<uint8_t>& Data, int Fax = 0,
                         bool PadAlignedEnd = false);
// A mask picture as 1-bit rows, first pixel in the high bit, rows padded to whole bytes:
// 1 where the pixel is light (masked out by a stencil mask), 0 where it is dark.
std::vector<uint8_t> MaskRows(TBitmap& Source);
// A name's characters as a name token carries them ("#" and two hexadecimal digits for
// delimiters, blanks and bytes outside the printable range).
std::string EscapeName(const std::string& Name);
// The bytes of the sRGB ICC profile shipped with the writer.
std::string SRGBProfile();

}  // namespace vellumo::kvexport
