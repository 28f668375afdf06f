// Table editing in an editor's document: inserting and deleting rows and columns, empty
// columns under merged cells, moving between cells, splitting a selection, hit tests near the
// edges, dragged rules, column and row resizing, percentage widths, clicks on cells and the
// in-place editor. Every change is undone and the table compared with what it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLWindowControl.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/QLTableStreaming.h"
#include "richtext/tables/edit/QLEditQLData.h"
#include "tests/richtext/tables/TableTestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using vellumo::rtf::testing::Grid;

// An editor's document with its own style sheet in pixels.
class TEditDoc : public TQLEditQLData {
 public:
  TEditDoc() { Style.Units = qlstuPixels; }
  TQLStyle* GetQLStyle() override { return &Style; }
  TQLRTFReaderProperties* GetRTFReadProperties() override { return &Props; }
  TQLStyle Style;
  TQLRTFReaderProperties Props;
};

struct TFixture {
  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TEditDoc D;
};

void SetText(TQLTableCellData* Cell, const std::u16string& Text) {
  Cell->Clear();
  Cell->AddNL(Text, 0, 0);
}

// A table in an editor's document whose cells read "r,c".
std::unique_ptr<TQLTableItemInfo> MakeTable(TCustomQLData& D, int32_t Rows, int32_t Cols) {
  auto T = std::make_unique<TQLTableItemInfo>(Rows, Cols, &D);
  T->Inserting(&D);
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t c = 0; c < Cols; ++c) {
      std::string s = std::to_string(r) + "," + std::to_string(c);
      SetText(T->GetCell(r, c), std::u16string(s.begin(), s.end()));
    }
  return T;
}

// The table's lines in the native format.
std::string Native(const TQLTableItemInfo& T) {
  std::vector<std::string> Lines;
  EXPECT_TRUE(QLTableNativeStreaming().Write(T, *T.MainQLData(), "", false, Lines));
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

// Everything undo must put back: the grid, each cell's text and properties, the rows' own,
// and the table's lines in the native format.
std::string Image(const TQLTableItemInfo& T) {
  std::string s = Grid(T);
  for (int32_t r = 0; r < T.GetRowCount(); ++r) {
    const TQLTableRow& row = *T.Rows()[r];
    s += "row " + std::to_string(r) + " va" + std::to_string(row.VAlign) +
         (row.KeepTogether ? " keep" : "") + "\n";
    for (int32_t c = 0; c < row.Count(); ++c) {
      TQLTableCellData* cell = T.GetCell(r, c);
      if (!cell) continue;
      s += " [" + std::to_string(r) + "," + std::to_string(c) + "]";
      for (int32_t i = 0; i < cell->ItemCount(); ++i) {
        const std::u16string t = cell->GetItemTextW(i);
        s += " '" + std::string(t.begin(), t.end()) + "'";
      }
      s += " bw" + std::to_string(cell->BestWidth) + " bh" + std::to_string(cell->BestHeight) +
           " col" + std::to_string(cell->Color) + " va" + std::to_string(cell->VAlign) + "\n";
    }
  }
  return s + "native form:\n" + Native(T);
}

std::string Text(TQLTableCellData* Cell) {
  std::string s;
  for (int32_t i = 0; Cell && i < Cell->ItemCount(); ++i) {
    const std::u16string t = Cell->GetItemTextW(i);
    s += std::string(t.begin(), t.end());
  }
  return s;
}

TEST(TableEdit, InsertRowsAtTheCountAppendsAndUndoes) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  T->GetCell(1, 0)->Color = clRed;
  const std::string before = Image(*T), nativeBefore = Native(*T);
  T->InsertRows(2, 1, -1);
  ASSERT_EQ(T->GetRowCount(), 3);
  EXPECT_NE(Native(*T), nativeBefore);
  EXPECT_EQ(Text(T->GetCell(1, 1)), "1,1");
  EXPECT_EQ(Text(T->GetCell(2, 0)), "");
  EXPECT_EQ(T->GetCell(2, 0)->Color, clNone);  // CopyIndex -1: default properties
  T->InsertRows(3, 1, 1, true);                // copying row 1, and selected
  EXPECT_EQ(T->GetCell(3, 0)->Color, clRed);
  EXPECT_TRUE(T->IsCellSelected(3, 1));
  EXPECT_FALSE(T->IsCellSelected(2, 1));
  const std::string after = Image(*T);
  EXPECT_EQ(F.D.UndoList.UndoCount(), 2);
  EXPECT_EQ(F.D.UndoList.LastKind(), qlutTableInsertRows);
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  ASSERT_TRUE(F.D.Redo());
  ASSERT_TRUE(F.D.Redo());
  EXPECT_EQ(Image(*T), after);
}

