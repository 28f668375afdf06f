#include "platform/metafile/GPMetafileGraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codecs/PngImage.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

// GDI stand-ins carry coordinates in sixteenths, so that fractions survive whole numbers.
constexpr float GdiScale = 16.0f;

int32_t Gdi(float V) { return static_cast<int32_t>(std::lround(std::clamp(V * GdiScale, -1.0e9f, 1.0e9f))); }

void PutRect(TEmfWriter& W, const TGPRectF& R) {
  W.F32(R.X);
  W.F32(R.Y);
  W.F32(R.Width);
  W.F32(R.Height);
}

void PutMatrix(TEmfWriter& W, const TGPMatrix& M) {
  float E[6];
  M.GetElements(E);
  for (float V : E) W.F32(V);
}

// An EMF+ path object: float points and their kinds.
std::vector<uint8_t> PathData(const TGPGraphicsPath& Path) {
  TEmfWriter W;
  const std::vector<TGPPointF>& P = Path.GetPathPoints();
  const std::vector<uint8_t>& T = Path.GetPathTypes();
  W.U32(EmfPlusGraphicsVersion);
  W.U32(static_cast<uint32_t>(P.size()));
  W.U32(0);  // float points, plain types
  for (const TGPPointF& X : P) {
    W.F32(X.X);
    W.F32(X.Y);
  }
  W.Bytes(T.data(), T.size());
  W.Pad4();
  return std::move(W.Buffer());
}

// An EMF+ image object of a 32-bit bitmap (straight alpha): the pixels as a PNG stream
// (the compressed form keeps files small and is what other readers expect).
void PutImage(TEmfWriter& D, TBitmap& Pixels) {
  D.U32(EmfPlusGraphicsVersion);
  D.U32(1);  // bitmap
  D.I32(Pixels.GetWidth());
  D.I32(Pixels.GetHeight());
  TPngImage Png;
  Png.AssignWithAlpha(Pixels);
  TMemoryStream PngData;
  Png.SaveToStream(PngData);
  D.I32(0);  // stride and pixel format are not used by the compressed form
  D.U32(0);
  D.U32(1);  // compressed
  std::vector<uint8_t> Bytes(size_t(PngData.GetSize()));
  PngData.SetPosition(0);
  if (!Bytes.empty()) PngData.ReadBuffer(Bytes.data(), PngData.GetSize());
  D.Bytes(Bytes.data(), Bytes.size());
  D.Pad4();
}

// The pixels of a premultiplied ARGB32 surface as a 32-bit bitmap with straight alpha.
std::unique_ptr<TBitmap> SurfacePixels(cairo_surface_t* S) {
  cairo_surface_flush(S);
  int32_t W = cairo_image_surface_get_width(S), H = cairo_image_surface_get_height(S);
  const uint8_t* Data = cairo_image_surface_get_data(S);
  int Stride = cairo_image_surface_get_stride(S);
  auto B = std::make_unique<TBitmap>(std::max(W, 1), std::max(H, 1), pf32bit);
  for (int32_t Y = 0; Y < H && Data; ++Y) {
    uint8_t* Row = B->ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      uint32_t P;
      std::memcpy(&P, Data + size_t(Y) * Stride + 4 * size_t(X), 4);
      uint32_t A = P >> 24;
      auto Un = [&](uint32_t C) {
        return uint8_t(A ? std::min<uint32_t>(255, (C * 255 + A / 2) / A) : 0);
      };
      Row[4 * X] = Un(P & 0xFF);
      Row[4 * X + 1] = Un((P >> 8) & 0xFF);
      Row[4 * X + 2] = Un((P >> 16) & 0xFF);
      Row[4 * X + 3] = uint8_t(A);
    }
  }
  return B;
}

