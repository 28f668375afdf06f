// The page rasteriser's images, form XObjects, transparency groups, soft masks, tiling
// patterns and shadings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/page/content/PDContentStream.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/content/PDResourceObjects.h"
#include "pdf/page/device/PDMeshShading.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDFunction.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDImage.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/render/raster/PDImageDev.h"
#include "pdf/render/raster/PDImageDevInternal.h"

namespace vellumo {

namespace {

std::string Hex(const void* P) {
  char B[32];
  std::snprintf(B, sizeof B, "%p", P);
  return B;
}

uint8_t UnitByte(double V) {
  if (!(V > 0)) return 0;
  if (V >= 1) return 255;
  return static_cast<uint8_t>(std::lround(V * 255));
}

// RGB of colour components without a colour space, by their count.
TGPColor ColourByCount(const double* C, int N) {
  auto Cl = [](double V) { return std::clamp(V, 0.0, 1.0); };
  if (N == 1) return MakeColor(UnitByte(C[0]), UnitByte(C[0]), UnitByte(C[0]));
  if (N == 3) return MakeColor(UnitByte(C[0]), UnitByte(C[1]), UnitByte(C[2]));
  if (N >= 4) {
    const double K = Cl(C[3]);
    return MakeColor(UnitByte((1 - Cl(C[0])) * (1 - K)), UnitByte((1 - Cl(C[1])) * (1 - K)),
                     UnitByte((1 - Cl(C[2])) * (1 - K)));
  }
  return MakeColor(0, 0, 0);
}

TGPColor ColourOf(const TkvPDColorSpace* CS, const double* C, int N) {
  if (CS && CS->GetNoOfComps() > 0 && N >= CS->GetNoOfComps()) {
    TkvColor V;
    for (int I = 0; I < std::min(N, kvMaxColorComps); ++I)
      V.Comps[I] = static_cast<int64_t>(std::llround(std::clamp(C[I], -1e6, 1e6) * 65536.0));
    TkvRGB R;
    CS->GetRGB(V, R);
    auto B = [](int64_t X) {
      return static_cast<uint8_t>(std::clamp<int64_t>((X * 255 + 32768) >> 16, 0, 255));
    };
    return MakeColor(B(R.R), B(R.G), B(R.B));
  }
  return ColourByCount(C, N);
}

// Premultiplied rows (B G R A) to straight alpha, so that the platform's copy takes them.
void Unpremultiply(TBitmap& B) {
  for (int Y = 0; Y < B.GetHeight(); ++Y) {
    uint8_t* R = B.ScanLine(Y);
    for (int X = 0; X < B.GetWidth(); ++X, R += 4) {
      const int A = R[3];
      if (A == 0 || A == 255) continue;
      for (int C = 0; C < 3; ++C) R[C] = static_cast<uint8_t>(std::min(255, (R[C] * 255 + A / 2) / A));
    }
  }
}

TkvPDMatrix Identity() { return TkvPDMatrix(); }

// Off-screen surfaces (groups, soft masks) are page-sized: they stay under 64 M pixels.
bool OffscreenFits(int32_t W, int32_t H) { return int64_t(W) * H <= (int64_t(1) << 26); }

uint8_t AlphaByteOf(double A255) { return static_cast<uint8_t>(std::clamp(std::lround(A255), 0L, 255L)); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Images

// An image drawn smaller than its samples is averaged down to the drawn size while it is
// decoded (whole device pixels, rounded up; the drawing's own filter places them): a scan or
// photo shown at a lower resolution is never held at its own. A side drawn under 4 pixels
// keeps the image's samples along it, the other side is still averaged: a band of a scan
// (thousands of samples wide, a few rows high) is held at the width it is drawn.
// A page recorded as a metafile is played at the resolution it was recorded at, so there
// every side is averaged down to the pixels it is drawn on (at least one): the record of a
// scan's band holds the band as the page shows it, not its rows.
void TkvPDImageDevice::DecodeSizeFor(TkvPDImage* Image, double SX, double SY, int32_t& OW,
                                     int32_t& OH, bool AtScale) {
  OW = OH = 0;
  if (!(SX >= 0) || !(SY >= 0) || SX > 1e6 || SY > 1e6) return;
  if (!AtScale && !(SX >= 4 || SY >= 4)) return;
  int32_t W = 0, H = 0;
  try {
    W = Image->GetWidth();
    H = Image->GetHeight();
  } catch (...) {
    return;
  }
  if (W <= 0 || H <= 0) return;
  const double Least = AtScale ? 0 : 4;
  auto Side = [&](double S, int32_t N) {
    return S >= Least ? std::clamp<int32_t>(static_cast<int32_t>(std::ceil(S - 1e-3)), 1, N) : N;
  };
  OW = Side(SX, W);
  OH = Side(SY, H);
}

namespace {
// The image objects stay with the document's pages once drawn: their decoders are rewound
// and their buffers given back (a JPEG decoder's window, tables and rows; an inflater's
// window, some 130 KB; the colour map's tables, some 5 KB), so that a page of many
// pictures (a scan cut into hundreds of bands) or a long document of scans does not keep
// every picture's decoder. A picture read again rebuilds them; every reader rewinds first.
void RewindDecoders(TkvPDImage* Image) {
  for (TkvPDImage* I : {Image, Image->GetSoftMask(), Image->GetMask()}) {
    if (!I) continue;
    I->ReleaseColorMap();
    if (TkvPDStream* S = kvAsStream(I->GetBaseObject()))
      if (TkvStream* D = S->GetStream()) {
        try {
          D->Reset();
          D->ReleaseBuffers();
        } catch (...) {
        }
      }
  }
}
}  // namespace

namespace {
// A band's own rows, and the rows it holds besides on each side: every device pixel a band
// paints is filtered from rows the band holds (the drawing filter reaches a few rows of a
// picture drawn at no less than about half its size).
constexpr int32_t kBandRows = 64;
constexpr int32_t kBandMargin = 8;
// Pictures smaller than this are decoded whole (and kept for the page).
constexpr int64_t kBandMinBytes = int64_t(1) << 20;
}  // namespace

bool TkvPDImageDevice::DrawImageInBands(TkvPDState* State, TkvPDImage* Image, const TGPMatrix& W,
                                        double SX, double SY, int32_t OW, int32_t OH, uint8_t Alpha) {
  // Device pixels only on a page drawn straight onto pixels (no metafile records), whole or
  // a band of its rows (the page moved by whole pixels, so the picture's rows fall on the
  // same device rows as on the whole page).
  float B[6];
  FSurfaces.back()->Base.GetElements(B);
  if (FRecorder || B[0] != 1 || B[1] != 0 || B[2] != 0 || B[3] != 1 || B[4] != std::floor(B[4]) ||
      B[5] != std::floor(B[5]))
    return false;
  float E[6];
  W.GetElements(E);
  // The picture's rows (v) run along device rows (y depends on v alone) or along device
  // columns (x depends on v alone).
  const bool AlongY = E[1] == 0 && E[2] == 0, AlongX = E[0] == 0 && E[3] == 0;
  if (!AlongY && !AlongX) return false;
  const void* Key = Image->GetIsInlineImage() ? nullptr : Image->GetBaseObject();
  // Drawn a second time on this page: decoded once and kept, as smaller images are.
  if (Key && FBandedImages.count(Key)) return false;
  int32_t PW = 0, PH = 0;
  try {
    if (!Image->GetDecodesByRows()) return false;
    Image->GetDecodedSize(OW, OH, PW, PH);
  } catch (...) {
    return false;
  }
  const double Scale = AlongY ? E[3] : E[2], Offset = AlongY ? E[5] : E[4];
  if (int64_t(PW) * PH * 4 < kBandMinBytes || PH < 4 * kBandRows || PH > 2 * std::fabs(Scale) + 2)
    return false;
  if (Key) FBandedImages.insert(Key);

  // The first device row (or column) whose centre lies at or past the picture's row
  // boundary R. Bands meet at such boundaries, so together they paint every pixel once.
  const auto Boundary = [&](int32_t R) { return std::ceil(double(Scale) * R / PH + Offset - 0.5); };
  const double Extent = AlongY ? FSurfaces.back()->Height : FSurfaces.back()->Width;
  const double Before = Scale > 0 ? -1.0 : Extent + 1, After = Scale > 0 ? Extent + 1 : -1.0;
  const float Across = float(AlongY ? FSurfaces.back()->Width : FSurfaces.back()->Height) + 2;
  const TGPInterpolationMode OldMode = G().GetInterpolationMode();
  // An image shown enlarged in both directions keeps its pixels sharp.
  if (PW <= SX && PH <= SY) G().SetInterpolationMode(InterpolationModeNearestNeighbor);

  struct TBands : TkvPDImage::TRowSink {
    TkvPDImageDevice& Dev;
    const TGPMatrix& W;
    uint8_t Alpha;
    int32_t Width = 0, Height = 0, First = 0, Count = 0, Done = 0;
    std::vector<uint8_t> Rows;
    double From = 0;
    std::function<double(int32_t)> Boundary;
    double After = 0;
    float Across = 0;
    bool AlongY = true;
    TBands(TkvPDImageDevice& D, const TGPMatrix& M, uint8_t A) : Dev(D), W(M), Alpha(A) {}
    void Start(int32_t PW, int32_t PH) override {
      Width = PW;
      Height = PH;
      Rows.resize(size_t(PW) * 4 * (kBandRows + 2 * kBandMargin));
    }
    uint8_t* Row(int32_t) override {
      if (Count == kBandRows + 2 * kBandMargin) Flush(false);
      return Rows.data() + size_t(Count++) * Width * 4;
    }
    // Draws the rows held up to the last one whose pixels they settle (all, at the end),
    // then keeps the margin the next band needs.
    void Flush(bool Last) {
      if (Count == 0) return;
      const size_t Stride = size_t(Width) * 4;
      if (Alpha != 255)  // the fill alpha goes into the pixels, as for a whole picture
        for (int32_t Y = Done; Y < Count; ++Y)
          for (int32_t X = 0; X < Width; ++X) Rows[Y * Stride + 4 * X + 3] = Alpha;
      Done = Count;
      const double To = Last ? After : Boundary(First + Count - kBandMargin);
      const double Lo = std::min(From, To), Hi = std::max(From, To);
      From = To;
      if (Lo < Hi) {
        auto B = TGPBitmap::FromScan0(Width, Count, int32_t(Stride),
                                      Alpha != 255 ? PixelFormat32bppARGB : PixelFormat32bppRGB, Rows.data());
        TGPGraphics& G = Dev.G();
        const TGPGraphicsState Saved = G.Save();
        G.ResetTransform();
        const float L = float(Lo), H = float(Hi - Lo);
        G.IntersectClip(AlongY ? TGPRectF{-1, L, Across, H} : TGPRectF{L, -1, H, Across});
        G.SetTransform(W);
        // The band's rows stand at their place in the whole picture: row 0 of the band is
        // row First of the picture.
        if (B) G.DrawImage(*B, TGPRectF{0, 0, 1, 1}, 0, float(-First), float(Width), float(Height), UnitPixel);
        G.Restore(Saved);
      }
      if (Last) return;
      const int32_t Keep = 2 * kBandMargin;
      std::memmove(Rows.data(), Rows.data() + size_t(Count - Keep) * Stride, size_t(Keep) * Stride);
      First += Count - Keep;
      Count = Done = Keep;
    }
  } Bands(*this, W, Alpha);
  Bands.From = Before;
  Bands.After = After;
  Bands.Boundary = Boundary;
  Bands.Across = Across;
  Bands.AlongY = AlongY;
  try {
    Image->SetState(State);
    Image->DecodeRows(OW, OH, Bands);
    Bands.Flush(true);
  } catch (...) {
  }
  Image->SetState(nullptr);
  RewindDecoders(Image);
  G().SetInterpolationMode(OldMode);
  return true;
}

TGPBitmap* TkvPDImageDevice::ImageBitmap(TkvPDState* State, TkvPDImage* Image, uint8_t Alpha,
                                          int32_t OW, int32_t OH) {
  bool Stencil = false;
  try {
    Stencil = Image->GetImageMask();
  } catch (...) {
  }
  const bool Cacheable = !Image->GetIsInlineImage() && Image->GetBaseObject();
  std::string Key;
  if (Cacheable) {
    Key = Hex(Image->GetBaseObject());
    if (Stencil) Key += ":" + std::to_string(FillColorOf(State));
    if (Alpha != 255) Key += "/" + std::to_string(Alpha);
    if (OW > 0 || OH > 0) Key += "@" + std::to_string(OW) + "x" + std::to_string(OH);
    if (auto It = FImageCache.find(Key); It != FImageCache.end()) return It->second.get();
  }
  std::unique_ptr<TGPBitmap> Result;
  try {
    TBitmap Bmp;
    Image->SetState(State);
    // Every kind (JPEG 2000 with a soft mask included) decodes to B G R A with straight alpha;
    // one drawn much smaller than its size is averaged down while it is read.
    Image->SetDecodeSize(OW, OH);
    Image->SaveToBitmap(Bmp);
    Image->SetDecodeSize(0, 0);
    Image->SetState(nullptr);
    RewindDecoders(Image);
    if (!Bmp.Empty() && Alpha != 255) {
      // The fill alpha goes into the pixels: a metafile carries no colour matrix.
      if (Bmp.GetPixelFormat() != pf32bit) Bmp.SetPixelFormat(pf32bit);
      for (int Y = 0; Y < Bmp.GetHeight(); ++Y) {
        uint8_t* R = Bmp.ScanLine(Y);
        for (int X = 0; X < Bmp.GetWidth(); ++X) R[4 * X + 3] = static_cast<uint8_t>((R[4 * X + 3] * Alpha + 127) / 255);
      }
    }
    // The surface takes over the decoded rows: a large picture is held once.
    if (!Bmp.Empty()) Result = std::make_unique<TGPBitmap>(std::move(Bmp), true);
  } catch (...) {
    Image->SetDecodeSize(0, 0);
    Image->SetState(nullptr);
    Result.reset();
  }
  if (!Result) return nullptr;
  TGPBitmap* Raw = Result.get();
  // A page being recorded keeps its pictures in the records: an image drawn there the first
  // time is freed as soon as it is recorded (a scan of hundreds of bands is never held
  // beside its records), and only one drawn again is kept decoded for the page.
  const bool Keep = Cacheable && (!FRecorder || !FRecordedImages.insert(Image->GetBaseObject()).second);
  if (Keep)
    FImageCache.emplace(Key, std::move(Result));
  else
    FInlineImage = std::move(Result);
  return Raw;
}

void TkvPDImageDevice::DrawImage(TkvPDState* State, TkvPDImage* Image) {
  if (!FInPage || !Image) return;
  KeepMask();
  // The unit square of image space, its first row at the top (user y = 1).
  TGPMatrix W = WorldOf(*State->GetCTM());
  W.Multiply(TGPMatrix(1, 0, 0, -1, 0, 1), MatrixOrderPrepend);
  if (!W.IsInvertible()) return;
  float E[6];
  W.GetElements(E);
  const double SX = std::hypot(E[0], E[1]), SY = std::hypot(E[2], E[3]);
  int32_t OW = 0, OH = 0;
  DecodeSizeFor(Image, SX, SY, OW, OH, FRecorder != nullptr);
  if (DrawImageInBands(State, Image, W, SX, SY, OW, OH, AlphaByteOf(FFillOpacity))) return;
  TGPBitmap* B = ImageBitmap(State, Image, AlphaByteOf(FFillOpacity), OW, OH);
  if (!B) return;
  G().SetTransform(W);
  const TGPInterpolationMode Old = G().GetInterpolationMode();
  // An image shown enlarged in both directions keeps its pixels sharp.
  if (B->GetWidth() <= SX && B->GetHeight() <= SY) G().SetInterpolationMode(InterpolationModeNearestNeighbor);
  TGPImageAttributes A;
  if (B->GetWidth() == 1)
    A.SetWrapMode(WrapModeTileFlipY, MakeColor(0, 0, 0), false);
  else if (B->GetHeight() == 1)
    A.SetWrapMode(WrapModeTileFlipX, MakeColor(0, 0, 0), false);
  G().DrawImage(*B, TGPRectF{0, 0, 1, 1}, 0, 0, float(B->GetWidth()), float(B->GetHeight()), UnitPixel, &A);
  G().SetInterpolationMode(Old);
  // Recorded: an image not kept for the page goes now.
  if (FRecorder) FInlineImage.reset();
}

// ---------------------------------------------------------------------------------------
// Form XObjects and transparency groups

void TkvPDImageDevice::RunForm(TkvPDState* State, TkvPDForm* Form) {
  // Patterns used inside the form hang on the form's space.
  TkvPDMatrix Base = *State->GetCTM();
  if (const TkvPDMatrix* M = Form->GetMatrix()) Base = kvMultiply(*M, Base);
  FPatternBase.push_back(Base);
  // Saves the state, applies the form matrix, intersects the clip with the bounding box
  // (whatever the sign of its corners), runs the content and restores.
  kvRunFormXObject(this, State, Form, Form->GetParentDoc());
  FPatternBase.pop_back();
}

void TkvPDImageDevice::DrawFormXObject(TkvPDState* State, TkvPDForm* Form) {
  if (!FInPage || !Form) return;
  if (GetCurrentDrawingIsSMask()) {
    SetCurrentDrawingIsSMask(false);
    // A new soft mask replaces the one the gs just ended.
    if (FMaskEnding) {
      FMaskEnding = false;
      if (!FSMasks.empty()) ComposeSMask();
    }
    DrawGroupFormXObjectInsideSMask(State, Form->GetGroup(), Form);
    return;
  }
  KeepMask();
  TkvPDGroup* Group = Form->GetGroup();
  if (Group && Group->GetGroupSubtype() == transparency && State->GetFillOpacity() < 0.999)
    DrawTransparencyGroup(State, Form);
  else
    RunForm(State, Form);
}

namespace {

// Runs Body with the state's opacities at 1 and puts them back afterwards.
template <class F>
void AtFullOpacity(TkvPDImageDevice& Dev, TkvPDState* State, F Body) {
  const double Fo = State->GetFillOpacity(), So = State->GetStrokeOpacity();
  State->SetFillOpacity(1);
  State->SetStrokeOpacity(1);
  Dev.UpdateFillOpacity(State);
  Dev.UpdateStrokeOpacity(State);
  Body();
  State->SetFillOpacity(Fo);
  State->SetStrokeOpacity(So);
  Dev.UpdateFillOpacity(State);
  Dev.UpdateStrokeOpacity(State);
}

}  // namespace

void TkvPDImageDevice::DrawTransparencyGroup(TkvPDState* State, TkvPDForm* Form) {
  const TSurface& Cur = *FSurfaces.back();
  const int32_t W = Cur.Width, H = Cur.Height;
  if (!OffscreenFits(W, H)) {
    Skip("a transparency group too large to draw off-screen is drawn without its group alpha");
    RunForm(State, Form);
    return;
  }
  const double Alpha = std::clamp(State->GetFillOpacity(), 0.0, 1.0);
  const uint64_t Id = PushBitmapSurface(W, H, Cur.FlipHeight)->Id;
  const size_t Masks = FSMasks.size();
  AtFullOpacity(*this, State, [&] { RunForm(State, Form); });
  while (FSMasks.size() > Masks) ComposeSMask();
  if (!SurfaceAlive(Id)) return;
  while (FSurfaces.back()->Id != Id) PopSurface();
  FSurfaces.back()->Own.reset();
  std::unique_ptr<TBitmap> Bmp = std::move(FSurfaces.back()->Bitmap);
  PopSurface();
  // The group alpha goes into the (premultiplied) pixels: a metafile carries no colour matrix.
  const unsigned A = AlphaByteOf(Alpha * 255.0);
  if (A != 255)
    for (int Y = 0; Y < Bmp->GetHeight(); ++Y) {
      uint8_t* R = Bmp->ScanLine(Y);
      for (int X = 0; X < 4 * Bmp->GetWidth(); ++X) R[X] = static_cast<uint8_t>((R[X] * A + 127) / 255);
    }
  auto V = TGPBitmap::FromScan0(Bmp->GetWidth(), Bmp->GetHeight(), Bmp->BytesPerScanLine(),
                                PixelFormat32bppPARGB, Bmp->ScanLine(0));
  if (!V) return;
  SetDeviceWorld();
  G().DrawImage(*V, TGPRectF{0, 0, float(W), float(H)}, 0, 0, float(W), float(H));
}

// ---------------------------------------------------------------------------------------
// Soft masks

void TkvPDImageDevice::DrawGroupFormXObjectInsideSMask(TkvPDState* State, TkvPDGroup* Group,
                                                       TkvPDForm* Form) {
  const TkvPDDictionary* SM = kvAsDict(GetCurrentSMask());
  const TkvPDBaseObject* S = kvLookUp(SM, "S");
  const bool AlphaMask = S && S->IsName("Alpha");
  // The backdrop of a luminosity mask: /BC in the group's colour space, black by default.
  TGPColor Backdrop = MakeColor(0, 0, 0);
  if (const TkvPDArray* BC = kvAsArray(kvLookUp(SM, "BC")); BC && BC->GetLength() > 0) {
    double C[kvMaxColorComps] = {};
    const int N = std::min<int>(BC->GetLength(), kvMaxColorComps);
    for (int I = 0; I < N; ++I) C[I] = kvNumber(BC->GetRefObj(I));
    std::unique_ptr<TkvPDColorSpace> CS;
    if (Group)
      if (TkvPDBaseObject* CSObj = kvLookUp(kvAsDict(Group->GetBaseObject()), "CS"))
        CS = TkvPDColorSpace::MakeColorSpace(CSObj, "");
    Backdrop = ColourOf(CS.get(), C, N);
  }
  // A transfer function maps the mask values.
  std::unique_ptr<TkvPDFunction> Transfer;
  if (const TkvPDBaseObject* TR = kvLookUp(SM, "TR"); TR && !TR->IsName("Identity"))
    Transfer = TkvPDFunction::MakeFunction(TR);

  const TSurface& Cur = *FSurfaces.back();
  const int32_t W = Cur.Width, H = Cur.Height;
  if (!OffscreenFits(W, H)) {
    Skip("a soft mask too large to draw off-screen is not applied");
    return;
  }
  const uint64_t Id = PushBitmapSurface(W, H, Cur.FlipHeight)->Id;
  if (!AlphaMask) {
    SetDeviceWorld();
    TGPSolidBrush B(Backdrop);
    G().FillRectangle(B, 0, 0, float(W), float(H));
  }
  const size_t Masks = FSMasks.size();
  void* Ref = State->GetSMaskStateRef();
  State->SetSMaskStateRef(nullptr);
  AtFullOpacity(*this, State, [&] { RunForm(State, Form); });
  State->SetSMaskStateRef(Ref);
  while (FSMasks.size() > Masks) ComposeSMask();
  if (!SurfaceAlive(Id)) return;
  while (FSurfaces.back()->Id != Id) PopSurface();
  FSurfaces.back()->Own.reset();
  std::unique_ptr<TBitmap> Bmp = std::move(FSurfaces.back()->Bitmap);
  PopSurface();

  uint8_t Lut[256];
  for (int I = 0; I < 256; ++I) {
    double V = I / 255.0;
    if (Transfer) {
      double In[kvMaxFuncArgs] = {V}, Out[kvMaxFuncArgs] = {};
      Transfer->Transform(In, Out);
      V = Out[0];
    }
    Lut[I] = UnitByte(V);
  }
  auto M = std::make_unique<TSMaskState>();
  M->Width = W;
  M->Height = H;
  M->Depth = State->GetSaveDepth();
  M->Mask.resize(static_cast<size_t>(W) * H);
  for (int Y = 0; Y < H; ++Y) {
    const uint8_t* R = Bmp->ScanLine(Y);
    uint8_t* D = M->Mask.data() + static_cast<size_t>(Y) * W;
    for (int X = 0; X < W; ++X, R += 4) {
      int V;
      if (AlphaMask) {
        V = R[3];
      } else {
        // Luminosity of the group over its opaque backdrop (premultiplied = straight here).
        V = static_cast<int>(std::lround(0.30 * R[2] + 0.59 * R[1] + 0.11 * R[0]));
      }
      D[X] = Lut[std::clamp(V, 0, 255)];
    }
  }
  FSMasks.push_back(std::move(M));
}

void TkvPDImageDevice::UpdateExGStateforGroup(TkvPDState* State) {
  if (!FInPage || FSMasks.empty() || FSMasks.back()->SourceId) return;
  const TSurface& Cur = *FSurfaces.back();
  TSMaskState& M = *FSMasks.back();
  if (Cur.Width != M.Width || Cur.Height != M.Height) {
    FSMasks.pop_back();
    return;
  }
  M.SourceId = PushBitmapSurface(Cur.Width, Cur.Height, Cur.FlipHeight)->Id;
  State->SetSMaskStateRef(&M);
}

void TkvPDImageDevice::EndExGState(TkvPDState* State) {
  if (!FInPage || FSMasks.empty()) return;
  const TSMaskState& M = *FSMasks.back();
  // A Q or a gs at the level the mask was set: a restore (or a new mask) composes it.
  if (M.SourceId && FSurfaces.back()->Id == M.SourceId && State->GetSaveDepth() <= M.Depth)
    FMaskEnding = true;
}

void TkvPDImageDevice::ClearSoftMask(TkvPDState* State) {
  (void)State;
  if (FMaskEnding) {
    FMaskEnding = false;
    if (!FSMasks.empty()) ComposeSMask();
  }
}

void TkvPDImageDevice::ComposeSMask() {
  std::unique_ptr<TSMaskState> M = std::move(FSMasks.back());
  FSMasks.pop_back();
  if (!M->SourceId || !SurfaceAlive(M->SourceId)) return;
  while (FSurfaces.back()->Id != M->SourceId) PopSurface();
  TSurface& S = *FSurfaces.back();
  S.Own.reset();
  std::unique_ptr<TBitmap> Bmp = std::move(S.Bitmap);
  PopSurface();
  const int W = std::min(Bmp->GetWidth(), M->Width), H = std::min(Bmp->GetHeight(), M->Height);
  // Premultiplied pixels: every channel takes the mask value.
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* R = Bmp->ScanLine(Y);
    const uint8_t* Mk = M->Mask.data() + static_cast<size_t>(Y) * M->Width;
    for (int X = 0; X < W; ++X, R += 4) {
      const unsigned V = Mk[X];
      if (V == 255) continue;
      for (int C = 0; C < 4; ++C) R[C] = static_cast<uint8_t>((R[C] * V + 127) / 255);
    }
  }
  auto V = TGPBitmap::FromScan0(Bmp->GetWidth(), Bmp->GetHeight(), Bmp->BytesPerScanLine(),
                                PixelFormat32bppPARGB, Bmp->ScanLine(0));
  if (!V) return;
  SetDeviceWorld();
  G().DrawImage(*V, 0, 0);
}

// ---------------------------------------------------------------------------------------
// Tiling patterns

TGPColor TkvPDImageDevice::UncolouredPatternColour(TkvPDState* State,
                                                   TkvPDTilingPattern* Pattern) const {
  const TkvColor& C = Pattern->FillColor();
  double V[kvMaxColorComps];
  for (int I = 0; I < kvMaxColorComps; ++I) V[I] = CompToReal(C.Comps[I]);
  const TkvPDColorSpace* Fs = State->GetFillColorSpace();
  if (Fs && Fs->GetMode() == csPattern) {
    if (const TkvPDArray* A = kvAsArray(Fs->GetBaseObject()); A && A->GetLength() >= 2) {
      if (auto Under = TkvPDColorSpace::MakeColorSpace(A->GetRefObj(1), ""))
        return ColourOf(Under.get(), V, Under->GetNoOfComps());
    }
  }
  return ColourByCount(V, 3);
}

void TkvPDImageDevice::FillPathWithTilingPattern(TkvPDState* State, const TGPGraphicsPath& Path,
                                                 TkvPDTilingPattern* Pattern) {
  if (!Pattern->HasUsableSteps()) {
    Skip("a tiling pattern with a zero or missing step is not painted");
    return;
  }
  TkvPDRect* BB = Pattern->GetBBox();
  if (!BB) {
    Skip("a tiling pattern without a bounding box is not painted");
    return;
  }
  const double XS = std::fabs(Pattern->GetCellXSpacing()), YS = std::fabs(Pattern->GetCellYSpacing());
  const TkvPDMatrix Base = FPatternBase.empty() ? (GetDefaultCTM() ? *GetDefaultCTM() : Identity())
                                                : FPatternBase.back();
  const TkvPDMatrix ToDev = kvMultiply(Pattern->GetMatrix(), Base);
  const TGPMatrix PW = WorldOf(ToDev);
  if (!PW.IsInvertible()) return;
  float E[6];
  PW.GetElements(E);
  const double SX = std::hypot(E[0], E[1]), SY = std::hypot(E[2], E[3]);
  double TWd = std::max(1.0, std::round(XS * SX)), THd = std::max(1.0, std::round(YS * SY));
  // Tiles stay within 16 M pixels and 8192 on a side.
  const double Cap = std::min({1.0, 8192.0 / TWd, 8192.0 / THd, std::sqrt(16777216.0 / (TWd * THd))});
  const int32_t TW = std::max<int32_t>(1, static_cast<int32_t>(TWd * Cap));
  const int32_t TH = std::max<int32_t>(1, static_cast<int32_t>(THd * Cap));
  const bool Uncoloured = Pattern->GetPaintType() == 2;
  const TGPColor Colour = Uncoloured ? UncolouredPatternColour(State, Pattern) : 0;
  // One tile per pattern, colour (uncoloured patterns) and size.
  const TkvPDMatrix& PM = Pattern->GetMatrix();
  char KeyBuf[256];
  std::snprintf(KeyBuf, sizeof KeyBuf, "%p:%d:%d:%u:%g:%g:%g:%g", Pattern->GetBaseObject(), TW, TH,
                Colour, PM.GetM11(), PM.GetM12(), PM.GetM21(), PM.GetM22());
  TGPBitmap* Tile = nullptr;
  if (auto It = FTileCache.find(KeyBuf); It != FTileCache.end()) {
    Tile = It->second.get();
  } else {
    const uint64_t Id = PushBitmapSurface(TW, TH, TH)->Id;
    const double KX = TW / XS, KY = TH / YS;
    TkvPDState* St = State->Save();
    St->ClearPath();
    St->SetFillPattern(nullptr);
    St->SetStrokePattern(nullptr);
    St->SetLineDash(TkvDashArray(), 0, 0);
    St->SetFillColor(TkvColor());
    St->SetStrokeColor(TkvColor());
    const bool OldForced = FForcedColour;
    const TGPColor OldRGB = FForcedRGB;
    if (Uncoloured) {
      FForcedColour = true;
      FForcedRGB = Colour;
    }
    UpdateAll(St);
    const double L = std::min(BB->GetLeft(), BB->GetRight()), R = std::max(BB->GetLeft(), BB->GetRight());
    const double Bo = std::min(BB->GetTop(), BB->GetBottom()), T = std::max(BB->GetTop(), BB->GetBottom());
    // Every copy of the cell that reaches into the tile's step rectangle.
    const int I0 = static_cast<int>(std::floor(-R / XS)), I1 = static_cast<int>(std::ceil((XS - L) / XS));
    const int J0 = static_cast<int>(std::floor(-T / YS)), J1 = static_cast<int>(std::ceil((YS - Bo) / YS));
    TkvPDContentStream* CS = Pattern->GetContent();
    auto* Res = dynamic_cast<TkvPDResourceObjects*>(Pattern->GetResources());
    int Runs = 0;
    for (int I = I0; CS && I <= I1; ++I)
      for (int J = J0; J <= J1 && Runs < 64; ++J, ++Runs) {
        St->GetCTM()->SetValues(KX, 0, 0, KY, I * XS * KX, J * YS * KY);
        FPatternBase.push_back(*St->GetCTM());
        SaveState(St);
        TGPGraphicsPath Box(FillModeWinding);
        Box.AddRectangle(TGPRectF{float(L), float(Bo), float(R - L), float(T - Bo)});
        SetWorld(*St->GetCTM());
        G().SetClip(Box, CombineModeIntersect);
        CS->SetIsNestedCall(true);
        try {
          CS->DispalyObject(this, St, Res);
        } catch (...) {
        }
        if (CS->GetState()) St = CS->GetState();
        St->ClearPath();
        RestoreState(St);
        FPatternBase.pop_back();
      }
    TkvPDState* Back = St->Restore();
    (void)Back;
    FForcedColour = OldForced;
    FForcedRGB = OldRGB;
    UpdateAll(State);
    if (!SurfaceAlive(Id)) return;
    while (FSurfaces.back()->Id != Id) PopSurface();
    FSurfaces.back()->Own.reset();
    std::unique_ptr<TBitmap> Bmp = std::move(FSurfaces.back()->Bitmap);
    PopSurface();
    Unpremultiply(*Bmp);
    auto Owned = std::make_unique<TGPBitmap>(*Bmp, true);
    Tile = Owned.get();
    FTileCache.emplace(KeyBuf, std::move(Owned));
  }
  // The path in device pixels, the tile placed by tile pixels -> pattern space -> device.
  auto P = Path.Clone();
  const TGPMatrix W = WorldOf(*State->GetCTM());
  P->Transform(&W);
  TGPTextureBrush Brush(*Tile, WrapModeTile);
  TGPMatrix BT(float(XS / TW), 0, 0, float(-YS / TH), 0, float(YS));
  BT.Multiply(PW, MatrixOrderAppend);
  if (Brush.SetTransform(BT) != Ok) return;
  G().ResetTransform();
  G().FillPath(Brush, *P);
}

// ---------------------------------------------------------------------------------------
// Shadings

void TkvPDImageDevice::ProcessShadingPattern(TkvPDState* State, TkvPDShadingPattern* AShadingPattern,
                                             const TkvPDMatrix& ACTM, bool ISSCN) {
  // The geometry is worked out when the shading is painted, for the transform in force then.
  TkvPDExportDevice::ProcessShadingPattern(State, AShadingPattern, ACTM, ISSCN);
  if (!AShadingPattern) Skip("a missing or unreadable shading is not painted");
}

void TkvPDImageDevice::DoPathShade(TkvPDState* State) {
  if (!FInPage) return;
  KeepMask();
  auto* Sh = dynamic_cast<TkvPDShadingPattern*>(State->GetFillPattern());
  if (!Sh) return;
  PaintShading(State, Sh, kvMultiply(Sh->GetMatrix(), *State->GetCTM()));
}

void TkvPDImageDevice::FillPathWithShadingPattern(TkvPDState* State, const TGPGraphicsPath& Path,
                                                  TkvPDShadingPattern* Shading) {
  const TkvPDMatrix Base = FPatternBase.empty() ? (GetDefaultCTM() ? *GetDefaultCTM() : Identity())
                                                : FPatternBase.back();
  const TGPGraphicsState Token = G().Save();
  SetWorld(*State->GetCTM());
  G().SetClip(Path, CombineModeIntersect);
  PaintShading(State, Shading, kvMultiply(Shading->GetMatrix(), Base));
  G().Restore(Token);
}

void TkvPDImageDevice::PaintShading(TkvPDState* State, TkvPDShadingPattern* Shading,
                                    const TkvPDMatrix& ToDevice) {
  (void)State;
  switch (Shading->GetShadingPatternType()) {
    case ptSHADING_TYPE_2_AXIAL: PaintAxial(Shading, ToDevice); break;
    case ptSHADING_TYPE_3_RADIAL: PaintRadial(Shading, ToDevice); break;
    case ptSHADING_TYPE_1_FUNCTION_BASED:
      Skip("a function-based shading (type 1) is not painted");
      break;
    default:
      PaintMesh(Shading, ToDevice);
      break;
  }
}

std::vector<TGPColor> TkvPDImageDevice::SampleShading(TkvPDShadingPattern* Shading, int N) {
  const TkvDoubleArray D = Shading->GetDomain();
  return SampleShading(Shading, N, D[0], D[1]);
}

std::vector<TGPColor> TkvPDImageDevice::SampleShading(TkvPDShadingPattern* Shading, int N,
                                                      double T0, double T1) {
  N = std::max(N, 2);
  std::vector<TGPColor> Out(static_cast<size_t>(N), MakeColor(0, 0, 0));
  // One function of the parameter, or an array of one-output functions, one per component.
  std::vector<std::unique_ptr<TkvPDFunction>> Parts;
  TkvPDFunction* F = Shading->GetFunction();
  if (!F) {
    if (const TkvPDArray* A = kvAsArray(kvLookUp(kvAsDict(Shading->GetBaseObject()), "Function")))
      for (int32_t I = 0; I < std::min<int32_t>(A->GetLength(), kvMaxColorComps); ++I)
        if (auto P = TkvPDFunction::MakeFunction(A->GetRefObj(I))) Parts.push_back(std::move(P));
    if (Parts.empty()) return Out;
  }
  const TkvPDColorSpace* CS = Shading->GetColorSpace();
  for (int I = 0; I < N; ++I) {
    double In[kvMaxFuncArgs] = {T0 + (T1 - T0) * I / (N - 1)};
    double Res[kvMaxFuncArgs] = {};
    int Count = 0;
    if (F) {
      F->Transform(In, Res);
      Count = std::min(F->GetOutputSize(), kvMaxFuncArgs);
    } else {
      for (const auto& P : Parts) {
        double O[kvMaxFuncArgs] = {};
        P->Transform(In, O);
        if (Count < kvMaxFuncArgs) Res[Count++] = O[0];
      }
    }
    Out[static_cast<size_t>(I)] = ColourOf(CS, Res, Count);
  }
  return Out;
}

void TkvPDImageDevice::PaintAxial(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice) {
  const TkvDoubleArray C = Shading->GetCoords();
  const double X0 = C[0], Y0 = C[1], X1 = C[2], Y1 = C[3];
  if (X0 == X1 && Y0 == Y1) return;
  const TkvBooleanArray Ext = Shading->GetExtend();
  const bool E0 = Ext.size() > 0 && Ext[0], E1 = Ext.size() > 1 && Ext[1];
  const TGPMatrix W = WorldOf(ToDevice);
  if (!W.IsInvertible()) return;
  G().SetTransform(W);
  TGPRectF R;
  if (G().GetClipBounds(R) != Ok || R.Width <= 0 || R.Height <= 0) return;
  const double UX = X1 - X0, UY = Y1 - Y0, L = std::hypot(UX, UY);
  const double NX = UX / L, NY = UY / L, VX = -NY, VY = NX;
  double SMin = 1e300, SMax = -1e300, WMin = 1e300, WMax = -1e300;
  const double CX[4] = {R.X, R.X + R.Width, R.X + R.Width, R.X};
  const double CY[4] = {R.Y, R.Y, R.Y + R.Height, R.Y + R.Height};
  for (int I = 0; I < 4; ++I) {
    const double S = (CX[I] - X0) * NX + (CY[I] - Y0) * NY, Wd = (CX[I] - X0) * VX + (CY[I] - Y0) * VY;
    SMin = std::min(SMin, S), SMax = std::max(SMax, S), WMin = std::min(WMin, Wd), WMax = std::max(WMax, Wd);
  }
  // The strip the shading covers: between the two end lines, or beyond them where extended,
  // as far as the clip reaches.
  double SA = E0 ? std::min(SMin - 1, 0.0) : 0.0, SB = E1 ? std::max(SMax + 1, L) : L;
  SA = std::max(SA, SMin - 1);
  SB = std::min(SB, SMax + 1);
  if (SB <= SA) return;
  const double WA = WMin - 1, WB = WMax + 1;
  auto Pt = [&](double S, double Wd) {
    return TGPPointF{float(X0 + S * NX + Wd * VX), float(Y0 + S * NY + Wd * VY)};
  };
  const TGPPointF Quad[4] = {Pt(SA, WA), Pt(SB, WA), Pt(SB, WB), Pt(SA, WB)};
  TGPGraphicsPath P(FillModeWinding);
  P.AddPolygon(Quad, 4);
  float E[6];
  W.GetElements(E);
  const double DeviceLength = L * std::max(std::hypot(E[0], E[1]), std::hypot(E[2], E[3]));
  const int N = std::clamp(static_cast<int>(DeviceLength / 2) + 2, 16, 512);
  const std::vector<TGPColor> Samples = SampleShading(Shading, N);
  // A gradient brush repeats beyond its end points, so it runs over the whole strip: the
  // extensions are stops of the end colours.
  std::vector<TGPColor> Colours;
  std::vector<float> Pos;
  const double Span = SB - SA;
  auto Add = [&](double S, TGPColor Colour) {
    const float P = float(std::clamp((S - SA) / Span, 0.0, 1.0));
    if (!Pos.empty() && P <= Pos.back()) return;
    Pos.push_back(P);
    Colours.push_back(Colour);
  };
  if (SA < 0) Add(SA, Samples.front());
  for (size_t I = 0; I < Samples.size(); ++I) Add(L * double(I) / double(Samples.size() - 1), Samples[I]);
  if (SB > L) Add(SB, Samples.back());
  if (Pos.size() < 2) return;
  Pos.front() = 0;
  Pos.back() = 1;
  TGPLinearGradientBrush Brush(Pt(SA, 0), Pt(SB, 0), Colours.front(), Colours.back());
  Brush.SetInterpolationColors(Colours.data(), Pos.data(), static_cast<int32_t>(Colours.size()));
  G().FillPath(Brush, P);
}

bool TkvPDImageDevice::ClipPixelBox(int& XA, int& YA, int& W, int& H) {
  const TSurface& Cur = *FSurfaces.back();
  G().SetTransform(Cur.Base);
  TGPRectF R;
  if (G().GetClipBounds(R) != Ok) return false;
  XA = std::max(0, static_cast<int>(std::floor(std::max(R.X, -1.0f))));
  YA = std::max(0, static_cast<int>(std::floor(std::max(R.Y, -1.0f))));
  const int XB = std::min(Cur.Width, static_cast<int>(std::ceil(std::min(R.X + R.Width, float(Cur.Width)))));
  const int YB = std::min(Cur.Height, static_cast<int>(std::ceil(std::min(R.Y + R.Height, float(Cur.Height)))));
  W = XB - XA;
  H = YB - YA;
  return W > 0 && H > 0;
}

void TkvPDImageDevice::DrawPixels(TBitmap& Bmp, int XA, int YA) {
  TGPBitmap Img(Bmp, true);
  const TGPInterpolationMode Old = G().GetInterpolationMode();
  G().SetInterpolationMode(InterpolationModeNearestNeighbor);
  G().DrawImage(Img, float(XA), float(YA));
  G().SetInterpolationMode(Old);
}

void TkvPDImageDevice::PaintRadial(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice) {
  const TkvDoubleArray C = Shading->GetCoords();
  const double X0 = C[0], Y0 = C[1], R0 = C[2], X1 = C[3], Y1 = C[4], R1 = C[5];
  if ((R0 == 0 && R1 == 0) || R0 < 0 || R1 < 0) return;
  const TkvBooleanArray Ext = Shading->GetExtend();
  const bool E0 = Ext.size() > 0 && Ext[0], E1 = Ext.size() > 1 && Ext[1];
  const TSurface& Cur = *FSurfaces.back();
  // Shading space to surface pixels, and back.
  TGPMatrix Inv(float(ToDevice.GetM11()), float(-ToDevice.GetM12()), float(ToDevice.GetM21()),
                float(-ToDevice.GetM22()), float(ToDevice.GetDx()), float(Cur.FlipHeight - ToDevice.GetDy()));
  if (Inv.Invert() != Ok) return;
  int XA = 0, YA = 0, W = 0, H = 0;
  if (!ClipPixelBox(XA, YA, W, H)) return;
  constexpr int kSamples = 1024;
  const std::vector<TGPColor> Lut = SampleShading(Shading, kSamples);
  const double* M = Inv.Elements();
  const double CDX = X1 - X0, CDY = Y1 - Y0, DR = R1 - R0;
  const double A = CDX * CDX + CDY * CDY - DR * DR;
  TBitmap Bmp(W, H, pf32bit);
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* Row = Bmp.ScanLine(Y);
    for (int X = 0; X < W; ++X, Row += 4) {
      const double PX = XA + X + 0.5, PY = YA + Y + 0.5;
      const double SX = PX * M[0] + PY * M[2] + M[4], SY = PX * M[1] + PY * M[3] + M[5];
      const double PDX = SX - X0, PDY = SY - Y0;
      const double B = PDX * CDX + PDY * CDY + R0 * DR;
      const double Cc = PDX * PDX + PDY * PDY - R0 * R0;
      double Cand[2];
      int NC = 0;
      if (std::fabs(A) < 1e-9) {
        if (std::fabs(B) > 1e-12) Cand[NC++] = Cc / (2 * B);
      } else {
        const double Disc = B * B - A * Cc;
        if (Disc >= 0) {
          const double Sq = std::sqrt(Disc);
          const double S1 = (B + Sq) / A, S2 = (B - Sq) / A;
          Cand[NC++] = std::max(S1, S2);
          Cand[NC++] = std::min(S1, S2);
        }
      }
      bool Found = false;
      double S = 0;
      for (int K = 0; K < NC && !Found; ++K) {
        const double V = Cand[K];
        if (R0 + V * DR < 0) continue;
        if ((V < 0 && !E0) || (V > 1 && !E1)) continue;
        S = std::clamp(V, 0.0, 1.0);
        Found = true;
      }
      if (!Found) {
        Row[0] = Row[1] = Row[2] = Row[3] = 0;
        continue;
      }
      const TGPColor Col = Lut[static_cast<size_t>(std::lround(S * (kSamples - 1)))];
      Row[0] = static_cast<uint8_t>(Col);
      Row[1] = static_cast<uint8_t>(Col >> 8);
      Row[2] = static_cast<uint8_t>(Col >> 16);
      Row[3] = 255;
    }
  }
  DrawPixels(Bmp, XA, YA);
}

// Mesh shadings (types 4 to 7): the mesh is decoded into triangles (patches cut into small
// cells), which are filled pixel by pixel, in stream order, into a bitmap over the clip's
// bounds, interpolating the colour values (the parameter t through a table of the function,
// or the components through the colour space) at each pixel centre. Pixels no triangle
// covers stay untouched.
void TkvPDImageDevice::PaintMesh(TkvPDShadingPattern* Shading, const TkvPDMatrix& ToDevice) {
  const TkvPDDictionary* Dict = kvAsDict(Shading->GetBaseObject());
  const TkvPDColorSpace* CS = Shading->GetColorSpace();
  const bool HasFunction = Shading->GetFunction() || kvLookUp(Dict, "Function");
  TkvMeshOptions Opt;
  Opt.Values = HasFunction ? 1 : (CS ? std::clamp(CS->GetNoOfComps(), 1, kvMaxMeshValues) : 1);
  const TSurface& Cur = *FSurfaces.back();
  // Shading space to surface pixels.
  const double A = ToDevice.GetM11(), B = -ToDevice.GetM12(), C = ToDevice.GetM21(),
               D = -ToDevice.GetM22(), E = ToDevice.GetDx(), F = Cur.FlipHeight - ToDevice.GetDy();
  // Patches cut into 8 to 32 cells a side, more as the page scale grows.
  const double Scale = std::sqrt(std::fabs(A * D - B * C));
  Opt.PatchSteps = int(std::clamp(std::isfinite(Scale) ? Scale * 4 : 8.0, 8.0, 32.0));
  std::vector<TkvMeshTriangle> Tris;
  std::string Error;
  if (!kvDecodeMeshShading(Shading->GetBaseObject(), Opt, Tris, Error)) {
    Skip(Error + ": the mesh is not painted");
    return;
  }
  if (!Error.empty()) Skip(Error);
  if (Tris.empty()) return;
  int XA = 0, YA = 0, W = 0, H = 0;
  if (!ClipPixelBox(XA, YA, W, H)) return;
  // The colour of interpolated values.
  constexpr int kSamples = 1024;
  double T0 = 0, T1 = 1;
  std::vector<TGPColor> Lut;
  if (HasFunction) {
    if (const TkvPDArray* Dec = kvAsArray(kvLookUp(Dict, "Decode")); Dec && Dec->GetLength() >= 6) {
      T0 = kvNumber(Dec->Get(4));
      T1 = kvNumber(Dec->Get(5));
    }
    Lut = SampleShading(Shading, kSamples, T0, T1);
  }
  const int NV = Opt.Values;
  auto Colour = [&](const double* V) {
    if (HasFunction) {
      const double U = T1 != T0 ? (V[0] - T0) / (T1 - T0) : 0.0;
      return Lut[static_cast<size_t>(std::lround(std::clamp(U, 0.0, 1.0) * (kSamples - 1)))];
    }
    return ColourOf(CS, V, NV);
  };
  TBitmap Bmp(W, H, pf32bit);
  for (int Y = 0; Y < H; ++Y) std::memset(Bmp.ScanLine(Y), 0, size_t(W) * 4);
  bool Any = false;
  for (const TkvMeshTriangle& T : Tris) {
    double PX[3], PY[3];
    for (int K = 0; K < 3; ++K) {
      PX[K] = A * T.V[K].X + C * T.V[K].Y + E - XA;
      PY[K] = B * T.V[K].X + D * T.V[K].Y + F - YA;
    }
    const double Area = (PX[1] - PX[0]) * (PY[2] - PY[0]) - (PX[2] - PX[0]) * (PY[1] - PY[0]);
    if (!std::isfinite(Area) || std::fabs(Area) < 1e-12) continue;
    const double MinY = std::min({PY[0], PY[1], PY[2]}), MaxY = std::max({PY[0], PY[1], PY[2]});
    if (MaxY < 0 || MinY >= H) continue;
    // Row by row, the pixels from the one holding the triangle's leftmost point within the
    // row to the one holding its rightmost point: a mesh spanning 20 .. 180 paints pixels
    // 20 to 180, as the reference renderers do, and edges shared by two triangles show no
    // crack. The colour is the one at the pixel's centre, kept within the triangle.
    const int Y0 = int(std::clamp(std::floor(MinY), 0.0, double(H - 1)));
    const int Y1 = int(std::clamp(std::floor(MaxY), 0.0, double(H - 1)));
    for (int Y = Y0; Y <= Y1; ++Y) {
      // The triangle's x extent between the lines Y and Y + 1 (within its own y extent).
      const double BandLo = std::max(double(Y), MinY), BandHi = std::min(double(Y + 1), MaxY);
      double XL = INFINITY, XR = -INFINITY;
      for (int K = 0; K < 3; ++K) {
        const int N = (K + 1) % 3;
        const double AY = PY[K], BY = PY[N];
        if (AY >= BandLo && AY <= BandHi) XL = std::min(XL, PX[K]), XR = std::max(XR, PX[K]);
        for (double L : {BandLo, BandHi}) {
          if ((AY < L && BY > L) || (AY > L && BY < L)) {
            const double X = PX[K] + (L - AY) * (PX[N] - PX[K]) / (BY - AY);
            XL = std::min(XL, X), XR = std::max(XR, X);
          }
        }
      }
      if (!(XL <= XR) || XR < 0 || XL >= W) continue;
      const int X0 = int(std::clamp(std::floor(XL), 0.0, double(W - 1)));
      const int X1 = int(std::clamp(std::floor(XR), 0.0, double(W - 1)));
      uint8_t* Row = Bmp.ScanLine(Y);
      const double Cy = Y + 0.5;
      for (int X = X0; X <= X1; ++X) {
        const double Cx = X + 0.5;
        double W0 = ((PX[1] - Cx) * (PY[2] - Cy) - (PX[2] - Cx) * (PY[1] - Cy)) / Area;
        double W1 = ((PX[2] - Cx) * (PY[0] - Cy) - (PX[0] - Cx) * (PY[2] - Cy)) / Area;
        double W2 = 1 - W0 - W1;
        W0 = std::max(W0, 0.0), W1 = std::max(W1, 0.0), W2 = std::max(W2, 0.0);
        const double Sum = W0 + W1 + W2;
        if (!(Sum > 0)) continue;
        double V[kvMaxMeshValues];
        for (int K = 0; K < NV; ++K)
          V[K] = (W0 * T.V[0].C[K] + W1 * T.V[1].C[K] + W2 * T.V[2].C[K]) / Sum;
        const TGPColor Col = Colour(V);
        uint8_t* P = Row + 4 * X;
        P[0] = static_cast<uint8_t>(Col);
        P[1] = static_cast<uint8_t>(Col >> 8);
        P[2] = static_cast<uint8_t>(Col >> 16);
        P[3] = 255;
        Any = true;
      }
    }
  }
  if (!Any) return;
  DrawPixels(Bmp, XA, YA);
}

}  // namespace vellumo
