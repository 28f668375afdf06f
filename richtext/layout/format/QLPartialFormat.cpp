// Formatting part of a document again after its paragraphs changed: the draw items of whole
// paragraphs are rebuilt from where the line before them ends, and everything after them
// moves by the change in height. Also deleting paragraphs, joining items, and the list of
// soft page breaks.
#include <algorithm>
#include <limits>

#include "platform/rtl/SafeMath.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/format/QLLineBreaker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

int64_t TQLLineBreaker::RunParas(int32_t FirstItemNo, int32_t LastItemNo, int64_t StartY,
                                 int32_t NextItemNo) {
  FCache = std::make_unique<TQLFontInfoCacheFast>(&D, S, FCanvas, FCanvas, false);
  FParaAsked = -1;
  P.BaseY = StartY;
  P.LineFirstDrawItem = D.DrawItems.Count();
  // The run continues from the previous visible item: its paragraph is the one whose space
  // after separates it from the first paragraph formatted here.
  FLastVisibleItem = FirstItemNo > 0 ? D.GetPrevVisibleItem(FirstItemNo) : -1;
  const int32_t MaxPara = std::max(S.ParaStyles().Count() - 1, 0);
  for (int32_t i = FLastVisibleItem; i >= 0; --i) {
    if (IsHidden(i) || !D.IsParaStart(i)) continue;
    P.ParaNo = std::clamp(D.GetItem(i)->ParaNo, 0, MaxPara);
    break;
  }
  for (int32_t i = FirstItemNo; i <= LastItemNo; ++i) {
    if (IsHidden(i)) continue;
    FormatItem(i);
    FLastVisibleItem = i;
  }
  FinishPendingTab();
  const int32_t Extra = FinishLine(true);
  int64_t Bottom = P.BaseY + P.PendingBelow + Extra;
  if (NextItemNo >= 0) {
    TCustomQLItemInfo* Next = D.GetItem(NextItemNo);
    if (!Next->GetSameAsPrev() && Next->ParaStart(false)) {
      if (FLastVisibleItem >= 0) Bottom += ParaSpaceAfter(P.ParaNo);
      Bottom += ParaSpaceBefore(std::clamp(Next->ParaNo, 0, MaxPara));
    }
  } else if (FLastVisibleItem >= 0) {
    Bottom += ParaSpaceAfter(D.GetItem(FLastVisibleItem)->ParaNo);
  }
  P.FloatingItems.reset();
  FCache.reset();
  return Bottom;
}

void TCustomQLFormattedData::GetParaBoundsEx(int32_t DINo1, int32_t DINo2, bool IncludeAdjacent,
                                             int32_t& ParaStart, int32_t& ParaEnd) const {
  const int32_t Count = DrawItems.Count();
  ParaStart = std::clamp(DINo1, 0, std::max(Count - 1, 0));
  ParaEnd = std::clamp(DINo2, ParaStart, std::max(Count - 1, 0));
  if (Count == 0) return;
  auto Back = [&](int32_t i) {
    while (i > 0 && !DrawItems[i]->FromNewPara) --i;
    return i;
  };
  auto Forward = [&](int32_t i) {
    ++i;
    while (i < Count && !DrawItems[i]->FromNewPara) ++i;
    return i - 1;
  };
  ParaStart = Back(ParaStart);
  if (IncludeAdjacent && ParaStart > 0) ParaStart = Back(ParaStart - 1);
  ParaEnd = Forward(ParaEnd);
  if (IncludeAdjacent && ParaEnd < Count - 1) ParaEnd = Forward(ParaEnd + 1);
}

void TCustomQLFormattedData::FormatParas(TCanvas& Canvas, int32_t StartDrawItemNo,
                                         int32_t EndDrawItemNo, int32_t ItemsInserted) {
  GetParaBoundsEx(StartDrawItemNo, EndDrawItemNo, false, StartDrawItemNo, EndDrawItemNo);
  FormatParasExact(Canvas, StartDrawItemNo, EndDrawItemNo, ItemsInserted);
}

