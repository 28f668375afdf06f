// Drawing routines of the painting code: styled horizontal lines (underlines, leaders and
// the dotted line under hidden text) and the outline metrics of the canvas font.
#pragma once

#include <memory>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

// A horizontal line from X1 to X2 (X2 excluded) centred on Y, Thickness thick. Styles:
// 0 solid, 1 round dots, 2 dashes, 3 long dashes, 4 dash-dot, 5 dash-dot-dot, 6 sparse dots.
// DashUnit (0: from the thickness) sets the dash period in 96ths of an inch.
void QLDrawStyledLine(TCanvas& Canvas, TColor Color, int32_t Style, int32_t Thickness, int32_t X1,
                      int32_t X2, int32_t Y, int32_t DashUnit,
                      TQLGraphicInterface& GraphicInterface);

// An underline of a kind from Left to Right centred on Y: the thick kinds double the
// thickness, the double kind draws two lines of half the thickness at Y -/+ Thickness.
void DrawUnderline(TCanvas& Canvas, TQLUnderlineType UnderlineType, TColor Color,
                   TQLGraphicInterface& GraphicInterface, int32_t Thickness, int32_t Y,
                   int32_t Right, int32_t Left);

// The outline metrics of the canvas font (a zero underscore size becomes 1), or null when the
// font has none.
std::unique_ptr<TOutlineTextMetric> QLGetOutlineTextMetrics(TCanvas& Canvas,
                                                            TQLGraphicInterface& GraphicInterface);

}  // namespace vellumo::rtf
