// Putting text styles into effect on a canvas: fonts, direction and spacing.
#include <cmath>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/MathUtils.h"
#include "richtext/layout/gi/QLDrawRoutines.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/model/styles/QLStyleDrawing.h"
#include "richtext/model/styles/QLTextStyles.h"

namespace vellumo::rtf {

// Joined by OR with the run's own direction flag when QLDrawFontInfoText measures glyphs on a
// reference canvas, so setting it makes that one path use bidirectional measuring even for runs
// with no direction set. Drawing without a reference canvas does not look at it.
bool QLRefCanvasBiDiGlyphs = false;

namespace {

// The resolution a style's font height is made for, or 0 for the canvas font's own.
int32_t CustomResolution(const TCustomQLFontInfo& Style, bool CanUseCustomPPI) {
  if (!CanUseCustomPPI) return 0;
  // The cast gives null when the style's collection is not a TFontInfos. The result is then 0, and
  // callers fall back to the canvas font's resolution.
  const auto* Infos = dynamic_cast<const TFontInfos*>(Style.Collection());
  return Infos ? Infos->PixelsPerInch : 0;
}

}  // namespace

// Decides between setting TFont properties and building a full font description. Apply and
// QLDrawFontInfoText both branch on it and must get the same answer for a run: the simple path
// carries the underline in the canvas font, while the other path leaves it out and reads it from
// the style.
bool TCustomQLFontInfo::CanUseSimpleFont(const TQLStyle& QLStyle, bool CanUseFontQuality) const {
  return CharScale == 100 && !(CanUseFontQuality && QLStyle.FontQuality != fqDefault);
}

// The resolution is picked in a fixed order: the format canvas constant, then the collection's own
// value, then the canvas font's. The result is negative, which in Windows font terms asks for a
// character height and not a cell height.
int32_t TCustomQLFontInfo::GetFontHeight(TCanvas& Canvas, bool CanUseCustomPPI,
                                         bool ToFormatCanvas) const {
  int32_t R;
  if (ToFormatCanvas)
    R = QLFormatCanvasPixelsPerInch;
  else if (int32_t Custom = CustomResolution(*this, CanUseCustomPPI); Custom != 0)
    R = Custom;
  else
    R = Canvas.Font().GetPixelsPerInch();
  // SizeDouble counts half points, hence 144 (twice 72) as the divisor. A 12 point style has
  // SizeDouble 24, and at 96 pixels per inch this gives -(24 * 96 / 144) = -16.
  return -MulDiv(SizeDouble, R, 144);
}

// Measures the font now selected on the canvas, so the full-size font must be set before the call.
// The result is a positive height that Apply negates, or 0 for normal text.
int32_t TCustomQLFontInfo::GetScriptHeight(TCanvas& Canvas,
                                           TQLGraphicInterface& GraphicInterface) const {
  if (SubSuperScriptType == qlsssNormal) return 0;
  TOutlineTextMetric M;
  if (GraphicInterface.GetOutlineTextMetrics(Canvas, sizeof(M), &M) != 0) {
    const int32_t Size =
        SubSuperScriptType == qlsssSubscript ? M.otmptSubscriptSize.y : M.otmptSuperscriptSize.y;
    // A third of the font's height is the lower limit, which keeps the script readable when the
    // font reports a tiny size. With tmHeight 30 and a reported size of 8, the result is 10.
    return std::max(Size, M.otmTextMetrics.tmHeight / 3);
  }
  // Without outline metrics the script gets two thirds of the current height. The height may be
  // negative, so the sign is dropped at the end: -16 gives -10.67, rounds to -11 and returns 11.
  const int32_t h = Canvas.Font().GetHeight();
  return static_cast<int32_t>(std::abs(RoundHalfEven(2.0 * h / 3.0)));
}

void TCustomQLFontInfo::AssignToLogFont(TFontDesc& LogFont, TCanvas& Canvas, bool CanUseCustomPPI,
                                        bool CanUseFontQuality, bool ExcludeUnderline,
                                        bool ToFormatCanvas, TQLStyle& QLStyle) const {
  (void)CanUseFontQuality;
  (void)QLStyle;
  // Starting from a fresh description keeps values of an earlier font, such as a scaled width, out
  // of this one.
  LogFont = TFontDesc{};
  LogFont.Height = GetFontHeight(Canvas, CanUseCustomPPI, ToFormatCanvas);
  LogFont.Weight = (Style & fsBold) ? FW_BOLD : FW_NORMAL;
  LogFont.Italic = (Style & fsItalic) != 0;
  LogFont.StrikeOut = (Style & fsStrikeOut) != 0;
  // Apply passes ExcludeUnderline as true, because QLDrawFontInfoText draws the line for such
  // fonts itself from the style's flags.
  LogFont.Underline = (Style & fsUnderline) != 0 && !ExcludeUnderline;
  LogFont.CharSet = Charset;
  // The face name field holds 31 characters.
  LogFont.Name = WideToUtf8(std::u16string_view(FontName).substr(0, 31));
}

// Selects the style's font on the canvas, through TFont properties when that is enough and through
// a font description otherwise, and then sets spacing and reading direction. In both branches the
// full-size font is selected before the script height is worked out, since GetScriptHeight
// measures whatever font the canvas holds.
void TCustomQLFontInfo::Apply(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool CanUseCustomPPI,
                              bool CanUseFontQuality, const TQLExtraFontInfo* ExtraFontInfo,
                              bool IgnoreSubSuperScript, bool ToFormatCanvas, bool UseVerticalFont,
                              TQLStyle& QLStyle) const {
  TQLGraphicInterface& GI = QLStyle.GraphicInterface();
  const bool Script = !IgnoreSubSuperScript && SubSuperScriptType != qlsssNormal;
  if (CanUseSimpleFont(QLStyle, CanUseFontQuality)) {
    TFont& F = Canvas.Font();
    if (F.GetStyle() != Style) F.SetStyle(Style);
    if (ToFormatCanvas) {
      F.SetHeight(-MulDiv(SizeDouble, QLFormatCanvasPixelsPerInch, 144));
    } else if (int32_t Custom = CustomResolution(*this, CanUseCustomPPI); Custom != 0) {
      // The same half-point formula as in GetFontHeight, written to the TFont directly.
      F.SetHeight(-MulDiv(SizeDouble, Custom, 144));
    } else if (SizeDouble % 2 == 0) {
      // Only whole point sizes can go through SetSize. An odd SizeDouble such as 21 (10.5 points)
      // would lose its half in the division, so it is set as a height: at 96 pixels per inch, -(21
      // * 96 / 144) = -14.
      F.SetSize(SizeDouble / 2);
    } else {
      F.SetHeight(-MulDiv(SizeDouble, F.GetPixelsPerInch(), 144));
    }
    F.SetName(WideToUtf8(UseVerticalFont ? QLMakeVerticalFontName(FontName) : FontName));
    // A width left by a scaled style drawn before belongs to that style's font.
    F.SetWidth(0);
    if (F.GetCharset() != Charset) F.SetCharset(Charset);
    // This must follow the size and name set above, because the script height is derived from that
    // font. A height supplied in ExtraFontInfo saves the measuring.
    if (Script)
      F.SetHeight(-(ExtraFontInfo ? ExtraFontInfo->ScriptHeight : GetScriptHeight(Canvas, GI)));
  } else {
    TFontDesc LogFont;
    AssignToLogFont(LogFont, Canvas, CanUseCustomPPI, CanUseFontQuality, true, ToFormatCanvas,
                    QLStyle);
    // The font is selected at full size first even for a script, so that GetScriptHeight has the
    // right font to measure. The description is then selected again with the smaller height.
    GI.SetLogFont(Canvas, LogFont);
    if (Script) {
      LogFont.Height = -(ExtraFontInfo ? ExtraFontInfo->ScriptHeight : GetScriptHeight(Canvas, GI));
      GI.SetLogFont(Canvas, LogFont);
    }
    // The character scale: the average character width of the font as selected, scaled,
    // is asked of the font, which stretches its glyphs across to match.
    if (CharScale != 100) {
      TTextMetric TM;
      int32_t w = GI.GetTextMetrics(Canvas, TM) ? TM.tmAveCharWidth : GI.TextWidth(Canvas, u"x");
      // An average width of 8 at a scale of 150 gives 12. The product is taken in 64 bits so that
      // a large scale cannot overflow it, and a negative result is held at 0. The width was
      // measured after any script height was applied, so it fits the final size.
      LogFont.Width = std::max(0, static_cast<int32_t>(int64_t(w) * CharScale / 100));
      GI.SetLogFont(Canvas, LogFont);
    }
  }
  ApplyBiDiMode(Canvas, DefBiDiMode, ToFormatCanvas, GI);
}

void TCustomQLFontInfo::ApplyBiDiMode(TCanvas& Canvas, TQLBiDiMode DefBiDiMode, bool ToFormatCanvas,
                                      TQLGraphicInterface& GraphicInterface) const {
  // The style's own direction wins over the one passed in. If both are unspecified, the canvas
  // keeps the text alignment it has.
  const TQLBiDiMode Mode = BiDiMode != qlbdUnspecified ? BiDiMode : DefBiDiMode;
  int32_t Extra = 0;
  // Spacing is converted to pixels by the style sheet the style belongs to. A style without a
  // sheet gets none, which also clears spacing left by a run drawn before.
  if (TQLStyle* Sheet = GetQLStyle()) Extra = Sheet->GetAsPixels(CharSpacing);
  // The format canvas works in units finer by QLResolutionFactor, so the pixel value is scaled up
  // to match.
  if (ToFormatCanvas) Extra *= QLResolutionFactor;
  GraphicInterface.SetTextCharacterExtra(Canvas, Extra);
  if (Mode == qlbdLeftToRight)
    GraphicInterface.SetTextAlign(Canvas, 0);
  else if (Mode == qlbdRightToLeft)
    GraphicInterface.SetTextAlign(Canvas, TA_RTLREADING);
}

// ---------------------------------------------------------------- colours

void QLApplyTextColor(const TCustomQLFontInfo& FI, TCanvas& Canvas, TQLStyle& QLStyle,
                      TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode) {
  TFont& F = Canvas.Font();
  // The bit is both set and cleared here, so a hover underline does not stay in the font once the
  // run is no longer hovered. Fonts built from a description are left alone, as their hover
  // underline is found by QLDrawFontInfoText.
  if (FI.HoverEffects.Has(qlheUnderline) && FI.CanUseSimpleFont(QLStyle, !Printing)) {
    F.SetStyle(DrawState.Has(qltsHover) ? (F.GetStyle() | fsUnderline)
                                        : (F.GetStyle() & ~fsUnderline));
  }
  // The disabled colour counts only when one is set. It is used for hovered and ordinary screen
  // text; selected text and ordinary printed text pass it by.
  const bool Disabled = DrawState.Has(qltstControlDisabled) && QLStyle.DisabledFontColor != clNone;
  TColor C;
  if (DrawState.Has(qltsSelected)) {
    C = DrawState.Has(qltsControlFocused) ? QLStyle.SelTextColor : QLStyle.InactiveSelTextColor;
    // A selection colour of clNone means selected text keeps its own colour.
    if (C == clNone) C = FI.Color;
  } else if (DrawState.Has(qltsHover)) {
    if (Disabled)
      C = QLStyle.DisabledFontColor;
    else {
      C = QLStyle.ResolveHoverColor(FI.HoverColor);
      if (C == clNone) C = FI.Color;
    }
  } else if (!Printing) {
    C = Disabled ? QLStyle.DisabledFontColor : FI.Color;
  } else {
    switch (ColorMode) {
      case qlcmColor:
        C = FI.Color;
        break;
      case qlcmPrinterColor:
        C = QLSystemColorToPrintColor(FI.Color);
        break;
      case qlcmGrayScale:
        C = QLColorToGray(QLSystemColorToPrintColor(FI.Color));
        break;
      case qlcmBlackAndWhite:
        // Without a background, white text stays white and any other colour becomes black. With
        // one, the grey levels are compared: background 200 and text 50 give black text.
        // QLApplyBackColor makes the same strict comparison with the opposite result, so text and
        // background always differ, even at equal levels. Change the two together.
        if (FI.BackColor == clNone)
          C = QLSystemColorToPrintColor(FI.Color) == 0xFFFFFF ? TColor(0xFFFFFF) : TColor(0);
        else
          C = QLColorToGrayLevel(QLSystemColorToPrintColor(FI.BackColor)) >
                      QLColorToGrayLevel(QLSystemColorToPrintColor(FI.Color))
                  ? TColor(0)
                  : TColor(0xFFFFFF);
        break;
      default:
        C = 0;
    }
  }
  F.SetColor(C);
}

void QLApplyBackColor(const TCustomQLFontInfo& FI, TCanvas& Canvas, TQLStyle& QLStyle,
                      TQLTextDrawStates DrawState, bool Printing, TQLColorMode ColorMode) {
  TColor C;
  // Selection comes before hover, and hover before the print colour modes, in the same order as in
  // QLApplyTextColor. The two must agree, or a run would mix the colours of two states.
  if (DrawState.Has(qltsSelected))
    C = DrawState.Has(qltsControlFocused) ? QLStyle.SelColor : QLStyle.InactiveSelColor;
  else if (DrawState.Has(qltsHover))
    C = FI.HoverBackColor;
  else if (!Printing || ColorMode == qlcmColor)
    C = FI.BackColor;
  else if (ColorMode == qlcmPrinterColor)
    C = FI.BackColor == clNone ? clNone : QLSystemColorToPrintColor(FI.BackColor);
  else if (ColorMode == qlcmGrayScale)
    C = FI.BackColor == clNone ? clNone : QLColorToGray(QLSystemColorToPrintColor(FI.BackColor));
  else if (ColorMode == qlcmBlackAndWhite)
    C = FI.BackColor == clNone ? clNone
        : QLColorToGrayLevel(QLSystemColorToPrintColor(FI.BackColor)) >
                QLColorToGrayLevel(QLSystemColorToPrintColor(FI.Color))
            ? TColor(0xFFFFFF)
            : TColor(0);
  else
    C = clNone;
  // clNone stands for no background, so the brush is made clear and whatever is already on the
  // canvas shows through the text.
  if (C == clNone) {
    Canvas.Brush().SetStyle(bsClear);
  } else {
    Canvas.Brush().SetColor(C);
    Canvas.Brush().SetStyle(bsSolid);
  }
}

// ---------------------------------------------------------------- drawing text

namespace {

// Everything Draw changes on the canvases for a while, put back on every path.
struct TDrawRestore {
  TDrawRestore(TQLGraphicInterface& AGI, TCanvas& ACanvas, TCanvas* ARef)
      : GI(AGI), Canvas(ACanvas), Ref(ARef) {}
  TQLGraphicInterface& GI;
  TCanvas& Canvas;
  TCanvas* Ref = nullptr;
  // These record which changes were really made, so that Undo puts back only what was saved.
  bool FontCopied = false, Scaled = false, UnderlineBack = false;
  TQLCanvasStoreFontParams FontState;
  TQLCanvasStoreTransformParams TransformState;
  // Needs a reference canvas: Ref is dereferenced without a test, so callers check for one first.
  void CopyFont() {
    GI.CopyCanvasFont(Canvas, *Ref, FontState);
    FontCopied = true;
  }
  // From here until Undo, coordinates given to the canvas must be multiplied by
  // QLResolutionFactor.
  void Scale() {
    GI.ScaleCanvasTransform(Canvas, TransformState, QLResolutionFactor);
    Scaled = true;
  }
  // Takes the changes back in reverse order, transform before font. Clearing the flags lets it be
  // called early and then again by the destructor without restoring twice.
  void Undo() {
    if (Scaled) GI.RestoreCanvasTransform(Canvas, TransformState);
    if (FontCopied) GI.FinalizeCopyCanvasFont(Canvas, *Ref, FontState);
    Scaled = FontCopied = false;
  }
  ~TDrawRestore() {
    Undo();
    // This comes after Undo so that the underline goes to the canvas's own font and not to the one
    // copied for the reference canvas.
    if (UnderlineBack) Canvas.Font().SetStyle(Canvas.Font().GetStyle() | fsUnderline);
  }
};

// The marks of spaces and non-breaking spaces while special characters are shown.
void MarkSpecialCharacters(const std::string& s, int32_t n, bool Unicode, TCanvas& Canvas,
                           TCanvas* RefCanvas, int32_t Left, int32_t Top, int32_t SpaceAtLeft,
                           int32_t Width, int32_t TextWidth, int32_t SpaceCount, bool BiDi,
                           TQLStyle& QLStyle, TQLTextDrawStates DrawState, TQLGraphicInterface& GI,
                           int32_t LeftNoExpIndex, int32_t RightNoExpIndex) {
  TDrawRestore Restore{GI, Canvas, RefCanvas};
  // Glyph positions come from the reference canvas when there is one, so that the marks fall on
  // the same positions as the text.
  TCanvas& Measure = RefCanvas ? *RefCanvas : Canvas;
  if (RefCanvas) {
    Restore.CopyFont();
    Restore.Scale();
    Left *= QLResolutionFactor;
    Top *= QLResolutionFactor;
    SpaceAtLeft *= QLResolutionFactor;
  }
  const TColor OldColor = Measure.Font().GetColor();
  // Selected text keeps its selection colour for the marks, and clNone leaves them in the text's
  // colour.
  if (!DrawState.Has(qltsSelected) && QLStyle.SpecialCharactersColor != clNone) {
    Measure.Font().SetColor(QLStyle.SpecialCharactersColor);
    Canvas.Font().SetColor(QLStyle.SpecialCharactersColor);
  }
  auto Pos = GI.GetGlyphDX(
      Measure, s.data(), n, SpaceCount,
      QLMultiplyByResolutionFactor(Width - TextWidth - SpaceAtLeft, RefCanvas != nullptr), Unicode,
      BiDi, false, true, LeftNoExpIndex, RightNoExpIndex);
  const int32_t X = Left + SpaceAtLeft;
  // Each mark is measured once, on first use; -1 means not measured yet. Index 0 is the mark for a
  // space and 1 the mark for a non-breaking space, the same numbering as the bits tested in
  // QLVisibleSpecialCharacters.
  int32_t MarkWidth[2] = {-1, -1};
  static constexpr char16_t Marks[2] = {u'\u00B7', u'\u00B0'};
  for (int32_t k = 0; k < n && k < static_cast<int32_t>(Pos->PXL.size()); ++k) {
    // A negative left edge marks a character with no position of its own to draw at.
    if (Pos->PXL[static_cast<size_t>(k)] < 0) continue;
    // Unicode text is stored as two bytes per character, low byte first, so bytes A0 00 give 160.
    // The casts to unsigned stop bytes above 127 from being extended with sign bits.
    const uint16_t ch = Unicode ? static_cast<uint16_t>(static_cast<uint8_t>(s[2 * k]) |
                                                        (static_cast<uint8_t>(s[2 * k + 1]) << 8))
                                : static_cast<uint8_t>(s[static_cast<size_t>(k)]);
    const int Kind = ch == 32 ? 0 : ch == 160 ? 1 : -1;
    if (Kind < 0 || !(QLVisibleSpecialCharacters & (1u << Kind))) continue;
    const std::u16string M(1, Marks[Kind]);
    if (MarkWidth[Kind] < 0) MarkWidth[Kind] = GI.TextWidth(Canvas, M);
    const int32_t L = X + Pos->PXL[static_cast<size_t>(k)],
                  R = X + Pos->PXR[static_cast<size_t>(k)];
    const TColor BrushColor = Canvas.Brush().GetColor();
    const TBrushStyle BrushStyle = Canvas.Brush().GetStyle();
    Canvas.Brush().SetStyle(bsClear);
    // The mark is centred in the character's cell. With edges 10 and 18 and a mark 4 wide, it
    // starts at 10 + (8 - 4) / 2 = 12.
    GI.TextOut(Canvas, L + (R - L - MarkWidth[Kind]) / 2, Top, M.data(), 1, true, false);
    // The colour goes back before the style, so the brush ends with the saved style whatever
    // setting a colour does to it.
    Canvas.Brush().SetColor(BrushColor);
    Canvas.Brush().SetStyle(BrushStyle);
  }
  Measure.Font().SetColor(OldColor);
  Canvas.Font().SetColor(OldColor);
}

}  // namespace

// Draws one run in layers: text, special character marks, the gap at its left, then underline and
// overline. The style's font and colours must already be on the canvas, since the font's style and
// colour and the brush are read from there. On return the brush is clear.
void QLDrawFontInfoText(const TFontInfo& FI, const TQLStyleTextRun& Run, TCanvas& Canvas,
                        TQLStyle& QLStyle, TQLGraphicInterface& GI) {
  const std::string& s = Run.Text;
  const int32_t ThisStyleNo = Run.StyleNo, SpaceAtLeft = Run.SpaceAtLeft, Left = Run.Left,
                Top = Run.Top, Width = Run.Width, Height = Run.Height, SpaceCount = Run.SpaceCount,
                LeftNoExpIndex = Run.LeftNoExpIndex, RightNoExpIndex = Run.RightNoExpIndex;
  int32_t TextWidth = Run.TextWidth;
  const TQLTextDrawStates DrawState = Run.DrawState;
  const bool Printing = Run.Printing, PreviewCorrection = Run.PreviewCorrection,
             ForMetafile = Run.ForMetafile;
  const TQLColorMode ColorMode = Run.ColorMode;
  TQLBiDiMode DefBiDiMode = Run.DefBiDiMode;
  TCanvas* RefCanvas = Run.RefCanvas;
  // Counted in characters, not bytes: Unicode text takes two bytes for each.
  const int32_t n = static_cast<int32_t>(FI.Unicode ? s.size() / 2 : s.size());
  const bool Simple = FI.CanUseSimpleFont(QLStyle, !Printing);
  // A reference canvas that is the target itself needs no font copy or scaling, so it is treated
  // as none.
  if (RefCanvas == &Canvas) RefCanvas = nullptr;
  auto D = [&](int32_t v) { return QLDivideByResolutionFactor(v, RefCanvas != nullptr); };
  TDrawRestore Restore{GI, Canvas, RefCanvas};

  // A simple font already holds the underline, including the hover change made by
  // QLApplyTextColor. A font built from a description never does, so there the style and hover
  // state are asked. Hidden text gets a line in both cases.
  const bool U =
      Simple ? ((Canvas.Font().GetStyle() & fsUnderline) != 0 || FI.Options.Has(qlteoHidden))
             : ((FI.Style & fsUnderline) != 0 ||
                (DrawState.Has(qltsHover) && FI.HoverEffects.Has(qlheUnderline)) ||
                FI.Options.Has(qlteoHidden));
  // The underline is taken off the font while the text is drawn, because the line is drawn
  // separately below with its own type and colour. The restore object puts it back on exit.
  if ((U || SpaceAtLeft != 0) && Simple && (Canvas.Font().GetStyle() & fsUnderline)) {
    Canvas.Font().SetStyle(Canvas.Font().GetStyle() & ~fsUnderline);
    Restore.UnderlineBack = true;
  }
  if (FI.BiDiMode != qlbdUnspecified) DefBiDiMode = FI.BiDiMode;
  const bool BiDi = DefBiDiMode != qlbdUnspecified;

  // Glyphs are placed one by one when plain output could not give the required width: in print,
  // with a reference canvas, when a run with spaces must fill a different width, or when letter
  // spacing is set that the output call does not support. A SpaceCount of -100 is treated like a
  // positive count.
  const bool Positioned = Printing || RefCanvas ||
                          ((SpaceCount > 0 || SpaceCount == -100) && TextWidth != Width) ||
                          (QLStyle.GraphicInterface().GetTextCharacterExtra(Canvas) != 0 &&
                           !GI.DoesTextOutSupportSpacing(static_cast<int32_t>(s.size()), BiDi));
  bool Drawn = false;
  if (Positioned && n > 0) {
    // The background is filled over the whole run, gap included, and the brush is then cleared so
    // the text does not paint it again. The gap fill further down finds the clear brush and skips
    // its work.
    if (Canvas.Brush().GetStyle() != bsClear && !RefCanvas) {
      const TPenStyle PS = Canvas.Pen().GetStyle();
      Canvas.Pen().SetStyle(psClear);
      GI.FillRect(Canvas, Bounds(Left, Top, Width, Height));
      Canvas.Pen().SetStyle(PS);
      Canvas.Brush().SetStyle(bsClear);
      Canvas.Pen().SetStyle(psSolid);
    }
    if (RefCanvas) {
      Restore.CopyFont();
      // Positions are measured before the canvas is scaled, and the extra width is converted to
      // the reference canvas's units to match them.
      auto Pos = GI.GetGlyphDX(*RefCanvas, s.data(), n, SpaceCount,
                               QLMultiplyByResolutionFactor(Width - SpaceAtLeft - TextWidth, true),
                               FI.Unicode, BiDi || QLRefCanvasBiDiGlyphs, true, false,
                               LeftNoExpIndex, RightNoExpIndex);
      Restore.Scale();
      GI.TextOutWithDX(Canvas, (Left + SpaceAtLeft) * QLResolutionFactor, Top * QLResolutionFactor,
                       s.data(), n, FI.Unicode, ForMetafile, *Pos);
      // Undone at once and not left to the destructor, because the gap, underline and overline
      // below use unscaled coordinates.
      Restore.Undo();
      Drawn = true;
    } else {
      if (PreviewCorrection) TextWidth = GI.TextSize(Canvas, s.data(), n, FI.Unicode, BiDi).cx;
      // Width left for the spaces to share: 100 wide with a gap of 10 and text of 80 leaves 10.
      // Text that is too wide gives 0 here, not a negative value.
      const int32_t Extra = std::max(0, Width - SpaceAtLeft - TextWidth);
      auto Pos = GI.GetGlyphDX(Canvas, s.data(), n, SpaceCount, Extra, FI.Unicode, BiDi, true,
                               false, LeftNoExpIndex, RightNoExpIndex);
      Drawn = true;
      if (PreviewCorrection) {
        // If the spaces have taken up the extra, w is the full width and nothing remains.
        // Otherwise the difference is spread over the glyphs and may be negative: text 104 wide in
        // a width of 100 gives -4. An exact fit without spaces goes to plain output instead.
        const int32_t w =
            Extra > 0 && (SpaceCount > 0 || SpaceCount == -100) ? Width - SpaceAtLeft : TextWidth;
        if (w == Width - SpaceAtLeft && SpaceCount == 0)
          Drawn = false;
        else if (!Pos->PDX.empty())
          TQLGraphicInterface::DistributeSpacingToDX(
              s.data(), n, FI.Unicode, Pos->PDX.data(), (Width - SpaceAtLeft) - w, LeftNoExpIndex,
              RightNoExpIndex, Pos->POrder.empty() ? nullptr : Pos->POrder.data());
      }
      if (Drawn)
        GI.TextOutWithDX(Canvas, Left + SpaceAtLeft, Top, s.data(), n, FI.Unicode, ForMetafile,
                         *Pos);
    }
  }
  // Reached by runs that need no placing, by the exact fit above and by empty text.
  if (!Drawn)
    QLStyle.GraphicInterface().TextOut(Canvas, Left + SpaceAtLeft, Top, s.data(), n, FI.Unicode,
                                       ForMetafile);
  if (DrawState.Has(qltsSpecialCharacters) && (QLVisibleSpecialCharacters & 3) &&
      !(Printing && !RefCanvas) && n > 0)
    MarkSpecialCharacters(s, n, FI.Unicode, Canvas, RefCanvas, Left, Top, SpaceAtLeft, Width,
                          TextWidth, SpaceCount, BiDi, QLStyle, DrawState, GI, LeftNoExpIndex,
                          RightNoExpIndex);
  if (SpaceAtLeft != 0 && (!Printing || RefCanvas)) {
    // An empty selected run has only its gap to show. The colours are applied again without the
    // selected state, so that the gap is not painted as selected.
    if (DrawState.Has(qltsSelected) && s.empty()) {
      TQLTextDrawStates St = DrawState;
      St.Exclude(qltsSelected);
      QLApplyColor(QLStyle.TextStyles()[ThisStyleNo], Canvas, QLStyle, St, Printing, ColorMode);
    }
    if (Canvas.Brush().GetStyle() != bsClear)
      GI.FillRect(Canvas, Bounds(Left, Top, SpaceAtLeft, Height));
  }
  Canvas.Brush().SetStyle(bsClear);

  const bool StillUnderlined = (Canvas.Font().GetStyle() & fsUnderline) != 0 && SpaceAtLeft != 0;
  if (U || StillUnderlined || FI.StyleEx.Has(qlfsOverline)) {
    auto M = QLGetOutlineTextMetrics(Canvas, GI);
    if (U || StillUnderlined) {
      int32_t t, y;
      if (M) {
        // The reported position is measured up from the baseline and is usually negative, so
        // subtracting it moves down. With ascent 20, position -3 and size 2, the offset is 20 + 3
        // + 1 = 24.
        t = D(static_cast<int32_t>(M->otmsUnderscoreSize));
        y = Top + D(M->otmTextMetrics.tmAscent - M->otmsUnderscorePosition +
                    static_cast<int32_t>(M->otmsUnderscoreSize) / 2);
      } else {
        // Without outline metrics the thickness comes from the font size, and the line is put half
        // its thickness above the bottom of the run.
        t = QLGetLineWidthForFontSize(Canvas.Font().GetSize());
        y = Top + Height - t / 2;
      }
      // The hidden text line replaces the style's own underline and ignores its type and colour.
      if (FI.Options.Has(qlteoHidden)) {
        QLDrawStyledLine(Canvas, Canvas.Font().GetColor(), 6, 1, Left, Left + Width, y, 3, GI);
      } else {
        TColor C = Canvas.Font().GetColor();
        // On selected text the line keeps the font's selection colour. Otherwise the hover colour
        // comes first, then the underline colour, then the colour of the text.
        if (!DrawState.Has(qltsSelected)) {
          if (DrawState.Has(qltsHover) && FI.HoverUnderlineColor != clNone)
            C = FI.HoverUnderlineColor;
          else if (FI.UnderlineColor != clNone)
            C = FI.UnderlineColor;
        }
        DrawUnderline(Canvas, FI.UnderlineType, C, GI, t, y, Left + Width, Left);
      }
      Canvas.Pen().SetStyle(psSolid);
    }
    if (FI.StyleEx.Has(qlfsOverline)) {
      // The overline borrows the underscore's thickness, and is always a plain line in the text's
      // colour.
      const int32_t t = M ? D(static_cast<int32_t>(M->otmsUnderscoreSize))
                          : QLGetLineWidthForFontSize(Canvas.Font().GetSize());
      DrawUnderline(Canvas, qlutNormal, Canvas.Font().GetColor(), GI, t, Top - t / 2, Left + Width,
                    Left);
      Canvas.Pen().SetStyle(psSolid);
    }
  }
}

}  // namespace vellumo::rtf
