#include "richtext/pages/QLPrintableViewer.h"

#include <algorithm>
#include <functional>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// ---- TQLFootnotePtblQLData

TQLFootnotePtblQLData::TQLFootnotePtblQLData(TCustomQuillet& Q, TCustomQLNoteItemInfo& AFootnote)
    : TCustomPrintableQLData(Q), Footnote(&AFootnote) {
  if (AFootnote.Document) AppendFrom(*AFootnote.Document);
}

int32_t TQLFootnotePtblQLData::Counter() const { return Footnote->Counter; }

void TQLFootnotePtblQLData::DrawAt(TCanvas& Canvas, TCustomMainPtblQLData& Main) {
  TQLStyleDrawing* Drawing = StyleDrawing();
  if (!Drawing || DrawItems.Count() == 0) return;
  TQLPaintOptions Opt;
  // Lines were laid out with the viewer's left margin; Left is where that margin ends.
  Opt.XOffs = QLScreenToDeviceX(GetLeftMargin(), &Main.PrnSad) - Left;
  Opt.YOffs = -Top;
  Opt.PrintMode = true;
  Opt.LeftMargin = GetLeftMargin();
  Opt.RightMargin = GetRightMargin();
  Opt.AreaWidth = GetWidth();
  TQLPainter(*this, *Drawing, Opt).Paint(Canvas);
}

// ---- TQLFootnoteList

void TQLFootnoteList::SortByFootnotes() {
  std::sort(FItems.begin(), FItems.end(), [](const auto& A, const auto& B) {
    return std::less<const void*>()(A->Footnote, B->Footnote);
  });
}

TQLFootnotePtblQLData* TQLFootnoteList::FindByFootnote(const TCustomQLItemInfo* Footnote) const {
  auto It = std::lower_bound(
      FItems.begin(), FItems.end(), static_cast<const void*>(Footnote),
      [](const auto& A, const void* F) { return std::less<const void*>()(A->Footnote, F); });
  return It != FItems.end() && static_cast<const void*>((*It)->Footnote) == Footnote ? It->get()
                                                                                     : nullptr;
}

// ---- TCustomPrintableQL

TCustomPrintableQL::~TCustomPrintableQL() { FreeNotesLists(); }

void TCustomPrintableQL::FreeNotesLists() {
  // Pages refer to footnote documents without owning them: they go first.
  if (FFootnotes && MainData().Pages)
    for (int32_t n = 0; n < MainData().Pages->Count(); ++n)
      (*MainData().Pages)[n].FootnoteQLDataList.reset();
  FFootnotes.reset();
}

TQLFootnotePtblQLData* TCustomPrintableQL::GetFootnoteQLData(
    const TCustomQLItemInfo* Footnote) const {
  return FFootnotes ? FFootnotes->FindByFootnote(Footnote) : nullptr;
}

void TCustomPrintableQL::PrepareFootnotes() {
  TCustomMainPtblQLData& D = MainData();
  TQLStyle* Style = D.GetQLStyle();
  TCanvas* Canvas = D.GetCanvas();
  if (!Style || !Canvas) return;
  FNoteSeparatorHeight = Style->GraphicInterface().TextHeight(*Canvas, u"-");
  FNoteLineWidth = std::max(QLScreenToDeviceY(1, &D.PrnSad), 1);
  std::unique_ptr<TQLFootnoteList> List;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(D.GetItem(i));
    if (!Note || Note->StyleNo != qlsFootnote) continue;
    if (!List) List = std::make_unique<TQLFootnoteList>();
    auto Doc = std::make_unique<TQLFootnotePtblQLData>(*this, *Note);
    Doc->Left = D.TmpMNormal.Left;
    Doc->Width = ClientWidth() - D.TmpMNormal.Left - D.TmpMNormal.Right;
    Doc->Format_(false, true, false, 0, *Canvas, false, true, false, false, false);
    List->Add(std::move(Doc));
  }
  if (!List) return;
  List->SortByFootnotes();
  FFootnotes = std::move(List);
}

