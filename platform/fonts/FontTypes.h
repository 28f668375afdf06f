// Plain font types shared by the font services, the shaper and the canvas: the
// description of a logical font (what a caller asks for), the metrics answered for
// it, and the exception the font layer raises.
//
// Sizes follow the screen conventions of the rest of the system: pixels at 96 per
// inch, heights given the way a logical font gives them (negative: character height,
// that is the em, in pixels; positive: cell height, ascent plus descent, in pixels).
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

// The screen resolution every pixel/point conversion of the system uses.
constexpr int32_t ScreenPixelsPerInch = 96;

// Character sets of a logical font, with their usual numbers.
enum : uint8_t {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
  MAC_CHARSET = 77,
  SHIFTJIS_CHARSET = 128,
  HANGUL_CHARSET = 129,
  JOHAB_CHARSET = 130,
  GB2312_CHARSET = 134,
  CHINESEBIG5_CHARSET = 136,
  GREEK_CHARSET = 161,
  TURKISH_CHARSET = 162,
  VIETNAMESE_CHARSET = 163,
  HEBREW_CHARSET = 177,
  ARABIC_CHARSET = 178,
  BALTIC_CHARSET = 186,
  RUSSIAN_CHARSET = 204,
  THAI_CHARSET = 222,
  EASTEUROPE_CHARSET = 238,
  OEM_CHARSET = 255,
};

// Font weights.
enum : int32_t {
  FW_DONTCARE = 0,
  FW_THIN = 100,
  FW_LIGHT = 300,
  FW_NORMAL = 400,
  FW_MEDIUM = 500,
  FW_SEMIBOLD = 600,
  FW_BOLD = 700,
  FW_HEAVY = 900,
};

// Pitch requested of a logical font.
enum TFontPitch : uint8_t { fpDefault = 0, fpFixed = 1, fpVariable = 2 };

// Bits of TTextMetric::tmPitchAndFamily. Beware the historic sense of the first bit:
// it is set for a variable-pitch font.
enum : uint8_t {
  TMPF_FIXED_PITCH = 0x01,
  TMPF_VECTOR = 0x02,
  TMPF_TRUETYPE = 0x04,
  TMPF_DEVICE = 0x08,
  FF_DONTCARE = 0x00,
  FF_ROMAN = 0x10,
  FF_SWISS = 0x20,
  FF_MODERN = 0x30,
  FF_SCRIPT = 0x40,
  FF_DECORATIVE = 0x50,
};

// A logical font: what a caller asks for. The canvas converts its TFont to this.
struct TFontDesc {
  std::string Name;  // face name as asked ("Arial", "Times New Roman", ...), UTF-8
  int32_t Height =
      0;  // < 0: em height in pixels; > 0: cell height in pixels; 0: default (16 px em)
  // Average character width in pixels, 0 for the face's own. Any other width stretches
  // the glyphs across (outlines and advances alike) so that the face's average character
  // is this wide: half the natural width draws condensed text at 50 %.
  int32_t Width = 0;
  int32_t Weight = FW_NORMAL;  // 100..900; 0 counts as normal; 600 and above draw bold
  bool Italic = false;
  bool Underline = false;  // carried for the caller; the face does not depend on it
  bool StrikeOut = false;  // likewise
  uint8_t CharSet = DEFAULT_CHARSET;
  TFontPitch Pitch = fpDefault;
  int32_t Escapement = 0;   // angle of the base line, tenths of a degree, anticlockwise
  int32_t Orientation = 0;  // angle of each character, tenths of a degree

  bool IsBold() const { return Weight >= FW_SEMIBOLD; }
  // The point size the height stands for at 96 pixels per inch (cell heights count as
  // em heights here: callers that need the exact em use the resolved instance).
  double PointSize() const;
  // Height for a size in points at 96 pixels per inch: minus the rounded pixel size.
  static int32_t HeightFromPoints(double Points);
  static TFontDesc Make(std::string Name, double Points, bool Bold = false, bool Italic = false);
};

// Metrics of a font at a size, in whole pixels, as a screen device reports them.
struct TTextMetric {
  int32_t tmHeight = 0;  // ascent + descent
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;  // tmHeight minus the em
  int32_t tmExternalLeading = 0;  // extra line gap the font designer asks for
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  int32_t tmOverhang = 0;  // extra width of synthetic bold or italic
  int32_t tmDigitizedAspectX = ScreenPixelsPerInch;
  int32_t tmDigitizedAspectY = ScreenPixelsPerInch;
  char16_t tmFirstChar = 0;
  char16_t tmLastChar = 0;
  char16_t tmDefaultChar = 0;
  char16_t tmBreakChar = 0x20;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;  // TMPF_* bits and an FF_* family
  uint8_t tmCharSet = 0;
};

struct TFontPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct TFontRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct TPanose {
  uint8_t bFamilyType = 0, bSerifStyle = 0, bWeight = 0, bProportion = 0, bContrast = 0;
  uint8_t bStrokeVariation = 0, bArmStyle = 0, bLetterform = 0, bMidline = 0, bXHeight = 0;
};

// Outline metrics of a scalable font at a size, in pixels (positive y upwards).
struct TOutlineTextMetric {
  TTextMetric otmTextMetrics;
  TPanose otmPanoseNumber;
  uint32_t otmfsSelection = 0;  // OS/2 fsSelection
  uint32_t otmfsType = 0;       // OS/2 fsType (embedding rights)
  int32_t otmsCharSlopeRise = 1;
  int32_t otmsCharSlopeRun = 0;
  int32_t otmItalicAngle = 0;  // tenths of a degree, negative leaning right
  uint32_t otmEMSquare = 0;    // units per em of the font
  int32_t otmAscent = 0;       // typographic ascent
  int32_t otmDescent = 0;      // typographic descent (negative)
  uint32_t otmLineGap = 0;
  uint32_t otmsCapEmHeight = 0;
  uint32_t otmsXHeight = 0;
  TFontRect otmrcFontBox;  // in pixels, top > bottom
  int32_t otmMacAscent = 0;
  int32_t otmMacDescent = 0;
  uint32_t otmMacLineGap = 0;
  uint32_t otmusMinimumPPEM = 0;
  TFontPoint otmptSubscriptSize;
  TFontPoint otmptSubscriptOffset;
  TFontPoint otmptSuperscriptSize;
  TFontPoint otmptSuperscriptOffset;
  uint32_t otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;  // negative: below the base line
  std::string otmpFamilyName;
  std::string otmpFaceName;
  std::string otmpStyleName;
  std::string otmpFullName;
};

// A kerning pair of two characters, amount in pixels at the font's size.
struct TKerningPair {
  char16_t wFirst = 0;
  char16_t wSecond = 0;
  int32_t iKernAmount = 0;
};

// Width and height in pixels.
struct TTextSize {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const TTextSize&) const = default;
};

// ABC widths of a glyph in pixels: A the left side bearing, B the ink width, C the
// right side bearing; A + B + C is the advance.
struct TABCWidth {
  int32_t abcA = 0;
  uint32_t abcB = 0;
  int32_t abcC = 0;
};

// Raised by the font layer: a font file that cannot be read or is damaged, a face
// index beyond the collection, a FreeType library that cannot start.
class EFontError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vellumo
