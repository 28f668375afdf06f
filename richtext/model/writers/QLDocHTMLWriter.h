// A whole document as HTML with CSS: the style sheet as the page's style element (a class
// per text and paragraph style), then paragraphs of styled runs, line breaks, list labels
// as text, hyperlinks, horizontal lines, tables with merged cells, pictures (embedded as
// data, or written as numbered files beside the page), and footnotes and endnotes after the
// body with links both ways. UTF-8 throughout.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Graphics.h"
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
  // With a prefix, each checkpoint of the document gets an empty anchor whose id is the
  // prefix and the checkpoint's number (from 0, in document order, as the document numbers
  // them), so that other pages can link to it; the checkpoint after the last item is
  // anchored at the end. Checkpoints inside tables and notes are not numbered with them and
  // get none.
  std::string CPPrefix;
  // Horizontal lines and pictures are described with CSS (a style attribute); without it
  // they are written with the plain HTML attributes of old browsers: a line's size, colour
  // and noshade, a picture's align, border, hspace and vspace.
  bool UseCSS = true;
  // In the plain mode, pictures get a border attribute even without a border (border=0),
  // so that a picture inside a link shows no link frame.
  bool NoHypertextImageBorders = false;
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
