// Every corpus file that qpdf accepts: our page count equals qpdf's, and our
// full save passes qpdf --check with the same page count and renders in
// pdftoppm as the file it was read from (a sample of pages at 20 dpi). Each
// file is loaded and saved in a child process with a time bound, so that a
// hang or a crash is reported against its file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/writer/WriterTestSupport.h"
#include "support/PageRender.h"

namespace vellumo {
namespace {

using namespace vellumo::testing;

constexpr int kSecondsPerFile = 60;

// A save rewrites the objects but not what they draw: the pages render as the input's do,
// up to anti-aliasing noise. Low resolution and four pages a file (first, last and two
// between) keep the sweep within its budget.
constexpr double kPixelTolerance = 0.002;

// Files whose saved pages are known to render unlike the input's, with the reason.
const std::map<std::string, std::string> kRendersDifferently = {
    {"direct-pages.pdf",
     "its kids are direct dictionaries: pdftoppm renders the input as a "
     "1x1 page, the saved file (indirect pages) as it should"},
    {"incremental-3.pdf",
     "the last update frees the page's content stream: qpdf and we read it "
     "as null (a blank page), pdftoppm rebuilds the table and shows it"},
    {"shared-unnamed-field.pdf",
     "its field tree names each kid twice at every level; poppler's tools walk every one of the "
     "2^N paths and do not finish, so there is nothing to compare with"},
};

// The rendering check of a saved file against its input; empty when they look alike or
// pdftoppm cannot render the input itself.
std::string RenderingFault(const std::string& Out, const std::string& In,
                           const std::string& UserPassword) {
  testsupport::TRenderCheck Check;
  Check.Dpi = 20;
  Check.MaxPages = 4;
  Check.AllBlankAllowed = true;  // the corpus has blank pages; both sides must agree
  Check.Password = Check.ExpectedPassword = UserPassword;
  const ::testing::AssertionResult R = testsupport::RendersLike(Out, In, kPixelTolerance, Check);
  if (R) return std::string();
  const std::string Message = R.message();
  if (Message.find("the expected page renders nothing") != std::string::npos ||
      Message.rfind(In + ": pdfinfo reads no pages", 0) == 0)
    return std::string();
  return Message;
}

struct TEntry {
  std::string File, Check, R, User, Owner;
};

std::vector<TEntry> ReadManifest(const std::string& Path) {
  std::vector<TEntry> R;
  std::istringstream In(ReadFile(Path));
  std::string Line;
  std::getline(In, Line);  // header
  while (std::getline(In, Line)) {
    std::vector<std::string> F;
    size_t Start = 0;
    for (size_t At; (At = Line.find('\t', Start)) != std::string::npos; Start = At + 1)
      F.push_back(Line.substr(Start, At - Start));
    F.push_back(Line.substr(Start));
    if (F.size() < 6) continue;
    R.push_back({F[0], F[2], F[3], F[4], F[5]});
  }
  return R;
}

// Loads and saves In into Out in a child process; returns our page count,
// or a negative value with Error set.
int LoadAndSave(const std::string& In, const std::string& Out, const std::string& Password,
                std::string& Error) {
  const std::string Result = Out + ".result";
  std::remove(Result.c_str());
  const pid_t Pid = fork();
  if (Pid == 0) {
    std::string R;
    try {
      TkvPDDocument D;
      D.SetPassword(Password);
      D.LoadDocument(In);
      const int32_t N = D.PageCount();
      TkvPDSaveFlags F;
      F.Full = true;
      D.SaveDocument(Out, F);
      R = std::to_string(N);
    } catch (const std::exception& E) {
      R = std::string("E:") + E.what();
    }
    WriteFile(Result, R);
    _exit(0);
  }
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSecondsPerFile);
  int Status = 0;
  for (;;) {
    const pid_t W = waitpid(Pid, &Status, WNOHANG);
    if (W == Pid) break;
    if (std::chrono::steady_clock::now() > Deadline) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      Error = "timeout";
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    Error = "crashed";
    return -1;
  }
  const std::string R = ReadFile(Result);
  std::remove(Result.c_str());
  if (R.empty() || R[0] == 'E') {
    Error = R.empty() ? "no result" : R;
    return -1;
  }
  return std::atoi(R.c_str());
}

// The corpus is dealt into shards that CTest runs side by side: nearly all of
// the time goes into qpdf processes.
constexpr int kWriterShards = 12;
class WriterCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(WriterCorpusShard, PageCountsAndFullSavesMatchQpdf) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf";
  if (!std::filesystem::exists(Dir + "/MANIFEST.tsv"))
    GTEST_SKIP() << "corpus not found at " << Dir;
  if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
  int Checked = 0, CountDisagrees = 0, Refused = 0, Index = -1;
  std::vector<std::string> Failures;
  for (const TEntry& E : ReadManifest(Dir + "/MANIFEST.tsv")) {
    if (++Index % kWriterShards != GetParam()) continue;
    const std::string In = Dir + "/" + E.File;
    // AES-256 (revisions 5 and 6) does not exist in this kit.
    if (E.R != "-" && std::atoi(E.R.c_str()) >= 5) continue;
    const std::string Password = E.Owner != "-" ? E.Owner : E.User != "-" ? E.User : "";
    const int SourceCheck = QpdfCheck(In, Password);
    if (SourceCheck != 0 && SourceCheck != 3) continue;
    // The pages qpdf finds by walking the tree: --show-npages only prints
    // the root's Count, and where Count disagrees with the tree, the pages
    // found count.
    int Rc = 0;
    const std::string Listing = RunTool(
        "qpdf --show-pages " +
            (Password.empty() ? std::string() : "--password=" + Quote(Password) + " ") + Quote(In),
        Rc);
    if (Rc != 0 && Rc != 3) continue;
    int Pages = 0;
    for (size_t At = 0; (At = Listing.find("page ", At)) != std::string::npos; At += 5)
      if (At == 0 || Listing[At - 1] == '\n') ++Pages;
    if (QpdfPages(In, Password) != Pages) ++CountDisagrees;
    ++Checked;
    const std::string Out = TempPath("corpus.pdf");
    std::string Error;
    const int Ours = LoadAndSave(In, Out, Password, Error);
    if (Ours < 0) {
      // A file without a catalog or page tree is refused with a clear error;
      // qpdf finds no page in it either.
      if (Pages == 0 && Error.rfind("E:", 0) == 0) {
        ++Refused;
        continue;
      }
      Failures.push_back(E.File + ": " + Error);
      continue;
    }
    if (Ours != Pages)
      Failures.push_back(E.File + ": " + std::to_string(Ours) + " pages, qpdf " +
                         std::to_string(Pages));
    const int OutCheck = QpdfCheck(Out, Password);
    if (OutCheck != 0 && !(OutCheck == 3 && SourceCheck == 3))
      Failures.push_back(E.File + ": qpdf --check of the save gives " + std::to_string(OutCheck));
    const int OutPages = QpdfPages(Out, Password);
    if (OutPages != Pages)
      Failures.push_back(E.File + ": the save has " + std::to_string(OutPages) + " pages, not " +
                         std::to_string(Pages));
    if (Pages > 0 && kRendersDifferently.count(E.File) == 0)
      if (const std::string Fault = RenderingFault(Out, In, E.User != "-" ? E.User : "");
          !Fault.empty())
        Failures.push_back(E.File + ": " + Fault);
    std::remove(Out.c_str());
  }
  std::string All;
  for (const auto& F : Failures) All += F + "\n";
  std::cout << Checked << " files checked; " << CountDisagrees
            << " with a Count that disagrees with their tree; " << Refused
            << " without catalog or pages refused\n";
  // Over the whole corpus more than 400 files are checked.
  EXPECT_GT(Checked, 400 / kWriterShards);
  EXPECT_TRUE(Failures.empty()) << Failures.size() << " of " << Checked << " files:\n" << All;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WriterCorpusShard, ::testing::Range(0, kWriterShards));

}  // namespace
}  // namespace vellumo
