// Word 97-2003 files through the framework: the document class (load, pages, errors) and
// Word to PDF through the converter beside LibreOffice's own PDF of the same file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc_fixtures.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

// Words of a PDF's text, list bullets left out (the reader does not number lists yet).
std::vector<std::string> PdfWords(const std::string& File) {
  std::istringstream In(Capture(Tool("pdftotext") + " -raw " + Quote(File) + " -"));
  std::vector<std::string> W;
  for (std::string T; In >> T;) {
    // The modifier apostrophe some fonts' glyph names give reads as the quotation mark.
    for (size_t P; (P = T.find("\xCA\xBC")) != std::string::npos;) T.replace(P, 2, "\xE2\x80\x99");
    // A bullet alone: "•" or a symbol font's private-use character.
    const bool Bullet =
        T == "•" || (T.size() == 3 && uint8_t(T[0]) == 0xEF && (uint8_t(T[1]) & 0xFC) == 0x80);
    if (!Bullet) W.push_back(T);
  }
  return W;
}

// The words of the body: every page's header ("Header of the report") and footer ("Page"
// and its number) taken out, so that pages may end at other words.
std::vector<std::string> BodyWords(const std::vector<std::string>& W) {
  std::vector<std::string> R;
  for (size_t I = 0; I < W.size(); ++I) {
    if (W[I] == "Header" && I + 3 < W.size() && W[I + 1] == "of" && W[I + 2] == "the" &&
        W[I + 3] == "report") {
      I += 3;
      continue;
    }
    if (W[I] == "Page" && I + 1 < W.size() && std::isdigit(uint8_t(W[I + 1][0]))) {
      ++I;
      continue;
    }
    R.push_back(W[I]);
  }
  return R;
}

// The first place two texts part, with some text around it ("" when equal). Words are
// joined without blanks: the two writers put different blanks after list numbers.
std::string FirstDifference(const std::vector<std::string>& A, const std::vector<std::string>& B) {
  std::string X, Y;
  for (const std::string& W : A) X += W;
  for (const std::string& W : B) Y += W;
  size_t I = 0;
  while (I < X.size() && I < Y.size() && X[I] == Y[I]) ++I;
  if (I == X.size() && I == Y.size()) return "";
  const size_t From = I < 30 ? 0 : I - 30;
  return "byte " + std::to_string(I) + "\n  ours:   " + X.substr(From, 80) +
         "\n  theirs: " + Y.substr(From, 80);
}

class DocToPdfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testdoc::DocFixtures().empty()) GTEST_SKIP() << "LibreOffice is not installed";
    RegisterFrameworkDocuments();
    // In a build whose core was linked before this library, register here.
    if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  }
  TTempDir Dir;
};

