#include "export/kvMetafilePlus.h"

#include <algorithm>
#include <cmath>

#include "platform/fonts/Fonts.h"

namespace vellumo::kvexport {

namespace {

// Segments a cubic Bezier piece is drawn with.
constexpr int BezierSteps = 16;
// Largest side of a picture drawn for one call, in pixels.
constexpr double MaxPictureSide = 4096;
// The device pixels a clip may reach (the metafile's own frame lies well inside).
const TRect kClipReach{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20};
// A clip of more rectangles than this (a turned or curved outline, row by row) is handed on
// as its bounds.
constexpr size_t kMaxClipRects = 4096;

TColor ColorOf(TGPColor C) {
  return static_cast<TColor>(((C >> 16) & 0xFF) | (C & 0xFF00) | ((C & 0xFF) << 16));
}
int32_t OpacityOf(TGPColor C) { return int32_t(((C >> 24) * 100 + 127) / 255); }

// The figures of a path as point lists (Bezier pieces broken into lines), each with its
// closed flag, in world units.
struct TFigure {
  std::vector<TGPPointF> Points;
  bool Closed = false;
};
std::vector<TFigure> Figures(const TGPGraphicsPath& Path) {
  const auto& P = Path.GetPathPoints();
  const auto& T = Path.GetPathTypes();
  std::vector<TFigure> Out;
  for (size_t I = 0; I < P.size() && I < T.size(); ++I) {
    const uint8_t Kind = T[I] & PathPointTypePathTypeMask;
    if (Kind == PathPointTypeStart || Out.empty()) Out.emplace_back();
    TFigure& F = Out.back();
    if (Kind == PathPointTypeBezier && I + 2 < P.size() && !F.Points.empty()) {
      const TGPPointF A = F.Points.back(), B = P[I], C = P[I + 1], D = P[I + 2];
      for (int S = 1; S <= BezierSteps; ++S) {
        const float U = float(S) / BezierSteps, V = 1 - U;
        F.Points.push_back({V * V * V * A.X + 3 * V * V * U * B.X + 3 * V * U * U * C.X + U * U * U * D.X,
                            V * V * V * A.Y + 3 * V * V * U * B.Y + 3 * V * U * U * C.Y + U * U * U * D.Y});
      }
      I += 2;
    } else {
      F.Points.push_back(P[I]);
    }
    if (T[I] & PathPointTypeCloseSubpath) F.Closed = true;
  }
  return Out;
}

}  // namespace

TkvPlusItemGraphics::TkvPlusItemGraphics(
    TkvCustomDocumentEngine& Engine, TBitmap& Scratch, double ScaleX, double ScaleY,
    double OffsetX, double OffsetY, std::function<void(std::unique_ptr<TkvDocumentItem>)> AddItem,
    std::function<void(std::unique_ptr<TBitmap>, const TkvRect&)> AddPicture)
    : TGPGraphics(Scratch),
      FEngine(Engine),
      FScaleX(ScaleX),
      FScaleY(ScaleY),
      FOffsetX(OffsetX),
      FOffsetY(OffsetY),
      FAddItem(std::move(AddItem)),
      FAddPicture(std::move(AddPicture)) {}

void TkvPlusItemGraphics::ToEngine(double& X, double& Y) const {
  TGPMatrix M;
  GetTransform(M);
  const double* E = M.Elements();
  const double DX = X * E[0] + Y * E[2] + E[4], DY = X * E[1] + Y * E[3] + E[5];
  X = DX * FScaleX + FOffsetX;
  Y = DY * FScaleY + FOffsetY;
}

void TkvPlusItemGraphics::Rasterise(const TGPRectF& Bounds, double Density,
                                    const std::function<void(TGPGraphics&)>& Draw) {
  if (!(Bounds.Width > 0) || !(Bounds.Height > 0) || !std::isfinite(Bounds.X) ||
      !std::isfinite(Bounds.Y))
    return;
  const double L = std::floor(Bounds.X), T = std::floor(Bounds.Y);
  const double R = std::ceil(double(Bounds.X) + Bounds.Width),
               B = std::ceil(double(Bounds.Y) + Bounds.Height);
  double K = std::clamp(Density, 1.0, 4.0);
  K = std::min({K, MaxPictureSide / (R - L), MaxPictureSide / (B - T)});
  const int W = std::max(1, int(std::ceil((R - L) * K))), H = std::max(1, int(std::ceil((B - T) * K)));
  auto Picture = std::make_unique<TBitmap>(W, H, pf32bit);
  {
    TGPGraphics G(*Picture);
    TGPMatrix M;
    GetTransform(M);
    M.Translate(float(-L), float(-T), MatrixOrderAppend);
    M.Scale(float(K), float(K), MatrixOrderAppend);
    G.SetSmoothingMode(GetSmoothingMode());
    G.SetInterpolationMode(GetInterpolationMode());
    G.SetTransform(M);
    Draw(G);
  }
  FAddPicture(std::move(Picture), TkvRect{L * FScaleX + FOffsetX, T * FScaleY + FOffsetY,
                                          R * FScaleX + FOffsetX, B * FScaleY + FOffsetY});
}

TGPStatus TkvPlusItemGraphics::Clear(TGPColor Color) {
  // The whole page region the metafile covers is not known here: cleared areas of EMF+
  // pictures are their frame, which the first fill normally paints again.
  (void)Color;
  return Ok;
}

TGPStatus TkvPlusItemGraphics::FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) {
  if (const auto* Solid = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
    if ((Solid->GetColor() >> 24) == 0) return Ok;
    auto PP = std::make_unique<TkvPolyPolygonItem>();
    PP->Counts.push_back(0);
    for (const TFigure& F : Figures(Path)) {
      if (F.Points.size() < 3) continue;
      for (const TGPPointF& P : F.Points) {
        double X = P.X, Y = P.Y;
        ToEngine(X, Y);
        PP->Points.push_back(TkvPoint{X, Y});
      }
      PP->Counts.push_back(uint32_t(F.Points.size()));
    }
    if (PP->Points.empty()) return Ok;
    PP->Counts[0] = uint32_t(PP->Points.size());
    PP->Pen.SetStyle(psClear);
    PP->Brush.SetColor(ColorOf(Solid->GetColor()));
    PP->LineArtSettings = FEngine.LineArtSettings;
    PP->LineArtSettings.Opacity = PP->LineArtSettings.Opacity * OpacityOf(Solid->GetColor()) / 100;
    PP->FillAlternate = Path.GetFillMode() == FillModeAlternate;
    FAddItem(std::move(PP));
    return Ok;
  }
  // Gradients and textures: drawn as a picture of the path's bounds.
  TGPMatrix M;
  GetTransform(M);
  TGPRectF Bounds;
  Path.GetBounds(Bounds, &M);
  Rasterise(Bounds, 2, [&](TGPGraphics& G) { G.FillPath(Brush, Path); });
  return Ok;
}

