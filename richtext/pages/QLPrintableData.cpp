#include "richtext/pages/QLPrintableData.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLImagePrint.h"
#include "richtext/pages/QLPrintableViewer.h"
#include "richtext/pages/QLRectPrintableData.h"
#include "richtext/tables/QLBackLayers.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/print/QLTableCellPrint.h"

namespace vellumo::rtf {

// ---- pages

void TQLPageInfo::Assign(const TQLPageInfo& Source) {
  StartY = Source.StartY;
  StartDrawItemNo = Source.StartDrawItemNo;
  StartPart = Source.StartPart;
  StartY2 = Source.StartY2;
  DocumentHeight = Source.DocumentHeight;
  FootnoteQLDataList.reset();
  if (Source.FootnoteQLDataList)
    FootnoteQLDataList = std::make_unique<TQLFootnoteRefList>(*Source.FootnoteQLDataList);
}

TQLPageInfo& TQLPageCollection::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw EQLListError("List index out of bounds (" + std::to_string(Index) + ")");
  return *FItems[size_t(Index)];
}

TQLPageInfo& TQLPageCollection::Add() {
  FItems.push_back(std::make_unique<TQLPageInfo>());
  return *FItems.back();
}

// ---- TCustomPrintableQLData

void TCustomPrintableQLData::GetDrawItemsRange(int32_t, int32_t& StartNo, int32_t& EndNo,
                                               int32_t& Part) {
  StartNo = 0;
  EndNo = DrawItems.Count() - 1;
  Part = -1;
}

void TCustomPrintableQLData::GetPrintableItemsRange(int32_t& MinItemNo, int32_t& MaxItemNo) {
  MinItemNo = 0;
  MaxItemNo = ItemCount() - 1;
}

int32_t TCustomPrintableQLData::ParaSpaceBefore(int32_t ItemNo) {
  TQLStyle* S = GetQLStyle();
  if (!S || ItemNo < 0 || ItemNo >= ItemCount()) return 0;
  const TQLScreenAndDevice SaD = GetScreenAndDevice();
  return S->GetAsDevicePixelsY(S->ParaStyles()[GetItem(ItemNo)->ParaNo].GetSpaceBefore(), &SaD);
}

int32_t TCustomPrintableQLData::ParaSpaceAfter(int32_t ItemNo) {
  TQLStyle* S = GetQLStyle();
  if (!S || ItemNo < 0 || ItemNo >= ItemCount()) return 0;
  const TQLScreenAndDevice SaD = GetScreenAndDevice();
  return S->GetAsDevicePixelsY(S->ParaStyles()[GetItem(ItemNo)->ParaNo].GetSpaceAfter(), &SaD);
}

TQLFootnotePtblQLData* TCustomPrintableQLData::GetFootnoteData(const TCustomQLItemInfo* Footnote) {
  auto* Viewer = dynamic_cast<TCustomPrintableQL*>(&Quillet());
  return Viewer ? Viewer->GetFootnoteQLData(Footnote) : nullptr;
}

int32_t TCustomPrintableQLData::GetNoteSeparatorHeight() {
  auto* Viewer = dynamic_cast<TCustomPrintableQL*>(&Quillet());
  return Viewer ? Viewer->NoteSeparatorHeight() : 0;
}

// ---- page fields

std::u16string TCustomPrintableQLData::PageFieldText(TCustomQLPageNumberItemInfo& Field,
                                                     int32_t DispPageNo, int32_t PageCount) {
  if (Field.StyleNo == qlsPageCount) {
    const std::string N = std::to_string(std::max(PageCount, 1));
    return std::u16string(N.begin(), N.end());
  }
  return QLGetPageNumberText(DispPageNo, Field.NumberType);
}

void QLChangeDItemWidth(TCustomQLFormattedData& Data, int32_t DItemNo, int32_t NewWidth) {
  TQLDrawLines& DrawItems = Data.DrawItems;
  const int32_t N = DrawItems.Count();
  TQLStyle* Sheet = Data.GetQLStyle();
  if (DItemNo < 0 || DItemNo >= N || !Sheet) return;
  TQLDrawLineInfo* Changed = DrawItems[DItemNo];
  const int32_t Delta = NewWidth - Changed->Width;
  if (Delta == 0) return;
  int32_t First = DItemNo, Last = DItemNo;
  while (First > 0 && !DrawItems[First]->FromNewLine) --First;
  while (Last + 1 < N && !DrawItems[Last + 1]->FromNewLine) ++Last;
  const int32_t ParaNo = Data.GetItem(Changed->ItemNo)->ParaNo;
  const TParaInfo& Para = Sheet->ParaStyles()[ParaNo];
  const bool RTL = Data.GetParaBiDiMode(ParaNo) == qlbdRightToLeft;
  TQLAlignment Align = Para.Alignment;
  const bool LastLineOfPara = Last + 1 >= N || DrawItems[Last + 1]->FromNewPara;
  if ((Align == qlaJustify || Align == qlaDistribute) && LastLineOfPara) {
    switch (Para.LastLineAlignment) {
      case qlllaLeft:
        Align = qlaLeft;
        break;
      case qlllaRight:
        Align = qlaRight;
        break;
      case qlllaCenter:
        Align = qlaCenter;
        break;
      case qlllaJustify:
        break;
      default:
        Align = RTL ? qlaRight : qlaLeft;
    }
  }
  // Floating objects keep their own boxes; the line's other draw items move.
  std::vector<TQLDrawLineInfo*> Line;
  for (int32_t k = First; k <= Last; ++k)
    if (!dynamic_cast<const TQLFloatingDrawLineInfo*>(DrawItems[k])) Line.push_back(DrawItems[k]);
  std::stable_sort(
      Line.begin(), Line.end(),
      [](const TQLDrawLineInfo* a, const TQLDrawLineInfo* b) { return a->Left < b->Left; });
  // A justified line gives up (or takes) the difference from the stretch of its spaces, each
  // stretched draw item in proportion to its stretch and at most all of it.
  int32_t Absorbed = 0;
  std::vector<int32_t> Give(Line.size(), 0);
  if (Align == qlaJustify || Align == qlaDistribute) {
    int64_t Total = 0;
    for (const TQLDrawLineInfo* D : Line)
      if (D != Changed && D->GetSpaceCount() != 0)
        Total += std::max(D->Width - D->GetTextWidth(), 0);
    if (Total > 0) {
      // Shares of what is left over the stretch left, so that the shares add up exactly.
      int64_t Rest = Delta;
      for (size_t k = 0; k < Line.size() && Total > 0; ++k) {
        const TQLDrawLineInfo* D = Line[k];
        if (D == Changed || D->GetSpaceCount() == 0) continue;
        const int64_t Stretch = std::max(D->Width - D->GetTextWidth(), 0);
        int64_t G = Rest * Stretch / Total;
        if (G > Stretch) G = Stretch;
        Total -= Stretch;
        Rest -= G;
        Give[k] = static_cast<int32_t>(G);
        Absorbed += Give[k];
      }
    } else
      Align = RTL ? qlaRight : qlaLeft;
  }
  // Each draw item moves by what the draw items before it grew; then the line moves back by
  // what its alignment puts on the left.
  int32_t Grown = 0;
  for (size_t k = 0; k < Line.size(); ++k) {
    TQLDrawLineInfo* D = Line[k];
    D->Left += Grown;
    if (D == Changed) {
      D->Width = NewWidth;
      Grown += Delta;
    } else if (Give[k] != 0) {
      D->Width -= Give[k];
      Grown -= Give[k];
    }
  }
  int32_t Back = 0;
  if (Align == qlaRight || Align == qlaJustify || Align == qlaDistribute)
    Back = Grown;
  else if (Align == qlaCenter)
    Back = Grown / 2;
  if (Back != 0)
    for (TQLDrawLineInfo* D : Line) D->Left -= Back;
}

void TCustomPrintableQLData::AdjustItemsPrintingWidth(int32_t FirstDrawItemNo,
                                                      int32_t LastDrawItemNo, int32_t DispPageNo,
                                                      int32_t PageCount) {
  if (TCanvas* Canvas = GetCanvas())
    QLAdjustItemsPrintingWidth(*this, *Canvas, FirstDrawItemNo, LastDrawItemNo, DispPageNo,
                               PageCount);
}

void TCustomPrintableQLData::PaintItemsOnPage(TCanvas& Canvas, TQLStyleDrawing& Drawing,
                                              TCanvas* Measure, int32_t XOffs, int32_t YOffs,
                                              int32_t GlobalPageNo, bool ForMetafile) {
  if (Measure)
    QLAdjustItemsPrintingWidth(*this, *Measure, 0, DrawItems.Count() - 1,
                               GetDispPageNo(GlobalPageNo), GetPrintPageCount());
  // Draw items From..To (all of them when From is negative) through the page painter.
  auto PaintRun = [&](int32_t From, int32_t To) {
    TQLPaintOptions Opt;
    Opt.XOffs = XOffs;
    Opt.YOffs = YOffs;
    QLSetPagePaintOptions(Opt, *this, Canvas, ForMetafile);
    if (From >= 0) {
      if (From > To) return;
      Opt.MinDItemNo = From;
      Opt.MaxDItemNo = To;
      Opt.RangeOnly = true;
    }
    TQLPagePainter(*this, Drawing, Opt, GlobalPageNo).Paint(Canvas);
  };
  // Tables print through their own draw items, whole, as on a page of the main text: their
  // cells then show this page's number and the page count in their page fields (a footer's
  // "Page 1 of 7" in a table cell). The draw items between them go to the painter in runs.
  int32_t RunStart = 0;
  bool Split = false;
  for (int32_t j = 0; j < DrawItems.Count(); ++j) {
    TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DrawItems[j]);
    if (!M) continue;
    const TQLDrawLineInfo* D = DrawItems[j];
    Split = true;
    PaintRun(RunStart, j - 1);
    if (!M->PrintPart(Canvas, D->GetObjectLeft() - XOffs, ClampTo<int32_t>(D->Top - YOffs), -1, *this, j,
                      GlobalPageNo, ForMetafile))
      PaintRun(j, j);
    RunStart = j + 1;
  }
  if (Split)
    PaintRun(RunStart, DrawItems.Count() - 1);
  else
    PaintRun(-1, -1);
}

