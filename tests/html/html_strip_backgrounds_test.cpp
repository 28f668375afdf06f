// HTML to PDF of backgrounds repeated along one axis only (repeat-x, repeat-y), of a thin
// picture with alpha and of an opaque one: the picture shows in its one row or column of
// tiles where background-position puts it, blended over the parent's colour, and nowhere
// else in the element; and a page's recording draws such a strip as one pattern fill of
// the picture at its own size, not one blend of a widened tile a tile.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "html/viewer/HtmlPane.h"
#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/Metafile.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

constexpr int kPageW = 400, kPageH = 300, kMargin = 10, kPadding = 20;
// The picture is kPart pixels of each of its three parts along its long side, one pixel across.
constexpr int kPart = 4, kSide = 3 * kPart;

struct TRgb {
  int R, G, B;
};
constexpr TRgb kRed{200, 60, 40}, kBlue{40, 60, 200}, kYellow{220, 200, 40}, kParent{48, 160, 48};
// The blue part at alpha 128 laid over the parent's colour.
constexpr TRgb kBlend{(kBlue.R * 128 + kParent.R * 127) / 255, (kBlue.G * 128 + kParent.G * 127) / 255,
                      (kBlue.B * 128 + kParent.B * 127) / 255};

// A picture one pixel thin across the strip and kSide long along it, for repeat-x a column
// (1 x kSide), for repeat-y a row (kSide x 1): opaque red, then blue at alpha 128, then clear
// (Alpha) or opaque yellow.
void WritePicture(const std::string& Path, bool Column, bool Alpha) {
  TBitmap B(Column ? 1 : kSide, Column ? kSide : 1, pf32bit);  // blue, green, red, straight alpha
  for (int I = 0; I < kSide; ++I) {
    uint8_t* P = Column ? B.ScanLine(I) : B.ScanLine(0) + I * 4;
    const int Part = I / kPart;
    const TRgb C = Part == 0 ? kRed : Part == 1 ? kBlue : kYellow;
    const int A = Part == 0 ? 255 : Part == 1 ? (Alpha ? 128 : 255) : (Alpha ? 0 : 255);
    const uint8_t Px[4] = {uint8_t(A ? C.B : 0), uint8_t(A ? C.G : 0), uint8_t(A ? C.R : 0), uint8_t(A)};
    std::memcpy(P, Px, 4);
  }
  if (!Alpha) {
    B.SetPixelFormat(pf24bit);  // a picture without an alpha channel
    TPngImage::SaveBitmapToFile(B, Path);
    return;
  }
  TPngImage Png;
  Png.AssignWithAlpha(B);
  Png.SaveToFile(Path);
}

// The colour a strip shows at Pos pixels from its picture's start, where Pos lies in it.
TRgb PartColour(int Pos, bool Alpha) {
  const int Part = Pos / kPart;
  return Part == 0 ? kRed : Part == 1 ? (Alpha ? kBlend : kBlue) : (Alpha ? kParent : kYellow);
}

bool Near(const TRaster& R, int X, int Y, TRgb C, int Slack) {
  const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  return std::abs(P[0] - C.R) <= Slack && std::abs(P[1] - C.G) <= Slack && std::abs(P[2] - C.B) <= Slack;
}

std::string ColourAt(const TRaster& R, int X, int Y) {
  const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
  return std::to_string(P[0]) + "," + std::to_string(P[1]) + "," + std::to_string(P[2]);
}

std::string ToPdf(const TTempDir& Dir, const std::string& Html) {
  WriteFileBytes(Dir / "strip.html", std::vector<uint8_t>(Html.begin(), Html.end()));
  TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(kPageW, kPageH);
  Engine.SetPageMargins(kMargin, kMargin, kMargin, kMargin);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.ImageSettings.OutputImageFormat = ifPNG;  // lossless: the parts keep their colours
  Engine.FileName = Dir / "strip";
  TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(Dir / "strip.html");
  return Dir / "strip.pdf";
}

}  // namespace

