// The rich-text viewer: TCustomQuillet is a scrolling window that owns one root document
// (TQuilletQLData), refers to a style sheet it does not own, formats the document for its
// client width and paints it. It never needs a display: a widget (richtext/widget/) gives it
// its client size and shows what Paint draws; hidden viewers and tests use it directly.
// Selection, mouse, keyboard beyond scrolling, timers and posted messages are hooks that do
// nothing here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Format.h"
#include "richtext/layout/input/QLEventHandlers.h"
#include "richtext/layout/input/QLInput.h"
#include "richtext/layout/viewer/QLControlData.h"
#include "richtext/layout/viewer/QLScroller.h"
#include "richtext/model/documents/QLOptions.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/routines/QLDocParams.h"
#include "richtext/model/writers/QLNativeFormat.h"
#include "richtext/model/writers/QLStreamLoad.h"

namespace vellumo::rtf {

class TQLRTFReaderProperties;
class TQLStyle;
class TQLClipboard;
class TQLWindowControl;
class TCustomQuillet;

enum TQLSearchOption : uint8_t {
  qlsroMatchCase,
  qlsroDown,
  qlsroWholeWord,
  qlsroFromStart,
  qlsroMultiItem,
  qlsroSmartStart
};
using TQLSearchOptions = TQLSet<TQLSearchOption>;

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

// Properties of the viewer and its document parameters by code.
enum TQLIntProperty : uint8_t {
  qlipLeftMargin,
  qlipRightMargin,
  qlipTopMargin,
  qlipBottomMargin,
  qlipMaxTextWidth,
  qlipMinTextWidth,
  qlipBackgroundStyle,
  qlipColor,
  qlipBiDiMode,
  qlipDPUnits,
  qlipDPOrientation,
  qlipDPTitlePage,
  qlipDPFacingPages,
  qlipDPMirrorMargins
};
enum TQLStrProperty : uint8_t { qlspDPTitle, qlspDPAuthor, qlspDPComments };
enum TQLFloatProperty : uint8_t {
  qlfpDPLeftMargin,
  qlfpDPRightMargin,
  qlfpDPTopMargin,
  qlfpDPBottomMargin,
  qlfpDPHeaderY,
  qlfpDPFooterY
};
enum TQLAnimationMode : uint8_t { qlaniDisabled, qlaniManualStart, qlaniOnFormat };

// The viewer's root document: answers the document's questions from the viewer and maps
// the document's height onto the scroll bars.
class TQuilletQLData : public TQLControlData {
 public:
  explicit TQuilletQLData(TCustomQuillet& Quillet) : FQuillet(Quillet) {}

  TCustomQuillet& Quillet() const { return FQuillet; }
  bool IsRoot() const;

  TQLStyle* GetQLStyle() override;
  TQLRTFReaderProperties* GetRTFReadProperties() override;
  // The viewer's options of every kind, for the whole document tree (cells and note bodies
  // ask their root).
  TQLOptions GetOptions() override;
  void SetOptions(TQLOptions Value) override;
  TQLFOptions GetQLFOptions() override;
  void SetQLFOptions(TQLFOptions Value) override;
  TQLRTFOptions GetRTFOptions() override;
  void SetRTFOptions(TQLRTFOptions Value) override;
  TQLFWarnings GetQLFWarnings() override;
  void SetQLFWarnings(TQLFWarnings Value) override;
  // A root answers these from the viewer; a document that is no root asks up its tree.
  bool GetWordWrap() override;
  int32_t GetMaxLength() override;
  std::u16string GetNoteText() override;
  std::vector<std::u16string>* GetDocProperties() override;
  // A root turns the notices of items and controls, and a style added by a load, into the
  // viewer's events (OnItemAction, OnControlAction, OnAddStyle).
  void ItemAction(TQLItemAction Action, TCustomQLItemInfo* Item, std::string& Text,
                  TCustomQLData* QLData) override;
  void ControlAction2(TCustomQLData* QLData, TQLControlAction Action, int32_t ItemNo,
                      TQLWindowControl*& Control) override;
  void AfterAddStyle(TCustomQLInfo& StyleInfo) override;
  TQLBiDiMode GetBiDiMode() override;
  bool ShowHiddenText() override;
  TColor GetColor() override;
  // The viewer's background picture (none while it has no picture).
  TQLBackground* GetBackground() override;
  TCanvas* GetCanvas() override;
  int32_t GetLeftMargin() override;
  int32_t GetRightMargin() override;
  int32_t GetTopMargin() override;
  int32_t GetBottomMargin() override;
  int32_t GetWidth() override;
  bool UseExternalLeading() override;
  int32_t GetHeight() override;
  int32_t GetAreaWidth();
  int32_t GetAreaHeight();
  int32_t GetFullDocumentHeight();
  void SetDocumentAreaSize(int32_t Width, int32_t Height, bool UpdateH, bool AllowEvents) override;
  // Keeps the vertical scroll range within 32000 steps by choosing the step.
  void AdjustVScrollUnits() override;
  int32_t GetHOffs() override;
  int32_t GetVOffs() override;
  // How far a document shorter than the window is moved down by the viewer's VAlign.
  int32_t GetQLDataExtraVOffs();
  void ScrollTo(int32_t Y, bool Redraw) override;
  void HScrollTo(int32_t X);
  int32_t GetVSmallStep();
  void Clear() override;
  // A changed selection repaints the viewer; a found text is scrolled into view; a search
  // without a selection starts in the visible area.
  void DoOnSelection(bool AllowScrolling) override;
  void ShowRectangle(int32_t Left, int32_t Top, int32_t Width, int32_t Height) override;
  int32_t GetFirstItemVisible() override;
  int32_t GetLastItemVisible() override;