TEST(TableEdit, InvalidIndexesRaiseBeforeAnyChange) {
  struct Case {
    const char* name;
    bool rows;  // DeleteRows, else DeleteCols
    int32_t index, count;
    bool raises;
    int32_t left;  // rows (columns) left when it does not raise
  };
  const Case cases[] = {
      {"all rows and one more from 0", true, 0, 4, true, 0},
      {"index at the count", true, 3, 1, true, 0},
      {"negative index", true, -1, 1, true, 0},
      {"count 0", true, 1, 0, true, 0},
      {"count beyond the end from row 1 is clipped", true, 1, 9, false, 1},
      {"columns beyond the count from 0", false, 0, 3, true, 0},
      {"last column", false, 1, 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    auto T = MakeTable(F.D, 3, 2);
    const std::string before = Image(*T);
    auto op = [&] {
      if (c.rows)
        T->DeleteRows(c.index, c.count, false);
      else
        T->DeleteCols(c.index, c.count, false);
    };
    if (c.raises) {
      try {
        op();
        ADD_FAILURE() << "no exception";
      } catch (const EQuilletError& e) {
        EXPECT_STREQ(e.what(), "Invalid row or column index");
      }
      EXPECT_EQ(Image(*T), before);
      EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
    } else {
      op();
      EXPECT_EQ(c.rows ? T->GetRowCount() : T->GetColCount(), c.left);
      ASSERT_TRUE(F.D.Undo());
      EXPECT_EQ(Image(*T), before);
    }
  }
  // Inserting checks its bounds too.
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  EXPECT_THROW(T->InsertRows(3, 1, -1), EQuilletError);
  EXPECT_THROW(T->InsertRows(0, 1, 2), EQuilletError);
  EXPECT_THROW(T->InsertCols(0, 1, -2), EQuilletError);
}

TEST(TableEdit, DeleteEmptyColsUnderAMergedCell) {
  TFixture F;
  auto T = MakeTable(F.D, 3, 3);
  for (int32_t r = 0; r < 3; ++r) ASSERT_TRUE(T->Rows().MergeCells(r, 0, 2, 1, true, false));
  ASSERT_EQ(Grid(*T), "C1x2 . C1x1 \nC1x2 . C1x1 \nC1x2 . C1x1 \n");
  const std::string before = Image(*T);
  T->DeleteEmptyCols();
  EXPECT_EQ(Grid(*T), "C1x1 C1x1 \nC1x1 C1x1 \nC1x1 C1x1 \n");
  EXPECT_EQ(Text(T->GetCell(1, 0)), "1,01,1");
  EXPECT_EQ(Text(T->GetCell(1, 1)), "1,2");
  EXPECT_EQ(F.D.UndoList.UndoCount(), 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  // Rows likewise: a cell spanning two rows everywhere leaves the second row empty.
  auto R = MakeTable(F.D, 2, 2);
  ASSERT_TRUE(R->Rows().MergeCells(0, 0, 1, 2, true, false));
  ASSERT_TRUE(R->Rows().MergeCells(0, 1, 1, 2, true, false));
  R->DeleteEmptyRows();
  EXPECT_EQ(Grid(*R), "C1x1 C1x1 \n");
}

TEST(TableEdit, GetCellToMovesAndAppendsRows) {
  struct Case {
    const char* name;
    int32_t row, col;
    TQLCellDirection dir;
    bool result;
    int32_t newRow, newCol;
  };
  // 3 x 3 with (0,1)-(1,2) merged.
  const Case cases[] = {
      {"left from column 0 of row 2: last cell of row 1", 2, 0, qlcdLeft, true, 1, 0},
      {"right from the merged cell at the last column: next row", 0, 1, qlcdRight, true, 1, 0},
      {"right into the merged cell", 0, 0, qlcdRight, true, 0, 1},
      {"down below the merged cell", 0, 1, qlcdDown, true, 2, 1},
      {"up from row 0", 0, 0, qlcdUp, false, 0, 0},
      {"up into the merged cell", 2, 2, qlcdUp, true, 0, 1},
      {"next skips covered positions", 0, 1, qlcdNext, true, 1, 0},
      {"prev from row 1 column 0", 1, 0, qlcdPrev, true, 0, 1},
      {"prev from the first cell", 0, 0, qlcdPrev, false, 0, 0},
      {"document top", 1, 0, qlcdDocTop, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    auto T = MakeTable(F.D, 3, 3);
    ASSERT_TRUE(T->Rows().MergeCells(0, 1, 2, 2, true, false));
    int32_t nr = 0, nc = 0;
    EXPECT_EQ(T->GetCellTo(c.row, c.col, c.dir, nr, nc, true, false), c.result);
    if (c.result) {
      EXPECT_EQ(nr, c.newRow);
      EXPECT_EQ(nc, c.newCol);
    }
  }
  // The left move where (1, 0)'s left neighbour does not exist wraps to the previous row.
  {
    TFixture F;
    auto T = MakeTable(F.D, 3, 3);
    ASSERT_TRUE(T->Rows().MergeCells(0, 1, 2, 2, true, false));
    int32_t nr = 0, nc = 0;
    EXPECT_TRUE(T->GetCellTo(1, 0, qlcdLeft, nr, nc, true, false));
    EXPECT_EQ(nr, 0);
    EXPECT_EQ(nc, 1);
  }
  // Next from the last cell appends one row in an editor and returns its first cell.
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  const std::string before = Image(*T);
  int32_t nr = 0, nc = 0;
  ASSERT_TRUE(T->GetCellTo(1, 1, qlcdNext, nr, nc, false, true));
  EXPECT_EQ(T->GetRowCount(), 3);
  EXPECT_EQ(nr, 2);
  EXPECT_EQ(nc, 0);
  EXPECT_EQ(F.D.BeepCount, 0);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  // Read-only: no row, a beep unless quiet.
  F.D.ReadOnly = true;
  EXPECT_FALSE(T->GetCellTo(1, 1, qlcdNext, nr, nc, true, true));
  EXPECT_EQ(F.D.BeepCount, 0);
  EXPECT_FALSE(T->GetCellTo(1, 1, qlcdNext, nr, nc, false, true));
  EXPECT_EQ(F.D.BeepCount, 1);
  EXPECT_EQ(T->GetRowCount(), 2);
  // A table in a read-only paragraph gets no row either; in a plain paragraph it does.
  F.D.ReadOnly = false;
  TParaInfo& Locked = F.D.Style.ParaStyles().Add();
  Locked.Options.Include(qlpaoReadOnly);
  T->ParaNo = F.D.Style.ParaStyles().Count() - 1;
  EXPECT_FALSE(T->GetCellTo(1, 1, qlcdNext, nr, nc, false, true));
  EXPECT_EQ(F.D.BeepCount, 2);
  EXPECT_EQ(T->GetRowCount(), 2);
  T->ParaNo = 0;
  EXPECT_TRUE(T->GetCellTo(1, 1, qlcdNext, nr, nc, false, true));
  EXPECT_EQ(T->GetRowCount(), 3);
}

TEST(TableEdit, SplittingATwoByTwoSelectionIntoThree) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  const std::string before = Image(*T);
  T->Select(0, 0, 1, 1);
  T->SplitSelectedCellsVertically(3);
  EXPECT_EQ(Grid(*T), "C1x1 C1x1 C1x1 C1x1 C1x1 C1x1 \nC1x1 C1x1 C1x1 C1x1 C1x1 C1x1 \n");
  int32_t top, left, cs, rs;
  ASSERT_TRUE(T->GetNormalizedSelectionBounds(false, top, left, cs, rs));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(cs, 6);
  EXPECT_EQ(rs, 2);
  EXPECT_EQ(Text(T->GetCell(1, 3)), "1,1");
  EXPECT_EQ(F.D.UndoList.UndoCount(), 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);

  // Horizontally: rows instead of columns; a merged cell first comes apart.
  auto H = MakeTable(F.D, 2, 2);
  ASSERT_TRUE(H->Rows().MergeCells(0, 1, 1, 2, true, false));
  H->Select(0, 1, 0, 0);
  H->SplitSelectedCellsHorizontally(3);
  EXPECT_EQ(Grid(*H), "C2x1 C1x1 \n. C1x1 \nC1x1 C1x1 \n");
  ASSERT_TRUE(H->GetNormalizedSelectionBounds(false, top, left, cs, rs));
  EXPECT_EQ(rs, 3);
  EXPECT_EQ(cs, 1);
}

// Splitting into fewer parts than a merged cell spans, and into more next to merged cells of
// other rows or columns: splitting across is splitting down with rows and columns swapped.
TEST(TableEdit, SplittingMergedCellsDownAndAcrossAlike) {
  struct Case {
    const char* what;
    int32_t rows, cols;
    int32_t mergeRow, mergeCol, mergeCS, mergeRS;  // merged before splitting (no merge: span 1)
    int32_t row, col;                              // the cell split
    int32_t into;
    bool across;  // SplitSelectedCellsHorizontally (into rows) instead of into columns
    const char* grid;
  };
  const Case cases[] = {
      {"four columns into two", 2, 4, 0, 0, 4, 1, 0, 0, 2, false,
       "C1x2 . C1x2 . \nC1x1 C1x1 C1x1 C1x1 \n"},
      {"four rows into two", 4, 2, 0, 0, 1, 4, 0, 0, 2, true,
       "C2x1 C1x1 \n. C1x1 \nC2x1 C1x1 \n. C1x1 \n"},
      {"three columns into two", 2, 3, 0, 0, 3, 1, 0, 0, 2, false,
       "C1x2 . C1x1 \nC1x1 C1x1 C1x1 \n"},
      {"three rows into two", 3, 2, 0, 0, 1, 3, 0, 0, 2, true, "C2x1 C1x1 \n. C1x1 \nC1x1 C1x1 \n"},
      {"into three beside a merged row", 2, 2, 1, 0, 2, 1, 0, 0, 3, false,
       "C1x1 C1x1 C1x1 C1x1 \nC1x4 . . . \n"},
      {"into three beside a merged column", 2, 2, 0, 1, 1, 2, 0, 0, 3, true,
       "C1x1 C4x1 \nC1x1 . \nC1x1 . \nC1x1 . \n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TFixture F;
    auto T = MakeTable(F.D, k.rows, k.cols);
    if (k.mergeCS > 1 || k.mergeRS > 1) {
      ASSERT_TRUE(T->Rows().MergeCells(k.mergeRow, k.mergeCol, k.mergeCS, k.mergeRS, true, false));
    }
    const std::string before = Image(*T);
    T->Select(k.row, k.col, 0, 0);
    if (k.across)
      T->SplitSelectedCellsHorizontally(k.into);
    else
      T->SplitSelectedCellsVertically(k.into);
    EXPECT_EQ(Grid(*T), k.grid);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
  }
}

TEST(TableEdit, SelectionBoundsOfMergedCells) {
  TFixture F;
  auto T = MakeTable(F.D, 3, 3);
  ASSERT_TRUE(T->Rows().MergeCells(0, 0, 2, 1, true, false));
  T->Select(0, 0, 0, 0);
  int32_t top, left, cs, rs;
  ASSERT_TRUE(T->GetNormalizedSelectionBounds(false, top, left, cs, rs));
  EXPECT_EQ(cs, 2);
  EXPECT_EQ(rs, 1);
  // The expanded bounds take merged cells met along the edges.
  ASSERT_TRUE(T->Rows().MergeCells(1, 1, 2, 2, true, false));
  T->Select(0, 2, 1, 0);
  ASSERT_TRUE(T->GetExpandedSelectionBounds(false, top, left, cs, rs));
  EXPECT_EQ(top, 0);
  EXPECT_EQ(left, 1);
  EXPECT_EQ(cs, 2);
  EXPECT_EQ(rs, 3);
  EXPECT_TRUE(T->GetCell(1, 1)->State.Has(qlstCompletelySelected));
  EXPECT_TRUE(T->GetCell(0, 0)->State.Has(qlstCompletelySelected));  // overlaps column 1
  EXPECT_FALSE(T->GetCell(1, 0)->State.Has(qlstCompletelySelected));
  T->Deselect();
  EXPECT_FALSE(T->GetCell(1, 1)->State.Has(qlstCompletelySelected));
  EXPECT_FALSE(T->GetNormalizedSelectionBounds(false, top, left, cs, rs));
}

// A formatted 3 x 3 table of fixed 50-pixel columns.
std::unique_ptr<TQLTableItemInfo> Formatted(TFixture& F, int32_t HSpacing, int32_t BorderW) {
  auto T = MakeTable(F.D, 3, 3);
  T->CellHSpacing = HSpacing;
  T->CellBorderWidth = BorderW;
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) T->GetCell(r, c)->BestWidth = 50;
  T->FormatTable(1000, T->Fmt, F.Canvas, true);
  return T;
}

TEST(TableEdit, HitTestsNearTheEdges) {
  struct Case {
    const char* name;
    int32_t hspacing, border;
    bool inside;  // a point 1 pixel right of cell (1, 1)'s left edge
  };
  const Case cases[] = {
      {"thin rules: outside", 2, 0, false},
      {"wider spacing: inside", 4, 0, true},
      {"cell borders: inside", 2, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    auto T = Formatted(F, c.hspacing, c.border);
    TQLTableCellData* C = T->GetCell(1, 1);
    int32_t r = -1, k = -1;
    T->MouseRow = T->MouseCol = 0;
    const int32_t y = C->FTop + C->FHeight / 2;
    EXPECT_EQ(T->GetCellAt(C->FLeft + 1, y, r, k, false), c.inside);
    // The middle of the cell is always inside and becomes the cached cell.
    ASSERT_TRUE(T->GetCellAt(C->FLeft + C->FWidth / 2, y, r, k, false));
    EXPECT_EQ(r, 1);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(T->MouseRow, 1);
    // Less than 3 pixels from the table's left or top edge finds no cell.
    T->MouseRow = T->MouseCol = 2;
    EXPECT_FALSE(T->GetCellAt(2, y, r, k, false));
    EXPECT_FALSE(T->GetCellAt(C->FLeft + 5, 2, r, k, false));
  }
  // The rules: the left edge is rule 0, the rule between columns 0 and 1 is rule 1, the right
  // edge the column count.
  TFixture F;
  auto T = Formatted(F, 2, 0);
  int32_t minX = 0, zero = 0;
  EXPECT_EQ(T->GetVerticalRuleNo(1, minX, zero), 0);
  EXPECT_EQ(minX, -1);
  EXPECT_EQ(T->GetVerticalRuleNo(T->Fmt.ColStarts[1] - 1, minX, zero), 1);
  EXPECT_EQ(minX, T->Fmt.ColStarts[0]);
  EXPECT_EQ(T->GetVerticalRuleNo(T->Fmt.FWidth - 1, minX, zero), 3);
  EXPECT_EQ(T->GetVerticalRuleNo(T->Fmt.ColStarts[1] + 20, minX, zero), -1);
  EXPECT_EQ(T->GetVerticalRuleNo(-1, minX, zero), -1);
  EXPECT_EQ(T->GetColAt(T->Fmt.ColStarts[2] + 3), 2);
  EXPECT_EQ(T->GetRowAt(T->Fmt.RowStarts[1]), 1);
}

TEST(TableEdit, DraggedRules) {
  TFixture F;
  auto T = Formatted(F, 2, 0);
  const std::string before = Image(*T);
  int32_t minX = 0, zero = 0;
  const int32_t x = T->Fmt.ColStarts[1] - 1;
  ASSERT_EQ(T->GetVerticalRuleNo(x, minX, zero), 1);
  ASSERT_TRUE(T->MouseDown(mbLeft, 0, x, T->Fmt.RowStarts[1] + 3, 0, &F.D));
  ASSERT_EQ(T->DRNo, 1);
  // Dragged far left, the line stays at the column's start.
  T->MouseMove(ssLeft, -40, 10, 0, &F.D);
  EXPECT_EQ(T->DraggedRulePos(), T->Fmt.ColStarts[0]);
  T->MouseUp(mbLeft, 0, -40, 10, 0, &F.D);
  EXPECT_EQ(T->DraggedRulePos(), -1);
  for (int32_t r = 0; r < 3; ++r) EXPECT_EQ(T->GetCell(r, 0)->BestWidth, 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);

  // A row rule dragged above the row's top: automatic height.
  T->GetCell(0, 0)->BestHeight = T->GetCell(0, 1)->BestHeight = T->GetCell(0, 2)->BestHeight = 40;
  T->FormatTable(1000, T->Fmt, F.Canvas, true);
  int32_t minY = 0;
  const int32_t y = T->Fmt.RowStarts[1] - 1;
  ASSERT_EQ(T->GetHorizontalRuleNo(y, minY, zero), 1);
  const int32_t xm = T->Fmt.ColStarts[1] + 10;
  ASSERT_TRUE(T->MouseDown(mbLeft, 0, xm, y, 0, &F.D));
  ASSERT_EQ(T->DRNo, 1);
  T->MouseUp(mbLeft, 0, xm, -30, 0, &F.D);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(T->GetCell(0, c)->BestHeight, 0);

  // Outside an editor nothing is dragged: the rule press selects nothing and resizes nothing.
  vellumo::rtf::testing::TTableDoc V(true);
  TQLTableItemInfo W(2, 2, &V);
  W.Inserting(&V);
  W.Options.Exclude(qltoRowSelect);
  W.Options.Exclude(qltoColSelect);
  W.FormatTable(500, W.Fmt, F.Canvas, true);
  W.MouseDown(mbLeft, 0, W.Fmt.ColStarts[1] - 1, W.Fmt.RowStarts[0] + 3, 0, &V);
  EXPECT_EQ(W.DRNo, -1);
}

TEST(TableEdit, ColumnResizeWithAndWithoutShift) {
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift" : "no Shift");
    TFixture F;
    auto T = Formatted(F, 2, 0);
    const int32_t width = T->Fmt.FWidth, start2 = T->Fmt.ColStarts[2];
    // The width from the column's start to its rule (the rule lies 1 pixel before the next
    // column's start with 2 pixels of spacing).
    const int32_t toRule = T->Fmt.ColStarts[1] - 1 - T->Fmt.ColStarts[0];
    T->ResizeCol(0, toRule + 20, shift);
    EXPECT_EQ(T->GetCell(0, 0)->BestWidth, 70);
    EXPECT_EQ(T->GetCell(2, 1)->BestWidth, shift ? 50 : 30);
    EXPECT_EQ(T->GetCell(1, 2)->BestWidth, 50);
    T->FormatTable(1000, T->Fmt, F.Canvas, true);
    if (shift) {
      EXPECT_EQ(T->Fmt.FWidth, width + 20);
    } else {
      EXPECT_EQ(T->Fmt.FWidth, width);
      EXPECT_EQ(T->Fmt.ColStarts[2], start2);
    }
    EXPECT_EQ(F.D.UndoList.LastKind(), qlutResize);
  }
}

TEST(TableEdit, PercentageWidths) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  for (int32_t r = 0; r < 2; ++r) {
    T->GetCell(r, 0)->BestWidth = -30;
    T->GetCell(r, 1)->BestWidth = -70;
  }
  T->FormatTable(400, T->Fmt, F.Canvas, true);
  const std::string before = Image(*T);
  const int32_t total0 = T->Fmt.ColStarts[1] - T->Fmt.ColStarts[0];
  T->ResizeCol(0, total0 / 2, false);
  const int32_t p = T->GetCell(0, 0)->BestWidth;
  EXPECT_LT(p, -1);
  EXPECT_GT(p, -30);
  EXPECT_EQ(T->GetCell(1, 0)->BestWidth, p);
  EXPECT_EQ(T->GetCell(0, 1)->BestWidth, -70);  // the next column is a percentage column
  // Squeezed to nothing, a column keeps 1 %.
  T->ResizeCol(0, 0, false);
  EXPECT_EQ(T->GetCell(0, 0)->BestWidth, -1);
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
}

TEST(TableEdit, ClicksOnCellsAndTheInplaceEditor) {
  TFixture F;
  auto T = Formatted(F, 2, 0);
  TQLTableCellData* C = T->GetCell(0, 0);
  const int32_t x = C->FLeft + C->FWidth / 2, y = C->FTop + C->FHeight / 2;
  // A right click on a selected cell neither opens the editor nor changes the selection.
  T->Select(0, 0, 1, 1);
  ASSERT_TRUE(T->MouseDown(mbRight, 0, x, y, 0, &F.D));
  int32_t er, ec, sr, sc, ro, co;
  EXPECT_EQ(T->GetEditedCell(er, ec), nullptr);
  ASSERT_TRUE(T->GetSelectionBounds(sr, sc, ro, co));
  EXPECT_EQ(ro, 1);
  EXPECT_EQ(co, 1);
  T->MouseUp(mbRight, 0, x, y, 0, &F.D);
  // A left click opens the editor on the cell; its items move into the editor.
  ASSERT_TRUE(T->MouseDown(mbLeft, 0, x, y, 0, &F.D));
  TQLTableInplaceEdit* Ed = T->GetEditedCell(er, ec);
  ASSERT_NE(Ed, nullptr);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(ec, 0);
  EXPECT_EQ(C->ItemCount(), 0);
  EXPECT_EQ(Ed->Data().GetItemTextW(0), u"0,0");
  EXPECT_FALSE(T->PartiallySelected());
  T->MouseUp(mbLeft, 0, x, y, 0, &F.D);
  // Deleting the edited row reopens the editor in the row that took its place; the content
  // went back to the cell and is deleted with it.
  T->DeleteRows(0, 1, false);
  ASSERT_NE(T->GetEditedCell(er, ec), nullptr);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(T->GetEditedCell(er, ec)->Data().GetItemTextW(0), u"1,0");
  T->CloseInplaceEditor(true);
  EXPECT_EQ(Text(T->GetCell(0, 0)), "1,0");
  // The last row: the editor opens in the last row left.
  T->CreateInplace(-1, 1, 2, false, false, true, false, true);
  T->DeleteRows(1, 1, false);
  ASSERT_NE(T->GetEditedCell(er, ec), nullptr);
  EXPECT_EQ(er, 0);
  EXPECT_EQ(ec, 2);
  // Outside an editor no editor opens; a left click selects the cell instead.
  vellumo::rtf::testing::TTableDoc V(true);
  TQLTableItemInfo W(2, 2, &V);
  W.Inserting(&V);
  W.FormatTable(500, W.Fmt, F.Canvas, true);
  TQLTableCellData* WC = W.GetCell(1, 1);
  const int32_t wx = WC->FLeft + WC->FWidth / 2, wy = WC->FTop + WC->FHeight / 2;
  W.MouseDown(mbLeft, ssLeft, wx, wy, 0, &V);
  EXPECT_EQ(W.GetEditedCell(er, ec), nullptr);
  TQLTableCellData* W0 = W.GetCell(0, 0);
  W.MouseMove(ssLeft, W0->FLeft + W0->FWidth / 2, W0->FTop + W0->FHeight / 2, 0, &V);
  EXPECT_TRUE(W.PartiallySelected());
  EXPECT_TRUE(W.IsCellSelected(0, 1));
  W.MouseUp(mbLeft, 0, 0, 0, 0, &V);
  EXPECT_TRUE(W.PartiallySelected());
}

TEST(TableEdit, ClearingSelectedCellsAndMerging) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 3);
  const std::string before = Image(*T);
  T->Select(0, 1, 1, 1);
  ASSERT_TRUE(T->CanDeletePartiallySelected());
  T->DeletePartiallySelected();
  EXPECT_EQ(Text(T->GetCell(0, 1)), "");
  EXPECT_EQ(Text(T->GetCell(1, 2)), "");
  EXPECT_EQ(Text(T->GetCell(1, 0)), "1,0");
  EXPECT_EQ(F.D.UndoList.LastKind(), qlutDelete);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  T->Select(0, 0, 1, 1);
  EXPECT_FALSE(T->CanMergeSelectedCells(false));  // whole columns
  ASSERT_TRUE(T->CanMergeSelectedCells(true));
  T->MergeSelectedCells(true);
  EXPECT_EQ(Grid(*T), "C2x2 . C1x1 \n. . C1x1 \n");
  T->UnmergeCells(0, 0, 2, 2, true, true);
  EXPECT_EQ(Grid(*T), "C1x1 C1x1 C1x1 \nC1x1 C1x1 C1x1 \n");
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  // A property changed by name is undone too.
  T->ChangeCellIntProperty(-1, "VAlign", qlcBottom, 1, 1, false, false);
  T->ChangeTableIntProperty("CellHPadding", 7, true, true);
  EXPECT_EQ(T->CellHPadding, 7);
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(T->CellHPadding, 1);
  EXPECT_EQ(Image(*T), before);
  EXPECT_THROW(T->ChangeTableIntProperty("NoSuch", 1, false, false), EQuilletError);
}

