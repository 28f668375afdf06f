// Shaping: glyphs and advances against hb-shape for Cyrillic, Arabic and Devanagari,
// itemising and the visual order of right-to-left runs, cluster maps, fallback faces
// and the runs no installed face can show.
#include "platform/fonts/Shaping.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "platform/rtl/CodePages.h"

using namespace vellumo;

namespace {

constexpr uint32_t Tag4(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

struct TOracleGlyph {
  int Glyph = 0, XOffset = 0, YOffset = 0, Advance = 0;
};

// hb-shape's glyphs for a text in a font file, at a size of one unit per font unit.
std::vector<TOracleGlyph> HbShape(const std::string& file, const std::u16string& text) {
  std::string cmd = "hb-shape --font-funcs=ot --no-glyph-names --no-clusters '" + file + "' '" +
                    WideToUtf8(text) + "'";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  // Items such as "[12+500|7@-30,10+0]": glyph, optional offset, advance.
  std::vector<TOracleGlyph> glyphs;
  const char* q = out.c_str();
  while (*q && *q != '[') ++q;
  while (*q == '[' || *q == '|') {
    ++q;
    TOracleGlyph g;
    char* e;
    g.Glyph = static_cast<int>(std::strtol(q, &e, 10));
    q = e;
    if (*q == '@') {
      g.XOffset = static_cast<int>(std::strtol(q + 1, &e, 10));
      g.YOffset = static_cast<int>(std::strtol(e + 1, &e, 10));
      q = e;
    }
    if (*q == '+') {
      g.Advance = static_cast<int>(std::strtol(q + 1, &e, 10));
      q = e;
    }
    glyphs.push_back(g);
  }
  return glyphs;
}

TFontInstancePtr AtUnitsPerEm(const std::string& family) {
  TFontDesc d;
  d.Name = family;
  d.Height = -1000;
  auto probe = TFontInstance::Get(d);
  d.Height = -static_cast<int32_t>(probe->Face()->UnitsPerEm());
  return TFontInstance::Get(d);
}

}  // namespace

TEST(Shaping, MatchesHbShapeForCyrillicArabicAndDevanagari) {
  struct {
    const char* Family;
    std::u16string Text;
    uint32_t Script;
    bool RTL;
  } cases[] = {
      {"Arial", u"\u0421\u044a\u0435\u0448\u044c \u0436\u0435 \u0435\u0449\u0451", Tag4("Cyrl"),
       false},
      {"Noto Sans Arabic",
       u"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", Tag4("Arab"),
       true},
      {"Noto Sans Devanagari",
       u"\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f \u0939\u093f\u0928\u094d\u0926\u0940",
       Tag4("Deva"), false},
  };
  for (const auto& c : cases) {
    auto font = AtUnitsPerEm(c.Family);
    ASSERT_NE(font->Face()->FamilyName().find(c.Family == std::string("Arial") ? "Liberation Sans"
                                                                               : c.Family),
              std::string::npos)
        << c.Family << " is not installed";
    auto items = ItemizeText(c.Text, false);
    ASSERT_EQ(items.size(), 1u) << c.Family;
    EXPECT_EQ(items[0].Script, c.Script);
    EXPECT_EQ(items[0].IsRTL(), c.RTL);
    EXPECT_EQ(items[0].IsComplex, c.RTL || c.Script == Tag4("Deva"));
    TShapedRun run = ShapeItem(font, c.Text, items[0]);
    EXPECT_FALSE(run.MissingGlyphs);
    auto oracle = HbShape(font->Face()->FileName(), c.Text);
    ASSERT_EQ(run.GlyphCount(), static_cast<int32_t>(oracle.size())) << c.Family;
    for (size_t i = 0; i < oracle.size(); ++i) {
      EXPECT_EQ(run.Glyphs[i], oracle[i].Glyph) << c.Family << " glyph " << i;
      EXPECT_EQ(run.Advances64[i], oracle[i].Advance * 64) << c.Family << " glyph " << i;
      EXPECT_EQ(run.Advances[i], oracle[i].Advance) << c.Family << " glyph " << i;
      EXPECT_EQ(run.XOffsets64[i], oracle[i].XOffset * 64) << c.Family << " glyph " << i;
      EXPECT_EQ(run.YOffsets64[i], oracle[i].YOffset * 64) << c.Family << " glyph " << i;
    }
  }
}

TEST(Shaping, ClusterMapOfAConjunctAndOfARightToLeftRun) {
  // Devanagari "kssi": ka, virama, ssa, vowel sign i; the vowel sign is drawn first.
  auto deva = TFontInstance::Get(TFontDesc::Make("Noto Sans Devanagari", 20));
  std::u16string ksi = u"\u0915\u094d\u0937\u093f";
  auto items = ItemizeText(ksi, false);
  ASSERT_EQ(items.size(), 1u);
  TShapedRun run = ShapeItem(deva, ksi, items[0]);
  ASSERT_LT(run.GlyphCount(), 4);
  ASSERT_EQ(run.LogClust.size(), 4u);
  for (uint32_t g : run.LogClust) {
    EXPECT_LT(g, uint32_t(run.GlyphCount()));
    EXPECT_TRUE(run.VisAttrs[g] & gvaClusterStart);
  }
  EXPECT_EQ(run.LogClust[0], 0u);  // one cluster: every character points at its first glyph

  // Arabic: glyphs come in visual order, so the first character's cluster is the
  // rightmost glyph and the clusters fall from left to right.
  auto arab = TFontInstance::Get(TFontDesc::Make("Noto Sans Arabic", 20));
  std::u16string salam = u"\u0633\u0644\u0627\u0645";
  items = ItemizeText(salam, false);
  ASSERT_EQ(items.size(), 1u);
  run = ShapeItem(arab, salam, items[0]);
  ASSERT_TRUE(run.RTL);
  ASSERT_GE(run.GlyphCount(), 3);
  EXPECT_EQ(run.LogClust[0], uint32_t(run.GlyphCount() - 1));
  for (size_t i = 1; i < run.Clusters.size(); ++i) EXPECT_LE(run.Clusters[i], run.Clusters[i - 1]);
  for (size_t p = 1; p < run.LogClust.size(); ++p) EXPECT_LE(run.LogClust[p], run.LogClust[p - 1]);
}

TEST(Shaping, ClusterMapPastTheSixtyFiveThousandthGlyph) {
  // A run of one glyph per letter, longer than a 16-bit glyph index reaches: every
  // character keeps its own glyph, in reading order, to the run's last one.
  struct TCase {
    const char* Family;
    char16_t Letter;
    bool RTL;
  } cases[] = {{"Arial", u'x', false}, {"Noto Sans Arabic", u'\u0633', true}};
  constexpr size_t N = 70000;
  for (const TCase& c : cases) {
    auto font = TFontInstance::Get(TFontDesc::Make(c.Family, 20));
    std::u16string text(N, c.Letter);
    auto items = ItemizeText(text, false);
    ASSERT_EQ(items.size(), 1u) << c.Family;
    TShapedRun run = ShapeItem(font, text, items[0]);
    ASSERT_EQ(run.RTL, c.RTL) << c.Family;
    ASSERT_EQ(size_t(run.GlyphCount()), N) << c.Family;
    ASSERT_EQ(run.LogClust.size(), N) << c.Family;
    size_t wrong = 0, first = N;
    for (size_t p = 0; p < N; ++p) {
      const size_t want = c.RTL ? N - 1 - p : p;
      if (run.LogClust[p] != want || size_t(run.Clusters[run.LogClust[p]]) != p) {
        if (wrong++ == 0) first = p;
      }
    }
    EXPECT_EQ(wrong, 0u) << c.Family << ", first at character " << first;
  }
}

TEST(Shaping, RightToLeftRunsComeOutInVisualOrder) {
  // Left-to-right paragraph: Latin, Hebrew, Latin; the Hebrew run's glyphs reversed.
  std::u16string mixed = u"abc \u05d0\u05d1\u05d2 def";
  auto items = ItemizeText(mixed, false);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(mixed.substr(items[1].Start, items[1].Length()), u"\u05d0\u05d1\u05d2");
  EXPECT_TRUE(items[1].IsRTL());
  EXPECT_FALSE(items[0].IsRTL());
  EXPECT_EQ(VisualOrder({0, 1, 0}), (std::vector<int32_t>{0, 1, 2}));
  auto font = TFontInstance::Get(TFontDesc::Make("Arial", 12));
  TShapedRun heb = ShapeItem(font, mixed, items[1]);
  ASSERT_EQ(heb.GlyphCount(), 3);
  EXPECT_EQ(heb.Glyphs[0], font->Face()->GlyphIndex(0x05D2));
  EXPECT_EQ(heb.Glyphs[2], font->Face()->GlyphIndex(0x05D0));

  // Right-to-left paragraph: Hebrew, Latin, Hebrew; reading from the left the last
  // Hebrew word comes first and the Latin word keeps its own order.
  std::u16string rtl = u"\u05d0\u05d1 abc \u05d2";
  items = ItemizeText(rtl, true);
  std::vector<uint8_t> levels;
  for (const auto& it : items) levels.push_back(it.Level);
  std::vector<int32_t> order = VisualOrder(levels);
  std::u16string visual;
  for (int32_t li : order) {
    const auto& it = items[li];
    std::u16string part(rtl.substr(it.Start, it.Length()));
    if (it.IsRTL()) std::reverse(part.begin(), part.end());
    visual += part;
  }
  EXPECT_EQ(visual, u"\u05d2 abc \u05d1\u05d0");

  std::vector<std::u16string> reported;
  std::vector<int32_t> indexes;
  AnalyzeText(rtl, TFontDesc::Make("Arial", 12), true,
              [&](std::u16string_view text, const TAnalyzedRun& run) {
                reported.emplace_back(text);
                indexes.push_back(run.RunIndex);
                EXPECT_EQ(run.RunCount, static_cast<int32_t>(items.size()));
              });
  ASSERT_EQ(reported.size(), items.size());
  EXPECT_EQ(reported.front(), u" \u05d2");  // the blank stays with the right-to-left run
  for (size_t i = 0; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], static_cast<int32_t>(i));

