// Whole-buffer reads and writes between platform streams and the codecs.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/Classes.h"

namespace vellumo::codecs {

// The bytes from the stream's position to its end, read in one go.
std::vector<uint8_t> ReadRest(TStream& Stream);

}  // namespace vellumo::codecs
