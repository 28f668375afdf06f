// Spot colours as Ghostscript writes them: Separation and DeviceN spaces whose tint
// transform is a PostScript calculator function (type 4), rendered against pdftoppm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RenderCases.h"

namespace vellumo {
namespace {

using namespace vellumo::rendertest;

TEST(SpotColourTest, CalculatorTintTransformsMatchPdftoppm) {
  if (!HaveTool("gs") || !HaveTool("pdftoppm")) GTEST_SKIP() << "gs or pdftoppm is not installed";
  TTempDir Dir;
  // A Separation at two tints and a DeviceN of two inks, each with a PostScript tint
  // transform to CMYK.
  const std::string Ps =
      "%!PS\n<< /PageSize [200 200] >> setpagedevice\n"
      "[/Separation /SpotRed /DeviceCMYK { dup 0.1 mul exch dup 0.9 mul exch 0.8 mul 0 } ]"
      " setcolorspace\n"
      "1 setcolor 20 20 80 80 rectfill\n0.4 setcolor 100 20 80 80 rectfill\n"
      "[/DeviceN [/SpotA /SpotB] /DeviceCMYK { 0 3 1 roll 0 } ] setcolorspace\n"
      "1 0.5 setcolor 20 110 160 70 rectfill\nshowpage\n";
  WriteFileBytes(Dir / "spot.ps", std::vector<uint8_t>(Ps.begin(), Ps.end()));
  const std::string File = Dir / "spot.pdf";
  ASSERT_TRUE(RunQuiet(Tool("gs") + " -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=" +
                       Quote(File) + " " + Quote(Dir / "spot.ps")));
  // Ghostscript wrote the tint transforms as calculator functions.
  const std::string Qdf = Dir / "spot-qdf.pdf";
  RunQuiet(Tool("qpdf") + " --qdf --object-streams=disable " + Quote(File) + " " + Quote(Qdf));
  const std::vector<uint8_t> Q = ReadFileBytes(Qdf);
  EXPECT_NE(std::string(Q.begin(), Q.end()).find("/FunctionType 4"), std::string::npos);

  const std::vector<TRaster> Ref = RenderPages(File, Dir.Path(), 72);
  ASSERT_EQ(Ref.size(), 1u);
  const TRaster Ours = RenderOurs(File, 72);
  EXPECT_GE(Psnr(Ref[0], Ours), 35);
  // The full-tint square is red, not black; the DeviceN band magenta-red.
  auto Px = [&](int X, int Y) { return &Ours.Rgb[(size_t(Y) * Ours.Width + X) * 3]; };
  const uint8_t* Red = Px(60, 140);
  EXPECT_GT(Red[0], 180);
  EXPECT_LT(Red[1], 110);
  const uint8_t* Light = Px(140, 140);
  EXPECT_GT(Light[0], Red[0]);
  EXPECT_GT(Light[1], Red[1]);
  const uint8_t* Band = Px(100, 50);
  EXPECT_GT(Band[0], 180);
  EXPECT_LT(Band[1], 80);
}

}  // namespace
}  // namespace vellumo
