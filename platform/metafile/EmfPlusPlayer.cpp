/*
 * Plays a stream of EMF+ records onto a graphics object. Play walks the records: object records
 * fill a table of 64 slots, state records change transform, clip and drawing modes, and drawing
 * records name slots of that table and draw through the graphics. SetPlacement gives the map to
 * the target and the clip that bounds the drawing; both live in TImpl beside the world, page and
 * container state, and ApplyTransform must follow a change of these. Compressed pictures stay
 * packed until they are drawn, and a TEmfPlusPictures cache can share the decoded ones between
 * players.
 */
#include "platform/metafile/EmfPlusPlayer.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "platform/codecs/PictureLoader.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// An affine map for row vectors: x' = a*x + c*y + e and y' = b*x + d*y + f. Then applies this map
// first and N second; scaling by 2 and then moving by 10 takes x 3 to 16.
struct TMat {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  TMat Then(const TMat& N) const {
    return TMat{a * N.a + b * N.c,       a * N.b + b * N.d,       c * N.a + d * N.c,
                c * N.b + d * N.d,       e * N.a + f * N.c + N.e, e * N.b + f * N.d + N.f};
  }
  // Tells whether the map can be inverted and keeps within bounds. NaN, infinity, a determinant
  // near zero and very far translations are refused, so this is tested before a matrix from the
  // data is put to use.
  bool Usable() const {
    double Det = a * d - b * c;
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f) && std::fabs(Det) > 1e-12 && std::fabs(Det) < 1e12 && std::fabs(e) < 1e9 &&
           std::fabs(f) < 1e9;
  }
};

// Takes 24 bytes in the order a to f. Where the data runs out the remaining elements read as 0, so
// callers check R.Ok() before using the result.
TMat ReadMat(TEmfReader& R) {
  TMat M;
  M.a = R.F32();
  M.b = R.F32();
  M.c = R.F32();
  M.d = R.F32();
  M.e = R.F32();
  M.f = R.F32();
  return M;
}

bool FiniteF(float V) { return std::isfinite(V) && std::fabs(V) < 1e7f; }

TGPMatrix ToMatrix(const TMat& M) {
  return TGPMatrix(float(M.a), float(M.b), float(M.c), float(M.d), float(M.e), float(M.f));
}

// A path gradient: colours from the centre to each boundary point, each triangle of centre
// and boundary edge shaded between its three corner colours; nothing outside the boundary.
class TPathGradientBrush : public TGPBrush {
 public:
  // Boundary and Colors must not be empty: Apply uses FColors.size() - 1 as the last index, which
  // would wrap at zero. ReadBrush sees to it by asking for at least one colour and three points.
  TPathGradientBrush(TGPPointF Center, TGPColor CenterColor, std::vector<TGPPointF> Boundary,
                     std::vector<TGPColor> Colors)
      : FCenter(Center),
        FCenterColor(CenterColor),
        FBoundary(std::move(Boundary)),
        FColors(std::move(Colors)) {}
  TGPMatrix FTransform;

  void Apply(cairo_t* Cr) const override {
    cairo_pattern_t* P = cairo_pattern_create_mesh();
    auto Corner = [&](unsigned N, TGPColor C) {
      cairo_mesh_pattern_set_corner_color_rgba(P, N, ((C >> 16) & 0xFF) / 255.0,
                                               ((C >> 8) & 0xFF) / 255.0, (C & 0xFF) / 255.0,
                                               ((C >> 24) & 0xFF) / 255.0);
    };
    size_t N = FBoundary.size();
    for (size_t I = 0; I < N; ++I) {
      size_t J = (I + 1) % N;
      cairo_mesh_pattern_begin_patch(P);
      cairo_mesh_pattern_move_to(P, FCenter.X, FCenter.Y);
      cairo_mesh_pattern_line_to(P, FBoundary[I].X, FBoundary[I].Y);
      cairo_mesh_pattern_line_to(P, FBoundary[J].X, FBoundary[J].Y);
      Corner(0, FCenterColor);
      // With fewer colours than points the last colour serves for the rest: one colour and five
      // points give index 0 each time.
      Corner(1, FColors[std::min(I, FColors.size() - 1)]);
      Corner(2, FColors[std::min(J, FColors.size() - 1)]);
      cairo_mesh_pattern_end_patch(P);
    }
    // A cairo pattern matrix maps user space to pattern space, the reverse of a brush transform,
    // so the inverse is set. A transform that cannot be inverted leaves the pattern untransformed.
    TGPMatrix Inv = FTransform;
    if (Inv.Invert() == Ok) {
      const double* E = Inv.Elements();
      cairo_matrix_t M;
      cairo_matrix_init(&M, E[0], E[1], E[2], E[3], E[4], E[5]);
      cairo_pattern_set_matrix(P, &M);
    }
    cairo_set_source(Cr, P);
    // cairo_set_source took a reference of its own, so this gives up only the one from the
    // creation.
    cairo_pattern_destroy(P);
  }

 private:
  TGPPointF FCenter;
  TGPColor FCenterColor;
  std::vector<TGPPointF> FBoundary;
  std::vector<TGPColor> FColors;
};

// A colour between A and B (0..1), per channel.
TGPColor Mix(TGPColor A, TGPColor B, float F) {
  F = std::clamp(F, 0.0f, 1.0f);
  TGPColor R = 0;
  // The four channels, alpha included, are interpolated one by one: from 0 to 255 at F 0.5 gives
  // 127.5, which rounds to 128.
  for (int Shift = 0; Shift < 32; Shift += 8) {
    float X = float((A >> Shift) & 0xFF), Y = float((B >> Shift) & 0xFF);
    R |= TGPColor(std::lround(X + (Y - X) * F)) << Shift;
  }
  return R;
}

// A picture file (the compressed form of an image object) decoded, or null.
std::unique_ptr<TGPBitmap> DecodePackedPicture(const uint8_t* D, size_t N) {
  TBitmap Decoded;
  {
    TMemoryStream S(std::vector<uint8_t>(D, D + N));
    // An exception from the decoder becomes null here, so one damaged picture does not end the
    // playing of the metafile.
    try {
      LoadPictureToBitmap(S, Decoded);
    } catch (const std::exception&) {
      return nullptr;  // not a picture we can read
    }
  }
  if (Decoded.Empty()) return nullptr;
  Decoded.SetPixelFormat(pf32bit);
  if (Decoded.GetPixelFormat() != pf32bit) return nullptr;
  // A copy with pixels of its own: a texture brush made from the image keeps its
  // surface after the image is gone.
  return std::make_unique<TGPBitmap>(Decoded, true);
}

// One slot of the object table. Kind tells which of the pointers a reader may have filled; that
// pointer is null when the object could not be read. Storing an object replaces the whole slot, so
// nothing of the former one remains.
struct TObj {
  uint32_t Kind = 0;
  std::unique_ptr<TGPFont> Font;
  std::unique_ptr<TGPBrush> Brush;
  std::unique_ptr<TGPPen> Pen;
  std::unique_ptr<TGPGraphicsPath> Path;
  std::unique_ptr<TGPRegion> Region;
  std::unique_ptr<TGPBitmap> Image;
  // An image object holding a picture file (PNG, JPEG ...): the file's bytes, read where
  // they lie in the metafile (or in Own when the object came in several records), are
  // decoded when the image is drawn. A picture drawn once is freed after it is drawn (a
  // page of hundreds of scan bands never holds them all decoded); one drawn again is
  // decoded once more and kept as Image.
  const uint8_t* Packed = nullptr;
  size_t PackedSize = 0;
  std::vector<uint8_t> Own;
  // Counts drawings made without a shared cache; ImageOf uses it to tell the first from the
  // second.
  uint32_t Draws = 0;
};

// Limits the recursion of ReadRegionNode, whose depth is decided by the data.
constexpr int MaxDepth = 32;

}  // namespace