void TCustomQLFormattedData::FormatParasExact(TCanvas& Canvas, int32_t StartDrawItemNo,
                                              int32_t EndDrawItemNo, int32_t ItemsInserted) {
  TQLStyle* Style = GetQLStyle();
  if (!Style || !IsFormatted() || State.Has(qlstSkipFormatting)) return;
  const int32_t Count = DrawItems.Count();
  // Floating objects reach from one paragraph into the next: such documents are formatted
  // again whole rather than patched.
  bool Floats = false;
  for (int32_t i = 0; i < Count && !Floats; ++i)
    Floats = DrawItems[i]->FloatingAboveUsed ||
             dynamic_cast<const TQLFloatingDrawLineInfo*>(DrawItems[i]) != nullptr;
  if (Count == 0 || Floats) {
    FormatLines(Canvas, LastFormatArea);
    return;
  }
  StartDrawItemNo = std::clamp(StartDrawItemNo, 0, Count - 1);
  EndDrawItemNo = std::clamp(EndDrawItemNo, StartDrawItemNo, Count - 1);
  const bool AtEnd = EndDrawItemNo == Count - 1;
  // The items the range covers, in today's numbering.
  const int32_t FirstItem = StartDrawItemNo == 0 ? 0 : DrawItems[StartDrawItemNo - 1]->ItemNo + 1;
  const int32_t LastItem =
      AtEnd ? ItemCount() - 1 : DrawItems[EndDrawItemNo + 1]->ItemNo + ItemsInserted - 1;
  if (LastItem >= ItemCount() || FirstItem > LastItem + 1 || LastItem < -1) {
    FormatLines(Canvas, LastFormatArea);
    return;
  }
  // Where the lines start: the bottom of the line before the range.
  int64_t StartY = LastFormatArea.TopMargin;
  if (StartDrawItemNo > 0) {
    int32_t LineStart = StartDrawItemNo - 1;
    while (LineStart > 0 && !DrawItems[LineStart]->FromNewLine) --LineStart;
    for (int32_t i = LineStart; i < StartDrawItemNo; ++i) {
      const TQLDrawLineInfo* DI = DrawItems[i];
      StartY = std::max(StartY, DI->Top + DI->Height + DI->GetExtraSpaceBelow());
    }
  }
  // Where the lines after the range started.
  int64_t OldY = 0;
  if (!AtEnd) {
    OldY = std::numeric_limits<int64_t>::max();
    for (int32_t i = EndDrawItemNo + 1; i < Count; ++i) {
      const TQLDrawLineInfo* DI = DrawItems[i];
      if (i > EndDrawItemNo + 1 && DI->FromNewLine) break;
      OldY = std::min(OldY, DI->Top - DI->GetExtraSpaceAbove());
    }
  }
  TQLDrawLines Tail;
  DrawItems.MoveTail(EndDrawItemNo + 1, Tail);
  DrawItems.MarkForDelete(StartDrawItemNo, EndDrawItemNo);
  DrawItems.DeleteMarked();
  if (!ShareItems())
    for (int32_t i = std::max(FirstItem, 0); i <= LastItem; ++i) GetItem(i)->DrawItemNo = -1;
  const int32_t NextItem = AtEnd ? -1 : Tail[0]->ItemNo + ItemsInserted;
  int64_t Bottom = 0;
  TQLLineBreaker Breaker(*this, *Style, Canvas, LastFormatArea);
  State.Include(qlstSkipFormatting);
  State.Include(qlstFormatting);
  try {
    Bottom = Breaker.RunParas(FirstItem, LastItem, StartY, NextItem);
  } catch (...) {
    State.Exclude(qlstSkipFormatting);
    State.Exclude(qlstFormatting);
    Tail.Clear();
    ClearTemporal();
    TextWidth = -1;
    throw;
  }
  State.Exclude(qlstSkipFormatting);
  State.Exclude(qlstFormatting);
  // What follows moves by the change in height; its items by the items inserted.
  const int64_t DY = AtEnd ? 0 : Bottom - OldY;
  const int32_t Base = DrawItems.Count();
  const int32_t TailCount = Tail.Count();
  Tail.MoveTail(0, DrawItems);
  int32_t PrevItem = -1;
  for (int32_t i = Base; i < Base + TailCount; ++i) {
    TQLDrawLineInfo* DI = DrawItems[i];
    DI->Top += DY;
    DI->ItemNo += ItemsInserted;
    if (DI->ItemNo != PrevItem && !ShareItems()) GetItem(DI->ItemNo)->DrawItemNo = i;
    PrevItem = DI->ItemNo;
  }
  if (AtEnd) {
    DocumentHeight = ClampTo<int32_t>(std::max<int64_t>(Bottom + LastFormatArea.BottomMargin, 0));
  } else {
    DocumentHeight = ClampTo<int32_t>(std::max<int64_t>(DocumentHeight + DY, 0));
  }
  LastItemFormatted = ItemCount() - 1;
}

