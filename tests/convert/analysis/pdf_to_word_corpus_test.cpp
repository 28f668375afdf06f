// PDF to Word over a sample of the corpus: page 1 of each file converts without a crash,
// its RTF reads in unrtf and pandoc, and on pages of running text its words follow
// pdftotext's. Shards run side by side under CTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/analysis/kvPdfToWord.h"
#include "support/TestSupport.h"
#include "tests/convert/analysis/WordSimilarity.h"

using namespace vellumo::testsupport;
using namespace vellumo::kvconv;
namespace fs = std::filesystem;

namespace {

constexpr size_t kSampleSize = 24;
constexpr int kShards = 3;
constexpr size_t kRunningText = 150;  // words on a page of running text
// Pages of running text whose words are known to come out in another order.
const std::map<std::string, std::string> kKnownDifferent = {};

std::vector<std::string> Sample(const std::string& Dir) {
  std::vector<std::string> Clean;
  std::ifstream M(Dir + "MANIFEST.tsv");
  for (std::string Line; std::getline(M, Line);) {
    std::vector<std::string> C;
    std::stringstream S(Line);
    for (std::string Cell; std::getline(S, Cell, '\t');) C.push_back(Cell);
    if (C.size() >= 4 && C[2] == "ok" && C[3] == "-") Clean.push_back(C[0]);
  }
  std::vector<std::string> R;
  const size_t Step = std::max<size_t>(1, Clean.size() / kSampleSize);
  for (size_t At = 0; At < Clean.size() && R.size() < kSampleSize; At += Step)
    for (size_t I = At; I < std::min(Clean.size(), At + Step); ++I)
      if (!WordsOf(Capture("pdftotext -f 1 -l 1 " + Quote(Dir + Clean[I]) + " -")).empty()) {
        R.push_back(Clean[I]);
        break;
      }
  return R;
}

class PdfToWordCorpus : public ::testing::TestWithParam<int> {};

TEST_P(PdfToWordCorpus, FirstPagesConvert) {
  const std::string Dir = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";
  if (!fs::exists(Dir) || !HaveTool("pdftotext") || !HaveTool("unrtf"))
    GTEST_SKIP() << "no corpus or tools";
  const std::vector<std::string> Files = Sample(Dir);
  const std::string Out = ProcessTempPath("corpus" + std::to_string(GetParam()));
  fs::create_directories(Out);
  for (size_t I = static_cast<size_t>(GetParam()); I < Files.size(); I += kShards) {
    const std::string Rtf = Out + "/" + fs::path(Files[I]).stem().string() + ".rtf";
    const int32_t R = PdfToWord(Dir + Files[I], "", "1", 0, 1, 0, 1, Rtf);
    EXPECT_EQ(R, pwSuccess) << Files[I];
    if (R != pwSuccess) continue;
    int Status = -1;
    Capture("unrtf --text " + Quote(Rtf), &Status);
    EXPECT_EQ(Status, 0) << Files[I];
    const std::vector<std::string> Theirs =
        WordsOf(Capture("pdftotext -f 1 -l 1 " + Quote(Dir + Files[I]) + " -"));
    std::string Text = HaveTool("pandoc")
                           ? Capture("pandoc -f rtf -t plain --wrap=none " + Quote(Rtf), &Status)
                           : std::string();
    const double S = Similarity(Theirs, WordsOf(Text));
    std::printf("%-50s %5zu words  similarity %.3f\n", Files[I].c_str(), Theirs.size(), S);
    if (Theirs.size() >= kRunningText && HaveTool("pandoc") && !kKnownDifferent.count(Files[I])) {
      EXPECT_GE(S, 0.85) << Files[I];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sample, PdfToWordCorpus, ::testing::Range(0, kShards));

}  // namespace
