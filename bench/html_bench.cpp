// HTML to PDF of a 1 MB document of tables, lists, preformatted blocks and pictures, beside
// LibreOffice's conversion of the same file to PDF, measured in the same run. Each side runs
// in a child process of its own: its CPU time (user and system, its own children included)
// and its peak resident memory. The CPU ratio is steadier than a wall-clock ratio on a shared
// machine; both are printed.
#include <cstring>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"

using namespace vellumo;

namespace {

std::string Folder() {
  static const std::string Dir = [] {
    const char* Tmp = std::getenv("TMPDIR");
    std::string D = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/vellumo_html_bench_" + std::to_string(getpid());
    return std::system(("mkdir -p '" + D + "/ours' '" + D + "/lo'").c_str()) == 0 ? D : std::string();
  }();
  return Dir;
}

// The pictures the document shows, one of each common format (none without ImageMagick: the
// document then shows their missing-image boxes on both sides).
void MakePictures(const std::string& Dir) {
  std::string Cmd = "cd '" + Dir +
                    "' && convert -size 120x80 gradient:navy-skyblue -define png:exclude-chunks=date,time chart.png"
                    " && convert -size 160x100 -seed 5 plasma:fractal photo.jpg"
                    " && convert -size 48x48 xc:orange -fill white -draw 'circle 24,24 24,6' icon.gif"
                    " && convert -size 24x24 xc:'#F4F8FF' -fill '#E4ECF8' -draw 'rectangle 0,0 11,11'"
                    " -define png:exclude-chunks=date,time tile.png > /dev/null 2>&1";
  if (std::system(Cmd.c_str()) != 0) std::fprintf(stderr, "html_bench: no pictures (ImageMagick missing)\n");
}

// About 1 MB of documentation-style HTML: each chapter has a heading, paragraphs, a bordered
// table with a caption, a header row, spans and percent and fixed widths, nested ordered and
// unordered lists, a code block and pictures inline and floating.
// VELLUMO_HTML_BENCH_DOC names another document to convert (copied into the folder as
// bench.htm; the pictures it needs must sit beside it there).
const std::string& DocumentPath() {
  static const std::string Path = [] {
    const std::string Dir = Folder();
    if (Dir.empty()) return std::string();
    if (const char* Doc = std::getenv("VELLUMO_HTML_BENCH_DOC"); Doc && *Doc) {
      MakePictures(Dir);
      const std::string Cmd = "cp '" + std::string(Doc) + "' '" + Dir + "/bench.htm'";
      return std::system(Cmd.c_str()) == 0 ? Dir + "/bench.htm" : std::string();
    }
    MakePictures(Dir);
    std::string H =
        "<html><head><title>Bench</title><style>th { background: #DDE6F0 } "
        "td.n { text-align: right } pre { background: #F4F4F4 }</style></head>"
        "<body background=\"tile.png\">\n";
    static const char* Words[] = {"archive", "record", "council", "minutes", "reading", "volume", "catalogue",
                                  "clerk",   "page",   "year",    "copies",  "request", "weekday", "town"};
    unsigned Seed = 7;
    auto Text = [&](int N) {
      std::string S;
      for (int W = 0; W < N; ++W) {
        Seed = Seed * 1103515245u + 12345u;
        S += Words[(Seed >> 16) % 14];
        S += W % 15 == 14 ? ". " : " ";
      }
      return S;
    };
    for (int Ch = 1; H.size() < (1u << 20); ++Ch) {
      const std::string N = std::to_string(Ch);
      H += "<h2>Chapter " + N + "</h2>\n<p><img src=\"chart.png\" align=\"right\" width=\"120\" height=\"80\" "
           "alt=\"chart " + N + "\">" + Text(70) + "</p>\n";
      H += "<table border=\"1\" cellpadding=\"3\" width=\"90%\"><caption>Table " + N +
           "</caption>\n<thead><tr><th width=\"20%\">Item</th><th>Description</th><th width=\"80\">Count</th>"
           "<th>Year</th></tr></thead>\n<tbody>";
      for (int R = 0; R < 8; ++R) {
        const std::string RN = std::to_string(R + 1);
        if (R == 3)
          H += "<tr><td colspan=\"2\">" + Text(8) + "</td><td class=\"n\">" + RN + "</td><td rowspan=\"2\">" +
               std::to_string(1990 + R) + "</td></tr>\n";
        else if (R == 4)
          H += "<tr><td>" + RN + "</td><td>" + Text(6) + "</td><td class=\"n\">" + RN + "</td></tr>\n";
        else
          H += "<tr><td>Item " + RN + "</td><td>" + Text(9) + "</td><td class=\"n\">" + std::to_string(R * 37) +
               "</td><td>" + std::to_string(1990 + R) + "</td></tr>\n";
      }
      H += "</tbody></table>\n<ol type=\"" + std::string(Ch % 2 ? "1" : "a") + "\">";
      for (int L = 0; L < 4; ++L) {
        H += "<li>" + Text(10);
        if (L == 1) {
          H += "<ul type=\"" + std::string(Ch % 3 == 0 ? "square" : "disc") + "\">";
          for (int K = 0; K < 3; ++K) H += "<li>" + Text(6) + "</li>";
          H += "</ul>";
        }
        H += "</li>";
      }
      H += "</ol>\n<pre>for (int i = 0; i &lt; " + N + "; ++i)\n    total += count[i];\nprint(total);</pre>\n";
      H += "<p>" + Text(40) + " <img src=\"icon.gif\" alt=\"icon\"> " + Text(20) +
           " <img src=\"photo.jpg\" width=\"80\" height=\"50\" alt=\"photo\"></p>\n";
    }
    H += "</body></html>\n";
    std::ofstream(Dir + "/bench.htm", std::ios::binary) << H;
    return Dir + "/bench.htm";
  }();
  return Path;
}

// HTML to PDF as the batch runs it, on A4 pages.
int ConvertOurs() {
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muInches);
  Engine.SetPageSize(8.2677, 11.6929);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.FileName = Folder() + "/ours/bench";
  kvexport::TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(DocumentPath());
  return Engine.EngineStatus() == kvexport::esFinished ? 0 : 1;
}

