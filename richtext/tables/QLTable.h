// Tables: an item of a document that holds a grid of cells, each cell a formatted
// sub-document of its own. A merged cell is stored once, at its top-left position, with its
// spans; every other position it covers holds null. The table lays itself out on a line of
// its own (column widths, cell formatting, row heights) and paints itself.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "richtext/layout/gi/QLDocRotation.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/items/QLLayoutItem.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLBorders.h"
#include "richtext/tables/QLItemFormattedData.h"
#include "richtext/tables/edit/QLTableEditTypes.h"

namespace vellumo::rtf {

enum TQLTableBorderStyle : uint8_t {
  qltbRaised,
  qltbLowered,
  qltbColor,
  qltbRaisedColor,
  qltbLoweredColor
};

enum TQLTableOption : uint8_t {
  qltoEditing,
  qltoRowSizing,
  qltoColSizing,
  qltoRowSelect,
  qltoColSelect,
  qltoNoCellSelect,
  qltoRTFSaveCellPixelBestWidth,
  qltoRTFAllowAutofit,
  qltoHideGridLines,
  qltoOverlappingCorners,
  qltoCellBelowBorders,
  qltoIgnoreContentWidth,
  qltoIgnoreContentHeight
};
using TQLTableOptions = TQLSet<TQLTableOption>;

enum TQLTablePrintOption : uint8_t {
  qltoHalftoneBorders,
  qltoRowsSplit,
  qltoWhiteBackground,
  qltoContinue
};
using TQLTablePrintOptions = TQLSet<TQLTablePrintOption>;

enum TQLTableState : uint8_t {
  qltsInserted,
  qltsEditMode,
  qltsModified,
  qltsFormatInplace,
  qltsVerticalDraggedRule,
  qltsDRChangeTableWidth,
  qltsJustCreated,
  qltsInplaceIsReformatting,
  qltsSelExists,
  qltsSavingFragment
};
using TQLTableStates = TQLSet<TQLTableState>;

enum TQLTableColorProperty : uint8_t {
  qltcColor,
  qltcBorderColor,
  qltcBorderLightColor,
  qltcCellBorderColor,
  qltcCellBorderLightColor,
  qltcHeadingRowColor,
  qltcLastRowColor,
  qltcOddRowsColor,
  qltcEvenRowsColor,
  qltcFirstColumnColor,
  qltcLastColumnColor,
  qltcOddColumnsColor,
  qltcEvenColumnsColor,
  qltcVRuleColor,
  qltcHRuleColor
};
constexpr int kQLTableColorCount = 15;

enum TQLTableCellOption : uint8_t { qltcoReverseLineOrder, qltcoUseVerticalFonts };
using TQLTableCellOptions = TQLSet<TQLTableCellOption>;

// TQLHTMLLength: > 0 absolute (style units), < 0 a percentage (-50 is 50 %), 0 automatic.
using TQLHTMLLength = int32_t;
// 100000 opaque, 0 transparent.
using TQLOpacity = int32_t;
constexpr TQLOpacity kQLOpaque = 100000;

class TCustomPrintableQLData;
class TQLGraphicInterface;
class TQLDrawLineInfo;
class TQLTableRow;
class TQLTableRows;
class TQLTableItemInfo;
class TQLTableInplaceEdit;
struct TQLTableStreamSaveInfo;

// One cell: a sub-document with colours, borders, alignment, preferred size and spans. Its
// box (FLeft, FTop, FWidth, FHeight: content plus padding, inside the border) is relative to
// the table's top-left corner and set by formatting.
class TQLTableCellData : public TQLItemFormattedData {
 public:
  explicit TQLTableCellData(TQLTableRow* ARow);
  ~TQLTableCellData() override;

  TQLTableRow* GetRow() const;
  void SetRow(TQLTableRow* ARow);
  TQLTableItemInfo* GetTable() const;

  // Every property back to its construction value; spans and box stay.
  void ResetProperties();
  // Whether the cell holds something worth keeping (see the rules in the source).
  bool HasData(bool CheckStyles) const;
  // Colours, borders, alignment, rotation, options, hint and tag; with IncludeSize also the
  // best sizes, divided by the spans given (towards zero).
  void AssignAttributesFrom(const TQLTableCellData& Cell, bool IncludeSize, int32_t DivColSpan,
                            int32_t DivRowSpan);
  void AssignCoordsFrom(const TQLTableCellData& Cell);

  // Padding of the table in screen pixels.
  int32_t HPad() const;
  int32_t VPad() const;
  TQLCellVAlign GetRealVAlign() const;
  // How far the content moves down inside the box for its vertical alignment.
  int32_t GetExtraVOffs() const;
  // The content height the row must give the cell (pixels of the formatting in force).
  int32_t GetCellHeight() const;
  bool IsVerticalText() const { return Rotation == qlrot90 || Rotation == qlrot270; }
  // The content turns by the cell's rotation inside the content box (the box less padding);
  // a turned cell is aligned by the turn, an unturned one by its extra offset.
  TQLDocRotation GetRotation() override { return Rotation; }
  int32_t GetWidth() override { return std::max(FWidth - 2 * HPad(), 0); }
  int32_t GetHeight() override { return std::max(FHeight - 2 * VPad(), 0); }
  TQLCellVAlign GetVerticalAlign() override {
    return Rotation == qlrotNone ? qlcTop : GetRealVAlign();
  }
  // The line length of the content: the box's height less padding for vertical text (the
  // lines run down or up the cell), else its width less padding. Device pixels with Sad.
  int32_t ContentLineLength(int32_t HPadding, int32_t VPadding) const {
    return std::max(IsVerticalText() ? FHeight - 2 * VPadding : FWidth - 2 * HPadding, 0);
  }
  bool UsesContentHeight() const;
  bool KeepTogether() const;
  // Where the content is drawn on the canvas the table was last drawn on: the scroll
  // offsets of the content are minus its top-left corner there (padding and vertical
  // alignment included).
  int32_t GetHOffs() override;
  int32_t GetVOffs() override;
  // The colour the cell shows (its own, else its row's or table's; what lies behind shows
  // through clNone) and the table's colour of the cell alone.
  TColor GetColor() override;
  // With qltcoReverseLineOrder the lines run from the bottom up: each line is mirrored inside
  // the content height (its draw items keep their tops; these give where they are shown).
  bool IsLineOrderReversed() override { return Options.Has(qltcoReverseLineOrder); }
  int32_t GetTransformedY(int32_t Y, int32_t LineTopY, int32_t LineBottomY) override;
  int32_t GetTransformedDItemTop(int32_t DrawItemNo) override;
  int32_t GetTransformedDItemObjectTop(int32_t DrawItemNo) override;
  // What lies behind an item of the cell, from the top: the paragraph's background, the
  // selection colour on screen, the cell's colour or picture, the table's colour or
  // picture, and what the document holding the table shows behind it.
  void GetItemBackground(int32_t ItemNo, const TRect& R, bool MakeImageRect, TColor& Color,
                         std::unique_ptr<TBitmap>& Bmp, bool& UseBitmap,
                         TQLGraphicInterface& GraphicInterface, bool AllowThumbnails,
                         bool Printing) override;
  // The narrowest content width (device pixels) at which nothing sticks out.
  int32_t GetCellMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas);
  // Lays the content out for a content width of Width pixels.
  void FormatContent(TCanvas& Canvas, int32_t Width);

