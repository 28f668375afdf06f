// TMetafileCanvas: the GDI-style canvas recording into a metafile.
//
// It has the drawing and state operations of TCanvas under the same names and records
// each as the EMF records the Windows device interface writes for it: objects are created
// into a handle table and selected when a drawing call needs them (the pen, brush and font
// are compared with what was last recorded, so unchanged objects are not recorded again);
// points are written in the 16-bit record forms where every value fits; bitmaps go as
// stretch-DIB records. A shadow TCanvas keeps the device-context state, so the state
// getters, LPtoDP and the clip box answer as a screen canvas would.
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

class TMetafileCanvas {
 public:
  // Records into Metafile, whose Width and Height give the picture frame (the screen when
  // they are 0). ReferenceDevice is accepted for callers that pass one; the screen at 96
  // pixels per inch is always the reference.
  explicit TMetafileCanvas(TMetafile& Metafile, void* ReferenceDevice = nullptr);
  ~TMetafileCanvas();
  TMetafileCanvas(const TMetafileCanvas&) = delete;
  TMetafileCanvas& operator=(const TMetafileCanvas&) = delete;

  // Hands the records to the metafile; further calls are ignored.
  void Close();
  // The records written so far (without the end-of-file record).
  const std::vector<uint8_t>& Buffer() const { return FW.Buffer(); }
  uint32_t RecordCount() const { return FRecords; }

