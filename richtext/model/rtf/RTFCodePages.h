// Code pages as the rich-text engine sees font character sets, and the repair of 8-bit text
// written in the PC 437 and Macintosh character sets.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::rtf {

// The code page of a font character set for reading RTF text: 0 (the system page) for the
// default set and for the symbol set, 1 (OEM) for 255, 2 (Macintosh) for 77, 1252 for the
// Western set and for 254 (PC 437 text, repaired separately); the platform table otherwise,
// 0 for a set it does not know.
uint32_t QLCharsetToCodePage(uint8_t Charset);
// The code page that decodes text of a font of character set Charset: the font's own code page
// (FontCodePage, from cpg) when it names one, else that of its set; a font without a set
// writes in the document's code page (DocumentCodePage, from ansicpg). Text of the Macintosh
// Roman set comes repaired into Windows-1252 (QLConvertMacToAnsi), as PC 437 text (254) does,
// so 1252 reads it whatever code page the font names. The result goes through
// QLReadingCodePage.
uint32_t QLFontCodePage(uint8_t Charset, uint32_t DocumentCodePage, uint32_t FontCodePage = 0);
// The code page that reads text written in CodePage: Macintosh pages of East Asian scripts
// come back as the Windows pages they extend, which decode them; others as they are.
uint32_t QLReadingCodePage(uint32_t CodePage);
uint16_t QLCharsetToLanguage(uint8_t Charset);

// Replaces every byte from 128 up through a fixed table into Windows-1252.
std::string QLConvertPC437ToAnsi(const std::string& S);
std::string QLConvertMacToAnsi(const std::string& S);

}  // namespace vellumo::rtf