  // The viewer's answers and events for the mouse handling of the document.
  bool IsAssignedJump() override;
  bool IsAssignedQLMouseDown() override;
  bool IsAssignedQLMouseUp() override;
  bool IsAssignedQLDblClick() override;
  bool IsAssignedQLRightClick() override;
  bool IsAssignedCheckpointVisible() override;
  // Posts the jump: OnJump runs after the message being handled.
  void DoJump(int32_t id) override;
  void DoQLMouseMove(int32_t id) override;
  void DoQLMouseDown(TMouseButton Button, TShiftState Shift, int32_t ItemNo, int32_t X,
                     int32_t Y) override;
  void DoQLMouseUp(TMouseButton Button, TShiftState Shift, int32_t ItemNo, int32_t X,
                   int32_t Y) override;
  void DoQLDblClick(const std::string& ClickedWord, int32_t StyleNo) override;
  void DoQLRightClick(const std::string& ClickedWord, int32_t StyleNo, int32_t X,
                      int32_t Y) override;
  void DoCheckpointVisible(TQLCPInfo* CheckpointData) override;
  void DoGetItemCursor(int32_t ItemNo, int16_t& Cursor) override;
  int16_t GetNormalCursor() override;
  void SetCursor(int16_t Cursor) override;
  void SetControlHint(const std::u16string& Hint) override;
  TCPEventKind GetCPEventKind() override;
  void FocusControl() override;
  bool CanStartDragging() override;
  void SetClickCoords(int32_t X, int32_t Y) override;
  bool IsDragThresholdExceeded(int32_t X, int32_t Y) override;
  void PostStartDrag() override;
  bool UseJumps() override;
  bool ShowItemHints() override;
  bool AllowSelection() override;
  bool RClickDeselects() override;
  bool MouseXYAlwaysCorrect() override;
  bool SingleClick() override;
  void Beep() override;
  bool FocusNextControl(bool Forward) override;
  TPoint ClientToScreen(int32_t X, int32_t Y) override;
  bool DblClickSelectsWord() override;
  TCanvas* GetFormatCanvas() override;
  void InvalidateControl() override;
  bool ShowSpecialCharacters() override;
  bool ShowPageBreaks() override;
  bool ShowCheckpoints() override;
  bool ClientTextWidth() override;
  bool ControlFocused() override;
  bool ControlDisabled() override;

 private:
  TCustomQuillet& FQuillet;
};

class TCustomQuillet : public TQLScroller {
 public:
  using TDataFactory = std::function<std::unique_ptr<TQuilletQLData>(TCustomQuillet&)>;
  // MakeData chooses the root document's class (the viewer's own by default).
  explicit TCustomQuillet(const TDataFactory& MakeData = {});
  ~TCustomQuillet() override;

  TQuilletQLData& Data() const { return *QLData; }

  // ---- the document road
  void Clear();
  // Appends the file's document to what the viewer holds; true when it was read without
  // error. What was read before an error stays. Nothing is formatted or repainted.
  bool LoadRTF(const std::string& FileName);
  bool LoadRTFFromStream(TStream& Stream);
  void Format();
  void Reformat();
  void FormatTail();

