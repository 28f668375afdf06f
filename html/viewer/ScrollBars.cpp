// The viewer's layout width and scroll-bar rules.
#include "html/viewer/ScrollBars.h"

#include <algorithm>

namespace vellumo::html {

namespace {
bool VerticalAllowed(TScrollStyle S) { return S == ssVertical || S == ssBoth; }
bool HorizontalAllowed(TScrollStyle S) { return S == ssHorizontal || S == ssBoth; }
}  // namespace

TLaidOut LayoutDocument(const TScrollBarInput& In, size_t SourceLength,
                        const std::function<TSize(int32_t Width)>& Layout) {
  const int32_t Border = In.BorderStyle == htNone ? 0 : 2;
  const int32_t W = In.Width - Border;
  TLaidOut R;
  auto Lay = [&](int32_t Width) {
    const TSize S = Layout(Width);
    R.FormatWidth = Width;
    R.ScrollWidth = S.cx;
    R.MaxVertical = S.cy;
    ++R.Layouts;
  };
  // Judges the last layout: the bar is needed when the document is taller than the inner height,
  // or when a horizontal bar would cover its end. With Height 300, no border and a 16 pixel bar, a
  // height of 290 needs it if the extent passes WidthLessBorder, since 290 >= 284.
  auto NeedsBar = [&](int32_t WidthLessBorder) {
    return R.MaxVertical > In.Height - Border ||
           (HorizontalAllowed(In.ScrollBars) && R.MaxVertical >= In.Height - Border - In.sbWidth &&
            R.ScrollWidth > WidthLessBorder);
  };
  if (!VerticalAllowed(In.ScrollBars)) {
    Lay(W);
  } else if (!In.ShowVScroll && SourceLength < 10000) {
    Lay(W);
    if (NeedsBar(In.Width - In.sbWidth - Border)) {
      Lay(W - In.sbWidth);
      // The narrower layout is judged against the full width, as the bar would then be gone.
      // Laying out again, rather than reusing the first figures, keeps the last call of Layout and
      // the figures in R in step.
      if (!NeedsBar(In.Width - Border)) Lay(W);
    }
  } else {
    Lay(W - In.sbWidth);
  }
  return R;
}

TScrollBarLayout ArrangeScrollBars(const TScrollBarInput& In, int32_t MaxVertical, int32_t ScrollWidth) {
  TScrollBarLayout R;
  R.ScrollWidth = std::min(ScrollWidth, MaxScrollWidth);
  const int32_t b = In.BorderStyle == htNone ? 0 : 1, c = 2 * b;
  const int32_t Width = In.Width, Height = In.Height, sb = In.sbWidth;
  const bool HAllowed = HorizontalAllowed(In.ScrollBars), VAllowed = VerticalAllowed(In.ScrollBars);
  bool V = false, H = false;
  if (In.ShowVScroll || Height - c < MaxVertical || Width - c < R.ScrollWidth) {
    if (VAllowed) {
      V = MaxVertical >= Height - c ||
          (HAllowed && MaxVertical >= Height - c - sb && Width - sb - c < R.ScrollWidth);
      // The two bars can call for each other. Take Width 500, Height 300, no border, a bar of 16
      // and a document 1000 high and 490 wide: V is set, 500 holds 490 but 484 does not, so H is
      // set too and the panel is 484 by 284.
      H = HAllowed && (Width - c < R.ScrollWidth || ((V || In.ShowVScroll) && Width - sb - c < R.ScrollWidth));
      R.VVisible = V || In.ShowVScroll;
    } else if (In.ScrollBars == ssHorizontal) {
      H = Width - c < R.ScrollWidth;
    }
  }
  R.HVisible = H;
  R.VEnabled = V;
  const int32_t P = R.VVisible || (In.ShowVScroll && VAllowed) ? Width - sb : Width;
  const int32_t PanelW = P - c, PanelH = Height - c - (H ? sb : 0);
  R.PaintPanel = TRect{b, b, b + PanelW, b + PanelH};
  R.HLargeChange = std::max(1, P - 20);
  R.HBar = TRect{b, Height - sb - b, b + (P - b), Height - b};
  R.HMax = std::max(0, std::max(R.ScrollWidth, P - c));
  R.HPage = P;
  R.VBar = TRect{Width - sb - b, b, Width - b, b + PanelH};
  R.VMax = MaxVertical;
  R.VPage = PanelH + 1;
  return R;
}

}  // namespace vellumo::html
