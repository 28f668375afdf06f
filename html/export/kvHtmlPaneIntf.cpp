#include "html/export/kvHtmlPaneIntf.h"

#include <cmath>

namespace vellumo::kvexport {

namespace {
int32_t Round(double V) { return static_cast<int32_t>(RoundHalfEven(V)); }
}  // namespace

void TkvHtmlPaneInterface::RenderDocument(html::THtmlPane& AHtmlPane) {
  if (!Engine()) throw Exception("No export engine is assigned to the HTML interface");
  TkvCustomDocumentEngine& E = *Engine();
  E.SetMeasurementUnit(muPixels);
  TkvPageSettings P = E.PageSettings();
  const int32_t PrintWidth = Round(P.Width - (P.LeftMargin + P.RightMargin));
  const int32_t FormatWidth = AHtmlPane.FullDisplaySize(PrintWidth).cx;
  AHtmlPane.SetDefBackground(clWhite);
  const int32_t PageHeight =
      Round(P.Height - (P.TopMargin + P.BottomMargin + P.HeaderHeight + P.FooterHeight));
  // Each page is played into the engine as soon as it is recorded, so that a long
  // document never holds all its pages' records at once.
  size_t Index = 0;
  const bool Any = AHtmlPane.MakePagedMetaFiles(FormatWidth, PageHeight, [&](std::unique_ptr<TMetafile> MF) {
    if (AutoSizePage && FormatWidth > PrintWidth) {
      P = E.PageSettings();
      E.SetPageSize(MF->GetWidth() + P.LeftMargin + P.RightMargin, P.Height);
    }
    if (Index++ == 0)
      BeginRendering();
    else
      E.NewPage();
    E.PlayMetafile(*MF);
  });
  if (!Any || Index == 0) return;
  EndRendering();
}

void TkvHtmlPaneInterface::RenderDocument(const std::string& AHTMLFile) {
  html::THtmlPane Pane;
  Pane.LoadFromFile(AHTMLFile);
  RenderDocument(Pane);
}

}  // namespace vellumo::kvexport
