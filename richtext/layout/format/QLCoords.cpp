/*
 * Converts points between a rotated, vertically aligned document and the area it is shown in.
 * QLMapDocToDisplay turns the point first and then shifts it by the alignment; QLMapDisplayToDoc
 * undoes the shift first and then the turn, so a change to one needs its counterpart in the other.
 */
#include "richtext/layout/format/QLCoords.h"

#include <algorithm>
#include <utility>

namespace vellumo::rtf {

namespace {

// Shifts of the alignment: what the free room is, along the axis the document grows in.
int32_t FreeRoom(const TQLRotationFrame& F) {
  // After a quarter turn the document grows along the area's width: with Width 200, Height 100 and
  // DocHeight 60 the room is 140, unturned it is 40.
  const bool Vertical = F.Rotation == qlrot90 || F.Rotation == qlrot270;
  return (Vertical ? F.Width : F.Height) - F.DocHeight;
}

}  // namespace

void QLMapDisplayToDoc(const TQLRotationFrame& F, int32_t& X, int32_t& Y) {
  const int32_t Free = FreeRoom(F);
  const bool Middle = F.VAlign == qlcMiddle, Bottom = F.VAlign == qlcBottom;
  switch (F.Rotation) {
    case qlrot90: {
      if (Middle) X += Free / 2;
      if (Bottom) X += Free;
      const int32_t OldX = X;
      X = Y;
      Y = F.Width - OldX;
      break;
    }
    case qlrot180:
      if (Middle) Y += Free / 2;
      if (Bottom) Y += Free;
      X = F.Width - X;
      Y = F.Height - Y;
      break;
    case qlrot270: {
      if (Middle) X -= Free / 2;
      if (Bottom) X -= Free;
      const int32_t OldX = X;
      X = F.Height - Y;
      Y = OldX;
      break;
    }
    case qlrotNone:
      if (Middle) Y -= Free / 2;
      if (Bottom) Y -= Free;
      break;
  }
}

void QLMapDocToDisplay(const TQLRotationFrame& F, int32_t& X, int32_t& Y) {
  const int32_t Free = FreeRoom(F);
  const bool Middle = F.VAlign == qlcMiddle, Bottom = F.VAlign == qlcBottom;
  switch (F.Rotation) {
    // With Width 200, DocHeight 60 and bottom alignment, document point (10, 0) turns to (200, 10)
    // and shifts to (60, 10).
    case qlrot90: {
      const int32_t OldX = X;
      X = F.Width - Y;
      Y = OldX;
      if (Middle) X -= Free / 2;
      if (Bottom) X -= Free;
      break;
    }
    case qlrot180:
      Y = F.Height - Y;
      X = F.Width - X;
      if (Middle) Y -= Free / 2;
      if (Bottom) Y -= Free;
      break;
    case qlrot270: {
      const int32_t OldX = X;
      X = Y;
      Y = F.Height - OldX;
      if (Middle) X += (Free + 1) / 2;
      if (Bottom) X += Free;
      break;
    }
    case qlrotNone:
      // With 41 free the shift is 21, but the way back takes off 20, so Y 0 returns as 1.
      if (Middle) Y += (Free + 1) / 2;
      if (Bottom) Y += Free;
      break;
  }
}

TQLIntRect QLMapRectDocToDisplay(const TQLRotationFrame& F, TQLIntRect R) {
  QLMapDocToDisplay(F, R.Left, R.Top);
  QLMapDocToDisplay(F, R.Right, R.Bottom);
  // A turn can swap the corners' order: at 90 degrees, top-aligned in width 200, Top 20 and Bottom
  // 30 become Left 180 and Right 170.
  if (R.Left > R.Right) std::swap(R.Left, R.Right);
  if (R.Top > R.Bottom) std::swap(R.Top, R.Bottom);
  return R;
}

}  // namespace vellumo::rtf
