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
