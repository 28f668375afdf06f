/*
 * Copies, compares and scores text styles, stores them as INI keys and searches lists of them. The
 * table kFontProps pairs a compare and a copy function for a property and drives selective
 * copying, equality and the detection of changed properties; further tables list INI keys and are
 * shared by saving and loading. TCustomQLFontInfo handles the common properties, and TFontInfo
 * extends its methods with the jump flag, Unicode, the next style and the template references.
 * TFontInfos tries a base style first and then looks for another that has the wanted values and
 * otherwise equals the base.
 */
#include "richtext/model/styles/QLTextStyles.h"

#include <algorithm>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLSimilarity.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// The size is fixed at 37, so taking a name out without lowering it would leave a null pointer at
// the end.
const char* const kQLFontInfoPropertyNames[37] = {"qlfiFontName",
                                                  "qlfiSize",
                                                  "qlfiCharset",
                                                  "qlfiUnicode",
                                                  "qlfiBold",
                                                  "qlfiItalic",
                                                  "qlfiUnderline",
                                                  "qlfiStrikeout",
                                                  "qlfiOverline",
                                                  "qlfiAllCaps",
                                                  "qlfiSubSuperScriptType",
                                                  "qlfiVShift",
                                                  "qlfiColor",
                                                  "qlfiBackColor",
                                                  "qlfiJump",
                                                  "qlfiHoverBackColor",
                                                  "qlfiHoverColor",
                                                  "qlfiHoverUnderline",
                                                  "qlfiJumpCursor",
                                                  "qlfiNextStyleNo",
                                                  "qlfiProtection",
                                                  "qlfiCharScale",
                                                  "qlfiBaseStyleNo",
                                                  "qlfiBiDiMode",
                                                  "qlfiCharSpacing",
                                                  "qlfiHTMLCode",
                                                  "qlfiRTFCode",
                                                  "qlfiDocXCode",
                                                  "qlfiHidden",
                                                  "qlfiUnderlineType",
                                                  "qlfiUnderlineColor",
                                                  "qlfiHoverUnderlineColor",
                                                  "qlfiCustom",
                                                  "qlfiCustom2",
                                                  "qlfiCustom3",
                                                  "qlfiCustom4",
                                                  "qlfiCustom5"};

