// The RTF writer model: a header (font and colour tables), a document area of sections,
// and in the sections paragraphs of text runs and tables of cells. Every element encodes
// itself as RTF text; containers concatenate their children's texts. Lengths are held in
// 96-dpi pixels and written in twips (15 per pixel); paragraph settings are twips.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvClasses.h"

namespace vellumo::kvconv::rtf {

// Rounding of every written number: to the nearest integer, halves to even.
int64_t RoundTwips(double V);

// "\" "{" "}" escaped with a backslash.
std::string EscapeRTFText(const std::string& AText);
// RTF text of UTF-16 text: ASCII as itself (escaped), characters of Windows-1252 as \'hh,
// every other character as \uN with "?" for readers that do not know it. A zero code unit
// ends the text.
std::string UnicodeToRTFText(const std::u16string& AText);
// The Windows-1252 byte of a character, or -1 when the code page has none.
int32_t ToWindows1252(char16_t C);

class TkvRTFElement {
 public:
  virtual ~TkvRTFElement() = default;
  virtual std::string Encode() { return std::string(); }
};
using TkvRTFElements = std::vector<std::unique_ptr<TkvRTFElement>>;

struct TkvRGB {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TkvRGB&) const = default;
};

enum TkvListSpace { lsTab, lsSpace, lsNothing };

// One list of the list table: nine levels of one number format (23: a bullet).
class TkvRTFList : public TkvRTFElement {
 public:
  int32_t InitialPos = 1;
  std::string ListID;  // "ls1", "ls2", ...: what a paragraph of the list writes
  TkvListSpace ListSpace = lsTab;
  uint8_t ListType = 0;
  TkvHAlignment Justification = haLeft;
  char16_t Symbol = 0;
  int32_t FontIndex = 0;
  int32_t Id = 0;  // \listid, shared by the list and its override
  // The list's group of the list table.
  std::string Encode() override;
  // Its entry of the override table, which gives it its \ls number.
  std::string EncodeOverride() const;
};

// The font and colour tables; every element takes its numbers from here.
class TkvRTFHeader : public TkvRTFElement {
 public:
  // A bullet list of the symbol in the font; its position in the list table.
  int32_t AddListToListTable(const std::string& AFontName, char16_t AChar,
                             TkvHAlignment AJustification, TkvListSpace AListSpace,
                             int32_t ALevelStart);
  // A numbered list of the RTF number format AListType.
  int32_t AddListToListTable(uint8_t AListType, TkvHAlignment AJustification, int32_t ALevelStart,
                             TkvListSpace AListSpace);
  const std::vector<std::unique_ptr<TkvRTFList>>& ListTable() const { return FLists; }
  // The \f number of a font (name and character set), entered when new.
  int32_t AddFontInfoToFontTable(const std::string& AName, int32_t ACharSet = 1);
  // The \cf number of a colour (from 1: entry 0 is the automatic colour).
  int32_t AddColorInfoToColorTable(const TkvRGB& AColor);
  std::string Encode() override;
  size_t FontCount() const { return FFonts.size(); }

 private:
  int32_t AddList(std::unique_ptr<TkvRTFList> L);
  std::vector<std::pair<std::string, int32_t>> FFonts;
  std::vector<TkvRGB> FColors;
  std::vector<std::unique_ptr<TkvRTFList>> FLists;
};

enum TkvRTFLineSpacing { rlsExact, rlsAtLeast, rlsSingle, rlsMultiple };
enum TkvTextRise { trNormal, trSuperscript, trSubscript };

// Paragraph settings in twips.
struct TkvTextFormatting {
  double BeforeSpace = 0, AfterSpace = 0;
  double LeftIndent = 0, RightIndent = 0, FirstLineIndent = 0;
  double LineSpacing = 0.1;
  TkvHAlignment Alignment = haLeft;
  bool UseLineSpacing = true;
  TkvRTFLineSpacing LineSpacingOption = rlsExact;
};

// One run of text in one format.
class TkvRTFTextItem : public TkvRTFElement {
 public:
  int32_t FontIndex = 0;
  int32_t ColorIndex = 0;
  std::u16string Text;
  TkvFontStyles FontStyle;
  int32_t FontSize = 24;  // half-points
  int32_t CharSet = 1;
  double CharSpace = 0;  // twips
  double TabPos = 0;     // twips; 0: no tab
  TkvTextRise TextRise = trNormal;
  bool ColumnBreak = false;  // the run ends a column
  // Not empty: the run is the result of a field with this instruction ("PAGE").
  std::u16string FieldInstruction;
  // The run holds right-to-left characters (written with \rtlch and its font as the
  // complex-script font).
  bool RightToLeft = false;
};

