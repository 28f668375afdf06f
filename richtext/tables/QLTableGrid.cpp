// Cells, rows and the grid operations of a table: spans, merging, unmerging, inserting and
// deleting rows and columns. Every operation keeps the span invariant: a main cell covers a
// rectangle, every other position of it is null, and all rows have the same entry count.
#include <algorithm>
#include <cstdlib>

#include "platform/rtl/SafeMath.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLItemFrame.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

namespace {

const char* const kInvalidIndex = "Invalid row or column index";

// Integer division towards zero that leaves a 0 divisor alone.
int32_t DivOr(int32_t Value, int32_t Div) { return Div == 0 ? Value : Value / Div; }

}  // namespace

// Items keep a back pointer to the document that owns them, so this has to run after items move
// from one document to another. MergeCells calls it on the main cell after each transfer of
// content.
void QLAdoptTables(TCustomQLData& Data) {
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* Item = Data.GetItem(i);
    if (auto* t = dynamic_cast<TQLTableItemInfo*>(Item))
      t->SetMainQLData(&Data);
    else if (auto* n = dynamic_cast<TCustomQLNoteItemInfo*>(Item); n && n->Document)
      n->Document->SetParent(&Data);  // a note's body (and a side note's) asks its new home
  }
}

// ---------------------------------------------------------------------------------------
// TQLTableCellData

TQLTableCellData::TQLTableCellData(TQLTableRow* ARow) : TQLItemFormattedData(ARow) {
  // The attributes are set before the first item goes in. A new cell therefore holds one empty
  // text item in style 0 and paragraph 0, which HasData reports as no data in both of its modes.
  ResetProperties();
  AddNL(u"", 0, 0);
}

TQLTableCellData::~TQLTableCellData() { Clear(); }

// FList is the inherited owner pointer. The constructor and SetRow both store a row in it, which
// is what makes the downcast valid.
TQLTableRow* TQLTableCellData::GetRow() const { return static_cast<TQLTableRow*>(FList); }
void TQLTableCellData::SetRow(TQLTableRow* ARow) { FList = ARow; }

// Returns null for a cell without a row or a row outside a grid, so callers test the result before
// reading table settings.
TQLTableItemInfo* TQLTableCellData::GetTable() const {
  TQLTableRow* r = GetRow();
  return r && r->FRows ? r->FRows->FTable : nullptr;
}

// Restores attributes and sizes only; the spans and the content of the cell stay as they are.
void TQLTableCellData::ResetProperties() {
  VisibleBorders.SetAll(true);
  Color = BorderColor = BorderLightColor = clNone;
  VAlign = qlcVDefault;
  Opacity = kQLOpaque;
  State = {};
  BestWidth = 0;
  BestHeight = 0;
  BackgroundImageFileName.clear();
  Hint.clear();
  Tag.clear();
  Rotation = qlrotNone;
  Options = {};
  BackgroundImage.reset();
  BackgroundStyle = qlbsColor;
}

bool TQLTableCellData::HasData(bool CheckStyles) const {
  const int32_t n = ItemCount();
  if (n == 0) return false;
  if (n > 1) return true;
  const TCustomQLItemInfo* item = GetItem(0);
  if (item->Checkpoint) return true;
  if (CheckStyles) return !(item->StyleNo == 0 && item->ParaNo == 0 && item->ItemText.empty());
  if (item->StyleNo >= 0) return !item->ItemText.empty();
  return true;
}

// Content and spans are not copied, so callers set the spans themselves. The divisors share a size
// among the parts of a split cell: a BestHeight of 90 with DivRowSpan 3 gives each part 30, while
// 0 or 1 copies it whole.
void TQLTableCellData::AssignAttributesFrom(const TQLTableCellData& Cell, bool IncludeSize,
                                            int32_t DivColSpan, int32_t DivRowSpan) {
  Color = Cell.Color;
  BorderColor = Cell.BorderColor;
  BorderLightColor = Cell.BorderLightColor;
  VisibleBorders.Assign(Cell.VisibleBorders);
  VAlign = Cell.VAlign;
  BackgroundImageFileName = Cell.BackgroundImageFileName;
  Rotation = Cell.Rotation;
  Options = Cell.Options;
  Hint = Cell.Hint;
  Tag = Cell.Tag;
  if (IncludeSize) {
    BestWidth = DivOr(Cell.BestWidth, DivColSpan);
    BestHeight = DivOr(Cell.BestHeight, DivRowSpan);
  }
}

void TQLTableCellData::AssignCoordsFrom(const TQLTableCellData& Cell) {
  FLeft = Cell.FLeft;
  FTop = Cell.FTop;
  FWidth = Cell.FWidth;
  FHeight = Cell.FHeight;
}

int32_t TQLTableCellData::HPad() const {
  const TQLTableItemInfo* t = GetTable();
  const TQLStyle* s = t ? t->GetQLStyle() : nullptr;
  return s ? s->GetAsPixels(t->CellHPadding) : 0;
}

int32_t TQLTableCellData::VPad() const {
  const TQLTableItemInfo* t = GetTable();
  const TQLStyle* s = t ? t->GetQLStyle() : nullptr;
  return s ? s->GetAsPixels(t->CellVPadding) : 0;
}

