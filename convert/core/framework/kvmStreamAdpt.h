// TkvStreamAdapter: a stream interface over a platform stream, through which pictures
// and metafiles are read and recorded in memory. Its CopyTo copies in chunks of at most
// one mebibyte and reports the totals as a stream interface does.
#pragma once

#include <cstdint>

#include "platform/rtl/Classes.h"

namespace vellumo::kvconv {

// Result codes of the stream interface.
constexpr uint32_t kS_OK = 0;
constexpr uint32_t kE_FAIL = 0x80004005u;
constexpr uint32_t kE_UNEXPECTED = 0x8000FFFFu;

class TkvStreamAdapter {
 public:
  // The stream stays the caller's.
  explicit TkvStreamAdapter(TStream& Stream) : FStream(Stream) {}

  // Copies Count bytes from the current position to Target; a short write ends with
  // kE_FAIL, an exception with kE_UNEXPECTED. The totals go to Read and Written when given.
  uint32_t CopyTo(TStream& Target, uint64_t Count, uint64_t* Read, uint64_t* Written);
  TStream& Stream() const { return FStream; }
  // The size of the chunks CopyTo moves.
  static constexpr uint64_t kChunk = 1u << 20;

 private:
  TStream& FStream;
};

}  // namespace vellumo::kvconv
