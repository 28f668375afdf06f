// The canvas's painter: geometry from logical units to device pixels, to cairo or to the
// open path, and the pen and brush sources. Internal to the graphics layer.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/graphics/Canvas.h"

namespace vellumo {

namespace canvas_detail {

constexpr double kPi = 3.14159265358979323846;

inline void ColorParts(TColor C, double& R, double& G, double& B) {
  C = ColorToRGB(C);
  R = GetRValue(C) / 255.0;
  G = GetGValue(C) / 255.0;
  B = GetBValue(C) / 255.0;
}

inline uint32_t ColorPixel(TColor C) {
  C = ColorToRGB(C);
  return (uint32_t(GetRValue(C)) << 16) | (uint32_t(GetGValue(C)) << 8) | GetBValue(C);
}

// The 8x8 hatch patterns, one byte per row, bit 7 = leftmost pixel.
inline const uint8_t kHatch[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00},  // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

// Applies a ternary raster operation bitwise: bit i of the operation index gives the
// result for pattern, source and destination bits with i = P * 4 + S * 2 + D.
inline uint32_t Rop3(uint8_t Op, uint32_t P, uint32_t S, uint32_t D) {
  uint32_t R = 0;
  for (int i = 0; i < 8; ++i)
    if (Op & (1 << i)) R |= ((i & 4) ? P : ~P) & ((i & 2) ? S : ~S) & ((i & 1) ? D : ~D);
  return R;
}

// The ternary operation of a mix mode (pen P, destination D; source unused).
inline uint8_t MixToRop3(TPenMode Mode) {
  // The device mix code of each mode; code - 1 is the truth table over (P, D): bit 3
  // for P=1 D=1, bit 2 for P=1 D=0, bit 1 for P=0 D=1, bit 0 for P=0 D=0.
  static const uint8_t kR2[16] = {1, 16, 11, 6, 13, 4, 14, 5, 12, 3, 15, 2, 9, 8, 7, 10};
  unsigned T = kR2[static_cast<unsigned>(Mode) & 15] - 1u;
  uint8_t Op = 0;
  for (int i = 0; i < 8; ++i) {
    int P = (i >> 2) & 1, D = i & 1;
    if (T & (1u << (P * 2 + D))) Op |= static_cast<uint8_t>(1 << i);
  }
  return Op;
}

}  // namespace canvas_detail

using namespace canvas_detail;

// ---------------------------------------------------------------------------------------
// The painter: geometry in logical units goes to device pixels (shifted by half a pixel so
// that integer coordinates name pixel centres) and either to cairo or to the open path.

class TCanvasPainter {
 public:
  // Draw: paint even inside a path bracket (for calls that are no path operations).
  explicit TCanvasPainter(TCanvas& C, bool Draw = false) : Cv(C), Recording(C.FPathOpen && !Draw) {
    if (!Recording) {
      Cr = C.Context();
      cairo_new_path(Cr);
    }
  }

  void Dev(double X, double Y, double& DX, double& DY) const {
    const double* M = Cv.FM;
    DX = M[0] * X + M[2] * Y + M[4] + 0.5;
    DY = M[1] * X + M[3] * Y + M[5] + 0.5;
  }

  void Move(double X, double Y) {
    double DX, DY;
    Dev(X, Y, DX, DY);
    if (Recording)
      Cv.FPath.push_back({0, DX, DY});
    else
      cairo_move_to(Cr, DX, DY);
  }
  void Line(double X, double Y) {
    double DX, DY;
    Dev(X, Y, DX, DY);
    if (Recording) {
      if (Cv.FPath.empty() || Cv.FPath.back().Kind == 3) Cv.FPath.push_back({0, DX, DY});
      Cv.FPath.push_back({1, DX, DY});
    } else {
      cairo_line_to(Cr, DX, DY);
    }
  }
  void Curve(double X1, double Y1, double X2, double Y2, double X3, double Y3) {
    double A, B, C, D, E, F;
    Dev(X1, Y1, A, B);
    Dev(X2, Y2, C, D);
    Dev(X3, Y3, E, F);
    if (Recording) {
      Cv.FPath.push_back({2, A, B});
      Cv.FPath.push_back({2, C, D});
      Cv.FPath.push_back({2, E, F});
    } else {
      cairo_curve_to(Cr, A, B, C, D, E, F);
    }
  }
  void Close() {
    if (Recording)
      Cv.FPath.push_back({3, 0, 0});
    else
      cairo_close_path(Cr);
  }
  // Moves to the pen position unless the open path's figure already ends there.
  void StartAtPen() {
    TPoint P = Cv.FState.PenPos;
    if (Recording && !Cv.FPath.empty() && Cv.FPath.back().Kind != 3) {
      double DX, DY;
      Dev(P.X, P.Y, DX, DY);
      if (Cv.FPath.back().X == DX && Cv.FPath.back().Y == DY) return;
    }
    Move(P.X, P.Y);
  }

