// Drawing routines of the painting code: styled horizontal lines (underlines, leaders and
// the dotted line under hidden text) and the outline metrics of the canvas font.
#pragma once

#include <memory>

#include "richtext/layout/gi/QLDocRotation.h"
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

// A world transform that draws content laid out as if unturned, with its top-left corner at
// (-Left, -Top), turned by a quarter turn into the box of Width by Height whose top-left
// corner is there too. ContentSize is the content's height (the free room of the
// alignment lies along the box's width for a quarter turn); VAlign 0 top, 1 middle,
// 2 bottom. Any other rotation value gives a zero-filled record.
void QLMakeRotationTransform(TXForm& XForm, TQLDocRotation Rotation, int32_t Left, int32_t Top,
                             int32_t Width, int32_t Height, int32_t ContentSize, int32_t VAlign);

// Replaces Bitmap by a copy turned by a quarter or half turn, without its outer one-pixel
// frame (a W x H bitmap becomes (H - 2) x (W - 2) for a quarter turn). Nothing happens for
// qlrotNone. The variable always holds a valid bitmap afterwards.
void QLRotateBitmap(std::unique_ptr<TBitmap>& Bitmap, TQLDocRotation Rotation,
                    TQLGraphicInterface& GraphicInterface);

// One line between the nearest corners of two rectangles (left, top, width, height each).
void QLDrawConnectorLine(int32_t Left1, int32_t Top1, int32_t Width1, int32_t Height1,
                         int32_t Left2, int32_t Top2, int32_t Width2, int32_t Height2,
                         TCanvas& Canvas, TQLGraphicInterface& GraphicInterface);

// Sets Canvas's world transform for the duration of a drawing and puts back what was in
// force before, also when the drawing fails (the advanced mode only when it was on before).
class TQLCanvasTransformScope {
 public:
  TQLCanvasTransformScope(TCanvas& Canvas, TQLGraphicInterface& GraphicInterface);
  ~TQLCanvasTransformScope();
  TQLCanvasTransformScope(const TQLCanvasTransformScope&) = delete;
  TQLCanvasTransformScope& operator=(const TQLCanvasTransformScope&) = delete;
  // Applies XForm before the transform in force (a canvas already turned turns further).
  void Apply(const TXForm& XForm);

 private:
  TCanvas& FCanvas;
  TQLGraphicInterface& FGI;
  bool FUsed = false, FWasAdvanced = false;
  TXForm FOld;
};

}  // namespace vellumo::rtf
