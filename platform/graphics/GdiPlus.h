// GDI+-style drawing over cairo: float coordinates, paths of figures, matrices, pens with
// caps, joins and dashes in units of the pen width, solid, linear-gradient and texture
// brushes, clipping by rectangles, paths and regions, saved states, images drawn with an
// alpha multiplier and an interpolation mode, and anti-aliasing on or off.
//
// Conventions: a matrix (M11, M12, M21, M22, Dx, Dy) maps a point (x, y) to
// (x * M11 + y * M21 + Dx, x * M12 + y * M22 + Dy). "Prepend" applies the new matrix
// first, "Append" last. Angles are in degrees, clockwise on the page (y downwards).
// Colours are 0xAARRGGBB, not premultiplied. Clip regions are sets of device pixels:
// like the Windows graphics library, clipping is never anti-aliased.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo {

enum TGPDriverStringOptions : int32_t {
  DriverStringOptionsCmapLookup = 1,
  DriverStringOptionsVertical = 2,
  DriverStringOptionsRealizedAdvance = 4,
  DriverStringOptionsLimitSubpixel = 8,
};

enum TGPStatus {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
};

enum TGPFillMode { FillModeAlternate = 0, FillModeWinding = 1 };
enum TGPLineCap {
  LineCapFlat = 0,
  LineCapSquare = 1,
  LineCapRound = 2,
  LineCapTriangle = 3,
  LineCapNoAnchor = 0x10,
  LineCapSquareAnchor = 0x11,
  LineCapRoundAnchor = 0x12,
  LineCapDiamondAnchor = 0x13,
  LineCapArrowAnchor = 0x14,
};
enum TGPDashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };
enum TGPLineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };
enum TGPDashStyle {
  DashStyleSolid = 0,
  DashStyleDash = 1,
  DashStyleDot = 2,
  DashStyleDashDot = 3,
  DashStyleDashDotDot = 4,
  DashStyleCustom = 5,
};
enum TGPMatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
enum TGPCombineMode {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};
enum TGPWrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
enum TGPSmoothingMode {
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x8 = 5,
};
enum TGPInterpolationMode {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
enum TGPPixelOffsetMode {
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};
enum TGPCompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum TGPTextRenderingHint {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};
enum TGPUnit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };
enum TGPRotateFlipType { RotateNoneFlipNone = 0, RotateNoneFlipX = 4, RotateNoneFlipY = 6, Rotate180FlipX = 6, RotateNoneFlipXY = 2 };
enum TGPPixelFormat : int32_t {
  PixelFormat24bppRGB = 0x00021808,
  PixelFormat32bppRGB = 0x00022009,
  PixelFormat32bppARGB = 0x0026200A,
  PixelFormat32bppPARGB = 0x000E200B,
};
// Kinds of path points.
enum : uint8_t {
  PathPointTypeStart = 0,
  PathPointTypeLine = 1,
  PathPointTypeBezier = 3,
  PathPointTypePathTypeMask = 7,
  PathPointTypeCloseSubpath = 0x80,
};

