// Helpers of the rich-text viewer widget tests: the widget shown off screen over a viewer,
// mouse events sent to its viewport, and where an item is drawn.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QRect>
#include <cstdint>
#include <memory>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "tests/app/QtTestSupport.h"

namespace vellumo::app::testing {

// Q over Style in a widget of 400 x 300 pixels, shown off screen.
inline std::unique_ptr<rtf::TQuilletWidget> ShowQuilletWidget(rtf::TCustomQuillet& Q,
                                                              rtf::TQLStyle& Style) {
  OffscreenApp();
  Q.SetStyle(&Style);
  auto W = std::make_unique<rtf::TQuilletWidget>(Q);
  W->resize(400, 300);
  W->show();
  QApplication::processEvents();
  return W;
}

// Sends the widget's viewport a mouse event at P (viewport coordinates): B is the button that
// changed, Held the buttons held after the event.
inline void SendMouse(rtf::TQuilletWidget& W, QEvent::Type Type, QPoint P, Qt::MouseButton B,
                      Qt::MouseButtons Held) {
  QMouseEvent E(Type, QPointF(P), QPointF(W.viewport()->mapToGlobal(P)), B, Held, Qt::NoModifier);
  QApplication::sendEvent(W.viewport(), &E);
}

// The client rectangle of item ItemNo's first draw item; a null rectangle when it has none.
inline QRect ItemClientRect(rtf::TCustomQuillet& Q, int32_t ItemNo) {
  for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
    if (Q.Data().DrawItems[i]->ItemNo == ItemNo) {
      const auto& Di = *Q.Data().DrawItems[i];
      const TPoint P = Q.DocumentToClient(TPoint{Di.Left, Di.Top});
      return QRect(P.X, P.Y, Di.Width, Di.Height);
    }
  return QRect();
}

}  // namespace vellumo::app::testing
