// Documents: the rules by which items join paragraphs, text encodings and tabs, page breaks,
// deleting items and sections, checkpoints, clearing, draining and appending.
#include <gtest/gtest.h>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A root document with a style sheet of its own.
class TTestData : public TCustomQLData {
 public:
  // The sheet is borrowed, not owned, so it has to outlive the document; the tests declare it
  // first for that reason. It may also be null, as in ItemTextsInTheirForms.
  explicit TTestData(TQLStyle* Style) : FStyle(Style) {}
  TQLStyle* GetQLStyle() override { return FStyle; }

 private:
  TQLStyle* FStyle;
};

// A non-text item: full width when asked to be (a horizontal line), or a list marker.
class TPlainItem : public TCustomQLItemInfo {
 public:
  explicit TPlainItem(int32_t Type, bool FullWidth = false) : FFullWidth(FullWidth) {
    StyleNo = Type;
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    // The type number and the width flag are both handed on, so that a copy follows the same
    // paragraph rules.
    return std::make_unique<TPlainItem>(StyleNo, FFullWidth);
  }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override {
    // Only full width is answered here; any other property falls through to the base class.
    return (Prop == qlbpFullWidth && FFullWidth) || TCustomQLItemInfo::GetBoolValue(Prop);
  }

 private:
  bool FFullWidth;
};

std::string Options(const TCustomQLItemInfo* I) {
  std::string s;
  if (I->GetSameAsPrev()) s += "S";
  if (I->GetBR()) s += "B";
  if (I->GetPageBreakBefore()) s += "P";
  // The dash keeps an item without options visible when the strings of several items are joined
  // with blanks.
  return s.empty() ? "-" : s;
}

}  // namespace

TEST(QLDataTest, ParagraphRules) {
  TQLStyle sheet;
  struct Step {
    int kind;  // 0 text, 1 horizontal line, 2 list marker, 3 paragraph mode off
    // -1 asks to continue the previous item's paragraph; zero or more starts a new one in that
    // paragraph style.
    int para;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    // Tokens are separated by blanks: S continues the line, B is a line break inside a paragraph,
    // P is a page break, and a dash is none of these.
    std::string options;  // per item
    std::vector<int> paras;
  } cases[] = {
      {"continue", {{0, 0}, {0, -1}}, "- S", {0, 0}},
      {"first item with -1", {{0, -1}}, "-", {0}},
      {"paragraph mode off", {{3, 0}, {0, 0}, {0, 1}}, "- B", {0, 1}},
      {"after a line", {{1, 5}, {0, -1}}, "- -", {0, 0}},
      {"after a marker", {{2, 1}, {0, 1}}, "- S -", {1, 1, 1}},
      {"new paragraph", {{0, 0}, {0, 1}}, "- -", {0, 1}},
  };
  // After a full-width line, -1 cannot continue it, so the text starts a paragraph and takes over
  // style 0. With paragraph mode off, a new paragraph becomes a line break but still records style
  // 1. In the marker case two steps give three items: an extra one continues the marker's line
  // before the new paragraph begins.
  for (const Case& c : cases) {
    // Each case needs a fresh document, because paragraph mode is a setting of the document and
    // would carry over to the next case.
    TTestData d(&sheet);
    for (const Step& s : c.steps) {
      if (s.kind == 0) d.AddNL(u"x", 0, s.para);
      if (s.kind == 1) {
        auto line = std::make_unique<TPlainItem>(qlsBreak, true);
        line->ParaNo = 0;  // a horizontal line is a paragraph of its own
        d.AddItemR("", std::move(line), true);
      }
      if (s.kind == 2) {
        auto marker = std::make_unique<TPlainItem>(qlsListMarker);
        marker->ParaNo = s.para;
        d.AddItemR("", std::move(marker), true);
      }
      if (s.kind == 3) d.SetAddParagraphMode(false);
    }
    std::string got;
    std::vector<int> paras;
    for (int i = 0; i < d.ItemCount(); ++i) {
      got += (i ? " " : "") + Options(d.GetItem(i));
      paras.push_back(d.GetItem(i)->ParaNo);
    }
    EXPECT_EQ(got, c.options) << c.what;
    EXPECT_EQ(paras, c.paras) << c.what;
  }
}

