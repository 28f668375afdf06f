// Records 100,000 primitives (polygons, rectangles, ellipses and lines with changing pens
// and brushes) into a metafile through the recording canvas, plays the metafile onto an
// A4 page at 150 dpi, and draws the same primitives straight onto the page, so that the
// cost of recording and of playing can be read beside the drawing itself. The same for
// EMF+ recorded from the GDI+-style graphics.
// Figure: recording and playing times beside direct drawing, in process.
// BM_PlusPictureDrawnOften: one EMF+ picture (a 1200 x 900 photograph-like PNG) drawn 10 and
// 100 times, ten times a page, into a PDF through the export engine, as a Word document
// showing it many times or in a header on every page: the picture is decoded, rasterised
// and hashed once, so the time and the peak resident size (`peak_MiB`, cases in the order
// listed) of 100 drawings stay near those of 10.
// BM_RasterPictureDrawnOften: the same for a raster picture (1200 x 900 pixels of noise) as
// a Word page records it, its rows in a stretch-DIB record, ten drawings a page (a header's
// picture drawn on every page): the picture is decoded and hashed for its first two
// drawings; every later one is found by its record's bytes and placed as the resource it
// became (`per_drawing`, CPU time a drawing, and the peak resident size as above).
// Both are run twice: with identical pictures sharing one image (second argument 0), and as
// the Word converter saves, every drawing an image of its own and pages written as they end
// (1): there the picture is still decoded for its first two drawings only, and coded for
// the PDF once, its later drawings written from what was coded.
// BM_TurnedClipDrawnOften: a picture drawn under a turned world transform, clipped to a
// rectangle and each of its 300 small shapes to a rectangle of its own, drawn 30 times over
// a whole A4 page at 300 dpi (first argument 0), and onto a recording page as the Word
// converter draws its pages (1). The turned clips are kept as paths, not as the pixel rows
// of their polygons, so their cost does not grow with the device size (goal: 30 drawings
// well under 10 s). Measured (RelWithDebInfo, load average about 30, the row's loop linked
// with the platform libraries): 300 dpi page 4.28 s before, 1.23 s after; recording page
// 0.22 s before, 0.07 s after.
// BM_TurnedPlusClipDrawnOften: the same for an EMF+ picture, recorded through the GDI+-style
// graphics: under a turned world transform, each of its 300 small shapes clipped to the
// turned frame rectangle and to a rectangle of its own, drawn 30 times over a whole A4 page
// at 300 dpi (first argument 0), and onto a GDI+-style recording page at the screen's
// resolution, as the PDF renderer records pages (1); `peak_MiB` is the process's peak
// resident size. A convex clip outline (a turned rectangle) is kept as a path there too.
// Measured (RelWithDebInfo, load average 11 to 15, three runs each): 300 dpi page 2.8 to
// 4.2 s before, 0.82 to 1.15 s after; recording page 1.0 to 1.6 s before, 0.08 to 0.14 s
// after. Of the before figures, the rectangle clips were also recorded twice (once as a
// path); with that mended alone, 2.2 to 3.2 s and 0.50 to 0.76 s. Peak after: 66 MiB with
// the 300 dpi page (26 MB of it the page's pixels), 12 MiB with the recording page.
// BM_HeaderMetafileDrawnOften: a Word document (a DOCX built here) whose first-page header
// shows a dual EMF+ picture of about 5,000 records (EMF+ records and their GDI rendition, as
// Word writes), in sections of five pages: 50, 100 and 200 drawings over 250, 500 and 1,000
// pages, converted to PDF through the converter as the batch converts it (second argument
// 0); the same layout with a PNG in its place (1) as the yardstick. Time, peak resident
// size (`peak_MiB`, cases in the order listed) and the PDF's size (`pdf_KiB`) should grow
// linearly with the drawings and stay under 10 s and 800 MB. Measured (RelWithDebInfo, load
// average 10 to 18): drawn anew at every drawing, 50 / 100 / 200 drawings took 1.84 / 3.47 /
// 6.96 s wall (0.91 / 1.92 / 3.52 s CPU), peak 39 / 54 / 83 MiB, PDF 6.1 / 12.1 / 24.3 MB;
// converted once per document into a form placed again, 78 / 58 / 90 ms wall, peak 26 / 28 /
// 31 MiB, PDF 255 / 378 / 626 KiB (the rest is the pages themselves; the PNG rows: 23 / 40 /
// 75 ms).
// BM_PlusClipPathPictureAtManySizes: a Word document (a DOCX built here) showing one EMF+
// picture (five star outlines, each a non-convex clip path under a rotation, intersected
// with a region) 25 and 100 times, each drawing at a size of its own (30 points a side and
// a point more for each next one), converted to PDF as the batch converts it. A picture of
// plain vector content is converted once for the sizes within a half octave of each other
// and its form scaled at each drawing, so time, peak resident size and the PDF's size grow
// with the drawings' placements, not with a conversion each (goal: 100 sizes well under
// 10 s and 800 MB). Measured (RelWithDebInfo, load average about 26, in process, the row
// run before and after the change one after the other): 25 sizes 19.8 ms and a PDF of
// 52 KiB before (a form for each size), 4.4 ms and 7 KiB after (three forms); 100 sizes
// 119 ms and 344 KiB before, 9.5 ms and 16 KiB after (five forms); peak 14 MiB both.
// BM_StarClipPictureRendered: the same star picture rendered onto pages of pixels, as a
// preview or a page image shows it, recorded as EMF+ (third argument 0) and as GDI records
// with the star outlines selected as clip paths (1). 100 and 200 drawings on an A4 page at
// 300 dpi, at sides from 300 to 3,500 pixels (second argument 0); one drawing at a side of
// 10,000 and 20,000 pixels down a strip 512 pixels wide (1), its star points and notches
// crossing every row. Clip paths of other than convex outlines are kept as paths, their
// rows of pixels made only where needed (drawings with antialiasing, region queries), so
// time and peak grow with the pixels drawn (goal: 200 drawings well under 10 s and 800 MB).
// Measured: see bench/README.md.
// BM_ClipCombinePictureAtManySizes: a Word document (a DOCX built here) showing an EMF+
// picture whose clips are unions, exclusive unions and differences of outlines (one of
// them far larger than the picture) 100 and 400 times, each drawing at a size of its own
// (widths and heights spread over 40 to 240 points), every other one turned by an angle
// of its own, converted to PDF as the batch converts it. The clips are made within
// the area that can show, and a picture is converted once per half octave of its size
// upright and once turned, so time, peak resident size and the PDF's size grow with the
// drawings (goal: 400 sizes under 10 s and 800 MB, linear). Measured: see bench/README.md.
// BM_CombinesOfSelfCrossingOutlines: a Word document (a DOCX built here) showing one EMF+
// picture (1,000 device units a side, an inch on the page) whose clip is set to an outline
// and then combined with N further outlines of M points each (first and second arguments),
// every outline a new one of random points (so crossing itself everywhere; with a fourth
// argument 1, a star joining each of its points to the one nearly opposite, so that nearly
// every edge crosses every other), the modes in
// turn union, exclusive union and difference, a fill after each tenth combination; upright,
// or (third argument 1) each outline set under a world transform turned 7 degrees further
// and the picture drawn turned by 30 degrees. Converted to PDF as the batch converts it
// (time, peak resident size, the PDF's size). The combinations of one picture draw on one
// allowance of work, so time and memory stay bounded however many there are (goal: 400
// combinations of 1,000-point outlines well under 10 s and 800 MB). With
// VELLUMO_BENCH_KEEP set to a folder, the DOCX and the PDF are kept there (for comparing
// drawn results). Measured: see bench/README.md.
// BM_HostileClipCombinesFile: the kept hostile input of this kind
// (hostile/metafile-clip-combines-at-101-sizes.docx under VELLUMO_CORPUS_DIR, else
// ../shared/corpus beside the source tree's parent), converted in the same way.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "export/kvPDFEngine.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "tests/convert/readers/docx/DocxBuilder.h"
#include "tests/platform/metafile/star_clip_picture.h"

