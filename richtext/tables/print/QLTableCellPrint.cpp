// Printable copies of cells, the table's printing draw item and the drawing of table parts.
#include "richtext/tables/print/QLTableCellPrint.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// TCellPtblQLData

TCellPtblQLData::TCellPtblQLData(TQLTableCellData& Cell, TCustomPrintableQLData& Parent)
    : TRectPtblQLData(Parent.Quillet(), &Cell, Parent, true, false), FCell(Cell), FParent(Parent) {
  Transparent = true;
  const auto* Outer = dynamic_cast<const TCellPtblQLData*>(&Parent);
  FDepth = Outer ? Outer->FDepth + 1 : 1;
  // Every level of nested tables formats a copy of everything below it; past a few levels
  // the tables' content continues as plain paragraphs, so that hostile nesting costs a few
  // passes over the content, not one per level.
  if (FDepth >= kFlatNestingDepth)
    AppendFlat(Cell, 0);
  else
    AppendFrom(Cell);
}

void TCellPtblQLData::AppendFlat(TCustomQLData& Source, int32_t Depth) {
  for (int32_t i = 0; i < Source.ItemCount(); ++i) {
    TCustomQLItemInfo& Src = *Source.GetItem(i);
    if (auto* Table = dynamic_cast<TQLTableItemInfo*>(&Src)) {
      if (Depth < 256)
        for (int32_t r = 0; r < Table->GetRowCount(); ++r)
          for (int32_t c = 0; c < Table->GetColCount(); ++c)
            if (TQLTableCellData* Sub = Table->GetCell(r, c)) AppendFlat(*Sub, Depth + 1);
      continue;
    }
    std::unique_ptr<TCustomQLItemInfo> Copy = Src.CreateCopy(true);
    if (!Copy->GetBoolValue(qlbpValid)) {
      DestroyItem(Copy.release(), false);
      continue;
    }
    // A cell's first item begins a paragraph here too.
    if (i == 0 && Copy->GetSameAsPrev()) Copy->SetSameAsPrev(false);
    if (Copy->GetSameAsPrev()) Copy->ParaNo = -1;
    AddItemR(Src.ItemText, std::move(Copy), true);
    DoOnAddSpecialItem(ItemCount() - 1);
  }
}

namespace {

// The item of Source at the place Target has in Copy, a copy of Source made item for item
// (tables copied deep, so the documents nested in them match too); null when Target is not
// in Copy or the copying dropped an item on the way.
TCustomQLItemInfo* SamePlace(TCustomQLData& Copy, TCustomQLData& Source,
                             const TCustomQLItemInfo* Target, int32_t Depth) {
  if (Copy.ItemCount() != Source.ItemCount() || Depth > 256) return nullptr;
  for (int32_t i = 0; i < Copy.ItemCount(); ++i)
    if (Copy.GetItem(i) == Target) return Source.GetItem(i);
  for (int32_t i = 0; i < Copy.ItemCount(); ++i) {
    TCustomQLItemInfo* C = Copy.GetItem(i);
    TCustomQLItemInfo* S = Source.GetItem(i);
    if (dynamic_cast<TCustomQLNoteItemInfo*>(C)) continue;  // a note's body holds no notes
    for (TCustomQLData *CSub = C->GetSubQLData(nullptr), *SSub = S->GetSubQLData(nullptr);
         CSub && SSub; CSub = C->GetSubQLData(CSub), SSub = S->GetSubQLData(SSub))
      if (TCustomQLItemInfo* Found = SamePlace(*CSub, *SSub, Target, Depth + 1)) return Found;
  }
  return nullptr;
}

}  // namespace

TQLFootnotePtblQLData* TCellPtblQLData::GetFootnoteData(const TCustomQLItemInfo* Footnote) {
  // A note of the copy, also one in a table nested in it, is the note at the same place in
  // the cell.
  if (TCustomQLItemInfo* Original = SamePlace(*this, FCell, Footnote, 0))
    return FParent.GetFootnoteData(Original);
  return FParent.GetFootnoteData(Footnote);
}

