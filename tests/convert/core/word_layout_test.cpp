// The Word layout engine on models built in code, in Liberation faces: paragraph spacing,
// tabs, breaks, alignment, fields, sections and columns, tables split over pages,
// drawings, headers and footers, page borders, and hostile models that must end.
#include <gtest/gtest.h>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

using TProps = std::function<void(TkvParagraphProperties&)>;

void CollectLines(TkvDocItem* I, std::vector<TkvTextLine*>& Out) {
  if (auto* L = dynamic_cast<TkvTextLine*>(I)) {
    Out.push_back(L);
  } else if (auto* C = dynamic_cast<TkvColumn*>(I)) {
    for (TkvDocItem* K : C->Items()) CollectLines(K, Out);
  } else if (auto* H = dynamic_cast<TkvHeaderFooterElement*>(I)) {
    for (TkvDocItem* K : H->layoutedElements()) CollectLines(K, Out);
  }
}

std::vector<TkvTextLine*> Lines(TkvWordPage& P) {
  std::vector<TkvTextLine*> R;
  for (TkvDocItem* I : P.GetPageElements()) CollectLines(I, R);
  return R;
}

std::string LineText(TkvTextLine* L) {
  std::string S;
  for (TkvDocItem* I : L->Items())
    if (auto* T = dynamic_cast<TkvTextitem*>(I)) S += Narrow(T->Text);
  return S;
}

TkvTextitem* FindItem(TkvWordPage& P, const std::u16string& Text) {
  for (TkvTextLine* L : Lines(P))
    for (TkvDocItem* I : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I); T && T->Text == Text) return T;
  return nullptr;
}

TkvTextLine* LineWith(TkvWordPage& P, const std::u16string& Text) {
  for (TkvTextLine* L : Lines(P))
    for (TkvDocItem* I : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(I); T && T->Text == Text) return L;
  return nullptr;
}

// ---------------------------------------------------------------- paragraphs

TEST(WordLayout, SpaceAfterAndBeforeCollapse) {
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
    EXPECT_EQ(A->GetY(), 96);
    EXPECT_EQ(B->GetY() - (A->GetY() + A->LineHeight), Contextual ? 0 : 12);
  }
}

TEST(WordLayout, TabsAndBreaks) {
  TWordModel M;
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
  M.Para(u"Q\tWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW", Right);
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
  EXPECT_NE(FindItem(P, u"one"), nullptr);
  EXPECT_EQ(FindItem(P, u"two"), nullptr);
  EXPECT_NE(FindItem(*Pages[1], u"two"), nullptr) << "the page break moves the rest on";
}

TEST(WordLayout, EmptyParagraphJustificationAndAlignment) {
  TWordModel M;
  M.Para(u"Top");
  M.Para(new TkvParagraph());
  M.Para(u"After");
  std::u16string Long;
  for (int I = 0; I < 40; ++I) Long += u"word" + std::u16string(1, u'a' + I % 26) + u" ";
  M.Para(Long + u"end", [](TkvParagraphProperties& P) { P.SetHAlignment(haJustify); });
  M.Para(u"Centre", [](TkvParagraphProperties& P) { P.SetHAlignment(haCenter); });
  M.Para(u"Right", [](TkvParagraphProperties& P) { P.SetHAlignment(haRight); });
  auto Pages = M.Layout();
  ASSERT_EQ(Pages.size(), 1u);
  TkvWordPage& P = *Pages[0];
  TkvTextLine* Top = LineWith(P, u"Top");
  TkvTextLine* After = LineWith(P, u"After");
  TkvFont Mark;
  Mark.Name = "Times New Roman";
  Mark.Size = 10;
  const int32_t Pilcrow = MeasureTextInFont(M.Engine->Canvas(), Mark, u"\u00B6").cy;
  EXPECT_GT(Pilcrow, 10);
  EXPECT_EQ(After->GetY(), Top->GetY() + Top->LineHeight + Pilcrow)
      << "an empty paragraph's height";
  // Justified: every line but the last reaches the right edge; the last keeps its gaps.
  std::vector<TkvTextLine*> J;
  for (TkvTextLine* L : Lines(P))
    if (LineText(L).find("word") != std::string::npos) J.push_back(L);
  ASSERT_GE(J.size(), 3u);
  for (size_t I = 0; I + 1 < J.size(); ++I) {
    auto* Last = static_cast<TkvTextitem*>(J[I]->GetItem(J[I]->GetCount() - 1));
    const int32_t Space =
        MeasureTextInFont(M.Engine->Canvas(), *Last->RunProperties->GetFont(), u" ").cx;
    EXPECT_NEAR(Last->GetX() + Last->GetWidth() - Space, 720, 1) << I;
  }
  TkvTextLine* LastLine = J.back();
  for (int32_t K = 1; K < LastLine->GetCount(); ++K) {
    TkvDocItem* A = LastLine->GetItem(K - 1);
    EXPECT_EQ(LastLine->GetItem(K)->GetX(), A->GetX() + A->GetWidth())
        << "the last line is not stretched";
  }
  TkvTextitem* C = FindItem(P, u"Centre");
  EXPECT_NEAR(C->GetX() - 96, 720 - (C->GetX() + C->GetWidth()), 1);
  TkvTextitem* R = FindItem(P, u"Right");
  EXPECT_EQ(R->GetX() + R->GetWidth(), 720);
}

}  // namespace
