// The Word layout engine on models built in code, in Liberation faces: paragraph spacing,
// tabs, breaks, alignment, fields, sections and columns, tables split over pages,
// drawings, headers and footers, page borders, and hostile models that must end.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

using TProps = std::function<void(TkvParagraphProperties&)>;

// ---------------------------------------------------------------- paragraphs

TEST(WordLayout, SpaceAfterAndBeforeCollapse) {
  // Both passes lay out the same two paragraphs; only the contextual flag on each of them changes.
  for (bool Contextual : {false, true}) {
    TWordModel M;
    M.Para(u"First", [&](TkvParagraphProperties& P) {
      P.SpaceAfter = 12;
      P.ContextualSpace = Contextual;
    });
    M.Para(u"Second", [&](TkvParagraphProperties& P) {
      P.SpaceBefore = 6;
      P.ContextualSpace = Contextual;
    });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    TkvTextLine* A = LineWith(*Pages[0], u"First");
    TkvTextLine* B = LineWith(*Pages[0], u"Second");
    ASSERT_TRUE(A && B);
    // The first line starts at the top margin, 96, so no space is put above it.
    EXPECT_EQ(A->GetY(), 96);
    // The gap is the larger of the two spaces, not their sum: with 12 after and 6 before it is 12,
    // not 18. With contextual spacing on both paragraphs the gap is 0. The line height is taken
    // from the line itself, so the check does not depend on font metrics.
    EXPECT_EQ(B->GetY() - (A->GetY() + A->LineHeight), Contextual ? 0 : 12);
  }
}

TEST(WordLayout, TabsAndBreaks) {
  TWordModel M;
  // With the left margin at 100, every tab position in this test is measured from 100, which keeps
  // the expected numbers easy to follow: a stop at 300 lies at 400 on the page.
  M.Section()->PageMargin->Left = 100;
  M.Mediator.DefaultTabStop = 48;
  M.Para(u"\tB");
  auto Right = [](TkvParagraphProperties& P) {
    auto T = std::make_unique<TkvTab>();
    T->Position = 300;
    T->TabStopValue = tsvEnd;
    P.GetTabs().push_back(std::move(T));
  };
  M.Para(u"A\tRight", Right);
  // Thirty wide letters do not fit between the pen after Q and the stop at 400. Ending them at the
  // stop would need a start to the left of Q, so they are expected to begin where Q ends.
  M.Para(u"Q\tWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", Right);
  // The line break inside the text keeps one paragraph with two lines. The first starts at 100 +
  // 50 + 30 = 180; the second drops the first-line indent and starts at 100 + 50 = 150.
  M.Para(u"first\nsecond", [](TkvParagraphProperties& P) {
    P.LeftIndent = 50;
    P.FirstLineIndent = 30;
  });
  M.Para(u"one\ftwo");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 2u);
  TkvWordPage& P = *Pages[0];
  EXPECT_EQ(FindItem(P, u"B")->GetX(), 148) << "the default tab from 100 to 148";
  TkvTextitem* R = FindItem(P, u"Right");
  EXPECT_EQ(R->GetX() + R->GetWidth(), 400) << "a right tab ends its text at the stop";
  TkvTextitem* Q = FindItem(P, u"Q");
  TkvTextitem* W = FindItem(P, u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
  EXPECT_EQ(W->GetX(), Q->GetX() + Q->GetWidth())
      << "right-tab text that would start left of the pen";
  EXPECT_EQ(FindItem(P, u"first")->GetX(), 180);
  EXPECT_EQ(FindItem(P, u"second")->GetX(), 150) << "after a line break: the left indent";
  // The form feed splits the paragraph: the word before it stays on page 1 and the word after it
  // opens page 2. Looking for "two" on both pages also shows that it is not laid out twice.
  EXPECT_NE(FindItem(P, u"one"), nullptr);
  EXPECT_EQ(FindItem(P, u"two"), nullptr);
  EXPECT_NE(FindItem(*Pages[1], u"two"), nullptr) << "the page break moves the rest on";
}

// Where a tab leaves the pen: explicit stops first, then the next multiple of the default
// stop from the region's left edge (100 here), so tabbed text lines up across lines.
TEST(WordLayout, TabStopPositions) {
  struct TStop {
    int32_t Position;
    TkvTabStopValue Kind;
  };
  // Each row is traced from a pen at 100 plus the first-line indent. An indent of 47 puts the pen
  // at 147, so the tab moves it to 148. An indent of 48 puts it exactly on 148, and a tab must
  // advance, so it goes to 196. An indent of 100 gives 200, and the next multiple is 244. Explicit
  // stops count from 100 too: 30 is 130, and a second tab then goes on to 148.
  const struct {
    const char16_t* Text;
    int32_t FirstLine;
    std::vector<TStop> Stops;
    const char16_t* Word;  // the item after the last tab
    int32_t Expect;        // its left edge; -1: its right edge ends at the stop (right tab)
  } Cases[] = {
      {u"\tB", 0, {}, u"B", 148},
      {u"\tB", 10, {}, u"B", 148},
      {u"\tB", 47, {}, u"B", 148},
      {u"\tB", 48, {}, u"B", 196},
      {u"\tB", 100, {}, u"B", 244},
      {u"\t\tB", 0, {}, u"B", 196},
      {u"\t\tB", 5, {}, u"B", 196},
      {u"\tB", 0, {{30, tsvStart}}, u"B", 130},
      {u"\t\tB", 0, {{30, tsvStart}}, u"B", 148},  // past the explicit stops
      {u"\t\tB", 0, {{60, tsvStart}}, u"B", 196},  // 160 is past 148
      {u"\tB", 70, {{60, tsvStart}}, u"B", 196},
      {u"\tRR", 0, {{200, tsvEnd}}, u"RR", -1},
  };
  // Each case gets its own model, so stops and indents cannot carry over from one row to the next.
  for (const auto& C : Cases) {
    TWordModel M;
    M.Section()->PageMargin->Left = 100;
    M.Mediator.DefaultTabStop = 48;
    M.Para(C.Text, [&](TkvParagraphProperties& P) {
      P.FirstLineIndent = C.FirstLine;
      for (const TStop& St : C.Stops) {
        auto T = std::make_unique<TkvTab>();
        T->Position = St.Position;
        T->TabStopValue = St.Kind;
        P.GetTabs().push_back(std::move(T));
      }
    });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    TkvTextitem* W = FindItem(*Pages[0], C.Word);
    ASSERT_NE(W, nullptr) << Narrow(C.Text);
    // A negative expectation selects the right-tab check, because the word's left edge depends on
    // its measured width. Its right edge is fixed: 100 + 200 = 300.
    if (C.Expect >= 0)
      EXPECT_EQ(W->GetX(), C.Expect) << Narrow(C.Text) << " first line " << C.FirstLine;
    else
      EXPECT_EQ(W->GetX() + W->GetWidth(), 300) << Narrow(C.Text);
  }
  // A centre stop centres its text on the stop; a decimal stop puts the point on it.
  TWordModel M;
  // These two paragraphs share one stop at 200, which is 300 on the page. The helper returns a
  // fresh closure for each kind, holding the kind by value, so it stays valid after the helper
  // returns.
  M.Section()->PageMargin->Left = 100;
  M.Mediator.DefaultTabStop = 48;
  auto Stop = [](TkvTabStopValue K) {
    return [K](TkvParagraphProperties& P) {
      auto T = std::make_unique<TkvTab>();
      T->Position = 200;
      T->TabStopValue = K;
      P.GetTabs().push_back(std::move(T));
    };
  };
  M.Para(u"\tCentred", Stop(tsvCenter));
  M.Para(u"\t12.50", Stop(tsvDecimal));
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvTextitem* Ce = FindItem(*Pages[0], u"Centred");
  ASSERT_NE(Ce, nullptr);
  // Halving an odd width leaves half a pixel, hence the tolerance of one.
  EXPECT_NEAR(Ce->GetX() + Ce->GetWidth() / 2.0, 300, 1);
  // The number is laid out as separate items at the point, so "12" and "." are looked up on their
  // own. The whole part must end at 300 and the point must start there.
  TkvTextitem* Whole = FindItem(*Pages[0], u"12");
  TkvTextitem* Point = FindItem(*Pages[0], u".");
  ASSERT_TRUE(Whole && Point);
  EXPECT_EQ(Whole->GetX() + Whole->GetWidth(), 300);
  EXPECT_EQ(Point->GetX(), 300);
}

