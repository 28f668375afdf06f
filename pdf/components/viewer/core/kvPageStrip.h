// The page strip both page viewers lay their pages out in: the pages stacked top to bottom
// in one column with a border around each, at a scale and a quarter-turn rotation, and the
// zoom limits and steps that go with it. Header only, so that each viewer's page manager
// derives from it without linking the other viewer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vellumo {

// One page's place in the strip, in pixels.
struct TkvPageProperties {
  double ActualWidth = 0, ActualHeight = 0;  // unrotated, 100 %, pixels at 96 per inch
  double Width = 0, Height = 0;              // displayed: rotated and scaled
  double Top = 0;                            // top edge in the strip
};

// The zoom steps, and the zoom's limits in percent.
inline constexpr double kZoomSteps[14] = {1,   5,   10,  25,   50,   75,   100,
                                          150, 200, 400, 800, 1600, 2400, 3200};
inline constexpr double kMinZoom = 0.25;
inline constexpr double kMaxZoom = 3200;
// No displayed page side grows beyond what a window can be.
inline constexpr double kMaxPagePixels = 32767;

// Where a zoom step goes: the actual size, a fit zoom, or the next fixed step.
enum TkvZoomStepTarget { zstActualSize, zstFitWidth, zstFitPage, zstStep };

class TkvPageStrip {
 public:
  // A step in (In) or out from Zoom, given the zooms of the actual size (A), the fit width
  // (W) and the fit page (P): the first of those that lies between Zoom and the next fixed
  // step that way (Step, the limit past the last), else that step.
  static TkvZoomStepTarget ZoomStepTarget(double Zoom, bool In, double A, double W, double P,
                                          double& Step) {
    const int32_t Z = StripRound(Zoom);
    if (In) {
      Step = kMaxZoom;
      for (double S : kZoomSteps)
        if (S > Zoom) {
          Step = S;
          break;
        }
      if (Z < StripRound(A) && A < Step) return zstActualSize;
      if (Z < StripRound(W) && StripRound(W) < StripRound(Step)) return zstFitWidth;
      if (Z < StripRound(P) && P < Step) return zstFitPage;
      return zstStep;
    }
    // From the first step (1 %) and below, the minimum.
    Step = kMinZoom;
    for (double S : kZoomSteps)
      if (S < Zoom) Step = S;
    if (Z > StripRound(A) && A > Step) return zstActualSize;
    if (Z > StripRound(W) && W > Step) return zstFitWidth;
    if (Z > StripRound(P) && StripRound(P) > StripRound(Step)) return zstFitPage;
    return zstStep;
  }

  int32_t BorderWidth = 6;

  // The strip's extent: the widest page and the bottom of the last, with their borders.
  int32_t ContentWidth() const { return StripRound(FMaxPageWidth) + 2 * BorderWidth; }
  int32_t ContentHeight() const {
    if (FPageProps.empty()) return 0;
    return StripRound(FPageProps.back().Top + FPageProps.back().Height) + BorderWidth;
  }

 protected:
  // Nearest whole pixel, halves to even.
  static int32_t StripRound(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

  // Lays the pages (their actual sizes set) out at Scale, turned a quarter when Quarter:
  // displayed sizes, tops one border apart, and the largest sizes.
  void LayPages(double Scale, bool Quarter) {
    FMaxPageHeight = FMaxPageWidth = FActualMaxPageHeight = FActualMaxPageWidth = 0;
    double Top = BorderWidth;
    for (TkvPageProperties& P : FPageProps) {
      P.Width = (Quarter ? P.ActualHeight : P.ActualWidth) * Scale;
      P.Height = (Quarter ? P.ActualWidth : P.ActualHeight) * Scale;
      P.Top = Top;
      FMaxPageWidth = std::max(FMaxPageWidth, P.Width);
      FMaxPageHeight = std::max(FMaxPageHeight, P.Height);
      FActualMaxPageWidth = std::max(FActualMaxPageWidth, P.ActualWidth);
      FActualMaxPageHeight = std::max(FActualMaxPageHeight, P.ActualHeight);
      Top += StripRound(P.Height) + BorderWidth;
    }
  }

  // The scroll position that shows page Index (0-based, in range) at the top.
  int32_t PageTop(size_t Index) const { return StripRound(FPageProps[Index].Top - BorderWidth); }

  // A zoom raised from Old to New, lowered (to two decimals) where the largest displayed
  // page would pass the window limit.
  double ZoomWithinPageLimit(double Old, double New) const {
    const double M = std::max(FMaxPageHeight, FMaxPageWidth);
    if (!(New > Old) || !(Old > 0) || !(M > 0) || M * New / Old <= kMaxPagePixels) return New;
    return std::round(kMaxPagePixels * Old / M * 100.0) / 100.0;
  }

  std::vector<TkvPageProperties> FPageProps;
  double FActualMaxPageHeight = 0, FActualMaxPageWidth = 0;
  double FMaxPageHeight = 0, FMaxPageWidth = 0;
};

}  // namespace vellumo
