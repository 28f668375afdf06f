// Measuring and drawing list markers. A marker's width splits by its level's alignment into
// a part before the marker position (A) and a part after it (B); B grows to reach the text
// of the first line. Left-to-right lines shift the draw item left by A; right-to-left lines
// keep the draw item and move the marker inside it by its offset.
#pragma once

#include <cstdint>

#include "platform/graphics/Canvas.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

class TQLDrawLineInfo;

// What measuring a marker gives: its box, descent, the part that hangs out before the
// marker position (Overhang = HShift) and the offset of the marker inside its draw item.
struct TQLMarkerMetrics {
  int32_t Width = 0, Height = 0, Desc = 0, Overhang = 0, HShift = 0, MarkerOffset = 0;
};

// Measures the marker on Canvas: a picture, an image-list image or the text in the level's
// font. In MinWidthMode only Width is meaningful: the room needed after the marker
// position. Sad (may be null) gives device pixels.
TQLMarkerMetrics QLMeasureMarker(const TQLMarkerItemInfo& Marker, TCanvas& Canvas, TQLStyle& Style,
                                 const TQLScreenAndDevice* Sad, bool CanUseCustomPPI,
                                 bool MinWidthMode, bool RTL, int32_t StartMarkerOffset);
// Measures the marker for its line: the draw item (a TQLJustifyDrawLineInfo, else
// EQuilletError "Incorrect drawing item type for a marker") gets the size and the marker
// offset; the result also gives HShift and Desc.
TQLMarkerMetrics QLMarkerOnDocWidthChange(const TQLMarkerItemInfo& Marker, TQLDrawLineInfo& dli,
                                          TCanvas& Canvas, TQLStyle& Style,
                                          const TQLScreenAndDevice* Sad, bool CanUseCustomPPI,
                                          bool RTL);
int32_t QLMarkerGetMinWidth(const TQLMarkerItemInfo& Marker, TCanvas& Canvas, TQLStyle& Style,
                            const TQLScreenAndDevice* Sad, bool CanUseCustomPPI, bool RTL);
// Draws the marker at x (moved by the draw item's marker offset), y.
void QLPaintMarker(const TQLMarkerItemInfo& Marker, int32_t x, int32_t y, TCanvas& Canvas,
                   TQLItemDrawStates State, const TQLDrawLineInfo& dli, TQLStyle& Style, bool RTL,
                   bool CanUseCustomPPI, TQLColorMode ColorMode, bool ForMetafile);

}  // namespace vellumo::rtf