using TGPColor = uint32_t;  // 0xAARRGGBB
constexpr TGPColor MakeColor(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
  return (uint32_t(A) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | B;
}
constexpr TGPColor MakeColor(uint8_t R, uint8_t G, uint8_t B) { return MakeColor(255, R, G, B); }
using TGPGraphicsState = uint32_t;

struct TGPPointF {
  float X = 0, Y = 0;
  bool operator==(const TGPPointF&) const = default;
};
struct TGPRectF {
  float X = 0, Y = 0, Width = 0, Height = 0;
  bool operator==(const TGPRectF&) const = default;
};

class TGPMatrix {
 public:
  TGPMatrix() = default;
  TGPMatrix(float M11, float M12, float M21, float M22, float Dx, float Dy) : FM{M11, M12, M21, M22, Dx, Dy} {}
  // The matrix that maps Rect onto the parallelogram with corners Points[0] (upper left),
  // Points[1] (upper right) and Points[2] (lower left).
  TGPMatrix(const TGPRectF& Rect, const TGPPointF* Points);
  std::unique_ptr<TGPMatrix> Clone() const { return std::make_unique<TGPMatrix>(*this); }

  void GetElements(float* M) const;
  void SetElements(float M11, float M12, float M21, float M22, float Dx, float Dy);
  float OffsetX() const { return static_cast<float>(FM[4]); }
  float OffsetY() const { return static_cast<float>(FM[5]); }
  TGPStatus Reset();
  TGPStatus Multiply(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus Translate(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus Scale(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus Rotate(float Angle, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus Shear(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus Invert();  // InvalidParameter for a singular matrix (left unchanged)
  void TransformPoints(TGPPointF* Points, int32_t Count) const;
  void TransformVectors(TGPPointF* Points, int32_t Count) const;
  bool IsIdentity() const;
  bool IsInvertible() const;
  bool Equals(const TGPMatrix& M) const;

  // Elements in double precision (platform use).
  const double* Elements() const { return FM; }

 private:
  double FM[6] = {1, 0, 0, 1, 0, 0};
};

class TGPFontFamily;
class TGPStringFormat;

// A path of figures: points with kinds, as the Windows graphics library stores them.
class TGPGraphicsPath {
 public:
  explicit TGPGraphicsPath(TGPFillMode FillMode = FillModeAlternate) : FFillMode(FillMode) {}
  std::unique_ptr<TGPGraphicsPath> Clone() const { return std::make_unique<TGPGraphicsPath>(*this); }

  TGPFillMode GetFillMode() const { return FFillMode; }
  void SetFillMode(TGPFillMode V) { FFillMode = V; }
  TGPStatus Reset();
  TGPStatus StartFigure();
  TGPStatus CloseFigure();
  TGPStatus CloseAllFigures();
  TGPStatus AddLine(float X1, float Y1, float X2, float Y2);
  TGPStatus AddLine(const TGPPointF& A, const TGPPointF& B) { return AddLine(A.X, A.Y, B.X, B.Y); }
  TGPStatus AddLines(const TGPPointF* Points, int32_t Count);
  TGPStatus AddBezier(const TGPPointF& P1, const TGPPointF& P2, const TGPPointF& P3, const TGPPointF& P4);
  TGPStatus AddBeziers(const TGPPointF* Points, int32_t Count);
  TGPStatus AddRectangle(const TGPRectF& R);
  TGPStatus AddRectangles(const TGPRectF* R, int32_t Count);
  TGPStatus AddPolygon(const TGPPointF* Points, int32_t Count);
  TGPStatus AddEllipse(float X, float Y, float W, float H);
  TGPStatus AddEllipse(const TGPRectF& R) { return AddEllipse(R.X, R.Y, R.Width, R.Height); }
  TGPStatus AddArc(float X, float Y, float W, float H, float StartAngle, float SweepAngle);
  TGPStatus AddArc(const TGPRectF& R, float StartAngle, float SweepAngle) {
    return AddArc(R.X, R.Y, R.Width, R.Height, StartAngle, SweepAngle);
  }
  TGPStatus AddPie(float X, float Y, float W, float H, float StartAngle, float SweepAngle);
  TGPStatus AddPath(const TGPGraphicsPath& Path, bool Connect);
  // Adds the glyph outlines of a text (UTF-16), EmSize world units to the em, with the
  // top of the first line's cell at Origin; each glyph is a closed figure.
  TGPStatus AddString(const std::u16string& Text, const TGPFontFamily& Family, int32_t Style, float EmSize,
                      const TGPPointF& Origin, const TGPStringFormat* Format = nullptr);
  // Adds Count glyphs (glyph indices, or characters with Characters set) of the family
  // at EmSize world units to the em, each with its base-line origin at its position; with
  // Advance set only the first position is used and the glyphs follow by their advances
  // (platform use: the driver-string drawing).
  TGPStatus AddGlyphs(const uint16_t* Glyphs, int32_t Count, bool Characters,
                      const TGPFontFamily& Family, int32_t Style, float EmSize,
                      const TGPPointF* Positions, bool Advance);
  TGPStatus Transform(const TGPMatrix* M);
  // Bounds of the points (through M when given; a pen widens them by half its width).
  TGPStatus GetBounds(TGPRectF& Bounds, const TGPMatrix* M = nullptr, const class TGPPen* Pen = nullptr) const;
  int32_t GetPointCount() const { return static_cast<int32_t>(FPoints.size()); }
  const std::vector<TGPPointF>& GetPathPoints() const { return FPoints; }
  const std::vector<uint8_t>& GetPathTypes() const { return FTypes; }
  TGPStatus GetLastPoint(TGPPointF& P) const;

 private:
  // Adds P as a line from the open figure's last point, or as the start of a new figure.
  void Connect(const TGPPointF& P);
  void AddArcPoints(float X, float Y, float W, float H, float StartAngle, float SweepAngle, bool NewFigure);
  // Adds a glyph outline (in the instance's pixels, K world units each) with its origin
  // at (PenX, BaseY), each contour a closed figure.
  void AddGlyphOutline(const TFontInstance& Instance, uint32_t Glyph, double PenX, double BaseY,
                       double K);

  TGPFillMode FFillMode;
  std::vector<TGPPointF> FPoints;
  std::vector<uint8_t> FTypes;
  bool FNewFigure = true;
};

enum TGPFontStyle { FontStyleRegular = 0, FontStyleBold = 1, FontStyleItalic = 2, FontStyleBoldItalic = 3,
                    FontStyleUnderline = 4, FontStyleStrikeout = 8 };

class TFontFace;

// A font family by name; its design metrics are in font units (GetEmHeight per em).
class TGPFontFamily {
 public:
  explicit TGPFontFamily(const std::string& Name);
  // Whether a family of this name is installed (after the fixed substitutions).
  bool IsAvailable() const { return FAvailable; }
  const std::string& GetFamilyName() const { return FName; }
  uint16_t GetEmHeight(int32_t Style) const;
  uint16_t GetCellAscent(int32_t Style) const;
  uint16_t GetCellDescent(int32_t Style) const;
  uint16_t GetLineSpacing(int32_t Style) const;
  // The face that shows the style (platform use), and whether bold or italic must be
  // drawn synthetically.
  std::shared_ptr<TFontFace> Face(int32_t Style, bool& SyntheticBold, bool& SyntheticItalic) const;

 private:
  std::string FName;
  bool FAvailable = false;
};

// A font: family, size in the given unit and style.
class TGPFont {
 public:
  TGPFont(const TGPFontFamily& Family, float EmSize, int32_t Style = FontStyleRegular, TGPUnit Unit = UnitPoint);
  TGPFont(const std::string& FamilyName, float EmSize, int32_t Style = FontStyleRegular, TGPUnit Unit = UnitPoint);
  const TGPFontFamily& GetFamily() const { return FFamily; }
  float GetSize() const { return FSize; }
  int32_t GetStyle() const { return FStyle; }
  TGPUnit GetUnit() const { return FUnit; }

 private:
  TGPFontFamily FFamily;
  float FSize;
  int32_t FStyle;
  TGPUnit FUnit;
};

// Only the generic typographic layout exists: no padding, no extra line spacing.
class TGPStringFormat {
 public:
  static const TGPStringFormat* GenericTypographic();
};

class TGPBrush {
 public:
  virtual ~TGPBrush();
  // Sets the brush as the source of Cr, whose matrix maps world to device (platform use).
  virtual void Apply(cairo_t* Cr) const = 0;
};

class TGPSolidBrush : public TGPBrush {
 public:
  explicit TGPSolidBrush(TGPColor Color) : FColor(Color) {}
  TGPColor GetColor() const { return FColor; }
  TGPStatus SetColor(TGPColor Color) {
    FColor = Color;
    return Ok;
  }
  void Apply(cairo_t* Cr) const override;

 private:
  TGPColor FColor;
};

// Colours along the line from Point1 to Point2, repeating beyond them (tile) unless the
// wrap mode says otherwise. With interpolation colours set, those replace the two end
// colours.
class TGPLinearGradientBrush : public TGPBrush {
 public:
  TGPLinearGradientBrush(const TGPPointF& Point1, const TGPPointF& Point2, TGPColor Color1, TGPColor Color2);
  TGPStatus SetLinearColors(TGPColor Color1, TGPColor Color2);
  TGPStatus GetLinearColors(TGPColor* Colors) const;
  // Count colours at positions from 0 to 1 (first 0, last 1, rising).
  TGPStatus SetInterpolationColors(const TGPColor* Colors, const float* Positions, int32_t Count);
  int32_t GetInterpolationColorCount() const { return static_cast<int32_t>(FBlendColors.size()); }
  // The Count interpolation colours and positions (Count must be the number set).
  TGPStatus GetInterpolationColors(TGPColor* Colors, float* Positions, int32_t Count) const;
  // The start and end points the colours run between (before the brush transform).
  TGPStatus GetPoints(TGPPointF* Points) const;
  TGPStatus SetWrapMode(TGPWrapMode Mode);
  TGPWrapMode GetWrapMode() const { return FWrap; }
  TGPStatus SetTransform(const TGPMatrix& M);
  TGPStatus GetTransform(TGPMatrix& M) const {
    M = FTransform;
    return Ok;
  }
  TGPStatus MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend);
  void Apply(cairo_t* Cr) const override;

 private:
  TGPPointF FP1, FP2;
  TGPColor FColors[2];
  std::vector<TGPColor> FBlendColors;
  std::vector<float> FBlendPositions;
  TGPWrapMode FWrap = WrapModeTile;
  TGPMatrix FTransform;
};

class TGPBitmap;

// An image repeated (or not, with WrapModeClamp) over the plane; the brush transform
// places image pixels in world space.
class TGPTextureBrush : public TGPBrush {
 public:
  explicit TGPTextureBrush(const TGPBitmap& Image, TGPWrapMode Wrap = WrapModeTile);
  ~TGPTextureBrush() override;
  TGPStatus SetTransform(const TGPMatrix& M);
  TGPStatus MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus TranslateTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus ScaleTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  TGPStatus ResetTransform();
  TGPStatus SetWrapMode(TGPWrapMode Mode);
  TGPWrapMode GetWrapMode() const { return FWrap; }
  TGPStatus GetTransform(TGPMatrix& M) const {
    M = FTransform;
    return Ok;
  }
  // The brush's own copy of the image: premultiplied ARGB32 (platform use).
  cairo_surface_t* ImageSurface() const { return FImage; }
  void Apply(cairo_t* Cr) const override;

 private:
  cairo_surface_t* FImage = nullptr;
  TGPWrapMode FWrap;
  TGPMatrix FTransform;
};

class TGPPen {
 public:
  explicit TGPPen(TGPColor Color, float Width = 1.0f) : FColor(Color), FWidth(Width) {}
  TGPColor GetColor() const { return FColor; }
  TGPStatus SetColor(TGPColor V) { FColor = V; return Ok; }
  float GetWidth() const { return FWidth; }
  TGPStatus SetWidth(float V) { FWidth = V; return Ok; }
  TGPStatus SetLineCap(TGPLineCap Start, TGPLineCap End, TGPDashCap Dash);
  TGPStatus SetStartCap(TGPLineCap V) { FStartCap = V; return Ok; }
  TGPStatus SetEndCap(TGPLineCap V) { FEndCap = V; return Ok; }
  TGPStatus SetDashCap(TGPDashCap V) { FDashCap = V; return Ok; }
  TGPLineCap GetStartCap() const { return FStartCap; }
  TGPLineCap GetEndCap() const { return FEndCap; }
  TGPDashCap GetDashCap() const { return FDashCap; }
  TGPStatus SetLineJoin(TGPLineJoin V) { FJoin = V; return Ok; }
  TGPLineJoin GetLineJoin() const { return FJoin; }
  TGPStatus SetMiterLimit(float V) { FMiterLimit = V < 1 ? 1 : V; return Ok; }
  float GetMiterLimit() const { return FMiterLimit; }
  TGPStatus SetDashStyle(TGPDashStyle V);
  TGPDashStyle GetDashStyle() const { return FDashStyle; }
  // Dash and gap lengths in units of the pen width; a zero length is refused.
  TGPStatus SetDashPattern(const float* Pattern, int32_t Count);
  const std::vector<float>& GetDashPattern() const { return FDash; }
  TGPStatus SetDashOffset(float V) { FDashOffset = V; return Ok; }
  float GetDashOffset() const { return FDashOffset; }

  // Sets width, caps, join and dashes on Cr, whose matrix maps world to device; Source
  // also sets the colour (platform use).
  void Apply(cairo_t* Cr, bool Source = true) const;

 private:
  TGPColor FColor;
  float FWidth;
  TGPLineCap FStartCap = LineCapFlat, FEndCap = LineCapFlat;
  TGPDashCap FDashCap = DashCapFlat;
  TGPLineJoin FJoin = LineJoinMiter;
  float FMiterLimit = 10.0f;
  TGPDashStyle FDashStyle = DashStyleSolid;
  std::vector<float> FDash;
  float FDashOffset = 0;
};

// A 32-bit image with alpha. It owns its pixels, or (FromScan0) reads the caller's rows
// each time it is drawn, so that changes the caller makes to them show.
class TGPBitmap {
 public:
  TGPBitmap(int32_t Width, int32_t Height);
  // A copy of a platform bitmap; for a 32-bit bitmap the fourth byte is the alpha.
  explicit TGPBitmap(TBitmap& Source, bool UseAlpha = true);
  // The same, taking over a 32-bit bitmap's rows in place of a copy (Source is left
  // empty); other bitmaps are copied.
  explicit TGPBitmap(TBitmap&& Source, bool UseAlpha = true);
  // Over the caller's rows (32-bit formats; PixelFormat32bppARGB is straight alpha,
  // PixelFormat32bppPARGB premultiplied, PixelFormat32bppRGB opaque). The memory must
  // outlive the bitmap.
  static std::unique_ptr<TGPBitmap> FromScan0(int32_t Width, int32_t Height, int32_t Stride, TGPPixelFormat Format,
                                              uint8_t* Scan0);
  ~TGPBitmap();
  TGPBitmap(const TGPBitmap&) = delete;
  TGPBitmap& operator=(const TGPBitmap&) = delete;

  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  TGPStatus GetPixel(int32_t X, int32_t Y, TGPColor& Color) const;
  TGPStatus SetPixel(int32_t X, int32_t Y, TGPColor Color);
  TGPStatus RotateFlip(TGPRotateFlipType Type);

  // A new reference to a premultiplied ARGB32 surface of the pixels (platform use).
  cairo_surface_t* Surface() const;
  // The surface drawn on by a graphics object (own pixels only).
  cairo_surface_t* DrawSurface() const { return FSurface; }

 private:
  TGPBitmap() = default;
  cairo_surface_t* FSurface = nullptr;  // own pixels, premultiplied
  std::vector<uint8_t> FOwnedRows;      // the rows FSurface lies over, when taken over
  uint8_t* FScan0 = nullptr;            // or the caller's rows
  int32_t FStride = 0;
  TGPPixelFormat FFormat = PixelFormat32bppARGB;
  bool FFlipX = false, FFlipY = false;  // applied to the caller's rows when read
  int32_t FWidth = 0, FHeight = 0;
};

// A 5x5 colour matrix (rows: R, G, B, A, offset) and the wrap mode used at image edges.
class TGPImageAttributes {
 public:
  TGPImageAttributes();
  TGPStatus SetColorMatrix(const float (*Matrix)[5]);
  TGPStatus ClearColorMatrix();
  TGPStatus SetWrapMode(TGPWrapMode Wrap, TGPColor Color = 0xFF000000u, bool Clamp = false);
  bool HasColorMatrix() const { return FHasMatrix; }
  float Matrix(int Row, int Col) const { return FMatrix[Row][Col]; }
  bool HasWrapMode() const { return FHasWrap; }
  TGPWrapMode GetWrapMode() const { return FWrap; }

 private:
  float FMatrix[5][5];
  bool FHasMatrix = false;
  bool FHasWrap = false;
  TGPWrapMode FWrap = WrapModeClamp;
};

// A region in world coordinates: the infinite plane or empty, combined with rectangles and
// paths. It becomes device pixels when a graphics object uses it.
class TGPRegion {
 public:
  TGPRegion() = default;  // infinite
  explicit TGPRegion(const TGPRectF& R);
  explicit TGPRegion(const TGPGraphicsPath& Path);
  TGPStatus MakeInfinite();
  TGPStatus MakeEmpty();
  TGPStatus Intersect(const TGPRectF& R) { return Combine(TGPRegion(R), CombineModeIntersect); }
  TGPStatus Intersect(const TGPGraphicsPath& P) { return Combine(TGPRegion(P), CombineModeIntersect); }
  TGPStatus Union(const TGPRegion& R) { return Combine(R, CombineModeUnion); }
  TGPStatus Xor(const TGPRegion& R) { return Combine(R, CombineModeXor); }
  TGPStatus Exclude(const TGPRegion& R) { return Combine(R, CombineModeExclude); }
  TGPStatus Complement(const TGPRegion& R) { return Combine(R, CombineModeComplement); }
  TGPStatus Combine(const TGPRegion& R, TGPCombineMode Mode);
  TGPStatus Transform(const TGPMatrix& M);
  // The device pixels of the region under the world-to-device matrix M, limited to Bounds;
  // its combinations draw on Work when given (see TClipWork).
  TRegion ToDevice(const double* M, const TRect& Bounds, TClipWork* Work = nullptr) const;

  // How the region is built (platform use: the metafile recorder): it starts infinite or
  // empty, and each step combines it with a region or a path in a mode.
  struct TStep {
    TGPCombineMode Mode;
    std::shared_ptr<TGPRegion> Region;  // combined region, or
    std::shared_ptr<TGPGraphicsPath> Path;
  };
  bool StartsInfinite() const { return FInfinite; }
  const std::vector<TStep>& Steps() const { return FSteps; }

 private:
  bool FInfinite = true;  // the start: infinite or empty
  std::vector<TStep> FSteps;
};

// The combination of the device regions A and B in a combine mode (B itself for
// CombineModeReplace, A less B for CombineModeExclude, B less A for CombineModeComplement),
// drawing on Work when given (see TClipWork).
TRegion CombineDevice(const TRegion& A, const TRegion& B, TGPCombineMode Mode,
                      TClipWork* Work = nullptr);

// The drawing, transform, clip, state and mode-setting operations are virtual, so that a
// recording graphics (platform/metafile) is a TGPGraphics too: code holding a TGPGraphics&
// draws or records alike. The getters are not virtual: a recording graphics keeps its
// transform, page unit and scale, saved states and modes in this class as well.
class TGPGraphics {
 public:
  // Draws on a platform bitmap (through its drawing surface) or on an image.
  explicit TGPGraphics(TBitmap& Bitmap);
  explicit TGPGraphics(TGPBitmap& Image);
  virtual ~TGPGraphics();
  TGPGraphics(const TGPGraphics&) = delete;
  TGPGraphics& operator=(const TGPGraphics&) = delete;

  virtual TGPStatus Clear(TGPColor Color);
  virtual TGPStatus FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path);
  virtual TGPStatus DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path);
  virtual TGPStatus FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H);
  TGPStatus FillRectangle(const TGPBrush& Brush, const TGPRectF& R) { return FillRectangle(Brush, R.X, R.Y, R.Width, R.Height); }
  virtual TGPStatus DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H);
  virtual TGPStatus FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H);
  virtual TGPStatus DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H);
  virtual TGPStatus DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2);
  virtual TGPStatus DrawLines(const TGPPen& Pen, const TGPPointF* Points, int32_t Count);
  virtual TGPStatus DrawBezier(const TGPPen& Pen, const TGPPointF& P1, const TGPPointF& P2, const TGPPointF& P3,
                       const TGPPointF& P4);
  virtual TGPStatus FillPolygon(const TGPBrush& Brush, const TGPPointF* Points, int32_t Count,
                        TGPFillMode FillMode = FillModeAlternate);
  virtual TGPStatus DrawPolygon(const TGPPen& Pen, const TGPPointF* Points, int32_t Count);
  virtual TGPStatus FillRegion(const TGPBrush& Brush, const TGPRegion& Region);

  // Text filled with a brush. DrawString lays the text out from the top-left corner of
  // Layout on one line per line feed (the only layout there is: generic typographic, no
  // wrapping; a layout of no size is a point). DrawDriverString draws glyph indices, or
  // characters with DriverStringOptionsCmapLookup, each with its base-line origin at its
  // position (only the first with DriverStringOptionsRealizedAdvance); Matrix, when
  // given, transforms the whole run, positions and glyphs.
  virtual TGPStatus DrawString(const std::u16string& Text, const TGPFont& Font,
                               const TGPRectF& Layout, const TGPStringFormat* Format,
                               const TGPBrush& Brush);
  TGPStatus DrawString(const std::u16string& Text, const TGPFont& Font, const TGPPointF& Origin,
                       const TGPStringFormat* Format, const TGPBrush& Brush) {
    return DrawString(Text, Font, TGPRectF{Origin.X, Origin.Y, 0, 0}, Format, Brush);
  }
  virtual TGPStatus DrawDriverString(const uint16_t* Text, int32_t Length, const TGPFont& Font,
                                     const TGPBrush& Brush, const TGPPointF* Positions,
                                     int32_t Flags, const TGPMatrix* Matrix);
  // The em of a font in world units under the current page unit and scale.
  float FontEmInWorld(const TGPFont& Font) const;

  // Images: the whole image at (X, Y) in its pixel size, or into a rectangle, or a part of
  // it (source rectangle in pixels) into a rectangle with attributes.
  virtual TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y);
  virtual TGPStatus DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H);
  virtual TGPStatus DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW, float SH,
                      TGPUnit Unit = UnitPixel, const TGPImageAttributes* Attributes = nullptr);

  // Transform.
  virtual TGPStatus SetTransform(const TGPMatrix& M);
  TGPStatus GetTransform(TGPMatrix& M) const;
  virtual TGPStatus ResetTransform();
  virtual TGPStatus MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order = MatrixOrderPrepend);
  virtual TGPStatus TranslateTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  virtual TGPStatus ScaleTransform(float X, float Y, TGPMatrixOrder Order = MatrixOrderPrepend);
  virtual TGPStatus RotateTransform(float Angle, TGPMatrixOrder Order = MatrixOrderPrepend);

  // Clip.
  virtual TGPStatus SetClip(const TGPRectF& R, TGPCombineMode Mode = CombineModeReplace);
  virtual TGPStatus SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode = CombineModeReplace);
  virtual TGPStatus SetClip(const TGPRegion& Region, TGPCombineMode Mode = CombineModeReplace);
  virtual TGPStatus SetClip(const TGPGraphics& Other, TGPCombineMode Mode = CombineModeReplace);
  TGPStatus IntersectClip(const TGPRectF& R) { return SetClip(R, CombineModeIntersect); }
  TGPStatus ExcludeClip(const TGPRectF& R) { return SetClip(R, CombineModeExclude); }
  virtual TGPStatus ResetClip();
  TGPStatus GetClipBounds(TGPRectF& R) const;  // world coordinates
  bool IsClipEmpty() const;
  bool IsVisible(float X, float Y) const;
  // The clip in device pixels (the whole surface when unclipped).
  TRegion DeviceClip() const;

  // Saved states hold the transform, the clip and the modes.
  virtual TGPGraphicsState Save();
  virtual TGPStatus Restore(TGPGraphicsState State);

  // Modes.
  virtual TGPStatus SetSmoothingMode(TGPSmoothingMode V);
  TGPSmoothingMode GetSmoothingMode() const { return FState.Smoothing; }
  virtual TGPStatus SetInterpolationMode(TGPInterpolationMode V) { FState.Interpolation = V; return Ok; }
  TGPInterpolationMode GetInterpolationMode() const { return FState.Interpolation; }
  virtual TGPStatus SetPixelOffsetMode(TGPPixelOffsetMode V) { FState.PixelOffset = V; return Ok; }
  TGPPixelOffsetMode GetPixelOffsetMode() const { return FState.PixelOffset; }
  virtual TGPStatus SetCompositingMode(TGPCompositingMode V) { FState.Compositing = V; return Ok; }
  TGPCompositingMode GetCompositingMode() const { return FState.Compositing; }
  virtual TGPStatus SetTextRenderingHint(TGPTextRenderingHint V) { FState.TextHint = V; return Ok; }
  TGPTextRenderingHint GetTextRenderingHint() const { return FState.TextHint; }
  virtual TGPStatus SetTextContrast(uint32_t V) { FState.TextContrast = V; return Ok; }
  uint32_t GetTextContrast() const { return FState.TextContrast; }
  virtual TGPStatus SetPageUnit(TGPUnit V);
  TGPUnit GetPageUnit() const { return FState.PageUnit; }
  virtual TGPStatus SetPageScale(float V);
  float GetPageScale() const { return FState.PageScale; }

  cairo_t* Context() { return Prepare(); }
  // The platform bitmap drawn on, or null over an image (platform use: the metafile
  // player draws the GDI records of a metafile there).
  TBitmap* GetBitmap() const { return FBitmap; }

 protected:
  // What the clips of this graphics (one picture as it plays) may spend on combining
  // outlines (see TClipWork).
  TClipWork& ClipWork() { return FClipWork; }

 private:
  struct TState {
    TGPMatrix World;
    bool HasClip = false;
    TRegion Clip;
    TGPSmoothingMode Smoothing = SmoothingModeDefault;
    TGPInterpolationMode Interpolation = InterpolationModeBilinear;
    TGPPixelOffsetMode PixelOffset = PixelOffsetModeDefault;
    TGPCompositingMode Compositing = CompositingModeSourceOver;
    TGPTextRenderingHint TextHint = TextRenderingHintSystemDefault;
    uint32_t TextContrast = 4;
    TGPUnit PageUnit = UnitDisplay;
    float PageScale = 1.0f;
  };

  // The context, with the clip and the drawing modes applied and the world-to-device
  // matrix set.
  cairo_t* Prepare();
  void DeviceMatrix(double* M) const;
  void SetMatrix(cairo_t* Cr) const;
  void AppendPath(cairo_t* Cr, const TGPGraphicsPath& Path) const;
  void ApplyBrush(cairo_t* Cr, const TGPBrush& Brush) const;
  TGPStatus CombineClip(const TRegion& Device, TGPCombineMode Mode);
  TRect SurfaceBounds() const;

  TBitmap* FBitmap = nullptr;
  TGPBitmap* FImage = nullptr;
  cairo_t* FCr = nullptr;
  uint32_t FGeneration = 0;
  bool FClipApplied = false;
  bool FClipAntialiased = false;  // the smoothing the applied clip was set for
  TState FState;
  TClipWork FClipWork;
  std::vector<std::pair<TGPGraphicsState, TState>> FSaved;
  TGPGraphicsState FNextToken = 1;
};

}  // namespace vellumo
