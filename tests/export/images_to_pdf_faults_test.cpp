// "Images to PDF" on the pictures users really have: scans that record their resolution
// (JPEG JFIF and EXIF, PNG pHYs, TIFF resolution tags, BMP pixels per metre), photos whose
// EXIF orientation is not upright, soft transparency, black-and-white pictures, damaged
// files. Every picture is made by ImageMagick; the reference pixels are ImageMagick's
// "-auto-orient -flatten" rendering; pages are checked with pdfinfo, pdftoppm at the
// picture's own resolution, pdfimages and qpdf, and sizes against img2pdf's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "export/ExportTestSupport.h"
#include "export/kvImagesToPdf.h"
#include "platform/codecs/PictureLayout.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;
namespace fs = std::filesystem;

bool HaveTools() {
  return HaveTool("convert") && HaveTool("pdfinfo") && HaveTool("pdftoppm") &&
         HaveTool("pdfimages") && HaveTool("qpdf");
}

// PSNR floors: lossless pictures must come out as they are; JPEG pictures are decoded by
// pdftoppm and by ImageMagick, both through libjpeg.
constexpr double LosslessFloor = 35, JpegFloor = 30;

// Peak signal-to-noise ratio of two pictures of the same size, in dB (99 when equal).
double Psnr(const TRendered& A, const TRendered& B) {
  if (A.Width != B.Width || A.Height != B.Height || A.Pixels.empty()) return 0;
  double Sum = 0;
  for (size_t I = 0; I < A.Pixels.size(); ++I) {
    const double D = double(A.Pixels[I]) - double(B.Pixels[I]);
    Sum += D * D;
  }
  if (Sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (Sum / double(A.Pixels.size())));
}

// Page 1 as pdftoppm draws it at XDpi x YDpi (the picture's own resolution gives its own
// pixels). pdftoppm smooths a picture drawn at its own size (its edges come out grey); drawn
// four times as large it repeats each pixel, so the page is rendered at four times the
// resolution and one pixel of each 4 x 4 block is taken. A page a hair larger than the
// picture (page sizes are written with four decimals, pdftoppm rounds up) gives a few more
// rows, which are left out.
TRendered Render(const std::string& Pdf, double XDpi, double YDpi) {
  const std::string Out = Pdf + "-r";
  Shell(Tool("pdftoppm") + " -rx " + std::to_string(4 * XDpi) + " -ry " + std::to_string(4 * YDpi) +
        " -f 1 -l 1 -singlefile " + Quote(Pdf) + " " + Quote(Out));
  const TRendered Big = ReadPPM(Out + ".ppm");
  TRendered R;
  R.Width = Big.Width / 4;
  R.Height = Big.Height / 4;
  R.Pixels.reserve(size_t(R.Width) * R.Height * 3);
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0; X < R.Width; ++X)
      for (int C = 0; C < 3; ++C) R.Pixels.push_back(uint8_t(Big.Channel(4 * X + 1, 4 * Y + 1, C)));
  return R;
}

// The picture upright and over white, as ImageMagick shows it.
TRendered Reference(const std::string& Picture) {
  const std::string Out = Picture + "-ref.ppm";
  Shell(Tool("convert") + " " + Quote(Picture + "[0]") +
        " -auto-orient +repage -background white -flatten -alpha off -colorspace sRGB -depth 8 " +
        Quote(Out));
  return ReadPPM(Out);
}

// "W x H" of page 1 in points, from pdfinfo.
std::pair<double, double> PageSize(const std::string& Pdf) {
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Pdf));
  const size_t At = Info.find("Page size:");
  if (At == std::string::npos) return {0, 0};
  std::istringstream In(Info.substr(At + 10));
  double W = 0, H = 0;
  std::string X;
  In >> W >> X >> H;
  return {W, H};
}

struct TImageRow {
  std::string Type;
  int Bpc = 0;
  std::string Enc;
};
// The rows of "pdfimages -list": type, bits per component, encoding.
std::vector<TImageRow> ImageRows(const std::string& Pdf) {
  std::vector<TImageRow> R;
  std::istringstream In(Shell(Tool("pdfimages") + " -list " + Quote(Pdf)));
  std::string Line;
  for (int N = 0; std::getline(In, Line); ++N) {
    if (N < 2) continue;
    std::istringstream L(Line);
    std::string Page, Num, Type, W, H, Color, Comp, Bpc, Enc;
    if (L >> Page >> Num >> Type >> W >> H >> Color >> Comp >> Bpc >> Enc)
      R.push_back({Type, std::stoi(Bpc), Enc});
  }
  return R;
}

