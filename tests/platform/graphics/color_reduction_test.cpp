// Colour reduction: a photo-like picture (made here) reduced to 256 colours by the octree
// quantizer and to the colour cube stays within a stated error of ImageMagick's
// "-colors 256" of the same picture; Floyd-Steinberg keeps to the palette and keeps the
// mean colour of a flat area; the lookups' rules (cube levels, ties, boxes), a one-pixel
// wide picture and an empty one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/graphics/ColorReduction.h"
#include "support/PageRender.h"
#include "support/PhotoLike.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Root mean square difference per channel between a 24-bit bitmap and RGB rows.
double Rmse(const TBitmap& A, const std::vector<uint8_t>& Rgb) {
  double S = 0;
  for (int Y = 0; Y < A.GetHeight(); ++Y)
    for (int X = 0; X < A.GetWidth(); ++X)
      for (int C = 0; C < 3; ++C) {
        const double D = A.ScanLine(Y)[X * 3 + 2 - C] - Rgb[(size_t(Y) * A.GetWidth() + X) * 3 + C];
        S += D * D;
      }
  return std::sqrt(S / (double(A.GetWidth()) * A.GetHeight() * 3));
}

// The colours of an 8-bit bitmap as RGB rows, through its palette.
std::vector<uint8_t> Colours(const TBitmap& B) {
  std::vector<uint8_t> R;
  const TPalette& P = B.GetPalette();
  for (int Y = 0; Y < B.GetHeight(); ++Y)
    for (int X = 0; X < B.GetWidth(); ++X) {
      const TRGBQuad& Q = P.at(B.ScanLine(Y)[X]);
      R.insert(R.end(), {Q.rgbRed, Q.rgbGreen, Q.rgbBlue});
    }
  return R;
}

}  // namespace

TEST(ColorReduction, OctreeAndCubeStayNearImageMagicksReduction) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  TTempDir Dir;
  const auto PhotoBmp = PhotoLike();
  const TBitmap& Photo = *PhotoBmp;
  {
    std::ofstream F(Dir / "photo.ppm", std::ios::binary);
    F << "P6\n" << Photo.GetWidth() << " " << Photo.GetHeight() << "\n255\n";
    for (int Y = 0; Y < Photo.GetHeight(); ++Y)
      for (int X = 0; X < Photo.GetWidth(); ++X)
        F << Photo.ScanLine(Y)[X * 3 + 2] << Photo.ScanLine(Y)[X * 3 + 1] << Photo.ScanLine(Y)[X * 3];
  }
  ASSERT_TRUE(RunQuiet("convert " + Quote(Dir / "photo.ppm") + " +dither -colors 256 " + Quote(Dir / "im.ppm")));
  const TRaster Theirs = ReadPnm(ReadFileBytes(Dir / "im.ppm"));
  ASSERT_EQ(Theirs.Width, Photo.GetWidth());
  const double Im = Rmse(Photo, Theirs.Rgb);

  // The octree's 256 colours, each pixel to the nearest.
  TColorQuantizer Q(256, 8);
  Q.ProcessImage(Photo);
  EXPECT_LE(Q.ColorCount(), 256);
  EXPECT_GE(Q.ColorCount(), 200);
  auto Lookup = std::make_unique<TFastColorLookup>(Q.GetColorTable());
  std::vector<uint8_t> Octree;
  for (int Y = 0; Y < Photo.GetHeight(); ++Y)
    for (int X = 0; X < Photo.GetWidth(); ++X) {
      const uint8_t* P = Photo.ScanLine(Y) + X * 3;
      uint8_t R, G, B;
      Lookup->Lookup(P[2], P[1], P[0], R, G, B);
      Octree.insert(Octree.end(), {R, G, B});
    }
  const double Ours = Rmse(Photo, Octree);
  // The optimised palette with the system's colours kept, through the whole reduction.
  auto Optimised = ReduceBitmapColors(Photo, rdOptimizedPalette, dmNearest);
  ASSERT_EQ(Optimised->GetPixelFormat(), pf8bit);
  const double Kept = Rmse(Photo, Colours(*Optimised));
  auto Cube = ReduceBitmapColors(Photo, rdColorCube, dmNearest);
  const double CubeErr = Rmse(Photo, Colours(*Cube));
  std::cout << "RMSE: ImageMagick " << Im << ", octree " << Ours << ", octree with system colours " << Kept
            << ", cube " << CubeErr << "\n";
  // Stated bounds: the octree within 2.5 levels of ImageMagick's error (3.5 with 20 entries
  // given to the system's colours); the cube is a fixed palette whose levels are 51 apart
  // and whose lookup takes the lower level up to 47 above it ((value + 3) / 51), so it is
  // within 22 of ImageMagick's error.
  EXPECT_LE(Ours, Im + 2.5);
  EXPECT_LE(Kept, Im + 3.5);
  EXPECT_LE(CubeErr, Im + 22);
}

