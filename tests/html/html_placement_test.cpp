// Where HTML to PDF and the preview place things: a table takes the alignment of the text
// around it (CENTER, DIV ALIGN, text-align), text flows around a floated box's margin box
// and returns to the full width below it, and a page background of a tiny or thin picture
// covers the page. Pages are converted on a page of 600 x 500 pixels with margins of 20
// and read with pdftotext -bbox and pdftoppm (72 dpi: one point a pixel of the raster).
#include <gtest/gtest.h>

#include <regex>

#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;
using namespace vellumo::testsupport;

namespace {

constexpr int kPageW = 600, kPageH = 500, kMargin = 20;
// The printable area in points (a pixel is 0.75 point).
constexpr double kLeft = kMargin * 0.75, kRight = (kPageW - kMargin) * 0.75;

// Html written to Dir/Name.html (with the named files beside it) and converted; the PDF's path.
std::string Convert(const TTempDir& Dir, const std::string& Name, const std::string& Html,
                    const std::vector<std::pair<std::string, std::string>>& Files = {}) {
  for (const auto& [File, Bytes] : Files)
    WriteFileBytes(Dir / File, std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  WriteFileBytes(Dir / (Name + ".html"), std::vector<uint8_t>(Html.begin(), Html.end()));
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(kPageW, kPageH);
  Engine.SetPageMargins(kMargin, kMargin, kMargin, kMargin);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.FileName = Dir / Name;
  kvexport::TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / (Name + ".html"));
  return Dir / (Name + ".pdf");
}

struct TWord {
  std::string Text;
  double X0, Y0, X1, Y1;
};

// The words of the first page, in points from its top left corner.
std::vector<TWord> WordsOf(const std::string& Pdf) {
  const std::string Box = Capture(Tool("pdftotext") + " -bbox -f 1 -l 1 " + Quote(Pdf) + " -");
  static const std::regex Re(
      "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
      "yMax=\"([0-9.]+)\">([^<]*)</word>");
  std::vector<TWord> W;
  for (auto It = std::sregex_iterator(Box.begin(), Box.end(), Re); It != std::sregex_iterator();
       ++It)
    W.push_back({(*It)[5], std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]),
                 std::stod((*It)[4])});
  return W;
}

const TWord* Find(const std::vector<TWord>& W, const std::string& Text) {
  for (const TWord& X : W)
    if (X.Text == Text) return &X;
  return nullptr;
}

std::string Lorem(int Words) {
  static const char* Pool[] = {"lorem",      "ipsum",  "dolor", "sit",   "amet",    "consectetur",
                               "adipiscing", "elit",   "sed",   "do",    "eiusmod", "tempor",
                               "incididunt", "labore", "magna", "aliqua"};
  std::string S;
  for (int I = 0; I < Words; ++I) S += std::string(Pool[(I * 7) % 16]) + " ";
  return S;
}

}  // namespace

// A 200-pixel table without an alignment of its own stands where the text around it is
// aligned; a DIV without alignment leaves it at the left. The preview draws each word
// where the page has it.
TEST(HtmlPlacement, TablesTakeTheAlignmentAroundThem) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext missing";
  enum TWhere { Left, Centre, Right };
  struct TCase {
    const char* Open;
    const char* Close;
    const char* Word;
    TWhere Where;
  };
  const TCase Cases[] = {
      {"<center>", "</center>", "Alpha", Centre},
      {"<div align=center>", "</div>", "Bravo", Centre},
      {"<div align=right>", "</div>", "Charlie", Right},
      {"<div style='text-align:center'>", "</div>", "Delta", Centre},
      {"<div>", "</div>", "Echo", Left},
  };
  std::string Html = "<html><body style='margin:0'>";
  for (const TCase& C : Cases)
    Html += std::string(C.Open) +
            "<table width=200 border=1 cellpadding=0 cellspacing=0><tr><td align=center>" + C.Word +
            "</td></tr></table>" + C.Close + "<p>between</p>";
  Html += "</body></html>";
  TTempDir Dir;
  const std::vector<TWord> W = WordsOf(Convert(Dir, "align", Html));
  auto P = LoadHtml(Html);
  std::unique_ptr<TMetafile> View =
      P->MakeMetaFile(0, kPageW - 2 * kMargin, kPageW - 2 * kMargin, kPageH);
  ASSERT_TRUE(View);
  const std::vector<TTextRun> Runs = TextRuns(*View);
  for (const TCase& C : Cases) {
    const TWord* X = Find(W, C.Word);
    ASSERT_TRUE(X) << C.Word;
    // The cell centres its word, so the word's middle is the table's.
    const double Mid = (X->X0 + X->X1) / 2, Half = 200 * 0.75 / 2;
    const double Want = C.Where == Left     ? kLeft + Half
                        : C.Where == Centre ? (kLeft + kRight) / 2
                                            : kRight - Half;
    EXPECT_NEAR(Mid, Want, 3) << C.Open;
    auto Run = std::find_if(Runs.begin(), Runs.end(),
                            [&](const TTextRun& R) { return R.Text == Utf8ToWide(C.Word); });
    ASSERT_NE(Run, Runs.end()) << C.Word;
    EXPECT_NEAR(Run->X * 0.75 + kLeft, X->X0, 1.5) << C.Open;
  }
}

