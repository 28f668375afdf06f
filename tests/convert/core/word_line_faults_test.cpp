// Lines as Word sets them where the layout used to differ: text after an end tab stop at
// or beyond the right margin (tables of contents) stays on its line and ends at the margin,
// wrapped lines of a justified paragraph never start with a blank, a page break before the
// first paragraph of a continuous section is made, and pictures and indents far beyond the
// page end sanely.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

TEST(WordLineFaults, TextAfterAnEndTabAtTheMarginStaysOnItsLine) {
  // The body runs from 96 to 720 (624 pixels).
  struct TCase {
    int32_t Stop;       // from the left margin
    int32_t RightEnd;   // where "12" must end
  } Cases[] = {{624, 720}, {623, 719}, {640, 720}};
  for (const TCase& C : Cases) {
    TWordModel M;
    M.Para(u"Chapter One: where it all begins\t12", [&](TkvParagraphProperties& P) {
      auto T = std::make_unique<TkvTab>();
      T->Position = C.Stop;
      T->TabStopValue = tsvEnd;
      T->LeadingChar = tscDot;
      P.GetTabs().push_back(std::move(T));
    });
    M.Para(u"Next entry");
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    TkvTextitem* Number = FindItem(*Pages[0], u"12");
    TkvTextitem* Chapter = FindItem(*Pages[0], u"Chapter ");
    ASSERT_TRUE(Number && Chapter) << C.Stop;
    EXPECT_EQ(Number->GetY(), Chapter->GetY()) << C.Stop << ": the number stays on its line";
    EXPECT_EQ(Number->GetX() + Number->GetWidth(), C.RightEnd) << C.Stop;
    EXPECT_EQ(Lines(*Pages[0]).size(), 2u) << C.Stop;
  }
}

TEST(WordLineFaults, WrappedJustifiedLinesStartWithAWord) {
  // Words of many lengths, so that line ends fall on blanks as well as on words.
  int32_t Wrapped = 0;
  for (int32_t Seed = 1; Seed <= 12; ++Seed) {
    TWordModel M;
    std::u16string Text;
    uint32_t R = static_cast<uint32_t>(Seed) * 2654435761u;
    for (int32_t K = 0; K < 120; ++K) {
      R = R * 1103515245u + 12345u;
      Text += std::u16string(1 + (R >> 16) % 11, char16_t(u'a' + K % 26)) + u" ";
    }
    M.Para(Text, [](TkvParagraphProperties& P) { P.SetHAlignment(haJustify); });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    const auto L = Lines(*Pages[0]);
    ASSERT_GT(L.size(), 3u);
    for (size_t I = 1; I < L.size(); ++I) {
      auto* First = dynamic_cast<TkvTextitem*>(L[I]->GetItem(0));
      ASSERT_NE(First, nullptr);
      EXPECT_NE(First->Text[0], u' ') << "seed " << Seed << " line " << I + 1;
      EXPECT_EQ(First->GetX(), 96) << "seed " << Seed << " line " << I + 1;
      ++Wrapped;
    }
  }
  EXPECT_GT(Wrapped, 30);
}

TEST(WordLineFaults, OptionalHyphensShowOnlyAtALineEnd) {
  // The long word breaks at one of its optional hyphens; others are invisible.
  std::u16string Text;
  for (int32_t K = 0; K < 9; ++K) Text += u"words ";
  Text += u"extra\u00ADordinarily an\u00ADti\u00ADdis\u00ADes\u00ADtab\u00ADlish\u00ADment "
          u"co\u00ADop\u00ADer\u00ADa\u00ADtion ";
  for (int32_t K = 0; K < 30; ++K) Text += u"words ";
  for (TkvHAlignment A : {haLeft, haJustify}) {
    TWordModel M;
    M.Para(Text, [&](TkvParagraphProperties& P) { P.SetHAlignment(A); });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    std::u16string All;
    int32_t Hyphens = 0;
    for (TkvTextLine* L : Lines(*Pages[0])) {
      for (int32_t K = 0; K < L->GetCount(); ++K) {
        auto* T = dynamic_cast<TkvTextitem*>(L->GetItem(K));
        ASSERT_NE(T, nullptr);
        EXPECT_EQ(T->Text.find(u'\u00AD'), std::u16string::npos) << "never drawn";
        std::u16string W = T->Text;
        if (!W.empty() && W.back() == u'-') {
          EXPECT_EQ(K + 1, L->GetCount()) << "a hyphen only at the line end";
          EXPECT_LE(T->GetX() + T->GetWidth(), 720 + 2);
          W.pop_back();
          ++Hyphens;
        }
        All += W;
      }
    }
    std::u16string Plain;
    for (char16_t C : Text)
      if (C != u'\u00AD') Plain += C;
    auto Squeeze = [](std::u16string X) {
      X.erase(std::remove(X.begin(), X.end(), u' '), X.end());
      return X;
    };
    EXPECT_EQ(Squeeze(All), Squeeze(Plain)) << "nothing lost, nothing added";
    EXPECT_GE(Hyphens, 1) << "the long words break at an optional hyphen";
  }
  // The text as typed stays in the model: laid out twice, the layout is the same.
  TWordModel M;
  TkvParagraph* P = M.Para(Text);
  auto Store = M.LayoutIntoStore();
  ASSERT_EQ(Store->PageCount(), 1);
  std::u16string Joined;
  for (TkvDocItem* I : P->Items())
    if (auto* R = dynamic_cast<TkvRun*>(I))
      for (TkvDocItem* K : R->Items())
        if (auto* T = dynamic_cast<TkvTextitem*>(K)) Joined += T->Text;
  EXPECT_EQ(Joined, Text) << "the optional hyphens stay in the model's text";
}

