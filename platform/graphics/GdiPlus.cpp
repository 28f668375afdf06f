/*
 * Provides GDI+ style drawing on top of Cairo. Shapes and text are turned into a TGPGraphicsPath;
 * TGPGraphics then calls Prepare, which brings the Cairo context into line with the current state,
 * adds the path in world coordinates, lets a brush or pen set the source, and fills or strokes.
 * Clips are worked out as device regions at the moment they are set, and Prepare puts them on the
 * context later, so code that changes the clip must clear FClipApplied. Matrices are six doubles
 * for row vectors, and image surfaces hold premultiplied pixels while colours passed in and out
 * are straight ARGB.
 */
#include "platform/graphics/GdiPlus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/fonts/Fonts.h"
#include "platform/graphics/CairoUtil.h"

namespace vellumo {

namespace {

constexpr double kPi = 3.14159265358979323846;

// R = A then B (row vectors: p * A * B).
void MatMul(const double* A, const double* B, double* R) {
  // The product is built aside because R may be A or B, as in TGPMatrix::Multiply. Order counts:
  // scaling by 2 and then moving by 10 gives an offset of 10, the other way round 20.
  double T[6];
  T[0] = A[0] * B[0] + A[1] * B[2];
  T[1] = A[0] * B[1] + A[1] * B[3];
  T[2] = A[2] * B[0] + A[3] * B[2];
  T[3] = A[2] * B[1] + A[3] * B[3];
  T[4] = A[4] * B[0] + A[5] * B[2] + B[4];
  T[5] = A[4] * B[1] + A[5] * B[3] + B[5];
  std::memcpy(R, T, sizeof(T));
}

// The six elements already stand in Cairo's order xx, yx, xy, yy, x0, y0, so nothing is
// transposed: x' = x * M[0] + y * M[2] + M[4].
void ToCairo(const double* M, cairo_matrix_t& C) { cairo_matrix_init(&C, M[0], M[1], M[2], M[3], M[4], M[5]); }

// Cairo takes straight components here, unlike the pixels of an ARGB32 surface, so the colour is
// not premultiplied.
void SetRgba(cairo_t* Cr, TGPColor C) {
  cairo_set_source_rgba(Cr, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                        ((C >> 24) & 0xFF) / 255.0);
}

void AddStop(cairo_pattern_t* P, double Offset, TGPColor C) {
  cairo_pattern_add_color_stop_rgba(P, Offset, ((C >> 16) & 0xFF) / 255.0, ((C >> 8) & 0xFF) / 255.0,
                                    (C & 0xFF) / 255.0, ((C >> 24) & 0xFF) / 255.0);
}

// Scales each channel by alpha, rounding down: 0x80FF0000 becomes 0x80800000. A fully transparent
// colour becomes 0 and loses its channels.
inline uint32_t Premultiply(uint32_t Argb) {
  uint32_t A = Argb >> 24;
  if (A == 255) return Argb;
  if (A == 0) return 0;
  uint32_t R = ((Argb >> 16) & 0xFF) * A / 255, G = ((Argb >> 8) & 0xFF) * A / 255, B = (Argb & 0xFF) * A / 255;
  return (A << 24) | (R << 16) | (G << 8) | B;
}

// The inverse of Premultiply up to rounding: 0x80800000 gives (128 * 255 + 64) / 128 = 255 for
// red, so 0x80FF0000. The limit of 255 catches channels larger than their alpha, which would
// otherwise spill into the neighbouring byte.
inline uint32_t Unpremultiply(uint32_t P) {
  uint32_t A = P >> 24;
  if (A == 255 || A == 0) return A == 0 ? 0 : P;
  uint32_t R = std::min<uint32_t>(255, (((P >> 16) & 0xFF) * 255 + A / 2) / A);
  uint32_t G = std::min<uint32_t>(255, (((P >> 8) & 0xFF) * 255 + A / 2) / A);
  uint32_t B = std::min<uint32_t>(255, ((P & 0xFF) * 255 + A / 2) / A);
  return (A << 24) | (R << 16) | (G << 8) | B;
}

// Modes without a case of their own are drawn with CAIRO_FILTER_GOOD.
cairo_filter_t FilterOf(TGPInterpolationMode Mode) {
  switch (Mode) {
    case InterpolationModeNearestNeighbor: return CAIRO_FILTER_NEAREST;
    case InterpolationModeBilinear:
    case InterpolationModeHighQualityBilinear:
    case InterpolationModeLowQuality: return CAIRO_FILTER_BILINEAR;
    default: return CAIRO_FILTER_GOOD;
  }
}

// Cairo has one extend mode for both axes, so the three flip modes share one answer. What clamping
// means is left to the caller: textures end in transparency, gradients and images go on with their
// edge colour.
cairo_extend_t ExtendOf(TGPWrapMode W, cairo_extend_t ClampAs) {
  switch (W) {
    case WrapModeTile: return CAIRO_EXTEND_REPEAT;
    case WrapModeTileFlipX:
    case WrapModeTileFlipY:
    case WrapModeTileFlipXY: return CAIRO_EXTEND_REFLECT;
    default: return ClampAs;
  }
}

// The device pixels a picture drawn into Dest (user space of Cr) covers when it stands
// upright or turned by quarter turns: on each device axis, the pixels whose centres lie
// inside it, that is its edges moved to the nearest pixel boundaries. Two pictures whose
// edges meet (the bands a scan is cut into) then share out the pixel row on their boundary
// instead of each covering part of it, which let the background show through as a light
// seam. An axis along which the picture is thinner than a pixel keeps its edges. False
// when the picture is turned otherwise, or nothing moved.
bool PixelCover(cairo_t* Cr, const TGPRectF& Dest, double (&Box)[4]) {
  cairo_matrix_t M;
  cairo_get_matrix(Cr, &M);
  // Either both cross terms are zero (upright) or both diagonal terms are (a quarter turn); only
  // then are the edges parallel to the pixel grid.
  if (!(M.xy == 0 && M.yx == 0) && !(M.xx == 0 && M.yy == 0)) return false;
  double X0 = Dest.X, Y0 = Dest.Y, X1 = double(Dest.X) + Dest.Width,
         Y1 = double(Dest.Y) + Dest.Height;
  cairo_matrix_transform_point(&M, &X0, &Y0);
  cairo_matrix_transform_point(&M, &X1, &Y1);
  for (double V : {X0, Y0, X1, Y1})
    if (!std::isfinite(V) || std::fabs(V) > 1e9) return false;
  // The rounding point sits just under a half, so that an edge at a half pixel, reached by
  // two pictures through slightly different transforms, rounds alike for both.
  auto Axis = [](double A, double B, double& Lo, double& Hi) {
    Lo = std::min(A, B), Hi = std::max(A, B);
    // Edges at 10.3 and 20.6 move to 10 and 21; an edge at 10.5 gives floor(10.999) = 10.
    const double SLo = std::floor(Lo + 0.499), SHi = std::floor(Hi + 0.499);
    // Edges at 10.2 and 10.4 would both move to 10 and the picture would vanish, so they are kept
    // as they are.
    if (SHi - SLo < 1) return false;
    Lo = SLo, Hi = SHi;
    return true;
  };
  // Both axes are worked out before the test. Calling Axis inside the || could skip the second
  // call and leave Box[1] and Box[3] unset.
  const bool AlongX = Axis(X0, X1, Box[0], Box[2]), AlongY = Axis(Y0, Y1, Box[1], Box[3]);
  return AlongX || AlongY;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Matrix

TGPMatrix::TGPMatrix(const TGPRectF& Rect, const TGPPointF* Points) {
  // Points are the images of the rectangle's top left, top right and bottom left corners. The
  // rectangle (0, 0, 10, 10) with the points (5, 5), (25, 5) and (5, 25) gives a scale of 2 and an
  // offset of 5. A width or height of zero counts as 1 to avoid a division by zero.
  double W = Rect.Width ? Rect.Width : 1, H = Rect.Height ? Rect.Height : 1;
  FM[0] = (Points[1].X - Points[0].X) / W;
  FM[1] = (Points[1].Y - Points[0].Y) / W;
  FM[2] = (Points[2].X - Points[0].X) / H;
  FM[3] = (Points[2].Y - Points[0].Y) / H;
  // The offset is solved last, from the four factors, so that the rectangle's corner lands on
  // Points[0].
  FM[4] = Points[0].X - Rect.X * FM[0] - Rect.Y * FM[2];
  FM[5] = Points[0].Y - Rect.X * FM[1] - Rect.Y * FM[3];
}

void TGPMatrix::GetElements(float* M) const {
  for (int i = 0; i < 6; ++i) M[i] = static_cast<float>(FM[i]);
}

void TGPMatrix::SetElements(float M11, float M12, float M21, float M22, float Dx, float Dy) {
  FM[0] = M11, FM[1] = M12, FM[2] = M21, FM[3] = M22, FM[4] = Dx, FM[5] = Dy;
}

TGPStatus TGPMatrix::Reset() {
  SetElements(1, 0, 0, 1, 0, 0);
  return Ok;
}

TGPStatus TGPMatrix::Multiply(const TGPMatrix& M, TGPMatrixOrder Order) {
  // With row vectors the left factor acts first: a prepended matrix is applied to points before
  // the existing one, an appended matrix after it.
  if (Order == MatrixOrderPrepend)
    MatMul(M.FM, FM, FM);
  else
    MatMul(FM, M.FM, FM);
  return Ok;
}

TGPStatus TGPMatrix::Translate(float X, float Y, TGPMatrixOrder Order) {
  return Multiply(TGPMatrix(1, 0, 0, 1, X, Y), Order);
}

TGPStatus TGPMatrix::Scale(float X, float Y, TGPMatrixOrder Order) { return Multiply(TGPMatrix(X, 0, 0, Y, 0, 0), Order); }

TGPStatus TGPMatrix::Rotate(float Angle, TGPMatrixOrder Order) {
  double A = Angle * kPi / 180.0, C = std::cos(A), S = std::sin(A);
  TGPMatrix R;
  // A positive angle turns the x axis towards the y axis, clockwise where y points down: 90
  // degrees takes (1, 0) to (0, 1).
  R.FM[0] = C, R.FM[1] = S, R.FM[2] = -S, R.FM[3] = C;
  return Multiply(R, Order);
}

// The result is x' = x + X * y and y' = y + Y * x, so the two factors stand crosswise in the
// matrix.
TGPStatus TGPMatrix::Shear(float X, float Y, TGPMatrixOrder Order) { return Multiply(TGPMatrix(1, Y, X, 1, 0, 0), Order); }

TGPStatus TGPMatrix::Invert() {
  double Det = FM[0] * FM[3] - FM[1] * FM[2];
  // The matrix is left unchanged when it cannot be inverted, so callers can test the status and
  // carry on with the old value.
  if (Det == 0 || !std::isfinite(Det)) return InvalidParameter;
  double I[6];
  I[0] = FM[3] / Det;
  I[1] = -FM[1] / Det;
  I[2] = -FM[2] / Det;
  I[3] = FM[0] / Det;
  // The offset of the inverse is the old offset sent through the inverted factors and negated:
  // scale 2 with offset 10 inverts to scale 0.5 with offset -5.
  I[4] = -(FM[4] * I[0] + FM[5] * I[2]);
  I[5] = -(FM[4] * I[1] + FM[5] * I[3]);
  std::memcpy(FM, I, sizeof(I));
  return Ok;
}

void TGPMatrix::TransformPoints(TGPPointF* Points, int32_t Count) const {
  for (int32_t i = 0; i < Count; ++i) {
    // Both coordinates are read before either is written, since each result needs both.
    double X = Points[i].X, Y = Points[i].Y;
    Points[i].X = static_cast<float>(X * FM[0] + Y * FM[2] + FM[4]);
    Points[i].Y = static_cast<float>(X * FM[1] + Y * FM[3] + FM[5]);
  }
}

// Vectors are directions and lengths, so unlike points they do not take the offset.
void TGPMatrix::TransformVectors(TGPPointF* Points, int32_t Count) const {
  for (int32_t i = 0; i < Count; ++i) {
    double X = Points[i].X, Y = Points[i].Y;
    Points[i].X = static_cast<float>(X * FM[0] + Y * FM[2]);
    Points[i].Y = static_cast<float>(X * FM[1] + Y * FM[3]);
  }
}

bool TGPMatrix::IsIdentity() const {
  return FM[0] == 1 && FM[1] == 0 && FM[2] == 0 && FM[3] == 1 && FM[4] == 0 && FM[5] == 0;
}

// The comparison with zero is exact; a matrix that is nearly singular still counts as invertible.
bool TGPMatrix::IsInvertible() const { return FM[0] * FM[3] - FM[1] * FM[2] != 0; }

bool TGPMatrix::Equals(const TGPMatrix& M) const {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(FM[i] - M.FM[i]) > 1e-6) return false;
  return true;
}

// ---------------------------------------------------------------------------------------
// Path

TGPStatus TGPGraphicsPath::Reset() {
  // FPoints and FTypes run in parallel, one type for each point, and must grow and shrink
  // together. The fill mode goes back to alternate as well.
  FPoints.clear();
  FTypes.clear();
  FNewFigure = true;
  FFillMode = FillModeAlternate;
  return Ok;
}

TGPStatus TGPGraphicsPath::StartFigure() {
  // The current figure stays open; the flag only makes the next Connect begin a new one.
  FNewFigure = true;
  return Ok;
}

TGPStatus TGPGraphicsPath::CloseFigure() {
  // Closing is a flag on the figure's last point. The first point is not repeated.
  if (!FTypes.empty()) FTypes.back() |= PathPointTypeCloseSubpath;
  FNewFigure = true;
  return Ok;
}

TGPStatus TGPGraphicsPath::CloseAllFigures() {
  // The loop runs one step past the last point, so the final figure is closed like the others: a
  // start at i, or the end of the list, puts the flag on point i - 1.
  for (size_t i = 1; i <= FTypes.size(); ++i)
    if (i == FTypes.size() || (FTypes[i] & PathPointTypePathTypeMask) == PathPointTypeStart)
      FTypes[i - 1] |= PathPointTypeCloseSubpath;
  FNewFigure = true;
  return Ok;
}

// Begins a figure, or joins the open one to P with a line. A point equal to the last one is
// dropped, so segments that already meet gain no line of zero length between them.
void TGPGraphicsPath::Connect(const TGPPointF& P) {
  if (FNewFigure || FPoints.empty()) {
    FPoints.push_back(P);
    FTypes.push_back(PathPointTypeStart);
    FNewFigure = false;
  } else if (!(FPoints.back() == P)) {
    FPoints.push_back(P);
    FTypes.push_back(PathPointTypeLine);
  }
}

TGPStatus TGPGraphicsPath::AddLine(float X1, float Y1, float X2, float Y2) {
  Connect(TGPPointF{X1, Y1});
  // The end point is stored even when it equals the start, unlike the point passed to Connect.
  FPoints.push_back(TGPPointF{X2, Y2});
  FTypes.push_back(PathPointTypeLine);
  return Ok;
}

TGPStatus TGPGraphicsPath::AddLines(const TGPPointF* Points, int32_t Count) {
  if (!Points || Count < 1) return InvalidParameter;
  Connect(Points[0]);
  for (int32_t i = 1; i < Count; ++i) {
    FPoints.push_back(Points[i]);
    FTypes.push_back(PathPointTypeLine);
  }
  return Ok;
}

TGPStatus TGPGraphicsPath::AddBezier(const TGPPointF& P1, const TGPPointF& P2, const TGPPointF& P3,
                                     const TGPPointF& P4) {
  Connect(P1);
  for (const TGPPointF& P : {P2, P3, P4}) {
    FPoints.push_back(P);
    FTypes.push_back(PathPointTypeBezier);
  }
  return Ok;
}

TGPStatus TGPGraphicsPath::AddBeziers(const TGPPointF* Points, int32_t Count) {
  // One start point and three points for each curve: counts of 4, 7 and 10 pass, 5 and 6 do not.
  if (!Points || Count < 4 || (Count - 1) % 3) return InvalidParameter;
  Connect(Points[0]);
  for (int32_t i = 1; i < Count; ++i) {
    FPoints.push_back(Points[i]);
    FTypes.push_back(PathPointTypeBezier);
  }
  return Ok;
}

TGPStatus TGPGraphicsPath::AddRectangle(const TGPRectF& R) {
  if (R.Width <= 0 || R.Height <= 0) return Ok;  // nothing to add, as the library does
  // The rectangle is a closed figure of its own whatever figure was open before, and the flag set
  // below keeps later segments from joining it.
  FPoints.insert(FPoints.end(), {{R.X, R.Y}, {R.X + R.Width, R.Y}, {R.X + R.Width, R.Y + R.Height}, {R.X, R.Y + R.Height}});
  FTypes.insert(FTypes.end(), {PathPointTypeStart, PathPointTypeLine, PathPointTypeLine,
                               uint8_t(PathPointTypeLine | PathPointTypeCloseSubpath)});
  FNewFigure = true;
  return Ok;
}

TGPStatus TGPGraphicsPath::AddRectangles(const TGPRectF* R, int32_t Count) {
  if (!R || Count < 0) return InvalidParameter;
  for (int32_t i = 0; i < Count; ++i) AddRectangle(R[i]);
  return Ok;
}

TGPStatus TGPGraphicsPath::AddPolygon(const TGPPointF* Points, int32_t Count) {
  if (!Points || Count < 2) return InvalidParameter;
  // The points go in without Connect, so the polygon starts its own figure and keeps repeated
  // points.
  FPoints.push_back(Points[0]);
  FTypes.push_back(PathPointTypeStart);
  for (int32_t i = 1; i < Count; ++i) {
    FPoints.push_back(Points[i]);
    FTypes.push_back(PathPointTypeLine);
  }
  FTypes.back() |= PathPointTypeCloseSubpath;
  FNewFigure = true;
  return Ok;
}

void TGPGraphicsPath::AddArcPoints(float X, float Y, float W, float H, float StartAngle, float SweepAngle,
                                   bool NewFigure) {
  double RX = W / 2.0, RY = H / 2.0, CX = X + RX, CY = Y + RY;
  // Angles name points on the ellipse as seen from its centre; the curve is built on the
  // ellipse's parameter.
  auto Param = [&](double Deg) {
    // On an ellipse the angle seen from the centre differs from the parameter: with radii 100 and
    // 50, 45 degrees becomes atan2(100, 50), about 63.4 degrees, and the point there is (44.7,
    // 44.7).
    double A = Deg * kPi / 180.0;
    return std::atan2(RX * std::sin(A), RY * std::cos(A));
  };
  double T0 = Param(StartAngle), Sweep;
  // Handled apart because the two ends of a full turn have the same parameter and their difference
  // would be zero.
  if (std::fabs(SweepAngle) >= 360) {
    Sweep = SweepAngle > 0 ? 2 * kPi : -2 * kPi;
  } else {
    double T1 = Param(StartAngle + SweepAngle);
    Sweep = T1 - T0;
    // atan2 jumps from 180 to -180 degrees. On a circle, a sweep of 20 from 170 ends at -170, a
    // difference of -340, and adding a full turn gives 20 again.
    if (SweepAngle > 0 && Sweep < 0) Sweep += 2 * kPi;
    if (SweepAngle < 0 && Sweep > 0) Sweep -= 2 * kPi;
  }
  TGPPointF P0{float(CX + RX * std::cos(T0)), float(CY + RY * std::sin(T0))};
  if (NewFigure) {
    FPoints.push_back(P0);
    FTypes.push_back(PathPointTypeStart);
    FNewFigure = false;
  } else {
    Connect(P0);
  }
  // No piece spans more than a quarter turn. The small subtraction keeps rounding errors from
  // making a fifth piece out of a full turn.
  int Segments = std::max(1, int(std::ceil(std::fabs(Sweep) / (kPi / 2) - 1e-9)));
  // K is the length of the control handles for a unit circle, about 0.5523 for a quarter turn. It
  // takes the sign of the sweep, so the handles point the right way for both directions.
  double Step = Sweep / Segments, K = 4.0 / 3.0 * std::tan(Step / 4), T = T0;
  for (int i = 0; i < Segments; ++i) {
    double C0 = std::cos(T), S0 = std::sin(T), C1 = std::cos(T + Step), S1 = std::sin(T + Step);
    // The two control points lie on the tangents at the ends of the piece, the third point on the
    // ellipse itself. The radii are applied last, which turns the circle's curve into the
    // ellipse's.
    FPoints.push_back({float(CX + RX * (C0 - K * S0)), float(CY + RY * (S0 + K * C0))});
    FPoints.push_back({float(CX + RX * (C1 + K * S1)), float(CY + RY * (S1 - K * C1))});
    FPoints.push_back({float(CX + RX * C1), float(CY + RY * S1)});
    FTypes.insert(FTypes.end(), 3, PathPointTypeBezier);
    T += Step;
  }
}

TGPStatus TGPGraphicsPath::AddEllipse(float X, float Y, float W, float H) {
  // Gives 13 points: the start and three for each quarter.
  AddArcPoints(X, Y, W, H, 0, 360, true);
  return CloseFigure();
}

TGPStatus TGPGraphicsPath::AddArc(float X, float Y, float W, float H, float StartAngle, float SweepAngle) {
  if (W <= 0 || H <= 0) return InvalidParameter;
  AddArcPoints(X, Y, W, H, StartAngle, SweepAngle, false);
  return Ok;
}

TGPStatus TGPGraphicsPath::AddPie(float X, float Y, float W, float H, float StartAngle, float SweepAngle) {
  if (W <= 0 || H <= 0) return InvalidParameter;
  // The centre starts the figure, so Connect draws the first radius to the arc, and closing the
  // figure draws the second.
  FPoints.push_back({X + W / 2, Y + H / 2});
  FTypes.push_back(PathPointTypeStart);
  FNewFigure = false;
  AddArcPoints(X, Y, W, H, StartAngle, SweepAngle, false);
  return CloseFigure();
}

TGPStatus TGPGraphicsPath::AddPath(const TGPGraphicsPath& Path, bool ConnectFigure) {
  if (&Path == this) {
    // A vector cannot insert a range of its own elements, so a path added to itself goes through a
    // copy.
    TGPGraphicsPath Copy(Path);
    return AddPath(Copy, ConnectFigure);
  }
  if (Path.FPoints.empty()) return Ok;
  size_t First = FPoints.size();
  FPoints.insert(FPoints.end(), Path.FPoints.begin(), Path.FPoints.end());
  FTypes.insert(FTypes.end(), Path.FTypes.begin(), Path.FTypes.end());
  // Turning the first added point from a start into a line joins the two figures. This needs an
  // open figure to join to.
  if (ConnectFigure && !FNewFigure && First > 0) FTypes[First] = PathPointTypeLine;
  // Later segments continue the added path's last figure if that one was still open.
  FNewFigure = Path.FNewFigure;
  return Ok;
}

TGPStatus TGPGraphicsPath::Transform(const TGPMatrix* M) {
  if (M) M->TransformPoints(FPoints.data(), int32_t(FPoints.size()));
  return Ok;
}

// The box covers the control points of curves too, so it encloses the curve but can be larger than
// it.
TGPStatus TGPGraphicsPath::GetBounds(TGPRectF& Bounds, const TGPMatrix* M, const TGPPen* Pen) const {
  if (FPoints.empty()) {
    Bounds = TGPRectF{};
    return Ok;
  }
  // The transform works on a copy; the path itself keeps its coordinates.
  std::vector<TGPPointF> P = FPoints;
  if (M) M->TransformPoints(P.data(), int32_t(P.size()));
  float L = P[0].X, T = P[0].Y, R = L, B = T;
  for (const TGPPointF& Q : P) {
    L = std::min(L, Q.X), R = std::max(R, Q.X), T = std::min(T, Q.Y), B = std::max(B, Q.Y);
  }
  if (Pen) {
    // Half the pen width is added after the transform, so the width is not scaled by M. Mitred
    // corners can reach beyond this margin.
    float H = Pen->GetWidth() / 2;
    L -= H, T -= H, R += H, B += H;
  }
  Bounds = TGPRectF{L, T, R - L, B - T};
  return Ok;
}

TGPStatus TGPGraphicsPath::GetLastPoint(TGPPointF& P) const {
  if (FPoints.empty()) return InvalidParameter;
  P = FPoints.back();
  return Ok;
}

// ---------------------------------------------------------------------------------------
// Fonts and text paths

namespace {

TFontDesc FamilyDesc(const std::string& Name, int32_t Style, int32_t Height) {
  TFontDesc D;
  D.Name = Name;
  D.Height = Height;
  D.Weight = (Style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  D.Italic = Style & FontStyleItalic;
  return D;
}

// An instance whose pixels are the face's design units (one em = units per em).
TFontInstancePtr DesignInstance(const TGPFontFamily& Family, int32_t Style) {
  // Built at a size of one em per design unit, so metrics and advances can be read as design units
  // without conversion. The result is null when no face is found, and callers test for that.
  bool SB = false, SI = false;
  TFontFacePtr Face = Family.Face(Style, SB, SI);
  if (!Face) return nullptr;
  // A face that reports no em size is treated as having 2048 units.
  int32_t Em = int32_t(Face->UnitsPerEm() ? Face->UnitsPerEm() : 2048);
  return TFontInstance::ForFace(Face, FamilyDesc(Family.GetFamilyName(), Style, -Em), SB, SI);
}

}  // namespace

TGPFontFamily::TGPFontFamily(const std::string& Name) : FName(Name), FAvailable(IsFontInstalled(Name)) {}

std::shared_ptr<TFontFace> TGPFontFamily::Face(int32_t Style, bool& SyntheticBold, bool& SyntheticItalic) const {
  // Failures to resolve or load the font become a null face, so that callers can answer with a
  // default or a status instead of an exception.
  try {
    TFontResolution R = ResolveFont(FamilyDesc(FName, Style, -16));
    SyntheticBold = R.SyntheticBold;
    SyntheticItalic = R.SyntheticItalic;
    return TFontFace::Cached(R.FileName, R.FaceIndex);
  } catch (const Exception&) {
    return nullptr;
  }
}

uint16_t TGPFontFamily::GetEmHeight(int32_t Style) const {
  bool SB, SI;
  TFontFacePtr F = Face(Style, SB, SI);
  // The value is cut to 16 bits for the return type; without a face the answer is 2048, the same
  // fallback as in DesignInstance.
  return F && F->UnitsPerEm() ? uint16_t(std::min<uint32_t>(F->UnitsPerEm(), 0xFFFF)) : 2048;
}

uint16_t TGPFontFamily::GetCellAscent(int32_t Style) const {
  TFontInstancePtr I = DesignInstance(*this, Style);
  return I ? uint16_t(std::clamp(I->TextMetric().tmAscent, 0, 0xFFFF)) : 0;
}

uint16_t TGPFontFamily::GetCellDescent(int32_t Style) const {
  TFontInstancePtr I = DesignInstance(*this, Style);
  return I ? uint16_t(std::clamp(I->TextMetric().tmDescent, 0, 0xFFFF)) : 0;
}

uint16_t TGPFontFamily::GetLineSpacing(int32_t Style) const {
  TFontInstancePtr I = DesignInstance(*this, Style);
  // The spacing is the cell height plus the external leading, both in design units, and 0 without
  // a face.
  return I ? uint16_t(std::clamp(I->TextMetric().tmHeight + I->TextMetric().tmExternalLeading, 0, 0xFFFF)) : 0;
}

TGPFont::TGPFont(const TGPFontFamily& Family, float EmSize, int32_t Style, TGPUnit Unit)
    : FFamily(Family), FSize(EmSize), FStyle(Style), FUnit(Unit) {}

TGPFont::TGPFont(const std::string& FamilyName, float EmSize, int32_t Style, TGPUnit Unit)
    : FFamily(FamilyName), FSize(EmSize), FStyle(Style), FUnit(Unit) {}

const TGPStringFormat* TGPStringFormat::GenericTypographic() {
  // One shared instance, made on the first call and kept until the program ends, so callers must
  // not delete it.
  static const TGPStringFormat Format;
  return &Format;
}

TGPStatus TGPGraphicsPath::AddString(const std::u16string& Text, const TGPFontFamily& Family, int32_t Style,
                                     float EmSize, const TGPPointF& Origin, const TGPStringFormat*) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(EmSize > 0) || !std::isfinite(EmSize)) return InvalidParameter;
  TFontInstancePtr I = DesignInstance(Family, Style);
  if (!I) return GenericError;
  // K turns design units into path units: at an em of 2048 and a size of 12, an advance of 1024
  // units moves the pen by 6.
  double Em = I->PixelSize() > 0 ? I->PixelSize() : 2048, K = EmSize / Em;
  // Origin is the top of the first line; glyphs stand on the baseline, which lies the ascent below
  // it.
  double PenX = Origin.X, BaseY = Origin.Y + I->TextMetric().tmAscent * K;
  for (size_t i = 0; i < Text.size(); ++i) {
    char32_t C = Text[i];
    // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. A surrogate without its partner goes on to the glyph lookup as it is.
    if (C >= 0xD800 && C < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (char32_t(Text[i + 1]) - 0xDC00);
      ++i;
    }
    if (C == u'\n') {  // a new line starts under the first
      PenX = Origin.X;
      BaseY += (I->TextMetric().tmHeight + I->TextMetric().tmExternalLeading) * K;
      continue;
    }
    uint32_t G = I->GlyphIndex(C);
    AddGlyphOutline(*I, G, PenX, BaseY, K);
    // The advance is in sixty-fourths of a pixel, hence the division. Glyphs without an outline,
    // such as a space, still move the pen.
    PenX += I->GlyphAdvance64(G) / 64.0 * K;
  }
  return Ok;
}

void TGPGraphicsPath::AddGlyphOutline(const TFontInstance& Instance, uint32_t Glyph, double PenX,
                                      double BaseY, double K) {
  TGlyphOutline O;
  // A glyph without an outline adds nothing and is not an error.
  if (!Instance.GlyphOutline(Glyph, O)) return;
  double CX = 0, CY = 0;
  bool Open = false;
  // Outline coordinates are scaled and added to the pen position without turning y round, so y
  // grows in the same direction as in the path.
  auto P = [&](double X, double Y) { return TGPPointF{float(PenX + X * K), float(BaseY + Y * K)}; };
  for (const TOutlineCommand& Cm : O.Commands) {
    switch (Cm.Kind) {
      case 1:
        // A contour ends where the next one begins, so an open one is closed before the new start;
        // the last one is closed after the loop.
        if (Open) CloseFigure();
        FPoints.push_back(P(Cm.X1, Cm.Y1));
        FTypes.push_back(PathPointTypeStart);
        FNewFigure = false;
        Open = true;
        CX = Cm.X1, CY = Cm.Y1;
        break;
      case 2:
        FPoints.push_back(P(Cm.X1, Cm.Y1));
        FTypes.push_back(PathPointTypeLine);
        CX = Cm.X1, CY = Cm.Y1;
        break;
      case 3:
        // A quadratic curve is raised to a cubic: both control points lie two thirds of the way
        // from an end point to the single control point. For ends 0 and 6 with control 3 they are
        // 2 and 4. CX and CY are tracked for this, as the command does not hold its own start.
        FPoints.push_back(P(CX + (Cm.X1 - CX) * 2 / 3, CY + (Cm.Y1 - CY) * 2 / 3));
        FPoints.push_back(P(Cm.X2 + (Cm.X1 - Cm.X2) * 2 / 3, Cm.Y2 + (Cm.Y1 - Cm.Y2) * 2 / 3));
        FPoints.push_back(P(Cm.X2, Cm.Y2));
        FTypes.insert(FTypes.end(), 3, PathPointTypeBezier);
        CX = Cm.X2, CY = Cm.Y2;
        break;
      case 4:
        FPoints.push_back(P(Cm.X1, Cm.Y1));
        FPoints.push_back(P(Cm.X2, Cm.Y2));
        FPoints.push_back(P(Cm.X3, Cm.Y3));
        FTypes.insert(FTypes.end(), 3, PathPointTypeBezier);
        CX = Cm.X3, CY = Cm.Y3;
        break;
      default:
        break;
    }
  }
  if (Open) CloseFigure();
}

TGPStatus TGPGraphicsPath::AddGlyphs(const uint16_t* Glyphs, int32_t Count, bool Characters,
                                     const TGPFontFamily& Family, int32_t Style, float EmSize,
                                     const TGPPointF* Positions, bool Advance) {
  // A count of zero is valid and adds nothing, but both pointers are still required.
  if (!Glyphs || !Positions || Count < 0) return InvalidParameter;
  if (!(EmSize > 0) || !std::isfinite(EmSize)) return InvalidParameter;
  TFontInstancePtr I = DesignInstance(Family, Style);
  if (!I) return GenericError;
  double Em = I->PixelSize() > 0 ? I->PixelSize() : 2048, K = EmSize / Em;
  // Positions are read only when there is at least one glyph.
  double PenX = Count ? Positions[0].X : 0, BaseY = Count ? Positions[0].Y : 0;
  for (int32_t i = 0; i < Count; ++i) {
    uint32_t G = Glyphs[i];
    if (Characters) G = I->GlyphIndex(char32_t(Glyphs[i]));
    // Without Advance each glyph has its own position; with it, the first position counts and the
    // others follow from the advances.
    if (!Advance) PenX = Positions[i].X, BaseY = Positions[i].Y;
    AddGlyphOutline(*I, G, PenX, BaseY, K);
    PenX += I->GlyphAdvance64(G) / 64.0 * K;
  }
  return Ok;
}

// ---------------------------------------------------------------------------------------
// Brushes and pens

TGPBrush::~TGPBrush() = default;

void TGPSolidBrush::Apply(cairo_t* Cr) const { SetRgba(Cr, FColor); }

TGPLinearGradientBrush::TGPLinearGradientBrush(const TGPPointF& Point1, const TGPPointF& Point2, TGPColor Color1,
                                               TGPColor Color2)
    : FP1(Point1), FP2(Point2), FColors{Color1, Color2} {}

TGPStatus TGPLinearGradientBrush::SetLinearColors(TGPColor Color1, TGPColor Color2) {
  FColors[0] = Color1;
  FColors[1] = Color2;
  return Ok;
}

TGPStatus TGPLinearGradientBrush::GetLinearColors(TGPColor* Colors) const {
  if (!Colors) return InvalidParameter;
  Colors[0] = FColors[0];
  Colors[1] = FColors[1];
  return Ok;
}

TGPStatus TGPLinearGradientBrush::SetInterpolationColors(const TGPColor* Colors, const float* Positions,
                                                         int32_t Count) {
  if (!Colors || !Positions || Count < 2) return InvalidParameter;
  // The stops must cover the gradient from 0 to 1 and must not run backwards. Two equal positions
  // are allowed and give a sharp change of colour.
  if (Positions[0] != 0.0f || Positions[Count - 1] != 1.0f) return InvalidParameter;
  for (int32_t i = 1; i < Count; ++i)
    if (Positions[i] < Positions[i - 1]) return InvalidParameter;
  FBlendColors.assign(Colors, Colors + Count);
  FBlendPositions.assign(Positions, Positions + Count);
  return Ok;
}

TGPStatus TGPLinearGradientBrush::GetInterpolationColors(TGPColor* Colors, float* Positions,
                                                         int32_t Count) const {
  // The count has to equal the number of stored stops, so the copies below fill the caller's
  // arrays exactly.
  if (!Colors || !Positions || Count != int32_t(FBlendColors.size())) return InvalidParameter;
  std::copy(FBlendColors.begin(), FBlendColors.end(), Colors);
  std::copy(FBlendPositions.begin(), FBlendPositions.end(), Positions);
  return Ok;
}

TGPStatus TGPLinearGradientBrush::GetPoints(TGPPointF* Points) const {
  if (!Points) return InvalidParameter;
  Points[0] = FP1;
  Points[1] = FP2;
  return Ok;
}

TGPStatus TGPLinearGradientBrush::SetWrapMode(TGPWrapMode Mode) {
  if (Mode == WrapModeClamp) return InvalidParameter;  // a gradient has no clamp mode
  FWrap = Mode;
  return Ok;
}

TGPStatus TGPLinearGradientBrush::SetTransform(const TGPMatrix& M) {
  // A transform without an inverse is refused, since Apply needs the inverse to place the colours.
  if (!M.IsInvertible()) return InvalidParameter;
  FTransform = M;
  return Ok;
}

TGPStatus TGPLinearGradientBrush::MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order) {
  // The product is made on a copy, so a refused result leaves the brush as it was.
  TGPMatrix T = FTransform;
  T.Multiply(M, Order);
  return SetTransform(T);
}

