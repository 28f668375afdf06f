/*
 * Translates tag and attribute names into symbols, tag symbols back into lower-case names, and
 * entity names into character codes, all from constant tables. Tags and attributes are found by a
 * linear scan for an exact match, so callers must pass those names in upper case. Entities are
 * case-sensitive and found by binary search in a list that is merged and sorted on first use. A
 * name or symbol that is not in the tables gives a fallback value rather than an error. Apart from
 * that list, which does not change once built, no state is kept between calls, so the functions
 * can be called in any order.
 */
#include "html/parser/HtmlSymbols.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace vellumo::html {
namespace {

// Name is in upper case and is compared as a whole, so "B" does not match "BR". Position in the
// table matters too: it decides whether End counts.
struct TTagEntry {
  const char* Name;
  Symb Start;
  Symb End;
};
// The first 57 entries have end symbols; the rest are empty elements (End is ignored).
constexpr int TagsWithEnd = 57;
// A new element with an end symbol has to go before LI, with TagsWithEnd raised by one; appended
// at the bottom it would be treated as having no end. Headings have the single entry "H", which
// carries no level, so "H1" is not found here.
constexpr TTagEntry Tags[] = {
    {"HTML", HtmlSy, HtmlEndSy}, {"TITLE", TitleSy, TitleEndSy}, {"BODY", BodySy, BodyEndSy},
    {"HEAD", HeadSy, HeadEndSy}, {"B", BSy, BEndSy}, {"I", ISy, IEndSy},
    {"H", HeadingSy, HeadingEndSy}, {"EM", EmSy, EmEndSy}, {"STRONG", StrongSy, StrongEndSy},
    {"U", USy, UEndSy}, {"CITE", CiteSy, CiteEndSy}, {"VAR", VarSy, VarEndSy},
    {"TT", TTSy, TTEndSy}, {"CODE", CodeSy, CodeEndSy}, {"KBD", KbdSy, KbdEndSy},
    {"SAMP", SampSy, SampEndSy}, {"OL", OLSy, OLEndSy}, {"UL", ULSy, ULEndSy},
    {"DIR", DirSy, DirEndSy}, {"MENU", MenuSy, MenuEndSy}, {"DL", DLSy, DLEndSy},
    {"A", ASy, AEndSy}, {"ADDRESS", AddressSy, AddressEndSy},
    {"BLOCKQUOTE", BlockQuoteSy, BlockQuoteEndSy}, {"PRE", PreSy, PreEndSy},
    {"CENTER", Centersy, CenterEndSy}, {"TABLE", TableSy, TableEndSy}, {"TD", TDSy, TDEndSy},
    {"TH", THSy, THEndSy}, {"CAPTION", CaptionSy, CaptionEndSy}, {"FORM", FormSy, FormEndSy},
    {"TEXTAREA", TextAreaSy, TextAreaEndSy}, {"SELECT", SelectSy, SelectEndSy},
    {"OPTION", OptionSy, OptionEndSy}, {"FONT", FontSy, FontEndSy}, {"SUB", SubSy, SubEndSy},
    {"SUP", SupSy, SupEndSy}, {"BIG", BigSy, BigEndSy}, {"SMALL", SmallSy, SmallEndSy},
    {"P", PSy, PEndSy}, {"MAP", MapSy, MapEndSy}, {"FRAMESET", FrameSetSy, FrameSetEndSy},
    {"NOFRAMES", NoFramesSy, NoFramesEndSy}, {"SCRIPT", ScriptSy, ScriptEndSy},
    {"DIV", DivSy, DivEndSy}, {"S", SSy, SEndSy}, {"STRIKE", StrikeSy, StrikeEndSy},
    {"TR", TRSy, TREndSy}, {"NOBR", NoBrSy, NoBrEndSy}, {"STYLE", StyleSy, StyleEndSy},
    {"SPAN", SpanSy, SpanEndSy}, {"COLGROUP", ColGroupSy, ColGroupEndSy},
    {"LABEL", LabelSy, LabelEndSy}, {"THEAD", THeadSy, THeadEndSy}, {"TBODY", TBodySy, TBodyEndSy},
    {"TFOOT", TFootSy, TFootEndSy}, {"OBJECT", ObjectSy, ObjectEndSy},
    {"LI", LISy, CommandSy}, {"BR", BRSy, CommandSy}, {"HR", HRSy, CommandSy},
    {"DD", DDSy, CommandSy}, {"DT", DTSy, CommandSy}, {"IMG", ImageSy, CommandSy},
    {"BASE", BaseSy, CommandSy}, {"BUTTON", ButtonSy, CommandSy}, {"INPUT", InputSy, CommandSy},
    {"SELECTED", SelectedSy, CommandSy}, {"BASEFONT", BaseFontSy, CommandSy},
    {"AREA", AreaSy, CommandSy}, {"FRAME", FrameSy, CommandSy}, {"PAGE", PageSy, CommandSy},
    {"BGSOUND", BgSoundSy, CommandSy}, {"WRAP", WrapSy, CommandSy}, {"META", MetaSy, CommandSy},
    {"PANEL", PanelSy, CommandSy}, {"WBR", WbrSy, CommandSy}, {"LINK", LinkSy, CommandSy},
    {"COL", ColSy, CommandSy}, {"PARAM", ParamSy, CommandSy}, {"READONLY", ReadonlySy, CommandSy},
};
// Catches an entry added or lost by accident, but not one placed on the wrong side of the
// TagsWithEnd boundary.
static_assert(sizeof(Tags) / sizeof(Tags[0]) == 80);

// Some symbols here also stand for tags, such as StyleSy, TitleSy, SpanSy and LinkSy, so a symbol
// alone does not tell whether it came from a tag or an attribute.
struct TAttrEntry {
  const char* Name;
  Symb Sym;
};
// The order is free except for equal names, where the first entry wins. VALUE stands twice with
// the same symbol, so either entry gives the same result.
constexpr TAttrEntry Attrs[] = {
    {"HREF", HrefSy}, {"NAME", NameSy}, {"SRC", SrcSy}, {"ALT", AltSy}, {"ALIGN", AlignSy},
    {"TEXT", TextSy}, {"BGCOLOR", BGColorSy}, {"LINK", LinkSy}, {"BACKGROUND", BackgroundSy},
    {"COLSPAN", ColSpanSy}, {"ROWSPAN", RowSpanSy}, {"BORDER", BorderSy},
    {"CELLPADDING", CellPaddingSy}, {"CELLSPACING", CellSpacingSy}, {"VALIGN", VAlignSy},
    {"WIDTH", WidthSy}, {"START", StartSy}, {"VALUE", ValueSy}, {"TYPE", TypeSy},
    {"CHECKBOX", CheckBoxSy}, {"RADIO", RadioSy}, {"METHOD", MethodSy}, {"ACTION", ActionSy},
    {"CHECKED", CheckedSy}, {"SIZE", SizeSy}, {"MAXLENGTH", MaxLengthSy}, {"COLS", ColsSy},
    {"ROWS", RowsSy}, {"MULTIPLE", MultipleSy}, {"VALUE", ValueSy}, {"SELECTED", SelectedSy},
    {"FACE", FaceSy}, {"COLOR", ColorSy}, {"TRANSP", TranspSy}, {"CLEAR", ClearSy},
    {"ISMAP", IsMapSy}, {"BORDERCOLOR", BorderColorSy}, {"USEMAP", UseMapSy}, {"SHAPE", ShapeSy},
    {"COORDS", CoordsSy}, {"NOHREF", NoHrefSy}, {"HEIGHT", HeightSy}, {"PLAIN", PlainSy},
    {"TARGET", TargetSy}, {"NORESIZE", NoResizeSy}, {"SCROLLING", ScrollingSy},
    {"HSPACE", HSpaceSy}, {"LANGUAGE", LanguageSy}, {"FRAMEBORDER", FrameBorderSy},
    {"MARGINWIDTH", MarginWidthSy}, {"MARGINHEIGHT", MarginHeightSy}, {"LOOP", LoopSy},
    {"ONCLICK", OnClickSy}, {"WRAP", WrapSy}, {"NOSHADE", NoShadeSy}, {"HTTP-EQUIV", HttpEqSy},
    {"CONTENT", ContentSy}, {"ENCTYPE", EncTypeSy}, {"VLINK", VLinkSy}, {"OLINK", OLinkSy},
    {"ACTIVE", ActiveSy}, {"VSPACE", VSpaceSy}, {"CLASS", ClassSy}, {"ID", IDSy},
    {"STYLE", StyleSy}, {"REL", RelSy}, {"REV", RevSy}, {"NOWRAP", NoWrapSy},
    {"BORDERCOLORLIGHT", BorderColorLightSy}, {"BORDERCOLORDARK", BorderColorDarkSy},
    {"CHARSET", CharSetSy}, {"RATIO", RatioSy}, {"TITLE", TitleSy}, {"ONFOCUS", OnFocusSy},
    {"ONBLUR", OnBlurSy}, {"ONCHANGE", OnChangeSy}, {"SPAN", SpanSy}, {"TABINDEX", TabIndexSy},
    {"BGPROPERTIES", BGPropertiesSy}, {"DISABLED", DisabledSy}, {"TOPMARGIN", TopMarginSy},
    {"LEFTMARGIN", LeftMarginSy}, {"LABEL", LabelSy}, {"READONLY", ReadonlySy},
};
static_assert(sizeof(Attrs) / sizeof(Attrs[0]) == 84);

// Code is a 16-bit character code; the largest in these tables is 9830.
struct TEntity {
  const char* Name;
  uint16_t Code;
};
// The Latin-1 entities run from 160 to 255 in this order.
constexpr const char* Latin1Names[] = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf",
    "laquo", "not", "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para",
    "middot", "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc",
    "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc",
    "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN",
    "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil", "egrave",
    "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve",
    "oacute", "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml",
    "yacute", "thorn", "yuml"};
