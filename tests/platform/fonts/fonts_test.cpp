// Font services: resolution of the common Windows faces, metrics and extents against
// FreeType itself, font data, kerning pairs, outlines and damaged font files.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"

using namespace vellumo;

namespace {

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
}

uint32_t Tag(const char* t) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

// Advances of a text by FreeType alone, opened on its own from the file, in whole
// pixels per character at an em of Ppem pixels.
int32_t FreeTypeExtent(const std::string& file, int index, int ppem, std::u16string_view text) {
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), index, &face), 0);
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, ppem), 0);
  int32_t sum = 0;
  for (char16_t c : text) {
    FT_Fixed adv = 0;
    EXPECT_EQ(FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_HINTING, &adv), 0);
    sum += static_cast<int32_t>((adv + 0x8000) >> 16);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return sum;
}

}  // namespace

TEST(FontResolution, WindowsFacesResolveToLiberation) {
  struct {
    const char* Name;
    bool Bold, Italic;
    const char* File;
  } cases[] = {
      {"Arial", false, false, "LiberationSans-Regular.ttf"},
      {"arial", true, false, "LiberationSans-Bold.ttf"},
      {"Arial", true, true, "LiberationSans-BoldItalic.ttf"},
      {"Helvetica", false, true, "LiberationSans-Italic.ttf"},
      {"Times New Roman", false, false, "LiberationSerif-Regular.ttf"},
      {"Times New Roman", true, false, "LiberationSerif-Bold.ttf"},
      {"Courier New", false, false, "LiberationMono-Regular.ttf"},
      {"Courier New", false, true, "LiberationMono-Italic.ttf"},
  };
  for (const auto& c : cases) {
    TFontDesc d = TFontDesc::Make(c.Name, 12, c.Bold, c.Italic);
    TFontResolution r = ResolveFont(d);
    EXPECT_EQ(BaseName(r.FileName), c.File) << c.Name;
    EXPECT_TRUE(r.ExactFamily) << c.Name;
    EXPECT_FALSE(r.SyntheticBold) << c.Name;
    EXPECT_FALSE(r.SyntheticItalic) << c.Name;
  }
  EXPECT_TRUE(IsFontInstalled("Arial"));
  EXPECT_TRUE(IsFontInstalled("Courier New"));
  EXPECT_FALSE(IsFontInstalled("No Such Family Anywhere"));
  // An unknown name still resolves to some usable face, but not as its own family.
  TFontResolution r = ResolveFont(TFontDesc::Make("No Such Family Anywhere", 10));
  EXPECT_FALSE(r.FileName.empty());
  EXPECT_FALSE(r.ExactFamily);
}

