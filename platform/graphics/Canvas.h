// The GDI-style canvas: pens, brushes, fonts, regions and TCanvas, drawing with cairo.
//
// The canvas keeps the state model of a Windows device context: the selected pen, brush
// and font; the mapping mode with window and viewport origins and extents; the graphics
// mode and world transform; the clip region (a set of device-pixel rectangles); the
// background mode and colour, text alignment, character extra, polygon fill mode, raster
// operation and stretch mode; a stack of saved states; and an open path bracket. Logical
// coordinates pass through the world transform, then the window-to-viewport mapping, to
// device pixels. Shapes are drawn without anti-aliasing, with the pixel coverage of the
// Windows rules (a rectangle covers its left and top edges, not its right and bottom).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fonts/FontTypes.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/SafeMath.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_pattern cairo_pattern_t;
typedef struct _cairo_region cairo_region_t;

namespace vellumo {

// Mapping modes.
enum : int32_t {
  MM_TEXT = 1,
  MM_LOMETRIC = 2,
  MM_HIMETRIC = 3,
  MM_LOENGLISH = 4,
  MM_HIENGLISH = 5,
  MM_TWIPS = 6,
  MM_ISOTROPIC = 7,
  MM_ANISOTROPIC = 8,
};
// Graphics modes and world-transform modification modes.
enum : int32_t { GM_COMPATIBLE = 1, GM_ADVANCED = 2 };
enum : int32_t { MWT_IDENTITY = 1, MWT_LEFTMULTIPLY = 2, MWT_RIGHTMULTIPLY = 3 };
// Background modes and polygon fill modes.
enum : int32_t { TRANSPARENT = 1, OPAQUE = 2 };
enum : int32_t { ALTERNATE = 1, WINDING = 2 };
// Region combination modes and region kinds.
enum : int32_t { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };
enum : int32_t { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
// Stretch modes.
enum : int32_t { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };
// Text alignment flags.
enum : uint32_t {
  TA_NOUPDATECP = 0,
  TA_UPDATECP = 1,
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
  TA_RTLREADING = 256,
};
// Options of ExtTextOut.
enum : uint32_t { ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10 };
// Arc directions.
enum : int32_t { AD_COUNTERCLOCKWISE = 1, AD_CLOCKWISE = 2 };
// Blend function flags of AlphaBlend.
enum : uint8_t { AC_SRC_OVER = 0, AC_SRC_ALPHA = 1 };

// Raster operations of blits (the ternary codes of the Windows device interface).
using TCopyMode = uint32_t;
constexpr TCopyMode cmBlackness = 0x00000042;
constexpr TCopyMode cmDstInvert = 0x00550009;
constexpr TCopyMode cmMergeCopy = 0x00C000CA;
constexpr TCopyMode cmMergePaint = 0x00BB0226;
constexpr TCopyMode cmNotSrcCopy = 0x00330008;
constexpr TCopyMode cmNotSrcErase = 0x001100A6;
constexpr TCopyMode cmPatCopy = 0x00F00021;
constexpr TCopyMode cmPatInvert = 0x005A0049;
constexpr TCopyMode cmPatPaint = 0x00FB0A09;
constexpr TCopyMode cmSrcAnd = 0x008800C6;
constexpr TCopyMode cmSrcCopy = 0x00CC0020;
constexpr TCopyMode cmSrcErase = 0x00440328;
constexpr TCopyMode cmSrcInvert = 0x00660046;
constexpr TCopyMode cmSrcPaint = 0x00EE0086;
constexpr TCopyMode cmWhiteness = 0x00FF0062;
// The four-operation code of MaskBlt: Fore where the mask bit is 1, Back where it is 0.
constexpr uint32_t MakeRop4(TCopyMode Fore, TCopyMode Back) { return ((Back << 8) & 0xFF000000u) | Fore; }

// A vertex of GradientFill: a position in logical units and a colour of 16 bits a channel
// (the high byte counts; alpha is carried but not drawn).
struct TTriVertex {
  int32_t X = 0, Y = 0;
  uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
// Modes of GradientFill.
enum : uint32_t { GRADIENT_FILL_RECT_H = 0, GRADIENT_FILL_RECT_V = 1, GRADIENT_FILL_TRIANGLE = 2 };

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TSize {
  int32_t cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};
inline TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }
inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }
// The rectangle of a place and a size; sizes fed from a file may be extreme, so the far
// sides saturate at the int32_t range instead of wrapping round to the other sign.
inline TRect Bounds(int32_t L, int32_t T, int32_t W, int32_t H) {
  return TRect{L, T, SatAdd(L, W), SatAdd(T, H)};
}

// A world transform: x' = x * eM11 + y * eM21 + eDx, y' = x * eM12 + y * eM22 + eDy.
struct TXForm {
  float eM11 = 1, eM12 = 0, eM21 = 0, eM22 = 1, eDx = 0, eDy = 0;
  bool operator==(const TXForm&) const = default;
};
// The transform that applies A first and then B.
TXForm CombineTransform(const TXForm& A, const TXForm& B);

class TRegion;

// What one series of region combinations (the clips of one picture as it plays) may spend
// on combining outlines and on making pixel rows for them. Each combination draws on it;
// once what it holds for outlines is spent, later combinations take the rows, and once
// what it holds for rows is spent too, the outlines' boxes, so that the series ends in
// bounded time however many combinations it holds. A combination given no
// series may spend as much on its own.
class TClipWork {
 public:
  // The allowance of one picture's clips: a few seconds of work at most.
  static constexpr double kPictureWork = double(uint64_t(1) << 32);
  explicit TClipWork(double Allowance = kPictureWork) : TClipWork(Allowance, Allowance) {}
  TClipWork(double Outlines, double Rows) : FLeft(Outlines), FRowsLeft(Rows) {}

