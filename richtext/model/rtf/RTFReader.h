// The RTF reader: reads an RTF stream in one pass over the byte layer of RTFLexer.h and
// reports what it finds through events (text runs, paragraph and line breaks, table
// boundaries, pictures, objects, notes, fields, bookmarks, headers and footers). It builds no
// document. While it reads it keeps the formatting in force in a stack of group states and
// collects the font, colour, style-sheet and list tables, which the event handlers may read.
//
// The result is a TQLRTFErrorCode; the first error ends the read, and what was reported before
// stays reported. Bad input never crashes the reader and never makes it hold more than its
// tables, the group stack (capped) and the one picture or object being read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/model/rtf/RTFProperties.h"
#include "richtext/model/rtf/RTFShapes.h"
#include "richtext/model/rtf/RTFTables.h"
#include "richtext/model/rtf/lexer/RTFLexer.h"

namespace vellumo::rtf {

enum TQLRTFErrorCode : uint8_t {
  rtf_ec_OK,
  rtf_ec_StackUnderflow,
  rtf_ec_StackOverflow,
  rtf_ec_UnmatchedBrace,
  rtf_ec_InvalidHex,
  rtf_ec_BadTable,
  rtf_ec_Assertion,
  rtf_ec_EndOfFile,
  rtf_ec_FileOpenError,
  rtf_ec_Exception,
  rtf_ec_InvalidPicture,
  rtf_ec_Aborted
};

// Destination states.
enum TRTFrds : uint8_t {
  rdsNorm,
  rdsSkip,
  rdsFontTable,
  rdsStyleSheet,
  rdsColorTable,
  rdsStyleSheetEntry,
  rdsPict,
  rdsShpPict,
  rdsObject,
  rdsObjData,
  rdsBmkStart,
  rdsInfo,
  rdsAuthor,
  rdsTitle,
  rdsDocComm,
  rdsField,
  rdsFldInst,
  rdsPN,
  rdsPNTextAfter,
  rdsPNTextBefore,
  rdsPNSecLvl,
  rdsListTable,
  rdsList,
  rdsListLevel,
  rdsListName,
  rdsListLevelText,
  rdsListLevelNumbers,
  rdsLOTable,
  rdsLO,
  rdsLOLevel,
  rdsUpr,
  rdsShape,       // a shape's instructions (RTFShapes.h)
  rdsShapeName,   // a shape property's name
  rdsShapeValue   // a shape property's value
};

// Input states.
enum TRTFris : uint8_t { risNorm, risBin, risHex };

enum TQLRTFPosition : uint8_t { rtf_ts_ContinuePara, rtf_ts_NewLine, rtf_ts_NewPara };
enum TQLRTFProgressStage : uint8_t { qlprtfprStarting, qlprtfprRunning, qlprtfprEnding };
enum TQLRTFHeaderFooterType : uint8_t {
  rtf_hf_MainText,
  rtf_hf_Header,
  rtf_hf_Footer,
  rtf_hf_HeaderL,
  rtf_hf_FooterL,
  rtf_hf_HeaderF,
  rtf_hf_FooterF
};
enum TQLRTFNoteEventType : uint8_t { rtf_ne_Character, rtf_ne_Start, rtf_ne_EndNote, rtf_ne_End };
enum TQLRTFCurrentBorderType : uint8_t {
  rtf_bt_Char,
  rtf_bt_Para,
  rtf_bt_Row,
  rtf_bt_Cell,
  rtf_bt_RowInside,
  rtf_bt_Other
};
enum TQLRTFTableEventKind : uint8_t {
  qlf_tbl_TableStart,
  qlf_tbl_TableEnd,
  qlf_tbl_TableForcedEnd,
  qlf_tbl_TableLastRowEnd,
  qlf_tbl_RowEnd,
  qlf_tbl_CellEnd
};
enum TQLRTFPictureType : uint8_t {
  rtf_pict_EMF,
  rtf_pict_PNG,
  rtf_pict_JPEG,
  rtf_pict_MacPict,
  rtf_pict_PmMetafile,
  rtf_pict_WMF,
  rtf_pict_DIB,
  rtf_pict_DDB
};
enum TQLRTFObjectType : uint8_t {
  rtf_obj_Emb,
  rtf_obj_Link,
  rtf_obj_AutLink,
  rtf_obj_Sub,
  rtf_obj_Pub,
  rtf_obj_ICEmb,
  rtf_obj_HTML,
  rtf_obj_OCX
};
enum TQLRTFSeqType : uint8_t {
  rtf_seqDecimal,
  rtf_seqLowerAlpha,
  rtf_seqUpperAlpha,
  rtf_seqLowerRoman,
  rtf_seqUpperRoman
};
enum TQLRTFPageNumberType : uint8_t {
  rtf_pntDefault,
  rtf_pntDecimal,
  rtf_pntDecimalDash,
  rtf_pntLowerAlpha,
  rtf_pntUpperAlpha,
  rtf_pntLowerRoman,
  rtf_pntUpperRoman
};

// A picture being read from the RTF data.
class TQLRTFPicture {
 public:
  TQLRTFPictureType PicType = rtf_pict_EMF;
  int32_t MetafileMapMode = 0;
  int32_t PicW = 0, PicH = 0;
  int32_t PicWGoalTw = 0, PicHGoalTw = 0;
  int32_t PicScaleX = 100, PicScaleY = 100;
  int32_t WBMWidthBytes = 0, WBMBitsPixel = 1, WBMPlanes = 1;
  bool MetafileWithBitmap = false;
  bool ShpPict = false;
  // The data cannot make a picture (stray bytes in the hex run); the rest of the group is
  // passed over and the picture is reported without a graphic.
  bool Damaged = false;
  TMemoryStream Data;
  int32_t SuggestedWidthTw = 0, SuggestedHeightTw = 0;
  // The picture's border: whether a side has one, its width, colour and the space between
  // it and the picture.
  bool HasBorder = false;
  int32_t BorderWidthTw = 0, BorderSpaceTw = 0;
  TColor BorderColor = 0;
};

class TQLRTFObject {
 public:
  TQLRTFObjectType ObjType = rtf_obj_Emb;
  TMemoryStream Data;
  int32_t WidthTw = 0, HeightTw = 0;
};

// One level of the group stack.
class TQLRTFReaderState {
 public:
  TQLRTFReaderState() { Reset(); }
  void Reset();
  // Copies what a group restores when it closes (see the fields below).
  void Assign(const TQLRTFReaderState& Source);
  // The row definition to change (detached from the enclosing groups' on first change).
  TQLRTFRowProperties& RowProps();
  // The row definition to read (an empty one when none was started), never copied.
  const TQLRTFRowProperties& RowProps() const;
  bool HasRowProps() const { return FRowProps != nullptr; }

