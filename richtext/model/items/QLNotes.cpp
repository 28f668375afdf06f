#include "richtext/model/items/QLNotes.h"

#include <map>

#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

bool TCustomQLNoteItemInfo::GetBoolValue(TQLItemBoolProperty Prop) const {
  if (Prop == qlbpFloating) return false;
  if (Prop == qlbpKeepWithPrior || Prop == qlbpIsNote) return true;
  return TQLNonTextItemInfo::GetBoolValue(Prop);
}

void TCustomQLNoteItemInfo::Assign(const TCustomQLItemInfo& Source) {
  if (auto* n = dynamic_cast<const TCustomQLNoteItemInfo*>(&Source)) {
    TextStyleNo = n->TextStyleNo;
    Counter = n->Counter;
    StartFrom = n->StartFrom;
    Reset = n->Reset;
    Text = n->Text;
    FormatString = n->FormatString;
    if (n->Document.get() != Document.get()) {
      Document->Clear();
      Document->AppendFrom(*n->Document);
    }
  }
  TQLNonTextItemInfo::Assign(Source);
}

namespace {

TQLListType ListTypeOf(TQLSeqType T) {
  switch (T) {
    case qlseqLowerAlpha:
      return qllstLowerAlpha;
    case qlseqUpperAlpha:
      return qllstUpperAlpha;
    case qlseqLowerRoman:
      return qllstLowerRoman;
    case qlseqUpperRoman:
      return qllstUpperRoman;
    default:
      return qllstDecimal;
  }
}

}  // namespace

void QLNumberNotes(TCustomQLData& Data) {
  TQLStyle* sheet = Data.GetQLStyle();
  if (!sheet) return;
  std::map<std::u16string, int32_t> counters;
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    auto* note = dynamic_cast<TCustomQLNoteItemInfo*>(Data.GetItem(i));
    if (!note) continue;
    auto [it, fresh] = counters.try_emplace(note->SeqName, note->StartFrom - 1);
    it->second = note->Reset ? note->StartFrom : it->second + 1;
    note->Counter = it->second;
    const TQLSeqType type =
        note->StyleNo == qlsEndnote ? sheet->EndnoteNumbering : sheet->FootnoteNumbering;
    note->Text = note->FormatString.empty() ? QLGetCounterText(note->Counter, ListTypeOf(type))
                                            : note->FormatString;
    TQLNoteData& body = *note->Document;
    for (int32_t j = 0; j < body.ItemCount(); ++j)
      if (auto* ref = dynamic_cast<TQLNoteReferenceItemInfo*>(body.GetItem(j)))
        ref->Text = note->Text;
  }
}

}  // namespace vellumo::rtf
