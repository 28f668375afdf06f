// The HTML preview (headless): a table three times wider than the view is reached by the
// horizontal scroll bar, and a link with a:hover in the style sheet changes colour while
// the pointer is over it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

QImage Shot(THtmlViewerWidget& W) {
  return W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
}

// Pixels of the picture that are strongly red.
int RedPixels(const QImage& I) {
  int N = 0;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) {
      const QRgb P = I.pixel(X, Y);
      if (qRed(P) > 180 && qGreen(P) < 90 && qBlue(P) < 90) ++N;
    }
  return N;
}

void MoveTo(THtmlViewerWidget& W, QPoint P) {
  QMouseEvent Move(QEvent::MouseMove, QPointF(P), W.viewport()->mapToGlobal(QPointF(P)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(W.viewport(), &Move);
  App().processEvents();
}

// The page written to a file and shown in a 320 x 240 viewer.
void ShowPage(THtmlViewerWidget& W, const TTempDir& Dir, const std::string& Name,
              const std::string& Html) {
  const std::string File = Dir / Name;
  WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
  W.resize(320, 240);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(File));
  App().processEvents();
}

}  // namespace

TEST(HtmlViewerPreview, HorizontalBarReachesTheLastColumnOfAWideTable) {
  App();
  TTempDir Dir;
  // Three columns of 300 pixels; the last one red.
  const std::string Html =
      "<body style='margin:0'><table cellspacing=0 cellpadding=0><tr>"
      "<td width=300>first</td><td width=300>second</td>"
      "<td width=300 bgcolor='#ff0000'>last</td></tr></table></body>";
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowPage(W, Dir, "wide.htm", Html));
  EXPECT_GE(W.DocumentWidth(), 900);
  ASSERT_GT(W.horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(RedPixels(Shot(W)), 0);  // the last column is out of view
  W.horizontalScrollBar()->setValue(W.horizontalScrollBar()->maximum());
  App().processEvents();
  // Scrolled to the end: the red column fills the right of the view.
  EXPECT_GT(RedPixels(Shot(W)), 200 * 10);
}

TEST(HtmlViewerPreview, HoverLookOfALink) {
  App();
  TTempDir Dir;
  const std::string Html =
      "<style>a { color: #0000ff } a:hover { color: red }</style>"
      "<body style='margin:0'><p style='font-size:40px;font-weight:bold'>"
      "<a href='other.htm'>Link</a></p><p style='font-size:40px'>Text</p></body>";
  THtmlViewerWidget W;
  ASSERT_NO_FATAL_FAILURE(ShowPage(W, Dir, "hover.htm", Html));
  EXPECT_EQ(RedPixels(Shot(W)), 0);
  MoveTo(W, QPoint(30, 25));  // over the link's letters
  ASSERT_EQ(W.URL(), "other.htm");
  EXPECT_GT(RedPixels(Shot(W)), 50);
  MoveTo(W, QPoint(30, 200));  // off the link
  EXPECT_EQ(RedPixels(Shot(W)), 0);
}
