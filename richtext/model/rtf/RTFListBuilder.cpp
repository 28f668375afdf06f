// List markers and list styles from RTF: paragraphs of a list (a list override and a level)
// and paragraphs with old-style numbering begin with a marker item, and the lists become
// list styles of the sheet.
#include <algorithm>

#include "platform/fonts/SymbolFaces.h"
#include "platform/rtl/CharCase.h"
#include "platform/rtl/CodePages.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/rtf/RTFCodePages.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

namespace {

// Marks a level or paragraph without a tab position. It is a value in twips, so it has to be
// tested before TwipsToUnits is applied.
constexpr int32_t kNoTab = -1000;

// Every kind without a case of its own, rtf_pn_Default included, becomes decimal numbering.
TQLListType ListTypeOf(TQLRTFParaListType T) {
  switch (T) {
    case rtf_pn_LowerLetter:
      return qllstLowerAlpha;
    case rtf_pn_UpperLetter:
      return qllstUpperAlpha;
    case rtf_pn_LowerRoman:
      return qllstLowerRoman;
    case rtf_pn_UpperRoman:
      return qllstUpperRoman;
    case rtf_pn_Bullet:
      return qllstBullet;
    default:
      return qllstDecimal;
  }
}

TQLMarkerAlignment AlignOf(TQLRTFAlignment A) {
  return A == rtf_al_Right ? qlmaRight : A == rtf_al_Center ? qlmaCenter : qlmaLeft;
}

// A literal text inside a format pattern: percent signs are doubled.
std::u16string Literal(const std::u16string& S) {
  std::u16string out;
  for (char16_t c : S) {
    out.push_back(c);
    if (c == u'%') out.push_back(u'%');
  }
  return out;
}

// N must be 0 to 9, since it is written as a single digit: 2 gives "%2:s".
std::u16string Placeholder(int N) { return u"%" + std::u16string(1, char16_t(u'0' + N)) + u":s"; }

}  // namespace

// A negative index reads the first font. An index past the end, which includes any index into an
// empty table, gives Arial with character set 1.
std::pair<std::u16string, uint8_t> TQLRTFReaderProperties::MarkerFont(int32_t FontIndex) {
  TQLRTFFontList& fonts = Reader->FontTable();
  if (FontIndex < 0) FontIndex = 0;
  if (FontIndex >= fonts.Count()) return {u"Arial", 1};
  return {fonts[FontIndex].Name, fonts[FontIndex].Charset};
}

// Returns 0 when the level is not such a bullet. LevelMarkerFont and ConvertLevelText both decide
// by this result, so that the character and the font it is drawn in change together.
char16_t TQLRTFReaderProperties::MappedSymbolBullet(const TQLRTFListLevel& L) {
  // The one character after the level text's length: the face's code (U+F021..U+F0FF, or
  // the bare code 0x21..0xFF).
  if (ListTypeOf(L.ListType) != qllstBullet) return 0;
  // The wide text is preferred only when it holds something after its length character.
  const std::u16string& T = L.TextW.size() > 1 ? L.TextW : L.Text;
  if (T.size() != 2) return 0;
  const char16_t c = T[1];
  if (!((c > 0x20 && c <= 0xFF) || (c > 0xF020 && c <= 0xF0FF)) ||
      !AnsiSameText(MarkerFont(L.FontIndex).first, u"Wingdings"))
    return 0;
  return SymbolFaceCharToUnicode("Wingdings", c);
}

// A mapped bullet is no longer a Wingdings code, so drawing it in the level's own font would show
// another glyph.
std::pair<std::u16string, uint8_t> TQLRTFReaderProperties::LevelMarkerFont(
    const TQLRTFListLevel& L) {
  if (MappedSymbolBullet(L)) return {u"Arial", 0};
  return MarkerFont(L.FontIndex);
}

// FListTableMap is only a view of the vector owned by the slot for HFType. It is null for a slot
// not built yet, which is how BuildListTableMap knows that it has work to do, so it has to be
// switched whenever HFType changes.
void TQLRTFReaderProperties::SwitchListMap() {
  auto& slot = ListTableMaps[HFType];
  FListTableMap = slot.get();
}

