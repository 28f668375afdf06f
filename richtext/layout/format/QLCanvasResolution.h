// The screen-and-device record of a canvas: the sheet's lengths (screen pixels or twips) are
// converted to the canvas's own pixels through it, so that a canvas finer than the screen
// lays out and paints the same proportions.
#pragma once

#include "platform/graphics/Canvas.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

// Screen resolution as the sheet's, device resolution as the canvas's font resolution (the
// screen's when the canvas has none).
inline TQLScreenAndDevice QLCanvasScreenAndDevice(TCanvas& Canvas) {
  TQLScreenAndDevice SaD;
  const int32_t Ppi = Canvas.Font().GetPixelsPerInch();
  if (Ppi > 0) SaD.ppixDevice = SaD.ppiyDevice = Ppi;
  return SaD;
}

}  // namespace vellumo::rtf
