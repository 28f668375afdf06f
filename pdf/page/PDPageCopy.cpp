#include "pdf/page/PDPageCopy.h"

#include <algorithm>
#include <set>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/Stream.h"

namespace vellumo {

namespace {

// Direct nesting deeper than this is not copied (hostile files only).
constexpr int kMaxDirectDepth = 256;
// Field ancestry followed upwards at most.
constexpr int kMaxFieldDepth = 64;

std::string Lower(std::string S) {
  for (char& C : S)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return S;
}

TkvPDDictionary* AsDict(TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

}  // namespace

TkvPDPageCopier::TkvPDPageCopier(TkvPDDocIntf* ASource, TkvPDDocIntf* ATarget,
                                 TkvPDObjectStore* ATargetStore, TkvPDDictionary* ATargetRoot)
    : FSource(ASource), FTarget(ATarget), FStore(ATargetStore), FTargetRoot(ATargetRoot) {}

bool TkvPDPageCopier::IsPage(const TkvPDBaseObject* Obj) const {
  return Obj && Obj->IsDict() && !Obj->IsStream() && Obj->IsDict("Page");
}

TkvPDObjectPtr TkvPDPageCopier::CopyRef(uint32_t Num, const TOwner& Owner) {
  if (auto It = FMap.find(Num); It != FMap.end())
    return std::make_unique<TkvPDIndirectRef>(It->second, 0);
  const TkvPDBaseObject* Src = FSource ? FSource->GetObject(Num) : nullptr;
  if (!Src || Src->IsIndirectRef() || Src->IsCommand() || Src->IsEOF() || Src->IsError())
    return nullptr;
  if (Src->IsDict() && !Src->IsStream() && Src->IsDict("Pages")) return nullptr;
  const uint32_t N = FStore->NewObjectNumber();
  FMap.emplace(Num, N);
  ++FCopied;
  TkvPDObjectPtr T;
  if (Src->IsStream()) {
    auto* S = const_cast<TkvPDStream*>(static_cast<const TkvPDStream*>(Src));
    // The copy holds the stored bytes (still encoded, decrypted) under a copy
    // of the dictionary whose /Filter and /DecodeParms describe them; it is
    // written as stored and decoded through a chain built from that copy.
    // Bytes in the source's file stay there (a window of their own) when the
    // target keeps that file open; otherwise they are read into memory.
    if (FFileHeld < 0) FFileHeld = FSourceFile && FStore->HoldSourceFile(FSourceFile) ? 1 : 0;
    TkvStream* Stored = S->NewStoredStream(FFileHeld == 1 ? FSourceFile.get() : nullptr);
    // The stream's dictionary is direct: the stream object alone carries N
    // (an indirect-looking dictionary is written as an object of its own).
    auto D = std::make_unique<TkvPDDictionary>(FTarget);
    T = TkvPDStream::FromStored(Stored, std::move(D), N, 0);
  } else if (Src->IsDict()) {
    T = std::make_unique<TkvPDDictionary>(N, 0, FTarget);
  } else if (Src->IsArray()) {
    T = std::make_unique<TkvPDArray>(FTarget, N, 0);
  } else {
    T = Src->Clone();
    T->SetObjNumber(N);
    T->SetGenNumber(0);
  }
  T->SetIsChanged(true);
  TkvPDBaseObject* Target = T.get();
  FStore->AddToCollection(std::move(T));
  // A stream's dictionary is filled like any other (IsDict is false for a stream).
  if (Src->IsStream() || Src->IsDict() || Src->IsArray()) FQueue.push_back({Src, Target, Owner});
  return std::make_unique<TkvPDIndirectRef>(N, 0);
}

TkvPDObjectPtr TkvPDPageCopier::Copy(const TkvPDBaseObject* Source, const TOwner& Owner,
                                     int Depth) {
  if (!Source || Depth > kMaxDirectDepth) return nullptr;
  if (Source->IsIndirectRef()) return CopyRef(Source->GetObjNumber(), Owner);
  if (Source->IsStream()) return nullptr;
  if (Source->IsDict()) {
    if (Source->IsDict("Pages")) return nullptr;
    auto D = std::make_unique<TkvPDDictionary>(FTarget);
    FillDict(static_cast<const TkvPDDictionary*>(Source), D.get(), Owner, Depth, false);
    return D;
  }
  if (Source->IsArray()) {
    auto A = std::make_unique<TkvPDArray>(FTarget);
    FillArray(static_cast<const TkvPDArray*>(Source), A.get(), Owner, Depth);
    return A;
  }
  if (Source->IsCommand() || Source->IsEOF() || Source->IsError()) return nullptr;
  TkvPDObjectPtr C = Source->Clone();
  C->SetObjNumber(kvDirectObjNumber);
  C->SetGenNumber(kvDirectObjNumber);
  return C;
}

void TkvPDPageCopier::FillDict(const TkvPDDictionary* Src, TkvPDDictionary* Dst,
                               const TOwner& Owner, int Depth, bool IsPageItself) {
  for (int32_t I = 0; I < Src->GetLength(); ++I) {
    const std::string Key = Src->GetKey(I);
    if (IsPageItself && (Key == "Parent" || Key == "B" || Key == "Type")) continue;
    // A destination, an action or a page link owns what it reaches: when it
    // names a page that is not copied, the whole entry goes.
    const bool Owns = Key == "Dest" || Key == "A" || Key == "D" || Key == "P" || Key == "Pg" ||
                      Key == "SD" || Key == "OpenAction";
    const TOwner EntryOwner = Owner.Dict ? Owner : Owns ? TOwner{Dst, Key} : TOwner{};
    TkvPDBaseObject* V = Src->GetValueRefObj(I);
    TkvPDObjectPtr C;
    if (V && V->IsIndirectRef() && !FMap.count(V->GetObjNumber()) &&
        IsPage(FSource->GetObject(V->GetObjNumber()))) {
      // Settled in Finish: the copy of the page, or the owner is dropped.
      C = std::make_unique<TkvPDNull>();
      Dst->Add(Key, std::move(C));
      FPending.push_back(
          {Dst, -1, Key, V->GetObjNumber(), EntryOwner.Dict ? EntryOwner : TOwner{Dst, Key}});
      continue;
    }
    C = Copy(V, EntryOwner, Depth + 1);
    if (C) Dst->Add(Key, std::move(C));
  }
}

void TkvPDPageCopier::FillArray(const TkvPDArray* Src, TkvPDArray* Dst, const TOwner& Owner,
                                int Depth) {
  for (int32_t I = 0; I < Src->GetLength(); ++I) {
    TkvPDBaseObject* V = Src->GetRefObj(I);
    if (V && V->IsIndirectRef() && !FMap.count(V->GetObjNumber()) &&
        IsPage(FSource->GetObject(V->GetObjNumber()))) {
      Dst->Add(std::make_unique<TkvPDNull>());
      FPending.push_back({Dst, Dst->GetLength() - 1, {}, V->GetObjNumber(), Owner});
      continue;
    }
    TkvPDObjectPtr C = Copy(V, Owner, Depth + 1);
    // An element that is not copied leaves a null, keeping the positions.
    Dst->Add(C ? std::move(C) : std::make_unique<TkvPDNull>());
  }
}

void TkvPDPageCopier::Drain() {
  while (!FQueue.empty()) {
    TWork W = FQueue.front();
    FQueue.pop_front();
    if (W.Source->IsStream()) {
      auto* S = static_cast<const TkvPDStream*>(W.Source);
      auto* T = static_cast<TkvPDStream*>(W.Target);
      if (S->GetDict() && T->GetDict()) FillDict(S->GetDict(), T->GetDict(), W.Owner, 0, false);
    } else if (W.Source->IsDict()) {
      FillDict(static_cast<const TkvPDDictionary*>(W.Source),
               static_cast<TkvPDDictionary*>(W.Target), W.Owner, 0, false);
    } else if (W.Source->IsArray()) {
      FillArray(static_cast<const TkvPDArray*>(W.Source), static_cast<TkvPDArray*>(W.Target),
                W.Owner, 0);
    }
  }
}

TkvPDObjectPtr TkvPDPageCopier::DuplicateObject(const TkvPDBaseObject* Source) {
  if (!Source) return nullptr;
  TkvPDObjectPtr R = !Source->IsDirect() && !Source->IsIndirectRef()
                         ? CopyRef(Source->GetObjNumber(), {})
                         : Copy(Source, {}, 0);
  Drain();
  return R;
}

void TkvPDPageCopier::CopyPage(TkvPDPage* ASourcePage, TkvPDDictionary* ATarget) {
  if (!ASourcePage || !ATarget || !FStore) return;
  TkvPDDictionary* Src = ASourcePage->GetDict();
  if (!Src) return;
  // A page copied a second time gets annotations (and form fields) of its
  // own: one annotation cannot sit on two pages. The first copies stay what
  // other references reach.
  std::vector<std::pair<uint32_t, uint32_t>> Earlier;
  if (!Src->IsDirect() && FMap.count(Src->GetObjNumber())) Earlier = ForgetAnnotations(Src);
  if (!Src->IsDirect()) FMap[Src->GetObjNumber()] = ATarget->GetObjNumber();
  if (!ATarget->IsDirect()) FCopiedPages.push_back(ATarget->GetObjNumber());
  // The empty page brings a media box and contents; the source's replace them.
  for (const char* K : {"Contents", "MediaBox", "Resources", "CropBox", "Rotate"})
    while (ATarget->LookupRefObj(K)) ATarget->Remove(K);
  FillDict(Src, ATarget, {}, 0, true);
  // What the source page inherits becomes its own in the copy.
  TkvPDInheritedProperty* Inh = ASourcePage->GetInheritedProperty();
  for (const char* K : {"Resources", "MediaBox", "CropBox", "Rotate"}) {
    if (ATarget->LookupRefObj(K) || !Inh) continue;
    TkvPDBaseObject* V = Inh->FindInherited(K, false);
    if (TkvPDObjectPtr C = Copy(V, {}, 0)) ATarget->Add(K, std::move(C));
  }
  if (!ATarget->LookupRefObj("MediaBox")) {
    // A page without any media box gets the common default.
    auto A = std::make_unique<TkvPDArray>(FTarget);
    for (int V : {0, 0, 612, 792}) A->Add(std::make_unique<TkvPDInteger>(V));
    ATarget->Add("MediaBox", std::move(A));
  }
  Drain();
  ATarget->SetIsChanged(true);
  AdoptOrphanWidgets(Src);
  LinkFields(ATarget);
  for (const auto& [From, To] : Earlier) FMap[From] = To;
}

std::vector<std::pair<uint32_t, uint32_t>> TkvPDPageCopier::ForgetAnnotations(
    const TkvPDDictionary* SourcePage) {
  std::vector<std::pair<uint32_t, uint32_t>> Forgotten;
  TkvPDBaseObject* Annots = SourcePage->LookUp("Annots");
  if (!Annots || !Annots->IsArray()) return Forgotten;
  auto Forget = [&](uint32_t Num) {
    const auto It = FMap.find(Num);
    if (It == FMap.end()) return false;
    Forgotten.emplace_back(Num, It->second);
    FMap.erase(It);
    return true;
  };
  auto* A = static_cast<TkvPDArray*>(Annots);
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    TkvPDBaseObject* Ref = A->GetRefObj(I);
    if (!Ref || !Ref->IsIndirectRef() || !Forget(Ref->GetObjNumber())) continue;
    // The field a widget belongs to, up to its root, is copied again too, so
    // that the new widget has a field (under a name of its own).
    uint32_t Num = Ref->GetObjNumber();
    for (int Depth = 0; Depth < kMaxFieldDepth; ++Depth) {
      auto* D = AsDict(FSource->GetObject(Num));
      TkvPDBaseObject* P = D ? D->LookupRefObj("Parent") : nullptr;
      if (P && P->IsIndirectRef()) {
        Num = P->GetObjNumber();
      } else {
        ReadSourceFields();
        const auto F = FSourceFieldOf.find(Num);
        if (F == FSourceFieldOf.end()) break;
        Num = F->second;
      }
      if (!Forget(Num)) break;
    }
  }
  return Forgotten;
}

void TkvPDPageCopier::ReadSourceFields() {
  if (FSourceFieldsRead) return;
  FSourceFieldsRead = true;
  auto* Form = FSourceRoot ? AsDict(FSourceRoot->LookUp("AcroForm")) : nullptr;
  TkvPDBaseObject* Fields = Form ? Form->LookUp("Fields") : nullptr;
  if (!Fields || !Fields->IsArray()) return;
  // Breadth first over the field tree, each field once (loops end).
  std::vector<std::pair<uint32_t, int>> Queue;
  std::unordered_set<uint32_t> Seen;
  auto* FA = static_cast<TkvPDArray*>(Fields);
  for (int32_t I = 0; I < FA->GetLength(); ++I)
    if (TkvPDBaseObject* R = FA->GetRefObj(I);
        R && R->IsIndirectRef() && Seen.insert(R->GetObjNumber()).second)
      Queue.push_back({R->GetObjNumber(), 0});
  for (size_t Q = 0; Q < Queue.size(); ++Q) {
    const auto [Num, Depth] = Queue[Q];
    auto* Field = AsDict(FSource->GetObject(Num));
    TkvPDBaseObject* Kids = Field && Depth < kMaxFieldDepth ? Field->LookUp("Kids") : nullptr;
    if (!Kids || !Kids->IsArray()) continue;
    auto* KA = static_cast<TkvPDArray*>(Kids);
    for (int32_t I = 0; I < KA->GetLength(); ++I) {
      TkvPDBaseObject* R = KA->GetRefObj(I);
      if (!R || !R->IsIndirectRef() || !Seen.insert(R->GetObjNumber()).second) continue;
      FSourceFieldOf.emplace(R->GetObjNumber(), Num);
      Queue.push_back({R->GetObjNumber(), Depth + 1});
    }
  }
}

void TkvPDPageCopier::AdoptOrphanWidgets(const TkvPDDictionary* SourcePage) {
  // A widget that a field lists in its /Kids but that has no /Parent of its
  // own (files do this) would be cut off from the field tree in the copy:
  // it takes its field (copied with it) as /Parent.
  TkvPDBaseObject* Annots = SourcePage->LookUp("Annots");
  if (!Annots || !Annots->IsArray() || !FSourceRoot) return;
  auto* A = static_cast<TkvPDArray*>(Annots);
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    TkvPDBaseObject* Ref = A->GetRefObj(I);
    if (!Ref || !Ref->IsIndirectRef()) continue;
    auto* W = AsDict(FSource->GetObject(Ref->GetObjNumber()));
    if (!W || W->LookupRefObj("Parent") || W->LookUp("FT") || W->LookUp("T")) continue;
    TkvPDBaseObject* Sub = W->LookUp("Subtype");
    if (!Sub || !Sub->IsName("Widget")) continue;
    ReadSourceFields();
    const auto Field = FSourceFieldOf.find(Ref->GetObjNumber());
    const auto Copy = FMap.find(Ref->GetObjNumber());
    if (Field == FSourceFieldOf.end() || Copy == FMap.end()) continue;
    TkvPDObjectPtr Parent = CopyRef(Field->second, {});
    Drain();
    auto* WidgetCopy = AsDict(FTarget->GetObject(Copy->second));
    if (Parent && WidgetCopy) kvSetEntry(WidgetCopy, "Parent", std::move(Parent));
  }
}

