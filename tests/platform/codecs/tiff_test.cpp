// TTIFFImage against ImageMagick and libtiff's tiffcp: TIFF files of many layouts decode
// to ImageMagick's own pixels, a multi-page file made by tiffcp has its pages, sizes and
// resolutions, and what we write reads back in ImageMagick page by page with the same
// size, depth, compression, resolution and pixels.
#include <gtest/gtest.h>

#include "CodecTestUtil.h"
#include "platform/codecs/TIFFImage.h"

namespace vellumo {
namespace {

using namespace codectest;

// One row of the decode table. Alpha and Gray shape the generated source picture, Options is
// spliced unquoted into the convert command line so that it can hold several arguments, and Format
// is the pixel format AssignTo must give the bitmap. A row that names no Tolerance must match the
// reference exactly.
struct TDecodeCase {
  const char* Name;
  bool Alpha, Gray;
  const char* Options;
  TPixelFormat Format;
  int Tolerance = 0;  // ImageMagick rounds 16-bit palette entries, libtiff truncates them
};

class TIFFDecode : public ::testing::TestWithParam<TDecodeCase> {};

// Each case writes a source picture, lets ImageMagick turn it into a TIFF, then decodes that TIFF
// twice, once by ImageMagick and once by TTIFFImage, and compares the two results.
TEST_P(TIFFDecode, MatchesImageMagick) {
  VELLUMO_REQUIRE_TOOLS("convert");
  const TDecodeCase& C = GetParam();
  TTempDir Dir;
  // 43 by 27 fits no neat boundary: a one-bit row needs 6 bytes with 5 bits left over, and 16 by
  // 16 tiles make a 3 by 2 grid whose last column holds 11 used pixels and whose last row also
  // holds 11.
  WritePAM(Dir / "src.pam", Pattern(43, 27, C.Alpha, C.Gray), C.Alpha, C.Gray);
  Shell(Tool("convert") + " " + Quote(Dir / "src.pam") + " " + C.Options + " " +
        Quote(Dir / "in.tif"));
  // The reference is decoded from in.tif and not taken from src.pam, so whatever JPEG,
  // thresholding or palette reduction changed is present on both sides and only the decoders are
  // compared.
  Shell(Tool("convert") + " " + Quote(Dir / "in.tif") + " -colorspace sRGB -depth 8 " +
        Quote("pam:" + (Dir / "ref.pam")));
  TTIFFImage T;
  T.LoadFromFile(Dir / "in.tif");
  ASSERT_EQ(T.GetPageCount(), 1);
  EXPECT_EQ(T.GetWidth(), 43);
  EXPECT_EQ(T.GetHeight(), 27);
  TBitmap B;
  T.AssignTo(B);
  EXPECT_EQ(B.GetPixelFormat(), C.Format) << C.Name;
  EXPECT_EQ(CountDifferences(FromBitmap(B), ReadPNM(Dir / "ref.pam"), C.Tolerance), 0u) << C.Name;
}

// The lambda makes each row's Name part of the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, TIFFDecode,
    ::testing::Values(
        TDecodeCase{"rgb_none", false, false, "-depth 8 -compress None", pf24bit},
        TDecodeCase{"rgb_lzw", false, false, "-depth 8 -compress LZW", pf24bit},
        TDecodeCase{"rgb_zip", false, false, "-depth 8 -compress Zip", pf24bit},
        TDecodeCase{"rgb_packbits_msb", false, false, "-depth 8 -compress RLE -endian MSB",
                    pf24bit},
        TDecodeCase{"rgb_16bit", false, false, "-depth 16", pf24bit},
        TDecodeCase{"rgb_jpeg", false, false, "-depth 8 -compress JPEG -quality 90", pf24bit, 6},
        TDecodeCase{"cmyk_lzw", false, false, "-depth 8 -colorspace CMYK -compress LZW", pf24bit,
                    1},
        TDecodeCase{"rgb_tiled", false, false,
                    "-depth 8 -compress Zip -define tiff:tile-geometry=16x16", pf24bit},
        TDecodeCase{"rgba", true, false, "-depth 8 -define tiff:alpha=unassociated", pf32bit},
        TDecodeCase{"grey", false, true, "-depth 8 -type grayscale", pf8bit},
        TDecodeCase{"grey_lzw_msb", false, true,
                    "-depth 8 -type grayscale -compress LZW -endian MSB", pf8bit},
        TDecodeCase{"rgba_associated", true, false, "-depth 8 -define tiff:alpha=associated",
                    pf32bit, 1},
        TDecodeCase{"palette", false, false, "-depth 8 -colors 50 -type palette", pf24bit, 1},
        TDecodeCase{"bilevel_g4", false, true, "-threshold 50% -type bilevel -compress Group4",
                    pf1bit},
        TDecodeCase{"bilevel_g3", false, true, "-threshold 50% -type bilevel -compress Fax",
                    pf1bit}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(TIFFImage, MultiPageFileFromTiffcpHasItsPagesAndResolutions) {
  VELLUMO_REQUIRE_TOOLS("convert", "tiffcp");
  TTempDir Dir;
  // The pages differ in size and the middle one is grey, so pages returned in the wrong order
  // cannot pass the checks below.
  const TPixels P1 = Pattern(30, 20), P2 = Pattern(17, 41, false, true), P3 = Pattern(8, 8);
  WritePAM(Dir / "p1.pam", P1, false);
  WritePAM(Dir / "p2.pam", P2, false, true);
  WritePAM(Dir / "p3.pam", P3, false);
  // Unequal horizontal and vertical densities reveal swapped axes.
  Shell(Tool("convert") + " " + Quote(Dir / "p1.pam") +
        " -depth 8 -units PixelsPerInch -density 150x300 " + Quote(Dir / "p1.tif"));
  Shell(Tool("convert") + " " + Quote(Dir / "p2.pam") +
        " -depth 8 -type grayscale -units PixelsPerInch -density 72 " + Quote(Dir / "p2.tif"));
  // This page stores its density per centimetre while the getters answer per inch: 40 * 2.54 =
  // 101.6.
  Shell(Tool("convert") + " " + Quote(Dir / "p3.pam") +
        " -depth 8 -units PixelsPerCentimeter -density 40 " + Quote(Dir / "p3.tif"));
  Shell(Tool("tiffcp") + " " + Quote(Dir / "p1.tif") + " " + Quote(Dir / "p2.tif") + " " +
        Quote(Dir / "p3.tif") + " " + Quote(Dir / "multi.tif"));
  TTIFFImage T;
  T.LoadFromFile(Dir / "multi.tif");
  ASSERT_EQ(T.GetPageCount(), 3);
  EXPECT_EQ(T.GetPageWidth(1), 17);
  EXPECT_EQ(T.GetPageHeight(1), 41);
  EXPECT_DOUBLE_EQ(T.GetPageXDPI(0), 150);
  EXPECT_DOUBLE_EQ(T.GetPageYDPI(0), 300);
  EXPECT_DOUBLE_EQ(T.GetPageXDPI(1), 72);
  EXPECT_NEAR(T.GetPageXDPI(2), 101.6, 1e-3);  // 40 per centimetre
  const TPixels Expected[3] = {P1, P2, P3};
  for (int i = 0; i < 3; ++i) {
    TBitmap B;
    T.PageToBitmap(i, B);
    EXPECT_EQ(CountDifferences(FromBitmap(B), Expected[i]), 0u) << "page " << i;
  }
  TBitmap B;
  // With three pages the valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_THROW(T.PageToBitmap(3, B), ETIFFError);
  EXPECT_THROW(T.PageToBitmap(-1, B), ETIFFError);
}

TEST(TIFFImage, WritesAMultiPageFileImageMagickReads) {
  VELLUMO_REQUIRE_TOOLS("convert", "identify");
  TTempDir Dir;
  const TPixels Colour = Pattern(40, 30), WithAlpha = Pattern(21, 13, true);
  TBitmap B1, B2, B3;
  ToBitmap(Colour, B1, false);
  ToBitmap(WithAlpha, B2, true);
  // A monochrome page: black where the pattern is dark.
  TPixels Mono{25, 19, {}};
  // Pixels are pushed row by row, black where x * (y + 1) divides by 3: (1, 1) gives 2 and is
  // white, (1, 2) gives 3 and is black. A row of 25 pixels also leaves 7 unused bits in its fourth
  // byte.
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 25; ++x) Mono.ARGB.push_back((x * y + x) % 3 ? 0xFFFFFFFFu : 0xFF000000u);
  ToBitmap(Mono, B3, false);
  // The bitmap already holds pure black and white only, so going to one bit loses nothing and the
  // page can be compared exactly with Mono.
  B3.SetMonochrome(true);
  TTIFFImage T;
  T.AddPage(B1, 150, 300);
  T.AddPage(B2, 96, 96);
  T.AddPage(B3, 200, 200);
  T.SaveToFile(Dir / "out.tif");
  // identify prints the format once for each page, and the bar ends each record. The expected text
  // also fixes the compression picked per page: LZW for the two colour pages, Group4 for the
  // monochrome one.
  EXPECT_EQ(Shell(Tool("identify") + " -format '%p %w %h %z %C %x %y %[channels]|' " +
                  Quote(Dir / "out.tif")),
            "0 40 30 8 LZW 150 300 srgb|1 21 13 8 LZW 96 96 srgba|2 25 19 1 Group4 200 200 gray|");
  const TPixels Expected[3] = {Colour, WithAlpha, Mono};
  for (int i = 0; i < 3; ++i) {
    // The index in brackets is ImageMagick's way to pick one page of a file.
    Shell(Tool("convert") + " " + Quote(Dir / "out.tif") + "[" + std::to_string(i) + "] -depth 8 " +
          Quote("pam:" + (Dir / "back.pam")));
    EXPECT_EQ(CountDifferences(ReadPNM(Dir / "back.pam"), Expected[i]), 0u) << "page " << i;
  }
  WritePAM(Dir / "colour.pam", Colour, false);
  // AE counts the pixels that differ, which checks the first page without our own PAM reader or
  // CountDifferences.
  EXPECT_EQ(Shell(Tool("compare") + " -metric AE " + Quote((Dir / "out.tif") + "[0]") + " " +
                  Quote(Dir / "colour.pam") + " null:"),
            "0");
}

TEST(TIFFImage, ASinglePageCarriesItsResolution) {
  VELLUMO_REQUIRE_TOOLS("identify");
  TTempDir Dir;
  TBitmap B;
  ToBitmap(Pattern(10, 10), B, false);
  TTIFFImage T;
  // This Assign takes the resolution along with the bitmap; the %n below must then report a single
  // page.
  T.Assign(B, 150, 300);
  TMemoryStream M;
  T.SaveToStream(M);
  M.SaveToFile(Dir / "one.tif");
  EXPECT_EQ(Shell(Tool("identify") + " -format '%n %x %y %U' " + Quote(Dir / "one.tif")),
            "1 150 300 PixelsPerInch");
}

TEST(TIFFImage, LoadedPagesAreWrittenAgainWithNewPagesAfterThem) {
  TBitmap B1, B2;
  const TPixels A = Pattern(12, 9), C = Pattern(7, 5, false, true);
  ToBitmap(A, B1, false);
  ToBitmap(C, B2, false);
  TTIFFImage T;
  T.AddPage(B1, 100, 100);
  TTIFFImage U;
  SaveAndLoad(T, U);
  // U now mixes a page that came from a file with one added from a bitmap, and saving must write
  // both, in that order.
  U.AddPage(B2, 50, 60);
  TTIFFImage V;
  SaveAndLoad(U, V);
  ASSERT_EQ(V.GetPageCount(), 2);
  EXPECT_DOUBLE_EQ(V.GetPageXDPI(0), 100);
  EXPECT_DOUBLE_EQ(V.GetPageYDPI(1), 60);
  TBitmap D;
  V.PageToBitmap(0, D);
  EXPECT_EQ(CountDifferences(FromBitmap(D), A), 0u);
  // D still holds the 12 by 9 colour page, so this call must replace its size and its pixels.
  V.PageToBitmap(1, D);
  EXPECT_EQ(CountDifferences(FromBitmap(D), C), 0u);
}

TEST(TIFFImage, ManyPagesLoadInOnePass) {
  // Three hundred pages: page lookup jumps straight to each directory.
  TBitmap B;
  ToBitmap(Pattern(4, 3), B, false);
  TTIFFImage T;
  // The horizontal resolution numbers the pages: page 299 carries 72 + 299 = 371, which the check
  // below reads back.
  for (int i = 0; i < 300; ++i) T.AddPage(B, 72 + i, 72);
  TTIFFImage U;
  SaveAndLoad(T, U);
  ASSERT_EQ(U.GetPageCount(), 300);
  EXPECT_DOUBLE_EQ(U.GetPageXDPI(299), 371);
  TBitmap D;
  U.PageToBitmap(299, D);
  EXPECT_EQ(D.GetWidth(), 4);
}

}  // namespace
}  // namespace vellumo
