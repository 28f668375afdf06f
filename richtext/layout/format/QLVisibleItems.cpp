// Hidden items, paragraph and line starts seen through hidden items, and where a draw item
// stands in its line and paragraph. These only read the items and the draw items.
#include <algorithm>

#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLLineBreak.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

// Nested documents take the answer of their absolute root. At the root itself this body answers
// false, which also ends the recursion.
bool TCustomQLFormattedData::ShowHiddenText() {
  TCustomQLData* Root = GetAbsoluteRootData();
  if (Root == this || !Root) return false;
  auto* F = dynamic_cast<TCustomQLFormattedData*>(Root);
  return F && F->ShowHiddenText();
}

// Looks at the item alone: text is judged by the hidden option of its actual style, other items by
// their own flag. A missing style object or a style number out of range counts as visible.
bool TCustomQLFormattedData::IsItemObjectHidden(TCustomQLItemInfo& Item) {
  if (ShowHiddenText()) return false;
  if (Item.StyleNo >= 0) {
    const TQLStyle* S = GetQLStyle();
    if (!S) return false;
    const int32_t St = GetActualStyle(Item);
    const TFontInfos& TS = S->TextStyles();
    return St >= 0 && St < TS.Count() && TS[St].Options.Has(qlteoHidden);
  }
  const auto* NT = dynamic_cast<const TQLNonTextItemInfo*>(&Item);
  return NT && NT->Hidden;
}

bool TCustomQLFormattedData::IsItemHidden(int32_t ItemNo) {
  TCustomQLItemInfo* Item = GetItem(ItemNo);
  if (IsItemObjectHidden(*Item)) return true;
  if (Item->StyleNo != qlsListMarker || ShowHiddenText()) return false;
  // A marker with nothing visible after it on its line is not shown either.
  const int32_t Count = ItemCount();
  // The walk ends at the next line start, so a marker followed directly by one, or by no item at
  // all, counts as hidden too.
  for (int32_t i = ItemNo + 1; i < Count && !IsFromNewLine(i); ++i)
    if (!IsItemObjectHidden(*GetItem(i))) return false;
  return true;
}

bool TCustomQLFormattedData::IsItemHiddenToLineEnd(int32_t ItemNo) {
  if (!IsItemHidden(ItemNo)) return false;
  const int32_t Count = ItemCount();
  for (int32_t i = ItemNo + 1; i < Count && !IsFromNewLine(i); ++i)
    if (!IsItemHidden(i)) return false;
  return true;
}

namespace {

// Walks back from ItemNo over hidden items: the nearest visible item before it, -1 for none.
int32_t VisibleBefore(TCustomQLFormattedData& D, int32_t ItemNo) {
  int32_t i = ItemNo - 1;
  while (i >= 0 && D.IsItemHidden(i)) --i;
  return i;
}

}  // namespace

// A real paragraph start stays one even when hidden. Otherwise a visible item takes a start over
// only from the item right after the nearest visible one, so a start between two hidden items is
// swallowed. With 0 visible and not full-width, and 1 and 2 hidden, item 3 gives true when 1
// starts a paragraph, but false when only 2 does.
bool TCustomQLFormattedData::IsVisibleParaStart(int32_t ItemNo) {
  if (IsParaStart(ItemNo)) return true;
  if (ShowHiddenText() || IsItemHidden(ItemNo)) return false;
  const int32_t i = VisibleBefore(*this, ItemNo);
  if (i < 0) return true;
  return GetItem(i)->GetBoolValue(qlbpFullWidth) || IsParaStart(i + 1);
}

// Follows the rule of IsVisibleParaStart, with line starts in place of paragraph starts.
bool TCustomQLFormattedData::IsVisibleFromNewLine(int32_t ItemNo) {
  if (IsFromNewLine(ItemNo)) return true;
  if (ShowHiddenText() || IsItemHidden(ItemNo)) return false;
  const int32_t i = VisibleBefore(*this, ItemNo);
  if (i < 0) return true;
  return GetItem(i)->GetBoolValue(qlbpFullWidth) || IsFromNewLine(i + 1);
}