// Returns true only when a marker item was added. List-table paragraphs take precedence over
// old-style numbering. An old-style marker is inserted with list and level -1, because its style
// is chosen later, in DoUpdateMarker.
bool TQLRTFReaderProperties::InsertMarker(int32_t ParaNo) {
  if (ParaStyleMode != qlrsAddIfNeeded) return false;
  TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  // A paragraph without an old-style marker ends the old-style lists, so the next numbered
  // paragraph starts with no recorded styles.
  if (!pp.HasMarker()) LevelToListNo.clear();
  if (pp.ListOverrideIndex >= 0 && pp.ListOverrideIndex < Reader->ListOverrideTable().Count()) {
    BuildListTableMap();
    const int32_t before = CurrentQLData->ItemCount();
    InsertMarkerFromListTable(ParaNo);
    // The item count is compared because InsertMarkerFromListTable can return without inserting
    // anything.
    return CurrentQLData->ItemCount() > before;
  }
  const TQLRTFMarkerProperties* mp = pp.FindMarkerProps();
  if (!mp || mp->Level <= 0) return false;
  // One slot per old-style level, 1 to 11, holding its list style number or -1. Level 12 is cut to
  // 11 and uses slot 10.
  if (LevelToListNo.empty()) LevelToListNo.assign(11, -1);
  const int32_t level = std::min(mp->Level, 11);
  // An unused slot means this is the first paragraph of its level, so numbering restarts at
  // mp->Start; later paragraphs carry on.
  const bool reset = LevelToListNo[static_cast<size_t>(level - 1)] < 0;
  auto marker = std::make_unique<TQLMarkerItemInfo>(-1, -1, mp->Start, reset);
  marker->ParaNo = ParaNo;
  std::string text;
  InsertItem(text, std::move(marker), rtf_ts_NewPara);
  IsLastMarkerWord97 = false;
  return true;
}

void TQLRTFReaderProperties::InsertMarkerFromListTable(int32_t ParaNo) {
  TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  // Lists have nine levels; a level outside them is the nearest one.
  const int32_t level = std::clamp(pp.ListLevel, 0, kRTFMaxListLevels - 1);
  TQLRTFListOverride& ov = Reader->ListOverrideTable()[pp.ListOverrideIndex];
  int32_t start = 1;
  bool reset = false;
  // The start value of an override counts once. The first paragraph at this level takes Start and
  // UseStart and sets Used; later ones get start 1 without a reset and so continue the count.
  if (level < static_cast<int32_t>(ov.Levels.size()) && !ov.Levels[size_t(level)].Used) {
    start = ov.Levels[size_t(level)].Start;
    reset = ov.Levels[size_t(level)].UseStart;
    ov.Levels[size_t(level)].Used = true;
  }
  // An override that names no list leaves the paragraph unnumbered.
  if (!FListTableMap || ov.ListIndex < 0 ||
      ov.ListIndex >= static_cast<int32_t>(FListTableMap->size()))
    return;
  const int32_t listNo = (*FListTableMap)[size_t(ov.ListIndex)];
  if (listNo < 0) return;
  // Cleared first so that the indent of an earlier marker does not linger when this style has no
  // such level.
  LastMarkerFirstIndent = 0;
  if (TQLListLevel* l = QLGetListLevelInfo(*QLStyle, listNo, level))
    if (level < QLStyle->ListStyles()[listNo].Levels().Count())
      LastMarkerFirstIndent = l->FirstIndent;
  auto marker = std::make_unique<TQLMarkerItemInfo>(listNo, level, start, reset);
  marker->ParaNo = ParaNo;
  std::string text;
  InsertItem(text, std::move(marker), rtf_ts_NewPara);
  IsLastMarkerWord97 = true;
}

