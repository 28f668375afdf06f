// The forms of real files: every widget qpdf lists is found as a field of
// ours with qpdf's full name and value; filling the text fields and clearing
// the check boxes, then saving, gives a file that qpdf reads with the new
// values (and the others unchanged) and that still passes qpdf --check.
// Corpus files with an AcroForm, in shards that CTest runs side by side.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/pdf/page/forms/FormTestSupport.h"

namespace vellumo {
namespace {

using namespace formtest;

// Corpus files that qpdf reads cleanly, are not encrypted and have a form.
std::vector<std::string> FormFiles() {
  std::vector<std::string> R;
  std::ifstream M(CorpusDir() + "/MANIFEST.tsv");
  std::string Line;
  while (std::getline(M, Line)) {
    std::vector<std::string> C;
    std::stringstream S(Line);
    std::string Cell;
    while (std::getline(S, Cell, '\t')) C.push_back(Cell);
    if (C.size() < 4 || C[2] != "ok" || C[3] != "-") continue;
    const std::vector<uint8_t> B = ts::ReadFileBytes(CorpusDir() + "/" + C[0]);
    const std::string Text(B.begin(), B.end());
    if (Text.find("/AcroForm") != std::string::npos) R.push_back(C[0]);
  }
  return R;
}

constexpr int kShards = 4;
class FormCorpusShard : public ::testing::TestWithParam<int> {};

TEST_P(FormCorpusShard, FieldsAgreeWithQpdfBeforeAndAfterFilling) {
  if (!ts::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not available";
  if (!ts::fs::exists(CorpusDir())) GTEST_SKIP() << "the qpdf corpus is not available";
  static const std::vector<std::string> Files = FormFiles();
  ASSERT_GT(Files.size(), 40u);
  ts::TTempDir Tmp;
  for (size_t I = GetParam(); I < Files.size(); I += kShards) {
    SCOPED_TRACE(Files[I]);
    EXPECT_NO_THROW(CheckAndFill(CorpusDir() + "/" + Files[I], Tmp / "out.pdf", true));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, FormCorpusShard, ::testing::Range(0, kShards));

}  // namespace
}  // namespace vellumo