// An EXIF block holding only the orientation, put after the JPEG's start marker, so that
// ImageMagick's -orient has a tag to change.
void AddExif(const std::string& Jpeg) {
  std::vector<uint8_t> D = ReadFileBytes(Jpeg);
  const uint8_t Tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0,
                          3,   0,   0, 0,  1, 0, 1, 0, 0, 0, 0,    0,    0};
  std::vector<uint8_t> App1 = {0xFF, 0xE1, 0, uint8_t(sizeof Tiff + 8), 'E', 'x', 'i', 'f', 0, 0};
  App1.insert(App1.end(), Tiff, Tiff + sizeof Tiff);
  D.insert(D.begin() + 2, App1.begin(), App1.end());
  WriteFileBytes(Jpeg, D);
}

class ImagesToPdfFaults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools()) return;
    Dir = new TTempDir();
    // A picture with edges, colours and smooth areas, wider than high so that every turn
    // and mirror shows.
    Shell(Tool("convert") +
          " -size 160x100 gradient:yellow-navy -fill red -draw 'rectangle 10,10 50,40' -fill "
          "black -draw 'rectangle 120,0 124,99' -fill white -draw 'circle 100,70 110,80' " +
          Quote(*Dir / "base.png"));
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (!Dir) GTEST_SKIP() << "ImageMagick or poppler-utils not installed";
  }
  static std::string Make(const std::string& Name, const std::string& Args) {
    const std::string F = *Dir / Name;
    Shell(Tool("convert") + " " + Quote(*Dir / "base.png") + " " + Args + " " + Quote(F));
    return F;
  }
  static TTempDir* Dir;
};
TTempDir* ImagesToPdfFaults::Dir = nullptr;

