// Units, scaling, font-size and colour routines on tables of cases; the cursor and clipboard
// through the desktop services, with and without them.
#include <gtest/gtest.h>

#include "platform/rtl/DesktopServices.h"
#include "richtext/model/routines/QLFuncs.h"

using namespace vellumo;
using namespace vellumo::rtf;

TEST(QLFuncsTest, Units) {
  // 210 / 25.4 * 1440 is 11905.5, rounded to 11906; the same width in inches gives the same
  // result.
  EXPECT_EQ(QLUnitsToTwips(qluMillimeters, 210), 11906);
  EXPECT_EQ(QLUnitsToTwips(qluInches, 8.2677165354), 11906);
  EXPECT_EQ(QLUnitsToTwips(qluInches, 1.25), 1800);
  EXPECT_EQ(QLUnitsToTwips(qluCentimeters, 1), 567);
  EXPECT_DOUBLE_EQ(QLTwipsToUnits(1440, qluPoints), 72);
  // 128 added to a unit's number does not change its factor, and a number that is no unit counts
  // as 1 per inch.
  EXPECT_DOUBLE_EQ(QLUnitsPerInch(128 + 2), 25.4);
  EXPECT_DOUBLE_EQ(QLUnitsPerInch(99), 1);
  EXPECT_DOUBLE_EQ(QLConvertUnitsFloat(qluInches, qluPicas, 2), 12);
  EXPECT_EQ(QLUnitsToPixelsRounded(qluPoints, 96, 9), 12);
  // A result too large for 32 bits stops at the largest value instead of wrapping round.
  EXPECT_EQ(QLUnitsToTwips(qluInches, 1e300), INT32_MAX);
}

TEST(QLFuncsTest, ScreenAndDeviceUseMulDiv) {
  TQLScreenAndDevice sad;
  sad.ppixDevice = 600;
  sad.ppiyDevice = 300;
  // 10 * 600 / 96 = 62.5, which rounds to 63, and the negative case mirrors it. The vertical
  // direction uses its own resolution of 300.
  EXPECT_EQ(QLScreenToDeviceX(10, &sad), 63);  // 62.5 rounds away from zero
  EXPECT_EQ(QLScreenToDeviceX(-10, &sad), -63);
  EXPECT_EQ(QLScreenToDeviceY(10, &sad), 31);  // 31.25
  EXPECT_EQ(QLDeviceToScreenX(625, &sad), 100);
  // Without a device description, values pass through unscaled.
  EXPECT_EQ(QLScreenToDeviceX(10, nullptr), 10);
  sad.ppixScreen = 0;
  // A zero divisor gives -1, as MulDiv does, and not a division fault.
  EXPECT_EQ(QLScreenToDeviceX(10, &sad), -1);
  TRect r{600, 300, 1200, 600};
  // The zero from the case above has to be replaced, or the horizontal edges would come out as -1.
  sad.ppixScreen = 96;
  QLDeviceToScreenRect(r, &sad);
  EXPECT_EQ(r.Left, 96);
  EXPECT_EQ(r.Top, 96);
  EXPECT_EQ(r.Right, 192);
  EXPECT_EQ(r.Bottom, 192);
}

TEST(QLFuncsTest, FontSizes) {
  struct Case {
    int32_t size, sub;
  } subs[] = {{12, 8}, {10, 7}, {11, 7}, {13, 9}, {14, 9}, {1, 1}, {2, 1}};
  // Each expected size is two thirds of the font size rounded to the nearest whole number: 10
  // gives 6.67 and so 7, 11 gives 7.33 and so 7.
  for (const Case& c : subs) EXPECT_EQ(QLGetSubSuperScriptSize(c.size), c.sub) << c.size;
  EXPECT_EQ(QLGetLineWidthForFontSize(22), 1);
  EXPECT_EQ(QLGetLineWidthForFontSize(-22), 1);
  EXPECT_EQ(QLGetLineWidthForFontSize(23), 2);
  EXPECT_EQ(QLGetLineWidthForFontSize(38), 3);
  // The sign is ignored, and from 23 on the width grows by one every 15 units. The magnitude of
  // INT32_MIN does not fit in 32 bits, so the expected value is worked out in 64.
  EXPECT_EQ(QLGetLineWidthForFontSize(INT32_MIN), (2147483648LL - 23) / 15 + 2);
}