TEST(WordLayout, EmptyParagraphJustificationAndAlignment) {
  TWordModel M;
  M.Para(u"Top");
  M.Para(new TkvParagraph());
  M.Para(u"After");
  std::u16string Long;
  // The words run worda to wordz and start again, forty in all, enough for the three or more lines
  // the justification check needs. Each contains "word", by which those lines are picked out
  // below.
  for (int I = 0; I < 40; ++I) Long += u"word" + std::u16string(1, u'a' + I % 26) + u" ";
  M.Para(Long + u"end", [](TkvParagraphProperties& P) { P.SetHAlignment(haJustify); });
  M.Para(u"Centre", [](TkvParagraphProperties& P) { P.SetHAlignment(haCenter); });
  M.Para(u"Right", [](TkvParagraphProperties& P) { P.SetHAlignment(haRight); });
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvWordPage& P = *Pages[0];
  TkvTextLine* Top = LineWith(P, u"Top");
  TkvTextLine* After = LineWith(P, u"After");
  // An empty paragraph has no text to measure, so its expected height is that of a pilcrow in
  // Times New Roman at size 10. It is measured on the engine's own canvas, so that both numbers
  // come from the same metrics.
  TkvFont Mark;
  Mark.Name = "Times New Roman";
  Mark.Size = 10;
  const int32_t Pilcrow = MeasureTextInFont(M.Engine->Canvas(), Mark, u"\u00B6").cy;
  EXPECT_GT(Pilcrow, 10);
  // The distance from "Top" to "After" is one text line plus the empty paragraph. If the empty
  // paragraph were dropped, the difference would be the line height alone.
  EXPECT_EQ(After->GetY(), Top->GetY() + Top->LineHeight + Pilcrow)
      << "an empty paragraph's height";
  // Justified: every line but the last reaches the right edge; the last keeps its gaps.
  std::vector<TkvTextLine*> J;
  for (TkvTextLine* L : Lines(P))
    if (LineText(L).find("word") != std::string::npos) J.push_back(L);
  ASSERT_GE(J.size(), 3u);
  // The bound is written as I + 1 < size so that the last line is left out without subtracting
  // from an unsigned size.
  for (size_t I = 0; I + 1 < J.size(); ++I) {
    auto* Last = static_cast<TkvTextitem*>(J[I]->GetItem(J[I]->GetCount() - 1));
    // The last word on a stretched line keeps its trailing blank, which hangs over the right edge.
    // Taking one blank's width off the item's box gives the edge of the visible word, which must
    // be at 720.
    const int32_t Space =
        MeasureTextInFont(M.Engine->Canvas(), *Last->RunProperties->GetFont(), u" ").cx;
    EXPECT_NEAR(Last->GetX() + Last->GetWidth() - Space, 720, 1) << I;
  }
  TkvTextLine* LastLine = J.back();
  // On an unstretched line each item starts exactly where the one before it ends; added
  // justification space would show up as a gap here.
  for (int32_t K = 1; K < LastLine->GetCount(); ++K) {
    TkvDocItem* A = LastLine->GetItem(K - 1);
    EXPECT_EQ(LastLine->GetItem(K)->GetX(), A->GetX() + A->GetWidth())
        << "the last line is not stretched";
  }
  TkvTextitem* C = FindItem(P, u"Centre");
  // Centred means the free space left of the word, from 96, equals the free space right of it, up
  // to 720. The two may differ by a pixel when the space is odd.
  EXPECT_NEAR(C->GetX() - 96, 720 - (C->GetX() + C->GetWidth()), 1);
  TkvTextitem* R = FindItem(P, u"Right");
  EXPECT_EQ(R->GetX() + R->GetWidth(), 720);
}