// Resolution, orientation, transparency and bilevel pictures in one table: page size
// against the physical size, the page rendered at the picture's resolution against
// ImageMagick's upright rendering, the image rows pdfimages lists, and the size beside
// img2pdf's where img2pdf takes the picture.
TEST_F(ImagesToPdfFaults, PagesHaveThePicturesPhysicalSizeUprightWithTheirTransparency) {
  const std::string SoftAlpha =
      "-alpha set -channel A -fx 'i/w*0.9+0.05' +channel";  // a soft ramp, no hard edge
  struct TCase {
    std::string Name, Args;
    double Width, Height;  // expected page size in points
    double XDpi, YDpi;     // resolution to render at
    double Psnr;           // floor in dB
    int SMaskBits;         // bits of the soft mask (0: no mask)
    bool OneBit;           // stored as a 1-bit image
    bool SizeVsImg2pdf;    // no larger than img2pdf's file, within 10 %
  } Cases[] = {
      // Resolution recorded each way; unequal resolutions honoured.
      {"jfif300.jpg", "-quality 90 -units PixelsPerInch -density 300", 38.4, 24, 300, 300,
       JpegFloor, 0, false, true},
      {"jfif-cm.jpg", "-quality 90 -units PixelsPerCentimeter -density 40x80", 160 / 101.6 * 72,
       100 / 203.2 * 72, 101.6, 203.2, JpegFloor, 0, false, true},
      {"phys.png", "-units PixelsPerInch -density 200x100", 57.6, 72, 200, 100, LosslessFloor, 0,
       false, true},
      {"tiff-cm.tif", "-units PixelsPerCentimeter -density 60x30 -compress lzw", 160 / 152.4 * 72,
       100 / 76.2 * 72, 152.4, 76.2, LosslessFloor, 0, false, false},
      {"bmp150.bmp", "-units PixelsPerInch -density 150 -type TrueColor", 76.8, 48, 150, 150,
       LosslessFloor, 0, false, false},
      // No resolution at all: 96 pixels per inch.
      {"plain.png", "-strip", 120, 75, 96, 96, LosslessFloor, 0, false, true},
      // Soft transparency: 8-bit soft masks.
      {"alpha.png", SoftAlpha + " -units PixelsPerInch -density 96", 120, 75, 96, 96, LosslessFloor,
       8, false, false},
      {"greyalpha.png", "-colorspace Gray " + SoftAlpha + " -type GrayscaleAlpha", 120, 75, 96, 96,
       35, 8, false, false},
      {"alpha32.bmp", SoftAlpha + " -type TrueColorAlpha", 120, 75, 96, 96, LosslessFloor, 8, false,
       false},
      {"rgba.tif", SoftAlpha + " -compress lzw", 120, 75, 96, 96, LosslessFloor, 8, false, false},
      {"icon.ico", "-resize 64x40! " + SoftAlpha, 48, 30, 96, 96, LosslessFloor, 8, false, false},
      // Black and white: one bit per pixel.
      {"bits1.png", "-threshold 50% -type Bilevel -strip", 120, 75, 96, 96, LosslessFloor, 0, true,
       true},
      {"bits1.bmp", "-threshold 50% -type Bilevel", 120, 75, 96, 96, LosslessFloor, 0, true, false},
      {"g4.tif", "-threshold 50% -type Bilevel -compress Group4 -units PixelsPerInch -density 200",
       57.6, 36, 200, 200, LosslessFloor, 0, true, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string In = Make(C.Name, C.Args);
    const std::string Out = *Dir / (C.Name + ".pdf");
    ConvertImagesToPdf({In}, Out);
    std::string Check;
    EXPECT_TRUE(QpdfCheck(Out, &Check)) << Check;
    const auto [W, H] = PageSize(Out);
    EXPECT_NEAR(W, C.Width, 0.05);
    EXPECT_NEAR(H, C.Height, 0.05);
    const TRendered Theirs = Reference(In);
    const TRendered Ours = Render(Out, C.XDpi, C.YDpi);
    ASSERT_EQ(Ours.Width, Theirs.Width);
    ASSERT_EQ(Ours.Height, Theirs.Height);
    EXPECT_GE(Psnr(Ours, Theirs), C.Psnr);
    const std::vector<TImageRow> Rows = ImageRows(Out);
    int Masks = 0, OneBit = 0;
    for (const TImageRow& R : Rows) {
      if (R.Type == "smask") {
        ++Masks;
        EXPECT_EQ(R.Bpc, C.SMaskBits);
      }
      EXPECT_NE(R.Type, "stencil");  // never a hard 1-bit mask
      if (R.Type == "image" && R.Bpc == 1) ++OneBit;
    }
    EXPECT_EQ(Masks, C.SMaskBits ? 1 : 0);
    EXPECT_EQ(OneBit, C.OneBit ? 1 : 0);
    if (C.SizeVsImg2pdf && HaveTool("img2pdf")) {
      const std::string Peer = Out + "-img2pdf.pdf";
      if (RunQuiet(Tool("img2pdf") + " " + Quote(In) + " -o " + Quote(Peer))) {
        EXPECT_LE(double(fs::file_size(Out)), 1.1 * double(fs::file_size(Peer)))
            << fs::file_size(Out) << " against img2pdf's " << fs::file_size(Peer);
      }
    }
  }
}

TEST_F(ImagesToPdfFaults, AScanOfA4GivesAnA4Page) {
  for (int Dpi : {150, 300}) {
    SCOPED_TRACE(Dpi);
    const int W = int(std::lround(210 / 25.4 * Dpi)), H = int(std::lround(297 / 25.4 * Dpi));
    const std::string In = *Dir / ("a4-" + std::to_string(Dpi) + ".jpg");
    Shell(Tool("convert") + " -size " + std::to_string(W) + "x" + std::to_string(H) +
          " gradient:white-grey -units PixelsPerInch -density " + std::to_string(Dpi) + " " +
          Quote(In));
    const std::string Out = In + ".pdf";
    ConvertImagesToPdf({In}, Out);
    const auto [PW, PH] = PageSize(Out);
    EXPECT_NEAR(PW, 595, 1);
    EXPECT_NEAR(PH, 842, 1);
  }
}

// Every EXIF orientation: the page is the upright picture's size and shows it as
// ImageMagick's -auto-orient does, mirrored ones mirrored.
TEST_F(ImagesToPdfFaults, ExifOrientationIsShownUpright) {
  const std::string Plain = Make("exif.jpg", "-quality 95");
  AddExif(Plain);
  const char* Names[] = {"",         "top-left",  "top-right",    "bottom-right", "bottom-left",
                         "left-top", "right-top", "right-bottom", "left-bottom"};
  for (int O = 1; O <= 8; ++O) {
    SCOPED_TRACE(Names[O]);
    const std::string In = *Dir / ("orient" + std::to_string(O) + ".jpg");
    Shell(Tool("convert") + " " + Quote(Plain) + " -orient " + Names[O] + " " + Quote(In));
    std::vector<uint8_t> Data = ReadFileBytes(In);
    ASSERT_EQ(codecs::ReadPictureLayout(Data.data(), Data.size()).Orientation, O);
    const std::string Out = In + ".pdf";
    ConvertImagesToPdf({In}, Out);
    const auto [W, H] = PageSize(Out);
    EXPECT_NEAR(W, O >= 5 ? 75 : 120, 0.05);
    EXPECT_NEAR(H, O >= 5 ? 120 : 75, 0.05);
    const TRendered Theirs = Reference(In);
    const TRendered Ours = Render(Out, 96, 96);
    ASSERT_EQ(Ours.Width, Theirs.Width);
    ASSERT_EQ(Ours.Height, Theirs.Height);
    EXPECT_GE(Psnr(Ours, Theirs), JpegFloor);
    // The JPEG data are still passed through as they are.
    EXPECT_EQ(ImageRows(Out).at(0).Enc, "jpeg");
  }
}

// Quality applies to pictures stored as JPEG: lower quality, smaller file; JPEG data
// keep their bytes and say so once.
TEST_F(ImagesToPdfFaults, QualityChangesReencodedPicturesAndJpegDataSaySoOnce) {
  const std::string Png = Make("photo.png", "-resize 400% -attenuate 0.3 +noise Gaussian");
  const std::string Jpg = Make("photo.jpg", "-quality 80");
  std::vector<uintmax_t> Sizes;
  for (int Q : {1, 30, 90}) {
    TkvImagesToPdfSettings S;
    S.OutputImageFormat = ifJPEG;
    S.JPEGQuality = uint8_t(Q);
    std::vector<std::string> Notes;
    S.OnNote = [&](TkvImagesToPdfNote K, const std::string& T) {
      EXPECT_EQ(K, inNote);
      Notes.push_back(T);
    };
    const std::string Out = *Dir / ("q" + std::to_string(Q) + ".pdf");
    ConvertImagesToPdf({Png, Jpg, Jpg}, Out, S);
    Sizes.push_back(fs::file_size(Out));
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_NE(Notes[0].find("photo.jpg"), std::string::npos) << Notes[0];
    const std::vector<TImageRow> Rows = ImageRows(Out);
    ASSERT_EQ(Rows.size(), 3u);
    // The JPEG given twice is stored once: two image objects in the file.
    const std::vector<uint8_t> B = ReadFileBytes(Out);
    EXPECT_EQ(CountOf(std::string(B.begin(), B.end()), "/Subtype/Image"), 2);
    EXPECT_EQ(Rows[0].Enc, "jpeg");
    EXPECT_EQ(Rows[1].Enc, "jpeg");
  }
  EXPECT_LT(Sizes[0], Sizes[1]);
  EXPECT_LT(Sizes[1], Sizes[2]);
}

// Damaged pictures: refused with a message naming the file, or written with what can be
// read and a warning; the others are written and the file is sound.
TEST_F(ImagesToPdfFaults, DamagedPicturesAreRefusedOrWrittenInPartNeverPassedThroughBroken) {
  const std::string Good = Make("good.jpg", "-quality 90");
  const std::string Png = Make("good.png", "-strip");
  auto Cut = [&](const std::string& From, const std::string& Name, double Part) {
    std::vector<uint8_t> D = ReadFileBytes(From);
    D.resize(size_t(double(D.size()) * Part));
    WriteFileBytes(*Dir / Name, D);
    return std::string(*Dir / Name);
  };
  // A PNG header claiming another size, its checksum made right.
  auto Resized = [&](const std::string& Name, uint32_t W, uint32_t H) {
    std::vector<uint8_t> D = ReadFileBytes(Png);
    for (int I = 0; I < 4; ++I) {
      D[16 + I] = uint8_t(W >> (24 - 8 * I));
      D[20 + I] = uint8_t(H >> (24 - 8 * I));
    }
    const uLong Crc = crc32(0, D.data() + 12, 17);
    for (int I = 0; I < 4; ++I) D[29 + I] = uint8_t(Crc >> (24 - 8 * I));
    WriteFileBytes(*Dir / Name, D);
    return std::string(*Dir / Name);
  };
  // A JPEG frame header claiming 65000 x 65000 pixels.
  auto HugeJpeg = [&]() {
    std::vector<uint8_t> D = ReadFileBytes(Good);
    for (size_t P = 2; P + 9 < D.size(); ++P)
      if (D[P] == 0xFF && (D[P + 1] == 0xC0 || D[P + 1] == 0xC2)) {
        D[P + 5] = D[P + 7] = 0xFD;
        D[P + 6] = D[P + 8] = 0xE8;
        break;
      }
    WriteFileBytes(*Dir / "huge.jpg", D);
    return std::string(*Dir / "huge.jpg");
  };
  Shell(Tool("convert") + " " + Quote(*Dir / "base.png") + " \\( +clone -flip \\) \\( +clone " +
        "-flop \\) -compress lzw " + Quote(*Dir / "three.tif"));
  struct TCase {
    std::string Bad;
    TkvImagesToPdfNote Kind;
    const char* Says;  // a piece of the message
    int Pages;         // pages of the file written
  } Cases[] = {
      {Cut(Good, "cut.jpg", 0.6), inError, "cut.jpg", 2},
      {HugeJpeg(), inError, "huge.jpg", 2},
      {Resized("short.png", 160, 4000), inError, "short.png", 2},
      {Resized("huge.png", 65000, 65000), inError, "huge.png", 2},
      {Cut(*Dir / "three.tif", "cut.tif", 0.8), inWarning, "2 pages were written", 4},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Bad);
    std::vector<std::pair<TkvImagesToPdfNote, std::string>> Notes;
    TkvImagesToPdfSettings S;
    S.OnNote = [&](TkvImagesToPdfNote K, const std::string& T) {
      if (K != inNote) Notes.emplace_back(K, T);
    };
    const std::string Out = C.Bad + ".pdf";
    const TkvImagesToPdfResult R = ConvertImagesToPdf({Good, C.Bad, Png}, Out, S);
    ASSERT_EQ(Notes.size(), 1u);
    EXPECT_EQ(Notes[0].first, C.Kind);
    EXPECT_NE(Notes[0].second.find(fs::path(C.Bad).filename().string()), std::string::npos)
        << Notes[0].second;
    EXPECT_NE(Notes[0].second.find(C.Says), std::string::npos) << Notes[0].second;
    EXPECT_EQ(R.Pages, C.Pages);
    EXPECT_EQ(PageCount(Out), C.Pages);
    std::string Check;
    EXPECT_TRUE(QpdfCheck(Out, &Check)) << Check;
    if (HaveTool("mutool")) {
      const std::string Said = Capture(Tool("mutool") + " draw -q -r 24 -o " +
                                       Quote(Out + "-%d.png") + " " + Quote(Out) + " 2>&1");
      EXPECT_EQ(Said, "");
    }
    // Without anyone to tell, a picture that cannot be read ends the conversion and no
    // file is left.
    if (C.Kind == inError) {
      fs::remove(Out);
      EXPECT_THROW(ConvertImagesToPdf({Good, C.Bad}, Out), EImagesToPdfError);
      EXPECT_FALSE(fs::exists(Out));
    }
  }
  // Nothing readable at all: an error, no file.
  TkvImagesToPdfSettings S;
  int Told = 0;
  S.OnNote = [&](TkvImagesToPdfNote, const std::string&) { ++Told; };
  const std::string Out = *Dir / "nothing.pdf";
  EXPECT_THROW(ConvertImagesToPdf({Cases[0].Bad, Cases[2].Bad}, Out, S), EImagesToPdfError);
  EXPECT_EQ(Told, 2);
  EXPECT_FALSE(fs::exists(Out));
}

