// Constant tables of the font-program engine, each kept in one place
// (kvFontTables.cpp).
#pragma once

#include <cstdint>

namespace vellumo {

// The 391 CFF standard strings, SIDs 0 (".notdef") to 390 ("Semibold").
constexpr int KCFFStandardStringCount = 391;
extern const char* const KCFFStandardStrings[KCFFStandardStringCount];

// The predefined CFF encodings, code to SID (0 for an undefined code). The
// Standard encoding is also the Type 1 StandardEncoding (through the strings).
extern const uint16_t KCFFStandardEncoding[256];
extern const uint16_t KCFFExpertEncoding[256];

// The predefined CFF charsets other than ISOAdobe (which is SIDs 1 to 228 in
// order), glyph 1 onwards.
constexpr int KCFFISOAdobeCharsetCount = 228;
constexpr int KCFFExpertCharsetCount = 165;
constexpr int KCFFExpertSubsetCharsetCount = 86;
extern const uint16_t KCFFExpertCharset[KCFFExpertCharsetCount];
extern const uint16_t KCFFExpertSubsetCharset[KCFFExpertSubsetCharsetCount];

// The CFF DICT operators the engine knows: key (b0, or 12 b1 written as the
// decimal digits "12" followed by those of b1) and name.
struct TkvCFFOperatorDef {
  int32_t Key;
  const char* Name;
};
constexpr int KCFFDictOperatorCount = 52;
extern const TkvCFFOperatorDef KCFFDictOperators[KCFFDictOperatorCount];

// The 258 glyph names of the standard Macintosh order (TrueType post table).
constexpr int KMacGlyphNameCount = 258;
extern const char* const KMacGlyphNames[KMacGlyphNameCount];

// The 80 glyph names that the Type 1 StandardEncoding leaves without a code,
// reached through the codes -1 to -80 in this order.
constexpr int KType1ExtraGlyphNameCount = 80;
extern const char* const KType1ExtraGlyphNames[KType1ExtraGlyphNameCount];

}  // namespace vellumo
