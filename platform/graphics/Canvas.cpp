#include "platform/graphics/Canvas.h"

#include "platform/graphics/CairoUtil.h"
#include "platform/graphics/CanvasPainter.h"

#include <cairo.h>
#include <clipper.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace vellumo {


TXForm CombineTransform(const TXForm& A, const TXForm& B) {
  TXForm R;
  R.eM11 = A.eM11 * B.eM11 + A.eM12 * B.eM21;
  R.eM12 = A.eM11 * B.eM12 + A.eM12 * B.eM22;
  R.eM21 = A.eM21 * B.eM11 + A.eM22 * B.eM21;
  R.eM22 = A.eM21 * B.eM12 + A.eM22 * B.eM22;
  R.eDx = A.eDx * B.eM11 + A.eDy * B.eM21 + B.eDx;
  R.eDy = A.eDx * B.eM12 + A.eDy * B.eM22 + B.eDy;
  return R;
}

// ---------------------------------------------------------------------------------------
// Regions

namespace {

struct TPolyPoint {
  double X, Y;
};
using TPolygon = std::vector<TPolyPoint>;

// A shape (device pixels) that a region is further limited to, beside the region's cairo
// region: closed outlines filled by a rule. A clip rectangle under a turned or sheared
// mapping and a clip path (one convex outline, or any outlines, such as a star) are kept
// so: drawings clip to them as paths, where the pixel rows of a shape would have every
// drawing clip to as many rectangles as the shape is tall (thousands at print
// resolutions), and would cost rows times edges to make. The region's own rectangles then
// hold the shapes' bounding box, and the pixels are made only when asked for (the
// rectangles of the region, a combination too costly to keep as outlines).
struct TClipShape {
  std::vector<TPolygon> Outlines;
  bool EvenOdd = false;
  bool Convex = false;  // one convex outline
};

cairo_region_t* ShapePixels(const TClipShape& S, const TRect& Box);

// The shapes of a region, and the pixels inside them all within the box last asked for,
// kept for the next time (a clip is drawn through many times; its copies share this).
class TClipShapes {
 public:
  std::vector<TClipShape> Shapes;

  TClipShapes() = default;
  explicit TClipShapes(std::vector<TClipShape> S) : Shapes(std::move(S)) {}
  TClipShapes(const TClipShapes& Other) : Shapes(Other.Shapes) {}
  TClipShapes& operator=(const TClipShapes&) = delete;
  ~TClipShapes() {
    if (FPixels) cairo_region_destroy(FPixels);
  }
  bool empty() const { return Shapes.empty(); }
  bool AllConvex() const {
    return std::all_of(Shapes.begin(), Shapes.end(), [](const TClipShape& S) { return S.Convex; });
  }

  // The pixels whose centres lie inside every shape, within Box (a reference of the
  // caller's to destroy).
  cairo_region_t* Pixels(const TRect& Box) const {
    std::lock_guard<std::mutex> L(FLock);
    if (!FPixels || !(FBox == Box)) {
      if (FPixels) cairo_region_destroy(FPixels);
      FPixels = nullptr;
      cairo_rectangle_int_t C{Box.Left, Box.Top, std::max(0, Box.Width()),
                              std::max(0, Box.Height())};
      cairo_region_t* N = cairo_region_create_rectangle(&C);
      for (const TClipShape& S : Shapes) {
        cairo_region_t* Inside = ShapePixels(S, Box);
        cairo_region_intersect(N, Inside);
        cairo_region_destroy(Inside);
      }
      FPixels = N;
      FBox = Box;
    }
    return cairo_region_reference(FPixels);
  }

 private:
  mutable std::mutex FLock;
  mutable TRect FBox;
  mutable cairo_region_t* FPixels = nullptr;
};

// The shapes of the regions that have them. Regions without shapes, nearly all, cost one
// atomic load here.
class TRegionShapes {
 public:
  std::shared_ptr<const TClipShapes> Get(const cairo_region_t* R) {
    if (FCount.load(std::memory_order_acquire) == 0) return nullptr;
    std::lock_guard<std::mutex> L(FLock);
    auto It = FMap.find(R);
    return It == FMap.end() ? nullptr : It->second;
  }
  void Set(const cairo_region_t* R, std::shared_ptr<const TClipShapes> P) {
    if (!P && FCount.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> L(FLock);
    if (P && !P->empty())
      FMap[R] = std::move(P);
    else
      FMap.erase(R);
    FCount.store(FMap.size(), std::memory_order_release);
  }

 private:
  std::mutex FLock;
  std::unordered_map<const cairo_region_t*, std::shared_ptr<const TClipShapes>> FMap;
  std::atomic<size_t> FCount{0};
};

TRegionShapes& RegionShapes() {
  // Never destroyed: regions held by other statics may end after it would.
  static TRegionShapes* T = new TRegionShapes;
  return *T;
}

// Regions reach this far from the origin either way, in device pixels: no drawing surface
// is wider or taller than 32767 pixels, so pixels beyond never show, even after an offset
// by a surface's size. Polygons from a file may lie anywhere; only their rows within reach
// are scanned.
constexpr int32_t kRegionReach = 1 << 16;

// Crossings of edges with pixel rows that one region may cost. Ordinary shapes stay far
// below it (a page of text outlines at 600 dpi: a few million); a polygon that crosses
// each row hundreds of thousands of times (a million random points) ends there, as an
// empty region, the region the system would fail to make.
constexpr uint64_t kRegionCrossings = uint64_t(1) << 24;

// An edge of a polygon, its first end the upper one; Dir says which way it ran.
struct TEdge {
  double X0, Y0, X1, Y1;
  int Dir;
};

void AddEdge(std::vector<TEdge>& Edges, double X0, double Y0, double X1, double Y1) {
  if (Y0 == Y1 || std::isnan(X0 + Y0 + X1 + Y1)) return;
  if (Y0 < Y1)
    Edges.push_back({X0, Y0, X1, Y1, 1});
  else
    Edges.push_back({X1, Y1, X0, Y0, -1});
}

// The edges of the shape's outlines, their ends where a cairo path holds them (to a 256th
// of a pixel), as the path clipped to is drawn.
void ShapeEdges(const TClipShape& S, std::vector<TEdge>& Edges) {
  auto Fixed = [](double V) { return std::nearbyint(V * 256) / 256; };
  for (const TPolygon& P : S.Outlines)
    for (size_t I = 0; I < P.size(); ++I) {
      const TPolyPoint& A = P[I];
      const TPolyPoint& B = P[(I + 1) % P.size()];
      AddEdge(Edges, Fixed(A.X), Fixed(A.Y), Fixed(B.X), Fixed(B.Y));
    }
}

TRegion ScanEdges(std::vector<TEdge>& Edges, cairo_fill_rule_t Rule, TRect Box);

// The pixels whose centres lie inside the shape, within Box.
cairo_region_t* ShapePixels(const TClipShape& S, const TRect& Box) {
  if (Box.IsEmpty()) return cairo_region_create();
  std::vector<TEdge> Edges;
  ShapeEdges(S, Edges);
  TRegion R = ScanEdges(Edges, S.EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING, Box);
  return cairo_region_copy(R.Handle());
}

TRect RegionBox(const cairo_region_t* R) {
  cairo_rectangle_int_t E;
  cairo_region_get_extents(R, &E);
  return TRect{E.x, E.y, E.x + E.width, E.y + E.height};
}

// A copy of R with the pixels of the shapes P taken into its rectangles.
cairo_region_t* ExactCopy(const cairo_region_t* R, const TClipShapes* P) {
  cairo_region_t* N = cairo_region_copy(R);
  if (!P) return N;
  cairo_region_t* Pixels = P->Pixels(RegionBox(R));
  cairo_region_intersect(N, Pixels);
  cairo_region_destroy(Pixels);
  return N;
}

// A copy of R within Box, with the pixels of the shapes P taken into its rectangles.
cairo_region_t* ExactCopyWithin(const cairo_region_t* R, const TClipShapes* P, const TRect& Box) {
  cairo_region_t* N = cairo_region_copy(R);
  const TRect Within = IntersectRects(RegionBox(R), Box);
  cairo_rectangle_int_t C{Within.Left, Within.Top, std::max(0, Within.Width()),
                          std::max(0, Within.Height())};
  cairo_region_intersect_rectangle(N, &C);
  if (!P || cairo_region_is_empty(N)) return N;
  cairo_region_t* Pixels = P->Pixels(Within);
  cairo_region_intersect(N, Pixels);
  cairo_region_destroy(Pixels);
  return N;
}

bool Overlap(const TRect& A, const TRect& B) { return !IntersectRects(A, B).IsEmpty(); }

// Device coordinates beyond this lie far off any surface; rounded to 32 bits they would
// wrap, and the differences of the sides overflow.
constexpr double kDeviceReach = double(1 << 29);

int32_t RoundToReach(double V) {
  return int32_t(std::lround(std::isnan(V) ? 0.0 : std::clamp(V, -kDeviceReach, kDeviceReach)));
}

// The part of the polygon P on the inner side of the line A X + B Y = C. P need not be
// convex: what it covers on the inner side stays covered, with the same winding, and
// the edges it gains run along the line.
TPolygon CutPolygon(const TPolygon& P, double A, double B, double C) {
  TPolygon Out;
  for (size_t I = 0; I < P.size(); ++I) {
    const TPolyPoint& U = P[I];
    const TPolyPoint& V = P[(I + 1) % P.size()];
    const double DU = A * U.X + B * U.Y - C, DV = A * V.X + B * V.Y - C;
    if (DU <= 0) Out.push_back(U);
    if ((DU < 0 && DV > 0) || (DU > 0 && DV < 0)) {
      const double T = DU / (DU - DV);
      Out.push_back(TPolyPoint{U.X + (V.X - U.X) * T, U.Y + (V.Y - U.Y) * T});
    }
  }
  return Out;
}

bool InsideConvex(const TPolygon& P, double X, double Y) {
  bool Neg = false, Pos = false;
  for (size_t I = 0; I < P.size(); ++I) {
    const TPolyPoint& U = P[I];
    const TPolyPoint& V = P[(I + 1) % P.size()];
    const double Cross = (V.X - U.X) * (Y - U.Y) - (V.Y - U.Y) * (X - U.X);
    Neg |= Cross < 0;
    Pos |= Cross > 0;
  }
  return !(Neg && Pos);
}

// Whether the point lies inside the shape, by the same rule as the rows of its pixels
// (ScanEdges): the edges that cross the point's line at or left of it add up their
// directions.
bool InsideShape(const TClipShape& S, double X, double Y) {
  if (S.Convex) return InsideConvex(S.Outlines.front(), X, Y);
  int Wind = 0;
  for (const TPolygon& P : S.Outlines)
    for (size_t I = 0; I < P.size(); ++I) {
      TPolyPoint U = P[I], V = P[(I + 1) % P.size()];
      int Dir = 1;
      if (U.Y == V.Y) continue;
      if (U.Y > V.Y) std::swap(U, V), Dir = -1;
      if (!(U.Y <= Y && Y < V.Y)) continue;
      if (U.X + (Y - U.Y) * (V.X - U.X) / (V.Y - U.Y) <= X) Wind += S.EvenOdd ? 1 : Dir;
    }
  return S.EvenOdd ? (Wind & 1) != 0 : Wind != 0;
}

// A region of the shape (device pixels): its bounding box, limited to the shape kept aside
// (see TRegionShapes). The outlines are first cut down to Reach, so that vast ones stay
// within reach of 32 bits and their box within what can show. Tight makes the box that
// of the pixels whose centres the outlines' extremes could hold, as the rows would give.
TRegion ShapeRegion(TClipShape S, const TRect& Reach, bool Tight) {
  std::vector<TPolygon> Kept;
  for (TPolygon& P : S.Outlines) {
    for (const auto& [A, B, C] : {std::array<double, 3>{-1, 0, -double(Reach.Left)},
                                  std::array<double, 3>{1, 0, double(Reach.Right)},
                                  std::array<double, 3>{0, -1, -double(Reach.Top)},
                                  std::array<double, 3>{0, 1, double(Reach.Bottom)}})
      P = CutPolygon(P, A, B, C);
    if (P.size() >= 3) Kept.push_back(std::move(P));
  }
  if (Kept.empty()) return TRegion();
  S.Outlines = std::move(Kept);
  double L = S.Outlines[0][0].X, T = S.Outlines[0][0].Y, R = L, B = T;
  for (const TPolygon& P : S.Outlines)
    for (const TPolyPoint& Q : P) {
      L = std::min(L, Q.X), R = std::max(R, Q.X);
      T = std::min(T, Q.Y), B = std::max(B, Q.Y);
    }
  auto Low = [&](double V) { return RoundToReach(Tight ? std::ceil(V - 0.5) : std::floor(V)); };
  auto High = [&](double V) { return RoundToReach(Tight ? std::ceil(V - 0.5) : std::ceil(V)); };
  const TRect Pixels{Low(L), Low(T), High(R), High(B)};
  if (Pixels.IsEmpty()) return TRegion();
  TRegion Box(Pixels);
  RegionShapes().Set(Box.Handle(),
                     std::make_shared<TClipShapes>(std::vector<TClipShape>{std::move(S)}));
  return Box;
}

// A region of the convex polygon P (see ShapeRegion).
TRegion OutlineRegion(TPolygon P, const TRect& Reach) {
  TClipShape S;
  S.Outlines.push_back(std::move(P));
  S.Convex = true;
  return ShapeRegion(std::move(S), Reach, false);
}

// Whether the outlines are kept as a shape: the ones whose rows the region could be made
// of, within Box, at the cost of ScanEdges. Outlines past that budget (a million random
// points) take the road of the rows, which ends them as an empty region, so that what
// is drawn through the clip and what its queries answer agree.
// The crossings of the shape's edges with the pixel rows within Rows: what making its rows
// there costs (see ScanEdges); infinite where a point is not a finite number.
double RowCrossings(const TClipShape& S, const TRect& Rows) {
  double Crossings = 0;
  for (const TPolygon& P : S.Outlines)
    for (size_t I = 0; I < P.size(); ++I) {
      const TPolyPoint& A = P[I];
      const TPolyPoint& B = P[(I + 1) % P.size()];
      if (!std::isfinite(A.X) || !std::isfinite(A.Y)) return HUGE_VAL;
      const double Top = std::max(std::min(A.Y, B.Y), double(Rows.Top));
      const double Bottom = std::min(std::max(A.Y, B.Y), double(Rows.Bottom));
      if (Bottom > Top) Crossings += Bottom - Top + 1;
    }
  return Crossings;
}

bool KeptAsShape(const TClipShape& S, const TRect& Box) {
  const TRect Rows =
      IntersectRects(Box, TRect{-kRegionReach, -kRegionReach, kRegionReach, kRegionReach});
  return !Rows.IsEmpty() && RowCrossings(S, Rows) <= double(kRegionCrossings);
}

// The outlines of a flattened path with their repeated points dropped, each of three
// points or more (fewer cover nothing); false when the path holds a curve.
bool PathOutlines(cairo_path_t* Path, std::vector<TPolygon>& Out) {
  std::vector<TPolygon> Outlines;
  for (int i = 0; i < Path->num_data; i += Path->data[i].header.length) {
    const cairo_path_data_t& H = Path->data[i];
    if (H.header.type == CAIRO_PATH_CURVE_TO) return false;
    if (H.header.type == CAIRO_PATH_CLOSE_PATH) continue;
    if (H.header.type == CAIRO_PATH_MOVE_TO || Outlines.empty()) Outlines.emplace_back();
    const TPolyPoint Q{Path->data[i + 1].point.x, Path->data[i + 1].point.y};
    if (Outlines.back().empty() || Outlines.back().back().X != Q.X ||
        Outlines.back().back().Y != Q.Y)
      Outlines.back().push_back(Q);
  }
  Out.clear();
  for (TPolygon& O : Outlines) {
    if (O.size() > 1 && O.front().X == O.back().X && O.front().Y == O.back().Y) O.pop_back();
    if (O.size() >= 3) Out.push_back(std::move(O));
  }
  return true;
}

// The one outline of a flattened path when it is a convex polygon (such as a rectangle,
// turned or not, or an ellipse): there the fill rule makes no difference. Upright tells
// whether all its sides are upright (an upright rectangle). Outlines of fewer than three
// points cover nothing and are passed over.
bool ConvexOutline(cairo_path_t* Path, TPolygon& Out, bool& Upright) {
  std::vector<TPolygon> Outlines;
  if (!PathOutlines(Path, Outlines) || Outlines.size() != 1) return false;
  Out = std::move(Outlines.front());
  // Turns all one way (or none), adding up to one whole turn: convex and simple.
  bool Neg = false, Pos = false;
  double Turning = 0;
  Upright = true;
  const size_t N = Out.size();
  for (size_t I = 0; I < N; ++I) {
    const TPolyPoint& A = Out[(I + N - 1) % N];
    const TPolyPoint& B = Out[I];
    const TPolyPoint& C = Out[(I + 1) % N];
    const double UX = B.X - A.X, UY = B.Y - A.Y, VX = C.X - B.X, VY = C.Y - B.Y;
    const double Cross = UX * VY - UY * VX;
    Neg |= Cross < 0;
    Pos |= Cross > 0;
    Upright &= UX == 0 || UY == 0;
    Turning += std::atan2(Cross, UX * VX + UY * VY);
  }
  return !(Neg && Pos) && std::fabs(std::fabs(Turning) - 2 * kPi) < 1e-6;
}

}  // namespace

TRegion::TRegion() : FRegion(cairo_region_create()) {}

TRegion::TRegion(const TRect& R) {
  // Sides of a rectangle from a file may lie further apart than 32 bits hold.
  auto Size = [](int64_t A, int64_t B) { return int(std::clamp<int64_t>(B - A, 0, INT32_MAX)); };
  cairo_rectangle_int_t C{R.Left, R.Top, Size(R.Left, R.Right), Size(R.Top, R.Bottom)};
  FRegion = cairo_region_create_rectangle(&C);
}

TRegion::TRegion(const TRegion& Other) : FRegion(cairo_region_copy(Other.FRegion)) {
  RegionShapes().Set(FRegion, RegionShapes().Get(Other.FRegion));
}

TRegion& TRegion::operator=(const TRegion& Other) {
  if (this != &Other) {
    cairo_region_t* N = cairo_region_copy(Other.FRegion);
    auto P = RegionShapes().Get(Other.FRegion);
    RegionShapes().Set(FRegion, nullptr);
    cairo_region_destroy(FRegion);
    FRegion = N;
    RegionShapes().Set(FRegion, std::move(P));
  }
  return *this;
}

TRegion::~TRegion() {
  RegionShapes().Set(FRegion, nullptr);
  cairo_region_destroy(FRegion);
}

namespace {

// Scan conversion of the edges: for each row within Box, the crossings of the row's
// centre line with the edges give spans of pixel centres inside.
TRegion ScanEdges(std::vector<TEdge>& Edges, cairo_fill_rule_t Rule, TRect Box) {
  TRegion Result;
  Box = IntersectRects(Box, TRect{-kRegionReach, -kRegionReach, kRegionReach, kRegionReach});
  if (Edges.empty() || Box.IsEmpty()) return Result;
  std::sort(Edges.begin(), Edges.end(), [](const TEdge& A, const TEdge& B) { return A.Y0 < B.Y0; });
  double MinY = Edges.front().Y0, MaxY = MinY;
  for (const TEdge& E : Edges) MaxY = std::max(MaxY, E.Y1);
  const int Top = int(std::max<double>(Box.Top, std::floor(MinY - 0.5)));
  const int Bottom = int(std::min<double>(Box.Bottom, std::ceil(MaxY + 0.5)));
  std::vector<cairo_rectangle_int_t> Rects;
  std::vector<const TEdge*> Active;
  std::vector<std::pair<double, int>> Cross;
  std::vector<std::pair<int, int>> Spans, PrevSpans;
  uint64_t Crossings = 0;
  int PrevRow = -2;
  size_t Next = 0;
  for (int y = Top; y < Bottom; ++y) {
    double YC = y + 0.5;
    while (Next < Edges.size() && Edges[Next].Y0 <= YC) Active.push_back(&Edges[Next++]);
    Active.erase(std::remove_if(Active.begin(), Active.end(), [&](const TEdge* E) { return E->Y1 <= YC; }),
                 Active.end());
    Crossings += Active.size();
    if (Crossings > kRegionCrossings) return Result;
    Cross.clear();
    for (const TEdge* E : Active)
      if (E->Y0 <= YC && YC < E->Y1)
        Cross.push_back({E->X0 + (YC - E->Y0) * (E->X1 - E->X0) / (E->Y1 - E->Y0), E->Dir});
    std::sort(Cross.begin(), Cross.end());
    int Wind = 0;
    Spans.clear();
    for (size_t k = 0; k + 1 < Cross.size(); ++k) {
      Wind += Rule == CAIRO_FILL_RULE_WINDING ? Cross[k].second : 1;
      bool Inside = Rule == CAIRO_FILL_RULE_WINDING ? Wind != 0 : (Wind & 1);
      if (!Inside) continue;
      double XA = std::clamp(Cross[k].first, -1e9, 1e9), XB = std::clamp(Cross[k + 1].first, -1e9, 1e9);
      int PA = std::max(Box.Left, int(std::ceil(XA - 0.5)));
      int PB = std::min(Box.Right, int(std::ceil(XB - 0.5)));
      if (PB <= PA) continue;
      if (!Spans.empty() && Spans.back().second >= PA)
        Spans.back().second = std::max(Spans.back().second, PB);
      else
        Spans.push_back({PA, PB});
    }
    // Rows with the same spans as the row above make the rectangles above taller.
    if (!Spans.empty() && Spans == PrevSpans && PrevRow == y - 1) {
      for (size_t k = Rects.size() - Spans.size(); k < Rects.size(); ++k) ++Rects[k].height;
    } else {
      for (auto& Sp : Spans) Rects.push_back({Sp.first, y, Sp.second - Sp.first, 1});
    }
    PrevSpans.swap(Spans);
    PrevRow = y;
  }
  if (Rects.empty()) return Result;
  return TRegion(cairo_region_create_rectangles(Rects.data(), int(Rects.size())));
}

}  // namespace

// The pixels covered by the current path of Cr's kind, as a region (the path is in
// device pixels; Box bounds it).
TRegion RegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box) {
  std::vector<TEdge> Edges;
  double SX = 0, SY = 0, CX = 0, CY = 0;
  bool Open = false;
  for (int i = 0; i < Path->num_data; i += Path->data[i].header.length) {
    const cairo_path_data_t& H = Path->data[i];
    switch (H.header.type) {
      case CAIRO_PATH_MOVE_TO:
        if (Open) AddEdge(Edges, CX, CY, SX, SY);
        SX = CX = Path->data[i + 1].point.x;
        SY = CY = Path->data[i + 1].point.y;
        Open = true;
        break;
      case CAIRO_PATH_LINE_TO:
        AddEdge(Edges, CX, CY, Path->data[i + 1].point.x, Path->data[i + 1].point.y);
        CX = Path->data[i + 1].point.x;
        CY = Path->data[i + 1].point.y;
        break;
      case CAIRO_PATH_CURVE_TO:  // not expected in a flattened path: take the chord
        AddEdge(Edges, CX, CY, Path->data[i + 3].point.x, Path->data[i + 3].point.y);
        CX = Path->data[i + 3].point.x;
        CY = Path->data[i + 3].point.y;
        break;
      case CAIRO_PATH_CLOSE_PATH:
        AddEdge(Edges, CX, CY, SX, SY);
        CX = SX;
        CY = SY;
        break;
    }
  }
  if (Open) AddEdge(Edges, CX, CY, SX, SY);
  return ScanEdges(Edges, Rule, Box);
}

