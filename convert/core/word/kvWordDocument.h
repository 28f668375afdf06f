// The Word document model: sections with their page set-up, headers and footers;
// paragraphs, runs, text items and breaks; tables; resources; fields; images and text
// boxes; the items a laid-out page paints (text lines, vector items, columns); the laid-out
// page; and the state a reader shares with the layout (the mediator).
//
// Ownership (see docs/word-model.md):
// - A composite item owns its children; a table owns its rows, a row its cells, a cell the
//   items of its lists. A section owns its body items once the layout has added them.
// - Final property records made by style resolution belong to the item they are set on
//   (a paragraph owns its final record; a run owns its final record when it is not its
//   own record). Text items point at their run's final record (not owned) unless they are
//   clones, which own a copy.
// - A text line points at the text items it shows without owning them; a line made by
//   Clone owns copies of its children (per-page header and footer copies).
// - A laid-out page owns the items the layout made for it (lines, vector items, columns)
//   and points at model items it shows (shared headers and footers, drawings).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/core/framework/kvClasses.h"
#include "convert/core/word/kvWordDOMClasses.h"
#include "platform/rtl/DateTime.h"

namespace vellumo::kvconv {

class TkvSection;
class TkvField;
class TkvRun;
class TkvTextitem;
class TkvLine;
class TkvPath;
class TkvRawPageTextItems;
class TkvWordStyles;
class TkvNumber;

// ---------------------------------------------------------------- rounding

// The nearest integer, halves to the even neighbour.
int32_t RoundHalfEven(double X);

// ---------------------------------------------------------------- sections

struct TkvWordColumn {
  int32_t Width = 0;
  int32_t space = 0;  // the gap after the column
  std::unique_ptr<TkvWordColumn> Clone() const { return std::make_unique<TkvWordColumn>(*this); }
};

// A header or footer: its body items as read, and the items laying it out produced.
class TkvHeaderFooterElement : public TkvDocItem {
 public:
  ~TkvHeaderFooterElement() override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  std::unique_ptr<TkvDocItem> Clone() const override;
  // Replaces the laid-out items (the old ones are freed).
  void SetLayoutedElements(std::vector<TkvDocItem*> AItems);
  // Replaces the laid-out items and gives the old ones to the caller (not freed).
  std::vector<TkvDocItem*> ExchangeLayoutedElements(std::vector<TkvDocItem*> AItems) {
    std::swap(FLayouted, AItems);
    FHasLayout = true;
    return AItems;
  }
  bool HasLayout() const { return FHasLayout; }
  const std::vector<TkvDocItem*>& layoutedElements() const { return FLayouted; }

  int32_t startY = 0, endY = 0;
  std::vector<TkvDocItem*> elements;  // owned body items (paragraphs, tables)
  std::unique_ptr<TkvRawPageTextItems> RawPageTextItems;

 protected:
  virtual std::unique_ptr<TkvHeaderFooterElement> NewOfKind() const = 0;

 private:
  std::vector<TkvDocItem*> FLayouted;  // owned laid-out items
  bool FHasLayout = false;
};

class TkvHeader : public TkvHeaderFooterElement {
 protected:
  std::unique_ptr<TkvHeaderFooterElement> NewOfKind() const override {
    return std::make_unique<TkvHeader>();
  }
};
class TkvFooter : public TkvHeaderFooterElement {
 protected:
  std::unique_ptr<TkvHeaderFooterElement> NewOfKind() const override {
    return std::make_unique<TkvFooter>();
  }
};

class TkvSection : public TkvCompositeDocItem {
 public:
  TkvSection();
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;

  bool BiDi = false;
  std::unique_ptr<TkvPageBorder> PageBorder;
  std::vector<std::unique_ptr<TkvWordColumn>> Columns;
  std::unique_ptr<TkvPageMargins> PageMargin;
  int32_t PageHeight = 1056, PageWidth = 816;  // pixels: a Letter page
  TkvOrientation Orientation = oPortrait;
  std::unique_ptr<TkvHeader> FirstPageHeader, EvenPageHeader, DefaultPageHeader;
  std::unique_ptr<TkvFooter> FirstPageFooter, EvenPageFooter, DefaultPageFooter;
  TkvSectionType SectionType = stNextPage;
  int32_t ColumnsCount = 0;
  int32_t SpaceBetweenColumns = -1;
  bool EqualWidthColumns = true;
  // A vertical rule is drawn in the gap between neighbouring columns that hold text.
  bool LineBetweenColumns = false;
  bool IsTitlePage = false;
  bool IsEvenOddHeaders = false;
};

// ---------------------------------------------------------------- paragraphs and runs

class TkvParagraph : public TkvCompositeDocItem {
 public:
  TkvParagraph();
  ~TkvParagraph() override;
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  // Runs holding a text box are taken apart (the text box becomes a child of its own, the
  // items around it go to new runs that copy the run's properties); a paragraph's
  // children are moved over; anything else is appended.
  void Add(TkvDocItem* AItem);
  void AddTextRun(TkvRun* ARun);
  void SetSection(TkvSection* Value);
  TkvSection* GetSection() const { return FSection; }
  // The final record may be shared with other paragraphs whose record is the same: read
  // it; to change it, take OwnFinalParagraphProperties.
  TkvParagraphProperties* GetFinalParagraphProperties() const { return FFinal.get(); }
  void SetFinalParagraphProperties(std::unique_ptr<TkvParagraphProperties> Value) {
    FFinal = std::move(Value);
  }
  void ShareFinalParagraphProperties(std::shared_ptr<TkvParagraphProperties> Value) {
    FFinal = std::move(Value);
  }
  // The final record as this paragraph's own (a shared one is copied first), to be changed.
  TkvParagraphProperties* OwnFinalParagraphProperties();

