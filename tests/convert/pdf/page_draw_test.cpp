// Pages of a loaded PDF drawn by the framework's PDF document: once through the engine
// however often they are drawn, turned as asked, and alike pdftoppm's rendering; shown
// through any output device by the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/content/kvmPDContent.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "convert/pdf/render/kvmPDRender.h"
#include "pdf/render/RenderCases.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

// The handler, counting the pages it renders (and of them those drawn straight into bitmaps).
int GRendered = 0, GBitmaps = 0;
class TCountingHandler : public kvpdf::TkvPDFDocumentHandler {
 public:
  bool RenderPage(int32_t Index, double hDPI, double vDPI, TMetafile& M) override {
    ++GRendered;
    return TkvPDFDocumentHandler::RenderPage(Index, hDPI, vDPI, M);
  }
  bool RenderPageToBitmap(int32_t Index, double hDPI, double vDPI, TBitmap& B) override {
    ++GRendered;
    ++GBitmaps;
    return TkvPDFDocumentHandler::RenderPageToBitmap(Index, hDPI, vDPI, B);
  }
};
std::unique_ptr<TkvPDFReadingEngine> MakeCounting() { return std::make_unique<TCountingHandler>(); }

TRaster FromBitmap(TBitmap& B) {
  TRaster R;
  R.Width = B.GetWidth();
  R.Height = B.GetHeight();
  R.Rgb.resize(static_cast<size_t>(R.Width) * R.Height * 3);
  for (int Y = 0; Y < R.Height; ++Y) {
    const uint8_t* S = B.ScanLine(Y);
    for (int X = 0; X < R.Width; ++X) {
      uint8_t* D = &R.Rgb[(static_cast<size_t>(Y) * R.Width + X) * 3];
      D[0] = S[3 * X + 2];
      D[1] = S[3 * X + 1];
      D[2] = S[3 * X];
    }
  }
  return R;
}

// A raster turned clockwise by 90 degrees, turned back.
TRaster Unturn(const TRaster& T) {
  TRaster R;
  R.Width = T.Height;
  R.Height = T.Width;
  R.Rgb.resize(T.Rgb.size());
  for (int Y = 0; Y < T.Height; ++Y)
    for (int X = 0; X < T.Width; ++X)
      for (int C = 0; C < 3; ++C)
        R.Rgb[(static_cast<size_t>(T.Width - 1 - X) * R.Width + Y) * 3 + C] =
            T.Rgb[(static_cast<size_t>(Y) * T.Width + X) * 3 + C];
  return R;
}

class PDFPageDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kCorpus + "11-pages.pdf") || !HaveTool("pdftoppm"))
      GTEST_SKIP() << "corpus or pdftoppm missing";
    SetPDFReadingEngine(&MakeCounting);
    GRendered = GBitmaps = 0;
  }
  void TearDown() override { kvpdf::RegisterPDFReadingEngine(); }
  TTempDir Dir;
};

// Each turn of a page drawn into a bitmap of the turned size looks like pdftoppm's page
// turned the same way; the page was rendered through the engine once for all four.
TEST_F(PDFPageDrawTest, PageIsRenderedOnceAndDrawnTurned) {
  const std::string File = kCorpus + "11-pages.pdf";
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_TRUE(Doc.IsLoaded());
  auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(2));
  ASSERT_NE(Page, nullptr);
  const kvconv::TkvPageSize S = Page->GetPageSize();  // pixels at 96 dpi
  const int W = static_cast<int>(std::lround(S.Width)), H = static_cast<int>(std::lround(S.Height));
  const TRaster Want = RenderPage(File, 2, Dir.Path(), 96, "");
  ASSERT_EQ(Want.Width, W);
  ASSERT_EQ(Want.Height, H);
  for (int Degrees : {0, 90, 180, 270, -90, -180, -270}) {
    SCOPED_TRACE(Degrees);
    const bool Swap = Degrees % 180 != 0;
    TBitmap B(Swap ? H : W, Swap ? W : H, pf24bit);
    Page->Draw(B.Canvas(), B.GetWidth(), B.GetHeight(), 96, 96, Degrees);
    const TRaster Got = FromBitmap(B);
    EXPECT_FALSE(IsBlank(Got));
    EXPECT_LT(DifferingFraction(Want, Got, Degrees), 0.01);
  }
  // A turn that is no multiple of 90 degrees leaves the target white.
  TBitmap B(W, H, pf24bit);
  B.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);
  Page->Draw(B.Canvas(), W, H, 96, 96, 45);
  const TRaster Got = FromBitmap(B);
  EXPECT_TRUE(IsBlank(Got));
  EXPECT_EQ(Got.Rgb[0], 255);
  EXPECT_EQ(GRendered, 1);
}

