// The image classes of this library as TGraphic objects: JPEG, PNG, GIF, TIFF and icons (and
// the bitmap wrapper of platform/graphics), registered by class name and extension.
#pragma once

#include "platform/codecs/GIFImage.h"
#include "platform/codecs/Icon.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/graphics/Graphic.h"

namespace vellumo {

// Registers TBitmap, TIcon, TJPEGImage, TPngImage, TGIFImage and TTIFFImage (once; later
// calls do nothing).
void RegisterCodecGraphics();

// A picture class of this library as a graphic. Image is the picture object itself.
template <class T>
class TCodecGraphic : public TGraphic {
 public:
  explicit TCodecGraphic(const char* Name) : FName(Name) {}
  const char* ClassName() const override { return FName; }
  void LoadFromStream(TStream& Stream) override { Image.LoadFromStream(Stream); }
  void SaveToStream(TStream& Stream) override { Image.SaveToStream(Stream); }
  int GetWidth() const override { return Image.GetWidth(); }
  int GetHeight() const override { return Image.GetHeight(); }
  bool Empty() const override { return Image.GetWidth() == 0 || Image.GetHeight() == 0; }
  bool GetTransparent() const override;
  void AssignTo(TBitmap& Dest) const override;
  std::unique_ptr<TGraphic> Clone() const override {
    auto copy = std::make_unique<TCodecGraphic<T>>(FName);
    if (!Empty()) {
      TMemoryStream data;
      const_cast<T&>(Image).SaveToStream(data);
      data.SetPosition(0);
      copy->Image.LoadFromStream(data);
    }
    return copy;
  }

  T Image;

 private:
  const char* FName;
};

using TJPEGGraphic = TCodecGraphic<TJPEGImage>;
using TPngGraphic = TCodecGraphic<TPngImage>;
using TGIFGraphic = TCodecGraphic<TGIFImage>;
using TTIFFGraphic = TCodecGraphic<TTIFFImage>;
using TIconGraphic = TCodecGraphic<TIcon>;

}  // namespace vellumo
