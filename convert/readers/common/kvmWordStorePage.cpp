#include "convert/readers/common/kvmWordStorePage.h"

#include <utility>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::kvconv {

void DrawStorePageTurned(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas,
                         int32_t AWidth, int32_t AHeight, int32_t ARotation) {
  const TkvStoredPage& Page = AStore.Page(AIndex);
  const int32_t W = Page.Width, H = Page.Height;
  int32_t Turn = ARotation % 360;
  if (Turn < 0) Turn += 360;
  if (ARotation % 90 != 0 || W <= 0 || H <= 0 || AWidth <= 0 || AHeight <= 0) {
    ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
    return;
  }
  // Unturned at its own size: played straight onto the canvas, keeping its vectors.
  if (Turn == 0 && AWidth == W && AHeight == H) {
    AStore.DrawPage(AIndex, ACanvas, AWidth, AHeight);
    return;
  }
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  // The page at its recorded size, then its pixels turned a quarter at a time (exact), then
  // stretched into the target.
  TBitmap Flat(W, H, pf32bit);
  AStore.DrawPage(AIndex, Flat.Canvas(), W, H);
  const bool Across = Turn == 90 || Turn == 270;
  TBitmap Turned(Across ? H : W, Across ? W : H, pf32bit);
  for (int32_t Y = 0; Y < H; ++Y) {
    const uint32_t* Src = reinterpret_cast<const uint32_t*>(std::as_const(Flat).ScanLine(Y));
    for (int32_t X = 0; X < W; ++X) {
      int32_t TX = X, TY = Y;
      if (Turn == 90) {  // clockwise: the top row becomes the right column
        TX = H - 1 - Y;
        TY = X;
      } else if (Turn == 180) {
        TX = W - 1 - X;
        TY = H - 1 - Y;
      } else if (Turn == 270) {  // counter-clockwise: the top row becomes the left column
        TX = Y;
        TY = W - 1 - X;
      }
      reinterpret_cast<uint32_t*>(Turned.ScanLine(TY))[TX] = Src[X];
    }
  }
  ACanvas.StretchDraw(TRect(0, 0, AWidth, AHeight), Turned);
}

}  // namespace vellumo::kvconv
