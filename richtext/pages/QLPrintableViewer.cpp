/*
 * Gives footnotes and endnotes printable documents of their own, finds their places on the main
 * document's pages and draws them there. PrepareFootnotes has to come first, since it measures the
 * separator band that later steps count on. FFootnotes owns the footnote documents, sorted by
 * address for lookup, while pages keep bare pointers to them in lists that CalcFootnotesCoords
 * puts in number order, topmost first. AdjustFootnotePositions, FormatEndnotes and DrawFootnotes
 * read the Top of that first entry, so endnotes can be cut into pages only after the footnotes
 * have settled.
 */
#include "richtext/pages/QLPrintableViewer.h"

#include <algorithm>
#include <functional>

#include "platform/graphics/Graphics.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLNativeFormat.h"

namespace vellumo::rtf {

// ---- TQLFootnotePtblQLData

TQLFootnotePtblQLData::TQLFootnotePtblQLData(TCustomQuillet& Q, TCustomQLNoteItemInfo& AFootnote,
                                             TCustomPrintableQLData& Main)
    : TRectPtblQLData(Q, AFootnote.Document.get(), Main, false, true), Footnote(&AFootnote) {}

int32_t TQLFootnotePtblQLData::Counter() const { return Footnote->Counter; }

void TQLFootnotePtblQLData::DrawAt(TCanvas& Canvas, TCustomMainPtblQLData& Main, int32_t PageNo,
                                   bool ForMetafile) {
  TQLStyleDrawing* Drawing = StyleDrawing();
  if (!Drawing || DrawItems.Count() == 0) return;
  // Lines were laid out with the viewer's left margin; Left is where that margin ends.
  const int32_t LeftMargin = QLScreenToDeviceX(GetLeftMargin(), &Main.PrnSad);
  const int32_t RightMargin = QLScreenToDeviceX(GetRightMargin(), &Main.PrnSad);
  DrawOwnBackground(Canvas, vellumo::Bounds(Left, Top, GetWidth() - LeftMargin - RightMargin,
                                            DocumentHeight));
  TQLPaintOptions Opt;
  // The offsets are subtracted from layout positions, so a line laid out at x = LeftMargin lands
  // on Left and y = 0 lands on Top. Left already includes the left margin; without LeftMargin here
  // it would count twice. For LeftMargin 40 and Left 140, XOffs is -100 and a line at 40 prints at
  // 140.
  Opt.XOffs = LeftMargin - Left;
  Opt.YOffs = -Top;
  QLSetPagePaintOptions(Opt, *this, Canvas, ForMetafile);
  // Page fields show the numbers of the page the footnote stands on.
  if (TCanvas* Measure = Main.GetCanvas())
    QLAdjustItemsPrintingWidth(*this, *Measure, 0, DrawItems.Count() - 1,
                               Main.GetDispPageNo(PageNo), Main.GetPrintPageCount());
  TQLPagePainter(*this, Main, *Drawing, Opt, PageNo).Paint(Canvas);
}

// ---- TQLEndnotePtblQLData

TQLEndnotePtblQLData::TQLEndnotePtblQLData(TCustomPrintableQL& Q, TCustomQLNoteItemInfo& AEndnote)
    : TCustomMultiPagePtblQLData(Q), Endnote(&AEndnote), FViewer(Q) {
  if (AEndnote.Document) ShareItemsFrom(*AEndnote.Document);
}

TCanvas* TQLEndnotePtblQLData::GetCanvas() { return FViewer.MainData().GetCanvas(); }
TCustomPrintableQLData& TQLEndnotePtblQLData::PageRoot() { return FViewer.MainData().PageRoot(); }
TQLScreenAndDevice TQLEndnotePtblQLData::GetScreenAndDevice() { return FViewer.MainData().PrnSad; }
int32_t TQLEndnotePtblQLData::GetPrintableAreaLeft(int32_t GlobalPageNo) {
  return FViewer.MainData().GetPrintableAreaLeft(GlobalPageNo);
}
int32_t TQLEndnotePtblQLData::GetPrintableAreaTop(int32_t GlobalPageNo) {
  return FViewer.MainData().GetPrintableAreaTop(GlobalPageNo);
}

// Moves an origin up by all that lies above the endnote on the page: the top margin, TmpTMPix and
// the space kept on a first or a following page. With Top 100, TmpTMPix 20 and StartAt 300, an
// origin of 0 becomes -420, so the endnote's y = 0 falls 420 below it.
int64_t TQLEndnotePtblQLData::OriginY(int64_t Y, int32_t PageNo, int32_t GlobalPageNo) {
  TCustomMainPtblQLData& M = FViewer.MainData();
  return Y - (M.GetTmpMForPage(GlobalPageNo).Top + M.TmpTMPix) -
         (PageNo == 1 ? StartAt : NextStartAt);
}
int64_t TQLEndnotePtblQLData::GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) {
  return OriginY(TCustomMultiPagePtblQLData::GetPageOriginY(PageNo, GlobalPageNo), PageNo,
                 GlobalPageNo);
}
int64_t TQLEndnotePtblQLData::GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) {
  return OriginY(TCustomMultiPagePtblQLData::GetPageOriginY2(PageNo, GlobalPageNo), PageNo,
                 GlobalPageNo);
}

