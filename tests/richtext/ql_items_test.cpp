// Items: paragraph options, actual text styles, renumbering, unused-style deletion, property
// lines, live-spelling marks, copies and the item list.
#include <gtest/gtest.h>

#include "richtext/model/items/QLItem.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A full-width item with two integer properties, standing in for a horizontal line.
class TLineItem : public TCustomQLItemInfo {
 public:
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TLineItem>();
  }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override {
    return Prop == qlbpFullWidth || TCustomQLItemInfo::GetBoolValue(Prop);
  }
  bool SetExtraIntProperty(TQLExtraItemProperty Prop, int32_t Value) override {
    // False tells the caller that the property is not supported; only the hidden flag is.
    if (Prop != qlepHidden) return false;
    Hidden = Value != 0;
    return true;
  }
  bool SetExtraCustomProperty(const std::string& Name, const std::u16string& Value) override {
    // Records the last name and value that reached this method, so a test can see whether a line
    // was routed here.
    Custom = Name + "=" + std::string(Value.begin(), Value.end());
    return true;
  }
  bool Hidden = false;
  std::string Custom;
};

}  // namespace

TEST(QLItemsTest, ParagraphOptions) {
  TLineItem line;
  line.SetBR(true);
  // A full-width item cannot follow a line break within a paragraph, so the request is ignored.
  EXPECT_FALSE(line.GetBR());
  TQLTextItemInfo text;
  text.SetSameAsPrev(true);
  text.SetClearLeft(true);
  EXPECT_FALSE(text.GetClearLeft());  // nothing changes on a continued line
  text.SetBR(true);
  EXPECT_TRUE(text.GetBR());
  // Breaking the line and continuing it exclude each other, so setting one clears the other.
  EXPECT_FALSE(text.GetSameAsPrev());
  // The argument decides whether an item after a line break counts as a start.
  EXPECT_TRUE(text.ParaStart(true));
  EXPECT_FALSE(text.ParaStart(false));
  text.SetPageBreakBefore(true);
  // The set holds the page break alone, so the line-break option set before is gone: a page break
  // begins a real paragraph.
  EXPECT_EQ(text.ItemOptions, TQLItemOptions{qlioPageBreakBefore});
  text.SetClearRight(true);
  TQLTextItemInfo copy;
  copy.SetSameAsPrev(true);
  copy.AssignParaProperties(text);
  // The options are replaced, not merged: the copy's own continuation flag has disappeared.
  EXPECT_EQ(copy.ItemOptions, (TQLItemOptions{qlioPageBreakBefore, qlioClearRight}));

  EXPECT_TRUE(text.GetBoolValue(qlbpValid));
  EXPECT_FALSE(text.GetBoolValue(qlbpFullWidth));
  EXPECT_TRUE(text.GetBoolValueEx(qlbpPrintToBMPIfNoMetafiles, nullptr));
  TQLScreenAndDevice sad;
  sad.ppixDevice = 600;
  EXPECT_EQ(text.GetMinWidth(&sad), 31);  // 5 * 600 / 96 = 31.25
}

