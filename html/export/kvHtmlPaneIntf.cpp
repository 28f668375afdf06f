#include "html/export/kvHtmlPaneIntf.h"

#include <cmath>
#include <vector>

#include "export/kvPDFEngine.h"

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
  // The linked areas of the page about to be played become link annotations of that page
  // on a PDF engine. A link to a place in the document itself ("#name") has no address
  // outside it and is left out.
  auto* Pdf = dynamic_cast<TkvExPDFEngine*>(&E);
  struct TPageLink {
    TRect Box;
    std::string Url;
  };
  std::vector<TPageLink> Links;
  auto Handler = AHtmlPane.OnLinkDrawn;
  if (Pdf)
    AHtmlPane.OnLinkDrawn = [&](int32_t, const TRect& Box, const std::string&, const std::string& Url) {
      if (!Url.empty() && Url[0] != '#') Links.push_back({Box, Url});
    };
  struct TRestore {
    html::THtmlPane& Pane;
    decltype(Handler)& Saved;
    ~TRestore() { Pane.OnLinkDrawn = std::move(Saved); }
  } Restore{AHtmlPane, Handler};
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
    for (const TPageLink& L : Links) {
      auto A = std::make_unique<TkvPDFAnnot>();
      A->Rect = TkvRect{double(L.Box.Left), double(L.Box.Top), double(L.Box.Right), double(L.Box.Bottom)};
      A->Brush = std::make_unique<TkvAnnotBrush>();
      A->Brush->Width = 0;  // the area is a link, not a frame
      A->Action = std::make_unique<TkvAnnotAction>();
      A->Action->SubType = aaURI;
      A->Action->URI = L.Url;
      Pdf->AddAnnotItem(std::move(A));
    }
    Links.clear();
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
