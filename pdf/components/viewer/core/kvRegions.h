// Regions: rectangles marked on pages of the viewer. The select tool makes selected
// regions, the highlight tool (and the application, through HighlightRegion) highlighted
// regions, and text search shows one search marker. A region keeps its corners in page
// coordinates (pixels at the screen resolution, 100 %, unrotated) in the order they were
// given or dragged, so it follows its page through zoom, rotation and scrolling; where it
// shows is worked out from the page layout whenever it is painted. No window code here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/components/viewer/core/kvPageManager.h"

namespace vellumo {

enum TkvSelectionType : uint8_t { stImage, stText };
// The outline a highlighted region is painted with.
enum TkvRegionShape : uint8_t { rshRectangle, rshRoundRect, rshEllipse };

class TkvRegion {
 public:
  virtual ~TkvRegion() = default;
  TPageIndex PageIndex = 0;
  // Page coordinates, corners as given (not reordered).
  TRect ActualBoundsRect;
  // Interactive regions report presses, moves and releases on them.
  bool Interactive = false;
  // Transparent regions tint the page below (the page shows through); others cover it.
  bool Transparent = true;
  uint32_t HighlightColor = 0x808080;  // blue-green-red order
  TkvRegionShape Shape = rshRectangle;
  std::string Hint;
  void* AssociatedObj = nullptr;
};

class TkvSelectedRegion : public TkvRegion {
 public:
  TkvSelectionType RegionType = stText;
  // Free for the application's use.
  std::string Text;
  TPoint StartPoint() const { return {ActualBoundsRect.Left, ActualBoundsRect.Top}; }
  TPoint EndPoint() const { return {ActualBoundsRect.Right, ActualBoundsRect.Bottom}; }
  int32_t Width() const { return ActualBoundsRect.Right - ActualBoundsRect.Left; }
  int32_t Height() const { return ActualBoundsRect.Bottom - ActualBoundsRect.Top; }
};

class TkvHighlightedRegion : public TkvRegion {
 public:
  const TRect& Region() const { return ActualBoundsRect; }
};

using TkvSelectedRegionList = std::vector<std::unique_ptr<TkvSelectedRegion>>;
using TkvHighlightedRegionList = std::vector<std::unique_ptr<TkvHighlightedRegion>>;

// The rectangle with its corners reordered (smaller coordinates left and top).
TRect kvNormalizedRect(const TRect& R);

// Page coordinates of a rectangle given by two points of the page's surface.
TRect kvViewRectToPage(const TkvPageManager& Pages, TPageIndex Page, TPoint A, TPoint B);

// Where a rectangle in page coordinates lies on its page's surface at the current zoom
// and rotation (normalised, so a rectangle dragged either way shows the same).
TIntRect kvPageRectToView(const TkvPageManager& Pages, TPageIndex Page, const TRect& R);

// A snapshot's rectangle from the two corners of a drag on the page's surface: page
// coordinates as left, top, width, height (Right holds the width, Bottom the height),
// whatever the direction of the drag.
TRect kvSnapshotRect(const TkvPageManager& Pages, TPageIndex Page, TPoint Origin, TPoint Dest);

// The part of a W x H page picture that a snapshot rectangle (left, top, width, height)
// covers, cut to the picture: empty (all zero) when nothing of it lies on the page.
TIntRect kvSnapshotArea(const TRect& S, int32_t W, int32_t H);

// The label of the N-th selected region (1-based).
std::string kvRegionLabel(size_t N);

}  // namespace vellumo
