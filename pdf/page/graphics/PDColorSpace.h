// Colour spaces: one class per PDF family, made by MakeColorSpace from a name
// or an array. Colours are 16.16 fixed point (65536 = 1.0). No colour
// management: calibrated, Lab and ICC-based colours use fixed formulas and an
// ICC profile is never read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDElement.h"
#include "pdf/page/graphics/PDFunction.h"

namespace vellumo {

// Sizes TkvColor, TkvDecodeValues and the ICC range tables alike, so a component index that is
// valid for one is valid for the others. Any loop up to a component count read from a file has to
// stay within it.
constexpr int kvMaxColorComps = 32;

// One fixed-size type serves all families, so a colour can be passed around without knowing its
// space, but its numbers mean nothing until paired with that space. The initialiser zeroes all 32
// entries, which is why assigning TkvColor() also clears entries beyond the component count in
// use.
struct TkvColor {
  int64_t Comps[kvMaxColorComps] = {};
};
// Additive: the all-zero initial state is black, and 65536 in each component is white.
struct TkvRGB {
  int64_t R = 0, G = 0, B = 0;
};
// Subtractive: the all-zero initial state is no ink, so a fresh value is white where a fresh
// TkvRGB is black.
struct TkvCMYK {
  int64_t C = 0, M = 0, Y = 0, K = 0;
};

enum TkvColorSpaceMode {
  csDeviceGray,
  csCalGray,
  csDeviceRGB,
  csCalRGB,
  csDeviceCMYK,
  csLab,
  csICCBased,
  csIndexed,
  csSeparation,
  csDeviceN,
  csPattern
};

// Component helpers.
inline int64_t ClipComp(int64_t C) { return C < 0 ? 0 : (C > 65536 ? 65536 : C); }
// The same clamp as ClipComp for values on the 0..1 scale: 1.2 becomes 1 and -0.1 becomes 0.
inline double ClipReal(double R) { return R < 0 ? 0 : (R > 1 ? 1 : R); }
int64_t RealToComp(double R);
// Rescales without clamping: 32768 gives 0.5 and 98304 gives 1.5, so a caller that needs 0..1 must
// clip as well.
inline double CompToReal(int64_t C) { return static_cast<double>(C) / 65536.0; }
// A component as a byte: (v × 255 + 32768) >> 16, clamped.
uint8_t ColorCompToByte(int64_t V);
// r × 65536 rounded to the nearest integer (ties to even): how operands become components.
int64_t kvOperandToComp(double R);

using TkvDecodeValues = std::array<double, kvMaxColorComps>;

// Abstract base that lets a colour be interpreted without knowing its family. A derived class
// supplies the component count, the mode and the conversions to gray, RGB and CMYK. ICCBased,
// Indexed, Separation and DeviceN also own a second space through a unique_ptr, so objects of
// those classes cannot be duplicated with a copy constructor.
class TkvPDColorSpace : public TkvPDElement {
 public:
  // Mind the order: the document comes first here but second in the TkvPDElement constructor.
  // FTagName is not set here and starts empty.
  TkvPDColorSpace(TkvPDDocIntf* ADoc, TkvPDBaseObject* ABase) : TkvPDElement(ABase, ADoc) {}
  // A new colour space for a name or array, owned by the caller; nullptr for an
  // unknown family.
  static std::unique_ptr<TkvPDColorSpace> MakeColorSpace(TkvPDBaseObject* ABaseObject,
                                                         const std::string& ATagName);

  // Leaves Color as the caller passed it, so a family without an override, such as Pattern, does
  // not reset it. Clear the colour first where that matters.
  virtual void GetDefaultColor(TkvColor& Color) const { (void)Color; }
  virtual int GetNoOfComps() const = 0;
  virtual TkvColorSpaceMode GetMode() const = 0;
  // Low value and range per component for image samples 0..MaxImgPixel.
  virtual void GetDefaultRanges(TkvDecodeValues& DecodeLow, TkvDecodeValues& DecodeRange,
                                double MaxImgPixel) const;
  // The three conversions read Color in this space's own terms, for example as a palette index for
  // Indexed, so a colour made for another space must not be passed in.
  virtual void GetGray(const TkvColor& Color, int64_t& Gray) const = 0;
  virtual void GetRGB(const TkvColor& Color, TkvRGB& RGB) const = 0;
  virtual void GetCMYK(const TkvColor& Color, TkvCMYK& CMYK) const = 0;
  // No family in this header overrides it, so the one base implementation has to serve them all,
  // including those that own further spaces and functions.
  virtual std::unique_ptr<TkvPDColorSpace> Copy() const;

  const std::string& GetTagName() const { return FTagName; }
  bool IsName(const std::string& TagName) const { return FTagName == TagName; }

