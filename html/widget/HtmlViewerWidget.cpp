#include "html/widget/HtmlViewerWidget.h"

#include <sys/stat.h>

#include <QImage>
#include <QMouseEvent>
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

int32_t THtmlViewerWidget::ScrollPosition() const { return verticalScrollBar()->value(); }

void THtmlViewerWidget::SetScrollPosition(int32_t Y) {
  Relayout();
  verticalScrollBar()->setValue(std::clamp(Y, 0, verticalScrollBar()->maximum()));
  viewport()->update();
}

std::string THtmlViewerWidget::LinkAtPoint(int X, int Y) {
  Relayout();
  return FPane->LinkAt(std::max(1, viewport()->width()), X, Y + ScrollPosition());
}

void THtmlViewerWidget::Remember() {
  // The current place, then the new one: what lay ahead of the current place is dropped.
  if (FHistoryIndex >= 0 && FHistoryIndex < int(FHistory.size()))
    FHistory[size_t(FHistoryIndex)].Position = ScrollPosition();
  FHistory.resize(size_t(FHistoryIndex + 1));
}

bool THtmlViewerWidget::ShowPlace(const std::string& File, const std::string& Fragment) {
  if (File != FPane->CurrentFile() && !LoadFromFile(File)) return false;
  int32_t Y = 0;
  if (!Fragment.empty())
    Y = std::max(0, FPane->AnchorY(std::max(1, viewport()->width()), Fragment));
  SetScrollPosition(Y);
  return true;
}

bool THtmlViewerWidget::FollowLink(const std::string& UrlIn) {
  std::string Url = TrimAscii(UrlIn);
  if (Url.empty()) return false;
  std::string Fragment;
  if (size_t H = Url.find('#'); H != std::string::npos) {
    Fragment = Url.substr(H + 1);
    Url.resize(H);
  }
  std::string File = FPane->CurrentFile();
  if (!Url.empty()) {
    size_t Colon = Url.find(':');
    if (Colon != std::string::npos && Colon > 1 && LowerAscii(Url.substr(0, Colon)) != "file")
      return false;
    std::string Path = UrlToFilePath(Url);
    if (size_t Q = Path.find('?'); Q != std::string::npos) Path.resize(Q);
    if (Path.empty()) return false;
    if (Path[0] != '/') {
      size_t Slash = File.rfind('/');
      Path = (Slash == std::string::npos ? std::string() : File.substr(0, Slash + 1)) + Path;
    }
    struct stat St;
    if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
    File = Path;
  }
  const int32_t Before = ScrollPosition();
  const std::string BeforeFile = FPane->CurrentFile();
  Remember();
  if (!ShowPlace(File, Fragment)) {
    ShowPlace(BeforeFile, std::string());
    SetScrollPosition(Before);
    return false;
  }
  if (FHistory.empty()) FHistory.push_back({BeforeFile, Before});
  FHistory.push_back({File, ScrollPosition()});
  FHistoryIndex = int(FHistory.size()) - 1;
  return true;
}

bool THtmlViewerWidget::GoBack() {
  if (!CanGoBack()) return false;
  FHistory[size_t(FHistoryIndex)].Position = ScrollPosition();
  --FHistoryIndex;
  const THistoryItem It = FHistory[size_t(FHistoryIndex)];
  if (It.File != FPane->CurrentFile()) LoadFromFile(It.File);
  SetScrollPosition(It.Position);
  return true;
}

bool THtmlViewerWidget::GoForward() {
  if (!CanGoForward()) return false;
  FHistory[size_t(FHistoryIndex)].Position = ScrollPosition();
  ++FHistoryIndex;
  const THistoryItem It = FHistory[size_t(FHistoryIndex)];
  if (It.File != FPane->CurrentFile()) LoadFromFile(It.File);
  SetScrollPosition(It.Position);
  return true;
}

void THtmlViewerWidget::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) {
    const QPoint P = Event->position().toPoint();
    const std::string Url = LinkAtPoint(P.x(), P.y());
    if (!Url.empty()) FollowLink(Url);
  }
  QAbstractScrollArea::mouseReleaseEvent(Event);
}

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
