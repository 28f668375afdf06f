// Finishing a line once the breaker closes it: pending right and centre tabs, alignment,
// justification and distribution, line spacing, right-to-left order and the floating
// objects anchored in the line.
#include <algorithm>
#include <vector>

#include "platform/rtl/SafeMath.h"
#include "richtext/layout/format/QLLineBreaker.h"
#include "richtext/layout/format/QLLineSpacing.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

// Direction of a strongly directional character: 1 left to right, 2 right to left, 0 none.
int StrongDirection(char16_t C) {
  // The two marks U+200F and U+200E count as strong, so an otherwise neutral piece holding one of
  // them takes its direction.
  if ((C >= 0x0590 && C <= 0x08FF) || (C >= 0xFB1D && C <= 0xFDFF) ||
      (C >= 0xFE70 && C <= 0xFEFC) || C == 0x200F)
    return 2;
  // U+00D7 and U+00F7, the multiplication and division signs, are cut out of the Latin range
  // because they have no direction of their own.
  if ((C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') ||
      (C >= 0x00C0 && C <= 0x02B8 && C != 0x00D7 && C != 0x00F7) || (C >= 0x0370 && C <= 0x058F) ||
      (C >= 0x0900 && C <= 0x1FFF) || (C >= 0x3040 && C <= 0xD7FF) ||
      (C >= 0xF900 && C <= 0xFB1C) || C == 0x200E)
    return 1;
  // ASCII digits, spaces, punctuation and surrogate halves end up here, so they leave the
  // direction to the characters around them.
  return 0;
}

}  // namespace

// Widens the waiting tab once the text after it has been placed, since the width of that text
// decides how far the tab must reach. Everything after the tab moves right by the same amount.
void TQLLineBreaker::FinishPendingTab() {
  if (P.PendingTabDrawItem < 0) return;
  const int32_t TabNo = P.PendingTabDrawItem;
  // Cleared before the later exits, so a tab that cannot grow is not tried again on the next call.
  P.PendingTabDrawItem = -1;
  if (TabNo >= D.DrawItems.Count()) return;
  TQLDrawLineInfo* Tab = D.DrawItems[TabNo];
  const TQLDrawLineInfo* Last = D.DrawItems.Last();
  // A stop beyond the line's right edge is pulled back to that edge.
  const int64_t Stop = std::min<int64_t>(P.PendingTabPos, int64_t{P.LineLeft} + P.LineWidth);
  const int64_t LastRight = int64_t{Last->Left} + Last->Width;
  int64_t Grow;
  // With a tab from 10 to 20, text ending at 60 and the stop at 100, a right tab grows by 100 - 60
  // = 40, so the text ends at the stop. A centre tab grows by (200 - 20 - 60) / 2 = 60, so the 40
  // pixels of text run from 80 to 120 around it.
  if (P.PendingTabAlign == qltaRight)
    Grow = Stop - LastRight;
  else
    Grow = (2 * Stop - Tab->Left - Tab->Width - LastRight) / 2;
  // Text that already reaches its stop keeps its place; a tab is not made narrower here.
  if (Grow <= 0) return;
  const int32_t G = static_cast<int32_t>(std::min<int64_t>(Grow, INT32_MAX / 4));
  Tab->Width += G;
  for (int32_t i = TabNo + 1; i < D.DrawItems.Count(); ++i) D.DrawItems[i]->Left += G;
  // Keeps the breaker's position in step, so that the next piece lands after the moved text.
  P.LineX += G;
}

