// Chunked copy between platform streams, with the result codes image codecs
// expect from a stream interface (0 success, E_FAIL short write,
// E_UNEXPECTED failure during the copy).
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvStreamAdapter {
 public:
  static constexpr int32_t S_OK_ = 0;
  static constexpr int32_t E_FAIL_ = static_cast<int32_t>(0x80004005u);
  static constexpr int32_t E_UNEXPECTED_ = static_cast<int32_t>(0x8000FFFFu);
  // Largest transfer buffer: bigger copies go in chunks of this size.
  static constexpr int64_t kMaxChunk = 0x100000;

  // Adapts Stream, which is not owned and must outlive the adapter.
  explicit TkvStreamAdapter(TStream& Stream) : FStream(Stream) {}

  // Copies up to cb bytes from the adapted stream's position into stm.
  // cbRead and cbWritten receive the totals when not null.
  int32_t CopyTo(TStream* stm, uint64_t cb, uint64_t* cbRead, uint64_t* cbWritten);

  TStream& GetStream() { return FStream; }

 private:
  TStream& FStream;
};

}  // namespace vellumo
