// Building tables from RTF. While a row is read, each cell's text is collected in a private
// one-row table (the collector). At the row end the row's cell boundaries are fitted into the
// sorted column boundaries of the whole table; new boundaries add columns, and the cells of
// earlier rows are merged across the split so that they keep their extent. Each RTF cell
// becomes one cell spanning the columns between its boundaries and takes the collected
// content. Table-wide spacing, padding and border widths are averaged at the table's end.
#include <algorithm>
#include <cstdlib>

#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SafeMath.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// State of one table while it is read; nested tables stack up in SubDataList. Row ends add sums
// and counts here, Finalize turns them into table settings, and the table's end erases the object.
struct TTableSubDataInfo : TSubDataInfo {
  std::u16string BookmarkName;
  // Column i lies between HRules[i] and HRules[i + 1], so n + 1 boundaries describe n columns. The
  // grid itself may hold surplus columns on its right until the table ends.
  std::vector<int32_t> HRules;  // sorted column boundaries, twips
  std::unique_ptr<TQLTableItemInfo> table;
  // Shared because a table that ends after its last row passes the collector to
  // LastRowForNewTable, where it must outlive this object.
  std::shared_ptr<TQLTableItemInfo> lastrow;  // the collector
  TQLRTFAlignment Alignment = rtf_al_Left;
  bool AlignmentDefined = false, AlignmentEqual = true;
  // VSpacingTw sums the gaps between rows. VBorderSpacing1Tw is the first row's top spacing, and
  // VBorderSpacing2Tw the latest stated bottom spacing, which becomes part of a gap once another
  // row follows.
  int32_t VSpacingTw = 0, VBorderSpacing1Tw = 0, VBorderSpacing2Tw = 0, HSpacingTw = 0;
  // Sums over every row: 64 bits, so that many rows of huge paddings cannot overflow them.
  int64_t CellHPaddingTw = 0, CellVPaddingTw = 0;
  int32_t CellHPaddingCount = 0, CellVPaddingCount = 0;
  // Positive is a length in twips and 0 means none stated. A negative value is a percentage,
  // counted in fiftieths unless QuilletSpecial is set.
  int32_t BestWidth = 0;
  int32_t BorderWidthTw = 0, BorderCount = 0, CellBorderWidthTw = 0, CellBorderCount = 0;
  int32_t CellCount = 0;
  bool UseHSpacing = false, UseCellVSpacing = false, UseBorderVSpacing = false,
       UsePrevBottomSpacing = false;
  // The first row's half gap: the table's edge stands that far left of its first boundary, so
  // that the text of the first column starts at the boundary.
  int32_t FirstRowGapTw = 0;
  // The cell border width (twips) the edge stands further left when cells share borders.
  int32_t EdgeBorderTw = 0;
  bool CellWidthsStated = false;
  bool CellFlatBorder = true;
  bool QuilletSpecial = false;
  // True from a row end to the next cell end; a plain table end is declined without it.
  bool RowFinished = false;
  bool IsLastRow = false;
  // Starts true and is cleared by the first cell end or row end met outside hidden text, so one
  // visible cell makes the whole table visible.
  bool Hidden = true;
  bool PageBreakBefore = false;
  // The inside borders of the last row that has them: the table's rules between cells.
  TQLRTFBorderSide InsideH, InsideV;

  // The index of the first boundary at or right of X, within one twip; the count when none.
  int32_t FindColumnForBoundary(int32_t X) const {
    // With boundaries 0, 1000, 2000, an X of 1001 searches from 1000 and gives 1, while 1002 gives
    // 2 and 2002 gives 3, the count. Callers must still test the distance, since the boundary
    // found can lie far to the right.
    auto it = std::lower_bound(HRules.begin(), HRules.end(), SatSub(X, 1));
    return static_cast<int32_t>(it - HRules.begin());
  }
  void InsertRule(int32_t X) {
    // Inserting at the upper bound keeps the list sorted, which the binary search in
    // FindColumnForBoundary depends on.
    HRules.insert(std::upper_bound(HRules.begin(), HRules.end(), X), X);
  }
};

namespace {

// The first colour comes from the left border or else the top one, the second from the right or
// else the bottom. clNone stands for a pair of sides without a border.
std::pair<TColor, TColor> GetBorderColors(const TQLRTFParaBorder& B) {
  auto colorOf = [&](TQLRTFSide a, TQLRTFSide b) {
    for (TQLRTFSide s : {a, b})
      if (const TQLRTFBorderSide* side = B.FindSide(s); side && side->BorderType != rtf_brdr_None)
        return side->Color;
    return TColor(clNone);
  };
  return {colorOf(rtf_side_Left, rtf_side_Top), colorOf(rtf_side_Right, rtf_side_Bottom)};
}

// A true result also means that FindSide has a side to return, so callers may then read its
// WidthTw without a null test.
bool HasSide(const TQLRTFParaBorder& B, TQLRTFSide S) {
  const TQLRTFBorderSide* side = B.FindSide(S);
  return side && side->BorderType != rtf_brdr_None;
}

// A count of zero gives 0 instead of a division by zero. Ties go to the even number: 25 over 10
// gives 2.
int32_t RoundDiv(int64_t Sum, int64_t Count) {
  return Count == 0 ? 0 : static_cast<int32_t>(RoundHalfEven(static_cast<double>(Sum) / Count));
}

}  // namespace