namespace {

using C = TCustomQLFontInfo;

// Letter case ignored for ASCII letters only.
bool SameTextAscii(std::u16string_view A, std::u16string_view B) {
  if (A.size() != B.size()) return false;
  // Lower and upper case ASCII letters lie 32 apart, so 'a' (97) becomes 'A' (65). Accented
  // letters are left alone and must match exactly.
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
  for (size_t i = 0; i < A.size(); ++i)
    if (up(A[i]) != up(B[i])) return false;
  return true;
}

// Transfers both states of one member, so a bit that is off in Src is also switched off in Dst;
// the other members of Dst stay.
template <typename S, typename E>
void CopyBit(S& Dst, const S& Src, E M) {
  if (Src.Has(M))
    Dst.Include(M);
  else
    Dst.Exclude(M);
}

// One property of a text style named by a member of TQLFontInfoProperties: how two styles
// compare in it and how it is copied. The font name compares by ASCII letter case here;
// IsEqual compares it through the locale-independent case table instead.
struct TFontProp {
  TQLFontInfoProperty Member;
  // Plain function pointers suffice because the lambdas in the table capture nothing.
  bool (*Same)(const C&, const C&);
  void (*Copy)(C&, const C&);
};

// A property that is one whole field, compared and assigned with the field's own operators.
#define QL_FIELD(M, F)                                                                        \
  {                                                                                           \
    M, [](const C& a, const C& b) { return a.F == b.F; }, [](C& a, const C& b) { a.F = b.F; } \
  }
// A property that is one flag of Style. The copy clears the flag in the target and then takes it
// from the source: an italic style that takes fsBold from a bold, underlined one ends up bold and
// italic, without the underline.
#define QL_STYLE(M, B)                                                            \
  {                                                                               \
    M, [](const C& a, const C& b) { return (a.Style & (B)) == (b.Style & (B)); }, \
        [](C& a, const C& b) {                                                    \
          a.Style = static_cast<TFontStyles>((a.Style & ~(B)) | (b.Style & (B))); \
        }                                                                         \
  }
// A property that is one member of a set field; CopyBit leaves the rest of the set as it was.
#define QL_BIT(M, F, B)                                                 \
  {                                                                     \
    M, [](const C& a, const C& b) { return a.F.Has(B) == b.F.Has(B); }, \
        [](C& a, const C& b) { CopyBit(a.F, b.F, B); }                  \
  }

// AssignSelectedProperties, SameMainProperties and CalculateModifiedProperties see just the
// properties listed here. Jump, Unicode, NextStyleNo and BaseStyleNo are absent and get handled
// separately by the methods that need them. A new property needs a row here and also a place in
// Assign, the reset methods and the INI code, which list their fields on their own.
const TFontProp kFontProps[] = {
    {qlfiFontName, [](const C& a, const C& b) { return SameTextAscii(a.FontName, b.FontName); },
     [](C& a, const C& b) { a.FontName = b.FontName; }},
    QL_FIELD(qlfiSize, SizeDouble),
    QL_FIELD(qlfiCharset, Charset),
    QL_STYLE(qlfiBold, fsBold),
    QL_STYLE(qlfiItalic, fsItalic),
    QL_STYLE(qlfiUnderline, fsUnderline),
    QL_STYLE(qlfiStrikeout, fsStrikeOut),
    QL_BIT(qlfiOverline, StyleEx, qlfsOverline),
    QL_BIT(qlfiAllCaps, StyleEx, qlfsAllCaps),
    QL_FIELD(qlfiVShift, VShift),
    QL_FIELD(qlfiColor, Color),
    QL_FIELD(qlfiBackColor, BackColor),
    QL_FIELD(qlfiHoverBackColor, HoverBackColor),
    QL_FIELD(qlfiHoverColor, HoverColor),
    QL_BIT(qlfiHoverUnderline, HoverEffects, qlheUnderline),
    QL_FIELD(qlfiJumpCursor, JumpCursor),
    QL_FIELD(qlfiProtection, Protection),
    QL_FIELD(qlfiCharScale, CharScale),
    QL_FIELD(qlfiBiDiMode, BiDiMode),
    QL_FIELD(qlfiCharSpacing, CharSpacing),
    QL_FIELD(qlfiSubSuperScriptType, SubSuperScriptType),
    QL_FIELD(qlfiUnderlineType, UnderlineType),
    QL_FIELD(qlfiUnderlineColor, UnderlineColor),
    QL_FIELD(qlfiHoverUnderlineColor, HoverUnderlineColor),
    QL_BIT(qlfiHTMLCode, Options, qlteoHTMLCode),
    QL_BIT(qlfiRTFCode, Options, qlteoRTFCode),
    QL_BIT(qlfiHidden, Options, qlteoHidden),
    {qlfiDocXCode,
     [](const C& a, const C& b) {
       // This one property covers two options, so a difference in either makes the styles differ,
       // and copying must carry both.
       return a.Options.Has(qlteoDocXCode) == b.Options.Has(qlteoDocXCode) &&
              a.Options.Has(qlteoDocXInRunCode) == b.Options.Has(qlteoDocXInRunCode);
     },
     [](C& a, const C& b) {
       CopyBit(a.Options, b.Options, qlteoDocXCode);
       CopyBit(a.Options, b.Options, qlteoDocXInRunCode);
     }},
};

#undef QL_FIELD
#undef QL_STYLE
#undef QL_BIT

// A pixel at 96 per inch is 15 twips, so for a sheet in twips the weight of a spacing difference
// is divided by 15 to stay comparable with a sheet in pixels. Without a sheet the divisor is 1.
int32_t WeightDivisor(const TCustomQLInfo& Style) {
  TQLStyle* sheet = Style.GetQLStyle();
  return sheet && sheet->Units == qlstuTwips ? 15 : 1;
}

// False when the collection is a TFontInfos whose owner has DefaultUnicodeStyles switched off. A
// null collection, another type of collection or one without owner gives true.
bool DefaultUnicode(TCustomQLInfos* Collection) {
  auto* fonts = dynamic_cast<TFontInfos*>(Collection);
  return !(fonts && fonts->Owner() && !fonts->Owner()->DefaultUnicodeStyles);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TCustomQLFontInfo

TCustomQLFontInfo::TCustomQLFontInfo(TCustomQLInfos* Collection)
    : TCustomFontOrParaQLInfo(Collection) {
  // LoadFromINI falls back on the same name when the StyleName key is missing.
  StyleName = u"Font Style";
}

// The cast lets a source of another type through to the base class, which then copies what it can;
// the font fields stay as they were. Fields are listed one by one, so a new field is not copied
// until it is added here.
void TCustomQLFontInfo::Assign(const TCustomQLInfo& Source) {
  if (auto* s = dynamic_cast<const TCustomQLFontInfo*>(&Source); s && s != this) {
    FontName = s->FontName;
    SizeDouble = s->SizeDouble;
    Color = s->Color;
    BackColor = s->BackColor;
    HoverBackColor = s->HoverBackColor;
    HoverColor = s->HoverColor;
    HoverEffects = s->HoverEffects;
    Style = s->Style;
    StyleEx = s->StyleEx;
    Charset = s->Charset;
    JumpCursor = s->JumpCursor;
    Protection = s->Protection;
    Options = s->Options;
    VShift = s->VShift;
    CharScale = s->CharScale;
    CharSpacing = s->CharSpacing;
    BiDiMode = s->BiDiMode;
    SubSuperScriptType = s->SubSuperScriptType;
    UnderlineType = s->UnderlineType;
    UnderlineColor = s->UnderlineColor;
    HoverUnderlineColor = s->HoverUnderlineColor;
    ParaStyleTemplateId = s->ParaStyleTemplateId;
  }
  TCustomFontOrParaQLInfo::Assign(Source);
}

// Takes over name, size, colour, style flags and charset. The remaining properties, such as
// BackColor or CharScale, keep their values. TFont holds its name in UTF-8, hence the conversion
// here and the reverse one in AssignTo.
void TCustomQLFontInfo::AssignFont(const TFont& Font) {
  FontName = Utf8ToWide(Font.GetName());
  SetSize(Font.GetSize());
  Color = Font.GetColor();
  Style = Font.GetStyle();
  Charset = Font.GetCharset();
}

void TCustomQLFontInfo::AssignTo(TFont& Font) const {
  Font.SetName(WideToUtf8(FontName));
  Font.SetSize(GetSize());
  Font.SetColor(Color);
  Font.SetStyle(Style);
  Font.SetCharset(Charset);
}

void TCustomQLFontInfo::Reset() {
  TCustomFontOrParaQLInfo::Reset();
  ResetMainProperties();
  ResetHoverProperties();
}

// These values agree with the defaults LoadFromINI uses for missing keys, for example Arial,
// CharScale 100 and Charset 1. Change both together, or a reset style and one read from an empty
// section would differ.
void TCustomQLFontInfo::ResetMainProperties() {
  FontName = u"Arial";
  // Counted in half points: 20 stands for 10 points, the default of the Size key.
  SizeDouble = 20;
  Color = kQLDefaultTextColor;
  BackColor = clNone;
  Style = 0;
  StyleEx = {};
  Charset = 1;
  JumpCursor = kQLDefaultJumpCursor;
  Protection = {};
  Options = {};
  VShift = 0;
  CharScale = 100;
  CharSpacing = 0;
  BiDiMode = qlbdUnspecified;
  SubSuperScriptType = qlsssNormal;
  UnderlineType = qlutNormal;
  UnderlineColor = clNone;
}

// Kept apart from the main properties so that the hover look can be cleared alone.
void TCustomQLFontInfo::ResetHoverProperties() {
  HoverBackColor = HoverColor = HoverUnderlineColor = clNone;
  HoverEffects = {};
}

// Members of Props that have no row in kFontProps, such as qlfiJump or qlfiUnicode, are passed
// over without effect.
void TCustomQLFontInfo::AssignSelectedProperties(const TCustomQLFontInfo& Source,
                                                 TQLFontInfoProperties Props) {
  for (const TFontProp& p : kFontProps)
    if (Props.Has(p.Member)) p.Copy(*this, Source);
}

bool TCustomQLFontInfo::SameMainProperties(const TCustomQLFontInfo& V,
                                           TQLFontInfoProperties Ignore) const {
  for (const TFontProp& p : kFontProps) {
    if (Ignore.Has(p.Member)) continue;
    // The name goes through AnsiSameText and not through its table row, so that letters outside
    // ASCII are matched without regard to case too.
    if (p.Member == qlfiFontName ? !AnsiSameText(FontName, V.FontName) : !p.Same(*this, V))
      return false;
  }
  // Style names matter only while the switch QLCompareStyleNames is on; otherwise two styles that
  // look the same are equal under different names.
  return !QLCompareStyleNames || StyleName == V.StyleName;
}

bool TCustomQLFontInfo::IsEqual(const TCustomQLFontInfo& Value,
                                TQLFontInfoProperties IgnoreList) const {
  // BaseStyleNo has no row in the property table and is therefore checked here.
  if (!IgnoreList.Has(qlfiBaseStyleNo) && BaseStyleNo != Value.BaseStyleNo) return false;
  return SameMainProperties(Value, IgnoreList);
}

bool TCustomQLFontInfo::IsEqualAll(const TCustomQLInfo& Value) const {
  auto* v = dynamic_cast<const TCustomQLFontInfo*>(&Value);
  return v && IsEqual(*v, {});
}

// Both flags are ignored at this level; TFontInfo uses the first one to leave NextStyleNo out of
// the comparison. BaseStyleNo is not compared.
bool TCustomQLFontInfo::IsSimpleEqual(const TCustomQLInfo& Value, bool, bool) const {
  auto* v = dynamic_cast<const TCustomQLFontInfo*>(&Value);
  if (!v) return false;
  // The same properties as IsEqual with nothing ignored but BaseStyleNo, with the sets
  // compared whole.
  return Style == v->Style && StyleEx == v->StyleEx && HoverEffects == v->HoverEffects &&
         Options == v->Options && SameMainProperties(*v, {});
}

// Returns a score in which more means more alike. Equal properties add points and numeric ones and
// colours go through weight functions, so the size of a difference can count. The sum runs in 64
// bits and is cut to int32 at the end. Another type of style scores 0.
int32_t TCustomQLFontInfo::SimilarityValue(const TCustomQLInfo& Value) const {
  auto* v = dynamic_cast<const TCustomQLFontInfo*>(&Value);
  if (!v) return 0;
  const int32_t w = WeightDivisor(*this);
  int64_t r = 0;
  r += QLSimilarityWeight(SizeDouble, v->SizeDouble, 5000);
  r += QLSimilarityWeight(VShift, v->VShift, 1000);
  r += QLSimilarityWeight(CharScale, v->CharScale, 300);
  r += QLSimilarityWeight(CharSpacing, v->CharSpacing, 1000 / w);
  r += QLColorSimilarityWeight(Color, v->Color, 3333, 3000);
  r += QLColorSimilarityWeight(BackColor, v->BackColor, 10000, 50000);
  if (BiDiMode == v->BiDiMode) r += 1000;
  if (SubSuperScriptType == v->SubSuperScriptType) r += 50000;
  if (AnsiSameText(FontName, v->FontName)) r += 10000;
  for (TFontStyles b : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
    if ((Style & b) == (v->Style & b)) r += 50000;
  if (StyleEx.Has(qlfsOverline) == v->StyleEx.Has(qlfsOverline)) r += 50000;
  if (StyleEx.Has(qlfsAllCaps) == v->StyleEx.Has(qlfsAllCaps)) r += 50000;
  // Rewards two styles that are both plain or both decorated. Plain against bold loses the bold
  // points and these, 100000 in all; bold against italic loses the points of both flags but keeps
  // these, which is 100000 as well.
  if ((Style == 0 && StyleEx.Empty()) == (v->Style == 0 && v->StyleEx.Empty())) r += 50000;
  // The one place where a mismatch subtracts points itself: different protection costs 100000,
  // twice what a matching style flag earns.
  if (Protection != v->Protection) r -= 100000;
  if (Options.Has(qlteoHTMLCode) == v->Options.Has(qlteoHTMLCode)) r += 50000;
  if (Options.Has(qlteoRTFCode) == v->Options.Has(qlteoRTFCode)) r += 50000;
  if (Options.Has(qlteoDocXCode) == v->Options.Has(qlteoDocXCode) &&
      Options.Has(qlteoDocXInRunCode) == v->Options.Has(qlteoDocXInRunCode))
    r += 50000;
  if (Options.Has(qlteoHidden) == v->Options.Has(qlteoHidden)) r += 5000;
  // Charset 1 on one side counts as a quarter match: 1 against 204 adds 12500, while 204 against
  // 238 adds nothing.
  if (Charset == v->Charset)
    r += 50000;
  else if (Charset == 1 || v->Charset == 1)
    r += 12500;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Yields the members of Possible in which this style differs from Source. Font names compare by
// the table's ASCII rule here, not by the one IsEqual applies.
TQLFontInfoProperties TCustomQLFontInfo::CalculateModifiedProperties(
    const TCustomQLFontInfo& Source, TQLFontInfoProperties Possible) const {
  TQLFontInfoProperties r;
  for (const TFontProp& p : kFontProps)
    if (Possible.Has(p.Member) && !p.Same(*this, Source)) r.Include(p.Member);
  return r;
}

TQLFontInfoProperties TCustomQLFontInfo::CalculateModifiedProperties2(
    TQLFontInfoProperties Possible) const {
  // A freshly constructed style serves as the reference. The qualified call below keeps to the
  // base class version, because TFontInfo adds its jump flag to the result itself.
  const TCustomQLFontInfo initial;
  return TCustomQLFontInfo::CalculateModifiedProperties(initial, Possible);
}

// The names are matched exactly, case included, and either one is enough whatever the charset
// says.
bool TCustomQLFontInfo::IsSymbolCharset() const {
  return Charset == 2 || FontName == u"Symbol" || FontName == u"Wingdings";
}

// CharSpacing is the one field converted here; size, VShift and CharScale stay as they are.
// Without a sheet there is no unit to convert from, and the style is left alone.
void TCustomQLFontInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  if (TQLStyle* sheet = GetQLStyle())
    CharSpacing = sheet->GetAsDifferentUnits(CharSpacing, NewUnits);
}

// ---------------------------------------------------------------------------------------
// INI keys

namespace {

// Set can only switch a flag on. The loader must therefore clear the flag fields before it walks
// the table.
struct TIniBit {
  const char* Key;
  TQLFontInfoProperty Member;
  void (*Set)(C&);
  bool (*Get)(const C&);
};

// Two rows share qlfiDocXCode, so selecting that one property saves both DocX keys, in step with
// its row in kFontProps.
const TIniBit kIniBits[] = {
    {"Bold", qlfiBold, [](C& s) { s.Style |= fsBold; },
     [](const C& s) { return (s.Style & fsBold) != 0; }},
    {"Underline", qlfiUnderline, [](C& s) { s.Style |= fsUnderline; },
     [](const C& s) { return (s.Style & fsUnderline) != 0; }},
    {"StrikeOut", qlfiStrikeout, [](C& s) { s.Style |= fsStrikeOut; },
     [](const C& s) { return (s.Style & fsStrikeOut) != 0; }},
    {"Italic", qlfiItalic, [](C& s) { s.Style |= fsItalic; },
     [](const C& s) { return (s.Style & fsItalic) != 0; }},
    {"Overline", qlfiOverline, [](C& s) { s.StyleEx.Include(qlfsOverline); },
     [](const C& s) { return s.StyleEx.Has(qlfsOverline); }},
    {"Caps", qlfiAllCaps, [](C& s) { s.StyleEx.Include(qlfsAllCaps); },
     [](const C& s) { return s.StyleEx.Has(qlfsAllCaps); }},
    {"HoverUnderline", qlfiHoverUnderline, [](C& s) { s.HoverEffects.Include(qlheUnderline); },
     [](const C& s) { return s.HoverEffects.Has(qlheUnderline); }},
    {"Hidden", qlfiHidden, [](C& s) { s.Options.Include(qlteoHidden); },
     [](const C& s) { return s.Options.Has(qlteoHidden); }},
    {"RTFCode", qlfiRTFCode, [](C& s) { s.Options.Include(qlteoRTFCode); },
     [](const C& s) { return s.Options.Has(qlteoRTFCode); }},
    {"HTMLCode", qlfiHTMLCode, [](C& s) { s.Options.Include(qlteoHTMLCode); },
     [](const C& s) { return s.Options.Has(qlteoHTMLCode); }},
    {"DocXCode", qlfiDocXCode, [](C& s) { s.Options.Include(qlteoDocXCode); },
     [](const C& s) { return s.Options.Has(qlteoDocXCode); }},
    {"DocXInRunCode", qlfiDocXCode, [](C& s) { s.Options.Include(qlteoDocXInRunCode); },
     [](const C& s) { return s.Options.Has(qlteoDocXInRunCode); }},
};

// An integer key with its default, which serves both writing and reading. A null Field stands for
// Charset, which is stored as a uint8_t and so cannot be reached through a pointer to an int32_t
// member.
struct TIniInt {
  const char* Key;
  TQLFontInfoProperty Member;
  int32_t Default;
  int32_t C::*Field;
};

const TIniInt kIniInts[] = {
    {"Charset", qlfiCharset, 1, nullptr},
    {"CharScale", qlfiCharScale, 100, &C::CharScale},
    {"CharSpacing", qlfiCharSpacing, 0, &C::CharSpacing},
    {"VShift", qlfiVShift, 0, &C::VShift},
};

// Colours whose default is clNone. The text colour has another default and is saved and loaded by
// its own statements.
struct TIniColor {
  const char* Key;
  TQLFontInfoProperty Member;
  TColor C::*Field;
};

const TIniColor kIniColors[] = {
    {"BackColor", qlfiBackColor, &C::BackColor},
    {"HoverBackColor", qlfiHoverBackColor, &C::HoverBackColor},
    {"HoverColor", qlfiHoverColor, &C::HoverColor},
    {"UnderlineColor", qlfiUnderlineColor, &C::UnderlineColor},
    {"HoverUnderlineColor", qlfiHoverUnderlineColor, &C::HoverUnderlineColor},
};

// The same mask is applied on saving and on loading, so bits above the lowest ten are neither
// written nor taken from a file.
constexpr uint64_t kIniProtectionBits = 0x3FF;  // qlprStyleProtect .. qlprSticking2

// The defaults passed here (-1, 1 and -1) must equal those in LoadBaseKeys. The template id is
// written only if the style says it should be stored; a missing key reads back as -1, for no
// template.
void SaveBaseKeys(const TCustomFontOrParaQLInfo& S, TCustomIniFile& Ini, const std::string& Section,
                  const std::string& Fs) {
  Ini.WriteString(Section, QLIniKey(Fs, "StyleName"), WideToUtf8(S.StyleName));
  QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "BaseStyleNo"), -1, S.BaseStyleNo);
  QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "Standard"), 1, S.Standard ? 1 : 0);
  if (S.StoreStyleTemplateId())
    QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "StyleTemplateId"), -1, S.StyleTemplateId);
}

