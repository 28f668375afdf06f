/*
 * Converts numbers, colours, text strings, hex and dates between their PDF text forms and C++
 * values, and also searches and hashes streams. Number output rests on std::to_chars, so the
 * locale cannot change the decimal point. Text input is told apart by its mark: the hex digits
 * FEFF lead to HexTextToWide, other hex goes to one of two pair readers that treat odd and bad
 * digits differently, and plain bytes go through the PDF encoding table. Nothing is kept between
 * calls, but a search with FindTextInStream leaves the stream at its end, while HashStreamContent
 * restores the position.
 */
#include "pdf/core/util/kvMethods.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "pdf/core/util/HexDigits.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

// Looks for the byte order mark spelled as four hex digits, not for the raw bytes 0xFE 0xFF;
// PDFTextToWide has to test for both.
bool StartsWithFEFF(const std::string& S) {
  if (S.size() < 4) return false;
  return (S[0] == 'F' || S[0] == 'f') && (S[1] == 'E' || S[1] == 'e') &&
         (S[2] == 'F' || S[2] == 'f') && (S[3] == 'F' || S[3] == 'f');
}

bool IsBlank(char C) {
  return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f' || C == '\0';
}

void TrimZeroSign(std::string& S) {
  // "-0", "-0.00": a value that rounds to zero has no sign.
  if (!S.empty() && S[0] == '-' && S.find_first_not_of("0.", 1) == std::string::npos) S.erase(0, 1);
}

std::string ToFixed(double V, int Decimals) {
  // The largest double has 309 integer digits; with sign, point and the at most 22 decimals the
  // callers ask for, it fits.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::fixed, Decimals);
  std::string s(buf, r.ptr);
  TrimZeroSign(s);
  return s;
}

// V rounded to Precision significant digits: the digits, and the power of ten
// of the first one.
void Decompose(double V, int Precision, std::string& Digits, int& Exp10) {
  // Scientific form has one digit before the point, so Precision - 1 decimals give Precision
  // digits: 1234.6 at 4 prints "1.235e+03", hence Digits "1235" and Exp10 3. The sign is dropped
  // here and must be added back by the caller.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(V), std::chars_format::scientific,
                         Precision - 1);
  std::string s(buf, r.ptr);
  size_t e = s.find('e');
  Digits.clear();
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') Digits.push_back(s[i]);
  Exp10 = 0;
  // from_chars accepts a leading '-' but not a '+', so the plus sign is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), Exp10);
}

// Digits must not be empty. ExpDigits is a minimum width: "15" with Exp10 20 gives "1.5E20" for
// width 0 without PlusSign, and "1.5E+0020" for width 4 with it.
std::string ExponentText(bool Negative, const std::string& Digits, int Exp10, int ExpDigits,
                         bool PlusSign) {
  std::string s = Negative ? "-" : "";
  s += Digits[0];
  if (Digits.size() > 1) {
    s += '.';
    s.append(Digits, 1);
  }
  s += 'E';
  if (Exp10 < 0)
    s += '-';
  else if (PlusSign)
    s += '+';
  std::string e = std::to_string(std::abs(Exp10));
  if (static_cast<int>(e.size()) < ExpDigits) e.insert(0, ExpDigits - e.size(), '0');
  return s + e;
}

// Expects plain fixed notation. A comma follows a digit when the count of integer digits still to
// come is a multiple of three: "-1234567.5" gets one after the 1 (six left) and after the 4 (three
// left), giving "-1,234,567.5".
std::string GroupThousands(const std::string& S) {
  size_t start = S[0] == '-' ? 1 : 0;
  size_t dot = S.find('.');
  size_t intEnd = dot == std::string::npos ? S.size() : dot;
  std::string r = S.substr(0, start);
  for (size_t i = start; i < intEnd; ++i) {
    r += S[i];
    size_t left = intEnd - i - 1;
    if (left > 0 && left % 3 == 0) r += ',';
  }
  return r + S.substr(intEnd);
}

}  // namespace

// ---- numbers ----

