// Drawing paragraph borders and backgrounds through the graphic interface.
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

namespace {

// The fill colour of a border or background under a colour mode; the two black-and-white
// modes give black (backgrounds never reach here in them).
TColor ColorForMode(TColor Color, TQLColorMode Mode) {
  switch (Mode) {
    case qlcmColor:
      return Color;
    case qlcmPrinterColor:
      return QLSystemColorToPrintColor(Color);
    case qlcmGrayScale:
      return QLColorToGray(QLSystemColorToPrintColor(Color));
    default:
      return clBlack;
  }
}

// The lines of a border around r (right and bottom inclusive): wx and gx are horizontal
// thickness and gap (the width of the left and right lines), wy and gy vertical.
void DrawBorderLines(const TQLBorder& B, TRect r, int32_t wx, int32_t wy, int32_t gx, int32_t gy,
                     TQLColorMode ColorMode, TCanvas& Canvas, TQLGraphicInterface& GI) {
  r = {r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
  // A border read without a colour of its own (RTF's automatic colour) is drawn in the
  // window-text colour, the colour a new border starts with; skipping it would lose the line.
  const TColor Fill = ColorForMode(B.Color == clNone ? clWindowText : B.Color, ColorMode);
  const int32_t n = B.Style == qlbSingle ? 1 : B.Style == qlbTriple ? 3 : 2;
  for (int32_t k = n; k >= 1; --k) {
    int32_t h = wy, c = wx;
    if ((B.Style == qlbThickInside && k == 2) || (B.Style == qlbThickOutside && k == 1)) {
      h *= 2;
      c *= 2;
    }
    Canvas.Brush().SetColor(Fill);
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Pen().SetStyle(psClear);
    const auto& V = B.VisibleBorders;
    if (V.Top) GI.FillRect(Canvas, {r.Left - c + 1, r.Top - h + 1, r.Right + c, r.Top + 1});
    if (V.Bottom) GI.FillRect(Canvas, {r.Left - c + 1, r.Bottom, r.Right + c, r.Bottom + h});
    if (V.Right) GI.FillRect(Canvas, {r.Right, r.Top - h + 1, r.Right + c, r.Bottom + h});
    if (V.Left) GI.FillRect(Canvas, {r.Left - c + 1, r.Top - h + 1, r.Left + 1, r.Bottom + h});
    r = {r.Left - gx - c, r.Top - gy - h, r.Right + gx + c, r.Bottom + gy + h};
  }
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
}

}  // namespace

void QLDrawBorder(const TQLBorder& Border, const TRect& Rect, TCanvas& Canvas,
                  const TQLStyleUnitsConverter& Units, TQLGraphicInterface& GraphicInterface) {
  if (Border.Style == qlbNone) return;
  TRect R = Rect;
  Border.BorderOffsets().InflateRect(R, Units, Border.AllowNegativeOffsets());
  const int32_t w = Units.GetAsPixels(Border.Width), g = Units.GetAsPixels(Border.InternalWidth);
  DrawBorderLines(Border, R, w, w, g, g, qlcmColor, Canvas, GraphicInterface);
}

void QLDrawBorderSaD(const TQLBorder& Border, const TRect& Rect, TCanvas& Canvas,
                     const TQLStyleUnitsConverter& Units, const TQLScreenAndDevice* Sad,
                     TQLColorMode ColorMode, TQLGraphicInterface& GraphicInterface) {
  if (Border.Style == qlbNone) return;
  TRect R = Rect;
  Border.BorderOffsets().InflateRectSaD(R, Units, Sad, Border.AllowNegativeOffsets());
  DrawBorderLines(Border, R, Units.GetAsDevicePixelsX(Border.Width, Sad),
                  Units.GetAsDevicePixelsY(Border.Width, Sad),
                  Units.GetAsDevicePixelsX(Border.InternalWidth, Sad),
                  Units.GetAsDevicePixelsY(Border.InternalWidth, Sad), ColorMode, Canvas,
                  GraphicInterface);
}

void QLDrawBackgroundRect(const TQLBackgroundRect& Back, const TRect& Rect, TCanvas& Canvas,
                          bool /*Printing*/, TQLColorMode ColorMode,
                          TQLGraphicInterface& GraphicInterface, bool UseOpacity) {
  if (Back.Color == clNone || Back.Opacity == 0 || ColorMode == qlcmBlackAndWhite ||
      ColorMode == qlcmBlackOnWhite)
    return;
  const TRect R{Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1};
  GraphicInterface.FillRectAlpha(Canvas, R, ColorForMode(Back.Color, ColorMode),
                                 UseOpacity ? QLOpacityToAlpha(Back.Opacity) : 255);
  Canvas.Brush().SetStyle(bsClear);
  Canvas.Pen().SetStyle(psSolid);
}

}  // namespace vellumo::rtf