// An EMF+ brush object of a brush that is not a solid colour. A linear gradient is the
// rectangle whose left edge runs through the start point, one gradient length wide, turned
// about the start point onto the line to the end point, and then the brush transform.
std::vector<uint8_t> BrushData(const TGPBrush& Brush) {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  if (auto* L = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
    TGPColor C[2];
    L->GetLinearColors(C);
    TGPPointF P[2];
    L->GetPoints(P);
    TGPMatrix T;
    L->GetTransform(T);
    double DX = double(P[1].X) - P[0].X, DY = double(P[1].Y) - P[0].Y, Len = std::hypot(DX, DY);
    TGPMatrix Turn;
    if (Len > 0) {
      double Co = DX / Len, Si = DY / Len;
      Turn = TGPMatrix(float(Co), float(Si), float(-Si), float(Co),
                       float(P[0].X - (P[0].X * Co - P[0].Y * Si)),
                       float(P[0].Y - (P[0].X * Si + P[0].Y * Co)));
    }
    Turn.Multiply(T, MatrixOrderAppend);
    int32_t N = L->GetInterpolationColorCount();
    W.U32(BrushTypeLinearGradient);
    W.U32(BrushDataTransform | (N >= 2 ? uint32_t(BrushDataPresetColors) : 0u));
    W.I32(L->GetWrapMode());
    float Width = float(std::max(Len, 1e-3));
    PutRect(W, TGPRectF{P[0].X, P[0].Y, Width, Width});
    W.U32(C[0]);
    W.U32(C[1]);
    W.U32(0);
    W.U32(0);
    PutMatrix(W, Turn);
    if (N >= 2) {
      std::vector<TGPColor> Colors(static_cast<size_t>(N));
      std::vector<float> Positions(static_cast<size_t>(N));
      L->GetInterpolationColors(Colors.data(), Positions.data(), N);
      W.U32(uint32_t(N));
      for (float V : Positions) W.F32(V);
      for (TGPColor V : Colors) W.U32(V);
    }
    return std::move(W.Buffer());
  }
  if (auto* X = dynamic_cast<const TGPTextureBrush*>(&Brush)) {
    TGPMatrix T;
    X->GetTransform(T);
    W.U32(BrushTypeTextureFill);
    W.U32(T.IsIdentity() ? 0u : uint32_t(BrushDataTransform));
    W.I32(X->GetWrapMode());
    if (!T.IsIdentity()) PutMatrix(W, T);
    std::unique_ptr<TBitmap> Pixels = SurfacePixels(X->ImageSurface());
    PutImage(W, *Pixels);
    return std::move(W.Buffer());
  }
  // A brush kind without a record form: grey.
  W.U32(BrushTypeSolidColor);
  W.U32(0xFF808080u);
  return std::move(W.Buffer());
}

uint32_t RegionNodeOf(TGPCombineMode Mode) {
  switch (Mode) {
    case CombineModeIntersect:
      return RegionNodeAnd;
    case CombineModeUnion:
      return RegionNodeOr;
    case CombineModeXor:
      return RegionNodeXor;
    case CombineModeExclude:
      return RegionNodeExclude;
    case CombineModeComplement:
      return RegionNodeComplement;
    default:
      return RegionNodeOr;  // replace steps never remain in a region
  }
}

// The nodes of a region in prefix order: its steps combine the start (infinite or empty)
// with one operand after another, so the combination nodes of the last step come first.
void PutRegionNodes(TEmfWriter& W, const TGPRegion& Region, uint32_t& Count) {
  const std::vector<TGPRegion::TStep>& Steps = Region.Steps();
  for (size_t I = Steps.size(); I-- > 0;) W.U32(RegionNodeOf(Steps[I].Mode));
  W.U32(Region.StartsInfinite() ? RegionNodeInfinite : RegionNodeEmpty);
  Count += uint32_t(Steps.size()) + 1;
  for (const TGPRegion::TStep& S : Steps) {
    if (S.Path) {
      std::vector<uint8_t> P = PathData(*S.Path);
      W.U32(RegionNodePath);
      W.U32(uint32_t(P.size()));
      W.Bytes(P.data(), P.size());
      ++Count;
    } else if (S.Region) {
      PutRegionNodes(W, *S.Region, Count);
    } else {
      W.U32(RegionNodeEmpty);
      ++Count;
    }
  }
}

// The only string layout there is: generic typographic (no padding, no wrapping, no clip).
std::vector<uint8_t> StringFormatData() {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  W.U32(StringFormatNoFitBlackBox | StringFormatLineLimit | StringFormatNoClip);
  W.U32(0);  // language neutral
  W.U32(0);  // near alignment
  W.U32(0);  // line alignment near
  W.U32(0);  // no digit substitution
  W.U32(0);
  W.F32(0);  // first tab offset
  W.I32(0);  // no hot-key prefix
  W.F32(0);  // leading and trailing margins
  W.F32(0);
  W.F32(1);  // tracking
  W.U32(0);  // no trimming
  W.I32(0);  // no tab stops
  W.I32(0);  // no character ranges
  return std::move(W.Buffer());
}

}  // namespace

TGPMetafileShadowPage::TGPMetafileShadowPage(const TMetafile& Metafile) {
  int32_t W = Metafile.GetWidth(), H = Metafile.GetHeight();
  if (W <= 0 || H <= 0) {
    W = 1920;
    H = 1080;
  }
  FShadowBitmap = std::make_unique<TBitmap>(std::min(W, 16384), std::min(H, 16384), pf1bit);
}