TGPStatus TkvPlusItemGraphics::DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) {
  if ((Pen.GetColor() >> 24) == 0) return Ok;
  TGPMatrix M;
  GetTransform(M);
  const double* E = M.Elements();
  const double Scale =
      std::sqrt(std::fabs(E[0] * E[3] - E[1] * E[2])) * std::sqrt(std::fabs(FScaleX * FScaleY));
  const double Width = std::max(0.0, double(Pen.GetWidth()) * Scale);
  auto PS = std::make_unique<TkvPolyShapeItem>();
  for (const TFigure& F : Figures(Path)) {
    if (F.Points.size() < 2) continue;
    auto Sh = std::make_unique<TkvShapeItem>();
    Sh->ShapeType = stPolyLine;
    for (const TGPPointF& P : F.Points) {
      double X = P.X, Y = P.Y;
      ToEngine(X, Y);
      Sh->Points.push_back(TkvPoint{X, Y});
    }
    if (F.Closed) Sh->Points.push_back(Sh->Points.front());
    Sh->Pen.SetColor(ColorOf(Pen.GetColor()));
    Sh->Pen.SetWidth(std::max<int32_t>(1, int32_t(std::lround(Width))));
    if (Width > 0 && Width < 1) Sh->FinePenWidth = Width;
    if (Pen.GetDashStyle() == DashStyleDash) Sh->Pen.SetStyle(psDash);
    if (Pen.GetDashStyle() == DashStyleDot) Sh->Pen.SetStyle(psDot);
    Sh->PenJoinStyle = Pen.GetLineJoin() == LineJoinRound   ? pjsRound
                       : Pen.GetLineJoin() == LineJoinBevel ? pjsBevel
                                                            : pjsMiter;
    Sh->PenCapStyle = Pen.GetStartCap() == LineCapRound    ? pcsRound
                      : Pen.GetStartCap() == LineCapSquare ? pcsSquare
                                                           : pcsFlat;
    Sh->Brush.SetStyle(bsClear);
    Sh->LineArtSettings = FEngine.LineArtSettings;
    Sh->LineArtSettings.Opacity = Sh->LineArtSettings.Opacity * OpacityOf(Pen.GetColor()) / 100;
    PS->Shapes.push_back(std::move(Sh));
  }
  if (!PS->Shapes.empty()) FAddItem(std::move(PS));
  return Ok;
}

