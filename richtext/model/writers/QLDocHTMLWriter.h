// A whole document as HTML with CSS: the style sheet as the page's style element (a class
// per text and paragraph style), then paragraphs of styled runs, line breaks, list labels
// as text, hyperlinks, horizontal lines, tables with merged cells, pictures (embedded as
// data, or written as numbered files beside the page), and footnotes and endnotes after the
// body with links both ways. UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

class TCustomQLData;
class TQLRectItemInfo;
class TQLStyle;

// The CSS declarations of an item with a box (picture, image-list image, control): its
// vertical shift, alignment (a float for left and right), hiding, spacing as padding,
// background, border and outer spacing as margin. ImageHeight is the picture's height in
// pixels (a percentage shift is taken of it).
std::string QLGetRectItemCSS(const TQLRectItemInfo& Item, const TQLStyle& Sheet,
                             int32_t ImageHeight, bool Hidden);

class TQLDocHTMLWriter {
 public:
  explicit TQLDocHTMLWriter(TCustomQLData& Data) : FData(Data) {}
  // Writes the page at the stream's position; false on any failure.
  bool SaveHTMLToStream(TStream& Stream, const std::u16string& Title);
  // Writes into a temporary file beside FileName, renamed over it on success; on failure
  // no file is left behind.
  bool SaveHTML(const std::string& FileName, const std::u16string& Title);

  // With a prefix, pictures and image-list images are written as files named ImagesPrefix +
  // a number (in ImagesPath, or in the page's folder for SaveHTML, unless the prefix is an
  // absolute path) and linked from the page; an image-list image used more than once is
  // written once. Without one they are embedded as data. Existing files are kept (a free
  // number is taken) unless OverrideFiles is set.
  std::string ImagesPrefix;
  std::string ImagesPath;
  bool OverrideFiles = false;

 private:
  TCustomQLData& FData;
};

}  // namespace vellumo::rtf
