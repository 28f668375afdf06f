// Formatting part of a document again: after a paragraph changed, was inserted or deleted,
// the draw items must be exactly those of formatting the whole document again.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/richtext/layout/FormattedDoc.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using vellumo::rtf::layouttests::TDoc;

// The partly formatted document and the one formatted whole share this canvas and style sheet, so
// a difference between them comes from how they were formatted and not from their styles.
struct TFixture {
  TFixture() {
    Sheet.TextStyles()[0].FontName = u"Liberation Sans";
    Sheet.TextStyles()[0].SizeDouble = 20;
    while (Sheet.TextStyles().Count() < 2) Sheet.TextStyles().Add();
    Sheet.TextStyles()[1].FontName = u"Liberation Serif";
    Sheet.TextStyles()[1].SizeDouble = 32;
    // Paragraph 1 has space around it and 150 % line spacing.
    while (Sheet.ParaStyles().Count() < 2) Sheet.ParaStyles().Add();
    // The spaces above and below differ, so mixing them up would shift the positions that are
    // compared.
    Sheet.ParaStyles()[1].SetSpaceBefore(7);
    Sheet.ParaStyles()[1].SetSpaceAfter(11);
    Sheet.ParaStyles()[1].LineSpacingType = qllsPercent;
    Sheet.ParaStyles()[1].LineSpacing = 150;
  }
  TQLFormatArea Area() const {
    TQLFormatArea A;
    A.LeftMargin = A.RightMargin = 5;
    A.TopMargin = 9;
    A.BottomMargin = 4;
    A.Width = 160;
    return A;
  }
  // Three paragraphs; the middle one in the large face and the spaced paragraph style.
  void Fill(TDoc& D, const std::u16string& Middle) {
    // Makes four items in three paragraphs: item 0, items 1 and 2, item 3. Paragraph number -1
    // lets item 2 continue the paragraph of item 1. The tests address items by these indexes.
    D.AddNL(u"The first paragraph wraps over a few lines here.", 0, 0);
    D.AddNL(Middle, 1, 1);
    D.AddNL(u"and goes on in the small face", 0, -1);
    D.AddNL(u"The last paragraph, also long enough to wrap.", 0, 0);
  }
  // Every field of every draw item, the item links and the height agree with a document
  // formatted whole.
  void ExpectSameAsFull(TDoc& Got, TDoc& Full) {
    // Full is formatted here, while Got must arrive already formatted. The counts are asserted
    // first because the loop reads both lists with the same index; a mismatch leaves this helper
    // at once.
    ASSERT_TRUE(Full.FormatLines(Canvas, Area()));
    ASSERT_EQ(Got.DrawItems.Count(), Full.DrawItems.Count());
    for (int32_t i = 0; i < Full.DrawItems.Count(); ++i) {
      SCOPED_TRACE(testing::Message() << "draw item " << i);
      const TQLDrawLineInfo *G = Got.DrawItems[i], *F = Full.DrawItems[i];
      EXPECT_EQ(G->Left, F->Left);
      EXPECT_EQ(G->Top, F->Top);
      EXPECT_EQ(G->Width, F->Width);
      EXPECT_EQ(G->Height, F->Height);
      EXPECT_EQ(G->ItemNo, F->ItemNo);
      EXPECT_EQ(G->Offs, F->Offs);
      EXPECT_EQ(G->Length, F->Length);
      EXPECT_EQ(G->FromNewLine, F->FromNewLine);
      EXPECT_EQ(G->FromNewPara, F->FromNewPara);
      EXPECT_EQ(G->GetExtraSpaceBelow(), F->GetExtraSpaceBelow());
    }
    // Got is indexed by Full's item count, so both documents must hold the same number of items.
    for (int32_t i = 0; i < Full.ItemCount(); ++i)
      EXPECT_EQ(Got.GetItem(i)->DrawItemNo, Full.GetItem(i)->DrawItemNo) << "item " << i;
    EXPECT_EQ(Got.DocumentHeight, Full.DocumentHeight);
  }
  // The draw items of item ItemNo's paragraph.
  static void ParaDrawItems(TDoc& D, int32_t ItemNo, int32_t& First, int32_t& Last) {
    // Needs a formatted document, since the item's draw item number is the starting point. That
    // number goes in as both ends of the range and is widened to the whole paragraph.
    First = D.GetItem(ItemNo)->DrawItemNo;
    D.GetParaBoundsEx(First, First, false, First, Last);
  }

  // Canvas is built on Bitmap, so Bitmap has to be declared before it.
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TQLStyle Sheet;
};

TEST(FormatPartial, ChangedParagraphGivesTheLinesOfAFullFormat) {
  struct Case {
    const char* Name;
    const char16_t* NewText;
  } Cases[] = {
      {"longer: more lines, the rest moves down",
       u"Now a much longer middle paragraph in the large face that needs several lines"},
      {"shorter: fewer lines, the rest moves up", u"Short"},
      {"empty", u""},
  };
  for (const Case& k : Cases) {
    SCOPED_TRACE(k.Name);
    TFixture F;
    TDoc D(F.Sheet);
    F.Fill(D, u"A middle paragraph");
    ASSERT_TRUE(D.FormatLines(F.Canvas, F.Area()));
    const int32_t OldHeight = D.DocumentHeight;
    int32_t First, Last;
    TFixture::ParaDrawItems(D, 1, First, Last);
    EXPECT_GT(Last, First);  // two items at least
    D.SetItemTextW(1, k.NewText);
    // Names just the first draw item although the paragraph runs on to Last; the comparison holds
    // only if the rest of the paragraph, item 2 included, is laid out again too. The final 0 goes
    // with an unchanged number of items.
    D.FormatParas(F.Canvas, First, First, 0);
    TDoc Full(F.Sheet);
    F.Fill(Full, k.NewText);
    F.ExpectSameAsFull(D, Full);
    // Only the longer text, with 77 characters, passes this test; the empty one gets no height
    // check of its own.
    if (std::u16string(k.NewText).size() > 40) {
      EXPECT_GT(D.DocumentHeight, OldHeight);
    }
    if (std::u16string(k.NewText) == u"Short") {
      // Equal height is allowed, because item 2 still follows "Short" and the paragraph may fill
      // as many lines as before.
      EXPECT_LE(D.DocumentHeight, OldHeight);
    }
  }
}

