// The document model: sections and cells, blocks with their box layout, floats and paint,
// the body and rule blocks, page breaks, text sections with line breaking, and the
// document root (TSectionList).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "html/model/HtmlFonts.h"
#include "html/model/ImageMaps.h"
#include "html/model/Images.h"
#include "html/parser/StyleEngine.h"
#include "html/support/HtmlSupport.h"
#include "platform/graphics/Canvas.h"

namespace vellumo::html {

class TSectionList;
class TBlock;
class TCellBasic;
class THtTable;

// The base of every section of a cell.
class TSectionBase {
 public:
  explicit TSectionBase(TSectionList* Master) : ParentSectionList(Master) {}
  TSectionBase(const TSectionBase&) = default;
  virtual ~TSectionBase() = default;

  TSectionList* ParentSectionList = nullptr;
  TBlock* MyBlock = nullptr;
  int32_t SectionHeight = 0, DrawHeight = 0, StartCurs = 0, Len = 0, ZIndex = 0;
  int32_t ContentTop = 999999999, ContentBot = 0, ContentLeft = 0, DrawTop = 0, DrawBot = 0,
          YDraw = 0;

  virtual std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const = 0;
  virtual int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                            int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                            int32_t& MaxWidth, int32_t& Curs);
  virtual int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X,
                        int32_t XRef, int32_t YRef);
  virtual void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max);
  // Whether this section is absolutely positioned (out of the flow).
  virtual bool IsAbsolute() const { return false; }
  // Appends the section's text in reading order, one line break after each laid-out line.
  virtual void GetText(std::u16string& Out) const { (void)Out; }
};

// An ordered, owning list of sections with the layout and paint loops.
class TCellBasic {
 public:
  explicit TCellBasic(TSectionList* Master) : MasterList(Master) {}
  TCellBasic(const TCellBasic& T, TSectionList* AMasterList);
  virtual ~TCellBasic() = default;

  TSectionList* MasterList = nullptr;
  std::vector<std::unique_ptr<TSectionBase>> Items;
  IndentManager* IMgr = nullptr;
  std::string OwnersTag;
  TBlock* Owner = nullptr;
  int32_t YValue = 0, StartCurs = 0, Len = 0;
  int32_t tcContentBot = 0, tcDrawTop = 0, tcDrawBot = 0;
  // Running maximum of the sections' DrawBot, for finding the first section a page meets.
  std::vector<int32_t> FMaxBot;

  void Add(std::unique_ptr<TSectionBase> Item, int32_t TagIndex);
  bool CheckLastBottomMargin();
  int32_t DoLogic(TCanvas& Canvas, int32_t Y, int32_t Width, int32_t AHeight, int32_t BlHt,
                  int32_t& ScrollWidth, int32_t& Curs);
  // Layout at X for a block's content; sets tcContentBot and tcDrawBot.
  int32_t DoLogicX(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef, int32_t Width,
                   int32_t AHeight, int32_t BlHt, int32_t& ScrollWidth, int32_t& Curs);
  void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max);
  int32_t Draw(TCanvas& Canvas, const TRect& ARect, int32_t ClipWidth, int32_t X, int32_t Y,
               int32_t XRef, int32_t YRef);
  void GetText(std::u16string& Out) const;

 protected:
  void ComputeMaxBot();
  size_t FirstVisible(int32_t Top) const;
};

enum JustifyType { NoJustify, jLeft, jCentered, jRight, FullJustify };

// An inline element with a border (SPAN, CODE, A ...): its border sides (top, right,
// bottom, left), background, and the bordered inline element it stands in (-1 for none).
// Each line draws the part of the box that falls on it around the element's text there.
struct TInlineBox {
  int32_t Brd[4] = {0, 0, 0, 0};
  int32_t Pad[4] = {0, 0, 0, 0};  // padding: left and right move the text beside the box
  BorderStyleType Style[4] = {bssNone, bssNone, bssNone, bssNone};
  TColor Color[4] = {clBlack, clBlack, clBlack, clBlack};
  TColor Background = NoColor;
  int32_t Parent = -1;
};

