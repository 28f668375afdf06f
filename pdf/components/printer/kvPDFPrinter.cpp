/*
 * Prints pages of a PDF document, or a single metafile, through a platform print job. A run clears
 * its state in ReadyToPrint, fixes title and resolution in PrepareJob, then does its work inside
 * RunJobs, which drops the job when something throws. Pages take one of two roads: copied into a
 * new document, wrapped in a placement matrix and sent whole, or rendered to bitmaps and added one
 * by one. Both roads get their place from PlacePage, which leaves its result in FLeft, FTop,
 * FRight and FBottom; the next placement overwrites these, so they must be used before it.
 */
#include "pdf/components/printer/kvPDFPrinter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/draw/PDContentWriter.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

namespace {

// Rounds by the current floating-point mode, by default halves to the even neighbour: 2.5 gives 2,
// 3.5 gives 4. The result must fit 32 bits, since the cast is undefined beyond that.
int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// The clockwise turn of an angle, 0 to 270.
int32_t Degrees(TkvRotationAngle A) { return (kvRotationDegrees(A) + 360) % 360; }

std::string Utf8(const std::u16string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    char32_t C = S[I];
    if (C >= 0xD800 && C < 0xDC00 && I + 1 < S.size() && S[I + 1] >= 0xDC00 && S[I + 1] < 0xE000)
      C = 0x10000 + ((C - 0xD800) << 10) + (S[++I] - 0xDC00);
    if (C < 0x80) {
      R += char(C);
    } else if (C < 0x800) {
      R += char(0xC0 | (C >> 6));
      R += char(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 20AC becomes E2 82 AC.
      R += char(0xE0 | (C >> 12));
      R += char(0x80 | ((C >> 6) & 0x3F));
      R += char(0x80 | (C & 0x3F));
    } else {
      R += char(0xF0 | (C >> 18));
      R += char(0x80 | ((C >> 12) & 0x3F));
      R += char(0x80 | ((C >> 6) & 0x3F));
      R += char(0x80 | (C & 0x3F));
    }
  }
  return R;
}

}  // namespace

// ---------------------------------------------------------------- advanced settings

void TkvAdvancedPrinterSettings::SetDuplexPrintingMode(TkvDuplexPrintingMode V) {
  // A mode the selected printer lacks is ignored silently and the former one stays; switching
  // duplex off is accepted on any printer.
  if (V == dpmNone || FPrinter.FCaps.Duplex) FDuplexPrintingMode = V;
}

// An unknown name changes nothing. The loop runs to the end, so among equal names the last one
// decides the number.
void TkvAdvancedPrinterSettings::SetBinName(const std::string& V) {
  for (const auto& [Name, Number] : FPrinter.FCaps.BinNames)
    if (Name == V) {
      FBinName = V;
      FBinIndex = Number;
    }
}

// V is a position in the printer's bin list, while FBinIndex receives the number paired with that
// bin, so the stored value can differ from V. A position out of range changes nothing.
void TkvAdvancedPrinterSettings::SetBinIndex(int32_t V) {
  const auto& Bins = FPrinter.FCaps.BinNames;
  if (V >= 0 && V < int32_t(Bins.size())) {
    FBinIndex = Bins[size_t(V)].second;
    FBinName = Bins[size_t(V)].first;
  }
}

void TkvAdvancedPrinterSettings::SetColor(TkvColorMode V) {
  if (V == cmMonochrome || FPrinter.FCaps.Color) FColor = V;
}

void TkvAdvancedPrinterSettings::SetOrientation(TkvPrintOrientationType V) {
  if (V == potPortrait || FPrinter.FCaps.Landscape) FOrientation = V;
}

// ---------------------------------------------------------------- printer

TkvPDFPrinter::TkvPDFPrinter() : FAdvanced(*this) { SelectPrinterByIndex(-1); }

TkvPDFPrinter::~TkvPDFPrinter() = default;

std::vector<std::string> TkvPDFPrinter::GetInstalledPrinters() const {
  return PlatformPrinterNames();
}

