// The rich-text document: an ordered list of items grouped into paragraphs by the items'
// options, bound to a style sheet, with the rules by which single items are appended, the
// paragraph queries, deletion and clearing, moving items between documents and the pending
// checkpoint. Documents form a tree; settings are asked of the parent or root, which a
// concrete document answers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "richtext/model/documents/QLOptions.h"
#include "richtext/model/items/QLItem.h"
#include "richtext/model/styles/QLParaStyles.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo {
class TImageList;
}

namespace vellumo::rtf {

class TQLStyle;
class TQLRTFReaderProperties;
class TQLDocParameters;

// What a load into existing content does with the file's style templates.
enum TQLStyleTemplateInsertMode : uint8_t {
  qlstimUseTargetFormatting,
  qlstimUseSourceFormatting,
  qlstimIgnoreSourceStyleTemplates
};
class TQLThumbnailCache;
class TQLWindowControl;
class TQLStoreSubQLData;
enum TQLVAlign : uint8_t;

// What happens to an item, as reported to the absolute root's item-action hook.
enum TQLItemAction : uint8_t { qliaInserting, qliaInserted, qliaMovingToUndoList, qliaDestroying };
// What happens to the control of a control item, as reported to the absolute root.
enum TQLControlAction : uint8_t {
  qlcaDestroy,
  qlcaDestroyInUndoList,
  qlcaMoveToUndoList,
  qlcaMoveFromUndoList,
  qlcaBeforeQLFSave,
  qlcaAfterQLFSave
};
class TQLMarkerList;
class TQLMarkerItemInfo;
class TQLSeqList;
class TQLSeqItemInfo;
enum TQLRTFErrorCode : uint8_t;

// Long operations and their stages, as reported to the progress handler.
enum TQLLongOperation {
  qlloRTFRead,
  qlloRTFWrite,
  qlloQLFRead,
  qlloQLFWrite,
  qlloHTMLRead,
  qlloHTMLWrite,
  qlloTextRead,
  qlloTextWrite,
  qlloConvertImport,
  qlloConvertExport,
  qlloXMLRead,
  qlloXMLWrite,
  qlloDocXRead,
  qlloDocXWrite,
  qlloOtherRead,
  qlloOtherWrite
};
enum TQLProgressStage { qlpstgStarting, qlpstgRunning, qlpstgEnding };

enum TQLState : uint8_t {
  qlstMakingSelection,
  qlstLineSelection,
  qlstDrawHover,
  qlstSkipFormatting,
  qlstFormatting,
  qlstFormattingPart,
  qlstChangingBkPalette,
  qlstCompletelySelected,
  qlstClearing,
  qlstDoNotMoveChildren,
  qlstForceStyleChangeEvent,
  qlstIgnoreNextChar,
  qlstDoNotTab,
  qlstDeselecting,
  qlstUnAssigningChosen,
  qlstNoScroll,
  qlstFinalizingUndo,
  qlstRTFSkipPar,
  qlstLoadingAsPartOfItem,
  qlstLoadingAsSubDoc,
  qlstNoKillFocusEvents,
  qlstEditorUnformatted,
  qlstNameSet,
  qlstFirstParaAborted,
  qlstLastParaAborted,
  qlstInvalidSelection,
  qlstDoNotClearCurTag,
  qlstStartingDragDrop,
  qlstCanDragDropDeleteSelection,
  qlstKeyPress,
  qlstDoNotSaveContent,
  qlstPreserveSoftPageBreaks,
  qlstNoDBExitUpdate,
  qlstSavingPage,
  qlstCreatingInplace,
  qlstNoSpecialCharacters,
  qlstJumpsJustBuilt,
  qlstNoStyleTemplateAdustment,
  qlstTouchMouseDown
};
using TQLStates = TQLSet<TQLState>;

class TCustomQLData {
 public:
  TCustomQLData();
  virtual ~TCustomQLData();
  TCustomQLData(const TCustomQLData&) = delete;
  TCustomQLData& operator=(const TCustomQLData&) = delete;

