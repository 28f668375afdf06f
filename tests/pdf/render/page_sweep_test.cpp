// Every page that pdftoppm renders of the corpus files (the first three pages of the
// files in tests/fixtures/pdftoppm_renders.txt, made by scripts/gen-render-list.sh) is
// rendered by the document component at a low resolution without a crash or a hang,
// each page within a time bound and the process within a memory bound, and compared with
// pdftoppm's rendering at the same resolution. A file that does not load, a page that
// gives no picture or a blank one where pdftoppm's is not, and a page that differs from
// pdftoppm's beyond the tolerance fail by name, unless the table below names the file with
// the reason. The files are dealt into shards that CTest runs side by side.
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
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/pdf/render/RenderCases.h"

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

// A pixel differs when a channel is off by more than this: pdftoppm and we anti-alias glyph
// and path edges differently and pick different substitutes for fonts that are not
// embedded, so only a real difference (a missing image, text or fill) counts.
constexpr int kChannelSlack = 64;
// The fraction of a page's pixels that may differ from pdftoppm's rendering: above the
// edge and substitute-face noise of text pages, well below a missing image or fill.
constexpr double kMaxDiffering = 0.08;

// Files we do not open, or pages ("file page N") known to differ from pdftoppm's, with the
// reason. Any other file that does not load and any other page that differs fails.
const std::map<std::string, std::string>& KnownDifferent() {
  static const std::string kAes256 = "AES-256 (revision 5 or 6) is not supported: it does not open";
  static const std::string kResampling =
      "an image fills the page and is scaled down differently (pdftoppm smooths it)";
  static const std::map<std::string, std::string> Known = {
      {"c-r5-in.pdf", kAes256},
      {"c-r6-in.pdf", kAes256},
      {"copied-positive-P.pdf", kAes256},
      {"encrypted-positive-P.pdf", kAes256},
      {"enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", kAes256},
      {"enc-XI-R6,V5,U=view,O=master.pdf", kAes256},
      {"enc-XI-R6,V5,U=view,attachments,cleartext-metadata.pdf", kAes256},
      {"enc-XI-R6,V5,U=wwwww,O=wwwww.pdf", kAes256},
      {"nontrivial-crypt-filter.pdf", kAes256},
      {"unfilterable-with-crypt.pdf", kAes256},
      {"deep-pages.pdf",
       "the last node of its 108-level tree lists itself and the one page object is listed "
       "nowhere: no page is reachable (qpdf and mutool report the loop; pdftoppm draws a "
       "1x1 page from Count)"},
      {"direct-pages.pdf",
       "its kids are direct dictionaries: pdftoppm gives a 1x1 page, we draw both"},
      {"incremental-3.pdf page 1",
       "the last update frees the page's content: blank here and in qpdf, pdftoppm rebuilds "
       "the table and shows it"},
      {"bad-jpeg.pdf page 1", "a damaged JPEG that libjpeg and our decoder recover differently"},
      {"bad-jpeg-out.pdf page 1",
       "a damaged JPEG that libjpeg and our decoder recover differently"},
      {"inline-images.pdf page 2", kResampling},
      {"name-pound-images.pdf page 1", kResampling},
      {"unsupported-optimization.pdf page 1", kResampling},
      {"pclm-in.pdf page 1", kResampling},
      {"pclm-out.pdf page 1", kResampling},
      {"png-filters.pdf page 3", kResampling},
      {"png-filters-decoded.pdf page 3", kResampling},
      {"png-filters-1-column.pdf page 1", kResampling},
      {"png-filters-1-column.pdf page 3", kResampling},
      {"png-filters-no-columns.pdf page 1", kResampling},
      {"png-filters-no-columns.pdf page 3", kResampling},
      {"png-filters-no-columns-decoded.pdf page 1", kResampling},
      {"png-filters-no-columns-decoded.pdf page 3", kResampling},
  };
  return Known;
}

