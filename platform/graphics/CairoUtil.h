// Small cairo helpers shared inside the graphics layer.
#pragma once

#include <cairo.h>

#include "platform/graphics/Canvas.h"

namespace vellumo {

// The device pixels whose centres the path (in device coordinates) covers, within Box.
TRegion RegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box);
// The same as a clip: the path's outlines (a rectangle under a turned transform, an
// ellipse, a star) are kept as they are with the fill rule, within their box, and clipped
// to as a path (ClipToRegion); their pixels are made only when the region's rectangles
// are asked for. An upright rectangle is one rectangle; a path of curves, or of more
// edges crossing rows than a region may cost, becomes the rows of its pixels.
TRegion ClipRegionFromCairoPath(cairo_path_t* Path, cairo_fill_rule_t Rule, const TRect& Box);
// The integer box around the points of a path.
TRect CairoPathBox(cairo_path_t* Path);
// Sets a clip made of the region's rectangles (in Cr's user space) and its kept outlines:
// as paths, or as their pixels where Cr draws with antialiasing and an outline is not
// convex. Set it again when Cr's antialiasing changes and ClipFollowsAntialias says so.
void ClipToRegion(cairo_t* Cr, const TRegion& Rgn);
bool ClipFollowsAntialias(const TRegion& Rgn);
TRect IntersectRects(const TRect& A, const TRect& B);

}  // namespace vellumo
