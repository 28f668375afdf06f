// RTF into documents: how the reader's events become items (paragraphs, line and page breaks,
// tabs, bookmarks, hidden text), how character and paragraph formatting become text and
// paragraph styles, the merging of runs after a load, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "richtext/RTFLoadDoc.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/QLDeferredGraphic.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A loading document that shows its items as text.
class TDoc : public vellumo::rtf::testing::TLoadDoc {
 public:
  std::string Text(int32_t ItemNo) { return ItemText(*this, ItemNo); }
  std::string Dump() { return DumpData(*this); }
  // Static so that DumpData can call it on a note's own document, which is not a TDoc. The two
  // call each other: a note's text is a dump of its document, written inside the note's angle
  // brackets. The first test that matches decides the form, so the order matters for an item that
  // answers to more than one of them.
  static std::string ItemText(TCustomQLData& D, int32_t ItemNo) {
    TCustomQLItemInfo* item = D.GetItem(ItemNo);
    if (item->StyleNo == qlsTab) return "<tab>";
    if (auto* m = dynamic_cast<TQLMarkerItemInfo*>(item))
      return "[" + WideToUtf8(m->DisplayString) + "]";
    if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(item))
      return std::string(n->StyleNo == qlsEndnote ? "<en " : "<fn ") + WideToUtf8(n->Text) + ": " +
             DumpData(*n->Document) + ">";
    if (auto* r = dynamic_cast<TQLNoteReferenceItemInfo*>(item))
      return "{" + WideToUtf8(r->Text) + "}";
    if (auto* l = dynamic_cast<TQLLabelItemInfo*>(item)) return "<" + WideToUtf8(l->Text) + ">";
    // Negative style numbers belong to items that are not text. One with no form of its own above
    // shows as its number, as a picture shows as "<-3>", so only text items reach the text lookup
    // below.
    if (item->StyleNo < 0) return "<" + std::to_string(item->StyleNo) + ">";
    return WideToUtf8(D.GetItemTextW(ItemNo));
  }
  // Paragraphs on lines of their own, "|" between the items of a line and "<br>" before a
  // line break.
  static std::string DumpData(TCustomQLData& D) {
    std::string out;
    for (int32_t i = 0; i < D.ItemCount(); ++i) {
      TCustomQLItemInfo* item = D.GetItem(i);
      // SameAsPrev is asked first: an item that continues a line gets "|" whatever its BR says.
      // The first item gets no separator, so an empty document and a document of one empty text
      // both dump as "".
      if (i > 0) out += item->GetSameAsPrev() ? "|" : item->GetBR() ? "<br>" : "\n";
      out += ItemText(D, i);
    }
    return out;
  }
  const TFontInfo& TextStyleOf(int32_t ItemNo) { return Style.TextStyles()[GetItemStyle(ItemNo)]; }
  const TParaInfo& ParaStyleOf(int32_t ItemNo) {
    return Style.ParaStyles()[GetItem(ItemNo)->ParaNo];
  }
};

// Wraps a body in a header that the tests count on: \f0 is the default font, \f1 is Arial and \f2
// has the Cyrillic charset. The colour table opens with an empty entry, so \cf1 is red and \cf2 is
// blue. The header ends in a brace, so a body may start with plain text.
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
    // Zero keeps a tab as an item of its own; a positive number puts that many spaces into the
    // text instead, so 4 turns "A\tab B" into a single run with four spaces.
    int spacesInTab = 0;
    bool lineBreaksAsParagraphs = false;
    bool allowNewPara = true;
  };
  // Where the expected dump has no "|", the pieces came out as one item: text split only by
  // groups, or by hidden text that was dropped, is a single run again after the load. A real
  // change of style, as with \b, keeps three items.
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
    // The options steer how events become items while the file is read, so they are set before
    // Load. Each case has a fresh document, because a second load would append to the first one's
    // items.
    doc.Style.SpacesInTab = c.spacesInTab;
    doc.Props.LineBreaksAsParagraphs = c.lineBreaksAsParagraphs;
    doc.Props.AllowNewPara = c.allowNewPara;
    EXPECT_EQ(doc.Load(Rtf(c.body)), rtf_ec_OK);
    EXPECT_EQ(doc.Dump(), c.dump);
  }
}

TEST(RTFBuilderTest, PageBreaksBookmarksAndIndex) {
  TDoc doc;
  // \page makes no item: it is remembered and marks the next item added, here B. The bookmarks
  // likewise wait for the next item, which is why the dump shows three plain paragraphs.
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
  // The load began in an empty document, so its first item is at index 0, and the items that
  // followed the first, B and C, make 2.
  EXPECT_EQ(doc.Props.Index, 0);
  EXPECT_EQ(doc.Props.NonFirstItemsAdded, 2);
  EXPECT_FALSE(doc.Props.InsertFlag);
  // A second load appends and counts as an insertion.
  ASSERT_EQ(doc.Load(Rtf("D")), rtf_ec_OK);
  EXPECT_EQ(doc.Dump(), "A\nB\nC\nD");
  EXPECT_TRUE(doc.Props.InsertFlag);
  // Three items were there before, so the first appended one sits at index 3.
  EXPECT_EQ(doc.Props.Index, 3);
}

