#include "richtext/pages/QLPrint.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLNativeFormat.h"

namespace vellumo::rtf {

namespace {

int32_t Round(double V) { return static_cast<int32_t>(RoundHalfEven(V)); }

// A sheet of W x H pixels, white.
std::unique_ptr<TBitmap> WhiteSheet(int32_t W, int32_t H, int32_t Dpi) {
  auto B = std::make_unique<TBitmap>(W, H, pf24bit);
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
  ~TMappingKeeper() {
    FC.Font().SetPixelsPerInch(FPPI);
    FC.SetMapMode(FMode);
    if (FMode == MM_ISOTROPIC || FMode == MM_ANISOTROPIC) {
      FC.SetWindowExtEx(FWindowExt.cx, FWindowExt.cy);
      FC.SetViewportExtEx(FViewportExt.cx, FViewportExt.cy);
    }
    FC.SetViewportOrgEx(FViewportOrg.X, FViewportOrg.Y);
    FC.SetWindowOrgEx(FWindowOrg.X, FWindowOrg.Y);
  }
  TMappingKeeper(const TMappingKeeper&) = delete;
  TMappingKeeper& operator=(const TMappingKeeper&) = delete;

 private:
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
  FError = FJob->LastError();
  FJob.reset();
  return false;
}

bool TQLPrinterTarget::AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) {
  if (!FJob) return false;
  if (FJob->AddPage(Sheet, X, Y, Sheet.GetWidth(), Sheet.GetHeight())) return true;
  FError = FJob->LastError();
  return false;
}

bool TQLPrinterTarget::End() {
  if (!FJob) return false;
  const bool Ok = FJob->End();
  if (!Ok) FError = FJob->LastError();
  FJob.reset();
  return Ok;
}

void TQLPrinterTarget::Cancel() {
  if (FJob) FJob->Cancel();
  FJob.reset();
}

std::string TQLPrinterTarget::LastError() const { return FError; }

std::unique_ptr<TQLPrintTarget> QLCreatePrinterDC() {
  const std::string Printer = PlatformDefaultPrinter();
  if (Printer.empty()) return nullptr;
  return std::make_unique<TQLPrinterTarget>(Printer);
}

// ---- the component

TQLPrint::TQLPrint() : FHelper(std::make_unique<TQLReportHelper>()) { Margins.SetAll(20); }

TQLPrint::~TQLPrint() = default;

void TQLPrint::ConvertToUnits(TQLUnits Value) {
  if (Value == FUnits) return;
  Margins.ConvertToUnits(FUnits, Value);
  if (HeaderY >= 0) HeaderY = QLConvertUnitsFloat(FUnits, Value, HeaderY);
  if (FooterY >= 0) FooterY = QLConvertUnitsFloat(FUnits, Value, FooterY);
  FUnits = Value;
}

int32_t TQLPrint::ToMM(double V) const {
  return Round(QLConvertUnitsFloat(FUnits, qluMillimeters, V));
}

double TQLPrint::FromMM(int32_t V) const { return QLConvertUnitsFloat(qluMillimeters, FUnits, V); }

int32_t TQLPrint::ToDevice(double V) const {
  return Round(QLConvertUnitsFloat(FUnits, qluInches, V) * Dpi);
}

int32_t TQLPrint::SheetWidth() const { return Round(Paper.Width * Dpi / 72.0); }
int32_t TQLPrint::SheetHeight() const { return Round(Paper.Height * Dpi / 72.0); }

int32_t TQLPrint::Preview100PercentWidth() const {
  return Round(Paper.Width * kQLScreenPixelsPerInch / 72.0);
}
int32_t TQLPrint::Preview100PercentHeight() const {
  return Round(Paper.Height * kQLScreenPixelsPerInch / 72.0);
}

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
  if (!PrintMe.GetStyle() || !QLSaveNativeToStream(PrintMe.Data(), S)) {
    Q.Clear();
    return false;
  }
  S.Seek(0, soBeginning);
  if (!QLLoadNativeFromStream(Q.Data(), S)) {
    Q.Clear();
    return false;
  }
  // The copy keeps the source's items in order: the source file's columns apply to it.
  for (const TQLRTFColumnSection& C : PrintMe.GetRTFReadProperties().ColumnSections())
    Q.CopiedColumnRuns.push_back({C.FirstItemNo, C.ColumnCount, C.SpacingTw});
  return true;
}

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

int32_t TQLPrint::TextWidth() const {
  return SheetWidth() - ToDevice(Margins.Left) - ToDevice(Margins.Right);
}