  // An elliptic arc of the ellipse with centre (CX, CY) and radii (RX, RY) from angle A0
  // sweeping Sweep radians (angles in logical space, y downwards); the start joins with a
  // line when Connect, else begins a new figure.
  void EllipticArc(double CX, double CY, double RX, double RY, double A0, double Sweep, bool Connect) {
    double X0 = CX + RX * std::cos(A0), Y0 = CY + RY * std::sin(A0);
    if (Connect)
      Line(X0, Y0);
    else
      Move(X0, Y0);
    int Segments = std::max(1, int(std::ceil(std::fabs(Sweep) / (kPi / 2) - 1e-9)));
    double Step = Sweep / Segments;
    double K = 4.0 / 3.0 * std::tan(Step / 4);
    double A = A0;
    for (int i = 0; i < Segments; ++i) {
      double C0 = std::cos(A), S0 = std::sin(A), C1 = std::cos(A + Step), S1 = std::sin(A + Step);
      Curve(CX + RX * (C0 - K * S0), CY + RY * (S0 + K * C0), CX + RX * (C1 + K * S1), CY + RY * (S1 - K * C1),
            CX + RX * C1, CY + RY * S1);
      A += Step;
    }
  }

  // Fills and strokes the path built, unless a path bracket is open.
  void Paint(bool Fill, bool Stroke, int32_t FillMode) {
    if (Recording) return;
    TState& S = Cv.FState;
    bool DoFill = Fill && S.Brush.GetStyle() != bsClear;
    bool DoStroke = Stroke && S.Pen.GetStyle() != psClear;
    if (!DoFill && !DoStroke) {
      cairo_new_path(Cr);
      return;
    }
    bool Mix = S.Pen.GetMode() != pmCopy;
    if (DoFill) {
      cairo_set_fill_rule(Cr, FillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
      if (Mix) {
        MixPath(false, S.Brush.GetColor());
      } else {
        SetBrushSource(S.Brush);
        if (DoStroke)
          cairo_fill_preserve(Cr);
        else
          cairo_fill(Cr);
      }
    }
    if (DoStroke) {
      SetupStroke();
      if (Mix) {
        MixPath(true, S.Pen.GetColor());
      } else {
        StrokeWithPen();
      }
    }
    cairo_new_path(Cr);
  }

  void SetSolid(TColor C) {
    double R, G, B;
    ColorParts(C, R, G, B);
    cairo_set_source_rgb(Cr, R, G, B);
  }

  void SetPenSource(const TPen& P) { cairo_set_source(Cr, SolidPattern(P, P.GetColor())); }

  static cairo_pattern_t* SolidPattern(const TGraphicsObject& O, TColor Color) {
    uint64_t Key = (uint64_t(1) << 40) | ColorPixel(Color);
    if (!O.FPattern || O.FPatternKey != Key) {
      if (O.FPattern) cairo_pattern_destroy(O.FPattern);
      double R, G, B;
      ColorParts(Color, R, G, B);
      O.FPattern = cairo_pattern_create_rgb(R, G, B);
      O.FPatternKey = Key;
    }
    return O.FPattern;
  }

  void SetBrushSource(const TBrush& Br) {
    TState& S = Cv.FState;
    TBrushStyle St = Br.GetStyle();
    if (Br.GetBitmap()) {
      cairo_surface_t* Src = Br.GetBitmap()->SourceSurface(false);
      cairo_pattern_t* P = cairo_pattern_create_for_surface(Src);
      cairo_surface_destroy(Src);
      cairo_pattern_set_extend(P, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(P, CAIRO_FILTER_NEAREST);
      cairo_matrix_t M;
      cairo_matrix_init_translate(&M, -S.BrushOrg.X, -S.BrushOrg.Y);
      cairo_pattern_set_matrix(P, &M);
      cairo_set_source(Cr, P);
      cairo_pattern_destroy(P);
      return;
    }
    if (St == bsSolid || St == bsClear) {
      cairo_set_source(Cr, SolidPattern(Br, Br.GetColor()));
      return;
    }
    bool Opaque = S.BkMode == OPAQUE;
    uint64_t Key = (uint64_t(2 + St) << 56) | (uint64_t(Opaque) << 55) | (uint64_t(ColorPixel(S.BkColor)) << 24) |
                   ColorPixel(Br.GetColor());
    if (!Br.FPattern || Br.FPatternKey != Key) {
      if (Br.FPattern) cairo_pattern_destroy(Br.FPattern);
      cairo_surface_t* Tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
      uint8_t* D = cairo_image_surface_get_data(Tile);
      int Stride = cairo_image_surface_get_stride(Tile);
      uint32_t Fore = 0xFF000000u | ColorPixel(Br.GetColor());
      uint32_t Back = Opaque ? 0xFF000000u | ColorPixel(S.BkColor) : 0;
      const uint8_t* H = kHatch[St - bsHorizontal];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          uint32_t V = (H[y] & (0x80 >> x)) ? Fore : Back;
          std::memcpy(D + y * Stride + x * 4, &V, 4);
        }
      cairo_surface_mark_dirty(Tile);
      Br.FPattern = cairo_pattern_create_for_surface(Tile);
      cairo_surface_destroy(Tile);
      cairo_pattern_set_extend(Br.FPattern, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(Br.FPattern, CAIRO_FILTER_NEAREST);
      Br.FPatternKey = Key;
    }
    cairo_matrix_t M;
    cairo_matrix_init_translate(&M, -S.BrushOrg.X, -S.BrushOrg.Y);
    cairo_pattern_set_matrix(Br.FPattern, &M);
    cairo_set_source(Cr, Br.FPattern);
  }

  // Line width, caps, joins and dashes of the pen, in device pixels.
  void SetupStroke() {
    TState& S = Cv.FState;
    const TPen& P = S.Pen;
    const double* M = Cv.FM;
    double Scale = std::sqrt(std::fabs(M[0] * M[3] - M[1] * M[2]));
    bool Cosmetic = !P.GetGeometric() && P.GetWidth() <= 1;
    double Width = Cosmetic ? 1.0 : std::max(1.0, P.GetWidth() * Scale);
    cairo_set_line_width(Cr, Width);
    if (Cosmetic) {
      // One-pixel lines leave out their last pixel: no caps.
      cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
    } else {
      cairo_set_line_cap(Cr, P.GetEndCap() == pecRound    ? CAIRO_LINE_CAP_ROUND
                             : P.GetEndCap() == pecSquare ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(Cr, P.GetJoinStyle() == pjsRound   ? CAIRO_LINE_JOIN_ROUND
                              : P.GetJoinStyle() == pjsBevel ? CAIRO_LINE_JOIN_BEVEL
                                                             : CAIRO_LINE_JOIN_MITER);
    }
    cairo_set_miter_limit(Cr, S.MiterLimit);
    double Unit = Cosmetic ? 1.0 : Width;
    double Dash[16];
    int N = 0;
    switch (P.GetStyle()) {
      case psDash: Dash[0] = 18, Dash[1] = 6, N = 2; break;
      case psDot: Dash[0] = 3, Dash[1] = 3, N = 2; break;
      case psDashDot: Dash[0] = 9, Dash[1] = 6, Dash[2] = 3, Dash[3] = 6, N = 4; break;
      case psDashDotDot: Dash[0] = 9, Dash[1] = 3, Dash[2] = 3, Dash[3] = 3, Dash[4] = 3, Dash[5] = 3, N = 6; break;
      case psAlternate: Dash[0] = 1, Dash[1] = 1, N = 2; break;
      case psUserStyle:
        for (uint32_t V : P.GetUserStyle()) {
          if (N == 16) break;
          Dash[N++] = V * (P.GetGeometric() ? Scale : 1.0) / Unit;
        }
        if (N % 2) {
          for (int i = 0; i < N && N + i < 16; ++i) Dash[N + i] = Dash[i];
          N = std::min(16, 2 * N);
        }
        break;
      default: break;
    }
    bool AllZero = true;
    for (int i = 0; i < N; ++i) {
      Dash[i] *= Unit;
      if (Dash[i] > 0) AllZero = false;
    }
    cairo_set_dash(Cr, Dash, AllZero ? 0 : N, 0);
    Dashed = !AllZero && N > 0;
  }

  void StrokeWithPen() {
    TState& S = Cv.FState;
    if (Dashed && S.BkMode == OPAQUE) {
      // The gaps of a styled line show the background colour.
      cairo_save(Cr);
      cairo_set_dash(Cr, nullptr, 0, 0);
      SetSolid(S.BkColor);
      cairo_stroke_preserve(Cr);
      cairo_restore(Cr);
    }
    SetPenSource(S.Pen);
    cairo_stroke(Cr);
  }

  // Paints the current path (filled or stroked) in Color with the pen's mix mode.
  void MixPath(bool Stroke, TColor Color) {
    uint8_t Op = MixToRop3(Cv.FState.Pen.GetMode());
    cairo_path_t* Path = cairo_copy_path(Cr);
    double X1, Y1, X2, Y2;
    if (Stroke)
      cairo_stroke_extents(Cr, &X1, &Y1, &X2, &Y2);
    else
      cairo_fill_extents(Cr, &X1, &Y1, &X2, &Y2);
    cairo_surface_t* Target = cairo_get_target(Cr);
    int SW = cairo_image_surface_get_width(Target), SH = cairo_image_surface_get_height(Target);
    TRect Box{std::max(0, int(std::floor(X1))), std::max(0, int(std::floor(Y1))),
              std::min(SW, int(std::ceil(X2)) + 1), std::min(SH, int(std::ceil(Y2)) + 1)};
    if (!Box.IsEmpty()) {
      cairo_surface_t* Mask = cairo_image_surface_create(CAIRO_FORMAT_A8, Box.Width(), Box.Height());
      cairo_t* M = cairo_create(Mask);
      cairo_set_antialias(M, CAIRO_ANTIALIAS_NONE);
      cairo_translate(M, -Box.Left, -Box.Top);
      Cv.ClipOnto(M);
      cairo_append_path(M, Path);
      cairo_set_fill_rule(M, cairo_get_fill_rule(Cr));
      cairo_set_line_width(M, cairo_get_line_width(Cr));
      cairo_set_line_cap(M, cairo_get_line_cap(Cr));
      cairo_set_line_join(M, cairo_get_line_join(Cr));
      int DN = cairo_get_dash_count(Cr);
      if (DN > 0) {
        std::vector<double> D(static_cast<size_t>(DN));
        double Off;
        cairo_get_dash(Cr, D.data(), &Off);
        cairo_set_dash(M, D.data(), DN, Off);
      }
      if (Stroke)
        cairo_stroke(M);
      else
        cairo_fill(M);
      cairo_destroy(M);
      Cv.CombineMasked(Mask, Box, Op, ColorPixel(Color), nullptr);
      cairo_surface_destroy(Mask);
    }
    cairo_path_destroy(Path);
    cairo_new_path(Cr);
  }

  TCanvas& Cv;
  bool Recording;
  cairo_t* Cr = nullptr;
  bool Dashed = false;
  using TState = TCanvas::TState;
};

}  // namespace vellumo