// A paragraph that asks to start a page carries the page break on its first item; the
// option lasts until \pard, and a list paragraph's marker carries it.
TEST(RTFBuilderTest, ParagraphPageBreakBefore) {
  struct Case {
    const char* what;
    std::string body;
    std::string dump;
    std::string breaks;  // "P" for an item with a page break before it, "." otherwise
  };
  // The breaks string has one character for each item, not for each paragraph. In the second case
  // "B " and the bold "x" share a paragraph and only the first carries the break; C starts a new
  // paragraph with the option still on, and D follows \pard, which gives ".P.P.".
  const Case cases[] = {
      {"one paragraph asks", "\\pard A\\par \\pard\\pagebb B\\par \\pard C", "A\nB\nC", ".P."},
      {"the option lasts until pard", "\\pard A\\par \\pagebb B {\\b x}\\par C\\par \\pard D",
       "A\nB |x\nC\nD", ".P.P."},
      {"a line break inside it does not", "\\pard\\pagebb A\\line B\\par \\pard C", "A<br>B\nC",
       "P.."},
      {"with a pending page", "\\pard A\\par \\page\\pard\\pagebb B\\par \\pard C", "A\nB\nC",
       ".P."},
      {"a list paragraph",
       "{\\*\\listtable{\\list\\listtemplateid2{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}"
       "{\\levelnumbers;}\\fi-360\\li720}\\listid2}}"
       "{\\*\\listoverridetable{\\listoverride\\listid2\\listoverridecount0\\ls2}}"
       "\\pard A\\par \\pard\\ls2\\pagebb B\\par \\pard C",
       "A\n[\u2022]|B\nC", ".P.."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load(Rtf(c.body)), rtf_ec_OK);
    EXPECT_EQ(doc.Dump(), c.dump);
    // Built over all items, so comparing the strings checks the number of items as well as where
    // the breaks fall.
    std::string breaks;
    for (int32_t i = 0; i < doc.ItemCount(); ++i)
      breaks += doc.GetItem(i)->GetPageBreakBefore() ? 'P' : '.';
    EXPECT_EQ(breaks, c.breaks);
  }
}

TEST(RTFBuilderTest, TextStylesFromCharacterFormatting) {
  TDoc doc;
  // Each group restores the formatting when it closes, so every run shows only its own words over
  // the defaults, and "Plain" at the end shows that nothing leaked out of the groups.
  ASSERT_EQ(doc.Load(Rtf("{\\f1\\fs28\\b\\i\\ul\\cf1 Styled}{\\strike\\cf2 Struck}"
                         "{\\caps Caps}{\\super Sup}{\\v0\\expndtw40 Wide}Plain")),
            rtf_ec_OK);
  ASSERT_EQ(doc.Dump(), "Styled|Struck|Caps|Sup|Wide|Plain");
  const TFontInfo& styled = doc.TextStyleOf(0);
  EXPECT_EQ(styled.FontName, u"Arial");
  // \fs counts half points and SizeDouble holds twice the size in points, so \fs28 is stored
  // unchanged and means 14 points.
  EXPECT_EQ(styled.SizeDouble, 28);
  EXPECT_EQ(styled.Style, fsBold | fsItalic | fsUnderline);
  // TColor keeps red in its lowest byte, so the table's red is 0x0000FF and its blue, checked on
  // the next run, is 0xFF0000.
  EXPECT_EQ(styled.Color, TColor(0x0000FF));
  EXPECT_TRUE(styled.Unicode);
  EXPECT_FALSE(styled.Standard);
  const TFontInfo& struck = doc.TextStyleOf(1);
  EXPECT_EQ(struck.Style, fsStrikeOut);
  EXPECT_EQ(struck.Color, TColor(0xFF0000));
  EXPECT_EQ(struck.FontName, u"Times New Roman");
  // The run has no \fs, so it takes RTF's default of 24 half points, which is 12 points.
  EXPECT_EQ(struck.SizeDouble, 24);
  EXPECT_TRUE(doc.TextStyleOf(2).StyleEx.Has(qlfsAllCaps));
  EXPECT_EQ(doc.TextStyleOf(3).SubSuperScriptType, qlsssSuperScript);
  // The spacing is stored in whole pixels: 40 twips at 15 twips a pixel is 2.67, rounded to 3, and
  // 3 pixels read back as 45 twips.
  EXPECT_EQ(doc.Style.GetAsTwips(doc.TextStyleOf(4).CharSpacing), 45);  // 40 twips in pixels
  EXPECT_EQ(doc.TextStyleOf(5).Style, 0);

  // The same formatting again adds no style; a second load adds none either.
  const int32_t count = doc.Style.TextStyles().Count();
  ASSERT_EQ(doc.Load(Rtf("{\\f1\\fs28\\b\\i\\ul\\cf1 Again}Plain")), rtf_ec_OK);
  EXPECT_EQ(doc.Style.TextStyles().Count(), count);
  // The first load made items 0 to 5, so item 6 is "Again", whose formatting repeats that of item
  // 0.
  EXPECT_EQ(doc.GetItem(6)->StyleNo, doc.GetItem(0)->StyleNo);
}

TEST(RTFBuilderTest, TextStyleModes) {
  // Specified: every run in the given style.
  {
    TDoc doc;
    doc.Props.TextStyleMode = qlrsUseSpecified;
    // The number is an index into the sheet's text styles. With the specified mode, \b and \i in
    // the file have no effect on the style an item gets.
    doc.Props.SetTextStyleNo(3);
    ASSERT_EQ(doc.Load(Rtf("{\\b A}{\\i B}")), rtf_ec_OK);
    for (int32_t i = 0; i < doc.ItemCount(); ++i) EXPECT_EQ(doc.GetItem(i)->StyleNo, 3);
    // A negative number is refused with an exception, and the number set before stays in force.
    EXPECT_THROW(doc.Props.SetTextStyleNo(-1), Exception);
    EXPECT_EQ(doc.Props.GetTextStyleNo(), 3);
  }
  // Closest: nothing is added; bold text takes a bold style of the sheet.
  {
    TDoc doc;
    doc.Props.TextStyleMode = qlrsUseClosest;
    // By default the reader wants Unicode styles, and the closest-style search takes only styles
    // of the wanted kind. Marking the whole sheet as Unicode gives it candidates; the block after
    // this one shows the result when there are none.
    for (int32_t i = 0; i < doc.Style.TextStyles().Count(); ++i)
      doc.Style.TextStyles()[i].Unicode = true;
    const int32_t before = doc.Style.TextStyles().Count();
    ASSERT_EQ(doc.Load(Rtf("{\\f1\\b\\fs20 A}")), rtf_ec_OK);
    EXPECT_EQ(doc.Style.TextStyles().Count(), before);
    // Only boldness is asked for, since the closest style of the sheet need not have the font or
    // size that the file names.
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
    // In this mode the text is kept as 8-bit characters and both the style and the item say so.
    // Text() still gives UTF-8, so the single byte e9 comes back as the two bytes C3 A9.
    doc.Props.UnicodeMode = qlruNoUnicode;
    ASSERT_EQ(doc.Load(Rtf("caf\\'e9")), rtf_ec_OK);
    EXPECT_FALSE(doc.TextStyleOf(0).Unicode);
    EXPECT_FALSE(doc.GetItem(0)->ItemOptions.Has(qlioUnicode));
    EXPECT_EQ(doc.Text(0), "caf\xC3\xA9");
  }
}

