// Pictures drawn through the PDF engine into a rectangle smaller than themselves, rendered
// with pdftoppm at 96 dpi (a pixel of the page a pixel of the raster): a picture neither
// stretched nor sized to its item shows the part its settings choose at its own scale (cut
// at the item's frame, or centred in it); one that keeps its aspect ratio is shown whole.
#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;

// A picture 40 x 40 in four quarters: red top left, blue top right, lime bottom left,
// yellow bottom right.
TkvGraphicPtr Quarters() {
  TBitmap B(40, 40, pf24bit);
  const std::pair<TRect, TColor> Parts[] = {{TRect{0, 0, 20, 20}, clRed},
                                            {TRect{20, 0, 40, 20}, clBlue},
                                            {TRect{0, 20, 20, 40}, clLime},
                                            {TRect{20, 20, 40, 40}, clYellow}};
  for (const auto& [R, C] : Parts) {
    B.Canvas().Brush().SetColor(C);
    B.Canvas().FillRect(R);
  }
  return TkvGraphic::FromBitmap(B);
}

constexpr uint32_t Red = 0xFF0000, Blue = 0x0000FF, Lime = 0x00FF00, Yellow = 0xFFFF00,
                   White = 0xFFFFFF;

bool Near(uint32_t A, uint32_t B) {
  for (int Shift : {16, 8, 0})
    if (std::abs(int((A >> Shift) & 0xFF) - int((B >> Shift) & 0xFF)) > 40) return false;
  return true;
}

TEST(PdfImageParts, PicturesLargerThanTheirRectangleShowThePartTheirSettingsChoose) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm missing";
  struct TProbe {
    int X, Y;  // relative to the rectangle's top left corner
    uint32_t Rgb;
  };
  struct TCase {
    const char* Name;
    TkvRect Rect;
    std::function<void(TkvImageSettings&)> Set;
    std::vector<TProbe> Probes;
  };
  // One picture drawn in every rectangle of the page: each part is an image of its own,
  // and equal parts share one.
  const std::vector<TCase> Cases = {
      // Cut at the item's frame: the top left quarter at its own size, nothing else.
      {"cut", {20, 20, 40, 40}, [](auto&) {},
       {{2, 2, Red}, {17, 17, Red}, {22, 10, White}, {10, 22, White}}},
      // The same cut again, elsewhere on the page.
      {"cut again", {20, 100, 40, 120}, [](auto&) {},
       {{2, 2, Red}, {17, 17, Red}, {22, 10, White}, {10, 22, White}}},
      // Centred: the middle 20 x 20, ten pixels of each quarter.
      {"centred", {80, 20, 100, 40}, [](auto& S) { S.Center = true; },
       {{3, 3, Red}, {16, 3, Blue}, {3, 16, Lime}, {16, 16, Yellow}, {22, 10, White},
        {10, 22, White}, {-2, 10, White}, {10, -2, White}}},
      // Cut in width only at its own scale: the left half, red over lime.
      {"cut across", {140, 20, 160, 60}, [](auto&) {},
       {{3, 3, Red}, {16, 16, Red}, {3, 24, Lime}, {16, 36, Lime}, {22, 10, White},
        {22, 30, White}}},
      // Keeping its aspect ratio: the whole picture made 20 x 20.
      {"fitted", {200, 20, 220, 40}, [](auto& S) { S.KeepAspectRatio = true; },
       {{3, 3, Red}, {16, 3, Blue}, {3, 16, Lime}, {16, 16, Yellow}, {22, 10, White},
        {10, 22, White}}},
      // Stretched: the whole picture over the rectangle.
      {"stretched", {260, 20, 280, 60}, [](auto& S) { S.Stretch = true; },
       {{3, 3, Red}, {16, 3, Blue}, {3, 36, Lime}, {16, 36, Yellow}, {22, 10, White},
        {10, 42, White}}},
      // A rectangle larger than the picture: the whole picture at its own size.
      {"whole", {80, 100, 140, 160}, [](auto&) {},
       {{3, 3, Red}, {36, 3, Blue}, {3, 36, Lime}, {36, 36, Yellow}, {42, 20, White},
        {20, 42, White}}},
  };
  const TkvGraphicPtr Picture = Quarters();
  const std::string Path = ProcessTempPath("imageparts");
  const std::string F = WritePdf(Path, [&](TkvPDFEngine& E) {
    for (const TCase& C : Cases) {
      E.ImageSettings = TkvImageSettings{};
      E.ImageSettings.OutputImageFormat = ifBMP;  // lossless, so that colours stay exact
      C.Set(E.ImageSettings);
      E.DrawImage(C.Rect, Picture);
    }
  });
  EXPECT_TRUE(QpdfCheck(Path + ".pdf"));
  // The whole picture (stretched, fitted or at its size), the cut (drawn twice), the
  // centred part and the left half: four images.
  EXPECT_EQ(CountOf(Uncompressed(Path + ".pdf"), "/Subtype /Image"), 4);
  const TRendered Page = RenderPage(Path + ".pdf", 1, 96);
  ASSERT_EQ(Page.Width, 400);
  ASSERT_EQ(Page.Height, 300);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const TProbe& P : C.Probes) {
      const uint32_t Got = Page.At(int(C.Rect.Left) + P.X, int(C.Rect.Top) + P.Y);
      EXPECT_TRUE(Near(Got, P.Rgb)) << P.X << "," << P.Y << ": " << std::hex << Got;
    }
  }
}

}  // namespace
}  // namespace vellumo::kvexport
