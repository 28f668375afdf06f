#include "convert/core/framework/kvmPDFDocument.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <typeinfo>

#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmCanvas.h"
#include "export/kvPDFEngine.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace {
std::unique_ptr<TkvBaseDocument> CreatePDFDocument() { return std::make_unique<TkvmPDFDocument>(); }

std::atomic<TkvPDFReadingEngineMaker> GEngineMaker{nullptr};
std::atomic<TkvPDFWritingEngineMaker> GWriterMaker{nullptr};

// Plays Metafile into the whole of (0, 0, AWidth, AHeight) on a white ground, turned
// clockwise by ARotation degrees (a multiple of 90; anything else draws only the ground).
void PlayPage(const TMetafile& Metafile, TCanvas& ACanvas, int32_t AWidth, int32_t AHeight,
              int32_t ARotation) {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  const int32_t R = ARotation % 360;
  if (R % 90 != 0) return;
  TPlayOptions Options;
  // Positive rotations turn clockwise; the player turns anticlockwise.
  Options.Angle = -static_cast<double>(R);
  PlayMetafile(Metafile, ACanvas, TRect(0, 0, AWidth, AHeight), Options);
}
// Row Y of Source (W x H pixels, its rows in Rows) turned clockwise by R degrees (0, 90,
// 180 or 270) into Out: Count pixels, those beyond the turned page white.
void TurnedRow(const std::vector<const uint32_t*>& Rows, int32_t W, int32_t H, int32_t R,
               int32_t Y, uint32_t* Out, int32_t Count) {
  constexpr uint32_t kWhite = 0xFFFFFFFFu;
  const bool Swap = R == 90 || R == 270;
  const int32_t DW = Swap ? H : W, DH = Swap ? W : H;
  const int32_t N = Y < DH ? std::min(Count, DW) : 0;
  switch (R) {
    case 0:
      if (N > 0) std::memcpy(Out, Rows[Y], static_cast<size_t>(N) * 4);
      break;
    case 180:
      for (int32_t X = 0; X < N; ++X) Out[X] = Rows[H - 1 - Y][W - 1 - X];
      break;
    case 90:  // destination (X, Y) shows source (Y, H - 1 - X)
      for (int32_t X = 0; X < N; ++X) Out[X] = Rows[H - 1 - X][Y];
      break;
    default:  // 270: destination (X, Y) shows source (W - 1 - Y, X)
      for (int32_t X = 0; X < N; ++X) Out[X] = Rows[X][W - 1 - Y];
      break;
  }
  for (int32_t X = std::max(N, 0); X < Count; ++X) Out[X] = kWhite;
}

std::vector<const uint32_t*> PixelRows(const TBitmap& B) {
  std::vector<const uint32_t*> Rows(static_cast<size_t>(B.GetHeight()));
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y)
    Rows[Y] = reinterpret_cast<const uint32_t*>(B.ScanLine(Y));
  return Rows;
}

// Source (32-bit) turned clockwise by R degrees (90, 180 or 270) into Dest, a 32-bit bitmap.
void TurnBitmap(const TBitmap& Source, int32_t R, TBitmap& Dest) {
  const int32_t W = Source.GetWidth(), H = Source.GetHeight();
  const bool Swap = R != 180;
  Dest.SetPixelFormat(pf32bit);
  Dest.SetSize(Swap ? H : W, Swap ? W : H);
  const std::vector<const uint32_t*> Rows = PixelRows(Source);
  for (int32_t Y = 0; Y < Dest.GetHeight(); ++Y)
    TurnedRow(Rows, W, H, R, Y, reinterpret_cast<uint32_t*>(Dest.ScanLine(Y)), Dest.GetWidth());
}

