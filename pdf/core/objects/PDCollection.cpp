#include "pdf/core/objects/PDCollection.h"

#include <algorithm>

#include "pdf/core/util/PDBaseExceptions.h"

namespace vellumo {

TkvPDCollection::TkvPDCollection(TkvPDDocIntf* AParentDoc, uint32_t AInitialCapacity)
    : FParentDoc(AParentDoc) {
  FVector.resize(std::min(AInitialCapacity, kvDenseLimit), nullptr);
}

TkvPDCollection::~TkvPDCollection() {
  for (TkvPDBaseObject* Obj : FVector) FreeObject(Obj);
  for (auto& [Num, Obj] : FSparse) FreeObject(Obj);
}

void TkvPDCollection::FreeObject(TkvPDBaseObject* Obj) {
  if (!Obj || Obj->IsDirect()) return;
  try {
    delete Obj;
  } catch (...) {
    // A failure while freeing one object must not stop the others being freed.
  }
}

void TkvPDCollection::Add(TkvPDBaseObject* Value) {
  if (!Value) throw ExInvalidObject();
  const uint32_t N = Value->GetObjNumber();
  TkvPDBaseObject** Slot;
  if (N < kvDenseLimit) {
    size_t Cap = FVector.size();
    if (N >= Cap) {
      // Grow by a quarter, but always by at least one slot and at least up to
      // the number (a quarter of a capacity below 4 is 0).
      size_t NewCap = Cap == 0 ? size_t(N) + 1 : Cap + std::max<size_t>(Cap / 4, 1);
      NewCap = std::min<size_t>(std::max<size_t>(NewCap, size_t(N) + 1), kvDenseLimit);
      FVector.resize(NewCap, nullptr);
    }
    Slot = &FVector[N];
  } else {
    Slot = &FSparse[N];
  }
  if (*Slot && *Slot != Value) FreeObject(*Slot);
  *Slot = Value;
}

void TkvPDCollection::Remove(uint32_t ObjectNumber) {
  if (ObjectNumber < FVector.size()) {
    FreeObject(FVector[ObjectNumber]);
    FVector[ObjectNumber] = nullptr;
    return;
  }
  auto It = FSparse.find(ObjectNumber);
  if (It == FSparse.end()) return;
  FreeObject(It->second);
  FSparse.erase(It);
}

TkvPDBaseObject* TkvPDCollection::GetObject(uint32_t ObjectNumber) const {
  if (ObjectNumber < FVector.size()) return FVector[ObjectNumber];
  if (ObjectNumber < kvDenseLimit) return nullptr;
  auto It = FSparse.find(ObjectNumber);
  return It == FSparse.end() ? nullptr : It->second;
}

}  // namespace vellumo
