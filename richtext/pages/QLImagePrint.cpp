#include "richtext/pages/QLImagePrint.h"

#include <algorithm>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLPrintableData.h"

namespace vellumo::rtf {

bool TQLMultiImagePrintInfo::CanPrintInParts(TQLGraphicItemInfo& Item,
                                             TCustomPrintableQLData& Data) {
  const TQLStyle* Sheet = Data.GetQLStyle();
  if (!Sheet || Item.MinHeightOnPage <= 0 || !Item.Image || Item.Image->Empty()) return false;
  if (!Item.GetBoolValueEx(qlbpPrintToBMP, Sheet)) return false;
  return Item.ImageHeight <= 0 || Sheet->GetAsPixels(Item.ImageHeight) == Item.Image->GetHeight();
}

int32_t TQLMultiImagePrintInfo::MinHeight() const { return FItem.MinHeightOnPage; }

int32_t TQLMultiImagePrintInfo::ImageRows() const {
  const TQLStyle* Sheet = FQLData.GetQLStyle();
  return Sheet ? Sheet->GetAsPixels(FItem.GetImageHeight(*Sheet)) : 0;
}

bool TQLMultiImagePrintInfo::InitSplit(const TQLScreenAndDevice& SaD, bool /*IgnorePageBreaks*/) {
  if (MinHeight() <= 0) return false;
  FPartsList.Clear();
  auto P = std::make_unique<TQLImagePrintPart>(this);
  P->ImgTop = 0;
  P->ImgHeight = ImageRows();
  P->Height = QLScreenToDeviceY(P->ImgHeight, &SaD);
  FPartsList.Add(std::move(P));
  return true;
}

bool TQLMultiImagePrintInfo::CanSplitFirst(int32_t Y, const TQLScreenAndDevice& SaD,
                                           bool /*FirstOnPage*/, bool /*PageHasFootnotes*/,
                                           bool /*FootnotesChangeHeight*/,
                                           bool /*IgnorePageBreaks*/) {
  const int32_t y = QLDeviceToScreenY(Y, &SaD);
  const int32_t Min = MinHeight();
  if (y <= 0 || Min < 1 || y < Min) return false;
  const int32_t h = ImageRows();
  if (h - y >= Min) return true;
  return y > h;  // the whole picture fits
}

bool TQLMultiImagePrintInfo::SplitAt(int32_t Y, const TQLScreenAndDevice& SaD, bool /*FirstOnPage*/,
                                     TQLFootnoteRefListPtr& /*FootnoteQLDataList*/,
                                     int32_t& /*MaxHeight*/, bool /*FootnotesChangeHeight*/,
                                     bool /*IgnorePageBreaks*/) {
  const int32_t Min = MinHeight();
  if (Min <= 0) return false;
  if (FPartsList.Count() == 0) throw EQuilletError("Internal printing error");
  TQLImagePrintPart* L = ImagePart(FPartsList.Count() - 1);
  if (Min >= L->ImgHeight) return false;
  // The rows that fit in Y device pixels.
  int32_t y = QLDeviceToScreenY(std::max(Y, 0), &SaD);
  while (y > 0 && QLScreenToDeviceY(y, &SaD) > Y) --y;
  if (y >= L->ImgHeight) return false;  // the rest fits
  // A rest below the minimum would either be lost below the page or break the minimum: the
  // cut moves up so that the next slice has exactly the minimum.
  if (L->ImgHeight - y < Min) y = L->ImgHeight - Min;
  if (y < Min) return false;
  const int32_t Rest = L->ImgHeight - y;
  L->ImgHeight = y;
  L->Height = QLScreenToDeviceY(y, &SaD);
  auto Next = std::make_unique<TQLImagePrintPart>(this);
  Next->ImgTop = L->ImgTop + y;
  Next->ImgHeight = Rest;
  Next->Height = QLScreenToDeviceY(Rest, &SaD);
  FPartsList.Add(std::move(Next));
  return true;
}

bool TQLMultiImagePrintInfo::PrintPart(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Part,
                                       TCustomPrintableQLData& QLData, int32_t /*DItemNo*/,
                                       int32_t /*PageNo*/, bool /*ForMetafile*/) {
  if (Part < 0 || Part >= FPartsList.Count()) return false;
  TQLStyle* Sheet = QLData.GetQLStyle();
  if (!Sheet || !FItem.Image || FItem.Image->Empty()) return true;
  const TQLImagePrintPart* P = ImagePart(Part);
  const TQLScreenAndDevice SaD = QLData.GetScreenAndDevice();
  if (QLData.PrintsThroughBitmap(FItem)) {
    // The slice's rows at screen resolution over what lies behind them, placed in the
    // slice's box.
    const int32_t W =
        QLPrintBitmapSide(Sheet->GetAsPixels(FItem.GetImageWidth(*Sheet)), FItem.Image->GetWidth());
    if (W <= 0 || P->ImgHeight <= 0 || GetObjectWidth() <= 0 || P->Height <= 0) return true;
    TBitmap B(W, P->ImgHeight, pf32bit);
    QLData.DrawBackToBitmap(B, ItemNo);
    if (FItem.PrintToBitmap(B, *Sheet, Part, P->ImgTop))
      QLDrawOrPrintGraphic(Canvas, X, Y, GetObjectWidth(), P->Height, nullptr, B,
                           QLData.PageRoot().DrawingPreview, Sheet->GraphicInterface());
    return true;
  }
  // The whole picture in its box, moved up by the rows of the slices before, seen through the
  // slice's window.
  const int32_t Top = QLScreenToDeviceY(P->ImgTop, &SaD);
  const TRect Box = Bounds(X, Y - Top, GetObjectWidth(), GetObjectHeight());
  const int32_t Saved = Canvas.SaveDC();
  try {
    Canvas.IntersectClipRect(X, Y, X + GetObjectWidth(), Y + P->Height);
    Sheet->GraphicInterface().StretchDrawGraphic(Canvas, Box, *FItem.Image);
  } catch (const std::exception&) {
    // A picture that cannot be decoded draws nothing; the rest of the page still prints.
  }
  Canvas.RestoreDC(Saved);
  return true;
}

}  // namespace vellumo::rtf
