/*
 * Provides a document placed in a rectangle of a parent's page: it can borrow the source's items
 * instead of holding its own, shifts its page origins by its position and fills its own
 * background.
 */
#include "richtext/pages/QLRectPrintableData.h"

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

TRectPtblQLData::TRectPtblQLData(TCustomQuillet& Q, TCustomQLData* Source,
                                 TCustomPrintableQLData& Parent, bool WithPages, bool ShareSource)
    : TCustomMultiPagePtblQLData(Q, WithPages),
      FSourceDataForPrinting(Source),
      FParentPrintData(Parent),
      FSharesSource(ShareSource && Source) {
  if (FSharesSource) ShareItemsFrom(*Source);
}

TRectPtblQLData::~TRectPtblQLData() = default;

// With Top 820 and DY 0, an origin of 0 becomes -820, so the document's y = 0 falls 820 below it.
int64_t TRectPtblQLData::GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) {
  return TCustomMultiPagePtblQLData::GetPageOriginY(PageNo, GlobalPageNo) - (Top + DY);
}

int64_t TRectPtblQLData::GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) {
  return TCustomMultiPagePtblQLData::GetPageOriginY2(PageNo, GlobalPageNo) - (Top + DY);
}

void TRectPtblQLData::DrawOwnBackground(TCanvas& Canvas, const TRect& Box) {
  TQLStyle* Style = GetQLStyle();
  // The fill is left out when the parent paints the background, so that it is not covered.
  if (!Style || ParentDrawsBack || FColor == clNone || Box.IsEmpty()) return;
  Style->GraphicInterface().FillColorRect(
      Canvas, Box, ColorToRGB(QLGetBackColorForMode(FColor, GetColorMode())));
}

}  // namespace vellumo::rtf
