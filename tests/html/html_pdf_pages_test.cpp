// HTML to PDF pages as a reader shows them: pictures with an alpha channel drawn over the
// page, and pages that keep a printable margin at the top and bottom. Rendered with
// pdftoppm; pictures made with ImageMagick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

// The HTML text written to Dir/Name.html and converted on a page of W x H pixels with the
// given margins; the PDF's path.
std::string Convert(const TTempDir& Dir, const std::string& Name, const std::string& Html,
                    int W = 400, int H = 300, int Margin = 10) {
  WriteFileBytes(Dir / (Name + ".html"), std::vector<uint8_t>(Html.begin(), Html.end()));
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(W, H);
  Engine.SetPageMargins(Margin, Margin, Margin, Margin);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;  // as the batch writes pages
  Engine.FileName = Dir / Name;
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / (Name + ".html"));
  return Dir / (Name + ".pdf");
}

struct TRgb {
  int R, G, B;
};

TRgb PixelAt(const TRaster& R, int X, int Y) {
  const size_t I = (size_t(Y) * R.Width + X) * 3;
  return TRgb{R.Rgb[I], R.Rgb[I + 1], R.Rgb[I + 2]};
}

bool Near(TRgb A, TRgb B, int Slack = 40) {
  return std::abs(A.R - B.R) <= Slack && std::abs(A.G - B.G) <= Slack &&
         std::abs(A.B - B.B) <= Slack;
}

}  // namespace

// A PNG with an alpha channel stands beside a JPEG, a GIF and a BMP on one page: each shows,
// the PNG's opaque half in its colour, its transparent half the white page.
TEST(HtmlPdfPages, PicturesWithAlphaAreDrawnBesideTheOthers) {
  if (!HaveTool("pdftoppm") || !HaveTool("convert")) GTEST_SKIP() << "pdftoppm or convert missing";
  TTempDir Dir;
  const std::string D = Quote(Dir.Path());
  // 40 x 40 pictures: the PNG's left half opaque blue, its right half fully transparent;
  // the others one colour each.
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") +
                       " -size 40x40 xc:blue -alpha set -region 20x40+20+0 -alpha transparent"
                       " +region png32:alpha.png"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") +
                       " -size 40x40 xc:'rgba(0,0,255,0.5)' png32:half.png"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") +
                       " -size 40x40 xc:blue -alpha set -region 20x40+20+0 -alpha transparent"
                       " +region -depth 16 png64:deep.png"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") +
                       " -size 40x40 xc:blue -alpha set -region 20x40+20+0 -alpha transparent"
                       " +region png8:palette.png"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") +
                       " -size 40x40 xc:black -alpha set -region 20x40+20+0 -alpha transparent"
                       " +region -define png:color-type=4 grey.png"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") + " -size 40x40 xc:red red.jpg"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") + " -size 40x40 xc:lime lime.gif"));
  ASSERT_TRUE(RunQuiet("cd " + D + " && " + Tool("convert") + " -size 40x40 xc:black BMP3:black.bmp"));
  // Each picture at a known place: absolutely placed boxes keep the probes simple.
  const std::string Html =
      "<html><body style='margin:0'>"
      "<table cellspacing=0 cellpadding=0 border=0><tr>"
      "<td><img src='alpha.png' width=40 height=40></td>"
      "<td><img src='red.jpg' width=40 height=40></td>"
      "<td><img src='lime.gif' width=40 height=40></td>"
      "<td><img src='black.bmp' width=40 height=40></td>"
      "<td><img src='half.png' width=40 height=40></td>"
      "<td><img src='deep.png' width=40 height=40></td>"
      "<td><img src='palette.png' width=40 height=40></td>"
      "<td><img src='grey.png' width=40 height=40></td>"
      "<td><img src='alpha.png'></td>"
      "<td><div style='width:40px;height:40px;background:url(alpha.png)'></div></td>"
      "</tr></table></body></html>";
  const std::string Pdf = Convert(Dir, "alpha", Html, 500, 300, 0);
  // 96 dpi: one pixel of the page is one pixel of the render.
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 96);
  ASSERT_FALSE(Page.Empty());
  struct {
    const char* What;
    int X, Y;
    TRgb Expected;
  } Probes[] = {
      {"the PNG's opaque half", 10, 20, {0, 0, 255}},
      {"the PNG's transparent half", 30, 20, {255, 255, 255}},
      {"the JPEG", 60, 20, {255, 0, 0}},
      {"the GIF", 100, 20, {0, 255, 0}},
      {"the BMP", 140, 20, {0, 0, 0}},
      {"the half-transparent PNG over white", 180, 20, {127, 127, 255}},
      {"a 16-bit PNG's opaque half", 210, 20, {0, 0, 255}},
      {"a 16-bit PNG's transparent half", 230, 20, {255, 255, 255}},
      {"a palette PNG's opaque half", 250, 20, {0, 0, 255}},
      {"a palette PNG's transparent half", 270, 20, {255, 255, 255}},
      {"a grey PNG's opaque half", 290, 20, {0, 0, 0}},
      {"a grey PNG's transparent half", 310, 20, {255, 255, 255}},
      {"the PNG at its own size", 330, 20, {0, 0, 255}},
      {"the PNG as a background, opaque", 370, 20, {0, 0, 255}},
      {"the PNG as a background, transparent", 390, 20, {255, 255, 255}},
  };
  for (const auto& P : Probes) {
    SCOPED_TRACE(P.What);
    const TRgb Got = PixelAt(Page, P.X, P.Y);
    EXPECT_TRUE(Near(Got, P.Expected)) << Got.R << "," << Got.G << "," << Got.B;
  }
}

