// The framework's PDF writer beside the export engine it stands on: the file-level
// differences (header version and comment, producer, compression levels, /ID), the text
// origin, clips, the metafile playback differences, and the mends both share (page ranges
// open at the end). The same pages written by both engines must read and render alike.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "export/ExportTestSupport.h"
#include "platform/metafile/MetafileCanvas.h"
#include "support/PageRender.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::kvexport::testing;
using kvexport::muPixels;

// Writes one document through Engine: Setup before BeginDoc, Draw on its first page.
std::string WriteWith(kvexport::TkvCustomPDFEngine& E, const std::string& Path,
                      const std::function<void(kvexport::TkvCustomPDFEngine&)>& Draw,
                      const std::function<void(kvexport::TkvCustomPDFEngine&)>& Setup = {}) {
  E.SetMeasurementUnit(muPixels);
  E.Preferences.OpenAfterCreate = false;
  E.CreationTime = "D:20260101120000+00'00'";
  E.SetPageSize(400, 300);
  E.FileName = Path;
  if (Setup) Setup(E);
  E.BeginDoc();
  Draw(E);
  E.EndDoc();
  auto B = ReadFileBytes(Path + ".pdf");
  return std::string(B.begin(), B.end());
}

void SomeText(kvexport::TkvCustomPDFEngine& E) {
  E.Font.SetName("Arial");
  E.Font.SetSize(20);
  E.TextOut(40, 40, u"Hello framework");
}

// The number that follows Key in Text (-1 when Key is absent).
double NumberAfter(const std::string& Text, const std::string& Key) {
  const size_t P = Text.find(Key);
  return P == std::string::npos ? -1 : std::atof(Text.c_str() + P + Key.size());
}

struct TFileCase {
  const char* Name;
  bool Framework;
  kvexport::TkvPDFVersion Version;
  bool Compress;
  kvexport::TkvCompressionLevel Level;
  const char* Header;    // the first two lines
  const char* Producer;  // in the information dictionary (empty: none, the XMP holds it)
  enum { Deflated, Stored, Plain } Content;
};

TEST(FrameworkPdfEngine, FileLevelSwitches) {
  const TFileCase Cases[] = {
      {"fw14", true, sPDF_VER14, true, cMaxCompress, "%PDF-1.4\r\n%\xE2\xE3\xCF\xD3\r\n",
       "Stavelo Vantis4.0.0.516", TFileCase::Deflated},
      {"fw15", true, sPDF_VER15, true, cNormal, "%PDF-1.5\r\n%\xE2\xE3\xCF\xD3\r\n",
       "Stavelo Vantis4.0.0.516", TFileCase::Deflated},
      {"fw16", true, sPDF_VER16, true, cFastest, "%PDF-1.6\r\n%\xE2\xE3\xCF\xD3\r\n",
       "Stavelo Vantis4.0.0.516", TFileCase::Stored},
      {"fw17", true, sPDF_VER17, false, cMaxCompress, "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n",
       "Stavelo Vantis4.0.0.516", TFileCase::Plain},
      {"fwa2", true, sPDFA_VER2B, true, cMaxCompress, "%PDF-1.7\r\n%\xE2\xE3\xCF\xD3\r\n", "",
       TFileCase::Deflated},
      // The export engine keeps its own header, producer and level whatever is asked.
      {"ex14", false, kvexport::PDF_VER14, false, cFastest, "%PDF-1.4\r\n%\xE3\xA4\x8F\xD3\xA7\r\n",
       "Brelmark VCL 5.0.0.321", TFileCase::Deflated},
  };
  for (const TFileCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Path = ProcessTempPath(C.Name);
    std::unique_ptr<kvexport::TkvCustomPDFEngine> E;
    if (C.Framework)
      E = std::make_unique<TkvPDFEngine>();
    else
      E = std::make_unique<kvexport::TkvPDFEngine>();
    std::string F = WriteWith(*E, Path, SomeText, [&](kvexport::TkvCustomPDFEngine& En) {
      En.PDFVersion = C.Version;
      En.Compression.Enabled = C.Compress;
      En.Compression.Level = C.Level;
    });
    const std::string File = Path + ".pdf";
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    EXPECT_EQ(F.substr(0, std::string(C.Header).size()), C.Header);
    const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(File));
    if (*C.Producer)
      EXPECT_TRUE(std::regex_search(Info, std::regex(std::string("Producer: +") + C.Producer)))
          << Info;
    else
      EXPECT_EQ(Info.find("Producer:"), std::string::npos) << Info;
    const std::string Q = Uncompressed(File);
    if (IsPDFA(C.Version)) {
      EXPECT_NE(Q.find("<pdf:Producer>Stavelo Vantis4.0.0.516</pdf:Producer>"), std::string::npos);
    }
    // The trailer always carries the file identifier.
    const size_t Trailer = F.rfind("trailer");
    ASSERT_NE(Trailer, std::string::npos);
    EXPECT_TRUE(std::regex_search(F.substr(Trailer), std::regex("/ID \\[<[0-9A-Fa-f]{32}><")));
    const int Contents = static_cast<int>(NumberAfter(F, "/Contents "));
    ASSERT_GT(Contents, 0);
    bool Ok = false;
    const std::string Raw = QpdfStreamData(File, Contents, Ok, "", true);
    ASSERT_TRUE(Ok);
    ASSERT_GE(Raw.size(), 3u);
    switch (C.Content) {
      case TFileCase::Plain:
        // No filter at all: the operators stand in the file as they are.
        EXPECT_NE(Raw.find(" Tf"), std::string::npos);
        EXPECT_EQ(F.find("FlateDecode"), std::string::npos);
        break;
      case TFileCase::Stored:
        // zlib level 0: a header, then deflate blocks of type "stored" (BTYPE 00).
        EXPECT_EQ(static_cast<uint8_t>(Raw[0]) & 0x0F, 8);
        EXPECT_EQ(static_cast<uint8_t>(Raw[2]) & 0x06, 0);
        EXPECT_NE(Raw.find(" Tf"), std::string::npos);  // stored bytes are readable
        break;
      case TFileCase::Deflated:
        EXPECT_EQ(static_cast<uint8_t>(Raw[0]) & 0x0F, 8);
        EXPECT_NE(static_cast<uint8_t>(Raw[2]) & 0x06, 0);
        EXPECT_EQ(Raw.find(" Tf"), std::string::npos);
        break;
    }
    EXPECT_NE(PdfToText(File).find("Hello framework"), std::string::npos);
  }
}

