// The grid of a table: spans and main cells, merging and its refusals, rows and columns
// inserted inside merged cells, rows deleted out of spans, unmerging, best widths of ranges,
// and the cell's own rules (new cell, alignment, offsets, attributes).
#include <gtest/gtest.h>

#include <string>

#include "richtext/model/items/QLItemRegistry.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using TDoc = vellumo::rtf::testing::TTableDoc;
using vellumo::rtf::testing::Grid;

// Clear drops the empty item a new cell starts with, so the cell then holds this text alone. The
// item counts after a merge rely on that.
void SetText(TQLTableCellData* Cell, const std::u16string& Text) {
  Cell->Clear();
  Cell->AddNL(Text, 0, 0);
}

// Grid writes one line per row: C followed by rows x columns for a main cell, a dot for a position
// covered by a span. MergeCells takes its spans the other way round, columns before rows.
TEST(TableGrid, MergeThreeByThreeCornerAndMainCell) {
  TDoc D;
  TQLTableItemInfo T(3, 3, &D);
  SetText(T.GetCell(0, 1), u"b");
  SetText(T.GetCell(1, 1), u"e");
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 2, 2, false, false));
  EXPECT_EQ(Grid(T), "C2x2 . C1x1 \n. . C1x1 \nC1x1 C1x1 C1x1 \n");
  // The absorbed cells that held data gave their items to the main cell, in order.
  TQLTableCellData* M = T.GetCell(0, 0);
  // Three items: the main cell's own empty one at index 0, then "b" and "e". The covered cell at
  // (1, 0) had no data and adds nothing.
  ASSERT_EQ(M->ItemCount(), 3);
  EXPECT_EQ(M->GetItemTextW(1), u"b");
  EXPECT_EQ(M->GetItemTextW(2), u"e");
  int32_t mr = -1, mc = -1;
  EXPECT_EQ(T.Rows().GetMainCell(1, 1, mr, mc), M);
  EXPECT_EQ(mr, 0);
  EXPECT_EQ(mc, 0);
  EXPECT_EQ(T.Rows().GetMainCell(2, 2, mr, mc), T.GetCell(2, 2));
}

TEST(TableGrid, MergesRefused) {
  struct Case {
    const char* name;
    int32_t rows, cols;
    int32_t pre[4];  // a merge made first (row, col, colspan, rowspan), colspan 0 for none
    int32_t top, left, colSpan, rowSpan;
    bool allowRC;
    bool merged;
  };
  // The prior merge {0, 1, 2, 2} covers columns 1..2 of rows 0..1. A rectangle over columns 0..1
  // of row 0 would split it and is refused; one over columns 0..2 of rows 0..1 holds it whole and
  // is accepted.
  const Case cases[] = {
      {"whole row pair without AllowMergeRC", 2, 3, {0, 0, 0, 0}, 0, 0, 3, 2, false, false},
      {"whole row pair with AllowMergeRC", 2, 3, {0, 0, 0, 0}, 0, 0, 3, 2, true, true},
      {"rectangle cutting a merged cell", 3, 3, {0, 1, 2, 2}, 0, 0, 2, 1, true, false},
      {"rectangle holding a merged cell", 3, 3, {0, 1, 2, 2}, 0, 0, 3, 2, true, true},
      {"one position", 3, 3, {0, 0, 0, 0}, 1, 1, 1, 1, true, false},
      {"spans clipped to the grid", 2, 2, {0, 0, 0, 0}, 0, 0, 9, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc D;
    TQLTableItemInfo T(c.rows, c.cols, &D);
    if (c.pre[2] > 0) {
      ASSERT_TRUE(T.Rows().MergeCells(c.pre[0], c.pre[1], c.pre[2], c.pre[3], true, false));
    }
    // Taken after the prior merge, so a refused call is shown to leave existing spans as they were
    // too.
    const std::string before = Grid(T);
    EXPECT_EQ(T.Rows().MergeCells(c.top, c.left, c.colSpan, c.rowSpan, c.allowRC, false), c.merged);
    if (!c.merged) {
      EXPECT_EQ(Grid(T), before);
    }
  }
  TDoc D;
  TQLTableItemInfo T(2, 2, &D);
  // A span of zero rows is an error that throws, unlike the refusals above, which return false.
  int32_t rs = 0, cs = 2;
  EXPECT_THROW(T.Rows().ValidateMerge(0, 0, rs, cs), EQuilletError);
}

TEST(TableGrid, InsertInsideMergedCells) {
  TDoc D;
  TQLTableItemInfo T(3, 3, &D);
  ASSERT_TRUE(T.Rows().MergeCells(0, 1, 1, 3, true, false));  // column 1, rows 0..2
  // Row 1 lies inside the span over rows 0..2, so the span grows from 3 to 4 rows and the new row
  // gets a covered position there, not a cell. The last argument is the row to copy from, -1 for
  // none.
  T.InsertRows(1, 1, -1);
  EXPECT_EQ(Grid(T), "C1x1 C4x1 C1x1 \nC1x1 . C1x1 \nC1x1 . C1x1 \nC1x1 . C1x1 \n");
  TQLTableItemInfo H(2, 3, &D);
  ASSERT_TRUE(H.Rows().MergeCells(0, 0, 3, 1, true, false));
  H.InsertCols(1, 2, -1);
  EXPECT_EQ(Grid(H), "C1x5 . . . . \nC1x1 C1x1 C1x1 C1x1 C1x1 \n");
  // Row index 5 is beyond the two rows, and copy source 7 is beyond the five columns the table has
  // by now.
  EXPECT_THROW(H.InsertRows(5, 1, -1), EQuilletError);
  EXPECT_THROW(H.InsertCols(0, 1, 7), EQuilletError);
}

TEST(TableGrid, InsertRowCopiesAttributesAndSpans) {
  TDoc D;
  TQLTableItemInfo T(1, 3, &D);
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 2, 1, true, false));
  T.GetCell(0, 0)->Color = clRed;
  T.Rows()[0]->VAlign = qlcBottom;
  T.Rows()[0]->KeepTogether = true;
  // Index 1 equals the row count, which appends. Copying from row 0 repeats its two-column span as
  // a separate merged cell.
  T.InsertRows(1, 1, 0);
  EXPECT_EQ(Grid(T), "C1x2 . C1x1 \nC1x2 . C1x1 \n");
  EXPECT_EQ(T.GetCell(1, 0)->Color, clRed);
  EXPECT_EQ(T.Rows()[1]->VAlign, qlcBottom);
  EXPECT_TRUE(T.Rows()[1]->KeepTogether);
}

