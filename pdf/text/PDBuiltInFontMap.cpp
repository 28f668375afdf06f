/*
 * Holds the built-in knowledge about the standard PDF fonts and answers lookups by name: metrics
 * for a font, a width or Unicode value for a glyph name, and a Symbol code for a Unicode value.
 * MakeBuiltInFont picks a face row and hands out a font object that points into static width and
 * encoding tables. Glyph lookups share one binary search, FindName, whose tables must be sorted by
 * kvCompareGlyphNames. Failed lookups return a marker instead of throwing: null for a font, -1 for
 * a width, 0 for a character or Symbol code.
 */
#include "pdf/text/PDBuiltInFontMap.h"

#include <algorithm>
#include <cstring>

namespace vellumo {

const char* const kvEncodingNames[6] = {"StandardEncoding", "MacRomanEncoding",  "WinAnsiEncoding",
                                        "PDFDocEncoding",   "MacExpertEncoding", "CustomEncoding"};

// The last two are short names without a row of their own in kFaces; MakeBuiltInFont translates
// them to Helvetica and Times-Roman. A name added here needs a row or a translation too, or it
// will count as standard and still yield no metrics.
const char* const kvStandardFontNames[16] = {"Courier",
                                             "Courier-Bold",
                                             "Courier-BoldOblique",
                                             "Courier-Oblique",
                                             "Helvetica",
                                             "Helvetica-Bold",
                                             "Helvetica-BoldOblique",
                                             "Helvetica-Oblique",
                                             "Symbol",
                                             "Times-Bold",
                                             "Times-BoldItalic",
                                             "Times-Italic",
                                             "Times-Roman",
                                             "ZapfDingbats",
                                             "Helv",
                                             "TiRo"};

// Pairs of alias and standard name. Order matters, because the font constructor stops at the first
// suitable row: "Helvetica" becomes "Arial" since that row comes before "Helvetica-Compressed" and
// "ArialMT". Matching is exact, including case and the comma or hyphen, which is why each spelling
// has its own row. The bound of 49 must follow the number of rows.
const TkvStandardAlias kvStandardAliases[49] = {
    {"Arial", "Helvetica"},
    {"Arial,Bold", "Helvetica-Bold"},
    {"Arial,BoldItalic", "Helvetica-BoldOblique"},
    {"Arial,Italic", "Helvetica-Oblique"},
    {"Arial-Bold", "Helvetica-Bold"},
    {"Arial-BoldItalic", "Helvetica-BoldOblique"},
    {"Arial-BoldItalicMT", "Helvetica-BoldOblique"},
    {"Arial-BoldMT", "Helvetica-Bold"},
    {"Arial-Italic", "Helvetica-Oblique"},
    {"Arial-ItalicMT", "Helvetica-Oblique"},
    {"Helvetica-Compressed", "Helvetica"},
    {"ArialMT", "Helvetica"},
    {"CourierNew", "Courier"},
    {"CourierNew,Bold", "Courier-Bold"},
    {"CourierNew,BoldItalic", "Courier-BoldOblique"},
    {"CourierNew,Italic", "Courier-Oblique"},
    {"CourierNew-Bold", "Courier-Bold"},
    {"CourierNew-BoldItalic", "Courier-BoldOblique"},
    {"CourierNew-Italic", "Courier-Oblique"},
    {"CourierNewPS-BoldItalicMT", "Courier-BoldOblique"},
    {"CourierNewPS-BoldMT", "Courier-Bold"},
    {"CourierNewPS-ItalicMT", "Courier-Oblique"},
    {"CourierNewPSMT", "Courier"},
    {"Helvetica,Bold", "Helvetica-Bold"},
    {"Helvetica,BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica,Italic", "Helvetica-Oblique"},
    {"Helvetica-BoldItalic", "Helvetica-BoldOblique"},
    {"Helvetica-Italic", "Helvetica-Oblique"},
    {"Symbol,Bold", "Symbol"},
    {"Symbol,BoldItalic", "Symbol"},
    {"Symbol,Italic", "Symbol"},
    {"TimesNewRoman", "Times-Roman"},
    {"TimesNewRoman,Bold", "Times-Bold"},
    {"TimesNewRoman,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman,Italic", "Times-Italic"},
    {"TimesNewRoman-Bold", "Times-Bold"},
    {"TimesNewRoman-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRoman-Italic", "Times-Italic"},
    {"TimesNewRomanPS", "Times-Roman"},
    {"TimesNewRomanPS-Bold", "Times-Bold"},
    {"TimesNewRomanPS-BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldItalicMT", "Times-BoldItalic"},
    {"TimesNewRomanPS-BoldMT", "Times-Bold"},
    {"TimesNewRomanPS-Italic", "Times-Italic"},
    {"TimesNewRomanPS-ItalicMT", "Times-Italic"},
    {"TimesNewRomanPSMT", "Times-Roman"},
    {"TimesNewRomanPSMT,Bold", "Times-Bold"},
    {"TimesNewRomanPSMT,BoldItalic", "Times-BoldItalic"},
    {"TimesNewRomanPSMT,Italic", "Times-Italic"},
};

bool kvIsStandardFontName(std::string_view Name) {
  for (const char* N : kvStandardFontNames)
    if (Name == N) return true;
  return false;
}

namespace {

// Folds only ASCII letters and ignores the locale, so the sort order of the tables is the same on
// every system.
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

// One standard face, in thousandths of an em. Widths reuses the glyph-code record with the width
// in its Code field, and must be sorted by kvCompareGlyphNames. Count is held by address and read
// only when a font is made, so this table does not depend on that number being initialised first.
struct TFace {
  const char* Name;
  double Ascent, Descent;
  double Box[4];  // left, bottom, right, top
  const TkvGlyphCode* Widths;
  const int32_t* Count;
  int Encoding;  // 0 StandardEncoding, 1 Symbol, 2 ZapfDingbats
};

// Searched from top to bottom by exact name. The slanted variants of a family share the upright
// face's ascent and descent but have their own boxes and width tables.
const TFace kFaces[] = {
    {"Courier", 629, -157, {-23, -250, 715, 805}, kvWidths_Courier, &kvWidths_CourierCount, 0},
    {"Courier-Bold",
     629,
     -157,
     {-113, -250, 749, 801},
     kvWidths_Courier_Bold,
     &kvWidths_Courier_BoldCount,
     0},
    {"Courier-BoldOblique",
     629,
     -157,
     {-57, -250, 869, 801},
     kvWidths_Courier_BoldOblique,
     &kvWidths_Courier_BoldObliqueCount,
     0},
    {"Courier-Oblique",
     629,
     -157,
     {-27, -250, 849, 805},
     kvWidths_Courier_Oblique,
     &kvWidths_Courier_ObliqueCount,
     0},
    {"Helvetica",
     718,
     -207,
     {-166, -225, 1000, 931},
     kvWidths_Helvetica,
     &kvWidths_HelveticaCount,
     0},
    {"Helvetica-Bold",
     718,
     -207,
     {-170, -228, 1003, 962},
     kvWidths_Helvetica_Bold,
     &kvWidths_Helvetica_BoldCount,
     0},
    {"Helvetica-BoldOblique",
     718,
     -207,
     {-174, -228, 1114, 962},
     kvWidths_Helvetica_BoldOblique,
     &kvWidths_Helvetica_BoldObliqueCount,
     0},
    {"Helvetica-Oblique",
     718,
     -207,
     {-170, -225, 1116, 931},
     kvWidths_Helvetica_Oblique,
     &kvWidths_Helvetica_ObliqueCount,
     0},
    {"Symbol", 1010, -293, {-180, -293, 1090, 1010}, kvWidths_Symbol, &kvWidths_SymbolCount, 1},
    {"Times-Bold",
     683,
     -217,
     {-168, -218, 1000, 935},
     kvWidths_Times_Bold,
     &kvWidths_Times_BoldCount,
     0},
    {"Times-BoldItalic",
     683,
     -217,
     {-200, -218, 996, 921},
     kvWidths_Times_BoldItalic,
     &kvWidths_Times_BoldItalicCount,
     0},
    {"Times-Italic",
     683,
     -217,
     {-169, -217, 1010, 883},
     kvWidths_Times_Italic,
     &kvWidths_Times_ItalicCount,
     0},
    {"Times-Roman",
     683,
     -217,
     {-168, -218, 1000, 898},
     kvWidths_Times_Roman,
     &kvWidths_Times_RomanCount,
     0},
    {"ZapfDingbats",
     820,
     -143,
     {-1, -143, 981, 820},
     kvWidths_ZapfDingbats,
     &kvWidths_ZapfDingbatsCount,
     2},
};

// Index of Name in a table sorted by kvCompareGlyphNames, or -1.
int32_t FindName(const TkvGlyphCode* Table, int32_t Count, std::string_view Name) {
  // Unassigned encoding slots arrive here as empty names and are answered without a search.
  if (Name.empty()) return -1;
  int32_t Lo = 0, Hi = Count - 1;
  while (Lo <= Hi) {
    // Lo and Hi are both inclusive, so an empty table starts with Hi at -1 and skips the loop.
    // Although the order puts case second, only an identical spelling compares as 0, so "A" never
    // finds "a".
    const int32_t Mid = Lo + (Hi - Lo) / 2;
    const int C = kvCompareGlyphNames(Table[Mid].Name, Name);
    if (C < 0)
      Lo = Mid + 1;
    else if (C > 0)
      Hi = Mid - 1;
    else
      return Mid;
  }
  return -1;
}

// Accepts digits in either case; -1 marks any other character, since 0 is a real digit value.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Value of a run of hexadecimal digits; -1 when one is not a digit.
int32_t HexRun(std::string_view S) {
  // There is no overflow check, so callers must keep runs short. The longest one passed in this
  // file has six digits, at most 0xFFFFFF, which fits easily. An empty run gives 0.
  int32_t V = 0;
  for (char C : S) {
    const int H = HexValue(C);
    if (H < 0) return -1;
    V = V * 16 + H;
  }
  return V;
}

// Leaves out 0, which stands for "no character" here, the -1 that HexRun returns on failure, and
// the surrogate range, whose values are not characters by themselves.
bool IsUnicodeScalar(int32_t V) { return V > 0 && V <= 0x10FFFF && !(V >= 0xD800 && V <= 0xDFFF); }

}  // namespace

// Defines the sort order of the glyph-name tables: letters without regard to case, then length,
// then case. "Aacute" comes before "AE" because a precedes e, and "a" comes before "A" only
// through the last step. Changing this order without sorting the tables again would make FindName
// miss entries.
int kvCompareGlyphNames(std::string_view A, std::string_view B) {
  const size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    const char LA = Lower(A[I]), LB = Lower(B[I]);
    if (LA != LB) return static_cast<unsigned char>(LA) < static_cast<unsigned char>(LB) ? -1 : 1;
  }
  // Reached when one name is a prefix of the other, apart from case; the shorter one sorts first.
  // Past this point both have N characters.
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  for (size_t I = 0; I < N; ++I) {
    if (A[I] == B[I]) continue;
    // Same letter in another case: the lower-case one sorts first.
    return A[I] == Lower(A[I]) ? -1 : 1;
  }
  return 0;
}