TEST(QLDataTest, TextEncodingsStylesAndTabs) {
  TQLStyle sheet;
  // Style 2 becomes an 8-bit style with the Russian character set, so its items hold code page
  // bytes instead of UTF-16.
  sheet.TextStyles()[2].Unicode = false;
  sheet.TextStyles()[2].Charset = 204;
  sheet.SpacesInTab = 4;
  TTestData d(&sheet);
  d.AddNL(u"a\tb", 0, 0);
  d.AddNL(u"\u0416", 2, -1);
  // -5 is no text style, and the item is expected to end up with the paragraph-default marker
  // instead.
  d.AddNL(u"t", -5, 0);
  d.AddNLATag("\xE9", 2, 0, u"tag");
  // The tab is replaced by SpacesInTab blanks, four here, before the text is stored as raw UTF-16
  // bytes.
  EXPECT_EQ(d.GetItem(0)->ItemText, QLUnicodeStringToRaw(u"a    b"));
  EXPECT_TRUE(d.GetItem(0)->ItemOptions.Has(qlioUnicode));
  EXPECT_EQ(d.GetItem(1)->ItemText, "\xC6");  // Cyrillic in code page 1251
  EXPECT_FALSE(d.GetItem(1)->ItemOptions.Has(qlioUnicode));
  EXPECT_EQ(d.GetItem(2)->StyleNo, kQLDefaultParaTextStyle);
  // The marker is resolved at each query: while the paragraph style names no default the answer is
  // 0, and once DefStyleNo is 3 it is 3, without the item being touched.
  EXPECT_EQ(d.GetActualStyle(*d.GetItem(2)), 0);
  sheet.ParaStyles()[0].DefStyleNo = 3;
  EXPECT_EQ(d.GetActualStyle(*d.GetItem(2)), 3);
  EXPECT_EQ(d.GetItem(3)->ItemText, "\xE9");
  EXPECT_EQ(d.GetItem(3)->Tag, u"tag");
  // Style 0 is Unicode, so raw text needs two bytes per unit; three bytes cannot be split that
  // way. The call throws before adding an item, and the count stays at 4.
  EXPECT_THROW(d.AddNLWTagRaw("abc", 0, 0, u""), EQuilletError);
  EXPECT_EQ(d.ItemCount(), 4);
}

TEST(QLDataTest, PageBreaksDeletingAndSections) {
  TQLStyle sheet;
  TTestData d(&sheet);
  auto marker = std::make_unique<TPlainItem>(qlsListMarker);
  d.AddItemR("", std::move(marker), true);
  d.AddNL(u"after marker", 0, -1);
  // Item 1 continues the marker's line, so the break is stored on the item that starts the
  // paragraph, item 0.
  d.SetPageBreakBefore(1, true);
  EXPECT_TRUE(d.HasPageBreakBefore(0));  // the marker begins the paragraph
  EXPECT_FALSE(d.HasPageBreakBefore(1));
  EXPECT_THROW(d.HasPageBreakBefore(2), EQuilletError);
  EXPECT_THROW(d.SetPageBreakBefore(-1, true), EQuilletError);

  TTestData s(&sheet);
  // An empty name still creates a checkpoint, while nullptr creates none. Items 0, 1 and 3
  // therefore carry one each.
  const char16_t* names[] = {u"A", u"", nullptr, u"B", nullptr};
  for (int i = 0; i < 5; ++i) {
    // The checkpoint is added before its item: it stays pending until the next item is added and
    // takes it.
    if (names[i]) s.AddNamedCheckpointExTag(names[i], false, u"");
    s.AddNL(std::u16string(1, char16_t(u'0' + i)), 0, 0);
  }
  EXPECT_EQ(s.CPCount, 3);
  // The section runs from the item named A up to the next checkpoint with a non-empty name. The
  // unnamed checkpoint on item 1 does not end it, so items 0, 1 and 2 go and the one holding B
  // becomes the first.
  s.DeleteSection(u"A");
  ASSERT_EQ(s.ItemCount(), 2);
  EXPECT_EQ(s.GetItem(0)->ItemText, QLUnicodeStringToRaw(u"3"));
  EXPECT_EQ(s.CPCount, 1);
  // With a single checkpoint left, both ends of the chain must point to it; a stale end would
  // still refer to a removed record.
  EXPECT_EQ(s.FirstCP, s.LastCP);
  // A start beyond the last item deletes nothing, and a count that is too large is cut to the
  // items there are.
  s.DeleteItems(5, 1);
  EXPECT_EQ(s.ItemCount(), 2);
  s.DeleteItems(1, 100);
  EXPECT_EQ(s.ItemCount(), 1);
  // This checkpoint has no item yet, so clearing the items alone would leave it behind and the
  // count at 1.
  s.AddNamedCheckpointExTag(u"pending", false, u"");
  s.Clear();
  EXPECT_EQ(s.ItemCount(), 0);
  EXPECT_EQ(s.CPCount, 0);
  // The clearing flag must not outlast the call.
  EXPECT_FALSE(s.State.Has(qlstClearing));
}

