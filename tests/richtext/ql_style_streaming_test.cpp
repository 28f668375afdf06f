// The stored form of styles, list levels and templates: round trips, the extra entries
// ("Size"/"SizeDouble", "ModifiedProps", "SingleSymbols", the format-string codes), the
// error for a property-name set stored as something else, and damaged data.
#include <gtest/gtest.h>

#include "platform/rtl/Random.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleStreaming.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// The names of the properties a stored form holds, in order.
std::vector<std::string> Names(TMemoryStream& M) {
  // The stream stands at its end after writing, so it is rewound before the scan and again at the
  // end, which lets the caller read the same data next.
  M.SetPosition(0);
  TQLFormReader r(M);
  std::vector<std::string> names;
  for (std::string n = r.ReadName(); !n.empty(); n = r.ReadName()) {
    names.push_back(n);
    // Name and value follow each other in the stream, so the value has to be read, though it is
    // dropped, to reach the next name. An empty name marks the end of the list.
    r.ReadValue();
  }
  M.SetPosition(0);
  return names;
}

}  // namespace

TEST(QLStyleStreamingTest, TextStylesRoundTrip) {
  TQLStyle sheet;
  TFontInfo& f = sheet.TextStyles()[1];
  // An odd count of half points, 10.5 points here, cannot be held by the whole-point Size entry,
  // so SizeDouble is written in its place.
  f.SizeDouble = 21;
  f.FontName = u"Noto Serif \u00c9";
  f.Protection = {qlprModifyProtect};
  f.ModifiedProperties = {qlfiBold, qlfiColor};
  f.HoverColor = clBtnFace;
  TMemoryStream m;
  TQLFormWriter w(m);
  QLWriteTextStyle(w, f);
  std::vector<std::string> names = Names(m);
  EXPECT_NE(std::find(names.begin(), names.end(), "SizeDouble"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Size"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "Charset"), names.end());  // the default
  TFontInfo back;
  // No SetPosition here: Names has already put the stream back to its start.
  TQLFormReader r(m);
  QLReadTextStyle(r, back);
  EXPECT_TRUE(back.IsEqual(f, {}));
  EXPECT_EQ(back.ModifiedProperties, f.ModifiedProperties);
  EXPECT_EQ(back.StyleName, u"Heading");

  // "ModifiedProps" is left out when the sheet ignores templates; a 10-point style is "Size".
  sheet.IgnoreStyleTemplates = true;
  f.SizeDouble = 20;
  TMemoryStream m2;
  TQLFormWriter w2(m2);
  QLWriteTextStyle(w2, f);
  names = Names(m2);
  EXPECT_EQ(std::find(names.begin(), names.end(), "ModifiedProps"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Size"), names.end());
}

TEST(QLStyleStreamingTest, ExtraEntriesAndErrors) {
  TMemoryStream m;
  TQLFormWriter w(m);
  // This one entry stands for two protection options, which the reader sets together.
  w.WriteBoolean("SingleSymbols", true);
  // A set element with an unknown name is dropped and its neighbours kept; an unknown property is
  // passed over with its value.
  w.WriteSet("ModifiedProps", {"qlfiBold", "qlfiNoSuchThing", "qlfiHidden"});
  w.WriteInteger("Unknown", 5);
  w.WriteListEnd();
  m.SetPosition(0);
  TFontInfo f;
  TQLFormReader r(m);
  QLReadTextStyle(r, f);
  EXPECT_EQ(f.Protection, (TQLProtectOptions{qlprStyleProtect, qlprDoNotAutoSwitch}));
  EXPECT_EQ(f.ModifiedProperties, (TQLFontInfoProperties{qlfiBold, qlfiHidden}));

  TMemoryStream bad;
  TQLFormWriter wb(bad);
  wb.WriteInteger("ModifiedProps", 3);
  wb.WriteListEnd();
  bad.SetPosition(0);
  TQLFormReader rb(bad);
  TParaInfo p;
  // A plain catch is used because the text is checked too: the message names the property and the
  // kind of style.
  try {
    QLReadParaStyle(rb, p);
    FAIL() << "no error";
  } catch (const EQuilletError& e) {
    EXPECT_STREQ(e.what(), "Invalid value of property ModifiedProps (paragraph)");
  }

  // Damaged data: cut short anywhere, or an unknown value type, end in a read error.
  TQLStyle sheet;
  TMemoryStream full;
  TQLFormWriter wf(full);
  QLWriteTextStyle(wf, sheet.TextStyles()[4]);
  const std::string bytes = full.DataString();
  // Prefixes from 0 up to size - 2 bytes are tried, so the reader has to notice the end of the
  // data in names, types and values alike.
  for (size_t cut = 0; cut + 1 < bytes.size(); ++cut) {
    TMemoryStream part;
    part.WriteString(bytes.substr(0, cut));
    part.SetPosition(0);
    TQLFormReader rp(part);
    TFontInfo t;
    EXPECT_THROW(QLReadTextStyle(rp, t), EReadError) << cut;
  }
  TMemoryStream odd;
  // The X is no hexadecimal digit, so the first escape ends before it and the string holds three
  // bytes: a length of 1, the name X, and 0x63 as the value type.
  odd.WriteString(std::string("\x01X\x63", 3));
  odd.SetPosition(0);
  TQLFormReader ro(odd);
  TFontInfo t;
  EXPECT_THROW(QLReadTextStyle(ro, t), EReadError);
}

TEST(QLStyleStreamingTest, ParagraphStylesWithBordersAndTabs) {
  TParaInfo p;
  p.LeftIndent = 30;
  p.SetSpaceAfter(4);
  p.LineSpacingType = qllsLineHeightExact;
  p.LineSpacing = 18;
  p.Border().Style = qlbDouble;
  p.Border().VisibleBorders.Top = false;
  p.Border().BorderOffsets().Left = -2;
  p.Background().Color = clYellow;
  p.Background().Opacity = 40000;
  for (int pos : {300, 100}) p.Tabs().Add().SetPosition(pos);
  // The stops were added as 300 and 100 but the list sorts them, so index 1 is the stop at 300.
  p.Tabs()[1].Leader = u".";
  p.Tabs()[1].Align = qltaRight;
  p.NextParaNo = 1;
  p.ModifiedProperties = {qlpiTabs};
  TMemoryStream m;
  TQLFormWriter w(m);
  QLWriteParaStyle(w, p);
  m.SetPosition(0);
  TQLFormReader r(m);
  TParaInfo back;
  QLReadParaStyle(r, back);
  EXPECT_TRUE(back.IsEqual(p, {}));
  // IsEqual passes over ModifiedProperties, so this stricter comparison is what notices a set lost
  // on the way.
  EXPECT_TRUE(back.IsSimpleEqual(p, false, false));
  EXPECT_EQ(back.Tabs()[1].GetDisplayName(), "right at 300 (......)");
}

TEST(QLStyleStreamingTest, ListLevelsListsAndTemplates) {
  // Four digits stand for one UTF-16 unit: 00B7, then 0061. Reading takes small letters too; a
  // length that is no multiple of four or a wrong digit gives an empty string instead of an error.
  EXPECT_EQ(QLWideToHexCode(u"\u00B7a"), "00B70061");
  EXPECT_EQ(QLHexCodeToWide("00b70061"), u"\u00B7a");
  EXPECT_EQ(QLHexCodeToWide("00B"), u"");
  EXPECT_EQ(QLHexCodeToWide("00G7"), u"");
  EXPECT_EQ(QLHexCodeToBytes("41c9"), "A\xC9");

  // A fixed seed keeps whatever ids are drawn below the same from run to run.
  RandomSeed(3);
  TQLListInfo list;
  TQLListLevel& l = list.Levels().Add();
  l.ListType = qllstDecimal;
  l.FormatString = u"%0:s.";
  l.FormatStringW = u"\u2022";
  l.Font().SetStyle(fsBold);
  list.Levels().Add();  // a default bullet level
  list.OneLevelPreview = true;
  TMemoryStream m;
  TQLFormWriter w(m);
  QLWriteListStyle(w, list);
  m.SetPosition(0);
  TQLFormReader r(m);
  TQLListInfo back;
  QLReadListStyle(r, back);
  EXPECT_TRUE(back.IsSimpleEqual(list, false, false));  // identity kept
  EXPECT_EQ(back.Levels()[0].FormatString, u"%0:s.");

  TQLStyle sheet;
  TQLStyleTemplate& t = sheet.StyleTemplates().Add();
  t.SetName(u"Quote");
  t.ValidTextProperties = {qlfiItalic};
  t.ValidParaProperties = {qlpiLeftIndent, qlpiTabs};
  t.TextStyle().Style = fsItalic;
  t.ParaStyle().LeftIndent = 40;
  TMemoryStream tm;
  TQLFormWriter tw(tm);
  QLWriteStyleTemplate(tw, t);
  tm.SetPosition(0);
  TQLStyle other;
  TQLStyleTemplate& copy = other.StyleTemplates().Add();
  TQLFormReader tr(tm);
  QLReadStyleTemplate(tr, copy);
  EXPECT_EQ(copy.Name(), u"Quote");
  // The copy was added to another sheet first; reading replaces its id with the stored one.
  EXPECT_EQ(copy.Id(), t.Id());
  EXPECT_EQ(copy.ValidParaProperties, t.ValidParaProperties);
  EXPECT_EQ(copy.ValidTextProperties, t.ValidTextProperties);
  EXPECT_EQ(copy.ParaStyle().LeftIndent, 40);
  EXPECT_EQ(copy.TextStyle().Style, fsItalic);
}

TEST(QLStyleStreamingTest, OutOfRangeEnumerationsReadAsTheFirstValue) {
  TMemoryStream m;
  TQLFormWriter w(m);
  w.WriteInteger("ListType", -1);
  w.WriteInteger("MarkerAlignment", 300);
  w.WriteListEnd();
  m.SetPosition(0);
  TQLFormReader r(m);
  TQLListLevel l;
  // A value other than the expected one is set beforehand, so the check below shows that the bad
  // number was turned into the first value and not just ignored.
  l.ListType = qllstDecimal;
  QLReadListLevel(r, l);
  EXPECT_EQ(l.ListType, qllstBullet);
  EXPECT_EQ(l.MarkerAlignment, qlmaLeft);
  EXPECT_EQ(l.GetDisplayName(), "bullet 0/0/10");
}
