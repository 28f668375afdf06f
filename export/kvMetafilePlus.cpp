#include "export/kvMetafilePlus.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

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
    TAddPicture AddPicture)
    : TGPGraphics(Scratch),
      FEngine(Engine),
      FScaleX(ScaleX),
      FScaleY(ScaleY),
      FOffsetX(OffsetX),
      FOffsetY(OffsetY),
      FAddItem(std::move(AddItem)),
      FAddPicture(std::move(AddPicture)),
      FReach(kClipReach) {
  // Clips are made within the device pixels that can show: a clip's rows (its unions,
  // differences and exclusive unions with other clips) then cost what the page holds, not
  // what the outlines of a picture scaled far beyond it would.
  const TkvRect V = Engine.VisibleArea();
  const double L = (V.Left - OffsetX) / ScaleX, R = (V.Right - OffsetX) / ScaleX;
  const double T = (V.Top - OffsetY) / ScaleY, B = (V.Bottom - OffsetY) / ScaleY;
  if (std::isfinite(L + R + T + B)) {
    const auto Pixel = [](double D, bool Up) {
      return int32_t(std::clamp(Up ? std::ceil(D) : std::floor(D), double(kClipReach.Left),
                                double(kClipReach.Right)));
    };
    const TRect Area{Pixel(std::min(L, R), false), Pixel(std::min(T, B), false),
                     Pixel(std::max(L, R), true), Pixel(std::max(T, B), true)};
    if (!Area.IsEmpty()) FReach = Area;
  }
}

void TkvPlusItemGraphics::ToEngine(double& X, double& Y) const {
  TGPMatrix M;
  GetTransform(M);
  const double* E = M.Elements();
  const double DX = X * E[0] + Y * E[2] + E[4], DY = X * E[1] + Y * E[3] + E[5];
  X = DX * FScaleX + FOffsetX;
  Y = DY * FScaleY + FOffsetY;
}

int32_t TkvPlusItemGraphics::Rasterise(const TGPRectF& Bounds, double Density,
                                       const std::function<void(TGPGraphics&)>& Draw,
                                       int32_t AKnown) {
  if (!(Bounds.Width > 0) || !(Bounds.Height > 0) || !std::isfinite(Bounds.X) ||
      !std::isfinite(Bounds.Y))
    return -1;
  const double L = std::floor(Bounds.X), T = std::floor(Bounds.Y);
  const double R = std::ceil(double(Bounds.X) + Bounds.Width),
               B = std::ceil(double(Bounds.Y) + Bounds.Height);
  const TkvRect Place{L * FScaleX + FOffsetX, T * FScaleY + FOffsetY, R * FScaleX + FOffsetX,
                      B * FScaleY + FOffsetY};
  if (AKnown >= 0) return FAddPicture(nullptr, AKnown, Place);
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
  return FAddPicture(std::move(Picture), -1, Place);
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
      Region.ToDevice(M.Elements(), TRect{-(1 << 20), -(1 << 20), 1 << 20, 1 << 20}, &ClipWork());
  if (Covered.IsEmpty()) return Ok;
  const TRect Device = Covered.GetBox();
  TGPRectF Bounds{float(Device.Left), float(Device.Top), float(Device.Width()), float(Device.Height())};
  Rasterise(Bounds, 1, [&](TGPGraphics& G) { G.FillRegion(Brush, Region); });
  return Ok;
}

