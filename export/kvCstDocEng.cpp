/*
 * Records drawing calls as items and later turns them into output through a writer's Begin, Render
 * and End operations. BeginDoc opens a document and its first page; drawing calls then append
 * items to the list FCurrentDocumentItemList points at, which belongs to a page, a band or an open
 * picture form. Positions are kept in native pixels at EngineScreenDPI, offset by the corner of
 * FBandRect. NewPage or EndDoc converts what was drawn on the canvas into items, and RenderPage
 * replays a page together with the band lists. Pictures are stored once in parallel resource lists
 * and items refer to them by index. ResetDocument drops the recorded document at the end or after
 * a failure.
 */
#include "export/kvCstDocEng.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "export/kvDocSettings.h"
#include "export/kvMetafileProcessor.h"
#include "export/kvPDFHelpers.h"
#include "platform/codecs/GIFImage.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/fonts/Fonts.h"

namespace vellumo::kvexport {

// Gives the factor that turns one unit into native pixels. K is the pixels in a point, so at an
// EngineScreenDPI of 96 it is 4/3: an inch gives 96, a point 1.333 and a twip, a twentieth of a
// point, 0.0667. A value outside the enumeration falls through to 1 and so counts as pixels.
double PixelsPerUnit(TkvUnitType Unit) {
  const double K = EngineScreenDPI / 72.0;
  switch (Unit) {
    case muPixels:
      return 1;
    case muInches:
      return K * 72;
    case muMM:
      return K * 2.83464;
    case muPoints:
      return K;
    case muTwips:
      return K * 0.05;
  }
  return 1;
}

bool PaperSizeInches(TkvPaperSize Size, double& Width, double& Height) {
  // The rows are indexed by the enumerator itself, so they must stay in the order of TkvPaperSize.
  // A row left out would shift the sizes after it and leave a 0 by 0 entry at the end.
  static const double Table[kvPaperSizeCount - 1][2] = {
      {8.5, 11},         {8.5, 11},         {11, 17},          {17, 11},
      {8.5, 14},         {5.5, 8.5},        {7.25, 10.5},      {11.6929, 16.5354},
      {8.2677, 11.6929}, {8.2677, 11.6929}, {5.8267, 8.2677},  {9.8425, 13.8976},
      {6.9291, 9.8425},  {8.5, 13},         {8.4645, 10.8267}, {10, 14},
      {11, 17},          {8.5, 11},         {4.125, 9.5},      {4.5, 10.375},
      {4.75, 11},        {5, 11.5},         {17, 22},          {22, 34},
      {34, 44},          {4.3307, 8.6614},  {6.3779, 9.0157},  {12.7559, 18.0314},
      {9.1057, 12.7559}, {4.4881, 6.3779},  {4.4881, 9.0157},  {9.8425, 13.8976},
      {6.9291, 9.8425},  {6.9291, 4.9212},  {4.3307, 9.0551},  {3.875, 7.5},
      {3.625, 6.5},      {14.875, 11},      {8.5, 12},         {9.8425, 13.8976}};
  // Custom has no row, so it fails like an unknown value, and Width and Height keep what the
  // caller put in them.
  if (Size < Letter || Size >= Custom) return false;
  Width = Table[Size][0];
  Height = Table[Size][1];
  return true;
}

// Takes the size from the table, turned to suit the current orientation: Letter in landscape gets
// a Width of 11 inches and a Height of 8.5, both in native pixels. Custom has no table entry and
// keeps the present width and height, while an unknown value changes nothing at all.
void TkvPageSettings::SetPaperSize(TkvPaperSize Size) {
  double W = 0, H = 0;
  if (PaperSizeInches(Size, W, H)) {
    const double K = PixelsPerUnit(muInches);
    Width = (Orientation == poPortrait ? W : H) * K;
    Height = (Orientation == poPortrait ? H : W) * K;
  } else if (Size != Custom) {
    return;
  }
  PaperSize = Size;
}

void TkvPageSettings::SetOrientation(TPrinterOrientation Value) {
  // Without this test, setting the same orientation twice would swap the sides back. The margins
  // stay with their sides of the page and are not swapped.
  if (Value == Orientation) return;
  std::swap(Width, Height);
  Orientation = Value;
}

TkvCustomDocumentEngine::TkvCustomDocumentEngine() {
  Font.SetName("Arial");
  Font.SetSize(10);
  Font.SetColor(clBlack);
  // The factor is derived from the unit and must follow it; SetMeasurementUnit is the other place
  // that sets the pair.
  FNativeConversionFactor = PixelsPerUnit(FMeasurementUnit);
}

TkvCustomDocumentEngine::~TkvCustomDocumentEngine() {
  // The settings object keeps a list of its engines, so the engine has to leave that list before
  // it is gone.
  if (FSettings) FSettings->RemoveEngine(*this);
}

// Moves the engine from one settings object's list to another's. Null just detaches it, and
// setting the same object again returns early so that the engine is not registered anew.
void TkvCustomDocumentEngine::SetSettings(TkvDocSettings* Settings) {
  if (Settings == FSettings) return;
  if (FSettings) FSettings->RemoveEngine(*this);
  FSettings = Settings;
  if (FSettings) FSettings->AddEngine(*this);
}

// Affects how later calls are read and how sizes are reported back. Sizes and items already stored
// are native pixels and do not change.
void TkvCustomDocumentEngine::SetMeasurementUnit(TkvUnitType Unit) {
  FMeasurementUnit = Unit;
  FNativeConversionFactor = PixelsPerUnit(Unit);
}

// Changes FPage, the template NewPage copies for each new page, so the page being recorded keeps
// its size. Only the unit factor is applied here; the input resolution that ToNativeX allows for
// plays no part.
void TkvCustomDocumentEngine::SetPageSize(double Width, double Height) {
  FPage.PaperSize = Custom;
  FPage.Width = Width * FNativeConversionFactor;
  FPage.Height = Height * FNativeConversionFactor;
}

void TkvCustomDocumentEngine::SetPageMargins(double Left, double Top, double Right, double Bottom) {
  FPage.LeftMargin = Left * FNativeConversionFactor;
  FPage.TopMargin = Top * FNativeConversionFactor;
  FPage.RightMargin = Right * FNativeConversionFactor;
  FPage.BottomMargin = Bottom * FNativeConversionFactor;
}

// Returns a copy of the template in the caller's unit by dividing the native sizes by the factor
// the setters multiplied with. A new length field in TkvPageSettings has to join this list, or it
// would be handed out in native pixels.
TkvPageSettings TkvCustomDocumentEngine::PageSettings() const {
  TkvPageSettings S = FPage;
  const double F = FNativeConversionFactor;
  for (double* V : {&S.Width, &S.Height, &S.LeftMargin, &S.TopMargin, &S.RightMargin,
                    &S.BottomMargin, &S.HeaderHeight, &S.FooterHeight})
    *V /= F;
  return S;
}

void TkvCustomDocumentEngine::SetHeaderFooterHeights(double Header, double Footer) {
  FPage.HeaderHeight = Header * FNativeConversionFactor;
  FPage.FooterHeight = Footer * FNativeConversionFactor;
}

// The reference point decides what FBandRect is, so the rectangle is worked out again for the band
// in force.
void TkvCustomDocumentEngine::SetReferencePoint(TkvReferencePoint V) {
  FReferencePoint = V;
  SetBandType(FBandType);
}

double TkvCustomDocumentEngine::ToNativeX(double X) const {
  double V = X * FNativeConversionFactor;
  // A factor of 1 means the input is in pixels, which may be of another resolution: with InputXRes
  // 192 and an EngineScreenDPI of 96, an X of 200 becomes 100. Other units have a physical size
  // already and are not rescaled.
  if (FNativeConversionFactor == 1 && InputXRes > 0) V *= double(EngineScreenDPI) / InputXRes;
  return V;
}

double TkvCustomDocumentEngine::ToNativeY(double Y) const {
  double V = Y * FNativeConversionFactor;
  if (FNativeConversionFactor == 1 && InputYRes > 0) V *= double(EngineScreenDPI) / InputYRes;
  return V;
}

TkvRect TkvCustomDocumentEngine::ToNativeRect(const TkvRect& R) const {
  return TkvRect{ToNativeX(R.Left), ToNativeY(R.Top), ToNativeX(R.Right), ToNativeY(R.Bottom)};
}

// Page numbers start at 1, so page 1 is element 0. A number outside the document, including the 0
// that FCurrentPage has when no document is open, gives null.
const TkvPageItem* TkvCustomDocumentEngine::PageItem(int32_t PageNo) const {
  if (PageNo < 1 || PageNo > static_cast<int32_t>(FPages.size())) return nullptr;
  return FPages[PageNo - 1].get();
}

// Sets the band and the rectangle whose corner is added to positions as they are recorded. Outside
// a document there is no page to measure, so the band is merely remembered and FBandRect stays as
// it was.
void TkvCustomDocumentEngine::SetBandType(TkvBandType Band) {
  FBandType = Band;
  const TkvPageItem* P = PageItem(FCurrentPage);
  if (!FIsDocumentStarted || !P) return;
  const TkvPageSettings& S = P->Settings;
  switch (FReferencePoint) {
    case rpPage:
      FBandRect = TkvRect{0, 0, S.Width, S.Height};
      return;
    case rpMargin:
      FBandRect =
          TkvRect{S.LeftMargin, S.TopMargin, S.Width - S.RightMargin, S.Height - S.BottomMargin};
      return;
    case rpBand:
      break;
  }
  double R = double(InputYRes) / EngineScreenDPI;
  double Top = 0, Bottom = 0;
  switch (Band) {
    // With a scale R of 1, a page height of 1056, margins of 96 and a header and footer of 48
    // each, the content band runs from 144 to 912. The header then takes 96 to 144 and the footer
    // 912 to 960.
    case btContent:
      Top = S.TopMargin + S.HeaderHeight;
      Bottom = S.Height - S.BottomMargin - S.FooterHeight;
      break;
    case btHeader:
      Top = S.TopMargin;
      Bottom = S.TopMargin + S.HeaderHeight;
      break;
    case btFooter:
      Top = S.Height - S.BottomMargin - S.FooterHeight;
      Bottom = S.Height - S.BottomMargin;
      break;
    case btWatermark:
    case btStamp:
      Top = S.TopMargin;
      Bottom = S.Height - S.BottomMargin;
      break;
  }
  FBandRect = TkvRect{S.LeftMargin * R, Top * R, (S.Width - S.RightMargin) * R, Bottom * R};
}

// Deletes an existing file of that name before creating the new one; the result of the deletion is
// ignored, since there may be no such file. A failed creation sets the status to esError and is
// rethrown as EFileCreateError, whatever the stream class threw.
std::unique_ptr<TStream> TkvCustomDocumentEngine::CreateOutputFile(const std::string& Name) {
  std::remove(Name.c_str());
  try {
    return std::make_unique<TFileStream>(Name, fmCreate);
  } catch (const Exception&) {
    FEngineStatus = esError;
    throw EFileCreateError();
  }
}

// Opens a document: asks the setup dialog if wanted, empties what the last document left, saves
// the attributes, makes page 1 and lets the writer begin. A call while a document is open does
// nothing. After a cancelled dialog no document is open, so the drawing calls that follow are
// ignored.
void TkvCustomDocumentEngine::BeginDoc() {
  if (FIsDocumentStarted) return;
  if (Preferences.ShowSetupDialog) {
    const int Result = SetupDialog ? SetupDialog(*this) : ShowDefaultSetupDialog();
    if (Result == mrCancel) {
      FEngineStatus = esCancelled;
      return;
    }
  }
  // Must come before SaveEngineState and NewPage, since both do nothing while no document is
  // started.
  FIsDocumentStarted = true;
  FPages.clear();
  for (auto& L : FBandItems) L.clear();
  FImageResourceList.clear();
  FImageResourceHashList.clear();
  FDigestIndex.clear();
  FPlusPictures.reset();
  FPlusDrawings.clear();
  FRecordPictures.Clear();
  FEngineFileNames.clear();
  FCurrentPage = 0;
  FPageCount = 0;
  FRecordingBand = btContent;
  FBandOffsets = {};
  FCurrentOffsetY = 0;
  FEngineStateList.clear();
  FParagraphItem.reset();
  // The attributes as they are now come back at the end of the document.
  FDefaultState = SaveEngineState();
  // The first page exists before the writer begins, so BeginDocumentOutput can look at its
  // settings. FCurrentPage is still 0 here, which tells NewPage that there is no earlier page to
  // finish.
  NewPage();
  try {
    BeginDocumentOutput();
  } catch (...) {
    // A writer that cannot begin leaves no half-open document: everything is dropped and the
    // caller gets the original exception, with the status not set to esStarted.
    ResetDocument();
    throw;
  }
  FEngineStatus = esStarted;
}

// Drops all that was recorded and leaves the engine ready for another BeginDoc. The canvas goes
// first, because destroying it writes its records into FMetafile, which is cleared next.
// FEngineFileNames is left alone, as NewPage still needs the names after EndDoc to delete the
// files of an aborted document.
void TkvCustomDocumentEngine::ResetDocument() {
  FCanvas.reset();
  FMetafile.Clear();
  FPages.clear();
  for (auto& L : FBandItems) L.clear();
  FOpenTable.reset();
  FImageResourceList.clear();
  FImageResourceHashList.clear();
  FDigestIndex.clear();
  FPlusPictures.reset();
  FPlusDrawings.clear();
  FRecordPictures.Clear();
  FPictureForms.clear();
  FOpenForm = -1;
  FFormInterrupted = nullptr;
  FPictureFormKeys.Clear();
  FIsDocumentStarted = false;
  FCurrentDocumentItemList = nullptr;
  FEngineStateList.clear();
  FParagraphItem.reset();
  FCurrentPage = 0;
}

void TkvCustomDocumentEngine::FinishPageRecording() {
  // The canvas is made on first use, so a page on which nobody called Canvas has nothing to
  // convert.
  if (!FCanvas) return;
  FCanvas.reset();  // hands the records to FMetafile
  TkvMetafileProcessor Processor(*this);
  Processor.FCombineCharsToSentence = true;
  TkvItemList* Saved = FCurrentDocumentItemList;
  // The records belong to the page even if a band is recording at the moment, so the target list
  // is set to the page's own for the conversion and put back afterwards. New items go to the end
  // of that list, which places them above the items recorded there before.
  FCurrentDocumentItemList = &FPages[FCurrentPage - 1]->Items;
  TkvBandType SavedBand = FBandType;
  SetBandType(btContent);
  // A canvas starts at the page's corner, hence the origin 0, 0; PlayMetafile passes a place
  // offset by the band instead.
  Processor.Execute(FMetafile, 0, 0);
  FBandType = SavedBand;
  FCurrentDocumentItemList = Saved;
  FMetafile.Clear();
}

// Tells whether PagesToRender, a list such as "1,3-5,8-", names the page; an empty list selects
// all pages. For page 9 the parts "1" and "3-5" fail, then "8-" gives A = 8 and B = INT32_MAX and
// matches. A range whose upper number is below its lower one matches no page.
bool TkvCustomDocumentEngine::PageSelected(int32_t PageNo) const {
  if (PagesToRender.empty()) return true;
  size_t P = 0;
  // P may equal the size once, when the text ends in a comma; the last part is then empty and
  // selects nothing. After the final part P becomes size + 1, which ends the loop.
  while (P <= PagesToRender.size()) {
    size_t C = PagesToRender.find(',', P);
    if (C == std::string::npos) C = PagesToRender.size();
    std::string Part = PagesToRender.substr(P, C - P);
    size_t D = Part.find('-');
    try {
      if (D == std::string::npos) {
        if (!Part.empty() && std::stoi(Part) == PageNo) return true;
      } else {
        // An open range ("3-") runs to the last page.
        const std::string Upper = Part.substr(D + 1);
        int A = std::stoi(Part.substr(0, D));
        int B = Upper.find_first_not_of(' ') == std::string::npos ? INT32_MAX : std::stoi(Upper);
        if (PageNo >= A && PageNo <= B) return true;
      }
    } catch (const std::exception&) {
    }
    P = C + 1;
  }
  return false;
}

// Finishes the current page and appends a new one at the end of the document, whichever page was
// being worked on. A band still recording is left for the content band. The new page copies FPage,
// so size and margin changes made since the last page take effect here.
void TkvCustomDocumentEngine::NewPage() {
  if (!FIsDocumentStarted) return;
  // An abort asked for from outside is acted on when the next page begins. The document runs to
  // its ordinary end, then its files are deleted; the status is set last because EndDoc leaves it
  // at esFinished, and OpenAfterCreate is cleared first so that EndDoc does not open a file about
  // to go.
  if (AbortCreation) {
    AbortCreation = false;
    Preferences.OpenAfterCreate = false;
    EndDoc();
    for (const std::string& F : FEngineFileNames) std::remove(F.c_str());
    FEngineStatus = esCancelled;
    return;
  }
  if (FCurrentPage > 0) {
    // While another band records, FCurrentOffsetY is that band's offset; BeginBand has stored the
    // page's own already, and it must not be overwritten.
    if (FRecordingBand == btContent) FPages[FCurrentPage - 1]->CurrentOffsetY = FCurrentOffsetY;
    FinishPageRecording();
    // In this mode the page is written at once and its items are freed to save memory. The page
    // entry itself stays in FPages, so page numbers keep matching their positions.
    if (Preferences.ProcessAfterEachPage) {
      RenderPage(FCurrentPage);
      FPages[FCurrentPage - 1]->Items.clear();
      FPages[FCurrentPage - 1]->TextItems.clear();
    }
  }
  auto P = std::make_unique<TkvPageItem>();
  P->Settings = FPage;
  FPages.push_back(std::move(P));
  FPageCount = static_cast<int32_t>(FPages.size());
  FCurrentPage = FPageCount;
  FCurrentDocumentItemList = &FPages.back()->Items;
  FRecordingBand = btContent;
  // Paragraphs on the new page flow from the top of its content band.
  FCurrentOffsetY = 0;
  SetBandType(btContent);
}

// Makes an existing page current again, so that later items are appended to its list and
// paragraphs go on where that page's flow had stopped. A number outside the document is reported
// and the current page is kept.
void TkvCustomDocumentEngine::SetWorkingPage(int32_t PageNo) {
  // Pages are gone once rendered when each is written as the next begins.
  if (!FIsDocumentStarted || Preferences.ProcessAfterEachPage) return;
  if (PageNo < 1 || PageNo > FPageCount) {
    ReportError(EInvalidPageNumber());
    return;
  }
  if (FCurrentPage > 0) {
    FPages[FCurrentPage - 1]->CurrentOffsetY = FCurrentOffsetY;
    FinishPageRecording();  // what was drawn on the canvas stays on the page being left
  }
  FCurrentPage = PageNo;
  FCurrentDocumentItemList = &FPages[PageNo - 1]->Items;
  FCurrentOffsetY = FPages[PageNo - 1]->CurrentOffsetY;
}

// Gives the canvas of the current page, made on first use. The reference ends with the page's
// recording, so callers have to ask again after NewPage, SetWorkingPage or EndDoc. Before a
// document starts, a one-pixel bitmap takes the drawing, so that the caller still gets a valid
// canvas.
TCanvas& TkvCustomDocumentEngine::Canvas() {
  if (!FIsDocumentStarted) {
    if (!FFallbackBitmap) FFallbackBitmap = std::make_unique<TBitmap>(1, 1);
    return FFallbackBitmap->Canvas();
  }
  if (!FCanvas) {
    const TkvPageSettings& S = FPages[FCurrentPage - 1]->Settings;
    FMetafile.Clear();
    // A page of no size would round to 0, so at least one pixel is kept each way.
    FMetafile.SetWidth(std::max<int32_t>(1, static_cast<int32_t>(std::lround(S.Width))));
    FMetafile.SetHeight(std::max<int32_t>(1, static_cast<int32_t>(std::lround(S.Height))));
    FCanvas = std::make_unique<TMetafileCanvas>(FMetafile);
  }
  return *FCanvas;
}

// Closes the document: finishes the open table and the canvas, renders the pages, lets the writer
// end, restores the attributes BeginDoc saved and resets. If the output throws, the document is
// dropped, the status is esError and the exception goes on to the caller; the attributes are then
// not restored.
void TkvCustomDocumentEngine::EndDoc() {
  if (!FIsDocumentStarted) return;
  // Comes first because EndTable adds items and possibly pages, which must exist before anything
  // is rendered.
  if (FOpenTable) EndTable();
  try {
    if (FCurrentPage > 0) FinishPageRecording();
    if (Preferences.ProcessAfterEachPage) {
      // NewPage has written the earlier pages in this mode, so the last one is all that remains.
      RenderPage(FCurrentPage);
    } else {
      for (int32_t P = 1; P <= FPageCount; ++P) RenderPage(P);
    }
    EndDocumentOutput();
  } catch (...) {
    FEngineStatus = esError;
    ResetDocument();
    throw;
  }
  std::vector<std::string> Files = FEngineFileNames;
  // Attributes and settings changed during the document do not outlast it. The output is
  // written by now: a state that cannot be restored (the caller cleared the states) is
  // reported after the document has been closed.
  std::unique_ptr<EInvalidEngineState> Failed;
  // Has to run before ResetDocument, which empties the list of states and after which
  // RestoreEngineState does nothing.
  if (FDefaultState >= 0 && FDefaultState < static_cast<int32_t>(FEngineStateList.size()))
    RestoreEngineState(FDefaultState);
  else
    Failed = std::make_unique<EInvalidEngineState>();
  ResetDocument();
  FEngineStatus = esFinished;
  // The handlers run after the reset, when no document is open any more, so one of them may start
  // the next document.
  if (Preferences.OpenAfterCreate && !Files.empty() && OnOpenFile) OnOpenFile(Files.front());
  if (OnAfterEndDoc) OnAfterEndDoc();
  if (Failed) ReportError(*Failed);
}

// Writes one page: border, then the bands from back to front. The Rendered mark keeps a page from
// being written twice, and pages that PagesToRender leaves out are skipped. FCurrentPage is
// switched for the time being because RenderPageBorder looks up the page through it.
void TkvCustomDocumentEngine::RenderPage(int32_t PageNo) {
  TkvPageItem* Page = FPages[PageNo - 1].get();
  if (Page->Rendered || !PageSelected(PageNo)) return;
  Page->Rendered = true;
  int32_t SavedPage = FCurrentPage;
  FCurrentPage = PageNo;
  FBandType = btContent;
  BeginPageOutput();
  RenderPageBorder();
  // The order is the stacking: the watermark lies under the content and the stamp over everything
  // else.
  const std::array<TkvBandType, 5> Order = {btHeader, btWatermark, btContent, btFooter, btStamp};
  for (TkvBandType B : Order) {
    FBandType = B;
    if (B == btContent) {
      RenderItems(Page->Items);
      RenderItems(Page->TextItems);
    } else {
      uint32_t Cap = B == btHeader      ? ckHeader
                     : B == btFooter    ? ckFooter
                     : B == btWatermark ? ckWatermark
                                        : ckStamp;
      // A writer with the band's capability gets its items once, with page 1; a writer without it
      // has them rendered again on each page that is written.
      if ((FCapabilities & Cap) == 0 || PageNo == 1) RenderItems(FBandItems[B]);
    }
  }
  FBandType = btContent;
  EndPageOutput();
  FCurrentPage = SavedPage;
}

namespace {

// A source picture followed by its mask at the same top-left corner
// (EncodeImagewithImageMask, or a metafile's blits).
bool IsMaskedPair(const TkvCustomDocumentEngine& E, const TkvDocumentItem& A,
                  const TkvDocumentItem& B) {
  if (A.Kind() != ikImage || B.Kind() != ikImage) return false;
  auto& S = static_cast<const TkvImageItem&>(A);
  auto& M = static_cast<const TkvImageItem&>(B);
  const TkvGraphic* SG = E.GetImageResource(S.IndexNo);
  const TkvGraphic* MG = E.GetImageResource(M.IndexNo);
  // Corners less than half a native pixel apart count as the same, so 10.0 and 10.4 make a pair
  // while 10.0 and 10.5 do not. The order matters too: source first, then mask.
  return SG && MG && SG->CopyMode == cmSrcInvert && MG->CopyMode == cmSrcAnd &&
         std::fabs(S.X - M.X) < 0.5 && std::fabs(S.Y - M.Y) < 0.5;
}

}  // namespace

// Renders a list in recording order, which is also the stacking order. A source and its mask are
// handed over together, and the extra step of K keeps the mask from being drawn a second time as a
// picture of its own.
void TkvCustomDocumentEngine::RenderItems(TkvItemList& Items) {
  for (size_t K = 0; K < Items.size(); ++K) {
    if (K + 1 < Items.size() && IsMaskedPair(*this, *Items[K], *Items[K + 1])) {
      RenderMaskedImageItem(static_cast<TkvImageItem&>(*Items[K]),
                            static_cast<TkvImageItem&>(*Items[K + 1]));
      ++K;
      continue;
    }
    RenderItem(*Items[K]);
  }
}

// The raster fallback of the shape renderers.

void TkvCustomDocumentEngine::RasterShape(
    const TkvPoints& Points, const TPen& Pen, const TBrush* Brush,
    const std::function<void(TCanvas& Canvas, const std::vector<TPoint>& P)>& Draw,
    const TkvPoints& Directions) {
  // Draws a shape into a bitmap just large enough for Points and hands that to RenderBitmapAt.
  // Draw receives the points shifted to the bitmap's corner, followed by Directions, which take no
  // part in the size. Without a brush the shape is an outline.
  if (Points.empty()) return;
  double L = Points[0].X, T = Points[0].Y, R = L, B = T;
  for (const TkvPoint& P : Points) {
    // A NaN or infinite coordinate has no place in a bitmap and could not be turned into an
    // integer, so the whole shape is dropped.
    if (!std::isfinite(P.X) || !std::isfinite(P.Y)) return;
    L = std::min(L, P.X);
    R = std::max(R, P.X);
    T = std::min(T, P.Y);
    B = std::max(B, P.Y);
  }
  // Room for the pen on every side, so that outlines on the box's edge are kept whole.
  const double Margin = std::ceil(std::max(1, Pen.GetWidth()) / 2.0) + 1;
  L = std::floor(L - Margin);
  T = std::floor(T - Margin);
  // For example, a box from 10 to 20 with a pen 3 wide has a Margin of 3, so L becomes 7 and W is
  // 23 - 7 + 1 = 17 pixels. L and T are whole numbers, which keeps the bitmap on the pixel grid.
  const double W = std::ceil(R + Margin) - L + 1, H = std::ceil(B + Margin) - T + 1;
  // A shape larger than any page is not rasterised (bounded memory).
  constexpr double MaxSide = 16384;
  if (W > MaxSide || H > MaxSide) return;
  TBitmap Bitmap(static_cast<int>(W), static_cast<int>(H), pf32bit);
  // Clears all four bytes of each pixel, the alpha included, so that what the shape does not touch
  // starts out transparent.
  for (int Y = 0; Y < Bitmap.GetHeight(); ++Y)
    std::fill_n(Bitmap.ScanLine(Y), size_t(Bitmap.GetWidth()) * 4, uint8_t(0));
  TCanvas& C = Bitmap.Canvas();
  C.Pen() = Pen;
  C.Brush() = Brush ? *Brush : TBrush();
  if (!Brush) C.Brush().SetStyle(bsClear);
  std::vector<TPoint> P;
  P.reserve(Points.size());
  // Directions far outside the bitmap keep their direction, clamped to a safe range.
  auto Shift = [&](double V, double Origin) {
    // The limit of 1e9 fits a 32-bit integer, so the cast cannot overflow.
    return static_cast<int32_t>(std::lround(std::clamp(V - Origin, -1e9, 1e9)));
  };
  for (const TkvPoints* List : {&Points, &Directions})
    for (const TkvPoint& Q : *List) P.push_back(TPoint{Shift(Q.X, L), Shift(Q.Y, T)});
  Draw(C, P);
  RenderBitmapAt(Bitmap, L, T);
}

void TkvCustomDocumentEngine::RenderLine(const TPen& Pen, double X1, double Y1, double X2,
                                         double Y2) {
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, nullptr, [](TCanvas& C, const std::vector<TPoint>& P) {
    C.MoveTo(P[0].X, P[0].Y);
    C.LineTo(P[1].X, P[1].Y);
  });
}