bool TCustomPrintableQLData::PrintsThroughBitmap(const TCustomQLItemInfo& Item) {
  TCustomPrintableQLData& Root = PageRoot();
  if (Root.DrawingPreview && Root.AllowTransparentDrawing()) return false;
  const TQLStyle* Sheet = GetQLStyle();
  return Root.NoMetafiles() ? Item.GetBoolValueEx(qlbpPrintToBMPIfNoMetafiles, Sheet)
                            : Item.GetBoolValueEx(qlbpPrintToBMP, Sheet);
}

void TCustomPrintableQLData::DrawBackToBitmap(TBitmap& Bmp, int32_t ItemNo) {
  DrawBackToBitmap(Bmp, *this, ItemNo);
}

void TCustomPrintableQLData::DrawBackToBitmap(TBitmap& Bmp, TCustomQLFormattedData& Doc,
                                              int32_t ItemNo, const TRect* CanvasBox) {
  const TQLStyle* Sheet = GetQLStyle();
  const TRect All{0, 0, Bmp.GetWidth(), Bmp.GetHeight()};
  if (All.IsEmpty()) return;
  const TQLBackgroundRect* Back = nullptr;
  if (Sheet && ItemNo >= 0 && ItemNo < Doc.ItemCount()) {
    const int32_t ParaNo = Doc.GetItem(ItemNo)->ParaNo;
    if (ParaNo >= 0 && ParaNo < Sheet->ParaStyles().Count())
      Back = &Sheet->ParaStyles()[ParaNo].Background();
  }
  TCanvas& C = Bmp.Canvas();
  // An opaque paragraph background hides everything behind it.
  if (Back && Back->Color != clNone && Back->Opacity >= 100000) {
    C.FillColorRect(All, ColorToRGB(Back->Color));
    return;
  }
  // The layers behind an item of a table cell: the cell's colour over the table's colour over
  // what lies behind the table.
  TQLTableCellData* Cell = dynamic_cast<TQLTableCellData*>(&Doc);
  if (!Cell)
    if (auto* Copy = dynamic_cast<TCellPtblQLData*>(&Doc)) Cell = &Copy->Cell();
  TQLTableItemInfo* Table = Cell ? Cell->GetTable() : nullptr;
  if (Table && Table->GetCell(Cell->FCachedRow, Cell->FCachedCol) != Cell) Table = nullptr;
  TColor Own = clNone, TableColor = clNone;
  int32_t OwnOpacity = 0, TableOpacity = 0;
  if (Table) {
    Own = Table->GetCellColor(Cell->FCachedRow, Cell->FCachedCol, false, false);
    OwnOpacity = Own == clNone ? 0 : Cell->Opacity;
    TableColor = Table->GetColor(qltcColor);
    TableOpacity = TableColor == clNone ? 0 : Table->Opacity;
  }
  // The page under everything, unless an opaque layer covers it: the page background
  // picture where it stands under the item (CanvasBox: the place of the bitmap on the page
  // canvas), else the page colour, else white.
  if (OwnOpacity < 100000 && TableOpacity < 100000) {
    const TColor PageColor = PageRoot().GetColor();
    C.FillColorRect(All, PageColor == clNone ? clWhite : ColorToRGB(PageColor));
    if (CanvasBox && !CanvasBox->IsEmpty()) PageRoot().DrawPageBackgroundInto(Bmp, *CanvasBox);
  }
  TQLGraphicInterface* GI = Sheet ? &const_cast<TQLStyle*>(Sheet)->GraphicInterface() : nullptr;
  // The layers over the paper, from the bottom up. First the colours of the rectangles Doc is
  // drawn in (a text box holding a table, a footnote), outermost first: they lie between the
  // paper and the table.
  std::vector<TQLBackLayer> Layers;
  std::vector<TRectPtblQLData*> Rects;
  for (auto* R = dynamic_cast<TRectPtblQLData*>(&Doc); R && Rects.size() < 256;
       R = dynamic_cast<TRectPtblQLData*>(&R->ParentPrintData()))
    Rects.push_back(R);
  const TQLColorMode Mode = PageRoot().GetColorMode();
  for (auto It = Rects.rbegin(); It != Rects.rend(); ++It)
    if ((*It)->GetColor() != clNone)
      Layers.push_back({QLGetBackColorForMode((*It)->GetColor(), Mode), (*It)->GetColorOpacity()});
  // Then the table's colour, the cell's colour, and the paragraph's colour over all that.
  Layers.push_back({TableColor, TableOpacity});
  Layers.push_back({Own, OwnOpacity});
  if (Back && Back->IsSemitransparent()) Layers.push_back({Back->Color, Back->Opacity});
  QLDrawBackLayers(C, GI, All, Layers);
}

void TCustomPrintableQLData::DrawPageBackgroundInto(TBitmap& Bmp, const TRect& CanvasBox) {
  (void)Bmp;
  (void)CanvasBox;
}

void TCustomMainPtblQLData::DrawPageBackgroundInto(TBitmap& Bmp, const TRect& CanvasBox) {
  TQLStyle* Style = GetQLStyle();
  TQLBackground* Back = GetPageBackground();
  if (!Style || !Back || !FPageSheetValid || FPageSheet.IsEmpty() || CanvasBox.IsEmpty()) return;
  // The bitmap stands for CanvasBox of the page canvas at its own size: the paper's place
  // and the picture's scale follow that proportion.
  const double SX = double(Bmp.GetWidth()) / CanvasBox.Width();
  const double SY = double(Bmp.GetHeight()) / CanvasBox.Height();
  auto X = [&](int32_t V) { return static_cast<int32_t>(std::lround((V - CanvasBox.Left) * SX)); };
  auto Y = [&](int32_t V) { return static_cast<int32_t>(std::lround((V - CanvasBox.Top) * SY)); };
  const TRect Full{X(FPageSheet.Left), Y(FPageSheet.Top), X(FPageSheet.Right), Y(FPageSheet.Bottom)};
  TQLScreenAndDevice Sad = GetScreenAndDevice();
  Sad.ppixDevice = std::max(1, static_cast<int32_t>(std::lround(Sad.ppixDevice * SX)));
  Sad.ppiyDevice = std::max(1, static_cast<int32_t>(std::lround(Sad.ppiyDevice * SY)));
  TColor Color = Transparent ? clNone : GetColor();
  if (Color != clNone) Color = ColorToRGB(QLGetBackColorForMode(Color, GetColorMode()));
  Back->Print(Bmp.Canvas(), TRect{0, 0, Bmp.GetWidth(), Bmp.GetHeight()}, Full, Sad, Color, 100000,
              true, Style->GraphicInterface());
}

int32_t QLPrintBitmapSide(int32_t Shown, int32_t Own) {
  return std::min(Shown, std::max(Own, 4096));
}

void QLDrawOrPrintGraphic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          const TQLScreenAndDevice* Sad, TBitmap& Bmp, bool Stretch,
                          TQLGraphicInterface& GI) {
  if (Bmp.Empty()) return;
  if (Width < 0) Width = Bmp.GetWidth();
  if (Height < 0) Height = Bmp.GetHeight();
  if (Sad) {
    Width = QLScreenToDeviceX(Width, Sad);
    Height = QLScreenToDeviceY(Height, Sad);
  }
  const TRect R = vellumo::Bounds(X, Y, Width, Height);
  if (R.IsEmpty()) return;
  if (Stretch)
    GI.StretchDrawBitmap(Canvas, R, Bmp);
  else
    GI.PrintBitmap(Canvas, R, Bmp);
}

void QLSetPagePaintOptions(TQLPaintOptions& Opt, TQLControlData& Data, TCanvas& Canvas,
                           bool ForMetafile) {
  Opt.PrintMode = true;
  Opt.ForMetafile = ForMetafile;
  // The margins are screen pixels, laid out at the page canvas's resolution.
  const TQLScreenAndDevice SaD = QLCanvasScreenAndDevice(Canvas);
  Opt.LeftMargin = QLScreenToDeviceX(Data.GetLeftMargin(), &SaD);
  Opt.RightMargin = QLScreenToDeviceX(Data.GetRightMargin(), &SaD);
  Opt.AreaWidth = Data.GetWidth();
  // A printout's colour mode, its printed items, and its listeners for hyperlinks and
  // checkpoints rule every document drawn on its pages.
  if (auto* P = dynamic_cast<TCustomPrintableQLData*>(&Data)) {
    TCustomPrintableQLData& Root = P->PageRoot();
    Opt.ColorMode = Root.GetColorMode();
    P->GetPrintableItemsRange(Opt.MinItemNo, Opt.MaxItemNo);
    Opt.OnHyperlink = [&Root](TCustomQLFormattedData& Doc, int32_t ItemNo, const TRect& Box) {
      Root.DrawHyperlink(Doc, ItemNo, Box);
    };
    Opt.OnCheckpoint = [&Root](TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X, int32_t Y) {
      Root.DrawCheckpoint(Doc, ItemNo, X, Y);
    };
  }
}

