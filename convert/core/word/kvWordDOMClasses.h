// The Word model's formatting records (what a style, run, paragraph, table, row or cell
// looks like) and the data classes of the page-content analysis (positioned text, image
// and path elements of a PDF page and the lines, groups, columns, sections, paragraphs
// and tables the analysis builds from them).
//
// Records copy with Assign(ASource, ADest), which never reads its receiver, and Clone,
// which makes a default record and assigns into it. Every record owns what it points to
// unless a comment says "not owned"; clones never share owned parts with their source.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "convert/core/framework/kvClasses.h"

namespace vellumo::kvconv {

// An integer property no source has set.
constexpr int32_t kUnset = 2147483647;

class TkvStyle;
class TkvRunProperties;
class TkvParagraphProperties;

// ---------------------------------------------------------------- tabs, borders, margins

struct TkvTab {
  TkvTabStopChar LeadingChar = tscNone;
  int32_t Position = 0;
  TkvTabStopValue TabStopValue = tsvStart;
  static void Assign(const TkvTab& ASource, TkvTab& ADest);
  std::unique_ptr<TkvTab> Clone() const;
};

// The lines a border is drawn with: one line, two lines as wide as the border with a gap as
// wide, or a thin and a thick line with a small, medium or large gap between them, the line
// named first lying next to the text ("thinThick": the thin line inside, the thick one out).
enum TkvBorderLines : uint8_t {
  blSingle,
  blDouble,
  blThinThickSmallGap,
  blThinThickMediumGap,
  blThinThickLargeGap,
  blThickThinSmallGap,
  blThickThinMediumGap,
  blThickThinLargeGap
};

class TkvBorder {
 public:
  TkvBorder() = default;
  explicit TkvBorder(int32_t ABorderWidth) : BorderWidth(ABorderWidth) {}
  static void Assign(const TkvBorder& ASource, TkvBorder& ADest);
  std::unique_ptr<TkvBorder> Clone() const;
  // Width, colour, frame, pen style, shadow and spacing equal (the image id is not compared).
  bool DoesBorderHaveSameProperties(const TkvBorder& AnotherBorder) const;

  std::string CustomImageID;
  TkvRGBColor Color;
  bool Shadow = false;
  int32_t space = 0;  // points between border and text
  bool IsFrame = false;
  int32_t BorderWidth = 0;  // points
  TkvDashStyle PenStyle = dsSolid;
  TkvBorderLines Lines = blSingle;
};

class TkvParaBorder {
 public:
  static void Assign(const TkvParaBorder& ASource, TkvParaBorder& ADest);
  std::unique_ptr<TkvParaBorder> Clone() const;
  // False for nullptr; compares Bottom, Left, Right and Top (Bar and Between are not).
  bool DoesBorderHaveSameProperties(const TkvParaBorder* AnotherBorder) const;

  std::unique_ptr<TkvBorder> Left, Right, Top, Bottom, Bar, Between;
};

class TkvPageBorder {
 public:
  static void Assign(const TkvPageBorder& ASource, TkvPageBorder& ADest);
  std::unique_ptr<TkvPageBorder> Clone() const;