  // ---- files (QuilletFiles.cpp). With SelectionOnly only the selection is saved (false
  // without one). RTF and DOCX saves of the whole document write its headers and footers
  // too when RTFOptions has qlrtfSaveHeaderFooter. Saves to a file write a temporary file in the same folder and rename it,
  // so that a failed save leaves no partial file. Loading replaces the document; nothing is
  // formatted or repainted.
  bool SaveRTF(const std::string& FileName, bool SelectionOnly);
  bool SaveRTFToStream(TStream& Stream, bool SelectionOnly);
  bool SaveDocX(const std::string& FileName, bool SelectionOnly);
  bool SaveDocXToStream(TStream& Stream, bool SelectionOnly);
  // The page on the viewer's actual colour; with ImagesPrefix, pictures are written as files
  // as SaveHTMLEx writes them (SaveHTML: in the file's folder), else embedded.
  bool SaveHTML(const std::string& FileName, const std::u16string& Title,
                const std::string& ImagesPrefix = std::string(), bool OverrideImages = false);
  bool SaveHTMLToStream(TStream& Stream, const std::u16string& Title);
  bool SaveHTMLToStream(TStream& Stream, const std::string& Path, const std::u16string& Title,
                        const std::string& ImagesPrefix, bool OverrideImages = false);
  // The page on the viewer's actual colour, with pictures as files Path + ImagesPrefix +
  // number (numbered from 1 at each save; embedded with an empty prefix), ExtraStyles added
  // to its style element, ExternalCSS linked from its head, and each checkpoint anchored as
  // CPPrefix + its number (none with an empty prefix). SaveHTMLEx's Path is the file's
  // folder.
  bool SaveHTMLEx(const std::string& FileName, const std::u16string& Title,
                  const std::string& ImagesPrefix, const std::string& ExtraStyles,
                  const std::string& ExternalCSS, const std::string& CPPrefix = std::string(),
                  bool OverrideImages = false);
  bool SaveHTMLToStreamEx(TStream& Stream, const std::string& Path, const std::u16string& Title,
                          const std::string& ImagesPrefix, const std::string& ExtraStyles,
                          const std::string& ExternalCSS,
                          const std::string& CPPrefix = std::string(),
                          bool OverrideImages = false);
  // 8-bit text in CodePage (0: the document's), or UTF-16 with its byte-order mark.
  bool SaveText(const std::string& FileName, int32_t LineWidth, uint32_t CodePage = 0);
  bool SaveTextW(const std::string& FileName, int32_t LineWidth);
  bool SaveTextToStream(TStream& Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly,
                        uint32_t CodePage = 0);
  bool SaveTextToStreamW(TStream& Stream, int32_t LineWidth, bool SelectionOnly, bool TextOnly);
  // The native format as QLFOptions ask: binary data or hexadecimal text, styles by name,
  // pictures and controls with or without their bodies, the layout (qlfoSaveLayout, not for
  // a selection). Loading clears QLFWarnings and sets what the read met; unknown picture
  // formats, unknown controls and their properties and image indexes beyond their list are
  // ignored or converted as QLFOptions say; the layout read is applied with qlfoLoadLayout.
  // Pictures, controls and image lists stored by name only are asked of OnQLFPictureNeeded,
  // OnQLFControlNeeded and OnQLFImageListNeeded.
  bool SaveQLF(const std::string& FileName, bool SelectionOnly);
  bool SaveQLFToStream(TStream& Stream, bool SelectionOnly);
  bool LoadQLF(const std::string& FileName);
  bool LoadQLFFromStream(TStream& Stream);
  // Native-format content added to the document (see QLInsertNativeFromStream and
  // QLAppendNativeFromStream); the stream's layout is not applied.
  bool InsertQLFFromStream(TStream& Stream, int32_t Index);
  bool AppendQLFFromStream(TStream& Stream, int32_t ParaNo);
  // Plain text appended to the document, as the document's LoadText* operations do.
  bool LoadText(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                bool AsSingleParagraph, uint32_t CodePage = 0);
  bool LoadTextFromStream(TStream& Stream, int32_t StyleNo, int32_t ParaNo, bool AsSingleParagraph,
                          uint32_t CodePage = 0);
  bool LoadTextW(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                 bool DefAsSingleParagraph);
  bool LoadTextFromStreamW(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                           bool DefAsSingleParagraph);
  // Text, RTF or the native format, detected from the stream's position.
  bool LoadFromStream(TStream& Stream, TQLYesNoAuto IsTextUnicode);
  bool LoadFromStreamEx(TStream& Stream, TQLYesNoAuto IsTextUnicode, TQLLoadFormats AllowedFormats,
                        bool AllowLoadText, bool& Unicode, TQLLoadFormat& LoadedFormat);

  // ---- window
  // Paints into Canvas's clip rectangle (window coordinates).
  virtual void Paint(TCanvas& Canvas);
  TCanvas* GetCanvas() const { return FCanvas; }
  TColor GetActualColor() const;
  TPoint ClientToDocument(TPoint P) const;
  TPoint DocumentToClient(TPoint P) const;

  // ---- properties
  TQLStyle* GetStyle() const { return FStyle; }
  virtual void SetStyle(TQLStyle* Value);
  TQLRTFReaderProperties& GetRTFReadProperties();
  bool RTFReaderAssigned() const { return FRTFReadProperties != nullptr; }
  TQLDocParameters& GetDocParameters();
  bool DocParametersAssigned() const { return FDocParameters != nullptr; }
  void SetVSmallStep(int32_t Value) override;
  void SetBiDiMode(TQLBiDiMode Value) override;
  TTextLayout GetVAlign() const { return FVAlign; }
  void SetVAlign(TTextLayout Value) { FVAlign = Value; }

  TColor Color = clNone;
  // The picture behind the document with its placement. Loading a whole RTF document sets it
  // and Color from the file's page background; a later file without one takes them back.
  TQLBackground& Background() const { return *FBackground; }
  // Takes over what an RTF file's page background gave (see GetRTFReadProperties).
  void SetPageBackgroundFromFile(TColor AColor, std::unique_ptr<TGraphic> Picture, bool Tiled);
  TQLOptions Options{qloAllowSelection,      qloScrollToEnd,      qloShowPageBreaks,
                     qloAutoCopyUnicodeText, qloAutoCopyQLF,      qloAutoCopyImage,
                     qloAutoCopyRTF,         qloFormatInvalidate, qloDblClickSelectsWord,
                     qloRClickDeselects,     qloShowGridLines,    qloFastFormatting};
  TQLFOptions QLFOptions{qlfoSavePicturesBody, qlfoSaveControlsBody, qlfoSaveBinary,
                         qlfoSaveDocProperties, qlfoLoadDocProperties};
  TQLRTFOptions RTFOptions{qlrtfDuplicateUnicode, qlrtfSaveEMFAsWMF, qlrtfSaveJpegAsJpeg,
                           qlrtfSavePngAsPng};
  // What the last native-format load met without refusing the stream (cleared by each load).
  TQLFWarnings QLFWarnings;
  TQLFlags Flags{qlflUseJumps, qlflTrim, qlflRoot, qlflCanUseCustomPPI, qlflCanProcessGetText};
  // The document's property lines (name=value); Clear of the document empties them.
  std::vector<std::u16string> DocProperties;
  int32_t FLeftMargin = 5, FRightMargin = 5, FTopMargin = 5, FBottomMargin = 5;
  int32_t FMaxTextWidth = 0, FMinTextWidth = 0, FMaxLength = 0;
  bool FWordWrap = true;
  std::u16string FNoteText = u"?";
  TQLAnimationMode FAnimationMode = qlaniManualStart;
  std::function<void(TCustomQuillet& Sender, TCanvas& Canvas, bool Prepaint)> OnPaint;

