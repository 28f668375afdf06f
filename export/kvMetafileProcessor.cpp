#include "export/kvMetafileProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

#include "platform/codecs/PictureLoader.h"
#include "platform/fonts/Fonts.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace {

constexpr uint32_t SRCINVERT = 0x00660046, SRCAND = 0x008800C6;
constexpr int32_t MaxCoordinate = 1 << 22;
constexpr uint32_t MaxPoints = 1 << 20;

double Clamp(double V) { return std::clamp<double>(V, -MaxCoordinate, MaxCoordinate); }

TPenStyle PenStyleOf(uint32_t Style, TPenStyle Default) {
  static const TPenStyle Styles[] = {psSolid,      psDash,  psDot,        psDashDot,
                                     psDashDotDot, psClear, psInsideFrame};
  return Style <= 6 ? Styles[Style] : Default;
}

// The world transform that applies A first and then B.
TXForm Combine(const TXForm& A, const TXForm& B) { return CombineTransform(A, B); }

// A BMP file of a record's device-independent bitmap, its header of CbBmi bytes and its
// pixels of CbBits bytes (both checked to lie in the record), read from the start.
void WriteBmpFile(TMemoryStream& M, const uint8_t* Bmi, uint32_t CbBmi, const uint8_t* Bits,
                  uint32_t CbBits) {
  uint32_t FileSize = 14 + CbBmi + CbBits;
  uint8_t Head[14] = {'B', 'M'};
  std::memcpy(Head + 2, &FileSize, 4);
  uint32_t BitsAt = 14 + CbBmi;
  std::memcpy(Head + 10, &BitsAt, 4);
  M.WriteBuffer(Head, 14);
  M.WriteBuffer(Bmi, CbBmi);
  M.WriteBuffer(Bits, CbBits);
  M.SetPosition(0);
}

// The part of B inside the source rectangle (clamped to the bitmap), or null when none
// of it is inside.
std::unique_ptr<TBitmap> CutSource(std::unique_ptr<TBitmap> B, int32_t X, int32_t Y, int32_t W,
                                   int32_t H) {
  const int32_t BW = B->GetWidth(), BH = B->GetHeight();
  const int64_t L = std::clamp<int64_t>(X, 0, BW), T = std::clamp<int64_t>(Y, 0, BH);
  const int64_t R = std::clamp<int64_t>(int64_t(X) + std::abs(int64_t(W)), 0, BW);
  const int64_t Bm = std::clamp<int64_t>(int64_t(Y) + std::abs(int64_t(H)), 0, BH);
  if (R <= L || Bm <= T) return nullptr;
  if (L == 0 && T == 0 && R == BW && Bm == BH) return B;
  if (B->GetPixelFormat() != pf32bit) B->SetPixelFormat(pf24bit);
  const int Bpp = B->GetPixelFormat() == pf32bit ? 4 : 3;
  auto Part = std::make_unique<TBitmap>(int(R - L), int(Bm - T), B->GetPixelFormat());
  for (int64_t Row = T; Row < Bm; ++Row)
    std::memcpy(Part->ScanLine(int(Row - T)), B->ScanLine(int(Row)) + size_t(L) * Bpp,
                size_t(R - L) * Bpp);
  return Part;
}

// A 32-bit copy of B whose pixels for which Clear answers true are transparent.
std::unique_ptr<TBitmap> WithClearPixels(const TBitmap& B,
                                         const std::function<bool(const uint8_t*)>& Clear) {
  TBitmap Rgb;
  Rgb.Assign(B);
  Rgb.SetPixelFormat(pf24bit);
  auto Out = std::make_unique<TBitmap>(B.GetWidth(), B.GetHeight(), pf32bit);
  for (int Y = 0; Y < B.GetHeight(); ++Y) {
    const uint8_t* S = Rgb.ScanLine(Y);
    uint8_t* D = Out->ScanLine(Y);
    for (int X = 0; X < B.GetWidth(); ++X, S += 3, D += 4) {
      D[0] = S[0];
      D[1] = S[1];
      D[2] = S[2];
      D[3] = Clear(S) ? 0 : 255;
    }
  }
  return Out;
}

bool IsBlackPixel(const uint8_t* P) { return P[0] == 0 && P[1] == 0 && P[2] == 0; }
bool IsWhitePixel(const uint8_t* P) { return P[0] == 255 && P[1] == 255 && P[2] == 255; }

// What a run of raster-operation blits leaves on a white page: each source stretched over
// the first one's size and combined with what the earlier ones left.
std::unique_ptr<TBitmap> ComposeOnWhite(const std::vector<std::shared_ptr<TBitmap>>& Sources,
                                        const std::vector<uint32_t>& Rops) {
  const int W = Sources.front()->GetWidth(), H = Sources.front()->GetHeight();
  auto C = std::make_unique<TBitmap>(W, H, pf24bit);
  for (int Y = 0; Y < H; ++Y) std::memset(C->ScanLine(Y), 0xFF, size_t(W) * 3);
  for (size_t I = 0; I < Sources.size(); ++I) {
    TBitmap& S = *Sources[I];
    C->Canvas().StretchBlt(0, 0, W, H, &S, 0, 0, S.GetWidth(), S.GetHeight(), Rops[I]);
  }
  return C;
}

constexpr uint32_t SRCPAINT = 0x00EE0086, BLACKNESS = 0x42, WHITENESS = 0x00FF0062;
// Blits that hold more steps than this at one place start again from the last.
constexpr size_t MaxBlitSteps = 16;
// A pattern fill of more tiles than this places blocks of tiles: each at least this many
// pixels along an axis it repeats on (where the area is that large), at most this many
// pixels in all. A fill that would still take more blocks than that (a background as large
// as the page, drawn on every page) takes blocks of the larger span.
constexpr int64_t MaxPlainPatternTiles = 64;
constexpr int32_t MinPatternSpan = 128;
constexpr int32_t LargePatternSpan = 512;
constexpr int64_t MaxPatternBlockPixels = 1 << 20;
// A fill that blocks of the larger span still cover with more placements than this (a
// background across a page hundreds of thousands of pixels wide, drawn on every page) takes
// blocks of the wide spans, each used only where the area is at least that long along its
// axis, so that a picture has only these few block sizes however the areas vary, and the
// placements a page fall to a few hundred. Such a block holds at most MaxWidePatternBlockPixels,
// and is taken only where pictures are reused (one block for every page).
constexpr int64_t MaxPatternPlacements = 256;
constexpr int32_t WidePatternSpans[] = {2048, 8192};
constexpr int64_t MaxWidePatternBlockPixels = 1 << 24;
// The record pictures' tag of a block of pattern tiles (no record type).
constexpr uint32_t PatternBlockTag = 0x7054696C;

// A pattern brush's picture of plain 24- or 32-bit rows (BI_RGB, no colour table), as the
// picture reader makes it from the same bytes, its rows copied straight from the record; null
// for every other picture, which goes through the reader. A background drawn on every page
// makes its brush anew on each: a tall, thin picture is thousands of rows each time.
std::shared_ptr<TBitmap> PlainBrushDib(const uint8_t* Bmi, uint32_t CbBmi, const uint8_t* Bits,
                                       uint32_t CbBits) {
  if (CbBmi < 40) return nullptr;
  auto U32 = [&](size_t At) {
    return uint32_t(Bmi[At]) | uint32_t(Bmi[At + 1]) << 8 | uint32_t(Bmi[At + 2]) << 16 |
           uint32_t(Bmi[At + 3]) << 24;
  };
  const uint32_t HeaderSize = U32(0), Compression = U32(16), ClrUsed = U32(32);
  const int32_t Width = int32_t(U32(4)), Height = int32_t(U32(8));
  const uint16_t Planes = uint16_t(Bmi[12] | Bmi[13] << 8), BitCount = uint16_t(Bmi[14] | Bmi[15] << 8);
  if (HeaderSize != 40 || CbBmi != 40 || Compression != 0 || ClrUsed != 0 || Planes != 1 ||
      (BitCount != 24 && BitCount != 32) || Width <= 0 || Height == 0 || Height == INT32_MIN)
    return nullptr;
  const int32_t Rows = Height < 0 ? -Height : Height;
  const uint64_t Stride = (uint64_t(Width) * BitCount + 31) / 32 * 4;
  if (Stride * uint64_t(Rows) > CbBits || uint64_t(Width) * uint64_t(Rows) > (uint64_t(1) << 28))
    return nullptr;
  auto B = std::make_shared<TBitmap>(Width, Rows, BitCount == 32 ? pf32bit : pf24bit);
  const size_t Step = size_t(B->BytesPerScanLine()), Take = std::min<size_t>(size_t(Stride), Step);
  uint8_t* Top = B->ScanLine(0);  // the rows lie Step apart from it
  for (int32_t Y = 0; Y < Rows; ++Y)
    std::memcpy(Top + Step * size_t(Height < 0 ? Y : Rows - 1 - Y), Bits + size_t(Stride) * size_t(Y), Take);
  return B;
}

// Whether a 32-bit picture has a pixel that is not opaque (its fourth byte, the alpha an
// image resource keeps, below 255).
bool HasClearPixels(const TBitmap& B) {
  if (B.GetPixelFormat() != pf32bit) return false;
  // The rows lie BytesPerScanLine apart from the top one.
  const uint8_t* Top = B.GetHeight() > 0 ? B.ScanLine(0) : nullptr;
  for (int32_t Y = 0; Y < B.GetHeight(); ++Y) {
    const uint8_t* Row = Top + size_t(Y) * size_t(B.BytesPerScanLine());
    for (int32_t X = 0; X < B.GetWidth(); ++X)
      if (Row[size_t(X) * 4 + 3] != 255) return true;
  }
  return false;
}

}  // namespace

TColor SanitizeColor(uint32_t C) { return C >= 0x1000000 ? clBlack : static_cast<TColor>(C); }

char16_t NormalizeQuoteChar(char16_t C) {
  switch (C) {
    case 0x02B9:
    case 0x02BC:
    case 0x02C8:
    case 0x0301:
    case 0x2032:
    case 0xA78C:
      return 0x0027;
    case 0x066D:
      return 0x002A;
    default:
      return C;
  }
}

TkvMetafileProcessor::TkvMetafileProcessor(TkvCustomDocumentEngine& Engine)
    : Options(Engine.MetafileOptions), FEngine(Engine) {
  uint32_t Caps = Engine.Capabilities();
  FProcessText = (Engine.ItemsToRender & irText) && (Caps & ckText);
  FProcessImage = (Engine.ItemsToRender & irImage) && (Caps & ckImage);
  FProcessShape = (Engine.ItemsToRender & irShape) && (Caps & ckShape);
  S.Font.Font.SetName("Arial");
  S.Font.Font.SetColor(clBlack);
}

TkvMetafileProcessor::~TkvMetafileProcessor() = default;

void TkvMetafileProcessor::Execute(const TMetafile& Metafile, double StartX, double StartY) {
  FStartX = StartX;
  FStartY = StartY;
  Metafile.EnumRecords([this](const TEmfRecord& R) {
    if (!PlayRecord(R)) ++FSkipped;
    return true;
  });
  FlushHeldMask();
  FBlitSteps.clear();
  FLastBlit = nullptr;
  FLazyBlit = TEmfRecord();
  FinishBands();
  FPlusPlayer.reset();
  FPlusGraphics.reset();
  FBandItem = nullptr;
}

TkvPoint TkvMetafileProcessor::MapPoint(double X, double Y) const {
  const TXForm& F = S.XForm;
  double XP = X * F.eM11 + Y * F.eM21 + F.eDx;
  double YP = X * F.eM12 + Y * F.eM22 + F.eDy;
  double M = 1, N = 1;
  if (S.MapMode >= MM_LOMETRIC && S.MapMode <= MM_ANISOTROPIC) {
    M = S.MulX;
    N = S.MulY;
  }
  double DX =
      double(EngineScreenDPI) / (FEngine.InputXRes > 0 ? FEngine.InputXRes : EngineScreenDPI);
  double DY =
      double(EngineScreenDPI) / (FEngine.InputYRes > 0 ? FEngine.InputYRes : EngineScreenDPI);
  return TkvPoint{Clamp((XP - S.WinOrg.X) * M * DX + S.ViewOrg.X + FStartX),
                  Clamp((YP - S.WinOrg.Y) * N * DY + S.ViewOrg.Y + FStartY)};
}

