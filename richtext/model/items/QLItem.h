// Items of a rich-text document: the base every item derives from, the text item, the item
// list, checkpoints, and the bookkeeping of one pass that deletes unused styles. An item's
// StyleNo is a text style index (or MaxInt: its paragraph's default text style) for text
// items and a negative type number for every other kind.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/model/documents/QLClasses.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo {
class TCanvas;
}

namespace vellumo::rtf {

class TQLStyle;
class TCustomQLData;

constexpr int32_t kQLDefaultParaTextStyle = INT32_MAX;  // StyleNo of text in its paragraph's style

// Item type numbers of the non-text items.
enum : int32_t {
  qlsBreak = -1,
  qlsPicture = -3,
  qlsHotspot = -4,
  qlsComponent = -5,
  qlsBullet = -6,
  qlsHotPicture = -10,
  qlsListMarker = -11,
  qlsTab = -12,
  qlsTable = -60,
  qlsLabel = -200,
  qlsSequence = -202,
  qlsFootnote = -203,
  qlsEndnote = -204,
  qlsNoteReference = -205,
  qlsSidenote = -206,
  qlsTextBox = -207,
  qlsPageNumber = -208,
  qlsPageCount = -209,
};

enum TQLItemOption : uint8_t {
  qlioSameAsPrev,
  qlioPageBreakBefore,
  qlioBR,
  qlioUnicode,
  qlioClearLeft,
  qlioClearRight,
  qlioGroupWithNext
};
using TQLItemOptions = TQLSet<TQLItemOption>;
enum TQLItemState : uint8_t { qlisSpellChecked };
using TQLItemStates = TQLSet<TQLItemState>;

enum TQLItemBoolProperty : uint8_t {
  qlbpIgnorePara,
  qlbpFullWidth,
  qlbpValid,
  qlbpRequiresQLFLines,
  qlbpDrawingChangesFont,
  qlbpCanSaveUnicode,
  qlbpAlwaysInText,
  qlbpImmediateControlOwner,
  qlbpResizable,
  qlbpResizeHandlesOutside,
  qlbpHasSubQLData,
  qlbpClickSelect,
  qlbpNoHTML_P,
  qlbpSwitchToAssStyleNo,
  qlbpFloating,
  qlbpKeepWithPrior,
  qlbpDocXInRun,
  qlbpDocXOnlyBeforeAfter,
  qlbpPlaceholder,
  qlbpIsNote,
  qlbpIsPrintField
};
enum TQLItemBoolPropertyEx : uint8_t {
  qlbpDisplayActiveState,
  qlbpPrintToBMP,
  qlbpPrintToBMPIfNoMetafiles,
  qlbpJump,
  qlbpAllowsFocus,
  qlbpHotColdJump,
  qlbpXORFocus,
  qlbpActualPrintSize,
  qlbpHasPrintingWidth
};

enum TQLExtraItemProperty : uint8_t {
  qlepUnknown,
  qlepVShift,
  qlepVShiftAbs,
  qlepImageWidth,
  qlepImageHeight,
  qlepTransparent,
  qlepTransparentMode,
  qlepTransparentColor,
  qlepMinHeightOnPage,
  qlepSpacing,
  qlepResizable,
  qlepDeleteProtect,
  qlepNoHTMLImageSize,
  qlepAnimationInterval,
  qlepVisible,
  qlepHidden,
  qlepShared,
  qlepBorderWidth,
  qlepColor,
  qlepBorderColor,
  qlepOuterHSpacing,
  qlepOuterVSpacing,
  qlepVAlign
};
enum TQLExtraItemStrProperty : uint8_t {
  qlespUnknown,
  qlespHint,
  qlespAlt,
  qlespImageFileName,
  qlespTag
};
// Names of the properties in native-format property lines ("" for the unknown ones).
extern const char* const kQLExtraItemPropertyNames[23];
extern const char* const kQLExtraItemStrPropertyNames[5];

enum TQLReformatType : uint8_t { qlrfNone, qlrfNormal, qlrfFull, qlrfDAZRepaint, qlrfDAZReformat };

class TCustomQLItemInfo;

// A named anchor attached to an item; the document keeps the chain.
class TQLCPInfo {
 public:
  // Copies name, event flag, tag and persistence (not the links).
  void Assign(const TQLCPInfo& Source);
  std::unique_ptr<TQLCPInfo> CreateCopy() const;

