#include "convert/readers/common/kvmWordStorePage.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "convert/core/framework/kvImageHandler.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::kvconv {

void DrawStorePageTurned(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas,
                         int32_t AWidth, int32_t AHeight, int32_t ARotation) {
  const TkvStoredPage& Page = AStore.Page(AIndex);
  const int32_t W = Page.Width, H = Page.Height;
  // Unturned: played straight onto the canvas, keeping its vectors (a PDF written from the
  // page keeps its text as text). Callers that want another scale set the canvas's transform.
  if (ARotation == 0) {
    AStore.DrawPage(AIndex, ACanvas, AWidth, AHeight);
    return;
  }
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  static const int32_t kTurns[] = {0, 90, 180, 270, -90, -180, -270};
  if (std::find(std::begin(kTurns), std::end(kTurns), ARotation) == std::end(kTurns)) return;
  if (W <= 0 || H <= 0 || AWidth <= 0 || AHeight <= 0) return;
  // The page at its recorded size, its pixels turned (exactly, a quarter at a time), then
  // stretched into the target.
  TBitmap Flat(W, H, pf32bit);
  AStore.DrawPage(AIndex, Flat.Canvas(), W, H);
  std::unique_ptr<TBitmap> Turned = RotatedBitmap(Flat, ARotation);
  if (Turned) ACanvas.StretchDraw(TRect(0, 0, AWidth, AHeight), *Turned);
}

}  // namespace vellumo::kvconv