void QLAdjustItemsPrintingWidth(TCustomQLFormattedData& Data, TCanvas& Canvas,
                                int32_t FirstDrawItemNo, int32_t LastDrawItemNo, int32_t DispPageNo,
                                int32_t PageCount) {
  TQLStyle* Sheet = Data.GetQLStyle();
  if (!Sheet || Sheet->TextStyles().Count() == 0) return;
  TQLDrawLines& DrawItems = Data.DrawItems;
  const int32_t First = std::max(FirstDrawItemNo, 0);
  const int32_t Last = std::min(LastDrawItemNo, DrawItems.Count() - 1);
  // Measured as the line breaker measures them: through a font cache on the format canvas.
  std::unique_ptr<TQLFontInfoCacheFast> Cache;
  for (int32_t j = First; j <= Last; ++j) {
    TQLDrawLineInfo* D = DrawItems[j];
    if (D->ItemNo < 0 || D->ItemNo >= Data.ItemCount()) continue;
    auto* Field = dynamic_cast<TCustomQLPageNumberItemInfo*>(Data.GetItem(D->ItemNo));
    if (!Field || dynamic_cast<const TQLFloatingDrawLineInfo*>(D)) continue;
    const std::u16string Text =
        TCustomPrintableQLData::PageFieldText(*Field, DispPageNo, PageCount);
    if (!Cache)
      Cache = std::make_unique<TQLFontInfoCacheFast>(&Data, *Sheet, Canvas, Canvas, false);
    const int32_t StyleNo = std::clamp(Field->TextStyleNo, 0, Sheet->TextStyles().Count() - 1);
    TQLFontInfoCacheItem& F = Cache->GetItem(StyleNo);
    const int32_t W = Text.empty() ? 0
                                   : Sheet->GraphicInterface()
                                         .TextSize(*F.Canvas, Text.data(),
                                                   static_cast<int32_t>(Text.size()), true, false)
                                         .cx;
    QLChangeDItemWidth(Data, j, W);
  }
}

// ---- items printed through draw items of their own (tables)

bool TCustomPrintableQLData::Format_(bool OnlyResized, bool ForceFormat, bool NoScroll,
                                     int32_t depth, TCanvas& Canvas, bool OnlyTail, bool NoCaching,
                                     bool Reformatting, bool CallOnFormat, bool AbsRotation) {
  const bool Done =
      TQuilletQLData::Format_(OnlyResized, ForceFormat, NoScroll, depth, Canvas, OnlyTail,
                              NoCaching, Reformatting, CallOnFormat, AbsRotation);
  if (Done) {
    FColumnMoves.clear();
    CreatePrintingDrawItems();
  }
  return Done;
}

void TCustomPrintableQLData::CreatePrintingDrawItems() {
  const TQLScreenAndDevice SaD = GetScreenAndDevice();
  for (int32_t j = 0; j < DrawItems.Count(); ++j) {
    const TQLDrawLineInfo* Old = DrawItems[j];
    if (Old->IsSplittable() || Old->ItemNo < 0 || Old->ItemNo >= ItemCount()) continue;
    TCustomQLItemInfo* Item = GetItem(Old->ItemNo);
    std::unique_ptr<TQLDrawLineInfo> New;
    if (auto* Table = dynamic_cast<TQLTableItemInfo*>(Item)) {
      New = Table->CreatePrintingDrawItem(*this, SaD);
    } else if (auto* Picture = dynamic_cast<TQLGraphicItemInfo*>(Item);
               Picture && !dynamic_cast<const TQLFloatingDrawLineInfo*>(Old) &&
               ColumnRunOf(Old->ItemNo) < 0 &&
               TQLMultiImagePrintInfo::CanPrintInParts(*Picture, *this)) {
      // A picture that may be cut prints in slices across pages.
      New = std::make_unique<TQLMultiImagePrintInfo>(*Picture, *this);
    }
    if (!New) continue;
    New->SetExtraSpaceAbove(Old->GetExtraSpaceAbove());
    New->SetExtraSpaceBelow(Old->GetExtraSpaceBelow());
    New->Left = Old->Left;
    New->Top = Old->Top;
    New->Width = Old->Width;
    New->Height = Old->Height;
    New->ItemNo = Old->ItemNo;
    New->FromNewLine = Old->FromNewLine;
    New->FromNewPara = Old->FromNewPara;
    New->FloatingAboveUsed = Old->FloatingAboveUsed;
    DrawItems.Delete(j);
    DrawItems.Insert(j, std::move(New));
  }
}

// ---- columns

void TCustomPrintableQLData::SetColumnRuns(std::vector<TColumnRun> Runs) {
  FColumnRuns.clear();
  const int32_t N = ItemCount();
  for (const TColumnRun& Asked : Runs) {
    TColumnRun Run = Asked;
    // Runs must stand in the document, in order.
    if (Run.FirstItemNo < 0 || Run.FirstItemNo >= N) continue;
    if (!FColumnRuns.empty() && Run.FirstItemNo <= FColumnRuns.back().FirstItemNo) continue;
    Run.Count = std::clamp(Run.Count, 1, 255);
    Run.GapTw = std::clamp(Run.GapTw, 0, 31680);
    FColumnRuns.push_back(Run);
  }
}

int32_t TCustomPrintableQLData::ColumnRunOf(int32_t ItemNo) const {
  if (FColumnRuns.empty()) return -1;
  const auto It = std::upper_bound(
      FColumnRuns.begin(), FColumnRuns.end(), ItemNo,
      [](int32_t No, const TColumnRun& R) { return No < R.FirstItemNo; });
  if (It == FColumnRuns.begin()) return -1;
  const int32_t Run = static_cast<int32_t>(It - FColumnRuns.begin()) - 1;
  return FColumnRuns[size_t(Run)].Count > 1 ? Run : -1;
}

void TCustomPrintableQLData::ColumnGeometry(int32_t Run, int32_t TextWidth, int32_t& Count,
                                            int32_t& Width, int32_t& Pitch) {
  Count = 1;
  Width = Pitch = std::max(TextWidth, 0);
  if (Run < 0 || Run >= static_cast<int32_t>(FColumnRuns.size())) return;
  const TQLScreenAndDevice SaD = GetScreenAndDevice();
  const int64_t Dpi = std::max(SaD.ppixDevice, 1);
  const int64_t Gap = (int64_t{FColumnRuns[size_t(Run)].GapTw} * Dpi + 720) / 1440;
  const int64_t MinWidth = std::max<int64_t>(Dpi / 2, 1);
  int64_t C = FColumnRuns[size_t(Run)].Count;
  while (C > 1 && (int64_t{Width} - (C - 1) * Gap) / C < MinWidth) --C;
  if (C < 2) return;
  Count = static_cast<int32_t>(C);
  Width = static_cast<int32_t>((int64_t{Width} - (C - 1) * Gap) / C);
  Pitch = static_cast<int32_t>(Width + Gap);
}

int32_t TCustomPrintableQLData::GetLineAreaWidth(int32_t ItemNo, int32_t TextWidth) {
  const int32_t Run = ColumnRunOf(ItemNo);
  if (Run < 0) return TextWidth;
  int32_t Count = 1, Width = TextWidth, Pitch = 0;
  ColumnGeometry(Run, TextWidth, Count, Width, Pitch);
  return Width;
}

bool TCustomPrintableQLData::GetLineColumns(int32_t ItemNo, int32_t TextWidth, int32_t& Count,
                                            int32_t& Width, int32_t& Pitch) {
  ColumnGeometry(ColumnRunOf(ItemNo), TextWidth, Count, Width, Pitch);
  return Count > 1;
}

// ---- TCustomMultiPagePtblQLData

// The caller's loop variables of one FormatNextPage call, with what the call learns.
struct TCustomMultiPagePtblQLData::TLoop {
  int32_t& i;
  int32_t& StartAt;
  int64_t& StartY;
  int64_t& Y;
  bool& Splitting;
  int32_t& MaxHeight;
  TQLFootnoteRefListPtr& Notes;
  bool FootnotesChangeHeight;
  int32_t P = 0;  // the page being formatted (1-based)
  bool PageAdded = false;
  bool IgnorePB = false;
  TQLScreenAndDevice SaD;
  // Columns on the page (kept by the document: a table cut across pages formats the rest of
  // its page in a nested call).
  TColumnPlacing& Col;
  int64_t Bottom() const { return StartY + MaxHeight - StartAt; }
};

namespace {
int64_t PageStart(const TQLPageInfo& Page) {
  return Page.StartPart > 0 ? Page.StartY2 : Page.StartY;
}
}  // namespace

TCustomMultiPagePtblQLData::TCustomMultiPagePtblQLData(TCustomQuillet& Q, bool WithPages)
    : TCustomPrintableQLData(Q) {
  if (WithPages) Pages = std::make_unique<TQLPageCollection>();
}

bool TCustomMultiPagePtblQLData::LineStart(int32_t j) const { return DrawItems[j]->FromNewLine; }

bool TCustomMultiPagePtblQLData::ParaStartAt(int32_t j) const {
  const TQLDrawLineInfo* D = DrawItems[j];
  if (!D->FromNewLine) return false;
  if (j > 0 && DrawItems[j - 1]->ItemNo == D->ItemNo) return false;  // a wrapped line
  return GetItem(D->ItemNo)->ParaStart(false);
}

int32_t TCustomMultiPagePtblQLData::ParaStartAtOrBefore(int32_t j) {
  int32_t Found = -1, Stop = -1;
  if (FParaStartAsked >= 0 && FParaStartAsked <= j) {
    Found = FParaStartFound;
    Stop = FParaStartAsked;
  }
  for (int32_t k = j; k > Stop; --k)
    if (ParaStartAt(k)) {
      Found = k;
      break;
    }
  FParaStartAsked = j;
  FParaStartFound = Found;
  return Found;
}

