// PDF dictionaries: TkvDict, the counted key/value store, and
// TkvPDDictionary, the dictionary object over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDocIntf;
class TkvPDIndirectRef;

struct TkvDictEntry {
  std::string Key;  // name text without the slash, escapes decoded
  TkvPDObjectPtr Value;
};

// The entries of a dictionary in insertion order; duplicate keys are kept and
// the later one wins on look-up. Owns its values. Counted like TkvArray
// (born with 1; the holder whose DecRef returns 0 deletes it).
//
// Look-up: the exact key, else the key compared case-insensitively (ASCII
// letters), in both cases the last matching entry. Small stores are scanned
// from the end; larger ones keep a hash index of the last entry of each key
// (exact and lower-cased), rebuilt after an edit that moves entries.
class TkvDict : public TkvObject {
 public:
  explicit TkvDict(TkvPDDocIntf* AParentDoc) : FParentDoc(AParentDoc) {}
  TkvDict(const TkvDict&) = delete;
  TkvDict& operator=(const TkvDict&) = delete;

  // Adds the pair only when Key is a name (its decoded text is the key);
  // otherwise Value is dropped.
  void Add(const TkvPDBaseObject* Key, TkvPDObjectPtr Value);
  void Add(std::string_view Key, TkvPDObjectPtr Value);
  // The value, an indirect reference resolved through the document; nullptr
  // when absent.
  TkvPDBaseObject* LookUp(std::string_view Key) const;
  // The value as stored; nullptr when absent.
  TkvPDBaseObject* LookupRefObj(std::string_view Key) const;
  TkvPDBaseObject* GetValue(int32_t AIndex) const;
  TkvPDBaseObject* GetValueRefObj(int32_t AIndex) const;
  // The key text; empty out of range.
  std::string GetKey(int32_t AIndex) const;
  // Renames the entry in place; out of range: ignored.
  void SetKey(int32_t AIndex, std::string_view AKey);
  // Puts Value in the entry and hands the previous value back to the caller
  // (out of range: Value is dropped, nullptr returned).
  TkvPDObjectPtr SetValue(int32_t AIndex, TkvPDObjectPtr Value);
  // Sorts the entries by key (see the .cpp) and removes one entry matching
  // Key, freeing its value.
  void Remove(std::string_view Key);
  // Whether the "Type" entry (else "Types") is the name AType.
  bool Isof(std::string_view AType) const;
  int32_t GetLength() const { return static_cast<int32_t>(FEntries.size()); }
  const std::vector<TkvDictEntry>& GetEntries() const { return FEntries; }
  TkvPDDocIntf* GetParentDoc() const { return FParentDoc; }
  void SetParentDoc(TkvPDDocIntf* AParentDoc) { FParentDoc = AParentDoc; }
  int32_t IncRef() { return ++FRef; }
  int32_t DecRef() { return --FRef; }
  // A new store: every value cloned, keys sorted case-sensitively.
  TkvDict* Clone() const;
  bool GetCaseSensitive() const { return FCaseSensitive; }

 private:
  int32_t FindIndex(std::string_view Key) const;
  void IndexEntry(int32_t Index) const;
  void InvalidateIndex() { FIndexValid = false; }

  TkvPDDocIntf* FParentDoc;
  std::vector<TkvDictEntry> FEntries;
  int32_t FRef = 1;
  bool FCaseSensitive = false;
  mutable bool FIndexValid = false;
  mutable std::unordered_map<std::string, int32_t> FExactIndex;
  mutable std::unordered_map<std::string, int32_t> FLowerIndex;
};

class TkvPDDictionary : public TkvPDBaseObject {
 public:
  // Over a new store: indirect with numbers, or direct.
  TkvPDDictionary(uint32_t AObjNumber, uint32_t AGenNumber, TkvPDDocIntf* AParentDoc);
  explicit TkvPDDictionary(TkvPDDocIntf* AParentDoc);
  // Over an existing store, taking over the caller's reference to it.
  TkvPDDictionary(uint32_t AObjNumber, uint32_t AGenNumber, TkvDict* ADict);
  explicit TkvPDDictionary(TkvDict* ADict);
  // Without a document (a literal nullptr would be ambiguous above).
  explicit TkvPDDictionary(std::nullptr_t) : TkvPDDictionary(static_cast<TkvPDDocIntf*>(nullptr)) {}
  TkvPDDictionary(uint32_t AObjNumber, uint32_t AGenNumber, std::nullptr_t)
      : TkvPDDictionary(AObjNumber, AGenNumber, static_cast<TkvPDDocIntf*>(nullptr)) {}
  ~TkvPDDictionary() override;

  using TkvPDBaseObject::IsDict;
  bool IsDict() const override { return true; }
  bool IsDict(std::string_view ADictType) const override { return FDict->Isof(ADictType); }
  // A new dictionary over a clone of the store; IsChanged true.
  TkvPDObjectPtr Clone() const override;
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;

  void Add(const TkvPDBaseObject* Key, TkvPDObjectPtr AValue);
  void Add(std::string_view Key, TkvPDObjectPtr AValue);
  void Remove(std::string_view Key);
  // Only marks the dictionary changed.
  void Remove(const TkvPDBaseObject* Key);
  // Removes Key (which sorts the remaining keys when it exists) and appends the pair.
  void SetKeyValue(std::string_view Key, TkvPDObjectPtr AValue);
  TkvPDBaseObject* LookUp(std::string_view Key) const { return FDict->LookUp(Key); }
  TkvPDBaseObject* LookupRefObj(std::string_view Key) const { return FDict->LookupRefObj(Key); }
  // Clones of the look-ups, or a new direct null when the key is absent.
  TkvPDObjectPtr LookUpClone(std::string_view Key) const;
  TkvPDObjectPtr LookupRefObjClone(std::string_view Key) const;
  std::string GetKey(int32_t Index) const { return FDict->GetKey(Index); }
  TkvPDBaseObject* GetValue(int32_t AIndex) const { return FDict->GetValue(AIndex); }
  TkvPDBaseObject* GetValueRefObj(int32_t AIndex) const { return FDict->GetValueRefObj(AIndex); }
  void SetKey(int32_t AIndex, std::string_view AKey) { FDict->SetKey(AIndex, AKey); }
  TkvPDObjectPtr SetValue(int32_t AIndex, TkvPDObjectPtr Value) {
    return FDict->SetValue(AIndex, std::move(Value));
  }
  int32_t GetLength() const { return FDict->GetLength(); }
  TkvPDDocIntf* GetParentDoc() const { return FDict->GetParentDoc(); }
  void SetParentDoc(TkvPDDocIntf* AParentDoc) { FDict->SetParentDoc(AParentDoc); }
  TkvDict* GetDict() const { return FDict; }
  bool GetRetainObjNumber() const { return FRetainObjNumber; }
  void SetRetainObjNumber(bool Value) { FRetainObjNumber = Value; }
  void GetIndirectRefs(std::vector<TkvPDIndirectRef*>& List) const;

 private:
  TkvDict* FDict;
  bool FRetainObjNumber = false;
};

}  // namespace vellumo