  TPen& Pen() { return FPen; }
  TBrush& Brush() { return FBrush; }
  TFont& Font() { return FFont; }
  TCopyMode GetCopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode V) { FCopyMode = V; }

  int32_t GetBkMode() const { return FShadow->GetBkMode(); }
  int32_t SetBkMode(int32_t Mode);
  TColor GetBkColor() const { return FShadow->GetBkColor(); }
  TColor SetBkColor(TColor Color);
  int32_t GetPolyFillMode() const { return FShadow->GetPolyFillMode(); }
  int32_t SetPolyFillMode(int32_t Mode);
  int32_t GetStretchBltMode() const { return FShadow->GetStretchBltMode(); }
  int32_t SetStretchBltMode(int32_t Mode);
  int32_t GetArcDirection() const { return FShadow->GetArcDirection(); }
  int32_t SetArcDirection(int32_t Dir);
  double GetMiterLimit() const { return FShadow->GetMiterLimit(); }
  bool SetMiterLimit(double Limit, double* Old = nullptr);
  TPoint GetBrushOrg() const { return FShadow->GetBrushOrg(); }
  void SetBrushOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  uint32_t GetTextAlign() const { return FShadow->GetTextAlign(); }
  uint32_t SetTextAlign(uint32_t Flags);

  int32_t GetMapMode() const { return FShadow->GetMapMode(); }
  int32_t SetMapMode(int32_t Mode);
  bool SetWindowOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  bool SetWindowExtEx(int32_t X, int32_t Y, TSize* Old = nullptr);
  bool SetViewportOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  bool SetViewportExtEx(int32_t X, int32_t Y, TSize* Old = nullptr);
  TPoint GetWindowOrgEx() const { return FShadow->GetWindowOrgEx(); }
  TSize GetWindowExtEx() const { return FShadow->GetWindowExtEx(); }
  TPoint GetViewportOrgEx() const { return FShadow->GetViewportOrgEx(); }
  TSize GetViewportExtEx() const { return FShadow->GetViewportExtEx(); }
  int32_t GetGraphicsMode() const { return FShadow->GetGraphicsMode(); }
  int32_t SetGraphicsMode(int32_t Mode) { return FShadow->SetGraphicsMode(Mode); }
  bool GetWorldTransform(TXForm& XForm) const { return FShadow->GetWorldTransform(XForm); }
  bool SetWorldTransform(const TXForm& XForm);
  bool ModifyWorldTransform(const TXForm& XForm, int32_t Mode);
  void LPtoDP(double& X, double& Y) const { FShadow->LPtoDP(X, Y); }
  void DPtoLP(double& X, double& Y) const { FShadow->DPtoLP(X, Y); }
  TPoint LPtoDP(TPoint P) const { return FShadow->LPtoDP(P); }

  int32_t SaveDC();
  bool RestoreDC(int32_t Saved);

  int32_t IntersectClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  int32_t ExcludeClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  int32_t SelectClipRgn(const TRegion* Rgn) { return ExtSelectClipRgn(Rgn, RGN_COPY); }
  int32_t ExtSelectClipRgn(const TRegion* Rgn, int32_t Mode);
  int32_t OffsetClipRgn(int32_t DX, int32_t DY);
  TRect ClipRect() const { return FShadow->ClipRect(); }
  int32_t GetClipRgn(TRegion& Rgn) const { return FShadow->GetClipRgn(Rgn); }
  bool PtVisible(int32_t X, int32_t Y) const { return FShadow->PtVisible(X, Y); }

  TPoint GetPenPos() const { return FShadow->GetPenPos(); }
  void MoveTo(int32_t X, int32_t Y);
  void LineTo(int32_t X, int32_t Y);
  void Polyline(const TPoint* Points, int32_t Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), int32_t(Points.size())); }
  void PolylineTo(const TPoint* Points, int32_t Count);
  void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Polys);
  void Polygon(const TPoint* Points, int32_t Count);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), int32_t(Points.size())); }
  void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Polys);
  void PolyBezier(const TPoint* Points, int32_t Count);
  void PolyBezierTo(const TPoint* Points, int32_t Count);
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);
  void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void ArcTo(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  void FillRect(const TRect& R);
  void FillColorRect(const TRect& R, TColor Color);
  void FrameRect(const TRect& R);
  void FillRgn(const TRegion& Rgn);
  void InvertRect(const TRect& R) { BitBlt(R.Left, R.Top, R.Width(), R.Height(), nullptr, 0, 0, cmDstInvert); }
  void SetPixel(int32_t X, int32_t Y, TColor Color);

  // Text with its advances (logical units), in the font colour. Without Dx the advances
  // are the font's character widths plus the character extra.
  void TextOut(int32_t X, int32_t Y, const std::u16string& Text);
  bool ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const char16_t* Text, int32_t Count,
                  const int32_t* Dx);
  void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::u16string& Text);
  TSize TextExtent(const std::u16string& Text);
  int32_t TextWidth(const std::u16string& Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::u16string& Text) { return TextExtent(Text).cy; }
  bool GetTextExtentExPoint(const char16_t* Text, int32_t Count, int32_t MaxExtent, int32_t* Fit, int32_t* Dx,
                            TSize& Size) {
    FShadow->Font() = FFont;
    return FShadow->GetTextExtentExPoint(Text, Count, MaxExtent, Fit, Dx, Size);
  }
  bool GetTextMetrics(TTextMetric& Metric) {
    FShadow->Font() = FFont;
    return FShadow->GetTextMetrics(Metric);
  }
  int32_t GetTextCharacterExtra() const { return FShadow->GetTextCharacterExtra(); }
  int32_t SetTextCharacterExtra(int32_t Extra) { return FShadow->SetTextCharacterExtra(Extra); }

  bool BeginPath();
  bool EndPath();
  bool AbortPath();
  bool CloseFigure();
  bool FillPath();
  bool StrokePath();
  bool StrokeAndFillPath();
  bool SelectClipPath(int32_t Mode);
  bool InPath() const { return FInPath; }

  void Draw(int32_t X, int32_t Y, TBitmap& Source);
  void StretchDraw(const TRect& Dest, TBitmap& Source);
  bool BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY, TCopyMode Rop);
  bool StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY, int32_t SW,
                  int32_t SH, TCopyMode Rop);
  bool AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY, int32_t SW,
                  int32_t SH, uint8_t ConstantAlpha, uint8_t AlphaFormat);

  // Appends a comment record (platform use: EMF+ records travel in comments).
  void Comment(const void* Data, uint32_t Size);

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
  void RecordStretchDib(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                        int32_t SW, int32_t SH, TCopyMode Rop);

  TMetafile* FMetafile;
  TEmfWriter FW;
  uint32_t FRecords = 1;  // the header
  bool FClosed = false;
  bool FInPath = false;
  TRect FFrame, FBounds;
  std::unique_ptr<TBitmap> FShadowBitmap;
  std::unique_ptr<TCanvas> FShadow;

  TPen FPen;
  TBrush FBrush;
  TFont FFont;
  TCopyMode FCopyMode = cmSrcCopy;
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
};

}  // namespace vellumo
