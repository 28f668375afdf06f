// HTML to PDF of pages whose ground is a tiled background picture: every page shows its
// tiles, continuing from page to page, inside the printable area and nowhere outside it,
// and the picture is written once however many pages draw it, placed as blocks of tiles
// rather than tile by tile. Rendered with pdftoppm, images listed with pdfimages.
#include <gtest/gtest.h>

#include <cstring>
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

namespace {

// The picture with an alpha channel, Side pixels square: its top-left quarter opaque red,
// its bottom-right quarter clear, the other two blue at alpha 128.
enum TAlphaPart { kOpaquePart, kHalfPart, kClearPart };
TAlphaPart AlphaPartAt(int X, int Y, int Side) {
  const bool Left = X % Side < Side / 2, Top = Y % Side < Side / 2;
  return Left && Top ? kOpaquePart : !Left && !Top ? kClearPart : kHalfPart;
}

void WriteAlphaTile(const std::string& Path, int Side) {
  TBitmap Tile(Side, Side, pf32bit);  // blue, green, red, straight alpha
  for (int Y = 0; Y < Side; ++Y)
    for (int X = 0; X < Side; ++X) {
      uint8_t* P = Tile.ScanLine(Y) + X * 4;
      const TAlphaPart Part = AlphaPartAt(X, Y, Side);
      const uint8_t Opaque[4] = {40, 60, 200, 255}, Half[4] = {200, 60, 40, 128},
                    Clear[4] = {0, 0, 0, 0};
      std::memcpy(P, Part == kOpaquePart ? Opaque : Part == kHalfPart ? Half : Clear, 4);
    }
  TPngImage Png;
  Png.AssignWithAlpha(Tile);
  Png.SaveToFile(Path);
}

// The parent's colour, and the half-transparent blue blended over it.
constexpr int kParent[3] = {48, 160, 48};
constexpr int kBlend[3] = {(40 * 128 + 48 * 127) / 255, (60 * 128 + 160 * 127) / 255,
                           (200 * 128 + 48 * 127) / 255};

bool PixelNear(const TRaster& R, int X, int Y, const int (&C)[3], int Slack) {
  const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  return std::abs(P[0] - C[0]) <= Slack && std::abs(P[1] - C[1]) <= Slack &&
         std::abs(P[2] - C[2]) <= Slack;
}

// How many probes of the area (every third pixel, away from the quarters' edges) show the
// parts of a tile of Side pixels laid from the phase that fits best: red, the blend, the
// parent's colour; and how many were probed.
std::pair<int, int> AlphaTileFit(const TRaster& R, int Side, int L, int T, int Rt, int B) {
  static const int Red[3] = {200, 60, 40};
  const int Q = Side / 2;
  int Best = -1, Probed = 0;
  for (int PY = 0; PY < Side; ++PY)
    for (int PX = 0; PX < Side; ++PX) {
      int Fit = 0, N = 0;
      for (int Y = T; Y < B; Y += 3)
        for (int X = L; X < Rt; X += 3) {
          const int TX = (X - PX + 100 * Side) % Side, TY = (Y - PY + 100 * Side) % Side;
          if (TX % Q < 2 || TX % Q > Q - 3 || TY % Q < 2 || TY % Q > Q - 3) continue;
          ++N;
          const TAlphaPart Part = AlphaPartAt(TX, TY, Side);
          Fit += PixelNear(R, X, Y,
                           Part == kOpaquePart ? Red
                           : Part == kHalfPart ? kBlend
                                               : kParent,
                           14);
        }
      if (Fit > Best) {
        Best = Fit;
        Probed = N;
      }
    }
  return {Best, Probed};
}

struct TListedImage {
  int Page = 0, Width = 0, Height = 0, Object = 0;
  std::string Type;
};

std::vector<TListedImage> ListImagesAndMasks(const std::string& Pdf) {
  std::istringstream In(Capture(Tool("pdfimages") + " -list " + Quote(Pdf)));
  std::string Line;
  std::vector<TListedImage> Out;
  int Row = 0;
  while (std::getline(In, Line)) {
    if (Row++ < 2) continue;
    std::istringstream F(Line);
    std::string Color, Enc, Interp;
    TListedImage L;
    int Num = 0, Comp = 0, Bpc = 0;
    if (F >> L.Page >> Num >> L.Type >> L.Width >> L.Height >> Color >> Comp >> Bpc >> Enc >>
        Interp >> L.Object)
      Out.push_back(L);
  }
  return Out;
}

}  // namespace

