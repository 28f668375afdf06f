// How the reader's current character and paragraph properties become text and paragraph
// style numbers of the style sheet being filled: the exact searches (through an index over
// the compared properties), the closest searches and the filling of new styles.
#include <cmath>
#include <cstdlib>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SafeMath.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/routines/QLSimilarity.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

namespace {

uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

uint64_t HashName(const std::u16string& Name) {
  uint64_t h = 1469598103934665603ull;
  for (char16_t c : WideUpperCase(Name)) h = (h ^ c) * 1099511628211ull;
  return h;
}

uint64_t TextKey(const std::u16string& Name, int32_t Size, TColor Color, TColor Back, uint8_t Style,
                 uint8_t Charset, bool Unicode, bool Jump, bool Hidden) {
  uint64_t h = HashName(Name);
  for (uint64_t v : {uint64_t(uint32_t(Size)), uint64_t(Color), uint64_t(Back), uint64_t(Style),
                     uint64_t(Charset), uint64_t(Unicode), uint64_t(Jump), uint64_t(Hidden)})
    h = Mix(h, v);
  return h;
}

uint64_t ParaKey(int32_t Alignment, int32_t Left, int32_t Right, int32_t First, int32_t Before,
                 int32_t After) {
  uint64_t h = 7;
  for (int32_t v : {Alignment, Left, Right, First, Before, After}) h = Mix(h, uint32_t(v));
  return h;
}

TQLBiDiMode ToQL(TQLRTFBiDiMode M) { return static_cast<TQLBiDiMode>(M); }

int32_t RoundInt(double V) { return static_cast<int32_t>(RoundHalfEven(V)); }

std::u16string TabLeaderText(TQLRTFTabLeader L) {
  switch (L) {
    case rtf_tl_Dot:
      return u".";
    case rtf_tl_MiddleDot:
      return u"\u00B7";
    case rtf_tl_Hyphen:
      return u"-";
    case rtf_tl_Underline:
      return u"_";
    case rtf_tl_EqualSign:
      return u"=";
    default:
      return u"";
  }
}

TQLTabAlign TabAlign(TQLRTFTabAlign A) {
  switch (A) {
    case rtf_tab_Right:
    case rtf_tab_Decimal:
      return qltaRight;
    case rtf_tab_Center:
      return qltaCenter;
    default:
      return qltaLeft;
  }
}

int32_t BorderTotalWidth(TQLBorderStyle Style, int32_t Width, int32_t Internal) {
  switch (Style) {
    case qlbSingle:
      return Width;
    case qlbDouble:
      return 2 * Width + Internal;
    case qlbTriple:
      return 3 * Width + 2 * Internal;
    case qlbThickInside:
    case qlbThickOutside:
      return 3 * Width + Internal;
    default:
      return 0;
  }
}

}  // namespace

bool TQLRTFReaderProperties::AllowUseStyle(int32_t StyleNo, bool TextStyle) {
  bool allow = true;
  if (OnAllowUseStyle) OnAllowUseStyle(StyleNo, TextStyle, allow);
  return allow;
}

bool TQLRTFReaderProperties::DocHasBiDi() {
  return CurrentQLData && CurrentQLData->GetBiDiMode() != qlbdUnspecified;
}

// ---------------------------------------------------------------------------------------
// Text styles

TQLRTFReaderProperties::TCharFont TQLRTFReaderProperties::CurrentCharFont(
    const TQLRTFCharProperties& CP, bool Unicode, int32_t ParaNo) {
  TCharFont f;
  TQLRTFFontList& fonts = Reader->FontTable();
  if (CP.FontIndex >= 0 && CP.FontIndex < fonts.Count()) {
    f.Name = fonts[CP.FontIndex].Name;
    f.Charset = fonts[CP.FontIndex].Charset;
  } else {
    f.Name = QLStyle->TextStyles()[0].FontName;
    f.Charset = QLStyle->TextStyles()[0].Charset;
  }
  if (!CP.FontName.empty()) f.Name = CP.FontName;
  if (FSymbolCharsInTextFace) {
    // Symbols turned into their Unicode characters: a text face draws them (or its
    // fallback does), as the paragraph marks of a symbol face are drawn.
    f.Name = u"Arial";
    f.Charset = 0;
    if (Unicode && UseCharsetForUnicode) f.Charset = CharsetForUnicode;
  } else if (CP.FontName == u"Symbol" || CP.FontName == u"Wingdings") {
    f.Charset = 2;
  } else {
    if (f.Charset == 254 || f.Charset == 77) f.Charset = 0;
    if (Unicode && UseCharsetForUnicode) f.Charset = CharsetForUnicode;
  }
  f.SizeDouble = CP.SizeDouble != 0 ? CP.SizeDouble : 1;
  f.BiDi = ToQL(CP.BiDiMode);
  if (!DocHasBiDi() || (ParaNo >= 0 && f.BiDi == CurrentQLData->GetParaBiDiMode(ParaNo)))
    f.BiDi = qlbdUnspecified;
  return f;
}

int32_t TQLRTFReaderProperties::GetDefaultTextStyleNo() const {
  return TextStyleMode == qlrsUseSpecified ? FTextStyleNo : 0;
}

