#include "platform/graphics/Canvas.h"

#include <cairo.h>

namespace vellumo {

namespace {
void SetSource(cairo_t* Cr, TColor C) {
  C = ColorToRGB(C);
  cairo_set_source_rgb(Cr, GetRValue(C) / 255.0, GetGValue(C) / 255.0, GetBValue(C) / 255.0);
}
}  // namespace

TCanvas::TCanvas(TBitmap& Bitmap) : FBitmap(&Bitmap) {}

TCanvas::~TCanvas() {
  if (FCr) cairo_destroy(FCr);
}

cairo_t* TCanvas::Context() {
  cairo_surface_t* S = FBitmap->BeginDraw();
  if (!FCr || FGeneration != FBitmap->SurfaceGeneration()) {
    if (FCr) cairo_destroy(FCr);
    FCr = cairo_create(S);
    FGeneration = FBitmap->SurfaceGeneration();
  }
  return FCr;
}

void TCanvas::FillRect(const TRect& R) {
  cairo_t* Cr = Context();
  SetSource(Cr, FBrush.GetColor());
  cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
  cairo_fill(Cr);
}

TColor TCanvas::GetPixel(int X, int Y) { return FBitmap->GetPixel(X, Y); }
void TCanvas::SetPixel(int X, int Y, TColor Color) { FBitmap->SetPixel(X, Y, Color); }

}  // namespace vellumo