// Closes the line from LineFirstDrawItem to the end of the draw items and returns the extra height
// to keep below it. Vertical placement comes first, then horizontal stretch or shift, then visual
// order, and floats last, because each step reads positions the earlier ones have set.
int32_t TQLLineBreaker::FinishLine(bool LastLineOfPara) {
  // The first call comes before a line exists, so it clears the flag and changes nothing else.
  if (P.NoLineYet) {
    P.NoLineYet = false;
    return 0;
  }
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  if (Count <= First) return 0;
  TQLDrawLineInfo* Last = D.DrawItems[Count - 1];
  // A line ending in a full-width item gets no alignment, spacing or reordering here.
  if (D.GetItem(Last->ItemNo)->GetBoolValue(qlbpFullWidth)) return 0;
  const TParaInfo& Para = S.ParaStyles()[P.LineParaNo];
  const bool RTL = D.GetParaBiDiMode(P.LineParaNo) == qlbdRightToLeft;
  TQLAlignment Align = Para.Alignment;
  auto LastLineAlign = [&]() -> TQLAlignment {
    switch (Para.LastLineAlignment) {
      case qlllaLeft:
        return qlaLeft;
      case qlllaRight:
        return qlaRight;
      case qlllaCenter:
        return qlaCenter;
      // Returns the paragraph's own alignment, so the last line of a justified paragraph is
      // stretched as well.
      case qlllaJustify:
        return Align;
      default:
        return RTL ? qlaRight : qlaLeft;
    }
  };
  if ((Align == qlaJustify || Align == qlaDistribute) && LastLineOfPara) Align = LastLineAlign();
  // Where a justified line goes when it has nothing to stretch. It must be a plain side or centre,
  // so a stretching alignment is replaced by the side where the paragraph's direction starts.
  TQLAlignment Fallback = LastLineAlign();
  if (Fallback == qlaJustify || Fallback == qlaDistribute) Fallback = RTL ? qlaRight : qlaLeft;

  // Free room right of the last draw item, computed in 64 bits. A line that is too full gives 0,
  // so it is neither shifted nor stretched.
  const int64_t Room64 = int64_t{P.LineLeft} + P.LineWidth - (int64_t{Last->Left} + Last->Width);
  const int32_t Room = static_cast<int32_t>(std::clamp<int64_t>(Room64, 0, INT32_MAX / 4));
  auto ShiftFor = [&](TQLAlignment Al) {
    return Al == qlaRight ? Room : Al == qlaCenter ? Room / 2 : 0;
  };
  int32_t Extra = 0;
  // Must run before the line spacing, which reads the item tops and BaseY that this call may
  // change.
  if (P.HasAbsAlignedItems) Extra = PlaceAbsAlignedItems();
  ApplyLineSpacing(Extra);
  if (Align == qlaJustify || Align == qlaDistribute) {
    JustifyLine(Room, ShiftFor(Fallback), Align == qlaDistribute);
  } else if (const int32_t Shift = ShiftFor(Align); Shift > 0) {
    for (int32_t i = First; i < Count; ++i) D.DrawItems[i]->Left += Shift;
  }
  // Works with the final widths and left edges, so it follows justification and alignment.
  ReorderLineBiDi();
  if (P.HasFloatingItem) AdjustLineFloatingItems(Extra);
  return Extra;
}

