// Pages in the style of documentation (a logo placed top right by its style sheet, inline
// code in a bordered box, table grids drawn by style sheets with collapsed and separate
// borders, column widths from COLGROUP, padded cells aligned to their bottom, a PRE block)
// through HTML to PDF beside LibreOffice's conversion of the same file, both pictured with
// pdftoppm at 50 dpi: the rules, boxes and the logo's corner stand where LibreOffice puts
// them, and the words read in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

constexpr int Dpi = 50;

void ConvertOurs(const std::string& Html, const std::string& PdfWithoutExtension) {
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(794, 1123);  // A4 at 96 pixels per inch
  // LibreOffice's page for HTML: 2 cm at the left, 1 cm at the right, above and below,
  // without the body's own margins (10 and 5 pixels).
  Engine.SetPageMargins(76 - 10, 38 - 5, 38 - 10, 38 - 5);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = PdfWithoutExtension;
  kvexport::TkvHtmlPaneInterface I;
  I.SetEngine(&Engine);
  I.RenderDocument(Html);
}

bool ConvertTheirs(const std::string& Dir, const std::string& File) {
  return system(("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
                 "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to "
                 "pdf:writer_pdf_Export --outdir lo " +
                 Quote(File) + " > /dev/null 2>&1")
                    .c_str()) == 0;
}

struct TRgb {
  int R, G, B;
};

TRgb At(const TRaster& P, int X, int Y) {
  const uint8_t* C = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return {C[0], C[1], C[2]};
}

bool Dark(TRgb C) { return C.R < 110 && C.G < 110 && C.B < 110; }
// A rule of one pixel at 96 dpi is grey at 50 dpi.
bool Grey(TRgb C) { return C.R < 200 && C.G < 200 && C.B < 200; }
bool Reddish(TRgb C) { return C.R > 150 && C.G < 110 && C.B < 110; }

// The rows of the page (between X0 and X1) where at least Fraction of the pixels pass
// Test: the rules of a table, one entry per run of such rows (its first row).
template <class F>
std::vector<int> RuleRows(const TRaster& P, int X0, int X1, double Fraction, F Test) {
  std::vector<int> R;
  bool In = false;
  for (int Y = 0; Y < P.Height; ++Y) {
    int N = 0;
    for (int X = X0; X < X1; ++X) N += Test(At(P, X, Y)) ? 1 : 0;
    const bool Rule = N >= Fraction * (X1 - X0);
    if (Rule && !In) R.push_back(Y);
    In = Rule;
  }
  return R;
}

// The columns (between rows Y0 and Y1) where at least Fraction of the pixels pass Test.
template <class F>
std::vector<int> RuleColumns(const TRaster& P, int Y0, int Y1, double Fraction, F Test) {
  std::vector<int> R;
  bool In = false;
  for (int X = 0; X < P.Width; ++X) {
    int N = 0;
    for (int Y = Y0; Y < Y1; ++Y) N += Test(At(P, X, Y)) ? 1 : 0;
    const bool Rule = N >= Fraction * (Y1 - Y0);
    if (Rule && !In) R.push_back(X);
    In = Rule;
  }
  return R;
}

// The bounding box of the pixels that pass Test: left, top, right, bottom (-1 when none).
template <class F>
std::vector<int> InkBox(const TRaster& P, F Test) {
  int L = P.Width, T = P.Height, R = -1, B = -1;
  for (int Y = 0; Y < P.Height; ++Y)
    for (int X = 0; X < P.Width; ++X)
      if (Test(At(P, X, Y))) {
        L = std::min(L, X), T = std::min(T, Y), R = std::max(R, X), B = std::max(B, Y);
      }
  return {R < 0 ? -1 : L, R < 0 ? -1 : T, R, B};
}

std::vector<std::string> WordsOf(const std::string& Text) {
  std::vector<std::string> W;
  std::string Cur;
  for (char C : Text) {
    if (static_cast<unsigned char>(C) <= ' ') {
      if (!Cur.empty()) W.push_back(Cur);
      Cur.clear();
    } else {
      Cur += C;
    }
  }
  if (!Cur.empty()) W.push_back(Cur);
  return W;
}

