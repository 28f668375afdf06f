// A whole document as HTML with CSS: the style sheet as the page's style element (a class
// per text and paragraph style), then paragraphs of styled runs, line breaks, list labels
// as text, hyperlinks, horizontal lines, tables with merged cells, pictures as embedded
// data, and footnotes and endnotes after the body with links both ways. UTF-8 throughout.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

class TCustomQLData;

class TQLDocHTMLWriter {
 public:
  explicit TQLDocHTMLWriter(TCustomQLData& Data) : FData(Data) {}
  // Writes the page at the stream's position; false on any failure.
  bool SaveHTMLToStream(TStream& Stream, const std::u16string& Title);
  // Writes into a temporary file beside FileName, renamed over it on success; on failure
  // no file is left behind.
  bool SaveHTML(const std::string& FileName, const std::u16string& Title);

 private:
  TCustomQLData& FData;
};

}  // namespace vellumo::rtf
