#include "richtext/model/items/QLLabels.h"

#include "richtext/model/items/QLMarker.h"

namespace vellumo::rtf {

void TQLLabelItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* l = dynamic_cast<const TQLLabelItemInfo*>(&Source)) {
    TextStyleNo = l->TextStyleNo;
    Text = l->Text;
  }
  TQLSimpleRectItemInfo::Assign(Source);
}

void TQLLabelItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLSimpleRectItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, TextStyleNo);
}

void TQLLabelItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLSimpleRectItemInfo::UpdateStyles(Data);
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

void TCustomQLPageNumberItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* p = dynamic_cast<const TCustomQLPageNumberItemInfo*>(&Source)) {
    NumberType = p->NumberType;
    AlwaysUseText = p->AlwaysUseText;
  }
  TQLLabelItemInfo::Assign(Source);
}

std::u16string QLGetSeqCounterText(int32_t Value, TQLSeqType Type) {
  static const TQLListType types[] = {qllstDecimal, qllstLowerAlpha, qllstUpperAlpha,
                                      qllstLowerRoman, qllstUpperRoman};
  return QLGetCounterText(Value, types[Type <= qlseqUpperRoman ? Type : 0]);
}

}  // namespace vellumo::rtf
