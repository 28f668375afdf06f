// PDF to Images and Protect run by the real batch code, headless: the pictures'
// names, formats (read back by our codecs) and counts; Protect's output encrypted
// against copying, without extractable text, its pages looking like the source.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/BatchRun.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/codecs/TIFFImage.h"
#include "platform/metafile/Metafile.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"

using vellumo::TkvObject;
using vellumo::TkvPDFDocument;
using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

bool HaveTools() { return HaveCorpusAndTools({"qpdf", "pdftoppm", "pdftotext"}); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "corpus or qpdf/poppler-utils not found"

class BatchOutput : public TCorpusBatchTest {
 protected:
  void SetUp() override {
    if (HaveTools()) Prepare();
  }
};

// The picture file decoded through the codecs.
void LoadPicture(const std::string& Path, TBitmap& B) {
  TFileStream F(Path, fmOpenRead);
  LoadPictureToBitmap(F, B);
}

}  // namespace

TEST_F(BatchOutput, PdfToImagesInEveryFormat) {
  NEED_TOOLS();
  const std::string Src = Pages(3);
  Options.Page = pgPDFToImages;
  Options.PiDPI = 36;  // 612 x 792 points: 306 x 396 pixels
  struct TCase {
    int Format;
    const char* Depth;
    std::vector<std::string> Names;
    TPixelFormat BmpFormat;  // for BMP: the depth written
  } Cases[] = {
      {0, "24 bit", {"p3_Page_1.jpeg", "p3_Page_2.jpeg", "p3_Page_3.jpeg"}, pf24bit},
      {0, "8 bit", {"p3_Page_1.jpeg", "p3_Page_2.jpeg", "p3_Page_3.jpeg"}, pf8bit},
      {1, "8 bit", {"p3_Page_1.bmp", "p3_Page_2.bmp", "p3_Page_3.bmp"}, pf8bit},
      {1, "1 bit", {"p3_Page_1.bmp", "p3_Page_2.bmp", "p3_Page_3.bmp"}, pf1bit},
      {2, "", {"p3_Page_1.emf", "p3_Page_2.emf", "p3_Page_3.emf"}, pfDevice},
      {3, "", {"p3_Page_1.tiff", "p3_Page_2.tiff", "p3_Page_3.tiff"}, pfDevice},
      {4, "", {"p3.tiff"}, pfDevice},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Format) + " " + C.Depth);
    Clear();
    Options.PiFormat = C.Format;
    Options.PiColorDepth = C.Depth;
    ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
    EXPECT_EQ(Written(), std::set<std::string>(C.Names.begin(), C.Names.end()));
    EXPECT_NE(Host.Text().find("Done."), std::string::npos);
    for (const std::string& N : C.Names) {
      const std::string P = Out + "/" + N;
      if (C.Format == 2) {
        TMetafile M;
        M.LoadFromFile(P);
        EXPECT_FALSE(M.Empty());
        continue;
      }
      if (C.Format == 4) {
        TTIFFImage T;
        T.LoadFromFile(P);
        EXPECT_EQ(T.GetPageCount(), 3);
        EXPECT_DOUBLE_EQ(T.GetPageXDPI(2), 36);
        continue;
      }
      TBitmap B;
      LoadPicture(P, B);
      EXPECT_EQ(B.GetWidth(), 306);
      EXPECT_EQ(B.GetHeight(), 396);
      if (C.Format == 1) {
        EXPECT_EQ(B.GetPixelFormat(), C.BmpFormat);
      }
    }
  }
  // Only the listed pages; a page range that cannot be read is an error of the file.
  Clear();
  Options.PiFormat = 1;
  Options.PiColorDepth = "24 bit";
  Options.PiOnlyPages = true;
  Options.PiPages = "3, 1";
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_EQ(Written(), (std::set<std::string>{"p3_Page_1.bmp", "p3_Page_3.bmp"}));
  Options.PiPages = "2-x";
  EXPECT_FALSE(Run->Run({Src}, Options));
  EXPECT_NE(Host.Text().find("Error: cannot process. Invalid page range"), std::string::npos)
      << Host.Text();
}

TEST_F(BatchOutput, PdfToImagesAsksOnceForAMultiPageTiff) {
  NEED_TOOLS();
  const std::string Src = Pages(3);
  Options.Page = pgPDFToImages;
  Options.PiDPI = 20;
  Options.PiFormat = 4;
  State.AskBeforeOverwriting = true;
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_TRUE(Host.Questions.empty());
  // Run again: the existing file is asked about once; No gives the numbered name.
  Host.YesNo = {false};
  ASSERT_TRUE(Run->Run({Src}, Options));
  EXPECT_EQ(Host.Questions.size(), 1u);
  TTIFFImage T;
  T.LoadFromFile(Out + "/p3 (2).tiff");
  EXPECT_EQ(T.GetPageCount(), 3);
}

TEST_F(BatchOutput, ProtectWritesEncryptedPictures) {
  NEED_TOOLS();
  const std::string Src = Pages(3);
  // A folder of the user's named like the old temporary folder is left alone.
  fs::create_directories(Out + "/vellumo_tmp");
  WriteFileBytes(Out + "/vellumo_tmp/mine.txt", {'m'});
  Options.Page = pgProtect;
  ASSERT_TRUE(Run->Run({Src}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"new_p3.pdf", "vellumo_tmp"}));
  EXPECT_TRUE(fs::exists(Out + "/vellumo_tmp/mine.txt"));
  const std::string P = Out + "/new_p3.pdf";
  EXPECT_EQ(Shell(Tool("qpdf") + " --show-npages " + Quote(P)), "3\n");
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(P)));
  const std::string Enc = Shell(Tool("qpdf") + " --show-encryption " + Quote(P));
  EXPECT_NE(Enc.find("extract for any purpose: not allowed"), std::string::npos) << Enc;
  EXPECT_NE(Enc.find("modify anything: not allowed"), std::string::npos) << Enc;
  // No text to take out: the pages are pictures.
  for (const std::string& T : PageTexts(P))
    EXPECT_EQ(T.find_first_not_of(" \n\r\t"), std::string::npos) << T;
  // The pages look like the source's: pictures at 96 dpi, compared at 50 dpi. Edges of
  // glyphs differ by resampling; 3 % of the pixels may.
  const auto Before = RenderPages(Src, In.Path(), 50);
  const auto After = RenderPages(P, In.Path(), 50);
  ASSERT_EQ(Before.size(), 3u);
  ASSERT_EQ(After.size(), 3u);
  for (size_t I = 0; I < 3; ++I)
    EXPECT_LE(DifferingFraction(Before[I], After[I], 0, 64), 0.03) << "page " << I + 1;
}