// Returns null for a name without a face row, so callers must test the result. Only the search key
// is translated for the short names; the font still reports the name it was asked for.
std::unique_ptr<TkvBuiltInFont> TkvBuiltInFont::MakeBuiltInFont(std::string_view FontName) {
  std::string_view Key = FontName;
  if (Key == "Helv") Key = "Helvetica";
  if (Key == "TiRo") Key = "Times-Roman";
  for (const TFace& F : kFaces) {
    if (Key != F.Name) continue;
    std::unique_ptr<TkvBuiltInFont> R(new TkvBuiltInFont());
    R->FName = std::string(FontName);
    R->FAscent = F.Ascent;
    R->FDescent = F.Descent;
    R->FBBox = TkvPDRect(F.Box[0], F.Box[1], F.Box[2], F.Box[3]);
    // The width table is borrowed static data, not a copy, so making a font is cheap and the
    // object must not free it.
    R->FWidths = F.Widths;
    R->FSize = *F.Count;
    // Symbol and ZapfDingbats carry their own glyph-name tables, which have no predefined PDF
    // encoding name and are therefore reported as "CustomEncoding".
    if (F.Encoding == 0) {
      R->FDefaultBaseEnc = &kvStandardEncoding;
      R->FEncodingName = "StandardEncoding";
    } else {
      R->FDefaultBaseEnc = F.Encoding == 1 ? &kvSymbolEncoding : &kvZapfDingbatsEncoding;
      R->FEncodingName = "CustomEncoding";
    }
    return R;
  }
  return nullptr;
}

