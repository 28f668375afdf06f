/*
 * Measures, places and draws runs of text on a canvas in the manner of Windows GDI, and wraps the
 * canvas's clipping, mapping and picture calls. Most text methods take an untyped string with a
 * Unicode flag and turn it into UTF-16 through QLTextOf before use. For bidirectional text,
 * PlaceCharacters yields advances by visual slot plus a map from character to slot, and the glyph,
 * caret and expansion methods build on that pair. Other text goes through GetTextExtentExPoint,
 * whose running totals are then turned into single widths. A caller normally gets glyph data from
 * GetGlyphDX and hands it to TextOutWithDX for drawing.
 */
#include "richtext/layout/gi/QLWinGrIn.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "platform/fonts/Fonts.h"
#include "platform/fonts/Shaping.h"
#include "platform/rtl/CodePages.h"
#include "richtext/layout/gi/QLTextAccess.h"

namespace vellumo::rtf {

namespace {

// A canvas with a bitmap of its own (the stand-in for a device context that is not a
// window: the screen, a memory device).
struct TBitmapHolder {
  // Owned here rather than in the canvas class, because a base class is built before the members
  // of the class derived from it.
  std::unique_ptr<TBitmap> FHeld;
};
// The order of the bases matters: the holder is built first, so the bitmap exists when TCanvas
// receives it, and is destroyed last, so the bitmap outlives the canvas part.
class TQLOwnedCanvas : private TBitmapHolder, public TCanvas {
 public:
  TQLOwnedCanvas() : TBitmapHolder{std::make_unique<TBitmap>(1, 1)}, TCanvas(*FHeld) {}
};

// ExtTextOut with the background of the canvas brush (opaque unless the brush is clear), as
// text drawn through a canvas is.
bool BrushTextOut(TCanvas& Canvas, int32_t X, int32_t Y, uint32_t Options, const char16_t* Text,
                  int32_t Count, const int32_t* Dx) {
  // Mode and colour are read before any change and put back at the end, so the caller's background
  // settings survive the call whether or not the output succeeds.
  const int32_t OldMode = Canvas.GetBkMode();
  const TColor OldColor = Canvas.GetBkColor();
  const bool Clear = Canvas.Brush().GetStyle() == bsClear;
  Canvas.SetBkMode(Clear ? TRANSPARENT : OPAQUE);
  if (!Clear) Canvas.SetBkColor(Canvas.Brush().GetColor());
  const bool Ok = Canvas.ExtTextOut(X, Y, Options, nullptr, Text, Count, Dx);
  Canvas.SetBkMode(OldMode);
  Canvas.SetBkColor(OldColor);
  return Ok;
}

}  // namespace

// ---------------------------------------------------------------- glyph data

bool TQLWinGlyphDXData::CheckOrder(int32_t Length) const {
  // An order made up of zeros only counts as unfilled. A one-character run has the order {0} and
  // so also gives false, which sends GetGlyphDX to its left-to-right branch when coordinates are
  // wanted. An empty run passes.
  if (Length <= 0) return true;
  for (int32_t i = 0; i < Length && i < static_cast<int32_t>(POrder.size()); ++i)
    if (POrder[i] != 0) return true;
  return false;
}

// Inverts the character-to-slot map into slot-to-character. Slots that no character claims stay
// -1, and when several characters share a slot the last one wins: POrder {0, 0, 1} gives POrderRev
// {1, 2, -1}.
void TQLWinGlyphDXData::FillReverseOrder(int32_t Length) {
  POrderRev.assign(static_cast<size_t>(std::max(0, Length)), -1);
  for (int32_t i = 0; i < Length && i < static_cast<int32_t>(POrder.size()); ++i)
    if (POrder[i] >= 0 && POrder[i] < Length) POrderRev[POrder[i]] = i;
}

// Walks the slots from left to right, adding up advances, and stores each slot's edges under its
// character. FillReverseOrder must have run first. With POrderRev {1, 2, -1} and PDX {10, 6, 0},
// character 1 gets 0..10, character 2 gets 10..16, and character 0 keeps -1 because it has no slot
// of its own.
void TQLWinGlyphDXData::FillCoordsBiDi(int32_t Length) {
  PXL.assign(static_cast<size_t>(std::max(0, Length)), -1);
  PXR.assign(static_cast<size_t>(std::max(0, Length)), -1);
  int32_t Sum = 0;
  for (int32_t i = 0; i < Length && i < static_cast<int32_t>(POrderRev.size()); ++i) {
    const int32_t k = POrderRev[i];
    if (k < 0) continue;
    PXL[k] = Sum;
    Sum += i < static_cast<int32_t>(PDX.size()) ? PDX[i] : 0;
    PXR[k] = Sum;
  }
}

// Expects PDX to hold running totals, so it must run before MakeCharWidthsLTR. PDX {5, 12, 20}
// gives left edges {0, 5, 12} and right edges {5, 12, 20}.
void TQLWinGlyphDXData::FillCoordsLTR(int32_t Length) {
  PXL.assign(static_cast<size_t>(std::max(0, Length)), 0);
  PXR.assign(static_cast<size_t>(std::max(0, Length)), 0);
  for (int32_t i = 0; i < Length; ++i) {
    PXL[i] = i == 0 ? 0 : PDX[i - 1];
    PXR[i] = PDX[i];
  }
}

// Counterpart of FillCoordsLTR for a PDX that already holds single widths: {5, 7, 8} gives the
// same edges as the totals {5, 12, 20} do there.
void TQLWinGlyphDXData::FillCoordsLTR2(int32_t Length) {
  PXL.assign(static_cast<size_t>(std::max(0, Length)), 0);
  PXR.assign(static_cast<size_t>(std::max(0, Length)), 0);
  int32_t Sum = 0;
  for (int32_t i = 0; i < Length; ++i) {
    PXL[i] = Sum;
    Sum += PDX[i];
    PXR[i] = Sum;
  }
}

// Turns running totals into widths in place, {5, 12, 20} becoming {5, 7, 8}. It goes from the end
// backwards so that PDX[i - 1] is still a total when it is subtracted; going forwards, the last
// entry would become 20 - 7 = 13.
void TQLWinGlyphDXData::MakeCharWidthsLTR(int32_t Length) {
  for (int32_t i = Length - 1; i >= 1; --i) PDX[i] -= PDX[i - 1];
}

// ---------------------------------------------------------------- character placement

TQLCharPlacement TQLWinGraphicInterface::PlaceCharacters(TCanvas& Canvas, const void* Str,
                                                         int32_t Length, bool Unicode) {
  // Dx and Glyphs are indexed by glyph slot, Order and Classes by character. Order[i] is the slot
  // of character i, so the advance of a character is read as Dx[Order[i]].
  TQLCharPlacement P;
  if (Length <= 0 || Str == nullptr) return P;
  const std::u16string Text = QLTextOf(Canvas, Str, Length, Unicode);
  TFontInstancePtr Font = Canvas.FontInstance();
  // The reading direction is taken from the canvas's text alignment, so the alignment flags must
  // be set before placing text.
  const bool RTL = (Canvas.GetTextAlign() & TA_RTLREADING) != 0;
  TTextPlacement Pl = vellumo::PlaceText(Font, Text, RTL);
  P.Order.assign(Pl.Order.begin(), Pl.Order.end());
  P.Dx = std::move(Pl.Dx);
  P.Glyphs = std::move(Pl.Glyphs);
  P.Classes = std::move(Pl.Classes);
  P.GlyphCount = static_cast<int32_t>(P.Glyphs.size());
  P.Width = Pl.Width;
  P.Height = Font->TextMetric().tmHeight;
  // Callers index these two arrays by character up to Length, so they are brought to exactly that
  // size. Dx is not, which is why callers pad or bound it themselves.
  P.Order.resize(static_cast<size_t>(Length), 0);
  P.Classes.resize(static_cast<size_t>(Length), 1);
  P.Ok = P.Height >= 1;
  return P;
}

// ---------------------------------------------------------------- text

void TQLWinGraphicInterface::TextOut(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str,
                                     int32_t Length, bool Unicode, bool ForMetafile) {
  (void)ForMetafile;
  if (Length <= 0 || Str == nullptr) return;
  const std::u16string Text = QLTextOf(Canvas, Str, Length, Unicode);
  // The count comes from the converted text, not from Length, as a conversion can change the
  // number of units. Without an advance array the characters keep their natural spacing.
  BrushTextOut(Canvas, X, Y, 0, Text.data(), static_cast<int32_t>(Text.size()), nullptr);
}

// Measures the whole string without a width limit. For bidirectional text with extra character
// spacing, the spacing is worked out from the placed advances and added to the plain width; in the
// other cases the plain measurement is the result.
TSize TQLWinGraphicInterface::TextSizeBasic(TCanvas& Canvas, const void* Str, int32_t Length,
                                            bool Unicode, bool BiDi) {
  TSize Size;
  // A failed measurement gives a zero size instead of whatever the call left behind.
  auto Measure = [&] {
    const std::u16string Text = QLTextOf(Canvas, Str, Length, Unicode);
    if (!Canvas.GetTextExtentExPoint(Text.data(), static_cast<int32_t>(Text.size()), -1, nullptr,
                                     nullptr, Size))
      Size = TSize{};
  };
  if (!BiDi || Length == 0) {
    Measure();
    return Size;
  }
  TCharExtraZero Extra(Canvas);
  if (Extra.Old() == 0) {
    Measure();
    return Size;
  }
  Measure();
  TQLCharPlacement P = PlaceCharacters(Canvas, Str, Length, Unicode);
  if (P.Ok) {
    // A copy padded with zeros to one entry per character, since the delta is computed over Length
    // entries and ligatures can leave fewer advances than that.
    std::vector<int32_t> Adv(P.Dx);
    Adv.resize(static_cast<size_t>(Length), 0);
    Size.cx += GetCharExtraWidthDelta(nullptr, Length, Extra.Old(), Adv.data(), Unicode);
  }
  return Size;
}

uint32_t TQLWinGraphicInterface::GetOutlineTextMetrics(TCanvas& Canvas, uint32_t Size,
                                                       TOutlineTextMetric* POTM) {
  TOutlineTextMetric M;
  const uint32_t n = Canvas.GetOutlineTextMetrics(M);
  // A null POTM or a zero Size only asks for the return value; nothing is written then.
  if (n != 0 && POTM != nullptr && Size != 0) *POTM = M;
  return n;
}

bool TQLWinGraphicInterface::GetTextMetrics(TCanvas& Canvas, TTextMetric& TM) {
  // Cleared first so that old values of the caller do not survive a failed call.
  TM = TTextMetric{};
  return Canvas.GetTextMetrics(TM);
}

bool TQLWinGraphicInterface::FontHasLigationGlyphs(TCanvas& Canvas) {
  return vellumo::FontHasLigatures(Canvas.FontInstance());
}

void TQLWinGraphicInterface::SetTextAlign(TCanvas& Canvas, uint32_t Flags) {
  Canvas.SetTextAlign(Flags);
}
uint32_t TQLWinGraphicInterface::GetTextAlign(TCanvas& Canvas) { return Canvas.GetTextAlign(); }
int32_t TQLWinGraphicInterface::GetTextCharacterExtra(TCanvas& Canvas) {
  return Canvas.GetTextCharacterExtra();
}
void TQLWinGraphicInterface::SetTextCharacterExtra(TCanvas& Canvas, int32_t CharExtra) {
  Canvas.SetTextCharacterExtra(CharExtra);
}

// Finds how many leading characters fit in MaxExtent, their size and, if PCoords is given, the
// running right edge of each one. The canvas is asked for all of it at once where possible; if
// that is ruled out or fails, prefixes are measured with TextSizeBasic. PCoords needs room for
// Length entries, but only the first Fit of them are to be relied on.
bool TQLWinGraphicInterface::GetTextExtentExPoint(TCanvas& Canvas, const void* Str, int32_t Length,
                                                  int32_t MaxExtent, bool Unicode, bool BiDi,
                                                  int32_t* PCoords, int32_t& Fit, TSize& Size) {
  if (Length <= 0 || Str == nullptr) {
    Fit = 0;
    Size = TextSizeBasic(Canvas, u"", 0, Unicode, BiDi);
    return true;
  }
  const int32_t e = Canvas.GetTextCharacterExtra();
  // Bidirectional text with extra spacing cannot take the one-call route, because TextSizeBasic
  // adds that spacing separately.
  const bool Direct = !(BiDi && e != 0);
  if (Direct && !Unicode) {
    const std::u16string Text = QLTextOf(Canvas, Str, Length, false);
    if (Canvas.GetTextExtentExPoint(Text.data(), Length, MaxExtent, &Fit, PCoords, Size)) {
      // The call was made for the full string, so the size is taken again for the part that fits.
      if (Fit < Length) Size = TextSize(Canvas, Str, Fit, false, BiDi);
      return true;
    }
  } else if (Direct && QLWinNTPlatform) {
    const char16_t* s = static_cast<const char16_t*>(Str);
    TQLStringAdjRecord Rec;
    const int32_t d = GetTextWidthAdjustingDeltaEx(Canvas, Str, Length, true, Rec);
    // The limit is shifted by the width correction of the whole string: with MaxExtent 100, a
    // correction of 6 gives 94 and one of -6 gives 106. The unlimited value is passed on
    // unchanged, and the 64-bit subtraction with its cap keeps a negative correction from
    // overflowing.
    const int32_t Limit = MaxExtent == QL_MAXEXTENT
                              ? MaxExtent
                              : int32_t(std::min<int64_t>(int64_t(MaxExtent) - d, QL_MAXEXTENT));
    if (Canvas.GetTextExtentExPoint(s, Length, Limit, &Fit, PCoords, Size)) {
      // The correction can push edges past the real limit, so Fit is drawn back until the last
      // edge kept is within MaxExtent.
      if (d != 0 && PCoords != nullptr && !BiDi) {
        AdjustCoordArray(s, Fit, PCoords);
        while (Fit > 0 && PCoords[Fit - 1] > MaxExtent) --Fit;
      }
      if (Fit < Length) Size = TextSizeBasic(Canvas, Str, Fit, true, BiDi);
      if (d != 0) {
        // The size is corrected for the current prefix and checked again, dropping one character
        // per round. With MaxExtent 100, a width of 98 and a correction of 4 give 102, so the
        // prefix is shortened and measured afresh. The loop ends at an empty prefix at the latest.
        for (;;) {
          Size.cx += GetTextWidthAdjustingDeltaEx(Canvas, Str, Fit, true, Rec);
          if (Fit <= 0 || Size.cx <= MaxExtent) break;
          --Fit;
          Size = TextSizeBasic(Canvas, Str, Fit, true, BiDi);
        }
      }
      return true;
    }
  }
  // Prefixes measured one by one. Without coordinates the prefixes are searched by halving,
  // since a longer prefix is never narrower.
  if (PCoords == nullptr) {
    // Lo is a prefix length taken to fit, and lengths above Hi are known not to. An empty prefix
    // is accepted without measuring.
    int32_t Lo = 0, Hi = Length;
    while (Lo < Hi) {
      // Rounded up so that the search always advances: with Lo 4 and Hi 5, Mid is 5, whereas
      // rounding down would give 4 again and never end.
      const int32_t Mid = Lo + (Hi - Lo + 1) / 2;
      if (TextSizeBasic(Canvas, Str, Mid, Unicode, BiDi).cx > MaxExtent)
        Hi = Mid - 1;
      else
        Lo = Mid;
    }
    Fit = Lo;
    Size = TextSizeBasic(Canvas, Str, Fit, Unicode, BiDi);
    return true;
  }
  // -1 stands for "no prefix was too wide". With prefix widths 10, 20, 30 and MaxExtent 25, the
  // third one stops the loop, Fit becomes 2 and PCoords[2] is left unwritten.
  Fit = -1;
  for (int32_t i = 1; i <= Length; ++i) {
    Size = TextSizeBasic(Canvas, Str, i, Unicode, BiDi);
    if (Size.cx > MaxExtent) {
      Fit = i - 1;
      break;
    }
    PCoords[i - 1] = Size.cx;
  }
  // After a full run Size already belongs to the whole string. After an early stop it belongs to
  // the prefix that was too wide, so the fitting one is measured again.
  if (Fit < 0)
    Fit = Length;
  else
    Size = TextSizeBasic(Canvas, Str, Fit, Unicode, BiDi);
  return true;
}

void TQLWinGraphicInterface::SetLogFont(TCanvas& Canvas, const vellumo::TFontDesc& LogFont) {
  TFont& F = Canvas.Font();
  F.SetName(LogFont.Name);
  F.SetHeight(LogFont.Height);
  F.SetWidth(LogFont.Width);
  // Built up from nothing, so styles the canvas font had before are replaced, not added to.
  TFontStyles St = 0;
  if (LogFont.IsBold()) St |= fsBold;
  if (LogFont.Italic) St |= fsItalic;
  if (LogFont.Underline) St |= fsUnderline;
  if (LogFont.StrikeOut) St |= fsStrikeOut;
  F.SetStyle(St);
  F.SetCharset(LogFont.CharSet);
  F.SetPitch(LogFont.Pitch);
  F.SetOrientation(LogFont.Escapement);
}

// Returns the previous font by value, so a caller can restore it by passing the result back in.
TFont TQLWinGraphicInterface::SetFontHandle(TCanvas& Canvas, const TFont& FontHandle) {
  TFont Old = Canvas.Font();
  Canvas.Font() = FontHandle;
  return Old;
}

// Changes the canvas's brush, brush origin, background colour and background mode and restores
// none of them; a caller that needs the old state must save it first.
void TQLWinGraphicInterface::SetDiagonalBrush(TCanvas& Canvas, TColor BackColor, TColor ForeColor,
                                              int32_t XOrg, int32_t YOrg) {
  Canvas.SetBkColor(BackColor);
  Canvas.Brush().SetStyle(bsFDiagonal);
  Canvas.Brush().SetColor(ForeColor);
  // The origin fixes where the hatch pattern starts, so areas painted with the same origin have
  // hatching that lines up.
  Canvas.SetBrushOrgEx(XOrg, YOrg);
  // Opaque mode makes the gaps between the hatch lines come out in BackColor.
  Canvas.SetBkMode(OPAQUE);
  Canvas.SetBkColor(BackColor);
}

// ---------------------------------------------------------------- canvases

TCanvas* TQLWinGraphicInterface::CreateScreenCanvas() { return new TQLOwnedCanvas(); }

// Takes back ownership of a canvas from CreateScreenCanvas. Deleting through the base pointer
// relies on TCanvas having a virtual destructor, which also releases the bitmap holder.
void TQLWinGraphicInterface::DestroyScreenCanvas(TCanvas* Canvas) { delete Canvas; }

// The caller owns the result and returns it through DestroyCompatibleCanvas. Only the graphics
// mode, the world transform and the resolution are carried over; font, mapping mode and clipping
// are not.
TCanvas* TQLWinGraphicInterface::CreateCompatibleCanvas(TCanvas& Canvas) {
  auto* C = new TQLOwnedCanvas();
  if (Canvas.GetGraphicsMode() == GM_ADVANCED) {
    // The mode comes before the transform, since GDI rules accept a world transform only in
    // advanced mode.
    C->SetGraphicsMode(GM_ADVANCED);
    TXForm X;
    Canvas.GetWorldTransform(X);
    C->SetWorldTransform(X);
  }
  // The same resolution is needed for text of a given point size to measure alike on both
  // canvases.
  C->Font().SetPixelsPerInch(Canvas.Font().GetPixelsPerInch());
  return C;
}

void TQLWinGraphicInterface::DestroyCompatibleCanvas(TCanvas* Canvas) { delete Canvas; }

// Printing comes with the page layer; until then there is no printer.
TCanvas* TQLWinGraphicInterface::CreatePrinterCanvas() { return nullptr; }

// This getter and the three after it read the value straight from the canvas and have no failure
// path, hence the constant true.
bool TQLWinGraphicInterface::GetViewportExtEx(TCanvas& Canvas, TSize& Size) {
  Size = Canvas.GetViewportExtEx();
  return true;
}
bool TQLWinGraphicInterface::GetViewportOrgEx(TCanvas& Canvas, TPoint& Point) {
  Point = Canvas.GetViewportOrgEx();
  return true;
}
bool TQLWinGraphicInterface::GetWindowExtEx(TCanvas& Canvas, TSize& Size) {
  Size = Canvas.GetWindowExtEx();
  return true;
}
bool TQLWinGraphicInterface::GetWindowOrgEx(TCanvas& Canvas, TPoint& Point) {
  Point = Canvas.GetWindowOrgEx();
  return true;
}
bool TQLWinGraphicInterface::SetViewportExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt,
                                              TSize* Old) {
  return Canvas.SetViewportExtEx(XExt, YExt, Old);
}
bool TQLWinGraphicInterface::SetViewportOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) {
  return Canvas.SetViewportOrgEx(X, Y, Old);
}
bool TQLWinGraphicInterface::SetWindowExtEx(TCanvas& Canvas, int32_t XExt, int32_t YExt,
                                            TSize* Old) {
  return Canvas.SetWindowExtEx(XExt, YExt, Old);
}
bool TQLWinGraphicInterface::SetWindowOrgEx(TCanvas& Canvas, int32_t X, int32_t Y, TPoint* Old) {
  return Canvas.SetWindowOrgEx(X, Y, Old);
}
int32_t TQLWinGraphicInterface::GetMapMode(TCanvas& Canvas) { return Canvas.GetMapMode(); }
int32_t TQLWinGraphicInterface::SetMapMode(TCanvas& Canvas, int32_t Mode) {
  return Canvas.SetMapMode(Mode);
}

