/*
 * Loads a PDF by wrapping the whole platform stream in one kit stream and building a
 * cross-reference table over it. LoadFromFile ends in LoadFromStream, so both share the size check
 * and table building. Fetch and GetTrailer go through that table and return nullptr until a load
 * has created it.
 */
#include "pdf/core/objects/PDReader.h"

#include <filesystem>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/FileStream.h"
#include "pdf/core/syntax/PDXRef.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo {

TkvPDReader::TkvPDReader(TkvPDBaseDoc* ParentDoc) : FParentDoc(ParentDoc) {}

TkvPDReader::~TkvPDReader() {
  // The table was built over FStream, so it goes before the stream reference is released.
  FXRef.reset();
  ReleaseStream(FStream);
}

void TkvPDReader::LoadFromFile(const std::string& Filename) {
  std::error_code Ec;
  if (Filename.empty() || !std::filesystem::is_regular_file(Filename, Ec)) throw ExFileNotFound();
  // Opened into a local first, so a failed open leaves the document loaded before in place.
  std::unique_ptr<TStream> File;
  try {
    File = std::make_unique<TFileStream>(Filename, fmOpenRead);
  } catch (const Exception&) {
    throw ExFileOpenError();
  }
  FXRef.reset();
  ReleaseStream(FStream);
  FOwnedFile = std::move(File);
  LoadFromStream(FOwnedFile.get());
}

void TkvPDReader::LoadFromStream(TStream* Stream) {
  if (!Stream) throw ExInvalidStream();
  FXRef.reset();
  ReleaseStream(FStream);
  FFile = Stream;
  const int64_t Size = Stream->GetSize();
  // Offsets are 32-bit throughout the kit.
  if (Size > INT32_MAX) throw ExInvalidPDFFile();
  FStream = new TkvFileStream(Stream, 0, static_cast<int32_t>(Size), false);
  FXRef = std::make_unique<TkvPDXRef>(FParentDoc, FStream);
  FXRef->GenerateTable();
}

TkvPDObjectPtr TkvPDReader::Fetch(uint32_t ObjectNumber) {
  if (!FXRef) return nullptr;
  // Counts requests, so a number that ends in nullptr is counted too.
  ++FFetchCount;
  TkvPDObjectPtr R = FXRef->Fetch(ObjectNumber);
  if (!R || R->IsError()) return nullptr;
  R->SetIsWritten(false);
  return R;
}

std::unique_ptr<TkvPDDictionary> TkvPDReader::GetTrailer() {
  if (!FXRef || !FXRef->GetTrailorDict()) return nullptr;
  return std::unique_ptr<TkvPDDictionary>(
      static_cast<TkvPDDictionary*>(FXRef->GetTrailorDict()->Clone().release()));
}

}  // namespace vellumo
