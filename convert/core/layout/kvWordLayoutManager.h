// The Word layout engine: it cuts the Word model a reader filled into pages.
//
// TkvWordLayoutEngine is the page driver: GetNextPage returns one new TkvWordPage per call
// (nullptr at the end) with its painted items. TkvPageLayoutEngine fills one rectangular
// region (a page body, a column, a cell, a text box, a header or footer) with paragraphs;
// TkvTableLayoutEngine lays tables into such a region; TkvDrawingLayoutEngine positions
// floating drawings and builds the area text flows around; TkvLayoutEngineHelper lays out
// headers and footers. All coordinates are whole 96-dpi pixels from the page's top-left.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert/core/layout/kvWordFrames.h"
#include "convert/core/layout/kvmWordParser.h"
#include "convert/core/word/kvWordTags.h"

namespace vellumo::kvconv {

// Raised when the model cannot be laid out (an item that never fits any page).
class ExLayoutError : public ExkvException {
 public:
  using ExkvException::ExkvException;
};

using TkvNumPagesFieldList = std::vector<TkvField*>;

// What one page leaves to the next.
struct TkvPageStatus {
  explicit TkvPageStatus(int32_t ASectionIndex = 0) : InitialSectionIndex(ASectionIndex) {}
  TkvParagraph* LeftOverParagraph = nullptr;
  int32_t LeftOverRunIndex = 0;
  int32_t LeftOverRunItemIndex = 0;
  int32_t InitialSectionIndex = 0;
  int32_t LeftOverRowIndex = -1;
  TkvTable* LeftOverTable = nullptr;  // not owned
};

class TkvDrawingLayoutEngine {
 public:
  // Inline drawings are left alone; otherwise the position follows the anchor settings.
  void PositionDrawing(TkvDocItem* ADrawing, TkvDrawingPlacement& APlacement,
                       const TkvSection* ASection, const TRect& ADisplayRegion, bool AIsTextBox);
  void InitializeDrawingRegion(TkvDocItem* ADrawing, TkvDrawingPlacement& APlacement,
                               const TRect& ADisplayRegion);
  int32_t CurrentRunTop = 0, CurrentParaTop = 0, CurrentRunRight = 0, PageNumber = 1;
};

// The offsets from their anchors that floating drawings came with: placing a drawing turns
// them into its page position, and a region laid out again (a header for each page's
// number, a page a drawing interrupted, a row that moved on) places its drawings from
// these again.
using TkvFloatOffsets = std::unordered_map<const TkvDocItem*, std::pair<int32_t, int32_t>>;

class TkvPageLayoutEngine {
 public:
  TkvPageLayoutEngine(TkvSection* ACurrentSection, const TRect& ADisplayRegion, int32_t APageNum,
                      int32_t ACurrentSectionIndex, TkvBaseCanvas* ACanvas);
  ~TkvPageLayoutEngine();

  // Lays the paragraph's runs from AStartIndex (to AEndIndex, -1 for all; the first run
  // from AStartRunItemIndex) into the region. True when the region is full; the paragraph
  // is then unfinished when PrevPara is set (LeftOverRunIndex and LeftOverRunItemIndex say
  // where it resumes).
  bool ProcessParagraph(TkvParagraph* AP, TkvCauseForCompletion& ACauseForCompletion,
                        TkvNumPagesFieldList* ANumPagesFieldList, std::vector<TkvDocItem*>* AList,
                        int32_t AStartIndex, int32_t AEndIndex, int32_t AStartRunItemIndex,
                        TkvHeaderFooterElementTag* AHeaderFooterElementTag);
  int32_t GetLineSpacing(const TkvParagraphProperties* APP, int32_t ACurrentLineHt) const;
  // After a drop cap paragraph laid out in ALines from ATop: the room it keeps beside the
  // next lines (or, in the margin, its lines moved left of the text), and the pen back at
  // its top.
  void PlaceDropCap(const std::vector<TkvTextLine*>& ALines, const TkvParagraphFrame& AFrame,
                    int32_t ATop);
  void FinalizeLayout();
  void Restart();
  void SetDisplayRegion(const TRect& R);
  const TRect& DisplayRegion() const { return FDisplayRegion; }
  void SetY(int32_t V) {
    FY = V;
    FPrevY = V;
  }
  int32_t Y() const { return FY; }
  // The laid-out items (owned until taken).
  std::vector<TkvDocItem*>& PageElements() { return FPageElements; }
  std::vector<TkvDocItem*> TakePageElements();