TkvPoint TkvMetafileProcessor::MapExtent(double X, double Y) const {
  const TXForm& F = S.XForm;
  double XP = X * F.eM11 + Y * F.eM21;
  double YP = X * F.eM12 + Y * F.eM22;
  double M = 1, N = 1;
  if (S.MapMode >= MM_LOMETRIC && S.MapMode <= MM_ANISOTROPIC) {
    M = S.MulX;
    N = S.MulY;
  }
  double DX =
      double(EngineScreenDPI) / (FEngine.InputXRes > 0 ? FEngine.InputXRes : EngineScreenDPI);
  double DY =
      double(EngineScreenDPI) / (FEngine.InputYRes > 0 ? FEngine.InputYRes : EngineScreenDPI);
  return TkvPoint{Clamp(XP * M * DX), Clamp(YP * N * DY)};
}

// A pen width or font height through the whole mapping (its length along x).
double TkvMetafileProcessor::ScaleLength(double Length) const {
  TkvPoint P = MapExtent(Length, 0);
  return std::hypot(P.X, P.Y);
}

void TkvMetafileProcessor::UpdateMapModeScale() {
  if (S.MapMode != MM_ISOTROPIC && S.MapMode != MM_ANISOTROPIC) return;
  if (S.WinExt.cx != 0) S.MulX = double(S.ViewExt.cx) / S.WinExt.cx;
  if (S.WinExt.cy != 0) S.MulY = double(S.ViewExt.cy) / S.WinExt.cy;
  if (S.MapMode == MM_ISOTROPIC) {
    // Isotropic mapping keeps one scale on both axes (the smaller), keeping the signs.
    double A = std::min(std::fabs(S.MulX), std::fabs(S.MulY));
    S.MulX = std::copysign(A, S.MulX);
    S.MulY = std::copysign(A, S.MulY);
  }
}

void TkvMetafileProcessor::AddItem(std::unique_ptr<TkvDocumentItem> Item) {
  FEngine.AddItem(std::move(Item));
}

void TkvMetafileProcessor::AddShape(TkvShapeType Type, const TkvPoints& Points,
                                    bool UsePenAndBrush) {
  auto Sh = std::make_unique<TkvShapeItem>();
  Sh->ShapeType = Type;
  Sh->Points = Points;
  if (UsePenAndBrush) {
    Sh->Pen = S.Pen;
    Sh->FinePenWidth = S.FinePenWidth;
    Sh->Brush = S.Brush;
    Sh->PenJoinStyle = S.Join;
    Sh->PenCapStyle = S.Cap;
  }
  const bool Closed = Type != stLine && Type != stPolyLine && Type != stArc && Type != stPolyBezier;
  Sh->LineArtSettings = ShapeArt(UsePenAndBrush && Closed && S.Brush.GetStyle() != bsClear);
  AddItem(std::move(Sh));
}

TkvLineArtSettings TkvMetafileProcessor::ShapeArt(bool Filled) {
  TkvLineArtSettings A = FEngine.LineArtSettings;
  if (Filled && FPlusFillOpacity < 100) {
    A.Opacity = A.Opacity * FPlusFillOpacity / 100;
    FPlusFillOpacity = 100;
  }
  return A;
}

void TkvMetafileProcessor::PlayComment(const TEmfRecord& R) {
  // Record header (8), data size (4), then "EMF+" and the EMF+ records, each with its type,
  // flags, size and data size (12 bytes) before its data.
  if (R.Size < 16 || std::memcmp(R.Data + 12, "EMF+", 4) != 0) return;
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8);
  const uint32_t Cb = Rd.U32();
  if (Cb < 4 || Cb > R.Size - 12) return;
  size_t At = 16;
  while (At + 12 <= R.Size) {
    Rd.Seek(At);
    const uint32_t Type = Rd.U16(), Flags = Rd.U16(), Size = Rd.U32(), DataSize = Rd.U32();
    if (Size < 12 || Size > R.Size - At) break;
    if (Type == 0x4001) FPlusOnly = !(Flags & EmfPlusHeaderDual);  // the EMF+ header
    // FillRects, FillPolygon, FillEllipse, FillPie, FillRegion, FillPath, FillClosedCurve
    // with a solid colour (flag S) carry the colour as their first four bytes, ARGB.
    const bool Fill = Type == 0x400A || Type == 0x400C || Type == 0x400E || Type == 0x4010 ||
                      Type == 0x4013 || Type == 0x4014 || Type == 0x4016;
    if (Fill) {
      FPlusFillOpacity = 100;
      if ((Flags & 0x8000) && DataSize >= 4 && Size >= 16) {
        const uint32_t Alpha = Rd.U32() >> 24;
        if (Alpha < 255) FPlusFillOpacity = int32_t((Alpha * 100 + 127) / 255);
      }
    } else if (Type == 0x4004) {  // GetDC: the GDI records that follow are drawn as they are
      FPlusFillOpacity = 100;
    }
    At += Size;
  }
  if (!FPlusOnly) return;
  FPlusFillOpacity = 100;
  if (!FPlusPlayer) {
    // EMF+ device pixels to internal units, as the GDI records' device units go.
    const double KX =
        double(EngineScreenDPI) / (FEngine.InputXRes > 0 ? FEngine.InputXRes : EngineScreenDPI);
    const double KY =
        double(EngineScreenDPI) / (FEngine.InputYRes > 0 ? FEngine.InputYRes : EngineScreenDPI);
    FPlusScratch = std::make_unique<TBitmap>(1, 1, pf32bit);
    FPlusGraphics = std::make_unique<TkvPlusItemGraphics>(
        FEngine, *FPlusScratch, KX, KY, FStartX, FStartY,
        [this](std::unique_ptr<TkvDocumentItem> Item) {
          if (FProcessShape) AddItem(std::move(Item));
        },
        [this](std::unique_ptr<TBitmap> Picture, int32_t Known, const TkvRect& Place) {
          if (!FProcessImage) return -1;
          // A resource stored before (the same picture drawn again) is placed anew.
          if (!Picture) {
            if (Known >= 0) AddGraphicAt(Known, Place);
            return Known;
          }
          TkvGraphicPtr G = TkvGraphic::AdoptBitmap(std::move(Picture));
          G->CopyMode = cmSrcCopy;
          const int32_t Index = FEngine.AddGraphicResource(G);
          AddGraphicAt(Index, Place);
          return Index;
        });
    FPlusPlayer = std::make_unique<TEmfPlusPlayer>(*FPlusGraphics);
    FPlusPlayer->SetPlacement(TXForm(), nullptr);
    // Pictures are decoded through the engine's cache: once for the whole document.
    FPlusPlayer->SetPictures(&FEngine.PlusPictures());
  }
  FPlusPlayer->Play(R.Data + 16, Cb - 4);
}

bool TkvMetafileProcessor::ReadPoints(const TEmfRecord& R, size_t Offset, uint32_t Count,
                                      bool Small, TkvPoints& Out) {
  size_t Each = Small ? 4 : 8;
  if (Count > MaxPoints || Offset > R.Size || (R.Size - Offset) / Each < Count) return false;
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(Offset);
  Out.reserve(Out.size() + Count);
  for (uint32_t I = 0; I < Count; ++I) {
    double X = Small ? Rd.I16() : Rd.I32();
    double Y = Small ? Rd.I16() : Rd.I32();
    Out.push_back(MapPoint(X, Y));
  }
  return Rd.Ok();
}

void TkvMetafileProcessor::CreateObject(uint32_t Index, TGDIObj Obj) {
  if (Index == 0 || Index >= 65536) return;  // index 0 is the metafile itself
  FLastCreatedBrush = Obj.Brush;
  FGDIOBJList[Index] = std::move(Obj);
}

void TkvMetafileProcessor::SelectStock(uint32_t K) {
  // Brushes 0 to 5 (white, light grey, grey, dark grey, black, hollow) and 18 (the DC brush,
  // white); pens 6 to 8 (white, black, none) and 19 (the DC pen, black); fonts 10 to 14 and 16.
  static constexpr TColor kBrushColours[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0};
  if (K <= 5 || K == 18) {
    S.Brush = TBrush();
    if (K == 5)
      S.Brush.SetStyle(bsClear);
    else if (K >= 1 && K <= 4)
      S.Brush.SetColor(kBrushColours[K]);
    S.BrushBitmap.reset();
    S.BrushClear = false;
  } else if ((K >= 6 && K <= 8) || K == 19) {
    S.Pen = TPen();
    S.FinePenWidth = 0;
    if (K == 6) S.Pen.SetColor(0xFFFFFF);
    if (K == 7) S.Pen.SetColor(0);
    if (K == 8) S.Pen.SetStyle(psClear);
  } else if ((K >= 10 && K <= 14) || K == 16) {
    S.Font = TkvEMFFontState();
    S.Font.Font.SetName("Arial");
  }
}

void TkvMetafileProcessor::SelectObject(uint32_t Index) {
  if (Index & 0x80000000u) {
    SelectStock(Index & 0x7FFFFFFF);
    return;
  }
  auto It = FGDIOBJList.find(Index);
  if (It == FGDIOBJList.end()) return;
  const TGDIObj& O = It->second;
  switch (O.Type) {
    case TGDIObj::goPen:
      S.Pen = O.Pen;
      S.FinePenWidth = O.FinePenWidth;
      S.Join = O.Join;
      S.Cap = O.Cap;
      break;
    case TGDIObj::goBrush:
      S.Brush = O.Brush;
      S.BrushBitmap = O.BrushBitmap;
      S.BrushClear = O.BrushClear;
      break;
    case TGDIObj::goFont:
      S.Font = O.Font;
      break;
    default:
      break;
  }
}

void TkvMetafileProcessor::SaveState() { FMetaState.push_back(S); }

void TkvMetafileProcessor::RestoreState(int32_t N) {
  int32_t Count = static_cast<int32_t>(FMetaState.size());
  if (Count > 0 && N != 0) {
    int32_t Index = N < 0 ? Count + N : N;
    if (Index >= 0 && Index < Count) {
      S = FMetaState[Index];
      FMetaState.resize(Index);
      UpdateMapModeScale();
    }
  }
  auto Clip = std::make_unique<TkvClipItem>();
  Clip->Restore = true;
  Clip->FromInsert = FClipRectangle;
  FClipRectangle = false;
  AddItem(std::move(Clip));
}