int32_t TQLLineBreaker::PlaceAbsAlignedItems() {
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  const TQLLineSpacingType LS = S.ParaStyles()[P.LineParaNo].LineSpacingType;
  const bool Exact = LS == qllsLineHeightExact, AtLeast = LS == qllsLineHeightAtLeast;
  // Gives qlvaBaseline for whatever this method must not move: text, floating objects and objects
  // with another alignment.
  auto Aligned = [&](int32_t i) {
    const auto* R = dynamic_cast<const TQLRectItemInfo*>(D.GetItem(D.DrawItems[i]->ItemNo));
    return R && !dynamic_cast<const TQLFloatingDrawLineInfo*>(D.DrawItems[i]) &&
                   (R->VAlign == qlvaAbsTop || R->VAlign == qlvaAbsBottom ||
                    R->VAlign == qlvaAbsMiddle)
               ? R->VAlign
               : qlvaBaseline;
  };
  // The line's top and bottom from its other items (the baseline alone when there are none).
  int64_t Top = P.BaseY, Bottom = P.BaseY;
  // Until a first ordinary item is seen, Top and Bottom hold the baseline; that item replaces them
  // instead of being merged with them.
  bool Any = false;
  for (int32_t i = First; i < Count; ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    if (Aligned(i) != qlvaBaseline || dynamic_cast<const TQLFloatingDrawLineInfo*>(DI)) continue;
    Top = Any ? std::min<int64_t>(Top, DI->Top) : DI->Top;
    Bottom = Any ? std::max<int64_t>(Bottom, int64_t{DI->Top} + DI->Height)
                 : int64_t{DI->Top} + DI->Height;
    Any = true;
  }
  // For these spacing types the bounds are the height reserved around the baseline, whatever the
  // items measure.
  if (Exact || AtLeast) {
    Top = int64_t{P.BaseY} - P.ExactAbove;
    Bottom = int64_t{P.BaseY} + P.ExactBelow;
  }
  // For a line from 100 to 120 and an object 50 high, top alignment puts it at 100 with Below 30,
  // bottom alignment at 70 with Rise 30, and middle alignment at 110 - 25 = 85 with Rise and Below
  // both 15.
  int64_t Rise = 0, Below = 0;
  for (int32_t i = First; i < Count; ++i) {
    const TQLVAlign A = Aligned(i);
    if (A == qlvaBaseline) continue;
    TQLDrawLineInfo* DI = D.DrawItems[i];
    const int64_t H = DI->Height;
    const int64_t T = A == qlvaAbsTop      ? Top
                      : A == qlvaAbsBottom ? Bottom - H
                                           : (Top + Bottom) / 2 - H / 2;
    DI->Top = T;
    Rise = std::max(Rise, Top - T);
    Below = std::max(Below, T + H - Bottom);
  }
  // The line's height is already fixed by its spacing, so an object that sticks out neither moves
  // the line nor adds height.
  if (Exact || AtLeast) return 0;
  // An object that rises above the line's top moves the whole line down; what reaches below
  // its bottom is extra height under the line.
  if (Rise > 0) {
    for (int32_t i = First; i < Count; ++i)
      D.DrawItems[i]->Top += Rise;
    // The baseline moves with the items, because ApplyLineSpacing measures from it. Below stays
    // valid, as object and line bottom shift together.
    P.BaseY += Rise;
  }
  return ClampTo<int32_t>(std::max<int64_t>(Below, 0));
}

// Shares Room among the text pieces in proportion to their stretchable characters times their
// height, so spaces in larger text grow more. FallbackShift is used when nothing can be stretched.
void TQLLineBreaker::JustifyLine(int32_t Room, int32_t FallbackShift, bool Distribute) {
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  // Only the part after the line's last tab is stretched.
  int32_t Start = First;
  // Each tab found moves the start past itself, so text placed at a tab stop is not pulled away
  // from it.
  for (int32_t i = First; i < Count; ++i)
    if (D.GetItem(D.DrawItems[i]->ItemNo)->StyleNo == qlsTab) Start = i + 1;
  std::vector<int64_t> Units(static_cast<size_t>(Count - Start), 0);
  int64_t Total = 0;
  for (int32_t i = Start; i < Count; ++i) {
    TQLDrawLineInfo* DI = D.DrawItems[i];
    bool Unicode = false;
    const std::string* Raw = DI->Length > 0 ? TextOfDrawItem(i, Unicode) : nullptr;
    if (!Raw) continue;
    int64_t N = 0;
    if (Distribute) {
      TQLFontInfoCacheItem& F = FCache->GetItem(D.GetActualStyle(*D.GetItem(DI->ItemNo)));
      // Offs counts characters from 1, so the byte offset is Offs - 1, doubled for two-byte text.
      const char* Str = Raw->data() + (Unicode ? size_t(DI->Offs - 1) * 2 : size_t(DI->Offs - 1));
      N = GI.GetExpandableCharCount(*F.Canvas, Str, DI->Length, Unicode, Unicode);
    } else {
      // Justification counts U+0020 alone; a no-break space does not widen.
      for (int32_t k = 0; k < DI->Length; ++k)
        if (QLRawChar(*Raw, DI->Offs - 1 + k, Unicode) == u' ') ++N;
    }
    Units[size_t(i - Start)] = N;
    Total += N * DI->Height;
  }
  if (Total == 0 || Room == 0) {
    if (FallbackShift > 0)
      for (int32_t i = First; i < Count; ++i) D.DrawItems[i]->Left += FallbackShift;
    return;
  }
  // Each piece takes its share of what is left, not of the whole, so rounding loses no pixel. With
  // 10 pixels and three equal weights the shares are 10/3 = 3, 7/2 = 3 and 4/1 = 4.
  int64_t R = Room;
  for (int32_t i = Start; i < Count; ++i) {
    TQLDrawLineInfo* DI = D.DrawItems[i];
    const int64_t N = Units[size_t(i - Start)];
    if (N > 0) {
      const int64_t Weight = N * DI->Height;
      const int64_t Add = Total > 0 ? R * Weight / Total : 0;
      // A non-zero space count marks the piece as stretched, which ChangeDItemWidth later tests.
      DI->SetSpaceCount(Distribute ? QL_SPACECOUNT_DISTRIBUTE : static_cast<int32_t>(N));
      // Stores the natural width, so it must come before the widening; the difference between
      // Width and this value is the piece's stretch.
      DI->SetTextWidth(DI->Width);
      DI->Width += static_cast<int32_t>(Add);
      Total -= Weight;
      R -= Add;
    }
    // Closes up each piece against the one before it, including unstretched ones, since earlier
    // pieces may have grown.
    if (i > First && !DI->FromNewLine) {
      const TQLDrawLineInfo* Prev = D.DrawItems[i - 1];
      DI->Left = Prev->Left + Prev->Width;
    }
  }
}

