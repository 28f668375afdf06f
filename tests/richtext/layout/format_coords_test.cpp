// Points between document and display coordinates under rotation and vertical alignment.
#include <gtest/gtest.h>

#include "richtext/layout/format/QLCoords.h"

using namespace vellumo::rtf;

TEST(Coords, KnownPointsOfEachRotation) {
  // An area of 300 x 200 holding a document 100 high; the point (10, 20) of the document.
  struct Case {
    TQLDocRotation Rot;
    TQLCellVAlign Align;
    int32_t X, Y;  // on the display
  } Cases[] = {
      {qlrotNone, qlcTop, 10, 20},     {qlrotNone, qlcMiddle, 10, 70},
      {qlrotNone, qlcBottom, 10, 120}, {qlrot90, qlcTop, 280, 10},
      {qlrot90, qlcMiddle, 180, 10},   {qlrot90, qlcBottom, 80, 10},
      {qlrot180, qlcTop, 290, 180},    {qlrot180, qlcMiddle, 290, 130},
      {qlrot180, qlcBottom, 290, 80},  {qlrot270, qlcTop, 20, 190},
      {qlrot270, qlcMiddle, 120, 190}, {qlrot270, qlcBottom, 220, 190},
  };
  for (const auto& C : Cases) {
    const TQLRotationFrame F{C.Rot, C.Align, 300, 200, 100};
    int32_t X = 10, Y = 20;
    QLMapDocToDisplay(F, X, Y);
    EXPECT_EQ(X, C.X) << int(C.Rot) << "/" << int(C.Align);
    EXPECT_EQ(Y, C.Y) << int(C.Rot) << "/" << int(C.Align);
    QLMapDisplayToDoc(F, X, Y);
    EXPECT_EQ(X, 10) << int(C.Rot) << "/" << int(C.Align);
    EXPECT_EQ(Y, 20) << int(C.Rot) << "/" << int(C.Align);
  }
}

TEST(Coords, MiddleAlignmentWithAnOddFreeHeight) {
  // Free height 101: drawing rounds the half up, hit testing rounds it down.
  const TQLRotationFrame F{qlrotNone, qlcMiddle, 300, 201, 100};
  int32_t X = 0, Y = 0;
  QLMapDocToDisplay(F, X, Y);
  EXPECT_EQ(Y, 51);
  QLMapDisplayToDoc(F, X, Y);
  EXPECT_EQ(Y, 1);
  const TQLRotationFrame G{qlrot270, qlcMiddle, 201, 300, 100};
  X = 0, Y = 0;
  QLMapDocToDisplay(G, X, Y);
  EXPECT_EQ(X, 51);
  X = 51;
  QLMapDisplayToDoc(G, X, Y);
  EXPECT_EQ(Y, 1);
}

TEST(Coords, RectanglesComeBackNormalised) {
  for (auto Rot : {qlrotNone, qlrot90, qlrot180, qlrot270}) {
    const TQLRotationFrame F{Rot, qlcTop, 300, 200, 100};
    const auto R = QLMapRectDocToDisplay(F, {10, 20, 50, 40});
    EXPECT_LE(R.Left, R.Right);
    EXPECT_LE(R.Top, R.Bottom);
    EXPECT_EQ(int64_t{R.Right - R.Left} * (R.Bottom - R.Top), 40 * 20) << int(Rot);
  }
}
