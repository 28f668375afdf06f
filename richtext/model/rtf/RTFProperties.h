// The formatting an RTF reader holds while it reads: character, paragraph, section, row and
// cell properties (saved and restored with every group) and the document properties (one set
// per read). The reader's owner reads them from its event handlers. Properties are plain
// public members named as the properties they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::rtf {

enum TQLRTFUnderlineType : uint8_t {
  rtf_qlut_Normal,
  rtf_qlut_Thick,
  rtf_qlut_Double,
  rtf_qlut_Dotted,
  rtf_qlut_ThickDotted,
  rtf_qlut_Dashed,
  rtf_qlut_ThickDashed,
  rtf_qlut_LongDashed,
  rtf_qlut_ThickLongDashed,
  rtf_qlut_DashDotted,
  rtf_qlut_ThickDashDotted,
  rtf_qlut_DashDotDotted,
  rtf_qlut_ThickDashDotDotted
};
enum TQLRTFSScriptType : uint8_t { rtf_ss_Normal, rtf_ss_Subscript, rtf_ss_Superscript };
enum TQLRTFBiDiMode : uint8_t { rtf_bidi_Unspecified, rtf_bidi_LTR, rtf_bidi_RTL };
enum TQLRTFAlignment : uint8_t {
  rtf_al_Left,
  rtf_al_Right,
  rtf_al_Center,
  rtf_al_Justify,
  rtf_al_Distribute
};
enum TQLRTFParaWidowOrphanControl : uint8_t { rtf_woc_Default, rtf_woc_On, rtf_woc_Off };
enum TQLRTFSide : uint8_t { rtf_side_Left, rtf_side_Top, rtf_side_Right, rtf_side_Bottom };
enum TQLRTFTabAlign : uint8_t { rtf_tab_Left, rtf_tab_Right, rtf_tab_Center, rtf_tab_Decimal };
enum TQLRTFTabLeader : uint8_t {
  rtf_tl_None,
  rtf_tl_Dot,
  rtf_tl_MiddleDot,
  rtf_tl_Hyphen,
  rtf_tl_Underline,
  rtf_tl_EqualSign
};
enum TQLRTFSectionBreakType : uint8_t {
  rtf_sbk_None,
  rtf_sbk_Column,
  rtf_sbk_Even,
  rtf_sbk_Odd,
  rtf_sbk_Page
};
enum TQLRTFPageNumberFormat : uint8_t {
  rtf_pg_Decimal,
  rtf_pg_UpperRoman,
  rtf_pg_LowerRoman,
  rtf_pg_UpperLetter,
  rtf_pg_LowerLetter
};
enum TQLRTFZoomKind : uint8_t { rtf_zk_None, rtf_zk_FullPage, rtf_zk_BestFit };
enum TQLRTFHighlightConvert : uint8_t { rtf_hl_Ignore, rtf_hl_FixedColors, rtf_hl_ColorTable };
// 28 border styles, 0 to 27.
enum TQLRTFBorderType : uint8_t { rtf_brdr_None = 0, rtf_brdr_SingleThickness = 1 };
inline constexpr int kRTFBorderTypeCount = 28;
enum TQLRTFCellMerge : uint8_t { rtf_cm_None, rtf_cm_First, rtf_cm_Merged };
enum TQLRTFVAlign : uint8_t { rtf_val_Top, rtf_val_Bottom, rtf_val_Center };
enum TQLRTFCellTextFlow : uint8_t { rtf_ctf_Normal, rtf_ctf_TopDown, rtf_ctf_BottomUp };
enum TQLRTFParaListType : uint8_t {
  rtf_pn_Default,
  rtf_pn_Decimal,
  rtf_pn_LowerLetter,
  rtf_pn_UpperLetter,
  rtf_pn_LowerRoman,
  rtf_pn_UpperRoman,
  rtf_pn_Bullet
};
enum TQLRTFLevelFollow : uint8_t { rtf_lf_Tab, rtf_lf_Space, rtf_lf_None };

// Font styles are the platform's bits (fsBold, fsItalic, fsUnderline, fsStrikeOut).
// Extra character styles.
enum TQLRTFFontStyleEx : uint8_t { rtf_fs_AllCaps = 1 };
// Marker properties given explicitly, which the text's formatting must not change.
enum TQLRTFMarkerProp : uint8_t {
  rtfmp_FontIndex = 1,
  rtfmp_Size = 2,
  rtfmp_Color = 4,
  rtfmp_Bold = 8,
  rtfmp_Italic = 16,
  rtfmp_Underline = 32,
  rtfmp_StrikeOut = 64
};

