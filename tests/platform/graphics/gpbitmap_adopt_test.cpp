// A drawing bitmap made from a platform bitmap by taking over its rows reads every pixel as
// the copying constructor makes it, in each source format, and leaves a 32-bit source empty
// (the rows change hands, so a large picture is held once).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/graphics/GdiPlus.h"
#include "platform/graphics/Graphics.h"

using namespace vellumo;

namespace {

// A different colour and alpha in every pixel.
void Fill(TBitmap& B) {
  const int W = B.GetWidth(), H = B.GetHeight();
  const TPixelFormat Format = B.GetPixelFormat();
  for (int Y = 0; Y < H; ++Y) {
    if (Format == pf32bit) {
      uint8_t* Row = B.ScanLine(Y);
      for (int X = 0; X < W; ++X) {
        Row[4 * X] = static_cast<uint8_t>(40 * X + 7);
        Row[4 * X + 1] = static_cast<uint8_t>(60 * Y + 3);
        Row[4 * X + 2] = static_cast<uint8_t>(200 - 30 * X);
        Row[4 * X + 3] = static_cast<uint8_t>((X + Y) % 3 == 0 ? 255 : (X + Y) % 3 == 1 ? 128 : 0);
      }
    } else {
      for (int X = 0; X < W; ++X)
        B.SetPixel(X, Y,
                   RGB(static_cast<uint8_t>(200 - 30 * X), static_cast<uint8_t>(60 * Y + 3),
                       static_cast<uint8_t>(40 * X + 7)));
    }
  }
}

}  // namespace

TEST(GPBitmapAdopt, ReadsAsTheCopyAndTakesThe32BitRows) {
  struct Row {
    int W, H;
    TPixelFormat Format;
    bool UseAlpha;
  };
  for (const Row& R :
       {Row{3, 2, pf32bit, true}, Row{3, 2, pf32bit, false}, Row{1, 1, pf32bit, true},
        Row{5, 3, pf24bit, true}, Row{4, 4, pf8bit, false}}) {
    SCOPED_TRACE(std::to_string(R.W) + "x" + std::to_string(R.H) + " format " +
                 std::to_string(static_cast<int>(R.Format)) + (R.UseAlpha ? " alpha" : ""));
    TBitmap ForCopy(R.W, R.H, R.Format), ForMove(R.W, R.H, R.Format);
    Fill(ForCopy);
    Fill(ForMove);
    const TGPBitmap Copied(ForCopy, R.UseAlpha);
    const TGPBitmap Taken(std::move(ForMove), R.UseAlpha);
    ASSERT_EQ(Taken.GetWidth(), R.W);
    ASSERT_EQ(Taken.GetHeight(), R.H);
    for (int Y = 0; Y < R.H; ++Y)
      for (int X = 0; X < R.W; ++X) {
        TGPColor A = 0, B = 1;
        ASSERT_EQ(Copied.GetPixel(X, Y, A), Ok);
        ASSERT_EQ(Taken.GetPixel(X, Y, B), Ok);
        EXPECT_EQ(A, B) << X << "," << Y;
      }
    EXPECT_EQ(ForMove.Empty(), R.Format == pf32bit);
    EXPECT_EQ(ForCopy.GetWidth(), R.W);
  }
}