  std::unique_ptr<TkvParagraphProperties> ParagraphProperties;
  bool ContainsSection = false;

 private:
  std::shared_ptr<TkvParagraphProperties> FFinal;
  TkvSection* FSection = nullptr;
};

class TkvRun : public TkvCompositeDocItem {
 public:
  TkvRun();
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  // A text box marks the run as holding one.
  void Add(TkvDocItem* AItem);
  TkvRunProperties* GetFinalRunProperties() const {
    return FFinal ? FFinal.get() : RunProperties.get();
  }
  // The run keeps Value; nullptr returns to the run's own record.
  void SetFinalRunProperties(std::unique_ptr<TkvRunProperties> Value) { FFinal = std::move(Value); }
  // The run shares Value with other runs whose final record is the same: nothing changes
  // a final record once it is set, so one record serves them all.
  void ShareFinalRunProperties(std::shared_ptr<TkvRunProperties> Value) {
    FFinal = std::move(Value);
  }

  std::unique_ptr<TkvRunProperties> RunProperties;
  int32_t baseLineOffset = 0;
  bool ContainsTextBox = false;

 private:
  std::shared_ptr<TkvRunProperties> FFinal;
};

class TkvTextitem : public TkvDocItem {
 public:
  TkvTextitem() = default;
  TkvTextitem(const std::u16string& AString, TkvRunProperties* ARunProperties)
      : Text(AString), RunProperties(ARunProperties) {}
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  void SetText(const std::u16string& Value) { Text = Value; }
  // Sets a record the item keeps (clones own their copy).
  void SetOwnedRunProperties(std::unique_ptr<TkvRunProperties> Value) {
    FOwnedRunProperties = std::move(Value);
    RunProperties = FOwnedRunProperties.get();
  }

  std::u16string Text;
  std::u16string FActualString;
  bool FNeedRecalculation = true;
  bool DrawUnderlineAsALine = false;
  bool PreserveSpaces = false;
  int32_t FPixelGapForSuperscriptAndSubscript = 1;
  int32_t baseLineOffset = 0;
  // How far the item's font reaches below its baseline (pixels); the layout sets it when
  // it places the item. The item's box holds it at its bottom.
  int32_t Descent = 0;
  TkvRunProperties* RunProperties = nullptr;  // not owned unless set as owned
  std::unique_ptr<TkvLine> Underline;
  // A page-count item: its copies show the text it has when they are drawn (the count is
  // known only after the last page).
  bool IsPageCount = false;
  const TkvTextitem* TextSource = nullptr;  // not owned: the page-count item copied
  const std::u16string& ShownText() const { return TextSource ? TextSource->Text : Text; }

 private:
  std::unique_ptr<TkvRunProperties> FOwnedRunProperties;
};

class TkvBreak : public TkvDocItem {
 public:
  explicit TkvBreak(TkvBreakType ABreakType = btNone) : BreakType(ABreakType) {}
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  TkvBreakType BreakType;
  bool BreakApplied = false;
};

// ---------------------------------------------------------------- tables

class TkvTableCell {
 public:
  explicit TkvTableCell(int32_t ACellWidth = 0);
  ~TkvTableCell();
  TkvTableCell(const TkvTableCell&) = delete;
  TkvTableCell& operator=(const TkvTableCell&) = delete;
  static void Assign(const TkvTableCell& ASource, TkvTableCell& ADest);
  std::unique_ptr<TkvTableCell> Clone() const;
  void InsertItem(TkvDocItem* AItem) { DocItems.push_back(AItem); }

