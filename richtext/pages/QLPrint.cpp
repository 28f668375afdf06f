/*
 * Turns a document into pages for a paper and printer resolution, and draws them on canvases,
 * bitmaps or print jobs. AssignSource copies a viewer's document into the report helper's hidden
 * viewer, FormatPages gives the helper margins and callbacks and cuts the pages, and the drawing,
 * printing, lookup and saving methods read those page records. FReady joins the two halves:
 * AssignSource, Clear, SetHeader and SetFooter drop it, and only a completed FormatPages sets it.
 * Margins, paper and Dpi are read again when a page is drawn, so changing one of them calls for
 * another FormatPages.
 */
#include "richtext/pages/QLPrint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/pages/QLMultiDrawItem.h"

namespace vellumo::rtf {

namespace {

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The rounded value must fit in 32
// bits.
int32_t Round(double V) { return static_cast<int32_t>(RoundHalfEven(V)); }

// A sheet of W x H pixels, white.
std::unique_ptr<TBitmap> WhiteSheet(int32_t W, int32_t H, int32_t Dpi) {
  auto B = std::make_unique<TBitmap>(W, H, pf24bit);
  // Fonts sized in points take their pixel height from this, so it must match the resolution the
  // pages were laid out at.
  B->Canvas().Font().SetPixelsPerInch(Dpi);
  B->Canvas().Brush().SetColor(clWhite);
  B->Canvas().FillRect(Rect(0, 0, W, H));
  return B;
}

// Puts a canvas's mapping and font resolution back as they were.
class TMappingKeeper {
 public:
  explicit TMappingKeeper(TCanvas& C)
      : FC(C),
        FMode(C.GetMapMode()),
        FWindowOrg(C.GetWindowOrgEx()),
        FWindowExt(C.GetWindowExtEx()),
        FViewportOrg(C.GetViewportOrgEx()),
        FViewportExt(C.GetViewportExtEx()),
        FPPI(C.Font().GetPixelsPerInch()) {}
  // Runs on every way out of the scope, exceptions included. The mode goes back first, because the
  // extents below can be set only in the two scalable modes; the fixed modes bring their own.
  ~TMappingKeeper() {
    FC.Font().SetPixelsPerInch(FPPI);
    FC.SetMapMode(FMode);
    if (FMode == MM_ISOTROPIC || FMode == MM_ANISOTROPIC) {
      // The window extent precedes the viewport extent: in MM_ISOTROPIC the viewport is fitted to
      // the window extent in force at that moment.
      FC.SetWindowExtEx(FWindowExt.cx, FWindowExt.cy);
      FC.SetViewportExtEx(FViewportExt.cx, FViewportExt.cy);
    }
    FC.SetViewportOrgEx(FViewportOrg.X, FViewportOrg.Y);
    FC.SetWindowOrgEx(FWindowOrg.X, FWindowOrg.Y);
  }
  TMappingKeeper(const TMappingKeeper&) = delete;
  TMappingKeeper& operator=(const TMappingKeeper&) = delete;

 private:
  // Held by reference, so the canvas must outlive the keeper.
  TCanvas& FC;
  int32_t FMode;
  TPoint FWindowOrg;
  TSize FWindowExt;
  TPoint FViewportOrg;
  TSize FViewportExt;
  int32_t FPPI;
};

}  // namespace

// ---- the system printer

TQLPrinterTarget::TQLPrinterTarget(std::string Printer) : FPrinter(std::move(Printer)) {}

// An empty name is resolved here, at the start of the job, so the default printer of that moment
// is used. FJob stays set only when the job was accepted; AddPage and End test it to know whether
// a job is open.
bool TQLPrinterTarget::Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) {
  const std::string Printer = FPrinter.empty() ? PlatformDefaultPrinter() : FPrinter;
  if (Printer.empty()) {
    FError = "There is no printer.";
    return false;
  }
  FJob = std::make_unique<TPlatformPrintJob>();
  TPrintJobSettings Settings;
  Settings.Title = Title;
  if (FJob->Begin(Printer, Settings, Paper, Dpi, Dpi)) return true;
  // The reason is copied out before the job object that holds it is destroyed.
  FError = FJob->LastError();
  FJob.reset();
  return false;
}

// A refused page leaves the job open, so the caller has to Cancel it, as PrintPages does.
bool TQLPrinterTarget::AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) {
  if (!FJob) return false;
  if (FJob->AddPage(Sheet, X, Y, Sheet.GetWidth(), Sheet.GetHeight())) return true;
  FError = FJob->LastError();
  return false;
}

// The job is over whether or not it ended well, so a second End returns false. The error text is
// taken before the job goes.
bool TQLPrinterTarget::End() {
  if (!FJob) return false;
  const bool Ok = FJob->End();
  if (!Ok) FError = FJob->LastError();
  FJob.reset();
  return Ok;
}

// Does nothing without a job. FError is kept, so LastError can still tell why a job failed after
// it was cancelled.
void TQLPrinterTarget::Cancel() {
  if (FJob) FJob->Cancel();
  FJob.reset();
}

std::string TQLPrinterTarget::LastError() const { return FError; }

// Fixes the printer's name now: a later change of the default does not move this target, unlike
// one made with an empty name.
std::unique_ptr<TQLPrintTarget> QLCreatePrinterDC() {
  const std::string Printer = PlatformDefaultPrinter();
  if (Printer.empty()) return nullptr;
  return std::make_unique<TQLPrinterTarget>(Printer);
}