// Whether what is drawn at (X, Y) on C lands on pixel (X, Y) of its bitmap unchanged: a
// bitmap's own canvas (not a recording one) mapping one to one, without a clip, copying.
bool MapsOneToOne(const TCanvas& C) {
  if (typeid(C) != typeid(TCanvas) || C.GetCopyMode() != cmSrcCopy) return false;
  TRegion Clip;
  if (C.GetClipRgn(Clip) != 0) return false;
  double X0 = 0, Y0 = 0, X1 = 1000, Y1 = 0, X2 = 0, Y2 = 1000;
  C.LPtoDP(X0, Y0);
  C.LPtoDP(X1, Y1);
  C.LPtoDP(X2, Y2);
  auto Is = [](double V, double Want) { return std::abs(V - Want) < 1e-9; };
  return Is(X0, 0) && Is(Y0, 0) && Is(X1, 1000) && Is(Y1, 0) && Is(X2, 0) && Is(Y2, 1000);
}

// Writes Count pixels (0xAARRGGBB words) into row Y of Dest, a 32- or 24-bit bitmap.
void PutRow(TBitmap& Dest, int32_t Y, const uint32_t* Px, int32_t Count) {
  uint8_t* D = Dest.ScanLine(Y);
  if (Dest.GetPixelFormat() == pf32bit) {
    std::memcpy(D, Px, static_cast<size_t>(Count) * 4);
    return;
  }
  for (int32_t X = 0; X < Count; ++X) {
    const uint32_t P = Px[X];
    D[3 * X] = static_cast<uint8_t>(P);
    D[3 * X + 1] = static_cast<uint8_t>(P >> 8);
    D[3 * X + 2] = static_cast<uint8_t>(P >> 16);
  }
}
}  // namespace

void SetPDFReadingEngine(TkvPDFReadingEngineMaker Maker) { GEngineMaker = Maker; }
TkvPDFReadingEngineMaker PDFReadingEngine() { return GEngineMaker; }
void SetPDFWritingEngine(TkvPDFWritingEngineMaker Maker) { GWriterMaker = Maker; }
TkvPDFWritingEngineMaker PDFWritingEngine() { return GWriterMaker; }

const TkvDocumentClassInfo TkvmPDFDocument::ClassInfo = {
    "TkvmPDFDocument", {ecOpen, ecSave}, &CreatePDFDocument};

int32_t NormalizePageRotation(int32_t Rotate) {
  int32_t R = Rotate % 360;
  if (R < 0) R += 360;
  return R % 90 == 0 ? R : 0;
}

TkvPageSize RotatedPageSize(double WidthPt, double HeightPt, int32_t Rotate) {
  const int32_t R = NormalizePageRotation(Rotate);
  if (R == 90 || R == 270) return TkvPageSize{WidthPt, HeightPt};
  return TkvPageSize{HeightPt, WidthPt};
}

// ---------------------------------------------------------------- kept pixels

namespace {
constexpr uint32_t kRunBit = 0x80000000u;
// Shorter stretches of one colour go into literals: a run costs two words.
constexpr int32_t kMinRun = 3;
}  // namespace

void TkvPixelRuns::Clear() {
  FWidth = FHeight = 0;
  std::vector<uint32_t>().swap(FData);
  std::vector<size_t>().swap(FRows);
}

namespace {
// The tokens of one row of W pixels, handed to Word (one word) and Words (a literal's pixels).
template <typename TWord, typename TWords>
void EncodeRow(const uint32_t* P, int32_t W, TWord&& Word, TWords&& Words) {
  // A row of one colour (most rows of a text page) is told by one comparison of the row
  // with itself one pixel on.
  if (W >= kMinRun && std::memcmp(P, P + 1, static_cast<size_t>(W - 1) * 4) == 0) {
    Word(kRunBit | static_cast<uint32_t>(W));
    Word(P[0]);
    return;
  }
  int32_t X = 0, Literal = 0;  // Literal: where the pending literal stretch began
  auto EndLiteral = [&](int32_t To) {
    if (To <= Literal) return;
    Word(static_cast<uint32_t>(To - Literal));
    Words(P + Literal, To - Literal);
  };
  while (X < W) {
    int32_t E = X + 1;
    while (E < W && P[E] == P[X]) ++E;
    if (E - X >= kMinRun) {
      EndLiteral(X);
      Word(kRunBit | static_cast<uint32_t>(E - X));
      Word(P[X]);
      Literal = E;
    }
    X = E;
  }
  EndLiteral(W);
}
}  // namespace