TRegion ClipRegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box) {
  // The outlines are kept as they are: clipped to as a path, they cost the same at any
  // size, where their pixel rows would cost rows times edges to make and have every
  // drawing clip to as many rectangles as the outlines are tall. An upright rectangle is
  // one rectangle of pixels: those whose centres it holds, as the rows would give.
  TPolygon Outline;
  bool Upright = false;
  if (!ConvexOutline(Path, Outline, Upright)) {
    TClipShape S;
    S.EvenOdd = Rule == CAIRO_FILL_RULE_EVEN_ODD;
    if (PathOutlines(Path, S.Outlines) && KeptAsShape(S, Box))
      return ShapeRegion(std::move(S), Box, true);
    return RegionFromCairoPath(Path, Rule, IntersectRects(CairoPathBox(Path), Box));
  }
  if (!Upright) return OutlineRegion(std::move(Outline), Box);
  double L = Outline[0].X, T = Outline[0].Y, R = L, B = T;
  for (const TPolyPoint& Q : Outline) {
    L = std::min(L, Q.X), R = std::max(R, Q.X);
    T = std::min(T, Q.Y), B = std::max(B, Q.Y);
  }
  auto Pixel = [](double V, int32_t Lo, int32_t Hi) {
    return int32_t(std::clamp(std::ceil(V - 0.5), double(Lo), double(Hi)));
  };
  return TRegion(IntersectRects(TRect{Pixel(L, Box.Left, Box.Right), Pixel(T, Box.Top, Box.Bottom),
                                      Pixel(R, Box.Left, Box.Right), Pixel(B, Box.Top, Box.Bottom)},
                                Box));
}

TRect CairoPathBox(cairo_path_t* Path) {
  double X1 = 1e300, Y1 = 1e300, X2 = -1e300, Y2 = -1e300;
  for (int i = 0; i < Path->num_data; i += Path->data[i].header.length) {
    const cairo_path_data_t& H = Path->data[i];
    for (int k = 1; k < H.header.length; ++k) {
      const cairo_path_data_t& P = Path->data[i + k];
      X1 = std::min(X1, P.point.x);
      Y1 = std::min(Y1, P.point.y);
      X2 = std::max(X2, P.point.x);
      Y2 = std::max(Y2, P.point.y);
    }
  }
  if (X1 > X2) return TRect{};
  auto Clamp = [](double V) { return std::clamp(V, -1e7, 1e7); };
  return TRect{int32_t(std::floor(Clamp(X1))), int32_t(std::floor(Clamp(Y1))), int32_t(std::ceil(Clamp(X2))) + 1,
               int32_t(std::ceil(Clamp(Y2))) + 1};
}

bool ClipFollowsAntialias(const TRegion& Rgn) {
  auto P = RegionShapes().Get(Rgn.Handle());
  return P && !P->AllConvex();
}

