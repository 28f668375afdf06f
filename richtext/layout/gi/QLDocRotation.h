// The rotation of a formatted document's content, and the vertical alignment of a document
// inside an area taller than it is (table cells choose theirs).
#pragma once

#include <cstdint>

namespace vellumo::rtf {

enum TQLDocRotation : uint8_t { qlrotNone, qlrot90, qlrot180, qlrot270 };

enum TQLCellVAlign : uint8_t { qlcTop, qlcMiddle, qlcBottom, qlcVDefault };

}  // namespace vellumo::rtf