// ---- the component

TQLPrint::TQLPrint() : FHelper(std::make_unique<TQLReportHelper>()) { Margins.SetAll(20); }

TQLPrint::~TQLPrint() = default;

// Negative header and footer distances mean "the document's own" and are not lengths, so they pass
// through unconverted. FUnits changes last because the conversions above it read it as the unit to
// convert from.
void TQLPrint::ConvertToUnits(TQLUnits Value) {
  if (Value == FUnits) return;
  Margins.ConvertToUnits(FUnits, Value);
  if (HeaderY >= 0) HeaderY = QLConvertUnitsFloat(FUnits, Value, HeaderY);
  if (FooterY >= 0) FooterY = QLConvertUnitsFloat(FUnits, Value, FooterY);
  FUnits = Value;
}

// Rounded to whole millimetres: reading a margin here and setting it back through FromMM can
// change it slightly.
int32_t TQLPrint::ToMM(double V) const {
  return Round(QLConvertUnitsFloat(FUnits, qluMillimeters, V));
}

double TQLPrint::FromMM(int32_t V) const { return QLConvertUnitsFloat(qluMillimeters, FUnits, V); }

// Goes through inches: 20 mm at 300 dpi is 20 / 25.4 * 300 = 236.2, so 236 pixels.
int32_t TQLPrint::ToDevice(double V) const {
  return Round(QLConvertUnitsFloat(FUnits, qluInches, V) * Dpi);
}

// Paper sizes are in points, 72 to the inch: A4 is 595.276 x 841.89, which at 300 dpi gives a
// sheet of 2480 x 3508 pixels.
int32_t TQLPrint::SheetWidth() const { return Round(Paper.Width * Dpi / 72.0); }
int32_t TQLPrint::SheetHeight() const { return Round(Paper.Height * Dpi / 72.0); }

int32_t TQLPrint::Preview100PercentWidth() const {
  return Round(Paper.Width * kQLScreenPixelsPerInch / 72.0);
}
int32_t TQLPrint::Preview100PercentHeight() const {
  return Round(Paper.Height * kQLScreenPixelsPerInch / 72.0);
}

// FReady drops first, so pages cut from the previous document cannot be drawn over the new one,
// also when the copy fails.
bool TQLPrint::AssignSource(TCustomQuillet& PrintMe) {
  FReady = false;
  FPrintMe = &PrintMe;
  TReportQuillet& Q = Quillet();
  Q.Clear();
  Q.SetStyle(PrintMe.GetStyle());
  Q.FLeftMargin = PrintMe.FLeftMargin;
  Q.FRightMargin = PrintMe.FRightMargin;
  Q.Color = PrintMe.Color;
  // The page background prints on every page: the source's picture is copied with its style.
  Q.Background().FreeImage();
  Q.Background().AssignImageCopy(PrintMe.Background().Bitmap());
  Q.Background().Style = PrintMe.Background().Style;
  Q.SetBiDiMode(PrintMe.GetBiDiMode());
  // The document travels through the native format, which keeps every item, table and
  // picture as it is.
  TMemoryStream S;
  // The style sheet is tested first, so a source without one fails before anything is saved.
  if (!PrintMe.GetStyle() || !QLSaveNativeToStream(PrintMe.Data(), S)) {
    Q.Clear();
    return false;
  }
  // Saving leaves the stream at its end; loading has to start from the beginning.
  S.Seek(0, soBeginning);
  if (!QLLoadNativeFromStream(Q.Data(), S)) {
    // A load that fails part way may have added items already, and these must not be printed.
    Q.Clear();
    return false;
  }
  // The copy keeps the source's items in order: the source file's columns apply to it.
  for (const TQLRTFColumnSection& C : PrintMe.GetRTFReadProperties().ColumnSections())
    Q.CopiedColumnRuns.push_back({C.FirstItemNo, C.ColumnCount, C.SpacingTw});
  return true;
}

// The lengths arrive in P.Units and are stored in this component's units, which stay as they are.
// The flag set at the end makes FormatPages apply TitlePage and FacingPages over the document's
// own; nothing here recuts the pages.
void TQLPrint::AssignDocParameters(const TQLDocParameters& P) {
  const auto Conv = [&](TQLLength V) { return QLConvertUnitsFloat(P.Units, FUnits, V); };
  Margins.Left = Conv(P.LeftMargin);
  Margins.Right = Conv(P.RightMargin);
  Margins.Top = Conv(P.TopMargin);
  Margins.Bottom = Conv(P.BottomMargin);
  HeaderY = Conv(P.HeaderY);
  FooterY = Conv(P.FooterY);
  MirrorMargins = P.MirrorMargins;
  FacingPages = P.FacingPages;
  TitlePage = P.TitlePage;
  FDocParametersAssigned = true;
}

// The result holds four border widths, not a rectangle: Right and Bottom are measured from the
// right and bottom edges. A border of 18 points at 300 dpi gives 75 pixels; a negative one counts
// as 0.
void TQLPrint::GetMinimalMargins(TRect& MarginsRect, bool ScreenResolution) const {
  const double Res = ScreenResolution ? kQLScreenPixelsPerInch : Dpi;
  const auto Px = [&](double Points) { return std::max(Round(Points * Res / 72.0), 0); };
  MarginsRect = TRect{Px(Paper.MarginLeft), Px(Paper.MarginTop), Px(Paper.MarginRight),
                      Px(Paper.MarginBottom)};
}