// Returns whether advanced mode was on before, so passing the result back restores the earlier
// mode.
bool TQLWinGraphicInterface::SetGraphicsMode(TCanvas& Canvas, bool Advanced) {
  const bool Was = Canvas.GetGraphicsMode() != GM_COMPATIBLE;
  if (Was == Advanced) return Was;
  // The transform must be the identity before leaving advanced mode, as GDI otherwise refuses the
  // switch. The old transform is lost here; a caller that wants it back has to save it.
  if (!Advanced) Canvas.ModifyWorldTransform(TXForm{}, MWT_IDENTITY);
  Canvas.SetGraphicsMode(Advanced ? GM_ADVANCED : GM_COMPATIBLE);
  return Was;
}

bool TQLWinGraphicInterface::IsAdvancedGraphicsMode(TCanvas& Canvas) {
  return Canvas.GetGraphicsMode() != GM_COMPATIBLE;
}
bool TQLWinGraphicInterface::GetWorldTransform(TCanvas& Canvas, TXForm& XForm) {
  return Canvas.GetWorldTransform(XForm);
}
bool TQLWinGraphicInterface::SetWorldTransform(TCanvas& Canvas, const TXForm& XForm) {
  return Canvas.SetWorldTransform(XForm);
}
bool TQLWinGraphicInterface::ModifyWorldTransform(TCanvas& Canvas, const TXForm& XForm) {
  // Multiplying from the left makes the new transform act on coordinates first and the existing
  // one after it.
  return Canvas.ModifyWorldTransform(XForm, MWT_LEFTMULTIPLY);
}