TEST(TableEdit, RowEndsAllCells) {
  TFixture F;
  auto T = MakeTable(F.D, 3, 3);
  ASSERT_TRUE(T->Rows().MergeCells(0, 1, 1, 2, true, false));
  EXPECT_FALSE(T->RowEndsAllCells(0));
  EXPECT_TRUE(T->RowEndsAllCells(1));
  EXPECT_TRUE(T->RowEndsAllCells(3));
}

TEST(TableEdit, ViewerTablesChangeWithoutUndo) {
  vellumo::rtf::testing::TTableDoc V;
  TQLTableItemInfo T(2, 2, &V);
  T.Inserting(&V);
  T.InsertRows(1, 1, 0);
  T.DeleteCols(0, 1, false);
  EXPECT_EQ(Grid(T), "C1x1 \nC1x1 \nC1x1 \n");
  int32_t er, ec;
  EXPECT_EQ(T.GetEditedCell(er, ec), nullptr);
  // An editor with undo off records nothing.
  TEditDoc E;
  E.UndoLimit = 0;
  auto U = MakeTable(E, 2, 2);
  U->InsertCols(2, 1, -1);
  EXPECT_EQ(E.UndoList.UndoCount(), 0);
}

TEST(TableEdit, CopiedDocumentKeepsItsTables) {
  vellumo::rtf::testing::TTableDoc A;
  ASSERT_EQ(A.Load("{\\rtf1 x\\par"
                   "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row"
                   "\\trowd\\cellx2000\\cellx4000\\pard\\intbl c\\cell d\\cell\\row\\pard\\par}"),
            rtf_ec_OK);
  TQLTableItemInfo* T = A.Table();
  ASSERT_NE(T, nullptr);
  T->GetCell(1, 1)->Color = clRed;
  vellumo::rtf::testing::TTableDoc B;
  B.AppendFrom(A);
  QLAdoptTables(B);  // as every caller that moves or copies items between documents does
  TQLTableItemInfo* U = B.Table();
  ASSERT_NE(U, nullptr);
  EXPECT_EQ(Image(*U), Image(*T));
  EXPECT_EQ(U->MainQLData(), &B);
  // The copy is its own: changing it leaves the original alone.
  U->GetCell(0, 0)->Clear();
  EXPECT_EQ(Text(T->GetCell(0, 0)), "a");
}

