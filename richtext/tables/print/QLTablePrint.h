// A table cut into parts across printed pages. Each part shows the table's outer border, the
// heading rows (repeated on every part) and a run of body rows; a row too tall for the rest of
// a page is itself cut, every cell of it continuing its own content on the next part.
//
// TQLTablePrintInfo is the table's printing draw item: pagination calls InitSplit, then
// CanSplitFirst when the table does not start the page, then SplitAt once per page until it
// answers false. Each cell's content is paged through a TQLTableCellPages, the printable
// copy of the cell, which the page side provides (a printable document paged by the page
// formatter); the table only asks it for its next page, whether it is finished and where
// its content ended.
//
// All lengths are device pixels of the printing run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "richtext/model/routines/QLFuncs.h"
#include "richtext/pages/QLMultiDrawItem.h"
#include "richtext/tables/QLTable.h"

namespace vellumo::rtf {

// The printable copy of one cell's content, paged one page per table part.
class TQLTableCellPages {
 public:
  virtual ~TQLTableCellPages() = default;
  // Formats the next page of the content into at most AMaxHeight pixels; false (and nothing
  // done) when the content is already finished. A page always takes some content, so paging
  // ends. When the content ends on the page, EndAt gives its bottom on that page.
  virtual bool FormatNextPage(int32_t& AMaxHeight) = 0;
  virtual bool Finished() const = 0;
  // Number of pages formatted so far (0: none).
  virtual int32_t CurPageNo() const = 0;
  bool HasPages() const { return CurPageNo() > 0; }
  virtual int32_t EndAt() const = 0;
  // Height of the whole content, and of its page PageNo (from 1) once formatted.
  virtual int32_t DocumentHeight() const = 0;
  virtual int32_t PageHeight(int32_t PageNo) const = 0;
  // Takes the last page back (the first page: back to no pages), or all of them.
  virtual void UnformatLastPage() = 0;
  virtual void ResetPages() = 0;
  // Takes back a trial first page made only to measure the content. A copy may keep it
  // aside and answer as if it had no pages, so that a first page asked for next with the
  // same height (or, when the trial held all the content, with more room) costs nothing:
  // a cell holding nested tables would otherwise page each level twice per level above it.
  virtual void TakeBackTrial() { ResetPages(); }
  // Whether the content's start can stand in Height pixels (all of it for a kept-together
  // cell); FirstOnPage lets the first piece stand whatever its height.
  virtual bool CanPlaceFirstPageHere(int32_t& Height, bool FirstOnPage) = 0;
  // The printable document behind the copy, and the page of it that shows an item position
  // (page 1 for copies that are no documents).
  virtual TCustomPrintableQLData* Printable() { return nullptr; }
  virtual bool GetPageNo(int32_t /*ItemNo*/, int32_t /*OffsInItem*/, int32_t& PageNo) {
    PageNo = 1;
    return true;
  }
  // Draws page PageNo (from 1) of the content with its top-left corner at (X, Y) of Canvas,
  // on page GlobalPageNo of the printout.
  virtual void DrawPageAt(int32_t /*PageNo*/, int32_t /*X*/, int32_t /*Y*/, TCanvas& /*Canvas*/,
                          bool /*ForMetafile*/, int32_t /*GlobalPageNo*/) {}
};

class TQLTablePrintInfo;

// One part of the table: one page's slice (Height: last row start plus the room below it).
class TQLTablePrintPart : public TQLMultiDrawItemPart {
 public:
  using TCutLine = std::vector<int32_t>;
  explicit TQLTablePrintPart(TQLDrawLineInfo* AOwner = nullptr) : TQLMultiDrawItemPart(AOwner) {}

  // A cell starting at entry Index and spanning RowSpan rows of the part needs Height below
  // that entry's start.
  void UpdateRowStarts(int32_t Index, int32_t RowSpan, int32_t Height, int32_t& MaxRowStart);
  // The first row of the part.
  int32_t GetSoftPageBreakInfo() const override {
    return FRowIndices.empty() ? -1 : FRowIndices[0];
  }
  // Whether some cell continues here from the middle of its content.
  bool IsComplexSoftPageBreak() const;
  bool IsComplexSoftPageBreak(const TQLDrawLineInfo* /*DrawItem*/) const override {
    return IsComplexSoftPageBreak();
  }
  int32_t FirstRow() const { return FRowIndices.empty() ? -1 : FRowIndices[0]; }
  int32_t LastRow() const {
    return FRowIndices.size() < 2 ? -1 : FRowIndices[FRowIndices.size() - 2];
  }

