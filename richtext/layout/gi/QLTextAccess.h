// Text arguments of the graphic interface as UTF-16: Unicode text as it is, 8-bit text
// through the code page of the canvas font's character set, one code unit per byte so that
// indices and advance arrays keep their meaning.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Canvas.h"

namespace vellumo::rtf {

std::u16string QLTextOf(vellumo::TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode);
std::u16string QLAnsiTextToUnicode(uint8_t Charset, const char* Str, int32_t Length);

}  // namespace vellumo::rtf
