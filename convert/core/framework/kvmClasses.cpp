/*
 * Runs the page loop that documents share when they fill themselves from another document:
 * page-range text in, one call to the drawing callback per page number out.
 */
#include "convert/core/framework/kvmClasses.h"

#include "convert/core/framework/kvUtils.h"

namespace vellumo::kvconv {

void TkvBaseDocument::CopyPages(
    TkvBaseDocument& SourceDocument, const std::string& PageRange,
    const std::function<int32_t(TkvBasePage& Page, int32_t N, double WidthPx, double HeightPx)>&
        Copy) {
  TkvPageRange Pages;
  ParsePageRangeText(PageRange, SourceDocument.GetPageCount(), Pages);
  const TkvMeasurementUnit SourceUnit = SourceDocument.GetMeasurementUnit();
  for (int32_t N : Pages) {
    if (BeginAssignPage) {
      TkvBeginCopyPageEventArgs A{N};
      BeginAssignPage(this, A);
    }
    // A page that is not a TkvBasePage cannot draw itself, so it raises the same error as a bad
    // range.
    auto* Page = dynamic_cast<TkvBasePage*>(SourceDocument.GetPage(N));
    if (!Page) throw ExInvalidPageError();
    // Points, for example: a width of 612 becomes 612 / 72 * 96 = 816 pixels.
    const TkvPageSize Size = Page->GetPageSize();
    // The page in pixels at 96 per inch, whatever unit its document reports in.
    const double HeightPx = static_cast<double>(ConvertUnit(Size.Height, SourceUnit, muPixels));
    const double WidthPx = static_cast<double>(ConvertUnit(Size.Width, SourceUnit, muPixels));
    const int32_t Out = Copy(*Page, N, WidthPx, HeightPx);
    if (EndAssignPage) {
      TkvEndCopyPageEventArgs A{N, Out};
      EndAssignPage(this, A);
    }
  }
}

}  // namespace vellumo::kvconv
