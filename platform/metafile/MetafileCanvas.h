// TMetafileCanvas: the GDI-style canvas recording into a metafile.
//
// It has the drawing and state operations of TCanvas under the same names and records
// each as the EMF records the Windows device interface writes for it: objects are created
// into a handle table and selected when a drawing call needs them (the pen, brush and font
// are compared with what was last recorded, so unchanged objects are not recorded again);
// points are written in the 16-bit record forms where every value fits; bitmaps go as
// stretch-DIB records. It is a TCanvas: the drawing, state-setting and object-using
// operations are overrides that record, so code holding a TCanvas& draws or records alike.
// The TCanvas part keeps the device-context state on a one-bit page that is never drawn on,
// so the state getters, LPtoDP, the clip box and the text measures answer as a screen canvas
// would. Bitmap() and Context() are that page's: what is drawn through them directly is not
// recorded, and a recording canvas has no pixels to copy from.
//
// The records go into one growing buffer; the metafile receives them, with the header and
// the end-of-file record, when the canvas is closed or destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"

namespace vellumo {

// The page the canvas state lives on: a one-bit bitmap of the picture's size (up to 16384
// pixels a side) that is never drawn on. It is a base of TMetafileCanvas so that it exists
// before the TCanvas part is built on it.
struct TMetafileShadowPage {
  explicit TMetafileShadowPage(const TMetafile& Metafile);
  std::unique_ptr<TBitmap> FShadowBitmap;
};

class TMetafileCanvas : private TMetafileShadowPage, public TCanvas {
 public:
  // Records into Metafile, whose Width and Height give the picture frame (the screen when
  // they are 0). ReferenceDevice is accepted for callers that pass one; the screen at 96
  // pixels per inch is always the reference.
  explicit TMetafileCanvas(TMetafile& Metafile, void* ReferenceDevice = nullptr);
  // Records into Metafile as above, into the storage of Buffer (emptied first, its capacity
  // kept): a caller recording one picture after another hands each metafile's bytes back
  // (TMetafile::TakeData) for the next, and the buffer grows once, not for every picture.
  TMetafileCanvas(TMetafile& Metafile, std::vector<uint8_t>&& Buffer);
  ~TMetafileCanvas() override;
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

  // Hands the records to the metafile; further calls are ignored.
  void Close();
  // The records written so far (without the end-of-file record).
  const std::vector<uint8_t>& Buffer() const { return FW.Buffer(); }
  uint32_t RecordCount() const { return FRecords; }

  // The state getters, the selected objects, the copy mode, the graphics mode, the
  // character extra and the text measures are those of TCanvas (the state is kept there).
  int32_t SetBkMode(int32_t Mode) override;
  TColor SetBkColor(TColor Color) override;
  int32_t SetPolyFillMode(int32_t Mode) override;
  int32_t SetStretchBltMode(int32_t Mode) override;
  int32_t SetArcDirection(int32_t Dir) override;
  bool SetMiterLimit(double Limit, double* Old = nullptr) override;
  void SetBrushOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr) override;
  uint32_t SetTextAlign(uint32_t Flags) override;