class TkvRTFParagraph : public TkvRTFElement {
 public:
  explicit TkvRTFParagraph(bool AInTable, const TkvRTFHeader* AHeader = nullptr)
      : FInTable(AInTable), FHeader(AHeader) {}
  TkvRTFTextItem& InsertTextItem();
  std::string Encode() override { return Encode(true); }
  // Without its text boxes when AWithTextBoxes is false.
  std::string Encode(bool AWithTextBoxes);
  TkvTextFormatting Settings;
  TkvRTFElements DocItems;
  // The table depth of a paragraph in a table: 1 in a table of the body, 2 in a table
  // nested in one of its cells, and so on (written as \itap when above 1).
  int32_t Nesting = 1;
  // The paragraph's list: a position of the header's list table, or -1.
  int32_t ListIndex = -1;
  // A right-to-left paragraph (\rtlpar): its runs of left-to-right text are marked \ltrch.
  bool RightToLeft = false;

 private:
  bool FInTable;
  const TkvRTFHeader* FHeader;
};

class TkvRTFCell : public TkvRTFElement {
 public:
  std::string Encode() override;
  // Depth of the table the cell belongs to (see TkvRTFTableItem::Nesting).
  int32_t Nesting = 1;
  double Width = 0;  // twips, as given
  double Right = 0;  // pixels from the table's left edge
  TkvRTFElements CellElements;
};

class TkvRTFTableItem : public TkvRTFElement {
 public:
  explicit TkvRTFTableItem(TkvRTFHeader* AHeader) : FHeader(AHeader) {}
  int32_t InsertRow(int32_t RowHeight);
  TkvRTFCell& InsertCell(int32_t ARowIndex, double ACellWidth);
  std::string Encode() override;
  double X = 0;  // pixels
  // 1 for a table of the body; a table placed in a cell of a table of depth d has d + 1.
  // A nested table's rows end in \nestcell and \nestrow, with their definitions in
  // \nesttableprops, so that the enclosing cell stays open around it.
  int32_t Nesting = 1;

 private:
  TkvRTFHeader* FHeader;
  std::vector<std::vector<std::unique_ptr<TkvRTFCell>>> FRows;
  std::vector<double> FRowHeights;
};

// Page settings in pixels; A4 portrait at 96 per inch by default.
struct TkvPageSettings {
  double Width = 8.2677 * 96, Height = 11.6929 * 96;
  double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;
  double HeaderHeight = 0, FooterHeight = 0;
  bool Landscape = false;
  int32_t BinNumber = 0;
};

enum TkvRTFSectionType { rstNone, rstPage, rstColumn };

struct TkvColumnSection {
  double RightSpace = 0, ColumnWidth = 0;  // pixels
};

class TkvRTFSection : public TkvRTFElement {
 public:
  explicit TkvRTFSection(TkvRTFSectionType AType) : SectionType(AType) {}
  TkvRTFSection(int32_t AColumnCount, int32_t ADefaultColumnSpace,
                const std::vector<TkvColumnSection>& AColumns)
      : SectionType(rstColumn),
        ColumnCount(AColumnCount),
        DefaultColumnSpace(ADefaultColumnSpace),
        Columns(AColumns) {}
  std::string Encode() override;
  TkvRTFSectionType SectionType;
  int32_t ColumnCount = 1;
  int32_t DefaultColumnSpace = 0;
  std::vector<TkvColumnSection> Columns;
  TkvPageSettings PageSettings;
  // A continuous section keeps the left and right margins of its own page settings (not the
  // document's).
  bool OwnMargins = false;
  // The page header and footer of the section (written only when not empty), and its body.
  TkvRTFElements HeaderElements;
  TkvRTFElements Body;
  TkvRTFElements FooterElements;
};

// A text frame at a place on the page: a drawing shape of text-box type holding its
// paragraphs, followed by an older drawing-object text box of the same paragraphs for
// readers that know no shapes. Rect is in pixels from the page's corner.
class TkvRTFTextbox : public TkvRTFElement {
 public:
  explicit TkvRTFTextbox(bool AIsHeader = false) : FHeader(AIsHeader) {}
  std::string Encode() override;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
  TkvHAlignment HAlignment = haLeft;
  TkvVAlignment VAlignment = vaTop;
  // The frame's line: its style and its colour as 0x00BBGGRR; kNoColor draws none.
  static constexpr uint32_t kNoColor = 0x1FFFFFFF;
  TkvPenStyle PenStyle = psSolid;
  uint32_t PenColor = kNoColor;
  // The box's paragraphs and tables (other elements are not written).
  TkvRTFElements Elements;

 private:
  bool FHeader;  // the box belongs to a page header
};

class TkvRTFDocArea : public TkvRTFElement {
 public:
  std::string Encode() override;
  // The two parts of Encode: the document's page settings, and one section's text. A
  // writer may encode each section as it is made and drop it, then put the settings first.
  std::string EncodeSettings() const;
  static std::string EncodeSection(TkvRTFSection& Sec);
  TkvPageSettings DocSettings;
  std::vector<std::unique_ptr<TkvRTFSection>> Sections;
};

}  // namespace vellumo::kvconv::rtf
