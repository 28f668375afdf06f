// TJPEGImage against libjpeg's own command-line tools and ImageMagick: pictures made by
// cjpeg and convert decode to what djpeg decodes, and what we write reads back in
// ImageMagick with the same size, colour space, quality and (within JPEG's loss) pixels.
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "platform/codecs/CodecCore.h"
#include "platform/codecs/JPEGImage.h"

namespace vellumo {
namespace {

using namespace codectest;

// Mean absolute difference per channel over all pixels.
double MeanError(const TPixels& A, const TPixels& B) {
  double Sum = 0;
  // Shifts 0, 8 and 16 pick the three colour bytes and leave alpha out, hence the division by 3: a
  // lone pixel off by 3 in one channel gives 1. The loop runs over A, so B must hold at least as
  // many pixels.
  for (size_t i = 0; i < A.ARGB.size(); ++i)
    for (int S = 0; S < 24; S += 8)
      Sum += std::abs(int((A.ARGB[i] >> S) & 0xFF) - int((B.ARGB[i] >> S) & 0xFF));
  return Sum / (3.0 * double(A.ARGB.size()));
}

struct TDecodeCase {
  const char* Name;
  const char* Make;       // makes in.jpg from src.ppm
  const char* Reference;  // djpeg options giving the reference decode
  // Must ask for the same reduction as Reference, such as jsHalf beside "-scale 1/2", since the
  // sizes are compared as well.
  TJPEGScale Scale;
  bool Gray;
};

class JPEGDecode : public ::testing::TestWithParam<TDecodeCase> {};

TEST_P(JPEGDecode, MatchesDjpeg) {
  VELLUMO_REQUIRE_TOOLS("cjpeg", "djpeg", "convert");
  const TDecodeCase& C = GetParam();
  TTempDir Dir;
  // Neither side is a multiple of 8, so a reduced size has to be rounded up as djpeg does: at 1/8,
  // 61 x 37 becomes 8 x 5.
  const TPixels Src = Pattern(61, 37);
  WritePAM(Dir / "src.pam", Src, false);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + Quote(Dir / "src.ppm"));
  Shell("cd " + Quote(Dir.Path()) + " && " + C.Make);
  Shell(Tool("djpeg") + " -pnm " + C.Reference + " -outfile " + Quote(Dir / "ref.pnm") + " " +
        Quote(Dir / "in.jpg"));
  const TPixels Ref = ReadPNM(Dir / "ref.pnm");

  TJPEGImage J;
  J.LoadFromFile(Dir / "in.jpg");
  // Set after loading: the width and height read next must already be those of the reduced
  // picture.
  J.SetScale(C.Scale);
  EXPECT_EQ(J.GetWidth(), Ref.Width);
  EXPECT_EQ(J.GetHeight(), Ref.Height);
  TBitmap B;
  J.AssignTo(B);
  EXPECT_EQ(B.GetPixelFormat(), C.Gray ? pf8bit : pf24bit);
  const TPixels Got = FromBitmap(B);
  ASSERT_EQ(Got.Width, Ref.Width);
  ASSERT_EQ(Got.Height, Ref.Height);
  EXPECT_LE(MaxChannelDifference(Got, Ref), 2) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(
    Files, JPEGDecode,
    ::testing::Values(
        TDecodeCase{"cjpeg baseline", "cjpeg -quality 90 -outfile in.jpg src.ppm", "", jsFullSize,
                    false},
        TDecodeCase{"cjpeg progressive", "cjpeg -progressive -quality 75 -outfile in.jpg src.ppm",
                    "", jsFullSize, false},
        TDecodeCase{"cjpeg grey", "cjpeg -grayscale -outfile in.jpg src.ppm", "", jsFullSize, true},
        TDecodeCase{"convert 4:2:0", "convert src.ppm -sampling-factor 2x2 -quality 80 in.jpg", "",
                    jsFullSize, false},
        TDecodeCase{"half size", "cjpeg -outfile in.jpg src.ppm", "-scale 1/2", jsHalf, false},
        TDecodeCase{"quarter size", "cjpeg -outfile in.jpg src.ppm", "-scale 1/4", jsQuarter,
                    false},
        TDecodeCase{"eighth size", "cjpeg -outfile in.jpg src.ppm", "-scale 1/8", jsEighth, false}),
    [](const auto& Info) {
      // googletest accepts only letters, digits and underscores in these names, so "convert 4:2:0"
      // becomes convert_4_2_0. The results must stay distinct. The cast is needed because isalnum
      // is undefined for negative char values.
      std::string N = Info.param.Name;
      for (char& Ch : N)
        if (!std::isalnum(static_cast<unsigned char>(Ch))) Ch = '_';
      return N;
    });

TEST(JPEGImage, DecodesCMYKLikeImageMagick) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  WritePAM(Dir / "src.pam", Pattern(40, 30), false);
  // ImageMagick both writes the CMYK file and turns it back to RGB for the reference, so the ink
  // values must be read and converted as it does; reading them inverted would go far beyond the 3
  // allowed below.
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " -colorspace CMYK -quality 95 " +
        Quote(Dir / "cmyk.jpg"));
  Shell(Tool("convert") + " " + Quote(Dir / "cmyk.jpg") + " -colorspace sRGB " +
        Quote(Dir / "ref.ppm"));
  TJPEGImage J;
  J.LoadFromFile(Dir / "cmyk.jpg");
  TBitmap B;
  J.AssignTo(B);
  const TPixels Got = FromBitmap(B), Ref = ReadPNM(Dir / "ref.ppm");
  ASSERT_EQ(Got.Width, 40);
  EXPECT_LE(MaxChannelDifference(Got, Ref), 3);
}