// The steps of table building, with access to the builder's state.
struct TQLRTFTableBuilder {
  // The builder holds just references, so a new one can be made for each event; whatever must last
  // from row to row belongs in L or T.
  TQLRTFReaderProperties& P;
  TTableSubDataInfo& L;
  TQLTableItemInfo& T;

  // The 64-bit value is clamped to 2^28 either way before it is narrowed, so differences of
  // extreme boundaries cannot wrap round.
  int32_t U(int64_t Tw) const {
    return P.QLStyle->TwipsToUnits(
        static_cast<int32_t>(std::clamp<int64_t>(Tw, -(1 << 28), 1 << 28)));
  }
  TQLTableCellData* Collected(int32_t i) const { return L.lastrow->GetCell(0, i); }
  int32_t Cols() const { return T.GetColCount(); }

  // Leaves a blank cell without borders that still holds one empty line. Positions without a cell
  // of their own are passed over.
  void ResetCell(int32_t Row, int32_t Col) {
    TQLTableCellData* c = T.GetCell(Row, Col);
    if (!c) return;
    c->VisibleBorders.SetAll(false);
    c->Clear();
    c->AddNL(u"", P.GetDefaultTextStyleNo(), P.GetSimpleParaStyleNo(rtf_al_Left, 0));
  }
  // Merging that never fails the load: a refused or impossible merge leaves the grid alone.
  bool Merge(int32_t Row, int32_t Col, int32_t ColSpan, int32_t RowSpan) {
    // Empty spans and a span of one cell by one are turned away here, so callers can pass computed
    // spans unchecked. The column span comes before the row span.
    if (ColSpan < 1 || RowSpan < 1 || (ColSpan == 1 && RowSpan == 1)) return false;
    try {
      return T.Rows().MergeCells(Row, Col, ColSpan, RowSpan, true, false);
    } catch (const EQuilletError&) {
      return false;
    }
  }
  // A refused insertion leaves fewer columns than the boundaries call for, which is why
  // ProcessRowEnd compares its indexes with Cols() again.
  bool InsertCols(int32_t Index, int32_t Count) {
    try {
      T.InsertCols(Index, Count, -1);
      return true;
    } catch (const EQuilletError&) {
      return false;
    }
  }
  // Repairs the earlier rows after a column was inserted at Col: the new cell is joined with its
  // right neighbour, so the old cell covers both halves. The last row is left out because it is
  // the one being built.
  void MergeColumnWithNext(int32_t Col) {
    const int32_t rows = T.GetRowCount();
    if (Col < 0 || Col >= Cols() - 2) return;
    for (int32_t r = 0; r + 1 < rows; ++r)
      if (TQLTableCellData* c = T.GetCell(r, Col)) c->Clear();
    // The left cell becomes the main cell of the merge, so it first takes its neighbour's
    // attributes. A neighbour that spans 2 columns gives a span of 3, and its row span is kept. If
    // the merge is refused, the cleared cell gets an empty line back.
    for (int32_t r = 0; r + 1 < rows; ++r) {
      TQLTableCellData* c = T.GetCell(r, Col);
      TQLTableCellData* n = T.GetCell(r, Col + 1);
      if (!c || !n) continue;
      c->AssignAttributesFrom(*n, true, 1, 1);
      const int32_t span = n->ColSpan + 1, rspan = n->RowSpan;
      if (!Merge(r, Col, span, rspan) && c->ItemCount() == 0) c->AddNL(u"", 0, 0);
    }
  }

  void ApplyCellProperties(TQLTableCellData& Cell, const TQLRTFRowProperties& R,
                           const TQLRTFCellProperties& RC, int32_t Col, int32_t NextCol) {
    // Besides setting the cell, this adds to the border sums that Finalize averages, so it must
    // run once for a filled cell.
    ++L.CellCount;
    Cell.Color = RC.Color;
    if (L.QuilletSpecial)
      Cell.BestHeight = U(RC.BestHeightTw);
    else if (R.HeightTw > 0)
      Cell.BestHeight = U(R.HeightTw);
    for (TQLRTFSide s : {rtf_side_Left, rtf_side_Top, rtf_side_Right, rtf_side_Bottom})
      if (HasSide(RC.Border, s)) {
        ++L.CellBorderCount;
        L.CellBorderWidthTw = SatAdd(L.CellBorderWidthTw, RC.Border.FindSide(s)->WidthTw);
      }
    Cell.VisibleBorders.SetValues(
        HasSide(RC.Border, rtf_side_Left), HasSide(RC.Border, rtf_side_Top),
        HasSide(RC.Border, rtf_side_Right), HasSide(RC.Border, rtf_side_Bottom));
    auto [lt, rb] = GetBorderColors(RC.Border);
    Cell.BorderColor = lt;
    Cell.BorderLightColor = rb;
    // One cell with two different border colours is enough to keep the two-colour border style for
    // the whole table; a missing colour does not count as different.
    if (lt != rb && lt != clNone && rb != clNone) L.CellFlatBorder = false;
    if (L.QuilletSpecial) {
      Cell.BestWidth = RC.BestWidth > 0 ? U(RC.BestWidth) : RC.BestWidth;
    } else {
      // Once one cell has stated a width, the cells after it use their own stated value, even 0,
      // and no longer the distance between boundaries.
      L.CellWidthsStated = L.CellWidthsStated || RC.BestWidth != 0;
      // Zero and negative widths are scaled, not converted: -2500 fiftieths of a percent become
      // -50. Positive ones are twips.
      if (L.CellWidthsStated)
        Cell.BestWidth = RC.BestWidth <= 0 ? RC.BestWidth / 50 : U(RC.BestWidth);
      else if (Col >= 0 && NextCol < static_cast<int32_t>(L.HRules.size()) && NextCol > Col)
        Cell.BestWidth = U(int64_t{L.HRules[NextCol]} - L.HRules[Col]);
    }
    if (RC.TextFlow == rtf_ctf_TopDown) Cell.Rotation = qlrot90;
    if (RC.TextFlow == rtf_ctf_BottomUp) Cell.Rotation = qlrot270;
    Cell.VAlign = RC.VAlign == rtf_val_Bottom   ? qlcBottom
                  : RC.VAlign == rtf_val_Center ? qlcMiddle
                                                : qlcTop;
  }

