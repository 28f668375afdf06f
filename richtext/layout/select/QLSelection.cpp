// The selection of a formatted document: stored in draw-item positions, set from item
// positions, extended by the mouse in character, word, line and paragraph modes, queried,
// and handed on to a chosen sub-document (a table cell) while there is one.
#include <algorithm>
#include <climits>

#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/select/QLClipboard.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/writers/QLTextWriter.h"
#include "richtext/tables/QLTable.h"
#include "richtext/tables/edit/QLEditQLData.h"

namespace vellumo::rtf {

namespace {

// Positions order by draw item (or item) number first and by offset only within the same number,
// so (2, 9) comes before (3, 0). The order is strict: equal positions are not less, and callers
// write an inclusive test as the negation of this one with the arguments swapped.
bool PosLess(int32_t No1, int32_t Offs1, int32_t No2, int32_t Offs2) {
  return No1 < No2 || (No1 == No2 && Offs1 < Offs2);
}

// A state flag set for the length of a scope, removed on every path when it was not set
// before.
class TStateGuard {
 public:
  // FWasSet is read in the initializer list, before the body includes the flag. With nested guards
  // on the same flag, the inner one therefore finds it set and leaves its removal to the outer
  // one.
  TStateGuard(TQLStates& S, TQLState F) : FS(S), FF(F), FWasSet(S.Has(F)) { FS.Include(F); }
  ~TStateGuard() {
    if (!FWasSet) FS.Exclude(FF);
  }
  // A copy would run the destructor a second time and could drop the flag while the original scope
  // still relies on it.
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  TQLStates& FS;
  TQLState FF;
  bool FWasSet;
};

// The sub-documents of an item that are formatted documents.
template <typename F>
void ForEachFormattedSub(TCustomQLItemInfo& Item, F&& Fn) {
  // Null asks for the first sub-document, and passing the previous one asks for the next until
  // null comes back. Fn must leave the current sub-document in place, since it is the key for the
  // next step.
  for (TCustomQLData* Sub = Item.GetSubQLData(nullptr); Sub; Sub = Item.GetSubQLData(Sub))
    if (auto* FD = dynamic_cast<TCustomQLFormattedData*>(Sub)) Fn(*FD);
}

}  // namespace

// Text items (StyleNo of zero or more) use one-based caret offsets, other items use 0 before and 1
// after. The text "abc" thus runs from 1 to 4, and a picture from 0 to 1.
int32_t TCustomQLFormattedData::GetOffsBeforeItem(int32_t ItemNo) const {
  return GetItem(ItemNo)->StyleNo >= 0 ? 1 : 0;
}

// The Unicode option goes into the length because ItemText is a byte string: the offset counts
// characters, not bytes. Three characters give 4 in either encoding.
int32_t TCustomQLFormattedData::GetOffsAfterItem(int32_t ItemNo) const {
  const TCustomQLItemInfo* Item = GetItem(ItemNo);
  return Item->StyleNo >= 0
             ? QLItemTextLength(Item->ItemText, Item->ItemOptions.Has(qlioUnicode)) + 1
             : 1;
}

// ---- delimiters

const std::u16string& TCustomQLFormattedData::GetDelimiters() {
  // Sub-documents take the root's set, so words break the same way in a table cell as in the main
  // text. The test against this stops the root from calling itself without end.
  if (auto* Root = dynamic_cast<TCustomQLFormattedData*>(GetAbsoluteRootData());
      Root && Root != this)
    return Root->GetDelimiters();
  // Built once on first use and kept for the life of the program, which is what makes returning a
  // reference valid.
  static const std::u16string Standard =
      u" .;,:(){}\"/\\<>!?[]\u2018\u2019\u201C\u201D-+*=\u00A0\u201E\u00AB\u00BB\u2026";
  return Standard;
}

bool TCustomQLFormattedData::IsDelimiterW(char16_t Ch) {
  return GetDelimiters().find(Ch) != std::u16string::npos;
}

// Codes below 0x80 are the same in Unicode and are looked up directly. Higher ones depend on the
// code page and are converted first; if the conversion yields less than one two-byte character,
// the character counts as part of a word.
bool TCustomQLFormattedData::IsDelimiterA(char Ch, uint32_t CodePage) {
  if (static_cast<unsigned char>(Ch) < 0x80) return IsDelimiterW(static_cast<char16_t>(Ch));
  const std::string Raw = QLAnsiToRawUnicode(CodePage, std::string(1, Ch));
  if (Raw.size() < 2) return false;
  // The low byte comes first: bytes AB 00 make U+00AB, which is in the standard set. The casts to
  // unsigned char keep a byte of 0x80 or more from being sign-extended into the high half.
  return IsDelimiterW(static_cast<char16_t>(static_cast<unsigned char>(Raw[0]) |
                                            (static_cast<unsigned char>(Raw[1]) << 8)));
}

// Whether the character at one-based position Pos of text item ItemNo is a delimiter.
static bool ItemDelimiterAt(TCustomQLFormattedData& D, int32_t ItemNo, int32_t Pos) {
  // Positions outside the text count as delimiters, so a scan for a word's end stops at the item's
  // edge without a length check of its own.
  const TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  const std::string& T = Item->ItemText;
  if (Item->ItemOptions.Has(qlioUnicode)) {
    if (Pos < 1) return true;
    // Two bytes per character: position 3 is read from bytes 4 and 5. The check that follows also
    // rejects a position whose second byte would lie past the end.
    const size_t i = static_cast<size_t>(Pos - 1) * 2;
    if (i + 2 > T.size()) return true;
    return D.IsDelimiterW(static_cast<char16_t>(static_cast<unsigned char>(T[i]) |
                                                (static_cast<unsigned char>(T[i + 1]) << 8)));
  }
  if (Pos < 1 || static_cast<size_t>(Pos) > T.size()) return true;
  return D.IsDelimiterA(T[static_cast<size_t>(Pos - 1)], D.GetItemCodePage(ItemNo));
}

// ---- bounds

void TCustomQLFormattedData::GetSelectionBounds(int32_t& StartItemNo, int32_t& StartItemOffs,
                                                int32_t& EndItemNo, int32_t& EndItemOffs,
                                                bool Normalize) {
  // StoreSelBounds takes both item numbers first and then both offsets, unlike this method's own
  // parameters, which pair each number with its offset. Keep the swap when editing the call.
  StoreSelBounds(StartItemNo, EndItemNo, StartItemOffs, EndItemOffs, Normalize);
}

// The two ends are corrected separately, and only their offsets change. An end whose number is -1
// or beyond the draw-item list is left as it is, because it has no range to be held to.
void TCustomQLFormattedData::ClampSelectionOffsets() {
  const int32_t N = DrawItems.Count();
  if (FSelStartNo >= 0 && FSelStartNo < N)
    FSelStartOffs = std::clamp(FSelStartOffs, GetOffsBeforeDrawItem(FSelStartNo),
                               GetOffsAfterDrawItem(FSelStartNo));
  if (FSelEndNo >= 0 && FSelEndNo < N)
    FSelEndOffs =
        std::clamp(FSelEndOffs, GetOffsBeforeDrawItem(FSelEndNo), GetOffsAfterDrawItem(FSelEndNo));
}

void TCustomQLFormattedData::GetSelStart(int32_t& DINo, int32_t& DIOffs) {
  // Called for its side effect: an empty selection is reset here, so the caller then gets -1 and 0
  // instead of a bare caret position. During a mouse selection the reset is held back and the real
  // start is returned.
  SelectionExists(true, false);
  DINo = FSelStartNo;
  DIOffs = FSelStartOffs;
}

// An empty selection, with both ends equal, counts as forward.
bool TCustomQLFormattedData::IsSelectionForward() const {
  return !PosLess(FSelEndNo, FSelEndOffs, FSelStartNo, FSelStartOffs);
}

// ---- setting and clearing

void TCustomQLFormattedData::DoSetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs,
                                                  int32_t EndItemNo, int32_t EndItemOffs,
                                                  bool PreferLineBeginning) {
  // The old selection inside an item or a chosen sub-document has to go first, or queries such as
  // SelectionExists would still be answered from there instead of from the new bounds.
  ClearPartialSelection(nullptr);
  const int32_t N = ItemCount();
  // Numbers outside the item list skip the corrections, since GetItem could not be asked about
  // them, and go on to RestoreSelBounds unchanged.
  if (StartItemNo >= 0 && StartItemNo < N && EndItemNo >= 0 && EndItemNo < N) {
    // A list marker is not selected by itself: an end on it moves to the item after it.
    auto SkipMarker = [&](int32_t& No, int32_t& Offs) {
      // A marker that is the last item has nothing after it to move to and is kept as the end.
      if (GetItem(No)->StyleNo == qlsListMarker && No + 1 < N) {
        ++No;
        Offs = GetOffsBeforeItem(No);
      }
    };
    // Markers are skipped before the offsets are clamped, because the valid range belongs to the
    // item the end finally rests on. An offset of 9 in the text "abc" then becomes 4.
    SkipMarker(StartItemNo, StartItemOffs);
    SkipMarker(EndItemNo, EndItemOffs);
    // An offset outside its item stays at the item's nearer end (not in a neighbour).
    StartItemOffs =
        std::clamp(StartItemOffs, GetOffsBeforeItem(StartItemNo), GetOffsAfterItem(StartItemNo));
    EndItemOffs =
        std::clamp(EndItemOffs, GetOffsBeforeItem(EndItemNo), GetOffsAfterItem(EndItemNo));
  }
  RestoreSelBounds(StartItemNo, EndItemNo, StartItemOffs, EndItemOffs, PreferLineBeginning);
  // RestoreSelBounds has turned the item positions into draw-item positions by now, so this second
  // clamp works on the offsets within draw items. It has to come before DoOnSelection and
  // DoSelect, which announce the result.
  ClampSelectionOffsets();
  DoOnSelection(true);
  DoSelect();
}