TEST(JPEGImage, WritesWhatImageMagickReadsBack) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify", "cjpeg");
  TTempDir Dir;
  const TPixels Src = Pattern(61, 37);
  TBitmap B;
  ToBitmap(Src, B, false);
  TJPEGImage J;
  J.SetCompressionQuality(95);
  J.Assign(B);
  J.SaveToFile(Dir / "out.jpg");
  // %Q is ImageMagick's estimate from the quantisation tables, so 95 shows that the setting
  // reached the file's tables.
  EXPECT_EQ(
      Shell(Tool("identify") + " -format '%w %h %z %[colorspace] %Q' " + Quote(Dir / "out.jpg")),
      "61 37 8 sRGB 95");
  // The loss must be JPEG's own: the same picture through cjpeg at the same quality
  // decodes to the same pixels within rounding.
  WritePAM(Dir / "src.pam", Src, false);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + Quote(Dir / "src.ppm"));
  Shell(Tool("cjpeg") + " -quality 95 -outfile " + Quote(Dir / "ref.jpg") + " " +
        Quote(Dir / "src.ppm"));
  // Both files go through the same decoder, so a difference can come only from the encoders.
  Shell(Tool("convert") + " " + Quote(Dir / "out.jpg") + " " + Quote(Dir / "back.ppm"));
  Shell(Tool("convert") + " " + Quote(Dir / "ref.jpg") + " " + Quote(Dir / "ref.ppm"));
  const TPixels Back = ReadPNM(Dir / "back.ppm"), Ref = ReadPNM(Dir / "ref.ppm");
  ASSERT_EQ(Back.Width, 61);
  EXPECT_LE(MaxChannelDifference(Back, Ref), 1);
  // Both errors are measured against the source; ours may exceed that of cjpeg by less than half a
  // step per channel on average.
  EXPECT_LT(MeanError(Back, Src), MeanError(Ref, Src) + 0.5);
}

TEST(JPEGImage, SmoothPicturesSurviveWithSmallError) {
  VELLUMO_REQUIRE_TOOLS("convert");
  TTempDir Dir;
  // The channels stay within a byte: red reaches 79 * 3 = 237, green 59 * 4 = 236, and blue falls
  // from 200 to 200 - 79 - 59 = 62, so none spills into its neighbour.
  TPixels Src{80, 60, {}};
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      Src.ARGB.push_back(0xFF000000u | (uint32_t(x * 3) << 16) | (uint32_t(y * 4) << 8) |
                         uint32_t(200 - x - y));
  TBitmap B;
  ToBitmap(Src, B, false);
  TJPEGImage J;
  J.Assign(B);
  J.SaveToFile(Dir / "s.jpg");
  Shell(Tool("convert") + " " + Quote(Dir / "s.jpg") + " " + Quote(Dir / "s.ppm"));
  const TPixels Back = ReadPNM(Dir / "s.ppm");
  ASSERT_EQ(Back.Width, 80);
  EXPECT_LT(MeanError(Back, Src), 1.5);
  EXPECT_LE(MaxChannelDifference(Back, Src), 12);
}