// Paints the four border sides (top, right, bottom, left) in the band between the border
// box O and the padding box I, each side in its own style and colour: solid, dashed and
// dotted sides as such, double as two lines, inset, outset, groove and ridge with their
// shaded halves. A side of width 0 or style none is not drawn.
void PaintBorderBand(TCanvas& Canvas, const TRect& O, const TRect& I,
                     const BorderStyleType Styles[4], const TColor Colors[4]);

// The box of one block-level element.
class TBlock : public TSectionBase {
 public:
  TBlock(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell,
         const TAttributeList* Attributes);
  TBlock(const TBlock& T, TSectionList* AMasterList);

  TMarginArray MargArray{};
  TVMarginArray MargArrayO;
  std::unique_ptr<TCellBasic> MyCell;
  int32_t EmSize = 16, ExSize = 8;
  TColor FGColor = clBlack;
  BorderStyleType BorderStyle = bssNone;
  AlignmentType FloatLR = ANone;
  ClearAttrType ClearAttr = clrNone;
  PositionType Positioning = posStatic;
  VisibilityType Visibility = viVisible;
  bool BottomAuto = false, TopAuto = false, BreakBefore = false, BreakAfter = false,
       KeepIntact = false;
  bool DisplayNone = false, HideOverflow = false;
  JustifyType Justify = jLeft;
  TCellBasic* OwnerCell = nullptr;
  std::string TagClass;
  int32_t NewWidth = 0, ClearAddon = 0, Indent = 0, TopP = 0, LeftP = 0, ClientContentBot = 0;
  // The background picture (background-image), tiled from the padding box's corner.
  std::string BGImageURL;
  bool BGRepeatX = true, BGRepeatY = true;
  PtPositionRec PRec;  // where the picture starts in the padding box, repeat and attachment
  std::vector<TSectionBase*> DrawList;
  std::unique_ptr<IndentManager> OwnIMgr;  // an absolutely positioned block's own manager
  IndentManager* RefIMgr = nullptr;

  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
  void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) override;
  bool IsAbsolute() const override { return Positioning == posAbsolute; }
  void GetText(std::u16string& Out) const override;

  void CollapseMargins();
  virtual int32_t FindWidth(TCanvas& Canvas, int32_t AWidth, int32_t AHeight, int AutoCount);
  virtual void PaintBorders(TCanvas& Canvas, const TRect& BorderRect, const TRect& PaddingRect);
  void DrawBlock(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t Y,
                 int32_t XRef, int32_t YRef);
  void DrawTheList(TCanvas& Canvas, const TRect& ARect, int32_t ClipWidth, int32_t X, int32_t XRef,
                   int32_t YRef);
  void DrawSort();
  int32_t& M(PropIndices P) { return MargArray[MA(P)]; }
  int32_t M(PropIndices P) const { return MargArray[MA(P)]; }
};

// The BODY element: takes its width from the page and paints nothing of its own.
class TBodyBlock : public TBlock {
 public:
  using TBlock::TBlock;
  TBodyBlock(const TBodyBlock& T, TSectionList* AMasterList) : TBlock(T, AMasterList) {}
  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
};

enum ListTypeType { ltNone, ltOrdered, ltUnordered, ltDefinition, ltAlone };
enum ListBulletType {
  lbBlank,
  lbCircle,
  lbDecimal,
  lbDisc,
  lbLowerAlpha,
  lbLowerRoman,
  lbNone,
  lbSquare,
  lbUpperAlpha,
  lbUpperRoman
};
// The bullet kind a list-style-type value names; lbBlank for one it does not know.
ListBulletType ListBulletOf(const std::string& Value);
// The text of a numbered marker ("3.", "c.", "iv."); empty for bullets.
std::u16string ListMarkerText(ListBulletType Type, int32_t Number);

