// TkvPDFDFDocument: writes the form data of a PDF document (the names and
// values of its form fields) as an FDF file: a header, one object holding the
// FDF dictionary (Fields, Version, F, UF), a trailer and %%EOF. Push buttons
// carry no data and signature fields give their name only.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDDocument;

class TkvPDFDFDocument {
 public:
  // Writes into AStream (owned when AIsOwned).
  TkvPDFDFDocument(TkvPDDocument* AParentDoc, TStream* AStream, bool AIsOwned);
  // Writes a new file of that name (replacing one).
  TkvPDFDFDocument(TkvPDDocument* AParentDoc, const std::string& AFDFDocumentPath);
  ~TkvPDFDFDocument();
  TkvPDFDFDocument(const TkvPDFDFDocument&) = delete;
  TkvPDFDFDocument& operator=(const TkvPDFDFDocument&) = delete;

  // Writes the whole FDF; true. ExFileCreateError ("Error occured when
  // creating the File" and the system's message) when the file cannot be made.
  bool ExportToFDFDocument();
  // The FDF text of a document's fields (what ExportToFDFDocument writes).
  std::string Build();

 private:
  TkvPDDocument* FParentDoc;
  TStream* FStream = nullptr;
  bool FOwned = false;
  std::string FPath;
};

}  // namespace vellumo