using namespace vellumo;

namespace {

constexpr int kPageWidth = 1240;   // 210 mm at 150 dpi
constexpr int kPageHeight = 1754;  // 297 mm at 150 dpi
constexpr int kPrimitives = 100000;

struct TPrimitive {
  int Kind;  // 0 polygon, 1 rectangle, 2 ellipse, 3 line
  std::vector<TPoint> Points;
  TColor Fill, Line;
};

const std::vector<TPrimitive>& Primitives() {
  static const std::vector<TPrimitive> P = [] {
    std::mt19937 Rng(20261212);
    std::vector<TPrimitive> V(kPrimitives);
    for (TPrimitive& X : V) {
      X.Kind = int(Rng() % 4);
      int N = X.Kind == 0 ? 3 + int(Rng() % 6) : 2;
      int CX = int(Rng() % kPageWidth), CY = int(Rng() % kPageHeight), Size = 5 + int(Rng() % 40);
      for (int I = 0; I < N; ++I)
        X.Points.push_back(TPoint{CX + int(Rng() % (2 * Size)) - Size, CY + int(Rng() % (2 * Size)) - Size});
      // A few colours, so that objects are sometimes reused and sometimes recreated.
      X.Fill = static_cast<TColor>((Rng() % 8) * 0x1F3F5F);
      X.Line = static_cast<TColor>((Rng() % 4) * 0x3F1F0F);
    }
    return V;
  }();
  return P;
}

template <class TC>
void DrawAll(TC& C) {
  for (const TPrimitive& X : Primitives()) {
    C.Pen().SetColor(X.Line);
    C.Brush().SetColor(X.Fill);
    const TPoint& A = X.Points[0];
    const TPoint& B = X.Points[1];
    switch (X.Kind) {
      case 0: C.Polygon(X.Points.data(), int32_t(X.Points.size())); break;
      case 1: C.Rectangle(std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X) + 1, std::max(A.Y, B.Y) + 1); break;
      case 2: C.Ellipse(std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X) + 1, std::max(A.Y, B.Y) + 1); break;
      default:
        C.MoveTo(A.X, A.Y);
        C.LineTo(B.X, B.Y);
        break;
    }
  }
}