// A 1 x 12 picture repeated across (repeat-x) and a 12 x 1 one repeated down (repeat-y)
// an element with no colour of its own inside a parent of a solid colour, with alpha (red,
// blue at half, clear) and opaque (red, blue, yellow), at the element's corner and moved by
// background-position (pixels, percentages, a negative offset that puts part of the picture
// before the element). Every pixel of the element and of the parent's padding beside it,
// on every page the element crosses (at 96 dpi, one pixel a layout pixel), shows the
// picture's part inside the strip, the blend where the half-transparent part lies over the
// parent, and the parent's colour everywhere else: just before and after the strip (it
// does not repeat across), and just outside the element (it does not run past it). Pixels
// on a part's edge are left to the renderer's smoothing.
TEST(HtmlStripBackgrounds, OneAxisRepeatsShowTheirRowOrColumnOnly) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler tools missing";
  struct TCase {
    const char* Name;
    bool AlongX;           // repeat-x (a row of tiles) or repeat-y (a column)
    bool Alpha;
    const char* Position;  // background-position
    int Offset;            // where the strip's picture starts, from the element's edge across it
    int Phase;             // where its tiles start along it
    int Height;            // the element's height
  };
  // The element is 400 - 2 * (10 + 20) = 340 pixels wide.
  const TCase Cases[] = {
      {"repeat-x with alpha", true, true, "0 0", 0, 0, 200},
      {"repeat-x with alpha, moved down", true, true, "0 37px", 37, 0, 200},
      {"repeat-x with alpha, at the bottom", true, true, "0 100%", 200 - kSide, 0, 200},
      {"repeat-x with alpha, moved both ways", true, true, "21px 50%", (200 - kSide) / 2, 21, 200},
      {"repeat-x opaque, moved down", true, false, "5px 61px", 61, 5, 200},
      {"repeat-y with alpha", false, true, "0 0", 0, 0, 700},
      {"repeat-y with alpha, moved across", false, true, "123px 0", 123, 0, 700},
      {"repeat-y with alpha, half before the element", false, true, "-6px 9px", -6, 9, 700},
      {"repeat-y with alpha, centred", false, true, "50% 0", (340 - kSide) / 2, 0, 700},
      {"repeat-y opaque, moved across", false, false, "45px 3px", 45, 3, 700},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    WritePicture(Dir / "p.png", C.AlongX, C.Alpha);
    const std::string Html =
        "<html><body style='margin:0'><div style='background:#30A030; padding:" + std::to_string(kPadding) +
        "px'><div style='background-image:url(p.png); background-repeat:" +
        std::string(C.AlongX ? "repeat-x" : "repeat-y") + "; background-position:" + C.Position +
        "; height:" + std::to_string(C.Height) + "px'></div></div></body></html>";
    const std::string Pdf = ToPdf(Dir, Html);
    const std::vector<TRaster> Pages = RenderPages(Pdf, Dir.Path(), 96);
    const size_t Expected = size_t((2 * kPadding + C.Height + kPageH - 2 * kMargin - 1) / (kPageH - 2 * kMargin));
    ASSERT_EQ(Pages.size(), Expected);
    const int L = kMargin + kPadding, Rt = kPageW - kMargin - kPadding;
    int Probed = 0, Wrong = 0, Shown = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      const TRaster& R = Pages[I];
      ASSERT_EQ(R.Width, kPageW);
      ASSERT_EQ(R.Height, kPageH);
      // The element's rows on this page, in page pixels, and the layout's row at the page's top.
      const int PageTop = int(I) * (kPageH - 2 * kMargin) - kPadding;  // element row at the band's top
      const int Top = std::max(kMargin, kMargin - PageTop), Bottom = std::min(kPageH - kMargin, kMargin - PageTop + C.Height);
      for (int Y = std::max(kMargin, Top - 8); Y < std::min(kPageH - kMargin, Bottom + 8); ++Y)
        for (int X = L - 8; X < Rt + 8; ++X) {
          const int EX = X - L, EY = Y - kMargin + PageTop;  // in the element
          const bool Inside = X >= L && X < Rt && Y >= Top && Y < Bottom;
          const int Across = C.AlongX ? EY : EX;  // across the strip, from the element's edge
          const int Pos = Across - C.Offset;
          // The renderer may blend the one pixel where two pictures of a strip's tiles meet
          // (every 128 pixels from the strip's first tile) twice; the old tile-by-tile
          // drawing met there too.
          const int Along = (C.AlongX ? EX : EY) - C.Phase;
          if (Along % 128 == 0) continue;
          // Edges of the element and of the picture's parts are left to the renderer.
          if (X == L - 1 || X == L || X == Rt - 1 || X == Rt || Y == Top - 1 || Y == Top || Y == Bottom - 1 ||
              Y == Bottom)
            continue;
          if (Pos == -1 || Pos == kSide || (Pos >= 0 && Pos < kSide && (Pos % kPart == 0 || Pos % kPart == kPart - 1)))
            continue;
          const bool InStrip = Inside && Pos >= 0 && Pos < kSide;
          const TRgb Want = InStrip ? PartColour(Pos, C.Alpha) : kParent;
          ++Probed;
          Shown += InStrip;
          if (!Near(R, X, Y, Want, 14)) {
            if (++Wrong <= 5)
              ADD_FAILURE() << "page " << I + 1 << " at " << X << "," << Y << (InStrip ? " in" : " outside")
                            << " the strip (" << Pos << "): " << ColourAt(R, X, Y);
          }
        }
    }
    EXPECT_GT(Shown, C.AlongX ? 340 : 500);
    EXPECT_GT(Probed, 20000);
    EXPECT_EQ(Wrong, 0) << "of " << Probed;
  }
}

