// The RTF reader behind the Word parser interface, and the document handler that loads an
// RTF file or stream and lays it out into Word pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/rtf/kvRTFTagHandlers.h"

namespace vellumo::kvconv {

// The input of one load (the stream is not owned).
class TkvRTFPackage {
 public:
  explicit TkvRTFPackage(TStream& AStream) : FStream(&AStream) {}
  TStream* Stream() const { return FStream; }

 private:
  TStream* FStream;
};

class TkvRTFParser;

class TkvRTFMainDocumentParser : public TkvMainDocumentParser {
 public:
  TkvRTFMainDocumentParser(TkvRTFPackage* APackage, TkvDocumentMediator* AMediator);
  // Reads the whole stream; the sections stay with this parser until TakeSections.
  std::unique_ptr<std::vector<TkvSection*>> Sections() override;
  // The body's top-level items, valid after Sections; the caller's sections take them.
  std::vector<TkvDocItem*> GetEnumerator() override;
  std::unique_ptr<std::vector<TkvDocItem*>> Paragraphs() override { return nullptr; }
  TkvRTFTagHandler* TagHandler() const { return FTagHandler.get(); }
  std::vector<std::unique_ptr<TkvSection>> TakeSections();

 private:
  TkvRTFPackage* FPackage;
  TkvDocumentMediator* FMediator;
  std::unique_ptr<TkvRTFTagHandler> FTagHandler;
  std::vector<std::unique_ptr<TkvSection>> FSections;
};

class TkvRTFParser : public TkvWordParser {
 public:
  TkvRTFParser(TkvRTFPackage* APackage, TkvDocumentMediator* AMediator);
  TkvMainDocumentParser* GetDocumentParser() override { return FDocumentParser.get(); }
  TkvStyleParser* GetStylesParser() override { return nullptr; }
  TkvNumberParser* GetNumberParser() override { return nullptr; }
  TkvThemeParser* GetThemeParser() override { return nullptr; }
  TkvSettingsParser* GetSettingsParser() override { return nullptr; }
  TkvRTFMainDocumentParser* MainDocumentParser() const { return FDocumentParser.get(); }

 private:
  std::unique_ptr<TkvRTFMainDocumentParser> FDocumentParser;
};

class TkvRTFDocumentHandler {
 public:
  explicit TkvRTFDocumentHandler(TkvBaseDocumentHandler* ADocument);
  ~TkvRTFDocumentHandler();
  TkvRTFDocumentHandler(const TkvRTFDocumentHandler&) = delete;
  TkvRTFDocumentHandler& operator=(const TkvRTFDocumentHandler&) = delete;

  // Reads the stream from its position to its end and lays every page out.
  void LoadDocument(TStream& Stream);
  // Raises ExFileNotFound "File Not Found" and ExFileOpenError "File Open error".
  void LoadDocument(const std::string& FileName);

  bool IsLoaded() const { return FIsLoaded; }
  // The laid-out pages; 1 when nothing has been loaded.
  int32_t GetPageCount() const {
    return FIsLoaded || !FPages.empty() ? static_cast<int32_t>(FPages.size()) : 1;
  }
  // The painted items of page AIndex (from 1), which stay the page's; raises EListError
  // outside the pages.
  std::vector<TkvDocItem*> GetPageElements(int32_t AIndex) const;
  TkvWordPage* Page(int32_t AIndex) const;
  const std::vector<std::unique_ptr<TkvWordPage>>& Pages() const { return FPages; }
  TkvPageSize GetPageSize() const { return TkvPageSize{400, 200}; }
  const std::vector<std::unique_ptr<TkvSection>>& Sections() const { return FSections; }
  const TkvWordDocumentInfo* DocumentInfo() const { return FInfo.get(); }
  TkvDocumentMediator* Mediator() const { return FMediator.get(); }
  const std::string& FileName() const { return FFileName; }

 private:
  void Reset();
  TkvBaseDocumentHandler* FDocument;
  std::string FFileName;
  // Destroyed in reverse order: pages, then the sections and their items, then the shared
  // state (pictures, fonts) the items point at, then the table borders.
  std::vector<std::unique_ptr<TkvBorder>> FBorderPool;
  std::unique_ptr<TkvDocumentMediator> FMediator;
  std::vector<std::unique_ptr<TkvSection>> FSections;
  std::vector<std::unique_ptr<TkvWordPage>> FPages;
  std::unique_ptr<TkvWordDocumentInfo> FInfo;
  bool FIsLoaded = false;
};

}  // namespace vellumo::kvconv
