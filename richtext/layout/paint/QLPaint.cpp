#include "richtext/layout/paint/QLPaint.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <exception>

#include "platform/rtl/SafeMath.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/paint/QLItemFrame.h"
#include "richtext/model/items/QLLabels.h"
#include "richtext/model/items/QLLayoutItem.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/model/items/QLMarkerDraw.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/routines/QLSymbols.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/QLUni.h"

namespace vellumo::rtf {

bool QLAlternativeParagraphMarks = false;
bool QLShowSpecialCharactersInPrint = false;
bool QLShowWrapSpaces = false;

TQLBiDiMode TQLPainter::ParaBiDi(int32_t ItemNo) const {
  return FStyle.ParaStyles()[FData.GetItem(ItemNo)->ParaNo].BiDiMode;
}

void TQLPainter::LineBounds(int32_t i, int32_t& First, int32_t& Last) const {
  const TQLDrawLines& D = FData.DrawItems;
  First = i;
  while (First > 0 && !D[First]->FromNewLine) --First;
  Last = i;
  while (Last + 1 < D.Count() && !D[Last + 1]->FromNewLine) ++Last;
}

void TQLPainter::LineBand(int32_t i, int32_t& Top, int32_t& Bottom) const {
  const TQLDrawLines& D = FData.DrawItems;
  int32_t First, Last;
  LineBounds(i, First, Last);
  Top = INT_MAX, Bottom = INT_MIN;
  for (int32_t k = First; k <= Last; ++k) {
    Top = std::min(Top, ShownTop(k));
    Bottom = std::max(Bottom, ShownTop(k) + D[k]->Height + D[k]->GetExtraSpaceBelow());
  }
}

void TQLPainter::SetCurrent(int32_t i) {
  const TQLDrawLineInfo& d = *FData.DrawItems[i];
  FCurDY = ShownTop(i) - d.Top;
  // An object on its line moves with the line; a floating one where the document says.
  FCurObjDY = FTops.empty() || !dynamic_cast<const TQLFloatingDrawLineInfo*>(&d)
                  ? FCurDY
                  : FData.GetTransformedDItemObjectTop(i) - d.GetObjectTop();
}

void TQLPainter::FillSelectionBand(TCanvas& Canvas, int32_t i, int32_t X1, int32_t X2) {
  const TColor Color = FOpt.ControlFocused ? FStyle.SelColor : FStyle.InactiveSelColor;
  if (Color == clNone) return;
  int32_t Top, Bottom;
  LineBand(i, Top, Bottom);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(Color);
  FStyle.GraphicInterface().FillRect(Canvas, {X1, Top - FOpt.YOffs, X2, Bottom - FOpt.YOffs});
  Canvas.Brush().SetStyle(bsClear);
}

void TQLPainter::FindRange() {
  const TQLDrawLines& D = FData.DrawItems;
  const int32_t Count = D.Count();
  FFirst = FLast = -1;
  if (Count == 0) return;
  FMax = FOpt.MaxDItemNo < 0 || FOpt.MaxDItemNo >= Count ? Count - 1 : FOpt.MaxDItemNo;
  FFirst = 0;
  FLast = Count - 1;
  if (FOpt.RangeOnly) {
    FFirst = std::clamp(FOpt.MinDItemNo, 0, FMax);
    FLast = FMax;
    return;
  }
  if (!FClipSearch) return;
  FFirst = std::max(FData.GetDrawItemNo(FOpt.DocClip.Top, 1), 0);
  if (FOpt.StrictTop) {
    // The first whole line at or below the clip top.
    int32_t k = FFirst;
    while (k < Count && D[k]->Top < FOpt.DocClip.Top) ++k;
    while (k < Count && !D[k]->FromNewLine) ++k;
    FFirst = std::min(k, Count - 1);
  }
  // The last line drawn is the one that starts after the first draw item below the clip.
  int32_t k = FFirst;
  while (k < Count && D[k]->Top <= FOpt.DocClip.Bottom) ++k;
  if (k < Count) {
    ++k;
    while (k < Count && !D[k]->FromNewLine) ++k;
    FLast = std::min(k, Count - 1);
  }
}

void TQLPainter::Paint(TCanvas& Canvas) {
  // Lines shown bottom-up are not in the order of their tops: every draw item is visited,
  // each at its shown top.
  FTops = FData.BuildTransformedYCoords();
  FClipSearch = FOpt.UseClip && FTops.empty();
  FCurDY = FCurObjDY = 0;
  FindRange();
  if (FFirst < 0) return;
  FLayoutSaD = QLCanvasScreenAndDevice(FOpt.FormatCanvas ? *FOpt.FormatCanvas : Canvas);
  FSelStartNo = FData.FSelStartNo, FSelStartOffs = FData.FSelStartOffs;
  FSelEndNo = FData.FSelEndNo, FSelEndOffs = FData.FSelEndOffs;
  if (FSelStartNo > FSelEndNo || (FSelStartNo == FSelEndNo && FSelStartOffs > FSelEndOffs)) {
    std::swap(FSelStartNo, FSelEndNo);
    std::swap(FSelStartOffs, FSelEndOffs);
  }
  Canvas.Brush().SetStyle(bsClear);
  FAppliedStyle = -1;
  FPlaceholdersPending = false;
  PaintParaBackgrounds(Canvas);
  if (FFirst > 0) PaintFloatsAnchoredAbove(Canvas);
  if (FDraw.OnDrawTextBack || FStyle.TextBackgroundKind != qltbkSimple)
    PaintTextBackgrounds(Canvas);
  if (FOpt.ShowPageBreaks && FData.GetSoftPageBreaks()) PaintSoftPageBreaks(Canvas);
  for (int32_t i = FFirst; i <= FLast; ++i) {
    if (i < FOpt.MinDItemNo) continue;
    if (i > FMax) break;
    const TQLDrawLineInfo& d = *FData.DrawItems[i];
    if (FOpt.StrictBottom && FClipSearch && d.Top + d.Height > FOpt.DocClip.Bottom) continue;
    if (!ItemPrinted(d.ItemNo)) continue;
    PaintDrawItem(Canvas, i);
  }
  if (FPlaceholdersPending && !FOpt.PrintMode) PaintPlaceholders(Canvas);
  FPlaceholdersPending = false;
  // The checkpoint waiting after the last item marks the end of the text, at the bottom
  // margin.
  const int32_t Last = FData.DrawItems.Count() - 1;
  if (!FOpt.PrintMode && FOpt.ShowCheckpoints && FData.NotAddedCP && FLast == Last && FMax == Last)
    FDraw.DrawCheckpoint(Canvas, 0, FData.DocumentHeight - FOpt.YOffs - FOpt.BottomMargin, 0,
                         FOpt.AreaWidth, &FData, -1, FOpt.XOffs, FData.NotAddedCP->RaiseEvent);
}

void TQLPainter::PaintFloatsAnchoredAbove(TCanvas& Canvas) {
  // A floating object reaches below the line that anchors it: when that line lies above the
  // first draw item painted, the object is painted first, so that the text drawn next lies
  // over it as it would with the anchor line in view.
  TQLIntegerList Floats;
  FData.DrawItems.AssignFloatingAboveDrawItem(FFirst, Floats);
  // Their anchors are out of view: no anchor lines.
  FNoAnchorLines = true;
  for (int32_t k = 0; k < Floats.Count(); ++k)
    if (InRange(Floats[k])) PaintDrawItem(Canvas, Floats[k]);
  FNoAnchorLines = false;
}

namespace {

// One line between the nearest corners of two boxes (left, top, width, height): each end's x
// is a left or right edge and its y a top or bottom edge, the closest pair winning, the
// first found on a tie.
void DrawConnectorLine(int32_t L1, int32_t T1, int32_t W1, int32_t H1, int32_t L2, int32_t T2,
                       int32_t W2, int32_t H2, TCanvas& Canvas, TQLGraphicInterface& GI) {
  auto Nearest = [](int32_t A1, int32_t B1, int32_t A2, int32_t B2, int32_t& P1, int32_t& P2) {
    const int32_t Pairs[4][2] = {{A1, A2}, {B1, A2}, {A1, B2}, {B1, B2}};
    int64_t Best = -1;
    for (const auto& Pair : Pairs) {
      const int64_t Dist = std::abs(int64_t{Pair[0]} - Pair[1]);
      if (Best < 0 || Dist < Best) Best = Dist, P1 = Pair[0], P2 = Pair[1];
    }
  };
  int32_t X1, X2, Y1, Y2;
  Nearest(L1, L1 + W1, L2, L2 + W2, X1, X2);
  Nearest(T1, T1 + H1, T2, T2 + H2, Y1, Y2);
  GI.Line(Canvas, X1, Y1, X2, Y2);
}

}  // namespace

void TQLPainter::PaintAnchorLine(TCanvas& Canvas, const TQLDrawLineInfo& d) {
  const bool Active = FOpt.ActiveItem && FData.GetItem(d.ItemNo) == FOpt.ActiveItem;
  if (FOpt.PrintMode || FStyle.FloatingLineColor == clNone ||
      (!Active && !(FOpt.ShowSpecialCharacters && (QLVisibleSpecialCharacters & (1u << 7)))))
    return;
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetColor(FStyle.FloatingLineColor);
  const int32_t x = d.Left - FOpt.XOffs, y = d.Top + FCurDY - FOpt.YOffs;
  GI.Line(Canvas, x, y, x, y + d.Height);
  DrawConnectorLine(x, y, d.Width, d.Height, d.GetObjectLeft() - FOpt.XOffs,
                    d.GetObjectTop() + FCurObjDY - FOpt.YOffs, d.GetObjectWidth(),
                    d.GetObjectHeight(), Canvas, GI);
}

void TQLPainter::PaintSoftPageBreaks(TCanvas& Canvas) {
  const TQLSoftPageBreakList& Breaks = *FData.GetSoftPageBreaks();
  const TQLDrawLines& D = FData.DrawItems;
  const int32_t FirstItem = D[FFirst]->ItemNo;
  bool Started = false;
  for (int32_t k = 0; k < Breaks.Count(); ++k) {
    const TQLSoftPageBreakInfo& B = *Breaks[k];
    // A break kept from an earlier formatting may name an item that is gone.
    if (B.ItemNo < 0 || B.ItemNo >= FData.Items().Count()) continue;
    int32_t DNo = -1, DOffs = 0;
    FData.Item2DrawItem(B.ItemNo, B.Offset, DNo, DOffs, qldpBetterBelow);
    if (DNo < 0 || DNo >= D.Count()) continue;
    if (!Started) {
      if (B.ItemNo < FirstItem || !InRange(DNo)) continue;
      Started = true;
    }
    if (FData.IsItemHidden(B.ItemNo) || !InRange(DNo)) continue;
    if (DNo > FLast) break;
    // The first page needs no mark above it.
    if (DNo == 0 && B.ExtraData < 0) continue;
    int32_t Y;
    if (B.ExtraData < 0) {
      int32_t First, Last;
      LineBounds(DNo, First, Last);
      Y = INT_MAX;
      for (int32_t j = First; j <= Last; ++j) Y = std::min(Y, ShownTop(j));
    } else {
      Y = FData.GetItem(B.ItemNo)->GetSoftPageBreakDY(B.ExtraData) + ShownTop(DNo);
    }
    FDraw.DrawPageBreak(Canvas, Y - FOpt.YOffs - 1, FOpt.XOffs, qlpbSoftPageBreak, FOpt.AreaWidth,
                        &FData, B.ItemNo);
    FAppliedStyle = -1;
  }
}

void TQLPainter::PaintParaBackgrounds(TCanvas& Canvas) {
  const TQLDrawLines& D = FData.DrawItems;
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  // Indents, offsets and border widths are in pixels of the canvas the document was
  // formatted on.
  const TQLScreenAndDevice SaD =
      QLCanvasScreenAndDevice(FOpt.FormatCanvas ? *FOpt.FormatCanvas : Canvas);
  // Back to the start of the paragraph, or to a draw item wholly above the clip (the
  // paragraph's top edge is then outside the painted area anyway).
  // The walk stops at the first draw item that may be painted (a page's first): a paragraph
  // begun pages before has its first item found among the items, which are far fewer than
  // the draw items of a long paragraph (one word of a million letters makes a million lines,
  // and walking them back for every page would take their number times the pages).
  const auto AboveClip = [&](int32_t k) {
    return FClipSearch && D[k]->Top + D[k]->Height < FOpt.DocClip.Top;
  };
  const int32_t Floor = std::clamp(FOpt.MinDItemNo, 0, FFirst);
  int32_t i = FFirst;
  while (i > Floor && !D[i]->FromNewPara && !AboveClip(i)) --i;
  int32_t HeadItemNo = -1;  // the first item of the paragraph begun above i
  if (i > 0 && i == Floor && !D[i]->FromNewPara && !AboveClip(i)) {
    HeadItemNo = D[i]->ItemNo;
    while (HeadItemNo > 0 && FData.GetItem(HeadItemNo)->GetSameAsPrev()) --HeadItemNo;
  }
  const int32_t FirstStart = i;
  while (i <= FLast && i <= FMax) {
    const int32_t Start = i;
    int32_t End = i;
    while (End + 1 <= FLast && !D[End + 1]->FromNewPara) ++End;
    i = End + 1;
    const int32_t ItemNo = Start == FirstStart && HeadItemNo >= 0 ? HeadItemNo : D[Start]->ItemNo;
    const TCustomQLItemInfo& Item = *FData.GetItem(ItemNo);
    if (Item.StyleNo == qlsBreak || !ItemPrinted(ItemNo)) continue;
    const int32_t ParaNo = Item.ParaNo;
    const TParaInfo& PS = FStyle.ParaStyles()[ParaNo];
    if (PS.Border().Style == qlbNone && PS.Background().Color == clNone && !FDraw.OnDrawParaBack)
      continue;
    const int32_t First = FStyle.GetAsDevicePixelsX(PS.FirstIndent, &SaD);
    const int32_t LeftIndent = FStyle.GetAsDevicePixelsX(PS.LeftIndent, &SaD);
    const int32_t RightIndent = FStyle.GetAsDevicePixelsX(PS.RightIndent, &SaD);
    int32_t Left = FOpt.LeftMargin + LeftIndent + std::min(First, 0);
    int32_t Right;
    if (FOpt.ClientTextWidth || FOpt.MaxTextWidth < 1)
      Right = FOpt.AreaWidth - FOpt.RightMargin - RightIndent;
    else
      Right = FOpt.LeftMargin + FOpt.MaxTextWidth - RightIndent;
    // A paragraph set in columns has its background in each column its lines stand in, as
    // wide as the column: pagination moved the lines a whole number of column pitches across.
    int32_t Count = 1, ColWidth = 0, Pitch = 0;
    const bool InColumns =
        FData.GetLineColumns(ItemNo, FData.TextWidth, Count, ColWidth, Pitch) &&
        Pitch > 0;
    const auto ColumnOf = [&](const TQLDrawLineInfo& d) {
      if (!InColumns) return 0;
      const int32_t X = d.Left - FOpt.LeftMargin + (Pitch - ColWidth) / 2;
      return std::clamp(X >= 0 ? X / Pitch : 0, 0, Count - 1);
    };
    const int32_t From = std::max(Start, FOpt.MinDItemNo);
    for (int32_t k = From; k <= End;) {
      const int32_t Col = ColumnOf(*D[k]);
      int32_t SegLeft = Left, SegRight = Right;
      if (InColumns) {
        SegLeft = Left + Col * Pitch;
        SegRight = FOpt.LeftMargin + Col * Pitch + ColWidth - RightIndent;
      }
      int32_t Top = INT_MAX, Bottom = INT_MIN;
      for (; k <= End && ColumnOf(*D[k]) == Col; ++k) {
        const TQLDrawLineInfo& d = *D[k];
        SegRight = std::max(SegRight, d.Left + d.Width);
        Top = std::min(Top, ShownTop(k) - d.GetExtraSpaceAbove());
        Bottom = std::max(Bottom, ShownTop(k) + d.Height + d.GetExtraSpaceBelow());
      }
      if (Top > Bottom) continue;
      const TRect R{SegLeft - FOpt.XOffs, Top - FOpt.YOffs, SegRight - FOpt.XOffs - 1,
                    Bottom - FOpt.YOffs - 1};
      TRect Prepared = R;
      PS.Background().PrepareDrawSaD(Prepared, FStyle, &SaD);
      int32_t LastItem = D[End]->ItemNo;
      FStyle.ItemNo = LastItem;
      FDraw.QLData = &FData;
      FDraw.DrawParaBack(Canvas, ParaNo, Prepared, FOpt.PrintMode, FOpt.ColorMode, true);
      QLDrawBorderSaD(PS.Border(), R, Canvas, FStyle, &SaD, FOpt.ColorMode, GI);
    }
  }
}

void TQLPainter::PaintTextBackgrounds(TCanvas& Canvas) {
  const TQLDrawLines& D = FData.DrawItems;
  const bool ByLines = FStyle.TextBackgroundKind == qltbkLines;
  int32_t LineTop = 0, LineBottom = 0;
  int32_t i = FFirst;
  if (ByLines) {
    int32_t Last;
    LineBounds(FFirst, i, Last);
  }
  for (; i <= FLast; ++i) {
    const TQLDrawLineInfo& d = *D[i];
    if (ByLines && (d.FromNewLine || i == FFirst)) {
      int32_t First, Last;
      LineBounds(i, First, Last);
      LineTop = INT_MAX, LineBottom = INT_MIN;
      for (int32_t k = First; k <= Last; ++k) {
        LineTop = std::min(LineTop, ShownTop(k));
        LineBottom = std::max(LineBottom, ShownTop(k) + D[k]->Height + D[k]->GetExtraSpaceBelow());
      }
    }
    if (!InRange(i)) continue;
    const int32_t StyleNo = FData.GetItem(d.ItemNo)->StyleNo;
    if (StyleNo < 0) continue;
    TQLTextDrawStates State;
    if (FStyle.TextStyles()[StyleNo].Jump && Hovered(i)) State.Include(qltsHover);
    const int32_t RunTop = ShownTop(i);
    int32_t Left = d.Left, Right = d.Left + d.Width;
    while (i + 1 <= FLast && InRange(i + 1) && !D[i + 1]->FromNewLine &&
           FData.GetItem(D[i + 1]->ItemNo)->StyleNo == StyleNo) {
      ++i;
      Left = std::min(Left, D[i]->Left);
      Right = std::max(Right, D[i]->Left + D[i]->Width);
    }
    const int32_t Top = ByLines ? LineTop : RunTop;
    const int32_t Height = ByLines ? LineBottom - LineTop : d.Height;
    FDraw.DrawTextBack(Canvas, d.ItemNo, StyleNo, &FData, Left - FOpt.XOffs, Top - FOpt.YOffs,
                       Right - Left, Height, State, FOpt.PrintMode, FOpt.ColorMode);
  }
}

void TQLPainter::PaintDrawItem(TCanvas& Canvas, int32_t i) {
  const TQLDrawLineInfo& d = *FData.DrawItems[i];
  TCustomQLItemInfo& Item = *FData.GetItem(d.ItemNo);
  SetCurrent(i);
  const int32_t y = ShownTop(i) - FOpt.YOffs;
  if (Item.GetPageBreakBefore() && FOpt.ShowPageBreaks && Item.DrawItemNo == i) {
    int32_t First, Last;
    LineBounds(i, First, Last);
    int32_t Top = INT_MAX;
    for (int32_t k = First; k <= Last; ++k) Top = std::min(Top, ShownTop(k));
    FDraw.DrawPageBreak(Canvas, Top - FOpt.YOffs - 1, FOpt.XOffs, qlpbPageBreak, FOpt.AreaWidth,
                        &FData, d.ItemNo);
    FAppliedStyle = -1;
  }
  // The callers that want to know where hyperlinks and checkpoints landed (a PDF's link
  // areas, a report's bookmarks) are told in canvas coordinates.
  if (FOpt.OnHyperlink && Item.GetBoolValueEx(qlbpJump, &FStyle))
    FOpt.OnHyperlink(FData, d.ItemNo,
                     vellumo::Bounds(d.Left - FOpt.XOffs, y, d.Width, d.Height));
  if (FOpt.OnCheckpoint && Item.Checkpoint && Item.DrawItemNo == i)
    FOpt.OnCheckpoint(FData, d.ItemNo, d.Left - FOpt.XOffs, y);
  if (!FOpt.PrintMode && FOpt.ShowCheckpoints && Item.Checkpoint && Item.DrawItemNo == i) {
    FDraw.DrawCheckpoint(Canvas, d.Left - FOpt.XOffs, y, 0, FOpt.AreaWidth,
                         &FData, d.ItemNo, FOpt.XOffs, Item.Checkpoint->RaiseEvent);
    FAppliedStyle = -1;
  }
  if (Item.StyleNo >= 0) {
    PaintText(Canvas, i);
    PaintParagraphMark(Canvas, i);
    return;
  }
  // A placeholder (the anchor of a text box) is drawn after everything else, and only while
  // it is shown or active.
  if (Item.GetBoolValue(qlbpPlaceholder)) {
    if (PlaceholderShown(Item)) FPlaceholdersPending = true;
  } else {
    PaintObject(Canvas, i);
  }
  PaintParagraphMark(Canvas, i);
}

bool TQLPainter::PlaceholderShown(const TCustomQLItemInfo& Item) const {
  return (FOpt.ShowSpecialCharacters && (QLVisibleSpecialCharacters & (1u << 6))) ||
         (FOpt.ActiveItem && &Item == FOpt.ActiveItem);
}

void TQLPainter::PaintPlaceholders(TCanvas& Canvas) {
  for (int32_t i = FFirst; i <= FLast; ++i) {
    if (i < FOpt.MinDItemNo) continue;
    if (i > FMax) break;
    const TQLDrawLineInfo& d = *FData.DrawItems[i];
    if (FOpt.StrictBottom && FClipSearch && d.Top + d.Height > FOpt.DocClip.Bottom) continue;
    const TCustomQLItemInfo& Item = *FData.GetItem(d.ItemNo);
    if (!ItemPrinted(d.ItemNo)) continue;
    if (Item.StyleNo < 0 && Item.GetBoolValue(qlbpPlaceholder) && PlaceholderShown(Item))
      PaintObject(Canvas, i);
  }
}

void TQLPainter::PaintObject(TCanvas& Canvas, int32_t i) {
  const TQLDrawLineInfo& d = *FData.DrawItems[i];
  TCustomQLItemInfo& Item = *FData.GetItem(d.ItemNo);
  SetCurrent(i);
  TQLItemDrawStates State;
  if (FOpt.PrintMode) {
    State.Include(qlidsPrinting);
    State.Include(qlidsPrintSimulation);
  } else if (FData.State.Has(qlstCompletelySelected) ||
             (FSelStartNo >= 0 && i >= FSelStartNo && i <= FSelEndNo &&
              !(i == FSelStartNo && FSelStartOffs != 0) &&
              !(i == FSelEndNo && FSelEndOffs == 0))) {
    State.Include(qlidsSelected);
  }
  // A hyperlink item (a hot picture or image) under the mouse shows its hover look.
  if (Hovered(i) && Item.GetBoolValueEx(qlbpJump, &FStyle)) State.Include(qlidsHover);
  if (FOpt.ControlFocused) State.Include(qlidsControlFocused);
  if (FOpt.ControlDisabled) State.Include(qlidsControlDisabled);
  const bool RTL = ParaBiDi(d.ItemNo) == qlbdRightToLeft;
  if (RTL) State.Include(qlidsRTL);
  if (FOpt.ShowSpecialCharacters) State.Include(qlidsShowSpecialCharacters);
  if (FOpt.ActiveItem && &Item == FOpt.ActiveItem) State.Include(qlidsCurrent);
  const int32_t x = d.Left - FOpt.XOffs, y = ShownTop(i) - FOpt.YOffs;
  if (d.GetStreamKind() == 4 && !FNoAnchorLines) PaintAnchorLine(Canvas, d);
  if (State.Has(qlidsSelected) && FStyle.SelectionStyle == qlssLines && Item.StyleNo != qlsListMarker)
    FillSelectionBand(Canvas, i, x, x + d.Width);
  if (auto* Marker = dynamic_cast<TQLMarkerItemInfo*>(&Item))
    QLPaintMarker(*Marker, x, y, Canvas, State, d, FStyle, RTL, false, FOpt.ColorMode, FOpt.ForMetafile);
  else if (auto* Self = dynamic_cast<TQLSelfLayoutItem*>(&Item))
    Self->PaintFullWidth(
        x, y, Canvas, State, FDraw,
        FOpt.UseClip ? TRect{FOpt.DocClip.Left - FOpt.XOffs, FOpt.DocClip.Top - FOpt.YOffs,
                             FOpt.DocClip.Right - FOpt.XOffs, FOpt.DocClip.Bottom - FOpt.YOffs}
                     : TRect{},
        FOpt.ForMetafile);
  else if (auto* Picture = dynamic_cast<TQLGraphicItemInfo*>(&Item)) {
    DrawItemFrame(Canvas, Item, d);
    PaintPicture(Canvas, *Picture, d);
  }
  else if (auto* BoxItem = dynamic_cast<TQLImageBoxItem*>(&Item))
    BoxItem->PaintBox(Canvas, CanvasObjectBox(d), State, FStyle);
  else if (auto* Break = dynamic_cast<TQLBreakItemInfo*>(&Item))
    PaintBreak(Canvas, *Break, d, x, y, State);
  else if (dynamic_cast<TQLTextBoxItemInfo*>(&Item))
    PaintTextBoxAnchor(Canvas, d, x, y, State);
  else if (auto* Tab = dynamic_cast<TQLTabItemInfo*>(&Item))
    PaintTabLeader(Canvas, *Tab, i);
  else
    PaintItem(Canvas, i, x, y, State);
  // Item painting sets fonts of its own.
  FAppliedStyle = -1;
}

void TQLPainter::PaintTextBoxAnchor(TCanvas& Canvas, const TQLDrawLineInfo& d, int32_t x,
                                    int32_t y, TQLItemDrawStates State) {
  // A line down the anchor's place with a small square on its top-left.
  TColor Color = FStyle.SpecialCharactersColor;
  if (Color == clNone) Color = FStyle.FloatingLineColor;
  if (Color == clNone) Color = clBtnShadow;
  if (State.Has(qlidsCurrent) && FStyle.CurrentItemColor != clNone) Color = FStyle.CurrentItemColor;
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetColor(Color);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(Color);
  GI.Line(Canvas, x, y - 5, x, y + d.Height);
  GI.FillRect(Canvas, {x - 5, y - 5, x, y});
  Canvas.Brush().SetStyle(bsClear);
}

void TQLPainter::PaintPicture(TCanvas& Canvas, TQLGraphicItemInfo& Picture,
                              const TQLDrawLineInfo& d) {
  if (!Picture.Image || Picture.Image->Empty()) return;
  // The box the layout gave the picture (a floating one's own box), already in pixels of the
  // format canvas: the picture is stretched into it, so that it scales with the resolution.
  const TRect Box = CanvasObjectBox(d);
  if (Box.IsEmpty()) return;
  const int32_t Saved = Canvas.SaveDC();
  try {
    Canvas.IntersectClipRect(Box.Left, Box.Top, Box.Right, Box.Bottom);
    // On screen a picture drawn smaller than itself is drawn from its scaled thumbnail.
    TGraphic* G = FOpt.PrintMode || FOpt.ForMetafile
                            ? Picture.Image.get()
                            : Picture.ScreenImage(&FData, Box.Right - Box.Left, Box.Bottom - Box.Top);
    FStyle.GraphicInterface().StretchDrawGraphic(Canvas, Box, G ? *G : *Picture.Image);
  } catch (const std::exception&) {
    // A picture that cannot be decoded draws nothing; the rest of the document still paints.
  }
  Canvas.RestoreDC(Saved);
}

namespace {

// The whole object box of draw item d on the canvas. Saturated: a picture of a huge stated
// size far down a document must not wrap round to the other side of the canvas.
TRect WholeObjectBox(const TQLDrawLineInfo& d, int32_t XOffs, int32_t YOffs) {
  const int32_t L = SatSub(d.GetObjectLeft(), XOffs), T = SatSub(d.GetObjectTop(), YOffs);
  return vellumo::Rect(L, T, SatAdd(L, d.GetObjectWidth()), SatAdd(T, d.GetObjectHeight()));
}

}  // namespace

TRect TQLPainter::CanvasObjectBox(const TQLDrawLineInfo& d) const {
  TRect Box = WholeObjectBox(d, FOpt.XOffs, FOpt.YOffs - FCurObjDY);
  const auto* Picture = dynamic_cast<const TQLGraphicItemInfo*>(FData.GetItem(d.ItemNo));
  if (!Picture || !QLHasItemFrame(*Picture)) return Box;
  // The frame was laid out in pixels of the format canvas.
  const TQLScreenAndDevice& SaD = FLayoutSaD;
  const int32_t fx = QLItemFrameX(*Picture, FStyle, &SaD), fy = QLItemFrameY(*Picture, FStyle, &SaD);
  Box.Left = SatAdd(Box.Left, fx);
  Box.Right = std::max(Box.Left, SatSub(Box.Right, fx));
  Box.Top = SatAdd(Box.Top, fy);
  Box.Bottom = std::max(Box.Top, SatSub(Box.Bottom, fy));
  return Box;
}

void TQLPainter::DrawItemFrame(TCanvas& Canvas, const TCustomQLItemInfo& AItem,
                               const TQLDrawLineInfo& d) {
  const auto* Item = dynamic_cast<const TQLRectItemInfo*>(&AItem);
  if (!Item || !QLHasItemFrame(*Item)) return;
  const TQLScreenAndDevice& SaD = FLayoutSaD;
  const int32_t h = FStyle.GetAsDevicePixelsX(Item->OuterHSpacing, &SaD);
  const int32_t v = FStyle.GetAsDevicePixelsY(Item->OuterVSpacing, &SaD);
  const TRect Whole = WholeObjectBox(d, FOpt.XOffs, FOpt.YOffs - FCurObjDY);
  const TRect R{SatAdd(Whole.Left, h), SatAdd(Whole.Top, v), SatSub(Whole.Right, h),
                SatSub(Whole.Bottom, v)};
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  if (Item->BackgroundColor != clNone)
    Canvas.FillColorRect(R, QLGetBackColorForMode(Item->BackgroundColor, FOpt.ColorMode));
  if (Item->BorderWidth < 1 || Item->BorderColor == clNone) return;
  // The border's width is a vertical length (as the pen's width of the line drawn inside the
  // frame), at least a pixel; it is drawn as four bands inside the rectangle.
  const int32_t b = std::clamp(FStyle.GetAsDevicePixelsY(Item->BorderWidth, &SaD), 1,
                               std::max(std::min(R.Width(), R.Height()) / 2, 1));
  const TColor C = QLGetTextColorForMode(Item->BorderColor, FOpt.ColorMode);
  Canvas.FillColorRect(TRect{R.Left, R.Top, R.Right, R.Top + b}, C);
  Canvas.FillColorRect(TRect{R.Left, R.Bottom - b, R.Right, R.Bottom}, C);
  Canvas.FillColorRect(TRect{R.Left, R.Top, R.Left + b, R.Bottom}, C);
  Canvas.FillColorRect(TRect{R.Right - b, R.Top, R.Right, R.Bottom}, C);
}

void TQLPainter::PaintBreak(TCanvas& Canvas, const TQLBreakItemInfo& Break,
                            const TQLDrawLineInfo& d, int32_t x, int32_t y,
                            TQLItemDrawStates State) {
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  // The band was laid out in pixels of the format canvas; the thickness follows it.
  const TQLScreenAndDevice SaD =
      QLCanvasScreenAndDevice(FOpt.FormatCanvas ? *FOpt.FormatCanvas : Canvas);
  const bool Printing = FOpt.PrintMode;
  TColor Color = Break.Color;
  if (Color == clNone)
    Color = FStyle.TextStyles().Count() > 0 ? FStyle.TextStyles()[0].Color : clWindowText;
  if (Printing) Color = QLGetTextColorForMode(Color, FOpt.ColorMode);
  const int32_t p = std::max(FStyle.GetAsDevicePixelsY(Break.LineWidth, &SaD), 1);
  const int32_t W = d.Width, H = d.Height;
  const int32_t Top = y + H / 2 - p / 2;
  // The middle row of a p-pixel line that starts at Top.
  const int32_t Mid = Top + p / 2;
  switch (Break.Style) {
    case qlbsLine:
      QLDrawStyledLine(Canvas, Color, 0, p, x, x + W, Mid, 0, GI);
      break;
    case qlbsDotted:
      QLDrawStyledLine(Canvas, Color, 1, p, x, x + W, Mid, 0, GI);
      break;
    case qlbsDashed:
      QLDrawStyledLine(Canvas, Color, 3, p, x, x + W, Mid, 0, GI);
      break;
    case qlbsRectangle:
      Canvas.Brush().SetStyle(bsClear);
      Canvas.Pen().SetStyle(psSolid);
      Canvas.Pen().SetColor(Color);
      Canvas.Pen().SetWidth(Printing ? std::max(QLScreenToDeviceY(1, &SaD), 1) : 1);
      GI.Rectangle(Canvas, x, Top, x + W, Top + p);
      break;
    case qlbs3d: {
      // A sunken frame: n nested one-pixel frames; a band thinner than the frame keeps only
      // its top and left lines.
      const int32_t n = Printing ? std::max(QLScreenToDeviceY(1, &SaD), 1) : 1;
      const TColor Dark = Printing ? QLGetTextColorForMode(clBtnShadow, FOpt.ColorMode) : clBtnShadow;
      const TColor Light =
          Printing ? QLGetTextColorForMode(clBtnHighlight, FOpt.ColorMode) : clBtnFace;
      Canvas.Brush().SetStyle(bsSolid);
      Canvas.Pen().SetStyle(psClear);
      TRect R{x, Top, x + W, Top + p};
      for (int32_t k = 0; k < n && R.Right > R.Left; ++k) {
        Canvas.Brush().SetColor(Dark);
        GI.FillRect(Canvas, {R.Left, R.Top, R.Right, R.Top + 1});
        GI.FillRect(Canvas, {R.Left, R.Top, R.Left + 1, R.Bottom});
        if (R.Bottom - R.Top >= 2 * n) {
          Canvas.Brush().SetColor(Light);
          GI.FillRect(Canvas, {R.Left, R.Bottom - 1, R.Right, R.Bottom});
          GI.FillRect(Canvas, {R.Right - 1, R.Top, R.Right, R.Bottom});
          R = {R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
        } else {
          R = {R.Left, R.Top + 1, R.Right, R.Bottom};
        }
      }
      break;
    }
  }
  if (!Printing && State.Has(qlidsSelected)) {
    const TColor Sel = State.Has(qlidsControlFocused) ? FStyle.SelColor
                                                            : FStyle.InactiveSelColor;
    if (Sel != clNone) {
      Canvas.Brush().SetStyle(bsClear);
      Canvas.Pen().SetStyle(psSolid);
      Canvas.Pen().SetWidth(1);
      Canvas.Pen().SetColor(Sel);
      GI.Rectangle(Canvas, x - 1, Top - 1, x + W + 1, Top + p + 1);
    }
  }
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetStyle(bsClear);
}

void TQLPainter::PaintTabLeader(TCanvas& Canvas, const TQLTabItemInfo& Tab, int32_t i) {
  const TFontInfos& Styles = FStyle.TextStyles();
  if (Tab.Leader.empty() || Styles.Count() == 0) return;
  const int32_t StyleNo = std::clamp(Tab.TextStyleNo, 0, Styles.Count() - 1);
  const TFontInfo& F = Styles[StyleNo];
  const TQLDrawLineInfo& d = *FData.DrawItems[i];
  SetCurrent(i);
  const TQLBiDiMode BiDi = ParaBiDi(d.ItemNo);
  // The tab's width was laid out in pixels of the format canvas: the leader is measured there.
  const bool SameCanvas = FOpt.FormatCanvas == nullptr || FOpt.FormatCanvas == &Canvas;
  TCanvas& Measure = SameCanvas ? Canvas : *FOpt.FormatCanvas;
  // The format canvas keeps the font it had.
  const TFont Kept = Measure.Font();
  FDraw.ApplyStyle(Measure, StyleNo, BiDi, false, true, nullptr, false, false, false);
  const int32_t w = Measure.TextWidth(Tab.Leader);
  if (!SameCanvas) Measure.Font() = Kept;
  if (w <= 0) return;
  // Copies stand at X + w, X + 2w, ... as long as a copy ends no later than X + W - w: a
  // blank of one copy is left at either end of the tab.
  const int32_t Copies = d.Width / w - 2;
  if (Copies <= 0) return;
  if (!SameCanvas)
    FDraw.ApplyStyle(Canvas, StyleNo, BiDi, false, true, nullptr, false, false, false);
  TQLStyleTextRun Run;
  for (int32_t k = 0; k < Copies; ++k)
    for (const char16_t c : Tab.Leader) {
      if (F.Unicode) {
        Run.Text += static_cast<char>(c & 0xFF);
        Run.Text += static_cast<char>(c >> 8);
      } else {
        Run.Text += c < 0x100 ? static_cast<char>(c) : '?';
      }
    }
  DrawTextRun(Canvas, Run, StyleNo, d, d.Left - FOpt.XOffs + w, Copies * w, BiDi);
}

void TQLPainter::DrawTextRun(TCanvas& Canvas, TQLStyleTextRun& Run, int32_t StyleNo,
                             const TQLDrawLineInfo& d, int32_t X, int32_t Width,
                             TQLBiDiMode BiDi, int32_t DY) {
  const bool SameCanvas = FOpt.FormatCanvas == nullptr || FOpt.FormatCanvas == &Canvas;
  Run.StyleNo = StyleNo;
  Run.Left = X;
  Run.Top = d.Top + FCurDY - FOpt.YOffs + DY;
  Run.Width = Width;
  Run.Height = d.Height;
  Run.TextWidth = Width;
  Run.Printing = FOpt.PrintMode;
  Run.ForMetafile = FOpt.ForMetafile;
  Run.DefBiDiMode = BiDi;
  Run.RefCanvas = SameCanvas ? nullptr : FOpt.FormatCanvas;
  FDraw.ApplyStyleTextColor(Canvas, StyleNo, {}, FOpt.PrintMode, FOpt.ColorMode);
  Canvas.Brush().SetStyle(bsClear);
  FDraw.DrawStyleText(Run, Canvas, d.ItemNo, 1, &FData);
}

void TQLPainter::PaintItem(TCanvas& Canvas, int32_t i, int32_t, int32_t,
                           TQLItemDrawStates State) {
  std::u16string Text;
  int32_t TextStyleNo = 0;
  if (QLGetLabelText(*FData.GetItem(FData.DrawItems[i]->ItemNo), &FStyle, false, Text, TextStyleNo))
    PaintLabelText(Canvas, i, Text, TextStyleNo, State);
}

void TQLPainter::PaintLabelText(TCanvas& Canvas, int32_t i, const std::u16string& Text,
                                int32_t TextStyleNo, TQLItemDrawStates State) {
  const TFontInfos& Styles = FStyle.TextStyles();
  if (Styles.Count() == 0) return;
  const int32_t StyleNo = std::clamp(TextStyleNo, 0, Styles.Count() - 1);
  const TFontInfo& F = Styles[StyleNo];
  const TQLDrawLineInfo& d = *FData.DrawItems[i];
  SetCurrent(i);
  const TQLBiDiMode BiDi = ParaBiDi(d.ItemNo);
  const auto* Label = dynamic_cast<const TQLLabelItemInfo*>(FData.GetItem(d.ItemNo));
  // A field is highlighted always, or while it is the current item of the focused control
  // (as the sheet asks), and never while selected.
  if (Label && !State.Has(qlidsSelected) && FStyle.FieldHighlightColor != clNone &&
      (FStyle.FieldHighlightType == qlfhAlways ||
       (FStyle.FieldHighlightType == qlfhCurrent && State.Has(qlidsCurrent) &&
        FOpt.ControlFocused)))
    Canvas.FillColorRect(
        vellumo::Bounds(d.Left - FOpt.XOffs, ShownTop(i) - FOpt.YOffs, d.Width, d.Height),
        FStyle.FieldHighlightColor);
  if (Text.empty()) return;
  // Where the text stands in the box: a minimum width or an alignment other than the left
  // one needs the text's own width, measured where the draw item was.
  int32_t X = d.Left - FOpt.XOffs, W = d.Width, DY = 0;
  if (Label && (Label->Alignment != taLeftJustify || Label->RemoveInternalLeading)) {
    const bool SameCanvas = FOpt.FormatCanvas == nullptr || FOpt.FormatCanvas == &Canvas;
    TCanvas& Measure = SameCanvas ? Canvas : *FOpt.FormatCanvas;
    const TFont Kept = Measure.Font();
    FDraw.ApplyStyle(Measure, StyleNo, BiDi, false, true, nullptr, false, false, false);
    const int32_t TW = std::min(Measure.TextWidth(Text), d.Width);
    if (!SameCanvas) Measure.Font() = Kept;
    if (Label->Alignment == taRightJustify) X += d.Width - TW;
    if (Label->Alignment == taCenter) X += (d.Width - TW) / 2;
    if (Label->Alignment != taLeftJustify) W = TW;
  }
  FDraw.ApplyStyle(Canvas, StyleNo, BiDi, false, true, nullptr, false, false, false);
  // The box left out the internal leading: the text goes up by it, in the drawing's units.
  TTextMetric TM;
  if (Label && Label->RemoveInternalLeading && Canvas.GetTextMetrics(TM)) DY = -TM.tmInternalLeading;
  // The run is given in the style's own character form: UTF-16 code units, or one byte a
  // character (labels outside ASCII in a byte style show '?').
  TQLStyleTextRun Run;
  for (const char16_t c : Text) {
    if (F.Unicode) {
      Run.Text += static_cast<char>(c & 0xFF);
      Run.Text += static_cast<char>(c >> 8);
    } else {
      Run.Text += c < 0x80 ? static_cast<char>(c) : '?';
    }
  }
  DrawTextRun(Canvas, Run, StyleNo, d, X, W, BiDi, DY);
}

bool TQLPainter::DropsSpaceAtWrap(int32_t i) const {
  const TQLDrawLines& D = FData.DrawItems;
  if (i + 1 >= D.Count()) return false;
  const TQLDrawLineInfo& d = *D[i];
  const TQLDrawLineInfo& n = *D[i + 1];
  // A wrap: the next draw item starts a line of the same paragraph and does not go on with
  // the text where this one stops.
  const int64_t After = int64_t{d.Offs} + d.Length;
  if (!n.FromNewLine || n.FromNewPara || (n.ItemNo == d.ItemNo && n.Offs == After)) return false;
  // The character after the run is a space of the item.
  const TCustomQLItemInfo& Item = *FData.GetItem(d.ItemNo);
  const int32_t StyleNo = Item.StyleNo;
  if (StyleNo < 0 || StyleNo >= FStyle.TextStyles().Count() || After < 1) return false;
  const size_t Unit = FStyle.TextStyles()[StyleNo].Unicode ? 2 : 1;
  const size_t At = static_cast<size_t>(After - 1) * Unit;
  const std::string& T = Item.ItemText;
  if (At + Unit > T.size()) return false;
  return T[At] == ' ' && (Unit == 1 || T[At + 1] == '\0');
}

void TQLPainter::PaintText(TCanvas& Canvas, int32_t i) {
  const TQLDrawLines& D = FData.DrawItems;
  const TQLDrawLineInfo& d = *D[i];
  const int32_t StyleNo = FData.GetItem(d.ItemNo)->StyleNo;
  const TFontInfo& F = FStyle.TextStyles()[StyleNo];
  const TQLBiDiMode BiDi = ParaBiDi(d.ItemNo);
  const bool SameCanvas = FOpt.FormatCanvas == nullptr || FOpt.FormatCanvas == &Canvas;
  if (StyleNo != FAppliedStyle) {
    FDraw.ApplyStyle(Canvas, StyleNo, BiDi, false, true, nullptr, false, false, false);
    FAppliedStyle = StyleNo;
    FAppliedBiDi = BiDi;
  } else if (BiDi != FAppliedBiDi) {
    F.ApplyBiDiMode(Canvas, BiDi, false, FStyle.GraphicInterface());
    FAppliedBiDi = BiDi;
  }
  TQLTextDrawStates Base;
  if (FOpt.ControlFocused) Base.Include(qltsControlFocused);
  if (FOpt.ControlDisabled) Base.Include(qltstControlDisabled);
  if (FOpt.ShowSpecialCharacters) Base.Include(qltsSpecialCharacters);
  // A hyperlink under the mouse: every draw item of its hover range is drawn hovered.
  if (F.Jump && Hovered(i)) Base.Include(qltsHover);

  const bool AtWrap = i + 1 < D.Count() && D[i + 1]->FromNewLine && !D[i + 1]->FromNewPara;
  std::string Text;
  QLGetDisplayedItemTextSimple(D.GetString(i, FData.Items()), F, F.Unicode, AtWrap, Text, true,
                               false);
  if (FOpt.ShowSpecialCharacters && QLShowWrapSpaces && DropsSpaceAtWrap(i)) {
    // The space the line breaker dropped where the line wraps is drawn (and marked) at the
    // end of the run.
    Text += ' ';
    if (F.Unicode) Text += '\0';
  }
  TQLStyleTextRun Run;
  Run.Text = std::move(Text);
  Run.StyleNo = StyleNo;
  Run.SpaceAtLeft = d.GetSpaceAtLeft();
  Run.Left = d.Left - FOpt.XOffs;
  Run.Top = ShownTop(i) - FOpt.YOffs;
  Run.Width = d.Width + (SameCanvas ? d.GetSpaceAtLeft() : 0);
  Run.Height = d.Height;
  Run.TextWidth = d.GetTextWidth();
  Run.SpaceCount = d.GetSpaceCount();
  Run.PreviewCorrection = false;
  Run.Printing = FOpt.PrintMode;
  Run.ForMetafile = FOpt.ForMetafile;
  Run.DefBiDiMode = BiDi;
  Run.RefCanvas = SameCanvas ? nullptr : FOpt.FormatCanvas;
  Run.LeftNoExpIndex = d.GetLeftNoExpandIndex();
  Run.RightNoExpIndex = d.GetRightNoExpandIndex();

  // Selection: none, all of the run, or some of its characters drawn again as selected.
  const bool Complete = FData.State.Has(qlstCompletelySelected);
  const bool Outside = FSelStartNo < 0 || i < FSelStartNo || i > FSelEndNo;
  auto Draw = [&](TQLTextDrawStates St) {
    Run.DrawState = St;
    if (FStyle.TextBackgroundKind == qltbkSimple)
      FDraw.ApplyStyleColor(Canvas, StyleNo, St, FOpt.PrintMode, FOpt.ColorMode);
    else {
      FDraw.ApplyStyleTextColor(Canvas, StyleNo, St, FOpt.PrintMode, FOpt.ColorMode);
      Canvas.Brush().SetStyle(bsClear);
    }
    FDraw.DrawStyleText(Run, Canvas, d.ItemNo, d.Offs, &FData);
  };
  if (FOpt.PrintMode || (Outside && !Complete)) {
    Draw(Base);
    return;
  }
  TQLTextDrawStates Selected = Base;
  Selected.Include(qltsSelected);
  const bool Whole = Complete || ((i > FSelStartNo || FSelStartOffs <= 1) &&
                                  (i < FSelEndNo || FSelEndOffs > d.Length));
  const bool ByLines = FStyle.SelectionStyle == qlssLines;
  if (Whole) {
    if (ByLines) FillSelectionBand(Canvas, i, Run.Left, Run.Left + Run.Width);
    Draw(Selected);
    return;
  }
  Draw(Base);
  const int32_t s = i == FSelStartNo && FSelStartOffs > 1 ? FSelStartOffs : 1;
  const int32_t e = i == FSelEndNo && d.Length >= FSelEndOffs ? FSelEndOffs - 1 : d.Length;
  if (e < s) return;
  if (ByLines) {
    // The band covers only the selected characters: the graphic interface clips to them.
    TQLGraphicInterface& GI = FStyle.GraphicInterface();
    const bool Scaled = !SameCanvas;
    auto f = [&](int32_t v) { return QLMultiplyByResolutionFactor(v, Scaled); };
    TQLClipRgn Saved;
    bool SavedValid = false;
    GI.GetClipRgn(Canvas, Saved, SavedValid);
    bool Any;
    {
      TQLCanvasStoreFontParams FontState;
      TQLCanvasStoreTransformParams TransformState;
      if (Scaled) {
        GI.ScaleCanvasTransform(Canvas, TransformState, QLResolutionFactor);
        GI.CopyCanvasFont(Canvas, *FOpt.FormatCanvas, FontState);
      }
      int32_t LineTop, LineBottom;
      LineBand(i, LineTop, LineBottom);
      const int32_t L = static_cast<int32_t>(F.Unicode ? Run.Text.size() / 2 : Run.Text.size());
      const bool BiDiText = BiDi != qlbdUnspecified || F.BiDiMode != qlbdUnspecified;
      const int32_t left = f(Run.Left);
      Any = GI.ApplyTextRangeRegion(Canvas, Scaled ? *FOpt.FormatCanvas : Canvas, Run.Text.data(), L,
                                    Run.SpaceCount,
                                    f(Run.Width - Run.SpaceAtLeft - Run.TextWidth), F.Unicode,
                                    BiDiText, s - 1, e - 1, left, left + f(Run.SpaceAtLeft),
                                    f(LineTop - FOpt.YOffs), f(LineBottom - FOpt.YOffs),
                                    Run.LeftNoExpIndex, Run.RightNoExpIndex);
      if (Scaled) {
        GI.FinalizeCopyCanvasFont(Canvas, *FOpt.FormatCanvas, FontState);
        GI.RestoreCanvasTransform(Canvas, TransformState);
      }
    }
    if (Any) FillSelectionBand(Canvas, i, Run.Left, Run.Left + Run.Width);
    GI.RestoreClipRgn(Canvas, Saved, SavedValid);
  }
  if (FStyle.TextBackgroundKind == qltbkSimple)
    FDraw.ApplyStyleColor(Canvas, StyleNo, Selected, FOpt.PrintMode, FOpt.ColorMode);
  else {
    FDraw.ApplyStyleTextColor(Canvas, StyleNo, Selected, FOpt.PrintMode, FOpt.ColorMode);
    Canvas.Brush().SetStyle(bsClear);
  }
  Run.DrawState = Base;
  FDraw.DrawSelectedStyleText(Run, Canvas, d.ItemNo, d.Offs, &FData, s, e);
}

namespace {

bool SameName(const std::string& A, const char* B) {
  size_t k = 0;
  for (; k < A.size() && B[k]; ++k)
    if (std::tolower(static_cast<unsigned char>(A[k])) != std::tolower(static_cast<unsigned char>(B[k])))
      return false;
  return k == A.size() && !B[k];
}

}  // namespace

void TQLPainter::PaintParagraphMark(TCanvas& Canvas, int32_t i) {
  if (!FOpt.ShowSpecialCharacters || !(QLVisibleSpecialCharacters & (1u << 3))) return;
  const TQLDrawLines& D = FData.DrawItems;
  const TQLDrawLineInfo& d = *D[i];
  // A mark ends a paragraph (at the document's end too) or a line that a line break ends; a
  // line that wraps gets none.
  const bool Last = i + 1 == D.Count();
  bool ParaEnd = Last;
  if (!Last) {
    const TQLDrawLineInfo& n = *D[i + 1];
    if (n.ItemNo == d.ItemNo || !n.FromNewLine) return;
    ParaEnd = n.FromNewPara;
    if (!ParaEnd && !FData.GetItem(n.ItemNo)->GetBR()) return;
  }
  const TCustomQLItemInfo& Item = *FData.GetItem(d.ItemNo);
  const TFontInfos& Styles = FStyle.TextStyles();
  if (Styles.Count() == 0) return;
  const int32_t StyleNo = Item.StyleNo >= 0 && Item.StyleNo < Styles.Count() ? Item.StyleNo : 0;
  const TQLBiDiMode BiDi = ParaBiDi(d.ItemNo);
  FDraw.ApplyStyle(Canvas, StyleNo, BiDi, false, true, nullptr, false, false, false);
  FAppliedStyle = -1;
  TFont& Font = Canvas.Font();
  // The marks are characters of a text face: a symbol face would show other glyphs.
  if (SameName(Font.GetName(), "Symbol") || SameName(Font.GetName(), "Wingdings") ||
      Font.GetCharset() == SYMBOL_CHARSET) {
    Font.SetName("Arial");
    Font.SetCharset(DEFAULT_CHARSET);
  }
  const TColor Color =
      FStyle.SpecialCharactersColor != clNone ? FStyle.SpecialCharactersColor : Styles[StyleNo].Color;
  Font.SetColor(Color);
  Canvas.Brush().SetStyle(bsClear);
  // The return arrow and the downward arrow are codes 191 and 175 of the Symbol face.
  char16_t Mark;
  if (QLAlternativeParagraphMarks)
    Mark = QLSymbolToUnicode(ParaEnd ? 191 : 175);
  else
    Mark = ParaEnd ? u'\u00B6' : QLSymbolToUnicode(191);
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  const TSize Size = GI.TextSizeBasic(Canvas, &Mark, 1, true, false);
  const bool RTL = BiDi == qlbdRightToLeft;
  const int32_t Bottom = ShownTop(i) + d.Height - FOpt.YOffs;
  int32_t x = RTL ? d.Left - Size.cx - FOpt.XOffs : d.Left + d.Width - FOpt.XOffs;
  GI.TextOut(Canvas, x, Bottom - Size.cy, &Mark, 1, true, FOpt.ForMetafile);
  if (!ParaEnd || !(QLVisibleSpecialCharacters & (1u << 5))) return;
  // Paragraph-attribute marks follow the paragraph mark in its direction.
  const TParaInfo& PS = FStyle.ParaStyles()[Item.ParaNo];
  x = RTL ? x : x + Size.cx;
  const int32_t h = std::max(Size.cy * 2 / 5, 1);
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Pen().SetWidth(1);
  Canvas.Pen().SetColor(Color);
  Canvas.Brush().SetStyle(bsSolid);
  Canvas.Brush().SetColor(Color);
  // Each attribute mark takes the room of a square of h, a pixel apart, going outward.
  auto Next = [&](int32_t w) {
    const int32_t Left = RTL ? x - 1 - w : x + 1;
    x = RTL ? Left : Left + w;
    return Left;
  };
  const int32_t MidY = Bottom - Size.cy / 2;
  if (PS.BiDiMode != qlbdUnspecified) {
    // A triangle pointing in the paragraph's direction.
    const int32_t L = Next(h / 2 + 1), T = MidY - h / 2;
    const int32_t Tip = RTL ? L : L + h / 2, Base = RTL ? L + h / 2 : L;
    GI.Polygon(Canvas, {TPoint{Base, T}, TPoint{Tip, T + h / 2}, TPoint{Base, T + h}});
  }
  if (PS.OutlineLevel >= 1 && PS.OutlineLevel <= 9) {
    const char16_t Heading = QLWingdingsToUnicode(static_cast<uint8_t>(139 + PS.OutlineLevel));
    const TSize HS = GI.TextSizeBasic(Canvas, &Heading, 1, true, false);
    Canvas.Brush().SetStyle(bsClear);
    GI.TextOut(Canvas, Next(HS.cx), Bottom - HS.cy, &Heading, 1, true, FOpt.ForMetafile);
  } else if (PS.Options.Has(qlpaoKeepLinesTogether) || PS.Options.Has(qlpaoKeepWithNext) ||
             PS.Options.Has(qlpaoWidowOrphanControl)) {
    const int32_t L = Next(h), T = MidY - h / 2;
    GI.FillRect(Canvas, {L, T, L + h, T + h});
  }
  Canvas.Brush().SetStyle(bsClear);
}

}  // namespace vellumo::rtf
