// RTF into documents: how the reader's events become items (paragraphs, line and page breaks,
// tabs, bookmarks, hidden text), how character and paragraph formatting become text and
// paragraph styles, the merging of runs after a load, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A root document with its own style sheet and reader properties, set up as the program's
// viewers are: styles found or added.
class TDoc : public TCustomQLData {
 public:
  TDoc() {
    Props.TextStyleMode = qlrsAddIfNeeded;
    Props.ParaStyleMode = qlrsAddIfNeeded;
  }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }

  TQLRTFErrorCode Load(const std::string& Rtf) {
    TMemoryStream s(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    return LoadRTFFromStream(s);
  }
  std::string Text(int32_t ItemNo) {
    TCustomQLItemInfo* item = GetItem(ItemNo);
    if (item->StyleNo == qlsTab) return "<tab>";
    if (item->StyleNo < 0) return "<" + std::to_string(item->StyleNo) + ">";
    return WideToUtf8(GetItemTextW(ItemNo));
  }
  // Paragraphs on lines of their own, "|" between the items of a line and "<br>" before a
  // line break.
  std::string Dump() {
    std::string out;
    for (int32_t i = 0; i < ItemCount(); ++i) {
      TCustomQLItemInfo* item = GetItem(i);
      if (i > 0) out += item->GetSameAsPrev() ? "|" : item->GetBR() ? "<br>" : "\n";
      out += Text(i);
    }
    return out;
  }
  const TFontInfo& TextStyleOf(int32_t ItemNo) { return Style.TextStyles()[GetItemStyle(ItemNo)]; }
  const TParaInfo& ParaStyleOf(int32_t ItemNo) {
    return Style.ParaStyles()[GetItem(ItemNo)->ParaNo];
  }

  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

std::string Rtf(const std::string& Body) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1\\fswiss "
         "Arial;}{\\f2\\fnil\\fcharset204 Arial Cyr;}}"
         "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}" +
         Body + "}";
}

}  // namespace

