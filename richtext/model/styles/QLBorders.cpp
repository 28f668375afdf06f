/*
 * Implements the value operations of paragraph borders and backgrounds: reset, copy, copy by
 * flags, compare, score likeness and convert units. TQLBorder and TQLBackgroundRect handle their
 * own fields and pass the four sides on to the TQLRect they own and, for borders, to a
 * TQLBooleanRect. Property sets have opposite senses: in AssignValidProperties a flag means "copy
 * this", in IsEqual_Para it means "ignore this". A new field has to be added to each of these
 * operations, or copies and comparisons will miss it.
 */
#include "richtext/model/styles/QLBorders.h"

#include <algorithm>

#include "richtext/model/routines/QLSimilarity.h"
#include "richtext/model/styles/QLParaStyles.h"

namespace vellumo::rtf {

// ---------------------------------------------------------------------------------------
// TQLRect

void TQLRect::AssignValidProperties(const TQLRect& S, bool ValL, bool ValT, bool ValR, bool ValB) {
  // A side whose flag is false keeps its present value, so several partial sources can be applied
  // one after another.
  if (ValL) Left = S.Left;
  if (ValT) Top = S.Top;
  if (ValR) Right = S.Right;
  if (ValB) Bottom = S.Bottom;
}

// Each side is raised on its own, so the result can mix both rectangles: R (5,0,5,0) with sides
// (2,3,9,0) gives (5,3,9,0).
void TQLRect::AssignToRectIfGreater(TRect& R) const {
  R.Left = std::max(R.Left, Left);
  R.Top = std::max(R.Top, Top);
  R.Right = std::max(R.Right, Right);
  R.Bottom = std::max(R.Bottom, Bottom);
}

// Left and Top are subtracted and Right and Bottom added, so positive offsets grow R outward. With
// AllowNegativeValues, a Left of -3 pixels moves R.Left from 10 to 13; without it, each pixel
// value passes through QLNonNegative first.
void TQLRect::InflateRect(TRect& R, const TQLStyleUnitsConverter& Units,
                          bool AllowNegativeValues) const {
  auto px = [&](TQLStyleLength V) {
    int32_t p = Units.GetAsPixels(V);
    return AllowNegativeValues ? p : QLNonNegative(p);
  };
  R.Left -= px(Left);
  R.Top -= px(Top);
  R.Right += px(Right);
  R.Bottom += px(Bottom);
}

// Horizontal sides use the X conversion and vertical ones the Y conversion, as a device's two
// resolutions may differ.
void TQLRect::InflateRectSaD(TRect& R, const TQLStyleUnitsConverter& Units,
                             const TQLScreenAndDevice* Sad, bool AllowNegativeValues) const {
  auto nn = [&](int32_t p) { return AllowNegativeValues ? p : QLNonNegative(p); };
  R.Left -= nn(Units.GetAsDevicePixelsX(Left, Sad));
  R.Top -= nn(Units.GetAsDevicePixelsY(Top, Sad));
  R.Right += nn(Units.GetAsDevicePixelsX(Right, Sad));
  R.Bottom += nn(Units.GetAsDevicePixelsY(Bottom, Sad));
}

bool TQLRect::IsEqualEx(const TQLRect& V, bool IgnL, bool IgnT, bool IgnR, bool IgnB) const {
  return (IgnL || Left == V.Left) && (IgnT || Top == V.Top) && (IgnR || Right == V.Right) &&
         (IgnB || Bottom == V.Bottom);
}

// The four weights are added in 64 bits, so the sum cannot overflow before the division. A Divisor
// of 0 counts as 1, and the division truncates: a sum of 400 with Divisor 3 gives 133.
int32_t TQLRect::SimilarityValue(const TQLRect& V, int32_t Weight, int32_t Divisor) const {
  int64_t sum =
      int64_t(QLSimilarityWeight(Left, V.Left, Weight)) + QLSimilarityWeight(Top, V.Top, Weight) +
      QLSimilarityWeight(Right, V.Right, Weight) + QLSimilarityWeight(Bottom, V.Bottom, Weight);
  return static_cast<int32_t>(sum / (Divisor != 0 ? Divisor : 1));
}

// The present unit is not an argument, so it has to come from the converter. Nothing here records
// that the values have changed, and a second call would convert the converted numbers again.
void TQLRect::ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units, TQLStyleUnits NewUnits) {
  Left = Units.GetAsDifferentUnits(Left, NewUnits);
  Top = Units.GetAsDifferentUnits(Top, NewUnits);
  Right = Units.GetAsDifferentUnits(Right, NewUnits);
  Bottom = Units.GetAsDifferentUnits(Bottom, NewUnits);
}

// ---------------------------------------------------------------------------------------
// TQLBooleanRect

void TQLBooleanRect::AssignValidProperties(const TQLBooleanRect& S, bool ValL, bool ValT, bool ValR,
                                           bool ValB) {
  if (ValL) Left = S.Left;
  if (ValT) Top = S.Top;
  if (ValR) Right = S.Right;
  if (ValB) Bottom = S.Bottom;
}