void LoadBaseKeys(TCustomFontOrParaQLInfo& S, const TCustomIniFile& Ini, const std::string& Section,
                  const std::string& Fs, const std::u16string& DefName) {
  S.StyleName = Utf8ToWide(Ini.ReadString(Section, QLIniKey(Fs, "StyleName"), WideToUtf8(DefName)));
  S.BaseStyleNo = Ini.ReadInteger(Section, QLIniKey(Fs, "BaseStyleNo"), -1);
  S.Standard = Ini.ReadInteger(Section, QLIniKey(Fs, "Standard"), 1) != 0;
  S.StyleTemplateId = Ini.ReadInteger(Section, QLIniKey(Fs, "StyleTemplateId"), -1);
}

}  // namespace

// Props selects which properties are written. The base keys and ParaStyleTemplateId go out
// regardless of it.
void TCustomQLFontInfo::SaveToINI(TCustomIniFile& Ini, const std::string& Section,
                                  const std::string& Fs, TQLFontInfoProperties Props) const {
  SaveBaseKeys(*this, Ini, Section, Fs);
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  if (Props.Has(qlfiFontName)) Ini.WriteString(Section, key("Name"), WideToUtf8(FontName));
  if (Props.Has(qlfiSize)) {
    // Just one of the two size keys is written. 21 half points go out as SizeDouble=21 because
    // whole points cannot express 10.5, while 20 half points use Size with 10 points.
    if (SizeDouble % 2 != 0)
      Ini.WriteInteger(Section, key("SizeDouble"), SizeDouble);
    else
      QLIniWriteInteger(Ini, Section, key("Size"), 10, GetSize());
  }
  // The default passes through QLColorToIni as well, so that it has the same form as the value it
  // accompanies.
  if (Props.Has(qlfiColor))
    QLIniWriteInteger(Ini, Section, key("Color"), QLColorToIni(kQLDefaultTextColor),
                      QLColorToIni(Color));
  for (const TIniColor& c : kIniColors)
    if (Props.Has(c.Member))
      QLIniWriteInteger(Ini, Section, key(c.Key), clNone, QLColorToIni(this->*c.Field));
  for (const TIniBit& b : kIniBits)
    if (Props.Has(b.Member)) QLIniWriteBool(Ini, Section, key(b.Key), false, b.Get(*this));
  if (Props.Has(qlfiJumpCursor))
    QLIniWriteInteger(Ini, Section, key("JumpCursor"), kQLDefaultJumpCursor, JumpCursor);
  for (const TIniInt& i : kIniInts)
    if (Props.Has(i.Member))
      QLIniWriteInteger(Ini, Section, key(i.Key), i.Default,
                        i.Field ? this->*i.Field : static_cast<int32_t>(Charset));
  if (Props.Has(qlfiBiDiMode)) QLIniWriteInteger(Ini, Section, key("BiDiMode"), 0, BiDiMode);
  if (Props.Has(qlfiProtection))
    QLIniWriteInteger(Ini, Section, key("Protection"), 0,
                      static_cast<int32_t>(Protection.Bits & kIniProtectionBits));
  if (Props.Has(qlfiSubSuperScriptType))
    QLIniWriteInteger(Ini, Section, key("Script"), 0, SubSuperScriptType);
  if (Props.Has(qlfiUnderlineType))
    QLIniWriteInteger(Ini, Section, key("UnderlineType"), 0, UnderlineType);
  QLIniWriteInteger(Ini, Section, key("ParaStyleTemplateId"), -1, ParaStyleTemplateId);
}