void TGPLinearGradientBrush::Apply(cairo_t* Cr) const {
  // The colours follow t(q) = (T^-1 q - P1) . d / |d|^2 with d = P2 - P1: an affine
  // function of the user-space point q, so the gradient is set up in user space directly,
  // from T(P1) along g / |g|^2 with g = T^-T d / |d|^2. (A pattern matrix that squeezes
  // the gradient hard leaves the drawing surface in an error state.)
  double X1 = FP1.X, Y1 = FP1.Y, X2 = FP2.X, Y2 = FP2.Y;
  TGPMatrix Inv = FTransform;
  if (!FTransform.IsIdentity() && Inv.Invert() == Ok) {
    const double* T = FTransform.Elements();
    const double* I = Inv.Elements();
    double DX = X2 - X1, DY = Y2 - Y1, D2 = DX * DX + DY * DY;
    // The gradient starts where the transform takes P1.
    double AX = X1 * T[0] + Y1 * T[2] + T[4], AY = X1 * T[1] + Y1 * T[3] + T[5];
    // Row vectors: q' = q * I, so the gradient of t is I * d (as a column) / |d|^2.
    double GX = D2 > 0 ? (I[0] * DX + I[1] * DY) / D2 : 0,
           GY = D2 > 0 ? (I[2] * DX + I[3] * DY) / D2 : 0;
    double G2 = GX * GX + GY * GY;
    if (G2 > 0 && std::isfinite(G2)) {
      // The new end lies along the direction in which the colour changes, at the distance where t
      // reaches 1. From (0, 0) to (10, 0) under a horizontal scale of 2, GX is 0.05 and the end is
      // 0.05 / 0.0025 = 20.
      X1 = AX, Y1 = AY, X2 = AX + GX / G2, Y2 = AY + GY / G2;
    }
  }
  cairo_pattern_t* P = cairo_pattern_create_linear(X1, Y1, X2, Y2);
  // Stops set by SetInterpolationColors take the place of the two end colours.
  if (!FBlendColors.empty()) {
    for (size_t i = 0; i < FBlendColors.size(); ++i) AddStop(P, FBlendPositions[i], FBlendColors[i]);
  } else {
    AddStop(P, 0, FColors[0]);
    AddStop(P, 1, FColors[1]);
  }
  cairo_pattern_set_extend(P, ExtendOf(FWrap, CAIRO_EXTEND_PAD));
  cairo_set_source(Cr, P);
  // The context holds its own reference to the pattern, so this one can be released.
  cairo_pattern_destroy(P);
}

