// The small pieces the style classes stand on: resolution factor, INI key routines, font
// strings, CSS point sizes, colour names, tab-stop lists, borders and backgrounds.
#include <gtest/gtest.h>

#include "platform/graphics/ColorNames.h"
#include "richtext/model/styles/QLBorders.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLTabs.h"

using namespace vellumo;
using namespace vellumo::rtf;

// The flag chooses between dividing or multiplying by 100 and handing the value back unchanged. A
// half goes to the even neighbour: 150 is 1.5 and gives 2, 250 is 2.5 and gives 2 as well, and
// -150 gives -2. There is no minimum of 1 here, so 3 divides to 0.
TEST(QLStyleRoutinesTest, ResolutionFactorRoundsHalvesToEven) {
  struct Case {
    int32_t value;
    bool flag;
    int32_t divided, multiplied;
  } cases[] = {{150, true, 2, 15000}, {250, true, 2, 25000}, {-150, true, -2, -15000},
               {7, false, 7, 7},      {3, true, 0, 300},     {3, false, 3, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(QLDivideByResolutionFactor(c.value, c.flag), c.divided) << c.value;
    EXPECT_EQ(QLMultiplyByResolutionFactor(c.value, c.flag), c.multiplied) << c.value;
  }
}

TEST(QLStyleRoutinesTest, IniLongStringsAndBooleans) {
  TCustomIniFile ini;
  QLIniWriteLongString(ini, "S", "K", std::string(1000, 'a'));
  // Two pieces take exactly 1000 characters, so no empty K_2 may follow them; one character more,
  // below, opens the third piece.
  EXPECT_EQ(ini.ReadSection("S"), (std::vector<std::string>{"K_0", "K_1"}));
  QLIniWriteLongString(ini, "T", "K", std::string(1000, 'a') + "b");
  EXPECT_EQ(ini.ReadString("T", "K_2", ""), "b");
  EXPECT_EQ(QLIniReadLongString(ini, "T", "K"), std::string(1000, 'a') + "b");
  QLIniWriteLongString(ini, "U", "K", "");
  EXPECT_FALSE(ini.SectionExists("U"));
  // A missing middle piece ends the value.
  ini.WriteString("V", "K_0", "first");
  ini.WriteString("V", "K_2", "third");
  EXPECT_EQ(QLIniReadLongString(ini, "V", "K"), "first");

  ini.WriteString("B", "yes", "yes");
  ini.WriteString("B", "one", "1");
  EXPECT_TRUE(QLIniReadBool(ini, "B", "yes", false));
  // The key exists, so the default of true does not step in, and the text 1 does not count as yes.
  EXPECT_FALSE(QLIniReadBool(ini, "B", "one", true));
  EXPECT_TRUE(QLIniReadBool(ini, "B", "missing", true));
  // Values equal to their default are not written.
  QLIniWriteInteger(ini, "W", "I", 5, 5);
  QLIniWriteBool(ini, "W", "B", true, true);
  EXPECT_FALSE(ini.SectionExists("W"));
}

TEST(QLStyleRoutinesTest, FontStringsRoundTrip) {
  EXPECT_EQ(QLStrToFontStyle("bx U"), fsBold | fsUnderline);
  EXPECT_EQ(QLFontStyleToStr(fsStrikeOut | fsBold | fsItalic), "BIS");
  TFont f;
  f.SetName("Arial");
  f.SetHeight(-13);
  f.SetStyle(fsBold);
  f.SetColor(clBlack);
  f.SetCharset(1);
  const std::string s = QLFontToString(f);
  EXPECT_EQ(s, "Arial,-13,B,0,clBlack,1");
  TFont g;
  QLStringToFont(s, g);
  EXPECT_EQ(QLFontToString(g), s);
  // A colour field that is no colour fails after the earlier fields were taken.
  TFont h;
  EXPECT_THROW(QLStringToFont("Courier,-20,I,0,notacolour,1", h), EConvertError);
  EXPECT_EQ(h.GetName(), "Courier");
  EXPECT_EQ(h.GetHeight(), -20);
  EXPECT_THROW(QLStringToFont("X,high", h), EConvertError);
}

TEST(QLStyleRoutinesTest, CssPointsAndColourNames) {
  // Trailing zeros and a bare point are dropped, so 10 gives 10pt and 10.5 gives 10.5pt, while the
  // zero inside 3.05 has to stay. 0.999 rounds up to 1pt.
  struct Case {
    double value;
    const char* css;
  } cases[] = {{10, "10pt"},       {10.5, "10.5pt"}, {7.25, "7.25pt"}, {3.05, "3.05pt"},
               {-18.5, "-18.5pt"}, {0.999, "1pt"},   {0, "0pt"}};
  for (const Case& c : cases) EXPECT_EQ(QLFloatToCSSPoints(c.value), c.css) << c.value;

  struct Name {
    TColor color;
    const char* text;
  } names[] = {{clBlack, "clBlack"},    {clWindowText, "clWindowText"},
               {clNone, "clNone"},      {0xC0DCC0, "clMoneyGreen"},
               {0x123456, "$00123456"}, {clSystemColor | 29, "clMenuHighlight"}};
  // Both directions are checked, so a colour with a name must come back from that name, and one
  // without, such as 0x123456, from a dollar sign and eight hexadecimal digits.
  for (const Name& n : names) {
    EXPECT_EQ(ColorToString(n.color), n.text);
    EXPECT_EQ(StringToColor(n.text), n.color) << n.text;
  }
  EXPECT_EQ(StringToColor("CLRED"), clRed);
  EXPECT_EQ(StringToColor("255"), 255);
  EXPECT_EQ(StringToColor("0xFF"), 255);
  for (const char* bad : {"", "$", "red", "12z", "$123456789"})
    EXPECT_THROW(StringToColor(bad), EConvertError) << bad;
}

TEST(QLTabsTest, ListStaysSortedAndSearches) {
  TQLTabInfos tabs;
  for (int p : {100, 200, 300}) tabs.Add().SetPosition(p);
  // Changing a position moves the stop inside the list: the one at 300 becomes 150 and goes from
  // index 2 to index 1. An index taken before SetPosition can therefore name another stop
  // afterwards.
  tabs[2].SetPosition(150);
  std::vector<int> order;
  for (int i = 0; i < tabs.Count(); ++i) order.push_back(tabs[i].GetPosition());
  EXPECT_EQ(order, (std::vector<int>{100, 150, 200}));

  TQLTabInfos sorted;
  for (int p : {100, 200, 300}) sorted.Add().SetPosition(p);
  struct Case {
    int position, index;
  } cases[] = {{100, 0}, {200, 1}, {300, 2}, {150, -1}, {50, -1}, {400, -1}};
  // Find wants an exact position. Values before, between and after the stops give -1, and so does
  // an empty list.
  for (const Case& c : cases) EXPECT_EQ(sorted.Find(c.position), c.index) << c.position;
  EXPECT_EQ(TQLTabInfos().Find(0), -1);
}

TEST(QLTabsTest, IntersectAddFromAndScores) {
  auto make = [](TQLTabInfos& T, std::vector<std::pair<int, TQLTabAlign>> Stops) {
    for (auto [p, a] : Stops) {
      TQLTabInfo& t = T.Add();
      t.SetPosition(p);
      t.Align = a;
    }
  };
  TQLTabInfos a, b, c;
  make(a, {{100, qltaLeft}, {200, qltaRight}});
  make(b, {{200, qltaRight}, {300, qltaLeft}});
  make(c, {{100, qltaRight}});
  a.Intersect(b);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a[0].GetPosition(), 200);
  a.Intersect(c);
  EXPECT_EQ(a.Count(), 0);

  TQLTabInfos d;
  make(d, {{100, qltaLeft}, {200, qltaLeft}});
  d.AddFrom(c);  // replaces the stop at 100
  ASSERT_EQ(d.Count(), 2);
  EXPECT_EQ(d[0].Align, qltaRight);
  TQLTabInfos zero;
  make(zero, {{0, qltaCenter}});
  d.AddFrom(zero);
  EXPECT_EQ(d[0].GetPosition(), 0);  // a new stop lands in its sorted place

  EXPECT_EQ(TQLTabInfos().SimilarityValue(TQLTabInfos(), 1), 0);
  EXPECT_EQ(c.SimilarityValue(TQLTabInfos(), 1), -400);
  // A stop that agrees fully earns 350 in three parts, while the stop with no partner above costs
  // 400.
  EXPECT_EQ(c.SimilarityValue(c, 1), 200 + 100 + 50);

  TQLTabInfo t;
  EXPECT_EQ(t.GetDisplayName(), "left at 0");
  t.SetPosition(720);
  t.Align = qltaRight;
  t.Leader = u".";
  // The one-character leader is shown six times; without a leader the brackets are left out.
  EXPECT_EQ(t.GetDisplayName(), "right at 720 (......)");
}

