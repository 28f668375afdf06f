#include "html/export/kvHtmlPaneIntf.h"

#include <cmath>
#include <map>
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
  // The document's @page rule gives the paper and the margins it names; the engine's
  // settings stand for the rest.
  if (const html::TPageRule& Rule = AHtmlPane.PageRule(); !Rule.Empty()) {
    const TkvPageSettings Was = E.PageSettings();
    double W = Was.Width, H = Was.Height;
    if (Rule.PageSize(W, H)) E.SetPageSize(W, H);
    double M[4] = {Was.TopMargin, Was.RightMargin, Was.BottomMargin, Was.LeftMargin};
    bool Any = false;
    for (int K = 0; K < 4; ++K) Any = Rule.Margin(K, W, H, M[K]) || Any;
    // Margins that leave no room keep the engine's.
    if (Any && M[1] + M[3] < W - 16 && M[0] + M[2] + Was.HeaderHeight + Was.FooterHeight < H - 16)
      E.SetPageMargins(M[3], M[0], M[1], M[2]);
  }
  TkvPageSettings P = E.PageSettings();
  const int32_t PrintWidth = Round(P.Width - (P.LeftMargin + P.RightMargin));
  const int32_t FormatWidth = AHtmlPane.FullDisplaySize(PrintWidth).cx;
  AHtmlPane.SetDefBackground(clWhite);
  const int32_t PageHeight =
      Round(P.Height - (P.TopMargin + P.BottomMargin + P.HeaderHeight + P.FooterHeight));
  // The linked areas of the page about to be played become link annotations of that page
  // on a PDF engine: an address opens it, a link to a place in the document ("#name") goes
  // to the page that place lands on, which is known once the last page is made.
  auto* Pdf = dynamic_cast<TkvExPDFEngine*>(&E);
  struct TPageLink {
    TRect Box;
    std::string Url;
  };
  std::vector<TPageLink> Links;
  std::map<std::string, std::vector<TkvAnnotAction*>> GoTos;
  int32_t FirstPage = 0;
  auto Handler = AHtmlPane.OnLinkDrawn;
  auto TargetHandler = AHtmlPane.OnLinkTargetPaged;
  if (Pdf) {
    AHtmlPane.OnLinkDrawn = [&](int32_t, const TRect& Box, const std::string&, const std::string& Url) {
      if (!Url.empty()) Links.push_back({Box, Url});
    };
    AHtmlPane.OnLinkTargetPaged = [&](const std::string& Name, int32_t Page) {
      for (TkvAnnotAction* A : GoTos[Name]) A->PageNo = FirstPage + Page;
    };
  }
  struct TRestore {
    html::THtmlPane& Pane;
    decltype(Handler)& Saved;
    decltype(TargetHandler)& SavedTarget;
    ~TRestore() {
      Pane.OnLinkDrawn = std::move(Saved);
      Pane.OnLinkTargetPaged = std::move(SavedTarget);
    }
  } Restore{AHtmlPane, Handler, TargetHandler};
  // Each page is played into the engine as soon as it is recorded, so that a long
  // document never holds all its pages' records at once.
  size_t Index = 0;
  const bool Any = AHtmlPane.MakePagedMetaFiles(FormatWidth, PageHeight, [&](std::unique_ptr<TMetafile> MF) {
    const bool Widened = AutoSizePage && FormatWidth > PrintWidth;
    if (Widened) {
      P = E.PageSettings();
      E.SetPageSize(MF->GetWidth() + P.LeftMargin + P.RightMargin, P.Height);
    }
    if (Index++ == 0) {
      BeginRendering();
      FirstPage = E.CurrentPage();
    } else {
      E.NewPage();
    }
    E.PlayMetafile(*MF);
    // The engine takes an area whose top left corner lies in the page's printable band.
    const int32_t BandWidth = Widened ? MF->GetWidth() : PrintWidth;
    for (const TPageLink& L : Links) {
      if (L.Box.Left < 0 || L.Box.Top < 0 || L.Box.Left > BandWidth - 1 || L.Box.Top > PageHeight - 1) continue;
      auto A = std::make_unique<TkvPDFAnnot>();
      A->Rect = TkvRect{double(L.Box.Left), double(L.Box.Top), double(L.Box.Right), double(L.Box.Bottom)};
      A->Brush = std::make_unique<TkvAnnotBrush>();
      A->Brush->Width = 0;  // the area is a link, not a frame
      A->Action = std::make_unique<TkvAnnotAction>();
      if (L.Url[0] == '#') {
        // Its page is filled in after the last page; the engine writes actions at the end.
        A->Action->SubType = aaGoTo;
        A->Action->PageNo = 0;
        GoTos[L.Url.substr(1)].push_back(A->Action.get());
      } else {
        A->Action->SubType = aaURI;
        A->Action->URI = L.Url;
      }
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
