// Measuring and drawing list markers.
#include "richtext/model/items/QLMarkerDraw.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"
#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/model/routines/QLFuncs.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

const char* const kWrongDrawItem = "Incorrect drawing item type for a marker";

bool IsImageKind(TQLListType T) { return T == qllstImageList || T == qllstImageListCounter; }

// Puts the level's font on the canvas: its own height, or the text styles' resolution when
// a custom one is used. The canvas keeps its own resolution and the level's font keeps its
// size in points on it: a page canvas finer than the screen would otherwise fall back to the
// screen's resolution, for the marker and for all text measured or drawn after it.
void ApplyMarkerFont(TCanvas& Canvas, TQLListLevel& L, TQLStyle& Style, bool CanUseCustomPPI) {
  const int32_t CanvasPpi = Canvas.Font().GetPixelsPerInch();
  Canvas.Font() = L.Font();
  // Assigning the level's font brought its resolution along, so the canvas's own is put back, and
  // the height is then scaled to it: -16 at 96 becomes -100 at 600.
  Canvas.Font().SetPixelsPerInch(CanvasPpi);
  if (CanvasPpi != L.Font().GetPixelsPerInch())
    Canvas.Font().SetHeight(MulDiv(L.Font().GetHeight(), CanvasPpi, L.Font().GetPixelsPerInch()));
  const int32_t PPI = Style.TextStyles().PixelsPerInch;
  // The custom resolution replaces the height set above: 12 points at 96 gives -16, negative
  // because it counts character height. A font without a positive size keeps the earlier height.
  if (CanUseCustomPPI && PPI != 0 && L.Font().GetSize() > 0)
    Canvas.Font().SetHeight(-MulDiv(L.Font().GetSize(), PPI, 72));
}

// Measuring and painting both take their text from here, so the size reserved matches what is
// drawn. Except for Unicode bullets, the display string must have been calculated before.
const std::u16string& MarkerText(const TQLListLevel& L, const TQLMarkerItemInfo& M) {
  return L.ListType == qllstUnicodeBullet ? L.FormatStringW : M.DisplayString;
}

}  // namespace

// Splits the marker around its anchor into A, the part to the left, and B, the part to the right,
// and widens B to reach the start of the text. A left-aligned marker 10 wide with a distance of 24
// gives A = 0, B = 24 and a width of 24; right-aligned it gives A = 10 and a width of 34.
TQLMarkerMetrics QLMeasureMarker(const TQLMarkerItemInfo& Marker, TCanvas& Canvas, TQLStyle& Style,
                                 const TQLScreenAndDevice* Sad, bool CanUseCustomPPI,
                                 bool MinWidthMode, bool RTL, int32_t StartMarkerOffset) {
  TQLMarkerMetrics M;
  M.MarkerOffset = StartMarkerOffset;
  TQLListLevel* L = Marker.ListNo < 0 || Marker.Level < 0 ? nullptr : Marker.GetLevelInfo(Style);
  if (!L) {
    M.MarkerOffset = 0;
    return M;
  }
  TQLGraphicInterface& GI = Style.GraphicInterface();
  int32_t Width = 0, Height = 0;
  if (L->ListType == qllstPicture || IsImageKind(L->ListType)) {
    if (L->ListType == qllstPicture && L->HasPicture()) {
      Width = L->PictureOrNull()->Graphic()->GetWidth();
      Height = L->PictureOrNull()->Graphic()->GetHeight();
    } else if (IsImageKind(L->ListType) && L->ImageList) {
      Width = L->ImageList->GetWidth();
      Height = L->ImageList->GetHeight();
    }
    // Picture sizes are screen pixels and need scaling for a device; text does not, as it is
    // measured on the canvas with its font already sized for it.
    if (Sad) {
      Width = QLScreenToDeviceX(Width, Sad);
      Height = QLScreenToDeviceY(Height, Sad);
    }
  } else {
    ApplyMarkerFont(Canvas, *L, Style, CanUseCustomPPI);
    GI.SetTextCharacterExtra(Canvas, 0);
    GI.SetTextAlign(Canvas, 0);
    const std::u16string& Text = MarkerText(*L, Marker);
    const TSize Sz =
        GI.TextSize(Canvas, Text.data(), static_cast<int32_t>(Text.size()), true, false);
    Width = Sz.cx;
    Height = Sz.cy;
    TTextMetric TM;
    if (GI.GetTextMetrics(Canvas, TM)) M.Desc = TM.tmDescent;
  }
  int32_t A, B;
  switch (L->MarkerAlignment) {
    case qlmaRight:
      A = Width, B = 0;
      break;
    case qlmaCenter:
      // A is the remainder, so an odd width loses no pixel: 15 splits into 8 and 7.
      B = Width / 2, A = Width - B;
      break;
    default:
      A = 0, B = Width;
  }
  auto Px = [&](TQLStyleLength V) {
    return Sad ? Style.GetAsDevicePixelsX(V, Sad) : Style.GetAsPixels(V);
  };
  // The distance from the marker's anchor to the start of the text on the first line. A missing
  // picture still reserves it, while a marker wider than it pushes the text along.
  const int32_t X = Px(L->FirstIndent) + Px(L->LeftIndent) - Px(L->MarkerIndent);
  M.Height = Height;
  // The minimum width leaves out A, the part hanging before the anchor, and returns before any
  // shift or offset is worked out.
  if (MinWidthMode) {
    M.Width = std::max(B, X);
    return M;
  }
  B = std::max(B, X);
  if (RTL) {
    M.HShift = A;
    // In right-to-left text the marker sits at the right end of its box: A = 10, B = 24 and a
    // marker width of 10 give an offset of 24.
    M.MarkerOffset = A + B - Width;
  } else {
    M.HShift = -A;
    M.MarkerOffset = 0;
  }
  M.Width = A + B;
  M.Overhang = M.HShift;
  return M;
}