TEST(QLBordersTest, WidthsOffsetsAndComparisons) {
  TQLBorder b;
  b.Style = qlbTriple;
  b.Width = 1;
  b.InternalWidth = 2;
  // Three lines of width 1 with two gaps of 2 between them: 3 * 1 + 2 * 2 = 7. Without a style the
  // width is 0, although Width and InternalWidth keep their values.
  EXPECT_EQ(b.GetTotalWidth(), 7);
  b.Style = qlbNone;
  EXPECT_EQ(b.GetTotalWidth(), 0);

  TQLStyleUnitsConverter px(qlstuPixels);
  TQLRect r;
  r.Left = -2;
  r.Right = 3;
  TRect grown{10, 10, 20, 20};
  // With false a negative offset is skipped and the left edge stays at 10; with true it pulls the
  // edge inwards, 10 - (-2) = 12. The right edge goes to 23 both times.
  r.InflateRect(grown, px, false);
  EXPECT_EQ(grown, (TRect{10, 10, 23, 20}));
  TRect shrunk{10, 10, 20, 20};
  r.InflateRect(shrunk, px, true);
  EXPECT_EQ(shrunk, (TRect{12, 10, 23, 20}));

  TQLBackgroundRect bg;
  EXPECT_FALSE(bg.IsSemitransparent());
  bg.Color = clRed;
  for (int32_t o : {100000, 0}) {
    bg.Opacity = o;
    EXPECT_FALSE(bg.IsSemitransparent()) << o;
  }
  bg.Opacity = 50000;
  EXPECT_TRUE(bg.IsSemitransparent());

  TQLBorder a, c;
  c.VisibleBorders.Top = false;
  c.BorderOffsets().Left = 4;
  EXPECT_FALSE(a.IsEqual(c));
  // The set names what to leave out of the comparison, so both differences must be listed before
  // the borders count as equal.
  EXPECT_TRUE(a.IsEqual_Para(c, {qlpiBorder_Vis_Top, qlpiBorder_BO_Left}));
  EXPECT_FALSE(a.IsEqual_Para(c, {qlpiBorder_Vis_Top}));
  // For this call the set names what to copy, so Top keeps its own value.
  a.AssignValidProperties(c, {qlpiBorder_BO_Left});
  EXPECT_EQ(a.BorderOffsets().Left, 4);
  EXPECT_TRUE(a.VisibleBorders.Top);
  // Two borders without lines: each side scores 20000 for being absent in both.
  EXPECT_EQ(TQLBorder().SimilarityValue(TQLBorder(), 1), 80000);
}