TEST(WordLineFaults, AChangeOfRunInsideAWordIsNoPlaceToBreak) {
  // "Splendid" in three runs (plain, bold, plain) after more and more words, so that the
  // line ends fall everywhere in it: the word's parts always share a line.
  int32_t Moved = 0;
  for (int32_t N = 60; N < 100; ++N) {
    TWordModel M;
    std::u16string Lead;
    for (int32_t K = 0; K < N; ++K) Lead += K % 3 ? u"ab " : u"x ";
    M.Para(TWordModel::MakePara({TWordModel::Run(Lead + u"Spl"),
                                 TWordModel::Run(u"end", TRunStyle{"Liberation Sans", 12, true}),
                                 TWordModel::Run(u"id words after")}));
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), 1u);
    TkvTextitem* A = FindItem(*Pages[0], u"Spl");
    TkvTextitem* B = FindItem(*Pages[0], u"end");
    TkvTextitem* C = FindItem(*Pages[0], u"id ");
    ASSERT_TRUE(A && B && C) << N;
    EXPECT_EQ(A->GetY(), B->GetY()) << N;
    EXPECT_EQ(B->GetY(), C->GetY()) << N;
    EXPECT_EQ(B->GetX(), A->GetX() + A->GetWidth()) << N;
    EXPECT_LE(C->GetX() + C->GetWidth(), 720 + 8) << N;
    Moved += A->GetX() == 96;
  }
  EXPECT_GT(Moved, 0) << "some cases start the word on a new line";
}

TEST(WordLineFaults, IdeographsBreakBetweenThemselves) {
  // Latin words, then ideographs narrower than the line but longer than what is left of it:
  // they follow the words on the first line and go on on the next.
  std::u16string Han;
  for (int32_t K = 0; K < 40; ++K) Han += char16_t(0x4E00 + K * 7);
  TWordModel M;
  M.Para(u"Some words first, then " + Han + u" and words after.");
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  const auto L = Lines(*Pages[0]);
  ASSERT_GE(L.size(), 2u);
  TkvTextitem* Then = FindItem(*Pages[0], u"then ");
  ASSERT_NE(Then, nullptr);
  TkvDocItem* Last = L[0]->GetItem(L[0]->GetCount() - 1);
  auto* LastText = dynamic_cast<TkvTextitem*>(Last);
  ASSERT_NE(LastText, nullptr);
  EXPECT_TRUE(!LastText->Text.empty() && IsIdeograph(LastText->Text.back()))
      << "the first line ends with ideographs";
  EXPECT_GT(Last->GetX() + Last->GetWidth(), 720 - 40) << "the first line is full";
}

TEST(WordLineFaults, PageBreakBeforeTheFirstParagraphOfAContinuousSection) {
  for (bool Break : {false, true}) {
    TWordModel M;
    M.Para(u"First section");
    M.BreakSection(stContinuous);
    M.Para(u"Second section", [&](TkvParagraphProperties& P) { P.PageBreakBefore = Break; });
    auto Pages = M.Layout();
    ASSERT_EQ(Pages.size(), Break ? 2u : 1u);
    ASSERT_NE(FindItem(*Pages.back(), u"Second "), nullptr);
    if (Break) {
      EXPECT_EQ(FindItem(*Pages[1], u"Second ")->GetY(), 96) << "at the page top";
    }
  }
}

// A paragraph in a table cell lays out without its page break; a paragraph of the same
// formatting after the table (its final record may be the same one) keeps its own.
TEST(WordLineFaults, ACellParagraphDroppingItsPageBreakLeavesOthersTheirs) {
  TWordModel M;
  M.Para(u"Before");
  TkvTable* T = M.Table(1, {200}, [](int32_t, int32_t) { return u"Cell"; }, false);
  static_cast<TkvParagraph*>(T->Rows[0]->Cells[0]->DocItems[0])
      ->ParagraphProperties->PageBreakBefore = true;
  M.AddTable(T);
  M.Para(u"After", [](TkvParagraphProperties& P) { P.PageBreakBefore = true; });
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 2u);
  EXPECT_NE(FindItem(*Pages[0], u"Cell"), nullptr);
  EXPECT_NE(FindItem(*Pages[1], u"After"), nullptr);
}

