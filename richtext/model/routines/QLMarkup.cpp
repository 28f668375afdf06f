/*
 * Builds the pieces of markup that document writers put out, and takes URLs and paths apart. Small
 * templates in the unnamed namespaces do the text work for both byte and UTF-16 strings, and the
 * public A and W routines wrap them. The escaping, colour, number and font routines build on one
 * another, so a change in an inner one shows up in several formats. Font tags come from pairs of
 * open and close calls that must be given matching arguments. Apart from one locale object,
 * nothing is kept between calls.
 */
#include "richtext/model/routines/QLMarkup.h"

#include <locale.h>
#include <wctype.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

namespace {

// Makes one pass from left to right and resumes behind the inserted text. A replacement that
// contains the pattern, such as an ampersand turned into its entity, is therefore not matched
// again.
template <typename S>
void ReplaceAll(S& Text, const S& Pattern, const S& Replacement) {
  if (Pattern.empty()) return;
  for (size_t at = Text.find(Pattern); at != S::npos;
       at = Text.find(Pattern, at + Replacement.size())) {
    Text.replace(at, Pattern.size(), Replacement);
  }
}

// Replaces until no match is left, including matches that a replacement creates. With two blanks
// as the pattern and an nbsp entity plus a blank as the replacement, three blanks become two
// entities and one blank.
template <typename S>
void ReplaceRepeated(S& Text, const S& Pattern, const S& Replacement) {
  // A replacement that contains the pattern would always leave a new match behind and the loop
  // would not end, so that case gets a single pass.
  if (Pattern.empty() || Replacement.find(Pattern) != S::npos)
    return ReplaceAll(Text, Pattern, Replacement);
  // Searching again from just before the last replacement finds every new occurrence the
  // replacement made together with what precedes it, without going back to the start.
  size_t from = 0;
  for (size_t at; (at = Text.find(Pattern, from)) != S::npos;) {
    Text.replace(at, Pattern.size(), Replacement);
    // A new match can begin at most Pattern.size() - 1 units before the replacement. For a pattern
    // of 2 found at 6 the search resumes at 5.
    from = at >= Pattern.size() ? at - Pattern.size() + 1 : 0;
  }
}

// An empty Add changes nothing and an empty Text gets no separator in front, so callers can append
// optional parts without testing them.
template <typename S>
void AppendWithSeparator(S& Text, const S& Add, const S& Separator) {
  if (Text.empty())
    Text = Add;
  else if (!Add.empty())
    Text += Separator + Add;
}

// Turns one byte into one unit without decoding, so it suits ASCII input only, such as the digits
// and hex strings passed to it here.
std::u16string Widen(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// Leaves letters outside A to Z alone and does not depend on the locale, so URL schemes and font
// names compare the same on all systems.
char16_t LowerAscii(char16_t C) { return C >= u'A' && C <= u'Z' ? char16_t(C + 32) : C; }

std::u16string LowerAscii(std::u16string S) {
  for (char16_t& c : S) c = LowerAscii(c);
  return S;
}

bool StartsWith(const std::u16string& S, std::u16string_view P) {
  return S.size() >= P.size() && std::u16string_view(S).substr(0, P.size()) == P;
}

// Escapes, scanning from the end, each code unit below 128 that Needs selects.
template <typename Pred>
std::u16string EncodeUnits(std::u16string S, Pred Needs) {
  // Going backwards keeps the indexes still to be visited valid while the string grows, and the
  // percent sign of a new escape is never looked at again.
  for (size_t i = S.size(); i-- > 0;) {
    char16_t c = S[i];
    if (c >= 128 || !Needs(c)) continue;
    // Room for the percent sign, two digits and the terminating zero; two digits suffice because c
    // is below 128 here.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned>(c));
    S.replace(i, 1, Widen(buf));
  }
  return S;
}

// Returns -1 for a character that is not a hex digit, which QLDecodeURL uses to tell an escape
// from a literal percent sign.
int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  return -1;
}

// Writes red first, then green and blue, two digits each. Rgb must already be a plain RGB value,
// so callers resolve system colours beforehand.
std::string Hex6(TColor Rgb, bool Upper) {
  char buf[8];
  std::snprintf(buf, sizeof buf, Upper ? "%02X%02X%02X" : "%02x%02x%02x", GetRValue(Rgb),
                GetGValue(Rgb), GetBValue(Rgb));
  return buf;
}

// Window text is written as black whatever ColorToRGB would give for it; other colours are
// resolved by ColorToRGB.
TColor HtmlRGB(TColor Color) { return Color == clWindowText ? 0 : ColorToRGB(Color); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Replacing and escaping

void QLReplaceAllA(std::string& S, const std::string& P, const std::string& R) {
  ReplaceAll(S, P, R);
}
void QLReplaceAllW(std::u16string& S, const std::u16string& P, const std::u16string& R) {
  ReplaceAll(S, P, R);
}
void QLReplaceRepeatedA(std::string& S, const std::string& P, const std::string& R) {
  ReplaceRepeated(S, P, R);
}
void QLReplaceRepeatedW(std::u16string& S, const std::u16string& P, const std::u16string& R) {
  ReplaceRepeated(S, P, R);
}

// The cast to an unsigned byte matters: where char is signed, bytes from 128 up would be negative
// and count as below 32. Tabs and line breaks are replaced as well, so handle those before
// calling.
std::string QLReplaceControlCharsA(std::string S) {
  for (char& c : S)
    if (static_cast<uint8_t>(c) < 32) c = '?';
  return S;
}

// Besides the control characters this replaces Unicode noncharacters, which a byte-wise check
// could not recognise. The length stays the same.
std::u16string QLReplaceControlCharsW(std::u16string S) {
  for (char16_t& c : S)
    if (c < 32 || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF) c = u'?';
  return S;
}

// A negative TabWidth counts as 0, which removes the tabs.
std::string QLReplaceTabsWithSpacesA(const std::string& S, int32_t TabWidth) {
  std::string out;
  for (char c : S) {
    if (c == '\t')
      out.append(static_cast<size_t>(std::max(TabWidth, 0)), ' ');
    else
      out += c;
  }
  return out;
}

std::string QLReplaceTabsWithSpacesW(const std::string& Raw, int32_t TabWidth) {
  std::string out;
  for (size_t i = 0; i + 1 < Raw.size(); i += 2) {
    // Both bytes have to be compared, since a unit such as U+0109 also has 9 as its low byte. The
    // explicit length 2 below is needed because the literal contains a zero byte.
    if (Raw[i] == '\t' && Raw[i + 1] == 0) {
      for (int32_t k = 0; k < TabWidth; ++k) out.append(" \0", 2);
    } else {
      out.append(Raw, i, 2);
    }
  }
  // An odd last byte belongs to no unit and is passed on unchanged.
  if (Raw.size() % 2) out += Raw.back();
  return out;
}

// The test for units below 128 comes before the cast, because U+0141 cut down to a char would look
// like "A".
void QLReplaceCharsInSetW(std::u16string& S, char16_t Ch, const std::string& CharSet) {
  for (char16_t& c : S)
    if (c < 128 && CharSet.find(static_cast<char>(c)) != std::string::npos) c = Ch;
}

// Builds a separate string, so characters of Prefix that are themselves in CharSet get no prefix
// of their own. A backslash can thus be both the prefix and a member of the set.
void QLInsertBeforeCharsInSetA(std::string& S, const std::string& Prefix,
                               const std::string& CharSet) {
  std::string out;
  for (char c : S) {
    if (CharSet.find(c) != std::string::npos) out += Prefix;
    out += c;
  }
  S = std::move(out);
}

std::string QLBackslashesToSlashes(std::string S) {
  for (char& c : S)
    if (c == '\\') c = '/';
  return S;
}

// Replaces unit by unit, so the length is kept and a character stored as a surrogate pair gives
// two underscores. A leading digit stays as it is.
std::u16string QLMakeIdentifier(std::u16string S) {
  // Created on the first call and kept for the life of the program. If the system lacks this
  // locale the pointer is null, and only ASCII letters and digits survive the loop below.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  for (char16_t& c : S) {
    const bool alnum = utf8 ? iswalnum_l(static_cast<wint_t>(c), utf8) != 0
                            : (c < 128 && std::isalnum(static_cast<unsigned char>(c)));
    if (!alnum || (c >= 0xD800 && c <= 0xDFFF)) c = u'_';
  }
  return S;
}

void QLAppendWithSeparatorA(std::string& S, const std::string& Add, const std::string& Sep) {
  AppendWithSeparator(S, Add, Sep);
}
void QLAppendWithSeparatorW(std::u16string& S, const std::u16string& Add,
                            const std::u16string& Sep) {
  AppendWithSeparator(S, Add, Sep);
}

// ---------------------------------------------------------------------------------------
// HTML and XML

namespace {

// The ampersand has to go first; otherwise the ampersands of the entities written for the angle
// brackets would be escaped a second time.
template <typename S>
void EscapeBasics(S& Text) {
  using C = typename S::value_type;
  ReplaceAll(Text, S(1, C('&')), S{C('&'), C('a'), C('m'), C('p'), C(';')});
  ReplaceAll(Text, S(1, C('>')), S{C('&'), C('g'), C('t'), C(';')});
  ReplaceAll(Text, S(1, C('<')), S{C('&'), C('l'), C('t'), C(';')});
}

// Has to run after EscapeBasics, which would otherwise escape the ampersand of the entity written
// here.
template <typename S>
void EscapeQuote(S& Text) {
  using C = typename S::value_type;
  ReplaceAll(Text, S(1, C('"')), S{C('&'), C('q'), C('u'), C('o'), C('t'), C(';')});
}

// HTML collapses runs of blanks. Here all but the last blank of a run become nbsp entities, and
// the last one stays ordinary so that a line can still break there. Single blanks are untouched.
template <typename S>
void SpacePairs(S& Text) {
  using C = typename S::value_type;
  ReplaceRepeated(Text, S(2, C(' ')), S{C('&'), C('n'), C('b'), C('s'), C('p'), C(';'), C(' ')});
}

}  // namespace

std::string QLEscapeHTMLA(std::string S, bool EscapeQuotes, bool ReplaceControls) {
  EscapeBasics(S);
  if (EscapeQuotes) EscapeQuote(S);
  return ReplaceControls ? QLReplaceControlCharsA(std::move(S)) : S;
}

// With AsIs the text is returned as it came, control characters included.
std::string QLEscapeHTMLTextA(std::string S, bool AsIs, bool LastSpaceAsNbsp) {
  if (AsIs) return S;
  EscapeBasics(S);
  SpacePairs(S);
  // SpacePairs leaves the last blank of a run ordinary, so this step must follow it. Two blanks at
  // the end of the text come out as two nbsp entities.
  if (LastSpaceAsNbsp && !S.empty() && S.back() == ' ') S.replace(S.size() - 1, 1, "&nbsp;");
  return QLReplaceControlCharsA(std::move(S));
}

std::u16string QLEscapeHTMLW(std::u16string S) {
  EscapeBasics(S);
  SpacePairs(S);
  EscapeQuote(S);
  return QLReplaceControlCharsW(std::move(S));
}

// Leaves runs of blanks alone, unlike QLEscapeHTMLW, because nbsp is not an entity that XML
// predefines.
std::u16string QLEscapeXMLW(std::u16string S) {
  EscapeBasics(S);
  EscapeQuote(S);
  return QLReplaceControlCharsW(std::move(S));
}

// Control characters are replaced while the text is still UTF-16, where noncharacters can be seen,
// so the byte routine is told not to do it. Escaping after the conversion works because the
// escaped characters are ASCII and never occur inside a multi-byte UTF-8 sequence.
std::string QLXMLTextToUTF8(const std::u16string& S) {
  return QLEscapeHTMLA(WideToUtf8(QLReplaceControlCharsW(S)), false, false);
}

std::string QLXMLAttrTextToUTF8(const std::u16string& S) {
  return QLEscapeHTMLA(WideToUtf8(QLReplaceControlCharsW(S)), true, false);
}

// Escapes for XML first and percent-encodes second. The second step adds only percent signs and
// hex digits, so nothing needs escaping again. A quote is already an entity by then and is not
// percent-encoded.
std::string QLURLToXMLAttrUTF8(const std::u16string& S, bool OnlyBlanks) {
  std::u16string t = QLEscapeXMLW(QLReplaceControlCharsW(S));
  return WideToUtf8(OnlyBlanks ? QLEncodeBlanksInURL(std::move(t))
                               : QLEncodeURLChars(std::move(t)));
}

// ---------------------------------------------------------------------------------------
// Attributes

std::u16string QLFormatHintAttribute(TQLSaveFormat Kind, const std::u16string& Hint) {
  // An empty hint yields no attribute at all, not one with an empty value.
  if (Hint.empty()) return {};
  switch (Kind) {
    case qlsfHTML:
      return u"title=\"" + QLEscapeHTMLW(Hint) + u"\"";
    // The hint stands between double quotes as a field argument, so a double quote inside it would
    // end the argument early; an apostrophe takes its place.
    case qlsfRTF: {
      std::u16string h = Hint;
      for (char16_t& c : h)
        if (c == u'"') c = u'\'';
      return u"\\o \"" + h + u"\"";
    }
    case qlsfDocX:
      return u"w:tooltip=\"" + QLEscapeXMLW(Hint) + u"\"";
    default:
      return Hint;
  }
}

// Goes directly before the closing angle bracket of an empty element, and brings its own leading
// blank.
std::string QLXHTMLEmptyTagEnd(TQLSaveOptions O) { return O.Has(qlsoXHTML) ? " /" : ""; }

std::string QLXHTMLBoolAttr(const std::string& Name, TQLSaveOptions O) {
  return O.Has(qlsoXHTML) ? Name + "=\"" + Name + "\"" : Name;
}

// XHTML requires quotes around attribute values, while plain HTML accepts a bare number: 5 gives 5
// or "5".
std::string QLHTMLIntAttrA(int32_t Value, TQLSaveOptions O) {
  std::string v = std::to_string(Value);
  return O.Has(qlsoXHTML) ? "\"" + v + "\"" : v;
}

std::u16string QLHTMLIntAttrW(int32_t Value, TQLSaveOptions O) {
  return Widen(QLHTMLIntAttrA(Value, O));
}

std::string QLHTMLQuoteAttr(const std::string& S, TQLSaveOptions O) {
  if (!O.Has(qlsoXHTML)) return S;
  // Text already in quotes is not quoted twice. The size test keeps a lone quote character from
  // passing as a quoted pair.
  if (S.size() >= 2 && S.front() == '"' && S.back() == '"') return S;
  return "\"" + S + "\"";
}

// ---------------------------------------------------------------------------------------
// Colours and numbers

std::string QLColorToOOXML(TColor Color, bool AllowAuto) {
  // With AllowAuto, "auto" leaves the choice of colour to the application that opens the document.
  if (AllowAuto && (Color == clWindowText || Color == clNone)) return "auto";
  return Hex6(ColorToRGB(Color), true);
}

// For clNone the result is empty even when Quoted is set, so no empty pair of quotes is produced.
std::string QLColorToHTMLA(TColor Color, bool Quoted) {
  if (Color == clNone) return {};
  std::string s = "#" + Hex6(HtmlRGB(Color), false);
  return Quoted ? "\"" + s + "\"" : s;
}

std::u16string QLColorToHTMLW(TColor Color, bool Quoted) {
  return Widen(QLColorToHTMLA(Color, Quoted));
}

std::string QLColorToCSS(TColor Color) {
  return Color == clNone ? "transparent" : QLColorToHTMLA(Color, false);
}

// Opacity counts in thousandths of a percent: 50000 is divided by 100000 and written as 0.5. The
// value is not clamped.
std::string QLColorToCSSRGBA(TColor Color, int32_t Opacity) {
  if (Color == clNone) return {};
  const TColor rgb = HtmlRGB(Color);
  return "rgba(" + std::to_string(GetRValue(rgb)) + "," + std::to_string(GetGValue(rgb)) + "," +
         std::to_string(GetBValue(rgb)) + "," + QLFormatFraction(Opacity / 100000.0) + ")";
}

// The two branches treat clNone differently: at full opacity it becomes "transparent", at other
// opacities the result is empty.
std::string QLColorToCSSWithOpacity(TColor Color, int32_t Opacity) {
  return Opacity == 100000 ? QLColorToCSS(Color) : QLColorToCSSRGBA(Color, Opacity);
}

std::string QLFormatFraction(double X) {
  double whole = std::trunc(X);
  auto ip = static_cast<int64_t>(whole);
  int64_t d = RoundHalfEven(std::fabs(X - whole) * 100 + 1e-19);
  // A fraction that rounds up to a whole hundredth carries into the integer part.
  if (d >= 100) ip += X < 0 ? -1 : 1, d -= 100;
  // An integer part of 0 carries no sign, so -0.25 needs its minus added here. When the decimals
  // round to nothing, as for -0.001, the result is "0".
  std::string s = (X < 0 && ip == 0 && d != 0 ? "-" : "") + std::to_string(ip);
  if (d != 0) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(d));
    s += '.';
    s += buf[0];
    if (buf[1] != '0') s += buf[1];
  }
  return s;
}

