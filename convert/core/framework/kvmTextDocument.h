// TkvTextDocument: ".txt" files as framework documents. As an input a text file is cut
// into A4 pages (595 x 842 points) with 2 cm margins, drawn in Arial 10: a line wider than
// the text width wraps at a blank (or, for one long word, between characters), a form feed
// starts a new page; as an output it takes the text of another document's pages and writes
// it as a text file.
//
// Reading: a UTF-8 or UTF-16 byte-order mark selects that encoding; without one, text that
// is valid UTF-8 is read as UTF-8 and anything else as Windows-1252. CR LF, LF and CR end
// lines; lone UTF-16 surrogates become U+FFFD. Writing: UTF-8 with a byte-order mark, each
// line ended by CR LF, to the file or to the stream the output event supplies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/word/kvWordDOMClasses.h"

namespace vellumo::kvconv {

class TkvTextDocument;

// The text cut into pages: the rows (pieces of lines as drawn, tabs expanded) and where
// each page's rows begin.
struct TkvTextLayout {
  std::vector<std::u16string> Rows;
  std::vector<size_t> PageStarts;  // one per page; page P holds Rows[PageStarts[P-1]..)
  int32_t LineHeight = 0;          // pixels at 96 per inch
  size_t RowsPerPage = 0;
};

// Page geometry in pixels at 96 per inch: A4 with 2 cm margins.
inline constexpr double kTextPageWidthPt = 595;
inline constexpr double kTextPageHeightPt = 842;
inline constexpr int32_t kTextPageMarginPx = 76;

class TkvTextPage : public TkvBasePage {
 public:
  // AIndex: the 1-based page number.
  TkvTextPage(TkvTextDocument* ADocument, int32_t AIndex);
  TkvPageSize GetPageSize() override;
  void Draw(TCanvas& ACanvas, int32_t AWidth, int32_t AHeight, int32_t AxDPI, int32_t AyDPI,
            int32_t ARotation) override;

 private:
  TkvTextDocument* FDocument;
  int32_t FIndex;
};

class TkvTextDocument : public TkvBaseDocument {
 public:
  static const TkvDocumentClassInfo ClassInfo;
  TkvDocumentClass ClassType() const override { return &ClassInfo; }
  TkvDocumentType GetDocumentType() const override { return dtFlow; }

  TkvPage* GetPage(int32_t Index) override;
  int32_t GetPageCount() override;
  void LoadFromFile(const std::string& FileName, const std::string& Password) override;
  void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream) override;
  // "Page n" and the text lines of each page of the range.
  void Assign(TkvBaseDocument& SourceDocument, const std::string& PageRange) override;
  bool Save() override;

  // Lines to change: the pages are cut again on next use.
  std::vector<std::u16string>& Lines() {
    ResetLayout();
    return FLines;
  }
  const std::vector<std::u16string>& Lines() const { return FLines; }
  // All lines without separators.
  std::u16string Text() const;
  // The lines cut into pages, made on first use after loading.
  const TkvTextLayout& Layout();

  bool OpenAfterCreate = false;
  bool IsOutputToStream = false;
  TStream* UserStream = nullptr;

 private:
  void ResetLayout();
  std::vector<std::unique_ptr<TkvTextPage>> FPages;
  std::unique_ptr<TkvTextLayout> FLayout;
  std::vector<std::u16string> FLines;
};

// Cuts Lines into rows no wider than MaxWidth (in the canvas's logical units, with its
// font) and the rows into pages of RowsPerPage; a form feed ends a page (one at the very
// start of the text or at its end adds no empty page).
void LayoutTextLines(TCanvas& Measure, const std::vector<std::u16string>& Lines,
                     int32_t MaxWidth, size_t RowsPerPage, TkvTextLayout& Layout);

// The text decoding of a file's bytes, as LoadFromStream reads them (whole lines).
std::vector<std::u16string> DecodeTextLines(const uint8_t* Data, size_t Size);
bool IsValidUtf8(const uint8_t* Data, size_t Size);

namespace textdoc {

// Orders the text elements of a page into reading lines and appends one text per line to
// FinalList: elements on one baseline are one line, joined by a blank where the gap
// between them calls for one; superscripts and subscripts are folded into their lines;
// spaces are restored at gaps between character boxes. The elements stay the caller's.
class TkvLineAnalyzer {
 public:
  TkvLineAnalyzer(const std::vector<const TkvTextElement*>& ATextItemList,
                  std::vector<std::u16string>& AFinalList);
};

// The width of a blank in the font (pixels at 96 per inch), measured once per font; a
// blank that measures 1 pixel or less counts as 3.6 wide.
double SpaceWidthOf(const TkvFont* Font);
// The measured width of a blank in the font, as the canvas reports it (Arial 10 for a
// missing font or a size of 0 or less); cached per name, size and style.
double MeasuredSpaceWidth(const TkvFont* Font);

}  // namespace textdoc

}  // namespace vellumo::kvconv
