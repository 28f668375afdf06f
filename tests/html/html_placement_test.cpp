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

namespace {

// Whether the pixel at X, Y of a raster is within Slack of the colour 0xRRGGBB.
bool RasterIs(const TRaster& R, int X, int Y, uint32_t Rgb, int Slack = 24) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return false;
  const uint8_t* Px = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  return std::abs(Px[0] - int(Rgb >> 16)) <= Slack && std::abs(Px[1] - int((Rgb >> 8) & 0xFF)) <= Slack &&
         std::abs(Px[2] - int(Rgb & 0xFF)) <= Slack;
}

bool BitmapIs(TBitmap& B, int X, int Y, uint32_t Rgb) {
  return B.GetPixel(X, Y) == TColor((Rgb >> 16) | (Rgb & 0xFF00) | (Rgb & 0xFF) << 16);
}

}  // namespace

// Tiled backgrounds of a bordered DIV, of a table cell beside an empty one and of a DIV
// under a picture one pixel wide (repeated into a large tile) stay inside their boxes: in
// the PDF (rendered at 96 dpi, a pixel of the page a pixel of the raster) pixels just
// beyond the border, in the next cell, below the table and beside or below the strip show
// none of the background's colour, pixels inside are covered, and every pixel of the
// printable area shows a background where the preview shows it.
TEST(HtmlPlacement, TiledBackgroundsStayInsideTheirBoxes) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  constexpr uint32_t Tile = 0x3070C0, Strip = 0xC05020;
  // Boxes in content pixels: the DIV's border box (0,0)-(104,104), its padding box
  // (2,2)-(102,102); the cells (0,124)-(60,174) and (60,124)-(120,174); the strip's DIV
  // (0,194)-(300,224), whose picture is repeated into tiles 128 pixels wide and high.
  const std::string Html =
      "<html><body style='margin:0'>"
      "<div style='width:100px;height:100px;border:2px solid black;background:url(t.gif)'></div>"
      "<div style='height:20px'></div>"
      "<table cellspacing=0 cellpadding=0 border=0><tr>"
      "<td style='width:60px;height:50px;background:url(t.gif)'>&nbsp;</td>"
      "<td style='width:60px;height:50px'>&nbsp;</td></tr></table>"
      "<div style='height:20px'></div>"
      "<div style='width:300px;height:30px;background:url(s.gif)'></div>"
      "<div style='height:60px'></div>"
      "</body></html>";
  TTempDir Dir;
  const std::string Pdf =
      Convert(Dir, "boxes", Html, {{"t.gif", TinyGif(40, 40, Tile)}, {"s.gif", TinyGif(1, 4, Strip)}});
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), 96);
  ASSERT_EQ(Page.Width, kPageW);
  ASSERT_EQ(Page.Height, kPageH);
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "boxes.html");
  const int ViewW = kPageW - 2 * kMargin, ViewH = kPageH - 2 * kMargin;
  std::unique_ptr<TBitmap> View = P.MakeBitmap(0, ViewW, ViewW, ViewH);
  ASSERT_TRUE(View);
  struct TProbe {
    const char* What;
    int X, Y;           // content pixels
    uint32_t Colour;    // the background expected there, or 0 for none of them
  };
  const TProbe Probes[] = {
      {"the DIV's top left", 3, 3, Tile},
      {"the DIV's bottom right", 100, 100, Tile},
      {"just beyond the DIV's right border", 105, 50, 0},
      {"beyond the DIV's right border", 115, 50, 0},
      {"just below the DIV's bottom border", 50, 105, 0},
      {"below the DIV, where its tiles would end", 50, 118, 0},
      {"the cell's top left", 1, 125, Tile},
      {"the cell's bottom right", 58, 172, Tile},
      {"the next cell, beside the edge", 62, 150, 0},
      {"the next cell", 78, 130, 0},
      {"just below the table", 30, 175, 0},
      {"below the table", 30, 190, 0},
      {"the strip's DIV, top left", 1, 195, Strip},
      {"the strip's DIV, bottom right", 298, 222, Strip},
      {"beside the strip's DIV", 302, 210, 0},
      {"beside the strip's DIV, far", 370, 200, 0},
      {"below the strip's DIV", 50, 226, 0},
      {"below the strip's DIV, far", 50, 300, 0},
  };
  for (const TProbe& Pr : Probes) {
    SCOPED_TRACE(Pr.What);
    for (uint32_t C : {Tile, Strip}) {
      EXPECT_EQ(RasterIs(Page, Pr.X + kMargin, Pr.Y + kMargin, C), C == Pr.Colour) << "PDF";
      EXPECT_EQ(BitmapIs(*View, Pr.X, Pr.Y, C), C == Pr.Colour) << "preview";
    }
  }
  // The whole printable area: a background's colour in the PDF where the preview has it
  // (one pixel of slack at the boxes' edges for the reader's smoothing).
  int Differing = 0, Covered = 0;
  for (int Y = 1; Y < ViewH - 1; ++Y)
    for (int X = 1; X < ViewW - 1; ++X)
      for (uint32_t C : {Tile, Strip}) {
        const bool InView = BitmapIs(*View, X, Y, C);
        Covered += InView;
        if (InView != RasterIs(Page, X + kMargin, Y + kMargin, C) &&
            BitmapIs(*View, X - 1, Y, C) == InView && BitmapIs(*View, X + 1, Y, C) == InView &&
            BitmapIs(*View, X, Y - 1, C) == InView && BitmapIs(*View, X, Y + 1, C) == InView)
          ++Differing;
      }
  EXPECT_GT(Covered, 100 * 100 + 60 * 50 + 300 * 30 - 400);
  EXPECT_EQ(Differing, 0);
}

