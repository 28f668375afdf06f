#include "pdf/core/document/PDPageTree.h"

#include <unordered_set>

#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"

namespace vellumo {

namespace {

bool IsPageDict(TkvPDBaseObject* O) {
  if (!O || !O->IsDict()) return false;
  auto* D = static_cast<TkvPDDictionary*>(O);
  if (D->IsDict("Page")) return true;
  if (D->IsDict("Pages")) return false;
  if (D->LookupRefObj("Contents")) return true;
  // A leaf whose Type was lost to damage is still a page of the tree.
  return !D->LookupRefObj("Type") && !D->LookupRefObj("Kids");
}

bool IsPagesNode(TkvPDBaseObject* O) {
  if (!O || !O->IsDict()) return false;
  auto* D = static_cast<TkvPDDictionary*>(O);
  return D->IsDict("Pages") || D->LookupRefObj("Kids") != nullptr;
}

TkvPDArray* RealArray(TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<TkvPDArray*>(O) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- tree

TkvPDPageTree::TkvPDPageTree(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore,
                             TkvPDElement* AParentElement, TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement), FStore(AStore) {}

TkvPDPageTree::~TkvPDPageTree() = default;

int32_t TkvPDPageTree::GetDeclaredCount() const {
  TkvPDDictionary* Root = GetRoot();
  TkvPDBaseObject* C = Root ? Root->LookUp("Count") : nullptr;
  return C && C->IsInteger() ? static_cast<int32_t>(static_cast<TkvPDInteger*>(C)->GetValue()) : 0;
}

int32_t TkvPDPageTree::GetCount() {
  BuildPageList();
  return static_cast<int32_t>(FPages.size());
}

void TkvPDPageTree::AddPage(TkvPDDictionary* Dict, uint32_t Num, uint32_t Gen,
                            TkvPDInheritedProperty* Prop) {
  if (Dict->IsDirect()) {
    // A page written directly into Kids: it becomes an indirect object so
    // that the flat Kids can refer to it.
    if (!FStore) return;
    TkvPDObjectPtr Copy = Dict->Clone();
    Num = FStore->NewObjectNumber();
    Gen = 0;
    Copy->SetObjNumber(Num);
    Copy->SetGenNumber(0);
    Dict = static_cast<TkvPDDictionary*>(Copy.get());
    FStore->AddToCollection(std::move(Copy));
  }
  auto Page = std::make_unique<TkvPDPage>(FParentDoc, FStore, this, Dict);
  Page->SetPageNum(++FWalkCounter);
  Page->SetInheritedProperty(Prop);
  FPages.push_back(std::move(Page));
  FPageRefs.push_back(std::make_unique<TkvPDIndirectRef>(Num, Gen));
  FPageSlots.push_back({Prop, false});
}

void TkvPDPageTree::BuildPageList() {
  if (FListBuilt) return;
  FListBuilt = true;
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return;

  // Every node and page reached is marked, so that a Kids entry that loops
  // back or repeats a kid is taken once. The walk keeps its own stack: a deep
  // tree cannot exhaust the call stack.
  std::unordered_set<uint32_t> Visited;
  if (!Root->IsDirect()) Visited.insert(Root->GetObjNumber());
  struct TFrame {
    TkvPDArray* Kids;
    TkvPDInheritedProperty* Prop;
    int32_t Next;
  };
  std::vector<TFrame> Stack;
  auto Enter = [&](TkvPDDictionary* Node, TkvPDInheritedProperty* Parent) {
    FProperties.push_back(std::make_unique<TkvPDInheritedProperty>(FParentDoc, Parent, Node));
    TkvPDInheritedProperty* Prop = FProperties.back().get();
    // A node without Kids contributes no pages; its siblings still count.
    if (TkvPDArray* Kids = RealArray(Node->LookUp("Kids"))) Stack.push_back({Kids, Prop, 0});
  };
  Enter(Root, nullptr);
  while (!Stack.empty()) {
    TFrame& F = Stack.back();
    if (F.Next >= F.Kids->GetLength()) {
      Stack.pop_back();
      continue;
    }
    const int32_t I = F.Next++;
    TkvPDInheritedProperty* Prop = F.Prop;
    TkvPDBaseObject* Stored = F.Kids->GetRefObj(I);
    if (!Stored) continue;
    uint32_t Num = kvDirectObjNumber, Gen = 0;
    if (Stored->IsIndirectRef()) {
      Num = Stored->GetObjNumber();
      Gen = Stored->GetGenNumber();
      if (!Visited.insert(Num).second) {
        // A node reached again is a loop and is cut. A page listed again is
        // shown again, as viewers do; it becomes a copy of its own, since
        // one page dictionary cannot sit in the flat Kids twice.
        TkvPDBaseObject* Again = F.Kids->Get(I);
        if (IsPageDict(Again) && FStore) {
          TkvPDObjectPtr Copy = Again->Clone();
          const uint32_t N = FStore->NewObjectNumber();
          Copy->SetObjNumber(N);
          Copy->SetGenNumber(0);
          Copy->SetIsChanged(true);
          auto* CopyDict = static_cast<TkvPDDictionary*>(Copy.get());
          FStore->AddToCollection(std::move(Copy));
          AddPage(CopyDict, N, 0, Prop);
        }
        continue;
      }
    }
    TkvPDBaseObject* Kid = F.Kids->Get(I);
    if (!Kid || !Kid->IsDict()) continue;
    auto* KidDict = static_cast<TkvPDDictionary*>(Kid);
    if (IsPageDict(Kid)) {
      if (!KidDict->LookupRefObj("Type")) {
        // A page whose Type was lost is named a page again.
        KidDict->SetKeyValue("Type", std::make_unique<TkvPDName>("Page"));
        KidDict->SetIsChanged(true);
      }
      if (Num == kvDirectObjNumber && !KidDict->IsDirect()) {
        Num = KidDict->GetObjNumber();
        Gen = KidDict->GetGenNumber();
      }
      AddPage(KidDict, Num, Gen, Prop);
    } else if (IsPagesNode(Kid)) {
      Enter(KidDict, Prop);  // may reallocate Stack: F is not used after this
    }
  }
}

TkvPDPage* TkvPDPageTree::PageAt(size_t I) {
  if (!FPages[I]) {
    // Given back: its dictionary is read again (the document keeps or
    // rereads it) and hangs from the same node.
    TkvPDBaseObject* O = FParentDoc ? FParentDoc->GetObject(FPageRefs[I]->GetObjNumber()) : nullptr;
    auto* Dict = O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
    auto Page = std::make_unique<TkvPDPage>(FParentDoc, FStore, this, Dict);
    Page->SetPageNum(static_cast<int32_t>(I) + 1);
    Page->SetInheritedProperty(FPageSlots[I].Prop);
    FPages[I] = std::move(Page);
    FPageSlots[I].HandedOut = false;
  }
  return FPages[I].get();
}

TkvPDPage* TkvPDPageTree::GetPage(int32_t Index) {
  BuildPageList();
  if (Index < 1 || Index > static_cast<int32_t>(FPages.size())) return nullptr;
  TkvPDPage* P = PageAt(size_t(Index - 1));
  FPageSlots[Index - 1].HandedOut = true;
  return P;
}

bool TkvPDPageTree::GetHandedOut(int32_t Index) const {
  if (Index < 1 || Index > static_cast<int32_t>(FPages.size())) return false;
  return FPageSlots[Index - 1].HandedOut;
}

TkvPDPage* TkvPDPageTree::GetHeldPage(int32_t Index) const {
  if (Index < 1 || Index > static_cast<int32_t>(FPages.size())) return nullptr;
  return FPages[Index - 1].get();
}

bool TkvPDPageTree::CanReleasePage(int32_t Index) const {
  TkvPDPage* P = GetHeldPage(Index);
  TkvPDDictionary* D = P ? P->GetDict() : nullptr;
  return D && !P->GetChanged() && !D->GetIsChanged();
}

bool TkvPDPageTree::ReleasePage(int32_t Index) {
  if (!CanReleasePage(Index)) return false;
  FPages[Index - 1].reset();
  return true;
}

TkvPDDictionary* TkvPDPageTree::GetPageBaseObject(int32_t PageNumber) {
  TkvPDPage* P = GetPage(PageNumber);
  return P ? P->GetDict() : nullptr;
}

TkvPDPage* TkvPDPageTree::GetPageByIndRef(const TkvPDBaseObject* APageRef) {
  BuildPageList();
  if (!APageRef) return nullptr;
  for (size_t I = 0; I < FPageRefs.size(); ++I)
    if (FPageRefs[I]->GetObjNumber() == APageRef->GetObjNumber()) {
      TkvPDPage* P = PageAt(I);
      FPageSlots[I].HandedOut = true;
      return P;
    }
  return nullptr;
}

TkvPDPage* TkvPDPageTree::CreatePage(int32_t AfterPage, double Left, double Top, double Right,
                                     double Bottom) {
  BuildPageList();
  TkvPDDictionary* Root = GetRoot();
  const int32_t Count = static_cast<int32_t>(FPages.size());
  if (AfterPage < 0 || AfterPage > Count + 1 || !FStore || !Root) return nullptr;
  const int32_t Pos = AfterPage == 0 ? 0 : AfterPage - 1;
  const uint32_t N = FStore->NewObjectNumber();
  auto D = std::make_unique<TkvPDDictionary>(N, 0, FParentDoc);
  D->Add("Type", std::make_unique<TkvPDName>("Page"));
  D->Add("Contents", std::make_unique<TkvPDArray>(FParentDoc));
  if (!Root->IsDirect())
    D->Add("Parent",
           std::make_unique<TkvPDIndirectRef>(Root->GetObjNumber(), Root->GetGenNumber()));
  D->SetIsChanged(true);
  D->SetIsWritten(false);
  TkvPDDictionary* Dict = D.get();
  FStore->AddToCollection(std::move(D));
  auto Page = std::make_unique<TkvPDPage>(FParentDoc, FStore, this, Dict);
  Page->SetMediaBox(Left, Top, Right, Bottom);
  Page->SetPageNum(Pos + 1);
  TkvPDPage* Result = Page.get();
  FPages.insert(FPages.begin() + Pos, std::move(Page));
  FPageRefs.insert(FPageRefs.begin() + Pos, std::make_unique<TkvPDIndirectRef>(N, 0));
  FPageSlots.insert(FPageSlots.begin() + Pos, TPageSlot{nullptr, true});
  RenumberPages(Pos + 2);
  FTreeChanged = true;
  return Result;
}

void TkvPDPageTree::RemoveAt(int32_t Index) {
  FPages.erase(FPages.begin() + Index);
  FPageRefs.erase(FPageRefs.begin() + Index);
  FPageSlots.erase(FPageSlots.begin() + Index);
}

void TkvPDPageTree::DeletePage(int32_t PageNumber) {
  BuildPageList();
  if (PageNumber < 1 || PageNumber > static_cast<int32_t>(FPages.size())) return;
  RemoveAt(PageNumber - 1);
  FTreeChanged = true;
}

void TkvPDPageTree::DeletePages(int32_t FirstPage, int32_t LastPage) {
  BuildPageList();
  const int32_t Count = static_cast<int32_t>(FPages.size());
  if (FirstPage < 1 || FirstPage > Count || LastPage < 1 || LastPage > Count) return;
  if (FirstPage <= LastPage) {
    for (int32_t P = LastPage; P >= FirstPage; --P)
      if (TkvPDDictionary* D = PageAt(size_t(P - 1))->GetDict()) D->Remove("Parent");
    FPages.erase(FPages.begin() + (FirstPage - 1), FPages.begin() + LastPage);
    FPageRefs.erase(FPageRefs.begin() + (FirstPage - 1), FPageRefs.begin() + LastPage);
    FPageSlots.erase(FPageSlots.begin() + (FirstPage - 1), FPageSlots.begin() + LastPage);
  }
  FTreeChanged = true;
}

void TkvPDPageTree::MovePage(int32_t MoveToAfterPage, int32_t PageToMove) {
  BuildPageList();
  const int32_t Count = static_cast<int32_t>(FPages.size());
  if (PageToMove < 1 || PageToMove > Count || MoveToAfterPage < 0 || MoveToAfterPage > Count - 1)
    return;
  auto Page = std::move(FPages[PageToMove - 1]);
  auto Ref = std::move(FPageRefs[PageToMove - 1]);
  const TPageSlot Slot = FPageSlots[PageToMove - 1];
  RemoveAt(PageToMove - 1);
  FPages.insert(FPages.begin() + MoveToAfterPage, std::move(Page));
  FPageRefs.insert(FPageRefs.begin() + MoveToAfterPage, std::move(Ref));
  FPageSlots.insert(FPageSlots.begin() + MoveToAfterPage, Slot);
  FTreeChanged = true;
}

void TkvPDPageTree::RenumberPages(int32_t Index) {
  for (int32_t I = Index; I <= static_cast<int32_t>(FPages.size()); ++I)
    if (FPages[I - 1]) FPages[I - 1]->SetPageNum(I);  // a page made anew takes its place's
}

void TkvPDPageTree::Update() {
  if (!FListBuilt) return;
  for (size_t I = 0; I < FPages.size(); ++I) PageAt(I)->Update();
  FTreeChanged = true;
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return;
  for (size_t I = 0; I < FPages.size(); ++I)
    if (TkvPDDictionary* D = PageAt(I)->GetDict()) D->SetIsChanged(true);
  // The root is marked changed only where what it says differs from the pages: an update
  // writes a Pages node marked so, and one that still lists the pages as they are need not
  // be written again.
  bool Differs = false;
  // A root that lost its Type is still the node the catalog names.
  if (!Root->IsDict("Pages")) {
    Root->SetKeyValue("Type", std::make_unique<TkvPDName>("Pages"));
    Differs = true;
  }
  if (!ListsPagesAsTheyAre(Root)) {
    auto Kids = std::make_unique<TkvPDArray>(FParentDoc);
    for (size_t I = 0; I < FPages.size(); ++I)
      Kids->Add(std::make_unique<TkvPDIndirectRef>(FPageRefs[I]->GetObjNumber(),
                                                   FPageRefs[I]->GetGenNumber()));
    Root->SetKeyValue("Kids", std::move(Kids));
    Root->SetKeyValue("Count", std::make_unique<TkvPDInteger>(static_cast<int32_t>(FPages.size())));
    Differs = true;
  }
  if (Differs) Root->SetIsChanged(true);
}

bool TkvPDPageTree::ListsPagesAsTheyAre(TkvPDDictionary* Root) const {
  // Both written in the node itself: a Kids array or Count held as an object of its own is
  // written anew into the node.
  TkvPDBaseObject* KidsRaw = Root->LookupRefObj("Kids");
  TkvPDBaseObject* CountRaw = Root->LookupRefObj("Count");
  TkvPDArray* Kids = KidsRaw && KidsRaw->IsDirect() ? RealArray(KidsRaw) : nullptr;
  if (!Kids || !CountRaw || !CountRaw->IsDirect() || !CountRaw->IsInteger()) return false;
  if (static_cast<TkvPDInteger*>(CountRaw)->GetValue() != static_cast<int64_t>(FPages.size()) ||
      Kids->GetLength() != static_cast<int32_t>(FPageRefs.size()))
    return false;
  for (int32_t I = 0; I < Kids->GetLength(); ++I) {
    const TkvPDBaseObject* K = Kids->GetRefObj(I);
    const TkvPDIndirectRef& Want = *FPageRefs[static_cast<size_t>(I)];
    if (!K || !K->IsIndirectRef() || K->GetObjNumber() != Want.GetObjNumber() ||
        K->GetGenNumber() != Want.GetGenNumber())
      return false;
  }
  return true;
}

}  // namespace vellumo