// A visible item led in by a hidden paragraph start takes that start's number. Where the start was
// swallowed between hidden items, the item keeps its own number, unlike in GetVisibleParaNoAfter.
int32_t TCustomQLFormattedData::GetVisibleParaNo(int32_t ItemNo) {
  if (ShowHiddenText() || IsItemHidden(ItemNo)) return GetItemPara(ItemNo);
  if (IsParaStart(ItemNo)) return GetItemPara(ItemNo);
  const int32_t i = VisibleBefore(*this, ItemNo);
  if (i >= 0 && IsParaStart(i + 1)) return GetItemPara(i + 1);
  return GetItemPara(ItemNo);
}

// Meant for a forward pass in which PrevParaNo is the number given to the visible item before. It
// is returned when no paragraph starts right after that item, so text joined across hidden items
// keeps one number.
int32_t TCustomQLFormattedData::GetVisibleParaNoAfter(int32_t ItemNo, int32_t PrevParaNo) {
  if (ShowHiddenText() || IsItemHidden(ItemNo)) return GetItemPara(ItemNo);
  if (IsParaStart(ItemNo)) return GetItemPara(ItemNo);
  const int32_t i = VisibleBefore(*this, ItemNo);
  if (i < 0) return GetItemPara(ItemNo);
  return IsParaStart(i + 1) ? GetItemPara(i + 1) : PrevParaNo;
}

int32_t TCustomQLFormattedData::GetPrevVisibleItem(int32_t ItemNo) {
  return VisibleBefore(*this, ItemNo);
}

int32_t TCustomQLFormattedData::GetNextVisibleItem(int32_t ItemNo) {
  const int32_t Count = ItemCount();
  for (int32_t i = ItemNo + 1; i < Count; ++i)
    if (!IsItemHidden(i)) return i;
  return -1;
}

// Starting from -1 makes the scan begin with item 0. An empty document gives -1.
int32_t TCustomQLFormattedData::GetFirstVisibleItem() { return GetNextVisibleItem(-1); }

int32_t TCustomQLFormattedData::GetLastVisibleItem() { return VisibleBefore(*this, ItemCount()); }

// The end of the document counts as a line start, so the last visible item also ends its line.
bool TCustomQLFormattedData::IsNextVisibleFromNewLine(int32_t ItemNo) {
  const int32_t i = GetNextVisibleItem(ItemNo);
  return i < 0 || IsVisibleFromNewLine(i);
}

bool TCustomQLFormattedData::IsNextVisibleParaStart(int32_t ItemNo) {
  const int32_t i = GetNextVisibleItem(ItemNo);
  return i < 0 || IsVisibleParaStart(i);
}

// The walk also stops on a hidden item that is a real paragraph start, since IsVisibleParaStart
// accepts it, and at item 0 in any case.
int32_t TCustomQLFormattedData::GetVisibleParaStartItem(int32_t ItemNo) {
  while (ItemNo > 0 && !IsVisibleParaStart(ItemNo)) --ItemNo;
  return ItemNo;
}

int32_t TCustomQLFormattedData::GetVisibleLineStartItem(int32_t ItemNo) {
  while (ItemNo > 0 && !IsVisibleFromNewLine(ItemNo)) --ItemNo;
  return ItemNo;
}

namespace {

// The shared walk of ExpandToVisibleParas and ExpandToVisibleLines; Starts tells a visible
// paragraph (line) start. A hidden item is tested first, so that each item is looked at a
// bounded number of times and the walk stays linear.
template <class TStarts>
void ExpandToVisible(TCustomQLFormattedData& D, int32_t& First, int32_t& Last, TStarts Starts) {
  const int32_t Count = D.ItemCount();
  if (Count == 0) return;
  // Last is clamped after First and cannot fall below it, so a reversed range such as 5..2 becomes
  // 5..5 before it grows.
  First = std::clamp(First, 0, Count - 1);
  Last = std::clamp(Last, First, Count - 1);
  while (First > 0 && (D.IsItemHidden(First) || !Starts(First))) --First;
  // Hidden items after the range are taken in up to the next visible start. With 0 and 3 as
  // visible starts, 1 visible and 2 hidden, the range 1..1 becomes 0..2.
  int32_t j = Last + 1;
  while (j < Count && (D.IsItemHidden(j) || !Starts(j))) ++j;
  Last = j - 1;
}

}  // namespace