TGPStatus TkvPlusItemGraphics::FillRectangle(const TGPBrush& Brush, float X, float Y, float W,
                                             float H) {
  TGPGraphicsPath P;
  P.AddRectangle(TGPRectF{X, Y, W, H});
  return FillPath(Brush, P);
}

TGPStatus TkvPlusItemGraphics::FillRegion(const TGPBrush& Brush, const TGPRegion& Region) {
  // A region has no outline to hand on: drawn as a picture of what it covers.
  TGPMatrix M;
  GetTransform(M);
  const TRegion Covered =
      Region.ToDevice(M.Elements(), TRect{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20});
  if (Covered.IsEmpty()) return Ok;
  const TRect Device = Covered.GetBox();
  TGPRectF Bounds{float(Device.Left), float(Device.Top), float(Device.Width()), float(Device.Height())};
  Rasterise(Bounds, 1, [&](TGPGraphics& G) { G.FillRegion(Brush, Region); });
  return Ok;
}

TGPStatus TkvPlusItemGraphics::DrawString(const std::u16string& Text, const TGPFont& Font,
                                          const TGPRectF& Layout, const TGPStringFormat* Format,
                                          const TGPBrush& Brush) {
  // The glyphs' outlines, filled like any path.
  TGPGraphicsPath P;
  P.AddString(Text, Font.GetFamily(), Font.GetStyle(), FontEmInWorld(Font),
              TGPPointF{Layout.X, Layout.Y}, Format);
  return FillPath(Brush, P);
}

