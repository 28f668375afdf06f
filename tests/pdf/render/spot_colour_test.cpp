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
      "1 0.5 setcolor 20 110 160 40 rectfill\n"
      // A picture of 16 tints in the Separation space: its colours come from the same
      // transform, once for each sample value.
      "[/Separation /SpotRed /DeviceCMYK { dup 0.1 mul exch dup 0.9 mul exch 0.8 mul 0 } ]"
      " setcolorspace\n"
      "gsave 20 155 translate 160 30 scale\n"
      "<< /ImageType 1 /Width 16 /Height 1 /BitsPerComponent 8 /Decode [0 1]"
      " /ImageMatrix [16 0 0 -1 0 1]"
      " /DataSource <00112233445566778899AABBCCDDEEFF> >> image grestore\nshowpage\n";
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
  if (const char* Keep = std::getenv("VELLUMO_RENDER_DUMP")) {
    WritePpm(std::string(Keep) + "/spot-ours.ppm", Ours);
    WritePpm(std::string(Keep) + "/spot-pdftoppm.ppm", Ref[0]);
  }
  // The colours agree; pdftoppm draws the picture one pixel wider and taller at its far
  // edges, which costs a few dB.
  EXPECT_GE(Psnr(Ref[0], Ours), 28);
  // The full-tint square is red, not black; the DeviceN band magenta-red.
  auto Px = [&](int X, int Y) { return &Ours.Rgb[(size_t(Y) * Ours.Width + X) * 3]; };
  const uint8_t* Red = Px(60, 140);
  EXPECT_GT(Red[0], 180);
  EXPECT_LT(Red[1], 110);
  const uint8_t* Light = Px(140, 140);
  EXPECT_GT(Light[0], Red[0]);
  EXPECT_GT(Light[1], Red[1]);
  const uint8_t* Band = Px(100, 70);
  EXPECT_GT(Band[0], 180);
  EXPECT_LT(Band[1], 80);
  // The picture runs from paper white to the full tint.
  const uint8_t* Pale = Px(25, 30);
  const uint8_t* Deep = Px(175, 30);
  EXPECT_GT(Pale[1], 230);
  EXPECT_LT(Deep[1], 110);
}

}  // namespace
}  // namespace vellumo