// Surface returns a counted reference, which the destructor gives back. For an image with its own
// surface, the brush shares that surface; for one over caller memory, it holds a copy made now.
TGPTextureBrush::TGPTextureBrush(const TGPBitmap& Image, TGPWrapMode Wrap) : FImage(Image.Surface()), FWrap(Wrap) {}

TGPTextureBrush::~TGPTextureBrush() { cairo_surface_destroy(FImage); }

TGPStatus TGPTextureBrush::SetTransform(const TGPMatrix& M) {
  if (!M.IsInvertible()) return InvalidParameter;
  FTransform = M;
  return Ok;
}

TGPStatus TGPTextureBrush::MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order) {
  TGPMatrix T = FTransform;
  T.Multiply(M, Order);
  return SetTransform(T);
}

TGPStatus TGPTextureBrush::TranslateTransform(float X, float Y, TGPMatrixOrder Order) {
  return MultiplyTransform(TGPMatrix(1, 0, 0, 1, X, Y), Order);
}

TGPStatus TGPTextureBrush::ScaleTransform(float X, float Y, TGPMatrixOrder Order) {
  return MultiplyTransform(TGPMatrix(X, 0, 0, Y, 0, 0), Order);
}

TGPStatus TGPTextureBrush::ResetTransform() {
  FTransform.Reset();
  return Ok;
}