// Holds what lasts from record to record and from one call of Play to the next. A point goes
// through World, then the page unit and scale, then Base, then Place.
struct TEmfPlusPlayer::TImpl {
  std::unique_ptr<TGPGraphics> OwnG;  // the player's own graphics on a bitmap, or none
  TGPGraphics* G = nullptr;            // what the records draw through
  // Place: the metafile's device pixels to the target's. Base: a container's own space to
  // the device pixels (the transform in force where the container began; identity outside
  // containers). World: the world transform inside the innermost container.
  TMat Place, Base, World;
  // Kept as the record's raw number; Pixels treats a number it does not know as a pixel.
  uint32_t PageUnit = UnitPixel;
  float PageScale = 1;
  double Dpi = 96;
  bool HasInitialClip = false;
  std::vector<TRect> InitialClip;
  // Some records find their object by Flags & 0x3F, which cannot go past 63; ids that can be
  // larger are compared with the table's size first.
  std::array<TObj, 64> Objects;
  TEmfPlusPictures* Pictures = nullptr;  // the shared cache of decoded pictures, or none
  // An object that arrives in several records.
  std::vector<uint8_t> Pending;
  // Object ids have eight bits, so 0xFFFF matches none of them and stands for no object being
  // gathered.
  uint32_t PendingId = 0xFFFF, PendingFlags = 0, PendingTotal = 0;
  struct TSaved {
    TGPGraphicsState State;
    TMat Base, World;
    uint32_t PageUnit;
    float PageScale;
    double Dpi;
  };
  std::map<uint32_t, TSaved> Saved;

  // Reference-device pixels of a unit.
  double Pixels(uint32_t Unit) const {
    // At 96 dpi a point is 96 / 72 = 1.33 pixels and a millimetre 96 / 25.4 = 3.78.
    switch (Unit) {
      case UnitPoint: return Dpi / 72.0;
      case UnitInch: return Dpi;
      case UnitDocument: return Dpi / 300.0;
      case UnitMillimeter: return Dpi / 25.4;
      default: return 1.0;
    }
  }
  double UnitScale() const { return Pixels(PageUnit); }

  // Puts the whole chain of maps into the graphics. With inches at 96 dpi and a page scale of 0.5,
  // S is 48, so world x 2 is 96 before Base and Place. An unusable product leaves the graphics
  // with its former transform.
  void ApplyTransform() {
    double S = UnitScale() * PageScale;
    TMat M = World.Then(TMat{S, 0, 0, S, 0, 0}).Then(Base).Then(Place);
    if (!M.Usable()) return;
    G->SetTransform(TGPMatrix(float(M.a), float(M.b), float(M.c), float(M.d), float(M.e), float(M.f)));
  }

  // Sets the clip that SetPlacement gave, or none. The rectangles are in target pixels, so the
  // transform is taken off before they are set and put back afterwards.
  void ResetToInitialClip() {
    G->ResetTransform();
    if (HasInitialClip) {
      TGPRegion R;
      // A new region covers everything, so it is emptied before the union. An initial clip without
      // rectangles therefore lets nothing through.
      R.MakeEmpty();
      for (const TRect& X : InitialClip)
        R.Union(TGPRegion(TGPRectF{float(X.Left), float(X.Top), float(X.Width()), float(X.Height())}));
      G->SetClip(R, CombineModeReplace);
    } else {
      G->ResetClip();
    }
    ApplyTransform();
  }

  // Clip combined in world space, kept inside the target's own clip.
  template <class TShape>
  void Clip(const TShape& Shape, uint32_t Mode) {
    // Mode comes from four flag bits and can reach 15; a number past the last combine mode changes
    // nothing.
    if (Mode > CombineModeComplement) return;
    if (Mode == CombineModeReplace) {
      // Replacing starts from the initial clip and intersects, so the new shape cannot reach
      // outside it. The reset also puts back the world transform, in which Shape is measured.
      ResetToInitialClip();
      G->SetClip(Shape, CombineModeIntersect);
    } else {
      G->SetClip(Shape, TGPCombineMode(Mode));
      if (HasInitialClip && (Mode == CombineModeUnion || Mode == CombineModeXor || Mode == CombineModeComplement)) {
        // The three modes tested above can add area outside the initial clip, so it is intersected
        // once more, in target pixels. Intersecting and excluding only shrink the clip and need no
        // such step.
        G->ResetTransform();
        TGPRegion R;
        R.MakeEmpty();
        for (const TRect& X : InitialClip)
          R.Union(TGPRegion(TGPRectF{float(X.Left), float(X.Top), float(X.Width()), float(X.Height())}));
        G->SetClip(R, CombineModeIntersect);
        ApplyTransform();
      }
    }
  }

  static bool ReadPoints(TEmfReader& R, uint32_t Count, bool Compressed, std::vector<TGPPointF>& P) {
    // Checked before the resize, so a false count cannot ask for more memory than the data backs.
    // The product is taken in 64 bits: 0x40000000 points of 8 bytes would wrap to 0 in 32.
    if (uint64_t(Count) * (Compressed ? 4 : 8) > R.Left()) return false;
    P.resize(Count);
    for (TGPPointF& X : P) {
      if (Compressed) {
        X.X = R.I16();
        X.Y = R.I16();
      } else {
        X.X = R.F32();
        X.Y = R.F32();
        if (!FiniteF(X.X) || !FiniteF(X.Y)) return false;
      }
    }
    return R.Ok();
  }

  // Negative widths and heights are passed on as they are, so a caller that needs a positive size
  // has to test for it. After a false result Out must not be used.
  static bool ReadRect(TEmfReader& R, bool Compressed, TGPRectF& Out) {
    if (Compressed) {
      Out.X = R.I16();
      Out.Y = R.I16();
      Out.Width = R.I16();
      Out.Height = R.I16();
    } else {
      Out.X = R.F32();
      Out.Y = R.F32();
      Out.Width = R.F32();
      Out.Height = R.F32();
    }
    return R.Ok() && FiniteF(Out.X) && FiniteF(Out.Y) && FiniteF(Out.Width) && FiniteF(Out.Height);
  }

  // A path behind its size in bytes, read within that size; null where it is not all there.
  static std::unique_ptr<TGPGraphicsPath> ReadSizedPath(TEmfReader& R) {
    uint32_t Size = R.U32();
    // A reader of its own keeps ReadPath within Size bytes. R stands behind the path however much
    // of it ReadPath used, so the next field is found.
    const uint8_t* P = R.Ok() ? R.Bytes(Size) : nullptr;
    if (!P) return nullptr;
    TEmfReader PR(P, Size);
    return ReadPath(PR);
  }

  // All points come first, then one type byte for each. Cur remembers the end of the last segment,
  // because the path calls want both ends while the data gives only the new points.
  static std::unique_ptr<TGPGraphicsPath> ReadPath(TEmfReader& R) {
    R.U32();  // version
    uint32_t Count = R.U32();
    uint32_t Flags = R.U32();
    if (!R.Ok() || (Flags & 0x0800) || (Flags & 0x1000)) return nullptr;  // relative or run-length forms
    std::vector<TGPPointF> P;
    if (!ReadPoints(R, Count, (Flags & 0x4000) != 0, P)) return nullptr;
    const uint8_t* Types = R.Bytes(Count);
    if (Count && !Types) return nullptr;
    auto Path = std::make_unique<TGPGraphicsPath>();
    TGPPointF Cur;
    for (uint32_t I = 0; I < Count; ++I) {
      uint8_t T = Types[I] & PathPointTypePathTypeMask;
      if (T == PathPointTypeStart) {
        Path->StartFigure();
        Cur = P[I];
      } else if (T == PathPointTypeLine) {
        Path->AddLine(Cur, P[I]);
        Cur = P[I];
      } else if (T == PathPointTypeBezier && I + 2 < Count) {
        Path->AddBezier(Cur, P[I], P[I + 1], P[I + 2]);
        Cur = P[I + 2];
        I += 2;
      }
      if (Types[I] & PathPointTypeCloseSubpath) Path->CloseFigure();
    }
    return Path;
  }

