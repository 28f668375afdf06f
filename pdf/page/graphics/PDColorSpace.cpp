/*
 * Builds colour spaces from PDF names and arrays and converts their colours to gray, RGB and CMYK.
 * Components are fixed-point numbers in which 65536 stands for 1.0. MakeColorSpace picks the class
 * by name, and its constructor reads the rest of the array. ICCBased, Indexed, Separation and
 * DeviceN spaces hold a further space, usually made through the same factory, and convert by
 * mapping the colour into that space and asking it for the result. A constructor that meets a
 * malformed array returns early, so the conversions check for the inner space before they use it.
 */
#include "pdf/page/graphics/PDColorSpace.h"

#include <algorithm>
#include <cmath>

#include "pdf/core/util/HexDigits.h"
#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

// 0.5 becomes 32768. The limits of 4e18 lie inside the 64-bit range, because casting a larger
// double to int64_t is undefined.
int64_t RealToComp(double R) {
  if (!std::isfinite(R)) return 0;
  const double V = R * 65536.0;
  if (V > 4e18) return static_cast<int64_t>(4e18);
  if (V < -4e18) return static_cast<int64_t>(-4e18);
  return static_cast<int64_t>(V);  // truncated toward zero
}

// Rounds where RealToComp truncates: 0.1 times 65536 is 6553.6, which gives 6554 here and 6553
// there.
int64_t kvOperandToComp(double R) {
  if (!std::isfinite(R)) return 0;
  const double V = std::nearbyint(R * 65536.0);
  if (V > 4e18) return static_cast<int64_t>(4e18);
  if (V < -4e18) return static_cast<int64_t>(-4e18);
  return static_cast<int64_t>(V);
}

uint8_t ColorCompToByte(int64_t V) {
  // Adding 32768, half of 65536, rounds to the nearest byte: 32768 * 255 + 32768 is 8388608, and
  // shifted by 16 that is 128.
  const int64_t B = (ClipComp(V) * 255 + 32768) >> 16;
  return static_cast<uint8_t>(B < 0 ? 0 : (B > 255 ? 255 : B));
}

namespace {

// nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour.
int64_t RoundHalfEven(double X) {
  if (!std::isfinite(X)) return 0;
  return static_cast<int64_t>(std::nearbyint(X));
}

// Moves the part common to C, M and Y into K. R 32768, G 16384, B 0 first give 32768, 49152,
// 65536; taking out K = 32768 leaves C 0, M 16384, Y 32768.
void RGBToCMYK(const TkvRGB& RGB, TkvCMYK& Out) {
  const int64_t C = ClipComp(65536 - RGB.R), M = ClipComp(65536 - RGB.G),
                Y = ClipComp(65536 - RGB.B);
  const int64_t K = std::min({C, M, Y});
  Out.C = C - K;
  Out.M = M - K;
  Out.Y = Y - K;
  Out.K = K;
}

// The weight sets passed by the callers add up to 1, so equal R, G and B come back as a gray of
// practically the same value.
int64_t WeightedGray(const TkvRGB& C, double W1, double W2, double W3) {
  return ClipComp(RoundHalfEven(W1 * static_cast<double>(C.R) + W2 * static_cast<double>(C.G) +
                                W3 * static_cast<double>(C.B) + 0.5));
}

const TkvPDArray* ArrayOf(TkvPDBaseObject* B) { return kvAsArray(B); }

// Reads Count numbers of an array into Out; false (Out untouched) unless the
// array holds exactly Count numbers.
bool ReadExact(const TkvPDBaseObject* O, int Count, double* Out) {
  const TkvPDArray* A = kvAsArray(O);
  if (!A || A->GetLength() != Count) return false;
  // Count must not exceed 16; the callers ask for 3, 4 or 9. Collecting here first keeps Out's old
  // values when a later element turns out not to be a number.
  double Tmp[16];
  for (int I = 0; I < Count; ++I) {
    if (!kvIsNumber(A->Get(I))) return false;
    Tmp[I] = kvNumber(A->Get(I));
  }
  std::copy(Tmp, Tmp + Count, Out);
  return true;
}

// White and black points of a calibrated dictionary (element 1).
void ReadWhiteBlack(const TkvPDDictionary* D, double* White, double* Black) {
  // A missing white point becomes 1, 1, 1, whereas a malformed one leaves the caller's values
  // standing. The black point is left as it was in both cases.
  const TkvPDBaseObject* W = D->LookUp("WhitePoint");
  if (!W) {
    White[0] = White[1] = White[2] = 1;
  } else {
    ReadExact(W, 3, White);
  }
  const TkvPDBaseObject* B = D->LookUp("BlackPoint");
  if (B) ReadExact(B, 3, Black);
}

// Null when the array has no dictionary at index 1; the constructors then keep their members'
// initial values.
const TkvPDDictionary* CalDict(TkvPDBaseObject* Base) {
  const TkvPDArray* A = ArrayOf(Base);
  if (!A || A->GetLength() < 2) return nullptr;
  const TkvPDBaseObject* E = A->Get(1);
  return E && E->IsDict() ? static_cast<const TkvPDDictionary*>(E) : nullptr;
}

// Colour-space arrays can refer to themselves through their base or alternate.
thread_local int GMakeDepth = 0;
// At this nesting MakeColorSpace builds no further family and gives null. Device spaces are still
// made, since they refer to no other space.
constexpr int kMaxColorSpaceDepth = 8;

// The CMYK-to-RGB corner colours, indexed by C M Y K bits (C = 8, M = 4, Y = 2, K = 1).
constexpr double kCMYKCorners[16][3] = {
    {1, 1, 1},                {0.1373, 0.1216, 0.1255}, {1, 0.949, 0},
    {0.1098, 0.102, 0},       {0.9255, 0, 0.549},       {0.1412, 0, 0},
    {0.9294, 0.1098, 0.1412}, {0.1333, 0, 0},           {0, 0.6784, 0.9373},
    {0, 0.0588, 0.1412},      {0, 0.651, 0.3137},       {0, 0.0745, 0},
    {0.1804, 0.1922, 0.5725}, {0, 0, 0.0078},           {0.2118, 0.2119, 0.2235},
    {0, 0, 0}};

}  // namespace

