#include "html/model/ImageMaps.h"

#include <algorithm>
#include <cstdlib>

namespace vellumo::html {

std::vector<int32_t> ParseMapCoords(const std::string& Text, size_t Max) {
  std::vector<int32_t> Out;
  size_t I = 0;
  const size_t N = Text.size();
  auto Sep = [](char C) { return C == ',' || C == ' ' || C == '\t' || C == '\r' || C == '\n'; };
  while (Out.size() < Max) {
    while (I < N && Sep(Text[I])) ++I;
    if (I >= N) break;
    // One item up to the next separator: its leading integer, 0 when it has none.
    size_t J = I;
    bool Neg = false;
    if (Text[J] == '-' || Text[J] == '+') Neg = Text[J++] == '-';
    int64_t V = 0;
    while (J < N && Text[J] >= '0' && Text[J] <= '9') {
      V = std::min<int64_t>(V * 10 + (Text[J] - '0'), TMapItem::MaxCoord);
      ++J;
    }
    Out.push_back(int32_t(Neg ? -V : V));
    while (J < N && !Sep(Text[J])) ++J;
    I = J;
  }
  return Out;
}

void TMapItem::AddArea(const TAttributeList& Attrib) {
  if (Areas.size() >= MaxAreas) return;
  TArea A;
  bool NoHref = false;
  std::string Coords;
  for (const TAttribute& T : Attrib.Items) switch (T.Which) {
      case TitleSy:
        A.Title = T.Utf8();
        break;
      case HrefSy:
        A.Href = TrimAscii(T.Utf8());
        break;
      case ShapeSy: {
        const std::string S = LowerAscii(TrimAscii(T.Utf8())).substr(0, 4);
        A.Shape = S == "circ" ? shCircle : S == "poly" ? shPoly : shRect;
        break;
      }
      case CoordsSy:
        Coords = T.Name;
        break;
      case NoHrefSy:
        NoHref = true;
        break;
      case TargetSy:
        A.Target = T.Utf8();
        break;
      default:
        break;
    }
  if (NoHref) A.Href.clear();
  A.Coords = ParseMapCoords(Coords, MaxCoords);
  const size_t Need = A.Shape == shRect ? 4 : A.Shape == shCircle ? 3 : 6;
  if (A.Coords.size() < Need) return;
  if (A.Shape == shRect) A.Coords.resize(4);
  if (A.Shape == shCircle) A.Coords.resize(3);
  if (A.Shape == shPoly && A.Coords.size() % 2) A.Coords.pop_back();
  Areas.push_back(std::move(A));
}

bool TMapItem::TArea::Contains(int32_t X, int32_t Y) const {
  const int64_t PX = X, PY = Y;
  switch (Shape) {
    case shRect: {
      // The region reaches one pixel past the right and bottom coordinates.
      const int64_t L = std::min(Coords[0], Coords[2]), R = std::max(Coords[0], Coords[2]);
      const int64_t T = std::min(Coords[1], Coords[3]), B = std::max(Coords[1], Coords[3]);
      return PX >= L && PX <= R && PY >= T && PY <= B;
    }
    case shCircle: {
      // The ellipse in the box from the centre less r to the centre plus r + 1: pixel
      // centres within r + 1/2 of the box's centre (all doubled to stay in integers).
      const int64_t R = std::abs(int64_t(Coords[2]));
      const int64_t DX = 2 * (PX - Coords[0]), DY = 2 * (PY - Coords[1]);
      const int64_t D = 2 * R + 1;
      return DX * DX + DY * DY <= D * D;
    }
    case shPoly: {
      // Winding rule: the point is inside when the polygon winds around it.
      int64_t Wind = 0;
      const size_t N = Coords.size() / 2;
      const double CX = double(PX) + 0.5, CY = double(PY) + 0.5;  // the pixel's centre
      for (size_t I = 0; I < N; ++I) {
        const double X0 = Coords[2 * I], Y0 = Coords[2 * I + 1];
        const double X1 = Coords[2 * ((I + 1) % N)], Y1 = Coords[2 * ((I + 1) % N) + 1];
        const double Cross = (X1 - X0) * (CY - Y0) - (CX - X0) * (Y1 - Y0);
        if (Y0 <= CY) {
          if (Y1 > CY && Cross > 0) ++Wind;
        } else if (Y1 <= CY && Cross < 0) {
          --Wind;
        }
      }
      return Wind != 0;
    }
  }
  return false;
}

bool TMapItem::GetURL(int32_t X, int32_t Y, std::string& Url, std::string& Target,
                      std::string& Title) const {
  for (const TArea& A : Areas) {
    if (!A.Contains(X, Y)) continue;
    if (A.Href.empty()) return false;
    Url = A.Href;
    Target = A.Target;
    Title = A.Title;
    return true;
  }
  return false;
}

}  // namespace vellumo::html
