// The preview widget, headless: a table cell with its own HREF is a tab stop in document
// order between the links around it (framed by its box; Enter follows it; a click on the
// cell takes the focus there).
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <tuple>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/HtmlViewerTestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::app::testing::ShowLoaded;
using vellumo::app::testing::WriteHtml;
using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

// Both tests write small pages to a temporary directory, load them into a shown widget and compare
// the pane's link stops with what the widget does when Qt events are sent to it. A stop's index in
// the LinkStops list is the number FocusedLink reports, and its box supplies the coordinates for
// the pixel and click checks. App() comes first in each test because Qt needs a QApplication
// before a widget is built.
QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// The held buttons describe the state after the event, as Qt reports it: left on the press, none
// on the release. sendEvent delivers synchronously, so callers can check the result at once.
void Click(THtmlViewerWidget& W, QPoint P) {
  for (auto [T, B, Held] : {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton},
                            std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton}}) {
    QMouseEvent E(T, QPointF(P), W.viewport()->mapToGlobal(QPointF(P)), B, Held, Qt::NoModifier);
    QApplication::sendEvent(W.viewport(), &E);
  }
}

}  // namespace

TEST(HtmlViewerCellLinks, ALinkedCellIsATabStopInDocumentOrderAndEnterFollowsIt) {
  App();
  TTempDir Dir;
  WriteHtml(Dir / "other.htm", "<body><p>The other page.</p>");
  WriteHtml(Dir / "cells.htm",
        "<body style='margin:0'><p><a href='#a'>Alpha</a></p>"
        "<table cellspacing=0 cellpadding=4><tr>"
        "<td href='other.htm' target=main title='Go on' width=150 height=50>Cell text</td>"
        "<td><a href='#inner'>Inner</a></td></tr></table>"
        "<p><a href='#c'>Gamma</a></p>");
  THtmlViewerWidget W;
  // A fatal failure inside a helper only returns from that helper; the macro ends the test too.
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "cells.htm", 500, 300));
  W.activateWindow();
  W.setFocus();
  App().processEvents();
  ASSERT_TRUE(W.hasFocus());
  // Qt reports Shift+Tab as Key_Backtab with Shift held, hence the modifier for that key alone.
  auto Key = [&](int K) {
    QKeyEvent E(QEvent::KeyPress, K, K == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(&W, &E);
    App().processEvents();
  };
  const auto Stops = W.Pane().LinkStops(W.viewport()->width());
  ASSERT_EQ(Stops.size(), 4u);
  EXPECT_EQ(Stops[1].Url, "other.htm");
  EXPECT_EQ(Stops[1].Target, "main");
  EXPECT_EQ(Stops[1].Title, "Go on");
  ASSERT_EQ(Stops[1].Boxes.size(), 1u);
  const vellumo::TRect Cell = Stops[1].Boxes[0];
  // The bounds sit a little under the 150 by 50 the markup asks for, leaving slack for layout.
  EXPECT_GE(Cell.Width(), 140);
  EXPECT_GE(Cell.Height(), 45);
  // Tab walks Alpha, the cell, the link in the next cell, Gamma; Shift+Tab comes back.
  const std::vector<std::pair<int, std::string>> Steps{
      {Qt::Key_Tab, "#a"}, {Qt::Key_Tab, "other.htm"}, {Qt::Key_Tab, "#inner"},
      {Qt::Key_Tab, "#c"}, {Qt::Key_Backtab, "#inner"}, {Qt::Key_Backtab, "other.htm"}};
  // The focus visits stops 0, 1, 2, 3, then 2 and 1, so the walk ends on the cell, which the frame
  // check below needs.
  for (size_t I = 0; I < Steps.size(); ++I) {
    Key(Steps[I].first);
    EXPECT_EQ(W.URL(), Steps[I].second) << "step " << I;
  }
  EXPECT_EQ(W.FocusedLink(), 1);
  EXPECT_EQ(W.Target(), "main");
  // The focused cell is framed along its box: the frame's dots lie on the box's outline.
  const QImage Framed = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  int OnOutline = 0, Elsewhere = 0;
  // Dropping the focus removes the frame, so the pixels that differ between the two grabs are the
  // frame's own.
  W.clearFocus();
  App().processEvents();
  const QImage Plain = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  // Right and Bottom are exclusive: a box from 10 to 160 has its last column at 159.
  for (int Y = 0; Y < Plain.height(); ++Y)
    for (int X = 0; X < Plain.width(); ++X)
      if (Plain.pixelColor(X, Y) != Framed.pixelColor(X, Y))
        ((X == Cell.Left || X == Cell.Right - 1 || Y == Cell.Top || Y == Cell.Bottom - 1) ? OnOutline
                                                                                       : Elsewhere) += 1;
  // A 140 by 45 box has 366 outline pixels, so a frame dotting every other one still passes.
  EXPECT_GT(OnOutline, 100);
  EXPECT_EQ(Elsewhere, 0);
  // Enter follows the focused cell's link.
  W.setFocus();
  App().processEvents();
  while (W.URL() != "other.htm" && W.FocusedLink() < 4) Key(Qt::Key_Tab);
  ASSERT_EQ(W.URL(), "other.htm");
  Key(Qt::Key_Return);
  // The relative address has been resolved against the page's own directory.
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "other.htm"));
}

TEST(HtmlViewerCellLinks, AClickOnALinkedCellTakesTheFocusThere) {
  App();
  TTempDir Dir;
  WriteHtml(Dir / "other.htm", "<body><p>The other page.</p>");
  WriteHtml(Dir / "cells.htm",
        "<body style='margin:0'><p><a href='#a'>Alpha</a></p>"
        "<table cellspacing=0><tr><td href='other.htm' width=200 height=80>Cell</td></tr></table>");
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "cells.htm", 400, 300));
  std::string Clicked;
  // Setting Handled keeps cells.htm loaded, so the focus index checked below still refers to its
  // stops.
  W.OnHotSpotClick = [&](const std::string& U, bool& Handled) {
    Clicked = U;
    Handled = true;  // stays on the page
  };
  const auto Stops = W.Pane().LinkStops(W.viewport()->width());
  ASSERT_EQ(Stops.size(), 2u);
  const vellumo::TRect Cell = Stops[1].Boxes.at(0);
  // Far from the cell's word.
  Click(W, QPoint(Cell.Right - 10, Cell.Bottom - 10));
  EXPECT_EQ(Clicked, "other.htm");
  EXPECT_EQ(W.FocusedLink(), 1);
}
