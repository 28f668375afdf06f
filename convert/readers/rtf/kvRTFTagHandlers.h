// Turns the tokens of an RTF file into the Word model: sections with their page set-up,
// headers and footers, paragraphs of runs, tables (nested ones too), pictures, shapes and
// text boxes, fields and the document information.
//
// Character formatting belongs to its group: it is saved when a group opens and restored
// when it closes. Paragraph formatting lasts until \pard; each ended paragraph keeps its
// own copy. Everything the reader does not know is skipped; a parameter that is missing or
// not a number takes the word's default.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/core/word/kvWordDocument.h"
#include "convert/core/word/kvWordStyles.h"
#include "convert/readers/rtf/kvRTFTokenizer.h"

namespace vellumo::kvconv {

// The row being read at one table nesting level.
class TkvRTFTableInfo {
 public:
  TkvRTFTableInfo();
  ~TkvRTFTableInfo();  // frees content not yet handed to a table
  TkvRTFTableInfo(const TkvRTFTableInfo&) = delete;
  TkvRTFTableInfo& operator=(const TkvRTFTableInfo&) = delete;
  // The cell the cell-definition words describe (made when missing).
  TkvTableCell* DefinedCell();
  // The content list of cell AIndex (made when missing).
  std::vector<TkvDocItem*>& CellContent(int32_t AIndex);

  int32_t CurrentCell = 0;
  std::unique_ptr<TkvTableRow> Row;
  std::vector<std::vector<TkvDocItem*>> Cells;  // owned until the row ends
  int32_t PropertyIndex = 0;
  int32_t CellBottomMargin = 0, CellTopMargin = 0, CellLeftMargin = 0, CellRightMargin = 0;
};

// A control word's parameter as an integer: an optional "-" and digits; anything else (an
// empty parameter, letters, a number beyond 32 bits) gives ADefault.
int32_t RTFIntParam(const std::string& A, int32_t ADefault);

// The furthest nesting of tables a file may ask for with \itap.
inline constexpr int32_t kRTFMaxTableLevel = 64;

enum TkvBorderFor { bfRow, bfCell, bfPara, bfRun, bfPage };

class TkvRTFTagHandler {
 public:
  explicit TkvRTFTagHandler(TkvDocumentMediator* AMediator);
  ~TkvRTFTagHandler();
  TkvRTFTagHandler(const TkvRTFTagHandler&) = delete;
  TkvRTFTagHandler& operator=(const TkvRTFTagHandler&) = delete;

  // Reads every token of ATokenizer; afterwards there is at least one section.
  void StartParsing(TkvRTFTokenizer& ATokenizer);

  // The sections in order (the handler owns them until TakeSections).
  const std::vector<std::unique_ptr<TkvSection>>& Sections() const { return FSections; }
  std::vector<std::unique_ptr<TkvSection>> TakeSections() { return std::move(FSections); }
  // The body's top-level paragraphs and tables in order; owned by the handler until
  // ReleaseElements (after which their new owner, a section, frees them).
  const std::vector<TkvDocItem*>& Elements() const { return FElements; }
  void ReleaseElements() { FOwnsElements = false; }
  // The borders rows and tables point at (tables do not own them).
  std::vector<std::unique_ptr<TkvBorder>> TakeBorders() { return std::move(FBorderPool); }
  // The information group's values, or nullptr when the file has none.
  std::unique_ptr<TkvWordDocumentInfo> TakeDocumentInfo() { return std::move(FInfo); }
  const TkvWordDocumentInfo* DocumentInfo() const { return FInfo.get(); }
  TkvRunProperties* DefaultCharProperty() const { return FDefaultCharProperties.get(); }
  TkvParagraphProperties* DefaultParaProperty() const { return FDefaultParaProperties.get(); }
  const std::map<std::string, std::string>& FontTable() const { return FFontTable; }
  const std::vector<TkvRGBColor>& ColorTable() const { return FColorTable; }