namespace {

// An instance of the family's face whose pixels are its design units (one em = the units
// per em): advances and metrics as the platform player lays text out with them.
TFontInstancePtr DesignFont(const TGPFontFamily& Family, int32_t Style) {
  bool SB = false, SI = false;
  TFontFacePtr Face = Family.Face(Style, SB, SI);
  if (!Face) return nullptr;
  TFontDesc D;
  D.Name = Family.GetFamilyName();
  D.Height = -int32_t(Face->UnitsPerEm() ? Face->UnitsPerEm() : 2048);
  D.Weight = (Style & FontStyleBold) ? FW_BOLD : FW_NORMAL;
  D.Italic = Style & FontStyleItalic;
  return TFontInstance::ForFace(Face, D, SB, SI);
}

// The character each glyph of a face shows (the lowest one where several share a glyph),
// made once per face: glyph-index text is read back through it.
const std::unordered_map<uint32_t, char32_t>& CharactersOfGlyphs(const TFontFacePtr& Face) {
  static std::mutex Lock;
  static std::map<const TFontFace*, std::pair<TFontFacePtr, std::unordered_map<uint32_t, char32_t>>>
      Cache;
  std::lock_guard<std::mutex> G(Lock);
  auto It = Cache.find(Face.get());
  if (It != Cache.end()) return It->second.second;
  // A handful of faces is the usual; past that the oldest made is forgotten.
  if (Cache.size() >= 32) Cache.erase(Cache.begin());
  std::unordered_map<uint32_t, char32_t> Back;
  for (const auto& [Ch, Glyph] : Face->CharacterMap()) {
    if (Glyph == 0 || Ch < 0x20) continue;
    auto [Slot, New] = Back.try_emplace(Glyph, Ch);
    if (!New && Ch < Slot->second) Slot->second = Ch;
  }
  return Cache.emplace(Face.get(), std::make_pair(Face, std::move(Back))).first->second.second;
}

void AppendUtf16(std::u16string& S, char32_t C) {
  if (C >= 0x10000) {
    C -= 0x10000;
    S += char16_t(0xD800 + (C >> 10));
    S += char16_t(0xDC00 + (C & 0x3FF));
  } else {
    S += char16_t(C);
  }
}

}  // namespace

TGPStatus TkvPlusItemGraphics::DrawString(const std::u16string& Text, const TGPFont& Font,
                                          const TGPRectF& Layout, const TGPStringFormat* Format,
                                          const TGPBrush& Brush) {
  // Laid out as the platform player lays it out (lines from the layout's top-left corner,
  // each glyph at its design advance), then handed on as text where the brush and the
  // transform allow it; else as the glyphs' outlines, filled like any path.
  const float EmWorld = FontEmInWorld(Font);
  const int32_t Style = Font.GetStyle() & FontStyleBoldItalic;
  TFontInstancePtr I = dynamic_cast<const TGPSolidBrush*>(&Brush) && EmWorld > 0 &&
                               std::isfinite(EmWorld)
                           ? DesignFont(Font.GetFamily(), Style)
                           : nullptr;
  if (!I) {
    TGPGraphicsPath P(FillModeWinding);
    P.AddString(Text, Font.GetFamily(), Style, EmWorld, TGPPointF{Layout.X, Layout.Y}, Format);
    return P.GetPointCount() ? FillPath(Brush, P) : Ok;
  }
  const double Em = I->PixelSize() > 0 ? I->PixelSize() : 2048, K = EmWorld / Em;
  double PenX = Layout.X, BaseY = Layout.Y + I->TextMetric().tmAscent * K;
  std::vector<TPlacedGlyph> Glyphs;
  Glyphs.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    char32_t C = Text[i];
    if (C >= 0xD800 && C < 0xDC00 && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 &&
        Text[i + 1] < 0xE000) {
      C = 0x10000 + ((C - 0xD800) << 10) + (char32_t(Text[i + 1]) - 0xDC00);
      ++i;
    }
    if (C == u'\n') {
      PenX = Layout.X;
      BaseY += (I->TextMetric().tmHeight + I->TextMetric().tmExternalLeading) * K;
      continue;
    }
    TPlacedGlyph G;
    G.Glyph = I->GlyphIndex(C);
    // A character the face lacks keeps its outline (the missing-glyph box) as the player
    // draws it.
    if (G.Glyph != 0 && C >= 0x20) AppendUtf16(G.Text, C);
    G.X = PenX;
    G.Y = BaseY;
    PenX += I->GlyphAdvance64(G.Glyph) / 64.0 * K;
    Glyphs.push_back(std::move(G));
  }
  return DrawGlyphs(Glyphs, Font, EmWorld, Brush, nullptr);
}