// The cell's own setting wins, then the row's. A row that is itself at the default gives middle,
// and a cell without a row gives top.
TQLCellVAlign TQLTableCellData::GetRealVAlign() const {
  if (VAlign != qlcVDefault) return VAlign;
  const TQLTableRow* r = GetRow();
  const TQLCellVAlign v = r ? r->VAlign : qlcTop;
  return v == qlcVDefault ? qlcMiddle : v;
}

// The offset is counted from below the top padding, hence the subtraction. With FHeight 100,
// DocumentHeight 40 and padding 5, middle gives 60 / 2 - 5 = 25 and bottom gives 60 - 10 = 50.
int32_t TQLTableCellData::GetExtraVOffs() const {
  if (Rotation != qlrotNone) return 0;
  const int32_t d = FHeight - DocumentHeight;
  switch (GetRealVAlign()) {
    case qlcMiddle:
      return d / 2 - VPad();
    case qlcBottom:
      return d - 2 * VPad();
    default:
      return 0;
  }
}

// Vertical text never drives the height. With qltoIgnoreContentHeight the content is left out only
// if a positive BestHeight exists to take its place.
bool TQLTableCellData::UsesContentHeight() const {
  if (IsVerticalText()) return false;
  const TQLTableItemInfo* t = GetTable();
  return !(t && t->Options.Has(qltoIgnoreContentHeight) && BestHeight > 0);
}

// BestHeight acts as a minimum: taller content still wins when it is counted. The result can be 0,
// for which TQLTableRow::GetHeight has its own fallback.
int32_t TQLTableCellData::GetCellHeight() const {
  int32_t h = UsesContentHeight() ? DocumentHeight : 0;
  if (BestHeight > 0) {
    const TQLTableItemInfo* t = GetTable();
    const TQLStyle* s = t ? t->GetQLStyle() : nullptr;
    // In the units of the formatting in force: device pixels while the table is laid out
    // for a device, else screen pixels.
    if (s) h = std::max(h, s->GetAsDevicePixelsY(BestHeight, t->cursad));
  }
  return h;
}

bool TQLTableCellData::KeepTogether() const {
  const TQLTableRow* r = GetRow();
  return r && r->KeepTogether;
}

void TQLTableCellData::FormatContent(TCanvas& Canvas, int32_t Width) {
  // The cached minimum width is dropped at each formatting, so the next GetCellMinWidth measures
  // again.
  FMinWidthCache = -1;
  TQLFormatArea Area;
  Area.Width = std::max(Width, 0);
  FormatLines(Canvas, Area);
}

// The cache holds one value together with the device resolution it was measured for, 0 meaning the
// screen. Asking for another resolution measures again and replaces it; -1 marks it as not
// measured.
int32_t TQLTableCellData::GetCellMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas) {
  const int32_t n = ItemCount();
  if (n == 0 || IsVerticalText()) return 0;
  const int32_t ppi = Sad ? Sad->ppixDevice : 0;
  if (FMinWidthCache >= 0 && FMinWidthPPI == ppi) return FMinWidthCache;
  FMinWidthCache = MeasureMinWidth(Sad, Canvas);
  FMinWidthPPI = ppi;
  return FMinWidthCache;
}

int32_t TQLTableCellData::MeasureMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas) {
  const int32_t n = ItemCount();
  TQLStyle* S = GetQLStyle();
  if (!S) return 10;
  // Left and right indents apply to each piece, the first line indent only to the piece that opens
  // the paragraph.
  auto indents = [&](int32_t ParaNo, bool First) {
    const TParaInfo& P = S->ParaStyles()[ParaNo];
    return S->GetAsDevicePixelsX(P.LeftIndent, Sad) + S->GetAsDevicePixelsX(P.RightIndent, Sad) +
           (First ? S->GetAsDevicePixelsX(P.FirstIndent, Sad) : 0);
  };
  const TCustomQLItemInfo* first = GetItem(0);
  // An empty cell needs just its indents, which may be 0. It returns here so that the fallback of
  // 10 at the end does not widen it.
  if (n == 1 && first->StyleNo >= 0 && first->ItemText.empty()) return indents(first->ParaNo, true);
  // The widest piece that cannot be broken: a word (text between spaces) or an object,
  // with the indents of its paragraph.
  TQLGraphicInterface& GI = S->GraphicInterface();
  TQLFontInfoCacheFast Cache(this, *S, Canvas, Canvas, false);
  int32_t result = 0;
  int32_t paraNo = 0;
  for (int32_t i = 0; i < n; ++i) {
    TCustomQLItemInfo* item = GetItem(i);
    const bool paraStart = item->ParaStart(false);
    if (paraStart) paraNo = item->ParaNo;
    int32_t w = 0;
    if (item->StyleNo >= 0) {
      const std::u16string t = GetItemTextW(i);
      TQLFontInfoCacheItem& F = Cache.GetItem(GetActualStyle(*item));
      size_t p = 0;
      bool firstWord = paraStart;
      // In "ab  cd" the pieces start at 0, 3 and 4; the one at 3 is empty and is skipped. After
      // the last word p becomes size + 1, which ends the loop.
      while (p <= t.size()) {
        size_t e = t.find(u' ', p);
        if (e == std::u16string::npos) e = t.size();
        if (e > p) {
          int32_t ww =
              GI.TextSize(*F.Canvas, t.data() + p, static_cast<int32_t>(e - p), true, false).cx;
          w = std::max(w, ww + indents(paraNo, firstWord));
        }
        // Cleared even after an empty piece, so a word behind a leading space is measured without
        // the first line indent.
        firstWord = false;
        p = e + 1;
      }
    } else if (auto* table = dynamic_cast<TQLTableItemInfo*>(item)) {
      // The nested table is tied to this cell's document before it is measured.
      table->SetMainQLData(this);
      w = table->CalcMinWidth(Sad, Canvas, true) + indents(paraNo, false);
    } else if (auto* g = dynamic_cast<TQLGraphicItemInfo*>(item)) {
      w = S->GetAsDevicePixelsX(g->GetImageWidth(*S), Sad) + 2 * QLItemFrameX(*g, *S, Sad) +
          indents(paraNo, paraStart);
    } else {
      w = item->GetMinWidth(Sad);
    }
    result = std::max(result, w);
  }
  return result == 0 ? 10 : result;
}