 private:
  using TWordHandler = void (TkvRTFTagHandler::*)(const std::string& AArguement);
  using TGroupHandler = void (TkvRTFTagHandler::*)(TkvRTFTokenizer& ATokenizer);

  void Dispatch(TkvRTFTokenizer& T);
  void ReadGroup(TkvRTFTokenizer& T, const TkvRTFElement& AGroup);
  void RegisterWords();

  // state on demand
  TkvRunProperties& Run();
  TkvParagraphProperties& Para();
  TkvParagraph& Paragraph();
  TkvSection& Section();
  std::unique_ptr<TkvSection> NewSection() const;
  void NewParagraph();
  void AddToParagraph(TkvDocItem* AItem);
  // A text token: a bullet label's symbol characters mapped, small capitals cut into runs.
  void AddText(const std::u16string& AText);
  // One run of AText in the current run properties.
  void AddTextRun(const std::u16string& AText);
  void EndParagraph();
  void EndSection();
  void CompleteColumns();
  // The colour N of the table (1-based); nullptr outside it.
  const TkvRGBColor* Color(const std::string& AArg) const;

  // tables
  int32_t Level();
  TkvRTFTableInfo& Info(int32_t ALevel);
  void FinishRow(TkvRTFTableInfo& AInfo);
  TkvTable* NewTable(TkvTableRow& ARow);
  void AttachBorder(TkvBorder* ABorder);

  // Reads a header, footer or text box: its ended paragraphs and tables, the body's
  // current paragraph and paragraph properties left as they were.
  std::vector<TkvDocItem*> ReadStory(TkvRTFTokenizer& T);
  // destinations read as text
  std::u16string ReadText(TkvRTFTokenizer& T);

  // lists (kvRTFLists.cpp)
  void GListTable(TkvRTFTokenizer& T);
  void GListOverrideTable(TkvRTFTokenizer& T);
  std::unique_ptr<TkvNumberLevel> ReadListLevel(TkvRTFTokenizer& T, int32_t AIndex);
  void WListId(const std::string& A);
  void WListLevel(const std::string& A);
  // Whether the paragraph's list and level are defined, so that its number comes from them.
  bool ListGivesNumber(const TkvParagraphProperties& APP) const;
  // An ended paragraph's label: made from its list, else the stored label put first.
  void PlaceLabel(TkvParagraph& AParagraph, TkvParagraphProperties& APP);