void ClipToRegion(cairo_t* Cr, const TRegion& Rgn) {
  auto P = RegionShapes().Get(Rgn.Handle());
  // Drawing with antialiasing through a clip path has cairo paint the path into a mask as
  // large as each drawing: through a clip of other than convex shapes (a star, whose
  // drawings are commonly as large as it), the region's pixels, made once for the region,
  // clip as rectangles instead. Drawing without antialiasing is cut by the path itself,
  // and so is any drawing through convex outlines (a turned rectangle, which small
  // drawings commonly share).
  const bool Rows = P && cairo_get_antialias(Cr) != CAIRO_ANTIALIAS_NONE && !P->AllConvex();
  cairo_region_t* Exact = Rows ? ExactCopy(Rgn.Handle(), P.get()) : nullptr;
  const cairo_region_t* Boxes = Exact ? Exact : Rgn.Handle();
  cairo_new_path(Cr);
  int N = cairo_region_num_rectangles(Boxes);
  for (int i = 0; i < N; ++i) {
    cairo_rectangle_int_t R;
    cairo_region_get_rectangle(Boxes, i, &R);
    cairo_rectangle(Cr, R.x, R.y, R.width, R.height);
  }
  if (Exact) cairo_region_destroy(Exact);
  cairo_fill_rule_t Old = cairo_get_fill_rule(Cr);
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(Cr);
  cairo_set_fill_rule(Cr, Old);
  if (!P || Rows) return;
  // The region's shapes as paths with their fill rules: the pixels whose centres are
  // inside each, as the region's own pixels would be.
  const cairo_antialias_t OldAntialias = cairo_get_antialias(Cr);
  cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
  for (const TClipShape& S : P->Shapes) {
    cairo_new_path(Cr);
    for (const TPolygon& Poly : S.Outlines) {
      for (size_t I = 0; I < Poly.size(); ++I) (I ? cairo_line_to : cairo_move_to)(Cr, Poly[I].X, Poly[I].Y);
      cairo_close_path(Cr);
    }
    cairo_set_fill_rule(Cr, S.EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(Cr);
  }
  cairo_set_fill_rule(Cr, Old);
  cairo_set_antialias(Cr, OldAntialias);
}

TRect IntersectRects(const TRect& A, const TRect& B) {
  return TRect{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
}

TRegion TRegion::FromPolygon(const std::vector<TPoint>& Points, int32_t FillMode) {
  if (Points.size() < 3) return TRegion();
  // Pixel centres inside the polygon: shift the polygon by half a pixel. The edges are
  // taken as they are (a path would hold coordinates of only 24 bits).
  std::vector<TEdge> Edges;
  Edges.reserve(Points.size());
  for (size_t i = 0; i < Points.size(); ++i) {
    const TPoint& A = Points[i];
    const TPoint& B = Points[(i + 1) % Points.size()];
    AddEdge(Edges, A.X + 0.5, A.Y + 0.5, B.X + 0.5, B.Y + 0.5);
  }
  return ScanEdges(Edges, FillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD,
                   TRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
}

TRegion TRegion::FromEllipse(const TRect& R) {
  if (R.IsEmpty()) return TRegion();
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(S);
  cairo_save(Cr);
  cairo_translate(Cr, (R.Left + R.Right) / 2.0, (R.Top + R.Bottom) / 2.0);
  cairo_scale(Cr, R.Width() / 2.0, R.Height() / 2.0);
  cairo_arc(Cr, 0, 0, 1, 0, 2 * kPi);
  cairo_restore(Cr);
  cairo_path_t* Path = cairo_copy_path_flat(Cr);
  TRegion Result = RegionFromCairoPath(Path, CAIRO_FILL_RULE_WINDING, R);
  cairo_path_destroy(Path);
  cairo_destroy(Cr);
  cairo_surface_destroy(S);
  return Result;
}

namespace {

// ---------------------------------------------------------------------------------------
// Combining outlines

namespace CL = ClipperLib;

// Clipper combines outlines in integer units of a 256th of a device pixel, the step a cairo
// path holds its points to, so that the combined outlines are drawn as they were combined.
constexpr double kClipperUnits = 256;

// Operands are cut to this square of device pixels first (far beyond the 2^16 pixels any
// region reaches), so that their units stay within the range where Clipper's products of
// coordinates fit 64 bits.
constexpr double kClipperReach = double(1 << 21);

// Clipper's work (see ClipperWork) one combination may cost: past it, or past what the
// series it draws on has left (see TClipWork), the combination takes the pixel rows. A union of
// two self-crossing outlines of 1,000 random points each comes to about 2^31; of 200 points,
// 2^24; of two stars or of text outlines, a few thousand to a few million.
constexpr double kMostCombineWork = double(uint64_t(1) << 28);

// Points a combined outline may hold: a larger one becomes the rows of its pixels, and
// later combinations go on from those rows. It bounds what a series of combinations holds
// (and what the writers of paths write for each clip) whatever the operands.
constexpr size_t kMostCombinedPoints = size_t(1) << 15;

// Rectangles a region without outlines may have and still be combined as outlines: one of
// more is taken to be rows already, and stays rows.
constexpr int kMostOperandRects = 64;

// Work counted for each crossing of an edge with a pixel row on the road of the rows.
constexpr double kRowCrossingWork = 64;

// Work counted for each point of a combined outline: what is held, and written for each
// clip, stays within a million points or so for one picture's series of combinations.
constexpr double kCombinedPointWork = 4096;

// One operand as Clipper takes it: the outlines that its layers (its rectangles, each of
// its shapes) give, each layer filled by its rule; the operand is what they all cover.
struct TLayer {
  CL::Paths Paths;
  CL::PolyFillType Fill = CL::pftNonZero;
};

CL::cInt Units(double V) {
  if (std::isnan(V)) return 0;
  return CL::cInt(std::llround(std::clamp(V, -kClipperReach, kClipperReach) * kClipperUnits));
}

CL::Path RectPath(const cairo_rectangle_int_t& C) {
  const double L = C.x, T = C.y, R = double(C.x) + C.width, B = double(C.y) + C.height;
  return CL::Path{
      {Units(L), Units(T)}, {Units(R), Units(T)}, {Units(R), Units(B)}, {Units(L), Units(B)}};
}

CL::Path PolygonPath(TPolygon P) {
  const bool Far = std::any_of(P.begin(), P.end(), [](const TPolyPoint& Q) {
    return !(std::fabs(Q.X) < kClipperReach && std::fabs(Q.Y) < kClipperReach);
  });
  if (Far)
    for (const auto& [A, B] : {std::pair{-1.0, 0.0}, {1.0, 0.0}, {0.0, -1.0}, {0.0, 1.0}})
      P = CutPolygon(P, A, B, kClipperReach);
  CL::Path Out;
  Out.reserve(P.size());
  for (const TPolyPoint& Q : P) {
    const CL::IntPoint U(Units(Q.X), Units(Q.Y));
    if (Out.empty() || !(Out.back() == U)) Out.push_back(U);
  }
  if (Out.size() > 1 && Out.front() == Out.back()) Out.pop_back();
  if (Out.size() < 3) Out.clear();
  return Out;
}

// The layers of a region as an operand. Its rectangles are left out where they are one
// box that holds every pixel centre its shapes could (as the box of a region made of
// outlines does): there they cut nothing.
std::vector<TLayer> OperandLayers(const cairo_region_t* R, const TClipShapes* P) {
  std::vector<TLayer> Layers;
  bool BoxHoldsShapes = P && cairo_region_num_rectangles(R) == 1;
  if (BoxHoldsShapes) {
    const TRect Box = RegionBox(R);
    for (const TClipShape& S : P->Shapes)
      for (const TPolygon& Poly : S.Outlines)
        for (const TPolyPoint& Q : Poly)
          BoxHoldsShapes &= Q.X >= Box.Left - 0.5 && Q.X <= Box.Right + 0.5 &&
                            Q.Y >= Box.Top - 0.5 && Q.Y <= Box.Bottom + 0.5;
  }
  if (!BoxHoldsShapes) {
    TLayer Rects;
    for (int I = 0, N = cairo_region_num_rectangles(R); I < N; ++I) {
      cairo_rectangle_int_t C;
      cairo_region_get_rectangle(R, I, &C);
      Rects.Paths.push_back(RectPath(C));
    }
    Layers.push_back(std::move(Rects));
  }
  if (P)
    for (const TClipShape& S : P->Shapes) {
      TLayer L;
      L.Fill = S.EvenOdd ? CL::pftEvenOdd : CL::pftNonZero;
      for (const TPolygon& Poly : S.Outlines)
        if (CL::Path Path = PolygonPath(Poly); !Path.empty()) L.Paths.push_back(std::move(Path));
      Layers.push_back(std::move(L));
    }
  return Layers;
}

size_t PointCount(const CL::Paths& Paths) {
  size_t N = 0;
  for (const CL::Path& P : Paths) N += P.size();
  return N;
}

// An upper bound of what Clipper's combination of these outlines costs. Between each two
// heights where edges start or end (a scan beam) Clipper puts the edges in their order
// across by bubble sort: one pass over the edges active there, and at most a further pass
// for each crossing within the beam. So the work is at most the active edges summed over
// the beams, and the most active edges times the crossings. Crossings are bounded by the
// pairs of edges that pass through a common cell of a grid whose cells are as large as an
// edge is long on average: each edge passes through a few cells, so the bound costs time
// in proportion to the edges, and it is close for outlines that cross themselves at random
// (where nearly every pair of long edges crosses) as for short edges that cross nothing.
double ClipperWork(const std::vector<const CL::Paths*>& Operands) {
  struct TSeg {
    double X0, Y0, X1, Y1;
  };
  std::vector<TSeg> Segs;
  double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300, Length = 0;
  for (const CL::Paths* Paths : Operands)
    for (const CL::Path& P : *Paths)
      for (size_t I = 0; I < P.size(); ++I) {
        const CL::IntPoint& A = P[I];
        const CL::IntPoint& B = P[(I + 1) % P.size()];
        Segs.push_back({double(A.X), double(A.Y), double(B.X), double(B.Y)});
        MinX = std::min(MinX, double(A.X)), MaxX = std::max(MaxX, double(A.X));
        MinY = std::min(MinY, double(A.Y)), MaxY = std::max(MaxY, double(A.Y));
        Length += std::hypot(double(B.X) - double(A.X), double(B.Y) - double(A.Y));
      }
  if (Segs.empty()) return 0;
  // The active edges of each beam.
  std::vector<std::pair<double, int>> Ends;
  Ends.reserve(Segs.size() * 2);
  for (const TSeg& S : Segs)
    if (S.Y0 != S.Y1) {
      Ends.push_back({std::min(S.Y0, S.Y1), 1});
      Ends.push_back({std::max(S.Y0, S.Y1), -1});
    }
  std::sort(Ends.begin(), Ends.end());
  double ActiveSum = 0;
  int64_t Active = 0, MostActive = 0;
  for (size_t I = 0; I < Ends.size();) {
    const double Y = Ends[I].first;
    for (; I < Ends.size() && Ends[I].first == Y; ++I) Active += Ends[I].second;
    ActiveSum += double(Active);
    MostActive = std::max(MostActive, Active);
  }
  // The pairs of edges sharing a cell, the cells numbered row by row.
  constexpr double kMostCells = 4096;  // along each side
  const double Side = std::max(
      {Length / double(Segs.size()), (MaxX - MinX) / kMostCells, (MaxY - MinY) / kMostCells, 1.0});
  std::vector<uint32_t> Cells;
  Cells.reserve(Segs.size() * 4);
  const auto Cell = [&](double V, double Min) {
    return std::clamp(std::floor((V - Min) / Side), 0.0, kMostCells);
  };
  for (TSeg S : Segs) {
    if (S.X0 > S.X1) std::swap(S.X0, S.X1), std::swap(S.Y0, S.Y1);
    const double C0 = Cell(S.X0, MinX), C1 = Cell(S.X1, MinX);
    for (double C = C0; C <= C1; ++C) {
      // The part of the edge within the column, and the rows it passes through there.
      double YA = S.Y0, YB = S.Y1;
      if (S.X1 > S.X0) {
        const double XA = std::max(S.X0, MinX + C * Side),
                     XB = std::min(S.X1, MinX + (C + 1) * Side);
        YA = S.Y0 + (XA - S.X0) * (S.Y1 - S.Y0) / (S.X1 - S.X0);
        YB = S.Y0 + (XB - S.X0) * (S.Y1 - S.Y0) / (S.X1 - S.X0);
      }
      const double R0 = Cell(std::min(YA, YB), MinY), R1 = Cell(std::max(YA, YB), MinY);
      for (double R = R0; R <= R1; ++R) Cells.push_back(uint32_t(R * (kMostCells + 1) + C));
    }
  }
  std::sort(Cells.begin(), Cells.end());
  double Pairs = 0;
  for (size_t I = 0; I < Cells.size();) {
    size_t J = I;
    while (J < Cells.size() && Cells[J] == Cells[I]) ++J;
    Pairs += double(J - I) * double(J - I - 1) / 2;
    I = J;
  }
  // Sorting the edges into beams and building the result cost about as much again as
  // there are points and crossings, times their logarithm.
  return ActiveSum + double(MostActive) * Pairs + 32 * (double(Segs.size()) + Pairs);
}

// One layer of what all the layers cover (by intersections, in turn).
bool CoveredByAll(std::vector<TLayer>& Layers, TLayer& Out) {
  if (Layers.empty()) return true;
  Out = std::move(Layers.front());
  for (size_t I = 1; I < Layers.size(); ++I) {
    CL::Clipper C;
    C.AddPaths(Out.Paths, CL::ptSubject, true);
    C.AddPaths(Layers[I].Paths, CL::ptClip, true);
    CL::Paths Both;
    if (!C.Execute(CL::ctIntersection, Both, Out.Fill, Layers[I].Fill)) return false;
    Out.Paths = std::move(Both);
    Out.Fill = CL::pftNonZero;
  }
  return true;
}

// The combination (RGN_AND, RGN_OR, RGN_XOR or RGN_DIFF) of two regions, at least one of
// them limited to shapes, as a region of one shape: the outlines of the combination,
// within the operands' bounds, filled by the winding rule. False where the combination
// would cost more than Budget allows or than kMostCombineWork (nothing is spent then), and
// where its outlines would hold more than kMostCombinedPoints or cost more than their rows
// (see KeptAsShape); Budget is charged with the work counted and with the points made.
bool CombineOutlines(const TRegion& A, const TClipShapes* PA, const TRegion& B,
                     const TClipShapes* PB, int32_t Mode, double& Budget, TRegion& Out) {
  for (const auto& [R, P] : {std::pair{A.Handle(), PA}, {B.Handle(), PB}})
    if (!P && cairo_region_num_rectangles(R) > kMostOperandRects) return false;
  std::vector<TLayer> LA = OperandLayers(A.Handle(), PA), LB = OperandLayers(B.Handle(), PB);
  std::vector<const CL::Paths*> All;
  for (const std::vector<TLayer>* L : {&LA, &LB})
    for (const TLayer& Layer : *L) All.push_back(&Layer.Paths);
  // Each intersection of an operand's layers, and the combination, costs the work of all
  // the edges at most.
  const double Work = ClipperWork(All) * double(std::max<size_t>(1, LA.size() + LB.size() - 1));
  if (!(Work <= kMostCombineWork && Work <= Budget)) return false;
  Budget -= Work;
  TLayer OA, OB;
  CL::Paths Result;
  try {
    if (!CoveredByAll(LA, OA) || !CoveredByAll(LB, OB)) return false;
    CL::Clipper C;
    C.AddPaths(OA.Paths, CL::ptSubject, true);
    C.AddPaths(OB.Paths, CL::ptClip, true);
    const CL::ClipType Type = Mode == RGN_AND   ? CL::ctIntersection
                              : Mode == RGN_OR  ? CL::ctUnion
                              : Mode == RGN_XOR ? CL::ctXor
                                                : CL::ctDifference;
    if (!C.Execute(Type, Result, OA.Fill, OB.Fill)) return false;
  } catch (const std::exception&) {
    return false;  // Clipper refuses what it cannot take: the rows serve instead
  }
  const size_t Made = PointCount(Result);
  if (Made > kMostCombinedPoints) return false;
  Budget -= double(Made) * kCombinedPointWork;
  Out = TRegion();
  if (Result.empty()) return true;
  TClipShape S;
  S.Outlines.reserve(Result.size());
  for (const CL::Path& P : Result) {
    TPolygon Poly;
    Poly.reserve(P.size());
    for (const CL::IntPoint& Q : P)
      Poly.push_back({double(Q.X) / kClipperUnits, double(Q.Y) / kClipperUnits});
    S.Outlines.push_back(std::move(Poly));
  }
  TRect Reach = RegionBox(A.Handle());
  const TRect BB = RegionBox(B.Handle());
  if (Mode == RGN_AND)
    Reach = IntersectRects(Reach, BB);
  else if (Mode != RGN_DIFF)
    Reach = TRect{std::min(Reach.Left, BB.Left), std::min(Reach.Top, BB.Top),
                  std::max(Reach.Right, BB.Right), std::max(Reach.Bottom, BB.Bottom)};
  if (!KeptAsShape(S, Reach)) return false;
  Out = ShapeRegion(std::move(S), Reach, true);
  return true;
}

size_t ShapePoints(const TClipShapes* P) {
  size_t N = 0;
  if (P)
    for (const TClipShape& S : P->Shapes)
      for (const TPolygon& Poly : S.Outlines) N += Poly.size();
  return N;
}

// The work of making the rows of a region's shapes within Box.
double RowWork(const TClipShapes* P, const TRect& Box) {
  double Crossings = 0;
  if (P && !Box.IsEmpty())
    for (const TClipShape& S : P->Shapes) Crossings += RowCrossings(S, Box);
  return Crossings * kRowCrossingWork;
}

}  // namespace

int32_t TRegion::Combine(const TRegion& A, const TRegion& B, int32_t Mode, TClipWork* Work) {
  if (Mode < RGN_AND || Mode > RGN_COPY) return RGN_ERROR;
  auto PA = RegionShapes().Get(A.FRegion), PB = RegionShapes().Get(B.FRegion);
  // Without a series to draw on, one combination may spend what a series may.
  TClipWork Own;
  double& Budget = (Work ? *Work : Own).FLeft;
  double& RowBudget = (Work ? *Work : Own).FRowsLeft;
  std::shared_ptr<const TClipShapes> P;
  cairo_region_t* N = nullptr;
  if (Mode == RGN_COPY) {
    N = cairo_region_copy(A.FRegion);
    P = PA;
  } else if (Mode == RGN_AND &&
             (!PA || !PB || ShapePoints(PA.get()) + ShapePoints(PB.get()) <= kMostCombinedPoints)) {
    // An intersection keeps the shapes of both aside, while they stay few.
    N = cairo_region_copy(A.FRegion);
    cairo_region_intersect(N, B.FRegion);
    if (PA && PB) {
      auto Both = std::make_shared<TClipShapes>(*PA);
      Both->Shapes.insert(Both->Shapes.end(), PB->Shapes.begin(), PB->Shapes.end());
      P = std::move(Both);
    } else {
      P = PA ? PA : PB;
    }
  } else if (Mode != RGN_AND &&
             (cairo_region_is_empty(B.FRegion) ||
              (Mode == RGN_DIFF && !Overlap(RegionBox(A.FRegion), RegionBox(B.FRegion))))) {
    // Nothing of B counts: A as it is, its shapes kept aside.
    N = cairo_region_copy(A.FRegion);
    P = PA;
  } else if (Mode != RGN_AND && cairo_region_is_empty(A.FRegion)) {
    // A union or exclusive union with nothing is B, with its shapes; nothing less B is nothing.
    N = Mode == RGN_DIFF ? cairo_region_create() : cairo_region_copy(B.FRegion);
    if (Mode != RGN_DIFF) P = PB;
  } else if (TRegion C; (PA || PB) && CombineOutlines(A, PA.get(), B, PB.get(), Mode, Budget, C)) {
    // Outlines combined stay outlines: their pixels are made only when asked for.
    N = cairo_region_copy(C.Handle());
    P = RegionShapes().Get(C.Handle());
  } else {
    // The other combinations take the shapes' pixels; of B's, an intersection or a
    // difference needs only those within A's box.
    const TRect BoxA = RegionBox(A.FRegion);
    const TRect BoxB = Mode == RGN_AND || Mode == RGN_DIFF
                           ? IntersectRects(BoxA, RegionBox(B.FRegion))
                           : RegionBox(B.FRegion);
    const double Rows = RowWork(PA.get(), BoxA) + RowWork(PB.get(), BoxB);
    if (Rows > RowBudget) {
      // The series has spent what it may: the shapes count as their boxes, so that a
      // hostile series of combinations ends, showing more rather than less.
      N = cairo_region_copy(A.FRegion);
      if (Mode == RGN_DIFF) {
        P = PA;
      } else if (Mode == RGN_AND) {
        cairo_region_intersect(N, B.FRegion);
        P = ShapePoints(PA.get()) <= ShapePoints(PB.get()) ? PA : PB;
      } else {
        cairo_region_union(N, B.FRegion);
      }
    } else {
      RowBudget -= Rows;
      N = ExactCopy(A.FRegion, PA.get());
      cairo_region_t* NB = Mode == RGN_AND || Mode == RGN_DIFF
                               ? ExactCopyWithin(B.FRegion, PB.get(), RegionBox(N))
                               : ExactCopy(B.FRegion, PB.get());
      if (Mode == RGN_AND)
        cairo_region_intersect(N, NB);
      else if (Mode == RGN_OR)
        cairo_region_union(N, NB);
      else if (Mode == RGN_XOR)
        cairo_region_xor(N, NB);
      else
        cairo_region_subtract(N, NB);
      cairo_region_destroy(NB);
    }
  }
  RegionShapes().Set(FRegion, nullptr);
  cairo_region_destroy(FRegion);
  FRegion = N;
  RegionShapes().Set(FRegion, std::move(P));
  return Kind();
}

void TRegion::Offset(int32_t DX, int32_t DY) {
  cairo_region_translate(FRegion, DX, DY);
  if (auto P = RegionShapes().Get(FRegion)) {
    auto Moved = std::make_shared<TClipShapes>(*P);
    for (TClipShape& S : Moved->Shapes)
      for (TPolygon& Poly : S.Outlines)
        for (TPolyPoint& Q : Poly) {
          Q.X += DX;
          Q.Y += DY;
        }
    RegionShapes().Set(FRegion, std::move(Moved));
  }
}

bool TRegion::Contains(int32_t X, int32_t Y) const {
  if (!cairo_region_contains_point(FRegion, X, Y)) return false;
  if (auto P = RegionShapes().Get(FRegion))
    for (const TClipShape& S : P->Shapes)
      if (!InsideShape(S, X + 0.5, Y + 0.5)) return false;
  return true;
}

bool TRegion::IsEmpty() const { return cairo_region_is_empty(FRegion); }

TRect TRegion::GetBox() const { return RegionBox(FRegion); }

std::vector<TRect> TRegion::Rects() const {
  auto P = RegionShapes().Get(FRegion);
  cairo_region_t* E = P ? ExactCopy(FRegion, P.get()) : FRegion;
  int N = cairo_region_num_rectangles(E);
  std::vector<TRect> V(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    cairo_rectangle_int_t R;
    cairo_region_get_rectangle(E, i, &R);
    V[size_t(i)] = TRect{R.x, R.y, R.x + R.width, R.y + R.height};
  }
  if (E != FRegion) cairo_region_destroy(E);
  return V;
}

std::vector<TRegion::TOutline> TRegion::Outlines() const {
  std::vector<TOutline> V;
  if (auto P = RegionShapes().Get(FRegion))
    for (const TClipShape& S : P->Shapes) {
      TOutline O;
      O.EvenOdd = S.EvenOdd;
      for (const TPolygon& Poly : S.Outlines) {
        O.Polygons.emplace_back();
        for (const TPolyPoint& Q : Poly) O.Polygons.back().push_back({Q.X, Q.Y});
      }
      V.push_back(std::move(O));
    }
  return V;
}

std::vector<TRect> TRegion::OwnRects() const {
  std::vector<TRect> V(size_t(cairo_region_num_rectangles(FRegion)));
  for (size_t i = 0; i < V.size(); ++i) {
    cairo_rectangle_int_t R;
    cairo_region_get_rectangle(FRegion, int(i), &R);
    V[i] = TRect{R.x, R.y, R.x + R.width, R.y + R.height};
  }
  return V;
}

int32_t TRegion::Kind() const {
  int N = cairo_region_num_rectangles(FRegion);
  if (N > 0 && RegionShapes().Get(FRegion)) return COMPLEXREGION;
  return N == 0 ? NULLREGION : N == 1 ? SIMPLEREGION : COMPLEXREGION;
}

bool TRegion::operator==(const TRegion& Other) const {
  auto P = RegionShapes().Get(FRegion), Q = RegionShapes().Get(Other.FRegion);
  if (!P && !Q) return cairo_region_equal(FRegion, Other.FRegion);
  cairo_region_t* A = ExactCopy(FRegion, P.get());
  cairo_region_t* B = ExactCopy(Other.FRegion, Q.get());
  const bool Equal = cairo_region_equal(A, B);
  cairo_region_destroy(A);
  cairo_region_destroy(B);
  return Equal;
}

// ---------------------------------------------------------------------------------------
// Pens, brushes and fonts

TGraphicsObject::TGraphicsObject(const TGraphicsObject&) {}

TGraphicsObject& TGraphicsObject::operator=(const TGraphicsObject& Other) {
  if (this != &Other) Changed();
  return *this;
}

TGraphicsObject::~TGraphicsObject() {
  if (FPattern) cairo_pattern_destroy(FPattern);
}

void TGraphicsObject::Changed() {
  if (FPattern) {
    cairo_pattern_destroy(FPattern);
    FPattern = nullptr;
  }
  FPatternKey = 0;
}

int32_t TFont::GetSize() const {
  return static_cast<int32_t>(std::lround(-double(FHeight) * 72.0 / FPixelsPerInch));
}

void TFont::SetSize(int32_t Points) {
  FHeight = -static_cast<int32_t>(std::lround(double(Points) * FPixelsPerInch / 72.0));
}

// ---------------------------------------------------------------------------------------
// The canvas

TCanvas::TCanvas(TBitmap& Bitmap) : FBitmap(&Bitmap) { UpdateMatrix(); }

TCanvas::~TCanvas() {
  if (FCr) cairo_destroy(FCr);
}

cairo_t* TCanvas::Context() {
  cairo_surface_t* S = FBitmap->BeginDraw();
  if (!FCr || FGeneration != FBitmap->SurfaceGeneration()) {
    if (FCr) cairo_destroy(FCr);
    FCr = cairo_create(S);
    cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
    FGeneration = FBitmap->SurfaceGeneration();
    FClipApplied = false;
  }
  if (!FClipApplied) ApplyClip();
  return FCr;
}

void TCanvas::ApplyClip() {
  cairo_reset_clip(FCr);
  if (FState.HasClip) {
    ClipOnto(FCr);
  }
  FClipApplied = true;
}

void TCanvas::ClipOnto(cairo_t* Cr) const {
  if (!FState.HasClip) return;
  ClipToRegion(Cr, FState.Clip);
}

void TCanvas::ClipChanged() { FClipApplied = false; }

void TCanvas::UpdateMatrix() {
  const TState& S = FState;
  double SX = 1, SY = 1;
  if (S.MapMode != MM_TEXT) {
    SX = S.WindowExt.cx ? double(S.ViewportExt.cx) / S.WindowExt.cx : 1.0;
    SY = S.WindowExt.cy ? double(S.ViewportExt.cy) / S.WindowExt.cy : 1.0;
    if (S.MapMode == MM_ISOTROPIC) {
      double A = std::min(std::fabs(SX), std::fabs(SY));
      SX = SX < 0 ? -A : A;
      SY = SY < 0 ? -A : A;
    }
  }
  const TXForm& W = S.World;
  FM[0] = W.eM11 * SX;
  FM[1] = W.eM12 * SY;
  FM[2] = W.eM21 * SX;
  FM[3] = W.eM22 * SY;
  FM[4] = (W.eDx - S.WindowOrg.X) * SX + S.ViewportOrg.X;
  FM[5] = (W.eDy - S.WindowOrg.Y) * SY + S.ViewportOrg.Y;
  double Det = FM[0] * FM[3] - FM[1] * FM[2];
  if (Det == 0) Det = 1e-12;
  FInv[0] = FM[3] / Det;
  FInv[1] = -FM[1] / Det;
  FInv[2] = -FM[2] / Det;
  FInv[3] = FM[0] / Det;
  FInv[4] = -(FInv[0] * FM[4] + FInv[2] * FM[5]);
  FInv[5] = -(FInv[1] * FM[4] + FInv[3] * FM[5]);
}

void TCanvas::LPtoDP(double& X, double& Y) const {
  double NX = FM[0] * X + FM[2] * Y + FM[4];
  Y = FM[1] * X + FM[3] * Y + FM[5];
  X = NX;
}

void TCanvas::DPtoLP(double& X, double& Y) const {
  double NX = FInv[0] * X + FInv[2] * Y + FInv[4];
  Y = FInv[1] * X + FInv[3] * Y + FInv[5];
  X = NX;
}

TPoint TCanvas::LPtoDP(TPoint P) const {
  double X = P.X, Y = P.Y;
  LPtoDP(X, Y);
  return TPoint{int32_t(std::lround(X)), int32_t(std::lround(Y))};
}

// --- modes ---

int32_t TCanvas::SetBkMode(int32_t Mode) {
  int32_t Old = FState.BkMode;
  if (Mode == TRANSPARENT || Mode == OPAQUE) FState.BkMode = Mode;
  return Old;
}
TColor TCanvas::SetBkColor(TColor Color) {
  TColor Old = FState.BkColor;
  FState.BkColor = Color;
  return Old;
}
int32_t TCanvas::SetPolyFillMode(int32_t Mode) {
  int32_t Old = FState.PolyFillMode;
  if (Mode == ALTERNATE || Mode == WINDING) FState.PolyFillMode = Mode;
  return Old;
}
int32_t TCanvas::SetStretchBltMode(int32_t Mode) {
  int32_t Old = FState.StretchMode;
  if (Mode >= BLACKONWHITE && Mode <= HALFTONE) FState.StretchMode = Mode;
  return Old;
}
int32_t TCanvas::SetArcDirection(int32_t Dir) {
  int32_t Old = FState.ArcDirection;
  if (Dir == AD_COUNTERCLOCKWISE || Dir == AD_CLOCKWISE) FState.ArcDirection = Dir;
  return Old;
}
bool TCanvas::SetMiterLimit(double Limit, double* Old) {
  if (Old) *Old = FState.MiterLimit;
  if (!(Limit >= 1.0)) return false;
  FState.MiterLimit = Limit;
  return true;
}
void TCanvas::SetBrushOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  if (Old) *Old = FState.BrushOrg;
  FState.BrushOrg = TPoint{X, Y};
}
uint32_t TCanvas::SetTextAlign(uint32_t Flags) {
  uint32_t Old = FState.TextAlign;
  FState.TextAlign = Flags;
  return Old;
}
int32_t TCanvas::SetTextCharacterExtra(int32_t Extra) {
  int32_t Old = FState.CharExtra;
  FState.CharExtra = Extra;
  return Old;
}

// --- mapping ---

int32_t TCanvas::SetMapMode(int32_t Mode) {
  int32_t Old = FState.MapMode;
  if (Mode < MM_TEXT || Mode > MM_ANISOTROPIC) return 0;
  TState& S = FState;
  S.MapMode = Mode;
  // Fixed modes: logical units of 0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch and 1/1440 inch
  // at 96 pixels per inch, y upwards.
  switch (Mode) {
    case MM_TEXT: S.WindowExt = {1, 1}, S.ViewportExt = {1, 1}; break;
    case MM_LOMETRIC: S.WindowExt = {254, 254}, S.ViewportExt = {96, -96}; break;
    case MM_HIMETRIC: S.WindowExt = {2540, 2540}, S.ViewportExt = {96, -96}; break;
    case MM_LOENGLISH: S.WindowExt = {100, 100}, S.ViewportExt = {96, -96}; break;
    case MM_HIENGLISH: S.WindowExt = {1000, 1000}, S.ViewportExt = {96, -96}; break;
    case MM_TWIPS: S.WindowExt = {1440, 1440}, S.ViewportExt = {96, -96}; break;
    default: break;  // the two scalable modes keep the extents in force
  }
  UpdateMatrix();
  return Old;
}

bool TCanvas::SetWindowOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  if (Old) *Old = FState.WindowOrg;
  FState.WindowOrg = TPoint{X, Y};
  UpdateMatrix();
  return true;
}

bool TCanvas::SetWindowExtEx(int32_t X, int32_t Y, TSize* Old) {
  if (Old) *Old = FState.WindowExt;
  if (FState.MapMode != MM_ISOTROPIC && FState.MapMode != MM_ANISOTROPIC) return true;
  if (X == 0 || Y == 0) return false;
  FState.WindowExt = TSize{X, Y};
  UpdateMatrix();
  return true;
}

bool TCanvas::SetViewportOrgEx(int32_t X, int32_t Y, TPoint* Old) {
  if (Old) *Old = FState.ViewportOrg;
  FState.ViewportOrg = TPoint{X, Y};
  UpdateMatrix();
  return true;
}

bool TCanvas::SetViewportExtEx(int32_t X, int32_t Y, TSize* Old) {
  if (Old) *Old = FState.ViewportExt;
  if (FState.MapMode != MM_ISOTROPIC && FState.MapMode != MM_ANISOTROPIC) return true;
  if (X == 0 || Y == 0) return false;
  FState.ViewportExt = TSize{X, Y};
  UpdateMatrix();
  return true;
}

int32_t TCanvas::SetGraphicsMode(int32_t Mode) {
  int32_t Old = FState.GraphicsMode;
  if (Mode != GM_COMPATIBLE && Mode != GM_ADVANCED) return 0;
  if (Mode == GM_COMPATIBLE && !(FState.World == TXForm{})) return 0;
  FState.GraphicsMode = Mode;
  return Old;
}

bool TCanvas::GetWorldTransform(TXForm& XForm) const {
  XForm = FState.World;
  return true;
}

bool TCanvas::SetWorldTransform(const TXForm& XForm) {
  if (FState.GraphicsMode != GM_ADVANCED) return false;
  if (XForm.eM11 * XForm.eM22 - XForm.eM12 * XForm.eM21 == 0) return false;
  FState.World = XForm;
  UpdateMatrix();
  return true;
}

bool TCanvas::ModifyWorldTransform(const TXForm& XForm, int32_t Mode) {
  if (FState.GraphicsMode != GM_ADVANCED) return false;
  switch (Mode) {
    case MWT_IDENTITY: FState.World = TXForm{}; break;
    case MWT_LEFTMULTIPLY: return SetWorldTransform(CombineTransform(XForm, FState.World));
    case MWT_RIGHTMULTIPLY: return SetWorldTransform(CombineTransform(FState.World, XForm));
    default: return false;
  }
  UpdateMatrix();
  return true;
}

// --- saved states ---

int32_t TCanvas::SaveDC() {
  FSaved.push_back(FState);
  return static_cast<int32_t>(FSaved.size());
}

bool TCanvas::RestoreDC(int32_t Saved) {
  int64_t Index = Saved < 0 ? int64_t(FSaved.size()) + Saved : int64_t(Saved) - 1;
  if (Saved == 0 || Index < 0 || Index >= int64_t(FSaved.size())) return false;
  FState = FSaved[size_t(Index)];
  FSaved.resize(size_t(Index));
  UpdateMatrix();
  ClipChanged();
  return true;
}

// --- clipping ---

TRegion TCanvas::LogicalRectRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) const {
  double PX[4] = {double(X1), double(X2), double(X2), double(X1)};
  double PY[4] = {double(Y1), double(Y1), double(Y2), double(Y2)};
  for (int i = 0; i < 4; ++i) LPtoDP(PX[i], PY[i]);
  bool Axis = (std::fabs(PX[0] - PX[3]) < 1e-9 && std::fabs(PY[0] - PY[1]) < 1e-9) ||
              (std::fabs(PY[0] - PY[3]) < 1e-9 && std::fabs(PX[0] - PX[1]) < 1e-9);
  if (Axis) {
    double L = std::min(PX[0], PX[2]), R = std::max(PX[0], PX[2]);
    double T = std::min(PY[0], PY[2]), B = std::max(PY[0], PY[2]);
    return TRegion(TRect{RoundToReach(L), RoundToReach(T), RoundToReach(R), RoundToReach(B)});
  }
  // A turned or sheared rectangle: kept as its outline. Only the surface and its
  // surroundings matter (an offset may bring them onto it).
  TPolygon Poly;
  for (int i = 0; i < 4; ++i) Poly.push_back(TPolyPoint{PX[i], PY[i]});
  const int32_t M = 4096;
  return OutlineRegion(std::move(Poly),
                       TRect{-M, -M, FBitmap->GetWidth() + M, FBitmap->GetHeight() + M});
}

