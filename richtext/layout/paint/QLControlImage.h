// Controls drawn as pictures of themselves, independent of any window showing them: push
// buttons with a raised frame and their caption centred, edits and memos with a sunken (or
// flat) border and their text, panels and other controls by their own painting.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "richtext/model/items/QLWindowControl.h"

namespace vellumo::rtf {

// A new bitmap of the control's size: filled with Color unless it is clNone, then the control
// drawn at (0, 0).
std::unique_ptr<TBitmap> QLGetControlImage(const TQLWindowControl& Control, TColor Color);
// Draws the control (and its children) with its top-left corner at (X, Y) of Canvas.
void QLDrawControlImage(const TQLWindowControl& Control, TCanvas& Canvas, int32_t X, int32_t Y);

// The frames of the platform's look, also used by controls that paint themselves: a raised
// push-button frame over the button face, and a sunken two-pixel edge. Each returns the
// rectangle inside the frame.
TRect QLDrawButtonFrame(TCanvas& Canvas, const TRect& R);
TRect QLDrawSunkenEdge(TCanvas& Canvas, const TRect& R);
TRect QLDrawRaisedEdge(TCanvas& Canvas, const TRect& R);

}  // namespace vellumo::rtf