  TColor Color = clNone;
  TQLCellVAlign VAlign = qlcVDefault;
  TQLHTMLLength BestWidth = 0;
  TQLStyleLength BestHeight = 0;
  int32_t RowSpan = 1, ColSpan = 1;
  int32_t FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TQLBooleanRect VisibleBorders{true};
  TColor BorderColor = clNone, BorderLightColor = clNone;
  std::u16string BackgroundImageFileName;
  TQLDocRotation Rotation = qlrotNone;
  std::u16string Hint, Tag;
  TQLOpacity Opacity = kQLOpaque;
  TQLTableCellOptions Options;
  // The background picture (null: none) and how it is laid out.
  std::unique_ptr<TGraphic> BackgroundImage;
  TQLItemBackgroundStyle BackgroundStyle = qlbsColor;
  int32_t FCachedRow = 0, FCachedCol = 0;

 private:
  int32_t MeasureMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas);
  // The last minimum width and the device resolution it was measured for (-1: none); it
  // lasts until the cell is formatted again, so nested tables are measured once per pass.
  int32_t FMinWidthCache = -1, FMinWidthPPI = 0;
};

// The cells of one row, one entry per column (a cell or null under a merged cell).
class TQLTableRow : public TQLDataList {
 public:
  TQLTableRow(int32_t nCols, TQLTableRows* ARows);
  ~TQLTableRow() override;
  TCustomQLData* GetParentQLData() const override;
  TCustomQLItemInfo* GetParentItem() const override;

  int32_t Count() const { return static_cast<int32_t>(FCells.size()); }
  TQLTableCellData* GetItem(int32_t Index) const { return FCells[Index].get(); }
  TQLTableCellData* operator[](int32_t Index) const { return FCells[Index].get(); }
  TQLTableCellData* Add();
  TQLTableCellData* Insert(int32_t Index);
  void InsertEmpty(int32_t Index);
  // Count places at Index: new empty cells (Empty false) or places covered by a merged cell
  // (Empty true), moving the cells after them once.
  void InsertMany(int32_t Index, int32_t Count, bool Empty);
  void InsertCell(int32_t Index, std::unique_ptr<TQLTableCellData> Cell);
  // Replaces the entry and gives the old one back to the caller.
  std::unique_ptr<TQLTableCellData> PutCell(int32_t Index, std::unique_ptr<TQLTableCellData> Cell);
  void Delete(int32_t Index) { FCells.erase(FCells.begin() + Index); }

  // The largest BestHeight (style units) / cell height (pixels) of cells spanning one row.
  int32_t GetBestHeight() const;
  int32_t GetHeight() const;
  // Whether a cell of this row (row RowNo) ends at or before row FirstRow + Count - 1.
  bool HasCellEndingWithin(int32_t RowNo, int32_t FirstRow, int32_t Count) const;

  TQLCellVAlign VAlign = qlcTop;
  bool PageBreakBefore = false;
  bool KeepTogether = false;
  TQLTableRows* FRows;

 private:
  std::vector<std::unique_ptr<TQLTableCellData>> FCells;
};

// The rows of a table. Every row has the same number of entries, the column count.
class TQLTableRows {
 public:
  TQLTableRows(int32_t nRows, int32_t nCols, TCustomQLData* AMainQLData, TQLTableItemInfo* ATable);
  ~TQLTableRows();

  int32_t Count() const { return static_cast<int32_t>(FRows.size()); }
  TQLTableRow* operator[](int32_t Index) const { return FRows[Index].get(); }
  TQLTableRow* GetItem(int32_t Index) const { return FRows[Index].get(); }
  int32_t GetColCount() const { return FRows.empty() ? 0 : FRows[0]->Count(); }
  bool Empty() const { return FRows.empty() || FRows[0]->Count() == 0; }
  void Reset(int32_t nRows, int32_t nCols);
  TQLTableRow* Add(int32_t nCols);
  TQLTableRow* Insert(int32_t Index, int32_t nCols);
  void InsertRow(int32_t Index, std::unique_ptr<TQLTableRow> Row);
  std::unique_ptr<TQLTableRow> ExtractRow(int32_t Index);
  TQLTableCellData* Cell(int32_t Row, int32_t Col) const {
    return Row >= 0 && Row < Count() && Col >= 0 && Col < FRows[Row]->Count()
               ? FRows[Row]->GetItem(Col)
               : nullptr;
  }

  // The main cell covering (ARow, ACol) and its position; null outside the grid.
  TQLTableCellData* GetMainCell(int32_t ARow, int32_t ACol, int32_t& MRow, int32_t& MCol) const;