  // character words
  void WFont(const std::string& A);
  void WAssocFont(const std::string& A);
  void WFontSize(const std::string& A);
  void WColor(const std::string& A);
  void WHighlight(const std::string& A);
  void WPlain(const std::string& A);
  void WCaps(const std::string& A);
  void WSmallCaps(const std::string& A);
  void WHidden(const std::string& A);
  void WBold(const std::string& A);
  void WItalic(const std::string& A);
  void WStrike(const std::string& A);
  void WUnderline(const std::string& A);
  void WUlNone(const std::string& A);
  void WSuper(const std::string& A);
  void WSub(const std::string& A);
  void WNoSuperSub(const std::string& A);
  // paragraph words
  void WPard(const std::string& A);
  void WPar(const std::string& A);
  void WPage(const std::string& A);
  void WLine(const std::string& A);
  void WTab(const std::string& A);
  void WQl(const std::string& A);
  void WQc(const std::string& A);
  void WQr(const std::string& A);
  void WQj(const std::string& A);
  void WLi(const std::string& A);
  void WRi(const std::string& A);
  void WFi(const std::string& A);
  void WSb(const std::string& A);
  void WSa(const std::string& A);
  void WSl(const std::string& A);
  void WSlMult(const std::string& A);
  // page and section words
  void WPaperW(const std::string& A);
  void WPaperH(const std::string& A);
  void WMargL(const std::string& A);
  void WMargR(const std::string& A);
  void WMargT(const std::string& A);
  void WMargB(const std::string& A);
  void WGutter(const std::string& A);
  void WFacingP(const std::string& A);
  void WSectD(const std::string& A);
  void WSect(const std::string& A);
  void WTitlePg(const std::string& A);
  void WPgWSxn(const std::string& A);
  void WPgHSxn(const std::string& A);
  void WMargLSxn(const std::string& A);
  void WMargRSxn(const std::string& A);
  void WMargTSxn(const std::string& A);
  void WMargBSxn(const std::string& A);
  void WCols(const std::string& A);
  void WColsX(const std::string& A);
  void WColNo(const std::string& A);
  void WColW(const std::string& A);
  void WColSr(const std::string& A);
  void WLineBetCol(const std::string& A);
  void WSbk(const std::string& A);
  void WInfo(const std::string& A);
  void WDatePart(const std::string& A);
  // table words
  void WTRowD(const std::string& A);
  void WCellX(const std::string& A);
  void WTrPadd(const std::string& A);
  void WClWidth(const std::string& A);
  void WClFtsWidth(const std::string& A);
  void WClCbPat(const std::string& A);
  void WClVMerge(const std::string& A);
  void WClVertAl(const std::string& A);
  void WInTbl(const std::string& A);
  void WItap(const std::string& A);
  void WCell(const std::string& A);
  void WRow(const std::string& A);
  void WNestRow(const std::string& A);
  void WBorderSide(const std::string& A);
  void WBrdrS(const std::string& A);
  void WBrdrW(const std::string& A);
  void WBrdrCf(const std::string& A);
  // picture and shape words
  void WPicGoal(const std::string& A);
  void WPicScale(const std::string& A);
  void WShpGeometry(const std::string& A);
  void WShpFrom(const std::string& A);
  void WShpWr(const std::string& A);
  void WShpWrk(const std::string& A);
  void WShpFBlwTxt(const std::string& A);

  // destinations
  void GFontTable(TkvRTFTokenizer& T);
  void GBulletLabel(TkvRTFTokenizer& T);
  void GColorTable(TkvRTFTokenizer& T);
  void GStyleSheet(TkvRTFTokenizer& T);
  void WStyle(const std::string& A);
  void GDefChp(TkvRTFTokenizer& T);
  void GDefPap(TkvRTFTokenizer& T);
  void GHeaderFooter(TkvRTFTokenizer& T);
  void GField(TkvRTFTokenizer& T);
  void GFldInst(TkvRTFTokenizer& T);
  void GFldRslt(TkvRTFTokenizer& T);
  void GNestTableProps(TkvRTFTokenizer& T);
  void GInfo(TkvRTFTokenizer& T);
  void GInfoText(TkvRTFTokenizer& T);
  void GInfoDate(TkvRTFTokenizer& T);
  void GPict(TkvRTFTokenizer& T);
  void GShpPict(TkvRTFTokenizer& T);
  void GShp(TkvRTFTokenizer& T);
  void GShpInst(TkvRTFTokenizer& T);
  void GShpTxt(TkvRTFTokenizer& T);
  void GSp(TkvRTFTokenizer& T);
  void GSn(TkvRTFTokenizer& T);
  void GSv(TkvRTFTokenizer& T);
  void PictureData(const std::string& ABytes);
  void ApplyShapeProperty(const std::u16string& AValue);

  TkvDocumentMediator* FMediator;
  TkvBaseDocumentHandler* FDocument;
  std::unordered_map<std::u16string, TWordHandler> FTagHandlers;
  std::unordered_map<std::u16string, TGroupHandler> FGroupTagHandlers;
  std::unordered_set<std::u16string> FGroupsToNeglect;
  std::u16string FWord;  // the control word being handled
  // Destination handlers running inside one another: a destination word met past the cap
  // is left aside, so that words a writer (or a group past the tokenizer's depth cap) nests
  // without end cannot exhaust the stack.
  int32_t FHandlerDepth = 0;
  static constexpr int32_t kMaxHandlerDepth = 128;
  bool FHandlerCapNoted = false;  // the cap was told to the reader's notices (once)