// Sets every property that has a key, taking the default where the key is missing, so nothing of
// the former values of these fields survives. The two unnamed parameters matter to TFontInfo
// alone.
void TCustomQLFontInfo::LoadFromINI(TCustomIniFile& Ini, const std::string& Section,
                                    const std::string& Fs, bool, int16_t) {
  LoadBaseKeys(*this, Ini, Section, Fs, u"Font Style");
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  FontName = Utf8ToWide(Ini.ReadString(Section, key("Name"), "Arial"));
  // A missing SizeDouble reads as 0, which sends the code to the Size key; a value of 1 or more
  // takes precedence over Size.
  int32_t half = Ini.ReadInteger(Section, key("SizeDouble"), 0);
  if (half >= 1)
    SizeDouble = half;
  else
    SetSize(Ini.ReadInteger(Section, key("Size"), 10));
  Color = QLIniToColor(Ini.ReadInteger(Section, key("Color"), QLColorToIni(kQLDefaultTextColor)));
  for (const TIniColor& c : kIniColors)
    this->*c.Field = QLIniToColor(Ini.ReadInteger(Section, key(c.Key), clNone));
  // The flag fields start empty because the table walk below only adds flags; a flag left over
  // from before would otherwise stay on.
  Style = 0;
  StyleEx = {};
  Options = {};
  HoverEffects = {};
  for (const TIniBit& b : kIniBits)
    if (QLIniReadBool(Ini, Section, key(b.Key), false)) b.Set(*this);
  JumpCursor =
      static_cast<int16_t>(Ini.ReadInteger(Section, key("JumpCursor"), kQLDefaultJumpCursor));
  for (const TIniInt& i : kIniInts) {
    int32_t v = Ini.ReadInteger(Section, key(i.Key), i.Default);
    if (i.Field)
      this->*i.Field = v;
    else
      Charset = static_cast<uint8_t>(v);
  }
  // Clamping keeps the number inside the enumeration, so a stored 7 becomes 2 and -1 becomes 0.
  // Script and UnderlineType below are handled in the same way.
  BiDiMode =
      static_cast<TQLBiDiMode>(std::clamp(Ini.ReadInteger(Section, key("BiDiMode"), 0), 0, 2));
  Protection = TQLProtectOptions::FromBits(
      static_cast<uint32_t>(Ini.ReadInteger(Section, key("Protection"), 0)) & kIniProtectionBits);
  // A further key that SaveToINI does not write. It adds two options and must come after the
  // assignment to Protection, which would wipe them out again.
  if (QLIniReadBool(Ini, Section, key("SingleSymbols"), false)) {
    Protection.Include(qlprStyleProtect);
    Protection.Include(qlprDoNotAutoSwitch);
  }
  SubSuperScriptType = static_cast<TQLSubSuperScriptType>(
      std::clamp(Ini.ReadInteger(Section, key("Script"), 0), 0, 2));
  UnderlineType =
      static_cast<TQLUnderlineType>(std::clamp(Ini.ReadInteger(Section, key("UnderlineType"), 0), 0,
                                               static_cast<int32_t>(qlutThickDashDotDotted)));
  ParaStyleTemplateId = Ini.ReadInteger(Section, key("ParaStyleTemplateId"), -1);
}