bool TkvMetafileProcessor::PlayRecord(const TEmfRecord& R) {
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8);
  auto Need = [&](size_t Bytes) { return R.Size >= 8 + Bytes; };
  switch (R.Type) {
    case EMR_POLYBEZIER:
    case EMR_POLYGON:
    case EMR_POLYLINE:
    case EMR_POLYBEZIER16:
    case EMR_POLYGON16:
    case EMR_POLYLINE16:
    case EMR_POLYBEZIERTO:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIERTO16:
    case EMR_POLYLINETO16: {
      bool Small = R.Type >= EMR_POLYBEZIER16;
      if (!Need(20)) return false;
      Rd.Skip(16);
      uint32_t Count = Rd.U32();
      bool To = R.Type == EMR_POLYBEZIERTO || R.Type == EMR_POLYLINETO ||
                R.Type == EMR_POLYBEZIERTO16 || R.Type == EMR_POLYLINETO16;
      TkvPoints P;
      if (To) P.push_back(MapPoint(FCurrentPathPoint.X, FCurrentPathPoint.Y));
      if (!ReadPoints(R, 28, Count, Small, P)) return false;
      bool Bezier = R.Type == EMR_POLYBEZIER || R.Type == EMR_POLYBEZIER16 ||
                    R.Type == EMR_POLYBEZIERTO || R.Type == EMR_POLYBEZIERTO16;
      bool Polygon = R.Type == EMR_POLYGON || R.Type == EMR_POLYGON16;
      if (To && Count > 0) {
        TEmfReader L(R.Data, R.Size);
        L.Seek(28 + size_t(Count - 1) * (Small ? 4 : 8));
        FCurrentPathPoint.X = Small ? L.I16() : L.I32();
        FCurrentPathPoint.Y = Small ? L.I16() : L.I32();
        FUpdatePathX = 0;
      }
      if (Bezier || FProcessShape)
        AddShape(Bezier ? stPolyBezier : Polygon ? stPolygon : stPolyLine, P);
      return true;
    }
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYGON16: {
      bool Small = R.Type == EMR_POLYPOLYLINE16 || R.Type == EMR_POLYPOLYGON16;
      if (!Need(24)) return false;
      Rd.Skip(16);
      uint32_t NPolys = Rd.U32(), Total = Rd.U32();
      if (NPolys > MaxPoints || (R.Size - 32) / 4 < NPolys) return false;
      std::vector<uint32_t> Counts(NPolys);
      uint64_t Sum = 0;
      for (auto& C : Counts) {
        C = Rd.U32();
        Sum += C;
      }
      if (Sum != Total) return false;
      TkvPoints P;
      if (!ReadPoints(R, 32 + size_t(NPolys) * 4, Total, Small, P)) return false;
      if (!FProcessShape) return true;
      if (R.Type == EMR_POLYPOLYGON || R.Type == EMR_POLYPOLYGON16) {
        auto PP = std::make_unique<TkvPolyPolygonItem>();
        PP->Counts.push_back(Total);
        PP->Counts.insert(PP->Counts.end(), Counts.begin(), Counts.end());
        PP->Points = std::move(P);
        PP->Pen = S.Pen;
        PP->FinePenWidth = S.FinePenWidth;
        PP->Brush = S.Brush;
        PP->LineArtSettings = ShapeArt(S.Brush.GetStyle() != bsClear);
        PP->FillAlternate = FPolyFillMode == 0 || FPolyFillMode == ALTERNATE;
        AddItem(std::move(PP));
      } else {
        auto PS = std::make_unique<TkvPolyShapeItem>();
        size_t At = 0;
        for (uint32_t C : Counts) {
          auto Sh = std::make_unique<TkvShapeItem>();
          Sh->ShapeType = stPolyLine;
          Sh->Points.assign(P.begin() + At, P.begin() + At + C);
          Sh->Pen = S.Pen;
          Sh->FinePenWidth = S.FinePenWidth;
          Sh->Brush = S.Brush;
          Sh->LineArtSettings = FEngine.LineArtSettings;
          At += C;
          PS->Shapes.push_back(std::move(Sh));
        }
        AddItem(std::move(PS));
      }
      return true;
    }
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16: {
      bool Small = R.Type == EMR_POLYDRAW16;
      if (!Need(20)) return false;
      Rd.Skip(16);
      uint32_t Count = Rd.U32();
      if (Count == 0) return true;
      TkvPoints P;
      if (!ReadPoints(R, 28, Count, Small, P)) return false;
      size_t TypesAt = 28 + size_t(Count) * (Small ? 4 : 8);
      if (TypesAt + Count > R.Size) return false;
      auto PD = std::make_unique<TkvPolyDrawItem>();
      PD->Points = std::move(P);
      PD->Types.assign(R.Data + TypesAt, R.Data + TypesAt + Count);
      PD->Pen = S.Pen;
      PD->FinePenWidth = S.FinePenWidth;
      PD->Brush = S.Brush;
      AddItem(std::move(PD));
      return true;
    }
    case EMR_SETWINDOWEXTEX:
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTEXTEX:
    case EMR_SETVIEWPORTORGEX:
    case EMR_MOVETOEX:
    case EMR_LINETO: {
      if (!Need(8)) return false;
      int32_t X = Rd.I32(), Y = Rd.I32();
      if (R.Type == EMR_SETWINDOWEXTEX) {
        S.WinExt = TSize{X, Y};
        UpdateMapModeScale();
      } else if (R.Type == EMR_SETWINDOWORGEX) {
        S.WinOrg = TPoint{X, Y};
      } else if (R.Type == EMR_SETVIEWPORTEXTEX) {
        S.ViewExt = TSize{X, Y};
        UpdateMapModeScale();
      } else if (R.Type == EMR_SETVIEWPORTORGEX) {
        S.ViewOrg = TPoint{X, Y};
      } else if (R.Type == EMR_MOVETOEX) {
        FCurrentPathPoint = TPoint{X, Y};
        FUpdatePathX = 0;
      } else {
        if (FProcessShape)
          AddShape(stLine, {MapPoint(FCurrentPathPoint.X, FCurrentPathPoint.Y), MapPoint(X, Y)});
        FCurrentPathPoint = TPoint{X, Y};
        FUpdatePathX = 0;
      }
      return true;
    }
    case EMR_EOF: {
      auto E = std::make_unique<TkvEOFItem>();
      E->Status = true;
      AddItem(std::move(E));
      return true;
    }
    case EMR_SETMAPMODE:
    case EMR_SETBKMODE:
    case EMR_SETPOLYFILLMODE:
    case EMR_SETROP2:
    case EMR_SETSTRETCHBLTMODE:
    case EMR_SETTEXTCOLOR:
    case EMR_SETBKCOLOR:
    case EMR_SETTEXTALIGN:
    case EMR_SAVEDC:
    case EMR_RESTOREDC:
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT: {
      if (R.Type != EMR_SAVEDC && !Need(4)) return false;
      uint32_t V = R.Type == EMR_SAVEDC ? 0 : Rd.U32();
      switch (R.Type) {
        case EMR_SETMAPMODE:
          S.MapMode = V;
          if (V == MM_TEXT) {
            S.WinOrg = S.ViewOrg = TPoint{};
            S.WinExt = S.ViewExt = TSize{1, 1};
            S.MulX = S.MulY = 1;
          } else if (V >= MM_LOMETRIC && V <= MM_TWIPS) {
            // The fixed modes: logical units of 0.1 mm, 0.01 mm, 0.01 inch, 0.001 inch and
            // 1/1440 inch on the reference screen, y upwards (taking them as pixels would
            // draw a page in tenths of a millimetre ten times too large and upside down).
            static const double kUnitsPerInch[] = {254, 2540, 100, 1000, 1440};
            const double U = kUnitsPerInch[V - MM_LOMETRIC];
            S.MulX = EngineScreenDPI / U;
            S.MulY = -EngineScreenDPI / U;
          } else {
            UpdateMapModeScale();
          }
          break;
        case EMR_SETBKMODE:
          S.BKMode = V & 0xFF;
          break;
        case EMR_SETPOLYFILLMODE:
          FPolyFillMode = V;
          break;
        case EMR_SETROP2:
          FROP2 = V;
          break;
        case EMR_SETSTRETCHBLTMODE:
          FStretchMode = V;
          break;
        case EMR_SETTEXTCOLOR:
          S.TextColor = SanitizeColor(V);
          break;
        case EMR_SETBKCOLOR:
          FBKColor = SanitizeColor(V);
          break;
        case EMR_SETTEXTALIGN:
          S.TextAlign = V;
          break;
        case EMR_SAVEDC:
          SaveState();
          break;
        case EMR_RESTOREDC:
          RestoreState(static_cast<int32_t>(V));
          break;
        case EMR_SELECTOBJECT:
          SelectObject(V);
          break;
        case EMR_DELETEOBJECT:
          if (FGDIOBJList.erase(V)) FLastCreatedBrush = TBrush();
          break;
      }
      return true;
    }
    case EMR_SELECTPALETTE:
      return true;
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      if (!Need(16)) return false;
      int32_t XN = Rd.I32(), XD = Rd.I32(), YN = Rd.I32(), YD = Rd.I32();
      TSize& E = R.Type == EMR_SCALEVIEWPORTEXTEX ? S.ViewExt : S.WinExt;
      if (XD != 0) E.cx = static_cast<int32_t>(int64_t(E.cx) * XN / XD);
      if (YD != 0) E.cy = static_cast<int32_t>(int64_t(E.cy) * YN / YD);
      UpdateMapModeScale();
      return true;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      if (!Need(R.Type == EMR_SETWORLDTRANSFORM ? 24 : 28)) return false;
      TXForm X;
      X.eM11 = Rd.F32();
      X.eM12 = Rd.F32();
      X.eM21 = Rd.F32();
      X.eM22 = Rd.F32();
      X.eDx = Rd.F32();
      X.eDy = Rd.F32();
      for (float F : {X.eM11, X.eM12, X.eM21, X.eM22, X.eDx, X.eDy})
        if (!std::isfinite(F) || std::fabs(F) > 1e7f) return false;
      if (R.Type == EMR_SETWORLDTRANSFORM) {
        S.XForm = X;
      } else {
        uint32_t Mode = Rd.U32();
        if (Mode == MWT_IDENTITY) {
          S.XForm = TXForm();
        } else if (Mode == MWT_LEFTMULTIPLY) {
          S.XForm = Combine(X, S.XForm);
        } else if (Mode == MWT_RIGHTMULTIPLY) {
          S.XForm = Combine(S.XForm, X);
        } else {
          S.XForm = X;
        }
      }
      return true;
    }
    case EMR_CREATEPEN: {
      if (!Need(20)) return false;
      uint32_t Index = Rd.U32(), Style = Rd.U32();
      int32_t W = Rd.I32();
      Rd.I32();
      uint32_t Color = Rd.U32();
      TGDIObj O;
      O.Type = TGDIObj::goPen;
      if (W == 0 && Options.KeepZeroPenWidth)
        O.Pen.SetWidth(0);
      else
        O.Pen.SetWidth(
            W == 0 ? 1 : std::max<int32_t>(1, static_cast<int32_t>(std::lround(ScaleLength(W)))));
      O.Pen.SetStyle(PenStyleOf(Style & 0xF, psSolid));
      O.Pen.SetColor(SanitizeColor(Color));
      CreateObject(Index, O);
      return true;
    }
    case EMR_EXTCREATEPEN: {
      if (!Need(36)) return false;
      uint32_t Index = Rd.U32();
      Rd.Skip(16);
      uint32_t Style = Rd.U32();
      uint32_t W = Rd.U32();
      Rd.U32();
      uint32_t Color = Rd.U32();
      TGDIObj O;
      O.Type = TGDIObj::goPen;
      if (W == 0 && Options.KeepZeroPenWidth) {
        O.Pen.SetWidth(0);
      } else {
        const bool Stated = W != 0 && W <= (1u << 20);
        if (!Stated) W = 1;
        const double Width = ScaleLength(W);
        O.Pen.SetWidth(std::max<int32_t>(1, static_cast<int32_t>(std::lround(Width))));
        // A geometric pen of a stated width has that width on the page: one narrower than the
        // internal unit keeps it instead of being widened to the unit (a fine border drawn on
        // a device far finer than the screen). Cosmetic and zero-width pens stay one unit.
        if (Stated && (Style & 0xF0000) == 0x10000 && Width > 0 && Width < 1)
          O.FinePenWidth = Width;
      }
      O.Pen.SetStyle(PenStyleOf(Style & 0xF, psSolid));
      O.Pen.SetColor(SanitizeColor(Color));
      if ((Style & 0xF0000) == 0x10000) {
        uint32_t J = Style & 0xF000, C = Style & 0xF00;
        O.Join = J == 0x1000 ? pjsBevel : J == 0x2000 ? pjsMiter : pjsRound;
        O.Cap = C == 0x100 ? pcsSquare : C == 0x200 ? pcsFlat : pcsRound;
      }
      CreateObject(Index, O);
      return true;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      if (!Need(16)) return false;
      uint32_t Index = Rd.U32(), Style = Rd.U32(), Color = Rd.U32(), Hatch = Rd.U32();
      TGDIObj O;
      O.Type = TGDIObj::goBrush;
      O.Brush.SetColor(SanitizeColor(Color));
      if (Style == BS_NULL) O.Brush.SetStyle(bsClear);
      if (Style == BS_HATCHED && Hatch <= 5) {
        static const TBrushStyle H[] = {bsHorizontal, bsVertical, bsFDiagonal,
                                        bsBDiagonal,  bsCross,    bsDiagCross};
        O.Brush.SetStyle(H[Hatch]);
      }
      CreateObject(Index, O);
      return true;
    }
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT: {
      if (!Need(24)) return false;
      uint32_t Index = Rd.U32();
      Rd.U32();
      uint32_t OffBmi = Rd.U32(), CbBmi = Rd.U32(), OffBits = Rd.U32(), CbBits = Rd.U32();
      if (CbBmi == 0 || CbBits == 0) return true;
      if (OffBmi > R.Size || CbBmi > R.Size - OffBmi || OffBits > R.Size ||
          CbBits > R.Size - OffBits)
        return false;
      std::shared_ptr<TBitmap> B = PlainBrushDib(R.Data + OffBmi, CbBmi, R.Data + OffBits, CbBits);
      if (!B) {
        TMemoryStream M;
        WriteBmpFile(M, R.Data + OffBmi, CbBmi, R.Data + OffBits, CbBits);
        B = std::make_shared<TBitmap>();
        try {
          B->LoadFromStream(M);
        } catch (const EInvalidGraphic&) {
          return false;
        }
      }
      TGDIObj O;
      O.Type = TGDIObj::goBrush;
      O.BrushBitmap = B;
      O.BrushClear = HasClearPixels(*B);
      CreateObject(Index, O);
      return true;
    }
    case EMR_CREATEPALETTE: {
      if (!Need(4)) return false;
      TGDIObj O;
      O.Type = TGDIObj::goPalette;
      CreateObject(Rd.U32(), O);
      return true;
    }
    case EMR_ELLIPSE:
    case EMR_RECTANGLE:
    case EMR_ROUNDRECT:
    case EMR_ARC:
    case EMR_CHORD:
    case EMR_PIE: {
      size_t Bytes = R.Type == EMR_ROUNDRECT                              ? 24
                     : (R.Type == EMR_ELLIPSE || R.Type == EMR_RECTANGLE) ? 16
                                                                          : 32;
      if (!Need(Bytes)) return false;
      int32_t L = Rd.I32(), T = Rd.I32(), Rt = Rd.I32(), B = Rd.I32();
      if (!FProcessShape) return true;
      TkvPoints P = {MapPoint(L, T), MapPoint(Rt, B)};
      if (R.Type == EMR_ELLIPSE) {
        AddShape(stEllipse, P);
      } else if (R.Type == EMR_RECTANGLE) {
        AddShape(stRectangle, P);
        if (FROP2 == 11)
          static_cast<TkvShapeItem&>(*FEngine.FCurrentDocumentItemList->back())
              .Pen.SetColor(FBKColor);
      } else if (R.Type == EMR_ROUNDRECT) {
        int32_t CX = Rd.I32(), CY = Rd.I32();
        TkvPoint C = MapExtent(CX, CY);
        P.push_back(TkvPoint{std::fabs(C.X), std::fabs(C.Y)});
        AddShape(stRoundRect, P);
      } else {
        int32_t X3 = Rd.I32(), Y3 = Rd.I32(), X4 = Rd.I32(), Y4 = Rd.I32();
        P.push_back(MapPoint(X3, Y3));
        P.push_back(MapPoint(X4, Y4));
        AddShape(R.Type == EMR_ARC ? stArc : R.Type == EMR_CHORD ? stChord : stPie, P);
      }
      return true;
    }
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_STROKEPATH:
    case EMR_SELECTCLIPPATH:
    case EMR_ABORTPATH: {
      auto P = std::make_unique<TkvPathItem>();
      static const std::map<uint32_t, TkvPathOperation> Ops = {
          {EMR_BEGINPATH, poBeginPath},
          {EMR_ENDPATH, poEndPath},
          {EMR_CLOSEFIGURE, poCloseFigure},
          {EMR_FILLPATH, poFillPath},
          {EMR_STROKEANDFILLPATH, poStrokeAndFillPath},
          {EMR_STROKEPATH, poStrokePath},
          {EMR_SELECTCLIPPATH, poSelectClipPath},
          {EMR_ABORTPATH, poAbortPath}};
      P->PathOperation = Ops.at(R.Type);
      P->Pen = S.Pen;
      P->FinePenWidth = S.FinePenWidth;
      P->Brush = S.Brush;
      P->FillAlternate = FPolyFillMode == 0 || FPolyFillMode == ALTERNATE;
      if (R.Type == EMR_SELECTCLIPPATH && Need(4)) P->Mode = static_cast<int32_t>(Rd.U32());
      AddItem(std::move(P));
      return true;
    }
    case EMR_INTERSECTCLIPRECT: {
      if (!Need(16)) return false;
      int32_t L = Rd.I32(), T = Rd.I32(), Rt = Rd.I32(), B = Rd.I32();
      TkvPoint A = MapPoint(L, T), Z = MapPoint(Rt, B);
      auto C = std::make_unique<TkvClipItem>();
      C->Rects.push_back(
          TkvRect{RoundHalfEven(A.X), RoundHalfEven(A.Y), RoundHalfEven(Z.X), RoundHalfEven(Z.Y)});
      C->FromInsert = true;
      C->Mode = RGN_AND;
      FClipRectangle = true;
      AddItem(std::move(C));
      return true;
    }
    case EMR_EXTSELECTCLIPRGN: {
      if (!Need(8)) return false;
      uint32_t Cb = Rd.U32(), Mode = Rd.U32();
      if (Cb == 0) {
        auto C = std::make_unique<TkvClipItem>();
        C->Restore = true;
        AddItem(std::move(C));
        return true;
      }
      if (Cb > R.Size - 16 || Cb < 32) return false;
      Rd.Skip(8);
      uint32_t N = Rd.U32();
      Rd.U32();
      if (N == 0) return true;
      if ((Cb - 32) / 16 < N) return false;
      auto Rect = [&]() {
        int32_t L = Rd.I32(), T = Rd.I32(), Rt = Rd.I32(), B = Rd.I32();
        return TkvRect{RoundHalfEven(L + FStartX), RoundHalfEven(T + FStartY),
                       RoundHalfEven(Rt + FStartX), RoundHalfEven(B + FStartY)};
      };
      auto C = std::make_unique<TkvClipItem>();
      C->Rects.push_back(Rect());  // the bounds
      C->Mode = static_cast<int32_t>(Mode);
      if (N >= 2) {
        Rd.Skip(16);  // the first region rectangle lies within the bounds already given
        for (uint32_t I = 1; I < N; ++I) C->Rects.push_back(Rect());
      }
      if (!Rd.Ok()) return false;
      AddItem(std::move(C));
      return true;
    }
    case EMR_FILLRGN: {
      if (!Need(24)) return false;
      int32_t L = Rd.I32(), T = Rd.I32(), Rt = Rd.I32(), B = Rd.I32();
      Rd.U32();
      uint32_t Brush = Rd.U32();
      auto It = FGDIOBJList.find(Brush);
      if (!FProcessShape) return true;
      if (It == FGDIOBJList.end() && !Options.FillRgnWithLastCreated) return true;
      auto Sh = std::make_unique<TkvShapeItem>();
      Sh->ShapeType = stRectangle;
      Sh->Points = {TkvPoint{L + FStartX, T + FStartY}, TkvPoint{Rt + FStartX, B + FStartY}};
      Sh->Pen.SetStyle(psClear);
      Sh->Pen.SetWidth(0);
      if (It != FGDIOBJList.end())
        Sh->Brush = It->second.Brush;
      else if (FLastCreatedBrush)
        Sh->Brush = *FLastCreatedBrush;
      AddItem(std::move(Sh));
      return true;
    }
    case EMR_EXTCREATEFONTINDIRECTW:
      if (FProcessText) PlayFont(R);
      return true;
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
      if (FProcessText) PlayText(R, R.Type == EMR_EXTTEXTOUTW);
      return true;
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_MASKBLT:
    case EMR_STRETCHDIBITS:
      PlayBitmap(R);
      return true;
    case EMR_SETDIBITSTODEVICE:
      PlayDIBitsBand(R);
      return true;
    case EMR_ALPHABLEND:
    case EMR_TRANSPARENTBLT:
      PlayBlendBlit(R);
      return true;
    case EMR_PLGBLT:
      PlayPlgBlt(R);
      return true;
    case EMR_GDICOMMENT:
      PlayComment(R);
      return true;
    default:
      return true;
  }
}