  // The tree of documents. The base answers with the document itself as root and no
  // parent; a sub-document answers its owner.
  virtual TCustomQLData* GetParentData() { return nullptr; }
  virtual TCustomQLData* GetAbsoluteParentData() { return nullptr; }
  virtual TCustomQLData* GetRootData() { return this; }
  virtual TCustomQLData* GetAbsoluteRootData() { return this; }
  // Whether hidden text shows, asked of the absolute root (the viewer's document answers
  // from its options); a document on its own shows none.
  virtual bool ShowHiddenText() {
    TCustomQLData* Root = GetAbsoluteRootData();
    return Root && Root != this && Root->ShowHiddenText();
  }
  // The style sheet, asked of the parent; a root document answers its own.
  virtual TQLStyle* GetQLStyle();
  // The reader properties RTF loads use, asked of the absolute root; a root without any
  // answers none.
  virtual TQLRTFReaderProperties* GetRTFReadProperties();
  // The reading order of the document (asked of the parent), and of a paragraph style.
  virtual TQLBiDiMode GetBiDiMode();
  TQLBiDiMode GetParaBiDiMode(int32_t ParaNo);
  // A loader found an item inside a hyperlink to Target: the root decides the item's type
  // (a picture or image becomes its hyperlinked kind), tag (the target) and text.
  virtual void ReadHyperlink(const std::u16string& Target, const std::u16string& Extras,
                             int32_t& StyleNo, std::u16string& ItemTag, std::string& ItemName);
  // Told of every item a loader places, by index: list markers join the marker list.
  // The items of documents inside the item that count in this document's lists (table
  // cells) join and leave with it.
  virtual void DoOnAddSpecialItem(int32_t ItemNo);
  virtual void DoOnDeleteSpecialItem(TCustomQLItemInfo* Item, bool Clearing);
  // The document whose marker and sequence lists this one counts in; null when it answers
  // lists of its own (the top document, note bodies).
  TCustomQLData* GetListsParent();
  // The item of the parent document that holds this one, when the document knows it (a
  // table cell knows its table); null otherwise, and the holder is then searched for.
  virtual TCustomQLItemInfo* GetHolderItem() { return nullptr; }
  // Whether the items can join the lists: a document counting in its parent's lists only
  // while an item of the parent holds it, and the parent is placed in turn.
  bool ListsPlaced();
  // The list markers of the document tree in document order, kept by the document at the
  // top (asked through the absolute parent); AllowCreate makes an empty list when there is
  // none.
  virtual TQLMarkerList* GetMarkers(bool AllowCreate);
  virtual void DestroyMarkers();
  void AddMarkerInList(int32_t ItemNo);
  void DeleteMarkerFromList(TCustomQLItemInfo* Item, bool Clearing);
  // The nearest marker before ItemNo (from ItemNo itself backwards, inside sub-documents
  // too); null when none.
  TQLMarkerItemInfo* FindPrevMarker(int32_t ItemNo);
  void RecalcMarker(int32_t ItemNo, bool AllowCreateList);
  // The numbered sequence items of the document tree in document order, kept like the marker
  // list; it goes away with its last item.
  virtual TQLSeqList* GetSeqList(bool AllowCreate);
  virtual void DestroySeqList();
  void AddSeqInList(int32_t ItemNo);
  void DeleteSeqFromList(TCustomQLItemInfo* Item, bool Clearing);
  // The nearest sequence item at or before ItemNo (inside the items' documents that share
  // the list too); null when none.
  TQLSeqItemInfo* FindPrevSeqItem(int32_t ItemNo);

