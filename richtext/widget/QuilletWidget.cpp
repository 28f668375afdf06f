/*
 * Translates between Qt's events and the viewer control. Qt events become calls on FQuillet, and
 * the control answers through the callbacks and window services installed by the constructor,
 * mostly by asking for an update that ends in paintEvent. Handlers that may move the document
 * finish with SyncScrollBars, and FSyncing keeps the bar changes made there from coming back as
 * user scrolling. FBuffer and FWindowCanvas live and die together, because the control draws on
 * the canvas between paintings.
 */
#include "richtext/widget/QuilletWidget.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace vellumo::rtf {

namespace {
// One Qt scroll bar from the control's state: a bar the control hides, or one whose page
// covers its whole range, gets an empty range, which Qt hides under its as-needed policy.
void MirrorBar(QScrollBar& Q, const TQLScrollBarInfo& B) {
  // Min and Max are both inclusive, so 0 to 99 is 100 units: a page of 100 needs no bar, a page of
  // 99 does.
  const bool Scrolls = B.Shown && B.Page > 0 && B.Max - B.Min + 1 > B.Page;
  if (!Scrolls) {
    Q.setRange(0, 0);
    return;
  }
  // The range goes first, because Qt clamps a value to the range in force when it is set.
  Q.setRange(B.Min, B.MaxPos());
  Q.setPageStep(B.Page);
  Q.setValue(B.Pos);
}

TShiftState ShiftOf(Qt::KeyboardModifiers Mods, Qt::MouseButtons Buttons) {
  TShiftState S = 0;
  if (Mods & Qt::ShiftModifier) S |= ssShift;
  if (Mods & Qt::ControlModifier) S |= ssCtrl;
  if (Mods & Qt::AltModifier) S |= ssAlt;
  if (Buttons & Qt::LeftButton) S |= ssLeft;
  if (Buttons & Qt::RightButton) S |= ssRight;
  if (Buttons & Qt::MiddleButton) S |= ssMiddle;
  return S;
}

bool ButtonOf(Qt::MouseButton B, TMouseButton& Out) {
  switch (B) {
    case Qt::LeftButton:
      Out = mbLeft;
      return true;
    case Qt::RightButton:
      Out = mbRight;
      return true;
    case Qt::MiddleButton:
      Out = mbMiddle;
      return true;
    default:
      return false;
  }
}

// Cursors without a counterpart here fall back to the arrow.
Qt::CursorShape ShapeOf(int16_t Cursor) {
  switch (Cursor) {
    case crIBeam:
      return Qt::IBeamCursor;
    case crHandPoint:
    case crQLJump:
      return Qt::PointingHandCursor;
    case crHSplit:
      return Qt::SplitHCursor;
    case crVSplit:
      return Qt::SplitVCursor;
    default:
      return Qt::ArrowCursor;
  }
}
}  // namespace

