// Upper-casing and case-insensitive comparison that give the same result on every machine:
// the wide-character case tables of the C library's C.UTF-8 locale, used through a locale
// object of their own, never the process locale.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellumo {

// Upper-cases Length UTF-16 code units in place (surrogates stay as they are).
void CharUpperBuffW(char16_t* Buffer, size_t Length);
// Upper-cases Length bytes of system-code-page (1252) text in place; a byte whose capital
// the code page cannot hold stays as it is.
void CharUpperBuffA(char* Buffer, size_t Length);
std::u16string WideUpperCase(std::u16string_view S);
// Lower-cases the same way (surrogates stay as they are).
std::u16string WideLowerCase(std::u16string_view S);

// Compares two texts without regard to letter case: each code unit is upper-cased, then the
// texts are compared unit by unit. Negative, zero or positive as with strcmp.
int AnsiCompareText(std::u16string_view A, std::u16string_view B);
inline bool AnsiSameText(std::u16string_view A, std::u16string_view B) {
  return AnsiCompareText(A, B) == 0;
}

}  // namespace vellumo
