// Styled lines drawn onto a bitmap: the covered columns of each style, and a dash cut at X2.
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/gi/QLWinGrIn.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// The columns 0..Width-1 of row Y as '#' (drawn) and '.'.
std::string Row(TCanvas& c, int Y, int Width) {
  std::string s;
  for (int x = 0; x < Width; ++x) s += c.GetPixel(x, Y) == clWhite ? '.' : '#';
  return s;
}

TEST(QLDrawRoutines, StyledLines) {
  TQLWinGraphicInterface gi;
  struct Case {
    int style, thickness, x2, unit;
    const char* row;
  } cases[] = {
      {0, 2, 10, 0, "##########.."},
      {1, 2, 12, 0, "##..##..##.."},
      {2, 2, 11, 0, "##..##..##.."},
      {3, 2, 11, 0, "####..####.."},
      {4, 1, 12, 0, "##.#.##.#.##"},
      {6, 1, 12, 0, "#..#..#..#.."},
      // A dash cut at X2.
      {3, 2, 9, 0, "####..###..."},
      // Dashes from a unit: period 12 at 96 pixels per inch, dash 6.
      {2, 1, 12, 12, "######......"},
  };
  for (const Case& k : cases) {
    TBitmap bmp(12, 8);
    TCanvas& c = bmp.Canvas();
    c.FillColorRect(Rect(0, 0, 12, 8), clWhite);
    QLDrawStyledLine(c, clBlack, k.style, k.thickness, 0, k.x2, 4, k.unit, gi);
    EXPECT_EQ(Row(c, 4, 12), k.row) << "style " << k.style;
    // Thickness: the line covers rows Y - T div 2 .. Y - T div 2 + T - 1.
    EXPECT_EQ(c.GetPixel(0, 4 - k.thickness / 2 - 1), TColor(clWhite));
  }
}

// Underline kinds: the rows each one covers at column 0 (thick doubles, double draws two).
TEST(QLDrawRoutines, UnderlineKinds) {
  TQLWinGraphicInterface gi;
  struct Case {
    TQLUnderlineType type;
    int thickness;
    const char* column;  // rows 0..9 at x = 0
    const char* row;     // columns 0..11 at the middle row
  } cases[] = {
      {qlutNormal, 1, ".....#....", "############"},
      {qlutThick, 1, "....##....", "############"},
      {qlutDouble, 1, "....#.#...", "............"},
      {qlutThickDashed, 1, "....##....", "########...."},
  };
  for (const Case& k : cases) {
    TBitmap bmp(12, 10);
    TCanvas& c = bmp.Canvas();
    c.FillColorRect(Rect(0, 0, 12, 10), clWhite);
    DrawUnderline(c, k.type, clBlack, gi, k.thickness, 5, 12, 0);
    std::string col;
    for (int y = 0; y < 10; ++y) col += c.GetPixel(0, y) == clWhite ? '.' : '#';
    EXPECT_EQ(col, k.column) << int(k.type);
    EXPECT_EQ(Row(c, 5, 12), k.row) << int(k.type);
  }
}

TEST(QLDrawRoutines, OutlineMetrics) {
  TQLWinGraphicInterface gi;
  TBitmap bmp(4, 4);
  bmp.Canvas().Font().SetName("Liberation Sans");
  bmp.Canvas().Font().SetHeight(-20);
  auto m = QLGetOutlineTextMetrics(bmp.Canvas(), gi);
  ASSERT_NE(m, nullptr);
  EXPECT_GE(m->otmsUnderscoreSize, 1);
  EXPECT_LT(m->otmsUnderscorePosition, 0);
}

}  // namespace

// Where the transform takes a point of unturned content.
static TPoint Apply(const TXForm& X, int x, int y) {
  return TPoint{int(X.eM11 * x + X.eM21 * y + X.eDx), int(X.eM12 * x + X.eM22 * y + X.eDy)};
}