// Services, clipboard and callbacks are in place before CreateWnd, so the control can use them
// from its first call on. The client size follows, and the bars are synced last because they
// mirror the state that size leads to. The control is held by reference and must outlive the
// widget.
TQuilletWidget::TQuilletWidget(TCustomQuillet& Quillet, QWidget* Parent)
    : QAbstractScrollArea(Parent), FQuillet(Quillet) {
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setMouseTracking(true);
  FQuillet.SetWindowServices(this);
  if (!FQuillet.Clipboard) FQuillet.Clipboard = &FClipboard;
  setFrameShape(Quillet.GetBorderStyle() == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
  // Qt no longer clears the background before a paint event, so paintEvent has to cover the whole
  // exposed rectangle itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  FQuillet.WheelScrollLines = QApplication::wheelScrollLines();
  FQuillet.OnInvalidate = [this] { viewport()->update(); };
  // The scroll distances are ignored: the whole viewport is painted again instead of moving
  // pixels.
  FQuillet.OnScrollWindow = [this](int32_t, int32_t) { viewport()->update(); };
  FQuillet.OnResize = [this] { SyncScrollBars(); };
  FQuillet.CreateWnd();
  FQuillet.SetClientSize(viewport()->width(), viewport()->height());
  SyncScrollBars();
}

// Undoes what the constructor installed, since the control lives on and the callbacks capture this
// widget. The clipboard is taken away only if it is still the widget's own; one supplied by the
// application stays.
TQuilletWidget::~TQuilletWidget() {
  DropWindowCanvas();
  FQuillet.SetWindowServices(nullptr);
  if (FQuillet.Clipboard == &FClipboard) FQuillet.Clipboard = nullptr;
  FQuillet.OnInvalidate = nullptr;
  FQuillet.OnScrollWindow = nullptr;
  FQuillet.OnResize = nullptr;
}

void TQuilletWidget::SyncScrollBars() {
  // Changing a bar makes Qt call scrollContentsBy, and a resize can lead back here. The flag ends
  // both at once, so half-copied bar values never reach the control.
  if (FSyncing) return;
  FSyncing = true;
  MirrorBar(*verticalScrollBar(), FQuillet.ScrollBar(qlsbVertical));
  MirrorBar(*horizontalScrollBar(), FQuillet.ScrollBar(qlsbHorizontal));
  // A step is at least 1, so the arrows still move the bar when the control reports a factor of
  // zero.
  verticalScrollBar()->setSingleStep(std::max(FQuillet.FScrollFactor, 1));
  horizontalScrollBar()->setSingleStep(
      std::max(FQuillet.GetVSmallStep() * FQuillet.FScrollFactor, 1));
  FSyncing = false;
  // Showing or hiding a bar changes the viewport; resizeEvent passes the new size on.
}

void TQuilletWidget::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  FQuillet.SetClientSize(viewport()->width(), viewport()->height());
  SyncScrollBars();
}

void TQuilletWidget::scrollContentsBy(int, int) {
  if (FSyncing) return;
  // Qt's bar moved (dragged, clicked, keyed): the control takes the position and clamps it.
  if (verticalScrollBar()->value() != FQuillet.VPos)
    FQuillet.SetVPos(verticalScrollBar()->value(), true);
  if (horizontalScrollBar()->value() != FQuillet.HPos)
    FQuillet.SetHPos(horizontalScrollBar()->value());
  // Writes the position the control accepted back to the bars, which may differ from where the
  // user left them.
  SyncScrollBars();
  viewport()->update();
}

void TQuilletWidget::wheelEvent(QWheelEvent* Event) {
  // Whole notches of 120; smaller deltas of touch pads add up until they make one.
  FWheelAngle += Event->angleDelta().y();
  bool Consumed = false;
  // The remainder stays for the next event: three deltas of 50 make 150, which gives one step up
  // and keeps 30. A fast turn of 240 gives two steps.
  while (FWheelAngle >= 120 || FWheelAngle <= -120) {
    const bool Up = FWheelAngle > 0;
    FWheelAngle += Up ? -120 : 120;
    // The control is called before Consumed is tested, so every notch is delivered even after an
    // earlier one was consumed.
    Consumed = (Up ? FQuillet.DoMouseWheelUp() : FQuillet.DoMouseWheelDown()) || Consumed;
  }
  SyncScrollBars();
  // Any vertical movement is accepted, even a part of a notch or one the control did not use, so a
  // parent does not scroll along. Purely horizontal events are ignored and can go to the parent.
  if (Consumed || Event->angleDelta().y() != 0)
    Event->accept();
  else
    Event->ignore();
}

