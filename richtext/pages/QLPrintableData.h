// Printable documents and pagination.
//
// A printable document is the formatted document of a hidden printable viewer. Pagination cuts
// it, already broken into lines of draw items, into pages, one page per FormatNextPage call,
// without measuring text again: at line starts, honouring forced page breaks, keep-lines-
// together, keep-with-next, widow/orphan control, the document-wide keep-together switch,
// floating objects and items that may be split across pages (multi-part draw items).
//
// Classes:
//   TCustomPrintableQLData      the hooks that page drawing calls, with neutral answers
//   TCustomMultiPagePtblQLData  the page collection and the page loop
//   TCustomMainPtblQLData       the document of a printable viewer: printer canvas, margins
// All lengths are device pixels of the printer canvas in document coordinates (a draw item's
// Top is its distance from the top of the document, top margin included). Document positions
// are 64-bit (a long document passes the 32-bit range); lengths within a page are 32-bit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/pages/QLMultiDrawItem.h"

namespace vellumo::rtf {

class TCustomQLPageNumberItemInfo;
class TQLControlItemInfo;

enum TQLPrintingStep : uint8_t { qlpsStarting, qlpsProceeding, qlpsFinished };

// One page: where it begins in the document and how much it holds.
class TQLPageInfo {
 public:
  // Copies the five numbers and makes a new footnote list with the same documents.
  void Assign(const TQLPageInfo& Source);

