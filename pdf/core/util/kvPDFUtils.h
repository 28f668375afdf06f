// Measurement routines, length-unit conversion factors built from the screen
// resolution, and a few text routines of the kit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fonts/FontTypes.h"

namespace vellumo {

struct TkvRect {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

enum TkvLengthUnit { luPixels, luPoints, luInches, luMillimetres, luTwips };

// The factor that converts a length in From units into To units at the screen
// resolution (1 when From is To). Every pair goes through inches, so the
// factors of opposite directions are reciprocal (pixels to twips is 1440 / dpi).
double UnitFactor(TkvLengthUnit From, TkvLengthUnit To);
// The same at a given resolution.
double UnitFactorAt(int32_t Dpi, TkvLengthUnit From, TkvLengthUnit To);

double PointsToPixels(double X);
double PixelsToPoints(double X);

// Both coordinates equal (any point type with X and Y).
template <class TPointType>
bool PointsEqual(const TPointType& A, const TPointType& B) {
  return A.X == B.X && A.Y == B.Y;
}

// The whole text as a signed 32-bit integer; false (Value untouched) when it is not one.
bool TryStrToIntValue(const std::string& Text, int32_t& Value);
bool TryStrToIntValue(const std::u16string& Text, int32_t& Value);

// 1-based position of SubStr in S searching from the 1-based Start; 0 when absent.
int32_t PosFrom(const std::u16string& SubStr, const std::u16string& S, int32_t Start);
int32_t PosFrom(const std::string& SubStr, const std::string& S, int32_t Start);

// Every occurrence of OldPattern, found ignoring case, replaced by NewPattern;
// scanning goes on after each replacement.
std::u16string ReplaceTextIgnoreCase(const std::u16string& S, const std::u16string& OldPattern,
                                     const std::u16string& NewPattern);

// Measuring text needs the font layer, which the kit's core does not link: a
// program that measures installs the measurer once (normally over
// TFontInstance::TextExtent, with the text passed through the ANSI code page
// as the screen's 8-bit measurement does). Without one, every size is 0 x 0.
using TkvTextMeasurer = TTextSize (*)(std::u16string_view Text, const TFontDesc& Font);
void SetTextMeasurer(TkvTextMeasurer Measurer);
// Width and height of Text in Font on the 96 dpi screen.
TTextSize GetTextSize(const std::u16string& Text, const TFontDesc& Font);

TkvRect MakeRect(double Left, double Top, double Right, double Bottom);

// The first or last N characters of an 8-bit string.
std::string LeftText(const std::string& S, int32_t N);
std::string RightText(const std::string& S, int32_t N);

}  // namespace vellumo