  // Collected item i is moved into the cell, not copied, so this has to happen before the row end
  // resets the collector.
  void Fill(TQLTableCellData& Cell, const TQLRTFRowProperties& R, int32_t i, int32_t Col,
            int32_t NextCol) {
    ApplyCellProperties(Cell, R, R.CellProps[i], Col, NextCol);
    Cell.Clear();
    if (TQLTableCellData* src = Collected(i)) {
      Cell.DrainFrom(src);
      QLAdoptTables(Cell);
    }
  }

  // Handles one finished row, with r as its index. The order matters: the grid row is added first,
  // then the sums are updated, then the boundaries are fitted and the cells filled from the
  // collector.
  void ProcessRowEnd(const TQLRTFRowProperties& R, int32_t r) {
    if (R.InsideH.BorderType != rtf_brdr_None) L.InsideH = R.InsideH;
    if (R.InsideV.BorderType != rtf_brdr_None) L.InsideV = R.InsideV;
    // 1. A new last row; columns for every collected cell.
    T.InsertRows(T.GetRowCount(), 1, -1);
    // The collector holds one cell more than were closed. For a first row of 3 cells this gives 4,
    // and the grid grows from 0 to 5 columns; the two surplus ones are deleted at the table's end.
    const int32_t collected = std::min(L.lastrow->GetColCount(), TQLRTFReader::MaxRowCells);
    const int32_t oldCols = Cols();
    if (oldCols < collected) {
      const int32_t n = collected - oldCols + 1;
      InsertCols(oldCols, n);
      if (r >= 1 && oldCols > 0 && Merge(0, oldCols, n, r)) ResetCell(0, oldCols);
    }
    // 2, 3. Heading and alignment.
    if (R.Heading) T.HeadingRowCount = T.GetRowCount();
    // The first row alone decides the alignment and the half gap by which the finished table is
    // placed.
    if (r == 0) {
      L.FirstRowGapTw = std::max(0, R.GapHTw);
      L.Alignment = R.Alignment;
      L.AlignmentDefined = R.AlignmentDefined;
      L.AlignmentEqual = R.AlignmentDefined;
    } else if (!(R.AlignmentDefined && R.Alignment == L.Alignment)) {
      L.AlignmentEqual = false;
    }
    // 4. Vertical spacing.
    std::array<bool, 4> use = R.UseSpacing;
    // The first row's top spacing belongs to the table's border, and that of later rows to the gap
    // above them. With 30 above and 20 below in three rows, the gaps sum to 100, which Finalize
    // divides by 2 to get 50.
    if (use[1]) {
      if (r == 0) {
        L.VBorderSpacing1Tw = R.SpacingTw[1];
        L.UseBorderVSpacing = true;
        T.VisibleBorders.Top = HasSide(R.Border, rtf_side_Top);
        T.VisibleBorders.Left = HasSide(R.Border, rtf_side_Left);
        T.VisibleBorders.Right = HasSide(R.Border, rtf_side_Right);
      } else {
        L.VSpacingTw = SatAdd(L.VSpacingTw, R.SpacingTw[1]);
      }
    }
    T.VisibleBorders.Bottom = HasSide(R.Border, rtf_side_Bottom);
    // This adds the bottom spacing of the row above, so it must come before VBorderSpacing2Tw
    // takes this row's value. In the first row it is still 0.
    L.VSpacingTw = SatAdd(L.VSpacingTw, L.VBorderSpacing2Tw);
    if ((use[0] && R.SpacingTw[0] >= 0) || (use[2] && R.SpacingTw[2] >= 0)) L.UseHSpacing = true;
    if (r > 0 && ((use[1] && R.SpacingTw[1] >= 0) || L.UsePrevBottomSpacing))
      L.UseCellVSpacing = true;
    // Read by the next row, where it makes the gap count as stated, or by Finalize after the last
    // row, where it belongs to the table's bottom border.
    L.UsePrevBottomSpacing = use[3] && R.SpacingTw[3] >= 0;
    for (int s = 0; s < 4; ++s)
      if (R.SpacingTw[s] < 0) use[s] = false;
    if (use[3]) L.VBorderSpacing2Tw = R.SpacingTw[3];
    // 5. Horizontal spacing.
    for (int s : {0, 2}) {
      // Both sides go into one sum, which Finalize divides by the number of rows: 15 on either
      // side in 4 rows makes 120, hence 30 between cells.
      if (use[s]) {
        L.HSpacingTw = SatAdd(L.HSpacingTw, R.SpacingTw[s]);
      } else {
        L.HSpacingTw = SatAdd(L.HSpacingTw, R.GapHTw);
        if (R.UsePadding[s]) L.HSpacingTw = SatSub(L.HSpacingTw, R.PaddingTw[s]);
      }
    }
    // 6. Row borders and padding.
    for (TQLRTFSide s : {rtf_side_Left, rtf_side_Top, rtf_side_Right, rtf_side_Bottom})
      if (HasSide(R.Border, s)) {
        L.BorderWidthTw = SatAdd(L.BorderWidthTw, R.Border.FindSide(s)->WidthTw);
        ++L.BorderCount;
      }
    // A side without a stated padding keeps the half gap as the room beside the text, as the
    // gap is the space between one cell's text and its neighbour's.
    for (int s : {0, 2}) {
      L.CellHPaddingTw += R.UsePadding[s] ? R.PaddingTw[s] : std::max<int64_t>(0, R.GapHTw);
      ++L.CellHPaddingCount;
    }
    for (int s : {1, 3}) {
      // A side without stated padding still counts as zero in the average. If one of two rows
      // states 40 above and below, the result is 80 over 4, or 20.
      if (R.UsePadding[s]) L.CellVPaddingTw += R.PaddingTw[s];
      ++L.CellVPaddingCount;
    }
    // 7. Width.
    if (R.QuilletSpecial) {
      L.BestWidth = R.BestWidth;
      L.QuilletSpecial = true;
    } else if ((L.BestWidth == 0 && R.BestWidth != 0) ||
               (L.BestWidth < 0 && R.BestWidth < 0 && R.BestWidth < L.BestWidth) ||
               (L.BestWidth > 0 && R.BestWidth > 0 && R.BestWidth > L.BestWidth)) {
      // The first nonzero width is taken, and later a wider one of the same kind: 9000 replaces
      // 8000 and -5000 replaces -2500, but a percentage and a length do not replace each other.
      L.BestWidth = R.BestWidth;
    }
    // 8. Border colours.
    auto [lt, rb] = GetBorderColors(R.Border);
    // Left and top give the light colour here, the reverse of the cells, as the table starts with
    // a raised border style and its cells with a lowered one. Rows without such borders keep the
    // colour set before.
    if (lt != clNone) T.SetColor(qltcBorderLightColor, lt);
    if (rb != clNone) T.SetColor(qltcBorderColor, rb);
    // 9. Left edge.
    const int32_t ncells = static_cast<int32_t>(R.CellProps.size());
    int32_t x = R.LeftTw;
    // A left edge beyond the first cell's right boundary would give a column of negative width.
    // With an edge of 500 and a boundary of 300, the edge becomes 290.
    if (ncells > 0 && x > SatAdd(R.CellProps[0].RightBoundaryTw, 1))
      x = SatSub(R.CellProps[0].RightBoundaryTw, 10);
    TQLTableRow& row = *T.Rows()[T.GetRowCount() - 1];
    row.KeepTogether = R.KeepTogether;
    // The flag was raised by CellAsksForPageBreak while this row was collected, and the row end
    // clears it afterwards.
    row.PageBreakBefore = L.PageBreakBefore;
    int32_t c = 0;
    if (r == 0) {
      // 10. The first row sets the boundaries.
      L.HRules.clear();
      L.HRules.push_back(x);
      for (const TQLRTFCellProperties& cp : R.CellProps) L.HRules.push_back(cp.RightBoundaryTw);
      // Cells may state their boundaries out of order, and the search needs a sorted list.
      std::sort(L.HRules.begin(), L.HRules.end());
      for (int32_t i = 0; i < ncells && i < Cols(); ++i) {
        if (R.CellProps[i].HMerge == rtf_cm_Merged && i > 0) {
          int32_t mr, mc;
          // The main cell of the left neighbour is looked up so that chains grow: for cells 0 to 2
          // with the last two merged, the first step spans 2 columns from cell 0 and the second
          // spans 3.
          if (TQLTableCellData* m = T.Rows().GetMainCell(0, i - 1, mr, mc))
            Merge(0, mc, i - mc + 1, m->RowSpan);
        }
        if (TQLTableCellData* cell = T.GetCell(0, i)) Fill(*cell, R, i, i, i + 1);
      }
      c = std::min(ncells, Cols());
    } else {
      // 11. A later row: fit its left edge.
      int32_t k = L.FindColumnForBoundary(x);
      const int32_t count = static_cast<int32_t>(L.HRules.size());
      // The row starts left of the table, so a new first column is added and becomes one blank
      // cell in the rows above.
      if (k == 0 && x < L.HRules[0] - 1) {
        L.HRules.insert(L.HRules.begin(), x);
        InsertCols(0, 1);
        if (TQLTableCellData* c0 = T.GetCell(r, 0)) {
          c0->Clear();
          if (TQLTableCellData* c1 = T.GetCell(r, 1)) c0->AssignAttributesFrom(*c1, true, 1, 1);
        }
        Merge(0, 0, 1, r);
        ResetCell(0, 0);
        c = 0;
      } else if (k == count) {
        // The row starts right of the table. With boundaries 0, 1000, 2000 and an edge of 2500, k
        // is 3: columns 2 and 3 are inserted, columns 0 to 2 of this row become one blank cell,
        // and its first real cell goes into column 3.
        L.HRules.push_back(x);
        InsertCols(k - 1, 2);
        Merge(0, k, 1, r);
        ResetCell(0, k);
        MergeColumnWithNext(k - 1);
        Merge(r, 0, k, 1);
        ResetCell(r, 0);
        if (TQLTableCellData* c0 = T.GetCell(r, 0))
          c0->BestWidth = U(int64_t{L.HRules[k]} - L.HRules[0] - 2 * int64_t{R.GapHTw});
        c = k;
      } else {
        // The edge falls inside column k - 1, which is split; k is at least 1, since an edge
        // further left was handled above. With boundaries 0, 1000 and an edge of 500, the rows
        // above then span both halves.
        if (std::abs(int64_t{x} - L.HRules[k]) > 1) {
          L.InsertRule(x);
          InsertCols(k - 1, 1);
          ResetCell(r, k - 1);
          MergeColumnWithNext(k - 1);
        }
        // The room left of the row's edge becomes one blank cell as wide as the distance from the
        // table's edge.
        if (k > 0) {
          Merge(r, 0, k, 1);
          if (TQLTableCellData* c0 = T.GetCell(r, 0)) {
            ResetCell(r, 0);
            c0->BestWidth = U(int64_t{L.HRules[k]} - L.HRules[0]);
          }
        }
        c = k;
      }
      // 12. Every cell of the row.
      for (int32_t i = 0; i < ncells; ++i) {
        const TQLRTFCellProperties& cp = R.CellProps[i];
        int32_t b = cp.RightBoundaryTw;
        // The first cell of a horizontal merge does not use its own boundary. It ends at the next
        // known boundary if that is not beyond the following cell's, so no needless column arises:
        // with 0, 1000, 2000 and a following boundary of 2000, it ends at 1000.
        if (cp.HMerge == rtf_cm_First && i + 1 < ncells) {
          const int32_t next = R.CellProps[i + 1].RightBoundaryTw;
          b = c + 1 < static_cast<int32_t>(L.HRules.size()) && L.HRules[c + 1] <= next
                  ? L.HRules[c + 1]
                  : next;
        }
        int32_t k2 = L.FindColumnForBoundary(b);
        // The cell reaches beyond the table's right edge: one column is added before the surplus
        // ones, and the rows above get a single blank cell there. With 0, 1000, 2000 and a
        // boundary of 3000, that is column 2.
        if (k2 == static_cast<int32_t>(L.HRules.size())) {
          InsertCols(k2 - 1, 1);
          L.HRules.push_back(b);
          Merge(0, k2 - 1, 1, r);
          if (TQLTableCellData* m = T.GetCell(0, k2 - 1))
            m->BestWidth = U(int64_t{L.HRules[k2]} - L.HRules[k2 - 1]);
          ResetCell(0, k2 - 1);
        } else if (std::abs(int64_t{b} - L.HRules[k2]) > 1) {
          // The boundary cuts column k2 - 1 in two. The new boundary takes index k2, so k2 remains
          // the right end of this cell.
          L.InsertRule(b);
          InsertCols(k2 - 1, 1);
          MergeColumnWithNext(k2 - 1);
        }
        // A boundary left of the current column (cells out of order) still gets a column.
        if (k2 <= c) k2 = c + 1;
        // Refused insertions can leave the grid narrower than the boundaries, so the indexes are
        // limited to real columns, and the row's remaining cells are given up if none is left.
        if (c >= Cols()) InsertCols(Cols(), 1);
        if (k2 > Cols()) k2 = Cols();
        if (c >= Cols()) break;
        Merge(r, c, k2 - c, 1);
        // Extends the main cell on the left up to this cell's end and keeps its row span, so an
        // earlier vertical merge is not undone.
        if (c > 0 && cp.HMerge == rtf_cm_Merged) {
          int32_t mr, mc;
          if (TQLTableCellData* m = T.Rows().GetMainCell(r, c - 1, mr, mc))
            Merge(mr, mc, k2 - mc, m->RowSpan);
        }
        if (cp.VMerge == rtf_cm_Merged) {
          int32_t mr, mc;
          // A main cell in row 1 that is continued in row 3 gets a row span of 3. The wider of the
          // two column spans is used, so the cell above does not shrink. The first row does not
          // come here, so r - 1 is valid.
          if (TQLTableCellData* m = T.Rows().GetMainCell(r - 1, c, mr, mc))
            Merge(mr, mc, std::max(k2 - mc, m->ColSpan), r - mr + 1);
        }
        // Where a merge has left no cell at this position nothing is filled, but c moves on so
        // that the next cell starts at the right column.
        if (TQLTableCellData* cell = T.GetCell(r, c)) Fill(*cell, R, i, c, k2);
        c = k2;
      }
    }
    // 13. The rest of the row.
    for (int32_t k = c; k < Cols(); ++k) ResetCell(r, k);
  }

