// Lookups between draw items, items and vertical positions; selection bounds and caret hit
// testing.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "richtext/layout/format/QLCoords.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/model/items/QLMarker.h"
#include "richtext/model/rtf/QLUni.h"
#include "richtext/model/styles/QLStyle.h"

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

// ---- selection

void TCustomQLFormattedData::GetSelBounds(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs,
                                          int32_t& EndOffs, bool Normalize) const {
  StartNo = FSelStartNo;
  EndNo = FSelEndNo;
  StartOffs = FSelStartOffs;
  EndOffs = FSelEndOffs;
  if (Normalize && (StartNo > EndNo || (StartNo == EndNo && StartOffs > EndOffs))) {
    std::swap(StartNo, EndNo);
    std::swap(StartOffs, EndOffs);
  }
}

void TCustomQLFormattedData::StoreSelBounds(int32_t& StartNo, int32_t& EndNo, int32_t& StartOffs,
                                            int32_t& EndOffs, bool Normalize) const {
  int32_t SN, EN, SO, EO;
  GetSelBounds(SN, EN, SO, EO, Normalize);
  StartOffs = EndOffs = 0;
  DrawItem2Item(SN, SO, StartNo, StartOffs);
  DrawItem2Item(EN, EO, EndNo, EndOffs);
}

void TCustomQLFormattedData::RestoreSelBounds(int32_t StartNo, int32_t EndNo, int32_t StartOffs,
                                              int32_t EndOffs, bool PreferLineBeginning) {
  Item2DrawItem(StartNo, StartOffs, FSelStartNo, FSelStartOffs, qldpBetterBelow);
  Item2DrawItem(EndNo, EndOffs, FSelEndNo, FSelEndOffs, qldpBetterBelow);
  if (PreferLineBeginning) {
    ShiftPosToTheNewLine(FSelStartNo, FSelStartOffs);
    ShiftPosToTheNewLine(FSelEndNo, FSelEndOffs);
  }
}

// ---- hit testing

namespace {

bool IsFloating(const TQLDrawLineInfo& D) {
  return dynamic_cast<const TQLFloatingDrawLineInfo*>(&D) != nullptr;
}

// Whether the floating object of draw item D, its box shown from ShownTop down, holds the
// point.
bool FloatHolds(const TQLDrawLineInfo& D, int32_t ShownTop, int32_t X, int32_t Y) {
  const auto* F = dynamic_cast<const TQLFloatingDrawLineInfo*>(&D);
  return F && X >= F->FloatLeft && X < F->FloatRight() && Y >= ShownTop &&
         int64_t(Y) < int64_t(ShownTop) + F->FloatHeight;
}

// The tops the draw items are shown at: the transformed ones when the line order is
// reversed, else their own.
struct TShownTops {
  const TQLDrawLines& D;
  std::vector<int32_t> T;
  bool Reversed() const { return !T.empty(); }
  int32_t Top(int32_t k) const { return T.empty() ? D[k]->Top : T[size_t(k)]; }
  // The top of a draw item's box: its top less the room its line keeps above it.
  int32_t BoxTop(int32_t k) const { return Top(k) - D[k]->GetExtraSpaceAbove(); }
  int32_t Bottom(int32_t k) const { return Top(k) + D[k]->Height; }
  bool Holds(int32_t k, int32_t X, int32_t Y) const {
    const TQLDrawLineInfo& I = *D[k];
    return X >= I.Left && X < I.Left + I.Width && Y >= BoxTop(k) && Y < Bottom(k);
  }
};

// The line the point's Y falls on: [First, Last] of draw items. The line is the last whose
// first box top is at or above Y, or the first line when Y lies above it. With the line
// order reversed the first line is the lowest: the line is the first whose box top is at or
// above Y, or the last (the highest) when Y lies above all.
void LineAt(const TShownTops& S, int32_t Y, int32_t& First, int32_t& Last) {
  const TQLDrawLines& D = S.D;
  const int32_t Count = D.Count();
  int32_t Hit = 0;
  if (S.Reversed()) {
    if (Y < S.BoxTop(0)) {
      // The first draw item whose box top is at or above Y (the tops fall as lines go on).
      int32_t L = 1, H = Count;
      while (L < H) {
        const int32_t M = L + (H - L) / 2;
        if (S.BoxTop(M) <= Y)
          H = M;
        else
          L = M + 1;
      }
      Hit = std::min(L, Count - 1);
    }
  } else if (Y >= S.Bottom(0)) {
    // The last draw item whose box top is at or above Y.
    int32_t L = 0, H = Count - 1;
    while (L < H) {
      const int32_t M = L + (H - L + 1) / 2;
      if (S.BoxTop(M) <= Y)
        L = M;
      else
        H = M - 1;
    }
    Hit = L;
  }
  First = Hit;
  while (First > 0 && !D[First]->FromNewLine) --First;
  Last = Hit;
  while (Last + 1 < Count && !D[Last + 1]->FromNewLine) ++Last;
  // A draw item of the next line that already starts at or above Y takes the point.
  if (!S.Reversed() && Last + 1 < Count) {
    int32_t N = Last + 1, NLast = N;
    while (NLast + 1 < Count && !D[NLast + 1]->FromNewLine) ++NLast;
    for (int32_t k = N; k <= NLast; ++k)
      if (!IsFloating(*D[k]) && S.BoxTop(k) <= Y) {
        First = N;
        Last = NLast;
        break;
      }
  }
}

}  // namespace