int64_t TCustomMultiPagePtblQLData::PageTopShowingLine(int32_t b, int64_t Top, int32_t Room) {
  const int32_t N = DrawItems.Count();
  if (b < 0 || b >= N || Room <= 0 || QLAsMultiDrawItem(DrawItems[b])) return Top;
  int64_t TextTop = INT64_MAX, TextBottom = INT64_MIN;
  for (int32_t k = b; k < N && (k == b || !DrawItems[k]->FromNewLine); ++k) {
    const TQLDrawLineInfo* D = DrawItems[k];
    if (dynamic_cast<const TQLFloatingDrawLineInfo*>(D)) continue;
    TextTop = std::min<int64_t>(TextTop, D->Top);
    TextBottom = std::max<int64_t>(TextBottom, D->Top + D->Height);
  }
  if (TextTop > TextBottom || TextBottom - Top <= Room) return Top;
  const int64_t Lower = std::max(Top, std::min(TextTop, TextBottom - Room));
  // Objects of the paragraph (text boxes and side notes anchored in it, pictures, tabs) may
  // be placed from the paragraph's top, which the page would then no longer hold: only a
  // paragraph of text alone, as far as it stands on the page, begins the page lower.
  for (int32_t k = b; k < N; ++k) {
    if ((k > b && ParaStartAt(k)) || DrawItems[k]->Top > Lower + Room) break;
    if (GetItem(DrawItems[k]->ItemNo)->StyleNo < 0) return Top;
  }
  return Lower;
}

const TParaInfo& TCustomMultiPagePtblQLData::ParaOfDrawItem(int32_t j) {
  return GetQLStyle()->ParaStyles()[GetItem(DrawItems[j]->ItemNo)->ParaNo];
}

void TCustomMultiPagePtblQLData::AttachFootnotes(TQLPageInfo& Page, int32_t /*PageNo*/,
                                                 TQLFootnoteRefListPtr& FootnoteQLDataList) {
  if (!IgnoresFootnotes() && FootnoteQLDataList)
    Page.FootnoteQLDataList = std::move(FootnoteQLDataList);
}

TQLFootnotePtblQLData* TCustomMultiPagePtblQLData::FootnoteOfDrawItem(int32_t j) {
  if (IgnoresFootnotes() || j < 0 || j >= DrawItems.Count()) return nullptr;
  const TCustomQLItemInfo* Item = GetItem(DrawItems[j]->ItemNo);
  if (Item->StyleNo != qlsFootnote) return nullptr;
  if (j > 0 && DrawItems[j - 1]->ItemNo == DrawItems[j]->ItemNo) return nullptr;
  return GetFootnoteData(Item);
}

void TCustomMultiPagePtblQLData::UndoColumnMoves(int32_t From) {
  while (!FColumnMoves.empty() && FColumnMoves.back().DrawItemNo >= From) {
    const TColumnMove M = FColumnMoves.back();
    FColumnMoves.pop_back();
    if (M.DrawItemNo >= DrawItems.Count()) continue;
    TQLDrawLineInfo* D = DrawItems[M.DrawItemNo];
    D->Left -= M.Dx;
    D->Top -= M.Dy;
    if (auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D)) {
      F->FloatLeft -= M.Dx;
      F->FloatTop -= M.Dy;
    }
  }
}

int64_t TCustomMultiPagePtblQLData::LineExtent(int32_t i, int32_t& e, bool SpaceAfterAtEnd) {
  const int32_t N = DrawItems.Count();
  // Summed in 64 bits: a line spacing or a space below near the largest number a document
  // states takes a line's bottom past the 32-bit range, as a long document's lines do.
  int64_t Bottom = INT64_MIN;
  e = i;
  for (int32_t k = i; k < N && (k == i || !LineStart(k)); ++k) {
    const TQLDrawLineInfo* D = DrawItems[k];
    Bottom = std::max(Bottom, D->Top + D->Height + D->GetExtraSpaceBelow());
    if (auto* F = dynamic_cast<const TQLFloatingDrawLineInfo*>(D))
      Bottom = std::max<int64_t>(Bottom, F->FloatBottom());
    e = k;
  }
  if (!(SpaceAfterAtEnd && e + 1 < N && !ParaStartAt(e + 1)))
    Bottom += ParaSpaceAfter(DrawItems[e]->ItemNo);
  return Bottom;
}

void TCustomMultiPagePtblQLData::MoveLine(int32_t i, int32_t e, int32_t Dx, int32_t Dy) {
  if (Dx == 0 && Dy == 0) return;
  for (int32_t k = i; k <= e; ++k) {
    TQLDrawLineInfo* D = DrawItems[k];
    D->Left += Dx;
    D->Top += Dy;
    if (auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D)) {
      F->FloatLeft += Dx;
      F->FloatTop += Dy;
    }
    FColumnMoves.push_back({k, Dx, Dy});
  }
}

int64_t TCustomMultiPagePtblQLData::BalanceColumns(TLoop& L, int32_t End) {
  // The run's lines on this page go back where formatting put them (one below the other),
  // then are dealt into the columns again with the least column height that holds them all.
  UndoColumnMoves(L.Col.First);
  // Each line's bottom with its paragraph's space after only below the paragraph's last line
  // (for dealing), and with it always (for the room below the columns: a column that ends
  // inside a paragraph keeps that paragraph's space below it).
  struct TLine {
    int32_t First, Last;
    int64_t Top, Bottom, SpacedBottom;
  };
  std::vector<TLine> Lines;
  for (int32_t s = L.Col.First; s < End;) {
    int32_t e = s;
    const int64_t Bottom = LineExtent(s, e, true);
    Lines.push_back({s, e, GetTopAboveDrawItem(s), Bottom, LineExtent(s, e, false)});
    s = e + 1;
  }
  if (Lines.empty()) return L.Col.Top;
  // The column each line goes to for a column height H, and whether they all fit in H.
  std::vector<int32_t> Column(Lines.size(), 0);
  const auto Deal = [&](int64_t H, bool Keep) {
    int32_t C = 0;
    int64_t Start = Lines[0].Top;
    bool Fits = true;
    for (size_t j = 0; j < Lines.size(); ++j) {
      if (j > 0 && Lines[j].Bottom - Start > H && C + 1 < L.Col.Count) {
        ++C;
        Start = Lines[j].Top;
      }
      if (Lines[j].Bottom - Start > H) Fits = false;
      if (Keep) Column[j] = C;
    }
    return Fits;
  };
  int64_t Hi = std::max<int64_t>(L.Bottom() - L.Col.Top, 0), Lo = 0;
  if (Deal(Hi, false)) {
    // The least height that holds them (Hi always does).
    while (Hi - Lo > 1) {
      const int64_t Mid = Lo + (Hi - Lo) / 2;
      (Deal(Mid, false) ? Hi : Lo) = Mid;
    }
  }
  Deal(Hi, true);
  // Shifts stay within the page.
  int64_t RunBottom = L.Col.Top;
  int32_t Shift = ClampTo<int32_t>(Lines[0].Top - L.Col.Top), C = 0;
  for (size_t j = 0; j < Lines.size(); ++j) {
    if (Column[j] != C) {
      C = Column[j];
      Shift = ClampTo<int32_t>(Lines[j].Top - L.Col.Top);
    }
    MoveLine(Lines[j].First, Lines[j].Last, C * L.Col.Pitch, -Shift);
    RunBottom = std::max(RunBottom, Lines[j].SpacedBottom - Shift);
  }
  L.Col.Bottom = std::max(L.Col.Bottom, RunBottom);
  return RunBottom;
}

bool TCustomMultiPagePtblQLData::PlaceInColumn(TLoop& L, int32_t i) {
  const int32_t Run = ColumnRunOf(DrawItems[i]->ItemNo);
  if (Run != L.Col.Run) {
    if (L.Col.Run >= 0 && Pages->Last().StartDrawItemNo != i) {
      // A section that starts a page ends the columns where they stand; one that goes on on
      // the page (a continuous section) balances the columns above it and begins below them.
      if (!L.IgnorePB && GetItem(DrawItems[i]->ItemNo)->GetPageBreakBefore()) return true;
      L.Col.FlowShift = ClampTo<int32_t>(GetTopAboveDrawItem(i) - BalanceColumns(L, i));
    }
    L.Col.Run = -1;
    int32_t Width = 0;
    if (Run >= 0) ColumnGeometry(Run, TextWidth, L.Col.Count, Width, L.Col.Pitch);
    if (Run >= 0 && L.Col.Count >= 2) {
      L.Col.Run = Run;
      L.Col.Index = L.Col.Lines = 0;
      L.Col.First = i;
      L.Col.Shift = L.Col.FlowShift;
      L.Col.Top = GetTopAboveDrawItem(i) - L.Col.FlowShift;
    }
  }
  int32_t e = i;
  const int64_t Bottom = LineExtent(i, e, false);
  if (L.Col.Run < 0) {
    // One-column text below balanced columns moves up under them.
    MoveLine(i, e, 0, -L.Col.FlowShift);
    return false;
  }
  // Columns fill top to bottom, then left to right; a line too tall for an empty column stays
  // in it, and the last column's overflow ends the page.
  if (Bottom - L.Col.Shift > L.Bottom() && L.Col.Lines > 0 && L.Col.Index + 1 < L.Col.Count) {
    ++L.Col.Index;
    L.Col.Shift = ClampTo<int32_t>(GetTopAboveDrawItem(i) - L.Col.Top);
    L.Col.Lines = 0;
  }
  // A table is not cut across columns: one that does not fit whole in the column it would
  // start in begins the next page, unless it begins the page (there it is cut across pages
  // where it stands).
  if (Bottom - L.Col.Shift > L.Bottom() && (L.Col.Lines > 0 || L.Col.Index > 0 || L.Col.Shift != 0) &&
      QLAsMultiDrawItem(DrawItems[i]))
    return true;
  const int32_t Dy = -L.Col.Shift;
  MoveLine(i, e, L.Col.Index * L.Col.Pitch, Dy);
  ++L.Col.Lines;
  if (Bottom + Dy <= L.Bottom()) L.Col.Bottom = std::max<int64_t>(L.Col.Bottom, Bottom + Dy);
  return false;
}

