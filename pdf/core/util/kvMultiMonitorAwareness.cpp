#include "pdf/core/util/kvMultiMonitorAwareness.h"

#include <atomic>
#include <cmath>

#include "platform/fonts/FontTypes.h"

namespace vellumo {

namespace {

std::atomic<int32_t> GRequestedLevel{-1};
std::atomic<int32_t> GCachedLevel{-1};

// Vertical resolution of the fixed screen, as the desktop and the device
// context report it: the same, since the screen is not scaled.
constexpr int32_t kScreenVertRes = 1080;

}  // namespace

bool SetDpiAwareness() {
  // Nothing can change the awareness of this process: a request never succeeds.
  return false;
}

int32_t GetDpiAwarenessLevel(bool ARequest) {
  int32_t cached = GCachedLevel.load();
  if (cached != -1) return cached;
  if (ARequest && !SetDpiAwareness()) return -1;
  return -1;  // the process reports no awareness level
}

bool IsPerMonitorDpiAware(bool ARequest) {
  if (ARequest) {
    GRequestedLevel.store(2);
    GCachedLevel.store(-1);
  }
  return GetDpiAwarenessLevel(ARequest) == 2;
}

int32_t DpiFromDisplayScaling(int32_t DesktopVertRes, int32_t VertRes) {
  if (VertRes <= 0 || DesktopVertRes <= 0) return ScreenPixelsPerInch;
  double scale = static_cast<double>(DesktopVertRes) / VertRes * 100;
  return static_cast<int32_t>(std::nearbyint(scale * 0.96));
}

int32_t DetectScreenDPI() {
  if (IsPerMonitorDpiAware(false)) return ScreenPixelsPerInch;
  return DpiFromDisplayScaling(kScreenVertRes, kScreenVertRes);
}

int32_t GetScreenDPI() {
  static const int32_t dpi = DetectScreenDPI();
  return dpi;
}

}  // namespace vellumo
