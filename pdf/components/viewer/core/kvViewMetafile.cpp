#include "pdf/components/viewer/core/kvViewMetafile.h"

#include <algorithm>
#include <cmath>

#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo {

std::vector<TkvViewPiece> kvCurrentViewPieces(const TkvPageManager& Pages) {
  std::vector<TkvViewPiece> R;
  if (!Pages.Showing()) return R;
  for (const auto& S : Pages.Surfaces()) {
    const TIntRect& B = S->Bounds();
    // The surface's visible part in its own coordinates.
    const int32_t L = std::max(0, -B.Left), T = std::max(0, -B.Top);
    const int32_t Rt = std::min(B.Width, Pages.ClientWidth() - B.Left);
    const int32_t Bt = std::min(B.Height, Pages.ClientHeight() - B.Top);
    if (Rt <= L || Bt <= T) continue;
    const TPageIndex P = S->ConnectedPage();
    const TPoint A = Pages.ViewToPage({L, T}, P), Z = Pages.ViewToPage({Rt, Bt}, P);
    const TRect V{std::min(A.X, Z.X), std::min(A.Y, Z.Y), std::max(A.X, Z.X), std::max(A.Y, Z.Y)};
    if (V.IsEmpty()) continue;
    R.push_back({P, V});
  }
  return R;
}

std::unique_ptr<TMetafile> kvCurrentViewMetafile(const TkvPageManager& Pages,
                                                 TkvPDFDocument& Document) {
  const std::vector<TkvViewPiece> Pieces = kvCurrentViewPieces(Pages);
  if (Pieces.empty()) return nullptr;
  int32_t W = 0, H = 0;
  for (const TkvViewPiece& P : Pieces) {
    W = std::max(W, P.Visible.Width());
    H += P.Visible.Height();
  }
  H += Pages.BorderWidth * int32_t(Pieces.size() - 1);
  auto M = std::make_unique<TMetafile>();
  M->SetWidth(W);
  M->SetHeight(H);
  {
    TMetafileCanvas C(*M);
    // Page coordinates are pixels at the screen resolution: each page is recorded at that
    // resolution and played whole with its piece's top-left corner at the piece's place.
    // The parts of a page outside its piece fall outside the picture (pieces are cut only
    // at the view's edges, which are the picture's).
    const double Dpi = Pages.ScreenDPI;
    int32_t Y = 0;
    for (const TkvViewPiece& P : Pieces) {
      const TkvPageProperties& Props = Pages.Page(P.Page);
      const int32_t PW = int32_t(std::lround(Props.ActualWidth * Dpi / 96));
      const int32_t PH = int32_t(std::lround(Props.ActualHeight * Dpi / 96));
      TMemoryStream S;
      Document.RenderToStream(S, P.Page, PW, PH, Dpi, Dpi, 0, true, false);
      if (S.GetSize() > 0) {
        S.SetPosition(0);
        TMetafile Page;
        Page.LoadFromStream(S);
        const int32_t X = (W - P.Visible.Width()) / 2 - P.Visible.Left;
        const int32_t T = Y - P.Visible.Top;
        // Played as drawing calls on the canvas (recorded again, at their place).
        TPlayOptions O;
        O.EmfPlus = false;
        PlayMetafile(Page, static_cast<TCanvas&>(C), TRect{X, T, X + PW, T + PH}, O);
      }
      Y += P.Visible.Height() + Pages.BorderWidth;
    }
    C.Close();
  }
  return M;
}

}  // namespace vellumo