  int32_t SetMapMode(int32_t Mode) override;
  bool SetWindowOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr) override;
  bool SetWindowExtEx(int32_t X, int32_t Y, TSize* Old = nullptr) override;
  bool SetViewportOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr) override;
  bool SetViewportExtEx(int32_t X, int32_t Y, TSize* Old = nullptr) override;
  bool SetWorldTransform(const TXForm& XForm) override;
  bool ModifyWorldTransform(const TXForm& XForm, int32_t Mode) override;

  int32_t SaveDC() override;
  bool RestoreDC(int32_t Saved) override;

  int32_t IntersectClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  int32_t ExcludeClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  int32_t SelectClipRgn(const TRegion* Rgn) override { return ExtSelectClipRgn(Rgn, RGN_COPY); }
  int32_t ExtSelectClipRgn(const TRegion* Rgn, int32_t Mode) override;
  int32_t OffsetClipRgn(int32_t DX, int32_t DY) override;

  using TCanvas::Polyline;
  using TCanvas::Polygon;
  using TCanvas::Rectangle;
  using TCanvas::Ellipse;
  // Recorded as a move.
  void SetPenPos(TPoint P) override { MoveTo(P.X, P.Y); }
  void MoveTo(int32_t X, int32_t Y) override;
  void LineTo(int32_t X, int32_t Y) override;
  void Polyline(const TPoint* Points, int32_t Count) override;
  void PolylineTo(const TPoint* Points, int32_t Count) override;
  void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Polys) override;
  void Polygon(const TPoint* Points, int32_t Count) override;
  void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Polys) override;
  void PolyBezier(const TPoint* Points, int32_t Count) override;
  void PolyBezierTo(const TPoint* Points, int32_t Count) override;
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) override;
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) override;
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) override;
  void ArcTo(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) override;
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) override;
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) override;
  void FillRect(const TRect& R) override;
  void FillColorRect(const TRect& R, TColor Color) override;
  void FrameRect(const TRect& R) override;
  // Recorded as the four edges inverted (a solid frame, not a dotted one).
  void DrawFocusRect(const TRect& R) override;
  void FillRgn(const TRegion& Rgn) override;
  void InvertRect(const TRect& R) override { BitBlt(R.Left, R.Top, R.Width(), R.Height(), nullptr, 0, 0, cmDstInvert); }
  // A metafile has no pixels to read: clNone.
  TColor GetPixel(int32_t, int32_t) override { return clNone; }
  void SetPixel(int32_t X, int32_t Y, TColor Color) override;

  // Text with its advances (logical units), in the font colour. Without Dx the advances
  // are the font's character widths plus the character extra.
  void TextOut(int32_t X, int32_t Y, const std::u16string& Text) override;
  bool ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const char16_t* Text, int32_t Count,
                  const int32_t* Dx) override;
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::u16string& Text) override;

  bool BeginPath() override;
  bool EndPath() override;
  bool AbortPath() override;
  bool CloseFigure() override;
  bool FillPath() override;
  bool StrokePath() override;
  bool StrokeAndFillPath() override;
  bool SelectClipPath(int32_t Mode) override;
  bool InPath() const override { return FInPath; }

  void Draw(int32_t X, int32_t Y, TBitmap& Source) override;
  void StretchDraw(const TRect& Dest, TBitmap& Source) override;
  bool BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
              TCopyMode Rop) override;
  bool StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY, int32_t SW,
                  int32_t SH, TCopyMode Rop) override;
  bool AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY, int32_t SW,
                  int32_t SH, uint8_t ConstantAlpha, uint8_t AlphaFormat) override;

  bool MaskBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY, TBitmap* Mask,
               int32_t MX, int32_t MY, uint32_t Rop4) override;
  bool PlgBlt(const TPoint* Points, TBitmap& Source, int32_t SX, int32_t SY, int32_t W, int32_t H, TBitmap* Mask,
              int32_t MX, int32_t MY) override;
  bool TransparentBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                      int32_t SW, int32_t SH, TColor Transparent) override;
  bool GradientFill(const TTriVertex* Vertices, int32_t NumVertices, const uint32_t* Mesh, int32_t NumMesh,
                    uint32_t Mode) override;
  void FrameRgn(const TRegion& Rgn, int32_t W, int32_t H) override;
  void InvertRgn(const TRegion& Rgn) override;

  // Records a JPEG (Compression 4, BI_JPEG) or PNG (5, BI_PNG) picture of Width x Height
  // pixels stretched into Dest as a stretch-DIB record that carries the compressed data
  // whole, so that a writer can keep it unchanged.
  void StretchDrawCompressed(const TRect& Dest, const uint8_t* Data, size_t Size, int32_t Width, int32_t Height,
                             uint32_t Compression);

  // Records a stretch-DIB of a Width x Height picture handed over a row at a time, without
  // a copy of the picture: Row writes row Y (0 the top row) as Width pixels of B G R into
  // Out. The DIB is 24-bit, as a 24-bit bitmap's StretchBlt records it; (SX, SY, SW, SH) is
  // the source rectangle, y counted from the top.
  using TDibRow = void (*)(const void* Ctx, int32_t Y, uint8_t* Out);
  void StretchDibRows(int32_t X, int32_t Y, int32_t W, int32_t H, int32_t Width, int32_t Height, TDibRow Row,
                      const void* Ctx, int32_t SX, int32_t SY, int32_t SW, int32_t SH, TCopyMode Rop);

  // Appends a comment record (platform use: EMF+ records travel in comments).
  void Comment(const void* Data, uint32_t Size);
  // The same with the data in two parts (a signature, then the records), not joined first.
  void Comment(const void* Head, uint32_t HeadSize, const void* Data, uint32_t Size);

 private:
  void TextWithBrushBackground(uint32_t Options, const TRect* Rect, int32_t X, int32_t Y,
                               const std::u16string& Text);
  void Record0(uint32_t Type);
  void Record1(uint32_t Type, uint32_t V);
  void Record2(uint32_t Type, int32_t A, int32_t B);
  void RecordRect(uint32_t Type, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void RecordArc(uint32_t Type, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4,
                 int32_t Y4);
  void RecordPoly(uint32_t Type32, uint32_t Type16, const TPoint* Points, int32_t Count);
  void RecordPolyPoly(uint32_t Type32, uint32_t Type16, const TPoint* Points, const int32_t* Counts, int32_t Polys);
  void Done(size_t Start);
  // Records the pen, brush or font when they differ from what was last recorded.
  void NeedPen();
  void NeedBrush();
  void NeedFont();
  void NeedTextColor();
  uint32_t NewHandle();
  void FreeHandle(uint32_t H);
  void WriteDib(TBitmap& Source, size_t RecordStart, size_t OffBmiField, bool WithAlpha);
  // A one-bit DIB of the mask (bit 1 where the mask pixel is not black), as WriteDib.
  void WriteMaskDib(TBitmap& Mask, size_t RecordStart, size_t OffBmiField);
  // Begins a blit record: its bounds, then the destination origin and size.
  size_t BeginBlit(uint32_t Type, int32_t X, int32_t Y, int32_t W, int32_t H);
  // The source fields AlphaBlend and TransparentBlt share after their blend or colour field: source origin,
  // transform, background, usage, the DIB's offsets, the source size, then the DIB itself.
  void WriteScaledSourceTail(size_t Start, TBitmap& Source, int32_t SX, int32_t SY, int32_t SW, int32_t SH,
                             bool WithAlpha);
  // The source and mask fields shared by the masked blits, from the source transform on.
  void WriteMaskedBlitTail(size_t Start, TBitmap* Source, TBitmap* Mask, int32_t MX, int32_t MY);
  void RecordStretchDib(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                        int32_t SW, int32_t SH, TCopyMode Rop);

  TMetafile* FMetafile;
  TEmfWriter FW;
  uint32_t FRecords = 1;  // the header
  bool FClosed = false;
  bool FInPath = false;
  TRect FFrame, FBounds;
  // The selected objects of the TCanvas state.
  TPen& FPen;
  TBrush& FBrush;
  TFont& FFont;
  // What the metafile has selected.
  TPen FRecPen;
  TBrush FRecBrush;
  TFont FRecFont;
  bool FPenValid = false, FBrushValid = false, FFontValid = false;
  uint32_t FPenHandle = 0, FBrushHandle = 0, FFontHandle = 0;
  TColor FRecTextColor = clBlack;
  bool FTextColorValid = false;
  TPenMode FRecRop2 = pmCopy;
  bool FRop2Valid = true;
  std::vector<uint32_t> FFreeHandles;
  uint32_t FHandleCount = 1;  // index 0 is reserved
  int32_t FSavedDepth = 0;    // states saved by SaveDC and not yet restored
};

}  // namespace vellumo
