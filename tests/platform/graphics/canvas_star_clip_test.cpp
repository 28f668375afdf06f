// Star-shaped (non-convex) clip paths at a large size: the pixels just inside and just
// outside the star's edges, points and notches, under both fill rules, combined with later
// rectangles and regions, saved and restored, through the GDI-style canvas, through the
// GDI+-style graphics (with and without smoothing) and played from metafiles. What the
// clip paints, what its queries answer and the pixels of its region must agree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PixelProbe.h"
#include "tests/platform/metafile/star_clip_picture.h"

using namespace vellumo;
using vellumo::test::IsRed;
using vellumo::test::IsWhite;

namespace {

// A page of 3000 x 3000 pixels with a star of radius 1450 about its middle: nearly 3,000
// rows of pixels, each crossing the star's edges two to four times.
constexpr int kSide = 3000;
constexpr double kCX = 1500, kCY = 1500, kRadius = 1450, kTurn = 10;

struct TXY {
  double X, Y;
};

// Corner K of the ten-cornered star (even K the points, odd K the notches' inner corners).
TXY Corner(int K) {
  const double A = (kTurn + K * 36) * M_PI / 180, R = K % 2 ? 0.45 * kRadius : kRadius;
  return TXY{kCX + R * std::cos(A), kCY + R * std::sin(A)};
}

std::vector<TPoint> StarPoints() {
  std::vector<TPoint> P;
  for (int K = 0; K < 10; ++K)
    P.push_back(TPoint{int32_t(std::lround(Corner(K).X)), int32_t(std::lround(Corner(K).Y))});
  return P;
}

// The five points joined every second one: a pentagram, whose middle pentagon the outline
// runs round twice (inside by the winding rule, outside by the alternate rule).
std::vector<TPoint> PentagramPoints() {
  std::vector<TPoint> P;
  for (int K = 0; K < 5; ++K) {
    const TXY Q = Corner((K * 4) % 10);
    P.push_back(TPoint{int32_t(std::lround(Q.X)), int32_t(std::lround(Q.Y))});
  }
  return P;
}

TXY Along(const TXY& From, const TXY& To, double Distance) {
  const double DX = To.X - From.X, DY = To.Y - From.Y, L = std::hypot(DX, DY);
  return TXY{From.X + DX / L * Distance, From.Y + DY / L * Distance};
}

// Points a few pixels inside and outside the star: beside the middle of each edge, at
// each notch's inner corner and behind and beyond each point.
void StarProbes(std::vector<TXY>& In, std::vector<TXY>& Out) {
  const TXY C{kCX, kCY};
  for (int K = 0; K < 10; ++K) {
    const TXY A = Corner(K), B = Corner((K + 1) % 10);
    const TXY M{(A.X + B.X) / 2, (A.Y + B.Y) / 2};
    // The outward normal of the edge (the corners run clockwise on the screen).
    const double L = std::hypot(B.X - A.X, B.Y - A.Y);
    const double NX = (B.Y - A.Y) / L, NY = -(B.X - A.X) / L;
    In.push_back(TXY{M.X - 3 * NX, M.Y - 3 * NY});
    Out.push_back(TXY{M.X + 3 * NX, M.Y + 3 * NY});
    if (K % 2) {
      In.push_back(Along(A, C, 3));    // within the star, behind the notch's corner
      Out.push_back(Along(A, C, -3));  // in the notch
    } else {
      In.push_back(Along(A, C, 12));
      Out.push_back(Along(A, C, -3));
    }
  }
  In.push_back(C);
}

std::unique_ptr<TBitmap> WhitePage() {
  auto B = std::make_unique<TBitmap>(kSide, kSide, pf24bit);
  B->Canvas().FillColorRect(Rect(0, 0, kSide, kSide), clWhite);
  return B;
}

void SelectPathClip(TCanvas& C, const std::vector<TPoint>& P, int32_t FillMode, int32_t Mode) {
  C.SetPolyFillMode(FillMode);
  C.BeginPath();
  C.Polygon(P);
  C.EndPath();
  ASSERT_TRUE(C.SelectClipPath(Mode));
}

void FillRed(TCanvas& C) {
  C.Brush().SetColor(clRed);
  C.FillRect(Rect(0, 0, kSide, kSide));
}

void ExpectPoints(const TBitmap& B, const std::vector<TXY>& Red, const std::vector<TXY>& White) {
  for (const TXY& P : Red)
    EXPECT_TRUE(IsRed(B, P.X, P.Y)) << "red expected at " << P.X << ", " << P.Y;
  for (const TXY& P : White)
    EXPECT_TRUE(IsWhite(B, P.X, P.Y)) << "white expected at " << P.X << ", " << P.Y;
}

// The outline's corners in device pixels as the canvas places them: integer coordinates
// name pixel centres, so the corners lie half a pixel right of and below their points.
std::vector<TXY> DeviceOutline(const std::vector<TPoint>& P) {
  std::vector<TXY> D;
  for (const TPoint& Q : P) D.push_back(TXY{Q.X + 0.5, Q.Y + 0.5});
  return D;
}

// Whether the centre of pixel (X, Y) lies within a 64th of a pixel of an edge of the
// outline, or within half a pixel of two edges (where edges cross): there the rasteriser's
// fixed-point arithmetic may decide a pixel the other way than exact arithmetic does.
bool OnOutline(const std::vector<TXY>& Outline, int X, int Y) {
  const double XC = X + 0.5, YC = Y + 0.5;
  int Near = 0;
  for (size_t I = 0; I < Outline.size(); ++I) {
    const TXY& A = Outline[I];
    const TXY& B = Outline[(I + 1) % Outline.size()];
    if (YC < std::min(A.Y, B.Y) - 1 || YC > std::max(A.Y, B.Y) + 1) continue;
    const double Cross = (B.X - A.X) * (YC - A.Y) - (B.Y - A.Y) * (XC - A.X);
    const double Distance = std::fabs(Cross) / std::hypot(B.X - A.X, B.Y - A.Y);
    if (Distance < 1.0 / 64) return true;
    Near += Distance < 0.5;
  }
  return Near >= 2;
}

// Every pixel painted through the clip is a pixel of the clip region (its rectangles
// filled on a page of their own), and the other way round, but for pixels whose centres
// lie on the outline; the region and the canvas answer for each probe as the page shows.
void ExpectRegionAsPainted(TCanvas& C, const TBitmap& Painted, const std::vector<TXY>& Outline,
                           const std::vector<TXY>& Probes) {
  TRegion R;
  if (C.GetClipRgn(R) != 1) R = TRegion(Rect(0, 0, kSide, kSide));
  auto Filled = WhitePage();
  Filled->Canvas().Brush().SetColor(clRed);
  Filled->Canvas().FillRgn(R);
  int OnEdge = 0, Off = 0;
  for (int Y = 0; Y < kSide; ++Y) {
    if (std::memcmp(Painted.ScanLine(Y), Filled->ScanLine(Y), size_t(kSide) * 3) == 0) continue;
    for (int X = 0; X < kSide; ++X)
      if (Painted.GetPixel(X, Y) != Filled->GetPixel(X, Y)) {
        if (OnOutline(Outline, X, Y)) {
          ++OnEdge;
        } else if (++Off <= 5) {
          ADD_FAILURE() << "pixel " << X << ", " << Y
                        << " painted through the clip and in its region differ";
        }
      }
  }
  EXPECT_EQ(Off, 0) << "pixels off the outline that differ";
  EXPECT_LT(OnEdge, 200) << "pixels on the outline that differ";
  for (const TXY& P : Probes) {
    const int X = int(std::floor(P.X)), Y = int(std::floor(P.Y));
    EXPECT_EQ(R.Contains(X, Y), IsRed(Painted, P.X, P.Y)) << X << ", " << Y;
    EXPECT_EQ(C.PtVisible(X, Y), IsRed(Painted, P.X, P.Y)) << X << ", " << Y;
  }
}

TEST(CanvasStarClip, PathClipsAtALargeSizeFollowTheOutline) {
  std::vector<TXY> In, Out;
  StarProbes(In, Out);
  std::vector<TXY> All = In;
  All.insert(All.end(), Out.begin(), Out.end());
  const TXY Middle{kCX, kCY};
  // A point of each arm of the pentagram, between its tip and the middle pentagon.
  std::vector<TXY> Arms;
  for (int K = 0; K < 10; K += 2) Arms.push_back(Along(Corner(K), Middle, 0.25 * kRadius));
  struct TCase {
    const char* Name;
    std::function<void(TCanvas&)> Clip;
    std::vector<TXY> Red, White;
    bool Pentagram = false;
  };
  const std::vector<TCase> Cases = {
      {"star, alternate", [](TCanvas& C) { SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY); },
       In, Out},
      {"star, winding", [](TCanvas& C) { SelectPathClip(C, StarPoints(), WINDING, RGN_COPY); }, In,
       Out},
      {"pentagram, alternate: the middle left out",
       [](TCanvas& C) { SelectPathClip(C, PentagramPoints(), ALTERNATE, RGN_COPY); },
       Arms,
       {Middle},
       true},
      {"pentagram, winding: the middle in",
       [](TCanvas& C) { SelectPathClip(C, PentagramPoints(), WINDING, RGN_COPY); },
       [&] {
         auto R = Arms;
         R.push_back(Middle);
         return R;
       }(),
       {},
       true},
      {"star, then a rectangle intersected: its left half",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         C.IntersectClipRect(0, 0, int32_t(kCX), kSide);
       },
       {Along(Corner(5), Middle, 3), Along(Corner(4), Middle, 12)},
       {Along(Corner(5), Middle, -3), Along(Corner(0), Middle, 12), TXY{kCX + 3, kCY}}},
      {"star, then a rectangle excluded",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         C.ExcludeClipRect(int32_t(kCX) - 100, int32_t(kCY) - 100, int32_t(kCX) + 100,
                           int32_t(kCY) + 100);
       },
       {Along(Corner(1), Middle, 3), TXY{kCX - 103, kCY}},
       {Middle, Along(Corner(1), Middle, -3)}},
      {"star joined with a corner square",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         TRegion Corner(Rect(0, 0, 100, 100));
         C.ExtSelectClipRgn(&Corner, RGN_OR);
       },
       {TXY{5, 5}, TXY{98, 98}, Along(Corner(3), Middle, 3), Middle},
       {TXY{102, 5}, Along(Corner(3), Middle, -3)}},
      {"star, exclusive-or with a square over its middle",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         TRegion Square(
             Rect(int32_t(kCX) - 100, int32_t(kCY) - 100, int32_t(kCX) + 100, int32_t(kCY) + 100));
         C.ExtSelectClipRgn(&Square, RGN_XOR);
       },
       {TXY{kCX - 103, kCY}, Along(Corner(7), Middle, 3)},
       {Middle, Along(Corner(7), Middle, -3)}},
      {"a square, then the star intersected as a path",
       [](TCanvas& C) {
         C.IntersectClipRect(0, 0, kSide, int32_t(kCY));
         SelectPathClip(C, StarPoints(), WINDING, RGN_AND);
       },
       {Along(Corner(7), Middle, 3)},
       {Along(Corner(7), Middle, -3), Along(Corner(3), Middle, 3)}},
      {"saved before the star, restored: no clip",
       [](TCanvas& C) {
         const int32_t Saved = C.SaveDC();
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         C.RestoreDC(Saved);
       },
       All,
       {}},
      {"saved after the star, narrowed, restored: the star",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         const int32_t Saved = C.SaveDC();
         C.IntersectClipRect(0, 0, 10, 10);
         C.RestoreDC(Saved);
       },
       In, Out},
      {"offset by a pixel, then back",
       [](TCanvas& C) {
         SelectPathClip(C, StarPoints(), ALTERNATE, RGN_COPY);
         C.OffsetClipRgn(1, 0);
         C.OffsetClipRgn(-1, 0);
       },
       In, Out},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    auto B = WhitePage();
    K.Clip(B->Canvas());
    FillRed(B->Canvas());
    ExpectPoints(*B, K.Red, K.White);
    std::vector<TXY> Probes = K.Red;
    Probes.insert(Probes.end(), K.White.begin(), K.White.end());
    ExpectRegionAsPainted(B->Canvas(), *B,
                          DeviceOutline(K.Pentagram ? PentagramPoints() : StarPoints()), Probes);
  }
}

