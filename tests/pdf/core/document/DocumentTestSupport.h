// An in-memory document for the catalog and page-tree tests: objects parsed
// from text under the numbers given, and new objects numbered after them.
#pragma once

#include <string>

#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/ObjectTestSupport.h"

namespace vellumo::testing {

class StoreDoc : public TestDoc, public TkvPDObjectStore {
 public:
  uint32_t Last = 0;
  TestXRef XRef;
  StoreDoc() { XRef.Doc = this; }

  uint32_t NewObjectNumber() override { return ++Last; }
  void AddToCollection(TkvPDObjectPtr Value) override { Put(std::move(Value)); }

  // Object N parsed from Text (with streams).
  TkvPDBaseObject* Obj(uint32_t N, const std::string& Text) {
    auto P = NewParser(Text, &XRef, true);
    TkvPDObjectPtr O = P->GetObject();
    O->SetObjNumber(N);
    O->SetGenNumber(0);
    if (O->IsStream()) {
      // The data moves into memory of its own: the parser's stream goes away.
      auto* S = static_cast<TkvPDStream*>(O.get());
      std::string Data = S->ReadAll();
      auto Dict = std::unique_ptr<TkvPDDictionary>(
          static_cast<TkvPDDictionary*>(S->GetDict()->Clone().release()));
      Dict->SetObjNumber(N);
      Dict->SetGenNumber(0);
      O = std::make_unique<TkvPDStream>(NewMemStream(Data), std::move(Dict), N, 0);
    }
    if (N > Last) Last = N;
    return Put(std::move(O));
  }
  TkvPDDictionary* Dict(uint32_t N) {
    TkvPDBaseObject* O = GetObject(N);
    return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
  }
};

}  // namespace vellumo::testing
