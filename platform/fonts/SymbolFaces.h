// The Unicode characters the symbol faces (Symbol, Wingdings) show at their own codes, for
// readers that meet a symbol face's character where the face is seldom installed.
#pragma once

#include <string>

namespace vellumo {

// The Unicode character a symbol face (Symbol, Wingdings) shows at code Ch (its own code
// 0x20..0xFF, or that code at F000 + the code); 0 for another face or a code it has no
// Unicode place for.
char16_t SymbolFaceCharToUnicode(const std::string& FaceName, char32_t Ch);

}  // namespace vellumo
