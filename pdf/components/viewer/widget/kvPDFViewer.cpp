/*
 * Runs a scrolling PDF view: FPages holds layout and positions, FSupply brings the page pictures,
 * and FForms lays controls over fields and annotations. A scroll, zoom or turn changes FPages
 * first, then SyncScrollBars copies its ranges and positions to the Qt bars and places the
 * controls, and a repaint is requested. Painting has FSupply fill the surfaces and draws the
 * pictures that are there; pages finished on the worker thread come in later through a queued
 * DeliverPages. Printing, export and field lookup by number hold LockDocument while they read the
 * document, and must release it before calling code that takes it again.
 */
#include "pdf/components/viewer/widget/kvPDFViewer.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QImage>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <filesystem>

#include "pdf/components/kvPageImages.h"
#include "pdf/components/printer/kvPDFPrinter.h"
#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/page/forms/PDFormFieldKinds.h"

namespace vellumo {

// ---------------------------------------------------------------- caching options

void TkvCachingOptions::SetEnabled(bool V) {
  // The former state is kept so that switching off a cache that was already off does not reach
  // DeActivate.
  const bool Was = FEnabled;
  FEnabled = V;
  FViewer.PageSupply().CacheResources = V;
  if (TkvPDFCacheManager* C = kvPageCache()) {
    if (V)
      C->Activate();
    else if (Was)
      C->DeActivate();
  }
}

// An empty path is only remembered and leaves the folder in use as it was. For any other path the
// document limit is handed over again after the folder is set, so that the manager found then
// works with this object's count.
void TkvCachingOptions::SetFolderPath(const std::string& V) {
  FCachePath = V;
  if (!V.empty()) {
    kvSetPageCacheFolder(V);
    if (TkvPDFCacheManager* C = kvPageCache()) C->SetMaxDocuments(FCacheDocumentCount);
  }
}

void TkvCachingOptions::SetDocumentCount(int32_t V) {
  FCacheDocumentCount = V;
  if (TkvPDFCacheManager* C = kvPageCache()) C->SetMaxDocuments(V);
}

// ---------------------------------------------------------------- viewer

TkvPDFViewer::TkvPDFViewer(QWidget* Parent)
    : QAbstractScrollArea(Parent), FSupply(FPages), FCaching(*this) {
  // Bars that are shown permanently keep the viewport's size independent of the scroll ranges.
  // Setting a range therefore cannot show or hide a bar, which would resize the viewport and start
  // another layout.
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // paintEvent fills the whole viewport itself, so a background fill by Qt would be wasted work.
  viewport()->setAutoFillBackground(false);
  viewport()->setMouseTracking(true);  // moves without a button are reported too
  resize(450, 300);
  // These forwarders look at the viewer's own handler at the time of the call, so a handler may be
  // set, changed or cleared at any time after construction.
  FPages.OnPageChange = [this](TPageIndex P) {
    if (OnPageChange) OnPageChange(this, P);
  };
  FPages.OnZoomChange = [this](double Z) {
    if (OnZoomChange) OnZoomChange(this, Z);
  };
  FPages.OnChange = [this] {
    if (OnChange) OnChange(this);
  };
  FPages.OnSurfacesChanged = [this] {
    SyncScrollBars();
    viewport()->update();
  };
  // The viewer is the context object of the queued call, so Qt drops a delivery that is still
  // waiting when the viewer is destroyed.
  FSupply.OnPagesReady = [this] {
    // Worker thread: only post; the window thread takes the pages.
    QMetaObject::invokeMethod(
        this, [this] { DeliverPages(); }, Qt::QueuedConnection);
  };
  FSupply.OnPageArrived = [this](TkvPageSurface&) { viewport()->update(); };
  FForms = new TkvFormWidgets(*this);
  FForms->OnValueChanged = [this](TkvPDFormField* F) {
    if (OnFormFieldValueChanged) OnFormFieldValueChanged(this, F);
  };
  FForms->OnMouseActivity = [this](Qt::KeyboardModifiers M, TkvFormMouseActivity A,
                                   TPageIndex Page, int32_t X, int32_t Y, TkvPDFormField* F) {
    if (OnFormMouseActivity) OnFormMouseActivity(this, M, A, Page, X, Y, F);
  };
  FForms->OnFocus = [this](TkvPDFormField* F) {
    if (OnFormFieldFocus) OnFormFieldFocus(this, F);
  };
  for (QScrollBar* Bar : {horizontalScrollBar(), verticalScrollBar()}) {
    const bool Vertical = Bar == verticalScrollBar();
    // At this signal the slider position already holds the new place while the bar's value is
    // still the old one. What the handler leaves in Pos is therefore where the view ends up,
    // through scrollContentsBy. Without a handler the action runs its normal course.
    connect(Bar, &QAbstractSlider::actionTriggered, this, [this, Bar, Vertical](int Action) {
      auto& Handler = Vertical ? OnVScroll : OnHScroll;
      if (!Handler || FSyncing) return;
      int32_t Pos = Bar->sliderPosition();
      Handler(this, Action, Pos);
      Bar->setSliderPosition(Pos);  // taken when the action completes
    });
  }
  FHintTimer.setSingleShot(true);
  connect(&FHintTimer, &QTimer::timeout, this, [] { QToolTip::hideText(); });
  // The hint stands 60 pixels left of the viewport's right edge, at the height of the pointer.
  // Each move restarts the single-shot timer, so the hint goes 3 seconds after the last move, or
  // at once when the slider is released.
  connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int Pos) {
    const QPoint At(mapToGlobal(QPoint(viewport()->width() - 60, 0)).x(), QCursor::pos().y());
    QToolTip::showText(At, ScrollHintText(Pos), this);
    FHintTimer.start(3000);
  });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
    FHintTimer.stop();
    QToolTip::hideText();
  });
  UpdateCursor();
}

