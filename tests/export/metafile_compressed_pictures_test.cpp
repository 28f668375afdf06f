// Pictures that a page metafile carries whole (stretch-DIB records whose bits are a JPEG or
// PNG file): drawn whole, a JPEG reaches the PDF as its own bytes and a PNG as a picture of
// its own size; a part of one is cut from the decoded picture; damaged data leave the
// record out and the rest of the page plays. Read back with the project's PDF reader and
// rendered with pdftoppm.
#include <gtest/gtest.h>

#include <cmath>

#include "export/ExportTestSupport.h"
#include "pdf/components/kvPDFDoc.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "support/PageRender.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// A smooth colour picture with fine detail, so that a JPEG coder has work to do.
std::unique_ptr<TBitmap> Picture(int W, int H) {
  auto P = std::make_unique<TBitmap>(W, H, pf24bit);
  TBitmap& B = *P;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const int R = X * 255 / W, G = Y * 255 / H;
      const int Bl = 128 + int(100 * std::sin(X * 0.3) * std::cos(Y * 0.2));
      B.SetPixel(X, Y, TColor(R | G << 8 | Bl << 16));
    }
  return P;
}

std::vector<uint8_t> JpegOf(const TBitmap& B, int Quality) {
  TJPEGImage J;
  J.SetCompressionQuality(Quality);
  J.Assign(B);
  return J.GetData();
}

std::vector<uint8_t> PngOf(const TBitmap& B) {
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return std::vector<uint8_t>(S.Memory(), S.Memory() + S.GetSize());
}

// A page metafile in which Data (a picture file of W x H pixels, Compression 4 for JPEG,
// 5 for PNG) is stretched over Dest, followed by a black rectangle at (10, 10, 30, 30);
// Patch may change the stretch-DIB record (its bytes, from the record type on).
TMetafile CarryingMetafile(const std::vector<uint8_t>& Data, int W, int H, uint32_t Compression,
                           const TRect& Dest, const std::function<void(uint8_t*)>& Patch = {}) {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  {
    TMetafileCanvas C(M);
    C.StretchDrawCompressed(Dest, Data.data(), Data.size(), W, H, Compression);
    C.Brush().SetColor(clBlack);
    C.Pen().SetStyle(psClear);
    C.Rectangle(10, 10, 30, 30);
  }
  if (!Patch) return M;
  std::vector<uint8_t> D = M.Data();
  for (const TEmfRecord& R : M.Records())
    if (R.Type == EMR_STRETCHDIBITS) Patch(D.data() + (R.Data - M.Data().data()));
  TMetafile Out;
  Out.LoadFromBytes(D.data(), D.size());
  return Out;
}

struct TImageSeen {
  bool IsJPEG = false;
  double Width = 0, Height = 0;
  std::vector<uint8_t> Bytes;
};

std::vector<TImageSeen> ImagesOf(const std::string& File) {
  std::vector<TImageSeen> Out;
  TkvPDFDocument Doc;
  if (!Doc.LoadFromFile(File, "")) return Out;
  auto L = Doc.GetPageElements(1, {etImage}, vellumo::muPoints);
  for (int32_t I = 0; L && I < L->GetCount(); ++I)
    if (auto* E = dynamic_cast<TkvPDFImageElement*>(L->GetItem(I))) {
      TImageSeen S;
      S.IsJPEG = E->GetisJPEG();
      S.Width = E->GetWidth();
      S.Height = E->GetHeight();
      TMemoryStream* M = E->GetImage();
      S.Bytes.assign(M->Memory(), M->Memory() + M->GetSize());
      Out.push_back(std::move(S));
    }
  return Out;
}

testsupport::TRaster Raster(const TRendered& R) {
  testsupport::TRaster T;
  T.Width = R.Width;
  T.Height = R.Height;
  T.Rgb = R.Pixels;
  return T;
}