void TCustomQLFormattedData::SetSelectionBounds(int32_t StartItemNo, int32_t StartItemOffs,
                                                int32_t EndItemNo, int32_t EndItemOffs) {
  DoSetSelectionBounds(StartItemNo, StartItemOffs, EndItemNo, EndItemOffs, false);
}

void TCustomQLFormattedData::SetSelectionBoundsDown(int32_t StartItemNo, int32_t StartItemOffs,
                                                    int32_t EndItemNo, int32_t EndItemOffs) {
  DoSetSelectionBounds(StartItemNo, StartItemOffs, EndItemNo, EndItemOffs, true);
}

void TCustomQLFormattedData::Deselect(TCustomQLItemInfo* NewPartiallySelected, bool MakeEvent) {
  // Clearing a sub-document or raising the event can lead back here for the same document. The
  // flag makes such a nested call return at once.
  if (State.Has(qlstDeselecting)) return;
  TStateGuard Guard(State, qlstDeselecting);
  State.Exclude(qlstMakingSelection);
  State.Exclude(qlstLineSelection);
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  FocusedItemNo = -1;
  // The item passed in keeps its inner selection. SetPartialSelectedItem relies on this to clear
  // the rest of the document without wiping the selection it is about to adopt.
  ClearPartialSelection(NewPartiallySelected);
  if (MakeEvent) DoSelect();
}

void TCustomQLFormattedData::SelectAll() {
  // A document with items but no draw items has not been laid out, and there is no position to
  // store. The ends below are written straight as draw-item positions, with no conversion from
  // item positions.
  if (ItemCount() == 0 || DrawItems.Count() == 0) return;
  ClearPartialSelection(nullptr);
  FSelStartNo = 0;
  FSelStartOffs = GetOffsBeforeDrawItem(0);
  FSelEndNo = DrawItems.Count() - 1;
  FSelEndOffs = GetOffsAfterDrawItem(FSelEndNo);
  DoOnSelection(false);
  DoSelect();
}

void TCustomQLFormattedData::ClearPartialSelection(TCustomQLItemInfo* Item) {
  // The partly selected item and the chosen item are tracked separately and may differ, so each is
  // compared with Item by itself. Null matches neither and clears both.
  if (FPartialSelectedItem && FPartialSelectedItem != Item) {
    // The sub-documents are deselected without an event; telling the owner is left to the caller,
    // which does so once its own change is complete.
    ForEachFormattedSub(*FPartialSelectedItem,
                        [](TCustomQLFormattedData& Sub) { Sub.Deselect(nullptr, false); });
    FPartialSelectedItem = nullptr;
  }
  if (FChosenItem && FChosenItem != Item) UnassignChosenQLData();
}