  int64_t StartY = 0;           // document Y at which the page begins
  int32_t StartDrawItemNo = 0;  // first draw item on the page
  int32_t StartPart = 0;        // 0, or k >= 1: the page starts with part k of a split item
  int64_t StartY2 = 0;          // origin of the draw items after that part
  int32_t DocumentHeight = 0;   // height of the page's content
  TQLFootnoteRefListPtr FootnoteQLDataList;  // footnotes shown on the page (owned list)
};

// Pages in order; page N is entry N - 1.
class TQLPageCollection {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError outside the collection.
  TQLPageInfo& operator[](int32_t Index) const;
  TQLPageInfo& Add();
  TQLPageInfo& Last() const { return *FItems.back(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TQLPageInfo>> FItems;
};

// Gives draw item DItemNo of Data the width NewWidth and moves the other draw items of its line
// as the paragraph's alignment asks, without formatting again. A justified line takes the
// difference from its stretched spaces as far as they go.
void QLChangeDItemWidth(TCustomQLFormattedData& Data, int32_t DItemNo, int32_t NewWidth);
// Page fields among draw items First..Last of Data take the width of the text they show on the
// page numbered DispPageNo of PageCount pages, measured on Canvas as the line breaker measures
// (lines were laid out with a placeholder number). The documents inside split items (table
// cells) measure their own fields when they are drawn.
void QLAdjustItemsPrintingWidth(TCustomQLFormattedData& Data, TCanvas& Canvas,
                                int32_t FirstDrawItemNo, int32_t LastDrawItemNo, int32_t DispPageNo,
                                int32_t PageCount);

// Sets Opt for drawing Data on a page canvas: print mode (ForMetafile for a metafile page),
// and Data's margins (screen pixels) at the canvas's resolution, with its area width.
void QLSetPagePaintOptions(TQLPaintOptions& Opt, TQLControlData& Data, TCanvas& Canvas,
                           bool ForMetafile);

class TCustomPrintableQLData : public TQuilletQLData {
 public:
  using TQuilletQLData::TQuilletQLData;

  // A printable document has no scroll range: formatting never changes the viewer's size.
  void SetDocumentAreaSize(int32_t, int32_t, bool, bool) override {}
  int32_t GetVOffs() override { return 0; }
  int32_t GetHOffs() override { return 0; }

  // ---- hooks of page drawing and pagination, with their neutral answers
  virtual int64_t GetPageOriginY(int32_t /*PageNo*/, int32_t /*GlobalPageNo*/) { return 0; }
  virtual int64_t GetPageOriginY2(int32_t /*PageNo*/, int32_t /*GlobalPageNo*/) { return 0; }
  virtual int32_t GetPrintableAreaLeft(int32_t /*PageNo*/) { return 0; }
  virtual int32_t GetPrintableAreaTop(int32_t /*PageNo*/) { return 0; }
  // How far the content of a turned table cell stands below the cell's top (0 elsewhere).
  virtual int32_t GetVOffsInRotatedCell() { return 0; }
  virtual bool HasPage(int32_t /*PageNo*/) { return true; }
  virtual bool IgnoresFootnotes() { return false; }
  virtual bool NoMetafiles() { return false; }
  virtual bool AllowTransparentDrawing() { return false; }
  // Whether a non-text item goes to the page through a bitmap of what lies behind it: unless
  // a preview allows transparent drawing, when the item asks for it (for pages without
  // metafiles, its own answer for that case). Vector pictures and tables never do.
  bool PrintsThroughBitmap(const TCustomQLItemInfo& Item);
  // The printable document whose pages this one is drawn on (itself for a main document; the
  // main document for headers, footers, notes and cells): its switches rule the drawing.
  virtual TCustomPrintableQLData& PageRoot() { return *this; }
  // Fills Bmp with what lies behind item ItemNo on the page: its paragraph's opaque background
  // colour, else the colour of the table cell it stands in, else the colour of the rectangle it
  // is drawn in (a coloured text box), else the document's colour, else white; a
  // semi-transparent paragraph background is blended over that.
  void DrawBackToBitmap(TBitmap& Bmp, int32_t ItemNo);
  // The same for item ItemNo of Doc, a document drawn on this one's pages (a cell, a note).
  // CanvasBox, when given, is where the bitmap stands on the page canvas: the page background
  // picture shows there through what is not opaque (layers from the bottom: the paper with
  // its colour and picture, the table's colour, the cell's colour, the paragraph's colour,
  // each in its opacity, with the colours of the rectangles Doc is drawn in, such as a text
  // box, between the paper and the table).
  void DrawBackToBitmap(TBitmap& Bmp, TCustomQLFormattedData& Doc, int32_t ItemNo,
                        const TRect* CanvasBox = nullptr);
  // Draws into Bmp the part of the page background (colour and picture) of the page last
  // drawn that lies under CanvasBox of the page canvas, scaled to Bmp; nothing here.
  virtual void DrawPageBackgroundInto(TBitmap& Bmp, const TRect& CanvasBox);
  // True while a page is drawn for a preview (the export engine draws previews): pictures
  // printed through bitmaps are stretched onto the page, and transparent drawing may be
  // allowed.
  bool DrawingPreview = false;
  virtual TQLColorMode GetColorMode() { return qlcmPrinterColor; }
  // The picture the application gives for an inserted control on a page, drawn in the
  // control's box in place of the control's own image; null (here): its own.
  virtual std::unique_ptr<TBitmap> PrintComponentPicture(const TQLControlItemInfo& /*Item*/) {
    return nullptr;
  }
  // Told of a hyperlink draw item of Doc drawn on a page (its box on the page canvas), and of
  // an item with a checkpoint where its first draw item is drawn; nothing here.
  virtual void DrawHyperlink(TCustomQLFormattedData& /*Doc*/, int32_t /*ItemNo*/,
                             const TRect& /*Box*/) {}
  virtual void DrawCheckpoint(TCustomQLFormattedData& /*Doc*/, int32_t /*ItemNo*/, int32_t /*X*/,
                              int32_t /*Y*/) {}
  // The picture drawn behind every page (none here).
  virtual TQLBackground* GetPageBackground() { return nullptr; }
  // Draw items of a page: the whole document here (Part -1: no split item at the top).
  virtual void GetDrawItemsRange(int32_t PageNo, int32_t& StartNo, int32_t& EndNo, int32_t& Part);
  virtual void GetPrintableItemsRange(int32_t& MinItemNo, int32_t& MaxItemNo);
  virtual int32_t GetContentHeightForPage(int32_t /*PageNo*/) { return GetHeight(); }
  // Screen and device resolutions of formatting and printing.
  virtual TQLScreenAndDevice GetScreenAndDevice() { return {}; }
  // Whether forced page breaks are ignored, all paragraphs are kept together, and the lines
  // run bottom to top (rotated cells).
  virtual bool IgnorePageBreaks() { return false; }
  virtual bool KeepTogether() { return false; }
  virtual bool IsLineOrderReversed() { return false; }

  // The footnote document of a footnote item and the height of the note separator band, from
  // the printable viewer (none and 0 in a viewer without note lists).
  virtual TQLFootnotePtblQLData* GetFootnoteData(const TCustomQLItemInfo* Footnote);
  int32_t GetNoteSeparatorHeight();

  // The number shown for page GlobalPageNo of the printout, and the printout's page count as
  // far as it is known, for page fields.
  virtual int32_t GetDispPageNo(int32_t GlobalPageNo) { return GlobalPageNo; }
  virtual int32_t GetPrintPageCount() { return 1; }

  // ---- page fields
  // The text a page field shows on the page numbered DispPageNo of a printout of PageCount
  // pages.
  static std::u16string PageFieldText(TCustomQLPageNumberItemInfo& Field, int32_t DispPageNo,
                                      int32_t PageCount);
  // Page fields among draw items First..Last take the width of the text they show on the page
  // numbered DispPageNo of PageCount pages, measured on this document's canvas.
  void AdjustItemsPrintingWidth(int32_t FirstDrawItemNo, int32_t LastDrawItemNo, int32_t DispPageNo,
                                int32_t PageCount);
  // Paints all draw items on a page canvas in print mode, moved by (XOffs, YOffs), after page
  // fields took the width of this page's number measured on Measure (when given). The caller
  // makes sure there are draw items.
  void PaintItemsOnPage(TCanvas& Canvas, TQLStyleDrawing& Drawing, TCanvas* Measure, int32_t XOffs,
                        int32_t YOffs, int32_t GlobalPageNo, bool ForMetafile);

  // Paragraph spacing of an item's paragraph in device pixels.
  int32_t ParaSpaceBefore(int32_t ItemNo);
  int32_t ParaSpaceAfter(int32_t ItemNo);

  // ---- items printed through draw items of their own (tables)
  // Formats as any document, then gives every table its printing draw item in place of the
  // draw item formatting made.
  bool Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth, TCanvas& Canvas,
               bool OnlyTail, bool NoCaching, bool Reformatting, bool CallOnFormat,
               bool AbsRotation) override;
  // Pages keep their width: what is wider than a page is cut at its edge.
  bool WidensToContent() override { return false; }

  // ---- columns
  // Paragraphs set in Count columns GapTw twips apart, from item FirstItemNo to the next run's
  // first item (or the document's end).
  struct TColumnRun {
    int32_t FirstItemNo = 0;
    int32_t Count = 1;
    int32_t GapTw = 720;
  };
  // Sets the runs (in item order) before formatting. Tables lie in their column: they are cut
  // across pages, not across columns.
  void SetColumnRuns(std::vector<TColumnRun> Runs);
  const std::vector<TColumnRun>& ColumnRuns() const { return FColumnRuns; }
  // The run item ItemNo stands in; -1 when it stands in one column.
  int32_t ColumnRunOf(int32_t ItemNo) const;
  // The columns of run Run within TextWidth device pixels: how many (fewer than asked when
  // they would be narrower than half an inch), how wide, and the distance from one column's
  // left edge to the next one's.
  void ColumnGeometry(int32_t Run, int32_t TextWidth, int32_t& Count, int32_t& Width,
                      int32_t& Pitch);
  int32_t GetLineAreaWidth(int32_t ItemNo, int32_t TextWidth) override;
  bool GetLineColumns(int32_t ItemNo, int32_t TextWidth, int32_t& Count, int32_t& Width,
                      int32_t& Pitch) override;

 protected:
  // Draw items pagination moved into columns, in draw-item order (formatting forgets them).
  struct TColumnMove {
    int32_t DrawItemNo, Dx, Dy;
  };
  std::vector<TColumnMove> FColumnMoves;

 private:
  void CreatePrintingDrawItems();
  std::vector<TColumnRun> FColumnRuns;
};

// One side of the bitmap a picture is printed through: the side shown (screen pixels), but
// never more than the picture's own side or 4096, whichever is larger, so that a picture
// stretched beyond any page costs no more memory than one shown at page size.
int32_t QLPrintBitmapSide(int32_t Shown, int32_t Own);

// Places Bmp at (X, Y) with the size Width x Height (a negative one: the bitmap's own), both
// scaled from screen to device pixels when Sad is given: stretched with Stretch (previews),
// else printed as a bitmap.
void QLDrawOrPrintGraphic(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                          const TQLScreenAndDevice* Sad, TBitmap& Bmp, bool Stretch,
                          TQLGraphicInterface& GI);

// Paints draw items on a page: page fields show the page's number and the page count, and
// footnote numbers restarted on every page show their number on the page. Pictures that ask
// for it go through a 32-bit bitmap at screen resolution holding what lies behind them. Page
// is the printable document whose page is drawn; Data, the document painted, is Page itself
// or a document inside it (a table cell printed from its own formatting).
class TQLPagePainter : public TQLPainter {
 public:
  TQLPagePainter(TCustomPrintableQLData& Data, TQLStyleDrawing& Drawing,
                 const TQLPaintOptions& Options, int32_t GlobalPageNo);
  TQLPagePainter(TCustomQLFormattedData& Data, TCustomPrintableQLData& Page,
                 TQLStyleDrawing& Drawing, const TQLPaintOptions& Options, int32_t GlobalPageNo);

