// The settings of RTF loading and, while a load runs, the builder that turns what the RTF
// reader reports into items of a document and into text and paragraph styles of its style
// sheet. A viewer owns one object and its documents reach it through GetRTFReadProperties;
// TCustomQLData::LoadRTF drives it. One load runs at a time per object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/documents/QLData.h"
#include "richtext/model/rtf/RTFReader.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;

enum TQLReaderUnicode : uint8_t { qlruMixed, qlruNoUnicode, qlruOnlyUnicode };
enum TQLRTFHighlight : uint8_t { rtfhlIgnore, rtfhlFixedColors, rtfhlColorTable };
enum TQLHFType : uint8_t { qlhftNormal, qlhftFirstPage, qlhftEvenPages };

// A plug-in that refines the text-style searches of a load; all three operations must be
// given by a descendant.
class TQLRTFStyleComparer {
 public:
  virtual ~TQLRTFStyleComparer() = default;
  virtual bool AreMatched(const TFontInfo& TextStyle, const TQLRTFCharProperties& RTFCharProps) = 0;
  virtual int32_t SimilarityValue(const TCustomQLFontInfo& TextStyle,
                                  const TQLRTFCharProperties& RTFCharProps) = 0;
  virtual void AssignFromRTF(TCustomQLFontInfo& TextStyle,
                             const TQLRTFCharProperties& RTFCharProps) = 0;
};

class TQLDocParameters;

using TQLAllowUseStyleEvent = std::function<void(int32_t StyleNo, bool TextStyle, bool& Allow)>;

// One level of nesting (a note being read) with what to go back to.
struct TTableSubDataInfo;
struct TQLRTFTableBuilder;
class TQLTableItemInfo;

struct TSubDataInfo {
  TCustomQLData* PrevQLData = nullptr;
  int32_t ParentRow = -1, ParentCol = -1;
  int32_t LastMarkerIndex = -1;
  TQLStyleTemplate* RTFParaStyleTemplate = nullptr;
  TQLStyleTemplate* ParaStyleTemplate = nullptr;
  virtual ~TSubDataInfo() = default;
};

// A run of the main document's paragraphs set in columns: from item FirstItemNo to the next
// run's first item (or the document's end), ColumnCount columns SpacingTw twips apart.
struct TQLRTFColumnSection {
  int32_t FirstItemNo = 0;
  int32_t ColumnCount = 1;
  int32_t SpacingTw = 720;
};

class TQLRTFReaderProperties {
 public:
  TQLRTFReaderProperties();
  virtual ~TQLRTFReaderProperties();
  TQLRTFReaderProperties(const TQLRTFReaderProperties&) = delete;
  TQLRTFReaderProperties& operator=(const TQLRTFReaderProperties&) = delete;

  // Copies the settings a viewer shares (not the table, bookmark, parameter, picture-name,
  // link and character-set settings).
  virtual void Assign(const TQLRTFReaderProperties& Source);

  // Load RTF into Data, after its last item. Any exception ends the load with
  // rtf_ec_Exception; what was placed stays.
  TQLRTFErrorCode ReadFromFile(const std::string& FileName, TCustomQLData& Data, bool InsertMode);
  TQLRTFErrorCode ReadFromStream(TStream& Stream, TCustomQLData& Data, bool InsertMode);

  void SetHeader(TCustomQLData* Data, TQLHFType HeaderType);
  void SetFooter(TCustomQLData* Data, TQLHFType FooterType);
  bool HasHeaderOrFooterQLData() const;
  TCustomQLData* GetHFQLData(TQLRTFHeaderFooterType HFType) const;