void TCellPtblQLData::FormatForWidth(int32_t Width, TCanvas& Canvas) {
  TRectPtblQLData::Width = std::max(Width, 0);
  ResetPages();
  Format_(false, true, false, 0, Canvas, false, true, false, false, false);
}

bool TCellPtblQLData::Finished() const {
  if (FTrialHeight >= 0) return DrawItems.Count() == 0;
  return DrawItems.Count() == 0 || FDrawItemNo >= DrawItems.Count();
}

void TCellPtblQLData::TakeBackTrial() {
  if (FCurPageNo != 1 || FTrialHeight >= 0) {
    ResetPages();
    return;
  }
  FTrialHeight = FHeights.front();
  FTrialFinished = Finished();
}

bool TCellPtblQLData::FormatNextPage(int32_t& AMaxHeight) {
  if (FTrialHeight >= 0) {
    // The trial page is this first page when it was made with the same room, or held all the
    // content in less room than now.
    const bool Same =
        AMaxHeight == FTrialHeight || (FTrialFinished && AMaxHeight >= FTrialHeight);
    if (Same) {
      FTrialHeight = -1;
      FHeights.front() = AMaxHeight;
      return true;
    }
    ResetPages();
  }
  if (Finished() || !Pages) return false;
  FHeights.push_back(AMaxHeight);
  const int32_t Before = FDrawItemNo, PagesBefore = Pages->Count();
  TQLFootnoteRefListPtr Notes;
  int32_t Height = AMaxHeight;
  TCustomMultiPagePtblQLData::FormatNextPage(FDrawItemNo, FStartAt, FStartY, FY, FSplitting, Height,
                                             Notes, false);
  ++FCurPageNo;
  // A page that took nothing would be asked for again and again: the copy ends there.
  if (!Finished() && FDrawItemNo == Before && !FSplitting && Pages->Count() == PagesBefore)
    FDrawItemNo = DrawItems.Count();
  return true;
}

int32_t TCellPtblQLData::PageHeight(int32_t PageNo) const {
  if (!Pages || FTrialHeight >= 0 || PageNo < 1 || PageNo > Pages->Count()) return 0;
  return (*Pages)[PageNo - 1].DocumentHeight;
}

void TCellPtblQLData::ResetPages() {
  ResetPagination();
  FDrawItemNo = FStartAt = FStartY = FY = 0;
  FSplitting = false;
  FCurPageNo = FEndAt = 0;
  FHeights.clear();
  FTrialHeight = -1;
  FTrialFinished = false;
}

void TCellPtblQLData::UnformatLastPage() {
  if (FTrialHeight >= 0) ResetPages();
  if (FCurPageNo == 0) return;
  // The page records cannot step back one by one: the pages before the last are made again
  // with the heights they were given, which gives exactly the same cuts.
  std::vector<int32_t> Heights = FHeights;
  Heights.pop_back();
  ResetPages();
  for (int32_t H : Heights) FormatNextPage(H);
}

bool TCellPtblQLData::CanPlaceFirstPageHere(int32_t& Height, bool FirstOnPage) {
  return TCustomMultiPagePtblQLData::CanPlaceFirstPageHere(Height, FirstOnPage,
                                                           GetScreenAndDevice(), false, false);
}

bool TCellPtblQLData::IsLineOrderReversed() { return FCell.Options.Has(qltcoReverseLineOrder); }

void TCellPtblQLData::DrawPageAt(int32_t PageNo, int32_t X, int32_t Y, TCanvas& Canvas,
                                 bool ForMetafile, int32_t GlobalPageNo) {
  Left = X;
  Top = Y;
  DrawPage(PageNo, GlobalPageNo, Canvas, ForMetafile);
}

// ---------------------------------------------------------------------------------------
// The table's printing draw item

namespace {

// Sets the table's device record for the duration of a call, also when it fails.
class TCurSad {
 public:
  TCurSad(TQLTableItemInfo& T, const TQLScreenAndDevice* Sad) : FT(T), FOld(T.cursad) {
    T.cursad = Sad;
  }
  ~TCurSad() { FT.cursad = FOld; }
  TCurSad(const TCurSad&) = delete;
  TCurSad& operator=(const TCurSad&) = delete;

