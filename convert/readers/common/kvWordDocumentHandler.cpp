/*
 * Carries a Word-family load from opening the input to answering questions about its pages. A load
 * starts with BeginLoad, which empties the previous state; LayOut then fills the page store and
 * has the caller take over the model, and only a layout that ran to its end sets FIsLoaded. Page
 * lookups read that store, whose pages point into the model, so the store is released before the
 * sections and the parser.
 */
#include "convert/readers/common/kvWordDocumentHandler.h"

#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/layout/kvWordLayoutManager.h"
#include "convert/core/layout/kvmWordParser.h"

namespace vellumo::kvconv {

std::unique_ptr<TFileStream> OpenWordInputFile(const std::string& FileName) {
  std::error_code Ec;
  // With an error code, exists does not throw: a path whose status cannot be read gives false and
  // is reported as not found.
  if (!std::filesystem::exists(FileName, Ec)) throw ExFileNotFound();
  if (std::filesystem::is_directory(FileName, Ec)) throw ExFileOpenError();
  try {
    return std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const EFOpenError&) {
    throw ExFileOpenError();
  }
}

std::string ReadWholeStream(TStream& Stream) {
  Stream.Seek(0, soBeginning);
  const int64_t Size = Stream.GetSize();
  std::string Bytes(Size > 0 ? static_cast<size_t>(Size) : 0, '\0');
  const int64_t Got = Bytes.empty() ? 0 : Stream.Read(Bytes.data(), Size);
  // Cut to what the single Read returned: if 100 bytes were asked for and 60 came, the result
  // holds 60, without trailing zeros.
  Bytes.resize(Got > 0 ? static_cast<size_t>(Got) : 0);
  return Bytes;
}

std::string ReadWordInputFile(const std::string& FileName) {
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  try {
    return ReadWholeStream(*F);
  } catch (const EReadError&) {
    throw ExFileOpenError();
  }
}

TkvWordDocumentHandler::TkvWordDocumentHandler(TkvBaseDocumentHandler* ADocument)
    : FDocument(ADocument), FMediator(std::make_unique<TkvDocumentMediator>(ADocument)) {}

TkvWordDocumentHandler::~TkvWordDocumentHandler() { Reset(); }

void TkvWordDocumentHandler::Reset() {
  FPictures.Clear();
  FStore.reset();
  FSections.clear();
  FParser.reset();
  // No mediator is left after this; BeginLoad makes the next one.
  FMediator.reset();
  FBorderPool.clear();
  FInfo.reset();
  FIsLoaded = false;
}

void TkvWordDocumentHandler::BeginLoad() {
  Reset();
  FMediator = std::make_unique<TkvDocumentMediator>(FDocument);
}

void TkvWordDocumentHandler::KeepParser(std::unique_ptr<TkvWordParser> AParser) {
  FParser = std::move(AParser);
}

void TkvWordDocumentHandler::LayOut(TkvWordParser& AParser,
                                    const std::function<void()>& ATakeModel,
                                    const std::function<void()>& AModelRead) {
  TkvWordLayoutEngine Engine(&AParser);
  if (AModelRead) AModelRead();
  // Each page is recorded and freed as it is made, so memory stays near constant in pages.
  FStore = std::make_unique<TkvWordPageStore>(&Engine);
  try {
    FStore->LayoutAll();
  } catch (...) {
    // The sections own the items the pages show: keep them past the pages' end.
    ATakeModel();
    FStore.reset();
    throw;
  }
  // Must run while Engine, a local the store was built on, still exists.
  FStore->EndLayout();
  ATakeModel();
  FIsLoaded = true;
}

const TkvStoredPage& TkvWordDocumentHandler::Page(int32_t AIndex) const {
  // With 3 pages, 1 to 3 map to store indexes 0 to 2, while 0 and 4 raise. Without a store the
  // count is 0, so every index raises before FStore is dereferenced.
  if (AIndex < 1 || AIndex > GetPageCount())
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FStore->Page(AIndex - 1);
}

std::vector<TkvDocItem*> TkvWordDocumentHandler::GetPageElements(int32_t AIndex) const {
  return Page(AIndex).RawElements;
}

}  // namespace vellumo::kvconv