TEST(WordLineFaults, StyleRefInHeadersShowsTheHeadingOfItsOwnPage) {
  TWordModel M;
  auto Heading = std::make_unique<TkvStyle>("Heading1");
  Heading->StyleName = "heading 1";
  Heading->StyleType = stParagraph;
  Heading->ParagraphProperties = std::make_unique<TkvParagraphProperties>();
  Heading->RunProperties = std::make_unique<TkvRunProperties>();
  M.Mediator.WordStyles->Add(std::move(Heading));
  TkvSection* S = M.Section();
  S->IsEvenOddHeaders = true;
  S->PageMargin->Header = 30;
  M.AddTo(S->DefaultPageHeader.get(),
          TWordModel::MakePara({TWordModel::Run(u"Odd: "),
                                TWordModel::Field(u" STYLEREF  \"Heading 1\" \\* Upper ")}));
  M.AddTo(S->EvenPageHeader.get(), TWordModel::MakePara({TWordModel::Run(u"Even: "),
                                                         TWordModel::Field(u"STYLEREF 1")}));
  // Chapter 2 takes two pages; page 3 has no heading of its own.
  const int32_t Pages[] = {1, 2, 1};
  for (int32_t C = 0; C < 3; ++C) {
    M.Para(u"Chapter " + std::u16string(1, u'1' + C),
           [](TkvParagraphProperties& P) { P.StyleID = "Heading1"; });
    for (int32_t K = 0; K < Pages[C]; ++K) M.Para(C == 2 && K + 1 == Pages[C] ? u"Text" : u"Text\f");
  }
  auto Laid = M.Layout();
  ASSERT_EQ(Laid.size(), 4u);
  const char* Expected[] = {"Odd: CHAPTER 1", "Even: Chapter 2", "Odd: CHAPTER 2", "Even: Chapter 3"};
  for (size_t I = 0; I < 4; ++I) {
    std::string Header;
    for (const auto& T : Record(*Laid[I]).Texts)
      if (T.Top < 96) Header += Narrow(T.Text);
    EXPECT_EQ(Header, Expected[I]) << "page " << I + 1;
  }
}

TEST(WordLineFaults, ExtremePositionsAndIndentsEnd) {
  // Values a file can carry, at the ends of the integer range: the layout ends, without
  // arithmetic overflow, and the text after them is laid out.
  struct TCase {
    const char* Name;
    std::function<void(TWordModel&)> Build;
  };
  auto Picture = [](int32_t Offset, int32_t W, int32_t H) {
    auto* I = new TkvWordImage(static_cast<TStream*>(nullptr));
    I->SetWidth(W);
    I->SetHeight(H);
    I->EffectRectangle.Left = Offset;
    auto* R = new TkvRun();
    R->Add(I);
    return TWordModel::MakePara({TWordModel::Run(u"before "), R, TWordModel::Run(u" after")});
  };
  const TCase Cases[] = {
      {"picture offset INT_MIN", [&](TWordModel& M) { M.Para(Picture(INT_MIN, 20, 20)); }},
      {"picture offset INT_MAX", [&](TWordModel& M) { M.Para(Picture(INT_MAX, 20, 20)); }},
      {"picture size INT_MAX", [&](TWordModel& M) { M.Para(Picture(0, INT_MAX, INT_MAX)); }},
      {"line spacing INT_MAX",
       [](TWordModel& M) {
         M.Para(u"spaced", [](TkvParagraphProperties& P) {
           P.LineSpacing = INT_MAX - 1;
           P.LineSpacingRule = srAuto;
         });
       }},
      {"exact line spacing INT_MAX",
       [](TWordModel& M) {
         M.Para(u"spaced", [](TkvParagraphProperties& P) {
           P.LineSpacing = INT_MAX - 1;
           P.LineSpacingRule = srExact;
         });
       }},
      {"indents", [](TWordModel& M) {
         M.Para(u"indented", [](TkvParagraphProperties& P) {
           P.LeftIndent = -999999999;
           P.RightIndent = INT_MAX - 1;
           P.FirstLineIndent = INT_MIN + 1;
         });
       }},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    C.Build(M);
    M.Para(u"The end");
    try {
      auto Pages = M.Layout(20);
      EXPECT_LT(Pages.size(), 20u) << C.Name;
    } catch (const ExLayoutError& E) {
      EXPECT_NE(std::string(E.what()).find("does not fit"), std::string::npos) << C.Name;
    }
  }
}

}  // namespace