TEST(QLDataTest, DrainingAndAppending) {
  TQLStyle sheet;
  TTestData a(&sheet), b(&sheet);
  a.AddNL(u"a1", 0, 0);
  b.AddNamedCheckpointExTag(u"b", false, u"");
  b.AddNL(u"b1", 1, 0);
  b.AddNL(u"b2", 1, -1);
  b.AddNamedCheckpointExTag(u"pending b", false, u"");
  a.AddNamedCheckpointExTag(u"pending a", false, u"");
  a.DrainFrom(&b);
  EXPECT_EQ(b.ItemCount(), 0);
  EXPECT_EQ(b.CPCount, 0);
  ASSERT_EQ(a.ItemCount(), 3);
  // b2 still continues b1 after the move, so paragraph structure travels with the items.
  EXPECT_TRUE(a.GetItem(2)->GetSameAsPrev());
  // a's pending checkpoint went to b's first item (whose own record gave way to it), and b's
  // pending one is a's now.
  ASSERT_NE(a.GetItem(1)->Checkpoint, nullptr);
  EXPECT_EQ(a.GetItem(1)->Checkpoint->Name, u"pending a");
  ASSERT_NE(a.NotAddedCP, nullptr);
  EXPECT_EQ(a.NotAddedCP->Name, u"pending b");
  // Three checkpoints went in, and the one named b was displaced, which leaves one on an item and
  // one pending.
  EXPECT_EQ(a.CPCount, 2);

  TTestData c(&sheet);
  // Appending copies, so a keeps its three items and can be appended again, whereas draining
  // emptied b.
  c.AppendFrom(a);
  c.AppendFrom(a);
  EXPECT_EQ(c.ItemCount(), 6);
  EXPECT_EQ(a.ItemCount(), 3);
  // a has one checkpoint on an item and one pending, yet two passes leave c with two, one for each
  // pass.
  EXPECT_EQ(c.CPCount, 2);
  EXPECT_TRUE(c.IsParaStart(3));
  int32_t first = 0, last = 0;
  // Item 2 continues item 1, so a range holding only item 2 widens to 1 through 2.
  c.ExpandToPara(2, 2, first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
}

TEST(QLDataTest, ItemTextsInTheirForms) {
  TQLStyle sheet;
  sheet.TextStyles()[1].Unicode = false;
  sheet.TextStyles()[1].FontName = u"Symbol";
  sheet.TextStyles()[1].Charset = 2;
  sheet.TextStyles()[2].Charset = 204;  // Unicode, Cyrillic
  sheet.DefCodePage = 1250;
  TTestData d(&sheet);
  d.AddNLATag("a", 1, 0, u"tagged");
  d.AddNL(u"\u0416x", 2, 0);
  EXPECT_TRUE(d.IsSymbolCharset(0));
  // Characters of a symbol font appear in the private range from U+F000: byte 0x61 reads as
  // U+F061, and writing U+F062 stores 0x62, the letter b.
  EXPECT_EQ(d.GetItemTextW(0), u"\uF061");
  d.SetItemTextW(0, u"\uF062");
  EXPECT_EQ(d.GetItemTextR(0), "b");
  // The 8-bit form uses the code page of the item's style, 1251. Code page 1252 has no such
  // letter, so asking for that page gives a question mark.
  EXPECT_EQ(d.GetItemTextA(1), "\xC6x");
  EXPECT_EQ(d.GetItemTextExA(1, 1252), "?x");
  d.SetItemTextA(1, "\xC0");
  EXPECT_EQ(d.GetItemTextW(1), u"\u0410");
  // The item is Unicode and three bytes are not whole UTF-16 units, so the call throws and the
  // earlier text stays.
  EXPECT_THROW(d.SetItemTextR(1, "abc"), EQuilletError);
  EXPECT_EQ(d.GetItemTextW(1), u"\u0410");
  EXPECT_EQ(d.GetStyleCodePage(2), 1251u);
  EXPECT_EQ(d.GetStyleCodePage(0), 1250u);  // the default character set: the sheet's page
  EXPECT_EQ(d.GetStyleLocale(2), 0x419u);
  // Without a valid style, or without a sheet as below, the locale falls back to 0x400.
  EXPECT_EQ(d.GetStyleLocale(-1), 0x400u);
  // The answers are the styles of the document's two items, 1 and 2, not style 0 of the sheet.
  // Passing true skips style 1, the 8-bit one.
  EXPECT_EQ(d.GetFirstTextStyleNo(true), 2);
  EXPECT_EQ(d.GetFirstTextStyleNo(false), 1);
  d.SetGrouped(0, true);
  EXPECT_TRUE(d.GetItemOptions(0).Has(qlioGroupWithNext));
  TTestData bare(nullptr);
  EXPECT_EQ(bare.GetStyleLocale(3), 0x400u);
  EXPECT_EQ(bare.GetFirstParaStyleNo(), 0);
}

TEST(QLDataTest, UnusedStylesAndTemplates) {
  TQLStyle sheet;
  TFontInfos& fonts = sheet.TextStyles();
  // Standard styles survive even when unused, so the mark is cleared to let the deletion act.
  for (int i = 0; i < fonts.Count(); ++i) fonts[i].Standard = false;
  fonts[2].NextStyleNo = 99;
  fonts[4].BaseStyleNo = 5;               // reached through a used style: kept
  sheet.ParaStyles()[0].DefStyleNo = 77;  // dangling
  TTestData d(&sheet);
  for (int no : {0, 2, 4}) d.AddNL(u"x", no, 0);
  d.DeleteUnusedStyles(true, false, false);
  std::vector<int> nos;
  for (int i = 0; i < d.ItemCount(); ++i) nos.push_back(d.GetItem(i)->StyleNo);
  // Styles 0, 2, 4 and 5 survive and move down to 0, 1, 2 and 3, and the items' numbers follow.
  EXPECT_EQ(nos, (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(fonts.Count(), 4);
  // References are renumbered with the styles: the base 5 becomes 3, while 99 and 77, which
  // pointed at no style, become -1.
  EXPECT_EQ(fonts[1].NextStyleNo, -1);
  EXPECT_EQ(fonts[2].BaseStyleNo, 3);
  EXPECT_EQ(fonts[3].StyleName, u"Jump 2");
  EXPECT_EQ(sheet.ParaStyles()[0].DefStyleNo, -1);

  // A paragraph's template changes what its text looks like, once per distinct result.
  class TTemplated : public TTestData {
   public:
    using TTestData::TTestData;
    bool UseStyleTemplates() override { return true; }
  };
  TQLStyle sheet2;
  TQLStyleTemplate& quote = sheet2.StyleTemplates().Add();
  quote.TextStyle().Style = fsItalic;
  // The template contributes only the properties listed here, so just its italic reaches the text.
  quote.ValidTextProperties = {qlfiItalic};
  sheet2.ParaStyles()[1].StyleTemplateId = quote.Id();
  TTemplated t(&sheet2);
  const int32_t before = sheet2.TextStyles().Count();
  const int32_t mapped = t.GetStyleFromStyleTemplate(1, 1);
  // The combined look did not exist yet, so it is appended and its index equals the old count.
  EXPECT_EQ(mapped, before);
  // Heading's bold differs from the default text style, which counts as changed by hand.
  EXPECT_EQ(sheet2.TextStyles()[mapped].Style, fsBold | fsItalic);
  EXPECT_EQ(sheet2.TextStyles()[mapped].Color, sheet2.TextStyles()[1].Color);
  EXPECT_EQ(sheet2.TextStyles()[mapped].ParaStyleTemplateId, quote.Id());
  // The same request finds the style made before, and a style that is already mapped gives itself.
  // Without this the sheet would grow with each query.
  EXPECT_EQ(t.GetStyleFromStyleTemplate(1, 1), mapped);
  EXPECT_EQ(t.GetStyleFromStyleTemplate(mapped, 1), mapped);
  EXPECT_EQ(sheet2.TextStyles().Count(), before + 1);
  EXPECT_EQ(t.GetStyleFromStyleTemplate(1, 0), 1);  // paragraph 0 has no template
  TTestData plain(&sheet2);
  EXPECT_EQ(plain.GetStyleFromStyleTemplate(1, 1), 1);  // templates not in use

  // An item's actual style goes through the mapping and keeps it; a paragraph-default item
  // keeps MaxInt.
  t.AddNL(u"q", 1, 1);
  t.AddNL(u"d", kQLDefaultParaTextStyle, 1);
  // For an ordinary item the mapped number is written back into StyleNo, so asking about the style
  // changes the item.
  EXPECT_EQ(t.GetItemStyle(0), mapped);
  EXPECT_EQ(t.GetItem(0)->StyleNo, mapped);
  sheet2.ParaStyles()[1].DefStyleNo = 1;
  EXPECT_EQ(t.GetItemStyle(1), mapped);
  EXPECT_EQ(t.GetItem(1)->StyleNo, kQLDefaultParaTextStyle);
  EXPECT_EQ(t.GetActualStyleEx(kQLDefaultParaTextStyle, 1), mapped);
  // Negative numbers stand for non-text items and are returned unchanged.
  EXPECT_EQ(t.GetActualStyleEx(-12, 1), -12);
}

TEST(QLDataTest, CheckpointChainAndProgress) {
  TQLStyle sheet;
  class TReporting : public TTestData {
   public:
    using TTestData::TTestData;
    bool IsAssignedOnProgress() override { return true; }
    void DoProgress(int, int Stage, int Percent) override { Log.push_back({Stage, Percent}); }
    std::vector<std::pair<int, int>> Log;
  } d(&sheet);
  for (int i = 0; i < 5; ++i) d.AddNL(u"x", 0, 0);
  // The checkpoints are set out of item order on purpose: the chain has to come out sorted by
  // item, whatever the order of the calls.
  d.SetCheckpointInfo(3, u"t3", u"three", false);
  d.SetCheckpointInfo(1, u"t1", u"one", true);
  d.SetCheckpointInfo(4, u"t4", u"four", false);
  d.SetCheckpointInfo(2, u"t2", u"two", false);
  // The result is the checkpoint's number, 4 after the four on items. A second call while one is
  // pending gives the same number, and the name stays "pending".
  EXPECT_EQ(d.AddNamedCheckpointExTag(u"pending", false, u"tp"), 4);
  EXPECT_EQ(d.AddNamedCheckpointExTag(u"again", false, u""), 4);
  std::vector<std::u16string> names;
  for (TQLCPInfo* c = d.GetFirstCheckpoint(); c; c = d.GetNextCheckpoint(c))
    names.push_back(c->Name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"one", u"two", u"three", u"four", u"pending"}));
  EXPECT_EQ(d.GetPrevCheckpoint(d.NotAddedCP)->Name, u"four");
  EXPECT_EQ(d.FindCheckpointByTag(u"t3"), d.GetItemCheckpoint(3));
  EXPECT_EQ(d.FindCheckpointByName(u"pending"), d.NotAddedCP);
  EXPECT_EQ(d.GetCheckpointByNo(4), d.NotAddedCP);
  EXPECT_EQ(d.GetCheckpointByNo(1)->Name, u"two");
  EXPECT_THROW(d.GetCheckpointByNo(5), EQuilletError);
  // Numbers count checkpoints, not items: item 0 has none, so the one on item 4 is number 3.
  EXPECT_EQ(d.GetCheckpointNo(d.GetItemCheckpoint(4)), 3);
  EXPECT_EQ(d.GetCheckpointItemNo(d.GetItemCheckpoint(4)), 4);
  // The pending checkpoint has a number but no item, hence -1.
  EXPECT_EQ(d.GetCheckpointItemNo(d.NotAddedCP), -1);
  TQLCPInfo stranger;
  EXPECT_THROW(d.GetCheckpointNo(&stranger), EQuilletError);
  // Setting a checkpoint where one exists replaces its data and does not lengthen the chain.
  d.SetCheckpointInfo(3, u"new", u"drei", true);
  EXPECT_EQ(d.GetItemCheckpoint(3)->Name, u"drei");
  EXPECT_TRUE(d.RemoveCheckpoint(2));
  EXPECT_FALSE(d.RemoveCheckpoint(0));
  EXPECT_EQ(d.CPCount, 4);
  // After item 2 loses its checkpoint, those behind it move up by one.
  EXPECT_EQ(d.GetCheckpointByNo(1)->Name, u"drei");

  int progress = 7;
  // A total of 1000 is too small to be reported, but the counter is still reset to 0.
  EXPECT_FALSE(d.SaveProgressInit(progress, 1000, 0));
  EXPECT_EQ(progress, 0);
  EXPECT_TRUE(d.SaveProgressInit(progress, 3000, 0));
  // Positions 10 and 15 are 0.33 and 0.5 per cent of 3000. Together they leave one entry, because
  // a percentage equal to the last one is not reported again.
  for (int32_t pos : {10, 15, 1500, 3000}) d.SaveProgressRun(progress, pos, 3000, 0);
  d.SaveProgressDone(0);
  EXPECT_EQ(d.Log, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 50}, {1, 100}, {2, 0}}));
}