  // The list marker that begins a paragraph. Setting it on the paragraph of AItemNo (or,
  // for an index outside the items, on a new paragraph at the end in AParaNo, -1: the last
  // item's style) changes the marker there or puts a new one before the paragraph's first
  // item; answers the marker's index, -1 for a paragraph that begins with a full-width item.
  int32_t SetListMarkerInfo(int32_t AItemNo, int32_t AListNo, int32_t AListLevel,
                            int32_t AStartFrom, int32_t AParaNo, bool AUseStartFrom);
  // Deletes the marker that begins ItemNo's paragraph; the item after it starts the
  // paragraph (and takes the marker's page break).
  void RemoveListMarker(int32_t ItemNo);
  // The marker that begins AItemNo's paragraph: its values and index; -1, the outputs left
  // alone, when there is none.
  int32_t GetListMarkerInfo(int32_t AItemNo, int32_t& AListNo, int32_t& AListLevel,
                            int32_t& AStartFrom, bool& AUseStartFrom);
  // Whether the items are another document's (printable copies).
  virtual bool ShareItems() const { return false; }
  // A document whose ShareItems is true clears itself and shows Source's items from then on
  // (it never frees them); any other document is left alone. Source must outlive the use.
  void ShareItemsFrom(TCustomQLData& Source);
  // Shows Source's item list without any check or clearing, until the caller gives the
  // document its own list back (null Source). While it shows another list, clearing and
  // deleting leave the items alone.
  void AssignItemsFrom(TCustomQLData* Source);
  // Whether the item list shown is another document's.
  bool ItemsShared() const { return ShareItems() || FItems != FOwnItems.get(); }
  // Tells every item that it moves into QLData (Safe: not while QLData is cleared); an item
  // may change its text, which is stored back.
  void Inserting(TCustomQLData* QLData, bool Safe);

  // Settings and hooks answered by the document at the top of the tree (the viewer's own
  // document overrides them); every other document asks up the tree.
  // The viewer's options, the options of native-format saving and loading and of RTF
  // saving, and the warnings of the last native-format read, asked of (and set on) the root.
  // A root without a viewer has none, and setting them there does nothing.
  virtual TQLOptions GetOptions();
  virtual void SetOptions(TQLOptions Value);
  virtual TQLFOptions GetQLFOptions();
  virtual void SetQLFOptions(TQLFOptions Value);
  virtual TQLRTFOptions GetRTFOptions();
  virtual void SetRTFOptions(TQLRTFOptions Value);
  virtual TQLFWarnings GetQLFWarnings();
  virtual void SetQLFWarnings(TQLFWarnings Value);
  // The text shown for a note reference, asked of the absolute root ("?" without a viewer).
  virtual std::u16string GetNoteText();
  // Lines wrap at the document's width (true unless the top answers otherwise).
  virtual bool GetWordWrap();
  // The most characters the document may hold; 0 is no limit.
  virtual int32_t GetMaxLength();
  // The target of hypertext jump Id: none in the base.
  virtual std::u16string GetURL(int32_t /*Id*/) { return {}; }
  // The window that inserted controls take as their parent (none without a viewer).
  virtual TQLWindowControl* GetParentControl();
  // The item of the parent document holding this one and where in it; -1 and none in the
  // base. The caller owns Location.
  virtual void GetParentInfo(int32_t& ParentItemNo, TQLStoreSubQLData*& Location) {
    ParentItemNo = -1;
    Location = nullptr;
  }
  // Text the application adds to the RTF, OOXML and HTML writers' output at Area (its own
  // numbering of the places), for item Obj (null: the document) and two indexes.
  virtual std::string GetExtraRTFCode(int32_t Area, TCustomQLItemInfo* Obj, int32_t Index1,
                                      int32_t Index2, bool InStyleSheet);
  virtual std::string GetExtraDocXCode(int32_t Area, TCustomQLItemInfo* Obj, int32_t Index1,
                                       int32_t Index2);
  virtual std::string GetExtraHTMLCode(int32_t Area, bool CSSVersion);
  // The document's own property list (name=value lines) when it keeps one; none in the base.
  // Clear empties it.
  virtual std::vector<std::u16string>* GetDocProperties() { return nullptr; }
  // An item enters or leaves the document: reported to the absolute root, which tells the
  // application (nothing in the base).
  virtual void ItemAction(TQLItemAction Action, TCustomQLItemInfo* Item, std::string& Text,
                          TCustomQLData* QLData);
  // The control of a control item: the absolute root's ControlAction2 hears of it.
  void ControlAction(TQLControlAction Action, int32_t ItemNo, TCustomQLItemInfo* Item);
  virtual void ControlAction2(TCustomQLData* /*QLData*/, TQLControlAction /*Action*/,
                              int32_t /*ItemNo*/, TQLWindowControl*& /*Control*/) {}
  // Thumbnails of the document tree's pictures, kept by the absolute root (made on first
  // use).
  virtual TQLThumbnailCache* GetThumbnailCache();
  // The document's background picture drops its thumbnail: nothing in the base.
  virtual void FreeBackgroundThumbnail() {}
  // Whether pictures of this document may be animated (formatted documents decide).
  virtual bool AllowAnimation() { return false; }
  virtual bool PageBreaksAllowed() const { return true; }

