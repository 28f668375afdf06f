// List labels in the Word layout: the text after a label starts at the hanging indent while
// the label ends before it, and 10 pixels after the label once the label reaches it, so a
// label never runs into its text.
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

}  // namespace
