// The inverted image a resize draws over the window while the mouse moves (the line of a
// rule being dragged): drawn and removed by drawing it again, on the painting canvas or,
// between paintings, on the canvas that shows the window.
#include <utility>

#include "richtext/layout/viewer/QLControlData.h"

namespace vellumo::rtf {

void TCustomQLFormattedData::XorDrawing() {
  if (!FXORDrawing) return;
  TCanvas* Canvas = XorCanvas();
  if (!Canvas) return;
  // The procedure is copied: it may replace or drop itself while it draws.
  TXorDrawingProc Proc = FXORDrawing;
  Proc(*this, *Canvas, MouseX, MouseY);
  XorImageDrawn = !XorImageDrawn;
}

void TCustomQLFormattedData::XorDrawingEx(int32_t X, int32_t Y) {
  RotateCoordsFromScreenToDoc(X, Y, false);
  MouseX = X;
  MouseY = Y;
  XorDrawing();
}

bool TCustomQLFormattedData::ClearXorDrawing() {
  if (!XorImageDrawn) return false;
  XorDrawing();
  // Without a canvas the image cannot be reached any more: it counts as gone.
  XorImageDrawn = false;
  return true;
}

void TCustomQLFormattedData::AssignXorDrawing(const void* Owner, TXorDrawingProc Proc) {
  ClearXorDrawing();
  FXORDrawing = std::move(Proc);
  FXorOwner = FXORDrawing ? Owner : nullptr;
}

void TCustomQLFormattedData::UnAssignXorDrawing(const void* Owner) {
  if (!UsingThisXorDrawing(Owner)) return;
  ClearXorDrawing();
  FXORDrawing = nullptr;
  FXorOwner = nullptr;
}

bool TQLControlData::CancelResize() {
  if (!FXORDrawing || CaptureDrawItem() < 0) return false;
  UnAssignXorDrawing(FXorOwner);
  FCaptureMouseItem = nullptr;
  FCaptureDrawItem = -1;
  SetCursor(GetNormalCursor());
  return true;
}

}  // namespace vellumo::rtf