int32_t TQLEndnotePtblQLData::GetDispPageNo(int32_t GlobalPageNo) {
  return FViewer.MainData().GetDispPageNo(GlobalPageNo);
}

int32_t TQLEndnotePtblQLData::GetPrintPageCount() { return FViewer.MainData().GetPrintPageCount(); }

// ---- TQLFootnoteList

void TQLFootnoteList::SortByFootnotes() {
  // The order by address means nothing for printing but allows a binary search. std::less is
  // needed because a plain < between pointers to unrelated objects has no guaranteed order.
  std::sort(FItems.begin(), FItems.end(), [](const auto& A, const auto& B) {
    return std::less<const void*>()(A->Footnote, B->Footnote);
  });
}

TQLFootnotePtblQLData* TQLFootnoteList::FindByFootnote(const TCustomQLItemInfo* Footnote) const {
  auto It = std::lower_bound(
      FItems.begin(), FItems.end(), static_cast<const void*>(Footnote),
      [](const auto& A, const void* F) { return std::less<const void*>()(A->Footnote, F); });
  // lower_bound yields the first entry not below Footnote, which may belong to another footnote,
  // so the address is compared again before the entry is returned.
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
  FEndnotes.reset();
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
  // The footnotes of the document and of the documents inside its items (table cells).
  std::function<void(TCustomQLData&, int32_t)> Collect = [&](TCustomQLData& Data, int32_t Depth) {
    for (int32_t i = 0; i < Data.ItemCount(); ++i) {
      TCustomQLItemInfo* Item = Data.GetItem(i);
      auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(Item);
      if (!Note) {
        // The walk stops 256 levels down, which bounds the recursion. Note items are not searched
        // themselves, so a footnote inside a note's body gets no document here.
        if (Depth < 256)
          for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
            Collect(*Sub, Depth + 1);
        continue;
      }
      if (Note->StyleNo != qlsFootnote) continue;
      if (!List) List = std::make_unique<TQLFootnoteList>();
      auto Doc = std::make_unique<TQLFootnotePtblQLData>(*this, *Note, D);
      // Its background is the page's: it has no colour of its own.
      Doc->ParentDrawsBack = true;
      Doc->Transparent = true;
      Doc->FColor = clNone;
      Doc->Left = D.TmpMNormal.Left;
      Doc->Width = ClientWidth() - D.TmpMNormal.Left - D.TmpMNormal.Right;
      Doc->Format_(false, true, false, 0, *Canvas, false, true, false, false, false);
      List->Add(std::move(Doc));
    }
  };
  Collect(D, 0);
  if (!List) return;
  List->SortByFootnotes();
  // The move destroys the documents of an earlier list, so no page may still point to them by now;
  // FreeNotesLists releases the page lists for that reason.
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
  // Walks from the highest number to the lowest, since only the bottom edge is known at the start.
  // With page height 1000, bottom margin 100 and heights 50 and 30 for notes 1 and 2, Bottom
  // starts at 900, note 2 gets Top 870 and note 1 gets 820.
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
    // T is the smallest Top that leaves room for the text and the separator band. With a top
    // margin of 100, TmpTMPix 0, text 750 high, no print start and a band of 20, T is 870, so a
    // first footnote at 820 moves down by 50.
    const int32_t T = D.GetTmpMForPage(n).Top + D.TmpTMPix + Page.DocumentHeight +
                      (n == 1 ? D.GetPrintStartAt() : 0) + FNoteSeparatorHeight;
    const int32_t First = (*List)[0]->Top;
    if (First >= T) continue;
    // One shift for the whole stack keeps the footnotes from overlapping; the last one, which
    // ended at the bottom margin, then reaches into it.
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
  // Half the band up puts the line midway between the text and the notes. With h 20, Left 140 and
  // W 200 it runs from 150 to 320, indented at both ends.
  Y -= h / 2;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  GI.MoveTo(Canvas, Left + h / 2, Y);
  GI.LineTo(Canvas, Left + W - h, Y);
  Pen.SetColor(OldColor);
  Pen.SetWidth(OldWidth);
  Pen.SetStyle(OldStyle);
}