// Range holds the width of the interval, not its upper end: a decoded value is Low plus a fraction
// times Range.
void TkvPDColorSpace::GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                                       double) const {
  for (int I = 0; I < kvMaxColorComps; ++I) {
    Low[I] = 0;
    Range[I] = 1;
  }
}

// Builds the space anew from its source object instead of copying fields, so a space without such
// an object yields null.
std::unique_ptr<TkvPDColorSpace> TkvPDColorSpace::Copy() const {
  return MakeColorSpace(FBaseObject, FTagName);
}

std::unique_ptr<TkvPDColorSpace> TkvPDColorSpace::MakeColorSpace(TkvPDBaseObject* B,
                                                                 const std::string& ATagName) {
  if (!B) return nullptr;
  TkvPDDocIntf* Doc = nullptr;
  std::unique_ptr<TkvPDColorSpace> R;
  // Gets the name to test as N but hands B, the whole object, to the new space. For an array, Doc
  // must be set before this is called.
  auto Device = [&](const TkvPDBaseObject* N) -> std::unique_ptr<TkvPDColorSpace> {
    if (N->IsName("DeviceGray") || N->IsName("G"))
      return std::make_unique<TkvPDDeviceGrayColorSpace>(Doc, B);
    if (N->IsName("DeviceRGB") || N->IsName("RGB"))
      return std::make_unique<TkvPDDeviceRGBColorSpace>(Doc, B);
    if (N->IsName("DeviceCMYK") || N->IsName("CMYK"))
      return std::make_unique<TkvPDDeviceCMYKColorSpace>(Doc, B);
    return nullptr;
  };
  if (B->IsName()) {
    R = Device(B);
  } else if (const TkvPDArray* A = kvAsArray(B); A && A->GetLength() > 0) {
    Doc = A->GetParentDoc();
    const TkvPDBaseObject* F = A->Get(0);
    if (F && F->IsName()) {
      R = Device(F);
      // The counter goes up around the constructors because they call MakeColorSpace again for
      // their base or alternate; an array that contains itself thus ends in null instead of
      // endless recursion.
      if (!R && GMakeDepth < kMaxColorSpaceDepth) {
        ++GMakeDepth;
        try {
          if (F->IsName("CalRGB"))
            R = std::make_unique<TkvPDCalRGBColorSpace>(Doc, B);
          else if (F->IsName("CalGray"))
            R = std::make_unique<TkvPDCalGrayColorSpace>(Doc, B);
          else if (F->IsName("Lab"))
            R = std::make_unique<TkvPDLabColorSpace>(Doc, B);
          else if (F->IsName("ICCBased"))
            R = std::make_unique<TkvPDICCBasedColorSpace>(Doc, B);
          else if (F->IsName("Indexed") || F->IsName("I"))
            R = std::make_unique<TkvPDIndexedColorSpace>(Doc, B);
          else if (F->IsName("Separation"))
            R = std::make_unique<TkvPDSeparationColorSpace>(Doc, B);
          else if (F->IsName("DeviceN"))
            R = std::make_unique<TkvPDDeviceNColorSpace>(Doc, B);
          else if (F->IsName("Pattern"))
            R = std::make_unique<TkvPDPatternColorSpace>(Doc, B);
        } catch (...) {
          // An exception means no colour space. Swallowing it here also makes sure that GMakeDepth
          // is counted down again below.
          R.reset();
        }
        --GMakeDepth;
      }
    }
  }
  if (R) R->FTagName = ATagName;
  return R;
}

