#include "convert/pdf/document/kvmPDFDocumentHandler.h"

#include <filesystem>

#include "convert/core/framework/kvUtils.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "pdf/text/PDCMap.h"
#include "platform/metafile/Metafile.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvconv::kvpdf {

namespace {

std::unique_ptr<TkvPDFReadingEngine> MakeHandler() {
  return std::make_unique<TkvPDFDocumentHandler>();
}

// The information entries whose strings an encrypted save writes as UTF-16BE.
constexpr const char* kInfoTextKeys[] = {"Author",   "Title",   "Keywords",
                                         "Producer", "Creator", "Subject"};

}  // namespace

void RegisterPDFReadingEngine() { SetPDFReadingEngine(&MakeHandler); }

TkvPDFDocumentHandler::TkvPDFDocumentHandler() : FCMapPath(kvGetCMapFolder()) {}

TkvPDFDocumentHandler::~TkvPDFDocumentHandler() = default;

void TkvPDFDocumentHandler::CloseDocument() {
  FDoc.reset();
  FIsLoaded = false;
}

void TkvPDFDocumentHandler::Load(const std::function<void(TkvPDDocument&)>& Read) {
  // Nothing of an earlier load (catalog, information, pages) outlives it, and nothing of a
  // failed one is kept.
  CloseDocument();
  auto Doc = std::make_unique<TkvPDDocument>();
  Doc->SetPassword(FPassword);
  try {
    Read(*Doc);
  } catch (const vellumo::ExPasswordRequired&) {
    throw kvconv::ExPasswordRequired();
  } catch (const vellumo::ExFileNotFound&) {
    throw kvconv::ExFileNotFound();
  } catch (const vellumo::ExFileOpenError&) {
    throw kvconv::ExFileOpenError();
  }
  FIsEncrypted = Doc->GetIsEncrypted();
  if (FIsEncrypted) {
    const TkvPDPermissions& P = Doc->GetPermission();
    TkvPDPermissions R;
    R.Print = P.Print;
    R.PrintHighQuality = P.PrintHighQuality;
    R.ModifyContents = P.ModifyContents;
    R.CopyText = P.CopyText;
    R.ModifyTextAnnots = P.ModifyTextAnnots;
    R.FillForms = P.FillForms;
    R.AssmbleDoc = P.AssmbleDoc;
    R.PrintToDigitalCopy = P.PrintToDigitalCopy;
    FPermissions = R;
  }
  // The information dictionary (made when the file has none) names this program.
  if (TkvPDDocInfo* Info = Doc->GetDocInfo()) Info->SetProducer(kProducer);
  FDoc = std::move(Doc);
  FIsLoaded = true;
}

void TkvPDFDocumentHandler::LoadDocument(const std::string& FileName) {
  FFileName = FileName;
  std::error_code Ec;
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, Ec)) {
    CloseDocument();
    throw kvconv::ExFileNotFound();
  }
  Load([&](TkvPDDocument& D) { D.LoadDocument(FileName); });
}

void TkvPDFDocumentHandler::LoadDocument(TStream* Stream, bool FreeStream) {
  if (!Stream) {
    CloseDocument();
    throw vellumo::ExInvalidStream();
  }
  Stream->SetPosition(0);
  Load([&](TkvPDDocument& D) { D.LoadDocument(Stream, false, FreeStream); });
}

void TkvPDFDocumentHandler::PrepareSave() {
  FDoc->SetVersion(vellumo::v17);
  if (TkvPDBaseDoc* B = FDoc->GetBaseDoc(); B && B->GetXRef())
    B->GetXRef()->SetWriteAsStream(false);
  if (!FIsEncrypted) return;
  TkvPDDocInfo* Info = FDoc->GetDocInfo();
  TkvPDDictionary* D = Info ? Info->GetInfoDict() : nullptr;
  if (!D) return;
  for (const char* Key : kInfoTextKeys) {
    bool Found = false;
    const std::string Bytes = kvStringEntry(D, Key, &Found);
    // A string that is UTF-16 already is written as it is.
    if (!Found || (Bytes.size() >= 2 && static_cast<uint8_t>(Bytes[0]) == 0xFE &&
                   static_cast<uint8_t>(Bytes[1]) == 0xFF))
      continue;
    kvSetEntry(D, Key, std::make_unique<vellumo::TkvPDString>(kvDecodeTextString(Bytes)));
  }
}