// Lines with right-to-left words: the words of a line stand in display order (right-to-left
// stretches turned round, a right-to-left paragraph read from the right), side by side
// without overlapping, and the line keeps its place (left edge or right margin).
TEST(WordLayout, RightToLeftWordsInDisplayOrder) {
  // Text is stored in reading order, while Shown lists the words as they stand on the page from
  // left to right. For a case with a line break, Shown covers the last line only.
  struct TCase {
    const char* Label;
    std::u16string Text;
    TkvHAlignment Align;
    std::vector<std::u16string> Shown;  // the line's words from left to right
    // -1 states no direction, so the first strong character decides; 1 states right to left and 0
    // left to right.
    int8_t BiDi = -1;                   // the direction the paragraph states, if any
  };
  const TCase Cases[] = {
      {"Hebrew only", u"שלום עולם טוב", haLeft, {u"טוב", u"עולם", u"שלום"}},
      {"Hebrew inside Latin", u"Hello שלום עולם end", haLeft, {u"Hello", u"עולם", u"שלום", u"end"}},
      {"Latin inside Hebrew",
       u"שלום Hello World עולם",
       haLeft,
       {u"עולם", u"Hello", u"World", u"שלום"}},
      {"a number inside Hebrew", u"שלום 123 עולם", haLeft, {u"עולם", u"123", u"שלום"}},
      {"right aligned", u"שלום עולם טוב", haRight, {u"טוב", u"עולם", u"שלום"}},
      {"centred, mixed", u"abc שלום עולם", haCenter, {u"abc", u"עולם", u"שלום"}},
      {"Latin stays", u"one two three", haLeft, {u"one", u"two", u"three"}},
      // The paragraph's direction is its first strong character's, on every line.
      {"second line of a Hebrew paragraph opens in Latin",
       u"שלום עולם\nHello World שלום",
       haLeft,
       {u"שלום", u"Hello", u"World"}},
      {"second line of a Latin paragraph opens in Hebrew",
       u"Hello\nשלום עולם end",
       haLeft,
       {u"עולם", u"שלום", u"end"}},
      // A stated direction wins over the first strong character; left and right alignment
      // then name the start and end sides.
      {"stated right to left, opening in Latin",
       u"Hello World שלום",
       haLeft,
       {u"שלום", u"Hello", u"World"},
       1},
      {"stated left to right, opening in Hebrew",
       u"שלום עולם end",
       haLeft,
       {u"עולם", u"שלום", u"end"},
       0},
      {"stated right to left, aligned to its end", u"שלום עולם", haRight, {u"עולם", u"שלום"}, 1},
      {"stated right to left, justified last line",
       u"שלום עולם",
       haJustify,
       {u"עולם", u"שלום"},
       1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordModel M;
    M.Para(C.Text, [&](TkvParagraphProperties& P) {
      P.SetHAlignment(C.Align);
      P.BiDi = C.BiDi;
    });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    // The paragraph's last line.
    std::vector<TkvTextLine*> L = Lines(*Pages[0]);
    // Every text here is short enough for one line, so a second line can come only from an
    // explicit line break. The check also makes sure that the last line, used below, exists.
    ASSERT_EQ(L.size(), C.Text.find(u'\n') == std::u16string::npos ? 1u : 2u);
    // Each word's ink: its box without its blanks, which a right-to-left word shows on its
    // left and any other word on its right.
    struct TInk {
      std::u16string Word;
      int32_t Left, Right;
    };
    std::vector<TInk> Inks;
    for (TkvDocItem* I : L.back()->Items()) {
      auto* T = dynamic_cast<TkvTextitem*>(I);
      // Items that are not text, or are only blanks, have no ink. Skipping them also guarantees
      // that the trimmed word is not empty when its first character is read below.
      if (!T || T->Text.find_first_not_of(u' ') == std::u16string::npos) continue;
      std::u16string W = T->Text;
      W.erase(0, W.find_first_not_of(u' '));
      W.erase(W.find_last_not_of(u' ') + 1);
      const int32_t InkWidth =
          MeasureTextInFont(M.Engine->Canvas(), *T->RunProperties->GetFont(), W).cx;
      // U+0590 to U+05FF is the Hebrew block. The first character is enough because no word in
      // these cases mixes scripts.
      const bool RTL = W[0] >= 0x0590 && W[0] <= 0x05FF;
      // A right-to-left word has its trailing blank on the left of its box, so its ink ends at the
      // box's right edge. For a 40 pixel box with 36 pixels of ink, the ink starts 4 pixels in.
      const int32_t Left = RTL ? T->GetX() + T->GetWidth() - InkWidth : T->GetX();
      Inks.push_back({W, Left, Left + InkWidth});
    }
    // The order of items in a line need not be their order on the page, so the words are sorted by
    // position before they are compared with Shown.
    std::sort(Inks.begin(), Inks.end(),
              [](const TInk& A, const TInk& B) { return A.Left < B.Left; });
    std::vector<std::u16string> Shown;
    for (const TInk& I : Inks) Shown.push_back(I.Word);
    EXPECT_EQ(Shown, C.Shown);
    // Apart by a blank's width or so, never touching.
    for (size_t K = 1; K < Inks.size(); ++K) {
      // The lower bound catches overlapping or touching words; the upper bound catches a blank
      // counted twice or a hole left by reordering.
      EXPECT_GE(Inks[K].Left - Inks[K - 1].Right, 2) << K;
      EXPECT_LE(Inks[K].Left - Inks[K - 1].Right, 6) << K;
    }
    // Only a stated right-to-left direction swaps the sides: left and justified then mean the
    // right margin, and right means the left edge. A Hebrew paragraph that states nothing still
    // starts at 96 when it is aligned left.
    const bool AtRight = C.BiDi == 1 ? C.Align == haLeft || C.Align == haJustify
                                     : C.Align == haRight;
    const bool AtLeft = C.BiDi == 1 ? C.Align == haRight : C.Align == haLeft;
    // A centred case sets neither flag, so only its word order and gaps are checked.
    if (AtLeft) {
      EXPECT_NEAR(Inks.front().Left, 96, 1);
    }
    if (AtRight) {
      EXPECT_NEAR(Inks.back().Right, 720, 1);
    }
  }
}

// ---------------------------------------------------------------- fields, headers, footers

std::string HeaderFooterText(TkvWordPage& P, bool Footer, int32_t PageHeight = 1056) {
  std::string S;
  // Header and footer text is told from the body by position alone. On a page 1056 high, a top
  // above 96 counts as header and one below 960 as footer. The pieces are joined in painting order
  // with nothing between them, so any blanks in the result come from the texts themselves.
  for (const auto& T : Record(P).Texts)
    if ((T.Top > PageHeight / 2) == Footer && (T.Top < 96 || T.Top > PageHeight - 96))
      S += Narrow(T.Text);
  return S;
}

// Makes exactly the given number of pages by putting a page break between bodies and none after
// the last. The page label is a single character, so the count must not exceed 9.
void FillPages(TWordModel& M, int32_t Pages) {
  for (int32_t I = 1; I <= Pages; ++I) {
    M.Para(u"Body of page " + std::u16string(1, u'0' + I));
    if (I < Pages) M.Para(u"\f");
  }
}

TEST(WordLayout, PageAndPageCountFieldsInFooters) {
  TWordModel M;
  // One footer model serves all the pages, yet each page must show its own number. The total has
  // to be right on page 1 as well, although it depends on pages laid out after it.
  M.AddTo(M.Section()->DefaultPageFooter.get(),
          TWordModel::MakePara({TWordModel::Run(u"Page "), TWordModel::Field(u"PAGE"),
                                TWordModel::Run(u" of "), TWordModel::Field(u"NUMPAGES")}));
  FillPages(M, 3);
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 3u);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(HeaderFooterText(*Pages[I], true), "Page " + std::to_string(I + 1) + " of 3") << I;
}

