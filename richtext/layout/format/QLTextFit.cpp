#include "richtext/layout/format/QLTextFit.h"

#include <algorithm>

namespace vellumo::rtf {

TQLFitResult QLFindFitCount(int32_t Count, int32_t Available, int32_t AverageCharWidth,
                            const TQLMeasurePrefix& Measure) {
  TQLFitResult R;
  if (Count <= 0) return R;
  auto Probe = [&](int32_t N) {
    ++R.Probes;
    return Measure(N);
  };
  // Grow from an estimate of what the width holds. Without a usable average the estimate
  // starts at 10 characters.
  int64_t Start = 10;
  if (AverageCharWidth > 0 && Available > 0)
    Start = std::max<int64_t>(10, 2 * int64_t{Available} / AverageCharWidth);
  int32_t L = 0, WL = 0;
  int32_t H = static_cast<int32_t>(std::clamp<int64_t>(Start, 1, Count));
  int32_t WH = Probe(H);
  // A probe that does not overflow grows on (zero-width text fits whatever the width).
  while (WH <= Available && H < Count) {
    L = H;
    WL = WH;
    H = static_cast<int32_t>(std::min<int64_t>(int64_t{H} * 2, Count));
    WH = Probe(H);
  }
  if (WH <= Available) {  // the whole piece fits
    R.Count = H;
    R.Width = WH;
    return R;
  }
  // Interpolate between L (fits) and H (overflows). The difference of their widths is 0
  // for zero-width probes (and may even be negative for a measurer that is not monotonic);
  // the search then halves the range instead.
  // An interpolated probe that did not halve the range is followed by a halving one, so the
  // search takes O(log Count) probes even when the widths are far from proportional (a run
  // of zero-width characters before wide ones).
  bool Halve = false;
  while (H - L > 1) {
    int64_t N;
    const int64_t Span = int64_t{WH} - WL;
    const int32_t Range = H - L;
    if (Span > 0 && !Halve)
      N = L + (int64_t{H} - L) * (int64_t{Available} - WL) / Span;
    else
      N = L + (int64_t{H} - L) / 2;
    const int32_t P = static_cast<int32_t>(std::clamp<int64_t>(N, int64_t{L} + 1, int64_t{H} - 1));
    const int32_t W = Probe(P);
    if (W == Available) {
      R.Count = P;
      R.Width = W;
      return R;
    }
    if (W < Available) {
      L = P;
      WL = W;
    } else {
      H = P;
      WH = W;
    }
    Halve = !Halve && (H - L) * 2 > Range;
  }
  if (L == 0) {  // not even one character fits: the line still takes one
    R.Count = 1;
    R.Width = H == 1 ? WH : -1;
    return R;
  }
  R.Count = L;
  R.Width = WL;
  return R;
}

}  // namespace vellumo::rtf