// ---------------------------------------------------------------------------------------
// TQLTableRow

TQLTableRow::TQLTableRow(int32_t nCols, TQLTableRows* ARows) : FRows(ARows) {
  // The clamp matters because a negative count cast to size_t would ask for a huge reservation.
  FCells.reserve(static_cast<size_t>(std::max(nCols, 0)));
  for (int32_t i = 0; i < nCols; ++i) Add();
}

TQLTableRow::~TQLTableRow() = default;

TCustomQLData* TQLTableRow::GetParentQLData() const { return FRows ? FRows->FMainQLData : nullptr; }

TQLTableCellData* TQLTableRow::Add() {
  FCells.push_back(std::make_unique<TQLTableCellData>(this));
  return FCells.back().get();
}

TQLTableCellData* TQLTableRow::Insert(int32_t Index) {
  auto it = FCells.insert(FCells.begin() + Index, std::make_unique<TQLTableCellData>(this));
  return it->get();
}

// A null entry means the position is covered by a span, so the caller must also have a main cell
// that reaches over it.
void TQLTableRow::InsertEmpty(int32_t Index) { FCells.insert(FCells.begin() + Index, nullptr); }

void TQLTableRow::InsertMany(int32_t Index, int32_t Count, bool Empty) {
  if (Count <= 0) return;
  // The block is built completely before the row is touched, and then goes in with a single shift
  // of the entries to its right.
  std::vector<std::unique_ptr<TQLTableCellData>> Added(static_cast<size_t>(Count));
  if (!Empty)
    for (auto& C : Added) C = std::make_unique<TQLTableCellData>(this);
  FCells.insert(FCells.begin() + Index, std::make_move_iterator(Added.begin()),
                std::make_move_iterator(Added.end()));
}

void TQLTableRow::InsertCell(int32_t Index, std::unique_ptr<TQLTableCellData> Cell) {
  if (Cell) Cell->SetRow(this);
  FCells.insert(FCells.begin() + Index, std::move(Cell));
}

// The former occupant is returned, not destroyed, so a caller can still take its content. Ignoring
// the result deletes that cell, and passing null turns the position into a covered one.
std::unique_ptr<TQLTableCellData> TQLTableRow::PutCell(int32_t Index,
                                                       std::unique_ptr<TQLTableCellData> Cell) {
  if (Cell) Cell->SetRow(this);
  std::swap(FCells[Index], Cell);
  return Cell;
}

// Cells spanning several rows are left out, since their height is shared with other rows and says
// nothing about this one alone.
int32_t TQLTableRow::GetBestHeight() const {
  int32_t h = 0;
  for (const auto& c : FCells)
    if (c && c->RowSpan <= 1) h = std::max(h, c->BestHeight);
  return h;
}

int32_t TQLTableRow::GetHeight() const {
  int32_t h = 0;
  for (const auto& c : FCells)
    if (c && c->RowSpan <= 1) h = std::max(h, c->GetCellHeight());
  return h == 0 ? 10 : h;
}

