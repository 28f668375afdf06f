// Framed paragraphs (w:framePr, and the frame modifiers of Word 97 files): the horizontal
// place and width of a paragraph set in a frame of its own, and the room frames and drop
// caps keep beside the lines of the text around them.
#pragma once

#include <cstdint>
#include <vector>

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

class TkvTextLine;

// Where the text of ALines starts and ends across the page: ALeft and ARight widened to
// take in each text item (left as they are when the lines hold none).
void InkExtent(const std::vector<TkvTextLine*>& ALines, int32_t& ALeft, int32_t& ARight);

// The room frames and drop caps keep on a page: the lines of the text beside them stay
// clear of their boxes. Consecutive paragraphs of one frame stand one below the other in
// it, and the text beside the frame goes on at the frame's top.
class TkvFrameRoom {
 public:
  // A box kept clear, with the distance the frame keeps from the text.
  struct TBox {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  // At most this many boxes are kept (the oldest give way), so that a page of thousands
  // of frames costs no more per word than a few.
  static constexpr size_t kMaxBoxes = 64;

  bool Active() const { return !FBoxes.empty(); }
  const std::vector<TBox>& Boxes() const { return FBoxes; }

  // Where an item AW wide at AX, on a line from ATop to ABottom, can stand: AX, or right
  // of every box it would overlap.
  int32_t Clear(int32_t AX, int32_t AW, int32_t ATop, int32_t ABottom) const;
  // Where the room of a line from ATop to ABottom ends right of AEnd: at ARight, or at
  // the left side of a box beside the line there.
  int32_t RoomRightOf(int32_t ATop, int32_t ABottom, int32_t AEnd, int32_t ARight) const;

  // A drop cap standing from ATop to ABottom with its ink ending at ARight: the lines
  // beside it start right of it (and its distance AGap from the text).
  void AddDropCap(int32_t ARight, int32_t AGap, int32_t ATop, int32_t ABottom);

  // The frame the previous paragraph stood in, when it was AFrame's and nothing came
  // between: its box from its top down to the foot of that paragraph. Null otherwise.
  const TBox* Continuing(const TkvParagraphFrame& AFrame) const;
  // A paragraph of frame AFrame laid out from ATop to ABottom, its ink from AInkLeft to
  // AInkRight (AInkLeft > AInkRight: none), in a frame placed across the page as ABox
  // says, in a region from ARegionLeft to ARegionRight. The text beside a frame that lets
  // it keeps clear of the frame's box: the frame's width where it states one, else its
  // ink, and the frame's distance from the text; a side of the region left narrower than
  // an inch takes no text. Returns the top of the frame the paragraph is in (the first
  // paragraph's top for a frame of several).
  int32_t AddFrame(const TkvParagraphFrame& AFrame, const TkvFrameBox& ABox, int32_t AInkLeft,
                   int32_t AInkRight, int32_t ATop, int32_t ABottom, int32_t ARegionLeft,
                   int32_t ARegionRight);
  // A paragraph outside any frame came: the next framed paragraph starts a frame of its own.
  void EndFrame() { FOpen = false; }

 private:
  void Push(const TBox& ABox);
  std::vector<TBox> FBoxes;
  // The frame the last paragraph stood in: its properties, its extent down the page and
  // its box in FBoxes (-1: none, the text does not run beside it).
  bool FOpen = false;
  TkvParagraphFrame FFrame;
  TBox FExtent;
  int32_t FBoxIndex = -1;
};

}  // namespace vellumo::kvconv
