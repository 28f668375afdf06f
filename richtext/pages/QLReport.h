// The report helper: the way the RTF to PDF road turns a rich-text document into pages. The
// document is loaded into the helper's hidden viewer, formatted once for a page width against
// the caller's canvas (Init), cut into pages one at a time for a height given with every call
// (FormatNextPage), and any formatted page is drawn onto any canvas (DrawPage, DrawPageAt).
//
// Calling order of a page loop: Init with the page canvas and the text width; FormatNextPage
// with the text height; then, while fewer pages are drawn than PagesCount: DrawPage of the next
// page and FormatNextPage again. Page N + 1 is cut after page N is drawn, so the helper keeps
// page records and draw items, never copies of the document per page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/graphics/Graphics.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/pages/QLPrintableViewer.h"
#include "richtext/pages/QLRectPrintableData.h"

namespace vellumo::rtf {

class TQLReportHelper;
class TQLSidenotePtblQLData;

// A header or footer of the report's pages: a document of its own that the RTF reader fills,
// formatted for the width of the main text and drawn on every page, its page fields measured
// for the page it stands on. It is a rectangle of the main document's pages without a colour
// of its own, laid out as the main text is (with the viewer's margins, on the viewer's canvas).
class TQLHeaderFooterQLData : public TRectPtblQLData {
 public:
  TQLHeaderFooterQLData(TCustomQuillet& Q, TCustomMainPtblQLData& Main)
      : TRectPtblQLData(Q, nullptr, Main, false, false) {
    ParentDrawsBack = true;
    Transparent = true;
  }
  bool IgnoresFootnotes() override { return true; }
  int32_t GetLeftMargin() override { return TCustomPrintableQLData::GetLeftMargin(); }
  int32_t GetRightMargin() override { return TCustomPrintableQLData::GetRightMargin(); }
  int32_t GetTopMargin() override { return TCustomPrintableQLData::GetTopMargin(); }
  int32_t GetBottomMargin() override { return TCustomPrintableQLData::GetBottomMargin(); }
  int32_t GetWidth() override { return TCustomPrintableQLData::GetWidth(); }
  // The viewer's canvas, else the main text's (a table of a header or footer formats the
  // copies of its cells it prints from on it).
  TCanvas* GetCanvas() override {
    if (TCanvas* C = TCustomPrintableQLData::GetCanvas()) return C;
    return Main().GetCanvas();
  }
  TQLScreenAndDevice GetScreenAndDevice() override {
    return TCustomPrintableQLData::GetScreenAndDevice();
  }
  // Paints the whole document with the top of its first line at Top of page GlobalPageNo
  // (ForMetafile: text recorded as the page's own is, for a metafile).
  void DrawAt(TCanvas& Canvas, int32_t GlobalPageNo, int32_t Top, bool ForMetafile = false);

 private:
  TCustomMainPtblQLData& Main() { return static_cast<TCustomMainPtblQLData&>(ParentPrintData()); }
};

// The report viewer's document: the page loop's state between calls.
class TReportQLData : public TCustomMainPtblQLData {
  friend class TReportQuillet;

 public:
  TReportQLData(TCustomQuillet& Q, TQLReportHelper& Helper)
      : TCustomMainPtblQLData(Q), FHelper(Helper) {}

