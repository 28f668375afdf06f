// Standard-14 metrics, the named encodings and the glyph-name lookups.
#include <gtest/gtest.h>

#include "pdf/text/PDBuiltInFontMap.h"
#include "pdf/text/PDFontTables.h"

namespace vellumo {
namespace {

// Counts the codes that have a glyph name; an empty string marks a code without one. The totals
// below therefore catch a dropped or extra entry that the spot checks on single codes would miss.
int Named(const TkvEncodingArray& E) {
  int N = 0;
  for (const std::string& S : E) N += S.empty() ? 0 : 1;
  return N;
}

TEST(FontTables, EncodingsHoldTheirCountsAndNotableCodes) {
  EXPECT_EQ(Named(kvStandardEncoding), 149);
  EXPECT_EQ(Named(kvMacExpertEncoding), 165);
  // 224 is 256 - 32, which fits a table that names every code from 32 to 255. That is why codes
  // with no character of their own, such as 141, still hold a name, and why "space" and "hyphen"
  // appear again at 160 and 173.
  EXPECT_EQ(Named(kvWinAnsiEncoding), 224);
  EXPECT_EQ(Named(kvSymbolEncoding), 188);
  EXPECT_EQ(Named(kvZapfDingbatsEncoding), 188);
  EXPECT_EQ(kvMacRomanEncoding[255], "caron");
  EXPECT_EQ(kvMacRomanEncoding[127], "UL");
  EXPECT_EQ(kvMacRomanEncoding[240], "apple");
  EXPECT_EQ(kvWinAnsiEncoding[128], "Euro");
  EXPECT_EQ(kvWinAnsiEncoding[141], "bullet");
  EXPECT_EQ(kvWinAnsiEncoding[160], "space");
  EXPECT_EQ(kvWinAnsiEncoding[173], "hyphen");
  // StandardEncoding differs from ASCII here: 0x27 is the curly quoteright, not the straight
  // quotesingle.
  EXPECT_EQ(kvStandardEncoding[0x27], "quoteright");
  EXPECT_EQ(kvSymbolEncoding[0x61], "alpha");
  // No name is expected at 160, although UnicodeToSymbolCode answers 0xA0 for the Euro sign, so
  // the name table and that lookup differ at this code.
  EXPECT_EQ(kvSymbolEncoding[160], "");
  EXPECT_EQ(kvZapfDingbatsEncoding[0x21], "a1");
  EXPECT_EQ(kvZapfDingbatsEncoding[0x80], "");
}

// The comparison of neighbours is strict, so a duplicate name in the standard list fails just as a
// misplaced one does.
TEST(FontTables, GlyphListsHoldTheirCounts) {
  EXPECT_EQ(kvStandardGlyphListCount, 4281);
  EXPECT_EQ(kvDingbatsGlyphListCount, 201);
  // Every table is in the order its binary search relies on.
  for (int32_t I = 1; I < kvStandardGlyphListCount; ++I)
    ASSERT_LT(kvCompareGlyphNames(kvStandardGlyphList[I - 1].Name, kvStandardGlyphList[I].Name), 0)
        << kvStandardGlyphList[I].Name;
}

// Case only breaks ties between names that are otherwise equal, giving a, A, aacute, Aacute. A
// plain byte comparison would put both capitalised names first, and a binary search over a list
// sorted one way with a comparison done the other way would miss entries.
TEST(FontTables, NameOrderPutsLowerCaseFirst) {
  EXPECT_LT(kvCompareGlyphNames("a", "A"), 0);
  EXPECT_LT(kvCompareGlyphNames("A", "aacute"), 0);
  EXPECT_LT(kvCompareGlyphNames("aacute", "Aacute"), 0);
  EXPECT_EQ(kvCompareGlyphNames("Euro", "Euro"), 0);
}

TEST(FontTables, StandardMetrics) {
  struct Row {
    const char* Face;
    double Ascent, Descent, Left, Bottom, Right, Top;
    int Entries;
    const char* EncodingName;
  };
  const Row Rows[] = {
      {"Courier", 629, -157, -23, -250, 715, 805, 315, "StandardEncoding"},
      {"Courier-Bold", 629, -157, -113, -250, 749, 801, 315, "StandardEncoding"},
      {"Helvetica", 718, -207, -166, -225, 1000, 931, 315, "StandardEncoding"},
      {"Helv", 718, -207, -166, -225, 1000, 931, 315, "StandardEncoding"},
      {"Helvetica-Bold", 718, -207, -170, -228, 1003, 962, 316, "StandardEncoding"},
      {"Symbol", 1010, -293, -180, -293, 1090, 1010, 190, "CustomEncoding"},
      {"Times-BoldItalic", 683, -217, -200, -218, 996, 921, 315, "StandardEncoding"},
      {"TiRo", 683, -217, -168, -218, 1000, 898, 315, "StandardEncoding"},
      {"ZapfDingbats", 820, -143, -1, -143, 981, 820, 202, "CustomEncoding"},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Face);
    auto M = TkvBuiltInFont::MakeBuiltInFont(R.Face);
    ASSERT_TRUE(M);
    // The font keeps the name it was asked for: "Helv" carries Helvetica's metrics but still
    // reports "Helv".
    EXPECT_EQ(M->GetName(), R.Face);
    EXPECT_EQ(M->GetAscent(), R.Ascent);
    EXPECT_EQ(M->GetDescent(), R.Descent);
    EXPECT_EQ(M->GetBBox().GetLeft(), R.Left);
    // The box's top is the smaller y and its bottom the larger, so Helvetica gives -225 for GetTop
    // and 931 for GetBottom.
    EXPECT_EQ(M->GetBBox().GetTop(), R.Bottom);
    EXPECT_EQ(M->GetBBox().GetRight(), R.Right);
    EXPECT_EQ(M->GetBBox().GetBottom(), R.Top);
    EXPECT_EQ(M->GetSize(), R.Entries);
    EXPECT_EQ(M->GetEncodingName(), R.EncodingName);
  }
  // Names outside the built-in set give an empty result, and the match is case-sensitive.
  EXPECT_FALSE(TkvBuiltInFont::MakeBuiltInFont("Arial"));
  EXPECT_FALSE(TkvBuiltInFont::MakeBuiltInFont("helvetica"));
}

TEST(FontTables, StandardWidthsByGlyphName) {
  struct Row {
    const char* Face;
    const char* Glyph;
    // In thousandths of the font size; -1 means the face has no such glyph, as for "alpha" in
    // Helvetica or an empty name.
    double Width;
  };
  const Row Rows[] = {
      {"Helvetica", "space", 278},
      {"Times-Roman", "space", 250},
      {"Courier", "space", 600},
      {"Helvetica", "W", 944},
      {"Helvetica", "a", 556},
      {"Helvetica", "A", 667},
      {"Helvetica-Bold", "dbldaggerumlaut", 556},
      {"Times-Roman", "a", 444},
      {"Helvetica", "Aacute", 667},
      {"Helvetica", "commaaccent", 250},
      {"Helvetica", "Scommaaccent", 667},
      {"Symbol", "alpha", 631},
      {"ZapfDingbats", "a1", 974},
      {"Helvetica", "", -1},
      {"Helvetica", "alpha", -1},
  };
  for (const Row& R : Rows) {
    auto M = TkvBuiltInFont::MakeBuiltInFont(R.Face);
    ASSERT_TRUE(M);
    EXPECT_EQ(M->GetWidth(R.Glyph), R.Width) << R.Face << " " << R.Glyph;
  }
}

TEST(FontTables, GlyphNamesToUnicode) {
  struct Row {
    const char* Name;
    // Chooses the glyph list: "a1" is U+2701 with it set and 0, meaning not found, without it.
    // Names built from hex digits, such as "uni0041", are not resolved by this lookup.
    bool Dingbats;
    int32_t Code;
  };
  const Row Rows[] = {
      {"Euro", false, 0x20AC}, {"a1", true, 0x2701},
      {"a1", false, 0},        {"four", true, 0x2714},
      {"l", true, 0x25CF},     {"four", false, 0x34},
      {"l", false, 0x6C},      {"uni0041", false, 0},
      {"", false, 0},          {"dalethatafpatah", false, 0x05D3},
      {"a71", true, 0x25CF},   {"afii10017", false, 0x0410},
      {"A", false, 0x41},
  };
  for (const Row& R : Rows)
    EXPECT_EQ(GlyphNameToUnicode(R.Name, R.Dingbats), R.Code) << R.Name << " " << R.Dingbats;
}

// Here the code comes from the name's spelling. A suffix after the dot is dropped, so "a.sc" reads
// as "a", and "uni00410042" yields only its first character, 0x41. Bad hex digits, the surrogate
// D800 and 110000, one past the last Unicode code point, all give 0.
TEST(FontTables, GlyphNamesByTheirForm) {
  struct Row {
    const char* Name;
    int32_t Code;
  };
  const Row Rows[] = {
      {"uni0041", 0x41}, {"uni00410042", 0x41}, {"u1F600", 0x1F600}, {"u0041", 0x41},
      {"a.sc", 0x61},    {"uni0041.alt", 0x41}, {"f_i.x", 0},        {"uniD800", 0},
      {"uniXYZW", 0},    {"u110000", 0},        {"unknownname", 0},  {".notdef", 0},
  };
  for (const Row& R : Rows) EXPECT_EQ(GlyphNameToUnicodeByForm(R.Name, false), R.Code) << R.Name;
}

TEST(FontTables, UnicodeToSymbolCodes) {
  EXPECT_EQ(UnicodeToSymbolCode(0x03B1), 0x61);
  // Symbol has Greek Alpha at 0x41 but no Latin A, so the answer is 0, meaning no code.
  EXPECT_EQ(UnicodeToSymbolCode(0x0041), 0);
  EXPECT_EQ(UnicodeToSymbolCode(0x20AC), 0xA0);
  // The no-break space shares the ordinary space's code.
  EXPECT_EQ(UnicodeToSymbolCode(0x00A0), 0x20);
  EXPECT_EQ(UnicodeToSymbolCode(0x03A9), 0x57);
  EXPECT_EQ(UnicodeToSymbolCode(0x2215), 0xA4);
}

}  // namespace
}  // namespace vellumo
