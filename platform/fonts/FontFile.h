// Font files read from disk: mapped read-only into memory, not copied. Only the
// pages a reader touches become resident, and opening a face costs no copy of
// its file (a large face is several MiB, of which a page of text reads a few
// tables and glyphs). Used by the installed-face layer (Fonts.h) and by the
// font-program engine for faces it reads from files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumo {

enum class TFontFileResult { ffOpened, ffCannotOpen, ffCannotRead, ffTooLarge };

// Maps FileName read-only: AMap and ASize are the mapping (nullptr and 0 for an
// empty file). A file that cannot be mapped (a pipe, a special file, a file
// system without mapping) is read into ARead instead, and AMap stays nullptr.
// A file larger than AMaxSize is neither mapped nor read (ffTooLarge). On
// ffCannotOpen and ffCannotRead, AReason holds the system's reason. A mapping
// is released with UnmapFontFile.
//
// A mapped file can be shorter than its own tables say, and can even be cut
// short by another program while it is mapped: readers check every offset
// against ASize, as they do for bytes in memory.
TFontFileResult MapFontFile(const std::string& FileName, uint64_t AMaxSize, void*& AMap,
                            size_t& ASize, std::vector<uint8_t>& ARead, std::string& AReason);
void UnmapFontFile(void* AMap, size_t ASize);

}  // namespace vellumo