  TkvSection* Section;
  int32_t PageNumber;
  int32_t SectionIndex;
  TkvBaseCanvas* Canvas;
  int32_t LeftOverRunIndex = 0, LeftOverRunItemIndex = 0;
  TkvParagraph* PrevPara = nullptr;
  bool PageBreakEncountered = false;
  int32_t PrevParaAfterSpace = 0;
  int32_t LastLineSpacing = 0;
  bool FreshPage = true;
  // Whether text that does not fit goes on in another region (a page, column or cell):
  // not in a text box.
  bool TextGoesOn = true;
  // Whether the paragraphs laid out now stand in a table cell: a frame property of a cell's
  // paragraph (Word keeps it on the paragraphs of a frame that became a floating table) is
  // not a frame of its own, and the paragraph stays in the cell's flow.
  bool InTableCell = false;
  // Whether the region is the top of a page that follows a page ended by its being full
  // (not by a page or section break): a page break that begins the first paragraph laid
  // out here breaks nothing more, as that paragraph already heads a page. Cleared by the
  // first paragraph or table laid out.
  bool TopAfterFullPage = false;
  // The room drop caps and frames keep beside the lines of the text around them.
  TkvFrameRoom FrameRoom;
  // Floating drawings with a wrap (text avoids them), and those without.
  std::vector<TkvDocItem*> DrawingItems, BackgroundItems, ForegroundItems;
  std::set<TkvDocItem*> VisitedImages;
  // Text boxes already reported as obstacles on this page (each at most once).
  std::set<TkvDocItem*>* ReportedObstacles = nullptr;
  // When set, the offsets each floating drawing came with (kept at its first placing): a
  // drawing placed again is placed from them, not from where it was placed before.
  TkvFloatOffsets* FloatOffsets = nullptr;
  // Where the lists of floating drawings stood: the drawings placed after such a mark (in a
  // table cell) can be told apart, moved with their cell, or taken back with their row.
  struct TDrawingMark {
    size_t Drawings = 0, Behind = 0, InFront = 0;
  };
  TDrawingMark MarkDrawings() const {
    return {DrawingItems.size(), BackgroundItems.size(), ForegroundItems.size()};
  }
  std::vector<TkvDocItem*> DrawingsSince(const TDrawingMark& AMark) const;
  // Takes back the drawings placed after AMark: off the lists, at their offsets again.
  void DropDrawingsSince(const TDrawingMark& AMark);
  TkvRawPageTextItems RawSearchItems;
  // Paragraphs laid out in this pass, for the obstacle test of floating drawings.
  std::vector<TkvParagraph*> LaidOutParagraphs;

 private:
  // The offsets a floating drawing had from its anchor before it was first placed in this
  // region (placing turns them into page positions): given back when its paragraph moves
  // to the next region with it.
  std::unordered_map<TkvDocItem*, std::pair<int32_t, int32_t>> FDrawingOffsets;
  struct TParaState;
  bool LayoutItems(TParaState& S, TkvDocItem* AChild, int32_t AChildIndex, int32_t AFirstItem);
  bool PlaceText(TParaState& S, TkvTextitem* AItem, int32_t AChildIndex, int32_t AItemIndex);
  bool PlaceInline(TParaState& S, TkvDocItem* AItem, int32_t AW, int32_t AH, int32_t AChildIndex,
                   int32_t AItemIndex);
  bool PlaceFloating(TParaState& S, TkvDocItem* AItem, TkvDrawingPlacement& APl, bool AIsTextBox);
  void LayoutTextBoxContent(TkvTextBox* ABox);
  // A text box given no width takes its text's: laid out once as wide as the region, it
  // gets the width of its widest line (and its insets).
  void FitTextBoxWidth(TkvTextBox* ABox);
  void RecordResume(TParaState& S, int32_t AChildIndex, int32_t AItemIndex);
  TkvTextLine* NewLine(TParaState& S, int32_t AHeight);
  // AEmptyText: the tab is followed by another tab, not by the item's text.
  int32_t TabPosition(TParaState& S, TkvTextitem* AItem, bool AEmptyText = false);
  bool AvoidObstacles(TParaState& S, int32_t AW, int32_t AH);
  void CommitLines(TParaState& S);
  int32_t RoomRightOf(int32_t ATop, int32_t ABottom, int32_t AEnd, int32_t ARight) const;
  void AddRunBorders(TParaState& S, TkvTextLine* ALine,
                     const std::unordered_map<const TkvDocItem*, const TkvBorder*>& ABorders);
  void StartParaBorder(TParaState& S);
  void EndParaBorder(TParaState& S);
  void FlushBorders();