namespace {

// fontconfig's own answer for a family (the face file fc-match names), empty without fc-match.
std::string FcMatchFile(const std::string& Pattern) {
  std::string cmd = "fc-match -f '%{file}' '" + Pattern + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// Advance of every printable ASCII character, in thousandths of an em.
std::vector<double> AsciiAdvances(const std::string& file) {
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
  std::vector<double> out;
  for (char32_t c = 32; c < 127; ++c) {
    FT_Fixed adv = 0;
    EXPECT_EQ(FT_Get_Advance(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_SCALE, &adv), 0);
    out.push_back(1000.0 * double(adv) / face->units_per_EM);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

}  // namespace

// Each name lands on the face fontconfig gives it, or, for the names with a fixed
// substitute, on a face with the same advances as fontconfig's (text set in either takes the
// same room): the Windows names on their Liberation faces, the PostScript names on the
// Liberation face that matches their widths, an unknown name on fontconfig's default.
TEST(FontResolution, NamesLandWhereFontconfigPutsThemOrOnMetricTwins) {
  if (FcMatchFile("sans-serif").empty()) GTEST_SKIP() << "fc-match is not installed";
  struct {
    const char* Name;
    bool Bold, Italic;
    bool SameFace;  // fontconfig's own face, not only one of its widths
  } cases[] = {
      {"Arial", false, false, true},           {"Arial", true, true, true},
      {"Times New Roman", false, false, true}, {"Courier New", true, false, true},
      {"Helvetica", false, false, false},      {"Helvetica", true, false, false},
      {"Times", false, true, false},           {"Courier", false, false, false},
      {"Qqzx Unheard Of", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.Name << (c.Bold ? " bold" : "") << (c.Italic ? " italic" : ""));
    const std::string theirs =
        FcMatchFile(std::string(c.Name) + (c.Bold ? ":bold" : "") + (c.Italic ? ":italic" : ""));
    ASSERT_FALSE(theirs.empty());
    const std::string ours = ResolveFont(TFontDesc::Make(c.Name, 12, c.Bold, c.Italic)).FileName;
    if (c.SameFace) {
      EXPECT_EQ(BaseName(ours), BaseName(theirs));
      continue;
    }
    const std::vector<double> a = AsciiAdvances(ours), b = AsciiAdvances(theirs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_NEAR(a[i], b[i], 1.0)
          << BaseName(ours) << " beside " << BaseName(theirs) << ": '" << char(32 + i) << "'";
  }
}

TEST(FontResolution, CharsetGuidesAMissingName) {
  // A name that is not installed lands on a face that writes the charset's language;
  // an installed name keeps its own face.
  struct {
    uint8_t CharSet;
    char32_t Letter;
  } cases[] = {{THAI_CHARSET, 0x0E01},
               {ARABIC_CHARSET, 0x0627},
               {HEBREW_CHARSET, 0x05D0},
               {GREEK_CHARSET, 0x03B1}};
  for (const auto& c : cases) {
    TFontDesc d = TFontDesc::Make("No Such Family Anywhere", 12);
    d.CharSet = c.CharSet;
    auto inst = TFontInstance::Get(d);
    EXPECT_TRUE(inst->Face()->HasChar(c.Letter))
        << int(c.CharSet) << " " << inst->Face()->FamilyName();
    EXPECT_EQ(inst->TextMetric().tmCharSet, c.CharSet);
  }
  TFontDesc arial = TFontDesc::Make("Arial", 12);
  arial.CharSet = THAI_CHARSET;
  EXPECT_EQ(BaseName(ResolveFont(arial).FileName), "LiberationSans-Regular.ttf");
}

TEST(FontResolution, InstalledFamiliesAreSortedAndUnique) {
  auto fams = InstalledFontFamilies();
  ASSERT_FALSE(fams.empty());
  EXPECT_NE(std::find(fams.begin(), fams.end(), "Liberation Sans"), fams.end());
  for (size_t i = 1; i < fams.size(); ++i) {
    std::string a = fams[i - 1], b = fams[i];
    for (auto* s : {&a, &b})
      for (char& ch : *s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_LT(a, b);
  }
}

TEST(FontMetrics, ExtentsEqualFreeTypeAdvances) {
  const std::u16string text = u"The quick brown fox jumps over 13 lazy dogs!";
  for (const char* name : {"Arial", "Times New Roman", "Courier New"}) {
    for (double pt : {7.5, 9.0, 12.0, 37.0}) {
      TFontDesc d = TFontDesc::Make(name, pt);
      auto inst = TFontInstance::Get(d);
      int ppem = -d.Height;
      EXPECT_EQ(inst->PixelSize(), ppem);
      TTextSize sz = inst->TextExtent(text);
      EXPECT_EQ(sz.cx,
                FreeTypeExtent(inst->Face()->FileName(), inst->Face()->FaceIndex(), ppem, text))
          << name << " " << pt;
      EXPECT_EQ(sz.cy, inst->TextMetric().tmHeight);
    }
  }
}

TEST(FontMetrics, AdvancesInFontUnitsAtAnEmOfUnitsPerEm) {
  // At an em as large as the units per em, advances are the design widths.
  TFontDesc d;
  d.Name = "Arial";
  d.Height = -2048;
  auto arial = TFontInstance::Get(d);
  ASSERT_EQ(arial->Face()->UnitsPerEm(), 2048u);
  EXPECT_EQ(arial->CharWidth(U'A'), 1366);
  EXPECT_EQ(arial->CharWidth(U' '), 569);
  d.Name = "Courier New";
  auto mono = TFontInstance::Get(d);
  for (char32_t c : {U'i', U'W', U'.', U'0'}) EXPECT_EQ(mono->CharWidth(c), 1229);
}

TEST(FontMetrics, TextMetricOfArialAt16Pixels) {
  TFontDesc d;
  d.Name = "Arial";
  d.Height = -16;
  const TTextMetric& tm = TFontInstance::Get(d)->TextMetric();
  // Liberation Sans: win ascent 1854, win descent 434 of 2048, line gap 67.
  EXPECT_EQ(tm.tmAscent, 14);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmHeight, 17);
  EXPECT_EQ(tm.tmInternalLeading, 1);
  EXPECT_EQ(tm.tmExternalLeading, 1);
  EXPECT_EQ(tm.tmAveCharWidth, 9);  // Liberation Sans 2 records an average width of 1187
  EXPECT_EQ(tm.tmWeight, 400);
  EXPECT_EQ(tm.tmPitchAndFamily & 0x0F, TMPF_FIXED_PITCH | TMPF_VECTOR | TMPF_TRUETYPE);
  EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, FF_SWISS);
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);

  d.Name = "Courier New";
  d.Weight = FW_BOLD;
  const TTextMetric& mono = TFontInstance::Get(d)->TextMetric();
  EXPECT_EQ(mono.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // clear: fixed pitch
  EXPECT_EQ(mono.tmPitchAndFamily & 0xF0, FF_MODERN);
  EXPECT_EQ(mono.tmWeight, 700);
  EXPECT_EQ(mono.tmAveCharWidth, mono.tmMaxCharWidth);

  // A positive height is the cell height: ascent plus descent.
  TFontDesc cell;
  cell.Name = "Times New Roman";
  cell.Height = 40;
  EXPECT_EQ(TFontInstance::Get(cell)->TextMetric().tmHeight, 40);
}

TEST(FontMetrics, ABCWidthsAgreeWithTheOutlines) {
  // At an em of the units per em the unhinted outline's horizontal extent is the B
  // width and its left edge the A width; A + B + C is the advance.
  TFontDesc d;
  d.Name = "Times New Roman";
  d.Height = -2048;
  auto inst = TFontInstance::Get(d);
  for (char32_t c : {U'A', U'f', U'j', U'W', U'.'}) {
    uint32_t g = inst->GlyphIndex(c);
    TABCWidth abc = inst->GlyphABCWidth(g);
    EXPECT_EQ(abc.abcA + int32_t(abc.abcB) + abc.abcC, inst->CharWidth(c)) << char(c);
    TGlyphOutline o;
    ASSERT_TRUE(inst->GlyphOutline(g, o));
    double minX = 1e9, maxX = -1e9;
    for (const auto& cmd : o.Commands) {
      // The end points of the outline's segments lie on it; conic control points of
      // these glyphs stay within the on-curve extremes.
      double xs[3] = {cmd.X1, cmd.Kind >= 3 ? cmd.X2 : cmd.X1, cmd.Kind == 4 ? cmd.X3 : cmd.X1};
      for (double x : xs) minX = std::min(minX, x), maxX = std::max(maxX, x);
    }
    EXPECT_EQ(abc.abcA, std::lround(minX)) << char(c);
    EXPECT_EQ(int32_t(abc.abcB), std::lround(maxX - minX)) << char(c);
  }
  TABCWidth space = inst->GlyphABCWidth(inst->GlyphIndex(U' '));
  EXPECT_EQ(space.abcB, 0u);
  EXPECT_EQ(space.abcA + space.abcC, inst->CharWidth(U' '));
}

TEST(FontMetrics, OutlineTextMetric) {
  TFontDesc d;
  d.Name = "Arial";
  d.Height = -2048;
  TOutlineTextMetric m;
  ASSERT_TRUE(TFontInstance::Get(d)->GetOutlineTextMetric(m));
  EXPECT_EQ(m.otmEMSquare, 2048u);
  EXPECT_EQ(m.otmsUnderscorePosition, -67);  // the post table of Liberation Sans: -67, 150
  EXPECT_EQ(m.otmsUnderscoreSize, 150);
  EXPECT_EQ(m.otmsStrikeoutSize, 102u);
  EXPECT_EQ(m.otmsStrikeoutPosition, 530);
  EXPECT_EQ(m.otmItalicAngle, 0);
  EXPECT_EQ(m.otmpFamilyName, "Liberation Sans");
  EXPECT_GT(m.otmrcFontBox.top, 0);
  EXPECT_LT(m.otmrcFontBox.bottom, 0);
  d.Italic = true;
  ASSERT_TRUE(TFontInstance::Get(d)->GetOutlineTextMetric(m));
  EXPECT_EQ(m.otmItalicAngle, -120);
  EXPECT_EQ(m.otmpFaceName, "Liberation Sans Italic");
}

TEST(FontMetrics, FittingAndPartialExtents) {
  auto inst = TFontInstance::Get(TFontDesc::Make("Times New Roman", 11));
  const std::u16string text = u"Fitting some words\U0001D400 into a width";
  std::vector<int32_t> partial;
  int32_t fit = -1;
  TTextSize whole = inst->TextExtentEx(text, INT32_MAX, &fit, &partial);
  ASSERT_EQ(partial.size(), text.size());
  EXPECT_EQ(fit, static_cast<int32_t>(text.size()));
  EXPECT_EQ(whole.cx, partial.back());
  for (size_t k = 0; k < text.size(); ++k) {
    if (k > 0) {
      EXPECT_GE(partial[k], partial[k - 1]);
    }
    int32_t f = -1;
    inst->TextExtentEx(text, partial[k], &f, nullptr);
    // Everything up to k fits, and the surrogate pair is never split.
    EXPECT_GE(f, static_cast<int32_t>(k + 1)) << k;
    EXPECT_EQ(text[f - 1] >= 0xD800 && text[f - 1] <= 0xDBFF, false) << k;
    if (partial[k] > 0 && (k == 0 || partial[k - 1] < partial[k])) {
      inst->TextExtentEx(text, partial[k] - 1, &f, nullptr);
      EXPECT_EQ(f, static_cast<int32_t>(
                       k == 0 ? 0 : k - ((text[k] >= 0xDC00 && text[k] <= 0xDFFF) ? 1 : 0)))
          << k;
    }
  }
  int32_t f = 5;
  inst->TextExtentEx(text, -1, &f, nullptr);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(inst->TextExtent(u"").cx, 0);
}

TEST(FontData, WholeFontTablesAndRanges) {
  auto inst = TFontInstance::Get(TFontDesc::Make("Arial", 12));
  const TFontFacePtr& face = inst->Face();
  std::vector<uint8_t> file = ReadFile(face->FileName());
  EXPECT_EQ(face->FontData(0), file);
  EXPECT_TRUE(face->FontData(Tag("ttcf")).empty());  // no collection
  EXPECT_EQ(face->FontData(0, 4, 8), std::vector<uint8_t>(file.begin() + 4, file.begin() + 12));
  EXPECT_TRUE(face->FontData(0, static_cast<uint32_t>(file.size())).empty());
  std::vector<uint8_t> head = face->FontData(Tag("head"));
  ASSERT_EQ(head.size(), 54u);
  EXPECT_EQ((head[12] << 24) | (head[13] << 16) | (head[14] << 8) | head[15], 0x5F0F3CF5);  // magic
  EXPECT_TRUE(face->FontData(Tag("zzzz")).empty());
}

TEST(FontData, CollectionMemberStandsAlone) {
  // Build a two-font collection of Liberation Sans and Liberation Mono in memory.
  std::vector<std::vector<uint8_t>> fonts = {
      ReadFile(TFontInstance::Get(TFontDesc::Make("Arial", 12))->Face()->FileName()),
      ReadFile(TFontInstance::Get(TFontDesc::Make("Courier New", 12))->Face()->FileName())};
  std::vector<uint8_t> ttc = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 2};
  size_t dirs = 12 + 8;
  std::vector<std::vector<uint8_t>> dirBlocks(2);
  size_t dataStart = dirs;
  for (auto& f : fonts) dataStart += 12 + 16 * ((f[4] << 8) | f[5]);
  std::vector<uint8_t> data;
  size_t at = dirs;
  std::vector<uint32_t> dirOffsets;
  for (size_t i = 0; i < 2; ++i) {
    const auto& f = fonts[i];
    size_t n = (f[4] << 8) | f[5];
    dirOffsets.push_back(static_cast<uint32_t>(at));
    std::vector<uint8_t>& blk = dirBlocks[i];
    blk.assign(f.begin(), f.begin() + 12 + 16 * n);
    for (size_t t = 0; t < n; ++t) {
      uint8_t* r = blk.data() + 12 + 16 * t;
      uint32_t off = (r[8] << 24) | (r[9] << 16) | (r[10] << 8) | r[11];
      uint32_t len = (r[12] << 24) | (r[13] << 16) | (r[14] << 8) | r[15];
      uint32_t newOff = static_cast<uint32_t>(dataStart + data.size());
      data.insert(data.end(), f.begin() + off, f.begin() + off + len);
      while (data.size() % 4) data.push_back(0);
      r[8] = uint8_t(newOff >> 24), r[9] = uint8_t(newOff >> 16), r[10] = uint8_t(newOff >> 8),
      r[11] = uint8_t(newOff);
    }
    at += blk.size();
  }
  for (uint32_t o : dirOffsets)
    for (int s = 24; s >= 0; s -= 8) ttc.push_back(uint8_t(o >> s));
  for (auto& b : dirBlocks) ttc.insert(ttc.end(), b.begin(), b.end());
  ttc.insert(ttc.end(), data.begin(), data.end());

  auto member = TFontFace::OpenMemory(ttc, 1);
  EXPECT_EQ(member->FaceCount(), 2);
  EXPECT_EQ(member->FamilyName(), "Liberation Mono");
  EXPECT_TRUE(member->IsCollection());
  EXPECT_EQ(member->FontData(Tag("ttcf")), ttc);
  EXPECT_EQ(member->DirectoryOffset(), dirOffsets[1]);
  // The member's own font opens by itself and is the same face.
  std::vector<uint8_t> alone = member->FontData(0);
  auto reopened = TFontFace::OpenMemory(alone, 0);
  EXPECT_EQ(reopened->FamilyName(), "Liberation Mono");
  EXPECT_EQ(reopened->FaceCount(), 1);
  EXPECT_EQ(reopened->GlyphCount(), member->GlyphCount());
  EXPECT_EQ(reopened->FontData(Tag("glyf")), member->FontData(Tag("glyf")));
  EXPECT_THROW(TFontFace::OpenMemory(ttc, 2), EFontError);
}

TEST(FontFeatures, KerningPairsOutlinesAndCharsets) {
  TFontDesc d;
  d.Name = "Times New Roman";
  d.Height = -2048;
  auto inst = TFontInstance::Get(d);
  auto pairs = inst->KerningPairs();
  // Pairs come straight from the face's kerning table at the em of its units.
  if (!inst->Face()->FontData(Tag("kern")).empty()) {
    ASSERT_FALSE(pairs.empty());
    bool hasAV = false;
    for (const auto& p : pairs) {
      EXPECT_NE(p.iKernAmount, 0);
      if (p.wFirst == u'A' && p.wSecond == u'V') {
        hasAV = true;
        uint32_t a = inst->Face()->GlyphIndex(U'A'), v = inst->Face()->GlyphIndex(U'V');
        EXPECT_EQ(p.iKernAmount * 64, inst->GlyphKerning64(a, v));
      }
    }
    EXPECT_TRUE(hasAV);
  }

  TGlyphOutline o;
  ASSERT_TRUE(inst->GlyphOutline(inst->Face()->GlyphIndex(U'O'), o));
  ASSERT_FALSE(o.Commands.empty());
  EXPECT_EQ(o.Commands.front().Kind, 1);
  bool conic = false;
  double minY = 0;
  for (const auto& c : o.Commands) {
    conic |= c.Kind == 3;
    minY = std::min(minY, c.Y1);
  }
  EXPECT_TRUE(conic);      // TrueType outlines are quadratic
  EXPECT_LT(minY, -1000);  // y grows downwards: the top of the O is far above
  EXPECT_DOUBLE_EQ(o.AdvanceX, inst->CharWidth(U'O'));
  EXPECT_FALSE(inst->GlyphOutline(1u << 20, o));

  auto cs = GetFontCharsets("Arial");
  for (uint8_t want : {ANSI_CHARSET, RUSSIAN_CHARSET, GREEK_CHARSET, EASTEUROPE_CHARSET})
    EXPECT_NE(std::find(cs.begin(), cs.end(), want), cs.end()) << int(want);
  EXPECT_EQ(std::find(cs.begin(), cs.end(), SHIFTJIS_CHARSET), cs.end());
  EXPECT_TRUE(GetFontCharsets("No Such Family Anywhere").empty());
  EXPECT_TRUE(HasBasicLatin(TFontDesc::Make("Arial", 10)));
  EXPECT_TRUE(IsTrueTypeFamily("Arial"));
  EXPECT_TRUE(IsTrueTypeFamily("DejaVu Sans"));
  EXPECT_FALSE(IsTrueTypeFamily("No Such Family Anywhere"));
}

TEST(FontFeatures, GlyphLookupForEmbeddedProgramKinds) {
  // TrueType: no PostScript facts; charmaps as stored; glyph names from its post table.
  auto tt = TFontInstance::Get(TFontDesc::Make("Arial", 12))->Face();
  double angle = 1;
  bool forceBold = true;
  EXPECT_FALSE(tt->GetPostScriptInfo(angle, forceBold));
  int unicodeMap = -1;
  for (int i = 0; i < tt->CharmapCount(); ++i)
    if (tt->CharmapEncoding(i) == Tag("unic")) unicodeMap = i;
  ASSERT_GE(unicodeMap, 0);
  EXPECT_EQ(tt->CharmapPlatformID(unicodeMap) == 3 || tt->CharmapPlatformID(unicodeMap) == 0, true);
  const uint32_t a = tt->GlyphIndex(U'A');
  for (int i = 0; i < tt->CharmapCount(); ++i) tt->GlyphIndexInCharmap(i, 'A');
  EXPECT_EQ(tt->GlyphIndexInCharmap(unicodeMap, 'A'), a);
  EXPECT_EQ(tt->GlyphIndex(U'A'), a);  // the current charmap is left as it was
  EXPECT_EQ(tt->GlyphIndexInCharmap(99, 'A'), 0u);
  auto cmap = tt->CharacterMap();
  ASSERT_GT(cmap.size(), 500u);
  for (size_t i = 1; i < cmap.size(); ++i) EXPECT_LT(cmap[i - 1].first, cmap[i].first);
  auto hit = std::find(cmap.begin(), cmap.end(), std::make_pair(char32_t(U'A'), a));
  EXPECT_NE(hit, cmap.end());
  for (const auto& [ch, g] : cmap) EXPECT_EQ(tt->GlyphIndex(ch), g);
  EXPECT_EQ(tt->GlyphName(a), "A");
  EXPECT_EQ(tt->GlyphIndexByName("A"), a);
  EXPECT_EQ(tt->GlyphIndexByName("no.such.glyph"), 0u);
  EXPECT_EQ(tt->GlyphAdvanceUnits(a), 1366);
  TFontFace::TFaceMetrics m = tt->Metrics();
  EXPECT_EQ(m.Ascender, 1854);
  EXPECT_EQ(m.Descender, -434);
  EXPECT_LT(m.BBox.bottom, 0);
  EXPECT_GT(m.BBox.top, m.Ascender / 2);

  // Type 1: italic angle from its font information, glyphs by name.
  auto t1 = TFontFace::OpenFile("/usr/share/fonts/X11/Type1/NimbusSans-Italic.pfb");
  ASSERT_TRUE(t1->GetPostScriptInfo(angle, forceBold));
  EXPECT_LT(angle, -5);
  EXPECT_FALSE(t1->IsSfnt());
  EXPECT_NE(t1->GlyphIndexByName("ampersand"), 0u);
  EXPECT_EQ(t1->GlyphName(t1->GlyphIndexByName("ampersand")), "ampersand");
  EXPECT_TRUE(t1->FontData(Tag("head")).empty());  // no tables in a Type 1 program

  // CFF outlines are cubic.
  auto cff = TFontFace::OpenFile("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
  TFontDesc d;
  d.Height = -100;
  auto inst = TFontInstance::ForFace(cff, d);
  TGlyphOutline o;
  ASSERT_TRUE(inst->GlyphOutline(cff->GlyphIndex(U'O'), o));
  bool cubic = false;
  for (const auto& c : o.Commands) cubic |= c.Kind == 4;
  EXPECT_TRUE(cubic);

  // Hinting fits the top and the foot of an H to whole pixels at a small size; the
  // exact outline keeps the scaled cap height (1409 units of 2048 at 13 pixels).
  d.Height = -13;
  auto small = TFontInstance::ForFace(tt, d);
  auto top = [](const TGlyphOutline& g) {
    double t = 0;
    for (const auto& c : g.Commands) t = std::min(t, c.Y1);
    return t;
  };
  ASSERT_TRUE(small->GlyphOutline(small->GlyphIndex(U'H'), o, true));
  EXPECT_DOUBLE_EQ(top(o), std::round(top(o)));
  ASSERT_TRUE(small->GlyphOutline(small->GlyphIndex(U'H'), o, false));
  EXPECT_NEAR(top(o), -1409.0 * 13 / 2048, 1.0 / 64);
}

TEST(FontErrors, DamagedFontFilesGiveClearErrors) {
  std::string file = TFontInstance::Get(TFontDesc::Make("Arial", 12))->Face()->FileName();
  std::vector<uint8_t> good = ReadFile(file);
  auto cut = [&](size_t n) {
    return std::vector<uint8_t>(good.begin(), good.begin() + std::min(n, good.size()));
  };
  std::vector<uint8_t> badOffsets = good;  // every table offset points past the end
  for (size_t t = 0; t < size_t((good[4] << 8) | good[5]); ++t) {
    uint8_t* r = badOffsets.data() + 12 + 16 * t;
    r[8] = 0x7F, r[9] = 0xFF;
  }
  std::vector<uint8_t> hugeCollection = {'t',  't',  'c',  'f',  0, 1, 0, 0,
                                         0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 12};
  struct {
    const char* What;
    std::vector<uint8_t> Data;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o'}},
      {"header only", cut(12)},
      {"directory cut", cut(100)},
      {"half a font", cut(good.size() / 2)},
      {"table offsets past the end", badOffsets},
      {"collection with a huge count", hugeCollection},
  };
  for (auto& c : cases) {
    try {
      auto face = TFontFace::OpenMemory(c.Data, 0);
      // Opened: every service must still end normally.
      TFontDesc d;
      d.Height = -20;
      auto inst = TFontInstance::ForFace(face, d);
      inst->TextExtent(u"Hello, world");
      TOutlineTextMetric m;
      inst->GetOutlineTextMetric(m);
      TGlyphOutline o;
      for (uint32_t g = 0; g < 8; ++g) inst->GlyphOutline(g, o);
      inst->KerningPairs();
      face->FontData(0);
      face->FontData(Tag("glyf"));
    } catch (const EFontError& e) {
      EXPECT_NE(std::string(e.what()).find("font data in memory"), std::string::npos)
          << c.What << ": " << e.what();
    }
  }
  try {
    TFontFace::OpenFile("/nonexistent/dir/font.ttf");
    FAIL() << "a missing file must raise";
  } catch (const EFontError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/dir/font.ttf"), std::string::npos);
  }
  EXPECT_THROW(TFontFace::OpenMemory(good, 3), EFontError);
  EXPECT_THROW(TFontFace::OpenMemory(good, -1), EFontError);
}

TEST(FontErrors, RandomlyDamagedFontsNeverCrash) {
  std::string file = TFontInstance::Get(TFontDesc::Make("Courier New", 12))->Face()->FileName();
  std::vector<uint8_t> good = ReadFile(file);
  std::mt19937 rng(20261212);
  int opened = 0;
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> bad = good;
    int flips = 1 + int(rng() % 40);
    for (int i = 0; i < flips; ++i) {
      // Mostly the directory and table headers, where damage matters most.
      size_t at =
          (rng() % 4 == 0) ? rng() % bad.size() : rng() % std::min<size_t>(bad.size(), 2048);
      bad[at] = static_cast<uint8_t>(rng());
    }
    if (rng() % 3 == 0) bad.resize(rng() % bad.size());
    try {
      auto face = TFontFace::OpenMemory(std::move(bad), 0);
      ++opened;
      TFontDesc d;
      d.Height = -int32_t(8 + rng() % 40);
      auto inst = TFontInstance::ForFace(face, d);
      inst->TextExtent(u"Random damage \u00e9\u0436");
      TGlyphOutline o;
      for (char32_t c : {U'a', U'@', U'W'}) inst->GlyphOutline(face->GlyphIndex(c), o);
      inst->KerningPairs();
      face->FontData(0, 10, 100);
      std::u16string text = u"fi \u0436 \u05d0\u05d1";
      for (const auto& item : ItemizeText(text, false)) ShapeItem(inst, text, item);
    } catch (const EFontError&) {
    }
  }
  EXPECT_GT(opened, 0);
}

TEST(FontThreads, SharedInstancesServeSeveralThreads) {
  // The viewer's rendering thread measures and outlines while the window thread does.
  const std::u16string text = u"Threads share faces \u0436\u00e9 \u05d0\u05d1";
  auto inst = TFontInstance::Get(TFontDesc::Make("Times New Roman", 13));
  const int32_t width = inst->TextExtent(text).cx;
  TGlyphOutline ref;
  ASSERT_TRUE(inst->GlyphOutline(inst->GlyphIndex(U'g'), ref));
  const size_t shapedGlyphs = ShapeItem(inst, text, ItemizeText(text, false)[0]).Glyphs.size();
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        if (inst->TextExtent(text).cx != width) ++failures[t];
        TGlyphOutline o;
        if (!inst->GlyphOutline(inst->GlyphIndex(U'g'), o) ||
            o.Commands.size() != ref.Commands.size())
          ++failures[t];
        if (ShapeItem(inst, text, ItemizeText(text, false)[0]).Glyphs.size() != shapedGlyphs)
          ++failures[t];
        // Other sizes of the same face, made and measured at the same time.
        auto other = TFontInstance::Get(TFontDesc::Make("Times New Roman", 8 + (i + t) % 20));
        if (other->TextExtent(text).cx <= 0) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(FontErrors, DamagedFontFileOnDiskNamesTheFile) {
  auto dir = std::filesystem::temp_directory_path() / "vellumo_fonts_test";
  std::filesystem::create_directories(dir);
  auto path = (dir / "damaged.ttf").string();
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> good =
        ReadFile(TFontInstance::Get(TFontDesc::Make("Arial", 12))->Face()->FileName());
    out.write(reinterpret_cast<const char*>(good.data()), 40);  // the header and a little more
  }
  try {
    TFontFace::OpenFile(path);
    FAIL() << "a cut font file must raise";
  } catch (const EFontError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged.ttf"), std::string::npos) << e.what();
  }
  std::filesystem::remove_all(dir);
}

// A width in the description stretches the face across: at an em of the units per em the
// advances are the design widths times the width over the face's average, the reported
// average is the width asked for, and the outlines are as much wider. Heights stay.
TEST(FontMetrics, WidthStretchesAdvancesAndOutlines) {
  TFontDesc d;
  d.Name = "Arial";
  d.Height = -2048;
  auto natural = TFontInstance::Get(d);
  const int32_t avg = natural->TextMetric().tmAveCharWidth;
  ASSERT_EQ(avg, 1187);  // Liberation Sans's recorded average
  EXPECT_DOUBLE_EQ(natural->WidthScale(), 1);
  TGlyphOutline plain;
  ASSERT_TRUE(natural->GlyphOutline(natural->GlyphIndex(U'W'), plain));
  auto maxX = [](const TGlyphOutline& O) {
    double m = -1e9;
    for (const TOutlineCommand& c : O.Commands) m = std::max(m, c.X1);
    return m;
  };
  struct TCase {
    int32_t Width;
    double Scale;
  };
  for (TCase c : {TCase{avg / 2, 593.0 / 1187}, TCase{avg * 2, 2.0}, TCase{avg, 1.0}}) {
    TFontDesc w = d;
    w.Width = c.Width;
    auto inst = TFontInstance::Get(w);
    EXPECT_NEAR(inst->WidthScale(), c.Scale, 1e-9) << c.Width;
    EXPECT_EQ(inst->TextMetric().tmAveCharWidth, c.Width);
    EXPECT_EQ(inst->TextMetric().tmHeight, natural->TextMetric().tmHeight);
    EXPECT_NEAR(inst->CharWidth(U'A'), 1366 * c.Scale, 1) << c.Width;
    EXPECT_NEAR(inst->TextExtent(u"Hello").cx, natural->TextExtent(u"Hello").cx * c.Scale, 3);
    TGlyphOutline o;
    ASSERT_TRUE(inst->GlyphOutline(inst->GlyphIndex(U'W'), o));
    EXPECT_NEAR(maxX(o), maxX(plain) * c.Scale, 2) << c.Width;
    EXPECT_NEAR(o.AdvanceX, plain.AdvanceX * c.Scale, 1) << c.Width;
  }
  // The width takes part in the instance's identity.
  TFontDesc w = d;
  w.Width = avg * 2;
  EXPECT_NE(TFontInstance::Get(w).get(), natural.get());
}