TGPStatus TGPTextureBrush::SetWrapMode(TGPWrapMode Mode) {
  FWrap = Mode;
  return Ok;
}

void TGPTextureBrush::Apply(cairo_t* Cr) const {
  cairo_pattern_t* P = cairo_pattern_create_for_surface(FImage);
  const cairo_extend_t Extend = ExtendOf(FWrap, CAIRO_EXTEND_NONE);
  cairo_pattern_set_extend(P, Extend);
  cairo_pattern_set_filter(P, CAIRO_FILTER_GOOD);
  TGPMatrix Inv = FTransform;
  // A pattern matrix leads from user space to image pixels, the opposite way to the brush's
  // transform, so the inverse is set.
  if (Inv.Invert() == Ok) {
    cairo_matrix_t M;
    ToCairo(Inv.Elements(), M);
    // The drawing library works in 24.8 fixed point: an offset far outside that range
    // breaks the context for good. A tiled image looks the same moved by whole periods,
    // so the offset is brought into one period; an untiled image that far away is not
    // on the picture at all.
    const double W = cairo_image_surface_get_width(FImage), H = cairo_image_surface_get_height(FImage);
    constexpr double kFar = 1 << 22;
    if (Extend == CAIRO_EXTEND_REPEAT || Extend == CAIRO_EXTEND_REFLECT) {
      // A reflected image repeats after the picture and its mirror image. At a width of 100, an
      // offset of 1130 becomes 30 when repeated and 130 when reflected.
      const double Period = Extend == CAIRO_EXTEND_REFLECT ? 2 : 1;
      if (W > 0) M.x0 = std::fmod(M.x0, Period * W);
      if (H > 0) M.y0 = std::fmod(M.y0, Period * H);
    } else if (!(std::fabs(M.x0) < kFar && std::fabs(M.y0) < kFar)) {
      cairo_pattern_destroy(P);
      // A transparent source stands in for the image, and returning here leaves the distant offset
      // off the context.
      cairo_set_source_rgba(Cr, 0, 0, 0, 0);
      return;
    }
    cairo_pattern_set_matrix(P, &M);
  }
  cairo_set_source(Cr, P);
  cairo_pattern_destroy(P);
}

TGPStatus TGPPen::SetLineCap(TGPLineCap Start, TGPLineCap End, TGPDashCap Dash) {
  FStartCap = Start;
  FEndCap = End;
  FDashCap = Dash;
  return Ok;
}

TGPStatus TGPPen::SetDashStyle(TGPDashStyle V) {
  FDashStyle = V;
  switch (V) {
    // Dash and gap lengths are in multiples of the pen width; Apply scales them.
    case DashStyleDash: FDash = {3, 1}; break;
    case DashStyleDot: FDash = {1, 1}; break;
    case DashStyleDashDot: FDash = {3, 1, 1, 1}; break;
    case DashStyleDashDotDot: FDash = {3, 1, 1, 1, 1, 1}; break;
    case DashStyleSolid: FDash.clear(); break;
    // Other styles, such as custom, keep the pattern that is already there.
    default: break;
  }
  return Ok;
}

TGPStatus TGPPen::SetDashPattern(const float* Pattern, int32_t Count) {
  if (!Pattern || Count <= 0) return InvalidParameter;
  // Lengths that are zero, negative, infinite or NaN are refused before anything is stored, so the
  // old pattern survives a bad call.
  for (int32_t i = 0; i < Count; ++i)
    if (!(Pattern[i] > 0) || !std::isfinite(Pattern[i])) return InvalidParameter;
  FDash.assign(Pattern, Pattern + Count);
  FDashStyle = DashStyleCustom;
  return Ok;
}

