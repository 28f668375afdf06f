#include "richtext/layout/viewer/QLControlData.h"

#include <algorithm>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"
#include "richtext/layout/format/QLCanvasResolution.h"
#include "richtext/layout/paint/QLBackground.h"
#include "richtext/layout/paint/QLPaint.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

TQLControlData::TQLControlData() = default;

bool TQLControlData::Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth,
                             TCanvas& Canvas, bool OnlyTail, bool NoCaching, bool Reformatting,
                             bool CallOnFormat, bool AbsRotation) {
  if (AlreadyFormatted) {  // came back from SetDocumentAreaSize below
    AlreadyFormatted = false;
    return false;
  }
  if (depth > 1 || !GetQLStyle() || State.Has(qlstSkipFormatting)) return false;
  TQLFormatArea Area;
  // The viewer's margins are screen pixels; on a canvas finer than the screen (a page canvas)
  // they keep their size on paper.
  const TQLScreenAndDevice SaD = QLCanvasScreenAndDevice(Canvas);
  Area.LeftMargin = QLScreenToDeviceX(GetLeftMargin(), &SaD);
  Area.RightMargin = QLScreenToDeviceX(GetRightMargin(), &SaD);
  Area.TopMargin = GetTopMargin();
  Area.BottomMargin = GetBottomMargin();
  Area.ExternalLeading = UseExternalLeading();
  Area.Width = std::max(GetWidth() - Area.LeftMargin - Area.RightMargin, 0);
  // Content that cannot be narrower than the window widens the document.
  if (WidensToContent())
    Area.Width = std::max(Area.Width, CalculateMinDocWidthPlus(0, &SaD, &Canvas));
  // A resize that keeps the width keeps the lines.
  if (OnlyResized && !ForceFormat && IsFormatted() && Area.Width == DocumentWidth) return false;
  // Appending: only the items after the last one formatted get lines, from the start of the
  // last formatted paragraph (the new items may continue it), unless the width changed.
  if (OnlyTail && depth == 0 && IsFormatted() && Area.Width == DocumentWidth &&
      Area.TopMargin == LastFormatArea.TopMargin &&
      Area.BottomMargin == LastFormatArea.BottomMargin) {
    if (LastItemFormatted >= ItemCount() - 1) return false;
    const int32_t Count = DrawItems.Count();
    if (Count == 0)
      FormatLines(Canvas, Area);
    else
      FormatParas(Canvas, Count - 1, Count - 1, 0);
    AdjustVScrollUnits();
    AlreadyFormatted = true;
    SetDocumentAreaSize(Area.LeftMargin + DocumentWidth + Area.RightMargin, DocumentHeight, true,
                        true);
    AlreadyFormatted = false;
    return true;
  }
  // A resize keeps the selection and the line at the window's top: the item there and how far
  // into it the window begins.
  const bool Keep = depth == 0 && OnlyResized && IsFormatted();
  int32_t SelStart = -1, SelEnd = -1, SelStartOffs = 0, SelEndOffs = 0;
  int32_t TopItem = -1, TopDelta = 0;
  if (Keep) {
    StoreSelBounds(SelStart, SelEnd, SelStartOffs, SelEndOffs, false);
    const int32_t V = GetVOffs();
    const int32_t D = NoScroll ? -1 : GetDrawItemNo(V, 0);
    if (D >= 0 && D < DrawItems.Count()) {
      TopItem = DrawItems[D]->ItemNo;
      const int32_t First = GetItem(TopItem)->DrawItemNo;
      if (First >= 0 && First < DrawItems.Count()) TopDelta = V - DrawItems[First]->Top;
    }
  }
  FormatLines(Canvas, Area);
  AdjustVScrollUnits();
  const int32_t OldWidth = GetWidth();
  AlreadyFormatted = true;
  SetDocumentAreaSize(Area.LeftMargin + DocumentWidth + Area.RightMargin, DocumentHeight, true,
                      true);
  AlreadyFormatted = false;
  // A scroll bar that appeared or vanished changed the width: the lines are made again.
  if (GetWidth() != OldWidth && depth == 0)
    Format_(OnlyResized, true, NoScroll, depth + 1, Canvas, false, NoCaching, Reformatting, false,
            AbsRotation);
  if (Keep) {
    if (TopItem >= 0 && TopItem < ItemCount()) {
      const int32_t First = GetItem(TopItem)->DrawItemNo;
      ScrollTo(First >= 0 && First < DrawItems.Count()
                   ? ClampTo<int32_t>(std::max<int64_t>(DrawItems[First]->Top + TopDelta, 0))
                   : 0,
               false);
    }
    if (SelStart >= 0) RestoreSelBounds(SelStart, SelEnd, SelStartOffs, SelEndOffs, false);
  }
  (void)CallOnFormat;
  return true;
}