  // Restored by a closing brace:
  uint32_t FDefLanguage = 0;
  TQLRTFCharProperties CharProps;
  TQLRTFParaProperties ParaProps;
  TQLRTFSectionProperties SectProps;
  bool FInNote = false;
  TQLRTFCurrentBorderType FCurrentBorderType = rtf_bt_Para;
  TRTFrds rds = rdsNorm;
  TRTFris ris = risNorm;
  std::u16string FFieldCode;
  bool FFieldInserted = false;
  TQLRTFHeaderFooterType FHFType = rtf_hf_MainText;
  // Belong to the whole read (not restored):
  std::u16string FBmkStartName;
  bool FFieldPictureIncluded = false;
  int32_t DefFontNumber = 0;
  int32_t DefFontIndex = -1;

 private:
  std::shared_ptr<TQLRTFRowProperties> FRowProps;  // shared with the saved levels
};

class TQLRTFReader;
using TNotifyEvent = std::function<void(TQLRTFReader&)>;

class TQLRTFReader {
 public:
  TQLRTFReader();
  ~TQLRTFReader();
  TQLRTFReader(const TQLRTFReader&) = delete;
  TQLRTFReader& operator=(const TQLRTFReader&) = delete;

  TQLRTFErrorCode ReadFromFile(const std::string& FileName);
  // Reads from the stream's position to its end.
  TQLRTFErrorCode ReadFromStream(TStream& Stream);
  void Clear();

