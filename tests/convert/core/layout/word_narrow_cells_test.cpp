// Table cells narrower than a character keep every character: a word that a cell cannot
// hold even the first letter of stays one item and reaches past the cell on a line of its
// own (it is not cut into an item a character, nor dropped after the cell's first line);
// a cell that holds a few letters still breaks a long word into pieces that fit.
#include <gtest/gtest.h>

#include <string>

#include "tests/convert/core/WordModelBuilder.h"

namespace vellumo::kvconv {
namespace {

using namespace wordtest;

// The characters of a text other than blanks and tabs, in order.
std::string Ink(const std::u16string& S) {
  std::string R;
  for (char16_t C : S)
    if (C != u' ' && C != u'\t') R += C < 128 ? char(C) : '?';
  return R;
}
std::string Ink(const std::string& S) {
  std::string R;
  for (char C : S)
    if (C != ' ') R += C;
  return R;
}

struct TLaidOut {
  std::string Text;   // every page's painted text, blanks left out
  size_t Items = 0;   // text items on the pages' lines
  size_t Pages = 0;
};

TLaidOut LayOut(TWordModel& M) {
  TLaidOut R;
  auto Pages = M.Layout(50);
  R.Pages = Pages.size();
  for (auto& P : Pages) {
    R.Text += Ink(PageText(*P));
    for (TkvTextLine* L : Lines(*P))
      for (TkvDocItem* I : L->Items())
        if (dynamic_cast<TkvTextitem*>(I)) ++R.Items;
  }
  return R;
}

TEST(WordNarrowCells, EveryCharacterOfCellsNarrowerThanALetterIsLaidOut) {
  const std::u16string Texts[] = {
      u"The quick brown fox jumps over the lazy dog",
      u"tab\tseparated\twords and more",
      u"a word past a tab: \tsupercalifragilistic",
      u"wide \U0001D49C letters",  // a letter of two code units
  };
  // Rows of more cells than share the region's width among them (a cell stays as narrow as
  // the file makes it when a share would be under 16 pixels).
  std::vector<int32_t> Hairs(50, 1), HairsAndWide(49, 1);
  HairsAndWide.push_back(300);
  const struct {
    const char* Label;
    std::vector<int32_t> Widths;
  } Cases[] = {
      {"fifty cells a pixel wide", Hairs},
      {"600 cells of no width, given a pixel each", std::vector<int32_t>(600, 0)},
      {"hairs and a wide cell", HairsAndWide},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    for (const std::u16string& Text : Texts) {
      TWordModel M;
      M.Para(u"Before");
      M.Table(2, C.Widths, [&](int32_t, int32_t) { return Text; });
      M.Para(u"After");
      std::string Want = "Before";
      for (size_t K = 0; K < 2 * C.Widths.size(); ++K) Want += Ink(Text);
      Want += "After";
      const TLaidOut R = LayOut(M);
      EXPECT_EQ(R.Text, Want);
      EXPECT_EQ(R.Pages, 1u);
      // An item a word (tabs and blanks part the words), not one a character.
      size_t Words = 0;
      bool In = false;
      for (char16_t Ch : Text) {
        const bool Part = Ch == u' ' || Ch == u'\t';
        if (!Part && !In) ++Words;
        In = !Part;
      }
      EXPECT_LE(R.Items, 2 + 2 * C.Widths.size() * Words);
    }
  }
}

// A cell of a few letters' width breaks a word longer than that into pieces that fit, a
// line each, and loses none of them.
TEST(WordNarrowCells, ACellOfAFewLettersBreaksLongWordsWithoutLoss) {
  TWordModel M;
  const std::u16string Word = u"pneumonoultramicroscopicsilicovolcanoconiosis";
  M.Table(1, {30}, [&](int32_t, int32_t) { return Word + u" " + Word; });
  auto Pages = M.Layout(5);
  ASSERT_EQ(Pages.size(), 1u);
  std::string Got;
  size_t Lines = 0;
  for (TkvTextLine* L : wordtest::Lines(*Pages[0])) {
    const std::string T = Ink(LineText(L));
    if (T.empty()) continue;
    ++Lines;
    Got += T;
  }
  EXPECT_EQ(Got, Ink(Word + u" " + Word));
  // Pieces of a few letters each: many lines, fewer than one a letter.
  EXPECT_GT(Lines, 2 * Word.size() / 10);
  EXPECT_LT(Lines, 2 * Word.size());
}

// A table far wider than its region is scaled down to it whole: a cell scaled to less than
// half its width keeps its side margins in proportion, so that a cell of a couple of
// letters' width still holds its words (margins of full width would leave it less than a
// letter, and the word would cover the cells beside). Every word is laid out, each piece
// inside its own cell.
TEST(WordNarrowCells, ATableScaledToItsRegionKeepsItsTextInsideItsCells) {
  const struct {
    const char* Label;
    int32_t Own;  // each cell's own width, in pixels
  } Cases[] = {{"cells of 200 pixels", 200}, {"cells of 60 pixels", 60}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    TWordModel M;
    const TkvSection& S = *M.Section();
    const int32_t Region =
        S.PageWidth - (S.PageMargin ? S.PageMargin->Left + S.PageMargin->Right : 0);
    // So many cells that each is scaled to about 22 pixels: room for a letter or two
    // with no margins, and none for the first letter after margins of 7 pixels a side.
    const size_t Count = size_t(Region / 22);
    TkvTable* T = M.Table(1, std::vector<int32_t>(Count, C.Own),
                          [](int32_t, int32_t) { return std::u16string(u"wow"); });
    // Margins of 7 pixels a side, as a Word file's cells have them.
    for (auto& Cell : T->Rows[0]->Cells) {
      auto Margins = std::make_unique<TkvMargin>();
      Margins->Left = Margins->Right = 7;
      Cell->TableCellProperties->CellMargins = std::move(Margins);
    }
    auto Pages = M.Layout(5);
    ASSERT_EQ(Pages.size(), 1u);
    std::string Want;
    for (size_t K = 0; K < Count; ++K) Want += "wow";
    EXPECT_EQ(Ink(PageText(*Pages[0])), Want);
    const auto& Cells = T->Rows[0]->Cells;
    size_t Pieces = 0, Outside = 0;
    for (TkvTextLine* L : Lines(*Pages[0]))
      for (TkvDocItem* I : L->Items()) {
        auto* X = dynamic_cast<TkvTextitem*>(I);
        if (!X || Ink(X->Text).empty()) continue;
        // The cell the piece starts in holds it whole.
        const TkvTableCell* In = nullptr;
        for (const auto& Cell : Cells)
          if (Cell->StartX <= X->GetX() && X->GetX() < Cell->StartX + Cell->ActCellWidth)
            In = Cell.get();
        ++Pieces;
        if (!In || X->GetX() + X->GetWidth() > In->StartX + In->ActCellWidth) ++Outside;
      }
    EXPECT_GE(Pieces, Count);
    EXPECT_EQ(Outside, 0u);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