TRegion TCanvas::SurfaceRegion() const {
  return TRegion(TRect{0, 0, FBitmap->GetWidth(), FBitmap->GetHeight()});
}

void TCanvas::SetClip(const TRegion& Rgn) {
  FState.Clip = Rgn;
  FState.HasClip = true;
  ClipChanged();
}

int32_t TCanvas::ClipKind() const {
  if (!FState.HasClip) return SIMPLEREGION;
  return FState.Clip.Kind();
}

int32_t TCanvas::IntersectClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRegion R = LogicalRectRegion(X1, Y1, X2, Y2);
  TRegion N;
  N.Combine(FState.HasClip ? FState.Clip : SurfaceRegion(), R, RGN_AND);
  SetClip(N);
  return ClipKind();
}

int32_t TCanvas::ExcludeClipRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRegion R = LogicalRectRegion(X1, Y1, X2, Y2);
  TRegion N;
  N.Combine(FState.HasClip ? FState.Clip : SurfaceRegion(), R, RGN_DIFF);
  SetClip(N);
  return ClipKind();
}

int32_t TCanvas::SelectClipRgn(const TRegion* Rgn) { return ExtSelectClipRgn(Rgn, RGN_COPY); }

int32_t TCanvas::ExtSelectClipRgn(const TRegion* Rgn, int32_t Mode) {
  if (Mode < RGN_AND || Mode > RGN_COPY) return RGN_ERROR;
  if (!Rgn) {
    if (Mode != RGN_COPY) return RGN_ERROR;
    FState.HasClip = false;
    FState.Clip = TRegion();
    ClipChanged();
    return SIMPLEREGION;
  }
  if (Mode == RGN_COPY) {
    SetClip(*Rgn);
  } else {
    TRegion N;
    N.Combine(FState.HasClip ? FState.Clip : SurfaceRegion(), *Rgn, Mode);
    SetClip(N);
  }
  return ClipKind();
}

