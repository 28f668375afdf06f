// The body of a small DOCX package as the parsers give it, before layout changes anything.
#pragma once

#include <memory>
#include <vector>

#include "DocxBuilder.h"
#include "convert/readers/docx/kvDOCXDocumentHandler.h"
#include "convert/readers/docx/kvmDOCXParser.h"

namespace vellumo::kvconv::docxparse {

// Builds the package in memory, opens it and runs the main document parser, keeping the resulting
// items and sections for a test to inspect. The parser holds pointers to Package, Mediator and the
// caller's Pool, so Pool must outlive this object, and Parser is declared after the other two to
// be destroyed before them.
struct TParsedBody {
  TParsedBody(const vellumo::docxtest::TDocx& D, std::vector<std::unique_ptr<TkvBorder>>& Pool)
      : Mediator(nullptr) {
    TMemoryStream M;
    M.WriteString(D.Build());
    Package = std::make_unique<TkvDOCXPackage>(M, tfOpened);
    Parser = std::make_unique<TkvDOCXParser>(Package.get(), &Mediator, &Pool);
    Parser->MainDocumentParser()->Initialize();
    Parser->MainDocumentParser()->Sections();
    // The enumerator yields raw pointers, and Items takes ownership of each.
    for (TkvDocItem* I : Parser->MainDocumentParser()->GetEnumerator()) Items.emplace_back(I);
    Sections = Parser->MainDocumentParser()->TakeSections();
  }
  TkvDocumentMediator Mediator;
  std::unique_ptr<TkvDOCXPackage> Package;
  std::unique_ptr<TkvDOCXParser> Parser;
  std::vector<std::unique_ptr<TkvSection>> Sections;
  std::vector<std::unique_ptr<TkvDocItem>> Items;
};

}  // namespace vellumo::kvconv::docxparse