// An ignored side counts as equal, so with all four flags set the result is true whatever the
// values.
bool TQLBooleanRect::IsEqualEx(const TQLBooleanRect& V, bool IgnL, bool IgnT, bool IgnR,
                               bool IgnB) const {
  return (IgnL || Left == V.Left) && (IgnT || Top == V.Top) && (IgnR || Right == V.Right) &&
         (IgnB || Bottom == V.Bottom);
}

// ---------------------------------------------------------------------------------------
// TQLBorder

TQLBorder::TQLBorder(void* AOwner)
    : FBorderOffsets(std::make_unique<TQLRect>(this)), FOwner(AOwner) {}

// All sides are switched on, yet with qlbNone there is no border. Setting Style alone afterwards
// therefore gives a border on all four sides.
void TQLBorder::Reset() {
  FBorderOffsets->SetAll(0);
  VisibleBorders.SetAll(true);
  Style = qlbNone;
  Color = clWindowText;
  Width = InternalWidth = 1;
}

// The offsets are copied by value into the TQLRect this border already owns, and FOwner stays as
// it was, so the two borders share nothing afterwards.
void TQLBorder::Assign(const TQLBorder& S) {
  Width = S.Width;
  Style = S.Style;
  Color = S.Color;
  InternalWidth = S.InternalWidth;
  VisibleBorders.Assign(S.VisibleBorders);
  FBorderOffsets->Assign(*S.FBorderOffsets);
}

// Adds up lines and the gaps between them. With Width 2 and InternalWidth 3, single gives 2,
// double 7, triple 12 and the two thick styles 9. VisibleBorders is not consulted, so a caller
// interested in one side has to check its flag itself.
TQLStyleLength TQLBorder::GetTotalWidth() const {
  switch (Style) {
    case qlbSingle:
      return Width;
    case qlbDouble:
      return 2 * Width + InternalWidth;
    case qlbTriple:
      return 3 * Width + 2 * InternalWidth;
    case qlbThickInside:
    case qlbThickOutside:
      return 3 * Width + InternalWidth;
    default:
      return 0;
  }
}

// The empty set ignores nothing, so each property is compared.
bool TQLBorder::IsEqual(const TQLBorder& V) const { return IsEqual_Para(V, {}); }

// Fields count even when they have no visible effect: two borders with qlbNone but different
// colors are unequal unless qlpiBorder_Color is in Ign. The owner is not compared.
bool TQLBorder::IsEqual_Para(const TQLBorder& V, TQLParaInfoProperties Ign) const {
  return (Ign.Has(qlpiBorder_Style) || Style == V.Style) &&
         (Ign.Has(qlpiBorder_Color) || Color == V.Color) &&
         (Ign.Has(qlpiBorder_Width) || Width == V.Width) &&
         (Ign.Has(qlpiBorder_InternalWidth) || InternalWidth == V.InternalWidth) &&
         FBorderOffsets->IsEqualEx(*V.FBorderOffsets, Ign.Has(qlpiBorder_BO_Left),
                                   Ign.Has(qlpiBorder_BO_Top), Ign.Has(qlpiBorder_BO_Right),
                                   Ign.Has(qlpiBorder_BO_Bottom)) &&
         VisibleBorders.IsEqualEx(V.VisibleBorders, Ign.Has(qlpiBorder_Vis_Left),
                                  Ign.Has(qlpiBorder_Vis_Top), Ign.Has(qlpiBorder_Vis_Right),
                                  Ign.Has(qlpiBorder_Vis_Bottom));
}

void TQLBorder::AssignValidProperties(const TQLBorder& S, TQLParaInfoProperties P) {
  if (P.Has(qlpiBorder_Style)) Style = S.Style;
  if (P.Has(qlpiBorder_Color)) Color = S.Color;
  if (P.Has(qlpiBorder_Width)) Width = S.Width;
  if (P.Has(qlpiBorder_InternalWidth)) InternalWidth = S.InternalWidth;
  FBorderOffsets->AssignValidProperties(*S.FBorderOffsets, P.Has(qlpiBorder_BO_Left),
                                        P.Has(qlpiBorder_BO_Top), P.Has(qlpiBorder_BO_Right),
                                        P.Has(qlpiBorder_BO_Bottom));
  VisibleBorders.AssignValidProperties(S.VisibleBorders, P.Has(qlpiBorder_Vis_Left),
                                       P.Has(qlpiBorder_Vis_Top), P.Has(qlpiBorder_Vis_Right),
                                       P.Has(qlpiBorder_Vis_Bottom));
}

