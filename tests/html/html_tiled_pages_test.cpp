// HTML to PDF of pages whose ground is a tiled background picture: every page shows its
// tiles, continuing from page to page, inside the printable area and nowhere outside it,
// and the picture is written once however many pages draw it, placed as blocks of tiles
// rather than tile by tile. Rendered with pdftoppm, images listed with pdfimages.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

constexpr int kPageW = 400, kPageH = 300, kMargin = 10;

// The tile: a 24 x 24 checkerboard of 12-pixel squares, red where the square's column and
// row are alike, blue elsewhere.
bool RedAt(int X, int Y) { return ((X / 12) % 2) == ((Y / 12) % 2); }

void WriteTile(const std::string& Path) {
  TBitmap Tile(24, 24, pf24bit);
  for (int Y = 0; Y < 24; ++Y)
    for (int X = 0; X < 24; ++X) {
      uint8_t* P = Tile.ScanLine(Y) + X * 3;  // blue, green, red
      const bool Red = RedAt(X, Y);
      P[0] = Red ? 40 : 200;
      P[1] = 60;
      P[2] = Red ? 200 : 40;
    }
  TPngImage::SaveBitmapToFile(Tile, Path);
}

std::string Convert(const TTempDir& Dir, const std::string& Html, bool Shared, int PageW = kPageW,
                    int PageH = kPageH) {
  WriteTile(Dir / "tile.png");
  WriteFileBytes(Dir / "tiled.html", std::vector<uint8_t>(Html.begin(), Html.end()));
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(PageW, PageH);
  Engine.SetPageMargins(kMargin, kMargin, kMargin, kMargin);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;  // as the batch writes pages
  Engine.Preferences.UseImagesAsResources = Shared;
  Engine.ImageSettings.OutputImageFormat = ifPNG;  // lossless: the squares keep their colours
  Engine.FileName = Dir / "tiled";
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / "tiled.html");
  return Dir / "tiled.pdf";
}

enum TKind { kRed, kBlue, kWhite, kOther };

TKind KindAt(const TRaster& R, int X, int Y) {
  const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  auto Near = [&](int Red, int Green, int Blue) {
    return std::abs(P[0] - Red) <= 30 && std::abs(P[1] - Green) <= 30 &&
           std::abs(P[2] - Blue) <= 30;
  };
  if (Near(200, 60, 40)) return kRed;
  if (Near(40, 60, 200)) return kBlue;
  if (Near(255, 255, 255)) return kWhite;
  return kOther;
}

// How many points of the area (every third pixel, away from the squares' edges) show the
// checkerboard laid from the phase that fits best, and how many were probed.
std::pair<int, int> CheckerboardFit(const TRaster& R, int L, int T, int Rt, int B) {
  int Best = -1, Probed = 0;
  for (int PY = 0; PY < 24; ++PY)
    for (int PX = 0; PX < 24; ++PX) {
      int Fit = 0, N = 0;
      for (int Y = T; Y < B; Y += 3)
        for (int X = L; X < Rt; X += 3) {
          const int TX = (X - PX + 240) % 24, TY = (Y - PY + 240) % 24;
          // The renderer may move a square's edge by a pixel: two pixels either side are left.
          if (TX % 12 < 2 || TX % 12 > 9 || TY % 12 < 2 || TY % 12 > 9) continue;
          ++N;
          Fit += KindAt(R, X, Y) == (RedAt(TX, TY) ? kRed : kBlue);
        }
      if (Fit > Best) {
        Best = Fit;
        Probed = N;
      }
    }
  return {Best, Probed};
}

struct TListed {
  int Page, Width, Height, Object;
};

