// Text and paragraph styles and the style sheet: defaults, find-or-add, ignore-set equality,
// similarity scores, modified properties, placeholders, merging, INI keys and unit changes.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleDrawing.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Sets a process-wide switch for one test and puts it back.
struct ScopedSwitch {
  bool& Flag;
  bool Old;
  // Old is taken in the initialiser list, before the body overwrites the switch.
  ScopedSwitch(bool& F, bool V) : Flag(F), Old(F) { F = V; }
  // The destructor also runs when a failed ASSERT leaves the test early, so later tests find the
  // switch as it was.
  ~ScopedSwitch() { Flag = Old; }
};

}  // namespace

TEST(QLStyleSheetTest, NewSheetAndFindOrAdd) {
  TQLStyle sheet;
  const char16_t* names[] = {u"Normal text", u"Heading", u"Subheading",
                             u"Keywords",    u"Jump 1",  u"Jump 2"};
  ASSERT_EQ(sheet.TextStyles().Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sheet.TextStyles()[i].StyleName, names[i]);
    EXPECT_EQ(sheet.TextStyles()[i].Jump, i >= 4);
  }
  EXPECT_EQ(sheet.TextStyles()[1].Color, 0x00FF0000);
  EXPECT_EQ(sheet.TextStyles()[1].Style, fsBold);
  ASSERT_EQ(sheet.ParaStyles().Count(), 2);
  EXPECT_EQ(sheet.ParaStyles()[0].StyleName, u"Paragraph Style");
  EXPECT_EQ(sheet.ParaStyles()[1].StyleName, u"Centered");
  EXPECT_EQ(sheet.ParaStyles()[1].Alignment, qlaCenter);
  EXPECT_EQ(sheet.Units, qlstuPixels);
  EXPECT_EQ(sheet.DefTabWidth, 48);

  TFontInfo probe;
  probe.Assign(sheet.TextStyles()[3]);
  probe.StyleName = u"another name";  // names do not take part
  probe.Standard = false;
  EXPECT_EQ(sheet.FindTextStyle(probe), 3);
  EXPECT_EQ(sheet.TextStyles().Count(), 6);

  probe.SizeDouble = 25;
  // No style has 12.5 points, so the probe is added at index 6. The same call again finds that
  // entry; a second copy would give 7.
  EXPECT_EQ(sheet.FindTextStyle(probe), 6);
  EXPECT_EQ(sheet.FindTextStyle(probe), 6);
  ASSERT_EQ(sheet.TextStyles().Count(), 7);
  EXPECT_FALSE(sheet.TextStyles()[6].Standard);
  EXPECT_EQ(sheet.TextStyles()[6].SizeDouble, 25);

  TParaInfo para;
  para.Alignment = qlaCenter;
  EXPECT_EQ(sheet.FindParaStyle(para), 1);
  para.LeftIndent = 12;
  EXPECT_EQ(sheet.FindParaStyle(para), 2);
  EXPECT_EQ(sheet.ParaStyles().Count(), 3);
}

TEST(QLTextStyleTest, SizesAndPlaceholder) {
  TFontInfo f;
  f.SizeDouble = 21;
  // Half points are cut towards zero, so 21 gives 10 and -21 gives -10.
  EXPECT_EQ(f.GetSize(), 10);
  f.SizeDouble = -21;
  EXPECT_EQ(f.GetSize(), -10);
  f.SetSize(11);
  EXPECT_EQ(f.SizeDouble, 22);

  TQLStyle sheet;
  TFontInfos& fonts = sheet.TextStyles();
  // This must come before the first bad index, because the placeholder copies style 0 when it is
  // made.
  fonts[0].FontName = u"Courier New";
  TFontInfo& bad = fonts[-1];
  // Indexes below and past the list yield one shared object and no error, so a change made through
  // it would show up at other bad indexes.
  EXPECT_EQ(&bad, &fonts[fonts.Count()]);
  EXPECT_EQ(bad.FontName, u"Courier New");
  EXPECT_EQ(bad.Color, 0xFFFFFF);
  EXPECT_EQ(bad.BackColor, 0x0000FF);
  fonts[0].FontName = u"Times";  // the placeholder is not refreshed
  EXPECT_EQ(fonts[99].FontName, u"Courier New");

  TFontInfos empty(&sheet);
  EXPECT_EQ(empty[0].FontName, u"Arial");
  EXPECT_EQ(empty[0].SizeDouble, 20);
  EXPECT_EQ(empty[0].BackColor, 0x0000FF);
}