void TkvCustomDocumentEngine::RenderRectangle(const TPen& Pen, const TBrush& Brush, double X1,
                                              double Y1, double X2, double Y2) {
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, &Brush, [](TCanvas& C, const std::vector<TPoint>& P) {
    C.Rectangle(P[0].X, P[0].Y, P[1].X, P[1].Y);
  });
}

void TkvCustomDocumentEngine::RenderRoundRect(const TPen& Pen, const TBrush& Brush, double X1,
                                              double Y1, double X2, double Y2, double X3,
                                              double Y3) {
  // The third point is the corner ellipse's size, not a place.
  const int32_t CW = static_cast<int32_t>(std::lround(X3)),
                CH = static_cast<int32_t>(std::lround(Y3));
  // The corner size is passed on unshifted, outside Points; as a point it would move with the
  // bitmap's origin and stretch the bounding box.
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, &Brush, [&](TCanvas& C, const std::vector<TPoint>& P) {
    C.RoundRect(P[0].X, P[0].Y, P[1].X, P[1].Y, CW, CH);
  });
}

void TkvCustomDocumentEngine::RenderEllipse(const TPen& Pen, const TBrush& Brush, double X1,
                                            double Y1, double X2, double Y2) {
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, &Brush, [](TCanvas& C, const std::vector<TPoint>& P) {
    C.Ellipse(P[0].X, P[0].Y, P[1].X, P[1].Y);
  });
}

