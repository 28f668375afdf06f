// Small cairo helpers shared inside the graphics layer.
#pragma once

#include <cairo.h>

#include "platform/graphics/Canvas.h"

namespace vellumo {

// The device pixels whose centres the path (in device coordinates) covers, within Box.
TRegion RegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box);
// The same as a clip: a path of one convex outline whose sides are not all upright (a
// rectangle under a turned transform, an ellipse) is kept as that outline within its box,
// and clipped to as a path (ClipToRegion); an upright rectangle is one rectangle; other
// paths become the rows of their pixels.
TRegion ClipRegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box);
// The integer box around the points of a path.
TRect CairoPathBox(cairo_path_t* Path);
// Sets a clip made of the region's rectangles (in Cr's user space).
void ClipToRegion(cairo_t* Cr, const TRegion& Rgn);
TRect IntersectRects(const TRect& A, const TRect& B);

}  // namespace vellumo
