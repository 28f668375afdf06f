// List labels in the Word layout: the text after a label starts at the hanging indent while
// the label ends before it, and 10 pixels after the label once the label reaches it, so a
// label never runs into its text; a level whose label is empty sets no word apart.
#include <gtest/gtest.h>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

struct TPlaced {
  int32_t LabelLeft = -1, LabelRight = -1, TextLeft = -1;
};

// Lays out one numbered paragraph "Item" with the list's hanging indent set to AHanging
// and gives where its label and its first word stand.
TPlaced PlaceLabel(int32_t AHanging) {
  TWordModel M;
  M.DecimalList(1);
  M.Mediator.ConcreteNumbers[1]->GetNumberingLevel(0)->ParagraphProperties->Hanging = AHanging;
  M.Para(u"Item", [](TkvParagraphProperties& P) {
    P.NumberID = 1;
    P.NumberLevel = 0;
  });
  auto Pages = M.Layout(1);
  TPlaced R;
  if (Pages.empty()) return R;
  std::vector<TkvTextLine*> Lines;
  for (TkvDocItem* I : Pages[0]->GetPageElements()) {
    if (auto* L = dynamic_cast<TkvTextLine*>(I)) Lines.push_back(L);
    if (auto* C = dynamic_cast<TkvColumn*>(I))
      for (TkvDocItem* K : C->Items())
        if (auto* L = dynamic_cast<TkvTextLine*>(K)) Lines.push_back(L);
  }
  for (TkvTextLine* L : Lines)
    for (TkvDocItem* K : L->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(K)) {
        if (T->Text == u"1.") {
          R.LabelLeft = T->GetX();
          R.LabelRight = T->GetX() + T->GetWidth();
        } else if (T->Text == u"Item") {
          R.TextLeft = T->GetX();
        }
      }
  return R;
}

TEST(WordListLabels, TextStartsAtTheIndentOrTenPixelsAfterTheLabel) {
  // The label's own width, measured with room to spare.
  const TPlaced Wide = PlaceLabel(40);
  ASSERT_GE(Wide.LabelLeft, 0);
  ASSERT_GE(Wide.TextLeft, 0);
  const int32_t LabelW = Wide.LabelRight - Wide.LabelLeft;
  ASSERT_GT(LabelW, 0);
  EXPECT_EQ(Wide.TextLeft, Wide.LabelLeft + 40);
  const struct {
    int32_t Hanging;
    bool AfterLabel;  // the text stands 10 pixels after the label, not at the indent
  } Cases[] = {
      {LabelW + 3, false},  // the label ends before the indent
      {LabelW, true},       // the label ends exactly where the text would start
      {LabelW - 3, true},   // the label reaches past the indent
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Hanging);
    const TPlaced P = PlaceLabel(C.Hanging);
    ASSERT_GE(P.TextLeft, 0);
    EXPECT_EQ(P.LabelRight - P.LabelLeft, LabelW);
    EXPECT_EQ(P.TextLeft, C.AfterLabel ? P.LabelRight + 10 : P.LabelLeft + C.Hanging);
    EXPECT_GT(P.TextLeft, P.LabelRight);
  }
}

// The left edges of the words of a one-paragraph document "Annual review of works", numbered
// by a level with the given label text and hanging indent, or not numbered (ALevelText null).
std::vector<int32_t> WordLefts(const char16_t* ALevelText, int32_t AHanging) {
  TWordModel M;
  M.DecimalList(1);
  TkvNumberLevel* L = M.Mediator.ConcreteNumbers[1]->GetNumberingLevel(0);
  if (ALevelText) L->LevelText = ALevelText;
  L->ParagraphProperties->Hanging = AHanging;
  M.Para(u"Annual review of works", [&](TkvParagraphProperties& P) {
    if (!ALevelText) return;
    P.NumberID = 1;
    P.NumberLevel = 0;
  });
  std::vector<int32_t> R;
  auto Pages = M.Layout(1);
  if (Pages.empty()) return R;
  auto Take = [&](TkvTextLine* Line) {
    for (TkvDocItem* K : Line->Items())
      if (auto* T = dynamic_cast<TkvTextitem*>(K))
        if (T->Text != u"" && T->Text != u" " && T->Text.find(u'%') == std::u16string::npos)
          R.push_back(T->GetX());
  };
  for (TkvDocItem* I : Pages[0]->GetPageElements()) {
    if (auto* Line = dynamic_cast<TkvTextLine*>(I)) Take(Line);
    if (auto* C = dynamic_cast<TkvColumn*>(I))
      for (TkvDocItem* K : C->Items())
        if (auto* Line = dynamic_cast<TkvTextLine*>(K)) Take(Line);
  }
  return R;
}

TEST(WordListLabels, AnEmptyLabelSetsNoWordApart) {
  // The gaps between the words as an unnumbered paragraph has them.
  const std::vector<int32_t> Plain = WordLefts(nullptr, 0);
  ASSERT_EQ(Plain.size(), 4u);
  for (const int32_t Hanging : {0, 24}) {
    SCOPED_TRACE(Hanging);
    const std::vector<int32_t> Empty = WordLefts(u"", Hanging);
    ASSERT_EQ(Empty.size(), 4u);
    for (size_t I = 1; I < 4; ++I)
      EXPECT_EQ(Empty[I] - Empty[I - 1], Plain[I] - Plain[I - 1]) << "gap before word " << I;
  }
  // A label that is there still sets the text apart: label, then the four words.
  const std::vector<int32_t> Labelled = WordLefts(u"%1.", 0);
  ASSERT_EQ(Labelled.size(), 5u);
  EXPECT_GT(Labelled[1] - Labelled[0], 0);
  for (size_t I = 2; I < 5; ++I)
    EXPECT_EQ(Labelled[I] - Labelled[I - 1], Plain[I - 1] - Plain[I - 2]) << I;
}

}  // namespace