  int32_t GetContentHeightForPage(int32_t) override { return CurHeight; }
  // The report viewer's own page set-up (made when AllowCreate), so that a file read with
  // ReadDocParameters leaves its paper size and margins there.
  TQLDocParameters* GetDocParameters(bool AllowCreate) override;
  int32_t GetPageHeight() override { return CurHeight; }
  // The canvas attached for the call in progress (Init, DrawPage); between calls, a private
  // canvas of the same resolution for any measuring that pagination needs. The caller's
  // canvas is never kept past the call that gave it: an engine may replace its page canvas
  // with every page.
  TCanvas* GetCanvas() override;
  bool NoMetafiles() override { return FNoMetafiles; }
  // The helper's hyperlink and checkpoint events.
  // The helper's printed items.
  void GetPrintableItemsRange(int32_t& MinItemNo, int32_t& MaxItemNo) override;
  void DrawHyperlink(TCustomQLFormattedData& Doc, int32_t ItemNo, const TRect& Box) override;
  void DrawCheckpoint(TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X, int32_t Y) override;
  bool AllowTransparentDrawing() override { return FAllowTransparentDrawing; }
  int32_t GetPrintStartAt() override;
  int32_t GetDispPageNo(int32_t GlobalPageNo) override;
  int32_t GetPrintPageCount() override;
  // The first page has margins of its own when the file gives it its own header and footer,
  // and with facing pages so do the even pages.
  // A header or footer moves the text by at most a quarter of the text area each, so that
  // the text keeps at least half the area: a taller one overlaps the text instead of pushing
  // it off the page.
  TRect GetTmpMForPage(int32_t PageNo) override;
  // With mirrored margins even pages swap the paper's left and right margins: their text area
  // starts the difference further right (or left).
  int32_t GetPrintableAreaLeft(int32_t PageNo) override;

  // Forced page breaks are ignored while pages are cut (the print component's option).
  bool IgnorePageBreaks() override { return IgnoreForcedPageBreaks; }
  bool IgnoreForcedPageBreaks = false;
  // A control item's picture from the helper's OnPrintComponent, when it gives one.
  std::unique_ptr<TBitmap> PrintComponentPicture(const TQLControlItemInfo& Item) override;

  bool TitlePage = false;    // the first page shows the first-page header and footer
  bool FacingPages = false;  // even pages show the even-page header and footer
  bool MirrorMargins = false;  // from the viewer's document parameters, at Init
  int64_t StartY = 0;      // document Y of the page being formatted
  int32_t StartAt = 0;     // space already used at the top of the current page
  int64_t Y = 0;           // running bottom (while splitting: the height left for the item)
  int32_t DrawItemNo = 0;  // next draw item to place
  int32_t CurHeight = 0;   // the height last given to FormatNextPage or DrawPage
  bool Splitting = false;  // a multi-part draw item is being cut across pages
  bool FNoMetafiles = false;
  bool FAllowTransparentDrawing = false;

 protected:
  int32_t GetFirstPageStartAt() override;
  // Tells the helper's OnFormatting that a page was cut.
  void DoFormatting(int32_t PageCompleted, TQLPrintingStep Step) override;
  void SetEndAt(int32_t Value) override;
  void CorrectEndAt(int32_t PageNo) override;

 private:
  TQLReportHelper& FHelper;
  std::unique_ptr<TBitmap> FMeasureBitmap;
  std::unique_ptr<TCanvas> FMeasureCanvas;
};

// The helper's hidden viewer. It is formatted only through the helper's Init.
class TReportQuillet : public TCustomPrintableQL {
 public:
  explicit TReportQuillet(TQLReportHelper& Helper);
  TReportQLData& ReportData() const { return static_cast<TReportQLData&>(Data()); }
  // Raises EQuilletError "Do not call QLReportHelper.Quillet.Format. Use QLReportHelper.Init".
  void Format();
  // Empties the document, its header and its footer.
  void Clear();
  // The runs of paragraphs set in columns of a document copied in from another viewer (the
  // print component's source), in place of those of the RTF file read last; Clear empties
  // them.
  std::vector<TCustomPrintableQLData::TColumnRun> CopiedColumnRuns;