// Measures the line without its floats, then derives the room above and below from the paragraph's
// spacing type.
void TQLLineBreaker::ApplyLineSpacing(int32_t& ExtraHeight) {
  const TParaInfo& Para = S.ParaStyles()[P.LineParaNo];
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  int64_t Top = INT64_MAX, Bottom = INT64_MIN, TextTop = INT64_MAX, TextBottom = INT64_MIN;
  for (int32_t i = First; i < Count; ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    if (dynamic_cast<const TQLFloatingDrawLineInfo*>(DI)) continue;
    Top = std::min(Top, DI->Top);
    Bottom = std::max(Bottom, DI->Top + DI->Height);
    // Text extents are kept apart so that a tall picture does not enlarge percentage spacing.
    if (D.GetItem(DI->ItemNo)->StyleNo >= 0) {
      TextTop = std::min(TextTop, DI->Top);
      TextBottom = std::max(TextBottom, DI->Top + DI->Height);
    }
  }
  int32_t Above = 0, Below = 0;
  switch (Para.LineSpacingType) {
    case qllsPercent:
      // Without any text on the line the start values remain, with TextTop above TextBottom, and
      // no room is added.
      if (TextTop <= TextBottom)
        Below = QLPercentSpaceBelow(ClampTo<int32_t>(TextBottom - TextTop), Para.LineSpacing);
      break;
    case qllsSpaceBetween:
      if (Para.LineSpacing > 0) Below = Dy(Para.LineSpacing);
      break;
    default:
      // A line made up of floats alone has no extent to measure.
      if (Top > Bottom) break;
      // Lines of huge exact heights or items: the room stays huge instead of wrapping.
      Above = ClampTo<int32_t>(P.ExactAbove + (Top - P.BaseY));
      Below = ClampTo<int32_t>(P.ExactBelow + (P.BaseY - Bottom));
      if (Para.LineSpacingType == qllsLineHeightAtLeast) {
        Above = std::max(Above, 0);
        Below = std::max(Below, 0);
      }
      break;
  }
  // The line's first draw item carries the amounts for the line.
  if (Above != 0 || Below != 0)
    for (int32_t i = Count - 1; i >= First; --i) {
      D.DrawItems[i]->SetExtraSpaceAbove(Above);
      D.DrawItems[i]->SetExtraSpaceBelow(Below);
    }
  // Room added below a line by percentage or space-between spacing moves what follows; an
  // exact or at-least height is already in the line's own ascent and descent.
  if (Para.LineSpacingType == qllsPercent || Para.LineSpacingType == qllsSpaceBetween)
    ExtraHeight = SatAdd(ExtraHeight, std::max(Below, 0));
}