// Only the page drawn last keeps its drawing: drawing another page frees it, so that a page
// drawn again after it is drawn again. A recording canvas gets the page as a picture that
// plays back to the same pixels.
TEST_F(PDFPageDrawTest, OnlyTheLastDrawnPageIsKeptAndPicturesPlayTheSame) {
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(kCorpus + "11-pages.pdf", "");
  ASSERT_TRUE(Doc.IsLoaded());
  auto Draw = [&](int P, TBitmap& B) {
    auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(P));
    ASSERT_NE(Page, nullptr);
    const kvconv::TkvPageSize S = Page->GetPageSize();
    B.SetSize(static_cast<int>(std::lround(S.Width)), static_cast<int>(std::lround(S.Height)));
    Page->Draw(B.Canvas(), B.GetWidth(), B.GetHeight(), 96, 96, 0);
  };
  TBitmap A(1, 1, pf24bit), B(1, 1, pf24bit), C(1, 1, pf24bit);
  Draw(1, A);
  Draw(1, A);
  EXPECT_EQ(GRendered, 1);
  Draw(2, B);
  Draw(1, C);
  EXPECT_EQ(GRendered, 3) << "page 1 was kept while page 2 was drawn";
  EXPECT_GE(rendertest::Psnr(FromBitmap(A), FromBitmap(C)), 99);
  // Recorded into a picture and played at the same size: the same page.
  auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(1));
  TMetafile M;
  M.SetWidth(A.GetWidth());
  M.SetHeight(A.GetHeight());
  {
    TMetafileCanvas Rec(M);
    Page->Draw(Rec, A.GetWidth(), A.GetHeight(), 96, 96, 0);
    Rec.Close();
  }
  EXPECT_EQ(GRendered, 4) << "the picture is recorded once";
  EXPECT_EQ(GBitmaps, 3);
  TBitmap Played(A.GetWidth(), A.GetHeight(), pf24bit);
  PlayMetafile(M, Played.Canvas(), TRect(0, 0, A.GetWidth(), A.GetHeight()));
  EXPECT_GE(rendertest::Psnr(FromBitmap(A), FromBitmap(Played)), 30);
}

// The kept pixels of a page are its pixels exactly: rows of runs, literals, runs cut by a
// row's end and stretches too short to be runs all come back as they went in.
TEST(PixelRunsTest, PackedRowsComeBackUnchanged) {
  struct TCase {
    const char* Name;
    int W, H;
    uint32_t (*Pixel)(int X, int Y);
  } const Cases[] = {
      {"blank", 40, 3, [](int, int) { return 0xFFFFFFFFu; }},
      {"all different", 17, 4, [](int X, int Y) { return 0xFF000000u | uint32_t(X * 31 + Y); }},
      {"pairs", 9, 2, [](int X, int) { return 0xFF000000u | uint32_t(X / 2); }},
      {"runs and literals", 50, 5,
       [](int X, int Y) { return X % 10 < 6 ? 0xFFFFFFFFu : 0xFF000000u | uint32_t(X * Y); }},
      {"one column", 1, 7, [](int, int Y) { return 0xFF000000u | uint32_t(Y % 2); }},
      {"top bit set", 6, 2, [](int X, int) { return X < 3 ? 0x80000000u : 0x80000001u + X; }},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap B(C.W, C.H, pf32bit);
    for (int Y = 0; Y < C.H; ++Y) {
      auto* Row = reinterpret_cast<uint32_t*>(B.ScanLine(Y));
      for (int X = 0; X < C.W; ++X) Row[X] = C.Pixel(X, Y);
    }
    TkvPixelRuns Runs;
    Runs.Pack(B);
    ASSERT_EQ(Runs.Width(), C.W);
    ASSERT_EQ(Runs.Height(), C.H);
    std::vector<uint32_t> Got(size_t(C.W));
    for (int Y = 0; Y < C.H; ++Y) {
      Runs.UnpackRow(Y, Got.data());
      for (int X = 0; X < C.W; ++X) ASSERT_EQ(Got[X], C.Pixel(X, Y)) << X << ", " << Y;
    }
  }
}

