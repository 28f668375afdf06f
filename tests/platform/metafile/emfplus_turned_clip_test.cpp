// EMF+ clip rectangles under a turned world transform clip to the turned rectangle: played
// onto a page at two scales, onto a GDI+-style graphics, and onto a recording page that is
// played in turn; a second turned clip rectangle combines with the first in every mode.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PixelProbe.h"

using namespace vellumo;
using vellumo::test::IsRed;
using vellumo::test::IsWhite;

namespace {

constexpr int kSize = 100;                 // the picture's frame, pixels
constexpr double kTurn = 30;               // degrees, about the middle of the frame
constexpr float kHalfW = 30, kHalfH = 15;  // the clip rectangle, centred in the turned frame

// The page point of the turned frame's point (X, Y) where the picture is drawn S times its
// size (the graphics names pixel centres: the pixel of a point is the one it lies in).
void ToPage(double X, double Y, double S, double& PX, double& PY) {
  const double A = kTurn * M_PI / 180;
  PX = S * (kSize / 2.0 + X * std::cos(A) - Y * std::sin(A)) + 0.5;
  PY = S * (kSize / 2.0 + X * std::sin(A) + Y * std::cos(A)) + 0.5;
}

// The picture, recorded as EMF+ records: the world turned about the frame's middle, the clip
// rectangle set there, a second one combined with it in Mode when given, and a red fill far
// larger than the frame.
TMetafile TurnedClipPicture(const TGPRectF* Second = nullptr,
                            TGPCombineMode Mode = CombineModeIntersect) {
  TMetafile M;
  M.SetWidth(kSize);
  M.SetHeight(kSize);
  TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
  G.TranslateTransform(kSize / 2.0f, kSize / 2.0f);
  G.RotateTransform(float(kTurn));
  G.SetClip(TGPRectF{-kHalfW, -kHalfH, 2 * kHalfW, 2 * kHalfH});
  if (Second) G.SetClip(*Second, Mode);
  TGPSolidBrush Red(0xFFFF0000u);
  G.FillRectangle(Red, -200.0f, -200.0f, 400.0f, 400.0f);
  G.Close();
  return M;
}

std::unique_ptr<TBitmap> WhitePage(int Size) {
  auto B = std::make_unique<TBitmap>(Size, Size, pf24bit);
  B->Canvas().FillColorRect(Rect(0, 0, Size, Size), clWhite);
  return B;
}

// The picture drawn S times its size by one of the roads a picture takes.
enum TRoad { rdCanvas, rdGraphics, rdRecordingPage };
std::unique_ptr<TBitmap> Draw(const TMetafile& M, int S, TRoad Road) {
  const int Size = kSize * S;
  auto B = WhitePage(Size);
  if (Road == rdCanvas) {
    PlayMetafile(M, B->Canvas(), Rect(0, 0, Size, Size));
  } else if (Road == rdGraphics) {
    TGPGraphics G(*B);
    PlayMetafile(M, G, TGPRectF{0, 0, float(Size), float(Size)});
  } else {
    TMetafile Page;
    Page.SetWidth(Size);
    Page.SetHeight(Size);
    {
      TGPMetafileGraphics G(Page, EmfTypeEmfPlusOnly);
      PlayMetafile(M, G, TGPRectF{0, 0, float(Size), float(Size)});
      G.Close();
    }
    PlayMetafile(Page, B->Canvas(), Rect(0, 0, Size, Size));
  }
  return B;
}

struct TScaleCase {
  const char* Name;
  int Scale;
  TRoad Road;
};

class EmfPlusTurnedClip : public ::testing::TestWithParam<TScaleCase> {};

// Two page pixels inside the turned rectangle's sides and corners are red; two pixels
// outside them, and the corners of the turned rectangle's bounding box, are white.
TEST_P(EmfPlusTurnedClip, ClipsToTheTurnedRectangle) {
  const TScaleCase& C = GetParam();
  const TMetafile M = TurnedClipPicture();
  auto B = Draw(M, C.Scale, C.Road);
  const double S = C.Scale, D = 2.0 / S;  // two page pixels in the frame's units
  double X, Y;
  for (double Side : {-1.0, 1.0}) {
    struct TProbe {
      double X, Y;
    };
    for (const TProbe& In :
         {TProbe{Side * (kHalfW - D), 0}, TProbe{0, Side * (kHalfH - D)},
          TProbe{Side * (kHalfW - D), kHalfH - D}, TProbe{Side * (kHalfW - D), -(kHalfH - D)}}) {
      ToPage(In.X, In.Y, S, X, Y);
      EXPECT_TRUE(IsRed(*B, X, Y)) << "inside at " << In.X << ", " << In.Y;
    }
    for (const TProbe& Out :
         {TProbe{Side * (kHalfW + D), 0}, TProbe{0, Side * (kHalfH + D)},
          TProbe{Side * (kHalfW + D), kHalfH + D}, TProbe{Side * (kHalfW + D), -(kHalfH + D)}}) {
      ToPage(Out.X, Out.Y, S, X, Y);
      EXPECT_TRUE(IsWhite(*B, X, Y)) << "outside at " << Out.X << ", " << Out.Y;
    }
  }
  // The bounding box of the turned rectangle: half sizes on the page, its corners three
  // pixels in.
  const double A = kTurn * M_PI / 180;
  const double BW = kHalfW * std::cos(A) + kHalfH * std::sin(A),
               BH = kHalfW * std::sin(A) + kHalfH * std::cos(A);
  for (double SX : {-1.0, 1.0})
    for (double SY : {-1.0, 1.0}) {
      const double PX = S * (kSize / 2.0 + SX * BW) - SX * 3,
                   PY = S * (kSize / 2.0 + SY * BH) - SY * 3;
      EXPECT_TRUE(IsWhite(*B, PX, PY)) << "box corner " << SX << ", " << SY;
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, EmfPlusTurnedClip,
                         ::testing::Values(TScaleCase{"Canvas1", 1, rdCanvas},
                                           TScaleCase{"Canvas3", 3, rdCanvas},
                                           TScaleCase{"Graphics3", 3, rdGraphics},
                                           TScaleCase{"RecordingPage3", 3, rdRecordingPage}),
                         [](const auto& I) { return std::string(I.param.Name); });

// A second turned rectangle across the first (narrow and tall in the turned frame)
// combined in each mode: probes where both, the first only, the second only and neither
// cover the frame.
TEST(EmfPlusTurnedClip, SecondTurnedRectangleCombinesInEveryMode) {
  const TGPRectF Second{-10, -40, 20, 80};
  struct TModeCase {
    const char* Name;
    TGPCombineMode Mode;
    bool Both, FirstOnly, SecondOnly;
  };
  for (const TModeCase& K : {TModeCase{"intersect", CombineModeIntersect, true, false, false},
                             TModeCase{"union", CombineModeUnion, true, true, true},
                             TModeCase{"xor", CombineModeXor, false, true, true},
                             TModeCase{"exclude", CombineModeExclude, false, true, false},
                             TModeCase{"complement", CombineModeComplement, false, false, true},
                             TModeCase{"replace", CombineModeReplace, true, false, true}}) {
    SCOPED_TRACE(K.Name);
    const TMetafile M = TurnedClipPicture(&Second, K.Mode);
    for (int S : {1, 2}) {
      SCOPED_TRACE(S);
      auto B = Draw(M, S, rdCanvas);
      double X, Y;
      auto Expect = [&](double FX, double FY, bool Red) {
        ToPage(FX, FY, S, X, Y);
        EXPECT_EQ(IsRed(*B, X, Y), Red) << "at " << FX << ", " << FY;
        if (!Red) {
          EXPECT_TRUE(IsWhite(*B, X, Y)) << "at " << FX << ", " << FY;
        }
      };
      Expect(0, 0, K.Both);
      Expect(20, 0, K.FirstOnly);
      Expect(-20, -5, K.FirstOnly);
      Expect(0, 25, K.SecondOnly);
      Expect(-3, -30, K.SecondOnly);
      Expect(20, 25, false);
      Expect(-40, 0, false);
    }
  }
}

}  // namespace
