// Moving pictures between the codecs' plain pixel buffer and the platform bitmap.
#pragma once

#include "platform/codecs/RawImage.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::codecs {

// The bitmap's pixels as a plain buffer: 1-, 4- and 8-bit bitmaps become rpIndexed8
// with their palette, 15-, 16- and 24-bit ones rpRGB24. A 32-bit bitmap becomes
// rpRGBA32 with its fourth byte as straight alpha, unless KeepAlpha is false or that
// byte is 0 everywhere (an unused fourth byte, as device-independent bitmaps have it):
// then rpRGB24.
TRawImage RawFromBitmap(const TBitmap& Bitmap, bool KeepAlpha);

// Fills Bitmap with the picture: rpGray8 as pf8bit with a grey palette, rpRGB24 as
// pf24bit, rpRGBA32 as pf32bit (fourth byte straight alpha), rpIndexed8 as pf1bit for
// a black and white palette, pf8bit otherwise, or pf32bit when palette entries carry
// transparency.
void RawToBitmap(const TRawImage& Image, TBitmap& Bitmap);

}  // namespace vellumo::codecs
