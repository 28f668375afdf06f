// The writer's shaped text runs, shared by its text code and its document set-up.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/fonts/Fonts.h"

namespace vellumo::kvexport {

// One run of a line as the writer draws it.
struct TkvRunToWrite {
  TFontInstancePtr Font;
  std::string FontName;
  bool Plain = false;  // written with a simple font: characters of Windows-1252
  bool RTL = false;
  int32_t Start = 0, End = 0;  // code units of the line
  std::string Codes;           // plain runs: the Windows-1252 bytes
  std::vector<uint16_t> Glyphs;
  std::vector<int32_t> Clusters;  // per glyph: the code unit its cluster starts at
  // The ascent of the item's own font in thousandths of an em. Every run of a line hangs
  // from it, whichever face draws the run: a character its font lacks, drawn by a fallback
  // face, stays on the line's base line.
  double Ascent = 0;
};

// Lines shaped in the current document, by their font, direction and text. Pages repeat
// the same words and band lines over and over; shaping each once keeps the writer's time
// in writing. The cache is emptied between documents and when it grows past a bound.
struct TkvShapedLineCache {
  static constexpr size_t kMaxBytes = size_t(32) << 20;
  std::unordered_map<std::string, std::vector<TkvRunToWrite>> Lines;
  size_t Bytes = 0;  // rough size of what is kept
  // Buffers kept from item to item (cleared, not freed), so that writing a line allocates
  // nothing once they have grown: the key looked up and a run's text-showing operator.
  std::string Key, Show;

  void Clear() {
    Lines.clear();
    Bytes = 0;
  }
};

}  // namespace vellumo::kvexport