void TCustomQLFormattedData::RotateCoordsFromScreenToDoc(int32_t& X, int32_t& Y,
                                                         bool AlwaysLocal, bool ParentInplace) {
  TQLRotationFrame F;
  if (ParentInplace) {
    // The point is shown where the absolute parent turns it, in this document's own area and
    // without its vertical alignment.
    auto* Parent = dynamic_cast<TCustomQLFormattedData*>(GetAbsoluteParentData());
    F.Rotation = Parent ? Parent->GetRealRotation() : qlrotNone;
    F.Width = GetWidth();
    F.Height = GetHeight();
    F.VAlign = qlcTop;
    F.DocHeight = DocumentHeight;
    QLMapDisplayToDoc(F, X, Y);
    return;
  }
  if (AlwaysLocal) {
    F.Rotation = GetRotation();
    GetPrerotatedSize(F.Width, F.Height);
  } else {
    F.Rotation = GetRealRotation();
    // A document that is not turned (in all, with its parents) takes the point as it is.
    if (F.Rotation == qlrotNone) return;
    F.Width = GetWidth();
    F.Height = GetHeight();
  }
  F.VAlign = GetVerticalAlign();
  F.DocHeight = DocumentHeight;
  QLMapDisplayToDoc(F, X, Y);
}

void TCustomQLFormattedData::GetLineVerticalBoundsOrig(int32_t FirstDrawItemNo, int32_t& LineTopY,
                                                       int32_t& LineBottomY,
                                                       int32_t& LastDrawItemNo) const {
  const int32_t Count = DrawItems.Count();
  LineTopY = LineBottomY = 0;
  LastDrawItemNo = FirstDrawItemNo;
  if (FirstDrawItemNo < 0 || FirstDrawItemNo >= Count) return;
  // Line bounds are answered in 32 bits, held at its limits.
  LineTopY = ClampTo<int32_t>(DrawItems[FirstDrawItemNo]->Top);
  LineBottomY = LineTopY;
  for (int32_t k = FirstDrawItemNo; k < Count; ++k) {
    if (k > FirstDrawItemNo && DrawItems[k]->FromNewLine) break;
    const TQLDrawLineInfo& D = *DrawItems[k];
    LineTopY = ClampTo<int32_t>(std::min<int64_t>(LineTopY, D.Top));
    LineBottomY = ClampTo<int32_t>(std::max<int64_t>(LineBottomY, D.Top + D.Height + D.GetExtraSpaceBelow()));
    LastDrawItemNo = k;
  }
}