TEST(RTFBuilderTest, ParagraphStylesFromParagraphFormatting) {
  TDoc doc;  // pixels at 96 dpi: 15 twips a pixel
  // Each paragraph starts with \pard, so no setting carries over from the one before it. The
  // indents and spaces are divided by 15: 720 twips become 48 pixels, 360 become 24, -180 become
  // -12, 120 become 8 and 240 become 16.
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
  // With no \sl in the paragraph the line spacing is the plain one, 100 percent.
  EXPECT_EQ(c.LineSpacingType, qllsPercent);
  EXPECT_EQ(c.LineSpacing, 100);
  const TParaInfo& e = doc.ParaStyleOf(1);
  EXPECT_EQ(e.Alignment, qlaJustify);
  // A negative \sl with \slmult0 is an exact height, stored without its sign: -360 twips give 24
  // pixels.
  EXPECT_EQ(e.LineSpacingType, qllsLineHeightExact);
  EXPECT_EQ(e.LineSpacing, 24);
  // With \slmult1 the value counts in 240ths of a single line, so 480 is 200 percent and is not
  // converted to pixels.
  EXPECT_EQ(doc.ParaStyleOf(2).LineSpacing, 200);
  // A positive \sl with \slmult0 is a minimum height, which here is 300 / 15 = 20 pixels.
  EXPECT_EQ(doc.ParaStyleOf(3).LineSpacingType, qllsLineHeightAtLeast);
  EXPECT_EQ(doc.ParaStyleOf(3).LineSpacing, 20);
  const TParaInfo& t = doc.ParaStyleOf(4);
  EXPECT_TRUE(t.Options.Has(qlpaoKeepLinesTogether));
  EXPECT_TRUE(t.Options.Has(qlpaoKeepWithNext));
  // \tx ends the description of a tab, and the words before it apply to that tab alone. The stop
  // at 1440 twips (96 pixels) is thus plain, while the one at 2880 takes both the right alignment
  // and the dotted leader.
  ASSERT_EQ(t.Tabs().Count(), 2);
  EXPECT_EQ(t.Tabs()[0].GetPosition(), 96);
  EXPECT_EQ(t.Tabs()[1].Align, qltaRight);
  EXPECT_EQ(t.Tabs()[1].Leader, u".");
  const TParaInfo& b = doc.ParaStyleOf(5);
  EXPECT_EQ(b.Border().Style, qlbSingle);
  // \brdrw30 is 30 twips, or 2 pixels; below, \brsp60 becomes an offset of 4 pixels.
  EXPECT_EQ(b.Border().Width, 2);
  EXPECT_EQ(b.Border().Color, TColor(0x0000FF));
  // The last of the four flags is the bottom side, the only one that the paragraph names with
  // \brdrb.
  EXPECT_TRUE(b.Border().VisibleBorders.IsEqual2(false, false, false, true));
  EXPECT_EQ(b.Border().BorderOffsets().Bottom, 4);
  EXPECT_EQ(b.GetSpaceAfter(), 5);  // raised to the offset and the border's width
  // The same formatting finds the style it added.
  EXPECT_EQ(doc.GetItem(6)->ParaNo, doc.GetItem(0)->ParaNo);
  const int32_t count = doc.Style.ParaStyles().Count();
  ASSERT_EQ(doc.Load(Rtf("\\pard\\qj\\sl-360\\slmult0 Exact again")), rtf_ec_OK);
  EXPECT_EQ(doc.Style.ParaStyles().Count(), count);
  // Item 7 is the paragraph the second load appended; it must find the style of item 1 although
  // that style came from another load.
  EXPECT_EQ(doc.GetItem(7)->ParaNo, doc.GetItem(1)->ParaNo);
}

// Line heights of twips that make no whole pixel (15 twips a pixel), up to the largest the
// file can state: paragraphs of the same formatting share the one style the first of them
// added, so that a file of many such paragraphs keeps a short style sheet (and finding the
// style stays as quick for the last paragraph as for the first).
TEST(RTFBuilderTest, LineHeightsOfNoWholePixelFindTheStyleTheyAdded) {
  // None of these heights divides by 15: 20000 twips are 1333.33 pixels and 250 are 16.67.
  // 2147483647 is the largest 32-bit signed value, where sums and conversions are closest to
  // overflowing; the last case puts it into the paragraph spacing too.
  const std::vector<std::string> cases = {
      "\\sl-20000\\slmult0",      "\\sl250\\slmult0",
      "\\sl-2147483647\\slmult0", "\\sl2147483647\\slmult0",
      "\\sb2147483647\\sa2147483647\\sl-20000\\slmult0"};
  for (const std::string& words : cases) {
    SCOPED_TRACE(words);
    TDoc doc;
    std::string body;
    // Twenty equal paragraphs: the first may add a style and the other nineteen must find it. That
    // holds only if the height computed for the search equals the one kept in the style after
    // rounding.
    for (int i = 0; i < 20; ++i) body += "\\pard" + words + " p\\par ";
    ASSERT_EQ(doc.Load(Rtf(body)), rtf_ec_OK);
    const int32_t first = doc.GetItem(0)->ParaNo;
    // Makes sure that the words were taken as a height. If they had been ignored, all paragraphs
    // would share the default style and the loop below would prove nothing.
    EXPECT_NE(doc.ParaStyleOf(0).LineSpacingType, qllsPercent);
    for (int32_t i = 1; i < doc.ItemCount(); ++i) EXPECT_EQ(doc.GetItem(i)->ParaNo, first) << i;
  }
}