  // Settings. The setters of TextStyleNo and ParaStyleNo refuse negative numbers with
  // "Value must not be negative".
  TQLReaderUnicode UnicodeMode = qlruOnlyUnicode;
  TQLReaderStyleMode TextStyleMode = qlrsUseClosest;
  TQLReaderStyleMode ParaStyleMode = qlrsUseClosest;
  bool IgnorePictures = false;
  bool IgnoreTables = false;
  bool IgnoreBookmarks = false;
  bool IgnoreNotes = false;
  bool IgnoreSequences = false;
  bool IgnoreFields = false;
  bool UseHypertextStyles = false;
  bool SkipHiddenText = true;
  bool AutoHideTableGridLines = false;
  bool LineBreaksAsParagraphs = false;
  // Fill the absolute root document's parameters (GetDocParameters) from the file.
  bool ReadDocParameters = false;
  bool UseSingleCellPadding = false;
  bool ExtractMetafileBitmaps = true;
  TQLRTFHighlight ConvertHighlight = rtfhlColorTable;
  bool StoreImagesFileNames = false;
  bool BasePathLinks = true;
  bool UseCharsetForUnicode = false;
  uint8_t CharsetForUnicode = 1;
  bool ExplicitTableWidth = false;
  int32_t GetTextStyleNo() const { return FTextStyleNo; }
  void SetTextStyleNo(int32_t Value);
  int32_t GetParaStyleNo() const { return FParaStyleNo; }
  void SetParaStyleNo(int32_t Value);
  int32_t HeaderYMM() const { return FHeaderYMM; }
  int32_t FooterYMM() const { return FFooterYMM; }
  // The same distances from the paper's edges exactly as the file gives them, in twips (-1:
  // none read); whole millimetres are up to half a millimetre off.
  int32_t HeaderYTw() const { return FHeaderYTw; }
  int32_t FooterYTw() const { return FFooterYTw; }
  // Whether a section in force at a header or footer gave the first page its own ones.
  bool TitlePage() const { return FTitlePage; }
  // Whether the last file read asked for facing pages: even pages show the left-page header
  // and footer.
  bool FacingPages() const { return FFacingPages; }
  // The column layout of the main document of the last whole file read (not of an
  // insertion): runs in item order, each differing from the one before; empty when the whole
  // document stands in one column.
  const std::vector<TQLRTFColumnSection>& ColumnSections() const { return FColumnSections; }
  // For a viewer that empties its document.
  void ForgetColumnSections() { FColumnSections.clear(); }
  // The folder of the file being read, with its trailing separator.
  std::string BasePath;
  // The page background of a whole document read (not of an insertion): the page colour
  // (clNone: none), the background picture (null: none; the handler takes it) and whether the
  // picture repeats over the page rather than covering it. Told after every such read, with
  // no colour and no picture when the file gives none or hides it (\viewbksp0), so that a
  // viewer forgets the background of the file it showed before.
  std::function<void(TColor Color, std::unique_ptr<TGraphic> Picture, bool Tiled)>
      OnPageBackground;
  TQLRTFReader* RTFReader() const { return Reader.get(); }
  // Owned.
  std::unique_ptr<TQLRTFStyleComparer> StyleComparer;

  // Results and switches around a load.
  bool EditFlag = false;
  bool InsertFlag = false;
  TQLRTFErrorCode ErrorCode = rtf_ec_OK;
  bool FailedBecauseOfProtect = false;
  bool FullReformat = false;
  int32_t NonFirstItemsAdded = 0;
  bool AllowNewPara = true;
  int32_t Index = -1;
  TQLAllowUseStyleEvent OnAllowUseStyle;

  // Style mapping of the current reader state (valid during a load).
  int32_t GetTextStyleNo(bool Unicode, bool Protected, int32_t ParaNo);
  int32_t GetDefaultTextStyleNo() const;
  int32_t GetParaStyleNo();
  int32_t GetSimpleParaStyleNo(TQLRTFAlignment Alignment, int32_t LeftIndentTw);
  bool AllowUseStyle(int32_t StyleNo, bool TextStyle);

 protected:
  // Hook for descendants that read control words the reader does not know.
  virtual void DoTranslateKeyword(TQLRTFReader&, const std::string&, int32_t, bool, std::string&,
                                  bool&) {}
  virtual std::unique_ptr<TQLRTFReader> CreateReader() const {
    return std::make_unique<TQLRTFReader>();
  }

 private:
  TQLRTFErrorCode Load(TCustomQLData& Data, bool InsertMode,
                       const std::function<TQLRTFErrorCode(TQLRTFReader&)>& Read);
  void BeginReading();
  void EndReading();
  void NotifyStyleTemplatesChange();