// Builds, once for each HFType slot, the map from list-table index to list style number. Entries
// are pushed in table order, one per list, because InsertMarkerFromListTable indexes the map with
// the override's ListIndex.
void TQLRTFReaderProperties::BuildListTableMap() {
  if (ParaStyleMode != qlrsAddIfNeeded || FListTableMap) return;
  // Must be read before any style is added: DoUpdateMarker adjusts only styles numbered from here
  // up and so leaves the earlier ones alone.
  ListStylesCountBefore = QLStyle->ListStyles().Count();
  ListTableMaps[HFType] = std::make_unique<std::vector<int32_t>>();
  FListTableMap = ListTableMaps[HFType].get();
  // Keeps two RTF lists from sharing one style, which would merge their numbering. If lists 0 and
  // 1 are identical and only style 3 matches, list 0 takes style 3 and list 1 gets a new style.
  std::vector<bool> taken(static_cast<size_t>(QLStyle->ListStyles().Count()), false);
  TQLRTFListTable& lists = Reader->ListTable();
  for (int i = 0; i < lists.Count(); ++i) {
    int32_t no = FindListStyleFromTable(i, taken);
    if (no < 0) {
      TQLListInfo& added = QLStyle->ListStyles().Add();
      added.Standard = false;
      for (int j = 0; j < lists[i].Count(); ++j)
        AssignListLevel(added.Levels().Add(), *lists[i].GetLevel(j));
      no = QLStyle->ListStyles().Count() - 1;
      // Grows along with the styles, so that taken[no] stays valid for every style number.
      taken.push_back(true);
      CurrentQLData->AfterAddStyle(added);
    } else {
      taken[size_t(no)] = true;
    }
    FListTableMap->push_back(no);
  }
}

// Returns the first free style whose leading levels equal those of the list, or -1. A style may
// have more levels than the list, and the extra ones are not compared; a list without levels
// therefore matches the first free style.
int32_t TQLRTFReaderProperties::FindListStyleFromTable(int ListIndex,
                                                       const std::vector<bool>& Taken) {
  TQLRTFList& list = Reader->ListTable()[ListIndex];
  TQLListInfos& styles = QLStyle->ListStyles();
  for (int32_t s = 0; s < styles.Count(); ++s) {
    if (s < static_cast<int32_t>(Taken.size()) && Taken[size_t(s)]) continue;
    if (styles[s].Levels().Count() < list.Count()) continue;
    bool equal = true;
    for (int j = 0; j < list.Count() && equal; ++j)
      equal = IsListLevelEqual(styles[s].Levels()[j], *list.GetLevel(j));
    if (equal) return s;
  }
  return -1;
}

// Turns a level text into format strings. Characters 0 to 9 stand for level numbers, so after the
// length character the sequence 0 . 1 . gives F1 "%s.%1:s." and F2 "%0:s.%1:s.". F1 is the form
// that gets stored, F2 an equivalent spelling used for comparing, and F3 the text of a Unicode
// bullet.
void TQLRTFReaderProperties::ConvertLevelText(const TQLRTFListLevel& L, TQLListType& Type,
                                              std::u16string& F1, std::u16string& F2,
                                              std::u16string& F3) {
  Type = ListTypeOf(L.ListType);
  F1.clear();
  F2.clear();
  F3.clear();
  // The first character is the text's length and not part of what is shown.
  const std::u16string text = L.Text.empty() ? u"" : L.Text.substr(1);
  bool placeholderSeen = false;
  for (char16_t c : text) {
    if (c <= 9) {
      // "%s" takes the next argument, which is argument 0 only before any other
      // placeholder.
      F1 += c == 0 && !placeholderSeen ? u"%s" : Placeholder(c);
      F2 += Placeholder(c);
      placeholderSeen = true;
    } else if (c == u'%') {
      F1 += u"%%";
      F2 += u"%%";
    } else {
      F1.push_back(c);
      F2.push_back(c);
    }
  }
  if (Type == qllstBullet && L.TextW.size() > 1) {
    Type = qllstUnicodeBullet;
    F3 = L.TextW.substr(1);
    if (F3.size() == 1) {
      const auto [font, charset] =
          const_cast<TQLRTFReaderProperties*>(this)->MarkerFont(L.FontIndex);
      const char16_t c = F3[0];
      if ((AnsiSameText(font, u"Symbol") && c > 0xF0A0 && c <= 0xF0FE) ||
          (AnsiSameText(font, u"Wingdings") && c > 0xF020 && c <= 0xF0FF)) {
        // Brings the symbol code back to one byte, such as 0xF0B7 to 0xB7. Literal matters for
        // 0xF025 in Wingdings, which becomes a percent sign.
        F1 = F2 = Literal(std::u16string(1, static_cast<char16_t>(c - 0xF000)));
        Type = qllstBullet;
      }
    }
  }
  // A Wingdings bullet the symbol-face map knows: the character it shows, drawn in a text
  // face (LevelMarkerFont).
  if (const char16_t Shown = MappedSymbolBullet(L)) {
    // Has to follow the block above, which turns the same Wingdings character into a plain bullet;
    // here the mapped character wins.
    Type = qllstUnicodeBullet;
    F3 = std::u16string(1, Shown);
  }
}