TEST(RTFBuilderTest, BorderStylesOfEverySide) {
  struct Case {
    const char* word;
    const char* side;
    TQLBorderStyle style;
    int32_t width, internal;  // pixels, of a 60-twip border
  };
  // 60 twips are 4 pixels. \brdrth doubles that to 8, and \brdrhair gives 1 pixel in spite of
  // \brdrw60. The styles of uneven lines are named by outside and inside, not by order from top to
  // bottom, so one RTF word gives opposite styles on the top and bottom sides.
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
    // The side comes first, because the style and width words that follow it describe the side
    // last named.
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
  // The arguments after the text are the text style and the paragraph style. A paragraph style of
  // -1 adds the item to the current paragraph; 0 or more starts a new one.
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
  // The empty run after "x" disappears. "y" has a tag that its neighbours lack, so it joins
  // neither of them though all have the same style. The last empty text starts a paragraph and
  // stays, which leaves the newline at the end of the dump.
  d2.MassSimpleConcateAll();
  EXPECT_EQ(d2.Dump(), "x|y|z\n");
  // A bookmark on an empty run that goes moves to the run it joins.
  TDoc d3;
  d3.AddNL(u"a", 0, 0);
  // A checkpoint added this way attaches to the next item, so it has to come before the empty run
  // for the bookmark to sit on that run.
  d3.AddNamedCheckpointExTag(u"mark", false, u"");
  d3.AddNL(u"", 0, -1);
  d3.MassSimpleConcateAll();
  ASSERT_EQ(d3.ItemCount(), 1);
  ASSERT_NE(d3.GetItem(0)->Checkpoint, nullptr);
  EXPECT_EQ(d3.GetItem(0)->Checkpoint->Name, u"mark");
  // Still one: the bookmark is moved, neither copied nor lost with its item.
  EXPECT_EQ(d3.CPCount, 1);
}

