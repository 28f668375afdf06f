// What a document keeps of pages it no longer has. The writer writes every
// object the catalog reaches, so a deleted page whose outline item, named
// destination or link still names it would be written with its content:
// ForgetRemovedPages cuts those paths.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

namespace {

using TNumbers = std::unordered_set<uint32_t>;

// Outline trees nested deeper than this are left as they are below it.
constexpr int kMaxOutlineDepth = 256;
// Form field trees likewise.
constexpr int kMaxFieldDepth = 64;

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

TkvPDArray* AsArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

// The bytes of a string (hex or literal) or the value of a name; false for
// anything else.
bool NameBytes(const TkvPDBaseObject* V, std::string& Out) {
  if (V && V->IsString()) {
    auto* S = static_cast<const TkvPDString*>(V);
    Out = S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
    return true;
  }
  if (V && V->IsName()) {
    Out = static_cast<const TkvPDName*>(V)->GetValue();
    return true;
  }
  return false;
}

bool IsRefTo(const TkvPDBaseObject* Raw, const TNumbers& Numbers) {
  return Raw && Raw->IsIndirectRef() && Numbers.count(Raw->GetObjNumber()) != 0;
}

// Keeps the elements whose Keep flag is set, in order, in the same array
// object (holders of the array keep seeing it); linear.
void CompactArray(TkvPDArray* A, const std::vector<bool>& Keep) {
  int32_t J = 0;
  const int32_t N = A->GetLength();
  for (int32_t I = 0; I < N; ++I) {
    if (!Keep[static_cast<size_t>(I)]) continue;
    if (J != I) A->SetValue(A->GetRefObj(I)->Clone(), J);
    ++J;
  }
  for (int32_t I = N - 1; I >= J; --I) A->Remove(I);
  A->SetIsChanged(true);
}

class TPageForgetter {
 public:
  TPageForgetter(TkvPDDocIntf* Doc, const TNumbers& Pages, const TNumbers& Annots)
      : FDoc(Doc), FPages(Pages), FAnnots(Annots) {}

  // Names (bytes) of destinations on removed pages.
  TNumbers::size_type DeadNameCount() const { return FDeadNames.size(); }
  void AddDeadName(std::string Name) { FDeadNames.insert(std::move(Name)); }
  bool IsDeadName(const std::string& Name) const { return FDeadNames.count(Name) != 0; }

  // A destination (array, name or string, or a dictionary with D) that shows
  // a removed page.
  bool DestGone(TkvPDBaseObject* Raw) const {
    TkvPDBaseObject* D = Resolve(Raw);
    if (TkvPDDictionary* Dict = AsDict(D)) D = Dict->LookUp("D");
    if (TkvPDArray* A = AsArray(D)) return A->GetLength() > 0 && IsRefTo(A->GetRefObj(0), FPages);
    std::string Name;
    return NameBytes(D, Name) && IsDeadName(Name);
  }

  // A go-to action that shows a removed page.
  bool ActionGone(TkvPDBaseObject* Raw) const {
    TkvPDDictionary* A = AsDict(Resolve(Raw));
    if (!A) return false;
    TkvPDBaseObject* S = A->LookUp("S");
    return S && S->IsName("GoTo") && DestGone(A->LookupRefObj("D"));
  }

  // An outline item or link whose target is a removed page.
  bool TargetGone(TkvPDDictionary* D) const {
    if (TkvPDBaseObject* Dest = D->LookupRefObj("Dest")) return DestGone(Dest);
    if (TkvPDBaseObject* A = D->LookupRefObj("A")) return ActionGone(A);
    return false;
  }

  TkvPDBaseObject* Resolve(TkvPDBaseObject* Raw) const {
    if (Raw && Raw->IsIndirectRef()) return FDoc ? FDoc->GetObject(Raw->GetObjNumber()) : nullptr;
    return Raw;
  }