TkvPDFViewer::~TkvPDFViewer() {
  // The thread stops before anything it reads goes.
  FForms->Clear();
  // After this nothing renders from the document any more, so the link to it can be cut.
  FSupply.DocumentHidden();
  if (FDocument) FDocument->UnRegisterLinkedControl(this);
}

// The old document is hidden while FDocument and FPages still refer to it, because the widgets
// point at its fields. An active viewer stays active across a change and shows the new document at
// once; a null document makes it inactive.
void TkvPDFViewer::SetPDFDocument(TkvPDFDocument* Document) {
  if (Document == FDocument) return;
  HideDocument();
  if (FDocument) FDocument->UnRegisterLinkedControl(this);
  FDocument = Document;
  FPages.SetDocument(Document);
  if (FDocument) FDocument->RegisterLinkedControl(this);
  if (!FDocument)
    FActive = false;
  else if (FActive)
    ShowDocument();
}

void TkvPDFViewer::SetActive(bool V) {
  if (V == FActive) return;
  // Activation without a loaded document is refused silently: FActive stays false, and the caller
  // has to ask again once the document is loaded.
  if (V && (!FDocument || !FDocument->GetIsLoaded())) return;
  FActive = V;
  if (V)
    ShowDocument();
  else
    HideDocument();
}

void TkvPDFViewer::DocumentMessage(uint32_t Msg, TkvCustomPDFDocument* Sender) {
  if (Sender != FDocument) return;
  if (Msg == KV_DOC_LOADED) {
    if (FActive) ShowDocument();
  } else if (Msg == KV_DOC_CLOSED) {
    // This also unregisters the viewer and clears FActive, so a document opened later must be set
    // and activated anew.
    SetPDFDocument(nullptr);
  } else if (Msg == KV_DOC_REDRAW) {
    // The pages the document marked as changed are drawn anew at the next paint (and not
    // from the cache); the others keep their pictures.
    Update();
  }
}