void TGPPen::Apply(cairo_t* Cr, bool Source) const {
  // With Source false the pen sets the shape of the stroke and leaves the context's colour alone.
  if (Source) SetRgba(Cr, FColor);
  cairo_set_line_width(Cr, FWidth);
  bool Dashed = FDashStyle != DashStyleSolid && !FDash.empty();
  cairo_line_cap_t Cap;
  if (Dashed) {
    Cap = FDashCap == DashCapRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT;
  } else {
    // Cairo has a single cap for both ends of a line, and the start cap decides it here.
    switch (FStartCap) {
      case LineCapSquare:
      case LineCapSquareAnchor: Cap = CAIRO_LINE_CAP_SQUARE; break;
      case LineCapRound:
      case LineCapRoundAnchor: Cap = CAIRO_LINE_CAP_ROUND; break;
      default: Cap = CAIRO_LINE_CAP_BUTT; break;
    }
  }
  cairo_set_line_cap(Cr, Cap);
  cairo_set_line_join(Cr, FJoin == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : FJoin == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                   : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(Cr, FMiterLimit);
  if (Dashed) {
    // A pen of width 0 still needs dashes of some length, so they are then measured in units of 1.
    double Unit = FWidth > 0 ? FWidth : 1.0;
    double D[32];
    int N = 0;
    for (float V : FDash) {
      // The array holds 32 lengths; entries of the pattern beyond that are dropped.
      if (N == 32) break;
      D[N++] = V * Unit;
    }
    cairo_set_dash(Cr, D, N, FDashOffset * Unit);
  } else {
    // The context is reused from call to call, so dashes from an earlier pen must be cleared.
    cairo_set_dash(Cr, nullptr, 0, 0);
  }
}

// ---------------------------------------------------------------------------------------
// Bitmaps and image attributes

TGPBitmap::TGPBitmap(int32_t Width, int32_t Height) : FWidth(std::max(0, Width)), FHeight(std::max(0, Height)) {
  FSurface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FWidth, FHeight);
  // Cairo reports failure through an error surface rather than a null pointer. It is released here
  // because the destructor does not run for an object whose constructor throws.
  if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(FSurface);
    throw EInvalidGraphic("Cannot create an image of this size");
  }
}

TGPBitmap::TGPBitmap(TBitmap& Source, bool UseAlpha) : TGPBitmap(Source.GetWidth(), Source.GetHeight()) {
  // Alpha is taken over only from 32-bit bitmaps; in the other cases the image becomes opaque.
  bool Alpha = UseAlpha && Source.GetPixelFormat() == pf32bit;
  uint8_t* D = cairo_image_surface_get_data(FSurface);
  int DS = cairo_image_surface_get_stride(FSurface);
  for (int y = 0; y < FHeight; ++y) {
    uint32_t* Row = reinterpret_cast<uint32_t*>(D + size_t(y) * DS);
    if (Alpha) {
      const uint8_t* L = Source.ScanLine(y);
      for (int x = 0; x < FWidth; ++x) {
        uint32_t V;
        std::memcpy(&V, L + 4 * x, 4);
        Row[x] = Premultiply(V);
      }
    } else {
      for (int x = 0; x < FWidth; ++x) {
        TColor C = Source.GetPixel(x, y);
        // A TColor has red in its lowest byte and the surface has blue there, so the channels are
        // put together anew: clRed, 0x0000FF, becomes 0xFFFF0000.
        Row[x] = 0xFF000000u | (uint32_t(GetRValue(C)) << 16) | (uint32_t(GetGValue(C)) << 8) | GetBValue(C);
      }
    }
  }
  // Cairo has to be told about pixels written behind its back, or it may go on using what it had
  // cached.
  cairo_surface_mark_dirty(FSurface);
}

TGPBitmap::TGPBitmap(TBitmap&& Source, bool UseAlpha) {
  const int W = Source.GetWidth(), H = Source.GetHeight();
  // The pixels can be taken over only if their layout is exactly what Cairo expects: 32 bits and
  // the same row stride.
  if (Source.GetPixelFormat() != pf32bit || W <= 0 || H <= 0 ||
      Source.BytesPerScanLine() != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, W)) {
    // A copy of any other bitmap, made as the copying constructor makes it.
    TGPBitmap Copy(Source, UseAlpha);
    // The swap hands over the surface, so Copy's destructor does not release it.
    std::swap(FSurface, Copy.FSurface);
    FWidth = Copy.FWidth;
    FHeight = Copy.FHeight;
    return;
  }
  // The stride is read first, because the source gives up its pixels on the next line.
  const int Stride = Source.BytesPerScanLine();
  FOwnedRows = Source.ReleasePixels();
  for (int y = 0; y < H; ++y) {
    uint32_t* Row = reinterpret_cast<uint32_t*>(FOwnedRows.data() + size_t(y) * Stride);
    // The rows are converted in place before Cairo sees them, to premultiplied or to opaque
    // pixels.
    for (int x = 0; x < W; ++x) Row[x] = UseAlpha ? Premultiply(Row[x]) : Row[x] | 0xFF000000u;
  }
  FWidth = W;
  FHeight = H;
  // The surface draws directly into FOwnedRows without copying, so that buffer must not be resized
  // or freed while the surface exists. The destructor destroys the surface before the members go.
  FSurface = cairo_image_surface_create_for_data(FOwnedRows.data(), CAIRO_FORMAT_ARGB32, W, H, Stride);
  if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(FSurface);
    FSurface = nullptr;
    throw EInvalidGraphic("Cannot create an image of this size");
  }
}

std::unique_ptr<TGPBitmap> TGPBitmap::FromScan0(int32_t Width, int32_t Height, int32_t Stride, TGPPixelFormat Format,
                                                uint8_t* Scan0) {
  if (Width <= 0 || Height <= 0 || !Scan0) return nullptr;
  if (Format != PixelFormat32bppARGB && Format != PixelFormat32bppPARGB && Format != PixelFormat32bppRGB) return nullptr;
  // The stride may be negative for rows stored from bottom to top, so its size is compared, in 64
  // bits to avoid overflow.
  if (std::abs(int64_t(Stride)) < int64_t(Width) * 4) return nullptr;
  std::unique_ptr<TGPBitmap> B(new TGPBitmap());
  B->FWidth = Width;
  B->FHeight = Height;
  B->FStride = Stride;
  B->FFormat = Format;
  // The pixels are not copied: the caller's memory has to stay valid as long as the image is used.
  B->FScan0 = Scan0;
  return B;
}

TGPBitmap::~TGPBitmap() {
  // An image over caller memory has no surface, and its rows are left to the caller.
  if (FSurface) cairo_surface_destroy(FSurface);
}

cairo_surface_t* TGPBitmap::Surface() const {
  if (FSurface) {
    cairo_surface_flush(FSurface);
    // Both branches hand the caller one reference, to be released with cairo_surface_destroy. This
    // one shares the live pixels; the branch below makes a new surface with a copy.
    return cairo_surface_reference(FSurface);
  }
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, FWidth, FHeight);
  uint8_t* D = cairo_image_surface_get_data(S);
  int DS = cairo_image_surface_get_stride(S);
  for (int y = 0; y < FHeight; ++y) {
    int SY = FFlipY ? FHeight - 1 - y : y;
    // The 64-bit product allows negative strides: the address then moves down in memory from
    // Scan0.
    const uint8_t* Src = FScan0 + int64_t(SY) * FStride;
    uint32_t* Row = reinterpret_cast<uint32_t*>(D + size_t(y) * DS);
    for (int x = 0; x < FWidth; ++x) {
      int SX = FFlipX ? FWidth - 1 - x : x;
      uint32_t V;
      std::memcpy(&V, Src + 4 * SX, 4);
      // Caller memory can hold any of three formats, while the surface needs premultiplied pixels:
      // plain RGB gets full alpha, straight ARGB is multiplied, and premultiplied pixels pass
      // unchanged.
      Row[x] = FFormat == PixelFormat32bppRGB    ? (V | 0xFF000000u)
               : FFormat == PixelFormat32bppARGB ? Premultiply(V)
                                                 : V;
    }
  }
  cairo_surface_mark_dirty(S);
  return S;
}

TGPStatus TGPBitmap::GetPixel(int32_t X, int32_t Y, TGPColor& Color) const {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return InvalidParameter;
  if (!FSurface) {
    // Over the caller's rows: the one pixel, not a copy of the whole image per call.
    const int SY = FFlipY ? FHeight - 1 - Y : Y, SX = FFlipX ? FWidth - 1 - X : X;
    uint32_t V;
    std::memcpy(&V, FScan0 + int64_t(SY) * FStride + 4 * SX, 4);
    Color = FFormat == PixelFormat32bppRGB     ? (V | 0xFF000000u)
            : FFormat == PixelFormat32bppPARGB ? Unpremultiply(V)
                                               : V;
    return Ok;
  }
  cairo_surface_t* S = Surface();
  const uint8_t* D = cairo_image_surface_get_data(S);
  uint32_t V;
  std::memcpy(&V, D + size_t(Y) * cairo_image_surface_get_stride(S) + 4 * X, 4);
  cairo_surface_destroy(S);
  // The surface stores premultiplied values, so colours come back as straight ARGB.
  Color = Unpremultiply(V);
  return Ok;
}

TGPStatus TGPBitmap::SetPixel(int32_t X, int32_t Y, TGPColor Color) {
  if (X < 0 || Y < 0 || X >= FWidth || Y >= FHeight) return InvalidParameter;
  if (FSurface) {
    cairo_surface_flush(FSurface);
    uint8_t* D = cairo_image_surface_get_data(FSurface);
    // Little of a channel survives at low alpha: 0x01808080 is stored as 0x01000000, and GetPixel
    // returns that.
    uint32_t V = Premultiply(Color);
    std::memcpy(D + size_t(Y) * cairo_image_surface_get_stride(FSurface) + 4 * X, &V, 4);
    cairo_surface_mark_dirty(FSurface);
    return Ok;
  }
  // Flips of caller memory exist only as flags, so the position is mirrored here just as it is in
  // GetPixel and Surface.
  int SY = FFlipY ? FHeight - 1 - Y : Y, SX = FFlipX ? FWidth - 1 - X : X;
  uint32_t V = FFormat == PixelFormat32bppPARGB ? Premultiply(Color) : Color;
  std::memcpy(FScan0 + int64_t(SY) * FStride + 4 * SX, &V, 4);
  return Ok;
}

TGPStatus TGPBitmap::RotateFlip(TGPRotateFlipType Type) {
  bool FX = false, FY = false;
  switch (Type) {
    case RotateNoneFlipNone: return Ok;
    case RotateNoneFlipX: FX = true; break;
    case RotateNoneFlipY: FY = true; break;
    case RotateNoneFlipXY: FX = FY = true; break;
    // Types with a quarter turn are not carried out, and the image stays as it is.
    default: return NotImplemented;
  }
  if (!FSurface) {
    // Flipping twice along an axis cancels out, hence the exclusive or. The caller's rows are not
    // touched.
    FFlipX ^= FX;
    FFlipY ^= FY;
    return Ok;
  }
  cairo_surface_flush(FSurface);
  uint8_t* D = cairo_image_surface_get_data(FSurface);
  int DS = cairo_image_surface_get_stride(FSurface);
  // Rows are exchanged in pairs up to half the height; of five rows, row 2 in the middle stays
  // where it is.
  if (FY)
    for (int y = 0; y < FHeight / 2; ++y)
      std::swap_ranges(D + size_t(y) * DS, D + size_t(y) * DS + size_t(FWidth) * 4, D + size_t(FHeight - 1 - y) * DS);
  if (FX)
    for (int y = 0; y < FHeight; ++y) {
      uint32_t* Row = reinterpret_cast<uint32_t*>(D + size_t(y) * DS);
      std::reverse(Row, Row + FWidth);
    }
  cairo_surface_mark_dirty(FSurface);
  return Ok;
}