void TQLWinGraphicInterface::InvalidateRect(TQLInvalidateTarget* Control, const TRect* lpRect) {
  if (Control) Control->InvalidateRect(lpRect);
}

// ---------------------------------------------------------------- clipping

void TQLWinGraphicInterface::IntersectClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2,
                                               int32_t Y2) {
  Canvas.IntersectClipRect(X1, Y1, X2, Y2);
}
void TQLWinGraphicInterface::ExcludeClipRect(TCanvas& Canvas, int32_t X1, int32_t Y1, int32_t X2,
                                             int32_t Y2) {
  Canvas.ExcludeClipRect(X1, Y1, X2, Y2);
}
// Stores the clip region as it was before the intersection, so that RestoreClipRgn can undo it
// with the same Rgn and RgnValid.
void TQLWinGraphicInterface::IntersectClipRectEx(TCanvas& Canvas, int32_t X1, int32_t Y1,
                                                 int32_t X2, int32_t Y2, TQLClipRgn& Rgn,
                                                 bool& RgnValid) {
  GetClipRgn(Canvas, Rgn, RgnValid);
  Canvas.IntersectClipRect(X1, Y1, X2, Y2);
}
void TQLWinGraphicInterface::GetClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) {
  // The region handed in is replaced by a small placeholder, because the call needs an existing
  // region object to fill. Only a result of 1 means a region was copied; otherwise RgnValid is
  // false and the placeholder's contents mean nothing.
  Rgn = std::make_unique<TRegion>(vellumo::Rect(0, 0, 1, 1));
  RgnValid = Canvas.GetClipRgn(*Rgn) == 1;
}
void TQLWinGraphicInterface::RemoveClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool& RgnValid) {
  GetClipRgn(Canvas, Rgn, RgnValid);
  Canvas.SelectClipRgn(nullptr);
}
// Without a valid saved region the canvas had no clipping, so clipping is removed. Rgn is emptied
// afterwards, so each saved region serves one restore; a second call with it would clear the clip.
void TQLWinGraphicInterface::RestoreClipRgn(TCanvas& Canvas, TQLClipRgn& Rgn, bool RgnValid) {
  Canvas.SelectClipRgn(RgnValid && Rgn ? Rgn.get() : nullptr);
  Rgn.reset();
}
void TQLWinGraphicInterface::IntersectClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn,
                                              bool RgnValid) {
  if (RgnValid && Rgn)
    Canvas.ExtSelectClipRgn(Rgn.get(), RGN_AND);
  else
    Canvas.SelectClipRgn(nullptr);
}
void TQLWinGraphicInterface::UnionClipRgn(TCanvas& Canvas, const TQLClipRgn& Rgn, bool RgnValid) {
  if (RgnValid && Rgn) Canvas.ExtSelectClipRgn(Rgn.get(), RGN_OR);
}
void TQLWinGraphicInterface::FreeClipRgn(TQLClipRgn& Rgn, bool RgnValid) {
  (void)RgnValid;
  Rgn.reset();
}
// The returned number identifies the saved state and is what RestoreCanvasState expects.
int32_t TQLWinGraphicInterface::SaveCanvasState(TCanvas& Canvas) { return Canvas.SaveDC(); }
void TQLWinGraphicInterface::RestoreCanvasState(TCanvas& Canvas, int32_t State) {
  Canvas.RestoreDC(State);
}

