/*
 * Keeps paragraph styles as entries of an indexed collection and copies, compares, scores,
 * converts and stores them. The work is layered: TParaInfo handles its style references and
 * modified set and passes the rest to TCustomQLParaInfo, which in turn lets its border, background
 * and tab objects treat their own parts. Equality, the searches and the detection of modified
 * properties all come down to one comparison that takes a set of properties to leave out. Styles
 * point to one another by index, so a renumbering has to be followed by MapReferences. Saving and
 * loading share key names and default values, which must be changed together.
 */
#include "richtext/model/styles/QLParaStyles.h"

#include <algorithm>

#include "platform/rtl/CodePages.h"
#include "richtext/model/routines/QLSimilarity.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleIni.h"

namespace vellumo::rtf {

// Indexed by the numeric value of TQLParaInfoProperty, so entry 0 belongs to qlpiFirstIndent and
// entry 43 to qlpiCustom5. A member inserted into the enum needs its name at the same position
// here, or every later name shifts by one.
const char* const kQLParaInfoPropertyNames[44] = {"qlpiFirstIndent",
                                                  "qlpiLeftIndent",
                                                  "qlpiRightIndent",
                                                  "qlpiSpaceBefore",
                                                  "qlpiSpaceAfter",
                                                  "qlpiAlignment",
                                                  "qlpiLastLineAlignment",
                                                  "qlpiNextParaNo",
                                                  "qlpiDefStyleNo",
                                                  "qlpiLineSpacing",
                                                  "qlpiLineSpacingType",
                                                  "qlpiBackground_Color",
                                                  "qlpiBackground_Opacity",
                                                  "qlpiBackground_BO_Left",
                                                  "qlpiBackground_BO_Top",
                                                  "qlpiBackground_BO_Right",
                                                  "qlpiBackground_BO_Bottom",
                                                  "qlpiBorder_Color",
                                                  "qlpiBorder_Style",
                                                  "qlpiBorder_Width",
                                                  "qlpiBorder_InternalWidth",
                                                  "qlpiBorder_BO_Left",
                                                  "qlpiBorder_BO_Top",
                                                  "qlpiBorder_BO_Right",
                                                  "qlpiBorder_BO_Bottom",
                                                  "qlpiBorder_Vis_Left",
                                                  "qlpiBorder_Vis_Top",
                                                  "qlpiBorder_Vis_Right",
                                                  "qlpiBorder_Vis_Bottom",
                                                  "qlpiNoWrap",
                                                  "qlpiReadOnly",
                                                  "qlpiStyleProtect",
                                                  "qlpiDoNotWantReturns",
                                                  "qlpiKeepLinesTogether",
                                                  "qlpiKeepWithNext",
                                                  "qlpiWidowOrphanControl",
                                                  "qlpiTabs",
                                                  "qlpiBiDiMode",
                                                  "qlpiOutlineLevel",
                                                  "qlpiCustom",
                                                  "qlpiCustom2",
                                                  "qlpiCustom3",
                                                  "qlpiCustom4",
                                                  "qlpiCustom5"};

namespace {

using P = TCustomQLParaInfo;

// The option bits in the order of their members qlpiNoWrap .. qlpiWidowOrphanControl.
constexpr TQLParaOption kOptions[] = {qlpaoNoWrap,
                                      qlpaoReadOnly,
                                      qlpaoStyleProtect,
                                      qlpaoDoNotWantReturns,
                                      qlpaoKeepLinesTogether,
                                      qlpaoKeepWithNext,
                                      qlpaoWidowOrphanControl};
// Runs parallel to kOptions: the same index gives the bit and its INI key. The strings are part of
// the stored format, so a renamed key is no longer found in files written before.
constexpr const char* kOptionKeys[] = {
    "NoWrap",       "ReadOnly",          "StyleProtect", "DoNotWantReturns", "KeepLinesTogether",
    "KeepWithNext", "WidowOrphanControl"};

// Relies on the seven option members being consecutive in the enum and in the order of kOptions.
// With I = 4 it yields qlpiKeepLinesTogether, which pairs with qlpaoKeepLinesTogether.
TQLParaInfoProperty OptionMember(int I) { return static_cast<TQLParaInfoProperty>(qlpiNoWrap + I); }

// Scales similarity weights to the unit of the style sheet. One pixel at 96 dpi is 15 twips, so a
// difference in twips is about 15 times the number it would be in pixels and its weight is divided
// by 15.
int32_t WeightDivisor(const TCustomQLInfo& Style) {
  TQLStyle* sheet = Style.GetQLStyle();
  // A style without a sheet is weighted as if its lengths were not in twips.
  return sheet && sheet->Units == qlstuTwips ? 15 : 1;
}

// Every property of the style but those of Ignore is equal (no names, no references).
bool SameProperties(const P& A, const P& B, TQLParaInfoProperties Ign) {
  // An ignored member passes whatever its values are. The Equal argument is evaluated before the
  // call, so an ignored tab list is still compared and only its result is dropped.
  auto same = [&](TQLParaInfoProperty M, bool Equal) { return Ign.Has(M) || Equal; };
  if (!same(qlpiAlignment, A.Alignment == B.Alignment) ||
      !same(qlpiLastLineAlignment, A.LastLineAlignment == B.LastLineAlignment) ||
      !same(qlpiFirstIndent, A.FirstIndent == B.FirstIndent) ||
      !same(qlpiLeftIndent, A.LeftIndent == B.LeftIndent) ||
      !same(qlpiRightIndent, A.RightIndent == B.RightIndent) ||
      !same(qlpiSpaceBefore, A.GetSpaceBefore() == B.GetSpaceBefore()) ||
      !same(qlpiSpaceAfter, A.GetSpaceAfter() == B.GetSpaceAfter()) ||
      !same(qlpiLineSpacing, A.LineSpacing == B.LineSpacing) ||
      !same(qlpiLineSpacingType, A.LineSpacingType == B.LineSpacingType) ||
      !same(qlpiBiDiMode, A.BiDiMode == B.BiDiMode) ||
      !same(qlpiOutlineLevel, A.OutlineLevel == B.OutlineLevel) ||
      !same(qlpiTabs, A.Tabs().IsEqual(B.Tabs())))
    return false;
  // Compares bit by bit instead of the whole Options sets, because each option can be ignored on
  // its own.
  for (int i = 0; i < 7; ++i)
    if (!same(OptionMember(i), A.Options.Has(kOptions[i]) == B.Options.Has(kOptions[i])))
      return false;
  // Border and background cover several members each, such as single sides, so they receive the
  // ignore set and apply it themselves.
  return A.Background().IsEqual_Para(B.Background(), Ign) &&
         A.Border().IsEqual_Para(B.Border(), Ign);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// TCustomQLParaInfo

TCustomQLParaInfo::TCustomQLParaInfo(TCustomQLInfos* Collection)
    : TCustomFontOrParaQLInfo(Collection) {
  // The same text is the fallback in LoadFromINI, so an entry stored without a name loads with the
  // name of a new one.
  StyleName = u"Paragraph Style";
}

// Takes the paragraph properties only if Source is a paragraph style, then lets the base class
// copy its share for whatever type Source has. The pointer test skips the member copies on
// self-assignment.
void TCustomQLParaInfo::Assign(const TCustomQLInfo& Source) {
  if (auto* s = dynamic_cast<const TCustomQLParaInfo*>(&Source); s && s != this) {
    FirstIndent = s->FirstIndent;
    LeftIndent = s->LeftIndent;
    RightIndent = s->RightIndent;
    Alignment = s->Alignment;
    LastLineAlignment = s->LastLineAlignment;
    // Copied without the setter, since the source value has already passed through QLNonNegative
    // or is 0.
    FSpaceBefore = s->FSpaceBefore;
    FSpaceAfter = s->FSpaceAfter;
    LineSpacing = s->LineSpacing;
    LineSpacingType = s->LineSpacingType;
    // The sub-objects were built with a pointer to their own style, so their content is
    // transferred through their Assign methods.
    FBackground.Assign(s->FBackground);
    FBorder.Assign(s->FBorder);
    FTabs.Assign(s->FTabs);
    Options = s->Options;
    BiDiMode = s->BiDiMode;
    OutlineLevel = s->OutlineLevel;
  }
  TCustomFontOrParaQLInfo::Assign(Source);
}

// Split into two halves that can also be called alone, one for the text layout and one for the
// frame and fill. Each half leaves the properties of the other untouched.
void TCustomQLParaInfo::Reset() {
  TCustomFontOrParaQLInfo::Reset();
  ResetMainProperties();
  ResetBorderAndBackProperties();
}

void TCustomQLParaInfo::ResetMainProperties() {
  FirstIndent = LeftIndent = RightIndent = 0;
  FSpaceBefore = FSpaceAfter = 0;
  Alignment = qlaLeft;
  LastLineAlignment = qlllaDefault;
  // 100 goes with qllsPercent and means no extra line spacing. These values have to agree with the
  // member initializers in the class, because CalculateModifiedProperties2 measures against a
  // newly constructed style.
  LineSpacing = 100;
  LineSpacingType = qllsPercent;
  FTabs.Clear();
  Options = {};
  BiDiMode = qlbdUnspecified;
  OutlineLevel = 0;
}

void TCustomQLParaInfo::ResetBorderAndBackProperties() {
  FBackground.Reset();
  FBorder.Reset();
}

// Copies just the members named in Props and leaves the others as they are. Names and the
// references NextParaNo and DefStyleNo are not transferred here, even if Props contains them.
void TCustomQLParaInfo::AssignSelectedProperties(const TCustomQLParaInfo& S,
                                                 TQLParaInfoProperties Props) {
  if (Props.Has(qlpiFirstIndent)) FirstIndent = S.FirstIndent;
  if (Props.Has(qlpiLeftIndent)) LeftIndent = S.LeftIndent;
  if (Props.Has(qlpiRightIndent)) RightIndent = S.RightIndent;
  if (Props.Has(qlpiSpaceBefore)) FSpaceBefore = S.FSpaceBefore;
  if (Props.Has(qlpiSpaceAfter)) FSpaceAfter = S.FSpaceAfter;
  if (Props.Has(qlpiAlignment)) Alignment = S.Alignment;
  if (Props.Has(qlpiLastLineAlignment)) LastLineAlignment = S.LastLineAlignment;
  // The number has no meaning without its type: 100 is a percentage in one case and a length in
  // another. Either member in Props therefore brings both values over.
  if (Props.Has(qlpiLineSpacing) || Props.Has(qlpiLineSpacingType)) {
    LineSpacing = S.LineSpacing;
    LineSpacingType = S.LineSpacingType;
  }
  FBackground.AssignValidProperties(S.FBackground, Props);
  FBorder.AssignValidProperties(S.FBorder, Props);
  for (int i = 0; i < 7; ++i)
    if (Props.Has(OptionMember(i))) {
      // The bit is set or cleared to match the source, so a selected option that is off in S is
      // also switched off here.
      if (S.Options.Has(kOptions[i]))
        Options.Include(kOptions[i]);
      else
        Options.Exclude(kOptions[i]);
    }
  if (Props.Has(qlpiTabs)) FTabs.Assign(S.FTabs);
  if (Props.Has(qlpiBiDiMode)) BiDiMode = S.BiDiMode;
  if (Props.Has(qlpiOutlineLevel)) OutlineLevel = S.OutlineLevel;
}

// The style names count only while QLCompareStyleNames is set, and IgnoreList has no influence on
// them.
bool TCustomQLParaInfo::IsEqual(const TCustomQLParaInfo& Value,
                                TQLParaInfoProperties IgnoreList) const {
  return SameProperties(*this, Value, IgnoreList) &&
         (!QLCompareStyleNames || StyleName == Value.StyleName);
}

bool TCustomQLParaInfo::IsEqualAll(const TCustomQLInfo& Value) const {
  auto* v = dynamic_cast<const TCustomQLParaInfo*>(&Value);
  // IsEqual is virtual, so for a TParaInfo the references and the template id are compared as
  // well. A Value of another class gives false.
  return v && IsEqual(*v, {});
}

bool TCustomQLParaInfo::IsSimpleEqual(const TCustomQLInfo& Value, bool, bool) const {
  auto* v = dynamic_cast<const TCustomQLParaInfo*>(&Value);
  // The qualified name bypasses the virtual call. Otherwise the override in TParaInfo would run
  // and compare NextParaNo and DefStyleNo even when the caller asked to ignore references.
  return v && TCustomQLParaInfo::IsEqual(*v, {});
}

// Adds up weights for what the two styles have in common, so a higher result means a closer match
// and 0 is returned for another class. Lengths are scored by their distance, while alignment,
// direction, outline level and options earn a fixed amount only when equal.
int32_t TCustomQLParaInfo::SimilarityValue(const TCustomQLInfo& Value) const {
  auto* v = dynamic_cast<const TCustomQLParaInfo*>(&Value);
  if (!v) return 0;
  const int32_t w = WeightDivisor(*this);
  // Summed in 64 bits so that many large partial scores cannot overflow; the clamp at the end
  // brings the total back into the range of the result.
  int64_t r = 0;
  // The division is an integer one: with twips the weight is 1000 / 15 = 66, otherwise it stays
  // 1000.
  r += QLSimilarityWeight(FirstIndent, v->FirstIndent, 1000 / w);
  r += QLSimilarityWeight(LeftIndent, v->LeftIndent, 1000 / w);
  r += QLSimilarityWeight(RightIndent, v->RightIndent, 1000 / w);
  r += QLSimilarityWeight(FSpaceBefore, v->FSpaceBefore, 1000 / w);
  r += QLSimilarityWeight(FSpaceAfter, v->FSpaceAfter, 1000 / w);
  r += FBackground.SimilarityValue(v->FBackground, w);
  r += FTabs.SimilarityValue(v->FTabs, w);
  r += FBorder.SimilarityValue(v->FBorder, w);
  // The last line alignment is credited only on top of an equal main alignment. Both equal give
  // 50000 + 16666 = 66666, and an equal last line under a different alignment gives nothing.
  if (Alignment == v->Alignment) {
    r += 50000;
    if (LastLineAlignment == v->LastLineAlignment) r += 16666;
  }
  if (BiDiMode == v->BiDiMode) r += 10000;
  if (OutlineLevel == v->OutlineLevel) r += 50000;
  // In the order of kOptions, so ReadOnly carries by far the largest weight with 100000, followed
  // by DoNotWantReturns with 10000.
  static const int32_t kOptionWeights[] = {1000, 100000, 1000, 10000, 500, 500, 500};
  for (int i = 0; i < 7; ++i)
    if (Options.Has(kOptions[i]) == v->Options.Has(kOptions[i])) r += kOptionWeights[i];
  // Spacing values are comparable only when their types are equal. A percentage is not a length,
  // so its weight stays 5000, while the other types use 5000 / 15 = 333 in twips. With different
  // types the score drops by 20000 if just one of the styles has any line spacing, and is
  // unchanged otherwise.
  if (LineSpacingType == v->LineSpacingType)
    r += QLSimilarityWeight(LineSpacing, v->LineSpacing,
                            LineSpacingType == qllsPercent ? 5000 : 5000 / w);
  else if (HasLineSpacing() != v->HasLineSpacing())
    r -= 20000;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// Returns the members of Possible in which this style differs from Source. The loop stops at
// qlpiOutlineLevel, so the custom members are never reported, and the two references are skipped
// because SameProperties does not compare them.
TQLParaInfoProperties TCustomQLParaInfo::CalculateModifiedProperties(
    const TCustomQLParaInfo& Source, TQLParaInfoProperties Possible) const {
  TQLParaInfoProperties r;
  for (int m = 0; m <= qlpiOutlineLevel; ++m) {
    auto member = static_cast<TQLParaInfoProperty>(m);
    if (member == qlpiNextParaNo || member == qlpiDefStyleNo || member == qlpiLineSpacing ||
        member == qlpiLineSpacingType || !Possible.Has(member))
      continue;
    // Ignoring every member except one turns the full comparison into a test of that single
    // member.
    if (!SameProperties(*this, Source, QLAllParaInfoProperties - TQLParaInfoProperties{member}))
      r.Include(member);
  }
  // Type and value are reported as a pair, as in AssignSelectedProperties. Going from 100 percent
  // to 150 percent marks qlpiLineSpacingType too, although the type is the same, and one of the
  // two in Possible is enough.
  if ((Possible.Has(qlpiLineSpacing) || Possible.Has(qlpiLineSpacingType)) &&
      (LineSpacing != Source.LineSpacing || LineSpacingType != Source.LineSpacingType)) {
    r.Include(qlpiLineSpacing);
    r.Include(qlpiLineSpacingType);
  }
  return r;
}

TQLParaInfoProperties TCustomQLParaInfo::CalculateModifiedProperties2(
    TQLParaInfoProperties Possible) const {
  // A newly constructed style serves as the reference, so the result holds the members that differ
  // from the defaults, for example a LeftIndent other than 0.
  const TCustomQLParaInfo initial;
  return CalculateModifiedProperties(initial, Possible);
}

void TCustomQLParaInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits) {
  TQLStyle* sheet = GetQLStyle();
  // The conversion is done by the style sheet, so a style that belongs to none keeps its numbers.
  if (!sheet) return;
  LeftIndent = sheet->GetAsDifferentUnits(LeftIndent, NewUnits);
  FirstIndent = sheet->GetAsDifferentUnits(FirstIndent, NewUnits);
  RightIndent = sheet->GetAsDifferentUnits(RightIndent, NewUnits);
  SetSpaceBefore(sheet->GetAsDifferentUnits(FSpaceBefore, NewUnits));
  SetSpaceAfter(sheet->GetAsDifferentUnits(FSpaceAfter, NewUnits));
  // A percentage does not depend on the unit: 150 percent must stay 150, while an exact line
  // height is a length and has to be converted.
  if (LineSpacingType != qllsPercent)
    LineSpacing = sheet->GetAsDifferentUnits(LineSpacing, NewUnits);
  FTabs.ConvertToDifferentUnits(*sheet, NewUnits);
  FBorder.ConvertToDifferentUnits(*sheet, NewUnits);
  FBackground.BorderOffsets().ConvertToDifferentUnits(*sheet, NewUnits);
}

// ---------------------------------------------------------------------------------------
// INI keys

void TCustomQLParaInfo::SaveToINI(TCustomIniFile& Ini, const std::string& Section,
                                  const std::string& Fs, TQLParaInfoProperties Props) const {
  // Fs is a key template with a %s in it, and QLIniKey combines it with the property name. The
  // border, background and tab keys below carry another %s, so the result is again a template for
  // their helpers.
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  // The name, base style, standard flag and template id do not depend on Props. The number passed
  // before each value is the default, and it has to equal the one LoadFromINI uses for a missing
  // key.
  Ini.WriteString(Section, key("StyleName"), WideToUtf8(StyleName));
  QLIniWriteInteger(Ini, Section, key("BaseStyleNo"), -1, BaseStyleNo);
  QLIniWriteInteger(Ini, Section, key("Standard"), 1, Standard ? 1 : 0);
  if (StoreStyleTemplateId())
    QLIniWriteInteger(Ini, Section, key("StyleTemplateId"), -1, StyleTemplateId);
  // All entries of this table share the default 0. A property with another default, like
  // LineSpacing with 100, must be written separately. Enum values go out as plain numbers, which
  // makes the order of their enumerators part of the file format.
  const struct {
    const char* Key;
    TQLParaInfoProperty Member;
    int32_t Value;
  } ints[] = {{"SpaceBefore", qlpiSpaceBefore, FSpaceBefore},
              {"SpaceAfter", qlpiSpaceAfter, FSpaceAfter},
              {"LeftIndent", qlpiLeftIndent, LeftIndent},
              {"RightIndent", qlpiRightIndent, RightIndent},
              {"FirstIndent", qlpiFirstIndent, FirstIndent},
              {"Alignment", qlpiAlignment, Alignment},
              {"LastLineAlignment", qlpiLastLineAlignment, LastLineAlignment},
              {"BiDiMode", qlpiBiDiMode, BiDiMode},
              {"OutlineLevel", qlpiOutlineLevel, OutlineLevel}};
  for (const auto& i : ints)
    if (Props.Has(i.Member)) QLIniWriteInteger(Ini, Section, key(i.Key), 0, i.Value);
  // Written together if either is requested, since neither can be read back sensibly without the
  // other.
  if (Props.Has(qlpiLineSpacing) || Props.Has(qlpiLineSpacingType)) {
    QLIniWriteInteger(Ini, Section, key("LineSpacing"), 100, LineSpacing);
    QLIniWriteInteger(Ini, Section, key("LSType"), 0, LineSpacingType);
  }
  for (int i = 0; i < 7; ++i)
    if (Props.Has(OptionMember(i)))
      QLIniWriteBool(Ini, Section, key(kOptionKeys[i]), false, Options.Has(kOptions[i]));
  QLBorderSaveToINI(FBorder, Ini, Section, key("Border%s"), Props);
  QLBackgroundSaveToINI(FBackground, Ini, Section, key("Background%s"), Props);
  if (Props.Has(qlpiTabs)) QLTabsSaveToINI(FTabs, Ini, Section, key("Tab%s"));
}

// Gives every property a value, from the file or from its default, so nothing of the earlier state
// of these properties remains in an entry that is loaded again.
void TCustomQLParaInfo::LoadFromINI(const TCustomIniFile& Ini, const std::string& Section,
                                    const std::string& Fs) {
  auto key = [&](const char* K) { return QLIniKey(Fs, K); };
  auto num = [&](const char* K, int32_t Default) {
    return Ini.ReadInteger(Section, key(K), Default);
  };
  StyleName = Utf8ToWide(Ini.ReadString(Section, key("StyleName"), "Paragraph Style"));
  BaseStyleNo = num("BaseStyleNo", -1);
  Standard = num("Standard", 1) != 0;
  StyleTemplateId = num("StyleTemplateId", -1);
  // The setter turns a negative number from the file into 0.
  SetSpaceBefore(num("SpaceBefore", 0));
  SetSpaceAfter(num("SpaceAfter", 0));
  LeftIndent = num("LeftIndent", 0);
  RightIndent = num("RightIndent", 0);
  FirstIndent = num("FirstIndent", 0);
  LineSpacing = num("LineSpacing", 100);
  // Numbers from the file are forced into the range of the enum before the cast, so a stored
  // LSType of 9 becomes 3, qllsLineHeightExact. An enumerator added at the end needs a new upper
  // bound here; the same holds for the alignments below.
  LineSpacingType = static_cast<TQLLineSpacingType>(
      std::clamp(num("LSType", 0), 0, static_cast<int32_t>(qllsLineHeightExact)));
  Alignment = static_cast<TQLAlignment>(
      std::clamp(num("Alignment", 0), 0, static_cast<int32_t>(qlaDistribute)));
  LastLineAlignment = static_cast<TQLLastLineAlignment>(
      std::clamp(num("LastLineAlignment", 0), 0, static_cast<int32_t>(qlllaJustify)));
  BiDiMode = static_cast<TQLBiDiMode>(std::clamp(num("BiDiMode", 0), 0, 2));
  OutlineLevel = num("OutlineLevel", 0);
  // The loop only includes bits, so the set has to be emptied first or an option absent from the
  // file would keep its old state.
  Options = {};
  for (int i = 0; i < 7; ++i)
    if (QLIniReadBool(Ini, Section, key(kOptionKeys[i]), false)) Options.Include(kOptions[i]);
  QLBorderLoadFromINI(FBorder, Ini, Section, key("Border%s"));
  QLBackgroundLoadFromINI(FBackground, Ini, Section, key("Background%s"));
  QLTabsLoadFromINI(FTabs, Ini, Section, key("Tab%s"));
}

// ---------------------------------------------------------------------------------------
// TParaInfo

void TParaInfo::Assign(const TCustomQLInfo& Source) {
  // Source may be a plain TCustomQLParaInfo. In that case the references and the modified set keep
  // their values and only the shared properties are copied.
  if (auto* s = dynamic_cast<const TParaInfo*>(&Source); s && s != this) {
    NextParaNo = s->NextParaNo;
    DefStyleNo = s->DefStyleNo;
    ModifiedProperties = s->ModifiedProperties;
  }
  TCustomQLParaInfo::Assign(Source);
}

void TParaInfo::Reset() {
  TCustomQLParaInfo::Reset();
  // -1 stands for no reference; 0 would already point to the first style.
  NextParaNo = DefStyleNo = -1;
}

bool TParaInfo::IsEqual(const TCustomQLParaInfo& Value, TQLParaInfoProperties IgnoreList) const {
  if (!TCustomQLParaInfo::IsEqual(Value, IgnoreList)) return false;
  auto* v = dynamic_cast<const TParaInfo*>(&Value);
  // The other style has no references to compare, so equality of the shared properties decides.
  if (!v) return true;
  // The references are the part that the base comparison leaves out. StyleTemplateId has no member
  // in the property enum, so it must match whatever IgnoreList contains, which also applies to the
  // searches in TParaInfos.
  return (IgnoreList.Has(qlpiNextParaNo) || NextParaNo == v->NextParaNo) &&
         (IgnoreList.Has(qlpiDefStyleNo) || DefStyleNo == v->DefStyleNo) &&
         StyleTemplateId == v->StyleTemplateId;
}

bool TParaInfo::IsSimpleEqual(const TCustomQLInfo& Value, bool IgnoreReferences,
                              bool IgnoreID) const {
  if (!TCustomQLParaInfo::IsSimpleEqual(Value, IgnoreReferences, IgnoreID)) return false;
  auto* v = dynamic_cast<const TParaInfo*>(&Value);
  if (!v) return true;
  // Stricter than IsEqual, as two styles that look the same but have different modified sets are
  // not equal here.
  return ModifiedProperties == v->ModifiedProperties && StyleTemplateId == v->StyleTemplateId &&
         (IgnoreReferences || (NextParaNo == v->NextParaNo && DefStyleNo == v->DefStyleNo));
}

// Compares a style from another collection with this one. Mapping translates paragraph style
// indexes of that collection into the numbering used by NextParaNo here. With Mapping = {4, 7} and
// v->NextParaNo = 1, the styles match only if NextParaNo is 7.
bool TParaInfo::IsSimpleEqualEx(TCustomQLInfo& Value, const TQLIntegerList& Mapping) const {
  if (!IsSimpleEqual(Value, true, false)) return false;
  auto* v = dynamic_cast<TParaInfo*>(&Value);
  if (!v || v->NextParaNo < 0) return true;
  if (v->NextParaNo < Mapping.Count()) return Mapping[v->NextParaNo] == NextParaNo;
  // An index past the end of Mapping has no counterpart, so the reference is dropped and the
  // styles count as equal. This changes Value, which is why the parameter is not const.
  v->NextParaNo = -1;
  return true;
}

void TParaInfo::SaveToINI(TCustomIniFile& Ini, const std::string& Section, const std::string& Fs,
                          TQLParaInfoProperties Props) const {
  TCustomQLParaInfo::SaveToINI(Ini, Section, Fs, Props);
  if (Props.Has(qlpiNextParaNo))
    QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "NextParaNo"), -1, NextParaNo);
  if (Props.Has(qlpiDefStyleNo))
    QLIniWriteInteger(Ini, Section, QLIniKey(Fs, "DefStyleNo"), -1, DefStyleNo);
}

void TParaInfo::LoadFromINI(const TCustomIniFile& Ini, const std::string& Section,
                            const std::string& Fs) {
  TCustomQLParaInfo::LoadFromINI(Ini, Section, Fs);
  NextParaNo = Ini.ReadInteger(Section, QLIniKey(Fs, "NextParaNo"), -1);
  DefStyleNo = Ini.ReadInteger(Section, QLIniKey(Fs, "DefStyleNo"), -1);
}

// Rewrites the indexes after styles were renumbered: with Mapping = {0, 5} a NextParaNo of 1
// becomes 5. Negative values mean no reference and stay. Mapping must have an entry for each index
// in use, since no bounds are checked here.
void TParaInfo::MapReferences(const TQLIntegerList& Mapping,
                              const TQLIntegerList* TextStyleMapping) {
  TCustomQLParaInfo::MapReferences(Mapping, TextStyleMapping);
  if (NextParaNo >= 0) NextParaNo = Mapping[NextParaNo];
  // Refers to a text style, so it needs the other mapping and is left alone when the caller passes
  // none.
  if (DefStyleNo >= 0 && TextStyleMapping) DefStyleNo = (*TextStyleMapping)[DefStyleNo];
}

// ---------------------------------------------------------------------------------------
// TParaInfos

std::unique_ptr<TCustomQLInfo> TParaInfos::NewEntry() { return std::make_unique<TParaInfo>(this); }

// Never fails on a bad index: anything outside 0 to Count() - 1 yields the shared invalid item.
// Writing through such a result changes what all other bad indexes return. The cast holds because
// NewEntry creates TParaInfo objects.
TParaInfo& TParaInfos::operator[](int32_t Index) const {
  if (Index >= 0 && Index < Count()) return static_cast<TParaInfo&>(*FItems[Index]);
  return GetInvalidItem();
}

TParaInfo& TParaInfos::GetInvalidItem() const {
  // Built on first use and kept, so later changes to style 0 do not reach it. The copy of style 0
  // has to come before the settings below, which would otherwise be overwritten.
  if (!FInvalidItem) {
    FInvalidItem = std::make_unique<TErrParaInfo>(Owner());
    if (Count() > 0) FInvalidItem->Assign(*FItems[0]);
    // The sizes are given in pixels and converted to the unit of the sheet; without an owner the
    // numbers are used unchanged.
    auto px = [&](int32_t N) { return Owner() ? Owner()->PixelsToUnits(N) : N; };
    TErrParaInfo& p = *FInvalidItem;
    p.SetSpaceBefore(px(3));
    p.SetSpaceAfter(px(3));
    p.LeftIndent = p.RightIndent = px(3);
    p.Border().Color = 0x0000FF;
    p.Border().Style = qlbSingle;
    p.Border().Width = px(2);
    p.Border().BorderOffsets().SetAll(px(1));
  }
  return *FInvalidItem;
}

void TParaInfos::SetInvalidItem(const TParaInfo& Value) {
  TParaInfo& item = GetInvalidItem();
  // Passing the invalid item itself is harmless and does nothing. Otherwise its content is
  // replaced in place, so references handed out earlier stay valid.
  if (&Value != &item) item.Assign(Value);
}

TParaInfo& TParaInfos::Add() { return static_cast<TParaInfo&>(AddEntry()); }

// Looks for a style that differs from BaseStyle in nothing but the alignment, and returns -1 if
// there is none. BaseStyle itself is returned when it already has the wanted alignment; otherwise
// the lowest matching index wins.
int32_t TParaInfos::FindStyleWithAlignment(int32_t BaseStyle, TQLAlignment Alignment) const {
  const TParaInfo& base = (*this)[BaseStyle];
  if (base.Alignment == Alignment) return BaseStyle;
  for (int32_t i = 0; i < Count(); ++i)
    if (i != BaseStyle && (*this)[i].Alignment == Alignment &&
        base.IsEqual((*this)[i], {qlpiAlignment}))
      return i;
  return -1;
}

int32_t TParaInfos::FindSuchStyle(int32_t BaseStyle, const TParaInfo& Style,
                                  TQLParaInfoProperties Mask) const {
  // Mask names what must match, while IsEqual expects what to ignore, hence the complement. With
  // Mask = {qlpiLeftIndent}, indents other than the left one may differ.
  const TQLParaInfoProperties ignore = QLAllParaInfoProperties - Mask;
  // The current style is tried first, so a paragraph keeps its index even if an equal style stands
  // earlier in the list.
  if (Style.IsEqual((*this)[BaseStyle], ignore)) return BaseStyle;
  for (int32_t i = 0; i < Count(); ++i)
    if (i != BaseStyle && Style.IsEqual((*this)[i], ignore)) return i;
  return -1;
}

// Same search, but a miss appends a copy of Style, so the result is always a usable index. Mask
// affects only the search; the new entry takes over all of Style.
int32_t TParaInfos::FindSuchStyleEx(int32_t BaseStyle, const TParaInfo& Style,
                                    TQLParaInfoProperties Mask) {
  int32_t r = FindSuchStyle(BaseStyle, Style, Mask);
  if (r >= 0) return r;
  TParaInfo& added = Add();
  added.Assign(Style);
  // Set after Assign so that nothing copied from Style can override it.
  added.Standard = false;
  return Count() - 1;
}

void TParaInfos::SaveToINI(TCustomIniFile& Ini, const std::string& Section) const {
  Ini.WriteInteger(Section, "ParasCount", Count());
  // The index is part of each key template, as in "Para%s0" and "Para%s1", which lets all styles
  // share one section.
  for (int32_t i = 0; i < Count(); ++i)
    (*this)[i].SaveToINI(Ini, Section, "Para%s" + std::to_string(i), QLAllParaInfoProperties);
}

void TParaInfos::LoadFromINI(const TCustomIniFile& Ini, const std::string& Section) {
  // A missing count gives two styles filled with defaults. The limits turn a negative count into 0
  // and keep a damaged number from creating more than 65536 entries.
  const int32_t count = std::clamp(Ini.ReadInteger(Section, "ParasCount", 2), 0, 65536);
  // Replaces the present styles instead of adding to them, so the indexes stored in the file fit
  // the loaded list. The invalid item is not part of the list and remains.
  Clear();
  for (int32_t i = 0; i < count; ++i) Add().LoadFromINI(Ini, Section, "Para%s" + std::to_string(i));
}

}  // namespace vellumo::rtf