  int32_t ItemCount() const { return FItems->Count(); }
  TCustomQLItemInfo* GetItem(int32_t ItemNo) const { return FItems->GetItemObject(ItemNo); }
  int32_t GetItemNo(const TCustomQLItemInfo* Item) const { return FItems->IndexOfObject(Item); }
  TQLItemList& Items() { return *FItems; }
  void AdjustInItemsRange(int32_t& ItemNo) const;

  // Appending. The document takes the item. ParaNo -1 continues the current line; another
  // number starts a paragraph in that style (or a line break when the add-paragraph mode is
  // off).
  void AddItemR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item, bool AdjustPara);
  void AddItemAsIsR(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item);
  void AddItem(const std::u16string& Text, std::unique_ptr<TCustomQLItemInfo> Item);
  void AddNLRTag(const std::string& S, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag);
  void AddNLR(const std::string& S, int32_t StyleNo, int32_t ParaNo) {
    AddNLRTag(S, StyleNo, ParaNo, u"");
  }
  // UTF-16 text as bytes, low byte first (odd lengths raise EQuilletError).
  void AddNLWTagRaw(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                    const std::u16string& Tag);
  void AddNLWTag(const std::u16string& S, int32_t StyleNo, int32_t ParaNo,
                 const std::u16string& Tag);
  void AddNL(const std::u16string& S, int32_t StyleNo, int32_t ParaNo) {
    AddNLWTag(S, StyleNo, ParaNo, u"");
  }
  // 8-bit text in the code page of the style.
  void AddNLATag(const std::string& S, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag);
  // Like AddNLRTag and AddNLATag, but tabs stay in the text.
  void AddNLRTagNoTabs(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                       const std::u16string& Tag);
  void AddNLATagNoTabs(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                       const std::u16string& Tag);

  // Blocks of text of many lines: line ends start paragraphs in OtherParaNo (FirstParaNo for
  // the first piece, -1 continues the current line), FF breaks the page, TAB becomes a tab
  // item when the sheet's SpacesInTab is 0 or less. The 8-bit forms return false when adding
  // failed; the add-paragraph mode is restored in every case.
  bool AddTextNLR(const std::string& S, int32_t StyleNo, int32_t FirstParaNo, int32_t OtherParaNo,
                  const std::u16string& Tag) {
    return AddTextNLCore(S, StyleNo, FirstParaNo, OtherParaNo, false, false, 0, Tag);
  }
  bool AddTextNLA(const std::string& S, int32_t StyleNo, int32_t FirstParaNo, int32_t OtherParaNo,
                  const std::u16string& Tag) {
    return AddTextNLCore(S, StyleNo, FirstParaNo, OtherParaNo, false, true, 0, Tag);
  }
  // Every line after the first becomes a line break inside one paragraph.
  bool AddTextBlockNLA(const std::string& S, int32_t StyleNo, int32_t ParaNo,
                       const std::u16string& Tag) {
    return AddTextNLCore(S, StyleNo, ParaNo, ParaNo, true, true, 0, Tag);
  }
  // UTF-16 text; also VT and U+2028 (line breaks) and U+2029 (paragraphs). A byte-order mark
  // is honoured. Odd byte counts raise EQuilletError "Can't perform Unicode operation".
  void AddTextNLWRaw(const std::string& S, int32_t StyleNo, int32_t FirstParaNo,
                     int32_t OtherParaNo, bool DefAsSingleParagraph);
  void AddTextNLW(const std::u16string& S, int32_t StyleNo, int32_t FirstParaNo,
                  int32_t OtherParaNo, bool DefAsSingleParagraph);
  void AddTextNL(const std::u16string& S, int32_t StyleNo, int32_t FirstParaNo, int32_t OtherParaNo,
                 const std::u16string& /*Tag*/) {
    AddTextNLW(S, StyleNo, FirstParaNo, OtherParaNo, false);
  }
  // Plain-text files: 8-bit text in CodePage (0: the style's own), NUL bytes read as "?".
  bool LoadText(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                bool AsSingleParagraph, uint32_t CodePage);
  bool LoadTextFromStream(TStream& Stream, int32_t StyleNo, int32_t ParaNo, bool AsSingleParagraph,
                          uint32_t CodePage);
  // UTF-16 files. LoadTextW lets a file that cannot be opened raise its error.
  bool LoadTextW(const std::string& FileName, int32_t StyleNo, int32_t ParaNo,
                 bool DefAsSingleParagraph);
  bool LoadTextFromStreamW(TStream& Stream, int32_t StyleNo, int32_t ParaNo,
                           bool DefAsSingleParagraph);

