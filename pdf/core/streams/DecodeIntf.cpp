/*
 * Supplies the default password check, which refuses every password.
 */
#include "pdf/core/streams/DecodeIntf.h"

namespace vellumo {

bool TkvDecode::CheckPassword(TkvEncryptionSettings*, const std::string&) { return false; }

}  // namespace vellumo