// A justified paragraph beside a floated box in a body with its default margins: no word of
// a line beside the box reaches into its margin box, lines below the box take the full
// width again, on either side.
TEST(HtmlPlacement, TextFlowsAroundAFloatsMarginBox) {
  if (!HaveTool("pdftotext") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler tools missing";
  for (const bool FloatRight : {true, false}) {
    SCOPED_TRACE(FloatRight ? "right" : "left");
    const std::string Side = FloatRight ? "right" : "left", Other = FloatRight ? "left" : "right";
    const std::string Html =
        "<html><body><div style='float:" + Side + "; width:220px; height:150px; margin-" + Other +
        ":12px; background:#c0c0c0'>&nbsp;</div><p style='text-align:justify; margin-top:0'>" +
        Lorem(260) + "</p></body></html>";
    TTempDir Dir;
    const std::string Pdf = Convert(Dir, "float", Html);
    const std::vector<TWord> W = WordsOf(Pdf);
    ASSERT_GT(W.size(), 200u);
    // The grey box on the page, in points.
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 72);
    ASSERT_FALSE(Page.Empty());
    // Rows holding a run of at least 100 grey pixels (text edges show lone grey pixels).
    int BoxL = Page.Width, BoxR = -1, BoxB = -1;
    for (int Y = 0; Y < Page.Height; ++Y)
      for (int X = 0, Run = 0; X < Page.Width; ++X) {
        const uint8_t* Px = &Page.Rgb[(size_t(Y) * Page.Width + X) * 3];
        const bool Grey = std::abs(Px[0] - 0xC0) < 8 && std::abs(Px[1] - 0xC0) < 8 && std::abs(Px[2] - 0xC0) < 8;
        Run = Grey ? Run + 1 : 0;
        if (Run >= 100) BoxL = std::min(BoxL, X - Run + 1), BoxR = std::max(BoxR, X), BoxB = std::max(BoxB, Y);
      }
    ASSERT_GE(BoxR, 0);
    EXPECT_NEAR(BoxR - BoxL + 1, 220 * 0.75, 2);
    // The margin box: 12 pixels (9 points) more on the side of the text.
    const double Edge = FloatRight ? BoxL - 9 : BoxR + 1 + 9;
    int Beside = 0, Below = 0;
    double Widest = FloatRight ? 0 : 1e9;
    for (const TWord& X : W) {
      if (X.Y0 < BoxB - 2) {
        ++Beside;
        if (FloatRight)
          EXPECT_LE(X.X1, Edge + 1) << X.Text;
        else
          EXPECT_GE(X.X0, Edge - 1) << X.Text;
      } else if (X.Y0 > BoxB + 2) {
        ++Below;
        Widest = FloatRight ? std::max(Widest, X.X1) : std::min(Widest, X.X0);
      }
    }
    EXPECT_GT(Beside, 30);
    EXPECT_GT(Below, 30);
    // Below the box the justified lines reach the far side of the body again (inside its
    // margin of 10 pixels).
    if (FloatRight)
      EXPECT_GT(Widest, kRight - 7.5 - 2);
    else
      EXPECT_LT(Widest, kLeft + 7.5 + 2);
  }
}

// A page background of a 4 x 4 picture, a picture one pixel wide and one one pixel high
// covers the page, in the PDF and in the preview: probes in empty places show its colour.
TEST(HtmlPlacement, BackgroundsOfTinyAndThinPicturesCoverThePage) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  struct TCase {
    int W, H;
    uint32_t Rgb;
  };
  const TCase Cases[] = {{4, 4, 0x3070C0}, {1, 6, 0xC05020}, {6, 1, 0x20A040}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.W) + " x " + std::to_string(C.H));
    const std::string Html =
        "<html><body style=\"background: url(bg.gif)\"><p>Top line</p></body></html>";
    TTempDir Dir;
    const std::string Pdf = Convert(Dir, "bg", Html, {{"bg.gif", TinyGif(C.W, C.H, C.Rgb)}});
    const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 72);
    ASSERT_FALSE(Page.Empty());
    const int R = int(C.Rgb >> 16), G = int((C.Rgb >> 8) & 0xFF), B = int(C.Rgb & 0xFF);
    // Probes over the printable area below the text line, to its corners.
    for (int PY = 60; PY <= 340; PY += 40)
      for (int PX = 18; PX <= 432; PX += 46) {
        const uint8_t* Px = &Page.Rgb[(size_t(PY) * Page.Width + PX) * 3];
        EXPECT_NEAR(Px[0], R, 12) << PX << "," << PY;
        EXPECT_NEAR(Px[1], G, 12) << PX << "," << PY;
        EXPECT_NEAR(Px[2], B, 12) << PX << "," << PY;
      }
    // The preview of the same file.
    THtmlPane P;
    P.SetDefBackground(clWhite);
    P.LoadFromFile(Dir / "bg.html");
    std::unique_ptr<TBitmap> View = P.MakeBitmap(0, 560, 560, 460);
    ASSERT_TRUE(View);
    for (int PY = 80; PY <= 440; PY += 60)
      for (int PX = 0; PX < 560; PX += 70)
        EXPECT_EQ(View->GetPixel(PX, PY), TColor(R | G << 8 | B << 16)) << PX << "," << PY;
  }
}