// Takes a position in the installed list, or -1 for the default printer. An index out of range
// returns false and keeps the present selection, whereas finding no printer for -1 clears it.
bool TkvPDFPrinter::SelectPrinterByIndex(int32_t APrinterIndex) {
  const std::vector<std::string> Names = PlatformPrinterNames();
  if (APrinterIndex < -1 || APrinterIndex >= int32_t(Names.size())) return false;
  std::string Name;
  if (APrinterIndex == -1) {
    Name = PlatformDefaultPrinter();
    // Without a default printer the first installed one stands in, so -1 fails only when neither
    // gives a name.
    if (Name.empty() && !Names.empty()) Name = Names.front();
  } else {
    Name = Names[size_t(APrinterIndex)];
  }
  // The empty name is what ReadyToPrint later reports as no printer; capabilities and device go
  // with it, so nothing of the former printer lingers.
  if (Name.empty()) {
    FPrinterName.clear();
    FCaps = {};
    FDevice = {};
    return false;
  }
  FPrinterName = Name;
  UpdatePrinterCapabilities();
  return true;
}

// The name must match an installed one exactly; otherwise the former printer stays selected.
bool TkvPDFPrinter::SelectPrinterByName(const std::string& APrinterName) {
  const std::vector<std::string> Names = PlatformPrinterNames();
  if (std::find(Names.begin(), Names.end(), APrinterName) == Names.end()) return false;
  FPrinterName = APrinterName;
  UpdatePrinterCapabilities();
  return true;
}

// FDevice is emptied before the query so that a value the platform does not fill in cannot survive
// from the printer selected before.
void TkvPDFPrinter::UpdatePrinterCapabilities() {
  FDevice = {};
  PlatformPrinterCaps(FPrinterName, FDevice);
  FCaps.PaperNames = FDevice.PaperNames;
  FCaps.BinNames = FDevice.Bins;
  FCaps.Duplex = FDevice.Duplex;
  FCaps.Color = FDevice.Color;
  FCaps.Landscape = FDevice.Landscape;
}

// The page limits are taken only from a document already loaded; with a null or unloaded one
// MinPage and MaxPage keep their former values.
void TkvPDFPrinter::SetPDFDocument(TkvPDFDocument* D) {
  FPDFDocument = D;
  if (D && D->GetIsLoaded()) {
    MinPage = 1;
    MaxPage = D->GetPageCount();
  }
}

// Needs the document first, because its page count bounds the range. The list replaces the former
// one and is used by PrintDoc when PrintRange is prSelection.
void TkvPDFPrinter::SetPages(const std::string& Range) {
  if (!FPDFDocument) throw EPDFException("No document is set");
  FPageList.clear();
  ParsePageRange(Range, FPDFDocument->GetPageCount(), FPageList);
}

// The flag stops the printing loops at their next check, and the running job is told at once.
// ReadyToPrint clears the flag, so a cancel made before a run starts does not affect that run.
void TkvPDFPrinter::CancelJob() {
  FCancelled = true;
  if (FJob) FJob->Cancel();
}

// The paper as the job uses it, in points (1/72 inch), with sides and margins turned for
// landscape.
TPaperInfo TkvPDFPrinter::JobPaper() const {
  TPaperInfo P = FDevice.Paper;
  if (FAdvanced.GetOrientation() == potLandScape) {
    // The paper turned a quarter: the left margin was the bottom one.
    std::swap(P.Width, P.Height);
    // The untouched copy is needed because P's margins are overwritten one after another. Portrait
    // 612 x 792 with left 10, top 40, right 30, bottom 20 becomes 792 x 612 with left 20, top 10,
    // right 40, bottom 30.
    const TPaperInfo O = FDevice.Paper;
    P.MarginLeft = O.MarginBottom;
    P.MarginTop = O.MarginLeft;
    P.MarginRight = O.MarginTop;
    P.MarginBottom = O.MarginRight;
  }
  return P;
}