// Gray

void TkvPDDeviceGrayColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  Gray = ClipComp(C.Comps[0]);
}
void TkvPDDeviceGrayColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  RGB.R = RGB.G = RGB.B = ClipComp(C.Comps[0]);
}
void TkvPDDeviceGrayColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  CMYK.C = CMYK.M = CMYK.Y = 0;
  // Gray is printed with black ink alone: a gray of 16384 gives K = 49152.
  CMYK.K = ClipComp(65536 - C.Comps[0]);
}

TkvPDCalGrayColorSpace::TkvPDCalGrayColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDDeviceGrayColorSpace(D, B) {
  const TkvPDDictionary* Dict = CalDict(B);
  if (!Dict) return;
  ReadWhiteBlack(Dict, FWhite, FBlack);
  // A Gamma that is not a number leaves the initial value in place.
  if (const TkvPDBaseObject* G = Dict->LookUp("Gamma"); kvIsNumber(G)) FGamma = kvNumber(G);
}

// RGB

void TkvPDDeviceRGBColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  TkvRGB RGB{C.Comps[0], C.Comps[1], C.Comps[2]};
  Gray = WeightedGray(RGB, 0.3, 0.59, 0.11);
}
void TkvPDDeviceRGBColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  RGB.R = ClipComp(C.Comps[0]);
  RGB.G = ClipComp(C.Comps[1]);
  RGB.B = ClipComp(C.Comps[2]);
}
void TkvPDDeviceRGBColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  RGBToCMYK(TkvRGB{C.Comps[0], C.Comps[1], C.Comps[2]}, CMYK);
}

TkvPDCalRGBColorSpace::TkvPDCalRGBColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDDeviceRGBColorSpace(D, B) {
  const TkvPDDictionary* Dict = CalDict(B);
  if (!Dict) return;
  ReadWhiteBlack(Dict, FWhite, FBlack);
  // A missing Gamma means 1 for the three channels, while one of the wrong shape leaves the
  // members unchanged, as ReadExact writes all values or none.
  if (const TkvPDBaseObject* G = Dict->LookUp("Gamma"))
    ReadExact(G, 3, FGamma);
  else
    FGamma[0] = FGamma[1] = FGamma[2] = 1;
  ReadExact(Dict->LookUp("Matrix"), 9, FMatrix);
}

// Uses slightly different weights from the device RGB space, so the same components can give
// another gray.
void TkvPDCalRGBColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  Gray = WeightedGray(TkvRGB{C.Comps[0], C.Comps[1], C.Comps[2]}, 0.299, 0.587, 0.114);
}

// CMYK

