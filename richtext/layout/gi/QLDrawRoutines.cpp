/*
 * Draws styled lines, underlines and connectors, and builds and applies the matrices that turn
 * documents and bitmaps. An underline type is mapped to a dash style and a unit, and the line is
 * then drawn piece by piece through the graphic interface. One matrix builder handles offsets,
 * area and vertical alignment, and the bitmap turn reuses it with zero offsets. World transforms
 * need advanced graphics mode, so the mode is switched on before a matrix is set and the earlier
 * state is put back afterwards. The line drawing, in contrast, leaves the canvas pen and brush
 * changed.
 */
#include "richtext/layout/gi/QLDrawRoutines.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

// Y is the middle of the line: Thickness 3 at Y 10 covers rows 9 to 11. For styles 2 to 5 DashUnit
// is in 96ths of an inch, and 0 makes the pattern follow the thickness instead. A style outside 0
// to 6 draws nothing.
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
    // The last piece is cut at X2. Positions are 64-bit, so a step past the end cannot overflow.
    const int32_t Right = int32_t(std::min<int64_t>(b, X2));
    if (Right > a) GI.FillRect(Canvas, vellumo::Rect(int32_t(a), Top, Right, Bottom));
  };
  auto R = [](double v) { return int32_t(RoundHalfEven(v)); };
  // At 144 pixels per inch a unit of 12 gives 12 * 144 / 96 = 18 pixels.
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
      // A dot is drawn when it ends before X2, because Ellipse, unlike Fill, does not cut at X2.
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
        // With a unit of 14 at 96 pixels per inch the dash is 8 with a step of 10 and the dot 2
        // with a step of 4, so the pattern repeats every 14 pixels.
        Dash = R(4.0 * P / 7), DashStep = R(5.0 * P / 7), Dot = R(P / 7.0),
        DotStep = R(2.0 * P / 7);
      } else {
        // Here the two dots use up the second half: a unit of 16 gives a step of 8 for the dash
        // and 4 for each dot, 16 in all.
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

// Right comes before Left in the parameters. Apart from qlutDouble, a type that the switch does
// not name is drawn as one solid line of the plain thickness.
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
    // Each of the two lines is half as thick, but at least 1: 3 / 2 = 1.5 rounds to 2, while 1 / 2
    // = 0.5 rounds to 0 and is raised to 1.
    const int32_t T = std::max<int32_t>(1, int32_t(RoundHalfEven(Thickness / 2.0)));
    QLDrawStyledLine(Canvas, Color, 0, T, Left, Right, Y - Thickness, 0, GI);
    QLDrawStyledLine(Canvas, Color, 0, T, Left, Right, Y + Thickness, 0, GI);
    return;
  }
  QLDrawStyledLine(Canvas, Color, Style, Thick ? 2 * Thickness : Thickness, Left, Right, Y, Unit,
                   GI);
}

// Gives null when the interface returns no metrics, so callers must check. An underscore size of 0
// becomes 1, which leaves an underline something to draw.
std::unique_ptr<TOutlineTextMetric> QLGetOutlineTextMetrics(TCanvas& Canvas,
                                                            TQLGraphicInterface& GI) {
  auto M = std::make_unique<TOutlineTextMetric>();
  if (GI.GetOutlineTextMetrics(Canvas, sizeof(TOutlineTextMetric), M.get()) == 0) return nullptr;
  if (M->otmsUnderscoreSize == 0) M->otmsUnderscoreSize = 1;
  return M;
}

// Content drawn at (u - Left, v - Top), turned by 90 and aligned to the top, lands at (Width - v -
// Left, u - Top): the offsets are taken back on the old axes and applied on the turned ones. In a
// width of 200 without offsets, (30, 40) goes to (160, 30).
void QLMakeRotationTransform(TXForm& XForm, TQLDocRotation Rotation, int32_t Left, int32_t Top,
                             int32_t Width, int32_t Height, int32_t ContentSize, int32_t VAlign) {
  XForm = TXForm{0, 0, 0, 0, 0, 0};
  // The part of a difference the alignment takes: none at the top, half in the middle, all
  // at the bottom.
  auto Share = [VAlign](int64_t D) -> float {
    return VAlign == 1 ? float(D / 2) : VAlign == 2 ? float(D) : 0.f;
  };
  const int64_t X = Left, Y = Top, W = Width, H = Height, C = ContentSize;
  switch (Rotation) {
    case qlrotNone:
      XForm = TXForm{1, 0, 0, 1, 0, Share(H - C)};
      break;
    // In a quarter turn the content's height runs along the width, so the alignment shares out
    // Width - ContentSize; the other turns use Height - ContentSize.
    case qlrot90:
      XForm = TXForm{0, 1, -1, 0, float(W - Y - X) - Share(W - C), float(X - Y)};
      break;
    case qlrot180:
      XForm = TXForm{-1, 0, 0, -1, float(W - 2 * X), float(H - 2 * Y) - Share(H - C)};
      break;
    case qlrot270:
      XForm = TXForm{0, -1, 1, 0, float(Y - X) + Share(W - C), float(H - X - Y)};
      break;
  }
}