// Works out the page's place in device pixels, counted from the corner of the printable area PW x
// PH. The page size comes in 1/96 inch with the view rotation already applied; Rotation returns
// only the extra turn added here.
void TkvPDFPrinter::PlacePage(double PageW96, double PageH96, int32_t DpiX, int32_t DpiY,
                              int32_t PW, int32_t PH, int32_t MarginX, int32_t MarginY,
                              int32_t& Rotation) {
  FLeft = FTop = FRight = FBottom = 0;
  int32_t W = RoundI(DpiX / 96.0 * PageW96), H = RoundI(DpiY / 96.0 * PageH96);
  Rotation = 0;
  // A page and an area of opposite orientation are matched by a quarter turn; a square page or
  // area is left alone.
  if (AutoRotate && ((H > W && PW > PH) || (W > H && PW < PH))) {
    std::swap(W, H);
    Rotation = 270;
  }
  // The smaller ratio keeps the proportions and fits both sides, enlarging as well as shrinking.
  // 2550 x 3300 into 2400 x 3150 gives ratios 0.941 and 0.955, so the page becomes 2400 x 3106.
  if (Scaling == psFitPage && W > 0 && H > 0 && (W != PW || H != PH)) {
    const double S = std::min(double(PW) / W, double(PH) / H);
    W = RoundI(W * S);
    H = RoundI(H * S);
  }
  // Coordinates start at the printable area, so stepping back by the margins puts the origin at
  // the paper's own corner.
  if (IgnoreHardMargin) {
    FLeft = -MarginX;
    FTop = -MarginY;
  }
  // Despite their names these hold width and height, not edges: they stay the same when FLeft and
  // FTop move, and callers use them as the picture's size.
  FRight = W;
  FBottom = H;
  if (Center) {
    FLeft = RoundI((PW - std::abs(FRight - FLeft)) / 2.0);
    FTop = RoundI((PH - std::abs(FBottom - FTop)) / 2.0);
  }
}

// Opens a job with the present settings. Pictures is true for pages sent as bitmaps through
// AddPage and false for a whole document through SendDocument. A refusal is no exception: the
// error text is kept, FJob is empty again and false comes back.
bool TkvPDFPrinter::BeginJob(bool Pictures) {
  FJob = std::make_unique<TPlatformPrintJob>();
  TPrintJobSettings S;
  S.Title = FJobTitle;
  switch (FAdvanced.GetDuplexPrintingMode()) {
    case dpmVertical:
      S.Sides = "two-sided-long-edge";
      break;
    case dpmHorizontal:
      S.Sides = "two-sided-short-edge";
      break;
    default:
      S.Sides = FCaps.Duplex ? "one-sided" : "";
      break;
  }
  // 0 when the printer has no colour, so there is nothing to choose; otherwise 1 for colour and 2
  // for monochrome.
  S.ColorMode = FCaps.Color ? (FAdvanced.GetColor() == cmColor ? 1 : 2) : 0;
  S.MediaSource = FAdvanced.GetBinName();
  // Indexed directly by the print quality setting, so its values must stay within 0 to 3 and in
  // this order.
  static constexpr int32_t Quality[] = {5, 4, 4, 3};
  S.Quality = Quality[FAdvanced.GetPrintQuality()];
  if (!FJob->Begin(FPrinterName, S, JobPaper(), FDpiX, FDpiY, Pictures)) {
    FLastError = FJob->LastError();
    FJob.reset();
    return false;
  }
  // One entry per job begun, so collated copies leave several ids behind for a single run.
  FJobIds.push_back(FJob->JobId());
  return true;
}

// Finishes the open job, or cancels it if a cancel was asked here or seen by the job; without a
// job it does nothing. After a failed End the job is released before the throw, so the handler in
// RunJobs finds none left to cancel.
void TkvPDFPrinter::EndJob() {
  if (!FJob) return;
  if (FCancelled || FJob->Cancelled()) {
    FJob->Cancel();
  } else if (!FJob->End()) {
    FLastError = FJob->LastError();
    FJob.reset();
    throw EPDFException("Printing failed: " + FLastError);
  }
  FJob.reset();
}