// ---------------------------------------------------------------- shapes and pictures

void TQLWinGraphicInterface::FillColorRect(TCanvas& Canvas, const TRect& R, TColor Color) {
  Canvas.FillColorRect(R, Color);
}
void TQLWinGraphicInterface::Polyline(TCanvas& Canvas, const TPoint* Points, int32_t Count) {
  Canvas.Polyline(Points, Count);
}
void TQLWinGraphicInterface::DrawBitmap(TCanvas& Canvas, int32_t X, int32_t Y, TBitmap& bmp) {
  Canvas.BitBlt(X, Y, bmp.GetWidth(), bmp.GetHeight(), &bmp, 0, 0, cmSrcCopy);
}
void TQLWinGraphicInterface::StretchDrawBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) {
  Canvas.StretchBlt(R.Left, R.Top, R.Width(), R.Height(), &bmp, 0, 0, bmp.GetWidth(),
                    bmp.GetHeight(), cmSrcCopy);
}
void TQLWinGraphicInterface::PrintBitmap(TCanvas& Canvas, const TRect& R, TBitmap& bmp) {
  // A device-independent copy stretched onto the rectangle.
  TBitmap Copy;
  // Works on a copy so that the pixel format change does not touch the caller's bitmap.
  Copy.Assign(bmp);
  Copy.SetPixelFormat(pf24bit);
  Canvas.StretchDraw(R, Copy);
}
void TQLWinGraphicInterface::DrawImageList(TCanvas& Canvas, const TImageList& ImageList,
                                           int32_t Index, int32_t X, int32_t Y, TColor BlendColor) {
  ImageList.Draw(Canvas, X, Y, Index, BlendColor);
}
// Size comes from the bitmap behind the canvas, and both axes share the font's resolution. Indexes
// not listed give 0, so a caller must not divide by the result unchecked.
int32_t TQLWinGraphicInterface::GetDeviceCaps(TCanvas& Canvas, int32_t Index) {
  switch (Index) {
    case HORZRES:
      return Canvas.Bitmap().GetWidth();
    case VERTRES:
      return Canvas.Bitmap().GetHeight();
    case BITSPIXEL:
      return 32;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return Canvas.Font().GetPixelsPerInch();
    default:
      return 0;
  }
}
// Forces a solid style, as ConvertPenToCosmetic does too, so a dashed pen loses its pattern in
// either conversion; colour and width are not touched.
void TQLWinGraphicInterface::ConvertPenToGeometric(TCanvas& Canvas) {
  TPen& P = Canvas.Pen();
  P.SetStyle(psSolid);
  P.SetGeometric(true);
  P.SetEndCap(pecSquare);
  P.SetJoinStyle(pjsRound);
}
void TQLWinGraphicInterface::ConvertPenToCosmetic(TCanvas& Canvas) {
  TPen& P = Canvas.Pen();
  P.SetStyle(psSolid);
  P.SetGeometric(false);
  P.SetEndCap(pecRound);
  P.SetJoinStyle(pjsRound);
}