  // RTF: the document's reader properties read the file after the last item; the runs of the
  // new part are then merged with MassSimpleConcate. rtf_ec_Assertion without reader
  // properties.
  TQLRTFErrorCode LoadRTF(const std::string& FileName);
  TQLRTFErrorCode LoadRTFFromStream(TStream& Stream);
  // Joins adjacent compatible text items of the range (and inside the items' sub-documents)
  // in one pass over the list, and drops empty text items that continue a line.
  void MassSimpleConcate(int32_t FirstItemNo, int32_t LastItemNo);
  void MassSimpleConcateAll() { MassSimpleConcate(0, ItemCount() - 1); }
  bool CanMergeAdjacentItems(int32_t ItemNo, TCustomQLItemInfo* Item1, TCustomQLItemInfo* Item2,
                             bool IgnoreParaBreaks, bool AllowNonText);
  void MergeAdjacentItems(int32_t ItemNo, TCustomQLItemInfo* Item1, TCustomQLItemInfo* Item2);

  // Tabs of an item text become spaces when the sheet asks for them (SpacesInTab > 0).
  std::string ReplaceTabs(const std::string& S, bool Unicode);

  // Non-text items appended as paragraphs of ParaNo (-1: continuing the line); Name becomes
  // the item's text. An image of the application's image list (not owned), with a hover
  // image for the hyperlinked kind, and a control, which the item owns.
  void AddBulletExTag(const std::string& Name, int32_t ImageIndex, TImageList* ImageList,
                      int32_t ParaNo, const std::u16string& Tag);
  void AddHotspotExTag(const std::string& Name, int32_t ImageIndex, int32_t HotImageIndex,
                       TImageList* ImageList, int32_t ParaNo, const std::u16string& Tag);
  void AddControlExTag(const std::string& Name, std::unique_ptr<TQLWindowControl> Control,
                       int32_t ParaNo, TQLVAlign VAlign, const std::u16string& Tag);

  void SetAddParagraphMode(bool AllowNewPara) { FAllowNewPara = AllowNewPara; }
  bool GetAddParagraphMode() const { return FAllowNewPara; }
  // The pending checkpoint that the next appended item takes; when one is pending already,
  // nothing changes. Returns the checkpoint's number.
  int32_t AddNamedCheckpointExTag(const std::u16string& Name, bool RaiseEvent,
                                  const std::u16string& Tag);