TEST(QLItemsTest, ActualStylesAndJumps) {
  TQLStyle sheet;
  TQLTextItemInfo t;
  t.StyleNo = kQLDefaultParaTextStyle;
  t.ParaNo = 1;
  EXPECT_EQ(t.GetActualTextStyleNo(&sheet), 0);  // the paragraph style names no default
  sheet.ParaStyles()[1].DefStyleNo = 4;
  EXPECT_EQ(t.GetActualTextStyleNo(&sheet), 4);
  // Without a sheet the marker cannot be resolved and is returned as it is.
  EXPECT_EQ(t.GetActualTextStyleNo(nullptr), kQLDefaultParaTextStyle);
  EXPECT_TRUE(t.GetBoolValueEx(qlbpJump, &sheet));  // style 4 is "Jump 1"
  EXPECT_FALSE(t.GetBoolValueEx(qlbpHotColdJump, &sheet));
  sheet.HoverColor = clRed;
  // The style is a jump either way; it counts as hot only once the sheet has a hover colour that
  // changes its look.
  EXPECT_TRUE(t.GetBoolValueEx(qlbpHotColdJump, &sheet));
  t.StyleNo = 1;
  EXPECT_FALSE(t.GetBoolValueEx(qlbpJump, &sheet));

  int32_t index = 0;
  TQLIntegerList map(10, 0), old;
  // The map is indexed by the old style number and holds the new one, so 3 becomes 7.
  map.SetItem(3, 7);
  t.StyleNo = kQLDefaultParaTextStyle;
  t.ChangeTextStyles(&map, nullptr, &old, index);
  EXPECT_EQ(index, 0);  // MaxInt is left alone
  t.StyleNo = 3;
  t.ChangeTextStyles(&map, nullptr, &old, index);
  EXPECT_EQ(t.StyleNo, 7);
  // The list of old numbers receives only the style that was replaced; the paragraph-default item
  // before it added nothing.
  EXPECT_EQ(old.Items(), std::vector<int32_t>{3});
  TQLIntegerList fresh;
  fresh.Add(9);
  t.ParaNo = 0;
  int32_t k = 0;
  // With no map, the new number is taken from the list at position k, and k moves on so that the
  // next item takes the next entry.
  t.ChangeParagraphStyles(nullptr, &fresh, nullptr, k);
  EXPECT_EQ(t.ParaNo, 9);
  EXPECT_EQ(k, 1);
}

TEST(QLItemsTest, DeletingUnusedStyles) {
  TQLStyle sheet;
  TFontInfos& fonts = sheet.TextStyles();
  // Standard styles are kept even when unused, so the mark has to go for anything to be deleted.
  for (int i = 0; i < fonts.Count(); ++i) fonts[i].Standard = false;
  fonts[2].NextStyleNo = 99;
  fonts[4].NextStyleNo = 3;  // a style that goes away
  fonts[4].BaseStyleNo = 2;
  sheet.ParaStyles()[1].DefStyleNo = 4;
  std::vector<std::unique_ptr<TQLTextItemInfo>> items;
  for (int no : {0, 2, 4, 2}) {
    items.push_back(std::make_unique<TQLTextItemInfo>());
    items.back()->StyleNo = no;
  }
  TQLDeleteUnusedStylesData data(true, false, false);
  // The order matters. Init prepares the flags, the items then mark what they use, the conversion
  // deletes the unmarked styles and turns flags into shifts, and only then can the items be
  // renumbered.
  data.Init(sheet);
  for (auto& i : items) i->MarkStylesInUse(data);
  data.ConvertFlagsToShifts(sheet);
  for (auto& i : items) i->UpdateStyles(data);
  std::vector<int> nos;
  for (auto& i : items) nos.push_back(i->StyleNo);
  // Of 0, 2 and 4, the last two move down to 1 and 2 because 1 and 3 are deleted.
  EXPECT_EQ(nos, (std::vector<int>{0, 1, 2, 1}));
  ASSERT_EQ(fonts.Count(), 3);
  EXPECT_EQ(fonts[1].StyleName, u"Subheading");
  // A next style that pointed outside the sheet, or at a deleted style, becomes -1; the base 2 and
  // the paragraph default 4 follow their styles to 1 and 2.
  EXPECT_EQ(fonts[1].NextStyleNo, -1);
  EXPECT_EQ(fonts[2].StyleName, u"Jump 1");
  EXPECT_EQ(fonts[2].NextStyleNo, -1);
  EXPECT_EQ(fonts[2].BaseStyleNo, 1);
  EXPECT_EQ(sheet.ParaStyles()[1].DefStyleNo, 2);

  // Standard styles and the Unicode default stay.
  TQLStyle other;
  other.TextStyles()[3].Standard = false;
  other.DefUnicodeStyle = 40;
  TQLDeleteUnusedStylesData keep(true, true, true);
  keep.Init(other);
  keep.ConvertFlagsToShifts(other);
  // Only style 3 is both unused and not standard, so a single style goes.
  EXPECT_EQ(other.TextStyles().Count(), 5);
  // Index 40 is outside the sheet and is reset to -1.
  EXPECT_EQ(other.DefUnicodeStyle, -1);
}