// A half-transparent fill as LibreOffice writes it into an EMF (an EMF+ fill with alpha,
// then the same fill in plain GDI records for other players) is drawn half-transparent:
// blue at one half over yellow gives grey, not blue, and never black.
// The WMF that LibreOffice writes carries the same EMF in its comments, which is the
// picture taken.
TEST_F(ImagesToPdfFaults, SemiTransparentMetafileFillsStaySemiTransparent) {
  for (const char* Name : {"translucent.emf", "translucent.wmf"}) {
    SCOPED_TRACE(Name);
    const std::string File = std::string(VELLUMO_FIXTURES_DIR) + "/export/" + Name;
    ASSERT_TRUE(fs::exists(File));
    const std::string Out = *Dir / (std::string(Name) + ".pdf");
    ConvertImagesToPdf({File}, Out);
    const TRendered R = RenderPage(Out, 1, 96);
    ASSERT_GT(R.Width, 100);
    // Inside the blue rectangle (20..140 x 20..80 of 200 x 100), and outside it.
    const int X = R.Width * 80 / 200, Y = R.Height * 50 / 100;
    for (int C = 0; C < 3; ++C) EXPECT_NEAR(R.Channel(X, Y, C), 128, 12) << C;
    EXPECT_EQ(R.At(R.Width * 170 / 200, Y), 0xFFFF00u);
  }
}

}  // namespace
}  // namespace vellumo::kvexport