TEST(QLDataTest, EnumerationEntersSubDocuments) {
  TQLStyle sheet;
  // An item owning one sub-document (as a note owns its body).
  class TOwner : public TCustomQLItemInfo {
   public:
    explicit TOwner(TQLStyle* S) : Body(S) { StyleNo = qlsFootnote; }
    std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override { return nullptr; }
    TCustomQLData* GetSubQLData(TCustomQLData* Current) override {
      // The walk passes null to ask for the first sub-document and then the current one to ask for
      // the next; null in reply ends it.
      return Current ? nullptr : &Body;
    }
    TTestData Body;
  };
  TTestData d(&sheet);
  d.AddNL(u"a", 0, 0);
  auto owner = std::make_unique<TOwner>(&sheet);
  owner->Body.AddNL(u"n1", 0, 0);
  owner->Body.AddNL(u"n2", 0, 0);
  owner->ParaNo = -1;
  d.AddItemR("", std::move(owner), true);
  d.AddNL(u"b", 0, 0);
  std::vector<std::string> seen;
  int32_t count = 0;
  auto proc = [&](TCustomQLData& D, int32_t I, int32_t& N, const std::u16string& Stop,
                  bool& Continue) {
    ++N;
    // The owning item has a negative style number and no text to fetch, so a fixed word stands for
    // it.
    std::u16string text = D.GetItem(I)->StyleNo >= 0 ? D.GetItemTextW(I) : u"note";
    seen.push_back(std::string(text.begin(), text.end()));
    if (text == Stop) Continue = false;
  };
  EXPECT_TRUE(d.EnumItems(proc, count, u""));
  // The owner is visited before the items of its own sub-document, and the outer walk then goes
  // on.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "note", "n1", "n2", "b"}));
  EXPECT_EQ(count, 5);
  seen.clear();
  // A stop inside a sub-document ends that document; the next outer item is still shown to
  // Proc, with Continue false, and the walk ends after it.
  EXPECT_FALSE(d.EnumItems(proc, count, u"n1"));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "note", "n1", "b"}));
  seen.clear();
  EXPECT_FALSE(d.EnumItems(proc, count, u"a"));
  // The stop comes from an outer item, so nothing after it is visited.
  EXPECT_EQ(seen, std::vector<std::string>{"a"});
}
