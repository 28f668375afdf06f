// Constant font knowledge of the kit, generated into PDFontTables.cpp by
// gen/generate_font_tables.py: the six named encodings of simple fonts, the glyph list,
// the dingbats list, the Symbol code table and the widths of the standard faces.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vellumo {

// Glyph name per character code 0..255; an empty name means the code has none.
using TkvEncodingArray = std::array<std::string, 256>;

struct TkvGlyphCode {
  const char* Name;
  int32_t Code;  // a Unicode value in the glyph lists, a width in the width tables
};

struct TkvSymbolCode {
  int32_t Unicode;
  int32_t Code;
};

extern const TkvEncodingArray kvStandardEncoding;
extern const TkvEncodingArray kvMacRomanEncoding;
extern const TkvEncodingArray kvMacExpertEncoding;
extern const TkvEncodingArray kvWinAnsiEncoding;
extern const TkvEncodingArray kvSymbolEncoding;
extern const TkvEncodingArray kvZapfDingbatsEncoding;

// Sorted by kvCompareGlyphNames.
extern const TkvGlyphCode kvStandardGlyphList[];
extern const int32_t kvStandardGlyphListCount;
extern const TkvGlyphCode kvDingbatsGlyphList[];
extern const int32_t kvDingbatsGlyphListCount;

#define KV_WIDTH_TABLE(N)                   \
  extern const TkvGlyphCode kvWidths_##N[]; \
  extern const int32_t kvWidths_##N##Count;
KV_WIDTH_TABLE(Courier)
KV_WIDTH_TABLE(Helvetica)
KV_WIDTH_TABLE(Helvetica_Bold)
KV_WIDTH_TABLE(Helvetica_BoldOblique)
KV_WIDTH_TABLE(Symbol)
KV_WIDTH_TABLE(Times_Bold)
KV_WIDTH_TABLE(Times_BoldItalic)
KV_WIDTH_TABLE(Times_Italic)
KV_WIDTH_TABLE(Times_Roman)
KV_WIDTH_TABLE(ZapfDingbats)
#undef KV_WIDTH_TABLE

// A face whose widths are another face's glyph for glyph reads that face's table under its
// own name: the four Courier faces (every glyph 600 wide), and Helvetica upright and oblique.
#define KV_SAME_WIDTHS(N, Of)                                        \
  inline constexpr const TkvGlyphCode* kvWidths_##N = kvWidths_##Of; \
  inline constexpr const int32_t& kvWidths_##N##Count = kvWidths_##Of##Count;
KV_SAME_WIDTHS(Courier_Bold, Courier)
KV_SAME_WIDTHS(Courier_BoldOblique, Courier)
KV_SAME_WIDTHS(Courier_Oblique, Courier)
KV_SAME_WIDTHS(Helvetica_Oblique, Helvetica)
#undef KV_SAME_WIDTHS

// Sorted by Unicode value.
extern const TkvSymbolCode kvSymbolCodeTable[];
extern const int32_t kvSymbolCodeTableCount;

}  // namespace vellumo
