/*
 * Turns the codes of two symbol fonts into Unicode or HTML through two 256-entry tables, each
 * expanded from a compact list of runs on first use. Input may be wide text, raw UTF-16 or font
 * bytes: wide text is turned into raw text, raw text into bytes, and the byte routines do the
 * mapping. HTML has two ways out. With UTF8 set, the bytes become Unicode, then UTF-8, and are
 * passed on for escaping; otherwise each byte is written as its own entity, reference or
 * character. The byte routines give no output for codes outside 32..254.
 */
#include "richtext/model/routines/QLSymbols.h"

#include <array>

#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

namespace {

// Codes From..To map to Start (Step 0: all the same) or Start, Start + 1, ... (Step 1).
struct TRun {
  // Both ends are included, so a run for a single code has From equal to To.
  uint8_t From, To;
  char16_t Start;
  uint8_t Step;
};

// Fills the table with Default, then lays the runs over it, so a code that no run covers keeps
// Default and a later run would win over an earlier one. For example {65, 66, 0x0391, 1} sets
// t[65] = 0x0391 and t[66] = 0x0392, while with Step 0 both would be 0x0391.
template <size_t N>
std::array<char16_t, 256> Build(const TRun (&Runs)[N], char16_t Default) {
  std::array<char16_t, 256> t;
  t.fill(Default);
  for (const TRun& r : Runs)
    for (int c = r.From; c <= r.To; ++c)
      t[c] = static_cast<char16_t>(r.Start + r.Step * (c - r.From));
  return t;
}

// The runs leave 0..31, 127..159, 240 and 255 uncovered. QLSymbolToHTMLEntity spells out the same
// gaps, so a run added here for one of those codes needs a change there too, or the Unicode and
// the HTML output will disagree.
constexpr TRun kSymbolRuns[] = {
    {32, 33, 0x0020, 1},   {34, 34, 0x2200, 0},   {35, 35, 0x0023, 0},   {36, 36, 0x2203, 0},
    {37, 38, 0x0025, 1},   {39, 39, 0x220D, 0},   {40, 41, 0x0028, 1},   {42, 42, 0x2217, 0},
    {43, 44, 0x002B, 1},   {45, 45, 0x2212, 0},   {46, 63, 0x002E, 1},   {64, 64, 0x2245, 0},
    {65, 66, 0x0391, 1},   {67, 67, 0x03A7, 0},   {68, 69, 0x0394, 1},   {70, 70, 0x03A6, 0},
    {71, 71, 0x0393, 0},   {72, 72, 0x0397, 0},   {73, 73, 0x0399, 0},   {74, 74, 0x03D1, 0},
    {75, 78, 0x039A, 1},   {79, 80, 0x039F, 1},   {81, 81, 0x0398, 0},   {82, 82, 0x03A1, 0},
    {83, 85, 0x03A3, 1},   {86, 86, 0x03C2, 0},   {87, 87, 0x03A9, 0},   {88, 88, 0x039E, 0},
    {89, 89, 0x03A8, 0},   {90, 90, 0x0396, 0},   {91, 91, 0x005B, 0},   {92, 92, 0x2234, 0},
    {93, 93, 0x005D, 0},   {94, 94, 0x22A5, 0},   {95, 95, 0x005F, 0},   {96, 96, 0xF8E5, 0},
    {97, 98, 0x03B1, 1},   {99, 99, 0x03C7, 0},   {100, 101, 0x03B4, 1}, {102, 102, 0x03D5, 0},
    {103, 103, 0x03B3, 0}, {104, 104, 0x03B7, 0}, {105, 105, 0x03B9, 0}, {106, 106, 0x03C6, 0},
    {107, 110, 0x03BA, 1}, {111, 112, 0x03BF, 1}, {113, 113, 0x03B8, 0}, {114, 114, 0x03C1, 0},
    {115, 117, 0x03C3, 1}, {118, 118, 0x03D6, 0}, {119, 119, 0x03C9, 0}, {120, 120, 0x03BE, 0},
    {121, 121, 0x03C8, 0}, {122, 122, 0x03B6, 0}, {123, 125, 0x007B, 1}, {126, 126, 0x223C, 0},
    {160, 160, 0x20AC, 0}, {161, 161, 0x03D2, 0}, {162, 162, 0x2032, 0}, {163, 163, 0x2264, 0},
    {164, 164, 0x2044, 0}, {165, 165, 0x221E, 0}, {166, 166, 0x0192, 0}, {167, 167, 0x2663, 0},
    {168, 168, 0x2666, 0}, {169, 169, 0x2665, 0}, {170, 170, 0x2660, 0}, {171, 171, 0x2194, 0},
    {172, 175, 0x2190, 1}, {176, 177, 0x00B0, 1}, {178, 178, 0x2033, 0}, {179, 179, 0x2265, 0},
    {180, 180, 0x00D7, 0}, {181, 181, 0x221D, 0}, {182, 182, 0x2202, 0}, {183, 183, 0x2022, 0},
    {184, 184, 0x00F7, 0}, {185, 186, 0x2260, 1}, {187, 187, 0x2248, 0}, {188, 188, 0x2026, 0},
    {189, 189, 0x23D0, 0}, {190, 190, 0x23AF, 0}, {191, 191, 0x21B5, 0}, {192, 192, 0x2135, 0},
    {193, 193, 0x2111, 0}, {194, 194, 0x211C, 0}, {195, 195, 0x2118, 0}, {196, 196, 0x2297, 0},
    {197, 197, 0x2295, 0}, {198, 198, 0x2205, 0}, {199, 200, 0x2229, 1}, {201, 201, 0x2283, 0},
    {202, 202, 0x2287, 0}, {203, 203, 0x2284, 0}, {204, 204, 0x2282, 0}, {205, 205, 0x2286, 0},
    {206, 207, 0x2208, 1}, {208, 208, 0x2220, 0}, {209, 209, 0x2207, 0}, {210, 210, 0x00AE, 0},
    {211, 211, 0x00A9, 0}, {212, 212, 0x2122, 0}, {213, 213, 0x220F, 0}, {214, 214, 0x221A, 0},
    {215, 215, 0x22C5, 0}, {216, 216, 0x00AC, 0}, {217, 218, 0x2227, 1}, {219, 219, 0x21D4, 0},
    {220, 223, 0x21D0, 1}, {224, 224, 0x22C4, 0}, {225, 225, 0x3008, 0}, {226, 226, 0x00AE, 0},
    {227, 227, 0x00A9, 0}, {228, 228, 0x2122, 0}, {229, 229, 0x2211, 0}, {230, 232, 0x239B, 1},
    {233, 235, 0x23A1, 1}, {236, 239, 0x23A7, 1}, {241, 241, 0x3009, 0}, {242, 242, 0x222B, 0},
    {243, 243, 0x2320, 0}, {244, 244, 0x23AE, 0}, {245, 245, 0x2321, 0}, {246, 248, 0x239E, 1},
    {249, 251, 0x23A4, 1}, {252, 254, 0x23AB, 1},
};

// Several runs here span more than one code with Step 0, so different codes share one character:
// 42 and 43 both give 0x2709, and 183..194 all give 0x25CE. The mapping therefore cannot be turned
// back into font codes.
constexpr TRun kWingdingsRuns[] = {
    {32, 32, 0x0020, 0},   {33, 33, 0x270F, 0},   {34, 34, 0x2702, 0},   {35, 35, 0x2701, 0},
    {40, 40, 0x260E, 0},   {41, 41, 0x2706, 0},   {42, 43, 0x2709, 0},   {54, 54, 0x231B, 0},
    {55, 55, 0x2328, 0},   {62, 62, 0x2707, 0},   {63, 64, 0x270D, 0},   {65, 65, 0x270C, 0},
    {69, 69, 0x261C, 0},   {70, 70, 0x261E, 0},   {71, 71, 0x261D, 0},   {72, 72, 0x261F, 0},
    {73, 73, 0x270B, 0},   {74, 75, 0x263A, 0},   {76, 76, 0x2639, 0},   {78, 78, 0x2620, 0},
    {79, 80, 0x2690, 0},   {81, 81, 0x2708, 0},   {82, 82, 0x263C, 0},   {84, 84, 0x2744, 0},
    {85, 87, 0x271E, 0},   {88, 88, 0x2720, 0},   {89, 89, 0x2721, 0},   {90, 90, 0x262A, 0},
    {91, 91, 0x262F, 0},   {92, 92, 0x0950, 0},   {93, 93, 0x2638, 0},   {94, 105, 0x2648, 1},
    {106, 107, 0x0026, 0}, {108, 108, 0x25CF, 0}, {109, 109, 0x274D, 0}, {110, 110, 0x25A0, 0},
    {111, 112, 0x25A1, 0}, {113, 114, 0x2751, 1}, {115, 115, 0x2B27, 0}, {116, 116, 0x29EB, 0},
    {117, 117, 0x25C6, 0}, {118, 118, 0x2756, 0}, {119, 119, 0x2B25, 0}, {120, 120, 0x2327, 0},
    {121, 121, 0x2353, 0}, {122, 122, 0x2318, 0}, {123, 123, 0x2740, 0}, {124, 124, 0x273F, 0},
    {125, 126, 0x275D, 1}, {127, 127, 0x25AF, 0}, {128, 128, 0x24EA, 0}, {129, 138, 0x2460, 1},
    {139, 139, 0x24FF, 0}, {140, 149, 0x2776, 1}, {158, 158, 0x00B7, 0}, {160, 160, 0x25AA, 0},
    {161, 161, 0x25CB, 0}, {162, 163, 0x2B55, 0}, {164, 164, 0x25C9, 0}, {165, 165, 0x25CE, 0},
    {166, 166, 0x2B55, 0}, {167, 167, 0x25A0, 0}, {168, 168, 0x25FB, 0}, {169, 170, 0x2726, 0},
    {171, 171, 0x2605, 0}, {172, 172, 0x2736, 0}, {173, 173, 0x2734, 0}, {174, 174, 0x2739, 0},
    {175, 175, 0x2735, 0}, {176, 177, 0x2316, 0}, {178, 178, 0x27E1, 0}, {179, 179, 0x2311, 0},
    {180, 180, 0x003F, 0}, {181, 181, 0x272A, 0}, {182, 182, 0x2730, 0}, {183, 194, 0x25CE, 0},
    {195, 195, 0x21D9, 0}, {196, 196, 0x21D8, 0}, {197, 197, 0x21D6, 0}, {198, 198, 0x21D7, 0},
    {199, 199, 0x21D6, 0}, {200, 200, 0x21D7, 0}, {201, 201, 0x21D9, 0}, {202, 202, 0x21D8, 0},
    {213, 213, 0x232B, 0}, {214, 214, 0x2326, 0}, {215, 215, 0x21D0, 0}, {216, 216, 0x27A2, 0},
    {217, 217, 0x21D1, 0}, {218, 218, 0x21D3, 0}, {219, 219, 0x21D0, 0}, {220, 220, 0x27B2, 0},
    {221, 221, 0x21D1, 0}, {222, 222, 0x21D3, 0}, {223, 223, 0x2190, 0}, {224, 224, 0x2192, 0},
    {225, 225, 0x2191, 0}, {226, 226, 0x2193, 0}, {227, 228, 0x2196, 1}, {229, 229, 0x2199, 0},
    {230, 230, 0x2198, 0}, {231, 231, 0x2190, 0}, {232, 232, 0x2794, 0}, {233, 233, 0x2191, 0},
    {234, 234, 0x2193, 0}, {235, 236, 0x2196, 1}, {237, 237, 0x2199, 0}, {238, 238, 0x2198, 0},
    {239, 239, 0x21E6, 0}, {240, 240, 0x21E8, 0}, {241, 241, 0x21E7, 0}, {242, 242, 0x21E9, 0},
    {243, 243, 0x2B04, 0}, {244, 244, 0x21F3, 0}, {245, 246, 0x2B00, 1}, {247, 247, 0x2B03, 0},
    {248, 248, 0x2B02, 0}, {249, 249, 0x25AD, 0}, {250, 250, 0x25AB, 0}, {251, 251, 0x2717, 0},
    {252, 252, 0x2713, 0}, {253, 253, 0x2612, 0}, {254, 254, 0x2611, 0},
};

// The local static is built by the first call and shared by the later ones. Its default of 0 is
// the mark for "no character", which QLSymbolBytesToRaw tests for.
const std::array<char16_t, 256>& SymbolTable() {
  static const auto t = Build(kSymbolRuns, 0);
  return t;
}

// The default is a bullet and no run starts at 0, so every entry is a real character. That is why
// the Wingdings routines check only the range of a code, not the value found.
const std::array<char16_t, 256>& WingdingsTable() {
  static const auto t = Build(kWingdingsRuns, 0x2022);
  return t;
}

// The entity texts longer than one character, by Symbol code.
struct TEntity {
  // Text is kept without the "&" and ";", which QLSymbolToHTMLEntity adds. A leading "#" makes it
  // a decimal reference: "#981" goes out as "&#981;", which is 0x03D5, the table's character for
  // code 102.
  uint8_t Code;
  const char* Text;
};
constexpr TEntity kEntities[] = {
    {34, "forall"},   {36, "exist"},    {64, "cong"},     {65, "Alpha"},   {66, "Beta"},
    {67, "Chi"},      {68, "Delta"},    {69, "Epsilon"},  {70, "Phi"},     {71, "Gamma"},
    {72, "Eta"},      {73, "Iota"},     {74, "thetasym"}, {75, "Kappa"},   {76, "Lambda"},
    {77, "Mu"},       {78, "Nu"},       {79, "Omicron"},  {80, "Pi"},      {81, "Theta"},
    {82, "Rho"},      {83, "Sigma"},    {84, "Tau"},      {85, "Upsilon"}, {86, "sigmaf"},
    {87, "Omega"},    {88, "Xi"},       {89, "Psi"},      {90, "Zeta"},    {92, "there4"},
    {94, "perp"},     {97, "alpha"},    {98, "beta"},     {99, "chi"},     {100, "delta"},
    {101, "epsilon"}, {102, "#981"},    {103, "gamma"},   {104, "eta"},    {105, "iota"},
    {106, "phi"},     {107, "kappa"},   {108, "lambda"},  {109, "mu"},     {110, "nu"},
    {111, "omicron"}, {112, "pi"},      {113, "theta"},   {114, "rho"},    {115, "sigma"},
    {116, "tau"},     {117, "upsilon"}, {118, "#982"},    {119, "omega"},  {120, "xi"},
    {121, "psi"},     {122, "zeta"},    {160, "euro"},    {161, "upsih"},  {162, "prime"},
    {163, "le"},      {164, "frasl"},   {165, "infin"},   {166, "fnof"},   {167, "clubs"},
    {168, "diams"},   {169, "hearts"},  {170, "spades"},  {171, "harr"},   {172, "larr"},
    {173, "uarr"},    {174, "rarr"},    {175, "darr"},    {176, "deg"},    {177, "plusmn"},
    {178, "Prime"},   {179, "ge"},      {180, "times"},   {181, "prop"},   {182, "part"},
    {183, "#9679"},   {184, "divide"},  {185, "ne"},      {186, "equiv"},  {187, "asymp"},
    {188, "hellip"},  {189, "|"},       {190, "-"},       {191, "crarr"},  {192, "alefsym"},
    {193, "image"},   {194, "real"},    {195, "weierp"},  {196, "otimes"}, {197, "oplus"},
    {198, "empty"},   {199, "cap"},     {200, "cup"},     {201, "sup"},    {202, "supe"},
    {203, "nsub"},    {204, "sub"},     {205, "sube"},    {206, "isin"},   {207, "notin"},
    {208, "ang"},     {209, "nabla"},   {210, "reg"},     {211, "copy"},   {212, "trade"},
    {213, "prod"},    {214, "radic"},   {215, "sdot"},    {216, "not"},    {217, "and"},
    {218, "or"},      {219, "hArr"},    {220, "lArr"},    {221, "uArr"},   {222, "rArr"},
    {223, "dArr"},    {224, "loz"},     {225, "lang"},    {226, "reg"},    {227, "copy"},
    {228, "trade"},   {229, "sum"},     {230, "#9115"},   {231, "#9116"},  {232, "#9117"},
    {233, "#9121"},   {234, "#9122"},   {235, "#9123"},   {236, "#9127"},  {237, "#9128"},
    {238, "#9129"},   {239, "#9130"},   {241, "rang"},    {242, "int"},    {243, "#8992"},
    {244, "#9134"},   {245, "#8993"},   {246, "#9118"},   {247, "#9119"},  {248, "#9120"},
    {249, "#9124"},   {250, "#9125"},   {251, "#9126"},   {252, "#9131"},  {253, "#9132"},
    {254, "#9133"},
};

// A code unit takes two bytes, so an odd size means that half a unit is left over. The routines
// that take raw text call this before converting; QLRawToSymbolBytes relies on the same check
// inside QLRawToUnicodeString.
void CheckRaw(const std::string& Raw) {
  if (Raw.size() % 2 != 0) throw EQuilletError("Can't perform Unicode operation");
}

// Works on finished HTML. This is enough because code 32 is written as a plain space and an entity
// ends in ";", so a space at the end can only be the text's own last character. Only that one is
// replaced: two closing spaces become " &nbsp;".
std::string LastSpaceNbsp(std::string S) {
  if (!S.empty() && S.back() == ' ') S.replace(S.size() - 1, 1, "&nbsp;");
  return S;
}

}  // namespace