// Scores likeness side by side; a side exists only if Style is set and its flag is on. Two borders
// without any side score 4 * 20000 = 80000, and if one of them has just a left side, 3 * 20000 -
// 20000 = 40000. Wht must not be 0, as it divides the weights; above 100 the integer division
// brings the offset weight to 0.
int32_t TQLBorder::SimilarityValue(const TQLBorder& V, int32_t Wht) const {
  const bool mine[4] = {
      Style != qlbNone && VisibleBorders.Left, Style != qlbNone && VisibleBorders.Top,
      Style != qlbNone && VisibleBorders.Right, Style != qlbNone && VisibleBorders.Bottom};
  const bool theirs[4] = {
      V.Style != qlbNone && V.VisibleBorders.Left, V.Style != qlbNone && V.VisibleBorders.Top,
      V.Style != qlbNone && V.VisibleBorders.Right, V.Style != qlbNone && V.VisibleBorders.Bottom};
  const TQLStyleLength offA[4] = {FBorderOffsets->Left, FBorderOffsets->Top, FBorderOffsets->Right,
                                  FBorderOffsets->Bottom};
  const TQLStyleLength offB[4] = {V.FBorderOffsets->Left, V.FBorderOffsets->Top,
                                  V.FBorderOffsets->Right, V.FBorderOffsets->Bottom};
  int64_t both = 0;
  for (int i = 0; i < 4; ++i) both += mine[i] && theirs[i];
  int64_t s = 0;
  // Color, widths and style matter only where both have a side, and their sum is multiplied by the
  // number of such sides, so four shared sides weigh four times as much as one.
  if (both > 0)
    s = (int64_t(QLColorSimilarityWeight(Color, V.Color, 3333, 3000)) +
         QLSimilarityWeight(Width, V.Width, 1000 / Wht) +
         QLSimilarityWeight(InternalWidth, V.InternalWidth, 1000 / Wht) +
         (Style == V.Style ? 1000 : 0)) *
        both;
  for (int i = 0; i < 4; ++i) {
    if (!mine[i] && !theirs[i]) s += 20000;
    if (mine[i] != theirs[i]) s -= 20000;
    if (mine[i] && theirs[i]) s += QLSimilarityWeight(offA[i], offB[i], 100 / Wht);
  }
  // The sum is kept in 64 bits and limited here, so an extreme score stays at the end of the range
  // instead of changing sign.
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// GetTotalWidth adds Width and InternalWidth directly, so both have to change units together.
void TQLBorder::ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units,
                                        TQLStyleUnits NewUnits) {
  FBorderOffsets->ConvertToDifferentUnits(Units, NewUnits);
  Width = Units.GetAsDifferentUnits(Width, NewUnits);
  InternalWidth = Units.GetAsDifferentUnits(InternalWidth, NewUnits);
}

// ---------------------------------------------------------------------------------------
// TQLBackgroundRect

TQLBackgroundRect::TQLBackgroundRect(void* AOwner)
    : FBorderOffsets(std::make_unique<TQLRect>(this)), FOwner(AOwner) {}

void TQLBackgroundRect::Reset() {
  FBorderOffsets->SetAll(0);
  Color = clNone;
  Opacity = 100000;
}

// Copies the offset values, not the pointer; this object keeps its own TQLRect and its owner.
void TQLBackgroundRect::Assign(const TQLBackgroundRect& S) {
  Color = S.Color;
  FBorderOffsets->Assign(*S.FBorderOffsets);
  Opacity = S.Opacity;
}

bool TQLBackgroundRect::IsEqual(const TQLBackgroundRect& V) const { return IsEqual_Para(V, {}); }

// Opacity and offsets are compared even when both colors are clNone, so such backgrounds can still
// be unequal.
bool TQLBackgroundRect::IsEqual_Para(const TQLBackgroundRect& V, TQLParaInfoProperties Ign) const {
  return (Ign.Has(qlpiBackground_Color) || Color == V.Color) &&
         (Ign.Has(qlpiBackground_Opacity) || Opacity == V.Opacity) &&
         FBorderOffsets->IsEqualEx(*V.FBorderOffsets, Ign.Has(qlpiBackground_BO_Left),
                                   Ign.Has(qlpiBackground_BO_Top), Ign.Has(qlpiBackground_BO_Right),
                                   Ign.Has(qlpiBackground_BO_Bottom));
}

void TQLBackgroundRect::AssignValidProperties(const TQLBackgroundRect& S, TQLParaInfoProperties P) {
  if (P.Has(qlpiBackground_Color)) Color = S.Color;
  if (P.Has(qlpiBackground_Opacity)) Opacity = S.Opacity;
  FBorderOffsets->AssignValidProperties(
      *S.FBorderOffsets, P.Has(qlpiBackground_BO_Left), P.Has(qlpiBackground_BO_Top),
      P.Has(qlpiBackground_BO_Right), P.Has(qlpiBackground_BO_Bottom));
}

// Wht goes to the offsets only, as their divisor, and leaves the color and opacity parts
// unchanged. A Wht of 0 is accepted here, because TQLRect::SimilarityValue then divides by 1. The
// first term is widened so that the whole sum is done in 64 bits before the clamp.
int32_t TQLBackgroundRect::SimilarityValue(const TQLBackgroundRect& V, int32_t Wht) const {
  int64_t s = int64_t(QLColorSimilarityWeight(Color, V.Color, 10000, 50000)) +
              QLSimilarityWeight(Opacity, V.Opacity, 1000) +
              FBorderOffsets->SimilarityValue(*V.FBorderOffsets, 100, Wht);
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace vellumo::rtf