  // Column measures for formatting (cells spanning one column).
  int32_t GetColMinWidth(int32_t Col, const TQLScreenAndDevice* Sad, TCanvas& Canvas) const;
  int32_t GetColBestWidth(int32_t Col) const;
  int32_t GetColPercentWidth(int32_t Col, int32_t W) const;
  bool HasPercentWidth(int32_t Col) const;
  TQLHTMLLength GetRangeBestWidth(int32_t TopRow, int32_t LeftCol, int32_t RowCount,
                                  int32_t ColCount) const;
  // A column among FirstCol..LastCol whose entries are all null outside rows
  // TopRow..BottomRow (a row range with TopRow > BottomRow excludes nothing).
  bool HasEmptyColOutside(int32_t FirstCol, int32_t LastCol, int32_t TopRow,
                          int32_t BottomRow) const;
  bool HasEmptyRowOutside(int32_t FirstRow, int32_t LastRow, int32_t LeftCol,
                          int32_t RightCol) const;

  // Grid operations. Bad positions raise EQuilletError "Invalid row or column index"
  // before anything changes.
  void InsertRowsAt(int32_t Index, int32_t Count, bool DivideHeights, int32_t CopyIndex);
  void InsertColsAt(int32_t Index, int32_t Count, bool DivideWidths, int32_t CopyIndex);
  void DeleteRowsAt(int32_t Index, int32_t Count, bool DecreaseHeight);
  void DeleteColsAt(int32_t Index, int32_t Count, bool DecreaseWidth);
  // The first half of a deletion: the merged cells that cross the edges of rows (Cols:
  // columns) Index..Index + Count - 1 are cut at the first row (column) after them or shrink,
  // so that the rows (columns) can be taken out as they are. Log, when given, receives the
  // first part of each cut cell and each cell that shrank, with its span and best height
  // (width) from before. Count is cut to what exists; it is returned.
  struct TDeleteLog {
    struct TChange {
      int32_t Row, Col, OldSpan, OldBest;
    };
    std::vector<TChange> Cut, Shrunk;
  };
  int32_t CutAcross(bool Cols, int32_t Index, int32_t Count, bool DecreaseSize, TDeleteLog* Log);
  // Clips the spans to the grid; false when there is nothing to merge; raises
  // "Parameters for cell merging are not correct" for an empty span.
  bool ValidateMerge(int32_t TopRow, int32_t LeftCol, int32_t& RowSpan, int32_t& ColSpan) const;
  bool CanMergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                     bool AllowMergeRC) const;
  // True when the cells were merged.
  bool MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                  bool AllowMergeRC, bool ChangeBestWidth);
  void UnmergeRange(int32_t TopRow, int32_t LeftCol, int32_t RowCount, int32_t ColCount,
                    bool UnmergeCols, bool UnmergeRows);

  TCustomQLData* FMainQLData;
  TQLTableItemInfo* FTable;

 private:
  std::unique_ptr<TQLTableCellData> NewCell(TQLTableRow* Row) const;
  void UnmergeCell(int32_t Row, int32_t Col, bool UnmergeCols, bool UnmergeRows);
  std::vector<std::unique_ptr<TQLTableRow>> FRows;
};

// The result of formatting: content width of each column and height of each row (padding
// excluded), the starts of columns and rows from the table's edges, and the table's size.
class TQLTableItemFormattingInfo {
 public:
  void Clear() {
    ColWidths.Clear();
    RowHeights.Clear();
    ColStarts.Clear();
    RowStarts.Clear();
  }
  void QuickClear() { Clear(); }
  TQLIntegerList ColWidths, RowHeights, ColStarts, RowStarts;
  int32_t FWidth = 0, FHeight = 0;
};

// Column widths frozen for a device resolution.
struct TQLTableStoredColWidths {
  int32_t ppxDevice = kQLScreenPixelsPerInch;
  int32_t TableWidth = 0;
  TQLIntegerList ColWidths;
};

