#include "convert/readers/docx/kvDOCXDocumentHandler.h"

#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/readers/docx/kvmDOCXParser.h"

namespace vellumo::kvconv {

TkvDOCXDocumentHandler::TkvDOCXDocumentHandler(TkvBaseDocumentHandler* ADocument)
    : FDocument(ADocument), FMediator(std::make_unique<TkvDocumentMediator>(ADocument)) {}

TkvDOCXDocumentHandler::~TkvDOCXDocumentHandler() { Reset(); }

void TkvDOCXDocumentHandler::Reset() {
  FStore.reset();
  FSections.clear();
  FMediator.reset();
  FBorderPool.clear();
  FInfo.reset();
}

void TkvDOCXDocumentHandler::LoadDocument(TStream& Stream) {
  Reset();
  FMediator = std::make_unique<TkvDocumentMediator>(FDocument);
  FIsLoaded = false;
  TkvDOCXPackage Package(Stream, tfOpened);
  if (std::unique_ptr<TMemoryStream> Part = Package.GetMainDocumentStream();
      !Part || Part->GetSize() == 0)
    throw ExkvException("Invalid DOCX document: the package has no main document part");
  auto Parser = std::make_unique<TkvDOCXParser>(&Package, FMediator.get(), &FBorderPool);
  TkvDOCXMainDocumentParser* Main = Parser->MainDocumentParser();
  Main->Initialize();
  FInfo = std::move(Main->DocumentInfo);
  {
    TkvWordLayoutEngine Engine(Parser.get());
    // Each page is recorded and freed as it is made, so memory stays near constant in pages.
    FStore = std::make_unique<TkvWordPageStore>(&Engine);
    try {
      FStore->LayoutAll();
    } catch (...) {
      // The sections own the items the pages show: keep them past the pages' end.
      FSections = Main->TakeSections();
      FStore.reset();
      throw;
    }
    FStore->EndLayout();
  }
  FSections = Main->TakeSections();
  FIsLoaded = true;
}

void TkvDOCXDocumentHandler::LoadDocument(const std::string& FileName) {
  std::error_code Ec;
  if (!std::filesystem::exists(FileName, Ec)) throw ExFileNotFound();
  if (std::filesystem::is_directory(FileName, Ec)) throw ExFileOpenError();
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const EFOpenError&) {
    throw ExFileOpenError();
  }
  LoadDocument(*F);
}

const TkvStoredPage& TkvDOCXDocumentHandler::Page(int32_t AIndex) const {
  if (AIndex < 1 || AIndex > GetPageCount())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FStore->Page(AIndex - 1);
}

std::vector<TkvDocItem*> TkvDOCXDocumentHandler::GetPageElements(int32_t AIndex) const {
  return Page(AIndex).RawElements;
}

}  // namespace vellumo::kvconv
