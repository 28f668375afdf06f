#include "richtext/model/items/QLLabels.h"

#include <algorithm>
#include <unordered_map>

#include "platform/rtl/CharCase.h"
#include "platform/rtl/Format.h"
#include "richtext/model/items/QLListedItems.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

void TQLLabelItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* l = dynamic_cast<const TQLLabelItemInfo*>(&Source)) {
    TextStyleNo = l->TextStyleNo;
    Text = l->Text;
    ProtectTextStyleNo = l->ProtectTextStyleNo;
    MinWidth = l->MinWidth;
    Alignment = l->Alignment;
    Cursor = l->Cursor;
  }
  TQLRectItemInfo::Assign(Source);
}

bool TQLLabelItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  switch (Prop) {
    case qlbpDrawingChangesFont:
    case qlbpCanSaveUnicode:
    case qlbpAlwaysInText:
      return true;
    case qlbpSwitchToAssStyleNo:
      return !ProtectTextStyleNo;
    default:
      return TQLRectItemInfo::GetBoolValue(Prop);
  }
}

bool TQLLabelItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  switch (Prop) {
    case qlepLabelProtectTextStyleNo:
      ProtectTextStyleNo = Value != 0;
      return true;
    case qlepLabelRemoveInternalLeading:
      RemoveInternalLeading = Value != 0;
      return true;
    case qlepLabelCursor:
      Cursor = static_cast<int16_t>(Value);
      return true;
    case qlepLabelMinWidth:
      MinWidth = Value;
      return true;
    case qlepLabelAlignment:
      // Only the three placements there are.
      if (Value < taLeftJustify || Value > taCenter) return false;
      Alignment = static_cast<TAlignment>(Value);
      return true;
    default:
      return TQLRectItemInfo::SetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLLabelItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepLabelProtectTextStyleNo:
      Value = ProtectTextStyleNo ? 1 : 0;
      return true;
    case qlepLabelRemoveInternalLeading:
      Value = RemoveInternalLeading ? 1 : 0;
      return true;
    case qlepLabelCursor:
      Value = Cursor;
      return true;
    case qlepLabelMinWidth:
      Value = MinWidth;
      return true;
    case qlepLabelAlignment:
      Value = Alignment;
      return true;
    default:
      return TQLRectItemInfo::GetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLLabelItemInfo::SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value) {
  if (Prop == qlespLabelText) {
    Text = Value;
    return true;
  }
  return TQLRectItemInfo::SetExtraStrPropertyEx(Prop, Value);
}

bool TQLLabelItemInfo::GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const {
  if (Prop == qlespLabelText) {
    Value = Text;
    return true;
  }
  return TQLRectItemInfo::GetExtraStrPropertyEx(Prop, Value);
}

void TQLLabelItemInfo::ConvertToDifferentUnits(TQLStyleUnits NewUnits, TQLStyle& Sheet,
                                               bool Recursive) {
  TQLRectItemInfo::ConvertToDifferentUnits(NewUnits, Sheet, Recursive);
  MinWidth = Sheet.GetAsDifferentUnits(MinWidth, NewUnits);
}

void TQLLabelItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLRectItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, TextStyleNo);
}

void TQLLabelItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLRectItemInfo::UpdateStyles(Data);
  TextStyleNo = TQLDeleteUnusedStylesData::Shifted(Data.UsedTextStyles, TextStyleNo);
}

TQLSeqItemInfo::TQLSeqItemInfo(const std::u16string& ASeqName, TQLSeqType ANumberType,
                               int32_t ATextStyleNo, int32_t AStartFrom, bool AReset)
    : NumberType(ANumberType),
      StartFrom(AStartFrom),
      Reset(AReset),
      SeqName(ASeqName.empty() ? u"tquillet" : ASeqName) {
  StyleNo = qlsSequence;
  TextStyleNo = ATextStyleNo;
}

void TQLSeqItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* s = dynamic_cast<const TQLSeqItemInfo*>(&Source)) {
    NumberType = s->NumberType;
    StartFrom = s->StartFrom;
    Reset = s->Reset;
    SeqName = s->SeqName;
    FormatString = s->FormatString;
  }
  TQLLabelItemInfo::Assign(Source);
}

