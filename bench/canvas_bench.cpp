// Fills and strokes 100,000 random paths on an A4 page at 150 dpi, once through our canvas
// and once through cairo directly with the same settings (no anti-aliasing, one-pixel
// lines, the same pixels), and prints how much the canvas costs over cairo.
//
// The direct run calls cairo itself: measuring the cost of the layer over cairo is the
// point of this benchmark.
// Figure: the canvas's time over cairo's on the same drawing, in process.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"

using namespace vellumo;

namespace {

constexpr int kPageWidth = 1240;   // 210 mm at 150 dpi
constexpr int kPageHeight = 1754;  // 297 mm at 150 dpi
constexpr int kPaths = 100000;

struct TRandomPath {
  std::vector<TPoint> Points;
  TColor Fill, Line;
};

const std::vector<TRandomPath>& Paths() {
  static const std::vector<TRandomPath> P = [] {
    std::mt19937 Rng(20261212);
    std::vector<TRandomPath> V(kPaths);
    for (TRandomPath& R : V) {
      int N = 3 + int(Rng() % 6);
      int CX = int(Rng() % kPageWidth), CY = int(Rng() % kPageHeight), Size = 10 + int(Rng() % 60);
      for (int i = 0; i < N; ++i)
        R.Points.push_back(TPoint{CX + int(Rng() % (2 * Size)) - Size, CY + int(Rng() % (2 * Size)) - Size});
      R.Fill = static_cast<TColor>(Rng() & 0xFFFFFF);
      R.Line = static_cast<TColor>(Rng() & 0xFFFFFF);
    }
    return V;
  }();
  return P;
}

void BM_Canvas(benchmark::State& State) {
  const auto& P = Paths();
  TBitmap Page(kPageWidth, kPageHeight, pf32bit);
  TCanvas& C = Page.Canvas();
  for (auto _ : State) {
    for (const TRandomPath& R : P) {
      C.Brush().SetColor(R.Fill);
      C.Pen().SetColor(R.Line);
      C.Polygon(R.Points.data(), int32_t(R.Points.size()));
    }
    benchmark::DoNotOptimize(Page.ScanLine(0));
  }
  State.SetItemsProcessed(State.iterations() * kPaths);
}

void BM_Cairo(benchmark::State& State) {
  const auto& P = Paths();
  cairo_surface_t* S = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPageWidth, kPageHeight);
  cairo_t* Cr = cairo_create(S);
  cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(Cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_line_width(Cr, 1.0);
  cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(Cr, CAIRO_LINE_JOIN_MITER);
  for (auto _ : State) {
    for (const TRandomPath& R : P) {
      cairo_move_to(Cr, R.Points[0].X + 0.5, R.Points[0].Y + 0.5);
      for (size_t i = 1; i < R.Points.size(); ++i) cairo_line_to(Cr, R.Points[i].X + 0.5, R.Points[i].Y + 0.5);
      cairo_close_path(Cr);
      cairo_set_source_rgb(Cr, GetRValue(R.Fill) / 255.0, GetGValue(R.Fill) / 255.0, GetBValue(R.Fill) / 255.0);
      cairo_fill_preserve(Cr);
      cairo_set_source_rgb(Cr, GetRValue(R.Line) / 255.0, GetGValue(R.Line) / 255.0, GetBValue(R.Line) / 255.0);
      cairo_stroke(Cr);
    }
    cairo_surface_flush(S);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(S));
  }
  State.SetItemsProcessed(State.iterations() * kPaths);
  cairo_destroy(Cr);
  cairo_surface_destroy(S);
}

BENCHMARK(BM_Canvas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of each run, to print the ratio at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration && R.iterations > 0)
        Times[R.benchmark_name()] = {R.GetAdjustedRealTime(), R.GetAdjustedCPUTime()};
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, std::pair<double, double>> Times;  // real, CPU
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  auto C = Reporter.Times.find("BM_Canvas"), D = Reporter.Times.find("BM_Cairo");
  if (C != Reporter.Times.end() && D != Reporter.Times.end() && D->second.first > 0 && D->second.second > 0) {
    double Real = C->second.first / D->second.first, Cpu = C->second.second / D->second.second;
    std::printf("canvas / cairo ratio: CPU time %.3f (%+.1f%%), real time %.3f (%+.1f%%)\n", Cpu, (Cpu - 1) * 100,
                Real, (Real - 1) * 100);
  }
  benchmark::Shutdown();
  return 0;
}