  // Placing items.
  void InsertItem(std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item,
                  TQLRTFPosition Position);
  TQLRTFPosition AdjustPosition(TQLRTFPosition Position) const;
  int32_t GetParaNoForPosition(TQLRTFPosition Position);
  bool CurrentHidden() const;

  // Reader events.
  void DoNewText(TQLRTFReader& Sender, const std::string& Text, TQLRTFPosition Position);
  void DoNewUnicodeText(TQLRTFReader& Sender, const std::u16string& Text, TQLRTFPosition Position);
  void AddTextOrTab(bool TextIsTab, bool Unicode, TQLRTFPosition Position,
                    const std::function<std::string(int32_t StyleNo)>& MakeRaw);
  // Text in the Wingdings face at the face's own codes (Codes: U+F020..U+F0FF, or the face's
  // bytes when Bytes): the characters the shared symbol-face map knows are added as the
  // Unicode characters they show, in a text face; the rest through Plain. False (nothing
  // added) when the current face is not Wingdings or no character is known.
  bool AddSymbolFaceText(TQLRTFReader& Sender, const std::u16string& Codes, bool Bytes,
                         TQLRTFPosition Position,
                         const std::function<void(size_t From, size_t Count, TQLRTFPosition)>& Plain);
  // While set, the current text takes a text face in place of a symbol face.
  bool FSymbolCharsInTextFace = false;
  void DoRequiredPageBreak(TQLRTFReader&);
  void DoBookmarkStart(TQLRTFReader&, const std::u16string& Name);
  void DoHeaderFooter(TQLRTFReader&, TQLRTFHeaderFooterType HFType, bool Starting, bool& Supported);
  void DoReaderProgress(TQLRTFReader&, TQLRTFProgressStage Stage, uint8_t PercentDone);

  // Tables (RTFTableBuilder.cpp).
  friend struct TQLRTFTableBuilder;
  void DoTable(TQLRTFReader& Sender, TQLRTFTableEventKind What, bool& Processed);
  TTableSubDataInfo* InnermostTable() const;
  // The first paragraph of the first cell of a row asks for a page break: the row takes it.
  void CellAsksForPageBreak();
  // A row collector handed from a table that ended at its last row to the next table.
  std::shared_ptr<TQLTableItemInfo> LastRowForNewTable;

  // Parts of the builder for lists, notes, fields, links and pictures.
  void WireBuilderEvents();
  void FinishReading();
  // Places the list marker of a new paragraph when the paragraph is in a list; true when
  // it placed one.
  bool InsertMarker(int32_t ParaNo);
  void SwitchListMap();
  // Lists.
  void DoUpdateMarker(TQLRTFReader&);
  void BuildListTableMap();
  void InsertMarkerFromListTable(int32_t ParaNo);
  int32_t FindListStyleFromTable(int ListIndex, const std::vector<bool>& Taken);
  bool IsListLevelEqual(const TQLListLevel& Level, TQLRTFListLevel& RTFLevel);
  void AssignListLevel(TQLListLevel& Level, TQLRTFListLevel& RTFLevel);
  void ConvertLevelText(const TQLRTFListLevel& RTFLevel, TQLListType& Type, std::u16string& F1,
                        std::u16string& F2, std::u16string& F3);
  void AddMissingListLevels(int32_t ListNo, TQLRTFList& RTFList);
  int32_t FindOrAddListStyle(const TQLRTFMarkerProperties& Marker);
  void ApplyParaStyleToParagraph(int32_t ItemNo, int32_t ParaNo);
  std::pair<std::u16string, uint8_t> MarkerFont(int32_t FontIndex);
  // The face a level's label is drawn in: its font's, or a text face for a Wingdings
  // bullet that became the Unicode character it shows (MappedSymbolBullet).
  std::pair<std::u16string, uint8_t> LevelMarkerFont(const TQLRTFListLevel& L);
  // The Unicode character a level's one-character bullet in Wingdings shows; 0 for
  // another level.
  char16_t MappedSymbolBullet(const TQLRTFListLevel& L);
  // Inside a HYPERLINK field: the run takes the link's target as its tag and its screen
  // tip as its hint.
  void ApplyHyperlink(TCustomQLItemInfo& Item, std::string& Text, int32_t& StyleNo,
                      std::u16string& Tag, std::u16string& Hint);

