// Encoders shared by the PDF writer's page, image and thumbnail code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace vellumo::kvexport {

// zlib's deflate at its default level.
std::string DeflateData(const uint8_t* Data, size_t Size);
std::string DeflateData(const std::string& S);
// The rows of a bitmap as packed 8-bit red, green, blue, top row first.
std::string BitmapToRGBStream(TBitmap& Source);
// A 24-bit copy of a picture with alpha, composed over white.
std::unique_ptr<TBitmap> OpaqueCopy(TBitmap& Source);
// The JPEG encoding of a bitmap at a quality (a picture one pixel high is made two high).
std::vector<uint8_t> BitmapToJPEGStream(TBitmap& Source, int Quality);
// A 1-bit stencil of a picture with alpha: bit 1 (masked) where alpha is below one half.
std::string AlphaToStencil(TBitmap& Source);

}  // namespace vellumo::kvexport