TEST(QLFuncsTest, Colours) {
  // Opacity runs from 0 to 100000: half of 255 is 127.5, rounded to 128. Values outside the range
  // are clamped.
  EXPECT_EQ(QLOpacityToAlpha(50000), 128);
  EXPECT_EQ(QLOpacityToAlpha(100000), 255);
  EXPECT_EQ(QLOpacityToAlpha(200000), 255);
  EXPECT_EQ(QLOpacityToAlpha(-5), 0);
  EXPECT_EQ(QLGetTextColorForMode(clNone, qlcmBlackAndWhite), clNone);
  // One step away from white is enough for text to turn black, while clNone passes through
  // untouched.
  EXPECT_EQ(QLGetTextColorForMode(0xFEFFFF, qlcmBlackAndWhite), 0x000000);
  EXPECT_EQ(QLGetTextColorForMode(0xFFFFFF, qlcmBlackOnWhite), 0xFFFFFF);
  EXPECT_EQ(QLGetBackColorForMode(clRed, qlcmBlackOnWhite), 0xFFFFFF);
  // System colours must be resolved to real RGB values before printing.
  EXPECT_EQ(QLGetTextColorForMode(clWindowText, qlcmPrinterColor), 0x000000);
  EXPECT_EQ(QLGetBackColorForMode(clBtnFace, qlcmPrinterColor), 0xC0C0C0);
  EXPECT_EQ(QLColorToGray(clWhite), 0xFFFFFF);
  EXPECT_EQ(QLColorToGray(clNone), clNone);
  EXPECT_EQ(QLColorToGray(clRed), 0x4C4C4C);  // 0.3 * 255 = 76.5 rounds to 76
  EXPECT_EQ(QLGetTextColorForMode(clRed, qlcmGrayScale), 0x4C4C4C);
  // Hue, luminance and saturation round trip, and luminance scaling.
  for (TColor c : {clRed, clLime, clBlue, clYellow, clTeal, clGray, clWhite, clBlack,
                   static_cast<TColor>(0x3366CC)}) {
    int h, l, s;
    // The three values are whole numbers on a scale up to 240, coarser than a 0 to 255 channel, so
    // the way back may be off by up to 3.
    QLColorRGBToHLS(c, h, l, s);
    TColor back = QLColorHLSToRGB(h, l, s);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR((back >> shift) & 0xFF, (c >> shift) & 0xFF, 3) << std::hex << c;
  }
  int h, l, s;
  QLColorRGBToHLS(clRed, h, l, s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(l, 120);
  EXPECT_EQ(s, 240);
  // Red has luminance 120 of 240, so doubling it reaches the maximum, which is white.
  EXPECT_EQ(QLChangeColorLuminance(clRed, 2.0f), clWhite);
  EXPECT_EQ(QLChangeColorLuminance(clRed, 0.0f), clBlack);
  EXPECT_EQ(QLChangeColorLuminance(clRed, 1.0f), clRed);
}

TEST(QLFuncsTest, SmallUtilities) {
  // The right and bottom edges lie outside: with left 0 and width 10 the last column inside is 9.
  EXPECT_FALSE(QLPointInBounds(10, 5, 0, 0, 10, 10));
  EXPECT_TRUE(QLPointInBounds(9, 9, 0, 0, 10, 10));
  EXPECT_FALSE(QLPointInBounds(5, 10, 0, 0, 10, 10));
  EXPECT_EQ(QLMakeVerticalFontName(u""), u"");
  EXPECT_EQ(QLMakeVerticalFontName(u"@Mincho"), u"@Mincho");
  EXPECT_EQ(QLMakeVerticalFontName(u"Mincho"), u"@Mincho");
  EXPECT_EQ(QLSign(-7), -1);
  EXPECT_EQ(QLNonNegative(-7), 0);
}

TEST(QLFuncsTest, CursorAndClipboardGoThroughTheDesktop) {
  SetDesktopServices(nullptr);
  TPoint p{5, 5};
  QLGetCursorPos(p);
  // The point is overwritten with zeros when no desktop is set, so the earlier 5 does not remain.
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
  EXPECT_THROW(QLOpenClipboardWithRetry(), EClipboardError);

  struct Busy : TDesktopServices {
    int Failures = 2, Tries = 0;
    bool GetCursorPos(TScreenPoint& P) override {
      P = {12, 34};
      return true;
    }
    void OpenClipboard() override {
      if (++Tries <= Failures) throw EClipboardError("busy");
    }
  } busy;
  SetDesktopServices(&busy);
  QLGetCursorPos(p);
  EXPECT_EQ(p.X, 12);
  EXPECT_EQ(p.Y, 34);
  EXPECT_TRUE(QLOpenClipboardWithRetry());
  // Two attempts fail and the third succeeds, so the retry swallows the exceptions in between.
  EXPECT_EQ(busy.Tries, 3);
  // busy is a local object, and leaving it registered would give later tests a dangling pointer.
  SetDesktopServices(nullptr);
}
