/*
 * Holds a background picture with its style and paints it, over an optional colour, on screen
 * (Draw) or on a device (Print). Draw first lets UpdateThumbnail refresh a cached scaled copy,
 * then fills the colour where the picture would not hide it, works out the picture's places and
 * draws them. Print ignores that copy and scales the original to device pixels. The copy and its
 * flag belong to the current picture, so the methods that replace or release the picture drop them
 * too.
 */
#include "richtext/layout/paint/QLBackground.h"

#include <algorithm>
#include <vector>

#include "richtext/layout/gi/QLGrIn.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/layout/graphics/QLThumbMaker.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

TQLBackground::TQLBackground(bool CreateBitmap) {
  if (CreateBitmap) FImage = std::make_unique<TBitmapGraphic>();
}

bool TQLBackground::Empty() const { return Style == bsNoBitmap || EmptyImage(); }

// The comparison relies on the order of TBackgroundStyle: styles from bsCentered on place one
// picture at its own size, which may leave part of the area uncovered.
bool TQLBackground::IsSemitransparent() const {
  if (EmptyImage()) return false;
  return QLGlobalGraphicHandler().IsTransparent(*FImage) || Style >= bsCentered;
}

// Only bsTiledAndScrolled moves with the scroll offsets in Draw. The other pictures stay fixed to
// the area, so pixels shifted by a scroll would show them in the wrong place.
bool TQLBackground::ScrollRequiresFullRedraw() const {
  if (EmptyImage()) return false;
  return Style != bsNoBitmap && Style != bsTiledAndScrolled;
}

void TQLBackground::FreeImage() {
  FImage.reset();
  FreeThumbnail();
}

void TQLBackground::FreeThumbnail() {
  FImageCopy.reset();
  FHasThumbnail = false;
}

void TQLBackground::AssignImage(std::unique_ptr<TGraphic> AImage) {
  if (AImage.get() == FImage.get()) return;
  // The old copy must go here, as UpdateThumbnail recognises a usable copy by its size alone and
  // would keep showing the former picture.
  FreeThumbnail();
  FImage = std::move(AImage);
}

void TQLBackground::AssignImageCopy(const TGraphic* AImage) {
  // Without this test, passing the background's own picture would destroy it in FreeImage before
  // it could be cloned. Null just clears the picture.
  if (AImage == FImage.get()) return;
  FreeImage();
  if (AImage) {
    FImage = AImage->Clone();
    if (FImage) FImage->SetTransparent(AImage->GetTransparent());
  }
}

// Items know fewer styles, so the way back through SetItemBackStyle is not exact: bsTopLeft
// returns as bsCentered and bsTiledAndScrolled as bsTiled.
TQLItemBackgroundStyle TQLBackground::GetItemBackStyle() const {
  switch (Style) {
    case bsNoBitmap:
      return qlbsColor;
    case bsStretched:
      return qlbsStretched;
    case bsTiled:
    case bsTiledAndScrolled:
      return qlbsTiled;
    default:
      return qlbsCentered;
  }
}

void TQLBackground::SetItemBackStyle(TQLItemBackgroundStyle Value) {
  // Indexed by the item style's numeric value, so the order must match that enum; a value above
  // qlbsCentered falls back to bsNoBitmap.
  static constexpr TBackgroundStyle Map[] = {bsNoBitmap, bsStretched, bsTiled, bsCentered};
  Style = Map[Value <= qlbsCentered ? Value : 0];
}

void TQLBackground::UpdateThumbnail(int32_t Width, int32_t Height) {
  TQLThumbnailMaker& Maker = QLGlobalThumbnailMaker();
  if (EmptyImage() || Style == bsNoBitmap || !Maker.IsAllowedFor(FImage->ClassName())) {
    FreeThumbnail();
    return;
  }
  // Only a stretched picture can differ from its own size here, so the other styles always end up
  // without a copy.
  const int32_t W = Style == bsStretched ? Width : FImage->GetWidth();
  const int32_t H = Style == bsStretched ? Height : FImage->GetHeight();
  // A picture drawn at its own size is drawn from itself.
  if (W == FImage->GetWidth() && H == FImage->GetHeight()) {
    FreeThumbnail();
    return;
  }
  int32_t AW = W, AH = H;
  // The cached copy has the limited size, so it must be compared with that. Compared with W and H,
  // a picture stretched beyond the limit would be scaled again at each paint.
  Maker.AdjustThumbnailSize(AW, AH);
  if (FImageCopy && FImageCopy->GetWidth() == AW && FImageCopy->GetHeight() == AH) return;
  FreeThumbnail();
  // Takes the size before limiting, because MakeThumbnail tests the requested size and limits it
  // itself. After a null result Draw uses the original, and the next call tries again.
  if (auto Bmp = Maker.MakeThumbnail(*FImage, W, H)) {
    auto G = std::make_unique<TBitmapGraphic>();
    G->Bitmap().Assign(*Bmp);
    FImageCopy = std::move(G);
    FHasThumbnail = true;
  }
}