  std::u16string Name;
  TQLCPInfo* Next = nullptr;
  TQLCPInfo* Prev = nullptr;
  bool RaiseEvent = false;
  bool Persistent = false;
  TCustomQLItemInfo* ItemInfo = nullptr;
  int32_t ItemNo = -1;
  std::u16string Tag;
};

class TQLDeleteUnusedStylesData;

// A live-spelling mark over 1-based character positions of an item's text.
struct TQLWordPainter {
  int32_t StartOffs = 0, Length = 0;
  bool Misspelling = true;
};

class TCustomQLItemInfo {
 public:
  TCustomQLItemInfo() = default;
  virtual ~TCustomQLItemInfo() = default;
  TCustomQLItemInfo(const TCustomQLItemInfo&) = delete;
  TCustomQLItemInfo& operator=(const TCustomQLItemInfo&) = delete;

  // A new item of the same class: style, paragraph, options and hint (Assign), the tag and,
  // with CopyCheckpoint, a copy of the checkpoint. The text is not copied.
  std::unique_ptr<TCustomQLItemInfo> CreateCopy(bool CopyCheckpoint) const;
  virtual std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const = 0;
  // StyleNo only from an item of exactly this class; ParaNo, options and hint always.
  virtual void Assign(const TCustomQLItemInfo& Source);

  // Set when the item is put in a document's item list and never cleared: an item without
  // it stands in no document, which a document inside it (a table cell filled before the
  // table is placed) learns without a walk over the items.
  bool FInItemList = false;
  // Where the item was last found among its document's items: a hint, checked before use.
  int32_t FIndexHint = -1;

  virtual int32_t GetAssociatedTextStyleNo() const { return -1; }
  virtual void SetAssociatedTextStyleNo(int32_t) {}
  virtual bool GetBoolValue(TQLItemBoolProperty Prop) const;
  virtual bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const;
  virtual int32_t GetMinWidth(const TQLScreenAndDevice* Sad) const;
  // The least width the item needs in document Data, measured on Canvas: for text the widest
  // run that cannot be broken, for objects their own minimum; pixels of the device of Sad
  // (null: of Canvas). Without Canvas or Data the form above answers.
  virtual int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data);
  virtual int16_t GetHypertextCursor(const TQLStyle& Style) const;
  virtual TColor GetSubDocColor() const { return clNone; }
  virtual int32_t GetSoftPageBreakDY(int32_t Data) const { return Data; }