// Turns the logical order of the line's pieces into visual order by changing their left edges; the
// draw items keep their places in the list. A paragraph with no stated direction is left alone.
void TQLLineBreaker::ReorderLineBiDi() {
  const TQLBiDiMode Mode = D.GetParaBiDiMode(P.LineParaNo);
  if (Mode == qlbdUnspecified) return;
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  if (Count <= First) return;
  const bool RTL = Mode == qlbdRightToLeft;
  if (RTL) {
    TQLDrawLineInfo* DI = D.DrawItems[First];
    TCustomQLItemInfo* Item = D.GetItem(DI->ItemNo);
    if ((DI->Offs <= 1) && Item->ParaStart(true) && !Item->GetBR() &&
        !dynamic_cast<TQLMarkerItemInfo*>(Item)) {
      // In a right-to-left paragraph the first indent counts from the right, so the first line
      // moves left by it. Wrapped lines, lines after a break and lines opened by a marker are
      // excluded.
      const int32_t FI = Dx(S.ParaStyles()[P.LineParaNo].FirstIndent);
      for (int32_t i = First; i < Count; ++i) D.DrawItems[i]->Left -= FI;
    }
  }
  const int32_t N = Count - First;
  if (N <= 1) return;
  const int ParaDir = RTL ? 2 : 1;
  // Objects and neutral text keep the paragraph's direction. For text, a direction set in its
  // style replaces that, and strong characters found in the piece override both.
  std::vector<int> StartDir(size_t(N), ParaDir), EndDir(size_t(N), ParaDir);
  for (int32_t k = 0; k < N; ++k) {
    TQLDrawLineInfo* DI = D.DrawItems[First + k];
    TCustomQLItemInfo* Item = D.GetItem(DI->ItemNo);
    if (Item->StyleNo >= 0) {
      const int32_t St = D.GetActualStyle(*Item);
      if (St >= 0 && St < S.TextStyles().Count() && S.TextStyles()[St].BiDiMode != qlbdUnspecified)
        StartDir[size_t(k)] = EndDir[size_t(k)] =
            S.TextStyles()[St].BiDiMode == qlbdRightToLeft ? 2 : 1;
      bool Unicode = false;
      if (const std::string* Raw = DI->Length > 0 ? TextOfDrawItem(First + k, Unicode) : nullptr) {
        for (int32_t c = 0; c < DI->Length; ++c)
          if (int Dir = StrongDirection(QLRawChar(*Raw, DI->Offs - 1 + c, Unicode))) {
            StartDir[size_t(k)] = Dir;
            break;
          }
        // The end is searched separately, because a piece with mixed text can start in one
        // direction and end in the other.
        for (int32_t c = DI->Length - 1; c >= 0; --c)
          if (int Dir = StrongDirection(QLRawChar(*Raw, DI->Offs - 1 + c, Unicode))) {
            EndDir[size_t(k)] = Dir;
            break;
          }
      }
    }
  }
  std::vector<int32_t> Gap(size_t(N), 0);
  for (int32_t k = 1; k < N; ++k) {
    const TQLDrawLineInfo* Prev = D.DrawItems[First + k - 1];
    // The space before each piece is remembered with it and goes along when the order changes.
    Gap[size_t(k)] = D.DrawItems[First + k]->Left - (Prev->Left + Prev->Width);
  }
  std::vector<int32_t> Visual;
  Visual.reserve(size_t(N));
  size_t Ins = 0;
  for (int32_t k = 0; k < N; ++k) {
    // A piece joins the run before it when its start matches that run's end; otherwise it is
    // placed in the paragraph's direction.
    const int Eff =
        (k > 0 && StartDir[size_t(k)] == EndDir[size_t(k - 1)]) ? StartDir[size_t(k)] : ParaDir;
    // In a left-to-right paragraph, pieces L R R L become 0, then 0 1, then 0 2 1, then 0 2 1 3:
    // Ins stays at the start of the right-to-left run, so later pieces of it go in front.
    if (!RTL) {
      if (Eff == 1) {
        Visual.push_back(k);
        Ins = Visual.size() - 1;
      } else {
        Visual.insert(Visual.begin() + static_cast<std::ptrdiff_t>(std::min(Ins, Visual.size())),
                      k);
      }
    } else if (Eff == 2) {
      // The mirrored case: pieces R L L R in a right-to-left paragraph end as 3 1 2 0. New runs go
      // to the far left, while left-to-right pieces follow Ins so that they read forwards.
      Visual.insert(Visual.begin(), k);
      Ins = 0;
    } else {
      const size_t At = std::min(Ins + 1, Visual.size());
      Visual.insert(Visual.begin() + static_cast<std::ptrdiff_t>(At), k);
      Ins = At;
    }
  }
  int32_t X = D.DrawItems[First]->Left;
  for (int32_t V : Visual) {
    TQLDrawLineInfo* DI = D.DrawItems[First + V];
    X += Gap[size_t(V)];
    DI->Left = X;
    X += DI->Width;
  }
}