  int32_t Width = 0, Height = 0;
  int32_t CellLeftMargin = 0, CellTopMargin = 0, CellRightMargin = 0, CellBottomMargin = 0;
  int32_t ActCellWidth = 0;
  int32_t startY = 0, endY = 0, StartX = 0;
  TkvPen Pen;  // black
  TkvBrush Brush{TkvRGBColor{255, 255, 255}};
  TkvHAlignment HAlignment = haLeft;
  TkvVAlignment VAlignment = vaTop;
  std::vector<TkvDocItem*> DocItems;                                           // owned
  std::vector<TkvDocItem*> InternalElements, ShadingElements, BorderElements;  // owned
  std::unique_ptr<TkvBorder> Frame = std::make_unique<TkvBorder>();
  TkvWidthType WidthType = wtAuto;
  std::unique_ptr<TkvTableCellProperties> TableCellProperties;
  int32_t PageNumber = 0;
  int32_t ItemIndex = 0, RunIndex = 0, RowIndex = 0, RunItemIndex = 0;
  bool CompletelyRendered = false;
  int32_t ContentHeight = 0;  // layout scratch
};

class TkvTableRow {
 public:
  TkvTableRow();
  TkvTableRow(int32_t AHeight, int32_t ACellCount);
  TkvTableRow(int32_t AHeight, const TkvRGBColor& ABrushColor, const TkvRGBColor& APenColor,
              int32_t ACellCount);
  static void Assign(const TkvTableRow& ASource, TkvTableRow& ADest);
  std::unique_ptr<TkvTableRow> Clone() const;
  // Takes the cell (nullptr is ignored); the cell's height becomes the row's.
  void InsertCell(std::unique_ptr<TkvTableCell> ACell);

  std::vector<std::unique_ptr<TkvTableCell>> Cells;
  std::unique_ptr<TkvTableRowProperties> TableRowProperties;
  int32_t ActRowHeight = 0;
  std::unique_ptr<TkvTableProperties> TablePropertiesException;
  int32_t startY = 0;
  int32_t PageNumber = 0;
};

class TkvTable : public TkvDocItem {
 public:
  TkvTable();
  explicit TkvTable(int32_t ATableWidth);
  TkvTable(int32_t ARowCount, int32_t ARowHeight, int32_t AColCount);
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void InsertRow(std::unique_ptr<TkvTableRow> ATableRow) { Rows.push_back(std::move(ATableRow)); }

  std::vector<std::unique_ptr<TkvTableRow>> Rows;
  std::vector<int32_t> GridColumnWidths;
  std::vector<int32_t> HeaderRowIndices;
  std::unique_ptr<TkvTableProperties> TableProperties;
  bool CantSplit = false;
  bool Processed = false;
  bool RenderHeaderRows = true;
};

// ---------------------------------------------------------------- resources

class TkvResource {
 public:
  explicit TkvResource(const std::string& AResourceName = "");
  virtual ~TkvResource();
  const std::string& GetResourceFile() const { return FResourceFile; }
  void SetResourceFile(const std::string& Value) {
    FResourceFile = Value;
    ResourceLocation = rlFile;
  }
  TStream* GetResourceStream() const { return FResourceStream; }
  // The resource keeps the stream.
  void SetResourceStream(TStream* Value) {
    FResourceStream = Value;
    ResourceLocation = rlStream;
  }
  TkvResourceLoc ResourceLocation = rlFile;
  int32_t ResourceId = 0;
  std::string ResourceName;

 private:
  std::string FResourceFile;
  TStream* FResourceStream = nullptr;
};

class TkvImageResource : public TkvResource {
 public:
  using TkvResource::TkvResource;
  TkvImageFormat ImageFormat = ifBMP;
};

class TkvResourceCollection {
 public:
  ~TkvResourceCollection();
  // Takes the resource; a duplicate id or name is not added (the caller keeps it) and
  // false is returned.
  bool AddResource(TkvResource* AResource);
  bool ContainsResource(int32_t AResId) const { return FById.count(AResId) != 0; }
  bool ContainsResource(const std::string& AResName) const { return FByName.count(AResName) != 0; }
  TkvResource* GetResource(int32_t AResId) const;
  TkvResource* GetResource(const std::string& AResName) const;
  // Removes without freeing.
  void RemoveResource(int32_t AResId);
  void RemoveResource(const std::string& AResName);
  std::vector<TkvResource*> GetEnumerator() const;
  void Clear() {
    FById.clear();
    FByName.clear();
  }