void TQuilletWidget::keyPressEvent(QKeyEvent* Event) {
  uint16_t Key = 0;
  switch (Event->key()) {
    case Qt::Key_PageUp:
      Key = VK_PRIOR;
      break;
    case Qt::Key_PageDown:
      Key = VK_NEXT;
      break;
    case Qt::Key_Home:
      Key = VK_HOME;
      break;
    case Qt::Key_End:
      Key = VK_END;
      break;
    case Qt::Key_Up:
      Key = VK_UP;
      break;
    case Qt::Key_Down:
      Key = VK_DOWN;
      break;
    case Qt::Key_Left:
      Key = VK_LEFT;
      break;
    case Qt::Key_Right:
      Key = VK_RIGHT;
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      Key = VK_TAB;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      Key = VK_RETURN;
      break;
    case Qt::Key_C:
    case Qt::Key_Insert:
      // Copy chords: Ctrl+C and Ctrl+Insert.
      if (Event->modifiers() & Qt::ControlModifier) {
        Key = Event->key() == Qt::Key_C ? VK_KEY_C : VK_INSERT;
        break;
      }
      // Without Ctrl, C and Insert are treated like the unmapped keys and go to the base class.
      [[fallthrough]];
    default:
      QAbstractScrollArea::keyPressEvent(Event);
      return;
  }
  TShiftState Shift = ShiftOf(Event->modifiers(), Qt::NoButton);
  // Qt reports Shift+Tab as a key of its own. It reaches the control as VK_TAB, so the shift flag
  // is what tells backward from forward.
  if (Event->key() == Qt::Key_Backtab) Shift |= ssShift;
  FQuillet.KeyDown(Key, Shift);
  SyncScrollBars();
  Event->accept();
}

void TQuilletWidget::paintEvent(QPaintEvent* Event) {
  const int W = viewport()->width(), H = viewport()->height();
  if (W <= 0 || H <= 0) return;
  // The buffer always matches the viewport, so buffer and viewport coordinates are the same below.
  if (!FBuffer || FBuffer->GetWidth() != W || FBuffer->GetHeight() != H) MakeBuffer(W, H);
  const QRect R = Event->rect().intersected(viewport()->rect());
  {
    TCanvas C(*FBuffer);
    // QRect's right and bottom are the last pixels inside, while the clip wants the edges after
    // them: a rectangle 10 wide at 0 has right 9 and passes 10.
    C.IntersectClipRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
    FQuillet.Paint(C);
  }
  // 24-bit rows, blue-green-red, shown in place.
  QImage Image(FBuffer->ScanLine(0), W, H, static_cast<qsizetype>(FBuffer->BytesPerScanLine()),
               QImage::Format_BGR888);
  QPainter P(viewport());
  P.drawImage(R, Image, R);
}

void TQuilletWidget::DropWindowCanvas() {
  TCanvas*& C = FQuillet.Data().WindowCanvas;
  // The control's pointer is cleared before the canvas is destroyed, and only while it is this
  // widget's canvas; another one set there is left alone.
  if (C && C == FWindowCanvas.get()) C = nullptr;
  FWindowCanvas.reset();
}

void TQuilletWidget::MakeBuffer(int W, int H) {
  // The control never holds a canvas over a freed bitmap. An image drawn on the old bitmap
  // still counts as drawn: the painting that fills the new one takes it off and puts it back.
  DropWindowCanvas();
  FBuffer = std::make_unique<TBitmap>(W, H, pf24bit);
  FWindowCanvas = std::make_unique<TCanvas>(*FBuffer);
  FQuillet.Data().WindowCanvas = FWindowCanvas.get();
}

void TQuilletWidget::ShowXorChange(bool WasShown) {
  // The image may have moved without the document changing: the screen is only told by a
  // painting, which shows the buffer (and keeps the image).
  if (WasShown || XorShown()) viewport()->update();
}

// ---- mouse

void TQuilletWidget::mousePressEvent(QMouseEvent* Event) {
  TMouseButton B;
  if (!ButtonOf(Event->button(), B)) return QAbstractScrollArea::mousePressEvent(Event);
  Event->accept();
  // When the control answers true, the press ends here and no MouseDown follows.
  if (B == mbLeft && FQuillet.LButtonDownMessage(uint32_t(Event->timestamp()))) return;
  const QPoint P = Event->position().toPoint();
  // Taken before the control handles the event, because an image removed by it needs an update
  // just as a newly drawn one does.
  const bool Xor = XorShown();
  FQuillet.MouseDown(B, ShiftOf(Event->modifiers(), Event->buttons()), P.x(), P.y());
  ShowXorChange(Xor);
  SyncScrollBars();
}

