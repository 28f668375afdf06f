// TrueType subsetting: a program cut down to the glyphs a document uses, keeping the
// glyph numbering. Shared by the export engine's PDF writer and the kit's written Type 0
// fonts.
#pragma once

#include <cstdint>
#include <vector>

namespace vellumo {

// Cuts a TrueType program down to the used glyphs, keeping the glyph numbering: the
// tables cmap, cvt, fpgm, glyf, head, hhea, hmtx, loca, maxp and prep are kept, unused
// glyphs become empty, components of composite glyphs are kept (to any depth), and the
// table checksums and head.checkSumAdjustment are computed anew. Every offset and
// length of the source is checked; a source that cannot be read gives an empty result.
std::vector<uint8_t> SubsetTrueType(const std::vector<uint8_t>& Font,
                                    const std::vector<uint32_t>& Glyphs);
// Whether the font program holds TrueType outlines (a 'glyf' table).
bool HasTrueTypeOutlines(const std::vector<uint8_t>& Font);

}  // namespace vellumo
