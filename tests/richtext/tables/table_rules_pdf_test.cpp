// Rules between cells through RTF to PDF: a row's inside borders (\trbrdrh between the rows,
// \trbrdrv between the columns) become the table's rules, in their widths and colours, drawn
// between the cells and never round the table's outside.
//
// Word writes the inside borders together with the cells' own borders on the same lines;
// LibreOffice draws those cell borders and leaves out inside borders given alone. So the
// table in Word's form is judged beside LibreOffice's conversion (the lines in the same places
// from the cells' text and in the same colours, at 50 dpi), and the table with inside borders
// alone by the file's own colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/richtext/export/RtfPdfPairs.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Three rows of three cells 2,160 twips (1.5 inches) wide and 720 twips (half an inch) high:
// a red 3-point rule between the rows and a blue 1-point rule between the columns. With
// CellBorders, each cell also carries the same lines on its inner sides, as Word writes them.
std::string RuledTable(bool CellBorders) {
  std::string Doc =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 ";
  const std::string H = "\\brdrs\\brdrw60\\brdrcf1 ", V = "\\brdrs\\brdrw20\\brdrcf2 ";
  for (int r = 0; r < 3; ++r) {
    Doc += "\\trowd\\trgaph108\\trleft0\\trrh720\\trbrdrh" + H + "\\trbrdrv" + V;
    for (int c = 0; c < 3; ++c) {
      if (CellBorders) {
        if (r > 0) Doc += "\\clbrdrt" + H;
        if (r < 2) Doc += "\\clbrdrb" + H;
        if (c > 0) Doc += "\\clbrdrl" + V;
        if (c < 2) Doc += "\\clbrdrr" + V;
      }
      Doc += "\\cellx" + std::to_string(2160 * (c + 1));
    }
    Doc += " \\pard\\intbl\\f0\\fs20 a\\cell b\\cell c\\cell \\row ";
  }
  return Doc + "\\pard\\f0\\fs20 After.\\par}";
}

bool Near(const TRaster& P, int X, int Y, int R, int G, int B) {
  const uint8_t* p = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return std::abs(p[0] - R) < 90 && std::abs(p[1] - G) < 90 && std::abs(p[2] - B) < 90;
}

// Text ink, grey at this resolution: dark in all three channels.
bool Ink(const TRaster& P, int X, int Y) {
  const uint8_t* p = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return p[0] < 170 && p[1] < 170 && p[2] < 170;
}

// The runs of pixels near (R, G, B) along a line: their first pixels and lengths.
struct TRun {
  int at, length;
};
std::vector<TRun> Runs(const TRaster& P, bool Vertical, int Fixed, int From, int To, int R, int G,
                       int B) {
  std::vector<TRun> Found;
  for (int v = From; v < To; ++v) {
    const bool On = Vertical ? Near(P, Fixed, v, R, G, B) : Near(P, v, Fixed, R, G, B);
    if (!On) continue;
    if (!Found.empty() && Found.back().at + Found.back().length == v)
      ++Found.back().length;
    else
      Found.push_back({v, 1});
  }
  return Found;
}

std::string Describe(const std::vector<TRun>& Rs) {
  std::string S;
  for (const TRun& R : Rs) S += std::to_string(R.at) + "+" + std::to_string(R.length) + " ";
  return S;
}

// The table stands from an inch from the paper's corner: 50 pixels at 50 dpi; columns 75
// pixels wide, rows 25 high. The scans run through the middle of the first column (down) and
// of the first row (across), over the table and a little beyond it.
struct TScans {
  std::vector<TRun> red, blue;
  // The top left corner of the first cell's text ink: the conversions may place the table a
  // little differently on the page, so the rules are compared from it.
  int inkLeft = -1, inkTop = -1;
};
TScans Scan(const TRaster& P) {
  TScans S{Runs(P, true, 50 + 37, 40, 50 + 75 + 20, 255, 0, 0),
           Runs(P, false, 50 + 12, 40, 50 + 225 + 20, 0, 0, 255)};
  for (int y = 40; y < 50 + 25 && S.inkTop < 0; ++y)
    for (int x = 30; x < 50 + 60; ++x)
      if (Ink(P, x, y)) {
        S.inkTop = y;
        break;
      }
  for (int x = 30; x < 50 + 60 && S.inkLeft < 0; ++x)
    for (int y = 40; y < 50 + 25; ++y)
      if (Ink(P, x, y)) {
        S.inkLeft = x;
        break;
      }
  return S;
}

TEST(TableRulesPdf, InsideBordersAreDrawnAsRulesBetweenTheCells) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const auto Pdfs = ConvertRtfBesideLibreOffice(
      Dir, {{"alone", RuledTable(false)}, {"word", RuledTable(true)}});
  {
    SCOPED_TRACE("inside borders alone");
    const auto Pages = RenderPages(Pdfs.at("alone").Ours, Dir.Path());
    ASSERT_FALSE(Pages.empty());
    const TScans S = Scan(Pages[0]);
    // Two rules between the three rows, two between the three columns; none outside.
    ASSERT_EQ(S.red.size(), 2u) << Describe(S.red);
    ASSERT_EQ(S.blue.size(), 2u) << Describe(S.blue);
    EXPECT_NEAR(S.red[1].at - S.red[0].at, 25, 2) << Describe(S.red);
    EXPECT_NEAR(S.blue[1].at - S.blue[0].at, 75, 2) << Describe(S.blue);
    // The first rule between the columns stands right of the first cell's text, about a
    // column's width (less the cell's gap) from it.
    ASSERT_GE(S.inkLeft, 0);
    EXPECT_NEAR(S.blue[0].at - S.inkLeft, 75 - 4, 5) << Describe(S.blue) << S.inkLeft;
    // The 3-point rule is the wider one.
    EXPECT_GE(S.red[0].length, 2) << Describe(S.red);
    EXPECT_GT(S.red[0].length, S.blue[0].length) << Describe(S.red) << Describe(S.blue);
  }
  {
    SCOPED_TRACE("Word's form");
    const auto Ours = RenderPages(Pdfs.at("word").Ours, Dir.Path());
    ASSERT_FALSE(Ours.empty());
    const TScans S = Scan(Ours[0]);
    ASSERT_EQ(S.red.size(), 2u) << Describe(S.red);
    ASSERT_EQ(S.blue.size(), 2u) << Describe(S.blue);
    if (!Pdfs.at("word").Theirs.empty()) {
      const auto Theirs = RenderPages(Pdfs.at("word").Theirs, Dir.Path());
      ASSERT_FALSE(Theirs.empty());
      const TScans T = Scan(Theirs[0]);
      ASSERT_EQ(T.red.size(), 2u) << Describe(T.red);
      ASSERT_EQ(T.blue.size(), 2u) << Describe(T.blue);
      ASSERT_GE(S.inkLeft, 0);
      ASSERT_GE(T.inkLeft, 0);
      for (size_t k = 0; k < 2; ++k) {
        EXPECT_LE(std::abs((S.red[k].at - S.inkTop) - (T.red[k].at - T.inkTop)), 4)
            << Describe(S.red) << Describe(T.red) << S.inkTop << " " << T.inkTop;
        EXPECT_LE(std::abs((S.blue[k].at - S.inkLeft) - (T.blue[k].at - T.inkLeft)), 4)
            << Describe(S.blue) << Describe(T.blue) << S.inkLeft << " " << T.inkLeft;
        EXPECT_LE(std::abs(S.red[k].length - T.red[k].length), 2)
            << Describe(S.red) << Describe(T.red);
      }
    }
  }
}

}  // namespace
