// "Images to PDF" end to end on the kinds of pictures users have: JPEG (grey, colour,
// CMYK) passed through byte for byte, PNG with alpha, GIF, BMP of every depth, TIFF of
// several pages; each page must render like its picture, and a picture given twice must
// be stored once. Pictures are made by ImageMagick, which also gives the reference pixels;
// pdftoppm smooths pictures a little even at their own size, hence the tolerances and the
// pictures without dithering noise.
#include <gtest/gtest.h>

#include <filesystem>

#include "export/ExportTestSupport.h"
#include "export/kvImagesToPdf.h"
#include "platform/codecs/PngImage.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

bool HaveConvert() { return RunQuiet("command -v convert"); }

// The picture's pixels over white, as ImageMagick sees them, in a PPM.
TRendered Reference(const std::string& File, int Frame = 0) {
  std::string Out = File + "-" + std::to_string(Frame) + ".ppm";
  Shell("convert " + Quote(File + "[" + std::to_string(Frame) + "]") +
        " -background white -alpha remove -alpha off -colorspace sRGB -depth 8 " + Quote(Out));
  return ReadPPM(Out);
}

struct TPicture {
  const char* Name;
  const char* Make;    // ImageMagick arguments turning the base picture into this one
  const char* Format;  // output format prefix ("bmp3:") or empty
  int Pages;
  double Tolerance;  // mean difference per channel allowed against the reference
  // CMYK pictures are compared with img2pdf's file of the same JPEG: the renderer's
  // CMYK conversion is not ImageMagick's.
  bool ThroughImg2pdf = false;
};

TRendered ReferenceThroughImg2pdf(const std::string& File) {
  std::string Pdf = File + "-img2pdf.pdf";
  Shell(Tool("img2pdf") + " " + Quote(File) + " -o " + Quote(Pdf));
  return RenderPage(Pdf, 1, 96);
}

class ImagesToPdf : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveConvert()) return;
    Dir = new TTempDir();
    // A base picture with edges and colours: gradient, a red block, a dark stripe.
    Shell(
        "convert -size 90x60 gradient:yellow-navy -fill red -draw 'rectangle 10,10 40,30' -fill "
        "black -draw "
        "'rectangle 60,0 64,59' " +
        Quote(*Dir / "base.png"));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "ImageMagick (convert) is not installed";
  }
  std::string Make(const TPicture& P) {
    std::string F = *Dir / P.Name;
    Shell("convert " + Quote(*Dir / "base.png") + " " + P.Make + " " + P.Format + Quote(F));
    return F;
  }
  static TTempDir* Dir;
};
TTempDir* ImagesToPdf::Dir = nullptr;

TEST_F(ImagesToPdf, EveryKindOfPictureRendersLikeItself) {
  const std::string Alpha = "-alpha set -channel A -fx 'i<45?1:0' +channel";
  const std::string Alpha32 = Alpha + " -type TrueColorAlpha";
  const TPicture Pictures[] = {
      {"rgb.jpg", "-quality 92", "", 1, 6},
      {"grey.jpg", "-colorspace Gray", "", 1, 6},
      {"cmyk.jpg", "-colorspace CMYK", "", 1, 0.5, true},
      {"alpha.png", Alpha.c_str(), "png32:", 1, 4},
      {"rgb.png", "-type TrueColor", "png24:", 1, 4},  // rows passed through
      {"grey16.png", "-colorspace Gray -depth 16", "png:", 1, 4},
      {"palette.png", "+dither -colors 20", "png8:", 1, 4},
      {"frames.gif", "+dither", "", 1, 4},
      {"bits1.bmp", "-threshold 50% -type Bilevel", "bmp3:", 1, 4},
      {"bits4.bmp", "+dither -colors 16 -type Palette", "bmp3:", 1, 4},
      {"bits8.bmp", "+dither -colors 200 -type Palette", "bmp3:", 1, 4},
      {"bits24.bmp", "-type TrueColor", "bmp3:", 1, 4},
      {"bits32.bmp", Alpha32.c_str(), "bmp:", 1, 4},
      {"pages.tif", "\\( +clone -rotate 180 \\) -compress lzw", "", 2, 4},
  };
  for (const TPicture& P : Pictures) {
    SCOPED_TRACE(P.Name);
    std::string In = Make(P);
    std::string Out = *Dir / (std::string(P.Name) + ".pdf");
    ConvertImagesToPdf({In}, Out);
    std::string Check;
    EXPECT_TRUE(QpdfCheck(Out, &Check)) << Check;
    EXPECT_EQ(PageCount(Out), P.Pages);
    for (int Page = 1; Page <= P.Pages; ++Page) {
      TRendered Ours = RenderPage(Out, Page, 96);
      TRendered Theirs = P.ThroughImg2pdf ? ReferenceThroughImg2pdf(In) : Reference(In, Page - 1);
      ASSERT_EQ(Ours.Width, Theirs.Width);
      ASSERT_EQ(Ours.Height, Theirs.Height);
      EXPECT_LT(MeanDifference(Ours, Theirs), P.Tolerance) << "page " << Page;
    }
  }
}