// The code comes from the position alone, so a dropped name would shift all later ones. "Agrave"
// at index 32 gives 160 + 32 = 192.
static_assert(sizeof(Latin1Names) / sizeof(Latin1Names[0]) == 96);
// The nullptr at index 17 holds the place of code 930, which has no character, so that "Sigma" at
// index 18 gets 931.
constexpr const char* GreekUpper[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta",
                                      "Eta", "Theta", "Iota", "Kappa", "Lambda", "Mu", "Nu",
                                      "Xi", "Omicron", "Pi", "Rho", nullptr, "Sigma", "Tau",
                                      "Upsilon", "Phi", "Chi", "Psi", "Omega"};  // from 913
// Here index 17 is taken by "sigmaf" (962), so the list has no gap and "sigma" gets 963.
constexpr const char* GreekLower[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta",
                                      "eta", "theta", "iota", "kappa", "lambda", "mu", "nu",
                                      "xi", "omicron", "pi", "rho", "sigmaf", "sigma", "tau",
                                      "upsilon", "phi", "chi", "psi", "omega"};  // from 945
// These carry their codes explicitly and may stand in any order, since EntityList sorts the merged
// list.
constexpr TEntity OtherEntities[] = {
    {"fnof", 402}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982}, {"bull", 8226},
    {"hellip", 8230}, {"prime", 8242}, {"Prime", 8243}, {"oline", 8254}, {"frasl", 8260},
    {"weierp", 8472}, {"image", 8465}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596},
    {"crarr", 8629}, {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659},
    {"hArr", 8660}, {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709},
    {"nabla", 8711}, {"isin", 8712}, {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721},
    {"minus", 8722}, {"lowast", 8727}, {"radic", 8730}, {"prop", 8733}, {"infin", 8734},
    {"ang", 8736}, {"and", 8743}, {"or", 8744}, {"cap", 8745}, {"cup", 8746}, {"int", 8747},
    {"there4", 8756}, {"sim", 8764}, {"cong", 8773}, {"asymp", 8776}, {"ne", 8800},
    {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834}, {"sup", 8835}, {"nsub", 8836},
    {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855}, {"perp", 8869},
    {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970}, {"rfloor", 8971},
    {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827},
    {"hearts", 9829}, {"diams", 9830}, {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376},
    {"circ", 710}, {"tilde", 732}, {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201},
    {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206}, {"rlm", 8207}, {"ndash", 8211},
    {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218}, {"ldquo", 8220},
    {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"permil", 8240},
    {"lsaquo", 8249}, {"rsaquo", 8250}, {"euro", 8364},
    // Not an HTML 4.01 entity; taken as the right single quotation mark.
    {"apos", 8217},
};

