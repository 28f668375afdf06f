// The rich-text engine's graphic handler: the one place that knows which picture class serves
// which format, recognises a format from the leading bytes of picture data, creates, loads,
// clones and converts graphics, and finds the single bitmap inside a metafile. One instance
// serves the process (QLGlobalGraphicHandler); it is made on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

enum TQLGraphicType : uint8_t {
  qlgtBitmap,
  qlgtIcon,
  qlgtMetafile,
  qlgtJPEG,
  qlgtPNG,
  qlgtGIF,
  qlgtTIFF,
  qlgtOther
};

class TQLGraphicHandler {
 public:
  TQLGraphicHandler();
  virtual ~TQLGraphicHandler() = default;

  // The format of picture data from its first bytes; fewer than 44 bytes give qlgtOther.
  static TQLGraphicType GetDataGraphicType(const uint8_t* Buffer, size_t Size);
  // The same from the stream's position, which is left where it was.
  static TQLGraphicType GetStreamGraphicType(TStream& Stream);

  virtual std::string GetGraphicExt(const TGraphic& Graphic) const;
  virtual TQLGraphicType GetGraphicType(const TGraphic& Graphic) const;
  virtual std::string GetGraphicClassByType(TQLGraphicType Type) const;
  virtual bool IsTransparent(const TGraphic& Graphic) const;
  bool IsVectorGraphic(const TGraphic& Graphic) const {
    return GetGraphicType(Graphic) == qlgtMetafile;
  }
  bool IsResizeable(const TGraphic& Graphic) const { return GetGraphicType(Graphic) != qlgtIcon; }
  bool IsHTMLGraphic(const TGraphic& Graphic) const;
  void RegisterHTMLGraphicFormat(const std::string& ClassName);
  // The registered class of that name; "TPNGObject" (any case) is the PNG class. Empty when
  // the name is not registered.
  std::string GetGraphicClass(const std::string& ClassName) const;
  void SetDefaultGraphicClass(TQLGraphicType Type, const std::string& ClassName);

  // Null when the type has no class.
  std::unique_ptr<TGraphic> CreateGraphicByType(TQLGraphicType Type) const;
  std::unique_ptr<TGraphic> CreateGraphic(const std::string& ClassName) const;
  // Null for data of no known format or data the class cannot read; never raises.
  std::unique_ptr<TGraphic> LoadFromStream(TStream& Stream) const;
  std::unique_ptr<TGraphic> LoadFromFile(const std::string& FileName) const;
  std::unique_ptr<TGraphic> Clone(const TGraphic* Graphic) const;
  virtual void AfterImportGraphic(TGraphic&) {}
  void AfterLoadMetafile(TGraphic& Graphic) const;
  // A metafile's size in hundredths of a millimetre; (0, 0) for other graphics.
  void GetMetafileMMSize(const TGraphic& Graphic, int32_t& Width, int32_t& Height) const;
  bool IsEnhancedMetafile(const TGraphic& Graphic) const;
  void SetMetafileEnhanced(TGraphic& Graphic, bool Enhanced) const;
  // 0 for other graphics; the width in pixels for a bitmap of fewer than two rows; else the
  // bytes of one row.
  int GetBitmapScanLineWidth(const TGraphic& Graphic) const;

  // The graphic drawn into a new bitmap; when the graphic cannot give its pixels, a white
  // bitmap of its size.
  std::unique_ptr<TBitmap> ToBitmap(const TGraphic& Graphic) const;
  void AssignToBitmap(const TGraphic& Graphic, TBitmap& Bitmap) const;
  // The bitmap of an enhanced metafile that holds nothing but one bitmap record; null
  // otherwise. The record's header and bits are checked against the record's size and the
  // size of the bitmap they describe.
  std::unique_ptr<TGraphic> ExtractBitmapFromMetafile(const TGraphic& Graphic) const;
  bool CanConvertIconToPng() const { return true; }
  // An icon as a PNG picture with an alpha channel; null for other graphics.
  std::unique_ptr<TGraphic> IconToPng(const TGraphic& Graphic) const;

 private:
  std::string FDefaultGraphicClasses[8];
  std::vector<std::string> FHTMLGraphicFormats;
};

// The process-wide handler.
TQLGraphicHandler& QLGlobalGraphicHandler();

}  // namespace vellumo::rtf