int32_t TCanvas::OffsetClipRgn(int32_t DX, int32_t DY) {
  if (FState.HasClip) {
    FState.Clip.Offset(DX, DY);
    ClipChanged();
  }
  return ClipKind();
}

int32_t TCanvas::GetClipRgn(TRegion& Rgn) const {
  if (!FState.HasClip) return 0;
  Rgn = FState.Clip;
  return 1;
}

TRect TCanvas::ClipRect() const {
  TRect B = FState.HasClip ? FState.Clip.GetBox() : TRect{0, 0, FBitmap->GetWidth(), FBitmap->GetHeight()};
  double PX[4] = {double(B.Left), double(B.Right), double(B.Right), double(B.Left)};
  double PY[4] = {double(B.Top), double(B.Top), double(B.Bottom), double(B.Bottom)};
  double L = 1e300, T = 1e300, R = -1e300, Bo = -1e300;
  for (int i = 0; i < 4; ++i) {
    DPtoLP(PX[i], PY[i]);
    L = std::min(L, PX[i]);
    R = std::max(R, PX[i]);
    T = std::min(T, PY[i]);
    Bo = std::max(Bo, PY[i]);
  }
  return TRect{int32_t(std::lround(L)), int32_t(std::lround(T)), int32_t(std::lround(R)), int32_t(std::lround(Bo))};
}

bool TCanvas::PtVisible(int32_t X, int32_t Y) const {
  double DX = X, DY = Y;
  LPtoDP(DX, DY);
  int32_t PX = int32_t(std::floor(DX)), PY = int32_t(std::floor(DY));
  if (PX < 0 || PY < 0 || PX >= FBitmap->GetWidth() || PY >= FBitmap->GetHeight()) return false;
  return !FState.HasClip || FState.Clip.Contains(PX, PY);
}

// --- lines and shapes ---

void TCanvas::MoveTo(int32_t X, int32_t Y) {
  FState.PenPos = TPoint{X, Y};
  if (FPathOpen) TCanvasPainter(*this).Move(X, Y);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  TCanvasPainter P(*this);
  P.StartAtPen();
  P.Line(X, Y);
  P.Paint(false, true, ALTERNATE);
  FState.PenPos = TPoint{X, Y};
}

namespace {
// Adds the figures of a poly call, Counts[k] points each, closing them when Close is set;
// a figure of fewer than two points adds nothing. False, with nothing to be drawn, when a
// count is negative.
bool AddFigures(TCanvasPainter& P, const TPoint* Points, const int32_t* Counts, int32_t Polys,
                bool Close) {
  const TPoint* Q = Points;
  for (int32_t k = 0; k < Polys; ++k) {
    const int32_t N = Counts[k];
    if (N < 0) return false;
    if (N >= 2) {
      P.Move(Q[0].X, Q[0].Y);
      for (int32_t i = 1; i < N; ++i) P.Line(Q[i].X, Q[i].Y);
      if (Close) P.Close();
    }
    Q += N;
  }
  return true;
}
}  // namespace

void TCanvas::Polyline(const TPoint* Points, int32_t Count) {
  if (!Points || Count < 2) return;
  TCanvasPainter P(*this);
  AddFigures(P, Points, &Count, 1, false);
  P.Paint(false, true, ALTERNATE);
}

void TCanvas::PolylineTo(const TPoint* Points, int32_t Count) {
  if (!Points || Count < 1) return;
  TCanvasPainter P(*this);
  P.StartAtPen();
  for (int32_t i = 0; i < Count; ++i) P.Line(Points[i].X, Points[i].Y);
  P.Paint(false, true, ALTERNATE);
  FState.PenPos = Points[Count - 1];
}

void TCanvas::PolyPolyline(const TPoint* Points, const int32_t* Counts, int32_t Polys) {
  if (!Points || !Counts) return;
  TCanvasPainter P(*this);
  if (!AddFigures(P, Points, Counts, Polys, false)) return;
  P.Paint(false, true, ALTERNATE);
}

void TCanvas::Polygon(const TPoint* Points, int32_t Count) {
  if (!Points || Count < 2) return;
  TCanvasPainter P(*this);
  AddFigures(P, Points, &Count, 1, true);
  P.Paint(true, true, FState.PolyFillMode);
}