// ---------------------------------------------------------------------------------------
// TFontInfo

TFontInfo::TFontInfo(TCustomQLInfos* Collection)
    : TCustomQLFontInfo(Collection), Unicode(DefaultUnicode(Collection)) {}

// ModifiedProperties travels along, so the copy still knows which properties were changed by hand.
// A source that is not a TFontInfo supplies just the common properties, and the fields here keep
// their values.
void TFontInfo::Assign(const TCustomQLInfo& Source) {
  if (auto* s = dynamic_cast<const TFontInfo*>(&Source); s && s != this) {
    NextStyleNo = s->NextStyleNo;
    Jump = s->Jump;
    Unicode = s->Unicode;
    ModifiedProperties = s->ModifiedProperties;
  }
  TCustomQLFontInfo::Assign(Source);
}

void TFontInfo::Reset() {
  TCustomQLFontInfo::Reset();
  NextStyleNo = -1;
  Jump = false;
}

// The two template ids are compared whatever IgnoreList holds, so styles of different templates
// are not equal even when they look alike. Against a style that is not a TFontInfo the common
// properties decide.
bool TFontInfo::IsEqual(const TCustomQLFontInfo& Value, TQLFontInfoProperties IgnoreList) const {
  if (!TCustomQLFontInfo::IsEqual(Value, IgnoreList)) return false;
  auto* v = dynamic_cast<const TFontInfo*>(&Value);
  if (!v) return true;
  return (IgnoreList.Has(qlfiJump) || Jump == v->Jump) &&
         (IgnoreList.Has(qlfiUnicode) || Unicode == v->Unicode) &&
         (IgnoreList.Has(qlfiNextStyleNo) || NextStyleNo == v->NextStyleNo) &&
         StyleTemplateId == v->StyleTemplateId && ParaStyleTemplateId == v->ParaStyleTemplateId;
}

