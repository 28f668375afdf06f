// The batch run's merge beside qpdf on the same 200 corpus files: wall time
// and peak resident memory of each, each side run in a child process of its
// own so that its peak is its own. Inputs: the first 200 files of the corpus
// that qpdf checks as sound, unencrypted, and that our reader opens.
//   batch_merge_bench [count]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"

using vellumo::TkvPDFDocument;
using namespace vellumo::app;
namespace fs = std::filesystem;

namespace {

// Chooses the input files in the parent, then runs our merge, qpdf's merge of the same files and a
// rotate run, each in a forked child through InChild. A child works on a copy of the parent's
// memory, so what comes back is its exit status, the usage wait4 reports and the files it leaves
// in the output folder. The parent therefore counts pages and checks the merge from disk, while
// the rotate child prints its own memory samples. The folder is removed last, after those reads.
const std::string kCorpus = [] {
  if (const char* Env = std::getenv("VELLUMO_CORPUS_DIR")) return std::string(Env) + "/qpdf";
  // Without the variable the corpus is looked for beside the source tree: /w/kit/bench/x.cpp leads
  // to /w/shared/corpus/qpdf.
  return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "shared" / "corpus" /
          "qpdf")
      .string();
}();

// The second field of statm counts pages, so 1000 resident pages of 4096 bytes give 1000 * 4 =
// 4000 KiB.
long ResidentKiB() {
  std::ifstream S("/proc/self/statm");
  long Size = 0, Resident = 0;
  S >> Size >> Resident;
  return Resident * (sysconf(_SC_PAGESIZE) / 1024);
}

class TQuietHost : public TBatchHost {
 public:
  void LogClear() override {}
  void LogShow() override {}
  void LogClose() override {}
  void LogWrite(const std::string& T, TColor C, bool) override {
    if (C == clRed) std::fprintf(stderr, "%s", T.c_str());
    // Each file starts after the batch document of the last one was reset.
    if (Rss && T.rfind("Loading file", 0) == 0) Rss->push_back(ResidentKiB());
  }
  void LogSetStatus(const std::string&, TColor) override {}
  void SetBusy(bool) override {}
  bool AskPassword(const std::string&, std::string&) override { return false; }
  bool AskYesNo(const std::string&) override { return true; }
  void ShowMessage(const std::string& T, TMessageKind) override {
    std::fprintf(stderr, "%s\n", T.c_str());
  }
  void Pause(int) override {}
  void ProcessMessages() override {}
  // Not owned. Null in the merge run, which then takes no samples; the vector must outlive the
  // batch run that logs to this host.
  std::vector<long>* Rss = nullptr;
  std::string TimeText() override { return ""; }
  void OpenFolder(const std::string&) override {}
};

struct TResult {
  double Seconds = 0;
  long PeakKiB = 0;
  int Status = -1;
};

