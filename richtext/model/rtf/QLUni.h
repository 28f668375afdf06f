// Item texts in their two forms (8-bit text in a code page, or raw UTF-16: code units of two
// bytes, low byte first, in a byte string), the conversions between them with the fallback
// to the system code page and then "?", encoding guesses, HTML escaping of such texts and the
// display form of an item's text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

class TCustomQLFontInfo;

// Item options the text routines read (the item's Unicode flag).
constexpr int32_t kQLItemTextUnicode = 1;

int32_t QLItemTextLength(const std::string& S, bool Unicode);
// Characters are counted from 1; ranges outside the text are cut to it.
std::string QLCopyItemText(const std::string& S, int32_t From, int32_t Count, bool Unicode);
void QLDeleteItemText(std::string& S, int32_t From, int32_t Count, bool Unicode);
void QLInsertItemText(const std::string& What, std::string& S, int32_t Index, bool Unicode);
bool QLIsSpaceAt(const std::string& S, int32_t Index, bool Unicode);
std::u16string QLItemTextToUnicodeString(const std::string& S, bool Unicode, uint32_t CodePage);
std::string QLUnicodeStringToItemText(const std::u16string& S, bool Unicode, uint32_t CodePage);

// Raw UTF-16 of odd length raises EQuilletError "Can't perform Unicode operation".
std::u16string QLRawToUnicodeString(const std::string& Raw);
std::string QLUnicodeStringToRaw(const std::u16string& S);
std::string QLAnsiToRawUnicode(uint32_t CodePage, const std::string& S);
std::string QLRawUnicodeToAnsi(uint32_t CodePage, const std::string& Raw);
// Always false: raw text is kept as Unicode.
inline bool QLCanConvertRawUnicodeToAnsi(uint32_t, const std::string&) { return false; }
std::string QLAnsiToUTF8(uint32_t CodePage, const std::string& S);
// Each byte b becomes U+F000 + b.
std::string QLSymbolAnsiToRawUnicode(const std::string& S);
// The keyboard's code page is the system code page here.
uint32_t QLGetKeyboardCodePage();
inline std::string QLKeyboardAnsiToRawUnicode(const std::string& S) {
  return QLAnsiToRawUnicode(QLGetKeyboardCodePage(), S);
}
void QLSwapWideBytes(char16_t* P, size_t N);
// Skips a byte-order mark at P (swapping the rest when it is the reversed one).
void QLSkipUnicodeBOM(char16_t*& P, size_t& N);
const char16_t* QLWideStrScan(const char16_t* P, char16_t Ch, size_t Count);
const char16_t* QLWideStrPos(const char16_t* P, const char16_t* Sub, size_t N, size_t M);

inline uint16_t QLMakeLangID(uint16_t Primary, uint16_t Sub) {
  return static_cast<uint16_t>((Sub << 10) | Primary);
}
inline uint32_t QLMakeLCID(uint16_t LangID, uint16_t SortID) {
  return (static_cast<uint32_t>(SortID) << 16) | LangID;
}
inline uint32_t QLLanguageToLCID(uint16_t Primary) {
  return QLMakeLCID(QLMakeLangID(Primary, 1), 0);
}
bool QLIsDBCSSystem();

enum TQLUnicodeTestResult : uint8_t { qlutNotUnicode, qlutUnicode, qlutAnsi, qlutEmpty, qlutError };
TQLUnicodeTestResult QLDetectStreamEncoding(TStream& Stream);
TQLUnicodeTestResult QLDetectFileEncoding(const std::string& FileName);
TQLUnicodeTestResult QLDetectTextEncoding(const std::string& S);
bool QLStreamHasUTF8BOM(TStream& Stream);
bool QLFileHasUTF8BOM(const std::string& FileName);

std::string QLAnsiCharToHTML(char Ch, bool& PrevSpace, bool AsIs, bool LastSpace);
std::string QLHTMLEntityForChar(char16_t Ch);
std::string QLRawUnicodeToHTMLEntities(const std::string& Raw, bool AsIs, bool LastSpaceAsNbsp);
std::string QLRawUnicodeToHTMLUTF8(const std::string& Raw, bool AsIs, bool LastSpaceAsNbsp);

// The text an item shows: upper-cased for all-capital styles; for Unicode styles soft and
// non-breaking hyphens shown, invisible characters removed (the two offsets follow).
void QLGetDisplayedItemText(const std::string& S, const TCustomQLFontInfo& TextStyle, bool Unicode,
                            bool AtLineEnd, std::string& Result, int32_t& Offset1, int32_t& Offset2,
                            bool RemoveInvisible, bool ShowSoftHyphens);
void QLGetDisplayedItemTextSimple(const std::string& S, const TCustomQLFontInfo& TextStyle,
                                  bool Unicode, bool AtLineEnd, std::string& Result,
                                  bool RemoveInvisible, bool ShowSoftHyphens);
// The case an item's text is drawn in, every character kept in its place (what the layout
// measures, so that a line is as wide as it is drawn): true and Result the upper-cased text for
// an all-capital style; false, Result untouched, for a style that shows the text as it is.
bool QLTextInShownCase(const std::string& S, const TCustomQLFontInfo& TextStyle, bool Unicode,
                       std::string& Result);

}  // namespace vellumo::rtf