// Works relative to the printable area and adds the border back at the end. With borders of 50, a
// left margin of 10 and a right one of 200, L is -40 and R is 150; correction makes them 0 and
// 110, and the result is 50 and 160. Both pairs add up to 210, so the text keeps its width.
TRect TQLPrint::DeviceMargins() const {
  TRect Phys;
  GetMinimalMargins(Phys, false);
  // Margins from the printable area's edges.
  int32_t L = ToDevice(Margins.Left) - Phys.Left, T = ToDevice(Margins.Top) - Phys.Top;
  int32_t R = ToDevice(Margins.Right) - Phys.Right, B = ToDevice(Margins.Bottom) - Phys.Bottom;
  // With qlfmmIgnore negative values stay, and adding the border back below returns the margins as
  // given.
  if (FixMarginsMode == qlfmmAutoCorrect) {
    if (L < 0) {
      R += L;
      L = 0;
    }
    if (T < 0) {
      B += T;
      T = 0;
    }
    // When the opposite margin has too little to give up, both stop at the border and the text
    // area gets narrower instead.
    R = std::max(R, 0);
    B = std::max(B, 0);
  }
  // No pair of margins is wider than the printable area.
  const auto Limit = [](int32_t& First, int32_t& Second, int32_t Size) {
    // The first margin wins and the second takes what is left: with Size 100, margins of 80 and 50
    // become 80 and 20. That leaves no room for text, and FormatPages then returns 0. The sum is
    // made in 64 bits so that huge margins cannot overflow it.
    Size = std::max(Size, 0);
    First = std::min(First, Size);
    if (int64_t{First} + Second > Size) Second = Size - First;
  };
  Limit(L, R, SheetWidth() - Phys.Left - Phys.Right);
  Limit(T, B, SheetHeight() - Phys.Top - Phys.Bottom);
  return TRect{L + Phys.Left, T + Phys.Top, R + Phys.Right, B + Phys.Bottom};
}

// The colour mode and the transparency are stored in the hidden document's data, with no second
// copy here to keep in step.
TQLColorMode TQLPrint::GetColorMode() const { return FHelper->ReportData().ColorMode; }
void TQLPrint::SetColorMode(TQLColorMode Value) { FHelper->ReportData().ColorMode = Value; }
bool TQLPrint::GetTransparentBackground() const { return FHelper->ReportData().Transparent; }
void TQLPrint::SetTransparentBackground(bool Value) { FHelper->ReportData().Transparent = Value; }

// Holds for mirrored pages too: exchanging left and right leaves their sum alone, so one layout
// width serves odd and even pages.
int32_t TQLPrint::TextWidth() const {
  const TRect M = DeviceMargins();
  return SheetWidth() - M.Left - M.Right;
}

// With margins of 300 and 200 pixels, page 1 starts at 300 and a mirrored page 2 at 200.
int32_t TQLPrint::LeftMarginFor(int32_t PageNo) const {
  const TRect M = DeviceMargins();
  return MirrorMargins && PageNo % 2 == 0 ? M.Right : M.Left;
}

// ItemNo must exist; both callers check it first. The end of the text "abc" is position 4, counted
// on the wide text rather than on the stored bytes. Gives -1 when no page shows the position.
int32_t TQLPrint::ItemPage(int32_t ItemNo, bool End) const {
  TReportQLData& D = FHelper->ReportData();
  // Text positions run from 1 to the text's length + 1; other items have positions 0 and 1.
  int32_t Offs = 0;
  if (D.GetItem(ItemNo)->StyleNo >= 0)
    Offs = End ? int32_t(D.GetItemTextW(ItemNo).size()) + 1 : 1;
  else if (End)
    Offs = 1;
  int32_t Page = -1;
  return D.GetPageNo(ItemNo, Offs, Page) ? Page : -1;
}

// PagesCount() + 1 lies past the last page, so PrintPages ends up with an empty range. An existing
// item that no page shows counts as being on page 1.
int32_t TQLPrint::FirstPageNo() const {
  if (MinPrintedItemNo < 1) return 1;
  if (!FReady || MinPrintedItemNo >= FHelper->ReportData().ItemCount()) return PagesCount() + 1;
  return std::max(ItemPage(MinPrintedItemNo, false), 1);
}

// A limit at or past the last item means the whole document, so pages after that item, such as
// endnote pages, are included. An item that no page shows also falls back to the last page, and
// before formatting the result is 0.
int32_t TQLPrint::LastPageNo() const {
  const int32_t Items = FReady ? FHelper->ReportData().ItemCount() : 0;
  if (MaxPrintedItemNo >= 0 && MaxPrintedItemNo < Items - 1) {
    const int32_t Page = ItemPage(MaxPrintedItemNo, true);
    if (Page >= 1) return Page;
  }
  return PagesCount();
}

int32_t TQLPrint::TextHeight() const {
  const TRect M = DeviceMargins();
  return SheetHeight() - M.Top - M.Bottom;
}

