// Opening and fully rewriting a large PDF file: the kit's document load and
// full save beside `qpdf in.pdf out.pdf` on the same file, in the same run.
// The input is built from the corpus with `qpdf --empty --pages`, so that it
// has many pages, fonts, images and content streams. Compare the real times
// of the two runs (the kit's counter "ratio_to_qpdf" gives it directly), and
// their peak memory: "rss_mb" is the highest resident size of this process
// during one load and save (the peak is reset before each), "qpdf_rss_mb"
// that of the qpdf process, both in MiB.
// Figure: our load and save in process and warm beside qpdf as a cold process;
// the like-for-like figures are the rewrite jobs of scripts/bench.sh.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"

using namespace vellumo;

namespace {

// The corpus beside the project (../shared/corpus), or $VELLUMO_CORPUS_DIR.
const std::string kCorpus = [] {
  if (const char* Env = std::getenv("VELLUMO_CORPUS_DIR")) return std::string(Env) + "/qpdf";
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "shared" /
          "corpus" / "qpdf")
      .string();
}();

std::string TempFile(const char* Name) {
  return "/tmp/vellumo_rewrite_bench_" + std::to_string(getpid()) + "_" + Name;
}

int Pages(const std::string& Path) {
  FILE* P = popen(("qpdf --show-npages '" + Path + "' 2>/dev/null").c_str(), "r");
  if (!P) return -1;
  char Buf[64] = {};
  const size_t N = fread(Buf, 1, sizeof Buf - 1, P);
  pclose(P);
  return N ? std::atoi(Buf) : -1;
}

// The large input: every unencrypted corpus file with pages that qpdf reads
// without errors, concatenated page by page (built once per run).
const std::string& BigFile() {
  static const std::string Path = [] {
    const std::string Out = TempFile("big.pdf");
    std::ifstream M(kCorpus + "/MANIFEST.tsv");
    std::string Line, Files;
    std::getline(M, Line);
    int Count = 0;
    while (std::getline(M, Line)) {
      std::istringstream F(Line);
      std::string Name, Bytes, Check, R;
      std::getline(F, Name, '\t');
      std::getline(F, Bytes, '\t');
      std::getline(F, Check, '\t');
      std::getline(F, R, '\t');
      if (Check != "ok" || R != "-") continue;
      const std::string Path = kCorpus + "/" + Name;
      // A file without pages would stop the merge.
      if (Pages(Path) <= 0) continue;
      Files += " '" + Path + "'";
      ++Count;
    }
    const std::string Cmd = "qpdf --empty --pages" + Files + " -- '" + Out + "' 2>/dev/null";
    const int Rc = std::system(Cmd.c_str());
    (void)Rc;
    return std::filesystem::exists(Out) ? Out : std::string();
  }();
  return Path;
}

// Starts the peak resident size of this process afresh (Linux: writing 5 to
// clear_refs resets VmHWM); false where that is refused.
bool ResetPeakRss() {
  std::ofstream F("/proc/self/clear_refs");
  F << "5";
  F.flush();
  return static_cast<bool>(F);
}

// The peak resident size of this process in MiB: VmHWM, which ResetPeakRss
// resets; else the lifetime peak getrusage reports.
double PeakRssMb() {
  std::ifstream F("/proc/self/status");
  std::string Line;
  while (std::getline(F, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::atof(Line.c_str() + 6) / 1024.0;
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return static_cast<double>(U.ru_maxrss) / 1024.0;
}

struct TQpdfRun {
  double Seconds = 0;
  double RssMb = 0;
};

extern "C" char** environ;

// Runs `qpdf In Out` as a child process; its wall time and peak resident size.
TQpdfRun RunQpdf(const std::string& In, const std::string& Out) {
  TQpdfRun R;
  std::string A0 = "qpdf", A1 = In, A2 = Out;
  char* Argv[] = {A0.data(), A1.data(), A2.data(), nullptr};
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto T0 = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, "qpdf", &Actions, nullptr, Argv, environ) == 0) {
    int Status = 0;
    rusage U{};
    if (wait4(Pid, &Status, 0, &U) == Pid) R.RssMb = static_cast<double>(U.ru_maxrss) / 1024.0;
  }
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  posix_spawn_file_actions_destroy(&Actions);
  return R;
}

const TQpdfRun& QpdfReference() {
  static const TQpdfRun Run = [] {
    const std::string Out = TempFile("qpdf_out.pdf");
    const TQpdfRun R = RunQpdf(BigFile(), Out);
    std::remove(Out.c_str());
    return R;
  }();
  return Run;
}

void BM_KitRewrite(benchmark::State& State) {
  if (BigFile().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Out = TempFile("kit_out.pdf");
  int32_t Pages = 0;
  double Total = 0, PeakMb = 0;
  for (auto _ : State) {
    ResetPeakRss();
    const auto T0 = std::chrono::steady_clock::now();
    TkvPDDocument D;
    D.LoadDocument(BigFile());
    Pages = D.PageCount();
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Out, F);
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    PeakMb = std::max(PeakMb, PeakRssMb());
  }
  std::remove(Out.c_str());
  State.counters["pages"] = Pages;
  State.counters["bytes_in"] = static_cast<double>(std::filesystem::file_size(BigFile()));
  State.counters["ratio_to_qpdf"] =
      Total / static_cast<double>(State.iterations()) / QpdfReference().Seconds;
  State.counters["rss_mb"] = PeakMb;
  State.counters["qpdf_rss_mb"] = QpdfReference().RssMb;
}

void BM_QpdfRewrite(benchmark::State& State) {
  if (BigFile().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Out = TempFile("qpdf_out.pdf");
  double PeakMb = 0;
  for (auto _ : State) PeakMb = std::max(PeakMb, RunQpdf(BigFile(), Out).RssMb);
  std::remove(Out.c_str());
  State.counters["qpdf_rss_mb"] = PeakMb;
}

BENCHMARK(BM_KitRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