void TCustomQLFormattedData::ExpandToVisibleParas(int32_t& FirstItemNo, int32_t& LastItemNo) {
  ExpandToVisible(*this, FirstItemNo, LastItemNo,
                  [this](int32_t i) { return IsVisibleParaStart(i); });
}

void TCustomQLFormattedData::ExpandToVisibleLines(int32_t& FirstItemNo, int32_t& LastItemNo) {
  ExpandToVisible(*this, FirstItemNo, LastItemNo,
                  [this](int32_t i) { return IsVisibleFromNewLine(i); });
}

// ---- draw items

int32_t TCustomQLFormattedData::GetStyleOfDrawItem(int32_t DrawItemNo) const {
  return GetItem(DrawItems[DrawItemNo]->ItemNo)->StyleNo;
}

// Relies on the pieces of one item standing next to each other: a different item number just
// before marks the first piece.
bool TCustomQLFormattedData::IsDrawItemItemStart(int32_t DrawItemNo) const {
  return DrawItemNo == 0 || DrawItems[DrawItemNo]->ItemNo != DrawItems[DrawItemNo - 1]->ItemNo;
}

bool TCustomQLFormattedData::IsDrawItemParaStart(int32_t DrawItemNo) {
  return DrawItemNo == 0 ||
         (IsDrawItemItemStart(DrawItemNo) && IsVisibleParaStart(DrawItems[DrawItemNo]->ItemNo));
}

bool TCustomQLFormattedData::IsDrawItemParaSectionStart(int32_t DrawItemNo) {
  return DrawItemNo == 0 ||
         (IsDrawItemItemStart(DrawItemNo) && IsVisibleFromNewLine(DrawItems[DrawItemNo]->ItemNo));
}

// The last draw item and numbers outside the list count as paragraph ends, so -1 is accepted.
bool TCustomQLFormattedData::IsDrawItemParaEnd(int32_t DrawItemNo) {
  if (DrawItemNo < 0 || DrawItemNo >= DrawItems.Count() - 1) return true;
  const int32_t Next = DrawItems[DrawItemNo + 1]->ItemNo;
  return Next != DrawItems[DrawItemNo]->ItemNo && IsVisibleParaStart(Next);
}

// An item right after a list marker counts as starting the line even when its draw item has no
// FromNewLine flag, because just the marker stands before it.
bool TCustomQLFormattedData::IsDrawItemFromNewLine(int32_t DrawItemNo) const {
  if (DrawItems[DrawItemNo]->FromNewLine) return true;
  return DrawItemNo > 0 && IsDrawItemItemStart(DrawItemNo) &&
         GetItem(DrawItems[DrawItemNo - 1]->ItemNo)->StyleNo == qlsListMarker;
}

// A wrapped line is one that the layout broke: the next line goes on in the same item, or opens
// with an item that has no visible line start of its own. The last draw item gives false.
bool TCustomQLFormattedData::IsDrawItemLastOnWrappedLine(int32_t DrawItemNo) {
  if (DrawItemNo >= DrawItems.Count() - 1) return false;
  const TQLDrawLineInfo* N = DrawItems[DrawItemNo + 1];
  if (!N->FromNewLine) return false;
  return N->ItemNo == DrawItems[DrawItemNo]->ItemNo || !IsVisibleFromNewLine(N->ItemNo);
}

namespace {

// A line start that is not the first line of its paragraph.
bool StartsFollowingParaLine(TCustomQLFormattedData& D, int32_t DrawItemNo) {
  if (DrawItemNo <= 0 || !D.DrawItems[DrawItemNo]->FromNewLine) return false;
  return !D.IsDrawItemItemStart(DrawItemNo) ||
         !D.IsVisibleParaStart(D.DrawItems[DrawItemNo]->ItemNo);
}

}  // namespace

