// Free routines of the conversion framework: measurement units, page ranges, list-number
// and number-word texts, hexadecimal texts, small string routines, and the font, colour
// and number texts the framework's PDF output uses. Number texts never depend on the
// process locale (they are the export engine's, export/kvUtils3.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "platform/rtl/DateTime.h"

namespace vellumo::kvconv {

// Per-inch counts of the units.
constexpr double PixelsPerInch = 96, PointsPerInch = 72, MMPerInch = 25.4, TwipsPerInch = 1440;
constexpr int32_t EMUPerInch = 914400;
// The screen the framework draws for: 96 pixels per inch.
constexpr int32_t ScreenPixelsPerInch = 96;
constexpr double ScreenPixelsPerPoint = 96.0 / 72.0;

TkvRGBColor MakeRGBColor(uint8_t Red, uint8_t Green, uint8_t Blue);
bool SameRGBColor(const TkvRGBColor& A, const TkvRGBColor& B);

// Value in FromUnit as ToUnit, through inches (extended precision).
long double ConvertUnit(long double Value, TkvMeasurementUnit FromUnit, TkvMeasurementUnit ToUnit);
// Points to Unit (muPoints and muEMU: unchanged), rounded to double precision.
double ConvertFromPoints(TkvMeasurementUnit Unit, double Value);
double PointsToScreenPixels(double Value);

// The page numbers of a range text against PageCount: items separated by commas or blanks
// (double quotes group), each a page or a from-to pair with an open start (1) or end
// (PageCount); order and repetitions kept; empty text = every page. Anything outside
// 1..PageCount (every text when PageCount is 0) raises ExInvalidPageError.
void ParsePageRangeText(const std::string& Text, int32_t PageCount, TkvPageRange& Pages);

// List numbers: N from 0 gives a, b ... z, aa ... zz, aaa ...
std::u16string NumberToLetters(int32_t N, bool Upper);
std::u16string IntToRoman(int32_t N, bool Upper);
// English words, "lakh" for hundred thousands: 21 "Twenty-one", 250000 "Two lakh fifty
// thousand"; 0 "Zero"; negative ""; above 10,000,000 " ".
std::u16string NumberToWords(int32_t N);

int32_t CharPosition(const std::u16string& S, char16_t C);
int32_t SubTextPosition(const std::u16string& S, const std::u16string& Sub);
bool ContainsChar(const std::u16string& S, char16_t C);
int32_t CountChar(const std::u16string& S, char16_t C);
// S with the first Old replaced by New; S unchanged when Old does not occur.
std::u16string ReplaceFirstText(const std::u16string& S, const std::u16string& Old,
                                const std::u16string& New);
// S with every occurrence of Pattern replaced, compared without regard to case.
std::u16string ReplaceTextIgnoreCase(const std::u16string& S, const std::u16string& Pattern,
                                     const std::u16string& Replacement);
std::u16string ReplaceChar(const std::u16string& S, char16_t Old, char16_t New);
std::u16string CopyChars(const std::u16string& S, int32_t Start, int32_t Count);
std::u16string LeftText(const std::u16string& S, int32_t Count);
std::u16string RightText(const std::u16string& S, int32_t Count);
std::vector<std::u16string> SplitByChar(const std::u16string& S, char16_t C);
int32_t StrToIntOrZero(const std::u16string& S);
std::u16string IntToTextOrEmpty(int32_t N);

int64_t HexTextToInt(const std::string& S);
bool IsHexText(const std::string& S);
int32_t HexPairToByte(const std::string& S, uint8_t& B);
std::u16string HexToUnicodeText(const std::string& S);
std::u16string BigEndianHexToText(const std::string& S);
std::u16string HexPairsToText(const std::string& S);
std::string DateTimeToW3CText(TDateTime DateTime);

// Of the second unit: fonts, colours and literals for PDF.
std::vector<uint8_t> GetFontCharsets(const std::string& FaceName);
// "FontNameWithoutBlanks=Font Name" for every installed family, built once.
const std::vector<std::string>& GetInstalledFontNameMap();
std::string AnsiTextToHex(const std::string& S);
std::string UnicodeTextToHex(const std::u16string& S);
std::string HexByteToUnitText(const std::string& Hex);
std::string ColorToPDFRGBText(TColor Color);
std::string ColorToHexRGB(TColor Color);
std::string EscapePDFLiteral(const std::string& S);
std::u16string RightChars(const std::u16string& S, int32_t Count);
std::u16string MidChars(const std::u16string& S, int32_t Index, int32_t Count);
int32_t PosFrom(const std::u16string& Sub, const std::u16string& S, int32_t Offset);
int32_t IfThenInteger(bool Flag, int32_t A, int32_t B);
double PixelsToPoints(double X);
double PointsToPixels(double X);
std::string FloatToTextWithPoint(double X);
// The float-to-text conversions by format, always with "." as the decimal separator:
// general (Precision significant digits, exponent form when the number needs it),
// exponent (d.ddd...E+xxx, at least Digits exponent digits), fixed (Digits decimals) and
// number (fixed with "," between thousands). Precision is at most 18; Digits at most 18
// decimals (fixed, number) or 4 exponent digits. A fixed or number value of Precision or
// more integer digits is written in exponent form; NaN and the infinities as "NAN",
// "INF" and "-INF".
enum TkvFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };
std::string FloatToTextFWithPoint(double X, TkvFloatFormat Format, int32_t Precision,
                                  int32_t Digits);
double DegreesToRadians(double X);
double RadiansToDegrees(double X);
// The same contracts as IsHexText and HexPairToByte.
bool IsHexDigitText(const std::string& S);
int32_t HexToByte(const std::string& S, uint8_t& B);
// A system colour (its high bit set) replaced by the RGB it stands for.
void ResolveSystemColor(TColor& Color);
// Width and height of S in the font on the screen (96 pixels per inch).
TSize GetTextExtentInFont(const std::u16string& S, const TFont& Font);

struct TkvRectOfReals {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};
TkvRectOfReals MakeRectOfReals(double Left, double Top, double Right, double Bottom);
TkvRectOfReals ScaleRectOfReals(const TkvRectOfReals& R, double Factor);

}  // namespace vellumo::kvconv
