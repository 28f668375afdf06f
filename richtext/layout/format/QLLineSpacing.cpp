/*
 * Splits and adds line spacing in pixels, with the products widened to 64 bits.
 */
#include "richtext/layout/format/QLLineSpacing.h"
#include "platform/rtl/SafeMath.h"

#include <algorithm>

namespace vellumo::rtf {

void QLSplitExactLineHeight(int32_t LineHeight, int32_t& Above, int32_t& Below) {
  const int64_t H = std::max<int32_t>(LineHeight, 4);
  int64_t Q = H * 8 / 10;
  const int64_t R = H * 8 % 10;
  // A height of 7 gives 56: 5 remainder 6, so 6 above, 1 below.
  if (R > 5 || (R == 5 && Q % 2 != 0)) ++Q;
  Above = static_cast<int32_t>(Q);
  Below = static_cast<int32_t>(H - Q);
}

int32_t QLPercentSpaceBelow(int32_t TextHeight, int32_t Percent) {
  if (Percent < 50 || Percent == 100) return 0;
  // Negative below 100 %: 20 at 80 % gives −4.
  return ClampTo<int32_t>(int64_t{TextHeight} * (int64_t{Percent} - 100) / 100);
}

}  // namespace vellumo::rtf