void TCustomMultiPagePtblQLData::ResetPagination() {
  UndoColumnMoves(0);
  FColumnPlacing = {};
  FParaStartAsked = FParaStartFound = -1;
  TQLFootnoteRefListPtr None;
  int32_t Released = 0;
  for (int32_t j = 0; j < DrawItems.Count(); ++j)
    if (TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DrawItems[j]))
      M->ResetPages(None, Released, false);
  if (Pages) Pages->Clear();
}

int64_t TCustomMultiPagePtblQLData::GetTopAboveDrawItem(int32_t n) {
  const int32_t N = DrawItems.Count();
  if (n < 0 || n >= N) return 0;
  int64_t Top = DrawItems[n]->Top - DrawItems[n]->GetExtraSpaceAbove();
  for (int32_t k = n + 1; k < N && !DrawItems[k]->FromNewLine; ++k)
    Top = std::min(Top, DrawItems[k]->Top - DrawItems[k]->GetExtraSpaceAbove());
  // The paragraph's space before goes with its first line only: a page that continues a
  // paragraph begins at its line.
  if (ParaStartAt(n)) Top -= ParaSpaceBefore(DrawItems[n]->ItemNo);
  return Top;
}

int64_t TCustomMultiPagePtblQLData::GetBottomBelowDrawItem(int32_t n) {
  const int32_t N = DrawItems.Count();
  if (n < 0) return 0;
  if (n >= N) n = N - 1;
  if (n < 0) return 0;
  int64_t Bottom = INT64_MIN;
  for (int32_t k = n; k >= 0; --k) {
    const TQLDrawLineInfo* D = DrawItems[k];
    Bottom = std::max(Bottom, D->Top + D->Height + D->GetExtraSpaceBelow());
    if (auto* F = dynamic_cast<const TQLFloatingDrawLineInfo*>(D))
      Bottom = std::max<int64_t>(Bottom, F->FloatBottom());
    if (D->FromNewLine && !D->FloatingAboveUsed) break;
  }
  return Bottom + ParaSpaceAfter(DrawItems[n]->ItemNo);
}

void TCustomMultiPagePtblQLData::FormatNextPage(int32_t& i, int32_t& StartAt, int64_t& StartY,
                                                int64_t& Y, bool& Splitting, int32_t& MaxHeight,
                                                TQLFootnoteRefListPtr& FootnoteQLDataList,
                                                bool FootnotesChangeHeight) {
  if (ItemCount() == 0 || !Pages || !GetQLStyle()) return;
  TLoop L{i,     StartAt, StartY, Y,  Splitting,  MaxHeight, FootnoteQLDataList,
          FootnotesChangeHeight, 0, false, false, {}, FColumnPlacing};
  L.IgnorePB = IgnorePageBreaks();
  L.SaD = GetScreenAndDevice();
  const int32_t N = DrawItems.Count();
  if (Pages->Count() == 0) {
    FColumnPlacing = {};
    FParaStartAsked = FParaStartFound = -1;
    TQLPageInfo& First = Pages->Add();
    First.StartY = 0;
    First.StartDrawItemNo = 0;
    StartY = 0;
    i = 0;
    StartAt = GetFirstPageStartAt();
    Splitting = false;
  }
  L.P = Pages->Count();
  TQLPageInfo& Cur = Pages->Last();
  // A new page starts with one column.
  if (FColumnPlacing.Page != L.P) FColumnPlacing = TColumnPlacing{L.P};
  // A page of its own that begins with a line: the line shows on it, however much space its
  // paragraph asks above it.
  if (!Splitting && StartAt <= 0 && i < N && i == Cur.StartDrawItemNo && Cur.StartPart == 0 &&
      StartY == Cur.StartY)
    Cur.StartY = StartY = PageTopShowingLine(i, StartY, MaxHeight);

  if (Splitting) {
    TQLMultiDrawItemInfo* D = i < N ? QLAsMultiDrawItem(DrawItems[i]) : nullptr;
    if (!D) {
      Splitting = false;
    } else {
      const int32_t SB = ParaSpaceBefore(D->ItemNo), SA = ParaSpaceAfter(D->ItemNo);
      const bool FirstOnPage = Cur.StartDrawItemNo == i;
      const int32_t PartsBefore = D->FPartsList.Count();
      Y += MaxHeight;
      // Y is a height within the page here.
      const bool GoesOn = D->SplitAt(ClampTo<int32_t>(Y), L.SaD, FirstOnPage, FootnoteQLDataList, MaxHeight,
                                     FootnotesChangeHeight, L.IgnorePB);
      // An item that says it goes on but cut nothing would never end: it ends here.
      if (GoesOn && D->FPartsList.Count() > PartsBefore && D->FPartsList.Count() >= 2) {
        const int32_t n = D->FPartsList.Count();
        const int32_t H = D->FPartsList[n - 2]->Height;
        TQLPageInfo& Next = Pages->Add();
        Next.StartDrawItemNo = i;
        Next.StartY = D->Top - SB;
        Next.StartPart = n;
        AttachFootnotes(Cur, L.P, FootnoteQLDataList);
        if (FirstOnPage) {
          Cur.StartY2 = D->Top + D->Height - H - SB;
          Cur.DocumentHeight = SB + H + SA;
        } else {
          Cur.DocumentHeight = ClampTo<int32_t>((SB + H + D->Top + SA) - PageStart(Cur));
        }
        DoFormatting(L.P, qlpsProceeding);
        StartAt = GetNextPageStartAt();
        StartY = 0;
        Y = StartY - StartAt + Next.StartY - D->Top - SA;
        return;
      }
      if (FirstOnPage) {
        const int32_t H = D->FPartsList.Count() > 0 ? D->FPartsList.Last()->Height : D->Height;
        StartY = D->Top + D->Height - H - SB;
        Cur.StartY2 = StartY;
      }
      ++i;
      Splitting = false;
    }
  }

  while (i < N) {
    TQLDrawLineInfo* D = DrawItems[i];
    const TCustomQLItemInfo* Item = GetItem(D->ItemNo);
    const bool FirstOfItem = i == 0 || DrawItems[i - 1]->ItemNo != D->ItemNo;
    const bool PageStartsHere = Cur.StartDrawItemNo == i;
    const bool ColumnBreak = !ColumnRuns().empty() && LineStart(i) && PlaceInColumn(L, i);
    const bool PageBreakHere =
        (i > 0 && FirstOfItem && !L.IgnorePB && Item->GetPageBreakBefore() && !PageStartsHere) ||
        ColumnBreak;
    const int32_t SB = ParaSpaceBefore(D->ItemNo), SA = ParaSpaceAfter(D->ItemNo);
    TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(D);
    if (M && M->InitSplit(L.SaD, L.IgnorePB)) {
      if (PageStartsHere) {
        Cur.StartPart = 1;
        Cur.StartY = D->Top - SB;
      }
      Y = StartY + MaxHeight - StartAt - D->Top - SA;
      if (!PageBreakHere &&
          (PageStartsHere || M->CanSplitFirst(ClampTo<int32_t>(Y), L.SaD, false, FootnoteQLDataList != nullptr,
                                              FootnotesChangeHeight, L.IgnorePB))) {
        if (FindPageBreak(L, true, false, true)) return;
        Splitting = true;
        Y -= MaxHeight;
        FormatNextPage(i, StartAt, StartY, Y, Splitting, MaxHeight, FootnoteQLDataList,
                       FootnotesChangeHeight);
        return;
      }
      if (!PageBreakHere && FindPageBreak(L, true, false, false)) return;
      TQLPageInfo& Next = Pages->Add();
      Next.StartDrawItemNo = i;
      Next.StartY = D->Top - SB;
      Next.StartPart = 1;
      Cur.DocumentHeight = ClampTo<int32_t>(GetBottomBelowDrawItem(i - 1) - PageStart(Cur));
      AttachFootnotes(Cur, L.P, FootnoteQLDataList);
      DoFormatting(L.P, qlpsProceeding);
      StartY = 0;
      StartAt = GetNextPageStartAt();
      Y = StartY - StartAt + Next.StartY - D->Top - SA;
      Splitting = true;
      return;
    }
    Y = D->Top + D->Height + D->GetExtraSpaceBelow() + (PageBreakHere ? 0 : SA);
    if (Y > L.Bottom() || PageBreakHere) {
      FindPageBreak(L, false, true, false);
      break;
    }
    // A footnote reference takes room for its footnote on this page (and, for the page's
    // first footnote, for the separator band); when the line no longer fits, it moves on
    // with its footnote.
    if (TQLFootnotePtblQLData* Note = M ? nullptr : FootnoteOfDrawItem(i);
        Note && !(FootnoteQLDataList && FootnoteQLDataList->Contains(Note))) {
      Note->FootnoteItemQLData = this;
      Note->FootnoteDItemNo = i;
      if (!FootnoteQLDataList) {
        FootnoteQLDataList = std::make_unique<TQLFootnoteRefList>();
        if (FootnotesChangeHeight) MaxHeight -= GetNoteSeparatorHeight();
      }
      if (FootnotesChangeHeight) MaxHeight -= Note->DocumentHeight;
      FootnoteQLDataList->Add(Note);
      if (Y > L.Bottom()) {
        FindPageBreak(L, false, false, false);
        break;
      }
    }
    if (M && !IgnoresFootnotes()) {
      M->AddAllFootnotes(FootnoteQLDataList, MaxHeight, FootnotesChangeHeight);
      if (Y > L.Bottom()) {
        FindPageBreak(L, false, false, false);
        break;
      }
    }
    ++i;
  }
  if (L.PageAdded) return;
  FindPageBreak(L, false, false, true);
  if (L.PageAdded) return;
  AttachFootnotes(Cur, L.P, FootnoteQLDataList);
  Cur.DocumentHeight = ClampTo<int32_t>(GetBottomBelowDrawItem(i - 1) - PageStart(Cur));
  if (L.Col.Bottom != INT64_MIN)
    Cur.DocumentHeight =
        std::max(Cur.DocumentHeight, ClampTo<int32_t>(L.Col.Bottom - PageStart(Cur)));
  SetEndAt(Cur.DocumentHeight);
  CorrectEndAt(L.P);
  DoFormatting(L.P, qlpsProceeding);
}