void TCustomPrintableQL::CalcFootnotesCoords(TQLFootnoteRefList* References, int32_t PageNo) {
  if (!References) return;
  TCustomMainPtblQLData& D = MainData();
  std::stable_sort(References->Items().begin(), References->Items().end(),
                   [](const TQLFootnotePtblQLData* A, const TQLFootnotePtblQLData* B) {
                     return A->Counter() < B->Counter();
                   });
  int32_t Bottom = D.GetPageHeight() - D.GetTmpMForPage(PageNo).Bottom;
  const int32_t Left = D.GetPrintableAreaLeft(PageNo) + QLScreenToDeviceX(FLeftMargin, &D.PrnSad);
  for (int32_t k = References->Count() - 1; k >= 0; --k) {
    TQLFootnotePtblQLData* Doc = (*References)[k];
    Bottom -= Doc->DocumentHeight;
    Doc->Top = Bottom;
    Doc->Left = Left;
    Doc->IndexOnPage = k + 1;
  }
}

void TCustomPrintableQL::AdjustFootnotePositions() {
  TCustomMainPtblQLData& D = MainData();
  if (!D.Pages) return;
  for (int32_t n = 1; n <= D.Pages->Count(); ++n) {
    TQLPageInfo& Page = (*D.Pages)[n - 1];
    TQLFootnoteRefList* List = Page.FootnoteQLDataList.get();
    if (!List || List->Count() == 0) continue;
    const int32_t T = D.GetTmpMForPage(n).Top + D.TmpTMPix + Page.DocumentHeight +
                      (n == 1 ? D.GetPrintStartAt() : 0) + FNoteSeparatorHeight;
    const int32_t First = (*List)[0]->Top;
    if (First >= T) continue;
    for (TQLFootnotePtblQLData* Doc : List->Items()) Doc->Top += T - First;
  }
}

void TCustomPrintableQL::DrawNoteSeparatorAbove(int32_t PageNo, int32_t Y, TCanvas& Canvas,
                                                bool FullSize) {
  TCustomMainPtblQLData& D = MainData();
  TQLStyle* Style = D.GetQLStyle();
  if (!Style) return;
  int32_t Left = D.GetPrintableAreaLeft(PageNo) + QLScreenToDeviceX(FLeftMargin, &D.PrnSad);
  int32_t W = ClientWidth() - QLScreenToDeviceX(FLeftMargin + FRightMargin, &D.PrnSad);
  if (!FullSize) {
    const int32_t Third = W / 3;
    if (GetBiDiMode() == qlbdRightToLeft) Left += W - Third;
    W = Third;
  }
  TPen& Pen = Canvas.Pen();
  const TColor OldColor = Pen.GetColor();
  const int32_t OldWidth = Pen.GetWidth();
  const TPenStyle OldStyle = Pen.GetStyle();
  Pen.SetWidth(FNoteLineWidth);
  Pen.SetStyle(psInsideFrame);
  Pen.SetColor(clGray);
  const int32_t h = FNoteSeparatorHeight;
  Y -= h / 2;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  GI.MoveTo(Canvas, Left + h / 2, Y);
  GI.LineTo(Canvas, Left + W - h, Y);
  Pen.SetColor(OldColor);
  Pen.SetWidth(OldWidth);
  Pen.SetStyle(OldStyle);
}

void TCustomPrintableQL::DrawFootnotes(int32_t PageNo, TCanvas& Canvas) {
  TCustomMainPtblQLData& D = MainData();
  if (!D.Pages || PageNo < 1 || PageNo > D.Pages->Count()) return;
  TQLFootnoteRefList* List = (*D.Pages)[PageNo - 1].FootnoteQLDataList.get();
  if (!List || List->Count() == 0) return;
  int32_t Min = 0, Max = -1;
  D.GetPrintableItemsRange(Min, Max);
  // A footnote prints when the item of its reference lies in the printable range.
  auto Printable = [&](const TQLFootnotePtblQLData* Doc) {
    const TCustomMultiPagePtblQLData* Where = Doc->FootnoteItemQLData;
    if (Where != &D || Doc->FootnoteDItemNo < 0 || Doc->FootnoteDItemNo >= D.DrawItems.Count())
      return true;
    const int32_t ItemNo = D.DrawItems[Doc->FootnoteDItemNo]->ItemNo;
    return ItemNo >= Min && (Max < 0 || ItemNo <= Max);
  };
  for (TQLFootnotePtblQLData* Doc : List->Items())
    if (Printable(Doc)) Doc->DrawAt(Canvas, D);
  if (Printable((*List)[0])) DrawNoteSeparatorAbove(PageNo, (*List)[0]->Top, Canvas, false);
}

}  // namespace vellumo::rtf
