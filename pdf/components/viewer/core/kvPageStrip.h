// The page strip both page viewers lay their pages out in: the pages stacked top to bottom
// in one column with a border around each, at a scale and a quarter-turn rotation, the
// zoom limits and steps that go with it, the rotation cycles, and the mapping between a
// page's points and its displayed points. Header only, so that each viewer's page manager
// derives from it without linking the other viewer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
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

// A point in page pixels or in displayed pixels.
struct TkvStripPoint {
  double X = 0, Y = 0;
};

// Where a zoom step goes: the actual size, a fit zoom, or the next fixed step.
enum TkvZoomStepTarget { zstActualSize, zstFitWidth, zstFitPage, zstStep };

class TkvPageStrip {
 public:
  // The seven view rotations. Each viewer has its own rotation enum; both list the angles in
  // this order (each viewer's page manager checks it), so these take either.
  static constexpr int kRot0 = 0, kRotCW90 = 1, kRotCW180 = 2, kRotCW270 = 3, kRotACW90 = 4,
                       kRotACW180 = 5, kRotACW270 = 6;

  // Whether the rotation turns pages by a quarter (widths and heights exchange).
  template <class TAngle>
  static bool IsQuarterTurn(TAngle A) {
    const int R = int(A);
    return R == kRotCW90 || R == kRotCW270 || R == kRotACW90 || R == kRotACW270;
  }
  // A quarter turn clockwise: 0 -> CW90 -> CW180 -> CW270 -> 0, and the anticlockwise
  // angles step back to 0 (ACW270 -> ACW180 -> ACW90 -> 0).
  template <class TAngle>
  static TAngle RotatedClockwise(TAngle A) {
    static constexpr uint8_t Next[] = {kRotCW90, kRotCW180,  kRotCW270, kRot0,
                                       kRot0,    kRotACW90, kRotACW180};
    return TAngle(uint8_t(A) < 7 ? Next[uint8_t(A)] : kRotCW90);
  }
  // A quarter turn anticlockwise: 0 -> ACW90 -> ACW180 -> ACW270 -> 0, and the clockwise
  // angles step back to 0 (CW270 -> CW180 -> CW90 -> 0).
  template <class TAngle>
  static TAngle RotatedCounterClockwise(TAngle A) {
    static constexpr uint8_t Next[] = {kRotACW90,  kRot0,      kRotCW90, kRotCW180,
                                       kRotACW180, kRotACW270, kRot0};
    return TAngle(uint8_t(A) < 7 ? Next[uint8_t(A)] : kRotACW90);
  }
  // Degrees a page is drawn turned by: clockwise positive, anticlockwise negative.
  template <class TAngle>
  static int32_t RotationDegrees(TAngle A) {
    static constexpr int32_t Degrees[] = {0, 90, 180, 270, -90, -180, -270};
    return uint8_t(A) < 7 ? Degrees[uint8_t(A)] : 0;
  }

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

  // A point of page Index (page pixels: unrotated, 100 %) to the displayed page: turned by
  // Degrees clockwise within the page's whole-pixel size, then scaled by SX and SY, the
  // displayed pixels per page pixel along the display's X and Y axes.
  TkvStripPoint PageToStrip(TkvStripPoint P, size_t Index, int32_t Degrees, double SX,
                            double SY) const {
    const TkvPageProperties& R = FPageProps[Index];
    const double W = StripRound(R.ActualWidth), H = StripRound(R.ActualHeight);
    const TkvStripPoint T = TurnPoint(P, W, H, Degrees);
    return {T.X * SX, T.Y * SY};
  }
  // The inverse: each display axis back by its own scale first (a quarter turn sends the
  // page's X along the display's Y), then the turn undone within the turned page.
  TkvStripPoint StripToPage(TkvStripPoint P, size_t Index, int32_t Degrees, double SX,
                            double SY) const {
    const TkvPageProperties& R = FPageProps[Index];
    double W = StripRound(R.ActualWidth), H = StripRound(R.ActualHeight);
    if ((Degrees % 180 + 180) % 180 != 0) std::swap(W, H);
    const TkvStripPoint U{SX != 0 ? P.X / SX : P.X, SY != 0 ? P.Y / SY : P.Y};
    return TurnPoint(U, W, H, 360 - Degrees);
  }

  // A zoom raised from Old to New, lowered (to two decimals) where the largest displayed
  // page would pass the window limit.
  double ZoomWithinPageLimit(double Old, double New) const {
    const double M = std::max(FMaxPageHeight, FMaxPageWidth);
    if (!(New > Old) || !(Old > 0) || !(M > 0) || M * New / Old <= kMaxPagePixels) return New;
    return std::round(kMaxPagePixels * Old / M * 100.0) / 100.0;
  }

  // A point of a W x H picture turned clockwise by Degrees (a multiple of 90) into the
  // turned picture.
  static TkvStripPoint TurnPoint(TkvStripPoint P, double W, double H, int32_t Degrees) {
    switch ((Degrees % 360 + 360) % 360) {
      case 90:
        return {H - P.Y, P.X};
      case 180:
        return {W - P.X, H - P.Y};
      case 270:
        return {P.Y, W - P.X};
      default:
        return P;
    }
  }

  std::vector<TkvPageProperties> FPageProps;
  double FActualMaxPageHeight = 0, FActualMaxPageWidth = 0;
  double FMaxPageHeight = 0, FMaxPageWidth = 0;
};

}  // namespace vellumo
