// JPEG pictures of an HTML document written to PDF: a picture that shows as stored reaches
// the PDF as its own bytes, not decoded and coded again, and the page shows what it showed
// with the decoded picture; any other JPEG is decoded as before. Read back with the
// project's PDF reader and rendered with pdftoppm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/JpegPictures.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

// The HTML file Name in Dir written to PDF on a page of 400 x 300 pixels; the PDF's name.
std::string Convert(const TTempDir& Dir, const std::string& Name, const std::string& Html) {
  WriteFileBytes(Dir / (Name + ".html"), std::vector<uint8_t>(Html.begin(), Html.end()));
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(400, 300);
  Engine.SetPageMargins(10, 10, 10, 10);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = Dir / Name;
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / (Name + ".html"));
  return Dir / (Name + ".pdf");
}

TEST(HtmlExportJpegPictures, JpegsThatShowAsStoredKeepTheirBytes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  const std::string Jpeg = TestJpeg();
  const std::string Turned = WithTurningExif(Jpeg);
  // The JPEG's own pixels, losslessly: what the page showed before.
  const std::string Png = DecodedAsPng(Jpeg);

  TTempDir Dir;
  WriteFileBytes(Dir / "p.png", std::vector<uint8_t>(Png.begin(), Png.end()));
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Size;  // the IMG element's size attributes
    bool Whole;        // the PDF holds these bytes as its image
    size_t Images;     // images on the page
  } Cases[] = {
      {"a JPEG at its own size", Jpeg, "", true, 1},
      {"a JPEG at half its size", Jpeg, " width=80 height=60", true, 1},
      // Not decoded, as before: the page shows the missing-picture box.
      {"a JPEG cut short in its data", Jpeg.substr(0, Jpeg.size() - 200), "", false, 0},
      {"a JPEG to be turned", Turned, "", false, 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFileBytes(Dir / "p.jpg", std::vector<uint8_t>(C.Bytes.begin(), C.Bytes.end()));
    auto Page = [&](const char* AFile) {
      return std::string("<html><body><p>Before</p><img src='") + AFile + "'" + C.Size +
             "><p>After</p></body></html>";
    };
    const std::string Pdf = Convert(Dir, "jpeg", Page("p.jpg"));
    const auto Images = PdfImages(Pdf);
    EXPECT_EQ(HoldsJpeg(Images, C.Bytes), C.Whole);
    ASSERT_EQ(Images.size(), C.Images);
    if (!C.Whole) continue;
    const std::string RefPdf = Convert(Dir, "reference", Page("p.png"));
    const TRaster Reference = RenderPage(RefPdf, 1, Dir.Path(), 96);
    const TRaster Shown = RenderPage(Pdf, 1, Dir.Path(), 96);
    ASSERT_FALSE(Reference.Empty());
    ASSERT_EQ(Shown.Width, Reference.Width);
    ASSERT_EQ(Shown.Height, Reference.Height);
    EXPECT_GT(Psnr(Reference, Shown), 40);
  }
}

}  // namespace
