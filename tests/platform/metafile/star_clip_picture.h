// Pictures of the metafile tests and benches: five stars, each a fill clipped by a
// non-convex path under a rotation, recorded as EMF+ and as GDI records.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"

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

// The points of star S in its own turned coordinates (centre at the origin): ten corners,
// the outer ones at its radius, the inner ones at 0.45 of it.
inline std::vector<TGPPointF> StarCorners(const TClipStar& S) {
  std::vector<TGPPointF> P;
  for (int I = 0; I < 10; ++I) {
    const double A = I * M_PI / 5, R = I % 2 ? 0.45 * S.Radius : S.Radius;
    P.push_back(TGPPointF{float(R * std::cos(A)), float(R * std::sin(A))});
  }
  return P;
}

// The same picture recorded with GDI records: each star's outline a path selected as the
// clip (SelectClipPath) under a turned world transform, intersected with the star's
// square, then the square filled (a rectangle without its pen); the clip is saved and
// restored around each star.
inline TMetafile StarClipPictureGdi() {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(400);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(TColor(0xE0E0E0));
    C.Pen().SetStyle(psClear);
    C.Rectangle(0, 0, 401, 401);
    C.SetGraphicsMode(GM_ADVANCED);
    for (const TClipStar& S : StarClipStars()) {
      const int32_t Saved = C.SaveDC();
      const double A = S.Turn * M_PI / 180;
      C.SetWorldTransform(TXForm{float(std::cos(A)), float(std::sin(A)), float(-std::sin(A)),
                                 float(std::cos(A)), S.X, S.Y});
      // Logical units of a hundredth of a pixel, so that the corners keep their places.
      C.ModifyWorldTransform(TXForm{0.01f, 0, 0, 0.01f, 0, 0}, MWT_LEFTMULTIPLY);
      std::vector<TPoint> P;
      for (const TGPPointF& Q : StarCorners(S))
        P.push_back(TPoint{int32_t(std::lround(Q.X * 100)), int32_t(std::lround(Q.Y * 100))});
      C.BeginPath();
      C.Polygon(P);
      C.EndPath();
      C.SelectClipPath(RGN_COPY);
      const int32_t R = int32_t(std::lround((S.Radius + 4) * 100));
      C.IntersectClipRect(-R, -R, R, R);
      C.Brush().SetColor(
          TColor(((S.Color >> 16) & 0xFF) | (S.Color & 0xFF00) | ((S.Color & 0xFF) << 16)));
      C.Rectangle(-R, -R, R, R);
      C.RestoreDC(Saved);
    }
  }
  return M;
}

}  // namespace vellumo::test
