// TkvPDImageColorMap: turns the samples of an image into colours through one
// lookup table per component, built once from BitsPerComponent, the colour
// space and the Decode array. Indexed and Separation images resolve straight
// into the base or alternate space. Depths other than 1, 2, 4, 8 and 16 are
// refused (IsOk false, no tables).
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/page/graphics/PDColorSpace.h"

namespace vellumo {

class TkvPDImageColorMap : public TkvObject {
 public:
  TkvPDImageColorMap(int32_t aBits, TkvPDColorSpace* aColorSpace,
                     const TkvPDBaseObject* aDecodeArray);

  // Pixels are handed in as a row of samples, one value per component; 16-bit
  // samples are looked up by their value.
  void GetGray(const uint16_t* X, int32_t CurrentIndex, int64_t& Gray) const;
  void GetRGB(const uint16_t* X, int32_t CurrentIndex, TkvRGB& RGB) const;
  void GetCMYK(const uint16_t* X, int32_t CurrentIndex, TkvCMYK& CMYK) const;
  void GetColor(const uint16_t* X, TkvColor& Color) const;
  TkvPDColorSpace* GetColorSpace() const { return FColorSpace; }
  double GetDecodeLow(int I) const { return FDecodeLow[I]; }
  double GetDecodeHigh(int I) const { return FDecodeLow[I] + FDecodeRange[I]; }
  int32_t GetNumberOfBits() const { return FBits; }
  int32_t GetNumberOfPixelComps() const { return FNComps; }
  bool IsOk() const { return FOk; }
  // A whole row of Width pixels as B G R A bytes (A = 255); the same values as
  // GetRGB through ColorCompToByte, from byte tables where the colours are
  // grey or RGB (also behind an Indexed or ICC-based space).
  void GetBGRARow(const uint16_t* Row, int32_t Width, uint8_t* Out) const;
  // The table entry of component I for sample V (0 outside the table).
  int32_t LookUp(int I, uint32_t V) const {
    return I < kvMaxColorComps && V < FLookUp[I].size() ? FLookUp[I][V] : 0;
  }

 private:
  void ToColor(const uint16_t* X, int32_t CurrentIndex, TkvColor& C) const;
  void BuildByteTables();
  // The colour of the pixel at Row[Index] as B, G, R and an opaque alpha.
  void PutBGRA(const uint16_t* Row, int32_t Index, uint8_t* Out) const;
  int32_t FBits;
  TkvPDColorSpace* FColorSpace;
  TkvPDColorSpace* FColorSpace2 = nullptr;
  std::vector<int32_t> FLookUp[kvMaxColorComps];
  int32_t FNComps = 1;
  int32_t FNComps2 = 0;
  TkvDecodeValues FDecodeLow{};
  TkvDecodeValues FDecodeRange{};
  bool FOk = true;
  // Byte tables of the fast path: 1 (grey) or 3 (RGB) channels, empty when
  // colours need the colour space for each pixel; -1: one sample a pixel, its colour
  // (B, G, R) for each value in FColourLUT.
  int FFastChannels = 0;
  std::vector<uint8_t> FByteLUT[3];
  std::vector<uint8_t> FColourLUT;
};

}  // namespace vellumo