// A star clip turned by a world transform, as a metafile's picture sets it: the outline in
// logical units of a hundredth of a pixel, turned by 10 degrees about the page's middle.
TEST(CanvasStarClip, TurnedPathClipFollowsTheOutline) {
  auto B = WhitePage();
  TCanvas& C = B->Canvas();
  C.SetGraphicsMode(GM_ADVANCED);
  const double A = kTurn * M_PI / 180;
  C.SetWorldTransform(TXForm{float(0.01 * std::cos(A)), float(0.01 * std::sin(A)),
                             float(-0.01 * std::sin(A)), float(0.01 * std::cos(A)), float(kCX),
                             float(kCY)});
  TXForm F;
  C.GetWorldTransform(F);
  std::vector<TPoint> P;
  std::vector<TXY> Outline;
  for (int K = 0; K < 10; ++K) {
    const double R = K % 2 ? 0.45 * kRadius : kRadius, AK = K * 36 * M_PI / 180;
    const TPoint Q{int32_t(std::lround(R * std::cos(AK) * 100)),
                   int32_t(std::lround(R * std::sin(AK) * 100))};
    P.push_back(Q);
    Outline.push_back(TXY{Q.X * double(F.eM11) + Q.Y * double(F.eM21) + double(F.eDx) + 0.5,
                          Q.X * double(F.eM12) + Q.Y * double(F.eM22) + double(F.eDy) + 0.5});
  }
  SelectPathClip(C, P, ALTERNATE, RGN_COPY);
  C.ModifyWorldTransform(TXForm(), MWT_IDENTITY);
  FillRed(C);
  std::vector<TXY> In, Out;
  StarProbes(In, Out);
  ExpectPoints(*B, In, Out);
  In.insert(In.end(), Out.begin(), Out.end());
  ExpectRegionAsPainted(C, *B, Outline, In);
}