// ---------------------------------------------------------------- glyph advances

void TQLWinGraphicInterface::GetDXAndOrder(TCanvas& Canvas, const void* Str, int32_t Length,
                                           bool Unicode, bool BiDi, int32_t* PDX, int32_t* POrder) {
  // PDX, and POrder if given, must have room for Length entries; nothing is written for an empty
  // string. In the bidirectional case PDX is indexed by visual slot, so it has to be read through
  // POrder.
  if (Length <= 0) return;
  if (BiDi) {
    TQLCharPlacement P = PlaceCharacters(Canvas, Str, Length, Unicode);
    if (P.Ok) {
      for (int32_t i = 0; i < Length; ++i) {
        PDX[i] = i < static_cast<int32_t>(P.Dx.size()) ? P.Dx[i] : 0;
        if (POrder) POrder[i] = P.Order[i];
      }
      return;
    }
  }
  // Reached for plain text and also when placement failed. The running totals become widths and
  // the order becomes the identity, so callers can treat both cases alike.
  int32_t Fit = 0;
  TSize Size;
  GetTextExtentExPoint(Canvas, Str, Length, QL_MAXEXTENT, Unicode, BiDi, PDX, Fit, Size);
  for (int32_t i = Length - 1; i >= 1; --i) PDX[i] -= PDX[i - 1];
  if (POrder)
    for (int32_t i = 0; i < Length; ++i) POrder[i] = i;
}