std::string DocPage() {
  return "<html><head><title>Manual</title><style>\n"
         "body { font-family: Arial, sans-serif; font-size: 12pt }\n"
         ".logo { background-image: url(logo.png); background-repeat: no-repeat;"
         " background-position: top right; height: 60px }\n"
         "table.grid { border-collapse: collapse; width: 500px }\n"
         "table.grid td, table.grid th { border: 1px solid #000000; padding: 6px }\n"
         "table.sep td { border: 2px solid #cc0000; padding: 10px; vertical-align: bottom;"
         " height: 80px }\n"
         "code { border: 1px solid #0000cc; background-color: #ccccff; padding: 0 3px }\n"
         "</style></head><body>\n"
         "<div class=\"logo\"><h1>Manual</h1></div>\n"
         "<p>Call <code>open_file</code> before reading.</p>\n"
         "<table class=\"grid\"><colgroup><col width=\"100\"><col width=\"300\"><col></colgroup>\n"
         "<tr><th>Name</th><th>Meaning</th><th>Default</th></tr>\n"
         "<tr><td>size</td><td>The size of the page</td><td>A4</td></tr>\n"
         "<tr><td>margin</td><td>The margin around the text</td><td>2 cm</td></tr>\n"
         "</table>\n"
         "<p>Separate borders:</p>\n"
         "<table class=\"sep\" cellspacing=\"8\"><tr><td>bottom one</td><td>bottom two</td></tr>"
         "</table>\n"
         "<pre>int main() { return 0; }</pre>\n"
         "</body></html>\n";
}

// The same page with every look written where LibreOffice reads it (STYLE attributes, the
// logo aligned right by its DIV): its conversion is the reference.
std::string TwinPage() {
  const std::string Cell = " style=\"border: 1px solid #000000; padding: 6px\"";
  const std::string Sep =
      " style=\"border: 2px solid #cc0000; padding: 10px; vertical-align: bottom; height: 80px\"";
  return "<html><head><title>Manual</title><style>\n"
         "body { font-family: Arial, sans-serif; font-size: 12pt }\n"
         "</style></head><body>\n"
         "<div align=\"right\"><img src=\"logo.png\" width=\"60\" height=\"40\"></div>"
         "<h1>Manual</h1>\n"
         "<p>Call <code style=\"border: 1px solid #0000cc; background-color: #ccccff; padding: 0 "
         "3px\">open_file</code> before reading.</p>\n"
         "<table width=\"500\" style=\"border-collapse: collapse\"><colgroup><col width=\"100\">"
         "<col width=\"300\"><col></colgroup>\n"
         "<tr><th" + Cell + ">Name</th><th" + Cell + ">Meaning</th><th" + Cell + ">Default</th></tr>\n"
         "<tr><td" + Cell + ">size</td><td" + Cell + ">The size of the page</td><td" + Cell +
         ">A4</td></tr>\n"
         "<tr><td" + Cell + ">margin</td><td" + Cell + ">The margin around the text</td><td" + Cell +
         ">2 cm</td></tr>\n"
         "</table>\n"
         "<p>Separate borders:</p>\n"
         "<table cellspacing=\"8\"><tr><td" + Sep + ">bottom one</td><td" + Sep +
         ">bottom two</td></tr></table>\n"
         "<pre>int main() { return 0; }</pre>\n"
         "</body></html>\n";
}

}  // namespace

