// A table cell that runs over many pages, alone or holding tables that break with it: every
// line is painted once, in order, whatever the cell holds before and after a nested table.
#include <gtest/gtest.h>

#include <map>

#include "WordModelBuilder.h"

namespace {

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::wordtest;

std::u16string Tagged(const std::string& ATag, int32_t AIndex) {
  const std::string S = ATag + std::to_string(AIndex);
  return std::u16string(S.begin(), S.end());
}

// A table of one row and one cell per entry of AColumns, each cell empty.
TkvTable* EmptyRow(TWordModel& M, size_t AColumns, int32_t AWidth) {
  TkvTable* T = M.Table(
      1, std::vector<int32_t>(AColumns, AWidth), [](int32_t, int32_t) { return u""; }, false);
  for (auto& C : T->Rows[0]->Cells) {
    for (TkvDocItem* I : C->DocItems) delete I;
    C->DocItems.clear();
  }
  return T;
}

// A nested table of ARows rows of one cell, each holding ALines paragraphs "<tag>r.l".
TkvTable* Nested(TWordModel& M, const std::string& ATag, int32_t ARows, int32_t ALines) {
  TkvTable* T = EmptyRow(M, 1, 150);
  T->Rows.clear();
  for (int32_t R = 0; R < ARows; ++R) {
    auto Row = std::make_unique<TkvTableRow>();
    auto Cell = std::make_unique<TkvTableCell>(150);
    Cell->TableCellProperties = std::make_unique<TkvTableCellProperties>();
    for (int32_t L = 0; L < ALines; ++L)
      Cell->InsertItem(TWordModel::MakePara(Tagged(ATag + std::to_string(R) + "r", L)));
    Row->InsertCell(std::move(Cell));
    T->InsertRow(std::move(Row));
  }
  return T;
}

TEST(WordLongCell, EveryItemOfALongCellIsPaintedOnce) {
  // Each case builds the items of a cell; Expect lists every text painted exactly once.
  struct TCase {
    const char* Name;
    std::function<void(TWordModel&, TkvTable*)> Fill;
    std::vector<std::string> Expect;
    size_t MinPages;
  };
  auto Lines = [](const std::string& ATag, int32_t N) {
    std::vector<std::string> R;
    for (int32_t I = 0; I < N; ++I) R.push_back(ATag + std::to_string(I));
    return R;
  };
  auto Join = [](std::vector<std::vector<std::string>> Parts) {
    std::vector<std::string> R;
    for (auto& P : Parts) R.insert(R.end(), P.begin(), P.end());
    return R;
  };
  std::vector<std::string> NestedA, NestedB;
  for (int32_t R = 0; R < 30; ++R)
    for (auto& L : Lines("na" + std::to_string(R) + "r", 4)) NestedA.push_back(L);
  for (int32_t R = 0; R < 3; ++R)
    for (auto& L : Lines("nb" + std::to_string(R) + "r", 70)) NestedB.push_back(L);
  const TCase Cases[] = {
      {"3,000 paragraphs in one cell",
       [](TWordModel&, TkvTable* T) {
         for (int32_t I = 0; I < 3000; ++I)
           T->Rows[0]->Cells[0]->InsertItem(TWordModel::MakePara(Tagged("p", I)));
       },
       Lines("p", 3000), 60},
      {"nested tables breaking between paragraphs, beside a long cell",
       [](TWordModel& M, TkvTable* T) {
         TkvTableCell* C = T->Rows[0]->Cells[0].get();
         for (int32_t I = 0; I < 40; ++I) C->InsertItem(TWordModel::MakePara(Tagged("a", I)));
         C->InsertItem(Nested(M, "na", 30, 4));  // many rows over pages
         for (int32_t I = 0; I < 40; ++I) C->InsertItem(TWordModel::MakePara(Tagged("b", I)));
         C->InsertItem(Nested(M, "nb", 3, 70));  // rows taller than a page
         for (int32_t I = 0; I < 40; ++I) C->InsertItem(TWordModel::MakePara(Tagged("c", I)));
         TkvTableCell* D = T->Rows[0]->Cells[1].get();
         for (int32_t I = 0; I < 500; ++I) D->InsertItem(TWordModel::MakePara(Tagged("d", I)));
       },
       Join({Lines("a", 40), NestedA, Lines("b", 40), NestedB, Lines("c", 40), Lines("d", 500)}),
       10},
  };
  for (const TCase& C : Cases) {
    TWordModel M;
    TkvTable* T = EmptyRow(M, 2, 200);
    C.Fill(M, T);
    M.AddTable(T);
    M.Para(u"After the table");
    auto Pages = M.Layout(2000);
    EXPECT_GE(Pages.size(), C.MinPages) << C.Name;
    std::map<std::string, int32_t> Seen;
    std::vector<std::string> Order;
    for (auto& P : Pages)
      for (const auto& X : Record(*P).Texts) {
        ++Seen[Narrow(X.Text)];
        Order.push_back(Narrow(X.Text));
      }
    for (const std::string& E : C.Expect) ASSERT_EQ(Seen[E], 1) << C.Name << ": " << E;
    EXPECT_EQ(Seen["After "], 1) << C.Name;
    // The long first cell's paragraphs come in their order, page after page.
    std::vector<std::string> First;
    for (const std::string& O : Order)
      if (!O.empty() && (O[0] == 'p' || O[0] == 'a' || O[0] == 'b' || O[0] == 'c'))
        First.push_back(O);
    std::vector<std::string> Want;
    for (const std::string& E : C.Expect)
      if (E[0] == 'p' || E[0] == 'a' || E[0] == 'b' || E[0] == 'c') Want.push_back(E);
    EXPECT_EQ(First, Want) << C.Name;
  }
}

}  // namespace