  virtual bool SetExtraIntProperty(TQLExtraItemProperty, int32_t) { return false; }
  virtual bool GetExtraIntProperty(TQLExtraItemProperty, int32_t&) const { return false; }
  // By number: the named properties, and numbers of a class's own beyond them.
  virtual bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value);
  virtual bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const;
  virtual bool SetExtraStrProperty(TQLExtraItemStrProperty Prop, const std::u16string& Value);
  virtual bool GetExtraStrProperty(TQLExtraItemStrProperty Prop, std::u16string& Value) const;
  virtual bool SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value);
  virtual bool GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const;
  virtual TQLReformatType GetExtraIntPropertyReformat(TQLExtraItemProperty) const {
    return qlrfNormal;
  }
  virtual TQLReformatType GetExtraStrPropertyReformat(TQLExtraItemStrProperty) const {
    return qlrfNone;
  }
  virtual bool SetExtraCustomProperty(const std::string&, const std::u16string&) { return false; }
  virtual int32_t CountExtraProperties() const { return Hint.empty() ? 0 : 1; }
  virtual void SaveExtraProperties(TStream& Stream) const;
  // One "name=value" line of the native format; a line without "=" is ignored.
  void ReadExtraPropertyLine(const std::string& S, bool UTF8Strings);

  virtual void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const;
  virtual void UpdateStyles(const TQLDeleteUnusedStylesData& Data);
  // Renumbering through a map (or the next entry of NewIndices); OldIndices collects the old
  // numbers. Index counts the items renumbered.
  virtual void ChangeTextStyles(const TQLIntegerList* TextMapList, const TQLIntegerList* NewIndices,
                                TQLIntegerList* OldIndices, int32_t& Index);
  virtual void ChangeParagraphStyles(const TQLIntegerList* ParaMapList,
                                     const TQLIntegerList* NewIndices, TQLIntegerList* OldIndices,
                                     int32_t& Index);
  virtual void ConvertToDifferentUnits(TQLStyleUnits, TQLStyle&, bool) {}
  // The item's sub-documents (note bodies, cells), first then next after Current; none in
  // the base.
  virtual TCustomQLData* GetSubQLData(TCustomQLData* /*Current*/) { return nullptr; }
  // Told by a document before the item enters its item list (Text is the text it will have
  // there and may be changed; Safe is false while the document is being cleared) and after it
  // entered at index ItemNo. The base reports both to the document's item-action hook (with
  // an empty text after insertion), and brings the item's animation up to date first.
  virtual void Inserting(TCustomQLData* QLData, std::string& Text, bool Safe);
  virtual void Inserted(TCustomQLData* QLData, int32_t ItemNo);
  // Starts, keeps or stops the item's animation for the document it is in: nothing in the
  // base; a picture asks the installed animation routine.
  virtual void UpdateAnimator(TCustomQLData* /*QLData*/) {}
  // A down-scaled copy of the item's picture kept for drawing on screen: none in the base.
  virtual bool HasThumbnail() const { return false; }
  virtual void FreeThumbnail() {}
  // The mouse cursor the item asks for while the mouse is over it; 0 leaves the choice to the
  // document.
  virtual int16_t GetMouseCursor() const { return 0; }
  // The item's own formatted state, saved after its first draw item: nothing for most items;
  // items that keep one write the Int32 marker -1 first and read what follows the marker.
  virtual void SaveFormattingToStream(TStream& /*Stream*/) const {}
  virtual void LoadFormattingFromStream(TStream& /*Stream*/) {}

  bool GetSameAsPrev() const { return ItemOptions.Has(qlioSameAsPrev); }
  void SetSameAsPrev(bool Value);
  bool GetBR() const { return ItemOptions.Has(qlioBR); }
  // Refused (cleared) for full-width items.
  void SetBR(bool Value);
  bool GetPageBreakBefore() const { return ItemOptions.Has(qlioPageBreakBefore); }
  void SetPageBreakBefore(bool Value);
  bool GetClearLeft() const { return ItemOptions.Has(qlioClearLeft); }
  void SetClearLeft(bool Value);
  bool GetClearRight() const { return ItemOptions.Has(qlioClearRight); }
  void SetClearRight(bool Value);
  void AssignParaProperties(const TCustomQLItemInfo& Source);
  bool CanBeBorderStart() const { return !GetSameAsPrev() && !GetBR(); }
  bool ParaStart(bool CountBR) const { return !GetSameAsPrev() && (CountBR || !GetBR()); }
  // StyleNo (or the associated text style); with a style sheet, MaxInt becomes the
  // paragraph style's default text style, or 0.
  int32_t GetActualTextStyleNo(const TQLStyle* Style) const;

  // Live-spelling marks.
  void ClearLiveSpellingResult();
  void ClearWordPainters(int32_t Index);
  void AddMisspelling(int32_t StartOffs, int32_t Length);
  bool GetMisspelling(int32_t Offs, int32_t& MisOffs, int32_t& MisLength) const;
  bool IsMisspelled(int32_t Index) const;
  bool ValidateMisspelledWord(const std::u16string& AItemText, const std::u16string& AWord);
  bool AdjustWordPaintersOnDelete(int32_t Index, int32_t Count);
  const std::vector<TQLWordPainter>* WordPaintList() const { return FWordPaintList.get(); }

  std::string ItemText;
  int32_t StyleNo = 0;
  int32_t ParaNo = 0;
  TQLItemOptions ItemOptions;
  TQLItemStates ItemState;
  TQLCPInfo* Checkpoint = nullptr;  // owned through the document
  int32_t JumpID = 0;
  std::u16string Tag;
  int32_t DrawItemNo = -1;
  std::u16string Hint;

 private:
  void DropEmptyPainters();
  std::unique_ptr<std::vector<TQLWordPainter>> FWordPaintList;
};

