#include "pdf/core/objects/PDArray.h"

#include <algorithm>
#include <charconv>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "platform/rtl/DeepStack.h"

namespace vellumo {

namespace {

// Direct containers nest no deeper than this when references are collected;
// only a structure built against the rules (an array holding a clone of
// itself) reaches it.
constexpr int kMaxCollectDepth = 1000;

}  // namespace

// ---- shared container helpers ----

bool kvEncryptionApplies(TkvPDDocIntf* Doc) { return Doc && Doc->GetEncryptsOutput(); }

void kvCollectIndirectRefs(TkvPDBaseObject* Obj, std::vector<TkvPDIndirectRef*>& List, int Depth) {
  if (!Obj || Depth > kMaxCollectDepth) return;
  if (Obj->IsIndirectRef()) {
    List.push_back(static_cast<TkvPDIndirectRef*>(Obj));
  } else if (Obj->IsArray() && (Obj->IsDirect() || Depth == 0)) {
    auto* A = static_cast<TkvPDArray*>(Obj);
    for (const auto& E : A->GetArray()->GetElements())
      kvCollectIndirectRefs(E.get(), List, Depth + 1);
  } else if (Obj->IsDict() && !Obj->IsStream() && (Obj->IsDirect() || Depth == 0)) {
    auto* D = static_cast<TkvPDDictionary*>(Obj);
    for (int32_t I = 0; I < D->GetLength(); ++I)
      kvCollectIndirectRefs(D->GetValueRefObj(I), List, Depth + 1);
  }
}

TkvPDObjectPtr kvDeepCopy(const TkvPDBaseObject* Source, TkvPDDocIntf* Doc) {
  if (!Source) return nullptr;
  TkvPDObjectPtr R;
  if (Source->IsBoolean()) {
    R = std::make_unique<TkvPDBoolean>(false);
  } else if (Source->IsInteger()) {
    R = std::make_unique<TkvPDInteger>(0);
  } else if (Source->IsReal()) {
    R = std::make_unique<TkvPDReal>(0.0L);
  } else if (Source->IsString()) {
    R = std::make_unique<TkvPDString>(std::string(), false);
  } else if (Source->IsName()) {
    R = std::make_unique<TkvPDName>("");
  } else if (Source->IsIndirectRef()) {
    R = std::make_unique<TkvPDIndirectRef>(0, 0);
  } else if (Source->IsArray()) {
    R = std::make_unique<TkvPDArray>(Doc);
  } else if (Source->IsStream()) {
    R = std::make_unique<TkvPDStream>(Doc);
  } else if (Source->IsDict()) {
    R = std::make_unique<TkvPDDictionary>(Doc);
  } else {
    // Null and the token kinds: a fresh object of their own kind.
    return Source->Clone();
  }
  R->Assign(Source);
  return R;
}

int64_t kvSaveEncryptedString(TkvPDBaseObject* Str, TkvPDBaseObject* Container, TkvPDDocIntf* Doc,
                              TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (OnlyChanged && !Container->GetIsChanged()) return 0;
  auto* S = static_cast<TkvPDString*>(Str);
  int64_t Written = 0;
  const bool Indirect = !S->IsDirect();
  // The key is made from the number the string (or the indirect object
  // around it) has in the file being written.
  uint32_t KeyObj, KeyGen = 0;
  if (Indirect) {
    KeyObj = kvTakeOutputNumber(S, XRef);
    Written += kvBeginObject(Stream, S, KeyObj, XRef);
    if (!XRef) KeyGen = S->GetGenNumber();
  } else if (!Container->IsDirect()) {
    KeyObj = XRef ? XRef->OutputNumber(Container->GetObjNumber()) : Container->GetObjNumber();
    if (!XRef) KeyGen = Container->GetGenNumber();
  } else {
    KeyObj = Container->GetValidObjNumber();
  }
  // The string's own bytes: a hex text string (FE FF and UTF-16) is encrypted
  // as stored, not folded into 8-bit text. An empty string is written empty:
  // encrypting it yields no bytes.
  std::string Plain = S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
  std::string Cipher = Doc ? Doc->EncryptString(Plain, KeyObj, KeyGen) : Plain;
  Written += kvWriteText(Stream, kvEnclose('<', kvBytesToHex(Cipher), '>'));
  if (Indirect) Written += kvWriteText(Stream, "\r\nendobj\r\n");
  return Written;
}

uint32_t kvValidNumberOf(const TkvPDBaseObject* Container, TkvPDXRefIntf* XRef) {
  if (Container->IsDirect()) return Container->GetValidObjNumber();
  return XRef ? XRef->OutputNumber(Container->GetObjNumber()) : Container->GetObjNumber();
}

bool kvWriteReferenced(TkvPDBaseObject* Container, const std::vector<TkvPDIndirectRef*>& Refs,
                       TkvPDDocIntf* Doc, TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef,
                       int64_t& Written) {
  // Without a table there is no record of what was written, and nothing to
  // number the objects with: the references are written as they stand.
  if (!Doc || !XRef) return false;
  const uint32_t ValidNumber = kvValidNumberOf(Container, XRef);
  const bool Encrypt = kvEncryptionApplies(Doc);
  bool Changed = false;
  // Each object written here recurses once more. The save runs on a deep
  // stack; beyond what that holds the save stops with an error, not a crash.
  thread_local int tDepth = 0;
  const int MaxDepth = kvOnDeepStack() ? 100000 : 2000;
  if (!Refs.empty() && tDepth >= MaxDepth)
    throw EPDFProcessor("The document cannot be saved: its objects refer to one another more than " +
                        std::to_string(MaxDepth) + " levels deep");
  struct TDepthGuard {
    TDepthGuard() { ++tDepth; }
    ~TDepthGuard() { --tDepth; }
  } Guard;
  for (TkvPDIndirectRef* Ref : Refs) {
    const uint32_t N = Ref->GetObjNumber();
    if (XRef->IsReached(N)) {
      // An update appends an object written again under a new number; its
      // old number still names the old version, so whatever refers to it is
      // written again too (an object still being written, an ancestor on a
      // loop, is not counted: its number is not settled yet).
      if (OnlyChanged && XRef->IsWritten(N) && XRef->OutputNumber(N) != N) Changed = true;
      continue;
    }
    TkvPDBaseObject* Target = Doc->GetObject(N);
    if (!Target || Target->IsNull()) continue;
    if (Target->IsString() && Encrypt) {
      Written += kvSaveEncryptedString(Target, Container, Doc, Stream, OnlyChanged, XRef);
      continue;
    }
    Target->SetValidObjNumber(ValidNumber);
    Written += Target->SaveToStream(Stream, OnlyChanged, XRef);
    // A page or page tree node of an update is written again under its own number, which
    // names the new version: of what refers to it only the page tree node (which the tree
    // is written through) must follow; an annotation's /P, a destination or the catalog's
    // /Pages still names it rightly. Writing those again would renumber them, and a widget
    // reached through the form's fields before its page's annotation array would then
    // leave that array naming the old widget: one signature field read as two.
    const bool KeptPage = OnlyChanged && (Target->IsDict("Page") || Target->IsDict("Pages"));
    if (Target->GetIsChanged() && (!KeptPage || Container->IsDict("Pages"))) Changed = true;
  }
  return Changed;
}

bool kvIsLostReference(const TkvPDBaseObject* V, TkvPDDocIntf* Doc, TkvPDXRefIntf* XRef,
                       bool OnlyChanged) {
  return V->IsIndirectRef() && Doc && XRef && !OnlyChanged && !XRef->IsReached(V->GetObjNumber());
}

// ---- TkvArray ----

void TkvArray::Add(TkvPDObjectPtr AElement) { FElements.push_back(std::move(AElement)); }

void TkvArray::Insert(TkvPDObjectPtr AObject, int32_t Index) {
  size_t At = Index < 0 ? 0 : std::min<size_t>(static_cast<size_t>(Index), FElements.size());
  FElements.insert(FElements.begin() + static_cast<std::ptrdiff_t>(At), std::move(AObject));
}

void TkvArray::Remove(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Length()) return;
  FElements.erase(FElements.begin() + AIndex);
}