void TCustomQLFormattedData::SetPartialSelectedItem(TCustomQLItemInfo* Value) {
  if (FPartialSelectedItem == Value) return;
  // Deselect must run before the field is set: it drops the document's own ends and the previous
  // partial item, while Value is passed along so that its inner selection survives.
  Deselect(Value, true);
  FPartialSelectedItem = Value;
  DoSelect();
}

void TCustomQLFormattedData::AssignChosenQLData(TCustomQLFormattedData* QLData,
                                                TCustomQLItemInfo* Item) {
  // Choosing the same pair again must not reach the unassign step below, as that would deselect
  // the sub-document and lose its current selection.
  if (FChosenQLData == QLData && FChosenItem == Item) return;
  if (FChosenQLData) UnassignChosenQLData();
  // The document's own selection gives way to the one inside the chosen sub-document.
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  FChosenQLData = QLData;
  FChosenItem = Item;
}

// The formatted document holding the item (a table) that holds D (a cell), or null.
static TCustomQLFormattedData* HolderOf(TCustomQLFormattedData* D, TQLTableItemInfo*& Table) {
  // Table is set even when the result is null, so callers have to test the returned document
  // before using it. A document that would be its own holder gives null, which keeps the upward
  // recursion in ChooseMe and Item_InsideSelection from looping.
  auto* Cell = dynamic_cast<TQLTableCellData*>(D);
  Table = Cell ? Cell->GetTable() : nullptr;
  auto* Parent = Table ? dynamic_cast<TCustomQLFormattedData*>(Table->MainQLData()) : nullptr;
  return Parent == D ? nullptr : Parent;
}

void TCustomQLFormattedData::ChooseMe() {
  TQLTableItemInfo* Table = nullptr;
  TCustomQLFormattedData* Parent = HolderOf(this, Table);
  if (!Parent || Parent->GetChosenQLData() == this) return;
  // The holder is chosen in its own parent first, so the chain is built from the outside in. For a
  // cell in a nested table, the main document ends up pointing to the outer cell and the outer
  // cell to the inner one; queries follow that chain down.
  Parent->ChooseMe();
  Parent->AssignChosenQLData(this, Table);
}

void TCustomQLFormattedData::UnassignChosenQLData() {
  if (!FChosenQLData || State.Has(qlstUnAssigningChosen)) return;
  TStateGuard Guard(State, qlstUnAssigningChosen);
  // The fields are emptied before the old sub-document is deselected, so code that runs during
  // Deselect already sees this document without a chosen one. The local pointer keeps the old one
  // reachable for that call.
  TCustomQLFormattedData* Old = FChosenQLData;
  FChosenQLData = nullptr;
  FChosenItem = nullptr;
  Old->Deselect(nullptr, false);
  State.Include(qlstForceStyleChangeEvent);
}

void TCustomQLFormattedData::DoSelect() {
  // The event belongs to the root document: a change in a cell is passed up, and the cell's own
  // OnSelect is not called.
  auto* Root = dynamic_cast<TCustomQLFormattedData*>(GetAbsoluteRootData());
  if (Root && Root != this) {
    Root->DoSelect();
    return;
  }
  if (OnSelect) OnSelect();
}

// ---- queries

bool TCustomQLFormattedData::SelectionExists(bool AllowReset, bool UsePartialSelected) {
  if (FChosenQLData) return FChosenQLData->SelectionExists(AllowReset, UsePartialSelected);
  // Here the selection lies inside the item, so the answer comes from its sub-documents and the
  // ends stored in this document are not looked at. They are asked with AllowReset off, so the
  // query leaves them unchanged.
  if (UsePartialSelected && FPartialSelectedItem) {
    bool Any = false;
    ForEachFormattedSub(*FPartialSelectedItem, [&](TCustomQLFormattedData& Sub) {
      Any = Any || Sub.SelectionExists(false, false);
    });
    return Any;
  }
  int32_t SN, EN, SO, EO;
  GetSelBounds(SN, EN, SO, EO, true);
  const int32_t N = DrawItems.Count();
  // Stored numbers are checked against the current list because a new layout may have left fewer
  // draw items than there were when the selection was made.
  if (SN < 0 || EN < 0 || SN >= N || EN >= N) return false;
  // Two positions can be the same caret place: the end of one draw item and the start of the next
  // on the same line. Such a pair counts as empty. If the second draw item begins a new line, the
  // pair is a real selection across the line end.
  const bool Empty =
      (SN == EN && SO == EO) || (EN == SN + 1 && SO == GetOffsAfterDrawItem(SN) &&
                                 EO == GetOffsBeforeDrawItem(EN) && !IsDrawItemFromNewLine(EN));
  if (Empty) {
    // While the mouse is making a selection, an empty one is the anchor of the drag and must stay.
    // Otherwise it is reset without an event, and the partly selected item is kept.
    if (AllowReset && !State.Has(qlstMakingSelection)) Deselect(FPartialSelectedItem, false);
    return false;
  }
  return true;
}

bool TCustomQLFormattedData::GetSingleSelectedItem(TCustomQLFormattedData*& QLData,
                                                   int32_t& ItemNo) {
  if (FChosenQLData) return FChosenQLData->GetSingleSelectedItem(QLData, ItemNo);
  // The outputs are set to their empty values before the first test that can fail, so a false
  // result from this document leaves no stale item behind.
  QLData = nullptr;
  ItemNo = -1;
  if (FSelStartNo < 0 || FSelEndNo < 0) return false;
  int32_t SI, EI, SO, EO;
  StoreSelBounds(SI, EI, SO, EO, true);
  if (SI < 0 || EI < 0) return false;
  int32_t Found = -1;
  if (SI == EI) {
    // Text offsets begin at 1, so a start of 0 can only belong to a non-text item, selected from 0
    // to 1.
    if (SO <= 0 && EO > 0) Found = SI;
  } else if (EI == SI + 1) {
    if (SO == GetOffsAfterItem(SI) && EO == GetOffsAfterItem(EI))
      Found = EI;
    else if (SO == GetOffsBeforeItem(SI) && EO == GetOffsBeforeItem(EI))
      Found = SI;
  } else if (EI == SI + 2) {
    // The selection may also begin at the end of the item before and stop at the start of the item
    // after. With "abc" as item 4, bounds (4, 4) to (6, 1) single out item 5.
    if (SO == GetOffsAfterItem(SI) && EO == GetOffsBeforeItem(EI)) Found = SI + 1;
  }
  if (Found < 0) return false;
  QLData = this;
  ItemNo = Found;
  return true;
}

