// The framework document class of RTF files read into the Word model: the converter takes it
// for RTF inputs that the rich-text road does not (an extension written otherwise than
// ".rtf", such as ".RTF"). It reads the file with the RTF handler, which lays every page out
// on load into its page store, and wraps each recorded page; it opens files but never saves them.
#pragma once

#include <memory>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/readers/common/kvmWordStorePage.h"
#include "convert/readers/rtf/kvmRTFParser.h"

namespace vellumo::kvconv {

// One laid-out page of the handler's page store, drawn through the framework canvas.
class TkvmRTFPage : public TkvmWordStorePage {
 public:
  using TkvmWordStorePage::TkvmWordStorePage;
};

class TkvmRTFDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvmRTFDocument();
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override { return int32_t(FPages.size()); }
  // Raises ExFileNotFound, ExFileOpenError, and a clear error for a file that does not
  // begin as RTF ("{\rtf").
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  void Assign(TkvBaseDocument&, const std::string&) override {}
  const TkvWordDocumentInfo* GetWordDocumentInfo() const override {
    return FHandler->DocumentInfo();
  }
  TkvRTFDocumentHandler& RTFHandler() { return *FHandler; }

 private:
  std::unique_ptr<TkvRTFDocumentHandler> FHandler;
  std::vector<std::unique_ptr<TkvmRTFPage>> FPages;
  void Load(TStream& Stream);
};

// Registers the class for ".rtf" input (the lookup ignores the extension's case). PDF to
// Word's output document has a registration of its own.
void RegisterRTFReaderDocument(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
