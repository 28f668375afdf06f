/*
 * Reads RTF input into sections and passes them to the shared Word layout. A load wraps the stream
 * in a package, builds a parser around it and starts the layout. Sections must run first, because
 * it creates the tag handler that the item list and the taken results come from.
 */
#include "convert/readers/rtf/kvmRTFParser.h"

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
  // The sections stay owned here, and the returned list holds bare pointers to them. TakeSections
  // moves only the owners, so those pointers last as long as the new owner keeps the sections.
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

void TkvRTFDocumentHandler::LoadDocument(TStream& Stream) {
  BeginLoad();
  TkvRTFPackage Package(Stream);
  TkvRTFParser Parser(&Package, FMediator.get());
  TkvRTFMainDocumentParser* Main = Parser.MainDocumentParser();
  // Parser and Package are locals that end with this call, so what must outlive them is moved into
  // the handler's own members.
  LayOut(Parser, [&] {
    FSections = Main->TakeSections();
    if (TkvRTFTagHandler* H = Main->TagHandler()) {
      FInfo = H->TakeDocumentInfo();
      FBorderPool = H->TakeBorders();
    }
  });
}

void TkvRTFDocumentHandler::LoadDocument(const std::string& FileName) {
  // Opening comes first: if it raises, FFileName keeps its former value.
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  FFileName = FileName;
  LoadDocument(*F);
}

}  // namespace vellumo::kvconv