TkvPDBaseObject* TkvArray::GetRefObj(int32_t Index) const {
  if (Index < 0 || Index >= Length()) return nullptr;
  return FElements[static_cast<size_t>(Index)].get();
}

TkvPDBaseObject* TkvArray::Get(int32_t Index) const {
  TkvPDBaseObject* E = GetRefObj(Index);
  if (E && E->IsIndirectRef() && FParentDoc) return FParentDoc->GetObject(E->GetObjNumber());
  return E;
}

// ---- TkvPDArray ----

TkvPDArray::TkvPDArray(TkvPDDocIntf* AParentDoc, uint32_t AObjNumber, uint32_t AGenNumber)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FArray(new TkvArray(AParentDoc)) {}

TkvPDArray::TkvPDArray(TkvPDDocIntf* AParentDoc) : FArray(new TkvArray(AParentDoc)) {}

TkvPDArray::TkvPDArray(TkvArray* AArray, uint32_t AObjNumber, uint32_t AGenNumber)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FArray(AArray ? AArray : new TkvArray(nullptr)) {}

TkvPDArray::TkvPDArray(TkvArray* AArray) : FArray(AArray ? AArray : new TkvArray(nullptr)) {}

TkvPDArray::~TkvPDArray() {
  if (FArray->DecRef() == 0) delete FArray;
}

