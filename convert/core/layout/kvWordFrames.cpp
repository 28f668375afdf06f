#include "convert/core/layout/kvWordFrames.h"

#include <algorithm>

#include "platform/rtl/SafeMath.h"

namespace vellumo::kvconv {

TkvFrameBox FrameBox(const TkvParagraphFrame& AFrame, int32_t ARegionLeft, int32_t ARegionRight,
                     int32_t APageWidth, bool AOddPage) {
  const bool Page = AFrame.HAnchor == TkvParagraphFrame::faPage;
  const int32_t A0 = Page ? 0 : ARegionLeft;
  const int32_t A1 = std::max(A0 + 1, Page ? APageWidth : ARegionRight);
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

}  // namespace vellumo::kvconv
