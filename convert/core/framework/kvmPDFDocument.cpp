#include "convert/core/framework/kvmPDFDocument.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "convert/core/framework/kvUtils.h"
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
// Source turned clockwise by R degrees (90, 180 or 270) into Dest, a 32-bit bitmap.
void TurnBitmap(const TBitmap& Source, int32_t R, TBitmap& Dest) {
  const int32_t W = Source.GetWidth(), H = Source.GetHeight();
  const bool Swap = R != 180;
  Dest.SetPixelFormat(pf32bit);
  Dest.SetSize(Swap ? H : W, Swap ? W : H);
  const int32_t DW = Dest.GetWidth(), DH = Dest.GetHeight();
  for (int32_t Y = 0; Y < DH; ++Y) {
    auto* D = reinterpret_cast<uint32_t*>(Dest.ScanLine(Y));
    if (R == 180) {
      const auto* S = reinterpret_cast<const uint32_t*>(Source.ScanLine(H - 1 - Y));
      for (int32_t X = 0; X < DW; ++X) D[X] = S[W - 1 - X];
    } else if (R == 90) {
      // Destination (X, Y) shows source (Y, H - 1 - X).
      for (int32_t X = 0; X < DW; ++X)
        D[X] = reinterpret_cast<const uint32_t*>(Source.ScanLine(H - 1 - X))[Y];
    } else {
      // 270: destination (X, Y) shows source (W - 1 - Y, X).
      for (int32_t X = 0; X < DW; ++X)
        D[X] = reinterpret_cast<const uint32_t*>(Source.ScanLine(X))[W - 1 - Y];
    }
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

std::unique_ptr<TMetafile> TkvmPDFPage::RecordSourcePage() const {
  if (!FSource) return nullptr;
  auto* Page = dynamic_cast<TkvBasePage*>(FSource->GetPage(FSourcePage));
  if (!Page) throw ExInvalidPageError();
  auto Metafile = std::make_unique<TMetafile>();
  Metafile->SetWidth(FPixelWidth);
  Metafile->SetHeight(FPixelHeight);
  {
    TMetafileCanvas Canvas(*Metafile);
    Page->Draw(Canvas, FPixelWidth, FPixelHeight, 96, 96, 0);
    Canvas.Close();
  }
  return Metafile;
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
  FBitmap.reset();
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
    if (!FBitmap || FBitmapXDPI != HDpi || FBitmapYDPI != VDpi) {
      FBitmap.reset();
      auto B = std::make_unique<TBitmap>();
      if (FEngine->RenderPageToBitmap(FIndex, HDpi, VDpi, *B)) {
        FBitmap = std::move(B);
        FBitmapXDPI = HDpi;
        FBitmapYDPI = VDpi;
      }
    }
    if (FBitmap && std::abs(FBitmap->GetWidth() - Tw) <= 1 &&
        std::abs(FBitmap->GetHeight() - Th) <= 1) {
      if (FBitmap->GetWidth() < Tw || FBitmap->GetHeight() < Th)
        ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
      if (R == 0) {
        ACanvas.Draw(0, 0, *FBitmap);
      } else {
        TBitmap Turned;
        TurnBitmap(*FBitmap, R, Turned);
        ACanvas.Draw(0, 0, Turned);
      }
      return;
    }
  }
  if (!FMetafile) {
    auto M = std::make_unique<TMetafile>();
    if (!FEngine->RenderPage(FIndex, XDpi, YDpi, *M))
      throw EPDFProcessor("Page " + std::to_string(FIndex) + " of the PDF cannot be drawn");
    FMetafile = std::move(M);
  }
  PlayPage(*FMetafile, ACanvas, AWidth, AHeight, ARotation);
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
  for (const auto& C : FChildren)
    if (C->FBookmark == B) return C.get();
  FChildren.push_back(std::make_unique<TkvPDFOutline>(FDocument, B, this));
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
  try {
    bool Started = false;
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
      // One page's picture at a time: recorded, played into the engine, freed.
      const std::unique_ptr<TMetafile> Picture = Page->RecordSourcePage();
      if (Picture) Engine.PlayMetafile(*Picture);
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
