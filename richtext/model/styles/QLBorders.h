// Paragraph borders and backgrounds, and the two small rectangles they are made of (four
// lengths, four flags), with their comparisons and similarity scores. Lengths are in the
// owning style sheet's unit. Drawing them belongs to the layout's graphic interface.
#pragma once

#include "platform/graphics/Canvas.h"
#include "richtext/model/styles/QLStyleEntries.h"

namespace vellumo::rtf {

// The fixed underlying type lets this enum be declared without its members, which is enough to
// name the set type below.
enum TQLParaInfoProperty : uint8_t;
using TQLParaInfoProperties = TQLSet<TQLParaInfoProperty>;

// Four lengths, one for each side, used here as the distance of a border or background from the
// text rectangle. The fields are plain data; the owner pointer is only carried along and handed
// back by Owner.
class TQLRect {
 public:
  explicit TQLRect(void* AOwner = nullptr) : FOwner(AOwner) {}
  virtual ~TQLRect() = default;
  // Copies the four lengths and leaves FOwner alone, so the target stays with its own owner. The
  // built-in assignment operator would copy the owner pointer as well.
  void Assign(const TQLRect& Source) {
    Left = Source.Left, Top = Source.Top, Right = Source.Right, Bottom = Source.Bottom;
  }
  void AssignValidProperties(const TQLRect& Source, bool ValL, bool ValT, bool ValR, bool ValB);
  void SetAll(TQLStyleLength Value) { Left = Top = Right = Bottom = Value; }
  // Copies the raw lengths with no unit conversion, so the result is in style units, unlike
  // InflateRect, which works in pixels.
  void AssignToRect(TRect& R) const { R = {Left, Top, Right, Bottom}; }
  void AssignToRectIfGreater(TRect& R) const;
  // Grows R by the four lengths in pixels; without AllowNegativeValues a negative length
  // counts as 0.
  void InflateRect(TRect& R, const TQLStyleUnitsConverter& Units, bool AllowNegativeValues) const;
  void InflateRectSaD(TRect& R, const TQLStyleUnitsConverter& Units, const TQLScreenAndDevice* Sad,
                      bool AllowNegativeValues) const;
  bool IsEqual(const TQLRect& V) const {
    return Left == V.Left && Top == V.Top && Right == V.Right && Bottom == V.Bottom;
  }
  bool IsAllEqual(TQLStyleLength V) const {
    return Left == V && Top == V && Right == V && Bottom == V;
  }
  bool IsEqualEx(const TQLRect& V, bool IgnL, bool IgnT, bool IgnR, bool IgnB) const;
  int32_t SimilarityValue(const TQLRect& V, int32_t Weight, int32_t Divisor) const;
  void ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units, TQLStyleUnits NewUnits);
  void* Owner() const { return FOwner; }

  TQLStyleLength Top = 0, Left = 0, Right = 0, Bottom = 0;

 private:
  void* FOwner;
};

class TQLBooleanRect {
 public:
  explicit TQLBooleanRect(bool DefValue = false) { SetAll(DefValue); }
  void SetAll(bool V) { Left = Top = Right = Bottom = V; }
  // The arguments run left, top, right, bottom, while the fields are declared top first; keep to
  // this order when passing bare flags.
  void SetValues(bool L, bool T, bool R, bool B) { Left = L, Top = T, Right = R, Bottom = B; }
  void Assign(const TQLBooleanRect& S) { SetValues(S.Left, S.Top, S.Right, S.Bottom); }
  void AssignValidProperties(const TQLBooleanRect& Source, bool ValL, bool ValT, bool ValR,
                             bool ValB);
  bool IsEqual(const TQLBooleanRect& V) const { return IsEqual2(V.Left, V.Top, V.Right, V.Bottom); }
  bool IsEqual2(bool L, bool T, bool R, bool B) const {
    return Left == L && Top == T && Right == R && Bottom == B;
  }
  bool IsAllEqual(bool V) const { return IsEqual2(V, V, V, V); }
  bool IsEqualEx(const TQLBooleanRect& V, bool IgnL, bool IgnT, bool IgnR, bool IgnB) const;

  bool Top = false, Left = false, Right = false, Bottom = false;
};