TEST(TableEdit, StylesAppliedToTheSelectedCells) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  const std::string before = Image(*T);
  T->Select(0, 1, 1, 0);
  T->ApplyStyleConversionToSubQLDatas(3, true, qlscParaStyle);
  EXPECT_EQ(T->GetCell(1, 1)->GetItem(0)->ParaNo, 3);
  EXPECT_EQ(T->GetCell(1, 0)->GetItem(0)->ParaNo, 0);
  EXPECT_EQ(Text(T->GetCell(1, 1)), "1,1");
  EXPECT_EQ(F.D.UndoList.LastKind(), qlutPara);
  // A conversion goes through the editor's handler, here for every cell.
  F.D.OnStyleConversion = [](int32_t StyleNo, int32_t UserData) { return StyleNo + UserData; };
  T->ApplyStyleConversionToSubQLDatas(2, false, qlscTextStyleConversion);
  EXPECT_EQ(T->GetCell(0, 0)->GetItem(0)->StyleNo, 2);
  EXPECT_EQ(F.D.UndoList.LastKind(), qlutStyleNo);
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  // Without a selection, the selected-only form changes nothing.
  T->Deselect();
  T->ApplyStyleConversionToSubQLDatas(4, true, qlscParaStyle);
  EXPECT_EQ(Image(*T), before);
  // Attributes and string properties of a cell are undone too.
  TQLTableCellData Source(nullptr);
  Source.Color = clBlue;
  Source.BestWidth = 80;
  T->AssignCellAttributes(-1, 0, 0, Source, true, 2, 1);
  EXPECT_EQ(T->GetCell(0, 0)->Color, clBlue);
  EXPECT_EQ(T->GetCell(0, 0)->BestWidth, 40);
  T->ChangeCellStrProperty(-1, "Hint", u"see", 0, 1);
  EXPECT_EQ(T->GetCell(0, 1)->Hint, u"see");
  ASSERT_TRUE(F.D.Undo());
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(T->GetCell(0, 1)->Hint, u"");
  EXPECT_EQ(Image(*T), before);
}

TEST(TableEdit, CaretLeavingTheEditedCell) {
  struct Case {
    TQLGetOutDirection dir;
    bool shift;
    uint32_t msg;
    int32_t param;
  };
  const Case cases[] = {
      {qldLeft, false, 1034, 0}, {qldDown, false, 1034, 3}, {qldBottom, false, 1034, 5},
      {qldLeft, true, 1042, 37}, {qldUp, true, 1042, 38},   {qldRight, true, 1042, 39},
      {qldDown, true, 1042, 40}, {qldTop, true, 0, 0},
  };
  TFixture F;
  auto T = MakeTable(F.D, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dir) * 2 + c.shift);
    const TQLPostedMessage m = T->InplaceCaretGetOut(c.dir, c.shift);
    EXPECT_EQ(m.Msg, c.msg);
    EXPECT_EQ(m.Param, c.param);
  }
}

TEST(TableEdit, UndoOfATableThatIsGoneChangesNothing) {
  TFixture F;
  {
    auto T = MakeTable(F.D, 2, 2);
    T->InsertRows(0, 1, -1);
    T->ChangeTableIntProperty("BorderWidth", 3, true, true);
  }
  EXPECT_TRUE(F.D.Undo());
  EXPECT_TRUE(F.D.Undo());
  EXPECT_TRUE(F.D.Redo());
}

TEST(TableEdit, TablesAreNeverPrintedThroughABitmap) {
  TFixture F;
  auto T = MakeTable(F.D, 1, 1);
  EXPECT_FALSE(T->GetBoolValueEx(qlbpPrintToBMP, &F.D.Style));
  EXPECT_FALSE(T->GetBoolValueEx(qlbpPrintToBMPIfNoMetafiles, &F.D.Style));
  EXPECT_TRUE(T->GetBoolValue(qlbpHasSubQLData));
  EXPECT_TRUE(T->GetBoolValue(qlbpAlwaysInText));
  EXPECT_TRUE(T->GetBoolValue(qlbpFullWidth));
  EXPECT_FALSE(T->GetBoolValue(qlbpDocXInRun));
}

TEST(TableEdit, FilledRowsAreUndoneToEmptyCells) {
  TFixture F;
  auto T = MakeTable(F.D, 3, 2);
  T->DoAfterFillingRows(1, 9);  // cut to the rows that exist
  const std::string filled = Image(*T);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Text(T->GetCell(0, 1)), "0,1");
  EXPECT_EQ(Text(T->GetCell(1, 0)), "");
  EXPECT_EQ(Text(T->GetCell(2, 1)), "");
  ASSERT_TRUE(F.D.Redo());
  EXPECT_EQ(Image(*T), filled);
  T->DoAfterFillingRows(3, 1);
  T->DoAfterFillingRows(0, 0);
  EXPECT_EQ(F.D.UndoList.UndoCount(), 1);
}

TEST(TableEdit, TheEditorFollowsTheTablesPlace) {
  TFixture F;
  auto T = Formatted(F, 2, 0);
  T->CreateInplace(-1, 1, 2, false, true, false, false, true);
  int32_t er, ec;
  TQLTableInplaceEdit* Ed = T->GetEditedCell(er, ec);
  ASSERT_NE(Ed, nullptr);
  T->AdjustInserted(100, 40);
  TQLTableCellData* C = T->GetCell(1, 2);
  EXPECT_EQ(Ed->Left, 100 + C->FLeft);
  EXPECT_EQ(Ed->Top, 40 + C->FTop + C->GetExtraVOffs());
  EXPECT_EQ(Ed->Width, C->FWidth);
  // Resizing a column keeps the edited cell: the editor is reopened on it afterwards.
  T->SaveInplace();
  EXPECT_EQ(T->GetEditedCell(er, ec), nullptr);
  EXPECT_EQ(Text(C), "1,2");
  T->RestoreInplace();
  ASSERT_NE(T->GetEditedCell(er, ec), nullptr);
  EXPECT_EQ(er, 1);
  EXPECT_EQ(ec, 2);
}

TEST(TableEdit, ResizingIsReportedToTheEditor) {
  TFixture F;
  F.D.AddNL(u"x", 0, 0);
  auto Owned = MakeTable(F.D, 2, 2);
  TQLTableItemInfo* T = Owned.get();
  F.D.AddItem(u"", std::move(Owned));
  T->FormatTable(500, T->Fmt, F.Canvas, true);
  std::vector<std::string> calls;
  F.D.OnItemResize = [&](TQLEditQLData&, int32_t ItemNo, int32_t Val1, int32_t Val2) {
    calls.push_back(std::to_string(ItemNo) + " " + std::to_string(Val1) + " " +
                    std::to_string(Val2));
  };
  T->ResizeCol(1, 40, false);
  T->ResizeRow(0, 30);
  EXPECT_EQ(calls, (std::vector<std::string>{"1 1 1", "1 0 0"}));
}

