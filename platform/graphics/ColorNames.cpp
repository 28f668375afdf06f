/*
 * Converts colours to text and back through one table that pairs colour values with their names.
 * ColorToString searches the table by value and IdentToColor searches it by name, both from the
 * top, and StringToColor tries the name search before it reads a number. The hexadecimal text that
 * ColorToString writes for a colour without a name is read back by StringToColor to the same 32
 * bits.
 */
#include "platform/graphics/ColorNames.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vellumo {

namespace {

struct TColorName {
  TColor Color;
  const char* Name;
};

// The standard colours, then the system colours by index.
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clSystemColor | 26, "clHotLight"},
    {clSystemColor | 27, "clGradientActiveCaption"},
    {clSystemColor | 28, "clGradientInactiveCaption"},
    {clSystemColor | 29, "clMenuHighlight"},
    {clSystemColor | 30, "clMenuBar"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

// Equal lengths are settled first, so one counter can index both views. The casts keep toupper
// defined for bytes above 127, which are negative where char is signed.
bool SameName(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(A[i])) !=
        std::toupper(static_cast<unsigned char>(B[i])))
      return false;
  return true;
}

}  // namespace

std::string ColorToString(TColor Color) {
  for (const TColorName& n : kColorNames)
    if (n.Color == Color) return n.Name;
  // The dollar sign, eight digits and the terminator take 10 of the 16 bytes: 0x123456 becomes
  // "$00123456".
  char buf[16];
  std::snprintf(buf, sizeof buf, "$%.8X", static_cast<unsigned>(Color));
  return buf;
}

std::optional<TColor> IdentToColor(const std::string& Name) {
  for (const TColorName& n : kColorNames)
    if (SameName(n.Name, Name)) return n.Color;
  return std::nullopt;
}

TColor StringToColor(const std::string& S) {
  if (std::optional<TColor> c = IdentToColor(S)) return *c;
  std::string_view v = S;
  bool negative = false;
  // The sign comes before the base prefix: "-$10" is minus sixteen, while "$-10" fails later at
  // the minus sign.
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  // A lone sign, "$" or "0x" has no digits left and ends here. The limit of 16 counts leading
  // zeros too.
  if (v.empty() || v.size() > 16) throw EConvertError("'" + S + "' is not a valid colour");
  uint64_t value = 0;
  for (char ch : v) {
    int d = std::isdigit(static_cast<unsigned char>(ch))
                ? ch - '0'
                : (base == 16 && std::isxdigit(static_cast<unsigned char>(ch))
                       ? std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10
                       : -1);
    if (d < 0) throw EConvertError("'" + S + "' is not a valid colour");
    value = value * base + d;
    // Testing after each digit keeps value below 2^32 before the next multiplication, so the
    // 64-bit arithmetic cannot wrap.
    if (value > 0xFFFFFFFFull) throw EConvertError("'" + S + "' is not a valid colour");
  }
  uint32_t bits = static_cast<uint32_t>(value);
  // Unsigned subtraction gives the two's complement pattern: "-1" becomes 0xFFFFFFFF.
  if (negative) bits = 0u - bits;
  return static_cast<TColor>(bits);
}

}  // namespace vellumo