  std::unique_ptr<TkvBorder> Left, Right, Top, Bottom;
  TkvPageBorderDisplay PageBorderDisplay = pbdAllPages;
  TkvPageBorderZOrder ZOrder = pbzBack;
  TkvPageBorderOffsetFrom PageBorderOffsetFrom = pbofPage;
  int32_t BottomLeftCustomImageID = 0, BottomRightCustomImageID = 0, TopLeftCustomImageID = 0,
          TopRightCustomImageID = 0;
};

// Sides of a margin record that its source states (StatedSides).
enum : uint8_t { msLeft = 1, msTop = 2, msRight = 4, msBottom = 8, msAllSides = 15 };

class TkvMargin {
 public:
  virtual ~TkvMargin() = default;
  static void Assign(const TkvMargin& ASource, TkvMargin& ADest);
  virtual std::unique_ptr<TkvMargin> Clone() const;
  int32_t Right = 0, Bottom = 0, Top = 0, Left = 0;  // pixels
  // The sides the file states; a side left out keeps what a style beneath gives when the
  // records are merged (a record made by code states all four).
  uint8_t StatedSides = msAllSides;
};

class TkvPageMargins : public TkvMargin {
 public:
  static void Assign(const TkvPageMargins& ASource, TkvPageMargins& ADest);
  std::unique_ptr<TkvMargin> Clone() const override;
  int32_t Header = 0, Footer = 0, Gutter = 0;
};

// ---------------------------------------------------------------- style, run, paragraph

// Explicit-flag ordinals of a run: bit n of the 40-bit set is ordinal n.
enum : uint8_t {
  esvBold = 1,
  esvItalic = 2,
  esvUnderline = 4,
  esvTextColor = 8,
  esvFontSize = 16,
  esvStrikeOut = 32,
  // Hidden text stated by the record (on or off), so that a run can show what its style hides.
  esvHidden = 33,
  // Double strike-out, embossed and engraved text, and the character spacing, stated by the
  // record (on or off, or a spacing of 0), so that a run can take away what its style gives.
  esvDoubleStrikeOut = 34,
  esvEmboss = 35,
  esvEngrave = 36,
  esvCharacterSpacing = 37
};
// Explicit-flag ordinals of a paragraph (16-bit set).
enum : uint8_t { espAlignment = 1, espListLevel = 4, espListId = 8 };

class TkvRunProperties {
 public:
  TkvRunProperties();
  virtual ~TkvRunProperties();
  static void Assign(const TkvRunProperties& ASource, TkvRunProperties& ADest);
  std::unique_ptr<TkvRunProperties> Clone() const;
  // Every value the same (the font, brush and border records by their contents); false
  // when either holds reader-specific data. Records that are the same share one final
  // record, so a value left out here would hand one run another's formatting: every
  // field is listed in Values() or compared by its contents beside it.
  bool SameAs(const TkvRunProperties& AOther) const;

  TkvFont* GetFont() const { return FFont.get(); }
  // Keeps the font; nullptr is ignored.
  void SetFont(std::unique_ptr<TkvFont> Value);
  const std::string& GetFontName() const { return FFontName; }
  // Sets FontName, ASCII and ANSI.
  void SetFontName(const std::string& Value);
  TkvStyle* GetStyle() const { return FStyle; }
  // Stores the style (not owned) and copies its id and name.
  void SetStyle(TkvStyle* Value);
  const TkvRGBColor& GetHighLightColor() const { return FHighLightColor; }
  void SetHighLightColor(const TkvRGBColor& Value);
  bool IsExplicitlySet(uint8_t Ordinal) const { return (ExplicitlySetVal >> Ordinal) & 1u; }
  void SetExplicitly(uint8_t Ordinal) { ExplicitlySetVal |= uint64_t{1} << Ordinal; }

  std::unique_ptr<TkvBrush> Brush;  // its colour is the text colour
  int32_t InterCharSpace = 0;
  // Room added after every character (pixels): expanded (above 0) or condensed (below 0)
  // character spacing.
  int32_t WordSpace = 0;
  std::string StyleID;
  TkvTextAlignment TextAlignment = taBaseline;
  TkvFont* GDIFont = nullptr;  // not owned
  bool Tab = false;
  std::map<std::string, TkvFont*>* FontPool = nullptr;  // not owned
  bool IsHighLightColor = false;
  int32_t FUnderlinePosition = 0, FUnderlineThickness = 0;
  bool Caps = false;
  int32_t FontSize = kUnset;
  TkvFontStyles FontStyle;
  std::string ASCII, ANSI, CS, EastAsia;
  uint64_t ExplicitlySetVal = 0;  // 40 bits used
  bool Hidden = false;
  std::string StyleName;
  std::unique_ptr<TkvBorder> RunBorder;
  std::unique_ptr<TkvDocItem> AdditionalInfo;  // reader-specific data
  int32_t Fontreference = -1;
  int32_t ColorReference = -1;
  int32_t HighlightColorReference = 0;
  // Two strike-out lines in place of one.
  bool DoubleStrikeOut = false;
  // Embossed text seems to stand out of the page, engraved text to be cut into it: the
  // glyphs in the text colour with a light and a dark copy beside them.
  bool Emboss = false;
  bool Engrave = false;

