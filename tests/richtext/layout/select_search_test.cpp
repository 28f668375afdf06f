// Text search: case, whole words, phrases over several items of one line, backwards,
// continuing from a hit, and hits inside table cells.
#include <gtest/gtest.h>

#include <tuple>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/layout/SelectionDocs.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::layouttests;

namespace {

using TBounds = std::tuple<int32_t, int32_t, int32_t, int32_t>;

TBounds Bounds(TCustomQLFormattedData& D) {
  int32_t SI, SO, EI, EO;
  D.GetSelectionBounds(SI, SO, EI, EO, false);
  return {SI, SO, EI, EO};
}

// 0 "one " and 1 bold "two" on a line; 2 "three"; 3 "Abc" as 8-bit text; 4 "pic", 5 a
// picture and 6 "ture swordfish sword" on one line.
struct TSearchDoc : TSelDoc {
  TSearchDoc() {
    D.AddNL(u"one ", 0, 0);
    D.AddNL(u"two", 1, -1);
    D.AddNL(u"three", 0, 0);
    D.AddNLR("Abc", 2, 0);
    EXPECT_FALSE(D.GetItem(3)->ItemOptions.Has(qlioUnicode));
    D.AddNL(u"pic", 0, 0);
    AddPicture(10, 10);
    D.AddNL(u"ture swordfish sword", 0, -1);
    Format();
  }
};

std::string Wide(const std::u16string& S) { return QLUnicodeStringToRaw(S); }

}  // namespace

TEST(Search, CasesFromTheStart) {
  struct Case {
    std::string S;
    bool Down, MatchCase, WholeWord, Unicode, MultiItem;
    bool Found;
    TBounds Want;
    const char* What;
  } Cases[] = {
      {"ABC", true, false, false, false, false, true, {3, 1, 3, 4}, "ANSI, any case"},
      {"ABC", true, true, false, false, false, false, {}, "ANSI, matching case"},
      {Wide(u"aBC"),
       true,
       false,
       false,
       true,
       false,
       true,
       {3, 1, 3, 4},
       "Unicode search of an 8-bit item"},
      {"THREE",
       true,
       false,
       false,
       false,
       false,
       true,
       {2, 1, 2, 6},
       "ANSI search of a Unicode item"},
      {"e two",
       true,
       false,
       false,
       false,
       true,
       true,
       {0, 3, 1, 4},
       "a phrase over two styled items of one line"},
      {"e two", true, false, false, false, false, false, {}, "the same without MultiItem"},
      {"twothree", true, false, false, false, true, false, {}, "not across a line start"},
      {"picture", true, false, false, false, true, false, {}, "not across a picture"},
      {"ture s", true, false, false, false, true, true, {6, 1, 6, 7}, "after the picture"},
      {"sword", true, false, true, false, false, true, {6, 16, 6, 21}, "whole words"},
      {"sword", true, false, false, false, false, true, {6, 6, 6, 11}, "part of a word"},
      {"sword",
       false,
       false,
       false,
       false,
       false,
       true,
       {6, 21, 6, 16},
       "backwards: the last one, anchored at its end"},
      {"e two", false, false, false, false, true, true, {1, 4, 0, 3}, "backwards over two items"},
      {"o", false, false, false, false, true, true, {6, 19, 6, 18}, "backwards, the last one"},
      {"", true, false, false, false, false, false, {}, "an empty string"},
      {std::string("a\0b", 3),
       true,
       false,
       false,
       true,
       false,
       false,
       {},
       "UTF-16 bytes of odd length"},
  };
  for (const Case& C : Cases) {
    TSearchDoc T;
    const bool Found =
        T.D.SearchTextR(C.S, C.Down, C.MatchCase, C.WholeWord, true, C.Unicode, C.MultiItem, false);
    EXPECT_EQ(Found, C.Found) << C.What;
    if (C.Found)
      EXPECT_EQ(Bounds(T.D), C.Want) << C.What;
    else
      EXPECT_FALSE(T.D.SelectionExists(false, false)) << C.What << ": nothing selected";
  }
}

