// Footnotes on pages: a line whose footnote no longer fits moves on with it, footnotes stack
// upward from the bottom of their page in number order, footnotes that would cover the text
// move below it, and the footnotes of a page are drawn under a short grey separator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLReport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A paragraph of one line; with a footnote of NoteLines lines after its word.
std::string Line(const std::string& Word, int NoteLines = 0) {
  std::string S = "\\pard " + Word;
  if (NoteLines > 0) {
    S += "{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} N" + Word;
    for (int k = 2; k <= NoteLines; ++k) S += "\\line more";
    S += "}";
  }
  return S + "\\par ";
}

// The text of a document's text items.
std::string TextOf(TCustomQLData& D) {
  std::string S;
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (D.GetItem(i)->StyleNo >= 0)
      for (char16_t c : D.GetItemTextW(i)) S += char(c);
  return S;
}

struct TNotesReport {
  explicit TNotesReport(const std::string& Body) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0\\fs20 " + Body + "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_TRUE(H.Quillet().LoadRTFFromStream(S));
  }
  TReportQLData& D() { return H.ReportData(); }
  // Pages of LinesPerPage lines and half a line to spare.
  void Paginate(double LinesPerPage) {
    H.Init(Canvas, 400);
    LineHeight = D().DrawItems[0]->Height;
    PageHeight = D().TmpTMPix + D().TmpBMPix + int32_t(LinesPerPage * LineHeight) + LineHeight / 2;
    for (int Guard = 0; H.FormatNextPage(PageHeight) && Guard < 1000; ++Guard) {
    }
  }
  // The footnote texts of each page, comma-separated.
  std::vector<std::string> PageNotes() {
    std::vector<std::string> R;
    for (int32_t p = 1; p <= H.PagesCount(); ++p) {
      std::string W;
      if (const TQLFootnoteRefList* L = (*D().Pages)[p - 1].FootnoteQLDataList.get())
        for (int32_t k = 0; k < L->Count(); ++k) W += (k ? "," : "") + TextOf(*(*L)[k]);
      R.push_back(W);
    }
    return R;
  }
  // Every footnote stands once, on the page that shows its reference; a page whose text is
  // more than one line holds its text, the separator band and its footnotes.
  void CheckInvariants() {
    int32_t Seen = 0;
    for (int32_t p = 1; p <= H.PagesCount(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      int32_t S = -1, E = -1, Part = -1;
      D().GetDrawItemsRange(p, S, E, Part);
      const TQLPageInfo& Page = (*D().Pages)[p - 1];
      const TQLFootnoteRefList* L = Page.FootnoteQLDataList.get();
      if (!L) continue;
      EXPECT_GT(L->Count(), 0);
      int32_t Notes = H.Quillet().NoteSeparatorHeight();
      for (int32_t k = 0; k < L->Count(); ++k) {
        EXPECT_GE((*L)[k]->FootnoteDItemNo, S);
        EXPECT_LE((*L)[k]->FootnoteDItemNo, E);
        Notes += (*L)[k]->DocumentHeight;
        ++Seen;
      }
      if (Page.DocumentHeight > LineHeight) {
        EXPECT_LE(Page.DocumentHeight + Notes, PageHeight - D().TmpTMPix - D().TmpBMPix);
      }
    }
    EXPECT_EQ(Seen, H.Quillet().Footnotes() ? H.Quillet().Footnotes()->Count() : 0);
  }
  TQLFootnoteRefList* Notes(int32_t PageNo) {
    return (*D().Pages)[PageNo - 1].FootnoteQLDataList.get();
  }

  TQLStyle Style;
  TQLReportHelper H;
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  int32_t LineHeight = 0, PageHeight = 0;
};

using V = std::vector<std::string>;