int32_t TQLRTFReaderProperties::GetTextStyleNo(bool Unicode, bool Protected, int32_t ParaNo) {
  switch (TextStyleMode) {
    case qlrsUseSpecified:
      return FTextStyleNo;
    case qlrsUseClosest:
      return FindClosestTextStyle(Unicode, IsInHyperlink(), ParaNo, Protected);
    default:
      break;
  }
  const bool hyper = IsInHyperlink();
  if (CurrentQLData->UseStyleTemplates()) {
    TFontInfo temp;
    FillTextStyle(temp, Unicode, ParaNo, Protected, hyper);
    const int32_t before = QLStyle->TextStyles().Count();
    const int32_t no = QLStyle->FindTextStyle(temp);
    if (QLStyle->TextStyles().Count() > before)
      CurrentQLData->AfterAddStyle(QLStyle->TextStyles()[no]);
    return no;
  }
  int32_t no = FindEqualTextStyle(Unicode, hyper, ParaNo, Protected);
  if (no >= 0) return no;
  TFontInfo& added = QLStyle->TextStyles().Add();
  FillTextStyle(added, Unicode, ParaNo, Protected, hyper);
  no = QLStyle->TextStyles().Count() - 1;
  CurrentQLData->AfterAddStyle(added);
  return no;
}

void TQLRTFReaderProperties::IndexTextStyles() {
  if (FIndexedStyle != QLStyle) {
    FIndexedStyle = QLStyle;
    FTextIndex.clear();
    FParaIndex.clear();
    FTextIndexed = FParaIndexed = 0;
  }
  TFontInfos& styles = QLStyle->TextStyles();
  if (FTextIndexed > styles.Count()) {
    FTextIndex.clear();
    FTextIndexed = 0;
  }
  for (; FTextIndexed < styles.Count(); ++FTextIndexed) {
    const TFontInfo& s = styles[FTextIndexed];
    FTextIndex[TextKey(s.FontName, s.SizeDouble, s.Color, s.BackColor, s.Style, s.Charset,
                       s.Unicode, s.Jump, s.Options.Has(qlteoHidden))]
        .push_back(FTextIndexed);
  }
}

int32_t TQLRTFReaderProperties::FindEqualTextStyle(bool Unicode, bool Hypertext, int32_t ParaNo,
                                                   bool Protected) {
  const TQLRTFCharProperties& cp = Reader->RTFState().CharProps;
  const TCharFont f = CurrentCharFont(cp, Unicode, ParaNo);
  const TQLFontStyles wantedEx =
      (cp.StyleEx & rtf_fs_AllCaps) ? TQLFontStyles{qlfsAllCaps} : TQLFontStyles{};
  const TQLProtectOptions wantedProt =
      Protected ? TQLProtectOptions{qlprDoNotAutoSwitch} : TQLProtectOptions{};
  const int32_t vshift = RoundInt(cp.VShiftPt * 100.0 / f.SizeDouble);
  auto jumpOk = [&](bool jump) { return Hypertext ? jump : (UseHypertextStyles || !jump); };
  IndexTextStyles();
  auto try_bucket = [&](bool jump) -> int32_t {
    auto it = FTextIndex.find(TextKey(f.Name, f.SizeDouble, cp.Color, cp.BackColor, cp.Style,
                                      f.Charset, Unicode, jump, cp.Hidden));
    if (it == FTextIndex.end()) return -1;
    for (int32_t i : it->second) {
      const TFontInfo& s = QLStyle->TextStyles()[i];
      if (!AnsiSameText(s.FontName, f.Name) || s.SizeDouble != f.SizeDouble ||
          s.Color != cp.Color || s.BackColor != cp.BackColor || s.Style != cp.Style ||
          s.BiDiMode != f.BiDi || s.Charset != f.Charset || s.CharScale != cp.CharScaleX ||
          QLStyle->GetAsTwips(s.CharSpacing) != cp.CharSpacingTw || !(s.StyleEx == wantedEx) ||
          s.SubSuperScriptType != static_cast<TQLSubSuperScriptType>(cp.SScriptType) ||
          s.VShift != vshift || !(s.Protection == wantedProt) ||
          s.UnderlineType != static_cast<TQLUnderlineType>(cp.UnderlineType) ||
          s.UnderlineColor != cp.UnderlineColor || s.Unicode != Unicode ||
          s.Options.Has(qlteoHidden) != cp.Hidden || !jumpOk(s.Jump))
        continue;
      if (StyleComparer && !StyleComparer->AreMatched(s, cp)) continue;
      return i;
    }
    return -1;
  };
  // Jump and non-jump styles live in different buckets; the first index of the two wins.
  int32_t a = jumpOk(false) ? try_bucket(false) : -1;
  int32_t b = jumpOk(true) ? try_bucket(true) : -1;
  if (a < 0) return b;
  if (b < 0) return a;
  return std::min(a, b);
}

