// Text arguments of the graphic interface as UTF-16: Unicode text as it is, 8-bit text
// through the code page of the canvas font's character set, one code unit per byte so that
// indices and advance arrays keep their meaning.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Canvas.h"

namespace vellumo::rtf {

// Sets the canvas's character extra to 0 for a scope and puts it back, also when an
// exception passes.
class TCharExtraZero {
 public:
  explicit TCharExtraZero(vellumo::TCanvas& Canvas)
      : FCanvas(Canvas), FOld(Canvas.GetTextCharacterExtra()) {
    if (FOld != 0) Canvas.SetTextCharacterExtra(0);
  }
  ~TCharExtraZero() {
    if (FOld != 0) FCanvas.SetTextCharacterExtra(FOld);
  }
  TCharExtraZero(const TCharExtraZero&) = delete;
  TCharExtraZero& operator=(const TCharExtraZero&) = delete;
  int32_t Old() const { return FOld; }

 private:
  vellumo::TCanvas& FCanvas;
  int32_t FOld;
};

std::u16string QLTextOf(vellumo::TCanvas& Canvas, const void* Str, int32_t Length, bool Unicode);
std::u16string QLAnsiTextToUnicode(uint8_t Charset, const char* Str, int32_t Length);

}  // namespace vellumo::rtf