std::vector<TListed> ListImages(const std::string& Pdf) {
  std::istringstream In(Capture(Tool("pdfimages") + " -list " + Quote(Pdf)));
  std::string Line;
  std::vector<TListed> Out;
  int Row = 0;
  while (std::getline(In, Line)) {
    if (Row++ < 2) continue;
    std::istringstream F(Line);
    std::string Type, Color, Enc, Interp;
    TListed L{};
    int Num = 0, Comp = 0, Bpc = 0;
    if (F >> L.Page >> Num >> Type >> L.Width >> L.Height >> Color >> Comp >> Bpc >> Enc >>
        Interp >> L.Object)
      Out.push_back(L);
  }
  return Out;
}

}  // namespace

// Three pages of a body whose background repeats a 24-pixel tile, and a small box
// of four tiles of its own. On both roads (identical pictures shared, every drawing an image
// of its own) every page shows the checkerboard over its whole printable area (white just
// outside it), the body's tiles are placed as a few blocks a page, and where pictures are
// shared the PDF holds one image for the blocks of every page and the small box's tile as
// it is.
TEST(HtmlTiledPages, EveryPageShowsItsTilesFromOneImage) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler tools missing";
  const std::string Html =
      "<html><body style='margin:0; background: url(tile.png)'>"
      "<div style='height:700px'></div>"
      "<div style='width:48px; height:48px; background: url(tile.png)'></div>"
      "</body></html>";
  for (const bool Shared : {true, false}) {
    SCOPED_TRACE(Shared ? "shared images" : "every drawing its own image");
    TTempDir Dir;
    const std::string Pdf = Convert(Dir, Html, Shared);
    const std::vector<TRaster> Pages = RenderPages(Pdf, Dir.Path(), 96);
    ASSERT_GE(Pages.size(), 3u);
    for (size_t I = 0; I < Pages.size(); ++I) {
      SCOPED_TRACE("page " + std::to_string(I + 1));
      const TRaster& R = Pages[I];
      ASSERT_EQ(R.Width, kPageW);
      ASSERT_EQ(R.Height, kPageH);
      // The last page shows the ground as far as its content goes; the others, whole.
      const int Bottom = I + 1 < Pages.size() ? kPageH - kMargin : kMargin + 40;
      const auto [Fit, Probed] = CheckerboardFit(R, kMargin, kMargin, kPageW - kMargin, Bottom);
      ASSERT_GT(Probed, 100);
      EXPECT_GE(Fit, Probed * 99 / 100) << Fit << " of " << Probed;
      // Just outside the printable area: the white page, along every edge.
      for (int X = 0; X < kPageW; X += 7) {
        EXPECT_EQ(KindAt(R, X, kMargin - 2), kWhite) << X;
        EXPECT_EQ(KindAt(R, X, kPageH - kMargin + 1), kWhite) << X;
      }
      for (int Y = 0; Y < kPageH; Y += 7) {
        EXPECT_EQ(KindAt(R, kMargin - 2, Y), kWhite) << Y;
        EXPECT_EQ(KindAt(R, kPageW - kMargin + 1, Y), kWhite) << Y;
      }
      // Just inside it, the ground.
      EXPECT_NE(KindAt(R, kMargin + 1, kMargin + 1), kWhite);
      EXPECT_NE(KindAt(R, kPageW - kMargin - 2, kMargin + 1), kWhite);
    }
    const std::vector<TListed> Images = ListImages(Pdf);
    std::map<int, int> Placed;  // blocks placed on each page
    std::set<int> BlockObjects, TileObjects;
    for (const TListed& L : Images) {
      if (L.Width == 24 && L.Height == 24) {
        TileObjects.insert(L.Object);
        continue;
      }
      EXPECT_EQ(L.Width % 24, 0);
      EXPECT_EQ(L.Height % 24, 0);
      ++Placed[L.Page];
      BlockObjects.insert(L.Object);
    }
    ASSERT_EQ(Placed.size(), Pages.size());
    for (const auto& [Page, Count] : Placed) EXPECT_LE(Count, 12) << "page " << Page;
    // The small box keeps its four tiles as they are.
    EXPECT_EQ(std::count_if(Images.begin(), Images.end(),
                            [](const TListed& L) { return L.Width == 24 && L.Height == 24; }),
              4);
    if (Shared) {
      EXPECT_EQ(BlockObjects.size(), 1u);
      EXPECT_EQ(TileObjects.size(), 1u);
    } else {
      // Each page's fill is an image of its own, made from the block the first page made.
      EXPECT_EQ(BlockObjects.size(), Pages.size());
    }
  }
}