TEST(TableGrid, DeleteRowsOutOfSpans) {
  struct Case {
    const char* name;
    int32_t spanRows;  // a cell at (0, 0) spanning rows 0 .. spanRows - 1 of a 4 x 2 table
    int32_t index, count;
    const char* grid;
  };
  // Deleting two rows out of a span of four leaves a span of two. When the deleted rows include
  // the main cell's own, the one row left of the span of three gets an ordinary cell.
  const Case cases[] = {
      {"rows 1..2 of a cell over 0..3", 4, 1, 2, "C2x1 C1x1 \n. C1x1 \n"},
      {"rows 0..1 of a cell over 0..2", 3, 0, 2, "C1x1 C1x1 \nC1x1 C1x1 \n"},
      {"count clipped after index 0", 1, 2, 9, "C1x1 C1x1 \nC1x1 C1x1 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDoc D;
    TQLTableItemInfo T(4, 2, &D);
    if (c.spanRows > 1) {
      ASSERT_TRUE(T.Rows().MergeCells(0, 0, 1, c.spanRows, true, false));
    }
    T.DeleteRows(c.index, c.count, false);
    EXPECT_EQ(Grid(T), c.grid);
  }
  TDoc D;
  TQLTableItemInfo T(2, 2, &D);
  // A count that is too large is clipped only from a later index: from index 0 it throws, as do an
  // index past the last row and a count of zero. The grid stays as it was.
  EXPECT_THROW(T.DeleteRows(0, 3, false), EQuilletError);
  EXPECT_THROW(T.DeleteRows(2, 1, false), EQuilletError);
  EXPECT_THROW(T.DeleteCols(0, 0, false), EQuilletError);
  EXPECT_EQ(Grid(T), "C1x1 C1x1 \nC1x1 C1x1 \n");
}

TEST(TableGrid, DeleteColumnsCutsAndShrinksSpans) {
  TDoc D;
  TQLTableItemInfo T(1, 4, &D);
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 3, 1, true, false));
  T.GetCell(0, 0)->BestWidth = 300;
  // The span shrinks from 3 columns to 2 and its best width in proportion: 300 * 2 / 3 = 200.
  T.DeleteCols(1, 1, true);
  EXPECT_EQ(Grid(T), "C1x2 . C1x1 \n");
  EXPECT_EQ(T.GetCell(0, 0)->BestWidth, 200);
}

TEST(TableGrid, UnmergeDividesBestWidth) {
  struct Case {
    int32_t best, each;
  };
  // The width is divided by the two columns, not by the four cells. Halving 1 would give 0, which
  // means automatic, so it stays 1. Negative values are percentages and are halved alike.
  for (const Case c : {Case{100, 50}, Case{1, 1}, Case{-60, -30}, Case{0, 0}}) {
    SCOPED_TRACE(c.best);
    TDoc D;
    TQLTableItemInfo T(2, 2, &D);
    ASSERT_TRUE(T.Rows().MergeCells(0, 0, 2, 2, true, false));
    T.GetCell(0, 0)->BestWidth = c.best;
    T.Rows().UnmergeRange(0, 0, 2, 2, true, true);
    EXPECT_EQ(Grid(T), "C1x1 C1x1 \nC1x1 C1x1 \n");
    EXPECT_EQ(T.GetCell(0, 0)->BestWidth, c.each);
    EXPECT_EQ(T.GetCell(0, 1)->BestWidth, c.each);
  }
}

