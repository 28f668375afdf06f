#include "html/widget/HtmlViewerWidget.h"

#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace vellumo::html {

THtmlViewerWidget::THtmlViewerWidget(QWidget* Parent)
    : QAbstractScrollArea(Parent), FPane(std::make_unique<THtmlPane>()) {
  FPane->SetDefBackground(clWhite);
  FPane->DefFontColor = clBlack;
  verticalScrollBar()->setSingleStep(20);
}

THtmlViewerWidget::~THtmlViewerWidget() = default;

bool THtmlViewerWidget::LoadFromFile(const std::string& FileName) {
  bool Ok = true;
  FPane->Clear();
  try {
    FPane->LoadFromFile(FileName);
  } catch (const std::exception&) {
    FPane->Clear();
    Ok = false;
  }
  FLaidOutWidth = -1;
  verticalScrollBar()->setValue(0);
  Relayout();
  viewport()->update();
  return Ok;
}

void THtmlViewerWidget::Clear() {
  FPane->Clear();
  FLaidOutWidth = -1;
  Relayout();
  viewport()->update();
}

void THtmlViewerWidget::Relayout() {
  const int32_t W = viewport()->width();
  if (W == FLaidOutWidth) return;
  FLaidOutWidth = W;
  FDocHeight = W > 0 ? FPane->FullDisplaySize(W).cy : 0;
  const int32_t H = viewport()->height();
  verticalScrollBar()->setPageStep(std::max(1, H));
  verticalScrollBar()->setRange(0, std::max(0, FDocHeight - H));
}

void THtmlViewerWidget::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  FLaidOutWidth = -1;
  Relayout();
}

void THtmlViewerWidget::scrollContentsBy(int, int) { viewport()->update(); }

void THtmlViewerWidget::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  const int32_t W = viewport()->width(), H = std::min(viewport()->height(), 4000);
  P.fillRect(viewport()->rect(), Qt::white);
  if (W <= 0 || H <= 0) return;
  Relayout();
  std::unique_ptr<TBitmap> B;
  try {
    B = FPane->MakeBitmap(verticalScrollBar()->value(), W, W, H);
  } catch (const std::exception&) {
  }
  if (!B) return;
  // 24-bit rows, blue-green-red, as a QImage in place.
  QImage Image(B->ScanLine(0), B->GetWidth(), B->GetHeight(),
               static_cast<qsizetype>(B->BytesPerScanLine()), QImage::Format_BGR888);
  P.drawImage(0, 0, Image);
}

}  // namespace vellumo::html
