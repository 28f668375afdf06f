/*
 * Loads a Word zip package through a handler and offers the pages the handler has stored. Both
 * load methods end in BuildPages, which wraps each stored page in a page object that GetPage then
 * finds by number. The page objects borrow the store and the decoded pictures from the handler
 * inside the document, so they must not be used after the document is gone.
 */
#include "convert/readers/docx/kvmDOCXDocument.h"

#include "convert/core/framework/kvUtils.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/readers/common/kvWordDocumentHandler.h"
#include "convert/readers/common/kvmWordStorePage.h"
#include "platform/rtl/CompoundFile.h"

namespace vellumo::kvconv {

namespace {
std::unique_ptr<TkvBaseDocument> CreateDOCXDocument() {
  return std::make_unique<TkvmDOCXDocument>();
}
}  // namespace

bool IsEncryptedPackage(TStream& AStream) {
  // An encrypted Word 2007 or later document is a compound file holding the encryption
  // parameters ("EncryptionInfo") and the encrypted zip package ("EncryptedPackage").
  try {
    const TCompoundFile File(ReadWholeStream(AStream));
    // Both entries are required, since an ordinary binary .doc is a compound file too.
    return File.Find(u"EncryptionInfo") >= 0 && File.Find(u"EncryptedPackage") >= 0;
  } catch (const Exception&) {
    return false;  // a damaged compound file: not recognisably an encrypted package
  }
}

const TkvDocumentClassInfo TkvmDOCXDocument::ClassInfo = {
    "TkvmDOCXDocument", {ecOpen}, &CreateDOCXDocument};

// The size is copied from the store, so SetPageSize changes what this page reports but not how
// Draw paints it.
TkvmDOCXPage::TkvmDOCXPage(TkvmDOCXDocument* ADocument, const TkvWordPageStore* AStore,
                           int32_t AIndex, TkvDecodedPictures* APictures)
    : FDocument(ADocument),
      FStore(AStore),
      FIndex(AIndex),
      FPictures(APictures),
      FPageSize(AStore->Page(AIndex).GetPageSize()) {}

// Stored pixels count 96 to the inch and points 72, so a width of 816 becomes 612 points before
// conversion to the document's unit.
TkvPageSize TkvmDOCXPage::GetPageSize() {
  const TkvMeasurementUnit U = FDocument ? FDocument->GetMeasurementUnit() : muPixels;
  auto Conv = [&](double Px) {
    return static_cast<double>(ConvertUnit(Px * 72.0L / 96.0L, muPoints, U));
  };
  return TkvPageSize{Conv(FPageSize.Height), Conv(FPageSize.Width)};
}

void TkvmDOCXPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                        int32_t ARotation) {
  DrawStorePageTurned(*FStore, FIndex, ACanvas, AWidth, AHeight, ARotation, FPictures);
}

bool TkvmDOCXPage::DrawItems(TkvEngineCanvas& ACanvas, int32_t AWidth, int32_t AHeight) {
  return DrawStorePageItems(*FStore, FIndex, ACanvas, AWidth, AHeight, FPictures);
}

TkvmDOCXDocument::TkvmDOCXDocument() : FHandler(this) {}

void TkvmDOCXDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  const std::string Format = TkvStaveloFramework::PredictFormat(F.get());
  // An encrypted package has the same container as a .doc, so only that prediction leads to
  // reading the whole file for the check.
  if (Format == ".doc" && IsEncryptedPackage(*F))
    throw ExkvException(
        "The DOCX document is password-protected (encrypted): it cannot be read without "
        "removing the password in the program that wrote it");
  if (Format != ".docx" && Format != ".zip")
    throw ExkvException("The file is not a DOCX document (a Word 2007 or later zip package)");
  FFileName = FileName;
  // The checks above used this same stream, so it is rewound for the handler.
  F->Seek(0, soBeginning);
  FHandler.LoadDocument(*F);
  BuildPages();
}

void TkvmDOCXDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  // Taking ownership first frees the stream even when loading throws; without FreeStream the
  // caller keeps it.
  std::unique_ptr<TStream> Owned(FreeStream ? Stream : nullptr);
  if (!Stream) throw ExkvException("Invalid Stream");
  FHandler.LoadDocument(*Stream);
  BuildPages();
}

void TkvmDOCXDocument::BuildPages() {
  // Loading again destroys the old pages, so pointers from earlier GetPage calls become invalid.
  FPageCollection.clear();
  // Pages are numbered from 1 but stored from 0: page 3 shows store index 2.
  for (int32_t I = 1; I <= FHandler.GetPageCount(); ++I)
    FPageCollection[I] = std::make_unique<TkvmDOCXPage>(this, FHandler.PageStore(), I - 1,
                                                         &FHandler.Pictures());
  FIsLoaded = true;
}

TkvPage* TkvmDOCXDocument::GetPage(int32_t Index) {
  // Using find keeps an unknown number from adding an empty entry; the collection still owns the
  // returned page.
  auto It = FPageCollection.find(Index);
  return It == FPageCollection.end() ? nullptr : It->second.get();
}

void RegisterDOCXDocuments(TkvStaveloFramework& AFramework) {
  AFramework.RegisterDocument(&TkvmDOCXDocument::ClassInfo, ".docx", "Word Document");
  AFramework.RegisterDocument(&TkvmDOCXDocument::ClassInfo, ".dotx", "Word Template");
}

}  // namespace vellumo::kvconv