// Converts the RTF level the same way as AssignListLevel, so a style made from an equal level is
// recognised. The two must be changed together, or lists already present get added again.
bool TQLRTFReaderProperties::IsListLevelEqual(const TQLListLevel& V, TQLRTFListLevel& L) {
  TQLListType type;
  std::u16string f1, f2, f3;
  ConvertLevelText(L, type, f1, f2, f3);
  const int32_t left = QLStyle->TwipsToUnits(L.LeftIndentTw);
  const int32_t first = L.TabPosTw != kNoTab ? QLStyle->TwipsToUnits(L.TabPosTw) - left : 0;
  const TQLMarkerFont* font = V.FontOrNull();
  // Stands in for a level that has no font of its own, so that comparing does not create one.
  TQLMarkerFont defaults;
  if (!font) font = &defaults;
  const auto [name, charset] = LevelMarkerFont(L);
  // qlloLevelReset and NoRestart are opposites, so it is their being equal that counts as a
  // difference.
  if (V.ListType != type || V.StartFrom != L.Start || V.MarkerAlignment != AlignOf(L.Alignment) ||
      V.LeftIndent != left || V.MarkerIndent != left + QLStyle->TwipsToUnits(L.FirstIndentTw) ||
      V.Options.Has(qlloLevelReset) == L.NoRestart ||
      V.Options.Has(qlloLegalStyleNumbering) != L.Legal || font->GetStyle() != L.FontStyle ||
      font->GetColor() != L.Color || font->GetSize() != L.FontSize ||
      !AnsiSameText(Utf8ToWide(font->GetName()), name) || V.FirstIndent != first)
    return false;
  if (type == qllstUnicodeBullet) return V.FormatStringW == f3;
  // Either spelling of the first placeholder is accepted, "%s" or "%0:s".
  if (type == qllstBullet || (type >= qllstDecimal && type <= qllstUpperRoman))
    return V.FormatString == f1 || V.FormatString == f2;
  return true;
}

// Options are only switched away from what the level already has, so V should be a newly added
// level, as it is in both callers.
void TQLRTFReaderProperties::AssignListLevel(TQLListLevel& V, TQLRTFListLevel& L) {
  std::u16string f1, f2, f3;
  ConvertLevelText(L, V.ListType, f1, f2, f3);
  V.FormatString = f1;
  V.FormatStringW = f3;
  V.MarkerAlignment = AlignOf(L.Alignment);
  const auto [name, charset] = LevelMarkerFont(L);
  TQLMarkerFont& font = V.Font();
  font.SetName(WideToUtf8(name));
  font.SetCharset(charset);
  font.SetStyle(L.FontStyle);
  font.SetColor(L.Color);
  font.SetSize(L.FontSize);
  V.LeftIndent = QLStyle->TwipsToUnits(L.LeftIndentTw);
  V.MarkerIndent = V.LeftIndent + QLStyle->TwipsToUnits(L.FirstIndentTw);
  // FirstIndent is relative to LeftIndent: with the tab at 720 twips and the left indent at 360,
  // the difference is 360 twips in the style's units.
  V.FirstIndent = L.TabPosTw != kNoTab ? QLStyle->TwipsToUnits(L.TabPosTw) - V.LeftIndent : 0;
  V.StartFrom = L.Start;
  if (L.NoRestart) V.Options.Exclude(qlloLevelReset);
  if (L.Legal) V.Options.Include(qlloLegalStyleNumbering);
}