void TkvPDDeviceCMYKColorSpace::GetDefaultColor(TkvColor& Color) const {
  Color = TkvColor();
  // The initial colour is black, made with full K.
  Color.Comps[3] = 65536;
}
void TkvPDDeviceCMYKColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  // Takes K and the weighted inks away from white: full cyan alone gives 65536 - 19660.8 + 0.5,
  // rounded to 45876. Heavy ink can push the sum below zero, so the result is clipped.
  const double X = static_cast<double>(65536 - C.Comps[3]) - 0.3 * static_cast<double>(C.Comps[0]) -
                   0.59 * static_cast<double>(C.Comps[1]) -
                   0.11 * static_cast<double>(C.Comps[2]) + 0.5;
  Gray = ClipComp(RoundHalfEven(X));
}
// Blends the 16 corner colours. A corner's weight is the product of V for each ink it has and 1 -
// V for each it lacks, and the weights add up to 1. Cyan at 0.5 with no other ink weighs corners 0
// and 8 by 0.5 each, so green is (1 + 0.6784) / 2 = 0.8392.
void TkvPDDeviceCMYKColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  const double V[4] = {CompToReal(C.Comps[0]), CompToReal(C.Comps[1]), CompToReal(C.Comps[2]),
                       CompToReal(C.Comps[3])};
  double Sum[3] = {0, 0, 0};
  for (int Corner = 0; Corner < 16; ++Corner) {
    double W = 1;
    for (int I = 0; I < 4; ++I) {
      const bool Ink = (Corner >> (3 - I)) & 1;
      W *= Ink ? V[I] : 1 - V[I];
    }
    if (W == 0) continue;
    for (int Ch = 0; Ch < 3; ++Ch) Sum[Ch] += W * kCMYKCorners[Corner][Ch];
  }
  RGB.R = ClipComp(RealToComp(Sum[0]));
  RGB.G = ClipComp(RealToComp(Sum[1]));
  RGB.B = ClipComp(RealToComp(Sum[2]));
}
void TkvPDDeviceCMYKColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  CMYK.C = ClipComp(C.Comps[0]);
  CMYK.M = ClipComp(C.Comps[1]);
  CMYK.Y = ClipComp(C.Comps[2]);
  CMYK.K = ClipComp(C.Comps[3]);
}

// Lab

namespace {
// Rows give R, G and B, columns take X, Y and Z. The result is linear; GetRGB applies the curve
// afterwards.
constexpr double kXYZToRGB[3][3] = {{3.240449, -1.537136, -0.498531},
                                    {-0.969265, 1.876011, 0.041556},
                                    {0.055643, -0.204026, 1.057229}};
}

TkvPDLabColorSpace::TkvPDLabColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDColorSpace(D, B) {
  if (const TkvPDDictionary* Dict = CalDict(B)) {
    ReadWhiteBlack(Dict, FWhite, FBlack);
    if (const TkvPDBaseObject* R = Dict->LookUp("Range")) {
      double V[4];
      // A Range of the wrong shape keeps the members' initial limits; a missing one gives -100 to
      // 100 below.
      if (ReadExact(R, 4, V)) {
        FAMin = V[0];
        FAMax = V[1];
        FBMin = V[2];
        FBMax = V[3];
      }
    } else {
      FAMin = FBMin = -100;
      FAMax = FBMax = 100;
    }
  }
  for (int I = 0; I < 3; ++I) {
    // Div is what the white point yields in this channel, and its reciprocal scales white to 1.
    // The white point must therefore have been read before this loop.
    const double Div =
        kXYZToRGB[I][0] * FWhite[0] + kXYZToRGB[I][1] * FWhite[1] + kXYZToRGB[I][2] * FWhite[2];
    FK[I] = Div != 0 ? 1 / Div : 0;  // a white point that zeroes the divisor gives black
  }
}

void TkvPDLabColorSpace::GetDefaultColor(TkvColor& Color) const {
  Color = TkvColor();
  // Picks the permitted value nearest to 0: limits 10 to 50 give 10, -50 to -5 give -5, and limits
  // around 0 give 0.
  Color.Comps[1] = FAMin > 0 ? RealToComp(FAMin) : (FAMax < 0 ? RealToComp(FAMax) : 0);
  Color.Comps[2] = FBMin > 0 ? RealToComp(FBMin) : (FBMax < 0 ? RealToComp(FBMax) : 0);
}