// Measures one page of the source document against the job's paper and leaves the placement in the
// F fields. Needs FDpiX and FDpiY from PrepareJob. Returns false when the placed size rounds to
// nothing; Size comes back in inches, without the view rotation.
bool TkvPDFPrinter::PlaceOnPaper(int32_t Page, int32_t& Rotation, TkvPageSize& Size) {
  const TPaperInfo Paper = JobPaper();
  // Points to device pixels: paper 612 wide with margins of 18 at 300 dpi leaves 576 * 300 / 72 =
  // 2400.
  const int32_t PW = RoundI((Paper.Width - Paper.MarginLeft - Paper.MarginRight) * FDpiX / 72.0);
  const int32_t PH = RoundI((Paper.Height - Paper.MarginTop - Paper.MarginBottom) * FDpiY / 72.0);
  Size = FPDFDocument->GetPageSize(Page, muInches);
  double W96 = Size.Width * 96, H96 = Size.Height * 96;
  const int32_t Turn = Degrees(RotationAngle);
  if (Turn == 90 || Turn == 270) std::swap(W96, H96);
  int32_t AutoTurn = 0;
  PlacePage(W96, H96, FDpiX, FDpiY, PW, PH, RoundI(Paper.MarginLeft * FDpiX / 72.0),
            RoundI(Paper.MarginTop * FDpiY / 72.0), AutoTurn);
  // The view rotation and the automatic turn add up: 180 and 270 give 450, that is 90.
  Rotation = (Turn + AutoTurn) % 360;
  return FRight > 0 && FBottom > 0;
}

// Renders a page and adds it to the open job. False means cancelled and tells the caller to stop;
// a page too small to show is skipped with true and without OnPagePrinted. Failures throw, and
// RunJobs then cancels the job.
bool TkvPDFPrinter::PrintPage(int32_t Page) {
  if (FCancelled || !FJob || FJob->Cancelled()) {
    FCancelled = true;
    return false;
  }
  int32_t Rotation = 0;
  TkvPageSize Size;
  if (!PlaceOnPaper(Page, Rotation, Size)) return true;
  // The picture of the page at its place; the turn is applied while rendering only.
  TBitmap Pic;
  // Rasterizing renders at a fixed 96 dpi and stretches the result to the placed size, so the
  // detail does not grow with the printer's resolution.
  if (RenderingOptions.Rasterize) {
    std::unique_ptr<TBitmap> B = FPDFDocument->GetBitmap(Page, 96, 96, Rotation);
    if (!B) throw EPDFException("Cannot render page " + std::to_string(Page));
    Pic.SetSize(FRight, FBottom);
    Pic.Canvas().StretchDraw(TRect{0, 0, FRight, FBottom}, *B);
  } else {
    // Drawn straight into the picture, at the resolution that gives the placed size.
    const bool Quarter = Rotation == 90 || Rotation == 270;
    // The page's size in inches as it appears after the turn. Dividing the placed pixels by it
    // gives the resolution for each axis: 2400 pixels for 8.5 inches is about 282 dpi.
    const double Wi = (Quarter ? Size.Height : Size.Width),
                 Hi = (Quarter ? Size.Width : Size.Height);
    TkvRenderOptions O;
    O.Rotate = Rotation;
    O.RenderAnnots = true;
    if (Wi <= 0 || Hi <= 0 ||
        !kvRenderPageToBitmap(*FPDFDocument->GetPDDocument(), Page, FRight / Wi, FBottom / Hi, Pic,
                              O))
      throw EPDFException("Cannot render page " + std::to_string(Page));
  }
  if (!FJob->AddPage(Pic, FLeft, FTop, FRight, FBottom)) {
    FLastError = FJob->LastError();
    throw EPDFException("Printing failed: " + FLastError);
  }
  // The handler may call CancelJob, which is why the flag is read after it.
  if (OnPagePrinted) OnPagePrinted(*this, Page);
  return !FCancelled;
}

// Decides the road for the whole job: a single page that cannot be placed as it is sends all pages
// through pictures. Rotations other than quarter turns count among these, since PlaceVectorPage
// has matrices for quarter turns only.
bool TkvPDFPrinter::PagesPrintAsTheyAre(const TkvPageNumbers& Pages) {
  if (RenderingOptions.Rasterize) return false;
  TkvPDDocument* D = FPDFDocument->GetPDDocument();
  for (int32_t P : Pages) {
    TkvPDPage* Page = D->GetPage(P);
    if (!Page || !Page->GetDict() || Page->GetRotate() % 90 != 0) return false;
    // Annotations that print are drawn into the picture of their page; a page with one
    // goes the picture road.
    const TkvPDArray* Annots = kvAsArray(Page->GetDict()->LookUp("Annots"));
    for (int32_t I = 0; Annots && I < Annots->GetLength(); ++I) {
      const TkvPDDictionary* A = kvAsDict(Annots->Get(I));
      if (!A || !A->IsDict()) continue;
      const TkvPDBaseObject* F = A->LookUp("F");
      const int64_t Flags =
          F && F->IsInteger() ? static_cast<const TkvPDInteger*>(F)->GetValue() : 0;
      // In the annotation flags 4 is Print and 2 is Hidden. A value of 4 needs the picture, 6 is
      // hidden and does not, and a missing F counts as 0, which does not print.
      if ((Flags & 4) && !(Flags & 2)) return false;
    }
  }
  return true;
}

