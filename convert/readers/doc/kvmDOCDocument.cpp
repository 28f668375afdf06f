/*
 * Opens a Word binary file as a framework document. Both load routes end in Load, which tests the
 * signature, hands the bytes to the handler for layout and then wraps each laid-out page. Those
 * pages draw on the handler's page store and pictures, so the handler has to outlive them.
 */
#include "convert/readers/doc/kvmDOCDocument.h"

#include "convert/core/framework/kvmPDFDocument.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateDOCDocument() { return std::make_unique<TkvmDOCDocument>(); }

}  // namespace

const TkvDocumentClassInfo TkvmDOCDocument::ClassInfo = {
    "TkvmDOCDocument", {ecOpen}, &CreateDOCDocument};

TkvmDOCDocument::TkvmDOCDocument() : FHandler(std::make_unique<TkvDOCDocumentHandler>(this)) {}

// Pages count from 1 here but from 0 in FPages, so GetPage(1) returns FPages[0]; outside the range
// the result is nullptr.
TkvPage* TkvmDOCDocument::GetPage(int32_t Index) {
  return Index >= 1 && Index <= GetPageCount() ? FPages[size_t(Index - 1)].get() : nullptr;
}

void TkvmDOCDocument::Load(std::string Bytes) {
  // The leading bytes confirm the format before the reader runs.
  if (!TCompoundFile::HasSignature(Bytes)) {
    const std::string Known = NotCompoundWordMessage(Bytes);
    throw EDOCReaderError(!Known.empty() ? Known
                                         : "The file is not a Word 97-2003 document (.doc): it is "
                                           "not a compound file");
  }
  // The old pages go before the handler loads anew, since they refer to its store; a rejected
  // signature leaves them in place.
  FPages.clear();
  FHandler->LoadDocumentFrom(std::move(Bytes));
  for (int32_t I = 0; I < FHandler->GetPageCount(); ++I)
    FPages.push_back(std::make_unique<TkvmDOCPage>(FHandler->PageStore(), I, &FHandler->Pictures()));
  FIsLoaded = true;
}

void TkvmDOCDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  Load(ReadWordInputFile(FileName));
}

void TkvmDOCDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  // With FreeStream set, the stream is deleted on every way out, a failed load included.
  std::unique_ptr<TStream> Owned(FreeStream ? Stream : nullptr);
  if (!Stream) throw EDOCReaderError("The file is not a Word 97-2003 document (.doc): no data");
  Load(ReadWholeStream(*Stream));
}

void RegisterDOCDocuments(TkvStaveloFramework& R) {
  R.RegisterDocument(&TkvmDOCDocument::ClassInfo, ".doc", "Word 97-2003 Document");
  R.RegisterDocument(&TkvmDOCDocument::ClassInfo, ".dot", "Word 97-2003 Template");
}

}  // namespace vellumo::kvconv
