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

// A picture with an alpha channel keeps it: its transparent part shows the page beneath it
// (here the ink of a text), its opaque part covers the page, and the file holds the alpha as
// the image's soft mask.
TEST_F(BatchWatermark, PictureWithAlphaShowsThePageThroughItsTransparentPart) {
  if (!ts::HaveTool("pdfimages") || !ts::HaveTool("pdftoppm")) GTEST_SKIP() << "no poppler-utils";
  // One page with black text at the top left, where the picture's transparent quarter falls.
  const std::string Made =
      MakePdf({{"[0 0 612 792]", 0, "BT /F1 40 Tf 52 710 Td (HH) Tj ET",
                "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>"}},
              "alpha.pdf");
  const std::string A = In / "alpha.pdf";
  fs::copy_file(Made, A, fs::copy_options::overwrite_existing);
  // 96 x 96 pixels: the top-left quarter wholly transparent, the rest opaque green.
  TBitmap B(96, 96, pf32bit);
  for (int Y = 0; Y < 96; ++Y) {
    uint8_t* Row = B.ScanLine(Y);
    for (int X = 0; X < 96; ++X) {
      const bool Clear = X < 48 && Y < 48;
      Row[X * 4 + 0] = 0;
      Row[X * 4 + 1] = 160;
      Row[X * 4 + 2] = 0;
      Row[X * 4 + 3] = Clear ? 0 : 255;
    }
  }
  const std::string Pic = In / "round.png";
  {
    TFileStream S(Pic, fmCreate);
    TPngImage P;
    P.AssignWithAlpha(B);
    ASSERT_TRUE(P.HasAlpha());
    P.SaveToStream(S);
  }
  Options.WatermarkImage = true;
  Options.WatermarkImageFile = Pic;
  Options.WatermarkPages = "1";
  Options.PageUnits = 1;  // points
  Options.WatermarkX = 50;
  Options.WatermarkY = 50;
  ASSERT_TRUE(Run->Run({A}, Options)) << Host.Text();
  const std::string Written = Out + "/new_alpha.pdf";
  EXPECT_TRUE(QpdfCheck(Written));
  const std::string List = ts::Shell("pdfimages -list " + ts::Quote(Written));
  EXPECT_NE(List.find(" smask "), std::string::npos) << List;
  // At 72 dpi a pixel is a point: the picture covers (50, 50) to (122, 122), its transparent
  // quarter (50, 50) to (86, 86).
  const auto Before = ts::RenderPages(A, In.Path(), 72);
  const auto After = ts::RenderPages(Written, In.Path(), 72);
  ASSERT_EQ(Before.size(), 1u);
  ASSERT_EQ(After.size(), 1u);
  size_t InkBefore = 0, InkAfter = 0, Same = 0, All = 0;
  for (int Y = 51; Y < 85; ++Y)
    for (int X = 51; X < 85; ++X) {
      const bool Was = Near(Pixel(Before[0], X, Y), {0, 0, 0}, 60);
      const bool Is = Near(Pixel(After[0], X, Y), {0, 0, 0}, 60);
      InkBefore += Was;
      InkAfter += Is;
      Same += Near(Pixel(Before[0], X, Y), Pixel(After[0], X, Y), 40);
      ++All;
    }
  EXPECT_GT(InkBefore, 100u);
  EXPECT_EQ(InkAfter, InkBefore);
  EXPECT_EQ(Same, All);
  // The opaque part covers the page; beside the picture the page is as it was.
  for (auto [X, Y] : {std::pair{100, 60}, std::pair{60, 100}, std::pair{110, 110}})
    EXPECT_TRUE(Near(Pixel(After[0], X, Y), {0, 160, 0})) << X << "," << Y;
  for (auto [X, Y] : {std::pair{126, 100}, std::pair{100, 126}, std::pair{46, 60}})
    EXPECT_TRUE(Near(Pixel(After[0], X, Y), {255, 255, 255})) << X << "," << Y;
}