TEST(FootnotePages, FootnotesPerPage) {
  struct TCase {
    const char* Name;
    std::string Body;
    double LinesPerPage;
    V Expected;  // the footnotes of each page
  };
  const TCase Cases[] = {
      {"no footnotes", Line("A") + Line("B") + Line("C"), 2, {"", ""}},
      {"a footnote with room stays with its reference",
       Line("A", 1) + Line("B") + Line("C"),
       6,
       {" NA"}},
      {"a footnote takes its height and the separator band from its page",
       Line("A", 1) + Line("B") + Line("C") + Line("D"),
       4,
       {" NA", ""}},
      {"a footnote on the last line that fits goes on with its reference",
       Line("A") + Line("B") + Line("C") + Line("D", 1) + Line("E"),
       4,
       {"", " ND"}},
      {"two footnotes on a page in number order",
       Line("A", 1) + Line("B", 1) + Line("C") + Line("D") + Line("E") + Line("F"),
       7,
       {" NA, NB", ""}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TNotesReport R(C.Body);
    R.Paginate(C.LinesPerPage);
    EXPECT_TRUE(R.H.Finished());
    EXPECT_EQ(R.PageNotes(), C.Expected);
    R.CheckInvariants();
  }
}

TEST(FootnotePages, FootnotesTallerThanAPageStillLetPagesAdvance) {
  TNotesReport R(Line("A", 12) + Line("B", 12) + Line("C"));
  R.Paginate(4);
  ASSERT_TRUE(R.H.Finished());
  std::string All;
  for (const std::string& N : R.PageNotes()) All += N.empty() ? "" : "[" + N + "]";
  const std::string More = "moremoremoremoremoremoremoremoremoremoremore";
  EXPECT_EQ(All, "[ NA" + More + "][ NB" + More + "]");
  R.CheckInvariants();
}

TEST(FootnotePages, FootnotesStackUpFromTheBottomInNumberOrder) {
  TNotesReport R(Line("A", 1) + Line("B", 2) + Line("C"));
  R.Paginate(10);
  ASSERT_EQ(R.H.PagesCount(), 1);
  TQLFootnoteRefList* L = R.Notes(1);
  ASSERT_TRUE(L);
  ASSERT_EQ(L->Count(), 2);
  TQLFootnotePtblQLData* A = (*L)[0];
  TQLFootnotePtblQLData* B = (*L)[1];
  EXPECT_EQ(A->IndexOnPage, 1);
  EXPECT_EQ(B->IndexOnPage, 2);
  EXPECT_GT(B->DocumentHeight, A->DocumentHeight);  // two lines against one
  // Without gaps, the last one ending at the bottom of the page.
  EXPECT_EQ(A->Top + A->DocumentHeight, B->Top);
  EXPECT_EQ(B->Top + B->DocumentHeight, R.PageHeight);

  // The page was collected as B, A: placing it again gives the same stack.
  std::swap(L->Items()[0], L->Items()[1]);
  R.H.Quillet().CalcFootnotesCoords(L, 1);
  EXPECT_EQ((*L)[0], A);
  EXPECT_EQ(A->IndexOnPage, 1);
  EXPECT_EQ(B->Top + B->DocumentHeight, R.PageHeight);
  EXPECT_EQ(A->Top + A->DocumentHeight, B->Top);
}

TEST(FootnotePages, AFootnoteThatWouldCoverTheTextMovesBelowIt) {
  TNotesReport R(Line("A", 12) + Line("B"));
  R.Paginate(4);
  int32_t P = 1;
  while (P <= R.H.PagesCount() && !R.Notes(P)) ++P;
  ASSERT_LE(P, R.H.PagesCount());
  TQLFootnoteRefList* L = R.Notes(P);
  const TQLPageInfo& Page = (*R.D().Pages)[P - 1];
  EXPECT_EQ((*L)[0]->Top,
            R.D().TmpTMPix + Page.DocumentHeight + R.H.Quillet().NoteSeparatorHeight());
  EXPECT_GT(R.H.Quillet().NoteSeparatorHeight(), 0);
}

TEST(FootnotePages, NoFootnotesNoList) {
  TNotesReport R(Line("A") + Line("B"));
  R.Paginate(4);
  EXPECT_EQ(R.H.Quillet().Footnotes(), nullptr);
  EXPECT_EQ(R.Notes(1), nullptr);
}

TEST(FootnotePages, DrawnUnderAShortGreySeparator) {
  TNotesReport R(Line("A", 1) + Line("B"));
  R.Paginate(10);
  ASSERT_EQ(R.H.PagesCount(), 1);
  TBitmap Page(400, R.PageHeight, pf32bit);
  Page.Canvas().Brush().SetColor(clWhite);
  Page.Canvas().FillRect(Rect(0, 0, 400, R.PageHeight));
  R.H.DrawPage(1, Page.Canvas(), true, R.PageHeight);
  const TQLFootnotePtblQLData* N = (*R.Notes(1))[0];
  auto Dark = [&](int32_t Top, int32_t Bottom) {
    int Count = 0;
    for (int32_t y = std::max(Top, 0); y < std::min(Bottom, R.PageHeight); ++y)
      for (int32_t x = 0; x < 400; ++x)
        if ((Page.GetPixel(x, y) & 0xFF) < 100) ++Count;
    return Count;
  };
  // The footnote's text at the bottom, nothing between the text and the separator band.
  EXPECT_GT(Dark(N->Top, N->Top + N->DocumentHeight), 10);
  const int32_t TextBottom = R.D().TmpTMPix + 2 * R.LineHeight + 2;
  EXPECT_EQ(Dark(TextBottom, N->Top - R.H.Quillet().NoteSeparatorHeight()), 0);
  // The separator: grey, a third of the text width, from the left.
  int32_t GreyRow = -1, GreyFrom = -1, GreyTo = -1;
  for (int32_t y = N->Top - R.H.Quillet().NoteSeparatorHeight(); y < N->Top && GreyRow < 0; ++y)
    for (int32_t x = 0; x < 400; ++x)
      if (Page.GetPixel(x, y) == clGray) {
        GreyRow = y;
        if (GreyFrom < 0) GreyFrom = x;
        GreyTo = x;
      }
  ASSERT_GE(GreyRow, 0);
  // From half a band inside the text's left edge to a band before a third of its width.
  const int32_t h = R.H.Quillet().NoteSeparatorHeight();
  EXPECT_NEAR(GreyFrom, 5 + h / 2, 1);
  EXPECT_NEAR(GreyTo, 5 + (400 - 10) / 3 - h, 1);
}

// The start of a document as a table cell or endnote block asks for it: a line whose footnote
// would not fit below it on the same page cannot stand there.
TEST(FootnotePages, FirstLinesCountTheirFootnotesWhereTheyMayStand) {
  TNotesReport R(Line("A", 2) + Line("B"));
  R.Paginate(10);
  TReportQLData& D = R.D();
  ASSERT_GE(D.DrawItems.Count(), 3);
  const TQLFootnoteRefList* L = R.Notes(1);
  ASSERT_TRUE(L);
  const int32_t Note = (*L)[0]->DocumentHeight + R.H.Quillet().NoteSeparatorHeight();
  ASSERT_GT(Note, R.LineHeight);
  // The reference's own bottom: the notes are counted when the walk reaches it.
  int32_t Ref = 0;
  while (Ref < D.DrawItems.Count() && D.GetItem(D.DrawItems[Ref]->ItemNo)->StyleNo != qlsFootnote)
    ++Ref;
  ASSERT_LT(Ref, D.DrawItems.Count());
  const TQLDrawLineInfo* RefItem = D.DrawItems[Ref];
  const int32_t Bottom = RefItem->Top + RefItem->Height + RefItem->GetExtraSpaceBelow() +
                         D.ParaSpaceAfter(RefItem->ItemNo) + 1;
  const int32_t LineBottom = D.GetBottomBelowDrawItem(Ref) + 1;
  struct TCase {
    const char* Name;
    int32_t Height;
    bool FootnotesChangeHeight, HasFootnotes, Expected;
    int32_t HeightLeft;  // -1: not checked
  } Cases[] = {
      {"the line alone fits when notes take no room", LineBottom, false, false, true, LineBottom},
      {"the line and its note do not fit", Bottom + Note - 1, true, false, false, -1},
      {"the line, its note and the separator fit", Bottom + Note, true, false, true, Bottom},
      {"a page with footnotes has its separator already",
       Bottom + Note - R.H.Quillet().NoteSeparatorHeight(), true, true, true, Bottom},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    int32_t H = C.Height;
    EXPECT_EQ(D.CanPlaceFirstPageHere(H, false, D.PrnSad, C.HasFootnotes, C.FootnotesChangeHeight),
              C.Expected);
    if (C.HeightLeft >= 0) { EXPECT_EQ(H, C.HeightLeft); }
  }
}

}  // namespace