// An element whose background repeats a picture with an alpha channel and has no colour of
// its own, inside a parent of a solid colour, about three pages tall: a 24-pixel tile, and a
// 12-pixel one with a background-size (which the engine does not read: it is laid at its own
// size). On every page the tiles show over
// the parent's colour (opaque red, blue blended half over the parent, the parent through
// the clear quarter), at 96 and 144 dpi (no seam where blocks meet); just beside the element
// the parent's colour, and outside the parent the white page. The fill is placed as a few
// blocks of whole tiles a page, each an image with a soft mask, and the PDF holds one image
// of each block size for all the pages instead of a blend record a tile.
TEST(HtmlTiledPages, AlphaTilesOverTheParentAreBlocksWithASoftMask) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdfimages")) GTEST_SKIP() << "poppler tools missing";
  constexpr int W = 600, H = 500;
  struct TCase {
    const char* Name;
    int Side;
    const char* Size;
  };
  for (const TCase& Case : {TCase{"24-pixel tile", 24, ""},
                            TCase{"12-pixel tile, sized", 12, " background-size:24px;"}}) {
    for (const bool Shared : {true, false}) {
      SCOPED_TRACE(std::string(Case.Name) +
                   (Shared ? ", shared images" : ", every drawing its own image"));
      TTempDir Dir;
      WriteAlphaTile(Dir / "alpha.png", Case.Side);
      const std::string Html =
          "<html><body style='margin:0'><div style='background:#30A030; padding:20px'>"
          "<div style='background:url(alpha.png);" +
          std::string(Case.Size) + " height:1300px'></div></div></body></html>";
      WriteFileBytes(Dir / "alpha.html", std::vector<uint8_t>(Html.begin(), Html.end()));
      TkvPDFEngine Engine;
      Engine.SetMeasurementUnit(kvexport::muPixels);
      Engine.SetPageSize(W, H);
      Engine.SetPageMargins(kMargin, kMargin, kMargin, kMargin);
      Engine.Preferences.OpenAfterCreate = false;
      Engine.Preferences.ProcessAfterEachPage = true;
      Engine.Preferences.UseImagesAsResources = Shared;
      Engine.ImageSettings.OutputImageFormat = ifPNG;
      Engine.FileName = Dir / "alpha";
      TkvHtmlPaneInterface Interface;
      Interface.SetEngine(&Engine);
      Interface.RenderDocument(Dir / "alpha.html");
      const std::string Pdf = Dir / "alpha.pdf";
      EXPECT_EQ(RunQuiet(Tool("qpdf") + " --check " + Quote(Pdf)), true);
      // The element: 20 pixels in from the page's margins, to the page's right margin less 20.
      const int L = kMargin + 20, Rt = W - kMargin - 20;
      for (const int Dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(Dpi) + " dpi");
        const std::vector<TRaster> Pages = RenderPages(Pdf, Dir.Path(), Dpi);
        ASSERT_EQ(Pages.size(), 3u);
        for (size_t I = 0; I + 1 < Pages.size(); ++I) {
          SCOPED_TRACE("page " + std::to_string(I + 1));
          const TRaster& R = Pages[I];
          auto At = [&](double X) { return int(X * Dpi / 96); };
          const int Top = I == 0 ? kMargin + 20 : kMargin;
          // The raster taken at the centres of the layout's pixels.
          TRaster Laid;
          Laid.Width = W;
          Laid.Height = H;
          Laid.Rgb.resize(size_t(W) * H * 3);
          for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X)
              std::memcpy(&Laid.Rgb[(size_t(Y) * W + X) * 3],
                          &R.Rgb[(size_t(At(Y + 0.5)) * R.Width + At(X + 0.5)) * 3], 3);
          const auto [Fit, Probed] = AlphaTileFit(Laid, Case.Side, L, Top, Rt, H - kMargin);
          ASSERT_GT(Probed, 3000);
          EXPECT_GE(Fit, Probed * 99 / 100) << Fit << " of " << Probed;
          // Just beside the element, the parent's colour; outside the parent, the white page.
          static const int White[3] = {255, 255, 255};
          for (int Y = Top + 2; Y < H - kMargin - 2; Y += 5) {
            EXPECT_TRUE(PixelNear(R, At(L - 2), At(Y), kParent, 6)) << Y;
            EXPECT_TRUE(PixelNear(R, At(Rt + 1), At(Y), kParent, 6)) << Y;
            EXPECT_TRUE(PixelNear(R, At(kMargin - 2), At(Y), White, 6)) << Y;
            EXPECT_TRUE(PixelNear(R, At(W - kMargin + 1), At(Y), White, 6)) << Y;
          }
          if (I == 0) {
            for (int X = L + 2; X < Rt - 2; X += 5)
              EXPECT_TRUE(PixelNear(R, At(X), At(Top - 3), kParent, 6)) << X;
          }
        }
      }
      // Each page places a few blocks of whole tiles (a page of 540 x 480 pixels holds some
      // 480 or 1,800 tiles), every block an image with its soft mask.
      const std::vector<TListedImage> Images = ListImagesAndMasks(Pdf);
      std::map<int, int> Placed;
      std::set<int> Objects;
      std::set<std::pair<int, int>> Sizes;
      for (size_t I = 0; I < Images.size(); ++I) {
        const TListedImage& Im = Images[I];
        if (Im.Type != "image") continue;
        ++Placed[Im.Page];
        Objects.insert(Im.Object);
        Sizes.insert({Im.Width, Im.Height});
        EXPECT_EQ(Im.Width % Case.Side, 0);
        EXPECT_EQ(Im.Height % Case.Side, 0);
        ASSERT_LT(I + 1, Images.size());
        EXPECT_EQ(Images[I + 1].Type, "smask") << "image " << I;
      }
      ASSERT_EQ(Placed.size(), 3u);
      for (const auto& [Page, Count] : Placed) EXPECT_LE(Count, 30) << "page " << Page;
      // One image object of each block size for the whole document.
      if (Shared) {
        EXPECT_EQ(Objects.size(), Sizes.size());
      }
    }
  }
}
