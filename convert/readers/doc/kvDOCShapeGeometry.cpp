// The outlines of Word's AutoShapes: the preset types Word files carry most (rectangles,
// rounded rectangles, ellipses, lines, triangles, diamonds, polygons, stars, block arrows,
// callouts as their box) from their type and adjust values, and freeforms from their
// vertices and path segments. Outlines are given as fractions of the shape's box.
#include <algorithm>
#include <cmath>

#include "convert/readers/doc/kvDOCDrawings.h"

namespace vellumo::kvconv {

namespace {

constexpr long double kPi = 3.14159265358979323846L;

// A closed outline through the corners (x, y fractions of the box).
TkvShapePath Polygon(std::initializer_list<std::pair<long double, long double>> Corners) {
  TkvShapePath P;
  for (const auto& [X, Y] : Corners) P.Points.emplace_back(X, Y);
  return P;
}

// A star of N points round the box's centre; the inner corners at Inner of the outer
// radius. The first point stands at the top.
TkvShapePath Star(int32_t N, long double Inner) {
  TkvShapePath P;
  for (int32_t K = 0; K < 2 * N; ++K) {
    const long double A = -kPi / 2 + K * kPi / N;
    const long double R = K % 2 ? Inner : 1.0L;
    P.Points.emplace_back(0.5L + 0.5L * R * std::cos(A), 0.5L + 0.5L * R * std::sin(A));
  }
  return P;
}

// A rectangle with its corners rounded by Radius pixels (at most half the shorter side),
// each corner a quarter ellipse of eight steps.
TkvShapePath RoundRect(long double W, long double H, long double Radius) {
  TkvShapePath P;
  if (W <= 0 || H <= 0) return Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  Radius = std::clamp(Radius, 0.0L, std::min(W, H) / 2);
  const long double Rx = Radius / W, Ry = Radius / H;
  // Corner centres, clockwise from the top right; each arc runs a quarter turn.
  const std::pair<long double, long double> Centres[4] = {
      {1 - Rx, Ry}, {1 - Rx, 1 - Ry}, {Rx, 1 - Ry}, {Rx, Ry}};
  for (int32_t C = 0; C < 4; ++C)
    for (int32_t K = 0; K <= 8; ++K) {
      const long double A = -kPi / 2 + (C + K / 8.0L) * kPi / 2;
      P.Points.emplace_back(Centres[C].first + Rx * std::cos(A),
                            Centres[C].second + Ry * std::sin(A));
    }
  return P;
}

// The freeform's outlines from its vertices and segments, as fractions of its coordinate
// space. Curves are flattened into eight steps each. No segments: one outline through all
// vertices, closed when the shape's path says so.
std::vector<TkvShapePath> Freeform(const TkvShapesProperties& S) {
  std::vector<TkvShapePath> Out;
  const long double GW = (long double)(S.GeoRight) - S.GeoLeft,
                    GH = (long double)(S.GeoBottom) - S.GeoTop;
  if (S.Vertices.empty() || GW == 0 || GH == 0) return Out;
  auto At = [&](size_t K) {
    return TkvPoint(((long double)(S.Vertices[K].first) - S.GeoLeft) / GW,
                    ((long double)(S.Vertices[K].second) - S.GeoTop) / GH);
  };
  size_t Total = 0;
  auto Add = [&](const TkvPoint& P) {
    if (Out.empty()) Out.emplace_back();
    if (Total++ < kMaxPathPoints) Out.back().Points.push_back(P);
  };
  if (S.Segments.empty()) {
    for (size_t K = 0; K < S.Vertices.size(); ++K) Add(At(K));
    Out.back().Closed = S.ShapePath == 1 || S.ShapePath == 3;
    return Out;
  }
  size_t V = 0;
  bool Open = false;  // an outline is begun
  auto Begin = [&](const TkvPoint& P) {
    Out.emplace_back();
    Out.back().Closed = false;
    Open = true;
    Add(P);
  };
  for (uint16_t Seg : S.Segments) {
    const int32_t Type = Seg >> 13, Count = std::max(1, Seg & 0x1FFF);
    switch (Type) {
      case 0:  // lines
        for (int32_t K = 0; K < Count && V < S.Vertices.size(); ++K, ++V) {
          if (!Open)
            Begin(At(V));
          else
            Add(At(V));
        }
        break;
      case 1:  // cubic curves, three vertices each
        for (int32_t K = 0; K < Count && V + 2 < S.Vertices.size(); ++K, V += 3) {
          if (!Open || Out.back().Points.empty()) Begin(At(V));
          const TkvPoint P0 = Out.back().Points.back(), P1 = At(V), P2 = At(V + 1), P3 = At(V + 2);
          for (int32_t T = 1; T <= 8; ++T) {
            const long double U = T / 8.0L, M = 1 - U;
            Add(TkvPoint(
                M * M * M * P0.X + 3 * M * M * U * P1.X + 3 * M * U * U * P2.X + U * U * U * P3.X,
                M * M * M * P0.Y + 3 * M * M * U * P1.Y + 3 * M * U * U * P2.Y + U * U * U * P3.Y));
          }
        }
        break;
      case 2:  // move to
        if (V < S.Vertices.size()) Begin(At(V++));
        break;
      case 3:  // close
        if (Open) Out.back().Closed = true;
        Open = false;
        break;
      case 4:  // end
        Open = false;
        break;
      default:  // escapes: their vertices are passed over
        V += size_t(Seg & 0xFF);
        break;
    }
    if (Total >= kMaxPathPoints) break;
  }
  std::erase_if(Out, [](const TkvShapePath& P) { return P.Points.size() < 2; });
  return Out;
}

}  // namespace

TkvShapesProperties::TDraw TkvShapesProperties::Geometry(TkvShapeGeometry& AGeometry,
                                                         std::vector<TkvShapePath>& APaths,
                                                         long double AWidth,
                                                         long double AHeight) const {
  APaths.clear();
  // Adjust value K as a fraction of 21600, or the type's default.
  auto Adj = [this](int32_t K, int32_t Default) {
    return (long double)(Adjust[K] == INT32_MIN ? Default : Adjust[K]) / 21600.0L;
  };
  const long double Short = std::min(AWidth, AHeight);
  switch (ShapeType) {
    case 1:    // rectangle
    case 202:  // text box
    case 61:   // rectangular callout
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46:  // line callouts, as their box
    case 47:
    case 48:
    case 49:
    case 50:
    case 51:
    case 52:
    case 178:
    case 179:
    case 180:
    case 181:
    case 182:
    case 183:
    case 184:
    case 185:
    case 186:
    case 109:  // flow-chart process
      AGeometry = sgRectangle;
      return sdShape;
    case 3:    // ellipse
    case 63:   // oval callout
    case 120:  // flow-chart connector
      AGeometry = sgEllipse;
      return sdShape;
    case 20:  // line
    case 32:  // straight connector
    case 33:
    case 34:
    case 35:
    case 36:
    case 37:
    case 38:
    case 39:
    case 40:  // other connectors
      AGeometry = sgLine;
      return sdShape;
    case 2:    // rounded rectangle
    case 62:   // rounded callout
    case 176:  // flow-chart alternate process
      APaths.push_back(RoundRect(AWidth, AHeight, Adj(0, 3600) * Short));
      break;
    case 4:    // diamond
    case 110:  // flow-chart decision
      APaths.push_back(Polygon({{0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}}));
      break;
    case 5: {  // isosceles triangle
      const long double A = Adj(0, 10800);
      APaths.push_back(Polygon({{A, 0}, {1, 1}, {0, 1}}));
      break;
    }
    case 6:  // right triangle
      APaths.push_back(Polygon({{0, 0}, {1, 1}, {0, 1}}));
      break;
    case 7: {  // parallelogram
      const long double A = Adj(0, 5400);
      APaths.push_back(Polygon({{A, 0}, {1, 0}, {1 - A, 1}, {0, 1}}));
      break;
    }
    case 8: {  // trapezoid (wide at the top)
      const long double A = Adj(0, 5400);
      APaths.push_back(Polygon({{0, 0}, {1, 0}, {1 - A, 1}, {A, 1}}));
      break;
    }
    case 9: {  // hexagon
      const long double A = Adj(0, 5400);
      APaths.push_back(Polygon({{A, 0}, {1 - A, 0}, {1, 0.5}, {1 - A, 1}, {A, 1}, {0, 0.5}}));
      break;
    }
    case 10: {  // octagon: corners cut by the adjust value of the shorter side
      const long double C = Adj(0, 6326) * Short;
      const long double X = AWidth > 0 ? std::min(0.5L, C / AWidth) : 0,
                        Y = AHeight > 0 ? std::min(0.5L, C / AHeight) : 0;
      APaths.push_back(Polygon(
          {{X, 0}, {1 - X, 0}, {1, Y}, {1, 1 - Y}, {1 - X, 1}, {X, 1}, {0, 1 - Y}, {0, Y}}));
      break;
    }
    case 56:  // pentagon
      APaths.push_back(Polygon({{0.5, 0}, {1, 0.382}, {0.809, 1}, {0.191, 1}, {0, 0.382}}));
      break;
    case 12: {  // five-pointed star, filling its box
      TkvShapePath P;
      const int32_t C[][2] = {{10797, 0},    {8278, 8256},   {0, 8256},      {6722, 13405},
                              {4198, 21600}, {10797, 16580}, {17401, 21600}, {14878, 13405},
                              {21600, 8256}, {13321, 8256}};
      for (const auto& V : C) P.Points.emplace_back(V[0] / 21600.0L, V[1] / 21600.0L);
      APaths.push_back(std::move(P));
      break;
    }
    case 187:  // stars of 4, 8, 16, 24 and 32 points: the inner corners at the adjust value
    case 58:
    case 59:
    case 92:
    case 60: {
      const int32_t N = ShapeType == 187  ? 4
                        : ShapeType == 58 ? 8
                        : ShapeType == 59 ? 16
                        : ShapeType == 92 ? 24
                                          : 32;
      const long double A = Adj(0, ShapeType == 187 ? 8100 : ShapeType == 58 ? 2538 : 2700);
      APaths.push_back(Star(N, std::clamp((0.5L - A) / 0.5L, 0.05L, 1.0L)));
      break;
    }
    case 13: {  // right arrow: the head begins at adjust 1, the shaft's top at adjust 2
      const long double A = Adj(0, 16200), B = Adj(1, 5400);
      APaths.push_back(Polygon({{0, B}, {A, B}, {A, 0}, {1, 0.5}, {A, 1}, {A, 1 - B}, {0, 1 - B}}));
      break;
    }
    case 66: {  // left arrow
      const long double A = Adj(0, 5400), B = Adj(1, 5400);
      APaths.push_back(Polygon({{1, B}, {A, B}, {A, 0}, {0, 0.5}, {A, 1}, {A, 1 - B}, {1, 1 - B}}));
      break;
    }
    case 68: {  // up arrow
      const long double A = Adj(0, 5400), B = Adj(1, 5400);
      APaths.push_back(Polygon({{B, 1}, {B, A}, {0, A}, {0.5, 0}, {1, A}, {1 - B, A}, {1 - B, 1}}));
      break;
    }
    case 67: {  // down arrow
      const long double A = Adj(0, 16200), B = Adj(1, 5400);
      APaths.push_back(Polygon({{B, 0}, {1 - B, 0}, {1 - B, A}, {1, A}, {0.5, 1}, {0, A}, {B, A}}));
      break;
    }
    case 69: {  // left-right arrow
      const long double A = Adj(0, 4300), B = Adj(1, 5400);
      APaths.push_back(Polygon({{0, 0.5},
                                {A, 0},
                                {A, B},
                                {1 - A, B},
                                {1 - A, 0},
                                {1, 0.5},
                                {1 - A, 1},
                                {1 - A, 1 - B},
                                {A, 1 - B},
                                {A, 1}}));
      break;
    }
    case 70: {  // up-down arrow
      const long double A = Adj(0, 5400), B = Adj(1, 4300);
      APaths.push_back(Polygon({{0.5, 0},
                                {1, B},
                                {1 - A, B},
                                {1 - A, 1 - B},
                                {1, 1 - B},
                                {0.5, 1},
                                {0, 1 - B},
                                {A, 1 - B},
                                {A, B},
                                {0, B}}));
      break;
    }
    case 15: {  // pentagon arrow
      const long double A = Adj(0, 16200);
      APaths.push_back(Polygon({{0, 0}, {A, 0}, {1, 0.5}, {A, 1}, {0, 1}}));
      break;
    }
    case 55: {  // chevron
      const long double A = Adj(0, 16200);
      APaths.push_back(Polygon({{0, 0}, {A, 0}, {1, 0.5}, {A, 1}, {0, 1}, {1 - A, 0.5}}));
      break;
    }
    case 0:  // a freeform: its own vertices
      APaths = Freeform(*this);
      if (APaths.empty()) return sdNothing;
      break;
    case 75:   // a picture frame (its picture is drawn apart)
    case 201:  // a control
    case -1:   // no shape record
      return sdNothing;
    default:
      AGeometry = sgRectangle;
      return sdOutline;
  }
  for (TkvShapePath& P : APaths)
    for (TkvPoint& Pt : P.Points) {
      if (FlipH) Pt.X = 1 - Pt.X;
      if (FlipV) Pt.Y = 1 - Pt.Y;
    }
  AGeometry = sgPath;
  return sdShape;
}

long double TkvShapesProperties::RotationDegrees() const {
  long double D = std::fmod((long double)Rotation / 65536.0L, 360.0L);
  if (D < 0) D += 360;
  return D;
}

bool TkvShapesProperties::RotationSwapsBox() const {
  const long double D = RotationDegrees();
  return (D >= 45 && D < 135) || (D >= 225 && D < 315);
}

bool TkvShapesProperties::Rotate(TkvShapeGeometry& AGeometry, std::vector<TkvShapePath>& APaths,
                                 long double AWidth, long double AHeight,
                                 long double AAnchorWidth, long double AAnchorHeight) const {
  const long double D = RotationDegrees();
  if (D == 0 || AAnchorWidth < 1 || AAnchorHeight < 1) return false;
  // The outline in fractions of the shape's own box.
  switch (AGeometry) {
    case sgRectangle:
      APaths = {Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}})};
      break;
    case sgEllipse: {
      TkvShapePath P;
      constexpr int kSteps = 96;
      for (int K = 0; K < kSteps; ++K) {
        const long double A = 2 * kPi * K / kSteps;
        P.Points.emplace_back(0.5L + 0.5L * std::cos(A), 0.5L + 0.5L * std::sin(A));
      }
      APaths = {std::move(P)};
      break;
    }
    case sgLine: {
      // From corner to corner: flipped one way, from the bottom-left to the top-right.
      TkvShapePath P;
      P.Closed = false;
      if (FlipH != FlipV)
        P.Points = {{0, 1}, {1, 0}};
      else
        P.Points = {{0, 0}, {1, 1}};
      APaths = {std::move(P)};
      break;
    }
    case sgPath:
      break;
  }
  // Turned clockwise on the page (y grows downwards) about the centre, then measured in
  // the anchor's box.
  const long double Rad = D * kPi / 180.0L;
  const long double C = std::cos(Rad), S = std::sin(Rad);
  for (TkvShapePath& P : APaths)
    for (TkvPoint& Pt : P.Points) {
      const long double DX = (Pt.X - 0.5L) * AWidth, DY = (Pt.Y - 0.5L) * AHeight;
      Pt.X = 0.5L + (DX * C - DY * S) / AAnchorWidth;
      Pt.Y = 0.5L + (DX * S + DY * C) / AAnchorHeight;
    }
  AGeometry = sgPath;
  return true;
}

}  // namespace vellumo::kvconv
