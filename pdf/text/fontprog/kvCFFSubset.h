// CFF subsetting: a CFF program (the 'CFF ' table of an OpenType font) cut down to the
// glyphs a document uses, written as a CID-keyed CFF whose identifiers are chosen by the
// caller. Shared by the export engine's PDF writer and the kit's written Type 0 fonts, so
// that a face such as a CJK one (tens of thousands of glyphs, megabytes of outlines) goes
// into a PDF as the few glyphs a page shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellumo {

// One glyph of a subset: the identifier it is shown by in the PDF (the CID) and its glyph
// index in the source program.
struct TCffSubsetGlyph {
  uint32_t CID = 0;
  uint32_t GID = 0;
};

// Cuts the CFF program Cff (Size bytes) down to Glyphs: the result is a CID-keyed CFF
// (Registry "Adobe", Ordering "Identity") whose charset maps each kept glyph to its CID,
// so a PDF CIDFontType0 font shows CID c with the source glyph the caller paired with c.
// CID 0 is always the source's glyph 0 (.notdef). Subroutines are expanded into the
// glyphs that call them, so the subset holds no subroutines at all; the private
// dictionaries (hinting values) of the source are kept. Two entries with the same CID:
// the first counts. Every offset, count and length of the source is checked; a source
// that cannot be read (or is no Type 2 CFF) gives an empty result.
std::vector<uint8_t> SubsetCff(const uint8_t* Cff, size_t Size,
                               const std::vector<TCffSubsetGlyph>& Glyphs);

// The 'CFF ' table of a standalone OpenType program; empty when it has none (a TrueType
// program) or the directory does not fit the data.
std::vector<uint8_t> CffTableOf(const std::vector<uint8_t>& OpenType);

}  // namespace vellumo
