// The page background picture: where each display type puts it, the picture kept upright,
// pictures larger than the page, tiling, and one picture object shared by every page.
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// A picture W x H whose upper half is red and lower half blue, so that a picture turned
// upside down shows.
TkvGraphicPtr RedOverBlue(int W, int H) {
  auto B = std::make_unique<TBitmap>(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) B->SetPixel(X, Y, Y < H / 2 ? clRed : clBlue);
  return TkvGraphic::AdoptBitmap(std::move(B));
}

bool IsRed(uint32_t C) { return (C >> 16) > 200 && ((C >> 8) & 0xFF) < 60 && (C & 0xFF) < 60; }
bool IsBlue(uint32_t C) { return (C >> 16) < 60 && ((C >> 8) & 0xFF) < 60 && (C & 0xFF) > 200; }
bool IsWhite(uint32_t C) { return (C >> 16) > 240 && ((C >> 8) & 0xFF) > 240 && (C & 0xFF) > 240; }

std::string WriteWithBackground(const std::string& Name, TkvGraphicPtr Picture,
                                TkvBackgroundDisplayType Type, int Pages = 1) {
  std::string Path = ProcessTempPath(Name);
  WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        for (int P = 1; P < Pages; ++P) E.NewPage();
      },
      400, 300,
      [&](TkvPDFEngine& E) {
        E.ImageSettings.OutputImageFormat = ifBMP;
        E.BackgroundImage = Picture;
        E.BackgroundImageDisplayType = Type;
      });
  return Path + ".pdf";
}

// A page of 400 x 300 pixels is 300 x 225 points; rendered at 72 dpi one pixel is one point.
// The picture of 40 x 30 pixels is painted 40 x 30 points large.
TEST(PdfBackground, EachDisplayTypePlacesThePictureUprightWhereItSays) {
  struct Case {
    TkvBackgroundDisplayType Type;
    int Left, Top;  // the picture's top-left corner on the rendered page
  };
  const Case Cases[] = {
      {dtTopLeft, 0, 0},      {dtTopCenter, 130, 0},      {dtTopRight, 260, 0},
      {dtCenterLeft, 0, 97},  {dtCenter, 130, 97},        {dtCenterRight, 260, 97},
      {dtBottomLeft, 0, 195}, {dtBottomCenter, 130, 195}, {dtBottomRight, 260, 195},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(static_cast<int>(C.Type));
    std::string File =
        WriteWithBackground("bg" + std::to_string(C.Type), RedOverBlue(40, 30), C.Type);
    TRendered R = RenderPage(File);
    ASSERT_EQ(R.Width, 300);
    ASSERT_EQ(R.Height, 225);
    EXPECT_TRUE(IsRed(R.At(C.Left + 20, C.Top + 5))) << std::hex << R.At(C.Left + 20, C.Top + 5);
    EXPECT_TRUE(IsBlue(R.At(C.Left + 20, C.Top + 25))) << std::hex << R.At(C.Left + 20, C.Top + 25);
    // Just outside the picture the page keeps its white background.
    int OutX = C.Left >= 40 ? C.Left - 5 : C.Left + 45;
    EXPECT_TRUE(IsWhite(R.At(OutX, C.Top + 15))) << std::hex << R.At(OutX, C.Top + 15);
    int OutY = C.Top >= 30 ? C.Top - 5 : C.Top + 35;
    EXPECT_TRUE(IsWhite(R.At(C.Left + 20, OutY))) << std::hex << R.At(C.Left + 20, OutY);
  }
}

TEST(PdfBackground, TileRepeatsThePictureOverTheWholePage) {
  TRendered R = RenderPage(WriteWithBackground("bgtile", RedOverBlue(40, 30), dtTile));
  ASSERT_EQ(R.Width, 300);
  // Tiles start at the lower left corner: the page's bottom row of tiles runs from y 195 to
  // 225, the next one up from 165 to 195, and so on to the top edge; every column alike.
  for (int X : {20, 140, 290}) {
    SCOPED_TRACE(X);
    EXPECT_TRUE(IsRed(R.At(X, 200)));
    EXPECT_TRUE(IsBlue(R.At(X, 220)));
    EXPECT_TRUE(IsRed(R.At(X, 170)));
    EXPECT_TRUE(IsBlue(R.At(X, 190)));
    EXPECT_TRUE(IsBlue(R.At(X, 10)));  // 0..15: the lower half of the top tile
  }
}

TEST(PdfBackground, PictureLargerThanThePageIsPaintedAtThePageSize) {
  TRendered R = RenderPage(WriteWithBackground("bgbig", RedOverBlue(800, 600), dtCenter));
  ASSERT_EQ(R.Width, 300);
  EXPECT_TRUE(IsRed(R.At(2, 2)));
  EXPECT_TRUE(IsRed(R.At(297, 100)));
  EXPECT_TRUE(IsBlue(R.At(2, 222)));
  EXPECT_TRUE(IsBlue(R.At(297, 120)));
}

TEST(PdfBackground, EveryPageShowsThePictureWrittenOnce) {
  std::string File = WriteWithBackground("bgpages", RedOverBlue(40, 30), dtTopLeft, 3);
  ASSERT_TRUE(QpdfCheck(File));
  EXPECT_EQ(PageCount(File), 3);
  for (int Page = 1; Page <= 3; ++Page) {
    TRendered R = RenderPage(File, Page);
    EXPECT_TRUE(IsRed(R.At(20, 5))) << Page;
    EXPECT_TRUE(IsBlue(R.At(20, 25))) << Page;
  }
  std::string Q = Uncompressed(File);
  EXPECT_EQ(CountOf(Q, "/Subtype /Image"), 1);
  EXPECT_EQ(CountOf(Q, "/PatternType 1"), 1);
}

TEST(PdfBackground, NoPictureWritesNoPatternOrImage) {
  std::string Path = ProcessTempPath("bgnone");
  WritePdf(Path, [](TkvPDFEngine&) {});
  std::string Q = Uncompressed(Path + ".pdf");
  EXPECT_EQ(CountOf(Q, "/Pattern"), 0);
  EXPECT_EQ(CountOf(Q, "/Img0"), 0);
}

}  // namespace
}  // namespace vellumo::kvexport
