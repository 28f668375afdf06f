#include "richtext/widget/QuilletWidget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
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
  const bool Scrolls = B.Shown && B.Page > 0 && B.Max - B.Min + 1 > B.Page;
  if (!Scrolls) {
    Q.setRange(0, 0);
    return;
  }
  Q.setRange(B.Min, B.MaxPos());
  Q.setPageStep(B.Page);
  Q.setValue(B.Pos);
}
}  // namespace

TQuilletWidget::TQuilletWidget(TCustomQuillet& Quillet, QWidget* Parent)
    : QAbstractScrollArea(Parent), FQuillet(Quillet) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(Quillet.GetBorderStyle() == bsNone ? QFrame::NoFrame : QFrame::StyledPanel);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  FQuillet.WheelScrollLines = QApplication::wheelScrollLines();
  FQuillet.OnInvalidate = [this] { viewport()->update(); };
  FQuillet.OnScrollWindow = [this](int32_t, int32_t) { viewport()->update(); };
  FQuillet.OnResize = [this] { SyncScrollBars(); };
  FQuillet.CreateWnd();
  FQuillet.SetClientSize(viewport()->width(), viewport()->height());
  SyncScrollBars();
}

TQuilletWidget::~TQuilletWidget() {
  FQuillet.OnInvalidate = nullptr;
  FQuillet.OnScrollWindow = nullptr;
  FQuillet.OnResize = nullptr;
}

void TQuilletWidget::SyncScrollBars() {
  if (FSyncing) return;
  FSyncing = true;
  MirrorBar(*verticalScrollBar(), FQuillet.ScrollBar(qlsbVertical));
  MirrorBar(*horizontalScrollBar(), FQuillet.ScrollBar(qlsbHorizontal));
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
  SyncScrollBars();
  viewport()->update();
}

void TQuilletWidget::wheelEvent(QWheelEvent* Event) {
  // Whole notches of 120; smaller deltas of touch pads add up until they make one.
  FWheelAngle += Event->angleDelta().y();
  bool Consumed = false;
  while (FWheelAngle >= 120 || FWheelAngle <= -120) {
    const bool Up = FWheelAngle > 0;
    FWheelAngle += Up ? -120 : 120;
    Consumed = (Up ? FQuillet.DoMouseWheelUp() : FQuillet.DoMouseWheelDown()) || Consumed;
  }
  SyncScrollBars();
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
    default:
      QAbstractScrollArea::keyPressEvent(Event);
      return;
  }
  FQuillet.KeyDown(Key, 0);
  SyncScrollBars();
  Event->accept();
}

void TQuilletWidget::paintEvent(QPaintEvent* Event) {
  const int W = viewport()->width(), H = viewport()->height();
  if (W <= 0 || H <= 0) return;
  if (!FBuffer || FBuffer->GetWidth() != W || FBuffer->GetHeight() != H)
    FBuffer = std::make_unique<TBitmap>(W, H, pf24bit);
  const QRect R = Event->rect().intersected(viewport()->rect());
  {
    TCanvas C(*FBuffer);
    C.IntersectClipRect(R.left(), R.top(), R.right() + 1, R.bottom() + 1);
    FQuillet.Paint(C);
  }
  // 24-bit rows, blue-green-red, shown in place.
  QImage Image(FBuffer->ScanLine(0), W, H, static_cast<qsizetype>(FBuffer->BytesPerScanLine()),
               QImage::Format_BGR888);
  QPainter P(viewport());
  P.drawImage(R, Image, R);
}

}  // namespace vellumo::rtf