TGraphic* TCustomQLFormattedData::GetSelectedImage() {
  TCustomQLFormattedData* D = nullptr;
  int32_t No = -1;
  // D can be a sub-document rather than this one, so the item number has to be looked up in D. The
  // returned image still belongs to its item, and the caller must not free it.
  if (!GetSingleSelectedItem(D, No)) return nullptr;
  auto* G = dynamic_cast<TQLGraphicItemInfo*>(D->GetItem(No));
  return G && G->Image && !G->Image->Empty() ? G->Image.get() : nullptr;
}

// The result is a byte string: with Unicode set, it holds two bytes per character, low byte first,
// so its size is not the number of characters.
std::string TCustomQLFormattedData::GetSelTextR(bool Unicode) {
  if (FChosenQLData) return FChosenQLData->GetSelTextR(Unicode);
  if (!SelectionExists(false, true)) return {};
  TQLTextSaveRange Range;
  if (QLGetDocumentBounds(*this, true, Range)) {
    // A selection inside an item: its documents' selections, a line end between two.
    std::string Out;
    bool First = true;
    for (TCustomQLFormattedData* Sub : QLPartlySelectedSubDocuments(*this)) {
      // The length 4 is given explicitly because the literal contains zero bytes; without it, the
      // string would end after the first "\r".
      if (!First) Out += Unicode ? std::string("\r\0\n\0", 4) : std::string("\r\n");
      First = false;
      Out += Sub->GetSelTextR(Unicode);
    }
    return Out;
  }
  if (Range.StartItemNo < 0 || Range.EndItemNo < 0) return {};
  TQLTextSaveOptions Options;
  Options.LineWidth = 80;
  Options.SelectionOnly = true;
  Options.Unicode = Unicode;
  TMemoryStream Stream;
  QLSaveTextRangeToStream(*this, Stream, Range, Options);
  return Stream.DataString();
}

bool TCustomQLFormattedData::IsMultiParagraphSelection() {
  int32_t SN, EN, SO, EO;
  GetSelBounds(SN, EN, SO, EO, true);
  if (SN < 0 || EN < 0) return false;
  // The scan begins after the first draw item, so the start of the paragraph holding the
  // selection's beginning does not count. The item-start test passes over the wrapped lines of an
  // item, which are draw items of their own.
  for (int32_t i = SN + 1; i <= EN && i < DrawItems.Count(); ++i)
    if (IsDrawItemItemStart(i) && IsVisibleParaStart(DrawItems[i]->ItemNo)) return true;
  return false;
}

bool TCustomQLFormattedData::IsWholeParagraphSelection() {
  if (FSelStartNo < 0 || FSelEndNo < 0) return false;
  int32_t SI, EI, SO, EO;
  StoreSelBounds(SI, EI, SO, EO, true);
  if (SI < 0 || EI < 0) return false;
  if (SO != GetOffsBeforeItem(SI) || EO != GetOffsAfterItem(EI)) return false;
  // A list marker cannot be a selection end when set through SetSelectionBounds, so a numbered
  // paragraph that is fully selected starts at the item after its marker. That is accepted here as
  // the paragraph's beginning.
  const int32_t Prev = GetPrevVisibleItem(SI);
  if (!IsVisibleParaStart(SI) && !(Prev >= 0 && GetItem(Prev)->StyleNo == qlsListMarker))
    return false;
  const int32_t Next = GetNextVisibleItem(EI);
  // The end is right when nothing visible follows or when the next visible item opens another
  // paragraph.
  return Next < 0 || IsVisibleParaStart(Next);
}

bool TCustomQLFormattedData::Item_InsideSelection(int32_t ItemNo, int32_t ItemOffs,
                                                  bool IncludeBorders) {
  // Everything in a cell of a table that lies in the holder's selection is selected.
  TQLTableItemInfo* Table = nullptr;
  if (TCustomQLFormattedData* Parent = HolderOf(this, Table)) {
    const int32_t TableNo = Parent->GetItemNo(Table);
    if (TableNo >= 0 && Parent->Item_InsideSelection(TableNo, 0, true)) return true;
  }
  if (!SelectionExists(false, false)) return false;
  int32_t SI, EI, SO, EO;
  StoreSelBounds(SI, EI, SO, EO, true);
  // With borders, the two end positions themselves count as inside. For a selection from offset 2
  // to 5 of one item, 2 and 5 pass here, while the strict test below accepts just 3 and 4.
  if (IncludeBorders)
    return !PosLess(ItemNo, ItemOffs, SI, SO) && !PosLess(EI, EO, ItemNo, ItemOffs);
  return PosLess(SI, SO, ItemNo, ItemOffs) && PosLess(ItemNo, ItemOffs, EI, EO);
}

bool TCustomQLFormattedData::IsDrawItemPosInSelection(int32_t DrawItemNo, int32_t Offs,
                                                      bool IncludeBorders) {
  // Draw-item numbers have meaning within one document, so this looks at the document's own ends
  // and does not pass the question to a chosen sub-document.
  if (FSelStartNo < 0 || FSelEndNo < 0) return false;
  int32_t SN, EN, SO, EO;
  GetSelBounds(SN, EN, SO, EO, true);
  if (IncludeBorders)
    return !PosLess(DrawItemNo, Offs, SN, SO) && !PosLess(EN, EO, DrawItemNo, Offs);
  return PosLess(SN, SO, DrawItemNo, Offs) && PosLess(DrawItemNo, Offs, EN, EO);
}

// ---- words

