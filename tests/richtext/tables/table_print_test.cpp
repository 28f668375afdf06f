// Tables cut into parts across pages: heading rows on every part, rows cut inside with each
// cell continuing its own content, page breaks before rows, kept-together rows, parts taken
// back and made again. Cell content is paged by a stand-in copy made of lines of fixed
// heights, so every test can check that each line of each cell is shown exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/tables/print/QLTablePrint.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// A cell's content as lines; a page takes lines while they fit, and at least one.
class TLines : public TQLTableCellPages {
 public:
  TLines(std::vector<int32_t> Heights, const TQLTableCellData& Cell)
      : H(std::move(Heights)), C(Cell) {}
  bool FormatNextPage(int32_t& AMaxHeight) override {
    if (Finished()) return false;
    const size_t start = Next;
    int32_t sum = 0;
    while (Next < H.size() && (Next == start || sum + H[Next] <= AMaxHeight)) sum += H[Next++];
    Pages.push_back({start, Next, sum});
    if (Next == H.size()) End = sum;
    return true;
  }
  bool Finished() const override { return Next >= H.size(); }
  int32_t CurPageNo() const override { return int32_t(Pages.size()); }
  int32_t EndAt() const override { return End; }
  int32_t DocumentHeight() const override {
    int32_t s = 0;
    for (int32_t h : H) s += h;
    return s;
  }
  int32_t PageHeight(int32_t PageNo) const override { return Pages.at(size_t(PageNo - 1)).Sum; }
  void UnformatLastPage() override {
    if (Pages.empty()) return;
    Pages.pop_back();
    Next = Pages.empty() ? 0 : Pages.back().To;
  }
  void ResetPages() override {
    Pages.clear();
    Next = 0;  // like a real copy, the end of an earlier paging stays in EndAt
  }
  bool CanPlaceFirstPageHere(int32_t& Height, bool FirstOnPage) override {
    if (FirstOnPage || H.empty()) return true;
    return (C.KeepTogether() ? DocumentHeight() : H[0]) <= Height;
  }

  struct TPage {
    size_t From, To;
    int32_t Sum;
  };
  std::vector<int32_t> H;
  const TQLTableCellData& C;
  std::vector<TPage> Pages;
  size_t Next = 0;
  int32_t End = 0;
};

using TContent = std::map<std::pair<int, int>, std::vector<int32_t>>;  // (row, col) -> lines

struct TFixture {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  vellumo::rtf::testing::TTableDoc D{true};
};

// A table of Rows x Cols cells of one 20-pixel line each, with its own lines where given.
std::unique_ptr<TQLTableItemInfo> MakeTable(TFixture& F, int32_t Rows, int32_t Cols) {
  auto T = std::make_unique<TQLTableItemInfo>(Rows, Cols, &F.D);
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t c = 0; c < Cols; ++c) T->GetCell(r, c)->BestHeight = 20;
  return T;
}

std::unique_ptr<TQLTablePrintInfo> MakeInfo(TFixture& F, TQLTableItemInfo& T,
                                            const TContent& Content) {
  auto info = std::make_unique<TQLTablePrintInfo>(
      T, TQLScreenAndDevice{}, [&Content](TQLTableCellData& Cell, int32_t r, int32_t c) {
        auto it = Content.find({r, c});
        std::vector<int32_t> lines = it == Content.end() ? std::vector<int32_t>{20} : it->second;
        return std::make_unique<TLines>(lines, Cell);
      });
  info->Format(500, F.Canvas);
  return info;
}

// Drives the table over pages of PageHeight pixels as pagination does; the number of parts.
int Paginate(TQLTablePrintInfo& Info, int32_t PageHeight, int MaxParts = 200) {
  if (!Info.InitSplit(false)) return 0;
  int n = 0;
  bool more = true;
  while (more && n < MaxParts) {
    int32_t max = PageHeight;
    more = Info.SplitAt(PageHeight, true, max, false);
    ++n;
  }
  return more ? -1 : n;
}

