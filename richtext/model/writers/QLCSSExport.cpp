/*
 * Turns a style sheet into CSS rules and writes the opening and closing tags of HTML lists.
 * QLStyleSaveCSS builds the output in memory through QLStyleSaveCSSToStream, which writes text
 * styles, then paragraph styles, then list levels. List rules are gathered as whole CSS strings in
 * a TQLHTMLListCSSList, and a string's position there is the number in its class name.
 * QLListLevelHTMLOpenTag builds the same string again and looks it up, so any change to how it is
 * built must reach both uses.
 */
#include "richtext/model/writers/QLCSSExport.h"

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLStyleWriters.h"

namespace vellumo::rtf {

// Compares whole strings, so a single differing space makes another rule. Returns -1 when the text
// is absent.
int32_t TQLHTMLListCSSList::Find(const std::string& Text) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i] == Text) return static_cast<int32_t>(i);
  return -1;
}

// Returns false for a duplicate, which tells the caller to write no second rule. New text goes at
// the end, so numbers already given out stay valid.
bool TQLHTMLListCSSList::Add(const std::string& Text) {
  if (Find(Text) >= 0) return false;
  FItems.push_back(Text);
  return true;
}

// Finds the CSS marker nearest to a bullet, or qlcbkNone when the level is no bullet or its
// character is not in the tables. Only markers of exactly one character can match.
TQLCSSBulletKind QLListLevelBulletKind(TQLListLevel& Level) {
  if (Level.ListType != qllstBullet && Level.ListType != qllstUnicodeBullet) return qlcbkNone;
  const std::u16string& text =
      Level.ListType == qllstBullet ? Level.FormatString : Level.FormatStringW;
  if (text.size() != 1) return qlcbkNone;
  const std::u16string font = Utf8ToWide(Level.Font().GetName());
  const bool wingdings = AnsiSameText(font, u"Wingdings");
  // In these two fonts a character code selects a picture and not the Unicode character, so the
  // text is first turned into the font's own byte codes. Other fonts are matched by Unicode value
  // further down.
  if (wingdings || AnsiSameText(font, u"Symbol")) {
    const std::string bytes = QLRawToSymbolBytes(QLUnicodeStringToRaw(text));
    if (bytes.size() != 1) return qlcbkNone;
    const auto b = static_cast<uint8_t>(bytes[0]);
    if (!wingdings) return b == 0xB7 ? qlcbkDisc : qlcbkNone;
    switch (b) {
      case 0x6C:
      case 0xAD:
      case 0xAE:
        return qlcbkDisc;
      case 0x6D:
      case 0xA1:
      case 0xA2:
      case 0xA3:
      case 0xA6:
        return qlcbkCircle;
      case 0x6E:
      case 0xA7:
        return qlcbkSquare;
      default:
        return qlcbkNone;
    }
  }
  switch (text[0]) {
    case 0x00B7:
    case 0x2022:
    case 0x2219:
    case 0x25CF:
    case 0x2B24:
    case 0x2B2C:
    case 0x2B2E:
      return qlcbkDisc;
    case 0x006F:
    case 0x004F:
    case 0x25EF:
    case 0x25E6:
    case 0x25CB:
    case 0x2B2D:
    case 0x2B2F:
    case 0x2B55:
    case 0x2B58:
      return qlcbkCircle;
    case 0x2B1B:
    case 0x2B1D:
    case 0x25A0:
    case 0x25AA:
    case 0x25AC:
    case 0x25AE:
    case 0x25FC:
    case 0x25FE:
      return qlcbkSquare;
    default:
      return qlcbkNone;
  }
}

namespace {

const char* BulletName(TQLCSSBulletKind K) {
  return K == qlcbkDisc ? "disc" : K == qlcbkCircle ? "circle" : K == qlcbkSquare ? "square" : "";
}

std::string ListStyleType(TQLListLevel& Level) {
  // Types without a CSS name here, and bullets of no known kind, leave this empty, and then no
  // property is written.
  const char* kind = "";
  switch (Level.ListType) {
    case qllstBullet:
    case qllstUnicodeBullet:
      kind = BulletName(QLListLevelBulletKind(Level));
      break;
    case qllstDecimal:
      kind = "decimal";
      break;
    case qllstLowerAlpha:
      kind = "lower-alpha";
      break;
    case qllstUpperAlpha:
      kind = "upper-alpha";
      break;
    case qllstLowerRoman:
      kind = "lower-roman";
      break;
    case qllstUpperRoman:
      kind = "upper-roman";
      break;
    default:
      break;
  }
  // Starts with a space because it is appended directly after another property's semicolon.
  return *kind ? std::string(" list-style-type: ") + kind + ";" : std::string();
}

}  // namespace

