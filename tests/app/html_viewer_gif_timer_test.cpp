// The preview widget, headless: the GIF timer runs only while an animated picture is
// shown, and a frame change repaints only the picture's box, with the next frame in it; the
// timer stops once the picture's loops are done.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "html/widget/HtmlViewerWidget.h"
#include "platform/codecs/GIFImage.h"
#include "platform/graphics/Canvas.h"
#include "support/TestSupport.h"
#include "tests/app/HtmlViewerTestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::app::testing::ShowLoaded;
using vellumo::app::testing::WriteHtml;
using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::HaveTool;
using vellumo::testsupport::Quote;
using vellumo::testsupport::RunQuiet;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

QColor ColourAt(THtmlViewerWidget& W, int X, int Y) {
  return W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888).pixelColor(X, Y);
}

}  // namespace

TEST(HtmlViewerGifTimer, RunsOnlyWhileAnAnimatedPictureIsShownAndRepaintsOnlyItsBox) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  App();
  TTempDir Dir;
  ASSERT_TRUE(RunQuiet("convert -delay 20 -loop 0 -size 20x20 xc:red xc:lime xc:blue " + Quote(Dir / "anim.gif")));
  ASSERT_TRUE(RunQuiet("convert -size 20x20 xc:red " + Quote(Dir / "still.gif")));
  std::string Page = "<body style='margin:0'><p style='margin:0'>Top words</p>"
                     "<img src='anim.gif' width=40 height=40 style='margin-left:30px'>";
  for (int I = 0; I < 80; ++I) Page += "<p>Line " + std::to_string(I) + "</p>";
  WriteHtml(Dir / "anim.htm", Page);
  WriteHtml(Dir / "still.htm", "<body><img src='still.gif'><p>No animation here</p>");

  THtmlViewerWidget W;
  // The timer's own ticks hand on the time the test last gave, so only the test moves it
  // (a tick of the timer before the test's first starts the clock at that same time).
  int64_t Now = 10000;
  W.GifClock = [&] { return Now; };
  auto Tick = [&](int64_t T) {
    Now = T;
    return W.GifTimerTick(T);
  };
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "still.htm", 400, 300));
  W.viewport()->repaint();
  EXPECT_FALSE(W.GifTimerActive());  // nothing animates: no timer

  ASSERT_TRUE(W.LoadFromFile(Dir / "anim.htm"));
  W.viewport()->repaint();
  App().processEvents();
  EXPECT_TRUE(W.GifTimerActive());
  // Where the picture is: its red pixels.
  const QImage First = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  QRect Red;
  for (int Y = 0; Y < First.height(); ++Y)
    for (int X = 0; X < First.width(); ++X)
      if (First.pixelColor(X, Y) == QColor(255, 0, 0)) Red |= QRect(X, Y, 1, 1);
  ASSERT_EQ(Red.size(), QSize(40, 40));
  EXPECT_FALSE(Tick(10000));  // starts the clock
  EXPECT_FALSE(Tick(10199));
  EXPECT_TRUE(W.LastGifRegion().isEmpty());
  EXPECT_TRUE(Tick(10200));
  // Only the picture's box is repainted, and it shows the second frame.
  EXPECT_EQ(W.LastGifRegion(), QRegion(Red));
  App().processEvents();
  EXPECT_EQ(ColourAt(W, Red.center().x(), Red.center().y()), QColor(0, 255, 0));
  EXPECT_EQ(ColourAt(W, Red.right() + 5, Red.center().y()), First.pixelColor(Red.right() + 5, Red.center().y()));

  // Scrolled away from the picture, the timer stops; back at the top it runs again.
  W.SetScrollPosition(W.verticalScrollBar()->maximum());
  W.viewport()->repaint();
  App().processEvents();
  EXPECT_FALSE(W.GifTimerActive());
  Tick(20000);  // its clock goes on, but nothing in view is painted again
  EXPECT_TRUE(W.LastGifRegion().isEmpty());
  EXPECT_FALSE(W.GifTimerActive());
  W.SetScrollPosition(0);
  W.viewport()->repaint();
  App().processEvents();
  EXPECT_TRUE(W.GifTimerActive());
}

TEST(HtmlViewerGifTimer, StopsWhenThePicturesLoopsAreDone) {
  App();
  TTempDir Dir;
  // Loop count 1 (written by the engine's own GIF writer): the frames show twice, then
  // the picture stays on its last frame.
  {
    vellumo::TGIFImage Gif;
    for (vellumo::TColor C : {vellumo::TColor(0x0000FF), vellumo::TColor(0x00FF00)}) {
      vellumo::TBitmap B(20, 20, vellumo::pf24bit);
      vellumo::TCanvas(B).FillColorRect(vellumo::TRect{0, 0, 20, 20}, C);
      Gif.AddFrame(B, 100);
    }
    Gif.SetLoopCount(1);
    Gif.SaveToFile(Dir / "twice.gif");
  }
  WriteHtml(Dir / "twice.htm", "<body><img src='twice.gif'>");
  THtmlViewerWidget W;
  int64_t Now = 0;
  W.GifClock = [&] { return Now; };
  ASSERT_NO_FATAL_FAILURE(ShowLoaded(W, Dir / "twice.htm", 300, 200));
  W.viewport()->repaint();
  EXPECT_TRUE(W.GifTimerActive());
  int Changes = 0;
  for (Now = 0; Now <= 2000; Now += 20) Changes += W.GifTimerTick(Now);
  EXPECT_EQ(Changes, 3);  // lime, red, lime
  EXPECT_FALSE(W.GifTimerActive());
}