TEST(QLDrawRoutines, RotationTransformTurnsContentIntoItsBox) {
  // Content of height 40 unturned at (-Left, -Top) = (10, 20), turned into the 100 x 200
  // box standing there: each case names where the content's first line begins (its origin)
  // and where a point 5 along that line lands.
  struct Case {
    TQLDocRotation rot;
    int valign;
    TPoint origin, along;
  } cases[] = {
      {qlrotNone, 0, {10, 20}, {15, 20}},
      {qlrotNone, 1, {10, 100}, {15, 100}},  // (200 - 40) / 2 lower
      // A quarter turn clockwise: lines run down from the box's right edge.
      {qlrot90, 0, {110, 20}, {110, 25}},
      {qlrot90, 2, {50, 20}, {50, 25}},  // 100 - 40 further left
      {qlrot180, 0, {110, 220}, {105, 220}},
      // Three quarters: lines run up from the box's bottom-left corner.
      {qlrot270, 0, {10, 220}, {10, 215}},
      {qlrot270, 1, {40, 220}, {40, 215}},  // (100 - 40) / 2 further right
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.rot) * 10 + k.valign);
    TXForm X;
    QLMakeRotationTransform(X, k.rot, -10, -20, 100, 200, 40, k.valign);
    // The content is drawn at its own coordinates plus (10, 20).
    const TPoint o = Apply(X, 10, 20), a = Apply(X, 15, 20);
    EXPECT_EQ(o.X, k.origin.X);
    EXPECT_EQ(o.Y, k.origin.Y);
    EXPECT_EQ(a.X, k.along.X);
    EXPECT_EQ(a.Y, k.along.Y);
  }
  TXForm X;
  QLMakeRotationTransform(X, TQLDocRotation(7), 0, 0, 10, 10, 10, 0);
  EXPECT_EQ(X, (TXForm{0, 0, 0, 0, 0, 0}));
}

TEST(QLDrawRoutines, RotateBitmapDropsTheFrameAndTurns) {
  TQLWinGraphicInterface gi;
  // A 10 x 20 white bitmap with a black pixel at (3, 1) inside its frame.
  auto bmp = std::make_unique<TBitmap>(10, 20);
  bmp->Canvas().FillColorRect(TRect{0, 0, 10, 20}, clWhite);
  bmp->SetPixel(3, 1, clBlack);
  QLRotateBitmap(bmp, qlrot90, gi);
  ASSERT_EQ(bmp->GetWidth(), 18);
  ASSERT_EQ(bmp->GetHeight(), 8);
  // The bitmap turns back against the rotation (it brings a turned drawing upright): the
  // source's top row becomes the left column, and (3, 1), which is (2, 0) without the frame,
  // lands at (0, 7 - 2).
  int dark = 0;
  TPoint at;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 18; ++x)
      if (bmp->GetPixel(x, y) != clWhite) ++dark, at = TPoint{x, y};
  EXPECT_EQ(dark, 1);
  EXPECT_EQ(at.X, 0);
  EXPECT_EQ(at.Y, 5);
  QLRotateBitmap(bmp, qlrot180, gi);
  EXPECT_EQ(bmp->GetWidth(), 16);
  EXPECT_EQ(bmp->GetHeight(), 6);
  auto same = std::make_unique<TBitmap>(4, 4);
  TBitmap* before = same.get();
  QLRotateBitmap(same, qlrotNone, gi);
  EXPECT_EQ(same.get(), before);
}

TEST(QLDrawRoutines, ConnectorLineJoinsNearestCorners) {
  TQLWinGraphicInterface gi;
  TBitmap bmp(60, 60);
  bmp.Canvas().FillColorRect(TRect{0, 0, 60, 60}, clWhite);
  bmp.Canvas().Pen().SetColor(clBlack);
  // Boxes (5, 5)-(15, 15) and (40, 30)-(50, 50): the line runs from (15, 15) to (40, 30).
  QLDrawConnectorLine(5, 5, 10, 10, 40, 30, 10, 20, bmp.Canvas(), gi);
  EXPECT_NE(bmp.GetPixel(15, 15), clWhite);
  EXPECT_NE(bmp.GetPixel(27, 22), clWhite);
  EXPECT_EQ(bmp.GetPixel(5, 5), clWhite);
  EXPECT_EQ(bmp.GetPixel(45, 45), clWhite);
}
