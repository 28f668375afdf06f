// Masking a rectangle of a page: a filled rectangle drawn over the page's content.
#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDPageDrawing.h"

namespace vellumo {

// Covers a rectangle, given in the document's measurement unit, with a solid colour on top of the
// page, then marks that page changed and sends one redraw notice.
void TkvCustomPDFDocument::MaskRect(int32_t PageNo, const TRect& Rect, TColor Color) {
  if (!FPDDoc || PageNo < 1 || PageNo > FPDDoc->PageCount()) return;
  TkvPDPage* Page = FPDDoc->GetPage(PageNo);
  if (!Page) return;
  const TColor C = ColorToRGB(Color);
  {
    TkvPDDrawResources Res(*FPDDoc);
    {
      // The inner block destroys the drawing before Finish runs on the resources it uses.
      TkvPDPageDrawing D(Res, *Page);
      D.SetRenderMode(rmOverLay);
      D.SetBrushColor(GetRValue(C), GetGValue(C), GetBValue(C));
      D.Rectangle(
          UnitToPoints(FMeasurementUnit, Rect.Left), UnitToPoints(FMeasurementUnit, Rect.Top),
          UnitToPoints(FMeasurementUnit, Rect.Right), UnitToPoints(FMeasurementUnit, Rect.Bottom));
      D.FillPath();
    }
    Res.Finish();
  }
  MarkPageChanged(PageNo);
  Notify(KV_DOC_REDRAW);
}

void TkvCustomPDFDocument::MarkPageChanged(int32_t PageNo) {
  if (PageNo < 1) return;
  // Slots are indexed by the page number itself, so page 3 needs a size of 4.
  if (FNeedsRedraw.size() < static_cast<size_t>(PageNo) + 1)
    FNeedsRedraw.resize(static_cast<size_t>(PageNo) + 1, false);
  FNeedsRedraw[static_cast<size_t>(PageNo)] = true;
}

}  // namespace vellumo