// IgnoreReferences leaves out NextStyleNo, an index that has meaning only within its own list of
// styles.
bool TFontInfo::IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                              bool IgnoreID) const {
  if (!TCustomQLFontInfo::IsSimpleEqual(Value, IgnoreReferences, IgnoreID)) return false;
  auto* v = dynamic_cast<const TFontInfo*>(&Value);
  if (!v) return true;
  return Jump == v->Jump && Unicode == v->Unicode && StyleTemplateId == v->StyleTemplateId &&
         ParaStyleTemplateId == v->ParaStyleTemplateId &&
         (IgnoreReferences || NextStyleNo == v->NextStyleNo);
}

// Compares styles of two lists. Their NextStyleNo values are indexes into different lists, so the
// plain comparison leaves them out and Value's number is translated first: with NextStyleNo 3 in
// Value and Mapping[3] equal to 7, the styles match if this one's NextStyleNo is 7.
bool TFontInfo::IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const {
  if (!IsSimpleEqual(Value, true, false)) return false;
  auto* v = dynamic_cast<TFontInfo*>(&Value);
  if (!v || v->NextStyleNo < 0) return true;
  if (v->NextStyleNo < Mapping.Count()) return Mapping[v->NextStyleNo] == NextStyleNo;
  v->NextStyleNo = -1;
  return true;
}

