/*
 * Expands a pattern in one pass from left to right and turns doubles into text and back. Each
 * placeholder is read in the order index, minus sign, width, precision, letter; its text is built
 * from the argument, then padded and appended. A running argument position carries over from one
 * placeholder to the next. Malformed input of either kind ends in EConvertError.
 */
#include "platform/rtl/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vellumo {

namespace {

[[noreturn]] void Bad(std::u16string_view Pattern) {
  std::string s;
  // The exception text is narrow, so characters beyond ASCII show as question marks.
  for (char16_t c : Pattern) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  throw EConvertError("Format '" + s + "' invalid or incompatible with argument");
}

std::u16string Digits(int64_t V) {
  std::u16string out;
  const bool neg = V < 0;
  // Negating as unsigned gives the lowest int64_t its magnitude without signed overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
  do {
    out.insert(out.begin(), static_cast<char16_t>(u'0' + u % 10));
    u /= 10;
  } while (u);
  if (neg) out.insert(out.begin(), u'-');
  return out;
}

}  // namespace

std::u16string Format(std::u16string_view P, const std::vector<TFormatArg>& Args) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < P.size(); ++i) {
    if (P[i] != u'%') {
      out.push_back(P[i]);
      continue;
    }
    if (++i >= P.size()) Bad(P);
    if (P[i] == u'%') {
      out.push_back(u'%');
      continue;
    }
    auto number = [&](int64_t& V) {
      bool any = false;
      V = 0;
      while (i < P.size() && P[i] >= u'0' && P[i] <= u'9') {
        V = V * 10 + (P[i] - u'0');
        // Checked at every digit, so V cannot overflow and padding stays at a million characters
        // or fewer.
        if (V > 1000000) Bad(P);
        ++i;
        any = true;
      }
      return any;
    };
    int64_t n = 0;
    const size_t start = i;
    // Leading digits are an index only if a colon follows; otherwise i goes back and they are read
    // again as the width. "%2:s" sets next to 2, "%4d" gives width 4.
    if (number(n) && i < P.size() && P[i] == u':') {
      next = static_cast<size_t>(n);
      ++i;
    } else {
      i = start;
    }
    bool left = false;
    if (i < P.size() && P[i] == u'-') {
      left = true;
      ++i;
    }
    int64_t width = 0, prec = -1;
    number(width);
    if (i < P.size() && P[i] == u'.') {
      ++i;
      if (!number(prec)) Bad(P);
    }
    if (i >= P.size() || next >= Args.size()) Bad(P);
    const TFormatArg& a = Args[next++];
    std::u16string text;
    // Setting this bit folds capitals, so "%S" and "%D" work too.
    switch (P[i] | 0x20) {
      case u's':
        if (!a.IsText) Bad(P);
        text = a.Text;
        if (prec >= 0 && static_cast<size_t>(prec) < text.size())
          text.resize(static_cast<size_t>(prec));
        break;
      case u'd':
        if (a.IsText) Bad(P);
        text = Digits(a.Number);
        if (prec >= 0) {
          const bool neg = a.Number < 0;
          // The sign is not counted as a digit: -5 with precision 3 becomes "-005".
          size_t digits = text.size() - (neg ? 1 : 0);
          if (static_cast<size_t>(prec) > digits)
            text.insert(neg ? 1 : 0, static_cast<size_t>(prec) - digits, u'0');
        }
        break;
      default:
        Bad(P);
    }
    if (static_cast<size_t>(width) > text.size()) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (left)
        text.append(pad, u' ');
      else
        text.insert(0, pad, u' ');
    }
    out += text;
  }
  return out;
}

std::string FloatToStr(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15G", Value);
  return buf;
}

double StrToFloat(std::string_view S) {
  double v = 0;
  const char* b = S.data();
  const char* e = b + S.size();
  while (b < e && *b == ' ') ++b;
  while (e > b && e[-1] == ' ') --e;
  // from_chars takes no leading plus sign, so it is skipped here.
  if (b < e && *b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e || b == e)
    throw EConvertError("'" + std::string(S) + "' is not a valid floating point value");
  return v;
}

}  // namespace vellumo