// Whether the character at draw-item offset Offs (one-based in the draw item) is a delimiter.
static bool DrawItemDelimiterAt(TCustomQLFormattedData& D, int32_t DrawItemNo, int32_t Offs) {
  const TQLDrawLineInfo* DI = D.DrawItems[DrawItemNo];
  // A draw item's edges end a word, even if the text of the item goes on in the next draw item.
  // Word bounds therefore stay within one draw item.
  if (Offs < 1 || Offs > DI->Length) return true;
  // Both offsets are one-based, hence the -1: in a draw item that starts at position 5 of its
  // item, offset 3 is position 7.
  return ItemDelimiterAt(D, DI->ItemNo, DI->Offs + Offs - 1);
}

bool TCustomQLFormattedData::IsInsideWord(int32_t DrawItemNo, int32_t Offs) {
  if (DrawItemNo < 0 || DrawItemNo >= DrawItems.Count() || !IsTextDrawItem(DrawItemNo))
    return false;
  if (Offs <= GetOffsBeforeDrawItem(DrawItemNo) || Offs >= GetOffsAfterDrawItem(DrawItemNo))
    return false;
  // The caret needs a word character on both sides. In "cat", offsets 2 and 3 are inside, while 1
  // and 4 are at the edges, so a drag that just touches a word does not snap to it.
  return !DrawItemDelimiterAt(*this, DrawItemNo, Offs - 1) &&
         !DrawItemDelimiterAt(*this, DrawItemNo, Offs);
}

void TCustomQLFormattedData::GetWordBoundsAt(int32_t DrawItemNo, int32_t Offs, int32_t& WordStart,
                                             int32_t& WordEnd) {
  // The bounds are caret offsets, the end one past the last character. In "go home" with Offs 5,
  // the start moves back to 4 and the end forward to 8. Between two delimiters both stay at Offs,
  // which callers read as no word. DrawItemNo must be a valid index.
  const int32_t Len = DrawItems[DrawItemNo]->Length;
  WordStart = Offs;
  while (WordStart > 1 && !DrawItemDelimiterAt(*this, DrawItemNo, WordStart - 1)) --WordStart;
  WordEnd = Offs;
  while (WordEnd <= Len && !DrawItemDelimiterAt(*this, DrawItemNo, WordEnd)) ++WordEnd;
}

// ---- selecting by units

bool TCustomQLFormattedData::SelectWordAt(TCanvas& Canvas, int32_t X, int32_t Y) {
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(Canvas, X, Y, No, Offs, true, false);
  if (No < 0) return false;
  const TQLDrawLineInfo* DI = DrawItems[No];
  if (!IsTextDrawItem(No)) {
    SetSelectionBounds(DI->ItemNo, 0, DI->ItemNo, 1);
    return true;
  }
  // The word under the point: the character at the caret offset, or the one before it when
  // the caret stands right after a word.
  int32_t At = Offs;
  // In "go home" a caret at 3 stands before the space, so the test moves to character 2 and finds
  // "go". If that character is a delimiter too, there is no word here and the selection stays as
  // it was.
  if (DrawItemDelimiterAt(*this, No, At)) --At;
  if (DrawItemDelimiterAt(*this, No, At)) return false;
  int32_t WS, WE;
  GetWordBoundsAt(No, At, WS, WE);
  // Draw-item offsets are turned into item offsets: bounds 4 and 8 in a draw item starting at
  // position 11 become 14 and 18.
  SetSelectionBounds(DI->ItemNo, DI->Offs + WS - 1, DI->ItemNo, DI->Offs + WE - 1);
  return true;
}

// The first and last draw items of the line of DrawItemNo.
static void LineOfDrawItem(const TCustomQLFormattedData& D, int32_t DrawItemNo, int32_t& First,
                           int32_t& Last) {
  // DrawItemNo is passed by value, so a caller may give the same variable as input and output, as
  // ExpandSelectionToLines does.
  First = DrawItemNo;
  while (First > 0 && !D.IsDrawItemFromNewLine(First)) --First;
  Last = DrawItemNo;
  while (Last + 1 < D.DrawItems.Count() && !D.IsDrawItemFromNewLine(Last + 1)) ++Last;
}

void TCustomQLFormattedData::SelectLine(int32_t ItemNo, int32_t Offs) {
  int32_t DNo = -1, DOffs = 0;
  Item2DrawItem(ItemNo, Offs, DNo, DOffs, qldpBetterBelow);
  if (DNo < 0) return;
  int32_t First, Last;
  LineOfDrawItem(*this, DNo, First, Last);
  int32_t SI, SO, EI, EO;
  // The line's ends are converted to item positions because SetSelectionBounds takes those, and
  // going through it also clears an inner selection and raises the event.
  DrawItem2Item(First, GetOffsBeforeDrawItem(First), SI, SO);
  DrawItem2Item(Last, GetOffsAfterDrawItem(Last), EI, EO);
  SetSelectionBounds(SI, SO, EI, EO);
}

// The union of draw items First..Last of D at their places less (HOffs, VOffs), cut to the
// Width × Height area; an empty rectangle at the area's corner when nothing of them shows.
static TRect DrawItemsRect(const TCustomQLFormattedData& D, int32_t First, int32_t Last,
                           int32_t HOffs, int32_t VOffs, int32_t Width, int32_t Height) {
  // The rectangle starts inside out, so the first draw item sets its four sides. If the loop finds
  // none, it stays inverted and the check at the end turns it into the empty rectangle.
  TRect R{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t i = std::max(First, 0); i <= Last && i < D.DrawItems.Count(); ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    R.Left = std::min(R.Left, DI->Left - HOffs);
    // Vertical places are compared as 64-bit values and limited to the 32-bit range afterwards, so
    // a place far outside the view cannot wrap round to a visible one.
    R.Top = ClampTo<int32_t>(std::min<int64_t>(R.Top, DI->Top - VOffs));
    R.Right = std::max(R.Right, DI->Left - HOffs + DI->Width);
    R.Bottom = ClampTo<int32_t>(std::max<int64_t>(R.Bottom, DI->Top - VOffs + DI->Height));
  }
  // Cutting comes after the union. A draw item at 90 with width 30 and HOffs 50 covers 40 to 70,
  // and in an area 60 wide it ends at 60.
  R.Left = std::max(R.Left, 0);
  R.Top = std::max(R.Top, 0);
  R.Right = std::min(R.Right, Width);
  R.Bottom = std::min(R.Bottom, Height);
  if (R.Right < R.Left || R.Bottom < R.Top) return TRect{0, 0, 0, 0};
  return R;
}