  // Interpolation colours or blend factors along a gradient from C1 to C2, as rising
  // positions from 0 to 1 with their colours; false when they are not usable.
  static bool ReadBlend(TEmfReader& R, uint32_t Flags, TGPColor C1, TGPColor C2,
                        std::vector<float>& Pos, std::vector<TGPColor>& Col) {
    // Positions come first and then as many colours or factors, hence 8 bytes an entry in the
    // check below. Preset colours win where both flags are set.
    bool Preset = Flags & BrushDataPresetColors;
    if (!Preset && !(Flags & BrushDataBlendFactorsH)) return false;
    uint32_t N = R.U32();
    if (!R.Ok() || N < 1 || uint64_t(N) * 8 > R.Left()) return false;
    Pos.resize(N);
    Col.resize(N);
    bool Rising = true;
    for (uint32_t K = 0; K < N; ++K) {
      Pos[K] = R.F32();
      // Equal neighbours pass, which allows a sharp step in the gradient; a falling position, NaN
      // or a value outside 0 to 1 does not.
      Rising = Rising && std::isfinite(Pos[K]) && Pos[K] >= 0 && Pos[K] <= 1 &&
               (K == 0 || Pos[K] >= Pos[K - 1]);
    }
    for (uint32_t K = 0; K < N; ++K) {
      if (Preset) {
        Col[K] = R.U32();
      } else {
        float F = R.F32();
        if (!std::isfinite(F)) return false;
        // Factor 0 gives C1 and factor 1 gives C2; Mix clamps factors beyond these.
        Col[K] = Mix(C1, C2, F);
      }
    }
    if (!R.Ok() || !Rising) return false;
    // Preset colours must run from exactly 0 to exactly 1; otherwise the caller keeps the plain
    // gradient from C1 to C2.
    if (Preset) return N >= 2 && Pos.front() == 0 && Pos.back() == 1;
    // Blend factors need not name both ends: the ends keep the nearest factor.
    if (Pos.front() > 0) {
      // A single factor at 0.5 thus becomes three stops of one colour, at 0, 0.5 and 1.
      Pos.insert(Pos.begin(), 0.0f);
      Col.insert(Col.begin(), Col.front());
    }
    if (Pos.back() < 1) {
      Pos.push_back(1.0f);
      Col.push_back(Col.back());
    }
    return true;
  }

  // Picks the layout by the type number and consumes the fields in stored order, including those
  // it makes no use of, since a later field is found only by reading past the earlier ones. Null
  // means missing or unusable data.
  static std::unique_ptr<TGPBrush> ReadBrush(TEmfReader& R) {
    R.U32();  // version
    uint32_t Type = R.U32();
    if (!R.Ok()) return nullptr;
    if (Type == BrushTypeSolidColor) {
      uint32_t C = R.U32();
      return R.Ok() ? std::make_unique<TGPSolidBrush>(C) : nullptr;
    }
    if (Type == BrushTypeHatchFill) {
      R.U32();
      // A hatch is painted as a solid area in this foreground colour.
      uint32_t Fore = R.U32();
      return R.Ok() ? std::make_unique<TGPSolidBrush>(Fore) : nullptr;
    }
    if (Type == BrushTypeLinearGradient) {
      uint32_t Flags = R.U32();
      int32_t Wrap = R.I32();
      TGPRectF Rc;
      if (!ReadRect(R, false, Rc)) return nullptr;
      uint32_t C1 = R.U32(), C2 = R.U32();
      R.U32();
      R.U32();
      if (!R.Ok()) return nullptr;
      // A gradient across no width has one colour.
      if (std::fabs(Rc.Width) < 1e-6f) return std::make_unique<TGPSolidBrush>(C1);
      // The colours run across the rectangle from its left edge to its right edge.
      auto B = std::make_unique<TGPLinearGradientBrush>(TGPPointF{Rc.X, Rc.Y}, TGPPointF{Rc.X + Rc.Width, Rc.Y}, C1,
                                                         C2);
      // The cast is made only for known wrap modes; with another number the brush keeps its
      // default.
      if (Wrap >= WrapModeTile && Wrap <= WrapModeTileFlipXY) B->SetWrapMode(TGPWrapMode(Wrap));
      if (Flags & BrushDataTransform) {
        TMat M = ReadMat(R);
        if (R.Ok() && M.Usable()) B->SetTransform(ToMatrix(M));
      }
      std::vector<float> Pos;
      std::vector<TGPColor> Col;
      // A failure here is not fatal: the brush keeps its two end colours.
      if (ReadBlend(R, Flags, C1, C2, Pos, Col))
        B->SetInterpolationColors(Col.data(), Pos.data(), int32_t(Pos.size()));
      return B;
    }
    if (Type == BrushTypeTextureFill) {
      uint32_t Flags = R.U32();
      int32_t Wrap = R.I32();
      TMat M;
      if (Flags & BrushDataTransform) M = ReadMat(R);
      if (!R.Ok()) return nullptr;
      // Called without the Packed argument, so a compressed image is decoded at once; the brush
      // needs the pixels now.
      std::unique_ptr<TGPBitmap> Image = ReadImage(R);
      if (!Image) return nullptr;
      auto B = std::make_unique<TGPTextureBrush>(
          *Image, Wrap >= WrapModeTile && Wrap <= WrapModeClamp ? TGPWrapMode(Wrap) : WrapModeTile);
      // M is still the identity when no transform was stored, and that passes the test.
      if (M.Usable()) B->SetTransform(ToMatrix(M));
      return B;
    }
    if (Type == BrushTypePathGradient) {
      uint32_t Flags = R.U32();
      R.I32();  // wrap mode: the boundary is painted once
      uint32_t Center = R.U32();
      // Braces make the two reads run from left to right; as arguments in parentheses their order
      // would be open.
      TGPPointF C{R.F32(), R.F32()};
      uint32_t NC = R.U32();
      if (!R.Ok() || NC < 1 || uint64_t(NC) * 4 > R.Left() || !FiniteF(C.X) || !FiniteF(C.Y))
        return nullptr;
      std::vector<TGPColor> Colors(NC);
      for (TGPColor& X : Colors) X = R.U32();
      std::vector<TGPPointF> Boundary;
      if (Flags & BrushDataPath) {
        std::unique_ptr<TGPGraphicsPath> Path = ReadSizedPath(R);
        if (!Path) return nullptr;
        Boundary = Path->GetPathPoints();  // curves by their control points
      } else {
        uint32_t N = R.U32();
        if (!R.Ok() || !ReadPoints(R, N, false, Boundary)) return nullptr;
      }
      // Fewer than three points enclose no area, and the upper limit bounds the number of patches
      // Apply builds at each use.
      if (Boundary.size() < 3 || Boundary.size() > 65536) return nullptr;
      auto B =
          std::make_unique<TPathGradientBrush>(C, Center, std::move(Boundary), std::move(Colors));
      if (Flags & BrushDataTransform) {
        TMat M = ReadMat(R);
        if (R.Ok() && M.Usable()) B->FTransform = ToMatrix(M);
      }
      return B;
    }
    // An unknown brush kind paints opaque mid grey, so its shapes still show.
    return std::make_unique<TGPSolidBrush>(0xFF808080u);
  }

  // A font object: em size and unit, style, family name.
  static std::unique_ptr<TGPFont> ReadFont(TEmfReader& R) {
    R.U32();  // version
    float Em = R.F32();
    uint32_t Unit = R.U32();
    int32_t Style = R.I32();
    R.U32();
    uint32_t Len = R.U32();
    // The name is held to 256 units and to the bytes present before its string is made.
    if (!R.Ok() || !FiniteF(Em) || !(Em > 0) || Unit > UnitMillimeter || Unit == UnitDisplay ||
        Len > 256 || uint64_t(Len) * 2 > R.Left())
      return nullptr;
    std::u16string Name(Len, u' ');
    for (char16_t& C : Name) C = R.U16();
    while (!Name.empty() && Name.back() == 0) Name.pop_back();
    return std::make_unique<TGPFont>(WideToUtf8(Name), Em, Style & 0x0F, TGPUnit(Unit));
  }