TEST(TableEdit, ATableInsideTheEditedCellFollowsItsItems) {
  TFixture F;
  auto T = MakeTable(F.D, 1, 2);
  TQLTableCellData* C = T->GetCell(0, 1);
  auto Inner = std::make_unique<TQLTableItemInfo>(1, 1, C);
  TQLTableItemInfo* I = Inner.get();
  C->AddItem(u"", std::move(Inner));
  T->CreateInplace(-1, 0, 1, false, true, false, false, true);
  int32_t er, ec;
  TQLTableInplaceEdit* Ed = T->GetEditedCell(er, ec);
  ASSERT_NE(Ed, nullptr);
  EXPECT_EQ(I->MainQLData(), &Ed->Data());
  T->CloseInplaceEditor(true);
  EXPECT_EQ(I->MainQLData(), C);
  EXPECT_EQ(C->ItemCount(), 2);
}

// What is typed in the cell editor is one undo step of the main document: closing the editor
// (or undoing while it is open, or changing a table property) hands its steps over, and undo
// puts the cell's text back exactly.
TEST(TableEdit, AnEditInTheCellEditorIsOneUndoStepOfTheTable) {
  struct Case {
    const char* what;
    std::function<void(TQLTableItemInfo&)> handOver;  // null: undo while the editor is open
    int32_t steps;                                    // steps of the main list then
    TQLUndoType lastKind;
  };
  const Case cases[] = {
      {"closing the editor", [](TQLTableItemInfo& T) { T.CloseInplaceEditor(true); }, 1,
       qlutModifyItem},
      {"undo with the editor open", nullptr, 0, qlutNone},
      {"a table property changed",
       [](TQLTableItemInfo& T) { T.ChangeTableIntProperty("BorderWidth", 3, true, true); }, 2,
       qlutTable},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TFixture F;
    auto Owned = MakeTable(F.D, 2, 2);
    TQLTableItemInfo* T = Owned.get();
    F.D.AddItem(u"", std::move(Owned));
    const std::string before = Image(*T);
    T->CreateInplace(-1, 0, 1, false, true, false, false, true);
    int32_t er, ec;
    TQLTableInplaceEdit* Ed = T->GetEditedCell(er, ec);
    ASSERT_NE(Ed, nullptr);
    const int32_t changes = F.D.ChangeCount;
    ASSERT_TRUE(Ed->Data().SetItemTextEd(0, u"typed"));
    ASSERT_TRUE(Ed->Data().SetItemTextEd(0, u"typed more"));
    EXPECT_EQ(F.D.ChangeCount, changes + 2);  // each change reached the main editor
    EXPECT_EQ(F.D.UndoList.UndoCount(), 0);   // still the editor's own steps
    if (k.handOver) {
      k.handOver(*T);
      ASSERT_EQ(F.D.UndoList.UndoCount(), k.steps);
      EXPECT_EQ(F.D.UndoList.LastKind(), k.lastKind);
      for (int32_t i = 0; i < k.steps; ++i) ASSERT_TRUE(F.D.Undo());
    } else {
      ASSERT_TRUE(F.D.Undo());
    }
    EXPECT_EQ(T->GetEditedCell(er, ec), nullptr);
    EXPECT_EQ(Image(*T), before);
    EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
    ASSERT_TRUE(F.D.Redo());
    EXPECT_EQ(Text(T->GetCell(0, 1)), "typed more");
    EXPECT_EQ(Text(T->GetCell(0, 0)), "0,0");
  }
}

// What was undone in the cell editor can still be redone from the main document once the
// editor is closed, after what the editor could undo.
TEST(TableEdit, WhatWasUndoneInTheCellEditorIsRedoneFromTheMainDocument) {
  TFixture F;
  auto Owned = MakeTable(F.D, 1, 2);
  TQLTableItemInfo* T = Owned.get();
  F.D.AddItem(u"", std::move(Owned));
  const std::string before = Image(*T);
  T->CreateInplace(-1, 0, 1, false, true, false, false, true);
  int32_t er, ec;
  TQLEditQLData& Ed = T->GetEditedCell(er, ec)->Data();
  ASSERT_TRUE(Ed.SetItemTextEd(0, u"one"));
  ASSERT_TRUE(Ed.SetItemTextEd(0, u"two"));
  ASSERT_TRUE(Ed.Undo());  // back to "one" in the editor
  T->CloseInplaceEditor(true);
  EXPECT_EQ(Text(T->GetCell(0, 1)), "one");
  EXPECT_EQ(F.D.UndoList.UndoCount(), 1);
  EXPECT_EQ(F.D.UndoList.RedoCount(), 1);
  ASSERT_TRUE(F.D.Redo());
  EXPECT_EQ(Text(T->GetCell(0, 1)), "two");
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Text(T->GetCell(0, 1)), "one");
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
  EXPECT_FALSE(F.D.Undo());
  ASSERT_TRUE(F.D.Redo());
  ASSERT_TRUE(F.D.Redo());
  EXPECT_EQ(Text(T->GetCell(0, 1)), "two");
}

// A change of the outer table that keeps a band of it for undo keeps the cells the band held:
// once it is undone, an earlier change of a table inside one of those cells is undone on the
// table that is in the cell, not on a copy.
TEST(TableEdit, UndoOfATableInACellStillReachesItAfterABandIsUndone) {
  struct Case {
    const char* what;
    std::function<void(TQLTableItemInfo&)> op;
  };
  const Case cases[] = {
      {"a hint", [](TQLTableItemInfo& T) { T.ChangeCellStrProperty(-1, "Hint", u"h", 0, 0); }},
      {"cells merged", [](TQLTableItemInfo& T) { T.MergeCells(0, 0, 2, 1, true); }},
      {"a row resized", [](TQLTableItemInfo& T) { T.ResizeRow(0, 40); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TFixture F;
    auto Owned = MakeTable(F.D, 1, 2);
    TQLTableItemInfo* T = Owned.get();
    F.D.AddItem(u"", std::move(Owned));
    T->Fmt.RowStarts.Add(0);  // one row's start for the resizing
    auto InnerOwned = std::make_unique<TQLTableItemInfo>(2, 2, T->GetCell(0, 0));
    TQLTableItemInfo* I = InnerOwned.get();
    T->GetCell(0, 0)->AddItem(u"", std::move(InnerOwned));
    // A row inserted into the inner table while its cell is edited.
    T->CreateInplace(-1, 0, 0, false, true, false, false, true);
    int32_t er, ec;
    I->Inserting(&T->GetEditedCell(er, ec)->Data());
    I->InsertRows(2, 1, -1);
    T->CloseInplaceEditor(true);
    I->Inserting(T->GetCell(0, 0));
    ASSERT_EQ(I->GetRowCount(), 3);
    const std::string before = Image(*T);
    k.op(*T);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
    ASSERT_TRUE(F.D.Undo());  // the inner insertion
    TQLTableItemInfo* Inner = nullptr;
    for (int32_t i = 0; i < T->GetCell(0, 0)->ItemCount(); ++i)
      if (auto* X = dynamic_cast<TQLTableItemInfo*>(T->GetCell(0, 0)->GetItem(i))) Inner = X;
    ASSERT_EQ(Inner, I);
    EXPECT_EQ(Inner->GetRowCount(), 2);
  }
}

TEST(TableEdit, AnEditorClosedWithoutChangesAddsNoStep) {
  TFixture F;
  auto T = MakeTable(F.D, 1, 2);
  T->CreateInplace(-1, 0, 0, false, true, false, false, true);
  T->CloseInplaceEditor(true);
  EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
  // Outside an editor's undo (limit 0) an edit in the cell editor records nothing.
  F.D.UndoLimit = 0;
  T->CreateInplace(-1, 0, 0, false, true, false, false, true);
  int32_t er, ec;
  ASSERT_TRUE(T->GetEditedCell(er, ec)->Data().SetItemTextEd(0, u"x"));
  T->CloseInplaceEditor(true);
  EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
  EXPECT_EQ(Text(T->GetCell(0, 0)), "x");
}

// A 2 x 2 table between the lines "before" and "after" of a formatted editor's document that
// has a window; the cells read "r,c".
struct TWindowFixture : TFixture {
  TWindowFixture() {
    D.Window = &W;
    D.AddNL(u"before", 0, 0);
    auto Owned = MakeTable(D, 2, 2);
    T = Owned.get();
    D.AddItem(u"", std::move(Owned));
    D.AddNL(u"after", 0, 0);
    TQLFormatArea A;
    A.Width = 600;
    EXPECT_TRUE(D.FormatLines(Canvas, A));
  }
  TQLTableInplaceEdit* Edit(int32_t Row, int32_t Col) {
    T->CreateInplace(-1, Row, Col, false, true, false, false, true);
    return Edited();
  }
  TQLTableInplaceEdit* Edited() {
    int32_t r, c;
    return T->GetEditedCell(r, c);
  }
  std::string Selected() {
    std::string s;
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t c = 0; c < 2; ++c) s += T->IsCellSelected(r, c) ? 'x' : '.';
      s += '\n';
    }
    return s;
  }
  TQLOfflineWindow W;
  TQLTableItemInfo* T = nullptr;
};