  // Levels nested three deep.
  EXPECT_EQ(VisualOrder({0, 1, 2, 1, 0}), (std::vector<int32_t>{0, 3, 2, 1, 4}));
  EXPECT_EQ(VisualOrder({1, 1, 2, 2, 1}), (std::vector<int32_t>{4, 2, 3, 1, 0}));
  EXPECT_TRUE(VisualOrder({}).empty());
}

TEST(Shaping, PlacementOrderAndClasses) {
  auto font = TFontInstance::Get(TFontDesc::Make("Arial", 12));
  std::u16string text = u"ab\u05d0\u05d1";
  TTextPlacement p = PlaceText(font, text, false);
  ASSERT_EQ(p.Glyphs.size(), 4u);
  EXPECT_EQ(p.Order, (std::vector<int32_t>{0, 1, 3, 2}));
  EXPECT_EQ(p.Classes, (std::vector<uint8_t>{1, 1, 2, 2}));
  EXPECT_EQ(p.Width, font->TextExtent(text).cx);
  EXPECT_EQ(p.Dx[3], font->CharWidth(0x05D0));
  EXPECT_TRUE(PlaceText(font, u"", false).Glyphs.empty());
}

TEST(Shaping, FallbackFacesAndUnshowableRuns) {
  // Latin in Arial: one run, its own font.
  int runs = AnalyzeText(u"Plain text", TFontDesc::Make("Arial", 10), false,
                         [&](std::u16string_view, const TAnalyzedRun& r) {
                           EXPECT_FALSE(r.IsFontMapped);
                           EXPECT_FALSE(r.Item.IsComplex);
                           EXPECT_EQ(r.Shaped.GlyphCount(), 10);
                           EXPECT_EQ(r.Shaped.Font->Face()->FamilyName(), "Liberation Sans");
                         });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(IsComplexText(u"Plain text"));
  EXPECT_TRUE(IsComplexText(u"x\u0915"));
  EXPECT_TRUE(IsComplexText(u"\u05d0"));

  // Devanagari in Arial: shaped by a fallback face that has it.
  std::u16string hindi = u"Hindi \u0939\u093f\u0928\u094d\u0926\u0940";
  std::vector<bool> mapped;
  AnalyzeText(hindi, TFontDesc::Make("Arial", 10), false,
              [&](std::u16string_view text, const TAnalyzedRun& r) {
                mapped.push_back(r.IsFontMapped);
                EXPECT_FALSE(r.Shaped.MissingGlyphs);
                if (r.IsFontMapped) {
                  EXPECT_EQ(text, u"\u0939\u093f\u0928\u094d\u0926\u0940");
                  for (uint16_t g : r.Shaped.Glyphs) EXPECT_NE(g, 0);
                  EXPECT_TRUE(r.Shaped.Font->Face()->HasChar(0x0939));
                }
              });
  EXPECT_EQ(mapped, (std::vector<bool>{false, true}));

  // A script no installed face covers gives no run; the others are still reported.
  std::u16string khitan = u"\U00018B00\U00018B01";
  if (!FallbackFonts(TFontDesc::Make("Arial", 10), khitan).empty())
    GTEST_SKIP() << "an installed face covers the Khitan small script";
  std::vector<std::u16string> seen;
  int n =
      AnalyzeText(u"abc " + khitan + u" \u05d0", TFontDesc::Make("Arial", 10), false,
                  [&](std::u16string_view text, const TAnalyzedRun&) { seen.emplace_back(text); });
  // The blank after the unshowable characters is still shown (by the font itself).
  EXPECT_EQ(n, 3);
  for (const auto& s : seen) EXPECT_EQ(s.find(u"\U00018B00"), std::u16string::npos);
  EXPECT_EQ(AnalyzeText(u"", TFontDesc::Make("Arial", 10), false,
                        [](std::u16string_view, const TAnalyzedRun&) {}),
            0);
  EXPECT_EQ(AnalyzeText(u"abc", TFontDesc::Make("Arial", 10), false, nullptr), 0);
}