TEST(QLItemsTest, PropertyLinesAndCopies) {
  TLineItem line;
  struct Case {
    std::string text;
    bool hidden;
    std::string custom;
  } cases[] = {{"hidden=1", true, ""},
               {"hidden=x", false, ""},
               {"novalue", false, ""},
               {"mine=a", false, "mine=a"}};
  for (const Case& c : cases) {
    // The flag starts as the opposite of what is expected, so a line that did nothing could not
    // pass by accident.
    line.Hidden = !c.hidden;
    line.Custom.clear();
    line.ReadExtraPropertyLine(c.text, true);
    // A line without an equals sign changes nothing and leaves the inverted flag, and a custom
    // name never reaches it, so both are left out of this check. The text x is not a number and
    // reads as false.
    if (c.text != "novalue" && c.custom.empty()) { EXPECT_EQ(line.Hidden, c.hidden) << c.text; }
    EXPECT_EQ(line.Custom, c.custom) << c.text;
  }
  TMemoryStream m;
  QLWriteItemPropertyLine(m, qlespHint, u"two\r\nlines \u00e9");
  const std::string written = m.DataString();
  // CR and LF inside the value become bytes 1 and 2, which keeps the property on one line, and the
  // text is UTF-8. The reader reverses both.
  EXPECT_EQ(written, "hint=two\x01\x02lines \xC3\xA9\r\n");
  // The closing CR LF is cut off because the reader expects a single line without its ending.
  line.ReadExtraPropertyLine(written.substr(0, written.size() - 2), true);
  EXPECT_EQ(line.Hint, u"two\r\nlines \u00e9");
  EXPECT_EQ(line.CountExtraProperties(), 1);

  TQLCPInfo cp;
  cp.Name = u"anchor";
  cp.RaiseEvent = true;
  // The item only points at cp, a local object, and does not delete it.
  line.Checkpoint = &cp;
  line.Tag = u"t";
  line.ParaNo = 3;
  line.StyleNo = qlsBreak;
  std::unique_ptr<TCustomQLItemInfo> copy = line.CreateCopy(true);
  EXPECT_EQ(copy->StyleNo, qlsBreak);
  EXPECT_EQ(copy->ParaNo, 3);
  EXPECT_EQ(copy->Tag, u"t");
  ASSERT_NE(copy->Checkpoint, nullptr);
  EXPECT_NE(copy->Checkpoint, &cp);
  EXPECT_EQ(copy->Checkpoint->Name, u"anchor");
  // The copy received a checkpoint of its own, and no document holds it here, so the test has to
  // free it.
  delete copy->Checkpoint;
  TQLTextItemInfo text;
  text.StyleNo = 5;
  text.Assign(line);  // another class: the style number stays
  EXPECT_EQ(text.StyleNo, 5);
  EXPECT_EQ(text.ParaNo, 3);

  // 7 is no known text property, so the call reports false.
  EXPECT_FALSE(text.SetExtraStrPropertyEx(7, u"x"));
  EXPECT_TRUE(text.SetExtraStrPropertyEx(qlespTag, u"x"));
  EXPECT_EQ(text.Tag, u"x");
  // The hint stands in quotes, and a quote inside it is doubled.
  EXPECT_TRUE(text.ReadQLFHeaderTail(" \"say \"\"hi\"\"\"", false));
  EXPECT_EQ(text.Hint, u"say \"hi\"");
}

