// Unions, exclusive unions and differences of clip outlines: the combination stays one
// outline, and what it covers (its pixel rows, and what a drawing through it paints) is
// what the rows of the operands combined cover, pixel by pixel, at several sizes, for
// stars, self-crossing outlines under both fill rules, nested, disjoint and touching
// shapes.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/CairoUtil.h"
#include "platform/graphics/Canvas.h"

using namespace vellumo;

namespace {

struct TXY {
  double X, Y;
};
using TOutlines = std::vector<std::vector<TXY>>;

// An operand: outlines in a 100 x 100 square, and its fill rule.
struct TShape {
  TOutlines Outlines;
  bool EvenOdd;
};

std::vector<TXY> Star(double CX, double CY, double R, double Turn) {
  std::vector<TXY> P;
  for (int K = 0; K < 10; ++K) {
    const double A = (Turn + K * 36) * M_PI / 180, Q = K % 2 ? 0.45 * R : R;
    P.push_back({CX + Q * std::cos(A), CY + Q * std::sin(A)});
  }
  return P;
}

// The star's five points joined every second one: its middle is wound round twice.
std::vector<TXY> Pentagram(double CX, double CY, double R, double Turn) {
  std::vector<TXY> P;
  for (int K = 0; K < 5; ++K) {
    const double A = (Turn + K * 144) * M_PI / 180;
    P.push_back({CX + R * std::cos(A), CY + R * std::sin(A)});
  }
  return P;
}

// Points at random in the square of side S at (X, Y): an outline crossing itself everywhere.
std::vector<TXY> Scribble(uint32_t Seed, int Points, double X, double Y, double S) {
  std::mt19937 Rng(Seed);
  std::vector<TXY> P;
  for (int K = 0; K < Points; ++K)
    P.push_back({X + S * double(Rng() % 10000) / 10000, Y + S * double(Rng() % 10000) / 10000});
  return P;
}

// A square of side S about (CX, CY) turned by Turn degrees.
std::vector<TXY> Square(double CX, double CY, double S, double Turn) {
  std::vector<TXY> P;
  const double A = Turn * M_PI / 180, C = std::cos(A) * S / 2, N = std::sin(A) * S / 2;
  for (const auto& [U, V] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
    P.push_back({CX + U * C - V * N, CY + U * N + V * C});
  return P;
}

TRegion ClipOf(const TShape& S, double Scale) {
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  for (const auto& P : S.Outlines) {
    for (size_t I = 0; I < P.size(); ++I)
      (I ? cairo_line_to : cairo_move_to)(Cr, P[I].X * Scale + 0.3, P[I].Y * Scale + 0.2);
    cairo_close_path(Cr);
  }
  cairo_path_t* Path = cairo_copy_path_flat(Cr);
  TRegion R = ClipRegionFromCairoPath(
      Path, S.EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING,
      TRect{-1000, -1000, 2000, 2000});
  cairo_path_destroy(Path);
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
  return R;
}

// A region of the pixel rows of R alone, as its rectangles give them.
TRegion RowsOf(const TRegion& R) {
  std::vector<cairo_rectangle_int_t> C;
  for (const TRect& Q : R.Rects()) C.push_back({Q.Left, Q.Top, Q.Width(), Q.Height()});
  return C.empty() ? TRegion() : TRegion(cairo_region_create_rectangles(C.data(), int(C.size())));
}

constexpr int kSide = 800;  // the pixels compared: 0 to kSide either way

std::vector<uint8_t> Pixels(const TRegion& R) {
  std::vector<uint8_t> P(size_t(kSide) * kSide);
  for (const TRect& Q : R.Rects())
    for (int Y = std::max(0, Q.Top); Y < std::min(kSide, Q.Bottom); ++Y)
      for (int X = std::max(0, Q.Left); X < std::min(kSide, Q.Right); ++X) P[size_t(Y) * kSide + X] = 1;
  return P;
}

// What a fill through the region as a clip paints, without antialiasing (the clip is the
// region's outlines as paths).
std::vector<uint8_t> Painted(const TRegion& R) {
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_A8, kSide, kSide);
  cairo_t* Cr = cairo_create(S);
  cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
  ClipToRegion(Cr, R);
  cairo_paint(Cr);
  cairo_surface_flush(S);
  std::vector<uint8_t> P(size_t(kSide) * kSide);
  const uint8_t* D = cairo_image_surface_get_data(S);
  const int Stride = cairo_image_surface_get_stride(S);
  for (int Y = 0; Y < kSide; ++Y)
    for (int X = 0; X < kSide; ++X) P[size_t(Y) * kSide + X] = D[Y * Stride + X] > 127;
  cairo_destroy(Cr);
  cairo_surface_destroy(S);
  return P;
}

// How far the point lies from the nearest edge of the operands (in pixels).
double FromEdges(const std::vector<TShape>& Shapes, double Scale, double X, double Y) {
  double Best = 1e9;
  for (const TShape& S : Shapes)
    for (const auto& P : S.Outlines)
      for (size_t I = 0; I < P.size(); ++I) {
        const TXY A{P[I].X * Scale + 0.3, P[I].Y * Scale + 0.2};
        const TXY B{P[(I + 1) % P.size()].X * Scale + 0.3, P[(I + 1) % P.size()].Y * Scale + 0.2};
        const double DX = B.X - A.X, DY = B.Y - A.Y, L = DX * DX + DY * DY;
        const double T = std::clamp(((X - A.X) * DX + (Y - A.Y) * DY) / L, 0.0, 1.0);
        Best = std::min(Best, std::hypot(X - A.X - T * DX, Y - A.Y - T * DY));
      }
  return Best;
}

// The pixels of Got apart from Want; Far counts those whose centres lie farther than Near
// from every edge of the operands.
int Apart(const std::vector<uint8_t>& Got, const std::vector<uint8_t>& Want,
          const std::vector<TShape>& Shapes, double Scale, int& Far, double Near) {
  int N = 0;
  for (int Y = 0; Y < kSide; ++Y)
    for (int X = 0; X < kSide; ++X)
      if (Got[size_t(Y) * kSide + X] != Want[size_t(Y) * kSide + X]) {
        ++N;
        if (FromEdges(Shapes, Scale, X + 0.5, Y + 0.5) > Near) ++Far;
      }
  return N;
}

struct TCase {
  const char* Name;
  TShape A, B;
};

std::vector<TCase> Cases() {
  return {
      {"star and a turned bar across it", {{Star(50, 50, 45, 10)}, false}, {{Square(55, 40, 30, 33)}, false}},
      {"star and the pentagram, alternate", {{Star(50, 50, 45, 10)}, false}, {{Pentagram(48, 52, 44, 20)}, true}},
      {"pentagram by winding and a star", {{Pentagram(50, 50, 46, 5)}, false}, {{Star(52, 47, 30, 30)}, false}},
      {"star nested in a turned square", {{Square(50, 50, 90, 12)}, false}, {{Star(50, 50, 25, 0)}, false}},
      {"disjoint stars", {{Star(25, 25, 20, 0)}, false}, {{Star(75, 75, 20, 17)}, false}},
      {"turned squares sharing an edge",
       {{{{10, 20}, {50, 10}, {60, 50}, {20, 60}}}, false},
       {{{{50, 10}, {90, 0}, {100, 40}, {60, 50}}}, false}},
      {"ring by the alternate rule and a star",
       {{Square(50, 50, 90, 7), Square(50, 50, 50, 7)}, true},
       {{Star(50, 50, 40, 3)}, false}},
      {"two outlines wound round alike and a bar",
       {{Square(40, 50, 60, 20), Square(60, 50, 60, 20)}, false},
       {{Square(50, 50, 20, 0), Square(50, 50, 20, 45)}, true}},
  };
}

TEST(CanvasClipCombine, CombinedOutlinesCoverWhatTheRowsCombinedCover) {
  for (const TCase& C : Cases())
    for (double Scale : {1.0, 2.7, 7.9})
      for (int32_t Mode : {RGN_OR, RGN_XOR, RGN_DIFF})
        for (bool Swap : {false, true}) {
          SCOPED_TRACE(std::string(C.Name) + " at " + std::to_string(Scale) + ", mode " +
                       std::to_string(Mode) + (Swap ? ", swapped" : ""));
          const TShape& First = Swap ? C.B : C.A;
          const TShape& Second = Swap ? C.A : C.B;
          const TRegion A = ClipOf(First, Scale), B = ClipOf(Second, Scale);
          TRegion Outline, Rows;
          Outline.Combine(A, B, Mode);
          Rows.Combine(RowsOf(A), RowsOf(B), Mode);
          ASSERT_TRUE(Rows.Outlines().empty());
          // One outline, within the combination's box.
          if (!Rows.IsEmpty()) {
            ASSERT_EQ(Outline.Outlines().size(), 1u);
            EXPECT_EQ(Outline.OwnRects().size(), 1u);
          }
          const std::vector<TShape> Shapes{First, Second};
          const std::vector<uint8_t> Want = Pixels(Rows);
          // The rows: a pixel apart only where its centre lies within a 64th of a pixel of an
          // edge (the outlines' new corners are held to a 256th of a pixel, as in a path).
          int Far = 0, FarPainted = 0;
          EXPECT_LE(Apart(Pixels(Outline), Want, Shapes, Scale, Far, 1.0 / 64), 1 + Scale);
          EXPECT_EQ(Far, 0);
          // Painted through the outline as a path, by cairo's own rule for pixels on edges:
          // apart only along the edges (within a pixel, at the thin tips), and at few pixels.
          const int PaintApart = Apart(Painted(Outline), Want, Shapes, Scale, FarPainted, 1.0);
          EXPECT_EQ(FarPainted, 0);
          EXPECT_LE(PaintApart, 24 * Scale);
          // The box holds the pixels.
          if (!Rows.IsEmpty()) {
            const TRect OB = Outline.GetBox(), RB = Rows.GetBox();
            EXPECT_TRUE(OB.Left <= RB.Left && OB.Top <= RB.Top && OB.Right >= RB.Right &&
                        OB.Bottom >= RB.Bottom);
          }
        }
}

// Outlines crossing themselves everywhere, by either rule: apart from the rows combined
// only at pixels whose centres lie within a 64th of a pixel of an edge (the rows) or within
// a pixel (painted), and those a small share of the edges' crossings with the rows (more
// of them painted: the exclusive union's slivers meet at many corners, where cairo decides
// a pixel by its own rule).
TEST(CanvasClipCombine, SelfCrossingOutlinesCombine) {
  const std::vector<TShape> Shapes{{{Scribble(1, 40, 5, 10, 80)}, false},
                                   {{Scribble(2, 40, 15, 5, 80)}, true}};
  for (double Scale : {1.0, 2.7, 7.9})
    for (int32_t Mode : {RGN_OR, RGN_XOR, RGN_DIFF})
      for (bool Swap : {false, true}) {
        SCOPED_TRACE(std::to_string(Scale) + ", mode " + std::to_string(Mode) +
                     (Swap ? ", swapped" : ""));
        const TRegion A = ClipOf(Shapes[Swap], Scale), B = ClipOf(Shapes[!Swap], Scale);
        TRegion Outline, Rows;
        Outline.Combine(A, B, Mode);
        Rows.Combine(RowsOf(A), RowsOf(B), Mode);
        ASSERT_EQ(Outline.Outlines().size(), 1u);
        double Crossings = 0;
        for (const TShape& S : Shapes)
          for (const auto& P : S.Outlines)
            for (size_t I = 0; I < P.size(); ++I)
              Crossings += std::fabs(P[(I + 1) % P.size()].Y - P[I].Y) * Scale;
        const std::vector<uint8_t> Want = Pixels(Rows);
        int Far = 0, FarPainted = 0;
        EXPECT_LE(Apart(Pixels(Outline), Want, Shapes, Scale, Far, 1.0 / 64), 1 + Crossings / 256);
        EXPECT_EQ(Far, 0);
        EXPECT_LE(Apart(Painted(Outline), Want, Shapes, Scale, FarPainted, 1.0), Crossings / 8);
        EXPECT_EQ(FarPainted, 0);
      }
}

// A combination is an operand of the next one, as clips combine in turn: a star joined
// to a bar, less a square, its exclusive union with a second star; and at each step the
// pixel queries answer what the rows hold.
TEST(CanvasClipCombine, CombinationsOfCombinationsStayOutlines) {
  const std::vector<std::pair<TShape, int32_t>> Steps = {
      {{{Square(50, 50, 30, 70)}, false}, RGN_OR},
      {{{Square(30, 60, 40, 0)}, false}, RGN_DIFF},
      {{{Star(60, 40, 35, 50)}, true}, RGN_XOR},
      {{{Pentagram(45, 55, 40, 80)}, false}, RGN_OR}};
  for (double Scale : {1.0, 3.1}) {
    SCOPED_TRACE(Scale);
    std::vector<TShape> Shapes{{{Star(50, 50, 45, 10)}, false}};
    TRegion Outline = ClipOf(Shapes[0], Scale), Rows = RowsOf(Outline);
    for (const auto& [S, Mode] : Steps) {
      SCOPED_TRACE(Mode);
      const TRegion B = ClipOf(S, Scale);
      TRegion NextOutline, NextRows;
      NextOutline.Combine(Outline, B, Mode);
      NextRows.Combine(Rows, RowsOf(B), Mode);
      Outline = NextOutline;
      Rows = NextRows;
      Shapes.push_back(S);
      ASSERT_EQ(Outline.Outlines().size(), 1u);
      int Far = 0;
      EXPECT_LE(Apart(Pixels(Outline), Pixels(Rows), Shapes, Scale, Far, 1.0 / 64), 1 + Scale);
      EXPECT_EQ(Far, 0);
      int Disagree = 0;
      const TRect Box = Rows.GetBox();
      for (int Y = Box.Top; Y < Box.Bottom; Y += 3)
        for (int X = Box.Left; X < Box.Right; X += 3)
          if (Outline.Contains(X, Y) != Rows.Contains(X, Y) &&
              FromEdges(Shapes, Scale, X + 0.5, Y + 0.5) > 1.0 / 64)
            ++Disagree;
      EXPECT_EQ(Disagree, 0);
    }
  }
}

// A combination whose outline would hold too many points becomes the rows of its pixels,
// those of the operands' rows combined; the next combination goes on from those rows.
TEST(CanvasClipCombine, CombinationPastThePointBoundBecomesRows) {
  // Two rings of 20,000 teeth each, offset: their union holds some 40,000 corners.
  const auto Teeth = [](double CX, double Turn) {
    std::vector<TXY> P;
    for (int K = 0; K < 20000; ++K) {
      const double A = (Turn + K * 0.018) * M_PI / 180, Q = K % 2 ? 40 : 42;
      P.push_back({CX + Q * std::cos(A), 50 + Q * std::sin(A)});
    }
    return P;
  };
  const std::vector<TShape> Shapes{{{Teeth(45, 0)}, false}, {{Teeth(55, 0.009)}, false}};
  for (int32_t Mode : {RGN_OR, RGN_XOR, RGN_DIFF}) {
    SCOPED_TRACE(Mode);
    const TRegion A = ClipOf(Shapes[0], 4), B = ClipOf(Shapes[1], 4);
    TRegion Got, Want;
    Got.Combine(A, B, Mode);
    Want.Combine(RowsOf(A), RowsOf(B), Mode);
    EXPECT_TRUE(Got.Outlines().empty());
    EXPECT_TRUE(Got == Want);
    // Combined again with an outline, the rows stay rows.
    const TRegion Third = ClipOf({{Star(50, 50, 30, 0)}, false}, 4);
    TRegion Next, NextWant;
    Next.Combine(Got, Third, RGN_XOR);
    NextWant.Combine(Want, RowsOf(Third), RGN_XOR);
    EXPECT_TRUE(Next.Outlines().empty());
    EXPECT_TRUE(Next == NextWant);
  }
}

// Intersections keep their operands' outlines aside while they hold few points together;
// past that they are folded into one outline, which covers what the rows in common cover.
TEST(CanvasClipCombine, IntersectionsOfManyPointsFoldIntoOneOutline) {
  const auto Circle = [](double CX, double CY) {
    std::vector<TXY> P;
    for (int K = 0; K < 16000; ++K)
      P.push_back(
          {CX + 40 * std::cos(K * 2 * M_PI / 16000), CY + 40 * std::sin(K * 2 * M_PI / 16000)});
    return P;
  };
  const std::vector<TShape> Shapes{
      {{Circle(45, 45)}, false}, {{Circle(55, 50)}, true}, {{Circle(50, 58)}, false}};
  TRegion Outline = ClipOf(Shapes[0], 5), Rows = RowsOf(Outline);
  for (size_t I = 1; I < Shapes.size(); ++I) {
    const TRegion B = ClipOf(Shapes[I], 5);
    TRegion NextOutline, NextRows;
    NextOutline.Combine(Outline, B, RGN_AND);
    NextRows.Combine(Rows, RowsOf(B), RGN_AND);
    Outline = NextOutline;
    Rows = NextRows;
    EXPECT_EQ(Outline.Outlines().size(), I == 1 ? 2u : 1u);
  }
  int Far = 0;
  EXPECT_LE(Apart(Pixels(Outline), Pixels(Rows), Shapes, 5, Far, 1.0 / 64), 6);
  EXPECT_EQ(Far, 0);
}

// Outlines reaching millions of pixels beyond any surface combine like small ones: what
// can show is what the rows give.
TEST(CanvasClipCombine, VastOutlinesCombine) {
  cairo_surface_t* Surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* Cr = cairo_create(Surface);
  // A triangle whose right-hand side, x = 300.3 - y / 10, crosses the star.
  cairo_move_to(Cr, -5e6, -5e6);
  cairo_line_to(Cr, 300.3 + 5e5, -5e6);
  cairo_line_to(Cr, 300.3 - 5e5, 5e6);
  cairo_close_path(Cr);
  cairo_path_t* Path = cairo_copy_path_flat(Cr);
  const TRegion Vast = ClipRegionFromCairoPath(Path, CAIRO_FILL_RULE_WINDING,
                                               TRect{-(1 << 24), -(1 << 24), 1 << 24, 1 << 24});
  cairo_path_destroy(Path);
  cairo_destroy(Cr);
  cairo_surface_destroy(Surface);
  ASSERT_FALSE(Vast.Outlines().empty());
  const TShape S{{Star(50, 50, 45, 10)}, false};
  const TRegion Small = ClipOf(S, 7.9);
  for (int32_t Mode : {RGN_OR, RGN_XOR, RGN_DIFF}) {
    for (bool Swap : {false, true}) {
      SCOPED_TRACE(std::to_string(Mode) + (Swap ? ", swapped" : ""));
      TRegion Got, Want;
      Got.Combine(Swap ? Small : Vast, Swap ? Vast : Small, Mode);
      const TRegion VastRows = RowsOf(Vast), SmallRows = RowsOf(Small);
      Want.Combine(Swap ? SmallRows : VastRows, Swap ? VastRows : SmallRows, Mode);
      ASSERT_EQ(Got.Outlines().size(), 1u);
      int Far = 0;
      EXPECT_LE(Apart(Pixels(Got), Pixels(Want), {S}, 7.9, Far, 1.0 / 64), 9);
      EXPECT_EQ(Far, 0);
    }
  }
}

// Combinations drawing on one series: while it lasts, each is exact; once its share for
// outlines is spent, each takes the rows; once that for rows is spent too, the operands'
// outlines count as their boxes, so that the clip shows more, never less, than the
// combination would.
TEST(CanvasClipCombine, SpentSeriesTakesTheBoxes) {
  const TShape First{{Star(40, 45, 35, 10)}, false}, Second{{Pentagram(60, 55, 35, 20)}, true};
  const TRegion A = ClipOf(First, 3), B = ClipOf(Second, 3);
  for (int32_t Mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
    SCOPED_TRACE(Mode);
    TRegion Exact, Rows;
    Rows.Combine(RowsOf(A), RowsOf(B), Mode);
    TClipWork Lasting;
    Exact.Combine(A, B, Mode, &Lasting);
    int Far = 0;
    EXPECT_LE(Apart(Pixels(Exact), Pixels(Rows), {First, Second}, 3, Far, 1.0 / 64), 4);
    EXPECT_EQ(Far, 0);
    if (Mode != RGN_AND) {
      TClipWork RowsOnly(0, TClipWork::kPictureWork);
      TRegion FromRows;
      FromRows.Combine(A, B, Mode, &RowsOnly);
      EXPECT_TRUE(FromRows.Outlines().empty());
      EXPECT_TRUE(FromRows == Rows);
    }
    // A series with nothing left: an intersection keeps its shapes aside, as ever (it
    // costs nothing); the others take the boxes.
    TClipWork Spent(0);
    TRegion Boxed;
    Boxed.Combine(A, B, Mode, &Spent);
    if (Mode == RGN_AND) {
      EXPECT_EQ(Boxed.Outlines().size(), 2u);
      EXPECT_LE(Apart(Pixels(Boxed), Pixels(Rows), {First, Second}, 3, Far, 1.0 / 64), 4);
      EXPECT_EQ(Far, 0);
      continue;
    }
    const std::vector<uint8_t> Got = Pixels(Boxed), Want = Pixels(Rows);
    size_t Missing = 0, Extra = 0;
    for (size_t I = 0; I < Got.size(); ++I)
      Missing += Want[I] && !Got[I], Extra += Got[I] && !Want[I];
    EXPECT_EQ(Missing, 0u);
    EXPECT_GT(Extra, 1000u);
  }
}

}  // namespace
