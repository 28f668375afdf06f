// The table item and its formatting: column widths from the cells' minimum, absolute and
// percentage widths, the cells formatted at their column widths, row heights from the
// cells' content, and the places of rows and cells.
#include <algorithm>
#include <map>

#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SafeMath.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/model/items/QLItemRegistry.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"
#include "richtext/tables/QLTableStreaming.h"

namespace vellumo::rtf {

// Device pixels of the table's lengths for one formatting or painting run.
struct TQLTableItemInfo::TLengths {
  // Both X and Y forms of the border widths are kept because the device may have different
  // resolutions along its two axes. hpad and vpad are the cell padding, chs and cvs the gaps
  // between cells, bhs and bvs the gaps between the table border and the cells.
  int32_t hpad = 0, vpad = 0, chs = 0, cvs = 0, cbwX = 0, cbwY = 0, bwX = 0, bwY = 0, bhs = 0,
          bvs = 0;
  // What lies between the content of one column or row and that of the next: one gap, two paddings
  // and two cell borders. With a gap of 2, padding 5 and border 1 the step is 14.
  int32_t stepX = 0, stepY = 0;
  int32_t E = 0;  // width of everything but column content and padding
};

// Negative counts become 0, so the table may be empty; the formatting code has its own branch for
// that.
TQLTableItemInfo::TQLTableItemInfo(int32_t nRows, int32_t nCols, TCustomQLData* AMainQLData) {
  StyleNo = qlsTable;
  for (int i = 0; i < kQLTableColorCount; ++i)
    FColors[i] = GetDefaultColorValue(static_cast<TQLTableColorProperty>(i));
  FRows = std::make_unique<TQLTableRows>(std::max(nRows, 0), std::max(nCols, 0), AMainQLData, this);
}

// Gives the item registry a factory that makes an empty table with no main document, and installs
// the streaming functions. The static initialiser below calls it, so it must not depend on other
// objects of the program that are built at run time.
void QLTableStartUp() {
  QLRegisterItemType(qlsTable, typeid(TQLTableItemInfo),
                     [] { return std::make_unique<TQLTableItemInfo>(nullptr); });
  QLSetNativeTableStreaming(QLTableNativeStreaming());
}

// Undoes the start-up: the item type is unregistered and an empty set of streaming functions
// replaces the table's own.
void QLTableShutDown() {
  QLUnregisterItemTypes(typeid(TQLTableItemInfo));
  QLSetNativeTableStreaming({});
}

namespace {
// The table item type is known to the item factory from start-up on, so that a document read
// by item type numbers makes tables as it makes any other item. (The registry's lock and list
// are constant-initialised, so they exist before this runs.)
const bool kTableTypeRegistered = (QLTableStartUp(), true);
}  // namespace

// Colours without a default of their own get clNone, which GetCellColor reads as "not set" and
// passes over. A real colour here would switch on heading, edge or band colouring in each new
// table.
TColor TQLTableItemInfo::GetDefaultColorValue(TQLTableColorProperty P) {
  switch (P) {
    case qltcColor:
      return clWindow;
    case qltcBorderColor:
    case qltcCellBorderColor:
    case qltcVRuleColor:
    case qltcHRuleColor:
      return clWindowText;
    case qltcBorderLightColor:
    case qltcCellBorderLightColor:
      return clBtnHighlight;
    default:
      return clNone;
  }
}

bool TQLTableItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpDrawingChangesFont:
    case qlbpCanSaveUnicode:
    case qlbpAlwaysInText:
    case qlbpHasSubQLData:
    case qlbpNoHTML_P:
      return true;
    case qlbpDocXInRun:
      return false;
    default:
      return TQLFullLineItemInfo::GetBoolValue(Prop);
  }
}

bool TQLTableItemInfo::GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const {
  // A table prints itself cell by cell, never through a bitmap.
  if (Prop == qlbpPrintToBMP) return false;
  return TCustomQLItemInfo::GetBoolValueEx(Prop, Style);
}

TCustomQLData* TQLTableItemInfo::GetSubQLData(TCustomQLData* Current) {
  // Walks the cells in grid order: the first cell, then the one after Current. Each cell given
  // out remembers its place, so that a walk through all the cells takes one pass.
  int32_t From = 0, FromCol = 0;
  // A null Current starts the walk at the first cell. Data that is not a cell of this table ends
  // it with null.
  if (Current) {
    auto* Cell = dynamic_cast<TQLTableCellData*>(Current);
    int32_t r = 0, c = 0;
    if (!Cell || !GetCellPosition(Cell, r, c)) return nullptr;
    From = r;
    FromCol = c + 1;
  }
  // Only the starting row is entered in the middle; FromCol goes back to 0 for the rows after it.
  // Empty grid places, covered by merged cells, are skipped.
  for (int32_t r = From; r < GetRowCount(); ++r, FromCol = 0)
    for (int32_t c = FromCol; c < (*FRows)[r]->Count(); ++c)
      if (TQLTableCellData* Cell = (*FRows)[r]->GetItem(c)) {
        Cell->FCachedRow = r;
        Cell->FCachedCol = c;
        return Cell;
      }
  return nullptr;
}

// May return null while the table has no main document, so callers test the result before they
// convert lengths.
TQLStyle* TQLTableItemInfo::GetQLStyle() const {
  return FRows->FMainQLData ? FRows->FMainQLData->GetQLStyle() : nullptr;
}

// Looks first at the place the cell remembers and checks it against the grid, so a place made
// stale by inserted or deleted rows costs a full search but gives no wrong answer.
bool TQLTableItemInfo::GetCellPosition(const TQLTableCellData* Cell, int32_t& Row,
                                       int32_t& Col) const {
  if (Cell) {
    const int32_t r = Cell->FCachedRow, c = Cell->FCachedCol;
    if (GetCell(r, c) == Cell) {
      Row = r;
      Col = c;
      return true;
    }
    for (int32_t i = 0; i < GetRowCount(); ++i)
      for (int32_t j = 0; j < (*FRows)[i]->Count(); ++j)
        if ((*FRows)[i]->GetItem(j) == Cell) {
          // The remembered place is only a hint for speed, so it is refreshed even though the cell
          // and the table are const here.
          auto* mc = const_cast<TQLTableCellData*>(Cell);
          mc->FCachedRow = Row = i;
          mc->FCachedCol = Col = j;
          return true;
        }
  }
  // A null cell, or one that is not in this grid, gives -1 for both places along with false.
  Row = Col = -1;
  return false;
}