void TkvPDLabColorSpace::GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                                          double) const {
  TkvPDColorSpace::GetDefaultRanges(Low, Range, 0);
  Low[0] = 0;
  Range[0] = 100;
  Low[1] = FAMin;
  // With limits -100 and 100, Low is -100 and the width 200.
  Range[1] = FAMax - FAMin;
  Low[2] = FBMin;
  Range[2] = FBMax - FBMin;
}

void TkvPDLabColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  // Undoes the Lab curve: a cube for larger values, a straight line for small ones. The two meet
  // at 6/29, where both give 216/24389.
  auto F = [](double T) { return T >= 6.0 / 29 ? T * T * T : (108.0 / 841) * (T - 4.0 / 29); };
  const double L = CompToReal(C.Comps[0]), A = CompToReal(C.Comps[1]), Bv = CompToReal(C.Comps[2]);
  // For L = 100 and a = b = 0, T1 is 1 and XYZ equals the white point, so FK brings the three
  // channels to 1, which is white.
  const double T1 = (L + 16) / 116;
  const double XYZ[3] = {FWhite[0] * F(T1 + A / 500), FWhite[1] * F(T1),
                         FWhite[2] * F(T1 - Bv / 200)};
  int64_t Out[3];
  for (int I = 0; I < 3; ++I) {
    const double V = kXYZToRGB[I][0] * XYZ[0] + kXYZToRGB[I][1] * XYZ[1] + kXYZToRGB[I][2] * XYZ[2];
    // The square root stands in for the display curve. Clipping comes first because a colour
    // outside the RGB range can be negative here, and its root would not be a number.
    Out[I] = RealToComp(std::sqrt(ClipReal(FK[I] * V)));
  }
  RGB.R = Out[0];
  RGB.G = Out[1];
  RGB.B = Out[2];
}
void TkvPDLabColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  TkvRGB RGB;
  GetRGB(C, RGB);
  // Lab has no direct way to gray or CMYK; both go through RGB.
  Gray = WeightedGray(RGB, 0.299, 0.587, 0.114);
}
void TkvPDLabColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  TkvRGB RGB;
  GetRGB(C, RGB);
  RGBToCMYK(RGB, CMYK);
}

// ICCBased

TkvPDICCBasedColorSpace::TkvPDICCBasedColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDColorSpace(D, B) {
  const TkvPDArray* A = ArrayOf(B);
  if (!A || A->GetLength() < 2) return;
  TkvPDBaseObject* S = A->Get(1);
  if (!S || !S->IsStream()) return;
  // The stream is remembered, but the conversions below work through FAlt and do not read the
  // profile.
  FICCProfileStream = S;
  const TkvPDDictionary* Dict = kvAsDict(S);
  if (const TkvPDBaseObject* N = Dict->LookUp("N")) {
    if (!kvIsNumber(N)) return;
    // The clamp keeps later loops over the components inside their fixed arrays.
    FNoOfComps = std::clamp(static_cast<int>(kvNumber(N)), 0, kvMaxColorComps);
  }
  TkvPDBaseObject* Alt = Dict->LookUp("Alternate");
  if (Alt && Alt->IsName()) {
    // Just the three device names are accepted as alternate; for anything else the number of
    // components decides below.
    if (Alt->IsName("DeviceRGB") || Alt->IsName("DeviceGray") || Alt->IsName("DeviceCMYK"))
      FAlt = MakeColorSpace(Alt, "");
  }
  if (!FAlt) {
    if (FNoOfComps == 1)
      FAlt = std::make_unique<TkvPDDeviceGrayColorSpace>();
    else if (FNoOfComps == 3)
      FAlt = std::make_unique<TkvPDDeviceRGBColorSpace>();
    else if (FNoOfComps == 4)
      FAlt = std::make_unique<TkvPDDeviceCMYKColorSpace>();
    else
      return;
  }
  const TkvPDArray* R = kvAsArray(Dict->LookUp("Range"));
  // The array holds a minimum and a maximum for each component in turn, so three components need
  // six numbers and component 1 uses entries 2 and 3. Any other length falls back to 0 to 1.
  if (R && R->GetLength() == 2 * FNoOfComps) {
    for (int I = 0; I < FNoOfComps; ++I) {
      FRangeMin[I] = kvNumber(R->Get(2 * I));
      FRangeMax[I] = kvNumber(R->Get(2 * I + 1));
    }
  } else {
    for (int I = 0; I < FNoOfComps; ++I) {
      FRangeMin[I] = 0;
      FRangeMax[I] = 1;
    }
  }
}