  std::u16string AnsiToUnicode(const std::string& S, uint32_t CodePage) const;
  std::string UnicodeToAnsi(const std::u16string& S) const;
  uint32_t GetCurrentCodePage() const;
  bool GetWidowOrphanControl(const TQLRTFParaProperties& ParaProps) const;
  bool GetCurrentWidowOrphanControl() const { return GetWidowOrphanControl(FRTFState->ParaProps); }
  static std::u16string GetFieldCommandValue(const std::u16string& S);
  static std::u16string GetFieldCommandValueEx(const std::u16string& S, int& StartIndex, int& Len,
                                               bool IgnorePrefixes);
  // Where a linked picture named in a field may be read from: the resolved path inside
  // BasePath's folder (or below it), or nothing for an absolute path outside it, a drive
  // letter, a network name, a URL other than a local "file:" one inside it, or a path that
  // climbs out with "..". Both separators are accepted.
  static std::optional<std::string> ResolveLinkedPath(const std::string& BasePath,
                                                      const std::u16string& Location);

  // Tables and state, readable from the event handlers.
  TQLRTFStyleSheet& StyleSheet() { return FStyleSheet; }
  TQLRTFFontList& FontTable() { return FFontTable; }
  TQLRTFColorList& ColorTable() { return FColorTable; }
  TQLRTFListTable& ListTable() { return FListTable; }
  TQLRTFListOverrideTable& ListOverrideTable() { return FListOverrideTable; }
  TQLRTFReaderState& RTFState() { return *FRTFState; }
  // The states of the enclosing groups, the outermost first.
  int SavedStateCount() const { return static_cast<int>(FSaveList.size()); }
  TQLRTFReaderState& SavedState(int Index) { return *FSaveList[static_cast<size_t>(Index)]; }
  TQLRTFDocProperties& DocProps() { return FDocProps; }
  uint32_t CodePage() const { return FCodePage; }
  bool WidowOrphanControl() const { return FWidowOrphanControl; }
  bool EndingCell() const { return FEndingCell; }
  int CurrentNestingLevel() const { return FCurrentNestingLevel; }
  // Byte offset of the next byte to read (for error reports).
  int64_t Offset() const { return FLexer ? FLexer->Offset() : 0; }
  // Damaged pictures do not end the read: each is reported without a graphic, reading goes
  // on, and the first such error is the read's result when nothing worse happened.
  TQLRTFErrorCode DeferredError() const { return FDeferredError; }
  int32_t DamagedPictureCount() const { return FDamagedPictures; }

  // Settings.
  uint32_t DefCodePage = 0;
  TQLRTFHighlightConvert ConvertHighlight = rtf_hl_FixedColors;
  bool ExtractMetafileBitmaps = true;
  int32_t PixelsPerInch = 0;
  std::string BasePath;
  bool TabAsSeparateChar = false;
  bool SkipHiddenText = false;
  bool ProcessFinalPar = false;
  // Deepest group nesting read; a deeper group gives rtf_ec_StackOverflow.
  int MaxGroupDepth = 10000;
  // Deepest table nesting taken from the input; deeper paragraphs stay at this level.
  int MaxTableNesting = 64;
  // Most cells a table row takes (as many columns as the HTML engine's tables take):
  // further cell boundaries widen the last cell and further cells are left out, so that a
  // row of tens of thousands of cells cannot make a grid of that many columns.
  static constexpr int32_t MaxRowCells = 1000;
  // Largest picture dimension accepted for device-dependent bitmaps.
  int32_t MaxBitmapDimension = 32768;