TEST(MetafileCompressedPictures, WholePicturesKeepTheirDataPartsAreCut) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::unique_ptr<TBitmap> Picture160 = Picture(160, 120);
  const TBitmap& Source = *Picture160;
  const std::vector<uint8_t> Jpeg = JpegOf(Source, 75);
  const std::vector<uint8_t> Png = PngOf(Source);
  const TRect Dest{100, 80, 260, 200};  // the picture's own size: one pixel per pixel

  // What the page shows when the decoded picture is drawn as a plain bitmap.
  const std::string RefPath = ProcessTempPath("carried-reference");
  WritePdf(RefPath, [&](TkvPDFEngine& E) {
    TBitmap Copy;
    Copy.Assign(Source);
    E.Canvas().StretchDraw(Dest, Copy);
    E.Canvas().Brush().SetColor(clBlack);
    E.Canvas().Pen().SetStyle(psClear);
    E.Canvas().Rectangle(10, 10, 30, 30);
  });
  const TRendered Reference = RenderPage(RefPath + ".pdf", 1, 96);

  struct Case {
    const char* Name;
    uint32_t Compression;
    int SourceX, SourceWidth;  // the record's source rectangle across; 0, 160 is whole
    bool ExpectJPEGBytes;      // the original bytes, unchanged
    int ExpectWidth;           // pixel width of the image the PDF holds
  };
  for (const Case& C :
       {Case{"jpeg whole", 4, 0, 160, true, 160}, Case{"jpeg right half", 4, 80, 80, false, 80},
        Case{"png whole", 5, 0, 160, false, 160}, Case{"png right half", 5, 80, 80, false, 80}}) {
    SCOPED_TRACE(C.Name);
    const std::vector<uint8_t>& Data = C.Compression == 4 ? Jpeg : Png;
    const TMetafile M = CarryingMetafile(Data, 160, 120, C.Compression, Dest, [&](uint8_t* Rec) {
      std::memcpy(Rec + 32, &C.SourceX, 4);      // xSrc
      std::memcpy(Rec + 40, &C.SourceWidth, 4);  // cxSrc
    });
    const std::string Path = ProcessTempPath(std::string("carried-") + C.Name);
    WritePdf(
        Path, [&](TkvPDFEngine& E) { E.PlayMetafile(M); }, 400, 300,
        [](TkvPDFEngine& E) { E.ImageSettings.OutputImageFormat = ifBMP; });
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    const std::vector<TImageSeen> Images = ImagesOf(File);
    ASSERT_EQ(Images.size(), 1u);
    EXPECT_EQ(Images[0].IsJPEG, C.ExpectJPEGBytes);
    if (C.ExpectJPEGBytes) { EXPECT_TRUE(Images[0].Bytes == Jpeg) << Images[0].Bytes.size(); }
    EXPECT_EQ(Images[0].Width, C.ExpectWidth);
    EXPECT_EQ(Images[0].Height, 120);
    const TRendered R = RenderPage(File, 1, 96);
    ASSERT_EQ(R.Width, Reference.Width);
    // The rectangle drawn after the picture is there.
    EXPECT_EQ(R.At(20, 20), 0x000000u);
    if (C.SourceWidth == 160) {
      EXPECT_GT(testsupport::Psnr(Raster(Reference), Raster(R)), 40);
    } else {
      // The right half of the picture stretched over the whole place: its left edge shows
      // the colour of the picture's middle column.
      const uint32_t Got = R.At(Dest.Left + 2, Dest.Top + 60);
      const int Red = int(Got >> 16 & 255);
      EXPECT_NEAR(Red, 128, 24) << std::hex << Got;
    }
  }
}

TEST(MetafileCompressedPictures, DamagedPictureDataLeaveTheRecordOut) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  const std::unique_ptr<TBitmap> Picture40 = Picture(40, 30);
  const TBitmap& Source = *Picture40;
  std::vector<uint8_t> Jpeg = JpegOf(Source, 75);
  std::vector<uint8_t> Png = PngOf(Source);
  struct Case {
    const char* Name;
    std::vector<uint8_t> Data;
    uint32_t Compression;
  };
  for (const Case& C :
       {Case{"jpeg without a frame header", {0xFF, 0xD8, 0xFF, 0xD9}, 4},
        Case{"jpeg cut after its header, drawn in part",
             std::vector<uint8_t>(Jpeg.begin(), Jpeg.begin() + 40), 4},
        Case{"png cut short", std::vector<uint8_t>(Png.begin(), Png.begin() + 30), 5},
        Case{"no picture file at all", std::vector<uint8_t>(64, 'x'), 5}}) {
    SCOPED_TRACE(C.Name);
    const TMetafile M =
        CarryingMetafile(C.Data, 40, 30, C.Compression, TRect{100, 80, 140, 110}, [](uint8_t* Rec) {
          const int32_t Half = 20;  // a part: never passed through as it is
          std::memcpy(Rec + 40, &Half, 4);
        });
    const std::string Path = ProcessTempPath(std::string("damaged-") + C.Name);
    EXPECT_NO_THROW(WritePdf(Path, [&](TkvPDFEngine& E) { E.PlayMetafile(M); }));
    const std::string File = Path + ".pdf";
    std::string Out;
    EXPECT_TRUE(QpdfCheck(File, &Out)) << Out;
    EXPECT_TRUE(ImagesOf(File).empty());
    const TRendered R = RenderPage(File, 1, 72);
    ASSERT_GT(R.Width, 30);
    EXPECT_EQ(R.At(20, 20), 0x000000u);
  }
}