char16_t QLSymbolToUnicode(uint8_t Code) { return SymbolTable()[Code]; }

std::string QLSymbolToHTMLEntity(uint8_t Code) {
  // These are the codes for which the Symbol table holds 0, so both kinds of output drop the same
  // ones.
  if (Code < 32 || Code == 255 || (Code >= 127 && Code <= 159) || Code == 240) return {};
  for (const TEntity& e : kEntities)
    if (e.Code == Code) {
      std::string t = e.Text;
      // Texts of one character go out bare: 189 gives "|" and 190 gives "-", while 97 gives
      // "&alpha;".
      return t.size() > 1 ? "&" + t + ";" : t;
    }
  if (Code == 39) return "?";
  if (Code == 96) return "-";
  // Here the code is taken as ASCII, even where the table has a special form: 42 gives "*" though
  // the table has 0x2217, and 45 gives "-" though it has 0x2212.
  return std::string(1, static_cast<char>(Code));
}

char16_t QLWingdingsToUnicode(uint8_t Code) { return WingdingsTable()[Code]; }

// Codes without a character are skipped, so the result can have fewer characters than Bytes has
// bytes, and positions in the two need not match. Bytes 97, 240, 98 give the two units 0x03B1 and
// 0x03B2, that is raw B1 03 B2 03.
std::string QLSymbolBytesToRaw(const std::string& Bytes) {
  std::u16string w;
  for (char c : Bytes) {
    // Where char is signed, code 200 would arrive as -56 and index before the table; the cast
    // brings it back to 0..255.
    auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b <= 254 && SymbolTable()[b]) w += SymbolTable()[b];
  }
  return QLUnicodeStringToRaw(w);
}

