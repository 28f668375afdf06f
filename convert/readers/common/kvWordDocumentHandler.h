// The frame every Word-family document handler (DOCX, DOC, RTF) loads through: it keeps the
// shared state of one load (mediator, table borders, sections, document information), lays
// the model out through a parser into the compact page store, one page recorded and freed
// at a time, and answers the page questions of the document classes. A format's handler
// reads its file into the model and hands over what it made; everything else is here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "convert/core/framework/kvClasses.h"
#include "convert/core/layout/kvWordPageStore.h"
#include "convert/core/word/kvWordDocument.h"
#include "convert/readers/common/kvmWordStorePage.h"

namespace vellumo::kvconv {

class TkvWordParser;

// Opens an input file for reading. Raises ExFileNotFound "File Not Found" for a missing
// path and ExFileOpenError "File Open error" for a directory or a file that cannot be read.
std::unique_ptr<TFileStream> OpenWordInputFile(const std::string& FileName);
// The whole file's bytes, with the same errors.
std::string ReadWordInputFile(const std::string& FileName);
// The bytes of a stream from its start to its end.
std::string ReadWholeStream(TStream& Stream);

class TkvWordDocumentHandler {
 public:
  // ADocument is the framework document the handler loads for (fields read its properties);
  // it may be null.
  explicit TkvWordDocumentHandler(TkvBaseDocumentHandler* ADocument);
  virtual ~TkvWordDocumentHandler();
  TkvWordDocumentHandler(const TkvWordDocumentHandler&) = delete;
  TkvWordDocumentHandler& operator=(const TkvWordDocumentHandler&) = delete;

  bool IsLoaded() const { return FIsLoaded; }
  int32_t GetPageCount() const { return FStore ? FStore->PageCount() : 0; }
  // Page AIndex (from 1) as recorded; raises EListError outside the pages.
  const TkvStoredPage& Page(int32_t AIndex) const;
  // The model items (paragraphs, tables) on page AIndex (from 1): a new list that does not
  // own them. Raises EListError outside the pages.
  std::vector<TkvDocItem*> GetPageElements(int32_t AIndex) const;
  // The recorded pages (nullptr before a load).
  const TkvWordPageStore* PageStore() const { return FStore.get(); }
  // The raster pictures the pages have drawn, each decoded once (emptied with the pages).
  TkvDecodedPictures& Pictures() const { return FPictures; }
  const std::vector<std::unique_ptr<TkvSection>>& Sections() const { return FSections; }
  // The document's properties (nullptr before a load).
  const TkvWordDocumentInfo* DocumentInfo() const { return FInfo.get(); }
  TkvDocumentMediator* Mediator() const { return FMediator.get(); }

 protected:
  // Frees the previous load (pages first, then the model, then the shared state) and gives
  // the next one a fresh mediator.
  void BeginLoad();
  // Frees everything a load made. A handler whose parser or package outlives the layout
  // calls it from its destructor before its own members go.
  void Reset();
  // Lays every page of AParser's model out into a new page store, then calls ATakeModel so
  // the handler takes over what the parser owns (sections, borders, information). On a
  // layout error the model is taken over as well (the pages may point into it), the pages
  // are freed and the error passes on. The engine lives only for this call. AModelRead,
  // when given, is called once the engine has the whole model and before the first page is
  // laid out: what the model was read from can be freed there.
  void LayOut(TkvWordParser& AParser, const std::function<void()>& ATakeModel,
              const std::function<void()>& AModelRead = nullptr);
  // Keeps a parser that owns the model (its sections and items) for as long as the pages.
  void KeepParser(std::unique_ptr<TkvWordParser> AParser);

  TkvBaseDocumentHandler* FDocument;
  // Destroyed in reverse order: pages, then the sections and their items, then a parser
  // that owns model items, then the shared state (styles, fonts, pictures) the items point
  // at, then the shared table borders.
  std::vector<std::unique_ptr<TkvBorder>> FBorderPool;
  std::unique_ptr<TkvDocumentMediator> FMediator;
  std::unique_ptr<TkvWordParser> FParser;
  std::vector<std::unique_ptr<TkvSection>> FSections;
  std::unique_ptr<TkvWordPageStore> FStore;
  std::unique_ptr<TkvWordDocumentInfo> FInfo;
  mutable TkvDecodedPictures FPictures;
  bool FIsLoaded = false;
};

}  // namespace vellumo::kvconv
