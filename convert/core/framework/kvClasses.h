// The conversion framework's document model: the value types and enumerations every
// framework layer shares, positioned items and pages, the abstract canvas, the document
// events with their argument objects, and the abstract document handler.
//
// A document is a list of 1-based pages; a page is a tree of positioned items. Readers
// build documents; the converter drives them only through the operations declared here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::kvconv {

// ---------------------------------------------------------------- value types

struct TkvRGBColor {
  uint8_t Red = 0, Green = 0, Blue = 0;
  // The colour value Windows-style drawing takes: red + green*256 + blue*65536.
  TColor ToColor() const { return TColor(Red | (Green << 8) | (Blue << 16)); }
};

// Height first, then width, in the measurement unit of the page's document.
struct TkvPageSize {
  double Height = 0;
  double Width = 0;
};

// Page numbers from 1, in the order a range text names them (repetitions kept).
using TkvPageRange = std::vector<int32_t>;

// A set over an enumeration of at most 64 values, bit n for ordinal n.
template <class E>
class TkvSet {
 public:
  constexpr TkvSet() = default;
  constexpr TkvSet(std::initializer_list<E> Values) {
    for (E V : Values) Include(V);
  }
  constexpr void Include(E V) { FBits |= uint64_t{1} << static_cast<unsigned>(V); }
  constexpr void Exclude(E V) { FBits &= ~(uint64_t{1} << static_cast<unsigned>(V)); }
  constexpr bool Contains(E V) const { return (FBits >> static_cast<unsigned>(V)) & 1u; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint64_t Bits() const { return FBits; }
  constexpr void SetBits(uint64_t B) { FBits = B; }
  constexpr bool operator==(const TkvSet&) const = default;

 private:
  uint64_t FBits = 0;
};

// ---------------------------------------------------------------- enumerations

enum TkvNavPaneVisiblity { npvAuto, npvAlways, npvNever };
enum TkvDocumentType {
  dtFixed,
  dtFlow,
  dtImage,
  dtComposite,
  dtSpreadSheet,
  dtVideo,
  dtDynamic,
  dtPresentation
};
enum TkvMeasurementUnit { muPixels, muPoints, muInches, muMM, muTwips, muEMU };
enum TkvCombineMode { cmComplement, cmExclude, cmIntersect, cmReplace, cmUnion, cmXor };
enum TkvSigSubfilter { sfX509RsaSha1, sfPkcs7Detached, sfPkcs7Sha1 };
enum TkvSigCertLevel { clNoChange, clFillFormFields, clInsertAnnots };
enum TkvHAlignment { haLeft, haCenter, haRight, haJustify };
enum TkvVAlignment { vaTop, vaCenter, vaBottom, vaBoth };
enum TkvWidthType { wtAuto, wtUnits, wtFixed, wtPercent, wtNoWidth };
enum TkvTableRegions {
  trBandedColumns,
  trEvenColumnBanding,
  trBandedRows,
  trEvenRowBanding,
  trFirstRow,
  trLastRow,
  trFirstColumn,
  trLastColumn,
  trTopLeft,
  trTopRight,
  trBottomLeft,
  trBottomRight,
  trWholeTable
};
enum TkvTableAnchor { taMargin, taPage, taText };
enum TkvDocumentOperation { doOpen, doModify, doPrint, doFormFill, doSave, doContentCopy };
// The sides of a border; scoped because the plain names are common words.
enum class TkvBorderType { Left, Top, Right, Bottom, InsideH, InsideV };
enum TkvFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut, fsColor, fsFontSize };
enum TkvPenStyle {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate
};
enum TkvBrushStyle {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TkvStyleType { stParagraph, stCharecter, stLinked, stTable, stNumbering };
enum TkvOrientation { oPortrait, oLandscape };
enum TkvSpacingRule { srAuto, srExact, srAtleast };
enum TkvTextDirection {
  tdLeftToRight,
  tdLeftToRightRotated,
  tdRightToLeft,
  tdRightToLeftRotated,
  tdTopToBottom,
  tdTopToBottomRotated
};
enum TkvMergeCellsOption { mcoNone, mcoRestart, mcoContinue, mcoEnd };
enum TkvTextAlignment { taBaseline, taSuperscript, taSubscript };
enum TkvBreakType { btNone, btPage, btPara, btLine, btTab, btColumn };
enum TkvTabStopChar { tscNone, tscDot, tscHeavy, tscHyphen, tscMiddleDot, tscUnderscore };
enum TkvTabStopValue { tsvStart, tsvEnd, tsvNum, tsvCenter, tsvBar, tsvClear, tsvDecimal };
enum TkvFontFamily { ffNil, ffRoman, ffSwiss, ffModern, ffScript, ffDecor, ffTech, ffBidi };
enum TkvNumFmt {
  nfBullet,
  nfDecimal,
  nfLowerLetter,
  nfUpperLetter,
  nfLowerRoman,
  nfUpperRoman,
  nfCardinalText,
  nfOrdinal,      // 1st, 2nd, 3rd
  nfOrdinalText,  // First, Second, Third
  nfDecimalZero,  // 01, 02 ... 10
  nfNone          // no number; the level text alone
};
enum TkvNumDefType { ndtHybridMultilevel, ndtMultilevel, ndtSingleLevel };
enum TkvNumType { ntAbstract, ntConcrete };
enum TkvDashStyle { dsSolid, dsDash, dsDot, dsDashDot, dsDashDotDot, dsCustom };
enum TkvFieldType {
  ftNotDefined,
  ftDateTime,
  ftMerge,
  ftDocInfo,
  ftAuthor,
  ftSubject,
  ftKeyWords,
  ftTitle
};
enum TkvFieldFormattingType { fftCharFormat, fftMergeFormat };
enum TkvFieldInstruction { fiNone, fiPage, fiNumPages };
enum TkvDrawingHAlignment { dhaLeft, dhaRight, dhaCenter, dhaInside, dhaOutside, dhaNoAlignment };
enum TkvDrawingVAlignment { dvaTop, dvaCenter, dvaBottom, dvaInside, dvaOutside, dvaNoAlignment };
enum TkvHRelativePosition {
  hrpCharacter,
  hrpColumn,
  hrpMargin,
  hrpLeftMargin,
  hrpRightMargin,
  hrpPage,
  hrpInsideMargin,
  hrpOutsideMargin
};
enum TkvVRelativePosition {
  vrpLine,
  vrpBottomMargin,
  vrpInsideMargin,
  vrpMargin,
  vrpTopMargin,
  vrpOutsideMargin,
  vrpPage,
  vrpParagraph
};
enum TkvAutoFit { afNoAutoFit, afNormalAutoFit, afShapeAutoFit };
enum TkvResourceLoc { rlFile, rlStream, rlObject, rlStaveloImgEng };
enum TkvSectionType {
  stNextPage,
  stOddPageSection,
  stEvenPageSection,
  stContinuous,
  stColumnSection
};
enum TkvPageBorderDisplay { pbdAllPages, pbdFirstPage, pbdNotFirstPage };
enum TkvPageBorderZOrder { pbzBack, pbzFront };
enum TkvPageBorderOffsetFrom { pbofPage, pbofText };
enum TkvWrapText { wtBothSides, wtLargest, wtLeft, wtRight };
enum TkvImageFormat {
  ifBMP,
  ifJPEG,
  ifGIF,
  ifPNG,
  ifMetafile,
  ifCCITT3,
  ifCCITT4,
  ifTIFF,
  ifCustom
};
enum TkvCauseForCompletion { cfcRegionEnd, cfcObstacleObject };
enum TkvFillMode { fmAlternate, fmWinding };
enum TkvOutputItem { oiElement, oiPage, oiDocument };
enum TkvEngineCapability { ecOpen, ecSave, ecEdit };
enum TkvZoomMode { zmActualSize, zmFitPage, zmFitWidth, zmFitHeight, zmCustom };
enum TkvRotationAngle { ra0, raCW90, raCW180, raCW270, raACW90, raACW180, raACW270 };
enum TkvViewerOperation { voFormFilling, voCommenting };
enum TkvDocItemActivity {
  ffaMouseEnter,
  ffaMouseExit,
  ffaMouseDown,
  ffaMouseUp,
  ffaMouseClick,
  ffaGotFocus,
  ffaLostFocus,
  ffaKeyPress,
  ffaValueChange
};

using TkvFontStyles = TkvSet<TkvFontStyle>;
using TkvFontFamilies = TkvSet<TkvFontFamily>;
using TkvViewerOperations = TkvSet<TkvViewerOperation>;
using TkvEngineCapabilities = TkvSet<TkvEngineCapability>;

// ---------------------------------------------------------------- drawing descriptions

struct TkvPen {
  TkvRGBColor Color;
  TkvPenStyle Style = psSolid;
  int32_t Width = 0;
  void Assign(const TkvPen& Source) { *this = Source; }
};

struct TkvBrush {
  TkvRGBColor Color;
  TkvBrushStyle Style = bsSolid;
  void Assign(const TkvBrush& Source) { *this = Source; }
};

struct TkvFont {
  int32_t FontIndex = 0;
  int32_t CharacterSet = 0;
  TkvFontFamilies FontFamily;
  int32_t FontPitch = 0;
  std::string Name;
  int32_t Size = 8;  // points
  TkvFontStyles Style;
  // Copies everything but the index.
  void Assign(const TkvFont& Source);
};

struct TkvPoint {
  long double X = 0, Y = 0;
  TkvPoint() = default;
  TkvPoint(long double AX, long double AY) : X(AX), Y(AY) {}
};

// ---------------------------------------------------------------- canvas

// The drawing surface pages are measured and drawn on. The pen, font and brush are the
// caller's: the canvas keeps references only.
class TkvBaseCanvas {
 public:
  virtual ~TkvBaseCanvas() = default;