void TkvMetafileProcessor::PlayFont(const TEmfRecord& R) {
  if (R.Size < 8 + 4 + 92) {
    ++FSkipped;  // shorter than the font it describes
    return;
  }
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8);
  uint32_t Index = Rd.U32();
  int32_t Height = Rd.I32();
  int32_t Width = Rd.I32();
  int32_t Escapement = Rd.I32();
  Rd.I32();
  int32_t Weight = Rd.I32();
  uint8_t Italic = Rd.U8(), Underline = Rd.U8(), StrikeOut = Rd.U8(), CharSet = Rd.U8();
  Rd.Skip(3);
  uint8_t Pitch = Rd.U8();
  std::u16string Name;
  for (int I = 0; I < 32; ++I) {
    char16_t C = Rd.U16();
    if (C == 0) break;
    Name += C;
  }
  TGDIObj O;
  O.Type = TGDIObj::goFont;
  TFont& F = O.Font.Font;
  F.SetName(Name.empty() ? std::string("Arial") : WideToUtf8(Name));
  F.SetCharset(CharSet);
  if ((Pitch & 3) == 1) F.SetPitch(fpFixed);
  if ((Pitch & 3) == 2) F.SetPitch(fpVariable);
  TFontStyles St = 0;
  if (Italic) St |= fsItalic;
  if (Weight == 700) St |= fsBold;
  if (Underline) St |= fsUnderline;
  if (StrikeOut) St |= fsStrikeOut;
  F.SetStyle(St);
  // The height through the whole mapping, so that fonts of any mapping mode come out at
  // the size they are drawn at.
  TkvPoint E = MapExtent(0, Height);
  const double Px = std::min(std::hypot(E.X, E.Y), 10000.0);
  const int32_t H = std::max<int32_t>(1, static_cast<int32_t>(std::lround(Px)));
  F.SetHeight(Height < 0 ? -H : H);
  // The font's height is whole pixels; the text keeps the mapped height (11 points recorded
  // at a finer scale stay 11 points, not the 15 pixels' 11.25).
  O.Font.Scale = Px >= 1.0 / 64 ? Px / H : 1;
  O.Font.Size = 0;
  O.Font.RotateFont = Escapement;
  // An average character width stretches the glyphs across: against the face's average
  // at the recorded height, in whole logical units as the recording canvas measured it.
  // The font itself stays unstretched; the text items carry the stretch.
  if (Width != 0 && Height != 0) {
    const double Natural =
        TFontInstance::Get(F.Desc())->NaturalAveCharWidth() / H * std::fabs(double(Height));
    const double K = std::fabs(double(Width)) / std::max(1.0, std::round(Natural));
    if (std::isfinite(K)) O.Font.WidthScale = std::clamp(K, 1.0 / 64, 64.0);
  }
  CreateObject(Index, O);
}