// The caret leaving the edited cell posts a message to the editor's window; handled after the
// current message, it moves the editor to the next cell, leaves the table, or (with Shift)
// selects cells.
TEST(TableEdit, TheCaretLeavingTheCellMovesTheEditorThroughItsWindow) {
  struct Case {
    int32_t row, col;
    TQLGetOutDirection dir;
    bool shift;
    int32_t editedRow, editedCol;  // -1: the editor is closed
    bool caretAtEnd;
    int32_t mainItem, mainOffs;  // the main document's caret when the table was left
    const char* selected;
  };
  const Case cases[] = {
      {0, 0, qldRight, false, 0, 1, false, -1, 0, "..\n..\n"},
      {0, 1, qldRight, false, 1, 0, false, -1, 0, "..\n..\n"},  // on to the next row
      {1, 0, qldLeft, false, 0, 1, true, -1, 0, "..\n..\n"},    // back to the row before
      {1, 1, qldUp, false, 0, 1, true, -1, 0, "..\n..\n"},
      {0, 1, qldDown, false, 1, 1, false, -1, 0, "..\n..\n"},
      {1, 1, qldDown, false, -1, -1, false, 1, 1, "..\n..\n"},  // after the table
      {1, 1, qldRight, false, -1, -1, false, 1, 1, "..\n..\n"},
      {0, 0, qldUp, false, -1, -1, false, 1, 0, "..\n..\n"},  // before it
      {0, 0, qldLeft, false, -1, -1, false, 1, 0, "..\n..\n"},
      {1, 0, qldTop, false, -1, -1, false, 0, 1, "..\n..\n"},     // the document's start
      {0, 1, qldBottom, false, -1, -1, false, 2, 6, "..\n..\n"},  // and its end
      {0, 0, qldRight, true, -1, -1, false, -1, 0, "xx\n..\n"},
      {0, 1, qldDown, true, -1, -1, false, -1, 0, ".x\n.x\n"},
      {1, 1, qldRight, true, -1, -1, false, -1, 0, "..\n.x\n"},  // no cell past the edge
      {1, 1, qldTop, true, 1, 1, false, -1, 0, "..\n..\n"},      // Shift+Ctrl+Home: nothing
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.row) + "," + std::to_string(k.col) + " dir " +
                 std::to_string(k.dir) + (k.shift ? " shift" : ""));
    TWindowFixture F;
    TQLTableInplaceEdit* Ed = F.Edit(k.row, k.col);
    ASSERT_NE(Ed, nullptr);
    F.W.Shift = k.shift ? TShiftState(ssShift) : TShiftState(0);
    ASSERT_TRUE(Ed->OnCaretGetOut);
    Ed->OnCaretGetOut(k.dir);
    // Posted, not handled yet.
    EXPECT_EQ(F.Edited(), Ed);
    F.W.ProcessPosted();
    TQLTableInplaceEdit* Now = F.Edited();
    if (k.editedRow < 0) {
      EXPECT_EQ(Now, nullptr);
    } else {
      ASSERT_NE(Now, nullptr);
      EXPECT_EQ(Now->Row(), k.editedRow);
      EXPECT_EQ(Now->Col(), k.editedCol);
      int32_t sn, en, so, eo;
      Now->GetSelection(sn, en, so, eo);
      EXPECT_EQ(eo, k.caretAtEnd ? 4 : 0);
    }
    if (k.mainItem >= 0) {
      int32_t s, e, so, eo;
      F.D.StoreSelBounds(s, e, so, eo, true);
      EXPECT_EQ((std::vector<int32_t>{s, so, e, eo}),
                (std::vector<int32_t>{k.mainItem, k.mainOffs, k.mainItem, k.mainOffs}));
    }
    EXPECT_EQ(F.Selected(), k.selected);
  }
}

TEST(TableEdit, AMessageForAnEditorThatIsGoneIsDropped) {
  TWindowFixture F;
  F.Edit(0, 0)->OnCaretGetOut(qldRight);
  F.T->CloseInplaceEditor(true);
  F.Edit(1, 1);  // a new editor, maybe where the old one was
  EXPECT_EQ(F.W.ProcessPosted(), 1);
  ASSERT_NE(F.Edited(), nullptr);
  EXPECT_EQ(F.Edited()->Row(), 1);
  EXPECT_EQ(F.Edited()->Col(), 1);
  // Without a window nothing is posted, and nothing moves.
  F.D.Window = nullptr;
  F.Edited()->OnCaretGetOut(qldLeft);
  F.D.Window = &F.W;
  EXPECT_EQ(F.W.ProcessPosted(), 0);
  EXPECT_EQ(F.Edited()->Col(), 1);
}

// The editor's presses and releases reach the main editor as its own deferred events, at the
// point in the main window and with the table's item; moves and drags are passed on at once.
TEST(TableEdit, TheEditorsMouseAndDragEventsReachTheMainEditor) {
  TWindowFixture F;
  F.T->MyLeft = 40;
  F.T->MyTop = 30;
  TQLTableInplaceEdit* Ed = F.Edit(1, 1);
  ASSERT_NE(Ed, nullptr);
  const int32_t x0 = Ed->Left, y0 = Ed->Top;
  EXPECT_GE(x0, 40);
  EXPECT_GE(y0, 30);
  std::vector<std::string> Log;
  auto at = [&](const char* What, int32_t X, int32_t Y) {
    Log.push_back(std::string(What) + " " + std::to_string(X - x0) + "," + std::to_string(Y - y0));
  };
  F.D.OnQLMouseDown = [&](TMouseButton B, TShiftState S, int32_t ItemNo, int32_t X, int32_t Y) {
    at(("down b" + std::to_string(B) + " s" + std::to_string(S) + " item" + std::to_string(ItemNo))
           .c_str(),
       X, Y);
  };
  F.D.OnQLMouseUp = [&](TMouseButton B, TShiftState, int32_t ItemNo, int32_t X, int32_t Y) {
    at(("up b" + std::to_string(B) + " item" + std::to_string(ItemNo)).c_str(), X, Y);
  };
  F.D.OnMouseMove = [&](TShiftState, int32_t X, int32_t Y) { at("move", X, Y); };
  int Source = 0;
  F.D.OnDragOver = [&](void* S, int32_t X, int32_t Y, bool& Accept) {
    EXPECT_EQ(S, &Source);
    Accept = true;
    at("over", X, Y);
  };
  F.D.OnDragDrop = [&](void* S, int32_t X, int32_t Y) {
    EXPECT_EQ(S, &Source);
    at("drop", X, Y);
  };
  Ed->OnMouseDown(mbRight, ssCtrl, 3, 4);
  Ed->OnMouseMove(ssLeft, 5, 6);
  bool Accept = false;
  Ed->OnDragOver(&Source, 7, 8, Accept);
  EXPECT_TRUE(Accept);
  Ed->OnDragDrop(&Source, 9, 10);
  Ed->OnMouseUp(mbLeft, 0, 11, 12);
  // The press and release come after the current message.
  EXPECT_EQ(Log, (std::vector<std::string>{"move 5,6", "over 7,8", "drop 9,10"}));
  EXPECT_EQ(F.W.ProcessPosted(), 2);
  EXPECT_EQ(Log, (std::vector<std::string>{"move 5,6", "over 7,8", "drop 9,10",
                                           "down b1 s4 item1 3,4", "up b0 item1 11,12"}));
}

TEST(TableEdit, TheCellThatOwnsAControl) {
  TFixture F;
  auto T = MakeTable(F.D, 2, 2);
  auto A = std::make_unique<TQLWindowControl>();
  auto B = std::make_unique<TQLWindowControl>();
  TQLWindowControl* a = A.get();
  TQLWindowControl* b = B.get();
  TQLWindowControl Foreign;
  T->GetCell(1, 0)->AddItem(u"", std::make_unique<TQLControlItemInfo>(std::move(A), qlvaBaseline));
  // B sits in a table inside cell (0, 1).
  auto Inner = std::make_unique<TQLTableItemInfo>(1, 1, T->GetCell(0, 1));
  Inner->GetCell(0, 0)->AddItem(u"",
                                std::make_unique<TQLControlItemInfo>(std::move(B), qlvaBaseline));
  T->GetCell(0, 1)->AddItem(u"", std::move(Inner));
  struct Case {
    const TQLWindowControl* control;
    bool owned;
    int32_t row, item, col;
  };
  const Case cases[] = {{a, true, 1, 1, 0},
                        {b, true, 0, 1, 1},
                        {&Foreign, false, -7, -7, -7},
                        {nullptr, false, -7, -7, -7}};
  for (bool editing : {false, true}) {
    // While cell (1, 0) is edited its items are in the editor: the control is still found.
    if (editing) T->CreateInplace(-1, 1, 0, false, true, false, false, true);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(k.row) + " " + (editing ? "editing" : ""));
      EXPECT_EQ(T->OwnsControl(k.control), k.owned);
      int32_t r = -7, i = -7, c = -7;
      EXPECT_EQ(T->GetCellWhichOwnsControl(k.control, r, i, c), k.owned);
      EXPECT_EQ((std::vector<int32_t>{r, i, c}), (std::vector<int32_t>{k.row, k.item, k.col}));
    }
  }
}

}  // namespace