TEST(ColorReduction, FloydSteinbergKeepsToThePaletteAndTheMeanColour) {
  // A flat grey of 100 between the cube's 51 and 102, and the photo.
  TBitmap Grey(64, 64, pf24bit);
  for (int Y = 0; Y < 64; ++Y) std::fill_n(Grey.ScanLine(Y), 64 * 3, uint8_t(100));
  const auto PhotoBmp = PhotoLike();
  const TBitmap& Photo = *PhotoBmp;
  for (const TBitmap* B : {static_cast<const TBitmap*>(&Grey), &Photo}) {
    auto Near = ReduceBitmapColors(*B, rdColorCube, dmNearest);
    auto Fs = ReduceBitmapColors(*B, rdColorCube, dmFloydSteinberg);
    ASSERT_EQ(Fs->GetPixelFormat(), pf8bit);
    ASSERT_EQ(Fs->GetPalette().size(), 216u);
    double MeanIn = 0, MeanNear = 0, MeanFs = 0;
    const std::vector<uint8_t> N = Colours(*Near), F = Colours(*Fs);
    for (int Y = 0; Y < B->GetHeight(); ++Y)
      for (int X = 0; X < B->GetWidth(); ++X) {
        EXPECT_LT(Fs->ScanLine(Y)[X], 216);  // no colour outside the palette
        MeanIn += B->ScanLine(Y)[X * 3 + 1];
      }
    for (size_t K = 1; K < F.size(); K += 3) MeanNear += N[K], MeanFs += F[K];
    const double Count = double(B->GetWidth()) * B->GetHeight();
    MeanIn /= Count, MeanNear /= Count, MeanFs /= Count;
    // Diffusion keeps the area's mean where the nearest colour moves it.
    EXPECT_NEAR(MeanFs, MeanIn, 1.0);
    if (B == &Grey) { EXPECT_NEAR(MeanNear, 102, 0.01); }
  }
  // Every index of the optimised reduction with diffusion names a palette colour too.
  auto Opt = ReduceBitmapColors(Photo, rdOptimizedPalette, dmFloydSteinberg);
  EXPECT_EQ(Opt->GetPalette().size(), 256u);
}