bool IsKnown(const std::string& What) { return KnownDifferent().count(What) != 0; }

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
            if (!FCurrent.empty() &&
                std::chrono::steady_clock::now() - FStart > std::chrono::seconds(kHangSeconds)) {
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

TEST_P(PageSweep, PagesPdftoppmRendersRenderWithinBoundsAndLikePdftoppm) {
  if (!fs::is_directory(CorpusDir())) GTEST_SKIP() << "corpus not found at " << CorpusDir();
  const std::vector<std::string> Files = ListedFiles();
  ASSERT_GT(Files.size(), 500u) << "pdftoppm_renders.txt is missing or short";
  const std::map<std::string, std::string> Pw = Passwords();
  std::vector<std::string> Shard;
  for (size_t I = GetParam(); I < Files.size(); I += kShards)
    if (fs::exists(CorpusDir() / Files[I])) Shard.push_back(Files[I]);
  auto PasswordOf = [&](const std::string& F) {
    const auto It = Pw.find(F);
    return It == Pw.end() ? std::string() : It->second;
  };
  // pdftoppm's pages first, two at a time (the shards run side by side).
  const testsupport::TTempDir Scratch;
  std::vector<std::vector<testsupport::TRaster>> Theirs(Shard.size());
  std::vector<std::function<void()>> Jobs;
  for (size_t I = 0; I < Shard.size(); ++I)
    Jobs.push_back([&, I] {
      const std::string Path = (CorpusDir() / Shard[I]).string();
      for (int P = 1; P <= kPagesPerFile; ++P) {
        testsupport::TRaster R =
            testsupport::RenderPage(Path, P, Scratch.Path(), kDpi, PasswordOf(Shard[I]));
        if (R.Empty()) break;  // past the last page
        Theirs[I].push_back(std::move(R));
      }
    });
  testsupport::RunParallel(Jobs, 2);

  TWatchdog Dog;
  int Rendered = 0;
  std::pair<double, std::string> Slowest{0, ""};
  std::vector<std::string> Faults;
  for (size_t I = 0; I < Shard.size(); ++I) {
    const std::string& Name = Shard[I];
    const bool Known = IsKnown(Name);
    const fs::path Path = CorpusDir() / Name;
    TkvPDFDocument Doc;
    Dog.Begin(Name + " (loading)");
    bool Loaded = false;
    try {
      Loaded = Doc.LoadFromFile(Path.string(), PasswordOf(Name));
    } catch (const std::exception&) {
    }
    Dog.End();
    if (!Loaded) {
      if (!Known) Faults.push_back(Name + ": does not load");
      continue;
    }
    const int Pages = std::min(Doc.GetPageCount(), kPagesPerFile);
    if (Pages != int(Theirs[I].size()) && !Known)
      Faults.push_back(Name + ": " + std::to_string(Pages) + " pages of the first " +
                       std::to_string(kPagesPerFile) + ", pdftoppm " +
                       std::to_string(Theirs[I].size()));
    for (int P = 1; P <= Pages; ++P) {
      const std::string What = Name + " page " + std::to_string(P);
      Dog.Begin(What);
      const double T0 = ThreadSeconds();
      std::unique_ptr<TBitmap> B = Doc.GetBitmap(P, kDpi, kDpi, 0);
      const double Seconds = ThreadSeconds() - T0;
      Dog.End();
      EXPECT_LT(Seconds, kMaxPageSeconds) << What;
      if (Seconds > Slowest.first) Slowest = {Seconds, What};
      if (!B) {
        if (!Known) Faults.push_back(What + ": no picture");
        continue;
      }
      ++Rendered;
      if (Known || IsKnown(What) || P > int(Theirs[I].size())) continue;
      const testsupport::TRaster Ours = rendertest::FromBitmap(*B);
      const testsupport::TRaster& Want = Theirs[I][size_t(P - 1)];
      if (testsupport::IsBlank(Ours) && !testsupport::IsBlank(Want)) {
        Faults.push_back(What + ": blank, pdftoppm's is not");
        continue;
      }
      const double D = testsupport::DifferingFraction(
          testsupport::Overlap(Want, Ours), testsupport::Overlap(Ours, Want), 0, kChannelSlack);
      if (D > kMaxDiffering) {
        char Figure[64];
        std::snprintf(Figure, sizeof Figure, ": %.1f%% of the pixels differ from pdftoppm's",
                      D * 100);
        Faults.push_back(What + Figure + " (" + std::to_string(Ours.Width) + "x" +
                         std::to_string(Ours.Height) + " against " + std::to_string(Want.Width) +
                         "x" + std::to_string(Want.Height) + ")");
      }
    }
    EXPECT_LT(PeakResidentMiB(), kMaxResidentMiB) << "after " << Name;
  }
  std::string List;
  for (const std::string& F : Faults) List += "  " + F + "\n";
  EXPECT_TRUE(Faults.empty()) << Faults.size() << " faults in this shard:\n" << List;
  std::printf("%d pages rendered; slowest page: %s, %.2f s of processor time\n", Rendered,
              Slowest.second.c_str(), Slowest.first);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageSweep, ::testing::Range(0, kShards));

}  // namespace