TGPStatus TkvPlusItemGraphics::DrawDriverString(const uint16_t* Text, int32_t Length,
                                                const TGPFont& Font, const TGPBrush& Brush,
                                                const TGPPointF* Positions, int32_t Flags,
                                                const TGPMatrix* Matrix) {
  // Characters (not glyph indices) on one level base line, in a solid colour, under a
  // transform that neither turns nor mirrors them, go on as text: the page's text can be
  // searched and copied. Anything else is drawn as the glyphs' outlines.
  const auto* Solid = dynamic_cast<const TGPSolidBrush*>(&Brush);
  TGPMatrix M;
  GetTransform(M);
  const double* E = M.Elements();
  const bool EveryPlace = (Flags & 4) == 0;  // each glyph has its own place
  bool AsText = Solid && (Flags & 1) && !(Flags & 2) && !Matrix && Text && Positions &&
                Length > 0 && E[1] == 0 && E[2] == 0 && E[0] > 0 && E[3] > 0;
  for (int32_t I = 1; AsText && EveryPlace && I < Length; ++I)
    AsText = Positions[I].Y == Positions[0].Y && Positions[I].X >= Positions[I - 1].X;
  const double Em = double(FontEmInWorld(Font)) * E[3] * FScaleY;
  if (AsText && Em >= 0.5 && Em < 1e5) {
    auto Item = std::make_unique<TkvTextItem>();
    Item->IsFromMetafile = true;
    const int32_t Height = std::max<int32_t>(1, int32_t(std::lround(Em)));
    Item->Font.SetName(Font.GetFamily().GetFamilyName());
    Item->Font.SetHeight(-Height);
    Item->Font.SetStyle(TFontStyles(Font.GetStyle() & 0x0F));
    Item->Font.SetColor(ColorOf(Solid->GetColor()));
    Item->FontScale = Em / Height;
    Item->HorizontalScale = (E[0] * FScaleX) / (E[3] * FScaleY);
    std::u16string S(reinterpret_cast<const char16_t*>(Text), size_t(Length));
    auto Inst = TFontInstance::Get(Item->Font.Desc());
    const double Scale = Item->FontScale * Item->HorizontalScale;
    Item->WidthOfTheText = Inst->TextExtent(S).cx * Scale;
    if (EveryPlace) {
      for (int32_t I = 0; I < Length; ++I)
        Item->CharSpaceArray.push_back(
            I + 1 < Length ? (Positions[I + 1].X - Positions[I].X) * E[0] * FScaleX
                           : Inst->TextExtent(S.substr(size_t(I), 1)).cx * Scale);
    }
    double X = Positions[0].X, Y = Positions[0].Y;
    ToEngine(X, Y);
    // The place given is on the base line; the item's is the top of its em.
    Item->X = X;
    Item->Y = Y - Em;
    Item->Brush.SetStyle(bsClear);
    Item->Lines.push_back(std::move(S));
    Item->TextEffects = FEngine.TextEffects;
    FAddItem(std::move(Item));
    return Ok;
  }
  TGPGraphicsPath P;
  P.AddGlyphs(Text, Length, (Flags & 1) != 0, Font.GetFamily(), Font.GetStyle(),
              FontEmInWorld(Font), Positions, EveryPlace);
  if (Matrix) P.Transform(Matrix);
  return FillPath(Brush, P);
}

TGPStatus TkvPlusItemGraphics::DrawImage(const TGPBitmap& Image, float X, float Y) {
  return DrawImage(Image, TGPRectF{X, Y, float(Image.GetWidth()), float(Image.GetHeight())}, 0, 0,
                   float(Image.GetWidth()), float(Image.GetHeight()), UnitPixel, nullptr);
}

TGPStatus TkvPlusItemGraphics::DrawImage(const TGPBitmap& Image, float X, float Y, float W,
                                         float H) {
  return DrawImage(Image, TGPRectF{X, Y, W, H}, 0, 0, float(Image.GetWidth()),
                   float(Image.GetHeight()), UnitPixel, nullptr);
}

TGPStatus TkvPlusItemGraphics::DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX,
                                         float SY, float SW, float SH, TGPUnit Unit,
                                         const TGPImageAttributes* Attributes) {
  // The picture at about its own resolution (up to four pixels a device pixel), turned and
  // cut as the transform says.
  TGPMatrix M;
  GetTransform(M);
  TGPPointF C[4] = {{Dest.X, Dest.Y},
                    {Dest.X + Dest.Width, Dest.Y},
                    {Dest.X, Dest.Y + Dest.Height},
                    {Dest.X + Dest.Width, Dest.Y + Dest.Height}};
  M.TransformPoints(C, 4);
  float L = C[0].X, T = C[0].Y, R = C[0].X, B = C[0].Y;
  for (const TGPPointF& P : C) {
    L = std::min(L, P.X), T = std::min(T, P.Y), R = std::max(R, P.X), B = std::max(B, P.Y);
  }
  const double Across = std::hypot(C[1].X - C[0].X, C[1].Y - C[0].Y),
               Down = std::hypot(C[2].X - C[0].X, C[2].Y - C[0].Y);
  const double Density =
      std::max(Across > 0 ? std::fabs(SW) / Across : 1.0, Down > 0 ? std::fabs(SH) / Down : 1.0);
  Rasterise(TGPRectF{L, T, R - L, B - T}, Density, [&](TGPGraphics& G) {
    G.DrawImage(Image, Dest, SX, SY, SW, SH, Unit, Attributes);
  });
  return Ok;
}