inline void SetFlag(uint8_t& Set, uint8_t Flag, bool On) {
  Set = On ? static_cast<uint8_t>(Set | Flag) : static_cast<uint8_t>(Set & ~Flag);
}

class TQLRTFCharProperties {
 public:
  TQLRTFCharProperties() { Reset(0, 0); }
  virtual ~TQLRTFCharProperties() = default;
  virtual void Reset(uint32_t DefLanguage, int32_t DefFontIndex);
  virtual void Assign(const TQLRTFCharProperties& Source);
  // A descendant that reads control words the table does not know says so here.
  virtual bool CanParseKeyword(const std::string&) const { return false; }
  virtual void ParseKeyword(const std::string&, int32_t, bool) {}

  bool Hidden = false;
  TQLRTFBiDiMode BiDiMode = rtf_bidi_Unspecified;
  int32_t SizeDouble = 24;
  TColor Color = clWindowText;
  TColor BackColor = clNone;
  TColor UnderlineColor = clNone;
  int32_t FontIndex = 0;
  uint8_t Style = 0;    // TFontStyle bits
  uint8_t StyleEx = 0;  // TQLRTFFontStyleEx bits
  int32_t CharScaleX = 100;
  TQLRTFSScriptType SScriptType = rtf_ss_Normal;
  int32_t VShiftPt = 0;
  int32_t CharSpacingTw = 0;
  uint32_t Language = 0;
  std::u16string FontName;  // set only while a SYMBOL field reports its character
  TQLRTFUnderlineType UnderlineType = rtf_qlut_Normal;
  int32_t Highlight = -1;
  int32_t SkipAnsiCount = 1;
  int32_t StyleSheetIndex = -1;
};

struct TQLRTFBorderSide {
  int32_t BorderType = rtf_brdr_None;
  int32_t WidthTw = 0;
  TColor Color = clNone;
  int32_t SpaceTw = 0;
};

// Four sides, each made on first use.
class TQLRTFParaBorder {
 public:
  TQLRTFParaBorder() = default;
  TQLRTFParaBorder(const TQLRTFParaBorder& Source) { Assign(Source); }
  TQLRTFParaBorder& operator=(const TQLRTFParaBorder& Source) {
    Assign(Source);
    return *this;
  }
  void Reset();
  void Assign(const TQLRTFParaBorder& Source);
  TQLRTFBorderSide& Side(TQLRTFSide S);
  const TQLRTFBorderSide* FindSide(TQLRTFSide S) const { return FSides[S].get(); }
  bool HasVisibleSide() const;

 private:
  std::array<std::unique_ptr<TQLRTFBorderSide>, 4> FSides;
};

struct TQLRTFTab {
  int32_t PositionTW = 0;
  TQLRTFTabAlign Align = rtf_tab_Left;
  TQLRTFTabLeader Leader = rtf_tl_None;
  bool IsListTab = false;
};

class TQLRTFCustomMarkerProperties {
 public:
  virtual ~TQLRTFCustomMarkerProperties() = default;
  virtual void Reset();
  // Copies the marker part. With FromDefaults, the font, colour, size and styles are taken
  // only where the (copied) fixed set does not name them.
  void AssignMarker(const TQLRTFCustomMarkerProperties& Source, bool FromDefaults);

  TQLRTFParaListType ListType = rtf_pn_Default;
  int32_t FontIndex = -1;
  int32_t IndentTw = 0;
  int32_t SpaceTw = 0;
  int32_t Start = 0;
  uint8_t FontStyle = 0;
  TColor Color = clWindowText;
  TQLRTFAlignment Alignment = rtf_al_Left;
  uint8_t FixedProperties = 0;  // TQLRTFMarkerProp bits
  int32_t FontSize = 12;
};

class TQLRTFCharProperties;

class TQLRTFMarkerProperties : public TQLRTFCustomMarkerProperties {
 public:
  TQLRTFMarkerProperties() { Reset(); }
  void Reset() override;
  void Assign(const TQLRTFMarkerProperties& Source, bool FromDefaults);
  // Takes the colour, font, size and styles of the text where they are not fixed.
  void UpdateFrom(const TQLRTFCharProperties& CharProps);

  int32_t Level = 0;
  bool Hanging = false;
  std::string TextAfter, TextBefore;
};

