/*
 * Converts lengths, sizes and colours for the rich-text engine, and asks the desktop for the mouse
 * position and the clipboard. Unit conversions scale by QLUnitsPerInch, and those that give whole
 * numbers round through Round32. Text and background colours share ColorForMode and differ only in
 * what black and white makes of them. A change of luminance goes to hue, luminance and saturation
 * and back.
 */
#include "richtext/model/routines/QLFuncs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "platform/rtl/DesktopServices.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

// No branch gives 0, so callers divide by the result without a test.
double QLUnitsPerInch(int Units) {
  switch (Units & 0x7F) {
    case qluCentimeters:
      return 2.54;
    case qluMillimeters:
      return 25.4;
    case qluPicas:
      return 6;
    case qluPixels:
      return kQLScreenPixelsPerInch;
    case qluPoints:
      return 72;
    default:
      return 1;
  }
}

namespace {

// Clamps twice: to 4e18 either way so that the rounded value fits 64 bits, then to the 32-bit
// range, so a huge length ends at the limit instead of overflowing.
int32_t Round32(double V) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(RoundHalfEven(std::clamp(V, -4e18, 4e18)), INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t QLUnitsToTwips(int Units, double Value) {
  return Round32(Value * 1440 / QLUnitsPerInch(Units));
}

double QLTwipsToUnits(int32_t Value, int Units) { return QLUnitsPerInch(Units) * Value / 1440; }

double QLConvertUnitsFloat(int FromUnits, int ToUnits, double Value) {
  return Value * QLUnitsPerInch(ToUnits) / QLUnitsPerInch(FromUnits);
}

int32_t QLUnitsToPixelsRounded(int Units, int32_t PixelsPerInch, double Value) {
  return Round32(Value * PixelsPerInch / QLUnitsPerInch(Units));
}

namespace {
const TQLScreenAndDevice kScreen;
// A null P stands for the plain screen, 96 over 96, which is a scale of one.
const TQLScreenAndDevice& Sad(const TQLScreenAndDevice* P) { return P ? *P : kScreen; }
}  // namespace

int32_t QLScreenToDeviceX(int32_t V, const TQLScreenAndDevice* P) {
  return MulDiv(V, Sad(P).ppixDevice, Sad(P).ppixScreen);
}
int32_t QLScreenToDeviceY(int32_t V, const TQLScreenAndDevice* P) {
  return MulDiv(V, Sad(P).ppiyDevice, Sad(P).ppiyScreen);
}
int32_t QLDeviceToScreenX(int32_t V, const TQLScreenAndDevice* P) {
  return MulDiv(V, Sad(P).ppixScreen, Sad(P).ppixDevice);
}
int32_t QLDeviceToScreenY(int32_t V, const TQLScreenAndDevice* P) {
  return MulDiv(V, Sad(P).ppiyScreen, Sad(P).ppiyDevice);
}
// The edges are scaled, not the width and height, so rectangles that share an edge still share it
// afterwards.
void QLDeviceToScreenRect(TRect& R, const TQLScreenAndDevice* P) {
  R.Left = QLDeviceToScreenX(R.Left, P);
  R.Right = QLDeviceToScreenX(R.Right, P);
  R.Top = QLDeviceToScreenY(R.Top, P);
  R.Bottom = QLDeviceToScreenY(R.Bottom, P);
}

// Rounds by remainder in whole numbers: 12 gives 8, 11 gives 2 * 4 - 1 = 7 (from 7.33) and 10
// gives 7 as well (from 6.67).
int32_t QLGetSubSuperScriptSize(int32_t Size) {
  if (Size % 3 == 0) return 2 * (Size / 3);
  if ((Size + 1) % 3 == 0) return 2 * ((Size + 1) / 3) - 1;
  return 2 * ((Size + 2) / 3) - 1;
}

int32_t QLGetLineWidthForFontSize(int32_t Size) {
  // Widened to 64 bits so that the absolute value of INT32_MIN fits. Sizes up to 22 give 1, 23 to
  // 37 give 2, and 38 gives 3.
  int64_t s = std::llabs(int64_t{Size});
  return s < 23 ? 1 : static_cast<int32_t>((s - 23) / 15 + 2);
}

int32_t QLColorToGrayLevel(TColor Color) {
  TColor c = ColorToRGB(Color);
  return static_cast<int32_t>(
      RoundHalfEven(0.3 * GetRValue(c) + 0.59 * GetGValue(c) + 0.11 * GetBValue(c)));
}

TColor QLColorToGray(TColor Color) {
  if (Color == clNone) return clNone;
  int l = std::min(255, QLColorToGrayLevel(Color));
  return RGB(static_cast<uint8_t>(l), static_cast<uint8_t>(l), static_cast<uint8_t>(l));
}

TColor QLSystemColorToPrintColor(TColor Color) {
  if (Color == clScrollBar || Color == clBtnFace) return 0xC0C0C0;
  if (Color == clWindow || Color == clBtnHighlight) return 0xFFFFFF;
  if (Color == clWindowText) return 0x000000;
  if (Color == clBtnShadow) return 0x808080;
  return Color;
}

namespace {

// The colour modes shared by text and backgrounds; BlackAndWhite is what the two modes of
// that name make of the colour.
TColor ColorForMode(TColor Color, TQLColorMode Mode, TColor BlackAndWhite) {
  if (Color == clNone) return clNone;
  switch (Mode) {
    case qlcmPrinterColor:
      return QLSystemColorToPrintColor(Color);
    case qlcmGrayScale:
      // System colours are replaced first, so their grey comes from the fixed print colour and not
      // from the desktop's colour scheme.
      return QLColorToGray(QLSystemColorToPrintColor(Color));
    case qlcmBlackAndWhite:
    case qlcmBlackOnWhite:
      return BlackAndWhite;
    default:
      return Color;
  }
}

}  // namespace

TColor QLGetTextColorForMode(TColor Color, TQLColorMode Mode) {
  // Only the literal white stays white; other colours turn black, except clNone, which
  // ColorForMode returns first.
  return ColorForMode(Color, Mode, Color == 0xFFFFFF ? 0xFFFFFF : 0x000000);
}

TColor QLGetBackColorForMode(TColor Color, TQLColorMode Mode) {
  return ColorForMode(Color, Mode, 0xFFFFFF);
}

uint8_t QLOpacityToAlpha(int32_t Opacity) {
  if (Opacity <= 0) return 0;
  if (Opacity >= 100000) return 255;
  // An opacity of 50000 gives 127.5, which rounds to the even 128.
  return static_cast<uint8_t>(RoundHalfEven(Opacity * 255.0 / 100000));
}

// Hue, luminance and saturation on the 0..240 scale of the platform's colour dialogs.
void QLColorRGBToHLS(TColor RGBColor, int& Hue, int& Luminance, int& Saturation) {
  TColor c = ColorToRGB(RGBColor);
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  Luminance = ((mx + mn) * 240 + 255) / 510;
  if (mx == mn) {
    Saturation = 0;
    Hue = 160;  // undefined hue: the platform reports two thirds of the circle
    return;
  }
  int d = mx - mn;
  // Neither divisor can be 0 here: with mx above mn, their sum lies between 1 and 509.
  if (Luminance <= 120)
    Saturation = (d * 240 + (mx + mn) / 2) / (mx + mn);
  else
    Saturation = (d * 240 + (510 - mx - mn) / 2) / (510 - mx - mn);
  int rd = ((mx - r) * 40 + d / 2) / d, gd = ((mx - g) * 40 + d / 2) / d,
      bd = ((mx - b) * 40 + d / 2) / d;
  if (r == mx)
    Hue = bd - gd;
  else if (g == mx)
    Hue = 80 + rd - bd;
  else
    Hue = 160 + gd - rd;
  // Red as the strongest channel with more blue than green falls below 0: (255, 0, 128) gives 20 -
  // 40 = -20, which wraps to 220.
  if (Hue < 0) Hue += 240;
  if (Hue > 240) Hue -= 240;
}

namespace {
// Gives one channel from its place on the circle: rising from n1 over 40 steps, n2 up to 120,
// falling until 160, then n1. It wraps by a single turn, so callers must not pass a hue further
// out.
int HueToRGB(int n1, int n2, int hue) {
  if (hue < 0) hue += 240;
  if (hue > 240) hue -= 240;
  if (hue < 40) return n1 + ((n2 - n1) * hue + 20) / 40;
  if (hue < 120) return n2;
  if (hue < 160) return n1 + ((n2 - n1) * (160 - hue) + 20) / 40;
  return n1;
}
}  // namespace

TColor QLColorHLSToRGB(int Hue, int Luminance, int Saturation) {
  Luminance = std::clamp(Luminance, 0, 240);
  Saturation = std::clamp(Saturation, 0, 240);
  if (Saturation == 0) {
    auto v = static_cast<uint8_t>((Luminance * 255 + 120) / 240);
    return RGB(v, v, v);
  }
  int m2 = Luminance <= 120 ? (Luminance * (240 + Saturation) + 120) / 240
                            : Luminance + Saturation - (Luminance * Saturation + 120) / 240;
  // Pure red (hue 0, luminance 120, saturation 240) gives m2 = 240 and m1 = 0. Its red channel is
  // read at 80, where the curve is at m2, the others at 0 and 160, where it is at m1.
  int m1 = 2 * Luminance - m2;
  auto chan = [&](int h) {
    return static_cast<uint8_t>(std::clamp((HueToRGB(m1, m2, h) * 255 + 120) / 240, 0, 255));
  };
  return RGB(chan(Hue + 80), chan(Hue), chan(Hue - 80));
}

TColor QLChangeColorLuminance(TColor RGBColor, float Factor) {
  int h, l, s;
  QLColorRGBToHLS(RGBColor, h, l, s);
  // Halving pure red takes luminance from 120 to 60 and gives (128, 0, 0); a factor large enough
  // to reach 240 gives white.
  int nl = static_cast<int>(std::clamp<int64_t>(RoundHalfEven(double(l) * Factor), 0, 240));
  return QLColorHLSToRGB(h, nl, s);
}

void QLGetCursorPos(TPoint& P) {
  TScreenPoint p;
  TDesktopServices* d = GetDesktopServices();
  if (d && d->GetCursorPos(p))
    P = TPoint{p.X, p.Y};
  else
    P = TPoint{0, 0};
}

// Returns true or throws, never false, and can hold the calling thread for 2.5 seconds of waiting
// in all.
bool QLOpenClipboardWithRetry() {
  for (int attempt = 1;; ++attempt) {
    try {
      TDesktopServices* d = GetDesktopServices();
      // A missing desktop service counts as a failed try and goes through the same waits.
      if (!d) throw EClipboardError("Cannot open clipboard");
      d->OpenClipboard();
      return true;
    } catch (const Exception&) {
      if (attempt == 5) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250 * attempt));
  }
}

}  // namespace vellumo::rtf
