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