// Numbers the hypertext items row by row, left to right. StartJumpNo is passed by reference, so
// the numbering runs on through nested tables and the caller gets back the next unused number.
void TQLTableItemInfo::BuildJumps(int32_t& StartJumpNo) {
  TCustomQLData* Main = MainQLData();
  const int32_t First = Main ? Main->FirstJumpNo : 0;
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < GetColCount(); ++c) {
      TQLTableCellData* Cell = GetCell(r, c);
      if (!Cell) continue;
      // Cells share the first jump number of the main document, so numbers inside a cell count
      // from the same base as those outside the table.
      Cell->FirstJumpNo = First;
      TQLStyle* S = Cell->GetQLStyle();
      if (!S) continue;
      for (int32_t i = 0; i < Cell->ItemCount(); ++i) {
        TCustomQLItemInfo* Item = Cell->GetItem(i);
        // A nested table takes no number itself; its cells use up numbers at the point where the
        // table stands in the text.
        if (auto* Inner = dynamic_cast<TQLTableItemInfo*>(Item)) {
          Inner->BuildJumps(StartJumpNo);
          continue;
        }
        if (Item->GetBoolValueEx(qlbpJump, S) && !Cell->IsItemHidden(i))
          Item->JumpID = StartJumpNo++;
      }
    }
}

// Heading rows can be used only if no merged cell reaches from them into the rows below. Such a
// cell must cover the last heading row, so checking that one row is enough.
bool TQLTableItemInfo::CanUseHeadingRowCount() const {
  const int32_t h = std::clamp(HeadingRowCount, 0, GetRowCount());
  if (h <= 0) return false;
  const int32_t Last = h - 1;
  const int32_t Cols = (*FRows)[Last]->Count();
  for (int32_t c = 0; c < Cols;) {
    int32_t mr = Last, mc = c;
    const TQLTableCellData* m = FRows->GetMainCell(Last, c, mr, mc);
    if (!m) {
      ++c;
      continue;
    }
    // The main cell may start above the last heading row. With two heading rows, a cell from row 0
    // with RowSpan 3 ends in row 2, past row 1, and the heading is refused.
    if (mr + std::max(m->RowSpan, 1) - 1 > Last) return false;
    // Goes on after the merged cell; taking at least c + 1 guarantees that the loop advances.
    c = std::max(mc + std::max(m->ColSpan, 1), c + 1);
  }
  return true;
}

int32_t TQLTableItemInfo::GetRealHeadingRowCount() const {
  return CanUseHeadingRowCount() ? std::clamp(HeadingRowCount, 0, GetRowCount()) : 0;
}

// The first colour that is set wins, in this order: the cell's own, heading row, last row, first
// column, last column, column bands, row bands, table. Changing the order of the tests changes
// which colour shows where they overlap.
TColor TQLTableItemInfo::GetCellColor(int32_t Row, int32_t Col, bool UseTableColor,
                                      bool UseParentBackground) const {
  if (const TQLTableCellData* c = GetCell(Row, Col); c && c->Color != clNone) return c->Color;
  const int32_t rows = GetRowCount(), cols = GetColCount();
  auto set = [&](TQLTableColorProperty p) { return FColors[p] != clNone; };
  // A heading colour applies to the first row even when the table has no heading rows.
  if (set(qltcHeadingRowColor) && Row < std::max(HeadingRowCount, 1))
    return FColors[qltcHeadingRowColor];
  if (set(qltcLastRowColor) && Row == rows - 1) return FColors[qltcLastRowColor];
  if (set(qltcFirstColumnColor) && Col == 0) return FColors[qltcFirstColumnColor];
  if (set(qltcLastColumnColor) && Col == cols - 1) return FColors[qltcLastColumnColor];
  if ((set(qltcOddColumnsColor) || set(qltcEvenColumnsColor)) && ColBandSize > 0) {
    // Column bands start after a first column that has its own colour. With ColBandSize 2 and such
    // a column, columns 1 and 2 are odd and 3 and 4 are even.
    const int32_t c = Col - (set(qltcFirstColumnColor) ? 1 : 0);
    const TColor v = c % (2 * ColBandSize) < ColBandSize ? FColors[qltcOddColumnsColor]
                                                         : FColors[qltcEvenColumnsColor];
    // A band without a colour does not end the search: the row bands and then the table colour
    // still get their turn.
    if (v != clNone) return v;
  }
  if ((set(qltcOddRowsColor) || set(qltcEvenRowsColor)) && RowBandSize > 0) {
    int32_t h = HeadingRowCount;
    // Matches the heading test above: a heading colour without heading rows takes one row, so the
    // bands start at row 1.
    if (set(qltcHeadingRowColor) && h <= 0) h = 1;
    const int32_t r = Row - h;
    const TColor v = r % (2 * RowBandSize) < RowBandSize ? FColors[qltcOddRowsColor]
                                                         : FColors[qltcEvenRowsColor];
    if (v != clNone) return v;
  }
  TColor v = UseTableColor ? FColors[qltcColor] : clNone;
  (void)UseParentBackground;  // what lies behind the table shows through
  return v;
}

// ---------------------------------------------------------------------------------------
// Lengths and minimum widths

