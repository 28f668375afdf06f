// The engine side of the HTML viewer: loads HTML and text into a document, lays it out and
// turns it into pictures: the size the whole document needs at a width, one region as a
// metafile or bitmap, and the whole document cut into pages, one enhanced metafile per page.
// The on-screen control wraps this in a widget library of its own.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "html/model/Sections.h"
#include "platform/metafile/Metafile.h"

namespace vellumo::html {

class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class EExcessiveSizeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TMetafileList = std::vector<std::unique_ptr<TMetafile>>;

class THtmlPane {
 public:
  THtmlPane();
  ~THtmlPane();

  // Loading; each does nothing while processing. LoadFromFile raises EInOutError
  // "Can't locate file: " and the name for a missing file.
  void LoadFromFile(const std::string& FileName);
  void LoadTextFile(const std::string& FileName);
  void LoadFromString(const std::string& Bytes, const std::string& Reference = "");
  void LoadFromString(const std::u16string& Text, const std::string& Reference = "");
  void Clear();

  // The size the whole document needs at FormatWidth ((0, 0) below 1).
  TSize FullDisplaySize(int32_t FormatWidth);
  // One metafile per page, Width x Height pixels; null while processing or for an empty
  // document.
  std::unique_ptr<TMetafileList> MakePagedMetaFiles(int32_t Width, int32_t Height);
  std::unique_ptr<TMetafile> MakeMetaFile(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                          int32_t Height);
  std::unique_ptr<TBitmap> MakeBitmap(int32_t YTop, int32_t FormatWidth, int32_t Width,
                                      int32_t Height);

  // Defaults handed to each new document.
  std::string DefFontName = "Times New Roman";
  std::string DefPreFontName = "Courier New";
  double DefFontSize = 12;
  TColor DefFontColor = clBtnText;
  TColor DefHotSpotColor = clBlue, DefOverLinkColor = clBlue,
         DefVisitedLinkColor = TColor(0x800080);
  int32_t MarginWidth = 10, MarginHeight = 5;
  uint8_t CharSet = 1;
  bool NoLinkUnderline = false;

  TColor GetDefBackground() const { return FBackGround; }
  void SetDefBackground(TColor C);
  bool Processing() const { return FProcessing; }
  const std::string& DocumentTitle() const { return FTitle; }
  const std::string& CurrentFile() const { return FCurrentFile; }
  uint32_t CodePage() const { return FCodePage; }
  TSectionList& SectionList() { return *FSectionList; }
  // The link (HREF as written) under a document point at a layout width; "" for none.
  std::string LinkAt(int32_t FormatWidth, int32_t X, int32_t Y);
  // The document y of the named anchor (A NAME or ID) at a layout width; -1 when none.
  int32_t AnchorY(int32_t FormatWidth, const std::string& Name);
  // The text of the document laid out at a width, in reading order, one line per line.
  std::u16string LaidOutText(int32_t FormatWidth);

  // Selection and finding, in display positions (characters of the laid-out text, which
  // do not depend on the width). The selection is shown by MakeBitmap and MakeMetaFile,
  // never in paged output.
  // Selects [From, To) (either order); the caret goes to To.
  void SetSelection(int32_t From, int32_t To);
  void SelectAll();
  void NoSelect();  // removes the selection
  int32_t SelStart() const;
  int32_t SelLength() const;
  int32_t CaretPos() const { return FCaretPos; }
  void SetCaretPos(int32_t Pos) {
    if (Pos >= 0) FCaretPos = Pos;
  }
  // The selected text: its characters, with a line end where the selection runs past the
  // end of a paragraph, line or cell; empty when nothing is selected.
  std::u16string SelText();
  // Finds S from the caret onwards (before the caret with Reverse), ignoring letter case
  // unless MatchCase, within one paragraph or cell. A match is selected and the caret
  // moves past it (to its start with Reverse); MatchY, when given, gets the document y of
  // the match's line at FormatWidth. False for an empty S or no match (the selection is
  // kept).
  bool FindEx(const std::u16string& S, bool MatchCase, bool Reverse, int32_t FormatWidth,
              int32_t* MatchY = nullptr);
  // The display position at a document point at a layout width; -1 when over no text.
  int32_t PositionAt(int32_t FormatWidth, int32_t X, int32_t Y);

 private:
  std::unique_ptr<TSectionList> FSectionList;
  std::string FCurrentFile, FTitle;
  TColor FBackGround = clBtnFace;
  bool FProcessing = false;
  uint32_t FCodePage = 1252;
  int32_t FCaretPos = 0;
  // A copy of the document laid out at a width (for the queries by point and position).
  std::unique_ptr<TSectionList> LaidOutCopy(int32_t FormatWidth) const;
  void PrepareLoad();
  void LoadDocument(std::string Bytes, const std::string& Folder, bool Html);
  bool HasSections() const;
  // Draws one page from document y Top; with Head, that table's head rows come first and
  // the document continues below them.
  void DrawPage(TSectionList& Copy, TCanvas& Canvas, int32_t Top, int32_t Width, int32_t Height,
                THtTable* Head = nullptr);
};

// Decodes a UTF-16 document (byte-order mark FF FE or FE FF) into UTF-8 with its mark, so
// that the parser reads all of it; other bytes are returned as they are.
std::string DecodeUtf16Document(std::string Bytes);

}  // namespace vellumo::html
