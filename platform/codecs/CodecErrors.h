// The errors the image codecs raise. All are EInvalidGraphic, like the bitmap's own
// BMP errors, so a caller that only wants to know "this picture cannot be read"
// catches one class; each format has its own class beneath for those who care.
#pragma once

#include "platform/graphics/Graphics.h"

namespace vellumo {

// Root of the errors the image codecs raise for data they cannot read or write; an
// EInvalidGraphic like the bitmap's own BMP errors, so callers catch one class.
class EInvalidImage : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

class EJPEG : public EInvalidImage {
 public:
  using EInvalidImage::EInvalidImage;
};
class EPNGError : public EInvalidImage {
 public:
  using EInvalidImage::EInvalidImage;
};
class EGIFError : public EInvalidImage {
 public:
  using EInvalidImage::EInvalidImage;
};
class ETIFFError : public EInvalidImage {
 public:
  using EInvalidImage::EInvalidImage;
};
class EIconError : public EInvalidImage {
 public:
  using EInvalidImage::EInvalidImage;
};

}  // namespace vellumo
