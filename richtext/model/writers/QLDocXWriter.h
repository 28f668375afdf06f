// A whole document as a DOCX package: the settings, the numbering of the list styles, the
// headers and footers when asked, the main document (paragraphs, runs in their text
// styles, line breaks, tabs, horizontal lines, list paragraphs, hyperlinks, tables with
// merged and nested cells, note references, pictures), the font table, the styles, the
// relationships, the footnotes and endnotes with theirs, the pictures' files, the package
// relationships and the content types, added to a zip package in that order.
#pragma once

#include <string>

#include "platform/rtl/Classes.h"

namespace vellumo::rtf {

class TCustomQLData;

class TQLDocXWriter {
 public:
  explicit TQLDocXWriter(TCustomQLData& Data) : FData(Data) {}
  // Writes the package at the stream's position. False on any failure; nothing reaches
  // the stream until every part is made.
  bool SaveDocXToStream(TStream& Stream);
  // Writes into a temporary file beside FileName, renamed over it on success; on failure
  // no file is left behind and a file that was there stays as it was.
  bool SaveDocX(const std::string& FileName);

  // Also write the header and footer documents the document's RTF reader properties hold
  // (those sharing the document's style sheet), each a part of its own.
  bool SaveHeaderFooter = false;

 private:
  TCustomQLData& FData;
};

}  // namespace vellumo::rtf