// Tests whether a cell that starts in row RowNo has its last row inside the range. A cell in row 2
// with RowSpan 3 ends in row 4, so the range of 4 rows from row 1 contains its end.
bool TQLTableRow::HasCellEndingWithin(int32_t RowNo, int32_t FirstRow, int32_t Count) const {
  if (RowNo < FirstRow) return false;
  for (const auto& c : FCells)
    if (c && RowNo + c->RowSpan - 1 <= FirstRow + Count - 1) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// TQLTableRows

TQLTableRows::TQLTableRows(int32_t nRows, int32_t nCols, TCustomQLData* AMainQLData,
                           TQLTableItemInfo* ATable)
    : FMainQLData(AMainQLData), FTable(ATable) {
  Reset(nRows, nCols);
}

TQLTableRows::~TQLTableRows() = default;

void TQLTableRows::Reset(int32_t nRows, int32_t nCols) {
  FRows.clear();
  for (int32_t i = 0; i < nRows; ++i) Add(nCols);
}

TQLTableRow* TQLTableRows::Add(int32_t nCols) {
  FRows.push_back(std::make_unique<TQLTableRow>(nCols, this));
  return FRows.back().get();
}

TQLTableRow* TQLTableRows::Insert(int32_t Index, int32_t nCols) {
  auto it = FRows.insert(FRows.begin() + Index, std::make_unique<TQLTableRow>(nCols, this));
  return it->get();
}

void TQLTableRows::InsertRow(int32_t Index, std::unique_ptr<TQLTableRow> Row) {
  // Cells find their table and parent document through this pointer, so it must name the new grid.
  Row->FRows = this;
  FRows.insert(FRows.begin() + Index, std::move(Row));
}

// The row leaves with its cells and still points to this grid until InsertRow gives it a new one.
std::unique_ptr<TQLTableRow> TQLTableRows::ExtractRow(int32_t Index) {
  std::unique_ptr<TQLTableRow> r = std::move(FRows[Index]);
  FRows.erase(FRows.begin() + Index);
  return r;
}

// The cell knows its row but is not part of it until the caller hands it to PutCell.
std::unique_ptr<TQLTableCellData> TQLTableRows::NewCell(TQLTableRow* Row) const {
  return std::make_unique<TQLTableCellData>(Row);
}

// Finds the cell that covers a position and reports where it starts. For a main cell at (1,2)
// spanning 2 rows and 3 columns, asking for (2,4) finds nothing suitable in row 2, then row 1
// matches because 4 - 2 < 3 and 2 - 1 < 2.
TQLTableCellData* TQLTableRows::GetMainCell(int32_t ARow, int32_t ACol, int32_t& MRow,
                                            int32_t& MCol) const {
  MRow = ARow;
  MCol = ACol;
  if (ARow < 0 || ARow >= Count() || ACol < 0 || ACol >= FRows[ARow]->Count()) return nullptr;
  if (TQLTableCellData* c = FRows[ARow]->GetItem(ACol)) return c;
  while (MRow >= 0) {
    const TQLTableRow& row = *FRows[MRow];
    // Only the nearest cell to the left needs testing in each row: one further left could not
    // reach ACol without overlapping it.
    MCol = ACol;
    while (MCol > 0 && !row[MCol]) --MCol;
    TQLTableCellData* c = row[MCol];
    if (c && ACol - MCol < c->ColSpan && ARow - MRow < c->RowSpan) return c;
    --MRow;
  }
  // On failure the outputs return to the asked position, so loops that jump to the reported start
  // still move on by one.
  MRow = ARow;
  MCol = ACol;
  return nullptr;
}

int32_t TQLTableRows::GetColMinWidth(int32_t Col, const TQLScreenAndDevice* Sad,
                                     TCanvas& Canvas) const {
  int32_t w = 0;
  for (const auto& r : FRows)
    if (TQLTableCellData* c = (*r)[Col]; c && c->ColSpan <= 1)
      w = std::max(w, c->GetCellMinWidth(Sad, Canvas));
  return w;
}

// A negative BestWidth is a percentage. One such cell makes the whole column report 0, and
// GetColPercentWidth supplies the width instead.
int32_t TQLTableRows::GetColBestWidth(int32_t Col) const {
  int32_t w = 0;
  for (const auto& r : FRows) {
    TQLTableCellData* c = (*r)[Col];
    if (!c || c->ColSpan > 1) continue;
    if (c->BestWidth < 0) return 0;
    w = std::max(w, c->BestWidth);
  }
  return w;
}

int32_t TQLTableRows::GetColPercentWidth(int32_t Col, int32_t W) const {
  int32_t w = 0;
  for (const auto& r : FRows) {
    TQLTableCellData* c = (*r)[Col];
    // The product is taken in 64 bits so a large W cannot overflow. With W 600 and BestWidth -25
    // the result is 150.
    if (c && c->ColSpan <= 1 && c->BestWidth < 0)
      w = std::max(w, static_cast<int32_t>(int64_t{W} * -int64_t{c->BestWidth} / 100));
  }
  return w;
}

bool TQLTableRows::HasPercentWidth(int32_t Col) const {
  for (int32_t r = 0; r < Count(); ++r) {
    const TQLTableRow& row = *FRows[r];
    if (TQLTableCellData* c = row[Col]) {
      if (c->ColSpan <= 1 && c->BestWidth < 0) return true;
      continue;
    }
    int32_t mr, mc;
    TQLTableCellData* m = GetMainCell(r, Col, mr, mc);
    // A percentage on a spanning cell is credited to its last column only: a cell starting at
    // column 1 with ColSpan 3 counts for column 3.
    if (m && m->BestWidth < 0 && mc + m->ColSpan - 1 == Col) return true;
  }
  return false;
}

// Adds up the widths in each row and keeps the largest sum. Percentages beat absolute widths, both
// within a row and between rows: 100, -20, -30 gives -50, and that wins over another row's 80 +
// 90. As percentages are negative, the largest is the minimum.
TQLHTMLLength TQLTableRows::GetRangeBestWidth(int32_t TopRow, int32_t LeftCol, int32_t RowCount,
                                              int32_t ColCount) const {
  int64_t bestAbs = 0, bestPct = 0;
  for (int32_t r = TopRow; r < TopRow + RowCount && r < Count(); ++r) {
    int64_t abs = 0, pct = 0;
    for (int32_t c = LeftCol; c < LeftCol + ColCount && c < FRows[r]->Count(); ++c) {
      const TQLTableCellData* cell = (*FRows[r])[c];
      if (!cell) continue;
      if (cell->BestWidth < 0) {
        pct += cell->BestWidth;
        abs = 0;
      } else if (pct == 0) {
        abs += cell->BestWidth;
      }
    }
    if (pct < 0)
      bestPct = std::min(bestPct, pct);
    else
      bestAbs = std::max(bestAbs, abs);
  }
  const int64_t r = bestPct < 0 ? bestPct : bestAbs;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Looks for a column that has no main cell of its own apart from the given rows. Merging those
// rows would leave such a column without any cell starting in it. If the range takes in all rows,
// every column qualifies.
bool TQLTableRows::HasEmptyColOutside(int32_t FirstCol, int32_t LastCol, int32_t TopRow,
                                      int32_t BottomRow) const {
  for (int32_t c = FirstCol; c <= LastCol; ++c) {
    bool empty = true;
    for (int32_t r = 0; r < Count() && empty; ++r) {
      if (r >= TopRow && r <= BottomRow) continue;
      if ((*FRows[r])[c]) empty = false;
    }
    if (empty) return true;
  }
  return false;
}

bool TQLTableRows::HasEmptyRowOutside(int32_t FirstRow, int32_t LastRow, int32_t LeftCol,
                                      int32_t RightCol) const {
  for (int32_t r = FirstRow; r <= LastRow; ++r) {
    bool empty = true;
    const TQLTableRow& row = *FRows[r];
    for (int32_t c = 0; c < row.Count() && empty; ++c) {
      if (c >= LeftCol && c <= RightCol) continue;
      if (row[c]) empty = false;
    }
    if (empty) return true;
  }
  return false;
}

// Clips the spans to the grid and passes them back: in a grid of 5 rows, TopRow 3 with RowSpan 4
// becomes 2. It succeeds only if the start is a main cell that would grow in at least one
// direction.
bool TQLTableRows::ValidateMerge(int32_t TopRow, int32_t LeftCol, int32_t& RowSpan,
                                 int32_t& ColSpan) const {
  if (TopRow < 0 || TopRow >= Count() || LeftCol < 0 || LeftCol >= FRows[TopRow]->Count())
    return false;
  RowSpan = std::min(RowSpan, Count() - TopRow);
  ColSpan = std::min(ColSpan, FRows[TopRow]->Count() - LeftCol);
  if (RowSpan <= 1 && ColSpan <= 1) return false;
  if (RowSpan <= 0 || ColSpan <= 0)
    throw EQuilletError("Parameters for cell merging are not correct");
  const TQLTableCellData* c = (*FRows[TopRow])[LeftCol];
  return c && (c->RowSpan < RowSpan || c->ColSpan < ColSpan);
}

// The column span comes before the row span here and in MergeCells, but after it in ValidateMerge.
// The spans are clipped in local copies, so the caller's values do not change.
bool TQLTableRows::CanMergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                                 bool AllowMergeRC) const {
  if (!ValidateMerge(TopRow, LeftCol, RowSpan, ColSpan)) return false;
  const int32_t lastRow = TopRow + RowSpan - 1, lastCol = LeftCol + ColSpan - 1;
  int32_t mains = 0;
  for (int32_t r = TopRow; r <= lastRow; ++r)
    for (int32_t c = LeftCol; c <= lastCol; ++c) {
      int32_t mr, mc;
      const TQLTableCellData* m = GetMainCell(r, c, mr, mc);
      if (!m) return false;
      // A cell that sticks out of the rectangle on any side would be torn by the merge, so it
      // forbids it.
      if (mr < TopRow || mc < LeftCol || mr + m->RowSpan - 1 > lastRow ||
          mc + m->ColSpan - 1 > lastCol)
        return false;
      if (mr == r && mc == c) ++mains;
    }
  // Here whole rows or columns may lose their own cells, and it is enough that two or more cells
  // would be joined.
  if (AllowMergeRC) return mains > 1;
  if (HasEmptyColOutside(LeftCol + 1, lastCol, TopRow, lastRow)) return false;
  if (HasEmptyRowOutside(TopRow + 1, lastRow, LeftCol, lastCol)) return false;
  return true;
}

bool TQLTableRows::MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                              bool AllowMergeRC, bool ChangeBestWidth) {
  if (!ValidateMerge(TopRow, LeftCol, RowSpan, ColSpan)) return false;
  if (!CanMergeCells(TopRow, LeftCol, ColSpan, RowSpan, AllowMergeRC)) return false;
  TQLTableCellData* M = (*FRows[TopRow])[LeftCol];
  // The width has to be summed while the other cells still exist, since the loop below removes
  // them.
  if (ChangeBestWidth) M->BestWidth = GetRangeBestWidth(TopRow, LeftCol, RowSpan, ColSpan);
  for (int32_t r = TopRow; r < TopRow + RowSpan; ++r)
    for (int32_t c = LeftCol; c < LeftCol + ColSpan; ++c) {
      if (r == TopRow && c == LeftCol) continue;
      std::unique_ptr<TQLTableCellData> V = FRows[r]->PutCell(c, nullptr);
      // Blank cells are dropped without adding an empty paragraph to the main cell. The others are
      // appended row by row, left to right, and V is deleted at the end of each pass.
      if (V && V->HasData(false)) {
        M->DrainFrom(V.get());
        QLAdoptTables(*M);
      }
    }
  M->ColSpan = ColSpan;
  M->RowSpan = RowSpan;
  return true;
}

