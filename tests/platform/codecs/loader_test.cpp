// The picture loader: every raster format ImageMagick writes is recognised by its
// leading bytes (whatever the file is called) and decoded to the right size and pixels;
// metafiles and unknown data are recognised and refused with a clear error.
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "platform/codecs/PictureLoader.h"

namespace vellumo {
namespace {

using namespace codectest;

struct TCase {
  const char* Ext;
  TImageFileFormat Format;
  int Tolerance;  // JPEG is lossy
};

class PictureLoader : public ::testing::TestWithParam<TCase> {};

TEST_P(PictureLoader, RecognisesAndDecodesByLeadingBytes) {
  VELLUMO_REQUIRE_TOOLS("convert");
  const TCase& C = GetParam();
  TTempDir Dir;
  TPixels Src{24, 16, {}};  // few colours, smooth: every format keeps them closely
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x)
      Src.ARGB.push_back(x < 12 ? (y < 8 ? 0xFFC02020u : 0xFF20C020u) : 0xFF2020C0u);
  WritePAM(Dir / "src.pam", Src, false);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " -depth 8 -quality 95 " +
        Quote(Dir / (std::string("in.") + C.Ext)));
  // The name says nothing: the bytes decide.
  TMemoryStream M;
  M.LoadFromFile(Dir / (std::string("in.") + C.Ext));
  const std::vector<uint8_t> Prefix = {'x', 'y'};
  TMemoryStream S;
  S.WriteBuffer(Prefix.data(), 2);
  S.CopyFrom(M, 0);
  S.SetPosition(2);
  EXPECT_EQ(DetectImageFileFormat(S), C.Format);
  EXPECT_EQ(S.GetPosition(), 2);
  TBitmap B;
  LoadPictureToBitmap(S, B);
  EXPECT_EQ(B.GetWidth(), 24);
  EXPECT_EQ(B.GetHeight(), 16);
  EXPECT_EQ(CountDifferences(FromBitmap(B), Src, C.Tolerance), 0u) << C.Ext;
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureLoader,
                         ::testing::Values(TCase{"bmp", iffBMP, 0}, TCase{"jpg", iffJPEG, 12},
                                           TCase{"png", iffPNG, 0}, TCase{"gif", iffGIF, 0},
                                           TCase{"tif", iffTIFF, 0}, TCase{"ico", iffICO, 0}),
                         [](const auto& Info) { return std::string(Info.param.Ext); });

TEST(PictureLoader, RecognisesCursorsAndMetafilesAndRefusesTheLatter) {
  struct TBytes {
    std::vector<uint8_t> Data;
    TImageFileFormat Format;
  };
  std::vector<uint8_t> Emf(88, 0);
  Emf[0] = 1;
  Emf[40] = ' ';
  Emf[41] = 'E';
  Emf[42] = 'M';
  Emf[43] = 'F';
  std::vector<uint8_t> Cur(22, 0);
  Cur[2] = 2;
  Cur[4] = 1;
  const TBytes Cases[] = {
      {Emf, iffEMF},
      {{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0}, iffWMF},
      {{1, 0, 9, 0, 0, 3, 0, 0, 0, 0}, iffWMF},
      {Cur, iffCUR},
      {{'%', 'P', 'D', 'F', '-', '1', '.', '4'}, iffUnknown},
      {{0xFF, 0xD8}, iffUnknown},  // too short to be a JPEG
      {{}, iffUnknown},
  };
  for (const TBytes& C : Cases) {
    EXPECT_EQ(DetectImageFileFormat(C.Data.data(), C.Data.size()), C.Format);
    if (C.Format == iffCUR) continue;
    TMemoryStream S(C.Data);
    TBitmap B(3, 2, pf24bit);
    try {
      LoadPictureToBitmap(S, B);
      ADD_FAILURE() << "no error for format " << C.Format;
    } catch (const EInvalidGraphic& E) {
      EXPECT_STREQ(E.what(), "Unknown picture format");
    }
    EXPECT_EQ(B.GetWidth(), 3);  // unchanged
  }
}

TEST(PictureLoader, ADamagedPictureLeavesTheBitmapAlone) {
  const std::vector<uint8_t> Broken = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                       0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  TMemoryStream S(Broken);
  TBitmap B(5, 4, pf24bit);
  EXPECT_THROW(LoadPictureToBitmap(S, B), EInvalidGraphic);
  EXPECT_EQ(B.GetWidth(), 5);
  EXPECT_EQ(B.GetHeight(), 4);
}

}  // namespace
}  // namespace vellumo
