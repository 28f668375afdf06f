// The print and preview component: the document of the report helper's hidden viewer,
// paginated for a paper and a printer resolution, its pages drawn scaled into any rectangle
// of any canvas (DrawPreview) or sent one at a time to a print job (Print, PrintPages).
//
// Calling order: load the document into Quillet(); set the paper, the resolution and the
// margins; FormatPages; then DrawPreview of any page, or Print. A job holds one page picture
// at a time, however long the document.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/print/Printers.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyleEntries.h"
#include "richtext/pages/QLReport.h"

namespace vellumo::rtf {

// Where printed pages go. Each page is a picture of the whole sheet at the job's resolution.
class TQLPrintTarget {
 public:
  virtual ~TQLPrintTarget() = default;
  // Starts a job; false when it is refused (LastError says why).
  virtual bool Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) = 0;
  // One page: the sheet's picture, its top-left corner at (X, Y) device pixels of the
  // printable area.
  virtual bool AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) = 0;
  virtual bool End() = 0;
  // Drops a job that failed on the way; nothing of it is printed.
  virtual void Cancel() = 0;
  virtual std::string LastError() const = 0;
  // A target that takes drawing calls (a vector page, text kept as text) gives the canvas of
  // a new page: the sheet at the job's resolution, (0, 0) its top-left corner. Null (the
  // default) for a target that takes pictures only: pages then go to AddPage. A page begun
  // here ends with EndCanvasPage.
  virtual TCanvas* BeginCanvasPage() { return nullptr; }
  virtual bool EndCanvasPage() { return false; }
};

// A job on a printer of the system (the default printer when the name is empty).
class TQLPrinterTarget : public TQLPrintTarget {
 public:
  explicit TQLPrinterTarget(std::string Printer = "");
  bool Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) override;
  bool AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) override;
  bool End() override;
  void Cancel() override;
  std::string LastError() const override;

 private:
  std::string FPrinter, FError;
  std::unique_ptr<TPlatformPrintJob> FJob;
};

// A job on the current system printer, null when the system has none.
std::unique_ptr<TQLPrintTarget> QLCreatePrinterDC();

// What happens to margins that reach into the printer's unprintable border: moved out of it
// (the text area keeps its width as long as the paper allows), or kept as given.
enum TQLFixMarginsMode : uint8_t { qlfmmAutoCorrect, qlfmmIgnore };

class TQLPrint;
// Told before a page is drawn (after its colour and background picture) and after it is
// drawn: the page number, the canvas, whether it is a preview, the paper and the page's text
// area in the canvas's coordinates as the page is drawn (device pixels; the text area's
// top-left corner of an odd page without a header at (0, 0)).
using TQLPagePrepaintEvent =
    std::function<void(TQLPrint& Sender, int32_t PageNo, TCanvas& Canvas, bool Preview,
                       const TRect& PageRect, const TRect& PrintAreaRect)>;
// Gives a picture printed in an inserted control's box in place of the control's own image
// (null: the control's own).
using TQLPrintComponentEvent = std::function<std::unique_ptr<TBitmap>(
    TQLPrint& Sender, const TQLControlItemInfo& Item)>;

class TQLPrint {
 public:
  TQLPrint();
  virtual ~TQLPrint();
  TQLPrint(const TQLPrint&) = delete;
  TQLPrint& operator=(const TQLPrint&) = delete;

  // The hidden viewer that holds the document, and the helper that cuts its pages.
  TReportQuillet& Quillet() const { return FHelper->Quillet(); }
  TQLReportHelper& Helper() const { return *FHelper; }

  // Prints what a shown viewer holds: its document is copied into the hidden viewer (the
  // copy is made now: later changes need another call), with its style sheet, side margins,
  // colour and writing direction. False, with the hidden viewer emptied, when the document
  // cannot be copied. The viewer and its style sheet must outlive the printing.
  bool AssignSource(TCustomQuillet& PrintMe);
  TCustomQuillet* Source() const { return FPrintMe; }

  // Margins of the text area from the paper's edges, in Units (20 mm each at first). Setting
  // Units keeps the numbers (and so changes their meaning); ConvertToUnits keeps the lengths.
  TQLUnits GetUnits() const { return FUnits; }
  void SetUnits(TQLUnits Value) { FUnits = Value; }
  void ConvertToUnits(TQLUnits Value);
  TQLUnitsRect Margins;
  // The margins in whole millimetres (rounded) and set from them.
  int32_t GetLeftMarginMM() const { return ToMM(Margins.Left); }
  int32_t GetRightMarginMM() const { return ToMM(Margins.Right); }
  int32_t GetTopMarginMM() const { return ToMM(Margins.Top); }
  int32_t GetBottomMarginMM() const { return ToMM(Margins.Bottom); }
  void SetLeftMarginMM(int32_t V) { Margins.Left = FromMM(V); }
  void SetRightMarginMM(int32_t V) { Margins.Right = FromMM(V); }
  void SetTopMarginMM(int32_t V) { Margins.Top = FromMM(V); }
  void SetBottomMarginMM(int32_t V) { Margins.Bottom = FromMM(V); }