// The sorted, case-sensitive entity list, built once.
const std::vector<std::pair<std::string_view, uint16_t>>& EntityList() {
  // A function-local static is initialised once, on the first call, even when several threads
  // arrive together. The string views stay valid because they point at string literals.
  static const auto List = [] {
    std::vector<std::pair<std::string_view, uint16_t>> L;
    for (int i = 0; i < 96; ++i) L.emplace_back(Latin1Names[i], uint16_t(160 + i));
    // The null entry must be skipped, as a string_view cannot be made from a null pointer. The
    // counter still advances over it, which keeps the later codes right.
    for (int i = 0; i < 25; ++i)
      if (GreekUpper[i]) L.emplace_back(GreekUpper[i], uint16_t(913 + i));
    for (int i = 0; i < 25; ++i) L.emplace_back(GreekLower[i], uint16_t(945 + i));
    for (const TEntity& E : OtherEntities) L.emplace_back(E.Name, E.Code);
    // Pairs sort by name first, in byte order with capitals before small letters. LookupEntity's
    // binary search relies on exactly this order.
    std::sort(L.begin(), L.end());
    return L;
  }();
  return List;
}

std::string Lower(const char* S) {
  std::string R(S);
  // The cast keeps the argument non-negative, as std::tolower requires.
  for (char& C : R) C = char(std::tolower(static_cast<unsigned char>(C)));
  return R;
}

}  // namespace