// The same star through the GDI+-style graphics, with and without smoothing, both fill
// modes, intersected with a turned square region, saved and restored; the clip's
// visibility answers agree with what it paints.
TEST(CanvasStarClip, GraphicsPathClipsFollowTheOutline) {
  std::vector<TXY> In, Out;
  StarProbes(In, Out);
  const TXY Middle{kCX, kCY};
  std::vector<TGPPointF> Star, Pentagram;
  for (int K = 0; K < 10; ++K) Star.push_back(TGPPointF{float(Corner(K).X), float(Corner(K).Y)});
  for (int K = 0; K < 5; ++K)
    Pentagram.push_back(TGPPointF{float(Corner((K * 4) % 10).X), float(Corner((K * 4) % 10).Y)});
  for (const TGPSmoothingMode Smoothing : {SmoothingModeNone, SmoothingModeAntiAlias}) {
    for (const TGPFillMode Fill : {FillModeAlternate, FillModeWinding}) {
      SCOPED_TRACE(std::string(Smoothing == SmoothingModeNone ? "unsmoothed" : "smoothed") +
                   (Fill == FillModeAlternate ? ", alternate" : ", winding"));
      {
        auto B = WhitePage();
        {
          TGPGraphics G(*B);
          G.SetSmoothingMode(Smoothing);
          TGPSolidBrush Red(MakeColor(255, 255, 0, 0));
          // The star, filled over the whole page.
          TGPGraphicsPath S(Fill);
          S.AddPolygon(Star.data(), int32_t(Star.size()));
          G.SetClip(S);
          for (const TXY& P : In)
            EXPECT_TRUE(G.IsVisible(float(P.X), float(P.Y))) << P.X << ", " << P.Y;
          for (const TXY& P : Out)
            EXPECT_FALSE(G.IsVisible(float(P.X), float(P.Y))) << P.X << ", " << P.Y;
          const TGPGraphicsState Saved = G.Save();
          // The pentagram's middle, in its own fill mode, within the star's clip saved above.
          TGPGraphicsPath F(Fill);
          F.AddPolygon(Pentagram.data(), int32_t(Pentagram.size()));
          G.SetClip(F, CombineModeIntersect);
          EXPECT_EQ(G.IsVisible(float(kCX), float(kCY)), Fill == FillModeWinding);
          G.Restore(Saved);
          G.FillRectangle(Red, 0.f, 0.f, float(kSide), float(kSide));
        }
        ExpectPoints(*B, In, Out);
      }
      // A turned square intersected: the star's middle only, its notches still out.
      auto T = WhitePage();
      {
        TGPGraphics G(*T);
        G.SetSmoothingMode(Smoothing);
        TGPSolidBrush Red(MakeColor(255, 255, 0, 0));
        TGPGraphicsPath S(Fill);
        S.AddPolygon(Star.data(), int32_t(Star.size()));
        G.SetClip(S);
        G.TranslateTransform(float(kCX), float(kCY));
        G.RotateTransform(30);
        G.SetClip(TGPRegion(TGPRectF{-1000, -1000, 2000, 2000}), CombineModeIntersect);
        G.ResetTransform();
        G.FillRectangle(Red, 0.f, 0.f, float(kSide), float(kSide));
      }
      ExpectPoints(*T, {Middle, Along(Corner(1), Middle, 3)},
                   {Along(Corner(1), Middle, -3), Along(Corner(0), Middle, 12)});
    }
  }
}