TRect TCustomQLFormattedData::GetSelectionClientRect(int32_t HOffs, int32_t VOffs, int32_t Width,
                                                     int32_t Height) {
  if (auto* Table = dynamic_cast<TQLTableItemInfo*>(GetChosenItem())) {
    int32_t Row, Col;
    if (TQLTableInplaceEdit* Ed = Table->GetEditedCell(Row, Col)) {
      TCustomQLFormattedData& E = Ed->Data();
      // Without a selection in the cell editor, its whole area is reported. Coordinates are
      // relative to the editor up to this point and are moved by its Left and Top on return, so
      // HOffs and VOffs play no part here.
      TRect R{0, 0, Ed->Width, Ed->Height};
      if (E.SelectionExists(false, false)) {
        int32_t First, Last, SO, EO;
        E.GetSelBounds(First, Last, SO, EO, true);
        R = DrawItemsRect(E, First, Last, 0, 0, Ed->Width, Ed->Height);
      }
      return TRect{R.Left + Ed->Left, R.Top + Ed->Top, R.Right + Ed->Left, R.Bottom + Ed->Top};
    }
  }
  int32_t First = -1, Last = -1;
  if (TCustomQLItemInfo* Chosen = GetChosenItem()) {
    // A chosen cell's draw items are numbered within the cell, so the whole item that holds it
    // stands for the selection in this document.
    First = Last = Chosen->DrawItemNo;
  } else if (SelectionExists(false, false)) {
    int32_t SO, EO;
    GetSelBounds(First, Last, SO, EO, true);
  }
  // With nothing selected, or an item that has no draw item, the caller gets the full area.
  if (First < 0 || Last >= DrawItems.Count()) return TRect{0, 0, Width, Height};
  return DrawItemsRect(*this, First, Last, HOffs, VOffs, Width, Height);
}

// Where a control's item was found from a document D.
struct TControlPlace {
  TCustomQLFormattedData* Owner = nullptr;  // the document holding the item; null: none
  int32_t ItemNo = -1;                       // the item in Owner
  TCustomQLItemInfo* Holder = nullptr;       // the item of D on the way down (Owner != D)
  int32_t HolderNo = -1;
  TCustomQLData* Via = nullptr;  // Holder's sub-document on the way: a cell or a cell editor's
};

// Finds the item of D that owns Control, or, through the formatted sub-documents of D's
// items (recursively), the sub-document holding it. The cell a table edits in place has
// given its items to the editor: the editor's document is searched for it.
static TControlPlace FindControlOwner(TCustomQLFormattedData& D, const TQLWindowControl* Control) {
  TControlPlace P;
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomQLItemInfo* Item = D.GetItem(i);
    if (auto* C = dynamic_cast<TQLControlItemInfo*>(Item); C && C->OwnsControl(Control)) {
      P.Owner = &D;
      P.ItemNo = i;
      return P;
    }
    auto Within = [&](TCustomQLData* Sub) {
      auto* FD = dynamic_cast<TCustomQLFormattedData*>(Sub);
      if (!FD) return false;
      // Each level of the recursion passes the owner and its item number up unchanged but records
      // its own holder and sub-document. The outermost caller thus gets the deepest owner together
      // with the item of its own document that leads there.
      const TControlPlace Inner = FindControlOwner(*FD, Control);
      if (!Inner.Owner) return false;
      P.Owner = Inner.Owner;
      P.ItemNo = Inner.ItemNo;
      P.Holder = Item;
      P.HolderNo = i;
      P.Via = Sub;
      return true;
    };
    if (auto* T = dynamic_cast<TQLTableItemInfo*>(Item)) {
      int32_t Row, Col;
      if (TQLTableInplaceEdit* Ed = T->GetEditedCell(Row, Col); Ed && Within(&Ed->Data()))
        return P;
    }
    for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
      if (Within(Sub)) return P;
  }
  return TControlPlace{};
}

// In an editor's document, a control in a cell of an editable table is selected where the
// user edits that cell: in its in-place editor, opened for the cell unless it edits it
// already (the table may refuse; then false and nothing is selected there).
static bool SelectControlInCellEditor(TCustomQLFormattedData& D, const TQLWindowControl* AControl,
                                      TControlPlace P) {
  // P is a copy, so replacing its Owner below does not reach the caller, which still holds the
  // place found by the search if this returns false.
  auto* Table = dynamic_cast<TQLTableItemInfo*>(P.Holder);
  if (!Table || !dynamic_cast<TQLEditQLData*>(&D) || !Table->Options.Has(qltoEditing))
    return false;
  int32_t Row, Col;
  TQLTableInplaceEdit* Ed = Table->GetEditedCell(Row, Col);
  // The search goes through an open editor before the cells, so Via being the editor's document
  // means that this very cell is already being edited and must not be opened again.
  if (!Ed || P.Via != &Ed->Data()) {
    auto* Cell = dynamic_cast<TQLTableCellData*>(P.Via);
    if (!Cell || !Table->GetCellPosition(Cell, Row, Col)) return false;
    D.ClearPartialSelection(nullptr);
    Table->CreateInplace(P.HolderNo, Row, Col, false, false, false, false, false);
    Ed = Table->GetEditedCell(Row, Col);
    // The table may refuse to open the editor or may have another cell in edit, so the result is
    // checked against the wanted cell before anything is selected in it.
    if (!Ed || Ed->Cell() != Cell) return false;
    // The cell's items, the control's among them, are the editor's now, in their order.
    if (P.Owner == Cell) P.Owner = &Ed->Data();
  }
  // The cell is chosen, not the editor's document, because ChooseMe finds the holder through the
  // table cell type.
  Ed->Cell()->ChooseMe();
  TQLEditQLData& E = Ed->Data();
  if (P.Owner == &E) {
    Ed->SetSelection(P.ItemNo, P.ItemNo, 0, 1);
    E.ClearPartialSelection(nullptr);
    E.RestoreSelBounds(P.ItemNo, P.ItemNo, 0, 1, false);
    E.DoOnSelection(true);
  } else {
    // Deeper (a table inside the edited cell): the editor's document selects it in turn.
    E.SelectControl(AControl);
  }
  return true;
}