std::string PDFFloatToStr(double Value) {
  // PDF numbers have no form for NaN or infinity.
  if (!std::isfinite(Value)) return "0";
  // Six decimals always print a point, so stripping zeros stops there at the latest and cannot eat
  // integer digits: "100.000000" becomes "100." and then "100".
  std::string s = ToFixed(Value, 6);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  TrimZeroSign(s);
  return s;
}

// Trailing zeros stay: 1.5 gives "1.5000". From 1e18 on, the result is in exponent form.
std::string PDFFloatToFixed(double Value) { return PDFFloatToStrF(Value, ffFixed, 18, 4); }

// The layout is chosen from the exponent after rounding, since rounding can add a digit: 9.99 at
// two digits becomes 10, with exponent 1. Digits means the minimum exponent width in ffExponent
// and ffGeneral, but the number of decimals in the other formats.
std::string PDFFloatToStrF(double Value, TFloatFormat Format, int Precision, int Digits) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  Precision = std::clamp(Precision, 1, 18);
  // Negative zero counts as positive.
  bool negative = std::signbit(Value) && Value != 0;
  std::string digits;
  int exp10 = 0;
  Decompose(Value, Precision, digits, exp10);
  switch (Format) {
    case ffExponent:
      return ExponentText(negative, digits, exp10, std::clamp(Digits, 0, 4), true);
    case ffGeneral: {
      while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
      if (Value == 0) return "0";
      // Small values stay in fixed notation down to exponent -5, so 0.00001 is written out and
      // 0.000001 becomes "1E-6".
      if (exp10 >= Precision || exp10 < -5)
        return ExponentText(negative, digits, exp10, std::clamp(Digits, 0, 4), false);
      // The decimals needed are the digits left after the integer part: 12.5 has digits "125" and
      // exponent 1, so 3 - 1 - 1 = 1. For 1500 ("15", exponent 3) the result is negative and max
      // makes it 0.
      std::string s = ToFixed(Value, std::max(0, static_cast<int>(digits.size()) - 1 - exp10));
      if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
      }
      return s;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency:
    default: {
      Digits = std::clamp(Digits, 0, 18);
      // The integer part alone needs more than Precision digits, so fixed notation would show
      // digits that were rounded away.
      if (exp10 >= Precision) {
        while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
        return ExponentText(negative, digits, exp10, 0, false);
      }
      std::string s;
      // exp10 + 1 is the number of integer digits; together with the decimals they must fit in
      // Precision for Value to be printed directly.
      if (Value == 0 || exp10 + 1 + Digits <= Precision) {
        s = ToFixed(Value, Digits);
      } else {
        // Only Precision significant digits are kept; the rest read as zeros.
        double rounded = 0;
        // With Precision 4 and Digits 2, 123.456 needs five digits; its digits "1235" are read
        // back as 1.235e2 and print as "123.50".
        std::string sci =
            digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exp10);
        std::from_chars(sci.data(), sci.data() + sci.size(), rounded);
        s = ToFixed(negative ? -rounded : rounded, Digits);
      }
      return Format == ffNumber ? GroupThousands(s) : s;
    }
  }
}

double PDFStrToFloat(const std::string& Text) {
  size_t b = 0, e = Text.size();
  while (b < e && IsBlank(Text[b])) ++b;
  while (e > b && IsBlank(Text[e - 1])) --e;
  // from_chars rejects a leading '+', so it is removed first.
  if (b < e && Text[b] == '+') ++b;
  double v = 0;
  auto r = std::from_chars(Text.data() + b, Text.data() + e, v, std::chars_format::general);
  // The whole trimmed text must be one number: empty text, "1.5x" and an out-of-range "1e999" all
  // raise EConvertError.
  if (b == e || r.ec != std::errc() || r.ptr != Text.data() + e)
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  return v;
}

