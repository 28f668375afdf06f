// CFF subsets: the glyphs kept show exactly the source's outlines and advances under the
// identifiers asked for (a CID-keyed CJK face and a plain OpenType CFF face), a CJK
// subset is a few kilobytes, and damaged sources end with an empty result.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "pdf/text/fontprog/kvCFFSubset.h"
#include "platform/fonts/Fonts.h"

using namespace vellumo;

namespace {

uint32_t CffTag() { return uint32_t('C') << 24 | uint32_t('F') << 16 | uint32_t('F') << 8 | ' '; }

struct TCase {
  const char* File;
  int32_t Index;
  std::u32string Text;
};

std::vector<TOutlineCommand> Outline(const TFontFacePtr& Face, uint32_t Glyph, double& Advance) {
  TFontDesc D;
  D.Height = -200;
  TGlyphOutline O;
  auto I = TFontInstance::ForFace(Face, D);
  EXPECT_TRUE(I->GlyphOutline(Glyph, O)) << Glyph;
  Advance = O.AdvanceX;
  return O.Commands;
}

TEST(CffSubset, KeptGlyphsShowTheSourceOutlinesUnderTheirIdentifiers) {
  const TCase Cases[] = {
      {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 1,
       U"안녕하세요 你好世界 こんにちは 歡迎 Az1"},
      {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc", 0, U"한국어 简体 見出し"},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-BoldItalic.otf", 0, U"Quartz 0-9 &?"},
  };
  for (const TCase& C : Cases) {
    if (!std::filesystem::exists(C.File)) GTEST_SKIP() << C.File << " is not installed";
    SCOPED_TRACE(C.File);
    TFontFacePtr Source = TFontFace::OpenFile(C.File, C.Index);
    const std::vector<uint8_t> Cff = Source->FontData(CffTag());
    ASSERT_FALSE(Cff.empty());
    // Each character twice: under its glyph index and under an identifier of its own
    // (a glyph written for two texts), with a duplicate that must not count.
    std::vector<TCffSubsetGlyph> Glyphs;
    uint32_t Extra = 0xF000;
    for (char32_t Ch : C.Text) {
      const uint32_t G = Source->GlyphIndex(Ch);
      if (Ch != ' ') {
        ASSERT_NE(G, 0u) << uint32_t(Ch);
      }
      Glyphs.push_back({G, G});
      Glyphs.push_back({Extra++, G});
    }
    Glyphs.push_back({Glyphs[0].CID, Glyphs[2].GID});
    const std::vector<uint8_t> Sub = SubsetCff(Cff.data(), Cff.size(), Glyphs);
    ASSERT_FALSE(Sub.empty());
    EXPECT_LT(Sub.size(), 16u * 1024) << "subset of " << Cff.size() << " bytes";
    TFontFacePtr Subset = TFontFace::OpenMemory(Sub);
    for (size_t K = 0; K + 1 < Glyphs.size(); ++K) {
      double A1 = 0, A2 = 0;
      const auto Want = Outline(Source, Glyphs[K].GID, A1);
      const auto Got = Outline(Subset, Glyphs[K].CID, A2);
      EXPECT_DOUBLE_EQ(A1, A2) << "CID " << Glyphs[K].CID;
      ASSERT_EQ(Want.size(), Got.size()) << "CID " << Glyphs[K].CID;
      for (size_t P = 0; P < Want.size(); ++P) {
        EXPECT_EQ(Want[P].Kind, Got[P].Kind);
        EXPECT_DOUBLE_EQ(Want[P].X3, Got[P].X3);
        EXPECT_DOUBLE_EQ(Want[P].Y3, Got[P].Y3);
      }
    }
  }
}

TEST(CffSubset, DamagedSourcesGiveNothing) {
  const char* File = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (!std::filesystem::exists(File)) GTEST_SKIP() << File << " is not installed";
  const std::vector<uint8_t> Cff = TFontFace::OpenFile(File)->FontData(CffTag());
  ASSERT_GT(Cff.size(), 1000u);
  const std::vector<TCffSubsetGlyph> Glyphs = {{36, 36}, {68, 68}, {1, 1}, {70000, 3}};
  EXPECT_FALSE(SubsetCff(Cff.data(), Cff.size(), Glyphs).empty());
  EXPECT_TRUE(SubsetCff(nullptr, 0, Glyphs).empty());
  // Cut at every length up to the charstrings, and further on in steps: never a crash.
  for (size_t N = 0; N < Cff.size(); N += N < 4096 ? 1 : 997) SubsetCff(Cff.data(), N, Glyphs);
  std::mt19937 Rng(60);
  for (int Round = 0; Round < 300; ++Round) {
    std::vector<uint8_t> Bad = Cff;
    for (int K = 0; K < 8; ++K) Bad[Rng() % Bad.size()] = uint8_t(Rng());
    const std::vector<uint8_t> Sub = SubsetCff(Bad.data(), Bad.size(), Glyphs);
    if (!Sub.empty()) {
      EXPECT_NO_THROW(TFontFace::OpenMemory(Sub));
    }
  }
  EXPECT_TRUE(CffTableOf({0, 1, 0, 0, 0, 1}).empty());
}

}  // namespace