// Turns a copied page into a finished sheet. Page is the number in the source document, used for
// measuring; JobPage is the copy in Job, whose contents, boxes and rotation are rewritten.
void TkvPDFPrinter::PlaceVectorPage(TkvPDFDocument& Job, int32_t JobPage, int32_t Page,
                                    TkvPDDrawResources& Res) {
  int32_t Turn = 0;
  TkvPageSize Size;
  const bool Shown = PlaceOnPaper(Page, Turn, Size);
  TkvPDPage* P = Job.GetPDDocument()->GetPage(JobPage);
  TkvPDDictionary* D = P ? P->GetDict() : nullptr;
  if (!D) throw EPDFException("Cannot print page " + std::to_string(Page));
  // The shown box (crop box on the media box) in the page's own space.
  TkvPDRect* M = P->GetMediabox();
  // US Letter in points, used when the page has no media box. Below, min and max put the corners
  // in order, as a rectangle may name any two opposite ones.
  double L = 0, B = 0, R = 612, T = 792;
  if (M) {
    L = std::min(M->GetLeft(), M->GetRight());
    R = std::max(M->GetLeft(), M->GetRight());
    B = std::min(M->GetTop(), M->GetBottom());
    T = std::max(M->GetTop(), M->GetBottom());
  }
  if (TkvPDRect* C = P->GetCropbox()) {
    // The crop box can only narrow the media box. If the two do not meet, W or H is not positive
    // and the sheet stays blank.
    L = std::max(L, std::min(C->GetLeft(), C->GetRight()));
    R = std::min(R, std::max(C->GetLeft(), C->GetRight()));
    B = std::max(B, std::min(C->GetTop(), C->GetBottom()));
    T = std::min(T, std::max(C->GetTop(), C->GetBottom()));
  }
  // The page's own rotation joins the turn from the placement; the second step lifts negatives, so
  // -90 becomes 270.
  const int32_t Rotation = (((P->GetRotate() + Turn) % 360) + 360) % 360;
  const TPaperInfo Paper = JobPaper();
  // The placed rectangle in points from the paper's lower-left corner.
  const double Wp = FRight * 72.0 / FDpiX, Hp = FBottom * 72.0 / FDpiY;
  const double X = Paper.MarginLeft + FLeft * 72.0 / FDpiX;
  // Placement counts down from the top, PDF space up from the bottom. On paper 792 high with a top
  // margin of 18, FTop 0 and a height of 600, the lower edge lies at 174.
  const double Y = Paper.Height - (Paper.MarginTop + FTop * 72.0 / FDpiY) - Hp;
  const double W = R - L, H = T - B;
  std::string Place;
  if (Shown && W > 0 && H > 0) {
    const bool Quarter = Rotation == 90 || Rotation == 270;
    // Scales along the paper's axes; after a quarter turn the paper's width shows the box's
    // height, so the divisors change places.
    const double Sx = Wp / (Quarter ? H : W), Sy = Hp / (Quarter ? W : H);
    double A = Sx, Bm = 0, Cm = 0, Dm = Sy, E = X - Sx * L, F = Y - Sy * B;
    // Each matrix turns clockwise and shifts the box back onto the placed rectangle. For 90, a 600
    // x 800 box at the origin placed as 800 x 600 at 0,0 gives 0 -1 1 0 0 600, which sends the
    // lower-left corner to 0,600, the upper left.
    if (Rotation == 90) {
      A = 0, Bm = -Sy, Cm = Sx, Dm = 0, E = X - Sx * B, F = Y + Sy * (W + L);
    } else if (Rotation == 180) {
      A = -Sx, Dm = -Sy, E = X + Sx * (W + L), F = Y + Sy * (H + B);
    } else if (Rotation == 270) {
      A = 0, Bm = Sy, Cm = -Sx, Dm = 0, E = X + Sx * (H + B), F = Y - Sy * L;
    }
    // The clip follows cm, so it is given in the page's own coordinates; it keeps content outside
    // the shown box off the paper.
    Place = "q " + PDFFloatToStr(A) + " " + PDFFloatToStr(Bm) + " " + PDFFloatToStr(Cm) + " " +
            PDFFloatToStr(Dm) + " " + PDFFloatToStr(E) + " " + PDFFloatToStr(F) + " cm " +
            PDFFloatToStr(L) + " " + PDFFloatToStr(B) + " " + PDFFloatToStr(W) + " " +
            PDFFloatToStr(H) + " re W n";
  }
  // The page's streams between the placement and its end; a page too small to show
  // keeps no content.
  auto Contents = std::make_unique<TkvPDArray>(D->GetParentDoc());
  if (!Place.empty()) {
    Contents->Add(std::make_unique<TkvPDIndirectRef>(Res.OneLineStream(Place), 0));
    if (TkvPDBaseObject* C = D->LookupRefObj("Contents")) {
      // Contents may be a stream or an array of streams, directly or by reference. An array's
      // entries are copied singly, because an array nested in the new one would not be valid
      // Contents.
      TkvPDBaseObject* V = C->IsIndirectRef() ? D->LookUp("Contents") : C;
      if (V && V->IsArray()) {
        auto* Arr = static_cast<TkvPDArray*>(V);
        for (int32_t I = 0; I < Arr->GetLength(); ++I)
          if (TkvPDBaseObject* E = Arr->GetRefObj(I)) Contents->Add(E->Clone());
      } else if (C->IsIndirectRef()) {
        Contents->Add(C->Clone());
      }
    }
    // Closes the q of the placement once the page's own streams have run.
    Contents->Add(std::make_unique<TkvPDIndirectRef>(Res.OneLineStream("Q"), 0));
  }
  // Replaces the old entry only after its items have been cloned from it. An empty array is set as
  // well, which gives a blank sheet.
  kvSetEntry(D, "Contents", std::move(Contents));
  // The page is now the paper, upright; links and other screen-only annotations stay behind.
  P->SetMediaBox(0, 0, Paper.Width, Paper.Height);
  // These boxes and the annotation rectangles are in the old page's coordinates and would no
  // longer fit the paper.
  for (const char* K : {"CropBox", "BleedBox", "TrimBox", "ArtBox", "Annots"}) D->Remove(K);
  // The rotation is already in the matrix; left here, it would turn the sheet a second time.
  P->SetRotate(0);
}