int32_t TFontInfo::SimilarityValue(const TCustomQLInfo& Value) const {
  int64_t r = TCustomQLFontInfo::SimilarityValue(Value);
  auto* v = dynamic_cast<const TFontInfo*>(&Value);
  // The hover look and the cursor count only between two jumps. The hover colours carry half the
  // weight that the normal colours have in the base class.
  if (v && Jump && v->Jump) {
    if (HoverEffects.Has(qlheUnderline) == v->HoverEffects.Has(qlheUnderline)) r += 10000;
    if (JumpCursor == v->JumpCursor) r += 5000;
    r += QLColorSimilarityWeight(HoverColor, v->HoverColor, 3333, 3000) / 2;
    r += QLColorSimilarityWeight(HoverBackColor, v->HoverBackColor, 10000, 50000) / 2;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Jump is a field of TFontInfo and so has no row in the property table. It is compared only if
// Source is a TFontInfo too.
TQLFontInfoProperties TFontInfo::CalculateModifiedProperties(const TCustomQLFontInfo& Source,
                                                             TQLFontInfoProperties Possible) const {
  TQLFontInfoProperties r = TCustomQLFontInfo::CalculateModifiedProperties(Source, Possible);
  auto* s = dynamic_cast<const TFontInfo*>(&Source);
  if (Possible.Has(qlfiJump) && s && s->Jump != Jump) r.Include(qlfiJump);
  return r;
}

// Here a jump counts as modified, as if compared with a style that is no jump.
TQLFontInfoProperties TFontInfo::CalculateModifiedProperties2(
    TQLFontInfoProperties Possible) const {
  TQLFontInfoProperties r = TCustomQLFontInfo::CalculateModifiedProperties2(Possible);
  if (Possible.Has(qlfiJump) && Jump) r.Include(qlfiJump);
  return r;
}

void TFontInfo::SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                          TQLFontInfoProperties Props) const {
  TCustomQLFontInfo::SaveToINI(Ini, Section, Fs, Props);
  // Written out as Yes or No in both cases, since the loader treats a missing key as a case of its
  // own and then uses the caller's default.
  if (Props.Has(qlfiJump)) Ini.WriteString(Section, QLIniKey(Fs, "Jump"), Jump ? "Yes" : "No");
  if (Props.Has(qlfiNextStyleNo))
    QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "NextStyleNo"), -1, NextStyleNo);
  if (Props.Has(qlfiUnicode)) QLIniWriteBool(Ini, Section, QLIniKey(Fs, "Unicode"), false, Unicode);
}

// The base version runs first and reads JumpCursor with the general default; the code below then
// decides it anew. With a Jump key both values come from the section. Without one they come from
// JumpByDefault and DefJumpCursor, and a JumpCursor key is disregarded.
void TFontInfo::LoadFromINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                            bool JumpByDefault, int16_t DefJumpCursor) {
  TCustomQLFontInfo::LoadFromINI(Ini, Section, Fs, JumpByDefault, DefJumpCursor);
  const std::string jumpKey = QLIniKey(Fs, "Jump");
  if (Ini.ValueExists(Section, jumpKey)) {
    Jump = QLIniReadBool(Ini, Section, jumpKey, false);
    JumpCursor = static_cast<int16_t>(
        Ini.ReadInteger(Section, QLIniKey(Fs, "JumpCursor"), kQLDefaultJumpCursor));
  } else {
    Jump = JumpByDefault;
    JumpCursor = DefJumpCursor;
  }
  NextStyleNo = Ini.ReadInteger(Section, QLIniKey(Fs, "NextStyleNo"), -1);
  Unicode = QLIniReadBool(Ini, Section, QLIniKey(Fs, "Unicode"), false);
  // Loading writes to the file object: the resolved flag is stored, so a later load finds the key
  // and no longer depends on JumpByDefault.
  Ini.WriteString(Section, jumpKey, Jump ? "Yes" : "No");
}

// Turns the old style number into its new one. Mapping needs an entry for the number held here;
// negative values mean no next style and stay.
void TFontInfo::MapReferences(const TQLIntegerList& Mapping,
                              const TQLIntegerList* TextStyleMapping) {
  TCustomQLFontInfo::MapReferences(Mapping, TextStyleMapping);
  if (NextStyleNo >= 0) NextStyleNo = Mapping[NextStyleNo];
}

// ---------------------------------------------------------------------------------------
// TFontInfos

std::unique_ptr<TCustomQLInfo> TFontInfos::NewEntry() { return std::make_unique<TFontInfo>(this); }

// An index outside the list does not raise an error but yields the shared invalid item, so callers
// get a usable style in any case. The cast holds because NewEntry creates TFontInfo objects.
TFontInfo& TFontInfos::operator[](int32_t Index) const {
  if (Index >= 0 && Index < Count()) return static_cast<TFontInfo&>(*FItems[Index]);
  return GetInvalidItem();
}

// Created on first use and then kept, which is why it can be made from a const method. It copies
// style 0 as that is at the time; later changes to style 0 do not reach it.
TFontInfo& TFontInfos::GetInvalidItem() const {
  if (!FInvalidItem) {
    FInvalidItem = std::make_unique<TErrFontInfo>(Owner());
    if (Count() > 0) FInvalidItem->Assign(*FItems[0]);
    // The colours are set after Assign, which would otherwise overwrite them with those of style
    // 0.
    FInvalidItem->BackColor = 0x0000FF;
    FInvalidItem->Color = 0xFFFFFF;
  }
  return *FInvalidItem;
}

// Goes through GetInvalidItem so that the item exists before it is assigned to.
void TFontInfos::SetInvalidItem(const TFontInfo& Value) {
  TFontInfo& item = GetInvalidItem();
  if (&Value != &item) item.Assign(Value);
}

TFontInfo& TFontInfos::Add() { return static_cast<TFontInfo&>(AddEntry()); }

TFontInfo& TFontInfos::AddFont(const std::u16string& Name, int32_t Size, TColor Color,
                               TColor BackColor, TFontStyles Style) {
  TFontInfo& f = Add();
  f.FontName = Name;
  f.SetSize(Size);
  f.Color = Color;
  f.BackColor = BackColor;
  f.Style = Style;
  return f;
}

TFontInfo& TFontInfos::AddFontEx(const std::u16string& Name, int32_t Size, TColor Color,
                                 TColor BackColor, TFontStyles Style, uint8_t Charset) {
  TFontInfo& f = AddFont(Name, Size, Color, BackColor, Style);
  f.Charset = Charset;
  return f;
}

// The search shared by the FindStyleWith methods. The base style wins if it already has the wanted
// values; otherwise the lowest index counts whose style has them and equals the base in everything
// outside Ignore. Ignore must name the properties Matches tests, or a style that differs from the
// base in just those would be rejected. Returns -1 when nothing fits.
template <typename Match>
int32_t TFontInfos::FindStyle(int32_t BaseStyle, TQLFontInfoProperties Ignore,
                              Match&& Matches) const {
  const TFontInfo& base = (*this)[BaseStyle];
  if (Matches(base)) return BaseStyle;
  for (int32_t i = 0; i < Count(); ++i) {
    if (i == BaseStyle) continue;
    const TFontInfo& e = (*this)[i];
    if (Matches(e) && base.IsEqual(e, Ignore)) return i;
  }
  return -1;
}

