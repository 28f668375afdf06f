// Shapes of RTF read as text boxes: the reader's shape words and the builder's text box.
#include "richtext/model/rtf/RTFShapes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "richtext/model/documents/QLData.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/rtf/RTFReaderProperties.h"

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// TQLRTFShape

bool TQLRTFShape::GetInt(const std::string& Name, int64_t& Value) const {
  // The last statement of a property counts.
  for (auto it = FProps.rbegin(); it != FProps.rend(); ++it) {
    if (it->first != Name) continue;
    const std::string& S = it->second;
    const char* B = S.data();
    const char* E = B + S.size();
    while (B < E && *B == ' ') ++B;
    int64_t V = 0;
    const auto [Ptr, Ec] = std::from_chars(B, E, V);
    if (Ec != std::errc() || Ptr == B) return false;
    Value = V;
    return true;
  }
  return false;
}

void TQLRTFShape::AddProperty(const std::string& Name, const std::string& Value) {
  if (FProps.size() >= MaxProperties || Name.empty() || Name.size() > MaxWordLength ||
      Value.size() > MaxWordLength)
    return;
  FProps.emplace_back(Name, Value);
}

namespace {

constexpr int64_t kEMUPerTwip = 635;

// A twips value clamped to what the style's conversion takes.
int32_t ClampTwips(int64_t V) {
  constexpr int64_t Most = 31680 * 20;  // 440 inches, far beyond any page
  return static_cast<int32_t>(std::clamp<int64_t>(V, -Most, Most));
}

// A share in tenths of a percent as thousandths of a percent, 0 to 1000 %.
int32_t PercentFromTenths(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, 0, 10000) * 100);
}

TColor ColorFromRTF(int64_t V) {
  return static_cast<TColor>(static_cast<uint32_t>(V) & 0xFFFFFF);
}

}  // namespace