class TQLTextItemInfo : public TCustomQLItemInfo {
 public:
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLTextItemInfo>();
  }
  using TCustomQLItemInfo::GetMinWidth;
  int32_t GetMinWidth(const TQLScreenAndDevice* Sad, TCanvas* Canvas, TCustomQLData* Data) override;
  bool GetBoolValueEx(TQLItemBoolPropertyEx Prop, const TQLStyle* Style) const override;
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;
  // The rest of a native-format header line: an optional hint in double quotes.
  bool ReadQLFHeaderTail(const std::string& Tail, bool UTF8Strings);
};

// The items of one document in order. The list holds the items; the document decides when
// they are freed (it releases their checkpoints first).
class TQLItemList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raise EQLListError outside the list.
  TCustomQLItemInfo* GetItemObject(int32_t Index) const;
  void SetItemObject(int32_t Index, TCustomQLItemInfo* Item);
  const std::string& GetItemText(int32_t Index) const { return GetItemObject(Index)->ItemText; }
  void SetItemText(int32_t Index, const std::string& Text) {
    GetItemObject(Index)->ItemText = Text;
  }
  void AddObject(const std::string& ItemText, TCustomQLItemInfo* Item);
  void InsertObject(int32_t Index, const std::string& ItemText, TCustomQLItemInfo* Item);
  int32_t IndexOfObject(const TCustomQLItemInfo* Item) const;
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }
  // Removes every empty (null) slot in one pass, keeping the order.
  void Pack();

 private:
  std::vector<TCustomQLItemInfo*> FItems;
};

// One pass that deletes unused styles: which styles are used, and then how far each used
// style moves down.
class TQLDeleteUnusedStylesData {
 public:
  TQLDeleteUnusedStylesData(bool ATextStyles, bool AParaStyles, bool AListStyles)
      : TextStyles(ATextStyles), ParaStyles(AParaStyles), ListStyles(AListStyles) {}
  void Init(TQLStyle& Style);
  // Turns the used flags into shifts, frees the unused styles and renumbers the references
  // of the styles that stay.
  void ConvertFlagsToShifts(TQLStyle& Style);
  static void MarkUsed(TQLIntegerList& List, int32_t No) {
    if (No >= 0 && No < List.Count()) List.SetItem(No, 1);
  }
  // A style number after the deletion; numbers outside the list stay as they are.
  static int32_t Shifted(const TQLIntegerList& List, int32_t No) {
    return No >= 0 && No < List.Count() ? No + 1 - List[No] : No;
  }

  TQLIntegerList UsedTextStyles, UsedParaStyles, UsedListStyles;
  bool TextStyles, ParaStyles, ListStyles;
  bool Initialized = false;
  bool ConvertedToShifts = false;
};

// Native-format property lines ("name=value", ended by CR LF; strings in UTF-8 with CR and LF
// written as bytes 1 and 2).
void QLWriteItemIntPropertyLine(TStream& Stream, TQLExtraItemProperty Prop, int32_t Value);
void QLWriteItemPropertyLine(TStream& Stream, TQLExtraItemStrProperty Prop,
                             const std::u16string& Value);
void QLWriteCustomPropertyLine(TStream& Stream, const std::string& Name,
                               const std::u16string& Value);
void QLWriteCustomIntPropertyLine(TStream& Stream, const std::string& Name, int32_t Value);
std::u16string QLDecodePropertyValue(std::string Value, bool UTF8Strings);

}  // namespace vellumo::rtf