TEST(Search, ContinuesFromTheSelection) {
  TSearchDoc T;
  ASSERT_TRUE(T.D.SearchTextR("sword", true, false, false, true, false, false, false));
  EXPECT_EQ(Bounds(T.D), TBounds(6, 6, 6, 11));
  // From the end of the hit, then with SmartStart (one character after the hit's start).
  ASSERT_TRUE(T.D.SearchTextR("sword", true, false, false, false, false, false, false));
  EXPECT_EQ(Bounds(T.D), TBounds(6, 16, 6, 21));
  EXPECT_FALSE(T.D.SearchTextR("sword", true, false, false, false, false, false, false));
  EXPECT_EQ(Bounds(T.D), TBounds(6, 16, 6, 21)) << "a failed search keeps the selection";
  // Backwards with SmartStart: the hit before the selected one.
  ASSERT_TRUE(T.D.SearchTextR("sword", false, false, false, false, false, false, true));
  EXPECT_EQ(Bounds(T.D), TBounds(6, 11, 6, 6));
  // Overlapping hits are found with SmartStart.
  TSelDoc O;
  O.D.AddNL(u"xaaax", 0, 0);
  O.Format();
  ASSERT_TRUE(O.D.SearchTextR("aa", true, false, false, true, false, false, true));
  EXPECT_EQ(Bounds(O.D), TBounds(0, 2, 0, 4));
  ASSERT_TRUE(O.D.SearchTextR("aa", true, false, false, false, false, false, true));
  EXPECT_EQ(Bounds(O.D), TBounds(0, 3, 0, 5));
}

TEST(Search, AHitInATableCellChoosesTheCell) {
  TRTFViewer V(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 before\\par"
      "\\trowd\\cellx2000\\cellx4000\\intbl alpha\\cell beta\\cell\\row"
      "\\pard after beta\\par}");
  auto& D = V.D();
  const int32_t TableNo = LastTableItemNo(D);
  ASSERT_GE(TableNo, 0);
  auto* Table = static_cast<TQLTableItemInfo*>(D.GetItem(TableNo));
  TQLTableCellData* Cell = Table->GetCell(0, 1);
  ASSERT_NE(Cell, nullptr);

  ASSERT_TRUE(V.Q.SearchTextA("BETA", {qlsroDown, qlsroFromStart}));
  EXPECT_EQ(D.GetChosenQLData(), Cell);
  EXPECT_EQ(D.GetChosenItem(), Table);
  EXPECT_EQ(Bounds(*Cell), TBounds(0, 1, 0, 5));
  EXPECT_TRUE(D.SelectionExists(false, false));
  EXPECT_EQ(V.Q.GetSelTextA(), "beta");
  // On from the cell: the next hit is in the document after the table.
  ASSERT_TRUE(V.Q.SearchTextA("beta", {qlsroDown}));
  EXPECT_EQ(D.GetChosenQLData(), nullptr);
  EXPECT_FALSE(Cell->SelectionExists(false, false));
  EXPECT_EQ(Bounds(D), TBounds(TableNo + 1, 7, TableNo + 1, 11));
  // And back into the cell.
  ASSERT_TRUE(V.Q.SearchTextW(u"beta", {qlsroSmartStart}));
  EXPECT_EQ(D.GetChosenQLData(), Cell);
  EXPECT_EQ(Bounds(*Cell), TBounds(0, 5, 0, 1));
  // Clearing the viewer frees the cell: nothing of it is left chosen.
  V.Q.Clear();
  EXPECT_EQ(D.GetChosenQLData(), nullptr);
  EXPECT_FALSE(V.Q.SelectionExists());
  EXPECT_FALSE(V.Q.SearchTextA("beta", {qlsroDown}));
}

