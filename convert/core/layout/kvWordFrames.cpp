/*
 * Works out where framed paragraphs stand and which areas the text around them must avoid.
 * FrameBox gives a frame's span across the page and FrameTop its top, while InkExtent measures
 * text already laid out. AddFrame takes such a span and ink, grows one extent over consecutive
 * paragraphs of the same frame and derives from it a padded box in FBoxes. Clear and RoomRightOf
 * read those boxes to fit a line. Because the open frame is remembered between calls, paragraphs
 * have to be added in document order.
 */
#include "convert/core/layout/kvWordFrames.h"

#include <algorithm>

#include "convert/core/word/kvWordDocument.h"
#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

TkvFrameBox FrameBox(const TkvParagraphFrame& AFrame, int32_t ARegionLeft, int32_t ARegionRight,
                     int32_t APageWidth, bool AOddPage) {
  const bool Page = AFrame.HAnchor == TkvParagraphFrame::faPage;
  const int32_t A0 = Page ? 0 : ARegionLeft;
  // Keeps the span at least 1 wide when the region's edges meet or cross, so a stated width is not
  // cut to zero and then taken for no width.
  const int32_t A1 = std::max(A0 + 1, Page ? APageWidth : ARegionRight);
  // Zero or less means no stated width: right and centre then return the whole span with an
  // alignment instead of a narrower box.
  const int32_t W = std::min(AFrame.Width, A1 - A0);
  TkvParagraphFrame::TXAlign X = AFrame.XAlign;
  if (X == TkvParagraphFrame::fxInside)
    X = AOddPage ? TkvParagraphFrame::fxLeft : TkvParagraphFrame::fxRight;
  else if (X == TkvParagraphFrame::fxOutside)
    X = AOddPage ? TkvParagraphFrame::fxRight : TkvParagraphFrame::fxLeft;
  TkvFrameBox B;
  B.Left = A0;
  B.Right = A1;
  switch (X) {
    case TkvParagraphFrame::fxLeft:
      if (W > 0) B.Right = A0 + W;
      break;
    case TkvParagraphFrame::fxRight:
      if (W > 0) {
        B.Left = A1 - W;
      } else {
        B.HasAlign = true;
        B.Align = haRight;
      }
      break;
    case TkvParagraphFrame::fxCenter:
      if (W > 0) {
        // With a span of 100 to 700 and W = 200, Left is 100 + 400 / 2 = 300 and Right is 500.
        B.Left = A0 + (A1 - A0 - W) / 2;
        B.Right = B.Left + W;
      } else {
        B.HasAlign = true;
        B.Align = haCenter;
      }
      break;
    default:
      // A position from the anchor's left edge, kept on the page.
      B.Left = std::clamp(SatAdd(A0, AFrame.X), 0, std::max(0, A1 - 1));
      B.Right = W > 0 ? SatAdd(B.Left, W) : std::max(A1, B.Left + 1);
      break;
  }
  return B;
}

bool PlacedVertically(const TkvParagraphFrame& AFrame) {
  if (AFrame.DropCap || AFrame.YAlign == TkvParagraphFrame::fyInline) return false;
  return AFrame.VAnchor != TkvParagraphFrame::faText || AFrame.YAlign != TkvParagraphFrame::fyNone ||
         AFrame.Y != 0;
}

int32_t FrameTop(const TkvParagraphFrame& AFrame, int32_t AAnchorTop, int32_t AAnchorBottom,
                 int32_t AHeight) {
  // Negative when the frame is taller than its anchor, in which case centre and bottom start above
  // AAnchorTop. For an anchor from 100 to 500 and a height of 100, Room is 300: centre gives 250,
  // bottom 400.
  const int64_t Room = int64_t{AAnchorBottom} - AAnchorTop - std::max(AHeight, 0);
  switch (AFrame.YAlign) {
    case TkvParagraphFrame::fyTop:
    case TkvParagraphFrame::fyInside:
      return AAnchorTop;
    case TkvParagraphFrame::fyCenter:
      return ClampTo<int32_t>(AAnchorTop + Room / 2);
    case TkvParagraphFrame::fyBottom:
    case TkvParagraphFrame::fyOutside:
      return ClampTo<int32_t>(AAnchorTop + Room);
    default:
      return SatAdd(AAnchorTop, AFrame.Y);
  }
}

// Only widens what is passed in, so start from an inverted range (INT32_MAX, INT32_MIN) to get the
// ink of these lines alone; if it stays inverted, AddFrame reads it as no ink.
void InkExtent(const std::vector<TkvTextLine*>& ALines, int32_t& ALeft, int32_t& ARight) {
  for (TkvTextLine* L : ALines)
    for (TkvDocItem* I : L->Items())
      if (dynamic_cast<TkvTextitem*>(I)) {
        ALeft = std::min(ALeft, I->GetX());
        ARight = std::max(ARight, SatAdd(I->GetX(), I->GetWidth()));
      }
}

