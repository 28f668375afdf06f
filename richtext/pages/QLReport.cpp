#include "richtext/pages/QLReport.h"

#include <algorithm>
#include <initializer_list>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLSidenotePages.h"

namespace vellumo::rtf {

namespace {
// Zeroes the viewer's top and bottom margins for a formatting step and puts them back, also
// when the step fails: a page's vertical margins are applied by pagination, not by lines.
class TMarginsOff {
 public:
  explicit TMarginsOff(TCustomQuillet& Q) : FQ(Q), FTop(Q.FTopMargin), FBottom(Q.FBottomMargin) {
    Q.FTopMargin = Q.FBottomMargin = 0;
  }
  ~TMarginsOff() {
    FQ.FTopMargin = FTop;
    FQ.FBottomMargin = FBottom;
  }
  TMarginsOff(const TMarginsOff&) = delete;
  TMarginsOff& operator=(const TMarginsOff&) = delete;
  int32_t Top() const { return FTop; }
  int32_t Bottom() const { return FBottom; }

 private:
  TCustomQuillet& FQ;
  int32_t FTop, FBottom;
};
// Attaches a canvas to the report data for one call and puts back the one that was there, also
// when the call fails.
class TCanvasAttach {
 public:
  TCanvasAttach(TReportQLData& D, TCanvas& C) : FD(D), FOld(D.PrinterCanvas) {
    D.PrinterCanvas = &C;
  }
  ~TCanvasAttach() { FD.PrinterCanvas = FOld; }
  TCanvasAttach(const TCanvasAttach&) = delete;
  TCanvasAttach& operator=(const TCanvasAttach&) = delete;

