/*
 * Adds a blank page or combines two existing pages through FPDDoc, where insertion first makes an
 * empty document if none is loaded, while both stitch calls return without change in that case or
 * when either page number is outside 1 to the page count.
 */
#include "pdf/components/kvPDFDoc.h"

namespace vellumo {

void TkvExPDFDocument::InsertBlankPageAt(int32_t APageNumber, double PageWidth, double PageHeight) {
  if (!FIsLoaded) MakeEmptyDocument();
  const double W = UnitToPoints(GetMeasurementUnit(), PageWidth);
  const double H = UnitToPoints(GetMeasurementUnit(), PageHeight);
  // Tested again so that FPDDoc is used only if MakeEmptyDocument really left a document loaded.
  if (FIsLoaded) FPDDoc->CreatePage(APageNumber, 0, 0, W, H);
}

void TkvExPDFDocument::Stitch(int32_t AStitchToPageNo, int32_t AStitchFromPageNo) {
  if (!FIsLoaded) return;
  const int32_t N = FPDDoc->PageCount();
  if (AStitchToPageNo < 1 || AStitchToPageNo > N || AStitchFromPageNo < 1 || AStitchFromPageNo > N)
    return;
  FPDDoc->Stitch(AStitchToPageNo, AStitchFromPageNo);
}

void TkvExPDFDocument::StitchSideBySide(int32_t AStitchToPageNo, int32_t AStitchFromPageNo) {
  if (!FIsLoaded) return;
  const int32_t N = FPDDoc->PageCount();
  if (AStitchToPageNo < 1 || AStitchToPageNo > N || AStitchFromPageNo < 1 || AStitchFromPageNo > N)
    return;
  FPDDoc->StitchPagesSideBySide(AStitchToPageNo, AStitchFromPageNo);
}

}  // namespace vellumo
