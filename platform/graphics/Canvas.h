// The GDI-style canvas over cairo.
#pragma once

#include <cstdint>

#include "platform/graphics/Graphics.h"

typedef struct _cairo cairo_t;

namespace vellumo {

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
};
inline TRect Rect(int32_t L, int32_t T, int32_t R, int32_t B) { return TRect{L, T, R, B}; }

enum TBrushStyle { bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross };

class TBrush {
 public:
  TColor GetColor() const { return FColor; }
  void SetColor(TColor V) { FColor = V; }
  TBrushStyle GetStyle() const { return FStyle; }
  void SetStyle(TBrushStyle V) { FStyle = V; }

 private:
  TColor FColor = clWhite;
  TBrushStyle FStyle = bsSolid;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& Bitmap);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& Brush() { return FBrush; }
  void FillRect(const TRect& R);
  TColor GetPixel(int X, int Y);
  void SetPixel(int X, int Y, TColor Color);

 private:
  cairo_t* Context();

  TBitmap* FBitmap = nullptr;
  cairo_t* FCr = nullptr;
  uint32_t FGeneration = 0;
  TBrush FBrush;
};

}  // namespace vellumo