  // Runs once, after the last row. Padding and border widths have to be set before the spacings
  // and cell widths that are computed from them.
  void Finalize() {
    if (L.CellFlatBorder) T.CellBorderStyle = qltbColor;
    if (T.GetColor(qltcBorderColor) == T.GetColor(qltcBorderLightColor)) T.BorderStyle = qltbColor;
    if (P.UseSingleCellPadding) {
      const int32_t n = L.CellHPaddingCount + L.CellVPaddingCount;
      T.CellHPadding = T.CellVPadding =
          n == 0 ? 0 : U(RoundDiv(L.CellHPaddingTw + L.CellVPaddingTw, n));
    } else {
      T.CellHPadding =
          L.CellHPaddingCount == 0 ? 0 : U(RoundDiv(L.CellHPaddingTw, L.CellHPaddingCount));
      T.CellVPadding =
          L.CellVPaddingCount == 0 ? 0 : U(RoundDiv(L.CellVPaddingTw, L.CellVPaddingCount));
    }
    for (int32_t r = 0; r < T.GetRowCount(); ++r)
      for (int32_t c = 0; c < Cols(); ++c) {
        TQLTableCellData* cell = T.GetCell(r, c);
        if (!cell) continue;
        // Boundaries enclose the padding, so it is taken off the width: 96 with a padding of 7
        // leaves 82. The comparison leaves percentages, zero and widths too small for it
        // unchanged.
        if (!L.QuilletSpecial && cell->BestWidth > 2 * T.CellHPadding)
          cell->BestWidth -= 2 * T.CellHPadding;
        if (cell->ItemCount() == 0)
          cell->AddNL(u"", P.GetDefaultTextStyleNo(), P.GetSimpleParaStyleNo(rtf_al_Left, 0));
      }
    if (L.QuilletSpecial) {
      T.BestWidth = L.BestWidth <= 0 ? L.BestWidth : U(L.BestWidth);
    } else if (L.BestWidth < 0) {
      T.BestWidth = L.BestWidth / 50;
    } else if (L.BestWidth == 0) {
      if (P.ExplicitTableWidth && L.HRules.size() > 1)
        T.BestWidth = U(int64_t{L.HRules.back()} - L.HRules.front());
    } else {
      // The average border width is taken off in twips before conversion: 9000 with 60 over 4
      // sides gives 8985.
      T.BestWidth = L.BorderCount == 0
                        ? U(L.BestWidth)
                        : U(RoundHalfEven(L.BestWidth - double(L.BorderWidthTw) / L.BorderCount));
    }
    if (L.CellBorderCount > 0) {
      const int32_t avg = RoundDiv(L.CellBorderWidthTw, L.CellBorderCount);
      T.CellBorderWidth = U(avg);
      // A thin border of 5 twips or more that converts to 0 pixels would vanish, so it gets one
      // pixel.
      if (T.CellBorderWidth == 0 && avg >= 5 && P.QLStyle->Units == qlstuPixels)
        T.CellBorderWidth = 1;
    }
    if (L.BorderCount > 0) {
      const int32_t avg = RoundDiv(L.BorderWidthTw, L.BorderCount);
      T.BorderWidth = U(avg);
      if (T.BorderWidth == 0 && avg >= 5 && P.QLStyle->Units == qlstuPixels) T.BorderWidth = 1;
    }
    // Rules between the rows and between the columns, at least a pixel wide, black unless
    // coloured.
    auto rule = [&](const TQLRTFBorderSide& Side, TQLStyleLength& Width, TQLTableColorProperty C) {
      if (Side.BorderType == rtf_brdr_None || Side.WidthTw <= 0) return;
      Width = std::max(U(Side.WidthTw), TQLStyleLength{1});
      T.SetColor(C, Side.Color == clNone || Side.Color == clWindowText ? TColor{0} : Side.Color);
    };
    rule(L.InsideH, T.HRuleWidth, qltcHRuleColor);
    rule(L.InsideV, T.VRuleWidth, qltcVRuleColor);
    L.UseBorderVSpacing = L.UseBorderVSpacing || L.UsePrevBottomSpacing;
    const int32_t rows = T.GetRowCount();
    // There is one gap fewer than there are rows. Without stated spacing the value is the negative
    // border width, which lets neighbouring cells overlap by one border.
    T.CellVSpacing =
        L.UseCellVSpacing && rows > 1 ? U(RoundDiv(L.VSpacingTw, rows - 1)) : -T.CellBorderWidth;
    T.BorderVSpacing = L.UseBorderVSpacing ? U(int64_t{L.VBorderSpacing1Tw} + L.VBorderSpacing2Tw)
                                           : -std::min(T.CellBorderWidth, T.BorderWidth);
    if (L.UseHSpacing) {
      T.CellHSpacing = U(RoundDiv(L.HSpacingTw, std::max(rows, 1)));
      T.BorderHSpacing = T.CellHSpacing;
    } else {
      T.CellHSpacing = -T.CellBorderWidth;
      T.BorderHSpacing = -std::min(T.CellBorderWidth, T.BorderWidth);
    }
    // RTF places a cell's text half a gap right of its left boundary whatever its borders, and
    // neighbouring cells share the border on their boundary: a column takes its one border
    // within its boundaries' distance, not beside it, and the table's edge stands one border
    // further left, so that the text of every cell starts where its boundary and half gap
    // place it.
    if (!L.UseHSpacing && !L.QuilletSpecial && T.CellBorderWidth > 0) {
      for (int32_t r = 0; r < T.GetRowCount(); ++r)
        for (int32_t c = 0; c < Cols(); ++c)
          if (TQLTableCellData* cell = T.GetCell(r, c))
            if (cell->BestWidth > T.CellBorderWidth) cell->BestWidth -= T.CellBorderWidth;
      // Kept in twips, as the table's end subtracts it from the left boundary before the indent is
      // converted.
      L.EdgeBorderTw = L.CellBorderCount ? RoundDiv(L.CellBorderWidthTw, L.CellBorderCount) : 0;
    }
    // Without spacing and with equal widths, the table's border would lie on the outer cells'
    // borders, so the table's own is dropped.
    if (!L.UseCellVSpacing && !L.UseBorderVSpacing && !L.UseHSpacing &&
        T.BorderWidth == T.CellBorderWidth) {
      T.BorderWidth = 0;
      T.BorderHSpacing = 0;
      T.BorderVSpacing = 0;
    }
    if (P.AutoHideTableGridLines) T.Options.Include(qltoHideGridLines);
  }
};

