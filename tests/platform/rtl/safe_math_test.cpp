/*
 * Checks that saturating arithmetic stops at the nearer end of its type instead of wrapping, and
 * that clamping does the same when converting between types.
 */
#include "platform/rtl/SafeMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace vellumo;

// SatNeg(INT_MIN) gives INT_MAX because 2147483648 has no 32-bit form. A zero divisor gives 0
// here, whereas MulDiv gives -1.
TEST(SafeMath, AddSubMulSaturateAtTheEnds) {
  struct Case {
    int32_t got, want;
  } cases[] = {
      {SatAdd(INT_MAX, 1), INT_MAX},          {SatAdd(INT_MIN, -1), INT_MIN},
      {SatAdd(2000000000, 2000000000), INT_MAX}, {SatAdd(-5, 3), -2},
      {SatSub(INT_MIN, 1), INT_MIN},          {SatSub(0, INT_MIN), INT_MAX},
      {SatSub(10, 3), 7},                     {SatMul(999999999, 1440), INT_MAX},
      {SatMul(-999999999, 20), INT_MIN},      {SatMul(-7, 6), -42},
      {SatNeg(INT_MIN), INT_MAX},             {SatNeg(5), -5},
      {SatMulDiv(INT_MAX, 1440, 20), INT_MAX}, {SatMulDiv(-300, 7, 2), -1050},
      {SatMulDiv(5, 5, 0), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(SafeMath, SixtyFourBitSaturation) {
  EXPECT_EQ(SatAdd64(INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(SatAdd64(INT64_MIN, -1), INT64_MIN);
  EXPECT_EQ(SatSub64(INT64_MIN, 1), INT64_MIN);
  EXPECT_EQ(SatSub64(1, INT64_MIN), INT64_MAX);
  EXPECT_EQ(SatMul64(INT64_MAX / 2, 3), INT64_MAX);
  // The true product is 2^63, one more than INT64_MAX.
  EXPECT_EQ(SatMul64(INT64_MIN, -1), INT64_MAX);
  EXPECT_EQ(SatMul64(-4, 5), -20);
}

TEST(SafeMath, ClampToCoversMixedSignsAndFloats) {
  EXPECT_EQ(ClampTo<int32_t>(int64_t{1} << 40), INT_MAX);
  EXPECT_EQ(ClampTo<int32_t>(-(int64_t{1} << 40)), INT_MIN);
  EXPECT_EQ(ClampTo<uint16_t>(-3), 0);
  EXPECT_EQ(ClampTo<uint16_t>(70000), 65535);
  // Read as a signed 32-bit number, 4000000000 would be negative and clamp to the wrong end.
  EXPECT_EQ(ClampTo<int16_t>(uint32_t{4000000000u}), 32767);
  EXPECT_EQ(ClampTo<int32_t>(uint64_t{12}), 12);
  EXPECT_EQ(ClampTo<int32_t>(1e300), INT_MAX);
  EXPECT_EQ(ClampTo<int32_t>(-1e300), INT_MIN);
  // NaN compares false with both bounds, so it needs a result of its own.
  EXPECT_EQ(ClampTo<int32_t>(std::nan("")), 0);
  // The fraction is cut towards zero, not rounded to -13.
  EXPECT_EQ(ClampTo<int32_t>(-12.7), -12);
  EXPECT_EQ(ClampRange(50, 0, 10), 10);
  EXPECT_EQ(ClampRange(-50, 0, 10), 0);
}
