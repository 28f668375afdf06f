// Hexadecimal digits as the PDF kit reads and writes them (names, hex strings,
// the ASCIIHex filter, text conversions).
#pragma once

namespace vellumo {

// The upper-case digits, indexed by a nibble.
inline constexpr char kvHexDigits[] = "0123456789ABCDEF";

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int kvHexDigitValue(int C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

}  // namespace vellumo