void TkvCustomDocumentEngine::RenderPolygon(const TkvPoints& Points, const TBrush& Brush,
                                            const TPen& Pen, bool Closed) {
  // Only closed figures are filled.
  RasterShape(Points, Pen, Closed ? &Brush : nullptr,
              [&](TCanvas& C, const std::vector<TPoint>& P) {
                if (Closed)
                  C.Polygon(P);
                else
                  C.Polyline(P);
              });
}

void TkvCustomDocumentEngine::RenderArc(const TPen& Pen, double X1, double Y1, double X2, double Y2,
                                        double X3, double Y3, double X4, double Y4) {
  // The radial points only give directions: the bitmap covers the ellipse's box.
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, nullptr,
              [](TCanvas& C, const std::vector<TPoint>& P) {
                // P[0] and P[1] are the corners of the ellipse's box; P[2] and P[3] are the radial
                // points, which RasterShape appends after them. Pies and chords use the same
                // layout.
                C.Arc(P[0].X, P[0].Y, P[1].X, P[1].Y, P[2].X, P[2].Y, P[3].X, P[3].Y);
              },
              {{X3, Y3}, {X4, Y4}});
}

void TkvCustomDocumentEngine::RenderPie(const TPen& Pen, const TBrush& Brush, double X1, double Y1,
                                        double X2, double Y2, double X3, double Y3, double X4,
                                        double Y4) {
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, &Brush,
              [](TCanvas& C, const std::vector<TPoint>& P) {
                C.Pie(P[0].X, P[0].Y, P[1].X, P[1].Y, P[2].X, P[2].Y, P[3].X, P[3].Y);
              },
              {{X3, Y3}, {X4, Y4}});
}

void TkvCustomDocumentEngine::RenderChord(const TPen& Pen, const TBrush& Brush, double X1,
                                          double Y1, double X2, double Y2, double X3, double Y3,
                                          double X4, double Y4) {
  RasterShape({{X1, Y1}, {X2, Y2}}, Pen, &Brush,
              [](TCanvas& C, const std::vector<TPoint>& P) {
                C.Chord(P[0].X, P[0].Y, P[1].X, P[1].Y, P[2].X, P[2].Y, P[3].X, P[3].Y);
              },
              {{X3, Y3}, {X4, Y4}});
}

void TkvCustomDocumentEngine::RenderPolyBezier(const TkvPoints& Points, const TPen& Pen) {
  if (Points.size() < 4) return;
  RasterShape(Points, Pen, nullptr, [](TCanvas& C, const std::vector<TPoint>& P) {
    // A Bezier chain needs 3n + 1 points, so surplus ones at the end are left out: of 9 points, (9
    // - 1) % 3 = 2 are dropped and 7 make two curves.
    C.PolyBezier(P.data(), static_cast<int32_t>(P.size() - (P.size() - 1) % 3));
  });
}

namespace {

// Polygons as one poly-polygon: the points joined, each polygon closed by its first point
// when Closed; Counts gets each polygon's count.
void JoinPolygons(const std::vector<const TkvPoints*>& Polys, bool Closed, TkvPoints& Points,
                  std::vector<int32_t>& Counts) {
  // Empty polygons are passed over, so Counts may have fewer entries than Polys. A closed triangle
  // adds 4 points and a count of 4, its first point being repeated at the end.
  for (const TkvPoints* P : Polys) {
    if (P->empty()) continue;
    Points.insert(Points.end(), P->begin(), P->end());
    if (Closed) Points.push_back(P->front());
    Counts.push_back(static_cast<int32_t>(P->size() + (Closed ? 1 : 0)));
  }
}

// A pen of width 0 counts as invisible here, as does one with style psClear.
bool VisiblePen(const TPen& Pen) { return Pen.GetWidth() != 0 && Pen.GetStyle() != psClear; }

}  // namespace

// Draws all the shapes of the item as one figure with the pen and brush of the first. Filling them
// in a single call lets the fill mode decide about overlaps, so that an inner polygon can be a
// hole; filled one by one, they would simply cover each other.
void TkvCustomDocumentEngine::RenderPolyShape(TkvPolyShapeItem& Item, bool Closed) {
  if (Item.Shapes.empty()) return;
  const TkvShapeItem& First = *Item.Shapes[0];
  const bool Fill = Closed && First.Brush.GetStyle() != bsClear;
  if (!VisiblePen(First.Pen) && !Fill) return;
  std::vector<const TkvPoints*> Polys;
  for (const auto& S : Item.Shapes) Polys.push_back(&S->Points);
  TkvPoints Points;
  std::vector<int32_t> Counts;
  JoinPolygons(Polys, Closed, Points, Counts);
  const int32_t Mode = Item.FillAlternate ? ALTERNATE : WINDING;
  RasterShape(Points, First.Pen, Fill ? &First.Brush : nullptr,
              [&](TCanvas& C, const std::vector<TPoint>& P) {
                C.SetPolyFillMode(Mode);
                if (Fill) {
                  C.PolyPolygon(P.data(), Counts.data(), static_cast<int32_t>(Counts.size()));
                  return;
                }
                // Without a fill each polygon is a polyline of its own. Closed ones still meet
                // their start, since JoinPolygons has repeated the first point.
                size_t At = 0;
                for (int32_t N : Counts) {
                  C.Polyline(P.data() + At, N);
                  At += size_t(N);
                }
              });
}

void TkvCustomDocumentEngine::RenderPolyPolygonItem(TkvPolyPolygonItem& Item) {
  // Counts holds the total first, then each polygon's count.
  std::vector<TkvPoints> Split;
  size_t At = 0;
  for (size_t K = 1; K < Item.Counts.size() && At < Item.Points.size(); ++K) {
    // A count larger than the points that remain is cut to them, so the split never reads past the
    // end. With Counts {7, 4, 3} and 7 points, the polygons are points 0 to 3 and 4 to 6.
    const size_t N = std::min<size_t>(Item.Counts[K], Item.Points.size() - At);
    Split.emplace_back(Item.Points.begin() + At, Item.Points.begin() + At + N);
    At += N;
  }
  std::vector<const TkvPoints*> Polys;
  for (const TkvPoints& P : Split) Polys.push_back(&P);
  TkvPoints Points;
  std::vector<int32_t> Counts;
  JoinPolygons(Polys, true, Points, Counts);
  if (Counts.empty()) return;
  const bool Fill = Item.Brush.GetStyle() != bsClear;
  // An item with neither a visible pen nor a fill would leave an empty bitmap, so it is not
  // rendered.
  if (!VisiblePen(Item.Pen) && !Fill) return;
  const int32_t Mode = Item.FillAlternate ? ALTERNATE : WINDING;
  RasterShape(Points, Item.Pen, Fill ? &Item.Brush : nullptr,
              [&](TCanvas& C, const std::vector<TPoint>& P) {
                C.SetPolyFillMode(Mode);
                C.PolyPolygon(P.data(), Counts.data(), static_cast<int32_t>(Counts.size()));
              });
}