  // Events.
  std::function<void(TQLRTFReader&, const std::string& Text, TQLRTFPosition)> OnNewText;
  std::function<void(TQLRTFReader&, const std::u16string& Text, TQLRTFPosition)> OnNewUnicodeText;
  std::function<void(TQLRTFReader&, const std::string& Keyword, int32_t Param, bool HasParam,
                     std::string& Text, bool& DoDefault)>
      OnTranslateKeyword;
  TNotifyEvent OnUpdateMarker;
  TNotifyEvent OnEndParsing;
  std::function<void(TQLRTFReader&, TQLRTFProgressStage, uint8_t)> OnProgress;
  TNotifyEvent OnRequiredPageBreak;
  TNotifyEvent OnStyleSheet;
  std::function<void(TQLRTFReader&, TQLRTFTableEventKind, bool& Processed)> OnTable;
  // A picture: RTFPicture is the picture read from the data (null for a linked picture),
  // Graphic its decoded picture (null for formats no class reads: Mac PICT, OS/2 metafiles),
  // FileName the linked file (empty for data). The handler may take the graphic over; what it
  // leaves is freed by the reader.
  std::function<void(TQLRTFReader&, TQLRTFPicture* RTFPicture, std::unique_ptr<TGraphic>& Graphic,
                     TQLRTFPosition, const std::string& FileName, bool& Inserted)>
      OnNewPicture;
  // A field names a picture file: the handler may supply the graphic, or declare it unusable.
  std::function<void(TQLRTFReader&, const std::string& Location, std::unique_ptr<TGraphic>& Graphic,
                     bool& Invalid)>
      OnImportPicture;
  std::function<void(TQLRTFReader&, TQLRTFObject&, TQLRTFPosition, bool& Inserted)> OnNewObject;
  std::function<void(TQLRTFReader&, TQLRTFNoteEventType, TQLRTFPosition)> OnNote;
  // A shape's text starts: the handler makes the box at the position and reads the text into
  // it; the text ends as a note's does (OnNote with rtf_ne_End). Shapes become text boxes only
  // outside notes and only when OnNote is set too.
  std::function<void(TQLRTFReader&, const TQLRTFShape&, TQLRTFPosition)> OnShapeText;
  // The page background ("{\*\background {\shp ...}}") ends: Color is its fill colour
  // (clNone when it is not filled), Picture its fill picture (null: none; the handler may take
  // it over) and Tiled whether the picture repeats (a texture) rather than covering the page.
  // The group is read only while the handler is set.
  std::function<void(TQLRTFReader&, TColor Color, std::unique_ptr<TGraphic>& Picture, bool Tiled)>
      OnBackground;
  // \viewbksp: whether the background is shown (-1: the file does not say).
  int32_t ViewBkSp() const { return FViewBkSp; }
  std::function<void(TQLRTFReader&, TQLRTFHeaderFooterType, bool Starting, bool& Supported)>
      OnHeaderFooter;
  std::function<void(TQLRTFReader&, const std::u16string& Name)> OnBookmarkStart;
  std::function<void(TQLRTFReader&, TQLRTFPosition, const std::u16string& SeqName, TQLRTFSeqType,
                     bool Reset, int32_t StartFrom)>
      OnNewSeq;
  std::function<void(TQLRTFReader&, TQLRTFPosition, TQLRTFPageNumberType)> OnNewPageNumber;
  std::function<void(TQLRTFReader&, TQLRTFPosition, TQLRTFPageNumberType)> OnNewPageCount;

 private:
  TQLRTFErrorCode ParseRTF();
  TQLRTFErrorCode ParseKeyword();
  TQLRTFErrorCode TranslateKeyword(const std::string& Keyword, int32_t Param, bool HasParam);
  TQLRTFErrorCode ParseSpecialKeyword(int Idx);
  TQLRTFErrorCode PushState();
  TQLRTFErrorCode PopState();
  TQLRTFErrorCode ChangeDestination(int Code, int32_t Value);
  TQLRTFErrorCode EndGroupAction(TRTFrds Rds, TQLRTFReaderState& Saved);
  TQLRTFErrorCode ParseChar(uint8_t Ch);
  TQLRTFErrorCode PrintChar(uint8_t Ch, bool AllowTableEnd, bool CheckNesting);
  TQLRTFErrorCode DoNewText(TQLRTFPosition P, TQLRTFPosition& BreakPosition);
  TQLRTFErrorCode OutputUnicodeChar(char16_t Ch);
  TQLRTFErrorCode UnicodeCharacter(char16_t Ch);
  TQLRTFErrorCode EndOfDocument();
  TQLRTFErrorCode ApplyPropertyChange(int Action, int32_t Value);
  TQLRTFErrorCode ApplyGeneral(int Action, int32_t Value);
  bool ApplyStyleSheetEntry(int Action, int32_t Value);
  void ApplyNumbering(TQLRTFCustomMarkerProperties& Target, TQLRTFMarkerProperties* Marker,
                      int Action, int32_t Value);
  void ApplyListLevel(TQLRTFListLevel& Level, int Action, int32_t Value);
  TQLRTFErrorCode ApplyTable(int Action, int32_t Value);
  TQLRTFBorderSide* AddressedBorderSide();
  TQLRTFErrorCode ResetProperties(int Action);
  void SetHidden(bool Hidden);
  void UpdateMarker();
  bool DoTable(TQLRTFTableEventKind Kind);
  void CheckTableNesting(bool AllowEnds);
  // The paragraph stands in a table nested deeper than MaxTableNesting.
  bool PastTableNestingCap() const;
  void CloseTables();
  TQLRTFErrorCode ReadPictureHex(int FirstByte);
  TQLRTFErrorCode FinishPicture();
  void NoteDamagedPicture();
  std::unique_ptr<TGraphic> MakePictureGraphic(TQLRTFPicture& Picture);
  TQLRTFErrorCode FinishObjectData();
  TQLRTFErrorCode ActOnFieldInstruction();
  TQLRTFErrorCode FieldIncludePicture(const std::u16string& Code);
  TQLRTFErrorCode FieldSymbol(const std::u16string& Code);
  TQLRTFErrorCode FieldSeq(const std::u16string& Code);
  TQLRTFErrorCode FieldPage(const std::u16string& Code);
  void FlushTmpTo(std::u16string& Target);
  // Shape words (RTFShapes.cpp): true when Keyword was taken as one, with the result in R.
  bool TranslateShapeKeyword(const std::string& Keyword, int32_t Param, TQLRTFErrorCode& R);
  void EndShapePropertyGroup(TRTFrds Rds);
  // A background shape's group ends: its fill goes to OnBackground.
  void EndBackgroundShape();
  // The fill picture of the background shape being read: decoded into FBackgroundPicture.
  void FinishBackgroundPicture();
  // Whether the picture ending now would show a picture a second time: the shape it stands in
  // (its result) or the SHAPE field it stands in showed one already.
  bool PictureShownAlready() const;
  TColor ColorEntry(int32_t Index, TColor Old) const {
    return FColorTable.IsValidIndex(Index) ? FColorTable[Index] : Old;
  }