// Qt sends this event in place of the second press, so it has to deliver that MouseDown itself,
// marked with ssDouble. For the left button the control is told of the double click before it and
// gets DblClick after it.
void TQuilletWidget::mouseDoubleClickEvent(QMouseEvent* Event) {
  TMouseButton B;
  if (!ButtonOf(Event->button(), B)) return QAbstractScrollArea::mouseDoubleClickEvent(Event);
  Event->accept();
  const QPoint P = Event->position().toPoint();
  const bool Xor = XorShown();
  if (B == mbLeft) FQuillet.LButtonDblClkMessage(uint32_t(Event->timestamp()));
  FQuillet.MouseDown(B, ShiftOf(Event->modifiers(), Event->buttons()) | ssDouble, P.x(), P.y());
  if (B == mbLeft) FQuillet.DblClick();
  ShowXorChange(Xor);
}

void TQuilletWidget::mouseMoveEvent(QMouseEvent* Event) {
  Event->accept();
  const QPoint P = Event->position().toPoint();
  const bool Xor = XorShown();
  FQuillet.MouseMove(ShiftOf(Event->modifiers(), Event->buttons()), P.x(), P.y());
  ShowXorChange(Xor);
  SyncScrollBars();
}

void TQuilletWidget::mouseReleaseEvent(QMouseEvent* Event) {
  TMouseButton B;
  if (!ButtonOf(Event->button(), B)) return QAbstractScrollArea::mouseReleaseEvent(Event);
  Event->accept();
  const QPoint P = Event->position().toPoint();
  const bool Xor = XorShown();
  FQuillet.MouseUp(B, ShiftOf(Event->modifiers(), Event->buttons()), P.x(), P.y());
  ShowXorChange(Xor);
}

bool TQuilletWidget::viewportEvent(QEvent* Event) {
  // Leave is caught here because the mouse is tracked on the viewport, whose events arrive through
  // this method.
  if (Event->type() == QEvent::Leave) FQuillet.MouseLeave();
  return QAbstractScrollArea::viewportEvent(Event);
}

void TQuilletWidget::timerEvent(QTimerEvent* Event) {
  auto It = FTimers.find(Event->timerId());
  // Timers not started through SetTimer belong to the base class.
  if (It == FTimers.end()) return QAbstractScrollArea::timerEvent(Event);
  // The entry is not used after this call, since the tick may set or kill timers and so change the
  // map.
  FQuillet.TimerTick(It->second);
  SyncScrollBars();
}

// ---- window services

void TQuilletWidget::PostCall(std::function<void()> Call) {
  // Queued on this widget: dropped if the widget goes first.
  QMetaObject::invokeMethod(this, std::move(Call), Qt::QueuedConnection);
}

void TQuilletWidget::SetTimer(int32_t Id, int32_t Interval) {
  // Setting an Id again replaces its timer, so an Id has one running Qt timer at most. It repeats
  // until KillTimer.
  KillTimer(Id);
  FTimers[startTimer(Interval)] = Id;
}

void TQuilletWidget::KillTimer(int32_t Id) {
  for (auto It = FTimers.begin(); It != FTimers.end();) {
    if (It->second == Id) {
      killTimer(It->first);
      // erase returns the next entry, which keeps the loop valid while it removes.
      It = FTimers.erase(It);
    } else {
      ++It;
    }
  }
}

void TQuilletWidget::SetCursor(int16_t Cursor) { viewport()->setCursor(ShapeOf(Cursor)); }

void TQuilletWidget::SetHint(const std::u16string& Hint) {
  viewport()->setToolTip(QString::fromUtf16(Hint.data(), qsizetype(Hint.size())));
}

bool TQuilletWidget::ShowContextMenu(int32_t X, int32_t Y) {
  // The pointer becomes null by itself when the menu is deleted, so a menu that is gone counts as
  // none.
  if (!FContextMenu) return false;
  FContextMenu->popup(viewport()->mapToGlobal(QPoint(X, Y)));
  return true;
}