TGPImageAttributes::TGPImageAttributes() { ClearColorMatrix(); }

TGPStatus TGPImageAttributes::SetColorMatrix(const float (*Matrix)[5]) {
  if (!Matrix) return InvalidParameter;
  std::memcpy(FMatrix, Matrix, sizeof(FMatrix));
  FHasMatrix = true;
  return Ok;
}

TGPStatus TGPImageAttributes::ClearColorMatrix() {
  // Writes the identity as well as clearing the flag, so the matrix holds usable values even when
  // none is set.
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) FMatrix[r][c] = r == c ? 1.0f : 0.0f;
  FHasMatrix = false;
  return Ok;
}

TGPStatus TGPImageAttributes::SetWrapMode(TGPWrapMode Wrap, TGPColor, bool) {
  FWrap = Wrap;
  FHasWrap = true;
  return Ok;
}

// ---------------------------------------------------------------------------------------
// Regions

TGPRegion::TGPRegion(const TGPRectF& R) : FInfinite(false) {
  auto P = std::make_shared<TGPGraphicsPath>();
  P->AddRectangle(R);
  // A region is kept as a list of steps rather than pixels, because its shape in pixels depends on
  // the transform given to ToDevice. Here an empty region is united with the rectangle.
  FSteps.push_back({CombineModeUnion, nullptr, P});
}

TGPRegion::TGPRegion(const TGPGraphicsPath& Path) : FInfinite(false) {
  FSteps.push_back({CombineModeUnion, nullptr, std::make_shared<TGPGraphicsPath>(Path)});
}

TGPStatus TGPRegion::MakeInfinite() {
  // With no steps, the flag alone tells an infinite region from an empty one; ToDevice turns
  // infinite into the bounds it is given.
  FInfinite = true;
  FSteps.clear();
  return Ok;
}

TGPStatus TGPRegion::MakeEmpty() {
  FInfinite = false;
  FSteps.clear();
  return Ok;
}

TGPStatus TGPRegion::Combine(const TGPRegion& R, TGPCombineMode Mode) {
  if (Mode == CombineModeReplace) {
    *this = TGPRegion(R);
    return Ok;
  }
  // The operand is stored as a copy, so later changes to R have no effect here, and a region can
  // be combined with itself.
  FSteps.push_back({Mode, std::make_shared<TGPRegion>(R), nullptr});
  return Ok;
}

TGPStatus TGPRegion::Transform(const TGPMatrix& M) {
  for (TStep& S : FSteps) {
    if (S.Path) {
      // Copies of a region share the objects behind their steps. Each is cloned before it is
      // transformed, or the other copies would move too.
      S.Path = std::make_shared<TGPGraphicsPath>(*S.Path);
      S.Path->Transform(&M);
    } else if (S.Region) {
      S.Region = std::make_shared<TGPRegion>(*S.Region);
      S.Region->Transform(M);
    }
  }
  return Ok;
}

namespace {

// The device pixels of a path under the world-to-device matrix M, within Bounds, as a clip
// region (see ClipRegionFromCairoPath).
TRegion PathToDevice(const TGPGraphicsPath& Path, const double* M, const TRect& Bounds) {
  // The tiny surface merely gives Cairo a context in which to build the path; nothing is painted
  // on it.
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(S);
  cairo_matrix_t CM;
  ToCairo(M, CM);
  cairo_set_matrix(Cr, &CM);
  const auto& P = Path.GetPathPoints();
  const auto& T = Path.GetPathTypes();
  for (size_t i = 0; i < P.size(); ++i) {
    uint8_t K = T[i] & PathPointTypePathTypeMask;
    if (K == PathPointTypeStart) {
      cairo_move_to(Cr, P[i].X, P[i].Y);
    } else if (K == PathPointTypeBezier && i + 2 < P.size()) {
      cairo_curve_to(Cr, P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y, P[i + 2].X, P[i + 2].Y);
      // After the skip, i is at the curve's end point, whose type carries the close flag tested
      // below.
      i += 2;
    } else {
      cairo_line_to(Cr, P[i].X, P[i].Y);
    }
    if (T[i] & PathPointTypeCloseSubpath) cairo_close_path(Cr);
  }
  // Cairo hands out path coordinates in user space. With the identity set, the copy comes out in
  // device pixels.
  cairo_identity_matrix(Cr);
  cairo_path_t* Flat = cairo_copy_path_flat(Cr);
  // A convex outline under a turned transform stays an outline, clipped to as a path.
  TRegion R = ClipRegionFromCairoPath(
      Flat,
      Path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD,
      Bounds);
  cairo_path_destroy(Flat);
  cairo_destroy(Cr);
  cairo_surface_destroy(S);
  return R;
}

}  // namespace

TRegion CombineDevice(const TRegion& A, const TRegion& B, TGPCombineMode Mode, TClipWork* Work) {
  TRegion R;
  switch (Mode) {
    case CombineModeReplace: return B;
    case CombineModeIntersect: R.Combine(A, B, RGN_AND, Work); break;
    case CombineModeUnion: R.Combine(A, B, RGN_OR, Work); break;
    case CombineModeXor: R.Combine(A, B, RGN_XOR, Work); break;
    case CombineModeExclude: R.Combine(A, B, RGN_DIFF, Work); break;
    // Complement is Exclude with the operands exchanged: what lies in B but not in A.
    case CombineModeComplement: R.Combine(B, A, RGN_DIFF, Work); break;
  }
  return R;
}

TRegion TGPRegion::ToDevice(const double* M, const TRect& Bounds, TClipWork* Work) const {
  // Replays the steps in order from the whole bounds or from nothing. Nested regions are worked
  // out with the same matrix and bounds.
  TRegion R = FInfinite ? TRegion(Bounds) : TRegion();
  for (const TStep& S : FSteps) {
    TRegion Operand =
        S.Path ? PathToDevice(*S.Path, M, Bounds) : S.Region->ToDevice(M, Bounds, Work);
    R = CombineDevice(R, Operand, S.Mode, Work);
  }
  return R;
}

// ---------------------------------------------------------------------------------------
// Graphics

TGPGraphics::TGPGraphics(TBitmap& Bitmap) : FBitmap(&Bitmap) {}

// Only a pointer is kept, so the image has to outlive this object.
TGPGraphics::TGPGraphics(TGPBitmap& Image) : FImage(&Image) {
  if (!Image.DrawSurface()) throw EInvalidGraphic("Cannot draw on an image over caller memory");
}

TGPGraphics::~TGPGraphics() {
  if (FCr) cairo_destroy(FCr);
}

TRect TGPGraphics::SurfaceBounds() const {
  if (FBitmap) return TRect{0, 0, FBitmap->GetWidth(), FBitmap->GetHeight()};
  return TRect{0, 0, FImage->GetWidth(), FImage->GetHeight()};
}

void TGPGraphics::DeviceMatrix(double* M) const {
  std::memcpy(M, FState.World.Elements(), 6 * sizeof(double));
  double Unit;
  switch (FState.PageUnit) {
    // The page units are converted at 96 pixels per inch, so a point is 4/3 of a pixel.
    case UnitPoint: Unit = 96.0 / 72.0; break;
    case UnitInch: Unit = 96.0; break;
    case UnitDocument: Unit = 96.0 / 300.0; break;
    case UnitMillimeter: Unit = 96.0 / 25.4; break;
    default: Unit = 1.0; break;
  }
  Unit *= FState.PageScale;
  // Without the half-pixel offset, coordinate (0, 0) names the centre of the first pixel.
  bool Half = FState.PixelOffset == PixelOffsetModeHighQuality || FState.PixelOffset == PixelOffsetModeHalf;
  // The page scale and offset come after the world transform. With points as the unit and no world
  // transform, x = 72 lands at 96.5, or at 96 with the half-pixel offset mode.
  double Page[6] = {Unit, 0, 0, Unit, Half ? 0.0 : 0.5, Half ? 0.0 : 0.5};
  MatMul(M, Page, M);
}

void TGPGraphics::SetMatrix(cairo_t* Cr) const {
  double M[6];
  DeviceMatrix(M);
  cairo_matrix_t C;
  ToCairo(M, C);
  // The inversion is just a test and overwrites C, which is why C is filled again below. A
  // singular matrix set on the context would put it into a lasting error state.
  if (cairo_matrix_invert(&C) != CAIRO_STATUS_SUCCESS) {
    cairo_identity_matrix(Cr);
    cairo_scale(Cr, 1e-9, 1e-9);  // a singular transform draws (almost) nothing
    return;
  }
  ToCairo(M, C);
  cairo_set_matrix(Cr, &C);
}

