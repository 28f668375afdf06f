#include "pdf/core/objects/PDDictionary.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/Stream.h"
#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

namespace {

// Stores of up to this many entries are searched by a backward scan, which
// beats hashing for the handful of keys most dictionaries hold.
constexpr int32_t kScanLimit = 8;

inline char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }

std::string Lower(std::string_view S) {
  std::string R(S);
  for (char& C : R) C = LowerAscii(C);
  return R;
}

bool EqualNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I])) return false;
  return true;
}

// Key collation: letters compared without case; for the case-sensitive
// variant, keys equal but for case put the lower-case letter first.
int CompareNoCase(std::string_view A, std::string_view B) {
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I) {
    auto CA = static_cast<uint8_t>(LowerAscii(A[I])), CB = static_cast<uint8_t>(LowerAscii(B[I]));
    if (CA != CB) return CA < CB ? -1 : 1;
  }
  if (A.size() != B.size()) return A.size() < B.size() ? -1 : 1;
  return 0;
}

int CompareCase(std::string_view A, std::string_view B) {
  int C = CompareNoCase(A, B);
  if (C != 0) return C;
  for (size_t I = 0; I < A.size(); ++I)
    if (A[I] != B[I]) return (A[I] >= 'a' && A[I] <= 'z') ? -1 : 1;
  return 0;
}

void SortEntries(std::vector<TkvDictEntry>& Entries, bool CaseSensitive) {
  auto Less = [CaseSensitive](const TkvDictEntry& A, const TkvDictEntry& B) {
    return (CaseSensitive ? CompareCase(A.Key, B.Key) : CompareNoCase(A.Key, B.Key)) < 0;
  };
  if (!std::is_sorted(Entries.begin(), Entries.end(), Less))
    std::stable_sort(Entries.begin(), Entries.end(), Less);
}

}  // namespace

// ---- TkvDict ----

void TkvDict::IndexEntry(int32_t Index) const {
  const std::string& K = FEntries[static_cast<size_t>(Index)].Key;
  FExactIndex[K] = Index;
  FLowerIndex[Lower(K)] = Index;
}

int32_t TkvDict::FindIndex(std::string_view Key) const {
  const int32_t N = GetLength();
  if (N <= kScanLimit) {
    for (int32_t I = N - 1; I >= 0; --I)
      if (FEntries[static_cast<size_t>(I)].Key == Key) return I;
    for (int32_t I = N - 1; I >= 0; --I)
      if (EqualNoCase(FEntries[static_cast<size_t>(I)].Key, Key)) return I;
    return -1;
  }
  if (!FIndexValid) {
    FExactIndex.clear();
    FLowerIndex.clear();
    FExactIndex.reserve(static_cast<size_t>(N));
    FLowerIndex.reserve(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) IndexEntry(I);
    FIndexValid = true;
  }
  auto It = FExactIndex.find(std::string(Key));
  if (It != FExactIndex.end()) return It->second;
  auto Lt = FLowerIndex.find(Lower(Key));
  return Lt != FLowerIndex.end() ? Lt->second : -1;
}

void TkvDict::Add(const TkvPDBaseObject* Key, TkvPDObjectPtr Value) {
  if (!Key || !Key->IsName()) return;
  Add(static_cast<const TkvPDName*>(Key)->GetValue(), std::move(Value));
}

void TkvDict::Add(std::string_view Key, TkvPDObjectPtr Value) {
  FEntries.push_back(TkvDictEntry{std::string(Key), std::move(Value)});
  if (FIndexValid) IndexEntry(GetLength() - 1);
}

TkvPDBaseObject* TkvDict::LookupRefObj(std::string_view Key) const {
  int32_t I = FindIndex(Key);
  return I < 0 ? nullptr : FEntries[static_cast<size_t>(I)].Value.get();
}

TkvPDBaseObject* TkvDict::LookUp(std::string_view Key) const {
  TkvPDBaseObject* V = LookupRefObj(Key);
  if (V && V->IsIndirectRef() && FParentDoc) return FParentDoc->GetObject(V->GetObjNumber());
  return V;
}

TkvPDBaseObject* TkvDict::GetValueRefObj(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetLength()) return nullptr;
  return FEntries[static_cast<size_t>(AIndex)].Value.get();
}

TkvPDBaseObject* TkvDict::GetValue(int32_t AIndex) const {
  TkvPDBaseObject* V = GetValueRefObj(AIndex);
  if (V && V->IsIndirectRef() && FParentDoc) return FParentDoc->GetObject(V->GetObjNumber());
  return V;
}

std::string TkvDict::GetKey(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= GetLength()) return std::string();
  return FEntries[static_cast<size_t>(AIndex)].Key;
}