// FReady is down for the whole run, so an early return or an exception leaves no pages, and
// handlers called while pages are being cut see PagesCount() as 0.
int32_t TQLPrint::FormatPages() {
  FReady = false;
  if (!Quillet().GetStyle() || Dpi <= 0 || Dpi > 9600) return 0;
  const int32_t Width = TextWidth();
  const int32_t Height = TextHeight();
  if (Width <= 0 || Height <= 0 || Quillet().Data().ItemCount() == 0) return 0;
  // Layout is measured against a canvas of the printer's resolution.
  FFormatBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
  // The bitmap is a single pixel because only its canvas is used, for measuring; it is a member,
  // so the canvas outlives this call.
  FFormatBitmap->Canvas().Font().SetPixelsPerInch(Dpi);
  TQLReportHelper& H = *FHelper;
  H.PageNoFromNumber = PageNoFromNumber;
  const TRect M = DeviceMargins();
  H.PaperTopMargin = M.Top;
  H.PaperBottomMargin = M.Bottom;
  // Side notes and text boxes anchored to the paper or a margin are placed by these, and
  // mirrored pages move their text area by the difference.
  H.PaperLeftMargin = M.Left;
  H.PaperRightMargin = M.Right;
  TRect Phys;
  GetMinimalMargins(Phys, false);
  H.PhysTop = Phys.Top;
  H.PhysBottom = Phys.Bottom;
  H.ClipMargins = ClipMargins;
  H.PreviewCorrection = PreviewCorrection;
  H.IgnoreEndnotes = IgnoreEndnotes();
  // The helper's callbacks look up the component's handlers when they fire, so a handler assigned
  // after formatting still takes effect for later drawing.
  H.OnFormatting = [this](TQLReportHelper&, int32_t Page, TQLPrintingStep Step) {
    if (OnFormatting) OnFormatting(*this, Page, Step);
  };
  const auto PagePaint = [this](TQLPagePrepaintEvent TQLPrint::*Event) {
    // Holds a pointer to the member, not a copy of the handler, so that one lambda serves both
    // events and an empty handler is simply passed over.
    return [this, Event](TQLReportHelper&, int32_t Page, TCanvas& C, bool Preview,
                         const TRect& PageRect, const TRect& Area) {
      if (this->*Event) (this->*Event)(*this, Page, C, Preview, PageRect, Area);
    };
  };
  H.OnPagePrepaint = PagePaint(&TQLPrint::OnPagePrepaint);
  H.OnPagePostPaint = PagePaint(&TQLPrint::OnPagePostPaint);
  H.OnPrintComponent = [this](TQLReportHelper&, const TQLControlItemInfo& Item) {
    return OnPrintComponent ? OnPrintComponent(*this, Item) : nullptr;
  };
  if (OnFormatting) OnFormatting(*this, 0, qlpsStarting);
  H.ReportData().IgnoreForcedPageBreaks = IgnorePageBreaks;
  const auto Twips = [&](TQLLength V) {
    // Negative stays the mark for the document's own distance. Otherwise the length becomes twips,
    // 1440 to the inch: 12.7 mm gives 720.
    return V < 0 ? -1 : Round(QLConvertUnitsFloat(FUnits, qluInches, V) * 1440);
  };
  H.HeaderYTw = Twips(HeaderY);
  H.FooterYTw = Twips(FooterY);
  H.Init(FFormatBitmap->Canvas(), Width);
  // The component's own option decides, not the document's: even pages' text area moves
  // when the pages are drawn, and the boxes on them follow.
  H.ReportData().MirrorMargins = MirrorMargins;
  if (FDocParametersAssigned) {
    H.ReportData().TitlePage = TitlePage;
    H.ReportData().FacingPages = FacingPages;
  }
  // Every page is cut before any is drawn, so that any page can be drawn in any order; the
  // helper keeps page records only.
  while (H.FormatNextPage(Height)) {
  }
  // Set before the last event, so a handler told of the end can already draw pages and read
  // PagesCount.
  FReady = true;
  if (OnFormatting) OnFormatting(*this, H.PagesCount(), qlpsFinished);
  return H.PagesCount();
}

// Being 0 until formatting is done, this also makes the range checks in the drawing methods turn
// every page away.
int32_t TQLPrint::PagesCount() const { return FReady ? FHelper->PagesCount() : 0; }

// The page is drawn in sheet pixels and the canvas mapping does the scaling: an A4 sheet 2480
// units wide shown in a rectangle 620 pixels wide comes out at a quarter of its size. Layout is
// not repeated, so lines break as they do in print.
void TQLPrint::DrawPreview(int32_t PageNo, TCanvas& Canvas, const TRect& PageRect) {
  if (!Quillet().GetStyle()) return;
  TMappingKeeper Keep(Canvas);
  Canvas.Brush().SetColor(clWhite);
  // Filled before the mapping changes, since PageRect is in the caller's coordinates. A page
  // number out of range leaves this white sheet.
  Canvas.FillRect(PageRect);
  if (PageNo < 1 || PageNo > PagesCount()) return;
  // The mode comes first: extents set in a fixed mode would be ignored.
  Canvas.SetMapMode(MM_ANISOTROPIC);
  Canvas.SetWindowOrgEx(0, 0);
  Canvas.SetWindowExtEx(SheetWidth(), SheetHeight());
  Canvas.SetViewportOrgEx(PageRect.Left, PageRect.Top);
  Canvas.SetViewportExtEx(PageRect.Right - PageRect.Left, PageRect.Bottom - PageRect.Top);
  // Font heights are then in sheet units and shrink with the mapping like the rest of the page.
  Canvas.Font().SetPixelsPerInch(Dpi);
  // Passed on at each drawing, so a changed item range needs no new FormatPages.
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  const TRect M = DeviceMargins();
  FHelper->DrawPageAt(M.Left, M.Top, PageNo, Canvas, false, TextHeight());
}