TQLTableItemInfo::TLengths TQLTableItemInfo::Convert() const {
  TLengths L;
  const TQLStyle* S = GetQLStyle();
  // Without a style nothing can be converted and all lengths stay 0, E included.
  if (!S) return L;
  // Conversion uses cursad, so it must be set for the wanted device before this method is called,
  // as CalcMinWidth and OnDocWidthChange do.
  auto X = [&](TQLStyleLength v) { return S->GetAsDevicePixelsX(v, cursad); };
  auto Y = [&](TQLStyleLength v) { return S->GetAsDevicePixelsY(v, cursad); };
  L.hpad = X(CellHPadding);
  L.vpad = Y(CellVPadding);
  L.chs = X(CellHSpacing);
  L.cvs = Y(CellVSpacing);
  L.cbwX = X(CellBorderWidth);
  L.cbwY = Y(CellBorderWidth);
  L.bwX = X(BorderWidth);
  L.bwY = Y(BorderWidth);
  L.bhs = X(BorderHSpacing);
  L.bvs = Y(BorderVSpacing);
  // In 64 bits and saturated: a padding or spacing from a document can be huge, and a row
  // can have thousands of columns.
  L.stepX = ClampTo<int32_t>(int64_t{L.chs} + 2 * int64_t{L.hpad} + 2 * int64_t{L.cbwX});
  L.stepY = ClampTo<int32_t>(int64_t{L.cvs} + 2 * int64_t{L.vpad} + 2 * int64_t{L.cbwY});
  const int64_t cols = GetColCount();
  // With bwX 1, bhs 2, chs 2, cbwX 1 and three columns this is 2 * 3 + 2 * 2 + 2 * 3 = 16. Padding
  // is left out because percentages are taken of the width that includes it.
  L.E = ClampTo<int32_t>(2 * (int64_t{L.bwX} + L.bhs) + int64_t{L.chs} * std::max<int64_t>(cols - 1, 0) +
                         2 * int64_t{L.cbwX} * cols);
  return L;
}

// Only scales: a table 480 wide on a 96 ppi screen gives 3000 for a 600 ppi device. The lower
// limit of 1 prevents a division by zero.
int32_t TQLTableItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad) const {
  // Nothing to measure on: the last formatting's width (screen pixels), for the device.
  return Sad ? MulDiv(Fmt.FWidth, Sad->ppixDevice, std::max(Sad->ppixScreen, 1)) : Fmt.FWidth;
}

int32_t TQLTableItemInfo::GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas,
                                      TCustomQLData* /*Data*/) {
  if (Canvas) return CalcMinWidth(Sad, *Canvas, true);
  // Without the caller's canvas the table is measured on a screen canvas of its own, so the
  // answer is the narrowest width for the device of Sad, not the width last laid out.
  // Its fonts take the device's resolution, as a canvas of that device would.
  TBitmap Bitmap{1, 1, pf32bit};
  // One pixel is enough since the canvas serves for measuring text only. It is declared after the
  // bitmap and so is destroyed before it.
  TCanvas Own{Bitmap};
  if (Sad) Own.Font().SetPixelsPerInch(Sad->ppiyDevice);
  return CalcMinWidth(Sad, Own, true);
}

namespace {

// Spreads a merged cell's need over the columns c .. c + n - 1 of w in passes: columns whose
// box already reaches the average keep their width, the others are raised to it.
void SpreadNeed(std::vector<int32_t>& w, int32_t c, int32_t n, int32_t need, int32_t hpad,
                int32_t step, int32_t chs, int32_t cbw, int64_t& sum) {
  // w holds content widths without padding, and sum is kept equal to the caller's running total as
  // columns grow. The number of passes is limited so that rounding cannot keep the loop going.
  for (int r = 0; r < 64 && need > 0 && n > 0; ++r) {
    const int64_t target = int64_t{need} + 2 * hpad;
    // S is the present width of the whole span including padding and inner gaps. It starts below
    // zero because the step of the last column adds a gap and two borders that lie outside the
    // span.
    int64_t S = -chs - 2 * cbw, W = 0;
    for (int32_t k = c; k < c + n; ++k) {
      S += w[k] + step;
      W += w[k] + 2 * hpad;
    }
    if (S >= target) return;
    // If averaging has not settled after 31 passes, the width is shared once in proportion to the
    // columns' boxes. A weight of at least 1 lets empty columns grow too.
    if (r > 30) {
      W = 0;
      for (int32_t k = c; k < c + n; ++k) W += std::max<int64_t>(w[k] + 2 * hpad, 1);
      int64_t T = target - S + W;
      for (int32_t k = c; k < c + n; ++k) {
        const int64_t weight = std::max<int64_t>(w[k] + 2 * hpad, 1);
        // Dividing what remains by the weight that remains carries rounding forward, and the last
        // column, whose weight equals W, takes exactly the rest.
        const int64_t share = W > 0 ? weight * T / W : 0;
        w[k] = static_cast<int32_t>(share - 2 * hpad);
        sum += share - weight;
        T -= share;
        W -= weight;
      }
      return;
    }
    // T is the target without the inner gaps, that is, what the padded boxes must add up to. With
    // no padding or gaps, columns of 10 and 50 and a need of 80, the average is 40: the second
    // column keeps 50 and the first is raised to 30.
    int64_t T = target - S + W;
    int32_t m = n;
    std::vector<bool> left(static_cast<size_t>(n), false);
    for (int32_t k = c; k < c + n && m > 0 && T > 0; ++k) {
      const int64_t avg = RoundHalfEven(static_cast<double>(T) / m);
      if (w[k] + 2 * hpad >= avg) {
        left[k - c] = true;
        T -= w[k] + 2 * hpad;
        --m;
      }
    }
    for (int32_t k = c; k < c + n && m > 0 && T > 0; ++k) {
      // Setting a wide column aside lowers the average for the rest, so a column tested earlier
      // may now be above it. The test below then leaves that column alone instead of narrowing it.
      if (left[k - c]) continue;
      const int64_t avg = RoundHalfEven(static_cast<double>(T) / m);
      if (w[k] + 2 * hpad < avg) {
        const int32_t nw = static_cast<int32_t>(avg - 2 * hpad);
        sum += nw - w[k];
        w[k] = nw;
      }
      T -= avg;
      --m;
    }
  }
}

}  // namespace