void TQLBackground::Draw(TCanvas& Canvas, const TRect& Rect, int32_t HOffs, int32_t VOffs,
                         int32_t Left, int32_t Top, int32_t Width, int32_t Height, TColor Color,
                         int32_t Opacity, bool Clipping, bool PrintSimulation,
                         TQLGraphicInterface& GI, bool AllowThumbnails) {
  const bool HasPicture = Style != bsNoBitmap && !EmptyImage();
  const int32_t w = HasPicture ? FImage->GetWidth() : 0;
  const int32_t h = HasPicture ? FImage->GetHeight() : 0;
  TGraphic* P = FImage.get();
  if (AllowThumbnails) {
    UpdateThumbnail(Width, Height);
    if (FImageCopy) P = FImageCopy.get();
  }
  int32_t Saved = 0;
  // From here on coordinates count from Rect's top left corner. Without Clipping the origin is not
  // moved, so the caller must already have put it there.
  if (Clipping) {
    Saved = GI.SaveCanvasState(Canvas);
    GI.IntersectClipRect(Canvas, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
    GI.MoveWindowOrgAdvanced(Canvas, Rect.Left, Rect.Top);
  }
  // Restores the canvas on each of the early returns below and when drawing throws.
  struct Restore {
    TQLGraphicInterface& GI;
    TCanvas& Canvas;
    bool On;
    int32_t State;
    ~Restore() {
      if (On) GI.RestoreCanvasState(Canvas, State);
    }
  } Restorer{GI, Canvas, Clipping, Saved};

  // Rect as seen from the background's own corner. With Left = 100 and Rect.Left = 110, R.Left is
  // 10, and a picture at the background's left edge is drawn at -10.
  const TRect R{Rect.Left - Left, Rect.Top - Top, Rect.Right - Left, Rect.Bottom - Top};
  const bool PictureShown = HasPicture && P && !P->Empty();
  const bool Covers = PictureShown && !QLGlobalGraphicHandler().IsTransparent(*P) &&
                      (Style == bsStretched || Style == bsTiled || Style == bsTiledAndScrolled);
  if (Color != clNone && Opacity > 0 && !Covers)
    GI.FillRectAlpha(Canvas, {0, 0, R.Width(), R.Height()}, Color, QLOpacityToAlpha(Opacity));
  if (!PictureShown) return;

  auto* PB = dynamic_cast<TBitmapGraphic*>(P);
  const bool BitmapRoute = PB && !PrintSimulation && (Style != bsStretched || FHasThumbnail);
  const int32_t pw = BitmapRoute ? w : P->GetWidth();
  const int32_t ph = BitmapRoute ? h : P->GetHeight();
  // Also keeps the tile loops below from dividing by zero.
  if (pw <= 0 || ph <= 0) return;

  std::vector<TPoint> Places;
  switch (Style) {
    case bsStretched:
      Places.push_back({-R.Left, -R.Top});
      break;
    case bsTiled:
    case bsTiledAndScrolled: {
      // Tiles count from the background's corner, or from the document's when scrolling. With pw =
      // 50 and R from 120 to 200, i runs 2 to 4 and the tiles start at -20, 30 and 80; with HOffs
      // = 30 it runs 3 to 4 and they start at 0 and 50.
      const int32_t DX = Style == bsTiled ? 0 : HOffs, DY = Style == bsTiled ? 0 : VOffs;
      for (int32_t j = (R.Top + DY) / ph; j <= (R.Bottom + DY) / ph; ++j)
        for (int32_t i = (R.Left + DX) / pw; i <= (R.Right + DX) / pw; ++i)
          Places.push_back({i * pw - DX - R.Left, j * ph - DY - R.Top});
      break;
    }
    case bsCentered:
      Places.push_back({(Width - pw) / 2 - R.Left, (Height - ph) / 2 - R.Top});
      break;
    case bsTopLeft:
      Places.push_back({-R.Left, -R.Top});
      break;
    case bsTopRight:
      Places.push_back({Width - pw - R.Left, -R.Top});
      break;
    case bsBottomLeft:
      Places.push_back({-R.Left, Height - ph - R.Top});
      break;
    case bsBottomRight:
      Places.push_back({Width - pw - R.Left, Height - ph - R.Top});
      break;
    case bsNoBitmap:
      break;
  }

  if (BitmapRoute) {
    TBitmap& B = PB->Bitmap();
    if (Style == bsStretched) {
      // A copy already at the target size is drawn pixel for pixel; one held down by
      // MaxThumbnailSize is stretched the rest of the way.
      if (B.GetWidth() == Width && B.GetHeight() == Height)
        GI.DrawBitmap(Canvas, -R.Left, -R.Top, B);
      else
        GI.StretchDrawBitmap(Canvas, Bounds(-R.Left, -R.Top, Width, Height), B);
      return;
    }
    const bool Scaled = B.GetWidth() != w || B.GetHeight() != h;
    for (const TPoint& Pt : Places) {
      if (Scaled)
        GI.StretchDrawBitmap(Canvas, Bounds(Pt.X, Pt.Y, w, h), B);
      else
        GI.DrawBitmap(Canvas, Pt.X, Pt.Y, B);
    }
    return;
  }
  for (const TPoint& Pt : Places) {
    // One picture that fails to draw leaves the rest of the background painted.
    try {
      if (Style == bsStretched)
        GI.StretchDrawGraphic(Canvas, Bounds(Pt.X, Pt.Y, Width, Height), *P);
      else if (PrintSimulation) {
        TBitmap Bmp;
        P->AssignTo(Bmp);
        GI.PrintBitmap(Canvas, Bounds(Pt.X, Pt.Y, pw, ph), Bmp);
      } else
        GI.DrawGraphic(Canvas, Pt.X, Pt.Y, *P);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace vellumo::rtf

namespace vellumo::rtf {

// The caller becomes the owner, and the background is left without a picture.
std::unique_ptr<TGraphic> TQLBackground::ReleaseImage() {
  FreeThumbnail();
  return std::move(FImage);
}

// ARect is the part to print and AFullRect the whole background. Places are computed from the full
// area and clipped to the part, so parts printed separately fit together.
void TQLBackground::Print(TCanvas& Canvas, const TRect& ARect, const TRect& AFullRect,
                          const TQLScreenAndDevice& Sad, TColor Color, int32_t Opacity,
                          bool TransparentDrawing, TQLGraphicInterface& GI) {
  if (ARect.IsEmpty()) return;
  const int32_t Saved = GI.SaveCanvasState(Canvas);
  struct Restore {
    TQLGraphicInterface& GI;
    TCanvas& Canvas;
    int32_t State;
    ~Restore() { GI.RestoreCanvasState(Canvas, State); }
  } Restorer{GI, Canvas, Saved};
  GI.IntersectClipRect(Canvas, ARect.Left, ARect.Top, ARect.Right, ARect.Bottom);

  TGraphic* G = Style != bsNoBitmap && !EmptyImage() ? FImage.get() : nullptr;
  const bool Transparent = G && QLGlobalGraphicHandler().IsTransparent(*G);
  const bool Covers =
      G && (Style == bsStretched || Style == bsTiled || Style == bsTiledAndScrolled);
  const bool Opaque = Opacity >= 100000;
  // An opaque picture that fills the area hides the colour, so the fill is left out unless
  // TransparentDrawing is set.
  if (Color != clNone && Opacity > 0 && (!Covers || TransparentDrawing || Transparent)) {
    if (Opaque)
      GI.FillColorRect(Canvas, ARect, Color);
    else
      GI.FillRectAlpha(Canvas, ARect, Color, QLOpacityToAlpha(Opacity));
  }
  if (!G) return;
  if (G->GetWidth() <= 0 || G->GetHeight() <= 0) return;
  // A picture smaller than a device pixel still covers one.
  int32_t w = std::max(QLScreenToDeviceX(G->GetWidth(), &Sad), 1);
  int32_t h = std::max(QLScreenToDeviceY(G->GetHeight(), &Sad), 1);
  const bool Tiled = Style == bsTiled || Style == bsTiledAndScrolled;
  // Without transparent drawing an opaque picture goes to the device as one bitmap, with an
  // opaque colour under it; a see-through picture keeps what was painted under it.
  bool ThroughBitmap = !TransparentDrawing && !Transparent;
  // A tiny picture tiled over a page would take millions of draws: it is printed through a
  // bitmap holding as many copies as make a tile of at least 64 device pixels a side.
  constexpr int32_t kMinTile = 64;
  int32_t kx = 1, ky = 1;
  if (Tiled && (w < kMinTile || h < kMinTile)) {
    ThroughBitmap = true;
    // Rounds up: a tile 10 device pixels wide gets kx = 73 / 10 = 7 copies, 70 pixels, while a
    // side of 64 or more keeps one.
    kx = (kMinTile + w - 1) / w;
    ky = (kMinTile + h - 1) / h;
  }
  TBitmap B;
  if (ThroughBitmap) {
    TBitmap One;
    try {
      G->AssignTo(One);
    } catch (const std::exception&) {
      // The colour is already printed at this point and remains as the whole background.
      return;
    }
    const int32_t pw = One.GetWidth(), ph = One.GetHeight();
    if (pw <= 0 || ph <= 0) return;
    if (kx == 1 && ky == 1) {
      B.Assign(One);
    } else {
      B.SetPixelFormat(One.GetPixelFormat());
      B.SetSize(pw * kx, ph * ky);
      for (int32_t j = 0; j < ky; ++j)
        for (int32_t i = 0; i < kx; ++i) B.Canvas().Draw(i * pw, j * ph, One);
      // Converted from the joined width in one go, so the rounding of a single small tile is not
      // multiplied by kx. A zero result must stop here, because the tile loops divide by w and h.
      w = QLScreenToDeviceX(pw * kx, &Sad);
      h = QLScreenToDeviceY(ph * ky, &Sad);
      if (w <= 0 || h <= 0) return;
    }
  }
  const auto Place = [&](const TRect& R) {
    if (R.Right <= ARect.Left || R.Bottom <= ARect.Top || R.Left >= ARect.Right ||
        R.Top >= ARect.Bottom)
      return;
    // One placement that fails to print leaves the rest of the background printed.
    try {
      if (ThroughBitmap)
        GI.PrintBitmap(Canvas, R, B);
      else
        GI.StretchDrawGraphic(Canvas, R, *G);
    } catch (const std::exception&) {
    }
  };
  const TRect& F = AFullRect;
  switch (Style) {
    case bsStretched:
      Place(F);
      break;
    case bsTiled:
    case bsTiledAndScrolled: {
      // Only the tiles that meet ARect, counted from the full area's corner.
      const int32_t i0 = std::max(0, (ARect.Left - F.Left) / w);
      const int32_t j0 = std::max(0, (ARect.Top - F.Top) / h);
      // With F.Left = 0, ARect.Left = 250 and w = 70, i0 is 3 and the first tile spans 210 to 280.
      // The 64-bit counters keep the end test from overflowing near the top of the 32-bit range.
      for (int64_t j = j0; F.Top + j * h < ARect.Bottom; ++j)
        for (int64_t i = i0; F.Left + i * w < ARect.Right; ++i)
          Place(Bounds(F.Left + int32_t(i) * w, F.Top + int32_t(j) * h, w, h));
      break;
    }
    case bsCentered:
      Place(Bounds(F.Left + (F.Width() - w) / 2, F.Top + (F.Height() - h) / 2, w, h));
      break;
    case bsTopLeft:
      Place(Bounds(F.Left, F.Top, w, h));
      break;
    case bsTopRight:
      Place(Bounds(F.Right - w, F.Top, w, h));
      break;
    case bsBottomLeft:
      Place(Bounds(F.Left, F.Bottom - h, w, h));
      break;
    case bsBottomRight:
      Place(Bounds(F.Right - w, F.Bottom - h, w, h));
      break;
    case bsNoBitmap:
      break;
  }
}

}  // namespace vellumo::rtf
