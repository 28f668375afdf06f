// ASCII85 encoding: four bytes become five characters "!" to "u", an all-zero
// group the single "z", a last group of k bytes k + 1 characters. No line
// breaks and no end-of-data marker are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vellumo {

std::string ASCII85EncodeBytes(const uint8_t* Data, size_t Size);

}  // namespace vellumo