TEST(RTFBuilderTest, HostileInputKeepsWhatWasRead) {
  struct Case {
    const char* what;
    std::string rtf;
    bool ok;
    const char* startsWith;
  };
  // The groups are never closed, so the depth alone has to stop the reader, and it must do so
  // without using up the call stack.
  std::string deep = "{\\rtf1 Before\\par ";
  for (int i = 0; i < 100000; ++i) deep += "{";
  const std::string whole = Rtf("Before\\par After");
  // The \bin word promises two thousand million bytes and the file holds a handful, so the reader
  // meets the end of the input long before the stated length.
  std::string huge = Rtf("Before\\par {\\bin2000000000 x}");
  // The truncated case loses its last four characters, "ter}", so it ends within a word and with a
  // group open. Braces after the one that closes the document are no error, because reading ends
  // there.
  const std::vector<Case> cases = {
      {"100,000 nested groups", deep, false, "Before"},
      {"huge binary run", huge, false, "Before"},
      {"truncated", whole.substr(0, whole.size() - 4), false, "Before"},
      {"text after the last brace", Rtf("Before}}}"), true, "Before"},
      {"bad picture", Rtf("Before\\par {\\pict\\pngblip\\picw10\\pich10 0102zz}"), false, "Before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    const TQLRTFErrorCode code = doc.Load(c.rtf);
    // Only success or failure is compared, since the cases fail for different reasons; the code is
    // printed when the comparison does not hold.
    EXPECT_EQ(code == rtf_ec_OK, c.ok) << int(code);
    ASSERT_GT(doc.ItemCount(), 0);
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(doc.Dump().rfind(c.startsWith, 0), 0u) << doc.Dump();
  }
  // Without reader properties nothing is read.
  class TBare : public TCustomQLData {
   public:
    TQLStyle* GetQLStyle() override { return &S; }
    TQLStyle S;
  } bare;
  TMemoryStream s;
  // The stream is empty, but the answer is the assertion code and not a complaint about the data:
  // the missing properties are noticed first.
  EXPECT_EQ(bare.LoadRTFFromStream(s), rtf_ec_Assertion);
}

// No time is measured. The input is large enough that comparing each new run with all the styles
// made so far would show as a very slow test.
TEST(RTFBuilderTest, ManyDistinctColoursStayLinear) {
  std::string table = "{\\colortbl;";
  std::string body;
  for (int i = 1; i <= 50000; ++i) {
    // The low byte of i becomes red and the next one green, so i = 300 gives red 44 and green 1.
    // All values are below 65536, so no two colours are equal and no run can reuse another's
    // style.
    table +=
        "\\red" + std::to_string(i & 255) + "\\green" + std::to_string((i >> 8) & 255) + "\\blue0;";
    body += "{\\cf" + std::to_string(i) + " x}";
  }
  TDoc doc;
  const int32_t before = doc.Style.TextStyles().Count();
  // The header is written out here because Rtf() brings a colour table of its own. The empty first
  // entry of this one makes \cf with i pick the i-th colour.
  ASSERT_EQ(doc.Load("{\\rtf1\\ansi" + table + "}" + body + "}"), rtf_ec_OK);
  EXPECT_EQ(doc.ItemCount(), 50000);
  EXPECT_EQ(doc.Style.TextStyles().Count(), before + 50000);
}

TEST(RTFBuilderTest, Lists) {
  // In \leveltext the first byte is the length of the text, and the bytes \'00 and \'01 stand for
  // the numbers of the first and second level; \levelnumbers gives their positions. List 1 has two
  // decimal levels, list 2 a bullet, and list 3 letters starting at 3, hence "c". The fourth
  // override names list 99, which is not in the table.
  const std::string lists =
      "{\\*\\listtable"
      "{\\list\\listtemplateid1"
      "{\\listlevel\\levelnfc0\\leveljc0\\levelstartat1{\\leveltext \\'02\\'00.;}"
      "{\\levelnumbers\\'01;}\\fi-360\\li720}"
      "{\\listlevel\\levelnfc0\\leveljc0\\levelstartat1{\\leveltext \\'04\\'00.\\'01.;}"
      "{\\levelnumbers\\'01\\'03;}\\fi-360\\li1440}\\listid1}"
      "{\\list\\listtemplateid2{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}"
      "{\\levelnumbers;}\\fi-360\\li720}\\listid2}"
      "{\\list\\listtemplateid3{\\listlevel\\levelnfc4\\levelstartat3{\\leveltext "
      "\\'03\\'00%);}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid3}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}"
      "{\\listoverride\\listid2\\listoverridecount0\\ls2}"
      "{\\listoverride\\listid3\\listoverridecount0\\ls3}"
      "{\\listoverride\\listid99\\listoverridecount0\\ls4}}";
  struct Case {
    const char* what;
    std::string body;
    std::string dump;
  };
  // In the first case the return to level 0 gives 2 and restarts the level below, so "Sub" shows
  // 2.1 and not 2.3. A level number beyond the list, such as 300, falls back to the deepest level
  // that the list has, here the second. Old-style \pn paragraphs that follow one another count on
  // as one list although each repeats \pnstart1.
  const std::vector<Case> cases = {
      {"two levels",
       "\\pard\\ls1\\ilvl0 One\\par\\pard\\ls1\\ilvl1 Sub\\par\\pard\\ls1\\ilvl1 Sub\\par"
       "\\pard\\ls1\\ilvl0 Two\\par\\pard\\ls1\\ilvl1 Sub",
       "[1.]|One\n[1.1.]|Sub\n[1.2.]|Sub\n[2.]|Two\n[2.1.]|Sub"},
      {"bullets", "\\pard\\ls2 A\\par\\pard\\ls2 B", "[\u2022]|A\n[\u2022]|B"},
      {"percent sign in the level text", "\\pard\\ls3 A\\par\\pard\\ls3 B", "[c%)]|A\n[d%)]|B"},
      {"an override naming no list is unnumbered", "\\pard\\ls4 A\\par\\pard\\ls1 B", "A\n[1.]|B"},
      {"a level beyond the list's levels", "\\pard\\ls1\\ilvl0 A\\par\\pard\\ls1\\ilvl300 B",
       "[1.]|A\n[1.1.]|B"},
      {"old-style numbering",
       "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}\\fi-360\\li720 A\\par"
       "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta .}}\\fi-360\\li720 B\\par"
       "\\pard Plain\\par"
       "\\pard{\\*\\pn\\pnlvlbody\\pnucrm\\pnstart4{\\pntxtb (}{\\pntxta %)}}\\fi-360\\li720 C",
       "[1.]|A\n[2.]|B\nPlain\n[(IV%)]|C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    EXPECT_EQ(doc.Load(Rtf(lists + c.body)), rtf_ec_OK);
    EXPECT_EQ(doc.Dump(), c.dump);
  }
  // Bullets take the bullet character; lists become list styles once per load.
  TDoc doc;
  // The indents are repeated in the paragraphs, as \pard has cleared them, and the level's indents
  // checked below correspond to these words.
  const std::string indents = "\\fi-360\\li720 ";
  ASSERT_EQ(doc.Load(Rtf(lists + "\\pard\\ls2" + indents + "A\\par\\pard\\ls1" + indents + "B")),
            rtf_ec_OK);
  // Counted after the first load, so it includes the list styles which that load added; loading
  // the same tables again must leave the number as it is.
  const int32_t styles = doc.Style.ListStyles().Count();
  auto* bullet = dynamic_cast<TQLMarkerItemInfo*>(doc.GetItem(0));
  ASSERT_NE(bullet, nullptr);
  TQLListLevel* level = bullet->GetLevelInfo(doc.Style);
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->ListType, qllstBullet);
  EXPECT_EQ(level->FormatString, u"\u2022");
  EXPECT_EQ(level->LeftIndent, 48);
  // The marker stands at the first line's position: the left indent of 48 pixels less the 24
  // pixels of \fi-360.
  EXPECT_EQ(level->MarkerIndent, 24);
  ASSERT_EQ(doc.Load(Rtf(lists + "\\pard\\ls1" + indents + "C")), rtf_ec_OK);
  EXPECT_EQ(doc.Style.ListStyles().Count(), styles);
  // Under the closest-style mode no markers are made.
  TDoc closest;
  // Making a marker would need a list style for it to refer to, and this mode works with the
  // styles that the sheet already has, so the paragraph comes out as plain text.
  closest.Props.ParaStyleMode = qlrsUseClosest;
  ASSERT_EQ(closest.Load(Rtf(lists + "\\pard\\ls1 A")), rtf_ec_OK);
  EXPECT_EQ(closest.Dump(), "A");
}

TEST(RTFBuilderTest, ManyListParagraphs) {
  std::string body =
      "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1"
      "{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}\\fi-360\\li720}\\listid1}}"
      "{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}";
  // The body ends with \par, yet exactly 100,000 markers are expected, so the last \par must not
  // leave an empty numbered paragraph behind.
  for (int i = 0; i < 100000; ++i) body += "\\pard\\ls1 x\\par";
  TDoc doc;
  ASSERT_EQ(doc.Load(Rtf(body)), rtf_ec_OK);
  TQLMarkerList* markers = doc.GetMarkers(false);
  ASSERT_NE(markers, nullptr);
  ASSERT_EQ(markers->Count(), 100000);
  // The text of the last marker depends on all the markers before it, so the right number here
  // shows that the counting held through the whole list.
  EXPECT_EQ((*markers)[99999]->DisplayString, u"100000.");
}

TEST(RTFBuilderTest, HyperlinksAndPictures) {
  auto link = [](const std::string& Code, const std::string& Result) {
    return "{\\field{\\*\\fldinst {" + Code + "}}{\\fldrslt {" + Result + "}}}";
  };
  struct Case {
    const char* what;
    std::string code;
    std::u16string tag, hint;
  };
  // Backslashes are read three times: by C++, by RTF and by the field code. Four in the source are
  // two in the RTF and one in the code, which starts a switch such as \l. Eight in the source
  // leave two in the code, and these stand for a single backslash in the path.
  const std::vector<Case> cases = {
      {"web address, percent-decoded", "HYPERLINK \"http://example.com/a%20b\"",
       u"http://example.com/a b", u""},
      {"relative file with a location and a tip",
       "HYPERLINK \"doc.rtf\" \\\\l \"sec 2\" \\\\o \"The tip\"", u"/base/dir/doc.rtf#sec 2",
       u"The tip"},
      {"location only", "HYPERLINK \\\\l \"anchor\"", u"#anchor", u""},
      {"absolute path", "HYPERLINK \"/abs/file.txt\"", u"/abs/file.txt", u""},
      {"drive letter kept", "HYPERLINK \"c:\\\\\\\\dir\\\\\\\\f.txt\"", u"c:\\dir\\f.txt", u""},
      {"network path kept", "HYPERLINK \"\\\\\\\\\\\\\\\\srv\\\\\\\\f\"", u"\\\\srv\\f", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    // Only relative file names are joined to this path. Web addresses, absolute paths, drive
    // letters, network paths and a bare "#anchor" must come through without it.
    doc.Props.BasePath = "/base/dir/";
    ASSERT_EQ(doc.Load(Rtf("Before " + link(c.code, "link text") + " after")), rtf_ec_OK);
    ASSERT_EQ(doc.Dump(), "Before |link text| after");
    EXPECT_EQ(doc.GetItem(1)->Tag, c.tag);
    EXPECT_EQ(doc.GetItem(1)->Hint, c.hint);
    EXPECT_TRUE(doc.TextStyleOf(1).Jump);
    EXPECT_FALSE(doc.TextStyleOf(0).Jump);
  }
  // An address with a scheme counts as absolute even though it has no slashes, so the base path is
  // not put in front of it.
  EXPECT_EQ(TQLRTFReaderProperties::MakeLinkAbsolute(u"mailto:a@b.c", u"/x/"), u"mailto:a@b.c");

  const std::string png =
      "89504e470d0a1a0a0000000d49484452000000040000000308020000003b9639910000001049444154789c63"
      "f8cfc000470c383900f5310bf5357bfb820000000049454e44ae426082";
  auto pict = [&](const std::string& Words) {
    return "{\\pict\\pngblip\\picw4\\pich3" + Words + " " + png + "}";
  };
  struct PictCase {
    const char* what;
    std::string body;
    int32_t type, width, height;  // explicit size in pixels, 0 for none
  };
  // The goal sizes are in twips: 120 and 90 give 8 by 6 pixels. Scaling starts from the picture's
  // 4 by 3 pixels: 200 percent of 4 is 8, and 50 percent of 3 is 1.5, rounded to 2. With neither,
  // the explicit size stays 0 and the picture has its natural size.
  const std::vector<PictCase> picts = {
      {"natural size", pict(""), qlsPicture, 0, 0},
      {"stated goal size", pict("\\picwgoal120\\pichgoal90"), qlsPicture, 8, 6},
      {"scaled 200 percent", pict("\\picscalex200\\picscaley50"), qlsPicture, 8, 2},
      {"hyperlinked picture", link("HYPERLINK \"http://x.org/\"", pict("")), qlsHotPicture, 0, 0},
  };
  for (const PictCase& c : picts) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load(Rtf("A" + c.body + "B")), rtf_ec_OK);
    ASSERT_EQ(doc.ItemCount(), 3) << doc.Dump();
    auto* p = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(1));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->StyleNo, c.type);
    ASSERT_NE(p->Image, nullptr);
    // The image keeps its own width in every case; a goal or a scale changes only the item's
    // ImageWidth and ImageHeight.
    EXPECT_EQ(p->Image->GetWidth(), 4);
    EXPECT_EQ(p->ImageWidth, c.width);
    EXPECT_EQ(p->ImageHeight, c.height);
    if (c.type == qlsHotPicture) { EXPECT_EQ(p->Tag, u"http://x.org/"); }
  }
  // Hidden pictures are dropped; pictures are not read when asked not to be.
  TDoc hidden;
  ASSERT_EQ(hidden.Load(Rtf("A{\\v " + pict("") + "}B")), rtf_ec_OK);
  // With the picture gone, nothing separates the two letters any more, and they merge into one
  // run.
  EXPECT_EQ(hidden.Dump(), "AB");
  TDoc ignoring;
  ignoring.Props.IgnorePictures = true;
  ASSERT_EQ(ignoring.Load(Rtf("A" + pict("") + "B")), rtf_ec_OK);
  EXPECT_EQ(ignoring.Dump(), "AB");
  // A picture of a format no class reads shows the sheet's picture for unreadable pictures.
  TDoc bad;
  ASSERT_EQ(bad.Load(Rtf("A{\\pict\\macpict\\picw4\\pich3 0102030405}B")), rtf_ec_OK);
  ASSERT_EQ(bad.ItemCount(), 3) << bad.Dump();
  auto* p = dynamic_cast<TQLGraphicItemInfo*>(bad.GetItem(1));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->Image, nullptr);
  EXPECT_GT(p->Image->GetWidth(), 0);
}

