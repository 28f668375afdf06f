// Line spacing of a finished line: how an exact or at-least line height splits around the
// baseline, and the room a percentage spacing adds below a line.
#pragma once

#include <cstdint>

namespace vellumo::rtf {

// An exact or at-least line height in device pixels (values below 4 count as 4) splits into
// 80 % above the baseline (rounded half to even) and the rest below.
void QLSplitExactLineHeight(int32_t LineHeight, int32_t& Above, int32_t& Below);

// Room below a line of text height TextHeight for a percentage spacing: TextHeight ×
// (Percent − 100) ÷ 100 (integer division); 0 for 100 % and for values below 50 %.
int32_t QLPercentSpaceBelow(int32_t TextHeight, int32_t Percent);

}  // namespace vellumo::rtf
