// The spreading routines of the graphic interface on one table of cases, and the invisible
// characters left out of measurements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/layout/gi/QLGrIn.h"

using namespace vellumo::rtf;

namespace {

// A non-zero extra goes only to the spaces, in equal shares cut toward zero, and the last space
// takes what is left. With extra 7 over two spaces the shares are 3 and 4, so advances of 2 become
// 5 and 6; with -7 they are -3 and -4, so 9 and 9 become 6 and 5. A space count of 0 or an extra
// of 0 leaves the advances as they were.
TEST(QLGraphicSpacing, ExpandSpacesInDX) {
  struct Case {
    std::u16string text;
    std::vector<int32_t> dx;
    int32_t spaces, extra;
    std::vector<int32_t> expect;
  } cases[] = {
      {u"a b c", {5, 2, 5, 2, 5}, 2, 7, {5, 5, 5, 6, 5}},
      {u"a b c", {5, 9, 5, 9, 5}, 2, -7, {5, 6, 5, 5, 5}},
      {u"a b c d", {1, 0, 1, 0, 1, 0, 1}, 3, 10, {1, 3, 1, 3, 1, 4, 1}},
      {u"a b", {1, 1, 1}, 0, 10, {1, 1, 1}},
      {u"a b", {1, 1, 1}, 1, 0, {1, 1, 1}},
  };
  for (auto& c : cases) {
    std::vector<int32_t> dx = c.dx;
    TQLGraphicInterface::ExpandSpacesInDX(c.text.data(), int32_t(c.text.size()), true, dx.data(),
                                          c.spaces, c.extra, nullptr);
    EXPECT_EQ(dx, c.expect);
  }
  // 8-bit text: byte 32 is the space; with an order array the advance of its slot grows.
  std::string s = "a b";
  std::vector<int32_t> dx = {1, 1, 1};
  // The space is character 1 and order[1] is 1, so slot 1 takes the whole extra of 4 and goes from
  // 1 to 5.
  const int32_t order[] = {2, 1, 0};
  TQLGraphicInterface::ExpandSpacesInDX(s.data(), 3, false, dx.data(), 1, 4, order);
  EXPECT_EQ(dx, (std::vector<int32_t>{1, 5, 1}));
}

// The extra is shared among clusters with a non-zero advance, and the remainder goes one unit at a
// time to clusters near the middle. For "abcd" and 10 each cluster gets 2 and the two inner ones
// get 1 more, giving 7, 8, 8, 7.
TEST(QLGraphicSpacing, DistributeSpacingToDX) {
  struct Case {
    std::u16string text;
    std::vector<int32_t> dx;
    // leftNo and rightNo are character indexes that get no share, and -1 excludes nothing. In the
    // "abcdef" row 0 and 5 are excluded and character 1 has no advance, so 8 is split over
    // characters 2 to 4 as 3, 3, 2.
    int32_t extra, leftNo, rightNo;
    std::vector<int32_t> expect;
  } cases[] = {
      {u"abcd", {5, 5, 5, 5}, 10, -1, -1, {7, 8, 8, 7}},
      {u"abcde", {5, 5, 5, 5, 5}, 1, -1, -1, {5, 5, 6, 5, 5}},
      {u"abcde", {5, 5, 5, 5, 5}, -1, -1, -1, {5, 5, 4, 5, 5}},
      // Zero advances and the excluded ends take nothing.
      {u"abcdef", {5, 0, 5, 5, 5, 5}, 8, 0, 5, {5, 0, 8, 8, 7, 5}},
      // A combining mark does not start a cluster.
      {u"a\u0301bc", {5, 3, 5, 5}, 3, -1, -1, {6, 3, 6, 6}},
      {u"ab", {0, 0}, 5, -1, -1, {0, 0}},
  };
  for (auto& c : cases) {
    std::vector<int32_t> dx = c.dx;
    TQLGraphicInterface::DistributeSpacingToDX(c.text.data(), int32_t(c.text.size()), true,
                                               dx.data(), c.extra, c.leftNo, c.rightNo, nullptr);
    EXPECT_EQ(dx, c.expect) << std::string(c.text.begin(), c.text.end());
  }
}

// The coordinate forms give the same widths as the advance forms.
TEST(QLGraphicSpacing, CoordinateFormsMatchAdvanceForms) {
  const std::u16string text = u"ab cd efg h";
  const int32_t n = int32_t(text.size());
  std::vector<int32_t> widths = {5, 6, 3, 7, 5, 3, 6, 6, 4, 3, 8};
  for (int32_t extra : {0, 1, 7, 10, 23, -5}) {
    for (bool distribute : {false, true}) {
      // L and R hold the left and right edge of each character. cp has one entry more, because
      // cp[i + 1] is the right edge of character i and cp[0] stays at the origin.
      std::vector<int32_t> dx = widths, L(n), R(n), cp(n + 1);
      int32_t x = 0;
      for (int32_t i = 0; i < n; ++i) {
        L[i] = x;
        x += widths[i];
        R[i] = x;
        cp[i + 1] = x;
      }
      if (distribute) {
        TQLGraphicInterface::DistributeSpacingToDX(text.data(), n, true, dx.data(), extra, -1, -1,
                                                   nullptr);
        TQLGraphicInterface::DistributeSpacingInCoords(text.data(), n, true, L.data(), R.data(),
                                                       cp.data(), extra, -1, -1);
      } else {
        // The 3 is the number of spaces in the text, at indexes 2, 5 and 9; it must be changed
        // together with the text.
        TQLGraphicInterface::ExpandSpacesInDX(text.data(), n, true, dx.data(), 3, extra, nullptr);
        TQLGraphicInterface::ExpandSpacesInCoords(text.data(), n, true, L.data(), R.data(),
                                                  cp.data(), 3, extra);
      }
      int32_t sum = 0;
      for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(R[i] - L[i], dx[i]) << "extra " << extra << " char " << i;
        // Each left edge must equal the sum of the advances before it, so a gap or overlap between
        // neighbours fails even where the widths agree.
        EXPECT_EQ(L[i], sum);
        sum += dx[i];
        EXPECT_EQ(cp[i + 1], sum);
      }
    }
  }
}