// Adds the columns' own minimum widths, widens them for merged cells, then adds borders, gaps and
// padding. With IncludeBestWidths, absolute preferred widths count as minimums as well;
// FormatTable passes false where it needs the limit set by content alone.
int32_t TQLTableItemInfo::CalcMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas,
                                       bool IncludeBestWidths) {
  const TQLScreenAndDevice* saved = cursad;
  // Convert reads cursad, so it is switched before the lengths are taken. The Restore object puts
  // the old value back on each return and also when measuring throws.
  cursad = Sad;
  struct Restore {
    TQLItemFormattedData* d;
    const TQLScreenAndDevice*& p;
    const TQLScreenAndDevice* v;
    ~Restore() { p = v; }
  } restore{nullptr, cursad, saved};
  const TLengths L = Convert();
  const int32_t rows = GetRowCount(), cols = GetColCount();
  if (rows == 0 || cols == 0) return 2 * (L.bwX + L.bhs);
  const TQLStyle* S = GetQLStyle();
  int64_t result = L.E + int64_t{cols} * 2 * L.hpad;
  std::vector<int32_t> w(static_cast<size_t>(cols));
  int64_t sum = 0;
  const bool ignore = Options.Has(qltoIgnoreContentWidth);
  for (int32_t c = 0; c < cols; ++c) {
    w[c] = ignore ? 0 : FRows->GetColMinWidth(c, Sad, Canvas);
    // Preferred widths of cells count only while the table has no width of its own; otherwise the
    // table's width decides. Percentages do not enter here.
    if (BestWidth == 0 && IncludeBestWidths && S)
      w[c] = std::max(w[c], S->GetAsDevicePixelsX(FRows->GetColBestWidth(c), Sad));
    sum += w[c];
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell || cell->ColSpan <= 1) continue;
      // A span that runs past the last column is cut to the columns that exist.
      const int32_t n = std::min(cell->ColSpan, cols - c);
      int32_t need = ignore ? 0 : cell->GetCellMinWidth(Sad, Canvas);
      if (BestWidth == 0 && IncludeBestWidths && S && cell->BestWidth > 0)
        need = std::max(need, S->GetAsDevicePixelsX(cell->BestWidth, Sad));
      // Widths raised for one merged cell are seen by the next one, so overlapping spans do not
      // ask twice for the same space.
      SpreadNeed(w, c, n, need, L.hpad, L.stepX, L.chs, L.cbwX, sum);
    }
  result += sum;
  if (IncludeBestWidths && BestWidth > 0 && S)
    result = std::max<int64_t>(result, S->GetAsDevicePixelsX(BestWidth, Sad));
  // Half the integer range leaves callers room to add to the result without overflow.
  return static_cast<int32_t>(std::clamp<int64_t>(result, 0, INT32_MAX / 2));
}

// True when no cell has a percentage width and each column is the last column of some cell with an
// absolute width. FormatTable then lets the columns decide the table's width instead of the
// document.
bool TQLTableItemInfo::HasFixedColumnWidths() const {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  if (FRows->HasEmptyColOutside(0, cols - 1, 0, -1)) return false;
  for (int32_t c = 0; c < cols; ++c) {
    bool ending = false;
    for (int32_t r = 0; r < rows; ++r) {
      int32_t mr, mc;
      const TQLTableCellData* m = FRows->GetMainCell(r, c, mr, mc);
      if (!m) continue;
      if (m->BestWidth < 0) return false;
      // A merged cell counts for the column it ends in. A cell over columns 0 and 1 with a width
      // settles column 1, while column 0 still needs a cell that ends there.
      if (mc + m->ColSpan - 1 == c && m->BestWidth > 0) ending = true;
    }
    if (!ending) return false;
  }
  return cols > 0;
}

// ---------------------------------------------------------------------------------------
// FormatTable

namespace {

// The working state of one column-width computation.
struct TColumnWork {
  // A reference to FormatTable's vector, so changes made by these methods are seen there at once.
  std::vector<int32_t>& w;    // content widths
  std::vector<int32_t> kind;  // 0 free, 4 %, 3 merged %, 2 absolute, 1 merged absolute
  // The floor below which Shrink may not take a column.
  std::vector<int32_t> minCopy;
  // Content width not yet handed out. It may drop below zero when columns ask for too much, and
  // Shrink then brings it back towards zero.
  int64_t free = 0;
  int64_t sumMin = 0;
  // With fixed columns there is no total to share, so free is left untouched.
  bool fixed = false;
  int32_t hpad, stepX, chs, cbwX;

  // Columns c .. c + n - 1 must together give `need` of content.
  void MergeWidth(int32_t c, int32_t n, int64_t need, bool forced, int maxPass, bool raiseMin) {
    // Takes the least committed columns first: kind 0, then 1 and so on, stopping at the first
    // level that yields any. maxPass sets the highest kind allowed, so 2 admits kinds 0 and 1,
    // while 5 admits all of them. If none qualifies, the need stays unmet.
    std::vector<int32_t> elig;
    for (int k = 0; k < maxPass && elig.empty(); ++k)
      for (int32_t j = c; j < c + n; ++j)
        if (kind[j] <= k) elig.push_back(j);
    if (elig.empty()) return;
    int64_t S = -chs - 2 * cbwX;
    for (int32_t j = c; j < c + n; ++j) S += w[j] + stepX;
    if (S >= need + 2 * hpad) return;
    int64_t d = need + 2 * hpad - S;
    int64_t W = 0, z = 0;
    for (int32_t j : elig) {
      const int64_t box = w[j] + 2 * hpad;
      // A column with an empty box is weighed as 1, and z counts these pixels so that free is
      // charged for them too.
      if (box <= 0) ++z;
      W += std::max<int64_t>(box, 1);
    }
    if (!fixed) {
      if (!forced && free < d + z) d = free - z;
      free -= d + z;
    }
    int64_t T = d + W;
    for (int32_t j : elig) {
      const int64_t weight = std::max<int64_t>(w[j] + 2 * hpad, 1);
      // Columns grow in proportion to their padded boxes. For boxes of 20 and 60 that lack 40, T
      // is 120 and W is 80: the first gets 30 and the second the remaining 90.
      const int64_t share = W > 0 ? weight * T / W : 0;
      w[j] = static_cast<int32_t>(share - 2 * hpad);
      T -= share;
      W -= weight;
      // Width needed by content becomes part of the floor, otherwise a later Shrink could take it
      // back.
      if (raiseMin) {
        minCopy[j] = w[j];
        sumMin += share - weight;
      }
    }
  }

