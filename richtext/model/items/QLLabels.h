// Labels that show one string in one text style: numbered sequences, whose text is their
// counter in a sequence named by the document, and the page-number and page-count fields,
// whose text is known only when pages are drawn.
#pragma once

#include <string>

#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

class TCustomQLData;

class TQLLabelItemInfo : public TQLRectItemInfo {
 public:
  TQLLabelItemInfo() { StyleNo = qlsLabel; }
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLLabelItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;
  int32_t GetAssociatedTextStyleNo() const override { return TextStyleNo; }
  void SetAssociatedTextStyleNo(int32_t Value) override { TextStyleNo = Value; }
  void MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const override;
  void UpdateStyles(const TQLDeleteUnusedStylesData& Data) override;

  int32_t TextStyleNo = 0;
  std::u16string Text;
};

class TQLSeqItemInfo : public TQLLabelItemInfo {
 public:
  TQLSeqItemInfo() { StyleNo = qlsSequence; }
  // An empty name counts in the sequence "tquillet".
  TQLSeqItemInfo(const std::u16string& ASeqName, TQLSeqType ANumberType, int32_t ATextStyleNo,
                 int32_t AStartFrom, bool AReset);
  std::unique_ptr<TCustomQLItemInfo> NewOfSameClass() const override {
    return std::make_unique<TQLSeqItemInfo>();
  }
  void Assign(const TCustomQLItemInfo& Source) override;

  TQLSeqType NumberType = qlseqDecimal;
  int32_t Counter = 0;
  int32_t StartFrom = 0;
  bool Reset = false;
  std::u16string SeqName, FormatString;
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