// The y of the first "x y Td" of the page content.
double TextOriginY(const std::string& Q) {
  const size_t Td = Q.find(" Td");
  EXPECT_NE(Td, std::string::npos);
  if (Td == std::string::npos) return 0;
  const size_t Blank = Q.rfind(' ', Td - 1);
  return std::atof(Q.c_str() + Blank + 1);
}

TEST(FrameworkPdfEngine, TextOriginLiesTheAscentBelowTheTop) {
  const std::string PF = ProcessTempPath("origin_fw"), PE = ProcessTempPath("origin_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  WriteWith(Fw, PF, SomeText);
  WriteWith(Ex, PE, SomeText);
  const std::string QF = Uncompressed(PF + ".pdf"), QE = Uncompressed(PE + ".pdf");
  const double Ascent = NumberAfter(QF, "/Ascent ");
  const size_t Tf = QF.find(" Tf");
  ASSERT_NE(Tf, std::string::npos);
  const double Size = std::atof(QF.c_str() + QF.rfind(' ', Tf - 1) + 1);
  EXPECT_GT(Size, 10);
  // The page is 225 points high; the text's top is 40 pixels = 30 points down.
  EXPECT_NEAR(TextOriginY(QF), 225 - 30 - Size * Ascent / 1000, 0.01);
  EXPECT_NEAR(TextOriginY(QE), 225 - 30 - Size, 0.01);
  EXPECT_GT(Ascent, 700);
  EXPECT_LT(Ascent, 1000);
}

// A picture with a rectangle intersection clip, thin pens and typographic quotes.
TMetafile ClipPicture() {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  TMetafileCanvas C(M);
  C.SaveDC();
  C.IntersectClipRect(100, 100, 200, 200);
  C.Pen().SetStyle(vellumo::psClear);
  C.Brush().SetColor(clRed);
  C.Rectangle(0, 0, 400, 300);
  C.RestoreDC(-1);
  C.Pen().SetStyle(vellumo::psSolid);
  C.Pen().SetColor(clBlue);
  C.Pen().SetWidth(0);
  C.MoveTo(20, 250);
  C.LineTo(380, 250);
  C.Font().SetName("Arial");
  C.Font().SetSize(16);
  C.Brush().SetStyle(vellumo::bsClear);
  C.TextOut(20, 20, u"It\u2019s quoted");
  C.Close();
  return M;
}

// The peak signal-to-noise ratio of two renders of the same size, rows FromRow and below.
double Psnr(const TRendered& A, const TRendered& B, int FromRow) {
  double Sum = 0;
  const size_t From = size_t(FromRow) * A.Width * 3;
  for (size_t I = From; I < A.Pixels.size() && I < B.Pixels.size(); ++I) {
    const double D = double(A.Pixels[I]) - B.Pixels[I];
    Sum += D * D;
  }
  const double Mse = Sum / std::max<size_t>(1, A.Pixels.size() - From);
  return Mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / Mse);
}