 private:
  std::map<int32_t, TkvResource*> FById;
  std::map<std::string, TkvResource*> FByName;
};

// ---------------------------------------------------------------- RTF document container

class TkvColorTable : public TkvDocItem {
 public:
  std::map<int32_t, TkvRGBColor> ColorTableEntry;
};
struct TkvFontTable {
  std::map<int32_t, TkvFont> FontTableEntry;
};
class TkvWordDOMObject {
 public:
  virtual ~TkvWordDOMObject() = default;
};
// What an RTF main-document parser can fill: sections (not owned), the colour and font
// tables and the page geometry in twips.
class TkvRTFDOMObject : public TkvWordDOMObject {
 public:
  std::vector<TkvSection*> Sections;
  TkvColorTable RTFColorTable;
  TkvFontTable RTFFontTable;
  long double DocumentWidth = 12240, DocumentHeight = 15840;
  long double DocumentLeftMargin = 1800, DocumentRightMargin = 1800;
  long double DocumentTopMargin = 1440, DocumentBottomMargin = 1440;
};

// ---------------------------------------------------------------- document information

struct TkvWordDocumentInfo : TkvDocumentInfo {
  std::u16string Language, Version, Modified, Revision, Created, ContentStatus, LastPrinted,
      Identifier, Category, LastModifiedBy;
};

// The clock and fixed formats date and time fields use (tests set them).
struct TkvFieldClock {
  std::function<TDateTime()> Now;  // unset: the system's local time
  std::u16string ShortDate = u"M/d/yyyy";
  std::u16string LongTime = u"h:mm:ss tt";
  std::u16string AM = u"AM", PM = u"PM";
};
TkvFieldClock& FieldClock();
// A date and time written by a date-time picture (d, dd, ddd, dddd, M...MMMM, yy, yyyy,
// h, hh, H, HH, m, mm, s, ss, tt, quoted text literal).
std::u16string FormatWordDateTime(const std::u16string& Picture, TDateTime Value);

// ---------------------------------------------------------------- fields

class TkvFieldCode {
 public:
  TkvFieldCode() = default;
  static void Assign(const TkvFieldCode& ASource, TkvFieldCode& ADest);
  std::unique_ptr<TkvFieldCode> Clone() const;
  void SetCode(const std::u16string& Value);
  const std::u16string& GetCode() const { return FCode; }

  std::u16string Instruction;
  std::u16string FDateTimeFormat;
  TkvFieldType FieldType = ftNotDefined;
  bool IsMergeRelatedField = false;
  TkvFieldFormattingType FFieldFormattingType = fftCharFormat;
  std::vector<std::u16string> FDateTimeFormatSwitches, FNumberingFormatSwitches,
      FGeneralFormatSwitches;
  std::map<std::u16string, std::u16string> FieldSpecificSwitches;
  std::unique_ptr<TkvRunProperties> CharFormatRunProperties;
  TkvFieldInstruction FieldInstruction = fiNone;
  std::u16string MergeFieldName;

 private:
  std::u16string FCode;
  bool FHasCode = false;
};

// A field: its code and the runs of its displayed result (owned).
class TkvField : public TkvDocItem {
 public:
  explicit TkvField(TkvBaseDocumentHandler* ADocument = nullptr);
  ~TkvField() override;
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  // Dates and document properties take their current value; others stay as read.
  void UpdateFieldForViewer();
  // The result becomes one run holding one text item with ANewValue.
  void Update(const std::u16string& ANewValue);
  void ApplySwitchProperties();
  static std::u16string UppercaseFirst(const std::u16string& AStr);
  // Takes the runs.
  void SetResult(std::vector<TkvRun*> ARuns);
  bool HasResult() const { return FHasResult; }
  std::vector<TkvRun*>& Result() { return FResult; }
  const std::vector<TkvRun*>& Result() const { return FResult; }

  std::unique_ptr<TkvFieldCode> FieldCode = std::make_unique<TkvFieldCode>();
  std::unique_ptr<TkvField> InnerField;
  bool FIsApplySwitchPropertiesComplete = false;
  bool IsSimpleField = false;
  bool IsExecuted = false;
  TkvBaseDocumentHandler* Document = nullptr;  // not owned
  // The text item that shows a page number or page count (set by the layout).
  TkvTextitem* TextItem = nullptr;
  // A page count's digits as the file last showed them (taken by the layout when it first
  // sets the field): the width the count is measured at until the pages are counted.
  std::u16string KeptCount;
  // The value the layout gives a field of a header or footer that shows something of its
  // page (STYLEREF: the text of a paragraph of the style); unset, the result stays as read.
  std::optional<std::u16string> PageValue;

 protected:
  virtual std::unique_ptr<TkvField> NewOfKind() const { return std::make_unique<TkvField>(); }

 private:
  std::vector<TkvRun*> FResult;
  bool FHasResult = false;
};

class TkvMergeField : public TkvField {
 public:
  explicit TkvMergeField(TkvBaseDocumentHandler* ADocument = nullptr);
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  // Reads the "\f" and "\b" switches of the present code.
  void ReadSwitches();
  std::u16string TextAfter, TextBefore;

 protected:
  std::unique_ptr<TkvField> NewOfKind() const override { return std::make_unique<TkvMergeField>(); }
};
// A field kind: a field whose copies are of the same kind.
template <class Self>
class TkvFieldOfKind : public TkvField {
 public:
  using TkvField::TkvField;