  std::unique_ptr<TRTFLexer> FLexer;
  std::string FText;
  std::u16string FTextW;
  TQLRTFPosition FPosition = rtf_ts_NewPara;
  TQLRTFStyleSheet FStyleSheet;
  TQLRTFFontList FFontTable;
  TQLRTFColorList FColorTable;
  bool FColorTableHasFinalEntry = false;
  TQLRTFListTable FListTable;
  TQLRTFListOverrideTable FListOverrideTable;
  std::unique_ptr<TQLRTFReaderState> FRTFState;
  std::vector<std::unique_ptr<TQLRTFReaderState>> FSaveList;
  TQLRTFDocProperties FDocProps;
  std::string FTmpString;
  std::unique_ptr<TQLRTFPicture> FPicture;
  std::vector<uint8_t> FPictureBuffer;
  std::unique_ptr<TQLRTFObject> FObject;
  std::unique_ptr<TQLRTFMarkerProperties> FMarkerProps;
  uint32_t FCodePage = 0;
  bool FWidowOrphanControl = false;
  int FSkipNext = 0;
  // A section ended: the next paragraph starts a page unless the new section says otherwise.
  bool FSectionBreakPending = false;
  int FCurrentNestingLevel = 0;
  int32_t FCurPNSecLvl = 0;
  bool FCallProgress = false;
  int FProgress = 0, FProgressCounter = 0;
  bool FShpPictInserted = false;
  bool FObjectInserted = false;
  TQLRTFErrorCode FDeferredError = rtf_ec_OK;
  int32_t FDamagedPictures = 0;
  bool FHFRead[7] = {};
  bool FForceEvenEmptyNewLine = false;
  bool FAfterTableRow = false;
  bool FNoteHasText = false;  // the note being read has given text (a paragraph) already
  bool FNoteIsShapeText = false;  // the text read as a note's is a shape's text, not a note
  int FGroup = 0;
  int64_t FBin = 0;
  int32_t FParam = 0;
  uint8_t FPicHexVal = 0;
  bool FPicHexStrt = true;
  bool FSkipDestIfUnk = false;
  bool FEndingCell = false;
  std::unique_ptr<TQLRTFShape> FShape;  // the shape being read
  std::string FShapeName, FShapeWord;
  std::unique_ptr<TGraphic> FBackgroundPicture;  // the fill picture of the background shape
  bool FShapePicture = false;     // the open picture is the shape's own ("pib")
  int FShapeFieldLevel = -1;      // group depth of the SHAPE field being read, -1 outside one
  bool FShapeFieldPicture = false;  // that field showed its picture already
  int32_t FViewBkSp = -1;
};

}  // namespace vellumo::rtf