// LibreOffice itself, never a caching wrapper found earlier on PATH.
std::string SofficePath() {
  for (const char* P : {"/usr/bin/soffice", "/usr/bin/libreoffice", "/usr/lib/libreoffice/program/soffice"})
    if (access(P, X_OK) == 0) return P;
  return {};
}

int ConvertLibreOffice() {
  const std::string Dir = Folder();
  const std::string Cmd = "cd '" + Dir + "' && exec " + SofficePath() + " -env:UserInstallation=file://" + Dir +
                          "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export "
                          "--outdir lo bench.htm > /dev/null 2>&1";
  return std::system(Cmd.c_str()) == 0 ? 0 : 1;
}

struct TChildRun {
  double Wall = 0, Cpu = 0, PeakMB = 0;
  bool Ok = false;
};

// Runs Body in a child process; its wall and CPU seconds (its waited-for children included)
// and its peak resident size.
TChildRun InChild(const std::function<int()>& Body) {
  const auto T0 = std::chrono::steady_clock::now();
  const pid_t Pid = fork();
  if (Pid == 0) _exit(Body());
  int Status = 0;
  rusage U{};
  wait4(Pid, &Status, 0, &U);
  TChildRun R;
  R.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  R.Cpu = double(U.ru_utime.tv_sec + U.ru_stime.tv_sec) + double(U.ru_utime.tv_usec + U.ru_stime.tv_usec) * 1e-6;
  R.PeakMB = double(U.ru_maxrss) / 1024.0;
  R.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  return R;
}

// The last run of each side, for the ratios printed at the end.
TChildRun Ours, Theirs;

void Report(benchmark::State& State, const TChildRun& R) {
  State.counters["cpu_s"] = R.Cpu;
  State.counters["peak_MB"] = R.PeakMB;
}

