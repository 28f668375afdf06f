// Text to PDF end to end through the framework's PDF engine (registered as the program
// registers it), beside LibreOffice's own conversion of the same file: the words agree and
// the page counts are within one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv::kvmexport {
namespace {

using namespace vellumo::testsupport;

std::map<std::string, int> WordCounts(const std::string& Text) {
  std::map<std::string, int> R;
  std::istringstream In(Text);
  std::string W;
  while (In >> W) ++R[W];
  return R;
}

// 2 |A and B| / (|A| + |B|) over the words counted with their repetitions.
double WordSimilarity(const std::string& A, const std::string& B) {
  const auto WA = WordCounts(A), WB = WordCounts(B);
  int Common = 0, Total = 0;
  for (const auto& [W, N] : WA) {
    Total += N;
    auto It = WB.find(W);
    if (It != WB.end()) Common += std::min(N, It->second);
  }
  for (const auto& [W, N] : WB) Total += N;
  return Total == 0 ? 1 : 2.0 * Common / Total;
}

TEST(FrameworkWordToPdf, TextFilesBesideLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext") || !HaveTool("qpdf"))
    GTEST_SKIP() << "LibreOffice, poppler or qpdf missing";
  RegisterFrameworkDocuments();
  RegisterPDFWritingEngine();
  TTempDir Dir;
  // Short lines (no wrapping in either program) in several scripts.
  const std::string Lines[] = {
      "Quarterly report of the northern office",
      "Revenue grew by 12 percent, costs by 4 percent.",
      "Gr\xC3\xBC\xC3\x9F"
      "e aus K\xC3\xB6ln: na\xC3\xAFve caf\xC3\xA9 for 20 \xE2\x82\xAC.",
      "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
      "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80",
      "Items (with parentheses) and a backslash \\ here.",
  };
  std::string Text;
  for (int Round = 0; Round < 6; ++Round)
    for (const std::string& L : Lines) Text += L + " " + std::to_string(Round) + "\r\n";
  WriteFileBytes(Dir / "doc.txt", std::vector<uint8_t>(Text.begin(), Text.end()));
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "doc.txt", ".pdf", Dir.Path(), "ours", ""));
  SetPDFWritingEngine(nullptr);
  const std::string Ours = Dir / "ours.pdf";
  std::string Check;
  {
    int Status = 0;
    Check = Capture(Tool("qpdf") + " --check " + Quote(Ours) + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Check;
  }
  EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Ours)).find("Stavelo Vantis4.0.0.516"),
            std::string::npos);
  std::filesystem::create_directories(Dir / "peer");
  Shell("cd " + Quote(Dir / "peer") + " && cp ../doc.txt . && " + Tool("soffice") +
        " -env:UserInstallation=file://" + Dir.Path() +
        "/profile --headless --convert-to pdf doc.txt >/dev/null 2>&1");
  const std::string Peer = Dir / "peer/doc.pdf";
  ASSERT_TRUE(std::filesystem::exists(Peer)) << "LibreOffice wrote no PDF";
  const std::string OursText = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Ours) + " -");
  const std::string PeerText = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Peer) + " -");
  const double Similarity = WordSimilarity(OursText, PeerText);
  EXPECT_GE(Similarity, 0.97) << OursText << "\n----\n" << PeerText;
  EXPECT_LE(std::abs(PdfPageCount(Ours) - PdfPageCount(Peer)), 1);
  std::cout << "word similarity " << Similarity << "\n";
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