  // Takes the overdraft from columns above their minimum in proportion to their widths. A column
  // stopped by its minimum leaves a rest for another round; the loop also ends when nothing
  // changes, even if free is still negative.
  void Shrink() {
    bool changed = true;
    while (free < 0 && changed) {
      changed = false;
      int64_t sumW = 0;
      for (size_t j = 0; j < w.size(); ++j)
        if (w[j] > minCopy[j]) sumW += w[j];
      int64_t free0 = free;
      for (size_t j = 0; j < w.size() && sumW > 0; ++j) {
        if (w[j] <= minCopy[j]) continue;
        // free0 is negative, so cut is too. With free at -30 and widths of 100 and 200, the cuts
        // are -10 and -20.
        const int64_t cut = w[j] * free0 / sumW;
        const int32_t nw = static_cast<int32_t>(std::max<int64_t>(w[j] + cut, minCopy[j]));
        if (nw != w[j]) changed = true;
        free += w[j] - nw;
        sumW -= w[j];
        free0 -= cut;
        w[j] = nw;
      }
    }
  }
};

}  // namespace

void TQLTableItemInfo::OnDocWidthChange(int32_t DocWidth, TCanvas& Canvas, TCustomQLData& QLData,
                                        bool NoCaching) {
  if (FRows->FMainQLData != &QLData) FRows->FMainQLData = &QLData;
  // A changed table must not pass for an already formatted one. Width 0 makes the width comparison
  // in FormatTable fail, so the columns are computed again.
  if (State.Has(qltsModified)) {
    State.Exclude(qltsModified);
    Fmt.FWidth = 0;
  }
  // Formatted on a canvas finer than the screen (a page canvas), the table measures its
  // lengths for that canvas's resolution, as the lines around it do.
  const TQLScreenAndDevice CanvasSad = QLCanvasScreenAndDevice(Canvas);
  const TQLScreenAndDevice* const Saved = cursad;
  // A device already chosen by the caller takes precedence over the canvas's own resolution.
  if (!cursad && (CanvasSad.ppixDevice != CanvasSad.ppixScreen ||
                  CanvasSad.ppiyDevice != CanvasSad.ppiyScreen))
    cursad = &CanvasSad;
  try {
    FormatTable(DocWidth, Fmt, Canvas, NoCaching);
  } catch (...) {
    // CanvasSad lives only in this call, so cursad must not keep pointing at it when formatting
    // throws.
    cursad = Saved;
    throw;
  }
  cursad = Saved;
}