int32_t TQLRTFReaderProperties::FindClosestTextStyle(bool Unicode, bool Hypertext, int32_t ParaNo,
                                                     bool Protected) {
  const TQLRTFCharProperties& cp = Reader->RTFState().CharProps;
  const TCharFont f = CurrentCharFont(cp, Unicode, ParaNo);
  const bool docBiDi = DocHasBiDi();
  const TQLProtectOptions wantedProt =
      Protected ? TQLProtectOptions{qlprDoNotAutoSwitch} : TQLProtectOptions{};
  const std::u16string name = WideUpperCase(f.Name);
  int32_t best = 0, result = 0;
  TFontInfos& styles = QLStyle->TextStyles();
  for (int32_t i = 0; i < styles.Count(); ++i) {
    const TFontInfo& s = styles[i];
    if (!AllowUseStyle(i, true) || s.Unicode != Unicode) continue;
    if (Hypertext && !s.Jump) continue;
    if (!Hypertext && !UseHypertextStyles && s.Jump) continue;
    int64_t w = 0;
    if (WideUpperCase(s.FontName) == name) w += 10000;
    if (s.Charset == f.Charset)
      w += 50000;
    else if (s.Charset == 1 || f.Charset == 1)
      w += 12500;
    if (docBiDi && s.BiDiMode == f.BiDi) w += 1000;
    w += QLSimilarityWeight(f.SizeDouble, s.SizeDouble, 5000);
    w += QLColorSimilarityWeight(s.Color, cp.Color, 3333, 3000);
    w += QLColorSimilarityWeight(s.BackColor, cp.BackColor, 10000, 50000);
    w += QLColorSimilarityWeight(s.UnderlineColor, cp.UnderlineColor, 10000, 50000);
    const bool caps = (cp.StyleEx & rtf_fs_AllCaps) != 0;
    if (s.StyleEx.Has(qlfsAllCaps) == caps) w += 50000;
    for (uint8_t bit :
         {uint8_t(fsBold), uint8_t(fsItalic), uint8_t(fsUnderline), uint8_t(fsStrikeOut)})
      if (((s.Style & bit) != 0) == ((cp.Style & bit) != 0)) w += 50000;
    if ((s.Style & fsUnderline) && (cp.Style & fsUnderline) &&
        s.UnderlineType != static_cast<TQLUnderlineType>(cp.UnderlineType))
      w -= 25000;
    if ((s.Style == 0) == (cp.Style == 0)) w += 50000;
    w += RoundInt((1.0 - std::abs(s.CharScale - cp.CharScaleX) / 100.0) * 300);
    w += QLSimilarityWeight(cp.CharSpacingTw, QLStyle->GetAsTwips(s.CharSpacing), 10000);
    if (s.Options.Has(qlteoHidden) == cp.Hidden) w += 5000;
    if (s.SubSuperScriptType == static_cast<TQLSubSuperScriptType>(cp.SScriptType)) w += 50000;
    if ((s.VShift < 0) != (cp.VShiftPt < 0) || (s.VShift > 0) != (cp.VShiftPt > 0))
      w -= 50000;
    else
      w += QLSimilarityWeight(s.VShift, RoundInt(cp.VShiftPt * 100.0 / f.SizeDouble), 50000);
    if (!s.StyleEx.Empty()) w /= 4;
    if (s.Protection == wantedProt) w += 100000;
    if (StyleComparer) w += StyleComparer->SimilarityValue(s, cp);
    if (w > best) {
      best = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
      result = i;
    }
  }
  return result;
}

void TQLRTFReaderProperties::RTFCharPropsToTextStyle(const TQLRTFCharProperties& CP,
                                                     TCustomQLFontInfo& S, int32_t ParaNo,
                                                     bool Unicode) {
  S.Style = CP.Style;
  S.Color = CP.Color;
  S.BackColor = CP.BackColor;
  S.UnderlineType = static_cast<TQLUnderlineType>(CP.UnderlineType);
  S.UnderlineColor = CP.UnderlineColor;
  const TCharFont f = CurrentCharFont(CP, Unicode, ParaNo);
  S.SizeDouble = f.SizeDouble;
  S.FontName = f.Name;
  S.Charset = f.Charset;
  S.CharScale = CP.CharScaleX;
  S.CharSpacing = QLStyle->TwipsToUnits(CP.CharSpacingTw);
  S.SubSuperScriptType = static_cast<TQLSubSuperScriptType>(CP.SScriptType);
  S.VShift = RoundInt(CP.VShiftPt * 100.0 / S.SizeDouble);
  if (CP.StyleEx & rtf_fs_AllCaps) S.StyleEx.Include(qlfsAllCaps);
  if (CP.Hidden) S.Options.Include(qlteoHidden);
  if (DocHasBiDi()) {
    S.BiDiMode = ToQL(CP.BiDiMode);
    if (ParaNo >= 0 && CurrentQLData->GetParaBiDiMode(ParaNo) == S.BiDiMode)
      S.BiDiMode = qlbdUnspecified;
  }
  if (StyleComparer) StyleComparer->AssignFromRTF(S, CP);
}