// Calls Visit(cell row, cell column, page of the cell, its copy) for every cell a part draws:
// a cell begun above the part only where the top cut line says it continues.
template <typename F>
void ForEachShownCell(const TQLTablePrintInfo& Info, const TQLTablePrintPart& P, int32_t M,
                      F Visit) {
  const TQLTableItemInfo& T = Info.FTable;
  for (int32_t r = P.FirstRow(); r <= P.LastRow(); ++r)
    for (int32_t c = 0; c < T.GetColCount(); ++c) {
      int32_t mr, mc;
      if (!T.Rows().GetMainCell(r, c, mr, mc) || mc != c) continue;
      if (mr != r && (r != P.FirstRow() || !P.FTableTopCutLine)) continue;
      const int32_t page = r == P.FirstRow() ? Info.GetLocalPageNoFor(r, c, M) : 1;
      if (page == 0) continue;
      Visit(mr, mc, page, static_cast<TLines*>(Info.GetPrintableQLDataFor(mr, mc)));
    }
}

// What each part draws: its rows, and for each cell the lines of the cell's page shown there.
std::string Shown(const TQLTablePrintInfo& Info) {
  std::string s;
  for (int32_t m = 0; m < Info.PartCount(); ++m) {
    const TQLTablePrintPart* p = Info.Part(m);
    if (!p) {
      s += "placeholder\n";
      continue;
    }
    s += "part " + std::to_string(m) + " rows " + std::to_string(p->FirstRow()) + "-" +
         std::to_string(p->LastRow()) + (p->FRowFinished ? "" : " cut") + ":";
    ForEachShownCell(Info, *p, m, [&](int32_t mr, int32_t mc, int32_t page, TLines* copy) {
      s += " " + std::to_string(mr) + "." + std::to_string(mc) + "p" + std::to_string(page);
      if (!copy || page > copy->CurPageNo()) {
        s += "=missing";
        return;
      }
      const auto& pg = copy->Pages[size_t(page - 1)];
      s += "[" + std::to_string(pg.From) + "," + std::to_string(pg.To) + ")";
    });
    s += "\n";
  }
  return s;
}

// Every line of every cell is shown once, in order, over the parts.
void ExpectEachLineOnce(const TQLTablePrintInfo& Info, const TContent& Content) {
  const TQLTableItemInfo& T = Info.FTable;
  std::map<std::pair<int, int>, size_t> next;
  for (int32_t m = 0; m < Info.PartCount(); ++m) {
    const TQLTablePrintPart* p = Info.Part(m);
    ASSERT_NE(p, nullptr) << "placeholder left at " << m;
    ForEachShownCell(Info, *p, m, [&](int32_t mr, int32_t mc, int32_t page, TLines* copy) {
      ASSERT_TRUE(copy && page <= copy->CurPageNo())
          << "part " << m << " cell " << mr << "," << mc << " page " << page;
      const auto& pg = copy->Pages[size_t(page - 1)];
      EXPECT_EQ(pg.From, next[std::make_pair(mr, mc)])
          << "part " << m << " cell " << mr << "," << mc;
      next[std::make_pair(mr, mc)] = pg.To;
    });
  }
  for (int32_t r = Info.FHeadingRowCount; r < T.GetRowCount(); ++r)
    for (int32_t c = 0; c < T.GetColCount(); ++c) {
      if (!T.GetCell(r, c)) continue;
      auto it = Content.find({r, c});
      const size_t lines = it == Content.end() ? 1 : it->second.size();
      EXPECT_EQ(next[std::make_pair(r, c)], lines) << "cell " << r << "," << c;
    }
}

std::vector<int32_t> FirstRows(const TQLTablePrintInfo& Info) {
  std::vector<int32_t> v;
  for (int32_t m = 0; m < Info.PartCount(); ++m)
    v.push_back(Info.Part(m) ? Info.Part(m)->FirstRow() : -1);
  return v;
}

