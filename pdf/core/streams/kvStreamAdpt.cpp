/*
 * Copies bytes between two platform streams through one bounded buffer, turning exceptions into a
 * result code and reporting the totals even when the copy stops early.
 */
#include "pdf/core/streams/kvStreamAdpt.h"

#include <algorithm>
#include <vector>

namespace vellumo {

int32_t TkvStreamAdapter::CopyTo(TStream* stm, uint64_t cb, uint64_t* cbRead, uint64_t* cbWritten) {
  int32_t result = S_OK_;
  uint64_t totalRead = 0, totalWritten = 0;
  try {
    if (!stm) throw EStreamError("no destination stream");
    // Allocated inside the try block, so running out of memory also ends as E_UNEXPECTED_.
    std::vector<uint8_t> buf(static_cast<size_t>(std::min<uint64_t>(cb, kMaxChunk)));
    while (totalRead < cb) {
      int64_t want = static_cast<int64_t>(std::min<uint64_t>(cb - totalRead, buf.size()));
      int64_t got = FStream.Read(buf.data(), want);
      if (got <= 0) break;
      // Counted before the write, so after a failed write cbRead can exceed cbWritten.
      totalRead += static_cast<uint64_t>(got);
      int64_t written = stm->Write(buf.data(), got);
      if (written > 0) totalWritten += static_cast<uint64_t>(written);
      if (written < got) {
        result = E_FAIL_;
        break;
      }
    }
  } catch (...) {
    result = E_UNEXPECTED_;
  }
  if (cbRead) *cbRead = totalRead;
  if (cbWritten) *cbWritten = totalWritten;
  return result;
}

}  // namespace vellumo
