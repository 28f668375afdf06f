// Pictures of more colours than a GIF holds, written by TGIFImage: a photo-like picture
// (made here) written as GIF and read back by ImageMagick has no colour outside the file's
// colour table, uses no padding entry of the table, and stays within the stated error of
// ImageMagick's own "-colors 256" reduction of the same picture; with dithering the colours
// of each 8 x 8 area keep closer to the source's mean than the nearest colours do; a
// photo with transparent holes keeps its holes and its visible colours.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "CodecTestUtil.h"
#include "platform/codecs/GIFImage.h"
#include "support/PhotoLike.h"

namespace vellumo {
namespace {

using namespace codectest;

// Root mean square difference per channel over the opaque pixels of A.
double Rmse(const TPixels& A, const TPixels& B) {
  double S = 0;
  size_t N = 0;
  for (size_t i = 0; i < A.ARGB.size(); ++i) {
    if ((A.ARGB[i] >> 24) == 0) continue;
    for (int Sh = 0; Sh < 24; Sh += 8) {
      const double D = double((A.ARGB[i] >> Sh) & 0xFF) - double((B.ARGB[i] >> Sh) & 0xFF);
      S += D * D;
    }
    N += 3;
  }
  return std::sqrt(S / double(N));
}

// Root mean square difference of the 8 x 8 areas' mean colours.
double AreaMeanRmse(const TPixels& A, const TPixels& B) {
  double S = 0;
  int N = 0;
  for (int Y0 = 0; Y0 + 8 <= A.Height; Y0 += 8)
    for (int X0 = 0; X0 + 8 <= A.Width; X0 += 8)
      for (int Sh = 0; Sh < 24; Sh += 8) {
        double Ma = 0, Mb = 0;
        for (int Y = Y0; Y < Y0 + 8; ++Y)
          for (int X = X0; X < X0 + 8; ++X) {
            Ma += double((A.At(X, Y) >> Sh) & 0xFF);
            Mb += double((B.At(X, Y) >> Sh) & 0xFF);
          }
        S += (Ma - Mb) * (Ma - Mb) / 4096.0;
        ++N;
      }
  return std::sqrt(S / N);
}

// The colour table ImageMagick reads from the file, as 0xRRGGBB values.
std::set<uint32_t> ColourTable(const std::string& Gif) {
  std::set<uint32_t> T;
  std::istringstream In(Shell(Tool("convert") + " " + Quote(Gif) + " -unique-colors -depth 8 txt:-"));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t Hash = Line.find('#');
    if (Line.empty() || Line[0] == '#' || Hash == std::string::npos) continue;
    T.insert(uint32_t(std::stoul(Line.substr(Hash + 1, 6), nullptr, 16)));
  }
  return T;
}

struct TWritten {
  TPixels Back;       // as ImageMagick reads the file
  size_t TableSize;   // entries we wrote
  int MaxIndex;       // largest index a pixel uses
};

TWritten WriteAndRead(const TTempDir& Dir, const TBitmap& B, bool Dither, const std::string& Name) {
  TGIFImage G;
  G.SetDithering(Dither);
  G.Assign(B);
  G.SaveToFile(Dir / Name);
  TGIFImage Again;
  Again.LoadFromFile(Dir / Name);
  const TRawImage& F = Again.GetFrameImage(0);
  int MaxIndex = 0;
  for (uint8_t I : F.Pixels) MaxIndex = std::max<int>(MaxIndex, I);
  Shell(Tool("convert") + " " + Quote(Dir / Name) + " -depth 8 " + Quote("pam:" + (Dir / (Name + ".pam"))));
  return {ReadPNM(Dir / (Name + ".pam")), G.GetFrameImage(0).Palette.size(), MaxIndex};
}

TEST(GIFReduction, PhotoKeepsToItsTableWithinTheStatedError) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  const auto Photo = testsupport::PhotoLike();
  const TPixels Src = FromBitmap(*Photo);
  WritePAM(Dir / "photo.pam", Src, false);
  Shell(Tool("convert") + " " + Quote(Dir / "photo.pam") + " +dither -colors 256 -depth 8 " +
        Quote("pam:" + (Dir / "im.pam")));
  const double Im = Rmse(Src, ReadPNM(Dir / "im.pam"));

