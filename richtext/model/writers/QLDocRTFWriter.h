// A whole document as RTF: the header with its font, colour and list tables, then the body
// item by item (text runs with their text styles, paragraphs with their paragraph styles,
// line breaks, tabs, horizontal lines, list paragraphs, hyperlinks as fields, footnotes and
// endnotes, pictures, tables with merged and nested cells). Text goes through the shared RTF
// text encoder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLOptions.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TCustomQLData;
class TQLListLevel;
class TQLAnimator;

// A list level's label pattern as literal pieces and level numbers: "%0:s.%1:s)" gives
// the number of level 0, ".", the number of level 1, ")". "%%" is a percent sign, and "%s"
// takes the level after the last one used. Bullet levels give their bullet as one literal.
struct TQLLevelTextPart {
  std::u16string Text;  // a literal, when Level is -1
  int32_t Level = -1;
};
std::vector<TQLLevelTextPart> QLListLevelTextParts(const TQLListLevel& Level);
// Whether the level shows a counter (decimal, letters, roman) rather than a bullet.
bool QLListLevelIsNumbered(const TQLListLevel& Level);

class TQLTableItemInfo;
class TQLTableCellData;
class TCustomQLItemInfo;

// A label, sequence or page field as it is written: a field word with its switches and the
// text shown in the label's text style. Word is empty for a plain label (text only).
struct TQLLabelField {
  std::string Word;      // "SEQ", "PAGE" or "NUMPAGES"
  std::u16string Name;   // the sequence's name
  std::string Format;    // the numbering switch's argument; empty for the default
  bool Restart = false;  // the sequence starts again at StartFrom
  int32_t StartFrom = 0;
  std::u16string Result;  // the text shown
  int32_t TextStyleNo = 0;
};
// Whether a note's body holds a reference to its note (the note's mark of its own).
bool QLHasNoteReference(TCustomQLData& Body);
// The mark a saved file writes in place of a note's automatic number: the note's
// FormatString when it is one character (a surrogate pair counts as one), else empty.
std::u16string QLNoteCustomMark(const TCustomQLItemInfo& Note);
// False for items that are not labels, sequences or page fields.
bool QLGetLabelField(const TCustomQLItemInfo& Item, TQLLabelField& Field);

// How a cell's rules are written: the table's cell rule width in twips (0: no rules, at
// least 1 twip for a rule of any width) and their colour (the cell's own, else the table's
// cell rule colour; none for the default).
struct TQLCellRules {
  int32_t Twips = 0;
  TColor Color = clNone;
};
TQLCellRules QLCellRules(const TQLTableItemInfo& Table, const TQLTableCellData& Cell,
                         const TQLStyle& Sheet);

// A table's column widths in twips: a column's own width where its cells state one (a
// length, or a share of Total), the rest of Total shared by the columns that state none.
std::vector<int32_t> QLTableColumnTwips(const TQLTableItemInfo& Table, const TQLStyle& Sheet,
                                        int32_t Total);

// One RTF picture group: the scale of the display size (Width, Height in sheet units; 0: the
// natural size) against the natural size, the goal size in twips, then the picture in the
// form the options ask: JPEG and PNG pictures as themselves (qlrtfSaveJpegAsJpeg,
// qlrtfSavePngAsPng); metafiles as metafiles (an enhanced one as an old-style metafile
// carrying it with qlrtfSaveEMFAsWMF); other pictures drawn into a metafile (enhanced with
// qlrtfSaveEMFDefault), or with qlrtfSaveBitmapDefault, like bitmaps, as a bitmap (PNG
// with qlrtfPNGInsteadOfBitmap). The data in hexadecimal, or raw after \bin with
// qlrtfSavePicturesBinary. A picture with an animator is what the animator draws for export.
// Empty for an empty picture. Raises EInvalidGraphic when the picture cannot be written.
std::string QLGraphicToRTF(TGraphic& Graphic, const TQLStyle& Sheet, TQLStyleLength Width,
                           TQLStyleLength Height, TQLRTFOptions Options,
                           TQLAnimator* Animator = nullptr);
// An image of an image list as an RTF picture group at its own size, in hexadecimal: drawn
// into an old-style metafile, or as a bitmap with qlrtfSaveBitmapDefault.
std::string QLImageListImageToRTF(TGraphic& Image, const TQLStyle& Sheet, TQLRTFOptions Options);

class TQLDocRTFWriter {
 public:
  explicit TQLDocRTFWriter(TCustomQLData& Data) : FData(Data) {}
  // Writes the document at the stream's position. False on any failure (what was written
  // stays in the stream).
  bool SaveToStream(TStream& Stream);
  // Writes into a temporary file beside FileName, renamed over it on success; on failure
  // no file is left behind and a file that was there stays as it was.
  bool SaveToFile(const std::string& FileName);

  // Also write the header and footer documents the document's RTF reader properties hold
  // (those sharing the document's style sheet).
  bool SaveHeaderFooter = false;
  // The page background written with the document (the background shape, shown): its colour
  // (clNone: none) and picture (null: none; it stays the caller's), which repeats over the
  // page when PageTiled and covers it otherwise.
  TColor PageColor = clNone;
  const TGraphic* PagePicture = nullptr;
  bool PageTiled = false;

 private:
  TCustomQLData& FData;
};

// The six header and footer documents of Data's RTF reader properties in their saving
// order (header, footer, first-page header, first-page footer, even-page header, even-page
// footer); null where there is none, or where one uses another style sheet than Data.
std::vector<TCustomQLData*> QLHeaderFooterDocuments(TCustomQLData& Data);

// The header and footer documents a save writes (see QLHeaderFooterDocuments for the order).
// One on another style sheet than Data's is written from a copy on Data's sheet whose items
// take the sheet's equal text and paragraph styles, added to the sheet for the save where it
// has none; one holding items that cannot be carried over (list markers, items with
// documents of their own) is left out. On destruction the sheet gets back its former number
// of text, paragraph and list styles (the added ones are deleted from the end). Raises
// EQuilletError when the main document uses style templates and a header or footer has
// other templates, or when the two differ in whether they use style templates.
class TQLHFSavingData {
 public:
  explicit TQLHFSavingData(TCustomQLData& Data);
  ~TQLHFSavingData();
  TQLHFSavingData(const TQLHFSavingData&) = delete;
  TQLHFSavingData& operator=(const TQLHFSavingData&) = delete;
  const std::vector<TCustomQLData*>& Documents() const { return FDocs; }

 private:
  void Restore();
  TQLStyle* FSheet = nullptr;
  int32_t FTextStylesCount = 0, FParaStylesCount = 0, FListStylesCount = 0;
  std::vector<std::unique_ptr<TCustomQLData>> FCopies;
  std::vector<TCustomQLData*> FDocs;
};

// Runs Write on a temporary file in FileName's folder and renames it to FileName when Write
// returns true and the file closes cleanly; otherwise removes it. Shared by the document
// writers that save files.
bool QLSaveThroughTempFile(const std::string& FileName, const std::function<bool(TStream&)>& Write);

}  // namespace vellumo::rtf
