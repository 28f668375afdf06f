// Tables: cells with their content, rows, the grid with spans, column widths from fixed,
// percent and automatic cells, row heights with vertical alignment, and painting with
// backgrounds, borders and page breaks between rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "html/model/Sections.h"

namespace vellumo::html {

// One table cell: its content and box.
class TCellObj {
 public:
  TCellObj(TSectionList* Master, AlignmentType AVAlign, const TAttributeList* Attr,
           const TProperties& Prop);
  TCellObj(const TCellObj& T, TSectionList* AMasterList);

  std::unique_ptr<TCellBasic> Cell;
  int32_t ColSpan = 1, RowSpan = 1;
  int32_t WidthAttr = 0;  // pixels, or percent when AsPercent; 0 for none
  bool AsPercent = false;
  int32_t HeightAttr = 0;
  int32_t HeightPercent = 0;  // HEIGHT as a percentage of the table's height, 0 for none
  AlignmentType VAlign = AMiddle;
  TColor BkColor = NoColor;
  std::string BackgroundURL;
  PtPositionRec BgPos;  // where the picture starts in the cell's box, and its repeat
  // The cell's own link (HREF and TARGET) and hint (TITLE): the link of the cell's box
  // where no link of its content lies under the point.
  std::string Url, Target, Title;
  bool NoWrap = false;
  // The cell's CSS box, sides in the order top, right, bottom, left. A padding of -1 was
  // not set (or given as a percentage) and takes the table's CELLPADDING; border widths
  // count only with a border style.
  int32_t Pad[4] = {-1, -1, -1, -1};
  int32_t Brd[4] = {0, 0, 0, 0};
  BorderStyleType BorderStyle = bssNone;  // bssNone: no CSS border on the cell
  BorderStyleType BrdStyle[4] = {bssNone, bssNone, bssNone, bssNone};
  TColor BrdColor[4] = {clBlack, clBlack, clBlack, clBlack};
  // Page-break properties of the cell; its row takes them over.
  bool BreakBefore = false, BreakAfter = false, KeepIntact = false;
  // Padding plus border across and down (valid after PrepareCell).
  int32_t HzSpace() const { return Pad[3] + Brd[3] + Brd[1] + Pad[1]; }
  int32_t VrSpace() const { return Pad[0] + Brd[0] + Brd[2] + Pad[2]; }
  // The table's defaults for what the cell's style left open: CELLPADDING for unset
  // paddings, and a one-pixel frame in a table with a border when the cell has no CSS
  // border of its own.
  void PrepareCell(int32_t CellPadding, bool TableHasBorder);

 private:
  void ReadAttributes(const TAttributeList& Attrs);
  void ReadStyle(const TProperties& Prop);

 public:
  // Layout results (relative to the table's left and top).
  int32_t Col = 0, Row = 0, X = 0, Y = 0, Wd = 0, Ht = 0, ContentHt = 0, YOffset = 0;
  int32_t MinW = 0, MaxW = 0;
  IndentManager IMgr;

  // Spans are kept within sane limits: zero or negative spans count as one.
  static constexpr int32_t MaxColSpan = 1000, MaxRowSpan = 65534;
};

enum TRowType { rtHead = 0, rtBody = 1, rtFoot = 2 };

// One table row.
class TCellList {
 public:
  TCellList(const TAttributeList* Attr, const TProperties& Prop);
  TCellList(const TCellList& T, TSectionList* AMasterList);
  std::vector<std::unique_ptr<TCellObj>> Cells;
  TColor BkColor = NoColor;
  std::string BackgroundURL;  // BACKGROUND or background-image of the row
  PtPositionRec BgPos;        // where the row's picture starts in each cell's box
  TRowType RowType = rtBody;
  // HEIGHT of the row in pixels, or in percent of the table's height.
  int32_t SpecRowHeight = 0, SpecRowHeightPercent = 0;
  // Page-break properties of the row or of any of its cells.
  bool BreakBefore = false, BreakAfter = false, KeepIntact = false;
  int32_t Top = 0, Height = 0;  // layout results
  // Appends a cell: its page-break flags and the row's HEIGHT pass between them.
  void Add(std::unique_ptr<TCellObj> Cell);
};

// A table: the grid and its layout. It is the one section of its table block.
class THtTable : public TSectionBase {
 public:
  THtTable(TSectionList* Master, const TAttributeList& Attr, const TProperties& Prop);
  THtTable(const THtTable& T, TSectionList* AMasterList);