void TCanvas::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Polys) {
  if (!Points || !Counts) return;
  TCanvasPainter P(*this);
  if (!AddFigures(P, Points, Counts, Polys, true)) return;
  P.Paint(true, true, FState.PolyFillMode);
}

void TCanvas::PolyBezier(const TPoint* Points, int32_t Count) {
  if (!Points || Count < 4 || (Count - 1) % 3) return;
  TCanvasPainter P(*this);
  P.Move(Points[0].X, Points[0].Y);
  for (int32_t i = 1; i + 2 < Count; i += 3)
    P.Curve(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X, Points[i + 2].Y);
  P.Paint(false, true, ALTERNATE);
}

void TCanvas::PolyBezierTo(const TPoint* Points, int32_t Count) {
  if (!Points || Count < 3 || Count % 3) return;
  TCanvasPainter P(*this);
  P.StartAtPen();
  for (int32_t i = 0; i + 2 < Count; i += 3)
    P.Curve(Points[i].X, Points[i].Y, Points[i + 1].X, Points[i + 1].Y, Points[i + 2].X, Points[i + 2].Y);
  P.Paint(false, true, ALTERNATE);
  FState.PenPos = Points[Count - 1];
}

namespace {
// The box of a closed shape: normalised, right and bottom excluded, pulled in for an
// inside-frame pen.
void ShapeBox(const TPen& Pen, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, double& L, double& T, double& R,
              double& B) {
  L = std::min(X1, X2);
  R = std::max(X1, X2) - 1;
  T = std::min(Y1, Y2);
  B = std::max(Y1, Y2) - 1;
  if (Pen.GetStyle() == psInsideFrame && Pen.GetWidth() > 1) {
    double H = Pen.GetWidth() / 2.0 - 0.5;
    L += H, T += H, R -= H, B -= H;
  }
}
}  // namespace

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  double L, T, R, B;
  ShapeBox(FState.Pen, X1, Y1, X2, Y2, L, T, R, B);
  TCanvasPainter P(*this);
  P.Move(L, T);
  P.Line(R, T);
  P.Line(R, B);
  P.Line(L, B);
  P.Close();
  P.Paint(true, true, ALTERNATE);
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t W, int32_t H) {
  double L, T, R, B;
  ShapeBox(FState.Pen, X1, Y1, X2, Y2, L, T, R, B);
  double RX = std::min(std::fabs(W) / 2.0, (R - L) / 2.0), RY = std::min(std::fabs(H) / 2.0, (B - T) / 2.0);
  TCanvasPainter P(*this);
  if (RX <= 0 || RY <= 0) {
    P.Move(L, T);
    P.Line(R, T);
    P.Line(R, B);
    P.Line(L, B);
  } else {
    P.EllipticArc(R - RX, T + RY, RX, RY, -kPi / 2, kPi / 2, false);
    P.EllipticArc(R - RX, B - RY, RX, RY, 0, kPi / 2, true);
    P.EllipticArc(L + RX, B - RY, RX, RY, kPi / 2, kPi / 2, true);
    P.EllipticArc(L + RX, T + RY, RX, RY, kPi, kPi / 2, true);
  }
  P.Close();
  P.Paint(true, true, ALTERNATE);
}

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  double L, T, R, B;
  ShapeBox(FState.Pen, X1, Y1, X2, Y2, L, T, R, B);
  TCanvasPainter P(*this);
  P.EllipticArc((L + R) / 2, (T + B) / 2, (R - L) / 2, (B - T) / 2, 0, 2 * kPi, false);
  P.Close();
  P.Paint(true, true, ALTERNATE);
}

namespace {
enum TArcKind { akArc, akArcTo, akChord, akPie };
}

static void ArcShape(TCanvas& C, TCanvasPainter& P, const TPen& Pen, int32_t Direction, int Kind, int32_t X1,
                     int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4,
                     TPoint* End) {
  double L, T, R, B;
  ShapeBox(Pen, X1, Y1, X2, Y2, L, T, R, B);
  double CX = (L + R) / 2, CY = (T + B) / 2, RX = std::max(1e-9, (R - L) / 2), RY = std::max(1e-9, (B - T) / 2);
  double A0 = std::atan2((Y3 - CY) / RY, (X3 - CX) / RX);
  double A1 = std::atan2((Y4 - CY) / RY, (X4 - CX) / RX);
  // Counterclockwise as seen on the page (y downwards) is the direction of falling angles.
  double Sweep;
  if (Direction == AD_COUNTERCLOCKWISE) {
    Sweep = A1 - A0;
    if (Sweep >= 0) Sweep -= 2 * kPi;
  } else {
    Sweep = A1 - A0;
    if (Sweep <= 0) Sweep += 2 * kPi;
  }
  if (Kind == akPie) {
    P.Move(CX, CY);
    P.EllipticArc(CX, CY, RX, RY, A0, Sweep, true);
  } else if (Kind == akArcTo) {
    P.StartAtPen();
    P.EllipticArc(CX, CY, RX, RY, A0, Sweep, true);
  } else {
    P.EllipticArc(CX, CY, RX, RY, A0, Sweep, false);
  }
  if (Kind == akPie || Kind == akChord) P.Close();
  if (End) {
    double A = A0 + Sweep;
    *End = TPoint{int32_t(std::lround(CX + RX * std::cos(A))), int32_t(std::lround(CY + RY * std::sin(A)))};
  }
  (void)C;
}

void TCanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  TCanvasPainter P(*this);
  ArcShape(*this, P, FState.Pen, FState.ArcDirection, akArc, X1, Y1, X2, Y2, X3, Y3, X4, Y4, nullptr);
  P.Paint(false, true, ALTERNATE);
}

void TCanvas::ArcTo(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  TCanvasPainter P(*this);
  TPoint End;
  ArcShape(*this, P, FState.Pen, FState.ArcDirection, akArcTo, X1, Y1, X2, Y2, X3, Y3, X4, Y4, &End);
  P.Paint(false, true, ALTERNATE);
  FState.PenPos = End;
}

void TCanvas::Chord(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  TCanvasPainter P(*this);
  ArcShape(*this, P, FState.Pen, FState.ArcDirection, akChord, X1, Y1, X2, Y2, X3, Y3, X4, Y4, nullptr);
  P.Paint(true, true, ALTERNATE);
}

void TCanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  TCanvasPainter P(*this);
  ArcShape(*this, P, FState.Pen, FState.ArcDirection, akPie, X1, Y1, X2, Y2, X3, Y3, X4, Y4, nullptr);
  P.Paint(true, true, ALTERNATE);
}

void TCanvas::FillRect(const TRect& R) {
  if (FState.Brush.GetStyle() == bsClear && !FState.Brush.GetBitmap()) return;
  TCanvasPainter P(*this, true);
  cairo_t* Cr = P.Cr;
  P.Move(R.Left, R.Top);
  P.Line(R.Right, R.Top);
  P.Line(R.Right, R.Bottom);
  P.Line(R.Left, R.Bottom);
  P.Close();
  P.SetBrushSource(FState.Brush);
  cairo_fill(Cr);
}

void TCanvas::FillColorRect(const TRect& R, TColor Color) {
  TCanvasPainter P(*this, true);
  cairo_t* Cr = P.Cr;
  P.Move(R.Left, R.Top);
  P.Line(R.Right, R.Top);
  P.Line(R.Right, R.Bottom);
  P.Line(R.Left, R.Bottom);
  P.Close();
  P.SetSolid(Color);
  cairo_fill(Cr);
}

void TCanvas::FrameRect(const TRect& R) {
  if (R.IsEmpty()) return;
  TCanvasPainter P(*this, true);
  cairo_t* Cr = P.Cr;
  P.Move(R.Left, R.Top);
  P.Line(R.Right, R.Top);
  P.Line(R.Right, R.Bottom);
  P.Line(R.Left, R.Bottom);
  P.Close();
  if (R.Width() > 2 && R.Height() > 2) {
    P.Move(R.Left + 1, R.Top + 1);
    P.Line(R.Right - 1, R.Top + 1);
    P.Line(R.Right - 1, R.Bottom - 1);
    P.Line(R.Left + 1, R.Bottom - 1);
    P.Close();
  }
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_EVEN_ODD);
  P.SetBrushSource(FState.Brush);
  cairo_fill(Cr);
}

void TCanvas::InvertRect(const TRect& R) {
  BitBlt(R.Left, R.Top, R.Width(), R.Height(), nullptr, 0, 0, cmDstInvert);
}

void TCanvas::DrawFocusRect(const TRect& R) {
  // A dotted frame, every other pixel inverted.
  cairo_t* Cr = Context();
  cairo_surface_t* Target = cairo_get_target(Cr);
  cairo_surface_flush(Target);
  uint8_t* Data = cairo_image_surface_get_data(Target);
  int Stride = cairo_image_surface_get_stride(Target);
  int W = cairo_image_surface_get_width(Target), H = cairo_image_surface_get_height(Target);
  TPoint A = LPtoDP(TPoint{R.Left, R.Top}), B = LPtoDP(TPoint{R.Right, R.Bottom});
  int L = std::min(A.X, B.X), T = std::min(A.Y, B.Y), Ri = std::max(A.X, B.X) - 1, Bo = std::max(A.Y, B.Y) - 1;
  auto Inv = [&](int X, int Y) {
    if (X < 0 || Y < 0 || X >= W || Y >= H) return;
    if (FState.HasClip && !FState.Clip.Contains(X, Y)) return;
    if ((X + Y) & 1) return;
    uint32_t* P = reinterpret_cast<uint32_t*>(Data + size_t(Y) * Stride) + X;
    *P ^= 0x00FFFFFFu;
  };
  if (Ri < L || Bo < T) return;
  for (int X = L; X <= Ri; ++X) {
    Inv(X, T);
    if (Bo != T) Inv(X, Bo);
  }
  for (int Y = T + 1; Y < Bo; ++Y) {
    Inv(L, Y);
    if (Ri != L) Inv(Ri, Y);
  }
  cairo_surface_mark_dirty(Target);
}

void TCanvas::FillRgn(const TRegion& Rgn) {
  if (FState.Brush.GetStyle() == bsClear && !FState.Brush.GetBitmap()) return;
  TCanvasPainter P(*this, true);
  cairo_t* Cr = P.Cr;
  for (const TRect& R : Rgn.Rects()) cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_WINDING);
  P.SetBrushSource(FState.Brush);
  cairo_fill(Cr);
}

TColor TCanvas::GetPixel(int32_t X, int32_t Y) {
  double DX = X, DY = Y;
  LPtoDP(DX, DY);
  return FBitmap->GetPixel(int32_t(std::floor(DX + 0.5)), int32_t(std::floor(DY + 0.5)));
}

void TCanvas::SetPixel(int32_t X, int32_t Y, TColor Color) {
  double DX = X, DY = Y;
  LPtoDP(DX, DY);
  int32_t PX = int32_t(std::floor(DX + 0.5)), PY = int32_t(std::floor(DY + 0.5));
  if (FState.HasClip && !FState.Clip.Contains(PX, PY)) return;
  FBitmap->SetPixel(PX, PY, Color);
}

// --- paths ---

bool TCanvas::BeginPath() {
  FPath.clear();
  FPathOpen = true;
  FPathDone = false;
  return true;
}

bool TCanvas::EndPath() {
  if (!FPathOpen) return false;
  FPathOpen = false;
  FPathDone = true;
  return true;
}

bool TCanvas::AbortPath() {
  FPath.clear();
  FPathOpen = false;
  FPathDone = false;
  return true;
}

bool TCanvas::CloseFigure() {
  if (!FPathOpen || FPath.empty() || FPath.back().Kind == 3) return false;
  FPath.push_back({3, 0, 0});
  return true;
}

void TCanvas::ReplayPath(cairo_t* Cr) const {
  cairo_new_path(Cr);
  for (size_t i = 0; i < FPath.size(); ++i) {
    const TPathPoint& P = FPath[i];
    switch (P.Kind) {
      case 0: cairo_move_to(Cr, P.X, P.Y); break;
      case 1: cairo_line_to(Cr, P.X, P.Y); break;
      case 2:
        if (i + 2 < FPath.size()) {
          cairo_curve_to(Cr, P.X, P.Y, FPath[i + 1].X, FPath[i + 1].Y, FPath[i + 2].X, FPath[i + 2].Y);
          i += 2;
        }
        break;
      default: cairo_close_path(Cr); break;
    }
  }
}

bool TCanvas::PaintPath(bool Fill, bool Stroke) {
  if (FPathOpen || !FPathDone) return false;
  TCanvasPainter P(*this, true);
  ReplayPath(P.Cr);
  P.Paint(Fill, Stroke, FState.PolyFillMode);
  FPath.clear();
  FPathDone = false;
  return true;
}

bool TCanvas::FillPath() { return PaintPath(true, false); }
bool TCanvas::StrokePath() { return PaintPath(false, true); }
bool TCanvas::StrokeAndFillPath() { return PaintPath(true, true); }

bool TCanvas::SelectClipPath(int32_t Mode) {
  if (FPathOpen || !FPathDone) return false;
  if (Mode < RGN_AND || Mode > RGN_COPY) return false;
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(S);
  ReplayPath(Cr);
  cairo_path_t* Path = cairo_copy_path_flat(Cr);
  TRegion R = ClipRegionFromCairoPath(
      Path, FState.PolyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD,
      SurfaceRegion().GetBox());
  cairo_path_destroy(Path);
  cairo_destroy(Cr);
  cairo_surface_destroy(S);
  FPath.clear();
  FPathDone = false;
  ExtSelectClipRgn(&R, Mode);
  return true;
}

// --- bitmaps ---

void TCanvas::Draw(int32_t X, int32_t Y, TBitmap& Source) {
  StretchBlt(X, Y, Source.GetWidth(), Source.GetHeight(), &Source, 0, 0, Source.GetWidth(), Source.GetHeight(),
             FState.CopyMode);
}

