#include "convert/core/framework/kvmPDFDocument.h"

#include <cstdio>
#include <filesystem>

#include "convert/core/framework/kvUtils.h"
#include "export/kvPDFEngine.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace {
std::unique_ptr<TkvBaseDocument> CreatePDFDocument() { return std::make_unique<TkvmPDFDocument>(); }
}  // namespace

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

TkvmPDFPage::TkvmPDFPage(TkvmPDFDocument* AOwner, std::unique_ptr<TMetafile> AMetafile,
                         double AHeightPt, double AWidthPt)
    : FDocument(AOwner), FMetafile(std::move(AMetafile)), FHeight(AHeightPt), FWidth(AWidthPt) {}

TkvPageSize TkvmPDFPage::GetPageSize() {
  const TkvMeasurementUnit U = FDocument->GetMeasurementUnit();
  return TkvPageSize{ConvertFromPoints(U, FHeight), ConvertFromPoints(U, FWidth)};
}

void TkvmPDFPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                       int32_t ARotation) {
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  const int32_t R = ARotation % 360;
  if (R % 90 != 0) return;
  TPlayOptions Options;
  // Positive rotations turn clockwise; the player turns anticlockwise.
  Options.Angle = -static_cast<double>(R);
  PlayMetafile(*FMetafile, ACanvas, TRect(0, 0, AWidth, AHeight), Options);
}

// ---------------------------------------------------------------- document

TkvPage* TkvmPDFDocument::GetPage(int32_t Index) {
  auto It = FPages.find(Index);
  return It == FPages.end() ? nullptr : It->second.get();
}

void TkvmPDFDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  throw EPDFProcessor("PDF files cannot be opened as framework documents yet: " +
                      std::filesystem::path(FileName).filename().string());
}

void TkvmPDFDocument::LoadFromStream(TStream*, const std::string&, bool) {
  throw EPDFProcessor("PDF files cannot be opened as framework documents yet");
}

void TkvmPDFDocument::Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) {
  CopyPages(SourceDocument, PageRange,
            [this](TkvBasePage& Page, int32_t, double WidthPx, double HeightPx) {
              const int32_t W = static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(WidthPx)));
              const int32_t H = static_cast<int32_t>(std::max<int64_t>(1, RoundHalfEven(HeightPx)));
              auto Metafile = std::make_unique<TMetafile>();
              Metafile->SetWidth(W);
              Metafile->SetHeight(H);
              {
                TMetafileCanvas Canvas(*Metafile);
                Page.Draw(Canvas, W, H, 96, 96, 0);
                Canvas.Close();
              }
              const int32_t Key = static_cast<int32_t>(FPages.size()) + 1;
              FPages[Key] = std::make_unique<TkvmPDFPage>(this, std::move(Metafile),
                                                          HeightPx * 0.75, WidthPx * 0.75);
              return Key;
            });
}

bool TkvmPDFDocument::Save() {
  if (FPages.empty()) throw ExNothingToSave("The PDF document has no pages to save");
  RequestOutput(oiDocument, 1, GetPageCount());
  kvexport::TkvPDFEngine Engine;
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
      Engine.PlayMetafile(Page->Metafile());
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