// An image watermark on a PDF/A file: a picture with transparent parts goes in with a soft
// mask, which PDF/A-1 forbids, so a PDF/A-1 file loses its claim and the log warns; PDF/A-2
// allows soft masks and keeps its claim, and so does a PDF/A-1 file under an opaque picture.
TEST_F(BatchWatermark, APictureWithAlphaEndsAPdfA1ClaimOnly) {
  if (!ts::HaveTool("pdfimages") || !ts::HaveTool("pdfinfo")) GTEST_SKIP() << "no poppler-utils";
  auto Claiming = [&](const std::string& Name, int Part) {
    const std::string Xmp =
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n<x:xmpmeta "
        "xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
        "rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"><pdfaid:part>" +
        std::to_string(Part) +
        "</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
        "<dc:format>application/pdf</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>";
    const std::string Content = "BT /F1 40 Tf 52 710 Td (HH) Tj ET";
    const std::string S = ts::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << "
         "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
         "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(Xmp.size()) +
             " >>\nstream\n" + Xmp + "\nendstream"});
    const std::string F = In / Name;
    ts::WriteFileBytes(F, std::vector<uint8_t>(S.begin(), S.end()));
    return F;
  };
  // 32 x 32 green pixels, the left half transparent or, for the opaque picture, not.
  auto Picture = [&](const std::string& Name, bool Alpha) {
    TBitmap B(32, 32, pf32bit);
    for (int Y = 0; Y < 32; ++Y) {
      uint8_t* Row = B.ScanLine(Y);
      for (int X = 0; X < 32; ++X) {
        Row[X * 4 + 0] = 0;
        Row[X * 4 + 1] = 160;
        Row[X * 4 + 2] = 0;
        Row[X * 4 + 3] = Alpha && X < 16 ? 0 : 255;
      }
    }
    const std::string Pic = In / Name;
    TFileStream S(Pic, fmCreate);
    TPngImage P;
    P.AssignWithAlpha(B);
    P.SaveToStream(S);
    return Pic;
  };
  const std::string WithAlpha = Picture("alpha.png", true), Opaque = Picture("opaque.png", false);
  struct TCase {
    const char* Name;
    int Part;
    bool Alpha;
    bool ClaimKept;
  };
  const TCase Cases[] = {
      {"pdfa1.pdf", 1, true, false},
      {"pdfa2.pdf", 2, true, true},
      {"pdfa1_opaque.pdf", 1, false, true},
  };
  Options.WatermarkImage = true;
  Options.WatermarkPages = "1";
  Options.PageUnits = 1;
  Options.WatermarkX = 50;
  Options.WatermarkY = 50;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Clear();
    Options.WatermarkImageFile = C.Alpha ? WithAlpha : Opaque;
    const std::string Input = Claiming(C.Name, C.Part);
    ASSERT_TRUE(Run->Run({Input}, Options)) << Host.Text();
    const std::string Written = Out + "/new_" + C.Name;
    EXPECT_TRUE(QpdfCheck(Written));
    const std::string List = ts::Shell("pdfimages -list " + ts::Quote(Written));
    EXPECT_EQ(List.find(" smask ") != std::string::npos, C.Alpha) << List;
    const std::string Meta = ts::Shell("pdfinfo -meta " + ts::Quote(Written));
    const std::string Claim = "<pdfaid:part>" + std::to_string(C.Part) + "</pdfaid:part>";
    EXPECT_EQ(Meta.find(Claim) != std::string::npos, C.ClaimKept) << Meta;
    EXPECT_EQ(Meta.find("pdfaid:conformance") != std::string::npos, C.ClaimKept) << Meta;
    // The rest of the packet stays.
    EXPECT_NE(Meta.find("<dc:format>application/pdf</dc:format>"), std::string::npos) << Meta;
    const std::string Log = Host.Text();
    const std::string Warning = std::string("Warning: The PDF/A identification of ") + C.Name +
                                " is removed: a picture with transparent parts cannot be part "
                                "of a PDF/A-1 file.\n";
    EXPECT_EQ(Log.find(Warning) != std::string::npos, !C.ClaimKept) << Log;
    EXPECT_EQ(Log.find("Processing file... Done.\n") != std::string::npos, C.ClaimKept) << Log;
  }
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
