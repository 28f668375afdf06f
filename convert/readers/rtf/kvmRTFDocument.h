// The framework document class of ".rtf": it opens RTF files and saves any framework document
// as RTF. Opening: the converter takes it for RTF inputs that the rich-text road does not (an
// extension written otherwise than ".rtf", such as ".RTF"); it reads the file with the RTF
// handler, which lays every page out on load into its page store, and wraps each recorded
// page. Saving stands on the page analysis's RTF document (one writer for every road): pages
// of text positions (PDF pages) go through its analysis, pages of the Word model (DOCX, DOC,
// RTF) are copied as sections of paragraphs and tables, picture pages as one picture each.
#pragma once

#include <memory>
#include <vector>

#include "convert/analysis/rtf/kvmRTFDocument.h"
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

class TkvmRTFDocument : public TkvRTFDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvmRTFDocument();
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvPage* GetPage(int32_t Index) override;
  // Before a load the RTF handler's answer (one page); then the pages read.
  int32_t GetPageCount() override {
    return FPages.empty() ? FHandler->GetPageCount() : int32_t(FPages.size());
  }
  // Raises ExFileNotFound, ExFileOpenError, and a clear error for a file that does not
  // begin as RTF ("{\rtf").
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  const TkvWordDocumentInfo* GetWordDocumentInfo() const override {
    return FHandler->DocumentInfo();
  }
  TkvRTFDocumentHandler& RTFHandler() { return *FHandler; }
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;

 protected:
  // Pages of Word documents and pictures are copied as they are; the others go to the page
  // analysis.
  void AssignPage(TkvBaseDocument& SourceDocument, int32_t N, TkvPage& Page) override;

 private:
  std::unique_ptr<TkvRTFDocumentHandler> FHandler;
  std::vector<std::unique_ptr<TkvmRTFPage>> FPages;
  // The Word page assigned last (-1: none yet): the next one goes on from it.
  int32_t FLastWordPage = -1;
  // The pages being assigned, in order, and the place of the one assigned last: a Word page
  // after which the copy stops leaves out what the next page goes on with.
  TkvPageRange FRange;
  size_t FRangeAt = 0;
  // The number of pages of each source page's section (by page number, from 1), counted
  // when the first Word page is assigned: a section page count's result.
  std::vector<int32_t> FSectionPages;
  void Load(TStream& Stream);
};

// Registers the class for ".rtf" input and output (the lookup ignores the extension's case).
void RegisterRTFReaderDocument(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
