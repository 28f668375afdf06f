// The viewer widget's mouse through Qt (offscreen): hovering a hyperlink changes the cursor,
// a click on it reaches OnJump after the click has been handled, and the auto-scroll timer
// runs as a Qt timer while the left button is held.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "tests/app/QtTestSupport.h"

namespace vellumo::rtf {
namespace {

struct TFixture {
  TFixture() {
    app::testing::OffscreenApp();
    Q.SetStyle(&Style);
    W = std::make_unique<TQuilletWidget>(Q);
    W->resize(400, 300);
    W->show();
    QApplication::processEvents();
    Q.Data().AddNL(u"plain text before", 0, 0);
    Q.Data().AddNL(u"a hyperlink", 4, 0);
    Q.Format();
    W->SyncScrollBars();
  }
  QPoint At(int32_t ItemNo) {
    for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
      if (Q.Data().DrawItems[i]->ItemNo == ItemNo) {
        const TQLDrawLineInfo& Di = *Q.Data().DrawItems[i];
        const TPoint P = Q.DocumentToClient(TPoint{Di.Left + Di.Width / 2, Di.Top + Di.Height / 2});
        return QPoint(P.X, P.Y);
      }
    ADD_FAILURE() << "no draw item for item " << ItemNo;
    return QPoint();
  }
  void Send(QEvent::Type Type, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held) {
    QMouseEvent E(Type, QPointF(P), QPointF(W->viewport()->mapToGlobal(P)), B, Held,
                  Qt::NoModifier);
    QApplication::sendEvent(W->viewport(), &E);
  }
  TQLStyle Style;
  TQuillet Q;
  std::unique_ptr<TQuilletWidget> W;
};

TEST(RtfViewerInputWidget, HoveringAHyperlinkChangesTheCursorAndAClickJumpsLater) {
  TFixture F;
  F.Send(QEvent::MouseMove, F.At(0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(F.W->viewport()->cursor().shape(), Qt::ArrowCursor);
  F.Send(QEvent::MouseMove, F.At(1), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(F.W->viewport()->cursor().shape(), Qt::PointingHandCursor);
  F.Send(QEvent::MouseMove, F.At(0), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(F.W->viewport()->cursor().shape(), Qt::ArrowCursor);

  int Jumps = 0;
  F.Q.OnJump = [&](TCustomQuillet&, int32_t) { ++Jumps; };
  F.Send(QEvent::MouseButtonPress, F.At(1), Qt::LeftButton, Qt::LeftButton);
  F.Send(QEvent::MouseButtonRelease, F.At(1), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Jumps, 0);
  QApplication::processEvents();
  EXPECT_EQ(Jumps, 1);
}

TEST(RtfViewerInputWidget, DragOverAParagraphThenCtrlCPutsItsTextOnTheClipboard) {
  TFixture F;
  QApplication::clipboard()->setText("something else");
  const TQLDrawLineInfo* First = nullptr;
  for (int32_t i = 0; i < F.Q.Data().DrawItems.Count() && !First; ++i)
    if (F.Q.Data().DrawItems[i]->ItemNo == 0) First = F.Q.Data().DrawItems[i];
  ASSERT_NE(First, nullptr);
  const TPoint A = F.Q.DocumentToClient(TPoint{First->Left, First->Top + First->Height / 2});
  const QPoint From(A.X, A.Y), To(A.X + First->Width + 5, A.Y);
  F.Send(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton);
  F.Send(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton);
  F.Send(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton);
  F.Send(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton);
  QKeyEvent Copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(F.W.get(), &Copy);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "plain text before");
}

TEST(RtfViewerInputWidget, LeftButtonRunsTheAutoScrollTimerUntilReleased) {
  TFixture F;
  F.Send(QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(F.Q.ScrollTimerActive());
  F.Send(QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(F.Q.ScrollTimerActive());
}

}  // namespace
}  // namespace vellumo::rtf