// ---------------------------------------------------------------- clips

void TkvPlusItemGraphics::CombineClip(const TRegion& ADevice, TGPCombineMode AMode) {
  const TRegion Current = FHasClip ? FClip : TRegion(kClipReach);
  TRegion R;
  switch (AMode) {
    case CombineModeReplace: R = ADevice; break;
    case CombineModeIntersect: R.Combine(Current, ADevice, RGN_AND); break;
    case CombineModeUnion: R.Combine(Current, ADevice, RGN_OR); break;
    case CombineModeXor: R.Combine(Current, ADevice, RGN_XOR); break;
    case CombineModeExclude: R.Combine(Current, ADevice, RGN_DIFF); break;
    case CombineModeComplement: R.Combine(ADevice, Current, RGN_DIFF); break;
    default: return;  // an unknown mode changes nothing
  }
  FClip = R;
  FHasClip = true;
  EmitClip();
}

void TkvPlusItemGraphics::EmitClip() {
  auto C = std::make_unique<TkvClipItem>();
  if (!FHasClip) {
    C->Restore = true;
    FAddItem(std::move(C));
    return;
  }
  auto ToEngineRect = [&](const TRect& R) {
    return TkvRect{R.Left * FScaleX + FOffsetX, R.Top * FScaleY + FOffsetY,
                   R.Right * FScaleX + FOffsetX, R.Bottom * FScaleY + FOffsetY};
  };
  // The bounds first, then the rectangles whose union the clip is; an empty clip is an
  // empty rectangle, which shows nothing.
  const TRect Box = FClip.GetBox();
  C->Rects.push_back(ToEngineRect(Box));
  std::vector<TRect> Rects = FClip.Rects();
  if (Rects.size() > kMaxClipRects) Rects.assign(1, Box);
  for (const TRect& R : Rects) C->Rects.push_back(ToEngineRect(R));
  if (Rects.empty()) C->Rects.push_back(ToEngineRect(TRect{Box.Left, Box.Top, Box.Left, Box.Top}));
  C->Mode = RGN_COPY;
  FAddItem(std::move(C));
}

TGPStatus TkvPlusItemGraphics::SetClip(const TGPRectF& R, TGPCombineMode Mode) {
  TGPGraphicsPath P;
  P.AddRectangle(R);
  return SetClip(P, Mode);
}

TGPStatus TkvPlusItemGraphics::SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode) {
  return SetClip(TGPRegion(Path), Mode);
}

TGPStatus TkvPlusItemGraphics::SetClip(const TGPRegion& Region, TGPCombineMode Mode) {
  TGPMatrix M;
  GetTransform(M);
  CombineClip(Region.ToDevice(M.Elements(), kClipReach), Mode);
  return Ok;
}

TGPStatus TkvPlusItemGraphics::SetClip(const TGPGraphics& Other, TGPCombineMode Mode) {
  CombineClip(Other.DeviceClip(), Mode);
  return Ok;
}

TGPStatus TkvPlusItemGraphics::ResetClip() {
  FHasClip = false;
  FClip = TRegion();
  EmitClip();
  return Ok;
}

TGPGraphicsState TkvPlusItemGraphics::Save() {
  const TGPGraphicsState S = TGPGraphics::Save();
  FSavedClips[S] = {FHasClip, FClip};
  return S;
}

TGPStatus TkvPlusItemGraphics::Restore(TGPGraphicsState State) {
  const TGPStatus R = TGPGraphics::Restore(State);
  auto It = FSavedClips.find(State);
  if (It == FSavedClips.end()) return R;
  const bool Changed = It->second.first != FHasClip || !(It->second.second == FClip);
  FHasClip = It->second.first;
  FClip = It->second.second;
  // States saved after this one are gone with it.
  FSavedClips.erase(It, FSavedClips.end());
  if (Changed) EmitClip();
  return R;
}

}  // namespace vellumo::kvexport
