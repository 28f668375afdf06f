// The metafile processor: pictures recorded by the platform's metafile canvas, records
// written by hand (the 32-bit and 16-bit twins, object indices, stock objects, damaged
// counts) and LibreOffice's EMF and WMF files, played into a PDF page that must render
// like the platform player's picture of the same metafile. (Hatches differ: the PDF's
// hatch cell is 5 points, the player's 8 pixels.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <regex>

#include "export/ExportTestSupport.h"
#include "export/kvImagesToPdf.h"
#include "export/kvMetafileProcessor.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// The largest difference of Size x Size block means: anti-aliasing and one-pixel
// placement wash out, a missing or misplaced shape does not.
double BlockDifference(const TRendered& A, const TRendered& B, int Size) {
  if (A.Width != B.Width || A.Height != B.Height) return 255;
  double Worst = 0;
  for (int BY = 0; BY + Size <= A.Height; BY += Size)
    for (int BX = 0; BX + Size <= A.Width; BX += Size)
      for (int C = 0; C < 3; ++C) {
        double SA = 0, SB = 0;
        for (int Y = BY; Y < BY + Size; ++Y)
          for (int X = BX; X < BX + Size; ++X) {
            SA += A.Channel(X, Y, C);
            SB += B.Channel(X, Y, C);
          }
        Worst = std::max(Worst, std::fabs(SA - SB) / (Size * Size));
      }
  return Worst;
}

TEST(MetafileProcessor, RecordedDrawingRendersLikeThePlayersPicture) {
  TMetafile M;
  M.SetWidth(320);
  M.SetHeight(240);
  {
    TMetafileCanvas C(M);
    C.Pen().SetColor(clNavy);
    C.Pen().SetWidth(3);
    C.Brush().SetColor(clYellow);
    C.Rectangle(10, 10, 110, 80);
    C.Brush().SetColor(clLime);
    C.Ellipse(130, 10, 230, 80);
    C.Brush().SetStyle(bsDiagCross);
    C.Brush().SetColor(clRed);
    C.Rectangle(240, 10, 310, 80);
    C.Brush().SetStyle(bsSolid);
    C.Brush().SetColor(clAqua);
    std::vector<TPoint> Tri = {{20, 200}, {80, 110}, {140, 200}};
    C.Polygon(Tri.data(), 3);
    C.Pen().SetColor(clMaroon);
    std::vector<TPoint> Zig = {{160, 200}, {180, 120}, {200, 200}, {220, 120}};
    C.Polyline(Zig.data(), 4);
    // A clip: only the part of the big fill inside 250..300 x 120..220 shows.
    C.SaveDC();
    C.IntersectClipRect(250, 120, 300, 220);
    C.Brush().SetColor(clFuchsia);
    C.Pen().SetStyle(psClear);
    C.Rectangle(0, 0, 320, 240);
    C.RestoreDC(-1);
    C.Font().SetName("Arial");
    C.Font().SetSize(14);
    C.Font().SetColor(clBlack);
    C.Brush().SetStyle(bsClear);
    C.TextOut(20, 210, u"Recorded text");
  }
  TRendered Theirs = PlayerPicture(M);
  TRendered Ours = PlayToPdf(M, ProcessTempPath("recorded"));
  if (const char* Dump = std::getenv("VELLUMO_DUMP")) {
    WriteFileBytes(std::string(Dump) + "_ours.rgb", Ours.Pixels);
    WriteFileBytes(std::string(Dump) + "_theirs.rgb", Theirs.Pixels);
  }
  EXPECT_LT(MeanDifference(Ours, Theirs), 12);
  EXPECT_LT(BlockDifference(Ours, Theirs, 16), 60);
  // The clip kept the fill inside its rectangle.
  EXPECT_EQ(Ours.At(275, 170), 0xFF00FFu);
  EXPECT_EQ(Ours.At(235, 170), 0xFFFFFFu);
  std::string Text = PdfToText(ProcessTempPath("recorded") + ".pdf");
  EXPECT_NE(Text.find("Recorded text"), std::string::npos);
}