 protected:
  void PaintItem(TCanvas& Canvas, int32_t DrawItemNo, int32_t x, int32_t y,
                 TQLItemDrawStates State) override;
  void PaintPicture(TCanvas& Canvas, TQLGraphicItemInfo& Picture,
                    const TQLDrawLineInfo& d) override;

 private:
  std::unique_ptr<TBitmap> FWorkBitmap;  // reused by every picture of the run
  TCustomQLFormattedData& FDoc;
  TCustomPrintableQLData& FPData;
  int32_t FGlobalPageNo;
};

class TCustomMultiPagePtblQLData : public TCustomPrintableQLData {
 public:
  explicit TCustomMultiPagePtblQLData(TCustomQuillet& Q, bool WithPages = true);

  // Places the draw items of one page and appends the next page's record. On return either
  // i is the number of draw items (the document is finished) or the last page starts at i.
  // A document without items changes nothing.
  void FormatNextPage(int32_t& i, int32_t& StartAt, int64_t& StartY, int64_t& Y, bool& Splitting,
                      int32_t& MaxHeight, TQLFootnoteRefListPtr& FootnoteQLDataList,
                      bool FootnotesChangeHeight);
  // Whether the start of this document can stand in Height (endnotes, table cells). With
  // FootnotesChangeHeight, the footnotes referenced by the lines it would place reduce Height
  // (and the first of a page without footnotes also the separator band).
  bool CanPlaceFirstPageHere(int32_t& Height, bool ParentIsFirstItemOnPage,
                             const TQLScreenAndDevice& SaD, bool ThisPageHasFootnotes,
                             bool FootnotesChangeHeight);
  // The page that shows an item position of this document; false when none does.
  bool GetPageNo(int32_t ItemNo, int32_t OffsetInItem, int32_t& PageNo);
  void GetDrawItemsRange(int32_t PageNo, int32_t& StartNo, int32_t& EndNo, int32_t& Part) override;
  bool HasPage(int32_t PageNo) override;
  int64_t GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) override;
  int64_t GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) override;
  // Every multi-part draw item forgets its parts; lines moved into columns go back; the pages
  // are cleared.
  void ResetPagination();
  // Page fields of page PageNo of this document take the widths of the texts they show as page
  // DispPageNo of PageCount pages.
  void PostFormatPage(int32_t PageNo, int32_t DispPageNo, int32_t PageCount);
  // Paints the draw items of page PageNo of this document where page GlobalPageNo of the
  // printout stands on Canvas; a page this document does not have draws nothing. Page fields
  // are measured for the page first.
  void DrawPage(int32_t PageNo, int32_t GlobalPageNo, TCanvas& Canvas, bool ForMetafile);