  // Checkpoints: the chain of attached ones in item order, then the pending one.
  TQLCPInfo* GetItemCheckpoint(int32_t ItemNo) const { return GetItem(ItemNo)->Checkpoint; }
  // Changes the item's checkpoint, giving it one in its place in the chain when it has none.
  void SetCheckpointInfo(int32_t ItemNo, const std::u16string& ATag, const std::u16string& AName,
                         bool ARaiseEvent);
  bool RemoveCheckpoint(int32_t ItemNo);
  TQLCPInfo* GetFirstCheckpoint() const { return FirstCP ? FirstCP : NotAddedCP; }
  TQLCPInfo* GetLastCheckpoint() const { return NotAddedCP ? NotAddedCP : LastCP; }
  TQLCPInfo* GetNextCheckpoint(const TQLCPInfo* CP) const;
  TQLCPInfo* GetPrevCheckpoint(const TQLCPInfo* CP) const;
  TQLCPInfo* FindCheckpointByName(const std::u16string& Name) const;
  TQLCPInfo* FindCheckpointByTag(const std::u16string& Tag) const;
  // Raises EQuilletError "Invalid checkpoint index - N" outside 0 .. CPCount - 1.
  TQLCPInfo* GetCheckpointByNo(int32_t No) const;
  // -1 for the pending checkpoint.
  int32_t GetCheckpointItemNo(const TQLCPInfo* CP) const;
  // Raises EQuilletError "Invalid checkpoint data" for a checkpoint of another document.
  int32_t GetCheckpointNo(const TQLCPInfo* CP) const;

  // Calls Proc for every item, then enters the item's sub-documents; Proc clears Continue to
  // stop. The result is the last value of Continue (true for an empty document).
  using TQLEnumItemsProc =
      std::function<void(TCustomQLData& Data, int32_t ItemNo, int32_t& UserData1,
                         const std::u16string& UserData2, bool& Continue)>;
  bool EnumItems(const TQLEnumItemsProc& Proc, int32_t& UserData1, const std::u16string& UserData2);

  // Progress of long operations, reported through the absolute root.
  virtual bool IsAssignedOnProgress();
  virtual void DoProgress(int Operation, int Stage, int PercentDone);
  bool SaveProgressInit(int& Progress, int32_t Max, int Operation);
  void SaveProgressRun(int& Progress, int32_t Position, int32_t Max, int Operation);
  void SaveProgressDone(int Operation) { DoProgress(Operation, 2, 0); }

  // Paragraphs.
  bool IsParaStart(int32_t ItemNo) const { return GetItem(ItemNo)->ParaStart(false); }
  bool IsFromNewLine(int32_t ItemNo) const { return !GetItem(ItemNo)->GetSameAsPrev(); }
  int32_t GetFirstParaItem(int32_t ItemNo) const;
  int32_t GetFirstParaSectionItem(int32_t ItemNo) const;
  void ExpandToPara(int32_t ItemNo1, int32_t ItemNo2, int32_t& FirstItemNo,
                    int32_t& LastItemNo) const;
  void ExpandToParaSection(int32_t ItemNo1, int32_t ItemNo2, int32_t& FirstItemNo,
                           int32_t& LastItemNo) const;
  int32_t GetItemPara(int32_t ItemNo) const { return GetItem(ItemNo)->ParaNo; }
  // Raise EQuilletError "Item index is out of bounds".
  bool HasPageBreakBefore(int32_t ItemNo) const;
  void SetPageBreakBefore(int32_t ItemNo, bool Value);
  void SetParagraphStyleToAll(int32_t ParaNo);
  void UnifyParaStyleOfPara(int32_t ItemNo);
  // The text style an item's text is in: MaxInt resolves to its paragraph's default, and the
  // result goes through the paragraph's style template. A changed mapping is written back
  // into the item (ModifyStyleNoByTemplate), unless the item uses the paragraph default.
  int32_t GetActualStyle(TCustomQLItemInfo& Item);
  virtual void ModifyStyleNoByTemplate(TCustomQLItemInfo& Item, int32_t NewStyleNo);

