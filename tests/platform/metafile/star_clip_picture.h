// A picture of the metafile tests and benches: five stars, each a fill clipped by a
// non-convex path under a rotation.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::test {

// An EMF+-only picture of 400 x 400 pixels: a light grey backdrop (0xE0E0E0) over the whole
// frame, then five five-pointed stars, each filled in a colour of its own through a clip
// by its star outline (a non-convex path) under a rotation, intersected with a region of
// its square. Star K (StarClipStars) has its centre, outer radius (the inner corners at
// 0.45 of it), a first point turned clockwise by Turn degrees from straight right, and its
// colour (0xRRGGBB).
struct TClipStar {
  float X, Y, Radius, Turn;
  uint32_t Color;
};
inline const std::vector<TClipStar>& StarClipStars() {
  static const std::vector<TClipStar> S = {{95, 95, 85, 10, 0xFF0000},
                                           {305, 95, 85, 25, 0x0000FF},
                                           {95, 305, 85, 40, 0x00A000},
                                           {305, 305, 85, 55, 0xFF00FF},
                                           {200, 200, 40, 70, 0xFF8000}};
  return S;
}
inline TMetafile StarClipPicture() {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(400);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    TGPSolidBrush Backdrop(MakeColor(255, 0xE0, 0xE0, 0xE0));
    G.FillRectangle(Backdrop, 0.f, 0.f, 400.f, 400.f);
    for (const TClipStar& S : StarClipStars()) {
      G.ResetTransform();
      G.TranslateTransform(S.X, S.Y);
      G.RotateTransform(S.Turn);
      std::vector<TGPPointF> P;
      for (int I = 0; I < 10; ++I) {
        const double A = I * M_PI / 5, R = I % 2 ? 0.45 * S.Radius : S.Radius;
        P.push_back(TGPPointF{float(R * std::cos(A)), float(R * std::sin(A))});
      }
      TGPGraphicsPath Star;
      Star.AddPolygon(P.data(), int32_t(P.size()));
      G.SetClip(Star);
      const float R = S.Radius + 4;
      G.SetClip(TGPRegion(TGPRectF{-R, -R, 2 * R, 2 * R}), CombineModeIntersect);
      TGPSolidBrush Fill(MakeColor(255, uint8_t(S.Color >> 16), uint8_t(S.Color >> 8),
                                   uint8_t(S.Color)));
      G.FillRectangle(Fill, -R, -R, 2 * R, 2 * R);
      G.ResetClip();
    }
    G.ResetTransform();
    G.Close();
  }
  return M;
}

}  // namespace vellumo::test