// Maps points to the seven HTML font sizes, taking the next step up for sizes in between: 11 gives
// 3, and sizes above 24 give 7. Zero and negative sizes give 1.
int32_t QLGetHTMLFontSize(int32_t Size) {
  if (Size <= 8) return 1;
  if (Size <= 10) return 2;
  if (Size <= 12) return 3;
  if (Size <= 14) return 4;
  if (Size <= 18) return 5;
  if (Size <= 24) return 6;
  return 7;
}

// Charset numbers without a case give an empty string, so callers have to check before writing a
// charset declaration.
std::string QLCharsetToHTMLCharsetName(uint8_t Charset) {
  switch (Charset) {
    case 0:
      return "Windows-1252";
    case 128:
      return "shift_jis";
    case 129:
      return "EUC-KR";
    case 130:
      return "CP1361";
    case 134:
      return "gb2312";
    case 136:
      return "big5";
    case 161:
      return "Windows-1253";
    case 162:
      return "Windows-1254";
    case 163:
      return "Windows-1258";
    case 177:
      return "Windows-1255";
    case 178:
      return "Windows-1256";
    case 186:
      return "Windows-1257";
    case 204:
      return "Windows-1251";
    case 222:
      return "Windows-874";
    case 238:
      return "Windows-1250";
    case 255:
      return "ascii";
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------
// Fonts

namespace {

// Ignores case for ASCII letters only. The open and close routines both decide about the face with
// it, so they reach the same answer for the same names.
bool SameNameNoCase(const std::u16string& A, const std::u16string& B) {
  return LowerAscii(A) == LowerAscii(B);
}

// Closing tags for the styles of Has that Lacks lacks, last opened first.
std::u16string CloseStyles(TFontStyles Has, TFontStyles Lacks) {
  std::u16string s;
  if ((Has & fsStrikeOut) && !(Lacks & fsStrikeOut)) s += u"</s>";
  if ((Has & fsUnderline) && !(Lacks & fsUnderline)) s += u"</u>";
  if ((Has & fsItalic) && !(Lacks & fsItalic)) s += u"</i>";
  if ((Has & fsBold) && !(Lacks & fsBold)) s += u"</b>";
  return s;
}

// Opens bold first and strikeout last, the mirror image of CloseStyles, so tags written by the two
// nest properly. Change the order in both or in neither.
std::u16string OpenStyles(TFontStyles Has, TFontStyles Lacks) {
  std::u16string s;
  if ((Has & fsBold) && !(Lacks & fsBold)) s += u"<b>";
  if ((Has & fsItalic) && !(Lacks & fsItalic)) s += u"<i>";
  if ((Has & fsUnderline) && !(Lacks & fsUnderline)) s += u"<u>";
  if ((Has & fsStrikeOut) && !(Lacks & fsStrikeOut)) s += u"<s>";
  return s;
}

// 0 none, -1 subscript, 1 superscript.
int ScriptOf(const TCustomQLFontInfo& S) {
  // An explicit subscript or superscript type wins over VShift, of which only the sign counts.
  if (S.SubSuperScriptType == qlsssSubscript) return -1;
  if (S.SubSuperScriptType == qlsssSuperScript) return 1;
  return S.VShift < 0 ? -1 : (S.VShift > 0 ? 1 : 0);
}

// Text begins with a blank when it is not empty, so it can directly follow the name of the font
// tag.
struct TFontAttrs {
  std::u16string Text;
  bool Any = false;
};

// When Relative is set, an attribute is written only where it differs from Base; otherwise Base is
// not consulted. The close routines repeat these comparisons to decide whether a font tag was
// opened, so a new attribute must be added there too.
TFontAttrs FontAttributes(int32_t Size, TColor Color, const std::u16string& Name,
                          const TCustomQLFontInfo& Base, bool Relative, bool WithFace,
                          TQLSaveOptions O) {
  TFontAttrs a;
  if (!Relative || Size != Base.GetSize())
    a.Text += u" size=" + QLHTMLIntAttrW(QLGetHTMLFontSize(Size), O);
  if (!Relative || Color != Base.Color) a.Text += u" color=" + QLColorToHTMLW(Color, true);
  if (WithFace && (!Relative || !SameNameNoCase(Name, Base.FontName)))
    a.Text += u" face=\"" + Name + u"\"";
  a.Any = !a.Text.empty();
  return a;
}

}  // namespace

std::string QLGetFontCSS(const TFont& Font, bool WithFamily) {
  std::string s;
  if (Font.GetStyle() & fsBold) QLAppendWithSpaceA(s, "font-weight: bold;");
  if (Font.GetStyle() & fsItalic) QLAppendWithSpaceA(s, "font-style: italic;");
  // A font whose size is below 1 is described by its height in pixels instead.
  if (Font.GetSize() >= 1)
    QLAppendWithSpaceA(s, "font-size: " + std::to_string(Font.GetSize()) + "pt;");
  else
    QLAppendWithSpaceA(s, "font-size: " + std::to_string(Font.GetHeight()) + "px;");
  if (WithFamily) {
    std::u16string name = LowerAscii(Utf8ToWide(Font.GetName()));
    // These two fonts are replaced by a list of general fonts instead of being named in the
    // output.
    if (name == u"symbol" || name == u"wingdings")
      QLAppendWithSpaceA(s, "font-family: 'Arial Unicode MS', 'Lucida Sans Unicode', 'Arial';");
    else
      QLAppendWithSpaceA(s, "font-family: '" + Font.GetName() + "';");
  }
  // Underline and strikeout share one CSS property, and a second declaration would override the
  // first, so both go into a single value.
  const bool u = Font.GetStyle() & fsUnderline, st = Font.GetStyle() & fsStrikeOut;
  if (u || st)
    s += std::string(" text-decoration: ") +
         (u && st ? "underline line-through" : (u ? "underline" : "line-through")) + ";";
  return s + " color: " + QLColorToHTMLA(Font.GetColor(), false) + ";";
}

// Writes the font tag, then the style changes, then the script tag. In relative mode, italic on a
// bold base opens italic and closes bold. The script tag is written without comparing it with the
// base.
std::u16string QLGetTextStyleFontTagsOpen(const TCustomQLFontInfo& T, const TCustomQLFontInfo& B,
                                          bool Relative, TQLSaveOptions O) {
  TFontAttrs a = FontAttributes(T.GetSize(), T.Color, T.FontName, B, Relative, true, O);
  std::u16string s = a.Any ? u"<font" + a.Text + u">" : u"";
  if (Relative)
    s += CloseStyles(B.Style, T.Style) + OpenStyles(T.Style, B.Style);
  else
    s += OpenStyles(T.Style, 0);
  int script = ScriptOf(T);
  if (script < 0) s += u"<sub>";
  if (script > 0) s += u"<sup>";
  return s;
}

// Undoes QLGetTextStyleFontTagsOpen from the inside out: script, styles, font. In relative mode,
// styles of the base that were closed there are opened again here.
std::u16string QLGetTextStyleFontTagsClose(const TCustomQLFontInfo& T, const TCustomQLFontInfo& B,
                                           bool Relative) {
  std::u16string s;
  int script = ScriptOf(T);
  if (script < 0) s += u"</sub>";
  if (script > 0) s += u"</sup>";
  if (Relative)
    s += CloseStyles(T.Style, B.Style) + OpenStyles(B.Style, T.Style);
  else
    s += CloseStyles(T.Style, 0);
  // Mirrors the tests in FontAttributes. Without Relative the size is always written, so there is
  // always a font tag to close.
  if (!Relative || T.GetSize() != B.GetSize() || T.Color != B.Color ||
      !SameNameNoCase(T.FontName, B.FontName))
    s += u"</font>";
  return s;
}

// Always relative to B, and without script tags, since a TFont is compared here by size, colour,
// name and style alone.
std::u16string QLGetFontTagsOpen(const TFont& Font, const TCustomQLFontInfo& B, bool WithFace,
                                 TQLSaveOptions O) {
  TFontAttrs a = FontAttributes(Font.GetSize(), Font.GetColor(), Utf8ToWide(Font.GetName()), B,
                                true, WithFace, O);
  std::u16string s = a.Any ? u"<font" + a.Text + u">" : u"";
  return s + CloseStyles(B.Style, Font.GetStyle()) + OpenStyles(Font.GetStyle(), B.Style);
}

std::u16string QLGetFontTagsClose(const TFont& Font, const TCustomQLFontInfo& B, bool WithFace) {
  std::u16string s = CloseStyles(Font.GetStyle(), B.Style) + OpenStyles(B.Style, Font.GetStyle());
  if (Font.GetSize() != B.GetSize() || Font.GetColor() != B.Color ||
      (WithFace && !SameNameNoCase(Utf8ToWide(Font.GetName()), B.FontName)))
    s += u"</font>";
  return s;
}

// ---------------------------------------------------------------------------------------
// Office Open XML

std::string QLOOXMLBoolProp(const std::string& Name, bool Value) {
  // A false value is written out instead of being left off, so it can switch off a property
  // inherited from a style.
  return "<w:" + Name + (Value ? "/>" : " w:val=\"0\"/>");
}

// Value is inserted as it is, so text must already be escaped for an attribute, for instance by
// QLXMLAttrTextToUTF8.
std::string QLOOXMLValProp(const std::string& Name, const std::string& Value) {
  return "<w:" + Name + " w:val=\"" + Value + "\"/>";
}

std::string QLOOXMLIntProp(const std::string& Name, int32_t Value) {
  return QLOOXMLValProp(Name, std::to_string(Value));
}

std::string QLOOXMLColorProp(const std::string& Name, TColor Color) {
  return QLOOXMLValProp(Name, QLColorToOOXML(Color, true));
}

std::string QLGetOOXMLNamespaceURIs(std::initializer_list<const char*> Prefixes) {
  std::string out;
  for (const char* p : Prefixes) {
    const std::string prefix = p;
    const char* uri = nullptr;
    if (prefix == "cp")
      uri = "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
    else if (prefix == "dc")
      uri = "http://purl.org/dc/elements/1.1/";
    else if (prefix == "m")
      uri = "http://schemas.openxmlformats.org/officeDocument/2006/math";
    else if (prefix == "mc" || prefix == "ve")
      uri = "http://schemas.openxmlformats.org/markup-compatibility/2006";
    else if (prefix == "v")
      uri = "urn:schemas-microsoft-com:vml";
    else if (prefix == "w")
      uri = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
    else if (prefix == "wp")
      uri = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
    else if (prefix == "w10")
      uri = "urn:schemas-microsoft-com:office:word";
    else if (prefix == "wne")
      uri = "http://schemas.microsoft.com/office/word/2006/wordml";
    else if (prefix == "wp14")
      uri = "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing";
    else if (prefix == "wps")
      uri = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
    else if (!prefix.empty() && prefix[0] == 'o')
      uri = "urn:schemas-microsoft-com:office:office";
    else if (!prefix.empty() && prefix[0] == 'r')
      uri = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    // Unknown prefixes are skipped silently. A prefix listed twice would be declared twice, which
    // XML forbids.
    if (uri) QLAppendWithSpaceA(out, "xmlns:" + prefix + "=\"" + uri + "\"");
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// URLs and paths

bool QLIsURL(const std::u16string& S) {
  const std::u16string l = LowerAscii(S);
  for (std::u16string_view p : {u"http://", u"ftp://", u"file://", u"gopher://", u"mailto:",
                                u"https://", u"news:", u"telnet:", u"wais:", u"www.", u"ftp."})
    if (StartsWith(l, p)) return true;
  return false;
}

bool QLIsEmailAddress(const std::u16string& S) {
  size_t at = S.find(u'@'), dot = S.rfind(u'.');
  return at != std::u16string::npos && dot != std::u16string::npos && at < dot;
}

// The percent and plus signs are included because QLDecodeURL gives both a meaning. Text that is
// already encoded gets encoded again: "%20" becomes "%2520".
std::u16string QLEncodeURLChars(std::u16string S) {
  return EncodeUnits(std::move(S), [](char16_t c) {
    return c == 10 || c == 13 || c == u' ' || c == u'"' || c == u'%' || c == u'+';
  });
}

// Leaves percent signs alone, so existing escapes survive and a second call changes nothing.
std::u16string QLEncodeBlanksInURL(std::u16string S) {
  return EncodeUnits(std::move(S), [](char16_t c) { return c == 10 || c == 13 || c == u' '; });
}

std::u16string QLDecodeURL(const std::u16string& S, bool KeepLineBreaks) {
  std::u16string out;
  // Collects the bytes of neighbouring escapes, because one character may span several: "%C3%A9"
  // has to reach Utf8ToWide as a whole to give U+00E9.
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) out += Utf8ToWide(pending);
    pending.clear();
  };
  for (size_t i = 0; i < S.size();) {
    // A percent sign without two hex digits after it is copied as ordinary text.
    if (S[i] == u'%' && i + 2 < S.size() && HexDigit(S[i + 1]) >= 0 && HexDigit(S[i + 2]) >= 0) {
      const auto b = static_cast<char>(HexDigit(S[i + 1]) * 16 + HexDigit(S[i + 2]));
      if (KeepLineBreaks || (b != '\r' && b != '\n')) {
        pending += b;
      } else {
        // Bytes collected so far must go out first to keep the order; then the escaped line break
        // is copied in its encoded form.
        flush();
        out.append(S, i, 3);
      }
      i += 3;
      continue;
    }
    flush();
    out += S[i] == u'+' ? u' ' : S[i];
    ++i;
  }
  flush();
  return out;
}

std::u16string QLFileURLToPath(const std::u16string& S) {
  if (LowerAscii(S.substr(0, 5)) != u"file:") return S;
  size_t from = 5;
  while (from < S.size() && (S[from] == u'\\' || S[from] == u'/')) ++from;
  std::u16string p = S.substr(from);
  for (char16_t& c : p)
    if (c == u'/') c = u'\\';
  return p;
}

namespace {

// S up to the first "/", or an earlier "\" or "?"; all of S when there is no "/".
std::u16string CutAtFirstSlash(const std::u16string& S, size_t From) {
  size_t slash = S.find(u'/', From);
  if (slash == std::u16string::npos) return S;
  // If nothing is found, other is npos, the largest value, and min picks slash.
  size_t other = S.find_first_of(u"\\?", From);
  return S.substr(0, std::min(slash, other));
}

}  // namespace

std::u16string QLExtractURLRoot(const std::u16string& S) {
  size_t scheme = S.find(u"://");
  return CutAtFirstSlash(S, scheme == std::u16string::npos ? 0 : scheme + 3);
}

// The result is always a prefix of S, possibly empty; QLExtractURLPath and QLMakeRelativePath rely
// on this when they cut by its length.
std::u16string QLExtractURLDrive(const std::u16string& S) {
  if (S.find(u"://") != std::u16string::npos) return QLExtractURLRoot(S);
  if (S.size() >= 2 && S[1] == u':') return S.substr(0, 2);
  auto sep = [](char16_t c) { return c == u'\\' || c == u'/'; };
  if (S.size() >= 2 && sep(S[0]) && sep(S[1])) {
    // \\server\share
    size_t i = 2, parts = 0;
    while (i < S.size()) {
      // The first separator after the server name is passed over and the second ends the share, so
      // "\\server\share\dir" gives "\\server\share".
      if (sep(S[i]) && ++parts == 2) break;
      ++i;
    }
    return S.substr(0, i);
  }
  return {};
}

std::u16string QLExtractURLPath(const std::u16string& S) {
  const size_t drive = QLExtractURLDrive(S).size();
  size_t last = S.find_last_of(u":/\\");
  if (last == std::u16string::npos || last < drive) return {};
  return S.substr(drive, last + 1 - drive);
}

// Drops the leading folders both paths share, climbs out of what is left of Base and descends into
// what is left of Target. Base "C:\a\b\x.htm" and Target "C:\a\c\y.png" give "../c/y.png". Folders
// and drives are compared with regard to case.
std::u16string QLMakeRelativePath(const std::u16string& Base, const std::u16string& Target) {
  const std::u16string driveT = QLExtractURLDrive(Target);
  if (Target.find(u'?') != std::u16string::npos || driveT != QLExtractURLDrive(Base)) return Target;
  auto slashes = [](std::u16string s) {
    for (char16_t& c : s)
      if (c == u'\\') c = u'/';
    return s;
  };
  const std::u16string pathT = QLExtractURLPath(Target);
  const std::u16string b = slashes(QLExtractURLPath(Base)), t = slashes(pathT);
  // Uses the length of the path before its slashes are changed, which is the same, to cut out the
  // file name.
  const std::u16string f = Target.substr(driveT.size() + pathT.size());
  auto split = [](const std::u16string& s) {
    std::vector<std::u16string> parts;
    size_t from = 0;
    for (size_t at; (at = s.find(u'/', from)) != std::u16string::npos; from = at + 1)
      parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
  };
  const auto bc = split(b), tc = split(t);
  size_t k = 0;
  while (k < bc.size() && k < tc.size() && bc[k] == tc[k]) ++k;
  std::u16string out;
  // Leading and trailing slashes produce empty parts, which stand for no folder and must not add a
  // step.
  for (size_t i = k; i < bc.size(); ++i)
    if (!bc[i].empty()) out += u"../";
  for (size_t i = k; i < tc.size(); ++i)
    if (!tc[i].empty()) out += tc[i] + u"/";
  return out + f;
}

}  // namespace vellumo::rtf