TEST(QLTextStyleTest, EqualityWithIgnoreSets) {
  struct Case {
    const char* what;
    void (*change)(TFontInfo&);
    // Names the properties left out of the comparison. Bold and italic are separate properties
    // although both live in Style, so leaving out bold does not hide a difference in italic.
    TQLFontInfoProperties ignore;
    bool equal;
  } cases[] = {
      {"nothing", [](TFontInfo&) {}, {}, true},
      {"font name case", [](TFontInfo& f) { f.FontName = u"ARIAL"; }, {}, true},
      {"style name", [](TFontInfo& f) { f.StyleName = u"x"; }, {}, true},
      {"standard", [](TFontInfo& f) { f.Standard = false; }, {}, true},
      {"font name", [](TFontInfo& f) { f.FontName = u"Arial Black"; }, {}, false},
      {"font name ignored",
       [](TFontInfo& f) { f.FontName = u"Arial Black"; },
       {qlfiFontName},
       true},
      {"bold", [](TFontInfo& f) { f.Style = fsBold; }, {}, false},
      {"bold ignored", [](TFontInfo& f) { f.Style = fsBold; }, {qlfiBold}, true},
      {"italic with bold ignored", [](TFontInfo& f) { f.Style = fsItalic; }, {qlfiBold}, false},
      {"docx in run",
       [](TFontInfo& f) {
         f.Options = {qlteoDocXCode, qlteoDocXInRunCode};
       },
       {},
       false},
      {"docx ignored",
       [](TFontInfo& f) {
         f.Options = {qlteoDocXCode, qlteoDocXInRunCode};
       },
       {qlfiDocXCode},
       true},
      {"jump", [](TFontInfo& f) { f.Jump = true; }, {}, false},
      {"jump ignored", [](TFontInfo& f) { f.Jump = true; }, {qlfiJump}, true},
      {"template always", [](TFontInfo& f) { f.StyleTemplateId = 5; }, QLAllFontInfoProperties,
       false},
      {"base style", [](TFontInfo& f) { f.BaseStyleNo = 2; }, {}, false},
      {"hover underline", [](TFontInfo& f) { f.HoverEffects = {qlheUnderline}; }, {}, false},
  };
  for (const Case& c : cases) {
    TFontInfo a, b;
    // Both sides get qlteoDocXCode, so the two docx cases differ in the in-run flag alone;
    // qlfiDocXCode covers that flag too. The change has to run after this line, because it
    // replaces Options as a whole.
    b.Options = {qlteoDocXCode};
    a.Options = {qlteoDocXCode};
    c.change(b);
    // StyleTemplateId belongs to no property, so it counts even when QLAllFontInfoProperties is
    // left out.
    EXPECT_EQ(a.IsEqual(b, c.ignore), c.equal) << c.what;
  }
  // Set after the loop, because the style name case there expects names to be ignored. The old
  // value returns at the end of the test.
  ScopedSwitch names(QLCompareStyleNames, true);
  TFontInfo a, b;
  b.StyleName = u"x";
  EXPECT_FALSE(a.IsEqual(b, {}));
}

TEST(QLTextStyleTest, SimilarityScores) {
  TQLStyle sheet;
  TFontInfo& base = sheet.TextStyles()[0];
  // Two default styles: every term at its full amount.
  const int32_t same = 5000 + 1000 + 300 + 1000 + 3000 + (3 * 10000 + 50000) + 1000 + 50000 +
                       10000 + 4 * 50000 + 2 * 50000 + 50000 + 2 * 50000 + 50000 + 5000 + 50000;
  // The full sum is 706300. Bold costs 100000, the 50000 it would have earned and 50000 more, so
  // the score is 606300. Another charset still earns a quarter of its 50000, and 20 points against
  // 10 about a third of 5000, 1667.
  struct Case {
    const char* what;
    void (*change)(TFontInfo&);
    int32_t score;
  } cases[] = {
      {"equal", [](TFontInfo&) {}, same},
      {"bold", [](TFontInfo& f) { f.Style = fsBold; }, same - 50000 - 50000},
      {"protected", [](TFontInfo& f) { f.Protection = {qlprModifyProtect}; }, same - 100000},
      {"charset", [](TFontInfo& f) { f.Charset = 204; }, same - 50000 + 12500},
      {"font", [](TFontInfo& f) { f.FontName = u"Times"; }, same - 10000},
      {"size", [](TFontInfo& f) { f.SizeDouble = 40; }, same - 5000 + 1667},
  };
  for (const Case& c : cases) {
    TFontInfo other;
    c.change(other);
    EXPECT_EQ(base.SimilarityValue(other), c.score) << c.what;
  }
  // Map mode picks the closest style of the same hypertext kind.
  TFontInfos incoming(&sheet);
  TFontInfo& link = incoming.Add();
  link.Jump = true;
  link.Color = 0x00008000;
  TQLIntegerList map;
  sheet.TextStyles().MergeWith(incoming, qls_merge_Map, map, nullptr);
  ASSERT_EQ(map.Count(), 1);
  EXPECT_EQ(map[0], 4);
}