void TkvPixelRuns::Pack(const TBitmap& Source) {
  Clear();
  const int32_t W = Source.GetWidth(), H = Source.GetHeight();
  if (W <= 0 || H <= 0 || Source.GetPixelFormat() != pf32bit) return;
  auto Row = [&](int32_t Y) { return reinterpret_cast<const uint32_t*>(Source.ScanLine(Y)); };
  // Counted first, so that the runs take their exact size and never twice it while growing.
  size_t Size = 0;
  for (int32_t Y = 0; Y < H; ++Y)
    EncodeRow(Row(Y), W, [&](uint32_t) { ++Size; }, [&](const uint32_t*, int32_t N) { Size += N; });
  FData.resize(Size);
  FRows.resize(static_cast<size_t>(H));
  size_t At = 0;
  for (int32_t Y = 0; Y < H; ++Y) {
    FRows[Y] = At;
    EncodeRow(
        Row(Y), W, [&](uint32_t V) { FData[At++] = V; },
        [&](const uint32_t* From, int32_t N) {
          std::memcpy(&FData[At], From, static_cast<size_t>(N) * 4);
          At += static_cast<size_t>(N);
        });
  }
  FWidth = W;
  FHeight = H;
}

void TkvPixelRuns::UnpackRow(int32_t Y, uint32_t* Out) const {
  if (Y < 0 || Y >= FHeight) return;
  size_t I = FRows[Y];
  for (int32_t X = 0; X < FWidth;) {
    const uint32_t T = FData[I++];
    const auto N = static_cast<int32_t>(T & ~kRunBit);
    if (T & kRunBit) {
      std::fill(Out + X, Out + X + N, FData[I++]);
    } else {
      std::memcpy(Out + X, &FData[I], static_cast<size_t>(N) * 4);
      I += static_cast<size_t>(N);
    }
    X += N;
  }
}

// ---------------------------------------------------------------- page

TkvmPDFPage::TkvmPDFPage(TkvmPDFDocument* AOwner, TkvBaseDocument* ASource, int32_t ASourcePage,
                         double AWidthPx, double AHeightPx)
    : FDocument(AOwner),
      FSource(ASource),
      FSourcePage(ASourcePage),
      FHeight(AHeightPx * 0.75),
      FWidth(AWidthPx * 0.75),
      FPixelWidth(static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(AWidthPx)))),
      FPixelHeight(static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(AHeightPx)))) {}

std::unique_ptr<TMetafile> TkvmPDFPage::RecordSourcePage(std::vector<uint8_t>* ASpare) const {
  if (!FSource) return nullptr;
  auto* Page = dynamic_cast<TkvBasePage*>(FSource->GetPage(FSourcePage));
  if (!Page) throw ExInvalidPageError();
  auto Metafile = std::make_unique<TMetafile>();
  Metafile->SetWidth(FPixelWidth);
  Metafile->SetHeight(FPixelHeight);
  {
    TMetafileCanvas Canvas(*Metafile, ASpare ? std::move(*ASpare) : std::vector<uint8_t>());
    Page->Draw(Canvas, FPixelWidth, FPixelHeight, 96, 96, 0);
    Canvas.Close();
  }
  return Metafile;
}

bool TkvmPDFPage::DrawSourceItems(kvexport::TkvCustomDocumentEngine& AEngine) const {
  if (!FSource) return false;
  auto* Page = dynamic_cast<TkvBasePage*>(FSource->GetPage(FSourcePage));
  if (!Page) throw ExInvalidPageError();
  TkvEngineCanvas Canvas(AEngine);
  return Page->DrawItems(Canvas, FPixelWidth, FPixelHeight);
}

void TkvmPDFPage::ReleaseSourcePage() const {
  if (!FSource) return;
  if (auto* Page = dynamic_cast<TkvBasePage*>(FSource->GetPage(FSourcePage)))
    Page->ReleaseAfterLastDraw();
}

