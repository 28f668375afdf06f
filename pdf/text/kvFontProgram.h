// A font's embedded program as the font-program engine reads it, behind a small interface:
// the engine's headers name an encoding enumeration of their own that clashes with the
// font description's, so only kvFontProgram.cpp includes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vellumo {

class TkvFontProgram;
struct TkvFontProgramDeleter {
  void operator()(TkvFontProgram* P) const;
};
using TkvFontProgramPtr = std::unique_ptr<TkvFontProgram, TkvFontProgramDeleter>;

// The engine's reader of Bytes (OpenType, TrueType, Type 1, CFF, CID-keyed CFF), or null
// when none accepts them. It keeps its own copy of the bytes.
TkvFontProgramPtr kvOpenFontProgram(std::vector<uint8_t> Bytes);

// How a glyph is asked for: by glyph name, by character code under an encoding of the
// program (a Unicode cmap, the Macintosh Roman cmap, or the program's own first one), or
// by glyph identifier (a glyph index, or a CID for CID-keyed CFF).
enum TkvProgramLookup : uint8_t { plName, plCodeUnicode, plCodeMacRoman, plCode, plGlyphID };

// The box of a glyph's outline at Size points (72 dpi), y growing downwards from the
// glyph's origin; false when the glyph has no outline.
bool kvFontProgramGlyphBox(TkvFontProgram& P, TkvProgramLookup Lookup, int32_t Code,
                           const std::string& Name, float Size, double& X0, double& Y0,
                           double& X1, double& Y1);

}  // namespace vellumo