TEST_F(ImagesToPdf, JpegDataPassThroughByteForByte) {
  for (const char* Make : {"-quality 85", "-colorspace Gray", "-colorspace CMYK"}) {
    SCOPED_TRACE(Make);
    std::string In = *Dir / "pass.jpg";
    Shell("convert " + Quote(*Dir / "base.png") + " " + Make + " " + Quote(In));
    std::string Out = *Dir / "pass.pdf";
    ConvertImagesToPdf({In}, Out);
    std::string Prefix = *Dir / "extracted";
    Shell(Tool("pdfimages") + " -j " + Quote(Out) + " " + Quote(Prefix));
    EXPECT_EQ(ReadFileBytes(Prefix + "-000.jpg"), ReadFileBytes(In));
    std::filesystem::remove(Prefix + "-000.jpg");
  }
}

TEST_F(ImagesToPdf, ThePictureGivenTwiceIsStoredOnce) {
  std::string Jpeg = *Dir / "twice.jpg", Png = *Dir / "twice.png";
  Shell("convert " + Quote(*Dir / "base.png") + " " + Quote(Jpeg));
  Shell("convert " + Quote(*Dir / "base.png") +
        " -alpha set -channel A -fx 'i<45?1:0' +channel png32:" + Quote(Png));
  std::string Out = *Dir / "twice.pdf";
  ConvertImagesToPdf({Jpeg, Png, Jpeg, Png}, Out);
  EXPECT_TRUE(QpdfCheck(Out));
  std::string List = Shell(Tool("pdfimages") + " -list " + Quote(Out));
  // Four pages place pictures, but the file holds three image objects: the JPEG, the
  // PNG's colour and its stencil mask.
  auto B = ReadFileBytes(Out);
  std::string F(B.begin(), B.end());
  EXPECT_EQ(CountOf(F, "/Subtype/Image"), 3) << List;
  EXPECT_EQ(PageCount(Out), 4);
  for (int Page : {3, 4}) {
    TRendered A = RenderPage(Out, Page - 2, 96), C = RenderPage(Out, Page, 96);
    EXPECT_LT(MeanDifference(A, C), 0.01);
  }
}

TEST_F(ImagesToPdf, BadInputRaisesANamedErrorAndLeavesNoFile) {
  std::string Bad = *Dir / "bad.jpg";
  WriteFileBytes(Bad, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F'});
  std::string Text = *Dir / "notes.txt";
  WriteFileBytes(Text, {'h', 'e', 'l', 'l', 'o'});
  std::string Good = *Dir / "good.jpg";
  Shell("convert " + Quote(*Dir / "base.png") + " " + Quote(Good));
  struct TCase {
    std::vector<std::string> Inputs;
    const char* Message;
  } Cases[] = {{{Good, Bad}, "bad.jpg"},
               {{Text}, "notes.txt"},
               {{*Dir / "missing.png"}, "missing.png"},
               {{}, "No pictures"}};
  for (auto& C : Cases) {
    std::string Out = *Dir / "failed.pdf";
    try {
      ConvertImagesToPdf(C.Inputs, Out);
      ADD_FAILURE() << "no error for " << C.Message;
    } catch (const EImagesToPdfError& E) {
      EXPECT_NE(std::string(E.what()).find(C.Message), std::string::npos) << E.what();
    }
    EXPECT_FALSE(std::filesystem::exists(Out));
  }
}

}  // namespace
}  // namespace vellumo::kvexport