  // Unlinks the items of Parent's subtree whose target is gone (an item
  // whose children stay keeps its title, without a target); returns whether
  // anything below Parent changed. Counts are written where they changed.
  bool PruneOutline(TkvPDDictionary* Parent, bool IsRoot, int Depth) {
    if (Depth > kMaxOutlineDepth) return false;
    std::vector<TkvPDDictionary*> Kids;
    for (TkvPDBaseObject* Raw = Parent->LookupRefObj("First"); Raw;) {
      if (!Raw->IsIndirectRef()) return false;  // items are indirect; others stay as they are
      if (!FSeenItems.insert(Raw->GetObjNumber()).second) break;
      TkvPDDictionary* Item = AsDict(Resolve(Raw));
      if (!Item) break;
      Kids.push_back(Item);
      Raw = Item->LookupRefObj("Next");
    }
    bool Changed = false;
    std::vector<TkvPDDictionary*> Kept;
    Kept.reserve(Kids.size());
    for (TkvPDDictionary* Item : Kids) {
      if (PruneOutline(Item, false, Depth + 1)) Changed = true;
      if (!TargetGone(Item)) {
        Kept.push_back(Item);
      } else if (Item->LookupRefObj("First")) {
        // A heading whose page went but whose children stay.
        Item->Remove("Dest");
        Item->Remove("A");
        Item->SetIsChanged(true);
        Kept.push_back(Item);
        Changed = true;
      } else {
        Changed = true;
      }
    }
    if (!Changed) return false;
    auto Ref = [](TkvPDDictionary* D) {
      return std::make_unique<TkvPDIndirectRef>(D->GetObjNumber(), D->GetGenNumber());
    };
    int64_t Visible = 0;
    for (size_t I = 0; I < Kept.size(); ++I) {
      TkvPDDictionary* Item = Kept[I];
      if (I > 0)
        kvSetEntry(Item, "Prev", Ref(Kept[I - 1]));
      else
        Item->Remove("Prev");
      if (I + 1 < Kept.size())
        kvSetEntry(Item, "Next", Ref(Kept[I + 1]));
      else
        Item->Remove("Next");
      Item->SetIsChanged(true);
      TkvPDBaseObject* C = Item->LookUp("Count");
      const int64_t Open = C && C->IsInteger() ? static_cast<TkvPDInteger*>(C)->GetValue() : 0;
      Visible += 1 + (Open > 0 ? Open : 0);
    }
    if (Kept.empty()) {
      Parent->Remove("First");
      Parent->Remove("Last");
      Parent->Remove("Count");
    } else {
      kvSetEntry(Parent, "First", Ref(Kept.front()));
      kvSetEntry(Parent, "Last", Ref(Kept.back()));
      // An open item counts its visible descendants, a closed one the same
      // number negated; the root counts every visible item.
      TkvPDBaseObject* C = Parent->LookUp("Count");
      const bool Open =
          IsRoot || (C && C->IsInteger() && static_cast<TkvPDInteger*>(C)->GetValue() > 0);
      const int64_t V = std::min<int64_t>(Visible, INT32_MAX);
      kvSetEntry(Parent, "Count", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Open ? V : -V)));
    }
    Parent->SetIsChanged(true);
    return true;
  }

  // Drops from the /Fields or /Kids array of Holder the widgets of removed
  // pages and the fields left without any widget; returns whether the array
  // is now empty having had elements. Holder is marked changed with its
  // array: an update writes only the indirect objects marked so, and an
  // array held directly is written with its holder or not at all.
  bool PruneFields(TkvPDDictionary* Holder, std::string_view Key, int Depth) {
    TkvPDArray* A = Holder ? AsArray(Holder->LookUp(Key)) : nullptr;
    if (!A || Depth > kMaxFieldDepth) return false;
    const int32_t N = A->GetLength();
    std::vector<bool> Keep(static_cast<size_t>(N), true);
    bool Dropped = false;
    for (int32_t I = 0; I < N; ++I) {
      TkvPDBaseObject* Raw = A->GetRefObj(I);
      if (IsRefTo(Raw, FAnnots)) {
        Keep[static_cast<size_t>(I)] = false;
        Dropped = true;
        continue;
      }
      if (Raw && Raw->IsIndirectRef() && !FSeenFields.insert(Raw->GetObjNumber()).second) continue;
      TkvPDDictionary* Field = AsDict(Resolve(Raw));
      if (Field && PruneFields(Field, "Kids", Depth + 1)) {
        Keep[static_cast<size_t>(I)] = false;
        Dropped = true;
      }
    }
    if (!Dropped) return false;
    CompactArray(A, Keep);
    Holder->SetIsChanged(true);
    return N > 0 && A->GetLength() == 0;
  }

  // Drops the links of Page that lead to removed pages.
  void PruneLinks(TkvPDDictionary* Page) {
    kvDropLinks(Page, [this](TkvPDDictionary* Link) { return TargetGone(Link); });
  }

  // Every reference to a removed page or one of its annotations that the
  // catalog still reaches becomes null (a dictionary key holding one goes).
  // Breadth first, each indirect object once.
  void ClearReferences(TkvPDDictionary* Root) {
    std::deque<TkvPDBaseObject*> Queue{Root};
    TNumbers Seen;
    if (!Root->IsDirect()) Seen.insert(Root->GetObjNumber());
    auto Reach = [&](TkvPDBaseObject* Raw) {
      if (!Raw) return;
      if (Raw->IsIndirectRef()) {
        if (!Seen.insert(Raw->GetObjNumber()).second) return;
        Raw = Resolve(Raw);
        if (!Raw) return;
      }
      if (Raw->IsStream() || Raw->IsDict() || Raw->IsArray()) Queue.push_back(Raw);
    };
    while (!Queue.empty()) {
      TkvPDBaseObject* O = Queue.front();
      Queue.pop_front();
      TkvPDDictionary* D = O->IsStream() ? static_cast<TkvPDStream*>(O)->GetDict() : AsDict(O);
      if (D) {
        std::vector<std::string> Gone;
        for (int32_t I = 0; I < D->GetLength(); ++I) {
          TkvPDBaseObject* Raw = D->GetValueRefObj(I);
          if (IsRefTo(Raw, FPages) || IsRefTo(Raw, FAnnots))
            Gone.push_back(D->GetKey(I));
          else
            Reach(Raw);
        }
        for (const std::string& K : Gone) D->Remove(K);
        if (!Gone.empty()) D->SetIsChanged(true);
      } else if (TkvPDArray* A = AsArray(O)) {
        for (int32_t I = 0; I < A->GetLength(); ++I) {
          TkvPDBaseObject* Raw = A->GetRefObj(I);
          if (IsRefTo(Raw, FPages) || IsRefTo(Raw, FAnnots)) {
            A->SetValue(std::make_unique<TkvPDNull>(), I);
            A->SetIsChanged(true);
          } else {
            Reach(Raw);
          }
        }
      }
    }
  }

 private:
  TkvPDDocIntf* FDoc;
  const TNumbers& FPages;
  const TNumbers& FAnnots;
  std::unordered_set<std::string> FDeadNames;
  TNumbers FSeenItems, FSeenFields;
};

}  // namespace

