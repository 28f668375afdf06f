// The document's collection of indirect objects, indexed by object number.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDocIntf;

// Owns the indirect objects stored in it: destruction frees every object
// whose ObjNumber is not -1 (a direct object in a slot is left alone).
// Numbers below kvDenseLimit live in a growable vector of slots (capacity and
// slot count are one thing); higher numbers, which only damaged or hostile
// files give, go into a hash map so that one huge number cannot make the
// collection allocate gigabytes.
class TkvPDCollection : public TkvObject {
 public:
  static constexpr uint32_t kvDenseLimit = 1u << 22;

  // AInitialCapacity: the entry count of the reader's cross-reference table.
  explicit TkvPDCollection(TkvPDDocIntf* AParentDoc, uint32_t AInitialCapacity = 0);
  ~TkvPDCollection() override;
  TkvPDCollection(const TkvPDCollection&) = delete;
  TkvPDCollection& operator=(const TkvPDCollection&) = delete;

  // Takes over Value and stores it in the slot of its object number; an object
  // already in that slot is freed. Raises ExInvalidObject for nullptr.
  void Add(TkvPDBaseObject* Value);
  // The object in the slot of ObjectNumber, or nullptr.
  TkvPDBaseObject* GetObject(uint32_t ObjectNumber) const;
  // Frees the object in the slot of ObjectNumber and empties the slot.
  void Remove(uint32_t ObjectNumber);
  uint32_t GetCapacity() const { return static_cast<uint32_t>(FVector.size()); }
  TkvPDDocIntf* GetParentDoc() const { return FParentDoc; }

 private:
  void FreeObject(TkvPDBaseObject* Obj);

  std::vector<TkvPDBaseObject*> FVector;
  std::unordered_map<uint32_t, TkvPDBaseObject*> FSparse;
  TkvPDDocIntf* FParentDoc;
};

}  // namespace vellumo