TEST(JPEGImage, QualityAndGreySettingsReachTheFile) {
  VELLUMO_REQUIRE_TOOLS("identify");
  TTempDir Dir;
  TBitmap B;
  ToBitmap(Pattern(64, 48), B, false);
  struct TCase {
    int Quality;
    bool Gray;
    TJPEGPixelFormat Format;
    const char* Expected;
  } Cases[] = {
      {50, false, jf24Bit, "64 48 sRGB 50"},
      {20, false, jf24Bit, "64 48 sRGB 20"},
      {75, true, jf24Bit, "64 48 Gray 75"},
      {75, false, jf8Bit, "64 48 Gray 75"},  // 8 bits means grey
  };
  std::vector<size_t> Sizes;
  for (const TCase& C : Cases) {
    TJPEGImage J;
    J.SetCompressionQuality(C.Quality);
    J.SetGrayscale(C.Gray);
    J.SetPixelFormat(C.Format);
    J.Assign(B);
    J.SaveToFile(Dir / "q.jpg");
    EXPECT_EQ(Shell(Tool("identify") + " -format '%w %h %[colorspace] %Q' " + Quote(Dir / "q.jpg")),
              C.Expected);
    // Read inside the loop because the next case overwrites q.jpg. Sizes keeps the order of Cases,
    // so index 0 is quality 50 and index 1 is quality 20.
    Sizes.push_back(ReadFileBytes(Dir / "q.jpg").size());
  }
  EXPECT_LT(Sizes[1], Sizes[0]);  // lower quality, smaller file
}

TEST(JPEGImage, DefaultQualityIsNinety) {
  VELLUMO_REQUIRE_TOOLS("identify");
  TTempDir Dir;
  TBitmap B;
  ToBitmap(Pattern(16, 16), B, false);
  TJPEGImage J;
  // No quality is set in this test, so the property and the saved file must both show the default.
  EXPECT_EQ(J.GetCompressionQuality(), 90);
  J.Assign(B);
  J.SaveToFile(Dir / "d.jpg");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%Q' " + Quote(Dir / "d.jpg")), "90");
}

TEST(JPEGImage, SavingAnUnchangedPictureKeepsItsBytes) {
  VELLUMO_REQUIRE_TOOLS("cjpeg");
  TTempDir Dir;
  WritePAM(Dir / "src.pam", Pattern(30, 20), false);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + Quote(Dir / "src.ppm"));
  Shell(Tool("cjpeg") + " -outfile " + Quote(Dir / "in.jpg") + " " + Quote(Dir / "src.ppm"));
  const std::vector<uint8_t> In = ReadFileBytes(Dir / "in.jpg");
  TJPEGImage J;
  J.LoadFromFile(Dir / "in.jpg");
  J.SetScale(jsHalf);  // decoding settings do not touch the data
  // Forces a decode, so decoded pixels exist when saving; the stream must still receive the loaded
  // bytes, not a new encoding.
  J.DIBNeeded();
  TMemoryStream Out;
  J.SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), In);
}

TEST(JPEGImage, EightBitDecodeOfColourGivesAPaletteOfAtMost256Colours) {
  TBitmap B;
  ToBitmap(Pattern(40, 40), B, false);
  TJPEGImage J;
  J.Assign(B);
  // Encoded before jf8Bit is set. Set earlier, that format would mean a grey file, as the settings
  // test shows, and the palette would not come from colour data.
  J.Compress();
  J.SetPixelFormat(jf8Bit);
  TBitmap D;
  J.AssignTo(D);
  EXPECT_EQ(D.GetPixelFormat(), pf8bit);
  EXPECT_LE(D.GetPalette().size(), 256u);
  EXPECT_GT(D.GetPalette().size(), 16u);
}

TEST(JPEGImage, ResolutionTravelsInTheJFIFHeader) {
  const TPixels Src = Pattern(8, 8);
  TRawImage Raw;
  Raw.Allocate(8, 8, rpRGB24, "test");
  // The two values differ so that swapped axes would show.
  Raw.XDPI = 150;
  Raw.YDPI = 300;
  const std::vector<uint8_t> Data = codecs::EncodeJPEG(Raw, 80, false);
  const codecs::TJPEGInfo Info = codecs::ReadJPEGInfo(Data.data(), Data.size());
  EXPECT_EQ(Info.XDPI, 150);
  EXPECT_EQ(Info.YDPI, 300);
}

TEST(JPEGImage, ALoadThatFailsLeavesThePictureAsItWas) {
  TBitmap B;
  ToBitmap(Pattern(12, 10), B, false);
  TJPEGImage J;
  J.Assign(B);
  // The APP0 segment claims 16 bytes, counting the two of its length, so 14 should follow; only J
  // and F do.
  TMemoryStream Bad(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
  EXPECT_THROW(J.LoadFromStream(Bad), EJPEG);
  // 12 x 10 is the size of the bitmap assigned before, so the failed load must have replaced
  // neither the dimensions nor the data saved below.
  EXPECT_EQ(J.GetWidth(), 12);
  EXPECT_EQ(J.GetHeight(), 10);
  TMemoryStream Out;
  EXPECT_NO_THROW(J.SaveToStream(Out));
}

}  // namespace
}  // namespace vellumo