// Builds the advances, and on request the edges, of a run whose spacing may be stretched.
// Bidirectional text uses placed glyphs; if placement or its order is unusable, the run is
// measured again as left-to-right characters without glyphs.
std::unique_ptr<TCustomQLGlyphDXData> TQLWinGraphicInterface::GetGlyphDX(
    TCanvas& Canvas, const void* Str, int32_t Length, int32_t SpaceCount, int32_t ExtraSpaceWidth,
    bool Unicode, bool BiDi, bool NeedDX, bool NeedCoords, int32_t LeftNoExpIndex,
    int32_t RightNoExpIndex) {
  if (Length < 0 || (Length > 0 && Str == nullptr)) Length = 0;
  if (BiDi && Length > 0) {
    auto Data = std::make_unique<TQLWinGlyphDXData>();
    TCharExtraZero Extra(Canvas);
    TQLCharPlacement P = PlaceCharacters(Canvas, Str, Length, Unicode);
    // The order is stored only when coordinates or extra spacing need it to get from characters to
    // slots.
    const bool WantOrder = NeedCoords || SpaceCount != 0;
    if (P.Ok) {
      Data->PDX = P.Dx;
      Data->PGlyphs = P.Glyphs;
      Data->nGlyphs = P.GlyphCount;
      if (WantOrder) Data->POrder = P.Order;
      // Room for at least one advance per character, as the arrays are read by character.
      if (static_cast<int32_t>(Data->PDX.size()) < Length)
        Data->PDX.resize(static_cast<size_t>(Length), 0);
    }
    // Without coordinates an all-zero order is accepted; with them it would map every character to
    // one slot, so the left-to-right branch takes over.
    if (P.Ok && (!NeedCoords || Data->CheckOrder(Length))) {
      // The steps build on each other: character spacing first, then stretched spaces, and edges
      // last so that they include both.
      if (Extra.Old() != 0)
        AdjustDXByCharExtra(nullptr, Data->nGlyphs, Extra.Old(), Data->PDX.data(), Unicode);
      const int32_t* Order = Data->POrder.empty() ? nullptr : Data->POrder.data();
      if (SpaceCount > 0)
        ExpandSpacesInDX(Str, Length, Unicode, Data->PDX.data(), SpaceCount, ExtraSpaceWidth,
                         Order);
      else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
        DistributeSpacingToDX(Str, Length, Unicode, Data->PDX.data(), ExtraSpaceWidth,
                              LeftNoExpIndex, RightNoExpIndex, Order);
      if (NeedCoords) {
        Data->FillReverseOrder(Length);
        Data->FillCoordsBiDi(Length);
      }
      return Data;
    }
  }
  auto Data = std::make_unique<TQLWinGlyphDXData>();
  Data->PDX.assign(static_cast<size_t>(Length), 0);
  if (Length > 0) {
    int32_t Fit = 0;
    TSize Size;
    GetTextExtentExPoint(Canvas, Str, Length, QL_MAXEXTENT, Unicode, BiDi, Data->PDX.data(), Fit,
                         Size);
  }
  // The spacing helpers work on single widths, so the totals are converted first, and
  // FillCoordsLTR2 then adds the stretched widths up again.
  if (SpaceCount != 0) {
    Data->MakeCharWidthsLTR(Length);
    if (SpaceCount > 0)
      ExpandSpacesInDX(Str, Length, Unicode, Data->PDX.data(), SpaceCount, ExtraSpaceWidth,
                       nullptr);
    else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
      DistributeSpacingToDX(Str, Length, Unicode, Data->PDX.data(), ExtraSpaceWidth, LeftNoExpIndex,
                            RightNoExpIndex, nullptr);
    if (NeedCoords) Data->FillCoordsLTR2(Length);
  } else {
    // Edges are taken while PDX still holds totals, and only then is it turned into widths.
    // Without NeedDX it stays as totals, so PDX from such a call is not fit for drawing.
    if (NeedCoords) Data->FillCoordsLTR(Length);
    if (NeedDX) Data->MakeCharWidthsLTR(Length);
  }
  return Data;
}