TEST(QLTextStyleTest, ModifiedPropertiesAndSearches) {
  TFontInfo f;
  EXPECT_TRUE(f.CalculateModifiedProperties2(QLAllFontInfoProperties).Empty());
  f.FontName = u"ARIAL";
  EXPECT_TRUE(f.CalculateModifiedProperties2(QLAllFontInfoProperties).Empty());
  f.Jump = true;
  EXPECT_EQ(f.CalculateModifiedProperties2(QLAllFontInfoProperties),
            TQLFontInfoProperties{qlfiJump});
  // Jump has changed, but it was not asked for, so the answer is empty.
  EXPECT_TRUE(f.CalculateModifiedProperties2({qlfiFontName}).Empty());
  // The in-run option has no property of its own and is reported as qlfiDocXCode.
  f.Options = {qlteoDocXInRunCode};
  EXPECT_TRUE(f.CalculateModifiedProperties2(QLAllFontInfoProperties).Has(qlfiDocXCode));

  TFontInfo src, dst;
  src.Style = fsBold | fsItalic;
  src.Color = clRed;
  dst.Style = fsUnderline;
  // A selected property is copied in either state: bold is switched on and underline off, because
  // the source lacks it.
  dst.AssignSelectedProperties(src, {qlfiBold, qlfiUnderline});
  EXPECT_EQ(dst.Style, fsBold);  // underline cleared, italic not taken
  EXPECT_EQ(dst.Color, kQLDefaultTextColor);

  TQLStyle sheet;
  TFontInfos& fonts = sheet.TextStyles();
  fonts[0].SizeDouble = 21;
  TFontInfo& half = fonts.Add();
  half.SizeDouble = 21;
  TFontInfo& ten = fonts.Add();
  ten.SizeDouble = 20;
  ten.FontName = u"Times";
  // The size must match to the half point. Style 6 has 10.5 points, which GetSize() would cut to
  // 10, and still it is passed over. Once style 7 is Arial it equals style 0 in everything but
  // size.
  EXPECT_EQ(fonts.FindStyleWithFontSize(0, 10), -1);  // only the Times style has 10 points
  ten.FontName = u"Arial";
  EXPECT_EQ(fonts.FindStyleWithFontSize(0, 10), 7);
  // The starting style already is bold and is its own answer. Style 2 differs from it in colour
  // alone, so the next search ends there.
  EXPECT_EQ(fonts.FindStyleWithFontStyle(1, fsBold, fsBold), 1);
  EXPECT_EQ(fonts.FindStyleWithColor(1, 0x00800000, clNone), 2);
  EXPECT_TRUE(fonts[2].IsSymbolCharset() == false);
  TFontInfo sym;
  // The exact spelling of the font name decides here, unlike the comparisons above, which ignore
  // case.
  sym.FontName = u"Wingdings";
  EXPECT_TRUE(sym.IsSymbolCharset());
  sym.FontName = u"wingdings";
  EXPECT_FALSE(sym.IsSymbolCharset());
}