// Row and Col must name a main cell, as the entry is used without a null test. When both
// directions are split, rows go first, leaving one full-width cell per row for splitCols to
// divide.
void TQLTableRows::UnmergeCell(int32_t Row, int32_t Col, bool UnmergeCols, bool UnmergeRows) {
  TQLTableCellData* C = (*FRows[Row])[Col];
  const int32_t colSpan = C->ColSpan, rowSpan = C->RowSpan;
  int32_t w = C->BestWidth;
  if (UnmergeCols && colSpan > 1) {
    w = C->BestWidth / colSpan;
    // A small width must not vanish in the division, because 0 would read as no width and lose the
    // sign that marks a percentage: 2 / 3 becomes 1 and -2 / 3 becomes -1.
    if (w == 0 && C->BestWidth != 0) w = C->BestWidth > 0 ? 1 : -1;
  }
  // Splits row r's cell at Col into columns, each new cell with row span rs.
  auto splitCols = [&](int32_t r, int32_t rs) {
    TQLTableCellData* X = (*FRows[r])[Col];
    for (int32_t c = Col + 1; c < Col + colSpan; ++c) {
      auto N = NewCell(FRows[r].get());
      N->AssignAttributesFrom(*X, false, 0, 0);
      N->BestWidth = w;
      N->RowSpan = rs;
      FRows[r]->PutCell(c, std::move(N));
    }
    X->ColSpan = 1;
    X->BestWidth = w;
  };
  if (UnmergeRows && rowSpan > 1) {
    const int32_t h = C->BestHeight / rowSpan;
    for (int32_t r = Row + 1; r < Row + rowSpan; ++r) {
      auto N = NewCell(FRows[r].get());
      // Divides the original height by rowSpan, so C's own BestHeight may be reduced only after
      // this loop; otherwise the new cells would be divided twice.
      N->AssignAttributesFrom(*C, true, 1, rowSpan);
      N->ColSpan = colSpan;
      FRows[r]->PutCell(Col, std::move(N));
    }
    C->RowSpan = 1;
    C->BestHeight = h;
    if (UnmergeCols && colSpan > 1)
      for (int32_t r = Row; r < Row + rowSpan; ++r) splitCols(r, 1);
  } else if (UnmergeCols && colSpan > 1) {
    // Only columns are split, so each new cell keeps the full row span and the positions below
    // stay null.
    splitCols(Row, rowSpan);
  }
}