// Draws by glyph index when the data has glyphs, and by character otherwise. Metafile output
// always takes the character route, which keeps the text itself in the record.
void TQLWinGraphicInterface::TextOutWithDX(TCanvas& Canvas, int32_t X, int32_t Y, const void* Str,
                                           int32_t Length, bool Unicode, bool ForMetafile,
                                           TCustomQLGlyphDXData& Data) {
  if (Length <= 0 || Str == nullptr) return;
  TCharExtraZero Extra(Canvas);
  auto* Win = dynamic_cast<TQLWinGlyphDXData*>(&Data);
  if (Win && !Win->PGlyphs.empty() && !ForMetafile) {
    const int32_t n = std::min<int32_t>(Win->nGlyphs, static_cast<int32_t>(Win->PGlyphs.size()));
    // Glyph numbers travel in a UTF-16 string only because the output call takes that type;
    // ETO_GLYPH_INDEX makes them be read as glyphs, not characters.
    std::u16string Glyphs(Win->PGlyphs.begin(), Win->PGlyphs.begin() + n);
    std::vector<int32_t> Dx(Data.PDX);
    // Advances were padded per character, so they are cut to the glyph count here: two characters
    // joined into one glyph may have {10, 0}, of which {10} is used.
    Dx.resize(static_cast<size_t>(n), 0);
    BrushTextOut(Canvas, X, Y, ETO_GLYPH_INDEX, Glyphs.data(), n, Dx.data());
    return;
  }
  const std::u16string Text = QLTextOf(Canvas, Str, Length, Unicode);
  std::vector<int32_t> Dx(Data.PDX);
  Dx.resize(Text.size(), 0);
  // Empty advances are passed as null to get natural spacing; the zero-filled array would draw the
  // characters on top of each other.
  BrushTextOut(Canvas, X, Y, 0, Text.data(), static_cast<int32_t>(Text.size()),
               Data.PDX.empty() ? nullptr : Dx.data());
}

// Counts characters that start a cluster and whose slot has a non-zero advance. If all three
// characters start clusters and the widths are {10, 0, 8} in plain order, the result is 2.
int32_t TQLWinGraphicInterface::GetExpandableCharCount(TCanvas& Canvas, const void* Str,
                                                       int32_t Length, bool Unicode, bool BiDi) {
  if (Length <= 0 || Str == nullptr) return 0;
  std::vector<int32_t> DX(static_cast<size_t>(Length), 0), Order;
  if (BiDi) Order.assign(static_cast<size_t>(Length), 0);
  GetDXAndOrder(Canvas, Str, Length, Unicode, BiDi, DX.data(), BiDi ? Order.data() : nullptr);
  int32_t n = 0;
  for (int32_t i = 0; i < Length; ++i) {
    const int32_t Slot = BiDi ? Order[i] : i;
    if (Slot >= 0 && Slot < Length && DX[Slot] != 0 && IsClusterStart(Str, Length, Unicode, i)) ++n;
  }
  return n;
}

void TQLWinGraphicInterface::GetOutermostNonExpandableCharacters(TCanvas& Canvas, const void* Str,
                                                                 int32_t Length, bool Unicode,
                                                                 bool BiDi, bool Left, bool Right,
                                                                 int32_t& LeftIndex,
                                                                 int32_t& RightIndex) {
  (void)Left;
  LeftIndex = -1;
  if (Length <= 0 || Str == nullptr || !Right) {
    RightIndex = -1;
    return;
  }
  std::vector<int32_t> DX(static_cast<size_t>(Length), 0), Order(static_cast<size_t>(Length), 0);
  GetDXAndOrder(Canvas, Str, Length, Unicode, BiDi, DX.data(), Order.data());
  // Stays the last character if none qualifies in the loop below.
  RightIndex = Length - 1;
  int32_t Best = -1;
  for (int32_t i = 0; i < Length; ++i) {
    const int32_t Slot = Order[i];
    if (Slot < 0 || Slot >= Length || DX[Slot] == 0 || !IsClusterStart(Str, Length, Unicode, i))
      continue;
    // Looks for the rightmost slot on screen, not the last character in the string. With Order {2,
    // 1, 0} and no zero widths, character 0 sits furthest right and is chosen. For a shared slot
    // the first character is kept.
    if (Slot > Best) {
      Best = Slot;
      RightIndex = i;
    }
  }
}

// Fills PCP with Length + 1 caret positions: entry 0 lies before the first character and entry i +
// 1 after character i. An empty string still writes entry 0, so PCP needs at least one element.
bool TQLWinGraphicInterface::GetCaretPositions(TCanvas& Canvas, const void* Str, int32_t Length,
                                               int32_t SpaceCount, int32_t ExtraSpaceWidth,
                                               bool Unicode, bool BiDi, int32_t* PCP,
                                               int32_t LeftNoExpIndex, int32_t RightNoExpIndex) {
  if (PCP == nullptr) return false;
  if (Length <= 0 || Str == nullptr) {
    PCP[0] = 0;
    return true;
  }
  if (BiDi) {
    // -1 marks positions not yet known; they are filled in at the end of this branch.
    std::fill(PCP, PCP + Length + 1, -1);
    TCharExtraZero Extra(Canvas);
    TQLCharPlacement P = PlaceCharacters(Canvas, Str, Length, Unicode);
    if (P.Ok) {
      std::vector<int32_t> Adv(P.Dx);
      Adv.resize(static_cast<size_t>(std::max<size_t>(Adv.size(), size_t(Length))), 0);
      std::vector<int32_t> V2L(static_cast<size_t>(Length), -1);
      if (Extra.Old() != 0) AdjustDXByCharExtra(nullptr, Length, Extra.Old(), Adv.data(), Unicode);
      const char16_t* s = Unicode ? static_cast<const char16_t*>(Str) : nullptr;
      for (int32_t i = 0; i < Length; ++i) {
        const int32_t o = P.Order[i];
        if (o < 0 || o >= Length) continue;
        V2L[o] = i;
        // The soft hyphen takes no width here, nor do the zero width space and word joiner on
        // older systems. This is done before spacing is added, so the helpers see the zero
        // advance.
        if (s && (s[i] == 0x00AD || (!QLWinVistaOrLater && (s[i] == 0x200B || s[i] == 0x2060))))
          Adv[o] = 0;
      }
      if (SpaceCount > 0)
        ExpandSpacesInDX(Str, Length, Unicode, Adv.data(), SpaceCount, ExtraSpaceWidth,
                         P.Order.data());
      else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
        DistributeSpacingToDX(Str, Length, Unicode, Adv.data(), ExtraSpaceWidth, LeftNoExpIndex,
                              RightNoExpIndex, P.Order.data());
      bool Gap = false;
      int32_t x = 0;
      for (int32_t j = 0; j < Length; ++j) {
        const int32_t k = V2L[j];
        if (k < 0) {
          Gap = true;
          continue;
        }
        const int32_t w = Adv[j];
        // A class 2 character runs right to left, so the caret after it is at its left edge. Two
        // of them with Order {1, 0} and Adv {6, 10} give PCP {16, 6, 0}.
        if (P.Classes[k] == 2) {
          PCP[k + 1] = x;
          if (k == 0) PCP[0] = x + w;
        } else {
          PCP[k + 1] = x + w;
          if (k == 0) PCP[0] = x;
        }
        x += w;
      }
      // Characters that share a slot leave others unclaimed, and all but one of the sharers have
      // no position yet. They take the one before: Order {0, 0, 1} with Adv {10, 6, 0} and no
      // class 2 gives {0, 0, 10, 16}. Going upwards lets a filled value carry on.
      if (Gap)
        for (int32_t i = 0; i <= Length; ++i)
          if (PCP[i] < 0) PCP[i] = i == 0 ? 0 : PCP[i - 1];
      return true;
    }
  }
  PCP[0] = 0;
  int32_t Fit = 0;
  TSize Size;
  GetTextExtentExPoint(Canvas, Str, Length, QL_MAXEXTENT, Unicode, BiDi, PCP + 1, Fit, Size);
  if (SpaceCount != 0) {
    // The spacing helpers want separate left and right edges: PCP {0, 5, 12} splits into L {0, 5}
    // and R {5, 12}. The right edges become the caret positions again afterwards.
    std::vector<int32_t> L(PCP, PCP + Length), R(PCP + 1, PCP + Length + 1);
    if (SpaceCount > 0)
      ExpandSpacesInCoords(Str, Length, Unicode, L.data(), R.data(), nullptr, SpaceCount,
                           ExtraSpaceWidth);
    else if (SpaceCount == QL_SPACECOUNT_DISTRIBUTE)
      DistributeSpacingInCoords(Str, Length, Unicode, L.data(), R.data(), nullptr, ExtraSpaceWidth,
                                LeftNoExpIndex, RightNoExpIndex);
    PCP[0] = L.empty() ? 0 : std::min(PCP[0], L[0]);
    for (int32_t i = 0; i < Length; ++i) PCP[i + 1] = R[i];
  }
  return true;
}

