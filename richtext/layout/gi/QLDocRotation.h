// The rotation of a formatted document's content.
#pragma once

#include <cstdint>

namespace vellumo::rtf {

enum TQLDocRotation : uint8_t { qlrotNone, qlrot90, qlrot180, qlrot270 };

}  // namespace vellumo::rtf