// The extra is added to each non-zero advance, but the result never drops below 1, and a zero
// advance stays zero. With -5, 8 becomes 3 and 3 becomes 1 rather than -2.
TEST(QLGraphicSpacing, AdjustDXByCharExtra) {
  struct Case {
    int32_t extra;
    std::vector<int32_t> dx, expect;
  } cases[] = {
      {-5, {8, 3, 0}, {3, 1, 0}},
      {3, {8, 3, 0}, {11, 6, 0}},
      {0, {8, 3, 0}, {8, 3, 0}},
      {-3, {3, 4, 1}, {1, 1, 1}},
  };
  for (auto& c : cases) {
    std::vector<int32_t> dx = c.dx;
    // The delta has to be taken before the adjustment, since it is computed from the advances that
    // the next call overwrites. For -5 on 8, 3, 0 it is -7 and not -10, because the floor of 1
    // limits the second change to -2.
    const int32_t delta = TQLGraphicInterface::GetCharExtraWidthDelta(nullptr, int32_t(dx.size()),
                                                                      c.extra, dx.data(), true);
    TQLGraphicInterface::AdjustDXByCharExtra(nullptr, int32_t(dx.size()), c.extra, dx.data(), true);
    EXPECT_EQ(dx, c.expect);
    int32_t before = 0, after = 0;
    for (size_t i = 0; i < dx.size(); ++i) before += c.dx[i], after += dx[i];
    EXPECT_EQ(after - before, delta);
  }
  // With a text, only cluster starts change.
  const std::u16string t = u"a\u0301b";
  std::vector<int32_t> dx = {5, 2, 5};
  TQLGraphicInterface::AdjustDXByCharExtra(t.data(), 3, 2, dx.data(), true);
  EXPECT_EQ(dx, (std::vector<int32_t>{7, 2, 7}));
}

// Entries are running right edges without a leading zero. The soft hyphens at indexes 2 and 5 are
// each 4 wide; the first collapses onto the edge at 10 and pulls everything after it back by 4, so
// 19 becomes 15, and the second brings the last edge from 28 to 20.
TEST(QLGraphicSpacing, AdjustCoordArrayRemovesSoftHyphens) {
  const std::u16string t = u"ab\u00ADcd\u00AD";
  std::vector<int32_t> c = {5, 10, 14, 19, 24, 28};
  TQLGraphicInterface::AdjustCoordArray(t.data(), int32_t(t.size()), c.data());
  EXPECT_EQ(c, (std::vector<int32_t>{5, 10, 10, 15, 20, 20}));
}

}  // namespace