void BM_HtmlToPdf1MB(benchmark::State& State) {
  if (DocumentPath().empty()) return State.SkipWithError("no temporary folder");
  for (auto _ : State) {
    Ours = InChild(ConvertOurs);
    if (!Ours.Ok) return State.SkipWithError("conversion failed");
    State.SetIterationTime(Ours.Wall);
  }
  Report(State, Ours);
}
BENCHMARK(BM_HtmlToPdf1MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_LibreOfficeToPdf1MB(benchmark::State& State) {
  if (DocumentPath().empty()) return State.SkipWithError("no temporary folder");
  if (SofficePath().empty()) return State.SkipWithError("soffice not installed");
  // A first run makes the profile, so that the measured runs are conversions only.
  if (!InChild(ConvertLibreOffice).Ok) return State.SkipWithError("conversion failed");
  for (auto _ : State) {
    Theirs = InChild(ConvertLibreOffice);
    State.SetIterationTime(Theirs.Wall);
  }
  Report(State, Theirs);
}
BENCHMARK(BM_LibreOfficeToPdf1MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// One paint of the preview: the part in view of the 1 MB document drawn into a bitmap, as
// the viewer widget asks for it on every repaint and scroll step.
void BM_PreviewPaint1MB(benchmark::State& State) {
  if (DocumentPath().empty()) return State.SkipWithError("no temporary folder");
  html::THtmlPane Pane;
  Pane.SetDefBackground(clWhite);
  Pane.LoadFromFile(DocumentPath());
  int32_t Y = 0;
  for (auto _ : State) {
    auto B = Pane.MakeBitmap(Y, 800, 800, 600);
    benchmark::DoNotOptimize(B);
    Y += 4000;
  }
}
BENCHMARK(BM_PreviewPaint1MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// HTML to PDF of Html into the PDF named Out (without ".pdf") on A4 pages as the batch writes
// pages, in a child process each iteration: wall and CPU seconds, peak resident size.
void PagesToPdfInChild(benchmark::State& State, const std::string& Html, const std::string& Out) {
  TChildRun R;
  int Made = 0;
  for (auto _ : State) {
    R = InChild([&] {
      kvexport::TkvPDFEngine Engine;
      Engine.SetMeasurementUnit(kvexport::muInches);
      Engine.SetPageSize(8.2677, 11.6929);
      Engine.Preferences.OpenAfterCreate = false;
      Engine.Preferences.ProcessAfterEachPage = true;
      Engine.FileName = Out;
      kvexport::TkvHtmlPaneInterface Interface;
      Interface.SetEngine(&Engine);
      Interface.RenderDocument(Html);
      return Engine.EngineStatus() == kvexport::esFinished ? 0 : 1;
    });
    if (!R.Ok) return State.SkipWithError("conversion failed");
    State.SetIterationTime(R.Wall);
    Made = 1;
  }
  if (Made) Report(State, R);
}

// HTML to PDF of Pages pages whose whole ground is a tiled background picture (a 24 x 24
// PNG made here, under a block as tall as the pages): the pages are made and written as the
// batch writes them, in a child process (wall and CPU seconds, peak resident size). The
// tile is one image of the PDF however many pages draw it, so that the time and memory
// grow with the pages alone. Arguments: the page count.
void BM_HtmlTiledPages(benchmark::State& State) {
  const std::string Dir = Folder();
  if (Dir.empty()) return State.SkipWithError("no temporary folder");
  const int Pages = int(State.range(0));
  {
    TBitmap Tile(24, 24, pf24bit);
    for (int Y = 0; Y < 24; ++Y)
      for (int X = 0; X < 24; ++X) {
        uint8_t* P = Tile.ScanLine(Y) + X * 3;
        const bool Dark = (X < 12) != (Y < 12);
        P[0] = Dark ? 0xE0 : 0xFF;
        P[1] = Dark ? 0xE8 : 0xF8;
        P[2] = uint8_t(Dark ? 0xE4 + X : 0xF4);
      }
    TPngImage::SaveBitmapToFile(Tile, Dir + "/tiled.png");
  }
  // A4 at 96 dpi with the engine's margins leaves about 1000 pixels a page.
  const std::string Html = "<html><body style='margin:0; background: url(tiled.png)'><div style='height:" +
                           std::to_string(int64_t(Pages) * 1000) + "px'></div></body></html>";
  std::ofstream(Dir + "/tiled.htm", std::ios::binary) << Html;
  PagesToPdfInChild(State, Dir + "/tiled.htm", Dir + "/ours/tiled");
}
BENCHMARK(BM_HtmlTiledPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// HTML to PDF of ten elements nested one in another, each with a background of a 1 x 4
// pixel picture repeated over it and about Pages pages tall: every page draws all ten fills
// (a page of a 30 kB document of such elements, cut at the engine's page limit, drew hundreds).
// Each fill is one pattern record of the page's picture, placed as blocks made once for the
// document, so that time and memory grow with the pages alone. Arguments: the page count.
void BM_HtmlTiledElementPages(benchmark::State& State) {
  const std::string Dir = Folder();
  if (Dir.empty()) return State.SkipWithError("no temporary folder");
  const int Pages = int(State.range(0));
  {
    TBitmap Tile(1, 4, pf24bit);
    static const uint8_t Rows[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {9, 9, 9}};
    for (int Y = 0; Y < 4; ++Y) std::memcpy(Tile.ScanLine(Y), Rows[Y], 3);
    TPngImage::SaveBitmapToFile(Tile, Dir + "/thin.png");
  }
  std::string Html = "<html><body>";
  for (int I = 0; I < 10; ++I)
    Html += "<div style='background:url(thin.png); background-size:24px; padding-left:" + std::to_string(I % 3) +
            "px; height:" + std::to_string(int64_t(Pages) * 1000 - I * 1000) + "px'>";
  Html += "x";
  for (int I = 0; I < 10; ++I) Html += "</div>";
  Html += "</body></html>";
  std::ofstream(Dir + "/elements.htm", std::ios::binary) << Html;
  PagesToPdfInChild(State, Dir + "/elements.htm", Dir + "/ours/elements");
}
BENCHMARK(BM_HtmlTiledElementPages)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The same ten nested elements with a 1 x 4 picture that has an alpha channel (an opaque
// row, two half-transparent ones and a clear one) and no colour of their own under it, so
// that each fill is laid over what the elements around it drew. Each fill is one pattern
// record of the picture with its alpha, placed as blocks made once for the document with
// their alpha as a soft mask. Arguments: the page count.
void BM_HtmlAlphaTiledElementPages(benchmark::State& State) {
  const std::string Dir = Folder();
  if (Dir.empty()) return State.SkipWithError("no temporary folder");
  const int Pages = int(State.range(0));
  {
    TBitmap Tile(1, 4, pf32bit);  // blue, green, red, straight alpha
    static const uint8_t Rows[4][4] = {
        {0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 128}, {9, 9, 9, 0}};
    for (int Y = 0; Y < 4; ++Y) std::memcpy(Tile.ScanLine(Y), Rows[Y], 4);
    TPngImage Png;
    Png.AssignWithAlpha(Tile);
    Png.SaveToFile(Dir + "/thin-alpha.png");
  }
  std::string Html = "<html><body style='background:#F0E0C0'>";
  for (int I = 0; I < 10; ++I)
    Html += "<div style='background:url(thin-alpha.png); background-size:24px; padding-left:" +
            std::to_string(I % 3) +
            "px; height:" + std::to_string(int64_t(Pages) * 1000 - I * 1000) + "px'>";
  Html += "x";
  for (int I = 0; I < 10; ++I) Html += "</div>";
  Html += "</body></html>";
  std::ofstream(Dir + "/alpha-elements.htm", std::ios::binary) << Html;
  PagesToPdfInChild(State, Dir + "/alpha-elements.htm", Dir + "/ours/alpha-elements");
}
BENCHMARK(BM_HtmlAlphaTiledElementPages)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

// HTML to PDF of the kept hostile page of thin alpha strips (../shared/corpus/hostile/
// html-thin-alpha-strip, or $VELLUMO_CORPUS_DIR/hostile/...): blocks up to 2,000,000 pixels
// wide and 2,147,483,647 tall whose backgrounds repeat a 1 x 3,000 picture with alpha across,
// down, both ways or not at all, on pages as wide as the content (cut at the engine's page
// limit). A strip repeated on one axis is one pattern fill a page of the picture at its own
// size, placed as blocks made once for the document.
void BM_HtmlHostileThinAlphaStrip(benchmark::State& State) {
  const char* Env = std::getenv("VELLUMO_CORPUS_DIR");
  const std::string Source = std::string(Env && *Env ? Env : "../shared/corpus") + "/hostile/html-thin-alpha-strip";
  if (access((Source + "/index.html").c_str(), R_OK) != 0)
    return State.SkipWithError("the hostile corpus is not beside the project (set VELLUMO_CORPUS_DIR)");
  const std::string Dir = Folder();
  if (Dir.empty()) return State.SkipWithError("no temporary folder");
  if (std::system(("mkdir -p '" + Dir + "/strip' && cp '" + Source + "'/* '" + Dir + "/strip/'").c_str()) != 0)
    return State.SkipWithError("cannot copy the input");
  PagesToPdfInChild(State, Dir + "/strip/index.html", Dir + "/ours/thin-alpha-strip");
}
BENCHMARK(BM_HtmlHostileThinAlphaStrip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// HTML to PDF of alpha strips repeated on one axis, nested: four blocks 2,000,000 pixels wide
// and about Pages pages tall, each with a 1 x 3,000 picture of rows at alpha 0 to 255
// repeated down (repeat-y) or across (repeat-x) from another place, and inside them one block
// of 4,000 pixels every four pages whose picture is repeated across, so that every page shows
// strips across its whole width. The pages are as wide as the content. Every strip on a page
// is one pattern fill of the picture at its own size, placed as blocks made once for the
// document, so that time and memory grow with the pages alone. Arguments: the page count.
void BM_HtmlNestedAlphaStrips(benchmark::State& State) {
  const std::string Dir = Folder();
  if (Dir.empty()) return State.SkipWithError("no temporary folder");
  const int Pages = int(State.range(0));
  {
    TBitmap Strip(1, 3000, pf32bit);  // blue, green, red, straight alpha
    for (int Y = 0; Y < 3000; ++Y) {
      const uint8_t Px[4] = {uint8_t(Y * 7), uint8_t(255 - Y % 256), uint8_t(Y / 12), uint8_t(Y % 256)};
      std::memcpy(Strip.ScanLine(Y), Px, 4);
    }
    TPngImage Png;
    Png.AssignWithAlpha(Strip);
    Png.SaveToFile(Dir + "/alpha-strip.png");
  }
  static const char* Repeats[4] = {"repeat-y; background-position:50% 0",
                                   "repeat-x; background-position:0 -1000px",
                                   "repeat-y; background-position:-300000px 0",
                                   "repeat-x; background-position:17px 2500px"};
  std::string Html = "<html><body style='margin:0; background:#F0E0C0'>";
  for (int I = 0; I < 4; ++I)
    Html += "<div style='width:" + std::string(I == 0 ? "2000000px" : "auto") +
            "; background-image:url(alpha-strip.png); background-repeat:" + Repeats[I] +
            "; height:" + std::to_string(int64_t(Pages) * 1000 - I * 1000) + "px'>x";
  for (int K = 0; K < Pages / 4; ++K)
    Html += "<div style='height:4000px; background-image:url(alpha-strip.png); background-repeat:repeat-x; "
            "background-position:0 " + std::to_string(K % 7 * 100) + "px'>x</div>";
  for (int I = 0; I < 4; ++I) Html += "</div>";
  Html += "</body></html>";
  std::ofstream(Dir + "/alpha-strips.htm", std::ios::binary) << Html;
  PagesToPdfInChild(State, Dir + "/alpha-strips.htm", Dir + "/ours/alpha-strips");
}
BENCHMARK(BM_HtmlNestedAlphaStrips)
    ->Arg(500)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (Ours.Ok && Theirs.Ok && Theirs.Cpu > 0 && Theirs.Wall > 0 && Theirs.PeakMB > 0) {
    std::printf("HTML to PDF, 1 MB (%s): ours/LibreOffice CPU %.3f, wall %.3f, peak memory %.3f (goal: CPU "
                "at most 0.2, memory below 1)\n",
                DocumentPath().c_str(), Ours.Cpu / Theirs.Cpu, Ours.Wall / Theirs.Wall, Ours.PeakMB / Theirs.PeakMB);
  }
  benchmark::Shutdown();
  return 0;
}