// A list item: a block that paints its marker left of its first line.
class TBlockLI : public TBlock {
 public:
  // Sy: the enclosing list's symbol (OLSy, ULSy, DirSy, MenuSy, DLSy; another for an item
  // outside a list); IndexType: the OL TYPE character; Level: the nesting depth of lists.
  TBlockLI(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell, Symb Sy,
           bool APlain, char IndexType, int32_t AListNumb, int32_t ListLevel,
           const TAttributeList* Attributes);
  TBlockLI(const TBlockLI& T, TSectionList* AMasterList);
  ListTypeType ListType = ltNone;
  int32_t ListNumb = 0;
  ListBulletType ListStyleType = lbDisc;
  std::shared_ptr<const TMyFont> ListFont;
  std::unique_ptr<TImageObj> Image;  // list-style-image
  int32_t FirstLineHt = 0;           // document y of the first line's baseline

  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
  void GetText(std::u16string& Out) const override;
};

// A horizontal rule line.
class THorzLine : public TSectionBase {
 public:
  THorzLine(TSectionList* Master, const TProperties& Prop, const TAttributeList& L);
  int32_t VSize = 2;
  TColor Color = NoColor;
  bool NoShade = false;
  JustifyType Align = jCentered;
  int32_t Width = 0;  // the drawn width, from the block's layout
  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
};

class THRBlock : public TBlock {
 public:
  using TBlock::TBlock;
  THRBlock(const THRBlock& T, TSectionList* AMasterList) : TBlock(T, AMasterList), Align(T.Align) {}
  JustifyType Align = jCentered;
  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t FindWidth(TCanvas& Canvas, int32_t AWidth, int32_t AHeight, int AutoCount) override;
};

// A forced page break (the PAGE element and page breaks of line breaks).
class TPage : public TSectionBase {
 public:
  using TSectionBase::TSectionBase;
  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
};

// One laid-out line of a text section.
struct LineRec {
  int32_t Start = 0;  // index of the first character
  int32_t SpaceBefore = 0, SpaceAfter = 0, LineHt = 0, LineImgHt = 0, Ln = 0, Descent = 0;
  int32_t LineIndent = 0, DrawXX = 0, DrawWidth = 0, DrawY = 0, Spaces = 0, Extra = 0;
  int32_t Top = 0;  // document y of the line's top at layout
  bool Shy = false;
};

// Marks inside a text section's characters.
constexpr char16_t BrkCh = 8, ImgCh = 4, FmCtlCh = 2, NbSp = 0xA0, Shy = 0xAD;
// The background of selected text on screen (blue; white text on it).
constexpr TColor SelectionColor = TColor(0xD77800);

// A run of flowing inline text.
class TSection : public TSectionBase {
 public:
  TSection(TSectionList* Master, const TAttributeList* L, const TProperties& Prop,
           TCellBasic* ACell, bool FirstItem);
  TSection(const TSection& T, TSectionList* AMasterList);