bool TQLSeqItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  switch (Prop) {
    case qlepSeqStartFrom:
      StartFrom = Value;
      return true;
    case qlepSeqReset:
      Reset = Value != 0;
      return true;
    case qlepSeqNumberType:
      NumberType = static_cast<TQLSeqType>(Value & 0x7F);
      return true;
    default:
      return TQLLabelItemInfo::SetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLSeqItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  switch (Prop) {
    case qlepSeqStartFrom:
      Value = StartFrom;
      return true;
    case qlepSeqReset:
      Value = Reset ? 1 : 0;
      return true;
    case qlepSeqNumberType:
      Value = NumberType & 0x7F;
      return true;
    default:
      return TQLLabelItemInfo::GetExtraIntPropertyEx(Prop, Value);
  }
}

bool TQLSeqItemInfo::SetExtraStrPropertyEx(int32_t Prop, const std::u16string& Value) {
  switch (Prop) {
    case qlespLabelText:
      return false;  // the counter's text is the sequence's own
    case qlespSeqName:
      SeqName = Value;
      return true;
    case qlespSeqFormatString:
      FormatString = Value;
      return true;
    default:
      return TQLLabelItemInfo::SetExtraStrPropertyEx(Prop, Value);
  }
}

bool TQLSeqItemInfo::GetExtraStrPropertyEx(int32_t Prop, std::u16string& Value) const {
  switch (Prop) {
    case qlespSeqName:
      Value = SeqName;
      return true;
    case qlespSeqFormatString:
      Value = FormatString;
      return true;
    default:
      return TQLLabelItemInfo::GetExtraStrPropertyEx(Prop, Value);
  }
}

int32_t TQLSeqItemInfo::GetIndexInList(const TQLSeqList* List) const {
  return QLListedIndex(*this, List);
}

std::u16string TQLSeqItemInfo::GetDisplayString(int32_t ACounter) const {
  std::u16string number = QLGetSeqCounterText(ACounter, NumberType);
  if (FormatString.empty()) return number;
  try {
    return Format(FormatString, {TFormatArg(number)});
  } catch (const Exception&) {
    return number;
  }
}

int32_t TQLSeqList::IndexOf(const TQLSeqItemInfo* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int32_t>(it - FItems.begin());
}

TQLSeqItemInfo::~TQLSeqItemInfo() {
  if (FInList) {
    const int32_t i = GetIndexInList(FInList);
    if (i >= 0) FInList->Delete(i);
  }
}

TQLSeqList::~TQLSeqList() {
  for (TQLSeqItemInfo* item : FItems) item->FInList = nullptr;
}

void TQLSeqList::Delete(int32_t Index) {
  FItems[static_cast<size_t>(Index)]->FInList = nullptr;
  FItems.erase(FItems.begin() + Index);
  for (int32_t i = Index; i < Count(); ++i) FItems[static_cast<size_t>(i)]->FCachedIndexInList = i;
}

int32_t TQLSeqList::InsertAfter(TQLSeqItemInfo* InsertMe, TQLSeqItemInfo* AfterMe) {
  return QLInsertListedAfter(*this, FItems, InsertMe, AfterMe);
}

void TQLSeqList::RecalcCounters(int32_t StartFrom, bool ForAllNames) {
  if (StartFrom < 0 || StartFrom >= Count()) return;
  std::u16string name = WideUpperCase((*this)[StartFrom]->SeqName);
  // The upper-cased names, made once per item the walk reaches (an item added at the end
  // reaches only back to its name's previous item).
  std::unordered_map<int32_t, std::u16string> names;
  auto nameOf = [&](int32_t i) -> const std::u16string& {
    auto [it, fresh] = names.try_emplace(i);
    if (fresh) it->second = WideUpperCase((*this)[i]->SeqName);
    return it->second;
  };
  for (int32_t i = StartFrom; i < Count(); ++i) {
    TQLSeqItemInfo* item = (*this)[i];
    item->FCachedIndexInList = i;
    if (ForAllNames)
      name = nameOf(i);
    else if (nameOf(i) != name)
      continue;
    if (item->Reset) {
      item->Counter = item->StartFrom;
    } else {
      item->Counter = 1;
      for (int32_t j = i - 1; j >= 0; --j)
        if (nameOf(j) == name) {
          item->Counter = (*this)[j]->Counter + 1;
          break;
        }
    }
    item->CalcDisplayString();
  }
}