  std::vector<std::unique_ptr<TCellList>> Rows;
  int32_t Border = 0, CellPadding = 1, CellSpacing = 2;
  TColor BkColor = NoColor, BorderColor = NoColor;
  int32_t WidthAttr = 0;  // pixels, or percent when AsPercent
  bool AsPercent = false;
  int32_t HeightAttr = 0, HeightPercent = 0;  // HEIGHT: pixels, or percent of the room
  JustifyType Align = NoJustify;
  TColor BorderColorLight = NoColor, BorderColorDark = NoColor;
  std::string BackgroundURL;  // BACKGROUND: tiled under every cell that has none of its own
  // Layout results.
  int32_t NumCols = 0, TableWidth = 0, TableHeight = 0;
  std::vector<int32_t> ColWidths, ColX;

  // Columns from COL and COLGROUP: width (pixels, or percent when AsPercent), horizontal
  // alignment text and vertical alignment, one entry per column.
  struct TColObj {
    int32_t colWidth = 0;
    bool colAsPercent = false;
    std::string colAlign;
    AlignmentType colVAlign = ANone;
  };
  std::vector<TColObj> ColInfo;
  void DoColumns(int32_t Width, bool AsPercent, AlignmentType VAlign, const std::string& Align);

  // Most columns a table is laid out with; cells past them are dropped.
  static constexpr int32_t MaxCols = 1000;
  // Rows and cells past these are read but not kept (a hostile table stays bounded).
  static constexpr size_t MaxRows = 200000, MaxCells = 1000000;

  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) override;
  int32_t DrawLogic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t XRef, int32_t YRef,
                    int32_t AWidth, int32_t AHeight, int32_t BlHt, IndentManager& IMgr,
                    int32_t& MaxWidth, int32_t& Curs) override;
  int32_t Draw1(TCanvas& Canvas, const TRect& ARect, IndentManager& IMgr, int32_t X, int32_t XRef,
                int32_t YRef) override;
  void GetText(std::u16string& Out) const override;

  // Paged output of a table with head rows (THEAD as its first rows) and a body: the head
  // is drawn again at the top of every page the table continues on.
  // The number of leading head rows, 0 when the table has none or no row follows them.
  int32_t HeadRowCount() const;
  // The height of the table's top border and head rows (0 without a head).
  int32_t HeadPartHeight() const;
  // Whether a page ending at document y PageEnd cuts the table below its first body row,
  // so that some of the body is left for the next page.
  bool BodyContinuesPast(int32_t PageEnd) const;
  // Draws the table's top border and head rows with their top at window y PageY.
  void DrawHead(TCanvas& Canvas, const TRect& ARect, int32_t PageY, int32_t XRef, int32_t YRef);
  // Foot rows (TFOOT, read as the last rows) of a table that also has body rows: on every
  // page where the body is cut they are drawn at the foot of the page's part of the table.
  // The number of trailing foot rows, 0 when the table has none or no body row.
  int32_t FootRowCount() const;
  // The height of the foot rows with the spacing above them and the bottom border.
  int32_t FootPartHeight() const;
  // Draws the foot rows and the bottom border with their top at window y PageY.
  void DrawFoot(TCanvas& Canvas, const TRect& ARect, int32_t PageY, int32_t XRef, int32_t YRef);

  // Places the cells on the grid (spans, occupancy) and sets NumCols.
  void BuildGrid();
  // The column widths for a table of the given outer width (never less than its minimum).
  std::vector<int32_t> FindColumnWidths(TCanvas& Canvas, int32_t TableW);
  // The outer width the table takes in a room of AWidth: its WIDTH (pixels or percent of
  // the room), else its widest natural width when that fits, never below its minimum.
  int32_t WidthFor(TCanvas& Canvas, int32_t AWidth);
  int32_t CellCount() const;
  // The cell whose box holds a document point of the laid-out table (not its nested tables'
  // cells); null for none.
  const TCellObj* CellAt(int32_t X, int32_t Y) const;
  // The box of one of its cells in document pixels, as CellAt finds it.
  TRect CellBox(const TCellObj& C) const {
    return TRect{FLayoutX + C.X, YDraw + C.Y, FLayoutX + C.X + C.Wd, YDraw + C.Y + C.Ht};
  }
  // The width that is not the columns': spacing between and around them, and the border.
  int64_t AroundColumns() const;

 private:
  bool FGridBuilt = false;
  int32_t FLayoutX = 0;
  int32_t FDrawX = 0;              // x of the last draw
  mutable int32_t FHeadRows = -1;  // HeadRowCount, once counted
  mutable int32_t FFootRows = -1;  // FootRowCount, once counted
  int32_t FMin = -1, FMax = -1;
  // Per row, from the last layout: the lowest bottom (from the table's top) of any cell of
  // that row or of the rows above it, so that a page finds its first row by a search.
  std::vector<int32_t> FReach;
  // The first row below which every row may concern a page whose top is at document y
  // PageTop (the rows above it end above it, their spanning cells too).
  int32_t FirstRowReaching(int32_t PageTop) const;
  std::vector<int32_t> FColMin, FColMax, FColPct, FColFixed;
  void Measure(TCanvas& Canvas);
  // Draws the cells of one row of a table whose top is at window y Top.
  void DrawRow(TCanvas& Canvas, const TRect& ARect, TCellList& Row, int32_t X, int32_t Top,
               int32_t XRef, int32_t YRef);
  // The height from the top of row R to the bottom of the lowest cell that starts in it
  // (the row with the rows its cells span down into).
  int32_t RowSpanHeight(int32_t R) const;
  int32_t Frame() const { return Border > 0 ? 1 : 0; }  // each cell's own frame
  // A frame of width W around R in the table's border colours: raised (the table's outer
  // frame: light above and left) or sunken (a cell's: dark above and left). Edges can be
  // left out where a part of the table is drawn on its own.
  void DrawFrame(TCanvas& Canvas, const TRect& R, int32_t W, bool Raised, bool TopEdge = true,
                 bool BottomEdge = true) const;
  // Draws rows [First, End) as a strip of the table from table y StripTop to StripBottom,
  // placed with its top at window y PageY, with the side borders (and the top or bottom
  // border where the strip reaches the table's top or bottom).
  void DrawStrip(TCanvas& Canvas, const TRect& ARect, int32_t First, int32_t End, int32_t StripTop,
                 int32_t StripBottom, int32_t PageY, int32_t XRef, int32_t YRef);
};

// The block of a table: margins, alignment and floating; its cell holds the table.
class TTableBlock : public TBlock {
 public:
  TTableBlock(TSectionList* Master, const TProperties& Prop, TCellBasic* AnOwnerCell,
              THtTable* ATable, const TAttributeList* TableAttr);
  TTableBlock(const TTableBlock& T, TSectionList* AMasterList);
  THtTable* Table = nullptr;  // the one section of the block's cell
  std::unique_ptr<TSectionBase> CreateCopy(TSectionList* AMasterList) const override;
  int32_t FindWidth(TCanvas& Canvas, int32_t AWidth, int32_t AHeight, int AutoCount) override;
  void MinMaxWidth(TCanvas& Canvas, int32_t& Min, int32_t& Max) override;
};

}  // namespace vellumo::html
