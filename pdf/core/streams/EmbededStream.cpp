/*
 * Forwards single-byte reads to a shared stream, whose position moves with them, and ends a
 * limited view once its count is used up; block reads and writes transfer nothing.
 */
#include "pdf/core/streams/EmbededStream.h"

#include <climits>

#include "pdf/core/streams/StreamExceptions.h"

namespace vellumo {

TkvEmbededStream::TkvEmbededStream(TkvStream* AStream, int32_t ALength, bool ALimited)
    : FStream(AStream), FLength(ALength), FLimited(ALimited) {
  if (!FStream) throw ExInvalidStream();
}

int32_t TkvEmbededStream::Write(const void*, int32_t) { return 0; }

int32_t TkvEmbededStream::LookChar() {
  if (Exhausted()) return -1;
  return FStream->LookChar();
}

int32_t TkvEmbededStream::GetChar() {
  // With a limit of 2, two calls reach the source and the third returns -1 without touching it.
  if (Exhausted()) return -1;
  // An unlimited view over a long stream must not wrap its count around.
  if (FLength > INT32_MIN) --FLength;
  return FStream->GetChar();
}

int64_t TkvEmbededStream::GetPosition() { return FStream->GetPosition(); }

int32_t TkvEmbededStream::Read(void*, int32_t) { return 0; }

}  // namespace vellumo