 private:
  // Every value of the record that is not held by pointer, as references in one tuple:
  // SameAs compares them all at once.
  auto Values() const {
    return std::tie(InterCharSpace, WordSpace, StyleID, TextAlignment, GDIFont, Tab, FontPool,
                    IsHighLightColor, FUnderlinePosition, FUnderlineThickness, Caps, FontSize,
                    FontStyle, ASCII, ANSI, CS, EastAsia, ExplicitlySetVal, Hidden, StyleName,
                    Fontreference, ColorReference, HighlightColorReference, DoubleStrikeOut, Emboss,
                    Engrave, FStyle, FHighLightColor.Red, FHighLightColor.Green,
                    FHighLightColor.Blue, FFontName);
  }

  std::unique_ptr<TkvFont> FFont;
  TkvStyle* FStyle = nullptr;
  TkvRGBColor FHighLightColor;
  std::string FFontName;
};

// A paragraph set in a frame of its own (w:framePr): where the frame stands across the
// page and how wide it is, or a drop cap standing over the first lines of the next
// paragraph. Lengths in pixels.
struct TkvParagraphFrame {
  enum TAnchor : uint8_t { faText, faMargin, faPage };
  enum TXAlign : uint8_t { fxNone, fxLeft, fxCenter, fxRight, fxInside, fxOutside };
  TAnchor HAnchor = faText;
  TXAlign XAlign = fxNone;
  int32_t X = 0;      // from the anchor's left edge when XAlign is fxNone
  int32_t Width = 0;  // 0: as wide as its text
  bool DropCap = false;
  bool InMargin = false;  // a drop cap standing in the margin left of the text
  int32_t Lines = 1;      // lines a drop cap spans
  int32_t HSpace = 0;     // room between the frame and the text beside it
  // The vertical place: an alignment in the anchor (the page, the margins, or the text
  // where the paragraph stands), else the distance Y from the anchor's top.
  enum TYAlign : uint8_t { fyNone, fyTop, fyCenter, fyBottom, fyInside, fyOutside, fyInline };
  TAnchor VAnchor = faText;
  TYAlign YAlign = fyNone;
  int32_t Y = 0;
  // How the text around the frame runs: beside it (around, tight, through, or as the
  // writer chooses), or above and below it only (not beside, none).
  enum TWrap : uint8_t { fwAuto, fwNotBeside, fwAround, fwNone, fwTight, fwThrough };
  TWrap Wrap = fwAuto;
  bool TextBeside() const { return Wrap != fwNotBeside && Wrap != fwNone; }
  // Consecutive paragraphs with equal frames stand in one frame.
  bool operator==(const TkvParagraphFrame&) const = default;
};

class TkvParagraphProperties {
 public:
  TkvParagraphProperties();
  virtual ~TkvParagraphProperties();
  static void Assign(const TkvParagraphProperties& ASource, TkvParagraphProperties& ADest);
  std::unique_ptr<TkvParagraphProperties> Clone() const;
  // Every value the same, the run record's too; false when either holds tab stops, a
  // border, a frame or reader-specific data (those are not compared). As for runs, every
  // field is listed in Values() or handled beside it.
  bool SameAs(const TkvParagraphProperties& AOther) const;

  TkvHAlignment GetHAlignment() const { return FHAlignment; }
  // Also marks the alignment as set explicitly.
  void SetHAlignment(TkvHAlignment Value);
  TkvStyle* GetStyle() const { return FStyle; }
  void SetStyle(TkvStyle* Value);
  // The tab stops, made empty on first use.
  std::vector<std::unique_ptr<TkvTab>>& GetTabs();
  bool HasTabs() const { return FTabs != nullptr; }
  bool IsExplicitlySet(uint8_t Ordinal) const {
    return (ExplicitlySetParaProperties >> Ordinal) & 1u;
  }

