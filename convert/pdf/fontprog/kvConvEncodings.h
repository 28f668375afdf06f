// The glyph-name tables of the simple-font encodings as the conversion framework names
// them: the kit's tables (pdf/text/PDFontTables.h), one copy for both. MacRomanEncoding
// holds the whole Mac OS Roman set (224 names, "notequal" at 0xAD to "apple" at 0xF0),
// WinAnsiEncoding the PDF standard's notes (bullet for the undefined codes above 0x7E,
// space at 0xA0, hyphen at 0xAD). The Expert encoding of CFF programs is the kit's
// font-program table (pdf/text/fontprog/kvFontTables.h); no code of the framework reads it.
#pragma once

#include "pdf/text/PDFontTables.h"

namespace vellumo::kvconv {

using TkvEncodingArray = vellumo::TkvEncodingArray;

inline const TkvEncodingArray& StandardEncoding = vellumo::kvStandardEncoding;
inline const TkvEncodingArray& MacRomanEncoding = vellumo::kvMacRomanEncoding;
inline const TkvEncodingArray& MacExpertEncoding = vellumo::kvMacExpertEncoding;
inline const TkvEncodingArray& WinAnsiEncoding = vellumo::kvWinAnsiEncoding;
inline const TkvEncodingArray& SymbolEncoding = vellumo::kvSymbolEncoding;
inline const TkvEncodingArray& ZapfDingbatsEncoding = vellumo::kvZapfDingbatsEncoding;

}  // namespace vellumo::kvconv