  TRect FDisplayRegion;
  int32_t FX = 0, FY = 0, FPrevY = 0;
  std::vector<TkvDocItem*> FPageElements;
  std::string FPrevParaStyleID;
  bool FPrevParaContSpace = false;
  TkvDrawingLayoutEngine FImLayouter, FTbLayouter;
  // Paragraph border group.
  bool FParaBorderStarted = false;
  const TkvParaBorder* FPrevParaBorder = nullptr;
  std::vector<TkvLine*> FParaBorderElements;
  // The lines of the group's left and right rules (one, or two for a rule of two lines).
  std::vector<TkvLine*> FParaLeftBorder, FParaRightBorder;
};

// Where the cells of a table stand in their layout: for each cell of the row a page goes
// on with (and of the row in progress of a table nested at the item a cell resumes at),
// whether it is done and the item, run and row it resumes at. The page driver saves it
// before a page and puts it back when it lays the page out again, and compares it after
// the page to tell whether the page made progress.
class TkvTableCursors {
 public:
  // The cells of row ARow of ATable (nothing when ATable is null), with the nested table
  // each resumes at; rows after a saved row that a page has begun are put back to their
  // start on Restore.
  void Save(TkvTable* ATable, int32_t ARow);
  void Restore() const;
  bool operator==(const TkvTableCursors& AOther) const { return FCells == AOther.FCells; }

 private:
  struct TCell {
    TkvTableCell* Cell;
    bool Done;
    int32_t Item, Run, RunItem, Row;
    bool operator==(const TCell&) const = default;
  };
  void SaveCell(TkvTableCell* ACell, int32_t ADepth);
  void SaveRow(TkvTable* ATable, int32_t ARow, int32_t ADepth);
  std::vector<TCell> FCells;
  // Each table whose row was saved, with that row: the rows after it are reset on Restore.
  std::vector<std::pair<TkvTable*, int32_t>> FTables;
};

class TkvTableLayoutEngine {
 public:
  TkvTableLayoutEngine(TkvSection* ASection, TkvPageLayoutEngine* APl, TkvPageStatus& AState,
                       int32_t APageTop)
      : FSection(ASection), FPl(APl), FPageState(AState), FPageTop(APageTop) {}
  // True when the table did not end in the region (the page status then holds it and the
  // row to resume at).
  bool ProcessTable(TkvTable* ATable, bool ALeftOverTable, int32_t APageNum,
                    TkvNumPagesFieldList* ANumPagesFieldList, std::vector<TkvDocItem*>* ADestList,
                    bool ANewSection, int32_t ADepth = 0);
  // The tag of the header or footer the table is laid out in (null in the body): the page
  // fields of its cells join the header's, as those of its paragraphs do, so that the
  // header shows each page's number in its cells too.
  TkvHeaderFooterElementTag* HFTag = nullptr;

