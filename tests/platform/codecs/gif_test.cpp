// TGIFImage against ImageMagick: still, interlaced, transparent and animated GIFs that
// convert writes decode to ImageMagick's own pixels, frame by frame as ImageMagick
// composes them (-coalesce), with their delays, offsets and disposal; what we write
// reads back in ImageMagick with the same frames, delays and pixels.
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "platform/codecs/GIFImage.h"

namespace vellumo {
namespace {

using namespace codectest;

// A picture of few colours (at most 256), so that GIF keeps it exactly.
TPixels FewColours(int W, int H, uint32_t Seed, bool Holes = false) {
  TPixels P{W, H, {}};
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t V = (uint32_t(x / 2) * 37 + uint32_t(y / 2) * 91 + Seed) % 12;
      uint32_t C =
          0xFF000000u | ((V * 20) << 16) | (((11 - V) * 23) << 8) | ((V * 7 + Seed) & 0xFF);
      if (Holes && (x + 2 * y) % 7 == 0) C = 0;
      P.ARGB.push_back(C);
    }
  return P;
}

std::vector<TPixels> CoalescedFrames(const TTempDir& Dir, const std::string& Gif, int Count) {
  Shell(Tool("convert") + " " + Quote(Gif) + " -coalesce -depth 8 +adjoin " +
        Quote("pam:" + (Dir / "frame_%d.pam")));
  std::vector<TPixels> Frames;
  for (int i = 0; i < Count; ++i)
    Frames.push_back(ReadPNM(Dir / ("frame_" + std::to_string(i) + ".pam")));
  return Frames;
}

struct TStillCase {
  const char* Name;
  bool Holes;
  const char* Options;
};

class GIFStill : public ::testing::TestWithParam<TStillCase> {};

TEST_P(GIFStill, DecodesToImageMagicksPixels) {
  VELLUMO_REQUIRE_TOOLS("convert");
  const TStillCase& C = GetParam();
  TTempDir Dir;
  const TPixels Src = FewColours(37, 23, 5, C.Holes);
  WritePAM(Dir / "src.pam", Src, C.Holes);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + C.Options + " " +
        Quote(Dir / "in.gif"));
  TGIFImage G;
  G.LoadFromFile(Dir / "in.gif");
  EXPECT_EQ(G.GetFrameCount(), 1);
  EXPECT_EQ(G.GetWidth(), 37);
  EXPECT_EQ(G.GetHeight(), 23);
  EXPECT_EQ(G.GetTransparent(), C.Holes);
  TBitmap B;
  G.AssignTo(B);
  EXPECT_EQ(B.GetPixelFormat(), C.Holes ? pf32bit : pf24bit);
  const TPixels Got = FromBitmap(B);
  EXPECT_EQ(CountDifferences(Got, CoalescedFrames(Dir, Dir / "in.gif", 1)[0]), 0u);
  EXPECT_EQ(CountDifferences(Got, Src), 0u);  // few colours: GIF keeps them exactly
}