 protected:
  std::unique_ptr<TkvField> NewOfKind() const override { return std::make_unique<Self>(); }
};

class TkvDateField : public TkvFieldOfKind<TkvDateField> {
 public:
  using TkvFieldOfKind::TkvFieldOfKind;
};
// Merge records and sequences: fields whose code is marked as merge-related.
template <class Self>
class TkvMergeRelatedField : public TkvFieldOfKind<Self> {
 public:
  explicit TkvMergeRelatedField(TkvBaseDocumentHandler* ADocument = nullptr)
      : TkvFieldOfKind<Self>(ADocument) {
    this->FieldCode->IsMergeRelatedField = true;
  }
};
class TkvMergeRecField : public TkvMergeRelatedField<TkvMergeRecField> {
 public:
  using TkvMergeRelatedField::TkvMergeRelatedField;
};
class TkvMergeSeqField : public TkvMergeRelatedField<TkvMergeSeqField> {
 public:
  using TkvMergeRelatedField::TkvMergeRelatedField;
};
class TkvPageField : public TkvFieldOfKind<TkvPageField> {
 public:
  using TkvFieldOfKind::TkvFieldOfKind;
};
class TkvNumPages : public TkvFieldOfKind<TkvNumPages> {
 public:
  using TkvFieldOfKind::TkvFieldOfKind;
};
using TkvNumPagesField = TkvField;  // the layout's view of a page-count field

// The tag of a header or footer: the PAGE fields that lie in it (not owned), and what the
// layout that made the element's items needs to serve another page.
class TkvHeaderFooterElementTag : public TkvDocItem {
 public:
  std::unique_ptr<TkvDocItem> Clone() const override;
  std::vector<TkvField*> PageFieldList;
  // What the layout found, set when it made the element's items (a copy of the tag has
  // none of it: the copy's element holds other items).
  bool LaidOut = false;
  // Whether the element's paragraphs hold floating drawings.
  bool HasFloats = true;
  // Set when the laid-out lines differ from page to page only in the texts of their page
  // numbers and page counts: the region and section they were laid out in, and those
  // items in the lines (not owned): a number with its run's properties, a count with its
  // field.
  bool Reusable = false;
  int32_t LaidOutSection = -1;
  TRect LaidOutRect;
  std::vector<std::pair<TkvTextitem*, const TkvRunProperties*>> NumberItems;
  std::vector<std::pair<TkvTextitem*, const TkvField*>> CountItems;
  // The element shows a copy of a layout kept for pages whose numbers measure alike, not
  // lines of its own paragraphs' items.
  bool ShowsKeptCopy = false;
};

// Turns a parsed field code into the field of its kind; nullptr for form fields when
// AIsFormField. The field takes the code and the result runs.
struct TkvWordHelperFunctions {
  static std::unique_ptr<TkvField> GetField(TkvBaseDocumentHandler* ADocument,
                                            std::unique_ptr<TkvFieldCode> AFieldCode,
                                            std::vector<TkvRun*> AResult, bool AIsFormField);
};

// ---------------------------------------------------------------- page items

class TkvVGraphics : public TkvDocItem {
 public:
  void SetPen(const TkvPen& Value) {
    Pen = Value;
    IsStroke = true;
  }
  void SetBrush(const TkvBrush& Value) {
    Brush = Value;
    IsFill = true;
  }
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  std::unique_ptr<TkvDocItem> Clone() const override;
  TkvPen Pen;
  TkvBrush Brush{TkvRGBColor{255, 255, 255}};
  bool IsFill = false, IsStroke = true;
  bool Exists = true;
};

class TkvLine : public TkvVGraphics {
 public:
  TkvLine() = default;
  TkvLine(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY)
      : StartX(AStartX), startY(AStartY), EndX(AEndX), endY(AEndY) {}
  TkvLine(const TkvPoint& AStartP, const TkvPoint& AEndP);
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  void ShiftLine(int32_t AxOffset, int32_t AyOffset);
  int32_t StartX = 0, startY = 0, EndX = 0, endY = 0;
};

class TkvGraphicRect : public TkvVGraphics {
 public:
  TkvGraphicRect(int32_t AX = 0, int32_t AY = 0, int32_t AWidth = 0, int32_t AHeight = 0);
  // A real copy: no rectangle has two owners.
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
};

// An ellipse filling its bounding rectangle, filled and outlined as a rectangle is.
class TkvGraphicEllipse : public TkvGraphicRect {
 public:
  using TkvGraphicRect::TkvGraphicRect;
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
};

// One outline of a drawn shape: its corners as fractions of the shape's box (0 the left or
// top side, 1 the right or bottom one), so the outline follows the box wherever it moves.
// An open outline is filled as if closed; its stroke stays open.
struct TkvShapePath {
  std::vector<TkvPoint> Points;
  bool Closed = true;
};

// Outlines (a triangle, an arrow, a freeform) filling their bounding rectangle, filled and
// outlined as a rectangle is.
class TkvGraphicPolygon : public TkvGraphicRect {
 public:
  using TkvGraphicRect::TkvGraphicRect;
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  std::vector<TkvShapePath> Paths;
};

class TkvClipRect : public TkvGraphicRect {
 public:
  TkvClipRect(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight, TkvCombineMode AMode)
      : TkvGraphicRect(AX, AY, AWidth, AHeight), CombineMode(AMode) {}
  std::unique_ptr<TkvDocItem> Clone() const override;
  // An intersecting clip narrows what is drawn up to the TkvResetClip that pairs with it
  // (a line of exact height, a cell of a row of exact height).
  void Draw(TkvBaseCanvas* ACanvas) override {
    if (ACanvas && CombineMode == cmIntersect) ACanvas->IntersectClip(GetBoundingRect());
  }
  TkvCombineMode CombineMode;
};

class TkvResetClip : public TkvDocItem {
 public:
  std::unique_ptr<TkvDocItem> Clone() const override { return std::make_unique<TkvResetClip>(); }
  void Draw(TkvBaseCanvas* ACanvas) override {
    if (ACanvas) ACanvas->ResetClip();
  }
};

class TkvPath : public TkvVGraphics {
 public:
  void AddRectangle(const TRect& ARect);
  // The smallest rectangle covering the path's rectangles; empty for none.
  TRect Bounds() const;
  bool IsEmpty() const { return PathItems.empty(); }
  void Draw(TkvBaseCanvas*) override {}
  // A copy with copies of the path's rectangles.
  std::unique_ptr<TkvDocItem> Clone() const override;
  std::vector<std::unique_ptr<TkvGraphicRect>> PathItems;
  TkvFillMode FillMode = fmAlternate;
};

class TkvColumn : public TkvCompositeDocItem {
 public:
  void Draw(TkvBaseCanvas* ACanvas) override;
  // A column holding copies of the items (the column owns its items).
  std::unique_ptr<TkvDocItem> Clone() const override;
};

// ---------------------------------------------------------------- search text

struct TkvRawPageTextItems {
  std::vector<TRect> BoundingRects;
  std::u16string TextBuilder;
  std::vector<int32_t> FIndexInTextItem, ParaIndicies;
  std::vector<TkvTextitem*> Items;  // not owned
  std::u16string Text;
  void Insert(const TkvRawPageTextItems& ASource);
};

// ---------------------------------------------------------------- drawings

class TkvGraphicsWrap {
 public:
  virtual ~TkvGraphicsWrap() = default;
  virtual std::unique_ptr<TkvGraphicsWrap> Clone() const = 0;
  TkvWrapText WrapText = wtBothSides;
  bool BehindDoc = false;
  int32_t DistL = 0, DistR = 0, DistT = 0, DistB = 0;
};
class TkvWrapSquare : public TkvGraphicsWrap {
 public:
  std::unique_ptr<TkvGraphicsWrap> Clone() const override {
    return std::make_unique<TkvWrapSquare>(*this);
  }
  TRect EffectExtentRectangle;
};
class TkvWrapTopAndBottom : public TkvGraphicsWrap {
 public:
  std::unique_ptr<TkvGraphicsWrap> Clone() const override {
    return std::make_unique<TkvWrapTopAndBottom>(*this);
  }
  TRect EffectExtentRectangle;
};
class TkvWrapTight : public TkvGraphicsWrap {
 public:
  std::unique_ptr<TkvGraphicsWrap> Clone() const override {
    auto W = std::make_unique<TkvWrapTight>();
    static_cast<TkvGraphicsWrap&>(*W) = *this;
    return W;
  }
  std::vector<TkvPoint> Points;
};
class TkvWrapThrough : public TkvGraphicsWrap {
 public:
  std::unique_ptr<TkvGraphicsWrap> Clone() const override {
    auto W = std::make_unique<TkvWrapThrough>();
    static_cast<TkvGraphicsWrap&>(*W) = *this;
    return W;
  }
  std::vector<TkvPoint> Points;
};

// What floating images and text boxes share: anchoring, alignment, wrap and distances.
struct TkvDrawingPlacement {
  int32_t RotationAngle = 0;
  int32_t ZOrder = 0;
  TkvHRelativePosition HRelativePosition = hrpMargin;
  TkvVRelativePosition VRelativePosition = vrpParagraph;
  bool IsInLine = false;
  bool BehindDoc = false;
  TRect EffectRectangle;
  TkvDrawingHAlignment HAlignment = dhaNoAlignment;
  TkvDrawingVAlignment VAlignment = dvaNoAlignment;
  std::unique_ptr<TkvGraphicsWrap> Wrap;
  int32_t DistL = 0, DistR = 0, DistB = 0, DistT = 0;
  // A position given as a share of what it is relative to (the page, a margin, the column),
  // in thousandths of a percent, in place of the offset; kNoShare when the offset counts.
  static constexpr int32_t kNoShare = INT32_MIN;
  int32_t ShareX = kNoShare, ShareY = kNoShare;
  TkvPath Region;
  int32_t LeftDistFromText() const;
  int32_t TopDistFromText() const;
  int32_t RightDistFromText() const;
  int32_t BottomDistFromText() const;
  void CopyPlacement(const TkvDrawingPlacement& ASource);
  // The box the drawing is laid out and drawn in before it is turned by RotationAngle
  // (degrees clockwise) about the centre of APlace, its place on the page.
  TRect UnturnedBox(const TRect& APlace) const;
};

class TkvDocImage : public TkvDocItem {
 public:
  explicit TkvDocImage(TkvResourceCollection* AResourceCollection);
  explicit TkvDocImage(TStream* AStream);
  explicit TkvDocImage(const std::string& AFileName);
  ~TkvDocImage() override;
  std::unique_ptr<TkvDocItem> Clone() const override { return nullptr; }
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  TStream* ImageStream();
  std::string FileName();
  int32_t GetResourceId() const { return FResourceId; }
  void SetResourceId(int32_t Value);
  const std::string& GetResourceName() const { return FResourceName; }
  void SetResourceName(const std::string& Value);