void TCustomQLFormattedData::GetLineVerticalBoundsOrigEx(int32_t DrawItemNo, int32_t& LineTopY,
                                                         int32_t& LineBottomY,
                                                         int32_t& FirstDrawItemNo,
                                                         int32_t& LastDrawItemNo) const {
  FirstDrawItemNo = DrawItemNo;
  if (DrawItemNo >= 0 && DrawItemNo < DrawItems.Count())
    while (FirstDrawItemNo > 0 && !DrawItems[FirstDrawItemNo]->FromNewLine) --FirstDrawItemNo;
  GetLineVerticalBoundsOrig(FirstDrawItemNo, LineTopY, LineBottomY, LastDrawItemNo);
}

std::vector<int32_t> TCustomQLFormattedData::BuildTransformedYCoords() {
  std::vector<int32_t> T;
  if (!IsLineOrderReversed()) return T;
  const int32_t Count = DrawItems.Count();
  T.resize(size_t(Count));
  for (int32_t First = 0; First < Count;) {
    int32_t Top, Bottom, Last;
    GetLineVerticalBoundsOrig(First, Top, Bottom, Last);
    for (int32_t k = First; k <= Last; ++k)
      T[size_t(k)] = GetTransformedY(DrawItems[k]->Top, Top, Bottom);
    First = Last + 1;
  }
  return T;
}

int32_t TCustomQLFormattedData::GetDrawItemAtPoint(int32_t X, int32_t Y) {
  const int32_t Count = DrawItems.Count();
  if (Count == 0) return -1;
  const TShownTops S{DrawItems, BuildTransformedYCoords()};
  int32_t First, Last;
  LineAt(S, Y, First, Last);
  // Draw items of earlier lines can still reach down to the point (tall objects).
  int32_t From = First;
  while (From > 0 && S.Bottom(From - 1) > Y && First - From < 64) --From;
  int32_t To = Last;
  while (To + 1 < Count && !DrawItems[To + 1]->FromNewLine) ++To;
  if (To + 1 < Count) {
    ++To;
    while (To + 1 < Count && !DrawItems[To + 1]->FromNewLine) ++To;
  }
  for (int32_t k = From; k <= To; ++k) {
    if (IsFloating(*DrawItems[k])) continue;
    if (S.Holds(k, X, Y)) return k;
  }
  for (int32_t k = 0; k < Count; ++k)
    if (IsFloating(*DrawItems[k]) &&
        FloatHolds(*DrawItems[k], GetTransformedDItemObjectTop(k), X, Y))
      return k;
  return -1;
}

