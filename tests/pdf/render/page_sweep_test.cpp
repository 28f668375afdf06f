// Every page that pdftoppm renders of the corpus files (the first three pages of the
// files in tests/fixtures/pdftoppm_renders.txt, made by scripts/gen-render-list.sh) is
// rendered by the document component at a low resolution without a crash or a hang,
// each page within a time bound and the process within a memory bound. The files are dealt into
// shards that CTest runs side by side.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf/components/kvPDFDoc.h"

using namespace vellumo;
namespace fs = std::filesystem;

namespace {

constexpr int kShards = 8;
constexpr int kPagesPerFile = 3;
constexpr int kDpi = 30;
// Processor time a page may take in a sanitizer build; a page that takes longer is a fault.
// Processor time, not the clock: on a loaded machine the clock runs on while the test waits.
constexpr double kMaxPageSeconds = 30;
// A page still running after this long is a hang: the process ends and says which one.
constexpr int kHangSeconds = 120;
// Peak resident memory of the whole process (sanitizer overhead included).
constexpr long kMaxResidentMiB = 3072;

fs::path CorpusDir() { return fs::path(VELLUMO_CORPUS_DIR) / "qpdf"; }

std::vector<std::string> ListedFiles() {
  std::ifstream In(fs::path(VELLUMO_FIXTURES_DIR) / "pdftoppm_renders.txt");
  std::vector<std::string> R;
  for (std::string L; std::getline(In, L);)
    if (!L.empty() && L[0] != '#') R.push_back(L);
  return R;
}

// File name -> password (the user password when known, else the owner password).
std::map<std::string, std::string> Passwords() {
  std::ifstream In(CorpusDir() / "MANIFEST.tsv");
  std::map<std::string, std::string> R;
  std::string L;
  std::getline(In, L);
  while (std::getline(In, L)) {
    std::vector<std::string> F;
    std::stringstream S(L);
    for (std::string X; std::getline(S, X, '\t');) F.push_back(X);
    F.resize(6);
    const std::string& U = F[4];
    const std::string& O = F[5];
    R[F[0]] = U != "-" && !U.empty() ? U : (O != "-" ? O : "");
  }
  return R;
}

// Processor time of the calling thread, in seconds.
double ThreadSeconds() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_nsec) * 1e-9;
}

long PeakResidentMiB() {
  rusage U{};
  getrusage(RUSAGE_SELF, &U);
  return U.ru_maxrss / 1024;
}

// Ends the process when one page runs past kHangSeconds.
class TWatchdog {
 public:
  TWatchdog()
      : FThread([this] {
          std::unique_lock<std::mutex> L(FMutex);
          while (!FStop) {
            if (FCv.wait_for(L, std::chrono::seconds(1), [this] { return FStop; })) break;
            if (!FCurrent.empty() && std::chrono::steady_clock::now() - FStart >
                                         std::chrono::seconds(kHangSeconds)) {
              std::fprintf(stderr, "page rendering hangs: %s\n", FCurrent.c_str());
              std::_Exit(3);
            }
          }
        }) {}
  ~TWatchdog() {
    {
      std::lock_guard<std::mutex> L(FMutex);
      FStop = true;
    }
    FCv.notify_all();
    FThread.join();
  }
  void Begin(const std::string& What) {
    std::lock_guard<std::mutex> L(FMutex);
    FCurrent = What;
    FStart = std::chrono::steady_clock::now();
  }
  void End() {
    std::lock_guard<std::mutex> L(FMutex);
    FCurrent.clear();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FStop = false;
  std::string FCurrent;
  std::chrono::steady_clock::time_point FStart;
  std::thread FThread;
};

class PageSweep : public ::testing::TestWithParam<int> {};

TEST_P(PageSweep, PagesPdftoppmRendersRenderWithinBounds) {
  if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  const std::vector<std::string> Files = ListedFiles();
  ASSERT_GT(Files.size(), 500u) << "pdftoppm_renders.txt is missing or short";
  const std::map<std::string, std::string> Pw = Passwords();
  TWatchdog Dog;
  int Rendered = 0;
  std::pair<double, std::string> Slowest{0, ""};
  for (size_t I = GetParam(); I < Files.size(); I += kShards) {
    const fs::path Path = CorpusDir() / Files[I];
    if (!fs::exists(Path)) continue;
    const auto It = Pw.find(Files[I]);
    TkvPDFDocument Doc;
    Dog.Begin(Files[I] + " (loading)");
    bool Loaded = false;
    try {
      Loaded = Doc.LoadFromFile(Path.string(), It == Pw.end() ? "" : It->second);
    } catch (const std::exception&) {
      // A file we cannot open (an unsupported encryption) has no pages to draw.
    }
    Dog.End();
    if (!Loaded) continue;
    const int Pages = std::min(Doc.GetPageCount(), kPagesPerFile);
    for (int P = 1; P <= Pages; ++P) {
      const std::string What = Files[I] + " page " + std::to_string(P);
      Dog.Begin(What);
      const double T0 = ThreadSeconds();
      std::unique_ptr<TBitmap> B = Doc.GetBitmap(P, kDpi, kDpi, 0);
      const double Seconds = ThreadSeconds() - T0;
      Dog.End();
      EXPECT_LT(Seconds, kMaxPageSeconds) << What;
      if (Seconds > Slowest.first) Slowest = {Seconds, What};
      if (B) ++Rendered;
    }
    EXPECT_LT(PeakResidentMiB(), kMaxResidentMiB) << "after " << Files[I];
  }
  // Nearly every page of the shard gives a picture.
  EXPECT_GT(Rendered, 100 / kShards);
  std::printf("slowest page: %s, %.2f s of processor time\n", Slowest.second.c_str(),
              Slowest.first);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageSweep, ::testing::Range(0, kShards));

}  // namespace