void TCustomPrintableQL::DrawFootnotes(int32_t PageNo, TCanvas& Canvas, bool ForMetafile) {
  TCustomMainPtblQLData& D = MainData();
  if (!D.Pages || PageNo < 1 || PageNo > D.Pages->Count()) return;
  TQLFootnoteRefList* List = (*D.Pages)[PageNo - 1].FootnoteQLDataList.get();
  if (!List || List->Count() == 0) return;
  int32_t Min = 0, Max = -1;
  D.GetPrintableItemsRange(Min, Max);
  // A footnote prints when the item of its reference lies in the printable range.
  auto Printable = [&](const TQLFootnotePtblQLData* Doc) {
    const TCustomMultiPagePtblQLData* Where = Doc->FootnoteItemQLData;
    // Only a reference standing directly in the main document can be tested against the range. One
    // in a table cell has a draw item number that belongs to another document, so its footnote
    // prints regardless.
    if (Where != &D || Doc->FootnoteDItemNo < 0 || Doc->FootnoteDItemNo >= D.DrawItems.Count())
      return true;
    const int32_t ItemNo = D.DrawItems[Doc->FootnoteDItemNo]->ItemNo;
    return ItemNo >= Min && (Max < 0 || ItemNo <= Max);
  };
  for (TQLFootnotePtblQLData* Doc : List->Items())
    if (Printable(Doc)) Doc->DrawAt(Canvas, D, PageNo, ForMetafile);
  if (Printable((*List)[0])) DrawNoteSeparatorAbove(PageNo, (*List)[0]->Top, Canvas, false);
}

void TCustomPrintableQL::ApplyLayoutInfo(const TQLLayoutInfo& Layout) {
  TCustomQuillet::ApplyLayoutInfo(Layout);
  TCustomQLData& D = Data();
  if (Layout.FirstParaAborted != 0) {
    D.State.Include(qlstFirstParaAborted);
    D.FirstParaListNo = Layout.FirstMarkerListNo;
    D.FirstParaLevel = Layout.FirstMarkerLevel;
  } else {
    D.State.Exclude(qlstFirstParaAborted);
    D.FirstParaListNo = D.FirstParaLevel = -1;
  }
  if (Layout.LastParaAborted != 0)
    D.State.Include(qlstLastParaAborted);
  else
    D.State.Exclude(qlstLastParaAborted);
}