// A page background of a 2 x 2 picture (repeated into a large tile) covers the printable
// area and nothing more: in the PDF the white margin is the same on all four sides, and
// every pixel inside is the background's colour, with no seam between tiles or pages.
TEST(HtmlPlacement, PageBackgroundCoversTheSameAreaOnAllFourSides) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  constexpr uint32_t Back = 0x20A040;
  // Two pages: the second page's background meets the first's at no seam either.
  const std::string Html = "<html><body style=\"background: url(bg.gif); margin: 0\">"
                           "<div style='height:700px'></div></body></html>";
  TTempDir Dir;
  const std::string Pdf = Convert(Dir, "page", Html, {{"bg.gif", TinyGif(2, 2, Back)}});
  for (int PageNo : {1, 2}) {
    SCOPED_TRACE("page " + std::to_string(PageNo));
    const TRaster Page = RenderPage(Pdf, PageNo, Dir.Path(), 96);
    ASSERT_EQ(Page.Width, kPageW);
    ASSERT_EQ(Page.Height, kPageH);
    // The covered extent along the middle row and the middle column.
    auto Extent = [&](bool Across, int& First, int& Last) {
      First = -1;
      Last = -1;
      const int N = Across ? Page.Width : Page.Height;
      for (int I = 0; I < N; ++I)
        if (Across ? RasterIs(Page, I, Page.Height / 2, Back) : RasterIs(Page, Page.Width / 2, I, Back)) {
          if (First < 0) First = I;
          Last = I;
        }
    };
    int Left, Right, Top, Bottom;
    Extent(true, Left, Right);
    Extent(false, Top, Bottom);
    ASSERT_GE(Left, 0);
    ASSERT_GE(Top, 0);
    EXPECT_EQ(Left, kMargin);
    EXPECT_EQ(Page.Width - 1 - Right, kMargin);
    EXPECT_EQ(Top, kMargin);
    EXPECT_EQ(Page.Height - 1 - Bottom, kMargin);
    // No seam: every pixel of the covered rectangle, and none outside it.
    int Gaps = 0, Outside = 0;
    for (int Y = 0; Y < Page.Height; ++Y)
      for (int X = 0; X < Page.Width; ++X) {
        const bool In = X >= Left && X <= Right && Y >= Top && Y <= Bottom;
        const bool Is = RasterIs(Page, X, Y, Back);
        Gaps += In && !Is;
        Outside += !In && Is;
      }
    EXPECT_EQ(Gaps, 0);
    EXPECT_EQ(Outside, 0);
  }
  // The preview is the background's colour everywhere.
  THtmlPane P;
  P.SetDefBackground(clWhite);
  P.LoadFromFile(Dir / "page.html");
  std::unique_ptr<TBitmap> View = P.MakeBitmap(0, kPageW - 2 * kMargin, kPageW - 2 * kMargin, kPageH - 2 * kMargin);
  ASSERT_TRUE(View);
  for (int Y = 0; Y < View->GetHeight(); Y += 7)
    for (int X = 0; X < View->GetWidth(); X += 7) EXPECT_TRUE(BitmapIs(*View, X, Y, Back)) << X << "," << Y;
}