// Picture data that make no picture of their stated format do not end the read: the picture
// shows the sheet's placeholder at the size the file states, everything after it is read,
// and the load still answers rtf_ec_InvalidPicture so that callers can report it.
TEST(RTFBuilderTest, DamagedPicturesKeepTheRestOfTheDocument) {
  // The goal of 150 by 75 twips is 10 by 5 pixels, unlike the 4 by 3 of \picw and \pich, so the
  // checks below can tell which of the two sizes the placeholder took.
  const std::string goal = "\\picw4\\pich3\\picwgoal150\\pichgoal75 ";
  struct Case {
    const char* what;
    std::string picture;
    std::string dump;
  };
  const std::vector<Case> cases = {
      {"PNG cut after its signature", "{\\pict\\pngblip" + goal + "89504e470d0a1a0a0000}",
       "A\n<-3>|B\nC"},
      {"not a PNG at all", "{\\pict\\pngblip" + goal + "0102030405}", "A\n<-3>|B\nC"},
      {"JPEG without a frame", "{\\pict\\jpegblip" + goal + "ffd8ffd9}", "A\n<-3>|B\nC"},
      {"stray bytes in the hex run", "{\\pict\\pngblip" + goal + "8950zz4e47}", "A\n<-3>|B\nC"},
      {"packed bitmap with a short header", "{\\pict\\dibitmap0" + goal + "0400000001000100}",
       "A\n<-3>|B\nC"},
      {"device bitmap with too few bytes",
       "{\\pict\\wbitmap0\\wbmbitspixel8\\wbmplanes1\\wbmwidthbytes4" + goal + "00}",
       "A\n<-3>|B\nC"},
      {"picture inside a picture", "{\\pict\\macpict" + goal + "{\\pict\\pngblip 00}0011}",
       "A\n<-3>|B\nC"},
      // A damaged \\shppict picture gives way to the \\nonshppict one that follows it.
      {"damaged shape picture",
       "{\\*\\shppict{\\pict\\pngblip" + goal + "0102}}{\\nonshppict{\\pict\\macpict" + goal +
           "0011}}",
       "A\n<-3>|B\nC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    // The exact code matters: a caller has to be able to tell a document that is complete but for
    // a picture from one whose reading broke off.
    EXPECT_EQ(doc.Load(Rtf("A\\par " + c.picture + "B\\par C")), rtf_ec_InvalidPicture);
    ASSERT_EQ(doc.Dump(), c.dump);
    auto* p = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(1));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Image, nullptr);
    EXPECT_EQ(p->ImageWidth, 10);  // 150 twips at 96 pixels per inch
    EXPECT_EQ(p->ImageHeight, 5);
  }
  // Text formatting after the damage is still read.
  TDoc styled;
  EXPECT_EQ(styled.Load(Rtf("{\\pict\\pngblip 0102}{\\b Bold}")), rtf_ec_InvalidPicture);
  ASSERT_EQ(styled.Dump(), "<-3>|Bold");
  EXPECT_EQ(styled.TextStyleOf(1).Style, fsBold);
  // A worse error still wins over the damaged picture.
  TDoc cut;
  // The input ends with two groups open, so the reader has a brace error to report as well as the
  // picture's, and it answers with the brace error.
  EXPECT_EQ(cut.Load("{\\rtf1{\\pict\\pngblip 0102}Text{"), rtf_ec_UnmatchedBrace);
}