void TkvCustomDocumentEngine::RenderItem(TkvDocumentItem& Item) {
  // A fine pen width belongs to its own shape only.
  struct TFineWidthReset {
    double& W;
    // Runs on every way out of RenderItem, an exception included, so an item without a fine width
    // finds 0 and not the width of the shape before it.
    ~TFineWidthReset() { W = 0; }
  } FineWidthReset{FShapeFinePenWidth};
  // Passes the item to the render operation of its kind. The shape operations take only a pen, a
  // brush and points, so join, cap, opacity and fine width travel in members that must be set
  // before the call.
  switch (Item.Kind()) {
    case ikText:
      RenderTextItem(static_cast<TkvTextItem&>(Item));
      break;
    case ikImageStream:
      RenderImageStreamItem(static_cast<TkvImageStream&>(Item));
      break;
    case ikImage:
      RenderImageItem(static_cast<TkvImageItem&>(Item));
      break;
    case ikShape: {
      auto& S = static_cast<TkvShapeItem&>(Item);
      FPenJoin = S.PenJoinStyle;
      FPenCap = S.PenCapStyle;
      FShapeOpacity = S.LineArtSettings.Opacity;
      FShapeFinePenWidth = S.FinePenWidth;
      const auto& P = S.Points;
      // At(0, 1) is the first point's X and At(0, 0) its Y. A point the shape does not have reads
      // as 0, so a short list does not run out of bounds.
      auto At = [&](size_t I, bool X) { return I < P.size() ? (X ? P[I].X : P[I].Y) : 0.0; };
      switch (S.ShapeType) {
        case stLine:
          RenderLine(S.Pen, At(0, 1), At(0, 0), At(1, 1), At(1, 0));
          break;
        case stRectangle:
          RenderRectangle(S.Pen, S.Brush, At(0, 1), At(0, 0), At(1, 1), At(1, 0));
          break;
        case stRoundRect:
          RenderRoundRect(S.Pen, S.Brush, At(0, 1), At(0, 0), At(1, 1), At(1, 0), At(2, 1),
                          At(2, 0));
          break;
        case stEllipse:
          RenderEllipse(S.Pen, S.Brush, At(0, 1), At(0, 0), At(1, 1), At(1, 0));
          break;
        case stPolygon:
          RenderPolygon(P, S.Brush, S.Pen, true);
          break;
        case stPolyLine:
          RenderPolygon(P, S.Brush, S.Pen, false);
          break;
        case stArc:
          RenderArc(S.Pen, At(0, 1), At(0, 0), At(1, 1), At(1, 0), At(2, 1), At(2, 0), At(3, 1),
                    At(3, 0));
          break;
        case stChord:
          RenderChord(S.Pen, S.Brush, At(0, 1), At(0, 0), At(1, 1), At(1, 0), At(2, 1), At(2, 0),
                      At(3, 1), At(3, 0));
          break;
        case stPie:
          RenderPie(S.Pen, S.Brush, At(0, 1), At(0, 0), At(1, 1), At(1, 0), At(2, 1), At(2, 0),
                    At(3, 1), At(3, 0));
          break;
        case stPolyBezier:
          RenderPolyBezier(P, S.Pen);
          break;
      }
      break;
    }
    case ikPolyShape: {
      auto& S = static_cast<TkvPolyShapeItem&>(Item);
      // The first shape decides for the whole item whether it is closed; groups that start with
      // any other type than a polygon or polyline draw nothing.
      if (!S.Shapes.empty() &&
          (S.Shapes[0]->ShapeType == stPolygon || S.Shapes[0]->ShapeType == stPolyLine)) {
        FShapeFinePenWidth = S.Shapes[0]->FinePenWidth;
        RenderPolyShape(S, S.Shapes[0]->ShapeType == stPolygon);
      }
      break;
    }
    case ikTable:
      RenderTableItem(static_cast<TkvTableItem&>(Item));
      break;
    case ikClip:
      RenderClipItem(static_cast<TkvClipItem&>(Item));
      break;
    case ikPath:
      FShapeFinePenWidth = static_cast<TkvPathItem&>(Item).FinePenWidth;
      RenderPathItem(static_cast<TkvPathItem&>(Item));
      break;
    case ikPolyPolygon:
      FShapeOpacity = static_cast<TkvPolyPolygonItem&>(Item).LineArtSettings.Opacity;
      FShapeFinePenWidth = static_cast<TkvPolyPolygonItem&>(Item).FinePenWidth;
      RenderPolyPolygonItem(static_cast<TkvPolyPolygonItem&>(Item));
      break;
    case ikEOF:
      RenderEOFItem(static_cast<TkvEOFItem&>(Item));
      break;
    case ikPolyDraw:
      FShapeFinePenWidth = static_cast<TkvPolyDrawItem&>(Item).FinePenWidth;
      RenderPolyDrawItem(static_cast<TkvPolyDrawItem&>(Item));
      break;
    case ikTextBox:
      RenderTextBoxItem(static_cast<TkvTextBoxItem&>(Item));
      break;
    case ikParagraph:
      RenderParagraphItem(static_cast<TkvParagraphItem&>(Item));
      break;
    case ikPictureForm:
      RenderPictureFormItem(static_cast<TkvPictureFormItem&>(Item));
      break;
  }
}

// The common gate of the public drawing calls: a document must be open, the writer must support
// the kind, and the user must have left it among ItemsToRender. Calls that fail it are ignored
// without an error.
bool TkvCustomDocumentEngine::DrawCallAllowed(uint32_t Capability, uint32_t Render) const {
  return FIsDocumentStarted && (FCapabilities & Capability) && (ItemsToRender & Render);
}

// The list takes ownership of the item. When no list is being recorded, the item is simply
// destroyed.
void TkvCustomDocumentEngine::AddItem(std::unique_ptr<TkvDocumentItem> Item) {
  if (FCurrentDocumentItemList) FCurrentDocumentItemList->push_back(std::move(Item));
}

// A begin while another band records switches to the new band; the other band's flow
// offset is not kept then.
void TkvCustomDocumentEngine::BeginBand(TkvBandType Band) {
  if (!FIsDocumentStarted) return;
  // FCurrentOffsetY is shared by the page and the bands, so the page's value is put away before
  // the band's replaces it; EndBand brings it back.
  if (FRecordingBand == btContent) FPages[FCurrentPage - 1]->CurrentOffsetY = FCurrentOffsetY;
  FRecordingBand = Band;
  // A band has one list for the whole document, not one for each page, which is how its items can
  // be repeated by RenderPage.
  FCurrentDocumentItemList = &FBandItems[Band];
  FCurrentOffsetY = FBandOffsets[Band];
  SetBandType(Band);
}

// Returns to the content of the current page and keeps the band's flow offset, so that a later
// BeginBand for the same band goes on below what it has. Without a band recording it does nothing.
void TkvCustomDocumentEngine::EndBand() {
  if (!FIsDocumentStarted || FRecordingBand == btContent) return;
  FBandOffsets[FRecordingBand] = FCurrentOffsetY;
  FRecordingBand = btContent;
  FCurrentDocumentItemList = &FPages[FCurrentPage - 1]->Items;
  FCurrentOffsetY = FPages[FCurrentPage - 1]->CurrentOffsetY;
  SetBandType(btContent);
}

// Empties a header, footer, watermark or stamp; the content is refused. The list object itself
// remains, so FCurrentDocumentItemList stays valid if this very band is recording, and its flow
// starts again at 0.
void TkvCustomDocumentEngine::ClearBand(TkvBandType Band) {
  if (Band == btContent) return;
  FBandItems[Band].clear();
  FBandOffsets[Band] = 0;
  if (FRecordingBand == Band) FCurrentOffsetY = 0;
}

// Page border and engine states.

void TkvCustomDocumentEngine::RenderPageBorder() {
  const TkvBorder& B = PageBorder;
  if (!B.DrawLeft && !B.DrawRight && !B.DrawTop && !B.DrawBottom) return;
  const TkvPageItem* P = PageItem(FCurrentPage);
  if (!P) return;
  TPen Pen;
  Pen.SetWidth(B.Width);
  Pen.SetColor(B.Color);
  Pen.SetStyle(B.Style);
  const TkvPageSettings& S = P->Settings;
  const double L = S.LeftMargin, T = S.TopMargin, R = S.Width - S.RightMargin,
               Bo = S.Height - S.BottomMargin;
  if (B.DrawLeft) RenderLine(Pen, L, T, L, Bo);
  if (B.DrawRight) RenderLine(Pen, R, T, R, Bo);
  if (B.DrawTop) RenderLine(Pen, L, T, R, T);
  if (B.DrawBottom) RenderLine(Pen, L, Bo, R, Bo);
}

// Stores copies of the attributes and of the page template and returns their index, or -1 without
// a document. BeginDoc has saved state 0, so a caller's first state is 1 unless the states were
// cleared.
int32_t TkvCustomDocumentEngine::SaveEngineState() {
  if (!FIsDocumentStarted) return -1;
  TkvEngineState S;
  S.Font = Font;
  S.Pen = Pen;
  S.Brush = Brush;
  S.ImageSettings = ImageSettings;
  S.TextFormatting = TextFormatting;
  S.TableSettings = TableSettings;
  S.Page = FPage;
  S.TextEffects = TextEffects;
  FEngineStateList.push_back(S);
  return static_cast<int32_t>(FEngineStateList.size()) - 1;
}

// Brings back a saved state; -1 means the latest, so with three states it reads index 2. The state
// stays in the list and can be restored again. FPage comes back as well, which shows from the next
// new page on. An index outside the list is reported and changes nothing.
void TkvCustomDocumentEngine::RestoreEngineState(int32_t Index) {
  if (!FIsDocumentStarted) return;
  const int32_t N = static_cast<int32_t>(FEngineStateList.size());
  if (Index < -1 || Index >= N || N == 0) {
    ReportError(EInvalidEngineState());
    return;
  }
  const TkvEngineState& S = FEngineStateList[Index == -1 ? N - 1 : Index];
  Font = S.Font;
  Pen = S.Pen;
  Brush = S.Brush;
  ImageSettings = S.ImageSettings;
  TextFormatting = S.TextFormatting;
  TableSettings = S.TableSettings;
  FPage = S.Page;
  TextEffects = S.TextEffects;
}

// Also drops the state BeginDoc saved. If none is saved afterwards, EndDoc still writes the
// document but reports EInvalidEngineState at the end; otherwise it restores whichever state is
// then first.
void TkvCustomDocumentEngine::ClearEngineStates() {
  if (FIsDocumentStarted) FEngineStateList.clear();
}

// Text.

void TkvCustomDocumentEngine::SetTextRotation(int32_t Angle) { FTextRotationAngle = Angle % 360; }

// Records one line of text with copies of the current attributes, so later changes to the font or
// brush do not reach it. The band test uses the point the caller gave, before alignment moves it.
void TkvCustomDocumentEngine::TextOut(double X, double Y, const std::u16string& Text) {
  if (!DrawCallAllowed(ckText, irText)) return;
  const double Nx = ToNativeX(X) + FBandRect.Left, Ny = ToNativeY(Y) + FBandRect.Top;
  if (!IsInBand(Nx, Ny)) return;  // text starting outside the band is not recorded
  auto T = std::make_unique<TkvTextItem>();
  T->X = Nx;
  T->Y = Ny;
  T->Lines.push_back(Text);
  T->Font = Font;
  T->Brush = Brush;
  T->TextEffects = TextEffects;
  T->RotationAngle = FTextRotationAngle;
  T->Alignment = FTextAlignment;
  T->RightToLeft = BiDiMode == bdRightToLeft;
  // TextWidth answers in the caller's unit and is turned back into native pixels. The item stores
  // the left edge: right-aligned text 80 wide at X = 300 starts at 220, centred text at 260.
  T->WidthOfTheText = TextWidth(Text) * FNativeConversionFactor;
  if (FTextAlignment == haRight) T->X -= T->WidthOfTheText;
  if (FTextAlignment == haCenter) T->X -= T->WidthOfTheText / 2;
  AddItem(std::move(T));
}

double TkvCustomDocumentEngine::TextWidth(const std::u16string& Text) {
  auto F = TFontInstance::Get(Font.Desc());
  return F->TextExtent(Text).cx / FNativeConversionFactor;
}

// An empty text is measured as "W", so a blank line still has the height of the font.
double TkvCustomDocumentEngine::TextHeight(const std::u16string& Text) {
  auto F = TFontInstance::Get(Font.Desc());
  return F->TextExtent(Text.empty() ? u"W" : Text).cy / FNativeConversionFactor;
}

// Images.

TkvGraphic* TkvCustomDocumentEngine::GetImageResource(int32_t Index) const {
  if (Index < 0 || Index >= static_cast<int32_t>(FImageResourceList.size())) return nullptr;
  return FImageResourceList[Index].get();
}

// Equal pictures share one resource only when the writer can reuse images and the user wants it.
// The digest lookup and DrawAgain both depend on this answer.
bool TkvCustomDocumentEngine::SharesImages() const {
  return (FCapabilities & ckImageReusable) && Preferences.UseImagesAsResources;
}

int32_t TkvCustomDocumentEngine::FindImageByHash(TkvGraphic& Graphic, TkvHashValue& Hash) {
  // Without shared resources every drawing is a resource of its own: nothing to hash.
  if (!SharesImages()) return -1;
  // Hash is a second result: AddGraphicResource stores it with a new resource, so the digest is
  // computed once for each picture added.
  Graphic.Digest(Hash.HashValue.data());
  auto It = FDigestIndex.find(std::string(Hash.HashValue.begin(), Hash.HashValue.end()));
  return It == FDigestIndex.end() ? -1 : It->second;
}