// Walks back to the start of the line before. The answer is true when that line opens the
// paragraph.
bool TCustomQLFormattedData::IsDrawItemStartsTheSecondParaLine(int32_t DrawItemNo) {
  if (!StartsFollowingParaLine(*this, DrawItemNo)) return false;
  int32_t Prev = DrawItemNo - 1;
  while (Prev > 0 && !DrawItems[Prev]->FromNewLine) --Prev;
  return Prev == 0 || IsDrawItemParaStart(Prev);
}

// The line is the last one when the next line start opens a paragraph or no draw items are left.
// The second line of a two-line paragraph passes both this test and the one for the second line.
bool TCustomQLFormattedData::IsDrawItemStartsTheLastParaLine(int32_t DrawItemNo) {
  if (!StartsFollowingParaLine(*this, DrawItemNo)) return false;
  const int32_t Count = DrawItems.Count();
  int32_t Next = DrawItemNo + 1;
  while (Next < Count && !DrawItems[Next]->FromNewLine) ++Next;
  return Next >= Count || IsDrawItemParaStart(Next);
}

bool TCustomQLFormattedData::IsSpaceDroppedAfterDrawItem(int32_t DrawItemNo) const {
  const TQLDrawLineInfo* DI = DrawItems[DrawItemNo];
  const TCustomQLItemInfo* Item = GetItem(DI->ItemNo);
  if (Item->StyleNo < 0) return false;
  // The text is stored as bytes, two for each UTF-16 unit of a Unicode item, so 10 bytes count as
  // 5.
  const int32_t Len = static_cast<int32_t>(
      Item->ItemOptions.Has(qlioUnicode) ? Item->ItemText.size() / 2 : Item->ItemText.size());
  // Offs counts from 1. In "ab cd" a piece with Offs 1 and Length 2 ends at 1 + 2 - 1 = 2, before
  // 5; a next piece at Offs 4 instead of 3 then shows that the space was dropped.
  if (DI->Offs + DI->Length - 1 >= Len) return false;
  if (DrawItemNo + 1 >= DrawItems.Count()) return true;
  const TQLDrawLineInfo* N = DrawItems[DrawItemNo + 1];
  return N->ItemNo != DI->ItemNo || N->Offs != DI->Offs + DI->Length;
}

namespace {

bool IsUnicodeText(const TCustomQLItemInfo& Item) {
  return Item.StyleNo >= 0 && Item.ItemOptions.Has(qlioUnicode);
}

// The offset just past an item's end, counted from 1: the length plus one for text, and 1 for an
// item that is not text.
int32_t OffsAfterItem(TCustomQLFormattedData& D, int32_t ItemNo) {
  const TCustomQLItemInfo* Item = D.GetItem(ItemNo);
  if (Item->StyleNo < 0) return 1;
  return static_cast<int32_t>(D.GetItemTextW(ItemNo).size()) + 1;
}

}  // namespace

