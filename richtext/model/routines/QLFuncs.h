// Units, resolution and colour routines the rich-text engine shares: lengths between the
// measuring units, twips and pixels; scaling between the screen and an output device; the
// font-size rules of sub- and superscripts and thin lines; colours for the colour modes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

enum TQLUnits : uint8_t {
  qluInches,
  qluCentimeters,
  qluMillimeters,
  qluPicas,
  qluPixels,
  qluPoints
};
enum TQLColorMode : uint8_t {
  qlcmColor,
  qlcmPrinterColor,
  qlcmGrayScale,
  qlcmBlackAndWhite,
  qlcmBlackOnWhite
};

// The screen's logical resolution (fixed: 96 pixels per inch).
inline constexpr int32_t kQLScreenPixelsPerInch = 96;

struct TQLScreenAndDevice {
  int32_t ppixScreen = kQLScreenPixelsPerInch, ppiyScreen = kQLScreenPixelsPerInch;
  int32_t ppixDevice = kQLScreenPixelsPerInch, ppiyDevice = kQLScreenPixelsPerInch;
  int32_t LeftMargin = 0, RightMargin = 0;
};

// Units in one inch; the value is masked to its low 7 bits and an unknown unit counts as
// inches.
double QLUnitsPerInch(int Units);
int32_t QLUnitsToTwips(int Units, double Value);
double QLTwipsToUnits(int32_t Value, int Units);
double QLConvertUnitsFloat(int FromUnits, int ToUnits, double Value);
int32_t QLUnitsToPixelsRounded(int Units, int32_t PixelsPerInch, double Value);
inline int32_t QLGetScreenPixelsPerInchY() { return kQLScreenPixelsPerInch; }

// Screen and device scaling, through MulDiv (a zero resolution gives -1).
int32_t QLScreenToDeviceX(int32_t Value, const TQLScreenAndDevice* PSaD);
int32_t QLScreenToDeviceY(int32_t Value, const TQLScreenAndDevice* PSaD);
int32_t QLDeviceToScreenX(int32_t Value, const TQLScreenAndDevice* PSaD);
int32_t QLDeviceToScreenY(int32_t Value, const TQLScreenAndDevice* PSaD);
void QLDeviceToScreenRect(TRect& R, const TQLScreenAndDevice* PSaD);

// Two thirds of Size rounded: the size of sub- and superscript text.
int32_t QLGetSubSuperScriptSize(int32_t Size);
// Thickness in pixels of a thin underline for a font of Size points.
int32_t QLGetLineWidthForFontSize(int32_t Size);

int32_t QLColorToGrayLevel(TColor Color);
TColor QLColorToGray(TColor Color);
TColor QLSystemColorToPrintColor(TColor Color);
TColor QLGetTextColorForMode(TColor Color, TQLColorMode Mode);
TColor QLGetBackColorForMode(TColor Color, TQLColorMode Mode);
uint8_t QLOpacityToAlpha(int32_t Opacity);
// RGB to hue, luminance, saturation (each 0..240) and back.
void QLColorRGBToHLS(TColor RGB, int& Hue, int& Luminance, int& Saturation);
TColor QLColorHLSToRGB(int Hue, int Luminance, int Saturation);
TColor QLChangeColorLuminance(TColor RGB, float Factor);

// The mouse position in screen coordinates; (0, 0) when it cannot be had.
void QLGetCursorPos(TPoint& P);
// Opens the clipboard, trying up to five times with waits of 250, 500, 750 and 1000 ms
// between; the fifth failure is raised to the caller (EClipboardError).
bool QLOpenClipboardWithRetry();
// Tags are strings: the copy is the tag.
inline void QLCopyTag(const std::u16string& Tag, bool, std::u16string& Result) { Result = Tag; }
inline bool QLSameWideText(const std::u16string& A, const std::u16string& B) { return A == B; }

inline int32_t QLNonNegative(int32_t A) { return A >= 0 ? A : 0; }
inline int32_t QLSign(int32_t A) { return (A > 0) - (A < 0); }
inline bool QLPointInBounds(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Width,
                            int32_t Height) {
  return Left <= X && X < int64_t{Left} + Width && Top <= Y && Y < int64_t{Top} + Height;
}
inline bool QLIsHorizontalFontName(const std::u16string& Name) {
  return !Name.empty() && Name[0] != u'@';
}
inline std::u16string QLMakeVerticalFontName(const std::u16string& Name) {
  return QLIsHorizontalFontName(Name) ? u"@" + Name : Name;
}

}  // namespace vellumo::rtf