// A page drawn onto a 32-bit bitmap of its size is the kit's rendering to the last pixel,
// rasterised into the target itself; the page keeps it packed in a small part of its
// pixels' memory, and draws it again from there into 24-bit, clipped and turned targets
// without rendering again.
TEST_F(PDFPageDrawTest, KeptPixelsDrawAgainIntoEveryTarget) {
  const std::string File = kCorpus + "11-pages.pdf";
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_TRUE(Doc.IsLoaded());
  auto* Page = dynamic_cast<TkvmPDFPage*>(Doc.GetPage(2));
  ASSERT_NE(Page, nullptr);
  TkvPDDocument Kit;
  Kit.LoadDocument(File);
  TkvRenderOptions O;
  O.AntiAlias = true;
  O.RenderAnnots = true;
  O.FontList = &kvpdf::GetInstalledFontMap();
  TBitmap KitBitmap;
  ASSERT_TRUE(kvRenderPageToBitmap(Kit, 2, 96, 96, KitBitmap, O));
  const TRaster Want = rendertest::FromBitmap(KitBitmap);
  const int W = Want.Width, H = Want.Height;

  TBitmap First(W, H, pf32bit);
  Page->Draw(First.Canvas(), W, H, 96, 96, 0);
  EXPECT_EQ(rendertest::Psnr(Want, rendertest::FromBitmap(First)), 99);
  const size_t Pixels = size_t(W) * H * 4;
  EXPECT_GT(Page->KeptBytes(), 0u);
  EXPECT_LT(Page->KeptBytes(), Pixels / 4) << "a text page packs to a fraction of its pixels";
  std::printf("kept %zu of %zu bytes\n", Page->KeptBytes(), Pixels);

  TBitmap Packed(W, H, pf24bit);
  Page->Draw(Packed.Canvas(), W, H, 96, 96, 0);
  EXPECT_EQ(rendertest::Psnr(Want, rendertest::FromBitmap(Packed)), 99);

  // A clip on the target's canvas holds: the right half keeps what was there.
  TBitmap Clipped(W, H, pf32bit);
  Clipped.Canvas().FillColorRect(TRect(0, 0, W, H), clBlack);
  Clipped.Canvas().IntersectClipRect(0, 0, W / 2, H);
  Page->Draw(Clipped.Canvas(), W, H, 96, 96, 0);
  const TRaster C = rendertest::FromBitmap(Clipped);
  int Left = 0, RightBlack = 0;
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const size_t I = (size_t(Y) * W + X) * 3;
      if (X < W / 2)
        Left += std::equal(&C.Rgb[I], &C.Rgb[I] + 3, &Want.Rgb[I]);
      else
        RightBlack += C.Rgb[I] == 0 && C.Rgb[I + 1] == 0 && C.Rgb[I + 2] == 0;
    }
  EXPECT_EQ(Left, (W / 2) * H);
  EXPECT_EQ(RightBlack, (W - W / 2) * H);

  for (int Degrees : {90, 180, 270}) {
    SCOPED_TRACE(Degrees);
    const bool Swap = Degrees != 180;
    TBitmap T(Swap ? H : W, Swap ? W : H, pf32bit);
    Page->Draw(T.Canvas(), T.GetWidth(), T.GetHeight(), 96, 96, Degrees);
    TRaster Got = rendertest::FromBitmap(T);
    for (int Q = 0; Q < Degrees / 90; ++Q) Got = Unturn(Got);
    EXPECT_EQ(rendertest::Psnr(Want, Got), 99);
  }
  EXPECT_EQ(GRendered, 1);
  EXPECT_EQ(GBitmaps, 1);
}