namespace {

// A side of the region beside a frame narrower than this (an inch) takes no text.
constexpr int32_t kNarrowestSide = 96;

bool Overlap(const TkvFrameRoom::TBox& B, int32_t ALeft, int32_t ARight, int32_t ATop,
             int32_t ABottom) {
  // Strict comparisons: an item or line that merely touches a box does not overlap it.
  return ALeft < B.Right && ARight > B.Left && ATop < B.Bottom && ABottom > B.Top;
}

}  // namespace

int32_t TkvFrameRoom::Clear(int32_t AX, int32_t AW, int32_t ATop, int32_t ABottom) const {
  // Each pass moves the item right of a box, or ends: boxes side by side are passed one
  // after the other.
  for (size_t Pass = 0; Pass <= FBoxes.size(); ++Pass) {
    bool Moved = false;
    for (const TBox& B : FBoxes)
      if (Overlap(B, AX, SatAdd(AX, std::max(AW, 0)), ATop, ABottom) && B.Right > AX) {
        // Boxes are not sorted, so a move can land on one already checked, hence the further
        // passes. With boxes 200-300 and 100-200 in that order, an item 50 wide at 120 moves to
        // 200, then to 300. A box open to INT32_MAX sends the item there: no room is left on the
        // line.
        AX = B.Right;
        Moved = true;
      }
    if (!Moved) break;
  }
  return AX;
}

int32_t TkvFrameRoom::RoomRightOf(int32_t ATop, int32_t ABottom, int32_t AEnd,
                                  int32_t ARight) const {
  int32_t Right = ARight;
  for (const TBox& B : FBoxes)
    if (B.Top < ABottom && B.Bottom > ATop && B.Left >= AEnd && B.Left < Right) Right = B.Left;
  return Right;
}

void TkvFrameRoom::Push(const TBox& ABox) {
  if (FBoxes.size() >= kMaxBoxes) {
    FBoxes.erase(FBoxes.begin());
    // Erasing the front shifts every index down by one; if the open frame's own box was dropped,
    // -1 makes AddFrame push it again.
    FBoxIndex = FBoxIndex > 0 ? FBoxIndex - 1 : -1;
  }
  FBoxes.push_back(ABox);
}

void TkvFrameRoom::AddDropCap(int32_t ARight, int32_t AGap, int32_t ATop, int32_t ABottom) {
  if (ABottom <= ATop) return;
  // Everything left of the cap's right side: the lines beside it start right of it.
  Push(TBox{INT32_MIN, ATop, SatAdd(ARight, std::max(AGap, 0)), ABottom});
}

const TkvFrameRoom::TBox* TkvFrameRoom::Continuing(const TkvParagraphFrame& AFrame) const {
  return FOpen && FFrame == AFrame ? &FExtent : nullptr;
}

int32_t TkvFrameRoom::AddFrame(const TkvParagraphFrame& AFrame, const TkvFrameBox& ABox,
                               int32_t AInkLeft, int32_t AInkRight, int32_t ATop,
                               int32_t ABottom, int32_t ARegionLeft, int32_t ARegionRight) {
  if (!Continuing(AFrame)) {
    FOpen = true;
    FFrame = AFrame;
    // Inverted left and right, so the first min and max take the paragraph's own values.
    FExtent = TBox{INT32_MAX, ATop, INT32_MIN, ATop};
    FBoxIndex = -1;
  }
  // Across: the frame's own width where it states one, else the ink of its text.
  int32_t Left = AInkLeft, Right = AInkRight;
  if (AFrame.Width > 0 && !ABox.HasAlign) {
    Left = ABox.Left;
    Right = ABox.Right;
  }
  if (Left <= Right) {
    FExtent.Left = std::min(FExtent.Left, Left);
    FExtent.Right = std::max(FExtent.Right, Right);
  }
  FExtent.Top = std::min(FExtent.Top, ATop);
  FExtent.Bottom = std::max(FExtent.Bottom, ABottom);
  // The extent has already grown here, so Continuing and the returned top hold even for a frame
  // that gets no box.
  if (!AFrame.TextBeside() || FExtent.Left > FExtent.Right || FExtent.Bottom <= FExtent.Top)
    return FExtent.Top;
  const int32_t Gap = std::max(AFrame.HSpace, 0);
  // The gap goes into the box and not into FExtent, otherwise each further paragraph of the frame
  // would add it again.
  TBox B{SatSub(FExtent.Left, Gap), FExtent.Top, SatAdd(FExtent.Right, Gap), FExtent.Bottom};
  // With the region starting at 100, a box starting at 180 leaves 80, under 96, and is opened to
  // the left; one starting at 196 leaves exactly 96 and keeps its side.
  if (int64_t{B.Left} - ARegionLeft < kNarrowestSide) B.Left = INT32_MIN;
  if (int64_t{ARegionRight} - B.Right < kNarrowestSide) B.Right = INT32_MAX;
  if (FBoxIndex >= 0 && size_t(FBoxIndex) < FBoxes.size()) {
    // A further paragraph replaces the frame's box, so a frame of many paragraphs takes up one
    // entry.
    FBoxes[size_t(FBoxIndex)] = B;
  } else {
    Push(B);
    FBoxIndex = int32_t(FBoxes.size()) - 1;
  }
  return FExtent.Top;
}

}  // namespace vellumo::kvconv