TEST(QLTextStyleTest, IniKeys) {
  TQLStyle sheet;
  TCustomIniFile ini;
  TFontInfos fonts(&sheet);
  // An empty file gives the six default styles. Loading also writes: the missing Jump entries are
  // stored as Yes or No, so a file passed in may be changed.
  fonts.LoadFromINI(ini, "Styles", 33);
  ASSERT_EQ(fonts.Count(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fonts[i].Jump, i >= 4) << i;
    EXPECT_EQ(fonts[i].JumpCursor, 33) << i;  // no "Jump" key: the given cursor
    EXPECT_EQ(ini.ReadString("Styles", "FontJump" + std::to_string(i), ""), i >= 4 ? "Yes" : "No");
  }

  // Ten low bits are kept: 1024 is bit 10 alone and leaves 0, and 4095 & 1023 = 1023.
  struct Case {
    int32_t stored;
    uint64_t bits;
  } cases[] = {{1023, 1023}, {1024, 0}, {4095, 1023}};
  for (const Case& c : cases) {
    TCustomIniFile p;
    p.WriteInteger("S", "FontProtection0", c.stored);
    TFontInfo f;
    f.LoadFromINI(p, "S", "Font%s0", false, 101);
    EXPECT_EQ(f.Protection.Bits, c.bits) << c.stored;
  }

  TFontInfos& own = sheet.TextStyles();
  own[2].SizeDouble = 23;
  own[2].BackColor = clYellow;
  own[2].StyleEx = {qlfsAllCaps};
  own[2].Options = {qlteoHidden, qlteoDocXInRunCode};
  own[2].FontName = u"Zapfino \u00e9";
  own[2].NextStyleNo = 3;
  own[2].Color = clBtnFace;
  TCustomIniFile saved;
  own.SaveToINI(saved, "Sheet");
  EXPECT_FALSE(saved.ValueExists("Sheet", "FontSize0"));              // 10 points is the default
  EXPECT_FALSE(saved.ValueExists("Sheet", "FontColor0"));             // window text is the default
  // A system colour has the top byte 0xFF, so as a signed number 0xFF00000F is -16777216 + 15 =
  // -16777201.
  EXPECT_EQ(saved.ReadInteger("Sheet", "FontColor2", 0), -16777201);  // system colour 15
  TFontInfos back(&sheet);
  back.LoadFromINI(saved, "Sheet", 101);
  ASSERT_EQ(back.Count(), own.Count());
  for (int i = 0; i < own.Count(); ++i) {
    EXPECT_TRUE(back[i].IsEqual(own[i], {})) << i;
    EXPECT_EQ(back[i].StyleName, own[i].StyleName);
  }
}

TEST(QLParaStyleTest, PropertiesEqualityAndScores) {
  TParaInfo p;
  p.SetSpaceBefore(-5);
  p.SetSpaceAfter(-5);
  EXPECT_EQ(p.GetSpaceBefore(), 0);
  EXPECT_EQ(p.GetSpaceAfter(), 0);
  struct Heading {
    int32_t level, max;
    bool heading;
  } headings[] = {{0, 9, false}, {10, 9, false}, {1, 9, true}, {9, 9, true}, {1, 0, false}};
  for (const Heading& h : headings) {
    p.OutlineLevel = h.level;
    EXPECT_EQ(p.IsHeading(h.max), h.heading) << h.level << "/" << h.max;
  }

  TParaInfo a, b;
  EXPECT_TRUE(a.IsEqual(b, {}));
  b.Tabs().Add().SetPosition(100);
  EXPECT_FALSE(a.IsEqual(b, {}));
  EXPECT_TRUE(a.IsEqual(b, {qlpiTabs}));
  TParaInfo c, d;
  d.ModifiedProperties = {qlpiLeftIndent};
  // IsEqual passes over ModifiedProperties; IsSimpleEqual compares it, so the two can disagree.
  EXPECT_TRUE(c.IsEqual(d, {}));
  EXPECT_FALSE(c.IsSimpleEqual(d, false, false));

  TQLStyle sheet;
  TParaInfo& s = sheet.ParaStyles()[0];
  TParaInfo same;
  TParaInfo lastLine;
  lastLine.LastLineAlignment = qlllaCenter;
  // Subtracting from the score of an equal style leaves the weight of the one changed field, so
  // the test does not depend on the rest of the sum. Another alignment costs 66666, the last
  // line's 16666.
  EXPECT_EQ(s.SimilarityValue(same) - s.SimilarityValue(lastLine), 16666);
  TParaInfo otherAlign;
  otherAlign.Alignment = qlaRight;
  EXPECT_EQ(s.SimilarityValue(same) - s.SimilarityValue(otherAlign), 66666);
  // Different line-spacing kinds, neither with a non-default spacing: no penalty.
  TParaInfo exact0;
  exact0.LineSpacingType = qllsLineHeightExact;
  exact0.LineSpacing = 0;
  EXPECT_EQ(s.SimilarityValue(same) - s.SimilarityValue(exact0), 5000);
  TParaInfo exact12;
  exact12.LineSpacingType = qllsLineHeightExact;
  exact12.LineSpacing = 12;
  // A different kind loses 5000, and the spacing of 12 adds a loss of 20000, 25000 together.
  EXPECT_EQ(s.SimilarityValue(same) - s.SimilarityValue(exact12), 5000 + 20000);
}

