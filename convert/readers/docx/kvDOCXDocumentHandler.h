// Loads a DOCX file into the Word model and lays it out: opens the package, runs the
// parsers into the document's shared state, and keeps the sections (which own the body
// items the pages show) and the pages, each recorded into the page store as it was made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvClasses.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/core/word/kvWordDocument.h"

namespace vellumo::kvconv {

class TkvDOCXDocumentHandler {
 public:
  // ADocument is the framework document the handler loads for (fields read its properties).
  explicit TkvDOCXDocumentHandler(TkvBaseDocumentHandler* ADocument);
  ~TkvDOCXDocumentHandler();
  TkvDOCXDocumentHandler(const TkvDOCXDocumentHandler&) = delete;
  TkvDOCXDocumentHandler& operator=(const TkvDOCXDocumentHandler&) = delete;

  // Reads the whole stream (the caller may free it afterwards). Raises ExInvalidPackage for
  // data that is not a DOCX package, ExkvException when it has no main document.
  void LoadDocument(TStream& Stream);
  // Raises ExFileNotFound "File Not Found" and ExFileOpenError "File Open error".
  void LoadDocument(const std::string& FileName);

  bool IsLoaded() const { return FIsLoaded; }
  int32_t GetPageCount() const { return FStore ? FStore->PageCount() : 0; }
  // The model items (paragraphs, tables) on page AIndex (from 1); raises EListError outside
  // the pages.
  std::vector<TkvDocItem*> GetPageElements(int32_t AIndex) const;
  // Page AIndex (from 1) as recorded; raises EListError outside the pages.
  const TkvStoredPage& Page(int32_t AIndex) const;
  // The recorded pages (nullptr before a load).
  const TkvWordPageStore* PageStore() const { return FStore.get(); }
  // An A4 portrait page in pixels; the document sizes its pages from the laid-out ones.
  TkvPageSize GetPageSize() const { return TkvPageSize{1122, 794}; }
  const std::vector<std::unique_ptr<TkvSection>>& Sections() const { return FSections; }
  const TkvWordDocumentInfo* DocumentInfo() const { return FInfo.get(); }
  TkvDocumentMediator* Mediator() const { return FMediator.get(); }

 private:
  void Reset();
  TkvBaseDocumentHandler* FDocument;
  // Destroyed in reverse order: pages, then the sections and their items, then the shared
  // state (styles, fonts, pictures) the items point at, then the shared table borders.
  std::vector<std::unique_ptr<TkvBorder>> FBorderPool;
  std::unique_ptr<TkvDocumentMediator> FMediator;
  std::vector<std::unique_ptr<TkvSection>> FSections;
  std::unique_ptr<TkvWordPageStore> FStore;
  std::unique_ptr<TkvWordDocumentInfo> FInfo;
  bool FIsLoaded = false;
};

}  // namespace vellumo::kvconv