 private:
  friend class TRegion;
  double FLeft;      // for combining outlines (Clipper's work and the points made)
  double FRowsLeft;  // for the pixel rows of combinations not kept as outlines
};

// A region: a set of device-pixel rectangles.
class TRegion {
 public:
  TRegion();
  explicit TRegion(const TRect& R);
  TRegion(const TRegion& Other);
  TRegion& operator=(const TRegion& Other);
  ~TRegion();

  // A region of the pixels whose centres lie inside the polygon (device pixels).
  static TRegion FromPolygon(const std::vector<TPoint>& Points, int32_t FillMode);
  static TRegion FromEllipse(const TRect& R);

  // Combines A and B into this region; returns the region kind (NULLREGION,
  // SIMPLEREGION, COMPLEXREGION). Work, when given, is the series the combination draws
  // on (see TClipWork).
  int32_t Combine(const TRegion& A, const TRegion& B, int32_t Mode, TClipWork* Work = nullptr);
  void Offset(int32_t DX, int32_t DY);
  bool Contains(int32_t X, int32_t Y) const;
  bool IsEmpty() const;
  TRect GetBox() const;
  std::vector<TRect> Rects() const;
  int32_t Kind() const;
  bool operator==(const TRegion& Other) const;

  // The outlines (device pixels) a region may be further limited to beside its own
  // rectangles, each filled by its rule: the region is the pixels of its own rectangles
  // whose centres lie inside them all. Writers of paths clip to these as paths.
  struct TOutline {
    struct TPointD {
      double X, Y;
    };
    std::vector<std::vector<TPointD>> Polygons;
    bool EvenOdd = false;
  };
  std::vector<TOutline> Outlines() const;
  // The region's own rectangles, before its outlines limit them (Rects when it has none).
  std::vector<TRect> OwnRects() const;

  cairo_region_t* Handle() const { return FRegion; }
  // Takes over a cairo region (platform use).
  explicit TRegion(cairo_region_t* Adopt) : FRegion(Adopt) {}

