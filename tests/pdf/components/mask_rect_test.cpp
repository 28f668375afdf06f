// Masking a rectangle of a page: the rectangle is painted over the content in the asked
// colour (pdftoppm shows it), the rest of the page is left as it was, and the page is
// marked for redrawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// The RGB of pixel (X, Y) of a binary PPM.
std::array<int, 3> Pixel(const std::vector<uint8_t>& Ppm, int X, int Y) {
  // "P6\n<w> <h>\n255\n" then the pixels.
  std::string Head(Ppm.begin(), Ppm.begin() + std::min<size_t>(Ppm.size(), 64));
  int W = 0, H = 0, Max = 0, Used = 0;
  std::sscanf(Head.c_str(), "P6 %d %d %d%n", &W, &H, &Max, &Used);
  const size_t At = static_cast<size_t>(Used + 1) + 3 * static_cast<size_t>(Y * W + X);
  if (W <= 0 || X >= W || Y >= H || At + 2 >= Ppm.size()) return {-1, -1, -1};
  return {Ppm[At], Ppm[At + 1], Ppm[At + 2]};
}

TEST(MaskRect, PaintsTheRectangleOverThePage) {
  TTempDir Tmp;
  const std::string Pdf = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 27 >>\nstream\n0 0 1 rg 0 0 200 200 re f\n\nendstream",
  });
  WriteFileBytes(Tmp / "in.pdf", std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  TkvPDFDocument D;
  ASSERT_TRUE(D.LoadFromFile(Tmp / "in.pdf", ""));
  D.SetMeasurementUnit(muPoints);
  D.MaskRect(9, TRect{0, 0, 10, 10}, clRed);  // no such page: nothing
  EXPECT_TRUE(D.GetNeedsRedraw().empty());
  D.MaskRect(1, TRect{20, 20, 100, 60}, static_cast<TColor>(0x0000FF));  // red
  ASSERT_GE(D.GetNeedsRedraw().size(), 2u);
  EXPECT_TRUE(D.GetNeedsRedraw()[1]);
  D.SaveToFile(Tmp / "out.pdf", false, false);
  ASSERT_TRUE(RunQuiet(Tool("pdftoppm") + " -r 72 -singlefile " + Quote(Tmp / "out.pdf") + " " +
                       Quote(Tmp / "page")));
  const std::vector<uint8_t> Ppm = ReadFileBytes(Tmp / "page.ppm");
  // Inside the mask (60, 40 from the top-left): red; outside: the page's blue.
  EXPECT_EQ(Pixel(Ppm, 60, 40), (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(Pixel(Ppm, 150, 150), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(Pixel(Ppm, 60, 80), (std::array<int, 3>{0, 0, 255}));
}

}  // namespace