// Works in a fixed order: column widths, then x places and the cells' content, then row heights
// from that content, then y places, then vertical text. Each step reads what the ones before it
// stored.
void TQLTableItemInfo::FormatTable(int32_t DocWidth, TQLTableItemFormattingInfo& Info,
                                   TCanvas& Canvas, bool NoCaching) {
  const TLengths L = Convert();
  const int32_t rows = GetRowCount(), cols = GetColCount();
  if (rows == 0 || cols == 0) {
    // A table without cells is just its border and the gap inside it, at least one pixel high.
    Info.Clear();
    Info.FWidth = 2 * (L.bwX + L.bhs);
    Info.FHeight = std::max(1, 2 * (L.bwY + L.bvs));
    return;
  }
  const TQLStyle* S = GetQLStyle();
  auto X = [&](TQLStyleLength v) { return S ? S->GetAsDevicePixelsX(v, cursad) : v; };
  std::vector<int32_t> w(static_cast<size_t>(cols), 0);
  // Stored widths replace the whole computation when a device is set and their count fits the
  // table. They are scaled from the resolution they were stored for, and no column is measured.
  if (StoredColWidths && cursad && StoredColWidths->ColWidths.Count() == cols &&
      StoredColWidths->ppxDevice > 0) {
    Info.QuickClear();
    const int32_t ppx = StoredColWidths->ppxDevice;
    Info.FWidth = MulDiv(StoredColWidths->TableWidth, cursad->ppixDevice, ppx);
    for (int32_t c = 0; c < cols; ++c)
      Info.ColWidths.Add(MulDiv(StoredColWidths->ColWidths[c], cursad->ppixDevice, ppx));
  } else {
    bool fixed = false;
    int32_t Wt;
    // The table's width is absolute if positive and a percentage of the document if negative: -50
    // in a document 800 wide gives 400. At 0 it comes from fixed columns or else fills the
    // document, unless the cells need more.
    if (BestWidth > 0)
      Wt = X(BestWidth);
    else if (BestWidth < 0)
      Wt = static_cast<int32_t>(int64_t{DocWidth} * -int64_t{BestWidth} / 100);
    else if (HasFixedColumnWidths()) {
      Wt = 0;
      fixed = true;
    } else {
      Wt = std::max(CalcMinWidth(cursad, Canvas, true), DocWidth);
    }
    // The last layout is kept if the width and the row and column counts are the same. Width 0
    // stands for fixed columns, which are computed anew each time.
    if (Wt != 0 && Wt == Info.FWidth && !NoCaching && Info.ColWidths.Count() == cols &&
        Info.RowHeights.Count() == rows)
      return;
    Info.FWidth = Wt;
    // Av is the width for the columns with their padding, the base for percentages; Ac is the part
    // left for content.
    int64_t Av = fixed ? 0 : int64_t{Info.FWidth} - L.E;
    int64_t Ac = fixed ? 0 : Av - int64_t{cols} * 2 * L.hpad;
    Info.QuickClear();
    TColumnWork K{w,      std::vector<int32_t>(static_cast<size_t>(cols), 0),
                  {},     0,
                  0,      fixed,
                  L.hpad, L.stepX,
                  L.chs,  L.cbwX};
    const bool ignoreContent = Options.Has(qltoIgnoreContentWidth);
    for (int32_t c = 0; c < cols; ++c) {
      w[c] = ignoreContent ? 0 : FRows->GetColMinWidth(c, cursad, Canvas);
      K.sumMin += w[c];
    }
    if (!fixed) {
      // The table is widened when its content does not fit, and both budgets follow the new width.
      const int32_t Wmin = CalcMinWidth(cursad, Canvas, false);
      if (Wmin >= Info.FWidth) {
        Info.FWidth = Wmin;
        Av = int64_t{Info.FWidth} - L.E;
        Ac = Av - int64_t{cols} * 2 * L.hpad;
      }
    }
    K.minCopy = w;
    K.free = fixed ? 0 : Ac - K.sumMin;
    // Percentages of single cells.
    if (!fixed) {
      std::vector<int64_t> pct(static_cast<size_t>(cols), 0);
      int64_t pctSum = 0;
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t P =
            FRows->GetColPercentWidth(c, static_cast<int32_t>(std::max<int64_t>(Av, 0)));
        // A percentage covers the padded column, while w holds content only, so the padding comes
        // off.
        pct[c] = std::max<int64_t>(0, P - 2 * L.hpad);
        // A percentage below the column's minimum has no effect on its width. For the others the
        // old width goes back to free here, and the new one is taken from it below.
        if (pct[c] > w[c]) {
          K.free += w[c];
          pctSum += pct[c];
        }
      }
      if (pctSum != 0)
        for (int32_t c = 0; c < cols; ++c) {
          if (pct[c] <= 0) continue;
          K.kind[c] = 4;
          if (pct[c] > w[c]) {
            w[c] = static_cast<int32_t>(pct[c]);
            K.free -= pct[c];
          }
        }
    }
    // Merged cells by the column they end in: (span, need) pairs.
    auto mergedNeeds = [&](bool percent) {
      // Needs are grouped by last column and then by span, keeping the largest for equal spans.
      // The map is ordered, so narrower spans are served first and wider ones ask only for what is
      // still lacking.
      std::vector<std::map<int32_t, int64_t>> needs(static_cast<size_t>(cols));
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
          TQLTableCellData* m = (*FRows)[r]->GetItem(c);
          if (!m || m->ColSpan <= 1) continue;
          const int32_t span = std::min(m->ColSpan, cols - c);
          int64_t need;
          if (percent) {
            // A percentage on a cell across the whole table says nothing about how the columns
            // divide it.
            if (m->BestWidth >= 0 || span >= cols) continue;
            // With -25, an Av of 800 and padding 5 the need is 200 - 10 = 190.
            need = int64_t{-m->BestWidth} * std::max<int64_t>(Av, 0) / 100 - 2 * L.hpad;
          } else {
            if (m->BestWidth <= 0) continue;
            need = X(m->BestWidth);
          }
          int64_t& v = needs[c + span - 1][span];
          v = std::max(v, need);
        }
      return needs;
    };
    if (!fixed) {
      auto needs = mergedNeeds(true);
      for (int32_t j = 0; j < cols; ++j)
        for (auto [span, need] : needs[j])
          if (need > 0) {
            // Limit 4 leaves out columns with their own percentage, and those stretched here are
            // marked as percentage columns unless already decided.
            K.MergeWidth(j - span + 1, span, need, true, 4, false);
            for (int32_t k = j - span + 1; k <= j; ++k)
              if (K.kind[k] == 0) K.kind[k] = 3;
          }
      K.Shrink();
    }
    // Absolute widths of single cells.
    if (fixed) {
      // Without a total to keep to, a column simply takes its preferred width, or its content's
      // minimum if that is larger.
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t a = X(FRows->GetColBestWidth(c));
        if (K.kind[c] == 0 && a > 0) {
          K.kind[c] = 2;
          w[c] = std::max(w[c], a);
        }
      }
    } else if (K.free > 0) {
      std::vector<int64_t> want(static_cast<size_t>(cols), 0);
      int64_t D = 0;
      for (int32_t c = 0; c < cols; ++c) {
        const int32_t a = X(FRows->GetColBestWidth(c));
        if (K.kind[c] != 0 || a <= 0) continue;
        K.kind[c] = 2;
        if (w[c] < a) {
          want[c] = a;
          // The column's present width joins the pool, because the share computed below replaces
          // it instead of adding to it.
          K.free += w[c];
          D += a;
        }
      }
      // If the wishes exceed the free width they are cut in proportion. For wishes of 100 and 300
      // with 100 free, the columns get 25 and 75, provided their minimums are no larger.
      int64_t N = std::min(K.free, D);
      for (int32_t c = 0; c < cols && D > 0; ++c) {
        if (want[c] == 0) continue;
        const int64_t x = std::min(want[c] * N / D, K.free);
        w[c] = static_cast<int32_t>(std::max<int64_t>(x, w[c]));
        K.free -= w[c];
        D -= want[c];
        N -= w[c];
      }
    }
    K.Shrink();
    // Minimum widths of merged cells.
    if (!ignoreContent)
      for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
          TQLTableCellData* m = (*FRows)[r]->GetItem(c);
          if (!m || m->ColSpan <= 1) continue;
          // Content comes before any preference: limit 5 opens even percentage columns, and the
          // raised minimum protects the gain. An overdraft caused here is taken from other columns
          // by the next Shrink.
          K.MergeWidth(c, std::min(m->ColSpan, cols - c), m->GetCellMinWidth(cursad, Canvas), true,
                       5, true);
        }
    // Absolute widths of merged cells.
    if (fixed || K.free > 0) {
      auto needs = mergedNeeds(false);
      for (int32_t j = 0; j < cols; ++j)
        for (auto [span, need] : needs[j])
          if (need > 0) {
            // Limit 2 spares columns that have their own absolute or percentage width; only
            // undecided ones and those already stretched for merged cells grow.
            K.MergeWidth(j - span + 1, span, need, true, 2, false);
            for (int32_t k = j - span + 1; k <= j; ++k)
              if (K.kind[k] == 0) K.kind[k] = 1;
          }
    }
    K.Shrink();
    // Final width.
    if (fixed) {
      int64_t total = L.E + int64_t{cols} * 2 * L.hpad;
      for (int32_t v : w) total += v;
      Info.FWidth = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX / 2));
    } else if (K.free > 0) {
      // Width left over goes to the first group that exists: undecided columns in equal parts,
      // else columns without a percentage by preferred width, else the percentage columns by their
      // percentage.
      int32_t undecided = 0, absolute = 0;
      for (int32_t c = 0; c < cols; ++c) {
        if (K.kind[c] == 0) ++undecided;
        if (K.kind[c] == 1 || K.kind[c] == 2) ++absolute;
      }
      if (undecided > 0) {
        for (int32_t c = 0; c < cols && K.free > 0; ++c)
          if (K.kind[c] == 0) {
            // Dividing by the columns still waiting gives the remainder to the last: 10 over three
            // columns becomes 3, 3 and 4.
            const int64_t share = K.free / undecided--;
            w[c] += static_cast<int32_t>(share);
            K.free -= share;
          }
      } else if (absolute > 0) {
        std::vector<int64_t> weight(static_cast<size_t>(cols), 0);
        int64_t total = 0;
        for (int32_t c = 0; c < cols; ++c)
          if (!FRows->HasPercentWidth(c)) {
            const int32_t a = FRows->GetColBestWidth(c);
            // The values stay in style units since only their ratio matters; a column without a
            // preferred width still gets a small weight.
            weight[c] = a > 0 ? a : 1;
            total += weight[c];
          }
        for (int32_t c = 0; c < cols && K.free >= 1 && total > 0; ++c) {
          if (weight[c] == 0) continue;
          const int64_t share = K.free * weight[c] / total;
          w[c] += static_cast<int32_t>(share);
          K.free -= share;
          total -= weight[c];
        }
      } else {
        std::vector<int64_t> weight(static_cast<size_t>(cols), 0);
        int64_t total = 0;
        for (int32_t c = 0; c < cols; ++c)
          if (FRows->HasPercentWidth(c)) {
            const int64_t P =
                FRows->GetColPercentWidth(c, static_cast<int32_t>(std::max<int64_t>(Av, 0)));
            weight[c] = std::max<int64_t>(1, P - 2 * L.hpad);
            total += weight[c];
          }
        for (int32_t c = 0; c < cols && K.free >= 1 && total > 0; ++c) {
          if (weight[c] == 0) continue;
          const int64_t share = std::min(K.free * weight[c] / total, K.free);
          w[c] += static_cast<int32_t>(share);
          K.free -= share;
          total -= weight[c];
        }
      }
    }
    // Shares are computed with padding, so a content width can come out negative; it is stored as
    // 0.
    for (int32_t c = 0; c < cols; ++c) Info.ColWidths.Add(std::max(w[c], 0));
  }
  UpdateCellXCoords(Info, L, Canvas);
  UpdateRowHeights(Info, L);
  UpdateCellYCoords(Info, L);
  FormatVerticalCells(L, Canvas);
}

