// A whole document as HTML with CSS: the style sheet as the page's style element (a class
// per text and paragraph style), then paragraphs of styled runs, line breaks, list labels
// as text, hyperlinks, horizontal lines, tables with merged cells, pictures as embedded
// data, and footnotes and endnotes after the body with links both ways. UTF-8 throughout.
#pragma once

#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

class TCustomQLData;

// What a page may carry beyond the document itself.
struct TQLHTMLSaveParams {
  std::u16string Title;
  // Pictures are written as files Path + ImagesPrefix + number + extension (a prefix that is
  // an absolute path is used alone), numbered on from *ImageNo, and referred to relative to
  // Path. With an empty prefix they are embedded as data. OverrideImages lets a numbered
  // file that exists (and is writable) be replaced; otherwise the next free number is taken.
  std::string Path;
  std::string ImagesPrefix;
  int32_t* ImageNo = nullptr;
  bool OverrideImages = false;
  // CSS text added to the page's style element after the document's styles.
  std::string ExtraStyles;
  // A style sheet linked from the page's head, before its own style element.
  std::string ExternalCSS;
  // The page's background colour (clNone: none).
  TColor Color = clNone;
};

class TQLDocHTMLWriter {
 public:
  explicit TQLDocHTMLWriter(TCustomQLData& Data) : FData(Data) {}
  // Writes the page at the stream's position; false on any failure.
  bool SaveHTMLToStream(TStream& Stream, const std::u16string& Title);
  bool SaveHTMLToStream(TStream& Stream, const TQLHTMLSaveParams& Params);
  // Writes into a temporary file beside FileName, renamed over it on success; on failure
  // no file is left behind.
  bool SaveHTML(const std::string& FileName, const std::u16string& Title);

 private:
  TCustomQLData& FData;
};

}  // namespace vellumo::rtf