void TkvPDICCBasedColorSpace::GetDefaultColor(TkvColor& Color) const {
  Color = TkvColor();
  for (int I = 0; I < FNoOfComps; ++I)
    Color.Comps[I] = FRangeMin[I] > 0 ? RealToComp(FRangeMin[I])
                                      : (FRangeMax[I] < 0 ? RealToComp(FRangeMax[I]) : 0);
}
void TkvPDICCBasedColorSpace::GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                                               double MaxImgPixel) const {
  if (FAlt)
    FAlt->GetDefaultRanges(Low, Range, MaxImgPixel);
  else
    TkvPDColorSpace::GetDefaultRanges(Low, Range, MaxImgPixel);
}
void TkvPDICCBasedColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  // Without an alternate the caller's value stays as it was; GetRGB and GetCMYK behave alike.
  if (FAlt) FAlt->GetGray(C, Gray);
}
void TkvPDICCBasedColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  if (FAlt) FAlt->GetRGB(C, RGB);
}
void TkvPDICCBasedColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  if (FAlt) FAlt->GetCMYK(C, CMYK);
}

// Indexed

TkvPDIndexedColorSpace::TkvPDIndexedColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDColorSpace(D, B) {
  const TkvPDArray* A = ArrayOf(B);
  if (!A || A->GetLength() != 4) return;
  // The base is made before the index limit is checked, so it can be set while the palette is
  // empty. InPalette covers that case.
  FBase = MakeColorSpace(A->Get(1), "");
  if (!FBase) return;
  const TkvPDBaseObject* Hi = A->Get(2);
  if (!Hi || !Hi->IsInteger()) return;
  const int64_t H = static_cast<const TkvPDInteger*>(Hi)->GetValue();
  // Clamped before it is narrowed to int, so that a huge value cannot wrap.
  FIndexHigh = static_cast<int>(std::clamp<int64_t>(H, -1, 1 << 20));
  if (H < 0 || H > 255) return;
  // Bytes of a full palette: an RGB base with a highest index of 255 needs 3 * 256 = 768.
  const size_t N = static_cast<size_t>(FBase->GetNoOfComps()) * static_cast<size_t>(H + 1);
  TkvPDBaseObject* Src = A->Get(3);
  if (TkvPDStream* S = kvAsStream(Src)) {
    std::string P;
    P.reserve(N);
    S->Reset();
    // A stream that ends early still supplies the entries it holds in full, whereas a string that
    // is too short is dropped altogether.
    while (P.size() < N) {
      const int32_t C = S->GetChar();
      if (C < 0) break;
      P.push_back(static_cast<char>(C));
    }
    S->Close();
    FLookup = std::move(P);
  } else if (Src && Src->IsString()) {
    auto* Str = static_cast<const TkvPDString*>(Src);
    // A hex string holds its digits as text, so it is turned into bytes before its length is
    // compared.
    if (Str->IsHexString()) {
      const std::string Bytes = kvHexToBytes(Str->GetString());
      if (Bytes.size() >= N) FLookup = Bytes.substr(0, N);
    } else if (Str->GetString().size() >= N) {
      FLookup = Str->GetString().substr(0, N);
    }
  }
}

void TkvPDIndexedColorSpace::GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                                              double MaxImgPixel) const {
  TkvPDColorSpace::GetDefaultRanges(Low, Range, MaxImgPixel);
  Low[0] = 0;
  // Makes an image sample decode to itself as the index: with a maximum of 255, sample 7 stays 7.
  Range[0] = MaxImgPixel;
}