// Needs no formatted pages: it uses only the margins and whether PageNo is even. The sheet's size
// is a divisor below, hence the check. A margin of 236 on a sheet 2480 wide, shown 620 wide, lands
// at 59.
void TQLPrint::DrawMarginsRect(TCanvas& Canvas, const TRect& PageRect, int32_t PageNo) {
  TQLStyle* Style = Quillet().GetStyle();
  if (!Style || SheetWidth() <= 0 || SheetHeight() <= 0) return;
  const int32_t W = PageRect.Right - PageRect.Left, H = PageRect.Bottom - PageRect.Top;
  const auto SX = [&](int32_t V) { return PageRect.Left + MulDiv(V, W, SheetWidth()); };
  const auto SY = [&](int32_t V) { return PageRect.Top + MulDiv(V, H, SheetHeight()); };
  const int32_t L = LeftMarginFor(PageNo), T = DeviceMargins().Top;
  // Without a clear brush the frame would be filled and hide the page drawn under it.
  Canvas.Brush().SetStyle(bsClear);
  Style->GraphicInterface().Rectangle(Canvas, SX(L), SY(T), SX(L + TextWidth()),
                                      SY(T + TextHeight()));
  // The brush leaves here solid, whatever style it came with.
  Canvas.Brush().SetStyle(bsSolid);
}

TRect TQLPrint::GetHeaderRect(int32_t PageNo) const {
  if (!FReady || Quillet().Header().DrawItems.Count() == 0) return TRect{};
  const TQLHeaderFooterQLData& Hd = Quillet().HeaderForPage(PageNo);
  // The distance is turned from twips into device pixels and held out of the printer's border.
  const int32_t Top =
      std::max(FHelper->FromPaperEdge(FHelper->HeaderDistanceTw()), FHelper->PhysTop);
  return Bounds(LeftMarginFor(PageNo), Top, TextWidth(), Hd.DocumentHeight);
}

TRect TQLPrint::GetFooterRect(int32_t PageNo) const {
  if (!FReady || Quillet().Footer().DrawItems.Count() == 0) return TRect{};
  const TQLHeaderFooterQLData& Ft = Quillet().FooterForPage(PageNo);
  // A footer is fixed by its bottom edge, so taller content moves its top up, not its bottom down.
  const int32_t Bottom = SheetHeight() - FHelper->FooterFromBottom();
  return Bounds(LeftMarginFor(PageNo), Bottom - Ft.DocumentHeight, TextWidth(),
                Ft.DocumentHeight);
}

// No scaling here: one sheet pixel is one device pixel. A page number out of range gives a blank
// white sheet.
std::unique_ptr<TBitmap> TQLPrint::DrawSheet(int32_t PageNo) {
  auto Sheet = WhiteSheet(SheetWidth(), SheetHeight(), Dpi);
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  const TRect M = DeviceMargins();
  if (PageNo >= 1 && PageNo <= PagesCount())
    FHelper->DrawPageAt(M.Left, M.Top, PageNo, Sheet->Canvas(), false, TextHeight());
  return Sheet;
}

bool TQLPrint::SendPage(TQLPrintTarget& Target, int32_t PageNo, int32_t X, int32_t Y) {
  TCanvas* C = Target.BeginCanvasPage();
  // The sheet lives only until AddPage returns, so a job of pictures holds one of them at a time.
  if (!C) return Target.AddPage(*DrawSheet(PageNo), X, Y);
  // Drawn as for a metafile page: text goes out as text runs the target can keep.
  struct TKeep {
    // Puts the flag back also when drawing throws; left on, it would carry over into later
    // previews.
    TQLReportHelper& H;
    bool Old;
    ~TKeep() { H.MetafileCompatibility = Old; }
  } Keep{*FHelper, FHelper->MetafileCompatibility};
  FHelper->MetafileCompatibility = true;
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  const TRect M = DeviceMargins();
  if (PageNo >= 1 && PageNo <= PagesCount()) {
    TQLStyle* Style = Quillet().GetStyle();
    TXForm Old;
    // The world transform can be read and set only in advanced graphics mode; other canvases take
    // the margins as the drawing origin further down.
    if (Style && Style->GraphicInterface().IsAdvancedGraphicsMode(*C) &&
        Style->GraphicInterface().GetWorldTransform(*C, Old)) {
      // A target that scales its sheet to the job's resolution through the world transform
      // takes the margins there too: a window origin lies beyond that scaling, so margins in
      // the job's pixels set through it would push the page right and down off the sheet.
      TQLGraphicInterface& GI = Style->GraphicInterface();
      TXForm At = Old;
      // The margins pass through the old matrix before they are added to its offset: at a scale of
      // 0.5 a left margin of 236 moves the page by 118. Scale and rotation stay as they were.
      At.eDx = Old.eDx + float(M.Left) * Old.eM11 + float(M.Top) * Old.eM21;
      At.eDy = Old.eDy + float(M.Left) * Old.eM12 + float(M.Top) * Old.eM22;
      GI.SetWorldTransform(*C, At);
      try {
        // Drawn at (0, 0) because the transform already holds the margins; passing them here as
        // well would apply them twice.
        FHelper->DrawPageAt(0, 0, PageNo, *C, false, TextHeight());
      } catch (...) {
        GI.SetWorldTransform(*C, Old);
        throw;
      }
      GI.SetWorldTransform(*C, Old);
    } else {
      FHelper->DrawPageAt(M.Left, M.Top, PageNo, *C, false, TextHeight());
    }
  }
  // A page that was begun is ended even when its number is out of range, which sends an empty
  // page.
  return Target.EndCanvasPage();
}