// Walks from the bottom right to the top left. The cells a split creates lie to the right or
// below, where the walk has already been, so they are not visited again. A merged cell that starts
// outside the range is left alone.
void TQLTableRows::UnmergeRange(int32_t TopRow, int32_t LeftCol, int32_t RowCount, int32_t ColCount,
                                bool UnmergeCols, bool UnmergeRows) {
  for (int32_t r = std::min(TopRow + RowCount, Count()) - 1; r >= std::max(TopRow, 0); --r)
    for (int32_t c = std::min(LeftCol + ColCount, FRows[r]->Count()) - 1; c >= std::max(LeftCol, 0);
         --c) {
      TQLTableCellData* C = (*FRows[r])[c];
      if (C && ((UnmergeCols && C->ColSpan > 1) || (UnmergeRows && C->RowSpan > 1)))
        UnmergeCell(r, c, UnmergeCols, UnmergeRows);
    }
}

void TQLTableRows::InsertRowsAt(int32_t Index, int32_t Count_, bool DivideHeights,
                                int32_t CopyIndex) {
  const int32_t rows = Count(), cols = GetColCount();
  if (Index < 0 || Index > rows || CopyIndex < -1 || CopyIndex >= rows || Count_ < 0)
    throw EQuilletError(kInvalidIndex);
  if (Count_ == 0) return;
  // Marks the columns where a cell from above reaches across the insertion point. Such a cell
  // grows and the new positions under it become null: one from row 1 with RowSpan 3 gets RowSpan 5
  // when two rows go in at row 2.
  std::vector<bool> marked(static_cast<size_t>(cols), false);
  if (Index < rows)
    for (int32_t c = cols - 1; c >= 0; --c) {
      int32_t mr, mc;
      TQLTableCellData* m = GetMainCell(Index, c, mr, mc);
      if (m && mr < Index) {
        for (int32_t k = mc; k < mc + m->ColSpan && k < cols; ++k) marked[k] = true;
        m->RowSpan += Count_;
      }
      c = mc;  // skip to the left of this main cell
    }
  // The source row moves down if it lies at or below the insertion: CopyIndex 4 becomes 7 after 3
  // rows are inserted at 2.
  if (CopyIndex >= Index) CopyIndex += Count_;
  FRows.reserve(FRows.size() + static_cast<size_t>(Count_));
  for (int32_t i = 0; i < Count_; ++i) Insert(Index + i, cols);
  const TQLTableRow* src = CopyIndex >= 0 ? FRows[CopyIndex].get() : nullptr;
  for (int32_t i = 0; i < Count_ && src; ++i) {
    FRows[Index + i]->VAlign = src->VAlign;
    FRows[Index + i]->KeepTogether = src->KeepTogether;
  }
  for (int32_t c = 0; c < cols; ++c) {
    if (marked[c]) {
      for (int32_t i = 0; i < Count_; ++i) FRows[Index + i]->PutCell(c, nullptr);
      continue;
    }
    TQLTableCellData* S = src ? (*src)[c] : nullptr;
    // A source position that is covered has nothing to copy, so the new rows keep their fresh
    // default cells there.
    if (!S) continue;
    // Done before the copies are made so that they receive the reduced height too. One added row
    // turns 60 into 30 for a cell of RowSpan 1.
    if (DivideHeights) S->BestHeight = S->BestHeight * S->RowSpan / (S->RowSpan + Count_);
    const int32_t ts = S->ItemCount() > 0 ? S->GetItem(0)->StyleNo : 0;
    const int32_t ps = S->ItemCount() > 0 ? S->GetItem(0)->ParaNo : 0;
    for (int32_t i = 0; i < Count_; ++i) {
      TQLTableRow& row = *FRows[Index + i];
      TQLTableCellData* N = row[c];
      N->AssignAttributesFrom(*S, true, 1, 1);
      // The default item is replaced by an empty one in the source's first style and paragraph, so
      // typing continues in that look. A source that starts with a non-text item gives text style
      // 0.
      N->Clear();
      N->AddNL(u"", ts >= 0 ? ts : 0, ps);
      N->ColSpan = std::min(S->ColSpan, cols - c);
      for (int32_t k = c + 1; k < c + N->ColSpan; ++k) row.PutCell(k, nullptr);
    }
    // Columns under the source's span were handled together with it and are skipped.
    c += std::max(S->ColSpan, 1) - 1;
  }
}