 private:
  TQLTableItemInfo& FT;
  const TQLScreenAndDevice* FOld;
};

}  // namespace

std::unique_ptr<TQLDrawLineInfo> TQLTableItemInfo::CreatePrintingDrawItem(
    TCustomPrintableQLData& QLData, const TQLScreenAndDevice& SaD) {
  TCanvas* Canvas = QLData.GetCanvas();
  TQLStyle* S = GetQLStyle();
  if (!Canvas || !S) return nullptr;
  auto Info = std::make_unique<TQLTablePrintInfo>(
      *this, SaD,
      [&QLData](TQLTableCellData& Cell, int32_t, int32_t) -> std::unique_ptr<TQLTableCellPages> {
        // Turned content is not cut into pages: it prints whole from the cell's own lines.
        if (Cell.Rotation != qlrotNone) return nullptr;
        return std::make_unique<TCellPtblQLData>(Cell, QLData);
      });
  Info->FQLData = &QLData;
  // The table was laid out for this canvas by the document's formatting just before.
  Info->Fmt = Fmt;
  const int32_t hpad = S->GetAsDevicePixelsX(CellHPadding, &SaD);
  for (int32_t r = 0; r < GetRowCount(); ++r)
    for (int32_t c = 0; c < GetColCount(); ++c)
      if (auto* Copy = dynamic_cast<TCellPtblQLData*>(Info->GetPrintableQLDataFor(r, c)))
        Copy->FormatForWidth(Copy->Cell().FWidth - 2 * hpad, *Canvas);
  return Info;
}

bool TQLTablePrintInfo::PrintPart(TCanvas& Canvas, int32_t X, int32_t Y, int32_t PartNo,
                                  TCustomPrintableQLData& QLData, int32_t DItemNo, int32_t PageNo,
                                  bool ForMetafile) {
  FTable.Print(Canvas, X, Y, PartNo, QLData, DItemNo, PageNo, ForMetafile);
  return true;
}

bool TQLTablePrintInfo::CellBoxOnPart(int32_t Row, int32_t Col, int32_t PartNo, TRect& Box,
                                      int32_t& CellPage) const {
  TQLTableCellData* Cell = FTable.GetCell(Row, Col);
  if (!Cell) return false;
  CellPage = 1;
  const TQLTablePrintPart* P = PartNo >= 0 && PartNo < PartCount() ? Part(PartNo) : nullptr;
  const int32_t rows = FTable.GetRowCount();
  if (!P || Row < FHeadingRowCount) {
    // Unsplit, or a heading row, which stands at the top of every part as in the table.
    if (P && (P->FHeadingHeight == 0 || Row + std::max(Cell->RowSpan, 1) > FHeadingRowCount))
      return false;
    Box = {Cell->FLeft, Cell->FTop, Cell->FLeft + Cell->FWidth, Cell->FTop + Cell->FHeight};
    return true;
  }
  const int32_t n = static_cast<int32_t>(P->FRowStarts.size());
  if (n < 2) return false;
  const int32_t first = P->FRowIndices[0];
  const int32_t span = std::clamp(Cell->RowSpan, 1, rows - Row);
  // The cell's rows in the part: from its own row, or from the part's first row when it began
  // on an earlier part.
  int32_t j = Row - first;
  if (Row + span <= first || j >= n - 1) return false;
  if (j < 0) j = 0;
  if (j == 0 && P->FTableTopCutLine && size_t(Col) < P->FTableTopCutLine->size())
    CellPage = (*P->FTableTopCutLine)[size_t(Col)];
  else if (Row < first)
    CellPage = 0;
  const int32_t jEnd = std::min(Row + span - first, n - 1);
  const TQLStyle* S = FTable.GetQLStyle();
  const int32_t cbw = S ? S->GetAsDevicePixelsY(FTable.CellBorderWidth, &sad) : 0;
  const int32_t cvs = S ? S->GetAsDevicePixelsY(FTable.CellVSpacing, &sad) : 0;
  const int32_t top = P->FRowStarts[size_t(j)] + cbw;
  const int32_t bottom = std::max(top, P->FRowStarts[size_t(jEnd)] - cbw - cvs + 1);
  Box = {Cell->FLeft, top, Cell->FLeft + Cell->FWidth, bottom};
  return true;
}