// Sends the pages from 1 to PagesCount without narrowing them to those of the printed items. It
// never begins, ends or cancels the job and does not call OnSendingToPrinter.
bool TQLPrint::ContinuousPrint(TQLPrintTarget& Target) {
  if (!FReady) return false;
  // Negative because (0, 0) is the corner of the printable area: with a border of 18 points at 300
  // dpi the sheet starts at -75.
  const int32_t X = -Round(Paper.MarginLeft * Dpi / 72.0);
  const int32_t Y = -Round(Paper.MarginTop * Dpi / 72.0);
  for (int32_t Page = 1; Page <= PagesCount(); ++Page)
    if (!SendPage(Target, Page, X, Y)) return false;
  return true;
}

bool TQLPrint::PrintPages(int32_t FirstPageNo, int32_t LastPageNo, const std::string& Title,
                          int32_t Copies, bool Collate, TQLPrintTarget& Target) {
  if (!FReady) return false;
  // The asked range is cut to the pages of the printed items and to those that exist.
  const int32_t First = std::max({FirstPageNo, this->FirstPageNo(), 1});
  const int32_t Last = std::min({LastPageNo, this->LastPageNo(), PagesCount()});
  // No job at all rather than one without pages, which a printer may refuse or feed blank.
  if (First > Last || Copies < 1) return true;
  const auto Tell = [&](int32_t PageNo, TQLPrintingStep Step) {
    if (OnSendingToPrinter) OnSendingToPrinter(*this, PageNo, Step);
  };
  Tell(0, qlpsStarting);
  // When the job is refused the loop and End are skipped, and the finishing event is still sent.
  bool Ok = Target.Begin(Title, Paper, Dpi);
  // The sheet's corner lies outside the printable area by the printer's own margins.
  const int32_t X = -Round(Paper.MarginLeft * Dpi / 72.0);
  const int32_t Y = -Round(Paper.MarginTop * Dpi / 72.0);
  const int32_t Pages = Last - First + 1;
  try {
    // Counted in 64 bits, as pages times copies can pass the 32-bit range.
    for (int64_t n = 0; Ok && n < int64_t(Pages) * Copies; ++n) {
      // For pages 5 to 7 in two copies, collated order is 5, 6, 7, 5, 6, 7 and the other is 5, 5,
      // 6, 6, 7, 7.
      const int32_t Page = First + static_cast<int32_t>(Collate ? n % Pages : n / Copies);
      Ok = SendPage(Target, Page, X, Y);
      if (Ok)
        Tell(Page, qlpsProceeding);
      else
        Target.Cancel();
    }
    // End is reached only when every page was taken; after a failure the job has already been
    // cancelled.
    if (Ok) Ok = Target.End();
  } catch (...) {
    // An exception from drawing or from a handler must not leave a half-sent job open.
    Target.Cancel();
    Tell(0, qlpsFinished);
    throw;
  }
  Tell(0, qlpsFinished);
  return Ok;
}

// ---- the document, its headers and footers

void TQLPrint::Clear() {
  // Margins, paper, resolution and the other options stay as set; only the document and what was
  // made from it go.
  FReady = false;
  FPrintMe = nullptr;
  Quillet().Clear();
  Quillet().FreeNotesLists();
  FHelper->Reset();
}

namespace {

// Replaces the items of Target with a copy of Source's (nothing with no Source).
bool CopyItemsInto(TCustomQLData& Target, TCustomQLData* Source) {
  // Cleared before the copy is made, so a failure leaves it without its old items, and Source must
  // not be Target itself.
  Target.Clear();
  if (!Source) return true;
  TMemoryStream S;
  TQLNativeSaveOptions Options;
  Options.Root = false;
  if (!QLSaveNativeToStream(*Source, S, Options)) return false;
  S.Seek(0, soBeginning);
  return QLLoadNativeFromStream(Target, S);
}

}  // namespace

// An unknown kind returns before FReady drops, so the present pages stay usable. For a known kind
// they have to be cut again, even when the copy fails, since the old content is gone.
bool TQLPrint::SetHeader(TCustomQLData* QLData, TQLHFType HeaderType) {
  TQLHeaderFooterQLData* HF = Quillet().HeaderOfKind(HeaderType);
  if (!HF) return false;
  FReady = false;
  return CopyItemsInto(*HF, QLData);
}

bool TQLPrint::SetFooter(TCustomQLData* QLData, TQLHFType FooterType) {
  TQLHeaderFooterQLData* HF = Quillet().FooterOfKind(FooterType);
  if (!HF) return false;
  FReady = false;
  return CopyItemsInto(*HF, QLData);
}

// ---- pages and positions