TGPMetafileGraphics::TGPMetafileGraphics(TMetafile& Metafile, TEmfType Type)
    : TGPMetafileShadowPage(Metafile), TGPGraphics(*FShadowBitmap), FMetafile(&Metafile), FType(Type) {
  // The page unit of a recording starts as pixels.
  TGPGraphics::SetPageUnit(UnitPixel);
  FCanvas = std::make_unique<TMetafileCanvas>(Metafile);
  if (FType != EmfTypeEmfOnly) {
    Begin(EmfPlusHeader, FType == EmfTypeEmfPlusDual ? EmfPlusHeaderDual : 0);
    FPlus.U32(EmfPlusGraphicsVersion);
    FPlus.U32(1);  // the reference device is the screen
    FPlus.U32(96);
    FPlus.U32(96);
    End();
    Flush();
  }
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
}

TGPMetafileGraphics::~TGPMetafileGraphics() { Close(); }

void TGPMetafileGraphics::Close() {
  if (FClosed) return;
  if (FType != EmfTypeEmfOnly) {
    Begin(EmfPlusEndOfFile, 0);
    End();
    Flush();
  }
  FCanvas->Close();
  FClosed = true;
}

void TGPMetafileGraphics::Begin(uint16_t Type, uint16_t Flags) {
  FRecordStart = FPlus.Size();
  FPlus.U16(Type);
  FPlus.U16(Flags);
  FPlus.U32(0);
  FPlus.U32(0);
}

void TGPMetafileGraphics::End() {
  FPlus.Pad4();
  uint32_t Size = static_cast<uint32_t>(FPlus.Size() - FRecordStart);
  FPlus.PatchU32(FRecordStart + 4, Size);
  FPlus.PatchU32(FRecordStart + 8, Size - 12);
}

void TGPMetafileGraphics::Flush() {
  if (FPlus.Size() == 0 || FClosed) return;
  std::vector<uint8_t>& B = FPlus.Buffer();
  std::vector<uint8_t> Data;
  Data.reserve(B.size() + 4);
  uint32_t Ident = EMFPLUS_SIGNATURE;
  Data.insert(Data.end(), reinterpret_cast<uint8_t*>(&Ident), reinterpret_cast<uint8_t*>(&Ident) + 4);
  Data.insert(Data.end(), B.begin(), B.end());
  FCanvas->Comment(Data.data(), static_cast<uint32_t>(Data.size()));
  B.clear();
}

uint8_t TGPMetafileGraphics::NextId() {
  uint8_t Id = FNextId;
  FNextId = uint8_t((FNextId + 1) % 64);
  return Id;
}

// Objects larger than one record allows go in parts, each with the whole size first.
void TGPMetafileGraphics::WriteObject(uint8_t Id, uint32_t Kind, const std::vector<uint8_t>& Data) {
  constexpr size_t Part = 32000;
  uint16_t Flags = uint16_t(Id | (Kind << 8));
  if (Data.size() <= Part) {
    Begin(EmfPlusObject, Flags);
    FPlus.Bytes(Data.data(), Data.size());
    End();
    return;
  }
  for (size_t At = 0; At < Data.size(); At += Part) {
    size_t N = std::min(Part, Data.size() - At);
    Begin(EmfPlusObject, uint16_t(Flags | 0x8000));
    FPlus.U32(static_cast<uint32_t>(Data.size()));
    FPlus.Bytes(Data.data() + At, N);
    End();
  }
}

void TGPMetafileGraphics::WritePathObject(uint8_t Id, const TGPGraphicsPath& Path) {
  WriteObject(Id, ObjectTypePath, PathData(Path));
}

void TGPMetafileGraphics::BeginWithBrush(uint16_t Type, uint8_t ObjectId, const TGPBrush& Brush) {
  uint32_t B = 0;
  bool Solid = BrushRef(Brush, B);
  Begin(Type, uint16_t(ObjectId | (Solid ? 0x8000 : 0)));
  FPlus.U32(B);
}

bool TGPMetafileGraphics::BrushRef(const TGPBrush& Brush, uint32_t& Value) {
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
    Value = S->GetColor();
    return true;
  }
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeBrush, BrushData(Brush));
  Value = Id;
  return false;
}

uint8_t TGPMetafileGraphics::FontObject(const TGPFont& Font) {
  TEmfWriter W;
  std::u16string Name = Utf8ToWide(Font.GetFamily().GetFamilyName());
  if (Name.size() > 255) Name.resize(255);
  W.U32(EmfPlusGraphicsVersion);
  W.F32(Font.GetSize());
  W.U32(uint32_t(Font.GetUnit()));
  W.I32(Font.GetStyle());
  W.U32(0);
  W.U32(uint32_t(Name.size()));
  for (char16_t C : Name) W.U16(C);
  W.Pad4();
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeFont, W.Buffer());
  return Id;
}

uint8_t TGPMetafileGraphics::RegionObject(const TGPRegion& Region) {
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  W.U32(0);  // the number of nodes under the root, patched below
  uint32_t Count = 0;
  PutRegionNodes(W, Region, Count);
  W.PatchU32(4, Count - 1);
  uint8_t Id = NextId();
  WriteObject(Id, ObjectTypeRegion, W.Buffer());
  return Id;
}

