/*
 * Draws small pictures through the TGP drawing classes and checks the pixels they leave, along
 * with matrix arithmetic, path points, stored alpha and font metrics. Three tests build a table of
 * cases and hand it to RunCases, which runs each drawing function on a fresh white bitmap and then
 * compares sampled pixels and counts of exact colours. The other tests call the classes directly,
 * because they look at returned values or at whole runs of pixels. Drawing takes TGPColor values
 * while the bitmap answers in TColor, so a drawing names Red where its check names clRed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/graphics/GdiPlus.h"

using namespace vellumo;

namespace {

// A pixel to look up after the drawing. With the default tolerance of 0 the colour must match
// exactly; blended or interpolated colours need a few levels of slack per channel.
struct TSample {
  int X, Y;
  TColor Color;
  int Tolerance = 0;
};
// Bounds on how many pixels have exactly this colour, both ends included. Equal bounds demand an
// exact count; curved shapes get a range around their area.
struct TCount {
  TColor Color;
  int Min, Max;
};
// One row of a test table. Either list may be empty, and then that kind of check is skipped for
// the case.
struct TCase {
  const char* Name;
  // Runs later, inside RunCases, so a lambda stored here must hold copies of what it needs from
  // the place that built it.
  std::function<void(TGPGraphics&)> Draw;
  std::vector<TSample> Samples;
  std::vector<TCount> Counts;
};

// These carry alpha in the top byte, then red, green and blue, so they can't be compared with what
// TBitmap::GetPixel returns. The three-argument MakeColor gives an opaque colour.
constexpr TGPColor Red = MakeColor(255, 0, 0), Blue = MakeColor(0, 0, 255), Black = MakeColor(0, 0, 0);

// Compares exactly, so a pixel that anti-aliasing or blending has shaded counts for neither of the
// colours it lies between.
int CountColor(TBitmap& B, TColor C) {
  int N = 0;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) N += B.GetPixel(x, y) == C;
  return N;
}

// Holds when no single channel differs by more than Tol; the differences are not added up.
bool Near(TColor A, TColor B, int Tol) {
  return std::abs(GetRValue(A) - GetRValue(B)) <= Tol && std::abs(GetGValue(A) - GetGValue(B)) <= Tol &&
         std::abs(GetBValue(A) - GetBValue(B)) <= Tol;
}

// Works through the table with a new bitmap and graphics per case, so a clip, transform or mode
// set by one case cannot reach the next. Failed expectations don't stop the loop, and the trace
// names the case they came from.
void RunCases(const std::vector<TCase>& Cases) {
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TBitmap B(40, 40, pf32bit);
    {
      // The inner block ends the graphics object before the pixels are read back.
      TGPGraphics G(B);
      G.Clear(MakeColor(255, 255, 255));
      T.Draw(G);
    }
    for (const TSample& S : T.Samples)
      EXPECT_TRUE(Near(B.GetPixel(S.X, S.Y), S.Color, S.Tolerance))
          << "at " << S.X << "," << S.Y << ": " << std::hex << B.GetPixel(S.X, S.Y) << " wanted " << S.Color;
    for (const TCount& C : T.Counts) {
      int N = CountColor(B, C.Color);
      EXPECT_GE(N, C.Min) << "colour " << std::hex << C.Color << std::dec << " count " << N;
      EXPECT_LE(N, C.Max) << "colour " << std::hex << C.Color << std::dec << " count " << N;
    }
  }
}

// A 2x2 image: red, lime / blue, black.
std::unique_ptr<TGPBitmap> Quadrants() {
  auto B = std::make_unique<TGPBitmap>(2, 2);
  B->SetPixel(0, 0, Red);
  B->SetPixel(1, 0, MakeColor(0, 255, 0));
  B->SetPixel(0, 1, Blue);
  B->SetPixel(1, 1, Black);
  return B;
}

// Two 20 x 20 squares that share a 10 x 10 corner. Winding fill paints the union, 400 + 400 - 100
// = 700 pixels; alternate fill leaves out the shared part as well, giving 600.
TGPGraphicsPath TwoSquares(TGPFillMode Mode) {
  TGPGraphicsPath P(Mode);
  P.AddRectangle(TGPRectF{0, 0, 20, 20});
  P.AddRectangle(TGPRectF{10, 10, 20, 20});
  return P;
}

}  // namespace

TEST(GdiPlus, FillsPensAndCaps) {
  // The line runs across the whole 40 pixel width, so a solid pen of width 2 paints 40 x 2 = 80
  // pixels, in rows 9 and 10. The pen is captured by value because the returned function runs
  // after the argument is gone.
  auto Line = [](TGPPen Pen) {
    return [Pen](TGPGraphics& G) { G.DrawLine(Pen, 0, 10, 40, 10); };
  };
  // Dash lengths scale with the pen width. At width 2 a dash of 3 on and 1 off is 6 pixels on and
  // 2 off, so 40 pixels hold five periods and 30 x 2 = 60 black pixels. Dots are 2 on and 2 off,
  // giving 20 x 2 = 40.
  auto Dashed = [](float Width, TGPDashStyle Style) {
    TGPPen P(Black, Width);
    P.SetDashStyle(Style);
    return P;
  };
  // Pattern and offset are in pen widths too. At width 4 the pattern {1, 1} is 4 pixels on and 4
  // off; an offset of 0.5 starts 2 pixels into the first dash, so the gap begins at x = 2 and the
  // next dash at x = 6.
  auto Custom = [](float Width, std::vector<float> Pattern, float Offset) {
    TGPPen P(Black, Width);
    P.SetDashPattern(Pattern.data(), int32_t(Pattern.size()));
    P.SetDashOffset(Offset);
    return P;
  };
  // The bare line is 20 long and 6 wide, 120 pixels with flat caps. Square caps add half the width
  // at both ends, 26 x 6 = 156. Round caps add two half discs of radius 3, about 28 pixels, which
  // is why their count is a range.
  auto Capped = [](TGPLineCap Cap) {
    return [Cap](TGPGraphics& G) {
      TGPPen P(Black, 6);
      P.SetLineCap(Cap, Cap, DashCapFlat);
      G.DrawLine(P, 10, 20, 30, 20);
    };
  };
  // An upturned V with its apex at (20, 15). Half the angle between the legs has a sine of about
  // 0.447, so the miter is about 2.24 times the pen width: a limit of 10 lets it through and 1.5
  // does not. The full miter tip reaches about y = 8.3, a round join y = 12 and a bevel about y =
  // 13.7, and the samples at rows 11, 13 and 14 tell them apart.
  auto Joined = [](TGPLineJoin Join, float Limit) {
    return [Join, Limit](TGPGraphics& G) {
      TGPPen P(Black, 6);
      P.SetLineJoin(Join);
      P.SetMiterLimit(Limit);
      TGPPointF Pts[] = {{10, 35}, {20, 15}, {30, 35}};
      G.DrawLines(P, Pts, 3);
    };
  };
  // Filled shapes leave out their right and bottom edges: the rectangle at 5 with size 10 covers
  // pixels 5 to 14, which is 100 in all. The translucent case mixes alpha 128 red with white,
  // leaving 255 - 128 = 127 in green and blue.
  std::vector<TCase> Cases = {
      {"solid rectangle",
       [](TGPGraphics& G) { G.FillRectangle(TGPSolidBrush(Red), 5, 5, 10, 10); },
       {{5, 5, clRed}, {14, 14, clRed}, {15, 15, clWhite}}, {{clRed, 100, 100}}},
      {"alternate fill",
       [](TGPGraphics& G) { G.FillPath(TGPSolidBrush(Red), TwoSquares(FillModeAlternate)); },
       {{15, 15, clWhite}, {5, 5, clRed}}, {{clRed, 600, 600}}},
      {"winding fill",
       [](TGPGraphics& G) { G.FillPath(TGPSolidBrush(Red), TwoSquares(FillModeWinding)); },
       {{15, 15, clRed}}, {{clRed, 700, 700}}},
      {"translucent fill blends", [](TGPGraphics& G) { G.FillRectangle(TGPSolidBrush(MakeColor(128, 255, 0, 0)), 0, 0, 10, 10); },
       {{5, 5, RGB(255, 127, 127), 1}}, {}},
      {"solid line", Line(TGPPen(Black, 2)), {{0, 9, clBlack}, {0, 10, clBlack}, {0, 11, clWhite}},
       {{clBlack, 80, 80}}},
      {"dash: 3 on, 1 off in pen widths", Line(Dashed(2, DashStyleDash)),
       {{0, 10, clBlack}, {5, 10, clBlack}, {6, 10, clWhite}, {8, 10, clBlack}}, {{clBlack, 60, 60}}},
      {"dot", Line(Dashed(2, DashStyleDot)), {{0, 10, clBlack}, {2, 10, clWhite}, {4, 10, clBlack}},
       {{clBlack, 40, 40}}},
      {"custom dash", Line(Custom(4, {1, 1}, 0)), {{0, 10, clBlack}, {4, 10, clWhite}}, {{clBlack, 80, 80}}},
      {"custom dash with offset", Line(Custom(4, {1, 1}, 0.5f)), {{0, 10, clBlack}, {2, 10, clWhite}, {6, 10, clBlack}},
       {}},
      {"zero-width pen draws one pixel", Line(TGPPen(Black, 0)), {{0, 10, clBlack}}, {{clBlack, 40, 40}}},
      {"flat caps", Capped(LineCapFlat), {{10, 20, clBlack}, {9, 20, clWhite}, {30, 20, clWhite}},
       {{clBlack, 120, 120}}},
      {"square caps", Capped(LineCapSquare), {{7, 20, clBlack}, {32, 20, clBlack}}, {{clBlack, 156, 156}}},
      {"round caps", Capped(LineCapRound), {{8, 20, clBlack}, {7, 17, clWhite}}, {{clBlack, 126, 149}}},
      {"miter join", Joined(LineJoinMiter, 10), {{20, 11, clBlack}}, {}},
      {"miter limit", Joined(LineJoinMiter, 1.5f), {{20, 11, clWhite}}, {}},
      {"bevel join", Joined(LineJoinBevel, 10), {{20, 11, clWhite}, {20, 14, clBlack}}, {}},
      {"round join", Joined(LineJoinRound, 10), {{20, 11, clWhite}, {20, 13, clBlack}}, {}},
      {"ellipse", [](TGPGraphics& G) { G.FillEllipse(TGPSolidBrush(Red), 10, 10, 20, 20); },
       {{20, 20, clRed}, {10, 10, clWhite}}, {{clRed, 290, 340}}},
      {"pie of a quarter, clockwise from east",
       [](TGPGraphics& G) {
         TGPGraphicsPath P;
         // Angles start at east and grow clockwise because y points down, so this is the lower
         // right quarter of a circle of radius 20. Its area is about 314 pixels, inside the range
         // allowed.
         P.AddPie(0, 0, 40, 40, 0, 90);
         G.FillPath(TGPSolidBrush(Red), P);
       },
       {{30, 30, clRed}, {30, 10, clWhite}, {10, 30, clWhite}}, {{clRed, 280, 360}}},
      {"source copy replaces alpha too",
       [](TGPGraphics& G) {
         // Blending a colour of alpha 0 would leave the white as it was. Source copy stores it
         // over the white instead, and the pixel then reads back as black.
         G.SetCompositingMode(CompositingModeSourceCopy);
         G.FillRectangle(TGPSolidBrush(MakeColor(0, 255, 0, 0)), 0, 0, 10, 10);
       },
       {{5, 5, clBlack}}, {}},
  };
  RunCases(Cases);
}

TEST(GdiPlus, GradientsTexturesAndImages) {
  std::vector<TCase> Cases = {
      {"linear gradient black to white",
       [](TGPGraphics& G) {
         // With the half offset a pixel is sampled at its centre, so pixel x stands for x + 0.5.
         // Over 40 pixels that gives 0.5 / 40 * 255 = 3 at the left end, 131 at pixel 20 and 252
         // at pixel 39.
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         TGPLinearGradientBrush B({0, 0}, {40, 0}, Black, MakeColor(255, 255, 255));
         G.FillRectangle(B, 0, 0, 40, 40);
       },
       {{0, 5, RGB(3, 3, 3), 4}, {20, 5, RGB(131, 131, 131), 6}, {39, 5, RGB(252, 252, 252), 4}}, {}},
      {"interpolation colours",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         // The two end colours given here are replaced by the colour list below; if they were
         // still used the samples would come out black.
         TGPLinearGradientBrush B({0, 0}, {40, 0}, Black, Black);
         TGPColor C[] = {Red, MakeColor(0, 255, 0), Blue};
         float P[] = {0, 0.5f, 1};
         EXPECT_EQ(B.SetInterpolationColors(C, P, 3), Ok);
         G.FillRectangle(B, 0, 0, 40, 40);
       },
       {{0, 5, clRed, 16}, {20, 5, clLime, 16}, {39, 5, clBlue, 16}}, {}},
      {"gradient tiles beyond its end",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         // The gradient is 20 long and the fill is 40, so it repeats. Pixel 19 lies at 19.5 / 20,
         // near white at 249, and pixel 20 starts the next tile at 0.5 / 20, near black at 6.
         TGPLinearGradientBrush B({0, 0}, {20, 0}, Black, MakeColor(255, 255, 255));
         G.FillRectangle(B, 0, 0, 40, 40);
       },
       {{19, 5, RGB(249, 249, 249), 8}, {20, 5, RGB(6, 6, 6), 8}}, {}},
      {"gradient with flipped tiles mirrors",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         TGPLinearGradientBrush B({0, 0}, {20, 0}, Black, MakeColor(255, 255, 255));
         // The second tile runs backwards, so pixel 20 repeats the shade of pixel 19 and black
         // returns at pixel 39.
         B.SetWrapMode(WrapModeTileFlipX);
         G.FillRectangle(B, 0, 0, 40, 40);
       },
       {{19, 5, RGB(249, 249, 249), 8}, {20, 5, RGB(249, 249, 249), 8}, {39, 5, RGB(6, 6, 6), 8}}, {}},
      {"texture brush tiles",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         auto Q = Quadrants();
         // A 2 x 2 tile fits 25 times into the 10 x 10 fill, and each tile holds one red pixel.
         TGPTextureBrush B(*Q);
         G.FillRectangle(B, 0, 0, 10, 10);
       },
       {{0, 0, clRed}, {1, 0, clLime}, {2, 0, clRed}, {0, 1, clBlue}, {9, 9, clBlack}, {10, 10, clWhite}},
       {{clRed, 25, 25}}},
      {"texture brush scaled",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         G.SetInterpolationMode(InterpolationModeNearestNeighbor);
         auto Q = Quadrants();
         TGPTextureBrush B(*Q, WrapModeTile);
         // Texels grow to 10 x 10 blocks and the tile repeats every 20 pixels, so (22, 22) is red
         // again. Nearest neighbour sampling keeps the block edges hard enough for exact colour
         // checks.
         B.ScaleTransform(10, 10);
         G.FillRectangle(B, 0, 0, 40, 40);
       },
       {{2, 2, clRed}, {12, 2, clLime}, {2, 12, clBlue}, {12, 12, clBlack}, {22, 22, clRed}}, {}},
      {"texture brush clamped shows once",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         auto Q = Quadrants();
         // Clamping leaves the fill unpainted beyond the 2 x 2 image, so (5, 5) stays white
         // although the rectangle covers it.
         TGPTextureBrush B(*Q, WrapModeClamp);
         G.FillRectangle(B, 0, 0, 10, 10);
       },
       {{0, 0, clRed}, {5, 5, clWhite}}, {}},
      // Offsets far beyond the drawing library's fixed-point range: a tiled image moved by
      // whole periods looks as at home, an untiled one is off the picture, and either way the
      // graphics goes on drawing.
      {"texture brush tiled from far away",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         auto Q = Quadrants();
         TGPTextureBrush B(*Q, WrapModeTile);
         // Both offsets are powers of two, 2 to the 25th and 26th, so a float holds them exactly
         // and they are whole multiples of the 2 pixel tile.
         B.TranslateTransform(-33554432.0f, 67108864.0f);
         G.FillRectangle(B, 0, 0, 10, 10);
         G.FillRectangle(TGPSolidBrush(Red), 30, 30, 5, 5);
       },
       {{0, 0, clRed}, {1, 0, clLime}, {0, 1, clBlue}, {9, 9, clBlack}, {32, 32, clRed}}, {}},
      {"texture brush clamped far away",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         auto Q = Quadrants();
         TGPTextureBrush B(*Q, WrapModeClamp);
         B.TranslateTransform(0, -33554432.0f);
         G.FillRectangle(B, 0, 0, 10, 10);
         G.FillRectangle(TGPSolidBrush(Red), 30, 30, 5, 5);
       },
       {{0, 0, clWhite}, {5, 5, clWhite}, {32, 32, clRed}}, {}},
      {"image nearest neighbour",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         G.SetInterpolationMode(InterpolationModeNearestNeighbor);
         auto Q = Quadrants();
         G.DrawImage(*Q, 0, 0, 20, 20);
       },
       {{0, 0, clRed}, {19, 0, clLime}, {0, 19, clBlue}, {19, 19, clBlack}},
       {{clRed, 100, 100}, {clBlack, 100, 100}}},
      // Blended inside, and up to its edges its own colours: no white from beyond the
      // picture is blended into its edge pixels.
      {"image bilinear blends inside",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         // The middle is the mean of red, lime, blue and black, about 64 in each channel. Sample
         // centres lie 5 pixels in from the edges, so pure red is expected in a corner of about 5
         // x 5 pixels. The white count of 1600 - 400 = 1200 shows that the image fills its
         // rectangle and stays inside it.
         G.SetInterpolationMode(InterpolationModeBilinear);
         auto Q = Quadrants();
         G.DrawImage(*Q, 0, 0, 20, 20);
       },
       {{10, 10, RGB(64, 64, 64), 16}, {0, 0, clRed}, {19, 19, clBlack}, {20, 20, clWhite}},
       {{clRed, 1, 36}, {clWhite, 1200, 1200}}},
      {"image with an alpha multiplier",
       [](TGPGraphics& G) {
         auto I = std::make_unique<TGPBitmap>(1, 1);
         I->SetPixel(0, 0, Red);
         TGPImageAttributes A;
         // The 0.5 on the diagonal halves alpha and leaves the colours alone, so opaque red over
         // white gives about (255, 127, 127).
         float M[5][5] = {{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 0.5f, 0}, {0, 0, 0, 0, 1}};
         A.SetColorMatrix(M);
         A.SetWrapMode(WrapModeTileFlipXY);
         G.DrawImage(*I, TGPRectF{0, 0, 10, 10}, 0, 0, 1, 1, UnitPixel, &A);
       },
       {{5, 5, RGB(255, 127, 127), 2}}, {{RGB(255, 127, 127), 95, 100}}},
      {"image with a colour matrix swapping red and blue",
       [](TGPGraphics& G) {
         auto I = std::make_unique<TGPBitmap>(1, 1);
         I->SetPixel(0, 0, Red);
         TGPImageAttributes A;
         // Rows are the incoming channels and columns the outgoing ones: row 0 sends red to the
         // blue column and row 2 sends blue to the red column.
         float M[5][5] = {{0, 0, 1, 0, 0}, {0, 1, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}};
         A.SetColorMatrix(M);
         A.SetWrapMode(WrapModeTileFlipXY);
         G.DrawImage(*I, TGPRectF{0, 0, 10, 10}, 0, 0, 1, 1, UnitPixel, &A);
       },
       {{5, 5, clBlue}}, {}},
      {"image over caller rows, flipped",
       [](TGPGraphics& G) {
         G.SetPixelOffsetMode(PixelOffsetModeHalf);
         G.SetInterpolationMode(InterpolationModeNearestNeighbor);
         // Two rows, bottom-up as a bitmap stores them: row 0 red, row 1 blue (B, G, R, A).
         static uint8_t Rows[8] = {0, 0, 255, 255, 255, 0, 0, 255};
         // The image reads the caller's array rather than a copy, so the array has to outlive it.
         // The stride of 4 bytes is exactly one 32-bit pixel.
         auto I = TGPBitmap::FromScan0(1, 2, 4, PixelFormat32bppARGB, Rows);
         ASSERT_TRUE(I);
         // A half turn followed by a mirror in x amounts to an upside-down flip, which brings row
         // 1, blue, to the top. The flip must not rewrite the caller's bytes: after the change
         // below, row 0 is lime and still shows at the bottom.
         I->RotateFlip(Rotate180FlipX);
         G.DrawImage(*I, 0, 0, 10, 20);
         Rows[2] = 0;  // later changes to the rows show
         Rows[1] = 255;
         G.DrawImage(*I, 20, 0, 10, 20);
       },
       {{5, 2, clBlue}, {5, 15, clRed}, {25, 15, clLime}}, {}},
      {"anti-aliasing on gives edge shades",
       [](TGPGraphics& G) {
         G.SetSmoothingMode(SmoothingModeAntiAlias);
         // The triangle's area is 40 * 40 / 2 = 800, an upper bound for pure black, since pixels
         // cut by an edge get a shade in between.
         TGPPointF P[] = {{0, 0}, {40, 13}, {0, 40}};
         G.FillPolygon(TGPSolidBrush(Black), P, 3);
       },
       {}, {{clBlack, 400, 800}}},
  };
  RunCases(Cases);
  // With anti-aliasing off only two colours appear.
  TBitmap B(40, 40, pf32bit);
  // The same triangle drawn twice, without and with anti-aliasing. In the first picture black and
  // white must add up to the full 40 x 40 = 1600 pixels; in the second more than 20 pixels must be
  // neither.
  TGPGraphics G(B);
  G.Clear(MakeColor(255, 255, 255));
  TGPPointF P[] = {{0, 0}, {40, 13}, {0, 40}};
  G.FillPolygon(TGPSolidBrush(Black), P, 3);
  EXPECT_EQ(CountColor(B, clBlack) + CountColor(B, clWhite), 1600);
  TBitmap A(40, 40, pf32bit);
  TGPGraphics GA(A);
  GA.Clear(MakeColor(255, 255, 255));
  GA.SetSmoothingMode(SmoothingModeAntiAlias);
  GA.FillPolygon(TGPSolidBrush(Black), P, 3);
  EXPECT_GT(1600 - CountColor(A, clBlack) - CountColor(A, clWhite), 20);
}

TEST(GdiPlus, ClippingTransformsAndStates) {
  std::vector<TCase> Cases = {
      {"clip intersect of two rectangles",
       [](TGPGraphics& G) {
         G.SetClip(TGPRectF{0, 0, 20, 20});
         // The rectangles overlap from 10 to 20 both ways, so 100 pixels stay open to the fill.
         G.SetClip(TGPRectF{10, 10, 20, 20}, CombineModeIntersect);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 40, 40);
       },
       {{10, 10, clRed}, {19, 19, clRed}, {5, 5, clWhite}, {25, 25, clWhite}}, {{clRed, 100, 100}}},
      {"clip replace",
       [](TGPGraphics& G) {
         G.SetClip(TGPRectF{0, 0, 20, 20});
         G.SetClip(TGPRectF{30, 30, 5, 5}, CombineModeReplace);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 40, 40);
       },
       {{32, 32, clRed}, {5, 5, clWhite}}, {{clRed, 25, 25}}},
      {"clip exclude",
       [](TGPGraphics& G) {
         G.ExcludeClip(TGPRectF{0, 0, 20, 40});
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 40, 40);
       },
       {{5, 5, clWhite}, {25, 5, clRed}}, {{clRed, 800, 800}}},
      {"clip by an elliptic path is not anti-aliased",
       [](TGPGraphics& G) {
         // Smoothing applies to drawing, but the clip's edge must stay hard: the disc covers about
         // 1257 pixels and leaves about 343 white. The fill reaches 5 units past the picture on
         // every side so that its own smoothed edges cannot disturb the counts.
         G.SetSmoothingMode(SmoothingModeAntiAlias);
         TGPGraphicsPath P;
         P.AddEllipse(0, 0, 40, 40);
         G.SetClip(P);
         G.FillRectangle(TGPSolidBrush(Red), -5, -5, 50, 50);
       },
       {{20, 20, clRed}, {0, 0, clWhite}}, {{clRed, 1200, 1300}, {clWhite, 300, 400}}},
      {"region union and xor",
       [](TGPGraphics& G) {
         TGPRegion R(TGPRectF{0, 0, 20, 20});
         // Xor drops the shared 10 x 10 corner from both squares: 400 + 400 - 200 = 600.
         R.Xor(TGPRegion(TGPRectF{10, 10, 20, 20}));
         G.SetClip(R);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 40, 40);
       },
       {{5, 5, clRed}, {15, 15, clWhite}, {25, 25, clRed}}, {{clRed, 600, 600}}},
      {"region complement",
       [](TGPGraphics& G) {
         TGPRegion R(TGPRectF{0, 0, 10, 10});
         // Complement keeps the part of the argument that lies outside R, here 400 - 100 = 300
         // pixels, with a hole where R was.
         R.Complement(TGPRegion(TGPRectF{0, 0, 20, 20}));
         G.FillRegion(TGPSolidBrush(Red), R);
       },
       {{5, 5, clWhite}, {15, 15, clRed}}, {{clRed, 300, 300}}},
      {"saved state brings back clip and transform",
       [](TGPGraphics& G) {
         TGPGraphicsState S = G.Save();
         G.SetClip(TGPRectF{0, 0, 5, 5});
         G.TranslateTransform(100, 100);
         TGPGraphicsState Inner = G.Save();
         G.ScaleTransform(3, 3);
         // Restoring the outer state undoes both the small clip and the translation. Had either
         // stayed, the fill below would be cut to 25 pixels or land off the picture.
         EXPECT_EQ(G.Restore(S), Ok);
         EXPECT_EQ(G.Restore(Inner), InvalidParameter);  // dropped with the outer restore
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 10, 10);
       },
       {{9, 9, clRed}}, {{clRed, 100, 100}}},
      {"append applies last",
       [](TGPGraphics& G) {
         G.ScaleTransform(2, 2);
         // The translation acts after the scale, so the edge from 0 to 5 becomes 0 to 10 and then
         // 5 to 15.
         G.TranslateTransform(5, 5, MatrixOrderAppend);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 5, 5);
       },
       {{5, 5, clRed}, {14, 14, clRed}}, {{clRed, 100, 100}}},
      {"prepend applies first",
       [](TGPGraphics& G) {
         G.ScaleTransform(2, 2);
         // Without an order the translation acts before the scale: 0 to 5 moves to 5 to 10 and
         // then doubles to 10 to 20.
         G.TranslateTransform(5, 5);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 5, 5);
       },
       {{10, 10, clRed}, {19, 19, clRed}}, {{clRed, 100, 100}}},
      {"rotation by 90 degrees, clockwise",
       [](TGPGraphics& G) {
         // The rotation is prepended and so acts first, taking (x, y) to (-y, x); the shift then
         // makes it (20 - y, x). The 10 x 5 rectangle ends up between x = 15 and 20 and y = 0 and
         // 10. Without the shift it would lie left of the picture.
         G.TranslateTransform(20, 0);
         G.RotateTransform(90);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 10, 5);
       },
       {{17, 5, clRed}, {12, 5, clWhite}}, {{clRed, 50, 50}}},
      {"clip follows the transform in force when set",
       [](TGPGraphics& G) {
         G.ScaleTransform(2, 2);
         // The clip becomes 10 x 10 device pixels here, and resetting the transform afterwards
         // doesn't shrink it.
         G.SetClip(TGPRectF{0, 0, 5, 5});
         G.ResetTransform();
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 40, 40);
       },
       {}, {{clRed, 100, 100}}},
      {"page unit points",
       [](TGPGraphics& G) {
         // A point is 1/72 inch, so at 96 dots per inch 15 points are 15 * 96 / 72 = 20 pixels and
         // the square has 400.
         G.SetPageUnit(UnitPoint);
         G.FillRectangle(TGPSolidBrush(Red), 0, 0, 15, 15);  // 20 pixels
       },
       {}, {{clRed, 400, 400}}},
  };
  RunCases(Cases);
}

TEST(GdiPlus, MatricesAndPaths) {
  // The arguments are the two rows of the linear part, then the shift: (1, 1) goes to (2 + 10, 3 +
  // 20) = (12, 23). P keeps that result, and the inverse must bring it back to (1, 1).
  TGPMatrix M(2, 0, 0, 3, 10, 20);
  TGPPointF P{1, 1};
  M.TransformPoints(&P, 1);
  EXPECT_EQ(P, (TGPPointF{12, 23}));
  TGPMatrix I = M;
  ASSERT_EQ(I.Invert(), Ok);
  I.TransformPoints(&P, 1);
  EXPECT_NEAR(P.X, 1, 1e-5);
  EXPECT_NEAR(P.Y, 1, 1e-5);
  // A zero linear part has determinant 0, so there is no inverse to give.
  TGPMatrix S(0, 0, 0, 0, 1, 1);
  EXPECT_EQ(S.Invert(), InvalidParameter);
  TGPMatrix R;
  R.Rotate(90);
  TGPPointF V{1, 0};
  R.TransformVectors(&V, 1);
  EXPECT_NEAR(V.X, 0, 1e-6);
  EXPECT_NEAR(V.Y, 1, 1e-6);  // clockwise on the page: x turns into y
  TGPMatrix A;
  A.Translate(5, 0);
  // Appended, the scale also doubles the shift, taking the origin to 5 and then to 10. Prepended,
  // it would leave the origin at 5.
  A.Scale(2, 2, MatrixOrderAppend);
  TGPPointF O{0, 0};
  A.TransformPoints(&O, 1);
  EXPECT_EQ(O, (TGPPointF{10, 0}));

  TGPGraphicsPath Path;
  Path.AddLine(0, 0, 10, 0);
  Path.AddLine(10, 10, 0, 10);  // joins the open figure with a line
  Path.CloseFigure();
  Path.AddRectangle(TGPRectF{20, 20, 5, 5});
  // 0 starts a figure, 1 is a line point and 0x80 marks the point that closes a figure. Closing
  // sets that flag on the last point and adds none, so both figures have four entries.
  std::vector<uint8_t> Types = {0, 1, 1, 0x81, 0, 1, 1, 0x81};
  EXPECT_EQ(Path.GetPathTypes(), Types);
  TGPRectF B;
  Path.GetBounds(B);
  EXPECT_EQ(B, (TGPRectF{0, 0, 25, 25}));
  // A zero-length line keeps both points.
  TGPGraphicsPath Dot;
  Dot.AddLine(3, 3, 3, 3);
  EXPECT_EQ(Dot.GetPointCount(), 2);
  // From here on the calls are given unusable arguments and must refuse them by status, or by a
  // null bitmap. A Bezier run takes one start point and three more per curve, so two points can't
  // form one.
  TGPPointF Bad[] = {{0, 0}, {1, 1}};
  EXPECT_EQ(Path.AddBeziers(Bad, 2), InvalidParameter);
  TGPPen Pen(Black, 1);
  // A dash length of zero is refused even next to a valid one.
  float Zero[] = {1, 0};
  EXPECT_EQ(Pen.SetDashPattern(Zero, 2), InvalidParameter);
  TGPLinearGradientBrush G({0, 0}, {1, 0}, Black, Black);
  TGPColor C[] = {Black, Black};
  // Colour positions have to begin at 0; this list begins at 0.2.
  float Pos[] = {0.2f, 1};
  EXPECT_EQ(G.SetInterpolationColors(C, Pos, 2), InvalidParameter);
  EXPECT_EQ(G.SetWrapMode(WrapModeClamp), InvalidParameter);
  // Four 32-bit pixels need 16 bytes, twice the stride given. Bad merely lends a non-null address,
  // so the refusal comes from the stride.
  EXPECT_EQ(TGPBitmap::FromScan0(4, 4, 8, PixelFormat32bppARGB, Bad ? reinterpret_cast<uint8_t*>(Bad) : nullptr),
            nullptr);  // stride shorter than a row
}

TEST(GdiPlus, ImageGraphicsKeepsAlpha) {
  // A new image starts out fully transparent, so half-opaque blue drawn on it must keep alpha 128
  // with blue still read back as 255, not scaled down by the alpha.
  TGPBitmap Img(10, 10);
  {
    TGPGraphics G(Img);
    G.FillRectangle(TGPSolidBrush(MakeColor(128, 0, 0, 255)), 0, 0, 5, 10);
  }
  TGPColor C;
  ASSERT_EQ(Img.GetPixel(2, 2, C), Ok);
  EXPECT_NEAR(double(C >> 24), 128, 1);
  EXPECT_EQ(C & 0xFF, 255u);
  ASSERT_EQ(Img.GetPixel(7, 2, C), Ok);
  EXPECT_EQ(C, 0u);  // untouched: transparent
  EXPECT_EQ(Img.GetPixel(10, 0, C), InvalidParameter);
  // A bitmap made from a 32-bit platform bitmap takes its fourth byte as alpha.
  TBitmap Src(1, 1, pf32bit);
  // Byte order is blue, green, red, alpha: red at alpha 64. Red must come back as 255, so the
  // colour is not reduced by its alpha.
  uint8_t Px[4] = {0, 0, 255, 64};
  std::copy(Px, Px + 4, Src.ScanLine(0));
  TGPBitmap FromSrc(Src);
  ASSERT_EQ(FromSrc.GetPixel(0, 0, C), Ok);
  EXPECT_EQ(C >> 24, 64u);
  EXPECT_EQ((C >> 16) & 0xFF, 255u);
}

// Pictures whose edges meet inside a pixel (a scan cut into bands, each band its own
// picture) cover every pixel between them: the pixel row on a boundary goes to one of the
// two, where each covering part of it let the white below show through as a light seam.
// Upright, flipped, turned a quarter, and drawn larger or smaller than their samples.
TEST(GdiPlus, PicturesThatMeetCoverThePixelsBetweenThem) {
  struct TRow {
    const char* Name;
    // Places the stack of bands off the pixel grid. The turned one swaps x and y, so its bands
    // follow one another across columns instead of down rows.
    TGPMatrix World;
    int Samples;  // rows of each band's picture
  };
  const TRow Rows[] = {
      {"upright", TGPMatrix(1, 0, 0, 1, 0.3f, 0.45f), 3},
      {"flipped", TGPMatrix(1, 0, 0, -1, 0, 40.2f), 3},
      {"turned", TGPMatrix(0, 1, 1, 0, 0.7f, 0), 3},
      {"enlarged", TGPMatrix(1, 0, 0, 1, 0, 0.2f), 1},
      {"reduced", TGPMatrix(1, 0, 0, 1, 0, 0.6f), 16},
  };
  const TColor Want = RGB(40, 90, 200);
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Name);
    // The bands have one flat colour, so any other shade inside the stack can only come from the
    // white underneath.
    TGPBitmap Band(30, R.Samples);
    for (int y = 0; y < R.Samples; ++y)
      for (int x = 0; x < 30; ++x) Band.SetPixel(x, y, MakeColor(40, 90, 200));
    TBitmap B(40, 40, pf32bit);
    {
      TGPGraphics G(B);
      G.Clear(MakeColor(255, 255, 255));
      G.SetInterpolationMode(InterpolationModeHighQualityBicubic);
      G.SetTransform(R.World);
      // Twelve bands 2.56 units high from y = 4 down: their edges fall all over the pixels.
      for (int K = 0; K < 12; ++K)
        G.DrawImage(Band, TGPRectF{2, 4 + 2.56f * K, 30, 2.56f}, 0, 0, 30, float(R.Samples),
                    UnitPixel);
    }
    // Every pixel between the stack's first and last device rows (or columns) is the band's.
    const bool Turned = R.Name == std::string("turned");
    // Start values for an empty range: if nothing was drawn, Hi - Lo stays at -41 and the
    // assertion below stops the test.
    int Lo = 40, Hi = -1;
    for (int I = 0; I < 40; ++I) {
      const TColor C = Turned ? B.GetPixel(I, 20) : B.GetPixel(20, I);
      if (C != clWhite) Lo = std::min(Lo, I), Hi = std::max(Hi, I);
    }
    ASSERT_GT(Hi - Lo, 25);
    // The first and last rows are left out because the stack may cover them partly. It is 12 *
    // 2.56 = 30.72 pixels long, which can touch at most 32 rows, hence the limit below.
    for (int I = Lo + 1; I < Hi; ++I) {
      const TColor C = Turned ? B.GetPixel(I, 20) : B.GetPixel(20, I);
      EXPECT_TRUE(Near(C, Want, 2)) << "row " << I << ": " << std::hex << C;
    }
    // And the stack's ends are not smeared over the rows beyond it.
    EXPECT_LE(Hi - Lo + 1, 32);
  }
}

TEST(GdiPlus, FontFamiliesAndTextPaths) {
  TGPFontFamily Arial("Arial");
  EXPECT_TRUE(Arial.IsAvailable());
  EXPECT_FALSE(TGPFontFamily("No Such Family Anywhere").IsAvailable());
  // The em height is the divisor that turns the font units below into drawing units.
  EXPECT_EQ(Arial.GetEmHeight(FontStyleRegular), 2048);
  // Liberation Sans has the metrics of Arial: ascent 1854 and descent 434 font units.
  EXPECT_NEAR(Arial.GetCellAscent(FontStyleRegular), 1854, 2);
  EXPECT_NEAR(Arial.GetCellDescent(FontStyleRegular), 434, 2);

  TGPGraphicsPath P;
  // Size 40 is the em height, so a font unit is 40 / 2048. The base line falls at 10 + 36.2 = 46.2
  // and the H is 27.5 high; as the letter stands flat on the base line, the bottom of its bounds
  // must meet it.
  ASSERT_EQ(P.AddString(u"H", Arial, FontStyleRegular, 40, {10, 10}, TGPStringFormat::GenericTypographic()), Ok);
  TGPRectF B;
  P.GetBounds(B);
  // The H of Liberation Sans stands 1409 font units high on the base line, which lies the
  // cell ascent below the origin.
  double Base = 10 + 40.0 * 1854 / 2048;
  EXPECT_NEAR(B.Y + B.Height, Base, 0.5);
  EXPECT_NEAR(B.Height, 40.0 * 1409 / 2048, 0.5);
  EXPECT_GT(B.X, 10);
  EXPECT_EQ(P.GetPathTypes().back() & PathPointTypeCloseSubpath, PathPointTypeCloseSubpath);
  // A size of zero is refused rather than giving an empty outline.
  EXPECT_EQ(P.AddString(u"H", Arial, FontStyleRegular, 0, {0, 0}), InvalidParameter);

  // Filled on a bitmap, the letter leaves ink inside its bounds.
  TBitmap Bmp(60, 60, pf32bit);
  TGPGraphics G(Bmp);
  G.Clear(MakeColor(255, 255, 255));
  G.FillPath(TGPSolidBrush(Black), P);
  int Ink = CountColor(Bmp, clBlack);
  EXPECT_GT(Ink, 100);
  // One pixel in from the left bound at half height is inside the stem, where the ink must be
  // solid black.
  EXPECT_EQ(Bmp.GetPixel(int(B.X + 1), int(B.Y + B.Height / 2)), clBlack);  // the left stem
}