TEST(Search, TabItems) {
  TSelDoc T;
  T.D.AddNL(u"a", 0, 0);
  auto Tab = std::make_unique<TQLTabItemInfo>();
  Tab->ParaNo = -1;
  T.D.AddItem(u"", std::move(Tab));
  T.D.AddNL(u"b", 0, -1);
  T.Format();
  ASSERT_EQ(T.D.GetItem(1)->StyleNo, qlsTab);
  ASSERT_TRUE(T.D.SearchTextR("\t", true, false, false, true, false, false, false));
  EXPECT_EQ(Bounds(T.D), TBounds(1, 0, 1, 1));
  ASSERT_TRUE(T.D.SearchTextR("a\tb", true, false, false, true, false, true, false));
  EXPECT_EQ(Bounds(T.D), TBounds(0, 1, 2, 2));
  ASSERT_TRUE(T.D.SearchTextR("\tb", false, false, false, true, false, true, false));
  EXPECT_EQ(Bounds(T.D), TBounds(2, 2, 1, 0));
  // An empty selection is dropped and the search starts at the top; from the end of the
  // found tab there is no other.
  T.D.SetSelectionBounds(1, 0, 1, 0);
  ASSERT_TRUE(T.D.SearchTextR("\t", true, false, false, false, false, false, false));
  EXPECT_EQ(Bounds(T.D), TBounds(1, 0, 1, 1));
  EXPECT_FALSE(T.D.SearchTextR("\t", true, false, false, false, false, false, false));
}

TEST(Search, HitsAreScrolledIntoViewAndSearchesStartInTheVisibleArea) {
  std::string RTF = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0 ";
  for (int i = 0; i < 60; ++i) RTF += "line " + std::to_string(i) + "\\par ";
  RTF += "}";
  TRTFViewer V(RTF, 300, 100);
  TQuilletQLData& D = V.Q.Data();
  ASSERT_EQ(D.GetVOffs(), 0);
  auto ExpectShown = [&](int32_t ItemNo) {
    const TQLDrawLineInfo* DI = D.DrawItems[D.FSelStartNo];
    EXPECT_EQ(DI->ItemNo, ItemNo);
    EXPECT_GE(DI->Top, D.GetVOffs());
    EXPECT_LE(DI->Top + DI->Height, D.GetVOffs() + D.GetHeight());
  };
  ASSERT_TRUE(V.Q.SearchTextA("line 50", {qlsroDown}));
  ExpectShown(50);
  // Without a selection a search starts in the visible area: forwards from its first item,
  // backwards from its last.
  const int32_t First = D.GetFirstItemVisible(), Last = D.GetLastItemVisible();
  EXPECT_GT(First, 40);
  EXPECT_LT(First, 50);
  EXPECT_GT(Last, 50);
  EXPECT_LT(Last, 60);
  V.Q.Deselect();
  ASSERT_TRUE(V.Q.SearchTextA("line", {qlsroDown}));
  EXPECT_EQ(D.DrawItems[D.FSelStartNo]->ItemNo, First);
  V.Q.Deselect();
  ASSERT_TRUE(V.Q.SearchTextA("line", {}));
  EXPECT_EQ(D.DrawItems[D.FSelStartNo]->ItemNo, Last);
  // Back up for a hit above the view.
  ASSERT_TRUE(V.Q.SearchTextA("line 2", {qlsroDown, qlsroFromStart}));
  ExpectShown(2);
}

TEST(Search, ATableThatStartsTheDocumentIsSearchedFromTheStart) {
  TRTFViewer V(
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Mono;}}\\f0"
      "\\trowd\\cellx2000\\cellx4000\\intbl one\\cell two\\cell\\row\\pard two\\par}");
  auto* Table = dynamic_cast<TQLTableItemInfo*>(V.D().GetItem(0));
  ASSERT_NE(Table, nullptr);
  ASSERT_TRUE(V.Q.SearchTextA("two", {qlsroDown, qlsroFromStart}));
  EXPECT_EQ(V.D().GetChosenQLData(), Table->GetCell(0, 1));
  // Backwards from the end: the text after the table, then the cell.
  ASSERT_TRUE(V.Q.SearchTextA("two", {qlsroFromStart}));
  EXPECT_EQ(V.D().GetChosenQLData(), nullptr);
  EXPECT_EQ(Bounds(V.D()), TBounds(1, 4, 1, 1));
  ASSERT_TRUE(V.Q.SearchTextA("two", {qlsroSmartStart}));
  EXPECT_EQ(V.D().GetChosenQLData(), Table->GetCell(0, 1));
  EXPECT_FALSE(V.Q.SearchTextA("two", {qlsroSmartStart}));
}