TEST(WordLayout, EvenOddAndTitlePageHeaders) {
  TWordModel M;
  TkvSection* S = M.Section();
  // Both flags are on, so the choice between them is tested: page 1 takes the title header
  // although it is also odd, page 3 falls back to the default header, and pages 2 and 4 take the
  // even one.
  S->IsTitlePage = true;
  S->IsEvenOddHeaders = true;
  M.AddTo(S->FirstPageHeader.get(), TWordModel::MakePara({TWordModel::Run(u"Title")}));
  M.AddTo(S->DefaultPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(u"Odd "), TWordModel::Field(u"PAGE")}));
  M.AddTo(S->EvenPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(u"Even "), TWordModel::Field(u"PAGE")}));
  // A header distance of 30 keeps the header's text inside the top 96 pixels, where
  // HeaderFooterText looks for it.
  S->PageMargin->Header = 30;
  FillPages(M, 4);
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 4u);
  const char* Expected[] = {"Title", "Even 2", "Odd 3", "Even 4"};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(HeaderFooterText(*Pages[I], false), Expected[I]) << I;
}

TEST(WordLayout, FooterTallerThanItsSpaceIsLifted) {
  TWordModel M;
  TkvSection* S = M.Section();
  S->PageMargin->Footer = 20;
  // Three lines stacked downwards from the footer distance of 20 would run off the page, so the
  // footer has to start higher and end at 1056 - 20 = 1036.
  for (int I = 0; I < 3; ++I)
    M.AddTo(S->DefaultPageFooter.get(),
            TWordModel::MakePara(u"Footer line " + std::u16string(1, u'1' + I)));
  M.Para(u"Body");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvFooter* F = S->DefaultPageFooter.get();
  // The footer keeps the place of its latest layout in startY and endY. These can be read after
  // the run because the model is still alive; the extra 1 allows for rounding.
  EXPECT_LE(F->endY, 1056 - 20 + 1) << "the footer ends at its distance above the page bottom";
  EXPECT_LT(F->startY, 1056 - 20);
  // The recorded texts are checked as well as the stored positions. The line's number may be
  // painted as a piece of its own, so a bare "3" counts as part of the last footer line.
  int32_t Lowest = 0;
  for (const auto& T : Record(*Pages[0]).Texts)
    if (Narrow(T.Text).find("Footer") != std::string::npos || Narrow(T.Text) == "3")
      Lowest = std::max(Lowest, T.Top);
  EXPECT_LT(Lowest, 1056 - 20);
}

TEST(WordLayout, PageBorderOnTheFirstPageOnly) {
  TWordModel M;
  auto B = std::make_unique<TkvPageBorder>();
  B->Top = std::make_unique<TkvBorder>(2);
  B->Top->space = 24;
  B->Bottom = std::make_unique<TkvBorder>(2);
  B->Bottom->space = 24;
  B->PageBorderDisplay = pbdFirstPage;
  M.Section()->PageBorder = std::move(B);
  FillPages(M, 2);
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 2u);
  const auto First = Record(*Pages[0]).Lines;
  // Only the top and bottom borders are set, so there are two lines, the top one recorded first.
  // 24 points are 24 * 96 / 72 = 32 pixels.
  ASSERT_EQ(First.size(), 2u);
  // The border's space is 24 points: 32 pixels from the page's edge.
  EXPECT_EQ(First[0].Top, 32);
  EXPECT_EQ(First[1].Top, 1056 - 32);
  EXPECT_TRUE(Record(*Pages[1]).Lines.empty());
}

// ---------------------------------------------------------------- sections and columns

TEST(WordLayout, OddPageSectionStartsTheNextPage) {
  TWordModel M;
  M.Para(u"Section one");
  M.BreakSection(stOddPageSection);
  M.Para(u"Section two");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 2u) << "the next page, not the next odd page";
  EXPECT_NE(FindItem(*Pages[1], u"two"), nullptr);
}

TEST(WordLayout, ContinuousBreakBalancesTwoColumns) {
  TWordModel M;
  TkvSection* S = M.Section();
  // The text area is 624 wide, so two columns with 48 between them are 288 each: 96 to 384 and 432
  // to 720. That is why an x of 400 tells the columns apart below.
  S->ColumnsCount = 2;
  S->SpaceBetweenColumns = 48;
  for (int I = 0; I < 10; ++I) M.Para(u"Line " + std::u16string(1, u'A' + I));
  // The continuous break is what forces balancing. Ten lines would fit in the first column, but
  // the next section has to start below both columns on the same page.
  M.BreakSection(stContinuous);
  M.Para(u"Below");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvWordPage& P = *Pages[0];
  TkvTextitem* A = FindItem(P, u"A");
  TkvTextitem* J = FindItem(P, u"J");
  ASSERT_TRUE(A && J);
  EXPECT_EQ(A->GetX() > 300, false);
  EXPECT_GT(J->GetX(), 400) << "the last line went to the second column";
  int32_t Left = 0, Right = 0;
  for (TkvTextLine* L : Lines(P)) {
    // Only lines that begin with "Line" are counted, which leaves out "Below". Ten lines should
    // split 5 and 5, and a difference of one is accepted.
    if (LineText(L).rfind("Line", 0) != 0) continue;
    (L->GetItem(0)->GetX() < 400 ? Left : Right)++;
  }
  EXPECT_LE(std::abs(Left - Right), 1) << Left << " / " << Right;
  TkvTextitem* Below = FindItem(P, u"Below");
  ASSERT_NE(Below, nullptr);
  EXPECT_GT(Below->GetY(), J->GetY()) << "the next section continues below the columns";
  // Being below the columns is not enough: the section must also start within 180 pixels of the
  // top margin, so it cannot have been pushed far down the page.
  EXPECT_LT(Below->GetY(), 96 + 6 * 30);
}

// ---------------------------------------------------------------- tables

std::u16string Cell(int32_t R, int32_t C) {
  // Builds a label from letters so that each row can be found by its text: row 27, column 0 gives
  // "rBbc0", since 27 % 26 is 1 (B) and 27 / 26 is 1 (b). Labels stay distinct for 676 rows and
  // ten columns.
  return u"r" + std::u16string(1, u'A' + R % 26) + std::u16string(1, u'a' + R / 26) + u"c" +
         std::u16string(1, u'0' + C);
}

