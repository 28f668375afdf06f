// How many characters of a piece of text fit into a width, found with a few measurements
// instead of one per character: the probe length doubles from an estimate until it
// overflows, then the cut is interpolated between the longest probe that fits and the
// shortest that does not.
#pragma once

#include <cstdint>
#include <functional>

namespace vellumo::rtf {

// The width of the first N characters of the piece (1 <= N <= Count). The caller adds what a
// probe's end implies (a soft hyphen that would show).
using TQLMeasurePrefix = std::function<int32_t(int32_t N)>;

struct TQLFitResult {
  int32_t Count = 0;   // characters that fit; Count of the piece when all fit
  int32_t Width = 0;   // their width, as measured; -1 when that length was never measured
  int32_t Probes = 0;  // measurements made
};

// Characters of a piece of Count characters that fit into Available. AverageCharWidth is the
// style's; 0 or less is accepted (the estimate then starts at 10 characters). Zero-width
// probes and an available width of 0 are accepted too: the search ends after at most about
// log2(Count) + Count-independent probes, and a non-empty piece always gives at least one
// character, so that every line makes progress.
TQLFitResult QLFindFitCount(int32_t Count, int32_t Available, int32_t AverageCharWidth,
                            const TQLMeasurePrefix& Measure);

}  // namespace vellumo::rtf