TEST(HtmlDocPages, GridsInlineBoxesAndLogoStandWhereLibreOfficePutsThem) {
  for (const char* T : {"soffice", "pdftotext", "pdftoppm", "convert"})
    if (!HaveTool(T)) GTEST_SKIP() << T << " missing";
  TTempDir Dir;
  const std::string D = Dir.Path();
  ASSERT_TRUE(RunQuiet("mkdir -p " + Quote(D + "/lo")));
  ASSERT_TRUE(RunQuiet("cd " + Quote(D) +
                       " && convert -size 60x40 xc:red -define png:exclude-chunks=date,time logo.png"));
  std::ofstream(D + "/doc.htm", std::ios::binary) << DocPage();
  std::ofstream(D + "/twin.htm", std::ios::binary) << TwinPage();
  ConvertOurs(D + "/doc.htm", D + "/doc");
  ASSERT_TRUE(ConvertTheirs(D, D + "/twin.htm"));
  const TRaster Ours = RenderPage(D + "/doc.pdf", 1, D, Dpi);
  const TRaster Theirs = RenderPage(D + "/lo/twin.pdf", 1, D, Dpi);
  ASSERT_FALSE(Ours.Empty());
  ASSERT_EQ(Ours.Width, Theirs.Width);
  ASSERT_EQ(Ours.Height, Theirs.Height);
  if (const char* Keep = std::getenv("VELLUMO_KEEP_PAGES")) {
    WritePpm(std::string(Keep) + "/ours.ppm", Ours);
    WritePpm(std::string(Keep) + "/theirs.ppm", Theirs);
  }
  // Words in the order they are written.
  EXPECT_EQ(WordsOf(Capture("pdftotext -raw -enc UTF-8 " + Quote(D + "/doc.pdf") + " -")),
            WordsOf(Capture("pdftotext -raw -enc UTF-8 " + Quote(D + "/lo/twin.pdf") + " -")));

  // The collapsed grid, 500 pixels wide from the left margin (x 39 to 299 at 50 dpi): four
  // single rules across it and four down, the same distances apart as LibreOffice's.
  auto Rows = [&](const TRaster& P) { return RuleRows(P, 45, 290, 0.9, Grey); };
  const std::vector<int> OurRows = Rows(Ours), TheirRows = Rows(Theirs);
  ASSERT_EQ(OurRows.size(), 4u);
  ASSERT_EQ(TheirRows.size(), 4u);
  for (size_t K = 1; K < 4; ++K)
    EXPECT_NEAR(OurRows[K] - OurRows[K - 1], TheirRows[K] - TheirRows[K - 1], 3) << K;
  auto Columns = [&](const TRaster& P, const std::vector<int>& R) {
    return RuleColumns(P, R.front() + 2, R.back(), 0.9, Grey);
  };
  const std::vector<int> OurCols = Columns(Ours, OurRows), TheirCols = Columns(Theirs, TheirRows);
  ASSERT_EQ(OurCols.size(), 4u);
  ASSERT_EQ(TheirCols.size(), 4u);
  // (LibreOffice rounds column widths its own way: 10 pixels at 96 dpi.)
  for (size_t K = 0; K < 4; ++K) EXPECT_NEAR(OurCols[K], TheirCols[K], 5) << K;

  // The logo: its top right corner where LibreOffice puts a picture aligned right.
  auto Logo = [&](const TRaster& P) {
    TRaster Top = P;
    Top.Height = P.Height / 8;  // above the tables' red borders
    Top.Rgb.resize(size_t(Top.Width) * Top.Height * 3);
    return InkBox(Top, Reddish);
  };
  const std::vector<int> OurLogo = Logo(Ours), TheirLogo = Logo(Theirs);
  ASSERT_GE(OurLogo[2], 0);
  ASSERT_GE(TheirLogo[2], 0);
  EXPECT_NEAR(OurLogo[2], TheirLogo[2], 2);  // right edge
  EXPECT_NEAR(OurLogo[1], TheirLogo[1], 4);  // top edge
  EXPECT_NEAR(OurLogo[2] - OurLogo[0], TheirLogo[2] - TheirLogo[0], 2);

  // The inline CODE box: a blue frame around "open_file" on the line below the heading,
  // as tall as LibreOffice's and starting where its starts (after "Call ").
  auto CodeBox = [&](const TRaster& P, int Below) {
    TRaster Band = P;
    Band.Height = std::min(P.Height, Below);
    Band.Rgb.resize(size_t(Band.Width) * Band.Height * 3);
    auto Frame = [](TRgb C) { return C.B > 120 && C.B > C.R + 60 && C.B > C.G + 60; };
    std::vector<int> Box = InkBox(Band, Frame);
    // Its sides: columns of the box where the frame runs down most of its height.
    int Sides = 0;
    if (Box[2] >= 0) {
      Sides = int(RuleColumns(Band, Box[1], Box[3] + 1, 0.6, Frame).size());
    }
    Box.push_back(Sides);
    return Box;
  };
  const std::vector<int> OurCode = CodeBox(Ours, OurRows.front()),
                         TheirCode = CodeBox(Theirs, TheirRows.front());
  ASSERT_GE(OurCode[2], 0);
  ASSERT_GE(TheirCode[2], 0);
  EXPECT_EQ(OurCode[4], 2);
  EXPECT_EQ(TheirCode[4], 2);
  EXPECT_NEAR(OurCode[0], TheirCode[0], 4);                                // left side
  EXPECT_NEAR(OurCode[3] - OurCode[1], TheirCode[3] - TheirCode[1], 4);    // height

  // The separate cells (8 pixels apart): two red frames, each side its own line, the text
  // at the frames' bottom.
  const int SepTop = OurRows.back() + 10;
  std::vector<int> Red;
  for (int Y = SepTop; Y < Ours.Height && Red.empty(); ++Y) {
    std::vector<int> C = RuleColumns(Ours, Y, std::min(Ours.Height, Y + 20), 0.9, Reddish);
    if (C.size() == 4) Red = C;
  }
  ASSERT_EQ(Red.size(), 4u);
  EXPECT_GE(Red[2] - Red[1], 4);  // the spacing between the two frames
  const std::vector<int> Frames = RuleRows(Ours, Red[0] + 3, Red[1] - 1, 0.9, Reddish);
  ASSERT_GE(Frames.size(), 2u);
  TRaster Inside = Ours;
  const std::vector<int> Text = [&] {
    int L = Red[0] + 3, R = Red[1] - 2, T = Frames.front() + 3, B = Frames.back() - 1;
    int TT = -1, TB = -1;
    for (int Y = T; Y < B; ++Y)
      for (int X = L; X < R; ++X)
        if (Dark(At(Inside, X, Y))) {
          if (TT < 0) TT = Y;
          TB = Y;
        }
    return std::vector<int>{TT, TB};
  }();
  ASSERT_GE(Text[0], 0);
  // Padding of 10 pixels below the text: about 5 at 50 dpi, and far more above it.
  EXPECT_LE(Frames.back() - Text[1], 9);
  EXPECT_GE(Text[0] - Frames.front(), 2 * (Frames.back() - Text[1]));
}