int32_t TQLPrint::GetPageNo(TCustomQLData& QLData, int32_t ItemNo, int32_t OffsetInItem) const {
  TReportQLData& D = FHelper->ReportData();
  // The hidden viewer's document is a copy of the source's, item for item.
  const bool Ours = &QLData == &D || (FPrintMe && &QLData == &FPrintMe->Data());
  // The document is recognised by address. Numbers given for the source viewer hold as long as it
  // has not been edited since AssignSource.
  if (!FReady || !Ours || ItemNo < 0 || ItemNo >= D.ItemCount()) return -1;
  int32_t Page = -1;
  return D.GetPageNo(ItemNo, OffsetInItem, Page) ? Page : -1;
}

// Drops the extra value, so a page that starts inside a split table looks here like one that
// starts at that table.
void TQLPrint::GetFirstItemOnPage(int32_t PageNo, int32_t& ItemNo, int32_t& OffsetInItem) const {
  int32_t Extra = -1;
  GetFirstItemOnPageEx(PageNo, ItemNo, OffsetInItem, Extra);
}

void TQLPrint::GetFirstItemOnPageEx(int32_t PageNo, int32_t& ItemNo, int32_t& OffsetInItem,
                                    int32_t& ExtraData) const {
  // Set first, so that the early returns below report "nothing" in each output.
  ItemNo = OffsetInItem = ExtraData = -1;
  TReportQLData& D = FHelper->ReportData();
  if (!FReady || !D.Pages || PageNo < 1 || PageNo > D.Pages->Count()) return;
  // Page numbers start at 1 and the records at 0.
  const TQLPageInfo& Page = (*D.Pages)[PageNo - 1];
  const int32_t s = Page.StartDrawItemNo;
  if (s < 0 || s >= D.DrawItems.Count()) return;
  D.DrawItem2Item(s, D.GetOffsBeforeDrawItem(s), ItemNo, OffsetInItem);
  // StartPart counts from 1, with 0 for a page that begins at an item's start: part 3 is entry 2
  // of the list.
  if (Page.StartPart > 0)
    if (TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(D.DrawItems[s]);
        M && Page.StartPart <= M->FPartsList.Count())
      ExtraData = M->FPartsList[Page.StartPart - 1]->GetSoftPageBreakInfo();
}

bool TQLPrint::IsComplexSoftPageBreak(int32_t PageNo) const {
  TReportQLData& D = FHelper->ReportData();
  if (!FReady || !D.Pages || PageNo < 1 || PageNo > D.Pages->Count()) return false;
  const TQLPageInfo& Page = (*D.Pages)[PageNo - 1];
  // A page that begins at an item's start continues no row, so only a page starting inside a split
  // item goes further.
  if (Page.StartPart <= 0 || Page.StartDrawItemNo >= D.DrawItems.Count()) return false;
  TQLDrawLineInfo* DI = D.DrawItems[Page.StartDrawItemNo];
  TQLMultiDrawItemInfo* M = QLAsMultiDrawItem(DI);
  return M && Page.StartPart <= M->FPartsList.Count() &&
         M->FPartsList[Page.StartPart - 1]->IsComplexSoftPageBreak(DI);
}

namespace {

// Items of a range of another document, on its style sheet. Items holding documents of their
// own (tables, notes) are lent, not copied, and given back before the copy goes.
class TQLPageItems : public TCustomQLData {
 public:
  explicit TQLPageItems(TCustomQLData& Source) : FSource(Source) {}
  ~TQLPageItems() override {
    // Lent objects belong to the source. A slot left filled would let the copy destroy a table the
    // printed document still uses.
    for (int32_t i : FLent) Items().SetItemObject(i, nullptr);
    // Packing waits until the loop is done: removing a slot earlier would shift the positions kept
    // in FLent.
    Items().Pack();
  }
  TQLStyle* GetQLStyle() override { return FSource.GetQLStyle(); }
  void Lend(TCustomQLItemInfo& Item) {
    // Taken before the item is added, so it is the position the item is about to get. Items are
    // only appended afterwards, which keeps it valid.
    FLent.push_back(ItemCount());
    Items().AddObject(Item.ItemText, &Item);
  }

 private:
  TCustomQLData& FSource;
  std::vector<int32_t> FLent;
};

}  // namespace