TEST(QLParaStyleTest, ModifiedPropertiesPlaceholderAndIni) {
  TParaInfo p;
  EXPECT_TRUE(p.CalculateModifiedProperties2(QLAllParaInfoProperties).Empty());
  p.LineSpacingType = qllsLineHeightExact;
  // Asking for the line spacing brings its type along, as the number means a percentage or a
  // length depending on it.
  EXPECT_EQ(p.CalculateModifiedProperties2({qlpiLineSpacing}),
            (TQLParaInfoProperties{qlpiLineSpacing, qlpiLineSpacingType}));
  EXPECT_TRUE(p.CalculateModifiedProperties2({qlpiLeftIndent}).Empty());
  p.Border().VisibleBorders.Bottom = false;
  p.Background().Opacity = 5;
  EXPECT_EQ(p.CalculateModifiedProperties2(
                {qlpiBorder_Vis_Bottom, qlpiBorder_Vis_Top, qlpiBackground_Opacity}),
            (TQLParaInfoProperties{qlpiBorder_Vis_Bottom, qlpiBackground_Opacity}));

  TQLStyle sheet;
  // Set before the first bad index, as the placeholder takes this 7 from style 0 when it is made.
  // Its spacing, left indent and border are values of its own.
  sheet.ParaStyles()[0].FirstIndent = 7;
  TParaInfo& bad = sheet.ParaStyles()[sheet.ParaStyles().Count()];
  EXPECT_EQ(bad.FirstIndent, 7);
  EXPECT_EQ(bad.GetSpaceBefore(), 3);
  EXPECT_EQ(bad.LeftIndent, 3);
  EXPECT_EQ(bad.Border().Color, 0x0000FF);
  EXPECT_EQ(bad.Border().Style, qlbSingle);
  EXPECT_EQ(bad.Border().Width, 2);
  EXPECT_TRUE(bad.Border().BorderOffsets().IsAllEqual(1));

  TCustomIniFile ini;
  TParaInfos paras(&sheet);
  paras.LoadFromINI(ini, "P");
  EXPECT_EQ(paras.Count(), 2);
  // The index of the style ends the key. The stored -3 reads as 0, the same limit that
  // SetSpaceAfter() keeps.
  ini.WriteString("P", "ParaSpaceAfter1", "-3");
  ini.WriteString("P", "ParaKeepWithNext1", "yes");
  paras.LoadFromINI(ini, "P");
  EXPECT_EQ(paras[1].GetSpaceAfter(), 0);
  EXPECT_TRUE(paras[1].Options.Has(qlpaoKeepWithNext));
  paras[1].LeftIndent = 40;
  paras[1].NextParaNo = 0;
  TCustomIniFile out;
  paras.SaveToINI(out, "Q");
  EXPECT_EQ(out.ReadInteger("Q", "ParaLeftIndent1", 0), 40);
  TParaInfos back(&sheet);
  back.LoadFromINI(out, "Q");
  EXPECT_TRUE(back[1].IsEqual(paras[1], {}));
}

TEST(QLStyleSheetTest, UnitSwitchesRoundAsTheSheetDoes) {
  TQLStyle sheet;
  TParaInfo& exact = sheet.ParaStyles()[0];
  exact.LineSpacingType = qllsLineHeightExact;
  exact.LineSpacing = 20;
  exact.LeftIndent = 7;
  exact.SetSpaceAfter(1);
  exact.Tabs().Add().SetPosition(50);
  TParaInfo& percent = sheet.ParaStyles()[1];
  percent.LineSpacing = 100;
  sheet.TextStyles()[0].CharSpacing = 3;
  sheet.ConvertToDifferentUnits(qlstuPixels);  // the unit it has: nothing changes
  EXPECT_EQ(exact.LeftIndent, 7);
  sheet.ConvertToTwips();
  EXPECT_EQ(sheet.Units, qlstuTwips);
  // A pixel is 15 twips: 20 becomes 300, 7 becomes 105 and 50 becomes 750. The 100 of the other
  // style is a percentage and no length, so it stays.
  EXPECT_EQ(exact.LineSpacing, 300);
  EXPECT_EQ(exact.LeftIndent, 105);
  EXPECT_EQ(exact.Tabs()[0].GetPosition(), 750);
  EXPECT_EQ(percent.LineSpacing, 100);
  EXPECT_EQ(sheet.TextStyles()[0].CharSpacing, 45);
  EXPECT_EQ(sheet.DefTabWidth, 720);
  // 22 twips is 1.47 pixels: back in pixels it is 1, never 0.
  exact.SetSpaceAfter(22);
  exact.RightIndent = 7;  // 0.47 pixels
  sheet.ConvertToPixels();
  EXPECT_EQ(exact.LeftIndent, 7);
  EXPECT_EQ(exact.GetSpaceAfter(), 1);
  // Rounding alone would give 0 here; a length that is not zero keeps at least one pixel.
  EXPECT_EQ(exact.RightIndent, 1);
  EXPECT_EQ(sheet.DefTabWidth, 48);
}

