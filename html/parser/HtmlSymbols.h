// Symbols of the HTML engine: one enumeration names tags, attributes and token kinds; the
// tag, attribute and entity tables map names to them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vellumo::html {

enum Symb : uint8_t {
  HtmlSy, TitleSy, BodySy, HeadSy, PSy, PEndSy, BSy, BEndSy, ISy, IEndSy, HtmlEndSy, TitleEndSy,
  BodyEndSy, HeadEndSy, BRSy, HeadingSy, HeadingEndSy, EmSy, EmEndSy, StrongSy, StrongEndSy, USy,
  UEndSy, HRSy, CiteSy, VarSy, CiteEndSy, VarEndSy, BaseSy, TTSy, CodeSy, KbdSy, SampSy, TTEndSy,
  CodeEndSy, KbdEndSy, SampEndSy, OLSy, OLEndSy, LISy, ULSy, ULEndSy, DirSy, DirEndSy, MenuSy,
  MenuEndSy, DLSy, DLEndSy, DDSy, DTSy, AddressSy, AddressEndSy, BlockQuoteSy, BlockQuoteEndSy,
  PreSy, PreEndSy, ImageSy, Centersy, CenterEndSy, OtherAttribute, ASy, AEndSy, HrefSy, NameSy,
  SrcSy, AltSy, AlignSy, OtherChar, OtherSy, CommandSy, TextSy, EofSy, LinkSy, BGColorSy,
  BackgroundSy, TableSy, TableEndSy, TDSy, TDEndSy, TRSy, TREndSy, THSy, THEndSy, ColSpanSy,
  RowSpanSy, BorderSy, CellPaddingSy, CellSpacingSy, VAlignSy, WidthSy, CaptionSy, CaptionEndSy,
  StartSy, ButtonSy, InputSy, ValueSy, TypeSy, CheckBoxSy, RadioSy, FormSy, FormEndSy, MethodSy,
  ActionSy, CheckedSy, SizeSy, MaxLengthSy, TextAreaSy, TextAreaEndSy, ColsSy, RowsSy, SelectSy,
  SelectEndSy, OptionSy, OptionEndSy, SelectedSy, MultipleSy, FontSy, FontEndSy, ColorSy, FaceSy,
  BaseFontSy, TranspSy, SubSy, SubEndSy, SupSy, SupEndSy, ClearSy, IsMapSy, BigSy, BigEndSy,
  SmallSy, SmallEndSy, BorderColorSy, MapSy, MapEndSy, AreaSy, ShapeSy, CoordsSy, NoHrefSy,
  UseMapSy, HeightSy, PlainSy, FrameSetSy, FrameSetEndSy, FrameSy, TargetSy, NoFramesSy,
  NoFramesEndSy, NoResizeSy, ScrollingSy, PageSy, HSpaceSy, VSpaceSy, ScriptSy, ScriptEndSy,
  LanguageSy, DivSy, DivEndSy, SSy, SEndSy, StrikeSy, StrikeEndSy, FrameBorderSy, MarginWidthSy,
  MarginHeightSy, BgSoundSy, LoopSy, OnClickSy, WrapSy, NoShadeSy, MetaSy, HttpEqSy, ContentSy,
  EncTypeSy, VLinkSy, OLinkSy, ActiveSy, PanelSy, NoBrSy, NoBrEndSy, WbrSy, ClassSy, IDSy, StyleSy,
  StyleEndSy, SpanSy, SpanEndSy, liAloneSy, RelSy, RevSy, NoWrapSy, BorderColorLightSy,
  BorderColorDarkSy, CharSetSy, RatioSy, OnFocusSy, OnBlurSy, OnChangeSy, ColSy, ColGroupSy,
  ColGroupEndSy, TabIndexSy, BGPropertiesSy, DisabledSy, TopMarginSy, LeftMarginSy, LabelSy,
  LabelEndSy, THeadSy, TBodySy, TFootSy, THeadEndSy, TBodyEndSy, TFootEndSy, ObjectSy,
  ObjectEndSy, ParamSy, ReadonlySy, EolSy
};
constexpr int SymbCount = int(EolSy) + 1;

// A set of symbols (termination sets of the parser).
class TSymbSet {
 public:
  TSymbSet() = default;
  TSymbSet(std::initializer_list<Symb> L) {
    for (Symb S : L) Add(S);
  }
  void Add(Symb S) { FBits[S >> 6] |= uint64_t(1) << (S & 63); }
  void AddRange(Symb A, Symb B) {
    for (int S = A; S <= B; ++S) Add(Symb(S));
  }
  void Remove(Symb S) { FBits[S >> 6] &= ~(uint64_t(1) << (S & 63)); }
  bool Has(Symb S) const { return (FBits[S >> 6] >> (S & 63)) & 1; }

 private:
  uint64_t FBits[4] = {0, 0, 0, 0};
};

// Tag table lookup by upper-case name: start and end symbols; false when not a tag.
// HasEnd is false for the entries without an end symbol.
bool LookupTag(std::string_view UpperName, Symb& Start, Symb& End, bool& HasEnd);
// Attribute lookup by upper-case name; OtherAttribute when unknown.
Symb LookupAttribute(std::string_view UpperName);
// Lower-case tag name of a start symbol, of an end symbol; the end symbol of a start symbol
// (CommandSy when it has none).
std::string TagNameOf(Symb S);
std::string EndTagNameOf(Symb S);
Symb EndSymbolOf(Symb S);
// The code of a named character reference (case-sensitive); 0 when unknown.
uint16_t LookupEntity(std::string_view Name);

}  // namespace vellumo::html