TEmfPlusPictures& TkvCustomDocumentEngine::PlusPictures() {
  if (!FPlusPictures) FPlusPictures = std::make_unique<TEmfPlusPictures>();
  return *FPlusPictures;
}

// Returns the index of an equal picture already stored, or adds this one; null gives -1.
// FImageResourceList and FImageResourceHashList run in parallel, so each addition must go to both,
// or later indexes would point at the wrong hash.
int32_t TkvCustomDocumentEngine::AddGraphicResource(const TkvGraphicPtr& Graphic) {
  if (!Graphic) return -1;
  TkvHashValue Hash;
  int32_t Found = FindImageByHash(*Graphic, Hash);
  if (Found >= 0) {
    FImageResourceHashList[Found].FEqual = true;
    // The entry is marked as used more than once and gets its index followed by a zero: index 3
    // gives "30".
    FImageResourceHashList[Found].FObjectnumber = std::to_string(Found) + "0";
    return Found;
  }
  int32_t Index = static_cast<int32_t>(FImageResourceList.size());
  FImageResourceList.push_back(Graphic);
  if (SharesImages())
    FDigestIndex.emplace(std::string(Hash.HashValue.begin(), Hash.HashValue.end()), Index);
  FImageResourceHashList.push_back(Hash);
  return Index;
}

// Makes a new entry without looking for an equal picture, and does not list it in FDigestIndex, so
// no later picture is led to it. The empty hash keeps the two lists the same length.
int32_t TkvCustomDocumentEngine::AppendGraphicResource(const TkvGraphicPtr& Graphic) {
  FImageResourceList.push_back(Graphic);
  FImageResourceHashList.push_back(TkvHashValue());
  return static_cast<int32_t>(FImageResourceList.size()) - 1;
}

// Gives an index for drawing a stored picture once more. With shared images that is the same
// index; otherwise the writer must agree through CanWriteAgain, and a new entry then points at the
// same graphic, so the pixels are not copied. -1 means the caller has to supply the picture anew.
int32_t TkvCustomDocumentEngine::DrawAgain(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(FImageResourceList.size())) return -1;
  if (SharesImages()) return Index;
  const TkvGraphicPtr G = FImageResourceList[size_t(Index)];
  if (!G || !CanWriteAgain(*G)) return -1;
  G->DrawnAgain = true;
  return AppendGraphicResource(G);
}

int32_t TkvCustomDocumentEngine::RecordPictureAgain(const TkvRecordPictures::TKey& Key) {
  return DrawAgain(FRecordPictures.Find(Key));
}

void TkvCustomDocumentEngine::RememberRecordPicture(const TkvRecordPictures::TKey& Key,
                                                    int32_t Index) {
  if (FRecordPictures.Remember(Key, Index) && !SharesImages())
    if (TkvGraphic* G = GetImageResource(Index)) G->DrawnAgain = true;
}

namespace {

// The picture of a stream read from its start.
std::unique_ptr<TBitmap> LoadMaskPicture(TStream& Stream) {
  // The stream may have been read before, so it is rewound first. A stream that yields an empty
  // bitmap raises EInvalidGraphic instead of returning null.
  Stream.SetPosition(0);
  auto B = std::make_unique<TBitmap>();
  LoadPictureToBitmap(Stream, *B);
  if (B->Empty()) throw EInvalidGraphic("Unknown picture format");
  return B;
}

// The mask in two colours: white (masked out) where the mask is light, black elsewhere.
std::unique_ptr<TBitmap> TwoColourMask(const TBitmap& Mask) {
  auto M = std::make_unique<TBitmap>();
  M->Assign(Mask);
  // The loop reads three bytes for each pixel, so the copy is brought to 24 bits whatever the
  // mask's own format is.
  M->SetPixelFormat(pf24bit);
  auto Out = std::make_unique<TBitmap>(M->GetWidth(), M->GetHeight(), pf24bit);
  for (int Y = 0; Y < M->GetHeight(); ++Y) {
    const uint8_t* In = M->ScanLine(Y);
    uint8_t* Row = Out->ScanLine(Y);
    for (int X = 0; X < M->GetWidth(); ++X) {
      // Light means a colour sum above 381: a grey of 128 gives 384 and turns white, a grey of 127
      // gives 381 and turns black.
      const bool Light = In[X * 3] + In[X * 3 + 1] + In[X * 3 + 2] > 3 * 127;
      Row[X * 3] = Row[X * 3 + 1] = Row[X * 3 + 2] = Light ? 255 : 0;
    }
  }
  Out->SetPixelFormat(pf1bit);
  return Out;
}

// The two graphics a masked picture is recorded as: the source drawn by SRCINVERT, then its
// two-colour mask by SRCAND.
std::pair<TkvGraphicPtr, TkvGraphicPtr> MaskedPictureGraphics(TStream& SourceImage,
                                                              TStream& MaskImage) {
  // Both pictures are loaded before the caller stores anything, so an unreadable mask cannot leave
  // a source recorded without its partner.
  auto Source = LoadMaskPicture(SourceImage);
  auto Mask = TwoColourMask(*LoadMaskPicture(MaskImage));
  TkvGraphicPtr SG = TkvGraphic::AdoptBitmap(std::move(Source));
  SG->CopyMode = cmSrcInvert;
  TkvGraphicPtr MG = TkvGraphic::AdoptBitmap(std::move(Mask));
  MG->CopyMode = cmSrcAnd;
  return {SG, MG};
}

}  // namespace

void TkvCustomDocumentEngine::EncodeImagewithImageMask(const TkvRect& ImageRect,
                                                       TStream& SourceImage, TStream& MaskImage) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  const auto [SG, MG] = MaskedPictureGraphics(SourceImage, MaskImage);
  // The source is fitted into the rectangle as a picture without AutoSize is.
  const size_t Before = FCurrentDocumentItemList ? FCurrentDocumentItemList->size() : 0;
  const bool AutoSize = ImageSettings.AutoSize;
  ImageSettings.AutoSize = false;
  CreateImageItem(ToNativeRect(ImageRect), AppendGraphicResource(SG));
  ImageSettings.AutoSize = AutoSize;
  // CreateImageItem records nothing for a picture that starts outside the band. Comparing the
  // list's size shows this; without the test, the mask would be built from whatever item happened
  // to be last.
  if (!FCurrentDocumentItemList || FCurrentDocumentItemList->size() == Before) return;
  auto& S = static_cast<TkvImageItem&>(*FCurrentDocumentItemList->back());
  // The mask copies the source's item, so place and size agree exactly, and it is added directly
  // after it. IsMaskedPair relies on both when the two are rendered.
  auto M = std::make_unique<TkvImageItem>(S);
  M->IndexNo = AppendGraphicResource(MG);
  AddItem(std::move(M));
}

void TkvCustomDocumentEngine::EncodeImagewithImageMask(int32_t X, int32_t Y, TStream& SourceImage,
                                                       TStream& MaskImage) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  const auto [SG, MG] = MaskedPictureGraphics(SourceImage, MaskImage);
  // Source and mask go in one after the other at the same corner, as IsMaskedPair expects. X and Y
  // are stored as they are given, without unit conversion or band offset, and each picture takes
  // its own pixel size.
  for (const TkvGraphicPtr& G : {SG, MG}) {
    auto I = std::make_unique<TkvImageItem>();
    I->X = X;
    I->Y = Y;
    I->Width = G->Width();
    I->Height = G->Height();
    I->DisplayRect = TkvRect{I->X, I->Y, I->X + I->Width, I->Y + I->Height};
    I->Settings = ImageSettings;
    I->Settings.AutoSize = false;
    I->Settings.Stretch = true;
    I->Brush = Brush;
    I->IndexNo = AppendGraphicResource(G);
    AddItem(std::move(I));
  }
}

// Stores a picture and returns its index for DrawImage, or -1 without a document or image support.
// AsResource is written into Preferences and stays in force for later pictures, which is why the
// DrawImage methods pass the present value back in. An empty picture is reported.
int32_t TkvCustomDocumentEngine::AddImage(const TkvGraphicPtr& Graphic, bool AsResource) {
  if (!FIsDocumentStarted || !(FCapabilities & ckImage)) return -1;
  Preferences.UseImagesAsResources = AsResource;
  if (!Graphic || Graphic->Empty()) {
    ReportError(EUnsupportedGraphics());
    return -1;
  }
  return AddGraphicResource(Graphic);
}

// Records a picture in a native rectangle measured from the band's corner. The item's X, Y, Width
// and Height say where the picture goes; DisplayRect is the frame it was given, except with
// AutoSize, where it is the picture's own box. PrepareImageBitmap later compares the two.
void TkvCustomDocumentEngine::CreateImageItem(TkvRect Rect, int32_t Index) {
  Rect.Left += FBandRect.Left;
  Rect.Right += FBandRect.Left;
  Rect.Top += FBandRect.Top;
  Rect.Bottom += FBandRect.Top;
  TkvGraphic* G = GetImageResource(Index);
  if (!G || !IsInBand(Rect.Left, Rect.Top)) return;  // a picture starting outside the band
  auto I = std::make_unique<TkvImageItem>();
  I->X = Rect.Left;
  I->Y = Rect.Top;
  I->DisplayRect = Rect;
  I->Settings = ImageSettings;
  double GW = G->Width(), GH = G->Height();
  double E = Rect.Width(), F = Rect.Height();
  if (ImageSettings.AutoSize) {
    double W = GW, H = GH;
    if (ImageSettings.SourceDPI != -1 && ImageSettings.SourceDPI > 0) {
      // Scales by the resolution of the source: 300 pixels at a SourceDPI of 300 are one inch,
      // which is 96 native pixels at an EngineScreenDPI of 96.
      W = GW / (double(ImageSettings.SourceDPI) / EngineScreenDPI);
      H = GH / (double(ImageSettings.SourceDPI) / EngineScreenDPI);
    }
    I->Width = W;
    I->Height = H;
    I->DisplayRect = TkvRect{I->X, I->Y, I->X + W, I->Y + H};
  } else {
    double W = GW, H = GH;
    bool Larger = GW > E || GH > F;
    // Stretch scales in both directions, whereas KeepAspectRatio alone only shrinks pictures that
    // are larger than the frame and leaves smaller ones at their size.
    if (ImageSettings.Stretch || (ImageSettings.KeepAspectRatio && Larger)) {
      if (ImageSettings.KeepAspectRatio && GW > 0 && GH > 0) {
        // Fits the longer side first and falls back to the other when the result sticks out. A 200
        // by 100 picture in a 300 by 100 frame has Q = 2: a width of 300 would need a height of
        // 150, so it becomes 200 by 100.
        double Q = GW / GH;
        if (GW > GH) {
          W = E;
          H = E / Q;
          if (E / Q > F) {
            H = F;
            W = F * Q;
          }
        } else {
          W = F * Q;
          H = F;
          if (F * Q > E) {
            W = E;
            H = E / Q;
          }
        }
      } else {
        W = E;
        H = F;
      }
    } else if (Larger) {
      // The picture is not scaled in this case; the item takes the frame's size and
      // PrepareImageBitmap cuts the picture to it.
      W = E;
      H = F;
    }
    W = RoundHalfEven(W);
    H = RoundHalfEven(H);
    I->Width = W;
    I->Height = H;
    if (ImageSettings.Center) {
      // X and Y move while DisplayRect remains the whole frame: a picture 60 wide in a frame of
      // 100 starts 20 further right.
      I->X += (E - W) / 2;
      I->Y += (F - H) / 2;
    }
  }
  if (ImageSettings.IsFrame) {
    I->Frame = Frame;
    I->Pen = Pen;
  }
  I->Brush = Brush;
  I->IndexNo = Index;
  AddItem(std::move(I));
}

void TkvCustomDocumentEngine::DrawImage(double X, double Y, const TkvGraphicPtr& Graphic) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  double NX = ToNativeX(X), NY = ToNativeY(Y);
  int32_t Index = AddImage(Graphic, Preferences.UseImagesAsResources);
  TkvGraphic* G = GetImageResource(Index);
  if (!G) return;
  // Picture pixels count as input pixels: at an InputXRes of 192 and an EngineScreenDPI of 96, S
  // is 0.5 and 200 pixels take 100 native ones. With AutoSize, CreateImageItem uses the
  // rectangle's corner and works out the size itself.
  double S = double(EngineScreenDPI) / (InputXRes > 0 ? InputXRes : EngineScreenDPI);
  CreateImageItem(TkvRect{NX, NY, NX + G->Width() * S, NY + G->Height() * S}, Index);
}

