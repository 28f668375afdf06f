#include "richtext/layout/gi/QLDrawRoutines.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

void QLDrawStyledLine(TCanvas& Canvas, TColor Color, int32_t Style, int32_t Thickness, int32_t X1,
                      int32_t X2, int32_t Y, int32_t DashUnit, TQLGraphicInterface& GI) {
  Canvas.Pen().SetColor(Color);
  Canvas.Pen().SetStyle(psInsideFrame);
  Canvas.Brush().SetStyle(bsClear);
  const int32_t T = Thickness;
  const int32_t Top = Y - T / 2, Bottom = Top + T;
  auto Fill = [&](int64_t a, int64_t b) {
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.Brush().SetColor(Color);
    Canvas.Pen().SetStyle(psClear);
    const int32_t Right = int32_t(std::min<int64_t>(b, X2));
    if (Right > a) GI.FillRect(Canvas, vellumo::Rect(int32_t(a), Top, Right, Bottom));
  };
  auto R = [](double v) { return int32_t(RoundHalfEven(v)); };
  const int32_t P =
      DashUnit != 0 ? R(DashUnit * double(Canvas.Font().GetPixelsPerInch()) / 96.0) : 0;
  // A step of 0 would never reach X2.
  auto Step = [](int32_t s) { return std::max<int32_t>(s, 1); };
  int64_t x = X1;
  switch (Style) {
    case 0:
      if (T == 1) {
        Canvas.Pen().SetWidth(1);
        Canvas.Pen().SetStyle(psSolid);
        GI.Line(Canvas, X1, Y, X2, Y);
      } else {
        Canvas.Pen().SetWidth(0);
        Fill(X1, X2);
      }
      break;
    case 1:
      while (x + T < X2) {
        if (T > 2) {
          Canvas.Brush().SetStyle(bsSolid);
          Canvas.Brush().SetColor(Color);
          Canvas.Pen().SetStyle(psClear);
          GI.Ellipse(Canvas, int32_t(x), Top, int32_t(x) + T + 1, Top + T + 1);
        } else {
          Fill(x, x + T);
        }
        x += Step(2 * T);
      }
      break;
    case 2: {
      const int32_t D = DashUnit == 0 ? T : R(P / 2.0), S = Step(DashUnit == 0 ? 2 * T : P);
      for (; x < X2; x += S) Fill(x, x + D);
      break;
    }
    case 3: {
      const int32_t D = DashUnit == 0 ? 2 * T : R(2.0 * P / 3.0),
                    S = Step(DashUnit == 0 ? 3 * T : P);
      for (; x < X2; x += S) Fill(x, x + D);
      break;
    }
    case 4:
    case 5: {
      int32_t Dash, DashStep, Dot, DotStep;
      if (DashUnit == 0) {
        Dash = 2 * T, DashStep = 3 * T, Dot = T, DotStep = 2 * T;
      } else if (Style == 4) {
        Dash = R(4.0 * P / 7), DashStep = R(5.0 * P / 7), Dot = R(P / 7.0),
        DotStep = R(2.0 * P / 7);
      } else {
        Dash = R(3.0 * P / 8), DashStep = R(P / 2.0), Dot = R(P / 8.0), DotStep = R(P / 4.0);
      }
      DashStep = Step(DashStep);
      DotStep = Step(DotStep);
      const int Dots = Style == 4 ? 1 : 2;
      while (x < X2) {
        Fill(x, x + Dash);
        x += DashStep;
        for (int d = 0; d < Dots && x < X2; ++d) {
          Fill(x, x + Dot);
          x += DotStep;
        }
      }
      break;
    }
    case 6:
      for (; x < X2; x += Step(3 * T)) Fill(x, x + T);
      break;
    default:
      break;
  }
}

void DrawUnderline(TCanvas& Canvas, TQLUnderlineType UnderlineType, TColor Color,
                   TQLGraphicInterface& GI, int32_t Thickness, int32_t Y, int32_t Right,
                   int32_t Left) {
  if (Right == Left) return;
  int32_t Style = 0, Unit = 0;
  bool Thick = false;
  switch (UnderlineType) {
    case qlutThick:
      Thick = true;
      break;
    case qlutDotted:
      Style = 2, Unit = 4;
      break;
    case qlutThickDotted:
      Style = 2, Unit = 4, Thick = true;
      break;
    case qlutDashed:
      Style = 3, Unit = 12;
      break;
    case qlutThickDashed:
      Style = 3, Unit = 12, Thick = true;
      break;
    case qlutLongDashed:
      Style = 3, Unit = 24;
      break;
    case qlutThickLongDashed:
      Style = 3, Unit = 24, Thick = true;
      break;
    case qlutDashDotted:
      Style = 4, Unit = 14;
      break;
    case qlutThickDashDotted:
      Style = 4, Unit = 14, Thick = true;
      break;
    case qlutDashDotDotted:
      Style = 5, Unit = 16;
      break;
    case qlutThickDashDotDotted:
      Style = 5, Unit = 16, Thick = true;
      break;
    default:
      break;
  }
  if (UnderlineType == qlutDouble) {
    const int32_t T = std::max<int32_t>(1, int32_t(RoundHalfEven(Thickness / 2.0)));
    QLDrawStyledLine(Canvas, Color, 0, T, Left, Right, Y - Thickness, 0, GI);
    QLDrawStyledLine(Canvas, Color, 0, T, Left, Right, Y + Thickness, 0, GI);
    return;
  }
  QLDrawStyledLine(Canvas, Color, Style, Thick ? 2 * Thickness : Thickness, Left, Right, Y, Unit,
                   GI);
}

std::unique_ptr<TOutlineTextMetric> QLGetOutlineTextMetrics(TCanvas& Canvas,
                                                            TQLGraphicInterface& GI) {
  auto M = std::make_unique<TOutlineTextMetric>();
  if (GI.GetOutlineTextMetrics(Canvas, sizeof(TOutlineTextMetric), M.get()) == 0) return nullptr;
  if (M->otmsUnderscoreSize == 0) M->otmsUnderscoreSize = 1;
  return M;
}

}  // namespace vellumo::rtf