void TkvDict::SetKey(int32_t AIndex, std::string_view AKey) {
  if (AIndex < 0 || AIndex >= GetLength()) return;
  FEntries[static_cast<size_t>(AIndex)].Key = std::string(AKey);
  InvalidateIndex();
}

TkvPDObjectPtr TkvDict::SetValue(int32_t AIndex, TkvPDObjectPtr Value) {
  if (AIndex < 0 || AIndex >= GetLength()) return nullptr;
  std::swap(FEntries[static_cast<size_t>(AIndex)].Value, Value);
  return Value;
}

void TkvDict::Remove(std::string_view Key) {
  // The whole list is sorted by key first (case-insensitively; a cloned store
  // case-sensitively), so removing any key reorders the rest; then one entry
  // matching Key is removed.
  SortEntries(FEntries, FCaseSensitive);
  InvalidateIndex();
  auto It = std::lower_bound(
      FEntries.begin(), FEntries.end(), Key, [this](const TkvDictEntry& E, std::string_view K) {
        return (FCaseSensitive ? CompareCase(E.Key, K) : CompareNoCase(E.Key, K)) < 0;
      });
  if (It == FEntries.end()) return;
  if ((FCaseSensitive ? CompareCase(It->Key, Key) : CompareNoCase(It->Key, Key)) != 0) return;
  FEntries.erase(It);
}

bool TkvDict::Isof(std::string_view AType) const {
  TkvPDBaseObject* T = LookupRefObj("Type");
  if (!T) T = LookupRefObj("Types");
  return T && T->IsName() && T->IsName(AType);
}

TkvDict* TkvDict::Clone() const {
  auto* R = new TkvDict(FParentDoc);
  R->FEntries.reserve(FEntries.size());
  for (const auto& E : FEntries)
    R->FEntries.push_back(TkvDictEntry{E.Key, E.Value ? E.Value->Clone() : nullptr});
  R->FCaseSensitive = true;
  SortEntries(R->FEntries, true);
  return R;
}

// ---- TkvPDDictionary ----

TkvPDDictionary::TkvPDDictionary(uint32_t AObjNumber, uint32_t AGenNumber, TkvPDDocIntf* AParentDoc)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FDict(new TkvDict(AParentDoc)) {
  FIsChanged = true;
}

TkvPDDictionary::TkvPDDictionary(TkvPDDocIntf* AParentDoc) : FDict(new TkvDict(AParentDoc)) {
  FIsChanged = true;
}

TkvPDDictionary::TkvPDDictionary(uint32_t AObjNumber, uint32_t AGenNumber, TkvDict* ADict)
    : TkvPDBaseObject(AObjNumber, AGenNumber), FDict(ADict ? ADict : new TkvDict(nullptr)) {
  FIsChanged = true;
}

TkvPDDictionary::TkvPDDictionary(TkvDict* ADict) : FDict(ADict ? ADict : new TkvDict(nullptr)) {
  FIsChanged = true;
}

TkvPDDictionary::~TkvPDDictionary() {
  if (FDict->DecRef() == 0) delete FDict;
}

TkvPDObjectPtr TkvPDDictionary::Clone() const {
  return std::make_unique<TkvPDDictionary>(FObjNumber, FGenNumber, FDict->Clone());
}

void TkvPDDictionary::Assign(const TkvPDBaseObject* ASourceObj) {
  TkvPDBaseObject::Assign(ASourceObj);
  auto* Src = dynamic_cast<const TkvPDDictionary*>(ASourceObj);
  if (!Src) return;
  std::vector<TkvDictEntry> Copies;
  Copies.reserve(Src->FDict->GetEntries().size());
  for (const auto& E : Src->FDict->GetEntries())
    if (E.Value) Copies.push_back(TkvDictEntry{E.Key, kvDeepCopy(E.Value.get(), GetParentDoc())});
  for (auto& C : Copies) FDict->Add(C.Key, std::move(C.Value));
}

void TkvPDDictionary::Add(const TkvPDBaseObject* Key, TkvPDObjectPtr AValue) {
  FDict->Add(Key, std::move(AValue));
  FIsChanged = true;
}

void TkvPDDictionary::Add(std::string_view Key, TkvPDObjectPtr AValue) {
  FDict->Add(Key, std::move(AValue));
  FIsChanged = true;
}

void TkvPDDictionary::Remove(std::string_view Key) {
  if (!FDict->LookupRefObj(Key)) return;
  FDict->Remove(Key);
  FIsChanged = true;
}

void TkvPDDictionary::Remove(const TkvPDBaseObject*) { FIsChanged = true; }

void TkvPDDictionary::SetKeyValue(std::string_view Key, TkvPDObjectPtr AValue) {
  std::string K(Key);  // Key may point into an entry that Remove frees
  Remove(K);
  Add(K, std::move(AValue));
}