// Called before each drawing operation. The steps depend on their order: first a context for the
// current surface, then the clip, which needs the identity matrix, and last the world matrix and
// an empty path.
cairo_t* TGPGraphics::Prepare() {
  cairo_surface_t* S;
  if (FBitmap) {
    S = FBitmap->BeginDraw();
    // A changed generation means that the bitmap has another surface, and the old context would
    // draw on the former one.
    if (FCr && FGeneration != FBitmap->SurfaceGeneration()) {
      cairo_destroy(FCr);
      FCr = nullptr;
    }
  } else {
    S = FImage->DrawSurface();
  }
  if (!FCr) {
    FCr = cairo_create(S);
    FGeneration = FBitmap ? FBitmap->SurfaceGeneration() : 0;
    // A new context has no clip, so the stored one must be applied to it.
    FClipApplied = false;
  }
  TGPSmoothingMode Sm = FState.Smoothing;
  bool AA = Sm == SmoothingModeAntiAlias || Sm == SmoothingModeAntiAlias8x8 || Sm == SmoothingModeHighQuality;
  cairo_set_antialias(FCr, AA ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
  // A clip of other than convex outlines is set for the smoothing it is drawn with (see
  // ClipToRegion): set again when that changes.
  if (!FClipApplied ||
      (FState.HasClip && FClipAntialiased != AA && ClipFollowsAntialias(FState.Clip))) {
    // Clipping in Cairo can only narrow the clip, so the old one is removed before the new one is
    // set.
    cairo_reset_clip(FCr);
    if (FState.HasClip) {
      cairo_identity_matrix(FCr);
      // The stored clip is in device pixels, hence the identity matrix before this call.
      ClipToRegion(FCr, FState.Clip);
    }
    FClipApplied = true;
    FClipAntialiased = AA;
  }
  cairo_set_operator(FCr, FState.Compositing == CompositingModeSourceCopy ? CAIRO_OPERATOR_SOURCE
                                                                          : CAIRO_OPERATOR_OVER);
  SetMatrix(FCr);
  // Removes whatever path an earlier call may have left on the context.
  cairo_new_path(FCr);
  return FCr;
}

// The points pass through the context's current matrix as they are added. The path keeps its place
// afterwards, even if the matrix is changed before the stroke.
void TGPGraphics::AppendPath(cairo_t* Cr, const TGPGraphicsPath& Path) const {
  const auto& P = Path.GetPathPoints();
  const auto& T = Path.GetPathTypes();
  for (size_t i = 0; i < P.size(); ++i) {
    uint8_t K = T[i] & PathPointTypePathTypeMask;
    uint8_t Last = T[i];
    if (K == PathPointTypeStart) {
      cairo_move_to(Cr, P[i].X, P[i].Y);
    } else if (K == PathPointTypeBezier && i + 2 < P.size()) {
      cairo_curve_to(Cr, P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y, P[i + 2].X, P[i + 2].Y);
      i += 2;
      // The close flag of a curve sits on its third point, not on the first one read above.
      Last = T[i];
    } else {
      cairo_line_to(Cr, P[i].X, P[i].Y);
    }
    if (Last & PathPointTypeCloseSubpath) cairo_close_path(Cr);
  }
}

void TGPGraphics::ApplyBrush(cairo_t* Cr, const TGPBrush& Brush) const {
  Brush.Apply(Cr);
  // Textures are sampled with the interpolation mode of the graphics.
  cairo_pattern_t* P = cairo_get_source(Cr);
  // This replaces the filter that the texture brush chose in Apply. Other kinds of pattern are
  // left alone.
  if (cairo_pattern_get_type(P) == CAIRO_PATTERN_TYPE_SURFACE) cairo_pattern_set_filter(P, FilterOf(FState.Interpolation));
}

TGPStatus TGPGraphics::Clear(TGPColor Color) {
  cairo_t* Cr = Prepare();
  // The colour replaces the pixels, alpha included, instead of being blended: clearing with 0
  // makes the area transparent. The clip still limits it.
  cairo_set_operator(Cr, CAIRO_OPERATOR_SOURCE);
  SetRgba(Cr, Color);
  cairo_paint(Cr);
  cairo_set_operator(Cr, CAIRO_OPERATOR_OVER);
  return Ok;
}

TGPStatus TGPGraphics::FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) {
  cairo_t* Cr = Prepare();
  AppendPath(Cr, Path);
  cairo_set_fill_rule(Cr, Path.GetFillMode() == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  // Cairo fixes a pattern to the matrix in force when it becomes the source, so the brush is
  // applied while the world transform is set.
  ApplyBrush(Cr, Brush);
  cairo_fill(Cr);
  return Ok;
}

TGPStatus TGPGraphics::DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) {
  cairo_t* Cr = Prepare();
  AppendPath(Cr, Path);
  Pen.Apply(Cr);
  // A pen narrower than a device pixel (width 0 among them) draws one pixel wide.
  double M[6];
  DeviceMatrix(M);
  // The root of the determinant is the mean scale of the two axes: scales of 2 and 8 count as 4. A
  // pen of 0.5 at a scale of 1.5 is 0.75 pixels wide and is drawn with 1.
  double Scale = std::sqrt(std::fabs(M[0] * M[3] - M[1] * M[2]));
  if (Pen.GetWidth() * Scale < 1.0) {
    // The path is already in device coordinates, so dropping the matrix changes the pen and not
    // the shape.
    cairo_identity_matrix(Cr);
    cairo_set_line_width(Cr, 1.0);
    int N = cairo_get_dash_count(Cr);
    if (N > 0) {
      // Dash lengths were in world units of the pen width; take them as device pixels.
      std::vector<double> D(static_cast<size_t>(N));
      double Off;
      cairo_get_dash(Cr, D.data(), &Off);
      double W = Pen.GetWidth() > 0 ? Pen.GetWidth() : 1.0;
      // Undoes the scaling by pen width: a dash of 3 with a pen of 0.25 was set as 0.75 and
      // becomes 3 pixels.
      for (double& V : D) V /= W;
      cairo_set_dash(Cr, D.data(), N, Off / W);
    }
  }
  cairo_stroke(Cr);
  return Ok;
}

TGPStatus TGPGraphics::FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) {
  cairo_t* Cr = Prepare();
  cairo_rectangle(Cr, X, Y, W, H);
  ApplyBrush(Cr, Brush);
  cairo_fill(Cr);
  return Ok;
}

