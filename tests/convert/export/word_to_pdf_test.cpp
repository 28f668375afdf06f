// Word to PDF end to end through the framework's PDF engine (registered as the program
// registers it), beside LibreOffice's own conversion of the same file: the words agree and
// the page counts are within one. Text files; DOCX and DOC files LibreOffice writes from a
// Flat ODT document; a DOCX file pandoc writes from Markdown.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_fixtures.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "convert/readers/word_page_words.h"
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

const char* kMarkdown = R"(# Field notes

The survey covered *twelve* sites along the northern coast, each visited twice.

## Findings

Water samples were taken at dawn and at noon. Salinity rose by **3 percent** between the
two visits, while temperature stayed within one degree.

- Site one: sand and shingle
- Site two: rock pools with algae
- Site three: a river mouth

| Site | Samples | Depth |
|------|---------|-------|
| One  | 14      | 2 m   |
| Two  | 9       | 5 m   |

Greek αβγ δέλτα and Cyrillic привет мир appear in the local names.

1. Dry the samples.
2. Weigh them again.
3. Record the difference.
)";

// LibreOffice draws list bullets from its own symbol faces without text codes, so its PDF
// gives pdftotext no bullet word while ours maps them to Unicode; words made only of bullet
// characters are left out of both texts before they are compared.
std::string DropBulletWords(const std::string& Text) {
  static const char* const kBullets[] = {"\u2022", "\u25CF", "\u25A0", "\u25A1", "\u25AA",
                                         "\u25CB", "\u25C6", "\u25CA", "\u2756", "\u27A2",
                                         "\u2794", "\u2713", "\u2717", "\u2751", "\u25FB",
                                         "\u2212", "\u2217", "\u2192", "\u21D2", "\u22C5"};
  std::istringstream In(Text);
  std::string Word, Out;
  while (In >> Word) {
    std::string Rest = Word;
    bool Changed = true;
    while (!Rest.empty() && Changed) {
      Changed = false;
      for (const char* B : kBullets)
        if (Rest.rfind(B, 0) == 0) {
          Rest.erase(0, std::strlen(B));
          Changed = true;
        }
    }
    if (Rest.empty()) continue;
    Out += Word;
    Out += ' ';
  }
  return Out;
}

// Words of LibreOffice's PDF and ours for each Word file: the same words (similarity at
// least 0.97), page counts within one, and a file qpdf accepts.
TEST(FrameworkWordToPdf, DocxAndDocBesideLibreOffice) {
  if (!HaveTool("soffice") || !HaveTool("pdftotext") || !HaveTool("qpdf") || !HaveTool("pandoc"))
    GTEST_SKIP() << "LibreOffice, pandoc, poppler or qpdf missing";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TTempDir Dir;
  // DOCX by LibreOffice and by pandoc; their PDFs by LibreOffice in one call.
  {
    std::ofstream(Dir / "lo.fodt") << testdoc::RichFodt(3);
    std::ofstream(Dir / "long.fodt") << testdoc::RichFodt(40);
    std::ofstream(Dir / "notes.md") << kMarkdown;
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to docx lo.fodt long.fodt >/dev/null 2>&1");
    // A fixed date in the package: the same fixture every run, found in the conversion cache.
    Shell("cd " + Quote(Dir.Path()) + " && SOURCE_DATE_EPOCH=1700000000 " + Tool("pandoc") +
          " notes.md -o pandoc.docx >/dev/null 2>&1");
    std::filesystem::create_directories(Dir / "peer");
    Shell("cd " + Quote(Dir / "peer") + " && " + Tool("soffice") +
          " -env:UserInstallation=file://" + Dir.Path() +
          "/profile --headless --convert-to pdf ../lo.docx ../long.docx ../pandoc.docx >/dev/null "
          "2>&1");
  }
  ASSERT_FALSE(testdoc::DocFixtures().empty());
  ASSERT_FALSE(testdoc::DocFixturePdfs().empty());
  const struct {
    const char* Name;
    std::string Source, Peer;
    double Least;
  } Cases[] = {
      {"LibreOffice DOCX", Dir / "lo.docx", Dir / "peer/lo.pdf", 0.97},
      {"LibreOffice DOCX, many pages", Dir / "long.docx", Dir / "peer/long.pdf", 0.97},
      {"pandoc DOCX", Dir / "pandoc.docx", Dir / "peer/pandoc.pdf", 0.97},
      {"LibreOffice DOC", testdoc::DocFixtures().at("rich"), testdoc::DocFixturePdfs().at("rich"),
       0.97},
  };
  RegisterPDFWritingEngine();
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(std::filesystem::exists(C.Source));
    ASSERT_TRUE(std::filesystem::exists(C.Peer));
    const std::string Name = "ours" + std::to_string(N++);
    TkvDocumentConverter Conv;
    ASSERT_TRUE(Conv.ConvertToFile(C.Source, ".pdf", Dir.Path(), Name, ""));
    const std::string Ours = Dir / (Name + ".pdf");
    int Status = 0;
    const std::string Check = Capture(Tool("qpdf") + " --check " + Quote(Ours) + " 2>&1", &Status);
    EXPECT_EQ(Status, 0) << Check;
    EXPECT_NE(Capture(Tool("pdfinfo") + " " + Quote(Ours)).find("Stavelo Vantis4.0.0.516"),
              std::string::npos);
    const std::string OursText = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Ours) + " -");
    const std::string PeerText = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(C.Peer) + " -");
    const double Similarity = WordSimilarity(DropBulletWords(OursText), DropBulletWords(PeerText));
    EXPECT_GE(Similarity, C.Least) << OursText << "\n----\n" << PeerText;
    EXPECT_LE(std::abs(PdfPageCount(Ours) - PdfPageCount(C.Peer)), 1);
    // Page by page, both ways: every word of each page of one file is found among the
    // other's words on the same page, the page before or the page after (words that cross a
    // page end move by a page; cells and scripts may be read in another order within a
    // page), for at least 96% of the words. What differs: a few Greek words pdftotext splits
    // in ours, and bullets LibreOffice draws as private-use or control characters.
    auto Keep = [](std::string& W) {
      if (DropBulletWords(W).empty()) return false;
      for (size_t I = 0; I < W.size(); ++I) {
        if (uint8_t(W[I]) < 0x20) continue;
        if (uint8_t(W[I]) == 0xEF && I + 2 < W.size() && (uint8_t(W[I + 1]) & 0xFC) == 0x80) {
          I += 2;
          continue;
        }
        return true;
      }
      return false;
    };
    const auto OursPages = testdoc::PdfPageWords(Ours, Keep),
               PeerPages = testdoc::PdfPageWords(C.Peer, Keep);
    for (const auto& [Label, W] : {std::pair{"ours in theirs", testdoc::WordsWithinAPage(
                                                                   OursPages, PeerPages)},
                                   std::pair{"theirs in ours", testdoc::WordsWithinAPage(
                                                                   PeerPages, OursPages)}}) {
      EXPECT_GE(double(W.Found), 0.96 * double(W.Ours))
          << Label << ": " << W.Found << " of " << W.Ours << W.Missing;
      std::cout << C.Name << ", " << Label << ": " << W.Found << " of " << W.Ours
                << " words within a page\n";
    }
    std::cout << C.Name << ": word similarity " << Similarity << ", pages " << PdfPageCount(Ours)
              << " / " << PdfPageCount(C.Peer) << "\n";
  }
  SetPDFWritingEngine(nullptr);
}

}  // namespace
}  // namespace vellumo::kvconv::kvmexport
