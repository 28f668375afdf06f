// The thumbnail maker: sizes under the maximum, the contributor lists of the resampler, and
// its output beside ImageMagick's Mitchell resize of the same picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <iostream>

#include "platform/graphics/Graphics.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/layout/graphics/QLThumbMaker.h"

using namespace vellumo;
using namespace vellumo::rtf;
using namespace vellumo::rtf::testing;

namespace {

// Both sizes are changed in place and keep their ratio: 6000 by 3000 is halved to 3000 by 1500,
// while 2000 by 1000 is under the maximum and stays.
TEST(QLThumbMaker, AdjustThumbnailSize) {
  TQLThumbnailMaker m;
  int32_t w = 6000, h = 3000;
  m.AdjustThumbnailSize(w, h);
  EXPECT_EQ(w, 3000);
  EXPECT_EQ(h, 1500);
  w = 2000, h = 1000;
  m.AdjustThumbnailSize(w, h);
  EXPECT_EQ(w, 2000);
  EXPECT_EQ(h, 1000);
  EXPECT_TRUE(m.IsAllowedFor("TBitmap"));
  EXPECT_FALSE(m.IsAllowedFor("TIcon"));
}

// There is one contributor list per target pixel. Its indexes must stay within 0 to 3, the four
// source pixels, including at the borders, and its weights must add up to about 1 so that
// brightness is kept.
TEST(QLThumbMaker, ContributorsOfFourToTwo) {
  std::vector<TQLContributors> c = QLResampleContributors(4, 2, 2);
  ASSERT_EQ(c.size(), 2u);
  for (const TQLContributors& k : c) {
    EXPECT_EQ(k.Room, 13);
    for (int32_t i : k.Index) {
      EXPECT_GE(i, 0);
      EXPECT_LT(i, 4);
    }
    float sum = 0;
    for (float w : k.Weight) sum += w;
    EXPECT_NEAR(sum, 1.0f, 0.05f);
  }
  // One pixel wide: the up-scaling branch.
  std::vector<TQLContributors> up = QLResampleContributors(1, 3, 2);
  EXPECT_EQ(up[0].Room, 5);
}

// Works on bytes, three per pixel, so both bitmaps must already be 24-bit and b at least as large
// as a. The margin is in pixels and is left out on all four sides. Identical areas return 99, as
// the formula would otherwise divide by zero.
double Psnr(const TBitmap& a, const TBitmap& b, int margin) {
  double se = 0;
  long n = 0;
  for (int y = margin; y < a.GetHeight() - margin; ++y)
    for (int x = margin * 3; x < (a.GetWidth() - margin) * 3; ++x) {
      const double d = double(a.ScanLine(y)[x]) - b.ScanLine(y)[x];
      se += d * d;
      ++n;
    }
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / n));
}

TEST(QLThumbMaker, CloseToImageMagickMitchell) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // The process id in the directory name keeps test runs going on at the same time from
  // overwriting each other's pictures.
  const auto dir =
      std::filesystem::temp_directory_path() / ("ql_thumb_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A picture with edges and gradients.
  Shell(
      "convert -size 400x300 gradient:red-blue -fill white -draw 'circle 200,150 260,150' "
      "-fill black -draw 'rectangle 40,40 120,90' -type TrueColor '" +
      (dir / "src.bmp").string() + "'");
  Shell("convert '" + (dir / "src.bmp").string() +
        "' -filter Mitchell -resize 160x120! -type TrueColor '" + (dir / "ref.bmp").string() + "'");
  TBitmap src, ref;
  src.LoadFromFile((dir / "src.bmp").string());
  ref.LoadFromFile((dir / "ref.bmp").string());
  src.SetPixelFormat(pf24bit);
  ref.SetPixelFormat(pf24bit);
  ASSERT_EQ(ref.GetWidth(), 160);
  TBitmapGraphic g;
  g.Bitmap().Assign(src);
  TQLThumbnailMaker m;
  std::unique_ptr<TBitmap> thumb = m.MakeThumbnail(g, 160, 120);
  ASSERT_NE(thumb, nullptr);
  const double psnr = Psnr(*thumb, ref, 4);
  std::cout << "PSNR against ImageMagick: " << psnr << " dB\n";
  // 30 dB corresponds to a root mean square difference of about 8 levels out of 255.
  EXPECT_GT(psnr, 30.0);
  // Asking for the picture's own size of 400 by 300 gives null instead of a copy, so a null result
  // is a normal outcome here.
  EXPECT_EQ(m.MakeThumbnail(g, 400, 300), nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