void TkvMetafileProcessor::PlayText(const TEmfRecord& R, bool Wide) {
  // rclBounds, iGraphicsMode, exScale, eyScale, then the text: reference, count,
  // string offset, options, rectangle (absent with ETO_NO_RECT), advances offset.
  if (R.Size < 8 + 16 + 12 + 20) return;
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8 + 28);
  int32_t RefX = Rd.I32(), RefY = Rd.I32();
  uint32_t NChars = Rd.U32(), OffString = Rd.U32(), Options = Rd.U32();
  int32_t RcL = 0, RcT = 0, RcR = -1, RcB = -1;
  if (!(Options & ETO_NO_RECT)) {
    RcL = Rd.I32();
    RcT = Rd.I32();
    RcR = Rd.I32();
    RcB = Rd.I32();
  }
  uint32_t OffDx = Rd.U32();
  if (!Rd.Ok() || NChars == 0 || NChars > (1u << 16)) return;
  size_t CharBytes = Wide ? 2 : 1;
  if (OffString > R.Size || (R.Size - OffString) / CharBytes < NChars) {
    ++FSkipped;
    return;
  }
  bool HaveDx = OffDx != 0 && OffDx <= R.Size && (R.Size - OffDx) / 4 >= NChars;
  // Background.
  if ((Options & ETO_OPAQUE) && !(RcL == 0 && RcT == 0 && RcR == -1 && RcB == -1) &&
      FProcessShape) {
    TkvPoint A = MapPoint(RcL, RcT), Z = MapPoint(RcR, RcB);
    auto Sh = std::make_unique<TkvShapeItem>();
    Sh->ShapeType = stRectangle;
    Sh->Points = {A, Z};
    Sh->Pen.SetStyle(psClear);
    Sh->Brush.SetColor(FBKColor);
    AddItem(std::move(Sh));
  }
  // A world transform that turns the base line turns the text with it: its angle (degrees,
  // anticlockwise on the page) adds to the font's escapement, and the advances are measured
  // along the turned base line.
  const double TurnX = S.XForm.eM11, TurnY = S.XForm.eM12;
  const double Turn = TurnY == 0 && TurnX > 0 ? 0 : std::atan2(-TurnY, TurnX) * 180 / M_PI;
  const double BaseLength = std::hypot(TurnX, TurnY);
  const double BaseX = BaseLength > 0 ? TurnX / BaseLength : 1,
               BaseY = BaseLength > 0 ? TurnY / BaseLength : 0;
  // Unequal x and y scales of the mapping stretch the glyphs across; a world transform
  // that mirrors mirrors the glyphs (they keep the base line's direction, and their tops
  // turn to the other side of it).
  const TkvPoint AlongX = MapExtent(1000, 0), AlongY = MapExtent(0, 1000);
  const double LengthX = std::hypot(AlongX.X, AlongX.Y), LengthY = std::hypot(AlongY.X, AlongY.Y);
  double Stretch = LengthX > 0 && LengthY > 0 ? LengthX / LengthY : 1;
  if (!std::isfinite(Stretch) || std::fabs(Stretch - 1) < 1e-3) Stretch = 1;
  Stretch = std::clamp(Stretch, 1.0 / 64, 64.0);
  Stretch *= S.Font.WidthScale;
  const bool Mirrored =
      double(S.XForm.eM11) * S.XForm.eM22 - double(S.XForm.eM12) * S.XForm.eM21 < 0;
  const double Up = Mirrored ? -1 : 1;
  std::u16string Text;
  std::vector<double> Dx;
  Dx.reserve(NChars);
  const uint8_t* Str = R.Data + OffString;
  std::string Narrow;
  if (Wide)
    Text.reserve(NChars);
  else
    Narrow.reserve(NChars);
  for (uint32_t I = 0; I < NChars; ++I) {
    double Advance = 0;
    if (HaveDx) {
      int32_t D;
      std::memcpy(&D, R.Data + OffDx + size_t(I) * 4, 4);
      const TkvPoint E = MapExtent(D, 0);
      Advance = Turn == 0 ? E.X : E.X * BaseX + E.Y * BaseY;
    }
    if (Wide) {
      char16_t C = char16_t(Str[I * 2] | (Str[I * 2 + 1] << 8));
      if (!(Options & ETO_GLYPH_INDEX) && this->Options.NormalizeQuotes) C = NormalizeQuoteChar(C);
      if (C == 0) continue;
      Text += C;
      Dx.push_back(Advance);
    } else {
      if (Str[I] == 0) continue;
      Narrow += char(Str[I]);
      Dx.push_back(Advance);
    }
  }
  if (!Wide) Text = MultiByteToWide(1252, Narrow);
  auto Item = std::make_unique<TkvTextItem>();
  Item->IsFromMetafile = true;
  Item->Font = S.Font.Font;
  Item->Font.SetColor(S.TextColor);
  Item->RotationAngle = static_cast<int32_t>(std::lround(S.Font.RotateFont / 10.0 + Turn));
  auto Inst = TFontInstance::Get(Item->Font.Desc());
  if (Options & ETO_GLYPH_INDEX) {
    // Glyph indices back to characters through the face's own character map.
    auto Map = Inst->Face()->CharacterMap();
    std::unordered_map<uint32_t, char16_t> Back;
    for (auto& [Ch, G] : Map)
      if (Ch <= 0xFFFF && !Back.count(G)) Back[G] = char16_t(Ch);
    for (char16_t& C : Text) {
      auto It = Back.find(C);
      C = It == Back.end() ? 0 : It->second;
    }
    std::u16string Clean;
    std::vector<double> CleanDx;
    for (size_t I = 0; I < Text.size(); ++I)
      if (Text[I]) {
        Clean += Text[I];
        CleanDx.push_back(Dx[I]);
      }
    Text = Clean;
    Dx = CleanDx;
  }
  if (Text.empty()) return;
  Item->FontScale = S.Font.Scale;
  Item->HorizontalScale = Stretch;
  Item->Mirrored = Mirrored;
  Item->WidthOfTheText = Inst->TextExtent(Text).cx * Item->FontScale * Stretch;
  uint32_t A = S.TextAlign;
  Item->Alignment = (A & 6) == 6 ? haCenter : (A & 2) ? haRight : haLeft;
  double W = 0;
  if (HaveDx) {
    for (double D : Dx) W += D;
  } else {
    W = Item->WidthOfTheText;
  }
  if (HaveDx) Item->CharSpaceArray = std::move(Dx);
  TkvPoint P;
  bool UpdateCP = (A & TA_UPDATECP) != 0;
  if (UpdateCP && FCombineCharsToSentence) {
    P = MapPoint(FCurrentPathPoint.X, FCurrentPathPoint.Y);
    P.X += FUpdatePathX;
  } else {
    P = MapPoint(RefX, RefY);
  }
  // The clip rectangle's corners on the page, in either order: under a mapping whose y
  // axis points up (or a mirroring one) the record's top lies below its bottom. A record
  // without a rectangle carries the marker (0, 0, -1, -1): its text is not clipped.
  if ((Options & ETO_CLIPPED) && !(RcL == 0 && RcT == 0 && RcR == -1 && RcB == -1)) {
    Item->IsClipRect = true;
    TkvPoint C1 = MapPoint(RcL, RcT), C2 = MapPoint(RcR, RcB);
    Item->ClipRect = TkvRect{std::min(C1.X, C2.X), std::min(C1.Y, C2.Y), std::max(C1.X, C2.X),
                             std::max(C1.Y, C2.Y)};
  }
  if (UpdateCP && FCombineCharsToSentence) FUpdatePathX += (A & 2) && (A & 6) != 6 ? -W : W;
  if (A & TA_RTLREADING) Item->RightToLeft = true;
  // From the alignment's reference point to the top-left corner of the text.
  double H = Item->RotationAngle * M_PI / 180;
  double L = std::fabs(double(Item->Font.GetHeight()));
  if (Item->Font.GetHeight() > 0) L = Inst->PixelSize();
  L *= Item->FontScale;
  double M = Inst->TextMetric().tmHeight * Item->FontScale;
  double V = (A & TA_BASELINE) == TA_BASELINE ? L : (A & TA_BOTTOM) ? M : 0;
  double U = (A & 6) == 6 ? W / 2 : (A & 2) ? W : 0;
  P.X -= U * std::cos(H) + Up * V * std::sin(H);
  P.Y += U * std::sin(H) - Up * V * std::cos(H);
  Item->X = P.X;
  Item->Y = P.Y;
  Item->Brush.SetColor(FBKColor);
  if (S.BKMode == TRANSPARENT) Item->Brush.SetStyle(bsClear);
  Item->Lines.push_back(std::move(Text));
  Item->TextEffects = FEngine.TextEffects;
  AddItem(std::move(Item));
}

bool TkvMetafileProcessor::SamePlaces(const TkvRect& A, const TkvRect& B) {
  return std::fabs(A.Left - B.Left) < 0.5 && std::fabs(A.Top - B.Top) < 0.5 &&
         std::fabs(A.Right - B.Right) < 0.5 && std::fabs(A.Bottom - B.Bottom) < 0.5;
}

bool TkvMetafileProcessor::JoinsLastBlit(const TkvRect& Place) const {
  return LastItemIs(FLastBlit) && SamePlaces(FLastBlitPlace, Place) && !FBlitSteps.empty() &&
         FBlitSteps.size() < MaxBlitSteps;
}

bool TkvMetafileProcessor::LastItemIs(const TkvDocumentItem* Item) const {
  const TkvItemList* L = FEngine.FCurrentDocumentItemList;
  return Item && L && !L->empty() && L->back().get() == Item;
}

void TkvMetafileProcessor::FlushHeldMask() {
  if (!FHeldMask) return;
  // A mask whose picture never came still darkens the page where it is not white.
  std::unique_ptr<TBitmap> Mask = std::move(FHeldMask);
  AddGraphic(TkvGraphic::AdoptBitmap(WithClearPixels(*Mask, IsWhitePixel)), cmSrcCopy,
             FHeldMaskPlace);
  FBlitSteps.clear();
  FLastBlit = nullptr;
}

void TkvMetafileProcessor::AddImage(std::unique_ptr<TBitmap> Bitmap, uint32_t Rop,
                                    const TkvRect& Place) {
  if (!FProcessImage || !Bitmap || Bitmap->Empty()) return;
  auto SamePlace = [&](const TkvRect& A) { return SamePlaces(A, Place); };
  std::shared_ptr<TBitmap> Source = std::move(Bitmap);
  if (JoinsLastBlit(Place)) {
    // Blits one over the other at one place (an inverted picture, a mask and the picture
    // again): the picture shows what the whole run leaves on the page.
    FBlitSteps.push_back({Source, Rop});
    std::vector<std::shared_ptr<TBitmap>> Sources;
    std::vector<uint32_t> Rops;
    for (TBlitStep& S : FBlitSteps) {
      // A picture placed as the resource its record became before is decoded now.
      TBlit F;
      if (!S.Source && FLazyBlit.Data && ReadBlit(FLazyBlit, F))
        S.Source = BlitSource(FLazyBlit, F);
      if (!S.Source) continue;
      Sources.push_back(S.Source);
      Rops.push_back(S.Rop);
    }
    auto& Item = static_cast<TkvImageItem&>(*FEngine.FCurrentDocumentItemList->back());
    Item.IndexNo = FEngine.AppendGraphicResource(
        TkvGraphic::AdoptBitmap(ComposeOnWhite(Sources, Rops)));
    return;
  }
  if (Rop == SRCAND) {
    // The mask of a transparent picture: held until its picture comes.
    FlushHeldMask();
    FHeldMask = std::make_unique<TBitmap>();
    FHeldMask->Assign(*Source);
    FHeldMaskPlace = Place;
    return;
  }
  std::vector<TBlitStep> Steps{{Source, Rop}};
  std::unique_ptr<TBitmap> Picture;
  if ((Rop == SRCINVERT || Rop == SRCPAINT) && FHeldMask && SamePlace(FHeldMaskPlace)) {
    // Mask and picture become one picture with alpha: transparent where the mask is white.
    int W = Source->GetWidth(), Hh = Source->GetHeight();
    TBitmap Mask;
    Mask.Assign(*FHeldMask);
    Mask.SetPixelFormat(pf24bit);
    Picture = std::make_unique<TBitmap>();
    Picture->Assign(*Source);
    Picture->SetPixelFormat(pf32bit);
    for (int Y = 0; Y < Hh; ++Y) {
      uint8_t* Row = Picture->ScanLine(Y);
      int MY = Mask.GetHeight() > 0 ? Y * Mask.GetHeight() / Hh : 0;
      const uint8_t* MR = Mask.GetHeight() > 0 ? Mask.ScanLine(MY) : nullptr;
      for (int X = 0; X < W; ++X) {
        int MX = Mask.GetWidth() > 0 ? X * Mask.GetWidth() / W : 0;
        bool Transparent = MR && (MR[MX * 3] + MR[MX * 3 + 1] + MR[MX * 3 + 2]) > 3 * 127;
        Row[X * 4 + 3] = Transparent ? 0 : 255;
      }
    }
    Steps.insert(Steps.begin(), TBlitStep{std::shared_ptr<TBitmap>(std::move(FHeldMask)), SRCAND});
  } else if (Rop == SRCINVERT || Rop == SRCPAINT) {
    // Alone, a picture added or exclusive-ored onto the page leaves the page as it is
    // where it is black, and shows its colours elsewhere.
    Picture = WithClearPixels(*Source, IsBlackPixel);
  } else if (Rop == cmSrcCopy) {
    Picture = std::make_unique<TBitmap>();
    Picture->Assign(*Source);
  } else {
    // Every other operation: what it leaves on the white page.
    Picture = ComposeOnWhite({Source}, {Rop});
  }
  AddGraphic(TkvGraphic::AdoptBitmap(std::move(Picture)), cmSrcCopy, Place);
  if (LastItemIs(FLastBlit)) {
    FBlitSteps = std::move(Steps);
    FLastBlitPlace = Place;
  }
}

void TkvMetafileProcessor::AddGraphic(const TkvGraphicPtr& G, uint32_t Rop, const TkvRect& Place,
                                      bool Shared) {
  G->CopyMode = Rop;
  AddGraphicAt(Shared ? FEngine.AddGraphicResource(G) : FEngine.AppendGraphicResource(G), Place);
}

void TkvMetafileProcessor::AddGraphicAt(int32_t Index, const TkvRect& Place) {
  auto I = std::make_unique<TkvImageItem>();
  I->IsFromMetafile = true;
  I->Settings = FEngine.ImageSettings;
  I->Settings.Stretch = true;
  I->Settings.AutoSize = false;
  I->Settings.Center = false;
  I->IndexNo = Index;
  I->X = std::min(Place.Left, Place.Right);
  I->Y = std::min(Place.Top, Place.Bottom);
  I->Width = std::fabs(Place.Width());
  I->Height = std::fabs(Place.Height());
  I->DisplayRect = TkvRect{I->X, I->Y, I->X + I->Width, I->Y + I->Height};
  I->Brush.SetStyle(bsClear);
  FLastBlit = I.get();
  FBlitSteps.clear();
  AddItem(std::move(I));
}

