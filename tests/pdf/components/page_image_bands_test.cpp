// Page pictures drawn in bands of rows: every format the document component writes gives the
// same bytes whether the page is drawn in one piece or in bands a few rows tall, on a page
// whose strokes, curves, text, picture and transparency cross every band edge, and the
// bytes are those of the whole-page bitmap written the way it always was; shadings and
// patterns stay within two levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/kvPageImages.h"
#include "pdf/render/TiffProcessor.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/graphics/Graphics.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Shadings and a turned tiling pattern over most of the page.
const char kShadingsAndPattern[] =
    "q /Sh0 sh Q\n"
    "q 20 20 m 280 170 l 40 180 l h W n /Sh1 sh Q\n"
    "q /Pattern cs /P0 scn 150 20 120 70 re f Q\n"
    "q 140 0 0 190 150 5 cm /Im1 Do Q\n";

// One page of 300 x 200 points with anti-aliased slanted strokes and a circle, text, a small
// picture stretched with smoothing, a large one (drawn a band of its rows at a time), a
// half-transparent fill, all running across many
// rows, and Extra drawn under them.
std::string MakeBusyPdf(const std::string& Extra) {
  const std::string Content =
      "q 0.3 0.6 0.9 rg 10 10 280 180 re f Q\n" + Extra +
      "q 200 0 0 120 60 40 cm /Im0 Do Q\n"
      "q /G0 gs 1 0 0 rg 30 30 m 250 60 l 260 160 l 20 150 l h f Q\n"
      "q 0 0 0 RG 0.7 w 5 5 m 295 197 l S 5 197 m 295 3 l S\n"
      "150 100 m 150 155.2 105.2 190 50 190 c S Q\n"
      "BT /F1 23 Tf 0.1 0.1 0.1 rg 1 0 0.2 1 25 95 Tm (Bands of rows: Ag) Tj ET\n"
      "BT /F1 61 Tf 0 0 0 rg 40 20 Td (Wq) Tj ET\n";
  const std::string Tile = "0 0.5 0 rg 0 0 3 3 re f 1 0 0 rg 3 3 3 3 re f";
  std::string Pixels;
  for (int Y = 0; Y < 6; ++Y)
    for (int X = 0; X < 5; ++X) {
      Pixels += char(40 * X + 30);
      Pixels += char(40 * Y);
      Pixels += char((X * Y * 37) & 0xFF);
    }
  // A picture large enough to be decoded a band of its rows at a time (600 x 440 grey).
  std::string Scan;
  for (int Y = 0; Y < 440; ++Y)
    for (int X = 0; X < 600; ++X) Scan += char(((X / 7 + Y / 5) % 2) ? 230 : (X * Y) & 0x7F);
  std::vector<std::string> O = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R /Resources <<"
      " /Font << /F1 5 0 R >> /Shading << /Sh0 6 0 R /Sh1 7 0 R >> /Pattern << /P0 8 0 R >>"
      " /XObject << /Im0 9 0 R /Im1 10 0 R >> /ExtGState << /G0 << /ca 0.45 >> >> >> >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 300 200] /Function << /FunctionType 2"
      " /Domain [0 1] /C0 [1 1 0] /C1 [0 0 1] /N 1 >> /Extend [true true] >>",
      "<< /ShadingType 3 /ColorSpace /DeviceRGB /Coords [150 100 5 160 110 90] /Function <<"
      " /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 1 0.5] /N 1 >> /Extend [false true] >>",
      "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 6 6] /XStep 6 /YStep 6 /Matrix"
      " [0.9 0.3 -0.3 0.9 0 0] /Resources << >> /Length " +
          std::to_string(Tile.size()) + " >>\nstream\n" + Tile + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 5 /Height 6 /ColorSpace /DeviceRGB"
      " /BitsPerComponent 8 /Interpolate true /Length " +
          std::to_string(Pixels.size()) + " >>\nstream\n" + Pixels + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 600 /Height 440 /ColorSpace /DeviceGray"
      " /BitsPerComponent 8 /Length " +
          std::to_string(Scan.size()) + " >>\nstream\n" + Scan + "\nendstream",
  };
  return BuildPdf(O);
}

struct TFormatCase {
  const char* Name;
  TkvImageType Type;
  TPixelFormat BmpFormat;
  bool Monochrome;
  TJPEGPixelFormat JpegFormat;
};

