// Scores of how alike two lengths or two colours are; closest-style searches add them up,
// each with its own weight. A higher score means more alike.
#pragma once

#include <cstdint>

#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

// Weight for equal values, less the further apart they are: (1 - 2|A-B|/|A+B|) * Weight,
// rounded halves to even; when A + B is 0, Weight for two zeros and 0 otherwise. Computed in
// double and held to the 32-bit range.
int32_t QLSimilarityWeight(int32_t A, int32_t B, int32_t Weight);
// For two real colours, Bonus less Weight/255 per step of difference in each channel (the
// bonus only when both or neither have a channel above 64); 3 * Weight + Bonus for two
// clNone, 0 for one clNone.
int32_t QLColorSimilarityWeight(TColor Color1, TColor Color2, int32_t Weight, int32_t Bonus);

}  // namespace vellumo::rtf