TEST_F(DocToPdfTest, DocumentClassLoadsAndRefusesClearly) {
  TkvmDOCDocument D;
  D.LoadFromFile(testdoc::DocFixtures().at("rich"), "");
  EXPECT_TRUE(D.IsLoaded());
  ASSERT_GE(D.GetPageCount(), 1);
  EXPECT_EQ(D.GetPage(0), nullptr);
  ASSERT_NE(D.GetPage(1), nullptr);
  EXPECT_FALSE(D.GetPage(1)->GetPageElements().empty());
  // A4 in pixels at 96 per inch, as the fixture's page set-up says.
  EXPECT_NEAR(D.GetPage(1)->GetPageSize().Width, 794, 1);
  EXPECT_NEAR(D.GetPage(1)->GetPageSize().Height, 1123, 1);
  EXPECT_EQ(D.GetWordDocumentInfo()->Author, u"Ada Lovelace");
  // The pages are the handler's recorded ones, a few tens of kilobytes each, not laid-out
  // pages kept whole.
  const TkvWordPageStore* Store = D.DOCHandler().PageStore();
  ASSERT_NE(Store, nullptr);
  EXPECT_EQ(Store->PageCount(), D.GetPageCount());
  EXPECT_LT(Store->MemoryUsed() / size_t(D.GetPageCount()), 64u * 1024u);

  struct TCase {
    const char* Label;
    std::string Path;
    const char* Message;
  };
  std::ofstream(Dir / "text.doc") << "plain text, not Word";
  std::ofstream(Dir / "empty.doc");
  const TCase Cases[] = {{"missing", Dir / "none.doc", "File Not Found"},
                         {"text file", Dir / "text.doc", "not a Word 97-2003 document"},
                         {"empty file", Dir / "empty.doc", "not a Word 97-2003 document"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    TkvmDOCDocument E;
    try {
      E.LoadFromFile(C.Path, "");
      FAIL() << "loaded";
    } catch (const Exception& X) {
      EXPECT_NE(std::string(X.what()).find(C.Message), std::string::npos) << X.what();
    }
    EXPECT_FALSE(E.IsLoaded());
  }
}

TEST_F(DocToPdfTest, WordToPdfBesideLibreOffice) {
  if (!HaveTool("pdftotext") || !HaveTool("qpdf")) GTEST_SKIP() << "poppler or qpdf missing";
  for (const auto& [Name, Path] : testdoc::DocFixtures()) {
    SCOPED_TRACE(Name);
    const auto Peer = testdoc::DocFixturePdfs().find(Name);
    ASSERT_NE(Peer, testdoc::DocFixturePdfs().end()) << "LibreOffice wrote no PDF";
    TkvDocumentConverter C;
    const auto Files = C.ConvertToFile(Path, ".pdf", Dir.Path(), Name, "");
    ASSERT_TRUE(Files.has_value());
    const std::string Ours = Dir / (Name + ".pdf");
    ASSERT_TRUE(std::filesystem::exists(Ours));
    EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(Ours)));
    // The same body words in the same order; page counts within one page; every page with
    // its header and its own number in the footer.
    EXPECT_EQ(FirstDifference(BodyWords(PdfWords(Ours)), BodyWords(PdfWords(Peer->second))), "");
    const int Pages = PdfPageCount(Ours);
    EXPECT_NEAR(Pages, PdfPageCount(Peer->second), 1);
    // The first page beside LibreOffice's at 50 dpi: at most 12% of the pixels differ by
    // more than a quarter of a channel (line breaks and glyph shapes differ a little).
    const std::vector<TRaster> A = RenderPages(Ours, Dir.Path()),
                               B = RenderPages(Peer->second, Dir.Path());
    ASSERT_FALSE(A.empty());
    ASSERT_FALSE(B.empty());
    const double Differing = DifferingFraction(B[0], A[0], 0, 64);
    EXPECT_LT(Differing, 0.12);
    // The last section is landscape A4, as in LibreOffice's file.
    const std::string Info = Capture(Tool("pdfinfo") + " -f " + std::to_string(Pages) + " -l " +
                                     std::to_string(Pages) + " " + Quote(Ours));
    const size_t At = Info.find("size:");
    ASSERT_NE(At, std::string::npos) << Info;
    double Wd = 0, Ht = 0;
    ASSERT_EQ(std::sscanf(Info.c_str() + At, "size: %lf x %lf", &Wd, &Ht), 2) << Info;
    EXPECT_NEAR(Wd, 842, 1.5);
    EXPECT_NEAR(Ht, 595, 1.5);
    const std::vector<std::string> Texts = PageTexts(Ours);
    ASSERT_EQ(int(Texts.size()), Pages);
    for (int P = 0; P < Pages; ++P) {
      EXPECT_NE(Texts[size_t(P)].find("Header of the report"), std::string::npos)
          << "page " << P + 1;
      EXPECT_NE(Texts[size_t(P)].find("Page " + std::to_string(P + 1)), std::string::npos)
          << "page " << P + 1;
    }
  }
  // A page range: two pages.
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(testdoc::DocFixtures().at("long"), ".pdf", Dir.Path(), "range", "2-3")
                  .has_value());
  EXPECT_EQ(PdfPageCount(Dir / "range.pdf"), 2);
}

}  // namespace
}  // namespace vellumo::kvconv
