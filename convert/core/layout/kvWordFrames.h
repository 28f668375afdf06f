// Framed paragraphs (w:framePr): the horizontal place and width of a paragraph set in a
// frame of its own, and the room a drop cap keeps beside the lines it stands over.
#pragma once

#include <cstdint>

#include "convert/core/word/kvWordDOMClasses.h"

namespace vellumo::kvconv {

// Where a framed paragraph's text goes across the page: from Left to Right, aligned as
// Align when HasAlign (a frame as wide as its text aligned in its anchor).
struct TkvFrameBox {
  int32_t Left = 0, Right = 0;
  bool HasAlign = false;
  TkvHAlignment Align = haLeft;
};

// The box of frame AFrame whose anchor, the text region or the margins, runs from
// ARegionLeft to ARegionRight on a page APageWidth wide (odd pages put "inside" frames at
// the left, even pages at the right).
TkvFrameBox FrameBox(const TkvParagraphFrame& AFrame, int32_t ARegionLeft, int32_t ARegionRight,
                     int32_t APageWidth, bool AOddPage);

// Whether a framed paragraph has a vertical place of its own, out of the flow of the
// text: an anchor on the page or the margins, an alignment, or a distance from the
// paragraph's place in the text. A frame with none of these stays in the flow.
bool PlacedVertically(const TkvParagraphFrame& AFrame);

// The top of a frame AHeight tall whose anchor runs from AAnchorTop down to AAnchorBottom:
// aligned in it (inside at its top, outside at its bottom), else at the frame's distance
// from its top.
int32_t FrameTop(const TkvParagraphFrame& AFrame, int32_t AAnchorTop, int32_t AAnchorBottom,
                 int32_t AHeight);

// The room a drop cap keeps: lines whose top is above Bottom start right of Right.
struct TkvDropCapRoom {
  int32_t Right = 0, Bottom = 0;
  bool Active = false;
  // The pen's start for a line beginning at AX with its top at AY.
  int32_t LineStart(int32_t AX, int32_t AY) const {
    return Active && AY < Bottom && AX < Right ? Right : AX;
  }
};

}  // namespace vellumo::kvconv
