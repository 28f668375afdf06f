// Colours as text: the names of the standard and system colours ("clBlack", "clWindowText"),
// and any other colour as "$00BBGGRR".
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Graphics.h"

namespace vellumo {

// The colour's name, or "$" and eight hexadecimal digits.
std::string ColorToString(TColor Color);
// A colour name (letter case ignored), or a whole number: decimal, or hexadecimal after "$"
// or "0x". Raises EConvertError for anything else.
TColor StringToColor(const std::string& S);
// The colour of a name, nothing for a string that is no name.
std::optional<TColor> IdentToColor(const std::string& Name);

}  // namespace vellumo