  // Item texts in the item's own form (raw), as Unicode and as 8-bit text. Indexes are the
  // caller's to check. SetItemTextR refuses an odd length for a Unicode item.
  const std::string& GetItemTextR(int32_t ItemNo) const { return GetItem(ItemNo)->ItemText; }
  void SetItemTextR(int32_t ItemNo, const std::string& S);
  std::u16string GetItemTextW(int32_t ItemNo) {
    return GetItemTextExW(ItemNo, GetItemTextR(ItemNo));
  }
  // SourceStr read as text in the item's form.
  std::u16string GetItemTextExW(int32_t ItemNo, const std::string& SourceStr);
  std::string GetItemTextA(int32_t ItemNo) {
    return GetItemTextExA(ItemNo, GetItemCodePage(ItemNo));
  }
  std::string GetItemTextExA(int32_t ItemNo, uint32_t CodePage);
  void SetItemTextW(int32_t ItemNo, const std::u16string& S) {
    SetItemTextR(ItemNo, GetTextInItemFormatW(ItemNo, S));
  }
  void SetItemTextA(int32_t ItemNo, const std::string& S) {
    SetItemTextR(ItemNo, GetTextInItemFormatA(ItemNo, S));
  }
  std::string GetTextInItemFormatW(int32_t ItemNo, const std::u16string& S);
  std::string GetTextInItemFormatA(int32_t ItemNo, const std::string& S);
  const std::u16string& GetItemTag(int32_t ItemNo) const { return GetItem(ItemNo)->Tag; }
  void SetItemTag(int32_t ItemNo, const std::u16string& ATag);
  // An item's numbered extra properties (false for an index outside the document or a
  // property the item does not have). A sequence's numbers are counted again after a change
  // of its start, restart or name (every name, from the sequence's place in the list), and
  // its shown text after a change of its number type or format string.
  bool SetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t Value);
  bool GetItemExtraIntPropertyEx(int32_t ItemNo, int32_t Prop, int32_t& Value);
  bool SetItemExtraStrPropertyEx(int32_t ItemNo, int32_t Prop, const std::u16string& Value);
  bool GetItemExtraStrPropertyEx(int32_t ItemNo, int32_t Prop, std::u16string& Value);
  TQLItemOptions GetItemOptions(int32_t ItemNo) const { return GetItem(ItemNo)->ItemOptions; }
  void SetGrouped(int32_t ItemNo, bool Grouped);

  // Actual styles.
  int32_t GetItemStyle(int32_t ItemNo) { return GetActualStyle(*GetItem(ItemNo)); }
  // For a non-text item, the actual style of its associated text style.
  int32_t GetActualTextStyle(TCustomQLItemInfo& Item);
  int32_t GetActualStyleEx(int32_t StyleNo, int32_t ParaNo);
  int32_t GetFirstTextStyleNo(bool OnlyWithEmptyTags);
  int32_t GetFirstParaStyleNo() const { return ItemCount() > 0 ? GetItem(0)->ParaNo : 0; }

  // Code pages and locales.
  uint32_t GetStyleCodePage(int32_t StyleNo);
  uint32_t GetItemCodePage(int32_t ItemNo);
  bool IsSymbolCharset(int32_t ItemNo);
  uint32_t GetStyleLocale(int32_t StyleNo);
  uint32_t GetDefaultCodePage();

  // Styles in use. GetOrAdd finds an equal style in the sheet or appends a copy (and then
  // tells AfterAddStyle).
  int32_t GetOrAddTextStyle(const TFontInfo& TextStyle);
  int32_t GetOrAddParaStyle(const TParaInfo& ParaStyle);
  virtual void AfterAddStyle(TCustomQLInfo& StyleInfo);
  virtual bool UseStyleTemplates() {
    return GetAbsoluteRootData() != this && GetAbsoluteRootData()->UseStyleTemplates();
  }
  // Asked of the absolute root; a root answers qlstimUseSourceFormatting unless it overrides
  // this (the viewer answers its setting).
  virtual TQLStyleTemplateInsertMode StyleTemplateInsertMode() {
    TCustomQLData* root = GetAbsoluteRootData();
    return root && root != this ? root->StyleTemplateInsertMode() : qlstimUseSourceFormatting;
  }
  // The style templates changed (a load read the file's); told to the absolute root, which
  // tells the viewer.
  virtual void DoStyleTemplatesChange() {
    TCustomQLData* root = GetAbsoluteRootData();
    if (root && root != this) root->DoStyleTemplatesChange();
  }
  // The page set-up and information of the document, asked of the root; a root without any
  // of its own answers none.
  virtual TQLDocParameters* GetDocParameters(bool AllowCreate) {
    TCustomQLData* root = GetRootData();
    return root && root != this ? root->GetDocParameters(AllowCreate) : nullptr;
  }
  // The text style an item of StyleNo shows in paragraph style ParaNo when templates are
  // used: the paragraph's template replaces what the text did not change by hand.
  int32_t GetStyleFromStyleTemplate(int32_t StyleNo, int32_t ParaNo);
  // Marks the styles the items use, and the styles those refer to; dangling references
  // become -1.
  virtual void MarkStylesInUse(TQLDeleteUnusedStylesData& Data);
  void DeleteMarkedStyles(TQLDeleteUnusedStylesData& Data);
  void DeleteUnusedStyles(bool TextStyles, bool ParaStyles, bool ListStyles);
  virtual void AfterDeleteStyles(TQLDeleteUnusedStylesData&) {}
  virtual void ChangeTextStyles(const TQLIntegerList* TextMapList, const TQLIntegerList* NewIndices,
                                TQLIntegerList* OldIndices, int32_t& Index);
  virtual void ChangeParagraphStyles(const TQLIntegerList* ParaMapList,
                                     const TQLIntegerList* NewIndices, TQLIntegerList* OldIndices,
                                     int32_t& Index);
  virtual void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Style, bool ConvertItems);

  // Deleting.
  virtual void Clear();
  virtual void DeleteItems(int32_t FirstItemNo, int32_t Count);
  void DeleteSection(const std::u16string& CpName);

  // Moving items between documents.
  void DrainFrom(TCustomQLData* Victim);
  void AppendFrom(TCustomQLData& Source);

  TQLStates State;
  TQLCPInfo* FirstCP = nullptr;
  TQLCPInfo* LastCP = nullptr;
  TQLCPInfo* NotAddedCP = nullptr;
  int32_t CPCount = 0;
  int32_t FirstParaListNo = -1, FirstParaLevel = -1;
  int32_t FirstJumpNo = 0;

 protected:
  // A document that keeps its own marker and sequence lists instead of its absolute
  // parent's (note bodies).
  virtual bool KeepsOwnLists() const { return false; }
  virtual void DestroyItem(TCustomQLItemInfo* Item, bool Clearing);
  void FreeItem(int32_t ItemNo, bool Clearing);

 private:
  void AdjustParaOfNewItem(TCustomQLItemInfo& Item);
  void AddNLRTagEx(const std::string& S, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag,
                   bool KeepTabs);
  void AddNLATagEx(const std::string& S, int32_t StyleNo, int32_t ParaNo, const std::u16string& Tag,
                   bool KeepTabs);
  bool AddTextNLCore(const std::string& S, int32_t StyleNo, int32_t FirstParaNo,
                     int32_t OtherParaNo, bool AsSingleParagraph, bool CodePageText,
                     uint32_t CodePage, const std::u16string& Tag);
  void AddTabItem(int32_t StyleNo, int32_t ParaNo);
  bool TabsAsItems();
  // The style the text of a new item will be in, for encoding decisions.
  bool NewTextIsUnicode(int32_t StyleNo, int32_t ParaNo);
  void LinkCheckpoint(TCustomQLItemInfo& Item);
  // Appends the item (told already that it is inserting) and tells it it was inserted.
  void AppendInserted(const std::string& Text, std::unique_ptr<TCustomQLItemInfo> Item);
  void UnlinkCheckpoint(TQLCPInfo* CP);

  // The list shown: the document's own, or another document's (ShareItemsFrom,
  // AssignItemsFrom).
  std::unique_ptr<TQLItemList> FOwnItems;
  TQLItemList* FItems = nullptr;
  std::unique_ptr<TQLThumbnailCache> FThumbnailCache;
  bool FAllowNewPara = true;
  std::unique_ptr<TQLMarkerList> FMarkers;
  std::unique_ptr<TQLSeqList> FSeqList;
};

}  // namespace vellumo::rtf
