// Reading single pixels of a bitmap over the caller's rows: each read takes that pixel (not a
// copy of the whole image), in every 32-bit format and after a vertical flip.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/graphics/GdiPlus.h"

using namespace vellumo;

TEST(GPBitmapScan0, GetPixelReadsTheCallersRows) {
  // Two rows of two pixels, B G R A in memory.
  std::vector<uint8_t> Rows = {0, 0, 128, 128, /**/ 255, 0, 0, 255,
                               0, 255, 0, 255, /**/ 10, 20, 30, 0};
  auto P = TGPBitmap::FromScan0(2, 2, 8, PixelFormat32bppPARGB, Rows.data());
  ASSERT_TRUE(P);
  TGPColor C = 0;
  ASSERT_EQ(P->GetPixel(0, 0, C), Ok);
  EXPECT_EQ(C, 0x80FF0000u);  // premultiplied half red, read straight
  P->GetPixel(1, 0, C);
  EXPECT_EQ(C, 0xFF0000FFu);
  EXPECT_EQ(P->GetPixel(2, 0, C), InvalidParameter);
  auto A = TGPBitmap::FromScan0(2, 2, 8, PixelFormat32bppARGB, Rows.data());
  A->GetPixel(0, 0, C);
  EXPECT_EQ(C, 0x80800000u);  // straight alpha as it is
  auto R = TGPBitmap::FromScan0(2, 2, 8, PixelFormat32bppRGB, Rows.data());
  R->GetPixel(1, 1, C);
  EXPECT_EQ(C, 0xFF1E140Au);  // opaque whatever the fourth byte
  P->RotateFlip(RotateNoneFlipY);
  P->GetPixel(0, 0, C);
  EXPECT_EQ(C, 0xFF00FF00u);  // the bottom row now reads first
  // The caller's later changes show.
  Rows[4] = 0, Rows[6] = 255;
  P->GetPixel(1, 1, C);
  EXPECT_EQ(C, 0xFFFF0000u);
}