void TCanvas::StretchDraw(const TRect& Dest, TBitmap& Source) {
  StretchBlt(Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), &Source, 0, 0, Source.GetWidth(),
             Source.GetHeight(), FState.CopyMode);
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  TPoint A = Source.LPtoDP(TPoint{SourceRect.Left, SourceRect.Top});
  TPoint B = Source.LPtoDP(TPoint{SourceRect.Right, SourceRect.Bottom});
  StretchBlt(Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), &Source.Bitmap(), A.X, A.Y, B.X - A.X, B.Y - A.Y,
             FState.CopyMode);
}

bool TCanvas::BitBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                     TCopyMode Rop) {
  return StretchBlt(X, Y, W, H, Source, SX, SY, W, H, Rop);
}

namespace {
inline bool RopUsesSource(uint8_t Op) { return ((Op >> 2) & 0x33) != (Op & 0x33); }
inline bool RopUsesPattern(uint8_t Op) { return ((Op >> 4) & 0x0F) != (Op & 0x0F); }

// The pixels of a bitmap for reading while Target may be drawn on: a copy when they are
// the same bitmap.
cairo_surface_t* ReadableSurface(TBitmap& Source, const TBitmap* Target, bool WithAlpha) {
  cairo_surface_t* Src = Source.SourceSurface(WithAlpha);
  if (&Source != Target) return Src;
  cairo_surface_t* Copy = cairo_surface_create_similar_image(Src, cairo_image_surface_get_format(Src),
                                                             cairo_image_surface_get_width(Src),
                                                             cairo_image_surface_get_height(Src));
  cairo_t* C = cairo_create(Copy);
  cairo_set_source_surface(C, Src, 0, 0);
  cairo_set_operator(C, CAIRO_OPERATOR_SOURCE);
  cairo_paint(C);
  cairo_destroy(C);
  cairo_surface_destroy(Src);
  return Copy;
}
}  // namespace

cairo_pattern_t* TCanvas::SourcePattern(TBitmap& Source, bool WithAlpha, int32_t X, int32_t Y, int32_t W,
                                        int32_t H, int32_t SX, int32_t SY, int32_t SW, int32_t SH, double OffX,
                                        double OffY) {
  cairo_surface_t* Src = ReadableSurface(Source, FBitmap, WithAlpha);
  cairo_pattern_t* P = cairo_pattern_create_for_surface(Src);
  cairo_surface_destroy(Src);
  // Pattern space is source pixels; user space is device pixels.
  cairo_matrix_t Dev;  // source pixel -> device
  cairo_matrix_init(&Dev, FM[0], FM[1], FM[2], FM[3], FM[4] - OffX, FM[5] - OffY);
  cairo_matrix_t L;  // source pixel -> logical
  cairo_matrix_init(&L, double(W) / SW, 0, 0, double(H) / SH, X - SX * double(W) / SW, Y - SY * double(H) / SH);
  cairo_matrix_t M;
  cairo_matrix_multiply(&M, &L, &Dev);
  cairo_matrix_invert(&M);
  cairo_pattern_set_matrix(P, &M);
  bool Shrinking = std::fabs(double(W)) < std::fabs(double(SW)) || std::fabs(double(H)) < std::fabs(double(SH));
  cairo_pattern_set_filter(P, FState.StretchMode == HALFTONE && Shrinking ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(P, CAIRO_EXTEND_PAD);
  return P;
}

void TCanvas::DestPath(cairo_t* Cr, int32_t X, int32_t Y, int32_t W, int32_t H, double OffX, double OffY) const {
  double PX[4] = {double(X), double(X + W), double(X + W), double(X)};
  double PY[4] = {double(Y), double(Y), double(Y + H), double(Y + H)};
  cairo_new_path(Cr);
  for (int i = 0; i < 4; ++i) {
    LPtoDP(PX[i], PY[i]);
    if (i == 0)
      cairo_move_to(Cr, PX[i] - OffX, PY[i] - OffY);
    else
      cairo_line_to(Cr, PX[i] - OffX, PY[i] - OffY);
  }
  cairo_close_path(Cr);
}

bool TCanvas::StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                         int32_t SW, int32_t SH, TCopyMode Rop) {
  uint8_t Op = static_cast<uint8_t>(Rop >> 16);
  bool UsesSource = RopUsesSource(Op);
  if (W == 0 || H == 0) return true;
  if (UsesSource && (!Source || SW == 0 || SH == 0 || Source->Empty())) return false;
  // A pattern copy with a picture brush paints the picture's tiles from the brush origin.
  if (Op == 0xF0 && FState.Brush.GetBitmap() && !FState.Brush.GetBitmap()->Empty()) {
    FillRect(TRect{std::min(X, X + W), std::min(Y, Y + H), std::max(X, X + W), std::max(Y, Y + H)});
    return true;
  }
  cairo_t* Cr = Context();
  if (Op == 0xCC) {  // source copy: straight to cairo
    cairo_pattern_t* P = SourcePattern(*Source, false, X, Y, W, H, SX, SY, SW, SH, 0, 0);
    DestPath(Cr, X, Y, W, H, 0, 0);
    cairo_set_source(Cr, P);
    cairo_fill(Cr);
    cairo_pattern_destroy(P);
    return true;
  }
  // Other operations: the covered pixels, the source scaled onto them, then bitwise.
  TRect Box;
  cairo_surface_t* Mask = CoverageMask(X, Y, W, H, Box);
  if (!Mask) return true;
  cairo_surface_t* Scaled = UsesSource ? ScaledSource(*Source, X, Y, W, H, SX, SY, SW, SH, Box) : nullptr;
  uint32_t Pat = RopUsesPattern(Op) ? ColorPixel(FState.Brush.GetColor()) : 0;
  CombineMasked(Mask, Box, Op, Pat, Scaled);
  if (Scaled) cairo_surface_destroy(Scaled);
  cairo_surface_destroy(Mask);
  return true;
}

void TCanvas::CombineMasked(cairo_surface_t* Mask, const TRect& Box, uint8_t Op, uint32_t Pattern,
                            cairo_surface_t* Source, cairo_surface_t* Select, uint8_t BackOp) {
  cairo_t* Cr = Context();
  cairo_surface_t* Target = cairo_get_target(Cr);
  cairo_surface_flush(Target);
  cairo_surface_flush(Mask);
  uint8_t* Data = cairo_image_surface_get_data(Target);
  int Stride = cairo_image_surface_get_stride(Target);
  const uint8_t* MD = cairo_image_surface_get_data(Mask);
  int MS = cairo_image_surface_get_stride(Mask);
  const uint8_t* SD = Source ? cairo_image_surface_get_data(Source) : nullptr;
  int SS = Source ? cairo_image_surface_get_stride(Source) : 0;
  if (Select) cairo_surface_flush(Select);
  const uint8_t* LD = Select ? cairo_image_surface_get_data(Select) : nullptr;
  int LS = Select ? cairo_image_surface_get_stride(Select) : 0;
  for (int y = 0; y < Box.Height(); ++y) {
    uint32_t* Row = reinterpret_cast<uint32_t*>(Data + size_t(Box.Top + y) * Stride) + Box.Left;
    const uint8_t* MRow = MD + size_t(y) * MS;
    const uint32_t* SRow = SD ? reinterpret_cast<const uint32_t*>(SD + size_t(y) * SS) : nullptr;
    const uint32_t* LRow = LD ? reinterpret_cast<const uint32_t*>(LD + size_t(y) * LS) : nullptr;
    for (int x = 0; x < Box.Width(); ++x) {
      if (MRow[x] < 0x80) continue;
      uint32_t D = Row[x];
      uint8_t O = LRow && (LRow[x] & 0x00FFFFFFu) == 0 ? BackOp : Op;
      uint32_t R = Rop3(O, Pattern, SRow ? SRow[x] : 0, D);
      Row[x] = (D & 0xFF000000u) | (R & 0x00FFFFFFu);
    }
  }
  cairo_surface_mark_dirty(Target);
}

bool TCanvas::AlphaBlend(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                         int32_t SW, int32_t SH, uint8_t ConstantAlpha, uint8_t AlphaFormat) {
  if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return false;
  if (SX < 0 || SY < 0 || SX + SW > Source.GetWidth() || SY + SH > Source.GetHeight()) return false;
  cairo_t* Cr = Context();
  bool PerPixel = (AlphaFormat & AC_SRC_ALPHA) && Source.GetPixelFormat() == pf32bit;
  cairo_pattern_t* P = SourcePattern(Source, PerPixel, X, Y, W, H, SX, SY, SW, SH, 0, 0);
  cairo_save(Cr);
  DestPath(Cr, X, Y, W, H, 0, 0);
  cairo_clip(Cr);
  cairo_set_source(Cr, P);
  cairo_paint_with_alpha(Cr, ConstantAlpha / 255.0);
  cairo_restore(Cr);
  cairo_pattern_destroy(P);
  return true;
}

// --- masked, parallelogram, transparent and gradient blits; region frames ---

cairo_surface_t* TCanvas::CoverageMask(int32_t X, int32_t Y, int32_t W, int32_t H, TRect& Box) {
  cairo_t* Cr = Context();
  cairo_surface_t* Target = cairo_get_target(Cr);
  int TW = cairo_image_surface_get_width(Target), TH = cairo_image_surface_get_height(Target);
  DestPath(Cr, X, Y, W, H, 0, 0);
  double X1, Y1, X2, Y2;
  cairo_fill_extents(Cr, &X1, &Y1, &X2, &Y2);
  cairo_new_path(Cr);
  Box = TRect{std::max(0, int(std::floor(X1))), std::max(0, int(std::floor(Y1))), std::min(TW, int(std::ceil(X2))),
              std::min(TH, int(std::ceil(Y2)))};
  if (Box.IsEmpty()) return nullptr;
  cairo_surface_t* Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, Box.Width(), Box.Height());
  cairo_t* M = cairo_create(Mask);
  cairo_set_antialias(M, CAIRO_ANTIALIAS_NONE);
  cairo_translate(M, -Box.Left, -Box.Top);
  ClipOnto(M);
  cairo_identity_matrix(M);
  DestPath(M, X, Y, W, H, Box.Left, Box.Top);
  cairo_fill(M);
  cairo_destroy(M);
  return Mask;
}

cairo_surface_t* TCanvas::ScaledSource(TBitmap& Source, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SX,
                                       int32_t SY, int32_t SW, int32_t SH, const TRect& Box) {
  cairo_surface_t* Scaled = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Box.Width(), Box.Height());
  cairo_t* S = cairo_create(Scaled);
  cairo_pattern_t* P = SourcePattern(Source, false, X, Y, W, H, SX, SY, SW, SH, Box.Left, Box.Top);
  cairo_set_source(S, P);
  cairo_paint(S);
  cairo_pattern_destroy(P);
  cairo_destroy(S);
  cairo_surface_flush(Scaled);
  return Scaled;
}

bool TCanvas::MaskBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX, int32_t SY,
                      TBitmap* Mask, int32_t MX, int32_t MY, uint32_t Rop4) {
  uint8_t ForeOp = uint8_t(Rop4 >> 16), BackOp = uint8_t(Rop4 >> 24);
  if (!Mask) return StretchBlt(X, Y, W, H, Source, SX, SY, W, H, Rop4 & 0x00FFFFFFu);
  if (W == 0 || H == 0) return true;
  bool UsesSource = RopUsesSource(ForeOp) || RopUsesSource(BackOp);
  if ((UsesSource && (!Source || Source->Empty())) || Mask->Empty()) return false;
  TRect Box;
  cairo_surface_t* Cover = CoverageMask(X, Y, W, H, Box);
  if (!Cover) return true;
  cairo_surface_t* Src = UsesSource ? ScaledSource(*Source, X, Y, W, H, SX, SY, W, H, Box) : nullptr;
  cairo_surface_t* Sel = ScaledSource(*Mask, X, Y, W, H, MX, MY, W, H, Box);
  bool UsesPattern = RopUsesPattern(ForeOp) || RopUsesPattern(BackOp);
  uint32_t Pat = UsesPattern ? ColorPixel(FState.Brush.GetColor()) : 0;
  CombineMasked(Cover, Box, ForeOp, Pat, Src, Sel, BackOp);
  if (Src) cairo_surface_destroy(Src);
  cairo_surface_destroy(Sel);
  cairo_surface_destroy(Cover);
  return true;
}

namespace {

// An A8 surface that is opaque where the bitmap's pixels are not black.
cairo_surface_t* MaskAlpha(TBitmap& Mask) {
  cairo_surface_t* Src = Mask.SourceSurface(false);
  cairo_surface_flush(Src);
  int W = cairo_image_surface_get_width(Src), H = cairo_image_surface_get_height(Src);
  cairo_surface_t* A = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  cairo_surface_flush(A);
  const uint8_t* SD = cairo_image_surface_get_data(Src);
  uint8_t* AD = cairo_image_surface_get_data(A);
  int SS = cairo_image_surface_get_stride(Src), AS = cairo_image_surface_get_stride(A);
  for (int Y = 0; Y < H; ++Y) {
    const uint32_t* SRow = reinterpret_cast<const uint32_t*>(SD + size_t(Y) * SS);
    uint8_t* ARow = AD + size_t(Y) * AS;
    for (int X = 0; X < W; ++X) ARow[X] = (SRow[X] & 0x00FFFFFFu) ? 0xFF : 0;
  }
  cairo_surface_mark_dirty(A);
  cairo_surface_destroy(Src);
  return A;
}

// Erosion of a region along one axis by Radius pixels each way: the pixels p whose
// neighbours p - Radius .. p + Radius on that axis all lie in the region. Built by
// doubling, so a wide radius costs a few region operations, not one per pixel.
TRegion ErodeAxis(const TRegion& Rgn, int64_t Radius, bool Horizontal) {
  TRect B = Rgn.GetBox();
  int64_t Span = 2 * Radius;  // the run p .. p + Span must lie inside
  if (Span >= (Horizontal ? B.Width() : B.Height())) return TRegion();
  auto Shifted = [&](const TRegion& R, int64_t D) {
    TRegion C(R);
    if (Horizontal) C.Offset(int32_t(-D), 0);
    else C.Offset(0, int32_t(-D));
    return C;
  };
  // Result: the pixels whose run p .. p + Done lies inside; Pow: those whose run
  // p .. p + Step does, Step = 1, 2, 4, ...; runs join as E(a + b) = E(a) and E(b) moved by a.
  TRegion Result(Rgn);
  int64_t Done = 0;
  TRegion Pow;
  Pow.Combine(Rgn, Shifted(Rgn, 1), RGN_AND);
  for (int64_t Step = 1; Done < Span; Step *= 2) {
    if (Span & Step) {
      TRegion T;
      T.Combine(Result, Shifted(Pow, Done), RGN_AND);
      Result = T;
      Done += Step;
    }
    if (Done >= Span || Step > Span) break;
    TRegion T;
    T.Combine(Pow, Shifted(Pow, Step), RGN_AND);
    Pow = T;
  }
  if (Horizontal) Result.Offset(int32_t(Radius), 0);
  else Result.Offset(0, int32_t(Radius));
  return Result;
}

}  // namespace