// The road the document interfaces take: pictures drawn on the engine's own canvas, which
// records the page. A JPEG recorded whole on two pages is stored once, as its own bytes.
TEST(MetafileCompressedPictures, JpegOnTheEngineCanvasIsStoredOnceAsItsOwnBytes) {
  const std::unique_ptr<TBitmap> Source = Picture(96, 64);
  const std::vector<uint8_t> Jpeg = JpegOf(*Source, 80);
  const std::string Path = ProcessTempPath("carried-canvas");
  const std::string F = WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        for (int Page = 0; Page < 2; ++Page) {
          if (Page > 0) E.NewPage();
          auto* Recorder = dynamic_cast<TMetafileCanvas*>(&E.Canvas());
          ASSERT_NE(Recorder, nullptr);
          Recorder->StretchDrawCompressed(TRect{50, 40, 242, 168}, Jpeg.data(), Jpeg.size(), 96, 64,
                                          4);
        }
      },
      400, 300, [](TkvPDFEngine& E) { E.Preferences.ProcessAfterEachPage = true; });
  const std::vector<TImageSeen> Images = ImagesOf(Path + ".pdf");
  ASSERT_EQ(Images.size(), 1u);
  EXPECT_TRUE(Images[0].IsJPEG);
  EXPECT_TRUE(Images[0].Bytes == Jpeg);
  EXPECT_EQ(Images[0].Width, 96);
  // The bytes lie in the file once, though both pages show them.
  EXPECT_EQ(
      CountOf(F, std::string(Jpeg.begin() + Jpeg.size() / 2, Jpeg.begin() + Jpeg.size() / 2 + 32)),
      1);
  EXPECT_EQ(PageCount(Path + ".pdf"), 2);
}

// A PNG with an alpha channel is carried whole too: decoded, it keeps its transparency, so
// what lies below shows through its transparent half.
TEST(MetafileCompressedPictures, PngWithAlphaShowsWhatLiesBelow) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  TBitmap B(80, 40, pf32bit);
  for (int Y = 0; Y < 40; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < 80; ++X) {
      Row[X * 4] = 0;        // blue
      Row[X * 4 + 1] = 0;    // green
      Row[X * 4 + 2] = 255;  // red
      Row[X * 4 + 3] = X < 40 ? 255 : 0;
    }
  }
  TPngImage P;
  P.AssignWithAlpha(B);
  TMemoryStream S;
  P.SaveToStream(S);
  const std::vector<uint8_t> Png(S.Memory(), S.Memory() + S.GetSize());
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clBlue);
    C.Pen().SetStyle(psClear);
    C.Rectangle(0, 0, 400, 300);
    C.StretchDrawCompressed(TRect{100, 100, 260, 180}, Png.data(), Png.size(), 80, 40, 5);
  }
  const std::string Path = ProcessTempPath("carried-png-alpha");
  WritePdf(Path, [&](TkvPDFEngine& E) { E.PlayMetafile(M); });
  const std::string File = Path + ".pdf";
  ASSERT_EQ(ImagesOf(File).size(), 1u);
  const TRendered R = RenderPage(File, 1, 96);
  ASSERT_EQ(R.Width, 400);
  EXPECT_EQ(R.At(140, 140) & 0xF0F0F0, 0xF00000u) << std::hex << R.At(140, 140);
  EXPECT_EQ(R.At(220, 140) & 0xF0F0F0, 0x0000F0u) << std::hex << R.At(220, 140);
}

}  // namespace
}  // namespace vellumo::kvexport