TkvmPDFPage::TkvmPDFPage(TkvmPDFDocument* AOwner, TkvPDFReadingEngine* AEngine, int32_t AIndex)
    : FDocument(AOwner), FEngine(AEngine), FIndex(AIndex) {
  // The size in points is read once, as the page is made.
  AEngine->SetMeasurementUnit(muPoints);
  const TkvPageSize S = AEngine->GetPageSize(AIndex);
  AEngine->SetMeasurementUnit(AOwner->GetMeasurementUnit());
  FHeight = S.Height;
  FWidth = S.Width;
}

namespace {
TkvPageTextExtractor GPageTextExtractor = nullptr;
}  // namespace

void SetPageTextExtractor(TkvPageTextExtractor Extractor) { GPageTextExtractor = Extractor; }
TkvPageTextExtractor PageTextExtractor() { return GPageTextExtractor; }

const std::vector<TkvDocItem*>& TkvmPDFPage::GetPageElements() {
  if (!FElementsRead && FEngine && GPageTextExtractor) {
    FElementsRead = true;
    FElements = GPageTextExtractor(*FEngine, FIndex);
    FElementRefs.reserve(FElements.size());
    for (auto& E : FElements) FElementRefs.push_back(E.get());
  }
  return FElementRefs;
}

TkvPageSize TkvmPDFPage::GetPageSize() {
  const TkvMeasurementUnit U = FDocument->GetMeasurementUnit();
  if (!FEngine) return TkvPageSize{ConvertFromPoints(U, FHeight), ConvertFromPoints(U, FWidth)};
  const TkvPageSize Turned = RotatedPageSize(FWidth, FHeight, FEngine->GetPageRotate(FIndex));
  return TkvPageSize{ConvertFromPoints(U, Turned.Height), ConvertFromPoints(U, Turned.Width)};
}

TkvmPDFPage::~TkvmPDFPage() {
  if (FDocument && FDocument->FDrawnPage == this) FDocument->FDrawnPage = nullptr;
}

void TkvmPDFPage::ReleaseDrawing() {
  FKept.Clear();
  FMetafile.reset();
}

void TkvmPDFPage::BecomeDrawnPage() {
  TkvmPDFPage*& Drawn = FDocument->FDrawnPage;
  if (Drawn == this) return;
  if (Drawn) Drawn->ReleaseDrawing();
  Drawn = this;
}

void TkvmPDFPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI,
                       int32_t AyDPI, int32_t ARotation) {
  if (!FEngine) {
    // An assigned page: recorded from its source for this drawing only.
    PlayPage(*RecordSourcePage(), ACanvas, AWidth, AHeight, ARotation);
    return;
  }
  const int32_t XDpi = AxDPI > 0 ? AxDPI : 96, YDpi = AyDPI > 0 ? AyDPI : 96;
  const int32_t R = (ARotation % 360 + 360) % 360;
  if (R % 90 != 0) {
    ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
    return;
  }
  BecomeDrawnPage();
  // A bitmap target gets the rasteriser's pixels, turned: at the caller's resolutions when
  // the page has the target's size at them (up to the rounding of its extent), else at the
  // resolutions that give it that size (the page fills the target, as a played picture
  // does). A recording canvas gets the picture.
  if (!dynamic_cast<TMetafileCanvas*>(&ACanvas) && AWidth > 0 && AHeight > 0) {
    const bool Swap = R == 90 || R == 270;
    const int32_t Tw = Swap ? AHeight : AWidth, Th = Swap ? AWidth : AHeight;
    const TkvPageSize Shown = RotatedPageSize(FWidth, FHeight, FEngine->GetPageRotate(FIndex));
    double HDpi = XDpi, VDpi = YDpi;
    if (Shown.Width > 0 && Shown.Height > 0) {
      if (std::abs(Shown.Width * HDpi / 72 - Tw) > 1) HDpi = Tw * 72.0 / Shown.Width;
      if (std::abs(Shown.Height * VDpi / 72 - Th) > 1) VDpi = Th * 72.0 / Shown.Height;
    }
    if (DrawPixels(ACanvas, AWidth, AHeight, R, HDpi, VDpi)) return;
  }
  if (!FMetafile) {
    auto M = std::make_unique<TMetafile>();
    if (!FEngine->RenderPage(FIndex, XDpi, YDpi, *M))
      throw EPDFProcessor("Page " + std::to_string(FIndex) + " of the PDF cannot be drawn");
    FMetafile = std::move(M);
  }
  PlayPage(*FMetafile, ACanvas, AWidth, AHeight, ARotation);
}