 private:
  cairo_region_t* FRegion = nullptr;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame, psUserStyle, psAlternate };
// Foreground mix modes: what a pen or brush does with the pixels under it.
enum TPenMode {
  pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot,
  pmMergeNotPen, pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor
};
enum TPenEndCap { pecRound, pecSquare, pecFlat };
enum TPenJoinStyle { pjsRound, pjsBevel, pjsMiter };

// Cached cairo sources are dropped whenever a property changes.
class TGraphicsObject {
 public:
  TGraphicsObject() = default;
  TGraphicsObject(const TGraphicsObject& Other);
  TGraphicsObject& operator=(const TGraphicsObject& Other);
  virtual ~TGraphicsObject();

 protected:
  void Changed();
  friend class TCanvas;
  friend class TCanvasPainter;
  mutable cairo_pattern_t* FPattern = nullptr;  // cached source, or null
  mutable uint64_t FPatternKey = 0;              // what the cached source was made for
};

// A pen. Width 0 draws one device pixel whatever the mapping; a positive width is in
// logical units. A geometric pen (or any pen wider than one pixel) has the given end cap
// and join; a cosmetic one-pixel pen draws its dashes in device pixels.
class TPen : public TGraphicsObject {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V) { FColor = V; Changed(); }
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t V) { FWidth = V < 0 ? 0 : V; }
  TPenStyle GetStyle() const { return FStyle; }
  void SetStyle(TPenStyle V) { FStyle = V; }
  TPenMode GetMode() const { return FMode; }
  void SetMode(TPenMode V) { FMode = V; }
  TPenEndCap GetEndCap() const { return FEndCap; }
  void SetEndCap(TPenEndCap V) { FEndCap = V; }
  TPenJoinStyle GetJoinStyle() const { return FJoinStyle; }
  void SetJoinStyle(TPenJoinStyle V) { FJoinStyle = V; }
  bool GetGeometric() const { return FGeometric; }
  void SetGeometric(bool V) { FGeometric = V; }
  // Dash and gap lengths of psUserStyle (logical units for geometric pens).
  const std::vector<uint32_t>& GetUserStyle() const { return FUserStyle; }
  void SetUserStyle(std::vector<uint32_t> V) { FUserStyle = std::move(V); }

 private:
  TColor FColor = clBlack;
  int32_t FWidth = 1;
  TPenStyle FStyle = psSolid;
  TPenMode FMode = pmCopy;
  TPenEndCap FEndCap = pecRound;
  TPenJoinStyle FJoinStyle = pjsRound;
  bool FGeometric = false;
  std::vector<uint32_t> FUserStyle;
};

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

// A brush: solid, hatched (8x8 device pixels, in the brush colour over the background
// colour when the background mode is OPAQUE) or a pattern bitmap (not owned; it must
// outlive its use).
class TBrush : public TGraphicsObject {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V) {
    FColor = V;
    if (FStyle == bsClear) FStyle = bsSolid;
    Changed();
  }
  TBrushStyle GetStyle() const { return FStyle; }
  void SetStyle(TBrushStyle V) { FStyle = V; Changed(); }
  TBitmap* GetBitmap() const { return FBitmap; }
  void SetBitmap(TBitmap* V) { FBitmap = V; Changed(); }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
  TBitmap* FBitmap = nullptr;
};

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;
class TFontInstance;

