// Style templates: names and kinds, parents (refused cycles and kinds), applying a template
// chain to text and paragraph styles with hand-modified properties kept, recomputing those,
// unique names and ids, copying collections, and the sheet's main-sheet link.
#include <gtest/gtest.h>

#include "platform/rtl/Random.h"
#include "richtext/model/styles/QLStyle.h"

using namespace vellumo;
using namespace vellumo::rtf;

TEST(QLStyleTemplatesTest, NamesKindsAndParents) {
  TQLStyle sheet;
  TQLStyleTemplateCollection& st = sheet.StyleTemplates();
  TQLStyleTemplate& a = st.Add();
  TQLStyleTemplate& b = st.Add();
  EXPECT_EQ(a.Name(), u"Style 1");
  EXPECT_EQ(b.Name(), u"Style 2");
  b.SetParentId(a.Id());
  EXPECT_EQ(b.Parent(), &a);
  ASSERT_EQ(a.Children().size(), 1u);

  // The name alone makes a template the normal one: its kind becomes paragraph and its parent link
  // is cut, which also takes it off the child list of a. Renaming it ends that role.
  b.SetName(u"Normal");
  EXPECT_EQ(st.NormalStyleTemplate(), &b);
  EXPECT_EQ(b.Kind(), qlstkPara);
  EXPECT_EQ(b.ParentId(), -1);
  EXPECT_TRUE(a.Children().empty());
  b.SetName(u"Body");
  EXPECT_EQ(st.NormalStyleTemplate(), nullptr);

  struct Case {
    const char16_t* name;
    TQLStyleTemplateKind before, after;
  } cases[] = {{u"heading 3", qlstkText, qlstkParaText},   {u"heading 10", qlstkText, qlstkText},
               {u"Hyperlink", qlstkPara, qlstkText},       {u"caption", qlstkText, qlstkPara},
               {u"caption", qlstkParaText, qlstkParaText}, {u"Heading 3", qlstkPara, qlstkPara}};
  for (const Case& c : cases) {
    TQLStyleTemplate& t = st.Add();
    // The kind is set first because SetName may change it: heading 3 widens a text template to
    // qlstkParaText, Hyperlink forces text, and caption turns text into paragraph but leaves
    // qlstkParaText alone. heading 10 has no effect.
    t.SetKind(c.before);
    t.SetName(c.name);
    EXPECT_EQ(t.Kind(), c.after) << int(c.before) << " " << int(c.after);
    st.Delete(st.Count() - 1);
  }

  // A cycle is refused and leaves the template without parent.
  TQLStyleTemplate& c = st.Add();
  c.SetParentId(a.Id());
  // c already hangs below a, so a below c would close a ring that a walk up the parents could not
  // leave.
  EXPECT_THROW(a.SetParentId(c.Id()), EQuilletError);
  EXPECT_EQ(a.ParentId(), -1);
  EXPECT_EQ(a.Parent(), nullptr);
  TQLStyleTemplate& text = st.Add();
  text.SetKind(qlstkText);
  EXPECT_THROW(text.SetParentId(a.Id()), EQuilletError);
  EXPECT_EQ(text.ParentId(), -1);
  EXPECT_TRUE(c.IsInheritedFrom(u"Style 1"));

  // Deleting a template frees its children and the next-template references to it.
  b.SetNextId(a.Id());
  EXPECT_EQ(b.Next(), &a);
  // The reference a is dead from here on, while b and c are still used, so the collection must
  // keep the other templates at their addresses.
  st.Delete(st.IndexOf(&a));
  EXPECT_EQ(c.ParentId(), -1);
  EXPECT_EQ(b.NextId(), -1);
  EXPECT_EQ(b.Next(), nullptr);
}