bool TkvMetafileProcessor::ReadBlit(const TEmfRecord& R, TBlit& F) const {
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8 + 16);
  if (R.Type == EMR_BITBLT || R.Type == EMR_STRETCHBLT || R.Type == EMR_MASKBLT) {
    if (R.Size < 100) return false;
    F.XDest = Rd.I32();
    F.YDest = Rd.I32();
    F.CXDest = Rd.I32();
    F.CYDest = Rd.I32();
    F.Rop = Rd.U32();
    F.XSrc = Rd.I32();
    F.YSrc = Rd.I32();
    Rd.Skip(24 + 4 + 4);
    F.OffBmi = Rd.U32();
    F.CbBmi = Rd.U32();
    F.OffBits = Rd.U32();
    F.CbBits = Rd.U32();
    if (R.Type == EMR_STRETCHBLT && R.Size >= 108) {
      F.CXSrc = Rd.I32();
      F.CYSrc = Rd.I32();
    }
  } else if (R.Type == EMR_STRETCHDIBITS) {
    if (R.Size < 80) return false;
    F.XDest = Rd.I32();
    F.YDest = Rd.I32();
    F.XSrc = Rd.I32();
    F.YSrc = Rd.I32();
    F.CXSrc = Rd.I32();
    F.CYSrc = Rd.I32();
    F.OffBmi = Rd.U32();
    F.CbBmi = Rd.U32();
    F.OffBits = Rd.U32();
    F.CbBits = Rd.U32();
    Rd.U32();
    F.Rop = Rd.U32();
    F.CXDest = Rd.I32();
    F.CYDest = Rd.I32();
  } else {
    return false;
  }
  return Rd.Ok();
}

std::unique_ptr<TBitmap> TkvMetafileProcessor::BlitSource(const TEmfRecord& R, TBlit F) {
  std::unique_ptr<TBitmap> B;
  if (R.Type == EMR_STRETCHDIBITS && F.CbBmi >= 40) {
    uint32_t Compression = 0;
    std::memcpy(&Compression, R.Data + F.OffBmi + 16, 4);
    if (Compression == 4 /* BI_JPEG */ || Compression == 5 /* BI_PNG */) {
      B = std::make_unique<TBitmap>();
      try {
        TMemoryStream M;
        M.WriteBuffer(R.Data + F.OffBits, F.CbBits);
        M.SetPosition(0);
        LoadPictureToBitmap(M, *B);
      } catch (const std::exception&) {
        B.reset();
      }
      if (!B || B->Empty()) {
        // Damaged picture data: the record is left out, the rest of the page still plays.
        ++FSkipped;
        return nullptr;
      }
      // The file's own alpha (a PNG's) is real transparency.
      if (B->GetPixelFormat() != pf32bit) B->SetPixelFormat(pf24bit);
    }
  }
  if (!B) {
    B = ReadDib(R, F.OffBmi, F.CbBmi, F.OffBits, F.CbBits);
    if (!B) return nullptr;
    // A 32-bit DIB's fourth byte is not alpha.
    if (B->GetPixelFormat() == pf32bit) B->SetPixelFormat(pf24bit);
  }
  // Only the source rectangle of the bitmap is drawn.
  int32_t BW = B->GetWidth(), BH = B->GetHeight();
  if (F.CXSrc == 0 && F.CYSrc == 0) {
    F.CXSrc = BW;
    F.CYSrc = BH;
  }
  if (R.Type == EMR_BITBLT || R.Type == EMR_MASKBLT) {
    F.CXSrc = std::min(std::abs(F.CXDest), BW);
    F.CYSrc = std::min(std::abs(F.CYDest), BH);
  }
  // DIB source rectangles count rows from the bottom of a bottom-up picture; the loaded
  // bitmap is top-down.
  if (R.Type == EMR_STRETCHDIBITS) F.YSrc = BH - F.YSrc - std::abs(F.CYSrc);
  return CutSource(std::move(B), F.XSrc, F.YSrc, F.CXSrc, F.CYSrc);
}

void TkvMetafileProcessor::PatternBlock(int32_t TW, int32_t TH, double AreaW, double AreaH,
                                        int32_t& KX, int32_t& KY, bool Wide) {
  KX = KY = 1;
  if (TW <= 0 || TH <= 0) return;
  const double Tiles = (AreaW / TW + 1) * (AreaH / TH + 1);
  if (Tiles <= double(MaxPlainPatternTiles)) return;
  // Along each axis the block spans at least the span's pixels and no more than the area,
  // and it holds at most MaxPatternBlockPixels.
  auto Spans = [&](int32_t Span) {
    KX = KY = 1;
    if (TW < Span && AreaW > TW) KX = int32_t(std::min<double>((Span + TW - 1) / TW, AreaW / TW + 1));
    if (TH < Span && AreaH > TH) KY = int32_t(std::min<double>((Span + TH - 1) / TH, AreaH / TH + 1));
  };
  auto Cap = [&](int64_t Pixels) {
    while (int64_t(TW) * KX * TH * KY > Pixels && (KX > 1 || KY > 1))
      (KX >= KY ? KX : KY) = std::max<int32_t>(1, (KX >= KY ? KX : KY) / 2);
  };
  auto Placements = [&] { return (AreaW / (double(TW) * KX) + 1) * (AreaH / (double(TH) * KY) + 1); };
  Spans(MinPatternSpan);
  if (Placements() > double(MaxPlainPatternTiles)) Spans(LargePatternSpan);
  Cap(MaxPatternBlockPixels);
  if (!Wide) return;
  for (const int32_t Span : WidePatternSpans) {
    if (Placements() <= double(MaxPatternPlacements)) return;
    const int32_t WasKX = KX, WasKY = KY;
    if (TW < Span && AreaW >= Span) KX = std::max(KX, (Span + TW - 1) / TW);
    if (TH < Span && AreaH >= Span) KY = std::max(KY, (Span + TH - 1) / TH);
    Cap(MaxWidePatternBlockPixels);
    // Never a smaller block than the one before.
    if (int64_t(KX) * KY < int64_t(WasKX) * WasKY) {
      KX = WasKX;
      KY = WasKY;
      return;
    }
  }
}

int32_t TkvMetafileProcessor::PatternResource(const TBitmap& Tile, int32_t KX, int32_t KY) {
  const TPixelFormat Format = Tile.GetPixelFormat();
  if (Format != pf24bit && Format != pf32bit)
    return FEngine.AddGraphicResource(TkvGraphic::FromBitmap(Tile));
  const int32_t W = Tile.GetWidth(), H = Tile.GetHeight();
  const size_t Row = size_t(W) * (Format == pf32bit ? 4 : 3);
  // The block is decided by the tile's pixels and how many of them it holds: the document
  // knows it from any page that made it before.
  const int32_t Head[5] = {W, H, KX, KY, Format == pf32bit ? 32 : 24};
  std::vector<uint8_t> Bytes(sizeof Head + Row * size_t(H));
  std::memcpy(Bytes.data(), Head, sizeof Head);
  const uint8_t* Top = H > 0 ? Tile.ScanLine(0) : nullptr;  // rows BytesPerScanLine apart
  for (int32_t Y = 0; Y < H; ++Y)
    std::memcpy(Bytes.data() + sizeof Head + Row * size_t(Y), Top + size_t(Y) * size_t(Tile.BytesPerScanLine()), Row);
  // A tile placed as it is goes the same way: a fill drawn on every page (an element's
  // background down a long document) finds the picture it became without hashing it again.
  const bool Reuse = ReusesPictures();
  const TkvRecordPictures::TKey Key =
      TkvRecordPictures::MakeKey(PatternBlockTag, Bytes.data(), Bytes.size());
  if (Reuse)
    if (const int32_t Known = FEngine.RecordPictureAgain(Key); Known >= 0) return Known;
  if (KX == 1 && KY == 1) {
    const int32_t Index = FEngine.AddGraphicResource(TkvGraphic::FromBitmap(Tile));
    if (Reuse && Index >= 0) FEngine.RememberRecordPicture(Key, Index);
    return Index;
  }
  auto Block = std::make_unique<TBitmap>(W * KX, H * KY, Format);
  for (int32_t Y = 0; Y < H * KY; ++Y) {
    const uint8_t* From = Tile.ScanLine(Y % H);
    uint8_t* To = Block->ScanLine(Y);
    for (int32_t K = 0; K < KX; ++K) std::memcpy(To + size_t(K) * Row, From, Row);
  }
  const int32_t Index = FEngine.AddGraphicResource(TkvGraphic::AdoptBitmap(std::move(Block)));
  if (Reuse && Index >= 0) FEngine.RememberRecordPicture(Key, Index);
  return Index;
}

bool TkvMetafileProcessor::ReusesPictures() const {
  return FEngine.Capabilities() & ckImageReusable;
}

TkvRecordPictures::TKey TkvMetafileProcessor::BlitKey(const TEmfRecord& R) {
  // Everything after the destination's place decides the picture. A stretched DIB's
  // destination size, which follows its raster operation, only places it.
  if (R.Type == EMR_STRETCHDIBITS)
    return TkvRecordPictures::MakeKey(R.Type, R.Data + 32, 40, R.Data + 80, R.Size - 80);
  return TkvRecordPictures::MakeKey(R.Type, R.Data + 32, R.Size - 32);
}

void TkvMetafileProcessor::PlaceKnownBlit(const TEmfRecord& R, int32_t Index,
                                          const TkvRect& Place) {
  const TkvGraphic* G = FEngine.GetImageResource(Index);
  if (G && G->Kind() == TkvGraphic::gkJPEG) {
    AddJPEGStream(Index, G->Width(), G->Height(), Place);
    return;
  }
  AddGraphicAt(Index, Place);
  if (G && G->Kind() == TkvGraphic::gkBitmap && LastItemIs(FLastBlit)) {
    // A blit drawn next at the same place combines with this picture: it is decoded then.
    FBlitSteps = {TBlitStep{nullptr, cmSrcCopy}};
    FLastBlitPlace = Place;
    FLazyBlit = R;
  }
}

void TkvMetafileProcessor::AddJPEGStream(int32_t Index, int32_t Width, int32_t Height,
                                         const TkvRect& Place) {
  auto I = std::make_unique<TkvImageStream>();
  I->X = std::min(Place.Left, Place.Right);
  I->Y = std::min(Place.Top, Place.Bottom);
  I->Width = std::fabs(Place.Right - Place.Left);
  I->Height = std::fabs(Place.Bottom - Place.Top);
  I->DisplayRect = TkvRect{I->X, I->Y, I->X + I->Width, I->Y + I->Height};
  // The frame header's size, not the record's: the image dictionary must describe the data
  // it carries.
  I->ImageWidth = Width;
  I->ImageHeight = Height;
  I->IsFromMetafile = true;
  I->Settings = FEngine.ImageSettings;
  I->Settings.Stretch = true;
  I->IndexNo = Index;
  AddItem(std::move(I));
}