TGPStatus TkvPlusItemGraphics::DrawDriverString(const uint16_t* Text, int32_t Length,
                                                const TGPFont& Font, const TGPBrush& Brush,
                                                const TGPPointF* Positions, int32_t Flags,
                                                const TGPMatrix* Matrix) {
  // Each glyph's place as the record gives it (its own, or the first advanced by the
  // glyphs' widths); characters, or glyph indices read back to characters through the
  // face's character map, go on as text where the brush and the transform allow it.
  if (!Text || !Positions || Length < 0) return InvalidParameter;
  if (Matrix && !Matrix->IsInvertible()) return InvalidParameter;
  const bool Characters = (Flags & DriverStringOptionsCmapLookup) != 0;
  const bool EveryPlace = (Flags & DriverStringOptionsRealizedAdvance) == 0;
  const float EmWorld = FontEmInWorld(Font);
  const int32_t Style = Font.GetStyle() & FontStyleBoldItalic;
  TFontInstancePtr I = dynamic_cast<const TGPSolidBrush*>(&Brush) && EmWorld > 0 &&
                               std::isfinite(EmWorld)
                           ? DesignFont(Font.GetFamily(), Style)
                           : nullptr;
  if (!I) {
    TGPGraphicsPath P(FillModeWinding);
    P.AddGlyphs(Text, Length, Characters, Font.GetFamily(), Style, EmWorld, Positions,
                !EveryPlace);
    if (Matrix) P.Transform(Matrix);
    return P.GetPointCount() ? FillPath(Brush, P) : Ok;
  }
  const std::unordered_map<uint32_t, char32_t>* Back =
      Characters ? nullptr : &CharactersOfGlyphs(I->Face());
  const double Em = I->PixelSize() > 0 ? I->PixelSize() : 2048, K = EmWorld / Em;
  double PenX = Length ? Positions[0].X : 0, BaseY = Length ? Positions[0].Y : 0;
  std::vector<TPlacedGlyph> Glyphs(static_cast<size_t>(Length));
  for (int32_t i = 0; i < Length; ++i) {
    TPlacedGlyph& G = Glyphs[size_t(i)];
    if (Characters) {
      G.Glyph = I->GlyphIndex(char32_t(Text[i]));
      if (G.Glyph != 0 && Text[i] >= 0x20) G.Text = char16_t(Text[i]);
    } else {
      G.Glyph = Text[i];
      auto It = Back->find(G.Glyph);
      if (It != Back->end()) AppendUtf16(G.Text, It->second);
    }
    if (EveryPlace) PenX = Positions[i].X, BaseY = Positions[i].Y;
    G.X = PenX;
    G.Y = BaseY;
    PenX += I->GlyphAdvance64(G.Glyph) / 64.0 * K;
  }
  return DrawGlyphs(Glyphs, Font, EmWorld, Brush, Matrix);
}