  // The page header and footer that loading RTF fills (empty when the file has none), and the
  // first page's and the even pages' own ones.
  TQLHeaderFooterQLData& Header() const { return *FHeader; }
  TQLHeaderFooterQLData& Footer() const { return *FFooter; }
  TQLHeaderFooterQLData& FirstPageHeader() const { return *FFirstHeader; }
  TQLHeaderFooterQLData& FirstPageFooter() const { return *FFirstFooter; }
  TQLHeaderFooterQLData& EvenPagesHeader() const { return *FEvenHeader; }
  TQLHeaderFooterQLData& EvenPagesFooter() const { return *FEvenFooter; }
  // The header or footer page PageNo shows.
  TQLHeaderFooterQLData& HeaderForPage(int32_t PageNo) const;
  TQLHeaderFooterQLData& FooterForPage(int32_t PageNo) const;
  // The header or footer of a kind (qlhftNormal, qlhftFirstPage, qlhftEvenPages); null for
  // another value.
  TQLHeaderFooterQLData* HeaderOfKind(TQLHFType Kind) const;
  TQLHeaderFooterQLData* FooterOfKind(TQLHFType Kind) const;
  // The helper's IgnoreEndnotes: endnotes are then not printed at all.
  bool IgnoreEndnotes() const override;

 private:
  std::unique_ptr<TQLHeaderFooterQLData> FHeader, FFooter, FFirstHeader, FFirstFooter,
      FEvenHeader, FEvenFooter;
};

class TQLReportHelper {
 public:
  TQLReportHelper();
  ~TQLReportHelper();

  TReportQuillet& Quillet() const { return *FQuillet; }
  TReportQLData& ReportData() const { return FQuillet->ReportData(); }

  // Formats the loaded document once for APageWidth device pixels of ACanvas (the width of the
  // text area of a page) and starts a new report.
  void Init(TCanvas& ACanvas, int32_t APageWidth);
  // Cuts the next page for a text area AMaxHeight pixels high. False when the report was
  // already finished (nothing changes then).
  bool FormatNextPage(int32_t AMaxHeight);
  bool Finished() const;
  // Pages cut so far (a page is counted once it is complete).
  int32_t PagesCount() const;
  // Draws page APageNo (1-based) onto ACanvas; a page outside the report draws nothing.
  // ACanvas is the document's canvas during the call only; the one attached before is put
  // back afterwards, also when drawing fails.
  void DrawPage(int32_t APageNo, TCanvas& ACanvas, bool APreview, int32_t AHeight);
  // DrawPage with the page's top-left corner at (Left, Top); the canvas's window origin is put
  // back afterwards, also when drawing fails. Nothing happens without a style sheet.
  void DrawPageAt(int32_t Left, int32_t Top, int32_t APageNo, TCanvas& ACanvas, bool APreview,
                  int32_t AHeight);
  // Height used on the last page: the viewer's top and bottom margins and EndAt.
  int32_t GetLastPageHeight() const;
  int32_t GetDispPageNo(int32_t PageNo);
  // Starts pagination over without formatting again.
  void Reset();
  // Whether the document, its header or its footer shows the page count.
  bool HasPageCountField() const;

  bool GetNoMetafiles() const { return ReportData().FNoMetafiles; }
  void SetNoMetafiles(bool V) { ReportData().FNoMetafiles = V; }
  bool GetAllowTransparentDrawing() const { return ReportData().FAllowTransparentDrawing; }
  void SetAllowTransparentDrawing(bool V) { ReportData().FAllowTransparentDrawing = V; }

