// Page copy speed beside qpdf, on the same inputs in the same run, both sides
// writing their result files:
//  - merge: 200 files of 10 pages each into one file
//    (qpdf --empty --pages f1 f2 ... -- out.pdf);
//  - split: a 200-page file into 200 single-page files (qpdf --split-pages).
// Inputs are made with qpdf from the corpus file 11-pages.pdf. Our side loads
// the files, copies the pages with every object they reach into the target
// documents and saves each target in full. Each iteration runs our job and
// then qpdf's, so both meet the same load; the counter "ratio_to_qpdf" is our
// real time divided by qpdf's (below 1: we are faster), "qpdf_ms" qpdf's time.
// Figure: our page copy in process (one small text file, no images) beside
// qpdf as a process, so the ratio leaves out our start-up; the like-for-like
// figures, on image files too, are the merge and split jobs of scripts/bench.sh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "platform/rtl/Classes.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 200;

// The corpus beside the project (../shared/corpus), or $VELLUMO_CORPUS_DIR.
const std::string kCorpus = [] {
  if (const char* Env = std::getenv("VELLUMO_CORPUS_DIR")) return std::string(Env) + "/qpdf";
  return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus" /
          "qpdf")
      .string();
}();

int Run(const std::string& Cmd) { return std::system((Cmd + " 2>/dev/null").c_str()); }

// The inputs, made once per run; empty when the corpus or qpdf is missing.
const std::string& WorkDir() {
  static const std::string Dir = [] {
    const std::string D =
        (fs::temp_directory_path() / ("vellumo_merge_bench_" + std::to_string(getpid()))).string();
    fs::create_directories(D);
    fs::create_directories(D + "/ours");
    fs::create_directories(D + "/qpdf");
    const std::string Src = kCorpus + "/11-pages.pdf";
    if (Run("qpdf --empty --pages '" + Src + "' 1-10 -- '" + D + "/ten.pdf'") != 0)
      return std::string();
    std::string Pages;
    for (int I = 0; I < 20; ++I) Pages += " '" + D + "/ten.pdf'";
    if (Run("qpdf --empty --pages" + Pages + " -- '" + D + "/big.pdf'") != 0) return std::string();
    for (int I = 0; I < kFiles; ++I)
      fs::copy_file(D + "/ten.pdf", D + "/in" + std::to_string(I) + ".pdf");
    return D;
  }();
  return Dir;
}

std::string Input(int I) { return WorkDir() + "/in" + std::to_string(I) + ".pdf"; }

double Seconds(const std::chrono::steady_clock::time_point& T0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
}

std::string MergeCommand() {
  std::string Cmd = "qpdf --empty --pages";
  for (int I = 0; I < kFiles; ++I) Cmd += " '" + Input(I) + "'";
  return Cmd + " -- '" + WorkDir() + "/qpdf/merged.pdf'";
}

std::string SplitCommand() {
  return "qpdf --split-pages '" + WorkDir() + "/big.pdf' '" + WorkDir() + "/qpdf/page-%d.pdf'";
}

// Empties an output folder. The files of the last run are removed untimed,
// so both sides create their files afresh instead of truncating old ones
// (which on ext4 forces a write-back at close that would dominate the split).
void Clear(const std::string& Dir) {
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
  fs::create_directories(Dir, Ec);
}

// Runs Ours and the qpdf command in turn, once per iteration, so that both
// meet the same load on the machine; the benchmark's time is ours alone.
template <class TJob>
void Compare(benchmark::State& State, TJob Ours, const std::string& QpdfCmd) {
  double OursTotal = 0, QpdfTotal = 0;
  for (auto _ : State) {
    Clear(WorkDir() + "/ours");
    const auto T0 = std::chrono::steady_clock::now();
    Ours();
    const double S = Seconds(T0);
    State.SetIterationTime(S);
    OursTotal += S;
    Clear(WorkDir() + "/qpdf");
    const auto T1 = std::chrono::steady_clock::now();
    Run(QpdfCmd);
    QpdfTotal += Seconds(T1);
  }
  const double N = static_cast<double>(State.iterations());
  State.counters["qpdf_ms"] = QpdfTotal / N * 1000;
  State.counters["ratio_to_qpdf"] = QpdfTotal > 0 ? OursTotal / QpdfTotal : 0;
}

// A document of no pages, read from memory.
// A document without pages to copy into: the kit's blank document less its one page.
std::unique_ptr<TkvPDDocument> EmptyDocument() {
  auto D = std::make_unique<TkvPDDocument>();
  D->NewDocument(0, 0, 612, 792);
  D->DeletePage(1);
  return D;
}

void SaveFull(TkvPDDocument& D, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  D.SaveDocument(File, F);
}

void BM_MergeOurs(benchmark::State& State) {
  if (WorkDir().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Out = WorkDir() + "/ours/merged.pdf";
  int32_t Pages = 0;
  Compare(
      State,
      [&] {
        auto Target = EmptyDocument();
        std::vector<std::unique_ptr<TkvPDDocument>> Sources;
        for (int I = 0; I < kFiles; ++I) {
          Sources.push_back(std::make_unique<TkvPDDocument>());
          Sources.back()->LoadDocument(Input(I));
          Target->MergeDocs(*Sources.back());
        }
        Pages = Target->PageCount();
        SaveFull(*Target, Out);
      },
      MergeCommand());
  State.counters["pages"] = Pages;
  State.counters["bytes_out"] = static_cast<double>(fs::file_size(Out));
  State.counters["qpdf_bytes_out"] =
      static_cast<double>(fs::file_size(WorkDir() + "/qpdf/merged.pdf"));
}

void BM_MergeQpdf(benchmark::State& State) {
  if (WorkDir().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Cmd = MergeCommand();
  for (auto _ : State) {
    State.PauseTiming();
    Clear(WorkDir() + "/qpdf");
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Cmd));
  }
}

void BM_SplitOurs(benchmark::State& State) {
  if (WorkDir().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  int32_t Files = 0;
  Compare(
      State,
      [&] {
        TkvPDDocument Source;
        Source.LoadDocument(WorkDir() + "/big.pdf");
        const int32_t N = Source.PageCount();
        for (int32_t P = 1; P <= N; ++P) {
          auto Target = EmptyDocument();
          Target->InsertPages(0, Source, P, 1);
          SaveFull(*Target, WorkDir() + "/ours/page-" + std::to_string(P) + ".pdf");
        }
        Files = N;
      },
      SplitCommand());
  State.counters["files"] = Files;
}

void BM_SplitQpdf(benchmark::State& State) {
  if (WorkDir().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Cmd = SplitCommand();
  for (auto _ : State) {
    State.PauseTiming();
    Clear(WorkDir() + "/qpdf");
    State.ResumeTiming();
    benchmark::DoNotOptimize(Run(Cmd));
  }
}

}  // namespace

BENCHMARK(BM_MergeOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_MergeQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitOurs)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SplitQpdf)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!WorkDir().empty()) {
    std::error_code Ec;
    fs::remove_all(WorkDir(), Ec);
  }
  return 0;
}