bool TkvmPDFPage::DrawPixels(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t R,
                             double HDpi, double VDpi) {
  TBitmap& Target = ACanvas.Bitmap();
  const TPixelFormat Format = Target.GetPixelFormat();
  // Rows written straight into the target's pixels stand for drawing them on its canvas.
  const bool Rows = MapsOneToOne(ACanvas) && (Format == pf32bit || Format == pf24bit) &&
                    Target.GetWidth() >= AWidth && Target.GetHeight() >= AHeight;
  std::unique_ptr<TBitmap> Page;  // the page's pixels, while they are not only packed
  if (FKept.Empty() || FKeptXDPI != HDpi || FKeptYDPI != VDpi) {
    FKept.Clear();
    int32_t W = 0, H = 0;
    if (R == 0 && Rows && Format == pf32bit && Target.GetWidth() == AWidth &&
        Target.GetHeight() == AHeight &&
        FEngine->GetPagePixelSize(FIndex, HDpi, VDpi, W, H) && W == AWidth && H == AHeight) {
      // The target is the page: rasterised into it, no copy made.
      if (!FEngine->RenderPageToBitmap(FIndex, HDpi, VDpi, Target)) {
        // The picture is played instead, onto the target as the caller made it.
        Target.SetPixelFormat(pf32bit);
        Target.SetSize(AWidth, AHeight);
        return false;
      }
      FKept.Pack(Target);
      FKeptXDPI = HDpi;
      FKeptYDPI = VDpi;
      return true;
    }
    Page = std::make_unique<TBitmap>();
    if (!FEngine->RenderPageToBitmap(FIndex, HDpi, VDpi, *Page)) return false;
    FKept.Pack(*Page);
    FKeptXDPI = HDpi;
    FKeptYDPI = VDpi;
  }
  const int32_t Pw = Page ? Page->GetWidth() : FKept.Width();
  const int32_t Ph = Page ? Page->GetHeight() : FKept.Height();
  const bool Swap = R == 90 || R == 270;
  if (std::abs(Pw - (Swap ? AHeight : AWidth)) > 1 || std::abs(Ph - (Swap ? AWidth : AHeight)) > 1)
    return false;
  std::vector<uint32_t> Row(static_cast<size_t>(std::max(Pw, AWidth)));
  if (Rows && R == 0) {
    for (int32_t Y = 0; Y < AHeight; ++Y) {
      int32_t N = 0;
      if (Y < Ph) {
        N = std::min(Pw, AWidth);
        if (Page)
          std::memcpy(Row.data(), Page->ScanLine(Y), static_cast<size_t>(N) * 4);
        else
          FKept.UnpackRow(Y, Row.data());
      }
      std::fill(Row.begin() + N, Row.begin() + AWidth, 0xFFFFFFFFu);
      PutRow(Target, Y, Row.data(), AWidth);
    }
    return true;
  }
  if (!Page) {
    // Turning reads the page across its rows: unpacked for this drawing only.
    Page = std::make_unique<TBitmap>(Pw, Ph, pf32bit);
    for (int32_t Y = 0; Y < Ph; ++Y)
      FKept.UnpackRow(Y, reinterpret_cast<uint32_t*>(Page->ScanLine(Y)));
  }
  if (Rows) {
    const std::vector<const uint32_t*> Src = PixelRows(*Page);
    for (int32_t Y = 0; Y < AHeight; ++Y) {
      TurnedRow(Src, Pw, Ph, R, Y, Row.data(), AWidth);
      PutRow(Target, Y, Row.data(), AWidth);
    }
    return true;
  }
  // Another canvas (mapped, clipped, another pixel format) draws the page as a bitmap.
  const int32_t Dw = Swap ? Ph : Pw, Dh = Swap ? Pw : Ph;
  if (Dw < AWidth || Dh < AHeight) ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  if (R == 0) {
    ACanvas.Draw(0, 0, *Page);
  } else {
    TBitmap Turned;
    TurnBitmap(*Page, R, Turned);
    ACanvas.Draw(0, 0, Turned);
  }
  return true;
}