  // Top of the line that starts at draw item n, less its paragraph's space before.
  int64_t GetTopAboveDrawItem(int32_t n);
  // Bottom of the line that ends at draw item n (floats included), plus its paragraph's space
  // after; 0 for n < 0.
  int64_t GetBottomBelowDrawItem(int32_t n);

  int32_t StreamSavePage = 0;
  std::unique_ptr<TQLPageCollection> Pages;

 protected:
  virtual void DoFormatting(int32_t /*PageCompleted*/, TQLPrintingStep /*Step*/) {}
  virtual int32_t GetFirstPageStartAt() { return 0; }
  virtual int32_t GetNextPageStartAt() { return 0; }
  virtual void SetEndAt(int32_t /*Value*/) {}
  virtual void CorrectEndAt(int32_t /*PageNo*/) {}
  virtual bool AllowsEmptyFirstPart() { return true; }
  // A finished page takes the current footnote list (documents that collect footnotes).
  virtual void AttachFootnotes(TQLPageInfo& Page, int32_t PageNo,
                               TQLFootnoteRefListPtr& FootnoteQLDataList);

 private:
  struct TLoop;
  bool FindPageBreak(TLoop& L, bool ItemSplit, bool Overflow, bool AtEnd);
  // Puts the line that starts at draw item i into its column on the page being cut, moving
  // its draw items there. True when the line must begin a new page instead: it follows text
  // set in other columns on this page.
  bool PlaceInColumn(TLoop& L, int32_t i);
  // Columns on the page being cut: the page (1-based), the run being set (-1: one column), its
  // column count and pitch, the column being filled and the lines in it, where the columns
  // begin (document Y), how far the current column's lines move up, the lowest bottom of a
  // line placed in a column, the run's first line on the page, and how far one-column lines
  // below balanced columns move up.
  struct TColumnPlacing {
    int32_t Page = -1;
    int32_t Run = -1, Count = 1, Pitch = 0, Index = 0, Lines = 0;
    int64_t Top = 0;
    int32_t Shift = 0;
    int64_t Bottom = INT64_MIN;
    int32_t First = -1, FlowShift = 0;
  };
  TColumnPlacing FColumnPlacing;
  // Lines moved into columns from draw item From on go back where formatting put them.
  void UndoColumnMoves(int32_t From);
  // The bottom of the line that starts at draw item i with its paragraph's space after (as the
  // page's fitting test takes it for every line; with SpaceAfterAtEnd only below the
  // paragraph's last line); e becomes the line's last draw item.
  int64_t LineExtent(int32_t i, int32_t& e, bool SpaceAfterAtEnd);
  // Moves draw items i..e, noting the moves.
  void MoveLine(int32_t i, int32_t e, int32_t Dx, int32_t Dy);
  // Deals the lines of the column run on the page being cut, up to draw item End, into columns
  // of about equal height; the bottom of the lowest column.
  int64_t BalanceColumns(TLoop& L, int32_t End);