 private:
  struct TRowResult {
    int32_t Height = 0;
    bool Overflow = false;
    bool Unfinished = false;
  };
  TRowResult LayoutRow(TkvTable* T, int32_t RowIndex, int32_t Top, int32_t Left, bool FirstOnPage,
                       int32_t& ResumeRow, int32_t Depth);
  bool LayoutCell(TkvTable* T, TkvTableRow* Row, TkvTableCell* Cell, int32_t X, int32_t Y,
                  int32_t Width, int32_t Available, int32_t& ResumeRow, int32_t RowIndex,
                  int32_t Depth);
  void CellBorders(TkvTable* T, int32_t RowIndex, int32_t CellIndex, int32_t Height, bool Overflow);
  void NormaliseMerges(TkvTable* T);
  // The height of the exact rows a cell merged down from row ARowIndex spans (through its
  // merge's end); -1 when one of them is not of exact height.
  static int32_t MergedExactHeight(TkvTable* T, int32_t ARowIndex, size_t ACellIndex);
  // The height a cell of a laid-out row of exact height is cut at (its row's, or that of
  // the exact rows it is merged down over), when its content reaches past it; -1 for no cut.
  static int32_t ExactCellClipHeight(TkvTable* T, int32_t ARowIndex, size_t ACellIndex);
  // Cell widths of a row whose cells give none and the grid has no column for them.
  // The widths of the row's cells, and in ASkip the room left empty before its first cell
  // (the grid columns it skips).
  std::vector<int32_t> RowWidths(TkvTable* T, TkvTableRow* Row, int32_t Left, int32_t& ASkip) const;

  TkvSection* FSection;
  TkvPageLayoutEngine* FPl;
  TkvPageStatus& FPageState;
  int32_t FPageTop;
  TRect FOriginalDisplayRegion;
  int32_t FPageNum = 1;
  TkvNumPagesFieldList* FNumPages = nullptr;
  bool FForceSplit = false;
  // A centred table wider than the region that stays on the page when centred keeps its
  // grid's widths, reaching into both margins, instead of being cut or scaled to the region.
  bool FOwnWidth = false;
  // The floating drawings placed from the paragraphs of each cell (row by row): those
  // placed from the cell move with it when the table is aligned or the cell's text is set
  // lower, and a row that moves on takes its drawings back.
  struct TCellFloat {
    const TkvTableCell* Cell;
    int32_t Row;
    TkvDocItem* Drawing;
  };
  std::vector<TCellFloat> FCellFloats;
  void DropRowFloats(int32_t ARow, const TkvPageLayoutEngine::TDrawingMark& AMark);
  void MoveCellFloats(const TkvTableCell* ACell, int32_t ADx, int32_t ADy);
};

// Layouts of headers and footers with page numbers, kept for later pages: a layout serves
// every page whose numbers and counts measure as those it was laid out with, as the lines
// differ only in those texts then. Numbers whose widths differ from page to page (figures
// of different widths) come back to a few widths, each laid out once. Each layout holds
// copies of the laid-out items (owned), the least recently shown let go first.
struct TkvKeptLayout {
  TkvKeptLayout() = default;
  TkvKeptLayout(const TkvKeptLayout&) = delete;
  TkvKeptLayout& operator=(const TkvKeptLayout&) = delete;
  ~TkvKeptLayout() {
    for (TkvDocItem* I : Items) delete I;
  }
  const TkvHeaderFooterElement* Element = nullptr;
  int32_t Section = -1;
  TRect Rect;
  std::vector<TkvDocItem*> Items;
  size_t ItemCount = 0;  // the items and the items of their lines
  int32_t StartY = 0, EndY = 0;
  std::unique_ptr<TkvRawPageTextItems> Search;
  // The items of the copies showing the page numbers and counts (as in the tag).
  std::vector<std::pair<TkvTextitem*, const TkvRunProperties*>> NumberItems;
  std::vector<std::pair<TkvTextitem*, const TkvField*>> CountItems;
  uint64_t LastShown = 0;
};
struct TkvKeptLayouts {
  std::vector<std::unique_ptr<TkvKeptLayout>> Layouts;
  uint64_t Clock = 0;
};

class TkvLayoutEngineHelper {
 public:
  TkvLayoutEngineHelper(TkvBaseCanvas* ACanvas, TkvFloatOffsets* AFloatOffsets)
      : Canvas(ACanvas), FloatOffsets(AFloatOffsets) {}
  void LayoutSectionsHeaderAndFooter(TkvSection* ASection, int32_t ASectionIndex,
                                     TkvNumPagesFieldList* ANumPagesFieldList);
  void LayoutHeaderFooterElement(TkvSection* ASection, TkvHeaderFooterElement* AElement,
                                 const TRect& ARect, int32_t ASectionIndex,
                                 TkvNumPagesFieldList* ANumPagesFieldList, int32_t APageNumber,
                                 bool AIsFooter);
  // Gives the element, last laid out in ARect of section ASectionIndex, the texts of page
  // APageNumber's number and count when its layout allows it and they measure as the texts
  // it was laid out with: true then, the element showing that page. False, and nothing
  // changed, when it must be laid out again.
  bool ReuseHeaderFooterLayout(TkvHeaderFooterElement* AElement, const TRect& ARect,
                               int32_t ASectionIndex, int32_t APageNumber);
  // Shows in the element a layout kept in Kept that serves page APageNumber, with that
  // page's numbers and counts: true then. False, and nothing changed, when none serves.
  bool TakeKeptLayout(TkvHeaderFooterElement* AElement, const TRect& ARect, int32_t ASectionIndex,
                      int32_t APageNumber);
  // Keeps the layout the element shows in Kept (a copy when the lines hold its paragraphs'
  // own items), when its tag found it fit to serve other pages; the element is then left
  // without laid-out items, to be laid out again or given a kept layout.
  void KeepLayout(TkvHeaderFooterElement* AElement);
  TkvBaseCanvas* Canvas;
  TkvFloatOffsets* FloatOffsets;
  TkvKeptLayouts* Kept = nullptr;
};

// Supplies the body items: all of them, read at once.
class TkvElementExtractor {
 public:
  explicit TkvElementExtractor(TkvWordParser* AParser);
  void PopulateElements();
  std::vector<TkvDocItem*> Elements;  // not owned
  std::vector<TkvSection*> Sections;  // not owned
  TkvNumPagesFieldList NumPagesFieldList;
  TkvFloatOffsets HeaderFooterFloatOffsets;
  TkvBaseCanvas* Canvas = nullptr;
  bool Finished = false;
  bool Stop = false;
  int32_t BufferCount = 100;