  // Each flag bit announces one optional field, stored in the order of the bits. Fields without
  // use here are read or skipped all the same, or the brush at the end would be read from the
  // wrong place.
  static std::unique_ptr<TGPPen> ReadPen(TEmfReader& R) {
    R.U32();
    R.U32();
    uint32_t Flags = R.U32();
    R.U32();  // unit
    float Width = R.F32();
    if (!R.Ok() || !FiniteF(Width)) return nullptr;
    auto P = std::make_unique<TGPPen>(0xFF000000u, std::max(Width, 0.0f));
    if (Flags & 0x01) R.Skip(24);
    if (Flags & 0x02) {
      int32_t C = R.I32();
      // A cap outside 0 to 3 is passed over and the pen keeps its default; the end cap and the
      // join below work alike.
      if (C >= 0 && C <= 3) P->SetStartCap(TGPLineCap(C));
    }
    if (Flags & 0x04) {
      int32_t C = R.I32();
      if (C >= 0 && C <= 3) P->SetEndCap(TGPLineCap(C));
    }
    if (Flags & 0x08) {
      uint32_t J = R.U32();
      if (J <= 3) P->SetLineJoin(TGPLineJoin(J));
    }
    if (Flags & 0x10) {
      float M = R.F32();
      if (FiniteF(M)) P->SetMiterLimit(M);
    }
    if (Flags & 0x20) R.I32();
    if (Flags & 0x40) R.F32();
    if (Flags & 0x80) {
      float O = R.F32();
      if (FiniteF(O)) P->SetDashOffset(O);
    }
    if (Flags & 0x100) {
      uint32_t N = R.U32();
      if (!R.Ok() || uint64_t(N) * 4 > R.Left()) return nullptr;
      std::vector<float> D(N);
      // The lengths must all be positive and finite, or the whole pattern is left out.
      bool Good = N > 0;
      for (float& X : D) {
        X = R.F32();
        Good = Good && FiniteF(X) && X > 0;
      }
      if (Good) P->SetDashPattern(D.data(), int32_t(N));
    }
    if (Flags & 0x200) R.I32();
    if (Flags & 0x400) {
      uint32_t N = R.U32();
      if (!R.Ok() || uint64_t(N) * 4 > R.Left()) return nullptr;
      R.Skip(size_t(N) * 4);
    }
    // These two blocks carry their own length. A length past the end makes Skip fail, which the
    // check below catches.
    if (Flags & 0x800) R.Skip(R.U32());
    if (Flags & 0x1000) R.Skip(R.U32());
    if (!R.Ok()) return nullptr;
    std::unique_ptr<TGPBrush> B = ReadBrush(R);
    // Only a solid brush gives the pen its colour. With another kind, or no readable brush, the
    // pen stays opaque black as it was made.
    if (auto* S = dynamic_cast<TGPSolidBrush*>(B.get())) P->SetColor(S->GetColor());
    return P;
  }

  static std::unique_ptr<TGPBitmap> DecodePacked(const uint8_t* D, size_t N) {
    return DecodePackedPicture(D, N);
  }

  // An image object's fields; a compressed one leaves R at its picture file and sets
  // Packed (nothing is decoded), raw pixels are read at once.
  static std::unique_ptr<TGPBitmap> ReadImage(TEmfReader& R, bool* Packed = nullptr) {
    R.U32();
    uint32_t Type = R.U32();
    if (!R.Ok() || Type != 1) return nullptr;
    int32_t W = R.I32(), H = R.I32(), Stride = R.I32();
    uint32_t Format = R.U32(), DataType = R.U32();
    // The size is bounded before the bitmap is made: 1 << 26 pixels is 8192 by 8192, or 256 MiB at
    // four bytes each.
    if (!R.Ok() || W <= 0 || H <= 0 || W > 32768 || H > 32768 || int64_t(W) * H > (int64_t(1) << 26)) return nullptr;
    if (DataType == 1) {
      if (Packed) {
        *Packed = true;
        return nullptr;
      }
      size_t N = R.Left();
      return DecodePacked(R.Bytes(N), N);
    }
    TBitmap B(W, H, pf32bit);
    int Bpp = Format == PixelFormat24bppRGB ? 3 : (Format == PixelFormat32bppARGB || Format == PixelFormat32bppPARGB ||
                                                   Format == PixelFormat32bppRGB)
                                                      ? 4
                                                      : 0;
    // Stride must hold a full row: a 24-bit image 5 pixels wide needs 15 bytes. This also turns
    // away negative strides, and Bpp 0 turns away the formats not listed above.
    if (Bpp == 0 || Stride < W * Bpp || uint64_t(Stride) * uint64_t(H) > R.Left()) return nullptr;
    const uint8_t* D = R.Bytes(size_t(Stride) * size_t(H));
    for (int32_t Y = 0; Y < H; ++Y) {
      uint8_t* Out = B.ScanLine(Y);
      const uint8_t* In = D + size_t(Y) * size_t(Stride);
      for (int32_t X = 0; X < W; ++X) {
        Out[4 * X] = In[Bpp * X];
        Out[4 * X + 1] = In[Bpp * X + 1];
        Out[4 * X + 2] = In[Bpp * X + 2];
        uint8_t A = Bpp == 4 && Format != PixelFormat32bppRGB ? In[Bpp * X + 3] : 255;
        // Premultiplied colours are divided by alpha to make them straight: 64 at alpha 128
        // becomes 64 * 255 / 128 = 127. The clamp covers a colour larger than its alpha, and alpha
        // 0 is left out because it cannot divide.
        if (Format == PixelFormat32bppPARGB && A != 0 && A != 255)
          for (int C = 0; C < 3; ++C) Out[4 * X + C] = uint8_t(std::min(255, Out[4 * X + C] * 255 / A));
        Out[4 * X + 3] = A;
      }
    }
    return std::make_unique<TGPBitmap>(B, true);
  }

  // A region node in prefix order. The left operands of a chain of combinations are read
  // in a loop (recorded regions are long left chains); only right operands nest, up to a
  // depth of MaxDepth.
  std::unique_ptr<TGPRegion> ReadRegionNode(TEmfReader& R, int Depth) {
    // The sequence And, Or, A, B, C means (A or B) and C: Chain holds And and Or, the leaf is A,
    // and the backward loop joins B by Or and then C by And.
    if (Depth > MaxDepth) return nullptr;
    std::vector<uint32_t> Chain;
    uint32_t Type = R.U32();
    while (R.Ok() && Type >= RegionNodeAnd && Type <= RegionNodeComplement) {
      if (Chain.size() >= R.Left() / 4) return nullptr;  // every node takes four bytes at least
      Chain.push_back(Type);
      Type = R.U32();
    }
    if (!R.Ok()) return nullptr;
    std::unique_ptr<TGPRegion> L = ReadRegionLeaf(R, Type);
    // A null leaf keeps the loop from starting, so null is returned without reading operands that
    // have nothing to combine with.
    for (size_t I = Chain.size(); L && I-- > 0;) {
      std::unique_ptr<TGPRegion> Rt = ReadRegionNode(R, Depth + 1);
      if (!Rt) return nullptr;
      L->Combine(*Rt, TGPCombineMode(Chain[I]));  // node kinds number as combine modes
    }
    return L;
  }

  static std::unique_ptr<TGPRegion> ReadRegionLeaf(TEmfReader& R, uint32_t Type) {
    switch (Type) {
      case RegionNodeRect: {
        TGPRectF Rc;
        if (!ReadRect(R, false, Rc)) return nullptr;
        return std::make_unique<TGPRegion>(Rc);
      }
      case RegionNodePath: {
        std::unique_ptr<TGPGraphicsPath> Path = ReadSizedPath(R);
        if (!Path) return nullptr;
        return std::make_unique<TGPRegion>(*Path);
      }
      case RegionNodeEmpty: {
        auto Rg = std::make_unique<TGPRegion>();
        Rg->MakeEmpty();
        return Rg;
      }
      case RegionNodeInfinite:
        return std::make_unique<TGPRegion>();
      default:
        return nullptr;
    }
  }

