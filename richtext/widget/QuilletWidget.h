// TQuilletWidget: the rich-text viewer on screen. It hosts a viewer control (TCustomQuillet)
// that it does not own, gives it the viewport's size, mirrors the control's scroll-bar state
// on Qt's scroll bars (and passes their moves, the wheel and the keys back), passes the mouse
// on, shows what the control's buffered painting draws into a bitmap of the viewport's size,
// and serves the control's window requests (timers, queued calls, cursor, hint, context
// menu, keyboard state, double-click time, drag distance, the drag loop) through Qt. A
// canvas over the bitmap is the control's window canvas, on which a resize's inverted image
// is drawn between paintings; the viewport is updated after a mouse event that drew or
// removed such an image.
#pragma once

#include <QAbstractScrollArea>
#include <QMenu>
#include <QPointer>
#include <map>
#include <memory>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/widget/QLQtClipboard.h"

namespace vellumo::rtf {

class TQuilletWidget : public QAbstractScrollArea, private IQLWindowServices {
 public:
  TQuilletWidget(TCustomQuillet& Quillet, QWidget* Parent = nullptr);
  ~TQuilletWidget() override;

  TCustomQuillet& Quillet() const { return FQuillet; }
  // Copies the control's scroll bars onto Qt's.
  void SyncScrollBars();
  // The menu a right click on the document shows (not owned); none by default.
  void SetContextMenu(QMenu* Menu) { FContextMenu = Menu; }

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void timerEvent(QTimerEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  bool event(QEvent* Event) override;

 private:
  TCustomQuillet& FQuillet;
  bool FSyncing = false;
  int FWheelAngle = 0;
  std::unique_ptr<TBitmap> FBuffer;
  // Over FBuffer, remade with it; the control's WindowCanvas while this widget shows it.
  std::unique_ptr<TCanvas> FWindowCanvas;
  QPointer<QMenu> FContextMenu;
  // The application's clipboard, given to a control that has none.
  TQLQtClipboard FClipboard;
  // The control's timer ids by Qt's timer ids.
  std::map<int, int32_t> FTimers;

  // A new buffer of W x H pixels and a window canvas over it, given to the control.
  void MakeBuffer(int W, int H);
  // Takes the window canvas back from the control.
  void DropWindowCanvas();
  // Whether an inverted image is drawn on the window now.
  bool XorShown() const { return FQuillet.Data().XorImageDrawn; }
  // After a mouse event: a resize's inverted image drawn or removed on the buffer between
  // paintings reaches the screen.
  void ShowXorChange(bool WasShown);

  // The window services.
  void PostCall(std::function<void()> Call) override;
  void SetTimer(int32_t Id, int32_t Interval) override;
  void KillTimer(int32_t Id) override;
  void SetCursor(int16_t Cursor) override;
  void SetHint(const std::u16string& Hint) override;
  bool ShowContextMenu(int32_t X, int32_t Y) override;
  TShiftState GetKeyboardShift() override;
  bool GetCursorClientPos(TPoint& P) override;
  uint32_t GetDoubleClickTime() override;
  TPoint GetDragThreshold() override;
  int32_t DoDragDrop(const TQLDragData& Data, int32_t OkEffects) override;
  void SetFocus() override;
  void Beep() override;
  bool FocusNextControl(bool Forward) override;
  TPoint ClientToScreen(TPoint P) override;
};

}  // namespace vellumo::rtf