// Starts at the current count, so existing levels stay untouched and repeated calls add nothing.
void TQLRTFReaderProperties::AddMissingListLevels(int32_t ListNo, TQLRTFList& RTFList) {
  if (ListNo < 0 || ListNo >= QLStyle->ListStyles().Count()) return;
  TQLListLevelCollection& levels = QLStyle->ListStyles()[ListNo].Levels();
  for (int j = levels.Count(); j < RTFList.Count(); ++j)
    AssignListLevel(levels.Add(), *RTFList.GetLevel(j));
}

// Returns the style for an old-style marker, reusing or adding one, or -1 when the level or font
// index is unusable. Levels 1 to 10 return their recorded style without comparing the formatting
// again; level 11 is matched afresh each time.
int32_t TQLRTFReaderProperties::FindOrAddListStyle(const TQLRTFMarkerProperties& M) {
  if (ParaStyleMode != qlrsAddIfNeeded || M.Level <= 0 || M.FontIndex < 0 ||
      M.FontIndex >= Reader->FontTable().Count())
    return -1;
  const int32_t levelNo = std::min(M.Level, 11);
  if (LevelToListNo.empty()) LevelToListNo.assign(11, -1);
  // This reference points into LevelToListNo, so it is taken after the assign above, and the
  // vector must not be resized while it is in use.
  int32_t& recorded = LevelToListNo[size_t(levelNo - 1)];
  if (levelNo <= 10 && recorded >= 0 && recorded < QLStyle->ListStyles().Count()) return recorded;
  const auto [fontName, charset] = MarkerFont(M.FontIndex);
  const uint32_t cp = QLCharsetToCodePage(charset);
  const std::u16string before = Literal(MultiByteToWideWithFallback(cp, M.TextBefore));
  const std::u16string after = Literal(MultiByteToWideWithFallback(cp, M.TextAfter));
  TQLListType type;
  std::u16string f1, f2;
  // These levels are bullets: TextBefore is the whole marker, and no number is inserted.
  if (levelNo == 11 || (levelNo == 10 && M.ListType == rtf_pn_Default)) {
    type = qllstBullet;
    f1 = f2 = before;
  } else {
    type = ListTypeOf(M.ListType);
    if (M.ListType == rtf_pn_Default) type = qllstDecimal;
    f1 = before + u"%s" + after;
    f2 = before + u"%0:s" + after;
  }
  const TQLMarkerAlignment align = levelNo == 11 ? qlmaLeft : AlignOf(M.Alignment);
  const TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  auto U = [&](int32_t Tw) { return QLStyle->TwipsToUnits(Tw); };
  const int32_t left = U(pp.LeftIndentTw), first = U(pp.FirstIndentTw);
  const int32_t indent = U(M.IndentTw), space = U(M.SpaceTw);
  // With left 360, first -360, indent 360 and space 0, both forms give fi = 0. The marker position
  // mi is then 0 when left-aligned, 360 when right-aligned and 180 when centred, halfway between
  // the two.
  const int32_t fi =
      M.Hanging ? std::max(space, first + indent) : std::max(0, std::max(indent, space) + first);
  const int32_t mi = align == qlmaLeft    ? left + first
                     : align == qlmaRight ? fi + left
                                          : (left + first + fi + left) / 2;
  TQLListInfos& styles = QLStyle->ListStyles();
  for (int32_t s = 0; s < styles.Count(); ++s) {
    if (styles[s].Levels().Count() < 1) continue;
    // Only the first level is compared, since DoUpdateMarker gives these markers level 0.
    const TQLListLevel& v = styles[s].Levels()[0];
    const TQLMarkerFont* font = v.FontOrNull();
    TQLMarkerFont defaults;
    if (!font) font = &defaults;
    if (v.ListType == type && v.MarkerAlignment == align && v.LeftIndent == left &&
        v.FirstIndent == fi && v.MarkerIndent == mi && font->GetSize() == M.FontSize &&
        font->GetStyle() == M.FontStyle && font->GetColor() == M.Color &&
        AnsiSameText(Utf8ToWide(font->GetName()), fontName) &&
        (v.FormatString == f1 || v.FormatString == f2)) {
      recorded = s;
      return s;
    }
  }
  TQLListInfo& added = styles.Add();
  added.Standard = false;
  TQLListLevel& v = added.Levels().Add();
  v.ListType = type;
  v.LeftIndent = left;
  v.MarkerIndent = mi;
  v.FirstIndent = fi;
  v.MarkerAlignment = align;
  TQLMarkerFont& font = v.Font();
  font.SetSize(M.FontSize);
  font.SetStyle(M.FontStyle);
  font.SetColor(M.Color);
  font.SetName(WideToUtf8(fontName));
  font.SetCharset(charset);
  v.FormatString = f1;
  recorded = styles.Count() - 1;
  CurrentQLData->AfterAddStyle(added);
  return recorded;
}