// A bitmap of another size than the page's at the asked resolution (the converter asks for
// 72 dpi on a bitmap of the page's 96-dpi size) is filled by the page drawn straight at the
// resolution that fits: the kit's rendering at 96 dpi, not a picture stretched.
TEST_F(PDFPageDrawTest, ABitmapOfAnotherSizeIsFilledAtTheResolutionThatFits) {
  const std::string File = kCorpus + "11-pages.pdf";
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_TRUE(Doc.IsLoaded());
  auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(3));
  ASSERT_NE(Page, nullptr);
  TkvPDDocument Kit;
  Kit.LoadDocument(File);
  TkvRenderOptions O;
  O.AntiAlias = true;
  O.RenderAnnots = true;
  O.FontList = &kvpdf::GetInstalledFontMap();
  TBitmap KitBitmap;
  ASSERT_TRUE(kvRenderPageToBitmap(Kit, 3, 96, 96, KitBitmap, O));
  const TRaster Want = rendertest::FromBitmap(KitBitmap);
  for (int Degrees : {0, 90}) {
    SCOPED_TRACE(Degrees);
    const bool Swap = Degrees != 0;
    TBitmap B(Swap ? Want.Height : Want.Width, Swap ? Want.Width : Want.Height, pf24bit);
    Page->Draw(B.Canvas(), B.GetWidth(), B.GetHeight(), 72, 72, Degrees);
    EXPECT_GE(rendertest::Psnr(Want, Degrees ? Unturn(FromBitmap(B)) : FromBitmap(B)), 40);
  }
  EXPECT_EQ(GBitmaps, 1);
  EXPECT_EQ(GRendered, 1);
}

// A page turned by its own /Rotate drawn at its turned size, at the caller's resolution and
// at one that fits a larger bitmap: the kit's rendering of the page at that resolution.
TEST_F(PDFPageDrawTest, RotatedPagesFillTheirTurnedSize) {
  const std::string Pdf = rendertest::OnePage(
      "0 0 1 rg 10 10 60 30 re f 1 0 0 rg 150 60 40 30 re f", "<< >>", {}, "[0 0 200 100]", 90);
  const std::string File = Dir / "rotated.pdf";
  WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvmPDFDocument Doc;
  Doc.LoadFromFile(File, "");
  ASSERT_TRUE(Doc.IsLoaded());
  auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(1));
  ASSERT_NE(Page, nullptr);
  TkvPDDocument Kit;
  Kit.LoadDocument(File);
  for (int Dpi : {72, 144}) {
    SCOPED_TRACE(Dpi);
    TkvRenderOptions O;
    O.AntiAlias = true;
    O.RenderAnnots = true;
    O.FontList = &kvpdf::GetInstalledFontMap();
    TBitmap KitBitmap;
    ASSERT_TRUE(kvRenderPageToBitmap(Kit, 1, Dpi, Dpi, KitBitmap, O));
    const TRaster Want = rendertest::FromBitmap(KitBitmap);
    ASSERT_EQ(Want.Width, Dpi * 100 / 72);  // turned: the page is 100 points wide
    TBitmap B(Want.Width, Want.Height, pf24bit);
    Page->Draw(B.Canvas(), B.GetWidth(), B.GetHeight(), 72, 72, 0);
    EXPECT_GE(rendertest::Psnr(Want, FromBitmap(B)), 60);
  }
  EXPECT_EQ(GBitmaps, 2);
}

// The kit's rendering-test pages of the corpus drawn by the framework's page at 96 dpi: the
// kit's rendering with the framework's settings (anti-aliased, printing
// annotations drawn, the installed-font map), and pdftoppm's within the kit's thresholds.
struct TKitPage {
  const char* File;
  int Page;
  double MinPdftoppm;  // dB
};
const TKitPage kKitPages[] = {
    {"test80a1.pdf", 1, 22},         {"deterministic-id-in.pdf", 1, 28},
    {"image-streams.pdf", 1, 25},    {"minimal-signed-restrictions-removed.pdf", 1, 27},
    {"fax-decode-parms.pdf", 1, 45},
};

TEST_F(PDFPageDrawTest, KitRenderPagesDrawAsTheKitRendersThem) {
  for (const TKitPage& C : kKitPages) {
    const std::string File = kCorpus + C.File;
    SCOPED_TRACE(C.File);
    if (!fs::exists(File)) continue;
    TkvmPDFDocument Doc;
    Doc.LoadFromFile(File, "");
    ASSERT_TRUE(Doc.IsLoaded());
    auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(C.Page));
    ASSERT_NE(Page, nullptr);
    TkvPDDocument Kit;
    Kit.LoadDocument(File);
    TkvRenderOptions O;
    O.AntiAlias = true;
    O.RenderAnnots = true;
    O.FontList = &kvpdf::GetInstalledFontMap();
    TBitmap KitBitmap;
    ASSERT_TRUE(kvRenderPageToBitmap(Kit, C.Page, 96, 96, KitBitmap, O));
    const TRaster Want = rendertest::FromBitmap(KitBitmap);
    TBitmap B(Want.Width, Want.Height, pf24bit);
    Page->Draw(B.Canvas(), B.GetWidth(), B.GetHeight(), 96, 96, 0);
    const TRaster Got = FromBitmap(B);
    // Identical in the debug build; the optimised build rounds a few resampled picture and
    // edge pixels by one level differently between the two roads (above 80 dB), while a
    // misplaced or missing element falls far below 60 dB.
    EXPECT_GE(rendertest::Psnr(Want, Got), 60) << "differs from the kit's rendering";
    const TRaster Poppler = RenderPage(File, C.Page, Dir.Path(), 96, "");
    EXPECT_GE(rendertest::Psnr(Poppler, Got), C.MinPdftoppm) << "against pdftoppm";
  }
}

