// Line spacing: exact heights split around the baseline, percentage spacing below a line.
#include <gtest/gtest.h>

#include "richtext/layout/format/QLLineSpacing.h"

using namespace vellumo::rtf;

TEST(LineSpacing, ExactHeightSplitsEightyTwenty) {
  struct Case {
    int32_t Height, Above, Below;
  } Cases[] = {
      {10, 8, 2},                                              // whatever the font
      {4, 3, 1},         {3, 3, 1},   {0, 3, 1}, {-20, 3, 1},  // below 4 counts as 4
      {15, 12, 3},       {25, 20, 5}, {7, 6, 1},               // 5.6 rounds to 6
      {1333, 1066, 267},
  };
  for (const auto& C : Cases) {
    int32_t A = -1, B = -1;
    QLSplitExactLineHeight(C.Height, A, B);
    EXPECT_EQ(A, C.Above) << C.Height;
    EXPECT_EQ(B, C.Below) << C.Height;
  }
}

TEST(LineSpacing, PercentAddsRoomBelow) {
  EXPECT_EQ(QLPercentSpaceBelow(20, 150), 10);
  EXPECT_EQ(QLPercentSpaceBelow(20, 100), 0);
  EXPECT_EQ(QLPercentSpaceBelow(20, 200), 20);
  EXPECT_EQ(QLPercentSpaceBelow(20, 75), -5);             // tighter than single
  EXPECT_EQ(QLPercentSpaceBelow(20, 49), 0);              // below 50 % is ignored
  EXPECT_EQ(QLPercentSpaceBelow(1000000, 300), 2000000);  // no overflow in between
}
