/*
 * Checks two rounding helpers against tables of exact results: MulDiv sends halves away from zero,
 * RoundHalfEven sends them to the even neighbour.
 */
#include "platform/rtl/MathUtils.h"

#include <gtest/gtest.h>

#include <climits>

namespace vellumo {
namespace {

// A zero divisor and a quotient beyond 32 bits both give -1. INT_MAX * 2 / 4 is 1073741823.5, so
// that row tests the wide product and the rounding together.
TEST(MathUtilsTest, MulDivRoundsHalvesAwayFromZeroThroughA64BitProduct) {
  struct Case {
    int32_t n, num, den, expected;
  } cases[] = {
      {10, 3, 4, 8},                     // 7.5 -> 8
      {-10, 3, 4, -8},                   // -7.5 -> -8
      {10, -3, 4, -8},
      {-10, -3, -4, -8},
      {7, 1, 3, 2},                      // 2.33 -> 2
      {5, 1, 3, 2},                      // 1.67 -> 2
      {1440, 96, 1440, 96},
      {INT_MAX, 2, 4, 1073741824},       // product overflows 32 bits, result does not
      {100000, 100000, 10, 1000000000},
      {1, 1, 0, -1},                     // zero divisor
      {INT_MAX, INT_MAX, 1, -1},         // result beyond 32 bits
      {INT_MIN, 1, 1, INT_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MulDiv(c.n, c.num, c.den), c.expected) << c.n << "*" << c.num << "/" << c.den;
}

// The halves here are exact in a double, so they are true ties; 2.4999 and 2.5001 round to the
// nearest integer.
TEST(MathUtilsTest, RoundHalfEvenTakesTheEvenNeighbourOfAHalf) {
  struct Case {
    double v;
    int64_t expected;
  } cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},  {3.5, 4},    {-0.5, 0}, {-1.5, -2},
               {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-2.6, -3}, {7.0, 7},  {1e9 + 0.5, 1000000000}};
  for (const Case& c : cases) EXPECT_EQ(RoundHalfEven(c.v), c.expected) << c.v;
}

}  // namespace
}  // namespace vellumo