void TkvCustomDocumentEngine::DrawImage(const TkvRect& ImageRect, const TkvGraphicPtr& Graphic) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  // A picture that cannot be added yields -1, for which CreateImageItem finds no resource and
  // records nothing.
  CreateImageItem(ToNativeRect(ImageRect), AddImage(Graphic, Preferences.UseImagesAsResources));
}

void TkvCustomDocumentEngine::DrawImage(const TkvRect& ImageRect, int32_t Index) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  CreateImageItem(ToNativeRect(ImageRect), Index);
}

void TkvCustomDocumentEngine::DrawJPEGDirect(const TkvRect& ARect, int32_t PixelWidth,
                                             int32_t PixelHeight,
                                             const std::vector<uint8_t>& Data) {
  // Copies the bytes explicitly so that the call picks the overload that takes them over; the
  // caller's vector is left as it was.
  DrawJPEGDirect(ARect, PixelWidth, PixelHeight, std::vector<uint8_t>(Data));
}

void TkvCustomDocumentEngine::DrawJPEGDirect(const TkvRect& ARect, int32_t PixelWidth,
                                             int32_t PixelHeight, std::vector<uint8_t>&& Data) {
  if (!DrawCallAllowed(ckImage, irImage)) return;
  const size_t Before = FCurrentDocumentItemList ? FCurrentDocumentItemList->size() : 0;
  // The bytes stay with the resource (one copy per distinct picture).
  DrawJPEGDirect(ARect, TkvGraphic::FromJPEG(std::move(Data)));
  // The writer declares the pixel size the caller gives.
  if (FCurrentDocumentItemList && FCurrentDocumentItemList->size() > Before) {
    // The cast relies on the last item being the one just added, which the comparison with Before
    // has established; the overload called above may return without adding any.
    auto& I = static_cast<TkvImageStream&>(*FCurrentDocumentItemList->back());
    I.ImageWidth = PixelWidth;
    I.ImageHeight = PixelHeight;
  }
}

void TkvCustomDocumentEngine::DrawJPEGDirect(const TkvRect& ImageRect,
                                             const TkvGraphicPtr& Graphic) {
  if (!DrawCallAllowed(ckImage, irImage) || !Graphic || Graphic->Empty()) return;
  // The rectangle is converted to native units and used as it is, without the band offset and band
  // test of CreateImageItem.
  const TkvRect R = ToNativeRect(ImageRect);
  auto I = std::make_unique<TkvImageStream>();
  I->X = R.Left;
  I->Y = R.Top;
  I->Width = R.Width();
  I->Height = R.Height();
  I->DisplayRect = R;
  I->ImageWidth = Graphic->Width();
  I->ImageHeight = Graphic->Height();
  I->Settings = ImageSettings;
  I->IndexNo = AddGraphicResource(Graphic);
  if (I->IndexNo < 0) return;
  AddItem(std::move(I));
}

// Encodes a bitmap as JPEG, with Quality held to 1 to 100, or else as GIF. A bitmap without pixels
// gives an empty stream, not null. The stream is rewound so that the caller can read it from the
// start.
std::unique_ptr<TMemoryStream> TkvCustomDocumentEngine::EncodeBitmap(TBitmap& Bitmap, bool AsJPEG,
                                                                     int32_t Quality) {
  auto S = std::make_unique<TMemoryStream>();
  if (Bitmap.GetWidth() <= 0 || Bitmap.GetHeight() <= 0) return S;
  if (AsJPEG) {
    const std::vector<uint8_t> J = BitmapToJPEGStream(Bitmap, std::clamp(Quality, 1, 100));
    S->Write(J.data(), int64_t(J.size()));
  } else {
    TGIFImage G;
    G.Assign(Bitmap);
    G.SaveToStream(*S);
  }
  S->Seek(0, soBeginning);
  return S;
}

// Tells whether the frame cuts the picture: it is drawn unscaled and exceeds its frame on at least
// one side, as 400 pixels do in a frame 100 wide. Any scaling setting shows the picture whole.
bool TkvCustomDocumentEngine::ShowsPartOfPicture(const TkvImageItem& Item) {
  const TkvImageSettings& S = Item.Settings;
  if (S.AutoSize || S.Stretch || S.KeepAspectRatio) return false;
  TkvGraphic* G = GetImageResource(Item.IndexNo);
  if (!G || G->Empty()) return false;
  return G->Width() > Item.DisplayRect.Width() || G->Height() > Item.DisplayRect.Height();
}

// Builds the pixels a writer puts out for an image item, or null if the picture is empty or has
// given up its pixels. With ckImageFrame the bitmap holds just the visible part of the picture;
// without it, an unscaled picture is laid on a bitmap of the item's full size filled with the
// brush colour.
std::unique_ptr<TBitmap> TkvCustomDocumentEngine::PrepareImageBitmap(TkvImageItem& Item) {
  TkvGraphic* G = GetImageResource(Item.IndexNo);
  if (!G || G->Empty() || G->Released()) return nullptr;
  // A picture with alpha is laid over the item's brush colour, which fills what it leaves.
  std::unique_ptr<TBitmap> Opaque;
  if (G->Transparent()) Opaque = OpaqueCopy(G->Bitmap(), Item.Brush.GetColor());
  TBitmap& Src = Opaque ? *Opaque : G->Bitmap();
  TkvImageSettings S = Item.Settings;
  const int32_t Gw = G->Width(), Gh = G->Height();
  const int32_t Iw = std::max(1, int32_t(std::lround(Item.Width)));
  const int32_t Ih = std::max(1, int32_t(std::lround(Item.Height)));
  const double Dw = Item.DisplayRect.Width(), Dh = Item.DisplayRect.Height();
  // A picture that keeps its aspect ratio and is larger than its rectangle was fitted into
  // it when recorded (the item has the fitted size): it is shown whole, as a stretched one.
  if (S.KeepAspectRatio && (Gw > Dw || Gh > Dh)) S.Stretch = true;
  auto B = std::make_unique<TBitmap>(Gw, Gh, S.ImagePixelFormat);
  // Paints the background. For a transparent picture the copy mode then becomes AND, under which
  // white source pixels leave the brush colour showing. It is called again after the bitmap grows
  // or changes to the item's size, so that the new area is painted as well.
  auto Fill = [&] {
    B->Canvas().Brush().SetColor(Item.Brush.GetColor());
    B->Canvas().Brush().SetStyle(bsSolid);
    B->Canvas().FillRect(TRect{0, 0, B->GetWidth(), B->GetHeight()});
    if (S.Transparent) B->Canvas().SetCopyMode(cmSrcAnd);
  };
  Fill();
  const bool Frame = FCapabilities & ckImageFrame;
  if (!S.AutoSize && !S.Stretch && !S.Center) {
    // The picture at its own size, cut to the item's frame where the frame is smaller.
    if (Frame) {
      // Each side is cut on its own: a 200 by 50 picture in a frame of 100 by 80 gives a bitmap of
      // 100 by 50.
      B->SetSize(Dw < Gw ? Iw : Gw, Dh < Gh ? Ih : Gh);
    } else {
      B->SetSize(Iw, Ih);
      Fill();
    }
    B->Canvas().Draw(0, 0, Src);
  } else if (!S.AutoSize && !S.Stretch) {
    // Centred in the item's frame.
    const int32_t Cx = int32_t(std::lround((Item.Width - Gw) / 2));
    const int32_t Cy = int32_t(std::lround((Item.Height - Gh) / 2));
    if (!Frame) {
      B->SetSize(Iw, Ih);
      Fill();
      B->Canvas().Draw(Cx, Cy, Src);
    } else if (Dw >= Gw && Dh >= Gh) {
      // The picture fits, and the item's X and Y were centred when it was recorded, so the bitmap
      // needs no border.
      B->Canvas().Draw(0, 0, Src);
    } else if (Dw < Gw && Dh < Gh) {
      B->SetSize(Iw, Ih);
      B->Canvas().Draw(Cx, Cy, Src);
    } else if (Dh >= Gh) {
      // Only the width is too large, so only the width is cut; the last branch does the same for
      // the height.
      B->SetWidth(Iw);
      B->Canvas().Draw(Cx, 0, Src);
    } else {
      B->SetHeight(Ih);
      B->Canvas().Draw(0, Cy, Src);
    }
  } else if (S.Stretch && (FCapabilities & ckImageStretch) && !S.AutoSize) {
    const TkvPageSettings& P = FPage;
    // A writer that stretches scales the picture itself, so an item no larger than the page gets
    // it at its own pixel size and no detail is lost beforehand.
    if (P.Width >= Item.Width && P.Height >= Item.Height) {
      B->Canvas().Draw(0, 0, Src);
    } else if (std::lround(P.Width) >= std::lround(Item.DisplayRect.Right) &&
               std::lround(P.Height) >= std::lround(Item.DisplayRect.Bottom)) {
      B->Canvas().Draw(0, 0, Src);
    } else {
      B->Canvas().StretchDraw(
          TRect{0, 0, int32_t(std::lround(P.Width)), int32_t(std::lround(P.Height))}, Src);
    }
  } else {
    // AutoSize, or Stretch by a writer that does not stretch: the picture sized to the item.
    B->SetSize(Iw, Ih);
    B->Canvas().StretchDraw(TRect{0, 0, Iw, Ih}, Src);
  }
  return B;
}

// Shapes.

void TkvCustomDocumentEngine::MakeShape(TkvShapeType Type, const TkvPoints& Points, bool IsFill,
                                        bool CheckRender) {
  // All the shape calls end here: points become native and are moved by the band's corner, and the
  // pen, brush and line settings are copied into the item. A shape that starts outside the band is
  // still recorded, unlike text and pictures.
  if (!FIsDocumentStarted || !(FCapabilities & ckShape)) return;
  if (CheckRender && !(ItemsToRender & irShape)) return;
  auto S = std::make_unique<TkvShapeItem>();
  S->ShapeType = Type;
  for (size_t I = 0; I < Points.size(); ++I) {
    TkvPoint P = Points[I];
    if (Type == stRoundRect && I == 2) {
      // The third point of a rounded rectangle is the size of its corners, so it is scaled but not
      // moved by the band.
      S->Points.push_back(TkvPoint{ToNativeX(P.X), ToNativeY(P.Y)});
    } else {
      S->Points.push_back(
          TkvPoint{ToNativeX(P.X) + FBandRect.Left, ToNativeY(P.Y) + FBandRect.Top});
    }
  }
  S->Pen = Pen;
  if (IsFill) {
    S->Brush = Brush;
  } else {
    // A clear brush is how an unfilled shape is marked in the item.
    S->Brush.SetStyle(bsClear);
  }
  S->LineArtSettings = LineArtSettings;
  AddItem(std::move(S));
}

void TkvCustomDocumentEngine::Line(double X1, double Y1, double X2, double Y2) {
  MakeShape(stLine, {{X1, Y1}, {X2, Y2}}, false);
}
void TkvCustomDocumentEngine::Rectangle(double X1, double Y1, double X2, double Y2, bool IsFill) {
  MakeShape(stRectangle, {{X1, Y1}, {X2, Y2}}, IsFill);
}
void TkvCustomDocumentEngine::RoundRect(double X1, double Y1, double X2, double Y2, double X3,
                                        double Y3, bool IsFill) {
  MakeShape(stRoundRect, {{X1, Y1}, {X2, Y2}, {X3, Y3}}, IsFill);
}
void TkvCustomDocumentEngine::Ellipse(double X1, double Y1, double X2, double Y2, bool IsFill) {
  MakeShape(stEllipse, {{X1, Y1}, {X2, Y2}}, IsFill);
}
void TkvCustomDocumentEngine::Polygon(const TkvPoints& Points, bool IsFill) {
  MakeShape(stPolygon, Points, IsFill);
}
void TkvCustomDocumentEngine::PolyLine(const TkvPoints& Points) {
  MakeShape(stPolyLine, Points, false);
}
void TkvCustomDocumentEngine::Arc(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                  double X4, double Y4) {
  // The last argument turns CheckRender off, so arcs are recorded whether or not ItemsToRender has
  // irShape.
  MakeShape(stArc, {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}}, false, false);
}
void TkvCustomDocumentEngine::Pie(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                                  double X4, double Y4, bool IsFill) {
  MakeShape(stPie, {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}}, IsFill);
}
void TkvCustomDocumentEngine::Chord(double X1, double Y1, double X2, double Y2, double X3,
                                    double Y3, double X4, double Y4, bool IsFill) {
  MakeShape(stChord, {{X1, Y1}, {X2, Y2}, {X3, Y3}, {X4, Y4}}, IsFill);
}
void TkvCustomDocumentEngine::PolyBezier(const TkvPoints& Points) {
  MakeShape(stPolyBezier, Points, false);
}

// Tables.

