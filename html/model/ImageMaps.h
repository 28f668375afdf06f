// Client-side image maps (MAP with AREA elements): the areas of a map as rectangles,
// circles and polygons, and the link of the first area that holds a point of a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "html/support/HtmlSupport.h"

namespace vellumo::html {

class TMapItem {
 public:
  // A map keeps its first MaxAreas areas; an area reads at most MaxCoords numbers, each
  // held within +-MaxCoord, so that a hostile map stays small and its tests cannot
  // overflow.
  static constexpr size_t MaxAreas = 1000;
  static constexpr size_t MaxCoords = 301;
  static constexpr int32_t MaxCoord = 1'000'000;

  enum TShape { shRect, shCircle, shPoly };
  struct TArea {
    TShape Shape = shRect;
    std::vector<int32_t> Coords;  // rect: left top right bottom; circle: x y r; poly: x y ...
    std::string Href;             // empty for an area without a link (NOHREF)
    std::string Target, Title;
    bool Contains(int32_t X, int32_t Y) const;
  };

  std::string MapName;  // upper case
  std::vector<TArea> Areas;

  // Adds the area an AREA element describes: SHAPE (first four letters: "circ", "poly",
  // anything else a rectangle), COORDS (integers separated by commas and blanks, a
  // non-number counting as 0), HREF, NOHREF, TARGET and TITLE. An area with too few
  // numbers for its shape (4, 3 and 6) is dropped, and so is every area past MaxAreas.
  void AddArea(const TAttributeList& Attrib);
  // The link of the first area that holds the point (picture coordinates): false when
  // no area does or that area has no link.
  bool GetURL(int32_t X, int32_t Y, std::string& Url, std::string& Target,
              std::string& Title) const;
};

// The numbers of a COORDS value, at most Max of them, each held within +-MaxCoord.
std::vector<int32_t> ParseMapCoords(const std::string& Text, size_t Max);

}  // namespace vellumo::html