TEST(WordLayout, HeaderRowsRepeatOnEveryPage) {
  TWordModel M;
  TkvTable* T = M.Table(100, {200, 200}, [](int32_t R, int32_t C) {
    return R == 0 ? u"Head" + std::u16string(1, u'0' + C) : Cell(R, C);
  });
  // The table is already part of the model here, but its rows can still be changed through the
  // pointer because layout has not run yet.
  T->Rows[0]->TableRowProperties->IsHeader = true;
  auto Pages = M.Layout();
  ASSERT_GE(Pages.size(), 3u);
  for (size_t I = 0; I < Pages.size(); ++I) {
    TkvTextitem* H = FindItem(*Pages[I], u"Head0");
    ASSERT_NE(H, nullptr) << "page " << I + 1;
    EXPECT_LT(H->GetY(), 96 + 30) << "at the top of page " << I + 1;
  }
  // Every body row appears exactly once.
  int32_t Count = 0;
  // Only column 0 is counted, through "c0", so each row counts once. The repeated header reads
  // "Head0" and does not match, which leaves 100 - 1 = 99 rows.
  for (auto& P : Pages)
    for (TkvTextLine* L : Lines(*P))
      if (LineText(L).find("c0") != std::string::npos) ++Count;
  EXPECT_EQ(Count, 99);
}

TEST(WordLayout, RowsThatMustStayWholeMove) {
  // A header row that does not fit moves the table; a can't-split row moves whole.
  for (int Case = 0; Case < 2; ++Case) {
    TWordModel M;
    // The 48 fillers take up nearly all of the 864 pixels between the margins, so what is left is
    // too small for either kind of row tested here.
    for (int I = 0; I < 48; ++I) M.Para(u"Filler");
    // The final false leaves the table out of the model, so its rows can be set up first; AddTable
    // then puts it after the fillers.
    TkvTable* T = M.Table(
        2, {300},
        [](int32_t R, int32_t) {
          return R == 0 ? std::u16string(u"Top row") : std::u16string(u"Second row");
        },
        false);
    if (Case == 0) {
      T->Rows[0]->TableRowProperties->IsHeader = true;
      // Row heights are in twentieths of a point, 15 to the pixel: 1200 / 15 = 80.
      T->Rows[0]->TableRowProperties->Height = 1200;  // 80 pixels at least
      T->Rows[0]->TableRowProperties->HeightSpacingRule = srAtleast;
    } else {
      T->Rows[0]->TableRowProperties->CantSplit = true;
      auto* P = static_cast<TkvParagraph*>(T->Rows[0]->Cells[0]->DocItems[0]);
      // Five line breaks make the row six lines high. If it could split, its first line might stay
      // on page 1.
      for (int I = 0; I < 5; ++I) P->Add(TWordModel::Run(u"\nmore"));
    }
    M.AddTable(T);
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 2u) << Case;
    int32_t Fillers = 0;
    for (TkvTextLine* L : Lines(*Pages[0])) Fillers += LineText(L) == "Filler";
    EXPECT_EQ(Fillers, 48) << "the fillers fill page 1";
    // Items are single words that keep their trailing blank, so the first word of "Top row" is
    // looked up as "Top " with the blank.
    EXPECT_EQ(FindItem(*Pages[0], u"Top "), nullptr) << Case;
    ASSERT_NE(FindItem(*Pages[1], u"Top "), nullptr) << Case;
    EXPECT_LT(FindItem(*Pages[1], u"Top ")->GetY(), 96 + 20) << Case;
  }
}

TEST(WordLayout, ExactRowsCutAndMergedCellsSpan) {
  TWordModel M;
  TkvTable* T = M.Table(
      3, {150, 150},
      [](int32_t R, int32_t C) {
        return C == 0 ? (R == 0 ? std::u16string(u"Merged") : std::u16string()) : Cell(R, C);
      },
      false);
  // The first row opens the vertical merge and the two below continue it, so the three cells in
  // column 0 act as one.
  for (int R = 0; R < 3; ++R)
    T->Rows[R]->Cells[0]->TableCellProperties->VMergeCells = R == 0 ? mcoRestart : mcoContinue;
  M.AddTable(T);
  TkvTable* E = M.Table(
      1, {150}, [](int32_t, int32_t) { return std::u16string(u"tall"); }, false);
  auto* P = static_cast<TkvParagraph*>(E->Rows[0]->Cells[0]->DocItems[0]);
  // Six lines of text go into a row fixed at 450 / 15 = 30 pixels, so most of them do not fit.
  for (int I = 0; I < 5; ++I) P->Add(TWordModel::Run(u"\ncut"));
  E->Rows[0]->TableRowProperties->Height = 450;  // 30 pixels
  E->Rows[0]->TableRowProperties->HeightSpacingRule = srExact;
  M.AddTable(E);
  M.Para(u"After");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvWordPage& Pg = *Pages[0];
  // The merged cell: one top line at the first row and one bottom line at the last.
  const auto Rec = Record(Pg);
  // The merged cell's bottom comes from where the last row starts plus the height it was really
  // given, since the row heights depend on the text.
  const int32_t Top = T->Rows[0]->startY, Bottom = T->Rows[2]->startY + T->Rows[2]->ActRowHeight;
  bool AtTop = false, AtBottom = false;
  for (const TRect& L : Rec.Lines)
    if (L.Top == L.Bottom && L.Left == 96 && L.Right == 246) {
      AtTop = AtTop || L.Top == Top;
      AtBottom = AtBottom || L.Top == Bottom;
      // Only flat lines spanning column 0, from 96 to 96 + 150 = 246, reach this check. Column 1
      // still has its own lines between the rows, and these do not match the filter.
      EXPECT_FALSE(L.Top > Top && L.Top < Bottom) << "no line inside the merged cell at " << L.Top;
    }
  EXPECT_TRUE(AtTop && AtBottom);
  EXPECT_GT(Bottom - Top, 3 * 15);
  EXPECT_EQ(E->Rows[0]->ActRowHeight, 30) << "the exact row keeps its height";
  TkvTextitem* After = FindItem(Pg, u"After");
  EXPECT_GE(After->GetY(), E->Rows[0]->startY + 30);
  // The upper bound shows that the next paragraph follows the fixed 30 pixels and not the height
  // the six lines would need.
  EXPECT_LT(After->GetY(), E->Rows[0]->startY + 30 + 40) << "the cut text does not push on";
}

