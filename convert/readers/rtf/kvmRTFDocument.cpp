#include "convert/readers/rtf/kvmRTFDocument.h"

#include <cstring>
#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/layout/kvWordLayoutManager.h"

namespace vellumo::kvconv {

namespace {

std::unique_ptr<TkvBaseDocument> CreateRTFDocument() { return std::make_unique<TkvmRTFDocument>(); }

}  // namespace

const TkvDocumentClassInfo TkvmRTFDocument::ClassInfo = {
    "TkvmRTFDocument", {ecOpen}, &CreateRTFDocument};

void TkvmRTFPage::Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t, int32_t,
                       int32_t) {
  DrawWordPage(*FPage, ACanvas, AWidth, AHeight);
}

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
  for (const auto& P : FHandler->Pages()) FPages.push_back(std::make_unique<TkvmRTFPage>(P.get()));
  FIsLoaded = true;
}

void TkvmRTFDocument::LoadFromFile(const std::string& FileName, const std::string&) {
  std::error_code E;
  if (!std::filesystem::exists(FileName, E)) throw ExFileNotFound();
  if (std::filesystem::is_directory(FileName, E)) throw ExFileOpenError();
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const EFOpenError&) {
    throw ExFileOpenError();
  }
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