void TQLRTFReaderProperties::FillTextStyle(TFontInfo& S, bool Unicode, int32_t ParaNo,
                                           bool Protected, bool Hypertext) {
  S.Standard = false;
  S.Jump = Hypertext;
  S.Unicode = Unicode;
  RTFCharPropsToTextStyle(Reader->RTFState().CharProps, S, ParaNo, Unicode);
  S.Protection = Protected ? TQLProtectOptions{qlprDoNotAutoSwitch} : TQLProtectOptions{};
  if (FStyleTemplateMap) {
    const bool target =
        FStyleTemplateToTemplateMap && QLData->StyleTemplateInsertMode() == qlstimUseTargetFormatting;
    TQLStyleTemplate* rtfT = nullptr;
    TQLStyleTemplate* docT =
        DocTemplateOfEntry(Reader->RTFState().CharProps.StyleSheetIndex, &rtfT);
    if (target) {
      // The text keeps what it changed against the file's templates, and takes the rest from
      // the document's.
      TQLStyleTemplate::UpdateModifiedTextStyleProperties(rtfT, S, FRTFParaStyleTemplate);
      TQLStyleTemplate::ApplyToTextStyle(docT, S, FParaStyleTemplate);
    } else if (docT) {
      S.StyleTemplateId = docT->Id();
    }
  } else {
    if (!CurrentQLData->UseStyleTemplates()) return;
    if (Hypertext)
      if (TQLStyleTemplate* t = QLStyle->StyleTemplates().FindItemByName(u"Hyperlink"))
        S.StyleTemplateId = t->Id();
  }
  if (ParaNo >= 0) S.ParaStyleTemplateId = QLStyle->ParaStyles()[ParaNo].StyleTemplateId;
}

// ---------------------------------------------------------------------------------------
// Paragraph borders

void TQLRTFReaderProperties::GetBorderStyleFromRTF(int32_t Type, int32_t W, bool RB,
                                                   TQLBorderStyle& Style, int32_t& Width,
                                                   int32_t& Internal) const {
  auto U = [&](int32_t Tw) { return QLStyle->TwipsToUnits(Tw); };
  auto R = [](double V) { return RoundInt(V); };
  Style = qlbSingle;
  Internal = 0;
  switch (Type) {
    case 0:
      Style = qlbNone;
      Width = 0;
      return;
    case 2:
      Width = U(2 * W);
      return;
    case 7:
      Width = 1;
      return;
    case 4:
    case 22:
      Style = qlbDouble;
      Width = U(W);
      Internal = 2 * Width - 1;
      return;
    case 11:
      Style = qlbTriple;
      Width = U(W);
      Internal = 2 * Width - 1;
      return;
    case 14:
      Style = qlbTriple;
      Width = U(R(W / 3.0));
      Internal = 2 * Width - 1;
      return;
    case 17:
      Style = qlbTriple;
      Width = U(R(W / 2.0));
      Internal = 3 * Width - 1;
      return;
    case 20:
      Style = qlbTriple;
      Width = U(15);
      Internal = U(W);
      return;
    case 12:  // thick-thin small
      Style = RB ? qlbThickInside : qlbThickOutside;
      Width = U(R(W / 2.0));
      Internal = Width + (Width + 1) / 2;
      return;
    case 13:  // thin-thick small
      Style = RB ? qlbThickOutside : qlbThickInside;
      Width = U(R(3.0 * W / 8.0) + 15);
      Internal = Width + (Width + 1) / 2;
      return;
    case 15:
    case 16:
      Style = (Type == 15) == RB ? qlbThickInside : qlbThickOutside;
      Width = U(R(W / 2.0));
      Internal = 2 * Width + (Width + 1) / 2;
      return;
    case 18:
    case 19:
      Style = (Type == 18) == RB ? qlbThickInside : qlbThickOutside;
      Width = U(15);
      Internal = U(W + 15);
      return;
    default:
      Width = U(W);
      return;
  }
}

TQLRTFReaderProperties::TBorderParams TQLRTFReaderProperties::GetParaBorderParams(
    const TQLRTFParaProperties& PP) const {
  TBorderParams b;
  if (!PP.HasBorder()) return b;
  TQLRTFParaProperties& pp = const_cast<TQLRTFParaProperties&>(PP);
  TQLRTFParaBorder& border = pp.Border();
  b.HasOffsets = true;
  const TQLRTFSide order[4] = {rtf_side_Left, rtf_side_Top, rtf_side_Right, rtf_side_Bottom};
  for (int i = 0; i < 4; ++i)
    if (const TQLRTFBorderSide* s = border.FindSide(order[i]))
      b.Offsets[i] = QLStyle->TwipsToUnits(s->SpaceTw);
  for (TQLRTFSide side : {rtf_side_Top, rtf_side_Left, rtf_side_Bottom, rtf_side_Right}) {
    const TQLRTFBorderSide* s = border.FindSide(side);
    if (!s || s->BorderType == rtf_brdr_None) continue;
    b.Color = s->Color;
    GetBorderStyleFromRTF(s->BorderType, s->WidthTw,
                          side == rtf_side_Right || side == rtf_side_Bottom, b.Style, b.Width,
                          b.InternalWidth);
    break;
  }
  return b;
}