bool TCustomMultiPagePtblQLData::FindPageBreak(TLoop& L, bool ItemSplit,
                                               [[maybe_unused]] bool Overflow, bool AtEnd) {
  // Overflow says that draw item a itself overflowed; it matters to footnote items, whose
  // documents leave the page's list with the lines that move (footnote documents are not
  // collected by this pagination yet).
  const int32_t N = DrawItems.Count();
  const int32_t a = L.i;
  const int32_t Last = a < N ? a : a - 1;
  TQLPageInfo& Cur = Pages->Last();
  const int32_t S = Cur.StartDrawItemNo;
  int32_t F = S;  // last draw item of the page's first line
  while (F + 1 < N && !LineStart(F + 1)) ++F;
  const bool KeepAll = KeepTogether();

  // 1. A float on the last lines that reaches below the page takes its line along.
  if (!AtEnd) {
    for (int32_t j = std::min(a, N) - 1; j > F; --j) {
      auto* Fl = dynamic_cast<const TQLFloatingDrawLineInfo*>(DrawItems[j]);
      if (!Fl || Fl->FloatBottom() <= L.Bottom()) continue;
      int32_t ls = j;
      while (ls > 0 && !LineStart(ls)) --ls;
      if (ls > S) L.i = ls;
      break;
    }
  }

  int32_t b = L.i;
  int32_t ParaRef = std::min(a, N - 1);  // the draw item whose paragraph rules the search
  int32_t FirstCandidate = -1;
  for (;;) {
    // 2. Search back for a line start at which the page may end.
    int32_t f = -1;
    bool ToFloats = false;
    if (!AtEnd && ParaRef >= 0) {
      const TParaInfo& Para = ParaOfDrawItem(ParaRef);
      const bool Free = !KeepAll && !Para.Options.Has(qlpaoKeepLinesTogether) &&
                        !Para.Options.Has(qlpaoKeepWithNext);
      const bool Woc = Para.Options.Has(qlpaoWidowOrphanControl);
      for (int32_t j = std::min(b, N - 1); j >= 0; --j) {
        if (!Free && j < S && f >= 0) {
          // Before the page only a paragraph start can be taken.
          if (const int32_t p = ParaStartAtOrBefore(j); p >= 0) b = p;
          break;
        }
        if (!LineStart(j)) continue;
        if (f < 0) f = j;
        bool Accept = ParaStartAt(j);
        if (!Accept && Free) {
          Accept = true;
          if (Woc) {
            // Neither the paragraph's second line nor its last may begin the next page.
            int32_t Prev = j - 1;
            while (Prev > 0 && !LineStart(Prev)) --Prev;
            const bool Second = Prev >= 0 && ParaStartAt(Prev);
            int32_t Next = j + 1;
            while (Next < N && !LineStart(Next)) ++Next;
            const bool LastLine = Next >= N || ParaStartAt(Next);
            Accept = !Second && !LastLine;
          }
        }
        if (Accept) {
          b = j;
          break;
        }
      }
      // 3. Nothing would stay on the page: take the break found before the keep-with-next
      // steps, else the line that did not fit.
      if (L.StartAt <= 0 && f >= 0 && b <= S) {
        if (FirstCandidate >= 0) {
          b = FirstCandidate;
          ToFloats = true;
        } else {
          b = f;
        }
      }
      if (!ToFloats && !((L.StartAt <= 0 && (b <= S || b <= 0)) || b == 0) && b < N &&
          ParaStartAt(b) && (KeepAll || ParaOfDrawItem(b - 1).Options.Has(qlpaoKeepWithNext)) &&
          (L.IgnorePB || !GetItem(DrawItems[b]->ItemNo)->GetPageBreakBefore())) {
        if (FirstCandidate < 0) FirstCandidate = b;
        --b;
        ParaRef = b;
        continue;
      }
    }
    // 5. A float above the break that reaches below it moves with the break.
    if (b < N || AtEnd) {
      int32_t T = b;
      if (b < N) {
        for (int32_t k = b + 1; k < N && !LineStart(k); ++k)
          if (DrawItems[k]->Top < DrawItems[T]->Top) T = k;
      }
      // Floating objects keep 32-bit positions.
      const int32_t Limit = ClampTo<int32_t>(AtEnd ? L.Bottom() + 1 : DrawItems[T]->Top);
      const int32_t g =
          b > F + 1 ? DrawItems.FindFirstFloatingAboveDrawItem(b, F + 1, Limit, true) : -1;
      if (g >= 0 && g < b) {
        AtEnd = false;
        b = g;
        if (g > 0) {
          ParaRef = g - 1;
          continue;
        }
      }
    }
    break;
  }

  // 6. Nothing fits on an otherwise empty page: the page keeps at least one line. The break
  // goes to the next line start, or further to a paragraph start before the line that did not
  // fit, never into the middle of a line.
  if (!AtEnd && b <= S && !(L.StartAt > 0 && AllowsEmptyFirstPart())) {
    int32_t nb = std::max(b, S) + 1;
    while (nb < N && !LineStart(nb)) ++nb;
    if (nb < a && !ParaStartAt(nb)) {
      for (int32_t p = nb + 1; p <= a && p < N; ++p)
        if (ParaStartAt(p)) {
          nb = p;
          break;
        }
    }
    b = std::min(nb, N);
  }

  // 7. Draw items b..Last move to the next page: their footnotes leave the page's list (an
  // emptied list goes), and split items among them forget their parts.
  if (L.Notes)
    for (int32_t j = Last; j >= b && j >= 0; --j) {
      const int32_t k = L.Notes ? L.Notes->IndexOf(FootnoteOfDrawItem(j)) : -1;
      if (k < 0) continue;
      L.Notes->Delete(k);
      if (L.Notes->Count() == 0) L.Notes.reset();
    }
  if (b != a) {
    int32_t Released = 0;
    for (int32_t j = Last; j >= b && j >= 0; --j)
      if (TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DrawItems[j])) {
        if (L.Notes && !IgnoresFootnotes())
          M->ResetPages(L.Notes, L.MaxHeight, L.FootnotesChangeHeight);
        else
          M->ResetPages(L.Notes, Released, false);
      }
  }

  // 8. A new page begins at b.
  if (!(b >= N || (b == a && ItemSplit))) {
    // Lines moved into columns that go to the next page come back first.
    UndoColumnMoves(b);
    L.StartY = GetTopAboveDrawItem(b);
    TQLPageInfo& Next = Pages->Add();
    Next.StartDrawItemNo = b;
    Next.StartY = L.StartY;
    L.PageAdded = true;
    AttachFootnotes(Cur, L.P, L.Notes);
    L.StartAt = GetNextPageStartAt();
    L.Splitting = false;
    Cur.DocumentHeight = ClampTo<int32_t>(GetBottomBelowDrawItem(b - 1) - PageStart(Cur));
    if (L.Col.Bottom != INT64_MIN)
      Cur.DocumentHeight =
          std::max(Cur.DocumentHeight, ClampTo<int32_t>(L.Col.Bottom - PageStart(Cur)));
    if (ItemSplit && a < N)
      if (TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DrawItems[a])) M->FPartsList.Clear();
    DoFormatting(L.P, qlpsProceeding);
  }
  L.i = b;
  return b != a;
}