// Gives thousandths of an em. -1 means the name is not listed, which keeps it apart from a real
// width of 0; ReadWidths turns it into 0.
double TkvBuiltInFont::GetWidth(std::string_view AChar) const {
  const int32_t I = FindName(FWidths, FSize, AChar);
  return I < 0 ? -1 : FWidths[I].Code;
}

// Looks only in the list that ADingbats selects, with no fallback to the other one. Names built
// from a hexadecimal value are left to GlyphNameToUnicodeByForm.
int32_t GlyphNameToUnicode(std::string_view AName, bool ADingbats) {
  if (AName.empty()) return 0;
  const int32_t I = ADingbats ? FindName(kvDingbatsGlyphList, kvDingbatsGlyphListCount, AName)
                              : FindName(kvStandardGlyphList, kvStandardGlyphListCount, AName);
  if (I >= 0) return ADingbats ? kvDingbatsGlyphList[I].Code : kvStandardGlyphList[I].Code;
  // Two names that dingbats fonts use for their check mark and black circle; every name
  // of the dingbats list sorts before them.
  if (ADingbats && AName == "four") return 0x2714;
  if (ADingbats && AName == "l") return 0x25CF;
  return 0;
}

// Reads a character out of the way a name is built, for names the lists lack. CodeOf calls it only
// after the plain lookup has failed and when the font has no ToUnicode map.
int32_t GlyphNameToUnicodeByForm(std::string_view AName, bool ADingbats) {
  const size_t Dot = AName.find('.');
  // Drops a variant suffix: "a.sc" is looked up as "a". The dot must not come first, so ".notdef"
  // is not cut to an empty name. Cutting at the first dot leaves a base without dots, so the
  // recursion goes one level deep: "uni0041.alt" retries as "uni0041" and gives 0x41.
  if (Dot != std::string_view::npos && Dot > 0) {
    const std::string_view Base = AName.substr(0, Dot);
    if (const int32_t V = GlyphNameToUnicode(Base, ADingbats)) return V;
    return GlyphNameToUnicodeByForm(Base, ADingbats);
  }
  // "uni" is followed by groups of four digits, one for each character. Only the first group is
  // used, as the result holds a single code: "uni00660069" gives 0x66.
  if (AName.size() >= 7 && AName.substr(0, 3) == "uni" && (AName.size() - 3) % 4 == 0) {
    const int32_t V = HexRun(AName.substr(3, 4));
    if (IsUnicodeScalar(V)) return V;
    return 0;
  }
  // The "u" form has four to six digits, so "u1F600" gives 0x1F600. An ordinary word of that
  // length, such as "union", fails on its first non-hexadecimal letter and ends at 0.
  if (AName.size() >= 5 && AName.size() <= 7 && AName[0] == 'u') {
    const int32_t V = HexRun(AName.substr(1));
    if (IsUnicodeScalar(V)) return V;
  }
  return 0;
}

// Binary search, so kvSymbolCodeTable must be in ascending order of Unicode value.
uint16_t UnicodeToSymbolCode(uint16_t AValue) {
  const TkvSymbolCode* End = kvSymbolCodeTable + kvSymbolCodeTableCount;
  const TkvSymbolCode* P =
      std::lower_bound(kvSymbolCodeTable, End, static_cast<int32_t>(AValue),
                       [](const TkvSymbolCode& E, int32_t V) { return E.Unicode < V; });
  // lower_bound stops at the first entry not below the value, which may be a larger one or the
  // end. The end test has to come first, because that position must not be read.
  return P != End && P->Unicode == AValue ? static_cast<uint16_t>(P->Code) : 0;
}

}  // namespace vellumo