// On a match all three outputs are set; on failure they keep whatever the caller had in them, so
// they may be read only after true.
bool LookupTag(std::string_view UpperName, Symb& Start, Symb& End, bool& HasEnd) {
  for (int i = 0; i < int(std::size(Tags)); ++i)
    if (UpperName == Tags[i].Name) {
      Start = Tags[i].Start;
      End = Tags[i].End;
      // "OBJECT" at index 56 is the last to give true; "LI" at index 57 gives false, and its End
      // is then just the filler CommandSy.
      HasEnd = i < TagsWithEnd;
      return true;
    }
  return false;
}

Symb LookupAttribute(std::string_view UpperName) {
  for (const TAttrEntry& A : Attrs)
    if (UpperName == A.Name) return A.Sym;
  // An unknown attribute still gets a symbol, so the caller can go on without a separate failure
  // check.
  return OtherAttribute;
}

// Works for start symbols only; an end symbol gives an empty string. HeadingSy gives "h" without
// its level.
std::string TagNameOf(Symb S) {
  for (const TTagEntry& T : Tags)
    if (T.Start == S) return Lower(T.Name);
  return {};
}

// The scan must stop at TagsWithEnd: the entries after it all hold CommandSy as End, so a full
// scan would answer "li" for CommandSy instead of an empty string.
std::string EndTagNameOf(Symb S) {
  for (int i = 0; i < TagsWithEnd; ++i)
    if (Tags[i].End == S) return Lower(Tags[i].Name);
  return {};
}

Symb EndSymbolOf(Symb S) {
  for (int i = 0; i < TagsWithEnd; ++i)
    if (Tags[i].Start == S) return Tags[i].End;
  // CommandSy doubles as "no end symbol", both for elements such as BR and LI and for symbols that
  // are not start tags.
  return CommandSy;
}

// Name must come without the ampersand and semicolon, in its exact case: "Sigma" gives 931,
// "sigma" 963 and "SIGMA" 0.
uint16_t LookupEntity(std::string_view Name) {
  const auto& L = EntityList();
  auto It = std::lower_bound(L.begin(), L.end(), Name,
                             [](const auto& E, std::string_view N) { return E.first < N; });
  // lower_bound gives the first entry not below Name, which may be a different name or the end of
  // the list, so both have to be ruled out.
  if (It != L.end() && It->first == Name) return It->second;
  // Zero can mean "unknown" because no entity in the tables has that code.
  return 0;
}

}  // namespace vellumo::html
