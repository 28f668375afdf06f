// The viewer widget's mouse through Qt (offscreen): hovering a hyperlink changes the cursor,
// a click on it reaches OnJump after the click has been handled, and the auto-scroll timer
// runs as a Qt timer while the left button is held; a drag across table cells selects and
// paints them; a resize's inverted image drawn between paintings reaches the screen and
// follows the mouse, over a window canvas that is remade with the widget's buffer; the
// selection takes the active colour only while the widget has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <utility>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "richtext/widget/QuilletWidget.h"
#include "tests/app/QuilletWidgetTestSupport.h"

namespace vellumo::rtf {
namespace {

struct TFixture {
  TFixture() {
    W = app::testing::ShowQuilletWidget(Q, Style);
    Q.Data().AddNL(u"plain text before", 0, 0);
    Q.Data().AddNL(u"a hyperlink", 4, 0);
    Q.Format();
    W->SyncScrollBars();
  }
  // The middle of item ItemNo's first draw item, in client coordinates.
  QPoint At(int32_t ItemNo) {
    const QRect R = app::testing::ItemClientRect(Q, ItemNo);
    if (R.isNull()) {
      ADD_FAILURE() << "no draw item for item " << ItemNo;
      return QPoint();
    }
    return QPoint(R.x() + R.width() / 2, R.y() + R.height() / 2);
  }
  void Send(QEvent::Type Type, QPoint P, Qt::MouseButton B, Qt::MouseButtons Held) {
    app::testing::SendMouse(*W, Type, P, B, Held);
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

TEST(RtfViewerInputWidget, DragAcrossTableCellsSelectsThemAndPaints) {
  TFixture F;
  auto Owned = std::make_unique<TQLTableItemInfo>(2, 3, &F.Q.Data());
  TQLTableItemInfo* T = Owned.get();
  T->Inserting(&F.Q.Data());
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) T->GetCell(r, c)->AddNL(u"cell", 0, 0);
  F.Q.Data().AddItem(u"", std::move(Owned));
  F.Q.Format();
  F.W->SyncScrollBars();
  const TQLDrawLineInfo* Di = nullptr;
  for (int32_t i = 0; i < F.Q.Data().DrawItems.Count() && !Di; ++i)
    if (F.Q.Data().DrawItems[i]->ItemNo == 2) Di = F.Q.Data().DrawItems[i];
  ASSERT_NE(Di, nullptr);
  const TPoint TopLeft = F.Q.DocumentToClient(TPoint{Di->Left, Di->Top});
  auto CellAt = [&](int32_t Row, int32_t Col) {
    const TQLTableCellData* C = T->GetCell(Row, Col);
    return QPoint(TopLeft.X + C->FLeft + C->FWidth / 2, TopLeft.Y + C->FTop + C->FHeight / 2);
  };
  // The picture of a cell's box.
  auto Box = [&](const QImage& Shot, int32_t Row, int32_t Col) {
    const TQLTableCellData* C = T->GetCell(Row, Col);
    return Shot.copy(TopLeft.X + C->FLeft, TopLeft.Y + C->FTop, C->FWidth, C->FHeight);
  };
  const QImage Before = F.W->viewport()->grab().toImage();
  F.Send(QEvent::MouseButtonPress, CellAt(0, 0), Qt::LeftButton, Qt::LeftButton);
  F.Send(QEvent::MouseMove, CellAt(1, 1), Qt::NoButton, Qt::LeftButton);
  F.Send(QEvent::MouseButtonRelease, CellAt(1, 1), Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  std::string Selected;
  for (int32_t r = 0; r < 2; ++r)
    for (int32_t c = 0; c < 3; ++c) Selected += T->IsCellSelected(r, c) ? 'x' : '.';
  EXPECT_EQ(Selected, "xx.xx.");
  // Selected cells paint as selected; the others as before.
  const QImage After = F.W->viewport()->grab().toImage();
  EXPECT_NE(Box(Before, 1, 1), Box(After, 1, 1));
  EXPECT_EQ(Box(Before, 1, 2), Box(After, 1, 2));
}

// What the screen shows of the widget's viewport: the window's flushed pixels, not a new
// painting (a painting would take the inverted image off and put it back wherever it was).
QImage OnScreen(TQuilletWidget& W) {
  const QPoint O = W.viewport()->mapTo(&W, QPoint(0, 0));
  return QGuiApplication::primaryScreen()
      ->grabWindow(W.winId(), O.x(), O.y(), W.viewport()->width(), W.viewport()->height())
      .toImage();
}

// An inverted vertical line through the window at the mouse's X.
TQLControlData::TXorDrawingProc InvertedColumn() {
  return [](TCustomQLFormattedData&, TCanvas& C, int32_t X, int32_t) {
    C.Pen().SetMode(pmNot);
    C.MoveTo(X, 0);
    C.LineTo(X, 10000);
    C.Pen().SetMode(pmCopy);
  };
}

TEST(RtfViewerInputWidget, AResizeImageDrawnBetweenPaintingsReachesTheScreenAndFollowsTheMouse) {
  TFixture F;
  const int Owner = 0;
  ASSERT_NE(F.Q.Data().WindowCanvas, nullptr);
  const QImage Before = OnScreen(*F.W);
  // Below the text the window is blank.
  const int Y = F.W->viewport()->height() - 20;
  ASSERT_EQ(Before.pixelColor(100, Y), Before.pixelColor(200, Y));
  F.Q.Data().AssignXorDrawing(&Owner, InvertedColumn());
  struct TCase {
    int X;       // where the mouse moves
    int Marked;  // the column shown inverted afterwards
    int Clean;   // a column shown as before
  };
  for (const TCase& C : {TCase{100, 100, 200}, TCase{200, 200, 100}, TCase{150, 150, 200}}) {
    SCOPED_TRACE(C.X);
    F.Send(QEvent::MouseMove, QPoint(C.X, 40), Qt::NoButton, Qt::NoButton);
    QApplication::processEvents();
    const QImage Shot = OnScreen(*F.W);
    const QColor Was = Before.pixelColor(C.Marked, Y), Is = Shot.pixelColor(C.Marked, Y);
    EXPECT_EQ(Is.rgb() & 0xFFFFFF, ~Was.rgb() & 0xFFFFFF);
    EXPECT_EQ(Shot.pixelColor(C.Clean, Y), Before.pixelColor(C.Clean, Y));
  }
  // Taken off at the release that ends the resize: the screen is as before.
  F.Send(QEvent::MouseButtonPress, QPoint(150, 40), Qt::LeftButton, Qt::LeftButton);
  F.Q.Data().UnAssignXorDrawing(&Owner);
  F.Send(QEvent::MouseButtonRelease, QPoint(150, 40), Qt::LeftButton, Qt::NoButton);
  QApplication::processEvents();
  EXPECT_EQ(OnScreen(*F.W).pixelColor(150, Y), Before.pixelColor(150, Y));
}

TEST(RtfViewerInputWidget, TheWindowCanvasIsRemadeWithTheBufferAndTakenBackWithTheWidget) {
  TFixture F;
  const int Owner = 0;
  for (const QSize S : {QSize(300, 200), QSize(420, 330)}) {
    SCOPED_TRACE(S.width());
    F.W->resize(S);
    QApplication::processEvents();
    TCanvas* C = F.Q.Data().WindowCanvas;
    ASSERT_NE(C, nullptr);
    EXPECT_EQ(C->Bitmap().GetWidth(), F.W->viewport()->width());
    EXPECT_EQ(C->Bitmap().GetHeight(), F.W->viewport()->height());
    // Drawn on the new canvas (a canvas over the freed bitmap would be reported by the
    // address sanitizer) and shown.
    F.Q.Data().AssignXorDrawing(&Owner, InvertedColumn());
    const QImage Before = OnScreen(*F.W);
    F.Send(QEvent::MouseMove, QPoint(60, 40), Qt::NoButton, Qt::NoButton);
    QApplication::processEvents();
    const int Y = F.W->viewport()->height() - 10;
    EXPECT_EQ(OnScreen(*F.W).pixelColor(60, Y).rgb() & 0xFFFFFF,
              ~Before.pixelColor(60, Y).rgb() & 0xFFFFFF);
    F.Q.Data().UnAssignXorDrawing(&Owner);
  }
  F.W.reset();
  EXPECT_EQ(F.Q.Data().WindowCanvas, nullptr);
  // Without a window the image is drawn nowhere.
  F.Q.Data().AssignXorDrawing(&Owner, InvertedColumn());
  F.Q.Data().XorDrawingEx(60, 40);
  EXPECT_FALSE(F.Q.Data().XorImageDrawn);
}

}  // namespace
}  // namespace vellumo::rtf

namespace vellumo::rtf {
namespace {

// The widget tells the viewer when it gains and loses the keyboard focus: the selection is
// painted in the active colour only while the widget has the focus.
TEST(RtfViewerInputWidget, TheSelectionTakesTheActiveColourOnlyWithTheFocus) {
  TFixture F;
  F.Style.SelColor = clRed;
  F.Style.InactiveSelColor = clBlue;
  F.Style.SelectionStyle = qlssLines;  // selected lines are filled with the colour
  F.Q.SelectAll();
  ASSERT_TRUE(F.Q.SelectionExists());
  // How many pixels of the viewport show each selection colour.
  auto Count = [&] {
    QApplication::processEvents();
    const QImage Shot = F.W->viewport()->grab().toImage();
    int Active = 0, Inactive = 0;
    for (int y = 0; y < Shot.height(); ++y)
      for (int x = 0; x < Shot.width(); ++x) {
        const QRgb P = Shot.pixel(x, y) & 0xFFFFFF;
        Active += P == 0xFF0000;
        Inactive += P == 0x0000FF;
      }
    return std::pair<int, int>{Active, Inactive};
  };
  struct Step {
    QEvent::Type Event;
    bool Focused;
  };
  for (const Step& S : {Step{QEvent::FocusOut, false}, Step{QEvent::FocusIn, true},
                        Step{QEvent::FocusOut, false}, Step{QEvent::FocusIn, true}}) {
    SCOPED_TRACE(S.Focused ? "focus in" : "focus out");
    QFocusEvent E(S.Event, Qt::OtherFocusReason);
    QApplication::sendEvent(F.W.get(), &E);
    EXPECT_EQ(F.Q.Focused(), S.Focused);
    const auto [Active, Inactive] = Count();
    EXPECT_GT(S.Focused ? Active : Inactive, 20);
    EXPECT_EQ(S.Focused ? Inactive : Active, 0);
  }
}

}  // namespace
}  // namespace vellumo::rtf
