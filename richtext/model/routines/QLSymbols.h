// Text in the Symbol and Wingdings fonts stores the fonts' own codes (or U+F000 + code) in
// place of the characters it shows; these routines map those codes to Unicode and to HTML.
// Raw UTF-16 is a byte string of code units, low byte first.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::rtf {

// The character of a Symbol code 32..254; 0 for a code that maps to nothing.
char16_t QLSymbolToUnicode(uint8_t Code);
// The HTML text of a Symbol code: "&name;", "&#n;", one character, or empty.
std::string QLSymbolToHTMLEntity(uint8_t Code);
// The character of a Wingdings code (U+2022 outside 32..254).
char16_t QLWingdingsToUnicode(uint8_t Code);

std::string QLSymbolBytesToRaw(const std::string& Bytes);
std::string QLRawToSymbolBytes(const std::string& Raw);
// Odd-length raw text raises EQuilletError "Can't perform Unicode operation".
std::string QLSymbolRawToUnicodeRaw(const std::string& Raw);
std::string QLWingdingsBytesToRaw(const std::string& Bytes);
std::string QLWingdingsRawToUnicodeRaw(const std::string& Raw);
std::string QLSymbolBytesToHTML(const std::string& Bytes, bool UTF8, bool LastSpaceAsNbsp);
std::string QLSymbolRawToHTML(const std::string& Raw, bool UTF8, bool LastSpaceAsNbsp);
std::string QLSymbolTextToHTML(const std::u16string& S, bool UTF8, bool LastSpaceAsNbsp);
std::string QLWingdingsBytesToHTML(const std::string& Bytes, bool UTF8, bool LastSpaceAsNbsp);
std::string QLWingdingsRawToHTML(const std::string& Raw, bool UTF8, bool LastSpaceAsNbsp);
std::string QLWingdingsTextToHTML(const std::u16string& S, bool UTF8, bool LastSpaceAsNbsp);

}  // namespace vellumo::rtf