  // Per column, for the first row of the part (top) and of the next part (bottom): 0 nothing
  // left to show, 1 the cell begins here, k >= 2 the cell continues with its own page k.
  // Null: every cell begins at the row boundary.
  std::unique_ptr<TCutLine> FTableTopCutLine, FTableBottomCutLine;
  // Tops of the rows of the part in the table's coordinates, ending with the bottom of the
  // last row; the row that starts at each entry (the last one: the next row, or the cut row
  // again).
  std::vector<int32_t> FRowStarts, FRowIndices;
  bool FRowFinished = true;
  int32_t FHeadingHeight = 0;
};

// The table's printing draw item in a printable document. Parts live in FPartsList; while the
// table continues on a further page the list ends with a null placeholder.
class TQLTablePrintInfo : public TQLMultiDrawItemInfo {
 public:
  using TQLMultiDrawItemInfo::CanSplitFirst;
  using TQLMultiDrawItemInfo::GetLocalPageNoFor;
  using TQLMultiDrawItemInfo::GetPartNo;
  using TQLMultiDrawItemInfo::GetPrintableQLDataFor;
  using TQLMultiDrawItemInfo::InitSplit;
  using TQLMultiDrawItemInfo::ResetPages;
  using TQLMultiDrawItemInfo::SplitAt;
  using TQLMultiDrawItemInfo::UnformatLastPage;
  // Makes the printable copy of the cell at (Row, Col); may answer null (nothing to page).
  using TCellPagesFactory = std::function<std::unique_ptr<TQLTableCellPages>(
      TQLTableCellData& Cell, int32_t Row, int32_t Col)>;

  // Records the heading-row count and makes a printable copy of every cell.
  TQLTablePrintInfo(TQLTableItemInfo& ATable, const TQLScreenAndDevice& ASad,
                    const TCellPagesFactory& MakeCopy);

  // Lays the table out for the device into Fmt (the table's own screen layout stays).
  void Format(int32_t DocWidth, TCanvas& Canvas);

  // ---- splitting protocol
  bool InitSplit(bool IgnorePageBreaks);
  bool CanSplitFirst(int32_t Y, bool FirstOnPage);
  // Makes the part for a page on which Y pixels are left for the table; true when the table
  // continues on a further page.
  bool SplitAt(int32_t Y, bool FirstOnPage, int32_t& MaxHeight, bool IgnorePageBreaks);
  void ResetPages();
  // Takes the last part back: the previous part gets its bottom cut line back, and every copy
  // that the part paged steps back, so splitting again repeats and skips nothing.
  void UnformatLastPage();

  // ---- the same as pagination drives it. The footnotes referenced in the cells a part shows
  // go to the page's list with the part (each once, also under heading rows shown again), and
  // leave it with the part.
  bool InitSplit(const TQLScreenAndDevice& /*SaD*/, bool IgnorePageBreaks) override {
    return InitSplit(IgnorePageBreaks);
  }
  bool CanSplitFirst(int32_t Y, const TQLScreenAndDevice& /*SaD*/, bool FirstOnPage,
                     bool /*PageHasFootnotes*/, bool /*FootnotesChangeHeight*/,
                     bool /*IgnorePageBreaks*/) override {
    return CanSplitFirst(Y, FirstOnPage);
  }
  bool SplitAt(int32_t Y, const TQLScreenAndDevice& SaD, bool FirstOnPage,
               TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& MaxHeight,
               bool FootnotesChangeHeight, bool IgnorePageBreaks) override;
  void ResetPages(TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& Released,
                  bool FootnotesChangeHeight) override;
  void UnformatLastPage(TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& Released,
                        bool FootnotesChangeHeight) override;
  // The table stands whole on a page: the footnotes of all its cells go to the page.
  void AddAllFootnotes(TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& Height,
                       bool FootnotesChangeHeight) override;
  // The part that shows an item position of a cell's document (the cell or its copy).
  bool GetPartNo(TCustomQLData* QLData, int32_t ItemNo, int32_t OffsInItem, int32_t& PartNo,
                 int32_t& LocalPageNo, int32_t& LocalPageCount,
                 TCustomPrintableQLData*& PtQLData) override;
  // Draws part Part (-1: the whole table) with the table's top-left corner at (X, Y).
  bool PrintPart(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Part,
                 TCustomPrintableQLData& QLData, int32_t DItemNo, int32_t PageNo,
                 bool ForMetafile) override;
  // The box of the cell at (Row, Col) (its own position) on part Part, relative to the
  // table's top-left corner, and the page of the cell's content the part shows there (0:
  // nothing); false when the part does not show the cell.
  bool CellBoxOnPart(int32_t Row, int32_t Col, int32_t Part, TRect& Box, int32_t& CellPage) const;
  // The cell rectangles on part Part (-1: the table unsplit), relative to the table's
  // top-left corner: the box inside the border, the content inside the padding, and the
  // document point of the cell's page that lands on the content's corner.
  bool GetCellCoords(int32_t Row, int32_t Col, int32_t Part, TRect& InnerCoords, TRect& OuterCoords,
                     TPoint& Origin) const;