// Builds the document once and sends the same bytes for each collated copy. Pages must not be
// empty and Copies must be positive, which PrintDoc and ReadyToPrint see to. Pages 1 and 2 in two
// copies go as 1,2 sent twice when collated, or as 1,1,2,2 sent once.
bool TkvPDFPrinter::PrintVectorJob(const TkvPageNumbers& Pages) {
  // The job's document: the pages (each as often as uncollated copies ask) copied from the
  // document and placed on the paper. The document itself is not changed.
  TkvPageNumbers Order;
  const int32_t N = Collate ? 1 : Copies;
  for (int32_t P : Pages)
    for (int32_t C = 0; C < N; ++C) Order.push_back(P);
  std::string Bytes;
  {
    TkvPDFDocument Job;
    Job.AppendPagesFrom(*FPDFDocument, std::to_string(Order.front()));
    TkvPDDrawResources Res(*Job.GetPDDocument());
    for (size_t I = 0; I < Order.size(); ++I) {
      // The first page was appended before the loop. Adding exactly one page per step keeps job
      // page I + 1 matched to Order[I].
      if (I > 0) Job.AppendPagesFrom(*FPDFDocument, std::to_string(Order[I]));
      PlaceVectorPage(Job, int32_t(I + 1), Order[I], Res);
    }
    Res.Finish();
    TMemoryStream Out;
    Job.SaveToStream(Out, false, false);
    Bytes = Out.DataString();
  }
  for (int32_t Copy = 0; Copy < (Collate ? Copies : 1) && !FCancelled; ++Copy) {
    if (!BeginJob(false)) return false;
    for (int32_t P : Order) {
      // The pages are reported before the document goes out, so a handler that cancels still keeps
      // this whole copy from being sent.
      if (OnPagePrinted) OnPagePrinted(*this, P);
      if (FCancelled) break;
    }
    if (!FCancelled && !FJob->SendDocument(Bytes, int32_t(Order.size()))) {
      FLastError = FJob->LastError();
      throw EPDFException("Printing failed: " + FLastError);
    }
    EndJob();
  }
  return true;
}