  bool LineStart(int32_t j) const;
  bool ParaStartAt(int32_t j) const;
  // The last draw item at or before j that starts a paragraph; -1 when none does. Pages are
  // cut in order, so the search back ends where the previous one began: a paragraph kept
  // together over many pages is walked once, not once a page.
  int32_t ParaStartAtOrBefore(int32_t j);
  int32_t FParaStartAsked = -1, FParaStartFound = -1;
  // The top of a page of Room pixels that begins with the line at draw item b, from Top (the
  // line's top less its paragraph's space before): when the line's text would stand below
  // the page's bottom (a space before or an exact line height taller than the page), the
  // page begins lower, just enough for the text to show, whole when it can (a paragraph of
  // text alone: objects may be placed from the paragraph's top).
  int64_t PageTopShowingLine(int32_t b, int64_t Top, int32_t Room);
  const TParaInfo& ParaOfDrawItem(int32_t j);
  // The footnote document of draw item j when it is a footnote reference; null otherwise.
  TQLFootnotePtblQLData* FootnoteOfDrawItem(int32_t j);
};

class TCustomMainPtblQLData : public TCustomMultiPagePtblQLData {
 public:
  using TCustomMultiPagePtblQLData::TCustomMultiPagePtblQLData;

  TCanvas* GetCanvas() override { return PrinterCanvas; }
  TQLScreenAndDevice GetScreenAndDevice() override { return PrnSad; }
  TQLColorMode GetColorMode() override { return ColorMode; }
  int64_t GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) override;
  int64_t GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) override;
  int32_t GetPrintableAreaLeft(int32_t PageNo) override { return GetTmpMForPage(PageNo).Left; }
  int32_t GetPrintableAreaTop(int32_t PageNo) override { return GetTmpMForPage(PageNo).Top; }
  virtual TRect GetTmpMForPage(int32_t /*PageNo*/) { return TmpMNormal; }
  // Height of a whole page in device pixels (footnotes stand on its bottom margin).
  virtual int32_t GetPageHeight() { return 0; }
  // Raises EQuilletError "Invalid page number is specified for printing" outside the pages.
  void CheckPageNo(int32_t PageNo);
  // Resolutions of the printer canvas, and the viewer's top and bottom margins saved in
  // FTopMarginPix and FBottomMarginPix converted to device pixels.
  virtual void InitPageGeometry();
  // Space already used at the top of the first page (the print component's StartAt).
  virtual int32_t GetPrintStartAt() { return 0; }
  // The viewer's background picture, while it has one.
  TQLBackground* GetPageBackground() override;
  // Paints the page colour (the viewer's colour in the colour mode, unless Transparent) and
  // the page background picture over Sheet, the paper of one page in canvas coordinates: the
  // picture stretched over the paper or tiled from its corner, as its style says. A white page
  // without a picture paints nothing (pages start white). The canvas is as before afterwards.
  void DrawPageBackground(TCanvas& Canvas, const TRect& Sheet);
  void DrawPageBackgroundInto(TBitmap& Bmp, const TRect& CanvasBox) override;

  TCanvas* PrinterCanvas = nullptr;
  int32_t TmpTMPix = 0, TmpBMPix = 0;
  TQLScreenAndDevice PrnSad;
  int32_t FTopMarginPix = 0, FBottomMarginPix = 0;
  bool Transparent = false;
  TRect TmpMNormal{}, TmpMFirstPage{}, TmpMEvenPages{};
  TRect PhysM{};
  int32_t ContentHeightNormal = 0, ContentHeightFirstPage = 0, ContentHeightEvenPages = 0;
  TQLColorMode ColorMode = qlcmPrinterColor;
  bool FIsDestinationReady = false;
  // The paper of the page drawn last, in canvas coordinates (DrawPageBackground).
  TRect FPageSheet{};
  bool FPageSheetValid = false;

 protected:
  // The finished page takes the footnote list, and its footnotes are placed on the page.
  void AttachFootnotes(TQLPageInfo& Page, int32_t PageNo,
                       TQLFootnoteRefListPtr& FootnoteQLDataList) override;
};

}  // namespace vellumo::rtf