// When drawn, qlbSingle gives one line, qlbTriple three and the other visible styles two. The
// thick styles double one of their two lines: with Width at 2 pixels, qlbThickInside draws an
// inner line of 4 and an outer one of 2.
enum TQLBorderStyle : uint8_t {
  qlbNone,
  qlbSingle,
  qlbDouble,
  qlbTriple,
  qlbThickInside,
  qlbThickOutside
};

class TQLBorder {
 public:
  explicit TQLBorder(void* AOwner = nullptr);
  virtual ~TQLBorder() = default;
  void Reset();
  void Assign(const TQLBorder& Source);
  // Passed on to InflateRect when the border is drawn. An override that returns false makes an
  // offset of -3 count as 0 instead of pulling that side inwards.
  virtual bool AllowNegativeOffsets() const { return true; }
  // The room the lines take on one side (offsets not counted).
  TQLStyleLength GetTotalWidth() const;
  bool IsEqual(const TQLBorder& V) const;
  bool IsEqual_Para(const TQLBorder& V, TQLParaInfoProperties IgnoreList) const;
  void AssignValidProperties(const TQLBorder& Source, TQLParaInfoProperties ValidProperties);
  int32_t SimilarityValue(const TQLBorder& V, int32_t Wht) const;
  void ConvertToDifferentUnits(const TQLStyleUnitsConverter& Units, TQLStyleUnits NewUnits);
  TQLRect& BorderOffsets() { return *FBorderOffsets; }
  const TQLRect& BorderOffsets() const { return *FBorderOffsets; }
  void* Owner() const { return FOwner; }

  TColor Color = clWindowText;
  // With qlbNone the drawing functions return at once, so a new border shows nothing although all
  // its sides are marked visible.
  TQLBorderStyle Style = qlbNone;
  // Thickness of one line; InternalWidth is the gap between neighbouring lines. A triple border
  // with both at 1 pixel covers 3 lines and 2 gaps, 5 pixels.
  TQLStyleLength Width = 1;
  TQLStyleLength InternalWidth = 1;
  TQLBooleanRect VisibleBorders{true};

 protected:
  // Must not be null, since BorderOffsets dereferences it unchecked. Being a unique_ptr, it also
  // rules out plain copying of a border; use Assign.
  std::unique_ptr<TQLRect> FBorderOffsets;

 private:
  void* FOwner;
};

class TQLBackgroundRect {
 public:
  explicit TQLBackgroundRect(void* AOwner = nullptr);
  virtual ~TQLBackgroundRect() = default;
  void Reset();
  void Assign(const TQLBackgroundRect& Source);
  virtual bool AllowNegativeOffsets() const { return true; }
  // QLDrawBackgroundRect fills the rectangle it is given and does not apply the offsets, so a
  // rectangle that should include them has to pass through here first.
  void PrepareDraw(TRect& R, const TQLStyleUnitsConverter& Units) const {
    FBorderOffsets->InflateRect(R, Units, AllowNegativeOffsets());
  }
  void PrepareDrawSaD(TRect& R, const TQLStyleUnitsConverter& Units,
                      const TQLScreenAndDevice* Sad) const {
    FBorderOffsets->InflateRectSaD(R, Units, Sad, AllowNegativeOffsets());
  }
  // Both ends are excluded: 0 draws nothing and 100000 is opaque. A background with colour clNone
  // is not semitransparent at any opacity.
  bool IsSemitransparent() const { return Color != clNone && Opacity >= 1 && Opacity <= 99999; }
  bool IsEqual(const TQLBackgroundRect& V) const;
  bool IsEqual_Para(const TQLBackgroundRect& V, TQLParaInfoProperties IgnoreList) const;
  void AssignValidProperties(const TQLBackgroundRect& Source,
                             TQLParaInfoProperties ValidProperties);
  int32_t SimilarityValue(const TQLBackgroundRect& V, int32_t Wht) const;
  TQLRect& BorderOffsets() { return *FBorderOffsets; }
  const TQLRect& BorderOffsets() const { return *FBorderOffsets; }
  void* Owner() const { return FOwner; }

  TColor Color = clNone;
  int32_t Opacity = 100000;  // 100000 opaque, 0 invisible

 protected:
  std::unique_ptr<TQLRect> FBorderOffsets;

 private:
  void* FOwner;
};

}  // namespace vellumo::rtf