TQLRTFReaderProperties::TWantedPara TQLRTFReaderProperties::WantedIndents(
    const TQLRTFParaProperties& PP, const TBorderParams& B) const {
  TWantedPara w;
  w.First = LastMarkerIndex >= 0 ? LastMarkerFirstIndent : QLStyle->TwipsToUnits(PP.FirstIndentTw);
  w.Left = QLStyle->TwipsToUnits(PP.LeftIndentTw);
  w.Right = QLStyle->TwipsToUnits(PP.RightIndentTw);
  w.Before = std::max(0, QLStyle->TwipsToUnits(PP.SpaceBeforeTw));
  w.After = std::max(0, QLStyle->TwipsToUnits(PP.SpaceAfterTw));
  if (PP.HasBorder()) {
    const int32_t total = BorderTotalWidth(B.Style, B.Width, B.InternalWidth) - 1;
    w.Left = std::max(w.Left, SatAdd(B.Offsets[0], total));
    w.Before = std::max(w.Before, SatAdd(B.Offsets[1], total));
    w.Right = std::max(w.Right, SatAdd(B.Offsets[2], total));
    w.After = std::max(w.After, SatAdd(B.Offsets[3], total));
  }
  return w;
}

// ---------------------------------------------------------------------------------------
// Paragraph styles

void TQLRTFReaderProperties::RTFParaPropsToParaStyle(const TQLRTFParaProperties& PP,
                                                     TCustomQLParaInfo& P, const TBorderParams& B) {
  P.Alignment = static_cast<TQLAlignment>(PP.Alignment);
  P.LastLineAlignment = PP.Alignment == rtf_al_Distribute ? qlllaJustify : qlllaDefault;
  const TWantedPara w = WantedIndents(PP, B);
  P.FirstIndent = w.First;
  P.LeftIndent = w.Left;
  P.RightIndent = w.Right;
  P.SetSpaceBefore(w.Before);
  P.SetSpaceAfter(w.After);
  P.OutlineLevel = PP.OutlineLevel;
  if (DocHasBiDi()) P.BiDiMode = ToQL(PP.BiDiMode);
  if (PP.LineSpacingMulti) {
    P.LineSpacing = SatMulDiv(PP.LineSpacing, 100, 240);
  } else if (PP.LineSpacing <= 0) {
    const int32_t v = QLStyle->TwipsToUnits(SatNeg(PP.LineSpacing));
    if (QLStyle->GetAsPixels(v) >= 4) {
      P.LineSpacing = v;
      P.LineSpacingType = qllsLineHeightExact;
    } else {
      P.LineSpacing = 100;
      P.LineSpacingType = qllsPercent;
    }
  } else {
    P.LineSpacing = QLStyle->TwipsToUnits(PP.LineSpacing);
    P.LineSpacingType = qllsLineHeightAtLeast;
  }
  P.Background().Color = PP.Color;
  if (PP.KeepLinesTogether) P.Options.Include(qlpaoKeepLinesTogether);
  if (PP.KeepWithNext) P.Options.Include(qlpaoKeepWithNext);
  if (Reader->GetWidowOrphanControl(PP)) P.Options.Include(qlpaoWidowOrphanControl);
  for (const TQLRTFTab& t : PP.Tabs()) {
    TQLTabInfo& tab = P.Tabs().Add();
    tab.Leader = TabLeaderText(t.Leader);
    tab.Align = TabAlign(t.Align);
    tab.SetPosition(QLStyle->TwipsToUnits(t.PositionTW));
  }
  if (PP.HasBorder()) {
    TQLBorder& br = P.Border();
    br.Style = B.Style;
    br.Width = B.Width;
    br.InternalWidth = B.InternalWidth;
    br.Color = B.Color;
    TQLRTFParaProperties& pp = const_cast<TQLRTFParaProperties&>(PP);
    auto has = [&](TQLRTFSide s) {
      const TQLRTFBorderSide* side = pp.Border().FindSide(s);
      return side && side->BorderType != rtf_brdr_None;
    };
    br.VisibleBorders.SetValues(has(rtf_side_Left), has(rtf_side_Top), has(rtf_side_Right),
                                has(rtf_side_Bottom));
    if (B.HasOffsets)
      for (TQLRect* r : {&br.BorderOffsets(), &P.Background().BorderOffsets()}) {
        r->Left = B.Offsets[0];
        r->Top = B.Offsets[1];
        r->Right = B.Offsets[2];
        r->Bottom = B.Offsets[3];
      }
  }
}

void TQLRTFReaderProperties::FillParaStyle(TParaInfo& P, const TBorderParams& B) {
  P.Standard = false;
  const TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  RTFParaPropsToParaStyle(pp, P, B);
  FRTFParaStyleTemplate = FParaStyleTemplate = nullptr;
  TQLStyleTemplateCollection& own = QLStyle->StyleTemplates();
  if (!FStyleTemplateMap) {
    if (CurrentQLData->UseStyleTemplates())
      if (TQLStyleTemplate* normal = own.NormalStyleTemplate()) {
        FParaStyleTemplate = normal;
        P.StyleTemplateId = normal->Id();
      }
    return;
  }
  const bool target = QLData->StyleTemplateInsertMode() == qlstimUseTargetFormatting;
  TQLStyleTemplate* rtfT = nullptr;
  if (TQLStyleTemplate* docT = DocTemplateOfEntry(pp.StyleSheetIndex, &rtfT)) {
    if (FStyleTemplateToTemplateMap) {
      FRTFParaStyleTemplate = rtfT;
      FParaStyleTemplate = docT;
      if (target) {
        TQLStyleTemplate::UpdateModifiedParaStyleProperties(rtfT, P);
        TQLStyleTemplate::ApplyToParaStyle(docT, P);
      } else {
        P.StyleTemplateId = docT->Id();
      }
    } else {
      FParaStyleTemplate = docT;
      P.StyleTemplateId = docT->Id();
    }
  }
  if (P.StyleTemplateId > 0) return;
  // A paragraph of no template of its own is a Normal paragraph.
  FRTFParaStyleTemplate = FRTFStyleTemplates ? FRTFStyleTemplates->NormalStyleTemplate() : nullptr;
  FParaStyleTemplate = own.NormalStyleTemplate();
  if (target && InsertFlag) {
    TQLStyleTemplate::UpdateModifiedParaStyleProperties(FRTFParaStyleTemplate, P);
    TQLStyleTemplate::ApplyToParaStyle(FParaStyleTemplate, P);
    return;
  }
  if (FParaStyleTemplate) P.StyleTemplateId = FParaStyleTemplate->Id();
}

