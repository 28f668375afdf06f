// The rich-text viewer widget, headless (offscreen), over a viewer whose document reports a
// fixed tall height: Qt's scroll bars mirror the control's, the wheel, keys and bars reach
// the document's end, a narrower window makes the control format again, and what is shown
// is what the control paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScrollBar>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "tests/app/QuilletWidgetTestSupport.h"

namespace vellumo::rtf {
namespace {

// A document 5000 pixels high whatever the width, painted yellow, that counts its formats.
struct TTallData : TQuilletQLData {
  using TQuilletQLData::TQuilletQLData;
  bool Format_(bool, bool, bool, int32_t, TCanvas&, bool, bool, bool, bool, bool) override {
    ++Formats;
    LastWidth = GetWidth();
    DocumentHeight = 5000;
    AdjustVScrollUnits();
    SetDocumentAreaSize(GetWidth(), DocumentHeight, true, true);
    return true;
  }
  void PaintTo(TCanvas& Canvas, const TRect& R) override { Canvas.FillColorRect(R, clYellow); }
  int Formats = 0;
  int32_t LastWidth = 0;
};

struct TFixture {
  TFixture() : Q([](TCustomQuillet& V) { return std::make_unique<TTallData>(V); }) {
    W = app::testing::ShowQuilletWidget(Q, Style);
    Q.Format();
    W->SyncScrollBars();
  }
  TTallData& Data() { return static_cast<TTallData&>(Q.Data()); }
  TQLStyle Style;
  TQuillet Q;
  std::unique_ptr<TQuilletWidget> W;
};

TEST(RtfViewerWidget, ScrollBarsMirrorTheControlAndReachTheEnd) {
  TFixture F;
  QScrollBar* V = F.W->verticalScrollBar();
  const int32_t Page = F.Q.ClientHeight() / F.Q.GetVSmallStep();
  EXPECT_EQ(V->maximum(), 500 - Page);
  EXPECT_EQ(V->pageStep(), Page);
  // The wheel: one notch down is WheelStep steps.
  F.Q.WheelScrollLines = 3;
  QWheelEvent Wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(F.W->viewport(), &Wheel);
  EXPECT_EQ(F.Q.VPos, 2);
  EXPECT_EQ(V->value(), 2);
  // End key: the last page, and the bar shows it.
  QKeyEvent End(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
  QApplication::sendEvent(F.W.get(), &End);
  EXPECT_EQ(F.Q.VPos, 500 - Page);
  EXPECT_EQ(V->value(), V->maximum());
  // Dragging the bar moves the control.
  V->setValue(100);
  EXPECT_EQ(F.Q.VPos, 100);
}

TEST(RtfViewerWidget, NarrowingTheWindowFormatsForTheNewWidth) {
  TFixture F;
  const int Before = F.Data().Formats;
  const int32_t Wide = F.Data().LastWidth;
  F.W->resize(250, 300);
  QApplication::processEvents();
  EXPECT_GT(F.Data().Formats, Before);
  EXPECT_LT(F.Data().LastWidth, Wide);
  EXPECT_EQ(F.Data().LastWidth, F.W->viewport()->width());
}

TEST(RtfViewerWidget, ShowsWhatTheControlPaints) {
  TFixture F;
  const QImage Shot = F.W->viewport()->grab().toImage();
  ASSERT_FALSE(Shot.isNull());
  const QColor C = Shot.pixelColor(Shot.width() / 2, Shot.height() / 2);
  EXPECT_EQ(C.red(), 255);
  EXPECT_EQ(C.green(), 255);
  EXPECT_EQ(C.blue(), 0);
}

}  // namespace
}  // namespace vellumo::rtf
