// The preview widget's navigation, headless: clicking a link scrolls to its anchor or
// loads the linked local file, back and forward restore the places, and addresses that
// are not local files are not followed.
#include <gtest/gtest.h>

#include <QApplication>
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

void Write(const std::string& File, const std::string& Html) {
  WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
}

// The first viewport point (on a 4-pixel grid) whose link is Url; (-1, -1) for none.
QPoint PointOfLink(THtmlViewerWidget& W, const std::string& Url) {
  for (int Y = 0; Y < W.viewport()->height(); Y += 4)
    for (int X = 0; X < W.viewport()->width(); X += 4)
      if (W.LinkAtPoint(X, Y) == Url) return QPoint(X, Y);
  return QPoint(-1, -1);
}

// A click (press and release of the left button) at a viewport point.
void Click(THtmlViewerWidget& W, QPoint P) {
  for (QEvent::Type T : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent E(T, QPointF(P), W.viewport()->mapToGlobal(QPointF(P)), Qt::LeftButton,
                  T == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(W.viewport(), &E);
  }
}

}  // namespace

TEST(HtmlViewerNavigation, LinksAnchorsAndHistory) {
  App();
  TTempDir Dir;
  std::string Page =
      "<body style='margin:0'><p><a href='#end'>to the end</a> <a href='other.htm#sec'>other</a> "
      "<a href='http://example.com/'>web</a></p>";
  for (int I = 0; I < 80; ++I) Page += "<p>Line " + std::to_string(I) + "</p>";
  Page += "<h2><a name='end'>The end</a></h2>";
  for (int I = 0; I < 10; ++I) Page += "<p>tail " + std::to_string(I) + "</p>";
  std::string Other = "<body><p>first page of the other file</p>";
  for (int I = 0; I < 60; ++I) Other += "<p>Other " + std::to_string(I) + "</p>";
  Other += "<p><a id='sec'>the section</a></p>";
  for (int I = 0; I < 60; ++I) Other += "<p>More " + std::to_string(I) + "</p>";
  Write(Dir / "page.htm", Page);
  Write(Dir / "other.htm", Other);
  THtmlViewerWidget W;
  W.SetHistoryMaxCount(50);
  W.resize(400, 300);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(Dir / "page.htm"));
  App().processEvents();
  ASSERT_EQ(W.ScrollPosition(), 0);

  // A click on "to the end" scrolls to the anchor.
  QPoint End = PointOfLink(W, "#end");
  ASSERT_GE(End.x(), 0);
  Click(W, End);
  App().processEvents();
  const int32_t AtEnd = W.ScrollPosition();
  EXPECT_GT(AtEnd, 500);
  EXPECT_EQ(W.Pane().AnchorY(W.viewport()->width(), "end"),
            std::min(AtEnd, W.verticalScrollBar()->maximum()));

  // Back to the top, then to the other file's section.
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(W.ScrollPosition(), 0);
  QPoint Other2 = PointOfLink(W, "other.htm#sec");
  ASSERT_GE(Other2.x(), 0);
  Click(W, Other2);
  App().processEvents();
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "other.htm"));
  EXPECT_GT(W.ScrollPosition(), 500);
  const int32_t AtSection = W.ScrollPosition();

  // Back restores the first file at its top; forward the other file at its section.
  ASSERT_TRUE(W.GoBack());
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "page.htm"));
  EXPECT_EQ(W.ScrollPosition(), 0);
  EXPECT_FALSE(W.CanGoBack());
  ASSERT_TRUE(W.GoForward());
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "other.htm"));
  EXPECT_EQ(W.ScrollPosition(), AtSection);
  EXPECT_FALSE(W.CanGoForward());

  // Network addresses and missing files are not followed and change nothing.
  EXPECT_FALSE(W.FollowLink("http://example.com/"));
  EXPECT_FALSE(W.FollowLink("missing.htm"));
  EXPECT_EQ(W.Pane().CurrentFile(), std::string(Dir / "other.htm"));
  EXPECT_EQ(W.ScrollPosition(), AtSection);
}