 private:
  TReportQLData& FD;
  TCanvas* FOld;
};
}  // namespace

// ---- TReportQLData

TQLDocParameters* TReportQLData::GetDocParameters(bool AllowCreate) {
  if (!IsRoot()) return TCustomMainPtblQLData::GetDocParameters(AllowCreate);
  TCustomQuillet& Q = Quillet();
  return AllowCreate || Q.DocParametersAssigned() ? &Q.GetDocParameters() : nullptr;
}

TCanvas* TReportQLData::GetCanvas() {
  if (PrinterCanvas) return PrinterCanvas;
  if (!FMeasureCanvas) {
    FMeasureBitmap = std::make_unique<TBitmap>(1, 1, pf32bit);
    FMeasureCanvas = std::make_unique<TCanvas>(*FMeasureBitmap);
  }
  FMeasureCanvas->Font().SetPixelsPerInch(PrnSad.ppiyDevice);
  return FMeasureCanvas.get();
}

TRect TReportQLData::GetTmpMForPage(int32_t PageNo) {
  TRect M = TitlePage && PageNo == 1             ? TmpMFirstPage
            : FacingPages && PageNo % 2 == 0 ? TmpMEvenPages
                                             : TmpMNormal;
  const int32_t Most = std::max(CurHeight, 0) / 4;
  M.Top = std::min(M.Top, Most);
  M.Bottom = std::min(M.Bottom, Most);
  return M;
}

int32_t TReportQLData::GetPrintableAreaLeft(int32_t PageNo) {
  int32_t L = TCustomMainPtblQLData::GetPrintableAreaLeft(PageNo);
  if (MirrorMargins && PageNo % 2 == 0) L += FHelper.PaperRightMargin - FHelper.PaperLeftMargin;
  return L;
}

void TReportQLData::DoFormatting(int32_t PageCompleted, TQLPrintingStep Step) {
  if (FHelper.OnFormatting) FHelper.OnFormatting(FHelper, PageCompleted, Step);
}

std::unique_ptr<TBitmap> TReportQLData::PrintComponentPicture(const TQLControlItemInfo& Item) {
  return FHelper.OnPrintComponent ? FHelper.OnPrintComponent(FHelper, Item) : nullptr;
}

int32_t TReportQLData::GetPrintStartAt() { return FHelper.StartAt; }
int32_t TReportQLData::GetFirstPageStartAt() { return FHelper.StartAt; }
void TReportQLData::SetEndAt(int32_t Value) { FHelper.EndAt = Value; }
void TReportQLData::CorrectEndAt(int32_t PageNo) {
  if (PageNo == 1) FHelper.EndAt += FHelper.StartAt;
}

// ---- TQLHeaderFooterQLData

void TQLHeaderFooterQLData::DrawAt(TCanvas& Canvas, int32_t GlobalPageNo, int32_t Top,
                                   bool ForMetafile) {
  TQLStyleDrawing* Drawing = StyleDrawing();
  if (!Drawing || DrawItems.Count() == 0) return;
  // Lines were laid out with the viewer's left margin, from the printable area's left edge;
  // page fields show the numbers of this page, measured as the main text's are.
  TCustomMainPtblQLData& M = Main();
  PaintItemsOnPage(Canvas, *Drawing, M.GetCanvas(), -M.GetPrintableAreaLeft(GlobalPageNo), -Top,
                   GlobalPageNo, ForMetafile);
}

// ---- TReportQuillet

TReportQuillet::TReportQuillet(TQLReportHelper& Helper)
    : TCustomPrintableQL([&Helper](TCustomQuillet& Q) -> std::unique_ptr<TQuilletQLData> {
        return std::make_unique<TReportQLData>(Q, Helper);
      }) {
  Flags.Exclude(qlflShareContents);
  Flags.Include(qlflCanUseCustomPPI);
  SetName("Quillet");
  FHeader = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  FFooter = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  FFirstHeader = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  FFirstFooter = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  FEvenHeader = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  FEvenFooter = std::make_unique<TQLHeaderFooterQLData>(*this, ReportData());
  GetRTFReadProperties().SetHeader(FHeader.get(), qlhftNormal);
  GetRTFReadProperties().SetFooter(FFooter.get(), qlhftNormal);
  GetRTFReadProperties().SetHeader(FFirstHeader.get(), qlhftFirstPage);
  GetRTFReadProperties().SetFooter(FFirstFooter.get(), qlhftFirstPage);
  GetRTFReadProperties().SetHeader(FEvenHeader.get(), qlhftEvenPages);
  GetRTFReadProperties().SetFooter(FEvenFooter.get(), qlhftEvenPages);
}

void TReportQuillet::Clear() {
  TCustomQuillet::Clear();
  GetRTFReadProperties().ForgetColumnSections();
  CopiedColumnRuns.clear();
  for (TQLHeaderFooterQLData* HF : {FHeader.get(), FFooter.get(), FFirstHeader.get(),
                                    FFirstFooter.get(), FEvenHeader.get(), FEvenFooter.get()})
    HF->Clear();
}

TQLHeaderFooterQLData& TReportQuillet::HeaderForPage(int32_t PageNo) const {
  if (PageNo == 1 && ReportData().TitlePage) return *FFirstHeader;
  return ReportData().FacingPages && PageNo % 2 == 0 ? *FEvenHeader : *FHeader;
}

TQLHeaderFooterQLData& TReportQuillet::FooterForPage(int32_t PageNo) const {
  if (PageNo == 1 && ReportData().TitlePage) return *FFirstFooter;
  return ReportData().FacingPages && PageNo % 2 == 0 ? *FEvenFooter : *FFooter;
}

TQLHeaderFooterQLData* TReportQuillet::HeaderOfKind(TQLHFType Kind) const {
  switch (Kind) {
    case qlhftNormal:
      return FHeader.get();
    case qlhftFirstPage:
      return FFirstHeader.get();
    case qlhftEvenPages:
      return FEvenHeader.get();
  }
  return nullptr;
}

TQLHeaderFooterQLData* TReportQuillet::FooterOfKind(TQLHFType Kind) const {
  switch (Kind) {
    case qlhftNormal:
      return FFooter.get();
    case qlhftFirstPage:
      return FFirstFooter.get();
    case qlhftEvenPages:
      return FEvenFooter.get();
  }
  return nullptr;
}

bool TReportQuillet::IgnoreEndnotes() const { return ReportData().FHelper.IgnoreEndnotes; }

void TReportQuillet::Format() {
  throw EQuilletError("Do not call QLReportHelper.Quillet.Format. Use QLReportHelper.Init");
}

// ---- TQLReportHelper

TQLReportHelper::TQLReportHelper() : FQuillet(std::make_unique<TReportQuillet>(*this)) {}
TQLReportHelper::~TQLReportHelper() = default;

void TQLReportHelper::Reset() {
  TReportQLData& D = ReportData();
  D.ResetPagination();
  FEndnotePages = 0;
  D.DrawItemNo = 0;
  D.StartY = D.StartAt = D.Y = 0;
  D.Splitting = false;
}

void TReportQLData::GetPrintableItemsRange(int32_t& MinItemNo, int32_t& MaxItemNo) {
  MinItemNo = std::max(FHelper.MinPrintedItemNo, 0);
  MaxItemNo = FHelper.MaxPrintedItemNo < 0 ? ItemCount() - 1
                                           : std::min(FHelper.MaxPrintedItemNo, ItemCount() - 1);
}

void TReportQLData::DrawHyperlink(TCustomQLFormattedData& Doc, int32_t ItemNo, const TRect& Box) {
  if (FHelper.OnDrawHyperlink) FHelper.OnDrawHyperlink(FHelper, Doc, ItemNo, Box);
}

void TReportQLData::DrawCheckpoint(TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X,
                                   int32_t Y) {
  if (FHelper.OnDrawCheckpoint) FHelper.OnDrawCheckpoint(FHelper, Doc, ItemNo, X, Y);
}

void TQLReportHelper::Init(TCanvas& ACanvas, int32_t APageWidth) {
  TReportQuillet& Q = Quillet();
  Q.FreeNotesLists();
  FormattingID = FormattingID + 1 >= 10000 ? 0 : FormattingID + 1;
  TReportQLData& D = ReportData();
  Reset();
  TCanvasAttach Attach(D, ACanvas);
  D.TmpMNormal = TRect{};
  D.TmpMFirstPage = D.TmpMEvenPages = D.TmpMNormal;
  TMarginsOff Margins(Q);
  D.FTopMarginPix = Margins.Top();
  D.FBottomMarginPix = Margins.Bottom();
  D.InitPageGeometry();
  const int32_t Width = std::max(APageWidth, 0);
  FPageWidth = Width;
  D.MirrorMargins = Q.DocParametersAssigned() && Q.GetDocParameters().MirrorMargins;
  D.State.Include(qlstSkipFormatting);
  try {
    Q.CreateWnd();
    Q.SetVScrollVisible(false);
    Q.SetHScrollVisible(false);
    Q.SetClientSize(Width, Width);
  } catch (...) {
    D.State.Exclude(qlstSkipFormatting);
    throw;
  }
  D.State.Exclude(qlstSkipFormatting);
  const int32_t TextWidth =
      std::max(QLDeviceToScreenX(Width, &D.PrnSad) - Q.FLeftMargin - Q.FRightMargin, 0);
  Q.FMaxTextWidth = Q.FMinTextWidth = TextWidth;
  // Sections set in columns, as the file read last gives them.
  std::vector<TCustomPrintableQLData::TColumnRun> Runs = Q.CopiedColumnRuns;
  if (Runs.empty())
    for (const TQLRTFColumnSection& S : Q.GetRTFReadProperties().ColumnSections())
      Runs.push_back({S.FirstItemNo, S.ColumnCount, S.SpacingTw});
  D.SetColumnRuns(std::move(Runs));
  D.Format_(false, true, false, 0, ACanvas, false, false, false, false, false);
  D.FIsDestinationReady = true;
  Q.PrepareFootnotes();
  for (TQLHeaderFooterQLData* HF : {&Q.Header(), &Q.Footer(), &Q.FirstPageHeader(),
                                    &Q.FirstPageFooter(), &Q.EvenPagesHeader(),
                                    &Q.EvenPagesFooter()})
    if (HF->ItemCount() > 0)
      HF->Format_(false, true, false, 0, ACanvas, false, true, false, false, false);
  D.TitlePage = Q.GetRTFReadProperties().TitlePage();
  D.FacingPages = Q.GetRTFReadProperties().FacingPages();
  // A header reaching below the paper margin pushes the text down by the difference, a footer
  // reaching above it pushes the text's bottom up.
  const auto MarginsFor = [&](TQLHeaderFooterQLData& Header, TQLHeaderFooterQLData& Footer) {
    TRect M{};
    if (Header.DrawItems.Count() > 0) M.Top = std::max(HeaderTop() + Header.DocumentHeight, 0);
    if (Footer.DrawItems.Count() > 0)
      M.Bottom = std::max(FooterFromBottom() + Footer.DocumentHeight - PaperBottomMargin, 0);
    return M;
  };
  D.TmpMNormal = MarginsFor(Q.Header(), Q.Footer());
  D.TmpMEvenPages = MarginsFor(Q.EvenPagesHeader(), Q.EvenPagesFooter());
  D.TmpMFirstPage = MarginsFor(Q.FirstPageHeader(), Q.FirstPageFooter());
}

int32_t TQLReportHelper::FromPaperEdge(int32_t Twips) const {
  // Half an inch when the file gives no distance.
  const double Inches = Twips >= 0 ? Twips / 1440.0 : 0.5;
  return static_cast<int32_t>(Inches * ReportData().PrnSad.ppiyDevice + 0.5);
}

int32_t TQLReportHelper::HeaderDistanceTw() const {
  return HeaderYTw >= 0 ? HeaderYTw : Quillet().GetRTFReadProperties().HeaderYTw();
}

int32_t TQLReportHelper::FooterDistanceTw() const {
  return FooterYTw >= 0 ? FooterYTw : Quillet().GetRTFReadProperties().FooterYTw();
}

int32_t TQLReportHelper::HeaderTop() const {
  return std::max(FromPaperEdge(HeaderDistanceTw()), PhysTop) - PaperTopMargin;
}

int32_t TQLReportHelper::FooterFromBottom() const {
  return std::max(FromPaperEdge(FooterDistanceTw()), PhysBottom);
}

TRect TQLReportHelper::PaperRect(int32_t AHeight) const {
  return TRect{-PaperLeftMargin, -PaperTopMargin, FPageWidth + PaperRightMargin,
               AHeight + PaperBottomMargin};
}

TRect TQLReportHelper::PrintAreaRect(int32_t APageNo, int32_t AHeight) const {
  TReportQLData& D = ReportData();
  const int32_t Saved = D.CurHeight;
  D.CurHeight = AHeight;
  const TRect M = D.GetTmpMForPage(APageNo);
  const int32_t Left = D.GetPrintableAreaLeft(APageNo);
  D.CurHeight = Saved;
  return Bounds(Left, M.Top, FPageWidth, std::max(AHeight - M.Top - M.Bottom, 0));
}

namespace {
// Whether Data or a document inside one of its items (table cells, note bodies, text boxes)
// holds a page-count field; nesting is bounded as the readers bound it.
bool HoldsPageCount(TCustomQLData& Data, int32_t Depth) {
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* Item = Data.GetItem(i);
    if (Item->StyleNo == qlsPageCount) return true;
    if (Depth < 256)
      for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
        if (HoldsPageCount(*Sub, Depth + 1)) return true;
  }
  return false;
}
}  // namespace