TGPStatus TkvPlusItemGraphics::DrawGlyphs(const std::vector<TPlacedGlyph>& Glyphs,
                                          const TGPFont& Font, float EmWorld,
                                          const TGPBrush& Brush, const TGPMatrix* Matrix) {
  const int32_t Style = Font.GetStyle() & FontStyleBoldItalic;
  TGPGraphicsPath Outlines(FillModeWinding);
  auto Outline = [&](size_t From, size_t To) {
    for (size_t K = From; K < To; ++K) {
      const uint16_t G = uint16_t(std::min<uint32_t>(Glyphs[K].Glyph, 0xFFFF));
      const TGPPointF P{float(Glyphs[K].X), float(Glyphs[K].Y)};
      Outlines.AddGlyphs(&G, 1, false, Font.GetFamily(), Style, EmWorld, &P, false);
    }
  };
  // The string's own matrix, then the world transform, then the engine's scale: the
  // linear part decides whether the glyphs can be text (turned, stretched or mirrored
  // alike, never slanted).
  double A[6] = {1, 0, 0, 1, 0, 0};
  if (Matrix)
    for (int K = 0; K < 6; ++K) A[K] = Matrix->Elements()[K];
  TGPMatrix W;
  GetTransform(W);
  const double* E = W.Elements();
  auto Linear = [&](double X, double Y, double& OX, double& OY) {
    const double WX = X * A[0] + Y * A[2], WY = X * A[1] + Y * A[3];
    OX = (WX * E[0] + WY * E[2]) * FScaleX;
    OY = (WX * E[1] + WY * E[3]) * FScaleY;
  };
  auto Place = [&](const TPlacedGlyph& G, double& OX, double& OY) {
    OX = G.X * A[0] + G.Y * A[2] + A[4];
    OY = G.X * A[1] + G.Y * A[3] + A[5];
    ToEngine(OX, OY);
  };
  double BX, BY, DX, DY;
  Linear(1, 0, BX, BY);  // along the base line
  Linear(0, 1, DX, DY);  // down the glyphs
  const double LB = std::hypot(BX, BY), LD = std::hypot(DX, DY);
  const double Em = EmWorld * LD;
  const bool AsText = std::isfinite(LB) && std::isfinite(LD) && LB > 0 && LD > 0 &&
                      std::fabs(BX * DX + BY * DY) <= 1e-3 * LB * LD && Em >= 0.5 && Em < 1e5;
  const auto* Solid = dynamic_cast<const TGPSolidBrush*>(&Brush);
  if (!AsText || !Solid) {
    Outline(0, Glyphs.size());
  } else {
    const double UX = BX / LB, UY = BY / LB;
    const bool Mirrored = BX * DY - BY * DX < 0;
    const double Up = Mirrored ? -1 : 1;
    const int32_t Angle = int32_t(std::lround(std::atan2(-BY, BX) * 180 / M_PI));
    const double H = Angle * M_PI / 180;
    const double Tolerance = 1e-3 * std::max(1.0f, EmWorld);
    size_t I = 0;
    while (I < Glyphs.size()) {
      if (Glyphs[I].Text.empty()) {
        Outline(I, I + 1);
        ++I;
        continue;
      }
      // A run: glyphs with text on one level base line, each after the one before.
      size_t J = I + 1;
      while (J < Glyphs.size() && !Glyphs[J].Text.empty() &&
             std::fabs(Glyphs[J].Y - Glyphs[I].Y) <= Tolerance &&
             Glyphs[J].X >= Glyphs[J - 1].X - Tolerance)
        ++J;
      auto Item = std::make_unique<TkvTextItem>();
      Item->IsFromMetafile = true;
      const int32_t Height = std::max<int32_t>(1, int32_t(std::lround(Em)));
      Item->Font.SetName(Font.GetFamily().GetFamilyName());
      Item->Font.SetHeight(-Height);
      Item->Font.SetStyle(TFontStyles(Font.GetStyle() & 0x0F));
      Item->Font.SetColor(ColorOf(Solid->GetColor()));
      Item->FontScale = Em / Height;
      Item->HorizontalScale = LB / LD;
      Item->RotationAngle = Angle;
      Item->Mirrored = Mirrored;
      std::u16string S;
      for (size_t K = I; K < J; ++K) S += Glyphs[K].Text;
      auto Inst = TFontInstance::Get(Item->Font.Desc());
      const double Scale = Item->FontScale * Item->HorizontalScale;
      Item->WidthOfTheText = Inst->TextExtent(S).cx * Scale;
      // Advances measured along the base line between the glyphs' places; the last its own.
      double PX, PY, QX, QY;
      Place(Glyphs[I], PX, PY);
      const double OX = PX, OY = PY;
      for (size_t K = I; K < J; ++K) {
        double Advance;
        if (K + 1 < J) {
          Place(Glyphs[K + 1], QX, QY);
          Advance = (QX - PX) * UX + (QY - PY) * UY;
          PX = QX, PY = QY;
        } else {
          Advance = Inst->TextExtent(Glyphs[K].Text).cx * Scale;
        }
        Item->CharSpaceArray.push_back(Advance);
        // A character of two code units: its advance stands on the first.
        for (size_t U = 1; U < Glyphs[K].Text.size(); ++U) Item->CharSpaceArray.push_back(0);
      }
      // The place is on the base line; the item's is the top of its em, along the turn.
      Item->X = OX - Up * Em * std::sin(H);
      Item->Y = OY - Up * Em * std::cos(H);
      Item->Brush.SetStyle(bsClear);
      Item->Lines.push_back(std::move(S));
      Item->TextEffects = FEngine.TextEffects;
      FAddItem(std::move(Item));
      I = J;
    }
  }
  if (!Outlines.GetPointCount()) return Ok;
  if (Matrix) Outlines.Transform(Matrix);
  return FillPath(Brush, Outlines);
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
  const auto Draw = [&](TGPGraphics& G) {
    G.DrawImage(Image, Dest, SX, SY, SW, SH, Unit, Attributes);
  };
  // A picture of the shared cache drawn again the same way (the same part of it, at the same
  // size and turn, with the same modes) is the resource its first drawing became, placed
  // anew, or where every drawing is a resource of its own, a new resource of the same
  // picture: neither rasterised nor hashed again. Only where the writer can reuse images,
  // and not under image attributes (they are not part of the key).
  const uint64_t Serial =
      FEngine.FPlusPictures && !Attributes ? FEngine.FPlusPictures->SerialOf(&Image) : 0;
  if (!Serial || !(FEngine.Capabilities() & ckImageReusable)) {
    Rasterise(TGPRectF{L, T, R - L, B - T}, Density, Draw);
    return Ok;
  }
  const double* E = M.Elements();
  const double Key[] = {double(Serial), SX, SY, SW, SH, Dest.Width, Dest.Height,
                        E[0], E[1], E[2], E[3], double(Unit),
                        double(GetSmoothingMode()), double(GetInterpolationMode()),
                        FScaleX, FScaleY};
  const std::string K(reinterpret_cast<const char*>(Key), sizeof(Key));
  auto It = FEngine.FPlusDrawings.find(K);
  if (It != FEngine.FPlusDrawings.end()) {
    const int32_t Again = FEngine.DrawAgain(It->second);
    if (Again >= 0) {
      Rasterise(TGPRectF{L, T, R - L, B - T}, Density, Draw, Again);
      return Ok;
    }
  }
  const int32_t Index = Rasterise(TGPRectF{L, T, R - L, B - T}, Density, Draw);
  if (Index < 0) return Ok;
  if (It != FEngine.FPlusDrawings.end()) {
    // The resource of an earlier drawing could no longer be written again (its picture was
    // let go with its page): this one serves from now on, its picture kept by the writer.
    It->second = Index;
    if (TkvGraphic* G = FEngine.GetImageResource(Index)) G->DrawnAgain = true;
  } else if (FEngine.FPlusDrawings.size() < TkvCustomDocumentEngine::kMostPlusDrawings) {
    FEngine.FPlusDrawings.emplace(K, Index);
  }
  return Ok;
}