INSTANTIATE_TEST_SUITE_P(Files, GIFStill,
                         ::testing::Values(TStillCase{"plain", false, ""},
                                           TStillCase{"interlaced", false, "-interlace GIF"},
                                           TStillCase{"transparent", true, ""},
                                           TStillCase{"gif87", false, "-define gif:version=87a"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(GIFImage, AnimationFramesComposeAsImageMagickCoalescesThem) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify");
  TTempDir Dir;
  WritePAM(Dir / "a.pam", FewColours(30, 20, 1), false);
  WritePAM(Dir / "b.pam", FewColours(10, 8, 2, true), true);
  WritePAM(Dir / "c.pam", FewColours(12, 6, 3), false);
  WritePAM(Dir / "d.pam", FewColours(6, 6, 4), false);
  // Frame 2 leaves the background where it was, frame 3 is undone (restore previous),
  // frame 1 stays (none) under frame 2.
  Shell("cd " + Quote(Dir.Path()) + " && " + Tool("convert") +
        " -delay 10 -dispose None a.pam -delay 25 -dispose Background -page +4+3 b.pam"
        " -delay 50 -dispose Previous -page +15+10 c.pam -delay 7 -dispose None -page +1+12 d.pam "
        "-loop 3 anim.gif");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%T %X%Y %D,' " + Quote(Dir / "anim.gif")),
            "10 +0+0 None,25 +4+3 Background,50 +15+10 Previous,7 +1+12 None,");
  TGIFImage G;
  G.LoadFromFile(Dir / "anim.gif");
  ASSERT_EQ(G.GetFrameCount(), 4);
  // The file stores repeats after the first showing: ImageMagick's "-loop 3" (three
  // showings) is stored as 2.
  EXPECT_EQ(G.GetLoopCount(), 2);
  EXPECT_EQ(G.GetFrameDelayMs(1), 250);
  EXPECT_EQ(G.GetFrameLeft(2), 15);
  EXPECT_EQ(G.GetFrameTop(2), 10);
  EXPECT_EQ(G.GetFrameWidth(1), 10);
  EXPECT_EQ(G.GetFrameDisposal(2), dmPrevious);
  EXPECT_GE(G.GetFrameTransparentIndex(1), 0);
  const std::vector<TPixels> Ref = CoalescedFrames(Dir, Dir / "anim.gif", 4);
  for (int i = 0; i < 4; ++i) {
    TBitmap B;
    G.FrameToBitmap(i, B);
    EXPECT_EQ(CountDifferences(FromBitmap(B), Ref[size_t(i)]), 0u) << "frame " << i;
  }
  // Out of order access composes again from the start and gives the same pictures.
  TBitmap Again;
  G.FrameToBitmap(1, Again);
  EXPECT_EQ(CountDifferences(FromBitmap(Again), Ref[1]), 0u);
  EXPECT_THROW(G.FrameToBitmap(4, Again), EGIFError);
}

TEST(GIFImage, WritesFramesImageMagickReadsBack) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify");
  TTempDir Dir;
  const TPixels A = FewColours(20, 14, 1), B = FewColours(20, 14, 6, true);
  TBitmap BA, BB;
  ToBitmap(A, BA, false);
  ToBitmap(B, BB, true);
  TGIFImage G;
  G.AddFrame(BA, 100);
  G.AddFrame(BB, 40, dmBackground);
  G.SaveToFile(Dir / "out.gif");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%w %h %z %T|' " + Quote(Dir / "out.gif")),
            "20 14 8 10|20 14 8 4|");
  const std::vector<TPixels> Back = CoalescedFrames(Dir, Dir / "out.gif", 2);
  EXPECT_EQ(CountDifferences(Back[0], A), 0u);
  // Frame 2 lies over frame 1: its transparent pixels show frame 1.
  TPixels Over = B;
  for (size_t i = 0; i < Over.ARGB.size(); ++i)
    if ((Over.ARGB[i] >> 24) == 0) Over.ARGB[i] = A.ARGB[i];
  EXPECT_EQ(CountDifferences(Back[1], Over), 0u);
}

TEST(GIFImage, ManyColoursAreReducedTo256) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify");
  TTempDir Dir;
  const TPixels Src = Pattern(64, 64);
  TBitmap B;
  ToBitmap(Src, B, false);
  TGIFImage G;
  G.Assign(B);
  G.SaveToFile(Dir / "many.gif");
  const int Colours =
      std::stoi(Shell(Tool("identify") + " -format '%k' " + Quote(Dir / "many.gif")));
  EXPECT_LE(Colours, 256);
  EXPECT_GT(Colours, 64);
  Shell(Tool("convert") + " " + Quote(Dir / "many.gif") + " -depth 8 " +
        Quote("pam:" + (Dir / "many.pam")));
  const TPixels Back = ReadPNM(Dir / "many.pam");
  ASSERT_EQ(Back.Width, 64);
  EXPECT_LE(MaxChannelDifference(Back, Src), 64);
  double Sum = 0;
  for (size_t i = 0; i < Src.ARGB.size(); ++i)
    for (int S = 0; S < 24; S += 8)
      Sum += std::abs(int((Back.ARGB[i] >> S) & 0xFF) - int((Src.ARGB[i] >> S) & 0xFF));
  EXPECT_LT(Sum / (3.0 * double(Src.ARGB.size())),
            14.0);  // 4096 colours in 256: a coarse but sound reduction
}

TEST(GIFImage, OurOwnRoundTripKeepsFramesAndTransparency) {
  const TPixels A = FewColours(9, 7, 2, true);
  TBitmap B;
  ToBitmap(A, B, true);
  TGIFImage G;
  G.Assign(B);
  G.SetLoopCount(0);
  TGIFImage H;
  SaveAndLoad(G, H);
  EXPECT_EQ(H.GetFrameCount(), 1);
  EXPECT_TRUE(H.GetTransparent());
  TBitmap C;
  H.AssignTo(C);
  EXPECT_EQ(CountDifferences(FromBitmap(C), A), 0u);
}

}  // namespace
}  // namespace vellumo