const TMetafile& Recorded() {
  static const TMetafile M = [] {
    TMetafile R;
    R.SetWidth(kPageWidth);
    R.SetHeight(kPageHeight);
    {
      TMetafileCanvas C(R);
      DrawAll(C);
    }
    return R;
  }();
  return M;
}

void BM_Direct(benchmark::State& State) {
  TBitmap Page(kPageWidth, kPageHeight, pf32bit);
  for (auto _ : State) {
    Page.Canvas().FillColorRect(Rect(0, 0, kPageWidth, kPageHeight), clWhite);
    DrawAll(Page.Canvas());
    benchmark::DoNotOptimize(Page.ScanLine(0));
  }
  State.SetItemsProcessed(State.iterations() * kPrimitives);
}

void BM_Record(benchmark::State& State) {
  size_t Bytes = 0;
  for (auto _ : State) {
    TMetafile M;
    M.SetWidth(kPageWidth);
    M.SetHeight(kPageHeight);
    {
      TMetafileCanvas C(M);
      DrawAll(C);
    }
    Bytes = M.Data().size();
    benchmark::DoNotOptimize(Bytes);
  }
  State.SetItemsProcessed(State.iterations() * kPrimitives);
  State.counters["bytes"] = double(Bytes);
}

void BM_Play(benchmark::State& State) {
  const TMetafile& M = Recorded();
  TBitmap Page(kPageWidth, kPageHeight, pf32bit);
  for (auto _ : State) {
    Page.Canvas().FillColorRect(Rect(0, 0, kPageWidth, kPageHeight), clWhite);
    PlayMetafile(M, Page.Canvas(), Rect(0, 0, kPageWidth, kPageHeight));
    benchmark::DoNotOptimize(Page.ScanLine(0));
  }
  State.SetItemsProcessed(State.iterations() * kPrimitives);
}

void BM_Enumerate(benchmark::State& State) {
  const TMetafile& M = Recorded();
  for (auto _ : State) {
    size_t N = 0;
    M.EnumRecords([&](const TEmfRecord& R) {
      N += R.Size;
      return true;
    });
    benchmark::DoNotOptimize(N);
  }
}

// The GDI+-style path: the same shapes as filled and stroked paths with anti-aliasing.
template <class TG>
void DrawAllPlus(TG& G) {
  G.SetSmoothingMode(SmoothingModeAntiAlias);
  for (const TPrimitive& X : Primitives()) {
    TGPSolidBrush B(0xFF000000u | uint32_t(X.Fill));
    std::vector<TGPPointF> P;
    for (const TPoint& Q : X.Points) P.push_back(TGPPointF{float(Q.X), float(Q.Y)});
    if (X.Kind == 3) {
      TGPPen Pen(0xFF000000u | uint32_t(X.Line), 1.5f);
      G.DrawLine(Pen, P[0].X, P[0].Y, P[1].X, P[1].Y);
    } else if (X.Kind == 0) {
      G.FillPolygon(B, P.data(), int32_t(P.size()));
    } else {
      G.FillRectangle(B, std::min(P[0].X, P[1].X), std::min(P[0].Y, P[1].Y), std::fabs(P[1].X - P[0].X) + 1,
                      std::fabs(P[1].Y - P[0].Y) + 1);
    }
  }
}

void BM_PlusDirect(benchmark::State& State) {
  TBitmap Page(kPageWidth, kPageHeight, pf32bit);
  for (auto _ : State) {
    TGPGraphics G(Page);
    G.Clear(0xFFFFFFFFu);
    DrawAllPlus(G);
    benchmark::DoNotOptimize(Page.ScanLine(0));
  }
  State.SetItemsProcessed(State.iterations() * kPrimitives);
}

void BM_PlusRecordAndPlay(benchmark::State& State) {
  TBitmap Page(kPageWidth, kPageHeight, pf32bit);
  for (auto _ : State) {
    TMetafile M;
    M.SetWidth(kPageWidth);
    M.SetHeight(kPageHeight);
    {
      TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
      DrawAllPlus(G);
    }
    Page.Canvas().FillColorRect(Rect(0, 0, kPageWidth, kPageHeight), clWhite);
    PlayMetafile(M, Page.Canvas(), Rect(0, 0, kPageWidth, kPageHeight));
    benchmark::DoNotOptimize(Page.ScanLine(0));
  }
  State.SetItemsProcessed(State.iterations() * kPrimitives);
}