// Elements nested one in another, each with the tiled background, each taller than many
// pages and set a few pixels in from the one around it (so that each lays its tiles from
// another corner), on pages as large as a poster: every page shows the innermost element's
// checkerboard over its whole part of the page, the page stays white outside its printable
// area, and each element's fill is placed as a few large blocks a page, all made from one
// image, not tile by tile or block by small block.
TEST(HtmlTiledPages, NestedElementBackgroundsOnLargePagesArePlacedAsFewBlocks) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler tools missing";
  constexpr int W = 1200, H = 1600, Nest = 3;
  std::string Html = "<html><body style='margin:0'>";
  for (int I = 0; I < Nest; ++I)
    Html += "<div style='margin:0 0 0 " + std::to_string(5 + I) + "px; height:" + std::to_string(4000 - I * 10) +
            "px; background: url(tile.png)'>";
  for (int I = 0; I < Nest; ++I) Html += "</div>";
  Html += "</body></html>";
  TTempDir Dir;
  const std::string Pdf = Convert(Dir, Html, true, W, H);
  const std::vector<TRaster> Pages = RenderPages(Pdf, Dir.Path(), 96);
  ASSERT_EQ(Pages.size(), 3u);
  // The innermost element starts 5 + 6 + 7 pixels in from the margin.
  const int Inner = kMargin + 18 + 2;
  for (size_t I = 0; I < Pages.size(); ++I) {
    SCOPED_TRACE("page " + std::to_string(I + 1));
    const TRaster& R = Pages[I];
    ASSERT_EQ(R.Width, W);
    ASSERT_EQ(R.Height, H);
    const int Bottom = I + 1 < Pages.size() ? H - kMargin : kMargin + 700;
    const auto [Fit, Probed] = CheckerboardFit(R, Inner, kMargin, W - kMargin, Bottom);
    ASSERT_GT(Probed, 10000);
    EXPECT_GE(Fit, Probed * 99 / 100) << Fit << " of " << Probed;
    for (int X = 0; X < W; X += 11) EXPECT_EQ(KindAt(R, X, kMargin - 2), kWhite) << X;
    for (int Y = 0; Y < H; Y += 11) {
      EXPECT_EQ(KindAt(R, kMargin - 2, Y), kWhite) << Y;
      EXPECT_EQ(KindAt(R, W - kMargin + 1, Y), kWhite) << Y;
    }
    // Just inside the margin, the outermost element's ground.
    EXPECT_NE(KindAt(R, kMargin + 6, kMargin + 1), kWhite);
  }
  std::map<int, int> Placed;
  std::map<int, std::set<int>> Objects;  // the images each page places
  for (const TListed& L : ListImages(Pdf)) {
    EXPECT_EQ(L.Width % 24, 0);
    EXPECT_EQ(L.Height % 24, 0);
    ++Placed[L.Page];
    Objects[L.Page].insert(L.Object);
  }
  ASSERT_EQ(Placed.size(), Pages.size());
  // A full page of 1180 x 1580 pixels takes about a dozen blocks of 512 pixels an element
  // (the blocks of 144 pixels made before took a hundred), every page the same image. The
  // last page, shorter, may take blocks of its own size.
  for (int Page : {1, 2}) {
    EXPECT_LE(Placed[Page], Nest * 20) << "page " << Page;
    EXPECT_EQ(Objects[Page].size(), 1u) << "page " << Page;
  }
  EXPECT_EQ(Objects[1], Objects[2]);
}