// Gives each floating draw item of the line the vertical extent of the line's content, then places
// the floats that come after that content and are not yet in FloatingItems.
void TQLLineBreaker::AdjustLineFloatingItems(int32_t ExtraHeight) {
  const int32_t First = P.LineFirstDrawItem, Count = D.DrawItems.Count();
  int64_t Top = INT64_MAX, Bottom = INT64_MIN, Lower = INT64_MIN;
  int32_t FirstContent = -1;
  for (int32_t i = First; i < Count; ++i) {
    const TQLDrawLineInfo* DI = D.DrawItems[i];
    if (dynamic_cast<const TQLFloatingDrawLineInfo*>(DI)) continue;
    if (FirstContent < 0) FirstContent = i;
    Top = std::min(Top, DI->Top);
    Bottom = std::max(Bottom, DI->Top + DI->Height);
    // Lower also counts the room below set by ApplyLineSpacing, so that method must have run
    // first.
    Lower = std::max(Lower, DI->Top + DI->Height + int64_t{DI->GetExtraSpaceBelow()});
  }
  // A line holding nothing but floats gets a one-pixel extent at LineTop, which the minimum below
  // then extends upwards to 5 pixels: with LineTop 100 it runs from 96 to 101.
  if (FirstContent < 0) {
    Top = P.LineTop;
    Bottom = Lower = P.LineTop + 1;
  }
  Lower += ExtraHeight;
  if (Bottom - Top < 5) Top = Bottom - 5;
  for (int32_t i = First; i < Count; ++i) {
    auto* F = dynamic_cast<TQLFloatingDrawLineInfo*>(D.DrawItems[i]);
    if (!F) continue;
    F->Top = Top;
    F->Height = ClampTo<int32_t>(Bottom - Top);
    // Floats met after the line's content start below the line.
    if (FirstContent >= 0 && i > FirstContent && !(P.FloatingItems && P.FloatingItems->Contains(F)))
      PlaceFloatingItem(i, ClampTo<int32_t>(Lower));
  }
}