std::vector<TkvColumn>* TkvCustomDocumentEngine::BeginTable(double X, double Y, int32_t NoColumns) {
  // Opens a table and returns its columns for the caller to set widths, titles and alignment
  // before adding cells. Null means no document, another table still open or no columns. The font,
  // pen, brush and settings are copied now, so later changes to the engine's own do not affect
  // this table.
  if (!FIsDocumentStarted || FOpenTable || NoColumns <= 0) return nullptr;
  FOpenTable = std::make_shared<TkvTableData>();
  TkvTableData& T = *FOpenTable;
  T.X = ToNativeX(X) + FBandRect.Left;
  T.Y = ToNativeY(Y) + FBandRect.Top;
  T.Settings = TableSettings;
  T.MaxWidth = FBandRect.Right - T.X;
  T.MaxHeight = FBandRect.Bottom - T.Y;
  T.Font = Font;
  T.Pen = Pen;
  T.Brush = Brush;
  T.Columns.resize(NoColumns);
  for (auto& C : T.Columns) C.Width = TableSettings.ColumnWidth;
  return &T.Columns;
}

// Adds a row and returns the room left below it in the caller's unit. Rows are not split over
// pages here, so a long table makes the result negative. With a band bottom of 912, a table top of
// 144, 120 already used and a new row of 30, 618 remain. Without a table the answer is one native
// pixel below zero.
double TkvCustomDocumentEngine::NewRow(double Height) {
  if (!FOpenTable) return -1 / FNativeConversionFactor;
  TkvTableData& T = *FOpenTable;
  const TkvPageSettings& S = FPages[FCurrentPage - 1]->Settings;
  double Body = S.Height - S.BottomMargin - S.FooterHeight - S.TopMargin - S.HeaderHeight;
  double Title = T.Settings.ShowTitle ? T.Settings.TitleHeight : 0;
  double Used = Title;
  for (double H : T.RowHeights) Used += H;
  double H = ToNativeY(Height);
  // A row can be no higher than a page's body less the title, or it would fit on no page.
  if (H > Body - Title) H = std::floor(Body - Title);
  T.RowHeights.push_back(RoundHalfEven(H));
  T.Rows.emplace_back();
  return (FBandRect.Bottom - T.Y - Used - H) / FNativeConversionFactor;
}

double TkvCustomDocumentEngine::NewRow() {
  return FOpenTable ? NewRow(FOpenTable->Settings.RowHeight / FNativeConversionFactor)
                    : -1 / FNativeConversionFactor;
}

// Whether a cell call may address column ColumnNo of the open table's current row.
bool TkvCustomDocumentEngine::CellCallAllowed(int32_t ColumnNo) const {
  return FOpenTable && !FOpenTable->Rows.empty() && ColumnNo >= 0 &&
         ColumnNo < static_cast<int32_t>(FOpenTable->Columns.size());
}

void TkvCustomDocumentEngine::DrawImage(int32_t ColumnNo, double Width, double Height,
                                        const TkvGraphicPtr& Graphic) {
  if (!CellCallAllowed(ColumnNo) || !Graphic || Graphic->Empty()) return;
  TkvTableData& Tb = *FOpenTable;
  auto I = std::make_unique<TkvImageItem>();
  // In a cell item X and Y are not a place but the column and row number; RenderTableItem finds
  // the cell's content by that X.
  I->X = ColumnNo;
  I->Y = static_cast<double>(Tb.Rows.size() - 1);
  I->Settings = ImageSettings;
  I->Brush = Brush;
  if (ImageSettings.IsFrame) {
    I->Frame = Frame;
    I->Pen = Pen;
  }
  I->IndexNo = AddImage(Graphic, Preferences.UseImagesAsResources);
  if (I->IndexNo < 0) return;
  const double Wd = ImageSettings.AutoSize ? Graphic->Width() : ToNativeX(Width);
  const double Ht = ImageSettings.AutoSize ? Graphic->Height() : ToNativeY(Height);
  // Written this way round, the test also turns away a NaN size, before Wd is used as a divisor
  // below.
  if (!(Wd > 0) || !(Ht > 0)) return;
  const TkvRect& M = Tb.Settings.InternalMargin;
  TkvColumn& Column = Tb.Columns[ColumnNo];
  // With AutoAdjustColumnWidth the column widens to the picture; otherwise the picture is
  // narrowed to the column, keeping its proportions.
  double L = RoundHalfEven(Wd + M.Left + M.Right), Hc;
  if (Tb.Settings.AutoAdjustColumnWidth) {
    if (L > Column.Width) Column.Width = L;
    Hc = RoundHalfEven(Ht + M.Top + M.Bottom);
  } else {
    // A 200 by 100 picture with margins of 2 in a column of 104 gives L = min(204, 104) = 104, so
    // the height is 100 * 100 / 200 + 4 = 54.
    L = std::min(L, RoundHalfEven(Column.Width));
    Hc = RoundHalfEven((L - M.Left - M.Right) * Ht / Wd + M.Top + M.Bottom);
  }
  I->Width = std::max(0.0, L - M.Left - M.Right);
  I->Height = std::max(0.0, Hc - M.Top - M.Bottom);
  I->DisplayRect = TkvRect{0, 0, I->Width, I->Height};
  I->Settings.AutoSize = false;
  double& RowH = Tb.RowHeights.back();
  // Rows only grow, so the highest cell of a row sets its height.
  if (Hc > RowH) RowH = Hc;
  Tb.Rows.back().push_back(std::move(I));
}

void TkvCustomDocumentEngine::TextOut(int32_t ColumnNo, const std::u16string& Text) {
  if (!CellCallAllowed(ColumnNo)) return;
  TkvTableData& Tb = *FOpenTable;
  auto T = std::make_unique<TkvTextItem>();
  T->X = ColumnNo;
  T->Y = static_cast<double>(Tb.Rows.size() - 1);
  T->Font = Font;
  T->Brush = Brush;
  T->RightToLeft = BiDiMode == bdRightToLeft;
  // The text is wrapped to the column's inner width; with AutoAdjustColumnWidth it stays
  // one line and the column widens to hold it. The row grows to hold every line.
  const TkvRect& M = Tb.Settings.InternalMargin;
  TkvColumn& Column = Tb.Columns[ColumnNo];
  const double Margins = RoundHalfEven(M.Left) + RoundHalfEven(M.Right);
  const double W = RoundHalfEven(Column.Width) - Margins;
  const bool Auto = Tb.Settings.AutoAdjustColumnWidth;
  const int32_t Used = WrapText(ReplacePlaceholders(Text, false), T->Lines, W, W, Auto, Font);
  // Used is the width the text takes: 120 with margins of 4 widens a column of 100 to 124. Lines
  // wrapped earlier in this column keep their breaks.
  if (Auto && Used + Margins > Column.Width) Column.Width = Used + Margins;
  auto F = TFontInstance::Get(Font.Desc());
  // The height of a "W" stands for every line: three lines of 16 with margins of 2 need 52.
  const double Need = RoundHalfEven(F->TextExtent(u"W").cy * double(T->Lines.size())) +
                      RoundHalfEven(M.Top) + RoundHalfEven(M.Bottom);
  double& RowH = Tb.RowHeights.back();
  if (Need > RowH) RowH = Need;
  Tb.Rows.back().push_back(std::move(T));
}

// Splits the rows over pages: each page the table covers gets an item showing its rows.
void TkvCustomDocumentEngine::EndTable() {
  // Taking the table out of FOpenTable closes it, so NewRow and the cell calls find none from here
  // on. The data lives on through the shared pointer held by each page's item.
  if (!FOpenTable) return;
  std::shared_ptr<TkvTableData> Data = std::move(FOpenTable);
  FOpenTable.reset();
  if (Data->Settings.ShowTitle) {
    // Titles wrap inside their columns; the title row is as high as the highest of them.
    const TkvRect& M = Data->Settings.InternalMargin;
    const double H = MeasureText(u"W", Data->Font).cy;
    Data->TitleRowHeight = Data->Settings.TitleHeight;
    for (const TkvColumn& C : Data->Columns) {
      std::vector<std::u16string> Lines;
      const double W = C.Width - M.Left - M.Right;
      WrapText(ReplacePlaceholders(C.Title, false), Lines, W, W, false, Data->Font);
      Data->TitleRowHeight =
          std::max(Data->TitleRowHeight, H * double(Lines.size()) + M.Top + M.Bottom);
    }
  }
  double Top = Data->Y;
  // The title takes room on the first page alone; RenderTableItem draws it with slice 0 and does
  // not repeat it.
  double Y = Top + (Data->Settings.ShowTitle ? Data->TitleRowHeight : 0);
  int32_t N = 0;
  // Records the part of the table that lies on the current page. Slice is the index its row count
  // is about to get in RowsOnPage, so the two must be made together, and before NewPage switches
  // to the next list.
  auto Place = [&]() {
    auto Item = std::make_unique<TkvTableItem>();
    Item->Data = Data;
    Item->Slice = static_cast<int32_t>(Data->RowsOnPage.size());
    Item->TopOnPage = Top;
    Data->RowsOnPage.push_back(N);
    AddItem(std::move(Item));
  };
  // R moves on only when a row has been placed. With a band from 144 to 912 and three rows of 300,
  // two end at 744; the third would end at 1044, so an item with N = 2 is placed and that row is
  // tried again at the top of the new page.
  for (size_t R = 0; R < Data->RowHeights.size();) {
    const TkvPageSettings& S = FPages[FCurrentPage - 1]->Settings;
    double Bottom = S.Height - S.BottomMargin - S.FooterHeight;
    double Body = Bottom - S.TopMargin - S.HeaderHeight;
    // A row higher than the body is cut to it; otherwise it would be too high for any page.
    if (Data->RowHeights[R] > Body) Data->RowHeights[R] = std::max(1.0, std::floor(Body));
    double H = Data->RowHeights[R];
    // A row that does not fit moves to the next page, unless it already starts a page.
    if (Y + H <= Bottom || (N == 0 && Top <= S.TopMargin + S.HeaderHeight)) {
      Y += H;
      ++N;
      ++R;
      continue;
    }
    Place();
    if (!AutoPaginate) break;
    NewPage();
    N = 0;
    // The settings are read again because the new page is a fresh copy of FPage and may differ
    // from the one before.
    const TkvPageSettings& S2 = FPages[FCurrentPage - 1]->Settings;
    Top = Y = S2.TopMargin + S2.HeaderHeight;
  }
  // Records the rows of the last page. A table without rows also gets its one item here, so its
  // title still appears.
  Place();
}

