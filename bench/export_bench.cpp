// "Images to PDF" beside img2pdf, on the same inputs in the same run: 200 JPEG and 200
// PNG pictures (640 x 480, each different) into one PDF. JPEG data are passed through
// on both sides. Each iteration runs our conversion and then img2pdf's, so both meet the
// same load; the counter "ratio_to_img2pdf" is our real time divided by img2pdf's (below
// 1: we are faster), "img2pdf_ms" img2pdf's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "export/kvImagesToPdf.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Canvas.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

constexpr int kEach = 200;

// The inputs, made once per run with our own codecs: a gradient and a block whose
// place changes from picture to picture.
const std::vector<std::string>& Inputs() {
  static const std::vector<std::string> Files = [] {
    std::vector<std::string> F;
    const std::string D =
        (fs::temp_directory_path() / ("vellumo_export_bench_" + std::to_string(getpid()))).string();
    fs::create_directories(D);
    for (int I = 0; I < kEach; ++I) {
      TBitmap B(640, 480, pf24bit);
      for (int Y = 0; Y < 480; ++Y) {
        uint8_t* Row = B.ScanLine(Y);
        for (int X = 0; X < 640; ++X) {
          Row[X * 3] = uint8_t(X * 255 / 640);
          Row[X * 3 + 1] = uint8_t(Y * 255 / 480);
          Row[X * 3 + 2] = uint8_t((X + Y + I * 7) & 255);
        }
      }
      B.Canvas().Brush().SetColor(RGB(200, 30, 30));
      B.Canvas().FillRect(TRect{I, I, I + 120, I + 90});
      TJPEGImage J;
      J.SetCompressionQuality(85);
      J.Assign(B);
      F.push_back(D + "/pic" + std::to_string(I) + ".jpg");
      J.SaveToFile(F.back());
      TPngImage P;
      P.Assign(B);
      F.push_back(D + "/pic" + std::to_string(I) + ".png");
      P.SaveToFile(F.back());
    }
    return F;
  }();
  return Files;
}

double Seconds(const std::chrono::steady_clock::time_point& T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

void BM_ImagesToPdf(benchmark::State& State) {
  if (std::system("command -v img2pdf >/dev/null 2>&1") != 0) {
    State.SkipWithError("img2pdf is not installed");
    return;
  }
  const auto& In = Inputs();
  const std::string Dir = fs::path(In.front()).parent_path().string();
  std::string Cmd = "img2pdf";
  for (const std::string& F : In) Cmd += " '" + F + "'";
  Cmd += " -o '" + Dir + "/theirs.pdf' 2>/dev/null";
  double OursTotal = 0, TheirsTotal = 0;
  for (auto _ : State) {
    fs::remove(Dir + "/ours.pdf");
    const auto T0 = std::chrono::steady_clock::now();
    kvexport::ConvertImagesToPdf(In, Dir + "/ours.pdf");
    const double S = Seconds(T0);
    State.SetIterationTime(S);
    OursTotal += S;
    fs::remove(Dir + "/theirs.pdf");
    const auto T1 = std::chrono::steady_clock::now();
    if (std::system(Cmd.c_str()) != 0) {
      State.SkipWithError("img2pdf failed");
      return;
    }
    TheirsTotal += Seconds(T1);
  }
  const double N = static_cast<double>(State.iterations());
  State.counters["img2pdf_ms"] = TheirsTotal / N * 1000;
  State.counters["ratio_to_img2pdf"] = TheirsTotal > 0 ? OursTotal / TheirsTotal : 0;
  State.counters["ours_MB"] = static_cast<double>(fs::file_size(Dir + "/ours.pdf")) / 1e6;
  State.counters["img2pdf_MB"] = static_cast<double>(fs::file_size(Dir + "/theirs.pdf")) / 1e6;
}
BENCHMARK(BM_ImagesToPdf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