int32_t TQLPrint::LeftMarginFor(int32_t PageNo) const {
  return ToDevice(MirrorMargins && PageNo % 2 == 0 ? Margins.Right : Margins.Left);
}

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

int32_t TQLPrint::FirstPageNo() const {
  if (MinPrintedItemNo < 1) return 1;
  if (!FReady || MinPrintedItemNo >= FHelper->ReportData().ItemCount()) return PagesCount() + 1;
  return std::max(ItemPage(MinPrintedItemNo, false), 1);
}

int32_t TQLPrint::LastPageNo() const {
  const int32_t Items = FReady ? FHelper->ReportData().ItemCount() : 0;
  if (MaxPrintedItemNo >= 0 && MaxPrintedItemNo < Items - 1) {
    const int32_t Page = ItemPage(MaxPrintedItemNo, true);
    if (Page >= 1) return Page;
  }
  return PagesCount();
}

int32_t TQLPrint::TextHeight() const {
  return SheetHeight() - ToDevice(Margins.Top) - ToDevice(Margins.Bottom);
}

int32_t TQLPrint::FormatPages() {
  FReady = false;
  if (!Quillet().GetStyle() || Dpi <= 0 || Dpi > 9600) return 0;
  const int32_t Width = TextWidth();
  const int32_t Height = TextHeight();
  if (Width <= 0 || Height <= 0 || Quillet().Data().ItemCount() == 0) return 0;
  // Layout is measured against a canvas of the printer's resolution.
  FFormatBitmap = std::make_unique<TBitmap>(1, 1, pf24bit);
  FFormatBitmap->Canvas().Font().SetPixelsPerInch(Dpi);
  TQLReportHelper& H = *FHelper;
  H.PageNoFromNumber = PageNoFromNumber;
  H.PaperTopMargin = ToDevice(Margins.Top);
  H.PaperBottomMargin = ToDevice(Margins.Bottom);
  // Side notes and text boxes anchored to the paper or a margin are placed by these, and
  // mirrored pages move their text area by the difference.
  H.PaperLeftMargin = ToDevice(Margins.Left);
  H.PaperRightMargin = ToDevice(Margins.Right);
  H.ReportData().IgnoreForcedPageBreaks = IgnorePageBreaks;
  const auto Twips = [&](TQLLength V) {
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
  FReady = true;
  return H.PagesCount();
}

int32_t TQLPrint::PagesCount() const { return FReady ? FHelper->PagesCount() : 0; }

void TQLPrint::DrawPreview(int32_t PageNo, TCanvas& Canvas, const TRect& PageRect) {
  if (!Quillet().GetStyle()) return;
  TMappingKeeper Keep(Canvas);
  Canvas.Brush().SetColor(clWhite);
  Canvas.FillRect(PageRect);
  if (PageNo < 1 || PageNo > PagesCount()) return;
  Canvas.SetMapMode(MM_ANISOTROPIC);
  Canvas.SetWindowOrgEx(0, 0);
  Canvas.SetWindowExtEx(SheetWidth(), SheetHeight());
  Canvas.SetViewportOrgEx(PageRect.Left, PageRect.Top);
  Canvas.SetViewportExtEx(PageRect.Right - PageRect.Left, PageRect.Bottom - PageRect.Top);
  Canvas.Font().SetPixelsPerInch(Dpi);
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  FHelper->DrawPageAt(ToDevice(Margins.Left), ToDevice(Margins.Top), PageNo, Canvas, false,
                      TextHeight());
}

void TQLPrint::DrawMarginsRect(TCanvas& Canvas, const TRect& PageRect, int32_t PageNo) {
  TQLStyle* Style = Quillet().GetStyle();
  if (!Style || SheetWidth() <= 0 || SheetHeight() <= 0) return;
  const int32_t W = PageRect.Right - PageRect.Left, H = PageRect.Bottom - PageRect.Top;
  const auto SX = [&](int32_t V) { return PageRect.Left + MulDiv(V, W, SheetWidth()); };
  const auto SY = [&](int32_t V) { return PageRect.Top + MulDiv(V, H, SheetHeight()); };
  const int32_t L = LeftMarginFor(PageNo), T = ToDevice(Margins.Top);
  Canvas.Brush().SetStyle(bsClear);
  Style->GraphicInterface().Rectangle(Canvas, SX(L), SY(T), SX(L + TextWidth()),
                                      SY(T + TextHeight()));
  Canvas.Brush().SetStyle(bsSolid);
}

TRect TQLPrint::GetHeaderRect(int32_t PageNo) const {
  if (!FReady || Quillet().Header().DrawItems.Count() == 0) return TRect{};
  const TQLHeaderFooterQLData& Hd = Quillet().HeaderForPage(PageNo);
  const int32_t Top = FHelper->FromPaperEdge(FHelper->HeaderDistanceTw());
  return Bounds(LeftMarginFor(PageNo), Top, TextWidth(), Hd.DocumentHeight);
}

TRect TQLPrint::GetFooterRect(int32_t PageNo) const {
  if (!FReady || Quillet().Footer().DrawItems.Count() == 0) return TRect{};
  const TQLHeaderFooterQLData& Ft = Quillet().FooterForPage(PageNo);
  const int32_t Bottom = SheetHeight() - FHelper->FromPaperEdge(FHelper->FooterDistanceTw());
  return Bounds(LeftMarginFor(PageNo), Bottom - Ft.DocumentHeight, TextWidth(),
                Ft.DocumentHeight);
}

std::unique_ptr<TBitmap> TQLPrint::DrawSheet(int32_t PageNo) {
  auto Sheet = WhiteSheet(SheetWidth(), SheetHeight(), Dpi);
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  if (PageNo >= 1 && PageNo <= PagesCount())
    FHelper->DrawPageAt(ToDevice(Margins.Left), ToDevice(Margins.Top), PageNo, Sheet->Canvas(),
                        false, TextHeight());
  return Sheet;
}

bool TQLPrint::SendPage(TQLPrintTarget& Target, int32_t PageNo, int32_t X, int32_t Y) {
  TCanvas* C = Target.BeginCanvasPage();
  if (!C) return Target.AddPage(*DrawSheet(PageNo), X, Y);
  // Drawn as for a metafile page: text goes out as text runs the target can keep.
  struct TKeep {
    TQLReportHelper& H;
    bool Old;
    ~TKeep() { H.MetafileCompatibility = Old; }
  } Keep{*FHelper, FHelper->MetafileCompatibility};
  FHelper->MetafileCompatibility = true;
  FHelper->MinPrintedItemNo = MinPrintedItemNo, FHelper->MaxPrintedItemNo = MaxPrintedItemNo;
  if (PageNo >= 1 && PageNo <= PagesCount())
    FHelper->DrawPageAt(ToDevice(Margins.Left), ToDevice(Margins.Top), PageNo, *C, false,
                        TextHeight());
  return Target.EndCanvasPage();
}

bool TQLPrint::ContinuousPrint(TQLPrintTarget& Target) {
  if (!FReady) return false;
  const int32_t X = -Round(Paper.MarginLeft * Dpi / 72.0);
  const int32_t Y = -Round(Paper.MarginTop * Dpi / 72.0);
  for (int32_t Page = 1; Page <= PagesCount(); ++Page)
    if (!SendPage(Target, Page, X, Y)) return false;
  return true;
}

bool TQLPrint::PrintPages(int32_t FirstPageNo, int32_t LastPageNo, const std::string& Title,
                          int32_t Copies, bool Collate, TQLPrintTarget& Target) {
  if (!FReady) return false;
  const int32_t First = std::max({FirstPageNo, this->FirstPageNo(), 1});
  const int32_t Last = std::min({LastPageNo, this->LastPageNo(), PagesCount()});
  // No job at all rather than one without pages, which a printer may refuse or feed blank.
  if (First > Last || Copies < 1) return true;
  const auto Tell = [&](int32_t PageNo, TQLPrintingStep Step) {
    if (OnSendingToPrinter) OnSendingToPrinter(*this, PageNo, Step);
  };
  Tell(0, qlpsStarting);
  bool Ok = Target.Begin(Title, Paper, Dpi);
  // The sheet's corner lies outside the printable area by the printer's own margins.
  const int32_t X = -Round(Paper.MarginLeft * Dpi / 72.0);
  const int32_t Y = -Round(Paper.MarginTop * Dpi / 72.0);
  const int32_t Pages = Last - First + 1;
  try {
    for (int64_t n = 0; Ok && n < int64_t(Pages) * Copies; ++n) {
      const int32_t Page = First + static_cast<int32_t>(Collate ? n % Pages : n / Copies);
      Ok = SendPage(Target, Page, X, Y);
      if (Ok)
        Tell(Page, qlpsProceeding);
      else
        Target.Cancel();
    }
    if (Ok) Ok = Target.End();
  } catch (...) {
    Target.Cancel();
    Tell(0, qlpsFinished);
    throw;
  }
  Tell(0, qlpsFinished);
  return Ok;
}

}  // namespace vellumo::rtf
