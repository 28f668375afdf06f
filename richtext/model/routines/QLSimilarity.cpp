/*
 * Scores closeness in wide arithmetic and narrows to 32 bits only at the end, through Clamp32.
 * Lengths are scored by their ratio, so their scale does not matter; colours are resolved to RGB
 * first and then scored channel by channel.
 */
#include "richtext/model/routines/QLSimilarity.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

namespace {

int32_t Clamp32(double V) {
  if (std::isnan(V)) return 0;
  return static_cast<int32_t>(std::clamp<double>(V, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t QLSimilarityWeight(int32_t A, int32_t B, int32_t Weight) {
  // In 64 bits and double: the sum and difference of two 32-bit lengths, and the product
  // with the weight, can leave the 32-bit range.
  int64_t sum = int64_t{A} + B;
  // 5 and -5 also sum to 0, so this test guards the division below as well as settling two zeros.
  if (sum == 0) return A == B ? Weight : 0;
  double diff = std::fabs(static_cast<double>(int64_t{A} - B));
  double score = (1.0 - 2.0 * diff / std::fabs(static_cast<double>(sum))) * Weight;
  return Clamp32(static_cast<double>(RoundHalfEven(std::clamp<double>(score, -9.2e18, 9.2e18))));
}

int32_t QLColorSimilarityWeight(TColor Color1, TColor Color2, int32_t Weight, int32_t Bonus) {
  if (Color1 == clNone || Color2 == clNone)
    return (Color1 == clNone && Color2 == clNone)
               ? Clamp32(3.0 * Weight + static_cast<double>(Bonus))
               : 0;
  TColor c1 = ColorToRGB(Color1), c2 = ColorToRGB(Color2);
  int64_t result = 0;
  int bright1 = 0, bright2 = 0;
  for (int shift : {0, 8, 16}) {
    int b1 = (c1 >> shift) & 0xFF, b2 = (c2 >> shift) & 0xFF;
    if (b1 > 64) ++bright1;
    if (b2 > 64) ++bright2;
    // Each channel divides on its own and truncates: with Weight 100, a difference of 128 costs
    // 12800 / 255 = 50.
    result -= (int64_t{std::abs(b1 - b2)} * Weight) / 255;
  }
  if ((bright1 == 0) == (bright2 == 0)) result += Bonus;
  return Clamp32(static_cast<double>(result));
}

}  // namespace vellumo::rtf
