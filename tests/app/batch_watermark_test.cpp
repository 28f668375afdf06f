// Text and image watermarks run by the real batch code, headless: every page of a
// multi-page file marked, as pdftoppm and pdftotext see it, the log lines and output names,
// and a picture that cannot be read reported in red for its file only.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/core/BatchRun.h"
#include "platform/codecs/JPEGImage.h"
#include "platform/codecs/PngImage.h"
#include "support/DrawTestSupport.h"
#include "tests/app/BatchTestSupport.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::drawtest;
namespace fs = std::filesystem;

namespace {

class BatchWatermark : public TBatchTest {
 protected:
  void SetUp() override {
    Prepare();
    Options.Page = pgWatermark;
  }

  // A file of N pages, each saying "Body N"; the second is turned by 90 degrees.
  std::string Source(int N, const std::string& Name) {
    std::vector<TPageSpec> Pages;
    for (int I = 1; I <= N; ++I)
      Pages.push_back({I == 2 ? "[0 0 792 612]" : "[0 0 612 792]", I == 2 ? 90 : 0,
                       "BT /F1 12 Tf 72 72 Td (Body " + std::to_string(I) + ") Tj ET",
                       "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"});
    const std::string Made = MakePdf(Pages, Name);
    const std::string F = In / Name;
    fs::copy_file(Made, F, fs::copy_options::overwrite_existing);
    return F;
  }
};

TEST_F(BatchWatermark, TextOnEveryPage) {
  if (!ts::HaveTool("pdftotext") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  const std::string A = Source(4, "a.pdf");
  Options.WatermarkText = u"  CONFIDENTIAL  ";
  Options.WatermarkPosition = 5;  // Center
  Options.WatermarkFont.SetSize(36);
  Options.WatermarkFont.SetColor(RGB(255, 0, 0));
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  EXPECT_NE(Host.Text().find("Loading file " + A), std::string::npos) << Host.Text();
  EXPECT_NE(Host.Text().find("Processing file... Done."), std::string::npos) << Host.Text();
  EXPECT_NE(Host.Text().find("Successfully complete."), std::string::npos);
  const std::string Written = Out + "/new_a.pdf";
  ASSERT_TRUE(fs::exists(Written));
  EXPECT_TRUE(QpdfCheck(Written));
  const auto Texts = ts::PageTexts(Written);
  ASSERT_EQ(Texts.size(), 4u);
  for (int P = 0; P < 4; ++P) {
    EXPECT_NE(Texts[P].find("CONFIDENTIAL"), std::string::npos) << P;
    EXPECT_NE(Texts[P].find("Body " + std::to_string(P + 1)), std::string::npos) << P;
  }
  // The mark is red, in the middle of every shown page.
  const auto R = ts::RenderPages(Written, In.Path(), 36);
  ASSERT_EQ(R.size(), 4u);
  for (int P = 0; P < 4; ++P) {
    size_t Middle = 0;
    for (int Y = R[P].Height / 2 - 15; Y < R[P].Height / 2 + 15; ++Y)
      for (int X = R[P].Width / 2 - 100; X < R[P].Width / 2 + 100; ++X)
        Middle += Near(Pixel(R[P], X, Y), {255, 0, 0}, 60);
    EXPECT_GT(Middle, 100u) << "page " << P + 1;
  }
}

TEST_F(BatchWatermark, ImageOnChosenPagesAndAnUnreadablePicture) {
  if (!ts::HaveTool("pdfimages") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  const std::string A = Source(3, "b.pdf");
  TBitmap B(96, 48, pf24bit);
  for (int Y = 0; Y < 48; ++Y)
    for (int X = 0; X < 96; ++X) B.SetPixel(X, Y, RGB(0, 160, 0));
  for (bool Jpeg : {false, true}) {
    SCOPED_TRACE(Jpeg ? "JPEG" : "PNG");
    const std::string Pic = In / (Jpeg ? "mark.jpg" : "mark.png");
    TFileStream S(Pic, fmCreate);
    if (Jpeg) {
      TJPEGImage J;
      J.Assign(B);
      J.SaveToStream(S);
    } else {
      TPngImage P;
      P.Assign(B);
      P.SaveToStream(S);
    }
    Options.WatermarkImage = true;
    Options.WatermarkImageFile = Pic;
    Options.WatermarkPages = "1, 3";
    Options.PageUnits = 1;  // points
    Options.WatermarkX = 50;
    Options.WatermarkY = 100;
    Options.Prefix = Jpeg ? "jpg_" : "png_";
    ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
    const std::string Written = Out + "/" + Options.Prefix + "b.pdf";
    EXPECT_TRUE(QpdfCheck(Written));
    const std::string List = ts::Shell("pdfimages -list " + ts::Quote(Written));
    EXPECT_NE(List.find(Jpeg ? " jpeg " : " image "), std::string::npos) << List;
    const auto R = ts::RenderPages(Written, In.Path(), 72);
    ASSERT_EQ(R.size(), 3u);
    // 96 x 48 pixels at 96 per inch: 72 x 36 points from (50, 100).
    for (int P : {0, 2}) {
      EXPECT_TRUE(Near(Pixel(R[P], 60, 110), {0, 160, 0})) << P;
      EXPECT_TRUE(Near(Pixel(R[P], 118, 132), {0, 160, 0})) << P;
      EXPECT_TRUE(Near(Pixel(R[P], 126, 110), {255, 255, 255})) << P;
    }
    EXPECT_EQ(CountNear(R[1], {0, 160, 0}), 0u);
  }
  // A damaged picture: the file's step fails in red and the run reports errors.
  const std::string Bad = In / "bad.png";
  ts::WriteFileBytes(Bad, {0x89, 'P', 'N', 'G', 1, 2, 3});
  Options.WatermarkImageFile = Bad;
  Options.Prefix = "bad_";
  EXPECT_FALSE(Run->Run({A}, Options));
  EXPECT_FALSE(Host.InColor(vellumo::clRed).empty());
  EXPECT_NE(Host.Text().find("Error: cannot process."), std::string::npos) << Host.Text();
  EXPECT_FALSE(fs::exists(Out + "/bad_b.pdf"));
}

}  // namespace

namespace {

// Page contents that name objects a damaged file lacks (object 9 is not in the file): a
// lone reference, and one inside an array beside a real stream. The mark goes on both
// pages, and the output names no missing object in its content, which readers reject.
TEST_F(BatchWatermark, ContentsNamingMissingObjects) {
  if (!ts::HaveTool("qpdf") || !ts::HaveTool("pdftotext")) GTEST_SKIP() << "no qpdf or poppler";
  const std::string Body = "BT /F1 12 Tf 72 72 Td (Body kept) Tj ET";
  const std::string Res =
      "/Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
  const std::string S = ts::BuildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R " + Res + " >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [9 0 R 5 0 R 9 0 R] " +
           Res + " >>",
       "<< /Length " + std::to_string(Body.size()) + " >>\nstream\n" + Body + "\nendstream"});
  const std::string F = In / "missing.pdf";
  ts::WriteFileBytes(F, std::vector<uint8_t>(S.begin(), S.end()));
  Options.WatermarkText = u"MARKED";
  Options.WatermarkPosition = 5;
  ASSERT_TRUE(Run->Run({F}, Options)) << Host.Text();
  const std::string Written = Out + "/new_missing.pdf";
  ASSERT_TRUE(fs::exists(Written));
  EXPECT_TRUE(QpdfCheck(Written)) << ts::Shell(ts::Tool("qpdf") + " --check " + ts::Quote(Written));
  const auto Texts = ts::PageTexts(Written);
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_NE(Texts[0].find("MARKED"), std::string::npos) << Texts[0];
  EXPECT_NE(Texts[1].find("MARKED"), std::string::npos) << Texts[1];
  EXPECT_NE(Texts[1].find("Body kept"), std::string::npos) << Texts[1];
}

}  // namespace
