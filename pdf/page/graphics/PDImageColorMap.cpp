/*
 * Converts raw image samples to colours by working out the answer for each possible sample value
 * up front. The constructor decodes the values into FLookUp, held in the base or alternate space
 * when there is one, and BuildByteTables then derives byte tables from it. Single-pixel getters go
 * through ToColor and the colour space, while GetBGRARow picks a path by FFastChannels. A
 * constructor that returns early leaves the tables empty, and lookups then give 0.
 */
#include "pdf/page/graphics/PDImageColorMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pdf/page/graphics/PDObjectUtil.h"

namespace vellumo {

TkvPDImageColorMap::TkvPDImageColorMap(int32_t aBits, TkvPDColorSpace* aColorSpace,
                                       const TkvPDBaseObject* aDecodeArray)
    : FBits(aBits == -1 ? 1 : aBits), FColorSpace(aColorSpace) {
  // Only the depths PDF allows: anything else would ask for tables of up to
  // 4 G entries (or a negative shift).
  if (FBits != 1 && FBits != 2 && FBits != 4 && FBits != 8 && FBits != 16) {
    FOk = false;
    return;
  }
  const uint32_t MaxPixel = (1u << FBits) - 1;
  if (!aDecodeArray) {
    if (FColorSpace) {
      FNComps = std::min(FColorSpace->GetNoOfComps(), kvMaxColorComps);
      FColorSpace->GetDefaultRanges(FDecodeLow, FDecodeRange, MaxPixel);
    } else {
      FNComps = 1;
      FDecodeLow[0] = 0;
      FDecodeRange[0] = 1;
    }
  } else if (const TkvPDArray* D = kvAsArray(aDecodeArray)) {
    FNComps = std::min(D->GetLength() / 2, kvMaxColorComps);
    // FNComps is already capped at kvMaxColorComps, so a colour space with more components than
    // that is also refused here.
    if (FNComps != (FColorSpace ? FColorSpace->GetNoOfComps() : 1)) {
      FOk = false;
      return;
    }
    // Each pair is kept as start and signed width: Decode [1 0] becomes low 1 and range -1, which
    // inverts the samples.
    for (int I = 0; I < FNComps; ++I) {
      FDecodeLow[I] = kvNumber(D->Get(2 * I));
      FDecodeRange[I] = kvNumber(D->Get(2 * I + 1)) - FDecodeLow[I];
    }
  } else {
    // FOk turns false, yet the tables are still built, from the default ranges if there is a
    // colour space.
    FOk = false;
    if (FColorSpace) {
      FNComps = std::min(FColorSpace->GetNoOfComps(), kvMaxColorComps);
      FColorSpace->GetDefaultRanges(FDecodeLow, FDecodeRange, MaxPixel);
    }
  }
  if (FNComps < 1) {
    FOk = false;
    return;
  }
  const TkvColorSpaceMode Mode = FColorSpace ? FColorSpace->GetMode() : csDeviceGray;
  if (Mode == csIndexed) {
    auto* Ix = static_cast<TkvPDIndexedColorSpace*>(FColorSpace);
    FColorSpace2 = Ix->GetBase();
    if (!FColorSpace2) {
      FOk = false;
      return;
    }
    FNComps2 = std::min(FColorSpace2->GetNoOfComps(), kvMaxColorComps);
    TkvDecodeValues Low2, Range2;
    FColorSpace2->GetDefaultRanges(Low2, Range2, Ix->GetIndexHigh());
    // Keeping High at 0 or more keeps the clamp bounds in order; std::clamp is undefined when the
    // upper bound is below the lower.
    const int64_t High = std::max(Ix->GetIndexHigh(), 0);
    for (int J = 0; J < FNComps2; ++J) FLookUp[J].resize(MaxPixel + 1);
    for (uint32_t V = 0; V <= MaxPixel; ++V) {
      // Adding 0.5 before floor rounds to the nearest index. With 4 bits and Decode [15 0], V = 5
      // gives -5 + 15 + 0.5 = 10.5, so entry 10; results outside the palette are clamped to its
      // ends.
      int64_t K = static_cast<int64_t>(
          std::floor(V * FDecodeRange[0] / MaxPixel + FDecodeLow[0] + 0.5));
      K = std::clamp<int64_t>(K, 0, High);
      // Palette entries are interleaved: with three base components, K = 2 reads bytes 6, 7 and 8.
      // Each byte is scaled from 0..255 to the range of its base component.
      for (int J = 0; J < FNComps2; ++J)
        FLookUp[J][V] = static_cast<int32_t>(
            RealToComp(Ix->PaletteByte(FNComps2 * K + J) / 255.0 * Range2[J] + Low2[J]));
    }
  } else if (Mode == csSeparation) {
    auto* Sep = static_cast<TkvPDSeparationColorSpace*>(FColorSpace);
    FColorSpace2 = Sep->GetAlt();
    if (!FColorSpace2) {
      FOk = false;
      return;
    }
    FNComps2 = std::min(FColorSpace2->GetNoOfComps(), kvMaxColorComps);
    for (int J = 0; J < FNComps2; ++J) FLookUp[J].resize(MaxPixel + 1);
    // The tint transform runs once for each sample value here, so pixels need only a table read.
    for (uint32_t V = 0; V <= MaxPixel; ++V) {
      TkvColor Alt;
      Sep->EvalTint(V * FDecodeRange[0] / MaxPixel + FDecodeLow[0], Alt);
      for (int J = 0; J < FNComps2; ++J) FLookUp[J][V] = static_cast<int32_t>(Alt.Comps[J]);
    }
  } else {
    // Every component has its own table because its Decode pair may differ. With 2 bits and Decode
    // [1 0], V = 1 gives 1 * -1 / 3 + 1, about 0.667.
    for (int I = 0; I < FNComps; ++I) {
      FLookUp[I].resize(MaxPixel + 1);
      for (uint32_t V = 0; V <= MaxPixel; ++V)
        FLookUp[I][V] =
            static_cast<int32_t>(RealToComp(V * FDecodeRange[I] / MaxPixel + FDecodeLow[I]));
    }
  }
  // Must come last: it reads the finished FLookUp tables and the component counts.
  BuildByteTables();
}

namespace {
// The colour space whose conversion of a table colour is direct: grey or RGB
// channels clipped to 0..1 (device, calibrated, or ICC-based over them).
int DirectChannels(TkvPDColorSpace* S) {
  if (!S) return 1;
  switch (S->GetMode()) {
    case csDeviceGray:
    case csCalGray:
      return 1;
    case csDeviceRGB:
    case csCalRGB:
      return 3;
    case csICCBased: {
      auto* A = static_cast<TkvPDICCBasedColorSpace*>(S)->GetAlt();
      // Only device grey or RGB alternates qualify, so the recursion ends after one step; any
      // other alternate, or none, gives 0.
      return A && (A->GetMode() == csDeviceGray || A->GetMode() == csDeviceRGB) ? DirectChannels(A)
                                                                                : 0;
    }
    default:
      return 0;
  }
}
}  // namespace

void TkvPDImageColorMap::BuildByteTables() {
  // FLookUp holds colours of the second space when there is one, so that space decides how they
  // convert.
  TkvPDColorSpace* S = FColorSpace2 ? FColorSpace2 : FColorSpace;
  const int Ch = DirectChannels(S);
  const int Tables = FColorSpace2 ? FNComps2 : FNComps;
  if (Ch == 0 || Ch != Tables) {
    // One sample a pixel through any other colour space (Separation and DeviceN with
    // their tint transforms, Lab, an indexed space over CMYK): the colour of each value
    // the sample can take, worked out once instead of once a pixel.
    const size_t N = FLookUp[0].size();
    // A colour table needs a single sample per pixel. Pixels of several samples, such as plain
    // CMYK, keep FFastChannels at 0 and are converted one by one.
    if (!S || !(FColorSpace2 || FNComps == 1) || N == 0 || N > 65536) return;
    FColourLUT.resize(N * 3);
    for (size_t V = 0; V < N; ++V) {
      const uint16_t X = static_cast<uint16_t>(V);
      uint8_t P[4];
      // PutBGRA reads FLookUp and not FColourLUT, so it can be used while this table is being
      // filled. It writes four bytes, of which the alpha is dropped.
      PutBGRA(&X, 0, P);
      std::memcpy(&FColourLUT[3 * V], P, 3);
    }
    FFastChannels = -1;
    return;
  }
  for (int C = 0; C < Ch; ++C) {
    FByteLUT[C].resize(FLookUp[C].size());
    for (size_t V = 0; V < FLookUp[C].size(); ++V) FByteLUT[C][V] = ColorCompToByte(FLookUp[C][V]);
  }
  FFastChannels = Ch;
}

void TkvPDImageColorMap::GetBGRARow(const uint16_t* Row, int32_t Width, uint8_t* Out) const {
  const bool Single = FColorSpace2 != nullptr;  // one sample per pixel, looked up per channel
  // Indexed and Separation pixels take one sample however many channels they expand to.
  const int Step = Single ? 1 : FNComps;
  if (FFastChannels == 1) {
    const std::vector<uint8_t>& L = FByteLUT[0];
    for (int32_t X = 0; X < Width; ++X, Out += 4) {
      const uint16_t V = Row[X * Step];
      Out[0] = Out[1] = Out[2] = V < L.size() ? L[V] : 0;
      Out[3] = 255;
    }
    return;
  }
  if (FFastChannels == -1) {
    const size_t N = FColourLUT.size() / 3;
    for (int32_t X = 0; X < Width; ++X, Out += 4) {
      const uint16_t V = Row[X * Step];
      // A sample beyond the table takes the slow path, where its components become 0 and still
      // pass through the colour space; zero is not black in every space.
      if (V < N) {
        std::memcpy(Out, &FColourLUT[3 * size_t(V)], 3);
        Out[3] = 255;
      } else {
        PutBGRA(Row, X * Step, Out);
      }
    }
    return;
  }
  if (FFastChannels == 3) {
    for (int32_t X = 0; X < Width; ++X, Out += 4) {
      const uint16_t* P = Row + X * Step;
      for (int C = 0; C < 3; ++C) {
        // Behind an Indexed or Separation space the same sample indexes all three channel tables;
        // otherwise each channel has its own sample.
        const uint16_t V = Single ? P[0] : P[C];
        // The tables are in R, G, B order and the output is B, G, R, so channel 0 goes to byte 2.
        Out[2 - C] = V < FByteLUT[C].size() ? FByteLUT[C][V] : 0;
      }
      Out[3] = 255;
    }
    return;
  }
  for (int32_t X = 0; X < Width; ++X, Out += 4) PutBGRA(Row, X * Step, Out);
}

void TkvPDImageColorMap::PutBGRA(const uint16_t* Row, int32_t Index, uint8_t* Out) const {
  TkvRGB C;
  GetRGB(Row, Index, C);
  Out[0] = ColorCompToByte(C.B);
  Out[1] = ColorCompToByte(C.G);
  Out[2] = ColorCompToByte(C.R);
  Out[3] = 255;
}

// CurrentIndex counts samples, not pixels: pixel 2 of a three-component image starts at index 6.
void TkvPDImageColorMap::ToColor(const uint16_t* X, int32_t CurrentIndex, TkvColor& C) const {
  if (FColorSpace2) {
    const uint16_t S = X[CurrentIndex];
    for (int J = 0; J < FNComps2; ++J) C.Comps[J] = LookUp(J, S);
  } else {
    for (int I = 0; I < FNComps; ++I) C.Comps[I] = LookUp(I, X[CurrentIndex + I]);
  }
}

void TkvPDImageColorMap::GetGray(const uint16_t* X, int32_t CurrentIndex, int64_t& Gray) const {
  TkvColor C;
  ToColor(X, CurrentIndex, C);
  if (FColorSpace2)
    FColorSpace2->GetGray(C, Gray);
  else if (FColorSpace)
    FColorSpace->GetGray(C, Gray);
  else
    Gray = C.Comps[0];
}

void TkvPDImageColorMap::GetRGB(const uint16_t* X, int32_t CurrentIndex, TkvRGB& RGB) const {
  TkvColor C;
  ToColor(X, CurrentIndex, C);
  if (FColorSpace2)
    FColorSpace2->GetRGB(C, RGB);
  else if (FColorSpace)
    FColorSpace->GetRGB(C, RGB);
}

void TkvPDImageColorMap::GetCMYK(const uint16_t* X, int32_t CurrentIndex, TkvCMYK& CMYK) const {
  TkvColor C;
  ToColor(X, CurrentIndex, C);
  if (FColorSpace2)
    FColorSpace2->GetCMYK(C, CMYK);
  else if (FColorSpace)
    FColorSpace->GetCMYK(C, CMYK);
}

// Decodes directly, without the tables, and stays in the image's own space: an Indexed image
// yields its decoded index, not a base colour. X must hold FNComps samples.
void TkvPDImageColorMap::GetColor(const uint16_t* X, TkvColor& Color) const {
  const uint32_t MaxPixel = (1u << FBits) - 1;
  for (int I = 0; I < FNComps; ++I)
    Color.Comps[I] = RealToComp(X[I] * FDecodeRange[I] / MaxPixel + FDecodeLow[I]);
}

}  // namespace vellumo
