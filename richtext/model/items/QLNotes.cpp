#include "richtext/model/items/QLNotes.h"

#include <map>

#include "platform/rtl/CharCase.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

TQLNoteData::TQLNoteData(TCustomQLNoteItemInfo* AOwner, TCustomQLData* AParent)
    : TQLSubData(AOwner, AParent), FNoteOwner(AOwner) {}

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

void TCustomQLNoteItemInfo::MarkStylesInUse(TQLDeleteUnusedStylesData& Data) const {
  TQLNonTextItemInfo::MarkStylesInUse(Data);
  TQLDeleteUnusedStylesData::MarkUsed(Data.UsedTextStyles, GetAssociatedTextStyleNo());
  for (int32_t i = 0; i < Document->ItemCount(); ++i) Document->GetItem(i)->MarkStylesInUse(Data);
}

void TCustomQLNoteItemInfo::UpdateStyles(const TQLDeleteUnusedStylesData& Data) {
  TQLNonTextItemInfo::UpdateStyles(Data);
  const int32_t own = GetAssociatedTextStyleNo();
  if (own >= 0)
    SetAssociatedTextStyleNo(TQLDeleteUnusedStylesData::Shifted(Data.UsedTextStyles, own));
  for (int32_t i = 0; i < Document->ItemCount(); ++i) Document->GetItem(i)->UpdateStyles(Data);
}

namespace {

// Numbers the sequences and notes of Data and of the documents inside its items (table cells),
// in document order, with the counters of the document they belong to. A note's body counts
// on its own.
void NumberIn(TCustomQLData& Data, TQLStyle& Sheet, std::map<std::u16string, int32_t>& Counters,
              int32_t Depth) {
  // Sequence names compare without regard to case.
  auto next = [&](const std::u16string& Name, bool Reset, int32_t StartFrom) {
    auto [it, fresh] = Counters.try_emplace(WideUpperCase(Name), StartFrom - 1);
    it->second = Reset ? StartFrom : it->second + 1;
    return it->second;
  };
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* item = Data.GetItem(i);
    if (auto* seq = dynamic_cast<TQLSeqItemInfo*>(item)) {
      seq->Counter = next(seq->SeqName, seq->Reset, seq->Reset ? seq->StartFrom : 1);
      seq->CalcDisplayString();
      continue;
    }
    auto* note = dynamic_cast<TCustomQLNoteItemInfo*>(item);
    if (!note) {
      // Documents inside the item (the cells of a table) continue the count; nesting is
      // bounded as the reader bounds it.
      if (Depth < 256)
        for (TCustomQLData* sub = item->GetSubQLData(nullptr); sub; sub = item->GetSubQLData(sub))
          NumberIn(*sub, Sheet, Counters, Depth + 1);
      continue;
    }
    note->Counter = next(note->SeqName, note->Reset, note->StartFrom);
    TQLSeqType type = Sheet.FootnoteNumbering;
    if (note->StyleNo == qlsEndnote) type = Sheet.EndnoteNumbering;
    // Side notes and text boxes count apart but share one numbering.
    if (note->StyleNo == qlsSidenote || note->StyleNo == qlsTextBox) type = Sheet.SidenoteNumbering;
    note->Text =
        note->FormatString.empty() ? QLGetSeqCounterText(note->Counter, type) : note->FormatString;
    // A text box shows no number (its mark takes no room in the line): a reference inside it
    // shows "?".
    if (note->StyleNo == qlsTextBox) note->Text.clear();
    const std::u16string refText = note->StyleNo == qlsTextBox ? u"?" : note->Text;
    TQLNoteData& body = *note->Document;
    for (int32_t j = 0; j < body.ItemCount(); ++j)
      if (auto* ref = dynamic_cast<TQLNoteReferenceItemInfo*>(body.GetItem(j))) ref->Text = refText;
    QLNumberNotes(body);
  }
}

}  // namespace

void QLNumberNotes(TCustomQLData& Data) {
  TQLStyle* sheet = Data.GetQLStyle();
  if (!sheet) return;
  std::map<std::u16string, int32_t> counters;
  NumberIn(Data, *sheet, counters, 0);
}

}  // namespace vellumo::rtf