  // Text styles.
  struct TCharFont {
    std::u16string Name;
    uint8_t Charset = 1;
    int32_t SizeDouble = 1;
    TQLBiDiMode BiDi = qlbdUnspecified;
  };
  TCharFont CurrentCharFont(const TQLRTFCharProperties& CP, bool Unicode, int32_t ParaNo);
  int32_t FindEqualTextStyle(bool Unicode, bool Hypertext, int32_t ParaNo, bool Protected);
  int32_t FindClosestTextStyle(bool Unicode, bool Hypertext, int32_t ParaNo, bool Protected);
  void RTFCharPropsToTextStyle(const TQLRTFCharProperties& CharProps, TCustomQLFontInfo& TextStyle,
                               int32_t ParaNo, bool Unicode);
  void FillTextStyle(TFontInfo& TextStyle, bool Unicode, int32_t ParaNo, bool Protected,
                     bool Hypertext);
  // Notes.
  void DoNote(TQLRTFReader& Sender, TQLRTFNoteEventType What, TQLRTFPosition Position);
  // Text is read into Body, a note's or box's, until the note ends (rtf_ne_End).
  void EnterNoteBody(TCustomQLData& Body);
  // A shape with text: a text box at Position, its body the document text is read into next.
  void DoShapeText(TQLRTFReader& Sender, const TQLRTFShape& Shape, TQLRTFPosition Position);
  std::u16string TakeNoteCharacter();
  void InsertFieldItem(std::unique_ptr<TCustomQLItemInfo> Item, TQLRTFPosition Position);
  void DoNewSeq(TQLRTFReader&, TQLRTFPosition Position, const std::u16string& SeqName,
                TQLRTFSeqType Type, bool Reset, int32_t StartFrom);
  void DoNewPageField(TQLRTFPosition Position, TQLRTFPageNumberType Type, bool Count);
  // Hyperlinks, pictures.
  TQLRTFReaderState* FindHyperlinkFieldState() const;
  bool IsInHyperlink() const { return FindHyperlinkFieldState() != nullptr; }
  bool GetHyperlinkInfo(std::u16string& Target, std::u16string& Hint, std::u16string& Extras);
  void DoNewPicture(TQLRTFReader& Sender, TQLRTFPicture* RTFPicture,
                    std::unique_ptr<TGraphic>& Graphic, TQLRTFPosition Position,
                    const std::string& FileName, bool& Inserted);

 public:
  // A relative link made absolute against Base (a folder with its separator); links with a
  // scheme, a drive, two leading separators or a "#" stay as they are.
  static std::u16string MakeLinkAbsolute(const std::u16string& Link, const std::u16string& Base);

 private:
  // Paragraph styles.
  struct TBorderParams {
    TQLBorderStyle Style = qlbNone;
    int32_t Width = 0, InternalWidth = 0;
    TColor Color = clNone;
    bool HasOffsets = false;
    int32_t Offsets[4] = {0, 0, 0, 0};  // left, top, right, bottom
  };
  TBorderParams GetParaBorderParams(const TQLRTFParaProperties& PP) const;
  void GetBorderStyleFromRTF(int32_t BorderType, int32_t WidthTw, bool RightBottom,
                             TQLBorderStyle& Style, int32_t& Width, int32_t& InternalWidth) const;
  struct TWantedPara {
    int32_t Left = 0, Right = 0, First = 0, Before = 0, After = 0;
  };
  TWantedPara WantedIndents(const TQLRTFParaProperties& PP, const TBorderParams& B) const;
  void RTFParaPropsToParaStyle(const TQLRTFParaProperties& PP, TCustomQLParaInfo& ParaStyle,
                               const TBorderParams& B);
  // The template an RTF style-sheet entry became (-1: none), and its match in the document's
  // templates; null when the load reads no templates.
  TQLStyleTemplate* DocTemplateOfEntry(int32_t EntryIndex, TQLStyleTemplate** RTFTemplate);
  void FillParaStyle(TParaInfo& ParaStyle, const TBorderParams& B);
  int32_t FindEqualParaStyle(const TBorderParams& B);
  int32_t FindClosestParaStyle();
  bool DocHasBiDi();