void TkvPDFDocumentHandler::SaveDocument(TStream* Stream) {
  if (!FIsLoaded || !FDoc || !Stream) return;
  PrepareSave();
  vellumo::TkvPDSaveFlags Flags;
  Flags.Full = true;
  FDoc->SaveDocument(Stream, Flags);
  Stream->SetPosition(0);
}

void TkvPDFDocumentHandler::SaveDocument(const std::string& FileName) {
  if (FileName.empty()) throw vellumo::ExInvalidFileName();
  if (!FIsLoaded || !FDoc) return;
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmCreate);
  } catch (const Exception& E) {
    throw kvconv::ExFileCreateError("Error occured when creating the File" + E.Message());
  }
  try {
    SaveDocument(F.get());
  } catch (...) {
    F.reset();
    std::error_code Ec;
    std::filesystem::remove(FileName, Ec);
    throw;
  }
}

TkvPDPage* TkvPDFDocumentHandler::GetPage(int32_t Index) {
  if (!FDoc || Index < 1 || Index > FDoc->PageCount()) return nullptr;
  return FDoc->GetPage(Index);
}

int32_t TkvPDFDocumentHandler::GetPageCount() { return FDoc ? FDoc->PageCount() : 0; }

TkvPDFBookmark* TkvPDFDocumentHandler::GetBookmarkRoot() {
  return FDoc ? FDoc->GetBookmarkRoot() : nullptr;
}

TkvPageSize TkvPDFDocumentHandler::GetPageSize(int32_t Index) {
  TkvPDPage* P = GetPage(Index);
  if (!P) return {};
  const vellumo::TkvPageSize S = P->GetPageSize();
  return TkvPageSize{ConvertFromPoints(FMeasurementUnit, S.Height),
                     ConvertFromPoints(FMeasurementUnit, S.Width)};
}

int32_t TkvPDFDocumentHandler::GetPageRotate(int32_t Index) {
  TkvPDPage* P = GetPage(Index);
  return P ? P->GetRotate() : 0;
}

bool TkvPDFDocumentHandler::RenderPage(int32_t Index, double hDPI, double vDPI,
                                       TMetafile& Metafile) {
  if (!GetPage(Index)) return false;
  static const TkvFontNameMap FontMap = TkvPDImageDevice::InstalledFontNameMap();
  TkvRenderOptions O;
  O.AntiAlias = true;
  O.RenderAnnots = true;
  O.FontList = &FontMap;
  return kvRenderPageToMetafile(*FDoc, Index, hDPI, vDPI, Metafile, true, O);
}

std::vector<std::string> TkvPDFDocumentHandler::GetFonts() const {
  if (!FFontList.empty()) return FFontList;
  return {"Arial"};
}

uint32_t TkvPDFDocumentHandler::GetLastObjectNumber() {
  return FDoc ? FDoc->GetLastObjectNumber() : 0;
}

void TkvPDFDocumentHandler::SetLastObjectNumber(uint32_t Value) {
  if (FDoc) FDoc->SetLastObjectNumber(Value);
}

TkvPDBaseDoc* TkvPDFDocumentHandler::GetBaseDoc() const {
  return FDoc ? FDoc->GetBaseDoc() : nullptr;
}

TkvPDCatalog* TkvPDFDocumentHandler::GetCatalog() const {
  return FDoc ? FDoc->GetCatalog() : nullptr;
}

TkvPDDocInfo* TkvPDFDocumentHandler::GetDocInfo() const {
  return FDoc ? FDoc->GetDocInfo() : nullptr;
}

}  // namespace vellumo::kvconv::kvpdf
