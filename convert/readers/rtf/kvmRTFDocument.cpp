#include "convert/readers/rtf/kvmRTFDocument.h"

#include <cstring>

#include "convert/core/framework/kvmPDFDocument.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateRTFDocument() { return std::make_unique<TkvmRTFDocument>(); }

}  // namespace

const TkvDocumentClassInfo TkvmRTFDocument::ClassInfo = {
    "TkvmRTFDocument", {ecOpen}, &CreateRTFDocument};

TkvmRTFDocument::TkvmRTFDocument() : FHandler(std::make_unique<TkvRTFDocumentHandler>(this)) {}

TkvPage* TkvmRTFDocument::GetPage(int32_t Index) {
  return Index >= 1 && Index <= GetPageCount() ? FPages[size_t(Index - 1)].get() : nullptr;
}

void TkvmRTFDocument::Load(TStream& Stream) {
  // The leading bytes confirm the format before the reader runs.
  char Head[5] = {};
  Stream.Seek(0, soBeginning);
  if (Stream.Read(Head, 5) != 5 || std::memcmp(Head, "{\\rtf", 5) != 0)
    throw Exception(
        "The file is not a Rich Text Format document (.rtf): it does not begin with "
        "\"{\\rtf\"");
  Stream.Seek(0, soBeginning);
  FPages.clear();
  FHandler->LoadDocument(Stream);
  for (int32_t I = 0; I < FHandler->GetPageCount(); ++I)
    FPages.push_back(std::make_unique<TkvmRTFPage>(FHandler->PageStore(), I));
  FIsLoaded = true;
}

void TkvmRTFDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  Load(*F);
}

void TkvmRTFDocument::LoadFromStream(TStream* Stream, const std::string&, bool FreeStream) {
  std::unique_ptr<TStream> Owned(FreeStream ? Stream : nullptr);
  if (!Stream) throw Exception("The file is not a Rich Text Format document (.rtf): no data");
  Load(*Stream);
}

void RegisterRTFReaderDocument(TkvStaveloFramework& R) {
  R.RegisterDocument(&TkvmRTFDocument::ClassInfo, ".rtf", "Rich Text Format");
}

}  // namespace vellumo::kvconv