  TkvImageFormat OutputImageFormat = ifPNG;
  bool KeepAspectRatio = false;
  TSize Size;
  int32_t ZOrder = 0;
  TkvImageFormat ImageFormat = ifBMP;
  int32_t RotationAngle = 0;

 protected:
  TkvResourceCollection* FResourceCollection = nullptr;
  std::string FFileName;
  bool FIsFromFile = false, FIsFromResource = false, FIsFromStream = false;
  TStream* FStream = nullptr;  // not owned, unless FOwnsStream
  bool FOwnsStream = false;
  int32_t FResourceId = -1;
  std::string FResourceName;
};

class TkvWordImage : public TkvDocImage, public TkvDrawingPlacement {
 public:
  using TkvDocImage::TkvDocImage;
  void Draw(TkvBaseCanvas* ACanvas) override;
  // A new image over a copy of the picture's bytes (the copy owns them).
  std::unique_ptr<TkvDocItem> Clone() const override;
  void SetPositionX(int32_t V) {
    PositionX = V;
    SetX(V);
  }
  void SetPositionY(int32_t V) {
    PositionY = V;
    SetY(V);
  }
  int32_t PositionX = 0, PositionY = 0;
};

struct TkvLineProperties {
  TkvRGBColor SolidFill;  // black
  int32_t Width = 0;
};
// The outline a drawn shape takes within its box: a rectangle (text boxes and rectangles),
// an ellipse, a line from one corner of the box to the opposite one, or the outlines of
// its Paths.
enum TkvShapeGeometry { sgRectangle, sgEllipse, sgLine, sgPath };
struct TkvShapeProperties {
  int32_t OffsetX = 0, OffsetY = 0, ExtentX = 0, ExtentY = 0;
  TkvRGBColor SolidFill{255, 255, 255};
  std::unique_ptr<TkvLineProperties> LineProperties;
  TkvShapeGeometry Geometry = sgRectangle;
  bool Filled = true;  // false: the shape shows what lies under it
  // A line runs from the top-left corner to the bottom-right one; flipped in one
  // direction, from the bottom-left to the top-right.
  bool FlipH = false, FlipV = false;
  std::vector<TkvShapePath> Paths;  // sgPath: flips already applied
  std::unique_ptr<TkvShapeProperties> Clone() const;
};
struct TkvBodyProperties {
  int32_t LeftInset = 0, RightInset = 0, TopInset = 0, BottomInset = 0;
  TkvAutoFit AutoFit = afNoAutoFit;
  // False: the text runs on without wrapping at the box's sides, and the box widens to
  // its longest line (within the region it stands in).
  bool WrapText = true;
};

// A text box: its paragraphs are its children; laying it out fills LayoutedDocItems.
class TkvTextBox : public TkvCompositeDocItem, public TkvDrawingPlacement {
 public:
  TkvTextBox();
  ~TkvTextBox() override;
  void Draw(TkvBaseCanvas* ACanvas) override;
  // A real copy of the box and its paragraphs (the laid-out items are not copied).
  std::unique_ptr<TkvDocItem> Clone() const override;
  // The items the box was laid out into, at its position then.
  void SetLayoutedDocItems(std::vector<TkvDocItem*> AItems);
  const std::vector<TkvDocItem*>& LayoutedDocItems() const { return FLayouted; }
  // Moves the laid-out items by as much as the box has moved since (placed in its line,
  // floated to its anchor's place): they always stand where the box stands.
  void FollowPosition();
  void SetPositionX(int32_t V) {
    PositionX = V;
    SetX(V);
  }
  void SetPositionY(int32_t V) {
    PositionY = V;
    SetY(V);
  }
  int32_t PositionX = 0, PositionY = 0;
  std::unique_ptr<TkvShapeProperties> ShapeProperties = std::make_unique<TkvShapeProperties>();
  std::unique_ptr<TkvBodyProperties> BodyProperties = std::make_unique<TkvBodyProperties>();