// Must run after the setup dialog, which may change the settings read here, and before any
// placement, which needs the resolution.
void TkvPDFPrinter::PrepareJob() {
  // Job title: the own title, the document's title, or the program's name and the file.
  if (!Title.empty()) {
    FJobTitle = Utf8(Title);
  } else {
    std::u16string DocTitle;
    if (FPDFDocument && FPDFDocument->GetIsLoaded())
      if (TkvPDFInfo* I = FPDFDocument->GetDocInfo()) DocTitle = I->GetTitle();
    FJobTitle = !DocTitle.empty() ? Utf8(DocTitle)
                : FPDFDocument
                    ? "Vellumo PDFPrinter - " +
                          std::filesystem::path(FPDFDocument->GetFileName()).filename().string()
                    : "Vellumo PDFPrinter";
  }
  // MaxRenderDPI caps the device's resolution but not below 72, and an unknown device counts as
  // 300. A 600 dpi printer with a cap of 300 works at 300; a cap of 0 works at 72.
  const int32_t Dpi = std::max(72, MaxRenderDPI);
  FDpiX = std::min(FDevice.DpiX > 0 ? FDevice.DpiX : 300, Dpi);
  FDpiY = std::min(FDevice.DpiY > 0 ? FDevice.DpiY : 300, Dpi);
}

// Clears the results of the former run even when nothing can be printed, so Printed and the error
// text belong to the latest call. A false return without an error text means nothing to print or a
// dialog that was declined.
bool TkvPDFPrinter::ReadyToPrint(bool HasSomething) {
  Printed = false;
  FCancelled = false;
  FLastError.clear();
  FJobIds.clear();
  if (!HasSomething) return false;
  if (FPrinterName.empty()) {
    FLastError = "No printer is installed.";
    return false;
  }
  // Asked before the callers take the document lock, so the lock is not held while the dialog
  // waits.
  if (ShowSetupDialog && OnShowDialog && !OnShowDialog(*this)) return false;
  if (Copies <= 0) Copies = 1;
  return true;
}

// Without a LockDocument callback the returned lock owns no mutex, and callers need not tell the
// cases apart.
std::unique_lock<std::mutex> TkvPDFPrinter::DocumentLock() {
  return LockDocument ? LockDocument() : std::unique_lock<std::mutex>();
}

// Jobs returns false when a job could not be begun, which leaves Printed false. On an exception
// the open job is cancelled and released before the exception goes on, so no half-sent job stays
// in FJob.
void TkvPDFPrinter::RunJobs(const std::function<bool()>& Jobs) {
  try {
    if (!Jobs()) return;
  } catch (...) {
    if (FJob) FJob->Cancel();
    FJob.reset();
    throw;
  }
  Printed = !FCancelled;
}