 protected:
  std::string FTagName;
};

class TkvPDDeviceGrayColorSpace : public TkvPDColorSpace {
 public:
  // Creates the space without a PDF object behind it. Document and base object are then null,
  // which code using the TkvPDElement part must allow for.
  TkvPDDeviceGrayColorSpace() : TkvPDColorSpace(nullptr, nullptr) {}
  TkvPDDeviceGrayColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B) : TkvPDColorSpace(D, B) {}
  void GetDefaultColor(TkvColor& Color) const override { Color = TkvColor(); }
  int GetNoOfComps() const override { return 1; }
  TkvColorSpaceMode GetMode() const override { return csDeviceGray; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
};

// Inherits all three conversions from DeviceGray, so the white point and gamma held here do not
// influence them; the values are only available through the getters.
class TkvPDCalGrayColorSpace : public TkvPDDeviceGrayColorSpace {
 public:
  TkvPDCalGrayColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  TkvColorSpaceMode GetMode() const override { return csCalGray; }
  double GetWhiteX() const { return FWhite[0]; }
  double GetWhiteY() const { return FWhite[1]; }
  double GetWhiteZ() const { return FWhite[2]; }
  double GetGamma() const { return FGamma; }

 private:
  double FWhite[3] = {}, FBlack[3] = {}, FGamma = 0;
};

class TkvPDDeviceRGBColorSpace : public TkvPDColorSpace {
 public:
  TkvPDDeviceRGBColorSpace() : TkvPDColorSpace(nullptr, nullptr) {}
  TkvPDDeviceRGBColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B) : TkvPDColorSpace(D, B) {}
  void GetDefaultColor(TkvColor& Color) const override { Color = TkvColor(); }
  int GetNoOfComps() const override { return 3; }
  TkvColorSpaceMode GetMode() const override { return csDeviceRGB; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
};

// Overrides only the gray conversion. RGB and CMYK results come from DeviceRGB, so changing those
// methods changes calibrated colours too.
class TkvPDCalRGBColorSpace : public TkvPDDeviceRGBColorSpace {
 public:
  TkvPDCalRGBColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  TkvColorSpaceMode GetMode() const override { return csCalRGB; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  double GetWhiteX() const { return FWhite[0]; }
  double GetGammaR() const { return FGamma[0]; }
  // Points at nine doubles inside this object, so the pointer must not outlive the space.
  const double* GetMatrix() const { return FMatrix; }

 private:
  double FWhite[3] = {}, FBlack[3] = {}, FGamma[3] = {}, FMatrix[9] = {};
};

class TkvPDDeviceCMYKColorSpace : public TkvPDColorSpace {
 public:
  TkvPDDeviceCMYKColorSpace() : TkvPDColorSpace(nullptr, nullptr) {}
  TkvPDDeviceCMYKColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B) : TkvPDColorSpace(D, B) {}
  // Not a plain reset as in gray and RGB: clearing all four components would give white, while the
  // initial CMYK colour in PDF is black, 0 0 0 1.
  void GetDefaultColor(TkvColor& Color) const override;
  int GetNoOfComps() const override { return 4; }
  TkvColorSpaceMode GetMode() const override { return csDeviceCMYK; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
};

class TkvPDLabColorSpace : public TkvPDColorSpace {
 public:
  TkvPDLabColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  void GetDefaultColor(TkvColor& Color) const override;
  int GetNoOfComps() const override { return 3; }
  TkvColorSpaceMode GetMode() const override { return csLab; }
  // Overridden because L* runs over 0..100 and a* and b* have limits of their own, so a common
  // 0..1 range would not fit.
  void GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                        double MaxImgPixel) const override;
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
  double GetAMin() const { return FAMin; }
  double GetAMax() const { return FAMax; }
  double GetBMin() const { return FBMin; }
  double GetBMax() const { return FBMax; }

 private:
  double FWhite[3] = {}, FBlack[3] = {};
  double FAMin = 0, FAMax = 0, FBMin = 0, FBMax = 0;
  double FK[3] = {};
};

class TkvPDICCBasedColorSpace : public TkvPDColorSpace {
 public:
  TkvPDICCBasedColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  void GetDefaultColor(TkvColor& Color) const override;
  // The count is data of the object here, not a constant of the class, and 0 is its value before
  // the constructor sets it.
  int GetNoOfComps() const override { return FNoOfComps; }
  TkvColorSpaceMode GetMode() const override { return csICCBased; }
  void GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                        double MaxImgPixel) const override;
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
  // Borrowed: FAlt keeps ownership, so the pointer is valid only while this space lives. The same
  // holds for the other getters here that return a space or a function.
  TkvPDColorSpace* GetAlt() const { return FAlt.get(); }
  double GetRangeMin(int I) const { return FRangeMin[I]; }
  double GetRangeMax(int I) const { return FRangeMax[I]; }

 private:
  int FNoOfComps = 0;
  std::unique_ptr<TkvPDColorSpace> FAlt;
  // Sized by N (up to 32 components), never by a fixed four.
  double FRangeMin[kvMaxColorComps] = {};
  double FRangeMax[kvMaxColorComps] = {};
  // A raw pointer with no owner in this class: destroying the colour space leaves the stream
  // alone.
  TkvPDBaseObject* FICCProfileStream = nullptr;
};