// The undoable setters keep ordinals; the native format keeps identifiers. Both reach the
// same property of the same table, so a change by ordinal shows as its identifier.
TEST(TableEdit, PropertiesByOrdinalAndByIdentifier) {
  struct Case {
    const char* name;
    bool cell;
    int32_t ordinal;
    const char* shown;  // the identifier (or members, or integer) the stored form holds
  };
  const Case cases[] = {
      {"VAlign", true, qlcBottom, "qlcBottom"},
      {"Rotation", true, qlrot270, "qlrot270"},
      {"Options", true, 2, "qltcoUseVerticalFonts"},
      {"BestWidth", true, -30, "-30"},
      {"BorderStyle", false, qltbLoweredColor, "qltbLoweredColor"},
      {"Options", false, (1 << qltoEditing) | (1 << qltoColSizing), "qltoEditing qltoColSizing"},
      {"HOutermostRule", false, 1, "True"},
      {"HeadingRowCount", false, 2, "2"},
      {"EvenRowsColor", false, 0x123456, "1193046"},
  };
  auto Shown = [](const TQLFormValue& V) {
    if (V.IsInteger()) return std::to_string(V.Int);
    if (V.IsBoolean()) return std::string(V.Type == qlvaTrue ? "True" : "False");
    if (V.Type == qlvaSet) {
      std::string s;
      for (const std::string& m : V.Members) s += (s.empty() ? "" : " ") + m;
      return s;
    }
    return V.Text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cell ? "cell " : "table ") + c.name);
    TFixture F;
    auto T = MakeTable(F.D, 1, 1);
    const std::string before = Image(*T);
    TQLFormValue v;
    if (c.cell) {
      T->ChangeCellIntProperty(-1, c.name, c.ordinal, 0, 0, true, true);
      ASSERT_TRUE(QLGetCellProperty(*T->GetCell(0, 0), c.name, v));
    } else {
      T->ChangeTableIntProperty(c.name, c.ordinal, true, true);
      ASSERT_TRUE(QLGetTableProperty(*T, c.name, v));
    }
    EXPECT_EQ(Shown(v), c.shown);
    int32_t back = 0;
    EXPECT_TRUE(c.cell ? QLGetCellOrdProperty(*T->GetCell(0, 0), c.name, back)
                       : QLGetTableOrdProperty(*T, c.name, back));
    EXPECT_EQ(back, c.ordinal);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
  }
  // Values a property cannot take raise before anything changes or is recorded; texts and
  // unknown names have no ordinal form.
  TFixture F;
  auto T = MakeTable(F.D, 1, 1);
  const std::string before = Image(*T);
  EXPECT_THROW(T->ChangeCellIntProperty(-1, "VAlign", 4, 0, 0, true, false), EReadError);
  EXPECT_THROW(T->ChangeTableIntProperty("BorderStyle", -1, false, false), EReadError);
  EXPECT_THROW(T->ChangeTableIntProperty("HOutermostRule", 2, false, false), EReadError);
  EXPECT_THROW(T->ChangeTableIntProperty("Options", 1 << 13, false, false), EReadError);
  EXPECT_THROW(T->ChangeCellIntProperty(-1, "Hint", 1, 0, 0, false, false), EQuilletError);
  EXPECT_THROW(T->ChangeTableIntProperty("NoSuchProperty", 1, false, false), EQuilletError);
  EXPECT_EQ(Image(*T), before);
  EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
  // Text properties go through the same table by name.
  T->ChangeCellStrProperty(-1, "Tag", u"t\u00e9", 0, 0);
  EXPECT_EQ(T->GetCell(0, 0)->Tag, u"t\u00e9");
  EXPECT_THROW(T->ChangeCellStrProperty(-1, "VAlign", u"x", 0, 0), EQuilletError);
}

// Each operation keeps for undo only the band of rows or columns it reaches, widened past
// merged cells, and undo and redo still give back exactly the table before and after.
TEST(TableEdit, UndoKeepsOnlyTheBandAChangeReaches) {
  struct Case {
    const char* name;
    std::function<void(TQLTableItemInfo&)> op;
    bool cols;
    int32_t first, kept;
    // Records before the band: cells that grew over inserted rows or columns, or the merged
    // cells a deletion cut or shrank.
    int32_t extra = 0;
  };
  // 6 x 4, with the cell at (1, 1) merged over rows 1..2 and columns 1..2.
  const Case cases[] = {
      {"rows inserted below the merged cell", [](auto& T) { T.InsertRows(4, 1, -1); }, false, 4, 0},
      {"rows inserted through the merged cell", [](auto& T) { T.InsertRows(2, 2, 1); }, false, 2, 0,
       1},
      {"a column inserted through the merged cell", [](auto& T) { T.InsertCols(2, 1, 1); }, true, 2,
       0, 1},
      {"the last row deleted", [](auto& T) { T.DeleteRows(5, 1, false); }, false, 5, 1},
      {"rows deleted through the merged cell", [](auto& T) { T.DeleteRows(2, 2, true); }, false, 2,
       2, 1},
      {"the merged cell's first row deleted", [](auto& T) { T.DeleteRows(1, 1, true); }, false, 1,
       1, 1},
      {"the merged cell's first column deleted", [](auto& T) { T.DeleteCols(1, 1, false); }, true,
       1, 1, 1},
      {"a column inserted first", [](auto& T) { T.InsertCols(0, 1, -1); }, true, 0, 0},
      {"a column deleted under the merged cell", [](auto& T) { T.DeleteCols(2, 1, true); }, true, 2,
       1, 1},
      {"cells merged", [](auto& T) { T.MergeCells(4, 0, 2, 2, false); }, false, 4, 2},
      {"the merged cell unmerged", [](auto& T) { T.UnmergeCells(1, 1, 2, 2, true, true); }, false,
       1, 2},
      {"a cell's hint", [](auto& T) { T.ChangeCellStrProperty(-1, "Hint", u"h", 3, 3); }, false, 3,
       1},
      {"a selection split into columns",
       [](auto& T) {
         T.Select(4, 0, 0, 1);
         T.SplitSelectedCellsVertically(2);
       },
       true, 0, 3},  // the merged cell's columns 1..2 widen the band
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    auto T = MakeTable(F.D, 6, 4);
    ASSERT_TRUE(T->Rows().MergeCells(1, 1, 2, 2, false, false));
    T->GetCell(5, 0)->Color = clBlue;
    (*T->Rows()[2]).KeepTogether = true;
    const std::string before = Image(*T);
    c.op(*T);
    T->CloseInplaceEditor(true);  // deleting reopens the editor, which holds its cell's items
    const std::string after = Image(*T);
    ASSERT_NE(after, before);
    const TQLUndoGroup* step = F.D.UndoList.LastStep();
    ASSERT_NE(step, nullptr);
    ASSERT_EQ(step->Records.size(), static_cast<size_t>(c.extra) + 1);
    for (int32_t i = 0; i < c.extra; ++i)
      EXPECT_EQ(dynamic_cast<const TQLUndoTableBand*>(step->Records[static_cast<size_t>(i)].get()),
                nullptr);
    const auto* band = dynamic_cast<const TQLUndoTableBand*>(step->Records.back().get());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->Cols(), c.cols);
    EXPECT_EQ(band->First(), c.first);
    EXPECT_EQ(band->KeptCount(), c.kept);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
    ASSERT_TRUE(F.D.Redo());
    EXPECT_EQ(Image(*T), after);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
  }
}

