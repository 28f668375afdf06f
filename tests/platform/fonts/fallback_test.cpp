// Fallback faces asked for first thing in a process (the installed families are not
// read yet), and asked again.
#include <gtest/gtest.h>

#include "platform/fonts/Fonts.h"

using namespace vellumo;

TEST(FallbackFonts, FirstCallOfTheProcessAndCachedAnswers) {
  const std::u16string hindi = u"\u0939\u093f\u0928\u094d\u0926\u0940";
  auto first = FallbackFonts(TFontDesc::Make("Arial", 10), hindi, 3);
  ASSERT_FALSE(first.empty());
  EXPECT_LE(first.size(), 3u);
  for (const auto& r : first) {
    auto face = TFontFace::Cached(r.FileName, r.FaceIndex);
    for (char16_t c : hindi) EXPECT_TRUE(face->HasChar(c)) << r.FileName;
  }
  auto again = FallbackFonts(TFontDesc::Make("Arial", 10), hindi, 3);
  ASSERT_EQ(again.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].FileName, first[i].FileName);
  // Blanks and controls ask for nothing: any face will do.
  EXPECT_FALSE(FallbackFonts(TFontDesc::Make("Arial", 10), u" \u200d\t").empty());
}
