// A Word 97-2003 file read by the DOC parsers as the reader's tests need it: the compound
// file opened, the styles parsed into the mediator, the main document parser initialised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"

namespace vellumo::kvconv::docparse {

struct TDocParsed {
  explicit TDocParsed(const std::string& Bytes) : M(nullptr) {
    Root.CreateDocumentpart(Bytes);
    P = std::make_unique<TkvDOCParser>(Root, &M);
    auto* S = static_cast<TkvDOCStyleParser*>(P->GetStylesParser());
    S->GetEnumerator();
    for (auto& St : S->TakeStyles()) M.WordStyles->Add(std::move(St));
    Main = static_cast<TkvDOCMainDocumentParser*>(P->GetDocumentParser());
    Main->Initialize();
  }
  // The items of the whole main text; the caller owns them.
  std::vector<TkvDocItem*> MainItems() {
    return Main->BuildStoryItems(
        "MainDocument", 0, int64_t(Main->Stories->DocumentContent.at("MainDocument").size()));
  }
  // Each paragraph of the main text, in order, as Describe tells it.
  std::vector<std::string> DescribeParagraphs(
      const std::function<std::string(const TkvParagraph&)>& Describe) {
    const std::vector<TkvDocItem*> Items = MainItems();
    std::vector<std::string> Got;
    for (TkvDocItem* I : Items)
      if (auto* P = dynamic_cast<TkvParagraph*>(I)) Got.push_back(Describe(*P));
    for (TkvDocItem* I : Items) delete I;
    return Got;
  }
  TkvOLESSRoot Root;
  TkvDocumentMediator M;
  std::unique_ptr<TkvDOCParser> P;
  TkvDOCMainDocumentParser* Main = nullptr;
};

}  // namespace vellumo::kvconv::docparse
