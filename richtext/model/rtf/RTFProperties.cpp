/*
 * Holds the formatting state of RTF text: resetting, copying and finishing the properties of
 * characters, borders, list markers, paragraphs, sections and table rows. Reset sets the values
 * that apply until a file says otherwise, and Assign copies one state into another. Borders and
 * markers of a paragraph are optional parts, created on first access and copied in depth, so two
 * states never share them. Finalize turns collected paragraph settings into usable ones and has to
 * run before shading and tabs are read.
 */
#include "richtext/model/rtf/RTFProperties.h"

namespace vellumo::rtf {

void TQLRTFCharProperties::Reset(uint32_t DefLanguage, int32_t DefFontIndex) {
  Hidden = false;
  BiDiMode = rtf_bidi_Unspecified;
  // Counted in half points: 24 is 12 points, the same as the default marker size.
  SizeDouble = 24;
  Color = clWindowText;
  BackColor = clNone;
  UnderlineColor = clNone;
  FontIndex = DefFontIndex;
  Style = 0;
  StyleEx = 0;
  CharScaleX = 100;
  SScriptType = rtf_ss_Normal;
  VShiftPt = 0;
  CharSpacingTw = 0;
  Language = DefLanguage;
  FontName.clear();
  UnderlineType = rtf_qlut_Normal;
  Highlight = -1;
  SkipAnsiCount = 1;
  StyleSheetIndex = -1;
}

void TQLRTFCharProperties::Assign(const TQLRTFCharProperties& Source) {
  // Set aside and put back at the end, so the target keeps its own name while everything else is
  // overwritten.
  std::u16string name = std::move(FontName);
  Hidden = Source.Hidden;
  BiDiMode = Source.BiDiMode;
  SizeDouble = Source.SizeDouble;
  Color = Source.Color;
  BackColor = Source.BackColor;
  UnderlineColor = Source.UnderlineColor;
  FontIndex = Source.FontIndex;
  Style = Source.Style;
  StyleEx = Source.StyleEx;
  CharScaleX = Source.CharScaleX;
  SScriptType = Source.SScriptType;
  VShiftPt = Source.VShiftPt;
  CharSpacingTw = Source.CharSpacingTw;
  Language = Source.Language;
  UnderlineType = Source.UnderlineType;
  Highlight = Source.Highlight;
  SkipAnsiCount = Source.SkipAnsiCount;
  StyleSheetIndex = Source.StyleSheetIndex;
  FontName = std::move(name);  // the font name of a SYMBOL field is not copied
}

// Sides that exist are blanked but stay allocated; Assign, in contrast, frees those that the
// source lacks.
void TQLRTFParaBorder::Reset() {
  for (auto& s : FSides)
    if (s) *s = TQLRTFBorderSide();
}

void TQLRTFParaBorder::Assign(const TQLRTFParaBorder& Source) {
  for (int i = 0; i < 4; ++i) {
    if (Source.FSides[i])
      FSides[i] = std::make_unique<TQLRTFBorderSide>(*Source.FSides[i]);
    else
      FSides[i].reset();
  }
}

// Creates the side on first access, so even a look through this method allocates it. The mask
// keeps the index within the four sides: 5 becomes 1.
TQLRTFBorderSide& TQLRTFParaBorder::Side(TQLRTFSide S) {
  auto& p = FSides[S & 3];
  if (!p) p = std::make_unique<TQLRTFBorderSide>();
  return *p;
}

bool TQLRTFParaBorder::HasVisibleSide() const {
  // An allocated side may still be blank, so its type decides and not its mere presence.
  for (const auto& s : FSides)
    if (s && s->BorderType != rtf_brdr_None) return true;
  return false;
}

void TQLRTFCustomMarkerProperties::Reset() {
  ListType = rtf_pn_Default;
  FontIndex = -1;
  FontStyle = 0;
  Color = clWindowText;
  FontSize = 12;
  Alignment = rtf_al_Left;
  IndentTw = 0;
  SpaceTw = 0;
  Start = 0;
  FixedProperties = 0;
}

void TQLRTFCustomMarkerProperties::AssignMarker(const TQLRTFCustomMarkerProperties& Source,
                                                bool FromDefaults) {
  ListType = Source.ListType;
  Alignment = Source.Alignment;
  IndentTw = Source.IndentTw;
  SpaceTw = Source.SpaceTw;
  Start = Source.Start;
  FixedProperties = Source.FixedProperties;
  // A full copy takes font, style, colour and size as they are; the code after this branch works
  // property by property from the mask of fixed ones.
  if (!FromDefaults) {
    FontIndex = Source.FontIndex;
    FontStyle = Source.FontStyle;
    Color = Source.Color;
    FontSize = Source.FontSize;
    return;
  }
  uint8_t fixed = FixedProperties;
  if (!(fixed & rtfmp_Color)) Color = Source.Color;
  if (!(fixed & rtfmp_FontIndex)) FontIndex = Source.FontIndex;
  if (!(fixed & rtfmp_Size)) FontSize = Source.FontSize;
  const std::pair<uint8_t, uint8_t> styles[] = {{rtfmp_Bold, fsBold},
                                                {rtfmp_Italic, fsItalic},
                                                {rtfmp_Underline, fsUnderline},
                                                {rtfmp_StrikeOut, fsStrikeOut}};
  // FontStyle packs several styles into one value, so they are carried over bit by bit: a fixed
  // bold leaves the bold bit alone while a free italic still comes from Source.
  for (auto [prop, style] : styles)
    if (!(fixed & prop)) SetFlag(FontStyle, style, Source.FontStyle & style);
}

void TQLRTFMarkerProperties::Reset() {
  TQLRTFCustomMarkerProperties::Reset();
  Level = 0;
  TextAfter.clear();
  TextBefore.clear();
  Hanging = false;
}

void TQLRTFMarkerProperties::Assign(const TQLRTFMarkerProperties& Source, bool FromDefaults) {
  AssignMarker(Source, FromDefaults);
  TextAfter = Source.TextAfter;
  TextBefore = Source.TextBefore;
  Hanging = Source.Hanging;
  // Defaults describe how a level looks, so applying them must not change which level the marker
  // is on.
  if (!FromDefaults) Level = Source.Level;
}

// Lets a marker follow the text's formatting, except where the mask says that the marker has a
// value of its own. Sizes change from half points to points: 24 becomes 12.
void TQLRTFMarkerProperties::UpdateFrom(const TQLRTFCharProperties& CharProps) {
  uint8_t fixed = FixedProperties;
  if (!(fixed & rtfmp_Color)) Color = CharProps.Color;
  if (!(fixed & rtfmp_FontIndex)) FontIndex = CharProps.FontIndex;
  if (!(fixed & rtfmp_Size)) FontSize = CharProps.SizeDouble / 2;
  if (!(fixed & rtfmp_Bold)) SetFlag(FontStyle, fsBold, CharProps.Style & fsBold);
  if (!(fixed & rtfmp_Italic)) SetFlag(FontStyle, fsItalic, CharProps.Style & fsItalic);
  if (!(fixed & rtfmp_StrikeOut)) SetFlag(FontStyle, fsStrikeOut, CharProps.Style & fsStrikeOut);
}

void TQLRTFParaProperties::Reset() {
  LeftIndentTw = RightIndentTw = FirstIndentTw = 0;
  // Remains until Finalize finds a list tab and stores its position here.
  MarkerTabTw = -1000;
  OutlineLevel = 0;
  SpaceBeforeTw = SpaceAfterTw = 0;
  Alignment = rtf_al_Left;
  BiDiMode = rtf_bidi_Unspecified;
  CurBorderSide = rtf_side_Left;
  // With the multiple flag set, 240 is RTF's single line spacing.
  LineSpacing = 240;
  LineSpacingMulti = true;
  PageBreakBefore = false;
  Color = clNone;
  NestingLevel = 1;
  InTable = false;
  Shading = 0;
  ForeColor = 0;
  ListOverrideIndex = -1;
  ListLevel = 0;
  StyleSheetIndex = -1;
  KeepLinesTogether = KeepWithNext = false;
  NoTableEv = false;
  WidowOrphanControl = rtf_woc_Default;
  TabsReady = false;
  // Dropped instead of blanked, so a reset paragraph carries no border or marker until one is
  // asked for again.
  FBorder.reset();
  FMarkerProps.reset();
  FTabs.clear();
}

void TQLRTFParaProperties::Assign(const TQLRTFParaProperties& Source) {
  if (this == &Source) return;
  LeftIndentTw = Source.LeftIndentTw;
  RightIndentTw = Source.RightIndentTw;
  FirstIndentTw = Source.FirstIndentTw;
  MarkerTabTw = Source.MarkerTabTw;
  OutlineLevel = Source.OutlineLevel;
  SpaceBeforeTw = Source.SpaceBeforeTw;
  SpaceAfterTw = Source.SpaceAfterTw;
  Alignment = Source.Alignment;
  BiDiMode = Source.BiDiMode;
  CurBorderSide = Source.CurBorderSide;
  LineSpacing = Source.LineSpacing;
  LineSpacingMulti = Source.LineSpacingMulti;
  PageBreakBefore = Source.PageBreakBefore;
  Color = Source.Color;
  NestingLevel = Source.NestingLevel;
  InTable = Source.InTable;
  Shading = Source.Shading;
  ForeColor = Source.ForeColor;
  ListOverrideIndex = Source.ListOverrideIndex;
  ListLevel = Source.ListLevel;
  StyleSheetIndex = Source.StyleSheetIndex;
  KeepLinesTogether = Source.KeepLinesTogether;
  KeepWithNext = Source.KeepWithNext;
  NoTableEv = Source.NoTableEv;
  WidowOrphanControl = Source.WidowOrphanControl;
  // Must travel with FTabs: it says that the pending tab is already gone, and losing it would make
  // Finalize remove a real one.
  TabsReady = Source.TabsReady;
  if (Source.FBorder)
    FBorder = std::make_unique<TQLRTFParaBorder>(*Source.FBorder);
  else
    FBorder.reset();
  if (Source.FMarkerProps) {
    // An existing marker object is reused, so references to it survive the copy.
    if (!FMarkerProps) FMarkerProps = std::make_unique<TQLRTFMarkerProperties>();
    FMarkerProps->Assign(*Source.FMarkerProps, false);
  } else {
    FMarkerProps.reset();
  }
  FTabs = Source.FTabs;
}

TQLRTFParaBorder& TQLRTFParaProperties::Border() {
  if (!FBorder) FBorder = std::make_unique<TQLRTFParaBorder>();
  return *FBorder;
}

TQLRTFMarkerProperties& TQLRTFParaProperties::MarkerProps() {
  if (!FMarkerProps) FMarkerProps = std::make_unique<TQLRTFMarkerProperties>();
  return *FMarkerProps;
}

// Blends each colour byte by Shading in ten-thousandths, 0 giving Back and 10000 giving Fore.
// White with black at 2500 gives 255 * 7500 / 10000 = 191 per byte. System colours are resolved
// first, since their bytes are not colour values, and the 64-bit sum leaves room for large
// shadings.
TColor MixShading(TColor Back, TColor Fore, int32_t Shading) {
  Back = ColorToRGB(Back);
  Fore = ColorToRGB(Fore);
  auto mix = [&](int shift) {
    int64_t b = (Back >> shift) & 0xFF, f = (Fore >> shift) & 0xFF;
    return static_cast<int32_t>(((b * (10000 - Shading) + f * Shading) / 10000) & 0xFF) << shift;
  };
  return mix(0) | mix(8) | mix(16);
}

// Can be called again without harm: the shading is cleared once mixed into the colour, and
// TabsReady stops a second removal of tabs.
void TQLRTFParaProperties::Finalize() {
  if (Shading != 0) {
    // clNone is not a colour that can be mixed, so shading without a background is laid over
    // white.
    if (Color == clNone) Color = clWhite;
    Color = MixShading(Color, ForeColor, Shading);
    Shading = 0;
  }
  if (!FTabs.empty() && !TabsReady) {
    FTabs.pop_back();  // the pending tab that collected the next tx's settings
    // Runs backwards so that erasing does not shift entries still to be checked; with several list
    // tabs the first in the list sets MarkerTabTw. A list tab at 360, a plain one at 720 and the
    // pending tab leave just 720, with MarkerTabTw at 360.
    for (size_t i = FTabs.size(); i-- > 0;) {
      if (FTabs[i].IsListTab) {
        MarkerTabTw = FTabs[i].PositionTW;
        FTabs.erase(FTabs.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    TabsReady = true;
  }
}

void TQLRTFSectionProperties::Reset() {
  ColumnCount = 1;
  // Distances are in twips, 1440 to the inch, so 720 is half an inch.
  ColumnSpacingTw = 720;
  SectionBreakType = rtf_sbk_Page;
  PageNumberXTw = PageNumberYTw = 720;
  PageNumberFormat = rtf_pg_Decimal;
  HeaderYTw = FooterYTw = 720;
  HasTitlePage = false;
  FDefMarkerPropsList.clear();
}

void TQLRTFSectionProperties::Assign(const TQLRTFSectionProperties& Source) {
  if (this == &Source) return;
  ColumnCount = Source.ColumnCount;
  ColumnSpacingTw = Source.ColumnSpacingTw;
  SectionBreakType = Source.SectionBreakType;
  PageNumberXTw = Source.PageNumberXTw;
  PageNumberYTw = Source.PageNumberYTw;
  PageNumberFormat = Source.PageNumberFormat;
  HeaderYTw = Source.HeaderYTw;
  FooterYTw = Source.FooterYTw;
  HasTitlePage = Source.HasTitlePage;
  FDefMarkerPropsList = Source.FDefMarkerPropsList;
}

std::vector<TQLRTFMarkerProperties>& TQLRTFSectionProperties::DefMarkerPropsList() {
  // Filled on first use with eleven blank entries, so indexes 0 to 10 are valid. Reset empties the
  // list, and references to its entries do not survive that.
  if (FDefMarkerPropsList.empty()) FDefMarkerPropsList.resize(11);
  return FDefMarkerPropsList;
}

void TQLRTFRowProperties::Reset() {
  InvertWidth = false;
  Heading = false;
  LastRow = false;
  GapHTw = LeftTw = HeightTw = BestWidth = 0;
  Border.Reset();
  CurBorderSide = rtf_side_Left;
  InsideH = InsideV = TQLRTFBorderSide{};
  CurInsideV = false;
  CellProps.clear();
  // A reset row starts with one blank cell, so the list is not empty when the first cell settings
  // arrive.
  CellProps.emplace_back();
  NewCellProps = true;
  AssumedLastCell = true;
  Alignment = rtf_al_Left;
  AlignmentDefined = false;
  KeepTogether = false;
  QuilletSpecial = false;
  PaddingTw = {};
  SpacingTw = {};
  UsePadding = {};
  UseSpacing = {};
}

}  // namespace vellumo::rtf