 private:
  std::vector<TkvDocItem*> FLayouted;  // owned laid-out items
  int32_t FLaidX = 0, FLaidY = 0;      // where the box stood when they were laid out
};

// ---------------------------------------------------------------- text lines

// One laid-out line of a paragraph. Its children are the text items and inline images it
// shows, which belong to their runs; a line made by Clone owns copies of them.
class TkvTextLine : public TkvCompositeDocItem {
 public:
  ~TkvTextLine() override;
  std::unique_ptr<TkvDocItem> Clone() const override;
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;
  void Draw(TkvBaseCanvas* ACanvas) override;

  void SetLineHeight(int32_t V) {
    if (V > LineHeight) {
      LineHeight = V;
      SetHeight(V);
    }
  }
  void SetLineAscent(int32_t V) { LineAscent = std::max(LineAscent, V); }
  void SetLineDescent(int32_t V) { LineDescent = std::max(LineDescent, V); }
  void SetTextHeight(int32_t V) { TextHeight = std::max(TextHeight, V); }
  // How far a superscript item's baseline sits above the line's, and a subscript's below
  // (pixels, from the item's box and descent): a superscript's top meets the top of the
  // full-size text of its run, a subscript drops by a quarter of its own ascent.
  static int32_t SuperscriptRise(const TkvTextitem& AItem);
  static int32_t SubscriptDrop(const TkvTextitem& AItem);
  // Owned clip items (added by MoveToBaseLine) are freed with the line.
  void MoveToBaseLine(int32_t& AEndY);
  void JustifyTextLine(int32_t AShiftX);
  void ShiftTextItemsHorizontally(int32_t AShiftX);
  void ShiftTextItems(int32_t AOffsetX, int32_t AOffsetY);
  void ShiftYPosTo(int32_t AyOffset);
  bool OwnsChildren() const { return FOwnsChildren; }
  // Appends an item the line keeps and frees (a leader the layout made).
  void AddOwned(TkvDocItem* AItem);

