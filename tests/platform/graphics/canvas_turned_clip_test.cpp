// Clip rectangles under a turned world transform clip to the turned rectangle (drawn
// directly, played from a metafile, and recorded onto a page and played again), whatever
// the clip calls that follow; clip rectangles far beyond 32 bits in device pixels end
// cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PixelProbe.h"

using namespace vellumo;
using vellumo::test::IsRed;
using vellumo::test::IsWhite;

namespace {

constexpr int kSize = 200;

// Turned by 30 degrees about the middle of the 200 x 200 picture.
TXForm Turn() {
  const double A = 30 * M_PI / 180;
  return TXForm{float(std::cos(A)), float(std::sin(A)), float(-std::sin(A)), float(std::cos(A)), 100, 100};
}

// Device point of the logical point (X, Y) under Turn().
void ToDevice(double X, double Y, double& DX, double& DY) {
  const TXForm F = Turn();
  DX = X * F.eM11 + Y * F.eM21 + F.eDx;
  DY = X * F.eM12 + Y * F.eM22 + F.eDy;
}

// Clips to the logical rectangle (-60, -30, 60, 30) under the turn and fills far more than
// it in red.
void DrawTurnedClip(TCanvas& C) {
  C.SetGraphicsMode(GM_ADVANCED);
  C.SetWorldTransform(Turn());
  C.IntersectClipRect(-60, -30, 60, 30);
  C.Brush().SetColor(clRed);
  C.FillRect(Rect(-300, -300, 300, 300));
}

// Points inside the turned rectangle (two pixels in from its sides) are red, points two
// pixels outside its sides, and the corners of its bounding box, are white.
void ExpectTurnedRectangle(const TBitmap& B, const std::string& Road) {
  SCOPED_TRACE(Road);
  double X, Y;
  for (auto [LX, LY] : std::vector<std::pair<double, double>>{
           {0, 0}, {57.5, 0}, {-57.5, 0}, {0, 27.5}, {0, -27.5}, {57, 27}, {-57, -27}}) {
    ToDevice(LX, LY, X, Y);
    EXPECT_TRUE(IsRed(B, X, Y)) << "inside at " << LX << ", " << LY;
  }
  for (auto [LX, LY] : std::vector<std::pair<double, double>>{
           {62.5, 0}, {-62.5, 0}, {0, 32.5}, {0, -32.5}, {62, 32}, {-62, -32}, {40, 33}}) {
    ToDevice(LX, LY, X, Y);
    EXPECT_TRUE(IsWhite(B, X, Y)) << "outside at " << LX << ", " << LY;
  }
  // The corners of the turned rectangle's bounding box lie outside it.
  EXPECT_TRUE(IsWhite(B, 100 - 66, 100 - 55));
  EXPECT_TRUE(IsWhite(B, 100 + 66, 100 + 55));
}

std::unique_ptr<TBitmap> WhitePage() {
  auto B = std::make_unique<TBitmap>(kSize, kSize, pf24bit);
  B->Canvas().FillColorRect(Rect(0, 0, kSize, kSize), clWhite);
  return B;
}

TMetafile TurnedClipPicture() {
  TMetafile M;
  M.SetWidth(kSize);
  M.SetHeight(kSize);
  {
    TMetafileCanvas C(M);
    DrawTurnedClip(C);
  }
  return M;
}

TEST(CanvasTurnedClip, ClipsToTheTurnedRectangle) {
  auto Direct = WhitePage();
  DrawTurnedClip(Direct->Canvas());
  ExpectTurnedRectangle(*Direct, "drawn directly");

  const TMetafile Picture = TurnedClipPicture();
  auto Played = WhitePage();
  PlayMetafile(Picture, Played->Canvas(), Rect(0, 0, kSize, kSize));
  ExpectTurnedRectangle(*Played, "played");

  // Played onto a recording page, as pages are recorded, then the page played.
  TMetafile Page;
  Page.SetWidth(kSize);
  Page.SetHeight(kSize);
  {
    TMetafileCanvas C(Page);
    PlayMetafile(Picture, C, Rect(0, 0, kSize, kSize));
  }
  auto Replayed = WhitePage();
  PlayMetafile(Page, Replayed->Canvas(), Rect(0, 0, kSize, kSize));
  ExpectTurnedRectangle(*Replayed, "recorded on a page and played");
}

// The clip's answers agree with what it paints: visibility of points, single pixels, the
// clip region and box, and clip combinations after the turned clip.
TEST(CanvasTurnedClip, QueriesAndLaterCombinationsFollowTheTurnedRectangle) {
  auto B = WhitePage();
  TCanvas& C = B->Canvas();
  C.SetGraphicsMode(GM_ADVANCED);
  C.SetWorldTransform(Turn());
  EXPECT_EQ(C.IntersectClipRect(-60, -30, 60, 30), COMPLEXREGION);
  EXPECT_TRUE(C.PtVisible(55, 25));
  EXPECT_FALSE(C.PtVisible(65, 0));
  EXPECT_FALSE(C.PtVisible(40, 34));
  C.SetPixel(0, 34, clRed);  // outside: not set
  C.SetPixel(0, 0, clBlue);  // inside
  EXPECT_TRUE(IsWhite(*B, 100 - 34 * std::sin(30 * M_PI / 180), 100 + 34 * std::cos(30 * M_PI / 180)));
  EXPECT_EQ(B->GetPixel(100, 100), clBlue);
  // The clip region as a region: the turned rectangle's pixels.
  TRegion R;
  ASSERT_EQ(C.GetClipRgn(R), 1);
  double X, Y;
  ToDevice(57, 27, X, Y);
  EXPECT_TRUE(R.Contains(int(X), int(Y)));
  EXPECT_FALSE(R.Contains(100 - 66, 100 - 55));
  // A union with a square at the top left, in device pixels: both parts painted, nothing
  // else.
  C.ModifyWorldTransform(TXForm(), MWT_IDENTITY);
  TRegion Corner(Rect(0, 0, 20, 20));
  C.ExtSelectClipRgn(&Corner, RGN_OR);
  C.Brush().SetColor(clRed);
  C.FillRect(Rect(0, 0, kSize, kSize));
  EXPECT_TRUE(IsRed(*B, 5, 5));
  EXPECT_TRUE(IsRed(*B, 100, 100));
  EXPECT_TRUE(IsWhite(*B, 25, 5));
  EXPECT_TRUE(IsWhite(*B, 100 + 66, 100 + 55));
  // An offset moves the turned part with the rest.
  C.OffsetClipRgn(10, 0);
  TRegion Now;
  ASSERT_EQ(C.GetClipRgn(Now), 1);
  EXPECT_TRUE(Now.Contains(12, 5));
  EXPECT_FALSE(Now.Contains(5, 5));
}

// Clip rectangles whose device corners lie far outside 32 bits: under a vast scale, turned
// and not, drawn directly, played, and played onto a recording page as a header's picture
// is. The fill inside stays inside the picture's own clip; nothing overflows or hangs.
TEST(CanvasTurnedClip, VastClipRectanglesEndCleanly) {
  struct TCase {
    const char* Name;
    float Scale, Turn;
    int32_t Reach;  // the clip rectangle's sides, logical units either way from 0
  };
  // Wide: the sides fit 32 bits in device pixels, their distance does not.
  for (const TCase& K : {TCase{"wide", 1000, 0, 2100000}, TCase{"wide and turned", 1000, 30, 2100000},
                         TCase{"vast", 4e6f, 0, INT_MAX - 1}, TCase{"vast and turned", 4e6f, 30, INT_MAX - 1}}) {
    SCOPED_TRACE(K.Name);
    const auto Start = std::chrono::steady_clock::now();
    TMetafile M;
    M.SetWidth(kSize);
    M.SetHeight(kSize);
    {
      TMetafileCanvas C(M);
      C.SetGraphicsMode(GM_ADVANCED);
      const double A = K.Turn * M_PI / 180;
      C.SetWorldTransform(TXForm{float(K.Scale * std::cos(A)), float(K.Scale * std::sin(A)),
                                 float(-K.Scale * std::sin(A)), float(K.Scale * std::cos(A)), 100, 100});
      C.IntersectClipRect(-K.Reach, -K.Reach, K.Reach, K.Reach);
      C.ModifyWorldTransform(TXForm(), MWT_IDENTITY);
      C.Brush().SetColor(clRed);
      C.FillRect(Rect(20, 20, 180, 180));
    }
    auto Direct = WhitePage();
    PlayMetafile(M, Direct->Canvas(), Rect(0, 0, kSize, kSize));
    EXPECT_TRUE(IsRed(*Direct, 100, 100));
    EXPECT_TRUE(IsRed(*Direct, 21, 178));
    EXPECT_TRUE(IsWhite(*Direct, 18, 100));
    // Placed at an offset on a recording page (a header's picture), then played.
    TMetafile Page;
    Page.SetWidth(600);
    Page.SetHeight(400);
    {
      TMetafileCanvas C(Page);
      PlayMetafile(M, C, Rect(300, 100, 500, 300));
    }
    TBitmap P(600, 400, pf24bit);
    P.Canvas().FillColorRect(Rect(0, 0, 600, 400), clWhite);
    PlayMetafile(Page, P.Canvas(), Rect(0, 0, 600, 400));
    EXPECT_TRUE(IsRed(P, 400, 200));
    EXPECT_TRUE(IsWhite(P, 317, 200));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count(), 20.0);
  }
}

}  // namespace