void TGPMetafileGraphics::RecordWorld() {
  Begin(EmfPlusSetWorldTransform, 0);
  TGPMatrix World;
  GetTransform(World);
  float M[6];
  World.GetElements(M);
  for (float V : M) FPlus.F32(V);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
}

void TGPMetafileGraphics::GdiWorld(const TGPMatrix* Pre) {
  TGPMatrix World;
  GetTransform(World);
  if (Pre) World.Multiply(*Pre, MatrixOrderPrepend);
  float M[6];
  World.GetElements(M);
  double S = GetPageScale();
  switch (GetPageUnit()) {
    case UnitPoint: S *= 96.0 / 72; break;
    case UnitInch: S *= 96.0; break;
    case UnitDocument: S *= 96.0 / 300; break;
    case UnitMillimeter: S *= 96.0 / 25.4; break;
    default: break;
  }
  TXForm X{float(M[0] * S / GdiScale), float(M[1] * S / GdiScale), float(M[2] * S / GdiScale),
           float(M[3] * S / GdiScale), float(M[4] * S), float(M[5] * S)};
  FCanvas->SetWorldTransform(X);
}

void TGPMetafileGraphics::GdiPath(const TGPGraphicsPath& Path) {
  const std::vector<TGPPointF>& P = Path.GetPathPoints();
  const std::vector<uint8_t>& T = Path.GetPathTypes();
  FCanvas->BeginPath();
  for (size_t I = 0; I < P.size(); ++I) {
    uint8_t K = T[I] & PathPointTypePathTypeMask;
    if (K == PathPointTypeStart) {
      FCanvas->MoveTo(Gdi(P[I].X), Gdi(P[I].Y));
    } else if (K == PathPointTypeBezier && I + 2 < P.size()) {
      TPoint B[3] = {{Gdi(P[I].X), Gdi(P[I].Y)}, {Gdi(P[I + 1].X), Gdi(P[I + 1].Y)}, {Gdi(P[I + 2].X), Gdi(P[I + 2].Y)}};
      FCanvas->PolyBezierTo(B, 3);
      I += 2;
    } else {
      FCanvas->LineTo(Gdi(P[I].X), Gdi(P[I].Y));
    }
    if (T[I] & PathPointTypeCloseSubpath) FCanvas->CloseFigure();
  }
  FCanvas->EndPath();
}

TColor TGPMetafileGraphics::GdiBrushColor(const TGPBrush& Brush) const {
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) return GdiColor(S->GetColor());
  if (auto* L = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
    TGPColor C[2];
    L->GetLinearColors(C);
    auto Mid = [&](int Shift) { return uint8_t((((C[0] >> Shift) & 0xFF) + ((C[1] >> Shift) & 0xFF)) / 2); };
    return RGB(Mid(16), Mid(8), Mid(0));
  }
  if (auto* X = dynamic_cast<const TGPTextureBrush*>(&Brush)) {
    // The mean colour of the image (premultiplied pixels over white).
    cairo_surface_t* S = X->ImageSurface();
    cairo_surface_flush(S);
    int32_t W = cairo_image_surface_get_width(S), H = cairo_image_surface_get_height(S);
    const uint8_t* Data = cairo_image_surface_get_data(S);
    int Stride = cairo_image_surface_get_stride(S);
    if (!Data || W <= 0 || H <= 0) return clGray;
    uint64_t Sum[3] = {0, 0, 0};
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t Xp = 0; Xp < W; ++Xp) {
        uint32_t P;
        std::memcpy(&P, Data + size_t(Y) * Stride + 4 * size_t(Xp), 4);
        uint32_t Rest = 255 - (P >> 24);
        for (int C = 0; C < 3; ++C) Sum[C] += ((P >> (8 * C)) & 0xFF) + Rest;
      }
    uint64_t N = uint64_t(W) * uint64_t(H);
    return RGB(uint8_t(Sum[2] / N), uint8_t(Sum[1] / N), uint8_t(Sum[0] / N));
  }
  return clGray;
}

TGPStatus TGPMetafileGraphics::Clear(TGPColor Color) {
  if (FClosed) return WrongState;
  Begin(EmfPlusClear, 0);
  FPlus.U32(Color);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->FillColorRect(Rect(-(1 << 20), -(1 << 20), 1 << 20, 1 << 20), GdiColor(Color));
  return Ok;
}

