// TGPMetafileGraphics: the GDI+-style graphics recording into a metafile.
//
// It has the drawing, transform, clip, state and mode operations of TGPGraphics under the
// same names and records each as EMF+ records carried in comment records: a header first,
// then for each call the objects it needs (paths, pens, brushes other than solid colours,
// images) and the drawing record, and an end-of-file record last. In "dual" mode every
// call is also recorded as GDI records through a recording canvas, so that a reader that
// does not know EMF+ still gets the picture (without anti-aliasing and alpha).
//
// It is a TGPGraphics: the drawing, transform, clip, state and mode operations are overrides
// that record, and the TGPGraphics part (on a one-bit page that is never drawn on) keeps the
// transform, page unit and scale, clip, saved states and modes, so the getters answer as on
// a bitmap. Context() is that page's: what is drawn through it directly is not recorded.
//
// Shapes other than paths and rectangles are recorded as paths. Brushes are recorded with
// their geometry (gradient end points as a rectangle and a transform, interpolation
// colours, wrap mode; texture images as PNG), regions as trees of rectangles, paths and
// combinations, text as strings or glyph runs with font and string-format objects.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo {

enum TEmfType { EmfTypeEmfOnly = 3, EmfTypeEmfPlusOnly = 4, EmfTypeEmfPlusDual = 5 };

// The page the TGPGraphics state lives on: a one-bit bitmap of the picture's size that is
// never drawn on (a base, so that it exists before the TGPGraphics part).
struct TGPMetafileShadowPage {
  explicit TGPMetafileShadowPage(const TMetafile& Metafile);
  std::unique_ptr<TBitmap> FShadowBitmap;
};

class TGPMetafileGraphics : private TGPMetafileShadowPage, public TGPGraphics {
 public:
  // Records into Metafile, whose Width and Height (pixels) give the frame.
  explicit TGPMetafileGraphics(TMetafile& Metafile, TEmfType Type = EmfTypeEmfPlusOnly);
  ~TGPMetafileGraphics() override;
  TGPMetafileGraphics(const TGPMetafileGraphics&) = delete;
  TGPMetafileGraphics& operator=(const TGPMetafileGraphics&) = delete;

  // Ends the recording and hands the records to the metafile.
  void Close();

  TGPStatus Clear(TGPColor Color) override;
  TGPStatus FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) override;
  TGPStatus DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) override;
  TGPStatus FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) override;
  using TGPGraphics::FillRectangle;

  TGPStatus FillRegion(const TGPBrush& Brush, const TGPRegion& Region) override;
  TGPStatus DrawString(const std::u16string& Text, const TGPFont& Font, const TGPRectF& Layout,
                       const TGPStringFormat* Format, const TGPBrush& Brush) override;
  using TGPGraphics::DrawString;
  TGPStatus DrawDriverString(const uint16_t* Text, int32_t Length, const TGPFont& Font,
                             const TGPBrush& Brush, const TGPPointF* Positions, int32_t Flags,
                             const TGPMatrix* Matrix) override;

  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y) override;
  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H) override;
  TGPStatus DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW, float SH,
                      TGPUnit Unit = UnitPixel, const TGPImageAttributes* Attributes = nullptr) override;

  TGPStatus SetTransform(const TGPMatrix& M) override;
  TGPStatus ResetTransform() override;
  TGPStatus MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend) override;
  TGPStatus TranslateTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend) override;
  TGPStatus ScaleTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend) override;
  TGPStatus RotateTransform(float Angle, TGPMatrixOrder Order = MatrixOrderPrepend) override;

  TGPStatus SetClip(const TGPRectF& R, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus SetClip(const TGPRegion& Region, TGPCombineMode Mode = CombineModeReplace) override;
  // The other graphics' clip (device pixels) is recorded as a region of world polygons.
  TGPStatus SetClip(const TGPGraphics& Other, TGPCombineMode Mode = CombineModeReplace) override;
  TGPStatus ResetClip() override;

  TGPGraphicsState Save() override;
  TGPStatus Restore(TGPGraphicsState State) override;

  TGPStatus SetSmoothingMode(TGPSmoothingMode V) override;
  TGPStatus SetInterpolationMode(TGPInterpolationMode V) override;
  TGPStatus SetPixelOffsetMode(TGPPixelOffsetMode V) override;
  TGPStatus SetCompositingMode(TGPCompositingMode V) override;
  TGPStatus SetTextRenderingHint(TGPTextRenderingHint V) override;
  TGPStatus SetPageUnit(TGPUnit V) override;
  TGPStatus SetPageScale(float V) override;

 private:
  void Begin(uint16_t Type, uint16_t Flags);  // starts an EMF+ record
  void End();
  void Flush();  // the pending EMF+ records as one comment
  uint8_t NextId();
  void WritePathObject(uint8_t Id, const TGPGraphicsPath& Path);
  void WriteObject(uint8_t Id, uint32_t Kind, const std::vector<uint8_t>& Data);
  // The same for an object given in two parts (Head, then Data) and zeros up to Total
  // bytes, not joined first.
  void WriteObject(uint8_t Id, uint32_t Kind, const uint8_t* Head, size_t HeadSize, const uint8_t* Data,
                   size_t Size, size_t Total);
  // The brush of a fill: an inline colour (true) or an object written with the given id.
  bool BrushRef(const TGPBrush& Brush, uint32_t& Value);
  // Starts a record on the object ObjectId filled with Brush: the solid-colour flag, then the brush field.
  void BeginWithBrush(uint16_t Type, uint8_t ObjectId, const TGPBrush& Brush);
  uint8_t FontObject(const TGPFont& Font);
  uint8_t RegionObject(const TGPRegion& Region);
  TGPStatus RecordClipRegion(const TGPRegion& Region, TGPCombineMode Mode);
  void RecordWorld();
  // The GDI stand-ins of dual files. GdiWorld sets the world transform, with Pre (when
  // given) applied first.
  void GdiWorld(const TGPMatrix* Pre = nullptr);
  void GdiFont(const TGPFont& Font, const TGPBrush& Brush);
  // The region in device pixels of the page, as the TGPGraphics part sees it.
  TRegion DeviceRegion(const TGPRegion& Region);
  void GdiPath(const TGPGraphicsPath& Path);
  static TColor GdiColor(TGPColor C) { return RGB(uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C)); }
  TColor GdiBrushColor(const TGPBrush& Brush) const;

  TMetafile* FMetafile;
  TEmfType FType;
  std::unique_ptr<TMetafileCanvas> FCanvas;
  TEmfWriter FPlus;  // EMF+ records not yet written out
  size_t FRecordStart = 0;
  bool FClosed = false;
  uint8_t FNextId = 0;
  void ModeRecord(uint16_t Type, uint32_t Value);
  // The depth of each saved state, for the GDI stand-ins of dual files.
  std::vector<TGPGraphicsState> FSaved;
};

}  // namespace vellumo