TEST(FrameworkPdfEngine, MetafileDifferencesAndTheSamePicture) {
  const TMetafile M = ClipPicture();
  const std::string PF = ProcessTempPath("clip_fw"), PE = ProcessTempPath("clip_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  auto Play = [&](kvexport::TkvCustomPDFEngine& E) { E.PlayMetafile(0, 0, M); };
  WriteWith(Fw, PF, Play);
  WriteWith(Ex, PE, Play);
  for (const std::string& P : {PF, PE}) {
    std::string Check;
    EXPECT_TRUE(QpdfCheck(P + ".pdf", &Check)) << P << Check;
  }
  const std::string QF = Uncompressed(PF + ".pdf"), QE = Uncompressed(PE + ".pdf");
  // One clip state: the intersection is an ordinary clip (W n), not one of its own (W* n).
  EXPECT_EQ(QF.find("W* n"), std::string::npos);
  EXPECT_NE(QF.find(" W n"), std::string::npos);
  EXPECT_NE(QE.find("W* n"), std::string::npos);
  // A pen of width 0 stays the thinnest line; the export engine draws one pixel.
  EXPECT_NE(QF.find("0.0010 w"), std::string::npos);
  EXPECT_EQ(QE.find("0.0010 w"), std::string::npos);
  // The apostrophe U+2019 stays as drawn in both files (searching and copying find it).
  EXPECT_NE(PdfToText(PF + ".pdf").find("It\u2019s quoted"), std::string::npos);
  EXPECT_NE(PdfToText(PE + ".pdf").find("It\u2019s quoted"), std::string::npos);
  // Both pages show the same: the red fill only inside the clip.
  TRendered RF = RenderPage(PF + ".pdf", 1, 72), RE = RenderPage(PE + ".pdf", 1, 72);
  ASSERT_EQ(RF.Width, 300);
  ASSERT_EQ(RE.Width, 300);
  EXPECT_EQ(RF.At(112, 112), 0xFF0000u);
  EXPECT_EQ(RF.At(60, 112), 0xFFFFFFu);
  EXPECT_EQ(RF.At(112, 60), 0xFFFFFFu);
  // Below the text line the pages agree (the thin line is one pixel in both); the text
  // itself sits a few points higher in the framework's page.
  EXPECT_GT(Psnr(RF, RE, 50), 40);
  EXPECT_GT(Psnr(RF, RE, 0), 20);
}

// Shapes and pictures the two engines write differently, each visible in the content or in
// the objects, rendering alike.
TEST(FrameworkPdfEngine, ShapeAndPictureDifferences) {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(300);
  {
    TMetafileCanvas C(M);
    C.Brush().SetColor(clGreen);
    C.BeginPath();
    C.Ellipse(220, 100, 380, 200);
    C.EndPath();
    C.FillPath();
    C.Close();
  }
  // A half-transparent red picture.
  TBitmap B(20, 20, pf32bit);
  for (int Y = 0; Y < 20; ++Y) {
    uint8_t* Row = B.ScanLine(Y);  // blue, green, red, alpha
    for (int X = 0; X < 20; ++X) {
      Row[X * 4] = Row[X * 4 + 1] = 0;
      Row[X * 4 + 2] = 255;
      Row[X * 4 + 3] = 128;
    }
  }
  auto Picture = kvexport::TkvGraphic::FromBitmap(B);
  auto Draw = [&](kvexport::TkvCustomPDFEngine& E) {
    E.Pen.SetStyle(vellumo::psClear);
    E.Brush.SetColor(clBlue);
    E.Rectangle(10.5, 10.5, 60.5, 40.5, true);  // 7.875 points: not on a whole point
    E.DrawImage(kvexport::TkvRect{100, 100, 180, 180}, Picture);
    E.PlayMetafile(0, 0, M);
  };
  const std::string PF = ProcessTempPath("shapes_fw"), PE = ProcessTempPath("shapes_ex");
  TkvPDFEngine Fw;
  kvexport::TkvPDFEngine Ex;
  WriteWith(Fw, PF, Draw);
  WriteWith(Ex, PE, Draw);
  const std::string QF = Uncompressed(PF + ".pdf"), QE = Uncompressed(PE + ".pdf");
  // Rectangles keep their place; the export engine puts them on whole points.
  EXPECT_NE(QF.find("7.8750 194.6250 37.5000 22.5000 re"), std::string::npos);
  EXPECT_NE(QE.find("8.0000 195.0000 38.0000 22.0000 re"), std::string::npos);
  // The path's ellipse starts at its bottom point (x 225, y 225 - 150) in the framework's
  // file, at its top point (y 225 - 75) in the export engine's.
  EXPECT_NE(QF.find("225.0000 75.0000 m"), std::string::npos);
  EXPECT_NE(QE.find("225.0000 150.0000 m"), std::string::npos);
  // Pictures are opaque in the framework's file: no soft mask.
  EXPECT_EQ(QF.find("/SMask"), std::string::npos);
  EXPECT_NE(QE.find("/SMask"), std::string::npos);
  TRendered RF = RenderPage(PF + ".pdf", 1, 72), RE = RenderPage(PE + ".pdf", 1, 72);
  ASSERT_EQ(RF.Width, 300);
  ASSERT_EQ(RE.Width, 300);
  for (const TRendered* R : {&RF, &RE}) {
    EXPECT_EQ(R->At(225, 112), 0x008000u);  // inside the ellipse
    EXPECT_EQ(R->At(20, 20), 0x0000FFu);    // inside the rectangle
    // Half-transparent red over the white page (the picture keeps its own size, 15 points).
    EXPECT_NEAR(R->Channel(82, 82, 0), 255, 2);
    EXPECT_NEAR(R->Channel(82, 82, 1), 127, 3);
  }
  EXPECT_GT(Psnr(RF, RE, 0), 30);
}

TEST(FrameworkPdfEngine, OpenPageRangesRunToTheLastPage) {
  const struct {
    const char* Range;
    int Pages;
  } Cases[] = {{"3-", 2}, {"2-3", 2}, {"1,3-", 3}, {"4- ", 1}, {"", 4}};
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Range);
    const std::string Path = ProcessTempPath("range" + std::to_string(N++));
    TkvPDFEngine E;
    WriteWith(
        E, Path,
        [](kvexport::TkvCustomPDFEngine& En) {
          for (int P = 1; P <= 4; ++P) {
            if (P > 1) En.NewPage();
            En.Font.SetName("Arial");
            En.TextOut(20, 20, u"Page " + std::u16string(1, char16_t(u'0' + P)));
          }
        },
        [&](kvexport::TkvCustomPDFEngine& En) { En.PagesToRender = C.Range; });
    EXPECT_EQ(PdfPageCount(Path + ".pdf"), C.Pages);
  }
}

