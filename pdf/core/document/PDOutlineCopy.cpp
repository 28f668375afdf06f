// Actions of outline items that a merge carries from a source document.
#include <string>
#include <unordered_map>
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
  for (const auto& [From, To] : Items) {
    if (!From || !To) continue;
    // Only an action: a dictionary that says its kind (a damaged file may point /A at
    // anything, a page among them).
    TkvPDDictionary* Action = PlainDict(From->LookUp("A"));
    TkvPDBaseObject* S = Action ? Action->LookUp("S") : nullptr;
    if (!S || !S->IsName()) continue;
    TkvPDObjectPtr Copy = Copier->DuplicateObject(From->LookupRefObj("A"));
    if (!Copy) continue;
    if (S->IsName("GoTo")) {
      TkvPDBaseObject* D = Action->LookUp("D");
      if (D && (D->IsName() || D->IsString())) {
        if (!Names) Names = std::make_unique<TNamedDests>(*SourceDoc.FCatalog);
        TkvPDBaseObject* Dest = Names->Find(D);
        TkvPDDictionary* Target = PlainDict(
            Copy->IsIndirectRef() ? FBaseDoc->GetObject(Copy->GetObjNumber()) : Copy.get());
        if (Dest && Target)
          if (TkvPDObjectPtr Explicit = Copier->DuplicateObject(Dest)) {
            kvSetEntry(Target, "D", std::move(Explicit));
            Target->SetIsChanged(true);
          }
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