void TQLControlData::PaintTo(TCanvas& Canvas, const TRect& ClipRect) {
  TQLStyle* Style = GetQLStyle();
  if (!Style || DrawItems.Count() == 0) return;
  TQLPaintOptions Opt;
  Opt.XOffs = GetHOffs();
  Opt.YOffs = GetVOffs();
  Opt.UseClip = !ClipRect.IsEmpty();
  Opt.DocClip = {ClipRect.Left + Opt.XOffs, ClipRect.Top + Opt.YOffs, ClipRect.Right + Opt.XOffs,
                 ClipRect.Bottom + Opt.YOffs};
  Opt.LeftMargin = GetLeftMargin();
  Opt.RightMargin = GetRightMargin();
  Opt.AreaWidth = std::max(GetWidth(), GetLeftMargin() + DocumentWidth + GetRightMargin());
  Opt.BottomMargin = GetBottomMargin();
  TakeDisplayOptions(*this, Opt);
  TQLPainter(*this, *StyleDrawing(), Opt).Paint(Canvas);
}

bool TQLControlData::TakeDisplayOptions(TCustomQLFormattedData& Doc, TQLPaintOptions& Opt) {
  auto* Root = dynamic_cast<TQLControlData*>(Doc.GetAbsoluteRootData());
  if (!Root) return false;
  // A document may hide the marks for itself even when the window shows them.
  Opt.ShowSpecialCharacters = Root->ShowSpecialCharacters() &&
                              !Doc.State.Has(qlstNoSpecialCharacters) &&
                              (QLShowSpecialCharactersInPrint || !Opt.PrintMode);
  Opt.ShowPageBreaks = Root->ShowPageBreaks();
  Opt.ShowCheckpoints = Root->ShowCheckpoints();
  Opt.ClientTextWidth = Root->ClientTextWidth();
  Opt.ControlFocused = Root->ControlFocused();
  Opt.ControlDisabled = Root->ControlDisabled();
  return true;
}

TQLStyleDrawing* TQLControlData::StyleDrawing() {
  TQLStyle* Style = GetQLStyle();
  if (!Style) return nullptr;
  if (!FStyleDrawing || &FStyleDrawing->Style() != Style)
    FStyleDrawing = std::make_unique<TQLStyleDrawing>(*Style);
  return FStyleDrawing.get();
}

void TQLControlData::ClearTemporal() {
  ResetTopLevelFocus();
  // With the draw items gone, no item holds the mouse any more.
  FCaptureMouseItem = nullptr;
  FCaptureDrawItem = -1;
  TCustomQLFormattedData::ClearTemporal();
}

void TQLControlData::Deselect(TCustomQLItemInfo* NewPartiallySelected, bool MakeEvent) {
  // Called again from within (through an event), it does nothing.
  if (State.Has(qlstDeselecting)) return;
  if (TopLevelFocusedQLData) {
    ResetTopLevelFocus();
    InvalidateControl();
  }
  TCustomQLFormattedData::Deselect(NewPartiallySelected, MakeEvent);
}

void TQLControlData::Clear() {
  TCustomQLFormattedData::Clear();
  ResetTopLevelFocus();
  FocusedItemNo = -1;
}