  // Distances of the header from the paper's top edge and of the footer from its bottom edge,
  // in Units; negative: the document's own (half an inch when it gives none). Neither stands
  // in the printer's unprintable border.
  TQLLength HeaderY = -1, FooterY = -1;
  int32_t GetHeaderYMM() const { return ToMM(HeaderY); }
  int32_t GetFooterYMM() const { return ToMM(FooterY); }
  void SetHeaderYMM(int32_t V) { HeaderY = FromMM(V); }
  void SetFooterYMM(int32_t V) { FooterY = FromMM(V); }
  // Margins narrower than the printer's unprintable border (the paper's Margin* values):
  // with qlfmmAutoCorrect a left (top) margin moves out of the border and the right (bottom)
  // one gives up what it took, and no margin reaches into the border; with qlfmmIgnore the
  // margins stay as given and what lies in the border may not print.
  TQLFixMarginsMode FixMarginsMode = qlfmmAutoCorrect;
  // The printer's unprintable border in device pixels (at Dpi), or in screen pixels.
  void GetMinimalMargins(TRect& MarginsRect, bool ScreenResolution) const;
  // The margins in force after FixMarginsMode, in device pixels from the paper's edges.
  TRect DeviceMargins() const;
  // Nothing of the page's text (a picture, a table wider than the page) is drawn outside its
  // text area; headers, footers, notes and boxes are not clipped.
  bool ClipMargins = false;
  // How colours print: as they are, the printer's colours, greys or black and white.
  TQLColorMode GetColorMode() const;
  void SetColorMode(TQLColorMode Value);
  // The page colour of the document is not printed.
  bool GetTransparentBackground() const;
  void SetTransparentBackground(bool Value);
  // Kept for page drawing on previews (true at first).
  bool PreviewCorrection = true;
  // With MirrorMargins even pages exchange the left and right margins. TitlePage: page 1
  // shows the first-page header and footer; FacingPages: even pages show the even-page ones.
  // Both apply once document parameters are assigned; until then the document's own do.
  bool MirrorMargins = false, FacingPages = false, TitlePage = false;
  // Takes the margins, header and footer distances (converted to Units) and the page options
  // of a document's parameters.
  void AssignDocParameters(const TQLDocParameters& Params);

  // The items printed: MinPrintedItemNo..MaxPrintedItemNo (-1: to the last item). Printing
  // covers the pages from the one showing the first item's start to the one showing the last
  // item's end.
  int32_t MinPrintedItemNo = 0, MaxPrintedItemNo = -1;
  // 1 when printing starts at the document's start; PagesCount + 1 when the first printed
  // item does not exist (nothing is printed).
  int32_t FirstPageNo() const;
  int32_t LastPageNo() const;

  // The sheet (A4 at first) and the device resolution pages are laid out and printed at.
  TPaperInfo Paper{"A4", 595.276, 841.89};
  int32_t Dpi = 300;
  // The number page 1 shows in page fields.
  int32_t PageNoFromNumber = 1;
  // Pagination passes over forced page breaks.
  bool IgnorePageBreaks = false;

  // Paginates the whole document for the sheet: the page count (endnote pages included), 0
  // for an empty document, a document without a style sheet, or a sheet without room for
  // text. Pages drawn or printed before the next call are these. OnFormatting is told when
  // the run starts (0), after each page cut, and when it ends (the page count).
  int32_t FormatPages();
  std::function<void(TQLPrint& Sender, int32_t PageCompleted, TQLPrintingStep Step)> OnFormatting;
  // Told before and after each page is drawn (previews, sheets and printed pages alike).
  TQLPagePrepaintEvent OnPagePrepaint, OnPagePostPaint;
  TQLPrintComponentEvent OnPrintComponent;
  // Whether endnotes are left out of the pages; false here, for descendants to answer.
  virtual bool IgnoreEndnotes() const { return false; }
  // Empties the document, its headers and footers and the pages, and forgets the source.
  void Clear();
  // Replaces the header (footer) of a kind with a copy of QLData's items (none: no header of
  // that kind). Call after the document is loaded or assigned, which replace them too. False
  // when the kind is unknown or the items cannot be copied (the kind is then left empty).
  bool SetHeader(TCustomQLData* QLData, TQLHFType HeaderType);
  bool SetFooter(TCustomQLData* QLData, TQLHFType FooterType);

