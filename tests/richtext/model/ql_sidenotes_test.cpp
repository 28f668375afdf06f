// Side notes and text boxes: the box's look and place, their defaults, numbered and
// native-format properties, unit conversion, copying, numbering and the body's document.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/model/documents/QLSubData.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {
namespace {

// A main document that hands out its own style sheet. Notes built with a TDoc and their bodies
// reach this sheet through it, so a test can change Style directly and see the effect in the
// notes. The sheet is a member and lives exactly as long as the document.
class TDoc : public TCustomQLData {
 public:
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLStyle Style;
};

// Saves the item's extra properties to memory and returns them one string per line, in the order
// written. The line end after the last property adds no empty entry, so an item that writes
// nothing gives an empty vector.
std::vector<std::string> Lines(const TCustomQLItemInfo& Item) {
  TMemoryStream s;
  Item.SaveExtraProperties(s);
  std::vector<std::string> out;
  std::istringstream in(s.DataString());
  for (std::string l; std::getline(in, l);) {
    // getline splits at the line feed only, so the carriage return of a CR LF pair is still at the
    // end and would make each comparison fail.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// The defaults matter to the file format as well as to the look: a property still at its default
// is not written. Changing a default here would change what existing files without that line mean
// when they are read.
TEST(QLSidenoteTest, NewSideNoteHasTheDefaultBoxAndWritesNoBoxLines) {
  TQLSidenoteItemInfo n;
  const TQLBoxProperties& b = n.BoxProperties();
  EXPECT_EQ(n.StyleNo, qlsSidenote);
  EXPECT_EQ(n.SeqName, u"@Sidenote@");
  EXPECT_EQ(b.Border().Style, qlbSingle);
  EXPECT_EQ(b.Border().Width, 1);
  EXPECT_EQ(b.Border().Color, clWindowText);
  EXPECT_TRUE(b.Border().VisibleBorders.IsAllEqual(true));
  EXPECT_EQ(b.Background().Color, clWindow);
  EXPECT_EQ(b.Background().Opacity, 100000);
  for (const TQLRect* r : {&b.Background().BorderOffsets(), &b.Border().BorderOffsets()}) {
    EXPECT_EQ(r->Left, 10);
    EXPECT_EQ(r->Top, 5);
    EXPECT_EQ(r->Right, 10);
    EXPECT_EQ(r->Bottom, 5);
  }
  EXPECT_EQ(b.Width, 100);
  EXPECT_EQ(b.WidthType, qlbwtAbsolute);
  EXPECT_EQ(b.HeightType, qlbhtAuto);
  EXPECT_FALSE(n.IsFixedHeight());
  EXPECT_FALSE(n.IsBelowText());
  EXPECT_TRUE(n.BoxPosition().RelativeToCell);
  EXPECT_EQ(n.BoxPosition().HorizontalPositionKind, qlfpkAbsPosition);
  EXPECT_EQ(n.BoxPosition().VerticalPositionKind, qlfpkAbsPosition);
  EXPECT_EQ(n.CountExtraProperties(), 0);
  EXPECT_TRUE(Lines(n).empty());
  // Box and border offsets never go negative when drawn.
  EXPECT_FALSE(b.Border().AllowNegativeOffsets());
  EXPECT_FALSE(b.Background().AllowNegativeOffsets());
  // The body is shown on the box's background.
  EXPECT_EQ(n.GetSubDocColor(), clWindow);
  // The body's colour is read from the box at each call, so a later change of the background shows
  // at once, clNone included.
  n.BoxProperties().Background().Color = clNone;
  EXPECT_EQ(n.GetSubDocColor(), clNone);
}

// On each side the result is the larger of the padding and the border's offset plus its line
// thickness, with negative values taken as 0 first. For padding 2, offset 5 and a single line of 1
// that is max(2, 5 + 1) = 6; for a double line at offset 1 it is max(2, 1 + 3) = 4.
TEST(QLSidenoteTest, TotalPaddingIsThePaddingButNeverInsideTheBorder) {
  struct TCase {
    int32_t Padding, Offset, Width;
    TQLBorderStyle Style;
    // At 192 per inch the lengths double against the sheet's 96: padding 10 becomes 20, which
    // still beats the offset and line, 3 becoming 6.
    int32_t DevicePPI;  // 0: screen
    int32_t Expected;
  };
  const TCase cases[] = {
      {10, 2, 1, qlbSingle, 0, 10},  // the padding wins
      {2, 5, 1, qlbSingle, 0, 6},    // offset plus the line
      {-4, -3, 1, qlbSingle, 0, 1},  // negatives count as 0
      {2, 1, 1, qlbDouble, 0, 4},    // two lines and the gap
      {2, 5, 0, qlbNone, 0, 5},      // no line
      {10, 2, 1, qlbSingle, 192, 20},
  };
  TQLStyle sheet;
  for (const TCase& c : cases) {
    TQLBoxProperties b;
    b.Border().Style = c.Style;
    b.Border().Width = c.Width;
    // Both sets of offsets are the same on all four sides, so one expected value serves the left,
    // right, top and bottom checks.
    b.Border().BorderOffsets().SetAll(c.Offset);
    b.Background().BorderOffsets().SetAll(c.Padding);
    TQLScreenAndDevice sad;
    sad.ppixDevice = sad.ppiyDevice = c.DevicePPI;
    // A null pointer asks for screen pixels; only a case with a resolution passes a device.
    const TQLScreenAndDevice* p = c.DevicePPI ? &sad : nullptr;
    SCOPED_TRACE(::testing::Message() << c.Padding << "/" << c.Offset << "/" << c.DevicePPI);
    EXPECT_EQ(b.GetTotalLeftPaddingSaD(sheet, p), c.Expected);
    EXPECT_EQ(b.GetTotalRightPaddingSaD(sheet, p), c.Expected);
    EXPECT_EQ(b.GetTotalTopPaddingSaD(sheet, p), c.Expected);
    EXPECT_EQ(b.GetTotalBottomPaddingSaD(sheet, p), c.Expected);
  }
  TQLBoxProperties b;  // padding 10, 5, 10, 5 over a 1-pixel line at offsets 10, 5, 10, 5
  // Here the border wins on each side: max(10, 10 + 1) = 11 left and right, max(5, 5 + 1) = 6
  // above and below. The minimum size is the sum of two sides, 22 by 12, with no room for content.
  EXPECT_EQ(b.GetMinWidth(sheet), 22);
  EXPECT_EQ(b.GetMinHeight(sheet), 12);
  // The inner rectangle is the outer one less the same 11 and 6: 100 - 11 = 89 on the right and 50
  // - 6 = 44 at the bottom.
  const TRect in = b.GetInternalRect(TRect{0, 0, 100, 50}, sheet);
  EXPECT_EQ(in.Left, 11);
  EXPECT_EQ(in.Top, 6);
  EXPECT_EQ(in.Right, 89);
  EXPECT_EQ(in.Bottom, 44);
}

// A number is converted only when its type says it is a length. At 96 pixels and 1440 twips per
// inch a pixel is 15 twips, so height 40 gives 600, offset 8 gives 120 and the 1-pixel line gives
// 15, while the page-relative width and the percent position keep their values.
TEST(QLSidenoteTest, UnitConversionLeavesSharesAlone) {
  TQLStyle sheet;  // pixels, 96 per inch
  TQLSidenoteItemInfo n;
  TQLBoxProperties& b = n.BoxProperties();
  TQLBoxPosition& p = n.BoxPosition();
  b.Width = 50000;
  b.WidthType = qlbwtRelPage;
  b.Height = 40;
  b.HeightType = qlbhtAbsolute;
  p.HorizontalPositionKind = qlfpkPercentPosition;
  p.HorizontalOffset = 25000;
  p.VerticalOffset = 8;
  n.ConvertToDifferentUnits(qlstuTwips, sheet, true);
  EXPECT_EQ(b.Width, 50000);
  EXPECT_EQ(b.Height, 600);
  EXPECT_EQ(p.HorizontalOffset, 25000);
  EXPECT_EQ(p.VerticalOffset, 120);
  EXPECT_EQ(b.Background().BorderOffsets().Left, 150);
  EXPECT_EQ(b.Border().BorderOffsets().Top, 75);
  EXPECT_EQ(b.Border().Width, 15);
  // Automatic height is not a length.
  TQLBoxProperties a;
  // The width is absolute by default, so 100 becomes 1500; the height keeps its 100 because its
  // type is automatic.
  a.ConvertToDifferentUnits(qlstuTwips, sheet);
  EXPECT_EQ(a.Height, 100);
  EXPECT_EQ(a.Width, 1500);
}

// Each property is set, read back and asked for the kind of reformatting it needs. Read differs
// from Set where the property narrows the value: 0x101 keeps its low byte 1, and 7 given to an
// on/off property reads as 1.
TEST(QLSidenoteTest, NumberedProperties) {
  struct TCase {
    int32_t Prop, Set, Read;
    TQLReformatType Reformat;
  };
  const TCase cases[] = {
      {600, 250, 250, qlrfDAZReformat},
      {602, 0x101, 1, qlrfDAZReformat},  // low byte
      {604, 0x0000FF, 0x0000FF, qlrfDAZRepaint},
      {607, 2, 2, qlrfDAZReformat},
      {608, 0, 0, qlrfDAZRepaint},
      {609, 7, 1, qlrfDAZRepaint},
      {616, clNone, clNone, qlrfDAZRepaint},
      {617, 3, 3, qlrfDAZReformat},
      {621, 2, 2, qlrfDAZReformat},
      {622, 50000, 50000, qlrfDAZRepaint},
      {500, 1, 1, qlrfDAZReformat},
      {502, -40, -40, qlrfDAZReformat},
      {508, 0, 0, qlrfDAZReformat},
      {509, 1, 1, qlrfDAZReformat},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Prop);
    TQLTextBoxItemInfo n;
    EXPECT_TRUE(n.SetExtraIntPropertyEx(c.Prop, c.Set));
    // The start value is none of the expected ones, so a getter that returned true without storing
    // anything would be noticed. The qlrfNone below serves the same purpose.
    int32_t v = -12345;
    EXPECT_TRUE(n.GetExtraIntPropertyEx(c.Prop, v));
    EXPECT_EQ(v, c.Read);
    TQLReformatType r = qlrfNone;
    EXPECT_TRUE(n.GetExtraIntPropertyReformatEx(c.Prop, r));
    EXPECT_EQ(r, c.Reformat);
  }
  TQLSidenoteItemInfo n;
  // One side of the border is switched off by its own number; the top side must stay visible.
  n.SetExtraIntPropertyEx(608, 0);
  EXPECT_FALSE(n.BoxProperties().Border().VisibleBorders.Left);
  EXPECT_TRUE(n.BoxProperties().Border().VisibleBorders.Top);
  n.SetExtraIntPropertyEx(509, 1);
  EXPECT_TRUE(n.IsBelowText());
  // These numbers lie just outside the two groups used above, the 500s and the 600s. The box and
  // the position are asked separately, and each must refuse them, as must the note that combines
  // both.
  for (int32_t bad : {499, 510, 599, 623}) {
    int32_t v = 0;
    TQLReformatType r = qlrfNone;
    EXPECT_FALSE(n.BoxProperties().GetExtraIntPropertyEx(bad, v)) << bad;
    EXPECT_FALSE(n.BoxPosition().GetExtraIntPropertyEx(bad, v)) << bad;
    EXPECT_FALSE(n.GetExtraIntPropertyReformatEx(bad, r)) << bad;
  }
}

// The lines come in a fixed order, not in the order of the assignments: the left padding is set
// first here but written fifth. Box properties come before those of the position.
TEST(QLSidenoteTest, NativeFormatLinesInTheirOrderAndBack) {
  TQLSidenoteItemInfo n;
  TQLBoxProperties& b = n.BoxProperties();
  b.Background().BorderOffsets().Left = 4;
  b.Border().Color = 0x0000FF;
  b.Background().Color = clBtnFace;  // a system colour: written in the file form
  b.Width = 2000;
  b.HeightType = qlbhtAbsolute;
  n.BoxPosition().VerticalOffset = 300;
  n.BoxPosition().HorizontalAlignment = qlfphalRight;
  n.BoxPosition().PositionInText = qlpitBelowText;
  const std::vector<std::string> expected = {
      "boxwidth=2000",     "boxheighttype=0", "boxbordercolor=255", "boxcolor=-16777201",
      "boxpadding_left=4", "boxhalign=2",     "boxvoffs=300",       "boxposintext=1"};
  EXPECT_EQ(Lines(n), expected);
  EXPECT_EQ(n.CountExtraProperties(), 8);

  TQLSidenoteItemInfo back;
  // Reading the lines into a fresh note and saving it again must give the same text, so neither
  // direction may lose or alter a value, the system colour among them.
  for (const std::string& l : expected) back.ReadExtraPropertyLine(l, true);
  EXPECT_EQ(Lines(back), expected);
  EXPECT_TRUE(back.IsBelowText());
  EXPECT_TRUE(back.IsFixedHeight());
  EXPECT_EQ(back.BoxProperties().Background().Color, clBtnFace);

  // A key of the box with a value that is no integer fails; keys of others pass on.
  struct TBad {
    const char* Key;
    const char16_t* Value;
  };
  // There are three outcomes: true when the key is known and the value taken, false when the key
  // belongs to nobody here, and EConvertError when the key is known but the value is not a 32-bit
  // integer. Empty text, a fraction, trailing letters and 99999999999, which overflows, all count
  // as such.
  for (const TBad& c : {TBad{"boxwidth", u"12x"}, TBad{"boxhoffs", u""},
                        TBad{"boxcolor", u"99999999999"}, TBad{"boxreltocell", u"1.5"}})
    EXPECT_THROW(back.SetExtraCustomProperty(c.Key, c.Value), EConvertError) << c.Key;
  // The shared prefix alone is not a key, and a name that merely starts with it is not claimed
  // either.
  EXPECT_FALSE(back.SetExtraCustomProperty("box", u"1"));
  EXPECT_FALSE(back.SetExtraCustomProperty("boxunknown", u"1"));
  EXPECT_TRUE(back.SetExtraCustomProperty("boxvoffs", u"-7"));
  EXPECT_EQ(back.BoxPosition().VerticalOffset, -7);
}

TEST(QLSidenoteTest, CopyingCopiesTheBoxAndTheBody) {
  TDoc doc;
  TQLSidenoteItemInfo a(&doc);
  a.BoxProperties().VAlign = static_cast<TTextLayout>(1);
  a.BoxProperties().WidthType = qlbwtRelMainTextArea;
  a.BoxPosition().VerticalAnchor = qlvanPage;
  a.Document->AddNL(u"inside", 0, 0);
  TQLBoxProperties passed;
  passed.Height = 77;
  TQLSidenoteItemInfo b(&doc);
  b.SetBoxProperties(passed);
  passed.Height = 1;  // the note keeps its own copy
  EXPECT_EQ(b.BoxProperties().Height, 77);
  // Assign replaces the whole box, not just what was changed in the source: the 77 set above gives
  // way to the default 100 that a still has.
  b.Assign(a);
  EXPECT_EQ(static_cast<int>(b.BoxProperties().VAlign), 1);
  EXPECT_EQ(b.BoxProperties().WidthType, qlbwtRelMainTextArea);
  EXPECT_EQ(b.BoxProperties().Height, 100);
  EXPECT_EQ(b.BoxPosition().VerticalAnchor, qlvanPage);
  ASSERT_EQ(b.Document->ItemCount(), 1);
  EXPECT_EQ(b.Document->GetItemTextW(0), u"inside");
  auto c = a.NewOfSameClass();
  EXPECT_EQ(c->StyleNo, qlsSidenote);
}

TEST(QLSidenoteTest, TextBoxIsAnUnnumberedMark) {
  TQLTextBoxItemInfo t;
  EXPECT_EQ(t.StyleNo, qlsTextBox);
  EXPECT_EQ(t.SeqName, u"@TextBox@");
  EXPECT_EQ(t.GetNoteText(), u"?");
  EXPECT_TRUE(t.GetBoolValue(qlbpPlaceholder));
  EXPECT_TRUE(t.GetBoolValue(qlbpDocXOnlyBeforeAfter));
  EXPECT_TRUE(t.GetBoolValue(qlbpIsNote));
  // A text box ignores the style given for its number and keeps reporting -1, so no text style is
  // held in use by it.
  t.SetAssociatedTextStyleNo(3);
  EXPECT_EQ(t.GetAssociatedTextStyleNo(), -1);
  EXPECT_EQ(QLFloatingMarkSize, 5);
  // Both kinds come from the item factory by their numbers.
  auto s = QLCreateItemByStyleNo(qlsSidenote);
  auto b = QLCreateItemByStyleNo(qlsTextBox);
  EXPECT_NE(dynamic_cast<TQLSidenoteItemInfo*>(s.get()), nullptr);
  // A text box also passes a cast to the side note class, so only the failing cast to the text box
  // class shows that the factory made a plain side note.
  EXPECT_EQ(dynamic_cast<TQLTextBoxItemInfo*>(s.get()), nullptr);
  EXPECT_NE(dynamic_cast<TQLTextBoxItemInfo*>(b.get()), nullptr);
}

TEST(QLSidenoteTest, EachKindCountsFromOneInTheSideNoteNumbering) {
  TDoc doc;
  doc.Style.SidenoteNumbering = qlseqUpperRoman;
  // Gives the note to the document, which owns it from then on, and returns a plain pointer for
  // the checks. The pointer is taken before the move and is valid only while doc holds the note.
  auto add = [&](std::unique_ptr<TCustomQLNoteItemInfo> n) {
    TCustomQLNoteItemInfo* p = n.get();
    n->ParaNo = -1;
    doc.AddItemR("", std::move(n), true);
    return p;
  };
  doc.AddNL(u"text", 0, 0);
  auto* f = add(std::make_unique<TQLFootnoteItemInfo>(&doc));
  auto* s1 = add(std::make_unique<TQLSidenoteItemInfo>(&doc));
  auto* t1 = add(std::make_unique<TQLTextBoxItemInfo>(&doc));
  auto* s2 = add(std::make_unique<TQLSidenoteItemInfo>(&doc));
  auto* t2 = add(std::make_unique<TQLTextBoxItemInfo>(&doc));
  auto ref = std::make_unique<TQLNoteReferenceItemInfo>();
  // A reference inside a body shows the text of the note it lies in. Both are put into the second
  // note of their kind, so the expected "II" cannot be confused with a count that never went past
  // the first.
  t2->Document->AddItemR("", std::move(ref), true);
  auto ref2 = std::make_unique<TQLNoteReferenceItemInfo>();
  s2->Document->AddItemR("", std::move(ref2), true);
  // The notes are numbered in one pass over the finished document, which fills in Counter, Text
  // and the references in the bodies. Kinds alternate in the text, yet each keeps its own count,
  // and the roman style set above leaves the footnote at "1".
  QLNumberNotes(doc);
  EXPECT_EQ(f->Counter, 1);
  EXPECT_EQ(f->Text, u"1");
  EXPECT_EQ(s1->Counter, 1);
  EXPECT_EQ(s1->Text, u"I");
  EXPECT_EQ(s2->Counter, 2);
  EXPECT_EQ(s2->Text, u"II");
  EXPECT_EQ(t1->Counter, 1);
  EXPECT_EQ(t2->Counter, 2);
  EXPECT_TRUE(t1->Text.empty());  // a text box's mark shows no number and takes no room
  EXPECT_TRUE(t2->Text.empty());
  auto refText = [](TCustomQLNoteItemInfo* n) {
    // The cast relies on the reference being the first item of its body, which holds because
    // nothing else was added to it.
    return static_cast<TQLNoteReferenceItemInfo*>(n->Document->GetItem(0))->Text;
  };
  EXPECT_EQ(refText(t2), u"?");
  EXPECT_EQ(refText(s2), u"II");
}

// With styles 0, 3 and 4 in use, the survivors close up to 0, 1 and 2, so the number's style 3
// becomes 1 and the body's 4 becomes 2. For a text box only 0 and 4 are used, so the body's style
// becomes 1. Paragraph styles 0 and 1 are both used and keep their numbers.
TEST(QLSidenoteTest, DeletingUnusedStylesKeepsAndRenumbersTheStylesOfBodies) {
  struct TCase {
    int32_t Kind;
    int32_t NumberStyle, BodyStyle;  // after the deletion
    int32_t BodyPara;
  };
  // Main text in text style 0 and paragraph style 0; the note's number in text style 3; its
  // body's text in text style 4 and paragraph style 1. A text box shows no number.
  const TCase cases[] = {{qlsFootnote, 1, 2, 1}, {qlsSidenote, 1, 2, 1}, {qlsTextBox, -1, 1, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Kind);
    TDoc doc;
    // With the Standard flag cleared on every style, only actual use keeps one, which makes the
    // exact counts at the end possible.
    for (int32_t i = 0; i < doc.Style.TextStyles().Count(); ++i)
      doc.Style.TextStyles()[i].Standard = false;
    for (int32_t i = 0; i < doc.Style.ParaStyles().Count(); ++i)
      doc.Style.ParaStyles()[i].Standard = false;
    // The test uses text styles up to 4 and paragraph style 1 of the default sheet, so it stops
    // here if the sheet is shorter.
    ASSERT_GE(doc.Style.TextStyles().Count(), 5);
    ASSERT_GE(doc.Style.ParaStyles().Count(), 2);
    doc.AddNL(u"main", 0, 0);
    std::unique_ptr<TCustomQLNoteItemInfo> note;
    if (c.Kind == qlsFootnote) note = std::make_unique<TQLFootnoteItemInfo>(&doc);
    if (c.Kind == qlsSidenote) note = std::make_unique<TQLSidenoteItemInfo>(&doc);
    if (c.Kind == qlsTextBox) note = std::make_unique<TQLTextBoxItemInfo>(&doc);
    // This has no effect on a text box, so style 3 is then unused and goes with the others.
    note->SetAssociatedTextStyleNo(3);
    note->Document->AddNL(u"body", 4, 1);
    TCustomQLNoteItemInfo* n = note.get();
    note->ParaNo = -1;
    doc.AddItemR("", std::move(note), true);
    doc.DeleteUnusedStyles(true, true, false);
    EXPECT_EQ(n->GetAssociatedTextStyleNo(), c.NumberStyle);
    EXPECT_EQ(n->Document->GetItem(0)->StyleNo, c.BodyStyle);
    EXPECT_EQ(n->Document->GetItem(0)->ParaNo, c.BodyPara);
    EXPECT_EQ(doc.Style.TextStyles().Count(), c.Kind == qlsTextBox ? 2 : 3);
    EXPECT_EQ(doc.Style.ParaStyles().Count(), 2);
  }
}

TEST(QLSubDataTest, BodiesBorrowFromTheMainDocumentsRoot) {
  TDoc doc;
  TQLSidenoteItemInfo outer(&doc);
  // A note inside the side note's body: its body is tied to the body, yet answers the
  // main document for every chain query.
  TQLFootnoteItemInfo inner(outer.Document.get());
  // The casts give both bodies the base class pointer type that the list needs. The inner body
  // must answer with the document itself and not with the outer body it was created on.
  for (TCustomQLData* body : {static_cast<TCustomQLData*>(outer.Document.get()),
                              static_cast<TCustomQLData*>(inner.Document.get())}) {
    EXPECT_EQ(body->GetParentData(), &doc);
    EXPECT_EQ(body->GetAbsoluteParentData(), &doc);
    EXPECT_EQ(body->GetRootData(), &doc);
    EXPECT_EQ(body->GetAbsoluteRootData(), &doc);
    EXPECT_EQ(body->GetQLStyle(), &doc.Style);
  }
  TQLSubData& sub = *outer.Document;
  EXPECT_EQ(sub.Owner(), &outer);
  EXPECT_EQ(sub.MainQLData(), &doc);
  EXPECT_EQ(sub.GetFlags().Bits, 0x824u);
  // The body is shown on the box's colour.
  outer.BoxProperties().Background().Color = 0x123456;
  // The body has no colour of its own to update: it asks the note that owns it.
  EXPECT_EQ(sub.GetColor(), 0x123456);
  // Without a main document a body is its own root and has no parent.
  TQLSidenoteItemInfo loose;
  EXPECT_EQ(loose.Document->GetParentData(), nullptr);
  EXPECT_EQ(loose.Document->GetRootData(), loose.Document.get());
  // A body can be tied to a document after it was created; from then on its root is that document
  // and no longer itself.
  loose.Document->SetMainQLData(&doc);
  EXPECT_EQ(loose.Document->GetAbsoluteRootData(), &doc);
}

}  // namespace
}  // namespace vellumo::rtf