TEST(TableGrid, RangeBestWidth) {
  TDoc D;
  TQLTableItemInfo T(2, 3, &D);
  T.GetCell(0, 0)->BestWidth = 100;
  T.GetCell(0, 1)->BestWidth = 50;
  T.GetCell(0, 2)->BestWidth = -30;
  // The percentage wins over the pixel widths beside it. Here the row count comes before the
  // column count.
  EXPECT_EQ(T.Rows().GetRangeBestWidth(0, 0, 1, 3), -30);
  T.GetCell(0, 2)->BestWidth = 0;
  T.GetCell(1, 0)->BestWidth = 120;
  // 150 is row 0's 100 + 50. Adding up the widest cell of each column would give 120 + 50 = 170
  // instead.
  EXPECT_EQ(T.Rows().GetRangeBestWidth(0, 0, 2, 2), 150);
}

TEST(TableCell, NewCellAlignmentAndAttributes) {
  TDoc D;
  TQLTableItemInfo T(1, 1, &D);
  TQLTableCellData& C = *T.GetCell(0, 0);
  ASSERT_EQ(C.ItemCount(), 1);
  EXPECT_EQ(C.GetItem(0)->StyleNo, 0);
  EXPECT_EQ(C.Color, clNone);
  EXPECT_EQ(C.Opacity, 100000);
  // The single empty text item does not count as data.
  EXPECT_FALSE(C.HasData(true));
  // The row decides a default alignment; a default row counts as middle.
  EXPECT_EQ(C.GetRealVAlign(), qlcTop);
  T.Rows()[0]->VAlign = qlcVDefault;
  EXPECT_EQ(C.GetRealVAlign(), qlcMiddle);
  // 100-pixel box, 1-pixel padding, 40 pixels of content.
  C.FHeight = 100;
  C.DocumentHeight = 40;
  C.VAlign = qlcBottom;
  // 100 - 2 * 1 - 40 = 58 pixels are free: bottom alignment moves the content by all of them,
  // middle by half, 29, and a rotated cell by none.
  EXPECT_EQ(C.GetExtraVOffs(), 58);
  C.VAlign = qlcMiddle;
  EXPECT_EQ(C.GetExtraVOffs(), 29);
  C.Rotation = qlrot90;
  EXPECT_EQ(C.GetExtraVOffs(), 0);
  TQLTableItemInfo T2(1, 1, &D);
  TQLTableCellData& Other = *T2.GetCell(0, 0);
  Other.BestWidth = -60;
  Other.Color = clBlue;
  // The source's width is shared among three columns: -60 / 3 = -20, still a percentage.
  C.AssignAttributesFrom(Other, true, 3, 1);
  EXPECT_EQ(C.BestWidth, -20);
  EXPECT_EQ(C.Color, clBlue);
}

// Empty means that no cell starts in the row, not that its cells lack text: the last row's blank
// cells stay, while row 1, wholly covered by the span, goes.
TEST(TableGrid, DeleteEmptyRowsShrinksSpans) {
  TDoc D;
  TQLTableItemInfo T(3, 2, &D);
  ASSERT_TRUE(T.Rows().MergeCells(0, 0, 2, 2, true, false));
  // Row 1 now holds nothing of its own.
  T.DeleteEmptyRows();
  EXPECT_EQ(Grid(T), "C1x2 . \nC1x1 C1x1 \n");
}

}  // namespace

namespace {

// One shutdown undoes both startups, since calls are not counted. After it the type number makes
// no item, so a test that creates tables this way must start the module itself.
TEST(TableGrid, MadeByItsTypeNumberOnceTheModuleStarted) {
  QLTableStartUp();
  QLTableStartUp();  // again: no change
  std::unique_ptr<TCustomQLItemInfo> item = QLCreateItemByStyleNo(qlsTable);
  auto* T = dynamic_cast<TQLTableItemInfo*>(item.get());
  ASSERT_NE(T, nullptr);
  EXPECT_EQ(T->StyleNo, qlsTable);
  EXPECT_EQ(Grid(*T), "C1x1 \n");
  EXPECT_TRUE(T->GetBoolValue(qlbpFullWidth));
  QLTableShutDown();
  EXPECT_EQ(QLCreateItemByStyleNo(qlsTable), nullptr);
}

}  // namespace
