// The style sheet's graphic interface.
#include <algorithm>
#include <climits>

#include "richtext/layout/gi/QLWinGrIn.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

void TQLStyle::CreateGraphicInterface() {
  // An existing interface is kept, so SetTextEngine has to drop the old one before calling this.
  if (FGraphicInterface) return;
  FGraphicInterface = QLCreateGraphicInterface(FTextEngine == qlteUniscribe);
}

void TQLStyle::SetTextEngine(TQLTextEngine Value) {
  if (Value == FTextEngine) return;
  FTextEngine = Value;
  // Destroys the old interface, so a reference obtained earlier from GraphicInterface must not be
  // used after the engine changes.
  FGraphicInterface.reset();
  CreateGraphicInterface();
}

}  // namespace vellumo::rtf

// ---------------------------------------------------------------- drawing services

namespace vellumo::rtf {

// The event may choose the font itself by clearing DoDefault; OnAfterApplyStyle then does not run,
// as it follows only the built-in font selection.
void TQLStyleDrawing::ApplyStyle(TCanvas& Canvas, int32_t StyleNo, TQLBiDiMode DefBiDiMode,
                                 bool CanUseCustomPPI, bool CanUseFontQuality,
                                 const TQLExtraFontInfo* ExtraFontInfo, bool IgnoreSubSuperScript,
                                 bool ToFormatCanvas, bool UseVerticalFont) {
  bool DoDefault = true;
  if (OnApplyStyle) OnApplyStyle(FStyle, Canvas, StyleNo, DoDefault);
  if (DoDefault) {
    FStyle.TextStyles()[StyleNo].Apply(Canvas, DefBiDiMode, CanUseCustomPPI, CanUseFontQuality,
                                       ExtraFontInfo, IgnoreSubSuperScript, ToFormatCanvas,
                                       UseVerticalFont, FStyle);
    if (OnAfterApplyStyle) OnAfterApplyStyle(FStyle, Canvas, StyleNo);
  } else if (ToFormatCanvas) {
    // The handler chose a screen font; the format canvas measures at the finer resolution.
    Canvas.Font().SetHeight(Canvas.Font().GetHeight() * QLResolutionFactor);
  }
}

namespace {

// Text and/or background colour of a style, offered to the colour event first.
void ApplyColors(TQLStyleDrawing& D, TCanvas& Canvas, int32_t StyleNo, TQLTextDrawStates DrawState,
                 bool Printing, TQLColorMode ColorMode, TQLColoredParts Parts) {
  bool DoDefault = true;
  if (D.OnApplyStyleColor)
    D.OnApplyStyleColor(D.Style(), Canvas, StyleNo, DrawState, Parts, DoDefault);
  // Parts tells the handler which colours are wanted. Clearing DoDefault skips them all, so
  // whatever the handler leaves unset keeps the canvas's earlier state.
  if (!DoDefault) return;
  const TFontInfo& F = D.Style().TextStyles()[StyleNo];
  if (Parts.Has(qlcpText)) QLApplyTextColor(F, Canvas, D.Style(), DrawState, Printing, ColorMode);
  if (Parts.Has(qlcpBack)) QLApplyBackColor(F, Canvas, D.Style(), DrawState, Printing, ColorMode);
}

}  // namespace

void TQLStyleDrawing::ApplyStyleColor(TCanvas& Canvas, int32_t StyleNo, TQLTextDrawStates DrawState,
                                      bool Printing, TQLColorMode ColorMode) {
  ApplyColors(*this, Canvas, StyleNo, DrawState, Printing, ColorMode, {qlcpBack, qlcpText});
}

void TQLStyleDrawing::ApplyStyleBackColor(TCanvas& Canvas, int32_t StyleNo,
                                          TQLTextDrawStates DrawState, bool Printing,
                                          TQLColorMode ColorMode) {
  ApplyColors(*this, Canvas, StyleNo, DrawState, Printing, ColorMode, {qlcpBack});
}

void TQLStyleDrawing::ApplyStyleTextColor(TCanvas& Canvas, int32_t StyleNo,
                                          TQLTextDrawStates DrawState, bool Printing,
                                          TQLColorMode ColorMode) {
  ApplyColors(*this, Canvas, StyleNo, DrawState, Printing, ColorMode, {qlcpText});
}

void TQLStyleDrawing::DrawStyleText(const TQLStyleTextRun& Run, TCanvas& Canvas, int32_t AItemNo,
                                    int32_t AOffsetInItem, TCustomQLData* AQLData) {
  bool DoDefault = true;
  if (OnDrawStyleText) {
    // ItemNo, OffsetInItem and QLData are filled in only when a handler is set and keep their
    // values after the call, so they should be read only inside the handler.
    FStyle.ItemNo = AItemNo;
    QLData = AQLData;
    FStyle.OffsetInItem = AOffsetInItem;
    OnDrawStyleText(FStyle, Run, Canvas, DoDefault);
  }
  if (!DoDefault) return;
  QLDrawFontInfoText(FStyle.TextStyles()[Run.StyleNo], Run, Canvas, FStyle,
                     FStyle.GraphicInterface());
}

// Clips to the chosen characters, then draws the whole run through DrawStyleText in the selected
// state, so the characters keep their places in the full run. When the run was measured on a finer
// reference canvas, the region is computed in that canvas's coordinates with a scaled transform
// and a copied font, and both are undone before the text is drawn.
void TQLStyleDrawing::DrawSelectedStyleText(const TQLStyleTextRun& Run, TCanvas& Canvas,
                                            int32_t AItemNo, int32_t AOffsetInItem,
                                            TCustomQLData* AQLData, int32_t Index1,
                                            int32_t Index2) {
  const TFontInfo& F = FStyle.TextStyles()[Run.StyleNo];
  // Text holds bytes, so a Unicode run of 10 bytes has 5 UTF-16 units.
  const int32_t L = static_cast<int32_t>(F.Unicode ? Run.Text.size() / 2 : Run.Text.size());
  const bool BiDi = Run.DefBiDiMode != qlbdUnspecified || F.BiDiMode != qlbdUnspecified;
  const bool Scaled = Run.RefCanvas && Run.RefCanvas != &Canvas;
  auto f = [&](int32_t v) { return QLMultiplyByResolutionFactor(v, Scaled); };
  TQLGraphicInterface& GI = FStyle.GraphicInterface();
  TQLStyleTextRun R = Run;
  TQLClipRgn Saved;
  bool SavedValid = false;
  GI.GetClipRgn(Canvas, Saved, SavedValid);
  // Puts the clip region back on every way out, also when a drawing call or handler throws, and
  // after the inner guard has undone the transform.
  struct ClipBack {
    TQLGraphicInterface& GI;
    TCanvas& Canvas;
    TQLClipRgn& Rgn;
    bool& Valid;
    ~ClipBack() { GI.RestoreClipRgn(Canvas, Rgn, Valid); }
  } Back{GI, Canvas, Saved, SavedValid};
  bool Any;
  {
    TQLCanvasStoreFontParams FontState;
    TQLCanvasStoreTransformParams TransformState;
    if (Scaled) {
      GI.ScaleCanvasTransform(Canvas, TransformState, QLResolutionFactor);
      GI.CopyCanvasFont(Canvas, *Run.RefCanvas, FontState);
    } else if (Run.PreviewCorrection) {
      // The stored width may not hold on this canvas, so the text is measured again; the copy R
      // carries the new width both to the spacing below and to the drawing.
      R.TextWidth = GI.TextSize(Canvas, Run.Text.data(), L, F.Unicode, BiDi).cx;
    }
    // Ends with the inner block, before the text is drawn: the font is put back first and then the
    // transform, the reverse of how they were set. Ref is null when nothing was scaled, and then
    // nothing is undone.
    struct Undo {
      TQLGraphicInterface& GI;
      TCanvas& Canvas;
      TCanvas* Ref;
      TQLCanvasStoreFontParams& F;
      TQLCanvasStoreTransformParams& T;
      ~Undo() {
        if (!Ref) return;
        GI.FinalizeCopyCanvasFont(Canvas, *Ref, F);
        GI.RestoreCanvasTransform(Canvas, T);
      }
    } U{GI, Canvas, Scaled ? Run.RefCanvas : nullptr, FontState, TransformState};
    const int32_t left = f(Run.Left), top = f(Run.Top);
    // The width left after the leading space and the text is what justification spreads: Width
    // 200, SpaceAtLeft 10 and TextWidth 150 leave 40, scaled by f like the other lengths. Index1
    // and Index2 become zero-based, so characters 3 to 5 go in as 2 and 4.
    Any = GI.ApplyTextRangeRegion(Canvas, Scaled ? *Run.RefCanvas : Canvas, Run.Text.data(), L,
                                  Run.SpaceCount, f(Run.Width - Run.SpaceAtLeft - R.TextWidth),
                                  F.Unicode, BiDi, Index1 - 1, Index2 - 1, left,
                                  left + f(Run.SpaceAtLeft), top, top + f(Run.Height),
                                  Run.LeftNoExpIndex, Run.RightNoExpIndex);
  }
  if (Any) {
    R.DrawState.Include(qltsSelected);
    DrawStyleText(R, Canvas, AItemNo, AOffsetInItem, AQLData);
  }
}

void TQLStyleDrawing::DrawTextBack(TCanvas& Canvas, int32_t AItemNo, int32_t StyleNo,
                                   TCustomQLData* AQLData, int32_t Left, int32_t Top, int32_t Width,
                                   int32_t Height, TQLTextDrawStates DrawState, bool Printing,
                                   TQLColorMode ColorMode) {
  bool DoDefault = true;
  if (OnDrawTextBack) {
    FStyle.ItemNo = AItemNo;
    QLData = AQLData;
    OnDrawTextBack(FStyle, Canvas, StyleNo, Left, Top, Width, Height, DrawState, DoDefault);
  }
  if (!DoDefault && FStyle.TextBackgroundKind != qltbkSimple) return;
  ApplyStyleBackColor(Canvas, StyleNo, DrawState, Printing, ColorMode);
  // A clear brush, left by the style or by the colour handler, means there is no background to
  // fill.
  if (Canvas.Brush().GetStyle() == bsClear) return;
  FStyle.GraphicInterface().FillRect(Canvas, Bounds(Left, Top, Width, Height));
}

void TQLStyleDrawing::DrawParaBack(TCanvas& Canvas, int32_t ParaNo, const TRect& Rect,
                                   bool Printing, TQLColorMode ColorMode, bool UseOpacity) {
  bool DoDefault = true;
  TRect R = Rect;
  // The handler gets the copy by reference and may change it; the default background then fills
  // the changed rectangle.
  if (OnDrawParaBack) OnDrawParaBack(FStyle, Canvas, ParaNo, R, DoDefault);
  if (DoDefault)
    QLDrawBackgroundRect(FStyle.ParaStyles()[ParaNo].Background(), R, Canvas, Printing, ColorMode,
                         FStyle.GraphicInterface(), UseOpacity);
}

void TQLStyleDrawing::DrawCheckpoint(TCanvas& Canvas, int32_t X, int32_t Y, int32_t AreaLeft,
                                     int32_t Width, TCustomQLData* AQLData, int32_t AItemNo,
                                     int32_t XShift, bool RaiseEvent) {
  bool DoDefault = true;
  if (OnDrawCheckpoint) {
    QLData = AQLData;
    FStyle.ItemNo = AItemNo;
    OnDrawCheckpoint(FStyle, Canvas, X, Y, AItemNo, XShift, RaiseEvent, DoDefault);
  }
  if (DoDefault) {
    TQLGraphicInterface& GI = FStyle.GraphicInterface();
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetColor(RaiseEvent ? FStyle.CheckpointEvColor : FStyle.CheckpointColor);
    Canvas.Brush().SetStyle(bsClear);
    // Item -1 has no circle, only the line. The circle is drawn at X as passed, while the ends of
    // the line are moved left by XShift.
    if (AItemNo != -1) {
      Canvas.Pen().SetStyle(psSolid);
      GI.Ellipse(Canvas, X - 2, Y - 2, X + 2, Y + 2);
    }
    Canvas.Pen().SetStyle(psDot);
    GI.Line(Canvas, AreaLeft - XShift, Y, AreaLeft + Width - XShift, Y);
  }
  // Runs after a handler too, so the caller finds a solid pen and a clear brush whoever drew the
  // mark.
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetStyle(bsClear);
}

// Finds the first stop strictly beyond X, or falls back to the indent or to a multiple of the
// default tab width. The work is done in 64 bits relative to the left margin; the margin and any
// right-to-left shift are put back at the end. A ParaNo out of range is treated as a style with no
// stops.
void GetNextTab(const TQLStyle& Style, int32_t ParaNo, int32_t X, const TQLScreenAndDevice& SaD,
                int32_t& Position, std::u16string& Leader, TQLTabAlign& Align,
                TQLBiDiMode DefBiDiMode, int32_t LeftIndent, int32_t RightIndent) {
  const bool Valid = ParaNo >= 0 && ParaNo < Style.ParaStyles().Count();
  if (DefBiDiMode == qlbdUnspecified && Valid) DefBiDiMode = Style.ParaStyles()[ParaNo].BiDiMode;
  const bool RTL = DefBiDiMode == qlbdRightToLeft;
  // Positions are counted from the margin; a right-to-left paragraph counts its stops from
  // the other indent, so its indents trade places.
  int64_t x = int64_t{X} - SaD.LeftMargin;
  // With LeftIndent 20 and RightIndent 50, x moves up by 30 here and the result moves back by 30
  // at the end.
  if (RTL) x += int64_t{RightIndent} - LeftIndent;
  const int64_t Indent = RTL ? RightIndent : LeftIndent;
  int64_t Result = 0;
  bool Found = false;
  Leader.clear();
  Align = qltaLeft;
  int64_t LastStop = 0;
  const int32_t Count = Valid ? Style.ParaStyles()[ParaNo].Tabs().Count() : 0;
  if (Count > 0) {
    const TQLTabInfos& Tabs = Style.ParaStyles()[ParaNo].Tabs();
    // Stops are sorted by position: the first beyond X is found by binary search. While X
    // lies before the indent, a stop beyond the indent gives way to the indent.
    const int64_t Bound = x;
    int32_t Lo = 0, Hi = Count;
    while (Lo < Hi) {
      const int32_t Mid = Lo + (Hi - Lo) / 2;
      // A stop exactly at X is not beyond it, so a tab there goes on to the next stop.
      if (Style.GetAsDevicePixelsX(Tabs[Mid].GetPosition(), &SaD) > Bound)
        Hi = Mid;
      else
        Lo = Mid + 1;
    }
    LastStop = Style.GetAsDevicePixelsX(Tabs[Count - 1].GetPosition(), &SaD);
    if (Lo < Count) {
      const int64_t P = Style.GetAsDevicePixelsX(Tabs[Lo].GetPosition(), &SaD);
      Found = true;
      // With x 10 and an indent of 40, a stop at 60 gives 40 with no leader and left alignment,
      // while a stop at 30 is used with its own leader and alignment.
      if (Indent > x && P > Indent) {
        Result = Indent;
      } else {
        Result = P;
        Leader = Tabs[Lo].Leader;
        Align = Tabs[Lo].Align;
      }
    }
  }
  if (!Found) {
    if (Indent > x && (Count == 0 || Indent > LastStop)) {
      Result = Indent;
    } else {
      // At least 1, since a default tab width of zero pixels would divide by zero below.
      const int64_t W = std::max(Style.GetAsDevicePixelsX(Style.DefTabWidth, &SaD), 1);
      // Adds a full width before rounding down, so a position already on a multiple still
      // advances: with W 48, both x 48 and x 50 give 96.
      Result = ((x + W) / W) * W;
    }
  }
  Result += SaD.LeftMargin;
  if (RTL) Result += int64_t{LeftIndent} - RightIndent;
  Position = static_cast<int32_t>(std::clamp<int64_t>(Result, INT32_MIN / 2, INT32_MAX / 2));
}

void TQLStyleDrawing::DrawPageBreak(TCanvas& Canvas, int32_t Y, int32_t XShift,
                                    TQLPageBreakType PageBreakType, int32_t DocWidth,
                                    TCustomQLData* AQLData, int32_t AItemNo) {
  bool DoDefault = true;
  if (OnDrawPageBreak) {
    QLData = AQLData;
    FStyle.ItemNo = AItemNo;
    OnDrawPageBreak(FStyle, Canvas, Y, XShift, PageBreakType, DoDefault);
  }
  if (DoDefault) {
    TQLGraphicInterface& GI = FStyle.GraphicInterface();
    Canvas.Pen().SetColor(PageBreakType == qlpbPageBreak ? FStyle.PageBreakColor
                                                         : FStyle.SoftPageBreakColor);
    Canvas.Pen().SetWidth(1);
    Canvas.Pen().SetStyle(psSolid);
    Canvas.Brush().SetColor(clWindow);
    Canvas.Brush().SetStyle(bsSolid);
    // Leaves 8 pixels for the corner: DocWidth 500 and XShift 20 give 472, so the line runs from
    // -20 to 472 and the triangle reaches 480, the document's shifted right edge.
    const int32_t X2 = DocWidth - XShift - 8;
    GI.Line(Canvas, -XShift, Y, X2, Y);
    GI.Polygon(Canvas, {{X2, Y}, {X2 + 8, Y + 8}, {X2, Y + 8}});
  }
  Canvas.Pen().SetStyle(psSolid);
  Canvas.Brush().SetStyle(bsClear);
}

}  // namespace vellumo::rtf