TEST(MetafileProcessor, HandWrittenRecordsPlayLikeTheirTwins) {
  TEmfWriter W;
  // A brush created under index 5 in an empty table: selected by that index.
  size_t R = W.BeginRecord(EMR_CREATEBRUSHINDIRECT);
  W.U32(5);
  W.U32(BS_SOLID);
  W.U32(0x0000FF);  // red
  W.U32(0);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(5);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(STOCK_NULL_PEN);
  W.EndRecord(R);
  // EMR_POLYPOLYGON16: two squares in red.
  R = W.BeginRecord(EMR_POLYPOLYGON16);
  W.Zeros(16);
  W.U32(2);
  W.U32(8);
  W.U32(4);
  W.U32(4);
  for (int X0 : {10, 60})
    for (auto [X, Y] :
         std::initializer_list<std::pair<int, int>>{{0, 0}, {40, 0}, {40, 40}, {0, 40}}) {
      W.U16(uint16_t(X0 + X));
      W.U16(uint16_t(10 + Y));
    }
  W.EndRecord(R);
  // Dark grey stock brush and a 32-bit polygon in it.
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(STOCK_DKGRAY_BRUSH);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_POLYGON);
  W.Zeros(16);
  W.U32(4);
  Points32(W, {{110, 10}, {150, 10}, {150, 50}, {110, 50}});
  W.EndRecord(R);
  // EMR_POLYLINE (32-bit) with the black stock pen.
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(STOCK_BLACK_PEN);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_POLYLINE);
  W.Zeros(16);
  W.U32(2);
  Points32(W, {{10, 80}, {190, 80}});
  W.EndRecord(R);
  // EMR_POLYDRAW (32-bit): move, line, line.
  R = W.BeginRecord(EMR_POLYDRAW);
  W.Zeros(16);
  W.U32(3);
  Points32(W, {{170, 10}, {190, 50}, {170, 50}});
  W.U8(6);
  W.U8(2);
  W.U8(2);
  W.EndRecord(R);
  TMetafile M = WithRecords(W.Buffer());
  uint32_t Skipped = 99;
  TRendered Ours = PlayToPdf(M, ProcessTempPath("twins"), &Skipped);
  EXPECT_EQ(Skipped, 0u);
  EXPECT_EQ(Ours.At(30, 30), 0xFF0000u);     // first square
  EXPECT_EQ(Ours.At(80, 30), 0xFF0000u);     // second square
  EXPECT_EQ(Ours.At(55, 30), 0xFFFFFFu);     // between them
  EXPECT_EQ(Ours.At(130, 30), 0x404040u);    // DKGRAY_BRUSH
  EXPECT_LT(Ours.Channel(100, 80, 0), 100);  // the 32-bit polyline
  EXPECT_LT(Ours.Channel(180, 30, 0), 100);  // the poly-draw's diagonal
  TRendered Theirs = PlayerPicture(M);
  EXPECT_LT(BlockDifference(Ours, Theirs, 10), 60);
}

// Pen widths on the page, in points, for pens recorded on a device 100 times finer than the
// screen: a geometric pen narrower than one screen pixel keeps its width, while cosmetic and
// zero-width pens, and wider geometric ones, are whole screen pixels (0.75 point each) as
// before. Each pen draws a line; the fine pen of the first case also strokes a poly-draw and
// a path.
TEST(MetafileProcessor, FineGeometricPensKeepTheirWidth) {
  struct Case {
    const char* Name;
    bool Ext;        // EMR_EXTCREATEPEN, else EMR_CREATEPEN
    uint32_t Style;  // pen style bits
    uint32_t Width;  // logical units, 100 to the screen pixel
    double Points;   // the stroke's width in the PDF
  };
  const uint32_t Geo = PS_GEOMETRIC | PS_ENDCAP_FLAT;
  const Case Cases[] = {
      {"geometric, two thirds of a pixel", true, Geo, 67, 0.5025},
      {"geometric, a tenth of a pixel", true, Geo, 10, 0.075},
      {"geometric, one pixel", true, Geo, 100, 0.75},
      {"geometric, two and a half pixels", true, Geo, 250, 2.25},
      {"geometric, zero width", true, Geo, 0, 0.75},
      {"cosmetic, two thirds of a pixel", true, 0, 67, 0.75},
      {"simple pen, two thirds of a pixel", false, 0, 67, 0.75},
      {"simple pen, zero width", false, 0, 0, 0.75},
  };
  TEmfWriter W;
  auto Rec = [&](uint32_t Type, std::initializer_list<int32_t> Values) {
    size_t R = W.BeginRecord(Type);
    for (int32_t V : Values) W.I32(V);
    W.EndRecord(R);
  };
  Rec(EMR_SETMAPMODE, {MM_ANISOTROPIC});
  Rec(EMR_SETWINDOWEXTEX, {20000, 10000});
  Rec(EMR_SETVIEWPORTEXTEX, {200, 100});
  int32_t Y = 1000;
  for (const Case& C : Cases) {
    size_t R = W.BeginRecord(C.Ext ? EMR_EXTCREATEPEN : EMR_CREATEPEN);
    W.U32(1);
    if (C.Ext) {
      W.Zeros(16);  // no pattern bitmap
      W.U32(C.Style);
      W.U32(C.Width);
      W.U32(BS_SOLID);
      W.U32(0);  // black
      W.U32(0);
      W.U32(0);
    } else {
      W.U32(C.Style);
      W.I32(static_cast<int32_t>(C.Width));
      W.I32(0);
      W.U32(0);
    }
    W.EndRecord(R);
    Rec(EMR_SELECTOBJECT, {1});
    Rec(EMR_MOVETOEX, {1000, Y});
    Rec(EMR_LINETO, {19000, Y});
    Rec(EMR_SELECTOBJECT, {static_cast<int32_t>(STOCK_BLACK_PEN)});
    Rec(EMR_DELETEOBJECT, {1});
    Y += 1000;
  }
  // The first case's pen again: a poly-draw, then a stroked path.
  size_t R = W.BeginRecord(EMR_EXTCREATEPEN);
  W.U32(1);
  W.Zeros(16);
  for (uint32_t V : {Geo, 67u, uint32_t(BS_SOLID), 0u, 0u, 0u}) W.U32(V);
  W.EndRecord(R);
  Rec(EMR_SELECTOBJECT, {1});
  R = W.BeginRecord(EMR_POLYDRAW);
  W.Zeros(16);
  W.U32(2);
  Points32(W, {{1000, Y}, {19000, Y}});
  W.U8(6);
  W.U8(2);
  W.EndRecord(R);
  Y += 1000;
  Rec(EMR_BEGINPATH, {});
  Rec(EMR_MOVETOEX, {1000, Y});
  Rec(EMR_LINETO, {19000, Y});
  Rec(EMR_ENDPATH, {});
  Rec(EMR_STROKEPATH, {0, 0, 20000, 10000});
  TMetafile M = WithRecords(W.Buffer());
  const std::string Path = ProcessTempPath("finepens");
  PlayToPdf(M, Path);
  // Every line width the page content sets, in drawing order.
  const std::string Content = Uncompressed(Path + ".pdf");
  std::vector<double> Widths;
  static const std::regex Width("(^|\\s)([0-9.]+) w\\s");
  for (auto It = std::sregex_iterator(Content.begin(), Content.end(), Width);
       It != std::sregex_iterator(); ++It)
    Widths.push_back(std::stod((*It)[2]));
  ASSERT_EQ(Widths.size(), std::size(Cases) + 2) << Content;
  for (size_t I = 0; I < std::size(Cases); ++I)
    EXPECT_NEAR(Widths[I], Cases[I].Points, 0.001) << Cases[I].Name;
  EXPECT_NEAR(Widths[std::size(Cases)], 0.5025, 0.001) << "poly-draw";
  EXPECT_NEAR(Widths[std::size(Cases) + 1], 0.5025, 0.001) << "path";
}

