// The rich-text road of Word to PDF: an RTF file laid out by the rich-text engine and drawn
// page by page into a PDF file through the report helper and the export engine.
#pragma once

#include <string>

namespace vellumo::kvexport {
class TkvPDFEngine;
}

namespace vellumo::app {

// Converts the RTF file Path into OutBase + ".pdf" on the file's own paper size with its
// margins (\paperw, \paperh, \margl .. \margb; without them a Letter page with 1.25-inch left
// and right and 1-inch top and bottom margins); the text stands where those margins put it.
// The viewer's style sheet starts from the program's six text and two paragraph styles for
// every file.
// Raises Exception with a message naming the cause for a file that cannot be opened or gives
// no content; no output file is left then. A file read in part is converted with what was read,
// and the reader's error comes back as the result; an empty result means a clean read.
std::string ConvertRtfToPdf(const std::string& Path, const std::string& OutBase);
// The same on an engine the caller made for this file alone: the road gives it its page, its
// options and the output name. (The form above makes a new engine for every file.)
std::string ConvertRtfToPdf(const std::string& Path, const std::string& OutBase,
                            kvexport::TkvPDFEngine& Engine);

}  // namespace vellumo::app