void TQLTableRows::InsertColsAt(int32_t Index, int32_t Count_, bool DivideWidths,
                                int32_t CopyIndex) {
  const int32_t rows = Count(), cols = GetColCount();
  if (Index < 0 || Index > cols || CopyIndex < -1 || CopyIndex >= cols || Count_ < 0)
    throw EQuilletError(kInvalidIndex);
  if (Count_ == 0) return;
  std::vector<bool> marked(static_cast<size_t>(rows), false);
  if (Index < cols)
    for (int32_t r = rows - 1; r >= 0; --r) {
      int32_t mr, mc;
      TQLTableCellData* m = GetMainCell(r, Index, mr, mc);
      // The cell starts left of the insertion and reaches over it, so it widens and every row it
      // covers takes null places.
      if (m && mc < Index) {
        for (int32_t k = mr; k < mr + m->RowSpan && k < rows; ++k) marked[k] = true;
        m->ColSpan += Count_;
      }
      r = mr;
    }
  for (int32_t r = 0; r < rows; ++r) {
    TQLTableRow& row = *FRows[r];
    // The new places go in as one block: one at a time, each would move those before it.
    if (marked[r]) {
      row.InsertMany(Index, Count_, true);
      continue;
    }
    // Read before the insertion, so CopyIndex needs no shift as it does for rows. The pointer
    // stays valid because the row moves only its owning pointers, not the cells.
    TQLTableCellData* S = CopyIndex >= 0 ? row[CopyIndex] : nullptr;
    if (S && DivideWidths)
      S->BestWidth = SatMulDiv(S->BestWidth, S->ColSpan, SatAdd(S->ColSpan, Count_));
    row.InsertMany(Index, Count_, false);
    for (int32_t i = 0; i < Count_; ++i) {
      TQLTableCellData* N = row[Index + i];
      if (S) {
        N->AssignAttributesFrom(*S, true, 1, 1);
        N->RowSpan = std::min(S->RowSpan, rows - r);
        const int32_t ts = S->ItemCount() > 0 ? S->GetItem(0)->StyleNo : 0;
        const int32_t ps = S->ItemCount() > 0 ? S->GetItem(0)->ParaNo : 0;
        N->Clear();
        N->AddNL(u"", ts >= 0 ? ts : 0, ps);
      }
    }
    if (S && S->RowSpan > 1) {
      const int32_t span = std::min(S->RowSpan, rows - r);
      // The new cells carry the source's row span, so the rows beneath get null places to keep all
      // rows equally long. The outer loop then jumps past them.
      for (int32_t k = r + 1; k < r + span; ++k) FRows[k]->InsertMany(Index, Count_, true);
      r += span - 1;
    }
  }
}

