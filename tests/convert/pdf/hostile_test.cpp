// Damaged and hostile PDF files through the framework's converter end cleanly: a clear
// error or pictures of what can be read, never a crash, hang or runaway memory (the
// sanitizer build runs this). Also a PDF read from a stream with its password prompted.
#include <gtest/gtest.h>

#include <filesystem>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

const char* const kPage = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>";

struct THostile {
  const char* Name;
  std::string Text;
};

std::vector<THostile> HostileFiles() {
  std::vector<THostile> R;
  const std::string Good = BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage});
  R.push_back({"empty", ""});
  R.push_back({"header only", "%PDF-1.7\n"});
  R.push_back({"truncated", Good.substr(0, Good.size() / 2)});
  // The trailer's /Prev names the table it belongs to.
  {
    std::string S = Good;
    const size_t X = S.find("xref");
    S.replace(S.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(X));
    R.push_back({"prev loop", S});
  }
  R.push_back(
      {"page tree loop", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 5 >>", kPage})});
  R.push_back(
      {"kid is its own parent",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                 kPage, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Parent 4 0 R /Count 1 >>"})});
  R.push_back({"huge object numbers",
               BuildPdf({"<< /Type /Catalog /Pages 2147483647 0 R >>",
                         "<< /Type /Pages /Kids [4294967295 0 R 3 0 R] /Count 2 >>", kPage})});
  R.push_back({"deep nesting",
               BuildPdf({"<< /Type /Catalog /Pages 2 0 R /X " + std::string(200000, '[') + " >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage})});
  R.push_back(
      {"lying length",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                 "<< /Length 99999999 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream"})});
  R.push_back(
      {"huge media box",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e30 -1e30] >>"})});
  R.push_back({"no pages", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [] /Count 7 >>"})});
  return R;
}

class PDFHostileTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterFrameworkDocuments();
    kvpdf::RegisterPDFReadingEngine();
  }
  TTempDir Dir;
};

TEST_F(PDFHostileTest, DamagedFilesEndCleanly) {
  for (const THostile& H : HostileFiles()) {
    SCOPED_TRACE(H.Name);
    const std::string File = Dir / "hostile.pdf";
    WriteFileBytes(File, std::vector<uint8_t>(H.Text.begin(), H.Text.end()));
    TkvDocumentConverter C;
    try {
      auto Out = C.ConvertToFile(File, ".png", Dir.Path(), "out", "");
      // Whatever was written is a picture of a page.
      if (Out)
        for (const std::string& P : *Out) EXPECT_GT(fs::file_size(P), 0u) << P;
    } catch (const Exception& E) {
      EXPECT_FALSE(E.Message().empty());
    }
    // The document alone: a failed load leaves nothing loaded.
    TkvmPDFDocument Doc;
    try {
      Doc.LoadFromFile(File, "");
      for (int32_t I = 1; I <= Doc.GetPageCount() && I <= 3; ++I) {
        TkvPage* P = Doc.GetPage(I);
        ASSERT_NE(P, nullptr);
        P->GetPageSize();
      }
    } catch (const Exception& E) {
      EXPECT_FALSE(E.Message().empty());
      EXPECT_FALSE(Doc.IsLoaded());
    }
  }
}

// A stream input: the prompt's answers are tried one after another on the same stream.
TEST_F(PDFHostileTest, StreamInputIsReadAgainForEveryPassword) {
  if (!fs::exists(kCorpus + "11-pages.pdf") || !HaveTool("qpdf")) GTEST_SKIP();
  const std::string File = Dir / "locked.pdf";
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt u-pw o-pw 128 -- " +
                       Quote(kCorpus + "11-pages.pdf") + " " + Quote(File)));
  auto* Stream = new TFileStream(File, fmOpenRead);
  TkvmPDFDocument Doc;
  int Asked = 0;
  Doc.OnNeedPassword = [&](TkvBaseDocumentHandler*, TkvNeedPasswordEventArgs& A) {
    A.Password = ++Asked < 3 ? "wrong" : "o-pw";
  };
  Doc.LoadFromStream(Stream, "", true);  // the document frees the stream
  ASSERT_TRUE(Doc.IsLoaded());
  EXPECT_EQ(Asked, 3);
  EXPECT_EQ(Doc.GetPageCount(), 11);
  // Saved back to a stream, it is a whole PDF again.
  TMemoryStream Out;
  Doc.SaveToStream(&Out);
  EXPECT_GT(Out.GetSize(), 1000);
  EXPECT_EQ(Out.GetPosition(), 0);
}

}  // namespace
