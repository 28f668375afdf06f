// The style sheet's length conversions between twips and pixels: rounding halves to even,
// a non-zero length never becoming 0 pixels, and device scaling.
#include <gtest/gtest.h>

#include "richtext/model/styles/QLStyleUnits.h"

using namespace vellumo::rtf;

TEST(QLStyleUnitsTest, TwipsAndPixels) {
  TQLStyleUnitsConverter twips(qlstuTwips), pixels(qlstuPixels);
  struct Case {
    int32_t value, asPixels;
  } cases[] = {{1, 1},  {-1, -1}, {0, 0},  {1440, 96}, {-1440, -96},
               {22, 1}, {7, 1},   {15, 1}, {30, 2},    {2147483647, 143165576}};
  // One pixel is 1440 / 96 = 15 twips. 22 gives 1.47 and so 1, while 7 gives 0.47, which would be
  // 0 but is lifted to 1; -1 is lifted to -1 in the same way. The largest int32_t has to pass
  // without overflow on the way.
  for (const Case& c : cases) EXPECT_EQ(twips.GetAsPixels(c.value), c.asPixels) << c.value;
  EXPECT_DOUBLE_EQ(twips.GetAsPoints(30), 1.5);
  EXPECT_EQ(twips.GetAsEMU(1), 635u);
  EXPECT_EQ(pixels.GetAsTwips(1), 15);
  EXPECT_EQ(pixels.GetAsTwips(3), 45);
  // Half-to-even where a pixel count at another resolution lands on a half.
  TQLStyleUnitsConverter at120(qlstuPixels, 120);
  EXPECT_EQ(at120.GetAsTwips(1), 12);
  // At 64 pixels per inch a pixel is 22.5 twips, at 32 it is 45 and at 48 it is 30, so 75 and 105
  // are exact halves.
  TQLStyleUnitsConverter at64(qlstuTwips, 64);
  EXPECT_EQ(at64.GetAsPixels(45), 2);  // 2.0
  EXPECT_EQ(at64.GetAsPixels(34), 2);  // 1.51
  EXPECT_EQ(at64.GetAsPixels(56), 2);  // 2.49
  TQLStyleUnitsConverter at32(qlstuTwips, 32);
  EXPECT_EQ(at32.GetAsPixels(112), 2);                                     // 2.4888 → 2
  EXPECT_EQ(at32.GetAsPixels(135), 3);                                     // 3.0
  EXPECT_EQ(TQLStyleUnitsConverter(qlstuTwips, 64).GetAsPixels(225), 10);  // exactly 10
  EXPECT_EQ(TQLStyleUnitsConverter(qlstuTwips, 48).GetAsPixels(75), 2);    // 2.5 → 2
  EXPECT_EQ(TQLStyleUnitsConverter(qlstuTwips, 48).GetAsPixels(105), 4);   // 3.5 → 4
  EXPECT_EQ(twips.GetAsDifferentUnits(123, qlstuTwips), 123);
  EXPECT_EQ(pixels.GetAsDifferentUnits(123, qlstuPixels), 123);
  // This goes the other way: the value is in the unit given and the result in the converter's own.
  EXPECT_EQ(pixels.DifferentUnitsToUnits(1440, qlstuTwips), 96);
}

TEST(QLStyleUnitsTest, DevicePixels) {
  TQLStyleUnitsConverter twips(qlstuTwips), pixels(qlstuPixels);
  TQLScreenAndDevice sad;
  sad.ppixDevice = 600;
  sad.ppiyDevice = 300;
  // Without a device the result is that of the plain pixel conversion; with one, X takes
  // ppixDevice and Y takes ppiyDevice, so 1 twip is 1 * 300 / 1440 = 0.2 down the page.
  EXPECT_EQ(twips.GetAsDevicePixelsX(1440, nullptr), twips.GetAsPixels(1440));
  EXPECT_EQ(twips.GetAsDevicePixelsX(1440, &sad), 600);
  EXPECT_EQ(twips.GetAsDevicePixelsY(1, &sad), 1);  // 0.2 becomes 1
  EXPECT_EQ(twips.GetAsDevicePixelsY(-1, &sad), -1);
  EXPECT_EQ(pixels.GetAsDevicePixelsX(10, &sad), 62);  // 62.5 to even: the device rule
  EXPECT_EQ(pixels.GetAsDevicePixelsY(10, &sad), 31);
}

TEST(QLStyleUnitsTest, MeasuringUnits) {
  TQLStyleUnitsConverter twips(qlstuTwips), pixels(qlstuPixels);
  EXPECT_DOUBLE_EQ(twips.GetAsQLUnits(1440, qluInches), 1.0);
  EXPECT_DOUBLE_EQ(pixels.GetAsQLUnits(17, qluPixels), 17.0);
  EXPECT_EQ(twips.QLUnitsToUnits(25.4, qluMillimeters), 1440);
  EXPECT_EQ(pixels.QLUnitsToUnits(1, qluInches), 96);
  // The half goes to the even 2 here as well.
  EXPECT_EQ(pixels.QLUnitsToUnits(2.5, qluPixels), 2);
}