void TQLRTFReaderProperties::IndexParaStyles() {
  IndexTextStyles();  // resets both indexes when the sheet changed
  TParaInfos& styles = QLStyle->ParaStyles();
  if (FParaIndexed > styles.Count()) {
    FParaIndex.clear();
    FParaIndexed = 0;
  }
  for (; FParaIndexed < styles.Count(); ++FParaIndexed) {
    const TParaInfo& s = styles[FParaIndexed];
    FParaIndex[ParaKey(s.Alignment, s.LeftIndent, s.RightIndent, s.FirstIndent, s.GetSpaceBefore(),
                       s.GetSpaceAfter())]
        .push_back(FParaIndexed);
  }
}

int32_t TQLRTFReaderProperties::FindEqualParaStyle(const TBorderParams& B) {
  TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  const TWantedPara w = WantedIndents(pp, B);
  const TQLBiDiMode bidi = DocHasBiDi() ? ToQL(pp.BiDiMode) : qlbdUnspecified;
  const bool woc = Reader->GetWidowOrphanControl(pp);
  bool multi = pp.LineSpacingMulti;
  int32_t ls = multi ? SatMulDiv(pp.LineSpacing, 100, 240) : pp.LineSpacing;
  if (!multi && ls <= 0 && QLStyle->GetAsPixels(QLStyle->TwipsToUnits(SatNeg(ls))) < 4) {
    multi = true;
    ls = 100;
  }
  IndexParaStyles();
  auto it = FParaIndex.find(ParaKey(pp.Alignment, w.Left, w.Right, w.First, w.Before, w.After));
  if (it == FParaIndex.end()) return -1;
  const bool hasBorder = pp.HasBorder();
  for (int32_t i : it->second) {
    const TParaInfo& s = QLStyle->ParaStyles()[i];
    if (s.Alignment != static_cast<TQLAlignment>(pp.Alignment) || s.LeftIndent != w.Left ||
        s.RightIndent != w.Right || s.FirstIndent != w.First || s.GetSpaceBefore() != w.Before ||
        s.GetSpaceAfter() != w.After || s.OutlineLevel != pp.OutlineLevel ||
        s.Background().Color != pp.Color || s.BiDiMode != bidi)
      continue;
    if (s.Options.Has(qlpaoNoWrap) || s.Options.Has(qlpaoReadOnly) ||
        s.Options.Has(qlpaoStyleProtect) || s.Options.Has(qlpaoDoNotWantReturns))
      continue;
    if (s.Options.Has(qlpaoKeepLinesTogether) != pp.KeepLinesTogether ||
        s.Options.Has(qlpaoKeepWithNext) != pp.KeepWithNext ||
        s.Options.Has(qlpaoWidowOrphanControl) != woc)
      continue;
    // A line height is compared in the sheet's units, as a style made for it would hold it:
    // a height of twips that make no whole unit (20,000 twips are 1,333.3 pixels) finds the
    // style made for it before instead of adding another for every paragraph.
    bool lsOk = false;
    switch (s.LineSpacingType) {
      case qllsPercent:
        lsOk = multi && s.LineSpacing == ls;
        break;
      case qllsLineHeightAtLeast:
        lsOk = !multi && ls >= 1 && s.LineSpacing == QLStyle->TwipsToUnits(ls);
        break;
      case qllsLineHeightExact:
        lsOk = !multi && ls < 0 && s.LineSpacing == QLStyle->TwipsToUnits(SatNeg(ls));
        break;
      default:
        break;
    }
    if (!lsOk) continue;
    if (s.Alignment == qlaJustify && s.LastLineAlignment != qlllaDefault) continue;
    if (s.Alignment == qlaDistribute && s.LastLineAlignment != qlllaJustify) continue;
    if (QLStyle->SpacesInTab <= 0) {
      if (s.Tabs().Count() != static_cast<int32_t>(pp.Tabs().size())) continue;
      bool same = true;
      for (int32_t t = 0; t < s.Tabs().Count() && same; ++t) {
        const TQLRTFTab& rt = pp.Tabs()[static_cast<size_t>(t)];
        same = QLStyle->GetAsTwips(s.Tabs()[t].GetPosition()) == rt.PositionTW &&
               s.Tabs()[t].Align == TabAlign(rt.Align) &&
               s.Tabs()[t].Leader == TabLeaderText(rt.Leader);
      }
      if (!same) continue;
    }
    const TQLBorder& br = s.Border();
    if (!hasBorder) {
      if (br.Style != qlbNone) continue;
    } else {
      if (br.Style != B.Style || br.Width != B.Width || br.Color != B.Color) continue;
      if (br.Style != qlbSingle && br.InternalWidth != B.InternalWidth) continue;
      auto has = [&](TQLRTFSide sd) {
        const TQLRTFBorderSide* side = pp.Border().FindSide(sd);
        return side && side->BorderType != rtf_brdr_None;
      };
      if (!br.VisibleBorders.IsEqual2(has(rtf_side_Left), has(rtf_side_Top), has(rtf_side_Right),
                                      has(rtf_side_Bottom)))
        continue;
      bool offs = true;
      for (const TQLRect* r : {&br.BorderOffsets(), &s.Background().BorderOffsets()})
        offs = offs && r->Left == B.Offsets[0] && r->Top == B.Offsets[1] &&
               r->Right == B.Offsets[2] && r->Bottom == B.Offsets[3];
      if (!offs) continue;
    }
    return i;
  }
  return -1;
}