void TkvPDIndexedColorSpace::MapColorToBase(const TkvColor& Color, TkvColor& Base) const {
  Base = TkvColor();
  if (!FBase) return;
  const int N = FBase->GetNoOfComps();
  int64_t K = static_cast<int64_t>(std::floor(CompToReal(Color.Comps[0]) + 0.5));
  // FIndexHigh can be -1, and std::clamp needs an upper limit that is not below the lower one.
  K = std::clamp<int64_t>(K, 0, std::max(FIndexHigh, 0));
  TkvDecodeValues Low, Range;
  FBase->GetDefaultRanges(Low, Range, FIndexHigh);
  // Spreads a byte over the base's own range. For a Lab base with limits -100 to 100, byte 0 gives
  // -100 and byte 255 gives 100. Entry 2 of a three-component base takes bytes 6, 7 and 8.
  for (int I = 0; I < N && I < kvMaxColorComps; ++I)
    Base.Comps[I] = RealToComp(Low[I] + PaletteByte(N * K + I) / 255.0 * Range[I]);
}

namespace {
// Whether Color's index has a complete palette entry.
bool InPalette(const TkvPDIndexedColorSpace& S, const TkvColor& Color) {
  if (!S.GetBase()) return false;
  const int64_t N = S.GetBase()->GetNoOfComps();
  // Must round and clamp just as MapColorToBase does, or the check would cover a different entry
  // from the one that is read.
  int64_t K = static_cast<int64_t>(std::floor(CompToReal(Color.Comps[0]) + 0.5));
  K = std::clamp<int64_t>(K, 0, std::max(S.GetIndexHigh(), 0));
  // Entry 2 with three components ends at byte 9, so at least 9 bytes are needed.
  return (K + 1) * N <= static_cast<int64_t>(S.GetLookup().size());
}
}  // namespace

void TkvPDIndexedColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  if (!InPalette(*this, C)) {
    // An index without a full entry is shown as black. Passing the check also means FBase is set,
    // which the call below relies on.
    Gray = 0;
    return;
  }
  TkvColor B;
  MapColorToBase(C, B);
  FBase->GetGray(B, Gray);
}
void TkvPDIndexedColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  if (!InPalette(*this, C)) {
    RGB = TkvRGB();
    return;
  }
  TkvColor B;
  MapColorToBase(C, B);
  FBase->GetRGB(B, RGB);
}
void TkvPDIndexedColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  if (!InPalette(*this, C)) {
    CMYK = TkvCMYK();
    // Black in CMYK needs full K; zero in all four components would be white.
    CMYK.K = 65536;
    return;
  }
  TkvColor B;
  MapColorToBase(C, B);
  FBase->GetCMYK(B, CMYK);
}

// Separation

TkvPDSeparationColorSpace::TkvPDSeparationColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDColorSpace(D, B) {
  const TkvPDArray* A = ArrayOf(B);
  if (!A || A->GetLength() != 4) return;
  const std::string* Name = kvNameOf(A->Get(1));
  if (!Name) return;
  FName = *Name;
  FAlt = MakeColorSpace(A->Get(2), "");
  if (!FAlt) return;
  FIsNonMarking = FName == "None";
  // The function may be missing even though the space is otherwise usable, so the methods below
  // test FFunc.
  FFunc = TkvPDFunction::MakeFunction(A->Get(3));
}

// Runs the tint through the function to get a colour in the alternate space. Out starts at zero,
// so the components are 0 when there is no function.
void TkvPDSeparationColorSpace::EvalTint(double T, TkvColor& Alt) const {
  Alt = TkvColor();
  if (!FAlt) return;
  double In[kvMaxFuncArgs] = {T};
  double Out[kvMaxFuncArgs] = {};
  if (FFunc) FFunc->Transform(In, Out);
  // The alternate decides how many results count, up to the size of a colour.
  const int N = std::min(FAlt->GetNoOfComps(), kvMaxColorComps);
  for (int I = 0; I < N; ++I) Alt.Comps[I] = RealToComp(Out[I]);
}

