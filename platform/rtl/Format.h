// Formatting of a text with arguments in the way the style and list code writes its
// patterns: "%s" and "%d" take the next argument, "%2:s" the argument numbered 2 (and the
// one after it next), "%%" is a percent sign. A "-" left-aligns within a width
// ("%-6s", "%4d"); a precision cuts a string or pads a number with zeros. A bad
// placeholder, an argument of the wrong kind or an index beyond the arguments raise
// EConvertError.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/SysUtils.h"

namespace vellumo {

struct TFormatArg {
  TFormatArg(std::u16string S) : IsText(true), Text(std::move(S)) {}
  TFormatArg(const char16_t* S) : IsText(true), Text(S) {}
  TFormatArg(int64_t V) : Number(V) {}
  TFormatArg(int32_t V) : Number(V) {}
  bool IsText = false;
  int64_t Number = 0;
  std::u16string Text;
};

std::u16string Format(std::u16string_view Pattern, const std::vector<TFormatArg>& Args);

// Locale-independent decimal forms of a double ("." as separator): the shortest form with
// at most 15 significant digits, and the reverse, which raises EConvertError for text that
// is not a number.
std::string FloatToStr(double Value);
double StrToFloat(std::string_view S);

}  // namespace vellumo