TEST(WordLayout, TableAlignment) {
  for (TkvHAlignment A : {haRight, haCenter}) {
    TWordModel M;
    TkvTable* T = M.Table(
        1, {200}, [](int32_t, int32_t) { return std::u16string(u"Cell"); }, false);
    T->TableProperties->TableAlignment = A;
    M.AddTable(T);
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    // The table's place is read from its border lines. The minimum starts beyond any page
    // coordinate, so the first line replaces it.
    int32_t MinX = 10000, MaxX = 0;
    for (const TRect& L : Record(*Pages[0]).Lines) {
      MinX = std::min<int32_t>(MinX, std::min(L.Left, L.Right));
      MaxX = std::max<int32_t>(MaxX, std::max(L.Left, L.Right));
    }
    EXPECT_EQ(MaxX - MinX, 200);
    // Aligned right, the table starts at 720 - 200 = 520; centred, at 96 + 424 / 2 = 308.
    EXPECT_EQ(MinX, A == haRight ? 720 - 200 : 96 + (624 - 200) / 2) << A;
  }
}

// ---------------------------------------------------------------- drawings

TkvWordImage* Image(int32_t W, int32_t H) {
  // The null is cast to a stream pointer to give it a type, and the picture is described only by
  // its size. The caller receives a raw pointer: one test wraps it in a unique_ptr, another
  // inserts it into a run.
  auto* I = new TkvWordImage(static_cast<TStream*>(nullptr));
  I->SetWidth(W);
  I->SetHeight(H);
  return I;
}

TEST(WordLayout, FloatingDrawingPositions) {
  // This test calls the drawing engine directly, without a model or a layout run, so the text
  // region is passed in by hand.
  TkvSection S;
  TkvDrawingLayoutEngine E;
  TkvWordImage* I = Image(200, 100);
  std::unique_ptr<TkvWordImage> Own(I);
  I->HRelativePosition = hrpPage;
  I->HAlignment = dhaCenter;
  E.PositionDrawing(I, *I, &S, TRect(96, 96, 720, 960), false);
  // Centred on the page and not between margins: (816 - 200) / 2 = 308.
  EXPECT_EQ(I->GetX(), 308);
  I->HRelativePosition = hrpOutsideMargin;
  I->HAlignment = dhaLeft;
  for (int32_t Page : {1, 2}) {
    // The page number has to be set before positioning, because the outside margin depends on it:
    // page 1 gives 0 and page 2 gives 720.
    E.PageNumber = Page;
    E.PositionDrawing(I, *I, &S, TRect(96, 96, 720, 960), false);
    EXPECT_EQ(I->GetX(), Page == 1 ? 0 : 816 - 96) << "the outside margin changes sides";
  }
  // Square wrap, largest side: near the right edge, the area right of it is blocked.
  I->SetX(600);
  I->SetY(200);
  auto W = std::make_unique<TkvWrapSquare>();
  // The picture covers 600 to 800, past the region's right edge at 720. The free side on the left
  // is 504 wide and there is none on the right, so the blocked region starts at 600 and is clipped
  // to 720.
  W->WrapText = wtLargest;
  I->Wrap = std::move(W);
  E.InitializeDrawingRegion(I, *I, TRect(96, 96, 720, 960));
  const TRect B = I->Region.Bounds();
  EXPECT_EQ(B.Left, 600);
  EXPECT_EQ(B.Right, 720);
}

TEST(WordLayout, TextFlowsAroundASquareWrappedImage) {
  TWordModel M;
  TkvWordImage* I = Image(200, 150);
  I->HRelativePosition = hrpMargin;
  I->VRelativePosition = vrpParagraph;
  I->HAlignment = dhaLeft;
  I->Wrap = std::make_unique<TkvWrapSquare>();
  std::u16string Long;
  for (int K = 0; K < 60; ++K) Long += u"flowing ";
  auto* Run = TWordModel::Run(Long);
  // The picture goes in front of the text, so its anchor is at the start of the paragraph and the
  // first lines have to flow beside it.
  Run->Insert(0, I);
  M.Para(TWordModel::MakePara({Run}));
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  int32_t Beside = 0;
  for (TkvTextLine* L : Lines(*Pages[0]))
    for (TkvDocItem* It : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(It); T && T->GetY() < I->GetY() + I->GetHeight()) {
        // Any word whose top is above the picture's bottom edge must start at or after its right
        // edge, which means the whole line has moved aside.
        EXPECT_GE(T->GetX(), I->GetX() + I->GetWidth()) << "no text under the picture";
        ++Beside;
      }
  // Without this count the test would pass if no text stood beside the picture at all.
  EXPECT_GT(Beside, 3);
  EXPECT_EQ(Record(*Pages[0]).Images.size(), 1u);
}

TEST(WordLayout, AutoFitTextBoxGrowsToItsContent) {
  TWordModel M;
  auto* Box = new TkvTextBox();
  Box->IsInLine = false;
  Box->SetWidth(300);
  // The starting height of 20 is less than the content needs, so a box that keeps its size fails
  // the height check below.
  Box->SetHeight(20);
  Box->HRelativePosition = hrpMargin;
  Box->VRelativePosition = vrpParagraph;
  Box->BodyProperties->TopInset = Box->BodyProperties->BottomInset = 5;
  Box->BodyProperties->AutoFit = afShapeAutoFit;
  for (int K = 0; K < 4; ++K) {
    TkvParagraph* P = TWordModel::MakePara(u"Inside the box");
    // These paragraphs go into the box directly and not through M.Para, so the style hierarchy is
    // applied to each of them here before it is added.
    M.Mediator.WordStyles->Updater().ApplyStyleHierarchy(P, &M.Mediator);
    Box->Add(P);
  }
  auto* Run = new TkvRun();
  Run->Add(Box);
  M.Para(TWordModel::MakePara({Run, TWordModel::Run(u"Anchor")}));
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  // Four lines of 17 to 22 pixels plus the two insets of 5: the box must be higher than 68 and
  // lower than 88 + 10 + 5 = 103.
  EXPECT_GT(Box->GetHeight(), 4 * 17);
  EXPECT_LT(Box->GetHeight(), 4 * 22 + 10 + 5);
  int32_t Inside = 0;
  for (const auto& T : Record(*Pages[0]).Texts)
    if (Narrow(T.Text).find("Inside") != std::string::npos) ++Inside;
  // Each of the four paragraphs contains "Inside" once, so four matches mean that none was cut off
  // or painted twice.
  EXPECT_EQ(Inside, 4);
}

// ---------------------------------------------------------------- hostile models