  // Own, when given, holds the bytes R reads (an object that came in several records): an
  // image object takes them over.
  void Object(uint16_t Flags, TEmfReader& R, std::vector<uint8_t>* Own = nullptr) {
    uint32_t Id = Flags & 0xFF, Kind = (Flags >> 8) & 0x7F;
    // The id has eight bits but the table 64 slots; an object beyond them is dropped.
    if (Id >= Objects.size()) return;
    TObj O;
    O.Kind = Kind;
    switch (Kind) {
      case ObjectTypeBrush: O.Brush = ReadBrush(R); break;
      case ObjectTypePen: O.Pen = ReadPen(R); break;
      case ObjectTypePath: O.Path = ReadPath(R); break;
      case ObjectTypeRegion: {
        R.U32();
        R.U32();
        O.Region = ReadRegionNode(R, 0);
        break;
      }
      case ObjectTypeImage: {
        bool Packed = false;
        O.Image = ReadImage(R, &Packed);
        if (Packed && R.Left() > 0) {
          O.PackedSize = R.Left();
          // This points into the bytes R reads, not to a copy, so the metafile data must stay in
          // place as long as the slot may be drawn. A gathered object hands over its buffer
          // instead; moving a vector keeps its storage, so the pointer stays valid.
          O.Packed = R.Bytes(O.PackedSize);
          if (Own) O.Own = std::move(*Own);  // the buffer moves with its bytes
        }
        break;
      }
      case ObjectTypeFont:
        O.Font = ReadFont(R);
        break;
      default:
        break;  // string formats: there is one layout only
    }
    // Stored even when the reading failed, so that later records do not draw with the object that
    // had this id before.
    Objects[Id] = std::move(O);
  }

  // With flag 0x8000 Id is itself an ARGB colour, for which a brush is made; Temp owns it and must
  // live until the drawing is done. Otherwise Id is a slot, and the result is null if that holds
  // no brush.
  const TGPBrush* BrushOf(uint16_t Flags, uint32_t Id, std::unique_ptr<TGPBrush>& Temp) {
    if (Flags & 0x8000) {
      Temp = std::make_unique<TGPSolidBrush>(Id);
      return Temp.get();
    }
    return Id < Objects.size() ? Objects[Id].Brush.get() : nullptr;
  }
  const TGPPen* PenOf(uint32_t Id) { return Id < Objects.size() ? Objects[Id].Pen.get() : nullptr; }

  // The picture of an image object to draw now: kept, or decoded from its file (into Once
  // the first time, to be freed after this drawing; kept from the second time on).
  const TGPBitmap* ImageOf(TObj& O, std::unique_ptr<TGPBitmap>& Once) {
    // Also returns null for a slot that has no image or whose picture file was found unreadable
    // before.
    if (O.Image || !O.Packed) return O.Image.get();
    // Through the shared cache: decoded once however many players draw it.
    if (Pictures) {
      // The result belongs to the cache, or to Once where the cache had no room for it.
      const TGPBitmap* P = Pictures->Find(O.Packed, O.PackedSize, Once);
      if (!P) {
        O.Packed = nullptr;  // unreadable: not tried again
        O.Own.clear();
      }
      return P;
    }
    std::unique_ptr<TGPBitmap> B = DecodePacked(O.Packed, O.PackedSize);
    if (!B) {
      O.Packed = nullptr;  // unreadable: not tried again
      O.Own.clear();
      return nullptr;
    }
    if (++O.Draws == 1) {
      Once = std::move(B);
      return Once.get();
    }
    O.Image = std::move(B);
    O.Packed = nullptr;
    // A new vector is assigned because clear() would keep the capacity allocated.
    O.Own = std::vector<uint8_t>();
    return O.Image.get();
  }

  // The font in world units of the graphics: the metafile's page unit and scale are part
  // of the graphics' world transform, so a font in a unit becomes one in world units.
  std::unique_ptr<TGPFont> WorldFont(const TGPFont& F) const {
    // 12 points at 96 dpi are 16 pixels; with a page unit of points a world unit is 1.33 pixels,
    // so the size becomes 12 again. Without the division the page scale would count twice.
    double Em = F.GetSize();
    if (F.GetUnit() != UnitWorld) {
      double Page = UnitScale() * PageScale;
      Em = Em * Pixels(F.GetUnit()) / (Page > 0 ? Page : 1.0);
    }
    if (!(Em > 0) || !std::isfinite(Em) || Em > 1e6) return nullptr;
    return std::make_unique<TGPFont>(F.GetFamily(), float(Em), F.GetStyle(), UnitWorld);
  }

  // The brush and the world-unit font of a text record (the font is the object its flags name);
  // false where either is missing.
  bool TextBrushAndFont(uint16_t Flags, uint32_t BrushId, std::unique_ptr<TGPBrush>& Temp, const TGPBrush*& B,
                        std::unique_ptr<TGPFont>& F) {
    B = BrushOf(Flags, BrushId, Temp);
    const TGPFont* Font = Objects[Flags & 0x3F].Font.get();
    // The size is worked out for each text record, as page unit, page scale and Dpi may have
    // changed since the font was read.
    F = Font ? WorldFont(*Font) : nullptr;
    return B && F;
  }
};

TEmfPlusPlayer::TEmfPlusPlayer(TBitmap& Target) : FImpl(std::make_unique<TImpl>()) {
  FImpl->OwnG = std::make_unique<TGPGraphics>(Target);
  // G is a plain pointer in both constructors, so the record handlers need not know who owns the
  // graphics.
  FImpl->G = FImpl->OwnG.get();
  FImpl->G->SetPageUnit(UnitPixel);
  FImpl->G->SetSmoothingMode(SmoothingModeAntiAlias);
}

TEmfPlusPlayer::TEmfPlusPlayer(TGPGraphics& Target) : FImpl(std::make_unique<TImpl>()) {
  // The graphics is borrowed and must outlive the playing. The modes, transform and clip set on it
  // are not put back by the player.
  FImpl->G = &Target;
  // The modes of a fresh graphics, so that a metafile plays alike on either target.
  FImpl->G->SetPageUnit(UnitPixel);
  FImpl->G->SetPageScale(1);
  FImpl->G->SetPixelOffsetMode(PixelOffsetModeDefault);
  FImpl->G->SetCompositingMode(CompositingModeSourceOver);
  FImpl->G->SetInterpolationMode(InterpolationModeBilinear);
  FImpl->G->SetTextRenderingHint(TextRenderingHintSystemDefault);
  FImpl->G->SetSmoothingMode(SmoothingModeAntiAlias);
}

TEmfPlusPlayer::~TEmfPlusPlayer() = default;

// The cache is borrowed as well; with null each image object looks after its own decoding.
void TEmfPlusPlayer::SetPictures(TEmfPlusPictures* APictures) { FImpl->Pictures = APictures; }

struct TEmfPlusPictures::TEntry {
  std::vector<uint8_t> Bytes;        // the picture file's
  std::unique_ptr<TGPBitmap> Picture;  // null: the bytes are no picture
};

TEmfPlusPictures::TEmfPlusPictures(size_t AMostBytes) : FMostBytes(AMostBytes) {}

TEmfPlusPictures::~TEmfPlusPictures() = default;

// Returns the decoded picture for these bytes, owned by the cache or, where there is no room, by
// AOnce. A failed decoding that fits is remembered too, as an entry with a null picture, so the
// same bytes are not tried in vain again.
const TGPBitmap* TEmfPlusPictures::Find(const uint8_t* AData, size_t ASize,
                                        std::unique_ptr<TGPBitmap>& AOnce) {
  if (!AData || ASize == 0) return nullptr;
  // FNV-1a over the size and a sample of the bytes (their first and last 256, and one in
  // every 256 between) finds the candidates cheaply; the bytes themselves decide.
  uint64_t H = 1469598103934665603ull;
  auto Mix = [&](uint8_t B) { H = (H ^ B) * 1099511628211ull; };
  for (int K = 0; K < 8; ++K) Mix(uint8_t(uint64_t(ASize) >> (8 * K)));
  // For 1000 bytes this takes 0 to 256, then 512, then 768 to 999. Files that differ only between
  // the samples share a hash, and the memcmp below tells them apart.
  for (size_t I = 0; I < ASize; I += I < 256 || I + 256 >= ASize ? 1 : 256) Mix(AData[I]);
  auto [From, To] = FByHash.equal_range(H);
  for (auto It = From; It != To; ++It) {
    const TEntry& E = *It->second;
    if (E.Bytes.size() == ASize && std::memcmp(E.Bytes.data(), AData, ASize) == 0)
      return E.Picture.get();
  }
  auto E = std::make_unique<TEntry>();
  E->Picture = DecodePackedPicture(AData, ASize);
  ++FDecoded;
  // An entry costs its file bytes plus four bytes a pixel; a failed picture costs its file bytes
  // only.
  const size_t Pixels =
      E->Picture ? size_t(E->Picture->GetWidth()) * size_t(E->Picture->GetHeight()) * 4 : 0;
  // A picture past what is left is drawn this once, and decoded again when drawn again.
  if (ASize + Pixels > FMostBytes - std::min(FBytes, FMostBytes)) {
    // Only the picture leaves the entry, for the caller to own; nothing is recorded, so FBytes
    // stays within FMostBytes.
    AOnce = std::move(E->Picture);
    return AOnce.get();
  }
  FBytes += ASize + Pixels;
  E->Bytes.assign(AData, AData + ASize);
  // Taken before E is moved into the map; moving the pointer does not move the picture.
  const TGPBitmap* P = E->Picture.get();
  if (P) FSerials.emplace(P, FNextSerial++);
  FByHash.emplace(H, std::move(E));
  return P;
}