TGPStatus TGPMetafileGraphics::FillPath(const TGPBrush& Brush, const TGPGraphicsPath& Path) {
  if (FClosed) return WrongState;
  if (Path.GetPointCount() == 0) return Ok;
  uint8_t PathId = NextId();
  WritePathObject(PathId, Path);
  BeginWithBrush(EmfPlusFillPath, PathId, Brush);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    FCanvas->SetPolyFillMode(Path.GetFillMode() == FillModeWinding ? WINDING : ALTERNATE);
    FCanvas->Brush().SetColor(GdiBrushColor(Brush));
    FCanvas->Brush().SetStyle(bsSolid);
    GdiPath(Path);
    FCanvas->FillPath();
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::DrawPath(const TGPPen& Pen, const TGPGraphicsPath& Path) {
  if (FClosed) return WrongState;
  if (Path.GetPointCount() == 0) return Ok;
  uint8_t PathId = NextId();
  WritePathObject(PathId, Path);
  uint8_t PenId = NextId();
  TEmfWriter W;
  W.U32(EmfPlusGraphicsVersion);
  W.U32(0);
  uint32_t Flags = 0x02 | 0x04 | 0x08 | 0x10;
  std::vector<float> Dash = Pen.GetDashPattern();
  if (Dash.empty()) {
    switch (Pen.GetDashStyle()) {
      case DashStyleDash: Dash = {3, 1}; break;
      case DashStyleDot: Dash = {1, 1}; break;
      case DashStyleDashDot: Dash = {3, 1, 1, 1}; break;
      case DashStyleDashDotDot: Dash = {3, 1, 1, 1, 1, 1}; break;
      default: break;
    }
  }
  if (Pen.GetDashStyle() == DashStyleSolid) Dash.clear();
  if (!Dash.empty()) Flags |= 0x80 | 0x100;
  W.U32(Flags);
  W.U32(0);  // world units
  W.F32(Pen.GetWidth());
  W.I32(Pen.GetStartCap());
  W.I32(Pen.GetEndCap());
  W.U32(Pen.GetLineJoin());
  W.F32(Pen.GetMiterLimit());
  if (!Dash.empty()) {
    W.F32(Pen.GetDashOffset());
    W.U32(static_cast<uint32_t>(Dash.size()));
    for (float D : Dash) W.F32(D);
  }
  W.U32(EmfPlusGraphicsVersion);
  W.U32(BrushTypeSolidColor);
  W.U32(Pen.GetColor());
  WriteObject(PenId, ObjectTypePen, W.Buffer());
  Begin(EmfPlusDrawPath, PathId);
  FPlus.U32(PenId);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    TPen& P = FCanvas->Pen();
    P.SetColor(GdiColor(Pen.GetColor()));
    P.SetStyle(Dash.empty() ? psSolid : psDash);
    P.SetGeometric(true);
    P.SetWidth(std::max(1, Gdi(Pen.GetWidth())));
    P.SetEndCap(Pen.GetStartCap() == LineCapRound ? pecRound : Pen.GetStartCap() == LineCapSquare ? pecSquare : pecFlat);
    P.SetJoinStyle(Pen.GetLineJoin() == LineJoinRound ? pjsRound : Pen.GetLineJoin() == LineJoinBevel ? pjsBevel : pjsMiter);
    GdiPath(Path);
    FCanvas->StrokePath();
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::FillRectangle(const TGPBrush& Brush, float X, float Y, float W, float H) {
  TGPGraphicsPath P;
  P.AddRectangle(TGPRectF{X, Y, W, H});
  return FillPath(Brush, P);
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, float X, float Y) {
  return DrawImage(Image, TGPRectF{X, Y, float(Image.GetWidth()), float(Image.GetHeight())}, 0, 0,
                   float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, float X, float Y, float W, float H) {
  return DrawImage(Image, TGPRectF{X, Y, W, H}, 0, 0, float(Image.GetWidth()), float(Image.GetHeight()));
}

TGPStatus TGPMetafileGraphics::DrawImage(const TGPBitmap& Image, const TGPRectF& Dest, float SX, float SY, float SW,
                                         float SH, TGPUnit Unit, const TGPImageAttributes*) {
  if (FClosed) return WrongState;
  if (Unit != UnitPixel) return NotImplemented;
  int32_t W = Image.GetWidth(), H = Image.GetHeight();
  if (W <= 0 || H <= 0) return InvalidParameter;
  uint8_t Id = NextId();
  TEmfWriter D;
  TBitmap Pixels(W, H, pf32bit);
  for (int32_t Y = 0; Y < H; ++Y) {
    uint8_t* Row = Pixels.ScanLine(Y);
    for (int32_t X = 0; X < W; ++X) {
      TGPColor C = 0;
      Image.GetPixel(X, Y, C);
      Row[4 * X] = uint8_t(C);
      Row[4 * X + 1] = uint8_t(C >> 8);
      Row[4 * X + 2] = uint8_t(C >> 16);
      Row[4 * X + 3] = uint8_t(C >> 24);
    }
  }
  PutImage(D, Pixels);
  WriteObject(Id, ObjectTypeImage, D.Buffer());
  Begin(EmfPlusDrawImage, Id);
  FPlus.U32(0);  // no image attributes
  FPlus.I32(UnitPixel);
  PutRect(FPlus, TGPRectF{SX, SY, SW, SH});
  PutRect(FPlus, Dest);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    // The same pixels without their alpha, row by row from the copy made above.
    TBitmap B(W, H, pf24bit);
    for (int32_t Y = 0; Y < H; ++Y) {
      const uint8_t* From = Pixels.ScanLine(Y);
      uint8_t* To = B.ScanLine(Y);
      for (int32_t X = 0; X < W; ++X) {
        To[3 * X] = From[4 * X];
        To[3 * X + 1] = From[4 * X + 1];
        To[3 * X + 2] = From[4 * X + 2];
      }
    }
    FCanvas->StretchBlt(Gdi(Dest.X), Gdi(Dest.Y), Gdi(Dest.Width), Gdi(Dest.Height), &B, int32_t(SX), int32_t(SY),
                        int32_t(SW), int32_t(SH), cmSrcCopy);
  }
  return Ok;
}

TRegion TGPMetafileGraphics::DeviceRegion(const TGPRegion& Region) {
  // The TGPGraphics part turns the region into device pixels of the page as a clip does.
  TGPGraphicsState S = TGPGraphics::Save();
  TGPGraphics::SetClip(Region, CombineModeReplace);
  TRegion D = DeviceClip();
  TGPGraphics::Restore(S);
  return D;
}

TGPStatus TGPMetafileGraphics::FillRegion(const TGPBrush& Brush, const TGPRegion& Region) {
  if (FClosed) return WrongState;
  uint8_t Id = RegionObject(Region);
  BeginWithBrush(EmfPlusFillRegion, Id, Brush);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    FCanvas->Brush().SetColor(GdiBrushColor(Brush));
    FCanvas->Brush().SetStyle(bsSolid);
    FCanvas->FillRgn(DeviceRegion(Region));
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::RecordClipRegion(const TGPRegion& Region, TGPCombineMode Mode) {
  if (TGPStatus St = TGPGraphics::SetClip(Region, Mode); St != Ok) return St;
  uint8_t Id = RegionObject(Region);
  Begin(EmfPlusSetClipRegion, uint16_t(Id | (uint32_t(Mode) << 8)));
  End();
  Flush();
  // GDI has no complement mode: the stand-in takes the whole clip as it now is.
  if (FType == EmfTypeEmfPlusDual) {
    TRegion Clip = DeviceClip();
    FCanvas->ExtSelectClipRgn(&Clip, RGN_COPY);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPRegion& Region, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  return RecordClipRegion(Region, Mode);
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPGraphics& Other, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  // Device pixels back to world coordinates through the inverse of world, page unit and
  // the half-pixel offset (as the TGPGraphics part maps them).
  TGPMatrix World;
  GetTransform(World);
  double U = GetPageScale();
  switch (GetPageUnit()) {
    case UnitPoint:
      U *= 96.0 / 72;
      break;
    case UnitInch:
      U *= 96.0;
      break;
    case UnitDocument:
      U *= 96.0 / 300;
      break;
    case UnitMillimeter:
      U *= 96.0 / 25.4;
      break;
    default:
      break;
  }
  bool Half = GetPixelOffsetMode() == PixelOffsetModeHighQuality ||
              GetPixelOffsetMode() == PixelOffsetModeHalf;
  TGPMatrix Device = World;
  Device.Multiply(TGPMatrix(float(U), 0, 0, float(U), Half ? 0.0f : 0.5f, Half ? 0.0f : 0.5f),
                  MatrixOrderAppend);
  if (Device.Invert() != Ok) return InvalidParameter;
  TGPGraphicsPath P(FillModeWinding);
  for (const TRect& R : Other.DeviceClip().Rects()) {
    TGPPointF Q[4] = {{float(R.Left), float(R.Top)},
                      {float(R.Right), float(R.Top)},
                      {float(R.Right), float(R.Bottom)},
                      {float(R.Left), float(R.Bottom)}};
    Device.TransformPoints(Q, 4);
    P.AddPolygon(Q, 4);
  }
  TGPRegion Region(P);
  if (P.GetPointCount() == 0) Region.MakeEmpty();
  return RecordClipRegion(Region, Mode);
}

void TGPMetafileGraphics::GdiFont(const TGPFont& Font, const TGPBrush& Brush) {
  TFont& F = FCanvas->Font();
  F.SetName(Font.GetFamily().GetFamilyName());
  F.SetHeight(-std::max(1, Gdi(FontEmInWorld(Font))));
  TFontStyles Style = 0;
  if (Font.GetStyle() & FontStyleBold) Style |= fsBold;
  if (Font.GetStyle() & FontStyleItalic) Style |= fsItalic;
  if (Font.GetStyle() & FontStyleUnderline) Style |= fsUnderline;
  if (Font.GetStyle() & FontStyleStrikeout) Style |= fsStrikeOut;
  F.SetStyle(Style);
  F.SetOrientation(0);
  F.SetColor(GdiBrushColor(Brush));
  FCanvas->SetBkMode(TRANSPARENT);
}

TGPStatus TGPMetafileGraphics::DrawString(const std::u16string& Text, const TGPFont& Font,
                                          const TGPRectF& Layout, const TGPStringFormat*,
                                          const TGPBrush& Brush) {
  if (FClosed) return WrongState;
  if (!(FontEmInWorld(Font) > 0) || !std::isfinite(Layout.X) || !std::isfinite(Layout.Y))
    return InvalidParameter;
  if (Text.empty()) return Ok;
  std::u16string_view Part(Text);
  uint8_t FontId = FontObject(Font);
  uint8_t FormatId = NextId();
  WriteObject(FormatId, ObjectTypeStringFormat, StringFormatData());
  BeginWithBrush(EmfPlusDrawString, FontId, Brush);
  FPlus.U32(FormatId);
  FPlus.U32(uint32_t(Part.size()));
  PutRect(FPlus, Layout);
  for (char16_t C : Part) FPlus.U16(C);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiFont(Font, Brush);
    FCanvas->SetTextAlign(TA_TOP | TA_LEFT);
    int32_t Style = Font.GetStyle() & FontStyleBoldItalic;
    const TGPFontFamily& Family = Font.GetFamily();
    float Em = FontEmInWorld(Font);
    float Line = Family.GetEmHeight(Style)
                     ? Em * Family.GetLineSpacing(Style) / Family.GetEmHeight(Style)
                     : Em;
    size_t Start = 0;
    for (int32_t LineNo = 0; Start <= Part.size(); ++LineNo) {
      size_t Stop = Part.find(u'\n', Start);
      if (Stop == std::u16string_view::npos) Stop = Part.size();
      if (Stop > Start)
        FCanvas->ExtTextOut(Gdi(Layout.X), Gdi(Layout.Y + LineNo * Line), 0, nullptr,
                            Part.data() + Start, int32_t(Stop - Start), nullptr);
      Start = Stop + 1;
    }
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::DrawDriverString(const uint16_t* Text, int32_t Length,
                                                const TGPFont& Font, const TGPBrush& Brush,
                                                const TGPPointF* Positions, int32_t Flags,
                                                const TGPMatrix* Matrix) {
  if (FClosed) return WrongState;
  if (!Text || !Positions || Length < 0) return InvalidParameter;
  if (Matrix && !Matrix->IsInvertible()) return InvalidParameter;
  if (!(FontEmInWorld(Font) > 0)) return InvalidParameter;
  if (Length == 0) return Ok;
  uint8_t FontId = FontObject(Font);
  BeginWithBrush(EmfPlusDrawDriverString, FontId, Brush);
  FPlus.U32(uint32_t(Flags));
  FPlus.U32(Matrix ? 1 : 0);
  FPlus.U32(uint32_t(Length));
  for (int32_t I = 0; I < Length; ++I) FPlus.U16(Text[I]);
  // With realized advances only the first position counts; all are written.
  for (int32_t I = 0; I < Length; ++I) {
    FPlus.F32(Positions[I].X);
    FPlus.F32(Positions[I].Y);
  }
  if (Matrix) PutMatrix(FPlus, *Matrix);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiFont(Font, Brush);
    FCanvas->SetTextAlign(TA_BASELINE | TA_LEFT);
    if (Matrix) GdiWorld(Matrix);
    uint32_t Options = (Flags & DriverStringOptionsCmapLookup) ? 0u : uint32_t(ETO_GLYPH_INDEX);
    const char16_t* Chars = reinterpret_cast<const char16_t*>(Text);
    if (Flags & DriverStringOptionsRealizedAdvance) {
      FCanvas->ExtTextOut(Gdi(Positions[0].X), Gdi(Positions[0].Y), Options, nullptr, Chars, Length,
                          nullptr);
    } else {
      for (int32_t I = 0; I < Length; ++I)
        FCanvas->ExtTextOut(Gdi(Positions[I].X), Gdi(Positions[I].Y), Options, nullptr, Chars + I,
                            1, nullptr);
    }
    if (Matrix) GdiWorld();
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetTransform(const TGPMatrix& M) {
  TGPGraphics::SetTransform(M);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::ResetTransform() {
  TGPGraphics::ResetTransform();
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::MultiplyTransform(const TGPMatrix& M, TGPMatrixOrder Order) {
  TGPGraphics::MultiplyTransform(M, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::TranslateTransform(float X, float Y, TGPMatrixOrder Order) {
  TGPGraphics::TranslateTransform(X, Y, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::ScaleTransform(float X, float Y, TGPMatrixOrder Order) {
  TGPGraphics::ScaleTransform(X, Y, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::RotateTransform(float Angle, TGPMatrixOrder Order) {
  TGPGraphics::RotateTransform(Angle, Order);
  RecordWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPRectF& R, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  if (TGPStatus St = TGPGraphics::SetClip(R, Mode); St != Ok) return St;
  Begin(EmfPlusSetClipRect, uint16_t(uint32_t(Mode) << 8));
  PutRect(FPlus, R);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    TGPGraphicsPath P;
    P.AddRectangle(R);
    GdiPath(P);
    FCanvas->SelectClipPath(Mode == CombineModeReplace     ? RGN_COPY
                            : Mode == CombineModeIntersect ? RGN_AND
                            : Mode == CombineModeUnion     ? RGN_OR
                            : Mode == CombineModeXor       ? RGN_XOR
                                                           : RGN_DIFF);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetClip(const TGPGraphicsPath& Path, TGPCombineMode Mode) {
  if (FClosed) return WrongState;
  if (TGPStatus St = TGPGraphics::SetClip(Path, Mode); St != Ok) return St;
  uint8_t Id = NextId();
  WritePathObject(Id, Path);
  Begin(EmfPlusSetClipPath, uint16_t(Id | (uint32_t(Mode) << 8)));
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    GdiPath(Path);
    FCanvas->SelectClipPath(Mode == CombineModeReplace     ? RGN_COPY
                            : Mode == CombineModeIntersect ? RGN_AND
                            : Mode == CombineModeUnion     ? RGN_OR
                            : Mode == CombineModeXor       ? RGN_XOR
                                                           : RGN_DIFF);
  }
  return Ok;
}

TGPStatus TGPMetafileGraphics::ResetClip() {
  if (FClosed) return WrongState;
  TGPGraphics::ResetClip();
  Begin(EmfPlusResetClip, 0);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->SelectClipRgn(nullptr);
  return Ok;
}

TGPGraphicsState TGPMetafileGraphics::Save() {
  TGPGraphicsState Token = TGPGraphics::Save();
  FSaved.push_back(Token);
  Begin(EmfPlusSave, 0);
  FPlus.U32(Token);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->SaveDC();
  return Token;
}

TGPStatus TGPMetafileGraphics::Restore(TGPGraphicsState State) {
  auto It = std::find(FSaved.begin(), FSaved.end(), State);
  if (It == FSaved.end()) return InvalidParameter;
  int32_t Depth = int32_t(It - FSaved.begin()) + 1;
  if (TGPStatus St = TGPGraphics::Restore(State); St != Ok) return St;
  FSaved.erase(It, FSaved.end());
  Begin(EmfPlusRestore, 0);
  FPlus.U32(State);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) FCanvas->RestoreDC(Depth);
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetSmoothingMode(TGPSmoothingMode V) {
  TGPGraphics::SetSmoothingMode(V);
  bool AntiAlias = V == SmoothingModeAntiAlias || V == SmoothingModeAntiAlias8x8 || V == SmoothingModeHighQuality;
  Begin(EmfPlusSetAntiAliasMode, uint16_t((AntiAlias ? 1 : 0) | (uint32_t(V) << 1)));
  End();
  Flush();
  return Ok;
}

void TGPMetafileGraphics::ModeRecord(uint16_t Type, uint32_t Value) {
  if (FClosed) return;
  Begin(Type, uint16_t(Value & 0xFF));
  End();
  Flush();
}

TGPStatus TGPMetafileGraphics::SetInterpolationMode(TGPInterpolationMode V) {
  TGPGraphics::SetInterpolationMode(V);
  ModeRecord(EmfPlusSetInterpolationMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetPixelOffsetMode(TGPPixelOffsetMode V) {
  TGPGraphics::SetPixelOffsetMode(V);
  ModeRecord(EmfPlusSetPixelOffsetMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetCompositingMode(TGPCompositingMode V) {
  TGPGraphics::SetCompositingMode(V);
  ModeRecord(EmfPlusSetCompositingMode, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetTextRenderingHint(TGPTextRenderingHint V) {
  TGPGraphics::SetTextRenderingHint(V);
  ModeRecord(EmfPlusSetTextRenderingHint, uint32_t(V));
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetPageUnit(TGPUnit V) {
  if (TGPStatus St = TGPGraphics::SetPageUnit(V); St != Ok) return St;
  Begin(EmfPlusSetPageTransform, uint16_t(V));
  FPlus.F32(GetPageScale());
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
  return Ok;
}

TGPStatus TGPMetafileGraphics::SetPageScale(float V) {
  if (TGPStatus St = TGPGraphics::SetPageScale(V); St != Ok) return St;
  Begin(EmfPlusSetPageTransform, uint16_t(GetPageUnit()));
  FPlus.F32(GetPageScale());
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) GdiWorld();
  return Ok;
}

}  // namespace vellumo