// Serves the first showing as well as a reload, so it first takes down what belongs to the earlier
// content. The client size must be known before FPages lays the pages out, and the printing choice
// must be set before the supply starts on them. The widgets come back through SyncScrollBars at
// the end.
void TkvPDFViewer::ShowDocument() {
  ClearInternalHighlightRegions();
  FForms->Clear();  // a reload makes new field objects
  FSupply.DocumentHidden();
  FPages.SetClientSize(viewport()->width(), viewport()->height());
  FPages.ShowDocument();
  FSupply.SetForPrinting(PagesForPrinting());
  FSupply.DocumentShown();
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::HideDocument() {
  ClearAllRegions();
  ClearInternalHighlightRegions();
  FForms->Clear();  // the widgets point at fields of the document
  FSupply.DocumentHidden();
  FPages.HideDocument();
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::SyncScrollBars() {
  // setRange and setValue can call scrollContentsBy straight away. FSyncing makes that call
  // return, so half-updated bar values are not written back into FPages, and it also stops this
  // method from entering itself.
  if (FSyncing) return;
  FSyncing = true;
  QScrollBar* H = horizontalScrollBar();
  QScrollBar* V = verticalScrollBar();
  // The bar's maximum is the part that does not fit: a content height of 2000 in a client height
  // of 600 gives 0 to 1400, and content smaller than the window gives 0 to 0. The vertical bar
  // follows the same rule.
  H->setRange(0, std::max(0, FPages.HRange() - FPages.ClientWidth()));
  H->setPageStep(std::max(1, FPages.ClientWidth()));
  H->setSingleStep(40);
  H->setValue(FPages.HPos());
  V->setRange(0, std::max(0, FPages.VRange() - FPages.ClientHeight()));
  V->setPageStep(std::max(1, FPages.ClientHeight()));
  V->setSingleStep(40);
  V->setValue(FPages.VPos());
  FSyncing = false;
  // Runs after FSyncing is cleared and the positions are settled, since the controls are placed by
  // them. The check covers a call that comes before the constructor has made FForms.
  if (FForms) FForms->Sync();
}

bool TkvPDFViewer::PagesForPrinting() const {
  // With both fields and annotations shown as widgets, the page picture carries neither.
  return !(FInteractiveForms && FInteractiveAnnots);
}

void TkvPDFViewer::SetInteractiveAnnots(bool V) {
  FInteractiveAnnots = V;
  FSupply.SetForPrinting(PagesForPrinting());
  // Clearing first forces the widgets of every page to be made again under the new setting; Sync
  // alone would keep those of pages that already have them.
  FForms->Clear();
  FForms->Sync();
}

void TkvPDFViewer::SetFormHighlightColor(uint32_t V) {
  FFormHighlightColor = V;
  // Taking the highlights off repaints the controls in the new colour. Highlights set on single
  // fields through HighlightFormField are lost with it.
  FForms->RemoveAllHighlights();
}

void TkvPDFViewer::SetFormTextColor(uint32_t V) {
  FFormTextColor = V;
  FForms->UpdateTextColor();
}

// Maps two opposite corners separately and does not put them in order again, so on a turned view a
// caller should not count on Left being less than Right.
TRect TkvPDFViewer::GetOriginalRect(const TRect& R, TPageIndex PageNum) const {
  const TPoint A = FPages.ViewToPage({R.Left, R.Top}, PageNum);
  const TPoint B = FPages.ViewToPage({R.Right, R.Bottom}, PageNum);
  return {A.X, A.Y, B.X, B.Y};
}

void TkvPDFViewer::SetAllowImageCopy(bool V) {
  FAllowImageCopy = V;
  FForms->Clear();
  FForms->Sync();
}

void TkvPDFViewer::SetInteractiveForms(bool V) {
  FInteractiveForms = V;
  FSupply.SetForPrinting(PagesForPrinting());
  FForms->Clear();
  FForms->Sync();
}

void TkvPDFViewer::ScrollViewer(int32_t Pos) {
  FPages.SetVPos(Pos);
  // The position is read back from FPages instead of using Pos, so the scroll uses the value that
  // SetVPos kept.
  FPages.ScrollViewer(FPages.VPos(), 1);
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::SetHScrollPos(int32_t V) {
  FPages.SetHPos(V);
  FPages.ScrollViewer(FPages.VPos(), 1);
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::scrollContentsBy(int, int) {
  // Bar changes made by SyncScrollBars come from FPages already and must not be fed back. Only
  // changes from the user or from other code moving the bars go on from here.
  if (FSyncing) return;
  FPages.SetHPos(horizontalScrollBar()->value());
  FPages.SetVPos(verticalScrollBar()->value());
  FPages.ScrollViewer(FPages.VPos(), 1);
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  FPages.Resized(viewport()->width(), viewport()->height());
  SyncScrollBars();
}

void TkvPDFViewer::SetBorderWidth(int32_t V) {
  if (V == FPages.BorderWidth) return;
  FPages.BorderWidth = V;
  FPages.Relayout();
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::SetZoom(double V) {
  FPages.SetZoom(V);
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::SetZoomType(TkvStdZoomType T) {
  FPages.SetZoomType(T);
  SyncScrollBars();
  viewport()->update();
}

void TkvPDFViewer::SetRotationAngle(TkvRotationAngle A) {
  FPages.SetRotationAngle(A);
  SyncScrollBars();
  viewport()->update();
}

TPageIndex TkvPDFViewer::GoToPage(TPageIndex Page, int32_t ATop, int32_t ALeft) {
  const TPageIndex R = FPages.GoToPage(Page, ATop, ALeft);
  SyncScrollBars();
  viewport()->update();
  return R;
}

int32_t TkvPDFViewer::GetScrollPosFromPage(TPageIndex Page) const {
  // Page numbers start at 1; a number outside the document gives position 0 instead of reaching
  // into the page list. A page whose top is at 830 with a border of 10 gives 820, so the border
  // above the page is visible too.
  if (Page < 1 || Page > FPages.PageCount()) return 0;
  return static_cast<int32_t>(std::nearbyint(FPages.Page(Page).Top - FPages.BorderWidth));
}

bool TkvPDFViewer::ZoomIn() {
  const bool R = FPages.ZoomIn();
  SyncScrollBars();
  viewport()->update();
  return R;
}

bool TkvPDFViewer::ZoomOut() {
  const bool R = FPages.ZoomOut();
  SyncScrollBars();
  viewport()->update();
  return R;
}

TkvRotationAngle TkvPDFViewer::RotateClockwise90() {
  const TkvRotationAngle A = FPages.RotateClockwise90();
  SyncScrollBars();
  viewport()->update();
  return A;
}

TkvRotationAngle TkvPDFViewer::RotateAntiClockwise90() {
  const TkvRotationAngle A = FPages.RotateAntiClockwise90();
  SyncScrollBars();
  viewport()->update();
  return A;
}

void TkvPDFViewer::First() { GoToPage(1, 0, 0); }
void TkvPDFViewer::Last() { GoToPage(FPages.PageCount(), 0, 0); }
void TkvPDFViewer::Next() {
  if (GetCurrentPageIndex() < FPages.PageCount()) GoToPage(GetCurrentPageIndex() + 1, 0, 0);
}
void TkvPDFViewer::Prior() {
  if (GetCurrentPageIndex() > 1) GoToPage(GetCurrentPageIndex() - 1, 0, 0);
}

void TkvPDFViewer::Update() {
  // Marks the kept surfaces, not only the visible ones, so that a page scrolled into view later
  // does not show its old picture.
  for (const auto& S : FPages.Surfaces()) S->MarkRedraw();
  viewport()->update();
}

namespace {

// Lends the viewer's document lock to a printer for one print: the printer takes it once
// its dialog has been answered, so the rendering thread and the window go on while the
// modal dialog is open and wait only while the pages are read and printed. The printer's
// own lock, if any, is given back afterwards.
class TLentDocumentLock {
 public:
  // The initialiser list moves the printer's own lock function into FKept before the body replaces
  // it. The destructor puts it back even when printing ends with an exception. The printer must
  // outlive this object, which holds only a reference.
  TLentDocumentLock(TkvPDFPrinter& P, std::function<std::unique_lock<std::mutex>()> Lock)
      : FPrinter(P), FKept(std::move(P.LockDocument)) {
    P.LockDocument = std::move(Lock);
  }
  ~TLentDocumentLock() { FPrinter.LockDocument = std::move(FKept); }
  TLentDocumentLock(const TLentDocumentLock&) = delete;
  TLentDocumentLock& operator=(const TLentDocumentLock&) = delete;

 private:
  TkvPDFPrinter& FPrinter;
  std::function<std::unique_lock<std::mutex>()> FKept;
};

}  // namespace

void TkvPDFViewer::PrintDoc(TkvPDFPrinter& APrinter) {
  // Reset before the checks, so a call that prints nothing leaves false and not the result of an
  // earlier print.
  Printed = false;
  if (!FDocument || !FDocument->GetIsLoaded()) return;
  {
    // The printer reads the page count of the document it is given.
    std::unique_lock<std::mutex> L = LockDocument();
    // The lock is held for this block only. The printer later takes the same lock through the lent
    // function, and as a std::mutex cannot be locked twice by one thread, keeping it here would
    // block the print for good.
    APrinter.SetPDFDocument(FDocument);
  }
  APrinter.RotationAngle = GetRotationAngle();
  TLentDocumentLock Lent(APrinter, [this] { return LockDocument(); });
  APrinter.PrintDoc();
  Printed = APrinter.Printed;
}

void TkvPDFViewer::PrintDoc(bool AShowPrintDialog) {
  TkvPDFPrinter P;
  P.ShowSetupDialog = AShowPrintDialog;
  P.Scaling = psFitPage;
  P.AutoRotate = true;
  PrintDoc(P);
}

std::unique_ptr<TMetafile> TkvPDFViewer::GetCurrentViewMetafile() {
  // Null means that there is nothing to print: no document, one that is not loaded, or no pages on
  // show.
  if (!FDocument || !FDocument->GetIsLoaded() || !FPages.Showing()) return nullptr;
  std::unique_lock<std::mutex> L = LockDocument();
  return kvCurrentViewMetafile(FPages, *FDocument);
}

void TkvPDFViewer::PrintCurrentView(TkvPDFPrinter* APrinter) {
  Printed = false;
  // The metafile is made before the printer is set up. Its lock has been released on return, so
  // the lock taken further down does not meet it.
  std::unique_ptr<TMetafile> M = GetCurrentViewMetafile();
  if (!M) return;
  TkvPDFPrinter Own;
  // A printer passed in keeps its own scaling and rotation options; the two defaults apply only to
  // the local one.
  TkvPDFPrinter& P = APrinter ? *APrinter : Own;
  if (!APrinter) {
    Own.Scaling = psFitPage;
    Own.AutoRotate = false;
  }
  {
    std::unique_lock<std::mutex> L = LockDocument();
    P.SetPDFDocument(FDocument);
  }
  P.RotationAngle = GetRotationAngle();
  TLentDocumentLock Lent(P, [this] { return LockDocument(); });
  P.PrintDoc(*M);
  Printed = P.Printed;
}

QString TkvPDFViewer::ScrollHintText(int32_t TrackingPos) const {
  return QString("Page: %1").arg(FPages.PageIndexFromScrollPos(TrackingPos));
}

void TkvPDFViewer::DeliverPages() { FSupply.Deliver(); }

// Without a rendering queue there is no other thread to keep out, and the result is an empty lock
// that owns no mutex. Callers can hold or reset it in the same way in both cases.
std::unique_lock<std::mutex> TkvPDFViewer::LockDocument() {
  if (TkvRenderingQueue* Q = FSupply.Queue()) return Q->LockDocument();
  return {};
}

void TkvPDFViewer::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  P.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
  if (!FPages.Showing()) return;
  // Must come before the loop, which draws the surfaces as they stand after this call.
  FSupply.Fill();
  for (const auto& S : FPages.Surfaces()) {
    const TIntRect& B = S->Bounds();
    const QRect R(B.Left, B.Top, B.Width, B.Height);
    if (!R.intersects(viewport()->rect())) continue;
    if (TBitmap* Pic = S->Picture()) {
      // QImage wraps the picture's memory without copying it, so the bitmap has to stay unchanged
      // until drawImage returns. The row length is passed because rows may be wider than the
      // visible pixels.
      const QImage Img(Pic->ScanLine(0), Pic->GetWidth(), Pic->GetHeight(),
                       static_cast<qsizetype>(Pic->BytesPerScanLine()), QImage::Format_RGB32);
      P.drawImage(R.topLeft(), Img);
    } else {
      P.fillRect(R, Qt::white);  // not rendered yet, or a page that failed
    }
    if (OnPagePaint) {
      // The handler paints with the page's top left corner as origin and cannot draw outside the
      // page. Save and restore keep its pens, clip and transform away from the next page.
      P.save();
      P.setClipRect(R);
      P.translate(R.topLeft());
      OnPagePaint(this, P, S->ConnectedPage());
      P.restore();
    }
  }
  // Drawn last, so that regions lie over the pages and over what the handlers painted.
  PaintRegions(P);
}

void TkvPDFViewer::wheelEvent(QWheelEvent* Event) {
  // Accepted even when the mode ignores the wheel, so that the event does not go on to a parent
  // and scroll that instead.
  Event->accept();
  if (FViewerMode == vmNonInteractive) return;
  const int Delta = Event->angleDelta().y();
  if (Event->modifiers() & Qt::ControlModifier) {
    if (Delta > 0)
      ZoomIn();
    else
      ZoomOut();
  } else {
    // A usual wheel notch reports 120, so one notch up from position 500 scrolls to 380. Turning
    // the wheel away from the user is positive and moves towards the start.
    ScrollViewer(FPages.VPos() - Delta);
  }
}

void TkvPDFViewer::UpdateCursor() {
  switch (FViewerMode) {
    case vmHand:
      viewport()->setCursor(FDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
      break;
    case vmSelect:
      viewport()->setCursor(Qt::IBeamCursor);
      break;
    case vmSnapshot:
      viewport()->setCursor(Qt::CrossCursor);
      break;
    case vmZoom:
      viewport()->setCursor(ZoomCursor(FCtrlZoom));
      break;
    case vmHighlight:
      viewport()->setCursor(Qt::ArrowCursor);
      break;
    // Other modes leave the cursor as it is, so the application can set its own.
    default:
      break;
  }
}

// Draws the magnifier with a plus sign, or with a minus when Out is set, by leaving off the
// upright stroke. The handle starts at (19, 19), about 9.9 from the lens's centre at (12, 12) and
// so inside its radius of 10; the lens, drawn afterwards, covers that end. The inner block ends
// the painter before the pixmap is made into a cursor.
QCursor TkvPDFViewer::ZoomCursor(bool Out) {
  QPixmap Pm(32, 32);
  Pm.fill(Qt::transparent);
  {
    QPainter P(&Pm);
    P.setRenderHint(QPainter::Antialiasing);
    // The handle, then the lens: a white face with a black rim, and the sign in it.
    P.setPen(QPen(Qt::black, 4, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(19, 19), QPointF(29, 29));
    P.setPen(QPen(Qt::black, 2));
    P.setBrush(Qt::white);
    P.drawEllipse(QPointF(12, 12), 10, 10);
    P.drawLine(QPointF(7, 12), QPointF(17, 12));
    if (!Out) P.drawLine(QPointF(12, 7), QPointF(12, 17));
  }
  return QCursor(Pm, 12, 12);  // the hot spot at the lens's centre
}

void TkvPDFViewer::keyPressEvent(QKeyEvent* Event) {
  // Key repeat sends further presses while Ctrl is held; the flag lets only the first one change
  // the cursor.
  if (Event->key() == Qt::Key_Control && FViewerMode == vmZoom && !FCtrlZoom) {
    FCtrlZoom = true;
    UpdateCursor();
  }
  QAbstractScrollArea::keyPressEvent(Event);
}

void TkvPDFViewer::SetViewerMode(TkvViewerMode M) {
  FViewerMode = M;
  // The release of Ctrl is handled in zoom mode only. If the mode changed with the key down, the
  // flag would otherwise stay set and zoom mode would later start with the wrong cursor.
  FCtrlZoom = false;
  if (M != vmNonInteractive) UpdateCursor();
  FForms->Sync();  // image widgets follow the mode
}

// The viewer's shortcuts act when the key is released. Shift is tested before Ctrl, so with both
// held only the Shift pair applies. Keys of the plain set that are not listed go to the base
// class, while with Shift or Ctrl held the event is accepted whether or not a key matched.
void TkvPDFViewer::keyReleaseEvent(QKeyEvent* Event) {
  const Qt::KeyboardModifiers M = Event->modifiers();
  const int K = Event->key();
  if (K == Qt::Key_Control && FViewerMode == vmZoom && FCtrlZoom) {
    FCtrlZoom = false;
    UpdateCursor();
  }
  if (M & Qt::ShiftModifier) {
    if (K == Qt::Key_Down) Last();
    if (K == Qt::Key_Up) First();
  } else if (M & Qt::ControlModifier) {
    if (K == Qt::Key_Plus || K == Qt::Key_Equal) ZoomIn();
    if (K == Qt::Key_Minus) ZoomOut();
    if (K == Qt::Key_1) SetZoomType(sztActualSize);
    if (K == Qt::Key_2) SetZoomType(sztFitWidth);
    if (K == Qt::Key_3) SetZoomType(sztFitPage);
    if (K == Qt::Key_P && OnPrintRequest) OnPrintRequest(this);
  } else {
    switch (K) {
      case Qt::Key_Down:
        ScrollDown(40);
        break;
      case Qt::Key_Up:
        ScrollUp(40);
        break;
      case Qt::Key_Right:
        ScrollRight(40);
        break;
      case Qt::Key_Left:
        ScrollLeft(40);
        break;
      case Qt::Key_PageUp:
        Prior();
        break;
      case Qt::Key_PageDown:
        Next();
        break;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (K == Qt::Key_Home)
          First();
        else
          Last();
        // Raised once more, also when the page did not change.
        if (OnPageChange) OnPageChange(this, GetCurrentPageIndex());
        if (OnChange) OnChange(this);
        break;
      default:
        QAbstractScrollArea::keyReleaseEvent(Event);
        return;
    }
  }
  Event->accept();
}

bool TkvPDFViewer::focusNextPrevChild(bool Next) {
  // While forms are interactive and pages are shown, Tab belongs to the fields. True is returned
  // even when no widget took the focus, which tells Qt that the key is dealt with, so the focus
  // does not leave for the next control of the window.
  if (!FInteractiveForms || !FPages.Showing()) return QAbstractScrollArea::focusNextPrevChild(Next);
  // From the field that has the focus, else from the start of the current page.
  const TkvFormWidget* W = FForms->Current();
  if (W && Next) return FForms->FocusNext(W) || true;
  if (W) return FForms->FocusPrior(W) || true;
  // With no current field, Tab and Shift+Tab both begin at the first tab stop of the page.
  FForms->FocusFirst(GetCurrentPageIndex());
  return true;
}

void TkvPDFViewer::FocusFormField(const std::string& AQualifiedName) {
  if (AQualifiedName.empty()) return;
  const TkvFormWidget* W = FForms->WidgetOf(AQualifiedName);
  // The widget is found by the full name, but Focus searches by the field's own name, starting at
  // W, so it finds W itself first. Fields of other kinds are ignored.
  if (W && W->Field->GetFormFieldType() == ftText) FForms->Focus(W, W->Name);
}

namespace {

// The kit's field of the document's field number Index (1-based), or null.
TkvPDFormField* FieldNumber(TkvPDFDocument* Doc, int32_t Index) {
  if (!Doc || !Doc->GetIsLoaded() || Index < 1 || Index > Doc->GetFormFieldCount()) return nullptr;
  std::unique_ptr<TkvPDFFormField> F = Doc->GetPDFFormField(Index);
  return F ? F->GetLowLevelField() : nullptr;
}

}  // namespace

void TkvPDFViewer::FocusFormField(int32_t AIndex) {
  std::unique_lock<std::mutex> L = LockDocument();
  const TkvFormWidget* W = FForms->WidgetOf(FieldNumber(FDocument, AIndex));
  // Assigning an empty lock releases the mutex here, before the focus moves. Moving it scrolls the
  // view and calls handlers, which may need the lock themselves.
  L = {};
  if (W && W->Field->GetFormFieldType() == ftText) FForms->Focus(W, W->Name);
}

void TkvPDFViewer::HighlightFormField(const std::string& AQualifiedName,
                                      uint32_t AHighlightColor) {
  if (const TkvFormWidget* W = FForms->WidgetOf(AQualifiedName))
    FForms->SetHighlight(*W, AHighlightColor);
}

void TkvPDFViewer::HighlightFormField(int32_t AIndex, uint32_t AHighlightColor) {
  std::unique_lock<std::mutex> L = LockDocument();
  const TkvFormWidget* W = FForms->WidgetOf(FieldNumber(FDocument, AIndex));
  // Released as soon as the widget is found, since colouring its control needs no hold on the
  // document.
  L = {};
  if (W) FForms->SetHighlight(*W, AHighlightColor);
}

void TkvPDFViewer::ClearFormFieldHighlight() { FForms->RemoveAllHighlights(); }

QString TkvPDFViewer::RegionHintAt(QPoint P) const {
  const TkvRegion* R = RegionAt(P, nullptr);
  return R ? QString::fromStdString(R->Hint) : QString();
}

bool TkvPDFViewer::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip) {
    // A region shows its hint while the pointer rests on it; others show none.
    auto* H = static_cast<QHelpEvent*>(Event);
    const QString Hint = RegionHintAt(H->pos());
    if (Hint.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(H->globalPos(), Hint, viewport());
    // The tooltip event ends here, with or without a hint, and does not reach the base class.
    return true;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

// Builds a new menu on each call, so the check marks and enabled states are those of that moment.
// The viewer is its parent and frees it at the latest with itself; a caller that wants it gone
// sooner must delete it.
QMenu* TkvPDFViewer::DefaultPopup() {
  auto* Menu = new QMenu(this);
  auto* Tools = new QActionGroup(Menu);
  const std::pair<const char*, TkvViewerMode> Modes[] = {{"Select Tool", vmSelect},
                                                         {"Hand Tool", vmHand},
                                                         {"Zoom Tool", vmZoom},
                                                         {"Snapshot Tool", vmSnapshot},
                                                         {"Highlight Tool", vmHighlight}};
  for (const auto& [Caption, Mode] : Modes) {
    QAction* A = Menu->addAction(Caption);
    A->setCheckable(true);
    A->setChecked(FViewerMode == Mode);
    Tools->addAction(A);
    // A plain copy for the lambda, since C++17 does not allow a structured binding to be captured.
    const TkvViewerMode M = Mode;
    connect(A, &QAction::triggered, this, [this, M] { SetViewerMode(M); });
  }
  Menu->addSeparator();
  connect(Menu->addAction("Reset Viewer"), &QAction::triggered, this, [this] {
    ClearAllRegions();
    SetZoomType(sztActualSize);
    SetRotationAngle(ra0);
    Update();
  });
  connect(Menu->addAction("Rotate Clockwise"), &QAction::triggered, this,
          [this] { RotateClockwise90(); });
  connect(Menu->addAction("Zoom in"), &QAction::triggered, this, [this] { ZoomIn(); });
  connect(Menu->addAction("Zoom out"), &QAction::triggered, this, [this] { ZoomOut(); });
  Menu->addSeparator();
  QAction* Print = Menu->addAction("Print");
  Print->setEnabled(bool(OnPrintRequest));
  connect(Print, &QAction::triggered, this, [this] {
    if (OnPrintRequest) OnPrintRequest(this);
  });
  QAction* Export = Menu->addAction("Export to Image");
  Export->setEnabled(bool(OnChooseExportFile) && FDocument && FDocument->GetIsLoaded());
  connect(Export, &QAction::triggered, this, [this] { ExportToImage(); });
  return Menu;
}

void TkvPDFViewer::ExportToImage() {
  if (!OnChooseExportFile || !FDocument || !FDocument->GetIsLoaded()) return;
  // The chooser runs before the lock is taken, so rendering goes on while the user decides. An
  // empty answer cancels.
  const std::string File = OnChooseExportFile(this);
  if (File.empty()) return;
  namespace fs = std::filesystem;
  const fs::path P(File);
  std::string Ext = P.extension().string();
  // Lower case makes the match independent of spelling: "out/Scan.JPG" becomes ".jpg" and is saved
  // as JPEG into "out" under the stem "Scan". An unknown or absent extension gives a bitmap. The
  // unsigned char parameter matters because tolower is undefined for negative values.
  std::transform(Ext.begin(), Ext.end(), Ext.begin(),
                 [](unsigned char C) { return char(std::tolower(C)); });
  const TkvImageType Type = Ext == ".jpeg" || Ext == ".jpg"   ? itJPEG
                            : Ext == ".emf"                   ? itEMF
                            : Ext == ".tiff" || Ext == ".tif" ? itSinglePageTIFF
                                                              : itBitmap;
  std::unique_lock<std::mutex> L = LockDocument();
  FDocument->SaveAsImage(std::to_string(GetCurrentPageIndex()), Type, P.parent_path().string(),
                         P.stem().string(), nullptr);
}

void TkvPDFViewer::contextMenuEvent(QContextMenuEvent* Event) {
  if (FViewerMode == vmNonInteractive) return;
  QMenu* M = DefaultPopup();
  // popup returns at once while the menu is still open, so the menu cannot be deleted here; it
  // deletes itself when it closes. Otherwise each right click would leave one more menu with the
  // viewer.
  M->setAttribute(Qt::WA_DeleteOnClose);
  M->popup(Event->globalPos());
}

}  // namespace vellumo