  TkvPen* GetPen() const { return FPen; }
  void SetPen(TkvPen* V) { FPen = V; }
  TkvFont* GetFont() const { return FFont; }
  void SetFont(TkvFont* V) { FFont = V; }
  TkvBrush* GetBrush() const { return FBrush; }
  void SetBrush(TkvBrush* V) { FBrush = V; }

  // Width and height of the text in the current font.
  virtual TSize Measure(const std::u16string& AString) = 0;
  virtual std::unique_ptr<TStream> GetImageStream(const std::vector<uint8_t>& ABytes) = 0;
  virtual void DrawString(const std::u16string& AString, int32_t ALeft, int32_t ATop,
                          bool AIsHighlighted) = 0;
  virtual void DrawImage(TStream* AStream, const TRect& ARect) = 0;
  virtual void DrawLine(const TkvPoint& AStartPoint, const TkvPoint& AEndPoint) = 0;
  virtual void DrawRect(const TRect& ARect, bool AIsFill, bool AIsStroke) = 0;
  // The ellipse that fills ARect, with the brush and outlined with the pen (a canvas that
  // draws no ellipses draws nothing).
  virtual void DrawEllipse(const TRect& /*ARect*/, bool /*AIsFill*/, bool /*AIsStroke*/) {}
  // The outline through APoints (closed: back to the first), filled with the brush (open
  // ones as if closed) and outlined with the pen (a canvas without outlines draws nothing).
  virtual void DrawPolygon(const std::vector<TkvPoint>& /*APoints*/, bool /*AClosed*/,
                           bool /*AIsFill*/, bool /*AIsStroke*/) {}
  virtual void CreateCanvas() = 0;
  // Turns what is drawn next by ADegrees clockwise about the point (ACentreX, ACentreY)
  // (pixels), until it is set again; 0 draws upright. A canvas that cannot turn ignores it.
  virtual void SetRotation(double /*ADegrees*/, double /*ACentreX*/, double /*ACentreY*/) {}
  // Narrows what is drawn next to ARect (pixels, upright), within the clip already set,
  // until the matching ResetClip; clips nest. A canvas that cannot clip ignores both.
  virtual void IntersectClip(const TRect& /*ARect*/) {}
  // Takes back the last IntersectClip not yet taken back.
  virtual void ResetClip() {}
  // The extra gap between lines the current font asks for (pixels; 0 when unknown).
  virtual int32_t LineGap() { return 0; }
  // How far the current font reaches below the baseline (pixels; part of the height that
  // Measure gives; 0 when unknown).
  virtual int32_t Descent() { return 0; }