// Texts analysed again are answered from the kept analyses: the same runs (text, faces,
// glyphs, advances, clusters) as the first time, whatever was analysed in between, and a
// kept answer never serves another size, weight, direction or text.
TEST(Shaping, AnalysesOfTheSameTextAreTheSame) {
  struct TRun {
    std::u16string Text;
    std::string Face;
    std::vector<uint16_t> Glyphs;
    std::vector<int32_t> Advances64, Clusters;
    bool Mapped;
    bool operator==(const TRun&) const = default;
  };
  auto Runs = [](const std::u16string& T, const TFontDesc& D, bool Rtl) {
    std::vector<TRun> R;
    AnalyzeText(T, D, Rtl, [&](std::u16string_view Text, const TAnalyzedRun& A) {
      R.push_back({std::u16string(Text), A.Shaped.Font->Face()->FileName() + "#" +
                                             std::to_string(A.Shaped.Font->Face()->FaceIndex()),
                   A.Shaped.Glyphs, A.Shaped.Advances64, A.Shaped.Clusters, A.IsFontMapped});
    });
    return R;
  };
  const std::u16string Mixed = u"Latin Ελ مرحبا हिन्दी "
                               u"你好世界 こんにちは 안녕";
  const TFontDesc Serif = TFontDesc::Make("Times New Roman", 11);
  const std::vector<TRun> First = Runs(Mixed, Serif, false);
  ASSERT_GE(First.size(), 5u);
  // Others in between: other sizes, weights, directions and texts.
  const TFontDesc Bold = TFontDesc::Make("Times New Roman", 11, true);
  const TFontDesc Big = TFontDesc::Make("Times New Roman", 20);
  const std::vector<TRun> BoldRuns = Runs(Mixed, Bold, false), BigRuns = Runs(Mixed, Big, false),
                          RtlRuns = Runs(Mixed, Serif, true), Part = Runs(Mixed.substr(0, 9), Serif, false);
  EXPECT_EQ(Runs(Mixed, Serif, false), First);
  EXPECT_NE(BigRuns, First);  // other advances
  EXPECT_NE(RtlRuns, First);  // other order
  EXPECT_NE(Part.size(), First.size());
  EXPECT_EQ(Runs(Mixed, Big, false), BigRuns);
  EXPECT_EQ(Runs(Mixed, Bold, false), BoldRuns);
  // The count returned is the runs reported, kept or not.
  EXPECT_EQ(AnalyzeText(Mixed, Serif, false, [](std::u16string_view, const TAnalyzedRun&) {}),
            int(First.size()));
}

