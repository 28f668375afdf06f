// The viewer's document side of scroll places and loading: a place kept by section comes
// back at the same text after a layout at another width, and the parse reports its
// progress as it reads.
#include <gtest/gtest.h>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;

namespace {

// Paragraphs long enough to wrap differently at 300 and 600 pixels, each starting with an
// anchor.
std::string Paragraphs(int Count) {
  std::string Html = "<body>";
  for (int I = 0; I < Count; ++I) {
    Html += "<p><a name=p" + std::to_string(I) + ">Paragraph</a> " + std::to_string(I) + ":";
    for (int K = 0; K < 30; ++K) Html += " words";
    Html += "</p>";
  }
  return Html;
}

}  // namespace

TEST(HtmlViewerPlaces, APlaceBySectionSurvivesAnotherWidth) {
  THtmlPane P;
  P.LoadFromString(Paragraphs(12));
  const int32_t Wide = 600, Narrow = 300;
  const int32_t Top0 = P.AnchorY(Wide, "p0");
  ASSERT_GT(Top0, 0);  // the body's margin is above the first paragraph
  // Text sections in document order: each paragraph, from 0.
  struct TCase {
    const char* What;
    int32_t Y;          // at the wide layout
    int32_t Position;   // what PositionOf gives
  };
  const int32_t Top5 = P.AnchorY(Wide, "p5");
  const TCase Cases[] = {
      {"above every section", Top0 - 1, Top0 - 1},
      {"the first section's top", Top0, 1 << 16},
      {"into the sixth section", Top5 + 7, (6 << 16) | 7},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(P.PositionOf(Wide, C.Y), C.Position);
    EXPECT_EQ(P.YOfPosition(Wide, C.Position), C.Y);
  }
  // At the narrow width the same place is where the sixth paragraph is now.
  const int32_t Narrow5 = P.AnchorY(Narrow, "p5");
  ASSERT_GT(Narrow5, Top5 + 20);  // its lines wrap more: further down
  EXPECT_EQ(P.YOfPosition(Narrow, (6 << 16) | 7), Narrow5 + 7);
  // A section that does not exist gives no place; small values are plain pixels.
  EXPECT_EQ(P.YOfPosition(Wide, 500 << 16), -1);
  EXPECT_EQ(P.YOfPosition(Narrow, 1234), 1234);
}

TEST(HtmlViewerProgress, TheParseReportsTheShareReadEvery2048Characters) {
  struct TCase {
    size_t Bytes;
    std::vector<int> Running;  // the running percentages reported
  };
  // 2048 x 75 / 10000 = 15.36, 4096: 30.72, 6144: 46.08, 8192: 61.44; then the parse is done.
  const TCase Cases[] = {{1000, {75}}, {10000, {15, 30, 46, 61, 75}}, {4096, {37, 75, 75}}};
  for (const TCase& C : Cases) {
    std::string Html = "<p>";
    Html.resize(C.Bytes, 'x');
    THtmlPane P;
    std::vector<int> Running;
    int Starts = 0, Ends = 0;
    P.OnProgress = [&](THtmlPane::TProgressStage S, int Percent) {
      if (S == THtmlPane::psRunning) Running.push_back(Percent);
      Starts += S == THtmlPane::psStarting;
      Ends += S == THtmlPane::psEnding && Percent == 100;
    };
    P.LoadFromString(Html);
    EXPECT_EQ(Running, C.Running) << C.Bytes;
    EXPECT_EQ(Starts, 1);
    EXPECT_EQ(Ends, 1);
  }
}