TEST(RTFBuilderTest, Notes) {
  struct Case {
    const char* what;
    std::string body;
    std::string dump;
  };
  const std::vector<Case> cases = {
      {"footnotes with a number field",
       "A{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} One.}B"
       "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} Two.}C",
       "A|<fn 1: {1}| One.>|B|<fn 2: {2}| Two.>|C"},
      {"a footnote taking the last character as its mark", "Star*{\\footnote\\pard Marked.}",
       "Star|<fn *: Marked.>"},
      {"endnotes count on their own, in roman numerals",
       "A{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} End.}"
       "B{\\super\\chftn}{\\footnote\\pard Foot.}"
       "C{\\super\\chftn}{\\footnote\\ftnalt\\pard End two.}",
       "A|<en i: {i}| End.>|B|<fn 1: Foot.>|C|<en ii: End two.>"},
      {"an endnote mark outside the basic plane",
       "Note\\u-10179?\\u-8704?{\\footnote\\ftnalt\\pard X}", "Note|<en \xF0\x9F\x98\x80: X>"},
      {"a footnote as the file's last bytes", "A{\\super\\chftn}{\\footnote\\pard Last",
       "A|<fn 1: Last>"},
      {"a note inside a note is skipped",
       "A{\\super\\chftn}{\\footnote\\pard In{\\super\\chftn}{\\footnote\\pard Inner.} out.}",
       "A|<fn 1: In|{1}| out.>"},
      // The document's numbering words choose how each kind of note counts.
      {"arabic endnotes and upper-letter footnotes, as the file asks",
       "\\aftnnar\\ftnnauc A{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} E.}"
       "B{\\super\\chftn}{\\footnote\\pard F.}C{\\super\\chftn}{\\footnote\\ftnalt\\pard G.}",
       "A|<en 1: {1}| E.>|B|<fn A: F.>|C|<en 2: G.>"},
      {"upper roman endnotes and lower roman footnotes",
       "\\aftnnruc\\ftnnrlc A{\\chftn}{\\footnote\\ftnalt\\pard E.}B{\\chftn}{\\footnote\\pard F.}"
       "C{\\chftn}{\\footnote\\pard G.}",
       "A|<en I: E.>|B|<fn i: F.>|C|<fn ii: G.>"},
      {"lower-letter endnotes and arabic footnotes, the last word winning",
       "\\aftnnauc\\aftnnalc\\ftnnruc\\ftnnar A{\\chftn}{\\footnote\\ftnalt\\pard E.}"
       "B{\\chftn}{\\footnote\\ftnalt\\pard F.}C{\\chftn}{\\footnote\\pard G.}",
       "A|<en a: E.>|B|<en b: F.>|C|<fn 1: G.>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    // The answer is not looked at, since the body that ends within a footnote leaves its group
    // open; what counts is that the note's text is kept.
    doc.Load(Rtf(c.body));
    EXPECT_EQ(doc.Dump(), c.dump);
  }
  // Notes are not read when asked not to be.
  TDoc ignoring;
  ignoring.Props.IgnoreNotes = true;
  ASSERT_EQ(ignoring.Load(Rtf("A{\\super\\chftn}{\\footnote\\pard One.}B")), rtf_ec_OK);
  // The raised mark before the note goes together with it. If it stayed, it would stand between A
  // and B in the dump.
  EXPECT_EQ(ignoring.Dump(), "AB");
  // Nor is their numbering then.
  TDoc unnumbered;
  unnumbered.Props.IgnoreNotes = true;
  ASSERT_EQ(unnumbered.Load(Rtf("\\aftnnar\\ftnnauc A")), rtf_ec_OK);
  // The sheet's own defaults, lower roman for endnotes and decimal for footnotes, are still in
  // place although the file asks for other numbering.
  EXPECT_EQ(unnumbered.Style.EndnoteNumbering, qlseqLowerRoman);
  EXPECT_EQ(unnumbered.Style.FootnoteNumbering, qlseqDecimal);
}

TEST(RTFBuilderTest, SequencesAndPageFields) {
  // The stored result is 9, a value that no case expects, so a number in the dump must have been
  // counted by the document and not copied from the file.
  auto field = [](const std::string& Code) {
    return "{\\field{\\*\\fldinst {" + Code + "}}{\\fldrslt {9}}}";
  };
  struct Case {
    const char* what;
    std::string body;
    std::string dump;
  };
  // Names of sequences are compared without regard to case, so "figure" continues "Figure" with 2.
  // \r 5 sets the counter, which makes the next item 6, shown as vi. Page fields show the
  // placeholders {p} and {P}, since no page has been laid out.
  const std::vector<Case> cases = {
      {"sequences count per name from 1",
       "Fig " + field("SEQ Figure \\\\* ARABIC") + " Tab " + field("SEQ Table") + " Fig " +
           field("SEQ figure"),
       "Fig |<1>| Tab |<1>| Fig |<2>"},
      {"restart and roman numbering",
       field("SEQ A \\\\* ROMAN") + field("SEQ A \\\\r 5 \\\\* roman") + field("SEQ A \\\\* roman"),
       "<I>|<v>|<vi>"},
      {"a sequence cannot take a note kind's name",
       field("SEQ @footnote@") + "A{\\super\\chftn}{\\footnote\\pard X}", "<1>|A|<fn 1: X>"},
      {"page number and count", "Page " + field("PAGE") + " of " + field("NUMPAGES"),
       "Page |<{p}>| of |<{P}>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDoc doc;
    ASSERT_EQ(doc.Load(Rtf(c.body)), rtf_ec_OK);
    EXPECT_EQ(doc.Dump(), c.dump);
  }
  // The document is static because the returned pointer refers to an item that it owns; a local
  // document would be gone when the lambda returns.
  auto* seq = [] {
    static TDoc doc;
    doc.Load(Rtf("{\\field{\\*\\fldinst {SEQ @endnote@}}{\\fldrslt {1}}}"));
    return dynamic_cast<TQLSeqItemInfo*>(doc.GetItem(0));
  }();
  ASSERT_NE(seq, nullptr);
  // The names with @ are kept for counting notes. A sequence from a file that uses one gets an
  // underscore in front, so the two never share a counter.
  EXPECT_EQ(seq->SeqName, u"_@endnote@");
  // Fields are not read when asked not to be: their results stay as text.
  TDoc ignoring;
  ignoring.Props.IgnoreFields = true;
  ignoring.Props.IgnoreSequences = true;
  ASSERT_EQ(ignoring.Load(Rtf(field("PAGE") + field("SEQ A"))), rtf_ec_OK);
  EXPECT_EQ(ignoring.Dump().find("<"), std::string::npos) << ignoring.Dump();
}

// PNG pictures stay compressed in the document until they are drawn: loading reads only
// their header, drawing decodes them once, and copies copy the bytes.
TEST(RTFBuilderTest, PicturesAreDecodedWhenFirstDrawn) {
  const std::string png =
      "89504e470d0a1a0a0000000d49484452000000040000000308020000003b9639910000001049444154789c63"
      "f8cfc000470c383900f5310bf5357bfb820000000049454e44ae426082";
  TDoc doc;
  ASSERT_EQ(doc.Load(Rtf("A{\\pict\\pngblip\\picw4\\pich3 " + png + "}B")), rtf_ec_OK);
  ASSERT_EQ(doc.ItemCount(), 3) << doc.Dump();
  auto* item = dynamic_cast<TQLGraphicItemInfo*>(doc.GetItem(1));
  ASSERT_NE(item, nullptr);
  auto* image = dynamic_cast<TQLDeferredGraphic*>(item->Image.get());
  ASSERT_NE(image, nullptr);
  // The deferred picture answers with the class name of the format it holds, so code that asks for
  // the class or the graphic type sees a PNG without decoding it.
  EXPECT_STREQ(image->ClassName(), "TPngImage");
  EXPECT_EQ(QLGlobalGraphicHandler().GetGraphicType(*image), qlgtPNG);
  EXPECT_EQ(image->GetWidth(), 4);
  EXPECT_EQ(image->GetHeight(), 3);
  // Two hex digits make one byte, so the stored data are exactly the bytes of the file.
  EXPECT_EQ(image->DataSize(), png.size() / 2);
  EXPECT_FALSE(image->Decoded());
  // Cloned before the original is drawn, so that the check below can show that decoding one leaves
  // the other compressed.
  std::unique_ptr<TGraphic> copy = image->Clone();
  TBitmap drawn;
  image->AssignTo(drawn);
  EXPECT_TRUE(image->Decoded());
  EXPECT_EQ(drawn.GetWidth(), 4);
  EXPECT_EQ(drawn.GetHeight(), 3);
  EXPECT_FALSE(static_cast<TQLDeferredGraphic&>(*copy).Decoded());
  // Saving gives the bytes back as they came.
  TMemoryStream saved;
  // Saves from the copy, which has not been decoded, so the bytes can come only from the
  // compressed data it holds.
  copy->SaveToStream(saved);
  EXPECT_EQ(saved.GetSize(), static_cast<int64_t>(png.size() / 2));

  // A header that promises a picture over data that do not hold one: the document keeps the
  // picture at its size, and drawing it fails the way a bad picture fails to draw.
  std::string badBody = png;
  // Position 82 in the hex text is byte 41, just past the PNG signature, the header chunk and the
  // length and type of the data chunk. Sixteen digits replace sixteen, so the sizes stated in the
  // file still hold and only the compressed data are broken.
  badBody.replace(82, 16, "00000000deadbeef");  // inside the compressed rows
  TDoc late;
  // The load answers OK because the intact header is all it reads; the damage comes to light only
  // on drawing.
  ASSERT_EQ(late.Load(Rtf("A{\\pict\\pngblip\\picw4\\pich3 " + badBody + "}B")), rtf_ec_OK);
  auto* lateItem = dynamic_cast<TQLGraphicItemInfo*>(late.GetItem(1));
  ASSERT_NE(lateItem, nullptr);
  EXPECT_EQ(lateItem->Image->GetWidth(), 4);
  TBitmap none;
  EXPECT_THROW(lateItem->Image->AssignTo(none), EInvalidGraphic);
  // Unlike AssignTo, the handler does not pass the failure on: it returns a bitmap of the
  // picture's size, so its caller needs no exception handling for a picture like this one.
  std::unique_ptr<TBitmap> white = QLGlobalGraphicHandler().ToBitmap(*lateItem->Image);
  EXPECT_EQ(white->GetWidth(), 4);
  EXPECT_EQ(white->GetHeight(), 3);
}