  int32_t SpaceBefore = kUnset, SpaceAfter = kUnset;
  int32_t FirstLineIndent = kUnset, LeftIndent = kUnset, RightIndent = kUnset;
  int32_t LineSpacing = kUnset;
  int32_t DefaultTabStop = 0;
  int32_t Hanging = kUnset;
  TkvVAlignment FVAlignment = vaTop;
  std::unique_ptr<TkvRunProperties> RunProperties;
  std::string StyleID, StyleName;
  std::unique_ptr<TkvParaBorder> ParaBorder;
  bool PageBreakBefore = false;
  bool KeepLinesTogetherInSamePage = false;
  bool AfterAutoSpacing = false;
  bool ContextualSpace = false;
  // Reading direction of the paragraph: -1 not stated, 0 left to right, 1 right to left.
  // In a right-to-left paragraph left alignment is the start side, which is the right.
  int8_t BiDi = -1;
  int32_t NumberID = -1;
  int32_t NumberLevel = -1;
  // The paragraph's shading: the colour its pattern shows, drawn behind its lines from
  // indent to indent when ShadeApplied.
  TkvRGBColor ShadingColor{255, 255, 255};
  bool ShadeApplied = false;
  std::unique_ptr<TkvParagraphFrame> Frame;  // none: the paragraph flows with the text
  TkvSpacingRule LineSpacingRule = srAuto;
  uint16_t ExplicitlySetParaProperties = 0;
  std::unique_ptr<TkvDocItem> AdditionalInfo;
  int32_t ColorReference = -1, Fontreference = -1;

 private:
  // Every value of the record that is not held by pointer (see the run record's).
  auto Values() const {
    return std::tie(SpaceBefore, SpaceAfter, FirstLineIndent, LeftIndent, RightIndent, LineSpacing,
                    DefaultTabStop, Hanging, FVAlignment, StyleID, StyleName, PageBreakBefore,
                    KeepLinesTogetherInSamePage, AfterAutoSpacing, ContextualSpace, BiDi, NumberID,
                    NumberLevel, ShadingColor.Red, ShadingColor.Green, ShadingColor.Blue,
                    ShadeApplied, LineSpacingRule, ExplicitlySetParaProperties, ColorReference,
                    Fontreference, FHAlignment, FStyle);
  }

  TkvHAlignment FHAlignment = haLeft;
  TkvStyle* FStyle = nullptr;
  std::unique_ptr<std::vector<std::unique_ptr<TkvTab>>> FTabs;
};

// The colour a shading shows: the foreground mixed into the background by the pattern's
// share of foreground (tenths of a percent: 0 clear, 1000 solid); an automatic foreground
// is black, an automatic background white. False when it shows nothing (a clear pattern
// on an automatic background).
bool MixShading(TkvRGBColor Fore, bool ForeAuto, TkvRGBColor Back, bool BackAuto, int32_t Share,
                TkvRGBColor& Out);
// The share of foreground (tenths of a percent) of a WordprocessingML shading pattern:
// "clear" 0, "solid" 1000, "pctNN" NN percent (pct12, pct37, pct62 and pct87 are the
// eighths), stripes and crosses the share of the cell their ink covers; -1 for "nil" (no
// shading) and 0 for a name it does not know.
int32_t ShadingPatternShare(const std::string& Pattern);
// The colour a WordprocessingML shading (w:shd's w:val, w:color and w:fill: six hex digits
// or "auto") shows; false when it shows nothing ("nil", or a clear pattern on an
// automatic fill).
bool ShadingColorOf(const std::string& Pattern, const std::string& Color, const std::string& Fill,
                    TkvRGBColor& Out);
// A paragraph's shading as WordprocessingML gives it (see ShadingColorOf).
void SetParagraphShading(TkvParagraphProperties& P, const std::string& Pattern,
                         const std::string& Color, const std::string& Fill);

class TkvStyle {
 public:
  explicit TkvStyle(const std::string& AStyleID = "") : StyleID(AStyleID) {}
  explicit TkvStyle(std::unique_ptr<TkvParagraphProperties> AParagraphProperties)
      : ParagraphProperties(std::move(AParagraphProperties)) {}
  explicit TkvStyle(std::unique_ptr<TkvRunProperties> ARunProperties)
      : RunProperties(std::move(ARunProperties)) {}
  virtual ~TkvStyle() = default;
  static void Assign(const TkvStyle& ASource, TkvStyle& ADest);
  std::unique_ptr<TkvStyle> Clone() const;

