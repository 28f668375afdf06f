// The framework document class of Word 97-2003 files (".doc", ".dot"): the converter and
// the viewer open them through it. It reads the file with the DOC handler, which lays the
// pages out on load into its page store, and wraps each recorded page; it opens files but
// never saves them.
#pragma once

#include <memory>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/common/kvmWordStorePage.h"
#include "convert/readers/doc/kvDOCParser.h"

namespace vellumo::kvconv {

// Page AIndex (from 0) of the handler's page store: it plays the page's recorded picture.
class TkvmDOCPage : public TkvmWordStorePage {
 public:
  using TkvmWordStorePage::TkvmWordStorePage;
};

class TkvmDOCDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvmDOCDocument();
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return int32_t(FPages.size()); }
  // Raises ExFileNotFound, ExFileOpenError, EDOCReaderError for a file that is not a Word
  // 97-2003 document, and the reader's errors for a damaged one.
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  void Assign(TkvBaseDocument&, const std::string&) override {}
  const TkvWordDocumentInfo* GetWordDocumentInfo() const override {
    return FHandler->DocumentInfo();
  }
  TkvDOCDocumentHandler& DOCHandler() { return *FHandler; }

 private:
  std::unique_ptr<TkvDOCDocumentHandler> FHandler;
  std::vector<std::unique_ptr<TkvmDOCPage>> FPages;
  // Takes the file's bytes: the handler frees them once it has read the streams.
  void Load(std::string Bytes);
};

// Registers the class for ".doc" and ".dot".
void RegisterDOCDocuments(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