// A right click that ends outside the selection moves the document's selection to the table
// when the option says so; on a selected cell, or with the option off, nothing moves.
TEST(TableEdit, RightClickOutsideTheSelectionMovesIt) {
  struct Case {
    const char* name;
    bool option;
    bool cellSelected;
    bool moves;
  };
  const Case cases[] = {
      {"option on, unselected cell", true, false, true},
      {"option on, selected cell", true, true, false},
      {"option off", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    F.D.AddNL(u"before", 0, 0);
    auto Owned = MakeTable(F.D, 2, 2);
    TQLTableItemInfo* T = Owned.get();
    F.D.AddItem(u"", std::move(Owned));
    F.D.AddNL(u"after", 0, 0);
    TQLFormatArea A;
    A.Width = 600;
    ASSERT_TRUE(F.D.FormatLines(F.Canvas, A));
    F.D.RestoreSelBounds(0, 0, 1, 3, false);  // "be" selected
    F.D.RClickDeselects = c.option;
    T->Options.Exclude(qltoEditing);
    if (c.cellSelected) T->Select(1, 1, 0, 0);
    TQLTableCellData* C = T->GetCell(1, 1);
    const int32_t x = C->FLeft + C->FWidth / 2, y = C->FTop + C->FHeight / 2;
    T->MouseDown(mbRight, 0, x, y, 1, &F.D);
    T->MouseUp(mbRight, 0, x, y, 1, &F.D);
    int32_t s, e, so, eo;
    F.D.StoreSelBounds(s, e, so, eo, true);
    if (c.moves) {
      EXPECT_EQ(std::vector<int32_t>({s, e, so, eo}), std::vector<int32_t>({1, 1, 1, 1}));
    } else {
      EXPECT_EQ(std::vector<int32_t>({s, e, so, eo}), std::vector<int32_t>({0, 0, 1, 3}));
    }
  }
}

// Rows or columns that no merged cell crosses are deleted by taking them out whole into the
// undo step: undo puts back the very cells, content and all.
TEST(TableEdit, DeletedRowsAndColumnsComeBackAsThemselves) {
  TFixture F;
  auto T = MakeTable(F.D, 3, 2);
  TQLTableCellData* c10 = T->GetCell(1, 0);
  TQLTableCellData* c21 = T->GetCell(2, 1);
  const std::string before = Image(*T);
  T->DeleteRows(1, 2, false);
  EXPECT_EQ(T->GetRowCount(), 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(T->GetCell(1, 0), c10);
  EXPECT_EQ(T->GetCell(2, 1), c21);
  EXPECT_EQ(Image(*T), before);
  T->DeleteCols(1, 1, false);
  EXPECT_EQ(T->GetColCount(), 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(T->GetCell(2, 1), c21);
  EXPECT_EQ(c21->GetTable(), T.get());
  EXPECT_EQ(Image(*T), before);
  ASSERT_TRUE(F.D.Redo());
  EXPECT_EQ(T->GetColCount(), 1);
  ASSERT_TRUE(F.D.Undo());
  EXPECT_EQ(Image(*T), before);
}

// While a rule is dragged its line is the root document's inverted feedback over the window:
// drawn at the press across the whole window at the rule's place, moved with the rule, taken
// off at the release, and the canvas's pen left as it was. The table's own painting never
// shows it, on screen or on paper.
TEST(TableEdit, TheDraggedRuleIsTheRootsInvertedFeedback) {
  TFixture F;
  auto T = Formatted(F, 2, 0);
  T->AdjustInserted(10, 20);  // where the table stands in the window
  const int32_t left = 10, top = 20;
  TBitmap window{240, 160, pf32bit};
  TCanvas windowCanvas{window};
  windowCanvas.FillColorRect(Rect(0, 0, 240, 160), clWhite);
  F.D.WindowCanvas = &windowCanvas;
  // The pixels of the window that are not white: each must lie on the (dashed) line at Pos.
  // Those before the table's edge show that the line crosses the whole window.
  auto Line = [&](bool Vertical, int32_t Pos) {
    int32_t onLine = 0, elsewhere = 0, beforeTable = 0;
    for (int32_t y = 0; y < window.GetHeight(); ++y)
      for (int32_t x = 0; x < window.GetWidth(); ++x) {
        if (window.GetPixel(x, y) == clWhite) continue;
        EXPECT_EQ(window.GetPixel(x, y), clBlack);
        ++((Vertical ? x == Pos : y == Pos) ? onLine : elsewhere);
        if (Vertical ? y < top : x < left) ++beforeTable;
      }
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(beforeTable > 0, onLine > 0);
    return onLine;
  };
  auto Paint = [&](TBitmap& B, TQLItemDrawStates State) {
    TCanvas C{B};
    C.FillColorRect(Rect(0, 0, B.GetWidth(), B.GetHeight()), clWhite);
    TQLStyleDrawing Drawing(F.D.Style);
    T->PaintFullWidth(left, top, C, State, Drawing, TRect{}, false);
  };
  TBitmap plain{240, 160, pf32bit}, printedPlain{240, 160, pf32bit};
  Paint(plain, {});
  Paint(printedPlain, {qlidsPrinting});
  auto Same = [](const TBitmap& A, const TBitmap& B) {
    for (int32_t y = 0; y < A.GetHeight(); ++y)
      for (int32_t x = 0; x < A.GetWidth(); ++x)
        if (A.GetPixel(x, y) != B.GetPixel(x, y)) return false;
    return true;
  };
  struct Case {
    const char* name;
    bool vertical;
  };
  for (const Case& c : {Case{"column rule", true}, Case{"row rule", false}}) {
    SCOPED_TRACE(c.name);
    const std::string before = Image(*T);
    int32_t minV = 0, zero = 0;
    if (c.vertical) {
      const int32_t x = T->Fmt.ColStarts[1] - 1;
      ASSERT_EQ(T->GetVerticalRuleNo(x, minV, zero), 1);
      ASSERT_TRUE(T->MouseDown(mbLeft, 0, x, T->Fmt.RowStarts[1] + 3, 0, &F.D));
    } else {
      const int32_t y = T->Fmt.RowStarts[1] - 1;
      ASSERT_EQ(T->GetHorizontalRuleNo(y, minV, zero), 1);
      ASSERT_TRUE(T->MouseDown(mbLeft, 0, T->Fmt.ColStarts[1] + 10, y, 0, &F.D));
    }
    EXPECT_TRUE(F.D.UsingThisXorDrawing(T.get()));
    EXPECT_TRUE(F.D.XorImageDrawn);
    EXPECT_GT(Line(c.vertical, (c.vertical ? left : top) + zero), 40);
    EXPECT_EQ(windowCanvas.Pen().GetMode(), pmCopy);
    // A move: the root takes the line off, the table moves its rule, the root draws it again.
    ASSERT_TRUE(F.D.ClearXorDrawing());
    if (c.vertical)
      T->MouseMove(ssLeft, zero + 1 + 15, 5, 0, &F.D);
    else
      T->MouseMove(ssLeft, 5, zero + 1 + 12, 0, &F.D);
    F.D.XorDrawing();
    const int32_t pos = T->DraggedRulePos();
    ASSERT_GT(pos, zero);
    EXPECT_GT(Line(c.vertical, (c.vertical ? left : top) + pos), 40);
    // The table's painting shows no line.
    TBitmap dragged{240, 160, pf32bit}, printed{240, 160, pf32bit};
    Paint(dragged, {});
    Paint(printed, {qlidsPrinting});
    EXPECT_TRUE(Same(dragged, plain));
    EXPECT_TRUE(Same(printed, printedPlain));
    // The release takes the line off and resizes.
    T->MouseUp(mbLeft, 0, c.vertical ? zero + 16 : 5, c.vertical ? 5 : zero + 13, 0, &F.D);
    EXPECT_FALSE(F.D.UsingThisXorDrawing(T.get()));
    EXPECT_FALSE(F.D.XorImageDrawn);
    EXPECT_EQ(Line(c.vertical, 0), 0);
    EXPECT_NE(Image(*T), before);
    ASSERT_TRUE(F.D.Undo());
    EXPECT_EQ(Image(*T), before);
    T->FormatTable(1000, T->Fmt, F.Canvas, true);
  }
  F.D.WindowCanvas = nullptr;
}

// A drag whose line the table no longer owns at the release (the resize was cancelled, or
// another item took the feedback) ends without a change; a table destroyed while its rule is
// dragged takes its procedure and its line with it.
TEST(TableEdit, ADragWhoseLineWasTakenAwayDoesNotResize) {
  struct Case {
    const char* name;
    std::function<void(TEditDoc&, TQLTableItemInfo&)> takeAway;
  };
  int other = 0;
  const Case cases[] = {
      {"the procedure was dropped",
       [](TEditDoc& D, TQLTableItemInfo& T) { D.UnAssignXorDrawing(&T); }},
      {"another item took the feedback",
       [&other](TEditDoc& D, TQLTableItemInfo&) {
         D.AssignXorDrawing(&other, [](TCustomQLFormattedData&, TCanvas&, int32_t, int32_t) {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFixture F;
    auto T = Formatted(F, 2, 0);
    const std::string before = Image(*T);
    const int32_t x = T->Fmt.ColStarts[1] - 1;
    ASSERT_TRUE(T->MouseDown(mbLeft, 0, x, T->Fmt.RowStarts[1] + 3, 0, &F.D));
    T->MouseMove(ssLeft, x + 30, 5, 0, &F.D);
    c.takeAway(F.D, *T);
    T->MouseUp(mbLeft, 0, x + 30, 5, 0, &F.D);
    EXPECT_EQ(T->DraggedRulePos(), -1);
    EXPECT_EQ(Image(*T), before);
    EXPECT_EQ(F.D.UndoList.UndoCount(), 0);
  }
  TFixture F;
  TBitmap window{240, 160, pf32bit};
  TCanvas windowCanvas{window};
  windowCanvas.FillColorRect(Rect(0, 0, 240, 160), clWhite);
  F.D.WindowCanvas = &windowCanvas;
  auto T = Formatted(F, 2, 0);
  const int32_t x = T->Fmt.ColStarts[1] - 1;
  ASSERT_TRUE(T->MouseDown(mbLeft, 0, x, T->Fmt.RowStarts[1] + 3, 0, &F.D));
  ASSERT_TRUE(F.D.XorImageDrawn);
  const TQLTableItemInfo* gone = T.get();
  T.reset();
  EXPECT_FALSE(F.D.UsingThisXorDrawing(gone));
  EXPECT_FALSE(F.D.XorImageDrawn);
  bool white = true;
  for (int32_t y = 0; y < 160 && white; ++y)
    for (int32_t px = 0; px < 240 && white; ++px) white = window.GetPixel(px, y) == clWhite;
  EXPECT_TRUE(white) << "the line went with the table";
  F.D.XorDrawing();  // must not reach the destroyed table
  EXPECT_FALSE(F.D.XorImageDrawn);
  F.D.WindowCanvas = nullptr;
}

// An opened in-place editor has its document laid out inside the cell's box, so that its
// selection has lines to show, and its cell is the document the main document's selection
// acts on; the next editor's cell replaces it.
TEST(TableEdit, TheOpenedEditorIsLaidOutAndItsCellChosen) {
  TFixture F;
  auto T = Formatted(F, 2, 0);
  struct Case {
    int32_t row, col;
    bool caretAtEnd;
  };
  for (const Case& c : {Case{1, 2, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    TQLTableCellData* Cell = T->GetCell(c.row, c.col);
    T->CreateInplace(-1, c.row, c.col, false, !c.caretAtEnd, c.caretAtEnd, false, true);
    int32_t r = -1, col = -1;
    TQLTableInplaceEdit* Ed = T->GetEditedCell(r, col);
    ASSERT_NE(Ed, nullptr);
    EXPECT_EQ(F.D.GetChosenQLData(), Cell);
    EXPECT_EQ(F.D.GetChosenItem(), T.get());
    ASSERT_GT(Ed->Data().DrawItems.Count(), 0);
    const TQLDrawLineInfo& Line = *Ed->Data().DrawItems[Ed->Data().DrawItems.Count() - 1];
    EXPECT_GT(Line.Width, 0);
    EXPECT_GE(Line.Left, 0);
    EXPECT_LE(Line.Left + Line.Width, Ed->Width);
    EXPECT_GT(Line.Height, 0);
  }
  T->CloseInplaceEditor(true);
}
