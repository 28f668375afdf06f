#include "convert/readers/rtf/kvmRTFParser.h"

#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/core/layout/kvWordLayoutManager.h"

namespace vellumo::kvconv {

TkvRTFMainDocumentParser::TkvRTFMainDocumentParser(TkvRTFPackage* APackage,
                                                   TkvDocumentMediator* AMediator)
    : FPackage(APackage), FMediator(AMediator) {}

std::unique_ptr<std::vector<TkvSection*>> TkvRTFMainDocumentParser::Sections() {
  FTagHandler = std::make_unique<TkvRTFTagHandler>(FMediator);
  if (FPackage && FPackage->Stream()) {
    TkvRTFTokenizer Tokenizer(*FPackage->Stream());
    FTagHandler->StartParsing(Tokenizer);
  } else {
    TMemoryStream Empty;
    TkvRTFTokenizer Tokenizer(Empty);
    FTagHandler->StartParsing(Tokenizer);
  }
  FSections = FTagHandler->TakeSections();
  auto L = std::make_unique<std::vector<TkvSection*>>();
  for (auto& S : FSections) L->push_back(S.get());
  return L;
}

std::vector<TkvDocItem*> TkvRTFMainDocumentParser::GetEnumerator() {
  if (!FTagHandler) return {};
  // The layout hands every item to a section, which frees it from then on.
  FTagHandler->ReleaseElements();
  return FTagHandler->Elements();
}

std::vector<std::unique_ptr<TkvSection>> TkvRTFMainDocumentParser::TakeSections() {
  return std::move(FSections);
}

TkvRTFParser::TkvRTFParser(TkvRTFPackage* APackage, TkvDocumentMediator* AMediator)
    : TkvWordParser(AMediator),
      FDocumentParser(std::make_unique<TkvRTFMainDocumentParser>(APackage, AMediator)) {}

TkvRTFDocumentHandler::TkvRTFDocumentHandler(TkvBaseDocumentHandler* ADocument)
    : FDocument(ADocument), FMediator(std::make_unique<TkvDocumentMediator>(ADocument)) {}

TkvRTFDocumentHandler::~TkvRTFDocumentHandler() { Reset(); }

void TkvRTFDocumentHandler::Reset() {
  FPages.clear();
  FSections.clear();
  FMediator.reset();
  FBorderPool.clear();
  FInfo.reset();
}

void TkvRTFDocumentHandler::LoadDocument(TStream& Stream) {
  Reset();
  FMediator = std::make_unique<TkvDocumentMediator>(FDocument);
  FIsLoaded = false;
  TkvRTFPackage Package(Stream);
  TkvRTFParser Parser(&Package, FMediator.get());
  TkvRTFMainDocumentParser* Main = Parser.MainDocumentParser();
  auto Keep = [&] {
    FSections = Main->TakeSections();
    if (TkvRTFTagHandler* H = Main->TagHandler()) {
      FInfo = H->TakeDocumentInfo();
      FBorderPool = H->TakeBorders();
    }
  };
  {
    TkvWordLayoutEngine Engine(&Parser);
    try {
      while (std::unique_ptr<TkvWordPage> P = Engine.GetNextPage()) FPages.push_back(std::move(P));
    } catch (...) {
      // The sections own the items the pages show: keep them past the pages' end.
      Keep();
      FPages.clear();
      throw;
    }
  }
  Keep();
  FIsLoaded = true;
}

void TkvRTFDocumentHandler::LoadDocument(const std::string& FileName) {
  std::error_code Ec;
  if (!std::filesystem::exists(FileName, Ec)) throw ExFileNotFound();
  if (std::filesystem::is_directory(FileName, Ec)) throw ExFileOpenError();
  std::unique_ptr<TFileStream> F;
  try {
    F = std::make_unique<TFileStream>(FileName, fmOpenRead);
  } catch (const EFOpenError&) {
    throw ExFileOpenError();
  }
  FFileName = FileName;
  LoadDocument(*F);
}

TkvWordPage* TkvRTFDocumentHandler::Page(int32_t AIndex) const {
  if (AIndex < 1 || AIndex > static_cast<int32_t>(FPages.size()))
    throw EListError("List index out of bounds (" + std::to_string(AIndex) + ")");
  return FPages[static_cast<size_t>(AIndex - 1)].get();
}

std::vector<TkvDocItem*> TkvRTFDocumentHandler::GetPageElements(int32_t AIndex) const {
  return Page(AIndex)->GetPageElements();
}

}  // namespace vellumo::kvconv
