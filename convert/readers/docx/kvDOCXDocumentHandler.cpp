#include "convert/readers/docx/kvDOCXDocumentHandler.h"

#include "convert/readers/docx/kvmDOCXParser.h"

namespace vellumo::kvconv {

void TkvDOCXDocumentHandler::LoadDocument(TStream& Stream) {
  BeginLoad();
  TkvDOCXPackage Package(Stream, tfOpened);
  std::unique_ptr<TMemoryStream> Part = Package.GetMainDocumentStream();
  if (!Part || Part->GetSize() == 0)
    throw ExkvException("Invalid DOCX document: the package has no main document part");
  auto Parser = std::make_unique<TkvDOCXParser>(&Package, FMediator.get(), &FBorderPool);
  TkvDOCXMainDocumentParser* Main = Parser->MainDocumentParser();
  Main->UseMainDocumentStream(std::move(Part));
  Main->Initialize();
  FInfo = std::move(Main->DocumentInfo);
  // The parsed XML of the parts is freed once the model is read from it, before the pages
  // are laid out: a long document's tree is larger than its model.
  LayOut(
      *Parser, [&] { FSections = Main->TakeSections(); }, [&] { Main->ReleaseParsedParts(); });
}

void TkvDOCXDocumentHandler::LoadDocument(const std::string& FileName) {
  std::unique_ptr<TFileStream> F = OpenWordInputFile(FileName);
  LoadDocument(*F);
}

}  // namespace vellumo::kvconv
