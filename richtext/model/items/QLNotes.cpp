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

namespace {

// Documents inside items are walked as deep as the reader nests them.
constexpr size_t kMaxNoteSearchDepth = 256;

// Whether Sub is one of the documents inside Item.
bool IsSubDocumentOf(TCustomQLItemInfo& Item, const TCustomQLData* Sub) {
  for (TCustomQLData* s = Item.GetSubQLData(nullptr); s; s = Item.GetSubQLData(s))
    if (s == Sub) return true;
  return false;
}

// A place in the walk: the document, the item last looked at (-1: none yet) and the document
// inside that item being walked (null: none yet).
struct TWalkFrame {
  TCustomQLData* Data;
  int32_t ItemNo;
  TCustomQLData* Sub;
};

// The walk resumed where the note After was found last, when that is still where it stands.
bool ResumeAt(TCustomQLData& Data, const TCustomQLNoteItemInfo& After,
              std::vector<TWalkFrame>& Stack) {
  const auto& Path = After.FSearchPath;
  if (Path.empty() || Path.front().Data != &Data || Path.back().Item != &After) return false;
  TCustomQLItemInfo* Holder = nullptr;
  for (size_t i = 0; i < Path.size(); ++i) {
    const auto& Step = Path[i];
    // A document is looked into only once it is known to be inside a holder still in place.
    if (i > 0 && !IsSubDocumentOf(*Holder, Step.Data)) return false;
    if (Step.ItemNo < 0 || Step.ItemNo >= Step.Data->ItemCount() ||
        Step.Data->GetItem(Step.ItemNo) != Step.Item)
      return false;
    Holder = Step.Data->GetItem(Step.ItemNo);
  }
  Stack.clear();
  for (size_t i = 0; i < Path.size(); ++i)
    Stack.push_back({Path[i].Data, Path[i].ItemNo, i + 1 < Path.size() ? Path[i + 1].Data : nullptr});
  return true;
}

}  // namespace

TCustomQLNoteItemInfo* QLFindNextNote(
    TCustomQLData& Data, const TCustomQLNoteItemInfo* After,
    const std::function<bool(const TCustomQLNoteItemInfo&)>& IsOfClass, bool HiddenToo) {
  const bool ShowHidden = HiddenToo || Data.ShowHiddenText();
  std::vector<TWalkFrame> Stack;
  // Without a place to go on from, the whole document is walked: the first qualifying note
  // after After, or the first of all when After is not met.
  const bool Resumed = After && ResumeAt(Data, *After, Stack);
  if (!Resumed) Stack.push_back({&Data, -1, nullptr});
  bool Passed = Resumed || !After;
  TCustomQLNoteItemInfo* First = nullptr;
  while (!Stack.empty()) {
    TWalkFrame& F = Stack.back();
    if (F.ItemNo >= 0 && F.ItemNo < F.Data->ItemCount()) {
      // The next document inside the current item (note bodies are not part of the walk).
      TCustomQLItemInfo* Item = F.Data->GetItem(F.ItemNo);
      if (!dynamic_cast<TCustomQLNoteItemInfo*>(Item) && Stack.size() < kMaxNoteSearchDepth)
        if (TCustomQLData* Sub = Item->GetSubQLData(F.Sub)) {
          F.Sub = Sub;
          Stack.push_back({Sub, -1, nullptr});
          continue;
        }
    }
    F.Sub = nullptr;
    if (++F.ItemNo >= F.Data->ItemCount()) {
      Stack.pop_back();
      continue;
    }
    auto* Note = dynamic_cast<TCustomQLNoteItemInfo*>(F.Data->GetItem(F.ItemNo));
    if (!Note) continue;
    if (Note == After) {
      Passed = true;
      continue;
    }
    if (!IsOfClass(*Note) || (Note->Hidden && !ShowHidden)) continue;
    if (!Passed) {
      if (!First) First = Note;
      continue;
    }
    Note->FSearchPath.clear();
    for (const TWalkFrame& W : Stack)
      Note->FSearchPath.push_back({W.Data, W.ItemNo, W.Data->GetItem(W.ItemNo)});
    return Note;
  }
  if (Passed || !First) return nullptr;
  // After was not met: the first qualifying note of all. Its place is found again by a walk
  // from the start, which ends at once.
  return QLFindNextNote(Data, nullptr, IsOfClass, HiddenToo);
}

}  // namespace vellumo::rtf