void TQLControlData::DrawBackground(TCanvas& Canvas, const TRect& Rect) {
  Canvas.FillColorRect(Rect, GetColor());
  TQLBackground* Back = GetBackground();
  TQLStyle* Style = GetQLStyle();
  if (!Back || !Back->Visible() || !Style) return;
  // The picture lies over the window; only the tiled-and-scrolled style follows the scroll
  // position.
  // A stretched picture covers the whole window, however little of it is repainted.
  Back->Draw(Canvas, Rect, GetHOffs(), GetVOffs(), 0, 0, std::max(GetWidth(), Rect.Right),
             std::max(GetHeight(), Rect.Bottom), clNone, 0, true, false,
             Style->GraphicInterface(), true);
}

void TQLControlData::DrawFocusedRect(TCanvas& Canvas) {
  // The frame is an inverting drawing: drawn a second time it leaves the image as it was.
  TCustomQLData* Top = TopLevelFocusedQLData;
  if (!Top || TopLevelFocusedItemNo < 0 || TopLevelFocusedItemNo >= Top->ItemCount()) return;
  TQLStyle* S = GetQLStyle();
  if (!S || !Top->GetItem(TopLevelFocusedItemNo)->GetBoolValueEx(qlbpXORFocus, S)) return;
  Canvas.Font().SetColor(clBlack);
  Canvas.Brush().SetStyle(bsSolid);
  const int32_t H = GetHOffs(), V = GetVOffs();
  if (Top != this) {
    // An item inside a sub-document (a link in a table cell): each of its draw items where it
    // stands in this document.
    auto* F = dynamic_cast<TCustomQLFormattedData*>(Top);
    TRect R;
    for (int32_t Part = 0;
         F && Part < 256 &&
         TCustomQuillet::GetItemCoordsAbsRoot(*F, TopLevelFocusedItemNo, Part, false, R);
         ++Part)
      S->GraphicInterface().DrawFocusRect(
          Canvas, TRect{R.Left - H - 1, R.Top - V - 1, R.Right - H + 1, R.Bottom - V + 1});
    return;
  }
  TCustomQLItemInfo* Item = GetItem(TopLevelFocusedItemNo);
  for (int32_t d = Item->DrawItemNo;
       d >= 0 && d < DrawItems.Count() && DrawItems[d]->ItemNo == TopLevelFocusedItemNo; ++d) {
    const TQLDrawLineInfo& DI = *DrawItems[d];
    S->GraphicInterface().DrawFocusRect(
        Canvas, Bounds(DI.Left - H - 1, DI.Top - V - 1, DI.Width + 2, DI.Height + 2));
  }
}

void TQLControlData::PaintBuffered(TCanvas& Canvas) {
  if (State.Has(qlstSkipFormatting) || GetAbsoluteRootData()->State.Has(qlstFormattingPart)) return;
  const TRect R = Canvas.ClipRect();
  DrawFocusedRect(Canvas);
  std::string Error;
  bool Failed = false;
  if (!R.IsEmpty()) {
    // One bitmap of exactly the clip rectangle; its origin is moved so that the document
    // paints in window coordinates.
    TBitmap Buffer(R.Width(), R.Height(), pf32bit);
    {
      TCanvas M(Buffer);
      M.SetWindowOrgEx(R.Left, R.Top);
      if (GetQLStyle()) DrawBackground(M, R);
      try {
        PaintTo(M, R);
      } catch (const Exception& E) {
        Failed = true;
        Error = E.Message();
      }
    }
    Canvas.Draw(R.Left, R.Top, Buffer);
  }
  if (Failed) {
    Canvas.Font().SetName("Arial");
    Canvas.Font().SetSize(10);
    Canvas.Font().SetColor(clRed);
    Canvas.Font().SetStyle(0);
    Canvas.Brush().SetColor(clWhite);
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.TextOut(0, 0, u"Error:" + Utf8ToWide(Error));
  }
  DrawFocusedRect(Canvas);
}

}  // namespace vellumo::rtf
