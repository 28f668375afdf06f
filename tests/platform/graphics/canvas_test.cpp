/*
 * Draws small scenes through a canvas onto a bitmap and checks what arrived, by reading single
 * pixels and by counting the pixels of a colour. The drawing tests are tables: a row holds a
 * function that draws, points to sample and ranges for the counts, and a shared runner gives every
 * row its own white 40 by 40 bitmap, so pens, clips and transforms set in one row cannot reach the
 * next. The expected counts are areas worked out by hand, which catches edges that are off by one
 * where samples alone might miss them. The later tests skip the tables and ask regions, mappings
 * and rectangle arithmetic directly, up to the limits of 32-bit coordinates.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

using namespace vellumo;

namespace {

struct TSample {
  int X, Y;
  TColor Color;
};
// Both bounds are inclusive. Equal bounds demand an exact count, as for straight edges; a wider
// range leaves room for how curves and caps are rasterised.
struct TCount {
  TColor Color;
  int Min, Max;
};
// Draw starts from the white bitmap that RunCases prepares. Samples and Counts may each be empty,
// and then that kind of check is skipped; some rows do their checking with expectations inside
// Draw.
struct TCase {
  const char* Name;
  std::function<void(TCanvas&)> Draw;
  std::vector<TSample> Samples;
  std::vector<TCount> Counts;
};

// Compares every pixel exactly, so a shade that is one step off is not counted. The comparison
// yields 0 or 1, which is added to the sum.
int CountColor(TBitmap& B, TColor C) {
  int N = 0;
  for (int y = 0; y < B.GetHeight(); ++y)
    for (int x = 0; x < B.GetWidth(); ++x) N += B.GetPixel(x, y) == C;
  return N;
}

// Sets up the brush for a fill and, unless Line is given, switches the pen off. The clear style
// stays on the pen, so a case that draws lines afterwards has to set psSolid again. The pen's mode
// is left alone, which the mask case relies on.
void Solid(TCanvas& C, TColor Fill, TColor Line = clNone) {
  C.Brush().SetColor(Fill);
  if (Line == clNone) {
    C.Pen().SetStyle(psClear);
  } else {
    C.Pen().SetStyle(psSolid);
    C.Pen().SetColor(Line);
  }
}

// A 2x2 bitmap: red, lime / blue, black.
struct TQuadrants : TBitmap {
  TQuadrants() : TBitmap(2, 2, pf24bit) {
    SetPixel(0, 0, clRed);
    SetPixel(1, 0, clLime);
    SetPixel(0, 1, clBlue);
    SetPixel(1, 1, clBlack);
  }
};

// Runs each row on a new bitmap of the given format. The checks are non-fatal, so one wrong pixel
// does not hide the other samples, counts or rows; the trace adds the row's name to each failure.
void RunCases(const std::vector<TCase>& Cases, TPixelFormat Format = pf32bit) {
  for (const TCase& T : Cases) {
    SCOPED_TRACE(T.Name);
    TBitmap B(40, 40, Format);
    B.Canvas().Brush().SetColor(clWhite);
    // The white ground is part of the expectations: undrawn samples are compared with clWhite, and
    // the inverting and xor cases compute their colours from it.
    B.Canvas().FillRect(Rect(0, 0, 40, 40));
    B.Canvas().Brush().SetColor(clWhite);
    T.Draw(B.Canvas());
    for (const TSample& S : T.Samples)
      EXPECT_EQ(B.GetPixel(S.X, S.Y), S.Color) << "at " << S.X << "," << S.Y;
    for (const TCount& C : T.Counts) {
      int N = CountColor(B, C.Color);
      EXPECT_GE(N, C.Min) << "colour " << std::hex << C.Color << std::dec << " count " << N;
      EXPECT_LE(N, C.Max) << "colour " << std::hex << C.Color << std::dec << " count " << N;
    }
  }
}

}  // namespace

TEST(Canvas, ShapesAndFillModes) {
  std::vector<TCase> Cases = {
      {"fill rect covers left and top, not right and bottom",
       [](TCanvas& C) { Solid(C, clRed); C.FillRect(Rect(2, 2, 12, 12)); },
       {{2, 2, clRed}, {11, 11, clRed}, {12, 12, clWhite}, {1, 2, clWhite}},
       {{clRed, 100, 100}}},
      {"rectangle with pen and brush",
       [](TCanvas& C) { Solid(C, clRed, clBlue); C.Rectangle(2, 2, 12, 12); },
       {{2, 2, clBlue}, {11, 11, clBlue}, {12, 12, clWhite}, {3, 3, clRed}, {10, 10, clRed}},
       {{clBlue, 36, 36}, {clRed, 64, 64}}},
      {"rectangle without pen is one pixel smaller",
       [](TCanvas& C) { Solid(C, clRed); C.Rectangle(2, 2, 12, 12); },
       {{2, 2, clRed}, {10, 10, clRed}, {11, 11, clWhite}},
       {{clRed, 81, 81}}},
      {"rectangle with swapped corners",
       [](TCanvas& C) { Solid(C, clRed, clBlue); C.Rectangle(12, 12, 2, 2); },
       {{2, 2, clBlue}, {11, 11, clBlue}},
       {{clBlue, 36, 36}, {clRed, 64, 64}}},
      {"overlapping squares, alternate",
       [](TCanvas& C) {
         Solid(C, clRed);
         // One array holds both squares, and N splits it into two runs of four points. Each square
         // covers 20 x 20 = 400 pixels and they share 10 x 10 = 100. Alternate leaves the shared
         // part out of both: 800 - 200 = 600.
         TPoint P[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {10, 10}, {30, 10}, {30, 30}, {10, 30}};
         int32_t N[] = {4, 4};
         C.SetPolyFillMode(ALTERNATE);
         C.PolyPolygon(P, N, 2);
       },
       {{15, 15, clWhite}, {5, 5, clRed}, {25, 25, clRed}},
       {{clRed, 600, 600}}},
      {"overlapping squares, winding",
       [](TCanvas& C) {
         Solid(C, clRed);
         TPoint P[] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {10, 10}, {30, 10}, {30, 30}, {10, 30}};
         int32_t N[] = {4, 4};
         // Both squares run in the same direction, so the shared part has a winding number of 2,
         // which is not zero, and is filled once: 800 - 100 = 700.
         C.SetPolyFillMode(WINDING);
         C.PolyPolygon(P, N, 2);
       },
       {{15, 15, clRed}, {5, 5, clRed}},
       {{clRed, 700, 700}}},
      {"star polygon, alternate leaves the centre",
       [](TCanvas& C) {
         Solid(C, clRed);
         // The points visit the tips of a five-pointed star by skipping one each time, so the
         // outline goes round the centre twice. No fill mode is set here, which makes this row
         // also a check that a new canvas starts with alternate.
         TPoint P[] = {{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}};
         C.Polygon(P, 5);
       },
       {{20, 22, clWhite}, {20, 3, clRed}}, {}},
      {"star polygon, winding fills the centre",
       [](TCanvas& C) {
         Solid(C, clRed);
         // The same star as in the row before; only the mode differs. The centre has winding
         // number 2 and is therefore filled.
         C.SetPolyFillMode(WINDING);
         TPoint P[] = {{20, 0}, {32, 38}, {0, 14}, {40, 14}, {8, 38}};
         C.Polygon(P, 5);
       },
       {{20, 22, clRed}, {20, 3, clRed}}, {}},
      {"ellipse",
       [](TCanvas& C) { Solid(C, clRed); C.Ellipse(10, 10, 31, 31); },
       {{20, 20, clRed}, {10, 10, clWhite}, {30, 30, clWhite}, {11, 20, clRed}},
       {{clRed, 290, 340}}},
      {"round rectangle has round corners",
       [](TCanvas& C) { Solid(C, clRed); C.RoundRect(0, 0, 30, 30, 16, 16); },
       {{0, 0, clWhite}, {15, 0, clRed}, {0, 15, clRed}, {15, 15, clRed}}, {}},
      {"pie of the upper right quarter",
       [](TCanvas& C) { Solid(C, clRed); C.Pie(0, 0, 41, 41, 40, 20, 20, 0); },
       {{30, 10, clRed}, {10, 10, clWhite}, {10, 30, clWhite}, {30, 30, clWhite}},
       {{clRed, 280, 360}}},
      {"pie clockwise takes the other three quarters",
       [](TCanvas& C) {
         Solid(C, clRed);
         // The box and the two radial points are those of the previous row: from (40,20) on the
         // right to (20,0) at the top. Only the direction changes, so the sweep takes the other
         // three quarters.
         C.SetArcDirection(AD_CLOCKWISE);
         C.Pie(0, 0, 41, 41, 40, 20, 20, 0);
       },
       {{30, 10, clWhite}, {10, 10, clRed}, {10, 30, clRed}, {30, 30, clRed}}, {}},
      {"chord closes with a straight line",
       [](TCanvas& C) { Solid(C, clRed); C.Chord(0, 0, 41, 41, 40, 20, 20, 0); },
       {{33, 7, clRed}, {24, 16, clWhite}}, {}},
      {"arc is a curve only",
       [](TCanvas& C) {
         C.Pen().SetColor(clBlack);
         // A quarter of a circle of radius about 20 is some 31 pixels long, inside the range of 20
         // to 45. A filled or closed shape would colour (30,10) or (20,20).
         C.Arc(0, 0, 41, 41, 40, 20, 20, 0);
       },
       {{30, 10, clWhite}, {20, 20, clWhite}},
       {{clBlack, 20, 45}}},
      {"poly bezier with control points",
       [](TCanvas& C) {
         // The second and third points only pull the curve, so (20,0) stays white. Halfway along,
         // x is (0 + 3*10 + 3*30 + 39) / 8 = 19.9 and y is (20 + 0 + 3*40 + 20) / 8 = 20, hence
         // the black sample at (20,20).
         TPoint P[] = {{0, 20}, {10, 0}, {30, 40}, {39, 20}};
         C.PolyBezier(P, 4);
       },
       {{0, 20, clBlack}, {20, 20, clBlack}, {20, 0, clWhite}},
       {{clBlack, 40, 70}}},
      {"poly bezier with a bad count draws nothing",
       [](TCanvas& C) {
         TPoint P[] = {{0, 20}, {10, 0}, {30, 40}};
         // A valid count is one start point plus three for each curve: 4, 7, 10 and so on. Three
         // points must leave the bitmap untouched rather than draw part of a curve.
         C.PolyBezier(P, 3);
       },
       {}, {{clBlack, 0, 0}}},
  };
  RunCases(Cases);
}

TEST(Canvas, PensDashesJoinsAndCaps) {
  auto Line = [](TPenStyle Style, int Bk) {
    // Style and Bk are captured by value because the returned function runs later, from RunCases,
    // when the parameters of Line are gone.
    return [Style, Bk](TCanvas& C) {
      C.Pen().SetStyle(Style);
      C.SetBkMode(Bk);
      C.SetBkColor(clLime);
      C.MoveTo(0, 5);
      // The end pixel is left out, so the line covers exactly x = 0 to 39. Dashes and gaps must
      // add up to those 40 pixels, as in 34 black and 6 lime for the opaque dash.
      C.LineTo(40, 5);
    };
  };
  // With flat caps the body is 20 x 6 = 120 pixels. Square caps add half the width, 3 pixels, at
  // each end: 26 x 6 = 156. Round caps add two half discs of radius 3, about 28 pixels, for some
  // 148.
  auto Wide = [](TPenEndCap Cap) {
    return [Cap](TCanvas& C) {
      C.Pen().SetWidth(6);
      C.Pen().SetGeometric(true);
      C.Pen().SetEndCap(Cap);
      C.MoveTo(10, 20);
      C.LineTo(30, 20);
    };
  };
  auto Join = [](TPenJoinStyle J) {
    return [J](TCanvas& C) {
      C.Pen().SetWidth(6);
      C.Pen().SetGeometric(true);
      C.Pen().SetJoinStyle(J);
      C.Pen().SetEndCap(pecFlat);
      // The apex is at (20,15) and the pen reaches 3 pixels to each side. Here a miter runs about
      // 3 x 2.24 = 6.7 pixels above the apex, a round join 3 and a bevel about 1.3. So row 11 is
      // black for the miter alone, and the samples at 13 and 14 show that the other joins are
      // still closed.
      TPoint P[] = {{10, 35}, {20, 15}, {30, 35}};
      C.Polyline(P, 3);
    };
  };
  std::vector<TCase> Cases = {
      {"line leaves out its last pixel",
       [](TCanvas& C) { C.MoveTo(2, 5); C.LineTo(12, 5); },
       {{2, 5, clBlack}, {11, 5, clBlack}, {12, 5, clWhite}},
       {{clBlack, 10, 10}}},
      {"line moves the pen",
       [](TCanvas& C) {
         C.MoveTo(2, 5);
         C.LineTo(12, 5);
         // The first line covers x = 2 to 11 and stops short of (12,5), where the second begins
         // and covers y = 5 to 14. The corner is drawn once, giving 20 pixels.
         C.LineTo(12, 15);
         EXPECT_EQ(C.GetPenPos(), Point(12, 15));
       },
       {{12, 5, clBlack}, {12, 14, clBlack}, {12, 15, clWhite}},
       {{clBlack, 20, 20}}},
      {"dash, transparent gaps", Line(psDash, TRANSPARENT), {{0, 5, clBlack}, {20, 5, clWhite}, {30, 5, clBlack}},
       {{clBlack, 34, 34}, {clLime, 0, 0}}},
      {"dash, opaque gaps", Line(psDash, OPAQUE), {{20, 5, clLime}}, {{clBlack, 34, 34}, {clLime, 6, 6}}},
      {"dot", Line(psDot, TRANSPARENT), {{0, 5, clBlack}, {3, 5, clWhite}}, {{clBlack, 19, 21}}},
      {"dash dot", Line(psDashDot, TRANSPARENT), {{8, 5, clBlack}, {9, 5, clWhite}, {15, 5, clBlack}},
       {{clBlack, 22, 26}}},
      {"clear pen draws nothing", Line(psClear, OPAQUE), {}, {{clBlack, 0, 0}, {clLime, 0, 0}}},
      {"flat caps", Wide(pecFlat), {{10, 20, clBlack}, {29, 20, clBlack}, {9, 20, clWhite}, {30, 20, clWhite}},
       {{clBlack, 120, 120}}},
      {"square caps", Wide(pecSquare), {{8, 20, clBlack}, {31, 20, clBlack}}, {{clBlack, 150, 160}}},
      {"round caps", Wide(pecRound), {{8, 20, clBlack}, {7, 17, clWhite}}, {{clBlack, 126, 149}}},
      {"miter join", Join(pjsMiter), {{20, 11, clBlack}}, {}},
      {"bevel join", Join(pjsBevel), {{20, 11, clWhite}, {20, 14, clBlack}}, {}},
      {"round join", Join(pjsRound), {{20, 11, clWhite}, {20, 13, clBlack}}, {}},
      {"miter limit falls back to bevel",
       [&](TCanvas& C) {
         // The miter ratio of this corner is about 2.24. A limit of 1.5 lies below it, so the join
         // is cut to a bevel although the pen still asks for a miter.
         C.SetMiterLimit(1.5);
         Join(pjsMiter)(C);
       },
       {{20, 11, clWhite}}, {}},
      {"inside-frame pen stays in the box",
       [](TCanvas& C) {
         C.Pen().SetStyle(psInsideFrame);
         C.Pen().SetWidth(5);
         C.Brush().SetStyle(bsClear);
         // The rectangle's own pixels are 10 to 29. The 5-pixel pen has to fill 10 to 14 and
         // nothing at 9 or 15; a pen centred on the edge would spill out of the box. The clear
         // brush keeps the inside white.
         C.Rectangle(10, 10, 30, 30);
       },
       {{11, 11, clBlack}, {28, 28, clBlack}, {29, 20, clBlack}, {9, 20, clWhite}, {30, 20, clWhite},
        {14, 20, clBlack}, {15, 20, clWhite}},
       {}},
      {"pen width follows the mapping",
       [](TCanvas& C) {
         // Advanced mode has to come first, because a world transform is refused in compatible
         // mode.
         C.SetGraphicsMode(GM_ADVANCED);
         C.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
         C.Pen().SetWidth(3);
         C.Pen().SetEndCap(pecFlat);
         C.Pen().SetGeometric(true);
         C.MoveTo(2, 10);
         // Both length and width double: 10 units become 20 pixels and 3 units become 6, so 20 x 6
         // = 120.
         C.LineTo(12, 10);
       },
       {}, {{clBlack, 120, 120}}},
      {"cosmetic pen stays one pixel under scaling",
       [](TCanvas& C) {
         C.SetGraphicsMode(GM_ADVANCED);
         C.SetWorldTransform(TXForm{3, 0, 0, 3, 0, 0});
         // Width 0 asks for a line one device pixel thick whatever the scale. The length still
         // scales, 10 x 3 = 30 pixels; a thickness that scaled too would give 90.
         C.Pen().SetWidth(0);
         C.MoveTo(1, 3);
         C.LineTo(11, 3);
       },
       {}, {{clBlack, 30, 30}}},
      {"xor pen twice restores the pixels",
       [](TCanvas& C) {
         Solid(C, clRed);
         C.Rectangle(0, 0, 20, 20);
         C.Pen().SetMode(pmXor);
         // Solid has cleared the pen, so without this line nothing would be drawn and the row
         // would pass for the wrong reason. The red area is 19 x 19 = 361, since a rectangle
         // without a pen is one pixel smaller each way.
         C.Pen().SetStyle(psSolid);
         C.Pen().SetColor(clWhite);
         C.MoveTo(0, 5);
         C.LineTo(40, 5);
         C.MoveTo(0, 5);
         C.LineTo(40, 5);
       },
       {{5, 5, clRed}, {30, 5, clWhite}}, {{clRed, 361, 361}}},
      {"xor pen once inverts through the colour",
       [](TCanvas& C) {
         Solid(C, clRed);
         C.Rectangle(0, 0, 20, 20);
         C.Pen().SetMode(pmXor);
         C.Pen().SetStyle(psSolid);
         // Xor with white flips every bit of the colour: red turns to aqua and the white ground to
         // black.
         C.Pen().SetColor(clWhite);
         C.MoveTo(0, 5);
         C.LineTo(40, 5);
       },
       {{5, 5, clAqua}, {30, 5, clBlack}}, {}},
      {"not pen inverts the destination",
       [](TCanvas& C) {
         // This mode ignores the pen's colour and inverts what is there, so the white ground turns
         // black.
         C.Pen().SetMode(pmNot);
         C.Brush().SetStyle(bsClear);
         C.MoveTo(0, 5);
         C.LineTo(10, 5);
       },
       {{5, 5, clBlack}}, {{clBlack, 10, 10}}},
      {"mask pen ands the colour",
       [](TCanvas& C) {
         Solid(C, clYellow);
         C.Rectangle(0, 0, 40, 40);
         C.Pen().SetMode(pmMask);
         // The mode set on the pen also governs the brush's fill. Yellow is red and green, fuchsia
         // is red and blue, and the bits they share leave red. Solid changes colours and style but
         // not the mode.
         Solid(C, clFuchsia);
         C.Rectangle(0, 0, 10, 10);
       },
       {{5, 5, clRed}}, {}},
  };
  RunCases(Cases);
}

TEST(Canvas, BrushesClippingTransformsAndPaths) {
  std::vector<TCase> Cases = {
      {"horizontal hatch, transparent",
       [](TCanvas& C) {
         C.Brush().SetColor(clRed);
         C.Brush().SetStyle(bsHorizontal);
         C.SetBkMode(TRANSPARENT);
         // The hatch repeats every 8 pixels with its line on row 4, so rows 4 and 12 are red: 2 x
         // 16 = 32 pixels.
         C.FillRect(Rect(0, 0, 16, 16));
       },
       {{0, 4, clRed}, {0, 12, clRed}, {0, 5, clWhite}}, {{clRed, 32, 32}}},
      {"horizontal hatch, opaque background",
       [](TCanvas& C) {
         C.Brush().SetColor(clRed);
         C.Brush().SetStyle(bsHorizontal);
         C.SetBkColor(clBlue);
         // No background mode is set, so the default opaque one fills between the lines: 256 - 32
         // = 224 blue pixels.
         C.FillRect(Rect(0, 0, 16, 16));
       },
       {{0, 5, clBlue}}, {{clRed, 32, 32}, {clBlue, 224, 224}}},
      {"cross hatch",
       [](TCanvas& C) {
         C.Brush().SetColor(clRed);
         C.Brush().SetStyle(bsCross);
         C.SetBkMode(TRANSPARENT);
         // Two rows and two columns of 16 pixels make 64, less the 4 crossings counted twice: 60.
         C.FillRect(Rect(0, 0, 16, 16));
       },
       {{4, 0, clRed}, {0, 4, clRed}}, {{clRed, 60, 60}}},
      {"hatch follows the brush origin",
       [](TCanvas& C) {
         C.Brush().SetColor(clRed);
         C.Brush().SetStyle(bsHorizontal);
         C.SetBkMode(TRANSPARENT);
         // Moving the origin down by 2 shifts the lines from rows 4 and 12 to 6 and 14. The count
         // stays at 32.
         C.SetBrushOrgEx(0, 2);
         C.FillRect(Rect(0, 0, 16, 16));
       },
       {{0, 6, clRed}, {0, 4, clWhite}}, {{clRed, 32, 32}}},
      {"bitmap brush tiles",
       [](TCanvas& C) {
         // The brush is given a pointer, so the tile is static to stay valid after this function
         // returns; the brush is also detached from it at the end.
         static TQuadrants Tile;
         C.Brush().SetBitmap(&Tile);
         C.FillRect(Rect(0, 0, 10, 10));
         C.Brush().SetBitmap(nullptr);
       },
       {{0, 0, clRed}, {1, 0, clLime}, {2, 0, clRed}, {0, 1, clBlue}, {9, 9, clBlack}},
       {{clRed, 25, 25}, {clBlack, 25, 25}}},
      {"frame rect",
       [](TCanvas& C) { C.Brush().SetColor(clRed); C.FrameRect(Rect(5, 5, 15, 15)); },
       {{5, 5, clRed}, {14, 14, clRed}, {6, 6, clWhite}}, {{clRed, 36, 36}}},
      {"intersect clip rectangle",
       [](TCanvas& C) {
         C.IntersectClipRect(5, 5, 15, 15);
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 40, 40));
       },
       {{5, 5, clRed}, {14, 14, clRed}, {15, 15, clWhite}}, {{clRed, 100, 100}}},
      {"exclude clip rectangle",
       [](TCanvas& C) {
         C.ExcludeClipRect(5, 5, 15, 15);
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 40, 40));
       },
       {{5, 5, clWhite}, {15, 15, clRed}}, {{clRed, 1500, 1500}}},
      {"elliptic clip region and union",
       [](TCanvas& C) {
         TRegion E = TRegion::FromEllipse(Rect(0, 0, 20, 20));
         C.SelectClipRgn(&E);
         TRegion R(Rect(30, 30, 40, 40));
         // Or widens the clip, whereas the intersecting calls can only narrow it. The ellipse
         // covers about 314 pixels and the separate square adds 100, so some 414 pixels take the
         // fill.
         C.ExtSelectClipRgn(&R, RGN_OR);
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 40, 40));
       },
       {{10, 10, clRed}, {0, 0, clWhite}, {35, 35, clRed}, {25, 25, clWhite}}, {{clRed, 380, 430}}},
      {"saved state brings the clip back",
       [](TCanvas& C) {
         int S = C.SaveDC();
         C.IntersectClipRect(0, 0, 10, 10);
         // The restore has to undo the clip set after the save. Otherwise the 20 x 20 fill would
         // stop at 10 x 10 and leave 100 red pixels instead of 400.
         EXPECT_TRUE(C.RestoreDC(S));
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 20, 20));
       },
       {{15, 15, clRed}}, {{clRed, 400, 400}}},
      {"restore of the most recent with -1",
       [](TCanvas& C) {
         C.SaveDC();
         C.Brush().SetColor(clBlue);
         C.SaveDC();
         C.Brush().SetColor(clRed);
         // Two states are saved by now: level 1 with the white brush and level 2 with the blue
         // one. -1 takes the newest, which gives blue; level 1 then gives white. After that
         // nothing is left, so asking for level 1 again fails.
         EXPECT_TRUE(C.RestoreDC(-1));
         EXPECT_EQ(C.Brush().GetColor(), clBlue);
         EXPECT_TRUE(C.RestoreDC(1));
         EXPECT_EQ(C.Brush().GetColor(), clWhite);
         EXPECT_FALSE(C.RestoreDC(1));
       },
       {}, {}},
      {"world transform scales and moves",
       [](TCanvas& C) {
         EXPECT_FALSE(C.SetWorldTransform(TXForm{2, 0, 0, 2, 5, 5}));  // compatible mode
         C.SetGraphicsMode(GM_ADVANCED);
         EXPECT_TRUE(C.SetWorldTransform(TXForm{2, 0, 0, 2, 5, 5}));
         Solid(C, clRed);
         // Coordinates are doubled and then moved by 5, so 0 to 5 becomes 5 to 15: 10 x 10 pixels.
         C.FillRect(Rect(0, 0, 5, 5));
       },
       {{5, 5, clRed}, {14, 14, clRed}, {15, 15, clWhite}}, {{clRed, 100, 100}}},
      {"world transform rotates",
       [](TCanvas& C) {
         C.SetGraphicsMode(GM_ADVANCED);
         C.SetWorldTransform(TXForm{0, 1, -1, 0, 20, 0});  // 90 degrees about the origin, moved right
         Solid(C, clRed);
         // Here x' = 20 - y and y' = x. The 10 x 5 rectangle lands on x = 15 to 19 and y = 0 to 9,
         // still 50 pixels but standing upright.
         C.FillRect(Rect(0, 0, 10, 5));
       },
       {{17, 2, clRed}, {17, 8, clRed}, {12, 2, clWhite}}, {{clRed, 50, 50}}},
      {"modify transform multiplies on the left",
       [](TCanvas& C) {
         C.SetGraphicsMode(GM_ADVANCED);
         C.SetWorldTransform(TXForm{2, 0, 0, 2, 0, 0});
         C.ModifyWorldTransform(TXForm{1, 0, 0, 1, 5, 0}, MWT_LEFTMULTIPLY);  // move, then scale
         Solid(C, clRed);
         // The left factor acts first: x = 0 moves to 5 and is then doubled to 10. In the other
         // order it would land at 5.
         C.FillRect(Rect(0, 0, 1, 1));
         EXPECT_EQ(C.SetGraphicsMode(GM_COMPATIBLE), 0);  // refused while transformed
       },
       {{10, 0, clRed}, {11, 1, clRed}}, {{clRed, 4, 4}}},
      {"anisotropic mapping",
       [](TCanvas& C) {
         C.SetMapMode(MM_ANISOTROPIC);
         C.SetWindowExtEx(100, 100);
         C.SetViewportExtEx(40, 20);
         Solid(C, clRed);
         // 50 units are 50 x 40 / 100 = 20 pixels across and 50 x 20 / 100 = 10 down, so 200 in
         // all.
         C.FillRect(Rect(0, 0, 50, 50));
       },
       {{19, 9, clRed}, {20, 9, clWhite}, {19, 10, clWhite}}, {{clRed, 200, 200}}},
      {"isotropic mapping keeps the aspect",
       [](TCanvas& C) {
         C.SetMapMode(MM_ISOTROPIC);
         C.SetWindowExtEx(100, 100);
         C.SetViewportExtEx(40, 20);
         Solid(C, clRed);
         // The extents are the same as in the row before, but both axes take the smaller scale, 20
         // / 100, so the square stays square: 10 x 10.
         C.FillRect(Rect(0, 0, 50, 50));
       },
       {}, {{clRed, 100, 100}}},
      {"low-english mapping, y upwards",
       [](TCanvas& C) {
         C.SetMapMode(MM_LOENGLISH);
         // Positive y goes up in this mode, so the origin is put at the bottom edge; from the top
         // left corner the fill would lie outside the bitmap. A unit is a hundredth of an inch,
         // and 25 units at 96 pixels to the inch make 24 pixels: 24 x 24 = 576.
         C.SetViewportOrgEx(0, 40);
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 25, 25));
       },
       {{0, 39, clRed}, {23, 16, clRed}, {0, 15, clWhite}}, {{clRed, 576, 576}}},
      {"window origin",
       [](TCanvas& C) {
         C.SetWindowOrgEx(10, 10);
         Solid(C, clRed);
         C.FillRect(Rect(10, 10, 15, 15));
       },
       {{0, 0, clRed}, {4, 4, clRed}}, {{clRed, 25, 25}}},
      {"path filled",
       [](TCanvas& C) {
         // The blue pen makes stray drawing visible: any line that reached the bitmap while the
         // path was being recorded would be counted, and FillPath must use the brush without
         // stroking the outline.
         Solid(C, clRed, clBlue);
         C.BeginPath();
         C.MoveTo(0, 0);
         C.LineTo(20, 0);
         C.LineTo(20, 20);
         C.LineTo(0, 20);
         C.CloseFigure();
         C.EndPath();
         EXPECT_EQ(CountColor(C.Bitmap(), clBlue), 0);  // nothing drawn inside the bracket
         EXPECT_TRUE(C.FillPath());
         EXPECT_FALSE(C.FillPath());  // the path is used up
       },
       {{0, 0, clRed}, {19, 19, clRed}, {20, 20, clWhite}}, {{clRed, 400, 400}}},
      {"path with an ellipse stroked",
       [](TCanvas& C) {
         C.BeginPath();
         C.Ellipse(0, 0, 40, 40);
         C.EndPath();
         C.StrokePath();
       },
       {{20, 20, clWhite}, {20, 0, clBlack}}, {{clBlack, 90, 140}}},
      {"path as clip",
       [](TCanvas& C) {
         C.BeginPath();
         C.Rectangle(0, 0, 11, 11);
         C.EndPath();
         // Copy replaces the clip with the path's area. The fill covers the whole bitmap, so the
         // red pixels that remain show the shape of the clip itself.
         EXPECT_TRUE(C.SelectClipPath(RGN_COPY));
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 40, 40));
       },
       {{0, 0, clRed}, {9, 9, clRed}, {20, 20, clWhite}}, {{clRed, 90, 121}}},
      {"abort path draws nothing",
       [](TCanvas& C) {
         C.BeginPath();
         C.Rectangle(0, 0, 11, 11);
         C.AbortPath();
         // An aborted path is gone, not just closed, so there is nothing to stroke and the call
         // reports failure.
         EXPECT_FALSE(C.StrokePath());
       },
       {}, {{clBlack, 0, 0}}},
  };
  RunCases(Cases);
}

TEST(Canvas, BlitsRasterOperationsAndAlpha) {
  std::vector<TCase> Cases = {
      {"draw copies unscaled",
       [](TCanvas& C) {
         TQuadrants Q;
         C.Draw(3, 4, Q);
       },
       {{3, 4, clRed}, {4, 4, clLime}, {3, 5, clBlue}, {4, 5, clBlack}, {5, 5, clWhite}}, {}},
      {"stretch draw scales each quadrant",
       [](TCanvas& C) {
         TQuadrants Q;
         C.StretchDraw(Rect(0, 0, 20, 20), Q);
       },
       {{0, 0, clRed}, {19, 0, clLime}, {0, 19, clBlue}, {19, 19, clBlack}},
       {{clRed, 100, 100}, {clLime, 100, 100}, {clBlue, 100, 100}, {clBlack, 100, 100}}},
      {"stretch blit mirrors with a negative width",
       [](TCanvas& C) {
         TQuadrants Q;
         // A negative width runs leftwards from x = 20, so the target is still columns 0 to 19 but
         // the source's left column lands on the right.
         C.StretchBlt(20, 0, -20, 20, &Q, 0, 0, 2, 2, cmSrcCopy);
       },
       {{0, 0, clLime}, {19, 0, clRed}}, {{clRed, 100, 100}}},
      {"source and",
       [](TCanvas& C) {
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 40, 40));
         TBitmap M(2, 1, pf1bit);  // black, white
         M.SetPixel(1, 0, clWhite);
         // Each mask pixel covers 10 x 10. And with black clears the red to black, and with white
         // keeps it.
         C.StretchBlt(0, 0, 20, 10, &M, 0, 0, 2, 1, cmSrcAnd);
       },
       {{0, 0, clBlack}, {15, 0, clRed}}, {{clBlack, 100, 100}}},
      {"source invert",
       [](TCanvas& C) {
         TBitmap S(1, 1, pf24bit);
         S.SetPixel(0, 0, clRed);
         // Red xor the white ground gives aqua. Over white this equals plain inversion of the
         // source, so the not-source-copy row below expects the same colour.
         C.StretchBlt(0, 0, 10, 10, &S, 0, 0, 1, 1, cmSrcInvert);
       },
       {{0, 0, clAqua}}, {{clAqua, 100, 100}}},
      {"destination invert",
       [](TCanvas& C) { C.InvertRect(Rect(0, 0, 10, 10)); }, {{0, 0, clBlack}}, {{clBlack, 100, 100}}},
      {"not source copy",
       [](TCanvas& C) {
         TBitmap S(1, 1, pf24bit);
         S.SetPixel(0, 0, clRed);
         C.StretchBlt(0, 0, 10, 10, &S, 0, 0, 1, 1, cmNotSrcCopy);
       },
       {{0, 0, clAqua}}, {{clAqua, 100, 100}}},
      {"raster operation respects the clip",
       [](TCanvas& C) {
         C.IntersectClipRect(0, 0, 5, 5);
         C.InvertRect(Rect(0, 0, 10, 10));
       },
       {{0, 0, clBlack}, {6, 6, clWhite}}, {{clBlack, 25, 25}}},
      {"copy rect between canvases",
       [](TCanvas& C) {
         TQuadrants Q;
         C.CopyRect(Rect(0, 0, 4, 4), Q.Canvas(), Rect(0, 0, 2, 2));
       },
       {{0, 0, clRed}, {3, 3, clBlack}}, {{clRed, 4, 4}}},
      {"copy within the same bitmap",
       [](TCanvas& C) {
         Solid(C, clRed);
         C.FillRect(Rect(0, 0, 10, 10));
         // Source and target overlap in one bitmap, so the copy must not read pixels it has
         // already written. The two 10 x 10 squares share 5 x 5: 100 + 100 - 25 = 175.
         C.CopyRect(Rect(5, 5, 15, 15), C, Rect(0, 0, 10, 10));
       },
       {{14, 14, clRed}, {15, 15, clWhite}}, {{clRed, 175, 175}}},
      {"alpha blend with a constant",
       [](TCanvas& C) {
         TBitmap S(1, 1, pf24bit);
         S.SetPixel(0, 0, clRed);
         // The constant 128 is taken out of 255. Green and blue become 255 x (255 - 128) / 255 =
         // 127, while red is 255 on both sides and stays so.
         C.AlphaBlend(0, 0, 10, 10, S, 0, 0, 1, 1, 128, AC_SRC_OVER);
       },
       {{0, 0, RGB(255, 127, 127)}}, {{RGB(255, 127, 127), 100, 100}}},
      {"alpha blend with per-pixel alpha",
       [](TCanvas& C) {
         TBitmap S(2, 1, pf32bit);
         uint8_t* L = S.ScanLine(0);
         // Pixel 0: opaque blue; pixel 1: fully transparent (premultiplied zero).
         uint8_t Px[8] = {255, 0, 0, 255, 0, 0, 0, 0};
         // The eight bytes are two pixels of four, in the order blue, green, red, alpha. With the
         // constant at 255, only the pixels' own alpha decides: blue covers its half and the other
         // half keeps the ground.
         std::copy(Px, Px + 8, L);
         C.AlphaBlend(0, 0, 20, 10, S, 0, 0, 2, 1, 255, AC_SRC_ALPHA);
       },
       {{0, 0, clBlue}, {15, 0, clWhite}}, {{clBlue, 100, 100}}},
      {"alpha blend refuses a source rectangle outside the bitmap",
       [](TCanvas& C) {
         TBitmap S(2, 2, pf24bit);
         // Starting at (1,1) with size 2 x 2 the source would reach column and row 2 of a bitmap
         // that ends at 1. The call has to fail before it draws, so all 1600 pixels stay white.
         EXPECT_FALSE(C.AlphaBlend(0, 0, 10, 10, S, 1, 1, 2, 2, 255, 0));
       },
       {}, {{clWhite, 1600, 1600}}},
      {"focus rect inverts every other pixel",
       [](TCanvas& C) { C.DrawFocusRect(Rect(0, 0, 10, 10)); },
       {{0, 0, clBlack}, {1, 0, clWhite}, {2, 0, clBlack}}, {{clBlack, 18, 18}}},
  };
  RunCases(Cases);
}

TEST(Canvas, DrawsOnIndexedBitmaps) {
  std::vector<TCase> Cases = {
      {"shapes on a 4-bit bitmap",
       [](TCanvas& C) { Solid(C, clRed, clBlue); C.Rectangle(2, 2, 12, 12); },
       {{2, 2, clBlue}, {3, 3, clRed}}, {{clBlue, 36, 36}, {clRed, 64, 64}}},
  };
  // The table is run once for each format. The counts are exact, so red and blue must read back
  // unchanged from indexed pixels as well.
  RunCases(Cases, pf4bit);
  RunCases(Cases, pf8bit);
  RunCases(Cases, pf24bit);
}

TEST(Canvas, RegionsCombine) {
  TRegion A(Rect(0, 0, 10, 10)), B(Rect(5, 5, 15, 15)), R;
  EXPECT_EQ(R.Combine(A, B, RGN_AND), SIMPLEREGION);
  EXPECT_EQ(R.GetBox(), Rect(5, 5, 10, 10));
  EXPECT_EQ(R.Combine(A, B, RGN_OR), COMPLEXREGION);
  EXPECT_TRUE(R.Contains(12, 12));
  // The point is inside the bounding box of the union but in neither square, so it tells a real
  // region from a mere box.
  EXPECT_FALSE(R.Contains(12, 2));
  EXPECT_EQ(R.Combine(A, B, RGN_XOR), COMPLEXREGION);
  EXPECT_FALSE(R.Contains(7, 7));
  // A region less itself is empty, and empty is a result of its own, distinct from the error that
  // an unknown mode returns on the next line.
  EXPECT_EQ(R.Combine(A, A, RGN_DIFF), NULLREGION);
  EXPECT_EQ(R.Combine(A, B, 99), RGN_ERROR);
  TRegion T = TRegion::FromPolygon({{0, 0}, {10, 0}, {0, 10}}, ALTERNATE);
  EXPECT_TRUE(T.Contains(1, 1));
  EXPECT_FALSE(T.Contains(8, 8));
}

TEST(Canvas, MappingAnswers) {
  TBitmap B(10, 10);
  TCanvas& C = B.Canvas();
  // The call returns the mode that was in force before, so this also checks that a new canvas
  // starts in MM_TEXT.
  EXPECT_EQ(C.SetMapMode(MM_LOMETRIC), MM_TEXT);
  EXPECT_EQ(C.GetWindowExtEx(), (TSize{254, 254}));
  // In this mode a unit is a tenth of a millimetre: 254 units are one inch, or 96 pixels. The
  // result for y is negative because logical y points up and device y down.
  double X = 254, Y = 254;
  C.LPtoDP(X, Y);
  EXPECT_NEAR(X, 96, 1e-9);
  EXPECT_NEAR(Y, -96, 1e-9);
  C.DPtoLP(X, Y);
  EXPECT_NEAR(X, 254, 1e-9);
  EXPECT_EQ(C.SetMapMode(99), 0);
  C.SetMapMode(MM_TEXT);
  EXPECT_TRUE(C.SetWindowExtEx(5, 5));  // ignored in MM_TEXT
  EXPECT_EQ(C.GetWindowExtEx(), (TSize{1, 1}));
  C.SetMapMode(MM_ANISOTROPIC);
  // An extent divides in the conversion between units and pixels, so zero is refused.
  EXPECT_FALSE(C.SetWindowExtEx(0, 5));
  TRegion R;
  // 0 means that no clip is set, as opposed to a clip that is empty; after a clip has been set the
  // answer is 1.
  EXPECT_EQ(C.GetClipRgn(R), 0);
  C.IntersectClipRect(0, 0, 5, 5);
  EXPECT_EQ(C.GetClipRgn(R), 1);
  EXPECT_EQ(R.GetBox(), Rect(0, 0, 5, 5));
  EXPECT_TRUE(C.PtVisible(2, 2));
  EXPECT_FALSE(C.PtVisible(7, 7));
  EXPECT_EQ(C.ClipRect(), Rect(0, 0, 5, 5));
}

TEST(Canvas, HugeRegionsStaySmall) {
  // A polygon far larger than any bitmap: rows of equal spans merge into few rectangles.
  TRegion R = TRegion::FromPolygon({{-1000000, -1000000}, {1000000, -1000000}, {1000000, 1000000}, {-1000000, 1000000}},
                                   ALTERNATE);
  EXPECT_EQ(R.Kind(), SIMPLEREGION);
  EXPECT_TRUE(R.Contains(0, 0));
  TBitmap B(20, 20);
  B.Canvas().BeginPath();
  B.Canvas().Ellipse(-50000000, -50000000, 50000000, 50000000);
  B.Canvas().EndPath();
  EXPECT_TRUE(B.Canvas().SelectClipPath(RGN_COPY));
  TRegion C;
  ASSERT_EQ(B.Canvas().GetClipRgn(C), 1);
  // The ellipse is millions of pixels wide, yet the clip taken from it has to be cut to the 20 x
  // 20 bitmap.
  EXPECT_EQ(C.GetBox(), Rect(0, 0, 20, 20));
}

// Polygon regions from a file: corners near the ends of 32 bits and a million points. The
// region holds what can show (no surface is wider than 32767 pixels), exactly as an
// ordinary polygon's; a polygon that crosses every row hundreds of thousands of times ends
// at once as an empty region, the region the system would fail to make.
TEST(Canvas, HostilePolygonRegionsEndCleanly) {
  const auto Start = std::chrono::steady_clock::now();
  // The square of the whole 32-bit plane: one rectangle over everything within reach.
  TRegion Square = TRegion::FromPolygon(
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}}, ALTERNATE);
  EXPECT_EQ(Square.Kind(), SIMPLEREGION);
  EXPECT_TRUE(Square.Contains(0, 0));
  EXPECT_TRUE(Square.Contains(-32768, 32767));
  // A million points on a circle about (CX, 0).
  auto Circle = [](double CX, double Radius) {
    std::vector<TPoint> P(1000000);
    for (size_t I = 0; I < P.size(); ++I) {
      const double A = 2 * M_PI * double(I) / double(P.size());
      // The coordinates have to fit 32 bits after rounding. The tightest case is the circle about
      // -2^30 with radius 2^30, whose leftmost point is exactly -2^31, the smallest value there
      // is.
      P[I] = TPoint{int32_t(std::lround(CX + Radius * std::cos(A))),
                    int32_t(std::lround(Radius * std::sin(A)))};
    }
    return P;
  };
  // Of radius 2^31 - 2^24 about the origin: it covers all that can show, in one rectangle.
  TRegion Disc = TRegion::FromPolygon(Circle(0, 2147483648.0 - 16777216.0), WINDING);
  EXPECT_EQ(Disc.Kind(), SIMPLEREGION);
  EXPECT_TRUE(Disc.Contains(0, 0));
  EXPECT_TRUE(Disc.Contains(32767, -32768));
  // A disc and a square can be equal only because both are cut to the same reach, which each of
  // them covers completely.
  EXPECT_EQ(Disc, Square);
  // Of radius 2^30, its rightmost point at the origin: only a cap shows, its edge running
  // through the rows within reach, the pixels left of it in, those right of it out.
  TRegion Cap = TRegion::FromPolygon(Circle(-1073741824.0, 1073741824.0), WINDING);
  EXPECT_TRUE(Cap.Contains(-2, 0));
  EXPECT_FALSE(Cap.Contains(2, 0));
  // At 30000 rows from the centre the edge has moved left by about 30000 x 30000 / (2 x 2^30) =
  // 0.42 of a pixel, so -2 is still inside.
  EXPECT_TRUE(Cap.Contains(-2, 30000));  // the circle curves by under half a pixel there
  EXPECT_FALSE(Cap.Contains(2, -30000));
  EXPECT_TRUE(Cap.Contains(-30000, 0));
  // A million points spread at random over the 32-bit plane: about half the edges cross
  // every row.
  std::vector<TPoint> Scatter(1000000);
  uint64_t Seed = 1;
  for (TPoint& P : Scatter) {
    // The fixed seed gives the same points on every run. The product wraps round, which is well
    // defined for unsigned numbers; the upper half of each value becomes x and the lower half y.
    Seed = Seed * 6364136223846793005u + 1442695040888963407u;
    P = TPoint{int32_t(uint32_t(Seed >> 32)), int32_t(uint32_t(Seed))};
  }
  for (int32_t Mode : {ALTERNATE, WINDING})
    EXPECT_TRUE(TRegion::FromPolygon(Scatter, Mode).IsEmpty());
  // The limit covers the whole test, including building the point lists. It is wide enough for
  // slow machines and is there to catch work that grows with rows times edges.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(), 60.0);
}

// A rectangle from a place and a size fed from a file: the far sides saturate instead of
// overflowing (the sanitizer build reports any overflow).
TEST(Canvas, BoundsSaturateAtExtremeSizes) {
  // This local type hides the TCase of the drawing tables inside this test.
  struct TCase {
    int32_t L, T, W, H;
    TRect Want;
  };
  // Saturation works on each side by itself and only when the sum leaves the range: INT_MIN +
  // INT_MAX is -1 and stays as it is, while 100 + INT_MAX stops at INT_MAX. Negative sizes are not
  // swapped, so Right may be less than Left.
  const TCase Cases[] = {
      {10, 20, 30, 40, {10, 20, 40, 60}},
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {100, 100, INT_MAX, INT_MAX, {100, 100, INT_MAX, INT_MAX}},
      {-100, -100, INT_MIN, INT_MIN, {-100, -100, INT_MIN, INT_MIN}},
      {INT_MAX, INT_MAX, 999999999, 1, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
      {INT_MIN, INT_MIN, -1, -999999999, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}},
      {INT_MIN, INT_MAX, INT_MAX, INT_MIN, {INT_MIN, INT_MAX, -1, -1}},
      {5, -5, -999999999, 999999999, {5, -5, -999999994, 999999994}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.L << " " << C.T << " " << C.W << " " << C.H);
    EXPECT_EQ(Bounds(C.L, C.T, C.W, C.H), C.Want);
  }
}