bool TQLWinGraphicInterface::DoesTextOutSupportSpacing(int32_t Length, bool BiDi) {
  (void)Length;
  return !BiDi;
}

bool TQLWinGraphicInterface::PreferMaxFit(TCanvas& Canvas, bool BiDi, bool UseFormatCanvas,
                                          int32_t Length, int32_t EstimFit) {
  (void)Canvas;
  (void)BiDi;
  if (!UseFormatCanvas) return false;
  // A whole-number ratio: Length 59 with EstimFit 10 gives 5 and true, Length 60 gives 6 and
  // false. The lower bound of 1 prevents a division by zero.
  return Length / std::max(EstimFit, 1) < 6;
}

void TQLWinGraphicInterface::FillRectAlpha(TCanvas& Canvas, const TRect& R, TColor Color,
                                           uint8_t Opacity) {
  if (Opacity == 0 || Color == clNone || R.Width() <= 0 || R.Height() <= 0) return;
  bool Blended = false;
  if (Opacity != 255) {
    // Tiles of at most 1000 x 1000 keep the blend bitmap small whatever the rectangle.
    const int32_t W = R.Width(), H = R.Height();
    // Width and height are at least 1 after the early return, so the divisions below are safe from
    // zero.
    const int32_t w = std::min(W, 1000), h = std::min(H, 1000);
    TBitmap Bmp;
    int32_t BmpW = -1, BmpH = -1;
    auto Blend = [&](int32_t X, int32_t Y, int32_t tw, int32_t th) {
      if (tw <= 0 || th <= 0) return true;
      // The bitmap is refilled only when the tile size changes. The loops below go through one
      // tile size at a time, so at most four fills are needed.
      if (tw != BmpW || th != BmpH) {
        Bmp.SetSize(tw, th);
        Bmp.Canvas().FillColorRect(vellumo::Rect(0, 0, tw, th), Color);
        BmpW = tw;
        BmpH = th;
      }
      return Canvas.AlphaBlend(X, Y, tw, th, Bmp, 0, 0, tw, th, Opacity, AC_SRC_OVER);
    };
    // Full tiles come first, then the right strip, the bottom strip and the corner. A 2500 x 1200
    // area has 2 columns, 1 row and rests of 500 and 200, six tiles in all. Rests of zero are
    // skipped by Blend, which reports success.
    const int32_t Cols = W / w, Rows = H / h, RestW = W % w, RestH = H % h;
    bool Ok = true;
    try {
      for (int32_t r = 0; Ok && r < Rows; ++r)
        for (int32_t c = 0; Ok && c < Cols; ++c) Ok = Blend(R.Left + c * w, R.Top + r * h, w, h);
      for (int32_t r = 0; Ok && r < Rows; ++r)
        Ok = Blend(R.Left + Cols * w, R.Top + r * h, RestW, h);
      for (int32_t c = 0; Ok && c < Cols; ++c)
        Ok = Blend(R.Left + c * w, R.Top + Rows * h, w, RestH);
      if (Ok) Ok = Blend(R.Left + Cols * w, R.Top + Rows * h, RestW, RestH);
    } catch (...) {
      Ok = false;
    }
    Blended = Ok;
  }
  // Used for full opacity and also when blending fails or throws. The solid fill covers the whole
  // rectangle, including tiles already blended, and leaves the canvas brush set to Color.
  if (!Blended) {
    Canvas.Brush().SetColor(Color);
    Canvas.FillRect(R);
  }
}

// ---------------------------------------------------------------- factory

bool QLUniscribeAvailable() { return true; }

// The caller owns the result. Since availability is constant here, UseShaping alone decides which
// class is made.
std::unique_ptr<TQLGraphicInterface> QLCreateGraphicInterface(bool UseShaping) {
  if (UseShaping && QLUniscribeAvailable()) return std::make_unique<TQLUniscribeGraphicInterface>();
  return std::make_unique<TQLWinGraphicInterface>();
}

}  // namespace vellumo::rtf