TEST(WordLayout, HostileModelsEnd) {
  {
    // A word wider than the page is cut into pieces that fit.
    TWordModel M;
    M.Para(std::u16string(400, u'W'));
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    std::string All;
    for (TkvTextLine* L : Lines(*Pages[0])) {
      All += LineText(L);
      // The right edge is 720; two more pixels are allowed for rounding.
      for (TkvDocItem* I : L->Items()) EXPECT_LE(I->GetX() + I->GetWidth(), 722);
    }
    EXPECT_EQ(All, std::string(400, 'W')) << "nothing lost";
  }
  {
    // A line taller than the page goes at the top of a page, and the rest follows.
    TWordModel M;
    M.Para(u"Giant", {}, TRunStyle{"Liberation Sans", 1000});
    M.Para(u"Next");
    auto Pages = M.Layout();
    ASSERT_GE(Pages.size(), 1u);
    bool Next = false;
    // The test does not fix which page the next paragraph lands on, only that the oversized line
    // does not swallow it.
    for (auto& P : Pages) Next = Next || FindItem(*P, u"Next");
    EXPECT_TRUE(Next);
  }
  {
    // Tables nested 200 deep: laid out to a bound, no crash.
    TWordModel M;
    TkvTable* Outer = M.Table(
        1, {600}, [](int32_t, int32_t) { return std::u16string(u"level"); }, false);
    TkvTable* Cur = Outer;
    for (int D = 0; D < 200; ++D) {
      TkvTable* In = M.Table(
          1, {600}, [](int32_t, int32_t) { return std::u16string(u"deeper"); }, false);
      // Each new table goes into the only cell of the previous one, which then becomes the parent
      // of the next. Only the outermost is added to the model, once the whole chain is built.
      Cur->Rows[0]->Cells[0]->InsertItem(In);
      Cur = In;
    }
    M.AddTable(Outer);
    auto Pages = M.Layout();
    EXPECT_GE(Pages.size(), 1u);
  }
  {
    // 10,000 fields in one paragraph.
    TWordModel M;
    auto* P = new TkvParagraph();
    for (int K = 0; K < 10000; ++K) P->Add(TWordModel::Field(u"PAGE"));
    M.Para(P);
    auto Pages = M.Layout();
    // The lower bound shows that a single paragraph flows over pages; the upper one shows that the
    // fields share lines and pages.
    EXPECT_GE(Pages.size(), 2u);
    EXPECT_LT(Pages.size(), 200u);
  }
  {
    // A text box whose content never fits: laid out to the page bottom, and the page ends.
    TWordModel M;
    auto* Box = new TkvTextBox();
    Box->SetWidth(200);
    Box->SetHeight(50);
    for (int K = 0; K < 500; ++K) {
      TkvParagraph* P = TWordModel::MakePara(u"more text than the box holds");
      M.Mediator.WordStyles->Updater().ApplyStyleHierarchy(P, &M.Mediator);
      Box->Add(P);
    }
    auto* Run = new TkvRun();
    Run->Add(Box);
    M.Para(TWordModel::MakePara({Run, TWordModel::Run(u"Anchor")}));
    M.Para(u"After the box");
    auto Pages = M.Layout();
    ASSERT_GE(Pages.size(), 1u);
    EXPECT_LE(Pages.size(), 2u);
    // The box lists only the items it really laid out, so the list must stay far below the 500
    // paragraphs it was given.
    EXPECT_LE(Box->LayoutedDocItems().size(), 80u) << "content stops at the page bottom";
  }
  {
    // A can't-split row taller than any page splits where it starts a page (it could go
    // nowhere better) instead of moving on for ever; nothing after it is lost.
    TWordModel M;
    TkvTable* T = M.Table(
        1, {300}, [](int32_t, int32_t) { return std::u16string(u"x"); }, false);
    T->Rows[0]->TableRowProperties->CantSplit = true;
    auto* P = static_cast<TkvParagraph*>(T->Rows[0]->Cells[0]->DocItems[0]);
    // With the opening "x" the row has 201 lines, more than any one page can hold, so keeping it
    // whole is impossible.
    for (int I = 0; I < 200; ++I) P->Add(TWordModel::Run(u"\nline"));
    M.AddTable(T);
    M.Para(u"After the table");
    auto Pages = M.Layout(50);
    ASSERT_GE(Pages.size(), 2u);
    // The filler test above fits 48 lines on a page, so 201 lines need about five pages; ten
    // leaves room for cell margins.
    EXPECT_LT(Pages.size(), 10u);
    EXPECT_NE(FindItem(*Pages.back(), u"After "), nullptr);
    int32_t Count = 0;
    // The row's first line reads "x" and is not counted. An exact 200 shows that no line was lost
    // or repeated where the row was split.
    for (auto& Pg : Pages)
      for (TkvTextLine* L : Lines(*Pg)) Count += LineText(L) == "line";
    EXPECT_EQ(Count, 200) << "every line of the row, once";
    EXPECT_LT(Pages.size(), 50u);
  }
}

