// TGPMetafileGraphics: the GDI+-style graphics recording into a metafile.
//
// It has the drawing, transform, clip, state and mode operations of TGPGraphics under the
// same names and records each as EMF+ records carried in comment records: a header first,
// then for each call the objects it needs (paths, pens, brushes other than solid colours,
// images) and the drawing record, and an end-of-file record last. In "dual" mode every
// call is also recorded as GDI records through a recording canvas, so that a reader that
// does not know EMF+ still gets the picture (without anti-aliasing and alpha).
//
// Shapes other than paths and rectangles are recorded as paths. A linear gradient brush is
// recorded with its two end colours across the shape's bounds.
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

class TGPMetafileGraphics {
 public:
  // Records into Metafile, whose Width and Height (pixels) give the frame.
  explicit TGPMetafileGraphics(TMetafile& Metafile, TEmfType Type = EmfTypeEmfPlusOnly);
  ~TGPMetafileGraphics();
  TGPMetafileGraphics(const TGPMetafileGraphics&) = delete;
  TGPMetafileGraphics& operator=(const TGPMetafileGraphics&) = delete;

  // Ends the recording and hands the records to the metafile.
  void Close();

  TGPStatus Clear(TGPColor Color);
  TGPStatus FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path);
  TGPStatus DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path);
  TGPStatus FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H);
  TGPStatus FillRectangle(const TGPBrush& Brush, const TGPRectF& R) { return FillRectangle(Brush, R.X, R.Y, R.Width, R.Height); }
  TGPStatus DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H);
  TGPStatus FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H);
  TGPStatus DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H);
  TGPStatus DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2);
  TGPStatus DrawLines(const TGPPen& Pen, const TGPPointF* Points, int32_t Count);
  TGPStatus DrawBezier(const TGPPen& Pen, const TGPPointF& P1, const TGPPointF& P2, const TGPPointF& P3,
                       const TGPPointF& P4);
  TGPStatus FillPolygon(const TGPBrush& Brush, const TGPPointF* Points, int32_t Count,
                        TGPFillMode FillMode = FillModeAlternate);
  TGPStatus DrawPolygon(const TGPPen& Pen, const TGPPointF* Points, int32_t Count);

  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y);
  TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H);
  TGPStatus DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW, float SH,
                      TGPUnit Unit = UnitPixel, const TGPImageAttributes* Attributes = nullptr);

  TGPStatus SetTransform(const TGPMatrix& M);
  TGPStatus GetTransform(TGPMatrix& M) const;
  TGPStatus ResetTransform();
  TGPStatus MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus TranslateTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus ScaleTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus RotateTransform(float Angle, TGPMatrixOrder Order = MatrixOrderPrepend);

  TGPStatus SetClip(const TGPRectF& R, TGPCombineMode Mode = CombineModeReplace);
  TGPStatus SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode = CombineModeReplace);
  TGPStatus IntersectClip(const TGPRectF& R) { return SetClip(R, CombineModeIntersect); }
  TGPStatus ExcludeClip(const TGPRectF& R) { return SetClip(R, CombineModeExclude); }
  TGPStatus ResetClip();

  TGPGraphicsState Save();
  TGPStatus Restore(TGPGraphicsState State);

  TGPStatus SetSmoothingMode(TGPSmoothingMode V);
  TGPSmoothingMode GetSmoothingMode() const { return FSmoothing; }
  TGPStatus SetInterpolationMode(TGPInterpolationMode V);
  TGPInterpolationMode GetInterpolationMode() const { return FInterpolation; }
  TGPStatus SetPixelOffsetMode(TGPPixelOffsetMode V);
  TGPPixelOffsetMode GetPixelOffsetMode() const { return FPixelOffset; }
  TGPStatus SetCompositingMode(TGPCompositingMode V);
  TGPCompositingMode GetCompositingMode() const { return FCompositing; }
  TGPStatus SetTextRenderingHint(TGPTextRenderingHint V);
  TGPTextRenderingHint GetTextRenderingHint() const { return FTextHint; }
  TGPStatus SetPageUnit(TGPUnit V);
  TGPUnit GetPageUnit() const { return FPageUnit; }
  TGPStatus SetPageScale(float V);
  float GetPageScale() const { return FPageScale; }

 private:
  void Begin(uint16_t Type, uint16_t Flags);  // starts an EMF+ record
  void End();
  void Flush();  // the pending EMF+ records as one comment
  uint8_t NextId();
  void WritePathObject(uint8_t Id, const TGPGraphicsPath& Path);
  void WriteBrushData(const TGPBrush& Brush, const TGPRectF& Bounds);
  void WriteObject(uint8_t Id, uint32_t Kind, const std::vector<uint8_t>& Data);
  // The brush of a fill: an inline colour (true) or an object written with the given id.
  bool BrushRef(const TGPBrush& Brush, const TGPRectF& Bounds, uint32_t& Value);
  void RecordWorld();
  // The GDI stand-ins of dual files.
  void GdiWorld();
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
  TGPMatrix FWorld;
  TGPUnit FPageUnit = UnitPixel;
  float FPageScale = 1;
  TGPSmoothingMode FSmoothing = SmoothingModeDefault;
  TGPInterpolationMode FInterpolation = InterpolationModeBilinear;
  TGPPixelOffsetMode FPixelOffset = PixelOffsetModeDefault;
  TGPCompositingMode FCompositing = CompositingModeSourceOver;
  TGPTextRenderingHint FTextHint = TextRenderingHintSystemDefault;
  void ModeRecord(uint16_t Type, uint32_t Value);
  struct TSavedState {
    TGPGraphicsState Token;
    TGPMatrix World;
    TGPUnit PageUnit;
    float PageScale;
  };
  std::vector<TSavedState> FSaved;
  TGPGraphicsState FNextToken = 1;
};

}  // namespace vellumo
