// The system ANSI code page of the kit's 8-bit text: fixed to Windows-1252 so
// that output is the same on every machine.
#pragma once

#include <string>

namespace vellumo {

// Each byte becomes its Windows-1252 character (the five unassigned bytes keep
// their own value, as the Windows conversion does).
std::u16string AnsiToWide(const std::string& S);
// Each UTF-16 code unit becomes its Windows-1252 byte, '?' when it has none.
std::string WideToAnsi(const std::u16string& S);
char16_t AnsiCharToWide(unsigned char C);
char WideCharToAnsi(char16_t C);

}  // namespace vellumo
