#include "platform/metafile/Metafile.h"

namespace vellumo {

bool LooksLikeWmf(const uint8_t*, size_t) { return false; }
std::vector<uint8_t> ConvertWmfToEmf(const uint8_t*, size_t, int32_t*) { throw EMetafileError("Invalid metafile"); }

}  // namespace vellumo