void TCustomQLFormattedData::FindDrawItemForSel(TCanvas& Canvas, int32_t X, int32_t Y,
                                                int32_t& No, int32_t& Offs, bool FStrict,
                                                bool IgnoreFloating, bool XYAlreadyRotated,
                                                bool XYLocalRotation) {
  No = Offs = -1;
  const int32_t Count = DrawItems.Count();
  if (Count == 0) return;
  if (!XYAlreadyRotated) RotateCoordsFromScreenToDoc(X, Y, XYLocalRotation);
  const TShownTops S{DrawItems, BuildTransformedYCoords()};
  int32_t First, Last;
  LineAt(S, Y, First, Last);
  if (!IgnoreFloating) {
    // Floating objects of the lines that reach the point: back from the line's end to a line
    // start above Y whose line did not go around floating objects.
    for (int32_t k = Last; k >= 0; --k) {
      if (IsFloating(*DrawItems[k]) &&
          FloatHolds(*DrawItems[k], GetTransformedDItemObjectTop(k), X, Y)) {
        No = k;
        Offs = 1;
        return;
      }
      // With reversed lines a line shown above the point may be anchored after objects that
      // are mirrored up to it: every earlier line is searched.
      if (!S.Reversed() && DrawItems[k]->FromNewLine && S.Top(k) <= Y &&
          !DrawItems[k]->FloatingAboveUsed)
        break;
    }
  }
  // The line's draw items in visual order (floating objects are not on the line).
  std::vector<int32_t> Line;
  for (int32_t k = First; k <= Last; ++k)
    if (!IsFloating(*DrawItems[k])) Line.push_back(k);
  if (Line.empty()) return;
  std::stable_sort(Line.begin(), Line.end(), [this](int32_t a, int32_t b) {
    return DrawItems[a]->Left < DrawItems[b]->Left;
  });
  int32_t Pick = -1;
  if (FStrict) {
    for (int32_t k : Line)
      if (S.Holds(k, X, Y)) Pick = k;
    if (Pick < 0) return;
  } else {
    Pick = Line.front();
    for (int32_t k : Line)
      if (DrawItems[k]->Left <= X) Pick = k;
    // A list marker is never the answer: the text after it, at its start, is.
    if (GetItem(DrawItems[Pick]->ItemNo)->StyleNo == qlsListMarker && Pick + 1 < Count &&
        !DrawItems[Pick + 1]->FromNewLine) {
      No = Pick + 1;
      Offs = GetOffsBeforeDrawItem(No);
      return;
    }
  }
  No = Pick;
  const TQLDrawLineInfo& D = *DrawItems[Pick];
  TCustomQLItemInfo* Item = GetItem(D.ItemNo);
  const bool RTL = GetParaBiDiMode(GetItemPara(D.ItemNo)) == qlbdRightToLeft;
  if (Item->StyleNo < 0) {
    const bool LeftHalf = X < D.Left + D.Width / 2;
    Offs = LeftHalf != RTL ? 0 : 1;
    return;
  }
  TQLDrawItemCarets C;
  if (!MeasureDrawItemCarets(Canvas, Pick, C)) {
    Offs = 1;
    return;
  }
  const int32_t Len = C.Len;
  const std::vector<int32_t>& CP = C.CP;
  const std::string& Text = C.Text;
  const bool ItemRTL = C.RTL;
  const TFontInfo& F = GetQLStyle()->TextStyles()[Item->StyleNo];
  const int32_t RX = X - (D.Left + D.GetSpaceAtLeft());
  int32_t Best = 0;
  int64_t BestDist = -1;
  for (int32_t b = 0; b <= Len; ++b) {
    const int64_t Dist = std::llabs(int64_t{CP[size_t(b)]} - RX);
    bool Take = BestDist < 0 || Dist < BestDist;
    // On a tie, a later boundary wins on the side the text runs from.
    if (!Take && Dist == BestDist) Take = ItemRTL ? CP[size_t(b)] > RX : CP[size_t(b)] < RX;
    if (Take) {
      Best = b;
      BestDist = Dist;
    }
  }
  // A boundary inside a character of several code units moves to its end.
  if (F.Unicode && Best > 0 && Best < Len) {
    const char16_t c =
        static_cast<char16_t>(static_cast<uint8_t>(Text[size_t(Best) * 2]) |
                              (static_cast<uint8_t>(Text[size_t(Best) * 2 + 1]) << 8));
    if (c >= 0xDC00 && c <= 0xDFFF) ++Best;
  }
  Offs = std::clamp(Best + 1, 1, D.Length + 1);
}

