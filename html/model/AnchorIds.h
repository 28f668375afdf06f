// The IDs of elements read but not yet placed: an element's ID names the place of the
// first character added to the document after its start tag (the text of a heading, a
// paragraph, a cell). The parser (one parse at a time) adds them as it meets start tags;
// the next text section that takes a character records them among its anchor names.
#pragma once

#include <string>
#include <vector>

namespace vellumo::html {

// The pending IDs (at most MaxPendingAnchorIds are kept).
std::vector<std::string>& PendingAnchorIds();
constexpr size_t MaxPendingAnchorIds = 10000;

}  // namespace vellumo::html