// The opening and closing tags both take their name from here, which keeps them matched.
std::string QLListLevelHTMLTagName(const TQLListLevel& Level) {
  return Level.HasNumbering() ? "ol" : "ul";
}

std::string QLListLevelIndentCSSForTextVersion(const TQLListLevel& L, const TQLStyle& S) {
  const TQLStyleLength v = L.MarkerIndent - L.LeftIndent;
  // A negative value means the marker hangs to the left of the text. With a left indent of 24 and
  // a marker at 6, the text indent is -18, the padding 18 and the margin 6: text starts at 24 and
  // the marker at 6.
  if (v < 0)
    return "text-indent: " + QLGetCSSSize(S, v) +
           "; padding-left: " + QLGetCSSSize(S, L.LeftIndent - L.MarkerIndent) +
           "; margin-left: " + QLGetCSSSize(S, L.MarkerIndent) + ";";
  return "text-indent: " + QLGetCSSSize(S, v) + "; margin-left: " + QLGetCSSSize(S, L.LeftIndent) +
         ";";
}

// Margins of nested lists add up, so only the step from the enclosing level is written: a left
// indent of 48 inside one of 24 gives 24. A marker left of the text is placed outside; otherwise
// it sits inside, shifted by its distance from the left indent.
std::string QLListLevelHTMLOpenCSS(TQLListLevel& L, TQLStyleLength Prev, const TQLStyle& S) {
  const std::string type = ListStyleType(L);
  if (L.MarkerIndent < L.LeftIndent)
    return "text-indent: " + QLGetCSSSize(S, L.FirstIndent) +
           "; margin-left: " + QLGetCSSSize(S, L.LeftIndent - Prev) +
           "; list-style-position: outside;" + type;
  return "text-indent: " + QLGetCSSSize(S, L.MarkerIndent - L.LeftIndent) +
         "; margin-left: " + QLGetCSSSize(S, L.LeftIndent - Prev) +
         "; list-style-position: inside;" + type;
}

TQLStyleLength QLListPrevLeftIndent(const TQLListInfo& List, int32_t Level) {
  if (Level <= 0 || List.Levels().Count() == 0) return 0;
  // Level counts from 0, so level 1 reads entry 0. Levels past the end use the last entry: with
  // three levels, level 5 reads entry 2.
  return List.Levels()[std::min(Level, List.Levels().Count()) - 1].LeftIndent;
}

void QLListLevelHTMLOpenTag(TQLListLevel& L, TQLStyleLength Prev, TStream& Stream, bool UseCSS,
                            const TQLStyle& S, TQLSaveOptions SaveOptions,
                            const TQLHTMLListCSSList* ListBullets) {
  std::string attr;
  if (UseCSS) {
    const std::string css = QLListLevelHTMLOpenCSS(L, Prev, S);
    // The class is used only if this exact string was collected before. Without a list or a match,
    // the CSS goes into the tag itself.
    const int32_t i = ListBullets ? ListBullets->Find(css) : -1;
    attr = i >= 0 ? "class=" + QLHTMLQuoteAttr("list" + std::to_string(i), SaveOptions)
                  : "style=\"" + css + "\"";
  } else {
    // Without CSS, the type attribute carries the numbering or bullet kind. Decimal numbering gets
    // none, as it is the HTML default for ordered lists.
    std::string t;
    switch (L.ListType) {
      case qllstLowerAlpha:
        t = "a";
        break;
      case qllstUpperAlpha:
        t = "A";
        break;
      case qllstLowerRoman:
        t = "i";
        break;
      case qllstUpperRoman:
        t = "I";
        break;
      case qllstBullet:
      case qllstUnicodeBullet:
        t = BulletName(QLListLevelBulletKind(L));
        break;
      default:
        break;
    }
    if (!t.empty()) attr = "type=\"" + t + "\"";
  }
  QLStreamWrite(Stream, "<" + QLListLevelHTMLTagName(L) + (attr.empty() ? "" : " " + attr) + ">");
}

void QLListLevelHTMLCloseTag(const TQLListLevel& L, TStream& Stream) {
  QLStreamWrite(Stream, "</" + QLListLevelHTMLTagName(L) + ">");
}

