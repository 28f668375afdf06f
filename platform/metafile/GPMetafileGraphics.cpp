#include "platform/metafile/GPMetafileGraphics.h"

#include <algorithm>
#include <cmath>

#include "platform/codecs/PngImage.h"
#include "platform/metafile/EmfPlusFormat.h"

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

TGPRectF BoundsOf(const TGPGraphicsPath& P) {
  TGPRectF B;
  P.GetBounds(B);
  return B;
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
  WriteObject(Id, ObjectTypePath, W.Buffer());
}

void TGPMetafileGraphics::WriteBrushData(const TGPBrush& Brush, const TGPRectF& Bounds) {
  (void)Bounds;
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
    FPlus.U32(EmfPlusGraphicsVersion);
    FPlus.U32(BrushTypeSolidColor);
    FPlus.U32(S->GetColor());
    return;
  }
  FPlus.U32(EmfPlusGraphicsVersion);
  FPlus.U32(BrushTypeSolidColor);
  FPlus.U32(0xFF808080u);
}

bool TGPMetafileGraphics::BrushRef(const TGPBrush& Brush, const TGPRectF& Bounds, uint32_t& Value) {
  if (auto* S = dynamic_cast<const TGPSolidBrush*>(&Brush)) {
    Value = S->GetColor();
    return true;
  }
  if (auto* L = dynamic_cast<const TGPLinearGradientBrush*>(&Brush)) {
    TGPColor C[2];
    L->GetLinearColors(C);
    uint8_t Id = NextId();
    TEmfWriter W;
    W.U32(EmfPlusGraphicsVersion);
    W.U32(BrushTypeLinearGradient);
    W.U32(0);
    W.I32(L->GetWrapMode());
    W.F32(Bounds.X);
    W.F32(Bounds.Y);
    W.F32(std::max(Bounds.Width, 1e-3f));
    W.F32(std::max(Bounds.Height, 1e-3f));
    W.U32(C[0]);
    W.U32(C[1]);
    W.U32(0);
    W.U32(0);
    WriteObject(Id, ObjectTypeBrush, W.Buffer());
    Value = Id;
    return false;
  }
  Value = 0xFF808080u;
  return true;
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

void TGPMetafileGraphics::GdiWorld() {
  TGPMatrix World;
  GetTransform(World);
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
  uint32_t B = 0;
  bool Solid = BrushRef(Brush, BoundsOf(Path), B);
  Begin(EmfPlusFillPath, uint16_t(PathId | (Solid ? 0x8000 : 0)));
  FPlus.U32(B);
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

TGPStatus TGPMetafileGraphics::DrawBezier(const TGPPen& Pen, const TGPPointF& P1, const TGPPointF& P2,
                                          const TGPPointF& P3, const TGPPointF& P4) {
  TGPGraphicsPath P;
  P.AddBezier(P1, P2, P3, P4);
  return DrawPath(Pen, P);
}

TGPStatus TGPMetafileGraphics::FillPolygon(const TGPBrush& Brush, const TGPPointF* Points, int32_t Count,
                                           TGPFillMode FillMode) {
  if (!Points || Count < 3) return InvalidParameter;
  TGPGraphicsPath P(FillMode);
  P.AddPolygon(Points, Count);
  return FillPath(Brush, P);
}

TGPStatus TGPMetafileGraphics::DrawPolygon(const TGPPen& Pen, const TGPPointF* Points, int32_t Count) {
  if (!Points || Count < 2) return InvalidParameter;
  TGPGraphicsPath P;
  P.AddPolygon(Points, Count);
  return DrawPath(Pen, P);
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
  D.U32(EmfPlusGraphicsVersion);
  D.U32(1);  // bitmap
  D.I32(W);
  D.I32(H);
  // The pixels as a PNG stream (the compressed form keeps files small and is what other
  // readers expect).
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
  WriteObject(Id, ObjectTypeImage, D.Buffer());
  Begin(EmfPlusDrawImage, Id);
  FPlus.U32(0);  // no image attributes
  FPlus.I32(UnitPixel);
  PutRect(FPlus, TGPRectF{SX, SY, SW, SH});
  PutRect(FPlus, Dest);
  End();
  Flush();
  if (FType == EmfTypeEmfPlusDual) {
    TBitmap B(W, H, pf24bit);
    for (int32_t Y = 0; Y < H; ++Y)
      for (int32_t X = 0; X < W; ++X) {
        TGPColor C = 0;
        Image.GetPixel(X, Y, C);
        B.SetPixel(X, Y, GdiColor(C));
      }
    FCanvas->StretchBlt(Gdi(Dest.X), Gdi(Dest.Y), Gdi(Dest.Width), Gdi(Dest.Height), &B, int32_t(SX), int32_t(SY),
                        int32_t(SW), int32_t(SH), cmSrcCopy);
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
