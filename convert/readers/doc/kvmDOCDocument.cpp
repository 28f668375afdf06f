#include "convert/readers/doc/kvmDOCDocument.h"

#include <filesystem>
#include <fstream>

#include "convert/core/framework/kvmPDFDocument.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateDOCDocument() { return std::make_unique<TkvmDOCDocument>(); }

}  // namespace

const TkvDocumentClassInfo TkvmDOCDocument::ClassInfo = {
    "TkvmDOCDocument", {ecOpen}, &CreateDOCDocument};

void TkvmDOCPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                       int32_t) {
  FStore->DrawPage(FIndex, ACanvas, AWidth, AHeight);
}

TkvmDOCDocument::TkvmDOCDocument() : FHandler(std::make_unique<TkvDOCDocumentHandler>(this)) {}

TkvPage* TkvmDOCDocument::GetPage(int32_t Index) {
  return Index >= 1 && Index <= GetPageCount() ? FPages[size_t(Index - 1)].get() : nullptr;
}

void TkvmDOCDocument::Load(std::string_view Bytes) {
  // The leading bytes confirm the format before the reader runs.
  if (!TCompoundFile::HasSignature(Bytes))
    throw EDOCReaderError(
        "The file is not a Word 97-2003 document (.doc): it is not a compound file");
  FPages.clear();
  FHandler->LoadDocument(Bytes);
  for (int32_t I = 0; I < FHandler->GetPageCount(); ++I)
    FPages.push_back(std::make_unique<TkvmDOCPage>(FHandler->PageStore(), I));
  FIsLoaded = true;
}

void TkvmDOCDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  std::error_code E;
  if (!std::filesystem::exists(FileName, E)) throw ExFileNotFound();
  std::ifstream In(FileName, std::ios::binary);
  if (!In) throw ExFileOpenError();
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad()) throw ExFileOpenError();
  Load(Bytes);
}

void TkvmDOCDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  std::unique_ptr<TStream> Owned(FreeStream ? Stream : nullptr);
  if (!Stream) throw EDOCReaderError("The file is not a Word 97-2003 document (.doc): no data");
  std::string Bytes(size_t(Stream->GetSize()), '\0');
  Stream->Seek(0, soBeginning);
  Bytes.resize(size_t(Stream->Read(Bytes.data(), int64_t(Bytes.size()))));
  Load(Bytes);
}

void RegisterDOCDocuments(TkvStaveloFramework& R) {
  R.RegisterDocument(&TkvmDOCDocument::ClassInfo, ".doc", "Word 97-2003 Document");
  R.RegisterDocument(&TkvmDOCDocument::ClassInfo, ".dot", "Word 97-2003 Template");
}

}  // namespace vellumo::kvconv
