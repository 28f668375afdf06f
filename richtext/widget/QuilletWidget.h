// TQuilletWidget: the rich-text viewer on screen. It hosts a viewer control (TCustomQuillet)
// that it does not own, gives it the viewport's size, mirrors the control's scroll-bar state
// on Qt's scroll bars (and passes their moves, the wheel and the navigation keys back), and
// shows what the control's buffered painting draws into a bitmap of the viewport's size.
#pragma once

#include <QAbstractScrollArea>
#include <memory>

#include "richtext/layout/viewer/Quillet.h"

namespace vellumo::rtf {

class TQuilletWidget : public QAbstractScrollArea {
 public:
  TQuilletWidget(TCustomQuillet& Quillet, QWidget* Parent = nullptr);
  ~TQuilletWidget() override;

  TCustomQuillet& Quillet() const { return FQuillet; }
  // Copies the control's scroll bars onto Qt's.
  void SyncScrollBars();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void wheelEvent(QWheelEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  TCustomQuillet& FQuillet;
  bool FSyncing = false;
  int FWheelAngle = 0;
  std::unique_ptr<TBitmap> FBuffer;
};

}  // namespace vellumo::rtf