// Draws the rows of one page of a table: each cell's background, its frame and its
// first text item, through the writer's shape and text operations.
void TkvCustomDocumentEngine::RenderTableItem(TkvTableItem& Item) {
  if (!Item.Data) return;
  TkvTableData& T = *Item.Data;
  // First is the number of rows on the earlier pages: with RowsOnPage {2, 1}, slice 1 starts at
  // row 2 and shows one row.
  size_t First = 0;
  for (int32_t K = 0; K < Item.Slice && K < static_cast<int32_t>(T.RowsOnPage.size()); ++K)
    First += T.RowsOnPage[K];
  size_t Count =
      Item.Slice < static_cast<int32_t>(T.RowsOnPage.size()) ? T.RowsOnPage[Item.Slice] : 0;
  const TkvRect& M = T.Settings.InternalMargin;
  double Y = Item.TopOnPage;
  TPen ClearPen = T.Pen;
  ClearPen.SetStyle(psClear);
  auto Cell = [&](int32_t Row, int32_t Col, double X, double W, double H, TkvTextItem* Text,
                  TkvImageItem* Image, const std::u16string* Title) {
    TPen Pen = T.Pen;
    TBrush Brush = T.Brush;
    TFont Font = T.Font;
    TkvFrame Frame;
    TkvHAlignment Align = T.Columns[Col].Alignment;
    // The handler gets copies made for this cell, so what it changes does not carry over to the
    // next one. Title cells come with row -1.
    if (OnCellDraw) OnCellDraw(*this, Row, Col, Pen, Brush, Font, Frame, Align);
    TPen Clear = Pen;
    Clear.SetStyle(psClear);
    // The background is drawn first and without an outline, then the frame sides over it, then the
    // content.
    RenderRectangle(Clear, Brush, X, Y, X + W, Y + H);
    if (Frame.IsLeft) RenderLine(Pen, X, Y, X, Y + H);
    if (Frame.IsTop) RenderLine(Pen, X, Y, X + W, Y);
    if (Frame.IsRight) RenderLine(Pen, X + W, Y, X + W, Y + H);
    if (Frame.IsBottom) RenderLine(Pen, X, Y + H, X + W, Y + H);
    if (M.Left + M.Right >= W || M.Top + M.Bottom >= H) return;  // no room inside
    if (Image) {
      // The picture at the cell's inner top-left corner, never larger than the cell, and
      // scaled to the size the cell gives it.
      TkvImageItem Place = *Image;
      Place.Settings.Stretch = true;
      Place.X = X + M.Left;
      Place.Y = Y + M.Top;
      Place.Width = std::min(Image->Width, W - M.Left - M.Right);
      Place.Height = std::min(Image->Height, H - M.Top - M.Bottom);
      Place.DisplayRect = TkvRect{Place.X, Place.Y, Place.X + Place.Width, Place.Y + Place.Height};
      RenderImageItem(Place);
      return;
    }
    TkvTextItem Temp;
    TkvTextItem* Draw = Text;
    if (Title) {
      Temp.Font = Font;
      const double Inner = W - M.Left - M.Right;
      // Titles are wrapped again at this point because the handler may have given the cell another
      // font than the one EndTable measured with.
      WrapText(ReplacePlaceholders(*Title, true), Temp.Lines, Inner, Inner, false, Font);
      Draw = &Temp;
    }
    if (!Draw || Draw->Lines.empty()) return;
    // The item is borrowed for drawing and put back afterwards: its X must again be the column
    // number, not a place on the page.
    double SavedX = Draw->X, SavedY = Draw->Y;
    TBrush SavedBrush = Draw->Brush;
    TFont SavedFont = Draw->Font;
    // With a handler in place the cell's font is the one it was given, the table's font unless
    // changed, and not the font recorded with the text.
    if (Title || OnCellDraw) Draw->Font = Font;
    Draw->Brush.SetStyle(bsClear);
    // Every wrapped line that the cell's height holds, aligned inside its margins.
    Draw->X = X;
    Draw->Y = Y;
    DrawTextLines(*Draw, Align, M, H, W, vaTop);
    Draw->X = SavedX;
    Draw->Y = SavedY;
    Draw->Brush = SavedBrush;
    Draw->Font = SavedFont;
  };
  if (Item.Slice == 0 && T.Settings.ShowTitle) {
    double X = T.X;
    for (auto& C : T.Columns) {
      // A column is judged by where it starts: with a MaxWidth of 500 and columns of 200, those at
      // 0, 200 and 400 are drawn in full and the one at 600 is left out.
      if (X - T.X >= T.MaxWidth) break;
      Cell(-1, static_cast<int32_t>(&C - T.Columns.data()), X, C.Width, T.TitleRowHeight,
           nullptr, nullptr, &C.Title);
      X += C.Width;
    }
    Y += T.TitleRowHeight;
  }
  for (size_t R = First; R < First + Count && R < T.Rows.size(); ++R) {
    double X = T.X;
    for (size_t C = 0; C < T.Columns.size(); ++C) {
      if (X - T.X >= T.MaxWidth) break;
      TkvTextItem* Text = nullptr;
      TkvImageItem* Image = nullptr;
      // The first item recorded for the column draws the cell.
      for (auto& I : T.Rows[R]) {
        if (I->Kind() == ikText && static_cast<TkvTextItem&>(*I).X == double(C)) {
          Text = static_cast<TkvTextItem*>(I.get());
          break;
        }
        if (I->Kind() == ikImage && static_cast<TkvImageItem&>(*I).IndexNo >= 0 &&
            static_cast<TkvImageItem&>(*I).X == double(C)) {
          Image = static_cast<TkvImageItem*>(I.get());
          break;
        }
      }
      Cell(static_cast<int32_t>(R), static_cast<int32_t>(C), X, T.Columns[C].Width, T.RowHeights[R],
           Text, Image, nullptr);
      X += T.Columns[C].Width;
    }
    Y += T.RowHeights[R];
  }
}

// Metafiles.

void TkvCustomDocumentEngine::PlayMetafile(const TMetafile& Metafile) {
  PlayMetafile(0, 0, Metafile);
}

// Converts a metafile into items of the list being recorded, placed from the band's corner. Unlike
// drawing on the canvas, this happens at once, so the items keep their order among the other
// calls.
void TkvCustomDocumentEngine::PlayMetafile(double X, double Y, const TMetafile& Metafile) {
  if (!FIsDocumentStarted) return;
  TkvMetafileProcessor Processor(*this);
  Processor.FCombineCharsToSentence = true;
  Processor.Execute(Metafile, ToNativeX(X) + FBandRect.Left, ToNativeY(Y) + FBandRect.Top);
}

TkvRect TkvCustomDocumentEngine::MetafilePlace(const TRect& R) const {
  // As the metafile processor maps a recording's pixels: rescaled from the input
  // resolution, from the played metafile's origin.
  const double DX = double(EngineScreenDPI) / (InputXRes > 0 ? InputXRes : EngineScreenDPI);
  const double DY = double(EngineScreenDPI) / (InputYRes > 0 ? InputYRes : EngineScreenDPI);
  const TkvPoint O = MetafileOrigin();
  // At an InputXRes of 192 and an EngineScreenDPI of 96, DX is 0.5, so pixel 50 lies 25 to the
  // right of the origin. An unset resolution counts as EngineScreenDPI and scales by 1.
  return TkvRect{O.X + R.Left * DX, O.Y + R.Top * DY, O.X + R.Right * DX, O.Y + R.Bottom * DY};
}

TkvRect TkvCustomDocumentEngine::VisibleArea() const {
  // Twice the page's longer side to spare: the page turned about any point on it stays
  // inside.
  const double W = std::max(FPage.Width, 1.0), H = std::max(FPage.Height, 1.0);
  const double Spare = 2 * std::max(W, H);
  // For a page of 800 by 1000 Spare is 2000, so the area runs from -2000 to 2800 across and from
  // -2000 to 3000 down.
  TkvRect R{-Spare, -Spare, W + Spare, H + Spare};
  // While a form is open, its place widened by its own width and height on each side is taken in
  // as well. The place may be mirrored, with Right less than Left, which is why both edges are
  // compared and the sizes are absolute.
  if (FOpenForm >= 0 && FOpenForm < PictureFormCount()) {
    const TkvRect& P = FPictureForms[size_t(FOpenForm)]->Place;
    const double PW = std::fabs(P.Right - P.Left), PH = std::fabs(P.Bottom - P.Top);
    R.Left = std::min({R.Left, P.Left - PW, P.Right - PW});
    R.Top = std::min({R.Top, P.Top - PH, P.Bottom - PH});
    R.Right = std::max({R.Right, P.Left + PW, P.Right + PW});
    R.Bottom = std::max({R.Bottom, P.Top + PH, P.Bottom + PH});
  }
  return R;
}

// Picture forms.

int32_t TkvCustomDocumentEngine::FindPictureForm(const TkvRecordPictures::TKey& Key) const {
  // Gives the form kept under the key, or -1 when there is none or the index no longer fits the
  // list.
  if (!FIsDocumentStarted) return -1;
  const int32_t Form = FPictureFormKeys.Find(Key);
  return Form >= 0 && Form < PictureFormCount() ? Form : -1;
}

// Sends the items that follow into a new form instead of the current list, until EndPictureForm.
// It returns the form's index, or -1 when a form is already open, as forms do not nest, when the
// writer has no forms, or when nothing is being recorded.
int32_t TkvCustomDocumentEngine::BeginPictureForm(const TkvRect& Place, bool Unbounded) {
  if (!FIsDocumentStarted || FOpenForm >= 0 || !(FCapabilities & ckPictureForms) ||
      !FCurrentDocumentItemList)
    return -1;
  auto Form = std::make_unique<TkvPictureForm>();
  Form->Place = Place;
  Form->Unbounded = Unbounded;
  FFormInterrupted = FCurrentDocumentItemList;
  // The forms are held by pointer, so this address stays good when the form moves into
  // FPictureForms and when that list grows.
  FCurrentDocumentItemList = &Form->Items;
  FPictureForms.push_back(std::move(Form));
  FOpenForm = PictureFormCount() - 1;
  // Comes after FOpenForm is set, because VisibleArea takes in the place of the open form.
  FPictureForms.back()->Reach = VisibleArea();
  return FOpenForm;
}

void TkvCustomDocumentEngine::EndPictureForm(const TkvRecordPictures::TKey& Key,
                                             const double* Turn) {
  // Returns recording to the interrupted list, keeps the form under its key for later use and
  // places it once where it was recorded. FOpenForm must be -1 before the last call, since
  // PlacePictureForm refuses to work while a form is open.
  if (FOpenForm < 0) return;
  const int32_t Form = FOpenForm;
  FCurrentDocumentItemList = FFormInterrupted;
  FFormInterrupted = nullptr;
  FOpenForm = -1;
  FPictureFormKeys.Keep(Key, Form);
  PlacePictureForm(Form, FPictureForms[size_t(Form)]->Place, Turn);
}

void TkvCustomDocumentEngine::KeepPictureForm(const TkvRecordPictures::TKey& Key, int32_t Form) {
  // Lets a further key lead to an existing form; an index without a form is ignored.
  if (PictureForm(Form)) FPictureFormKeys.Keep(Key, Form);
}

// Tells whether a form holds nothing but plain content: solid or clear brushes without a bitmap,
// and pens without dashes. One exception makes it false, while an empty form counts as true.
bool TkvCustomDocumentEngine::PictureFormScales(int32_t Form) {
  const TkvPictureForm* F = PictureForm(Form);
  if (!F) return false;
  const auto PlainBrush = [](const TBrush& B) {
    return (B.GetStyle() == bsSolid || B.GetStyle() == bsClear) && !B.GetBitmap();
  };
  const auto PlainPen = [](const TPen& P) {
    return P.GetStyle() == psSolid || P.GetStyle() == psClear || P.GetStyle() == psInsideFrame;
  };
  const auto PlainShape = [&](const TkvShapeItem& S) {
    return PlainBrush(S.Brush) && PlainPen(S.Pen);
  };
  for (const auto& I : F->Items) {
    switch (I->Kind()) {
      case ikText:
        if (!PlainBrush(static_cast<const TkvTextItem&>(*I).Brush)) return false;
        break;
      case ikShape:
        if (!PlainShape(static_cast<const TkvShapeItem&>(*I))) return false;
        break;
      case ikPolyShape:
        for (const auto& S : static_cast<const TkvPolyShapeItem&>(*I).Shapes)
          if (!PlainShape(*S)) return false;
        break;
      case ikPath: {
        const auto& P = static_cast<const TkvPathItem&>(*I);
        if (!PlainBrush(P.Brush) || !PlainPen(P.Pen)) return false;
        break;
      }
      case ikPolyPolygon: {
        const auto& P = static_cast<const TkvPolyPolygonItem&>(*I);
        if (!PlainBrush(P.Brush) || !PlainPen(P.Pen)) return false;
        break;
      }
      case ikPolyDraw: {
        const auto& P = static_cast<const TkvPolyDrawItem&>(*I);
        if (!PlainBrush(P.Brush) || !PlainPen(P.Pen)) return false;
        break;
      }
      case ikClip:
        // A clip of its own surrounds the tiles of a pattern fill.
        if (static_cast<const TkvClipItem&>(*I).Own) return false;
        break;
      case ikEOF:
        break;
      // Kinds not listed, pictures and tables among them, make the answer false, so a new item
      // kind counts as not scaling until it is added here.
      default:
        return false;
    }
  }
  return true;
}

// Records a reference to a form, not a copy of its items, so one form can be placed many times.
// Turn is either null or points to six numbers, which are copied into the item.
void TkvCustomDocumentEngine::PlacePictureForm(int32_t Form, const TkvRect& Place,
                                               const double* Turn) {
  if (!FIsDocumentStarted || FOpenForm >= 0 || !PictureForm(Form)) return;
  auto Item = std::make_unique<TkvPictureFormItem>();
  Item->Form = Form;
  Item->Place = Place;
  if (Turn) {
    Item->Turned = true;
    std::copy(Turn, Turn + 6, Item->Turn);
  }
  AddItem(std::move(Item));
}

void TkvCustomDocumentEngine::RenderPictureFormItem(TkvPictureFormItem& Item) {
  TkvPictureForm* Form = PictureForm(Item.Form);
  if (!Form) return;
  const TkvRect& P = Form->Place;
  // The form's items hold fixed positions, so here they are replayed only at the very place they
  // were recorded for and without a turn; other placements draw nothing. Exact comparison works
  // because EndPictureForm passes the recorded place on unchanged.
  if (!Item.Turned && Item.Place.Left == P.Left && Item.Place.Top == P.Top &&
      Item.Place.Right == P.Right && Item.Place.Bottom == P.Bottom)
    RenderItems(Form->Items);
}

}  // namespace vellumo::kvexport