 protected:
  TkvPen* FPen = nullptr;
  TkvFont* FFont = nullptr;
  TkvBrush* FBrush = nullptr;
};

// The canvas class the layout engine measures with (set by the canvas unit's start-up).
using TkvCanvasFactory = std::unique_ptr<TkvBaseCanvas> (*)();
extern TkvCanvasFactory DefaultCanvasClass;

// ---------------------------------------------------------------- items

class TkvCompositeDocItem;

// A positioned element of a page. The bounding rectangle is always (X, Y, X + Width,
// Y + Height); setting it derives the four.
class TkvDocItem {
 public:
  TkvDocItem() = default;
  virtual ~TkvDocItem() = default;
  TkvDocItem(const TkvDocItem&) = delete;
  TkvDocItem& operator=(const TkvDocItem&) = delete;

  virtual void Draw(TkvBaseCanvas* /*ACanvas*/) {}
  // A new item of the same kind with this item's values (a plain item here).
  virtual std::unique_ptr<TkvDocItem> Clone() const;
  // Copies ASource into ADest; the receiver is not read.
  virtual void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const;

  const TRect& GetBoundingRect() const { return FBoundingRect; }
  void SetBoundingRect(const TRect& R);
  int32_t GetX() const { return FX; }
  int32_t GetY() const { return FY; }
  int32_t GetWidth() const { return FWidth; }
  int32_t GetHeight() const { return FHeight; }
  void SetX(int32_t V);
  void SetY(int32_t V);
  void SetWidth(int32_t V);
  void SetHeight(int32_t V);
  void ShiftByOffset(int32_t AxOffset, int32_t AyOffset);

