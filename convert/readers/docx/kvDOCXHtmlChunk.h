// Embedded web documents of a DOCX body (HTML and MHT "alternative format chunks"): their
// content is turned into RTF text, which the RTF reader then reads into the Word model in
// place of the chunk.
//
// What is kept: paragraphs and blocks, headings (bold, larger), bold, italic, underline,
// strike-through, superscript and subscript, line breaks, preformatted lines, lists (as
// paragraphs opening with their bullet or number), tables (rows of cells; a table inside
// a cell gives its cells as paragraphs of that cell) and the pictures the MHT carries or a
// data: address holds (PNG, JPEG). An element it does not know gives its text; scripts,
// style sheets and the title give nothing. What is left out (a picture that is not in the
// chunk) is reported through the warning callback, once per kind.
#pragma once

#include <functional>
#include <cstdint>
#include <string>
#include <vector>

namespace vellumo::kvconv {

// Whether the bytes start as a MIME message (an MHT web archive) rather than markup.
bool IsMhtChunk(const std::string& ABytes);

// Whether the bytes start as an HTML document: one that names its html or body element or
// its document type as HTML, or markup that is no XML part of an Office package.
bool IsHtmlChunk(const std::string& ABytes);

// Bounds on what one conversion writes. Past either the conversion stops at the element
// where it is: what was read before it is kept.
struct THtmlChunkBudget {
  int64_t Paragraphs = INT64_MAX;  // paragraphs, table cells included
  int64_t Bytes = INT64_MAX;       // of the RTF text
};

struct THtmlChunkRtf {
  std::vector<uint8_t> Rtf;  // the RTF text's bytes
  int64_t Paragraphs = 0;    // paragraphs and table cells it holds
  bool Cut = false;          // the budget ended it before the document's end
};

// The RTF text of an HTML document (AMht false) or of the HTML root of an MHT web archive
// (AMht true), within ABudget. Never throws for bad input: a damaged document gives what
// could be read. AWarn (may be empty) receives one line per kind of content left out; a
// conversion the budget cut is told by the result, not by AWarn.
THtmlChunkRtf HtmlChunkToRtf(const std::string& ABytes, bool AMht,
                             const std::function<void(const std::string&)>& AWarn,
                             const THtmlChunkBudget& ABudget);

// The RTF text (its bytes) of an HTML document (AMht false) or of the HTML root of an MHT web archive
// (AMht true). Never throws for bad input: a damaged document gives what could be read.
// AWarn (may be empty) receives one line per kind of content left out.
std::vector<uint8_t> HtmlChunkToRtf(const std::string& ABytes, bool AMht,
                                    const std::function<void(const std::string&)>& AWarn);

}  // namespace vellumo::kvconv