TEST(RTFBuilderTest, ParagraphsAndRuns) {
  struct Case {
    const char* what;
    std::string body;
    std::string dump;
    int spacesInTab = 0;
    bool lineBreaksAsParagraphs = false;
    bool allowNewPara = true;
  };
  const std::vector<Case> cases = {
      {"one run", "Hello", "Hello"},
      {"paragraphs", "A\\par B\\par C", "A\nB\nC"},
      {"line break", "A\\line B", "A<br>B"},
      {"line break as paragraph", "A\\line B", "A\nB", 0, true},
      {"no new paragraphs", "A\\par B", "A<br>B", 0, false, false},
      {"same style runs merge", "Al{}pha {beta}", "Alpha beta"},
      {"styles split runs", "A{\\b B}C", "A|B|C"},
      {"tab item", "A\\tab B", "A|<tab>|B"},
      {"tab as spaces", "A\\tab B", "A    B", 4},
      {"hidden text dropped", "A{\\v hidden}B", "AB"},
      {"8-bit text of a Cyrillic font", "{\\f2 \\'cf\\'f0\\'e8}", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"unicode escapes", "caf\\u233?", "caf\xC3\xA9"},
      {"empty body", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    doc.Style.SpacesInTab = c.spacesInTab;
    doc.Props.LineBreaksAsParagraphs = c.lineBreaksAsParagraphs;
    doc.Props.AllowNewPara = c.allowNewPara;
    EXPECT_EQ(doc.Load(Rtf(c.body)), rtf_ec_OK);
    EXPECT_EQ(doc.Dump(), c.dump);
  }
}

TEST(RTFBuilderTest, PageBreaksBookmarksAndIndex) {
  TDoc doc;
  ASSERT_EQ(doc.Load(Rtf("A\\par \\page {\\*\\bkmkstart one}{\\*\\bkmkstart two}B\\par C")),
            rtf_ec_OK);
  ASSERT_EQ(doc.Dump(), "A\nB\nC");
  EXPECT_FALSE(doc.GetItem(0)->GetPageBreakBefore());
  EXPECT_TRUE(doc.GetItem(1)->GetPageBreakBefore());
  EXPECT_FALSE(doc.GetItem(2)->GetPageBreakBefore());
  // Two bookmarks before one item: the second survives, on that item.
  ASSERT_NE(doc.GetItem(1)->Checkpoint, nullptr);
  EXPECT_EQ(doc.GetItem(1)->Checkpoint->Name, u"two");
  EXPECT_EQ(doc.CPCount, 1);
  EXPECT_EQ(doc.FindCheckpointByName(u"two")->ItemInfo, doc.GetItem(1));
  EXPECT_EQ(doc.Props.Index, 0);
  EXPECT_EQ(doc.Props.NonFirstItemsAdded, 2);
  EXPECT_FALSE(doc.Props.InsertFlag);
  // A second load appends and counts as an insertion.
  ASSERT_EQ(doc.Load(Rtf("D")), rtf_ec_OK);
  EXPECT_EQ(doc.Dump(), "A\nB\nC\nD");
  EXPECT_TRUE(doc.Props.InsertFlag);
  EXPECT_EQ(doc.Props.Index, 3);
}

TEST(RTFBuilderTest, TextStylesFromCharacterFormatting) {
  TDoc doc;
  ASSERT_EQ(doc.Load(Rtf("{\\f1\\fs28\\b\\i\\ul\\cf1 Styled}{\\strike\\cf2 Struck}"
                         "{\\caps Caps}{\\super Sup}{\\v0\\expndtw40 Wide}Plain")),
            rtf_ec_OK);
  ASSERT_EQ(doc.Dump(), "Styled|Struck|Caps|Sup|Wide|Plain");
  const TFontInfo& styled = doc.TextStyleOf(0);
  EXPECT_EQ(styled.FontName, u"Arial");
  EXPECT_EQ(styled.SizeDouble, 28);
  EXPECT_EQ(styled.Style, fsBold | fsItalic | fsUnderline);
  EXPECT_EQ(styled.Color, TColor(0x0000FF));
  EXPECT_TRUE(styled.Unicode);
  EXPECT_FALSE(styled.Standard);
  const TFontInfo& struck = doc.TextStyleOf(1);
  EXPECT_EQ(struck.Style, fsStrikeOut);
  EXPECT_EQ(struck.Color, TColor(0xFF0000));
  EXPECT_EQ(struck.FontName, u"Times New Roman");
  EXPECT_EQ(struck.SizeDouble, 24);
  EXPECT_TRUE(doc.TextStyleOf(2).StyleEx.Has(qlfsAllCaps));
  EXPECT_EQ(doc.TextStyleOf(3).SubSuperScriptType, qlsssSuperScript);
  EXPECT_EQ(doc.Style.GetAsTwips(doc.TextStyleOf(4).CharSpacing), 45);  // 40 twips in pixels
  EXPECT_EQ(doc.TextStyleOf(5).Style, 0);

  // The same formatting again adds no style; a second load adds none either.
  const int32_t count = doc.Style.TextStyles().Count();
  ASSERT_EQ(doc.Load(Rtf("{\\f1\\fs28\\b\\i\\ul\\cf1 Again}Plain")), rtf_ec_OK);
  EXPECT_EQ(doc.Style.TextStyles().Count(), count);
  EXPECT_EQ(doc.GetItem(6)->StyleNo, doc.GetItem(0)->StyleNo);
}

TEST(RTFBuilderTest, TextStyleModes) {
  // Specified: every run in the given style.
  {
    TDoc doc;
    doc.Props.TextStyleMode = qlrsUseSpecified;
    doc.Props.SetTextStyleNo(3);
    ASSERT_EQ(doc.Load(Rtf("{\\b A}{\\i B}")), rtf_ec_OK);
    for (int32_t i = 0; i < doc.ItemCount(); ++i) EXPECT_EQ(doc.GetItem(i)->StyleNo, 3);
    EXPECT_THROW(doc.Props.SetTextStyleNo(-1), Exception);
    EXPECT_EQ(doc.Props.GetTextStyleNo(), 3);
  }
  // Closest: nothing is added; bold text takes a bold style of the sheet.
  {
    TDoc doc;
    doc.Props.TextStyleMode = qlrsUseClosest;
    for (int32_t i = 0; i < doc.Style.TextStyles().Count(); ++i)
      doc.Style.TextStyles()[i].Unicode = true;
    const int32_t before = doc.Style.TextStyles().Count();
    ASSERT_EQ(doc.Load(Rtf("{\\f1\\b\\fs20 A}")), rtf_ec_OK);
    EXPECT_EQ(doc.Style.TextStyles().Count(), before);
    EXPECT_TRUE(doc.Style.TextStyles()[doc.GetItem(0)->StyleNo].Style & fsBold);
  }
  // Closest with no style of the wanted kind (no Unicode style): style 0.
  {
    TDoc doc;
    doc.Props.TextStyleMode = qlrsUseClosest;
    for (int32_t i = 0; i < doc.Style.TextStyles().Count(); ++i)
      doc.Style.TextStyles()[i].Unicode = false;
    ASSERT_EQ(doc.Load(Rtf("{\\b A}")), rtf_ec_OK);
    EXPECT_EQ(doc.GetItem(0)->StyleNo, 0);
  }
  // Without Unicode: 8-bit text styles and items.
  {
    TDoc doc;
    doc.Props.UnicodeMode = qlruNoUnicode;
    ASSERT_EQ(doc.Load(Rtf("caf\\'e9")), rtf_ec_OK);
    EXPECT_FALSE(doc.TextStyleOf(0).Unicode);
    EXPECT_FALSE(doc.GetItem(0)->ItemOptions.Has(qlioUnicode));
    EXPECT_EQ(doc.Text(0), "caf\xC3\xA9");
  }
}

TEST(RTFBuilderTest, ParagraphStylesFromParagraphFormatting) {
  TDoc doc;  // pixels at 96 dpi: 15 twips a pixel
  ASSERT_EQ(doc.Load(Rtf("\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240 Centred\\par"
                         "\\pard\\qj\\sl-360\\slmult0 Exact\\par"
                         "\\pard\\sl480\\slmult1 Double\\par"
                         "\\pard\\sl300\\slmult0 AtLeast\\par"
                         "\\pard\\keep\\keepn\\tx1440\\tqr\\tldot\\tx2880 Tabs\\par"
                         "\\pard\\brdrb\\brdrs\\brdrw30\\brsp60\\brdrcf1 Border\\par"
                         "\\pard\\qc\\li720\\ri360\\fi-180\\sb120\\sa240 Again")),
            rtf_ec_OK);
  ASSERT_EQ(doc.Dump(), "Centred\nExact\nDouble\nAtLeast\nTabs\nBorder\nAgain");
  const TParaInfo& c = doc.ParaStyleOf(0);
  EXPECT_EQ(c.Alignment, qlaCenter);
  EXPECT_EQ(c.LeftIndent, 48);
  EXPECT_EQ(c.RightIndent, 24);
  EXPECT_EQ(c.FirstIndent, -12);
  EXPECT_EQ(c.GetSpaceBefore(), 8);
  EXPECT_EQ(c.GetSpaceAfter(), 16);
  EXPECT_EQ(c.LineSpacingType, qllsPercent);
  EXPECT_EQ(c.LineSpacing, 100);
  const TParaInfo& e = doc.ParaStyleOf(1);
  EXPECT_EQ(e.Alignment, qlaJustify);
  EXPECT_EQ(e.LineSpacingType, qllsLineHeightExact);
  EXPECT_EQ(e.LineSpacing, 24);
  EXPECT_EQ(doc.ParaStyleOf(2).LineSpacing, 200);
  EXPECT_EQ(doc.ParaStyleOf(3).LineSpacingType, qllsLineHeightAtLeast);
  EXPECT_EQ(doc.ParaStyleOf(3).LineSpacing, 20);
  const TParaInfo& t = doc.ParaStyleOf(4);
  EXPECT_TRUE(t.Options.Has(qlpaoKeepLinesTogether));
  EXPECT_TRUE(t.Options.Has(qlpaoKeepWithNext));
  ASSERT_EQ(t.Tabs().Count(), 2);
  EXPECT_EQ(t.Tabs()[0].GetPosition(), 96);
  EXPECT_EQ(t.Tabs()[1].Align, qltaRight);
  EXPECT_EQ(t.Tabs()[1].Leader, u".");
  const TParaInfo& b = doc.ParaStyleOf(5);
  EXPECT_EQ(b.Border().Style, qlbSingle);
  EXPECT_EQ(b.Border().Width, 2);
  EXPECT_EQ(b.Border().Color, TColor(0x0000FF));
  EXPECT_TRUE(b.Border().VisibleBorders.IsEqual2(false, false, false, true));
  EXPECT_EQ(b.Border().BorderOffsets().Bottom, 4);
  EXPECT_EQ(b.GetSpaceAfter(), 5);  // raised to the offset and the border's width
  // The same formatting finds the style it added.
  EXPECT_EQ(doc.GetItem(6)->ParaNo, doc.GetItem(0)->ParaNo);
  const int32_t count = doc.Style.ParaStyles().Count();
  ASSERT_EQ(doc.Load(Rtf("\\pard\\qj\\sl-360\\slmult0 Exact again")), rtf_ec_OK);
  EXPECT_EQ(doc.Style.ParaStyles().Count(), count);
  EXPECT_EQ(doc.GetItem(7)->ParaNo, doc.GetItem(1)->ParaNo);
}

TEST(RTFBuilderTest, BorderStylesOfEverySide) {
  struct Case {
    const char* word;
    const char* side;
    TQLBorderStyle style;
    int32_t width, internal;  // pixels, of a 60-twip border
  };
  const std::vector<Case> cases = {
      {"brdrs", "brdrt", qlbSingle, 4, 0},
      {"brdrth", "brdrt", qlbSingle, 8, 0},
      {"brdrhair", "brdrt", qlbSingle, 1, 0},
      {"brdrdb", "brdrt", qlbDouble, 4, 7},
      {"brdrtriple", "brdrt", qlbTriple, 4, 7},
      {"brdrtnthsg", "brdrt", qlbThickOutside, 2, 3},  // thick-thin on the top side
      {"brdrtnthsg", "brdrb", qlbThickInside, 2, 3},   // and on the bottom side
      {"brdrthtnsg", "brdrt", qlbThickInside, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + c.side);
    TDoc doc;
    ASSERT_EQ(doc.Load(Rtf(std::string("\\pard\\") + c.side + "\\" + c.word + "\\brdrw60 X")),
              rtf_ec_OK);
    const TQLBorder& b = doc.ParaStyleOf(0).Border();
    EXPECT_EQ(b.Style, c.style);
    EXPECT_EQ(b.Width, c.width);
    EXPECT_EQ(b.InternalWidth, c.internal);
  }
}

TEST(RTFBuilderTest, MergingAfterALoad) {
  TDoc doc;
  doc.AddNL(u"Start", 0, 0);
  // The first run starts a paragraph and stays apart; the runs of one style join.
  ASSERT_EQ(doc.Load(Rtf("{\\f1\\fs20 one }{\\f1\\fs20 two}")), rtf_ec_OK);
  EXPECT_EQ(doc.Dump(), "Start\none two");
  // Empty text between two tabs on one line goes; different tags stay apart.
  TDoc d2;
  d2.AddNL(u"x", 0, 0);
  d2.AddNL(u"", 0, -1);
  d2.AddNL(u"y", 0, -1);
  d2.GetItem(2)->Tag = u"t";
  d2.AddNL(u"z", 0, -1);
  d2.AddNL(u"", 0, 0);
  d2.MassSimpleConcateAll();
  EXPECT_EQ(d2.Dump(), "x|y|z\n");
  // A bookmark on an empty run that goes moves to the run it joins.
  TDoc d3;
  d3.AddNL(u"a", 0, 0);
  d3.AddNamedCheckpointExTag(u"mark", false, u"");
  d3.AddNL(u"", 0, -1);
  d3.MassSimpleConcateAll();
  ASSERT_EQ(d3.ItemCount(), 1);
  ASSERT_NE(d3.GetItem(0)->Checkpoint, nullptr);
  EXPECT_EQ(d3.GetItem(0)->Checkpoint->Name, u"mark");
  EXPECT_EQ(d3.CPCount, 1);
}

TEST(RTFBuilderTest, HostileInputKeepsWhatWasRead) {
  struct Case {
    const char* what;
    std::string rtf;
    bool ok;
    const char* startsWith;
  };
  std::string deep = "{\\rtf1 Before\\par ";
  for (int i = 0; i < 100000; ++i) deep += "{";
  const std::string whole = Rtf("Before\\par After");
  std::string huge = Rtf("Before\\par {\\bin2000000000 x}");
  const std::vector<Case> cases = {
      {"100,000 nested groups", deep, false, "Before"},
      {"huge binary run", huge, false, "Before"},
      {"truncated", whole.substr(0, whole.size() - 4), false, "Before"},
      {"text after the last brace", Rtf("Before}}}"), true, "Before"},
      {"bad picture", Rtf("Before{\\pict\\pngblip\\picw10\\pich10 0102zz}"), true, "Before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    const TQLRTFErrorCode code = doc.Load(c.rtf);
    EXPECT_EQ(code == rtf_ec_OK, c.ok) << int(code);
    ASSERT_GT(doc.ItemCount(), 0);
    EXPECT_EQ(doc.Dump().rfind(c.startsWith, 0), 0u) << doc.Dump();
  }
  // Without reader properties nothing is read.
  class TBare : public TCustomQLData {
   public:
    TQLStyle* GetQLStyle() override { return &S; }
    TQLStyle S;
  } bare;
  TMemoryStream s;
  EXPECT_EQ(bare.LoadRTFFromStream(s), rtf_ec_Assertion);
}

TEST(RTFBuilderTest, ManyDistinctColoursStayLinear) {
  std::string table = "{\\colortbl;";
  std::string body;
  for (int i = 1; i <= 50000; ++i) {
    table +=
        "\\red" + std::to_string(i & 255) + "\\green" + std::to_string((i >> 8) & 255) + "\\blue0;";
    body += "{\\cf" + std::to_string(i) + " x}";
  }
  TDoc doc;
  const int32_t before = doc.Style.TextStyles().Count();
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi" + table + "}" + body + "}"), rtf_ec_OK);
  EXPECT_EQ(doc.ItemCount(), 50000);
  EXPECT_EQ(doc.Style.TextStyles().Count(), before + 50000);
}