double PeakMiB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return double(U.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Writes a PDF of Draws / 10 pages, each the page of ten drawings played onto it, once per
// iteration, and reports the process's peak memory and how much the runs added to it.
// OwnImages: every drawing an image of its own and pages written as they end, as the Word
// converter's save asks; else identical pictures share one image.
void WritePagesOfDrawings(benchmark::State& State, const TMetafile& Page, int Draws,
                          const std::string& Name, bool OwnImages = false) {
  const std::string Out = (std::filesystem::temp_directory_path() /
                           (Name + std::to_string(getpid())))
                              .string();
  const double Before = PeakMiB();
  for (auto _ : State) {
    kvexport::TkvPDFEngine E;
    E.SetMeasurementUnit(kvexport::muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.Preferences.UseImagesAsResources = !OwnImages;
    E.Preferences.ProcessAfterEachPage = OwnImages;
    E.SetPageSize(800, 1100);
    E.FileName = Out;
    E.BeginDoc();
    for (int P = 0; P < Draws / 10; ++P) {
      if (P > 0) E.NewPage();
      E.PlayMetafile(0, 0, Page);
    }
    E.EndDoc();
  }
  std::filesystem::remove(Out + ".pdf");
  State.counters["peak_MiB"] = PeakMiB();
  State.counters["peak_growth_MiB"] = PeakMiB() - Before;
}

void BM_PlusPictureDrawnOften(benchmark::State& State) {
  const int Draws = int(State.range(0));
  // The picture: smooth colours with noise, so that its PNG is large and slow to decode.
  TMetafile Picture;
  Picture.SetWidth(1200);
  Picture.SetHeight(900);
  {
    std::mt19937 Rng(7);
    TGPBitmap Photo(1200, 900);
    for (int Y = 0; Y < 900; ++Y)
      for (int X = 0; X < 1200; ++X)
        Photo.SetPixel(X, Y, MakeColor(uint8_t(X / 5 + Rng() % 32), uint8_t(Y / 4 + Rng() % 32),
                                       uint8_t(Rng() % 256)));
    TGPMetafileGraphics G(Picture, EmfTypeEmfPlusOnly);
    G.DrawImage(Photo, 0.0f, 0.0f, 1200.0f, 900.0f);
    G.Close();
  }
  // A page of ten drawings of it, each 150 x 112 pixels.
  TMetafile Page;
  Page.SetWidth(800);
  Page.SetHeight(1100);
  {
    TMetafileCanvas C(Page);
    for (int I = 0; I < 10; ++I) {
      const int X = 20 + (I % 4) * 190, Y = 20 + (I / 4) * 150;
      PlayMetafile(Picture, C, TRect(X, Y, X + 150, Y + 112));
    }
  }
  WritePagesOfDrawings(State, Page, Draws, "vellumo_plus_pictures_", State.range(1) != 0);
}

void BM_RasterPictureDrawnOften(benchmark::State& State) {
  const int Draws = int(State.range(0));
  TBitmap Photo(1200, 900, pf24bit);
  {
    std::mt19937 Rng(11);
    for (int Y = 0; Y < 900; ++Y) {
      uint8_t* Row = Photo.ScanLine(Y);
      for (int X = 0; X < 1200; ++X) {
        Row[X * 3] = uint8_t(X / 5 + Rng() % 32);
        Row[X * 3 + 1] = uint8_t(Y / 4 + Rng() % 32);
        Row[X * 3 + 2] = uint8_t(Rng() % 256);
      }
    }
  }
  // A page of ten drawings of it, each 150 x 112 pixels.
  TMetafile Page;
  Page.SetWidth(800);
  Page.SetHeight(1100);
  {
    TMetafileCanvas C(Page);
    for (int I = 0; I < 10; ++I) {
      const int X = 20 + (I % 4) * 190, Y = 20 + (I / 4) * 150;
      C.StretchDraw(TRect(X, Y, X + 150, Y + 112), Photo);
    }
  }
  WritePagesOfDrawings(State, Page, Draws, "vellumo_raster_pictures_", State.range(1) != 0);
  State.counters["per_drawing"] =
      benchmark::Counter(double(Draws) * State.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The header picture: a 400 x 200 frame of 2,500 filled shapes drawn by the GDI+-style
// graphics into a dual file (an EMF+ record and its GDI rendition each), about 5,000
// EMF+ records.
std::string HeaderMetafile() {
  TMetafile M;
  M.SetWidth(400);
  M.SetHeight(200);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    std::mt19937 Rng(99);
    for (int I = 0; I < 2500; ++I) {
      TGPSolidBrush B(MakeColor(255, uint8_t(Rng()), uint8_t(Rng()), uint8_t(Rng())));
      const float X = float(Rng() % 380), Y = float(Rng() % 180);
      if (I % 2)
        G.FillRectangle(B, X, Y, 20.f, 20.f);
      else
        G.FillEllipse(B, X, Y, 20.f, 20.f);
    }
    G.Close();
  }
  return std::string(M.Data().begin(), M.Data().end());
}

std::string HeaderPng() {
  TBitmap B(400, 200, pf24bit);
  std::mt19937 Rng(99);
  for (int Y = 0; Y < 200; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < 400 * 3; ++X) Row[X] = uint8_t(Rng());
  }
  TMemoryStream S;
  TPngImage::SaveBitmapToStream(B, S);
  return S.DataString();
}

// Drawings sections of five pages each, every section's first page under a header holding
// the picture (Name in word/media) inline at 200 x 100 points.
docxtest::TDocx HeaderPictureDocx(int Drawings, const std::string& Name, const std::string& Bytes) {
  docxtest::TDocx D;
  const std::string Pic = docxtest::InlinePicture("rIdP", 200, 100, 1);
  D.Parts.push_back({"rIdH1", "header", "header1.xml",
                     "<w:hdr " + docxtest::W + "><w:p>" + Pic + "</w:p></w:hdr>"});
  D.Parts.push_back(
      {"rIdH2", "header", "header2.xml", "<w:hdr " + docxtest::W + "><w:p/></w:hdr>"});
  D.PartRels["word/_rels/header1.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdP\" Type=\"" +
      kvconv::docxrel::Base + "/officeDocument/2006/relationships/image\" Target=\"media/" + Name +
      "\"/></Relationships>";
  D.Media["word/media/" + Name] = Bytes;
  const std::string Sect =
      "<w:sectPr><w:headerReference w:type=\"first\" r:id=\"rIdH1\"/><w:headerReference "
      "w:type=\"default\" r:id=\"rIdH2\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar "
      "w:top=\"3600\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" "
      "w:footer=\"720\" w:gutter=\"0\"/><w:titlePg/></w:sectPr>";
  for (int S = 0; S < Drawings; ++S)
    for (int P = 0; P < 5; ++P) {
      D.Body += "<w:p>";
      if (P == 4 && S + 1 < Drawings) D.Body += "<w:pPr>" + Sect + "</w:pPr>";
      D.Body += "<w:r><w:t>Page " + std::to_string(S * 5 + P + 1) + "</w:t></w:r>";
      if (P < 4) D.Body += "<w:r><w:br w:type=\"page\"/></w:r>";
      D.Body += "</w:p>";
    }
  D.Body += Sect;
  return D;
}

// The DOCX reader and the PDF engine, registered once for the Word-to-PDF rows.
void RegisterWordToPdf() {
  static const bool Registered = [] {
    kvconv::TkvHigherRegistrations Higher;
    Higher.WordDocuments = kvconv::RegisterDOCXDocuments;
    kvconv::RegisterFrameworkDocuments(Higher);
    kvconv::kvmexport::RegisterPDFWritingEngine();
    return true;
  }();
  (void)Registered;
}

void BM_HeaderMetafileDrawnOften(benchmark::State& State) {
  const int Drawings = int(State.range(0));
  const bool Png = State.range(1) != 0;
  RegisterWordToPdf();
  State.SetLabel(Png ? "png" : "dual_emf_plus");
  const std::string Dir = (std::filesystem::temp_directory_path() /
                           ("vellumo_header_metafile_" + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(Dir);
  {
    std::ofstream F(Dir + "/in.docx", std::ios::binary);
    F << HeaderPictureDocx(Drawings, Png ? "p.png" : "p.emf", Png ? HeaderPng() : HeaderMetafile())
             .Build();
  }
  for (auto _ : State) {
    kvconv::TkvDocumentConverter C;
    benchmark::DoNotOptimize(C.ConvertToFile(Dir + "/in.docx", ".pdf", Dir, "out", ""));
  }
  State.counters["peak_MiB"] = PeakMiB();
  std::error_code E;
  State.counters["pdf_KiB"] = double(std::filesystem::file_size(Dir + "/out.pdf", E)) / 1024.0;
  std::filesystem::remove_all(Dir, E);
}

// The turned picture: a 400 x 300 frame, a clip rectangle turned by 25 degrees and 300
// shapes drawn through it, each also within a clip rectangle of its own.
const TMetafile& TurnedClipPicture() {
  static const TMetafile M = [] {
    TMetafile R;
    R.SetWidth(400);
    R.SetHeight(300);
    {
      TMetafileCanvas C(R);
      C.SetGraphicsMode(GM_ADVANCED);
      const double A = 25 * M_PI / 180;
      TXForm X{float(std::cos(A)), float(std::sin(A)), float(-std::sin(A)), float(std::cos(A)), 200, 60};
      C.SetWorldTransform(X);
      C.IntersectClipRect(-150, 0, 150, 160);
      std::mt19937 Rng(25);
      for (int I = 0; I < 300; ++I) {
        C.Brush().SetColor(static_cast<TColor>((Rng() % 8) * 0x1F3F5F));
        const int L = int(Rng() % 360) - 180, T = int(Rng() % 220) - 30;
        const int Saved = C.SaveDC();
        C.IntersectClipRect(L - 60, T - 40, L + 60, T + 40);
        if (I % 2) C.Rectangle(L, T, L + 30, T + 20);
        else C.Ellipse(L, T, L + 30, T + 20);
        C.RestoreDC(Saved);
      }
    }
    return R;
  }();
  return M;
}

void BM_TurnedClipDrawnOften(benchmark::State& State) {
  const TMetafile& Picture = TurnedClipPicture();
  const bool OntoRecording = State.range(0) != 0;
  for (auto _ : State) {
    // An A4 page at 300 dpi; the recording page at the screen's resolution of the same page.
    // Each drawing takes the page's width.
    const int W = OntoRecording ? 794 : 2480, H = OntoRecording ? 1123 : 3508;
    const TRect Place(0, 0, W, W * 3 / 4);
    if (OntoRecording) {
      TMetafile Page;
      Page.SetWidth(W);
      Page.SetHeight(H);
      {
        TMetafileCanvas C(Page);
        for (int I = 0; I < 30; ++I) PlayMetafile(Picture, C, Place);
      }
      benchmark::DoNotOptimize(Page.Data().data());
    } else {
      TBitmap Page(W, H, pf24bit);
      Page.Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
      for (int I = 0; I < 30; ++I) PlayMetafile(Picture, Page.Canvas(), Place);
      benchmark::DoNotOptimize(Page.ScanLine(0));
    }
  }
}

// The turned EMF+ picture: a 400 x 300 frame, a clip rectangle under a world transform
// turned by 25 degrees and 300 shapes drawn through it, each also within a clip rectangle
// of its own (saved and restored around it).
const TMetafile& TurnedPlusClipPicture() {
  static const TMetafile M = [] {
    TMetafile R;
    R.SetWidth(400);
    R.SetHeight(300);
    {
      TGPMetafileGraphics G(R, EmfTypeEmfPlusOnly);
      G.TranslateTransform(200, 60);
      G.RotateTransform(25);
      std::mt19937 Rng(26);
      for (int I = 0; I < 300; ++I) {
        TGPSolidBrush B(0xFF000000u | uint32_t((Rng() % 8) * 0x1F3F5F));
        const float L = float(int(Rng() % 360) - 180), T = float(int(Rng() % 220) - 30);
        G.SetClip(TGPRectF{-150, 0, 300, 160});
        G.IntersectClip(TGPRectF{L - 60, T - 40, 120, 80});
        if (I % 2)
          G.FillRectangle(B, L, T, 30, 20);
        else
          G.FillEllipse(B, L, T, 30, 20);
      }
      G.Close();
    }
    return R;
  }();
  return M;
}

void BM_TurnedPlusClipDrawnOften(benchmark::State& State) {
  const TMetafile& Picture = TurnedPlusClipPicture();
  const bool OntoRecording = State.range(0) != 0;
  for (auto _ : State) {
    // An A4 page at 300 dpi; the recording page (a GDI+-style graphics recording EMF+, as
    // the PDF renderer records pages) at the screen's resolution of the same page. Each
    // drawing takes the page's width.
    const int W = OntoRecording ? 794 : 2480, H = OntoRecording ? 1123 : 3508;
    if (OntoRecording) {
      TMetafile Page;
      Page.SetWidth(W);
      Page.SetHeight(H);
      {
        TGPMetafileGraphics G(Page, EmfTypeEmfPlusOnly);
        for (int I = 0; I < 30; ++I)
          PlayMetafile(Picture, G, TGPRectF{0, 0, float(W), float(W * 3 / 4)});
        G.Close();
      }
      benchmark::DoNotOptimize(Page.Data().data());
    } else {
      TBitmap Page(W, H, pf24bit);
      Page.Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
      for (int I = 0; I < 30; ++I) PlayMetafile(Picture, Page.Canvas(), TRect(0, 0, W, W * 3 / 4));
      benchmark::DoNotOptimize(Page.ScanLine(0));
    }
  }
  State.counters["peak_MiB"] = PeakMiB();
}

// Drawings pictures in a Word document, each at a size of its own, the first 30 points a
// side and every next one a point larger, several to a line.
docxtest::TDocx PictureAtManySizesDocx(int Drawings, const std::string& Bytes) {
  docxtest::TDocx D;
  D.Body = "<w:p>";
  for (int I = 0; I < Drawings; ++I)
    D.Body += docxtest::InlinePicture("star", 30 + I, 30 + I, I + 1);
  D.Body += "</w:p>";
  D.Parts.push_back({"star", "image", "media/star.emf", Bytes});
  return D;
}

void BM_PlusClipPathPictureAtManySizes(benchmark::State& State) {
  const int Drawings = int(State.range(0));
  RegisterWordToPdf();
  const std::string Dir = (std::filesystem::temp_directory_path() /
                           ("vellumo_picture_sizes_" + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(Dir);
  {
    const TMetafile M = test::StarClipPicture();
    std::ofstream F(Dir + "/in.docx", std::ios::binary);
    F << PictureAtManySizesDocx(Drawings, std::string(M.Data().begin(), M.Data().end())).Build();
  }
  for (auto _ : State) {
    kvconv::TkvDocumentConverter C;
    if (!C.ConvertToFile(Dir + "/in.docx", ".pdf", Dir, "out", ""))
      State.SkipWithError("the document was not converted");
  }
  State.counters["peak_MiB"] = PeakMiB();
  std::error_code E;
  State.counters["pdf_KiB"] = double(std::filesystem::file_size(Dir + "/out.pdf", E)) / 1024.0;
  std::filesystem::remove_all(Dir, E);
}

// Drawings of the clip combine picture, each at a size of its own (widths and heights
// spread over 40 to 240 points alike for any count of drawings), every other one turned
// by an angle of its own.
docxtest::TDocx ClipCombinesAtManySizesDocx(int Drawings, const std::string& Bytes) {
  docxtest::TDocx D;
  D.Body = "<w:p>";
  for (int I = 0; I < Drawings; ++I)
    D.Body += docxtest::InlinePicture("combine", 40 + (I * 7) % 200, 40 + (I * 13) % 199, I + 1,
                                      I % 2 ? (I * 37) % 360 : 0);
  D.Body += "</w:p>";
  D.Parts.push_back({"combine", "image", "media/combine.emf", Bytes});
  return D;
}

// Converts the DOCX at In to PDF in the row's own folder, once per iteration, reporting
// the process's peak and the PDF's size.
void ConvertDocxRow(benchmark::State& State, const std::string& Dir, const std::string& In) {
  for (auto _ : State) {
    kvconv::TkvDocumentConverter C;
    if (!C.ConvertToFile(In, ".pdf", Dir, "out", ""))
      State.SkipWithError("the document was not converted");
  }
  State.counters["peak_MiB"] = PeakMiB();
  std::error_code E;
  State.counters["pdf_KiB"] = double(std::filesystem::file_size(Dir + "/out.pdf", E)) / 1024.0;
}

std::string RowDir(const std::string& Name) {
  const std::string Dir = (std::filesystem::temp_directory_path() /
                           (Name + "_" + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(Dir);
  return Dir;
}

void BM_ClipCombinePictureAtManySizes(benchmark::State& State) {
  RegisterWordToPdf();
  const std::string Dir = RowDir("vellumo_clip_combines");
  {
    const TMetafile M = test::ClipCombinePicture();
    std::ofstream F(Dir + "/in.docx", std::ios::binary);
    F << ClipCombinesAtManySizesDocx(int(State.range(0)),
                                     std::string(M.Data().begin(), M.Data().end()))
             .Build();
  }
  ConvertDocxRow(State, Dir, Dir + "/in.docx");
  std::error_code E;
  std::filesystem::remove_all(Dir, E);
}

// The picture of BM_CombinesOfSelfCrossingOutlines.
TMetafile CombinesOfSelfCrossingOutlinesPicture(int Combines, int Points, bool Turned, bool Stars) {
  std::mt19937 Rng(uint32_t(20261226 + Points));
  const auto Outline = [&] {
    std::vector<TGPPointF> C(static_cast<size_t>(Points));
    const double Turn = double(Rng() % 3600) / 10;
    for (size_t K = 0; K < C.size(); ++K) {
      // A star joining every point to the one nearly opposite: every edge crosses nearly
      // every other, the most crossings a polygon of its points can have.
      const double A =
          (Turn + 360.0 * double(K * (C.size() / 2) % C.size()) / double(C.size())) * M_PI / 180;
      C[K] = Stars ? TGPPointF{float(500 + 480 * std::cos(A)), float(500 + 480 * std::sin(A))}
                   : TGPPointF{float(Rng() % 100000) / 100, float(Rng() % 100000) / 100};
    }
    TGPGraphicsPath P;
    P.AddPolygon(C.data(), int32_t(C.size()));
    return P;
  };
  TMetafile M;
  M.SetWidth(1000);
  M.SetHeight(1000);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusOnly);
    TGPSolidBrush Backdrop(MakeColor(255, 0xE0, 0xE0, 0xE0));
    G.FillRectangle(Backdrop, 0.f, 0.f, 1000.f, 1000.f);
    G.SetClip(Outline());
    for (int I = 0; I < Combines; ++I) {
      if (Turned) {
        G.TranslateTransform(500, 500);
        G.RotateTransform(7);
        G.TranslateTransform(-500, -500);
      }
      static constexpr TGPCombineMode kModes[] = {CombineModeUnion, CombineModeXor,
                                                  CombineModeExclude};
      G.SetClip(Outline(), kModes[I % 3]);
      if (I % 10 == 9) {
        TGPSolidBrush B(MakeColor(255, uint8_t(I * 37), uint8_t(I * 91), uint8_t(I * 53)));
        G.ResetTransform();
        G.FillRectangle(B, 0.f, 0.f, 1000.f, 1000.f);
      }
    }
    G.Close();
  }
  return M;
}

void BM_CombinesOfSelfCrossingOutlines(benchmark::State& State) {
  RegisterWordToPdf();
  const int Combines = int(State.range(0)), Points = int(State.range(1));
  const bool Turned = State.range(2) != 0;
  const std::string Dir = RowDir("vellumo_outline_combines");
  {
    const TMetafile M =
        CombinesOfSelfCrossingOutlinesPicture(Combines, Points, Turned, State.range(3) != 0);
    docxtest::TDocx D;
    D.Body = "<w:p>" + docxtest::InlinePicture("combines", 72, 72, 1, Turned ? 30 : 0) + "</w:p>";
    D.Parts.push_back(
        {"combines", "image", "media/combines.emf", std::string(M.Data().begin(), M.Data().end())});
    std::ofstream F(Dir + "/in.docx", std::ios::binary);
    F << D.Build();
  }
  ConvertDocxRow(State, Dir, Dir + "/in.docx");
  std::error_code E;
  if (const char* Keep = std::getenv("VELLUMO_BENCH_KEEP"); Keep && *Keep) {
    const std::string Name = "combines-" + std::to_string(Combines) + "-of-" +
                             std::to_string(Points) + (State.range(3) ? "-star" : "") +
                             (Turned ? "-turned" : "-upright");
    std::filesystem::create_directories(Keep, E);
    std::filesystem::copy_file(Dir + "/in.docx", std::filesystem::path(Keep) / (Name + ".docx"),
                               std::filesystem::copy_options::overwrite_existing, E);
    std::filesystem::copy_file(Dir + "/out.pdf", std::filesystem::path(Keep) / (Name + ".pdf"),
                               std::filesystem::copy_options::overwrite_existing, E);
  }
  std::filesystem::remove_all(Dir, E);
}

void BM_HostileClipCombinesFile(benchmark::State& State) {
  RegisterWordToPdf();
  const char* Env = std::getenv("VELLUMO_CORPUS_DIR");
  const std::filesystem::path Corpus =
      Env && *Env ? std::filesystem::path(Env)
                  : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
                        "shared" / "corpus";
  const std::string In = (Corpus / "hostile" / "metafile-clip-combines-at-101-sizes.docx").string();
  if (!std::filesystem::exists(In)) {
    State.SkipWithError(("no input at " + In + " (set VELLUMO_CORPUS_DIR)").c_str());
    return;
  }
  const std::string Dir = RowDir("vellumo_hostile_clips");
  ConvertDocxRow(State, Dir, In);
  std::error_code E;
  std::filesystem::remove_all(Dir, E);
}

// The star picture rendered onto pages of pixels, as a preview or a page image shows it.
// Sizes: Drawings drawings on an A4 page at 300 dpi, drawing I at a side of 300 pixels and
// 3,200 more times I / Drawings (the same spread of sizes for 100 and for 200 drawings), its
// top left corner stepping across the page. Tall: one drawing at a side of Drawings pixels
// onto a strip 512 pixels wide and as tall, placed so that the strip runs down the middle
// of the left-hand stars (their points and notches cross every row).
void BM_StarClipPictureRendered(benchmark::State& State) {
  const int Drawings = int(State.range(0));
  const bool Tall = State.range(1) != 0;
  const TMetafile Picture = State.range(2) ? test::StarClipPictureGdi() : test::StarClipPicture();
  for (auto _ : State) {
    if (Tall) {
      const int Side = Drawings;
      TBitmap Strip(512, Side, pf24bit);
      Strip.Canvas().FillColorRect(Rect(0, 0, 512, Side), clWhite);
      const int Left = 256 - int(std::lround(95.0 / 400 * Side));
      PlayMetafile(Picture, Strip.Canvas(), Rect(Left, 0, Left + Side, Side));
      benchmark::DoNotOptimize(Strip.ScanLine(0));
    } else {
      const int W = 2480, H = 3508;
      TBitmap Page(W, H, pf24bit);
      Page.Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
      for (int I = 0; I < Drawings; ++I) {
        const int Side = 300 + int(int64_t(3200) * I / Drawings);
        const int L = (I * 37) % (W - 300), T = (I * 53) % (H - 300);
        PlayMetafile(Picture, Page.Canvas(), Rect(L, T, L + Side, T + Side));
      }
      benchmark::DoNotOptimize(Page.ScanLine(0));
    }
  }
  State.counters["peak_MiB"] = PeakMiB();
}

}  // namespace

BENCHMARK(BM_PlusClipPathPictureAtManySizes)
    ->Arg(25)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_ClipCombinePictureAtManySizes)
    ->Arg(100)
    ->Arg(400)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_CombinesOfSelfCrossingOutlines)
    ->ArgsProduct({{25, 100, 400}, {10, 200, 1000}, {0, 1}, {0}})
    ->Args({400, 1001, 0, 1})
    ->Args({400, 1001, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_HostileClipCombinesFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TurnedPlusClipDrawnOften)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StarClipPictureRendered)
    ->Args({100, 0, 0})
    ->Args({200, 0, 0})
    ->Args({10000, 1, 0})
    ->Args({20000, 1, 0})
    ->Args({100, 0, 1})
    ->Args({200, 0, 1})
    ->Args({10000, 1, 1})
    ->Args({20000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_TurnedClipDrawnOften)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Record)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Play)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Enumerate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlusDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlusRecordAndPlay)->Unit(benchmark::kMillisecond);
// Second argument: 0 identical pictures shared, 1 every drawing an image of its own.
BENCHMARK(BM_PlusPictureDrawnOften)
    ->ArgsProduct({{10, 100}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RasterPictureDrawnOften)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Second argument: 0 the dual EMF+ picture, 1 a PNG in its place.
BENCHMARK(BM_HeaderMetafileDrawnOften)
    ->ArgsProduct({{50, 100, 200}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
