// The HTML viewer's scroll-bar rules: the width the document is laid out at, which bars
// show, htShowVScroll (the vertical bar always there, disabled while the document fits),
// the border, the 6000-pixel limit of sideways scrolling; then the widget (headless) applies
// them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include "html/viewer/ScrollBars.h"
#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/HtmlViewerTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using vellumo::testsupport::TTempDir;

TEST(HtmlViewerScrollBars, WhichBarsShow) {
  struct TCase {
    const char* Name;
    TScrollStyle Style;
    bool ShowV;
    THtBorderStyle Border;
    int32_t MaxVertical, ScrollWidth;
    bool V, VEnabled, H;
    TRect Panel;
  } Cases[] = {
      // A 400 x 300 control, bars 16 thick.
      {"fits: no bars, the panel inside the border", ssBoth, false, htSingle, 200, 300, false, false, false,
       {1, 1, 399, 299}},
      {"fits without a border: the panel from (0, 0)", ssBoth, false, htNone, 200, 300, false, false, false,
       {0, 0, 400, 300}},
      {"tall: vertical bar", ssBoth, false, htSingle, 1000, 300, true, true, false, {1, 1, 383, 299}},
      {"htShowVScroll, fits: shown and disabled", ssBoth, true, htSingle, 200, 300, true, false, false,
       {1, 1, 383, 299}},
      {"htShowVScroll, tall: enabled", ssVertical, true, htSingle, 1000, 300, true, true, false, {1, 1, 383, 299}},
      {"htShowVScroll without vertical bars allowed", ssHorizontal, true, htSingle, 200, 300, false, false,
       false, {1, 1, 399, 299}},
      {"wide: horizontal bar", ssBoth, false, htSingle, 200, 900, false, false, true, {1, 1, 399, 283}},
      {"wide and tall: both", ssBoth, false, htSingle, 1000, 900, true, true, true, {1, 1, 383, 283}},
      {"nearly tall and wide: the horizontal bar makes the vertical one needed", ssBoth, false, htSingle, 290,
       900, true, true, true, {1, 1, 383, 283}},
      {"as wide as the view less the bar, with htShowVScroll: horizontal bar", ssBoth, true, htSingle, 200,
       390, true, false, true, {1, 1, 383, 283}},
      {"vertical only: wide documents get no bar", ssVertical, false, htSingle, 1000, 900, true, true, false,
       {1, 1, 383, 299}},
      {"none", ssNone, false, htSingle, 1000, 900, false, false, false, {1, 1, 399, 299}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TScrollBarInput In;
    In.Width = 400;
    In.Height = 300;
    In.sbWidth = 16;
    In.ScrollBars = C.Style;
    In.ShowVScroll = C.ShowV;
    In.BorderStyle = C.Border;
    const TScrollBarLayout R = ArrangeScrollBars(In, C.MaxVertical, C.ScrollWidth);
    EXPECT_EQ(R.VVisible, C.V);
    EXPECT_EQ(R.VEnabled, C.VEnabled);
    EXPECT_EQ(R.HVisible, C.H);
    EXPECT_EQ(R.PaintPanel, C.Panel);
    EXPECT_EQ(R.VMax, C.MaxVertical);
    EXPECT_EQ(R.VPage, R.PaintPanel.Height() + 1);
  }
  // Content beyond 6000 pixels to the right cannot be scrolled into view.
  TScrollBarInput In;
  In.Width = 400;
  In.Height = 300;
  const TScrollBarLayout R = ArrangeScrollBars(In, 100, 20000);
  EXPECT_EQ(R.ScrollWidth, MaxScrollWidth);
  EXPECT_EQ(R.HMax, 6000);
}

TEST(HtmlViewerScrollBars, TheLayoutWidth) {
  // A document whose height is 60,000 / width: at 398 pixels (a 400-pixel control less its
  // border) it is 150 high, at 382 157.
  TScrollBarInput In;
  In.Width = 400;
  In.sbWidth = 16;
  auto Run = [&](int32_t Height, size_t Length, bool ShowV, TScrollStyle S = ssBoth) {
    In.Height = Height;
    In.ShowVScroll = ShowV;
    In.ScrollBars = S;
    return LayoutDocument(In, Length, [](int32_t W) { return TSize{W, 60000 / W}; });
  };
  // Short: one layout at the full width.
  TLaidOut L = Run(300, 100, false);
  EXPECT_EQ(L.FormatWidth, 398);
  EXPECT_EQ(L.Layouts, 1);
  // Needs the bar at the full width and still at the narrower one: laid out narrower.
  L = Run(100, 9999, false);
  EXPECT_EQ(L.FormatWidth, 382);
  EXPECT_EQ(L.MaxVertical, 157);
  EXPECT_EQ(L.Layouts, 2);
  // Needs the bar at the full width but no longer at the narrower one: the full width again.
  In.Height = 155;
  L = LayoutDocument(In, 500, [](int32_t W) { return TSize{W, W == 398 ? 160 : 150}; });
  EXPECT_EQ(L.FormatWidth, 398);
  EXPECT_EQ(L.Layouts, 3);
  // A long source is laid out once, less the bar, even when it turns out short.
  L = Run(300, 20000, false);
  EXPECT_EQ(L.FormatWidth, 382);
  EXPECT_EQ(L.Layouts, 1);
  // htShowVScroll: once, less the bar.
  L = Run(300, 100, true);
  EXPECT_EQ(L.FormatWidth, 382);
  EXPECT_EQ(L.Layouts, 1);
  // No vertical bar allowed: the full width.
  L = Run(100, 100, true, ssHorizontal);
  EXPECT_EQ(L.FormatWidth, 398);
}

TEST(HtmlViewerScrollBars, TheWidgetShowsTheBarsTheRulesGive) {
  using namespace vellumo::app::testing;
  OffscreenApp();
  TTempDir Dir;
  const std::string Short = Dir / "short.htm", Long = Dir / "long.htm", Wide = Dir / "wide.htm";
  WriteHtml(Short, "<p>One short line.</p>");
  std::string L;
  for (int I = 0; I < 80; ++I) L += "<p>Line " + std::to_string(I) + "</p>";
  WriteHtml(Long, L);
  WriteHtml(Wide, "<table width=3000 border=1><tr><td>First</td><td align=right>Last</td></tr></table>");
  THtmlViewerWidget W;
  ShowLoaded(W, Short, 320, 240);
  EXPECT_FALSE(W.verticalScrollBar()->isVisible());
  EXPECT_FALSE(W.horizontalScrollBar()->isVisible());
  EXPECT_EQ(W.FormatWidth(), W.viewport()->width());
  // htShowVScroll: the bar shows, disabled, and the document is laid out beside it.
  W.SetShowVScroll(true);
  OffscreenApp().processEvents();
  EXPECT_TRUE(W.verticalScrollBar()->isVisible());
  EXPECT_FALSE(W.verticalScrollBar()->isEnabled());
  EXPECT_EQ(W.FormatWidth(), W.viewport()->width());
  // A long document: enabled, scrolling to the end.
  ASSERT_TRUE(W.LoadFromFile(Long));
  OffscreenApp().processEvents();
  EXPECT_TRUE(W.verticalScrollBar()->isVisible());
  EXPECT_TRUE(W.verticalScrollBar()->isEnabled());
  EXPECT_EQ(W.verticalScrollBar()->maximum(), W.DocumentHeight() - W.viewport()->height());
  // Without the option the long document still gets its bar; the short one none.
  W.SetShowVScroll(false);
  OffscreenApp().processEvents();
  EXPECT_TRUE(W.verticalScrollBar()->isVisible());
  ASSERT_TRUE(W.LoadFromFile(Short));
  OffscreenApp().processEvents();
  EXPECT_FALSE(W.verticalScrollBar()->isVisible());
  // Vertical bars only: a wide table gets no horizontal bar.
  W.SetScrollBars(ssVertical);
  ASSERT_TRUE(W.LoadFromFile(Wide));
  OffscreenApp().processEvents();
  EXPECT_FALSE(W.horizontalScrollBar()->isVisible());
  W.SetScrollBars(ssBoth);
  OffscreenApp().processEvents();
  ASSERT_TRUE(W.horizontalScrollBar()->isVisible());
  EXPECT_EQ(W.horizontalScrollBar()->maximum(), W.DocumentWidth() - W.viewport()->width());
}