// Sorts each unit by its value: 0xF000..0xF0FF carries a font code in its low byte, anything lower
// is ordinary text converted to the default code page, and anything higher is dropped. The units
// 0x0041, 0xF061 become the bytes 0x41, 0x61.
std::string QLRawToSymbolBytes(const std::string& Raw) {
  const std::u16string w = QLRawToUnicodeString(Raw);
  std::string out;
  std::u16string plain;
  // Ordinary characters are gathered and converted as a run, not one by one, because surrogate
  // halves also lie below 0xF000 and a pair has to reach the converter together.
  auto flush = [&] {
    if (!plain.empty()) out += QLRawUnicodeToAnsi(0, QLUnicodeStringToRaw(plain));
    plain.clear();
  };
  for (char16_t c : w) {
    if (c < 0xF000) {
      plain += c;
    } else if (c <= 0xF0FF) {
      // The pending run has to go out before the font code, or the bytes would change order.
      flush();
      out += static_cast<char>(c & 0xFF);
    }
  }
  // Text that ends in ordinary characters still has them waiting in plain.
  flush();
  return out;
}

// Going through bytes lets both spellings of a code, 0x0061 and 0xF061, end as the same character,
// 0x03B1.
std::string QLSymbolRawToUnicodeRaw(const std::string& Raw) {
  CheckRaw(Raw);
  return QLSymbolBytesToRaw(QLRawToSymbolBytes(Raw));
}