TkvPDPage* TkvmPDFPage::ParsedPage() const { return FEngine ? FEngine->GetPage(FIndex) : nullptr; }

std::vector<TkvPDAnnot*> TkvmPDFPage::GetAnnots() {
  TkvPDPage* P = ParsedPage();
  if (!P) return {};
  const std::vector<TkvPDAnnot*>* A = P->GetAnnots();
  return A ? *A : std::vector<TkvPDAnnot*>();
}

std::vector<TkvPDFormField*> TkvmPDFPage::GetAllFormFields() {
  std::vector<TkvPDFormField*> R;
  TkvPDPage* P = ParsedPage();
  if (!P) return R;
  const int32_t N = P->GetFormFieldCount();
  for (int32_t I = 1; I <= N; ++I)
    if (TkvPDFormField* F = P->GetFormField(I)) R.push_back(F);
  return R;
}

TkvPDAnnot* TkvmPDFPage::InsertAnnotation(TkvPDAnnot& Annot, TkvPDAnnot* InReplyTo) {
  return FEngine ? FEngine->InsertAnnotation(FIndex, Annot, InReplyTo) : nullptr;
}

// ---------------------------------------------------------------- outline

TkvPDFOutline::TkvPDFOutline(TkvmPDFDocument* ADocument, TkvPDBookmark* ABookmark,
                             TkvPDFOutline* AParent)
    : FDocument(ADocument), FBookmark(ABookmark), FParent(AParent) {}

TkvPDFOutline* TkvPDFOutline::Wrap(TkvPDBookmark* B) {
  if (!B) return nullptr;
  // Found by its bookmark, so that walking a list of n siblings costs n steps, not n².
  if (auto It = FByBookmark.find(B); It != FByBookmark.end()) return It->second;
  FChildren.push_back(std::make_unique<TkvPDFOutline>(FDocument, B, this));
  FByBookmark.emplace(B, FChildren.back().get());
  return FChildren.back().get();
}

TkvPDFOutline* TkvPDFOutline::GetFirstChild() { return Wrap(FBookmark->GetFirstChild()); }

TkvPDFOutline* TkvPDFOutline::GetNext() {
  return FParent ? FParent->Wrap(FBookmark->GetNext()) : nullptr;
}

TkvPDFOutline* TkvPDFOutline::GetPrev() {
  return FParent ? FParent->Wrap(FBookmark->GetPrev()) : nullptr;
}

std::u16string TkvPDFOutline::GetTitle() { return FBookmark->GetTitle(); }

bool TkvPDFOutline::GetDestination(TkvPageDestination& Dest) {
  if (!FDestRead) {
    FDestRead = true;
    TkvPDFReadingEngine* E = FDocument->Engine();
    int32_t Page = 0;
    bool Positioned = false;
    double LeftPt = -1, TopPt = -1;
    if (E && E->GetOutlineTarget(FBookmark, Page, Positioned, LeftPt, TopPt)) {
      FHasDest = true;
      FDest.PageNumber = Page;
      if (Positioned) {
        // An edge left unset (null) is the page's left or top edge.
        const double HeightPx = static_cast<double>(
            ConvertUnit(E->GetPageSize(Page).Height, FDocument->GetMeasurementUnit(), muPixels));
        const double Left =
            LeftPt < 0 ? 0 : static_cast<double>(ConvertUnit(LeftPt, muPoints, muPixels));
        const double Top =
            TopPt < 0 ? HeightPx : static_cast<double>(ConvertUnit(TopPt, muPoints, muPixels));
        FDest.X = static_cast<int32_t>(RoundHalfEven(Left));
        FDest.Y = static_cast<int32_t>(RoundHalfEven(std::abs(HeightPx - Top)));
      }
    }
  }
  if (FHasDest) Dest = FDest;
  return FHasDest;
}

// ---------------------------------------------------------------- document

TkvmPDFDocument::TkvmPDFDocument() = default;

TkvmPDFDocument::~TkvmPDFDocument() {
  // Pages and outline nodes refer to the engine's objects.
  FBookmarkRoot.reset();
  FPages.clear();
  FEngine.reset();
}