const TFormatCase kFormats[] = {
    {"bmp device", itBitmap, pfDevice, false, jf24Bit},
    {"bmp 32", itBitmap, pf32bit, false, jf24Bit},
    {"bmp 16", itBitmap, pf16bit, false, jf24Bit},
    {"bmp 8", itBitmap, pf8bit, false, jf24Bit},
    {"bmp 4", itBitmap, pf4bit, false, jf24Bit},
    {"bmp monochrome", itBitmap, pfDevice, true, jf24Bit},
    {"jpeg colour", itJPEG, pfDevice, false, jf24Bit},
    {"jpeg grey", itJPEG, pfDevice, false, jf8Bit},
    {"jpeg from 8-bit", itJPEG, pf8bit, false, jf24Bit},
    {"tiff", itSinglePageTIFF, pfDevice, false, jf24Bit},
    {"multi-page tiff", itMultiPageTIFF, pfDevice, false, jf24Bit},
};

TkvImageProperties Properties(const TFormatCase& F, int32_t XDpi, int32_t YDpi) {
  TkvImageProperties P;
  P.SetxDPI(XDpi);
  P.SetyDPI(YDpi);
  P.SetBMPpixelformat(F.BmpFormat);
  P.SetBMPMonochrome(F.Monochrome);
  P.SetJPEGpixelformat(F.JpegFormat);
  return P;
}

// Each picture SaveImageAsStream makes of pages 1 and 1 (twice, so the multi-page TIFF has
// two frames), with bands of BandPixels (0: the default, one band for this page).
std::vector<std::vector<uint8_t>> Streams(TkvPDFDocument& Doc, const TFormatCase& F,
                                          int64_t BandPixels, int32_t XDpi = 100,
                                          int32_t YDpi = 90) {
  kvSetPageBandPixels(BandPixels);
  const TkvImageProperties P = Properties(F, XDpi, YDpi);
  std::vector<std::unique_ptr<TMemoryStream>> List;
  Doc.SaveImageAsStream("1,1", List, F.Type, &P);
  kvSetPageBandPixels(0);
  std::vector<std::vector<uint8_t>> R;
  for (const auto& S : List) R.push_back(S->Bytes());
  return R;
}

class PageImageBands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Load(Doc, "busy.pdf", "")); }
  bool Load(TkvPDFDocument& D, const std::string& Name, const std::string& Extra) {
    const std::string Pdf = MakeBusyPdf(Extra);
    const std::string Path = Tmp / Name;
    WriteFileBytes(Path, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    return D.LoadFromFile(Path, "");
  }
  TTempDir Tmp;
  TkvPDFDocument Doc;
};