  // Settings shared with the print component.
  int32_t StartAt = 0;  // space already used at the top of the first page
  int32_t EndAt = 0;    // height used on the last page
  int32_t FormattingID = 0;
  int32_t PageNoFromNumber = 1;
  // Device pixels between the paper's top edge and the top of the text area DrawPage is given,
  // and between the bottom of that area and the paper's bottom edge: the header stands its
  // distance below the paper's top edge, the footer its distance above the bottom edge (the
  // RTF's own distances, else half an inch).
  int32_t PaperTopMargin = 0, PaperBottomMargin = 0;
  // Device pixels between the paper's left edge and the text area's left edge, and between the
  // text area's right edge and the paper's right edge, on odd pages. Side notes and text boxes
  // anchored to the page or a margin are placed by them, and mirrored margins swap them.
  int32_t PaperLeftMargin = 0, PaperRightMargin = 0;
  // Distances of the header and footer from the paper's edges in twips that replace the
  // file's own (-1: the file's).
  int32_t HeaderYTw = -1, FooterYTw = -1;
  // The distances in force (-1: none given, half an inch is used).
  int32_t HeaderDistanceTw() const;
  int32_t FooterDistanceTw() const;
  // Device pixels of a distance from the paper's edge in twips (-1: half an inch).
  int32_t FromPaperEdge(int32_t Twips) const;
  bool PreviewCorrection = false;
  bool MetafileCompatibility = false;
  TQLColorMode ColorMode = qlcmColor;
  // Device pixels of the paper's edges that the printer cannot print on (top and bottom): a
  // header never starts above the top one, a footer never ends below the bottom one.
  int32_t PhysTop = 0, PhysBottom = 0;
  // The page's text is clipped to its text area (headers, footers, notes and boxes are not).
  bool ClipMargins = false;
  // Endnotes are left out of the pages.
  bool IgnoreEndnotes = false;
  // Told before anything but the page's colour and background picture is drawn on a page,
  // and after everything, also when drawing failed: the page number, the canvas, whether it
  // is a preview, the paper and the page's text area, both in the canvas's coordinates as
  // DrawPage leaves them (the text area of a page without a header is (0, 0) to (page width,
  // the height DrawPage is given); the viewer's own margins lie inside it).
  using TPagePaintEvent = std::function<void(TQLReportHelper& Sender, int32_t PageNo,
                                             TCanvas& Canvas, bool Preview, const TRect& PageRect,
                                             const TRect& PrintAreaRect)>;
  TPagePaintEvent OnPagePrepaint, OnPagePostPaint;
  // Told after each page is cut (PageCompleted: the pages cut so far).
  std::function<void(TQLReportHelper& Sender, int32_t PageCompleted, TQLPrintingStep Step)>
      OnFormatting;
  // Gives the picture printed for an inserted control in place of its own image (null:
  // its own).
  std::function<std::unique_ptr<TBitmap>(TQLReportHelper& Sender, const TQLControlItemInfo& Item)>
      OnPrintComponent;
  // The paper of page PageNo and its text area, in the coordinates DrawPage draws in, for a
  // text area AHeight pixels high.
  TRect PaperRect(int32_t AHeight) const;
  TRect PrintAreaRect(int32_t APageNo, int32_t AHeight) const;
  // Only items MinPrintedItemNo..MaxPrintedItemNo (-1: to the last item) are drawn on the
  // pages; their footnotes and side notes likewise.
  int32_t MinPrintedItemNo = 0, MaxPrintedItemNo = -1;

  std::function<void(TQLReportHelper& Sender, int32_t PageNo, int32_t& DispPageNo)> OnGetPageNumber;
  // Raised for every hyperlink item drawn on a page, with its box on the page canvas, and for
  // every item with a checkpoint where it starts on a page, with its top left there.
  std::function<void(TQLReportHelper& Sender, TCustomQLFormattedData& QLData, int32_t ItemNo,
                     const TRect& R)>
      OnDrawHyperlink;
  std::function<void(TQLReportHelper& Sender, TCustomQLFormattedData& QLData, int32_t ItemNo,
                     int32_t X, int32_t Y)>
      OnDrawCheckpoint;

 private:
  // Top of the header from the top of the text area DrawPage is given (never above the
  // printable part of the paper), and the distance of the footer's bottom from the paper's
  // bottom edge (never inside the unprintable border).
  int32_t HeaderTop() const;

 public:
  int32_t FooterFromBottom() const;

 private:

  // The side notes and text boxes of page APageNo placed on it: those of its text (WithText)
  // and those of its header and footer.
  std::vector<std::unique_ptr<TQLSidenotePtblQLData>> PlaceBoxes(
      int32_t APageNo, TCanvas& ACanvas, int32_t AHeight, bool WithText,
      TQLHeaderFooterQLData& Header, TQLHeaderFooterQLData& Footer, int32_t FooterTop);

  std::unique_ptr<TReportQuillet> FQuillet;
  int32_t FEndnotePages = 0;  // pages added after the text by endnotes
  int32_t FPageWidth = 0;     // the width Init was given
};

}  // namespace vellumo::rtf