namespace {

TCustomQLNoteItemInfo* FirstNote(TCustomQLData& D) {
  for (int32_t i = 0; i < D.ItemCount(); ++i)
    if (auto* N = dynamic_cast<TCustomQLNoteItemInfo*>(D.GetItem(i))) return N;
  return nullptr;
}

}  // namespace

// A footnote's printed body shows the note's own items, not copies: the same items, nothing
// added, and the note is whole after the printout is gone (and may be printed again).
TEST(FootnotePages, TheBodyShowsTheNotesOwnItems) {
  TNotesReport R(Line("A", 2) + Line("B"));
  TCustomQLNoteItemInfo* Note = FirstNote(R.D());
  ASSERT_NE(Note, nullptr);
  TCustomQLData& Body = *Note->Document;
  const int32_t Count = Body.ItemCount();
  const std::string Text = TextOf(Body);
  for (int Run = 0; Run < 2; ++Run) {
    SCOPED_TRACE("run " + std::to_string(Run + 1));
    R.Paginate(10);
    ASSERT_NE(R.Notes(1), nullptr);
    TQLFootnotePtblQLData& Printed = *(*R.Notes(1))[0];
    EXPECT_TRUE(Printed.ItemsShared());
    ASSERT_EQ(Printed.ItemCount(), Count);
    for (int32_t i = 0; i < Count; ++i) EXPECT_EQ(Printed.GetItem(i), Body.GetItem(i));
    EXPECT_GT(Printed.DrawItems.Count(), 0);
  }
  R.H.Quillet().FreeNotesLists();
  EXPECT_EQ(Body.ItemCount(), Count);
  EXPECT_EQ(TextOf(Body), Text);
}

