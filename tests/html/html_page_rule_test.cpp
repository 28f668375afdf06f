// The @page rule of a style sheet: its size and margins are read (named papers, lengths,
// orientation, margins in absolute units and percent), other page selectors and unreadable
// values change nothing, and HTML to PDF writes pages of that size with those margins,
// compared with LibreOffice's conversion of the same file (page size from pdfinfo, the
// first word's place from pdftotext -bbox).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "HtmlPdfBeside.h"
#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::testsupport;
using vellumo::html::test::LibreOfficeHtmlToPdf;

namespace {

constexpr double Mm = 96 / 25.4;

struct TPageCase {
  const char* Sheet;
  bool Sized;  // PageSize changes the 800 x 1000 paper
  double W, H;
  double Top, Right, Bottom, Left;  // -1: no margin read
};

}  // namespace

TEST(HtmlPageRule, SizesAndMarginsAreRead) {
  const TPageCase Cases[] = {
      {"@page { size: A5 landscape }", true, 210 * Mm, 148 * Mm, -1, -1, -1, -1},
      {"@page{size:letter}", true, 816, 1056, -1, -1, -1, -1},
      {"@page { size: 210mm 148mm; margin: 2cm 1cm 3cm 4cm }", true, 210 * Mm, 148 * Mm, 20 * Mm, 10 * Mm,
       30 * Mm, 40 * Mm},
      {"@page { size: 5in }", true, 480, 480, -1, -1, -1, -1},
      {"@page { size: landscape }", true, 1000, 800, -1, -1, -1, -1},
      {"@page { size: auto; margin: 72pt }", false, 800, 1000, 96, 96, 96, 96},
      {"@page { size: huge; margin-left: 1in; margin-top: -1cm }", false, 800, 1000, -1, -1, -1, 96},
      {"@page { margin: 10% }", false, 800, 1000, 100, 80, 100, 80},
      {"@page :first { size: a3; margin: 1in }", false, 800, 1000, -1, -1, -1, -1},
      {"@media print { @page { size: a3 } }", false, 800, 1000, -1, -1, -1, -1},
      {"/* a */ @page { margin: 0 } p { color: red }", false, 800, 1000, 0, 0, 0, 0},
  };
  for (const TPageCase& C : Cases) {
    SCOPED_TRACE(C.Sheet);
    auto P = test::LoadHtml(std::string("<html><head><style>") + C.Sheet + "</style></head><body>x</body></html>");
    const TPageRule& R = P->PageRule();
    double W = 800, H = 1000;
    EXPECT_EQ(R.PageSize(W, H), C.Sized);
    EXPECT_NEAR(W, C.W, 0.01);
    EXPECT_NEAR(H, C.H, 0.01);
    const double Want[4] = {C.Top, C.Right, C.Bottom, C.Left};
    for (int K = 0; K < 4; ++K) {
      double M = -1;
      const bool Read = R.Margin(K, W, H, M);
      EXPECT_EQ(Read, Want[K] >= 0) << K;
      EXPECT_NEAR(M, Want[K], 0.01) << K;
    }
  }
  // The rules after an @page rule still apply, and a new document forgets the page box.
  auto P = test::LoadHtml("<style>@page { size: a4 } p { color: #ff0000 }</style><p>Red</p>");
  EXPECT_EQ(test::RunOf(*P, "Red").Color, TColor(0x0000FF));
  P->LoadFromString("<p>Plain</p>");
  EXPECT_TRUE(P->PageRule().Empty());
}

TEST(HtmlPageRule, HtmlToPdfUsesThePageBoxLikeLibreOffice) {
  for (const char* T : {"soffice", "pdfinfo", "pdftotext"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  std::string Html =
      "<html><head><style>@page { size: 210mm 148mm; margin: 2cm 1cm 3cm 4cm } body { margin: 0 }"
      " p { margin: 0 0 8px 0 }</style></head><body>";
  for (int I = 0; I < 30; ++I) Html += "<p>Paragraph" + std::to_string(I) + " of the page box test.</p>";
  Html += "</body></html>";
  std::ofstream(D + "/box.htm", std::ios::binary) << Html;
  ASSERT_EQ(LibreOfficeHtmlToPdf(D, "box.htm"), 0);
  // Ours, set up as the batch sets it up: A4 with its own margins, which the rule replaces.
  {
    kvexport::TkvPDFEngine Engine;
    Engine.SetMeasurementUnit(kvexport::muPixels);
    Engine.SetPaperSize(kvexport::A4);
    Engine.SetPageMargins(76 - 10, 38 - 5, 76 - 10, 38 - 5);
    Engine.Preferences.OpenAfterCreate = false;
    Engine.Preferences.ProcessAfterEachPage = true;
    Engine.FileName = D + "/box";
    kvexport::TkvHtmlPaneInterface I;
    I.SetEngine(&Engine);
    I.RenderDocument(D + "/box.htm");
  }
  auto PageSize = [](const std::string& Pdf) {
    std::smatch M;
    const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Pdf));
    static const std::regex Re("Page size: +([0-9.]+) x ([0-9.]+)");
    return std::regex_search(Info, M, Re) ? std::make_pair(std::stod(M[1]), std::stod(M[2]))
                                          : std::make_pair(0.0, 0.0);
  };
  // The first word of each page: its left and top, and the last word's bottom on page 1.
  struct TPlace {
    double X = -1, Y = -1, LastBottom = -1;
  };
  auto Place = [](const std::string& Pdf, int Page) {
    const std::string Box = Capture(Tool("pdftotext") + " -bbox -f " + std::to_string(Page) + " -l " +
                                    std::to_string(Page) + " " + Quote(Pdf) + " -");
    static const std::regex Re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">");
    TPlace P;
    for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Re); It != std::sregex_iterator(); ++It) {
      if (P.X < 0) P.X = std::stod((*It)[1]), P.Y = std::stod((*It)[2]);
      P.LastBottom = std::stod((*It)[3]);
    }
    return P;
  };
  const auto Ours = PageSize(D + "/box.pdf"), Theirs = PageSize(D + "/lo/box.pdf");
  ASSERT_GT(Theirs.first, 0);
  EXPECT_NEAR(Ours.first, 595.3, 1);
  EXPECT_NEAR(Ours.second, 419.5, 1);
  EXPECT_NEAR(Ours.first, Theirs.first, 1);
  EXPECT_NEAR(Ours.second, Theirs.second, 1);
  for (int Page : {1, 2}) {
    SCOPED_TRACE(Page);
    const TPlace O = Place(D + "/box.pdf", Page), T = Place(D + "/lo/box.pdf", Page);
    ASSERT_GE(O.X, 0);
    ASSERT_GE(T.X, 0);
    EXPECT_NEAR(O.X, T.X, 2);         // 4 cm from the left edge
    EXPECT_NEAR(O.Y, T.Y, 4);         // 2 cm from the top edge
    EXPECT_NEAR(O.X, 40 * 72 / 25.4, 2);
    // Nothing stands in the bottom margin (3 cm).
    EXPECT_LE(O.LastBottom, Ours.second - 30 * 72 / 25.4 + 1);
  }
}
