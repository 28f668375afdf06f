/*
 * Passes zoom settings to an attached viewer while keeping the last values, and turns rectangles
 * in PDF points into viewer pixels.
 */
#include "convert/viewer/core/kvViewerClasses.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

int32_t TkvZoom::GetPercent() {
  if (FViewer) FPercent = FViewer->GetZoomPercent();
  return FPercent;
}

void TkvZoom::SetPercent(int32_t Value) {
  if (FViewer) FViewer->ZoomTo(double(Value));
  FPercent = Value;
  FZoomMode = zmCustom;
}

void TkvZoom::SetZoomMode(TkvZoomMode Value) {
  if (FViewer) FViewer->ZoomTo(Value);
  FZoomMode = Value;
}

TRect GetTransferedRect(double Left, double Top, double Right, double Bottom, int32_t Percent,
                        int32_t DPIX, int32_t DPIY, int32_t ScreenDPI) {
  const double Screen = ScreenDPI > 0 ? ScreenDPI : 96;
  // The sign is dropped here, so the edges can be put in order only afterwards.
  auto ToScreen = [&](double V) { return double(RoundHalfEven(std::fabs(V * Screen / 72.0))); };
  double L = ToScreen(Left), T = ToScreen(Top), R = ToScreen(Right), B = ToScreen(Bottom);
  if (R < L) std::swap(L, R);
  if (B < T) std::swap(T, B);
  auto Scale = [&](double V, int32_t DPI) {
    // An edge at 72 points is 96 screen pixels, and at 150 percent and 96 DPI it comes out as 144.
    // The zoom is applied to a value already rounded to whole pixels.
    return int32_t(RoundHalfEven(Percent * (V / 100.0) / Screen * DPI));
  };
  return TRect{Scale(L, DPIX), Scale(T, DPIY), Scale(R, DPIX), Scale(B, DPIY)};
}

TRect GetTransferedRect(const TRect& Value, int32_t Percent, int32_t DPIX, int32_t DPIY,
                        int32_t ScreenDPI) {
  return GetTransferedRect(Value.Left, Value.Top, Value.Right, Value.Bottom, Percent, DPIX, DPIY,
                           ScreenDPI);
}

}  // namespace vellumo::kvconv
