// PDF arrays: TkvArray, the counted element store that clones share, and
// TkvPDArray, the array object over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDocIntf;
class TkvPDIndirectRef;

// The element list of one or more array objects. It owns its elements.
// Counted: born with a count of 1; each further array object over it calls
// IncRef, and the holder whose DecRef returns 0 deletes it (neither call frees).
class TkvArray : public TkvObject {
 public:
  explicit TkvArray(TkvPDDocIntf* AParentDoc) : FParentDoc(AParentDoc) {}
  TkvArray(const TkvArray&) = delete;
  TkvArray& operator=(const TkvArray&) = delete;

  void Add(TkvPDObjectPtr AElement);
  // Inserts before Index; an Index past the end appends.
  void Insert(TkvPDObjectPtr AObject, int32_t Index);
  // Frees the element; an index out of range is ignored.
  void Remove(int32_t AIndex);
  int32_t Length() const { return static_cast<int32_t>(FElements.size()); }
  // The element, an indirect reference resolved through the document; nullptr
  // out of range.
  TkvPDBaseObject* Get(int32_t Index) const;
  // The element as stored; nullptr out of range.
  TkvPDBaseObject* GetRefObj(int32_t Index) const;
  int32_t IncRef() { return ++FRef; }
  int32_t DecRef() { return --FRef; }
  int32_t GetRefCount() const { return FRef; }
  TkvPDDocIntf* GetParentDoc() const { return FParentDoc; }
  void SetParentDoc(TkvPDDocIntf* Value) { FParentDoc = Value; }
  const std::vector<TkvPDObjectPtr>& GetElements() const { return FElements; }

 private:
  TkvPDDocIntf* FParentDoc;
  std::vector<TkvPDObjectPtr> FElements;
  int32_t FRef = 1;
};

class TkvPDArray : public TkvPDBaseObject {
 public:
  // Over a new list: indirect with numbers, or direct.
  TkvPDArray(TkvPDDocIntf* AParentDoc, uint32_t AObjNumber, uint32_t AGenNumber);
  explicit TkvPDArray(TkvPDDocIntf* AParentDoc);
  // Over an existing list, taking over the caller's reference to it.
  TkvPDArray(TkvArray* AArray, uint32_t AObjNumber, uint32_t AGenNumber);
  explicit TkvPDArray(TkvArray* AArray);
  // Without a document (a literal nullptr would be ambiguous above).
  explicit TkvPDArray(std::nullptr_t) : TkvPDArray(static_cast<TkvPDDocIntf*>(nullptr)) {}
  TkvPDArray(std::nullptr_t, uint32_t AObjNumber, uint32_t AGenNumber)
      : TkvPDArray(static_cast<TkvPDDocIntf*>(nullptr), AObjNumber, AGenNumber) {}
  ~TkvPDArray() override;

  bool IsArray() const override { return true; }
  // A new array object over the same list.
  TkvPDObjectPtr Clone() const override;
  // Copies the numbers, then appends a deep copy of each element of the source.
  void Assign(const TkvPDBaseObject* ASourceObj) override;
  int64_t SaveToStream(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef) override;
  // As SaveToStream, but strings are never encrypted (the file identifier).
  int64_t WriteIDWithoutEncrypting(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef);

  void Add(TkvPDObjectPtr AElement);
  void Insert(TkvPDObjectPtr AObject, int32_t Index);
  void Remove(int32_t Index);
  // Replaces the element at AIndex (out of range: ignored); IsChanged untouched.
  void SetValue(TkvPDObjectPtr AObject, int32_t AIndex);
  TkvPDBaseObject* Get(int32_t Index) const { return FArray->Get(Index); }
  TkvPDBaseObject* GetRefObj(int32_t Index) const { return FArray->GetRefObj(Index); }
  // Clones of Get / GetRefObj, or a new direct null.
  TkvPDObjectPtr GetClone(int32_t Index) const;
  TkvPDObjectPtr GetRefObjClone(int32_t Index) const;
  int32_t GetLength() const { return FArray->Length(); }
  TkvPDDocIntf* GetParentDoc() const { return FArray->GetParentDoc(); }
  void SetParentDoc(TkvPDDocIntf* Value) { FArray->SetParentDoc(Value); }
  TkvArray* GetArray() const { return FArray; }
  // Appends every indirect reference among the elements, descending into
  // direct arrays and dictionaries, depth first in element order.
  void GetIndirectRefs(std::vector<TkvPDIndirectRef*>& List) const;

 private:
  int64_t Save(TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef, bool NoEncrypt);

  TkvArray* FArray;
};

// Helpers shared by the container writers.

// Collects the indirect references inside Obj (itself included when it is
// one), descending into direct arrays and dictionaries up to a fixed depth.
void kvCollectIndirectRefs(TkvPDBaseObject* Obj, std::vector<TkvPDIndirectRef*>& List,
                           int Depth = 0);
// A new object of the same kind as Source, assigned from it; containers and
// streams are created with Doc and filled recursively.
TkvPDObjectPtr kvDeepCopy(const TkvPDBaseObject* Source, TkvPDDocIntf* Doc);
// Writes a string element of a container in an encrypted output: as the hex
// text of its encrypted bytes (an indirect string with its own object frame).
int64_t kvSaveEncryptedString(TkvPDBaseObject* Str, TkvPDBaseObject* Container, TkvPDDocIntf* Doc,
                              TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef);
// Whether strings written by a container of Doc are encrypted.
bool kvEncryptionApplies(TkvPDDocIntf* Doc);
// The object number the encryption key of a direct element of Container is
// made from: the output number of Container when it is indirect, else the
// number handed down to it.
uint32_t kvValidNumberOf(const TkvPDBaseObject* Container, TkvPDXRefIntf* XRef);
// Writes, ahead of Container, the objects Refs lead to that this save has not
// reached yet (nothing without a document or a table); true when one of them
// was changed, so that an update must write Container too.
bool kvWriteReferenced(TkvPDBaseObject* Container, const std::vector<TkvPDIndirectRef*>& Refs,
                       TkvPDDocIntf* Doc, TkvStream* Stream, bool OnlyChanged, TkvPDXRefIntf* XRef,
                       int64_t& Written);
// Whether V is a reference that a whole-file save did not reach (a missing or
// null object): under the new numbers it would name another object.
bool kvIsLostReference(const TkvPDBaseObject* V, TkvPDDocIntf* Doc, TkvPDXRefIntf* XRef,
                       bool OnlyChanged);

}  // namespace vellumo