  std::string StyleID;
  std::unique_ptr<TkvParagraphProperties> ParagraphProperties;
  std::string Link;
  bool DefaultStyle = false;
  std::string BasedOn;
  TkvRGBColor Color;
  std::unique_ptr<TkvRunProperties> RunProperties;
  std::unique_ptr<TkvStyle> ConstructedStyle;
  TkvRGBColor BackGroundColor;
  std::string StyleName;
  std::string Next;
  TkvStyleType StyleType = stParagraph;
};

// ---------------------------------------------------------------- tables

using TkvRegionFlags = std::map<TkvTableRegions, bool>;

class TkvTableProperties {
 public:
  TkvTableProperties();
  static void Assign(const TkvTableProperties& ASource, TkvTableProperties& ADest);
  std::unique_ptr<TkvTableProperties> Clone() const;
  void SetFillColor(const TkvRGBColor& Value) {
    FillColor = Value;
    ShadeApplied = true;
  }
  TkvStyle* GetTableStyle() const { return FTableStyle; }
  void SetTableStyle(TkvStyle* Value);

  int32_t TableWidth = 0;
  int32_t XPos = 0, YPos = 0;
  std::string StyleID, StyleName;
  TkvWidthType WidthType = wtAuto;
  TkvRegionFlags Look;
  std::map<TkvBorderType, TkvBorder*> borders;  // the borders are shared, not owned
  std::unique_ptr<TkvMargin> Margins;
  TkvRGBColor FillColor;
  bool ShadeApplied = false;
  bool IsFloatingTable = false;
  TkvTableAnchor HorizontalAnchor = taMargin, VerticalAnchor = taMargin;
  TkvHAlignment TableAlignment = haLeft;
  int32_t Indent = 0;
  std::string TableCaption;

 private:
  TkvStyle* FTableStyle = nullptr;
};

struct TkvTableRowProperties {
  static void Assign(const TkvTableRowProperties& ASource, TkvTableRowProperties& ADest);
  std::unique_ptr<TkvTableRowProperties> Clone() const;

  int32_t Height = 0;  // twips
  int32_t GridBefore = 0, GridAfter = 0;
  TkvSpacingRule HeightSpacingRule = srAuto;
  bool IsHeader = false;
  bool CantSplit = false;
  TkvRegionFlags CNFStyles;
  TkvHAlignment TableRowAlignment = haLeft;
  int32_t CellSpacing = 0;
  TkvWidthType CellSpacingRule = wtAuto;
};

class TkvTableCellProperties {
 public:
  static void Assign(const TkvTableCellProperties& ASource, TkvTableCellProperties& ADest);
  std::unique_ptr<TkvTableCellProperties> Clone() const;
  void SetFillColor(const TkvRGBColor& Value) {
    FillColor = Value;
    ShadeApplied = true;
  }

  TkvWidthType WidthType = wtAuto;
  bool Nowrap = false;
  TkvRegionFlags CNFStyles;
  TkvRGBColor FillColor{255, 255, 255};
  bool ShadeApplied = false;
  int32_t GridSpan = 1;
  std::map<TkvBorderType, std::unique_ptr<TkvBorder>> borders;  // owned with their borders
  std::unique_ptr<TkvMargin> CellMargins;
  bool IsPropertyUpdated = false;
  int32_t Width = 0;
  TkvTextDirection TextDirection = tdLeftToRight;
  TkvVAlignment CellVerticalAlignment = vaTop;
  TkvMergeCellsOption VMergeCells = mcoNone;
  bool FitWidth = false;
};

// ---------------------------------------------------------------- page-content analysis data

// A rectangle of reals (points).
class TkVRectF {
 public:
  TkVRectF() = default;
  TkVRectF(double AX, double AY, double AWidth, double AHeight)
      : X(AX), Y(AY), Height(AHeight), Width(AWidth) {}
  double Left() const { return X; }
  double Top() const { return Y; }
  double Right() const { return X + Width; }
  double Bottom() const { return Y + Height; }
  double X = 0, Y = 0, Height = 0, Width = 0;
};

// One run of text as extracted from a page. The character boxes are the element's.
class TkvTextElement : public TkvDocItem {
 public:
  std::u16string Text;
  std::unique_ptr<TkvFont> Font;
  std::unique_ptr<TkVRectF> BoundingRect;
  std::vector<TkVRectF> CharBoundingRect;  // one box per character, in text order
  TkvTextAlignment TextAlignment = taBaseline;
  TkvBreakType TextBreak = btNone;
  TkvRGBColor Color;
};

class TkvFormatterImageElement : public TkvDocItem {
 public:
  std::unique_ptr<TkVRectF> BoundingRect;
  TStream* Image = nullptr;  // not owned
};

class TkvFormatterPathElements : public TkvDocItem {
 public:
  TkvRGBColor FillColor{255, 255, 255};
  std::unique_ptr<TkVRectF> BoundingRect;
};

struct TkvGraphicLine {
  TkvGraphicLine(double AStartX, double AStartY, double AEndX, double AEndY)
      : StartX(AStartX), startY(AStartY), EndX(AEndX), endY(AEndY) {}
  double StartX, startY, EndX, endY;
};

// The lists below hold items they do not own: the stage that made an item frees it.
using TkvItemRefs = std::vector<TkvDocItem*>;

struct TkvLineElement {
  std::vector<void*> DocItems;
  TkVRectF BoundingRect;
  double Left = 0, Center = 0, Right = 0;
};

class TkvPageData : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  double PageHeight = 0, PageWidth = 0;
  TkvPageMargins PageMargin;
  std::unique_ptr<TkVRectF> BoundingRect;
};

