// ASCIIHex encoding: two upper-case hex digits per byte, a CR after every 64
// bytes and ">" at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo {

std::string ASCIIHexEncodeBytes(const uint8_t* Data, size_t Size);

}  // namespace vellumo