bool TCustomQLFormattedData::MeasureDrawItemCarets(TCanvas& Canvas, int32_t DrawItemNo,
                                                   TQLDrawItemCarets& Carets) {
  if (DrawItemNo < 0 || DrawItemNo >= DrawItems.Count()) return false;
  const TQLDrawLineInfo& D = *DrawItems[DrawItemNo];
  TCustomQLItemInfo* Item = GetItem(D.ItemNo);
  if (Item->StyleNo < 0 || D.Length <= 0) return false;
  TQLStyle* Style = GetQLStyle();
  if (!Style || Item->StyleNo >= Style->TextStyles().Count()) return false;
  const TFontInfo& F = Style->TextStyles()[Item->StyleNo];
  Carets.Text.clear();
  QLGetDisplayedItemTextSimple(DrawItems.GetString(DrawItemNo, Items()), F, F.Unicode, false,
                               Carets.Text, true, false);
  const int32_t Unit = F.Unicode ? 2 : 1;
  Carets.Len = std::min<int32_t>(D.Length, static_cast<int32_t>(Carets.Text.size()) / Unit);
  if (Carets.Len <= 0) return false;
  TQLFontInfoCacheFast Cache(this, *Style, Canvas, Canvas, false);
  TCanvas& C = *Cache.GetItem(Item->StyleNo).Canvas;
  Carets.RTL =
      GetParaBiDiMode(GetItemPara(D.ItemNo)) == qlbdRightToLeft || F.BiDiMode == qlbdRightToLeft;
  Carets.CP.assign(static_cast<size_t>(Carets.Len) + 1, 0);
  return Style->GraphicInterface().GetCaretPositions(
      C, Carets.Text.data(), Carets.Len, D.GetSpaceCount(),
      D.Width - D.GetSpaceAtLeft() - D.GetTextWidth(), F.Unicode, Carets.RTL, Carets.CP.data(),
      D.GetLeftNoExpandIndex() - 1, D.GetRightNoExpandIndex() - 1);
}

void TCustomQLFormattedData::GetCoordsOfDrawItem(TCanvas& Canvas, int32_t DrawItemNo,
                                                 int32_t DrawItemOffs, int32_t& X, int32_t& Top,
                                                 int32_t& Bottom) {
  X = Top = Bottom = 0;
  if (DrawItemNo < 0 || DrawItemNo >= DrawItems.Count()) return;
  const TQLDrawLineInfo& D = *DrawItems[DrawItemNo];
  // The caret stands where the draw item is shown (its line mirrored when the lines run
  // bottom-up).
  Top = GetTransformedDItemTop(DrawItemNo);
  Bottom = Top + D.Height;
  TQLDrawItemCarets C;
  if (!IsTextDrawItem(DrawItemNo) || D.Length <= 0 ||
      !MeasureDrawItemCarets(Canvas, DrawItemNo, C)) {
    // An object, an empty text, or text that cannot be measured: one of its two edges.
    X = DrawItemOffs > GetOffsBeforeDrawItem(DrawItemNo) ? D.Left + D.Width : D.Left;
    return;
  }
  // Offsets run from 1 (before the first character) to Length + 1.
  const int32_t b = std::clamp(DrawItemOffs - 1, 0, C.Len);
  X = D.Left + D.GetSpaceAtLeft() + C.CP[size_t(b)];
}

void TCustomQLFormattedData::GetCoordsOf(TCanvas& Canvas, int32_t ItemNo, int32_t Offs, int32_t& X,
                                         int32_t& Top, int32_t& Bottom) {
  int32_t No = -1, DOffs = -1;
  Item2DrawItem(ItemNo, Offs, No, DOffs, qldpBetterBelow);
  GetCoordsOfDrawItem(Canvas, No, DOffs, X, Top, Bottom);
}

bool TCustomQLFormattedData::GetSelectionBoundsCoords(TCanvas& Canvas, int32_t& X1, int32_t& Top1,
                                                      int32_t& Bottom1, int32_t& X2, int32_t& Top2,
                                                      int32_t& Bottom2) {
  X1 = Top1 = Bottom1 = X2 = Top2 = Bottom2 = 0;
  int32_t SNo, ENo, SOffs, EOffs;
  GetSelBounds(SNo, ENo, SOffs, EOffs, true);
  if (SNo < 0 || ENo < 0 || SNo >= DrawItems.Count() || ENo >= DrawItems.Count()) return false;
  GetCoordsOfDrawItem(Canvas, SNo, SOffs, X1, Top1, Bottom1);
  GetCoordsOfDrawItem(Canvas, ENo, EOffs, X2, Top2, Bottom2);
  return true;
}

}  // namespace vellumo::rtf
