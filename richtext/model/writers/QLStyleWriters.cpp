/*
 * Writes text and paragraph styles as RTF control words, CSS declarations and OOXML property
 * elements. The RTF writers mostly emit words for values that differ from the defaults, and take
 * colour numbers from tables that must already be filled. The CSS writers compare a style with an
 * optional base and write the differences; without a base they write a fuller set that still
 * leaves out some defaults. The OOXML writers are steered by a set of valid properties and return
 * a string instead of writing to a stream. Lengths pass through the units of the style sheet on
 * their way out.
 */
#include "richtext/model/writers/QLStyleWriters.h"

#include <cstdlib>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/rtf/RTFCodePages.h"

namespace vellumo::rtf {

namespace {

std::string Num(int64_t V) { return std::to_string(V); }

// The units of a style's sheet; a style outside any sheet counts in screen pixels.
const TQLStyleUnitsConverter& UnitsOf(const TCustomQLInfo& Style) {
  // Static because a reference to it is returned and must outlive the call.
  static const TQLStyleUnitsConverter kPixels;
  const TQLStyle* sheet = Style.GetQLStyle();
  return sheet ? static_cast<const TQLStyleUnitsConverter&>(*sheet) : kPixels;
}

// The leading space keeps declarations apart when Multiline is off and they all land on one line.
void Decl(TStream& Stream, const std::string& Name, const std::string& Value, bool Multiline) {
  QLStreamWriteLnIf(Stream, " " + Name + ": " + Value + ";", Multiline);
}

// This table and the next are indexed directly by UnderlineType, so both must follow the order of
// that enum, and a new underline type needs an entry in each.
const char* const kRTFUnderlineWords[] = {
    "ul",      "ulth",      "uldb",    "uld",       "ulthd",    "uldash",    "ulthdash",
    "ulldash", "ulthldash", "uldashd", "ulthdashd", "uldashdd", "ulthdashdd"};
const char* const kOOXMLUnderlineKinds[] = {
    "single",       "thick",       "double",         "dotted",        "dottedHeavy",
    "dash",         "dashedHeavy", "dashLong",       "dashLongHeavy", "dotDash",
    "dashDotHeavy", "dotDotDash",  "dashDotDotHeavy"};

bool Underlined(const TCustomQLFontInfo& S) { return (S.Style & fsUnderline) != 0; }
bool Hidden(const TCustomQLFontInfo& S) { return S.Options.Has(qlteoHidden); }
bool AllCaps(const TCustomQLFontInfo& S) { return S.StyleEx.Has(qlfsAllCaps); }

int32_t RoundedShift(const TCustomQLFontInfo& S) {
  return static_cast<int32_t>(RoundHalfEven(std::abs(S.SizeDouble) * S.VShift / 100.0));
}

// Builds the font size as text, which also lets the caller compare two styles by comparing
// strings. Subscript and superscript text gets its reduced size here, because the vertical-align
// declaration written elsewhere moves text without shrinking it.
std::string FontSizeCSS(const TCustomQLFontInfo& S) {
  const bool script = S.SubSuperScriptType != qlsssNormal;
  // A positive SizeDouble is in half-points and gives points: 21 becomes 10.5.
  if (S.SizeDouble > 0)
    return QLFloatToCSSPoints(script ? QLGetSubSuperScriptSize(S.GetSize()) : S.SizeDouble / 2.0);
  const int32_t ppi = QLGetScreenPixelsPerInchY();
  // Other sizes are negative and give pixels. The divisor 144 is 72 points per inch times the two
  // of half-points: -24 at 96 pixels per inch gives 16px.
  const int32_t px = script ? -MulDiv(QLGetSubSuperScriptSize(S.GetSize()), ppi, 72)
                            : -MulDiv(S.SizeDouble, ppi, 144);
  return Num(px) + "px";
}

std::string BiDiCSS(TQLBiDiMode M) {
  return M == qlbdLeftToRight ? "ltr" : M == qlbdRightToLeft ? "rtl" : "inherit";
}

struct TFamily {
  const char16_t* Name;
  const char* List;
};
// Families a browser may have in place of a face it lacks.
const TFamily kFamilies[] = {
    {u"Arial", "'Arial', 'Helvetica', sans-serif"},
    {u"Trebuchet MS", "'Trebuchet MS', 'Helvetica', sans-serif"},
    {u"Times New Roman", "'Times New Roman', 'Times', serif"},
    {u"Verdana", "'Verdana', 'Geneva', sans-serif"},
    {u"Tahoma", "'Tahoma', 'Geneva', sans-serif"},
    {u"MS Sans Serif", "'MS Sans Serif', 'Geneva', sans-serif"},
    {u"Arial Black", "'Arial Black', 'Gadget', sans-serif"},
    {u"MS Serif", "'MS Serif', 'New York', serif"},
    {u"Book Antiqua", "'Book Antiqua', 'Palatino', serif"},
    {u"Palatino Linotype", "'Palatino Linotype', 'Palatino', serif"},
    {u"Georgia", "'Georgia', serif"},
    {u"Lucida Console", "'Lucida Console', 'Monaco', monospace"},
    {u"Courier New", "'Courier New', 'Courier', monospace"},
    {u"Comic Sans MS", "'Comic Sans MS', cursive"},
    {u"Impact", "'Impact', 'Charcoal', fantasy"},
    {u"Arial Unicode MS", "'Arial Unicode MS', 'Arial', 'Helvetica', sans-serif"},
};

std::string FontFamilyCSS(const std::u16string& Name, bool UTF8) {
  // These faces hold symbols, so the list offers fonts with wide Unicode coverage instead of the
  // face itself.
  if (AnsiSameText(Name, u"Symbol") || AnsiSameText(Name, u"Wingdings"))
    return "'Arial Unicode MS', 'Lucida Sans Unicode', 'Arial', 'Helvetica', sans-serif";
  for (const TFamily& f : kFamilies)
    if (AnsiSameText(Name, f.Name)) return f.List;
  // The bytes must match the encoding of the page being written, which the caller gives through
  // UTF8.
  const std::string name = UTF8 ? WideToUtf8(Name) : WideToAnsi(Name);
  return "'" + name + "'";
}

// The script type is tested along with the shift, and the subscript test comes first: a subscript
// with a positive VShift still gives "sub". The size of the shift is lost, since only its
// direction is used.
std::string VerticalAlignCSS(const TCustomQLFontInfo& S) {
  if (S.SubSuperScriptType == qlsssSubscript || S.VShift < 0) return "sub";
  if (S.SubSuperScriptType == qlsssSuperScript || S.VShift > 0) return "super";
  return {};
}

// The bottom border standing for an underline; empty for a plain one without colours.
std::string BorderBottomCSS(const TCustomQLFontInfo& S) {
  // The same three conditions let QLTextDecorationCSS write "underline", so an underline is drawn
  // either as a decoration or as a border, not as both. Change them together.
  if (S.UnderlineType == qlutNormal && S.UnderlineColor == clNone &&
      S.HoverUnderlineColor == clNone)
    return {};
  std::string v = QLUnderlineBorderCSS(S);
  if (S.UnderlineColor != clNone) v += " " + QLColorToHTMLA(S.UnderlineColor, false);
  return v;
}

}  // namespace

void QLStreamWrite(TStream& Stream, const std::string& S) {
  // An empty string makes no call to the stream at all.
  if (!S.empty()) Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

void QLStreamWrite(TStream& Stream, const std::u16string& S) {
  // Text goes out in the ANSI code page, so characters outside it may be lost. Callers that need
  // them must encode the text first and use the other overload.
  QLStreamWrite(Stream, WideToAnsi(S));
}

void QLStreamWriteLn(TStream& Stream, const std::string& S) {
  QLStreamWrite(Stream, S);
  // The line end is CR LF on every platform, since it is written as plain bytes.
  QLStreamWrite(Stream, std::string("\r\n"));
}

void QLStreamWriteLnIf(TStream& Stream, const std::string& S, bool LineBreak) {
  QLStreamWrite(Stream, S);
  if (LineBreak) QLStreamWrite(Stream, std::string("\r\n"));
}

std::string QLGetCSSSizeInPoints(const TQLStyle& QLStyle, TQLStyleLength Value) {
  // The sign is put in front by hand so that the conversion and the formatting only see a positive
  // length.
  if (Value < 0) return "-" + QLFloatToCSSPoints(QLStyle.GetAsPoints(-Value));
  return QLFloatToCSSPoints(QLStyle.GetAsPoints(Value));
}

namespace {
std::string CSSSize(const TQLStyleUnitsConverter& U, TQLStyleLength Value) {
  // Sheets in twips give points, which keeps lengths independent of the screen; other units give
  // whole pixels. As in QLGetCSSSizeInPoints, a negative length in points gets its sign
  // separately.
  if (U.Units == qlstuTwips) {
    if (Value < 0) return "-" + QLFloatToCSSPoints(U.GetAsPoints(-Value));
    return QLFloatToCSSPoints(U.GetAsPoints(Value));
  }
  return Num(U.GetAsPixels(Value)) + "px";
}
}  // namespace

std::string QLGetCSSSize(const TQLStyle& QLStyle, TQLStyleLength Value) {
  return CSSSize(QLStyle, Value);
}

std::string QLUnderlineBorderCSS(const TCustomQLFontInfo& S) {
  // The line grows with the font. The thick kinds use twice this width: where a normal underline
  // is 1px, a thick one is 2px.
  const int32_t w = QLGetLineWidthForFontSize(S.GetSize());
  switch (S.UnderlineType) {
    case qlutNormal:
      return "solid " + Num(w) + "px";
    case qlutThick:
      return "solid " + Num(2 * w) + "px";
    case qlutDouble:
      // No width is given, so the browser's default border width applies. One pixel would be too
      // thin to show two lines.
      return "double";
    case qlutDotted:
      return "dotted " + Num(w) + "px";
    case qlutThickDotted:
      return "dotted " + Num(2 * w) + "px";
    case qlutDashed:
    case qlutLongDashed:
    case qlutDashDotted:
    case qlutDashDotDotted:
      return "dashed " + Num(w) + "px";
    // The remaining kinds are the thick dashed ones. CSS has no dash-dot border, so those patterns
    // all become plain dashes.
    default:
      return "dashed " + Num(2 * w) + "px";
  }
}

// Gives the whole text-decoration value. A coloured or patterned underline is left out here
// because BorderBottomCSS draws it, so a style with only such an underline yields "none".
std::string QLTextDecorationCSS(const TCustomQLFontInfo& S, bool IsUnderlined) {
  std::string v;
  if (IsUnderlined && S.UnderlineType == qlutNormal && S.UnderlineColor == clNone &&
      S.HoverUnderlineColor == clNone)
    QLAppendWithSpaceA(v, "underline");
  if (S.Style & fsStrikeOut) QLAppendWithSpaceA(v, "line-through");
  if (S.StyleEx.Has(qlfsOverline)) QLAppendWithSpaceA(v, "overline");
  return v.empty() ? "none" : v;
}

// Appends character formatting words for one style. Nothing here resets earlier formatting, and
// most values equal to the default are skipped, so default formatting must be in force beforehand.
// The output ends in a control word without a delimiter, so text that follows needs a space or
// another delimiter first.
void QLTextStyleSaveRTF(const TCustomQLFontInfo& S, TStream& Stream, TCustomQLRTFTables& Tables,
                        const TQLStyle& QLStyle, bool InheritedStyle) {
  std::string out;
  if (S.Style & fsBold) out += "\\b";
  if (S.Style & fsItalic) out += "\\i";
  if (Underlined(S)) {
    out += std::string("\\") + kRTFUnderlineWords[S.UnderlineType];
    // A colour that was not added to the tables comes back as index 0, the automatic colour.
    if (S.UnderlineColor != clNone) out += "\\ulc" + Num(Tables.GetColorIndex(S.UnderlineColor));
  }
  if (S.Style & fsStrikeOut) out += "\\strike";
  if (S.SubSuperScriptType == qlsssSubscript) out += "\\sub";
  if (S.SubSuperScriptType == qlsssSuperScript) out += "\\super";
  if (S.VShift > 0) out += "\\up" + Num(RoundedShift(S));
  // \dn takes a positive distance, so the negative shift is turned round: -6 is written as \dn6.
  if (S.VShift < 0) out += "\\dn" + Num(-RoundedShift(S));
  if (S.CharScale != 100) out += "\\charscalex" + Num(S.CharScale);
  if (S.CharSpacing != 0) out += "\\expndtw" + Num(QLStyle.GetAsTwips(S.CharSpacing));
  if (AllCaps(S)) out += "\\caps";
  if (S.BiDiMode == qlbdLeftToRight) out += "\\ltrch";
  if (S.BiDiMode == qlbdRightToLeft) out += "\\rtlch";
  // Charset 1 is the default one and names no language. A charset without a known language gives 0
  // and is skipped as well.
  if (S.Charset != 1) {
    const uint16_t lang = QLCharsetToLanguage(S.Charset);
    if (lang != 0) out += "\\lang" + Num(lang);
  }
  if (Hidden(S)) out += "\\v";
  // The size is left out only for an inherited style of 20 half-points, that is 10 pt. In any
  // other case it is written, even if it equals the size already in force.
  if (!(InheritedStyle && S.SizeDouble == 20)) out += "\\fs" + Num(S.SizeDouble);
  if (S.BackColor != clNone) out += "\\chcbpat" + Num(Tables.GetColorIndex(S.BackColor));
  if (S.Color != clWindowText) out += "\\cf" + Num(Tables.GetColorIndex(S.Color));
  QLStreamWrite(Stream, out);
}

// Writes the declarations of S that differ from the base B, or a full rule when B is null. With a
// base, a property that S switches off usually needs an explicit opposite value, such as "normal"
// or "none", or the base's value would show through.
void QLTextStyleSaveCSS(const TCustomQLFontInfo& S, TStream& Stream, const TCustomQLFontInfo* B,
                        bool Multiline, bool UTF8, bool Jump) {
  const std::string size = FontSizeCSS(S);
  // The finished strings are compared, so two styles that come out as the same CSS size count as
  // equal.
  if (!B || size != FontSizeCSS(*B)) Decl(Stream, "font-size", size, Multiline);
  if (Hidden(S) && (!B || !Hidden(*B))) QLStreamWriteLnIf(Stream, " display: none;", Multiline);
  // Without a base only a set direction is written. With one, going back to unspecified is written
  // as "inherit".
  if ((!B && S.BiDiMode != qlbdUnspecified) || (B && S.BiDiMode != B->BiDiMode))
    Decl(Stream, "direction", BiDiCSS(S.BiDiMode), Multiline);
  if (!B || !AnsiSameText(S.FontName, B->FontName))
    Decl(Stream, "font-family", FontFamilyCSS(S.FontName, UTF8), Multiline);
  const bool italic = S.Style & fsItalic, bold = S.Style & fsBold;
  if (!B || italic != bool(B->Style & fsItalic))
    Decl(Stream, "font-style", italic ? "italic" : "normal", Multiline);
  if (!B || bold != bool(B->Style & fsBold))
    Decl(Stream, "font-weight", bold ? "bold" : "normal", Multiline);
  if (!B || S.Color != B->Color) Decl(Stream, "color", QLColorToHTMLA(S.Color, false), Multiline);
  if ((!B && S.CharSpacing != 0) || (B && S.CharSpacing != B->CharSpacing))
    Decl(Stream, "letter-spacing", CSSSize(UnitsOf(S), S.CharSpacing), Multiline);
  // Without a base, "none" is not written, since it is the CSS default. It is needed only to undo
  // capitals in the base.
  if (AllCaps(S) && (!B || !AllCaps(*B)))
    Decl(Stream, "text-transform", "uppercase", Multiline);
  else if (!AllCaps(S) && B && AllCaps(*B))
    Decl(Stream, "text-transform", "none", Multiline);
  // Without a base, a style that has no background still gets this declaration when the output is
  // on a single line.
  if ((!B && (S.BackColor != clNone || !Multiline)) || (B && S.BackColor != B->BackColor))
    Decl(Stream, "background-color", QLColorToCSS(S.BackColor), Multiline);
  const std::string valign = VerticalAlignCSS(S);
  if ((!B && !valign.empty()) || (B && valign != VerticalAlignCSS(*B)))
    Decl(Stream, "vertical-align", valign, Multiline);
  const std::string deco = QLTextDecorationCSS(S, Underlined(S));
  // With Jump set, "none" is written even if the base has the same value, because browsers
  // underline links by themselves and only an explicit declaration stops that.
  if (!B || deco != QLTextDecorationCSS(*B, Underlined(*B)) || (Jump && deco == "none"))
    Decl(Stream, "text-decoration", deco, Multiline);
  if (Underlined(S)) {
    const std::string border = BorderBottomCSS(S);
    // A base that is not underlined counts as having no border, even if its underline type or
    // colour is set, because those fields have no visible effect there.
    if (!border.empty() && (!B || border != (Underlined(*B) ? BorderBottomCSS(*B) : "")))
      Decl(Stream, "border-bottom", border, Multiline);
  }
}

// Builds run properties for exactly the properties in P. A valid property is written even when it
// is off or at its default, so that it can override a value inherited from a parent style.
std::string QLTextStyleGetOOXML(const TCustomQLFontInfo& S, const TQLStyle& QLStyle,
                                TQLFontInfoProperties P) {
  std::string out;
  if (P.Has(qlfiFontName)) {
    const std::string name = QLXMLTextToUTF8(S.FontName);
    out += "<w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\"/>";
  }
  if (P.Has(qlfiBold)) out += QLOOXMLBoolProp("b", S.Style & fsBold);
  if (P.Has(qlfiItalic)) out += QLOOXMLBoolProp("i", S.Style & fsItalic);
  if (P.Has(qlfiStrikeout)) out += QLOOXMLBoolProp("strike", S.Style & fsStrikeOut);
  // Colour is an attribute of the underline element, so it is prepared first and then joined to
  // whichever w:u element is written below.
  const std::string ucolor = P.Has(qlfiUnderlineColor)
                                 ? " w:color=\"" + QLColorToOOXML(S.UnderlineColor, true) + "\""
                                 : "";
  if (P.Has(qlfiUnderline)) {
    if (Underlined(S))
      out += std::string("<w:u w:val=\"") + kOOXMLUnderlineKinds[S.UnderlineType] + "\"" + ucolor +
             "/>";
    else
      out += "<w:u w:val=\"none\"/>";
  } else if (P.Has(qlfiUnderlineColor)) {
    // Only the colour is valid here, so w:val is left out and the kind of underline is not stated.
    out += "<w:u" + ucolor + "/>";
  }
  if (P.Has(qlfiAllCaps)) out += QLOOXMLBoolProp("caps", AllCaps(S));
  // "baseline" is written out for normal text, which cancels an inherited subscript or
  // superscript.
  if (P.Has(qlfiSubSuperScriptType))
    out += QLOOXMLValProp("vertAlign", S.SubSuperScriptType == qlsssSubscript     ? "subscript"
                                       : S.SubSuperScriptType == qlsssSuperScript ? "superscript"
                                                                                  : "baseline");
  // w:sz counts in half-points, as SizeDouble does: 11 pt is 22 in both. The absolute value drops
  // the sign that marks a pixel size.
  if (P.Has(qlfiSize)) out += QLOOXMLIntProp("sz", std::abs(S.SizeDouble));
  if (P.Has(qlfiCharScale)) out += QLOOXMLIntProp("w", S.CharScale);
  if (P.Has(qlfiCharSpacing)) out += QLOOXMLIntProp("spacing", QLStyle.GetAsTwips(S.CharSpacing));
  if (P.Has(qlfiVShift)) out += QLOOXMLIntProp("position", RoundedShift(S));
  if (P.Has(qlfiColor)) out += QLOOXMLColorProp("color", S.Color);
  if (P.Has(qlfiBackColor))
    out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + QLColorToOOXML(S.BackColor, true) +
           "\"/>";
  if (P.Has(qlfiBiDiMode)) out += QLOOXMLBoolProp("rtl", S.BiDiMode == qlbdRightToLeft);
  return out;
}

// ---------------------------------------------------------------- paragraph styles

namespace {

// The CSS writer needs both a style and a colour for a border. The RTF writer asks only for a
// style, and writes a border without a colour as automatic.
bool BorderWritten(const TCustomQLParaInfo& P) {
  return P.Border().Style != qlbNone && P.Border().Color != clNone;
}

// The RTF border word of a style, or its mirror for the right and bottom sides.
std::string RTFBorderWord(TQLBorderStyle Style, bool Mirror) {
  switch (Style) {
    case qlbDouble:
      return "\\brdrdb";
    case qlbTriple:
      return "\\brdrtriple";
    case qlbThickInside:
      // The thick and thin lines swap on the mirrored sides, so that the thick line stays on the
      // same side of the text all round the paragraph.
      return Mirror ? "\\brdrtnthmg" : "\\brdrthtnmg";
    case qlbThickOutside:
      return Mirror ? "\\brdrthtnmg" : "\\brdrtnthmg";
    default:
      return "\\brdrs";
  }
}

bool ThickBorder(TQLBorderStyle S) { return S == qlbThickInside || S == qlbThickOutside; }

const char* AlignCSS(TQLAlignment A) {
  // Indexed by alignment. Justified and distributed text share "justify"; the paragraph writer
  // tells them apart with text-justify.
  static const char* const k[] = {"left", "right", "center", "justify", "justify"};
  return k[A];
}

struct TSides {
  TQLStyleLength Top = 0, Right = 0, Bottom = 0, Left = 0;
  bool operator==(const TSides&) const = default;
};

// The padding of each side: the border offset where the border is written, raised to the
// background offset where the background has a colour.
TSides Padding(const TCustomQLParaInfo& P) {
  TSides s;
  // A border that is not written adds no padding, so its offsets do not move the text.
  if (BorderWritten(P)) {
    const TQLRect& o = P.Border().BorderOffsets();
    s = {o.Top, o.Right, o.Bottom, o.Left};
  }
  if (P.Background().Color != clNone) {
    const TQLRect& o = P.Background().BorderOffsets();
    // The larger offset wins and the two are not added: a border offset of 4 and a background
    // offset of 6 give 6.
    s.Top = std::max(s.Top, o.Top), s.Right = std::max(s.Right, o.Right);
    s.Bottom = std::max(s.Bottom, o.Bottom), s.Left = std::max(s.Left, o.Left);
  }
  return s;
}

// Turns the spacing and indents of a paragraph into CSS margins. CSS adds the padding and the
// border inside the margin, so both are taken off to keep the text where the style puts it: an
// indent of 30 with a padding of 5 and a border of 2 leaves 23. Results below zero become 0, so a
// border wider than the indent pushes the text inwards. The same holds for negative indents.
TSides Margins(const TCustomQLParaInfo& P, const TSides& Pad) {
  const TQLStyleLength bw = P.Border().Color == clNone ? 0 : P.Border().GetTotalWidth();
  auto side = [&](TQLStyleLength V, TQLStyleLength Padding) {
    return std::max<TQLStyleLength>(0, V - Padding - bw);
  };
  return {side(P.GetSpaceBefore(), Pad.Top), side(P.RightIndent, Pad.Right),
          side(P.GetSpaceAfter(), Pad.Bottom), side(P.LeftIndent, Pad.Left)};
}

std::string LineHeightCSS(const TCustomQLParaInfo& P, const TQLStyleUnitsConverter& U) {
  if (P.LineSpacingType == qllsPercent) {
    char buf[32];
    // Writes the percentage as a factor without a unit, with two digits after the point: 150 gives
    // 1.50 and 105 gives 1.05. CSS applies such a factor to the font size of each element that
    // inherits it.
    std::snprintf(buf, sizeof buf, "%d.%.2d", P.LineSpacing / 100, std::abs(P.LineSpacing % 100));
    return buf;
  }
  return CSSSize(U, P.LineSpacing);
}

const char* OOXMLBorderValue(const TQLBorder& B, bool Visible, bool TopOrLeft) {
  // A hidden side gets "none" and not an absent element, so it also switches off a border
  // inherited from a parent style.
  if (!Visible || B.Style == qlbNone) return "none";
  switch (B.Style) {
    case qlbDouble:
      return "double";
    case qlbTriple:
      return "triple";
    case qlbThickInside:
      // Top and left are read from the outside in, bottom and right from the inside out, hence the
      // swapped names, as in RTFBorderWord.
      return TopOrLeft ? "thickThinSmallGap" : "thinThickSmallGap";
    case qlbThickOutside:
      return TopOrLeft ? "thinThickSmallGap" : "thickThinSmallGap";
    default:
      return "single";
  }
}

std::string OOXMLLeader(const std::u16string& L) {
  if (L == u"-") return "hyphen";
  if (L == u"=") return "heavy";
  if (L == u"_") return "underscore";
  if (L == u"\u00B7") return "middleDot";
  // Any leader text without a counterpart of its own becomes dots. The caller passes only leaders
  // that are not empty.
  return "dot";
}

// Builds one tab stop. A cleared tab needs only its position, which says which inherited stop to
// remove, so alignment and leader are left out.
std::string OOXMLTab(const TQLTabInfo& T, const TQLStyle& Sheet, bool Clear) {
  const std::string pos = " w:pos=\"" + Num(Sheet.GetAsTwips(T.GetPosition())) + "\"";
  if (Clear) return "<w:tab w:val=\"clear\"" + pos + "/>";
  const char* val = T.Align == qltaRight ? "right" : T.Align == qltaCenter ? "center" : "left";
  std::string s = std::string("<w:tab w:val=\"") + val + "\"" + pos;
  if (!T.Leader.empty()) s += " w:leader=\"" + OOXMLLeader(T.Leader) + "\"";
  return s + "/>";
}

}  // namespace

// Appends paragraph formatting words. As with text styles, there is no reset here and no delimiter
// at the end, and the colours used must already be in the tables. Spacing is written last because
// the border can reduce it.
void QLParaStyleSaveRTF(const TCustomQLParaInfo& P, TStream& Stream, TCustomQLRTFTables& Tables,
                        TQLStyleLength MinAllowedTabPos, const std::string& FILIText,
                        const TQLStyle& Sheet) {
  std::string out;
  if (P.BiDiMode == qlbdLeftToRight) out += "\\ltrpar";
  if (P.BiDiMode == qlbdRightToLeft) out += "\\rtlpar";
  switch (P.LineSpacingType) {
    case qllsPercent:
      // With \slmult1 the value counts in 240ths of a single line, so 150 percent gives \sl360.
      // Single spacing is the default and is left out.
      if (P.LineSpacing != 100) out += "\\sl" + Num(P.LineSpacing * 240 / 100) + "\\slmult1";
      break;
    case qllsLineHeightAtLeast:
      out += "\\sl" + Num(Sheet.GetAsTwips(P.LineSpacing)) + "\\slmult0";
      break;
    case qllsLineHeightExact:
      // A negative \sl means an exact height, while a positive one is a minimum, so the sign is
      // all that separates this case from the one above.
      out += "\\sl" + Num(-Sheet.GetAsTwips(P.LineSpacing)) + "\\slmult0";
      break;
    case qllsSpaceBetween:
      break;
  }
  if (P.Options.Has(qlpaoKeepLinesTogether)) out += "\\keep";
  if (P.Options.Has(qlpaoKeepWithNext)) out += "\\keepn";
  if (P.Options.Has(qlpaoWidowOrphanControl)) out += "\\widctlpar";
  // A caller that has its own first-line and left indents, already written as RTF words, passes
  // them here, and they replace those of the style entirely.
  if (!FILIText.empty())
    out += FILIText;
  else
    out += "\\fi" + Num(Sheet.GetAsTwips(P.FirstIndent)) + "\\li" +
           Num(Sheet.GetAsTwips(P.LeftIndent));
  for (int32_t i = 0; i < P.Tabs().Count(); ++i) {
    const TQLTabInfo& t = P.Tabs()[i];
    // Tabs at or before this position are dropped, including one exactly on it.
    if (t.GetPosition() <= MinAllowedTabPos) continue;
    // RTF applies alignment and leader words to the next \tx, so they have to come before the
    // position. A left tab has no word.
    if (t.Align == qltaRight) out += "\\tqr";
    if (t.Align == qltaCenter) out += "\\tqc";
    if (!t.Leader.empty()) {
      if (t.Leader == u"-")
        out += "\\tlhyph";
      else if (t.Leader == u"=")
        out += "\\tleq";
      else if (t.Leader == u"_")
        out += "\\tlul";
      else if (t.Leader == u"\u00B7")
        out += "\\tlmdot";
      else
        out += "\\tldot";
    }
    out += "\\tx" + Num(Sheet.GetAsTwips(t.GetPosition()));
  }
  // Indexed by alignment, so the letters must keep the order of the enum.
  static const char* const kAlign[] = {"l", "r", "c", "j", "d"};
  out += std::string("\\q") + kAlign[P.Alignment] + "\\ri" + Num(Sheet.GetAsTwips(P.RightIndent));
  // RTF counts outline levels from 0: level 1 is written as \outlinelevel0.
  if (P.IsHeading(9)) out += "\\outlinelevel" + Num(P.OutlineLevel - 1);
  if (P.Background().Color != clNone)
    out += "\\cbpat" + Num(Tables.GetColorIndex(P.Background().Color));
  int32_t before = Sheet.GetAsTwips(P.GetSpaceBefore());
  int32_t after = Sheet.GetAsTwips(P.GetSpaceAfter());
  // A border in no colour is RTF's automatic colour: written without a colour word.
  if (P.Border().Style != qlbNone) {
    const TQLBorder& b = P.Border();
    const std::string color =
        b.Color == clNone ? std::string() : "\\brdrcf" + Num(Tables.GetColorIndex(b.Color));
    // In the two thick styles the width is doubled before it is written: 15 twips become \brdrw30.
    const std::string tail =
        color + "\\brdrw" + Num(Sheet.GetAsTwips(b.Width) * (ThickBorder(b.Style) ? 2 : 1));
    // Left and top use the plain word, right and bottom the mirrored one; colour and width are the
    // same for all four.
    const std::string word = RTFBorderWord(b.Style, false) + tail;
    const std::string mirror = RTFBorderWord(b.Style, true) + tail;
    const TQLRect& o = b.BorderOffsets();
    out += "\\brdrbtw";
    if (b.VisibleBorders.Left) out += "\\brdrl\\brsp" + Num(Sheet.GetAsTwips(o.Left)) + word;
    if (b.VisibleBorders.Top) out += "\\brdrt\\brsp" + Num(Sheet.GetAsTwips(o.Top)) + word;
    if (b.VisibleBorders.Right) out += "\\brdrr\\brsp" + Num(Sheet.GetAsTwips(o.Right)) + mirror;
    if (b.VisibleBorders.Bottom) out += "\\brdrb\\brsp" + Num(Sheet.GetAsTwips(o.Bottom)) + mirror;
    // The gap between border and text has already been written as \brsp, so it is taken off the
    // spacing to keep the distance between paragraphs: 240 twips before with an offset of 80
    // leaves 160. It does not go below 0, and hidden sides keep their full spacing.
    if (b.VisibleBorders.Top) before = std::max(0, before - Sheet.GetAsTwips(o.Top));
    if (b.VisibleBorders.Bottom) after = std::max(0, after - Sheet.GetAsTwips(o.Bottom));
  }
  out += "\\sb" + Num(before) + "\\sa" + Num(after);
  QLStreamWrite(Stream, out);
}

// Writes the declarations of P that differ from the base B, or a fuller rule when B is null.
// IgnoreLeftAlignment drops a left alignment only when there is no base, and IgnoreLeftIndents
// drops the first-line indent and the left margin. Sheet supplies the units for the lengths of
// both styles.
void QLParaStyleSaveCSS(const TCustomQLParaInfo& P, TStream& Stream, const TCustomQLParaInfo* B,
                        bool Multiline, bool IgnoreLeftAlignment, bool IgnoreLeftIndents,
                        const TQLStyle& Sheet) {
  auto decl = [&](const std::string& Name, const std::string& Value) {
    Decl(Stream, Name, Value, Multiline);
  };
  auto size = [&](TQLStyleLength V) { return CSSSize(Sheet, V); };
  const bool justified = P.Alignment == qlaJustify || P.Alignment == qlaDistribute;
  if ((!B && (!IgnoreLeftAlignment || P.Alignment != qlaLeft)) ||
      (B && P.Alignment != B->Alignment)) {
    decl("text-align", AlignCSS(P.Alignment));
    // "inter-word" is written only over a base, where it can undo a "distribute". Without a base
    // there is nothing to undo.
    if (P.Alignment == qlaJustify && B) decl("text-justify", "inter-word");
    if (P.Alignment == qlaDistribute) decl("text-justify", "distribute");
  }
  // The alignment of the last line matters only in justified or distributed text. It is written
  // again when the alignment itself changes, even if the last-line setting is the same as in the
  // base.
  if (justified &&
      (!B || P.Alignment != B->Alignment || P.LastLineAlignment != B->LastLineAlignment)) {
    static const char* const kLast[] = {"auto", "left", "right", "center", "justify"};
    decl("text-align-last", kLast[P.LastLineAlignment]);
  }
  if ((!B && P.BiDiMode != qlbdUnspecified) || (B && P.BiDiMode != B->BiDiMode))
    decl("direction", BiDiCSS(P.BiDiMode));
  if (!IgnoreLeftIndents && (!B || P.FirstIndent != B->FirstIndent))
    decl("text-indent", size(P.FirstIndent));
  const bool spacingDiffers =
      B && (P.LineSpacingType != B->LineSpacingType || P.LineSpacing != B->LineSpacing);
  // Without a base, 100 percent is left out; with one, going back to 100 percent is written as
  // 1.00. Spacing of type qllsSpaceBetween has no CSS form here and writes nothing.
  if (P.LineSpacingType == qllsPercent) {
    if ((!B && P.LineSpacing != 100) || spacingDiffers)
      decl("line-height", LineHeightCSS(P, Sheet));
  } else if (P.LineSpacingType != qllsSpaceBetween && (!B || spacingDiffers)) {
    decl("line-height", LineHeightCSS(P, Sheet));
  }
  // Writes a switch only when it is on, or when it is off but on in the base. The Off value is the
  // CSS default, so without a base an option that is off needs no text.
  auto option = [&](TQLParaOption O, const char* Name, const char* On, const char* Off) {
    if (P.Options.Has(O))
      decl(Name, On);
    else if (B && B->Options.Has(O))
      decl(Name, Off);
  };
  option(qlpaoNoWrap, "white-space", "nowrap", "normal");
  option(qlpaoKeepLinesTogether, "page-break-inside", "avoid", "auto");
  option(qlpaoKeepWithNext, "page-break-after", "avoid", "auto");
  if (P.Options.Has(qlpaoWidowOrphanControl)) {
    decl("widows", "2");
    decl("orphans", "2");
  } else if (B && B->Options.Has(qlpaoWidowOrphanControl)) {
    // One line is the smallest allowed value and so lifts the restriction set by the base.
    decl("widows", "1");
    decl("orphans", "1");
  }
  if (BorderWritten(P)) {
    const TQLBorder& b = P.Border();
    decl("border-color", QLColorToHTMLA(b.Color, false));
    // CSS cannot draw the triple and the thick-and-thin borders, so all styles but the single one
    // become "double", drawn over the total width of their lines.
    decl("border-style", b.Style == qlbSingle ? "solid" : "double");
    decl("border-width", size(b.GetTotalWidth()));
    // These must follow the three declarations above, which set all four sides at once; a later
    // declaration wins, so here the hidden sides are removed again.
    if (!b.VisibleBorders.Top) decl("border-top", "none");
    if (!b.VisibleBorders.Right) decl("border-right", "none");
    if (!b.VisibleBorders.Bottom) decl("border-bottom", "none");
    if (!b.VisibleBorders.Left) decl("border-left", "none");
  } else if (B && BorderWritten(*B)) {
    decl("border", "none");
  }
  const TColor back = P.Background().Color;
  // The "background" shorthand also resets the background colour, so the declaration with opacity
  // has to come after it.
  if ((!B && back != clNone) || (B && back != B->Background().Color))
    decl("background", QLColorToCSS(back));
  const int32_t opacity = P.Background().Opacity;
  // An opacity of 100000 needs no second declaration when there is no base. A paragraph without a
  // background colour never gets one.
  if (back != clNone && ((!B && opacity != 100000) || (B && opacity != B->Background().Opacity)))
    decl("background-color", QLColorToCSSWithOpacity(back, opacity));
  const TSides pad = Padding(P);
  const TSides basePad = B ? Padding(*B) : TSides{};
  if (!B || !(pad == basePad))
    decl("padding",
         size(pad.Top) + " " + size(pad.Right) + " " + size(pad.Bottom) + " " + size(pad.Left));
  const TSides margin = Margins(P, pad);
  // The margins of the base are worked out with its own padding, so a change of padding or border
  // can alter the margins even when the indents are equal.
  if (!B || !(margin == Margins(*B, basePad))) {
    // The sides are written one by one because the shorthand would set the left margin as well.
    if (IgnoreLeftIndents) {
      decl("margin-top", size(margin.Top));
      decl("margin-right", size(margin.Right));
      decl("margin-bottom", size(margin.Bottom));
    } else {
      decl("margin", size(margin.Top) + " " + size(margin.Right) + " " + size(margin.Bottom) + " " +
                         size(margin.Left));
    }
  }
}

// Builds paragraph properties for those in Pr, writing most of them even at their default so that
// they override the parent style. ParentTabs, when given, holds the tabs the paragraph would
// inherit, and is used to clear those it does not keep.
std::string QLParaStyleGetOOXML(const TCustomQLParaInfo& P, const TQLStyle& Sheet,
                                TQLStyleLength MinAllowedTabPos, const TQLTabInfos* ParentTabs,
                                TQLParaInfoProperties Pr) {
  std::string out;
  auto twips = [&](TQLStyleLength V) { return Num(Sheet.GetAsTwips(V)); };
  if (Pr.Has(qlpiAlignment)) {
    static const char* const kJc[] = {"left", "right", "center", "both", "distribute"};
    out += QLOOXMLValProp("jc", kJc[P.Alignment]);
  }
  // Counted from 0, as in RTF. A paragraph that is not a heading gets no element, even when the
  // property is valid.
  if (Pr.Has(qlpiOutlineLevel) && P.IsHeading(9))
    out += QLOOXMLIntProp("outlineLvl", P.OutlineLevel - 1);
  if (Pr.Has(qlpiKeepLinesTogether))
    out += QLOOXMLBoolProp("keepLines", P.Options.Has(qlpaoKeepLinesTogether));
  if (Pr.Has(qlpiKeepWithNext))
    out += QLOOXMLBoolProp("keepNext", P.Options.Has(qlpaoKeepWithNext));
  if (Pr.Has(qlpiWidowOrphanControl))
    out += QLOOXMLBoolProp("widowControl", P.Options.Has(qlpaoWidowOrphanControl));
  // The OOXML switch has the opposite sense: NoWrap set means wordWrap off.
  if (Pr.Has(qlpiNoWrap)) out += QLOOXMLBoolProp("wordWrap", !P.Options.Has(qlpaoNoWrap));
  if (Pr.Has(qlpiFirstIndent) || Pr.Has(qlpiLeftIndent) || Pr.Has(qlpiRightIndent)) {
    out += "<w:ind";
    if (Pr.Has(qlpiLeftIndent)) out += " w:left=\"" + twips(P.LeftIndent) + "\"";
    if (Pr.Has(qlpiRightIndent)) out += " w:right=\"" + twips(P.RightIndent) + "\"";
    if (Pr.Has(qlpiFirstIndent)) {
      // OOXML has a separate attribute for each direction, both with positive values: an indent of
      // -360 twips becomes w:hanging="360".
      if (P.FirstIndent < 0)
        out += " w:hanging=\"" + twips(-P.FirstIndent) + "\"";
      else
        out += " w:firstLine=\"" + twips(P.FirstIndent) + "\"";
    }
    out += "/>";
  }
  if (Pr.Has(qlpiBiDiMode)) out += QLOOXMLBoolProp("bidi", P.BiDiMode == qlbdRightToLeft);
  const bool line = Pr.Has(qlpiLineSpacing) || Pr.Has(qlpiLineSpacingType);
  if (Pr.Has(qlpiSpaceBefore) || Pr.Has(qlpiSpaceAfter) || line) {
    out += "<w:spacing";
    if (Pr.Has(qlpiSpaceBefore)) out += " w:before=\"" + twips(P.GetSpaceBefore()) + "\"";
    if (Pr.Has(qlpiSpaceAfter)) out += " w:after=\"" + twips(P.GetSpaceAfter()) + "\"";
    if (line) {
      switch (P.LineSpacingType) {
        case qllsPercent:
          // With the "auto" rule a single line is 240, so 150 percent gives 360. The other two
          // rules take twips.
          out += " w:lineRule=\"auto\" w:line=\"" + Num(P.LineSpacing * 240 / 100) + "\"";
          break;
        case qllsLineHeightAtLeast:
          out += " w:lineRule=\"atLeast\" w:line=\"" + twips(P.LineSpacing) + "\"";
          break;
        case qllsLineHeightExact:
          out += " w:lineRule=\"exact\" w:line=\"" + twips(P.LineSpacing) + "\"";
          break;
        case qllsSpaceBetween:
          break;
      }
    }
    out += "/>";
  }
  if (Pr.Has(qlpiBackground_Color))
    out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" +
           QLColorToOOXML(P.Background().Color, true) + "\"/>";
  const TQLBorder& b = P.Border();
  // Style, width and colour belong to the whole border, so if one of them is valid all four sides
  // are written. Otherwise a side appears only when its own offset is valid.
  const bool common =
      Pr.Has(qlpiBorder_Style) || Pr.Has(qlpiBorder_Width) || Pr.Has(qlpiBorder_Color);
  struct TSide {
    const char* Name;
    TQLParaInfoProperty Offset;
    bool Visible;
    TQLStyleLength Value;
    bool TopOrLeft;
  };
  const TQLRect& o = b.BorderOffsets();
  const TSide sides[] = {{"top", qlpiBorder_BO_Top, b.VisibleBorders.Top, o.Top, true},
                         {"left", qlpiBorder_BO_Left, b.VisibleBorders.Left, o.Left, true},
                         {"bottom", qlpiBorder_BO_Bottom, b.VisibleBorders.Bottom, o.Bottom, false},
                         {"right", qlpiBorder_BO_Right, b.VisibleBorders.Right, o.Right, false}};
  std::string border;
  for (const TSide& s : sides) {
    if (!common && !Pr.Has(s.Offset)) continue;
    border += std::string("<w:") + s.Name + " w:val=\"" +
              OOXMLBorderValue(b, s.Visible, s.TopOrLeft) + "\"";
    // Border widths count in eighths of a point and a twip is a twentieth of a point, hence 8 /
    // 20: 15 twips give 6, or 12 in a thick style, where the width is doubled as in RTF.
    if (Pr.Has(qlpiBorder_Width))
      border += " w:sz=\"" +
                Num(RoundHalfEven(Sheet.GetAsTwips(b.Width) * (ThickBorder(b.Style) ? 2 : 1) * 8 /
                                  20.0)) +
                "\"";
    // The gap is in whole points, and the integer division drops the rest: 70 twips give 3.
    if (Pr.Has(s.Offset)) border += " w:space=\"" + Num(Sheet.GetAsTwips(s.Value) / 20) + "\"";
    if (Pr.Has(qlpiBorder_Color)) border += " w:color=\"" + QLColorToOOXML(b.Color, true) + "\"";
    border += "/>";
  }
  if (!border.empty()) out += "<w:pBdr>" + border + "</w:pBdr>";
  if (Pr.Has(qlpiTabs)) {
    std::string tabs;
    if (ParentTabs) {
      // The merged list covers the parent's tabs as well as the paragraph's own, because inherited
      // tabs stay in force unless they are cleared by name.
      TQLTabInfos merged;
      merged.Assign(*ParentTabs);
      merged.AddFrom(P.Tabs());
      for (int32_t i = 0; i < merged.Count(); ++i) {
        const TQLTabInfo& t = merged[i];
        const int32_t own = P.Tabs().Find(t.GetPosition());
        // A tab is kept only if the paragraph has an equal one at that position. With parent tabs
        // at 720 and 1440 and an identical own tab at 1440, the one at 720 is cleared and the one
        // at 1440 is written.
        const bool isOwn = own >= 0 && P.Tabs()[own].IsEqual(t);
        tabs += OOXMLTab(t, Sheet, t.GetPosition() <= MinAllowedTabPos || !isOwn);
      }
    } else {
      for (int32_t i = 0; i < P.Tabs().Count(); ++i) {
        const TQLTabInfo& t = P.Tabs()[i];
        // Without parent tabs, only those at or before the minimum position are cleared. The RTF
        // writer skips such tabs instead.
        tabs += OOXMLTab(t, Sheet, t.GetPosition() <= MinAllowedTabPos);
      }
    }
    // The container is written only if it has content, as with the border group above.
    if (!tabs.empty()) out += "<w:tabs>" + tabs + "</w:tabs>";
  }
  return out;
}

}  // namespace vellumo::rtf
