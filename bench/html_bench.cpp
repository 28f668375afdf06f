// HTML engine: loading, laying out and paging a 1 MB document of plain paragraphs into one
// metafile per page, beside LibreOffice's conversion of the same file to PDF, measured in
// the same run. Each side's peak memory is measured in a child process of its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "html/viewer/HtmlPane.h"

using namespace vellumo;
using namespace vellumo::html;

namespace {

const std::string& DocumentPath() {
  static const std::string Path = [] {
    const char* Tmp = std::getenv("TMPDIR");
    std::string Dir = std::string(Tmp && *Tmp ? Tmp : "/tmp") + "/vellumo_html_bench_" + std::to_string(getpid());
    std::string Cmd = "mkdir -p '" + Dir + "'";
    if (std::system(Cmd.c_str()) != 0) return std::string();
    std::string Html = "<html><head><title>Bench</title></head><body>\n";
    static const char* Words[] = {"archive", "record", "council", "minutes", "reading", "volume", "catalogue",
                                  "clerk",   "page",   "year",    "copies",  "request", "weekday", "town"};
    unsigned Seed = 7;
    while (Html.size() < (1u << 20)) {
      Html += "<p>";
      for (int W = 0; W < 90; ++W) {
        Seed = Seed * 1103515245u + 12345u;
        Html += Words[(Seed >> 16) % 14];
        Html += W % 15 == 14 ? ". " : " ";
      }
      Html += "</p>\n";
    }
    Html += "</body></html>\n";
    std::ofstream(Dir + "/bench.htm", std::ios::binary) << Html;
    return Dir + "/bench.htm";
  }();
  return Path;
}

size_t Convert() {
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(DocumentPath());
  auto Pages = P.MakePagedMetaFiles(642, 971);
  return Pages ? Pages->size() : 0;
}

// Runs F in a child process; its peak resident memory in megabytes and its wall time.
template <class F>
double ChildPeakMB(F&& Work, double& Seconds) {
  auto T0 = std::chrono::steady_clock::now();
  pid_t Pid = fork();
  if (Pid == 0) _exit(Work());
  int Status = 0;
  rusage U{};
  wait4(Pid, &Status, 0, &U);
  Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  return U.ru_maxrss / 1024.0;
}

void BM_HtmlLayoutAndPage1MB(benchmark::State& State) {
  if (DocumentPath().empty()) return State.SkipWithError("no temporary folder");
  size_t Pages = 0;
  for (auto _ : State) Pages = Convert();
  double Seconds = 0;
  State.counters["pages"] = double(Pages);
  State.counters["peak_MB"] = ChildPeakMB([] { return Convert() > 0 ? 0 : 1; }, Seconds);
}
BENCHMARK(BM_HtmlLayoutAndPage1MB)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LibreOfficeToPdf1MB(benchmark::State& State) {
  if (std::system("command -v soffice > /dev/null 2>&1") != 0) return State.SkipWithError("soffice not installed");
  std::string Path = DocumentPath();
  std::string Dir = Path.substr(0, Path.rfind('/'));
  std::string Cmd = "cd '" + Dir + "' && exec soffice -env:UserInstallation=file://" + Dir +
                    "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export "
                    "bench.htm > /dev/null 2>&1";
  // A first run makes the profile, so that the measured runs are conversions only.
  if (std::system(Cmd.c_str()) != 0) return State.SkipWithError("conversion failed");
  double Peak = 0, Seconds = 0;
  for (auto _ : State) {
    Peak = ChildPeakMB([&] { return std::system(Cmd.c_str()) == 0 ? 0 : 1; }, Seconds);
    State.SetIterationTime(Seconds);
  }
  State.counters["peak_MB"] = Peak;
}
BENCHMARK(BM_LibreOfficeToPdf1MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