// A font description as the canvas selects it. Height in pixels (negative: em height,
// positive: cell height); Size in points at PixelsPerInch.
class TFont {
 public:
  const std::string& GetName() const { return FName; }
  void SetName(const std::string& V) { FName = V; }
  int32_t GetHeight() const { return FHeight; }
  void SetHeight(int32_t V) { FHeight = V; }
  int32_t GetSize() const;
  void SetSize(int32_t Points);
  TFontStyles GetStyle() const { return FStyle; }
  void SetStyle(TFontStyles V) { FStyle = V; }
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V) { FColor = V; }
  uint8_t GetCharset() const { return FCharset; }
  void SetCharset(uint8_t V) { FCharset = V; }
  TFontPitch GetPitch() const { return FPitch; }
  void SetPitch(TFontPitch V) { FPitch = V; }
  // Angle of the base line, tenths of a degree anticlockwise (the characters turn with it).
  int32_t GetOrientation() const { return FOrientation; }
  void SetOrientation(int32_t V) { FOrientation = V; }
  int32_t GetPixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int32_t V) { FPixelsPerInch = V > 0 ? V : 96; }
  // Average character width asked of the face, 0 for its own (see TFontDesc::Width).
  int32_t GetWidth() const { return FWidth; }
  void SetWidth(int32_t V) { FWidth = V > 0 ? V : 0; }
  // The logical font this font stands for.
  TFontDesc Desc() const;

 private:
  std::string FName = "Tahoma";
  int32_t FHeight = -11;  // 8 points at 96 pixels per inch
  TFontStyles FStyle = 0;
  TColor FColor = clWindowText;
  uint8_t FCharset = 1;   // DEFAULT_CHARSET
  TFontPitch FPitch = fpDefault;
  int32_t FOrientation = 0;
  int32_t FPixelsPerInch = 96;
  int32_t FWidth = 0;
};

// The drawing, state-setting and object-using operations are virtual, so that a recording
// canvas (platform/metafile) is a TCanvas too: code holding a TCanvas& draws on a bitmap or
// records into a metafile alike. The state getters are not virtual: a recording canvas keeps
// its state in this class as well.
class TCanvas {
 public:
  explicit TCanvas(TBitmap& Bitmap);
  virtual ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBitmap& Bitmap() const { return *FBitmap; }

  // Selected objects.
  TPen& Pen() { return FState.Pen; }
  TBrush& Brush() { return FState.Brush; }
  TFont& Font() { return FState.Font; }
  TCopyMode GetCopyMode() const { return FState.CopyMode; }
  virtual void SetCopyMode(TCopyMode V) { FState.CopyMode = V; }

  // Device-context modes.
  int32_t GetBkMode() const { return FState.BkMode; }
  virtual int32_t SetBkMode(int32_t Mode);
  TColor GetBkColor() const { return FState.BkColor; }
  virtual TColor SetBkColor(TColor Color);
  int32_t GetPolyFillMode() const { return FState.PolyFillMode; }
  virtual int32_t SetPolyFillMode(int32_t Mode);
  int32_t GetStretchBltMode() const { return FState.StretchMode; }
  virtual int32_t SetStretchBltMode(int32_t Mode);
  int32_t GetArcDirection() const { return FState.ArcDirection; }
  virtual int32_t SetArcDirection(int32_t Dir);
  double GetMiterLimit() const { return FState.MiterLimit; }
  virtual bool SetMiterLimit(double Limit, double* Old = nullptr);
  TPoint GetBrushOrg() const { return FState.BrushOrg; }
  virtual void SetBrushOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  uint32_t GetTextAlign() const { return FState.TextAlign; }
  virtual uint32_t SetTextAlign(uint32_t Flags);
  int32_t GetTextCharacterExtra() const { return FState.CharExtra; }
  virtual int32_t SetTextCharacterExtra(int32_t Extra);

  // Mapping.
  int32_t GetMapMode() const { return FState.MapMode; }
  virtual int32_t SetMapMode(int32_t Mode);  // the previous mode, 0 for an unknown mode
  virtual bool SetWindowOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  virtual bool SetWindowExtEx(int32_t X, int32_t Y, TSize* Old = nullptr);
  virtual bool SetViewportOrgEx(int32_t X, int32_t Y, TPoint* Old = nullptr);
  virtual bool SetViewportExtEx(int32_t X, int32_t Y, TSize* Old = nullptr);
  TPoint GetWindowOrgEx() const { return FState.WindowOrg; }
  TSize GetWindowExtEx() const { return FState.WindowExt; }
  TPoint GetViewportOrgEx() const { return FState.ViewportOrg; }
  TSize GetViewportExtEx() const { return FState.ViewportExt; }
  int32_t GetGraphicsMode() const { return FState.GraphicsMode; }
  // Returns the previous mode, or 0 when leaving the advanced mode with a world transform
  // other than the identity.
  virtual int32_t SetGraphicsMode(int32_t Mode);
  bool GetWorldTransform(TXForm& XForm) const;
  virtual bool SetWorldTransform(const TXForm& XForm);  // false outside the advanced mode
  virtual bool ModifyWorldTransform(const TXForm& XForm, int32_t Mode);
  // Logical to device pixels and back (points only, through the whole mapping).
  void LPtoDP(double& X, double& Y) const;
  void DPtoLP(double& X, double& Y) const;
  TPoint LPtoDP(TPoint P) const;