int32_t TCustomPrintableQL::FormatEndnotes(int32_t& EndAt) {
  // Dropped ahead of the early returns, so that DrawEndnotes cannot show endnotes of an earlier
  // run. Without pages or a canvas, EndAt stays as it was passed in.
  FEndnotes.reset();
  TCustomMainPtblQLData& D = MainData();
  TCanvas* Canvas = D.GetCanvas();
  if (!D.Pages || D.Pages->Count() == 0 || !Canvas) return 0;
  int32_t N = D.Pages->Count();
  auto AreaHeight = [&](int32_t n) {
    const TRect M = D.GetTmpMForPage(n);
    return D.GetPageHeight() - (D.TmpTMPix + D.TmpBMPix + M.Top + M.Bottom);
  };
  const int32_t Sep = FNoteSeparatorHeight;
  int32_t A = AreaHeight(N);
  const TQLFootnoteRefList* Notes = (*D.Pages)[N - 1].FootnoteQLDataList.get();
  // Heights here count from the top of the text area. Footnotes on the last text page lower the
  // limit to where their separator band begins: a first Top of 820, a band of 20 and a top margin
  // of 100 leave 700 when TmpTMPix and TmpBMPix are 0.
  int32_t MaxHeight = A;
  if (Notes && Notes->Count() > 0)
    MaxHeight = (*Notes)[0]->Top - Sep - D.GetTmpMForPage(N).Top - D.TmpTMPix - D.TmpBMPix;
  // The endnotes of the main document in document order; hidden ones are not printed.
  std::vector<TCustomQLNoteItemInfo*> Ends;
  for (int32_t i = 0; !IgnoreEndnotes() && i < D.ItemCount(); ++i) {
    auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(D.GetItem(i));
    if (Note && Note->StyleNo == qlsEndnote && !Note->Hidden) Ends.push_back(Note);
  }
  if (Ends.empty()) {
    // Footnotes fill the page down to its bottom margin, so the last page counts as used in full.
    if (Notes && Notes->Count() > 0) EndAt = A;
    return 0;
  }
  auto List = std::make_unique<TQLEndnoteList>();
  int32_t Pos = EndAt + Sep;
  // The entry for the last text page waits until the first endnote has been tried there: it stays
  // (0, 1) if that one fits, else (-1, -1) goes in first.
  TQLEndnotePage Pending{0, 1};
  bool HasPending = true;
  for (TCustomQLNoteItemInfo* E : Ends) {
    auto Doc = std::make_unique<TQLEndnotePtblQLData>(*this, *E);
    Doc->Format_(false, true, false, 0, *Canvas, false, true, false, false, false);
    int32_t H = MaxHeight - Pos;
    if (!Doc->CanPlaceFirstPageHere(H, false, D.PrnSad, false, false)) {
      // It starts on a page of its own, under a full-width separator.
      ++N;
      A = AreaHeight(N);
      MaxHeight = A;
      Pos = Sep;
      Doc->FromNewPage = true;
      if (HasPending) List->Pages.push_back({-1, -1});
      Pending = {List->Count(), 1};
      HasPending = true;
    }
    if (HasPending) List->Pages.push_back(Pending);
    HasPending = false;
    // The first page starts under whatever came before, a following one under just the separator
    // band. The local StartAt below is carried from one FormatNextPage call to the next and is not
    // this field.
    Doc->StartAt = Pos;
    Doc->NextStartAt = Sep;
    int32_t i = 0, StartAt = 0, Height = MaxHeight;
    int64_t StartY = 0, Y = 0;
    bool Splitting = false;
    TQLFootnoteRefListPtr None;
    const int32_t Count = Doc->DrawItems.Count();
    // k is the endnote's own page number, N the printout's. Margins can differ by page, so the
    // height is worked out again for each added page.
    for (int32_t k = 1; k <= Count + 1; ++k) {
      if (k > 1) {
        ++N;
        A = AreaHeight(N);
        MaxHeight = Height = A;
        List->Pages.push_back({List->Count(), k});
      }
      const int32_t Before = i;
      Doc->FormatNextPage(i, StartAt, StartY, Y, Splitting, Height, None, false);
      if (i >= Count) break;
      // Every call places at least one line; one that did not would never end.
      if (i == Before && !Splitting && Doc->Pages->Count() < k + 1) break;
    }
    if (Count == 0) Doc->EndAt = Doc->StartAt;  // an empty endnote takes no room
    Pos = Doc->EndAt;
    List->Add(std::move(Doc));
  }
  EndAt = Pos;
  FEndnotes = std::move(List);
  // Entry 0 is the last text page, which already exists. If endnote 0 fits there, endnote 1 starts
  // under it and needs a second page, and endnote 2 opens a new one, Pages holds (0, 1), (1, 2),
  // (2, 1) and the result is 2.
  return static_cast<int32_t>(FEndnotes->Pages.size()) - 1;
}

void TCustomPrintableQL::DrawEndnotes(int32_t GlobalPageNo, int32_t PageNo, TCanvas& Canvas,
                                      bool ForMetafile) {
  if (!FEndnotes || PageNo < 0 || PageNo >= static_cast<int32_t>(FEndnotes->Pages.size())) return;
  const TQLEndnotePage Entry = FEndnotes->Pages[size_t(PageNo)];
  if (Entry.Index < 0 || Entry.Index >= FEndnotes->Count()) return;
  TQLEndnotePtblQLData* Doc = (*FEndnotes)[Entry.Index];
  TCustomMainPtblQLData& D = MainData();
  // Short under the text of the last page; full width at the top of a page.
  if (PageNo == 0 || Entry.Page > 1 || Doc->FromNewPage) {
    const int32_t Y = D.GetTmpMForPage(GlobalPageNo).Top + D.TmpTMPix +
                      (Entry.Page > 1 ? Doc->NextStartAt : Doc->StartAt);
    DrawNoteSeparatorAbove(GlobalPageNo, Y, Canvas, Entry.Page > 1 || Doc->FromNewPage);
  }
  Doc->DrawPage(Entry.Page, GlobalPageNo, Canvas, ForMetafile);
  if (Doc->Pages->Count() > Entry.Page) return;
  // The endnotes that start under this one on the same page.
  for (int32_t j = Entry.Index + 1; j < FEndnotes->Count(); ++j) {
    TQLEndnotePtblQLData* Next = (*FEndnotes)[j];
    // An entry names just the first endnote of its page, so the others are found by walking on.
    // For entries (0, 1), (1, 2), (2, 1), page 0 draws endnotes 0 and 1 and stops because 1 has a
    // second page; page 1 draws the rest of 1 and stops at 2, which has FromNewPage set.
    if (Next->FromNewPage) break;
    Next->DrawPage(1, GlobalPageNo, Canvas, ForMetafile);
    if (Next->Pages->Count() > 1) break;
  }
}

}  // namespace vellumo::rtf