bool TQLReportHelper::HasPageCountField() const {
  for (TCustomQLData* Data : std::initializer_list<TCustomQLData*>{
           &ReportData(), &Quillet().Header(), &Quillet().Footer(), &Quillet().FirstPageHeader(),
           &Quillet().FirstPageFooter(), &Quillet().EvenPagesHeader(),
           &Quillet().EvenPagesFooter()})
    if (HoldsPageCount(*Data, 0)) return true;
  return false;
}

bool TQLReportHelper::Finished() const {
  const TReportQLData& D = ReportData();
  return D.DrawItems.Count() == 0 || D.DrawItemNo >= D.DrawItems.Count();
}

int32_t TQLReportHelper::PagesCount() const {
  const TReportQLData& D = ReportData();
  const int32_t Records = D.Pages ? D.Pages->Count() : 0;
  // While the report goes on, the last record is the page the next call fills.
  return Finished() ? Records + FEndnotePages : std::max(Records - 1, 0);
}

bool TQLReportHelper::FormatNextPage(int32_t AMaxHeight) {
  TReportQLData& D = ReportData();
  D.CurHeight = AMaxHeight;
  if (Finished()) return false;
  TMarginsOff Margins(Quillet());
  // Pages are cut in order: the page being cut is the last record (the first: none yet).
  const TRect M = D.GetTmpMForPage(std::max(D.Pages->Count(), 1));
  int32_t Available = AMaxHeight - (D.TmpTMPix + D.TmpBMPix) - M.Top - M.Bottom;
  TQLFootnoteRefListPtr Notes;
  const int32_t Before = D.DrawItemNo;
  const int32_t PagesBefore = D.Pages->Count();
  D.FormatNextPage(D.DrawItemNo, D.StartAt, D.StartY, D.Y, D.Splitting, Available, Notes, true);
  // Every call either finishes the report or completes a page; a call that did neither would
  // be repeated for ever by the caller's loop, so it ends the report instead.
  if (!Finished() && D.Pages->Count() == PagesBefore && D.DrawItemNo == Before && !D.Splitting)
    D.DrawItemNo = D.DrawItems.Count();
  // The last page is cut: footnotes that would cover the text of their page move below it,
  // and the endnotes follow the text.
  if (Finished()) {
    Quillet().AdjustFootnotePositions();
    FEndnotePages = Quillet().FormatEndnotes(EndAt);
  }
  return true;
}

