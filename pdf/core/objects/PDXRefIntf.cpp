#include "pdf/core/objects/PDXRefIntf.h"

#include <algorithm>

namespace vellumo {

uint32_t TkvPDOutputNumbers::Find(uint32_t DocNumber) const {
  if (DocNumber < kvDenseLimit) return DocNumber < FDense.size() ? FDense[DocNumber] : kvNone;
  auto It = FSparse.find(DocNumber);
  return It == FSparse.end() ? kvNone : It->second;
}

void TkvPDOutputNumbers::Set(uint32_t DocNumber, uint32_t OutNumber) {
  if (DocNumber >= kvDenseLimit) {
    FSparse[DocNumber] = OutNumber;
    return;
  }
  if (DocNumber >= FDense.size())
    FDense.resize(
        std::min<size_t>(std::max<size_t>(static_cast<size_t>(DocNumber) + 1, FDense.size() * 2),
                         kvDenseLimit),
        kvNone);
  FDense[DocNumber] = OutNumber;
}

uint32_t TkvPDXRefIntf::TakeNumber(uint32_t DocNumber) {
  const uint32_t N = GetLastObjectNumber() + 1;
  SetLastObjectNumber(N);
  FNumbers.Set(DocNumber, N);
  return N;
}

void TkvPDXRefIntf::GiveBack(uint32_t DocNumber, uint32_t OutNumber) {
  if (GetLastObjectNumber() == OutNumber) SetLastObjectNumber(OutNumber - 1);
  FNumbers.Set(DocNumber, DocNumber);
}

}  // namespace vellumo