  // Indexes of the sheet's styles by the properties the exact searches compare, kept up to
  // date as styles are added, so that a look-up never scans the whole sheet.
  void IndexTextStyles();
  void IndexParaStyles();
  std::unordered_map<uint64_t, std::vector<int32_t>> FTextIndex, FParaIndex;
  int32_t FTextIndexed = 0, FParaIndexed = 0;
  TQLStyle* FIndexedStyle = nullptr;

  int32_t FTextStyleNo = 0, FParaStyleNo = 0;
  int32_t FHeaderYMM = -1, FFooterYMM = -1;
  int32_t FHeaderYTw = -1, FFooterYTw = -1;
  bool FTitlePage = false;
  bool FFacingPages = false;
  std::vector<TQLRTFColumnSection> FColumnSections;
  // Records the section in force for a paragraph that begins at main-document item ItemNo.
  void NoteColumnSection(int32_t ItemNo);
  TColor FPageBackColor = clNone;  // the page background of the read in progress
  std::unique_ptr<TGraphic> FPageBackPicture;
  bool FPageBackTiled = false;
  TCustomQLData* FHF[6] = {};  // header, footer, first-page header/footer, even header/footer

  // Reading state.
  std::unique_ptr<TQLRTFReader> Reader;
  TCustomQLData* QLData = nullptr;
  TCustomQLData* CurrentQLData = nullptr;
  TQLStyle* QLStyle = nullptr;
  TQLRTFHeaderFooterType HFType = rtf_hf_MainText;
  int32_t InsertPoint = 0;
  bool FirstTime = true;
  bool PageBreak = false;
  TCustomQLData* PageBreakQLData = nullptr;
  std::u16string FBookmarkName;
  int32_t FEmptyPara = -1;
  double PixelsPerTwip = 0;
  int32_t CurrentRow = -1, CurrentCol = -1;
  std::vector<std::unique_ptr<TSubDataInfo>> SubDataList;
  bool IgnoreLists = false;
  int32_t LastMarkerIndex = -1;
  TQLStyleLength LastMarkerFirstIndent = 0;
  int32_t LastNoteRefIndex = -1;
  int32_t NoteCharTextStyleNo = -1;
  bool IsLastMarkerWord97 = false;
  // Old-style numbering: the list style of each level 1 to 11 (-1: none yet).
  std::vector<int32_t> LevelToListNo;
  // For each RTF list, its list style; one map per header and footer kind.
  std::unique_ptr<std::vector<int32_t>> ListTableMaps[7];
  std::vector<int32_t>* FListTableMap = nullptr;
  int32_t ListStylesCountBefore = 0;
  // The formatting in force when the pending marker was placed: the reader has closed every
  // group by the time the load ends, and a last paragraph without a paragraph mark is
  // completed with these.
  std::unique_ptr<TQLRTFParaProperties> FMarkerParaProps;
  TQLRTFCharProperties FMarkerCharProps;

  // Style templates from the RTF style sheet (documents that use templates). The map gives
  // each style-sheet entry its template (-1: none); a load that inserts into existing
  // content reads the templates apart and merges them, the second map giving each its index
  // among the document's.
  void DoStyleSheet(TQLRTFReader& Sender);
  std::unique_ptr<TQLIntegerList> FStyleTemplateMap, FStyleTemplateToTemplateMap;
  std::unique_ptr<TQLStyleTemplateCollection> FRTFStyleTemplates;
  TQLStyleTemplate* FRTFParaStyleTemplate = nullptr;
  TQLStyleTemplate* FParaStyleTemplate = nullptr;
  // The last section's header and footer distances and title-page switch, taken when the
  // reader reaches the end of the document (its group state is gone afterwards).
  TQLRTFSectionProperties FEndSection;
  // The RTF style sheet as style templates: Map gets, for each entry, the index of its
  // template (-1 for none).
  void ReadStyleSheetToTemplates(TQLStyleTemplateCollection& Collection, TQLIntegerList& Map);
};

}  // namespace vellumo::rtf