void TQLReportHelper::DrawPage(int32_t APageNo, TCanvas& ACanvas, bool APreview, int32_t AHeight) {
  TReportQLData& D = ReportData();
  D.CurHeight = AHeight;
  if (APageNo < 1 || APageNo > PagesCount()) return;
  TQLStyle* Style = D.GetQLStyle();
  if (!Style) throw EQuilletError("Style of printable TQuillet component is not assigned");
  // Pictures printed through bitmaps are stretched onto a preview; restored also on failure.
  struct TPreviewKeeper {
    TReportQLData& D;
    bool Old;
    ~TPreviewKeeper() { D.DrawingPreview = Old; }
  } KeepPreview{D, D.DrawingPreview};
  D.DrawingPreview = APreview;
  TCanvasAttach Attach(D, ACanvas);
  // The page colour and background picture cover the whole paper, under everything else.
  D.DrawPageBackground(ACanvas, TRect{-PaperLeftMargin, -PaperTopMargin,
                                      FPageWidth + PaperRightMargin, AHeight + PaperBottomMargin});
  // Pages of text, then the pages that endnotes add; the last page of text may hold endnotes
  // under its text.
  const int32_t TextPages = D.Pages ? D.Pages->Count() : 0;
  // The header and footer, placed from the paper's edges by the RTF's distances.
  TQLHeaderFooterQLData& Header = Quillet().HeaderForPage(APageNo);
  TQLHeaderFooterQLData& Footer = Quillet().FooterForPage(APageNo);
  const int32_t FooterTop = AHeight + PaperBottomMargin - FooterFromBottom() -
                            Footer.DocumentHeight;
  // Boxes below the text first, covered by it; boxes above the text last.
  auto Boxes = PlaceBoxes(APageNo, ACanvas, AHeight, APageNo <= TextPages, Header, Footer,
                          FooterTop);
  const TRect Paper = PaperRect(AHeight);
  const TRect Area = PrintAreaRect(APageNo, AHeight);
  if (OnPagePrepaint) OnPagePrepaint(*this, APageNo, ACanvas, APreview, Paper, Area);
  // The application's closing drawing comes last on the page, also when drawing failed.
  struct TPostPaint {
    TQLReportHelper& H;
    int32_t PageNo;
    TCanvas& Canvas;
    bool Preview;
    TRect Paper, Area;
    ~TPostPaint() {
      if (H.OnPagePostPaint) H.OnPagePostPaint(H, PageNo, Canvas, Preview, Paper, Area);
    }
  } PostPaint{*this, APageNo, ACanvas, APreview, Paper, Area};
  DrawSidenotes(Boxes, true, ACanvas, APageNo, MetafileCompatibility);
  if (APageNo <= TextPages) {
    {
      // With clipped margins nothing of the page's text reaches outside its text area (a
      // picture or a table wider than the page); the clip region is put back afterwards.
      TQLGraphicInterface& GI = Style->GraphicInterface();
      TQLClipRgn Rgn;
      bool RgnValid = false;
      if (ClipMargins)
        GI.IntersectClipRectEx(ACanvas, Area.Left, Area.Top, Area.Right, Area.Bottom, Rgn,
                               RgnValid);
      try {
        D.DrawPage(APageNo, APageNo, ACanvas, MetafileCompatibility);
      } catch (...) {
        if (ClipMargins) GI.RestoreClipRgn(ACanvas, Rgn, RgnValid);
        throw;
      }
      if (ClipMargins) GI.RestoreClipRgn(ACanvas, Rgn, RgnValid);
    }
    Quillet().DrawFootnotes(APageNo, ACanvas, MetafileCompatibility);
  }
  if (Finished() && APageNo >= TextPages)
    Quillet().DrawEndnotes(APageNo, APageNo - TextPages, ACanvas, MetafileCompatibility);
  if (Header.DrawItems.Count() > 0)
    Header.DrawAt(ACanvas, APageNo, HeaderTop(), MetafileCompatibility);
  if (Footer.DrawItems.Count() > 0)
    Footer.DrawAt(ACanvas, APageNo, FooterTop, MetafileCompatibility);
  DrawSidenotes(Boxes, false, ACanvas, APageNo, MetafileCompatibility);
}