// Writes one rule for each distinct level format. Without a stream it only collects the strings.
// Index runs on from one list to the next and matches positions in Bullets as long as both start
// out empty together, which QLListInfosSaveCSS sees to.
void QLListInfoSaveCSS(const TQLListInfo& List, TStream* Stream, TQLHTMLListCSSList& Bullets,
                       TQLSaveCSSOptions Options, int32_t& Index, const std::string& Title,
                       const TQLStyle& S) {
  const bool asText = Options.Has(qlcssMarkersAsText);
  for (int32_t i = 0; i < List.Levels().Count(); ++i) {
    TQLListLevel& level = List.Levels()[i];
    std::string x;
    if (asText) {
      // When markers are saved as text, the rule describes only their font, so a level without one
      // needs no rule.
      if (!level.UsesFont()) continue;
      x = QLGetFontCSS(level.Font(), true);
      if (!Options.Has(qlcssUTF8)) x = WideToAnsi(Utf8ToWide(x));
      // The room from the marker to the first line's text: left indent 24, first indent 0 and
      // marker at 6 give 18. As a minimum width it keeps the text aligned after short markers,
      // while longer ones can still grow.
      const TQLStyleLength w = level.LeftIndent + level.FirstIndent - level.MarkerIndent;
      if (w > 0)
        x += " display: inline-block; text-indent: " + QLGetCSSSize(S, 0) +
             "; min-width: " + QLGetCSSSize(S, w) + ";";
    } else {
      x = QLListLevelHTMLOpenCSS(level, QLListPrevLeftIndent(List, i), S);
    }
    if (!Bullets.Add(x) || !Stream) continue;
    // The title is held back until the first rule is written, so a sheet without list rules gets
    // no empty section.
    if (Index == 0) QLStreamWriteLn(*Stream, Title);
    QLStreamWriteLn(*Stream,
                    (asText ? "span.bullet" : ".list") + std::to_string(Index) + " {" + x + "}");
    ++Index;
  }
}

void QLListInfosSaveCSS(const TQLListInfos& Lists, TStream* Stream, TQLHTMLListCSSList& Bullets,
                        TQLSaveCSSOptions Options, const std::string& Title, const TQLStyle& S) {
  Bullets.Clear();
  int32_t index = 0;
  for (int32_t i = 0; i < Lists.Count(); ++i)
    QLListInfoSaveCSS(Lists[i], Stream, Bullets, Options, index, Title, S);
}

namespace {

std::string NameComment(const TCustomQLInfo& Style, const TQLStyle& S, TQLSaveCSSOptions O) {
  // Only styles flagged as Standard have their names written beside the selector.
  if (!Style.Standard) return {};
  const std::string name = O.Has(qlcssUTF8) ? WideToUtf8(Style.StyleName)
                                            : WideToMultiByte(S.DefCodePage, Style.StyleName);
  return " /* " + name + " */";
}

// Tells whether text style 0 can serve as the page's default. A link or a style with a background
// is refused, since its rule would otherwise apply to the whole body.
bool PlainDefaultTextStyle(const TFontInfo& T, TQLSaveCSSOptions O) {
  return !T.Jump && T.BackColor == clNone && !O.Has(qlcssNoDefCSSStyle);
}

// The words of the hover state's text decoration.
std::string HoverDecoration(const TFontInfo& T) {
  const bool underlined = (T.Style & fsUnderline) || T.HoverEffects.Has(qlheUnderline);
  std::string v;
  // The word is used only for a plain underline in the text's own colour. Typed or coloured
  // underlines are written as a bottom border by HoverBorder, and adding the word too would draw
  // two lines.
  if (underlined && T.UnderlineType == qlutNormal && T.UnderlineColor == clNone &&
      T.HoverUnderlineColor == clNone)
    QLAppendWithSpaceA(v, "underline");
  if (T.Style & fsStrikeOut) QLAppendWithSpaceA(v, "line-through");
  if (T.StyleEx.Has(qlfsOverline)) QLAppendWithSpaceA(v, "overline");
  return v.empty() ? "none" : v;
}

std::string HoverBorder(const TFontInfo& T) {
  if (!(T.Style & fsUnderline) && !T.HoverEffects.Has(qlheUnderline)) return {};
  // The hover colour replaces the ordinary underline colour when it is set.
  const TColor u = T.HoverUnderlineColor != clNone ? T.HoverUnderlineColor : T.UnderlineColor;
  std::string v;
  if (T.UnderlineType != qlutNormal || u != clNone || T.HoverUnderlineColor != clNone)
    v = QLUnderlineBorderCSS(T);
  if (u != clNone) v += " " + QLColorToHTMLA(u, false);
  return v.empty() ? v : "border-bottom: " + v;
}

void SaveHover(const TFontInfo& T, const TFontInfo* B, int32_t I, const TQLStyle& S,
               TStream& Stream) {
  const TColor hover = S.ResolveHoverColor(T.HoverColor);
  if (hover == clNone && T.HoverBackColor == clNone && T.HoverEffects.Empty()) return;
  // A base that is missing or is not a link has no hover rule to inherit from, so each property
  // that is set gets written. With a link as base, properties that differ from it are written.
  const bool plainBase = !B || !B->Jump;
  std::string out = "a.qlts" + std::to_string(I) + ":hover {";
  if ((plainBase && hover != clNone) || (B && hover != S.ResolveHoverColor(B->HoverColor)))
    out += " color: " + QLColorToHTMLA(hover, false) + ";";
  if ((plainBase && T.HoverBackColor != clNone) || (B && T.HoverBackColor != B->HoverBackColor))
    out += " background-color: " + QLColorToHTMLA(T.HoverBackColor, false) + ";";
  const bool hu = T.HoverEffects.Has(qlheUnderline);
  if ((plainBase && hu) || (B && hu != B->HoverEffects.Has(qlheUnderline)))
    out += " text-decoration: " + HoverDecoration(T) + ";";
  const std::string border = HoverBorder(T);
  if ((hu || (T.Style & fsUnderline)) && T.HoverUnderlineColor != clNone && !border.empty())
    out += " " + border + ";";
  QLStreamWriteLn(Stream, out + " }");
}

}  // namespace

