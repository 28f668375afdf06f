// Pictures printed through a bitmap carry what lies behind them: the paper with its page
// background picture, the table's and the cell's colours, the paragraph's colour. A
// see-through PNG through RTF to PDF shows, in its transparent pixels, the page background
// picture where it stands on it, or the shading of the cell that holds it; never a white box.
// (LibreOffice shows no RTF page background, so the PDF is judged by the file's own colours.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "platform/graphics/Canvas.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// 16 x 16, transparent but for a black 4 x 4 square four pixels from its top left corner.
const char* kSeeThroughPng =
    "89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61000000174944415478da63"
    "601805d8c07f343c120d1805230f0000e5600ff189de71bb0000000049454e44ae426082";

// A 32 x 32 PNG of four squares: red, green on top; blue, yellow below.
const char* kQuarters =
    "89504e470d0a1a0a0000000d4948445200000020000000200802000000fc18eda3000000364944415478daedcd"
    "310d0040080441e4acec9783086a74bc862b4936997e6a20c2cb9481818181c189003ab24dc4c0c0c0c0e044f0"
    "01627a0a4c8068a3b50000000049454e44ae426082";

std::string SeeThrough() {
  return std::string("{\\pict\\pngblip\\picw16\\pich16\\picwgoal1440\\pichgoal1440 ") +
         kSeeThroughPng + "}";
}

// The page background is the quarters picture stretched over the paper: the upper left
// quarter of the page is red. A see-through picture in the text, then a table row of a cell
// shaded blue and an unshaded cell, each holding the picture; all in the page's upper left
// quarter.
std::string Document() {
  return std::string(
             "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
             "{\\colortbl;\\red0\\green0\\blue200;}"
             "{\\*\\background {\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 1}}"
             "{\\sp{\\sn fillType}{\\sv 3}}{\\sp{\\sn fillBlip}{\\sv "
             "{\\pict\\pngblip\\picw32\\pich32\\picwgoal480\\pichgoal480 ") +
         kQuarters +
         "}}}}}}\\viewbksp1"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 "
         "\\pard\\f0\\fs24 " +
         SeeThrough() +
         "\\par\\pard\\trowd\\trgaph108\\trleft0\\trrh1600\\clcbpat1\\cellx1700\\cellx3400 "
         "\\pard\\intbl " +
         SeeThrough() + "\\cell " + SeeThrough() + "\\cell \\row \\pard After.\\par}";
}

bool Near(const TRaster& P, int X, int Y, int R, int G, int B) {
  const uint8_t* p = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return std::abs(p[0] - R) < 60 && std::abs(p[1] - G) < 60 && std::abs(p[2] - B) < 60;
}

// Black, or black blended at its edges with the blue of the shaded cell.
bool Black(const TRaster& P, int X, int Y) {
  const uint8_t* p = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return p[0] < 70 && p[1] < 70 && p[2] < 150;
}

// The black squares of the pictures on the page: the boxes of the connected dark patches of
// at least 7 x 7 pixels in the upper left quarter, in reading order (top to bottom, then left
// to right).
std::vector<TRect> BlackSquares(const TRaster& P) {
  std::vector<TRect> Found;
  const int W = P.Width / 2, H = P.Height / 2;
  std::vector<uint8_t> Seen(size_t(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      if (Seen[size_t(y) * W + x] || !Black(P, x, y)) continue;
      TRect Box{x, y, x + 1, y + 1};
      std::vector<std::pair<int, int>> Stack{{x, y}};
      Seen[size_t(y) * W + x] = 1;
      while (!Stack.empty()) {
        const auto [cx, cy] = Stack.back();
        Stack.pop_back();
        Box.Left = std::min(Box.Left, cx), Box.Right = std::max(Box.Right, cx + 1);
        Box.Top = std::min(Box.Top, cy), Box.Bottom = std::max(Box.Bottom, cy + 1);
        for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
          const int nx = cx + dx, ny = cy + dy;
          if (nx < 0 || ny < 0 || nx >= W || ny >= H || Seen[size_t(ny) * W + nx] ||
              !Black(P, nx, ny))
            continue;
          Seen[size_t(ny) * W + nx] = 1;
          Stack.push_back({nx, ny});
        }
      }
      if (Box.Width() >= 7 && Box.Height() >= 7) Found.push_back(Box);
    }
  return Found;
}

TEST(PaintBackToBitmap, SeeThroughPicturesShowThePageAndTheCellBehindThem) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const std::string File = Dir / "behind.rtf";
  const std::string Rtf = Document();
  WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  std::filesystem::create_directories(Dir / "ours");
  ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "ours/behind"), "");
  const auto Pages = RenderPages(Dir / "ours/behind.pdf", Dir.Path());
  ASSERT_FALSE(Pages.empty());
  const TRaster& P = Pages[0];
  const auto Squares = BlackSquares(P);
  // The picture in the text, in the shaded cell and in the plain cell.
  ASSERT_EQ(Squares.size(), 3u);
  struct Case {
    const char* where;
    int r, g, b;
  } cases[] = {{"text", 255, 0, 0}, {"shaded cell", 0, 0, 200}, {"plain cell", 255, 0, 0}};
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(cases[k].where);
    const TRect& Sq = Squares[k];
    // The picture is four squares wide; the square stands a square from its corner.
    const int Side = Sq.Width() * 4, Left = Sq.Left - Sq.Width(), Top = Sq.Top - Sq.Height();
    int hits = 0, probes = 0;
    // Probes on the picture's transparent lower half.
    for (int y = Top + Side * 5 / 8; y < Top + Side * 15 / 16; y += 2)
      for (int x = Left + Side / 16; x < Left + Side * 15 / 16; x += 2, ++probes)
        hits += Near(P, x, y, cases[k].r, cases[k].g, cases[k].b);
    EXPECT_GT(probes, 20);
    EXPECT_EQ(hits, probes) << "the transparent pixels do not show what lies behind";
  }
}

}  // namespace