// The framework's PDF document writes through this engine once it is registered.
TEST(FrameworkPdfEngine, TextToPdfSavesThroughTheRegisteredEngine) {
  RegisterFrameworkDocuments();
  TTempDir Dir;
  const std::string Text = "Line one\r\nLine two\r\n";
  WriteFileBytes(Dir / "in.txt", std::vector<uint8_t>(Text.begin(), Text.end()));
  struct {
    bool Register;
    const char* Producer;
  } Cases[] = {{false, "Brelmark VCL 5.0.0.321"}, {true, "Stavelo Vantis4.0.0.516"}};
  int N = 0;
  for (const auto& C : Cases) {
    SetPDFWritingEngine(nullptr);
    if (C.Register) RegisterPDFWritingEngine();
    const std::string Name = "out" + std::to_string(N++);
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(Dir / "in.txt", ".pdf", Dir.Path(), Name, ""));
    const std::string File = Dir / (Name + ".pdf");
    std::string Check;
    EXPECT_TRUE(QpdfCheck(File, &Check)) << Check;
    EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(File)).find(C.Producer), std::string::npos);
    const std::string Words = PdfToText(File);
    EXPECT_NE(Words.find("Line one"), std::string::npos);
    EXPECT_NE(Words.find("Line two"), std::string::npos);
  }
  SetPDFWritingEngine(nullptr);
}

// The registered engine never shows a setup dialog, even with one registered for every PDF
// engine: a batch must not wait for one (here it would cancel the save).
TEST(FrameworkPdfEngine, TheRegisteredEngineShowsNoSetupDialog) {
  RegisterFrameworkDocuments();
  TTempDir Dir;
  const std::string Text = "Line one\r\n";
  WriteFileBytes(Dir / "in.txt", std::vector<uint8_t>(Text.begin(), Text.end()));
  int Shown = 0;
  kvexport::TkvCustomPDFEngine::SetDefaultSetupDialog([&](kvexport::TkvCustomPDFEngine&) {
    ++Shown;
    return int(kvexport::mrCancel);
  });
  RegisterPDFWritingEngine();
  TkvDocumentConverter Conv;
  const bool Converted =
      Conv.ConvertToFile(Dir / "in.txt", ".pdf", Dir.Path(), "out", "").has_value();
  kvexport::TkvCustomPDFEngine::SetDefaultSetupDialog(nullptr);
  SetPDFWritingEngine(nullptr);
  EXPECT_TRUE(Converted);
  EXPECT_EQ(Shown, 0);
  std::string Check;
  EXPECT_TRUE(QpdfCheck(Dir / "out.pdf", &Check)) << Check;
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
