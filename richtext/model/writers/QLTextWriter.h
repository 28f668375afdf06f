// Plain-text output of a document (the whole of it or a range of items, in an 8-bit code
// page or as UTF-16LE, with endnotes after the body), and the small services every document
// writer shares: the save scope, link targets split at their anchor, numbered picture file
// names, whether a text style holding raw code belongs to a format, and text as the bytes
// of an output encoding.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/model/routines/QLMarkup.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;
class TQLStyle;

// What a writer saves: the whole document, the selection, one page, from a page on, or the
// whole document while one page of it is being saved.
enum TQLFSaveScope : uint8_t {
  qlfss_Full,
  qlfss_Selection,
  qlfss_Page,
  qlfss_FromPage,
  qlfss_FullInPage
};

// qlfss_Selection for a selection; qlfss_FullInPage while the absolute root is saving one
// page; qlfss_Full otherwise.
TQLFSaveScope QLGetSaveScope(TCustomQLData& Data, bool SelectionOnly);

// Items StartItemNo..EndItemNo; text offsets count characters from 1 (the end offset is
// one past the last character), a non-text item is covered from 0 to 1.
struct TQLTextSaveRange {
  int32_t StartItemNo = -1, StartOffs = 0, EndItemNo = -1, EndOffs = 0;
};
// The range of the whole document (StartItemNo -1 when it is empty).
TQLTextSaveRange QLFullTextRange(TCustomQLData& Data);

struct TQLTextSaveOptions {
  int32_t LineWidth = 80;  // characters of a horizontal line
  bool SelectionOnly = false;
  bool TextOnly = false;  // leave hidden items out, and non-text items without text
  bool Unicode = false;   // UTF-16LE instead of 8-bit text
  bool UnicodeWriteSignature = false;
  uint32_t CodePage = 0;  // 0: the document's default code page
  bool Root = true;       // the top-level document: endnotes follow the body
  std::string Path;       // folder of the target, for items that save files
  // The application's text for an item (true when it gave one; the text is written as is).
  std::function<bool(const std::string& Path, TCustomQLData& Data, int32_t ItemNo, bool Unicode,
                     std::string& Text)>
      SaveItemText;
};

// Writes Range of Data as text. False when writing failed (what was written stays).
bool QLSaveTextRangeToStream(TCustomQLData& Data, TStream& Stream, const TQLTextSaveRange& Range,
                             const TQLTextSaveOptions& Options);
// The whole document.
bool QLSaveTextToStream(TCustomQLData& Data, TStream& Stream, const TQLTextSaveOptions& Options);
// Creates (or truncates) FileName and writes the whole document into it, with the byte-order
// mark when Unicode; false on any failure, the creation included.
bool QLSaveText(TCustomQLData& Data, const std::string& FileName, int32_t LineWidth, bool Unicode,
                uint32_t CodePage);

// The plain text of one non-text item (tab, horizontal line, list marker); empty for the
// kinds without any. Unicode gives UTF-16LE bytes, otherwise 8-bit text in CodePage.
std::string QLNonTextItemAsText(TCustomQLData& Data, int32_t ItemNo, int32_t LineWidth,
                                bool Unicode, uint32_t CodePage);
// Whether an item is hidden: a text item by its text style, a non-text item by its flag, a
// list marker also when nothing visible continues its line.
bool QLIsItemHidden(TCustomQLData& Data, int32_t ItemNo);

// "#top" gives an empty target and the anchor "top"; "page.htm#top" the target "page.htm"
// and the anchor "top": a "#" splits only when the part before it (since the previous "#")
// holds a ".".
void QLSplitLinkTarget(std::u16string& Target, std::u16string& Anchor);
// The next free numbered file: Prefix (or Path + Prefix for a relative prefix) + number + Ext,
// counting on from ImgSaveNo. With OverrideFiles an existing file that is not read-only
// (by its permission bits) is taken too.
std::string QLGetNextFileName(const std::string& Prefix, const std::string& Path,
                              const std::string& Ext, int32_t& ImgSaveNo, bool OverrideFiles);
// Writes a picture as the next free numbered file (QLGetNextFileName with Prefix, Path and
// ImgSaveNo) and returns the location a document gives for it: the folder part of Prefix and
// the file's own name. For HTML, PNG and JPEG pictures are written unchanged in their own
// format and any other picture is drawn over BackColor (white for none) and written as JPEG;
// for the other formats the picture is written as a bitmap. Errors of the picture or of the
// file are raised.
std::string QLSavePicture(TQLSaveFormat Format, TGraphic& Graphic, const std::string& Prefix,
                          const std::string& Path, int32_t& ImgSaveNo, bool OverrideFiles,
                          TColor BackColor);
// True when the style holds no raw code of any format, or exactly the code of Option.
bool QLIsTextStyleForFormat(const TCustomQLFontInfo& Style, TQLTextOption Option);
// UTF-8 when UTF8 is set, else S in CodePage (0: the system code page).
std::string QLStringToOutputBytes(const std::u16string& S, bool UTF8, uint32_t CodePage);

// A text item as the document writers write it: its actual text style, its text, and
// whether it is a link (a jump style and a target in the item's tag).
struct TQLTextItemRun {
  int32_t StyleNo = 0;
  std::u16string Text;
  bool Jump = false;
};
TQLTextItemRun QLGetTextItemRun(TCustomQLData& Data, TCustomQLItemInfo& Item,
                                const TQLStyle& Sheet);

// A picture's data as a file of its own: PNG and JPEG pictures keep their data (Ext "png" or
// "jpeg"), anything else is saved as a bitmap file ("bmp").
std::string QLGraphicFileData(TGraphic& Graphic, std::string& Ext);

}  // namespace vellumo::rtf