bool TCanvas::PlgBlt(const TPoint* Points, TBitmap& Source, int32_t SX, int32_t SY, int32_t W, int32_t H,
                     TBitmap* Mask, int32_t MX, int32_t MY) {
  if (!Points || W == 0 || H == 0 || Source.Empty() || (Mask && Mask->Empty())) return false;
  // Source pixel coordinates to device pixels: x = u*M0 + v*M2 + M4, y = u*M1 + v*M3 + M5.
  double AX = double(Points[1].X - Points[0].X) / W, AY = double(Points[1].Y - Points[0].Y) / W;
  double BX = double(Points[2].X - Points[0].X) / H, BY = double(Points[2].Y - Points[0].Y) / H;
  double OX = Points[0].X - SX * AX - SY * BX, OY = Points[0].Y - SX * AY - SY * BY;
  double M[6] = {AX * FM[0] + AY * FM[2], AX * FM[1] + AY * FM[3], BX * FM[0] + BY * FM[2],
                 BX * FM[1] + BY * FM[3], OX * FM[0] + OY * FM[2] + FM[4], OX * FM[1] + OY * FM[3] + FM[5]};
  double Det = M[0] * M[3] - M[1] * M[2];
  if (!std::isfinite(Det) || std::fabs(Det) < 1e-12) return false;
  // The covered device pixels are walked and each is read back from the source: cairo
  // given such a matrix directly may build intermediate images as large as the
  // transform is extreme.
  double Inv[6] = {M[3] / Det, -M[1] / Det, -M[2] / Det, M[0] / Det, (M[2] * M[5] - M[3] * M[4]) / Det,
                   (M[1] * M[4] - M[0] * M[5]) / Det};
  cairo_t* Cr = Context();
  cairo_surface_t* Target = cairo_get_target(Cr);
  int TW = cairo_image_surface_get_width(Target), TH = cairo_image_surface_get_height(Target);
  double U[4] = {double(SX), double(SX) + W, double(SX), double(SX) + W};
  double V[4] = {double(SY), double(SY), double(SY) + H, double(SY) + H};
  double L = 1e300, T = 1e300, R = -1e300, B = -1e300;
  for (int I = 0; I < 4; ++I) {
    double X = U[I] * M[0] + V[I] * M[2] + M[4], Y = U[I] * M[1] + V[I] * M[3] + M[5];
    L = std::min(L, X), T = std::min(T, Y), R = std::max(R, X), B = std::max(B, Y);
  }
  TRect Box{int(std::clamp(std::floor(L), 0.0, double(TW))), int(std::clamp(std::floor(T), 0.0, double(TH))),
            int(std::clamp(std::ceil(R), 0.0, double(TW))), int(std::clamp(std::ceil(B), 0.0, double(TH)))};
  if (Box.IsEmpty()) return true;
  cairo_surface_t* Clip = cairo_image_surface_create(CAIRO_FORMAT_A8, Box.Width(), Box.Height());
  cairo_t* C = cairo_create(Clip);
  cairo_translate(C, -Box.Left, -Box.Top);
  ClipOnto(C);
  cairo_paint(C);
  cairo_destroy(C);
  cairo_surface_flush(Clip);
  cairo_surface_t* Src = ReadableSurface(Source, FBitmap, false);
  cairo_surface_flush(Src);
  cairo_surface_t* MaskBits = Mask ? MaskAlpha(*Mask) : nullptr;
  cairo_surface_flush(Target);
  uint8_t* Data = cairo_image_surface_get_data(Target);
  int Stride = cairo_image_surface_get_stride(Target);
  const uint8_t* CD = cairo_image_surface_get_data(Clip);
  int CS = cairo_image_surface_get_stride(Clip);
  const uint8_t* SD = cairo_image_surface_get_data(Src);
  int SS = cairo_image_surface_get_stride(Src);
  int SW = cairo_image_surface_get_width(Src), SH = cairo_image_surface_get_height(Src);
  const uint8_t* MD = MaskBits ? cairo_image_surface_get_data(MaskBits) : nullptr;
  int MS = MaskBits ? cairo_image_surface_get_stride(MaskBits) : 0;
  int MW = MaskBits ? cairo_image_surface_get_width(MaskBits) : 0, MH = MaskBits ? cairo_image_surface_get_height(MaskBits) : 0;
  double U0 = std::min<double>(SX, double(SX) + W), U1 = std::max<double>(SX, double(SX) + W);
  double V0 = std::min<double>(SY, double(SY) + H), V1 = std::max<double>(SY, double(SY) + H);
  for (int PY = Box.Top; PY < Box.Bottom; ++PY) {
    uint32_t* Row = reinterpret_cast<uint32_t*>(Data + size_t(PY) * Stride);
    const uint8_t* CRow = CD + size_t(PY - Box.Top) * CS;
    for (int PX = Box.Left; PX < Box.Right; ++PX) {
      if (CRow[PX - Box.Left] < 0x80) continue;
      double CX = PX + 0.5, CY = PY + 0.5;
      double Su = CX * Inv[0] + CY * Inv[2] + Inv[4], Sv = CX * Inv[1] + CY * Inv[3] + Inv[5];
      if (!(Su >= U0 && Su < U1 && Sv >= V0 && Sv < V1)) continue;
      int64_t IU = int64_t(std::floor(Su)), IV = int64_t(std::floor(Sv));
      if (MD) {
        int64_t KX = MX + (IU - SX), KY = MY + (IV - SY);
        if (KX < 0 || KY < 0 || KX >= MW || KY >= MH || MD[size_t(KY) * MS + size_t(KX)] < 0x80) continue;
      }
      // Outside the picture the nearest edge pixel stands in.
      int64_t QX = std::clamp<int64_t>(IU, 0, SW - 1), QY = std::clamp<int64_t>(IV, 0, SH - 1);
      uint32_t S = reinterpret_cast<const uint32_t*>(SD + size_t(QY) * SS)[QX];
      Row[PX] = (Row[PX] & 0xFF000000u) | (S & 0x00FFFFFFu);
    }
  }
  cairo_surface_mark_dirty(Target);
  if (MaskBits) cairo_surface_destroy(MaskBits);
  cairo_surface_destroy(Src);
  cairo_surface_destroy(Clip);
  return true;
}

bool TCanvas::TransparentBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap& Source, int32_t SX, int32_t SY,
                             int32_t SW, int32_t SH, TColor Transparent) {
  if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0) return false;
  if (SX < 0 || SY < 0 || int64_t(SX) + SW > Source.GetWidth() || int64_t(SY) + SH > Source.GetHeight()) return false;
  // The source part with the transparent colour made clear, then drawn over.
  TBitmap Cut(SW, SH, pf32bit);
  cairo_surface_t* Src = Source.SourceSurface(false);
  cairo_surface_flush(Src);
  const uint8_t* SD = cairo_image_surface_get_data(Src);
  int SS = cairo_image_surface_get_stride(Src);
  uint32_t Key = ColorPixel(Transparent);
  for (int32_t Row = 0; Row < SH; ++Row) {
    const uint32_t* In = reinterpret_cast<const uint32_t*>(SD + size_t(SY + Row) * SS) + SX;
    uint8_t* Out = Cut.ScanLine(Row);
    for (int32_t Col = 0; Col < SW; ++Col) {
      uint32_t C = In[Col] & 0x00FFFFFFu;
      uint32_t V = C == Key ? 0u : (0xFF000000u | C);
      std::memcpy(Out + 4 * Col, &V, 4);
    }
  }
  cairo_surface_destroy(Src);
  cairo_t* Cr = Context();
  cairo_pattern_t* P = SourcePattern(Cut, true, X, Y, W, H, 0, 0, SW, SH, 0, 0);
  DestPath(Cr, X, Y, W, H, 0, 0);
  cairo_set_source(Cr, P);
  cairo_fill(Cr);
  cairo_pattern_destroy(P);
  return true;
}

bool TCanvas::GradientFill(const TTriVertex* Vertices, int32_t NumVertices, const uint32_t* Mesh, int32_t NumMesh,
                           uint32_t Mode) {
  if (!Vertices || !Mesh || NumVertices <= 0 || NumMesh < 0 || Mode > GRADIENT_FILL_TRIANGLE) return false;
  int Per = Mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
  for (int64_t I = 0; I < int64_t(NumMesh) * Per; ++I)
    if (Mesh[I] >= uint32_t(NumVertices)) return false;
  cairo_t* Cr = Context();
  auto Part = [](uint16_t C) { return (C >> 8) / 255.0; };
  for (int32_t E = 0; E < NumMesh; ++E) {
    const uint32_t* Idx = Mesh + size_t(E) * Per;
    cairo_pattern_t* P;
    if (Mode == GRADIENT_FILL_TRIANGLE) {
      // The corners name pixel centres, as the painter's shapes do.
      double DX[3], DY[3];
      for (int K = 0; K < 3; ++K) {
        DX[K] = Vertices[Idx[K]].X;
        DY[K] = Vertices[Idx[K]].Y;
        LPtoDP(DX[K], DY[K]);
        DX[K] += 0.5;
        DY[K] += 0.5;
      }
      P = cairo_pattern_create_mesh();
      cairo_mesh_pattern_begin_patch(P);
      cairo_mesh_pattern_move_to(P, DX[0], DY[0]);
      cairo_mesh_pattern_line_to(P, DX[1], DY[1]);
      cairo_mesh_pattern_line_to(P, DX[2], DY[2]);
      for (int K = 0; K < 4; ++K) {
        const TTriVertex& V = Vertices[Idx[K % 3]];
        cairo_mesh_pattern_set_corner_color_rgb(P, K, Part(V.Red), Part(V.Green), Part(V.Blue));
      }
      cairo_mesh_pattern_end_patch(P);
      cairo_new_path(Cr);
      cairo_move_to(Cr, DX[0], DY[0]);
      cairo_line_to(Cr, DX[1], DY[1]);
      cairo_line_to(Cr, DX[2], DY[2]);
      cairo_close_path(Cr);
    } else {
      const TTriVertex& A = Vertices[Idx[0]];
      const TTriVertex& B = Vertices[Idx[1]];
      int32_t L = std::min(A.X, B.X), T = std::min(A.Y, B.Y), R = std::max(A.X, B.X), Bt = std::max(A.Y, B.Y);
      if (R == L || Bt == T) continue;
      // From the upper-left vertex's colour to the lower-right one's, along x or y.
      double X0 = A.X, Y0 = A.Y, X1 = Mode == GRADIENT_FILL_RECT_H ? B.X : A.X, Y1 = Mode == GRADIENT_FILL_RECT_H ? A.Y : B.Y;
      LPtoDP(X0, Y0);
      LPtoDP(X1, Y1);
      P = cairo_pattern_create_linear(X0, Y0, X1, Y1);
      cairo_pattern_add_color_stop_rgb(P, 0, Part(A.Red), Part(A.Green), Part(A.Blue));
      cairo_pattern_add_color_stop_rgb(P, 1, Part(B.Red), Part(B.Green), Part(B.Blue));
      cairo_pattern_set_extend(P, CAIRO_EXTEND_PAD);
      DestPath(Cr, L, T, R - L, Bt - T, 0, 0);
    }
    cairo_set_source(Cr, P);
    cairo_fill(Cr);
    cairo_pattern_destroy(P);
  }
  return true;
}

void TCanvas::InvertRgn(const TRegion& Rgn) {
  cairo_t* Cr = Context();
  cairo_surface_t* Target = cairo_get_target(Cr);
  TRect Surface{0, 0, cairo_image_surface_get_width(Target), cairo_image_surface_get_height(Target)};
  TRect Box = IntersectRects(Rgn.GetBox(), Surface);
  if (Box.IsEmpty()) return;
  cairo_surface_t* Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, Box.Width(), Box.Height());
  cairo_t* M = cairo_create(Mask);
  cairo_set_antialias(M, CAIRO_ANTIALIAS_NONE);
  cairo_translate(M, -Box.Left, -Box.Top);
  ClipOnto(M);
  for (const TRect& R : Rgn.Rects()) cairo_rectangle(M, R.Left, R.Top, R.Width(), R.Height());
  cairo_set_fill_rule(M, CAIRO_FILL_RULE_WINDING);
  cairo_fill(M);
  cairo_destroy(M);
  CombineMasked(Mask, Box, 0x55, 0, nullptr);  // DSTINVERT
  cairo_surface_destroy(Mask);
}

void TCanvas::FrameRgn(const TRegion& Rgn, int32_t W, int32_t H) {
  if (W <= 0 || H <= 0 || Rgn.IsEmpty()) return;
  // Logical thickness to device pixels along each axis of the mapping.
  int64_t DW = std::max<int64_t>(1, std::llround(std::min(1e9, W * std::hypot(FM[0], FM[1]))));
  int64_t DH = std::max<int64_t>(1, std::llround(std::min(1e9, H * std::hypot(FM[2], FM[3]))));
  TRegion Inner;
  Inner.Combine(ErodeAxis(Rgn, DW, true), ErodeAxis(Rgn, DH, false), RGN_AND);
  TRegion Frame;
  Frame.Combine(Rgn, Inner, RGN_DIFF);
  TCanvas::FillRgn(Frame);
}

}  // namespace vellumo
