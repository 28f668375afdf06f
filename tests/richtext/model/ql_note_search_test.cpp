// The searches over a document's notes: footnotes, endnotes and side notes in document order,
// table cells included, hidden notes on request, and going on from a note after the document
// changed under it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLSidenotes.h"
#include "tests/richtext/RTFLoadDoc.h"

namespace vellumo::rtf {
namespace {

using testing::TLoadDoc;

// The text items of a note's body, joined.
std::u16string BodyText(const TCustomQLNoteItemInfo& Note) {
  std::u16string S;
  for (int32_t i = 0; i < Note.Document->ItemCount(); ++i)
    if (Note.Document->GetItem(i)->StyleNo >= 0) S += Note.Document->GetItemTextW(i);
  return S;
}

// Footnotes fa, fb (in a table cell), fc; endnotes ea, eb; then a side note and a text box.
struct TNotesDoc : TLoadDoc {
  TNotesDoc() {
    const std::string Rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 One{\\footnote\\chftn fa} two"
        "{\\footnote\\ftnalt\\chftn ea}\\par"
        "\\trowd\\cellx2000\\cellx4000\\intbl cell{\\footnote\\chftn fb}\\cell plain\\cell\\row"
        "\\pard three{\\footnote\\chftn fc} four{\\footnote\\ftnalt\\chftn eb}\\par}";
    EXPECT_EQ(Load(Rtf), rtf_ec_OK);
    auto Side = std::make_unique<TQLSidenoteItemInfo>(this);
    Side->Document->AddNLATag("sa", 0, 0, u"");
    AddItem(u"", std::move(Side));
    auto Box = std::make_unique<TQLTextBoxItemInfo>(this);
    Box->Document->AddNLATag("tb", 0, 0, u"");
    AddItem(u"", std::move(Box));
  }
};

template <class TNote>
std::vector<std::u16string> Walk(TCustomQLData& Data, bool HiddenToo) {
  std::vector<std::u16string> R;
  for (TNote* N = QLFindNextNote<TNote>(Data, nullptr, HiddenToo); N;
       N = QLFindNextNote<TNote>(Data, N, HiddenToo))
    R.push_back(BodyText(*N));
  return R;
}

TEST(QLNoteSearch, EachKindInDocumentOrderWithTableCells) {
  TNotesDoc D;
  using V = std::vector<std::u16string>;
  EXPECT_EQ(Walk<TQLFootnoteItemInfo>(D, false), (V{u"fa", u"fb", u"fc"}));
  EXPECT_EQ(Walk<TQLEndnoteItemInfo>(D, false), (V{u"ea", u"eb"}));
  // Text boxes are side notes.
  EXPECT_EQ(Walk<TQLSidenoteItemInfo>(D, false), (V{u"sa", u"tb"}));
  EXPECT_EQ(Walk<TQLTextBoxItemInfo>(D, false), (V{u"tb"}));
  EXPECT_EQ(Walk<TCustomQLNoteItemInfo>(D, false),
            (V{u"fa", u"ea", u"fb", u"fc", u"eb", u"sa", u"tb"}));

  ASSERT_NE(QLGetFirstFootnoteInData(D, false), nullptr);
  EXPECT_EQ(BodyText(*QLGetFirstFootnoteInData(D, false)), u"fa");
  EXPECT_EQ(BodyText(*QLGetFirstEndnoteInData(D, false)), u"ea");
  TQLSidenoteItemInfo* S = QLGetFirstSidenoteInData(D, false);
  ASSERT_NE(S, nullptr);
  ASSERT_NE(QLGetNextSidenoteInData(D, S, false), nullptr);
  EXPECT_EQ(BodyText(*QLGetNextSidenoteInData(D, S, false)), u"tb");

  // A document without notes, and the last note, have nothing next.
  TLoadDoc Empty;
  EXPECT_EQ(QLGetFirstFootnoteInData(Empty, true), nullptr);
  EXPECT_EQ(QLFindNextNote<TQLTextBoxItemInfo>(D, QLFindNextNote<TQLTextBoxItemInfo>(D, nullptr, false), false),
            nullptr);
}

// The viewer forms search the viewer's document.
TEST(QLNoteSearch, OverAViewersDocument) {
  struct TViewer {
    TNotesDoc Doc;
    TCustomQLData& Data() { return Doc; }
  } Q;
  TQLFootnoteItemInfo* F = QLGetFirstFootnote(Q, false);
  ASSERT_NE(F, nullptr);
  EXPECT_EQ(BodyText(*QLGetNextFootnote(Q, F, false)), u"fb");
  TQLEndnoteItemInfo* E = QLGetFirstEndnote(Q, false);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(BodyText(*QLGetNextEndnote(Q, E, false)), u"eb");
  EXPECT_EQ(QLGetNextEndnote(Q, QLGetNextEndnote(Q, E, false), false), nullptr);
}

// Hidden notes are found only when asked for, or when the document shows hidden text.
TEST(QLNoteSearch, HiddenNotes) {
  struct TShowing : TNotesDoc {
    bool ShowHiddenText() override { return Show; }
    bool Show = false;
  } D;
  TQLFootnoteItemInfo* B = QLFindNextNote<TQLFootnoteItemInfo>(
      D, QLGetFirstFootnoteInData(D, false), false);
  ASSERT_NE(B, nullptr);
  B->Hidden = true;
  using V = std::vector<std::u16string>;
  EXPECT_EQ(Walk<TQLFootnoteItemInfo>(D, false), (V{u"fa", u"fc"}));
  EXPECT_EQ(Walk<TQLFootnoteItemInfo>(D, true), (V{u"fa", u"fb", u"fc"}));
  D.Show = true;
  EXPECT_EQ(Walk<TQLFootnoteItemInfo>(D, false), (V{u"fa", u"fb", u"fc"}));
}

// Going on from a note whose place changed, or that is not in the document, still gives the
// right note: the next one after it, or the first of all for a stranger.
TEST(QLNoteSearch, GoingOnAfterTheDocumentChanged) {
  TNotesDoc D;
  TQLFootnoteItemInfo* A = QLGetFirstFootnoteInData(D, false);
  ASSERT_NE(A, nullptr);
  TQLFootnoteItemInfo* B = QLFindNextNote<TQLFootnoteItemInfo>(D, A, false);
  ASSERT_NE(B, nullptr);
  ASSERT_EQ(BodyText(*B), u"fb");
  // Items before both notes go: the remembered places are stale.
  D.DeleteItems(0, 1);
  ASSERT_EQ(BodyText(*QLFindNextNote<TQLFootnoteItemInfo>(D, A, false)), u"fb");
  EXPECT_EQ(BodyText(*QLFindNextNote<TQLFootnoteItemInfo>(D, B, false)), u"fc");
  TQLFootnoteItemInfo Stranger(&D);
  EXPECT_EQ(BodyText(*QLFindNextNote<TQLFootnoteItemInfo>(D, &Stranger, false)), u"fa");
  // A note searched in another document than where it was found is looked for afresh.
  TNotesDoc Other;
  EXPECT_EQ(BodyText(*QLFindNextNote<TQLFootnoteItemInfo>(Other, B, false)), u"fa");
}

}  // namespace
}  // namespace vellumo::rtf