  TkvMeasurementUnit MeasurementUnit = muPixels;
  bool Dirty = false;
  bool MarkForDelete = false;
  TkvDocItem* PrevElement = nullptr;
  TkvDocItem* NextElement = nullptr;
  int32_t AdditionalInfo = 0;
  std::unique_ptr<TkvDocItem> Tag;  // freed with the item
  TkvDocItem* AssociatedItem = nullptr;
  int32_t PageNumber = 0;
  TkvCompositeDocItem* Parent = nullptr;

 protected:
  void UpdateRect();
  TRect FBoundingRect;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FX = 0, FY = 0;
};

// An item with children, which it frees when it is destroyed. Removing a child hands it
// back without freeing it.
class TkvCompositeDocItem : public TkvDocItem {
 public:
  ~TkvCompositeDocItem() override;
  // A bare composite cannot be cloned: nullptr. Subclasses override.
  std::unique_ptr<TkvDocItem> Clone() const override { return nullptr; }
  void Assign(const TkvDocItem& ASource, TkvDocItem& ADest) const override;

  void Add(TkvDocItem* AItem) { FItems.push_back(AItem); }
  // Index errors raise EListError.
  void Insert(int32_t AIndex, TkvDocItem* AItem);
  TkvDocItem* GetItem(int32_t AIndex) const;
  int32_t GetIndexOf(const TkvDocItem* AItem) const;
  void Remove(TkvDocItem* AItem);
  TkvDocItem* RemoveAt(int32_t AIndex);
  void Clear() { FItems.clear(); }
  int32_t GetCount() const { return static_cast<int32_t>(FItems.size()); }
  const std::vector<TkvDocItem*>& Items() const { return FItems; }
  void ShiftElementsByOffset(int32_t AxOffset, int32_t AyOffset, bool AIncludeCurrent);

 private:
  std::vector<TkvDocItem*> FItems;
};

// Raised for an index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A page of a document.
class TkvPage : public TkvDocItem {
 public:
  virtual void Add(TkvDocItem* AItem) = 0;
  // The page's items; they stay the page's.
  virtual const std::vector<TkvDocItem*>& GetPageElements() = 0;
  virtual TkvPageSize GetPageSize() = 0;
  int32_t PageNumber = 0;
};

// ---------------------------------------------------------------- information and options

struct TkvDocumentInfo {
  std::u16string Author, Title, Creator, Subject, KeyWords, Comments;
};

struct TkvPasswordOptions {
  int32_t AllowedAttempts = 0;
  bool ForceFullPermission = false;
  bool ShowDialog = false;
};

// ---------------------------------------------------------------- events

struct TkvNeedPasswordEventArgs {
  bool Cancel = false;
  bool ForceFullPermission = false;
  TkvDocumentOperation Operation = doOpen;
  std::string Password;
  int32_t AttemptCount = 0;
};

struct TkvNeedOutputFileNameEventArgs {
  std::string FileName;
  TkvOutputItem OutputItem = oiDocument;
  int32_t PageCount = 0;
  int32_t PageNumber = 0;
};

struct TkvNeedOutputStreamEventArgs {
  std::string Extension;
  TkvOutputItem OutputItem = oiDocument;
  int32_t PageCount = 0;
  int32_t PageNumber = 0;
  TStream* OutputStream = nullptr;  // not owned by the document
};

struct TkvBeginCopyPageEventArgs {
  int32_t InputPageNumber = 0;
};

struct TkvEndCopyPageEventArgs {
  int32_t InputPageNumber = 0;
  int32_t OutputPageNumber = 0;
};

class TkvBaseDocumentHandler;
struct TkvWordDocumentInfo;
using TkvNeedPasswordEvent =
    std::function<void(TkvBaseDocumentHandler* Sender, TkvNeedPasswordEventArgs& Args)>;
using TkvNeedOutputFileName =
    std::function<void(TkvBaseDocumentHandler* Sender, TkvNeedOutputFileNameEventArgs& Args)>;
using TkvNeedOutputStreamEvent =
    std::function<void(TkvBaseDocumentHandler* Sender, TkvNeedOutputStreamEventArgs& Args)>;
using TkvBeginCopyPageEvent =
    std::function<void(TkvBaseDocumentHandler* Sender, TkvBeginCopyPageEventArgs& Args)>;
using TkvEndCopyPageEvent =
    std::function<void(TkvBaseDocumentHandler* Sender, TkvEndCopyPageEventArgs& Args)>;

// Settings an output document may take from its caller (none are defined yet).
struct TkvEncoderParams {};

// ---------------------------------------------------------------- documents

// The abstract document. A caller creates it, sets the events, loads it (input) or
// assigns pages into it (output), reads pages 1 to GetPageCount(), saves and frees it.
class TkvBaseDocumentHandler {
 public:
  TkvBaseDocumentHandler() = default;
  virtual ~TkvBaseDocumentHandler();
  TkvBaseDocumentHandler(const TkvBaseDocumentHandler&) = delete;
  TkvBaseDocumentHandler& operator=(const TkvBaseDocumentHandler&) = delete;

