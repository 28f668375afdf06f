// Actions of outline items that a merge carries from a source document.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDBaseDoc.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/PDPageCopy.h"
#include "pdf/page/PDPageImport.h"

namespace vellumo {

namespace {

// Actions followed along one /Next chain at most (a damaged chain may loop or fan out).
constexpr size_t kMaxChain = 256;

TkvPDDictionary* PlainDict(TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

// The named destinations of a document by name, each kind apart: keys of the
// Dests dictionary (which name objects call) and of the Names tree (which
// strings call).
struct TNamedDests {
  std::unordered_map<std::string, TkvPDBaseObject*> ByName, ByString;

  explicit TNamedDests(TkvPDCatalog& Catalog) {
    for (const TkvPDNamedDestination& N : Catalog.GetNamedDestinations())
      (N.InNameTree ? ByString : ByName).emplace(N.Name, N.Dest);
  }
  // The destination array a /D or /Dest value names; nullptr for what names
  // nothing (an explicit array included). A file that calls a tree name with
  // a name object, or the other way round, is still understood.
  TkvPDBaseObject* Find(const TkvPDBaseObject* V) const {
    if (!V) return nullptr;
    const bool IsName = V->IsName();
    if (!IsName && !V->IsString()) return nullptr;
    std::string Key;
    if (IsName) {
      Key = static_cast<const TkvPDName*>(V)->GetValue();
    } else {
      const auto* S = static_cast<const TkvPDString*>(V);
      Key = S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
    }
    const auto& First = IsName ? ByName : ByString;
    const auto& Second = IsName ? ByString : ByName;
    if (auto It = First.find(Key); It != First.end()) return It->second;
    if (auto It = Second.find(Key); It != Second.end()) return It->second;
    return nullptr;
  }
};

}  // namespace

void TkvPDDocument::CopyOutlineActions(
    TkvPDDocument& SourceDoc,
    const std::vector<std::pair<TkvPDDictionary*, TkvPDDictionary*>>& Items) {
  if (Items.empty() || &SourceDoc == this || !SourceDoc.FCatalog || !FBaseDoc) return;
  TkvPDPageImporter* Imp = Importer();
  TkvPDPageCopier* Copier = Imp ? Imp->CopierFor(SourceDoc.Parts()) : nullptr;
  if (!Copier) return;
  std::unique_ptr<TNamedDests> Names;  // read at the first named go-to
  // An object of the copy: a reference is followed in this document.
  auto InTarget = [this](TkvPDBaseObject* O) -> TkvPDBaseObject* {
    return O && O->IsIndirectRef() ? FBaseDoc->GetObject(O->GetObjNumber()) : O;
  };
  for (const auto& [From, To] : Items) {
    if (!From || !To) continue;
    // Only an action: a dictionary that says its kind (a damaged file may point /A at
    // anything, a page among them).
    TkvPDDictionary* Action = PlainDict(From->LookUp("A"));
    TkvPDBaseObject* S = Action ? Action->LookUp("S") : nullptr;
    if (!S || !S->IsName()) continue;
    TkvPDObjectPtr Copy = Copier->DuplicateObject(From->LookupRefObj("A"));
    if (!Copy) continue;
    // The go-tos of the action and of its /Next chain that name their destination get
    // the explicit array; the copy has the source's shape, so both are walked together.
    std::vector<std::pair<TkvPDDictionary*, TkvPDDictionary*>> Chain = {
        {Action, PlainDict(InTarget(Copy.get()))}};
    std::unordered_set<const TkvPDDictionary*> Seen;
    while (!Chain.empty() && Seen.size() < kMaxChain) {
      const auto [Src, Dst] = Chain.back();
      Chain.pop_back();
      if (!Src || !Dst || !Seen.insert(Src).second) continue;
      TkvPDBaseObject* Kind = Src->LookUp("S");
      TkvPDBaseObject* D = Src->LookUp("D");
      if (Kind && Kind->IsName("GoTo") && D && (D->IsName() || D->IsString())) {
        if (!Names) Names = std::make_unique<TNamedDests>(*SourceDoc.FCatalog);
        if (TkvPDBaseObject* Dest = Names->Find(D))
          if (TkvPDObjectPtr Explicit = Copier->DuplicateObject(Dest)) {
            kvSetEntry(Dst, "D", std::move(Explicit));
            Dst->SetIsChanged(true);
          }
      }
      TkvPDBaseObject* SrcNext = Src->LookUp("Next");
      TkvPDBaseObject* DstNext = InTarget(Dst->LookupRefObj("Next"));
      if (!SrcNext || !DstNext) continue;
      if (SrcNext->IsArray() && DstNext->IsArray()) {
        auto* SA = static_cast<TkvPDArray*>(SrcNext);
        auto* DA = static_cast<TkvPDArray*>(DstNext);
        for (int32_t I = std::min(SA->GetLength(), DA->GetLength()) - 1; I >= 0; --I)
          Chain.emplace_back(PlainDict(SA->Get(I)), PlainDict(InTarget(DA->GetRefObj(I))));
      } else {
        Chain.emplace_back(PlainDict(SrcNext), PlainDict(DstNext));
      }
    }
    To->Remove("Dest");
    kvSetEntry(To, "A", std::move(Copy));
    To->SetIsChanged(true);
  }
  // References to pages not copied yet are settled (or their entries dropped).
  Imp->Finish();
}

}  // namespace vellumo
