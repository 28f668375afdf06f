// Cutting a table into parts across printed pages (see QLTablePrint.h).
#include "richtext/tables/print/QLTablePrint.h"

#include <algorithm>
#include <functional>

#include "platform/rtl/MathUtils.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLPrintableViewer.h"

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// Parts

void TQLTablePrintPart::UpdateRowStarts(int32_t Index, int32_t RowSpan, int32_t Height,
                                        int32_t& MaxRowStart) {
  if (FRowStarts.empty() || Index < 0 || size_t(Index) >= FRowStarts.size()) return;
  Height += FRowStarts[size_t(Index)];
  const size_t t = size_t(Index) + size_t(std::max(RowSpan, 1));
  while (FRowStarts.size() <= t) {
    FRowStarts.push_back(FRowStarts.back());
    FRowIndices.push_back(FRowIndices.back() + 1);
  }
  if (FRowStarts[t] < Height) {
    FRowStarts[t] = Height;
    MaxRowStart = std::max(MaxRowStart, Height);
  }
}

bool TQLTablePrintPart::IsComplexSoftPageBreak() const {
  if (!FTableTopCutLine) return false;
  for (int32_t v : *FTableTopCutLine)
    if (v > 1) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Print info

struct TQLTablePrintInfo::TMeasures {
  int32_t bw = 0, bvs = 0, cbw = 0, vpad = 0, cvs = 0;
  int32_t E = 0;  // vertical room of a cell besides its content
  int32_t S = 0;  // room below the last row
};

TQLTablePrintInfo::TQLTablePrintInfo(TQLTableItemInfo& ATable, const TQLScreenAndDevice& ASad,
                                     const TCellPagesFactory& MakeCopy)
    : sad(ASad), FTable(ATable), FHeadingRowCount(ATable.GetRealHeadingRowCount()) {
  const int32_t rows = FTable.GetRowCount(), cols = FTable.GetColCount();
  FCopies.reserve(size_t(rows) * size_t(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* cell = FTable.GetCell(r, c);
      FCopies.push_back(cell && MakeCopy ? MakeCopy(*cell, r, c) : nullptr);
    }
}

void TQLTablePrintInfo::Format(int32_t DocWidth, TCanvas& Canvas) {
  // The table measures its lengths for the device while cursad is set.
  struct TRestore {
    TQLTableItemInfo& T;
    const TQLScreenAndDevice* Old;
    ~TRestore() { T.cursad = Old; }
  } restore{FTable, FTable.cursad};
  FTable.cursad = &sad;
  FTable.FormatTable(DocWidth, Fmt, Canvas, true);
}

int32_t TQLTablePrintInfo::ConvY(TQLStyleLength V) const {
  const TQLStyle* S = FTable.GetQLStyle();
  return S ? S->GetAsDevicePixelsY(V, &sad) : V;
}

TQLTablePrintInfo::TMeasures TQLTablePrintInfo::Measures() const {
  TMeasures M;
  M.bw = ConvY(FTable.BorderWidth);
  M.bvs = ConvY(FTable.BorderVSpacing);
  M.cbw = ConvY(FTable.CellBorderWidth);
  M.vpad = ConvY(FTable.CellVPadding);
  M.cvs = ConvY(FTable.CellVSpacing);
  M.E = 2 * (M.vpad + M.cbw) + M.cvs;
  M.S = M.bw + M.bvs - M.cvs;
  return M;
}

TQLTableCellPages* TQLTablePrintInfo::Copy(int32_t Row, int32_t Col) const {
  const int32_t cols = FTable.GetColCount();
  if (Row < 0 || Col < 0 || Col >= cols) return nullptr;
  const size_t i = size_t(Row) * size_t(cols) + size_t(Col);
  return i < FCopies.size() ? FCopies[i].get() : nullptr;
}

TQLTableCellPages* TQLTablePrintInfo::GetPrintableQLDataFor(int32_t Row, int32_t Col) const {
  return Copy(Row, Col);
}

bool TQLTablePrintInfo::InitSplit(bool /*IgnorePageBreaks*/) {
  const int32_t rows = FTable.GetRowCount();
  if (!FTable.PrintOptions.Has(qltoRowsSplit)) {
    // Only a page break before a body row (after the first) cuts such a table.
    bool breaks = false;
    for (int32_t r = FTable.GetRealHeadingRowCount() + 1; r < rows && !breaks; ++r)
      breaks = FTable.Rows()[r]->PageBreakBefore;
    if (!breaks) return false;
  }
  if (FHeadingRowCount >= rows || FTable.Rows().Empty()) return false;
  FPartsList.Add(nullptr);
  return true;
}

bool TQLTablePrintInfo::CanSplitFirst(int32_t Y, bool FirstOnPage) {
  if (FPartsList.Count() == 0 || Fmt.RowStarts.Count() != FTable.GetRowCount()) return false;
  const TMeasures M = Measures();
  const int32_t HR = FTable.PrintOptions.Has(qltoContinue) ? 0 : FHeadingRowCount;
  const int32_t Top = Fmt.RowStarts[HR] - M.cbw;
  // One padding only: the first line of each cell must fit below the row's top.
  const int32_t F = M.vpad + 2 * M.cbw;
  int32_t A = Y - (M.bw + M.bvs) - Top - F;
  const int32_t row = FHeadingRowCount, cols = FTable.GetColCount();
  for (int32_t c = 0; c < cols;) {
    int32_t mr, mc;
    TQLTableCellData* cell = FTable.Rows().GetMainCell(row, c, mr, mc);
    if (!cell) {
      ++c;
      continue;
    }
    if (!FirstOnPage && ConvY(cell->BestHeight) + F - 1 > A) return false;
    TQLTableCellPages* copy = Copy(mr, mc);
    if (copy && !cell->IsVerticalText() && !copy->CanPlaceFirstPageHere(A, FirstOnPage))
      return false;
    c = mc + std::max(cell->ColSpan, 1);
  }
  return true;
}

int32_t TQLTablePrintInfo::MeasureCell(const TMeasures& M, int32_t MRow, int32_t MCol, int32_t Cut,
                                       int32_t K, bool FirstOnPage, int32_t A, bool& RowFinished) {
  TQLTableCellData* cell = FTable.GetCell(MRow, MCol);
  TQLTableCellPages* copy = Copy(MRow, MCol);
  int32_t d = ConvY(cell->BestHeight);
  // A fixed height that cannot fit at the top of a page is clamped to the page.
  if (A < d + M.E - 1 && K == 0 && FirstOnPage) d = A - M.E + 1;
  const bool reversed = cell->Options.Has(qltcoReverseLineOrder);
  if (cell->UsesContentHeight() && !reversed) {
    int32_t c;
    if (!copy) {
      // Cells are formatted on the page canvas: their heights are in its pixels already.
      c = cell->DocumentHeight;
    } else if (Cut == 1) {
      // A trial page, taken back at once: the cell begins in this part.
      int32_t a = A;
      copy->FormatNextPage(a);
      c = copy->Finished() ? copy->EndAt() : A + 100;
      copy->TakeBackTrial();
    } else {
      // The cell continues from the previous part: its next page is made for real.
      int32_t a = A;
      copy->FormatNextPage(a);
      if (copy->Finished()) {
        c = copy->EndAt();
      } else {
        c = A;
        RowFinished = false;
      }
    }
    d = std::max(d, c);
  } else if (cell->UsesContentHeight() && copy) {
    d = std::max(d, copy->DocumentHeight());
  }
  return d + M.E - 1;
}

void TQLTablePrintInfo::FormatFirstPages(const TQLTablePrintPart& Q, int32_t FromRow,
                                         int32_t ToRow) {
  // Every copy that only had a trial page gets a real first page holding all its content.
  const int32_t rows = FTable.GetRowCount();
  if (ToRow >= rows) ToRow = rows - 1;
  for (int32_t r = FromRow; r <= ToRow; ++r)
    for (int32_t c = FTable.GetColCount() - 1; c >= 0;) {
      int32_t mr, mc;
      TQLTableCellData* cell = FTable.Rows().GetMainCell(r, c, mr, mc);
      if (!cell) {
        --c;
        continue;
      }
      const bool done =
          Q.FTableTopCutLine && mr <= FromRow && (*Q.FTableTopCutLine)[size_t(mc)] == 0;
      TQLTableCellPages* copy = Copy(mr, mc);
      if (!done && copy && !copy->HasPages()) {
        int32_t h = 0x0FFFFFFF;
        copy->FormatNextPage(h);
      }
      c = mc - 1;
    }
}

bool TQLTablePrintInfo::SplitAt(int32_t Y, bool FirstOnPage, int32_t& MaxHeight,
                                bool IgnorePageBreaks) {
  (void)MaxHeight;  // only footnotes in cells would take room from the page
  const int32_t rows = FTable.GetRowCount(), cols = FTable.GetColCount();
  if (FPartsList.Count() == 0 || Fmt.RowStarts.Count() != rows || rows == 0 || cols == 0)
    return false;
  // 1. Where the part starts: after the previous part's last row, or at that row again when
  // it was cut inside.
  TQLTablePrintPart* P = nullptr;
  const int32_t n = FPartsList.Count();
  if (n >= 2) {
    P = Part(FPartsList.Last() ? n - 1 : n - 2);
    if (!P) return false;
  }
  const int32_t FirstRow = P ? P->LastRow() + (P->FRowFinished ? 1 : 0) : FHeadingRowCount;
  if (FirstRow >= rows || FirstRow < 0) return false;
  // 2.-4. Measures.
  const TMeasures M = Measures();
  const int32_t HR = !P && FTable.PrintOptions.Has(qltoContinue) ? 0 : FHeadingRowCount;
  const int32_t Top = Fmt.RowStarts[HR] - M.cbw;
  const int32_t E = M.E, S = M.S;
  Y -= S;
  // 5. The new part takes the placeholder's place; a new placeholder follows it.
  auto owned = std::make_unique<TQLTablePrintPart>(this);
  TQLTablePrintPart& Q = *owned;
  Q.FHeadingHeight = Fmt.RowStarts[HR] - Fmt.RowStarts[0];
  if (FPartsList.Last()) FPartsList.Add(nullptr);
  FPartsList.SetItem(FPartsList.Count() - 1, std::move(owned));
  FPartsList.Add(nullptr);
  Q.FRowStarts = {Top};
  Q.FRowIndices = {FirstRow};
  if (P) Q.FTableTopCutLine = std::move(P->FTableBottomCutLine);
  int32_t k = 0, MaxRowStart = 0;
  auto topCut = [&](int32_t c) { return (*Q.FTableTopCutLine)[size_t(c)]; };

  // 6. Rows while they fit.
  int32_t Row = FirstRow;
  while (Row < rows) {
    const int32_t RowAvail = Y - Q.FRowStarts[size_t(k)] - E;
    for (int32_t c = 0; c < cols; ++c) {
      int32_t mr = Row, mc = c, cut = 1;
      if (k == 0 && Q.FTableTopCutLine) {
        cut = topCut(c);
        if (cut > 0) FTable.Rows().GetMainCell(Row, c, mr, mc);
      }
      TQLTableCellData* cell = cut > 0 ? FTable.GetCell(mr, mc) : nullptr;
      if (!cell) continue;
      const int32_t h = MeasureCell(M, mr, mc, cut, k, FirstOnPage, RowAvail, Q.FRowFinished);
      const int32_t span = std::clamp(cell->RowSpan - (Row - mr), 1, rows - Row);
      Q.UpdateRowStarts(k, span, h, MaxRowStart);
    }
    const bool stop =
        (!Q.FRowFinished && Row == rows - 1) ||
        (Row + 1 < rows && !IgnorePageBreaks && FTable.Rows()[Row + 1]->PageBreakBefore) ||
        (size_t(k) + 1 < Q.FRowStarts.size() && Q.FRowStarts[size_t(k) + 1] >= Y - 1) ||
        (k > 0 && MaxRowStart >= Y - 1);
    if (stop) {
      Q.FRowStarts.resize(size_t(k) + 1);
      Q.FRowIndices.resize(size_t(k) + 1);
      break;
    }
    ++k;
    ++Row;
  }
  // 8. Height of the rows so far.
  Q.Height = Q.FRowStarts.back() + S;
  // 9. The table ends in this part.
  if (Q.FRowFinished && Row >= rows) {
    FormatFirstPages(Q, FirstRow, rows - 1);
    FPartsList.Delete(FPartsList.Count() - 1);
    return false;
  }
  // 10. The boundary row: cut inside, or moved whole to the next part.
  if (Q.FRowStarts.size() > 1) FirstOnPage = false;
  int32_t A = Y - Q.FRowStarts.back() - E;
  bool CanCut = true;
  if (Q.FRowStarts.size() > 1) {
    // With a single entry the row is cut whatever happens: it does not fit even at the top.
    for (int32_t c = 0; c < cols && CanCut;) {
      int32_t mr, mc;
      TQLTableCellData* cell = FTable.Rows().GetMainCell(Row, c, mr, mc);
      if (!cell) {
        ++c;
        continue;
      }
      if (mr == Row) {
        if (ConvY(cell->BestHeight) + E - 1 > A) CanCut = false;
        TQLTableCellPages* copy = Copy(mr, mc);
        if (CanCut && copy && !copy->CanPlaceFirstPageHere(A, FirstOnPage)) CanCut = false;
      }
      c = mc + std::max(cell->ColSpan, 1);
    }
  }
  if (!CanCut) --Row;  // the boundary row goes whole to the next part
  Q.FTableBottomCutLine = std::make_unique<TQLTablePrintPart::TCutLine>(size_t(cols), 0);
  auto& bottom = *Q.FTableBottomCutLine;
  int32_t MaxBottom = 0;
  for (int32_t c = cols - 1; c >= 0;) {
    int32_t mr, mc;
    TQLTableCellData* cell = FTable.Rows().GetMainCell(Row, c, mr, mc);
    if (!cell) {
      --c;
      continue;
    }
    c = mc - 1;
    // When the boundary row moves whole to the next part, a column whose cell ends with Row
    // begins afresh there; otherwise a finished cell has nothing left to show.
    const bool ends = CanCut || mr + cell->RowSpan > Row + 1;
    // A cell that was finished on an earlier part shows nothing more.
    if (Q.FTableTopCutLine && mr <= FirstRow && topCut(mc) == 0) {
      if (!ends) bottom[size_t(mc)] = 1;
      continue;
    }
    bottom[size_t(mc)] = 1;
    TQLTableCellPages* copy = Copy(mr, mc);
    int32_t j = int32_t(Q.FRowStarts.size()) - 1 - (Row - mr) - (CanCut ? 0 : 1);
    j = std::max(j, 0);
    if (!copy) {
      // A cell without a printable copy is never cut: it shows whole where it begins.
      const int32_t content = std::max(ConvY(cell->BestHeight), cell->DocumentHeight);
      if (CanCut) MaxBottom = std::max(MaxBottom, Q.FRowStarts[size_t(j)] + E + content);
      if (ends) bottom[size_t(mc)] = 0;
      continue;
    }
    int32_t CA = Y - Q.FRowStarts[size_t(j)] - E;
    const bool reversed = cell->Options.Has(qltcoReverseLineOrder);
    if (!copy->HasPages() && cell->UsesContentHeight() && !reversed) copy->FormatNextPage(CA);
    if (copy->HasPages() && !copy->Finished()) {
      bottom[size_t(mc)] = copy->CurPageNo() + 1;
      Q.FRowFinished = false;
    } else {
      // A cell whose lines run bottom to top is never paged here: its whole content counts,
      // not an end left over from an earlier paging of the copy.
      int32_t content = ConvY(cell->BestHeight);
      if (reversed && cell->UsesContentHeight())
        content = std::max(content, copy->DocumentHeight());
      else if (cell->UsesContentHeight())
        content = copy->EndAt();
      MaxBottom = std::max(MaxBottom, Q.FRowStarts[size_t(j)] + E + content);
      if (ends) bottom[size_t(mc)] = 0;
    }
  }
  FormatFirstPages(Q, FirstRow, Row);
  if (CanCut) {
    Q.FRowStarts.push_back(Q.FRowFinished ? MaxBottom : Y);
    Q.FRowIndices.push_back(Row);
    Q.Height = Q.FRowStarts.back() + S;
  }
  bool more = true;
  if (Q.FRowFinished) {
    Q.FTableBottomCutLine.reset();
    if (Row == rows - 1) {
      FPartsList.Delete(FPartsList.Count() - 1);
      more = false;
    }
  } else {
    // The part reaches down to the bottom of the page.
    Q.FRowStarts.back() = Y;
    Q.Height = Y + S;
  }
  if (!CanCut) Q.FRowFinished = true;
  return more;
}

void TQLTablePrintInfo::ResetPages() {
  if (FPartsList.Count() == 0) return;
  for (auto& copy : FCopies)
    if (copy) copy->ResetPages();
  FPartsList.Clear();
}

void TQLTablePrintInfo::UnformatLastPage() {
  int32_t L = FPartsList.Count() - 1;
  while (L >= 0 && !Part(L)) --L;
  if (L < 0) return;
  TQLTablePrintPart& Q = *Part(L);
  const int32_t d = Q.FirstRow(), e = Q.LastRow(), cols = FTable.GetColCount();
  for (int32_t c = 0; c < cols; ++c) {
    int32_t mr, mc;
    if (!FTable.Rows().GetMainCell(d, c, mr, mc) || mc != c) continue;
    TQLTableCellPages* copy = Copy(mr, mc);
    if (!copy) continue;
    if (Q.FTableTopCutLine) {
      // A cell continued here steps back one page (from its first page: no pages).
      if ((*Q.FTableTopCutLine)[size_t(c)] > 0) copy->UnformatLastPage();
    } else if (mr == d) {
      // Without a cut line every cell of the first row began in this part.
      copy->ResetPages();
    }
  }
  for (int32_t r = d + 1; r <= e; ++r)
    for (int32_t c = 0; c < cols; ++c)
      if (TQLTableCellPages* copy = FTable.GetCell(r, c) ? Copy(r, c) : nullptr) copy->ResetPages();
  // The previous part hands its cut line on again to the part that will replace this one.
  int32_t prev = L - 1;
  while (prev >= 0 && !Part(prev)) --prev;
  if (prev >= 0) Part(prev)->FTableBottomCutLine = std::move(Q.FTableTopCutLine);
  FPartsList.Delete(L);
  // The table continues from where the previous part ended.
  if (FPartsList.Count() == 0 || FPartsList.Last()) FPartsList.Add(nullptr);
}

bool TQLTablePrintInfo::GetPartNo(int32_t Row, int32_t Col, int32_t CellPageNo, int32_t& PartNo,
                                  int32_t& LocalPageCount) const {
  int32_t parts = 0;
  for (int32_t m = 0; m < FPartsList.Count(); ++m) parts += Part(m) ? 1 : 0;
  if (parts == 0) {
    PartNo = -1;
    return true;
  }
  if (Row < FHeadingRowCount) {
    PartNo = 0;
    LocalPageCount = parts;
    if (FTable.PrintOptions.Has(qltoContinue)) {
      PartNo = 1;
      --LocalPageCount;
    }
    return LocalPageCount > 0;
  }
  PartNo = CellPageNo;
  for (int32_t m = 0; m < parts; ++m) {
    const TQLTablePrintPart& part = *Part(m);
    if (Row < part.FirstRow()) {
      PartNo = m - 1;
      return true;
    }
    if (Row == part.FirstRow()) {
      const int32_t a = part.FTableTopCutLine && size_t(Col) < part.FTableTopCutLine->size()
                            ? (*part.FTableTopCutLine)[size_t(Col)]
                            : 1;
      PartNo = a > 0 && a <= PartNo ? PartNo + m - a : m - 1;
      return true;
    }
  }
  PartNo = parts - 1;
  return true;
}

int32_t TQLTablePrintInfo::GetLocalPageNoFor(int32_t Row, int32_t Col, int32_t PartNo) const {
  if (PartNo < 0 || PartNo >= PartCount() || !this->Part(PartNo)) return 1;
  const TQLTablePrintPart& p = *this->Part(PartNo);
  if (Row == p.FirstRow() && p.FTableTopCutLine && Col >= 0 &&
      size_t(Col) < p.FTableTopCutLine->size())
    return (*p.FTableTopCutLine)[size_t(Col)];
  return 1;
}

// ---------------------------------------------------------------------------------------
// Footnotes in cells

std::vector<TQLFootnotePtblQLData*> TQLTablePrintInfo::PartFootnotes(int32_t PartNo) const {
  std::vector<TQLFootnotePtblQLData*> Out;
  if (!FQLData || FQLData->IgnoresFootnotes()) return Out;
  CollectPartFootnotes(PartNo, Out, 0);
  return Out;
}

void TQLTablePrintInfo::CollectPartFootnotes(int32_t PartNo,
                                             std::vector<TQLFootnotePtblQLData*>& Out,
                                             int32_t Depth) const {
  if (!FQLData) return;
  auto Add = [&](TCustomPrintableQLData& Where, TCustomQLItemInfo* Item) {
    auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(Item);
    if (!Note || Note->StyleNo != qlsFootnote || Note->Hidden) return;
    TQLFootnotePtblQLData* Doc = Where.GetFootnoteData(Item);
    if (Doc && std::find(Out.begin(), Out.end(), Doc) == Out.end()) Out.push_back(Doc);
  };
  auto Visit = [&](int32_t r, int32_t c) {
    TQLTableCellData* Cell = FTable.GetCell(r, c);
    TRect Box;
    int32_t Page = 1;
    if (!Cell || !CellBoxOnPart(r, c, PartNo, Box, Page) || Page <= 0) return;
    TQLTableCellPages* Pages = Copy(r, c);
    TCustomPrintableQLData* Doc = Pages ? Pages->Printable() : nullptr;
    if (Doc && Pages->HasPages()) {
      // The references on the page of the copy that the part shows.
      if (Page > Pages->CurPageNo()) return;
      int32_t S = -1, E = -1, P = -1;
      Doc->GetDrawItemsRange(Page, S, E, P);
      for (int32_t j = std::max(S, 0); j <= E && j < Doc->DrawItems.Count(); ++j) {
        if (j == 0 || Doc->DrawItems[j - 1]->ItemNo != Doc->DrawItems[j]->ItemNo)
          Add(*Doc, Doc->GetItem(Doc->DrawItems[j]->ItemNo));
        // A table nested in the cell: the notes of its part on this page of the copy (the
        // page's first draw item shows the page's part, its last one its first part).
        auto* Nested = dynamic_cast<const TQLTablePrintInfo*>(Doc->DrawItems[j]);
        if (!Nested || Depth >= 256) continue;
        const int32_t NestedPart = j == S ? P : (Nested->PartCount() > 0 ? 0 : -1);
        Nested->CollectPartFootnotes(NestedPart, Out, Depth + 1);
      }
    } else {
      // Printed whole from the cell's own content (heading rows, cells never paged),
      // nested tables' cells included.
      std::function<void(TCustomQLData&, int32_t)> Whole = [&](TCustomQLData& Data, int32_t D) {
        for (int32_t i = 0; i < Data.ItemCount(); ++i) {
          TCustomQLItemInfo* Item = Data.GetItem(i);
          Add(*FQLData, Item);
          if (D < 256 && !dynamic_cast<TCustomQLNoteItemInfo*>(Item))
            for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub;
                 Sub = Item->GetSubQLData(Sub))
              Whole(*Sub, D + 1);
        }
      };
      Whole(*Cell, 0);
    }
  };
  // Only the rows the part shows: the heading rows, a merged cell reaching into its first row
  // from above, and its own rows.
  const int32_t rows = FTable.GetRowCount(), cols = FTable.GetColCount();
  const TQLTablePrintPart* P = PartNo >= 0 && PartNo < PartCount() ? Part(PartNo) : nullptr;
  int32_t From = 0, To = rows - 1;
  if (P) {
    if (P->FRowIndices.empty()) return;
    for (int32_t r = 0; r < std::min(FHeadingRowCount, rows); ++r)
      for (int32_t c = 0; c < cols; ++c) Visit(r, c);
    From = std::max(P->FRowIndices.front(), FHeadingRowCount);
    To = std::min(P->FRowIndices.back(), rows - 1);
    for (int32_t c = 0; c < cols && From < rows; ++c) {
      int32_t mr = From, mc = c;
      if (FTable.Rows().GetMainCell(From, c, mr, mc) && mc == c && mr < From) Visit(mr, mc);
    }
  }
  for (int32_t r = From; r <= To; ++r)
    for (int32_t c = 0; c < cols; ++c) Visit(r, c);
}

void TQLTablePrintInfo::AddPartFootnotes(int32_t PartNo, TQLFootnoteRefListPtr& List,
                                         int32_t& Height, bool FootnotesChangeHeight) {
  for (TQLFootnotePtblQLData* Doc : PartFootnotes(PartNo)) {
    // A note already put on a page (under a heading row shown again) is not shown twice.
    if (std::any_of(FNotes.begin(), FNotes.end(), [&](const auto& N) { return N.second == Doc; }))
      continue;
    if (List && List->Contains(Doc)) continue;
    if (!List) {
      List = std::make_unique<TQLFootnoteRefList>();
      if (FootnotesChangeHeight) Height -= FQLData->GetNoteSeparatorHeight();
    }
    if (FootnotesChangeHeight) Height -= Doc->DocumentHeight;
    List->Add(Doc);
    FNotes.emplace_back(PartNo, Doc);
  }
}

void TQLTablePrintInfo::RemoveFootnotes(int32_t From, TQLFootnoteRefListPtr& List,
                                        int32_t& Released, bool FootnotesChangeHeight) {
  for (auto it = FNotes.begin(); it != FNotes.end();) {
    if (it->first < From) {
      ++it;
      continue;
    }
    const int32_t k = List ? List->IndexOf(it->second) : -1;
    if (k >= 0) {
      List->Delete(k);
      if (FootnotesChangeHeight) Released += it->second->DocumentHeight;
      if (List->Count() == 0) {
        List.reset();
        if (FootnotesChangeHeight && FQLData) Released += FQLData->GetNoteSeparatorHeight();
      }
    }
    it = FNotes.erase(it);
  }
}

bool TQLTablePrintInfo::SplitAt(int32_t Y, const TQLScreenAndDevice& /*SaD*/, bool FirstOnPage,
                                TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& MaxHeight,
                                bool FootnotesChangeHeight, bool IgnorePageBreaks) {
  // The part on this page takes its cells' footnotes along. When part and footnotes together
  // do not fit, the part is made again in the room the footnotes leave (a few times at most:
  // a smaller part may bring fewer footnotes).
  int32_t Room = Y;
  bool GoesOn = false;
  for (int32_t Attempt = 0;; ++Attempt) {
    int32_t Unused = MaxHeight;
    GoesOn = SplitAt(Room, FirstOnPage, Unused, IgnorePageBreaks);
    // The part on this page: the last one, before the placeholder while the table goes on.
    int32_t k = PartCount() - 1;
    if (k >= 0 && !Part(k)) --k;
    if (k < 0 || !Part(k)) break;
    const int32_t Before = MaxHeight;
    AddPartFootnotes(k, FootnoteQLDataList, MaxHeight, FootnotesChangeHeight);
    const int32_t Taken = Before - MaxHeight;
    if (Taken <= 0 || Part(k)->Height <= Y - Taken || Attempt >= 7 || Y - Taken <= 0) break;
    int32_t Released = 0;
    RemoveFootnotes(k, FootnoteQLDataList, Released, FootnotesChangeHeight);
    MaxHeight += Released;
    UnformatLastPage();
    Room = Y - Taken;
  }
  return GoesOn;
}

void TQLTablePrintInfo::ResetPages(TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& Released,
                                   bool FootnotesChangeHeight) {
  RemoveFootnotes(INT32_MIN, FootnoteQLDataList, Released, FootnotesChangeHeight);
  ResetPages();
}

void TQLTablePrintInfo::UnformatLastPage(TQLFootnoteRefListPtr& FootnoteQLDataList,
                                         int32_t& Released, bool FootnotesChangeHeight) {
  int32_t k = PartCount() - 1;
  if (k >= 0 && !Part(k)) --k;
  if (k >= 0) RemoveFootnotes(k, FootnoteQLDataList, Released, FootnotesChangeHeight);
  UnformatLastPage();
}

void TQLTablePrintInfo::AddAllFootnotes(TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& Height,
                                        bool FootnotesChangeHeight) {
  AddPartFootnotes(-1, FootnoteQLDataList, Height, FootnotesChangeHeight);
}

}  // namespace vellumo::rtf