// Gives 0 for a picture without a serial, such as one handed out through AOnce.
uint64_t TEmfPlusPictures::SerialOf(const TGPBitmap* APicture) const {
  auto It = FSerials.find(APicture);
  return It == FSerials.end() ? 0 : It->second;
}

// The six values fall on a to f in order. Clip is in target pixels; null means no limit, while a
// region without rectangles hides everything. The call also resets the clip and transform of the
// graphics, so it belongs before Play.
void TEmfPlusPlayer::SetPlacement(const TXForm& Place, const TRegion* Clip) {
  FImpl->Place = TMat{Place.eM11, Place.eM12, Place.eM21, Place.eM22, Place.eDx, Place.eDy};
  FImpl->HasInitialClip = Clip != nullptr;
  if (Clip) FImpl->InitialClip = Clip->Rects();
  FImpl->ResetToInitialClip();
}

// Reads records until fewer than the 12 bytes of a record header are left. An accepted record is
// at least 12 and at most Size - Pos bytes long, so the loop advances and the difference cannot
// wrap. Objects and state stay in FImpl, so a stream may come in several calls, cut between
// records.
void TEmfPlusPlayer::Play(const uint8_t* Data, size_t Size) {
  TImpl& I = *FImpl;
  TGPGraphics& G = *I.G;
  size_t Pos = 0;
  while (Size - Pos >= 12) {
    TEmfReader H(Data + Pos, Size - Pos);
    uint16_t Type = H.U16(), Flags = H.U16();
    uint32_t RecSize = H.U32(), DataSize = H.U32();
    // Without a plausible size the next record cannot be found, so playing stops here and counts
    // one skip.
    if (RecSize < 12 || RecSize > Size - Pos || DataSize > RecSize - 12) {
      ++FSkipped;
      return;
    }
    // R covers only this record's data, so a handler cannot read into the next record.
    TEmfReader R(Data + Pos + 12, DataSize);
    Pos += RecSize;
    bool Compressed = (Flags & 0x4000) != 0;
    // Takes in the types from 0x4009 to 0x4036 except the rendering origin and the run from 0x401E
    // to 0x4030; the clip records count as drawing here. FGdiAllowed then stays false until the
    // next EmfPlusGetDC.
    bool Drawing = Type >= EmfPlusClear && Type <= EmfPlusDrawDriverString && Type != EmfPlusSetRenderingOrigin &&
                   !(Type >= EmfPlusSetAntiAliasMode && Type <= EmfPlusSetPageTransform);
    if (Drawing) FGdiAllowed = false;
    bool Ok = true;
    switch (Type) {
      case EmfPlusHeader: {
        R.U32();
        R.U32();
        uint32_t Dpi = R.U32();
        // A resolution outside 24 to 4800 is ignored and the former one stays.
        if (R.Ok() && Dpi >= 24 && Dpi <= 4800) I.Dpi = Dpi;
        break;
      }
      case EmfPlusGetDC: FGdiAllowed = true; break;
      case EmfPlusEndOfFile: case EmfPlusComment: break;
      case EmfPlusObject: {
        uint32_t Id = Flags & 0xFF;
        if (Flags & 0x8000) {
          // A continued object: the total size first, then the parts in order.
          uint32_t Total = R.U32();
          // At most 64 MiB, which also bounds how far Pending can grow.
          if (!R.Ok() || Total > (64u << 20)) {
            Ok = false;
            break;
          }
          // Another id, or nothing gathered yet, starts a new object and drops an unfinished one.
          // Later parts are held to the total and the flags of the first.
          if (I.PendingId != Id || I.Pending.empty()) {
            I.Pending.clear();
            I.PendingId = Id;
            I.PendingTotal = Total;
            I.PendingFlags = Flags & 0x7FFF;
          }
          size_t N = R.Left();
          const uint8_t* P = R.Bytes(N);
          // More data than announced spoils the object; with Pending empty, the next part starts
          // over.
          if (I.Pending.size() + N > I.PendingTotal) {
            I.Pending.clear();
            Ok = false;
            break;
          }
          I.Pending.insert(I.Pending.end(), P, P + N);
          if (I.Pending.size() == I.PendingTotal) {
            TEmfReader Whole(I.Pending.data(), I.Pending.size());
            I.Object(uint16_t(I.PendingFlags), Whole, &I.Pending);
            // Object may have moved the buffer out for a packed picture; clearing puts the vector
            // back into a known, empty state.
            I.Pending.clear();
            I.PendingId = 0xFFFF;
          }
          break;
        }
        // A part without the continuation flag ends the gathering. It is added if it fits, and the
        // object is then read from what there is, even short of the total.
        if (I.PendingId == Id && !I.Pending.empty()) {
          size_t N = R.Left();
          const uint8_t* P = R.Bytes(N);
          if (I.Pending.size() + N <= I.PendingTotal) I.Pending.insert(I.Pending.end(), P, P + N);
          TEmfReader Whole(I.Pending.data(), I.Pending.size());
          I.Object(uint16_t(I.PendingFlags), Whole, &I.Pending);
          I.Pending.clear();
          I.PendingId = 0xFFFF;
          break;
        }
        I.Object(Flags, R);
        break;
      }
      case EmfPlusClear: {
        uint32_t C = R.U32();
        if (R.Ok()) G.Clear(C);
        break;
      }
      case EmfPlusFillRects: case EmfPlusDrawRects: {
        uint32_t BrushId = Type == EmfPlusFillRects ? R.U32() : 0;
        uint32_t Count = R.U32();
        // The count is compared with the data up front, at 8 bytes for a rectangle of 16-bit
        // values and 16 for floats.
        if (!R.Ok() || uint64_t(Count) * (Compressed ? 8 : 16) > R.Left()) {
          Ok = false;
          break;
        }
        std::unique_ptr<TGPBrush> Temp;
        const TGPBrush* B = Type == EmfPlusFillRects ? I.BrushOf(Flags, BrushId, Temp) : nullptr;
        const TGPPen* P = Type == EmfPlusDrawRects ? I.PenOf(Flags & 0xFF) : nullptr;
        if (!B && !P) {
          Ok = false;
          break;
        }
        for (uint32_t K = 0; K < Count; ++K) {
          TGPRectF Rc;
          // An unusable rectangle ends the record; those before it are already drawn.
          if (!I.ReadRect(R, Compressed, Rc)) break;
          if (B) G.FillRectangle(*B, Rc);
          else G.DrawRectangle(*P, Rc.X, Rc.Y, Rc.Width, Rc.Height);
        }
        break;
      }
      case EmfPlusFillPolygon: case EmfPlusDrawLines: case EmfPlusDrawBeziers: {
        uint32_t BrushId = Type == EmfPlusFillPolygon ? R.U32() : 0;
        uint32_t Count = R.U32();
        std::vector<TGPPointF> P;
        // The relative form, flag 0x0800, is not read, and a single point makes no line.
        if (!R.Ok() || (Flags & 0x0800) || !I.ReadPoints(R, Count, Compressed, P) || Count < 2) {
          Ok = false;
          break;
        }
        if (Type == EmfPlusFillPolygon) {
          std::unique_ptr<TGPBrush> Temp;
          const TGPBrush* B = I.BrushOf(Flags, BrushId, Temp);
          if (B) G.FillPolygon(*B, P.data(), int32_t(Count));
        } else if (const TGPPen* Pen = I.PenOf(Flags & 0xFF)) {
          if (Type == EmfPlusDrawBeziers) {
            TGPGraphicsPath Path;
            Path.AddBeziers(P.data(), int32_t(Count));
            G.DrawPath(*Pen, Path);
          } else if (Flags & 0x2000) {
            // Flag 0x2000 asks for the closed figure, so the last point is joined to the first.
            G.DrawPolygon(*Pen, P.data(), int32_t(Count));
          } else {
            G.DrawLines(*Pen, P.data(), int32_t(Count));
          }
        }
        break;
      }
      case EmfPlusFillEllipse: case EmfPlusDrawEllipse: case EmfPlusFillPie: case EmfPlusDrawPie:
      case EmfPlusDrawArc: {
        // The fill records begin with a brush id or colour, while the outline records name their
        // pen in the flags.
        uint32_t BrushId = (Type == EmfPlusFillEllipse || Type == EmfPlusFillPie) ? R.U32() : 0;
        float Start = 0, Sweep = 0;
        if (Type == EmfPlusFillPie || Type == EmfPlusDrawPie || Type == EmfPlusDrawArc) {
          Start = R.F32();
          Sweep = R.F32();
        }
        TGPRectF Rc;
        if (!I.ReadRect(R, Compressed, Rc) || !FiniteF(Start) || !FiniteF(Sweep)) {
          Ok = false;
          break;
        }
        TGPGraphicsPath Path;
        if (Type == EmfPlusFillEllipse || Type == EmfPlusDrawEllipse) Path.AddEllipse(Rc);
        else if (Type == EmfPlusDrawArc) Path.AddArc(Rc, Start, Sweep);
        else Path.AddPie(Rc.X, Rc.Y, Rc.Width, Rc.Height, Start, Sweep);
        if (Type == EmfPlusFillEllipse || Type == EmfPlusFillPie) {
          std::unique_ptr<TGPBrush> Temp;
          if (const TGPBrush* B = I.BrushOf(Flags, BrushId, Temp)) G.FillPath(*B, Path);
        } else if (const TGPPen* Pen = I.PenOf(Flags & 0xFF)) {
          G.DrawPath(*Pen, Path);
        }
        break;
      }
      case EmfPlusFillPath: case EmfPlusDrawPath: case EmfPlusFillRegion: {
        // For the fills this is a brush id or colour, for EmfPlusDrawPath a pen id; the slot of
        // the shape is in the flags.
        uint32_t Id = R.U32();
        if (!R.Ok()) {
          Ok = false;
          break;
        }
        TObj& O = I.Objects[Flags & 0x3F];
        if (Type == EmfPlusFillRegion) {
          std::unique_ptr<TGPBrush> Temp;
          const TGPBrush* B = I.BrushOf(Flags, Id, Temp);
          if (O.Region && B) G.FillRegion(*B, *O.Region);
        } else if (Type == EmfPlusFillPath) {
          std::unique_ptr<TGPBrush> Temp;
          const TGPBrush* B = I.BrushOf(Flags, Id, Temp);
          if (O.Path && B) G.FillPath(*B, *O.Path);
        } else if (const TGPPen* Pen = I.PenOf(Id)) {
          if (O.Path) G.DrawPath(*Pen, *O.Path);
        }
        break;
      }
      case EmfPlusDrawImage: case EmfPlusDrawImagePoints: {
        R.U32();  // image attributes
        int32_t Unit = R.I32();
        TGPRectF Src;
        // Src goes to DrawImage unscaled, so a unit other than the pixel is refused.
        if (!I.ReadRect(R, false, Src) || Unit != UnitPixel) {
          Ok = false;
          break;
        }
        TObj& O = I.Objects[Flags & 0x3F];
        // Declared at this level so that a picture decoded for this one drawing lives until
        // DrawImage has returned.
        std::unique_ptr<TGPBitmap> Once;
        const TGPBitmap* Image = I.ImageOf(O, Once);
        // An empty slot or an unreadable picture is passed over without being counted as skipped.
        if (!Image) break;
        // The source within the image, and something of it to draw.
        if (!(Src.Width >= 1e-3f) || !(Src.Height >= 1e-3f) || Src.X < 0 || Src.Y < 0 ||
            Src.X + Src.Width > Image->GetWidth() + 0.5f ||
            Src.Y + Src.Height > Image->GetHeight() + 0.5f) {
          Ok = false;
          break;
        }
        if (Type == EmfPlusDrawImage) {
          TGPRectF Dst;
          if (!I.ReadRect(R, Compressed, Dst)) {
            Ok = false;
            break;
          }
          // A target without extent covers nothing and is not an error.
          if (std::fabs(Dst.Width) < 1e-3f || std::fabs(Dst.Height) < 1e-3f) break;
          G.DrawImage(*Image, Dst, Src.X, Src.Y, Src.Width, Src.Height, UnitPixel);
        } else {
          uint32_t Count = R.U32();
          std::vector<TGPPointF> P;
          if (!R.Ok() || Count != 3 || !I.ReadPoints(R, 3, Compressed, P)) {
            Ok = false;
            break;
          }
          // The unit square onto the parallelogram, then the usual transform.
          TMat Saved = I.World;
          // The points are the images of (0, 0), (1, 0) and (0, 1). With (10, 10), (30, 10) and
          // (10, 50) the map is {20, 0, 0, 40, 10, 10}, which takes (1, 1) to (30, 50).
          TMat Unit{P[1].X - P[0].X, P[1].Y - P[0].Y, P[2].X - P[0].X, P[2].Y - P[0].Y, P[0].X, P[0].Y};
          // Tested before World is changed, so leaving here needs no undoing.
          if (!Unit.Then(I.World).Usable()) break;
          I.World = Unit.Then(I.World);
          I.ApplyTransform();
          G.DrawImage(*Image, TGPRectF{0, 0, 1, 1}, Src.X, Src.Y, Src.Width, Src.Height, UnitPixel);
          // The following records must not see the parallelogram's map, so both World and the
          // transform of the graphics are put back.
          I.World = Saved;
          I.ApplyTransform();
        }
        break;
      }
      case EmfPlusDrawString: {
        uint32_t BrushId = R.U32(), FormatId = R.U32(), Len = R.U32();
        TGPRectF Layout;
        // Two bytes a character must be present before Text is sized by Len.
        if (!R.Ok() || !I.ReadRect(R, false, Layout) || uint64_t(Len) * 2 > R.Left()) {
          Ok = false;
          break;
        }
        (void)FormatId;  // there is one layout only
        std::u16string Text(Len, u' ');
        for (char16_t& C : Text) C = R.U16();
        std::unique_ptr<TGPBrush> Temp;
        const TGPBrush* B = nullptr;
        std::unique_ptr<TGPFont> F;
        if (!I.TextBrushAndFont(Flags, BrushId, Temp, B, F)) {
          Ok = false;
          break;
        }
        G.DrawString(Text, *F, Layout, TGPStringFormat::GenericTypographic(), *B);
        break;
      }
      case EmfPlusDrawDriverString: {
        uint32_t BrushId = R.U32(), Options = R.U32(), HasMatrix = R.U32(), Count = R.U32();
        // Glyphs (two bytes each) and positions (eight) must be there, and the matrix.
        if (!R.Ok() || uint64_t(Count) * 10 + (HasMatrix ? 24 : 0) > R.Left()) {
          Ok = false;
          break;
        }
        std::vector<uint16_t> Glyphs(Count);
        for (uint16_t& X : Glyphs) X = R.U16();
        std::vector<TGPPointF> P;
        if (!I.ReadPoints(R, Count, false, P)) {
          Ok = false;
          break;
        }
        TMat M;
        if (HasMatrix) {
          M = ReadMat(R);
          if (!R.Ok() || !M.Usable()) {
            Ok = false;
            break;
          }
        }
        std::unique_ptr<TGPBrush> Temp;
        const TGPBrush* B = nullptr;
        std::unique_ptr<TGPFont> F;
        if (!I.TextBrushAndFont(Flags, BrushId, Temp, B, F)) {
          Ok = false;
          break;
        }
        // Tested after the brush and font, so a record without glyphs still counts as skipped when
        // one of them is missing.
        if (Count == 0) break;
        TGPMatrix Matrix = ToMatrix(M);
        // Option bits other than the two named are masked off, and without a stored matrix null is
        // passed instead of the identity in M.
        G.DrawDriverString(
            Glyphs.data(), int32_t(Count), *F, *B, P.data(),
            int32_t(Options & (DriverStringOptionsCmapLookup | DriverStringOptionsRealizedAdvance)),
            HasMatrix ? &Matrix : nullptr);
        break;
      }
      case EmfPlusSetInterpolationMode:
        // The range is tested before the cast; an unknown mode leaves the current one and is not
        // counted. The two cases below work alike.
        if ((Flags & 0xFF) <= 7) G.SetInterpolationMode(TGPInterpolationMode(Flags & 0xFF));
        break;
      case EmfPlusSetPixelOffsetMode:
        if ((Flags & 0xFF) <= 4) G.SetPixelOffsetMode(TGPPixelOffsetMode(Flags & 0xFF));
        break;
      case EmfPlusSetCompositingMode:
        if ((Flags & 0xFF) <= 1) G.SetCompositingMode(TGPCompositingMode(Flags & 0xFF));
        break;
      case EmfPlusSetAntiAliasMode:
        G.SetSmoothingMode((Flags & 1) ? SmoothingModeAntiAlias : SmoothingModeNone);
        break;
      case EmfPlusSave: case EmfPlusBeginContainerNoParams: case EmfPlusBeginContainer: {
        // A container maps its own space into the space where it begins: by its source
        // rectangle (in the unit of the flags' high byte) onto its destination rectangle, or as it
        // is. Inside it the world transform starts anew and the page unit is the pixel.
        TMat Inner;
        if (Type == EmfPlusBeginContainer) {
          TGPRectF Dst, Src;
          if (!I.ReadRect(R, false, Dst) || !I.ReadRect(R, false, Src) || !(Src.Width != 0) ||
              !(Src.Height != 0)) {
            Ok = false;
            break;
          }
          // With a source of 1 by 1 inch, a destination of 200 by 200 and 96 dpi, U * Sx is 200 /
          // 96, so pixel 96 inside the container lands on 200.
          const double U = 1 / I.Pixels((Flags >> 8) & 0xFF), Sx = Dst.Width / Src.Width,
                       Sy = Dst.Height / Src.Height;
          Inner = TMat{U * Sx, 0, 0, U * Sy, Dst.X - Src.X * Sx, Dst.Y - Src.Y * Sy};
        }
        uint32_t Index = R.U32();
        if (!R.Ok() || I.Saved.size() > 100000) {
          Ok = false;
          break;
        }
        // Saved before anything changes. An index already in use is overwritten, so the newest
        // state under it counts.
        I.Saved[Index] = TImpl::TSaved{G.Save(), I.Base, I.World, I.PageUnit, I.PageScale, I.Dpi};
        if (Type != EmfPlusSave) {
          const double S = I.UnitScale() * I.PageScale;
          // The surrounding world and page go into the base, which lets them start anew below.
          // Place is left out because ApplyTransform adds it after Base each time.
          const TMat NewBase = Inner.Then(I.World).Then(TMat{S, 0, 0, S, 0, 0}).Then(I.Base);
          if (NewBase.Usable()) I.Base = NewBase;
          I.World = TMat();
          I.PageUnit = UnitPixel;
          I.PageScale = 1;
          I.ApplyTransform();
        }
        break;
      }
      case EmfPlusRestore: case EmfPlusEndContainer: {
        uint32_t Index = R.U32();
        auto It = I.Saved.find(Index);
        if (!R.Ok() || It == I.Saved.end()) {
          Ok = false;
          break;
        }
        // Taken out whole first: the loop below erases it together with the states saved
        // after it, in the order of their indices, not of their saving.
        const TImpl::TSaved Restored = It->second;
        G.Restore(Restored.State);
        I.Base = Restored.Base;
        I.World = Restored.World;
        I.PageUnit = Restored.PageUnit;
        I.PageScale = Restored.PageScale;
        I.Dpi = Restored.Dpi;
        // States saved after this one are gone with it.
        for (auto J = I.Saved.begin(); J != I.Saved.end();)
          J = J->second.State >= Restored.State ? I.Saved.erase(J) : std::next(J);
        // The loop's >= has also removed the restored state itself, so its index works once. The
        // transform is computed again from the values taken back, which keeps graphics and player
        // in step.
        I.ApplyTransform();
        break;
      }
      case EmfPlusSetWorldTransform: case EmfPlusMultiplyWorldTransform: {
        TMat M = ReadMat(R);
        if (!R.Ok() || !M.Usable()) {
          Ok = false;
          break;
        }
        if (Type == EmfPlusSetWorldTransform) I.World = M;
        else I.World = (Flags & 0x2000) ? I.World.Then(M) : M.Then(I.World);
        I.ApplyTransform();
        break;
      }
      case EmfPlusResetWorldTransform: I.World = TMat(); I.ApplyTransform(); break;
      case EmfPlusTranslateWorldTransform: case EmfPlusScaleWorldTransform: case EmfPlusRotateWorldTransform: {
        // A rotation stores one angle, the other two records a pair of values; a second read would
        // run past the rotation's data.
        float A = R.F32(), B = Type == EmfPlusRotateWorldTransform ? 0 : R.F32();
        if (!R.Ok() || !FiniteF(A) || !FiniteF(B)) {
          Ok = false;
          break;
        }
        TMat M;
        if (Type == EmfPlusTranslateWorldTransform) M = TMat{1, 0, 0, 1, A, B};
        else if (Type == EmfPlusScaleWorldTransform) M = TMat{A, 0, 0, B, 0, 0};
        else {
          double Rad = A * M_PI / 180;
          // By 90 degrees (1, 0) goes to (0, 1), which is clockwise where y grows downwards.
          M = TMat{std::cos(Rad), std::sin(Rad), -std::sin(Rad), std::cos(Rad), 0, 0};
        }
        // Flag 0x2000 puts M after the world transform. With a world that moves by 10 and M
        // scaling by 2, x 3 goes to (3 + 10) * 2 = 26 with the flag and to 3 * 2 + 10 = 16 without
        // it.
        I.World = (Flags & 0x2000) ? I.World.Then(M) : M.Then(I.World);
        I.ApplyTransform();
        break;
      }
      case EmfPlusSetPageTransform: {
        float S = R.F32();
        // A scale of 0 would give a product that ApplyTransform refuses, so it is turned away
        // before the page state changes.
        if (!R.Ok() || !FiniteF(S) || S <= 0) {
          Ok = false;
          break;
        }
        I.PageUnit = Flags & 0xFF;
        I.PageScale = S;
        I.ApplyTransform();
        break;
      }
      case EmfPlusResetClip: I.ResetToInitialClip(); break;
      case EmfPlusSetClipRect: {
        TGPRectF Rc;
        if (!I.ReadRect(R, false, Rc)) {
          Ok = false;
          break;
        }
        // Bits 8 to 11 of the flags hold the combine mode, here and in the two records below.
        I.Clip(Rc, (Flags >> 8) & 0xF);
        break;
      }
      case EmfPlusSetClipPath: case EmfPlusSetClipRegion: {
        TObj& O = I.Objects[Flags & 0x3F];
        if (Type == EmfPlusSetClipPath && O.Path) I.Clip(*O.Path, (Flags >> 8) & 0xF);
        else if (Type == EmfPlusSetClipRegion && O.Region) I.Clip(*O.Region, (Flags >> 8) & 0xF);
        else Ok = false;
        break;
      }
      // Records of other types pass without being counted in FSkipped.
      default:
        break;
    }
    // Counts the record once however it failed. Playing goes on with the next one, whose start is
    // already in Pos.
    if (!Ok) ++FSkipped;
  }
}

}  // namespace vellumo