int32_t TQLRTFReaderProperties::FindClosestParaStyle() {
  TQLRTFParaProperties& pp = Reader->RTFState().ParaProps;
  const bool docBiDi = DocHasBiDi();
  const bool woc = Reader->GetWidowOrphanControl(pp);
  const int32_t L = pp.LineSpacingMulti ? SatMulDiv(pp.LineSpacing, 100, 240) : pp.LineSpacing;
  const bool hasBorder = pp.HasBorder();
  const TBorderParams B = GetParaBorderParams(pp);
  auto tw = [&](int32_t V) { return QLStyle->GetAsTwips(V); };
  int32_t best = 0, result = 0;
  TParaInfos& styles = QLStyle->ParaStyles();
  for (int32_t i = 0; i < styles.Count(); ++i) {
    if (!AllowUseStyle(i, false)) continue;
    const TParaInfo& s = styles[i];
    int64_t w = 0;
    const TQLBorder& br = s.Border();
    const int32_t T = tw(br.GetTotalWidth());
    if (s.Alignment == static_cast<TQLAlignment>(pp.Alignment)) {
      w += 50000;
      if ((s.Alignment == qlaJustify && s.LastLineAlignment == qlllaDefault) ||
          (s.Alignment == qlaDistribute && s.LastLineAlignment == qlllaJustify))
        w += 16666;
    }
    if (docBiDi && s.BiDiMode == ToQL(pp.BiDiMode)) w += 10000;
    if (s.Options.Has(qlpaoNoWrap) || s.Options.Has(qlpaoReadOnly) ||
        s.Options.Has(qlpaoStyleProtect) || s.Options.Has(qlpaoDoNotWantReturns))
      w -= 100000;
    w += QLSimilarityWeight(pp.LeftIndentTw + T, tw(s.LeftIndent), 66);
    w += QLSimilarityWeight(pp.RightIndentTw + T, tw(s.RightIndent), 66);
    w += QLSimilarityWeight(pp.FirstIndentTw, tw(s.FirstIndent), 66);
    w += QLSimilarityWeight(pp.SpaceBeforeTw + T, tw(s.GetSpaceBefore()), 66);
    w += QLSimilarityWeight(pp.SpaceAfterTw + T, tw(s.GetSpaceAfter()), 66);
    if (s.OutlineLevel == pp.OutlineLevel) w += 50000;
    w += QLColorSimilarityWeight(s.Background().Color, pp.Color, 10000, 50000);
    if (s.Options.Has(qlpaoKeepLinesTogether) == pp.KeepLinesTogether) w += 500;
    if (s.Options.Has(qlpaoKeepWithNext) == pp.KeepWithNext) w += 500;
    if (s.Options.Has(qlpaoWidowOrphanControl) == woc) w += 500;
    switch (s.LineSpacingType) {
      case qllsPercent:
        w += pp.LineSpacingMulti ? QLSimilarityWeight(L, s.LineSpacing, 5000) : -20000;
        break;
      case qllsLineHeightAtLeast:
        w += pp.LineSpacingMulti ? -20000
             : L < 0             ? -15000
                                 : QLSimilarityWeight(L, tw(s.LineSpacing), 333);
        break;
      case qllsLineHeightExact:
        w += pp.LineSpacingMulti ? -20000
             : L > 0             ? -15000
                                 : QLSimilarityWeight(-L, tw(s.LineSpacing), 333);
        break;
      default:
        w -= 20000;
        break;
    }
    if (!hasBorder) {
      if (br.Style == qlbNone) w += 20000;
    } else {
      for (const TQLRect* r : {&br.BorderOffsets(), &s.Background().BorderOffsets()}) {
        w += QLSimilarityWeight(tw(B.Offsets[0]), tw(r->Left), 66);
        w += QLSimilarityWeight(tw(B.Offsets[1]), tw(r->Top), 66);
        w += QLSimilarityWeight(tw(B.Offsets[2]), tw(r->Right), 66);
        w += QLSimilarityWeight(tw(B.Offsets[3]), tw(r->Bottom), 66);
      }
      const std::pair<TQLRTFSide, bool> sides[4] = {{rtf_side_Left, br.VisibleBorders.Left},
                                                    {rtf_side_Top, br.VisibleBorders.Top},
                                                    {rtf_side_Right, br.VisibleBorders.Right},
                                                    {rtf_side_Bottom, br.VisibleBorders.Bottom}};
      for (const auto& [side, visible] : sides) {
        const TQLRTFBorderSide* rs = pp.Border().FindSide(side);
        const bool on = br.Style != qlbNone && visible;
        if (!rs || rs->BorderType == rtf_brdr_None) {
          if (!on) w += 20000;
          continue;
        }
        if (!on) continue;
        TQLBorderStyle st;
        int32_t sw, si;
        GetBorderStyleFromRTF(rs->BorderType, rs->WidthTw,
                              side == rtf_side_Right || side == rtf_side_Bottom, st, sw, si);
        auto U = [&](int32_t V) { return QLStyle->TwipsToUnits(V); };
        w += 5000 + QLSimilarityWeight(U(sw), U(br.Width), 66) +
             QLSimilarityWeight(U(si), U(br.InternalWidth), 1000) +
             QLColorSimilarityWeight(br.Color, rs->Color, 3333, 3000);
        if (st == br.Style) w += 1000;
      }
      if (QLStyle->SpacesInTab <= 0) {
        const int32_t nr = static_cast<int32_t>(pp.Tabs().size()), nc = s.Tabs().Count();
        const int32_t n = std::min(nr, nc);
        for (int32_t t = 0; t < n; ++t) {
          const TQLRTFTab& rt = pp.Tabs()[static_cast<size_t>(t)];
          w += QLSimilarityWeight(rt.PositionTW, tw(s.Tabs()[t].GetPosition()), 13);
          if (TabAlign(rt.Align) == s.Tabs()[t].Align) w += 100;
          if (TabLeaderText(rt.Leader) == s.Tabs()[t].Leader) w += 50;
        }
        w -= 400 * (std::max(nr, nc) - n);
      }
    }
    if (w > best) {
      best = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
      result = i;
    }
  }
  return result;
}

