// Code pages: conversion between 8-bit text in a Windows code page and UTF-16, with
// Windows-1252 as the system ("ANSI") code page, the character sets of logical fonts
// mapped to their code pages, and charset names (as HTML and mail headers give them)
// mapped to code pages.
//
// Decoding never fails on bad input: a byte of a single-byte code page that the page
// leaves undefined becomes the C1 control of the same value when it lies in 0x80..0x9F
// (so that it survives a round trip) and U+FFFD otherwise; a byte sequence a
// multi-byte code page cannot decode becomes one U+FFFD per byte that cannot start a
// character. Encoding writes the default character ('?') for what the code page cannot
// hold and says so through UsedDefaultChar. An unknown code page raises ECodePageError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

enum : uint32_t {
  CP_ACP = 0,         // the system code page: 1252
  CP_OEMCP = 1,       // the OEM code page: 437
  CP_MACCP = 2,       // the Macintosh code page: 10000
  CP_THREAD_ACP = 3,  // as CP_ACP
  CP_SYMBOL = 42,     // symbol fonts: byte b is U+F000 + b
  CP_UTF16LE = 1200,
  CP_UTF16BE = 1201,
  CP_UTF8 = 65001,
};

class ECodePageError : public Exception {
 public:
  using Exception::Exception;
};

// The system code page, 1252, and the OEM code page, 437.
uint32_t GetACP();
uint32_t GetOEMCP();
// The code page a pseudo code page (CP_ACP, CP_OEMCP, CP_MACCP, CP_THREAD_ACP) stands for;
// other values unchanged.
uint32_t ResolveCodePage(uint32_t CodePage);
bool IsValidCodePage(uint32_t CodePage);
// Whether the code page uses lead bytes (932, 936, 949, 950, 1361).
bool IsDBCSCodePage(uint32_t CodePage);

std::u16string MultiByteToWide(uint32_t CodePage, std::string_view Bytes);
std::string WideToMultiByte(uint32_t CodePage, std::u16string_view Text,
                            bool* UsedDefaultChar = nullptr, char DefaultChar = '?');

// Shorthands for the system code page.
inline std::u16string AnsiToWide(std::string_view Bytes) { return MultiByteToWide(CP_ACP, Bytes); }
inline std::string WideToAnsi(std::u16string_view Text) { return WideToMultiByte(CP_ACP, Text); }
std::u16string Utf8ToWide(std::string_view Bytes);
std::string WideToUtf8(std::u16string_view Text);

// Bytes of the character that starts at Bytes (0 at a zero byte or at the end):
// for UTF-8 by its first byte (C0..DF: 2, E0..EF: 3, F0..F7: 4, else 1), for a
// double-byte code page 2 at a lead byte followed by another byte, else 1.
size_t CharByteLength(uint32_t CodePage, std::string_view Bytes);

// Character set of a logical font to its code page (DEFAULT_CHARSET: the system's),
// and back (0, ANSI_CHARSET, for a code page no character set names).
uint32_t CharsetToCodePage(uint8_t Charset);
uint8_t CodePageToCharset(uint32_t CodePage);
// The language identifier a font of the character set writes: 0 (neutral) for the Western,
// default, Arabic, Baltic and Central European sets, 1024 for sets that name no language.
uint16_t CharsetToLanguage(uint8_t Charset);

// Conversions that never fail, for readers of documents: the given code page, then, when the
// platform does not know that page, the system code page (1252). Decoding gives one character
// per byte a page leaves undefined (see above), encoding '?' for what the page cannot hold.
std::u16string MultiByteToWideWithFallback(uint32_t CodePage, std::string_view Bytes);
std::string WideToMultiByteWithFallback(uint32_t CodePage, std::u16string_view Text);

// Code page of a charset name ("windows-1251", "utf-8", "Shift_JIS", ...), case and
// surrounding blanks ignored; 0 when the name is unknown.
uint32_t CodePageFromName(std::string_view Name);

}  // namespace vellumo