// Borders round runs: a box at the border's spacing round the run's words on each line,
// one box for consecutive runs with the same border, the run moved right by spacing and
// width where its box begins.
TEST(WordLayout, RunBorders) {
  // Makes a run with a border whose width and spacing are in points. The red value exists only to
  // make two otherwise equal borders differ, which must keep their boxes apart.
  auto Bordered = [](const std::u16string& Text, int32_t Width, int32_t Space, uint8_t Red) {
    TkvRun* R = TWordModel::Run(Text);
    R->RunProperties->RunBorder = std::make_unique<TkvBorder>(Width);
    R->RunProperties->RunBorder->space = Space;
    R->RunProperties->RunBorder->Color = TkvRGBColor{Red, 0, 0};
    return R;
  };
  struct TCase {
    const char* Name;
    // A function and not a finished list, so that the runs are created only when the case's own
    // model is there to receive them.
    std::function<std::vector<TkvDocItem*>()> Runs;
    size_t Boxes;
    // Spacing plus width, each rounded to pixels: 3 points are 3 * 96 / 72 = 4 pixels, so 3 and 3
    // give 8. A width of 1 point without spacing is 1.33, rounded to 1.
    int32_t Lead;  // pixels "boxed" moves right
  };
  const TCase Cases[] = {
      {"one run",
       [&] {
         return std::vector<TkvDocItem*>{TWordModel::Run(u"plain "), Bordered(u"boxed", 3, 3, 0),
                                         TWordModel::Run(u" after")};
       },
       1, 4 + 4},
      {"same border twice",
       [&] {
         return std::vector<TkvDocItem*>{TWordModel::Run(u"plain "), Bordered(u"boxed ", 3, 3, 0),
                                         Bordered(u"more", 3, 3, 0), TWordModel::Run(u" after")};
       },
       1, 8},
      {"two borders",
       [&] {
         return std::vector<TkvDocItem*>{TWordModel::Run(u"plain "), Bordered(u"boxed ", 3, 3, 0),
                                         Bordered(u"more", 3, 3, 200), TWordModel::Run(u" after")};
       },
       2, 8},
      {"no spacing",
       [&] {
         return std::vector<TkvDocItem*>{TWordModel::Run(u"plain "), Bordered(u"boxed", 1, 0, 0)};
       },
       1, 1},
  };
  // Where "boxed" lands without any border.
  int32_t PlainX = 0;
  {
    // The same words without borders give the position from which each Lead is counted, so the
    // test does not depend on how wide "plain " is.
    TWordModel M;
    M.Para(TWordModel::MakePara({TWordModel::Run(u"plain "), TWordModel::Run(u"boxed")}));
    auto Pages = M.Layout();
    PlainX = FindItem(*Pages[0], u"boxed")->GetX();
    EXPECT_TRUE(Record(*Pages[0]).Lines.empty());
  }
  for (const TCase& C : Cases) {
    TWordModel M;
    auto Runs = C.Runs();
    auto* P = new TkvParagraph();
    for (TkvDocItem* R : Runs) P->Add(R);
    M.Para(P);
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u) << C.Name;
    TkvTextitem* Boxed = FindItem(*Pages[0], u"boxed");
    // An item keeps its trailing blank, so the word is found as "boxed" or "boxed " depending on
    // the text of the case's run.
    if (!Boxed) Boxed = FindItem(*Pages[0], u"boxed ");
    ASSERT_NE(Boxed, nullptr) << C.Name;
    EXPECT_EQ(Boxed->GetX(), PlainX + C.Lead) << C.Name;
    const auto Lines = Record(*Pages[0]).Lines;
    // Each box is recorded as four lines in the order top, bottom, left, right, so the second box
    // begins at index 4.
    ASSERT_EQ(Lines.size(), 4 * C.Boxes) << C.Name;
    // The first box: top, bottom, left, right round "boxed" at the spacing.
    const TkvBorder& B = *static_cast<TkvRun*>(Runs[1])->RunProperties->RunBorder;
    const int32_t Sp = RoundHalfEven(B.space * 96.0 / 72.0);
    const TRect R = Boxed->GetBoundingRect();
    // The top line's right end is copied from the line itself, so this compares only its left end
    // and its height on the page.
    EXPECT_EQ(Lines[0], TRect(R.Left - Sp, R.Top - Sp, Lines[0].Right, R.Top - Sp)) << C.Name;
    EXPECT_EQ(Lines[2].Left, R.Left - Sp) << C.Name;
    EXPECT_EQ(Lines[1].Top, Lines[2].Bottom) << C.Name;
    EXPECT_GE(Lines[1].Top, R.Bottom + Sp) << C.Name;
    // With one box over two runs the box ends after "more", otherwise after "boxed". The pointer
    // is used only in the one-box cases: with two borders the item is "boxed " and this lookup
    // need not find it.
    TkvTextitem* Last = FindItem(*Pages[0], C.Boxes == 1 && Runs.size() > 3 ? u"more" : u"boxed");
    if (C.Boxes == 1) {
      EXPECT_EQ(Lines[3].Left, Last->GetX() + Last->GetWidth() + Sp) << C.Name;
    }
    if (C.Boxes == 2) {
      TkvTextitem* More = FindItem(*Pages[0], u"more");
      // Index 6 is the left line of the second box: four lines for the first box, then top and
      // bottom of the second.
      EXPECT_EQ(Lines[6].Left, More->GetX() - Sp) << "the second box starts at its own run";
      EXPECT_GT(More->GetX(), Boxed->GetX() + Boxed->GetWidth()) << "moved for its own box";
    }
  }
}

// A copy of a laid-out page paints what the page paints, owns copies of the page's own
// items (per-page footer lines, table and border lines, columns) and shares the model's,
// and still paints the same once the page it was copied from is gone.
TEST(WordLayout, PageCopiesAreIndependent) {
  TWordModel M;
  TkvSection* S = M.Section();
  M.AddTo(S->DefaultPageFooter.get(),
          TWordModel::MakePara({TWordModel::Run(u"Page "), TWordModel::Field(u"PAGE")}));
  // Page border, footer field, table and columns are all put into one model, so that the pages
  // hold items of their own beside the model's text.
  S->PageBorder = std::make_unique<TkvPageBorder>();
  S->PageBorder->Top = std::make_unique<TkvBorder>(1);
  for (int32_t I = 0; I < 30; ++I) M.Para(u"Some words to fill the page with text.");
  M.Table(40, {200, 200}, [](int32_t R, int32_t C) { return Cell(R, C); });
  TkvSection* Two = M.BreakSection(stContinuous);
  Two->ColumnsCount = 2;
  for (int32_t I = 0; I < 20; ++I) M.Para(u"Column words.");
  auto Pages = M.Layout();
  ASSERT_GE(Pages.size(), 2u);
  for (auto& P : Pages) {
    // The painting is recorded before the copy is made, as the reference for what the copy must
    // paint later.
    auto Before = Record(*P);
    std::unique_ptr<TkvWordPage> Copy = P->ClonePage();
    ASSERT_EQ(Copy->GetPageElements().size(), P->GetPageElements().size());
    EXPECT_EQ(Copy->GetPageSize().Width, P->GetPageSize().Width);
    EXPECT_EQ(Copy->PageRawElements(), P->PageRawElements());
    size_t Shared = 0;
    for (size_t I = 0; I < P->GetPageElements().size(); ++I)
      Shared += Copy->GetPageElements()[I] == P->GetPageElements()[I];
    EXPECT_LT(Shared, P->GetPageElements().size()) << "the page's own items are copied";
    // Frees the original page before the copy is painted, so a copy still pointing at one of the
    // page's own items would be using freed memory. The model has to stay alive, since the copy
    // shares its items.
    P.reset();
    auto After = Record(*Copy);
    ASSERT_EQ(After.Texts.size(), Before.Texts.size());
    for (size_t I = 0; I < After.Texts.size(); ++I) {
      EXPECT_EQ(After.Texts[I].Text, Before.Texts[I].Text);
      EXPECT_EQ(After.Texts[I].Left, Before.Texts[I].Left);
      EXPECT_EQ(After.Texts[I].Top, Before.Texts[I].Top);
    }
    EXPECT_EQ(After.Lines, Before.Lines);
    EXPECT_EQ(After.Rects, Before.Rects);
  }
}

}  // namespace
