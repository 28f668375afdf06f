// Writing text as RTF: escaping of 8-bit text, and the Unicode encoder that writes \uN control
// words with 8-bit stand-ins under \ucN. Free routines with no tie to a document model, so
// that every RTF writer of the program shares them.
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::rtf {

// Escapes 8-bit text, from its last byte to its first: bytes below 32 and from 128 up become
// \'hh (lower-case digits), except that with SpecialCodes byte 149 becomes "\bullet " and 160
// "\~"; with HexBraces "\", "{" and "}" become \'5c, \'7b and \'7d.
void QLRTFEscapeChars(std::string& S, bool SpecialCodes, bool HexBraces);
// Puts the two lower-case hexadecimal digits of B at S[1] and S[2] (the pattern "'  "
// becomes "'hh"); a shorter S grows to three characters.
inline void QLByteToRTFHex(uint8_t B, std::string& S) {
  static const char kDigits[] = "0123456789abcdef";
  if (S.size() < 3) S.resize(3, ' ');
  S[1] = kDigits[B >> 4];
  S[2] = kDigits[B & 15];
}
// S made safe for RTF text: unless IsRTFCode or HexBraces, "\", "{" and "}" get a backslash
// (and, with FieldQuotes, a double quote two), then QLRTFEscapeChars.
std::string QLMakeRTFSafeText(const std::string& S, bool IsRTFCode, bool SpecialCodes,
                              bool HexBraces, bool FieldQuotes);

struct TQLRTFTextOptions {
  bool DuplicateUnicode = false;  // write 8-bit stand-ins after \uN (the RTF around has \uc1)
  bool AlwaysAnsi = false;        // stand-ins even without DuplicateUnicode
  bool IsRTFCode = false;         // the text is RTF already: no escaping of 7-bit characters
  bool DoubleBackslash = false;   // a backslash becomes four (text inside a field argument)
  bool HexBraces = false;
  bool FieldQuotes = false;
};

// Appends Text as RTF to Out. CodePage is the page of the 8-bit stand-ins.
void QLWriteRTFUnicodeText(std::string& Out, const std::u16string& Text, uint32_t CodePage,
                           const TQLRTFTextOptions& Options);

// Ordinary text (document information, list texts, field results).
std::string QLRTFEncodeText(const std::u16string& Text, uint32_t CodePage, bool DuplicateUnicode,
                            bool AlwaysAnsi, bool IsRTFCode, bool HexBraces);
// Text inside a quoted field argument (a hyperlink's target).
std::string QLRTFEncodeFieldText(const std::u16string& Text, uint32_t CodePage,
                                 bool DuplicateUnicode);
// Bookmark names.
std::string QLRTFEncodeTextWithAnsi(const std::u16string& Text, uint32_t CodePage,
                                    bool DuplicateUnicode);

}  // namespace vellumo::rtf