TkvPDObjectPtr TkvPDDictionary::LookUpClone(std::string_view Key) const {
  TkvPDBaseObject* V = LookUp(Key);
  return V ? V->Clone() : std::make_unique<TkvPDNull>();
}

TkvPDObjectPtr TkvPDDictionary::LookupRefObjClone(std::string_view Key) const {
  TkvPDBaseObject* V = LookupRefObj(Key);
  return V ? V->Clone() : std::make_unique<TkvPDNull>();
}

void TkvPDDictionary::GetIndirectRefs(std::vector<TkvPDIndirectRef*>& List) const {
  for (const auto& E : FDict->GetEntries()) kvCollectIndirectRefs(E.Value.get(), List, 1);
}

int64_t TkvPDDictionary::SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) {
  if (!Stream) throw ExInvalidStream();
  TkvPDDocIntf* Doc = GetParentDoc();
  const bool Indirect = !IsDirect();
  uint32_t OutNumber = FObjNumber;
  bool Renumbered = false;
  if (Indirect) {
    if (OnlyChanged && (IsDict("Page") || IsDict("Pages"))) {
      // An incremental save keeps the numbers of pages and page tree nodes, so
      // that what names them (a page's Parent, a destination, the catalog's
      // Pages) still names them; the row is made good when the object is
      // written below. A Pages node is written when the page tree marked it
      // changed (its kids or count differ) or a kid reached through it is.
      if (XRef) {
        XRef->KeepNumber(FObjNumber);
        XRef->SetEntry(FObjNumber, static_cast<uint32_t>(Stream->GetPosition()), 0, xeCompressed);
      }
    } else {
      OutNumber = kvTakeOutputNumber(this, XRef);
      Renumbered = XRef != nullptr;
    }
  }
  const bool Encrypt = kvEncryptionApplies(Doc);
  int64_t Written = 0;

  // The objects this dictionary refers to are written first.
  std::vector<TkvPDIndirectRef*> Refs;
  if (Doc && XRef) GetIndirectRefs(Refs);
  if (kvWriteReferenced(this, Refs, Doc, Stream, OnlyChanged, XRef, Written)) FIsChanged = true;

  if (OnlyChanged && !FIsChanged) {
    if (Renumbered) XRef->GiveBack(FObjNumber, OutNumber);
    return Written;
  }

  if (Indirect) Written += kvBeginObject(Stream, this, OutNumber, XRef);
  const uint32_t ValidNumber = kvValidNumberOf(this, XRef);
  Written += kvWriteText(Stream, "<<");
  // A key held twice (damaged files) is written once, with the value that
  // look-ups give: the later entry. Two entries would leave it to each reader
  // which one counts.
  const auto& Entries = FDict->GetEntries();
  std::vector<bool> Superseded;
  if (Entries.size() > 1) {
    std::unordered_map<std::string_view, size_t> Last;
    Last.reserve(Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) Last[Entries[I].Key] = I;
    if (Last.size() != Entries.size()) {
      Superseded.assign(Entries.size(), false);
      for (size_t I = 0; I < Entries.size(); ++I) Superseded[I] = Last[Entries[I].Key] != I;
    }
  }
  for (size_t EntryIndex = 0; EntryIndex < Entries.size(); ++EntryIndex) {
    const auto& Entry = Entries[EntryIndex];
    if (!Superseded.empty() && Superseded[EntryIndex]) continue;
    // A missing value writes its key alone, without the blank after it.
    Written +=
        kvWriteText(Stream, std::string(1, '/').append(kvEscapeName(Entry.Key)).append(1, ' '));
    TkvPDBaseObject* V = Entry.Value.get();
    if (!V) continue;
    if (kvIsLostReference(V, Doc, XRef, OnlyChanged)) {
      // A whole-file save has written every object that can be reached: a
      // reference to a missing or null object would name another object
      // under the new numbers, so it is written as the null it stands for.
      Written += kvWriteText(Stream, "null ");
      continue;
    }
    if (FIsChanged) V->SetIsChanged(true);
    if (V->IsString() && Encrypt && Entry.Key != "U" && Entry.Key != "O") {
      Written += kvSaveEncryptedString(V, this, Doc, Stream, OnlyChanged, XRef);
    } else if (Entry.Key == "ID" && V->IsArray()) {
      Written += static_cast<TkvPDArray*>(V)->WriteIDWithoutEncrypting(Stream, OnlyChanged, XRef);
    } else {
      V->SetValidObjNumber(ValidNumber);
      Written += V->SaveToStream(Stream, OnlyChanged, XRef);
    }
    Written += kvWriteText(Stream, " ");
  }
  std::string_view Text = Indirect ? ">>\r\nendobj\r\n" : ">>";
  Written += kvWriteText(Stream, Text);
  return Written;
}

}  // namespace vellumo
