// The preview widget's find and copy, headless: a find selects the match and brings it
// into view with the selection drawn, Ctrl+C puts the selected text on the clipboard, and
// a drag selects text without following the link it starts on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include "html/widget/HtmlViewerWidget.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"

using vellumo::html::THtmlViewerWidget;
using vellumo::testsupport::TTempDir;
using vellumo::testsupport::WriteFileBytes;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

std::string Utf8(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())).toStdString();
}

// Pixels of the selection's blue in the widget's picture.
int BluePixels(THtmlViewerWidget& W) {
  QImage I = W.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB888);
  int N = 0;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) N += I.pixel(X, Y) == qRgb(0x00, 0x78, 0xD7);
  return N;
}

void Mouse(THtmlViewerWidget& W, QEvent::Type T, QPoint P, Qt::MouseButtons Held) {
  QMouseEvent E(T, QPointF(P), W.viewport()->mapToGlobal(QPointF(P)), Qt::LeftButton, Held,
                Qt::NoModifier);
  QApplication::sendEvent(W.viewport(), &E);
}

}  // namespace

TEST(HtmlViewerFind, FindSelectsScrollsAndCopies) {
  App();
  TTempDir Dir;
  std::string Html = "<body style='margin:0'><p><a href='gone.htm'>A link to follow</a></p>";
  for (int I = 0; I < 120; ++I) Html += "<p>Line " + std::to_string(I) + "</p>";
  Html += "<p>The hidden needle is here.</p>";
  for (int I = 0; I < 20; ++I) Html += "<p>Tail " + std::to_string(I) + "</p>";
  const std::string File = Dir / "page.htm";
  WriteFileBytes(File, std::vector<uint8_t>(Html.begin(), Html.end()));
  THtmlViewerWidget W;
  W.resize(400, 300);
  W.show();
  ASSERT_TRUE(W.LoadFromFile(File));
  App().processEvents();
  EXPECT_EQ(BluePixels(W), 0);

  // The match lies far below the view: the find scrolls to it and shows it selected.
  ASSERT_TRUE(W.Find(u"NEEDLE"));
  App().processEvents();
  EXPECT_GT(W.ScrollPosition(), 1000);
  EXPECT_EQ(Utf8(W.SelText()), "needle");
  EXPECT_GT(BluePixels(W), 50);
  EXPECT_FALSE(W.Find(u"needle"));  // no second one

  // Ctrl+C copies it.
  QApplication::clipboard()->clear();
  QKeyEvent Key(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, "c");
  QApplication::sendEvent(&W, &Key);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "needle");

  // Back at the top, a drag across the link selects its text and does not follow it.
  W.SetScrollPosition(0);
  App().processEvents();
  int Y = -1;
  for (int YY = 0; YY < 60 && Y < 0; ++YY)
    if (W.LinkAtPoint(20, YY) == "gone.htm") Y = YY;
  ASSERT_GE(Y, 0);
  Mouse(W, QEvent::MouseButtonPress, QPoint(1, Y), Qt::LeftButton);
  Mouse(W, QEvent::MouseMove, QPoint(60, Y), Qt::LeftButton);
  Mouse(W, QEvent::MouseMove, QPoint(390, Y), Qt::LeftButton);
  Mouse(W, QEvent::MouseButtonRelease, QPoint(390, Y), Qt::NoButton);
  App().processEvents();
  EXPECT_EQ(W.Pane().CurrentFile(), File);
  EXPECT_EQ(Utf8(W.SelText()), "A link to follow");
  W.CopyToClipboard();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "A link to follow");
}
