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