// Changes one draw item's width in place, without breaking the line again, and shifts its
// neighbours so that the line keeps its alignment.
void TCustomQLFormattedData::ChangeDItemWidth(int32_t DItemNo, int32_t NewWidth) {
  const int32_t Count = DrawItems.Count();
  if (DItemNo < 0 || DItemNo >= Count) return;
  TQLDrawLineInfo* Changed = DrawItems[DItemNo];
  const int32_t Delta = NewWidth - Changed->Width;
  if (Delta == 0) return;
  // The line is found through FromNewLine: back to the item that opens it and forward to just
  // before the next one that does.
  int32_t First = DItemNo, Last = DItemNo;
  while (First > 0 && !DrawItems[First]->FromNewLine) --First;
  while (Last + 1 < Count && !DrawItems[Last + 1]->FromNewLine) ++Last;
  Changed->Width = NewWidth;
  std::vector<TQLDrawLineInfo*> Line;
  for (int32_t k = First; k <= Last; ++k)
    if (!dynamic_cast<TQLFloatingDrawLineInfo*>(DrawItems[k])) Line.push_back(DrawItems[k]);
  // After right-to-left reordering the list order is not the visual order, so the pieces are
  // sorted by left edge before deciding what lies on either side.
  std::stable_sort(Line.begin(), Line.end(), [](const TQLDrawLineInfo* a, const TQLDrawLineInfo* b) {
    return a->Left < b->Left;
  });
  const size_t At = size_t(std::find(Line.begin(), Line.end(), Changed) - Line.begin());
  TQLStyle* S = GetQLStyle();
  // At equals the size of Line when the changed item is itself floating; its new width stays and
  // no neighbour moves.
  if (!S || S->ParaStyles().Count() == 0 || At >= Line.size()) return;
  const int32_t ParaNo = std::clamp(GetItemPara(Changed->ItemNo), 0, S->ParaStyles().Count() - 1);
  const TParaInfo& Para = S->ParaStyles()[ParaNo];
  const bool RTL = GetParaBiDiMode(ParaNo) == qlbdRightToLeft;
  TQLAlignment Align = Para.Alignment;
  if (Align == qlaJustify || Align == qlaDistribute) {
    const bool LastLine = Last + 1 >= Count || IsDrawItemParaSectionStart(Last + 1);
    if (LastLine) {
      switch (Para.LastLineAlignment) {
        case qlllaDefault: Align = RTL ? qlaRight : qlaLeft; break;
        case qlllaLeft: Align = qlaLeft; break;
        case qlllaRight: Align = qlaRight; break;
        case qlllaCenter: Align = qlaCenter; break;
        case qlllaJustify: break;
      }
    }
    if (Align == qlaJustify || Align == qlaDistribute) {
      bool Stretched = false;
      // A justified line without any stretched piece was laid out by the fallback, so it is
      // treated here as aligned to the paragraph's starting side.
      for (const TQLDrawLineInfo* D : Line) Stretched = Stretched || D->GetSpaceCount() != 0;
      if (!Stretched) Align = RTL ? qlaRight : qlaLeft;
    }
  }
  auto Move = [&](size_t From, size_t To, int32_t By) {  // [From, To)
    for (size_t k = From; k < To; ++k) Line[k]->Left += By;
  };
  int32_t Rest = Delta;
  if (Align == qlaJustify || Align == qlaDistribute) {
    // The line's stretched items give up (or take) their share of the change.
    int64_t Total = 0;
    // Total is the stretch that JustifyLine added to the other pieces, the amount they can give
    // back.
    for (const TQLDrawLineInfo* D : Line)
      if (D != Changed && D->GetSpaceCount() != 0) Total += std::max(D->Width - D->GetTextWidth(), 0);
    if (Total > 0) {
      for (TQLDrawLineInfo* D : Line) {
        if (D == Changed || D->GetSpaceCount() == 0) continue;
        const int32_t Stretch = std::max(D->Width - D->GetTextWidth(), 0);
        // With Delta 10 and stretches of 30 and 10, the pieces give 7 and 2, and the remaining 1
        // stays in Rest. A negative Delta makes Give negative, so they widen instead.
        int32_t Give = static_cast<int32_t>(int64_t{Delta} * Stretch / Total);
        // A piece gives up no more than its stretch, so it does not shrink below its natural
        // width.
        Give = std::min(Give, Stretch);
        D->Width -= Give;
        Rest -= Give;
      }
    }
    // Laid out again from the line's first left edge.
    int32_t X = Line.front()->Left;
    for (TQLDrawLineInfo* D : Line) {
      D->Left = X;
      X += D->Width;
    }
    // What the stretch could not take moves the line as a right-aligned (justified) or
    // centred (distributed) one would move: its right end back by all of it, or by half.
    Move(0, Line.size(), Align == qlaJustify ? -Rest : -(Rest / 2));
    return;
  }
  switch (Align) {
    case qlaRight:
      // The changed item and all to its left move back by Delta, which leaves the right end of the
      // line where it was.
      Move(0, At + 1, -Delta);
      break;
    case qlaCenter:
      Move(0, At + 1, -(Delta / 2));
      // The right part takes the rest of an odd change: a Delta of 5 moves the left part by -2 and
      // the right part by 3.
      Move(At + 1, Line.size(), Delta - Delta / 2);
      break;
    default:
      Move(At + 1, Line.size(), Delta);
      break;
  }
}

}  // namespace vellumo::rtf