void TkvMetafileProcessor::PlayBitmap(const TEmfRecord& R) {
  if (R.Type != EMR_BITBLT && R.Type != EMR_STRETCHBLT && R.Type != EMR_MASKBLT &&
      R.Type != EMR_STRETCHDIBITS)
    return;
  TBlit F;
  if (!ReadBlit(R, F)) {
    ++FSkipped;
    return;
  }
  const int32_t XDest = F.XDest, YDest = F.YDest, CXDest = F.CXDest, CYDest = F.CYDest;
  const int32_t XSrc = F.XSrc, YSrc = F.YSrc, CXSrc = F.CXSrc, CYSrc = F.CYSrc;
  const uint32_t Rop = F.Rop, OffBmi = F.OffBmi, CbBmi = F.CbBmi, OffBits = F.OffBits,
                 CbBits = F.CbBits;
  TkvPoint A = MapPoint(XDest, YDest), Z = MapPoint(double(XDest) + CXDest, double(YDest) + CYDest);
  TkvRect Place{A.X, A.Y, Z.X, Z.Y};
  if (CbBmi == 0 || CbBits == 0) {
    // A blit without a picture paints the destination with the brush.
    if (R.Type != EMR_BITBLT) {
      AddBlitShape(R, Rop);
      return;
    }
    static const uint32_t Painting[] = {0x42,     0x1100A6, 0x330008, 0x440328, 0x550009,
                                        0x5A0049, 0x660046, 0xBB0226, 0xC000CA, 0xCC0020,
                                        0xEE0086, 0xF00021, 0xFB0A09, 0xFF0062};
    if (!FProcessShape ||
        std::find(std::begin(Painting), std::end(Painting), Rop) == std::end(Painting))
      return;
    auto Sh = std::make_unique<TkvShapeItem>();
    Sh->ShapeType = stRectangle;
    Sh->Points = {A, Z};
    Sh->Pen.SetStyle(psClear);
    Sh->Brush = S.Brush;
    if (Rop == BLACKNESS) Sh->Brush.SetColor(clBlack);
    if (Rop == WHITENESS) Sh->Brush.SetColor(clWhite);
    if (S.BrushBitmap && S.BKMode == TRANSPARENT) Sh->Brush.SetColor(S.TextColor);
    // Tiles with clear parts (a 32-bit picture's alpha, kept in the pattern's image) show
    // what lies under them: no ground of the brush's colour is laid beneath them.
    if (!S.BrushBitmap || !FProcessImage || !S.BrushClear) AddItem(std::move(Sh));
    if (S.BrushBitmap && FProcessImage && !S.BrushBitmap->Empty()) {
      // Pattern fill: tiles of the brush bitmap, cut by a clip of their own to the
      // rectangle, inside the clips in force (which cut the whole tiles to the area shown).
      auto Clip = std::make_unique<TkvClipItem>();
      TkvRect C{RoundHalfEven(std::min(A.X, Z.X)), RoundHalfEven(std::min(A.Y, Z.Y)),
                RoundHalfEven(std::max(A.X, Z.X)), RoundHalfEven(std::max(A.Y, Z.Y))};
      Clip->Rects.push_back(C);
      Clip->Own = true;
      AddItem(std::move(Clip));
      // A fill of many small tiles of full colour places a block of them, made once for the
      // document (a page's tiled background on every page): far fewer placements a page.
      // A tile of few colours keeps its own depth and is placed as it is.
      int32_t KX = 1, KY = 1;
      const TPixelFormat TileFormat = S.BrushBitmap->GetPixelFormat();
      if (TileFormat == pf24bit || TileFormat == pf32bit)
        PatternBlock(S.BrushBitmap->GetWidth(), S.BrushBitmap->GetHeight(), C.Right - C.Left,
                     C.Bottom - C.Top, KX, KY, ReusesPictures());
      int32_t Index = PatternResource(*S.BrushBitmap, KX, KY);
      double TW = double(S.BrushBitmap->GetWidth()) * KX,
             TH = double(S.BrushBitmap->GetHeight()) * KY;
      size_t Tiles = 0;
      for (double Y = C.Top; Y < C.Bottom && Tiles < 100000; Y += TH)
        for (double X = C.Left; X < C.Right && Tiles < 100000; X += TW, ++Tiles) {
          auto I = std::make_unique<TkvImageItem>();
          I->IsFromMetafile = true;
          I->Settings = FEngine.ImageSettings;
          I->Settings.Stretch = true;
          I->Settings.Transparent = S.BKMode == TRANSPARENT;
          I->IndexNo = Index;
          I->X = X;
          I->Y = Y;
          I->Width = TW;
          I->Height = TH;
          I->DisplayRect = TkvRect{X, Y, X + TW, Y + TH};
          I->Brush.SetStyle(bsClear);
          AddItem(std::move(I));
        }
      auto Restore = std::make_unique<TkvClipItem>();
      Restore->Restore = true;
      Restore->Own = true;
      AddItem(std::move(Restore));
    }
    return;
  }
  if (!FProcessImage) return;
  if (OffBmi > R.Size || CbBmi > R.Size - OffBmi || OffBits > R.Size || CbBits > R.Size - OffBits ||
      CbBmi < 12) {
    ++FSkipped;
    return;
  }
  // A picture copied onto the page as it is, drawn before by a record of the same bytes (a
  // header's on every page), is the resource it became then, or, where every drawing is a
  // resource of its own, a new resource of the same picture: not decoded again.
  const bool Reuse = Rop == cmSrcCopy && ReusesPictures() && !JoinsLastBlit(Place);
  TkvRecordPictures::TKey Key;
  if (Reuse) {
    Key = BlitKey(R);
    const int32_t Known = FEngine.RecordPictureAgain(Key);
    if (Known >= 0) {
      PlaceKnownBlit(R, Known, Place);
      return;
    }
  }
  if (R.Type == EMR_STRETCHDIBITS && CbBmi >= 40) {
    uint32_t Compression = 0;
    std::memcpy(&Compression, R.Data + OffBmi + 16, 4);
    if (Compression == 4 /* BI_JPEG */ || Compression == 5 /* BI_PNG */) {
      // The bits are a whole picture file. Drawn whole and opaque, its own bytes go to the
      // writer; a part of it, or a picture drawn with another raster operation, is decoded
      // and goes the way of every other bitmap.
      const uint8_t* Data = R.Data + OffBits;
      const bool Copy = Rop == cmSrcCopy;
      int32_t PW = 0, PH = 0;
      std::memcpy(&PW, R.Data + OffBmi + 4, 4);
      std::memcpy(&PH, R.Data + OffBmi + 8, 4);
      // The source rectangle covers the picture: its own size, the size the record gives
      // it, or none at all.
      auto Whole = [&](int32_t W, int32_t H) {
        return XSrc == 0 && YSrc == 0 &&
               ((CXSrc == W && CYSrc == H) || (CXSrc == PW && CYSrc == PH) ||
                (CXSrc == 0 && CYSrc == 0));
      };
      if (Compression == 4) {
        const TkvJPEGInfo J = ReadJPEGInfo(Data, CbBits);
        if (J.Ok && Copy && Whole(J.Width, J.Height)) {
          const int32_t Index = FEngine.AddGraphicResource(
              TkvGraphic::FromJPEG(std::vector<uint8_t>(Data, Data + CbBits)));
          AddJPEGStream(Index, J.Width, J.Height, Place);
          if (Reuse) FEngine.RememberRecordPicture(Key, Index);
          return;
        }
      } else if (Copy) {
        TkvPNGInfo P = ReadPNGInfo(Data, CbBits);
        if (P.Ok && Whole(P.Width, P.Height) && PNGImageDataComplete(P)) {
          AddGraphic(TkvGraphic::FromPNG(std::vector<uint8_t>(Data, Data + CbBits)), Rop, Place);
          if (Reuse && LastItemIs(FLastBlit))
            FEngine.RememberRecordPicture(Key,
                                          static_cast<const TkvImageItem*>(FLastBlit)->IndexNo);
          return;
        }
      }
    }
  }
  std::unique_ptr<TBitmap> B = BlitSource(R, F);
  if (!B) return;
  AddImage(std::move(B), Rop, Place);
  if (Reuse && LastItemIs(FLastBlit))
    FEngine.RememberRecordPicture(Key, static_cast<const TkvImageItem*>(FLastBlit)->IndexNo);
}

std::unique_ptr<TBitmap> TkvMetafileProcessor::ReadDib(const TEmfRecord& R, uint32_t OffBmi,
                                                       uint32_t CbBmi, uint32_t OffBits,
                                                       uint32_t CbBits) {
  if (CbBmi < 12 || OffBmi > R.Size || CbBmi > R.Size - OffBmi || OffBits > R.Size ||
      CbBits > R.Size - OffBits) {
    ++FSkipped;
    return nullptr;
  }
  TMemoryStream M;
  WriteBmpFile(M, R.Data + OffBmi, CbBmi, R.Data + OffBits, CbBits);
  auto B = std::make_unique<TBitmap>();
  try {
    B->LoadFromStream(M);
  } catch (const EInvalidGraphic&) {
    ++FSkipped;
    return nullptr;
  }
  if (B->Empty()) return nullptr;
  return B;
}

void TkvMetafileProcessor::AddBlitShape(const TEmfRecord& R, uint32_t Rop) {
  if (!FProcessShape) return;
  // The record's bounds (device units, both edges inside) through the input resolution.
  TEmfReader Bd(R.Data, R.Size);
  Bd.Seek(8);
  const double L = Bd.I32(), T = Bd.I32(), Rt = Bd.I32(), Bt = Bd.I32();
  const double KX =
      double(EngineScreenDPI) / (FEngine.InputXRes > 0 ? FEngine.InputXRes : EngineScreenDPI);
  const double KY =
      double(EngineScreenDPI) / (FEngine.InputYRes > 0 ? FEngine.InputYRes : EngineScreenDPI);
  const TkvPoint A{Clamp(L * KX + FStartX), Clamp(T * KY + FStartY)},
      Z{Clamp(Rt * KX + FStartX), Clamp(Bt * KY + FStartY)};
  auto Sh = std::make_unique<TkvShapeItem>();
  Sh->Points = {A, Z};
  Sh->Pen = S.Pen;
  Sh->Brush = S.Brush;
  if (Rop == BLACKNESS) Sh->Brush.SetColor(clBlack);
  if (Rop == WHITENESS) Sh->Brush.SetColor(clWhite);
  if (A.X != Z.X && A.Y != Z.Y) {
    // The bounds hold both edges: the outline, in the brush colour with the usual mix
    // mode, makes up the last row and column.
    Sh->ShapeType = stRectangle;
    if (S.BKMode == OPAQUE)
      Sh->Pen.SetColor(FBKColor);
    else
      Sh->Pen.SetStyle(psClear);
    if (FROP2 == 13)  // R2_COPYPEN
      Sh->Pen.SetColor(Sh->Brush.GetColor());
  } else {
    // One row or one column: a line.
    Sh->ShapeType = stLine;
    Sh->Pen.SetStyle(psSolid);
    Sh->Pen.SetColor(Sh->Brush.GetColor());
  }
  Sh->LineArtSettings = FEngine.LineArtSettings;
  AddItem(std::move(Sh));
}

void TkvMetafileProcessor::PlayBlendBlit(const TEmfRecord& R) {
  // Bounds, destination, blend function or transparent colour, source origin, source
  // transform, background colour, usage, the bitmap's offsets and sizes, source size.
  if (R.Size < 108) {
    ++FSkipped;
    return;
  }
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8 + 16);
  const int32_t XDest = Rd.I32(), YDest = Rd.I32(), CXDest = Rd.I32(), CYDest = Rd.I32();
  const uint32_t BlendOrKey = Rd.U32();
  const int32_t XSrc = Rd.I32(), YSrc = Rd.I32();
  Rd.Skip(24 + 4 + 4);
  const uint32_t OffBmi = Rd.U32(), CbBmi = Rd.U32(), OffBits = Rd.U32(), CbBits = Rd.U32();
  const int32_t CXSrc = Rd.I32(), CYSrc = Rd.I32();
  if (!Rd.Ok()) {
    ++FSkipped;
    return;
  }
  if (!FProcessImage || CbBmi == 0 || CbBits == 0) return;
  const TkvPoint A = MapPoint(XDest, YDest),
                 Z = MapPoint(double(XDest) + CXDest, double(YDest) + CYDest);
  const TkvRect Place{A.X, A.Y, Z.X, Z.Y};
  // Everything after the destination decides the picture; the same bytes give the same one.
  constexpr size_t KeyStart = 8 + 16 + 16;
  const bool Reuse = ReusesPictures();
  // The document's pictures of records know it from any metafile played before; the
  // processor's own few, from this one (from its first drawing).
  const TkvRecordPictures::TKey DocumentKey =
      TkvRecordPictures::MakeKey(R.Type, R.Data + KeyStart, R.Size - KeyStart);
  if (Reuse) {
    const int32_t Known = FEngine.RecordPictureAgain(DocumentKey);
    if (Known >= 0) {
      AddGraphicAt(Known, Place);
      return;
    }
  }
  const bool Keep = R.Size - KeyStart <= MaxBlendPictureBytes;
  if (Keep)
    for (const TBlendPicture& P : FBlendPictures)
      if (P.Key.size() == R.Size - KeyStart &&
          std::memcmp(P.Key.data(), R.Data + KeyStart, P.Key.size()) == 0) {
        const int32_t Again = FEngine.DrawAgain(P.Index);
        if (Again < 0) break;
        AddGraphicAt(Again, Place);
        return;
      }
  std::unique_ptr<TBitmap> B = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
  if (!B) return;
  B = CutSource(std::move(B), XSrc, YSrc, CXSrc, CYSrc);
  if (!B) return;
  std::unique_ptr<TBitmap> Picture;
  if (R.Type == EMR_TRANSPARENTBLT) {
    const uint8_t KR = BlendOrKey & 0xFF, KG = (BlendOrKey >> 8) & 0xFF,
                  KB = (BlendOrKey >> 16) & 0xFF;
    Picture = WithClearPixels(
        *B, [&](const uint8_t* P) { return P[0] == KB && P[1] == KG && P[2] == KR; });
  } else {
    // Source constant alpha, and with AC_SRC_ALPHA the pixels' own alpha, premultiplied.
    const uint32_t Constant = (BlendOrKey >> 16) & 0xFF;
    const bool PerPixel = ((BlendOrKey >> 24) & AC_SRC_ALPHA) && B->GetPixelFormat() == pf32bit;
    if (!PerPixel) B->SetPixelFormat(pf24bit);
    Picture = std::make_unique<TBitmap>(B->GetWidth(), B->GetHeight(), pf32bit);
    for (int Y = 0; Y < B->GetHeight(); ++Y) {
      const uint8_t* Sp = B->ScanLine(Y);
      uint8_t* D = Picture->ScanLine(Y);
      for (int X = 0; X < B->GetWidth(); ++X, D += 4) {
        const uint32_t A = PerPixel ? Sp[3] : 255;
        for (int C = 0; C < 3; ++C)
          D[C] = uint8_t(PerPixel ? (A == 0 ? 0 : std::min<uint32_t>(255, Sp[C] * 255 / A)) : Sp[C]);
        D[3] = uint8_t(A * Constant / 255);
        Sp += PerPixel ? 4 : 3;
      }
    }
  }
  TkvGraphicPtr G = TkvGraphic::AdoptBitmap(std::move(Picture));
  G->CopyMode = cmSrcCopy;
  const int32_t Index = FEngine.AddGraphicResource(G);
  AddGraphicAt(Index, Place);
  if (Reuse) FEngine.RememberRecordPicture(DocumentKey, Index);
  if (!Keep) return;
  TBlendPicture P{std::vector<uint8_t>(R.Data + KeyStart, R.Data + R.Size), Index};
  if (FBlendPictures.size() < MaxBlendPictures) {
    FBlendPictures.push_back(std::move(P));
  } else {
    FBlendPictures[FNextBlendPicture] = std::move(P);
    FNextBlendPicture = (FNextBlendPicture + 1) % MaxBlendPictures;
  }
}