// Faces with TrueType outlines for a run: one face for the whole run when one shows it,
// else pieces where the characters of the primary face stay with it and the others go to
// a TrueType face that shows them ("P" primary, "O" another face, "-" none). The installed
// CJK faces with the ASCII characters are not TrueType; the TrueType one lacks them.
TEST(Shaping, TrueTypePiecesOfARun) {
  const TFontDesc desc = TFontDesc::Make("Arial", 10);
  const TFontInstancePtr primary = TFontInstance::Get(desc);
  struct TCase {
    std::u16string Text;
    std::vector<std::pair<int32_t, int32_t>> Spans;
    std::string Faces;
  };
  const TCase cases[] = {
      {u"Plain", {{0, 5}}, "P"},
      {u"\u4f60\u597d\u4e16\u754c", {{0, 4}}, "O"},
      {u"\u4f60\u597d\u4e16\u754c.", {{0, 4}, {4, 5}}, "OP"},
      {u"2024\u5e743\u67085\u65e5", {{0, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}}, "POPOPO"},
      {u"\u7b2c1\u7ae0 \u8349", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}, "OPOPO"},
      {u"x\U00018B00y", {{0, 1}, {1, 3}, {3, 4}}, "P-P"},
  };
  if (FallbackFonts(desc, u"\u4f60").empty() || !FallbackFonts(desc, u"\U00018B00").empty())
    GTEST_SKIP() << "no CJK face, or a face with the Khitan small script";
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    TScriptItem item;
    item.Start = 0;
    item.End = static_cast<int32_t>(c.Text.size());
    std::vector<TTrueTypePiece> pieces = TrueTypePieces(c.Text, item, desc, primary);
    std::vector<std::pair<int32_t, int32_t>> spans;
    std::string faces;
    for (const TTrueTypePiece& p : pieces) {
      spans.emplace_back(p.Start, p.End);
      if (!p.Font) {
        faces += '-';
        continue;
      }
      faces += p.Font->Face() == primary->Face() ? 'P' : 'O';
      EXPECT_TRUE(HasTrueTypeOutlines(*p.Font->Face()));
      for (int32_t i = p.Start; i < p.End; ++i)
        if (c.Text[i] != u' ') { EXPECT_TRUE(p.Font->Face()->HasChar(c.Text[i])) << i; }
    }
    EXPECT_EQ(spans, c.Spans);
    EXPECT_EQ(faces, c.Faces);
  }
  // An item out of the text's bounds gives no pieces.
  TScriptItem bad;
  bad.Start = 2;
  bad.End = 9;
  EXPECT_TRUE(TrueTypePieces(u"abc", bad, desc, primary).empty());
}