bool TCustomMultiPagePtblQLData::CanPlaceFirstPageHere(int32_t& Height,
                                                       bool ParentIsFirstItemOnPage,
                                                       const TQLScreenAndDevice& SaD,
                                                       bool ThisPageHasFootnotes,
                                                       bool FootnotesChangeHeight) {
  const int32_t N = DrawItems.Count();
  if (N == 0) return true;
  if (ParentIsFirstItemOnPage) {
    for (int32_t j = 1; j < N; ++j)
      if (LineStart(j)) return true;
    return false;
  }
  const bool KeepAll = IsLineOrderReversed() || KeepTogether();
  const bool IgnorePB = IgnorePageBreaks();
  const bool Reversed = IsLineOrderReversed();
  int32_t Lines = 0;
  for (int32_t j = 0; j < N; ++j) {
    TQLDrawLineInfo* D = DrawItems[j];
    if (j > 0 && LineStart(j)) {
      if (ParaStartAt(j)) {
        if (!KeepAll && !ParaOfDrawItem(j - 1).Options.Has(qlpaoKeepWithNext)) return true;
        if (!IgnorePB && GetItem(D->ItemNo)->GetPageBreakBefore()) return true;
      } else {
        const TParaInfo& Para = ParaOfDrawItem(j);
        if (!KeepAll && !Para.Options.Has(qlpaoKeepLinesTogether) &&
            !Para.Options.Has(qlpaoKeepWithNext) &&
            !(Para.Options.Has(qlpaoWidowOrphanControl) && Lines == 1))
          return true;
      }
    }
    if (LineStart(j)) ++Lines;
    const int32_t SA = ParaSpaceAfter(D->ItemNo);
    const int64_t Bottom = D->Top + D->Height + D->GetExtraSpaceBelow() + SA;
    TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(D);
    // InitSplit is asked once per item (each call adds a placeholder part), and an item split
    // already (a table on a trial page kept aside) keeps its parts: the question does not
    // depend on them.
    const bool HadParts = M && M->FPartsList.Count() > 0;
    const bool Splittable = M && (HadParts || M->InitSplit(SaD, IgnorePB));
    if (Splittable && !Reversed) {
      const bool Can =
          M->CanSplitFirst(ClampTo<int32_t>(Height - (D->Top + D->GetExtraSpaceBelow() + SA)), SaD, false,
                           ThisPageHasFootnotes, FootnotesChangeHeight, IgnorePB);
      if (!HadParts) M->FPartsList.Clear();
      if (Can) return true;
    } else if (Splittable && !HadParts) {
      M->FPartsList.Clear();
    }
    if (Bottom >= Height) return false;
    // A footnote reference needs room for its note on the same page, and the page's first
    // note for the separator band too.
    if (FootnotesChangeHeight)
      if (const TQLFootnotePtblQLData* Note = FootnoteOfDrawItem(j)) {
        Height -= Note->DocumentHeight;
        if (!ThisPageHasFootnotes) {
          Height -= GetNoteSeparatorHeight();
          ThisPageHasFootnotes = true;
        }
      }
    if (M && FootnotesChangeHeight && !IgnoresFootnotes() && !Splittable)
      M->DecHeightByFootnotes(Height, ThisPageHasFootnotes);
    if (Bottom >= Height) return false;
    if (auto* Fl = dynamic_cast<const TQLFloatingDrawLineInfo*>(D))
      if (Fl->FloatBottom() >= Height) return false;
  }
  return true;
}

bool TCustomMultiPagePtblQLData::GetPageNo(int32_t ItemNo, int32_t OffsetInItem, int32_t& PageNo) {
  if (!Pages || Pages->Count() == 0) {
    PageNo = 1;
    return true;
  }
  for (int32_t p = Pages->Count() - 1; p >= 0; --p) {
    const int32_t s = (*Pages)[p].StartDrawItemNo;
    if (s >= DrawItems.Count()) continue;
    // The page's first position as an item offset: a page may begin inside a text item.
    int32_t FirstItem = -1, FirstOffs = 0;
    DrawItem2Item(s, GetOffsBeforeDrawItem(s), FirstItem, FirstOffs);
    if (FirstItem < ItemNo || (FirstItem == ItemNo && FirstOffs <= OffsetInItem)) {
      PageNo = p + 1;
      return true;
    }
  }
  return false;
}

void TCustomMultiPagePtblQLData::GetDrawItemsRange(int32_t PageNo, int32_t& StartNo, int32_t& EndNo,
                                                   int32_t& Part) {
  if (!Pages) {
    TCustomPrintableQLData::GetDrawItemsRange(PageNo, StartNo, EndNo, Part);
    return;
  }
  if (PageNo < 1 || PageNo > Pages->Count()) {
    StartNo = EndNo = -1;
    return;
  }
  const TQLPageInfo& Page = (*Pages)[PageNo - 1];
  StartNo = Page.StartDrawItemNo;
  Part = Page.StartPart - 1;
  if (PageNo == Pages->Count()) {
    EndNo = DrawItems.Count() - 1;
  } else {
    const TQLPageInfo& Next = (*Pages)[PageNo];
    EndNo = Next.StartDrawItemNo - 1;
    if (Next.StartPart >= 2) ++EndNo;  // the split item has a part on this page too
  }
}

bool TCustomMultiPagePtblQLData::HasPage(int32_t PageNo) {
  return Pages ? PageNo <= Pages->Count() : PageNo < 2;
}

int64_t TCustomMultiPagePtblQLData::GetPageOriginY(int32_t PageNo, int32_t) {
  return Pages && PageNo >= 1 && PageNo <= Pages->Count() ? (*Pages)[PageNo - 1].StartY : 0;
}

int64_t TCustomMultiPagePtblQLData::GetPageOriginY2(int32_t PageNo, int32_t) {
  return Pages && PageNo >= 1 && PageNo <= Pages->Count() ? (*Pages)[PageNo - 1].StartY2 : 0;
}

void TCustomMultiPagePtblQLData::PostFormatPage(int32_t PageNo, int32_t DispPageNo,
                                                int32_t PageCount) {
  int32_t S = -1, E = -1, Part = -1;
  GetDrawItemsRange(PageNo, S, E, Part);
  if (S >= 0 && E >= S) AdjustItemsPrintingWidth(S, E, DispPageNo, PageCount);
}

namespace {
// Moves draw items S..E of Doc up by a page's origin when the page's positions pass the
// range the painter's 32-bit coordinates hold (Moved), and back when it goes.
struct TPageRebase {
  TPageRebase(TCustomQLFormattedData& Doc, int32_t S, int32_t E, int64_t Origin, int64_t Origin2)
      : D(Doc.DrawItems), First(S), Last(E) {
    constexpr int64_t Reach = INT32_MAX / 4;
    bool Far = Origin < -Reach || Origin > Reach || Origin2 < -Reach || Origin2 > Reach;
    for (int32_t j = S; j <= E && !Far; ++j) Far = D[j]->Top < -Reach || D[j]->Top > Reach;
    if (!Far) return;
    Moved = true;
    Base = Origin;
    for (int32_t j = S; j <= E; ++j) {
      D[j]->Top -= Base;
      if (auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D[j])) {
        FloatTops.push_back(F->FloatTop);
        F->FloatTop = ClampTo<int32_t>(F->FloatTop - Base);
      }
    }
  }
  ~TPageRebase() {
    if (!Moved) return;
    size_t f = 0;
    for (int32_t j = First; j <= Last; ++j) {
      D[j]->Top += Base;
      if (auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D[j])) F->FloatTop = FloatTops[f++];
    }
  }
  TPageRebase(const TPageRebase&) = delete;
  TPageRebase& operator=(const TPageRebase&) = delete;

  TQLDrawLines& D;
  int32_t First, Last;
  bool Moved = false;
  int64_t Base = 0;
  std::vector<int32_t> FloatTops;
};
}  // namespace

void TCustomMultiPagePtblQLData::DrawPage(int32_t PageNo, int32_t GlobalPageNo, TCanvas& Canvas,
                                          bool ForMetafile) {
  TQLStyleDrawing* Drawing = StyleDrawing();
  if (!Drawing) return;
  int32_t S = -1, E = -1, Part = -1;
  GetDrawItemsRange(PageNo, S, E, Part);
  if (S < 0 || E < S || E >= DrawItems.Count()) return;
  // Lines were laid out with a placeholder page number: the page's fields take the widths of
  // the numbers they show here, and their lines close up around them.
  PostFormatPage(PageNo, GetDispPageNo(GlobalPageNo), GetPrintPageCount());
  const int32_t AreaLeft = GetPrintableAreaLeft(GlobalPageNo);
  int64_t OriginY = GetPageOriginY(PageNo, GlobalPageNo);
  // The painter works in 32-bit coordinates. A page further down a long document than they
  // reach has its draw items moved up by its origin while it is drawn (and back afterwards),
  // so that the painter sees positions on the page; it then paints the page's draw items by
  // their numbers, as the document's other draw items are not moved.
  TPageRebase Rebase(*this, S, E, OriginY, GetPageOriginY2(PageNo, GlobalPageNo));
  OriginY -= Rebase.Base;
  // Draw items S..E go to the painter in runs; split items that draw their own slices (tables)
  // stand between the runs. After a slice that begins the page, the draw items below it lie
  // where that slice ends (the page's second origin).
  // Lines set in columns do not run downwards in order: then no run of the page may be looked
  // up by its tops (the lookup searches all the document's lines).
  bool InOrder = !Rebase.Moved;
  for (int32_t j = S + 1; j <= E && InOrder; ++j)
    if (DrawItems[j]->Top < DrawItems[j - 1]->Top && DrawItems[j]->FromNewLine) InOrder = false;
  auto PaintRun = [&](int32_t From, int32_t To) {
    if (From > To) return;
    TQLPaintOptions Opt;
    Opt.XOffs = -AreaLeft;
    Opt.YOffs = ClampTo<int32_t>(OriginY);
    Opt.UseClip = true;
    int64_t Bottom = DrawItems[From]->Top;
    for (int32_t j = From; j <= To; ++j)
      Bottom = std::max(Bottom, DrawItems[j]->Top + DrawItems[j]->Height);
    Opt.DocClip = TRect{INT32_MIN / 2, ClampTo<int32_t>(DrawItems[From]->Top), INT32_MAX / 2,
                        ClampTo<int32_t>(Bottom)};
    Opt.MinDItemNo = From;
    Opt.MaxDItemNo = To;
    if (!InOrder) {
      Opt.UseClip = false;
      Opt.RangeOnly = true;
    }
    QLSetPagePaintOptions(Opt, *this, Canvas, ForMetafile);
    // Pages are drawn on canvases of the resolution they were formatted for.
    Opt.FormatCanvas = nullptr;
    TQLPagePainter(*this, *Drawing, Opt, GlobalPageNo).Paint(Canvas);
  };
  int32_t RunStart = S;
  for (int32_t j = S; j <= E; ++j) {
    TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DrawItems[j]);
    if (!M) {
      // A control the application prints as a picture of its own: the picture stretched over
      // the control's box stands in place of the control's drawing.
      const TQLDrawLineInfo& D = *DrawItems[j];
      auto* Control = D.ItemNo >= 0 && D.ItemNo < ItemCount()
                          ? dynamic_cast<TQLControlItemInfo*>(GetItem(D.ItemNo))
                          : nullptr;
      if (!Control || !Control->Visible) continue;
      std::unique_ptr<TBitmap> Picture = PageRoot().PrintComponentPicture(*Control);
      if (!Picture || Picture->Empty()) continue;
      PaintRun(RunStart, j - 1);
      const int32_t L = D.GetObjectLeft() + AreaLeft, T = ClampTo<int32_t>(D.GetObjectTop() - OriginY);
      Canvas.StretchDraw(TRect{L, T, L + D.GetObjectWidth(), T + D.GetObjectHeight()}, *Picture);
      RunStart = j + 1;
      continue;
    }
    // The page's first draw item shows the page's slice; the last one, when the item goes on
    // to the next page, its first slice; any other the item unsplit.
    int32_t Slice = -1;
    if (j == S)
      Slice = Part;
    else if (j == E && M->FPartsList.Count() > 0)
      Slice = 0;
    const TQLDrawLineInfo* D = DrawItems[j];
    PaintRun(RunStart, j - 1);
    if (!M->PrintPart(Canvas, D->GetObjectLeft() + AreaLeft, ClampTo<int32_t>(D->Top - OriginY), Slice, *this, j,
                      GlobalPageNo, ForMetafile))
      PaintRun(j, j);
    RunStart = j + 1;
    if (j == S && Part >= 0) OriginY = GetPageOriginY2(PageNo, GlobalPageNo) - Rebase.Base;
  }
  PaintRun(RunStart, E);
}