  int32_t LineHeight = 0, LineDescent = 0, LineSpace = 0, FLineWidth = 0, LineAscent = 0;
  int32_t ActualLineHeight = 0, TextHeight = 0;
  TkvSpacingRule SpacingRule = srAuto;
  int32_t TabCounter = 0;
  int32_t ColorReference = -1, Fontreference = -1;

 private:
  bool FOwnsChildren = false;
  std::vector<TkvDocItem*> FOwnedClip;  // items the line made or was given
};

// ---------------------------------------------------------------- the laid-out page

class TkvWordPage : public TkvPage {
 public:
  TkvWordPage() = default;
  TkvWordPage(int32_t AWidth, int32_t AHeight) {
    FPageSize = TkvPageSize{double(AHeight), double(AWidth)};
  }
  TkvWordPage(int32_t AWidth, int32_t AHeight, int32_t, int32_t, int32_t, int32_t)
      : TkvWordPage(AWidth, AHeight) {}
  ~TkvWordPage() override;
  TkvPageSize GetPageSize() override { return FPageSize; }
  void Add(TkvDocItem* AItem) override { AddElement(AItem, false); }
  // The painted items, in painting order.
  const std::vector<TkvDocItem*>& GetPageElements() override { return FPageElements; }
  // Appends a painted item; the page frees it when AOwned.
  void AddElement(TkvDocItem* AItem, bool AOwned);
  void SetRawElements(const std::vector<TkvDocItem*>& AElements) {
    FRawElements.insert(FRawElements.end(), AElements.begin(), AElements.end());
  }
  const std::vector<TkvDocItem*>& PageRawElements() const { return FRawElements; }
  // Paints every element onto the canvas in order.
  void DrawItems(TkvBaseCanvas* ACanvas);
  // A page of its own: copies of the items this page owns (lines, vector items, columns),
  // the model items it shows shared as they are, the same model elements and search text.
  std::unique_ptr<TkvWordPage> ClonePage() const;
  std::unique_ptr<TkvDocItem> Clone() const override { return ClonePage(); }
  TkvRawPageTextItems WordPageSearchItems;

 private:
  TkvPageSize FPageSize;  // pixels
  std::vector<TkvDocItem*> FPageElements;
  std::vector<std::unique_ptr<TkvDocItem>> FOwned;
  std::vector<TkvDocItem*> FRawElements;
};

// ---------------------------------------------------------------- shared document state

struct TkvThemeFont {
  std::string Script, Typeface;
};

class TkvDocumentMediator {
 public:
  explicit TkvDocumentMediator(TkvBaseDocumentHandler* ADocument);
  ~TkvDocumentMediator();
  TkvBaseDocumentHandler* Document;
  std::unique_ptr<TkvWordStyles> WordStyles;
  bool EvenOddHeaders = false;
  std::unique_ptr<TkvResourceCollection> ResourceCollection;
  std::map<std::string, TkvFont*> GDIFontPool;  // owned fonts
  int32_t DefaultTabStop = 0;
  std::map<int32_t, std::unique_ptr<TkvNumber>> ConcreteNumbers, AbstractNumbers;
  std::map<std::string, TkvThemeFont> MinorFontGroup, MajorFontGroup;
  std::map<std::string, std::unique_ptr<TkvFont>> FontPool;
  std::vector<TkvDocItem*> Fields, MergeFields;  // not owned
  // A new mediator for ADocument with copies of the styles, of every list under its id
  // (linked styles found again among the copies) and the same theme fonts.
  std::unique_ptr<TkvDocumentMediator> Clone(TkvBaseDocumentHandler* ADocument) const;
};

}  // namespace vellumo::kvconv
