// JBIG2 decoding speed: a scanned A4 page at 300 dpi (2480 x 3508 pixels of text-like
// shapes), coded as one generic region by the tests' JBIG2 encoder, decoded through the
// conversion framework's decoder (convert/pdf/jbig2/) beside the kit's decoder in the same
// run, and beside jbig2dec as a whole process on the same data. The framework's goal is at
// most 1.05 of the kit's time; the ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "bench/CpuTimes.h"
#include "convert/pdf/jbig2/kvConvJBIG2Decoder.h"
#include "pdf/render/jbig2/JBIG2Decoder.h"
#include "tests/pdf/render/JBIG2TestEncoder.h"

namespace {

using namespace jbig2test;

const Bytes& Page() {
  static const Bytes P = [] {
    const int W = 2480, H = 3508;
    const Bitmap Pic = MakePicture(W, H, 300, 4000, 1);
    GenericOpts O;
    O.Template = 0;
    O.TPGDON = true;
    O.Nominal();
    return Cat({Segment(0, 48, 1, {}, PageInfo(W, H)),
                Segment(1, 38, 1, {}, GenericRegionData(Pic, 0, 0, 0, O)),
                Segment(2, 49, 1, {}, {})});
  }();
  return P;
}

using benchcpu::CpuSeconds;
using benchcpu::Seconds;

template <class Decode>
void Run(benchmark::State& State, const char* Name, Decode&& ADecode) {
  const Bytes& P = Page();
  int64_t N = 0;
  const double Start = CpuSeconds();
  for (auto _ : State) {
    benchmark::DoNotOptimize(ADecode(P));
    ++N;
  }
  if (N > 0) Seconds()[Name] = (CpuSeconds() - Start) / double(N);
  State.counters["coded_KB"] = double(P.size()) / 1e3;
}

void BM_FrameworkJBIG2A4Page(benchmark::State& State) {
  Run(State, "framework", [](const Bytes& P) {
    vellumo::kvconv::TkvJBIG2Decoder D(P, false, nullptr);
    size_t Sum = 0;
    for (int32_t B = D.GetChar(); B >= 0; B = D.GetChar()) Sum += size_t(B);
    return Sum;
  });
}

void BM_KitJBIG2A4Page(benchmark::State& State) {
  Run(State, "kit", [](const Bytes& P) {
    vellumo::TkvJBIG2Decoder D(P, nullptr, false);
    size_t Sum = 0;
    for (int32_t B = D.GetChar(); B >= 0; B = D.GetChar()) Sum += size_t(B);
    return Sum;
  });
}

// jbig2dec as a process (start-up included), writing a PBM file; wall-clock time.
void BM_Jbig2decA4Page(benchmark::State& State) {
  const std::string In = "/tmp/vellumo_jbig2_bench.jb2", Out = "/tmp/vellumo_jbig2_bench.pbm";
  WriteFile(In, Page());
  const std::string Cmd = "jbig2dec -q -e -t pbm -o " + Out + " " + In + " >/dev/null 2>&1";
  for (auto _ : State)
    if (std::system(Cmd.c_str()) != 0) {
      State.SkipWithError("jbig2dec failed");
      break;
    }
  std::remove(In.c_str());
  std::remove(Out.c_str());
}

}  // namespace

BENCHMARK(BM_FrameworkJBIG2A4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KitJBIG2A4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jbig2decA4Page)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& S = Seconds();
  if (S.count("framework") && S.count("kit") && S["kit"] > 0)
    std::printf("JBIG2 A4 page: framework %.1f ms, kit %.1f ms (CPU), ratio %.2f (goal <= 1.05)\n",
                S["framework"] * 1e3, S["kit"] * 1e3, S["framework"] / S["kit"]);
  return 0;
}
