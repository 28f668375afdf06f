// Table rows that break across pages: each cell goes on where it stopped, nothing is laid
// out twice or lost, and layouts that can make no progress end with an error instead of
// making pages for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

// A cell paragraph of ALines lines "<Tag>0", "<Tag>1", ... (line breaks between them).
TkvParagraph* NumberedLines(const std::u16string& ATag, int32_t ALines) {
  auto* P = new TkvParagraph();
  for (int32_t I = 0; I < ALines; ++I) {
    std::u16string T = I ? u"\n" + ATag : ATag;
    for (char C : std::to_string(I)) T += char16_t(C);
    P->Add(TWordModel::Run(T));
  }
  return P;
}

// How often each painted text appears over all pages.
std::map<std::string, int32_t> Painted(std::vector<std::unique_ptr<TkvWordPage>>& APages) {
  std::map<std::string, int32_t> R;
  for (auto& P : APages)
    for (const auto& T : Record(*P).Texts) ++R[Narrow(T.Text)];
  return R;
}

// A table of one row per entry of ACells[row], each cell holding that many lines.
TkvTable* LinesTable(TWordModel& M, const std::vector<std::vector<int32_t>>& ACells) {
  TkvTable* T = M.Table(
      static_cast<int32_t>(ACells.size()), std::vector<int32_t>(ACells[0].size(), 200),
      [](int32_t, int32_t) { return std::u16string(); }, false);
  for (size_t R = 0; R < ACells.size(); ++R)
    for (size_t C = 0; C < ACells[R].size(); ++C) {
      TkvTableCell* Cell = T->Rows[R]->Cells[C].get();
      delete Cell->DocItems[0];
      Cell->DocItems.clear();
      std::u16string Tag = u"r";
      for (char K : std::to_string(R)) Tag += char16_t(K);
      Tag += char16_t(u'a' + C);
      Tag += u'x';
      Cell->InsertItem(NumberedLines(Tag, ACells[R][C]));
    }
  return M.AddTable(T);
}

TEST(WordTableBreak, CellsOfABreakingRowGoOnWhereEachStopped) {
  // Cells ending on different pages: the short one is done on page 1, the long ones go on.
  struct TCase {
    const char* Name;
    std::vector<std::vector<int32_t>> Cells;
    size_t MinPages, MaxPages;
  };
  const TCase Cases[] = {
      {"short beside long", {{5, 120}}, 3, 3},
      {"three endings", {{70, 10, 160}}, 4, 4},
      {"taller than ten pages", {{600, 3}}, 11, 13},
      {"breaking row between rows", {{2, 2}, {90, 40}, {2, 2}}, 2, 3},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    LinesTable(M, C.Cells);
    M.Para(u"After the table");
    auto Pages = M.Layout(200);
    EXPECT_GE(Pages.size(), C.MinPages) << C.Name;
    EXPECT_LE(Pages.size(), C.MaxPages) << C.Name;
    auto Seen = Painted(Pages);
    for (size_t R = 0; R < C.Cells.size(); ++R)
      for (size_t K = 0; K < C.Cells[R].size(); ++K)
        for (int32_t L = 0; L < C.Cells[R][K]; ++L) {
          const std::string Text =
              "r" + std::to_string(R) + char('a' + K) + "x" + std::to_string(L);
          ASSERT_EQ(Seen[Text], 1) << C.Name << ": " << Text;
        }
    EXPECT_EQ(Seen["After "], 1) << C.Name;
  }
}

TEST(WordTableBreak, ManyBreakingRowsEndInBoundedTime) {
  // 2,000 rows of 12 lines on pages of about 10 lines: every row breaks over a page.
  TWordModel M;
  M.Section()->PageHeight = 96 * 2 + 10 * 19;
  std::vector<std::vector<int32_t>> Rows(2000, {12, 3});
  LinesTable(M, Rows);
  const auto Start = std::chrono::steady_clock::now();
  auto Store = M.LayoutIntoStore(10000);
  const double S =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_GT(Store->PageCount(), 2000);
  EXPECT_LT(Store->PageCount(), 5000);
  EXPECT_LT(S, 60.0) << "no row laid out again on every page";
}

TEST(WordTableBreak, CellsOfUnknownWidthShareTheRow) {
  // No grid and no cell widths, a grid of zero widths, and one known cell beside two
  // unknown ones: the unknown cells share what is left of the 624-pixel body.
  struct TCase {
    const char* Name;
    std::vector<int32_t> Grid, Cells;
    std::vector<int32_t> Widths;
  } Cases[] = {
      {"no grid", {}, {0, 0}, {312, 312}},
      {"zero grid", {0, 0, 0}, {0, 0, 0}, {208, 208, 208}},
      {"one known", {}, {224, 0, 0}, {224, 200, 200}},
      {"known fill the row", {}, {624, 0}, {624, 312}},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    TkvTable* T = M.Table(
        3, C.Cells, [](int32_t, int32_t) { return std::u16string(u"several words in a cell"); },
        false);
    T->GridColumnWidths = C.Grid;
    for (auto& Row : T->Rows)
      for (size_t K = 0; K < Row->Cells.size(); ++K) Row->Cells[K]->Width = C.Cells[K];
    M.AddTable(T);
    auto Pages = M.Layout(20);
    ASSERT_EQ(Pages.size(), 1u) << C.Name;
    for (size_t K = 0; K < C.Widths.size(); ++K)
      EXPECT_EQ(T->Rows[2]->Cells[K]->ActCellWidth, C.Widths[K]) << C.Name << " cell " << K;
    EXPECT_LT(T->Rows[2]->ActRowHeight, 60) << C.Name << ": a line or two, not a word a line";
  }
}

TEST(WordTableBreak, NoProgressEndsWithAnError) {
  // A cell whose top margin is taller than the page: no line of it can ever be placed.
  struct TCase {
    const char* Name;
    std::function<void(TWordModel&)> Build;
  };
  const TCase Cases[] = {
      {"cell top margin",
       [](TWordModel& M) {
         TkvTable* T = LinesTable(M, {{3, 3}});
         T->Rows[0]->Cells[0]->TableCellProperties->CellMargins = std::make_unique<TkvMargin>();
         T->Rows[0]->Cells[0]->TableCellProperties->CellMargins->Top = 5000000;
       }},
      {"table top margin",
       [](TWordModel& M) {
         TkvTable* T = LinesTable(M, {{3}, {4}});
         T->TableProperties->Margins = std::make_unique<TkvMargin>();
         T->TableProperties->Margins->Top = 2147483647;
       }},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    M.Para(u"Before");
    C.Build(M);
    M.Para(u"After");
    size_t Pages = 0;
    try {
      Pages = M.Layout(60).size();
      // Ending without an error is fine when the content was placed (or cut) and ended.
      EXPECT_LT(Pages, 60u) << C.Name << ": pages made for ever";
    } catch (const ExLayoutError& E) {
      EXPECT_NE(std::string(E.what()).find("does not fit"), std::string::npos) << C.Name;
    }
  }
}

}  // namespace