void QLRTFShapeToBox(const TQLRTFShape& S, TQLSidenoteItemInfo& Box, const TQLStyle& Style) {
  TQLBoxPosition& P = Box.BoxPosition();
  TQLBoxProperties& B = Box.BoxProperties();
  const auto Units = [&](int64_t Twips) { return Style.TwipsToUnits(ClampTwips(Twips)); };

  // Anchors: the named ones, else the \shpbx / \shpby words.
  switch (S.IntOr("posrelh", -1)) {
    case 0: P.HorizontalAnchor = qlhanMainTextArea; break;
    case 1: P.HorizontalAnchor = qlhanPage; break;
    case 2: P.HorizontalAnchor = qlhanMainTextArea; break;  // the column
    case 3: P.HorizontalAnchor = qlhanCharacter; break;
    case 4: P.HorizontalAnchor = qlhanLeftMargin; break;
    case 5: P.HorizontalAnchor = qlhanRightMargin; break;
    case 6: P.HorizontalAnchor = qlhanInnerMargin; break;
    case 7: P.HorizontalAnchor = qlhanOuterMargin; break;
    default:
      // The margin and the column are both the text area here.
      P.HorizontalAnchor = S.RelH == rtf_shp_bx_Page ? qlhanPage : qlhanMainTextArea;
      break;
  }
  switch (S.IntOr("posrelv", -1)) {
    case 0: P.VerticalAnchor = qlvanMainTextArea; break;
    case 1: P.VerticalAnchor = qlvanPage; break;
    case 2: P.VerticalAnchor = qlvanParagraph; break;
    case 3: P.VerticalAnchor = qlvanLine; break;
    case 4: P.VerticalAnchor = qlvanTopMargin; break;
    case 5: P.VerticalAnchor = qlvanBottomMargin; break;
    // The inside and outside margins: the top and bottom ones, as for alignments.
    case 6: P.VerticalAnchor = qlvanTopMargin; break;
    case 7: P.VerticalAnchor = qlvanBottomMargin; break;
    default:
      P.VerticalAnchor = S.RelV == rtf_shp_by_Page     ? qlvanPage
                         : S.RelV == rtf_shp_by_Margin ? qlvanMainTextArea
                                                       : qlvanParagraph;
      break;
  }
  // Positions: a percentage, an alignment, or the offset from the anchor in \shpleft/\shptop.
  int64_t V = 0;
  if (S.GetInt("pctHorizPos", V) && P.HorizontalAnchor != qlhanCharacter) {
    P.HorizontalPositionKind = qlfpkPercentPosition;
    P.HorizontalOffset = PercentFromTenths(V);
  } else if (const int64_t H = S.IntOr("posh", 0); H >= 1 && H <= 5) {
    // Left, centre, right, then inside and outside: the left and right of a right-hand page,
    // as every page is taken here (an alignment stays the same on every page).
    static constexpr TQLFloatHorizontalAlignment kAlign[] = {
        qlfphalLeft, qlfphalCenter, qlfphalRight, qlfphalLeft, qlfphalRight};
    P.HorizontalPositionKind = qlfpkAlignment;
    P.HorizontalAlignment = kAlign[H - 1];
    P.HorizontalOffset = 0;
  } else {
    P.HorizontalPositionKind = qlfpkAbsPosition;
    P.HorizontalOffset = Units(S.Left);
  }
  if (S.GetInt("pctVertPos", V) && P.VerticalAnchor != qlvanLine &&
      P.VerticalAnchor != qlvanParagraph) {
    P.VerticalPositionKind = qlfpkPercentPosition;
    P.VerticalOffset = PercentFromTenths(V);
  } else if (const int64_t Al = S.IntOr("posv", 0); Al >= 1 && Al <= 5) {
    // Top, centre, bottom, then inside and outside: the top and the bottom.
    static constexpr TQLFloatVerticalAlignment kAlign[] = {
        qlfpvalTop, qlfpvalCenter, qlfpvalBottom, qlfpvalTop, qlfpvalBottom};
    P.VerticalPositionKind = qlfpkAlignment;
    P.VerticalAlignment = kAlign[Al - 1];
    P.VerticalOffset = 0;
  } else {
    P.VerticalPositionKind = qlfpkAbsPosition;
    P.VerticalOffset = Units(S.Top);
  }
  P.PositionInText =
      S.BelowText || S.IntOr("fBehindDocument", 0) != 0 ? qlpitBelowText : qlpitAboveText;
  P.RelativeToCell = S.IntOr("fLayoutInCell", 1) != 0;

  // Size: a share of an area, else the shape's rectangle; the height may follow the text.
  static constexpr TQLBoxWidthType kWidth[] = {qlbwtRelMainTextArea, qlbwtRelPage,
                                               qlbwtRelLeftMargin,   qlbwtRelRightMargin,
                                               qlbwtRelInnerMargin,  qlbwtRelOuterMargin};
  static constexpr TQLBoxHeightType kHeight[] = {qlbhtRelMainTextArea, qlbhtRelPage,
                                                 qlbhtRelTopMargin, qlbhtRelBottomMargin};
  const int64_t RelH = S.IntOr("sizerelh", -1);
  if (RelH >= 0 && RelH <= 5 && S.GetInt("pctHoriz", V) && V > 0) {
    B.WidthType = kWidth[RelH];
    B.Width = PercentFromTenths(V);
  } else {
    B.WidthType = qlbwtAbsolute;
    B.Width = S.HasRight ? std::max<TQLFloatSize>(Units(int64_t{S.Right} - S.Left), 0) : 0;
  }
  const int64_t RelV = S.IntOr("sizerelv", -1);
  if (S.IntOr("fFitShapeToText", 0) != 0) {
    B.HeightType = qlbhtAuto;
  } else if (RelV >= 0 && RelV <= 3 && S.GetInt("pctVert", V) && V > 0) {
    B.HeightType = kHeight[RelV];
    B.Height = PercentFromTenths(V);
  } else if (S.HasBottom && S.Bottom > S.Top) {
    B.HeightType = qlbhtAbsolute;
    B.Height = Units(int64_t{S.Bottom} - S.Top);
  } else {
    B.HeightType = qlbhtAuto;
  }
  // Content alignment: anchorText 0 top, 1 middle, 2 bottom (the centred kinds follow).
  switch (S.IntOr("anchorText", 0)) {
    case 1: case 4: B.VAlign = static_cast<TTextLayout>(1); break;
    case 2: case 5: B.VAlign = static_cast<TTextLayout>(2); break;
    default: B.VAlign = static_cast<TTextLayout>(0); break;
  }

  // Text insets are the background's offsets (the box's padding) and the line's offsets: the
  // line stands on the shape's edge and the text the inset inside it.
  TQLRect& Pad = B.Background().BorderOffsets();
  const auto Inset = [&](const char* Name, int64_t DefEMU) {
    return Units(std::clamp<int64_t>(S.IntOr(Name, DefEMU), 0, std::numeric_limits<int32_t>::max()) /
                 kEMUPerTwip);
  };
  Pad.Left = Inset("dxTextLeft", 91440);
  Pad.Top = Inset("dyTextTop", 45720);
  Pad.Right = Inset("dxTextRight", 91440);
  Pad.Bottom = Inset("dyTextBottom", 45720);
  B.Border().BorderOffsets().Assign(Pad);

  // Fill and line.
  B.Background().Color =
      S.IntOr("fFilled", 1) == 0 ? clNone : ColorFromRTF(S.IntOr("fillColor", 0xFFFFFF));
  TQLBoxBorder& L = B.Border();
  if (S.IntOr("fLine", 1) == 0) {
    L.Style = qlbNone;
  } else {
    static constexpr TQLBorderStyle kLine[] = {qlbSingle, qlbDouble, qlbThickOutside,
                                               qlbThickInside, qlbTriple};
    const int64_t LS = S.IntOr("lineStyle", 0);
    L.Style = LS >= 0 && LS <= 4 ? kLine[LS] : qlbSingle;
    L.Color = ColorFromRTF(S.IntOr("lineColor", 0));
    const int32_t Total = std::max<int32_t>(
        Units(std::clamp<int64_t>(S.IntOr("lineWidth", 9525), 0, 20 * 635 * 100) / kEMUPerTwip), 1);
    // The total width is shared between the lines and the gaps as the style draws them.
    const int32_t Parts = L.Style == qlbDouble ? 3 : L.Style == qlbTriple ? 5 : L.Style == qlbSingle ? 1 : 4;
    L.Width = L.InternalWidth = std::max(Total / Parts, 1);
  }
}