void QLRotateBitmap(std::unique_ptr<TBitmap>& Bitmap, TQLDocRotation Rotation,
                    TQLGraphicInterface& GI) {
  if (Rotation == qlrotNone || !Bitmap) return;
  // The transform turns the other way: it maps the source into the new bitmap.
  const TQLDocRotation Inv = Rotation == qlrot90    ? qlrot270
                             : Rotation == qlrot270 ? qlrot90
                                                    : Rotation;
  const int32_t SW = Bitmap->GetWidth(), SH = Bitmap->GetHeight();
  const bool Half = Inv == qlrot180;
  // A quarter turn swaps the sides, and the frame costs two pixels each way: a 34 x 18 bitmap
  // becomes 16 x 32.
  auto Result = std::make_unique<TBitmap>(std::max(Half ? SW - 2 : SH - 2, 0),
                                          std::max(Half ? SH - 2 : SW - 2, 0));
  // Hands the new bitmap over on each way out, an empty one included. The source must live until
  // it has been drawn, so the replacement waits for this destructor.
  struct TGiveNew {
    std::unique_ptr<TBitmap>& Var;
    std::unique_ptr<TBitmap>& New;
    ~TGiveNew() { Var = std::move(New); }
  } GiveNew{Bitmap, Result};
  if (Result->Empty()) return;
  TXForm XForm;
  const int32_t Size = Inv == qlrot90 ? Result->GetWidth() : Result->GetHeight();
  // Bottom alignment makes the shift of a 90 matrix SW - (SW - Size) = Size, the new width, so
  // that the turned pixels land inside the bitmap.
  QLMakeRotationTransform(XForm, Inv, 0, 0, SW, Size, Size,
                          Inv == qlrot90 || Inv == qlrot180 ? 2 : 0);
  TCanvas& C = Result->Canvas();
  GI.SetGraphicsMode(C, true);
  struct TBack {
    TCanvas& C;
    TQLGraphicInterface& GI;
    ~TBack() { GI.SetGraphicsMode(C, false); }
  } Back{C, GI};
  // In a half turn x maps to SW - x, but the bitmap is just SW - 2 wide. Drawing from 1 instead of
  // -1 makes up for that: source column 1 lands in the last column, SW - 3.
  GI.SetWorldTransform(C, XForm);
  // The source's outer one-pixel frame falls outside.
  GI.DrawBitmap(C, Half ? 1 : -1, -1, *Bitmap);
}

// The two axes are handled apart, so each end lies on a corner. Horizontal spans of 0 to 50 and 80
// to 120 give 50 and 80, which are 30 apart.
void QLDrawConnectorLine(int32_t Left1, int32_t Top1, int32_t Width1, int32_t Height1,
                         int32_t Left2, int32_t Top2, int32_t Width2, int32_t Height2,
                         TCanvas& Canvas, TQLGraphicInterface& GI) {
  // Each end on the nearer edge: the four pairs are tried in a fixed order and the first
  // smallest distance kept.
  auto Nearest = [](int64_t A1, int64_t B1, int64_t A2, int64_t B2, int64_t& E1, int64_t& E2) {
    const int64_t Pairs[4][2] = {{A1, A2}, {B1, A2}, {A1, B2}, {B1, B2}};
    int64_t Best = -1;
    for (const auto& P : Pairs) {
      const int64_t D = P[0] > P[1] ? P[0] - P[1] : P[1] - P[0];
      if (Best < 0 || D < Best) Best = D, E1 = P[0], E2 = P[1];
    }
  };
  int64_t X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
  Nearest(Left1, int64_t(Left1) + Width1, Left2, int64_t(Left2) + Width2, X1, X2);
  Nearest(Top1, int64_t(Top1) + Height1, Top2, int64_t(Top2) + Height2, Y1, Y2);
  // Left plus Width can pass the 32-bit range, so the sums are 64-bit and are clamped just before
  // drawing.
  auto C = [](int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); };
  GI.Line(Canvas, C(X1), C(Y1), C(X2), C(Y2));
}

TQLCanvasTransformScope::TQLCanvasTransformScope(TCanvas& Canvas, TQLGraphicInterface& GI)
    : FCanvas(Canvas), FGI(GI) {}

// The first call alone saves the mode and the transform; a later one would save what this scope
// has set itself.
void TQLCanvasTransformScope::Apply(const TXForm& XForm) {
  if (!FUsed) {
    FUsed = true;
    FWasAdvanced = FGI.SetGraphicsMode(FCanvas, true);
    if (FWasAdvanced) FGI.GetWorldTransform(FCanvas, FOld);
  }
  if (FWasAdvanced)
    FGI.ModifyWorldTransform(FCanvas, XForm);
  else
    FGI.SetWorldTransform(FCanvas, XForm);
}

// A scope on which Apply was never called leaves the canvas as it is.
TQLCanvasTransformScope::~TQLCanvasTransformScope() {
  if (!FUsed) return;
  if (FWasAdvanced)
    FGI.SetWorldTransform(FCanvas, FOld);
  else
    FGI.SetGraphicsMode(FCanvas, false);
}

}  // namespace vellumo::rtf