TkvPDObjectPtr TkvPDArray::Clone() const {
  FArray->IncRef();
  auto R = std::make_unique<TkvPDArray>(FArray, FObjNumber, FGenNumber);
  R->FIsChanged = FIsChanged;
  return R;
}

void TkvPDArray::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  auto* Src = dynamic_cast<const TkvPDArray*>(ASourceObj);
  if (!Src) return;
  // Copy first: the source may share this array's list.
  std::vector<TkvPDObjectPtr> Copies;
  Copies.reserve(static_cast<size_t>(Src->GetLength()));
  for (const auto& E : Src->FArray->GetElements())
    if (E) Copies.push_back(kvDeepCopy(E.get(), GetParentDoc()));
  for (auto& C : Copies) FArray->Add(std::move(C));
}

void TkvPDArray::Add(TkvPDObjectPtr AElement) {
  FArray->Add(std::move(AElement));
  FIsChanged = true;
}

void TkvPDArray::Insert(TkvPDObjectPtr AObject, int32_t Index) {
  FArray->Insert(std::move(AObject), Index);
  FIsChanged = true;
}

void TkvPDArray::Remove(int32_t Index) {
  FArray->Remove(Index);
  FIsChanged = true;
}

void TkvPDArray::SetValue(TkvPDObjectPtr AObject, int32_t AIndex) {
  if (AIndex < 0 || AIndex >= GetLength()) return;
  FArray->Remove(AIndex);
  FArray->Insert(std::move(AObject), AIndex);
}

TkvPDObjectPtr TkvPDArray::GetClone(int32_t Index) const {
  TkvPDBaseObject* E = Get(Index);
  return E ? E->Clone() : std::make_unique<TkvPDNull>();
}

TkvPDObjectPtr TkvPDArray::GetRefObjClone(int32_t Index) const {
  TkvPDBaseObject* E = GetRefObj(Index);
  return E ? E->Clone() : std::make_unique<TkvPDNull>();
}

void TkvPDArray::GetIndirectRefs(std::vector<TkvPDIndirectRef*>& List) const {
  for (const auto& E : FArray->GetElements()) kvCollectIndirectRefs(E.get(), List, 1);
}

int64_t TkvPDArray::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  return Save(Stream, OnlyChanged, XRef, false);
}

int64_t TkvPDArray::WriteIDWithoutEncrypting(TkvStream* Stream, bool OnlyChanged,
                                             TkvPDXRefIntf* XRef) {
  return Save(Stream, OnlyChanged, XRef, true);
}

int64_t TkvPDArray::Save(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef, bool NoEncrypt) {
  if (!Stream) throw ExInvalidStream();
  TkvPDDocIntf* Doc = GetParentDoc();
  const bool Indirect = !IsDirect();
  const uint32_t OutNumber = Indirect ? kvTakeOutputNumber(this, XRef) : FObjNumber;
  int64_t Written = 0;

  // The objects this array refers to are written first.
  std::vector<TkvPDIndirectRef*> Refs;
  if (Doc && XRef) GetIndirectRefs(Refs);
  if (kvWriteReferenced(this, Refs, Doc, Stream, OnlyChanged, XRef, Written)) FIsChanged = true;

  if (OnlyChanged && !FIsChanged) {
    if (Indirect && XRef) XRef->GiveBack(FObjNumber, OutNumber);
    return Written;
  }

  if (Indirect) Written += kvBeginObject(Stream, this, OutNumber, XRef);
  Written += kvWriteText(Stream, "[ ");
  const bool Encrypt = !NoEncrypt && kvEncryptionApplies(Doc);
  for (const auto& EPtr : FArray->GetElements()) {
    TkvPDBaseObject* E = EPtr.get();
    if (!E) continue;
    if (kvIsLostReference(E, Doc, XRef, OnlyChanged)) {
      // As in dictionaries: a reference to a missing or null object becomes
      // null in a whole-file save.
      Written += kvWriteText(Stream, "null ");
      continue;
    }
    if (FIsChanged) E->SetIsChanged(true);
    if (E->IsString() && Encrypt) {
      Written += kvSaveEncryptedString(E, this, Doc, Stream, OnlyChanged, XRef);
    } else {
      if (!NoEncrypt) E->SetValidObjNumber(kvValidNumberOf(this, XRef));
      Written += E->SaveToStream(Stream, OnlyChanged, XRef);
    }
    Written += kvWriteText(Stream, " ");
  }
  Written += kvWriteText(Stream, Indirect ? "]\r\nendobj\r\n" : "]");
  return Written;
}

}  // namespace vellumo