// A block far wider than a PDF page may be (14,400 units a side) widens the page past the
// limit: the page is written at the limit with its content scaled down alike, its user
// unit keeping the size, and readers show the block across it.
TEST(HtmlPdfPages, APageWiderThanTheFormatAllowsIsScaledToFit) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfinfo")) GTEST_SKIP() << "pdftoppm or pdfinfo missing";
  TTempDir Dir;
  // 100,000 pixels are 75,000 points: the page would be over five times the limit.
  const std::string Pdf =
      Convert(Dir, "wide",
              "<html><body style='margin:0'><table width=100000 cellspacing=0 cellpadding=0"
              " style='background:#ff0000'><tr><td style='height:200px'>"
              "<a href='http://example.com/'>Left</a></td></tr></table>"
              "</body></html>");
  const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(Pdf));
  double W = 0, H = 0, Unit = 0;
  const size_t At = Info.find("Page size:");
  ASSERT_NE(At, std::string::npos) << Info;
  ASSERT_EQ(std::sscanf(Info.c_str() + At, "Page size: %lf x %lf", &W, &H), 2) << Info;
  const std::vector<uint8_t> Bytes = ReadFileBytes(Pdf);
  const std::string Text(Bytes.begin(), Bytes.end());
  const size_t U = Text.find("/UserUnit ");
  ASSERT_NE(U, std::string::npos);
  Unit = std::atof(Text.c_str() + U + 10);
  // The longer side at the limit, the page as large as asked in units of Unit points: as
  // wide as the table and its margins, and 300 pixels (225 points) tall.
  EXPECT_NEAR(W, 14400.0, 0.01);
  EXPECT_NEAR(W * Unit * 96 / 72, 100020, 2);
  EXPECT_NEAR(H * Unit, 225, 0.5);
  // The link's rectangle is scaled with the page: inside its media box.
  const size_t R = Text.find("/Subtype /Link");
  ASSERT_NE(R, std::string::npos);
  const size_t Rect = Text.find("/Rect [", R);
  ASSERT_NE(Rect, std::string::npos);
  double L = 0, B = 0, Ri = 0, T = 0;
  ASSERT_EQ(std::sscanf(Text.c_str() + Rect, "/Rect [%lf %lf %lf %lf", &L, &B, &Ri, &T), 4);
  for (const double X : {L, Ri}) EXPECT_TRUE(X >= 0 && X <= W) << X;
  for (const double Y : {B, T}) EXPECT_TRUE(Y >= 0 && Y <= H) << Y;
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 20);
  ASSERT_FALSE(Page.Empty());
  EXPECT_LE(Page.Width, 14400 * 20 / 72 + 1);
  // The red block shows at the page's left, scaled with it; the page ground is white.
  EXPECT_TRUE(Near(PixelAt(Page, 2, 2), TRgb{255, 0, 0}));
  EXPECT_TRUE(Near(PixelAt(Page, 2, Page.Height - 1), TRgb{255, 255, 255}));
}
