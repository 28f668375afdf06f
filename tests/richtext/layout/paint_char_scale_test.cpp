// The preview of \charscalex text: the viewer paints condensed and widened runs that much
// narrower and wider, glyph by glyph.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// The preview draws the scaled runs so: the ink of each line, painted by the viewer, is half
// and twice the natural line's (within the few per cent that a font width in whole screen
// pixels allows).
TEST(PaintCharScale, PreviewDrawsTheScaledRuns) {
  rtf::TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(1000, 500);
  rtf::TQLStyle Style;
  Q.SetStyle(&Style);
  auto& Props = Q.GetRTFReadProperties();
  Props.TextStyleMode = Props.ParaStyleMode = rtf::qlrsAddIfNeeded;
  const std::string Text =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}"
      "\\pard\\sa240\\f0\\fs72 Transcontinental\\par "
      "\\pard\\sa240\\f0\\fs72{\\charscalex50 Transcontinental}\\par "
      "\\pard\\sa240\\f0\\fs72{\\charscalex200 Transcontinental}\\par }";
  TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(S));
  Q.Format();
  auto B = PaintViewer(Q);
  std::vector<std::pair<int, int>> Bands;
  bool In = false;
  for (int y = 0; y < B->GetHeight(); ++y) {
    int L = B->GetWidth(), R = -1;
    for (int x = 0; x < B->GetWidth(); ++x)
      if (DarkPixels(*B, Rect(x, y, x + 1, y + 1))) {
        L = std::min(L, x);
        R = std::max(R, x);
      }
    if (R >= 0) {
      if (!In) Bands.push_back({L, R});
      Bands.back().first = std::min(Bands.back().first, L);
      Bands.back().second = std::max(Bands.back().second, R);
    }
    In = R >= 0;
  }
  ASSERT_EQ(Bands.size(), 3u);
  const double Natural = Bands[0].second - Bands[0].first + 1;
  ASSERT_GT(Natural, 250);  // about 336 pixels at 36 points
  EXPECT_NEAR(Bands[1].second - Bands[1].first + 1, Natural * 0.5, Natural * 0.5 * 0.04);
  EXPECT_NEAR(Bands[2].second - Bands[2].first + 1, Natural * 2.0, Natural * 2.0 * 0.04);
}

}  // namespace