// The 24-bit pixels of a BMP file as written here (bottom-up rows padded to 4 bytes).
std::vector<uint8_t> BmpPixels(const std::vector<uint8_t>& File, int32_t W, int32_t H) {
  const size_t Stride = (size_t(W) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> P;
  if (File.size() < 54 + Stride * size_t(H)) return P;
  for (int32_t Y = H - 1; Y >= 0; --Y)
    P.insert(P.end(), File.begin() + 54 + long(Stride * size_t(Y)),
             File.begin() + 54 + long(Stride * size_t(Y)) + 3 * W);
  return P;
}

TEST_F(PageImageBands, EveryFormatIsTheSameInBandsAsInOnePiece) {
  // The page is 417 x 250 pixels at 100 x 90 dpi: bands of 1, 7 and 64 rows (the last one
  // short), and a band of the whole page less one row.
  const int64_t W = 417;
  for (const TFormatCase& F : kFormats) {
    const std::vector<std::vector<uint8_t>> Whole = Streams(Doc, F, 0);
    ASSERT_FALSE(Whole.empty()) << F.Name;
    ASSERT_GT(Whole[0].size(), 100u) << F.Name;
    for (const int64_t Rows : {1, 7, 64, 249}) {
      const std::vector<std::vector<uint8_t>> Banded = Streams(Doc, F, W * Rows);
      EXPECT_TRUE(Banded == Whole) << F.Name << ", bands of " << Rows << " rows";
    }
  }
}

TEST_F(PageImageBands, BandsGiveTheBytesOfTheWholeBitmapWrittenAsBefore) {
  // The whole page drawn into one bitmap and written by the bitmap, JPEG and TIFF writers
  // as the component wrote it before pictures were drawn in bands.
  std::unique_ptr<TBitmap> Page = Doc.GetBitmap(1, 100, 90, 0);
  ASSERT_TRUE(Page);
  ASSERT_EQ(Page->GetWidth(), 417);
  ASSERT_EQ(Page->GetHeight(), 250);
  const int64_t Bands = 417 * 9;
  {
    TBitmap B;
    B.Assign(*Page);
    B.SetPixelFormat(pf8bit);
    TMemoryStream M;
    B.SaveToStream(M);
    std::vector<uint8_t> Expected = M.Bytes();
    // The resolution fields carry the vertical resolution, in pixels per metre.
    for (int Off : {38, 42}) {
      const uint32_t Ppm = 3544;  // 90 dpi
      for (int I = 0; I < 4; ++I) Expected[size_t(Off + I)] = uint8_t(Ppm >> (8 * I));
    }
    const auto Got = Streams(Doc, kFormats[3], Bands);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_TRUE(Got[0] == Expected);
  }
  {
    TBitmap B;
    B.Assign(*Page);
    B.SetPixelFormat(pf24bit);
    TJPEGImage J;
    J.Assign(B, 100, 90);
    TMemoryStream M;
    J.SaveToStream(M);
    const auto Got = Streams(Doc, kFormats[6], Bands);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_TRUE(Got[0] == M.Bytes());
  }
  {
    TBitmap B;
    B.Assign(*Page);
    B.SetPixelFormat(pf24bit);
    TkvTiffProcessor T;
    TMemoryStream M;
    T.CreateSinglePageTiff(B, M, 100, 90);
    const auto Got = Streams(Doc, kFormats[9], Bands);
    ASSERT_EQ(Got.size(), 2u);
    EXPECT_TRUE(Got[0] == M.Bytes());
  }
}

TEST_F(PageImageBands, ShadingsAndPatternsInBandsAreWithinTwoLevels) {
  // Gradients and turned tiles are placed from the drawing area's bounds in floating point:
  // a band may round a colour by a level or two. Nothing moves and no seam shows.
  TkvPDFDocument Shaded;
  ASSERT_TRUE(Load(Shaded, "shaded.pdf", kShadingsAndPattern));
  const std::vector<uint8_t> Whole = BmpPixels(Streams(Shaded, kFormats[0], 0).at(0), 417, 250);
  ASSERT_EQ(Whole.size(), size_t(417) * 250 * 3);
  for (const int64_t Rows : {1, 7, 64}) {
    const std::vector<uint8_t> Banded =
        BmpPixels(Streams(Shaded, kFormats[0], 417 * Rows).at(0), 417, 250);
    ASSERT_EQ(Banded.size(), Whole.size());
    int Apart = 0, Most = 0;
    for (size_t K = 0; K < Whole.size(); K += 3) {
      int D = 0;
      for (size_t C = 0; C < 3; ++C)
        D = std::max(D, std::abs(int(Whole[K + C]) - int(Banded[K + C])));
      Apart += D > 0;
      Most = std::max(Most, D);
    }
    EXPECT_LE(Most, 2) << "bands of " << Rows << " rows, " << Apart << " pixels apart";
    EXPECT_LT(Apart, 417 * 250 / 200) << "bands of " << Rows << " rows";
  }
}

TEST_F(PageImageBands, FilesAreTheSameInBandsAsInOnePiece) {
  // SaveAsImage writes its files through the same bands: BMP bottom-up, the others top-down.
  for (const TFormatCase& F : {kFormats[0], kFormats[6], kFormats[10]}) {
    std::vector<std::vector<uint8_t>> Files[2];
    for (int Pass = 0; Pass < 2; ++Pass) {
      const std::string Out = Tmp / (std::string(F.Name) + char('0' + Pass));
      std::filesystem::create_directories(Out);
      kvSetPageBandPixels(Pass == 0 ? 0 : 417 * 5);
      const TkvImageProperties P = Properties(F, 100, 90);
      Doc.SaveAsImage("1", F.Type, Out, "p", &P);
      kvSetPageBandPixels(0);
      for (const auto& E : std::filesystem::directory_iterator(Out))
        Files[Pass].push_back(ReadFileBytes(E.path().string()));
    }
    ASSERT_EQ(Files[0].size(), 1u) << F.Name;
    EXPECT_TRUE(Files[0] == Files[1]) << F.Name;
  }
}

}  // namespace