// Takes leading spaces or tabs, one sign, then decimal digits or hex after "$" or "0x". Anything
// after the digits, even a blank, makes it fail, and Value is written only on success.
bool TryPDFStrToInt(const std::string& Text, int32_t& Value) {
  size_t i = 0, n = Text.size();
  while (i < n && (Text[i] == ' ' || Text[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (Text[i] == '-' || Text[i] == '+')) neg = Text[i++] == '-';
  int base = 10;
  if (i < n && Text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Covers empty text as well as a sign or hex prefix with no digits after it.
  if (i >= n) return false;
  int64_t v = 0;
  for (; i < n; ++i) {
    int d = base == 16 ? kvHexDigitValue(Text[i])
                       : (Text[i] >= '0' && Text[i] <= '9' ? Text[i] - '0' : -1);
    if (d < 0) return false;
    v = v * base + d;
    // Stopping past 2147483648 keeps the 64-bit sum from overflowing on long input. That value
    // itself must pass, because with a minus sign it is INT32_MIN; without one the range check
    // below rejects it. Hex does not wrap, so "$FFFFFFFF" fails.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  Value = static_cast<int32_t>(v);
  return true;
}

// A failure reads as 0 and cannot be told from a real "0"; ParsePDFDate relies on this to let bad
// fields fall back to their defaults.
int32_t PDFStrToInt(const std::string& Text) {
  int32_t v = 0;
  return TryPDFStrToInt(Text, v) ? v : 0;
}

std::string PDFIntToStr(int64_t Value) {
  // The longest value, INT64_MIN, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, Value);
  return std::string(buf, r.ptr);
}

// Scales 0..255 to 0..1 with four decimals: "80" is 128 / 255, written "0.5020". Text that is not
// a byte in hex counts as 0.
std::string HexByteToPDFComponent(const std::string& HexByte) {
  uint8_t b = 0;
  if (!HexTextToByte(HexByte, b)) b = 0;
  return ToFixed(b / 255.0, 4);
}

// Red 255, green 128, blue 0 gives "1.0000 0.5020 0.0000".
std::string ColorToPDFRGBText(uint8_t Red, uint8_t Green, uint8_t Blue) {
  return HexByteToPDFComponent(BufferToHex(&Red, 1)) + " " +
         HexByteToPDFComponent(BufferToHex(&Green, 1)) + " " +
         HexByteToPDFComponent(BufferToHex(&Blue, 1));
}

int32_t NormalizeAngle(int32_t Degrees) {
  // The remainder takes the sign of Degrees, so -90 stays -90 and needs the 360 added to become
  // 270; the result is in 0..359.
  int32_t r = Degrees % 360;
  return r < 0 ? r + 360 : r;
}

// ---- text strings ----

std::string UnescapePDFString(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    // A backslash that ends the text has nothing to escape and is kept.
    if (c != '\\' || i + 1 >= Text.size()) {
      out += c;
      continue;
    }
    char n = Text[i + 1];
    switch (n) {
      case '(':
      case ')':
      case '\\':
        out += n;
        ++i;
        continue;
      case 'b':
        out += '\b';
        ++i;
        continue;
      case 'f':
        out += '\f';
        ++i;
        continue;
      case 'n':
        out += '\n';
        ++i;
        continue;
      case 'r':
        out += '\r';
        ++i;
        continue;
      case 't':
        out += '\t';
        ++i;
        continue;
      default:
        break;
    }
    if (n >= '0' && n <= '7') {
      int v = 0, k = 0;
      // Takes up to three octal digits, so a shorter code ends at the first other character:
      // "\101" gives 65, "A". Three digits can reach 511, which is cut to the low byte.
      while (k < 3 && i + 1 < Text.size() && Text[i + 1] >= '0' && Text[i + 1] <= '7') {
        v = v * 8 + (Text[i + 1] - '0');
        ++i;
        ++k;
      }
      out += static_cast<char>(v & 0xFF);
      continue;
    }
    out += '\\';  // the next character is read as an ordinary one
  }
  return out;
}

char16_t PDFDocEncodingToWide(uint8_t C) {
  static constexpr char16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                       0x02DD, 0x02DB, 0x02DA, 0x02DC};
  static constexpr char16_t kHigh[33] = {
      0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
      0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
      0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};
  if (C >= 0x18 && C <= 0x1F) return kLow[C - 0x18];
  // The table runs one past 0x9F because 0xA0 is the euro sign in this encoding, not the no-break
  // space of Latin-1.
  if (C >= 0x80 && C <= 0xA0) return kHigh[C - 0x80];
  return C;  // ASCII and Latin-1; the unassigned codes keep their value
}

// The byte order mark is optional and dropped. Surrogate pairs pass through as two units.
std::u16string UTF16BEToWide(const std::string& Bytes) {
  size_t i = 0;
  if (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE &&
      static_cast<uint8_t>(Bytes[1]) == 0xFF)
    i = 2;
  std::u16string out;
  out.reserve((Bytes.size() - i + 1) / 2);
  for (; i + 1 < Bytes.size(); i += 2)
    out.push_back(static_cast<char16_t>((static_cast<uint8_t>(Bytes[i]) << 8) |
                                        static_cast<uint8_t>(Bytes[i + 1])));
  // An odd last byte becomes a character by itself: 00 41 42 gives U+0041 and U+0042.
  if (i < Bytes.size()) out.push_back(static_cast<uint8_t>(Bytes[i]));
  return out;
}

std::u16string HexTextToWide(const std::string& Hex) {
  // Without the mark the digits are bytes of ANSI text. HexTextToAnsi makes the same test and
  // calls back here only when the mark is present, so the two cannot loop.
  if (!StartsWithFEFF(Hex)) return AnsiToWide(HexTextToAnsi(Hex));
  std::u16string out;
  uint32_t unit = 0;
  int have = 0;
  auto flush = [&] {
    if (have == 0) return;
    while (have < 4) unit <<= 4, ++have;  // a short last group is padded with zeros
    // The leading mark was already skipped; further ones inside the text are dropped too.
    if (unit != 0xFEFF) out.push_back(static_cast<char16_t>(unit));
    unit = 0;
    have = 0;
  };
  for (size_t i = 4; i < Hex.size(); ++i) {
    int d = kvHexDigitValue(Hex[i]);
    if (d >= 0) {
      unit = unit << 4 | static_cast<uint32_t>(d);
      if (++have == 4) flush();
    } else if (Hex[i] == '.' && have == 0) {
      out.push_back(u'.');
    }
    // white space and other characters between digits are skipped
  }
  flush();
  return out;
}

namespace {

// Digit pairs from the start (odd length: a leading "0"); stops at the first
// pair that is not hex.
std::string HexPairsToBytes(const std::string& Hex) {
  // Unlike HexTextToBytes, which drops an odd last digit and skips characters that are not hex,
  // this pads in front: "ABC" reads as 0A BC, not AB.
  std::string s = Hex.size() % 2 ? "0" + Hex : Hex;
  std::string out;
  out.reserve(s.size() / 2);
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    int h = kvHexDigitValue(s[i]), l = kvHexDigitValue(s[i + 1]);
    if (h < 0 || l < 0) break;
    out.push_back(static_cast<char>(h << 4 | l));
  }
  return out;
}

}  // namespace

std::u16string HexToWideText(const std::string& Hex) {
  if (StartsWithFEFF(Hex)) return HexTextToWide(Hex);
  std::string bytes = HexPairsToBytes(Hex);
  std::u16string out;
  out.reserve(bytes.size());
  // Bytes are widened by value, so 0x80 becomes U+0080; HexTextToWide would send the same byte
  // through the ANSI code page.
  for (unsigned char c : bytes) out.push_back(c);
  return out;
}

std::string HexToAnsiText(const std::string& Hex) {
  if (StartsWithFEFF(Hex)) return WideToAnsi(HexTextToWide(Hex));
  return HexPairsToBytes(Hex);
}

// More lenient than HexToAnsiText when there is no FEFF: "41x42y" gives "AB" here, while that one
// stops at the bad pair and returns "A".
std::string HexTextToAnsi(const std::string& Hex) {
  if (StartsWithFEFF(Hex)) return HexToAnsiText(Hex);
  std::vector<uint8_t> b = HexTextToBytes(Hex);
  return std::string(b.begin(), b.end());
}

// Decodes a string as it stands in a PDF, with or without its delimiters. Escapes go first, then
// the delimiters, then the encoding is chosen: FEFF in hex digits, raw UTF-16 with its mark, or
// the PDF encoding.
std::u16string PDFTextToWide(const std::string& Text) {
  if (Text.empty() || Text == "()" || Text == "<>") return {};
  std::string s = UnescapePDFString(Text);
  bool hexDelimited = false;
  if (!s.empty() && (s[0] == '(' || s[0] == '<')) {
    hexDelimited = s[0] == '<';
    // The last character is dropped without a look at what it is, so an opening delimiter is
    // expected to have its closing one.
    s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
  }
  if (StartsWithFEFF(s)) return HexTextToWide(s);
  // A hexadecimal string holds the bytes of its digit pairs.
  if (hexDelimited) {
    // HexTextToBytes leaves out an odd last digit. It is added below only when the string holds
    // nothing but digits and white space: "<414>" gives 41 40.
    std::vector<uint8_t> b = HexTextToBytes(s);
    if (s.find_first_not_of("0123456789abcdefABCDEF \t\r\n\f") == std::string::npos) {
      // An odd last digit counts as followed by 0.
      size_t digits =
          std::count_if(s.begin(), s.end(), [](char c) { return kvHexDigitValue(c) >= 0; });
      if (digits % 2) {
        auto last =
            std::find_if(s.rbegin(), s.rend(), [](char c) { return kvHexDigitValue(c) >= 0; });
        b.push_back(static_cast<uint8_t>(kvHexDigitValue(*last) << 4));
      }
    }
    s.assign(b.begin(), b.end());
  }
  // Hex input also arrives here when white space splits the mark: "<FE FF 00 41>" fails the FEFF
  // test above, but its decoded bytes start with 0xFE 0xFF and give "A".
  if (s.size() >= 2 && static_cast<uint8_t>(s[0]) == 0xFE && static_cast<uint8_t>(s[1]) == 0xFF) {
    std::u16string out;
    out.reserve(s.size() / 2);
    size_t i = 2;
    while (i < s.size()) {
      if (s[i] == '.' && i + 1 < s.size()) {  // a "." at the start of a pair is skipped
        ++i;
        continue;
      }
      if (i + 1 < s.size()) {
        out.push_back(static_cast<char16_t>((static_cast<uint8_t>(s[i]) << 8) |
                                            static_cast<uint8_t>(s[i + 1])));
        i += 2;
      } else {
        out.push_back(static_cast<uint8_t>(s[i]));
        ++i;
      }
    }
    return out;
  }
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(PDFDocEncodingToWide(c));
  return out;
}

// "A" gives "FEFF0041". HexTextToWide reads the result back, apart from any U+FEFF inside the
// text, which it drops.
std::string WideToUTF16BEHex(const std::u16string& Text) {
  std::string out = "FEFF";
  out.reserve(4 + Text.size() * 4);
  for (char16_t c : Text) {
    out += kvHexDigits[(c >> 12) & 0xF];
    out += kvHexDigits[(c >> 8) & 0xF];
    out += kvHexDigits[(c >> 4) & 0xF];
    out += kvHexDigits[c & 0xF];
  }
  return out;
}

std::string BufferToHex(const void* Buffer, int32_t Count) {
  std::string out;
  // A null buffer or a count of zero or less gives an empty string.
  if (!Buffer || Count <= 0) return out;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  out.reserve(static_cast<size_t>(Count) * 2);
  for (int32_t i = 0; i < Count; ++i) {
    out += kvHexDigits[p[i] >> 4];
    out += kvHexDigits[p[i] & 0xF];
  }
  return out;
}

std::string AnsiToHex(const std::string& Text) {
  return BufferToHex(Text.data(), static_cast<int32_t>(Text.size()));
}

std::vector<uint8_t> HexTextToBytes(const std::string& Hex) {
  std::vector<uint8_t> out;
  out.reserve(Hex.size() / 2);
  // The first digit of a pair waits here, -1 meaning none, so separators may even fall inside a
  // pair: "4 1" gives 0x41.
  int high = -1;
  for (char c : Hex) {
    int d = kvHexDigitValue(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  return out;
}

bool HexTextToByte(const std::string& Text, uint8_t& Value) {
  // IsHexText is true for empty text, so emptiness needs its own test.
  if (Text.empty() || !IsHexText(Text)) return false;
  uint32_t v = 0;
  for (char c : Text) {
    v = v << 4 | static_cast<uint32_t>(kvHexDigitValue(c));
    // The limit is on the value, not the length: "0041" is accepted as 0x41 while "100" fails.
    // Value is left alone on failure.
    if (v > 0xFF) return false;
  }
  Value = static_cast<uint8_t>(v);
  return true;
}

bool IsHexText(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return kvHexDigitValue(c) >= 0; });
}

uint8_t OctalTextToByte(const std::string& Text) {
  // Invalid text returns 0, the same as a real zero. Three digits may exceed a byte, and the low
  // eight bits are kept: "777" gives 255.
  if (Text.empty() || Text.size() > 3 || !IsOctalText(Text)) return 0;
  int v = 0;
  for (char c : Text) v = v * 8 + (c - '0');
  return static_cast<uint8_t>(v & 0xFF);
}

bool IsOctalText(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '7'; });
}