// The single component is a palette index, not an intensity. MapColorToBase turns it into a colour
// of FBase, and the result has to be interpreted by that space, not by this one.
class TkvPDIndexedColorSpace : public TkvPDColorSpace {
 public:
  TkvPDIndexedColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  void GetDefaultColor(TkvColor& Color) const override { Color = TkvColor(); }
  int GetNoOfComps() const override { return 1; }
  TkvColorSpaceMode GetMode() const override { return csIndexed; }
  void GetDefaultRanges(TkvDecodeValues& Low, TkvDecodeValues& Range,
                        double MaxImgPixel) const override;
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
  TkvPDColorSpace* GetBase() const { return FBase.get(); }
  int GetIndexHigh() const { return FIndexHigh; }
  const std::string& GetLookup() const { return FLookup; }
  // The base colour of palette entry K; black (all components 0 in the base's
  // default ranges, low value) for an entry outside the palette.
  void MapColorToBase(const TkvColor& Color, TkvColor& Base) const;
  // Palette byte, 0 when outside the palette (never read past it).
  uint8_t PaletteByte(int64_t Index) const {
    // Takes a 64-bit index so that an entry number multiplied by a component count can be tested
    // before it is narrowed. With a 6-byte palette, index 5 reads the last byte, while 6 and -1
    // give 0.
    return Index >= 0 && Index < static_cast<int64_t>(FLookup.size())
               ? static_cast<uint8_t>(FLookup[static_cast<size_t>(Index)])
               : 0;
  }

 private:
  std::unique_ptr<TkvPDColorSpace> FBase;
  // One below the first palette index, so until it is set no index counts as being in range.
  int FIndexHigh = -1;
  // Raw bytes, not text: a zero byte is ordinary palette data, so the length must come from
  // size().
  std::string FLookup;
};

// One tint component, which FFunc turns into a colour of FAlt. The two belong together, since the
// function's outputs are the alternate's components.
class TkvPDSeparationColorSpace : public TkvPDColorSpace {
 public:
  TkvPDSeparationColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  void GetDefaultColor(TkvColor& Color) const override;
  int GetNoOfComps() const override { return 1; }
  TkvColorSpaceMode GetMode() const override { return csSeparation; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
  TkvPDColorSpace* GetAlt() const { return FAlt.get(); }
  // May be null; EvalTint covers that case, and other callers must test for it.
  TkvPDFunction* GetFunction() const { return FFunc.get(); }
  const std::string& GetColorantName() const { return FName; }
  bool IsNonMarking() const { return FIsNonMarking; }
  // The alternate's colour for tint T (all 0 without a function).
  void EvalTint(double T, TkvColor& Alt) const;

 private:
  std::string FName;
  std::unique_ptr<TkvPDColorSpace> FAlt;
  std::unique_ptr<TkvPDFunction> FFunc;
  bool FIsNonMarking = false;
};

class TkvPDDeviceNColorSpace : public TkvPDColorSpace {
 public:
  TkvPDDeviceNColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B);
  void GetDefaultColor(TkvColor& Color) const override;
  int GetNoOfComps() const override { return FNoOfComps; }
  TkvColorSpaceMode GetMode() const override { return csDeviceN; }
  void GetGray(const TkvColor& C, int64_t& Gray) const override;
  void GetRGB(const TkvColor& C, TkvRGB& RGB) const override;
  void GetCMYK(const TkvColor& C, TkvCMYK& CMYK) const override;
  TkvPDColorSpace* GetAlt() const { return FAlt.get(); }
  // Returns by value because the out-of-range answer is a temporary, to which a reference would
  // dangle.
  std::string GetColorantName(int AIndex) const {
    return AIndex >= 0 && AIndex < static_cast<int>(FNames.size()) ? FNames[AIndex] : "";
  }
  bool IsNonMarking() const { return FIsNonMarking; }

 private:
  // The counterpart of EvalTint for several inputs, which is why it takes a whole colour instead
  // of one double.
  void Eval(const TkvColor& C, TkvColor& Alt) const;
  int FNoOfComps = 0;
  std::vector<std::string> FNames;
  std::unique_ptr<TkvPDColorSpace> FAlt;
  std::unique_ptr<TkvPDFunction> FFunc;
  bool FIsNonMarking = false;
};

// Has no numeric components, so the conversions ignore the colour and answer black in each of the
// three models.
class TkvPDPatternColorSpace : public TkvPDColorSpace {
 public:
  TkvPDPatternColorSpace() : TkvPDColorSpace(nullptr, nullptr) {}
  TkvPDPatternColorSpace(TkvPDDocIntf* D, TkvPDBaseObject* B) : TkvPDColorSpace(D, B) {}
  int GetNoOfComps() const override { return 0; }
  TkvColorSpaceMode GetMode() const override { return csPattern; }
  void GetGray(const TkvColor&, int64_t& Gray) const override { Gray = 0; }
  void GetRGB(const TkvColor&, TkvRGB& RGB) const override { RGB = TkvRGB(); }
  void GetCMYK(const TkvColor&, TkvCMYK& CMYK) const override {
    CMYK = TkvCMYK();
    // TkvCMYK() alone would be white; full K makes this agree with the zeros from GetGray and
    // GetRGB.
    CMYK.K = 65536;
  }
  TkvPDColorSpace* GetUnder() const { return nullptr; }
};

}  // namespace vellumo