class TQLRTFParaProperties {
 public:
  TQLRTFParaProperties() { Reset(); }
  TQLRTFParaProperties(const TQLRTFParaProperties& Source) { Assign(Source); }
  TQLRTFParaProperties& operator=(const TQLRTFParaProperties& Source) {
    Assign(Source);
    return *this;
  }
  void Reset();
  void Assign(const TQLRTFParaProperties& Source);
  // Mixes the shading into the colour and settles the tab stops (the pending tab goes; list
  // tabs become the marker tab). Called before anything of the paragraph is reported.
  void Finalize();
  bool HasBorder() const { return FBorder && FBorder->HasVisibleSide(); }
  bool HasMarker() const { return FMarkerProps != nullptr; }
  bool HasTabs() const { return !FTabs.empty(); }
  TQLRTFParaBorder& Border();
  TQLRTFMarkerProperties& MarkerProps();
  const TQLRTFMarkerProperties* FindMarkerProps() const { return FMarkerProps.get(); }
  std::vector<TQLRTFTab>& Tabs() { return FTabs; }
  const std::vector<TQLRTFTab>& Tabs() const { return FTabs; }

  int32_t LeftIndentTw = 0, RightIndentTw = 0, FirstIndentTw = 0;
  int32_t MarkerTabTw = -1000;
  int32_t OutlineLevel = 0;
  int32_t SpaceBeforeTw = 0, SpaceAfterTw = 0;
  TQLRTFAlignment Alignment = rtf_al_Left;
  TQLRTFBiDiMode BiDiMode = rtf_bidi_Unspecified;
  TQLRTFSide CurBorderSide = rtf_side_Left;
  int32_t LineSpacing = 240;
  bool LineSpacingMulti = true;
  bool PageBreakBefore = false;
  TColor Color = clNone;
  int32_t NestingLevel = 1;
  bool InTable = false;
  int32_t Shading = 0;
  TColor ForeColor = 0;
  int32_t ListOverrideIndex = -1;
  int32_t ListLevel = 0;
  int32_t StyleSheetIndex = -1;
  bool KeepLinesTogether = false, KeepWithNext = false;
  bool NoTableEv = false;
  TQLRTFParaWidowOrphanControl WidowOrphanControl = rtf_woc_Default;
  bool TabsReady = false;

 private:
  std::unique_ptr<TQLRTFParaBorder> FBorder;
  std::unique_ptr<TQLRTFMarkerProperties> FMarkerProps;
  std::vector<TQLRTFTab> FTabs;
};

class TQLRTFSectionProperties {
 public:
  TQLRTFSectionProperties() { Reset(); }
  TQLRTFSectionProperties(const TQLRTFSectionProperties& Source) { Assign(Source); }
  TQLRTFSectionProperties& operator=(const TQLRTFSectionProperties& Source) {
    Assign(Source);
    return *this;
  }
  void Reset();
  void Assign(const TQLRTFSectionProperties& Source);
  // The eleven section-wide numbering defaults (made on first use).
  std::vector<TQLRTFMarkerProperties>& DefMarkerPropsList();
  bool HasDefMarkerProps() const { return !FDefMarkerPropsList.empty(); }

  int32_t ColumnCount = 1;
  int32_t ColumnSpacingTw = 720;  // \colsx: the space between columns
  TQLRTFSectionBreakType SectionBreakType = rtf_sbk_Page;
  int32_t PageNumberXTw = 720, PageNumberYTw = 720;
  TQLRTFPageNumberFormat PageNumberFormat = rtf_pg_Decimal;
  int32_t HeaderYTw = 720, FooterYTw = 720;
  bool HasTitlePage = false;

 private:
  std::vector<TQLRTFMarkerProperties> FDefMarkerPropsList;
};

struct TQLRTFDocProperties {
  void Reset() { *this = TQLRTFDocProperties(); }
  int32_t PaperWidthTw = 12240, PaperHeightTw = 15840;
  int32_t LeftMarginTw = 1800, RightMarginTw = 1800;
  int32_t TopMarginTw = 1440, BottomMarginTw = 1440;
  int32_t PageNumberStart = 1;
  bool FacingPages = false, MirrorMargins = false, Landscape = false;
  int32_t ViewScale = 100;
  TQLRTFZoomKind ZoomKind = rtf_zk_None;
  bool FootnotePageRestart = false;
  // How notes are numbered, as the style sheet's numbering kinds (0 arabic, 1 and 2 lower and
  // upper letters, 3 and 4 lower and upper roman); unstated, arabic footnotes and lower roman
  // endnotes.
  int32_t FootnoteNumbering = 0, EndnoteNumbering = 3;
  std::u16string Author, Comments, Title;
};

class TQLRTFCellProperties {
 public:
  TQLRTFCellProperties() = default;
  TQLRTFCellProperties(const TQLRTFCellProperties& Source) { *this = Source; }
  TQLRTFCellProperties& operator=(const TQLRTFCellProperties& Source) {
    // Every field but InvertWidth is copied.
    bool invert = InvertWidth;
    HMerge = Source.HMerge;
    VMerge = Source.VMerge;
    BestWidth = Source.BestWidth;
    Color = Source.Color;
    VAlign = Source.VAlign;
    Border = Source.Border;
    CurBorderSide = Source.CurBorderSide;
    RightBoundaryTw = Source.RightBoundaryTw;
    ForeColor = Source.ForeColor;
    TextFlow = Source.TextFlow;
    Shading = Source.Shading;
    BestHeightTw = Source.BestHeightTw;
    InvertWidth = invert;
    return *this;
  }