// Adjusts the spans around a deletion but removes nothing; the callers erase the range afterwards,
// using the returned count. That count is clipped to the grid: 4 from index 3 out of 5 becomes 2.
// Asking for more than everything from index 0 throws.
int32_t TQLTableRows::CutAcross(bool Cols, int32_t Index, int32_t Count_, bool DecreaseSize,
                                TDeleteLog* Log) {
  const int32_t rows = Count(), cols = GetColCount();
  const int32_t n = Cols ? cols : rows, across = Cols ? rows : cols;
  if (Index < 0 || Index >= n || Count_ <= 0 || (Index == 0 && Count_ > n))
    throw EQuilletError(kInvalidIndex);
  Count_ = std::min(Count_, n - Index);
  const int32_t last = Index + Count_ - 1, cut = Index + Count_;
  // Rows and columns are one walk with the directions swapped: "along" is the direction of
  // the deletion, "across" the other.
  auto mainAt = [&](int32_t A, int32_t X, int32_t& MA, int32_t& MX) {
    return Cols ? GetMainCell(X, A, MX, MA) : GetMainCell(A, X, MA, MX);
  };
  // Returning references lets the shared code below both read and change the field of the chosen
  // direction.
  auto span = [&](TQLTableCellData& C) -> int32_t& { return Cols ? C.ColSpan : C.RowSpan; };
  auto best = [&](TQLTableCellData& C) -> int32_t& { return Cols ? C.BestWidth : C.BestHeight; };
  auto record = [&](std::vector<TDeleteLog::TChange> TDeleteLog::*To, TQLTableCellData& C,
                    int32_t MA, int32_t MX) {
    // Stores the span and size as they are now, so it must be called before either is changed.
    if (Log) (Log->*To).push_back({Cols ? MX : MA, Cols ? MA : MX, span(C), best(C)});
  };
  // Cells that start inside the deleted rows and reach past them are cut at `cut`.
  if (cut < n)
    for (int32_t x = across - 1; x >= 0; --x) {
      int32_t ma, mx;
      TQLTableCellData* C = mainAt(last, x, ma, mx);
      // With rows 2 and 3 deleted, a cell in rows 3 to 6 leaves a new one of span 3 in row 4,
      // while span 1 stays behind and goes with its row. The new cell takes attributes only; the
      // content remains in the deleted part.
      if (C && ma >= Index && ma + span(*C) - 1 >= cut) {
        record(&TDeleteLog::Cut, *C, ma, mx);
        TQLTableRow* Row = Cols ? FRows[mx].get() : FRows[cut].get();
        auto N = NewCell(Row);
        N->AssignAttributesFrom(*C, true, 1, 1);
        if (Cols)
          N->RowSpan = C->RowSpan;
        else
          N->ColSpan = C->ColSpan;
        span(*N) = ma + span(*C) - cut;
        // Both shares are worked out from the old span, so the span is reduced last. A height of
        // 80 over 4 rows gives the new cell 60 and, with DecreaseSize, leaves 20.
        best(*N) = span(*N) * best(*C) / span(*C);
        if (DecreaseSize) best(*C) = (span(*C) - span(*N)) * best(*C) / span(*C);
        span(*C) -= span(*N);
        Row->PutCell(Cols ? cut : mx, std::move(N));
      }
      if (C) x = mx;
    }
  // Cells that start before the deleted rows and reach into them shrink.
  if (Index > 0)
    for (int32_t x = across - 1; x >= 0; --x) {
      int32_t ma, mx;
      TQLTableCellData* C = mainAt(Index, x, ma, mx);
      if (C && ma < Index) {
        record(&TDeleteLog::Shrunk, *C, ma, mx);
        const int32_t old = span(*C);
        // Deleting rows 2 and 3 takes a cell in rows 1 to 6 from span 6 to 4, as it reaches past
        // them. One in rows 1 to 2 ends inside and keeps only the part before Index, 2 - 1 = 1.
        const int32_t now = ma + old - 1 > last ? old - Count_ : Index - ma;
        if (DecreaseSize) best(*C) = best(*C) * now / old;
        span(*C) = now;
      }
      if (C) x = mx;
    }
  return Count_;
}

// The spans must be settled first: the remainder of a cut cell is placed in the first surviving
// row before the rows above it are erased.
void TQLTableRows::DeleteRowsAt(int32_t Index, int32_t Count_, bool DecreaseHeight) {
  Count_ = CutAcross(false, Index, Count_, DecreaseHeight, nullptr);
  FRows.erase(FRows.begin() + Index, FRows.begin() + Index + Count_);
}

void TQLTableRows::DeleteColsAt(int32_t Index, int32_t Count_, bool DecreaseWidth) {
  Count_ = CutAcross(true, Index, Count_, DecreaseWidth, nullptr);
  // The same index is deleted each time, since the next entry moves into it. Every row loses the
  // same number, null entries included.
  for (auto& row : FRows)
    for (int32_t i = 0; i < Count_; ++i) row->Delete(Index);
}

}  // namespace vellumo::rtf