TEST(QLStyleTemplatesTest, ApplyingKeepsHandModifiedProperties) {
  TQLStyle sheet;
  TQLStyleTemplateCollection& st = sheet.StyleTemplates();
  TQLStyleTemplate& parent = st.Add();
  parent.TextStyle().Style = fsBold;
  parent.TextStyle().FontName = u"Georgia";
  parent.ValidTextProperties = {qlfiBold, qlfiFontName};
  TQLStyleTemplate& child = st.Add();
  child.SetParentId(parent.Id());
  child.TextStyle().FontName = u"Verdana";
  child.ValidTextProperties = {qlfiFontName};

  TFontInfo modified;
  modified.ModifiedProperties = {qlfiBold};
  modified.SizeDouble = 30;  // not modified: back to the default
  // Bold is marked as modified, so the style's own state, not bold, wins over the parent's bold.
  // The font name comes from the child, which lies nearer than the parent's Georgia, and the
  // unmarked size of 30 falls to 20.
  TQLStyleTemplate::ApplyToTextStyle(&child, modified, nullptr);
  EXPECT_EQ(modified.Style, 0);
  EXPECT_EQ(modified.FontName, u"Verdana");
  EXPECT_EQ(modified.SizeDouble, 20);
  EXPECT_EQ(modified.StyleTemplateId, child.Id());

  TFontInfo plain;
  TQLStyleTemplate::ApplyToTextStyle(&child, plain, nullptr);
  EXPECT_EQ(plain.Style, fsBold);
  EXPECT_EQ(plain.FontName, u"Verdana");

  // A paragraph template's chain gives what the text template leaves.
  TQLStyleTemplate& para = st.Add();
  para.TextStyle().Color = clRed;
  para.ValidTextProperties = {qlfiColor};
  TFontInfo coloured;
  // The text chain sets no colour, so the paragraph template's red shows through.
  TQLStyleTemplate::ApplyToTextStyle(&child, coloured, &para);
  EXPECT_EQ(coloured.Color, clRed);

  // The modified sets are recomputed from the template.
  sheet.TextStyles()[0].StyleTemplateId = child.Id();
  sheet.TextStyles()[0].FontName = u"Courier";
  sheet.TextStyles()[0].SizeDouble = 24;
  // The template chain gives Verdana, bold and 10 points; the style has Courier, not bold, at 12.
  // A missing bold is a change too, so three properties are marked.
  sheet.UpdateModifiedProperties();
  EXPECT_EQ(sheet.TextStyles()[0].ModifiedProperties,
            (TQLFontInfoProperties{qlfiFontName, qlfiBold, qlfiSize}));
}

TEST(QLStyleTemplatesTest, ParagraphChainStopsAtTextTemplate) {
  TQLStyle sheet;
  TQLStyleTemplateCollection& st = sheet.StyleTemplates();
  TQLStyleTemplate& textParent = st.Add();
  textParent.SetKind(qlstkText);
  TQLStyleTemplate& t = st.Add();
  t.SetKind(qlstkText);
  // The link is made while both are text templates, since SetParentId checks the kinds. Changing
  // the kind afterwards does not undo the link, which gives a paragraph template below a text one.
  t.SetParentId(textParent.Id());
  t.SetKind(qlstkPara);  // the parent link stays as it was set
  t.ParaStyle().SetSpaceBefore(9);
  t.ValidParaProperties = {qlpiSpaceBefore, qlpiTabs};
  t.ParaStyle().Tabs().Add().SetPosition(30);
  TParaInfo p;
  p.LeftIndent = 50;
  TQLStyleTemplate::ApplyToParaStyle(&t, p);
  EXPECT_EQ(p.GetSpaceBefore(), 9);
  EXPECT_EQ(p.LeftIndent, 50);  // no defaults after the text template
  EXPECT_EQ(p.StyleTemplateId, t.Id());
  ASSERT_NE(TQLStyleTemplate::GetTabs(&t), nullptr);
  EXPECT_EQ(TQLStyleTemplate::GetTabs(&textParent), nullptr);

  // Without the text template the rest falls back to the defaults.
  TQLStyleTemplate& plain = st.Add();
  plain.ValidParaProperties = {qlpiSpaceBefore};
  plain.ParaStyle().SetSpaceBefore(4);
  TParaInfo q;
  q.LeftIndent = 50;
  q.ModifiedProperties = {qlpiRightIndent};
  q.RightIndent = 8;
  TQLStyleTemplate::ApplyToParaStyle(&plain, q);
  EXPECT_EQ(q.LeftIndent, 0);
  EXPECT_EQ(q.RightIndent, 8);
  EXPECT_EQ(q.GetSpaceBefore(), 4);
  // The template sets no right indent, so 8 differs from the default of 0 and stays marked.
  // Clearing the format afterwards resets marked properties too and removes the template id.
  TQLStyleTemplate::UpdateModifiedParaStyleProperties(&plain, q);
  EXPECT_EQ(q.ModifiedProperties, TQLParaInfoProperties{qlpiRightIndent});
  st.ClearParaFormat(q);
  EXPECT_EQ(q.RightIndent, 0);
  EXPECT_EQ(q.StyleTemplateId, -1);
}