// The star pictures of the metafile benches, played at a large size onto a page, EMF+ and
// GDI records alike: each star's colour just inside its edges and notches, the backdrop
// just outside.
TEST(CanvasStarClip, StarPicturesPlayedLargeFollowTheirOutlines) {
  const double Scale = kSide / 400.0;  // the 400-pixel picture at 3,000 pixels a side
  for (const bool Gdi : {false, true}) {
    SCOPED_TRACE(Gdi ? "GDI records" : "EMF+ records");
    const TMetafile M = Gdi ? test::StarClipPictureGdi() : test::StarClipPicture();
    auto B = WhitePage();
    PlayMetafile(M, B->Canvas(), Rect(0, 0, kSide, kSide));
    for (const test::TClipStar& S : test::StarClipStars()) {
      const TColor Colour =
          TColor(((S.Color >> 16) & 0xFF) | (S.Color & 0xFF00) | ((S.Color & 0xFF) << 16));
      const std::vector<TGPPointF> P = test::StarCorners(S);
      const double A = S.Turn * M_PI / 180;
      auto Place = [&](const TGPPointF& Q) {
        return TXY{(S.X + Q.X * std::cos(A) - Q.Y * std::sin(A)) * Scale,
                   (S.Y + Q.X * std::sin(A) + Q.Y * std::cos(A)) * Scale};
      };
      const TXY Middle{S.X * Scale, S.Y * Scale};
      for (int K = 1; K < 10; K += 2) {
        const TXY Notch = Place(P[size_t(K)]);
        const TXY Inside = Along(Notch, Middle, 4), Outside = Along(Notch, Middle, -4);
        EXPECT_EQ(B->GetPixel(int(Inside.X), int(Inside.Y)), Colour) << "inside notch " << K;
        EXPECT_EQ(B->GetPixel(int(Outside.X), int(Outside.Y)), TColor(0xE0E0E0))
            << "outside notch " << K;
      }
    }
  }
}

}  // namespace