int32_t TQLRTFReaderProperties::GetParaStyleNo() {
  switch (ParaStyleMode) {
    case qlrsUseSpecified:
      return FParaStyleNo;
    case qlrsUseClosest:
      return FindClosestParaStyle();
    default:
      break;
  }
  const TBorderParams b = GetParaBorderParams(Reader->RTFState().ParaProps);
  if (CurrentQLData->UseStyleTemplates()) {
    TParaInfo temp;
    FillParaStyle(temp, b);
    const int32_t before = QLStyle->ParaStyles().Count();
    const int32_t no = QLStyle->FindParaStyle(temp);
    if (QLStyle->ParaStyles().Count() > before)
      CurrentQLData->AfterAddStyle(QLStyle->ParaStyles()[no]);
    return no;
  }
  int32_t no = FindEqualParaStyle(b);
  if (no >= 0) return no;
  TParaInfo& added = QLStyle->ParaStyles().Add();
  FillParaStyle(added, b);
  no = QLStyle->ParaStyles().Count() - 1;
  CurrentQLData->AfterAddStyle(added);
  return no;
}

int32_t TQLRTFReaderProperties::GetSimpleParaStyleNo(TQLRTFAlignment Alignment,
                                                     int32_t LeftIndentTw) {
  const bool plain = Alignment == rtf_al_Left && LeftIndentTw == 0;
  if (plain && FEmptyPara >= 0) return FEmptyPara;
  int32_t result = 0;
  switch (ParaStyleMode) {
    case qlrsUseSpecified:
      result = FParaStyleNo;
      break;
    case qlrsUseClosest:
      result = 0;
      break;
    default: {
      const TParaInfo& p0 = QLStyle->ParaStyles()[0];
      if (QLStyle->GetAsTwips(p0.LeftIndent) == LeftIndentTw && p0.RightIndent == 0 &&
          p0.FirstIndent == 0 && p0.Alignment == static_cast<TQLAlignment>(Alignment)) {
        result = 0;
        break;
      }
      TParaInfo temp;
      temp.Assign(p0);
      temp.LeftIndent = QLStyle->TwipsToUnits(LeftIndentTw);
      temp.RightIndent = 0;
      temp.FirstIndent = 0;
      temp.Alignment = static_cast<TQLAlignment>(Alignment);
      if (CurrentQLData->UseStyleTemplates())
        if (TQLStyleTemplate* normal = QLStyle->StyleTemplates().NormalStyleTemplate())
          temp.StyleTemplateId = normal->Id();
      result = QLStyle->ParaStyles().FindSuchStyle(0, temp, QLAllParaInfoProperties);
      if (result < 0) {
        TParaInfo& added = QLStyle->ParaStyles().Add();
        added.Assign(temp);
        added.Standard = false;
        result = QLStyle->ParaStyles().Count() - 1;
        CurrentQLData->AfterAddStyle(added);
      }
    }
  }
  if (plain) FEmptyPara = result;
  return result;
}

}  // namespace vellumo::rtf