void TkvmPDFDocument::SetMeasurementUnit(TkvMeasurementUnit Value) {
  TkvBaseDocument::SetMeasurementUnit(Value);
  if (FEngine) FEngine->SetMeasurementUnit(Value);
}

TkvPage* TkvmPDFDocument::GetPage(int32_t Index) {
  auto It = FPages.find(Index);
  if (It != FPages.end()) return It->second.get();
  if (!FEngineLoaded || Index < 1 || Index > FEngine->GetPageCount() || !FEngine->GetPage(Index))
    return nullptr;
  auto Page = std::make_unique<TkvmPDFPage>(this, FEngine.get(), Index);
  Page->PageNumber = Index;
  TkvmPDFPage* P = Page.get();
  FPages[Index] = std::move(Page);
  return P;
}

int32_t TkvmPDFDocument::GetPageCount() {
  if (FEngineLoaded) return FEngine->GetPageCount();
  return static_cast<int32_t>(FPages.size());
}

void TkvmPDFDocument::LoadWithPasswords(const std::function<void()>& Load) {
  TkvPDFReadingEngineMaker Maker = PDFReadingEngine();
  if (!Maker) throw EPDFProcessor("PDF files cannot be opened: no PDF reading engine is installed");
  // What an earlier load made refers to the engine's old document.
  FBookmarkRoot.reset();
  FPages.clear();
  FEngineLoaded = false;
  FIsLoaded = false;
  if (!FEngine) FEngine = Maker();
  FEngine->SetMeasurementUnit(GetMeasurementUnit());
  FEngine->SetPassword(FPassword);
  for (;;) {
    try {
      Load();
      break;
    } catch (const ExPasswordRequired&) {
      std::string Typed;
      if (!RequestPassword(Typed)) return;
      FPassword = Typed;
      FEngine->SetPassword(FPassword);
    }
  }
  FEngineLoaded = true;
  FIsLoaded = true;
}

void TkvmPDFDocument::LoadFromFile(const std::string& FileName, const std::string& Password) {
  FFileName = FileName;
  FPassword = Password;
  LoadWithPasswords([&] { FEngine->LoadDocument(FileName); });
}

void TkvmPDFDocument::LoadFromStream(TStream* Stream, const std::string& Password,
                                     bool FreeStream) {
  // The document keeps a stream handed to it (freed after the engine, which reads it); the
  // engine only borrows it, so that a failed try cannot free it under a later one.
  FBookmarkRoot.reset();
  FPages.clear();
  FEngine.reset();
  FEngineLoaded = false;
  ReleaseSourceStream();
  FStream = Stream;
  FFreeStream = FreeStream;
  FPassword = Password;
  LoadWithPasswords([&] {
    Stream->SetPosition(0);
    FEngine->LoadDocument(Stream, false);
  });
}

void TkvmPDFDocument::SaveToFile(const std::string& FileName) {
  if (FEngineLoaded) FEngine->SaveDocument(FileName);
}

void TkvmPDFDocument::SaveToStream(TStream* Stream) {
  if (FEngineLoaded && Stream) FEngine->SaveDocument(Stream);
}

TkvPDFOutline* TkvmPDFDocument::GetBookmarkRoot() {
  if (!FEngineLoaded) return nullptr;
  if (!FBookmarkRoot) {
    TkvPDBookmark* Root = FEngine->GetBookmarkRoot();
    if (!Root) return nullptr;
    FBookmarkRoot = std::make_unique<TkvPDFOutline>(this, Root, nullptr);
  }
  return FBookmarkRoot.get();
}

void TkvmPDFDocument::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  CopyPages(SourceDocument, PageRange,
            [this, &SourceDocument](TkvBasePage&, int32_t N, double WidthPx, double HeightPx) {
              const int32_t Key = static_cast<int32_t>(FPages.size()) + 1;
              FPages[Key] =
                  std::make_unique<TkvmPDFPage>(this, &SourceDocument, N, WidthPx, HeightPx);
              return Key;
            });
}