class TQLTableItemInfo : public TQLFullLineItemInfo, public TQLSelfLayoutItem {
 public:
  TQLTableItemInfo(int32_t nRows, int32_t nCols, TCustomQLData* AMainQLData);
  explicit TQLTableItemInfo(TCustomQLData* AMainQLData) : TQLTableItemInfo(1, 1, AMainQLData) {}
  ~TQLTableItemInfo() override;

  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLTableItemInfo>(0, 0, FRows->FMainQLData);
  }
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  TCustomQLData* GetSubQLData(TCustomQLData* Current) override;

  TQLTableRows& Rows() { return *FRows; }
  const TQLTableRows& Rows() const { return *FRows; }
  TQLTableCellData* GetCell(int32_t Row, int32_t Col) const { return FRows->Cell(Row, Col); }
  int32_t GetRowCount() const { return FRows->Count(); }
  int32_t GetColCount() const { return FRows->GetColCount(); }
  TQLStyle* GetQLStyle() const;
  TCustomQLData* MainQLData() const { return FRows->FMainQLData; }
  void SetMainQLData(TCustomQLData* Data) { FRows->FMainQLData = Data; }
  // The position of a cell (-1, -1 when it is not in this table).
  bool GetCellPosition(const TQLTableCellData* Cell, int32_t& Row, int32_t& Col) const;

  // ---- editing (richtext/tables/edit). Bad indexes raise EQuilletError "Invalid row or
  // column index" before anything changes. In an editor's document the changes are recorded
  // for undo and the in-place editor is closed and reopened around them.
  void InsertRows(int32_t Index, int32_t Count, int32_t CopyIndex, bool Select = false);
  void InsertCols(int32_t Index, int32_t Count, int32_t CopyIndex, bool Select = false);
  void InsertRowsAbove(int32_t Count);
  void InsertRowsBelow(int32_t Count);
  void InsertColsLeft(int32_t Count);
  void InsertColsRight(int32_t Count);
  void DeleteRows(int32_t Index, int32_t Count, bool DecreaseHeight);
  void DeleteCols(int32_t Index, int32_t Count, bool DecreaseWidth);
  void DeleteSelectedRows();
  void DeleteSelectedCols();
  // Remove the rows (columns) whose every entry is null (they hold no cell of their own),
  // shrinking the spans that crossed them.
  void DeleteEmptyRows();
  void DeleteEmptyCols();
  // Both of the above: the empty rows, or with Cols the empty columns.
  void DeleteEmptyBands(bool Cols);
  bool CanMergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                     bool AllowMergeRC) const {
    return FRows->CanMergeCells(TopRow, LeftCol, ColSpan, RowSpan, AllowMergeRC);
  }
  bool MergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                  bool AllowMergeRC);
  bool CanMergeSelectedCells(bool AllowMergeRC);
  void MergeSelectedCells(bool AllowMergeRC);
  void UnmergeCells(int32_t TopRow, int32_t LeftCol, int32_t ColSpan, int32_t RowSpan,
                    bool UnmergeRows, bool UnmergeCols);
  void UnmergeSelectedCells(bool UnmergeRows, bool UnmergeCols);
  void SplitSelectedCellsVertically(int32_t ColCount);
  void SplitSelectedCellsHorizontally(int32_t RowCount);
  bool CanDeletePartiallySelected();
  void DeletePartiallySelected();
  // The cell reached from (Row, Col) in Dir, its main cell's position in NewRow, NewCol.
  bool GetCellTo(int32_t Row, int32_t Col, TQLCellDirection Dir, int32_t& NewRow, int32_t& NewCol,
                 bool Quiet, bool CanAddRow);
  bool RowEndsAllCells(int32_t ARow) const;
  // The table is placed into QLData (null: taken out of a document): it becomes the rows'
  // main document, is marked inserted (and in edit mode inside an editor's document), and
  // every cell without items gets an empty paragraph.
  void Inserting(TCustomQLData* QLData);
  // Marks the table for formatting from scratch.
  void Changed() { State.Include(qltsModified); }
  // Properties set by name, with undo in an editor's document ("BestWidth", "Color", ...);
  // ItemNo is unused here (the table is found through the record). Unknown names raise
  // EQuilletError.
  void ChangeCellIntProperty(int32_t ItemNo, const std::string& Name, int32_t Value, int32_t Row,
                             int32_t Col, bool AffectSize, bool AffectWidth);
  void ChangeTableIntProperty(const std::string& Name, int32_t Value, bool AffectSize,
                              bool AffectWidth);
  // A row's vertical alignment of its cells, page break before it, and keeping it on one
  // page. A value the row has already changes nothing; otherwise, while the table is inserted
  // in an editor, the change is one undo step (the row and its old value). A row outside the
  // table raises EQuilletError "Invalid row or column index".
  void SetRowVAlign(TQLCellVAlign Value, int32_t Row);
  void SetRowPageBreakBefore(bool Value, int32_t Row);
  void SetRowKeepTogether(bool Value, int32_t Row);
  void ChangeCellStrProperty(int32_t ItemNo, const std::string& Name, const std::u16string& Value,
                             int32_t Row, int32_t Col);
  // Copies Source's attributes to the cell at (Row, Col) (sizes divided by the divisors).
  void AssignCellAttributes(int32_t ItemNo, int32_t Row, int32_t Col,
                            const TQLTableCellData& Source, bool IncludeSize, int32_t DivColSpan,
                            int32_t DivRowSpan);
  // Applies a style change to the text of every cell (or of the selected ones) through a
  // temporary editor; UserData is the style or what the conversion handler receives.
  void ApplyStyleConversionToSubQLDatas(int32_t UserData, bool SelectedOnly,
                                        TQLEStyleConversionType ConvType);
  // Records for undo the content a caller filled into Count rows from Row: undo empties
  // those cells again (one empty paragraph in each cell's first styles), redo refills them.
  void DoAfterFillingRows(int32_t Row, int32_t Count);
  // The table was placed at (X, Y) of the main document's client area: the in-place editor
  // follows its cell.
  void AdjustInserted(int32_t X, int32_t Y);
  // Export runs (saving) suspend the mouse handling.
  void StartExport() { ++BusyCount; }
  void EndExport() { --BusyCount; }
  bool GetTableIntProperty(const std::string& Name, int32_t& Value) const;
  bool SetTableIntProperty(const std::string& Name, int32_t Value);

  // A deep copy: properties and every row and cell with its items (tables inside included).
  void Assign(const TCustomQLItemInfo& Source) override;
  std::unique_ptr<TQLTableRows> CloneRows() const;

  // ---- properties with undo (edit/QLTableProps.cpp). While the table is inserted in an
  // editor's document each change is one undo step; elsewhere the value is simply written.
  // The sides of the table's own border (of a cell's) that are drawn; values already set
  // change nothing. A cell outside the table raises EQuilletError.
  void SetTableVisibleBorders(bool Left, bool Top, bool Right, bool Bottom);
  void SetCellVisibleBorders(bool Left, bool Top, bool Right, bool Bottom, int32_t Row,
                             int32_t Col);
  // The table's (a cell's) background picture: a copy of Value, or none for null or an
  // empty picture. The same picture object again changes nothing.
  void SetBackgroundImage(const TGraphic* Value);
  void SetCellBackgroundImage(const TGraphic* Value, int32_t Row, int32_t Col);
  // How the table's background picture is laid out.
  void SetBackgroundStyle(TQLItemBackgroundStyle Value);
  // Both paddings at once; reading gives their mean, a half rounding to the even neighbour.
  TQLStyleLength GetCellPadding() const;
  void SetCellPadding(TQLStyleLength Value);
  // The table-level properties of Source (through the setters, so that an inserted table
  // records undo); cells, rows and visible borders stay.
  void AssignProperties(const TQLTableItemInfo& Source);

  // ---- the cells' documents seen from the table's document
  // The top of row Data (the table's height for an index beyond the rows).
  int32_t GetSoftPageBreakDY(int32_t Data) const override;
  // Style upkeep walks on into every cell's items.
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;
  void ChangeTextStyles(const TQLIntegerList* TextMapList, const TQLIntegerList* NewIndices,
                        TQLIntegerList* OldIndices, int32_t& Index) override;
  void ChangeParagraphStyles(const TQLIntegerList* ParaMapList, const TQLIntegerList* NewIndices,
                             TQLIntegerList* OldIndices, int32_t& Index) override;
  // Every cell's document and the table's lengths into Units (a percentage or automatic
  // width stays); no undo is recorded.
  void ConvertToDifferentUnits(TQLStyleUnits Units, TQLStyle& Style, bool Recursive) override;

  // ---- keyboard focus on items inside cells (links, controls)
  // The next (previous) item that takes the focus, from the focused cell on in reading order
  // (the first or last cell without one); tables in cells are walked into. False, the
  // focused cell forgotten, when no cell has one left.
  bool MoveFocus(bool GoForward, TCustomQLData*& TopLevelQLData, int32_t& TopLevelItemNo);
  // The focused cell's document lets its focused item go; no cell is focused afterwards.
  void ClearFocus();
  // The cell and item that hold Control take the focus; whether it was found.
  bool AdjustFocusToControl(const TQLWindowControl* Control, TCustomQLData*& TopLevelQLData,
                            int32_t& TopLevelItemNo);
  int32_t FocusedCellRow = -1, FocusedCellCol = -1;
  // The caret enters the table from its document: the in-place editor opens on the first
  // cell (qledLeft), the last (qledRight), or the cell of row 0 (the last row) under the
  // horizontal coordinate Coord, the caret then in its first (last) line at Coord. False for
  // a table without cells, without qltoEditing, or with no column at Coord.
  bool EnterItem(TQLEnterDirection From, int32_t Coord);
  // Arrow keys (Left, Up, Right, Down) move the far corner of a cell selection by one cell
  // while it stays inside the table; whether the key was taken (a cell selection exists).
  bool KeyDown(uint16_t Key, TShiftState Shift);

  // ---- cell selection
  void Select(int32_t StartRow, int32_t StartCol, int32_t RowOffs, int32_t ColOffs);
  void SelectRows(int32_t StartRow, int32_t Count);
  void SelectCols(int32_t StartCol, int32_t Count);
  void Deselect();
  void DeselectPartial() { Deselect(); }
  bool GetSelectionBounds(int32_t& StartRow, int32_t& StartCol, int32_t& RowOffs,
                          int32_t& ColOffs) const;
  bool GetNormalizedSelectionBounds(bool IncludeEditedCell, int32_t& TopRow, int32_t& LeftCol,
                                    int32_t& ColSpan, int32_t& RowSpan);
  bool GetExpandedSelectionBounds(bool IncludeEditedCell, int32_t& TopRow, int32_t& LeftCol,
                                  int32_t& ColSpan, int32_t& RowSpan);
  bool IsCellSelected(int32_t Row, int32_t Col);
  bool PartiallySelected() const { return State.Has(qltsSelExists); }
  bool StartSelecting(int32_t Row, int32_t Col, bool FromKeyboard);

  // ---- hit tests and mouse (coordinates relative to the table's top-left corner, pixels)
  bool GetCellAt(int32_t X, int32_t Y, int32_t& Row, int32_t& Col, bool IgnoreBorders);
  int32_t GetVerticalRuleNo(int32_t X, int32_t& MinX, int32_t& ZeroChangeX) const;
  int32_t GetHorizontalRuleNo(int32_t Y, int32_t& MinY, int32_t& ZeroChangeY) const;
  int32_t GetColAt(int32_t X) const;
  int32_t GetRowAt(int32_t Y) const;
  bool MouseMove(TShiftState Shift, int32_t X, int32_t Y, int32_t ItemNo, TCustomQLData* QLData);
  bool MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y, int32_t ItemNo,
                 TCustomQLData* QLData);
  bool MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y, int32_t ItemNo,
               TCustomQLData* QLData);
  void MouseLeave();
  void ResizeRow(int32_t Index, int32_t Height);
  void ResizeCol(int32_t Index, int32_t Width, bool Shift);
  // The position of the dragged rule line (clamped at DRMin), or -1 when no rule is dragged.
  int32_t DraggedRulePos() const;
  // Draws the dragged rule's line inverted, the table standing at (Left, Top) of Canvas, across
  // ClipRect (all of Canvas when it is empty); nothing while no rule is dragged, and nothing
  // on paper or into a metafile.
  void DrawDraggedRule(TCanvas& Canvas, TQLStyle& Style, int32_t Left, int32_t Top,
                       const TRect& ClipRect, TQLItemDrawStates DrawState, bool ForMetafile);

  // ---- in-place editor
  void CreateInplace(int32_t ItemNo, int32_t Row, int32_t Col, bool BuildJumps, bool CaretAtStart,
                     bool CaretAtEnd, bool SetTime, bool Unquestioning);
  void CloseInplaceEditor(bool UnassignChosen);
  void SaveInplace();
  void RestoreInplace();
  void UpdateStoredInplaceSelection();
  TQLTableInplaceEdit* GetEditedCell(int32_t& Row, int32_t& Col) const;
  bool OwnsInplaceEditor(const TQLTableInplaceEdit* AEditor) const {
    return AEditor && AEditor == FInplaceEditor.get();
  }
  // Called by the editor as it goes away: its undo steps join the main document's, and the
  // cell takes its items back.
  void InplaceDeleted(bool Clearing);
  // The steps recorded in the in-place editor become one step of the main document (a
  // TQLUndoCellModify), when recording; the editor starts a fresh list (none when
  // DestroyLists: it is going away).
  void MergeInplaceUndo(bool DestroyLists);
  // The main editor is about to undo or redo: the in-place editor's steps join its list.
  void FinalizeUndoGroup() { MergeInplaceUndo(false); }
  // The in-place editor's content changed: the table is measured again (formatted from
  // scratch when its minimum width changes what the document can hold), and the change is
  // passed on to the main editor.
  void InplaceChangeEx(bool ClearRedo);
  // The caret leaves the edited cell: the message for the editor's window, posted to it when
  // an editor with a window is open.
  TQLPostedMessage InplaceCaretGetOut(TQLGetOutDirection Direction, bool ShiftHeld);
  // The in-place editor's window handles a message posted to it (nothing when Editor is no
  // longer this table's editor): WM_QLINPLACELEAVE moves the editor to the cell reached in
  // the direction, the caret at the side it came from, or, without such a cell, puts the
  // main document's caret before or after the table (at the document's start or end for
  // qldTop, qldBottom); WM_QLINPLACEMOVE selects the edited cell and its neighbour towards
  // the arrow.
  void InplaceWindowMessage(TQLTableInplaceEdit* Editor, uint32_t Msg, int32_t Param);
  // Whether a cell's document holds the control as an item (tables inside included); the
  // first such cell in row order, and the item.
  bool OwnsControl(const TQLWindowControl* AControl) const;
  bool GetCellWhichOwnsControl(const TQLWindowControl* AControl, int32_t& ARow, int32_t& AItemNo,
                               int32_t& ACol) const;
  // The paddings or the vertical alignment changed: the editor is placed and formatted anew.
  void UpdateInplacePaddings() { State.Include(qltsFormatInplace); }
  void UpdateInplaceVAlign() { State.Include(qltsFormatInplace); }
  // Undo records of the table hold this; it expires with the table.
  std::weak_ptr<bool> LifeToken() const { return FAlive; }
  // Editing a cell may be refused (Automatic: asked by an operation, not by the user).
  std::function<bool(int32_t Row, int32_t Col, bool Automatic)> OnCellEditing;
  std::function<void(int32_t Row, int32_t Col, bool Clearing)> OnCellEndEdit;
  // A border is about to be drawn (the table's: Row = Col = -1; a cell's), on screen or in
  // print, in canvas coordinates. A handler that draws it itself clears DoDefault, and then
  // nothing more of that border (nor its grid lines) is drawn; it owns the canvas state it
  // changes.
  std::function<void(TQLTableItemInfo& Sender, TCanvas& Canvas, int32_t Left, int32_t Top,
                     int32_t Right, int32_t Bottom, TQLStyleLength Width, TColor LightColor,
                     TColor Color, TColor BackgroundColor, TQLTableBorderStyle Style,
                     bool Printing, const TQLBooleanRect& VisibleBorders, int32_t Row,
                     int32_t Col, bool& DoDefault)>
      OnDrawBorder;

  int32_t FSelStartRow = -1, FSelStartCol = -1, FSelRowOffs = 0, FSelColOffs = 0;
  bool FMakingSelection = false;
  bool FMouseCaptured = false;
  int32_t MouseRow = 0, MouseCol = 0;
  TQLTableCellData* FLastCellMovedAbove = nullptr;
  int32_t MyLeft = 0, MyTop = 0;
  int32_t BusyCount = 0;
  int32_t DRNo = -1, DRMin = -1, DRMax = -1, DRCoord = 0, DRDelta = 0, DRPos = 0;
  int32_t ChosenCellRow = -1, ChosenCellCol = -1;
  TQLTableInplaceParamStorage FStoredInplace;
  // The minimum widths of the table in its document and of the edited cell's content, as
  // last measured: a change in the editor that keeps them needs no full formatting.
  int32_t FMinWidthPlus = 0, FInplaceMinWidthPlus = 0;
  // The cursor the last mouse move asked for (0: arrow; 104, 105: row and column selection;
  // -14 horizontal and -15 vertical split).
  int32_t RequestedCursor = 0;

  // Properties.
  TColor GetColor(TQLTableColorProperty P) const { return FColors[P]; }
  void SetColor(TQLTableColorProperty P, TColor V) { FColors[P] = V; }
  static TColor GetDefaultColorValue(TQLTableColorProperty P);
  // Heading rows repeat on every page only when no merged cell crosses the line under
  // them: true when HeadingRowCount (clipped to the rows) is above 0 and every cell that
  // covers the last heading row ends there.
  bool CanUseHeadingRowCount() const;
  // Numbers the links of every cell (row by row, column by column, a table in a cell in its
  // place) from StartJumpNo on, which grows by their count. The cells take the main
  // document's first jump number, so that one numbering runs through the document and the
  // documents of its cells.
  void BuildJumps(int32_t& StartJumpNo);
  // The heading rows in force: HeadingRowCount clipped to the rows when usable, else 0.
  int32_t GetRealHeadingRowCount() const;
  // The colour a cell shows: its own, else row/column banding, else the table's.
  TColor GetCellColor(int32_t Row, int32_t Col, bool UseTableColor, bool UseParentBackground) const;

  // Layout.
  void OnDocWidthChange(int32_t DocWidth, TCanvas& Canvas, TCustomQLData& QLData,
                        bool NoCaching) override;
  int32_t GetLayoutWidth() const override { return Fmt.FWidth; }
  int32_t GetLayoutHeight() const override { return Fmt.FHeight; }
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad) const override;
  // The narrowest the table can be laid out (its cells' best widths included), measured on
  // Canvas; without a canvas the last formatting's width.
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data) override;
  int32_t CalcMinWidth(const TQLScreenAndDevice* Sad, TCanvas& Canvas, bool IncludeBestWidths);
  void FormatTable(int32_t DocWidth, TQLTableItemFormattingInfo& Info, TCanvas& Canvas,
                   bool NoCaching);
  // Whether every column has a cell starting in it, none carries a percentage and each has
  // an absolute width from a cell ending in it.
  bool HasFixedColumnWidths() const;
  // Binary form of the formatting (after the -1 marker): lists, size, every cell's box and
  // its own formatting. Loading checks every count against the bytes left; a failure leaves
  // the table unformatted and raises EQLDrawLinesError.
  void SaveFormattingToStream(TStream& Stream) const override;
  void LoadFormattingFromStream(TStream& Stream) override;

  // Painting.
  void PaintFullWidth(int32_t Left, int32_t Top, TCanvas& Canvas, TQLItemDrawStates State,
                      TQLStyleDrawing& Drawing, const TRect& ClipRect, bool ForMetafile) override;
  void DrawTable(int32_t Left, int32_t Top, TCanvas& Canvas, TQLItemDrawStates State,
                 TQLStyleDrawing& Drawing, const TQLTableItemFormattingInfo& Info,
                 const TRect& ClipRect, bool ForMetafile);
  // Row and Col name the cell whose border it is (-1 for the table's), BackgroundColor what
  // the border surrounds; OnDrawBorder is asked first.
  void DrawBorder(TCanvas& Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                  TQLStyleLength Width, TColor LightColor, TColor Color, TQLTableBorderStyle Style,
                  bool DrawGrid, bool Printing, const TQLBooleanRect& Visible, int32_t Row = -1,
                  int32_t Col = -1, TColor BackgroundColor = clNone);
  // A cell's background, its content (Content, drawn clipped to Box) and its border around
  // Box, the cell's box inside its border in canvas coordinates.
  // The rules between cells over the table's rectangle Table: vertical rules between the
  // columns of Info, horizontal rules above each box top in RowTops (the rows with a rule
  // above them, in canvas coordinates), the outermost ones as the table says (TopRule: the
  // outermost rule above the first row is drawn here). Nothing right of or below a non-empty
  // ClipRect is drawn.
  void DrawRules(TCanvas& Canvas, TQLStyle& S, const TQLTableItemFormattingInfo& Info,
                 const TRect& Table, const std::vector<int32_t>& RowTops, bool TopRule,
                 const TRect& ClipRect);
  void DrawCellBox(TQLTableCellData& Cell, int32_t Row, int32_t Col, const TRect& Box,
                   TCanvas& Canvas, TQLItemDrawStates State, TQLStyle& S,
                   const std::function<void()>& Content);

  // ---- printing (richtext/tables/print)
  // The table's draw item in the printable document QLData: a multi-part draw item holding a
  // printable copy of each cell, for the device of SaD. The caller owns it.
  std::unique_ptr<TQLDrawLineInfo> CreatePrintingDrawItem(TCustomPrintableQLData& QLData,
                                                          const TQLScreenAndDevice& SaD);
  // Draws part Part of the table's draw item DItemNo of QLData (-1: the table unsplit) with
  // the table's top-left corner at (X, Y).
  void Print(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Part, TCustomPrintableQLData& QLData,
             int32_t DItemNo, int32_t PageNo, bool ForMetafile);

  // What lies under a table (ItemBackgroundLayer 1) or under the cell being printed (2) in
  // Rect, for a printable document that paints the background of a see-through item itself:
  // the table's colour or picture laid out on FullRect, the table's full rectangle in the
  // same coordinates, then the printed cell's own colour or picture laid out on its box.
  // Layer 0 draws nothing; without AllowBitmaps only colours are drawn.
  // What an in-place editor of Cell shows behind its text when the cell itself has no opaque
  // colour: on a canvas whose (0, 0) is the cell's top-left corner (its content moved by the
  // vertical alignment), over the size of Rect, the background of the paragraph holding the
  // table (when the table's colour is none or see-through), then the part of the table's
  // picture under the cell, or the table's colour at its opacity.
  void DrawBackgroundUnderCell(TCanvas& Canvas, const TQLTableCellData& Cell, const TRect& Rect,
                               TQLGraphicInterface& GraphicInterface, bool AllowThumbnails);
  // Whether the table shows a see-through picture and no colour of its own.
  bool IsSemiTransparentBackground() const;
  void DrawBackgroundForPrinting(TCanvas& Canvas, const TRect& Rect, const TRect& FullRect,
                                 TQLColorMode ColorMode, int32_t ItemBackgroundLayer,
                                 TQLGraphicInterface& GraphicInterface, bool AllowBitmaps);
  // The cell whose printable copy is being drawn (-1: none) and its box relative to the
  // table's rectangle, in screen pixels.
  int32_t FPrintCellRow = -1, FPrintCellCol = -1;
  TRect FPrintCellRect{};

  // ---- native format (QLTableStreaming.cpp)
  // The grid, rows, cells and properties as one stored form; the rectangle form writes rows
  // TopRow.. and columns LeftCol.. only, a merged cell reaching into it once, cut to it.
  // A save or load while another runs on the table raises EQuilletError.
  void SaveToStream(TStream& Stream);
  void SaveRowsToStream(TStream& Stream, int32_t Index, int32_t Count, bool FragmentOnly);
  void SaveRectangleToStream(TStream& Stream, int32_t TopRow, int32_t LeftCol, int32_t RowCount,
                             int32_t ColCount, bool FragmentOnly);
  // Reads a stored form into the table (a fresh grid of the stored size when AllowReset and
  // StartRow = StartCol = 0, else into the existing grid from there). Raises EReadError for
  // anything malformed; the table then holds what was read until the fault.
  void LoadFromStream(TStream& Stream);
  void LoadFromStreamEx(TStream& Stream, int32_t StartRow, int32_t StartCol, bool AllowReset);
  // "colwidths": the stored column widths.
  bool SetExtraCustomProperty(const std::string& PropName, const std::u16string& Value) override;
  // The image file name property is the background's file name.
  bool SetExtraStrProperty(TQLExtraItemStrProperty Prop, const std::u16string& Value) override;
  bool GetExtraStrProperty(TQLExtraItemStrProperty Prop, std::u16string& Value) const override;

  // Binary search in an ascending list of starts: the last entry at or before Value.
  static int32_t FindIndexBefore(int32_t Value, const TQLIntegerList& List);

  TQLStyleLength CellVSpacing = 2, CellHSpacing = 2;
  TQLStyleLength CellHPadding = 1, CellVPadding = 1;
  TQLStyleLength BorderWidth = 0;
  TQLHTMLLength BestWidth = 0;
  int32_t RowBandSize = 1, ColBandSize = 1, HeadingRowCount = 0;
  TQLStyleLength CellBorderWidth = 0;
  TQLStyleLength HRuleWidth = 0, VRuleWidth = 0;
  TQLStyleLength BorderHSpacing = 2, BorderVSpacing = 2;
  TQLTableBorderStyle BorderStyle = qltbRaised;
  TQLTableBorderStyle CellBorderStyle = qltbLowered;
  bool HOutermostRule = false, VOutermostRule = false;
  TQLTableOptions Options{qltoEditing, qltoRowSizing, qltoColSizing, qltoRowSelect, qltoColSelect};
  TQLTablePrintOptions PrintOptions{qltoHalftoneBorders, qltoRowsSplit};
  TQLTableStates State{qltsJustCreated};
  std::u16string TextRowSeparator = u"\r\n", TextColSeparator = u"\r\n";
  std::u16string BackgroundImageFileName;
  TQLBooleanRect VisibleBorders{true};
  std::unique_ptr<TQLTableStoredColWidths> StoredColWidths;
  TQLOpacity Opacity = kQLOpaque;
  // The background picture (null: none) and how it is laid out.
  std::unique_ptr<TGraphic> BackgroundImage;
  TQLItemBackgroundStyle BackgroundStyle = qlbsColor;
  // The parameters of the save or load running on the table; null at all other times.
  TQLTableStreamSaveInfo* FStreamSaveInfo = nullptr;
  int32_t MyClientLeft = 0, MyClientTop = 0;
  TQLTableItemFormattingInfo Fmt;
  // The device record in force while formatting for a device; null: screen pixels.
  const TQLScreenAndDevice* cursad = nullptr;
  // While a page is printed: the printable document's colour mode, which background colours
  // pass through (grey, or white for black-and-white printing).
  TQLColorMode FPrintColorMode = qlcmColor;
  // While a page is printed: paints a cell's content with the page's numbers in its page
  // fields (the cell, the canvas, and the offsets of the cell's content on the canvas). Null:
  // cells paint as on screen.
  const std::function<void(TQLTableCellData& Cell, TCanvas& Canvas, int32_t XOffs, int32_t YOffs,
                           int32_t AreaWidth, bool ForMetafile)>* PrintCellContent = nullptr;

 private:
  struct TLengths;
  TLengths Convert() const;
  void UpdateCellXCoords(TQLTableItemFormattingInfo& Info, const TLengths& L, TCanvas& Canvas);
  void UpdateRowHeights(TQLTableItemFormattingInfo& Info, const TLengths& L);
  void UpdateCellYCoords(TQLTableItemFormattingInfo& Info, const TLengths& L);
  void FormatVerticalCells(const TLengths& L, TCanvas& Canvas);
  void DrawCell(TQLTableCellData& Cell, int32_t Row, int32_t Col, int32_t X, int32_t Y,
                TCanvas& Canvas, TQLItemDrawStates State, TQLStyleDrawing& Drawing,
                bool ForMetafile);

  // Marks every cell's document as completely selected or not after a selection change.
  void MarkSelectedCells();
  bool InsideEditor() const;
  bool Recording() const;
  // Runs Work as a grid change: closes the editor, records for undo while recording, as one
  // step of Kind, the band of rows (Cols: columns) First..Last - 1 that Work changes, widened
  // past merged cells, and marks the table changed, also when Work fails.
  void EditBracket(uint8_t Kind, bool Cols, int32_t First, int32_t Last,
                   const std::function<void()>& Work);
  // The same for a change that may reach any row.
  void EditBracket(uint8_t Kind, const std::function<void()>& Work) {
    EditBracket(Kind, false, 0, GetRowCount(), Work);
  }
  // Inserts Count rows (Cols: columns) before Index, copying the properties of CopyIndex.
  void InsertBand(bool Cols, int32_t Index, int32_t Count, int32_t CopyIndex, bool Select);
  // Deletes Count rows (Cols: columns) from Index and reopens the editor near the edited cell.
  void DeleteBand(bool Cols, int32_t Index, int32_t Count, bool DecreaseSize);
  // Inserts before (After: after) the selection, or beeps without one.
  void InsertBandBySelection(bool Cols, bool After, int32_t Count);

  std::unique_ptr<TQLTableRows> FRows;
  std::array<TColor, kQLTableColorCount> FColors;
  std::unique_ptr<TQLTableInplaceEdit> FInplaceEditor;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The row's table.