void TCustomQLFormattedData::DeleteParas(TCanvas& Canvas, int32_t FirstItemNo, int32_t LastItemNo) {
  const int32_t Items = ItemCount();
  if (Items == 0 || FirstItemNo > LastItemNo) return;
  FirstItemNo = std::clamp(FirstItemNo, 0, Items - 1);
  LastItemNo = std::clamp(LastItemNo, FirstItemNo, Items - 1);
  ExpandToPara(FirstItemNo, LastItemNo, FirstItemNo, LastItemNo);
  // The paragraphs around the deleted ones are formatted again with them.
  int32_t WideFirst = std::max(FirstItemNo - 1, 0), WideLast = std::min(LastItemNo + 1, Items - 1);
  ExpandToVisibleParas(WideFirst, WideLast);
  const int32_t Deleted = LastItemNo - FirstItemNo + 1;
  // Draw items of the wider range: from the first draw item of its first shown item to the
  // one before the first draw item after it.
  int32_t StartDI = -1, EndDI = DrawItems.Count() - 1;
  for (int32_t i = WideFirst; i <= WideLast && StartDI < 0; ++i) StartDI = GetItem(i)->DrawItemNo;
  for (int32_t i = WideLast + 1; i < Items; ++i)
    if (GetItem(i)->DrawItemNo >= 0) {
      EndDI = GetItem(i)->DrawItemNo - 1;
      break;
    }
  // The draw items of the deleted items themselves, for indexes that pointed into them.
  int32_t DelFirstDI = -1, DelLastDI = -2;
  for (int32_t i = FirstItemNo; i <= LastItemNo; ++i)
    if (const int32_t d = GetItem(i)->DrawItemNo; d >= 0) {
      if (DelFirstDI < 0) DelFirstDI = d;
      DelLastDI = d;
    }
  if (DelLastDI >= 0)
    while (DelLastDI + 1 < DrawItems.Count() && DrawItems[DelLastDI + 1]->ItemNo <= LastItemNo)
      ++DelLastDI;
  DeleteItems(FirstItemNo, Deleted);
  auto Adjust = [](int32_t& V, int32_t First, int32_t Last) {
    if (V < First || First > Last) return;
    V = V <= Last ? -1 : V - (Last - First + 1);
  };
  Adjust(FocusedItemNo, FirstItemNo, LastItemNo);
  Adjust(LastDIMovedAbove, DelFirstDI, DelLastDI);
  Adjust(FClickedDrawItemNo, DelFirstDI, DelLastDI);
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  if (!IsFormatted()) return;
  if (StartDI < 0) StartDI = EndDI + 1 < DrawItems.Count() ? EndDI + 1 : 0;
  if (DrawItems.Count() == 0 || StartDI > EndDI) {
    // Nothing of the range was shown: the lines after it only renumber their items.
    for (int32_t i = std::max(StartDI, 0); i < DrawItems.Count(); ++i)
      if (DrawItems[i]->ItemNo > LastItemNo) DrawItems[i]->ItemNo -= Deleted;
    return;
  }
  FormatParasExact(Canvas, StartDI, EndDI, -Deleted);
}

void TCustomQLFormattedData::Normalize() {
  for (int32_t i = ItemCount() - 1; i >= 1; --i)
    if (CanMergeAdjacentItems(i - 1, GetItem(i - 1), GetItem(i), false, false))
      JoinWithNextItem(i - 1);
}

void TCustomQLFormattedData::JoinWithNextItem(int32_t ItemNo) {
  if (ItemNo < 0 || ItemNo + 1 >= ItemCount()) return;
  MergeAdjacentItems(ItemNo, GetItem(ItemNo), GetItem(ItemNo + 1));
}

void TCustomQLFormattedData::AddSoftPageBreak(int32_t ItemNo, int32_t Offset, int32_t ExtraData) {
  if (!FSoftPageBreaks) FSoftPageBreaks = std::make_unique<TQLSoftPageBreakList>();
  auto Info = std::make_unique<TQLSoftPageBreakInfo>();
  Info->ItemNo = ItemNo;
  Info->Offset = Offset;
  Info->ExtraData = ExtraData;
  FSoftPageBreaks->Add(std::move(Info));
}

bool TCustomQLFormattedData::ClearSoftPageBreaks() {
  if (State.Has(qlstPreserveSoftPageBreaks) || !FSoftPageBreaks) return false;
  FSoftPageBreaks.reset();
  return true;
}

}  // namespace vellumo::rtf