bool TCustomQLFormattedData::SelectControl(const TQLWindowControl* AControl) {
  if (!AControl) return false;
  const TControlPlace P = FindControlOwner(*this, AControl);
  if (!P.Owner) return false;
  if (P.Owner == this) {
    SrchSelectIt(P.ItemNo, 0, P.ItemNo, 1, false);
    return true;
  }
  // In a sub-document (a table cell): the selection goes to the cell's in-place editor in an
  // editor's document, otherwise to the cell, which becomes the chosen one. The item of this
  // document that holds it is shown, as the cell has no place of its own in this document's
  // coordinates.
  if (!SelectControlInCellEditor(*this, AControl, P)) {
    ClearPartialSelection(nullptr);
    // The chain of chosen sub-documents is set up before the selection is stored, so the queries
    // that follow from DoOnSelection already lead from the main document to this cell.
    P.Owner->ChooseMe();
    P.Owner->RestoreSelBounds(P.ItemNo, P.ItemNo, 0, 1, false);
    P.Owner->DoOnSelection(true);
  }
  // The draw number is checked because the holder may have no place in the current layout; the
  // selection then stands, and nothing is scrolled into view.
  if (P.Holder->DrawItemNo >= 0 && P.Holder->DrawItemNo < DrawItems.Count()) {
    const TQLDrawLineInfo* DI = DrawItems[P.Holder->DrawItemNo];
    ShowRectangle(DI->Left, DI->Top, DI->Width, DI->Height);
  }
  DoOnSelection(true);
  DoSelect();
  return true;
}

// Sets the selection's two ends from the earlier and the later position, keeping its
// direction.
static void SetEnds(TCustomQLFormattedData& D, bool Forward, int32_t N1, int32_t O1, int32_t N2,
                    int32_t O2) {
  // In a backward selection the start field holds the later position. Keeping that order leaves
  // the end field as the one that moves when the user extends further.
  if (Forward) {
    D.FSelStartNo = N1, D.FSelStartOffs = O1, D.FSelEndNo = N2, D.FSelEndOffs = O2;
  } else {
    D.FSelStartNo = N2, D.FSelStartOffs = O2, D.FSelEndNo = N1, D.FSelEndOffs = O1;
  }
}

bool TCustomQLFormattedData::ExpandSelectionToParagraph(bool OnlyIfMultiple) {
  if (!SelectionExists(false, false)) return false;
  if (OnlyIfMultiple && !IsMultiParagraphSelection()) return false;
  // The direction has to be read before the ends are overwritten, as the normalized bounds below
  // no longer show it.
  const bool Forward = IsSelectionForward();
  int32_t SN, EN, SO, EO;
  // The start goes back to the draw item that begins its paragraph and the end stops just before
  // the next one that does. With paragraphs starting at draw items 0, 3 and 7, a selection within
  // 4 to 5 grows to 3 to 6.
  GetSelBounds(SN, EN, SO, EO, true);
  while (SN > 0 && !IsDrawItemParaStart(SN)) --SN;
  while (EN + 1 < DrawItems.Count() && !IsDrawItemParaStart(EN + 1)) ++EN;
  SetEnds(*this, Forward, SN, GetOffsBeforeDrawItem(SN), EN, GetOffsAfterDrawItem(EN));
  return true;
}

void TCustomQLFormattedData::ExpandSelectionToLines(bool CollapseToAnchor) {
  if (FSelStartNo < 0 || FSelEndNo < 0 || DrawItems.Count() == 0) return;
  // Collapsing first drops the earlier extent, so the result is the anchor's line alone.
  if (CollapseToAnchor) {
    FSelEndNo = FSelStartNo;
    FSelEndOffs = FSelStartOffs;
  }
  const bool Forward = IsSelectionForward();
  int32_t SN, EN, SO, EO, Dummy;
  GetSelBounds(SN, EN, SO, EO, true);
  LineOfDrawItem(*this, SN, SN, Dummy);
  LineOfDrawItem(*this, EN, Dummy, EN);
  SetEnds(*this, Forward, SN, GetOffsBeforeDrawItem(SN), EN, GetOffsAfterDrawItem(EN));
}

// ---- extending while the mouse drags

void TCustomQLFormattedData::StartSelectingAt(TCanvas& Canvas, int32_t X, int32_t Y,
                                              TQLSelectingState Mode) {
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(Canvas, X, Y, No, Offs, false, false);
  if (No < 0) return;
  // This clears the selection inside an item or chosen sub-document; the document's own ends are
  // simply overwritten. No event is raised here, so telling the owner is up to the caller.
  ClearPartialSelection(nullptr);
  FSelStartNo = FSelEndNo = No;
  FSelStartOffs = FSelEndOffs = Offs;
  FSelectingInfo = std::make_unique<TQLSelectingInfo>();
  TQLSelectingInfo& I = *FSelectingInfo;
  I.DrawItemSNo = No;
  I.DrawItemSOffs = Offs;
  // On a non-text item the word is empty, with both bounds at the click offset. The later tests
  // for above and below the word then work without a special case.
  int32_t W1 = Offs, W2 = Offs;
  if (IsTextDrawItem(No)) GetWordBoundsAt(No, Offs, W1, W2);
  I.DrawItemSWordOffs1 = W1;
  I.DrawItemSWordOffs2 = W2;
  // InitE copies the start fields to the end fields, so it has to follow the assignments above.
  I.InitE(Mode);
  State.Include(qlstMakingSelection);
  if (Mode == qlsesParaMode) {
    // The selection is widened to the whole draw item first because ExpandSelectionToParagraph
    // does nothing for an empty selection, which a plain click would be.
    FSelStartOffs = GetOffsBeforeDrawItem(No);
    FSelEndOffs = GetOffsAfterDrawItem(No);
    ExpandSelectionToParagraph(false);
  } else if (Mode == qlsesInWord && W1 < W2) {
    FSelStartOffs = W1;
    FSelEndOffs = W2;
  }
}