// Unlike the Symbol routine, this one gives exactly one unit for each byte in 32..254, with a
// bullet for codes the table does not know.
std::string QLWingdingsBytesToRaw(const std::string& Bytes) {
  std::u16string w;
  for (char c : Bytes) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 32 && b <= 254) w += WingdingsTable()[b];
  }
  return QLUnicodeStringToRaw(w);
}

std::string QLWingdingsRawToUnicodeRaw(const std::string& Raw) {
  CheckRaw(Raw);
  return QLWingdingsBytesToRaw(QLRawToSymbolBytes(Raw));
}

// The two branches can show the same code differently. Code 97 becomes the character 0x03B1 in
// UTF-8 in the first and "&alpha;" in the second.
std::string QLSymbolBytesToHTML(const std::string& Bytes, bool UTF8, bool LastSpaceAsNbsp) {
  if (UTF8)
    return QLEscapeHTMLTextA(WideToUtf8(QLRawToUnicodeString(QLSymbolBytesToRaw(Bytes))), false,
                             LastSpaceAsNbsp);
  std::string out;
  for (char c : Bytes) out += QLSymbolToHTMLEntity(static_cast<uint8_t>(c));
  // Done once on the whole string, since a single byte does not know whether it is the last.
  return LastSpaceAsNbsp ? LastSpaceNbsp(out) : out;
}