// Other kinds of sub-data may lie above the table, so the search goes back from the end of the
// list. The pointer is owned by the list and is valid until the table's end erases the entry.
TTableSubDataInfo* TQLRTFReaderProperties::InnermostTable() const {
  for (auto it = SubDataList.rbegin(); it != SubDataList.rend(); ++it)
    if (auto* t = dynamic_cast<TTableSubDataInfo*>(it->get())) return t;
  return nullptr;
}

// A page break can move a row only while its first cell is still empty; in other positions this
// does nothing.
void TQLRTFReaderProperties::CellAsksForPageBreak() {
  if (CurrentCol != 0 || CurrentQLData->ItemCount() != 0) return;
  if (!dynamic_cast<TQLTableCellData*>(CurrentQLData)) return;
  if (TTableSubDataInfo* L = InnermostTable()) L->PageBreakBefore = true;
}

// Reacts to the reader's table events. Start saves the place in the enclosing document, cell and
// row ends fill the table, and an end restores the place and inserts the result. Processed becomes
// false just for a plain table end that comes while a row is open.
void TQLRTFReaderProperties::DoTable(TQLRTFReader& Sender, TQLRTFTableEventKind What,
                                     bool& Processed) {
  Processed = true;
  switch (What) {
    case qlf_tbl_TableStart: {
      auto L = std::make_unique<TTableSubDataInfo>();
      L->table = std::make_unique<TQLTableItemInfo>(0, 0, CurrentQLData);
      // A break waiting for the enclosing document is used up by the table, so it is not applied
      // again to what follows.
      if (PageBreak && PageBreakQLData == CurrentQLData) {
        L->table->SetPageBreakBefore(true);
        PageBreak = false;
        PageBreakQLData = nullptr;
      }
      L->BookmarkName = std::move(FBookmarkName);
      FBookmarkName.clear();
      TQLTableItemInfo& T = *L->table;
      T.SetColor(qltcColor, clNone);
      T.BorderStyle = qltbRaisedColor;
      T.CellBorderStyle = qltbLoweredColor;
      for (auto p :
           {qltcCellBorderColor, qltcBorderColor, qltcBorderLightColor, qltcCellBorderLightColor})
        T.SetColor(p, clWindowText);
      if (LastRowForNewTable) {
        L->lastrow = std::move(LastRowForNewTable);
        L->lastrow->SetMainQLData(CurrentQLData);
      } else {
        L->lastrow = std::make_shared<TQLTableItemInfo>(1, 1, CurrentQLData);
      }
      // The enclosing position is saved because rows and columns are counted anew inside the
      // table; this is what makes nested tables work.
      L->ParentRow = CurrentRow;
      L->ParentCol = CurrentCol;
      L->PrevQLData = CurrentQLData;
      L->RTFParaStyleTemplate = FRTFParaStyleTemplate;
      L->ParaStyleTemplate = FParaStyleTemplate;
      CurrentRow = 0;
      CurrentCol = 0;
      CurrentQLData = L->lastrow->GetCell(0, 0);
      CurrentQLData->Clear();
      SubDataList.push_back(std::move(L));
      return;
    }
    case qlf_tbl_CellEnd: {
      TTableSubDataInfo* L = InnermostTable();
      if (!L) return;
      if (!CurrentHidden()) L->Hidden = false;
      if (L->IsLastRow) {
        L->IsLastRow = false;
        bool p = true;
        DoTable(Sender, qlf_tbl_TableLastRowEnd, p);
        if (p) DoTable(Sender, qlf_tbl_TableStart, p);
        Processed = true;
        // Ending the previous table destroyed its state, so the pointer has to be fetched again.
        L = InnermostTable();
        if (!L) return;
      }
      // A cell reopens the row, and a plain table end is declined until the row end arrives.
      L->RowFinished = false;
      if (CurrentQLData->ItemCount() == 0) {
        DoNewText(Sender, std::string(), rtf_ts_NewPara);
        DoUpdateMarker(Sender);
      }
      // A row holds at most MaxRowCells cells: cells past them are read into one spare
      // collector cell that is emptied at every cell end and never becomes a column.
      if (CurrentCol >= TQLRTFReader::MaxRowCells) {
        CurrentQLData->Clear();
        return;
      }
      // The collector grows by a cell in advance for the text that may follow, so it has one cell
      // more than were closed.
      ++CurrentCol;
      TQLTableRow& row = *L->lastrow->Rows()[0];
      while (row.Count() <= CurrentCol) row.Add();
      CurrentQLData = row[CurrentCol];
      CurrentQLData->Clear();
      return;
    }
    case qlf_tbl_RowEnd: {
      TTableSubDataInfo* L = InnermostTable();
      if (!L) return;
      TQLRTFTableBuilder B{*this, *L, *L->table};
      const TQLRTFReaderState& State = Sender.RTFState();
      // Must precede the reset of the collector and the increment of CurrentRow, as it takes the
      // collected text and uses the old row index.
      B.ProcessRowEnd(State.RowProps(), CurrentRow);
      if (!CurrentHidden()) L->Hidden = false;
      L->RowFinished = true;
      ++CurrentRow;
      CurrentCol = 0;
      L->lastrow->Rows().Reset(1, 1);
      L->IsLastRow = State.RowProps().LastRow;
      L->PageBreakBefore = false;
      CurrentQLData = L->lastrow->GetCell(0, 0);
      CurrentQLData->Clear();
      return;
    }
    case qlf_tbl_TableEnd:
    case qlf_tbl_TableForcedEnd:
    case qlf_tbl_TableLastRowEnd: {
      TTableSubDataInfo* L = InnermostTable();
      if (!L) return;
      // Text after the last row end that no cell end closed.
      const bool finished = L->RowFinished && CurrentCol == 0 && CurrentQLData->ItemCount() == 0;
      // Just the plain end can be declined; a forced end goes on and saves the open cell's text
      // further below.
      if (What == qlf_tbl_TableEnd && !finished) {
        Processed = false;
        return;
      }
      TQLRTFTableBuilder B{*this, *L, *L->table};
      B.Finalize();
      // A break requested in the collector is redirected to the enclosing document. It is set
      // aside during the insertion, so that the table itself does not take it, and restored at the
      // end.
      if (PageBreak && PageBreakQLData == CurrentQLData) PageBreakQLData = L->PrevQLData;
      const bool savedPageBreak = PageBreak;
      TCustomQLData* savedPageBreakData = PageBreakQLData;
      PageBreak = false;
      PageBreakQLData = nullptr;
      TCustomQLData* collector = CurrentQLData;
      CurrentQLData = L->PrevQLData;
      FRTFParaStyleTemplate = L->RTFParaStyleTemplate;
      FParaStyleTemplate = L->ParaStyleTemplate;
      CurrentRow = L->ParentRow;
      CurrentCol = L->ParentCol;
      std::unique_ptr<TQLTableItemInfo> table = std::move(L->table);
      table->SetMainQLData(CurrentQLData);
      // Removes the surplus columns: 4 boundaries leave 3 columns, so a grid of 5 loses its last
      // two. If the deletion is refused, the table is inserted as it is.
      const int32_t keep = static_cast<int32_t>(L->HRules.size()) - 1;
      if (keep > 0 && table->GetColCount() > keep) {
        try {
          table->DeleteCols(keep, table->GetColCount() - keep, false);
        } catch (const EQuilletError&) {
        }
      }
      // A first boundary of 0 with a half gap of 108 and a border of 15 gives an indent of -123.
      // The calculation is in 64 bits and clamped when passed on.
      const int64_t edge =
          L->HRules.empty() ? 0 : int64_t{L->HRules[0]} - L->FirstRowGapTw - L->EdgeBorderTw;
      table->ParaNo = GetSimpleParaStyleNo(
          L->AlignmentDefined ? L->Alignment : rtf_al_Left,
          static_cast<int32_t>(std::clamp<int64_t>(edge, INT32_MIN, INT32_MAX)));
      // The bookmark pending when the table started goes to the table item.
      std::u16string savedBookmark = std::move(FBookmarkName);
      FBookmarkName = std::move(L->BookmarkName);
      // A table without rows or columns is dropped without inserting anything.
      if (table->GetRowCount() >= 1 && table->GetColCount() >= 1) {
        table->DeleteEmptyRows();
        table->Hidden = L->Hidden;
        std::string empty;
        InsertItem(empty, std::move(table), rtf_ts_NewPara);
      }
      if (What == qlf_tbl_TableLastRowEnd) {
        LastRowForNewTable = L->lastrow;
      } else if (!finished && collector && collector->ItemCount() > 0) {
        // The text collected after the last row goes into the enclosing document.
        IgnoreLists = true;
        CurrentQLData->DrainFrom(collector);
        QLAdoptTables(*CurrentQLData);
        // The text was appended to the main document, so the insertion point has to move behind
        // it.
        if (CurrentQLData == QLData) InsertPoint = QLData->ItemCount();
        IgnoreLists = false;
        LastMarkerIndex = -1;
        LastNoteRefIndex = -1;
      }
      for (auto it = SubDataList.rbegin(); it != SubDataList.rend(); ++it)
        if (it->get() == L) {
          // Converts the reverse iterator into a forward one to the same entry. Erasing it
          // destroys L, so whatever is needed from it must be read before.
          SubDataList.erase(std::next(it).base());
          break;
        }
      PageBreak = savedPageBreak;
      PageBreakQLData = savedPageBreakData;
      FBookmarkName = std::move(savedBookmark);
      return;
    }
  }
}

}  // namespace vellumo::rtf
