// Fitting text into a width: a few measurements per piece, whatever the widths of the
// characters, and every line takes at least one character.
#include <gtest/gtest.h>

#include <vector>

#include "richtext/layout/format/QLTextFit.h"

using namespace vellumo::rtf;

TEST(TextFit, TableOfWidths) {
  // Widths of characters by position; the prefix width is their sum.
  auto Mono = [](int32_t W) { return [W](int32_t N) { return N * W; }; };
  auto Zero = [](int32_t) { return 0; };
  auto Pattern = [](int32_t N) {  // 3 narrow, then 1 wide
    return N / 4 * 30 + (N % 4) * 5;
  };
  struct Case {
    const char* Name;
    int32_t Count, Available, Avg;
    TQLMeasurePrefix Measure;
    int32_t Want;
  } Cases[] = {
      {"mono, cut inside", 100, 95, 10, Mono(10), 9},
      {"mono, exact", 100, 90, 10, Mono(10), 9},
      {"mono, all fit", 5, 95, 10, Mono(10), 5},
      {"mono, all fit exactly", 5, 50, 10, Mono(10), 5},
      {"one char wider than the line", 20, 5, 10, Mono(10), 1},
      {"available width 0", 20, 0, 10, Mono(10), 1},
      {"average width 0", 1000, 95, 0, Mono(10), 9},
      {"average width negative", 1000, 95, -3, Mono(10), 9},
      {"zero-width characters", 1000, 95, 10, Zero, 1000},
      {"zero-width characters, width 0", 1000, 0, 0, Zero, 1000},
      {"mixed widths", 400, 200, 7, Pattern, 27},
      {"empty piece", 0, 100, 10, Mono(10), 0},
  };
  for (const auto& C : Cases) {
    auto R = QLFindFitCount(C.Count, C.Available, C.Avg, C.Measure);
    EXPECT_EQ(R.Count, C.Want) << C.Name;
    if (C.Count > 0) {
      EXPECT_GE(R.Count, 1) << C.Name;
      if (R.Width >= 0) { EXPECT_EQ(R.Width, C.Measure(R.Count)) << C.Name; }
      // The longest prefix that fits, unless a single character overflows on its own.
      if (R.Count < C.Count && C.Measure(1) <= C.Available) {
        EXPECT_GT(C.Measure(R.Count + 1), C.Available) << C.Name;
      }
    }
    EXPECT_LE(R.Probes, 64) << C.Name;
  }
}

TEST(TextFit, ProbesStayFewOnAHugeWord) {
  // One 1,000,000-character word in a proportional face.
  std::vector<int32_t> Prefix(1000001);
  for (int i = 1; i <= 1000000; ++i)
    Prefix[i] = Prefix[i - 1] + 5 + static_cast<int32_t>((int64_t{i} * 7919) % 11);
  for (int32_t Available : {0, 1, 600, 10000, 1000000}) {
    auto R = QLFindFitCount(1000000, Available, 10,
                            [&](int32_t N) { return Prefix[static_cast<size_t>(N)]; });
    EXPECT_GE(R.Count, 1);
    if (R.Count > 1) { EXPECT_LE(Prefix[static_cast<size_t>(R.Count)], Available); }
    EXPECT_GT(Prefix[static_cast<size_t>(R.Count) + 1], Available);
    EXPECT_LE(R.Probes, 40) << Available;
  }
}

// Zero-width characters before wide ones: interpolation alone would creep up by a fortieth
// of the range per probe; the search still ends in a few dozen probes at the right count.
TEST(TextFit, ZeroWidthRunBeforeWideTextStaysFew) {
  const int32_t Zero = 10000;
  const TQLFitResult R =
      QLFindFitCount(Zero + 5, 1, 8, [&](int32_t N) { return N <= Zero ? 0 : (N - Zero) * 40; });
  EXPECT_EQ(R.Count, Zero);
  EXPECT_EQ(R.Width, 0);
  EXPECT_LE(R.Probes, 50);
}