// Gives the item and those after it, up to the next paragraph start, the style ParaNo. It does
// nothing if the first item already has it.
void TQLRTFReaderProperties::ApplyParaStyleToParagraph(int32_t ItemNo, int32_t ParaNo) {
  TCustomQLData& doc = *CurrentQLData;
  if (ItemNo < 0 || ItemNo >= doc.ItemCount() || doc.GetItem(ItemNo)->ParaNo == ParaNo) return;
  doc.GetItem(ItemNo)->ParaNo = ParaNo;
  for (int32_t i = ItemNo + 1; i < doc.ItemCount() && !doc.GetItem(i)->ParaStart(false); ++i)
    doc.GetItem(i)->ParaNo = ParaNo;
}

// Completes the last inserted marker from the paragraph's formatting: list-table markers have the
// indents and font of their level adjusted, old-style markers receive their list style.
// LastMarkerIndex ends at -1, so a second call for the same marker does nothing.
void TQLRTFReaderProperties::DoUpdateMarker(TQLRTFReader&) {
  if (ParaStyleMode != qlrsAddIfNeeded || LastMarkerIndex < 0) return;
  TCustomQLData& doc = *CurrentQLData;
  auto* marker = LastMarkerIndex < doc.ItemCount()
                     ? dynamic_cast<TQLMarkerItemInfo*>(doc.GetItem(LastMarkerIndex))
                     : nullptr;
  if (!marker) {
    LastMarkerIndex = -1;
    return;
  }
  // When the paragraph's numbering is gone from the reader's state (the group that held it
  // has closed, at the end of the file), the formatting of the marker's placing stands in
  // for it while the marker is completed.
  TQLRTFReaderState& state = Reader->RTFState();
  const bool lost = FMarkerParaProps && !state.ParaProps.HasMarker() &&
                    state.ParaProps.ListOverrideIndex < 0 &&
                    (FMarkerParaProps->HasMarker() || FMarkerParaProps->ListOverrideIndex >= 0);
  struct TSwap {
    TQLRTFReaderProperties& P;
    TQLRTFReaderState& S;
    bool On;
    TQLRTFParaProperties Para;
    TQLRTFCharProperties Char;
    TSwap(TQLRTFReaderProperties& AP, TQLRTFReaderState& AS, bool AOn) : P(AP), S(AS), On(AOn) {
      if (!On) return;
      Para = S.ParaProps;
      Char.Assign(S.CharProps);
      S.ParaProps = *P.FMarkerParaProps;
      S.CharProps.Assign(P.FMarkerCharProps);
      // Runs after CharProps has been replaced, since the marker's properties are updated from it.
      if (S.ParaProps.HasMarker()) S.ParaProps.MarkerProps().UpdateFrom(S.CharProps);
    }
    ~TSwap() {
      if (!On) return;
      S.ParaProps = Para;
      S.CharProps.Assign(Char);
    }
  } swap(*this, state, lost);
  TQLRTFParaProperties& pp = state.ParaProps;
  const TQLRTFCharProperties& cp = state.CharProps;
  if (IsLastMarkerWord97) {
    TQLRTFListOverrideTable& overrides = Reader->ListOverrideTable();
    if (pp.ListOverrideIndex >= 0 && pp.ListOverrideIndex < overrides.Count()) {
      pp.Finalize();
      const int32_t li = overrides[pp.ListOverrideIndex].ListIndex;
      TQLRTFList* list =
          li >= 0 && li < Reader->ListTable().Count() ? &Reader->ListTable()[li] : nullptr;
      TQLRTFListLevel* rl =
          list ? list->GetLevel(std::clamp(pp.ListLevel, 0, kRTFMaxListLevels - 1)) : nullptr;
      const bool ours =
          marker->ListNo >= ListStylesCountBefore && marker->ListNo < QLStyle->ListStyles().Count();
      // The first paragraph to use a level settles its indents; the flag stops later paragraphs
      // from moving markers already placed.
      if (rl && !rl->FIndentsUpdated) {
        AddMissingListLevels(marker->ListNo, *list);
        if (ours) {
          TQLListLevel& v = *marker->GetLevelInfo(*QLStyle);
          const int32_t startIndent =
              pp.BiDiMode == rtf_bidi_RTL ? pp.RightIndentTw : pp.LeftIndentTw;
          const int32_t oldLeft = v.LeftIndent, oldFirst = v.FirstIndent,
                        oldMarker = v.MarkerIndent;
          v.MarkerIndent = QLStyle->TwipsToUnits(startIndent + pp.FirstIndentTw);
          v.LeftIndent = QLStyle->TwipsToUnits(startIndent);
          // A hanging indent acts as a tab at the left indent: with left 360 and first -360,
          // MarkerTabTw becomes 360 and FirstIndent 0.
          if (pp.FirstIndentTw < 0 && pp.MarkerTabTw == kNoTab) pp.MarkerTabTw = startIndent;
          // Without a tab, the old distance from marker to text is kept. Old left 20, first 0 and
          // marker 0 give 20; with new marker 60 and left 50, the result is 20 + 10 = 30, so text
          // starts at 80, again 20 after the marker.
          LastMarkerFirstIndent =
              pp.MarkerTabTw != kNoTab
                  ? QLStyle->TwipsToUnits(pp.MarkerTabTw) - v.LeftIndent
                  : (oldLeft + oldFirst - oldMarker) + (v.MarkerIndent - v.LeftIndent);
          v.FirstIndent = LastMarkerFirstIndent;
        }
        rl->FIndentsUpdated = true;
      }
      if (rl && !rl->FFontSizeDefined) {
        AddMissingListLevels(marker->ListNo, *list);
        if (ours) {
          TQLMarkerFont& font = marker->GetLevelInfo(*QLStyle)->Font();
          font.SetSize(cp.SizeDouble / 2);
          // The style bits are combined, so bold or italic set by the level itself is kept.
          font.SetStyle(static_cast<TFontStyles>(cp.Style | font.GetStyle()));
          font.SetColor(cp.Color);
        }
        rl->FontSize = cp.SizeDouble / 2;
        rl->FFontSizeDefined = true;
      }
    }
  } else if (const TQLRTFMarkerProperties* mp = pp.FindMarkerProps()) {
    const int32_t no = FindOrAddListStyle(*mp);
    if (no >= 0) {
      // The list number and level are set before RecalcMarker, because until now the marker had -1
      // for both.
      marker->ListNo = no;
      marker->Level = 0;
      doc.RecalcMarker(LastMarkerIndex, true);
    }
  }
  // The swapped-in state is still in force here; it is restored only when the function returns.
  ApplyParaStyleToParagraph(LastMarkerIndex, GetParaStyleNo());
  LastMarkerIndex = -1;
}

}  // namespace vellumo::rtf
