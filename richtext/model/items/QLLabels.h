// Labels that show one string in one text style: numbered sequences, whose text is their
// counter in a sequence named by the document, and the page-number and page-count fields,
// whose text is known only when pages are drawn.
#pragma once

#include <string>
#include <vector>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TCustomQLData;

// Where a label's text stands in a box wider than the text.
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

// The numbered extra properties of labels, sequences and page fields (beyond the named ones
// of every item).
enum : int32_t {
  qlepLabelProtectTextStyleNo = 200,
  qlepLabelRemoveInternalLeading = 201,
  qlepLabelCursor = 202,
  qlepLabelMinWidth = 203,
  qlepLabelAlignment = 204,
  qlepSeqStartFrom = 300,
  qlepSeqReset = 301,
  qlepSeqNumberType = 302,
  qlepPageNumberType = 600,
};
enum : int32_t {
  qlespLabelText = 200,
  qlespSeqName = 300,
  qlespSeqFormatString = 301,
};

class TQLLabelItemInfo : public TQLRectItemInfo {
 public:
  TQLLabelItemInfo() { StyleNo = qlsLabel; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLLabelItemInfo>();
  }
  // Text style, text, protection, minimum width, alignment and cursor, then the rectangle.
  void Assign(const TCustomQLItemInfo& Source) override;
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;
  // A protected label keeps its text style when a style is applied over it.
  bool GetBoolValue(TQLItemBoolProperty Prop) const override;
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  bool SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value) override;
  bool GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const override;
  // The minimum width follows the style sheet's units with the rectangle's lengths.
  void ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet, bool Recursive) override;
  int16_t GetMouseCursor() const override { return Cursor; }

  int32_t TextStyleNo = 0;
  std::u16string Text;
  // The least width of the label's box, in the style sheet's units (0: the text's width),
  // and where the text stands in a wider box.
  TQLStyleLength MinWidth = 0;
  TAlignment Alignment = taLeftJustify;
  bool ProtectTextStyleNo = false;
  // The label's height leaves out the font's internal leading, and the text moves up by it.
  bool RemoveInternalLeading = false;
  // The mouse cursor over the label (0: the document's).
  int16_t Cursor = 0;
};

class TQLSeqList;

class TQLSeqItemInfo : public TQLLabelItemInfo {
 public:
  TQLSeqItemInfo() { StyleNo = qlsSequence; }
  // An item destroyed while still listed leaves its list.
  ~TQLSeqItemInfo() override;
  // An empty name counts in the sequence "tquillet".
  TQLSeqItemInfo(const std::u16string& ASeqName, TQLSeqType ANumberType, int32_t ATextStyleNo,
                 int32_t AStartFrom, bool AReset);
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLSeqItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;
  // Start, restart, number type, name and format string by number; the text is the
  // sequence's own and cannot be set.
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  bool SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value) override;
  bool GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const override;

  // The item's place in List: the cached one when it still holds, else found and cached; -1
  // without a list or when absent.
  int32_t GetIndexInList(const TQLSeqList* List) const;
  // The shown text of ACounter: the number in NumberType, put into FormatString when there is
  // one (a format string that cannot take the number shows the bare number).
  std::u16string GetDisplayString(int32_t ACounter) const;
  // Text := the shown text of Counter.
  void CalcDisplayString() { Text = GetDisplayString(Counter); }

  TQLSeqType NumberType = qlseqDecimal;
  int32_t Counter = 0;
  int32_t StartFrom = 0;
  bool Reset = false;
  std::u16string SeqName, FormatString;
  mutable int32_t FCachedIndexInList = -1;
  // The list that holds the item; null when none. Kept by the list.
  TQLSeqList* FInList = nullptr;
};

// The sequence items of a document tree in document order; the documents' items own them.
// Inserting and deleting keep the cached places of the items after the change exact.
class TQLSeqList {
 public:
  TQLSeqList() = default;
  TQLSeqList(const TQLSeqList&) = delete;
  TQLSeqList& operator=(const TQLSeqList&) = delete;
  // The items still listed forget the list.
  ~TQLSeqList();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TQLSeqItemInfo* operator[](int32_t I) const { return FItems[static_cast<size_t>(I)]; }
  int32_t IndexOf(const TQLSeqItemInfo* Item) const;
  void Delete(int32_t Index);
  // Puts InsertMe right after AfterMe (first when AfterMe is null, last when AfterMe is not
  // in the list) and answers its index.
  int32_t InsertAfter(TQLSeqItemInfo* InsertMe, TQLSeqItemInfo* AfterMe);
  // Numbers the items from StartFrom on: an item that restarts takes its start value, any
  // other the number of the nearest earlier item of its name plus one (1 for the first).
  // Names compare without regard to case. Without ForAllNames only the items of the name
  // found at StartFrom are touched. Each numbered item's text is computed anew.
  void RecalcCounters(int32_t StartFrom, bool ForAllNames);
  // Every item's text computed anew from its counter.
  void RecalcDisplayStrings();

 private:
  std::vector<TQLSeqItemInfo*> FItems;
};

enum TQLPageNumberType : uint8_t {
  qlpntDefault,
  qlpntDecimal,
  qlpntDecimalDash,
  qlpntLowerAlpha,
  qlpntUpperAlpha,
  qlpntLowerRoman,
  qlpntUpperRoman
};

class TCustomQLPageNumberItemInfo : public TQLLabelItemInfo {
 public:
  void Assign(const TCustomQLItemInfo& Source) override;
  bool GetBoolValue(TQLItemBoolProperty Prop) const override {
    return Prop == qlbpIsPrintField || TQLLabelItemInfo::GetBoolValue(Prop);
  }
  // The number type by number.
  bool SetExtraIntPropertyEx(int32_t Prop, int32_t Value) override;
  bool GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const override;
  TQLPageNumberType NumberType = qlpntDefault;
  bool AlwaysUseText = false;
};

class TQLPageNumberItemInfo : public TCustomQLPageNumberItemInfo {
 public:
  TQLPageNumberItemInfo() {
    StyleNo = qlsPageNumber;
    Text = u"{p}";
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLPageNumberItemInfo>();
  }
};

class TQLPageCountItemInfo : public TCustomQLPageNumberItemInfo {
 public:
  TQLPageCountItemInfo() {
    StyleNo = qlsPageCount;
    Text = u"{P}";
  }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLPageCountItemInfo>();
  }
};

// The text of a counter in a sequence's numbering.
std::u16string QLGetSeqCounterText(int32_t Value, TQLSeqType Type);

// The text of page number N in a page field's numbering.
std::u16string QLGetPageNumberText(int32_t N, TQLPageNumberType Type);

class TQLStyle;

// Items shown as one string in one text style and laid out as one unbreakable box: labels,
// sequences, page fields, footnotes, endnotes and note references. False for any other item.
// Measuring gives the string that stands for the item while lines are made: a page field,
// whose number is known only on its page, measures a typical number, and so does a footnote
// numbered afresh on every page (Sheet may be null: the item's own text then). Otherwise the
// item's own text.
bool QLGetLabelText(const TCustomQLItemInfo& Item, const TQLStyle* Sheet, bool Measuring,
                    std::u16string& Text, int32_t& TextStyleNo);

}  // namespace vellumo::rtf