  // Saved states: SaveDC returns the new depth; RestoreDC(n) with n > 0 goes back to the
  // state saved as number n, with n < 0 to the n-th most recent one.
  virtual int32_t SaveDC();
  virtual bool RestoreDC(int32_t Saved);

  // Clipping (coordinates in logical units; regions in device pixels).
  virtual int32_t IntersectClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  virtual int32_t ExcludeClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  virtual int32_t SelectClipRgn(const TRegion* Rgn);  // null removes the clip region
  virtual int32_t ExtSelectClipRgn(const TRegion* Rgn, int32_t Mode);
  virtual int32_t OffsetClipRgn(int32_t DX, int32_t DY);
  // 1 and a copy of the clip region when there is one, 0 otherwise.
  int32_t GetClipRgn(TRegion& Rgn) const;
  // The clip box in logical units (the whole bitmap without a clip region).
  TRect ClipRect() const;
  bool PtVisible(int32_t X, int32_t Y) const;

  // Lines and shapes.
  TPoint GetPenPos() const { return FState.PenPos; }
  virtual void SetPenPos(TPoint P) { FState.PenPos = P; }
  virtual void MoveTo(int32_t X, int32_t Y);
  virtual void LineTo(int32_t X, int32_t Y);
  virtual void Polyline(const TPoint* Points, int32_t Count);
  void Polyline(const std::vector<TPoint>& Points) { Polyline(Points.data(), int32_t(Points.size())); }
  virtual void PolylineTo(const TPoint* Points, int32_t Count);
  virtual void PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Polys);
  virtual void Polygon(const TPoint* Points, int32_t Count);
  void Polygon(const std::vector<TPoint>& Points) { Polygon(Points.data(), int32_t(Points.size())); }
  virtual void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Polys);
  virtual void PolyBezier(const TPoint* Points, int32_t Count);
  virtual void PolyBezierTo(const TPoint* Points, int32_t Count);
  virtual void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  virtual void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H);
  virtual void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& R) { Ellipse(R.Left, R.Top, R.Right, R.Bottom); }
  virtual void Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  virtual void ArcTo(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  virtual void Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  virtual void Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4);
  // Fills with the brush without the pen; covers Left..Right-1 and Top..Bottom-1.
  virtual void FillRect(const TRect& R);
  // Fills with a solid colour, leaving the brush as it is.
  virtual void FillColorRect(const TRect& R, TColor Color);
  virtual void FrameRect(const TRect& R);
  virtual void DrawFocusRect(const TRect& R);
  virtual void InvertRect(const TRect& R);
  virtual void FillRgn(const TRegion& Rgn);  // with the brush, region in device pixels
  // A frame inside the region's edges (region in device pixels), with the brush: its
  // vertical strokes W and its horizontal ones H logical units thick (at least a pixel).
  virtual void FrameRgn(const TRegion& Rgn, int32_t W, int32_t H);
  // Inverts the colours of the region's pixels (device pixels).
  virtual void InvertRgn(const TRegion& Rgn);
  virtual TColor GetPixel(int32_t X, int32_t Y);
  virtual void SetPixel(int32_t X, int32_t Y, TColor Color);

  // Text, UTF-16, in the font colour. Positions, advances and extents are logical units;
  // the font height is in logical units too, so that text scales with the mapping.
  // Without advances each character advances by its width plus the character extra.
  virtual void TextOut(int32_t X, int32_t Y, const std::u16string& Text);
  // Options: ETO_OPAQUE fills Rect with the background colour, ETO_CLIPPED clips to it,
  // ETO_GLYPH_INDEX takes Text as glyph indices. Dx, when given, holds Count advances.
  virtual bool ExtTextOut(int32_t X, int32_t Y, uint32_t Options, const TRect* Rect, const char16_t* Text, int32_t Count,
                  const int32_t* Dx);
  // Text clipped to Rect (and on the brush colour unless the brush is clear).
  virtual void TextRect(const TRect& Rect, int32_t X, int32_t Y, const std::u16string& Text);
  TSize TextExtent(const std::u16string& Text);
  int32_t TextWidth(const std::u16string& Text) { return TextExtent(Text).cx; }
  int32_t TextHeight(const std::u16string& Text) { return TextExtent(Text).cy; }
  // Fit: the characters that fit in MaxExtent (when Fit is given); Dx: the extent after
  // each character (Count entries, when given); Size: the extent of the whole text.
  bool GetTextExtentExPoint(const char16_t* Text, int32_t Count, int32_t MaxExtent, int32_t* Fit, int32_t* Dx,
                            TSize& Size);
  bool GetTextMetrics(TTextMetric& Metric);
  // 0 when the font has no outline metrics, else a positive size.
  uint32_t GetOutlineTextMetrics(TOutlineTextMetric& Metric);
  // The font in use, made real (platform use).
  std::shared_ptr<TFontInstance> FontInstance();

  // Paths: between BeginPath and EndPath the line and shape calls above add to the path
  // instead of drawing.
  virtual bool BeginPath();
  virtual bool EndPath();
  virtual bool AbortPath();
  virtual bool CloseFigure();
  virtual bool FillPath();
  virtual bool StrokePath();
  virtual bool StrokeAndFillPath();
  virtual bool SelectClipPath(int32_t Mode);
  virtual bool InPath() const { return FPathOpen; }

  // Bitmaps. Source rectangles are in the bitmap's pixels; raster operations combine
  // source, brush and destination bitwise.
  virtual void Draw(int32_t X, int32_t Y, TBitmap& Source);
  virtual void StretchDraw(const TRect& Dest, TBitmap& Source);
  virtual void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);
  virtual bool BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY, TCopyMode Rop);
  virtual bool StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                  int32_t SW, int32_t SH, TCopyMode Rop);
  // Blends Source over the canvas with a constant alpha (0..255) and, with
  // AC_SRC_ALPHA, the premultiplied alpha of each pixel of a 32-bit source.
  virtual bool AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                  int32_t SW, int32_t SH, uint8_t ConstantAlpha, uint8_t AlphaFormat);
  // A blit through a mask: where the mask pixel (MX, MY onwards) is set (not black) the
  // foreground operation of Rop4 applies, elsewhere the background one (MakeRop4). Without
  // a mask it is BitBlt with the foreground operation.
  virtual bool MaskBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                       TBitmap* Mask, int32_t MX, int32_t MY, uint32_t Rop4);
  // Copies the source rectangle onto the parallelogram whose upper-left, upper-right and
  // lower-left corners are Points[0..2] (logical units); with a mask only where it is set.
  virtual bool PlgBlt(const TPoint* Points, TBitmap& Source, int32_t SX, int32_t SY, int32_t W, int32_t H,
                      TBitmap* Mask, int32_t MX, int32_t MY);
  // StretchBlt that leaves the pixels of the source in the colour Transparent undrawn.
  virtual bool TransparentBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                              int32_t SW, int32_t SH, TColor Transparent);
  // Colour gradients: rectangles (Mesh holds two vertex indices per rectangle, upper-left
  // and lower-right) shaded from left to right or top to bottom, or triangles (three
  // indices each) with the colours of their corners blended across them.
  virtual bool GradientFill(const TTriVertex* Vertices, int32_t NumVertices, const uint32_t* Mesh, int32_t NumMesh,
                            uint32_t Mode);

  // The cairo context of the canvas, with the clip applied and an identity matrix
  // (platform use: the metafile player and the GDI+-style graphics draw through it).
  cairo_t* Context();

 private:
  struct TState {
    TPen Pen;
    TBrush Brush;
    TFont Font;
    TCopyMode CopyMode = cmSrcCopy;
    int32_t BkMode = OPAQUE;
    TColor BkColor = clWhite;
    int32_t PolyFillMode = ALTERNATE;
    int32_t StretchMode = BLACKONWHITE;
    int32_t ArcDirection = AD_COUNTERCLOCKWISE;
    double MiterLimit = 10.0;
    TPoint BrushOrg;
    uint32_t TextAlign = 0;
    int32_t CharExtra = 0;
    int32_t MapMode = MM_TEXT;
    TPoint WindowOrg, ViewportOrg;
    TSize WindowExt{1, 1}, ViewportExt{1, 1};
    int32_t GraphicsMode = GM_COMPATIBLE;
    TXForm World;
    bool HasClip = false;
    TRegion Clip;  // device pixels
    TPoint PenPos;
  };
  // One element of a recorded path, in device coordinates.
  struct TPathPoint {
    uint8_t Kind;  // 0 move, 1 line, 2 curve (three points follow as one element each), 3 close
    double X, Y;
  };

  friend class TCanvasPainter;

  void UpdateMatrix();
  // Advances of the text's characters (logical units, character extra included).
  void CharAdvances(const TFontInstance& Font, const char16_t* Text, int32_t Count, std::vector<int32_t>& Adv);
  void ApplyClip();
  // Intersects Cr's clip with the clip region (device pixels in Cr's user space).
  void ClipOnto(cairo_t* Cr) const;
  TRegion SurfaceRegion() const;
  void ReplayPath(cairo_t* Cr) const;
  bool PaintPath(bool Fill, bool Stroke);
  // A pattern that maps Source's rectangle (SX, SY, SW, SH) onto the logical rectangle
  // (X, Y, W, H), in device pixels less (OffX, OffY).
  cairo_pattern_t* SourcePattern(TBitmap& Source, bool WithAlpha, int32_t X, int32_t Y, int32_t W, int32_t H,
                                 int32_t SX, int32_t SY, int32_t SW, int32_t SH, double OffX, double OffY);
  void DestPath(cairo_t* Cr, int32_t X, int32_t Y, int32_t W, int32_t H, double OffX, double OffY) const;
  // Combines pattern, source and destination bitwise wherever Mask (covering Box of the
  // device) is set.
  // With Select (an RGB24 surface over Box), pixels where Select is black take BackOp.
  void CombineMasked(cairo_surface_t* Mask, const TRect& Box, uint8_t Op, uint32_t Pattern,
                     cairo_surface_t* Source, cairo_surface_t* Select = nullptr, uint8_t BackOp = 0);
  // The device-pixel box covered by the logical rectangle, within the surface, and an A8
  // mask of its pixels inside the clip (null when nothing is covered).
  cairo_surface_t* CoverageMask(int32_t X, int32_t Y, int32_t W, int32_t H, TRect& Box);
  // Source's rectangle scaled onto the logical rectangle, as RGB24 pixels over Box.
  cairo_surface_t* ScaledSource(TBitmap& Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX, int32_t SY,
                                int32_t SW, int32_t SH, const TRect& Box);
  void ClipChanged();
  void SetClip(const TRegion& Rgn);
  int32_t ClipKind() const;
  TRegion LogicalRectRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) const;

  TBitmap* FBitmap = nullptr;
  cairo_t* FCr = nullptr;
  uint32_t FGeneration = 0;
  bool FClipApplied = false;
  TState FState;
  std::vector<TState> FSaved;
  // Logical to device: FM (the whole mapping), and its inverse.
  double FM[6] = {1, 0, 0, 1, 0, 0};
  double FInv[6] = {1, 0, 0, 1, 0, 0};
  bool FPathOpen = false;
  bool FPathDone = false;
  std::shared_ptr<TFontInstance> FFontInstance;
  TFontDesc FFontDesc;
  std::vector<TPathPoint> FPath;
};

}  // namespace vellumo
