// Lookups between draw items, items and vertical positions.
#include "richtext/layout/format/QLFormattedData.h"

namespace vellumo::rtf {

bool TCustomQLFormattedData::IsTextDrawItem(int32_t DrawItemNo) const {
  return GetItem(DrawItems[DrawItemNo]->ItemNo)->StyleNo >= 0;
}

int32_t TCustomQLFormattedData::GetOffsBeforeDrawItem(int32_t DrawItemNo) const {
  return IsTextDrawItem(DrawItemNo) ? 1 : 0;
}

int32_t TCustomQLFormattedData::GetOffsAfterDrawItem(int32_t DrawItemNo) const {
  return IsTextDrawItem(DrawItemNo) ? DrawItems[DrawItemNo]->Length + 1 : 1;
}

void TCustomQLFormattedData::DrawItem2Item(int32_t DrawItemNo, int32_t DrawItemOffs,
                                           int32_t& ItemNo, int32_t& ItemOffs) const {
  if (DrawItemNo < 0 || DrawItemNo >= DrawItems.Count()) {
    ItemNo = -1;
    return;
  }
  const TQLDrawLineInfo* D = DrawItems[DrawItemNo];
  ItemNo = D->ItemNo;
  ItemOffs = IsTextDrawItem(DrawItemNo) ? DrawItemOffs + D->Offs - 1 : DrawItemOffs;
}

void TCustomQLFormattedData::ShiftPosToTheNewLine(int32_t& DItemNo, int32_t& DOffs) const {
  if (DItemNo < 0 || DItemNo + 1 >= DrawItems.Count()) return;
  if (DOffs != GetOffsAfterDrawItem(DItemNo)) return;
  const TQLDrawLineInfo* D = DrawItems[DItemNo];
  const TQLDrawLineInfo* N = DrawItems[DItemNo + 1];
  if (N->ItemNo == D->ItemNo && N->Offs == D->Offs + D->Length) {
    ++DItemNo;
    DOffs = GetOffsBeforeDrawItem(DItemNo);
  }
}

void TCustomQLFormattedData::Item2DrawItem(int32_t ItemNo, int32_t ItemOffs, int32_t& DrawItemNo,
                                           int32_t& DrawItemOffs,
                                           TQLDrawItemPosition PosIfHidden) const {
  DrawItemNo = -1;
  if (ItemNo < 0 || ItemNo >= ItemCount() || DrawItems.Count() == 0) return;
  auto Shown = [this](int32_t i) {
    const int32_t D = GetItem(i)->DrawItemNo;
    return D >= 0 && D < DrawItems.Count();
  };
  auto IsText = [this](int32_t i) { return GetItem(i)->StyleNo >= 0; };
  auto OffsAfter = [&](int32_t i) {
    const auto* It = GetItem(i);
    const int32_t Unit = It->ItemOptions.Has(qlioUnicode) ? 2 : 1;
    return IsText(i) ? static_cast<int32_t>(It->ItemText.size() / Unit) + 1 : 1;
  };
  if (!Shown(ItemNo)) {
    if (PosIfHidden == qldpStrict) return;
    int32_t Prev = ItemNo - 1, Next = ItemNo + 1;
    while (Prev >= 0 && !Shown(Prev)) --Prev;
    while (Next < ItemCount() && !Shown(Next)) ++Next;
    if (Next >= ItemCount()) Next = -1;
    const bool Above = PosIfHidden == qldpBetterAbove;
    if ((Above && Prev >= 0) || (!Above && Next < 0 && Prev >= 0)) {
      ItemNo = Prev;
      ItemOffs = OffsAfter(Prev);
    } else if (Next >= 0) {
      ItemNo = Next;
      ItemOffs = IsText(Next) ? 1 : 0;
    } else {
      return;
    }
  }
  const int32_t D = GetItem(ItemNo)->DrawItemNo;
  if (!IsText(ItemNo)) {
    DrawItemNo = D;
    DrawItemOffs = ItemOffs - DrawItems[D]->Offs;
    return;
  }
  int32_t N = D + 1;
  for (; N < DrawItems.Count() && DrawItems[N]->ItemNo == ItemNo; ++N) {
    const TQLDrawLineInfo* P = DrawItems[N - 1];
    if (DrawItems[N]->Offs >= ItemOffs && P->Offs + P->Length >= ItemOffs) break;
  }
  DrawItemNo = N - 1;
  const TQLDrawLineInfo* C = DrawItems[DrawItemNo];
  DrawItemOffs = ItemOffs - C->Offs + 1;
  // A space dropped at a wrap at the item's end: the position belongs to the next line.
  if (N < DrawItems.Count() && DrawItems[N]->ItemNo != ItemNo && ItemOffs > C->Offs + C->Length) {
    if (DrawItems[N]->Offs > GetOffsBeforeDrawItem(N)) {
      DrawItemOffs = GetOffsAfterDrawItem(DrawItemNo);
    } else {
      DrawItemNo = N;
      DrawItemOffs = DrawItems[N]->Offs;
    }
  }
}

int32_t TCustomQLFormattedData::GetDrawItemNo(int32_t BoundLine, int32_t Option) const {
  const int32_t Count = DrawItems.Count();
  if (Count == 0) return -1;
  auto Top = [this](int32_t i) { return DrawItems[i]->Top; };
  if (Top(0) >= BoundLine) return 0;
  if (Option == 3 && Top(Count - 1) < BoundLine) return Count - 1;
  // L has a top above BoundLine; look for the first index at or below it.
  int32_t L = 0, H = Count - 1, A = -1;
  while (H - L > 1) {
    const int32_t M = L + (H - L) / 2;
    if (Top(M) >= BoundLine && Top(M - 1) < BoundLine) {
      A = M;
      break;
    }
    if (Top(M) < BoundLine)
      L = M;
    else
      H = M;
  }
  if (A < 0) A = H;
  auto LineStart = [this](int32_t i) {
    while (i > 0 && !DrawItems[i]->FromNewLine) --i;
    return i;
  };
  if (Option == 1) {
    A = LineStart(A);
    if (A > 0) --A;
    A = LineStart(A);
    if (A > 0) --A;
    return A;
  }
  while (A < Count - 1 && Top(A) < BoundLine) ++A;
  return A;
}

}  // namespace vellumo::rtf