std::string TkvPDPageCopier::UniqueName(const std::string& Name) {
  std::string Candidate = Name;
  for (int I = 1; FNames->count(Lower(Candidate)); ++I) Candidate = Name + "_" + std::to_string(I);
  FNames->insert(Lower(Candidate));
  return Candidate;
}

void TkvPDPageCopier::LinkFields(TkvPDDictionary* PageCopy) {
  TkvPDBaseObject* Annots = PageCopy->LookUp("Annots");
  if (!Annots || !Annots->IsArray() || !FTargetRoot) return;
  auto* AcroForm = AsDict(FTargetRoot->LookUp("AcroForm"));
  if (!FFieldNamesRead) {
    FFieldNamesRead = true;
    TkvPDBaseObject* Fields = AcroForm ? AcroForm->LookUp("Fields") : nullptr;
    if (Fields && Fields->IsArray()) {
      auto* FA = static_cast<TkvPDArray*>(Fields);
      for (int32_t I = 0; I < FA->GetLength(); ++I) {
        TkvPDBaseObject* R = FA->GetRefObj(I);
        if (R && R->IsIndirectRef()) FLinkedFields.insert(R->GetObjNumber());
        if (auto* F = AsDict(FA->Get(I))) {
          bool Found = false;
          std::string T = kvStringEntry(F, "T", &Found);
          if (Found) FNames->insert(Lower(T));
        }
      }
    }
  }
  auto* A = static_cast<TkvPDArray*>(Annots);
  for (int32_t I = 0; I < A->GetLength(); ++I) {
    TkvPDBaseObject* Ref = A->GetRefObj(I);
    auto* W = AsDict(A->Get(I));
    if (!W || !Ref || !Ref->IsIndirectRef()) continue;
    if (!W->IsDict() || !(W->LookUp("FT") || W->LookUp("T") || W->LookupRefObj("Parent") ||
                          (W->LookUp("Subtype") && W->LookUp("Subtype")->IsName("Widget"))))
      continue;
    // The root of the field's ancestry is what /Fields lists.
    uint32_t RootNum = Ref->GetObjNumber();
    TkvPDDictionary* Root = W;
    std::set<const TkvPDBaseObject*> Seen{W};
    for (int Depth = 0; Depth < kMaxFieldDepth; ++Depth) {
      TkvPDBaseObject* PR = Root->LookupRefObj("Parent");
      auto* P =
          PR && PR->IsIndirectRef() ? AsDict(FTarget->GetObject(PR->GetObjNumber())) : nullptr;
      if (!P || !Seen.insert(P).second) break;
      RootNum = PR->GetObjNumber();
      Root = P;
    }
    if (!FLinkedFields.insert(RootNum).second) continue;
    if (Root == W && !W->LookUp("FT") && !W->LookUp("T")) continue;  // a plain widget
    bool Found = false;
    const std::string T = kvStringEntry(Root, "T", &Found);
    if (Found) {
      const std::string U = UniqueName(T);
      if (U != T) kvSetEntry(Root, "T", std::make_unique<TkvPDString>(U, false));
    }
    if (!AcroForm) {
      auto NewForm = std::make_unique<TkvPDDictionary>(FTarget);
      NewForm->Add("Fields", std::make_unique<TkvPDArray>(FTarget));
      NewForm->Add("NeedAppearances", std::make_unique<TkvPDBoolean>(false));
      FTargetRoot->Add("AcroForm", std::move(NewForm));
      AcroForm = AsDict(FTargetRoot->LookUp("AcroForm"));
    }
    TkvPDBaseObject* Fields = AcroForm->LookUp("Fields");
    if (!Fields || !Fields->IsArray()) {
      kvSetEntry(AcroForm, "Fields", std::make_unique<TkvPDArray>(FTarget));
      Fields = AcroForm->LookUp("Fields");
    }
    static_cast<TkvPDArray*>(Fields)->Add(std::make_unique<TkvPDIndirectRef>(RootNum, 0));
    AcroForm->SetIsChanged(true);
    FNewFields.push_back(Root);
  }
}