// Stores the box size and the marker offset in the draw item; QLPaintMarker reads that offset
// back, so this has to run before painting.
TQLMarkerMetrics QLMarkerOnDocWidthChange(const TQLMarkerItemInfo& Marker, TQLDrawLineInfo& dli,
                                          TCanvas& Canvas, TQLStyle& Style,
                                          const TQLScreenAndDevice* Sad, bool CanUseCustomPPI,
                                          bool RTL) {
  auto* J = dynamic_cast<TQLJustifyDrawLineInfo*>(&dli);
  if (!J) throw EQuilletError(kWrongDrawItem);
  const TQLMarkerMetrics M = QLMeasureMarker(Marker, Canvas, Style, Sad, CanUseCustomPPI, false,
                                             RTL, J->GetMarkerOffset());
  J->SetSize(M.Width, M.Height);
  J->SetMarkerOffset(M.MarkerOffset);
  return M;
}

int32_t QLMarkerGetMinWidth(const TQLMarkerItemInfo& Marker, TCanvas& Canvas, TQLStyle& Style,
                            const TQLScreenAndDevice* Sad, bool CanUseCustomPPI, bool RTL) {
  return QLMeasureMarker(Marker, Canvas, Style, Sad, CanUseCustomPPI, true, RTL, 0).Width;
}

// Draws at the item's place plus the stored offset. CanUseCustomPPI has to match the value used
// for measuring, or the text will not fit its box.
void QLPaintMarker(const TQLMarkerItemInfo& Marker, int32_t x, int32_t y, TCanvas& Canvas,
                   TQLItemDrawStates State, const TQLDrawLineInfo& dli, TQLStyle& Style, bool RTL,
                   bool CanUseCustomPPI, TQLColorMode ColorMode, bool ForMetafile) {
  if (Marker.ListNo < 0 || Marker.Level < 0) return;
  const auto* J = dynamic_cast<const TQLJustifyDrawLineInfo*>(&dli);
  if (!J) throw EQuilletError(kWrongDrawItem);
  x += J->GetMarkerOffset();
  TQLListLevel* L = Marker.GetLevelInfo(Style);
  if (!L) return;
  TQLGraphicInterface& GI = Style.GraphicInterface();
  if (L->ListType == qllstPicture) {
    if (L->HasPicture()) GI.DrawGraphic(Canvas, x, y, *L->PictureOrNull()->Graphic());
    return;
  }
  if (IsImageKind(L->ListType)) {
    int32_t Index = L->ImageIndex;
    // The counter picks the image, counting from ImageIndex: with ImageIndex 5, counter 3 draws
    // image 7. An index outside the image list draws nothing.
    if (L->ListType == qllstImageListCounter) Index += Marker.Counter - 1;
    if (L->ImageList && Index >= 0 && Index < L->ImageList->Count())
      GI.DrawImageList(Canvas, *L->ImageList, Index, x, y, clNone);
    return;
  }
  ApplyMarkerFont(Canvas, *L, Style, CanUseCustomPPI);
  TColor C = QLGetTextColorForMode(L->Font().GetColor(), ColorMode);
  if (State.Has(qlidsControlDisabled) && Style.DisabledFontColor != clNone)
    C = Style.DisabledFontColor;
  // Set after ApplyMarkerFont, which replaces the whole canvas font, colour included. The disabled
  // colour, when there is one, wins over the colour mode.
  Canvas.Font().SetColor(C);
  GI.SetTextCharacterExtra(Canvas, 0);
  GI.SetTextAlign(Canvas, RTL ? uint32_t{TA_RTLREADING} : 0u);
  // A clear brush keeps the text from painting a background box over what is already there.
  Canvas.Brush().SetStyle(bsClear);
  const std::u16string& Text = MarkerText(*L, Marker);
  GI.TextOut(Canvas, x, y, Text.data(), static_cast<int32_t>(Text.size()), true, ForMetafile);
}

}  // namespace vellumo::rtf