// ---------------------------------------------------------------- clips

void TkvPlusItemGraphics::CombineClip(const TRegion& ADevice, TGPCombineMode AMode) {
  if (AMode < CombineModeReplace || AMode > CombineModeComplement) return;  // changes nothing
  // The picture's combinations together draw on one allowance of work.
  FClip = CombineDevice(FHasClip ? FClip : TRegion(FReach), ADevice, AMode, &ClipWork());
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
  // empty rectangle, which shows nothing. A clip kept as outlines (a path, or paths
  // combined) is its own rectangles limited to the outlines as paths, not its pixel rows.
  const TRect Box = FClip.GetBox();
  C->Rects.push_back(ToEngineRect(Box));
  const std::vector<TRegion::TOutline> Outlines = FClip.Outlines();
  for (const TRegion::TOutline& O : Outlines) {
    TkvClipItem::TPath P;
    P.EvenOdd = O.EvenOdd;
    for (const auto& Poly : O.Polygons) {
      P.Polygons.emplace_back();
      for (const auto& Q : Poly)
        P.Polygons.back().push_back(TkvPoint{Q.X * FScaleX + FOffsetX, Q.Y * FScaleY + FOffsetY});
    }
    C->Paths.push_back(std::move(P));
  }
  std::vector<TRect> Rects = Outlines.empty() ? FClip.Rects() : FClip.OwnRects();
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
  CombineClip(Region.ToDevice(M.Elements(), FReach, &ClipWork()), Mode);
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