TEST(TablePrint, HeadingRowsOnEveryPart) {
  struct Case {
    const char* name;
    bool cont;
    std::vector<int32_t> firstRows;
    std::vector<bool> headings;  // heading rows drawn at the top of each part
  };
  // Pages of 400 pixels hold 15 rows of 23 below the two heading rows, 17 without them.
  const Case cases[] = {
      {"heading rows repeated", false, {2, 17, 32}, {true, true, true}},
      {"continued: none on the first part", true, {2, 19, 34}, {false, true, true}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFixture F;
    auto T = MakeTable(F, 40, 3);
    T->HeadingRowCount = 2;
    if (k.cont) T->PrintOptions.Include(qltoContinue);
    TContent content;
    auto info = MakeInfo(F, *T, content);
    ASSERT_EQ(Paginate(*info, 400), int(k.firstRows.size()));
    EXPECT_EQ(FirstRows(*info), k.firstRows);
    for (int32_t m = 0; m < info->PartCount(); ++m) {
      const TQLTablePrintPart& p = *info->Part(m);
      EXPECT_EQ(p.FHeadingHeight > 0, bool(k.headings[size_t(m)])) << m;
      EXPECT_LE(p.Height, 400) << m;
      EXPECT_TRUE(p.FRowFinished);
      if (m + 1 < info->PartCount()) {
        EXPECT_EQ(info->Part(m + 1)->FirstRow(), p.LastRow() + 1);
      }
    }
    EXPECT_EQ(info->Part(info->PartCount() - 1)->LastRow(), 39);
    ExpectEachLineOnce(*info, content);
    int32_t part = -9, count = 0;
    EXPECT_TRUE(info->GetPartNo(0, 1, 1, part, count));
    EXPECT_EQ(part, k.cont ? 1 : 0);
    EXPECT_EQ(count, k.cont ? 2 : 3);
    EXPECT_TRUE(info->GetPartNo(20, 0, 1, part, count));
    EXPECT_EQ(part, 1);
  }
}

// Table pagination does not rescan: however many parts a long table takes, each cell's copy
// is formatted at most twice (a trial page while its row is measured, then its page), and
// only the cells of the row that begins a part once more (its trial on the part before).
// A call that finds the content finished, and does nothing, is not counted.
TEST(TablePrint, CellsAreFormattedABoundedNumberOfTimes) {
  TFixture F;
  auto T = MakeTable(F, 400, 3);
  T->HeadingRowCount = 2;
  std::map<std::pair<int, int>, int> Calls;
  struct TCounted : TLines {
    TCounted(std::vector<int32_t> H, const TQLTableCellData& C, int& N)
        : TLines(std::move(H), C), Count(N) {}
    bool FormatNextPage(int32_t& AMaxHeight) override {
      const bool Formatted = TLines::FormatNextPage(AMaxHeight);
      Count += Formatted;
      return Formatted;
    }
    int& Count;
  };
  auto info = std::make_unique<TQLTablePrintInfo>(
      *T, TQLScreenAndDevice{}, [&Calls](TQLTableCellData& Cell, int32_t r, int32_t c) {
        return std::make_unique<TCounted>(std::vector<int32_t>{20}, Cell, Calls[{r, c}]);
      });
  info->Format(500, F.Canvas);
  // 17 rows on the first page of 400 pixels, 15 under the heading rows on every other.
  ASSERT_EQ(Paginate(*info, 400), 27);
  ExpectEachLineOnce(*info, TContent{});
  const std::vector<int32_t> First = FirstRows(*info);
  for (int32_t r = 2; r < 400; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      const int N = Calls[{r, c}];
      const bool Begins = r > 2 && std::find(First.begin(), First.end(), r) != First.end();
      EXPECT_GE(N, 1) << r << "." << c;
      EXPECT_LE(N, Begins ? 3 : 2) << r << "." << c;
    }
}

TEST(TablePrint, WhenTheTableIsSplit) {
  struct Case {
    const char* name;
    bool rowsSplit;
    int breakRow;  // row with a page break before it, -1 none
    int headings;
    bool split;
  };
  const Case cases[] = {
      {"rows may split", true, -1, 0, true},
      {"no row split, no page break", false, -1, 0, false},
      {"no row split, a page break before a body row", false, 3, 0, true},
      {"no row split, a page break before the first body row only", false, 1, 1, false},
      {"heading rows only", true, -1, 5, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFixture F;
    auto T = MakeTable(F, 5, 2);
    if (!k.rowsSplit) T->PrintOptions.Exclude(qltoRowsSplit);
    if (k.breakRow >= 0) T->Rows()[k.breakRow]->PageBreakBefore = true;
    T->HeadingRowCount = k.headings;
    TContent content;
    auto info = MakeInfo(F, *T, content);
    EXPECT_EQ(info->InitSplit(false), k.split);
    EXPECT_EQ(info->PartCount(), k.split ? 1 : 0);
  }
}

TEST(TablePrint, RowTallerThanAPageIsCutInside) {
  TFixture F;
  auto T = MakeTable(F, 3, 2);
  TContent content;
  content[{1, 0}] = std::vector<int32_t>(30, 20);  // 600 pixels
  content[{1, 1}] = {20, 20};
  auto info = MakeInfo(F, *T, content);
  ASSERT_GT(Paginate(*info, 200), 3);
  const TQLTablePrintPart& p0 = *info->Part(0);
  EXPECT_FALSE(p0.FRowFinished);
  EXPECT_EQ(p0.LastRow(), 1);
  const TQLTablePrintPart& p1 = *info->Part(1);
  EXPECT_EQ(p1.FirstRow(), 1);
  ASSERT_TRUE(p1.FTableTopCutLine);
  EXPECT_EQ(*p1.FTableTopCutLine, (std::vector<int32_t>{2, 0}));
  EXPECT_TRUE(p1.IsComplexSoftPageBreak());
  EXPECT_FALSE(p0.IsComplexSoftPageBreak());
  const TQLTablePrintPart& last = *info->Part(info->PartCount() - 1);
  EXPECT_EQ(last.LastRow(), 2);
  for (int32_t m = 0; m < info->PartCount(); ++m) EXPECT_LE(info->Part(m)->Height, 200) << m;
  ExpectEachLineOnce(*info, content);
  // A position on the cell's third page lies in the third part.
  int32_t part = 0, count = 0;
  EXPECT_TRUE(info->GetPartNo(1, 0, 3, part, count));
  EXPECT_EQ(part, 2);
}

TEST(TablePrint, PageBreaksAndKeptRows) {
  struct Case {
    const char* name;
    int breakRow;
    bool keep;
    bool ignoreBreaks;
    std::vector<int32_t> firstRows;
    bool cutInside;  // the second part starts inside row 1
  };
  // Row 1 holds 10 lines of 20 pixels in each cell; the page is 150 pixels.
  const Case cases[] = {
      {"row cut where its first lines fit", -1, false, false, {0, 1, 1}, true},
      {"kept-together row moves whole", -1, true, false, {0, 1, 1}, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFixture F;
    auto T = MakeTable(F, 3, 2);
    T->Rows()[1]->KeepTogether = k.keep;
    TContent content;
    content[{1, 0}] = std::vector<int32_t>(10, 20);
    content[{1, 1}] = std::vector<int32_t>(10, 20);
    auto info = MakeInfo(F, *T, content);
    ASSERT_GT(Paginate(*info, 150), 1);
    const TQLTablePrintPart& p1 = *info->Part(1);
    EXPECT_EQ(p1.FirstRow(), 1);
    EXPECT_EQ(p1.IsComplexSoftPageBreak(), k.cutInside);
    if (!k.cutInside) {
      EXPECT_EQ(info->Part(0)->LastRow(), 0);
    }
    ExpectEachLineOnce(*info, content);
  }
}

TEST(TablePrint, PageBreakBeforeARow) {
  struct Case {
    const char* name;
    bool ignore;
    std::vector<int32_t> firstRows;
  };
  const Case cases[] = {
      {"new part at the row", false, {0, 3}},
      {"ignored", true, {0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFixture F;
    auto T = MakeTable(F, 5, 2);
    T->Rows()[3]->PageBreakBefore = true;
    TContent content;
    auto info = MakeInfo(F, *T, content);
    ASSERT_TRUE(info->InitSplit(false));
    bool more = true;
    int n = 0;
    while (more && n < 10) {
      int32_t max = 1000;
      more = info->SplitAt(1000, true, max, k.ignore);
      ++n;
    }
    EXPECT_FALSE(more);
    EXPECT_EQ(FirstRows(*info), k.firstRows);
    ExpectEachLineOnce(*info, content);
  }
}

// Taking the last part back and making it again gives the same parts and pages: the cut line
// goes back to the previous part and every copy the part paged steps back.
TEST(TablePrint, PartTakenBackAndMadeAgain) {
  TContent content;
  content[{1, 0}] = std::vector<int32_t>(30, 20);
  content[{1, 1}] = std::vector<int32_t>(12, 20);
  content[{2, 1}] = std::vector<int32_t>(3, 20);
  TFixture F0;
  auto T0 = MakeTable(F0, 4, 2);
  auto ref = MakeInfo(F0, *T0, content);
  const int total = Paginate(*ref, 200);
  ASSERT_GT(total, 3);
  const std::string expected = Shown(*ref);
  for (int upto = 1; upto <= total; ++upto) {
    SCOPED_TRACE("taken back after part " + std::to_string(upto));
    TFixture F;
    auto T = MakeTable(F, 4, 2);
    auto info = MakeInfo(F, *T, content);
    ASSERT_TRUE(info->InitSplit(false));
    bool more = true;
    for (int i = 0; i < upto && more; ++i) {
      int32_t max = 200;
      more = info->SplitAt(200, true, max, false);
    }
    info->UnformatLastPage();
    while (more || info->Part(info->PartCount() - 1) == nullptr) {
      int32_t max = 200;
      more = info->SplitAt(200, true, max, false);
      if (!more) break;
    }
    EXPECT_EQ(Shown(*info), expected);
    ExpectEachLineOnce(*info, content);
  }
}

TEST(TablePrint, ResetPagesForgetsPartsAndPages) {
  TFixture F;
  auto T = MakeTable(F, 3, 2);
  TContent content;
  content[{1, 0}] = std::vector<int32_t>(30, 20);
  auto info = MakeInfo(F, *T, content);
  ASSERT_GT(Paginate(*info, 200), 1);
  const std::string first = Shown(*info);
  info->ResetPages();
  EXPECT_EQ(info->PartCount(), 0);
  EXPECT_EQ(info->GetPrintableQLDataFor(1, 0)->CurPageNo(), 0);
  ASSERT_GT(Paginate(*info, 200), 1);
  EXPECT_EQ(Shown(*info), first);
}

// A cell whose lines run bottom to top contributes its whole content to the bottom of a part,
// not an end left from an earlier paging of its copy.
TEST(TablePrint, ReversedCellAtACutCountsItsContent) {
  TFixture F;
  auto T = MakeTable(F, 3, 2);
  T->GetCell(1, 0)->Options.Include(qltcoReverseLineOrder);
  T->Rows()[2]->PageBreakBefore = true;
  TContent content;
  content[{1, 0}] = {20, 20};
  auto info = MakeInfo(F, *T, content);
  static_cast<TLines*>(info->GetPrintableQLDataFor(1, 0))->End = 5000;  // stale
  ASSERT_EQ(Paginate(*info, 1000), 2);
  const TQLTablePrintPart& p0 = *info->Part(0);
  EXPECT_EQ(p0.LastRow(), 1);
  EXPECT_LT(p0.Height, 200);
  EXPECT_GE(p0.Height, p0.FRowStarts[1] + 40);
}

// Hostile tables: zero-height pages, a page smaller than one line, spans past the grid; each
// paging ends and shows every line once.
TEST(TablePrint, HostilePagesEnd) {
  struct Case {
    const char* name;
    int32_t page;
  };
  // On pages of 5 pixels, row 2 moves whole to the next part beside the merged cell that
  // continues into it: its cell in the last column must still begin there.
  const Case cases[] = {{"page of 0", 0}, {"page of 5", 5}, {"negative page", -100}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TFixture F;
    auto T = MakeTable(F, 4, 3);
    ASSERT_TRUE(T->MergeCells(1, 0, 2, 2, true));
    TContent content;
    content[{1, 0}] = std::vector<int32_t>(6, 20);
    auto info = MakeInfo(F, *T, content);
    const int n = Paginate(*info, k.page);
    ASSERT_GT(n, 0);
    ExpectEachLineOnce(*info, content);
  }
}

}  // namespace
