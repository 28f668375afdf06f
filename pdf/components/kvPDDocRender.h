// The kit's page rendering entry points over the rasteriser (pdf/render/raster): a
// page recorded as an EMF+ metafile into a stream, played onto a canvas, or drawn
// straight onto a canvas' bitmap. A "device context" of the original interface is a
// TCanvas here. Page numbers are 1-based; a rotation is 0, ±90, ±180 or ±270 degrees
// (clockwise), added to the page's own /Rotate; other angles draw nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pdf/text/PDFont.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDocument;
class TkvPDResource;
class TCanvas;

// Called by EnumFonts for each font: the font, its name (the handler may change its copy)
// and Cancel, which the handler sets to stop the enumeration.
using TkvPDEnumFontEvent = std::function<void(TkvPDFont* Font, std::string& Name, bool& Cancel)>;

// The fonts the pages of one document use, and the embedding of installed TrueType
// programs into the fonts that lack one. These are document operations, but the document
// (pdf/core) sits below the font objects (pdf/text), so they live here, beside the page
// rendering entry points, over a document the caller keeps alive for as long as this
// object. The font objects are made on first use, one list per page from that page's
// /Font resources, and owned here; after the document loads another file, make a new one.
class TkvPDDocFonts {
 public:
  explicit TkvPDDocFonts(TkvPDDocument& ADoc);
  ~TkvPDDocFonts();
  TkvPDDocFonts(const TkvPDDocFonts&) = delete;
  TkvPDDocFonts& operator=(const TkvPDDocFonts&) = delete;

  // The fonts of every page, in page order (a font shared by several pages is listed once
  // per page). Every call appends the fonts of all pages again to the one list it keeps:
  // a second call returns each font twice. Callers have always seen it so; clear the list
  // yourself (the reference is writable) if you need a fresh one.
  std::vector<TkvPDFont*>& GetFontList();
  // The fonts of the /Font resources of page APageNum (1-based), in the dictionary's
  // order; nullptr when there is no such page, it has no resources or no fonts.
  const std::vector<TkvPDFont*>* GetFontList(int32_t APageNum);

  // Every non-embedded TrueType font of the pages gets the program of the installed face
  // of its name embedded in full.
  void EmbedUsedTrueTypeFonts();
  // The same for the fonts whose face name (the font's name without blanks, "-", ",",
  // "Bold" and "Italic") and styles are AFontName and AFontStyles; with an empty name and
  // no styles, every such font. etNone and etSubset embed nothing (there is no subsetter).
  // A face that is not a TrueType program (a CFF-flavoured OpenType face) is not embedded:
  // a font descriptor carries a TrueType program only. Returns the number of font
  // descriptors that received a program.
  int32_t EmbedUsedTrueTypeFonts(const std::string& AFontName, TFontStyles AFontStyles,
                                 TkvPDFFontEmbeddingType AEmbedType);
  // The face name and styles EmbedUsedTrueTypeFonts matches a font by.
  static std::string FaceNameOf(const TkvPDFont& AFont, TFontStyles& AStyles);

  // Reports each font of pages FirstPage..LastPage (clipped to the document) once to
  // FontEnumEvent, or to OnEnumFontEvent when that argument is empty, until a handler
  // sets Cancel.
  void EnumFonts(int32_t FirstPage, int32_t LastPage, const TkvPDEnumFontEvent& FontEnumEvent = {});
  TkvPDEnumFontEvent OnEnumFontEvent;

 private:
  struct TPageFonts {
    std::unique_ptr<TkvPDResource> Resource;  // parent element of the fonts
    std::vector<std::unique_ptr<TkvPDFont>> Owned;
    std::vector<TkvPDFont*> List;
  };
  TPageFonts* PageFonts(int32_t APageNum);

  TkvPDDocument& FDoc;
  std::map<int32_t, std::unique_ptr<TPageFonts>> FPages;
  std::vector<TkvPDFont*> FAllFonts;
};

// The installed-font map (face name without blanks -> face name), built on the first
// call and kept (the document's system font list).
const std::map<std::string, std::string>& GetSystemFontList();

// Records page PageNum at hDPI x vDPI, turned by Rotate, as one EMF+ metafile (dual EMF
// and EMF+ with UseDualEMFPlus) appended to aImage, and rewinds aImage. False, with
// nothing written, when there is no such page or the angle is not a right angle.
bool RenderPageToEMF(TkvPDDocument& Doc, TStream& aImage, int32_t PageNum, double hDPI, double vDPI,
                     int32_t Rotate, bool AntiAliasing, bool Printing, bool UseDualEMFPlus = true);

// RenderPageToEMF into AStream; then, with a canvas, fills (0, 0, AWidth, AHeight) white
// and plays the picture into that rectangle. The rotation is applied once, when the page
// is recorded.
bool RenderPageToDC(TkvPDDocument& Doc, TCanvas* ACanvas, TStream& AStream, int32_t APageNum,
                    uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                    int32_t ARotationAngle, bool AntiAliasing, bool APrinting);
// RenderPageToDC with a scratch stream.
bool RenderToCanvas(TkvPDDocument& Doc, TCanvas& ACanvas, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                    bool AntiAliasing, bool APrinting);
// RenderPageToDC without a canvas: the page ends up in AEMFPlusStream.
bool RenderToMetafile(TkvPDDocument& Doc, TStream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                      int32_t ARotationAngle, bool AntiAliasing, bool APrinting);
// Plays a page metafile made earlier (from the stream's start) onto the canvas: the area
// (ALeft, ATop, AWidth, AHeight) is filled white and the picture, turned by
// ARotationAngle, fills it. Nothing for an empty stream; a stream that holds no
// metafile raises the metafile's error.
void RenderImageToDC(TStream& AEMFPlusStream, TCanvas& ACanvas, int32_t ALeft, int32_t ATop,
                     uint32_t AWidth, uint32_t AHeight, int32_t ARotationAngle);

// Whether Angle is a right angle this layer turns pages by; Normalized gets 0, 90, 180
// or 270.
bool kvRightAngle(int32_t Angle, int32_t& Normalized);

}  // namespace vellumo