void TQLSeqList::RecalcDisplayStrings() {
  for (TQLSeqItemInfo* item : FItems) item->CalcDisplayString();
}

void TCustomQLPageNumberItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* p = dynamic_cast<const TCustomQLPageNumberItemInfo*>(&Source)) {
    NumberType = p->NumberType;
    AlwaysUseText = p->AlwaysUseText;
  }
  TQLLabelItemInfo::Assign(Source);
}

bool TCustomQLPageNumberItemInfo::SetExtraIntPropertyEx(int32_t Prop, int32_t Value) {
  if (Prop != qlepPageNumberType) return TQLLabelItemInfo::SetExtraIntPropertyEx(Prop, Value);
  if (Value < qlpntDefault || Value > qlpntUpperRoman) return false;
  NumberType = static_cast<TQLPageNumberType>(Value);
  return true;
}

bool TCustomQLPageNumberItemInfo::GetExtraIntPropertyEx(int32_t Prop, int32_t& Value) const {
  if (Prop != qlepPageNumberType) return TQLLabelItemInfo::GetExtraIntPropertyEx(Prop, Value);
  Value = NumberType;
  return true;
}

std::u16string QLGetSeqCounterText(int32_t Value, TQLSeqType Type) {
  static const TQLListType types[] = {qllstDecimal, qllstLowerAlpha, qllstUpperAlpha,
                                      qllstLowerRoman, qllstUpperRoman};
  return QLGetCounterText(Value, types[Type <= qlseqUpperRoman ? Type : 0]);
}

std::u16string QLGetPageNumberText(int32_t N, TQLPageNumberType Type) {
  switch (Type) {
    case qlpntDefault:
    case qlpntDecimal:
      return QLGetCounterText(N, qllstDecimal);
    case qlpntDecimalDash:
      return u"- " + QLGetCounterText(N, qllstDecimal) + u" -";
    case qlpntLowerAlpha:
      return QLGetSeqCounterText(N, qlseqLowerAlpha);
    case qlpntUpperAlpha:
      return QLGetSeqCounterText(N, qlseqUpperAlpha);
    case qlpntLowerRoman:
      return QLGetSeqCounterText(N, qlseqLowerRoman);
    case qlpntUpperRoman:
      return QLGetSeqCounterText(N, qlseqUpperRoman);
  }
  return u"";
}

bool QLGetLabelText(const TCustomQLItemInfo& Item, const TQLStyle* Sheet, bool Measuring,
                    std::u16string& Text, int32_t& TextStyleNo) {
  if (auto* Field = dynamic_cast<const TCustomQLPageNumberItemInfo*>(&Item)) {
    TextStyleNo = Field->TextStyleNo;
    if (!Measuring || Field->AlwaysUseText)
      Text = Field->Text;
    else if (Field->StyleNo == qlsPageCount)
      Text = u"00";
    else
      Text = QLGetPageNumberText(14, Field->NumberType);
    return true;
  }
  if (auto* Label = dynamic_cast<const TQLLabelItemInfo*>(&Item)) {
    TextStyleNo = Label->TextStyleNo;
    Text = Label->Text;
    return true;
  }
  if (auto* Note = dynamic_cast<const TCustomQLNoteItemInfo*>(&Item)) {
    TextStyleNo = Note->TextStyleNo;
    Text = Note->Text;
    if (Measuring && Sheet && Sheet->FootnotePageReset && Note->StyleNo == qlsFootnote &&
        Note->FormatString.empty())
      Text = QLGetSeqCounterText(4, Sheet->FootnoteNumbering);
    return true;
  }
  if (auto* Ref = dynamic_cast<const TQLNoteReferenceItemInfo*>(&Item)) {
    TextStyleNo = Ref->TextStyleNo;
    Text = Ref->Text;
    return true;
  }
  return false;
}

}  // namespace vellumo::rtf