// Both branches first reduce Raw to font codes with QLRawToSymbolBytes, the first one inside
// QLSymbolRawToUnicodeRaw. The second can then leave the rest to the byte routine, with UTF8 false
// so that it writes entities.
std::string QLSymbolRawToHTML(const std::string& Raw, bool UTF8, bool LastSpaceAsNbsp) {
  CheckRaw(Raw);
  if (UTF8)
    return QLEscapeHTMLTextA(WideToUtf8(QLRawToUnicodeString(QLSymbolRawToUnicodeRaw(Raw))), false,
                             LastSpaceAsNbsp);
  return QLSymbolBytesToHTML(QLRawToSymbolBytes(Raw), false, LastSpaceAsNbsp);
}

// Raw text made from whole code units has an even size, so the odd-length error cannot arise on
// this way in.
std::string QLSymbolTextToHTML(const std::u16string& S, bool UTF8, bool LastSpaceAsNbsp) {
  return QLSymbolRawToHTML(QLUnicodeStringToRaw(S), UTF8, LastSpaceAsNbsp);
}

std::string QLWingdingsBytesToHTML(const std::string& Bytes, bool UTF8, bool LastSpaceAsNbsp) {
  if (UTF8)
    return QLEscapeHTMLTextA(WideToUtf8(QLRawToUnicodeString(QLWingdingsBytesToRaw(Bytes))), false,
                             LastSpaceAsNbsp);
  std::string out;
  for (char c : Bytes) {
    auto b = static_cast<uint8_t>(c);
    // The table value is written in decimal: code 74 maps to 0x263A and gives "&#9786;". The range
    // test matters here, since the table would return a bullet for control codes too.
    if (b >= 32 && b <= 254) out += "&#" + std::to_string(WingdingsTable()[b]) + ";";
  }
  return out;
}

// Follows the same two ways as QLSymbolRawToHTML, but over the Wingdings table.
std::string QLWingdingsRawToHTML(const std::string& Raw, bool UTF8, bool LastSpaceAsNbsp) {
  CheckRaw(Raw);
  if (UTF8)
    return QLEscapeHTMLTextA(WideToUtf8(QLRawToUnicodeString(QLWingdingsRawToUnicodeRaw(Raw))),
                             false, LastSpaceAsNbsp);
  return QLWingdingsBytesToHTML(QLRawToSymbolBytes(Raw), false, LastSpaceAsNbsp);
}

std::string QLWingdingsTextToHTML(const std::u16string& S, bool UTF8, bool LastSpaceAsNbsp) {
  return QLWingdingsRawToHTML(QLUnicodeStringToRaw(S), UTF8, LastSpaceAsNbsp);
}

}  // namespace vellumo::rtf