TShiftState TQuilletWidget::GetKeyboardShift() {
  // Asks the system for the modifiers held now, rather than those of the last event Qt handled.
  return ShiftOf(QGuiApplication::queryKeyboardModifiers(), QGuiApplication::mouseButtons());
}

bool TQuilletWidget::GetCursorClientPos(TPoint& P) {
  const QPoint Q = viewport()->mapFromGlobal(QCursor::pos());
  P = TPoint{Q.x(), Q.y()};
  return true;
}

uint32_t TQuilletWidget::GetDoubleClickTime() {
  return uint32_t(std::max(QApplication::doubleClickInterval(), 0));
}

TPoint TQuilletWidget::GetDragThreshold() {
  const int D = QApplication::startDragDistance();
  return TPoint{D, D};
}

// Runs the whole drag and returns when it ends, with the effect that took place. Text is offered
// in every case, RTF only when there is some. The data belongs to the drag object once set, and Qt
// disposes of that object after the drag.
int32_t TQuilletWidget::DoDragDrop(const TQLDragData& Data, int32_t OkEffects) {
  auto* Mime = new QMimeData;
  Mime->setText(QString::fromUtf16(Data.Text.data(), qsizetype(Data.Text.size())));
  if (!Data.RTF.empty())
    Mime->setData("text/rtf", QByteArray(Data.RTF.data(), qsizetype(Data.RTF.size())));
  auto* Drag = new QDrag(this);
  Drag->setMimeData(Mime);
  Qt::DropActions Allowed = Qt::IgnoreAction;
  if (OkEffects & DROPEFFECT_COPY) Allowed |= Qt::CopyAction;
  if (OkEffects & DROPEFFECT_MOVE) Allowed |= Qt::MoveAction;
  // Copy is the proposed action; move can result only if OkEffects allowed it.
  switch (Drag->exec(Allowed, Qt::CopyAction)) {
    case Qt::CopyAction:
      return DROPEFFECT_COPY;
    case Qt::MoveAction:
      return DROPEFFECT_MOVE;
    default:
      return DROPEFFECT_NONE;
  }
}

// The mouse reason makes focusInEvent report that the focus did not come by Tab.
void TQuilletWidget::SetFocus() { setFocus(Qt::MouseFocusReason); }

void TQuilletWidget::Beep() { QApplication::beep(); }

bool TQuilletWidget::FocusNextControl(bool Forward) {
  // Calls the base class directly to move the window's focus; the result tells whether another
  // widget was found.
  return QAbstractScrollArea::focusNextPrevChild(Forward);
}

TPoint TQuilletWidget::ClientToScreen(TPoint P) {
  const QPoint G = viewport()->mapToGlobal(QPoint(P.X, P.Y));
  return TPoint{G.x(), G.y()};
}

void TQuilletWidget::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // The viewer paints its selection in the active colours while it has the focus.
  FQuillet.SetFocused(true);
  const bool ByTab =
      Event->reason() == Qt::TabFocusReason || Event->reason() == Qt::BacktabFocusReason;
  // The second argument is true for Shift+Tab, so the control can tell from which end the focus
  // enters.
  FQuillet.FocusIn(ByTab, Event->reason() == Qt::BacktabFocusReason);
  SyncScrollBars();
}

void TQuilletWidget::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  FQuillet.SetFocused(false);
  // The selection goes back to the inactive colours.
  FQuillet.Invalidate();
}

bool TQuilletWidget::event(QEvent* Event) {
  // With tab navigation inside the document, Tab reaches the control instead of moving the
  // window focus at once; the control moves it when the document has nothing to focus.
  if (Event->type() == QEvent::KeyPress && FQuillet.Data().TabNavigation != qltnNone) {
    auto* K = static_cast<QKeyEvent*>(Event);
    if (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) {
      keyPressEvent(K);
      // Returning true keeps QWidget's own Tab handling from running as well, which would move the
      // focus a second time.
      return true;
    }
  }
  return QAbstractScrollArea::event(Event);
}

}  // namespace vellumo::rtf