// Unicode is ignored in the comparison with the base but must be off in the style found, so a
// Unicode base can lead to its non-Unicode twin.
int32_t TFontInfos::FindStyleWithCharset(int32_t BaseStyle, uint8_t Charset) const {
  return FindStyle(BaseStyle, {qlfiCharset, qlfiUnicode},
                   [&](const TFontInfo& e) { return e.Charset == Charset && !e.Unicode; });
}

// Mask names the flags that are asked for and Value their wanted states. With a mask of bold and
// italic and a value of bold, the search wants bold without italic, while underline and strikeout
// must be as in the base.
int32_t TFontInfos::FindStyleWithFontStyle(int32_t BaseStyle, TFontStyles Value,
                                           TFontStyles Mask) const {
  TQLFontInfoProperties ignore;
  if (Mask & fsBold) ignore.Include(qlfiBold);
  if (Mask & fsItalic) ignore.Include(qlfiItalic);
  if (Mask & fsUnderline) ignore.Include(qlfiUnderline);
  if (Mask & fsStrikeOut) ignore.Include(qlfiStrikeout);
  return FindStyle(BaseStyle, ignore,
                   [&](const TFontInfo& e) { return (e.Style & Mask) == (Value & Mask); });
}

int32_t TFontInfos::FindStyleWithFontSize(int32_t BaseStyle, int32_t Size) const {
  return FindStyle(BaseStyle, {qlfiSize}, [&](const TFontInfo& e) {
    // Size is in whole points, so styles with an odd number of half points are passed over: 21
    // half points match neither 10 nor 11.
    return e.SizeDouble % 2 == 0 && e.GetSize() == Size;
  });
}

int32_t TFontInfos::FindStyleWithColor(int32_t BaseStyle, TColor Color, TColor BackColor) const {
  return FindStyle(BaseStyle, {qlfiColor, qlfiBackColor}, [&](const TFontInfo& e) {
    return e.Color == Color && e.BackColor == BackColor;
  });
}

// The wanted name must match in letter case here, although the comparison with the base ignores
// the name altogether.
int32_t TFontInfos::FindStyleWithFontName(int32_t BaseStyle, const std::u16string& FontName) const {
  return FindStyle(BaseStyle, {qlfiFontName},
                   [&](const TFontInfo& e) { return e.FontName == FontName; });
}

// Ignores just the properties the lambda tests itself. The name is converted once, ahead of the
// loop.
int32_t TFontInfos::FindStyleWithFont(int32_t BaseStyle, const TFont& Font) const {
  const std::u16string name = Utf8ToWide(Font.GetName());
  return FindStyle(BaseStyle,
                   {qlfiFontName, qlfiSize, qlfiCharset, qlfiBold, qlfiItalic, qlfiUnderline,
                    qlfiStrikeout, qlfiColor},
                   [&](const TFontInfo& e) {
                     return e.SizeDouble % 2 == 0 && e.GetSize() == Font.GetSize() &&
                            e.Style == Font.GetStyle() && e.FontName == name &&
                            e.Charset == Font.GetCharset() && e.Color == Font.GetColor();
                   });
}

// Mask lists the properties that must agree, and IsEqual wants those to ignore, hence the
// complement. Template ids take part whatever the mask says.
int32_t TFontInfos::FindSuchStyle(int32_t BaseStyle, const TFontInfo& Style,
                                  TQLFontInfoProperties Mask) const {
  const TQLFontInfoProperties ignore = QLAllFontInfoProperties - Mask;
  if (Style.IsEqual((*this)[BaseStyle], ignore)) return BaseStyle;
  for (int32_t i = 0; i < Count(); ++i)
    if (i != BaseStyle && Style.IsEqual((*this)[i], ignore)) return i;
  return -1;
}

// Adds a copy of Style when the search fails, so the result is a valid index. Standard is cleared
// after Assign, which may have brought over the source's value.
int32_t TFontInfos::FindSuchStyleEx(int32_t BaseStyle, const TFontInfo& Style,
                                    TQLFontInfoProperties Mask) {
  int32_t r = FindSuchStyle(BaseStyle, Style, Mask);
  if (r >= 0) return r;
  TFontInfo& added = Add();
  added.Assign(Style);
  added.Standard = false;
  return Count() - 1;
}

// The number of the style is appended to the key pattern, so style 3 is saved under "Font%s3".
// LoadFromINI must build the same pattern.
void TFontInfos::SaveToINI(TCustomIniFile& Ini, const std::string& Section) const {
  Ini.WriteInteger(Section, "FontsCount", Count());
  for (int32_t i = 0; i < Count(); ++i)
    (*this)[i].SaveToINI(Ini, Section, "Font%s" + std::to_string(i), QLAllFontInfoProperties);
}

void TFontInfos::LoadFromINI(TCustomIniFile& Ini, const std::string& Section,
                             int16_t DefJumpCursor) {
  // A count the section cannot hold is cut to the styles an INI file can sensibly describe.
  const int32_t count = std::clamp(Ini.ReadInteger(Section, "FontsCount", 6), 0, 65536);
  Clear();
  // When they lack a Jump key, styles 4 and 5 load as jumps and the others as plain text. Both
  // numbers lie within the six styles assumed when FontsCount is missing.
  for (int32_t i = 0; i < count; ++i)
    Add().LoadFromINI(Ini, Section, "Font%s" + std::to_string(i), i == 4 || i == 5, DefJumpCursor);
}

}  // namespace vellumo::rtf