TQLSidenoteList TQLReportHelper::PlaceBoxes(
    int32_t APageNo, TCanvas& ACanvas, int32_t AHeight, bool WithText,
    TQLHeaderFooterQLData& Header, TQLHeaderFooterQLData& Footer, int32_t FooterTop) {
  TReportQLData& D = ReportData();
  TQLBoxPageGeometry G;
  // The text area is where the lines stand: inside the viewer's left and right margins.
  const int32_t LM = QLScreenToDeviceX(Quillet().FLeftMargin, &D.PrnSad);
  const int32_t RM = QLScreenToDeviceX(Quillet().FRightMargin, &D.PrnSad);
  G.PrintableWidth = FPageWidth;
  G.TextWidth = std::max(FPageWidth - LM - RM, 0);
  G.AreaLeft = D.GetPrintableAreaLeft(APageNo) + LM;
  G.PhysLeft = PaperLeftMargin;
  G.PhysRight = PaperRightMargin;
  G.PageHeight = AHeight;
  G.PhysTop = PaperTopMargin;
  G.PhysBottom = PaperBottomMargin;
  const TRect M = D.GetTmpMForPage(APageNo);
  G.TopMargin = M.Top + D.TmpTMPix;
  G.ContentHeight = std::max(AHeight - D.TmpTMPix - D.TmpBMPix - M.Top - M.Bottom, 0);
  G.OddPage = APageNo % 2 == 1;
  // Placed for each drawing: only the boxes of this page are formatted, and nothing is kept
  // between pages. A header's and a footer's boxes stand on every page that shows them.
  TQLSidenoteList Boxes;
  if (WithText) Boxes = PlaceSidenotes(D, D, APageNo, G, ACanvas);
  const int32_t AreaLeft = D.GetPrintableAreaLeft(APageNo);
  PlaceSidenotes(Header, AreaLeft, HeaderTop(), D, G, ACanvas, Boxes);
  PlaceSidenotes(Footer, AreaLeft, FooterTop, D, G, ACanvas, Boxes);
  return Boxes;
}