TEST(QLStyleCollectionsTest, Merging) {
  TQLStyle sheet;
  TFontInfos& own = sheet.TextStyles();
  TQLIntegerList map;

  TFontInfos empty(&sheet);
  own.MergeWith(empty, qls_merge_Append, map, nullptr);
  EXPECT_EQ(map.Count(), 0);
  EXPECT_EQ(own.Count(), 6);
  TFontInfos none(&sheet);
  none.Clear();
  TFontInfos incoming(&sheet);
  incoming.Add();
  incoming.Add();
  // Mapping adds no styles, and an empty target has none to offer, so both incoming styles get -1.
  none.MergeWith(incoming, qls_merge_Map, map, nullptr);
  EXPECT_EQ(map.Items(), (std::vector<int32_t>{-1, -1}));

  // Identical collections: nothing added, identity mapping.
  TQLStyle other;
  own.MergeWith(other.TextStyles(), qls_merge_SmartMerge, map, nullptr);
  EXPECT_EQ(own.Count(), 6);
  EXPECT_TRUE(map.IsIdentityMap());

  // A new style whose next style is incoming style 0: added, reference mapped, not standard.
  TFontInfos in2(&other);
  TFontInfo& plain = in2.Add();
  plain.Assign(own[3]);
  TFontInfo& fresh = in2.Add();
  fresh.FontName = u"Courier";
  // These numbers count in the incoming list. Style 0 there lands on 3 here, so both references
  // must become 3 once the style is added.
  fresh.NextStyleNo = 0;
  fresh.BaseStyleNo = 0;
  own.MergeWith(in2, qls_merge_SmartMerge, map, nullptr);
  EXPECT_EQ(map.Items(), (std::vector<int32_t>{3, 6}));
  ASSERT_EQ(own.Count(), 7);
  EXPECT_EQ(own[6].NextStyleNo, 3);
  EXPECT_EQ(own[6].BaseStyleNo, 3);
  EXPECT_FALSE(own[6].Standard);

  // Paragraph styles map their default text style through the text mapping.
  TParaInfos paras(&other);
  TParaInfo& p = paras.Add();
  p.LeftIndent = 99;
  p.DefStyleNo = 1;
  TQLIntegerList textMap;
  textMap.Add(0);
  textMap.Add(6);
  sheet.ParaStyles().MergeWith(paras, qls_merge_Append, map, &textMap);
  EXPECT_EQ(sheet.ParaStyles()[2].DefStyleNo, 6);
  // A reference outside the mapping is an error, not a read past its end.
  TParaInfos broken(&other);
  broken.Add().DefStyleNo = 5;
  EXPECT_THROW(sheet.ParaStyles().MergeWith(broken, qls_merge_Append, map, &textMap), EQLListError);

  EXPECT_EQ(own.FindDuplicate(6), -1);
  own.Add().Assign(own[1]);
  // The answer is the earlier entry that equals the one asked about; style 7 is a copy of style 1.
  EXPECT_EQ(own.FindDuplicate(7), 1);
}

