/*
 * Default bodies for the encoder writes, which consume nothing and return 0.
 */
#include "pdf/core/streams/EncodeIntf.h"

namespace vellumo {

int32_t TkvEncodeBase::Write(const void*, int32_t) { return 0; }

int32_t TkvEncode::Write(TkvStream*, int32_t) { return 0; }

int32_t TkvEncode::Write(const void*, int32_t) { return 0; }

}  // namespace vellumo