void TkvPDSeparationColorSpace::GetDefaultColor(TkvColor& Color) const {
  if (!FFunc && FAlt && FAlt->GetMode() == csDeviceCMYK &&
      (FName == "Black" || FName == "Cyan" || FName == "Magenta" || FName == "Yellow")) {
    FAlt->GetDefaultColor(Color);
    return;
  }
  Color = TkvColor();
  // Full tint, 1.0, is the usual starting colour.
  Color.Comps[0] = 65536;
}
void TkvPDSeparationColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  if (!FAlt) return;
  TkvColor A;
  EvalTint(CompToReal(C.Comps[0]), A);
  FAlt->GetGray(A, Gray);
}
void TkvPDSeparationColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  if (!FAlt) {
    RGB = TkvRGB();
    return;
  }
  TkvColor A;
  if (FFunc) {
    EvalTint(CompToReal(C.Comps[0]), A);
  } else {
    // With no function the alternate's initial colour stands in for the colourant. For Black the
    // tint replaces component 3, the K of a CMYK alternate, so half a tint gives half K.
    FAlt->GetDefaultColor(A);
    if (FName == "Black") A.Comps[3] = C.Comps[0];
  }
  FAlt->GetRGB(A, RGB);
}
void TkvPDSeparationColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  if (!FAlt) return;
  TkvColor A;
  EvalTint(CompToReal(C.Comps[0]), A);
  FAlt->GetCMYK(A, CMYK);
}

// DeviceN

TkvPDDeviceNColorSpace::TkvPDDeviceNColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B)
    : TkvPDColorSpace(D, B) {
  const TkvPDArray* A = ArrayOf(B);
  // More than four elements are allowed here, unlike in Separation, because a DeviceN array may
  // carry an attributes dictionary at the end.
  if (!A || A->GetLength() < 4) return;
  const TkvPDArray* Names = kvAsArray(A->Get(1));
  if (!Names) return;
  FNoOfComps = std::min(Names->GetLength(), kvMaxColorComps);
  for (int I = 0; I < FNoOfComps; ++I) {
    const std::string* N = kvNameOf(Names->Get(I));
    // Returning before FAlt is made leaves it null, which turns the conversions below into no-ops.
    if (!N) return;
    FNames.push_back(*N);
  }
  FAlt = MakeColorSpace(A->Get(2), "");
  if (!FAlt) return;
  // True also for an empty list of names, as all_of holds when there is nothing to test.
  FIsNonMarking = std::all_of(FNames.begin(), FNames.end(),
                              [](const std::string& N) { return N == "None"; });
  FFunc = TkvPDFunction::MakeFunction(A->Get(3));
}

void TkvPDDeviceNColorSpace::GetDefaultColor(TkvColor& Color) const {
  Color = TkvColor();
  // Full tint for each colourant.
  for (int I = 0; I < FNoOfComps; ++I) Color.Comps[I] = 65536;
}

// Passes all tints to the function at once and reads the result as a colour of the alternate
// space. FAlt must be set; unlike EvalTint this does not check it, the callers do.
void TkvPDDeviceNColorSpace::Eval(const TkvColor& C, TkvColor& Alt) const {
  Alt = TkvColor();
  double In[kvMaxFuncArgs] = {};
  double Out[kvMaxFuncArgs] = {};
  for (int I = 0; I < FNoOfComps; ++I) In[I] = CompToReal(C.Comps[I]);
  if (FFunc) FFunc->Transform(In, Out);
  const int N = std::min(FAlt->GetNoOfComps(), kvMaxColorComps);
  for (int I = 0; I < N; ++I) Alt.Comps[I] = RealToComp(Out[I]);
}

void TkvPDDeviceNColorSpace::GetGray(const TkvColor& C, int64_t& Gray) const {
  if (!FAlt) return;
  TkvColor A;
  Eval(C, A);
  FAlt->GetGray(A, Gray);
}
void TkvPDDeviceNColorSpace::GetRGB(const TkvColor& C, TkvRGB& RGB) const {
  if (!FAlt) return;
  TkvColor A;
  if (FFunc) {
    Eval(C, A);
    FAlt->GetRGB(A, RGB);
  } else if (FNoOfComps == 1 && FAlt->GetNoOfComps() == 4) {
    A.Comps[3] = C.Comps[0];
    FAlt->GetRGB(A, RGB);
  }
}
void TkvPDDeviceNColorSpace::GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const {
  if (!FAlt) return;
  TkvColor A;
  Eval(C, A);
  FAlt->GetCMYK(A, CMYK);
}

}  // namespace vellumo
