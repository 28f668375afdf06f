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

// An EMF+-only picture of 400 x 400 pixels whose quarters are each filled through a clip
// combined from two outlines, over a light grey backdrop (0xE0E0E0) on the whole frame:
// top left, red (0xFF0000) through the union of a star (centre 100, 100, outer radius 70,
// a point straight up, the inner corners at 0.45 of it) and a bar (10..190 x 150..170); top
// right, blue (0x0000FF) through the exclusive union of two overlapping squares
// (220..330 x 20..130 and 270..380 x 70..180); bottom left, green (0x00A000) through a
// square (20..180 x 220..380) less a star (centre 100, 300, outer radius 60, a point
// straight up); bottom right, magenta (0xFF00FF) through the exclusive union of a square a
// thousand times the frame's size and a small one (260..340 x 260..340), within the
// quarter's square (210..390 x 210..390). ClipCombineProbes lists points inside and just
// outside the combined clips with the colour each shows.
inline std::vector<TGPPointF> UprightStar(float X, float Y, float Radius) {
  std::vector<TGPPointF> P;
  for (int I = 0; I < 10; ++I) {
    const double A = -M_PI / 2 + I * M_PI / 5, R = I % 2 ? 0.45 * Radius : Radius;
    P.push_back(TGPPointF{float(X + R * std::cos(A)), float(Y + R * std::sin(A))});
  }
  return P;
}
inline TMetafile ClipCombinePicture() {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(400);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    TGPSolidBrush Backdrop(MakeColor(255, 0xE0, 0xE0, 0xE0));
    G.FillRectangle(Backdrop, 0.f, 0.f, 400.f, 400.f);
    const auto Rect = [](float L, float T, float R, float B) {
      TGPGraphicsPath P;
      P.AddRectangle(TGPRectF{L, T, R - L, B - T});
      return P;
    };
    const auto Star = [](float X, float Y, float Radius) {
      const std::vector<TGPPointF> C = UprightStar(X, Y, Radius);
      TGPGraphicsPath P;
      P.AddPolygon(C.data(), int32_t(C.size()));
      return P;
    };
    const auto Fill = [&](uint32_t Rgb, float L, float T) {
      TGPSolidBrush B(MakeColor(255, uint8_t(Rgb >> 16), uint8_t(Rgb >> 8), uint8_t(Rgb)));
      G.FillRectangle(B, L, T, 200.f, 200.f);
      G.ResetClip();
    };
    G.SetClip(Star(100, 100, 70));
    G.SetClip(Rect(10, 150, 190, 170), CombineModeUnion);
    Fill(0xFF0000, 0, 0);
    G.SetClip(Rect(220, 20, 330, 130));
    G.SetClip(Rect(270, 70, 380, 180), CombineModeXor);
    Fill(0x0000FF, 200, 0);
    G.SetClip(Rect(20, 220, 180, 380));
    G.SetClip(Star(100, 300, 60), CombineModeExclude);
    Fill(0x00A000, 0, 200);
    G.SetClip(Rect(-200000, -200000, 200000, 200000));
    G.SetClip(Rect(260, 260, 340, 340), CombineModeXor);
    G.SetClip(TGPRectF{210, 210, 180, 180}, CombineModeIntersect);
    Fill(0xFF00FF, 200, 200);
    G.Close();
  }
  return M;
}
struct TClipProbe {
  float X, Y;
  uint32_t Color;
};
inline const std::vector<TClipProbe>& ClipCombineProbes() {
  constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, Green = 0x00A000, Magenta = 0xFF00FF,
                     Grey = 0xE0E0E0;
  static const std::vector<TClipProbe> P = {
      // Union: the star, the bar, and just outside each.
      {100, 100, Red}, {100, 55, Red}, {15, 160, Red}, {185, 160, Red}, {15, 144, Grey},
      {15, 176, Grey}, {4, 160, Grey}, {40, 40, Grey}, {100, 24, Grey},
      // Exclusive union: each square alone, both, neither, across each edge.
      {240, 40, Blue}, {360, 160, Blue}, {300, 100, Grey}, {240, 160, Grey}, {214, 40, Grey},
      {386, 160, Grey}, {264, 100, Blue}, {276, 100, Grey}, {300, 64, Blue},
      {300, 76, Grey},
      // Difference: the square, the star cut out of it, across their edges.
      {30, 230, Green}, {170, 370, Green}, {100, 300, Grey}, {100, 262, Grey}, {116, 262, Green},
      {14, 300, Grey}, {100, 386, Grey},
      // A vast outline's exclusive union with a small square, within the quarter's square.
      {220, 220, Magenta}, {380, 380, Magenta}, {300, 300, Grey}, {254, 300, Magenta},
      {266, 300, Grey}, {204, 300, Grey}, {300, 396, Grey}};
  return P;
}

}  // namespace vellumo::test
