/*
 * Moves bytes between two streams through one reused buffer, with the totals kept outside the try
 * block so that they are reported even after an exception.
 */
#include "convert/core/framework/kvmStreamAdpt.h"

#include <algorithm>
#include <vector>

namespace vellumo::kvconv {

uint32_t TkvStreamAdapter::CopyTo(TStream& Target, uint64_t Count, uint64_t* Read,
                                  uint64_t* Written) {
  uint64_t TotalRead = 0, TotalWritten = 0;
  uint32_t Result = kS_OK;
  try {
    std::vector<uint8_t> Buffer(static_cast<size_t>(std::min(Count, kChunk)));
    while (TotalRead < Count) {
      const int64_t Want =
          static_cast<int64_t>(std::min<uint64_t>(Buffer.size(), Count - TotalRead));
      const int64_t Got = FStream.Read(Buffer.data(), Want);
      // A source that ends early is no failure: the result stays kS_OK, and the shortfall shows up
      // just in the totals.
      if (Got <= 0) break;
      TotalRead += static_cast<uint64_t>(Got);
      const int64_t Put = Target.Write(Buffer.data(), Got);
      if (Put > 0) TotalWritten += static_cast<uint64_t>(Put);
      if (Put < Got) {
        Result = kE_FAIL;
        break;
      }
    }
  } catch (...) {
    Result = kE_UNEXPECTED;
  }
  if (Read) *Read = TotalRead;
  if (Written) *Written = TotalWritten;
  return Result;
}

}  // namespace vellumo::kvconv