 private:
  TkvWordParser* FParser;
};

class TkvWordLayoutEngine {
 public:
  // Measures with a canvas of the framework's canvas class and reads every body item.
  explicit TkvWordLayoutEngine(TkvWordParser* AParser);
  ~TkvWordLayoutEngine();
  // The next page, or nullptr when the document is exhausted. Raises ExLayoutError when
  // items remain that no page can take.
  std::unique_ptr<TkvWordPage> GetNextPage();
  void Close() { FExtractor->Stop = true; }
  TkvElementExtractor& ElementExtractor() { return *FExtractor; }
  const std::vector<TkvSection*>& Sections() const { return FExtractor->Sections; }
  TkvBaseCanvas* Canvas() const { return FCanvas.get(); }
  int32_t PageNumber() const { return FpageNumber; }
  // Where the next page goes on: the paragraph or table the page before left unfinished.
  const TkvPageStatus& PageState() const { return FPageState; }
  // Merges the words of the body items the layout is done with back into whole runs
  // (TkvparagraphTag::JoinTextRuns). Only for a caller that has recorded or freed every
  // page made so far: their lines point at those words.
  void ReleaseFinishedItems();
  // For a caller that draws (records) and frees every page before it asks for the next:
  // a page then draws the header and footer it shows as they stand, with no copies of
  // their laid-out items, although those of one with page fields change for the next page.
  void SetPagesDrawnOneByOne() { FPagesDrawnOneByOne = true; }