void TkvPDPageCopier::Finish() {
  // Owners with a reference to a page that was not copied are dropped.
  std::set<std::pair<TkvPDDictionary*, std::string>> Dropped;
  for (const TPending& P : FPending)
    if (!FMap.count(P.SourcePage)) Dropped.insert({P.Owner.Dict, P.Owner.Key});
  // Every slot is settled while all containers are still alive ...
  for (const TPending& P : FPending) {
    const auto It = FMap.find(P.SourcePage);
    const bool Keep = It != FMap.end() && !Dropped.count({P.Owner.Dict, P.Owner.Key});
    TkvPDObjectPtr V = Keep ? TkvPDObjectPtr(std::make_unique<TkvPDIndirectRef>(It->second, 0))
                            : TkvPDObjectPtr(std::make_unique<TkvPDNull>());
    if (P.Index >= 0) {
      static_cast<TkvPDArray*>(P.Container)->SetValue(std::move(V), P.Index);
    } else {
      kvSetEntry(static_cast<TkvPDDictionary*>(P.Container), P.Key.c_str(), std::move(V));
    }
  }
  // ... then the dropped entries go. A link that loses its destination or action is a box
  // that leads nowhere: it leaves its page, as the links to removed pages do.
  std::unordered_set<const TkvPDDictionary*> DeadLinks;
  for (const auto& [Dict, Key] : Dropped) {
    if (!Dict) continue;
    const TkvPDBaseObject* Sub = Dict->LookUp("Subtype");
    if ((Key == "Dest" || Key == "A") && Sub && Sub->IsName("Link")) DeadLinks.insert(Dict);
    Dict->Remove(Key);
  }
  FPending.clear();
  if (!DeadLinks.empty())
    for (uint32_t N : FCopiedPages) {
      TkvPDBaseObject* O = FTarget ? FTarget->GetObject(N) : nullptr;
      if (O && O->IsDict() && !O->IsStream())
        kvDropLinks(static_cast<TkvPDDictionary*>(O),
                    [&](TkvPDDictionary* Link) { return DeadLinks.count(Link) != 0; });
    }
  FCopiedPages.clear();
}

}  // namespace vellumo