TGPStatus TGPGraphics::DrawRectangle(const TGPPen& Pen, float X, float Y, float W, float H) {
  TGPGraphicsPath P;
  // AddRectangle skips a rectangle without area, so nothing is drawn for it.
  P.AddRectangle(TGPRectF{X, Y, W, H});
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::FillEllipse(const TGPBrush& Brush, float X, float Y, float W, float H) {
  TGPGraphicsPath P;
  P.AddEllipse(X, Y, W, H);
  return FillPath(Brush, P);
}

TGPStatus TGPGraphics::DrawEllipse(const TGPPen& Pen, float X, float Y, float W, float H) {
  TGPGraphicsPath P;
  P.AddEllipse(X, Y, W, H);
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::DrawLine(const TGPPen& Pen, float X1, float Y1, float X2, float Y2) {
  TGPGraphicsPath P;
  P.AddLine(X1, Y1, X2, Y2);
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::DrawLines(const TGPPen& Pen, const TGPPointF* Points, int32_t Count) {
  if (!Points || Count < 2) return InvalidParameter;
  TGPGraphicsPath P;
  P.AddLines(Points, Count);
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::DrawBezier(const TGPPen& Pen, const TGPPointF& P1, const TGPPointF& P2, const TGPPointF& P3,
                                  const TGPPointF& P4) {
  TGPGraphicsPath P;
  P.AddBezier(P1, P2, P3, P4);
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::FillPolygon(const TGPBrush& Brush, const TGPPointF* Points, int32_t Count,
                                   TGPFillMode FillMode) {
  // Filling takes at least three points, whereas DrawPolygon accepts two.
  if (!Points || Count < 3) return InvalidParameter;
  TGPGraphicsPath P(FillMode);
  P.AddPolygon(Points, Count);
  return FillPath(Brush, P);
}

TGPStatus TGPGraphics::DrawPolygon(const TGPPen& Pen, const TGPPointF* Points, int32_t Count) {
  if (!Points || Count < 2) return InvalidParameter;
  TGPGraphicsPath P;
  P.AddPolygon(Points, Count);
  return DrawPath(Pen, P);
}

TGPStatus TGPGraphics::FillRegion(const TGPBrush& Brush, const TGPRegion& Region) {
  double M[6];
  DeviceMatrix(M);
  // The region is worked out in device pixels under the current transform and limited to the
  // surface.
  TRegion D = Region.ToDevice(M, SurfaceBounds());
  cairo_t* Cr = Prepare();
  ApplyBrush(Cr, Brush);  // the brush follows the world transform
  cairo_identity_matrix(Cr);
  for (const TRect& R : D.Rects()) cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  cairo_fill(Cr);
  return Ok;
}

float TGPGraphics::FontEmInWorld(const TGPFont& Font) const {
  auto PixelsOf = [](TGPUnit U) {
    switch (U) {
      case UnitPoint:
        return 96.0 / 72.0;
      case UnitInch:
        return 96.0;
      case UnitDocument:
        return 96.0 / 300.0;
      case UnitMillimeter:
        return 96.0 / 25.4;
      default:
        return 1.0;
    }
  };
  // A size in world units needs no conversion, as the whole transform applies to it later.
  if (Font.GetUnit() == UnitWorld) return Font.GetSize();
  // Pixels of the font's unit, then world units of the page unit and scale.
  double Page = PixelsOf(FState.PageUnit) * FState.PageScale;
  // Dividing by the page factor cancels the one that DeviceMatrix applies later. A 12 point font
  // is 16 units with a page in pixels, and 12 units with a page in points.
  return float(Font.GetSize() * PixelsOf(Font.GetUnit()) / (Page > 0 ? Page : 1.0));
}

TGPStatus TGPGraphics::DrawString(const std::u16string& Text, const TGPFont& Font,
                                  const TGPRectF& Layout, const TGPStringFormat* Format,
                                  const TGPBrush& Brush) {
  // Winding fill keeps overlapping contours of a glyph solid; alternate fill would leave holes
  // where they cross.
  TGPGraphicsPath P(FillModeWinding);
  // The layout rectangle gives just the starting corner: text is neither wrapped nor cut at its
  // edges. The style is reduced to bold and italic, the two that choose a face.
  if (TGPStatus St = P.AddString(Text, Font.GetFamily(), Font.GetStyle() & FontStyleBoldItalic,
                                 FontEmInWorld(Font), TGPPointF{Layout.X, Layout.Y}, Format);
      St != Ok)
    return St;
  // Text without outlines, such as spaces, succeeds without touching the surface.
  return P.GetPointCount() ? FillPath(Brush, P) : Ok;
}

TGPStatus TGPGraphics::DrawDriverString(const uint16_t* Text, int32_t Length, const TGPFont& Font,
                                        const TGPBrush& Brush, const TGPPointF* Positions,
                                        int32_t Flags, const TGPMatrix* Matrix) {
  if (!Text || !Positions || Length < 0) return InvalidParameter;
  // The matrix is checked before any outline is built, so a singular one draws nothing.
  if (Matrix && !Matrix->IsInvertible()) return InvalidParameter;
  TGPGraphicsPath P(FillModeWinding);
  if (TGPStatus St =
          P.AddGlyphs(Text, Length, (Flags & DriverStringOptionsCmapLookup) != 0, Font.GetFamily(),
                      Font.GetStyle() & FontStyleBoldItalic, FontEmInWorld(Font), Positions,
                      (Flags & DriverStringOptionsRealizedAdvance) != 0);
      St != Ok)
    return St;
  // Moves the finished path, so the matrix acts on the glyph positions as well as on their shapes.
  if (Matrix) P.Transform(Matrix);
  return P.GetPointCount() ? FillPath(Brush, P) : Ok;
}

TGPStatus TGPGraphics::DrawImage(const TGPBitmap& Image, float X, float Y) {
  return DrawImage(Image, TGPRectF{X, Y, float(Image.GetWidth()), float(Image.GetHeight())}, 0, 0,
                   float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPGraphics::DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H) {
  return DrawImage(Image, TGPRectF{X, Y, W, H}, 0, 0, float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPGraphics::DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW, float SH,
                                 TGPUnit Unit, const TGPImageAttributes* Attributes) {
  if (Unit != UnitPixel) return NotImplemented;
  // Widths and heights of zero would lead to a division by zero, or to a singular matrix, in the
  // mapping below.
  if (SW == 0 || SH == 0 || Dest.Width == 0 || Dest.Height == 0) return InvalidParameter;
  if (Image.GetWidth() == 0 || Image.GetHeight() == 0) return Ok;
  cairo_surface_t* Src = Image.Surface();
  double Alpha = 1.0;
  if (Attributes && Attributes->HasColorMatrix()) {
    // A matrix that differs from the identity only in its alpha factor can be handled by painting
    // with that alpha, which saves a copy of the image.
    bool OnlyAlpha = true;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 5; ++c)
        if (!(r == 3 && c == 3) && Attributes->Matrix(r, c) != (r == c ? 1.0f : 0.0f)) OnlyAlpha = false;
    if (OnlyAlpha) {
      Alpha = std::clamp<double>(Attributes->Matrix(3, 3), 0.0, 1.0);
    } else {
      // A general colour matrix: applied to a copy, on straight (not premultiplied) values.
      cairo_surface_t* Copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, Image.GetWidth(), Image.GetHeight());
      const uint8_t* SD = cairo_image_surface_get_data(Src);
      uint8_t* DD = cairo_image_surface_get_data(Copy);
      int SS = cairo_image_surface_get_stride(Src), DS = cairo_image_surface_get_stride(Copy);
      for (int y = 0; y < Image.GetHeight(); ++y)
        for (int x = 0; x < Image.GetWidth(); ++x) {
          uint32_t V;
          std::memcpy(&V, SD + size_t(y) * SS + 4 * x, 4);
          V = Unpremultiply(V);
          double In[4] = {((V >> 16) & 0xFF) / 255.0, ((V >> 8) & 0xFF) / 255.0, (V & 0xFF) / 255.0,
                          (V >> 24) / 255.0};
          uint32_t Out[4];
          for (int c = 0; c < 4; ++c) {
            // Rows are the inputs and columns the outputs, and row 4 holds constants added to
            // each: Matrix(4, 0) = 0.2 makes the picture redder by 0.2 of full scale.
            double Sum = Attributes->Matrix(4, c);
            for (int r = 0; r < 4; ++r) Sum += In[r] * Attributes->Matrix(r, c);
            // Results outside 0 to 1 are cut off before rounding, or they would overflow into the
            // neighbouring channel when packed.
            Out[c] = uint32_t(std::lround(std::clamp(Sum, 0.0, 1.0) * 255));
          }
          uint32_t P = Premultiply((Out[3] << 24) | (Out[0] << 16) | (Out[1] << 8) | Out[2]);
          std::memcpy(DD + size_t(y) * DS + 4 * x, &P, 4);
        }
      cairo_surface_mark_dirty(Copy);
      // Src owns one reference throughout, so the original is released before the copy takes its
      // place.
      cairo_surface_destroy(Src);
      Src = Copy;
    }
  }
  cairo_t* Cr = Prepare();
  double Box[4];
  // PixelCover reads the matrix from the context, so it has to come after Prepare.
  const bool Snapped = PixelCover(Cr, Dest, Box);
  cairo_pattern_t* P = cairo_pattern_create_for_surface(Src);
  cairo_surface_destroy(Src);
  // Pattern space (image pixels) from user space (world).
  cairo_matrix_t M;
  // Maps the destination onto the source rectangle: with Dest.X = 100, a width of 50 and a source
  // from 0 to 200, the factor is 4 and the offset -400, so 100 maps to 0 and 150 to 200.
  cairo_matrix_init(&M, SW / Dest.Width, 0, 0, SH / Dest.Height, SX - Dest.X * SW / Dest.Width,
                    SY - Dest.Y * SH / Dest.Height);
  cairo_pattern_set_matrix(P, &M);
  cairo_pattern_set_filter(P, FilterOf(FState.Interpolation));
  // A picture on whole pixels takes its edge samples where the filter reaches past its
  // edges (the pixel centres of its cover lie within it), so that its edge pixels are as
  // opaque as the rest.
  cairo_pattern_set_extend(P, Attributes && Attributes->HasWrapMode()
                                  ? ExtendOf(Attributes->GetWrapMode(), CAIRO_EXTEND_PAD)
                                  : (Snapped ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE));
  // The clip to the picture is temporary. Restoring the context brings back the clip set by
  // Prepare, so FClipApplied remains true.
  cairo_save(Cr);
  if (Snapped) {
    cairo_matrix_t World;
    cairo_get_matrix(Cr, &World);
    cairo_identity_matrix(Cr);
    cairo_rectangle(Cr, Box[0], Box[1], Box[2] - Box[0], Box[3] - Box[1]);
    cairo_clip(Cr);
    // The world matrix has to be back before the source is set, because the pattern matrix above
    // starts from world coordinates.
    cairo_set_matrix(Cr, &World);
  } else {
    cairo_rectangle(Cr, Dest.X, Dest.Y, Dest.Width, Dest.Height);
    cairo_clip(Cr);
  }
  cairo_set_source(Cr, P);
  if (Alpha >= 1.0)
    cairo_paint(Cr);
  else
    cairo_paint_with_alpha(Cr, Alpha);
  cairo_restore(Cr);
  cairo_pattern_destroy(P);
  return Ok;
}

TGPStatus TGPGraphics::SetTransform(const TGPMatrix& M) {
  // Takes effect at the next Prepare. A clip that is already set stays where it is, since it is
  // stored in device pixels.
  FState.World = M;
  return Ok;
}

TGPStatus TGPGraphics::GetTransform(TGPMatrix& M) const {
  M = FState.World;
  return Ok;
}

TGPStatus TGPGraphics::ResetTransform() { return FState.World.Reset(); }

TGPStatus TGPGraphics::MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order) {
  return FState.World.Multiply(M, Order);
}

TGPStatus TGPGraphics::TranslateTransform(float X, float Y, TGPMatrixOrder Order) {
  return FState.World.Translate(X, Y, Order);
}

TGPStatus TGPGraphics::ScaleTransform(float X, float Y, TGPMatrixOrder Order) { return FState.World.Scale(X, Y, Order); }

TGPStatus TGPGraphics::RotateTransform(float Angle, TGPMatrixOrder Order) { return FState.World.Rotate(Angle, Order); }

TGPStatus TGPGraphics::CombineClip(const TRegion& Device, TGPCombineMode Mode) {
  if (Mode < CombineModeReplace || Mode > CombineModeComplement) return InvalidParameter;
  // Without a clip the whole surface is the starting area, so excluding a rectangle leaves the
  // rest of the surface.
  TRegion Base = FState.HasClip ? FState.Clip : TRegion(SurfaceBounds());
  FState.Clip = CombineDevice(Base, Device, Mode, &FClipWork);
  FState.HasClip = true;
  // The context still has the old clip; clearing the flag makes the next Prepare replace it.
  FClipApplied = false;
  return Ok;
}

TGPStatus TGPGraphics::SetClip(const TGPRectF& R, TGPCombineMode Mode) {
  TGPGraphicsPath P;
  P.AddRectangle(R);
  // This class's own path clip, not an override's: a recording graphics records the
  // rectangle itself, and a second record of the path would combine the clip twice.
  return TGPGraphics::SetClip(P, Mode);
}

TGPStatus TGPGraphics::SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode) {
  double M[6];
  DeviceMatrix(M);
  // The transform is applied to the path now, so later changes to it do not move the clip.
  return CombineClip(PathToDevice(Path, M, SurfaceBounds()), Mode);
}

TGPStatus TGPGraphics::SetClip(const TGPRegion& Region, TGPCombineMode Mode) {
  double M[6];
  DeviceMatrix(M);
  return CombineClip(Region.ToDevice(M, SurfaceBounds(), &FClipWork), Mode);
}

TGPStatus TGPGraphics::SetClip(const TGPGraphics& Other, TGPCombineMode Mode) {
  // The other object's clip is taken over pixel for pixel, without regard to either transform.
  return CombineClip(Other.DeviceClip(), Mode);
}

TGPStatus TGPGraphics::ResetClip() {
  FState.HasClip = false;
  FState.Clip = TRegion();
  FClipApplied = false;
  return Ok;
}

TRegion TGPGraphics::DeviceClip() const { return FState.HasClip ? FState.Clip : TRegion(SurfaceBounds()); }

TGPStatus TGPGraphics::GetClipBounds(TGPRectF& R) const {
  TRect B = DeviceClip().GetBox();
  double M[6];
  DeviceMatrix(M);
  TGPMatrix Inv{float(M[0]), float(M[1]), float(M[2]), float(M[3]), float(M[4]), float(M[5])};
  if (Inv.Invert() != Ok) return InvalidParameter;
  // All four corners are needed: under a rotation the box's corners land in other places, and the
  // result is the upright rectangle around them in world units.
  TGPPointF P[4] = {{float(B.Left), float(B.Top)}, {float(B.Right), float(B.Top)},
                    {float(B.Right), float(B.Bottom)}, {float(B.Left), float(B.Bottom)}};
  Inv.TransformPoints(P, 4);
  float L = P[0].X, T = P[0].Y, Ri = L, Bo = T;
  for (const TGPPointF& Q : P) L = std::min(L, Q.X), Ri = std::max(Ri, Q.X), T = std::min(T, Q.Y), Bo = std::max(Bo, Q.Y);
  R = TGPRectF{L, T, Ri - L, Bo - T};
  return Ok;
}

bool TGPGraphics::IsClipEmpty() const { return FState.HasClip && FState.Clip.IsEmpty(); }

bool TGPGraphics::IsVisible(float X, float Y) const {
  double M[6];
  DeviceMatrix(M);
  double DX = X * M[0] + Y * M[2] + M[4], DY = X * M[1] + Y * M[3] + M[5];
  // Rounding down, not towards zero, puts -0.5 in pixel -1, outside the surface, rather than in
  // pixel 0.
  int PX = int(std::floor(DX)), PY = int(std::floor(DY));
  return DeviceClip().Contains(PX, PY);
}

TGPGraphicsState TGPGraphics::Save() {
  TGPGraphicsState Token = FNextToken++;
  // The whole state is copied, the clip and the transform included, under a token that Restore
  // looks for.
  FSaved.emplace_back(Token, FState);
  return Token;
}

TGPStatus TGPGraphics::Restore(TGPGraphicsState State) {
  for (size_t i = FSaved.size(); i-- > 0;) {
    if (FSaved[i].first == State) {
      FState = FSaved[i].second;
      // Drops the restored entry and those saved after it: with A, B and C saved in turn,
      // restoring B leaves A, and the tokens of B and C are no longer valid.
      FSaved.resize(i);
      // The restored state can have another clip than the one on the context.
      FClipApplied = false;
      return Ok;
    }
  }
  return InvalidParameter;
}

TGPStatus TGPGraphics::SetSmoothingMode(TGPSmoothingMode V) {
  if (V < SmoothingModeDefault || V > SmoothingModeAntiAlias8x8) return InvalidParameter;
  FState.Smoothing = V;
  return Ok;
}

TGPStatus TGPGraphics::SetPageUnit(TGPUnit V) {
  // World units are what the page converts from, so they cannot be the page's own unit.
  if (V == UnitWorld) return InvalidParameter;
  FState.PageUnit = V;
  return Ok;
}

TGPStatus TGPGraphics::SetPageScale(float V) {
  // The negated test refuses NaN too. A positive scale keeps the page matrix invertible.
  if (!(V > 0)) return InvalidParameter;
  FState.PageScale = V;
  return Ok;
}

}  // namespace vellumo
