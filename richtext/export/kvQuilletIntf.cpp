#include "richtext/export/kvQuilletIntf.h"

#include "platform/rtl/MathUtils.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::kvexport {

namespace {
int32_t Round(double V) { return static_cast<int32_t>(RoundHalfEven(V)); }

// Puts the engine's measurement unit back on every path out of a rendering.
class TUnitKeeper {
 public:
  explicit TUnitKeeper(TkvCustomDocumentEngine& E) : FE(E), FUnit(E.MeasurementUnit()) {}
  ~TUnitKeeper() { FE.SetMeasurementUnit(FUnit); }
  TUnitKeeper(const TUnitKeeper&) = delete;
  TUnitKeeper& operator=(const TUnitKeeper&) = delete;

 private:
  TkvCustomDocumentEngine& FE;
  TkvUnitType FUnit;
};
}  // namespace

void TkvQuilletInterface::RenderDocument(rtf::TQLReportHelper& AQLHelper) {
  if (!Engine()) throw Exception("No export engine is assigned to the rich-text interface");
  TkvCustomDocumentEngine& E = *Engine();
  AQLHelper.MetafileCompatibility = true;
  TUnitKeeper Unit(E);
  E.SetMeasurementUnit(muPixels);
  const TkvPageSettings P = E.PageSettings();
  BeginRendering();
  if (E.EngineStatus() != esStarted) return;
  const int32_t F = rtf::QLResolutionFactor;
  auto Fine = [F](TCanvas& C) {
    C.Font().SetPixelsPerInch(96 * F);
    C.SetGraphicsMode(GM_ADVANCED);
    TXForm X;
    X.eM11 = X.eM22 = 1.0f / float(F);
    C.SetWorldTransform(X);
  };
  Fine(E.Canvas());
  // The pages are laid out in the fine canvas's pixels: the paper's margins too, so that the
  // header's and footer's distances from the paper's edges are in the page height's units.
  AQLHelper.PaperTopMargin = Round((P.TopMargin + P.HeaderHeight) * F);
  AQLHelper.PaperBottomMargin = Round((P.BottomMargin + P.FooterHeight) * F);
  AQLHelper.PaperLeftMargin = Round(P.LeftMargin * F);
  AQLHelper.PaperRightMargin = Round(P.RightMargin * F);
  AQLHelper.Init(E.Canvas(), Round((P.Width - P.LeftMargin - P.RightMargin) * F));
  const int32_t H =
      Round((P.Height - P.TopMargin - P.BottomMargin - P.HeaderHeight - P.FooterHeight) * F);
  AQLHelper.FormatNextPage(H);
  // A page-count field shows the count on every page: the pages are all cut before the first
  // is drawn. Cutting keeps page records only, so this costs no copies of the document.
  if (AQLHelper.HasPageCountField())
    while (AQLHelper.FormatNextPage(H)) {
    }
  for (int32_t n = 0; n < AQLHelper.PagesCount(); ++n) {
    if (n > 0) E.NewPage();
    Fine(E.Canvas());
    // The engine's page canvas spans the whole sheet: the page goes to the corner of the
    // printable area.
    AQLHelper.DrawPageAt(Round(P.LeftMargin), Round(P.TopMargin + P.HeaderHeight), n + 1,
                         E.Canvas(), true, H);
    AQLHelper.FormatNextPage(H);
  }
  EndRendering();
}

void TkvQuilletInterface::RenderDocument(rtf::TQLPrint& AQLPrint, bool IsFormatted) {
  if (!Engine()) throw Exception("No export engine is assigned to the rich-text interface");
  TkvCustomDocumentEngine& E = *Engine();
  AQLPrint.Helper().MetafileCompatibility = true;
  if (!IsFormatted) AQLPrint.FormatPages();
  TUnitKeeper Unit(E);
  E.SetMeasurementUnit(muPixels);
  const double W = AQLPrint.Preview100PercentWidth(), H = AQLPrint.Preview100PercentHeight();
  E.SetPageSize(W, H);
  const int32_t Pages = AQLPrint.PagesCount();
  for (int32_t i = 1; i <= Pages; ++i) {
    if (i == 1) {
      BeginRendering();
      if (E.EngineStatus() != esStarted) return;
    } else {
      E.NewPage();
    }
    AQLPrint.DrawPreview(i, E.Canvas(), TRect{0, 0, Round(W), Round(H)});
  }
  if (Pages > 0) EndRendering();
}

}  // namespace vellumo::kvexport
