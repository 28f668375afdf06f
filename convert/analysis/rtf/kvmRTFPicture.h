// A picture of the RTF writer: a drawing shape whose picture property holds the picture
// data, PNG (from a bitmap, white transparent, or a PNG file passed through) or JPEG
// (compressed bytes passed through).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/analysis/rtf/kvmRTFWriter.h"
#include "convert/core/word/kvWordDOMClasses.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvconv {

// A picture of a Word paragraph in the formatter's result: inline, standing in the text at
// its size, or floating, a shape at its place on the page (BoundingRect in points, page
// space). It keeps its own copy of the picture's bytes: the source document may be gone by
// the time the file is written.
class TkvWordPictureElement : public TkvFormatterImageElement {
 public:
  explicit TkvWordPictureElement(const std::vector<uint8_t>& ABytes)
      : FBytes(std::make_unique<TMemoryStream>(ABytes)) {
    Image = FBytes.get();
  }
  bool InLine = true;
  bool BehindText = false;
  int32_t Wrap = 3;  // as the writer's picture takes it

 private:
  std::unique_ptr<TMemoryStream> FBytes;
};

// A field of a Word paragraph in the formatter's result whose value depends on the page it
// stands on (a page number): written as a field with its instruction, Text being the result
// on the page copied, so that readers show each page's own value.
class TkvWordFieldElement : public TkvTextElement {
 public:
  std::u16string Instruction;
};

// A section of Word pages in the formatter's result, with the header and footer its first
// page shows (formatter paragraphs and tables, not owned).
class TkvWordFormatterSection : public TkvFormatterSection {
 public:
  TkvItemRefs HeaderItems, FooterItems;
};

// A text box of a Word paragraph: its paragraphs (formatter paragraphs, not owned) in a
// frame at its place on the page (Rect in points from the page's corner).
class TkvWordTextBoxElement : public TkvDocItem {
 public:
  TkVRectF Rect;
  TkvItemRefs Paragraphs;  // its paragraphs and tables, in order
  bool InHeader = false;  // the box stands in a page header or footer
  bool HasLine = false;   // a frame line of LineColor is drawn round it
  TkvRGBColor LineColor;
};

}  // namespace vellumo::kvconv

namespace vellumo::kvconv::rtf {

// The compressed bytes of a PNG file go into IDAT chunks of this size, the rest into one
// more chunk (of length 0 when the size is a multiple of it).
constexpr size_t kPngChunkSize = 10240;

// A PNG file of the bitmap: truecolour, 8 bits per sample, the rows read from the bitmap's
// memory and compressed with zlib at level 9, TransparentColor (0x00BBGGRR; its low three
// bytes are red, green, blue) as the tRNS colour. Raises EInvalidGraphic for an empty bitmap
// and Exception when compression fails.
std::string BitmapToPng(const TBitmap& Bitmap, uint32_t TransparentColor);

// PNG, JPEG, enhanced metafile, Windows metafile (without its placeable header).
enum TkvRTFPictureFormat { rpfPNG, rpfJPEG, rpfEMF, rpfWMF };

class TkvRTFPicture : public TkvRTFElement {
 public:
  // A picture of a bitmap, written as PNG.
  explicit TkvRTFPicture(std::shared_ptr<const TBitmap> ABitmap)
      : Format(rpfPNG), FBitmap(std::move(ABitmap)) {}
  // A picture of the data of a JPEG, PNG or metafile, written as they are.
  explicit TkvRTFPicture(std::string AData, TkvRTFPictureFormat AFormat = rpfJPEG)
      : Format(AFormat), FData(std::move(AData)) {}
  // The shape with its picture (pixels are written as twips × 15); an inline picture is the
  // picture group alone, which stands in the text like a character.
  std::string Encode() override;
  // The blip keyword and the data as hexadecimal text.
  std::string EncodePictureData();
  const TkvRTFPictureFormat Format;
  // The shape's box in pixels: from the column and the paragraph, or from the page's
  // corner when PageAnchored.
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool BehindText = false;
  bool InLine = false;
  bool PageAnchored = false;
  // How text flows round the shape (\shpwr): 1 above and below, 2 round its box, 3 not at
  // all (over or behind it).
  int32_t Wrap = 3;

 private:
  std::shared_ptr<const TBitmap> FBitmap;
  std::string FData;
};

// A picture of the encoded data of a picture file: JPEG, PNG and metafile data as they are
// (a Windows metafile without its placeable header), any other raster format decoded and
// written as PNG. Raises the codec's error for data it cannot read.
std::unique_ptr<TkvRTFPicture> PictureOfFile(std::string Data);

}  // namespace vellumo::kvconv::rtf