  std::vector<std::unique_ptr<TkvSection>> FSections;
  std::unique_ptr<TkvSection> FSection;
  std::vector<TkvDocItem*> FElements;
  bool FOwnsElements = true;
  std::vector<TkvDocItem*>* FTarget = &FElements;  // where ended paragraphs go
  std::vector<std::unique_ptr<TkvBorder>> FBorderPool;
  std::unique_ptr<TkvWordDocumentInfo> FInfo;

  std::unique_ptr<TkvParagraphProperties> FDefaultParaProperties;
  std::unique_ptr<TkvRunProperties> FDefaultCharProperties;
  std::map<std::string, std::string> FFontTable;
  std::vector<TkvRGBColor> FColorTable;
  // The styles of the style sheet that hide their text, by "s" or "cs" and number.
  std::unordered_set<std::string> FHiddenStyles;
  std::unique_ptr<TkvRunProperties> FRunProperties;
  // Counts the times the current run properties were handed out (to be changed or copied)
  // or replaced. The run the last text went to, and the count then: a break that follows
  // in unchanged properties goes into that run (a paragraph of many line breaks holds a
  // run a line, not two).
  uint64_t FRunRevision = 0, FLastTextRunRevision = 0;
  TkvRun* FLastTextRun = nullptr;  // not owned
  // Run records of groups already read, kept to hold the properties the next groups save
  // (a copy into a kept record costs no allocation); at most kSpareRuns.
  std::vector<std::unique_ptr<TkvRunProperties>> FSpareRuns;
  static constexpr size_t kSpareRuns = 64;
  std::unique_ptr<TkvParagraphProperties> FParaProperties;
  // The parameter of the last "\\sl" of these paragraph properties, until a "\\slmult"
  // says what it measures.
  int32_t FLineSpacingWord = 0;
  bool FHaveLineSpacingWord = false;
  bool FInTable = false;
  bool FSmallCaps = false;    // "\scaps": scoped to its group as the run properties are
  bool FBulletLabel = false;  // reading a paragraph's stored label ("\listtext", "\pntext")
  std::unique_ptr<TkvParagraph> FLabel;  // the stored label of the paragraph being read
  std::map<int32_t, int32_t> FListIds;   // \listid of each list definition to its number
  int32_t FNestedLevel = 0;
  std::unique_ptr<TkvParagraph> FParagraph;

  int32_t FPaperWidth = 793, FPaperHeight = 1122;
  int32_t FMarginLeft = 96, FMarginRight = 96, FMarginTop = 96, FMarginBottom = 96;
  int32_t FGutter = 0, FDefaultColSpace = 48;
  // The picture being read: its scaling (percent) and goal size (pixels, 0 where unsaid).
  int32_t FScaleX = 100, FScaleY = 100;
  int32_t FPicGoalW = 0, FPicGoalH = 0;
  int32_t FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMin = 0;

  int32_t FTableLevel = -1;
  std::map<int32_t, std::unique_ptr<TkvRTFTableInfo>> FTableInfoCollection;
  TkvTable* FTable = nullptr;  // in the element list that owns it
  TkvBorderType FBorderType = TkvBorderType::Left;
  TkvBorderFor FBorderFor = bfRow;
  TkvBorder* FBorder = nullptr;

  std::unique_ptr<TkvWordImage> FWordImage;
  bool FPictureData = false;
  bool FPictureHasData = false;
  std::u16string FShapePropertyName;
  TkvWrapText FWrapText = wtBothSides;
  TkvAutoFit FAutoFit = afNoAutoFit;
  std::unique_ptr<TkvTextBox> FTextBox;
  int32_t FNextPictureId = 1;  // where the search for a free picture id starts

  // the field being read
  bool FInField = false;
  bool FInFieldCode = false;  // inside \fldinst: hidden text there is the field's code
  std::u16string FFieldCode;
  std::vector<TkvRun*> FFieldResult;  // owned until the field takes them
  std::vector<TkvDocItem*> FFieldExtras;
};

}  // namespace vellumo::kvconv