// A device that counts what the interpreter shows it.
class TCountingDevice : public kvpdf::TkvPDExportDevice {
 public:
  int Pages = 0, Strings = 0;
  void StartPage(int32_t N, TkvPDState* S) override {
    kvpdf::TkvPDExportDevice::StartPage(N, S);
    ++Pages;
  }
  void BeginStringOp(TkvPDState*) override { ++Strings; }
};

TEST_F(PDFPageDrawTest, HandlerShowsAPageThroughAnyDevice) {
  kvpdf::TkvPDFDocumentHandler H;
  H.LoadDocument(kCorpus + "11-pages.pdf");
  TCountingDevice Dev;
  ASSERT_TRUE(H.DisplayPage(1, &Dev, 72, 72, 0, true, false, false, false));
  EXPECT_EQ(Dev.Pages, 1);
  EXPECT_GT(Dev.Strings, 0) << "the page shows text";
  EXPECT_FALSE(H.DisplayPage(12, &Dev, 72, 72, 0, true, false, false, false));
}

// Standard fonts without /Widths shown to a device through the framework: glyph names come
// from the font's encoding or /Differences, advances from the standard metrics.
class TFontDevice : public kvpdf::TkvPDExportDevice {
 public:
  TFontDevice() {
    SetFontFactory(kvTextFontFactory);
    FUseDrawChar = true;
  }
  std::string Glyph, Name;
  double Advance = 0;
  int Chars = 0;
  void UpdateFont(TkvPDState* S) override {
    if (auto* F = dynamic_cast<kvpdf::TkvPDFont*>(S->GetFont())) Name = F->GetName();
  }
  void DrawChar(TkvPDState*, double, double, double Dx, double, int32_t,
                const std::string& Name) override {
    Glyph = Name, Advance = Dx, ++Chars;
  }
};

TEST_F(PDFPageDrawTest, StandardFontsGiveTheirGlyphNamesAndWidths) {
  struct TRow {
    const char* Font;  // the font dictionary's entries
    const char* Glyph;
    double Advance;    // at 10 points
    const char* Name;  // the name the font goes by (its alias for a standard font)
  } const Rows[] = {
      // Symbol is no bold Symbol, though the first alias row that leads to it is.
      {"/BaseFont /Symbol", "alpha", 6.31, "Symbol"},
      {"/BaseFont /Symbol,Italic", "alpha", 6.31, "Symbol,Italic"},
      {"/BaseFont /Helvetica /Encoding << /Differences [97 /bullet] >>", "bullet", 3.5, "Arial"},
      {"/BaseFont /Times-Roman /Encoding /WinAnsiEncoding", "a", 4.44, "TimesNewRoman"},
      {"/BaseFont /Courier-Bold", "a", 6, "CourierNew,Bold"},
  };
  for (const TRow& R : Rows) {
    SCOPED_TRACE(R.Font);
    const std::string Pdf = rendertest::OnePage(
        "BT /F1 10 Tf (a) Tj ET",
        std::string("<< /Font << /F1 << /Type /Font /Subtype /Type1 ") + R.Font + " >> >> >>");
    const std::string File = Dir / "font.pdf";
    WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
    kvpdf::TkvPDFDocumentHandler H;
    H.LoadDocument(File);
    TFontDevice Dev;
    ASSERT_TRUE(H.DisplayPage(1, &Dev, 72, 72, 0, true, false, false, false));
    EXPECT_EQ(Dev.Chars, 1);
    EXPECT_EQ(Dev.Glyph, R.Glyph);
    EXPECT_NEAR(Dev.Advance, R.Advance, 1e-9);
    EXPECT_EQ(Dev.Name, R.Name);
  }
}

}  // namespace