TEST(MetafileProcessor, DamagedRecordsAreSkippedAndTheRestPlays) {
  TEmfWriter W;
  // Counts that promise more points than the record holds, and a text record whose
  // string lies outside it, then a good red rectangle.
  size_t R = W.BeginRecord(EMR_POLYLINE16);
  W.Zeros(16);
  W.U32(1000000);
  W.U16(1);
  W.U16(1);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_POLYPOLYGON);
  W.Zeros(16);
  W.U32(0x40000000);
  W.U32(3);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_EXTTEXTOUTW);
  W.Zeros(16 + 12);
  W.I32(10);
  W.I32(10);
  W.U32(50);      // characters
  W.U32(100000);  // string offset beyond the record
  W.U32(0);
  W.Zeros(16);
  W.U32(0);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_STRETCHDIBITS);
  W.Zeros(16);
  for (int I = 0; I < 6; ++I) W.I32(10);
  W.U32(80);
  W.U32(4000);  // bitmap header longer than the record
  W.U32(80);
  W.U32(4000);
  W.U32(0);
  W.U32(0xCC0020);
  W.I32(20);
  W.I32(20);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_CREATEBRUSHINDIRECT);
  W.U32(1);
  W.U32(BS_SOLID);
  W.U32(0x0000FF);
  W.U32(0);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_SELECTOBJECT);
  W.U32(1);
  W.EndRecord(R);
  R = W.BeginRecord(EMR_RECTANGLE);
  Points32(W, {{20, 20}, {80, 60}});
  W.EndRecord(R);
  TMetafile M = WithRecords(W.Buffer());
  uint32_t Skipped = 0;
  TRendered Ours = PlayToPdf(M, ProcessTempPath("damaged"), &Skipped);
  EXPECT_GE(Skipped, 3u);
  EXPECT_EQ(Ours.At(50, 40), 0xFF0000u);
}

// drawing.emf and drawing.wmf were made by LibreOffice from drawing.svg
// (tests/fixtures/export/make_libreoffice_pictures.sh remakes them).
TEST(LibreOfficeFiles, EmfAndWmfPlayLikeThePlayersPicture) {
  for (const char* Name : {"drawing.emf", "drawing.wmf"}) {
    SCOPED_TRACE(Name);
    std::string File = std::string(VELLUMO_FIXTURES_DIR) + "/export/" + Name;
    ASSERT_TRUE(std::filesystem::exists(File));
    TMetafile M;
    M.LoadFromFile(File);
    // Through Images to PDF, which sizes the page after the picture's frame.
    std::string Out = ProcessTempPath(std::string(Name) + ".pdf");
    ConvertImagesToPdf({File}, Out);
    std::string Check;
    ASSERT_TRUE(QpdfCheck(Out, &Check)) << Check;
    TRendered Ours = RenderPage(Out, 1, 96);
    TRendered Theirs = PlayerPicture(M);
    ASSERT_EQ(Ours.Width, Theirs.Width);
    ASSERT_EQ(Ours.Height, Theirs.Height);
    EXPECT_LT(MeanDifference(Ours, Theirs), 8);
    EXPECT_LT(BlockDifference(Ours, Theirs, 16), 80);
    EXPECT_NE(PdfToText(Out).find("Hello EMF"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumo::kvexport