 private:
  struct TRegionResult {
    bool SectionBreak = false;
    bool Interrupted = false;
  };
  TRect SectionBodyRegion() const;
  void PrepareHeaderFooter();
  void LayoutPage(std::vector<TkvDocItem*>& AList, std::vector<bool>& AOwned);
  bool FillRegion(TkvPageLayoutEngine& E, std::vector<TkvDocItem*>& AOut, bool& ASectionBreak,
                  bool& AInterrupted, int32_t AMaxItems, std::vector<TkvDocItem*>* ABegun);
  void LayoutRegion(int32_t& AY, std::vector<TkvDocItem*>& AOut, bool& AInterrupted);
  void AddBorderLines(std::vector<TkvDocItem*>& AOut, TkvPageBorderZOrder AZ);
  // Gives the STYLEREF fields of the page's header and footer the text of their style's
  // paragraph on the page (the first), else of the last one before it, and lays the
  // header or footer out again when that changed.
  void ShowStyleRefs(int32_t ASectionIndex);
  // Where the layout of a footnote goes on: its paragraph AItem from run ARun (and that
  // run's item ARunItem). A note not yet begun starts at {Note, 0, 0, 0}.
  struct TFootnoteCursor {
    const TkvFootnote* Note = nullptr;
    size_t Item = 0;
    int32_t Run = 0, RunItem = 0;
    bool operator==(const TFootnoteCursor&) const = default;
  };
  // The footnotes whose reference marks lie on the laid-out items, in order.
  std::vector<const TkvFootnote*> FootnotesOn(const std::vector<TkvDocItem*>& AItems);
  // Lays the notes out from their cursors, from ATop down within [ALeft, ARight) and
  // ABottom; the bottom of the last line. AOut (null: measuring only, the lines are freed)
  // receives the lines; ARest (when given) the cursors of what did not fit, in order.
  int32_t LayoutFootnotes(const std::vector<TFootnoteCursor>& ANotes, int32_t ALeft, int32_t ARight,
                          int32_t ATop, int32_t ABottom, std::vector<TkvDocItem*>* AOut,
                          std::vector<TFootnoteCursor>* ARest);
  // The notes of the page's marks at its foot, after what the previous page left over.
  void PlaceFootnotes(const TRect& ARegion, std::vector<TkvDocItem*>& ABody, int32_t& AY,
                      const std::function<void()>& ALayoutAgain);
  TkvSection* CurrentSection() const { return FExtractor->Sections[FCurrentSectionIndex]; }
  bool ElementsExhausted() const;

  TkvWordParser* FParser;
  std::unique_ptr<TkvBaseCanvas> FCanvas;
  std::unique_ptr<TkvElementExtractor> FExtractor;
  TkvPageStatus FPageState;
  int32_t FCurrentPos = 0;
  int32_t FCurrentSectionIndex = 0;
  int32_t FCurrentSectionPageNumber = 1;
  int32_t FpageNumber = 0;
  int32_t FConsecutiveBlankPagesCount = 0;
  int32_t FCurrentHeaderTop = 0, FCurrentFooterBottom = 0;
  TkvHeaderFooterElement *FHeader = nullptr, *FFooter = nullptr;
  bool FPagesDrawnOneByOne = false;
  TkvKeptLayouts FKeptLayouts;
  // The floating drawings with a wrap that the page's header and footer placed: the body
  // keeps clear of them as of its own (the header and footer draw them).
  std::vector<TkvDocItem*> FHeaderFooterFloats;
  bool FPageBreakEncountered = false;
  // Whether the last page laid out ended by its being full, not by a page break or a
  // section break; and whether the page being laid out follows such a page (kept for every
  // pass over the page).
  bool FPageEndedFull = false, FTopAfterFullPage = false;
  std::vector<TkvDocItem*> FPageRawItems;
  std::vector<TkvDocItem*> FPageDrawings;
  std::set<TkvDocItem*> FReportedObstacles;
  // The offsets the body's floating drawings came with, kept from their first placing.
  TkvFloatOffsets FBodyFloatOffsets;
  TkvRawPageTextItems FRawPageTextItems;
  int32_t FPrevAfterSpace = 0;
  int32_t FReleasedUpTo = 0;  // body items before this one are merged back
  // Footnotes by the run record of their reference mark (read once), and the height kept
  // free for them at the foot of the page being laid out.
  std::map<const TkvRunProperties*, const TkvFootnote*> FFootnotes;
  bool FFootnotesRead = false;
  std::map<std::string, std::u16string> FLastOfStyle;  // style id: text of its last paragraph
  int32_t FHasStyleRefs = -1;                          // -1 not known yet
  int32_t FFootnoteReserve = 0;
  // The footnotes (or their rest) that did not fit at the foot of the page before: they
  // go on at the foot of the next page, ahead of that page's own.
  std::vector<TFootnoteCursor> FFootnoteCarry;
};

// Paints a laid-out page onto a platform canvas of AWidth x AHeight pixels: white, then the
// page's items through the framework canvas.
void DrawWordPage(TkvWordPage& APage, TCanvas& ACanvas, int32_t AWidth, int32_t AHeight);

}  // namespace vellumo::kvconv