// Finds where the word that reaches the end of ItemNo ends, perhaps in a later item, and returns
// the place in both parameters. Unicode text is judged by QLFindLineBreakAfter, other text by its
// spaces. Two places are tracked: the end of all that was read, and a candidate that leaves
// trailing spaces out.
void TCustomQLFormattedData::GetWordEndAcrossItems(int32_t& ItemNo, int32_t& ItemOffs,
                                                   int32_t MaxItems) {
  const int32_t Count = ItemCount();
  ItemOffs = OffsAfterItem(*this, ItemNo);
  if (ItemNo < 0 || ItemNo >= Count) return;
  const TCustomQLItemInfo* First = GetItem(ItemNo);
  if (First->StyleNo < 0) return;
  bool Ansi = !IsUnicodeText(*First);
  if (Ansi) {
    const std::u16string T = GetItemTextW(ItemNo);
    if (!T.empty() && T.back() == u' ') return;
  }
  // The context of the first opportunity: the last character that is not a space in the
  // visible Unicode text before the end, and whether spaces follow it.
  char16_t Context = 0;
  bool Spaces = false;
  if (!Ansi) {
    // The context comes from visible Unicode text on the same line. An item of spaces alone sets
    // Spaces and sends the search further back.
    for (int32_t k = ItemNo; k >= 0; --k) {
      if (IsItemHidden(k)) {
        if (IsFromNewLine(k)) break;
        continue;
      }
      if (!IsUnicodeText(*GetItem(k))) break;
      const std::u16string T = GetItemTextW(k);
      const size_t At = T.find_last_not_of(u' ');
      if (At != std::u16string::npos) {
        Context = T[At];
        Spaces = Spaces || At + 1 < T.size();
        break;
      }
      if (!T.empty()) Spaces = true;
      if (IsVisibleFromNewLine(k)) break;
    }
  }
  // The end reached so far, and the candidate end of the word.
  int32_t EndItem = ItemNo, EndOffs = ItemOffs;
  int32_t CandItem = ItemNo, CandOffs = ItemOffs;
  bool HasCand = true, AfterNonText = false;
  auto Finish = [&](bool AtCandidate) {
    if (AtCandidate && HasCand) {
      ItemNo = CandItem;
      ItemOffs = CandOffs;
    } else {
      ItemNo = EndItem;
      ItemOffs = EndOffs;
    }
  };
  const int32_t Start = ItemNo;
  for (int32_t j = ItemNo + 1; j < Count; ++j) {
    // Hidden items count towards the limit too, so it bounds the work on long runs. The word is
    // then cut at the end reached.
    if (j - Start > MaxItems) return Finish(false);
    if (IsItemHidden(j)) continue;
    if (IsVisibleFromNewLine(j)) break;
    TCustomQLItemInfo* Item = GetItem(j);
    if (Item->StyleNo < 0) {
      // An item that is not text ends the word before itself, unless it is kept with the item
      // before. In that case it joins the word, and visible text after it on the line is no longer
      // part of it.
      if (!Item->GetBoolValue(qlbpKeepWithPrior)) return Finish(true);
      CandItem = EndItem = j;
      CandOffs = EndOffs = 1;
      HasCand = AfterNonText = true;
      continue;
    }
    if (AfterNonText) return Finish(true);
    const std::u16string T = GetItemTextW(j);
    if (IsUnicodeText(*Item)) {
      if (Ansi) {
        if (!T.empty() && T[0] == u' ') return Finish(true);
        // The break search judges from the character before the text, and 'A' gives it an ordinary
        // letter there.
        Context = u'A';
        Spaces = false;
      }
      char16_t Last = 0;
      const int32_t R = QLFindLineBreakAfter(T, Context, Spaces, Last);
      if (Last == 0 && !T.empty()) {
        // An opportunity: inside the text, or at its start after the spaces noted.
        if (R < 0) return Finish(true);
        // The first R characters still belong to the word, so with R = 3 the end is offset 4.
        ItemNo = j;
        ItemOffs = R + 1;
        return;
      }
      if (R == 0 && !T.empty()) {  // all spaces
        if (Context == 0) return Finish(false);
        // The candidate stays before the spaces, so that they are left out if the word turns out
        // to end here.
        if (!HasCand) {
          CandItem = EndItem;
          CandOffs = EndOffs;
          HasCand = true;
        }
        Spaces = true;
      } else if (!T.empty()) {
        // With R = 2 in a text of 4 characters the candidate is offset 3, and 2 < 4 notes the
        // trailing spaces.
        CandItem = j;
        CandOffs = R + 1;
        HasCand = true;
        Context = Last;
        Spaces = R < static_cast<int32_t>(T.size());
      }
      Ansi = false;
    } else {
      if (Spaces && HasCand) return Finish(true);
      const size_t Sp = T.find(u' ');
      // A space at the very start ends the word at the end reached before this item. In "lo world"
      // the space has index 2, so the word ends at offset 3.
      if (Sp == 0) return Finish(false);
      if (Sp != std::u16string::npos) {
        ItemNo = j;
        ItemOffs = static_cast<int32_t>(Sp) + 1;
        return;
      }
      // Without a space the whole text belongs to the word and no break is known in it. Dropping
      // the candidate makes Finish fall back to the end reached.
      Context = 0;
      HasCand = false;
      Ansi = true;
    }
    EndItem = j;
    EndOffs = OffsAfterItem(*this, j);
  }
  Finish(true);
}

}  // namespace vellumo::rtf
