#include "richtext/model/items/QLLabels.h"

#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNotes.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

void TQLLabelItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* l = dynamic_cast<const TQLLabelItemInfo*>(&Source)) {
    TextStyleNo = l->TextStyleNo;
    Text = l->Text;
  }
  TQLRectItemInfo::Assign(Source);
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