bool TQLTablePrintInfo::GetCellCoords(int32_t Row, int32_t Col, int32_t PartNo, TRect& InnerCoords,
                                      TRect& OuterCoords, TPoint& Origin) const {
  int32_t page = 1;
  if (!CellBoxOnPart(Row, Col, PartNo, OuterCoords, page)) return false;
  const TQLStyle* S = FTable.GetQLStyle();
  const int32_t hpad = S ? S->GetAsDevicePixelsX(FTable.CellHPadding, &sad) : 0;
  const int32_t vpad = S ? S->GetAsDevicePixelsY(FTable.CellVPadding, &sad) : 0;
  InnerCoords = {OuterCoords.Left + hpad, OuterCoords.Top + vpad, OuterCoords.Right - hpad,
                 OuterCoords.Bottom - vpad};
  Origin = {0, 0};
  if (auto* Copy = dynamic_cast<TCellPtblQLData*>(GetPrintableQLDataFor(Row, Col));
      Copy && Copy->Pages && !Copy->TrialPending() && page >= 1 && page <= Copy->Pages->Count())
    Origin.Y = ClampTo<int32_t>((*Copy->Pages)[page - 1].StartY);
  return true;
}

bool TQLTablePrintInfo::GetNestedDocCoords(TCustomQLData* SubDoc, int32_t Part, TRect& Inner,
                                           TRect& Outer, TCustomQLFormattedData*& Printed,
                                           TPoint& Origin) {
  const int32_t rows = FTable.GetRowCount(), cols = FTable.GetColCount();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* Cell = FTable.GetCell(r, c);
      TQLTableCellPages* Copy = GetPrintableQLDataFor(r, c);
      if (!Cell || (SubDoc != Cell && (!Copy || SubDoc != Copy->Printable()))) continue;
      if (!GetCellCoords(r, c, Part, Inner, Outer, Origin)) return false;
      Printed = Cell;
      if (Copy && Copy->Printable() && Copy->HasPages()) Printed = Copy->Printable();
      return true;
    }
  return false;
}

bool TQLTablePrintInfo::GetPartNo(TCustomQLData* QLData, int32_t ItemNo, int32_t OffsInItem,
                                  int32_t& PartNo, int32_t& LocalPageNo, int32_t& LocalPageCount,
                                  TCustomPrintableQLData*& PtQLData) {
  PartNo = -1;
  PtQLData = nullptr;
  LocalPageCount = 0;
  const int32_t rows = FTable.GetRowCount(), cols = FTable.GetColCount();
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQLTableCellData* Cell = FTable.GetCell(r, c);
      TQLTableCellPages* Copy = GetPrintableQLDataFor(r, c);
      if (!Cell || (QLData != Cell && (!Copy || QLData != Copy->Printable()))) continue;
      int32_t page = 1;
      if (Copy && !Copy->GetPageNo(ItemNo, OffsInItem, page)) page = 1;
      LocalPageNo = page;
      PtQLData = Copy ? Copy->Printable() : nullptr;
      return GetPartNo(r, c, page, PartNo, LocalPageCount);
    }
  return false;
}