// Strips along a very wide and a very tall element (100,000 pixels of a 1 x 12 and a
// 12 x 1 picture with alpha, repeated on one axis): each page's recording holds no blend
// record and only a few kilobytes of pixels, the picture once as a pattern, however many
// tiles the strip covers. Each page once held a blend record of the picture widened to
// 128 pixels for every 128 pixels of the strip: megabytes for the wide one.
TEST(HtmlStripBackgrounds, AStripIsRecordedAsOnePatternOfThePicture) {
  struct TCase {
    const char* Name;
    bool AlongX;
    const char* Style;
  };
  for (const TCase& C : {TCase{"repeat-x", true, "width:100000px; height:40px; background-repeat:repeat-x"},
                         TCase{"repeat-y", false, "width:40px; height:100000px; background-repeat:repeat-y"}}) {
    SCOPED_TRACE(C.Name);
    TTempDir Dir;
    WritePicture(Dir / "p.png", C.AlongX, true);
    const std::string Html = "<html><body style='margin:0; background:#30A030'><div style='background-image:url(p.png); " +
                             std::string(C.Style) + "'>x</div></body></html>";
    WriteFileBytes(Dir / "p.html", std::vector<uint8_t>(Html.begin(), Html.end()));
    html::THtmlPane P;
    P.SetDefBackground(clWhite);
    P.LoadFromFile(Dir / "p.html");
    auto Pages = P.MakePagedMetaFiles(800, 1000);
    ASSERT_TRUE(Pages);
    ASSERT_GE(Pages->size(), C.AlongX ? 1u : 90u);
    size_t Patterns = 0;
    for (size_t I = 0; I < Pages->size(); ++I) {
      size_t Blends = 0, Bytes = 0;
      (*Pages)[I]->EnumRecords([&](const TEmfRecord& R) {
        Blends += R.Type == EMR_ALPHABLEND;
        Patterns += R.Type == EMR_CREATEDIBPATTERNBRUSHPT;
        Bytes += R.Size;
        return true;
      });
      EXPECT_EQ(Blends, 0u) << "page " << I + 1;
      EXPECT_LT(Bytes, 8192u) << "page " << I + 1;
    }
    // Every page draws the strip (the tall one crosses them all) with the picture as a pattern.
    EXPECT_GE(Patterns, Pages->size());
  }
}
