// What lies behind an item of a table cell, drawn layer by layer: the screen's answer for
// an item of a cell, the bitmap an item prints through on a page, and the table's
// background printed under one cell all stack the same layers (a text box's or note's
// colour, the table's picture or colour, the cell's picture or colour, the paragraph's
// colour), each in its opacity.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "platform/graphics/Graphic.h"
#include "richtext/layout/paint/QLBackground.h"

namespace vellumo::rtf {

class TQLGraphicInterface;

// One layer: a colour in an opacity (100000 opaque; clNone or 0 shows nothing), or a
// picture laid out by Style on Full (the whole table's or cell's box, in the coordinates of
// the canvas drawn on) over that colour.
struct TQLBackLayer {
  TQLBackLayer() = default;
  TQLBackLayer(TColor AColor, int32_t AOpacity, std::unique_ptr<TGraphic>* APicture = nullptr,
               TQLItemBackgroundStyle AStyle = qlbsColor, const TRect& AFull = TRect{})
      : Color(AColor), Opacity(AOpacity), Picture(APicture), Style(AStyle), Full(AFull) {}
  TColor Color = clNone;
  int32_t Opacity = 0;
  std::unique_ptr<TGraphic>* Picture = nullptr;  // the owner's picture, lent for the call
  TQLItemBackgroundStyle Style = qlbsColor;
  TRect Full;
};

// Draws Layers into Area of Canvas from the bottom up: a picture over its colour; a colour
// filled when opaque (or when there is no graphic interface to blend with), else blended
// in its opacity.
void QLDrawBackLayers(TCanvas& Canvas, TQLGraphicInterface* GI, const TRect& Area,
                      std::span<const TQLBackLayer> Layers);
inline void QLDrawBackLayers(TCanvas& Canvas, TQLGraphicInterface* GI, const TRect& Area,
                             std::initializer_list<TQLBackLayer> Layers) {
  QLDrawBackLayers(Canvas, GI, Area, std::span<const TQLBackLayer>(Layers.begin(), Layers.size()));
}

}  // namespace vellumo::rtf
