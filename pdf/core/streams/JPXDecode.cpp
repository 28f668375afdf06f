/*
 * Hands out the source's bytes one at a time, undecoded.
 */
#include "pdf/core/streams/JPXDecode.h"

#include "pdf/core/streams/Stream.h"

namespace vellumo {

int32_t TkvJPXDecode::GetChar() { return FStream->GetChar(); }

}  // namespace vellumo