void TkvmPDFDocument::KeepSource(std::unique_ptr<TkvBaseDocument> Source) {
  if (Source) FKeptSources.push_back(std::move(Source));
}

bool TkvmPDFDocument::Save() {
  if (FPages.empty()) throw ExNothingToSave("The PDF document has no pages to save");
  RequestOutput(oiDocument, 1, GetPageCount());
  const TkvPDFWritingEngineMaker Maker = PDFWritingEngine();
  std::unique_ptr<kvexport::TkvCustomPDFEngine> Owned;
  if (Maker) Owned = Maker();
  if (!Owned) Owned = std::make_unique<kvexport::TkvPDFEngine>();
  kvexport::TkvCustomPDFEngine& Engine = *Owned;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.InputXRes = 96;
  Engine.InputYRes = 96;
  Engine.Preferences.OpenAfterCreate = false;
  // Saving is never interactive: no setup dialog, whichever engine writes.
  Engine.Preferences.ShowSetupDialog = false;
  Engine.Preferences.UseImagesAsResources = false;
  // Pages are written as they end, so a long document needs memory for one page at a time.
  Engine.Preferences.ProcessAfterEachPage = true;
  Engine.PDFPreferences.EmbedTrueTypeFonts = kvexport::etfSubset;
  std::string Written, Target;
  if (FStreamOutput && FOutputStream) {
    Engine.UserStream = FOutputStream;
    Engine.Preferences.OutputToUserStream = true;
  } else {
    if (FOutputFilePath.empty())
      throw ExkvException("No output file was named for the PDF document");
    Target = FOutputFilePath;
    std::string Base = Target;
    if (Base.size() > 4 && (Base.compare(Base.size() - 4, 4, ".pdf") == 0 ||
                            Base.compare(Base.size() - 4, 4, ".PDF") == 0))
      Base.resize(Base.size() - 4);
    // The engine writes its file name + ".pdf"; another name is reached by renaming.
    Engine.FileName = Base;
    Written = Base + ".pdf";
  }
  // How many pages of this document each source page still gives (a range may name a page
  // twice): the source page lets its drawing go after the last.
  std::map<std::pair<const TkvBaseDocument*, int32_t>, int32_t> Uses;
  if (ReleaseSourcePagesWhenWritten)
    for (const auto& [Key, Page] : FPages) {
      (void)Key;
      if (Page->Source()) ++Uses[{Page->Source(), Page->SourcePage()}];
    }
  try {
    bool Started = false;
    std::vector<uint8_t> Spare;  // the recording buffer of pages drawn as pictures
    for (const auto& [Key, Page] : FPages) {
      (void)Key;
      const double W = Page->WidthPt() / 0.75, H = Page->HeightPt() / 0.75;
      Engine.SetPageSize(W, H);
      if (!Started) {
        Engine.BeginDoc();
        Started = true;
      } else {
        Engine.NewPage();
      }
      // Straight into the engine's items where the source page can; else one page's
      // picture at a time: recorded, played into the engine, its bytes kept for the next
      // page's recording. A buffer freed and grown again every page would be handed back
      // to the system and faulted in anew each time.
      if (!Page->DrawSourceItems(Engine)) {
        const std::unique_ptr<TMetafile> Picture = Page->RecordSourcePage(&Spare);
        if (Picture) {
          Engine.PlayMetafile(*Picture);
          // A picture of huge bitmaps does not pin its buffer for the rest of the save.
          constexpr size_t kKeptRecording = size_t(16) << 20;
          if (Picture->Data().capacity() <= kKeptRecording) Spare = Picture->TakeData();
        }
      }
      if (ReleaseSourcePagesWhenWritten && Page->Source() &&
          --Uses[{Page->Source(), Page->SourcePage()}] == 0)
        Page->ReleaseSourcePage();
    }
    Engine.EndDoc();
  } catch (...) {
    if (!Written.empty()) std::remove(Written.c_str());
    throw;
  }
  if (!Written.empty() && Written != Target && std::rename(Written.c_str(), Target.c_str()) != 0) {
    std::remove(Written.c_str());
    throw ExkvException("The PDF file " + Target + " cannot be written");
  }
  return true;
}

}  // namespace vellumo::kvconv