  virtual TkvMeasurementUnit GetMeasurementUnit() const { return FMeasurementUnit; }
  virtual void SetMeasurementUnit(TkvMeasurementUnit Value) { FMeasurementUnit = Value; }
  virtual TkvEngineCapabilities GetEngineCapabilities() const { return {}; }
  virtual TkvDocumentType GetDocumentType() const { return dtFixed; }
  // The Word properties of a Word document (dates and the like its fields show); nullptr
  // for other documents.
  virtual const TkvWordDocumentInfo* GetWordDocumentInfo() const { return nullptr; }
  // Page Index counted from 1; nullptr when there is none.
  virtual TkvPage* GetPage(int32_t Index) = 0;
  virtual int32_t GetPageCount() = 0;
  virtual void LoadFromFile(const std::string& FileName, const std::string& Password) = 0;
  // The document never frees Stream unless FreeStream hands it over.
  virtual void LoadFromStream(TStream* Stream, const std::string& Password, bool FreeStream);
  // Writes the document to the output RequestOutput obtains; returns true when written.
  virtual bool Save() { return false; }
  virtual void SaveToFile(const std::string& /*FileName*/) {}
  virtual void SaveToStream(TStream* /*Stream*/) {}

  // Asks the output events for the destination: OnNeedOutputFileName first, else
  // OnNeedOutputStream; with neither nothing changes.
  void RequestOutput(TkvOutputItem OutputItem, int32_t PageNumber, int32_t PageCount);
  // One password prompt of a loader: raises OnNeedPassword with the document's own
  // argument object (its attempt count grows across prompts). Returns true when the
  // loader should try the returned password, false to stop (no handler, or Cancel).
  bool RequestPassword(std::string& Password);
  const TkvNeedPasswordEventArgs* PasswordArgs() const { return FPasswordArgs.get(); }

  TkvEncoderParams* EncoderParams = nullptr;  // not owned
  TkvBeginCopyPageEvent BeginAssignPage;
  TkvEndCopyPageEvent EndAssignPage;
  TkvNeedOutputFileName OnNeedOutputFileName;
  TkvNeedOutputStreamEvent OnNeedOutputStream;
  TkvNeedPasswordEvent OnNeedPassword;
  TkvDocumentInfo DocumentInfo;

  bool IsLoaded() const { return FIsLoaded; }
  const std::string& FileName() const { return FFileName; }
  const std::string& OutputFilePath() const { return FOutputFilePath; }
  TStream* OutputStream() const { return FOutputStream; }
  bool IsStreamOutput() const { return FStreamOutput; }

 protected:
  // Frees the source stream when the document owns it.
  void ReleaseSourceStream();

  std::string FFileName;
  bool FFreeStream = false;
  bool FIsLoaded = false;
  TkvMeasurementUnit FMeasurementUnit = muPixels;
  TStream* FStream = nullptr;  // the source stream (owned when FFreeStream)
  std::string FOutputFilePath;
  TStream* FOutputStream = nullptr;
  bool FStreamOutput = false;
  std::unique_ptr<TkvNeedPasswordEventArgs> FPasswordArgs;
};

}  // namespace vellumo::kvconv