bool kvDropLinks(TkvPDDictionary* Page, const std::function<bool(TkvPDDictionary*)>& Gone) {
  TkvPDArray* Annots = Page ? AsArray(Page->LookUp("Annots")) : nullptr;
  if (!Annots) return false;
  const int32_t N = Annots->GetLength();
  std::vector<bool> Keep(static_cast<size_t>(N), true);
  bool Dropped = false;
  for (int32_t I = 0; I < N; ++I) {
    TkvPDDictionary* A = AsDict(Annots->Get(I));
    if (!A) continue;
    TkvPDBaseObject* Sub = A->LookUp("Subtype");
    if (Sub && Sub->IsName("Link") && Gone(A)) {
      Keep[static_cast<size_t>(I)] = false;
      Dropped = true;
    }
  }
  if (Dropped) CompactArray(Annots, Keep);
  return Dropped;
}

void TkvPDCatalog::ForgetRemovedPages(const std::unordered_set<uint32_t>& Pages,
                                      const std::unordered_set<uint32_t>& Annots) {
  TkvPDDictionary* Root = GetRoot();
  if (!Root || (Pages.empty() && Annots.empty())) return;
  TPageForgetter F(FParentDoc, Pages, Annots);
  // The wrappers over outline items and the destination lists are made again
  // on their next use.
  FBookmarkRoot.reset();

  // Named destinations of the removed pages.
  for (const TkvPDNamedDestination& N : GetNamedDestinations()) {
    auto* A = AsArray(N.Dest);
    if (A && A->GetLength() > 0 && IsRefTo(A->GetRefObj(0), Pages)) F.AddDeadName(N.Name);
  }
  // Outlines.
  if (TkvPDDictionary* Outlines = AsDict(Root->LookUp("Outlines")))
    F.PruneOutline(Outlines, true, 0);

  // Links of the remaining pages, and the open action.
  if (TkvPDPageTree* Tree = GetPageTree())
    for (int32_t P = 1; P <= Tree->GetCount(); ++P)
      if (TkvPDPage* Page = Tree->GetPage(P))
        if (TkvPDDictionary* D = Page->GetDict()) F.PruneLinks(D);
  if (TkvPDBaseObject* Open = Root->LookupRefObj("OpenAction")) {
    TkvPDBaseObject* O = F.Resolve(Open);
    if (O && (O->IsArray() ? F.DestGone(Open) : F.ActionGone(Open))) Root->Remove("OpenAction");
  }

  // The destinations themselves: the Dests dictionary loses the dead keys,
  // the name tree is written back as one level without them.
  if (F.DeadNameCount() > 0) {
    if (TkvPDDictionary* Dests = AsDict(Root->LookUp("Dests"))) {
      std::vector<std::string> Gone;
      for (int32_t I = 0; I < Dests->GetLength(); ++I)
        if (F.DestGone(Dests->GetValueRefObj(I))) Gone.push_back(Dests->GetKey(I));
      if (!Gone.empty()) {
        auto Kept = std::make_unique<TkvPDDictionary>(FParentDoc);
        std::unordered_set<std::string> G(Gone.begin(), Gone.end());
        for (int32_t I = 0; I < Dests->GetLength(); ++I)
          if (!G.count(Dests->GetKey(I)))
            Kept->Add(Dests->GetKey(I), Dests->GetValueRefObj(I)->Clone());
        kvSetEntry(Root, "Dests", std::move(Kept));
      }
    }
    TkvPDDictionary* Names = AsDict(Root->LookUp("Names"));
    if (TkvPDDictionary* Tree = AsDict(Names ? Names->LookUp("Dests") : nullptr)) {
      std::vector<std::pair<std::string, TkvPDBaseObject*>> Pairs;
      CollectNameTreePairs(Tree, Pairs);
      bool Any = false;
      for (const auto& P : Pairs)
        if (F.DestGone(P.second)) Any = true;
      if (Any) {
        auto Arr = std::make_unique<TkvPDArray>(FParentDoc);
        for (const auto& [Key, Val] : Pairs) {
          if (F.DestGone(Val)) continue;
          Arr->Add(std::make_unique<TkvPDString>(Key, false));
          Arr->Add(Val->Clone());
        }
        Tree->Remove("Kids");
        Tree->Remove("Limits");
        kvSetEntry(Tree, "Names", std::move(Arr));
        Tree->SetIsChanged(true);
      }
    }
  }
  FDestsRead = false;
  FNamedDestinations.clear();
  FDestsByPage.clear();
  FDestNamesRead = false;
  FDestNames.clear();

  // Form fields whose widgets were all on removed pages.
  if (TkvPDDictionary* Form = GetAcroForm()) F.PruneFields(Form, "Fields", 0);

  // Whatever else still names them (structure elements, threads, widgets'
  // page entries ...).
  F.ClearReferences(Root);
  Root->SetIsChanged(true);
}

}  // namespace vellumo