void QLStyleSaveCSSToStream(const TQLStyle& S, TStream& Stream, TQLSaveCSSOptions O) {
  const TFontInfos& texts = S.TextStyles();
  QLStreamWriteLn(Stream, "/* ========== Text Styles ========== */");
  QLStreamWriteLn(Stream, "hr { color: " + QLColorToHTMLA(texts[0].Color, false) + "}");
  // Style 0 can be the base of other styles only if it is plain enough for the body selector.
  // Otherwise its rule covers just its own spans, and the other styles would inherit nothing from
  // it.
  const bool style0IsBase = texts.Count() > 0 && PlainDefaultTextStyle(texts[0], O);
  for (int32_t i = 0; i < texts.Count(); ++i) {
    if (i == 0 && O.Has(qlcssDefault0Style)) continue;
    const TFontInfo& t = texts[i];
    const std::string n = std::to_string(i), c = NameComment(t, S, O);
    if (i == 0 && PlainDefaultTextStyle(t, O))
      QLStreamWriteLn(Stream, "body, table, span.qlts0" + c);
    else if (t.Jump)
      QLStreamWriteLn(Stream, "a.qlts" + n + ", span.qlts" + n + c);
    else
      QLStreamWriteLn(Stream, "span.qlts" + n + c);
    const TFontInfo* base = nullptr;
    // A style's own base is used only on request and when its number is valid. The rule then
    // leaves out what the base already has, so a page must apply both.
    if (O.Has(qlcssOnlyDifference) && t.BaseStyleNo >= 0 && t.BaseStyleNo < texts.Count())
      base = &texts[t.BaseStyleNo];
    else if (i >= 1 && style0IsBase)
      base = &texts[0];
    QLStreamWriteLn(Stream, "{");
    QLTextStyleSaveCSS(t, Stream, base, true, O.Has(qlcssUTF8), t.Jump);
    QLStreamWriteLn(Stream, "}");
    if (t.Jump) SaveHover(t, base, i, S, Stream);
  }
  QLStreamWriteLn(Stream, "/* ========== Para Styles ========== */");
  const TParaInfos& paras = S.ParaStyles();
  for (int32_t i = 0; i < paras.Count(); ++i) {
    const TParaInfo& p = paras[i];
    const std::string c = NameComment(p, S, O);
    // Paragraph style 0 is attached to the elements themselves, so paragraphs and lists get it
    // without a class, and later styles can be written as differences from it.
    if (i == 0 && !O.Has(qlcssNoDefCSSStyle))
      QLStreamWriteLn(Stream, "p,ul,ol" + c);
    else
      QLStreamWriteLn(Stream, ".qlps" + std::to_string(i) + c);
    const TParaInfo* base = nullptr;
    if (O.Has(qlcssOnlyDifference) && p.BaseStyleNo >= 0 && p.BaseStyleNo < paras.Count())
      base = &paras[p.BaseStyleNo];
    else if (i >= 1 && !O.Has(qlcssNoDefCSSStyle))
      base = &paras[0];
    // Headings are written in full and not as a difference from another style.
    if (p.IsHeading(6)) base = nullptr;
    QLStreamWriteLn(Stream, "{");
    QLParaStyleSaveCSS(p, Stream, base, true, O.Has(qlcssIgnoreLeftAlignment), false, S);
    QLStreamWriteLn(Stream, "}");
  }
  TQLHTMLListCSSList bullets;
  QLListInfosSaveCSS(S.ListStyles(), &Stream, bullets, O, "/* ========== Lists ========== */", S);
}

bool QLStyleSaveCSS(const TQLStyle& S, const std::string& FileName, TQLSaveCSSOptions O) {
  try {
    // The whole text is built in memory before the file is created, so an error while building
    // leaves an existing file untouched. Any exception, from building or from writing, is reported
    // as false.
    TMemoryStream buffer;
    QLStyleSaveCSSToStream(S, buffer, O);
    TFileStream file(FileName, fmCreate);
    file.WriteBuffer(buffer.Memory(), buffer.GetSize());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace vellumo::rtf