inline TCustomQLItemInfo* TQLTableRow::GetParentItem() const { return FRows ? FRows->FTable : nullptr; }

// Points every table and every note body among Data's items at Data as its document: items
// moved from one document into another (merged cells, collected cell content) take their
// tables and notes along, which would otherwise ask the document they left.
void QLAdoptTables(TCustomQLData& Data);

// Fills R with Color at an opacity (kQLOpaque: solid, 0: nothing).
void QLTableFillArea(TCanvas& Canvas, TQLGraphicInterface& GI, const TRect& R, TColor Color,
                     int32_t Opacity);
// Paints the part Area of a background picture (Image, laid out by Style on Full) over
// Color at Opacity. Printing (Sad given) scales the picture to the device and prints it as
// the page needs; otherwise it is drawn as on screen. The picture stays with the caller.
void QLTablePaintBackground(TCanvas& Canvas, TQLGraphicInterface& GI, const TRect& Area,
                            const TRect& Full, std::unique_ptr<TGraphic>& Image,
                            TQLItemBackgroundStyle Style, TColor Color, int32_t Opacity,
                            const TQLScreenAndDevice* Sad);

// Runs Paint, which draws Cell's content unturned with its top-left corner at (ContentLeft,
// ContentTop), through the cell's rotation into the content box of Width by Height there,
// aligned as the cell says. The canvas's transform is put back afterwards, also on failure.
void QLPaintCellContentTurned(TQLTableCellData& Cell, TCanvas& Canvas, TQLGraphicInterface& GI,
                              int32_t ContentLeft, int32_t ContentTop, int32_t Width,
                              int32_t Height, const std::function<void()>& Paint);

// Start-up and shut-down of the table module: the table class enters the item type registry
// as type -60 (registering it again changes nothing) and leaves it.
void QLTableStartUp();
void QLTableShutDown();

}  // namespace vellumo::rtf