  std::u16string BuffS;
  std::string Brk;          // one flag per character: 'y', 'n', 'a', 's'
  std::vector<int32_t> XP;  // source positions while building
  // The source position (byte of the document text) of each character; kept by the live
  // document only, layout copies have none.
  std::vector<int32_t> SourcePos;
  bool Building = true;
  std::vector<TFontObj> Fonts;
  std::vector<LineRec> Lines;
  JustifyType Justify = jLeft;
  ClearAttrType ClearAttr = clrNone;
  int32_t LineHeight = -1, DrawWidth = 0;
  bool AnchorName = false;
  int32_t StoredMin = 0, StoredMax = 0, FirstLineIndent = 0, FLPercent = 0;
  bool BreakWord = false;
  bool IsPre = false;
  // 1-based number of a section with text, in the order sections were finished (0 for an
  // empty one), and the layout of the list it was last laid out in (for the progress).
  int32_t SectionNumber = 0, ThisCycle = -1;
  int32_t LayoutX = 0;  // the x the section was laid out at
  // Names of the anchors (A NAME) that start in this section, with their positions.
  std::vector<std::pair<std::string, int32_t>> AnchorNames;
  // The link under a document point of the laid-out section ("" for none); the y of a
  // position's line (-1 before layout).
  // A picture with an image map links through the map's area under the point.
  std::string LinkAt(int32_t X, int32_t Y) const;
  // What lies under a document point of the laid-out section: the link (address, target
  // and link data; a map area gives its own address and target), the title there, and the
  // position of the character or picture (-1 when the point is on none).
  struct TLinkHit {
    std::string Url, Target, Title;
    std::shared_ptr<const TLinkData> Link;
    int32_t Pos = -1;
  };
  void LinkHitAt(int32_t X, int32_t Y, TLinkHit& Hit) const;
  // The text of the link that Link identifies (its runs in this section) and the
  // position where it starts; false when no run of this section belongs to it.
  bool LinkTextOf(const TLinkData* Link, std::u16string& Text, int32_t& Start, size_t FromFont = 0) const;
  // The document point of a position's character on its line; false when not laid out.
  bool PosToXY(int32_t Pos, int32_t& X, int32_t& Y) const;
  // The boxes a link's text takes in this section, one per line it is on (a line's height
  // high, without the blank that ends the line).
  // FromFont: the first font run to look at (the link's first run, when known).
  void LinkBoxes(const TLinkData* Link, std::vector<TRect>& Boxes, size_t FromFont = 0) const;
  int32_t LineTopOf(int32_t Pos) const;
  // The document box of the in-line image or control at a position of the laid-out
  // section; false when there is none or it is not on a line.
  bool ImageBox(int32_t Pos, TRect& Box) const;
  // The display position of the character at a document point of the laid-out section
  // (the line's end for a point right of it); -1 when the point is on none of its lines.
  int32_t PositionAt(int32_t X, int32_t Y) const;
  // The images at ImgCh characters, in position order.
  std::vector<TImageObj> Images;

  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  void AddTokenObj(const TokenObj& T, bool NoBreak, TextTransformType Transform);
  void AddChar(char16_t C, int32_t Index);
  void AddOpBrk();
  void ChangeFont(const TProperties& Prop);
  void ProcessText(int32_t TagIndex);
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  // After a layout of the section: the list's layout progress, when this section reports it.
  void ReportLayoutProgress();
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
  void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) override;
  void GetText(std::u16string& Out) const override;

  int32_t FindTextWidth(int32_t Start, int32_t N, bool RemoveSpaces) const;
  // The advance of the character at Pos (Ch: the character as measured, a mark drawn as a
  // blank); a character of a run in a script that joins or reorders its letters has its
  // shaped advance.
  // The space an inline box takes beside the text (CharAdvance includes it).
  int32_t CharAdvance(int32_t Pos, char16_t Ch) const;
  // The advance of the glyph alone, without the inline boxes' edges.
  int32_t GlyphAdvance(int32_t Pos, char16_t Ch) const;
  // The room inline boxes take before the character at Pos (the left border and padding
  // of every bordered or padded inline element that starts there) and after it (right
  // padding and border of those that end there); 0 where none.
  int32_t EdgeBefore(int32_t Pos) const {
    const auto& E = Edges();
    return E.empty() ? 0 : E[size_t(Pos) * 2];
  }
  int32_t EdgeAfter(int32_t Pos) const {
    const auto& E = Edges();
    return E.empty() ? 0 : E[size_t(Pos) * 2 + 1];
  }
  int32_t FindCountThatFits1(int32_t Start, int32_t Max, int32_t X, int32_t Y, IndentManager& IMgr);
  const TFontObj& FontAt(int32_t Pos) const;
  size_t FontIndexAt(int32_t Pos) const;
  int32_t FontCountAt(int32_t Pos) const;  // characters to the next font or image
  // The image at a position (an ImgCh character), null when none.
  TImageObj* ImageAt(int32_t Pos);
  const TImageObj* ImageAt(int32_t Pos) const;
  // The width an image character takes on the line (0 for a floated one), -1 for none.
  int32_t ImageAdvance(int32_t Pos) const;
  // Sizes the images for a width (percentages of it).
  void SizeImages(int32_t AvailableWidth);
  void RenumberImages();

 private:
  void KeepSourcePositions();
  int32_t FNextBreak = -1;  // cached position of the next line-break mark
  // Advances of the characters of runs in scripts that join or reorder their letters, as
  // the canvas shapes the whole run (a cluster's advance on its first code unit, 0 on the
  // others); -1 for every other character; empty when the section has no such run. Kept
  // for the length and font count they were made for.
  mutable std::vector<int32_t> FShapedAdv;
  // EdgeBefore and EdgeAfter of each character (two entries each), empty when the section
  // has no inline box with a side; made once per section.
  mutable std::vector<int32_t> FEdges;
  mutable bool FEdgesMade = false;
  const std::vector<int32_t>& Edges() const;
  mutable int64_t FShapedFor = -1;
  const std::vector<int32_t>& ShapedAdvances() const;
  // Draws a run of a justified line whose script joins or reorders its letters: each word
  // shaped whole at its place, the blanks (advances Dx) carrying the line's extra width.
  void DrawJustifiedRun(TCanvas& Canvas, const std::u16string& Run, const std::vector<int32_t>& Dx,
                        int32_t X, int32_t Base) const;
  // Places floated images at Y; those with positions in [From, To) not placed yet.
  void PlaceFloats(int32_t From, int32_t To, int32_t Y, IndentManager& IMgr,
                   std::vector<char>& Placed, int32_t& FloatBottom);
  void DrawLine(TCanvas& Canvas, const LineRec& L, int32_t X, int32_t Y, int32_t ClipRight);
  // Paints the parts of bordered inline elements that fall on line L (before its text):
  // background and border around the element's text, without the left or right side where
  // the element goes on from the line before or to the line after.
  void PaintInlineBoxes(TCanvas& Canvas, const LineRec& L, int32_t X, int32_t Y, int32_t End);
  // The document y of the top of an in-line image's box on a line whose bottom is at Y.
  int32_t InlineImageTop(const LineRec& L, const TImageObj& Img, int32_t Pos, int32_t Y) const;
  // The link of an image at a point of its box (relative to the box's top left).
  void ImageLinkAt(const TImageObj& Img, int32_t Pos, int32_t X, int32_t Y, TLinkHit& Hit) const;
};