void TQLTableItemInfo::Print(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Part,
                             TCustomPrintableQLData& QLData, int32_t DItemNo, int32_t PageNo,
                             bool ForMetafile) {
  auto* Info = DItemNo >= 0 && DItemNo < QLData.DrawItems.Count()
                   ? dynamic_cast<TQLTablePrintInfo*>(QLData.DrawItems[DItemNo])
                   : nullptr;
  if (!Info) throw EQuilletError("Invalid class typecast");
  TQLStyleDrawing* Drawing = QLData.StyleDrawing();
  if (!Drawing) return;
  TQLStyle& S = Drawing->Style();
  TQLItemDrawStates State;
  State.Include(qlidsPrinting);
  TCurSad Sad(*this, &Info->sad);
  struct TColorMode {
    TQLTableItemInfo& T;
    ~TColorMode() { T.FPrintColorMode = qlcmColor; }
  } ColorMode{*this};
  FPrintColorMode = QLData.GetColorMode();
  // Cells printed from their own formatting show the page's numbers in their page fields,
  // measured for this page; their lines are put back afterwards, as the screen laid them out.
  const std::function<void(TQLTableCellData&, TCanvas&, int32_t, int32_t, int32_t, bool)>
      PaintContent = [&](TQLTableCellData& Cell, TCanvas& C, int32_t XOffs, int32_t YOffs,
                         int32_t AreaWidth, bool Metafile) {
        std::vector<std::pair<int32_t, int32_t>> Saved;
        for (int32_t j = 0; j < Cell.DrawItems.Count(); ++j)
          Saved.emplace_back(Cell.DrawItems[j]->Left, Cell.DrawItems[j]->Width);
        auto Restore = [&] {
          for (int32_t j = 0; j < Cell.DrawItems.Count() && size_t(j) < Saved.size(); ++j) {
            Cell.DrawItems[j]->Left = Saved[size_t(j)].first;
            Cell.DrawItems[j]->Width = Saved[size_t(j)].second;
          }
        };
        try {
          if (TCanvas* Measure = QLData.GetCanvas())
            QLAdjustItemsPrintingWidth(Cell, *Measure, 0, Cell.DrawItems.Count() - 1,
                                       QLData.GetDispPageNo(PageNo), QLData.GetPrintPageCount());
          TQLPaintOptions opt;
          opt.XOffs = XOffs;
          opt.YOffs = YOffs;
          opt.PrintMode = true;
          opt.ForMetafile = Metafile;
          opt.AreaWidth = AreaWidth;
          // The printout's colour mode and its listeners for hyperlinks and checkpoints.
          TCustomPrintableQLData& Root = QLData.PageRoot();
          opt.ColorMode = Root.GetColorMode();
          opt.OnHyperlink = [&Root](TCustomQLFormattedData& Doc, int32_t ItemNo,
                                    const TRect& Box) { Root.DrawHyperlink(Doc, ItemNo, Box); };
          opt.OnCheckpoint = [&Root](TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X,
                                     int32_t Y) { Root.DrawCheckpoint(Doc, ItemNo, X, Y); };
          TQLPagePainter(Cell, QLData, *Drawing, opt, PageNo).Paint(C);
        } catch (...) {
          Restore();
          throw;
        }
        Restore();
      };
  struct TPrintCells {
    TQLTableItemInfo& T;
    ~TPrintCells() { T.PrintCellContent = nullptr; }
  } PrintCells{*this};
  PrintCellContent = &PaintContent;
  const TQLTablePrintPart* P = Part >= 0 && Part < Info->PartCount() ? Info->Part(Part) : nullptr;
  if (!P) {
    DrawTable(X, Y, Canvas, State, *Drawing, Info->Fmt, TRect{}, ForMetafile);
    return;
  }
  TQLGraphicInterface& GI = S.GraphicInterface();
  const TRect table{X, Y, X + Info->Fmt.FWidth, Y + P->Height};
  TColor color = GetColor(qltcColor);
  if (color != clNone)
    color = PrintOptions.Has(qltoWhiteBackground) ? clWhite
                                                  : QLGetBackColorForMode(color, FPrintColorMode);
  if (BackgroundImage)
    QLTablePaintBackground(Canvas, GI, table, table, BackgroundImage, BackgroundStyle, color,
                           Opacity, &Info->sad);
  else if (color != clNone)
    QLTableFillArea(Canvas, GI, table, color, Opacity);
  const int32_t hpad = S.GetAsDevicePixelsX(CellHPadding, &Info->sad);
  const int32_t vpad = S.GetAsDevicePixelsY(CellVPadding, &Info->sad);
  const int32_t rows = GetRowCount(), cols = GetColCount();
  const int32_t first = P->FirstRow();
  {
    // The rules above the repeated heading rows after the first, above the part's first row
    // when heading rows stand over it, and above each following row of the part.
    std::vector<int32_t> tops;
    if (P->FHeadingHeight > 0)
      for (int32_t r = 1; r < Info->FHeadingRowCount && r < Info->Fmt.RowStarts.Count(); ++r)
        tops.push_back(Y + Info->Fmt.RowStarts[r]);
    const int32_t cbwY = S.GetAsDevicePixelsY(CellBorderWidth, &Info->sad);
    for (size_t j = P->FHeadingHeight > 0 ? 0 : 1; j + 1 < P->FRowStarts.size(); ++j)
      tops.push_back(Y + P->FRowStarts[j] + cbwY);
    DrawRules(Canvas, S, Info->Fmt, table, tops, true, TRect{});
  }
  DrawBorder(Canvas, table.Left, table.Top, table.Right, table.Bottom, BorderWidth,
             GetColor(qltcBorderLightColor), GetColor(qltcBorderColor), BorderStyle,
             !Options.Has(qltoHideGridLines), true, VisibleBorders, -1, -1, GetColor(qltcColor));
  auto drawCell = [&](int32_t r, int32_t c) {
    TRect box;
    int32_t page = 1;
    TQLTableCellData* cell = GetCell(r, c);
    if (!cell || !Info->CellBoxOnPart(r, c, Part, box, page)) return;
    box = {box.Left + X, box.Top + Y, box.Right + X, box.Bottom + Y};
    TQLTableCellPages* copy = Info->GetPrintableQLDataFor(r, c);
    DrawCellBox(*cell, r, c, box, Canvas, State, S, [&] {
      if (page <= 0) return;
      if (copy && copy->HasPages() && page <= copy->CurPageNo()) {
        int32_t extra = 0;
        // Content that stands whole in the part keeps the cell's vertical alignment.
        if (page == 1 && copy->CurPageNo() == 1 && copy->Finished()) {
          const int32_t room = box.Bottom - box.Top - 2 * vpad - copy->EndAt();
          const TQLCellVAlign a = cell->GetRealVAlign();
          if (room > 0 && a == qlcMiddle) extra = room / 2;
          if (room > 0 && a == qlcBottom) extra = room;
        }
        // The copy may ask for what lies under the cell while it draws.
        struct TPrintCell {
          TQLTableItemInfo& T;
          ~TPrintCell() { T.FPrintCellRow = T.FPrintCellCol = -1; }
        } printCell{*this};
        FPrintCellRow = r;
        FPrintCellCol = c;
        FPrintCellRect = {box.Left - X, box.Top - Y, box.Right - X, box.Bottom - Y};
        QLDeviceToScreenRect(FPrintCellRect, &Info->sad);
        copy->DrawPageAt(page, box.Left + hpad, box.Top + vpad + extra, Canvas, ForMetafile,
                         PageNo);
      } else if (page == 1 && (!copy || !copy->HasPages())) {
        // Heading rows and cells that were never paged print from their own formatting.
        QLPaintCellContentTurned(*cell, Canvas, GI, box.Left + hpad, box.Top + vpad,
                                 std::max(box.Right - box.Left - 2 * hpad, 0),
                                 std::max(box.Bottom - box.Top - 2 * vpad, 0), [&] {
                                   PaintContent(*cell, Canvas, -(box.Left + hpad),
                                                -(box.Top + vpad), cell->FWidth - 2 * hpad,
                                                ForMetafile);
                                 });
      }
    });
  };
  if (P->FHeadingHeight > 0)
    for (int32_t r = 0; r < Info->FHeadingRowCount; ++r)
      for (int32_t c = 0; c < cols; ++c) drawCell(r, c);
  // The part's rows; a merged cell that began on an earlier part is drawn at the part's top.
  for (int32_t c = 0; c < cols; ++c) {
    int32_t mr = first, mc = c;
    if (Rows().GetMainCell(first, c, mr, mc) && mc == c && mr < first) drawCell(mr, mc);
  }
  for (size_t j = 0; j + 1 < P->FRowIndices.size(); ++j) {
    const int32_t r = P->FRowIndices[j];
    if (r < 0 || r >= rows) break;
    for (int32_t c = 0; c < cols; ++c) drawCell(r, c);
  }
  Canvas.Pen().SetWidth(1);
}

}  // namespace vellumo::rtf