// The tab search of the sheet (pixels, screen and device alike): the default stops, a
// hanging indent before and past the paragraph's stops, a margin, and a right-to-left
// paragraph, whose stops count from the right indent and whose answer moves back by the
// difference of the indents.
TEST(QLStyleTabsTest, NextTabAsTheSheetFindsIt) {
  struct Case {
    const char* Name;
    std::vector<int32_t> Stops;
    // DefTab is the width of the default stops, which lie at its multiples: from 160 the next one
    // is 192. A width of 0 acts as 1, so 7 gives 8. An indent ahead of X serves as a stop when no
    // listed stop lies before it.
    int32_t DefTab, Margin, Left, Right, X;
    // From right to left X counts as X + Right - Left, and the found stop comes back as stop +
    // Left - Right: 20 + 100 = 120 finds 150, and 150 - 100 = 50.
    TQLBiDiMode Mode;
    int32_t Position;
    bool FromStop;  // the answer is a stop of the list (its leader and alignment)
  } Cases[] = {
      {"no stops from 0", {}, 48, 0, 0, 0, 0, qlbdLeftToRight, 48, false},
      {"no stops from 48", {}, 48, 0, 0, 0, 48, qlbdLeftToRight, 96, false},
      {"hanging indent, before the first stop", {50, 150}, 48, 0, 100, 0, 20, qlbdLeftToRight, 50, true},
      {"hanging indent, between the stop and the indent", {50, 150}, 48, 0, 100, 0, 60, qlbdLeftToRight, 100, false},
      {"hanging indent, past it", {50, 150}, 48, 0, 100, 0, 120, qlbdLeftToRight, 150, true},
      {"indent, no stops, before it", {}, 48, 0, 100, 0, 20, qlbdLeftToRight, 100, false},
      {"indent, no stops, at it", {}, 48, 0, 100, 0, 100, qlbdLeftToRight, 144, false},
      {"past the last stop", {50, 150}, 48, 0, 0, 0, 160, qlbdLeftToRight, 192, false},
      {"zero default width", {}, 0, 0, 0, 0, 7, qlbdLeftToRight, 8, false},
      {"a margin moves everything", {50, 150}, 48, 30, 100, 0, 50, qlbdLeftToRight, 80, true},
      {"the paragraph's own direction", {50, 150}, 48, 0, 100, 0, 20, qlbdUnspecified, 50, true},
      // Right to left: left indent 0, right indent 100. X = 20 counts as 120: past the
      // indent, so the stop at 150, moved back by 100.
      {"right to left, past the right indent", {50, 150}, 48, 0, 0, 100, 20, qlbdRightToLeft, 50, true},
      // Left indent 100, right indent 0: X = 120 counts as 20, before the stop at 50; the
      // answer moves by +100.
      {"right to left, left indent only", {50, 150}, 48, 0, 100, 0, 120, qlbdRightToLeft, 150, true},
      // Right indent 100, X = -60 counts as 40 (before the indent): the stop at 50.
      {"right to left, before the right indent", {50, 150}, 48, 0, 0, 100, -60, qlbdRightToLeft, -50, true},
      // Right indent 100, X = -20 counts as 80: the stop at 150 is past the indent, so the
      // indent itself, moved back: 0.
      {"right to left, the right indent as a stop", {50, 150}, 48, 0, 0, 100, -20, qlbdRightToLeft, 0, false},
  };
  for (const Case& C : Cases) {
    TQLStyle Sheet;
    Sheet.Units = qlstuPixels;
    Sheet.DefTabWidth = C.DefTab;
    TParaInfo& Para = Sheet.ParaStyles()[0];
    // The paragraph has a direction so that the case with qlbdUnspecified has something to fall
    // back on.
    Para.BiDiMode = qlbdLeftToRight;
    for (int32_t P : C.Stops) {
      TQLTabInfo& T = Para.Tabs().Add();
      T.SetPosition(P);
      T.Leader = u".";
      T.Align = qltaRight;
    }
    TQLScreenAndDevice SaD;
    // The margin shifts the count: with 30, X = 50 counts as 20, finds the stop at 50 and answers
    // 80.
    SaD.LeftMargin = C.Margin;
    // None of these three starting values is an expected answer, so an output left untouched by
    // the call fails the checks.
    int32_t Position = -1;
    std::u16string Leader = u"x";
    TQLTabAlign Align = qltaCenter;
    GetNextTab(Sheet, 0, C.X, SaD, Position, Leader, Align, C.Mode, C.Left, C.Right);
    EXPECT_EQ(Position, C.Position) << C.Name;
    // A default stop or an indent has no leader and aligns left, whatever the stops of the list
    // carry.
    EXPECT_EQ(Leader, C.FromStop ? u"." : u"") << C.Name;
    EXPECT_EQ(Align, C.FromStop ? qltaRight : qltaLeft) << C.Name;
  }
}
