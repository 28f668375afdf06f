// Loads a DOCX file into the Word model and lays it out: opens the package, runs the
// parsers into the document's shared state, and keeps the sections (which own the body
// items the pages show) and the pages, each recorded into the page store as it was made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/readers/common/kvWordDocumentHandler.h"

namespace vellumo::kvconv {

class TkvDOCXDocumentHandler : public TkvWordDocumentHandler {
 public:
  // ADocument is the framework document the handler loads for (fields read its properties).
  explicit TkvDOCXDocumentHandler(TkvBaseDocumentHandler* ADocument)
      : TkvWordDocumentHandler(ADocument) {}

  // Reads the whole stream (the caller may free it afterwards). Raises ExInvalidPackage for
  // data that is not a DOCX package, ExkvException when it has no main document.
  void LoadDocument(TStream& Stream);
  // Raises ExFileNotFound "File Not Found" and ExFileOpenError "File Open error".
  void LoadDocument(const std::string& FileName);

  // An A4 portrait page in pixels; the document sizes its pages from the laid-out ones.
  TkvPageSize GetPageSize() const { return TkvPageSize{1122, 794}; }
};

}  // namespace vellumo::kvconv