// The metafile is played once into a bitmap, and that same picture is added to one job for every
// copy. The document lock covers the title alone, as the document is not read afterwards.
void TkvPDFPrinter::PrintDoc(const TMetafile& AMetafile) {
  if (!ReadyToPrint(!AMetafile.Empty() && AMetafile.GetWidth() > 0 && AMetafile.GetHeight() > 0))
    return;
  {
    // The job's title comes from the document's information.
    std::unique_lock<std::mutex> L = DocumentLock();
    PrepareJob();
  }
  // Placed as a page of the picture's size, the view rotation included.
  const TPaperInfo Paper = JobPaper();
  const int32_t PW = RoundI((Paper.Width - Paper.MarginLeft - Paper.MarginRight) * FDpiX / 72.0);
  const int32_t PH = RoundI((Paper.Height - Paper.MarginTop - Paper.MarginBottom) * FDpiY / 72.0);
  // The metafile's units are taken as 1/96 inch, so a width of 960 is placed as 10 inches.
  double W96 = AMetafile.GetWidth(), H96 = AMetafile.GetHeight();
  const int32_t Turn = Degrees(RotationAngle);
  if (Turn == 90 || Turn == 270) std::swap(W96, H96);
  int32_t AutoTurn = 0;
  PlacePage(W96, H96, FDpiX, FDpiY, PW, PH, RoundI(Paper.MarginLeft * FDpiX / 72.0),
            RoundI(Paper.MarginTop * FDpiY / 72.0), AutoTurn);
  if (FRight <= 0 || FBottom <= 0) return;
  const int32_t Rotation = (Turn + AutoTurn) % 360;
  // The picture played at the printer's resolution into its placed size, turned about
  // its centre.
  TBitmap Pic(FRight, FBottom, pf32bit);
  // The metafile paints only what its records cover, so the rest must be white beforehand.
  Pic.Canvas().Brush().SetColor(clWhite);
  Pic.Canvas().FillRect({0, 0, FRight, FBottom});
  const bool Quarter = Rotation == 90 || Rotation == 270;
  // The size before the turn, centred so that turning fills the bitmap. For 1000 x 600 at 90
  // degrees the picture is played as 600 x 1000 at 200,-200 and covers 0,0 to 1000,600 once turned
  // about 500,300.
  const int32_t DW = Quarter ? FBottom : FRight, DH = Quarter ? FRight : FBottom;
  TPlayOptions O;
  O.Angle = -double(Rotation);  // the player turns anticlockwise
  PlayMetafile(AMetafile, Pic.Canvas(), Bounds((FRight - DW) / 2, (FBottom - DH) / 2, DW, DH), O);
  RunJobs([&] {
    if (!BeginJob()) return false;
    for (int32_t C = 0; C < Copies && !FCancelled; ++C) {
      if (FJob->Cancelled()) {
        FCancelled = true;
        break;
      }
      if (!FJob->AddPage(Pic, FLeft, FTop, FRight, FBottom)) {
        FLastError = FJob->LastError();
        throw EPDFException("Printing failed: " + FLastError);
      }
      if (OnPagePrinted) OnPagePrinted(*this, 1);
    }
    EndJob();
    return true;
  });
}

void TkvPDFPrinter::PrintDoc() {
  if (!ReadyToPrint(FPDFDocument && FPDFDocument->GetIsLoaded())) return;
  // The dialog has been answered: from here on the document is read, until the job ends.
  std::unique_lock<std::mutex> L = DocumentLock();
  const int32_t Count = FPDFDocument->GetPageCount();
  if (PrintRange == prAllPages) {
    FromPage = 1;
    ToPage = Count;
  }
  // A reversed range shrinks to its end: 7 to 3 prints page 3 alone. The clamps then bring both
  // ends into the document, and max keeps their bounds in order when the count is 0.
  if (ToPage < FromPage) FromPage = ToPage;
  FromPage = std::clamp(FromPage, 1, std::max(1, Count));
  ToPage = std::clamp(ToPage, 1, std::max(1, Count));
  PrepareJob();
  TkvPageNumbers Pages;
  if (PrintRange == prSelection)
    Pages = FPageList;
  else
    for (int32_t P = FromPage; P <= ToPage; ++P) Pages.push_back(P);
  // An empty selection ends here, with Printed false and no error text.
  if (Pages.empty()) return;
  const int32_t N = Copies;
  RunJobs([&] {
    if (PagesPrintAsTheyAre(Pages)) {
      // A job the printer refused is no print (it used to count as printed).
      if (!PrintVectorJob(Pages)) return false;
    } else if (Collate) {
      // Each copy is a job of its own, all pages in order.
      for (int32_t C = 0; C < N && !FCancelled; ++C) {
        if (!BeginJob()) return false;
        for (int32_t P : Pages)
          if (!PrintPage(P)) break;
        // Also reached after a cancelled page, where EndJob cancels the job instead of finishing
        // it.
        EndJob();
      }
    } else {
      if (!BeginJob()) return false;
      for (int32_t P : Pages) {
        // The result of PrintPage can be left aside, since it sets FCancelled whenever it finds
        // the job cancelled and both loops check that flag.
        for (int32_t C = 0; C < N && !FCancelled; ++C) PrintPage(P);
        if (FCancelled) break;
      }
      EndJob();
    }
    return true;
  });
}

}  // namespace vellumo
