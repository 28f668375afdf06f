/*
 * Records which output number each document number gets during a save. The setters reach an entry
 * through Slot, which creates it, while queries use Find, which never does. TakeNumber and
 * GiveBack move the table's last number together with the map.
 */
#include "pdf/core/objects/PDXRefIntf.h"

#include <algorithm>

namespace vellumo {

const TkvPDOutputNumbers::TEntry* TkvPDOutputNumbers::Find(uint32_t DocNumber) const {
  const TEntry* E = nullptr;
  if (DocNumber < kvDenseLimit) {
    if (DocNumber < FDense.size()) E = &FDense[DocNumber];
  } else if (auto It = FSparse.find(DocNumber); It != FSparse.end()) {
    E = &It->second;
  }
  // A dense slot made only by growth still holds kvNone and counts as not reached.
  return E && E->Number != kvNone ? E : nullptr;
}

TkvPDOutputNumbers::TEntry& TkvPDOutputNumbers::Slot(uint32_t DocNumber) {
  if (DocNumber >= kvDenseLimit) return FSparse[DocNumber];
  // With 100 slots, number 100 grows the vector to 200 and number 500 to 501.
  if (DocNumber >= FDense.size())
    FDense.resize(std::min<size_t>(
        std::max<size_t>(static_cast<size_t>(DocNumber) + 1, FDense.size() * 2), kvDenseLimit));
  return FDense[DocNumber];
}

void TkvPDOutputNumbers::Set(uint32_t DocNumber, uint32_t OutNumber) {
  Slot(DocNumber).Number = OutNumber;
}

void TkvPDOutputNumbers::SetWritten(uint32_t DocNumber) {
  TEntry& E = Slot(DocNumber);
  if (E.Number == kvNone) E.Number = DocNumber;
  E.Written = true;
}

uint32_t TkvPDXRefIntf::TakeNumber(uint32_t DocNumber) {
  const uint32_t N = GetLastObjectNumber() + 1;
  SetLastObjectNumber(N);
  FNumbers.Set(DocNumber, N);
  return N;
}

void TkvPDXRefIntf::GiveBack(uint32_t DocNumber, uint32_t OutNumber) {
  // After 7 and 8 are taken, giving back 7 leaves the last number at 8.
  if (GetLastObjectNumber() == OutNumber) SetLastObjectNumber(OutNumber - 1);
  FNumbers.Set(DocNumber, DocNumber);
}

}  // namespace vellumo