struct TkvDataCollection {
  TkvItemRefs Collection;
};

class TkvFormatterLine : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  double Left = 0, Right = 0, Center = 0;
  TkvBreakType BreakType = btNone;
  std::unique_ptr<TkVRectF> BoundingRect;
};

class TkvFormatterGroup : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  double Left = 0, Right = 0, Center = 0;
  // 0 not known yet, 1 left edge, 2 centre, 3 right edge.
  int32_t SelectedPoint = 0;
  bool IsOpen = true;
  bool GroupInTable = false;
  bool MayBeCell = false;
  TkvRGBColor FillColor{255, 255, 255};
  std::unique_ptr<TkVRectF> BoundingRect;
};

class TkvFormatterColumns : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  double MinX = 0, MaxX = 0;
  std::unique_ptr<TkVRectF> BoundingRect;
};

struct TkvFormatterWordColumns {
  double space = 0, Width = 0;
};

class TkvUnFormattedSection : public TkvDocItem {
 public:
  int32_t NumberOfColumns() const { return static_cast<int32_t>(Columns.size()); }
  std::vector<TkvFormatterColumns*> Columns;
  std::vector<TkvFormatterWordColumns*> WordColumns;
  std::vector<std::vector<TkvFormatterColumns*>> Rows;
  bool MayBeTable = false;
  std::unique_ptr<TkVRectF> BoundingRect;
};

class TkvFormatterSection : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  double PageHeight = 0, PageWidth = 0, SpaceBetweenColumns = 0;
  bool EqualWidthColumns = true;
  bool IsTitlePage = false;
  TkvPageMargins PageMargin;
  TkvOrientation Orientation = oLandscape;
  std::vector<TkvFormatterWordColumns*> Columns;
  TkvSectionType SectionType = stNextPage;
};

enum TkvLineSpacing { lsExact, lsAtLeast, lsSingle, lsMultiple };

struct TkvFormatterTab {
  TkvTabStopChar LeadingChar = tscNone;
  double Position = 0;
  TkvTabStopValue TabStopValue = tsvStart;
};

class TkvFormatterParagraph : public TkvDocItem {
 public:
  TkvItemRefs DocItems;
  TkvHAlignment HAlignment = haLeft;
  int32_t NumberID = -1;
  int32_t NumberLevel = -1;
  double LineSpacing = 240.0;
  double SpaceBefore = 0.0;
  double SpaceAfter = 8.0;
  double RightIndent = 0, LeftIndent = 0, FirstLineIndent = 0, HangingLinesIndent = 0;
  TkvLineSpacing LineSpacingRule = lsMultiple;
  std::vector<TkvFormatterTab*> Tabs;
};

struct TkvFormatterTableCell {
  TkvItemRefs DocItems;
  double Width = 0;
};

struct TkvFormatterTableRow {
  std::vector<TkvFormatterTableCell*> Cells;
};

class TkvFormatterTable : public TkvDocItem {
 public:
  std::vector<TkvFormatterTableRow*> Rows;
  TkvPageMargins Margin;
  double Indent = 0;
  std::vector<int32_t> GridColumnWidths;
};

}  // namespace vellumo::kvconv
