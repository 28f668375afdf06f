/*
 * Converts between Windows-1252 bytes and UTF-16 through one 32-entry table shared by both
 * directions: a byte indexes it, a character is searched for in it. The string forms convert unit
 * by unit, so the length stays the same.
 */
#include "pdf/core/util/AnsiCodePage.h"

namespace vellumo {

namespace {

// Windows-1252 bytes 0x80..0x9F; the rest of the code page is Latin-1.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t AnsiCharToWide(unsigned char C) {
  return C >= 0x80 && C <= 0x9F ? kHigh[C - 0x80] : static_cast<char16_t>(C);
}

char WideCharToAnsi(char16_t C) {
  if (C < 0x80 || (C >= 0xA0 && C <= 0xFF)) return static_cast<char>(C);
  // Only 0x80..0x9F and values above 0xFF get here; 0x20AC, found at index 0, gives byte 0x80.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == C) return static_cast<char>(0x80 + i);
  return '?';
}

std::u16string AnsiToWide(const std::string& S) {
  std::u16string r;
  r.reserve(S.size());
  for (unsigned char c : S) r.push_back(AnsiCharToWide(c));
  return r;
}

std::string WideToAnsi(const std::u16string& S) {
  std::string r;
  r.reserve(S.size());
  for (char16_t c : S) r.push_back(WideCharToAnsi(c));
  return r;
}

}  // namespace vellumo
