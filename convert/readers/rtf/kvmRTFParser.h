// The RTF reader behind the Word parser interface, and the document handler that loads an
// RTF file or stream and lays it out into Word pages.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/layout/kvmWordParser.h"
#include "convert/readers/common/kvWordDocumentHandler.h"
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

class TkvRTFDocumentHandler : public TkvWordDocumentHandler {
 public:
  explicit TkvRTFDocumentHandler(TkvBaseDocumentHandler* ADocument)
      : TkvWordDocumentHandler(ADocument) {}

  // Reads the stream from its position to its end and lays every page out.
  void LoadDocument(TStream& Stream);
  // Raises ExFileNotFound "File Not Found" and ExFileOpenError "File Open error".
  void LoadDocument(const std::string& FileName);

  // The laid-out pages; 1 when nothing has been loaded.
  int32_t GetPageCount() const {
    return FIsLoaded || PageStore() ? TkvWordDocumentHandler::GetPageCount() : 1;
  }
  TkvPageSize GetPageSize() const { return TkvPageSize{400, 200}; }
  const std::string& FileName() const { return FFileName; }

 private:
  std::string FFileName;
};

}  // namespace vellumo::kvconv