TEST(Shaping, SymbolFontStandInsShowTheirSymbols) {
  // Symbol and Wingdings resolve to the nearest installed symbol faces. The symbol
  // codes reach the stand-in's symbols, whether it keeps them at their Unicode places
  // or, as these faces do, at the Latin-1 codes.
  auto symbol = TFontInstance::Get(TFontDesc::Make("Symbol", 12));
  EXPECT_EQ(symbol->Face()->FamilyName(), "Standard Symbols PS");
  EXPECT_TRUE(symbol->HasCharMap());
  for (char32_t code : {char32_t(U'a'), char32_t(0xF061), char32_t(0xF0B7), char32_t(0xF0AE),
                        char32_t(U'S'), char32_t(U'1')}) {
    EXPECT_NE(symbol->GlyphIndex(code), 0u) << std::hex << uint32_t(code);
  }
  EXPECT_EQ(symbol->GlyphIndex(0xF061), symbol->GlyphIndex(U'a'));
  EXPECT_EQ(symbol->CharWidth(0xF0B7), symbol->CharWidth(0xB7));
  std::u16string bullet = u"\uf0b7 x";
  auto items = ItemizeText(bullet, false);
  TShapedRun run = ShapeItem(symbol, bullet, items[0]);
  ASSERT_GE(run.GlyphCount(), 1);
  EXPECT_EQ(run.Glyphs[0], symbol->GlyphIndex(0xF0B7));
  EXPECT_FALSE(run.MissingGlyphs);

  auto dings = TFontInstance::Get(TFontDesc::Make("Wingdings", 12));
  EXPECT_EQ(dings->Face()->FamilyName(), "D050000L");
  for (char32_t code : {0xF06Cu, 0xF06Eu, 0xF0FCu, 0xF0D8u}) {
    EXPECT_NE(dings->GlyphIndex(code), 0u) << std::hex << uint32_t(code);
  }

  // A stand-in with the symbols at their Unicode places gets them translated.
  TFontDesc d = TFontDesc::Make("Symbol", 12);
  auto dejavu =
      TFontInstance::ForFace(TFontInstance::Get(TFontDesc::Make("DejaVu Sans", 12))->Face(), d);
  struct {
    char32_t Code, Unicode;
  } symbols[] = {{U'a', 0x03B1},   {0xF061, 0x03B1}, {0xF0B7, 0x2022},
                 {0xF0AE, 0x2192}, {U'S', 0x03A3},   {U'1', U'1'}};
  for (const auto& c : symbols) {
    EXPECT_EQ(dejavu->MapChar(c.Code), c.Unicode);
    EXPECT_NE(dejavu->GlyphIndex(c.Code), 0u) << std::hex << uint32_t(c.Code);
    EXPECT_EQ(dejavu->CharWidth(c.Code), dejavu->CharWidth(c.Unicode));
  }
  // Other fonts are left alone.
  auto arial = TFontInstance::Get(TFontDesc::Make("Arial", 12));
  EXPECT_FALSE(arial->HasCharMap());
  EXPECT_EQ(arial->MapChar(U'a'), U'a');
}