TEST(QLItemsTest, SpellingMarksAndTheItemList) {
  TQLTextItemInfo t;
  // The marks are a 1-based start and a length: this one covers 1 to 3, the next 6 and 7.
  t.AddMisspelling(1, 3);
  t.AddMisspelling(6, 2);
  int32_t offs = 0, len = 0;
  EXPECT_TRUE(t.GetMisspelling(4, offs, len));  // the end counts
  EXPECT_EQ(offs, 1);
  EXPECT_TRUE(t.IsMisspelled(6));
  // Position 4 is just past the first mark. The lookup above accepts that end, but this question
  // does not.
  EXPECT_FALSE(t.IsMisspelled(4));
  // The word is now accepted. It stands at positions 6 and 7 of the text, so the second mark is
  // removed.
  EXPECT_TRUE(t.ValidateMisspelledWord(u"abc, de", u"de"));
  EXPECT_FALSE(t.IsMisspelled(6));
  // The deleted characters 1 and 2 overlap the remaining mark, so it is dropped and the call
  // reports a change.
  EXPECT_TRUE(t.AdjustWordPaintersOnDelete(1, 2));
  EXPECT_EQ(t.WordPaintList(), nullptr);  // freed when empty
  t.AddMisspelling(10, 2);
  t.AdjustWordPaintersOnDelete(2, 3);
  ASSERT_NE(t.WordPaintList(), nullptr);
  // Three characters deleted ahead of the mark shift its start from 10 to 7.
  EXPECT_EQ((*t.WordPaintList())[0].StartOffs, 7);
  t.ClearWordPainters(1);
  EXPECT_EQ(t.WordPaintList(), nullptr);

  TQLItemList list;
  TQLTextItemInfo a, b;
  // The list refers to the items without owning them, as both are local variables. The text goes
  // into the item itself, which the check on ItemText shows.
  list.AddObject("first", &a);
  list.InsertObject(0, "second", &b);
  EXPECT_EQ(list.GetItemText(1), "first");
  EXPECT_EQ(list.IndexOfObject(&b), 0);
  EXPECT_EQ(a.ItemText, "first");
  EXPECT_THROW(list.GetItemObject(2), EQLListError);
}

TEST(QLItemsTest, TypeRegistry) {
  struct TTableLike : TLineItem {};
  // A second class is needed to show that a number already taken by one class cannot be given to
  // another.
  struct TOther : TLineItem {};
  auto make = [] { return std::make_unique<TTableLike>(); };
  // A number no module registers (tables, -60, are known from start-up).
  const int32_t kFree = -70;
  QLRegisterItemType(kFree, typeid(TTableLike), make);
  QLRegisterItemType(kFree, typeid(TTableLike), make);  // again: no change
  EXPECT_THROW(QLRegisterItemType(kFree, typeid(TOther), make), EQuilletError);
  for (int32_t bad : {-5, 0, -9})
    EXPECT_THROW(QLRegisterItemType(bad, typeid(TOther), make), EQuilletError) << bad;
  std::unique_ptr<TCustomQLItemInfo> t = QLCreateItemByStyleNo(kFree);
  ASSERT_NE(t, nullptr);
  // The number passed in becomes the item's style number, although the factory itself does not set
  // it.
  EXPECT_EQ(t->StyleNo, kFree);
  EXPECT_NE(dynamic_cast<TTableLike*>(t.get()), nullptr);
  // Text numbers, the paragraph-default marker included, give a text item without being
  // registered.
  std::unique_ptr<TCustomQLItemInfo> text = QLCreateItemByStyleNo(kQLDefaultParaTextStyle);
  ASSERT_NE(dynamic_cast<TQLTextItemInfo*>(text.get()), nullptr);
  EXPECT_EQ(text->StyleNo, kQLDefaultParaTextStyle);
  // A non-text number that nobody registered gives null, not an exception.
  EXPECT_EQ(QLCreateItemByStyleNo(-7), nullptr);
  QLUnregisterItemTypes(typeid(TTableLike));
  EXPECT_EQ(QLCreateItemByStyleNo(kFree), nullptr);
  QLFreeItemTypeRegistry();
  QLUnregisterItemTypes(typeid(TTableLike));  // no registry: nothing happens
}