// Finds the first position of the first page and the position where the page after the last one
// begins, then writes a copy of the items between them. The pages must have been formatted.
bool TQLPrint::SavePages(TStream& Stream, int32_t FirstPageNo, int32_t LastPageNo) {
  TReportQLData& D = FHelper->ReportData();
  if (!FReady || !D.Pages || FirstPageNo < 1 || FirstPageNo > D.Pages->Count() ||
      LastPageNo < FirstPageNo)
    return false;
  // SaveFromPageAsQLF passes INT32_MAX and relies on this cut.
  LastPageNo = std::min(LastPageNo, D.Pages->Count());
  int32_t S = -1, E = -1, Part = -1, Unused = -1;
  D.GetDrawItemsRange(FirstPageNo, S, Unused, Part);
  D.GetDrawItemsRange(LastPageNo, Unused, E, Part);
  // E only serves to check the range; the real end is worked out below from the next page's start.
  if (S < 0 || E < S || E >= D.DrawItems.Count()) return false;
  int32_t SI = -1, SO = -1, EI = -1, EO = -1;
  D.DrawItem2Item(S, D.GetOffsBeforeDrawItem(S), SI, SO);
  // The pages end where the next page begins (a space dropped at the wrap there belongs to
  // this page), or with the document.
  int32_t NI = -1, NO = -1;
  if (LastPageNo < D.Pages->Count()) {
    // Index LastPageNo is the page after the last one, because the records start at 0.
    const int32_t Next = (*D.Pages)[LastPageNo].StartDrawItemNo;
    D.DrawItem2Item(Next, D.GetOffsBeforeDrawItem(Next), NI, NO);
  }
  if (NI < 0) {
    EI = D.ItemCount() - 1;
    EO = D.GetOffsAfterItem(EI);
  } else if (NO > D.GetOffsBeforeItem(NI) || (*D.Pages)[LastPageNo].StartPart >= 2) {
    // Inside a text item, or inside an item split across the pages (it goes whole).
    EI = NI;
    // An object split across pages can have offset 0 here; 1 keeps the loop below from passing it
    // over as merely touched.
    EO = std::max(NO, 1);
  } else {
    // The next page begins exactly at an item, so the range ends after the item before it.
    EI = NI - 1;
    EO = EI >= 0 ? D.GetOffsAfterItem(EI) : 0;
  }
  if (SI < 0 || EI < SI) return false;
  auto Layout = Quillet().CreateLayoutInfo();
  // The first paragraph continues from the page before when the page does not begin at a
  // paragraph's start; it keeps the list and level of its marker.
  const TQLDrawLineInfo& First = *D.DrawItems[S];
  // The page begins a paragraph if its first line does, or if it starts at the beginning of an
  // item that opens one.
  const bool FirstAborted = !(First.FromNewPara || (D.GetItem(SI)->ParaStart(false) &&
                                                    SO <= D.GetOffsBeforeItem(SI)));
  if (FirstAborted) {
    Layout->FirstParaAborted = 1;
    // A marker stands first in its paragraph, which may lie on an earlier page, so it is looked up
    // from the paragraph's first item.
    if (auto* M = dynamic_cast<TQLMarkerItemInfo*>(D.GetItem(D.GetFirstParaItem(SI)))) {
      Layout->FirstMarkerListNo = M->ListNo;
      Layout->FirstMarkerLevel = M->Level;
    }
  }
  // The last one goes on when the next page does not begin a paragraph.
  if (NI >= 0 && !(D.GetItem(NI)->ParaStart(false) && NO <= D.GetOffsBeforeItem(NI)))
    Layout->LastParaAborted = 1;
  TQLPageItems Copy(D);
  bool FirstCopied = true;
  for (int32_t i = SI; i <= EI; ++i) {
    TCustomQLItemInfo& Src = *D.GetItem(i);
    if (Src.StyleNo < 0 && Src.GetSubQLData(nullptr)) {
      // A table or note goes whole, also when the page shows a part of it.
      Copy.Lend(Src);
      // A lent item is the document's own object, so its paragraph settings are left alone, unlike
      // those of the copies below.
      FirstCopied = false;
      continue;
    }
    std::unique_ptr<TCustomQLItemInfo> Item = Src.CreateCopy(false);
    std::string Text = Src.ItemText;
    if (Src.StyleNo >= 0) {
      const bool Uni = Src.ItemOptions.Has(qlioUnicode);
      // Text positions start at 1 and To is exclusive: "Hello world" entered at 7 runs from 7 to
      // 12 and gives the 5 characters of "world". On a single item that is both first and last,
      // both cuts apply.
      const int32_t From = i == SI ? std::max(SO, 1) : 1;
      const int32_t To = i == EI ? EO : D.GetOffsAfterItem(i);
      Text = QLCopyItemText(Text, From, std::max(To - From, 0), Uni);
    } else if ((i == SI && SO >= 1) || (i == EI && EO <= 0)) {
      continue;  // an object the page only touches
    }
    if (FirstCopied) {
      FirstCopied = false;
      // The first item has nothing before it to continue, so it must open a paragraph;
      // FirstParaAborted in the layout records that it really goes on from the page before.
      Item->SetSameAsPrev(false);
    } else if (Item->GetSameAsPrev()) {
      Item->ParaNo = -1;
    }
    Copy.AddItemR(Text, std::move(Item), true);
  }
  TQLNativeSaveOptions Options;
  // Only a pointer is passed, so Layout has to live until the save is done.
  Options.Layout = Layout.get();
  return QLSaveNativeToStream(Copy, Stream, Options);
}

bool TQLPrint::SavePageAsQLF(TStream& Stream, int32_t PageNo) {
  return SavePages(Stream, PageNo, PageNo);
}

bool TQLPrint::SaveFromPageAsQLF(TStream& Stream, int32_t FirstPageNo) {
  return SavePages(Stream, FirstPageNo, INT32_MAX);
}

// ---- previews into bitmaps

void TQLPrint::MakePreview(int32_t PageNo, TBitmap& Bmp) {
  const int32_t W = Preview100PercentWidth(), H = Preview100PercentHeight();
  // A bitmap that already has the right size is kept as it is and drawn over.
  if (Bmp.GetWidth() != W || Bmp.GetHeight() != H) Bmp.SetSize(W, H);
  MakeScaledPreview(PageNo, Bmp);
}

// The width and height scale separately, so a bitmap with other proportions than the sheet shows a
// stretched page.
void TQLPrint::MakeScaledPreview(int32_t PageNo, TBitmap& Bmp) {
  DrawPreview(PageNo, Bmp.Canvas(), Rect(0, 0, Bmp.GetWidth(), Bmp.GetHeight()));
}

}  // namespace vellumo::rtf
