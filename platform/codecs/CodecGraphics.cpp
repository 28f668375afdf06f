/*
 * Fills in what the graphic wrapper template leaves open for each picture class, and registers the
 * classes with the graphics registry. Transparency is a fixed answer per class that does not look
 * at the loaded picture, while drawing is passed on to the wrapped image. RegisterCodecGraphics
 * ties class names and extensions to factories that make empty graphics, which are then loaded
 * through the TGraphic interface.
 */
#include "platform/codecs/CodecGraphics.h"

#include <mutex>

namespace vellumo {

template <>
bool TCodecGraphic<TJPEGImage>::GetTransparent() const {
  return false;
}
template <>
bool TCodecGraphic<TPngImage>::GetTransparent() const {
  return true;
}
template <>
bool TCodecGraphic<TGIFImage>::GetTransparent() const {
  return true;
}
template <>
bool TCodecGraphic<TTIFFImage>::GetTransparent() const {
  return false;
}
template <>
bool TCodecGraphic<TIcon>::GetTransparent() const {
  return true;
}

template <>
void TCodecGraphic<TPngImage>::AssignTo(TBitmap& Dest) const {
  Image.AssignTo(Dest);
}
template <>
void TCodecGraphic<TTIFFImage>::AssignTo(TBitmap& Dest) const {
  Image.AssignTo(Dest);
}
template <>
void TCodecGraphic<TIcon>::AssignTo(TBitmap& Dest) const {
  Image.AssignTo(Dest);
}
template <>
void TCodecGraphic<TGIFImage>::AssignTo(TBitmap& Dest) const {
  // TGIFImage::AssignTo is not const because drawing moves its cached composer; the stored frames
  // stay unchanged.
  const_cast<TGIFImage&>(Image).AssignTo(Dest);
}
template <>
void TCodecGraphic<TJPEGImage>::AssignTo(TBitmap& Dest) const {
  const_cast<TJPEGImage&>(Image).AssignTo(Dest);
}

void RegisterCodecGraphics() {
  static std::once_flag once;
  // Concurrent callers wait here until the list is complete. If a registration throws, the flag
  // stays unset and the next call starts again from the first class.
  std::call_once(once, [] {
    RegisterGraphicClass("TBitmap", {"bmp", "dib"},
                         [] { return std::make_unique<TBitmapGraphic>(); });
    RegisterGraphicClass("TIcon", {"ico", "cur"},
                         [] { return std::make_unique<TIconGraphic>("TIcon"); });
    RegisterGraphicClass("TJPEGImage", {"jpg", "jpeg", "jpe", "jfif"},
                         [] { return std::make_unique<TJPEGGraphic>("TJPEGImage"); });
    RegisterGraphicClass("TPngImage", {"png"},
                         [] { return std::make_unique<TPngGraphic>("TPngImage"); });
    RegisterGraphicClass("TGIFImage", {"gif"},
                         [] { return std::make_unique<TGIFGraphic>("TGIFImage"); });
    RegisterGraphicClass("TTIFFImage", {"tif", "tiff"},
                         [] { return std::make_unique<TTIFFGraphic>("TTIFFImage"); });
  });
}

}  // namespace vellumo
