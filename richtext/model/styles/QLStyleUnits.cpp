/*
 * Converts lengths between a sheet's own unit and the other units by way of twips or pixels, 1440
 * twips to the inch. Round32 rounds the fractional pixel and twip results and holds them in the
 * int32 range. The GetAs methods lead out of the sheet unit, while TwipsToUnits, PixelsToUnits and
 * QLUnitsToUnits lead into it; where source and target unit agree, the value passes through
 * unchanged. The converter changes no state, so calls may come in any order.
 */
#include "richtext/model/styles/QLStyleUnits.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"

namespace vellumo::rtf {

namespace {

// The first clamp keeps the double inside the int64 range before it is rounded, the second cuts
// the result to int32, so huge lengths saturate and do not wrap.
int32_t Round32(double V) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(RoundHalfEven(std::clamp(V, -4e18, 4e18)), INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t TQLStyleUnitsConverter::PixelsToTwips(int32_t Value) const {
  return Round32(static_cast<double>(Value) / PixelsPerInch * 1440);
}

// At 96 pixels per inch 7 twips are 0.47 pixels and round to 0, so the result is raised to 1, and
// -7 gives -1.
int32_t TQLStyleUnitsConverter::TwipsToPixels(int32_t Value) const {
  int32_t r = Round32(static_cast<double>(Value) / 1440 * PixelsPerInch);
  if (r == 0 && Value > 0) return 1;
  if (r == 0 && Value < 0) return -1;
  return r;
}

int32_t TQLStyleUnitsConverter::GetAsPixels(TQLStyleLength Value) const {
  return Units == qlstuPixels ? Value : TwipsToPixels(Value);
}

int32_t TQLStyleUnitsConverter::GetAsTwips(TQLStyleLength Value) const {
  return Units == qlstuTwips ? Value : PixelsToTwips(Value);
}

// One twip is 635 EMU (914400 / 1440).
uint32_t TQLStyleUnitsConverter::GetAsEMU(TQLStyleLength Value) const {
  return static_cast<uint32_t>(static_cast<int64_t>(GetAsTwips(Value)) * 635);
}

double TQLStyleUnitsConverter::GetAsPoints(TQLStyleLength Value) const {
  return Units == qlstuTwips ? Value / 20.0 : static_cast<double>(Value) / PixelsPerInch * 72;
}

int32_t TQLStyleUnitsConverter::GetAsDifferentUnits(TQLStyleLength Value,
                                                    TQLStyleUnits ToUnits) const {
  return ToUnits == qlstuTwips ? GetAsTwips(Value) : GetAsPixels(Value);
}

TQLStyleLength TQLStyleUnitsConverter::DifferentUnitsToUnits(int32_t Value,
                                                             TQLStyleUnits FromUnits) const {
  return FromUnits == qlstuTwips ? TwipsToUnits(Value) : PixelsToUnits(Value);
}

TQLStyleLength TQLStyleUnitsConverter::TwipsToUnits(int32_t Value) const {
  return Units == qlstuTwips ? Value : TwipsToPixels(Value);
}

TQLStyleLength TQLStyleUnitsConverter::PixelsToUnits(int32_t Value) const {
  return Units == qlstuPixels ? Value : PixelsToTwips(Value);
}

int32_t TQLStyleUnitsConverter::DevicePixels(TQLStyleLength Value, int32_t Screen,
                                             int32_t Device) const {
  // Twips need no screen resolution, and a thin length keeps at least one device pixel. Pixels
  // scale by Device / Screen: 8 pixels at 96 to 600 give 50.
  if (Units == qlstuTwips) {
    int32_t r = Round32(static_cast<double>(Value) / 1440 * Device);
    if (r == 0) return Value >= 1 ? 1 : (Value < 0 ? -1 : 0);
    return r;
  }
  return Screen == 0 ? 0 : Round32(static_cast<double>(Value) / Screen * Device);
}

int32_t TQLStyleUnitsConverter::GetAsDevicePixelsX(TQLStyleLength Value,
                                                   const TQLScreenAndDevice* PSaD) const {
  if (!PSaD) return GetAsPixels(Value);
  return DevicePixels(Value, PSaD->ppixScreen, PSaD->ppixDevice);
}

int32_t TQLStyleUnitsConverter::GetAsDevicePixelsY(TQLStyleLength Value,
                                                   const TQLScreenAndDevice* PSaD) const {
  if (!PSaD) return GetAsPixels(Value);
  return DevicePixels(Value, PSaD->ppiyScreen, PSaD->ppiyDevice);
}

double TQLStyleUnitsConverter::GetAsQLUnits(TQLStyleLength Value, TQLUnits QLUnits) const {
  if (Units == qlstuPixels && QLUnits == qluPixels) return Value;
  return GetAsTwips(Value) * QLUnitsPerInch(QLUnits) / 1440.0;
}

TQLStyleLength TQLStyleUnitsConverter::QLUnitsToUnits(double Value, TQLUnits QLUnits) const {
  if (Units == qlstuPixels && QLUnits == qluPixels) return Round32(Value);
  // Rounds to whole twips first, then to the sheet unit; the pixel shortcut above avoids that
  // detour.
  return TwipsToUnits(Round32(Value * 1440 / QLUnitsPerInch(QLUnits)));
}

}  // namespace vellumo::rtf
