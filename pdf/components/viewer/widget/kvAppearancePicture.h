// An annotation's normal appearance as a picture, for the widgets the viewers lay over
// annotations. Header only, so that every viewer library can use it without linking another.
#pragma once

#include <QImage>
#include <algorithm>
#include <cmath>
#include <exception>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotAppearance.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/render/raster/PDImageDev.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo {

// The annotation's normal appearance drawn at Dpi on a transparent picture the size of its
// form's box; null without an appearance or when it cannot be drawn. A large box is drawn
// at a lower resolution, so the picture stays within a million pixels.
inline QImage AnnotAppearancePicture(TkvPDAnnot* A, double Dpi) {
  const TkvPDDictionary* AP = kvAsDict(A && A->GetDict() ? A->GetDict()->LookUp("AP") : nullptr);
  if (!AP || !AP->IsDict() || !AP->LookUp("N")) return {};
  try {
    TkvPDAppearanceStream* S = A->GetNormalAP();
    TkvPDXObject* X = S ? S->GetFormXObject() : nullptr;
    if (!X || X->GetSubType() != xtForm) return {};
    const TkvPDRect* B = static_cast<TkvPDForm*>(X)->GetBBox();
    if (!B) return {};
    const double WPt = std::abs(B->GetRight() - B->GetLeft());
    const double HPt = std::abs(B->GetTop() - B->GetBottom());
    if (!(WPt > 0) || !(HPt > 0) || !std::isfinite(WPt * HPt)) return {};
    constexpr double kMaxPixels = 1024.0 * 1024;
    const double Area = WPt * HPt * (Dpi / 72) * (Dpi / 72);
    if (Area > kMaxPixels) Dpi *= std::sqrt(kMaxPixels / Area);
    const int W = std::max(1, int(std::lround(WPt * Dpi / 72)));
    const int H = std::max(1, int(std::lround(HPt * Dpi / 72)));
    TGPBitmap Surface(W, H);
    {
      TGPGraphics G(Surface);
      TkvPDImageDevice Dev(G, true);
      Dev.SetTransparantBackground(true);
      Dev.SetFontList(&GetSystemFontList());
      A->Display(&Dev, Dpi, Dpi);
    }
    // The surface's colours are 0xAARRGGBB with straight alpha, as QImage's ARGB32.
    QImage I(W, H, QImage::Format_ARGB32);
    for (int Y = 0; Y < H; ++Y) {
      auto* Row = reinterpret_cast<QRgb*>(I.scanLine(Y));
      for (int X0 = 0; X0 < W; ++X0) {
        TGPColor C = 0;
        Surface.GetPixel(X0, Y, C);
        Row[X0] = QRgb(C);
      }
    }
    return I;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace vellumo
