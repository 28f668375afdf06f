// The colour of outline items, annotations and form fields: a colour-space
// kind and four values.
#pragma once

#include <cstdint>

namespace vellumo {

enum TkvPDColorSpaceType : uint8_t { Transparent, DeviceGray, DeviceRGB, DeviceCMYK };

struct TkvPDColorValue {
  TkvPDColorSpaceType ColorSpace = Transparent;
  double Value[4] = {0, 0, 0, 0};
};

}  // namespace vellumo
