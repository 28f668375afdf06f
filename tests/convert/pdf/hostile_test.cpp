// Damaged and hostile PDF files through the framework's converter end cleanly: a clear
// error or pictures of what can be read, never a crash, hang or runaway memory (the
// sanitizer build runs this). Also a PDF read from a stream with its password prompted.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "pdf/render/RenderCases.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvconv;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Three tests push PDFs through the framework and judge them by outcome. HostileFiles feeds the
// first, which runs each file through both the converter and a bare document and accepts either a
// result or an exception with a message. The second demands that its files load, then checks
// pixels of the drawn page. The third locks a corpus file with qpdf and opens it from a stream.
// The suite's setup registers the reading engine once, before any of them loads a file.
const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

// Names object 2 as its parent, so the lists using it keep the page tree node in second place and
// this page in third.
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
  // The cut loses the startxref at the file's end, from which a reader finds its table.
  R.push_back({"truncated", Good.substr(0, Good.size() / 2)});
  // The trailer's /Prev names the table it belongs to.
  {
    std::string S = Good;
    // The first "xref" is the table itself, since "startxref" comes later. The insertion below
    // falls behind the table, so this offset stays true.
    const size_t X = S.find("xref");
    S.replace(S.find("/Root 1 0 R"), 11, "/Root 1 0 R /Prev " + std::to_string(X));
    R.push_back({"prev loop", S});
  }
  // Node 2 lists itself as a kid, and /Count promises five pages where only one exists.
  R.push_back(
      {"page tree loop", BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 5 >>", kPage})});
  // Object 4 is both its own kid and its own parent, so a walk down never runs out and a walk up
  // from it never reaches the root.
  R.push_back(
      {"kid is its own parent",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                 kPage, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Parent 4 0 R /Count 1 >>"})});
  // The largest signed and unsigned 32-bit values: the second turns into -1 if narrowed to a
  // signed int, and a table sized by either would be enormous.
  R.push_back({"huge object numbers",
               BuildPdf({"<< /Type /Catalog /Pages 2147483647 0 R >>",
                         "<< /Type /Pages /Kids [4294967295 0 R 3 0 R] /Count 2 >>", kPage})});
  // The brackets are never closed; a parser that recursed for each one without a limit would
  // exhaust the stack.
  R.push_back({"deep nesting",
               BuildPdf({"<< /Type /Catalog /Pages 2 0 R /X " + std::string(200000, '[') + " >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", kPage})});
  // /Length claims 99999999 bytes for a stream of about two dozen, far past the end of the file.
  R.push_back(
      {"lying length",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                 "<< /Length 99999999 >>\nstream\n0 0 1 rg 0 0 50 50 re f\nendstream"})});
  R.push_back(
      {"huge media box",
       BuildPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e30 -1e30] >>"})});
  // /Count says seven while /Kids is empty, so a page count taken on trust would offer pages that
  // cannot be fetched.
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
  // A new directory for each test; within a test, hostile.pdf is overwritten on every round.
  TTempDir Dir;
};

TEST_F(PDFHostileTest, DamagedFilesEndCleanly) {
  for (const THostile& H : HostileFiles()) {
    SCOPED_TRACE(H.Name);
    const std::string File = Dir / "hostile.pdf";
    WriteFileBytes(File, std::vector<uint8_t>(H.Text.begin(), H.Text.end()));
    TkvDocumentConverter C;
    try {
      // An empty result is accepted too: the cases do not say which outcome they expect.
      auto Out = C.ConvertToFile(File, ".png", Dir.Path(), "out", "");
      // Whatever was written is a picture of a page.
      if (Out) {
        for (const std::string& P : *Out) EXPECT_GT(fs::file_size(P), 0u) << P;
      }
    } catch (const Exception& E) {
      EXPECT_FALSE(E.Message().empty());
    }
    // The document alone: a failed load leaves nothing loaded.
    TkvmPDFDocument Doc;
    try {
      Doc.LoadFromFile(File, "");
      // Pages count from 1. The cap of three keeps a false /Count from stretching the loop.
      for (int32_t I = 1; I <= Doc.GetPageCount() && I <= 3; ++I) {
        TkvPage* P = Doc.GetPage(I);
        ASSERT_NE(P, nullptr);
        P->GetPageSize();
      }
    } catch (const Exception& E) {
      EXPECT_FALSE(E.Message().empty());
      // This handler also covers GetPage and GetPageSize, so an exception from either after a
      // successful load fails here.
      EXPECT_FALSE(Doc.IsLoaded());
    }
  }
}

// Hostile page content drawn by the framework's page ends in bounded time with the page
// drawn as far as it can be: nesting is capped, samples are taken by their size, a
// singular matrix paints nothing and divides by nothing.
TEST_F(PDFHostileTest, HostileContentDrawsAndEnds) {
  using rendertest::OnePage;
  using rendertest::Stream;
  // Covers 20 to 80 points both ways. The cases paint it last, so it appears only if drawing went
  // on past the hostile part.
  const std::string Square = "0 0 1 rg 20 20 60 60 re f";
  std::string Many;
  Many.reserve(20'000'000 + Square.size());
  for (int I = 0; I < 10'000'000; ++I) Many += "n ";
  Many += Square;
  // 64 MiB is exactly 8192 x 8192 samples of one byte; 0x80 is 128, the grey expected outside the
  // square.
  const std::string Pixels(64u << 20, '\x80');
  struct TCase {
    const char* Name;
    std::string Pdf;
    std::optional<TColor> Outside;  // at a spot the square leaves free
  };
  const char* const kHelvetica =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  // Extra objects are numbered from 5. The Type 3 glyph's 500 units at size 100 and scale 0.001
  // make 50 points, so its box ends at 60 and leaves the outside spot white. The singular fill and
  // stroke would both cross that spot if their matrix were ignored, and Q restores the matrix
  // before the square.
  const TCase Cases[] = {
      {"form that draws itself",
       OnePage("/Fm Do", "<< /XObject << /Fm 5 0 R >> >>",
               {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << "
                       "/XObject << /Fm 5 0 R >> >>",
                       "/Fm Do " + Square)}),
       clWhite},
      {"Type 3 glyph that shows itself",
       OnePage("BT /F3 100 Tf 10 10 Td (A) Tj ET " + Square, "<< /Font << /F3 5 0 R >> >>",
               {"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox "
                "[0 0 1000 1000] /FirstChar 65 /LastChar 65 /Widths [1000] /Encoding << "
                "/Differences [65 /a] >> /CharProcs << /a 6 0 R >> /Resources << /Font << /F3 "
                "5 0 R >> >> >>",
                Stream("", "1000 0 d0 BT /F3 1 Tf (A) Tj ET 0 0 500 500 re f")}),
       clWhite},
      {"ten million operators", OnePage(Many, "<< >>"), clWhite},
      {"64 MiB inline image",
       OnePage(
           "q 200 0 0 200 0 0 cm BI /W 8192 /H 8192 /BPC 8 /CS /G ID " + Pixels + " EI Q " + Square,
           "<< >>"),
       TColor(RGB(128, 128, 128))},
      {"path under a singular matrix",
       OnePage("q 0 0 0 0 0 0 cm 0 0 200 200 re f Q " + Square, "<< >>"), clWhite},
      {"stroke under a singular matrix",
       OnePage("q 1 0 0 0 0 0 cm 10 w 0 0 m 200 200 l S Q " + Square, "<< >>"), clWhite},
      {"text under a singular matrix",
       OnePage("q 0 0 0 0 0 0 cm BT /F1 12 Tf (A) Tj ET Q " + Square, kHelvetica), clWhite},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string File = Dir / "hostile.pdf";
    WriteFileBytes(File, std::vector<uint8_t>(C.Pdf.begin(), C.Pdf.end()));
    const auto Start = std::chrono::steady_clock::now();
    TkvmPDFDocument Doc;
    Doc.LoadFromFile(File, "");
    ASSERT_TRUE(Doc.IsLoaded());
    auto* Page = dynamic_cast<TkvBasePage*>(Doc.GetPage(1));
    ASSERT_NE(Page, nullptr);
    TBitmap B(200, 200, pf24bit);
    try {
      Page->Draw(B.Canvas(), 200, 200, 72, 72, 0);
    } catch (const std::exception& E) {
      // Not fatal, so the pixels and the time are still reported.
      ADD_FAILURE() << E.what();
    }
    // At 72 dpi a pixel is a point, and rows count from the top: (50, 150) is the point (50, 50),
    // inside the square, while (150, 50) below is the point (150, 150), outside it.
    EXPECT_EQ(B.GetPixel(50, 150), TColor(RGB(0, 0, 255)));
    if (C.Outside) {
      EXPECT_EQ(B.GetPixel(150, 50), *C.Outside);
    }
    // The time is only printed; no limit is asserted.
    std::printf("%s: %.1f s\n", C.Name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
  }
}

// A stream input: the prompt's answers are tried one after another on the same stream.
TEST_F(PDFHostileTest, StreamInputIsReadAgainForEveryPassword) {
  if (!fs::exists(kCorpus + "11-pages.pdf") || !HaveTool("qpdf")) GTEST_SKIP();
  const std::string File = Dir / "locked.pdf";
  // The user password comes first, then the owner's. Without the weak-crypto switch qpdf refuses
  // to write 128-bit RC4.
  ASSERT_TRUE(RunQuiet(Tool("qpdf") + " --allow-weak-crypto --encrypt u-pw o-pw 128 -- " +
                       Quote(kCorpus + "11-pages.pdf") + " " + Quote(File)));
  auto* Stream = new TFileStream(File, fmOpenRead);
  TkvmPDFDocument Doc;
  int Asked = 0;
  Doc.OnNeedPassword = [&](TkvBaseDocumentHandler*, TkvNeedPasswordEventArgs& A) {
    // Calls one and two answer "wrong", the third gives the owner password; the count of 3 below
    // also shows that prompting stops once it fits.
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
  // The stream is left at its start, so a caller can read it without seeking.
  EXPECT_EQ(Out.GetPosition(), 0);
}

}  // namespace