void TQLTableItemInfo::FormatVerticalCells(const TLengths& L, TCanvas& Canvas) {
  // The lines of vertical text run along the cell's height, which the rows decide: these
  // cells are formatted once the row heights are known.
  const int32_t rows = GetRowCount(), cols = GetColCount();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      // Horizontal cells were formatted in UpdateCellXCoords, so they are not formatted a second
      // time.
      if (!cell || !cell->IsVerticalText()) continue;
      // The length runs along the device's y axis; the lines are measured along its x axis.
      int32_t len = cell->ContentLineLength(L.hpad, L.vpad);
      if (cursad && cursad->ppiyDevice > 0)
        len = MulDiv(len, cursad->ppixDevice, cursad->ppiyDevice);
      cell->FormatContent(Canvas, len);
    }
}

void TQLTableItemInfo::UpdateCellXCoords(TQLTableItemFormattingInfo& Info, const TLengths& L,
                                         TCanvas& Canvas) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  Info.ColStarts.Clear();
  // A column start is the inner edge of the cell's left border, before the padding. With bwX 1,
  // bhs 2 and cbwX 1 the first is at 4; a width of 50 and a step of 14 put the next at 68.
  int64_t x = L.bwX + L.bhs + L.cbwX;
  for (int32_t c = 0; c < cols; ++c) {
    Info.ColStarts.Add(static_cast<int32_t>(std::min<int64_t>(x, INT32_MAX / 2)));
    x += Info.ColWidths[c] + L.stepX;
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell) continue;
      const int32_t span = std::clamp(cell->ColSpan, 1, cols - c);
      int64_t width = 2 * L.hpad;
      for (int32_t k = c; k < c + span; ++k) width += Info.ColWidths[k];
      // A merged cell also covers the gaps, borders and padding between its columns, one step for
      // each column after the first.
      width += MulDiv(cols * L.stepX, span - 1, cols);
      cell->FLeft = Info.ColStarts[c];
      cell->FWidth = static_cast<int32_t>(std::min<int64_t>(width, INT32_MAX / 2));
      cell->FCachedRow = r;
      cell->FCachedCol = c;
      if (cell->IsVerticalText()) continue;
      cell->FormatContent(Canvas, cell->FWidth - 2 * L.hpad);
    }
}

void TQLTableItemInfo::UpdateRowHeights(TQLTableItemFormattingInfo& Info, const TLengths& L) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  Info.RowHeights.Clear();
  // Everything except row content: paddings, the table border and its gap, the spaces between rows
  // and the cell borders. The content heights are added below.
  int64_t H = 2 * (int64_t{rows} * L.vpad + L.bwY + L.bvs) + int64_t{rows - 1} * L.cvs +
              2 * int64_t{rows} * L.cbwY;
  std::vector<int64_t> h(static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows; ++r) {
    h[r] = (*FRows)[r]->GetHeight();
    H += h[r];
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell || cell->RowSpan <= 1) continue;
      const int32_t span = std::min(cell->RowSpan, rows - r);
      const int64_t need = int64_t{cell->GetCellHeight()} + 2 * L.vpad;
      // Counts what the spanned rows already give the cell, including the gaps, paddings and
      // borders between them. Only the shortfall is added, so rows that are high enough stay as
      // they are.
      int64_t offered = int64_t{span - 1} * (L.cvs + 2 * L.vpad + 2 * L.cbwY) + 2 * L.vpad;
      for (int32_t k = r; k < r + span; ++k) offered += h[k];
      if (offered >= need) continue;
      int64_t rest = need - offered;
      H += rest;
      std::vector<int32_t> take;
      // The extra height goes first to rows after the cell's first one for which
      // HasCellEndingWithin is false. If there are none, the loop below lets all spanned rows
      // share it.
      for (int32_t k = r + 1; k < r + span; ++k)
        if (!(*FRows)[k]->HasCellEndingWithin(k, r, span)) take.push_back(k);
      if (take.empty())
        for (int32_t k = r; k < r + span; ++k) take.push_back(k);
      int64_t sum = 0;
      for (int32_t k : take) sum += h[k];
      for (size_t i = 0; i < take.size(); ++i) {
        const int32_t k = take[i];
        // For 30 pixels over rows of 20 and 40, the first gets 10 and the last the remaining 20.
        // Handing the rest to the last row keeps the sum exact, and rows without height avoid a
        // division by zero.
        const int64_t part = i + 1 == take.size()
                                 ? rest
                                 : (sum > 0 ? h[k] * rest / sum : rest / int64_t(take.size()));
        h[k] += part;
        rest -= part;
        // h[k] has already grown, so part is taken off again to remove the row's old height from
        // the sum.
        sum -= h[k] - part;
      }
    }
  for (int32_t r = 0; r < rows; ++r)
    Info.RowHeights.Add(static_cast<int32_t>(std::min<int64_t>(h[r], INT32_MAX / 4)));
  Info.FHeight = static_cast<int32_t>(std::clamp<int64_t>(H, 1, INT32_MAX / 2));
}

