// The viewer's layout width and scroll-bar rules, apart from any window system: which
// width the document is laid out at (narrowed by the vertical bar when it is needed or
// always shown), which bars show, whether the vertical one is enabled, and the sizes and
// ranges of the paint area and the bars. The on-screen control applies the result.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/graphics/Canvas.h"

namespace vellumo::html {

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
enum THtBorderStyle { htFocused, htNone, htSingle };

struct TScrollBarInput {
  int32_t Width = 0, Height = 0;  // the control's outer size
  int32_t sbWidth = 16;           // a scroll bar's thickness
  TScrollStyle ScrollBars = ssBoth;
  bool ShowVScroll = false;       // htShowVScroll: the vertical bar always shows
  THtBorderStyle BorderStyle = htFocused;
};

// The most the view scrolls sideways: content past it cannot be scrolled into view.
constexpr int32_t MaxScrollWidth = 6000;

struct TLaidOut {
  int32_t FormatWidth = 0;  // the width the document was laid out at last
  int32_t MaxVertical = 0;  // its height
  int32_t ScrollWidth = 0;  // its widest extent
  int32_t Layouts = 0;      // how many layouts it took
};

// Lays the document out for the control: Layout(width) lays it out and gives its height
// (cy) and widest extent (cx). Without a vertical bar allowed, at the full width; with
// htShowVScroll or a source of 10000 characters or more, once at the width less the bar;
// otherwise at the full width, again narrower when a vertical bar is then needed, and at
// the full width once more when at the narrower width it no longer is.
TLaidOut LayoutDocument(const TScrollBarInput& In, size_t SourceLength,
                        const std::function<TSize(int32_t Width)>& Layout);

struct TScrollBarLayout {
  int32_t ScrollWidth = 0;        // capped at MaxScrollWidth
  bool VVisible = false, VEnabled = false, HVisible = false;
  TRect PaintPanel{};             // inside the control
  TRect HBar{}, VBar{};
  int32_t HMax = 0, HPage = 0, HLargeChange = 1;
  int32_t VMax = 0, VPage = 0;
};

TScrollBarLayout ArrangeScrollBars(const TScrollBarInput& In, int32_t MaxVertical, int32_t ScrollWidth);

}  // namespace vellumo::html
