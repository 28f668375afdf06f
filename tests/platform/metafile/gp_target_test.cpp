// Metafiles played onto a GDI+-style graphics: the graphics' transform, page unit and clip
// place the picture as a canvas with the same world transform and clip would; EMF+ records
// draw through the graphics itself (so a recording graphics records them), GDI records
// through a canvas on its bitmap; the graphics' state is the same afterwards.
#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "metafile_test_util.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

constexpr int kW = 160, kH = 120;      // the picture
constexpr int kPW = 300, kPH = 240;    // the target

void Scene(TGPGraphics& G) {
  G.SetSmoothingMode(SmoothingModeAntiAlias);
  TGPSolidBrush White(0xFFFFFFFFu), Red(0xFFE00000u), Blue(0xFF0030C0u);
  G.FillRectangle(White, 0, 0, kW, kH);
  G.FillRectangle(Red, 10, 10, 70, 40);
  G.FillEllipse(Blue, 90, 10, 60, 50);
  TGPLinearGradientBrush Grad(TGPPointF{10, 0}, TGPPointF{150, 0}, 0xFF00A000u, 0xFFFFD000u);
  G.FillRectangle(Grad, 10, 70, 140, 40);
  TGPPen Pen(0xFF000000u, 3);
  G.DrawLine(Pen, 5, 115, 155, 65);
}

std::unique_ptr<TMetafile> RecordPlus(TEmfType Type) {
  auto M = std::make_unique<TMetafile>();
  M->SetWidth(kW);
  M->SetHeight(kH);
  {
    TGPMetafileGraphics G(*M, Type);
    Scene(G);
  }
  return M;
}

std::unique_ptr<TMetafile> RecordGdi() {
  auto M = std::make_unique<TMetafile>();
  M->SetWidth(kW);
  M->SetHeight(kH);
  {
    TMetafileCanvas C(*M);
    C.FillColorRect(Rect(0, 0, kW, kH), clWhite);
    C.Brush().SetColor(clRed);
    C.Pen().SetColor(clBlack);
    C.Pen().SetWidth(3);
    C.Rectangle(10, 10, 80, 50);
    C.Brush().SetColor(clBlue);
    C.Ellipse(90, 10, 150, 60);
    TTriVertex V[2] = {{10, 70, 0, 0xA000, 0, 0}, {150, 110, 0xFF00, 0xD000, 0, 0}};
    uint32_t Mesh[2] = {0, 1};
    C.GradientFill(V, 2, Mesh, 1, GRADIENT_FILL_RECT_H);
    C.MoveTo(5, 115);
    C.LineTo(155, 65);
  }
  return M;
}

// The placement used on both targets: turned by 20 degrees, scaled by 1.5, moved.
TXForm Place() {
  double A = 20 * M_PI / 180;
  float C = float(1.5 * std::cos(A)), S = float(1.5 * std::sin(A));
  return TXForm{C, S, -S, C, 80, 10};
}
// The device pixel where Place() puts the centre of the recorded red rectangle.
std::pair<int, int> RedCentre() {
  TXForm P = Place();
  double X = 10 + 45, Y = 5 + 30;
  return {int(X * P.eM11 + Y * P.eM21 + P.eDx), int(X * P.eM12 + Y * P.eM22 + P.eDy)};
}
const TRect kClip{40, 30, 260, 200};  // device pixels
const TRect kDest{10, 5, 10 + kW, 5 + kH};