  // ---- document operations on the viewer (QuilletDocOps.cpp): each forwards to the root
  // document with the arguments it fixes. None formats or repaints.
  void AddNLRTag(const std::string& s, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag);
  void AddNLTag(const std::u16string& s, int32_t StyleNo, int32_t ParaNo,
                const std::u16string& Tag);
  void AddNLATag(const std::string& s, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag);
  void AddNLWTag(const std::u16string& s, int32_t StyleNo, int32_t ParaNo,
                 const std::u16string& Tag);
  void AddNLR(const std::string& s, int32_t StyleNo, int32_t ParaNo);
  void AddNL(const std::u16string& s, int32_t StyleNo, int32_t ParaNo);
  // The pattern filled with the arguments ("%s", "%d", "%2:s" ...; a bad placeholder or
  // argument raises EConvertError and adds nothing), added as text.
  void AddFmt(std::u16string_view Pattern, const std::vector<TFormatArg>& Args, int32_t StyleNo,
              int32_t ParaNo);
  // Copies of Source's items appended at the end (the viewer itself: its items once).
  void AppendFrom(TCustomQuillet& Source);
  void AddRTag(const std::string& s, int32_t StyleNo, const std::u16string& Tag);
  void AddTag(const std::u16string& s, int32_t StyleNo, const std::u16string& Tag);
  void AddR(const std::string& s, int32_t StyleNo);
  void Add(const std::u16string& s, int32_t StyleNo);
  void AddCenterLine(const std::u16string& s, int32_t StyleNo);
  void AddFromNewLine(const std::u16string& s, int32_t StyleNo);
  void AddText(const std::u16string& s, int32_t StyleNo);
  void AddTextFromNewLine(const std::u16string& s, int32_t StyleNo);
  void AddTextNLR(const std::string& s, int32_t StyleNo, int32_t FirstParaNo, int32_t OtherParaNo);
  void AddTextNLA(const std::string& s, int32_t StyleNo, int32_t FirstParaNo, int32_t OtherParaNo);
  void AddTextNL(const std::u16string& s, int32_t StyleNo, int32_t FirstParaNo,
                 int32_t OtherParaNo);
  void AddTextBlockNLA(const std::string& s, int32_t StyleNo, int32_t ParaNo);
  // Unicode text into a text style of any kind: a Unicode style takes it as it is, an 8-bit
  // style in its code page.
  void AddTextNLW(const std::u16string& s, int32_t StyleNo, int32_t FirstParaNo,
                  int32_t OtherParaNo, bool DefAsSingleParagraph);
  void AddItem(const std::u16string& Text, std::unique_ptr<TCustomQLItemInfo> Item);
  void AddItemR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item, bool AdjustPara);
  void AddTab(int32_t TextStyleNo, int32_t ParaNo);
  void AddBreakExTag(uint8_t Width, TQLBreakStyle Style, TColor Color, const std::u16string& Tag);
  void AddBreakEx(uint8_t Width, TQLBreakStyle Style, TColor Color);
  void AddBreakTag(const std::u16string& Tag);
  void AddBreak();
  int32_t AddNamedCheckpointExTag(const std::u16string& CpName, bool RaiseEvent,
                                  const std::u16string& Tag);
  int32_t AddNamedCheckpointEx(const std::u16string& CpName, bool RaiseEvent);
  int32_t AddNamedCheckpoint(const std::u16string& CpName);
  int32_t AddCheckpointTag(const std::u16string& Tag);
  int32_t AddCheckpoint();
  void AddPictureExTag(const std::u16string& Name, std::unique_ptr<TGraphic> gr, int32_t ParaNo,
                       TQLVAlign VAlign, const std::u16string& Tag);
  void AddPictureEx(const std::u16string& Name, std::unique_ptr<TGraphic> gr, int32_t ParaNo,
                    TQLVAlign VAlign);
  void AddPicture(std::unique_ptr<TGraphic> gr);
  void AddHotPictureTag(const std::u16string& Name, std::unique_ptr<TGraphic> gr, int32_t ParaNo,
                        TQLVAlign VAlign, const std::u16string& Tag);
  void AddHotPicture(const std::u16string& Name, std::unique_ptr<TGraphic> gr, int32_t ParaNo,
                     TQLVAlign VAlign);
  void SetAddParagraphMode(bool AllowNewPara);