void TkvMetafileProcessor::PlayPlgBlt(const TEmfRecord& R) {
  // Bounds, three destination corners, source rectangle, source transform, background
  // colour, usage, the bitmap's offsets and sizes, the mask's origin, usage, offsets and sizes.
  if (R.Size < 140) {
    ++FSkipped;
    return;
  }
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8 + 16);
  TkvPoint P[3];
  for (TkvPoint& Q : P) {
    const int32_t X = Rd.I32(), Y = Rd.I32();
    Q = MapPoint(X, Y);
  }
  const int32_t XSrc = Rd.I32(), YSrc = Rd.I32(), CXSrc = Rd.I32(), CYSrc = Rd.I32();
  Rd.Skip(24 + 4 + 4);
  const uint32_t OffBmi = Rd.U32(), CbBmi = Rd.U32(), OffBits = Rd.U32(), CbBits = Rd.U32();
  const int32_t XMask = Rd.I32(), YMask = Rd.I32();
  Rd.U32();
  const uint32_t OffBmiM = Rd.U32(), CbBmiM = Rd.U32(), OffBitsM = Rd.U32(), CbBitsM = Rd.U32();
  if (!Rd.Ok()) {
    ++FSkipped;
    return;
  }
  if (!FProcessImage || CbBmi == 0 || CbBits == 0) return;
  std::unique_ptr<TBitmap> B = ReadDib(R, OffBmi, CbBmi, OffBits, CbBits);
  if (!B) return;
  B->SetPixelFormat(pf24bit);
  std::unique_ptr<TBitmap> Mask;
  if (CbBmiM != 0 && CbBitsM != 0) {
    Mask = ReadDib(R, OffBmiM, CbBmiM, OffBitsM, CbBitsM);
    if (Mask) Mask->SetPixelFormat(pf24bit);
  }
  const int32_t SW = std::abs(CXSrc), SH = std::abs(CYSrc);
  if (SW == 0 || SH == 0) return;
  // The parallelogram: corner P0, edges E1 (along the source's rows) and E2 (down).
  const double E1X = P[1].X - P[0].X, E1Y = P[1].Y - P[0].Y;
  const double E2X = P[2].X - P[0].X, E2Y = P[2].Y - P[0].Y;
  const double Det = E1X * E2Y - E1Y * E2X;
  if (!std::isfinite(Det) || std::fabs(Det) < 1e-9) return;
  const double L = std::min({P[0].X, P[1].X, P[2].X, P[1].X + E2X}),
               T = std::min({P[0].Y, P[1].Y, P[2].Y, P[1].Y + E2Y}),
               Rt = std::max({P[0].X, P[1].X, P[2].X, P[1].X + E2X}),
               Bt = std::max({P[0].Y, P[1].Y, P[2].Y, P[1].Y + E2Y});
  // Pixels of the turned picture about as fine as the source's, at most 4096 a side.
  const double Along = std::max(std::hypot(E1X, E1Y), 1e-9), Down = std::max(std::hypot(E2X, E2Y), 1e-9);
  double K = std::clamp(std::max(SW / Along, SH / Down), 0.25, 8.0);
  K = std::min({K, 4096 / std::max(Rt - L, 1e-9), 4096 / std::max(Bt - T, 1e-9)});
  const int OW = std::max(1, int(std::ceil((Rt - L) * K))),
            OH = std::max(1, int(std::ceil((Bt - T) * K)));
  auto Out = std::make_unique<TBitmap>(OW, OH, pf32bit);
  for (int Y = 0; Y < OH; ++Y) {
    uint8_t* D = Out->ScanLine(Y);
    for (int X = 0; X < OW; ++X, D += 4) {
      // The pixel's centre in the parallelogram's own coordinates (0..1 along each edge).
      const double QX = L + (X + 0.5) / K - P[0].X, QY = T + (Y + 0.5) / K - P[0].Y;
      const double U = (QX * E2Y - QY * E2X) / Det, V = (E1X * QY - E1Y * QX) / Det;
      if (U < 0 || U >= 1 || V < 0 || V >= 1) continue;
      const int SX = XSrc + int(U * SW), SY = YSrc + int(V * SH);
      if (SX < 0 || SY < 0 || SX >= B->GetWidth() || SY >= B->GetHeight()) continue;
      if (Mask) {
        const int MX = XMask + int(U * SW), MY = YMask + int(V * SH);
        if (MX < 0 || MY < 0 || MX >= Mask->GetWidth() || MY >= Mask->GetHeight()) continue;
        if (IsBlackPixel(Mask->ScanLine(MY) + size_t(MX) * 3)) continue;
      }
      const uint8_t* Sp = B->ScanLine(SY) + size_t(SX) * 3;
      D[0] = Sp[0];
      D[1] = Sp[1];
      D[2] = Sp[2];
      D[3] = 255;
    }
  }
  AddGraphic(TkvGraphic::AdoptBitmap(std::move(Out)), cmSrcCopy, TkvRect{L, T, Rt, Bt});
}

void TkvMetafileProcessor::FinishBands() {
  if (FBands && FBandIndex >= 0 && FBandIndex < FEngine.ImageResourceCount())
    FEngine.FImageResourceList[FBandIndex] = TkvGraphic::AdoptBitmap(std::move(FBands));
  FBands.reset();
  FBandIndex = -1;
  FBandItem = nullptr;
}

void TkvMetafileProcessor::PlayDIBitsBand(const TEmfRecord& R) {
  // Bounds, destination, source origin and size, the bitmap's offsets and sizes, usage,
  // first scan line and scan count.
  if (R.Size < 76) {
    ++FSkipped;
    return;
  }
  TEmfReader Rd(R.Data, R.Size);
  Rd.Seek(8 + 16);
  const int32_t XDest = Rd.I32(), YDest = Rd.I32(), XSrc = Rd.I32(), YSrc = Rd.I32();
  const int32_t CXSrc = Rd.I32(), CYSrc = Rd.I32();
  const uint32_t OffBmi = Rd.U32(), CbBmi = Rd.U32(), OffBits = Rd.U32(), CbBits = Rd.U32();
  Rd.U32();
  const uint32_t StartScan = Rd.U32(), Scans = Rd.U32();
  if (!Rd.Ok()) {
    ++FSkipped;
    return;
  }
  const TkvPoint A = MapPoint(XDest, YDest),
                 Z = MapPoint(double(XDest) + CXSrc, double(YDest) + CYSrc);
  if (CbBmi == 0 || CbBits == 0) {
    AddBlitShape(R, cmSrcCopy);
    return;
  }
  if (!FProcessImage) return;
  const int32_t W = CXSrc, H = CYSrc;
  if (W <= 0 || H <= 0 || W > (1 << 15) || H > (1 << 15) || Scans == 0) return;
  if (CbBmi < 40 || OffBmi > R.Size || CbBmi > R.Size - OffBmi) {
    ++FSkipped;
    return;
  }
  // The band's bitmap holds only its own rows: its header says so before it is read.
  std::vector<uint8_t> Bmi(R.Data + OffBmi, R.Data + OffBmi + CbBmi);
  int32_t DibH = 0;
  std::memcpy(&DibH, &Bmi[8], 4);
  const bool BottomUp = DibH > 0;
  const int32_t Rows = BottomUp ? int32_t(std::min<uint32_t>(Scans, 1u << 15))
                                : -int32_t(std::min<uint32_t>(Scans, 1u << 15));
  std::memcpy(&Bmi[8], &Rows, 4);
  std::vector<uint8_t> Copy(R.Data, R.Data + R.Size);
  std::memcpy(Copy.data() + OffBmi, Bmi.data(), CbBmi);
  TEmfRecord Patched{R.Type, R.Size, Copy.data()};
  std::unique_ptr<TBitmap> Band = ReadDib(Patched, OffBmi, CbBmi, OffBits, CbBits);
  if (!Band) return;
  Band->SetPixelFormat(pf24bit);
  // Another band of the picture drawn last joins it; anything else starts a picture.
  const int32_t Key[4] = {XDest, YDest, CXSrc, CYSrc};
  const bool Joins = FBands && LastItemIs(FBandItem) && std::equal(Key, Key + 4, FBandKey);
  if (!Joins) {
    FinishBands();
    if (int64_t(W) * H > (int64_t(1) << 26)) {
      ++FSkipped;  // larger than any page shows
      return;
    }
    FBands = std::make_unique<TBitmap>(W, H, pf32bit);
  }
  // Band row I is scan line StartScan + I from the top of a top-down picture, from the
  // bottom of a bottom-up one; the source rectangle is counted the same way.
  const int32_t N = Band->GetHeight();
  for (int32_t I = 0; I < N; ++I) {
    const int64_t Scan = int64_t(StartScan) + (BottomUp ? N - 1 - I : I);
    const int64_t Row = BottomUp ? int64_t(YSrc) + H - 1 - Scan : Scan - YSrc;
    if (Row < 0 || Row >= H) continue;
    const uint8_t* Sp = Band->ScanLine(I);
    uint8_t* D = FBands->ScanLine(int(Row));
    for (int32_t X = 0; X < W; ++X) {
      const int64_t SX = int64_t(XSrc) + X;
      if (SX < 0 || SX >= Band->GetWidth()) continue;
      D[X * 4] = Sp[SX * 3];
      D[X * 4 + 1] = Sp[SX * 3 + 1];
      D[X * 4 + 2] = Sp[SX * 3 + 2];
      D[X * 4 + 3] = 255;
    }
  }
  if (Joins) return;
  // The item's picture is filled in by the bands that follow and stored when the picture
  // is complete (FinishBands).
  std::copy(Key, Key + 4, FBandKey);
  AddGraphic(std::make_shared<TkvGraphic>(), cmSrcCopy, TkvRect{A.X, A.Y, Z.X, Z.Y}, false);
  if (LastItemIs(FLastBlit)) FBandIndex = static_cast<const TkvImageItem*>(FLastBlit)->IndexNo;
  FBandItem = FLastBlit;
  FLastBlit = nullptr;
}

}  // namespace vellumo::kvexport