// ---------------------------------------------------------------------------------------
// The reader's shape words

bool TQLRTFReader::TranslateShapeKeyword(const std::string& Keyword, int32_t Param,
                                         TQLRTFErrorCode& R) {
  R = rtf_ec_OK;
  TQLRTFReaderState& st = *FRTFState;
  if (Keyword == "background") {
    // The page background: one shape whose fill is read; nothing of it becomes an item.
    FSkipDestIfUnk = false;
    // Anywhere else (in a note, a shape, another destination) the group is passed over.
    if (st.rds != rdsNorm || st.FInNote || !OnBackground || FShape) {
      st.rds = rdsSkip;
      return true;
    }
    R = PrintChar(0, false, true);
    FShape = std::make_unique<TQLRTFShape>();
    FShape->Background = true;
    FShape->GroupLevel = FGroup;
    FBackgroundPicture.reset();
    st.rds = rdsShape;
    return true;
  }
  if (Keyword.size() < 2 || Keyword[0] != 's') return false;
  if (FShape && FShape->Background && st.rds == rdsShape) {
    // Inside the background: the shape and its instructions are read as one; its text and
    // its result are passed over.
    if (Keyword == "shp" || Keyword == "shpinst") {
      FSkipDestIfUnk = false;
      return true;
    }
    if (Keyword == "shptxt" || Keyword == "shprslt") {
      FSkipDestIfUnk = false;
      st.rds = rdsSkip;
      return true;
    }
  }
  if (Keyword == "shp") {
    // A shape of the text or of a header or footer, outside notes, can become a text box or
    // show its picture.
    if (st.rds != rdsNorm || st.FInNote || !((OnShapeText && OnNote) || OnNewPicture))
      return false;
    R = PrintChar(0, false, true);
    FShape = std::make_unique<TQLRTFShape>();
    FShape->GroupLevel = FGroup;
    FSkipDestIfUnk = false;
    return true;
  }
  if (Keyword == "shpinst") {
    if (!FShape || st.rds != rdsNorm || FGroup != FShape->GroupLevel + 1) return false;
    st.rds = rdsShape;
    FSkipDestIfUnk = false;
    return true;
  }
  if (Keyword == "shprslt") {
    // The result stands in for a shape read as a text box: its text is in the box already.
    if (!FShape || !FShape->TextMade || FGroup != FShape->GroupLevel + 1) return false;
    st.rds = rdsSkip;
    FSkipDestIfUnk = false;
    return true;
  }
  if (st.rds != rdsShape || !FShape) return false;
  TQLRTFShape& S = *FShape;
  const bool Starred = FSkipDestIfUnk;
  FSkipDestIfUnk = false;
  if (Keyword == "shpleft") {
    S.Left = Param;
  } else if (Keyword == "shptop") {
    S.Top = Param;
  } else if (Keyword == "shpright") {
    S.Right = Param;
    S.HasRight = true;
  } else if (Keyword == "shpbottom") {
    S.Bottom = Param;
    S.HasBottom = true;
  } else if (Keyword == "shpbxpage") {
    S.RelH = rtf_shp_bx_Page;
  } else if (Keyword == "shpbxmargin") {
    S.RelH = rtf_shp_bx_Margin;
  } else if (Keyword == "shpbxcolumn") {
    S.RelH = rtf_shp_bx_Column;
  } else if (Keyword == "shpbypage") {
    S.RelV = rtf_shp_by_Page;
  } else if (Keyword == "shpbymargin") {
    S.RelV = rtf_shp_by_Margin;
  } else if (Keyword == "shpbypara") {
    S.RelV = rtf_shp_by_Para;
  } else if (Keyword == "shpfblwtxt") {
    S.BelowText = Param != 0;
  } else if (Keyword == "sn" || Keyword == "sv") {
    st.rds = Keyword == "sn" ? rdsShapeName : rdsShapeValue;
    FShapeWord.clear();
  } else if (Keyword == "shptxt") {
    if (S.TextMade || !OnShapeText || !OnNote) {  // one text per shape, where text boxes are made
      st.rds = rdsSkip;
      return true;
    }
    S.TextMade = true;
    OnShapeText(*this, S, FPosition);
    FPosition = rtf_ts_NewPara;
    st.rds = rdsNorm;
    st.FFieldCode.clear();
    st.ParaProps.InTable = false;
    st.FInNote = true;  // the text ends as a note's does, and holds no notes of its own
    FNoteIsShapeText = true;
    FCurrentNestingLevel = 0;
  } else if (Starred && Keyword != "sp") {
    // Any other starred group inside the instructions is passed over.
    st.rds = rdsSkip;
  }
  // Other words (\sp, \shpz, \shplid, the wrapping words: a box floats over or under the
  // text and never wraps it) say nothing a text box keeps.
  return true;
}

void TQLRTFReader::EndShapePropertyGroup(TRTFrds Rds) {
  if (!FShape) return;
  if (Rds == rdsShapeName) {
    FShapeName = FShapeWord;
  } else if (!FShapeName.empty()) {
    FShape->AddProperty(FShapeName, FShapeWord);
    FShapeName.clear();
  }
  FShapeWord.clear();
}

// ---------------------------------------------------------------------------------------
// The builder's text box

void TQLRTFReaderProperties::DoShapeText(TQLRTFReader&, const TQLRTFShape& Shape,
                                         TQLRTFPosition Position) {
  Position = AdjustPosition(Position);
  const int32_t paraNo = GetParaNoForPosition(Position);
  TCustomQLData& doc = *CurrentQLData;
  auto box = std::make_unique<TQLTextBoxItemInfo>(&doc);
  box->ParaNo = paraNo;
  if (QLStyle) QLRTFShapeToBox(Shape, *box, *QLStyle);
  TQLNoteData* body = box->Document.get();
  std::string text;
  InsertItem(text, std::move(box), Position);
  EnterNoteBody(*body);
}

}  // namespace vellumo::rtf