// A footnote's rectangle prints its own colour when it has one and draws its background; a
// footnote whose background is the page's (as every footnote is made) prints none.
TEST(FootnotePages, ARectangleWithAColourPrintsIt) {
  for (bool OwnBack : {false, true}) {
    SCOPED_TRACE(OwnBack ? "its own background" : "the page's background");
    TNotesReport R(Line("A", 1) + Line("B"));
    R.Paginate(10);
    ASSERT_EQ(R.H.PagesCount(), 1);
    TQLFootnotePtblQLData& N = *(*R.Notes(1))[0];
    EXPECT_TRUE(N.ParentDrawsBack);
    EXPECT_EQ(N.GetColor(), clNone);
    if (OwnBack) {
      N.FColor = 0xFF0000;  // blue
      N.ParentDrawsBack = false;
    }
    TBitmap Page(400, R.PageHeight, pf32bit);
    Page.Canvas().FillColorRect(Rect(0, 0, 400, R.PageHeight), clWhite);
    R.H.DrawPage(1, Page.Canvas(), true, R.PageHeight);
    int Blue = 0, Text = 0;
    for (int32_t y = N.Top; y < N.Top + N.DocumentHeight; ++y)
      for (int32_t x = 0; x < 400; ++x) {
        const TColor C = Page.GetPixel(x, y);
        if (C == 0xFF0000) ++Blue;
        if ((C & 0xFF) < 100 && ((C >> 16) & 0xFF) < 100) ++Text;
      }
    // Blue over the text's width, under the note's text, which stays readable over it.
    if (OwnBack)
      EXPECT_GT(Blue, (400 - 10) * N.DocumentHeight * 8 / 10);
    else
      EXPECT_EQ(Blue, 0);
    EXPECT_GT(Text, 10);
    // The rectangle stops at the note: nothing blue above the separator band.
    int Above = 0;
    for (int32_t y = 0; y < N.Top - R.H.Quillet().NoteSeparatorHeight(); ++y)
      for (int32_t x = 0; x < 400; ++x) Above += Page.GetPixel(x, y) == 0xFF0000;
    EXPECT_EQ(Above, 0);
  }
}
