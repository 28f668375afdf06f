// The screen resolution and the process's DPI awareness.
//
// The screen of this system is fixed at 96 pixels per inch and there is no
// per-process DPI awareness service: no awareness level is ever known, so the
// resolution always comes from the display-scaling measurement, which for the
// fixed screen (no scaling) is 96.
#pragma once

#include <cstdint>

namespace vellumo {

// Applies the requested awareness level (when one was requested, >= 0);
// false when it could not be applied (always, here: there is no such service).
bool SetDpiAwareness();
// The cached awareness level, else the level the process reports
// (0 unaware, 1 system aware, 2 per-monitor aware), else -1 (unknown).
// With ARequest, the requested level is applied first and must succeed.
int32_t GetDpiAwarenessLevel(bool ARequest);
// With ARequest, requests per-monitor awareness (level 2) and forgets the
// cached level first. True when the process is per-monitor aware.
bool IsPerMonitorDpiAware(bool ARequest);
// The resolution that corresponds to the display scaling: DesktopVertRes /
// VertRes x 100 x 0.96, rounded to the nearest integer (ties to even); 96
// when VertRes is not positive.
int32_t DpiFromDisplayScaling(int32_t DesktopVertRes, int32_t VertRes);
// Measures the screen resolution.
int32_t DetectScreenDPI();
// The screen resolution measured once, on first use.
int32_t GetScreenDPI();

}  // namespace vellumo