bool IsPDFWhiteSpace(int32_t Code) {
  return Code == 0 || Code == 9 || Code == 10 || Code == 12 || Code == 13 || Code == 32;
}

// Start counts from 1, and smaller values mean 1. Spaces are skipped in front of the line but do
// not end it, whereas a tab does: "  ab cd\tx" gives "ab cd".
std::string ExtractLineFrom(const std::string& Text, int32_t Start) {
  size_t i = Start < 1 ? 0 : static_cast<size_t>(Start) - 1;
  auto skip = [](char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  auto stop = [](char c) { return c == 0 || c == '\t' || c == '\n' || c == '\r'; };
  while (i < Text.size() && skip(Text[i])) ++i;
  size_t b = i;
  while (i < Text.size() && !stop(Text[i])) ++i;
  return b < Text.size() ? Text.substr(b, i - b) : std::string();
}

std::string ReplaceAllText(const std::string& Text, const std::string& Pattern,
                           const std::string& Replacement) {
  // An empty pattern would match everywhere.
  if (Pattern.empty()) return Text;
  const size_t m = Pattern.size();
  if (Replacement.find(Pattern) != std::string::npos) {
    // Rescanning would never end: replace the original occurrences once.
    std::string out;
    size_t pos = 0;
    for (size_t f; (f = Text.find(Pattern, pos)) != std::string::npos; pos = f + m)
      out.append(Text, pos, f - pos).append(Replacement);
    return out.append(Text, pos);
  }
  // Characters are moved to the output one at a time; whenever the output ends
  // with the pattern, that occurrence is the leftmost one of the text as it now
  // stands, and its replacement is fed back in front of the rest. The work is
  // bounded so that a pathological pattern cannot run away.
  std::string out;
  out.reserve(Text.size());
  std::string pending;  // characters still to feed, in reverse order
  // Stored reversed so that taking the next character is a cheap pop_back; whatever is pushed onto
  // it must be reversed as well.
  pending.assign(Text.rbegin(), Text.rend());
  uint64_t budget = 64ull * (Text.size() + Replacement.size() + 1) + (1u << 20);
  while (!pending.empty()) {
    out.push_back(pending.back());
    pending.pop_back();
    if (out.size() >= m && out.compare(out.size() - m, m, Pattern) == 0) {
      out.resize(out.size() - m);
      // Each replacement costs its length plus one. Once the budget is spent, this last
      // replacement is written and the remaining text is appended below without further matching.
      if (budget < Replacement.size() + 1) {
        out.append(Replacement);
        break;
      }
      budget -= Replacement.size() + 1;
      pending.append(Replacement.rbegin(), Replacement.rend());
      // The output before the occurrence may combine with the replacement:
      // feed back its last m - 1 characters too.
      size_t back = std::min(out.size(), m - 1);
      // Pushed after the replacement so that it is read before it. With "ab" replaced by nothing,
      // "aabb" first leaves "a" in the output; fed back, it meets the last "b" and the result is
      // empty.
      pending.append(out.rbegin(), out.rbegin() + static_cast<std::ptrdiff_t>(back));
      out.resize(out.size() - back);
    }
  }
  out.append(pending.rbegin(), pending.rend());
  return out;
}

// ---- dates ----

void ParsePDFDate(const std::string& Text, TkvDateRecord& Date) {
  size_t p = Text.find("D:");
  // Date keeps its earlier contents when there is no "D:".
  if (p == std::string::npos) return;
  std::string s = Text.substr(p + 2);
  // Fields in order with their widths; reading stops at the first field that
  // is missing or holds a time-zone mark.
  static constexpr int kWidth[6] = {4, 2, 2, 2, 2, 2};
  // Month and day default to 1, the rest to 0, so "D:202407" reads as 1 July 2024, 00:00:00.
  int values[6] = {0, 1, 1, 0, 0, 0};
  size_t pos = 0;
  for (int f = 0; f < 6; ++f) {
    if (pos + kWidth[f] > s.size()) break;
    std::string part = s.substr(pos, kWidth[f]);
    if (part.find_first_of("+-Z'") != std::string::npos) break;
    values[f] = PDFStrToInt(part);
    pos += kWidth[f];
  }
  // Each part is checked by itself and falls back to its default; the day is not compared with the
  // length of the month.
  if (values[1] < 1 || values[1] > 12) values[1] = 1;
  if (values[2] < 1 || values[2] > 31) values[2] = 1;
  if (values[3] < 0 || values[3] > 23) values[3] = 0;
  if (values[4] < 0 || values[4] > 59) values[4] = 0;
  if (values[5] < 0 || values[5] > 59) values[5] = 0;
  Date.Year = static_cast<uint16_t>(values[0]);
  Date.Month = static_cast<uint16_t>(values[1]);
  Date.Day = static_cast<uint16_t>(values[2]);
  Date.Hour = static_cast<uint16_t>(values[3]);
  Date.Minute = static_cast<uint16_t>(values[4]);
  Date.Second = static_cast<uint16_t>(values[5]);
}

// Writes no time zone. 1 July 2024 at midnight gives "D:20240701000000".
std::string FormatPDFDate(const TkvDateRecord& Date) {
  auto two = [](uint16_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
  return "D:" + std::to_string(Date.Year) + two(Date.Month) + two(Date.Day) + two(Date.Hour) +
         two(Date.Minute) + two(Date.Second);
}

// ---- streams and others ----

int64_t FindTextInStream(TStream& Stream, const std::u16string& Text, int64_t StartOffset) {
  if (Text.empty()) return 0;
  std::string needle;
  needle.reserve(Text.size());
  for (char16_t c : Text) needle.push_back(static_cast<char>(c & 0xFF));
  const size_t keep = needle.size() - 1 + 2;  // overlap, and two bytes in front of a match
  std::string window;
  int64_t windowBase = 0;  // offset of window[0] relative to StartOffset
  std::vector<char> chunk(64 * 1024);
  // The searcher holds iterators into needle, which must therefore stay unchanged during the loop.
  std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  Stream.Seek(std::max<int64_t>(StartOffset, 0), soBeginning);
  int64_t result = 0;
  size_t from = 0;  // window index where the search resumes
  for (;;) {
    int64_t got = Stream.Read(chunk.data(), static_cast<int64_t>(chunk.size()));
    if (got <= 0) break;
    window.append(chunk.data(), static_cast<size_t>(got));
    auto it =
        std::search(window.begin() + static_cast<std::ptrdiff_t>(from), window.end(), searcher);
    if (it != window.end()) {
      size_t at = static_cast<size_t>(it - window.begin());
      result = windowBase + static_cast<int64_t>(at) + 1;
      // For a word starting with "e", the line break in front belongs to the match: in
      // "ab\r\nendstream" the word is at 5 and the result is 3, the position of the "\r".
      if (needle[0] == 'e' && at >= 1 && window[at - 1] == '\n') {
        --result;
        if (at >= 2 && window[at - 2] == '\r') --result;
      }
      break;
    }
    // Keeps just enough for a match cut by the chunk border and for the line break before it.
    // windowBase grows by what is dropped, so positions stay right.
    if (window.size() > keep) {
      size_t drop = window.size() - keep;
      window.erase(0, drop);
      windowBase += static_cast<int64_t>(drop);
    }
    // Older positions were already searched; only a match ending in the next chunk is still
    // possible, and that starts within the last needle.size() - 1 bytes.
    from = window.size() >= needle.size() ? window.size() - (needle.size() - 1) : 0;
  }
  Stream.Seek(0, soEnd);
  return result;
}

// The position counts from 1, and 0 means there is no ">".
int64_t FindGreaterThanInStream(TMemoryStream& Stream) {
  const auto& b = Stream.Bytes();
  const void* p = b.empty() ? nullptr : std::memchr(b.data(), '>', b.size());
  return p ? static_cast<const uint8_t*>(p) - b.data() + 1 : 0;
}

// Follows the MurmurHash2 scheme. The seed is mixed with the low 32 bits of the size, and the
// whole stream is hashed whatever its current position.
uint32_t HashStreamContent(TStream& Stream, uint32_t Seed) {
  constexpr uint32_t m = 0x5BD1E995;
  int64_t saved = Stream.GetPosition();
  uint32_t len = static_cast<uint32_t>(Stream.GetSize());
  uint32_t h = Seed ^ len;
  Stream.Seek(0, soBeginning);
  std::vector<uint8_t> buf(64 * 1024);  // a multiple of 4: only the last chunk has a tail
  uint8_t tail[3];
  size_t tailLen = 0;
  for (;;) {
    int64_t got = Stream.Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (got <= 0) break;
    size_t n = static_cast<size_t>(got), i = 0;
    for (; i + 4 <= n; i += 4) {
      // Assembling the word byte by byte gives the same hash on machines of either byte order.
      uint32_t k = uint32_t(buf[i]) | uint32_t(buf[i + 1]) << 8 | uint32_t(buf[i + 2]) << 16 |
                   uint32_t(buf[i + 3]) << 24;
      k *= m;
      k ^= k >> 24;
      k *= m;
      h *= m;
      h ^= k;
    }
    tailLen = n - i;
    std::memcpy(tail, buf.data() + i, tailLen);
    // A chunk that is not full is taken as the last one. After a full chunk tailLen is 0, so a
    // size that is an exact multiple of the buffer ends with no tail.
    if (n < buf.size()) break;
  }
  // The cases fall through so that all leftover bytes are mixed in before the single
  // multiplication.
  switch (tailLen) {
    case 3:
      h ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= tail[0];
      h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  Stream.Seek(saved, soBeginning);
  return h;
}

// Splits "CN=Test [0A1F]" into "CN=Test" and the bytes 0A 1F. The last "[" counts, so brackets
// inside the subject survive; text not ending in a bracketed part is all subject, with an empty
// serial.
std::pair<std::string, std::vector<uint8_t>> SplitSubjectAndSerial(const std::string& Text) {
  std::pair<std::string, std::vector<uint8_t>> r;
  size_t open = Text.rfind('[');
  if (Text.empty() || Text.back() != ']' || open == std::string::npos) {
    r.first = Text;
    return r;
  }
  // Also drops the one character before the bracket, normally a space, without checking it.
  r.first = Text.substr(0, open > 0 ? open - 1 : 0);
  auto upperHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  // Both digits must lie before the closing bracket, so a single leftover digit is ignored;
  // lower-case digits end the serial.
  for (size_t i = open + 1; i + 1 < Text.size() - 1; i += 2) {
    if (!upperHex(Text[i]) || !upperHex(Text[i + 1])) break;
    r.second.push_back(
        static_cast<uint8_t>(kvHexDigitValue(Text[i]) << 4 | kvHexDigitValue(Text[i + 1])));
  }
  return r;
}

}  // namespace vellumo