  TQLRTFCellMerge HMerge = rtf_cm_None, VMerge = rtf_cm_None;
  bool InvertWidth = false;
  int32_t BestWidth = 0;
  TColor Color = clNone;
  TQLRTFVAlign VAlign = rtf_val_Top;
  TQLRTFParaBorder Border;
  TQLRTFSide CurBorderSide = rtf_side_Left;
  int32_t RightBoundaryTw = 0;
  TColor ForeColor = 0;
  TQLRTFCellTextFlow TextFlow = rtf_ctf_Normal;
  int32_t Shading = 0;
  int32_t BestHeightTw = 0;
};

// The cells of a row definition, kept in blocks shared between copies: a copy shares every
// block, and a change copies only the block it touches. A group opened inside a row of many
// cells therefore costs the block pointers, not the cells, even when each of a thousand
// nested groups changes the row.
class TQLRTFCellList {
 public:
  static constexpr size_t kBlock = 32;

  bool empty() const { return FSize == 0; }
  size_t size() const { return FSize; }
  void clear() {
    FBlocks.clear();
    FSize = 0;
  }
  void emplace_back() {
    if (FSize % kBlock == 0) {
      FBlocks.push_back(std::make_shared<Block>());
      FBlocks.back()->reserve(kBlock);
    }
    Own(FBlocks.size() - 1).emplace_back();
    ++FSize;
  }
  void pop_back() {
    if (FSize == 0) return;
    Own(FBlocks.size() - 1).pop_back();
    if (--FSize % kBlock == 0) FBlocks.pop_back();
  }
  const TQLRTFCellProperties& operator[](size_t I) const { return (*FBlocks[I / kBlock])[I % kBlock]; }
  // Mutable access detaches the cell's block from the copies that share it.
  TQLRTFCellProperties& At(size_t I) { return Own(I / kBlock)[I % kBlock]; }
  TQLRTFCellProperties& back() { return At(FSize - 1); }

  class const_iterator {
   public:
    const_iterator(const TQLRTFCellList* L, size_t I) : FList(L), FIndex(I) {}
    const TQLRTFCellProperties& operator*() const { return (*FList)[FIndex]; }
    const_iterator& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator!=(const const_iterator& O) const { return FIndex != O.FIndex; }

   private:
    const TQLRTFCellList* FList;
    size_t FIndex;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, FSize}; }

 private:
  using Block = std::vector<TQLRTFCellProperties>;
  Block& Own(size_t B) {
    if (FBlocks[B].use_count() > 1) FBlocks[B] = std::make_shared<Block>(*FBlocks[B]);
    return *FBlocks[B];
  }
  std::vector<std::shared_ptr<Block>> FBlocks;
  size_t FSize = 0;
};

class TQLRTFRowProperties {
 public:
  TQLRTFRowProperties() { Reset(); }
  void Reset();
  TQLRTFCellProperties& LastCell() { return CellProps.back(); }

  bool InvertWidth = false;
  bool Heading = false;
  bool LastRow = false;
  int32_t GapHTw = 0;
  int32_t LeftTw = 0;
  int32_t HeightTw = 0;
  int32_t BestWidth = 0;
  TQLRTFParaBorder Border;
  TQLRTFSide CurBorderSide = rtf_side_Left;
  // The row's inside borders (\trbrdrh between rows, \trbrdrv between columns), which the
  // table draws as its rules between cells; CurInsideV: the border words address the latter.
  TQLRTFBorderSide InsideH, InsideV;
  bool CurInsideV = false;
  TQLRTFCellList CellProps;  // the last one is the pending cell
  bool NewCellProps = true;
  bool AssumedLastCell = true;
  TQLRTFAlignment Alignment = rtf_al_Left;
  bool AlignmentDefined = false;
  bool KeepTogether = false;
  bool QuilletSpecial = false;
  std::array<int32_t, 4> PaddingTw{};  // left, top, right, bottom
  std::array<int32_t, 4> SpacingTw{};
  std::array<bool, 4> UsePadding{};
  std::array<bool, 4> UseSpacing{};
};

// Mixes a shading (hundredths of a percent) of Fore into Back, byte by byte.
TColor MixShading(TColor Back, TColor Fore, int32_t Shading);

}  // namespace vellumo::rtf