// The document root.
class TSectionList : public TCellBasic {
 public:
  TSectionList();
  // The copy that measurement and paged output lay out and draw.
  TSectionList(const TSectionList& T, bool Copy);
  ~TSectionList() override;
  // The document's forms by number (controls outside any form belong to number 0).
  std::vector<THtFormInfo> Forms;

  TStyleList Styles;
  IndentManager OwnIMgr;
  bool ShowImages = true, Printing = false, IsCopy = false, NoOutput = false;
  int32_t YOff = 0, PageBottom = 0;
  bool PageShortened = false, FirstPageItem = true, SkipDraw = false;
  // Set while a page is drawn again because its end did not advance: the block page-break
  // rules are not applied, so the page takes what fits.
  bool BreakRulesOff = false;
  // Paged output: the outermost table with head rows that the page end cut last, so the
  // next page starts with its head (reset at the start of every page).
  THtTable* HeadTableCut = nullptr;
  // Paged output: the outermost table with foot rows that this page cut within its body,
  // and the page end (document y) it cut at: its foot rows are drawn there.
  THtTable* FootTableCut = nullptr;
  int32_t FootCutY = 0;
  // The selection, as display positions [SelB, SelE) (characters of the laid-out text);
  // empty when SelB >= SelE. Shown on screen, never in paged output.
  int32_t SelB = -1, SelE = -1;
  int32_t LinkPage = 0, SectionCount = 0, CycleNumber = 0, TableNestLevel = 0;
  // Progress of a layout: every 50th text section reports, once a layout, ProgressStart plus
  // its share of the rest to 100 (its number x (100 - ProgressStart) / SectionCount).
  std::function<void(int Percent)> OnLayoutProgress;
  // Paged output: a linked area drawn on page LinkPage (its box in the page's pixels) with
  // the link's target and address. Set on the copy paged output draws; null elsewhere.
  std::function<void(int32_t Page, const TRect& Box, const std::string& Target, const std::string& Url)>
      LinkDrawnEvent;
  int32_t ProgressStart = 75;
  std::string PreFontName = "Courier New";
  TColor BackGround = clBtnFace;
  bool PrintTableBackground = true, PrintBackground = false;
  int32_t LayoutWidth = 0;
  // The document's folder (pictures are read only from inside it; "" reads none) and its
  // picture cache, shared with layout copies.
  std::string BaseFolder;
  std::shared_ptr<TStringBitmapList> ImageCache = std::make_shared<TStringBitmapList>();
  // The document's image maps (shared with layout copies); at most MaxMaps are kept.
  std::vector<std::shared_ptr<const TMapItem>> MapList;
  // The link under the pointer: its runs are drawn in its hover colour.
  const TLinkData* HoverLink = nullptr;
  // The document's bordered inline elements, shared with layout copies.
  std::shared_ptr<std::vector<TInlineBox>> InlineBoxes = std::make_shared<std::vector<TInlineBox>>();
  static constexpr size_t MaxInlineBoxes = 100000;
  static constexpr size_t MaxMaps = 10000;
  // The first map with a name (upper case), null when there is none.
  const TMapItem* FindMap(const std::string& Name) const;
  // While a list item is laid out: where its first text line stores its baseline.
  int32_t* FirstLineHtPtr = nullptr;
  // The body's background picture, tiled from the document's top left corner.
  std::string BackgroundURL;
  std::shared_ptr<const TCachedPicture> BackgroundPicture;
  bool BackgroundRepeatX = true, BackgroundRepeatY = true, BackgroundLoaded = false;
  // The body's picture position; a fixed picture stays with the window (each page).
  PtPositionRec BackgroundPRec;
  // Tiles the body's background picture over Area (window coordinates), anchored at the
  // document's top left corner.
  // Under: the colour the area was just filled with, when it was.
  void PaintBackgroundPicture(TCanvas& Canvas, const TRect& Area, std::optional<TColor> Under = std::nullopt);
  // The picture a background address names (null when missing or pictures are off).
  std::shared_ptr<const TCachedPicture> Picture(const std::string& URL);

  void Clear();
  void SetFonts(const std::string& Name, const std::string& PreName, double ASize, TColor AColor,
                TColor AHotSpot, TColor AVisitedColor, TColor AActiveColor, TColor ABackground,
                bool LnksActive, bool LinkUnderLine, uint8_t ACharSet, int32_t MarginHeight,
                int32_t MarginWidth);
  int32_t DoLogic(TCanvas& Canvas, int32_t Y, int32_t Width, int32_t AHeight, int32_t BlHt,
                  int32_t& ScrollWidth, int32_t& Curs);
  int32_t Draw(TCanvas& Canvas, const TRect& ARect, int32_t ClipWidth, int32_t X, int32_t Y,
               int32_t XRef, int32_t YRef);
  void SetYOffset(int32_t Y) { YOff = Y; }
};

// The measuring canvas (the screen at 96 pixels per inch).
TCanvas& ScreenCanvas();

}  // namespace vellumo::html
