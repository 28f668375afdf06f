// TGraphic: one interface over the picture classes of every format (bitmaps, JPEG, PNG, GIF,
// TIFF, icons, metafiles), a registry of those classes by class name and file extension, and
// TPicture, which holds one graphic of whatever class a file needs.
//
// The picture classes themselves stay as they are; each format library wraps its class in a
// TGraphic and registers it (RegisterCodecGraphics in platform/codecs, RegisterMetafileGraphic
// in platform/metafile). TBitmap's own wrapper is here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TGraphic {
 public:
  virtual ~TGraphic() = default;
  // The class name of the picture class ("TBitmap", "TPngImage", "TMetafile", ...).
  virtual const char* ClassName() const = 0;
  virtual void LoadFromStream(TStream& Stream) = 0;
  virtual void SaveToStream(TStream& Stream) = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual bool Empty() const = 0;
  virtual bool GetTransparent() const { return false; }
  // Classes that can draw transparently take the flag; the others ignore it.
  virtual void SetTransparent(bool) {}
  // The picture in a bitmap: pf32bit with straight alpha for transparent pictures.
  virtual void AssignTo(TBitmap& Dest) const = 0;
  // A new graphic of the same class holding the same picture.
  virtual std::unique_ptr<TGraphic> Clone() const = 0;

  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
};

using TGraphicFactory = std::function<std::unique_ptr<TGraphic>()>;

// Registers a picture class by name, with the file extensions (lower case, without the dot)
// it reads. A second registration of a name replaces the first.
void RegisterGraphicClass(const std::string& ClassName, const std::vector<std::string>& Extensions,
                          TGraphicFactory Factory);
// A new graphic of the named class (matched exactly), or null when no such class is registered.
std::unique_ptr<TGraphic> CreateGraphicByClassName(const std::string& ClassName);
bool IsGraphicClassRegistered(const std::string& ClassName);
// The class registered for a file extension (with or without its dot, any case); empty when
// none.
std::string GraphicClassForExtension(std::string Extension);
// The first extension registered for a class; empty when none.
std::string GraphicExtensionForClass(const std::string& ClassName);

// A bitmap as a graphic.
class TBitmapGraphic : public TGraphic {
 public:
  const char* ClassName() const override { return "TBitmap"; }
  void LoadFromStream(TStream& Stream) override { FBitmap.LoadFromStream(Stream); }
  void SaveToStream(TStream& Stream) override { FBitmap.SaveToStream(Stream); }
  int GetWidth() const override { return FBitmap.GetWidth(); }
  int GetHeight() const override { return FBitmap.GetHeight(); }
  bool Empty() const override { return FBitmap.GetWidth() == 0 || FBitmap.GetHeight() == 0; }
  bool GetTransparent() const override { return FTransparent; }
  void SetTransparent(bool Value) override { FTransparent = Value; }
  void AssignTo(TBitmap& Dest) const override { Dest.Assign(FBitmap); }
  std::unique_ptr<TGraphic> Clone() const override;
  TBitmap& Bitmap() { return FBitmap; }
  const TBitmap& Bitmap() const { return FBitmap; }

 private:
  TBitmap FBitmap;
  bool FTransparent = false;
};

// One graphic of any registered class; loading a file picks the class by the extension.
class TPicture {
 public:
  TGraphic* Graphic() const { return FGraphic.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> Graphic) { FGraphic = std::move(Graphic); }
  std::unique_ptr<TGraphic> TakeGraphic() { return std::move(FGraphic); }
  // Raises EInvalidGraphic "Unknown picture file extension (.x)" for an extension no class
  // reads, and the class's own error for data it cannot read (the picture then stays empty).
  void LoadFromFile(const std::string& FileName);
  int GetWidth() const { return FGraphic ? FGraphic->GetWidth() : 0; }
  int GetHeight() const { return FGraphic ? FGraphic->GetHeight() : 0; }

 private:
  std::unique_ptr<TGraphic> FGraphic;
};

}  // namespace vellumo