  // Items.
  int32_t ItemCount() const;
  int32_t LineCount() const { return ItemCount(); }
  TCustomQLItemInfo* GetItem(int32_t ItemNo) const;
  int32_t GetItemNo(const TCustomQLItemInfo* Item) const;
  int32_t GetItemStyle(int32_t ItemNo) const;
  int32_t GetItemPara(int32_t ItemNo) const;
  bool IsParaStart(int32_t ItemNo) const;
  bool IsFromNewLine(int32_t ItemNo) const;
  const std::u16string& GetItemTag(int32_t ItemNo) const;
  void SetItemTag(int32_t ItemNo, const std::u16string& Tag);
  std::u16string GetItemText(int32_t ItemNo) const { return GetItemTextW(ItemNo); }
  std::u16string GetItemTextW(int32_t ItemNo) const;
  std::string GetItemTextA(int32_t ItemNo) const;
  const std::string& GetItemTextR(int32_t ItemNo) const;
  void SetItemText(int32_t ItemNo, const std::u16string& s) { SetItemTextW(ItemNo, s); }
  void SetItemTextW(int32_t ItemNo, const std::u16string& s);
  void SetItemTextA(int32_t ItemNo, const std::string& s);
  void SetItemTextR(int32_t ItemNo, const std::string& s);
  void DeleteItems(int32_t FirstItemNo, int32_t Count);
  void DeleteSection(const std::u16string& CpName);
  // Item properties; each getter returns false when the item has no such property.
  bool GetItemExtraIntProperty(int32_t ItemNo, TQLExtraItemProperty Prop, int32_t& Value) const;
  bool SetItemExtraIntProperty(int32_t ItemNo, TQLExtraItemProperty Prop, int32_t Value);
  bool GetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t& Value) const;
  bool SetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t Value);
  bool GetItemExtraStrProperty(int32_t ItemNo, TQLExtraItemStrProperty Prop,
                               std::u16string& Value) const;
  bool SetItemExtraStrProperty(int32_t ItemNo, TQLExtraItemStrProperty Prop,
                               const std::u16string& Value);
  TQLVAlign GetItemVAlign(int32_t ItemNo) const;
  void SetItemVAlign(int32_t ItemNo, TQLVAlign VAlign);
  // A break's line width, style and colour, and its tag; false for another kind of item.
  bool GetBreakInfo(int32_t ItemNo, uint8_t& Width, TQLBreakStyle& Style, TColor& Color,
                    std::u16string& Tag) const;
  bool SetBreakInfo(int32_t ItemNo, uint8_t Width, TQLBreakStyle Style, TColor Color,
                    const std::u16string& Tag);
  // A picture's name, graphic (kept by the item), alignment and tag; false for another kind.
  bool GetPictureInfo(int32_t ItemNo, std::u16string& Name, TGraphic*& gr, TQLVAlign& VAlign,
                      std::u16string& Tag) const;
  // Replaces them; true when the picture's size changed (the document needs formatting).
  bool SetPictureInfo(int32_t ItemNo, const std::u16string& Name, std::unique_ptr<TGraphic> gr,
                      TQLVAlign VAlign, const std::u16string& Tag);
  void GetTextInfo(int32_t ItemNo, std::u16string& Text, std::u16string& Tag) const;

  // Checkpoints and hyperlink targets.
  TQLCPInfo* GetFirstCheckpoint() const;
  TQLCPInfo* GetNextCheckpoint(const TQLCPInfo* CP) const;
  TQLCPInfo* GetLastCheckpoint() const;
  TQLCPInfo* GetPrevCheckpoint(const TQLCPInfo* CP) const;
  TQLCPInfo* GetItemCheckpoint(int32_t ItemNo) const;
  TQLCPInfo* FindCheckpointByName(const std::u16string& Name) const;
  TQLCPInfo* FindCheckpointByTag(const std::u16string& Tag) const;
  TQLCPInfo* GetCheckpointByNo(int32_t No) const;
  int32_t GetCheckpointNo(const TQLCPInfo* CP) const;
  int32_t GetCheckpointItemNo(const TQLCPInfo* CP) const;
  void GetCheckpointInfo(const TQLCPInfo* CP, std::u16string& Tag, std::u16string& Name,
                         bool& RaiseEvent) const;
  void SetCheckpointInfo(int32_t ItemNo, const std::u16string& ATag, const std::u16string& AName,
                         bool ARaiseEvent);
  bool RemoveCheckpoint(int32_t ItemNo);
  void GetCheckpointXY(const TQLCPInfo* CP, int32_t& X, int32_t& Y) const;
  int32_t GetCheckpointYEx(const TQLCPInfo* CP) const;
  int32_t GetCheckpointY(int32_t No) const;
  int32_t GetJumpPointY(int32_t id) const;
  int32_t GetJumpPointItemNo(int32_t id) const;
  int32_t GetFirstJumpNo() const;
  void SetFirstJumpNo(int32_t Value);

  // Words at a client point: as stored (raw), as a string, as ANSI or as Unicode text; empty
  // over no word.
  bool GetWordAtR(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo, std::string& Word);
  bool GetWordAt(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo,
                 std::u16string& Word);
  std::string GetWordAtA(int32_t X, int32_t Y);
  std::u16string GetWordAtW(int32_t X, int32_t Y);
  std::u16string GetWordAt(int32_t X, int32_t Y) { return GetWordAtW(X, Y); }
  // Copies the event handlers of Source.
  void AssignEvents(const TCustomQuillet& Source);

  // Animation of animated items, on window timer 2. A viewer's items bring no animators, so
  // playing has nothing to advance and the timer stops at its first tick.
  void StartAnimation();
  void StopAnimation();
  void ResetAnimation() {}
  void SetAnimationMode(TQLAnimationMode Value);
  bool PlayingAnimation() const { return FPlayingAnimation; }

  // Positions.
  int32_t FirstItemVisible() { return QLData->GetFirstItemVisible(); }
  int32_t LastItemVisible() { return QLData->GetLastItemVisible(); }
  // The item that holds the keyboard focus and its document; null and -1 when none.
  void GetFocusedItem(TCustomQLData*& Data, int32_t& ItemNo) const {
    Data = QLData->TopLevelFocusedQLData;
    ItemNo = QLData->TopLevelFocusedItemNo;
  }
  // The line (from 0) of an item position, counting the formatted lines; -1 when the
  // position has no draw item.
  int32_t GetLineNo(int32_t ItemNo, int32_t ItemOffs) const;
  int32_t DocumentHeight() const;
  // The item under a client point: true with the document, item and caret offset when one
  // was hit (Strict: only when the point lies on the item).
  bool GetItemAt(int32_t X, int32_t Y, TCustomQLData*& Data, int32_t& ItemNo,
                 int32_t& OffsetInItem, bool Strict);
  // The top-left corner of the item's first draw item, in document or client coordinates.
  bool GetItemCoords(int32_t ItemNo, int32_t& Left, int32_t& Top) const;
  bool GetItemClientCoords(int32_t ItemNo, int32_t& Left, int32_t& Top) const;

  // Styles and units.
  void DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles);
  // The document's lengths into NewUnits, only when there is a style sheet in other units.
  void ConvertDocToDifferentUnits(TQLStyleUnits NewUnits);
  // The display strings of the existing list markers computed anew from the style sheet.
  void RefreshListMarkers();
  void ConvertDocToTwips() { ConvertDocToDifferentUnits(qlstuTwips); }
  void ConvertDocToPixels() { ConvertDocToDifferentUnits(qlstuPixels); }
  void ClearSoftPageBreaks();

  // ---- List markers, sequences and item rectangles (QuilletDocOpsLists.cpp). The list
  // operations change the document without formatting or repainting it.
  // The marker that begins a paragraph, set, removed and read as the document does.
  int32_t SetListMarkerInfo(int32_t AItemNo, int32_t AListNo, int32_t AListLevel,
                            int32_t AStartFrom, int32_t AParaNo, bool AUseStartFrom);
  void RemoveListMarker(int32_t ItemNo);
  int32_t GetListMarkerInfo(int32_t AItemNo, int32_t& AListNo, int32_t& AListLevel,
                            int32_t& AStartFrom, bool& AUseStartFrom);
  // The texts of the existing sequences computed anew from their counters; never creates
  // the sequence list, and does nothing without a style sheet.
  void RefreshSequences();
  // The rectangle of draw item Part (from 0) of item ItemNo of Data (null: the viewer's
  // document) in the coordinates of the top document: a table cell's content is placed by
  // its table's draw item, the cell's box, padding and vertical alignment, and turned as the
  // documents say. AllowFloating: a floating object's own box. False, R left alone, when
  // that draw item does not exist or belongs to another item.
  bool GetItemCoordsEx(TCustomQLFormattedData* Data, int32_t ItemNo, int32_t Part,
                       bool AllowFloating, TRect& R);
  static bool GetItemCoordsAbsRoot(TCustomQLFormattedData& Data, int32_t ItemNo, int32_t Part,
                                   bool AllowFloating, TRect& R);
  // A rectangle of Data's own coordinates in those of the top document, Left <= Right and
  // Top <= Bottom.
  static TRect RotateRectFromDocToScreen(TCustomQLFormattedData& Data, const TRect& R);

  // Layout records.
  std::unique_ptr<TQLLayoutInfo> CreateLayoutInfo() const;
  void ApplyLayoutInfo(const TQLLayoutInfo& Layout);

  // Properties by code. Reading a document-parameter property never creates them.
  int32_t GetIntProperty(TQLIntProperty Prop);
  void SetIntProperty(TQLIntProperty Prop, int32_t Value);
  std::u16string GetStrProperty(TQLStrProperty Prop);
  void SetStrProperty(TQLStrProperty Prop, const std::u16string& Value);
  long double GetFloatProperty(TQLFloatProperty Prop);
  void SetFloatProperty(TQLFloatProperty Prop, long double Value);

  // ---- input (QuilletInput.cpp). Points are client coordinates; Time is the message time
  // in milliseconds. The window services come from the widget; without one the viewer keeps
  // an offline window whose queue runs only when asked.
  IQLWindowServices& Window() const { return *FWindow; }
  // Null goes back to the offline window. The services must outlive the viewer's use of them.
  void SetWindowServices(IQLWindowServices* Services);
  TQLOfflineWindow& OfflineWindow() { return FOfflineWindow; }

  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseMove(TShiftState Shift, int32_t X, int32_t Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DblClick();
  virtual void TripleClick();
  virtual void MouseLeave();
  // A left press reaches the window: true when it was swallowed as the third click of a
  // triple click (a deferred triple-click event is posted instead of a mouse-down).
  bool LButtonDownMessage(uint32_t Time);
  void LButtonDblClkMessage(uint32_t Time);
  virtual void TimerTick(int32_t TimerId);
  // Dispatches a message posted to the viewer's window; Data is freed afterwards.
  virtual void PostedMessage(int32_t Message, std::unique_ptr<TQLMessageData> Data);
  // Posts a message with its object; it is dispatched after the current message.
  void PostMessage(int32_t Message, std::unique_ptr<TQLMessageData> Data);
  void KeyDown(uint16_t& Key, uint32_t Shift) override;
  // The window got the keyboard focus: with tab navigation it goes to the first (or, with
  // Backward, the last) item that takes it, unless a mouse press brought it.
  void FocusIn(bool FromOtherControl, bool Backward);
  // Copies the selection in the default formats (WM_COPY).
  virtual void WMCopy();
  virtual void Deselect();
  // The drag from the document (posted start): runs the window's drag loop.
  virtual void DoDrag();
  // What a drag from the document carries: the selected text.
  virtual TQLDragData GetDragData();
  void ActivateScrollTimer(bool Slow);
  void DeactivateScrollTimer();
  bool ScrollTimerActive() const { return FScrollTimerActive; }
  // A mouse move at the cursor's position with the keys and buttons held now, when the
  // cursor is inside the client area: it keeps a selection growing while the document
  // scrolls under a still mouse.
  void GenerateMouseMove();
  bool IsDragging() const { return FDragging; }

  // Handler lists of companion components (the root viewer's, which is this viewer). Each
  // component has one handler per list; the lists run from the newest handler to the oldest
  // with this viewer as the sender.
  using THandlerList = TQLEventHandlerList<TCustomQuillet>;
  using THandler = THandlerList::TEvent;
  void RegisterStyleTemplatesChangeHandler(const void* Component, THandler Event) {
    FStyleTemplatesHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnregisterStyleTemplatesChangeHandler(const void* Component) {
    FStyleTemplatesHandlers.UnregisterHandler(Component);
  }
  void RegisterHScrollHandler(const void* Component, THandler Event) {
    FHScrollHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnregisterHScrollHandler(const void* Component) { FHScrollHandlers.UnregisterHandler(Component); }
  void RegisterVScrollHandler(const void* Component, THandler Event) {
    FVScrollHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnregisterVScrollHandler(const void* Component) { FVScrollHandlers.UnregisterHandler(Component); }
  void RegisterSaveHandler(const void* Component, THandler Event) {
    FSaveHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnRegisterSaveHandler(const void* Component) { FSaveHandlers.UnregisterHandler(Component); }
  void RegisterClearHandler(const void* Component, THandler Event) {
    FClearHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnRegisterClearHandler(const void* Component) { FClearHandlers.UnregisterHandler(Component); }
  void RegisterResizeHandler(const void* Component, THandler Event) {
    FResizeHandlers.RegisterHandler(Component, std::move(Event));
  }
  void UnregisterResizeHandler(const void* Component) { FResizeHandlers.UnregisterHandler(Component); }
  // Run the lists (a viewer without qlflRoot runs none of saving and clearing).
  void DoBeforeSaving();
  void DoOnClear();
  void StyleTemplatesChange();
  std::function<void(TCustomQuillet& Sender)> OnStyleTemplatesChange;
  // The dialog code of the window: arrows, with tab navigation also tabs, and every key while
  // an item inside the document holds the focus.
  uint32_t GetDlgCode();
  // Linear character positions over the whole document: each item counts its characters
  // (a non-text item one), and each paragraph start after the first counts one more.
  void GetLinearSelection(int32_t& SelStart, int32_t& SelEnd);
  // Start -1 deselects; (0, -1) selects all.
  void SetLinearSelection(int32_t Start, int32_t End);
  // The text from linear position Min to Max (Max < 0: to the end).
  std::u16string GetLinearTextRange(int32_t Min, int32_t Max);

  int32_t VScrollDelta = 0;
  int32_t HScrollDelta = 0;
  int16_t Cursor = crDefault;
  std::u16string Hint;
  TCPEventKind CPEventKind = cpeNone;
  std::function<void(TCustomQuillet& Sender, int32_t id)> OnJump;
  std::function<void(TCustomQuillet& Sender, int32_t id)> OnQLMouseMove;
  std::function<void(TCustomQuillet& Sender, TMouseButton Button, TShiftState Shift,
                     int32_t ItemNo, int32_t X, int32_t Y)>
      OnQLMouseDown, OnQLMouseUp;
  std::function<void(TCustomQuillet& Sender, const std::string& ClickedWord, int32_t Style)>
      OnQLDblClick;
  std::function<void(TCustomQuillet& Sender, const std::string& ClickedWord, int32_t Style,
                     int32_t X, int32_t Y)>
      OnQLRightClick;
  std::function<void(TCustomQuillet& Sender, TQLCPInfo* CheckpointData)> OnCheckpointVisible;
  std::function<void(TCustomQuillet& Sender, TCustomQLData& QLData, int32_t ItemNo,
                     int16_t& Cursor)>
      OnGetItemCursor;
  std::function<void(TCustomQuillet& Sender)> OnClick, OnDblClick, OnTripleClick;
  // An item of the document tree enters (Inserting: Text may be changed), has entered or
  // leaves it; QLData is the document it belongs to.
  std::function<void(TCustomQuillet& Sender, TQLItemAction Action, TCustomQLItemInfo* Item,
                     std::string& Text, TCustomQLData* QLData)>
      OnItemAction;
  // The control of a control item of QLData (item ItemNo, -1 when unknown) is destroyed or
  // saved; the handler may replace Control.
  std::function<void(TCustomQuillet& Sender, TCustomQLData* QLData, TQLControlAction Action,
                     int32_t ItemNo, TQLWindowControl*& Control)>
      OnControlAction;
  // A load added a text, paragraph or list style to the style sheet.
  std::function<void(TCustomQuillet& Sender, TCustomQLInfo& StyleInfo)> OnAddStyle;
  // What a native-format load needs of the application (see SaveQLF).
  std::function<std::unique_ptr<TGraphic>(TCustomQuillet& Sender, const std::u16string& Name,
                                          const std::u16string& Tag)>
      OnQLFPictureNeeded;
  std::function<std::unique_ptr<TQLWindowControl>(
      TCustomQuillet& Sender, const std::u16string& Name, const std::u16string& Tag)>
      OnQLFControlNeeded;
  std::function<TImageList*(TCustomQuillet& Sender, int32_t ImageListTag)> OnQLFImageListNeeded;

  // ---- selection, clipboard and search (richtext/layout/select/QuilletSelect.cpp): the
  // root document's operations. Clipboard is the window's clipboard, set by the widget;
  // without one nothing is copied.
  TQLClipboard* Clipboard = nullptr;
  void SelectAll();
  bool SelectionExists();
  void GetSelectionBounds(int32_t& StartItemNo, int32_t& StartItemOffs, int32_t& EndItemNo,
                          int32_t& EndItemOffs, bool Normalize);
  void SetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs, int32_t EndItemNo,
                          int32_t EndItemOffs);
  TGraphic* GetSelectedImage();
  // The rectangle the selection covers within the window, on the screen (mapped by the
  // window services); the table holding a chosen cell's selection stands for it, and a cell
  // editor open in it gives its own selection. The window's rectangle without a selection.
  TRect GetSelectionRect();
  // Selects the word under a point of the window (with qloAllowSelection); true when one was.
  bool SelectWordAt(int32_t X, int32_t Y);
  // Selects the control item that owns AControl (in a table cell too) and shows it.
  bool SelectControl(const TQLWindowControl* AControl);
  std::u16string GetSelText();
  std::string GetSelTextA();
  bool CopyText();
  bool CopyTextA();
  bool CopyTextW();
  bool CopyImage();
  bool CopyRTF();
  bool CopyQLF();
  // Every format; the formats the auto-copy options name.
  bool Copy();
  bool CopyDef();
  bool SearchTextA(const std::string& S, TQLSearchOptions SrchOptions);
  bool SearchTextW(const std::u16string& S, TQLSearchOptions SrchOptions);
  bool SearchText(const std::u16string& S, TQLSearchOptions SrchOptions) {
    return SearchTextW(S, SrchOptions);
  }
  // The form's tab order with this viewer's controls (richtext/layout/input/QuilletFocus.cpp).
  // List holds the form's tab order up to and including this viewer; only the identity of
  // its entries counts. The windowed controls of the document's control items (those in
  // table cells too), in document order, each followed by its own windowed children, are
  // appended. With tab navigation the viewer is then put before each entry that is one of
  // those item controls, from the last entry down to the third, and appended once more when
  // the list has more than one entry: Tab returns to the document between its controls.
  virtual void GetTabOrderList(std::vector<const void*>& List);

 protected:
  void Resize() override;
  void ResetScrollPos() override;
  void ResetScrollBars() override;
  void FormatData(bool OnlyResized, bool ForceFormat, bool OnlyTail, bool NoCaching,
                  bool Reformatting, bool CallOnFormat);
  // The "Style is not defined" text, word-wrapped into the client area.
  void PaintMessage(TCanvas& Canvas, const std::u16string& Text);
  TCanvas& FormatCanvas();
  // The settings and application callbacks of a native-format load, warnings into
  // QLFWarnings.
  TQLNativeLoadEvents NativeLoadEvents();
  // Whether an RTF or DOCX save writes the headers and footers (never for a selection).
  bool SavesHeaderFooter(bool SelectionOnly) const;
  void DoVScrolled() override;
  void DoHScrolled() override;

 private:
  friend class TQuilletQLData;
  IQLWindowServices* FWindow = nullptr;
  TQLOfflineWindow FOfflineWindow;
  // Posted calls hold this weakly: a call queued for a viewer destroyed since does nothing.
  std::shared_ptr<TCustomQuillet*> FAlive;
  bool FScrollTimerActive = false;
  uint32_t FDblClickTime = 0;
  bool FDblClickSeen = false;
  int32_t FClickX = 0, FClickY = 0;
  bool FDragging = false;
  bool FPlayingAnimation = false;
  THandlerList FStyleTemplatesHandlers, FHScrollHandlers, FVScrollHandlers, FSaveHandlers,
      FClearHandlers, FResizeHandlers;
  std::unique_ptr<TQuilletQLData> QLData;
  std::unique_ptr<TQLBackground> FBackground;
  // Color and the background picture came from a file's page background.
  bool FColorFromFile = false, FPictureFromFile = false;
  TQLStyle* FStyle = nullptr;
  std::unique_ptr<TQLRTFReaderProperties> FRTFReadProperties;
  std::unique_ptr<TQLDocParameters> FDocParameters;
  TTextLayout FVAlign = tlTop;
  TCanvas* FCanvas = nullptr;
  // The canvas formatting measures on: screen resolution, one pixel (never drawn on).
  std::unique_ptr<TBitmap> FFormatBitmap;
  std::unique_ptr<TCanvas> FFormatCanvas;
};

// The published form of the viewer; the same class.
class TQuillet : public TCustomQuillet {
 public:
  using TCustomQuillet::TCustomQuillet;
};

}  // namespace vellumo::rtf