  // The page that shows a position of the document (of the hidden viewer, or of the source
  // viewer it was copied from): -1 when none does or nothing is formatted.
  int32_t GetPageNo(TCustomQLData& QLData, int32_t ItemNo, int32_t OffsetInItem) const;
  // The item and offset that page PageNo begins with (-1, -1 for a page that does not
  // exist); ExtraData: where inside an item split across pages the page begins (a table's
  // first row on the page), -1 when the page begins at an item's start.
  void GetFirstItemOnPage(int32_t PageNo, int32_t& ItemNo, int32_t& OffsetInItem) const;
  void GetFirstItemOnPageEx(int32_t PageNo, int32_t& ItemNo, int32_t& OffsetInItem,
                            int32_t& ExtraData) const;
  // Whether page PageNo begins inside a table row whose cells continue from the page before.
  bool IsComplexSoftPageBreak(int32_t PageNo) const;
  // Saves the items of page PageNo (from its first position to its last), or of pages
  // FirstPageNo to the end, in the native format with the viewer's layout: margins, and
  // whether the first paragraph continues from the page before (with its list and level)
  // and the last one on the next. False for a page that does not exist or items that cannot
  // be saved.
  bool SavePageAsQLF(TStream& Stream, int32_t PageNo);
  bool SaveFromPageAsQLF(TStream& Stream, int32_t FirstPageNo);

  // Draws page PageNo on Bmp: Bmp takes the size of the page at 100 % first (when it has
  // another), or keeps its size and the page is scaled into it.
  void MakePreview(int32_t PageNo, TBitmap& Bmp);
  void MakeScaledPreview(int32_t PageNo, TBitmap& Bmp);
  bool Ready() const { return FReady; }
  int32_t PagesCount() const;
  // The sheet in device pixels, and on the screen at 100 %.
  int32_t SheetWidth() const;
  int32_t SheetHeight() const;
  int32_t Preview100PercentWidth() const;
  int32_t Preview100PercentHeight() const;

  // Draws page PageNo scaled into PageRect (cleared to white first; nothing more for a page
  // outside 1..PagesCount). The canvas's mapping is as before afterwards, also on failure.
  void DrawPreview(int32_t PageNo, TCanvas& Canvas, const TRect& PageRect);
  // Frames the text area of page PageNo, scaled into PageRect as DrawPreview scales the page.
  void DrawMarginsRect(TCanvas& Canvas, const TRect& PageRect, int32_t PageNo);
  // Where the header (footer) of page PageNo stands on the sheet, in device pixels: the text
  // area's left and width, its distance from the paper's edge and the height of its content.
  // Empty when the document has no page header (footer) or nothing is formatted.
  TRect GetHeaderRect(int32_t PageNo) const;
  TRect GetFooterRect(int32_t PageNo) const;
  // Draws page PageNo onto a white sheet of SheetWidth x SheetHeight pixels at Dpi.
  std::unique_ptr<TBitmap> DrawSheet(int32_t PageNo);

  // Sends pages FirstPageNo..LastPageNo (clipped to the document) to a job on Target, Copies
  // times: with Collate each copy of the range in turn, else each page Copies times. False,
  // with the job cancelled, when anything fails (nothing formatted, the job refused, a page
  // not taken); an empty range prints nothing and is no failure.
  bool PrintPages(int32_t FirstPageNo, int32_t LastPageNo, const std::string& Title, int32_t Copies,
                  bool Collate, TQLPrintTarget& Target);
  bool Print(const std::string& Title, int32_t Copies, bool Collate, TQLPrintTarget& Target) {
    return PrintPages(FirstPageNo(), LastPageNo(), Title, Copies, Collate, Target);
  }
  // Adds every page to a job the caller began and will end, so that several documents can
  // follow each other in one job. False when a page is not taken (the job is left to the
  // caller).
  bool ContinuousPrint(TQLPrintTarget& Target);
  // Told when a job starts (page 0), after each page sent, and when the job is over (page 0,
  // also when it failed).
  std::function<void(TQLPrint& Sender, int32_t PageNo, TQLPrintingStep Step)> OnSendingToPrinter;

 private:
  int32_t ToMM(double V) const;
  double FromMM(int32_t V) const;
  int32_t ToDevice(double V) const;  // a length in Units as device pixels
  int32_t TextHeight() const;
  int32_t TextWidth() const;
  // The left margin of page PageNo in device pixels (the right one on even mirrored pages).
  int32_t LeftMarginFor(int32_t PageNo) const;
  int32_t ItemPage(int32_t ItemNo, bool End) const;
  // Sends page PageNo to Target: as drawing calls when it takes them, else as a picture of
  // the sheet placed at (X, Y) of the printable area.
  bool SendPage(TQLPrintTarget& Target, int32_t PageNo, int32_t X, int32_t Y);
  bool SavePages(TStream& Stream, int32_t FirstPageNo, int32_t LastPageNo);
  bool FDocParametersAssigned = false;
  TCustomQuillet* FPrintMe = nullptr;

  std::unique_ptr<TQLReportHelper> FHelper;
  TQLUnits FUnits = qluMillimeters;
  bool FReady = false;
  std::unique_ptr<TBitmap> FFormatBitmap;
  std::unique_ptr<TCanvas> FFormatCanvas;
};

}  // namespace vellumo::rtf