TEST(ColorReduction, LookupRulesAndSmallPictures) {
  TColorCubeLookup Cube;
  uint8_t R, G, B;
  EXPECT_EQ(Cube.Lookup(48, 48, 48, R, G, B), 36 + 6 + 1);  // level 1
  EXPECT_EQ(R, 51);
  EXPECT_EQ(Cube.Lookup(47, 47, 47, R, G, B), 0);  // level 0
  EXPECT_EQ(Cube.Lookup(255, 0, 255, R, G, B), 5 * 36 + 5);
  EXPECT_EQ(CreateColorCubePalette().size(), 216u);
  EXPECT_EQ(CreateColorCubePalette()[5 * 36 + 1 * 6 + 2].rgbGreen, 51);

  // Two entries as far from the colour: the earlier wins; the first answer serves its box.
  TPalette P(2);
  P[0].rgbRed = 100;
  P[1].rgbRed = 140;
  TFastColorLookup Fast(P);
  EXPECT_EQ(Fast.Lookup(120, 0, 0, R, G, B), 0);
  EXPECT_EQ(R, 100);
  EXPECT_EQ(Fast.Lookup(127, 0, 0, R, G, B), 0);  // same box as 120
  EXPECT_EQ(Fast.Lookup(139, 0, 0, R, G, B), 1);
  EXPECT_EQ(TFastColorLookup(TPalette()).Colors(), 0);

  // The exact lookup takes each colour to its own nearest entry (no boxes), the earlier on
  // a tie, and answers again the same way from its kept answers.
  TNearestColorLookup Near(P);
  for (int Pass = 0; Pass < 2; ++Pass) {
    EXPECT_EQ(Near.Lookup(120, 0, 0, R, G, B), 0);
    EXPECT_EQ(Near.Lookup(121, 0, 0, R, G, B), 1);
    EXPECT_EQ(R, 140);
    EXPECT_EQ(Near.Lookup(127, 0, 0, R, G, B), 1);  // the fast lookup's box said 0
  }
  EXPECT_EQ(TNearestColorLookup(TPalette()).Lookup(1, 2, 3, R, G, B), 0);

  // Pixels quantized with some left out: those take no entry and get index 0; a picture
  // whose pixels are all left out still has a palette; short skip flags are refused.
  {
    const uint8_t Px[4 * 3] = {255, 0, 0, 0, 255, 0, 7, 7, 7, 0, 0, 255};
    const std::vector<bool> Skip = {false, false, true, false};
    uint8_t Idx[4] = {9, 9, 9, 9};
    const TPalette Q3 = QuantizePixels(Px, 2, 2, Skip, 256, dmFloydSteinberg, Idx);
    ASSERT_EQ(Q3.size(), 3u);
    EXPECT_EQ(Idx[2], 0);
    for (int K : {0, 1, 3}) {
      const TRGBQuad& E = Q3.at(Idx[K]);
      EXPECT_EQ(E.rgbRed, Px[K * 3]);
      EXPECT_EQ(E.rgbGreen, Px[K * 3 + 1]);
      EXPECT_EQ(E.rgbBlue, Px[K * 3 + 2]);
    }
    EXPECT_EQ(QuantizePixels(Px, 2, 2, std::vector<bool>(4, true), 256, dmNearest, Idx).size(), 1u);
    EXPECT_THROW(QuantizePixels(Px, 2, 2, std::vector<bool>(3, false), 256, dmNearest, Idx), EInvalidGraphic);
  }

  // The engine palette: the cube of 215 from entry 10, the greys, the system's colours.
  const TPalette E = EnginePalette();
  ASSERT_EQ(E.size(), 256u);
  EXPECT_EQ(E[10].rgbRed, 55);
  EXPECT_EQ(E[11].rgbRed, 115);
  EXPECT_EQ(E[224].rgbBlue, 255);
  EXPECT_EQ(E[225].rgbRed, 135);
  EXPECT_EQ(E[245].rgbBlue, 254);
  EXPECT_EQ(E[255].rgbGreen, 255);

  // One pixel wide and one high, diffused; the screen reduction of an empty picture.
  for (auto [W, H] : {std::pair{1, 9}, std::pair{9, 1}, std::pair{1, 1}}) {
    TBitmap Thin(W, H, pf24bit);
    for (int Y = 0; Y < H; ++Y) std::fill_n(Thin.ScanLine(Y), W * 3, uint8_t(77));
    auto Out = ReduceBitmapForScreen(Thin, 8);
    ASSERT_TRUE(Out);
    EXPECT_EQ(Out->GetPixelFormat(), pf8bit);
    EXPECT_EQ(Out->GetWidth(), W);
  }
  EXPECT_FALSE(ReduceBitmapForScreen(TBitmap(), 8));
  TBitmap Deep(4, 4, pf24bit);
  EXPECT_EQ(ReduceBitmapForScreen(Deep, 24)->GetPixelFormat(), pf24bit);  // deeper screens: a copy

  // The quantizer never holds more leaves than asked, down to one colour.
  const auto PhotoBmp = PhotoLike();
  const TBitmap& Photo = *PhotoBmp;
  for (int Max : {1, 2, 16, 236}) {
    TColorQuantizer Q(Max, 8);
    Q.ProcessImage(Photo);
    EXPECT_LE(Q.ColorCount(), Max);
    EXPECT_EQ(Q.GetColorTable().size(), size_t(Q.ColorCount()));
  }
}