TEST(QLStyleTemplatesTest, NamesIdsAndCopies) {
  RandomSeed(11);
  TQLStyle sheet;
  TQLStyleTemplateCollection& st = sheet.StyleTemplates();
  st.Add().SetName(u"Style 1");
  st.Add().SetName(u"Style 3");
  st.ResetNameCounter();
  EXPECT_EQ(st.GetUniqueName(nullptr), u"Style 2");
  // The counter moves on with a call even if the name was not used, so the second call skips Style
  // 2 and the taken Style 3.
  EXPECT_EQ(st.GetUniqueName(nullptr), u"Style 4");
  st.Add().SetName(u"N");
  st.Add().SetName(u"N_");
  EXPECT_EQ(st.MakeNameUnique(u"N"), u"N__");
  EXPECT_EQ(st.FindById(0), -1);
  EXPECT_EQ(st.FindById(-3), -1);
  // Id() draws an id for a template that has none, so StoredId() has to be checked before the loop
  // below.
  for (int i = 0; i < st.Count(); ++i) EXPECT_EQ(st[i].StoredId(), 0);  // nothing drawn

  st.ForbiddenIds().Add(1);
  std::vector<int32_t> ids;
  for (int i = 0; i < st.Count(); ++i) ids.push_back(st[i].Id());
  // Sorting puts equal ids side by side for adjacent_find and the smallest in front; above 1 means
  // neither 0 nor the forbidden 1 was given out.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  EXPECT_GT(ids.front(), 1);

  st[1].SetParentId(st[0].Id());
  st[2].SetNextId(st[1].Id());
  TQLStyle copySheet;
  TQLStyleTemplateCollection& kept = copySheet.StyleTemplates();
  // Links must end at the templates of the new collection, not at those of the source. With false
  // the ids are new, and the links are carried over to match them.
  kept.AssignStyleTemplates(st, true);
  ASSERT_EQ(kept.Count(), st.Count());
  EXPECT_EQ(kept[1].Id(), st[1].Id());
  EXPECT_EQ(kept[1].Parent(), &kept[0]);
  EXPECT_EQ(kept[2].Next(), &kept[1]);
  TQLStyle renewedSheet;
  TQLStyleTemplateCollection& renewed = renewedSheet.StyleTemplates();
  renewed.AssignStyleTemplates(st, false);
  EXPECT_NE(renewed[1].Id(), st[1].Id());
  EXPECT_EQ(renewed[1].Parent(), &renewed[0]);
  EXPECT_EQ(renewed[2].Next(), &renewed[1]);

  // Merging adds what is missing by name and links the parent by name.
  TQLStyle target;
  TQLStyleTemplateCollection& m = target.StyleTemplates();
  m.Add().SetName(u"Style 3");
  TQLIntegerList map;
  m.MergeWith(st, &map);
  // Style 1 is new and goes to index 1, Style 3 matches the existing index 0, and N and N_ follow
  // at 2 and 3.
  EXPECT_EQ(map.Items(), (std::vector<int32_t>{1, 0, 2, 3}));
  EXPECT_EQ(m[0].Parent(), nullptr);  // existing templates keep their links
  EXPECT_EQ(m.Count(), 4);
}

TEST(QLStyleTemplatesTest, MainSheet) {
  TQLStyle sheet;
  sheet.SetMainQLStyle(&sheet);
  EXPECT_EQ(sheet.MainQLStyle(), nullptr);
  EXPECT_EQ(&sheet.StyleTemplates(), &sheet.OwnStyleTemplates());
  {
    TQLStyle main;
    main.StyleTemplates().Add();
    sheet.SetMainQLStyle(&main);
    EXPECT_EQ(&sheet.StyleTemplates(), &main.OwnStyleTemplates());
    EXPECT_THROW(sheet.SetStyleTemplates(main.OwnStyleTemplates()), EQuilletError);
    main.SetMainQLStyle(&sheet);  // a cycle of main sheets still ends
    EXPECT_EQ(&sheet.StyleTemplates(), &main.OwnStyleTemplates());
    main.SetMainQLStyle(nullptr);
  }
  EXPECT_EQ(sheet.MainQLStyle(), nullptr);  // the main sheet went away
}

TEST(QLStyleSheetPictureTest, InvalidPictureIsMadeOnceAndReplaceable) {
  TQLStyle sheet;
  TPicture& bad = sheet.InvalidPicture();
  ASSERT_NE(bad.Graphic(), nullptr);
  EXPECT_EQ(bad.GetWidth(), 20);
  EXPECT_EQ(&sheet.InvalidPicture(), &bad);
  TBitmap pixels;
  bad.Graphic()->AssignTo(pixels);
  EXPECT_EQ(pixels.GetPixel(4, 4), clRed);
  EXPECT_EQ(pixels.GetPixel(10, 2), clWhite);
  TPicture other;
  auto g = std::make_unique<TBitmapGraphic>();
  // The bitmap is sized before the move, because g is empty afterwards.
  g->Bitmap().SetSize(3, 4);
  other.SetGraphic(std::move(g));
  sheet.SetInvalidPicture(&other);
  EXPECT_EQ(sheet.InvalidPicture().GetHeight(), 4);
  // Null drops the replacement and brings back the built-in picture of width 20.
  sheet.SetInvalidPicture(nullptr);
  EXPECT_EQ(sheet.InvalidPicture().GetWidth(), 20);
}