void TCustomQLFormattedData::EndSelecting() {
  // The selection itself stays; only the drag's memory goes. From here on an empty selection can
  // again be reset by SelectionExists.
  FSelectingInfo.reset();
  State.Exclude(qlstMakingSelection);
  State.Exclude(qlstLineSelection);
}

bool TCustomQLFormattedData::ExtendSelectionToPoint(TCanvas& Canvas, int32_t X, int32_t Y) {
  const int32_t OldSN = FSelStartNo, OldSO = FSelStartOffs, OldEN = FSelEndNo, OldEO = FSelEndOffs;
  auto Changed = [&] {
    return OldSN != FSelStartNo || OldSO != FSelStartOffs || OldEN != FSelEndNo ||
           OldEO != FSelEndOffs;
  };
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(Canvas, X, Y, No, Offs, false, false);
  if (No < 0) return false;
  // Without word or paragraph data this is a plain character drag: the start is the anchor and
  // only the end follows the mouse.
  if (!FSelectingInfo) {
    FSelEndNo = No;
    FSelEndOffs = Offs;
    return Changed();
  }
  TQLSelectingInfo& I = *FSelectingInfo;
  if (I.SWordState == qlsesParaMode) {
    I.DrawItemENo = No;
    I.DrawItemEOffs = Offs;
    // Each move starts again from the point where the drag began, not from the widened ends. That
    // lets the selection shrink when the mouse comes back over paragraphs it had taken in.
    FSelStartNo = I.DrawItemSNo;
    FSelStartOffs = I.DrawItemSOffs;
    FSelEndNo = No;
    FSelEndOffs = Offs;
    // Whole paragraphs also while the mouse stays in the paragraph it began in.
    if (!ExpandSelectionToParagraph(false)) {
      // The widening fails when the mouse is exactly at the starting point, as the selection
      // between the two is empty. The previous ends are put back so the paragraph does not flicker
      // out of the selection.
      FSelStartNo = OldSN, FSelStartOffs = OldSO, FSelEndNo = OldEN, FSelEndOffs = OldEO;
    }
    return Changed();
  }
  bool Snap = false;
  // The start word drives the mode: leaving it turns on snapping, and coming back into it switches
  // to free character selection, which falls through the default branch on later moves until the
  // drag ends.
  switch (I.SWordState) {
    case qlsesOutsideWord:
      if (I.IsInSWord(No, Offs)) {
        // Back in the word the drag began in: character selection from here on.
        FSelStartNo = I.DrawItemSNo;
        FSelStartOffs = I.DrawItemSOffs;
        I.SWordState = qlsesFreeMode;
      } else {
        Snap = true;
      }
      break;
    case qlsesInWord:
      if (I.IsAboveSWord(No, Offs)) {
        I.SWordState = qlsesOutsideWord;
        FSelStartNo = I.DrawItemSNo;
        // Dragging backward, the anchor moves to the far end of the start word so that the word
        // remains selected. With a word from 4 to 8 and the mouse at 2, the start becomes 8; in
        // the forward case below it becomes 4.
        FSelStartOffs = I.DrawItemSWordOffs2;
        Snap = true;
      } else if (I.IsBelowSWord(No, Offs)) {
        I.SWordState = qlsesOutsideWord;
        FSelStartNo = I.DrawItemSNo;
        FSelStartOffs = I.DrawItemSWordOffs1;
        Snap = true;
      } else {
        // Still in the word the drag began in: the word stays selected.
        return Changed();
      }
      break;
    default:
      break;
  }
  if (Snap) {
    if (IsInsideWord(No, Offs)) {
      int32_t W1, W2;
      GetWordBoundsAt(No, Offs, W1, W2);
      // Moving within the word reached last, a step back toward the start word turns snapping off
      // for that word. With a word from 10 to 15 below the start, the mouse at 13 gives an end of
      // 15; back at 11 it gives 11.
      if (I.IsEWord(No, W1, W2)) {
        if (I.EWordState == qlsesFreeMode) {
          Snap = false;
        } else if (I.IsEFreeStateNeeded(No, Offs)) {
          I.EWordState = qlsesFreeMode;
          Snap = false;
        } else {
          I.DrawItemEOffs = Offs;
        }
      } else {
        // A word just entered snaps from the beginning, even if the previous one had been released
        // to character selection.
        I.DrawItemENo = No;
        I.DrawItemEWordOffs1 = W1;
        I.DrawItemEWordOffs2 = W2;
        I.EWordState = qlsesInWord;
        I.DrawItemEOffs = Offs;
      }
      // The end goes to the word's side farther from the start word, so the whole word under the
      // mouse is taken in.
      if (Snap) Offs = I.IsAboveSWord(No, Offs) ? W1 : W2;
    } else {
      I.EWordState = qlsesInWord;
      // Bounds of -1 match no real word, so coming back into the word just left counts as a new
      // entry and snaps again.
      I.DrawItemEWordOffs1 = I.DrawItemEWordOffs2 = -1;
    }
  }
  FSelEndNo = No;
  FSelEndOffs = Offs;
  return Changed();
}

bool TCustomQLFormattedData::ExtendLineSelectionToPoint(TCanvas& Canvas, int32_t X, int32_t Y) {
  const int32_t OldSN = FSelStartNo, OldSO = FSelStartOffs, OldEN = FSelEndNo, OldEO = FSelEndOffs;
  int32_t No = -1, Offs = -1;
  FindDrawItemForSel(Canvas, X, Y, No, Offs, false, false);
  if (No < 0) return false;
  // The start was widened by an earlier move but still lies on a draw item of the line the drag
  // began on. When the mouse crosses to the other side, that line is therefore kept in the
  // selection and the start moves to its other end.
  FSelEndNo = No;
  FSelEndOffs = Offs;
  ExpandSelectionToLines(false);
  // Passing true limits this to selections that reach into another paragraph; within one paragraph
  // the drag still goes line by line.
  if (const TQLStyle* S = GetQLStyle(); S && S->SelectionMode == qlsmParagraph)
    ExpandSelectionToParagraph(true);
  return OldSN != FSelStartNo || OldSO != FSelStartOffs || OldEN != FSelEndNo ||
         OldEO != FSelEndOffs;
}

}  // namespace vellumo::rtf
