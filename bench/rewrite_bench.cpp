// Opening and fully rewriting a large PDF file: the kit's document load and
// full save beside `qpdf in.pdf out.pdf` on the same file, in the same run.
// The input is built from the corpus with `qpdf --empty --pages`, so that it
// has many pages, fonts, images and content streams. Compare the real times
// of the two runs (the kit's counter "ratio_to_qpdf" gives it directly).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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

double QpdfSeconds() {
  static const double Seconds = [] {
    const std::string Out = TempFile("qpdf_out.pdf");
    const auto T0 = std::chrono::steady_clock::now();
    const int Rc = std::system(("qpdf '" + BigFile() + "' '" + Out + "' 2>/dev/null").c_str());
    (void)Rc;
    const double S = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    std::remove(Out.c_str());
    return S;
  }();
  return Seconds;
}

void BM_KitRewrite(benchmark::State& State) {
  if (BigFile().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Out = TempFile("kit_out.pdf");
  int32_t Pages = 0;
  double Total = 0;
  for (auto _ : State) {
    const auto T0 = std::chrono::steady_clock::now();
    TkvPDDocument D;
    D.LoadDocument(BigFile());
    Pages = D.PageCount();
    TkvPDSaveFlags F;
    F.Full = true;
    D.SaveDocument(Out, F);
    Total += std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  }
  std::remove(Out.c_str());
  State.counters["pages"] = Pages;
  State.counters["bytes_in"] = static_cast<double>(std::filesystem::file_size(BigFile()));
  State.counters["ratio_to_qpdf"] = Total / static_cast<double>(State.iterations()) / QpdfSeconds();
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  State.counters["max_rss_mb"] = static_cast<double>(U.ru_maxrss) / 1024.0;
}

void BM_QpdfRewrite(benchmark::State& State) {
  if (BigFile().empty()) {
    State.SkipWithError("the corpus or qpdf is missing");
    return;
  }
  const std::string Out = TempFile("qpdf_out.pdf");
  for (auto _ : State) {
    const int Rc = std::system(("qpdf '" + BigFile() + "' '" + Out + "' 2>/dev/null").c_str());
    benchmark::DoNotOptimize(Rc);
  }
  std::remove(Out.c_str());
}

BENCHMARK(BM_KitRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QpdfRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
