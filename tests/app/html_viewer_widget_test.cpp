// The HTML viewer widget, headless (offscreen): a loaded document is drawn in the
// viewport, scrolling shows its later part, and a file that cannot be read leaves the
// viewer empty without a message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

// Dark pixels in the rows [Top, Bottom) of the widget's picture.
int DarkPixels(THtmlViewerWidget& W, int Top, int Bottom) {
  QImage I = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  int N = 0;
  for (int Y = std::max(0, Top); Y < std::min(Bottom, I.height()); ++Y)
    for (int X = 0; X < I.width(); ++X)
      if (qGray(I.pixel(X, Y)) < 100) ++N;
  return N;
}

}  // namespace

TEST(HtmlViewerWidget, ShowsAndScrollsTheDocument) {
  App();
  TTempDir Dir;
  std::string Html = "<body style='margin:0'><div style='background:black;height:60px'></div>";
  for (int I = 0; I < 60; ++I) Html += "<p>Line " + std::to_string(I) + "</p>";
  Html += "<div style='background:black;height:300px'></div></body>";
  const std::string File = Dir / "page.htm";
  WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlViewerWidget W;
  W.resize(320, 240);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(File));
  App().processEvents();
  EXPECT_GT(W.DocumentHeight(), 1000);
  // The black band at the top is in view, the rows below it hold text only.
  const int Width = W.viewport()->width();
  EXPECT_GE(DarkPixels(W, 0, 50), Width * 45);
  EXPECT_LT(DarkPixels(W, 70, 230), Width * 60);
  // At the end of the document the last black block fills the view.
  W.verticalScrollBar()->setValue(W.verticalScrollBar()->maximum());
  App().processEvents();
  EXPECT_GE(DarkPixels(W, 0, W.viewport()->height()), Width * (W.viewport()->height() - 10));
}

TEST(HtmlViewerWidget, AFileThatCannotBeReadLeavesItEmpty) {
  App();
  TTempDir Dir;
  THtmlViewerWidget W;
  W.resize(200, 100);
  W.show();
  EXPECT_FALSE(W.LoadFromFile(Dir / "missing.htm"));
  App().processEvents();
  EXPECT_EQ(DarkPixels(W, 0, 100), 0);
  EXPECT_EQ(W.verticalScrollBar()->maximum(), 0);
}