  // A cell's content or its copy on part Part: the cell's rectangles, and the copy when it
  // prints the cell, else the cell's own content.
  bool GetNestedDocCoords(TCustomQLData* SubDoc, int32_t Part, TRect& Inner, TRect& Outer,
                          TCustomQLFormattedData*& Printed, TPoint& Origin) override;

  // ---- cells on parts
  // The part that shows page CellPageNo (from 1) of the cell at (Row, Col): -1 without parts.
  // LocalPageCount is the number of parts showing a heading cell. False for a heading cell
  // shown on no part.
  bool GetPartNo(int32_t Row, int32_t Col, int32_t CellPageNo, int32_t& PartNo,
                 int32_t& LocalPageCount) const;
  // The page of the cell's content that part Part shows.
  int32_t GetLocalPageNoFor(int32_t Row, int32_t Col, int32_t Part) const;
  TQLTableCellPages* GetPrintableQLDataFor(int32_t Row, int32_t Col) const;

  int32_t PartCount() const { return FPartsList.Count(); }
  // Null for the placeholder that ends the list while the table continues.
  TQLTablePrintPart* Part(int32_t Index) const {
    return static_cast<TQLTablePrintPart*>(FPartsList[Index]);
  }

  TQLScreenAndDevice sad;
  // The printable document that holds the table (its footnote documents).
  TCustomPrintableQLData* FQLData = nullptr;
  TQLTableItemInfo& FTable;
  int32_t FHeadingRowCount;
  TQLTableItemFormattingInfo Fmt;

 private:
  struct TMeasures;
  TMeasures Measures() const;
  int32_t ConvY(TQLStyleLength V) const;
  int32_t MeasureCell(const TMeasures& M, int32_t MRow, int32_t MCol, int32_t Cut, int32_t K,
                      bool FirstOnPage, int32_t A, bool& RowFinished);
  void FormatFirstPages(const TQLTablePrintPart& Q, int32_t FromRow, int32_t ToRow);
  TQLTableCellPages* Copy(int32_t Row, int32_t Col) const;

  // The footnote documents of the cells that part Part shows (-1: the whole table), in
  // document order.
  std::vector<TQLFootnotePtblQLData*> PartFootnotes(int32_t Part) const;
  // The same for a table nested in a cell's copy (which keeps no notes of its own): adds to
  // Out what is not there yet.
  void CollectPartFootnotes(int32_t Part, std::vector<TQLFootnotePtblQLData*>& Out,
                            int32_t Depth) const;
  void AddPartFootnotes(int32_t Part, TQLFootnoteRefListPtr& List, int32_t& Height,
                        bool FootnotesChangeHeight);
  // Takes the footnotes added with parts From and later out of List again.
  void RemoveFootnotes(int32_t From, TQLFootnoteRefListPtr& List, int32_t& Released,
                       bool FootnotesChangeHeight);

  std::vector<std::unique_ptr<TQLTableCellPages>> FCopies;  // row-major, null where no cell
  // The footnote documents this table put on pages, with the part that put them (-1: whole).
  std::vector<std::pair<int32_t, TQLFootnotePtblQLData*>> FNotes;
};

}  // namespace vellumo::rtf