void TQLTableItemInfo::UpdateCellYCoords(TQLTableItemFormattingInfo& Info, const TLengths& L) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  Info.RowStarts.Clear();
  const int64_t G = int64_t{rows} * (L.cvs + 2 * L.vpad + 2 * L.cbwY);
  int64_t y = L.bwY + L.bvs + L.cbwY, left = G;
  for (int32_t r = 0; r < rows; ++r) {
    Info.RowStarts.Add(static_cast<int32_t>(std::min<int64_t>(y, INT32_MAX / 2)));
    // G is a multiple of the row count, so each row gets the same step of gap, paddings and
    // borders.
    const int64_t g = left / (rows - r);
    left -= g;
    y += Info.RowHeights[r] + g;
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell) continue;
      const int32_t span = std::clamp(cell->RowSpan, 1, rows - r);
      // A cell over several rows takes in the steps between them, as the width of a merged cell
      // does with columns.
      int64_t height = 2 * L.vpad + (rows > 0 ? G * (span - 1) / rows : 0);
      for (int32_t k = r; k < r + span; ++k) height += Info.RowHeights[k];
      cell->FTop = Info.RowStarts[r];
      cell->FHeight = static_cast<int32_t>(std::min<int64_t>(height, INT32_MAX / 2));
    }
}

// ---------------------------------------------------------------------------------------
// Formatting cache

namespace {

// Bytes are written lowest first, so the data does not depend on the machine's byte order.
void WriteI32(TStream& S, int32_t v) {
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
  S.WriteBuffer(b, 4);
}

int32_t ReadI32(TStream& S) {
  if (S.GetSize() - S.GetPosition() < 4)
    throw EQLDrawLinesError("Table formatting data ends too early");
  uint8_t b[4];
  S.ReadBuffer(b, 4);
  return static_cast<int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24));
}

// A list whose count must match what the table has and what the stream still holds.
void ReadList(TStream& S, TQLIntegerList& List, int32_t Expected) {
  // The count is checked before anything is added, so damaged data cannot make the list grow
  // without limit; a negative count fails the comparison as well.
  const int32_t n = ReadI32(S);
  if (n != Expected || int64_t{n} * 4 > S.GetSize() - S.GetPosition())
    throw EQLDrawLinesError("Invalid table formatting data");
  List.Clear();
  for (int32_t i = 0; i < n; ++i) List.Add(ReadI32(S));
}

}  // namespace

void TQLTableItemInfo::SaveFormattingToStream(TStream& Stream) const {
  WriteI32(Stream, -1);
  // LoadFormattingFromStream reads the four lists, the size and then the cells in this same order,
  // so both methods must change together. Empty grid places write nothing, which means the reading
  // table needs the same merged cells.
  Fmt.ColWidths.SaveToStream(Stream);
  Fmt.RowHeights.SaveToStream(Stream);
  Fmt.ColStarts.SaveToStream(Stream);
  Fmt.RowStarts.SaveToStream(Stream);
  WriteI32(Stream, Fmt.FWidth);
  WriteI32(Stream, Fmt.FHeight);
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < (*FRows)[r]->Count(); ++c) {
      TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
      if (!cell) continue;
      WriteI32(Stream, cell->FLeft);
      WriteI32(Stream, cell->FTop);
      WriteI32(Stream, cell->FWidth);
      WriteI32(Stream, cell->FHeight);
      cell->SaveFormattingToStream(Stream);
    }
}

void TQLTableItemInfo::LoadFormattingFromStream(TStream& Stream) {
  const int32_t rows = GetRowCount(), cols = GetColCount();
  try {
    // The table's values are collected here and copied to Fmt only after every cell has been read.
    // Cells are filled directly, which is why the handler has to clear them.
    TQLTableItemFormattingInfo F;
    ReadList(Stream, F.ColWidths, cols);
    ReadList(Stream, F.RowHeights, rows);
    ReadList(Stream, F.ColStarts, cols);
    ReadList(Stream, F.RowStarts, rows);
    F.FWidth = ReadI32(Stream);
    F.FHeight = ReadI32(Stream);
    if (F.FWidth < 0 || F.FHeight < 0) throw EQLDrawLinesError("Invalid table formatting data");
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        TQLTableCellData* cell = (*FRows)[r]->GetItem(c);
        if (!cell) continue;
        // The four reads run from left to right, since each declarator is evaluated completely
        // before the next.
        const int32_t l = ReadI32(Stream), t = ReadI32(Stream), w = ReadI32(Stream),
                      h = ReadI32(Stream);
        if (w < 0 || h < 0) throw EQLDrawLinesError("Invalid table formatting data");
        cell->LoadFormattingFromStream(Stream);
        cell->FLeft = l;
        cell->FTop = t;
        cell->FWidth = w;
        cell->FHeight = h;
      }
    Fmt.ColWidths.Assign(F.ColWidths);
    Fmt.RowHeights.Assign(F.RowHeights);
    Fmt.ColStarts.Assign(F.ColStarts);
    Fmt.RowStarts.Assign(F.RowStarts);
    Fmt.FWidth = F.FWidth;
    Fmt.FHeight = F.FHeight;
  } catch (...) {
    // Nothing half loaded: the table is unformatted, and so is every cell.
    Fmt.Clear();
    // With width 0 the next formatting does not mistake the cleared table for one laid out at the
    // same width.
    Fmt.FWidth = Fmt.FHeight = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        if (TQLTableCellData* cell = (*FRows)[r]->GetItem(c)) {
          cell->ClearTemporal();
          cell->FLeft = cell->FTop = cell->FWidth = cell->FHeight = 0;
        }
    // The error goes on to the caller, who learns that the table still has to be formatted.
    throw;
  }
}

}  // namespace vellumo::rtf