TEST(Shaping, CharNextSkipsPairsAndMarks) {
  std::u16string t = u"e\u0301x\U0001D400\u0915\u093f\u094d";
  EXPECT_EQ(CharNext(t, 0), 2u);  // e with its acute accent
  EXPECT_EQ(CharNext(t, 2), 3u);
  EXPECT_EQ(CharNext(t, 3), 5u);  // a surrogate pair
  EXPECT_EQ(CharNext(t, 5), 8u);  // ka with its vowel sign and virama
  EXPECT_EQ(CharNext(t, 8), 8u);
  EXPECT_EQ(CharNext(t, 99), 8u);
  EXPECT_EQ(CharNext(u"\xdc00"
                     u"a",
                     0),
            1u);  // a lone low surrogate is one unit
}

TEST(Shaping, LigaturesAndOddInput) {
  EXPECT_TRUE(FontHasLigatures(TFontInstance::Get(TFontDesc::Make("Noto Sans Arabic", 10))));
  auto font = TFontInstance::Get(TFontDesc::Make("Arial", 10));
  // Lone surrogates, controls and an item beyond the text shape without harm.
  std::u16string odd = u"\xd800x\xdc00\u200d\u0000y";
  for (const auto& it : ItemizeText(odd, false)) ShapeItem(font, odd, it);
  TScriptItem beyond;
  beyond.Start = 5;
  beyond.End = 100;
  TShapedRun r = ShapeItem(font, u"abc", beyond);
  EXPECT_EQ(r.GlyphCount(), 0);
}

TEST(Shaping, RandomTextsItemiseAndShapeConsistently) {
  // Code units from Latin, Hebrew, Arabic, Devanagari, marks, controls, bidi controls
  // and surrogates, thrown together.
  const char16_t pool[] = {u'a',   u'Z',   u' ',   u'1',   u'.',   0x05D0, 0x05B8, 0x0627,
                           0x0644, 0x064E, 0x0661, 0x0915, 0x094D, 0x093F, 0x0301, 0x200D,
                           0x200F, 0x202B, 0x202C, 0x2066, 0x2069, 0xD835, 0xDC00, 0xDBFF,
                           0x0009, 0x00A0, 0xFEFF, 0xF0B7, 0x4E2D};
  std::mt19937 rng(3110);
  auto font = TFontInstance::Get(TFontDesc::Make("DejaVu Sans", 11));
  for (int round = 0; round < 150; ++round) {
    std::u16string text(1 + rng() % 24, u' ');
    for (char16_t& c : text) c = pool[rng() % (sizeof pool / sizeof pool[0])];
    bool rtl = rng() % 2;
    auto items = ItemizeText(text, rtl);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.front().Start, 0);
    EXPECT_EQ(items.back().End, static_cast<int32_t>(text.size()));
    std::vector<uint8_t> levels;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_LT(items[i].Start, items[i].End);
      if (i > 0) {
        EXPECT_EQ(items[i].Start, items[i - 1].End);
      }
      levels.push_back(items[i].Level);
      TShapedRun run = ShapeItem(font, text, items[i]);
      ASSERT_EQ(run.LogClust.size(), static_cast<size_t>(items[i].Length()));
      for (uint32_t g : run.LogClust) {
        if (run.GlyphCount() > 0) {
          EXPECT_LT(g, run.GlyphCount());
        }
      }
      for (int32_t c : run.Clusters) {
        EXPECT_GE(c, items[i].Start);
        EXPECT_LT(c, items[i].End);
      }
    }
    std::vector<int32_t> order = VisualOrder(levels);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<int32_t>(i));
    TTextPlacement p = PlaceText(font, text, rtl);
    for (int32_t o : p.Order)
      EXPECT_LT(o, static_cast<int32_t>(std::max<size_t>(p.Glyphs.size(), 1)));
  }
}
