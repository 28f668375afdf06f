// Lengths of a style sheet: whole numbers in the sheet's unit (screen pixels or twips), and
// the conversions between that unit, pixels, twips, points, EMU, device pixels and the
// measuring units. Results are rounded halves to even.
#pragma once

#include <cstdint>

#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

using TQLStyleLength = int32_t;
enum TQLStyleUnits : uint8_t { qlstuPixels, qlstuTwips };

// The conversions of one sheet unit. PixelsPerInch is the screen's logical resolution.
class TQLStyleUnitsConverter {
 public:
  explicit TQLStyleUnitsConverter(TQLStyleUnits Units = qlstuPixels,
                                  int32_t PixelsPerInch = kQLScreenPixelsPerInch)
      : Units(Units), PixelsPerInch(PixelsPerInch) {}

  // Value / resolution * 1440.
  int32_t PixelsToTwips(int32_t Value) const;
  // Value / 1440 * resolution; a non-zero value never becomes 0.
  int32_t TwipsToPixels(int32_t Value) const;
  int32_t GetAsPixels(TQLStyleLength Value) const;
  int32_t GetAsTwips(TQLStyleLength Value) const;
  uint32_t GetAsEMU(TQLStyleLength Value) const;
  double GetAsPoints(TQLStyleLength Value) const;
  int32_t GetAsDifferentUnits(TQLStyleLength Value, TQLStyleUnits ToUnits) const;
  TQLStyleLength DifferentUnitsToUnits(int32_t Value, TQLStyleUnits FromUnits) const;
  TQLStyleLength TwipsToUnits(int32_t Value) const;
  TQLStyleLength PixelsToUnits(int32_t Value) const;
  // Device pixels; without a screen-and-device record the same as GetAsPixels.
  int32_t GetAsDevicePixelsX(TQLStyleLength Value, const TQLScreenAndDevice* PSaD) const;
  int32_t GetAsDevicePixelsY(TQLStyleLength Value, const TQLScreenAndDevice* PSaD) const;
  double GetAsQLUnits(TQLStyleLength Value, TQLUnits QLUnits) const;
  TQLStyleLength QLUnitsToUnits(double Value, TQLUnits QLUnits) const;

  TQLStyleUnits Units;
  int32_t PixelsPerInch;

 private:
  int32_t DevicePixels(TQLStyleLength Value, int32_t Screen, int32_t Device) const;
};

}  // namespace vellumo::rtf