template <class F>
TResult InChild(F Body) {
  const auto T0 = std::chrono::steady_clock::now();
  // Text still buffered at the fork would be copied into the child and printed a second time by
  // the child's own flush.
  std::fflush(stdout);
  const pid_t Pid = fork();
  if (Pid == 0) {
    const int Rc = Body();
    std::fflush(stdout);
    // _exit skips the exit handlers and static destructors inherited from the parent; it does not
    // flush stdio either, hence the flush before it.
    _exit(Rc);
  }
  int Status = 0;
  rusage Use{};
  // The usage covers the child and the descendants it waited for, so qpdf is counted even when the
  // shell runs it as a separate process. On Linux ru_maxrss is in KiB.
  wait4(Pid, &Status, 0, &Use);
  TResult R;
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  R.PeakKiB = Use.ru_maxrss;
  // A child ended by a signal has no exit code and gives -1.
  R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return R;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t Count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  std::ifstream Manifest(kCorpus + "/MANIFEST.tsv");
  if (!Manifest) {
    std::fprintf(stderr, "corpus not found at %s\n", kCorpus.c_str());
    return 0;
  }
  std::vector<std::string> Files;
  std::string Line;
  std::getline(Manifest, Line);
  // Count limits the accepted files, not the manifest lines read; a shorter manifest simply gives
  // fewer files.
  while (Files.size() < Count && std::getline(Manifest, Line)) {
    std::istringstream L(Line);
    std::string Name, Bytes, Check, Enc;
    std::getline(L, Name, '\t');
    std::getline(L, Bytes, '\t');
    std::getline(L, Check, '\t');
    std::getline(L, Enc, '\t');
    if (Check != "ok" || Enc != "-") continue;
    const std::string Path = kCorpus + "/" + Name;
    try {
      TkvPDFDocument D;
      // Opened in the parent, outside the timed runs; a refusal, an exception or a document
      // without pages drops the file.
      if (!D.LoadFromFile(Path, "") || D.GetPageCount() < 1) continue;
    } catch (const std::exception&) {
      continue;
    }
    Files.push_back(Path);
  }
  const std::string Out =
      (fs::temp_directory_path() / ("vellumo_batch_merge_" + std::to_string(getpid()))).string();
  fs::create_directories(Out + "/ours");
  fs::create_directories(Out + "/qpdf");

  const TResult Ours = InChild([&] {
    TQuietHost Host;
    TTranslationTable Table;
    TOutputState State;
    State.OutputFolder = Out + "/ours";
    State.Host = &Host;
    TkvPDFDocument Doc;
    TBatchRun Run(Host, Table, State, Doc);
    Run.SetPauses(0, 0, 0);
    TBatchOptions O;
    O.Page = pgMergePDF;
    O.OpenOutputFolder = false;
    return Run.Run(Files, O) ? 0 : 1;
  });
  std::string Cmd = "qpdf --empty --pages";
  for (const auto& F : Files) Cmd += " '" + F + "'";
  Cmd += " -- '" + Out + "/qpdf/merged.pdf' >/dev/null 2>&1";
  const TResult Qpdf = InChild([&] {
    execl("/bin/sh", "sh", "-c", Cmd.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails, since on success the shell replaces this process.
    return 127;
  });
  auto Pages = [](const std::string& F) {
    std::string R;
    if (FILE* P = popen(("qpdf --show-npages '" + F + "' 2>/dev/null").c_str(), "r")) {
      char B[64] = {};
      if (fgets(B, sizeof B, P)) R = B;
      pclose(P);
    }
    while (!R.empty() && R.back() == '\n') R.pop_back();
    return R;
  };
  std::printf("merge of %zu corpus files\n", Files.size());
  std::printf("  batch run: %.3f s, peak %ld KiB, exit %d, %s pages\n", Ours.Seconds, Ours.PeakKiB,
              Ours.Status, Pages(Out + "/ours/new_merged.pdf").c_str());
  std::printf("  qpdf:      %.3f s, peak %ld KiB, exit %d, %s pages\n", Qpdf.Seconds, Qpdf.PeakKiB,
              Qpdf.Status, Pages(Out + "/qpdf/merged.pdf").c_str());
  const int Check =
      std::system(("qpdf --check '" + Out + "/ours/new_merged.pdf' >/dev/null 2>&1").c_str());
  std::printf("  qpdf --check of our output: exit %d\n",
              WIFEXITED(Check) ? WEXITSTATUS(Check) : -1);
  std::printf("  ratio_to_qpdf %.2f (time), %.2f (memory)\n", Ours.Seconds / Qpdf.Seconds,
              static_cast<double>(Ours.PeakKiB) / static_cast<double>(Qpdf.PeakKiB));
  // Memory over a per-file run (rotate every input): the resident size at the
  // start of file 1, of the middle file and of the last file.
  const TResult Loop = InChild([&] {
    TQuietHost Host;
    std::vector<long> Rss;
    Host.Rss = &Rss;
    TTranslationTable Table;
    TOutputState State;
    State.OutputFolder = Out + "/ours";
    State.AskBeforeOverwriting = false;
    State.Host = &Host;
    TkvPDFDocument Doc;
    TBatchRun Run(Host, Table, State, Doc);
    Run.SetPauses(0, 0, 0);
    TBatchOptions O;
    O.Page = pgRotate;
    O.OpenOutputFolder = false;
    std::vector<std::string> Twice = Files;
    // The second pass repeats the first in the same order: with 200 inputs and one sample per
    // file, the middle sample is Rss[200], file 201, which is file 1 again. Growth from there to
    // the end is not due to new inputs.
    Twice.insert(Twice.end(), Files.begin(), Files.end());
    Run.Run(Twice, O);
    if (!Rss.empty())
      std::printf(
          "  rotate of %zu files: resident %ld KiB at file 1, %ld at file %zu, %ld at file %zu\n",
          Twice.size(), Rss.front(), Rss[Rss.size() / 2], Rss.size() / 2 + 1, Rss.back(),
          Rss.size());
    return 0;
  });
  std::printf("  rotate run: %.3f s, peak %ld KiB\n", Loop.Seconds, Loop.PeakKiB);
  std::error_code Ec;
  // The error_code overload does not throw on a file system error, so a failed clean-up leaves the
  // exit code at 0.
  fs::remove_all(Out, Ec);
  return 0;
}
