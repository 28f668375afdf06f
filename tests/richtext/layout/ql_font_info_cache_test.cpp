// Text styles applied to canvases (font heights for the screen and the format canvas) and
// the font metrics cache built on them.
#include <gtest/gtest.h>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/layout/gi/QLWinGrIn.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

TEST(QLTextStyleApply, FontHeights) {
  TQLStyle sheet;
  TFontInfo& st = sheet.TextStyles()[0];
  st.FontName = u"Arial";
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  struct Case {
    int32_t sizeDouble;
    bool toFormat;
    int32_t height;
  } cases[] = {{20, false, -13}, {21, false, -14}, {20, true, -1333}, {24, false, -16}};
  // SizeDouble counts half points and the height is negative pixels at 96 per inch: 20 is 10
  // points, 10 * 96 / 72 = 13.33, so -13. For the format canvas the same size is taken at 100
  // times the resolution before rounding, hence -1333 and not -1300.
  for (const Case& k : cases) {
    st.SizeDouble = k.sizeDouble;
    st.Apply(c, qlbdUnspecified, false, false, nullptr, false, k.toFormat, false, sheet);
    EXPECT_EQ(c.Font().GetHeight(), k.height)
        << k.sizeDouble << (k.toFormat ? " format" : " screen");
    // The point size survives the rounding to whole pixels: 13 * 72 / 96 = 9.75, which reads back
    // as 10.
    if (k.sizeDouble == 20 && !k.toFormat) { EXPECT_EQ(c.Font().GetSize(), 10); }
  }
  EXPECT_EQ(c.Font().GetName(), "Arial");
  // The direction: right to left sets the reading-order alignment; unspecified leaves it.
  st.BiDiMode = qlbdRightToLeft;
  st.Apply(c, qlbdUnspecified, false, false, nullptr, false, false, false, sheet);
  EXPECT_EQ(c.GetTextAlign(), uint32_t(TA_RTLREADING));
  st.BiDiMode = qlbdUnspecified;
  // The flag expected here is the one left by the call before, so this call has to follow it on
  // the same canvas.
  st.Apply(c, qlbdUnspecified, false, false, nullptr, false, false, false, sheet);
  EXPECT_EQ(c.GetTextAlign(), uint32_t(TA_RTLREADING));
}

TEST(QLTextStyleApply, SheetMakesShapingInterfaceAndSwitches) {
  TQLStyle sheet;
  EXPECT_EQ(sheet.GetTextEngine(), qlteUniscribe);
  EXPECT_NE(dynamic_cast<TQLUniscribeGraphicInterface*>(&sheet.GraphicInterface()), nullptr);
  sheet.SetTextEngine(qlteWindows);
  // The interface is asked for again after the switch, because the sheet now answers with an
  // object of another class.
  EXPECT_EQ(dynamic_cast<TQLUniscribeGraphicInterface*>(&sheet.GraphicInterface()), nullptr);
  EXPECT_NE(dynamic_cast<TQLWinGraphicInterface*>(&sheet.GraphicInterface()), nullptr);
}

TEST(QLFontInfoCache, EntriesOnFirstUseAndInvalidStyle) {
  TQLStyle sheet;
  TBitmap bmp(10, 10);
  TCanvas& c = bmp.Canvas();
  // Both kinds of cache go through the same checks by way of their base class: the low-resource
  // one first, then the fast one.
  for (int fast = 0; fast < 2; ++fast) {
    std::unique_ptr<TQLFontInfoCache> cache;
    if (fast)
      cache = std::make_unique<TQLFontInfoCacheFast>(nullptr, sheet, c, c, false);
    else
      cache = std::make_unique<TQLFontInfoCacheLowResource>(nullptr, sheet, c, c, false);
    TQLFontInfoCacheItem& a = cache->GetItem(0);
    EXPECT_GT(a.TextMetric.tmHeight, 0);
    EXPECT_GT(a.AverageCharWidth, 0);
    // One canvas serves as both canvases of the cache, so the two hyphen widths have to agree.
    EXPECT_EQ(a.HyphenWidth, a.HyphenWidthFC);
    // Comparing addresses shows that a repeated request returns the stored entry, not an equal
    // copy.
    EXPECT_EQ(&cache->GetItem(0), &a);
    // Numbers outside the sheet share one entry.
    TQLFontInfoCacheItem& bad = cache->GetItem(1000);
    EXPECT_EQ(&cache->GetItem(-5), &bad);
  }
}

TEST(QLFontInfoCache, VShiftAndHighResolution) {
  TQLStyle sheet;
  TFontInfo& st = sheet.TextStyles()[0];
  st.FontName = u"Liberation Sans";
  st.SizeDouble = 30;
  TBitmap bmp(10, 10), fmt(10, 10);
  TQLFontInfoCacheFast screen(nullptr, sheet, bmp.Canvas(), bmp.Canvas(), false);
  const TQLFontInfoCacheItem& plain = screen.GetItem(0);
  const int32_t h = plain.TextMetric.tmHeight;
  st.VShift = 50;
  TQLFontInfoCacheFast shifted(nullptr, sheet, bmp.Canvas(), bmp.Canvas(), false);
  // VShift is a percentage of the font height, rounded up here: a height of 23 with a shift of 50
  // gives 12.
  EXPECT_EQ(shifted.GetItem(0).VerticalOffset, (h + 1) / 2);
  // The shift is cleared so that the next cache measures the same style as the plain entry it is
  // compared with.
  st.VShift = 0;
  // On a format canvas of 100 times the resolution, heights come back in document units
  // and the average width stays in canvas units.
  TQLFontInfoCacheFast high(nullptr, sheet, fmt.Canvas(), bmp.Canvas(), false);
  const TQLFontInfoCacheItem& hi = high.GetItem(0);
  EXPECT_NEAR(hi.TextMetric.tmHeight, h, 1);
  // The screen width is rounded to whole pixels, so its hundredfold is only near: a width of 8
  // allows 720 to 880.
  EXPECT_NEAR(hi.AverageCharWidth, plain.AverageCharWidth * 100, plain.AverageCharWidth * 100 / 10);
  // Ascent and descent must add up to the empty line's height exactly; rounding each on its own
  // could miss it by one.
  EXPECT_EQ(hi.TextMetric.tmDescent, hi.EmptyLineHeight - hi.TextMetric.tmAscent);
}

}  // namespace