// ---- TQLPagePainter

TQLPagePainter::TQLPagePainter(TCustomPrintableQLData& Data, TQLStyleDrawing& Drawing,
                               const TQLPaintOptions& Options, int32_t GlobalPageNo)
    : TQLPagePainter(Data, Data, Drawing, Options, GlobalPageNo) {}

TQLPagePainter::TQLPagePainter(TCustomQLFormattedData& Data, TCustomPrintableQLData& Page,
                               TQLStyleDrawing& Drawing, const TQLPaintOptions& Options,
                               int32_t GlobalPageNo)
    : TQLPainter(Data, Drawing, Options), FDoc(Data), FPData(Page), FGlobalPageNo(GlobalPageNo) {}

void TQLPagePainter::PaintItem(TCanvas& Canvas, int32_t i, int32_t x, int32_t y,
                               TQLItemDrawStates State) {
  TCustomQLItemInfo& Item = *FDoc.GetItem(FDoc.DrawItems[i]->ItemNo);
  if (auto* Field = dynamic_cast<TCustomQLPageNumberItemInfo*>(&Item)) {
    const std::u16string Text = TCustomPrintableQLData::PageFieldText(
        *Field, FPData.GetDispPageNo(FGlobalPageNo), FPData.GetPrintPageCount());
    if (Field->AlwaysUseText) Field->Text = Text;
    PaintLabelText(Canvas, i, Text, Field->TextStyleNo);
    return;
  }
  // Footnote numbers restarted on every page: the reference in the text and the number in
  // the note's body show the note's place among the page's footnotes.
  const TQLStyle* Sheet = FPData.GetQLStyle();
  if (Sheet && Sheet->FootnotePageReset) {
    TQLFootnotePtblQLData* Doc = nullptr;
    int32_t TextStyleNo = 0;
    if (auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(&Item);
        Note && Note->StyleNo == qlsFootnote && Note->FormatString.empty()) {
      Doc = FPData.GetFootnoteData(Note);
      TextStyleNo = Note->TextStyleNo;
    } else if (auto* Ref = dynamic_cast<TQLNoteReferenceItemInfo*>(&Item)) {
      Doc = dynamic_cast<TQLFootnotePtblQLData*>(&FDoc);
      if (Doc && !Doc->Footnote->FormatString.empty()) Doc = nullptr;
      TextStyleNo = Ref->TextStyleNo;
    }
    if (Doc && Doc->IndexOnPage > 0) {
      PaintLabelText(Canvas, i, QLGetSeqCounterText(Doc->IndexOnPage, Sheet->FootnoteNumbering),
                     TextStyleNo);
      return;
    }
  }
  TQLPainter::PaintItem(Canvas, i, x, y, State);
}

void TQLPagePainter::PaintPicture(TCanvas& Canvas, TQLGraphicItemInfo& Picture,
                                  const TQLDrawLineInfo& d) {
  TQLStyle* Sheet = FPData.GetQLStyle();
  if (!Sheet || !Picture.Image || Picture.Image->Empty() || !FPData.PrintsThroughBitmap(Picture)) {
    TQLPainter::PaintPicture(Canvas, Picture, d);
    return;
  }
  const TRect Box = CanvasObjectBox(d);
  if (Box.IsEmpty()) return;
  // The bitmap stands for the picture as shown, in screen pixels; the picture may widen it to
  // its own pixels. It is placed in the box the layout gave the picture on this canvas.
  int32_t W = Sheet->GetAsPixels(Picture.GetImageWidth(*Sheet));
  int32_t H = Sheet->GetAsPixels(Picture.GetImageHeight(*Sheet));
  if (W <= 0 || H <= 0) return;
  if (Picture.BackgroundColor == clNone) {
    // The picture takes the bitmap to its own pixels: they are its size from the start.
    W = Picture.Image->GetWidth();
    H = Picture.Image->GetHeight();
  }
  W = QLPrintBitmapSide(W, Picture.Image->GetWidth());
  H = QLPrintBitmapSide(H, Picture.Image->GetHeight());
  if (!FWorkBitmap) FWorkBitmap = std::make_unique<TBitmap>();
  TBitmap& B = *FWorkBitmap;
  B.SetPixelFormat(pf32bit);
  B.SetSize(W, H);
  FPData.DrawBackToBitmap(B, FDoc, d.ItemNo, &Box);
  if (!Picture.PrintToBitmap(B, *Sheet)) return;
  QLDrawOrPrintGraphic(Canvas, Box.Left, Box.Top, Box.Width(), Box.Height(), nullptr, B,
                       FPData.PageRoot().DrawingPreview, Sheet->GraphicInterface());
}

// ---- TCustomMainPtblQLData

void TCustomMainPtblQLData::AttachFootnotes(TQLPageInfo& Page, int32_t PageNo,
                                            TQLFootnoteRefListPtr& FootnoteQLDataList) {
  TCustomMultiPagePtblQLData::AttachFootnotes(Page, PageNo, FootnoteQLDataList);
  auto* Viewer = dynamic_cast<TCustomPrintableQL*>(&Quillet());
  if (Viewer && &Viewer->Data() == this && Page.FootnoteQLDataList)
    Viewer->CalcFootnotesCoords(Page.FootnoteQLDataList.get(), PageNo);
}

int64_t TCustomMainPtblQLData::GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) {
  int64_t Y = TCustomMultiPagePtblQLData::GetPageOriginY(PageNo, GlobalPageNo) -
              (GetTmpMForPage(GlobalPageNo).Top + TmpTMPix);
  if (PageNo == 1) Y -= GetPrintStartAt();
  return Y;
}

int64_t TCustomMainPtblQLData::GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) {
  int64_t Y = TCustomMultiPagePtblQLData::GetPageOriginY2(PageNo, GlobalPageNo) -
              (GetTmpMForPage(GlobalPageNo).Top + TmpTMPix);
  if (PageNo == 1) Y -= GetPrintStartAt();
  return Y;
}

TQLBackground* TCustomMainPtblQLData::GetPageBackground() {
  TQLBackground& B = Quillet().Background();
  return B.Visible() ? &B : nullptr;
}

void TCustomMainPtblQLData::DrawPageBackground(TCanvas& Canvas, const TRect& Sheet) {
  TQLStyle* Style = GetQLStyle();
  if (!Style || Sheet.IsEmpty()) return;
  TColor Color = Transparent ? clNone : GetColor();
  if (Color != clNone) Color = ColorToRGB(QLGetBackColorForMode(Color, GetColorMode()));
  TQLBackground* Back = GetPageBackground();
  // Kept for items printed through bitmaps, which show the part of the paper behind them.
  FPageSheet = Sheet;
  FPageSheetValid = true;
  if (!Back && (Color == clNone || Color == clWhite)) return;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  if (!Back) {
    GI.FillColorRect(Canvas, Sheet, Color);
    return;
  }
  // Every placement is anchored on the paper, so a tiled picture starts at its corner on
  // every page.
  Back->Print(Canvas, Sheet, Sheet, GetScreenAndDevice(), Color, 100000,
              DrawingPreview && AllowTransparentDrawing(), GI);
}

void TCustomMainPtblQLData::CheckPageNo(int32_t PageNo) {
  if (PageNo <= 0 || !Pages || PageNo > Pages->Count())
    throw EQuilletError("Invalid page number is specified for printing");
}

void TCustomMainPtblQLData::InitPageGeometry() {
  PrnSad = TQLScreenAndDevice{};
  if (PrinterCanvas) {
    const int32_t X = PrinterCanvas->Font().GetPixelsPerInch();
    PrnSad.ppixDevice = PrnSad.ppiyDevice = X > 0 ? X : kQLScreenPixelsPerInch;
  }
  TmpTMPix = QLScreenToDeviceY(FTopMarginPix, &PrnSad);
  TmpBMPix = QLScreenToDeviceY(FBottomMarginPix, &PrnSad);
}

}  // namespace vellumo::rtf