TEST(FormatPartial, InsertedAndDeletedParagraphs) {
  TFixture F;
  // A paragraph inserted before the last one: one item more than the draw items knew.
  {
    TDoc D(F.Sheet);
    F.Fill(D, u"A middle paragraph");
    ASSERT_TRUE(D.FormatLines(F.Canvas, F.Area()));
    int32_t First, Last;
    TFixture::ParaDrawItems(D, 1, First, Last);
    auto Item = std::make_unique<TQLTextItemInfo>();
    // Style, paragraph and the Unicode option are set by hand because the item goes into the
    // middle of the list. Paragraph number 1 instead of -1 makes it start a paragraph of its own.
    Item->StyleNo = 1;
    Item->ParaNo = 1;
    Item->ItemOptions.Include(qlioUnicode);
    // The text is stored as two bytes per character, low byte first. The length 6 must be given,
    // or the string would end at the first zero byte, after "N". The last paragraph moves from
    // index 3 to 4.
    D.Items().InsertObject(3, std::string("N\0e\0w\0", 6), Item.release());
    // First and Last are draw items of the paragraph before the new one, which has none yet; the 1
    // stands for the one inserted item.
    D.FormatParas(F.Canvas, First, Last, 1);
    TDoc Full(F.Sheet);
    Full.AddNL(u"The first paragraph wraps over a few lines here.", 0, 0);
    Full.AddNL(u"A middle paragraph", 1, 1);
    Full.AddNL(u"and goes on in the small face", 0, -1);
    Full.AddNL(u"New", 1, 1);
    Full.AddNL(u"The last paragraph, also long enough to wrap.", 0, 0);
    F.ExpectSameAsFull(D, Full);
  }
  // The middle paragraph deleted; a focused item after it keeps its item, one inside is
  // forgotten.
  {
    TDoc D(F.Sheet);
    F.Fill(D, u"A middle paragraph");
    ASSERT_TRUE(D.FormatLines(F.Canvas, F.Area()));
    D.FocusedItemNo = 3;
    D.FClickedDrawItemNo = D.GetItem(2)->DrawItemNo;
    // Takes item numbers, unlike FormatParas above. Item 2 merely continues its paragraph, so item
    // 1 goes with it: four items become two, and the focus moves from 3 to 1.
    D.DeleteParas(F.Canvas, 2, 2);
    EXPECT_EQ(D.ItemCount(), 2);
    EXPECT_EQ(D.FocusedItemNo, 1);
    EXPECT_EQ(D.FClickedDrawItemNo, -1);
    TDoc Full(F.Sheet);
    Full.AddNL(u"The first paragraph wraps over a few lines here.", 0, 0);
    Full.AddNL(u"The last paragraph, also long enough to wrap.", 0, 0);
    F.ExpectSameAsFull(D, Full);
  }
  // Deleting the only paragraph leaves the margins.
  {
    TDoc D(F.Sheet);
    D.AddNL(u"Only one", 1, 1);
    ASSERT_TRUE(D.FormatLines(F.Canvas, F.Area()));
    D.DeleteParas(F.Canvas, 0, 0);
    EXPECT_EQ(D.ItemCount(), 0);
    EXPECT_EQ(D.DrawItems.Count(), 0);
    EXPECT_EQ(D.DocumentHeight, 9 + 4);
  }
}

TEST(FormatPartial, SoftPageBreaksAndJoiningItems) {
  TFixture F;
  TDoc D(F.Sheet);
  D.AddNL(u"ab", 0, 0);
  D.AddNL(u"cd", 0, -1);
  D.AddNL(u"ef", 1, -1);
  // The first two items share style 0 and one paragraph, so they become "abcd"; "ef" has another
  // style and stays apart.
  D.Normalize();
  ASSERT_EQ(D.ItemCount(), 2);
  EXPECT_EQ(D.GetItemTextW(0), u"abcd");

  // The result tells whether breaks were removed: false when there are none, and false again below
  // while the preserve state holds. After a real clearing the list itself is gone, not just empty.
  EXPECT_FALSE(D.ClearSoftPageBreaks());
  D.AddSoftPageBreak(1, 1, -1);
  ASSERT_NE(D.GetSoftPageBreaks(), nullptr);
  D.State.Include(qlstPreserveSoftPageBreaks);
  EXPECT_FALSE(D.ClearSoftPageBreaks());
  EXPECT_EQ(D.GetSoftPageBreaks()->Count(), 1);
  D.State.Exclude(qlstPreserveSoftPageBreaks);
  EXPECT_TRUE(D.ClearSoftPageBreaks());
  EXPECT_EQ(D.GetSoftPageBreaks(), nullptr);
}

}  // namespace