std::unique_ptr<TBitmap> OnCanvas(const TMetafile& M, const TPlayOptions& O = {}) {
  auto B = std::make_unique<TBitmap>(kPW, kPH, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  TCanvas& C = B->Canvas();
  C.SetGraphicsMode(GM_ADVANCED);
  C.SetWorldTransform(Place());
  TRegion Clip(kClip);
  C.SelectClipRgn(&Clip);
  PlayMetafile(M, C, kDest, O);
  return B;
}

std::unique_ptr<TBitmap> OnGraphics(const TMetafile& M, TPlayResult* Result = nullptr, const TPlayOptions& O = {}) {
  auto B = std::make_unique<TBitmap>(kPW, kPH, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  TGPGraphics G(*B);
  G.SetClip(TGPRectF{float(kClip.Left), float(kClip.Top), float(kClip.Width()), float(kClip.Height())});
  TXForm P = Place();
  G.SetTransform(TGPMatrix(P.eM11, P.eM12, P.eM21, P.eM22, P.eDx, P.eDy));
  TPlayResult R = PlayMetafile(M, G, TGPRectF{float(kDest.Left), float(kDest.Top), float(kW), float(kH)}, O);
  if (Result) *Result = R;
  return B;
}

}  // namespace

TEST(GPTarget, EmfPlusOnlyFileMatchesCanvasPlayback) {
  auto M = RecordPlus(EmfTypeEmfPlusOnly);
  auto Want = OnCanvas(*M);
  TPlayResult R;
  auto Got = OnGraphics(*M, &R);
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_GT(R.EmfPlusRecords, 0u);
  EXPECT_LT(DifferingShare(*Want, *Got, 8), 0.002);
  // Placed, turned and clipped: the red rectangle's centre lands where the transform puts
  // it; outside the clip the target is untouched.
  auto [PX, PY] = RedCentre();
  EXPECT_EQ(Got->GetPixel(PX, PY), RGB(0xE0, 0, 0));
  EXPECT_EQ(Want->GetPixel(PX, PY), RGB(0xE0, 0, 0));  // the canvas's world transform counts once
  EXPECT_EQ(Got->GetPixel(kClip.Left - 1, 100), clSilver);
  EXPECT_EQ(Got->GetPixel(150, kClip.Bottom), clSilver);
}

TEST(GPTarget, DualFileMatchesCanvasPlayback) {
  auto M = RecordPlus(EmfTypeEmfPlusDual);
  auto Want = OnCanvas(*M);
  auto Got = OnGraphics(*M);
  EXPECT_LT(DifferingShare(*Want, *Got, 8), 0.002);
  // The GDI stand-ins alone, through the canvas on the graphics' bitmap.
  TPlayOptions GdiOnly;
  GdiOnly.EmfPlus = false;
  auto WantGdi = OnCanvas(*M, GdiOnly);
  auto GotGdi = OnGraphics(*M, nullptr, GdiOnly);
  EXPECT_LT(DifferingShare(*WantGdi, *GotGdi, 8), 0.002);
  // Both halves put the red rectangle at the same place.
  auto [PX, PY] = RedCentre();
  EXPECT_EQ(Got->GetPixel(PX, PY), RGB(0xE0, 0, 0));
  EXPECT_EQ(GotGdi->GetPixel(PX, PY), RGB(0xE0, 0, 0));
}

TEST(GPTarget, GdiFileMatchesCanvasPlayback) {
  auto M = RecordGdi();
  auto Want = OnCanvas(*M);
  TPlayResult R;
  auto Got = OnGraphics(*M, &R);
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_EQ(R.Unknown, 0u);
  EXPECT_LT(DifferingShare(*Want, *Got, 2), 0.001);
  EXPECT_EQ(Got->GetPixel(kClip.Right, 100), clSilver);
}

TEST(GPTarget, PageUnitAndRotationOption) {
  auto M = RecordPlus(EmfTypeEmfPlusDual);
  TPlayOptions Turn;
  Turn.Angle = 90;
  // A graphics in points: the destination in points lands on the same pixels as the
  // destination in pixels on a canvas.
  TBitmap Got(kPW, kPH, pf32bit);
  Got.Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  {
    TGPGraphics G(Got);
    G.SetPageUnit(UnitPoint);
    PlayMetafile(*M, G, TGPRectF{30, 30, kW * 0.75f, kH * 0.75f}, Turn);
    EXPECT_EQ(G.GetPageUnit(), UnitPoint);
  }
  TBitmap Want(kPW, kPH, pf32bit);
  Want.Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  PlayMetafile(*M, Want.Canvas(), Rect(40, 40, 40 + kW, 40 + kH), Turn);
  EXPECT_LT(DifferingShare(Want, Got, 8), 0.002);
  // Turned a quarter about the centre (120, 100): it stands 120 wide and 160 high.
  EXPECT_EQ(Got.GetPixel(55, 100), clSilver);
  EXPECT_EQ(Got.GetPixel(185, 100), clSilver);
  EXPECT_NE(Got.GetPixel(120, 25), clSilver);
  EXPECT_NE(Got.GetPixel(120, 175), clSilver);
}

// At a position in its own size: 160 x 120 pixels are 120 x 90 points.
TEST(GPTarget, OwnSizeAtAPosition) {
  auto M = RecordPlus(EmfTypeEmfPlusDual);
  TBitmap Got(kPW, kPH, pf32bit), Want(kPW, kPH, pf32bit);
  Got.Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  Want.Canvas().FillColorRect(Rect(0, 0, kPW, kPH), clSilver);
  TGPGraphics G(Got);
  G.SetPageUnit(UnitPoint);
  PlayMetafile(*M, G, 15, 30);
  PlayMetafile(*M, Want.Canvas(), 20, 40);
  EXPECT_LT(DifferingShare(Want, Got, 8), 0.002);
  // Edges half a pixel in (the graphics names pixel centres) blend with the silver.
  EXPECT_EQ(Got.GetPixel(18, 100), clSilver);
  EXPECT_EQ(Got.GetPixel(21, 100), clWhite);
  EXPECT_EQ(Got.GetPixel(20 + kW - 2, 100), clWhite);
  EXPECT_EQ(Got.GetPixel(20 + kW + 1, 100), clSilver);
}

TEST(GPTarget, GraphicsStateIsKept) {
  auto M = RecordPlus(EmfTypeEmfPlusDual);
  TBitmap B(kPW, kPH, pf32bit);
  TGPGraphics G(B);
  G.SetClip(TGPRectF{20, 20, 200, 150});
  G.RotateTransform(10);
  G.SetPageScale(1.25f);
  G.SetSmoothingMode(SmoothingModeNone);
  G.SetPixelOffsetMode(PixelOffsetModeHalf);
  TGPMatrix Before;
  G.GetTransform(Before);
  TRegion ClipBefore = G.DeviceClip();
  PlayMetafile(*M, G, TGPRectF{0, 0, 100, 80});
  TGPMatrix After;
  G.GetTransform(After);
  EXPECT_TRUE(After.Equals(Before));
  EXPECT_TRUE(G.DeviceClip() == ClipBefore);
  EXPECT_EQ(G.GetPageScale(), 1.25f);
  EXPECT_EQ(G.GetPageUnit(), UnitDisplay);
  EXPECT_EQ(G.GetSmoothingMode(), SmoothingModeNone);
  EXPECT_EQ(G.GetPixelOffsetMode(), PixelOffsetModeHalf);
}

// A graphics over an image has no platform bitmap: the EMF+ records draw on the image.
TEST(GPTarget, ImageTargetGetsTheEmfPlusRecords) {
  auto M = RecordPlus(EmfTypeEmfPlusOnly);
  TGPBitmap Img(kW, kH);
  TGPGraphics G(Img);
  TPlayResult R = PlayMetafile(*M, G, TGPRectF{0, 0, float(kW), float(kH)});
  EXPECT_EQ(R.Skipped, 0u);
  TGPColor C = 0;
  ASSERT_EQ(Img.GetPixel(40, 30, C), Ok);
  EXPECT_EQ(C, 0xFFE00000u);
  ASSERT_EQ(Img.GetPixel(120, 35, C), Ok);
  EXPECT_EQ(C, 0xFF0030C0u);
}

// Onto a recording graphics the EMF+ records are recorded again: the copy plays as the
// original.
TEST(GPTarget, RecordingGraphicsRecordsTheRecords) {
  auto M = RecordPlus(EmfTypeEmfPlusOnly);
  TMetafile Copy;
  Copy.SetWidth(kW);
  Copy.SetHeight(kH);
  {
    TGPMetafileGraphics G(Copy, EmfTypeEmfPlusOnly);
    PlayMetafile(*M, G, TGPRectF{0, 0, float(kW), float(kH)});
  }
  TBitmap A(kW, kH, pf32bit), B(kW, kH, pf32bit);
  PlayMetafile(*M, A.Canvas(), Rect(0, 0, kW, kH));
  TPlayResult R = PlayMetafile(Copy, B.Canvas(), Rect(0, 0, kW, kH));
  EXPECT_GT(R.EmfPlusRecords, 0u);
  EXPECT_LT(DifferingShare(A, B, 8), 0.002);
}

// Damaged files onto a transformed and clipped graphics: no crash, no read out of bounds,
// and the graphics' state is the same afterwards.
TEST(GPTarget, DamagedFilesKeepTheGraphicsUsable) {
  std::mt19937 Rng(1207);
  std::vector<std::vector<uint8_t>> Files = {RecordPlus(EmfTypeEmfPlusDual)->Data(), RecordGdi()->Data()};
  TBitmap B(kPW, kPH, pf32bit);
  TGPGraphics G(B);
  G.SetClip(TGPRectF{10, 10, 200, 150});
  G.RotateTransform(15);
  TGPMatrix Before;
  G.GetTransform(Before);
  for (const std::vector<uint8_t>& D : Files)
    for (int I = 0; I < 150; ++I) {
      std::vector<uint8_t> X = D;
      int Flips = 1 + int(Rng() % 8);
      for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
      if (Rng() % 4 == 0) X.resize(108 + Rng() % (X.size() - 108));
      TMetafile M;
      try {
        M.LoadFromBytes(X.data(), X.size());
      } catch (const EMetafileError&) {
        continue;
      }
      PlayMetafile(M, G, TGPRectF{5, 5, 150, 110});
      TGPMatrix After;
      G.GetTransform(After);
      ASSERT_TRUE(After.Equals(Before));
    }
  G.ResetTransform();
  TGPSolidBrush Lime(0xFF00FF00u);
  G.FillRectangle(Lime, 20, 20, 4, 4);
  EXPECT_EQ(B.GetPixel(21, 21), clLime);
}