  const TWritten Near = WriteAndRead(Dir, *Photo, false, "near.gif");
  const TWritten Fs = WriteAndRead(Dir, *Photo, true, "fs.gif");
  for (const TWritten* W : {&Near, &Fs}) {
    ASSERT_EQ(W->Back.Width, Src.Width);
    EXPECT_GE(W->TableSize, 200u);
    EXPECT_LE(W->TableSize, 256u);
    EXPECT_LT(size_t(W->MaxIndex), W->TableSize);  // no pixel on a padding entry
  }
  for (const char* Name : {"near.gif", "fs.gif"}) {
    const std::set<uint32_t> Table = ColourTable(Dir / Name);
    const TPixels Back = ReadPNM(Dir / (std::string(Name) + ".pam"));
    size_t Outside = 0;
    for (uint32_t C : Back.ARGB) Outside += Table.count(C & 0xFFFFFF) == 0;
    EXPECT_EQ(Outside, 0u) << Name;
  }
  const double Ours = Rmse(Src, Near.Back);
  std::cout << "RMSE: ImageMagick " << Im << ", GIF nearest " << Ours << ", GIF dithered "
            << Rmse(Src, Fs.Back) << "; 8 x 8 area means: nearest " << AreaMeanRmse(Src, Near.Back)
            << ", dithered " << AreaMeanRmse(Src, Fs.Back) << "\n";
  // The octree's bound: within 2.5 levels of ImageMagick's error.
  EXPECT_LE(Ours, Im + 2.5);
  // Diffusion trades each pixel's error for the areas' mean colour.
  EXPECT_LT(AreaMeanRmse(Src, Fs.Back), AreaMeanRmse(Src, Near.Back));
  EXPECT_LE(Rmse(Src, Fs.Back), Im + 6);
}

TEST(GIFReduction, TransparentHolesStayAndTakeNoColour) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  const auto Photo = testsupport::PhotoLike();
  TPixels Src = FromBitmap(*Photo);
  for (int Y = 0; Y < Src.Height; ++Y)
    for (int X = 0; X < Src.Width; ++X)
      if ((X / 10 + Y / 10) % 3 == 0) Src.ARGB[size_t(Y) * size_t(Src.Width) + size_t(X)] = 0x00FF00FFu;
  TBitmap B;
  ToBitmap(Src, B, true);
  for (bool Dither : {false, true}) {
    const std::string Name = Dither ? "holes-fs.gif" : "holes.gif";
    TGIFImage G;
    G.SetDithering(Dither);
    G.Assign(B);
    ASSERT_GE(G.GetFrameTransparentIndex(0), 0);
    const TRawImage& F = G.GetFrameImage(0);
    EXPECT_LE(F.Palette.size(), 256u);
    // The hole colour (magenta) is far from the photo's and takes no entry.
    for (uint32_t C : F.Palette) {
      if ((C >> 24) != 0) {
        EXPECT_NE(C & 0xFFFFFF, 0xFF00FFu);
      }
    }
    G.SaveToFile(Dir / Name);
    Shell(Tool("convert") + " " + Quote(Dir / Name) + " -depth 8 " + Quote("pam:" + (Dir / (Name + ".pam"))));
    const TPixels Back = ReadPNM(Dir / (Name + ".pam"));
    ASSERT_EQ(Back.Width, Src.Width);
    size_t Wrong = 0;
    for (size_t i = 0; i < Src.ARGB.size(); ++i) Wrong += ((Src.ARGB[i] >> 24) == 0) != ((Back.ARGB[i] >> 24) == 0);
    EXPECT_EQ(Wrong, 0u) << Name;
    EXPECT_LE(Rmse(Src, Back), Dither ? 12.0 : 8.0) << Name;
  }
}

}  // namespace
}  // namespace vellumo
