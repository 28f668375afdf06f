// The style-sheet text parser: STYLE elements, linked sheets and STYLE attributes, with
// shorthand properties expanded into their longhands.
#pragma once

#include <functional>
#include <string>

#include "html/parser/StyleEngine.h"

namespace vellumo::html {

// Returns the next character of the input, 0 at its end.
using TStyleCharSource = std::function<char16_t()>;

// Parses rule sets until the end of the input or, unless FromLink, a "<". Ch holds the
// character the caller has read already; on return the character that stopped the parser.
// Peek, when given, returns the next character without consuming it.
void ParseStyleSheet(TStyleList& Styles, char16_t& Ch, const TStyleCharSource& Source, bool FromLink,
                     const std::string& Path, const TStyleCharSource& Peek = nullptr);
void ParseStyleAttribute(const std::string& Text, TProperties& Prop);
std::string SortSimpleSelectors(const std::string& S);
std::string MakeSelectorKey(TStyleList& Styles, const std::string& S, bool Combined);
// Lower-cases a value outside url(...) and quoted strings, which keep their case.
std::string LowerCssValue(const std::string& V);

}  // namespace vellumo::html
