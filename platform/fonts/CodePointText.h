// Reading UTF-16 text a code point at a time, as the font services and the shaper do.
#pragma once

#include <cstddef>
#include <string_view>

namespace vellumo {

// The code point that starts at unit i of s (i < s.size()), and in units how many UTF-16
// units it takes: 2 for a surrogate pair, else 1 (a lone surrogate is its own code point).
inline char32_t NextCodePoint(std::u16string_view s, size_t i, size_t& units) {
  char16_t c = s[i];
  if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
    units = 2;
    return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
  }
  units = 1;
  return c;
}

}  // namespace vellumo