void TQLReportHelper::DrawPageAt(int32_t Left, int32_t Top, int32_t APageNo, TCanvas& ACanvas,
                                 bool APreview, int32_t AHeight) {
  TQLStyle* Style = ReportData().GetQLStyle();
  if (!Style) return;
  TQLGraphicInterface& GI = Style->GraphicInterface();
  TPoint Old{};
  GI.SetWindowOrgEx(ACanvas, -Left, -Top, &Old);
  try {
    DrawPage(APageNo, ACanvas, APreview, AHeight);
  } catch (...) {
    GI.SetWindowOrgEx(ACanvas, Old.X, Old.Y, nullptr);
    throw;
  }
  GI.SetWindowOrgEx(ACanvas, Old.X, Old.Y, nullptr);
}

int32_t TQLReportHelper::GetLastPageHeight() const {
  const TReportQLData& D = ReportData();
  return D.TmpTMPix + EndAt + D.TmpBMPix;
}

int32_t TReportQLData::GetDispPageNo(int32_t GlobalPageNo) {
  return FHelper.GetDispPageNo(GlobalPageNo);
}

int32_t TReportQLData::GetPrintPageCount() { return FHelper.PagesCount(); }

int32_t TQLReportHelper::GetDispPageNo(int32_t PageNo) {
  int32_t Disp = PageNo + PageNoFromNumber - 1;
  if (OnGetPageNumber) OnGetPageNumber(*this, PageNo, Disp);
  return Disp;
}

}  // namespace vellumo::rtf
