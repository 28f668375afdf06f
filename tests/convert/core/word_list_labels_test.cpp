// List labels in the Word layout: the text after a label starts at the hanging indent while
// the label ends before it, and at the next tab stop past the label when the label ends
// there or reaches past it (as the tab after Word's label goes on); without tab stops 10
// pixels after the label, so a label never runs into its text; a level whose label is
// empty sets no word apart.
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
// (and the label's alignment and the document's default tab stop given) and gives where
// its label and its first word stand.
TPlaced PlaceLabel(int32_t AHanging, TkvHAlignment AAlign = haLeft, int32_t ADefaultTab = 0) {
  TWordModel M;
  M.DecimalList(1);
  M.Mediator.DefaultTabStop = ADefaultTab;
  M.Mediator.ConcreteNumbers[1]->GetNumberingLevel(0)->ParagraphProperties->Hanging = AHanging;
  M.Mediator.ConcreteNumbers[1]->GetNumberingLevel(0)->HAlignment = AAlign;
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

TEST(WordListLabels, TextStartsAtTheIndentTheNextStopPastTheLabelOrTenPixelsAfterIt) {
  // The label's own width, measured with room to spare.
  const TPlaced Wide = PlaceLabel(40);
  ASSERT_GE(Wide.LabelLeft, 0);
  ASSERT_GE(Wide.TextLeft, 0);
  const int32_t LabelW = Wide.LabelRight - Wide.LabelLeft;
  ASSERT_GT(LabelW, 0);
  EXPECT_EQ(Wide.TextLeft, Wide.LabelLeft + 40);
  // The list's left indent is 48 pixels from the region's left edge; default tab stops
  // every 48 pixels from that edge.
  const int32_t RegionLeft = Wide.LabelLeft + 40 - 48;
  enum TWhere { wIndent, wNextStop, wTenAfter };
  const struct {
    int32_t Hanging;
    TkvHAlignment Align;
    int32_t DefaultTab;
    TWhere Where;
  } Cases[] = {
      {LabelW + 3, haLeft, 48, wIndent},    // the label ends before the indent
      {LabelW, haLeft, 48, wNextStop},      // the label ends exactly where the text would start
      {LabelW - 3, haLeft, 48, wNextStop},  // the label reaches past the indent
      {0, haRight, 48, wNextStop},          // a right-aligned label ends at its indent
      {24, haRight, 48, wIndent},
      {LabelW, haLeft, 0, wTenAfter},  // no default stops: a gap after the label
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Hanging << " " << C.Align << " " << C.DefaultTab);
    const TPlaced P = PlaceLabel(C.Hanging, C.Align, C.DefaultTab);
    ASSERT_GE(P.TextLeft, 0);
    EXPECT_EQ(P.LabelRight - P.LabelLeft, LabelW);
    const int32_t Indent = RegionLeft + 48;  // where the text starts below the first line
    switch (C.Where) {
      case wIndent:
        EXPECT_EQ(P.TextLeft, Indent);
        break;
      case wNextStop:
        EXPECT_GE(P.LabelRight, Indent);
        EXPECT_EQ(P.TextLeft, RegionLeft + 96);
        break;
      case wTenAfter:
        EXPECT_EQ(P.TextLeft, P.LabelRight + 10);
        break;
    }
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
