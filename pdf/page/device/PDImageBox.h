// The box a picture covers on the page: the unit square of image space taken through the
// state's transform, with y measured down from the page's top edge. Devices that place or
// collect pictures share it.
#pragma once

#include <algorithm>
#include <limits>

#include "pdf/page/device/PDState.h"

namespace vellumo {

struct TkvImagePageBox {
  double MinX = std::numeric_limits<double>::max(), MinY = std::numeric_limits<double>::max();
  double MaxX = std::numeric_limits<double>::lowest(), MaxY = std::numeric_limits<double>::lowest();
};

// The picture's box for the state's transform; false when the state has none.
inline bool kvImagePageBox(const TkvPDState& State, TkvImagePageBox& Box) {
  const TkvPDMatrix* CTM = State.GetCTM();
  if (!CTM) return false;
  Box = TkvImagePageBox();
  for (double U : {0.0, 1.0})
    for (double V : {0.0, 1.0}) {
      double DX, DY;
      CTM->Apply(U, V, DX, DY);
      DY = State.GetPageHeight() - DY;
      Box.MinX = std::min(Box.MinX, DX);
      Box.MaxX = std::max(Box.MaxX, DX);
      Box.MinY = std::min(Box.MinY, DY);
      Box.MaxY = std::max(Box.MaxY, DY);
    }
  return true;
}

}  // namespace vellumo
