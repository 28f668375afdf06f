/*
 * Shows a document's pages as child widgets of a scroll area's viewport, while a page manager
 * decides which pages exist, where they lie and how they are zoomed. Input handlers change the
 * positions of the manager's own two bars and then call ScrollViewer. The manager answers through
 * callbacks that create and move page widgets and copy its bar state to the Qt bars. A page widget
 * renders into a cached image and repaints from it until its size changes or a redraw is marked.
 * Plug-ins are told through queued notifications. A load deactivates, replaces the document,
 * creates plug-ins and activates, in that order.
 */
#include "convert/viewer/widget/kvFixedLayoutViewer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <mutex>

#include "convert/viewer/widget/kvAnnotPlugin.h"
#include "convert/viewer/widget/kvFormPlugin.h"
#include "convert/viewer/widget/kvNavigationPane.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace {

// Registered by address, so this one object stands for the viewer class under each extension and
// must live as long as the registry.
const TkvmViewerClassInfo kFixedLayoutViewerClass{"TkvFixedLayoutDocumentViewer"};

// The page widget's part in the page manager's list: moving the widget with it, and
// letting go of it after the event in hand (a page may be dropped while its own wheel or
// mouse event is being handled).
class TPageControlHolder : public TkvPageControl {
 public:
  // The widget is also a Qt child of the viewport, which may destroy it first. The QPointer then
  // turns null, which is why the methods test FWidget.
  TPageControlHolder(TkvFixedLayoutDocumentViewer* Viewer, int32_t Page)
      : TkvPageControl(Page), FViewer(Viewer), FWidget(new TkvViewerPage(Viewer, Page)) {}
  ~TPageControlHolder() override {
    if (FWidget) {
      FWidget->hide();
      FWidget->deleteLater();
    }
  }
  TkvViewerPage* Widget() const { return FWidget; }

 protected:
  // Hands the control's redraw mark on to the widget and clears it. A mere move leaves the
  // widget's cached image valid, while a new size is noticed by paintEvent itself. The geometry is
  // kept at least 1 by 1.
  void BoundsChanged() override {
    if (!FWidget) return;
    const TkvControlBounds& B = Bounds();
    if (NeedsRedraw()) FWidget->MarkRedraw();
    ClearRedraw();
    FWidget->setGeometry(B.Left, B.Top, std::max(1, B.Width), std::max(1, B.Height));
    if (!FWidget->isVisible()) FWidget->show();
    FViewer->PostToPlugins(vnPageBoundsChanged, FWidget);
  }
  // The redraw has to be marked explicitly: a half turn leaves the widget's size unchanged, so the
  // size test in paintEvent would keep the old image.
  void RotationChanged() override {
    if (!FWidget) return;
    FWidget->FRotationAngle = RotationAngle();
    FWidget->MarkRedraw();
    FWidget->update();
  }

 private:
  TkvFixedLayoutDocumentViewer* FViewer;
  QPointer<TkvViewerPage> FWidget;
};

// The QImage constructor only wraps the bitmap's memory, so copy() is needed for the result to
// outlive B. The conversion to 24 bits makes the rows match Format_BGR888.
QImage ToImage(TBitmap& B) {
  if (B.GetPixelFormat() != pf24bit) B.SetPixelFormat(pf24bit);
  return QImage(B.ScanLine(0), B.GetWidth(), B.GetHeight(),
                static_cast<qsizetype>(B.BytesPerScanLine()), QImage::Format_BGR888)
      .copy();
}

}  // namespace

// ---------------------------------------------------------------- page widget

TkvViewerPage::TkvViewerPage(TkvFixedLayoutDocumentViewer* Viewer, int32_t Page)
    : QWidget(Viewer->viewport()), FViewer(Viewer), FConnectedPage(Page) {
  // Tells Qt not to erase the background first. This obliges paintEvent to cover the whole widget,
  // which it does with either the cached image or a white fill.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::OpenHandCursor);
}

void TkvViewerPage::paintEvent(QPaintEvent*) {
  // Notifications are queued, so plug-ins receive this one and the one at the end after the paint
  // has returned, in that order. They cannot draw into this painter.
  FViewer->PostToPlugins(vnBeforePagePaint, this);
  QPainter Painter(this);
  TkvBaseDocument* Doc = FViewer->Document();
  if (FRedraw || FBitmap.size() != size()) {
    // Cleared before drawing, so a page that fails to draw keeps its white image and is not tried
    // again on every paint.
    FRedraw = false;
    FBitmap = QImage();
    const int W = width(), H = height();
    if (Doc && W > 0 && H > 0) {
      TBitmap B(W, H, pf24bit);
      B.Canvas().Brush().SetColor(clWhite);
      B.Canvas().FillRect(TRect{0, 0, W, H});
      // The measurement unit belongs to the whole document, so the current one is saved and put
      // back after the catch block, which also covers a page that throws a std::exception.
      const TkvMeasurementUnit Unit = Doc->GetMeasurementUnit();
      Doc->SetMeasurementUnit(muPixels);
      try {
        if (auto* P = dynamic_cast<TkvBasePage*>(Doc->GetPage(FConnectedPage))) {
          // Pages draw at their own size in pixels; the canvas scales and turns that into
          // the widget.
          const TkvPageSize S = P->GetPageSize();
          // The page size is unrotated but the widget's is already turned, so on a quarter turn
          // the page's width runs along the widget's height. A 600 by 800 page in a 1200 by 900
          // widget gets SX = 900 / 600 = 1.5 and SY = 1200 / 800 = 1.5.
          const bool Quarter = IsQuarterTurn(FRotationAngle);
          const float SX = float(S.Width > 0 ? (Quarter ? H : W) / S.Width : 1);
          const float SY = float(S.Height > 0 ? (Quarter ? W : H) / S.Height : 1);
          TXForm X;
          // Negative angles share the case of the equal positive turn. In the 90 case x becomes W
          // - SY * y and y becomes SX * x, so with the sizes above the page's top left corner
          // lands at (1200, 0), the widget's top right, and its bottom left corner at (0, 0). The
          // translations bring the turned page back into the widget's area.
          switch (RotationDegrees(FRotationAngle)) {
            case 90:
            case -270:
              X = TXForm{0, SX, -SY, 0, float(W), 0};
              break;
            case 180:
            case -180:
              X = TXForm{-SX, 0, 0, -SY, float(W), float(H)};
              break;
            case 270:
            case -90:
              X = TXForm{0, -SX, SY, 0, 0, float(H)};
              break;
            default:
              X = TXForm{SX, 0, 0, SY, 0, 0};
              break;
          }
          // GDI accepts a world transform only in the advanced graphics mode, so this call has to
          // come first.
          B.Canvas().SetGraphicsMode(GM_ADVANCED);
          B.Canvas().SetWorldTransform(X);
          P->Draw(B.Canvas(), int32_t(S.Width), int32_t(S.Height), 96, 96, 0);
        }
      } catch (const std::exception&) {
        // A page that cannot be drawn stays white; the others still show.
      }
      Doc->SetMeasurementUnit(Unit);
      FBitmap = ToImage(B);
      ++FRenderCount;
    }
  }
  if (FBitmap.isNull())
    Painter.fillRect(rect(), Qt::white);
  else
    Painter.drawImage(0, 0, FBitmap);
  FViewer->PostToPlugins(vnAfterPagePaint, this);
}

// The viewer's handlers take viewport coordinates, so events over a page and over the bare
// background can share them.
void TkvViewerPage::wheelEvent(QWheelEvent* E) {
  FViewer->HandleWheel(E, mapTo(FViewer->viewport(), E->position().toPoint()));
}

void TkvViewerPage::mousePressEvent(QMouseEvent* E) {
  FViewer->HandleMousePress(E, mapTo(FViewer->viewport(), E->position().toPoint()));
}

void TkvViewerPage::mouseMoveEvent(QMouseEvent* E) {
  FViewer->HandleMouseMove(E, mapTo(FViewer->viewport(), E->position().toPoint()));
}

void TkvViewerPage::mouseReleaseEvent(QMouseEvent* E) { FViewer->HandleMouseRelease(E); }

// A Tab press that arrives here is dropped; its release is what plug-ins hear about, through
// PageKeyUp. Other keys are sent on to the viewer, whose keyPressEvent does the scrolling.
void TkvViewerPage::keyPressEvent(QKeyEvent* E) {
  if (E->key() == Qt::Key_Tab) return;
  QApplication::sendEvent(FViewer, E);
}

void TkvViewerPage::keyReleaseEvent(QKeyEvent* E) { FViewer->PageKeyUp(E, this); }

// ---------------------------------------------------------------- viewer

TkvFixedLayoutDocumentViewer::TkvFixedLayoutDocumentViewer(QWidget* Parent)
    : QAbstractScrollArea(Parent),
      FOwnPreferences(std::make_unique<TkvViewerPreferences>()),
      FPreferences(FOwnPreferences.get()) {
  resize(450, 300);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setAutoFillBackground(true);
  QPalette Pal = viewport()->palette();
  Pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
  viewport()->setPalette(Pal);
  // With this bar always shown, the viewport's width, and so the client width given to the page
  // manager, does not depend on the document's length.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  TkvPageManager& M = FPageManager;
  M.Rendering = FPreferences->Rendering;
  M.CreatePageControl = [this](int32_t Page) -> std::unique_ptr<TkvPageControl> {
    return std::make_unique<TPageControlHolder>(this, Page);
  };
  M.PostToPlugins = [this](TkvViewerNotification Code, TkvPageControl* C) {
    auto* H = dynamic_cast<TPageControlHolder*>(C);
    PostToPlugins(Code, H ? static_cast<QWidget*>(H->Widget()) : nullptr);
  };
  M.OnZoomChanged = [this] { RaiseZoomChanged(); };
  M.OnPageChanged = [this] {
    if (OnPageChanged) OnPageChanged(TkvPageChangedEventArgs{GetPageCount(), GetPageNumber()});
  };
  M.OnScrollStateChanged = [this] { SyncScrollBars(); };
  // repaint() paints at once, so each part of a smooth scroll becomes visible; update() would
  // merge them into one paint after control returns to the event loop.
  M.VertScrollBar.OnStep = [this] { viewport()->repaint(); };
  M.HorzScrollBar.OnStep = [this] { viewport()->repaint(); };
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int A) { BarAction(true, A); });
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
          [this](int A) { BarAction(false, A); });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int V) { BarMoved(true, V); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
          [this](int V) { BarMoved(false, V); });
  connect(verticalScrollBar(), &QScrollBar::sliderMoved, this, [this](int V) {
    FPageManager.VertScrollBar.ThumbTrack(V);
    ShowToolTip();
  });
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] { HideToolTip(); });
  FToolTip = new QLabel(this, Qt::ToolTip);
  FToolTip->setMargin(2);
  FToolTip->hide();
  FToolTipTimer.setSingleShot(true);
  FToolTipTimer.setInterval(3000);
  connect(&FToolTipTimer, &QTimer::timeout, this, [this] { HideToolTip(); });
  FPageManager.SetViewerSize(width(), height());
  FPageManager.SetClientSize(viewport()->width(), viewport()->height());
}

TkvFixedLayoutDocumentViewer::~TkvFixedLayoutDocumentViewer() {
  // The plug-ins hold plain pointers to the document and the viewer, so they go first.
  // Notifications that Deactivate raises then find an empty list.
  FPlugins.clear();
  FPageManager.Deactivate();
  FPageManager.OnScrollStateChanged = nullptr;
}

// P is not owned and must stay alive while it is set. Null returns to the viewer's own
// preferences.
void TkvFixedLayoutDocumentViewer::SetPreferences(TkvViewerPreferences* P) {
  FPreferences = P ? P : FOwnPreferences.get();
  FPageManager.Rendering = FPreferences->Rendering;
}

void TkvFixedLayoutDocumentViewer::SetScrollClock(TkvStepClock* C) {
  FPageManager.VertScrollBar.Clock = FPageManager.HorzScrollBar.Clock = C;
}

// Queues one call for each plug-in, so its reaction runs outside the paint or scroll that posted
// the notification. The plug-in is also the call's context object, so Qt discards the call if the
// plug-in is destroyed first.
void TkvFixedLayoutDocumentViewer::PostToPlugins(TkvViewerNotification Code, QWidget* Page,
                                                 int64_t Param) {
  for (auto& P : FPlugins) {
    QPointer<TkvmViewerPlugin> Target(P.get());
    QPointer<QWidget> Guarded(Page);
    // Kept apart from the guarded pointer to tell a notification sent without a page, which is
    // delivered, from one whose page has since been destroyed, which is dropped.
    const bool HadPage = Page != nullptr;
    QMetaObject::invokeMethod(
        P.get(),
        [Target, Guarded, HadPage, Code, Param] {
          // A page widget destroyed meanwhile is not handed on.
          if (!Target || (HadPage && !Guarded)) return;
          Target->Notify(Code, Guarded.data(), Param);
        },
        Qt::QueuedConnection);
  }
}

// ---------------------------------------------------------------- documents

void TkvFixedLayoutDocumentViewer::CreatePlugins() {
  FPlugins.clear();
  // Plug-ins serve PDF documents only; none is registered for the other classes. The
  // viewer library registers only its own plug-in classes.
  if (!FDocument) return;
  for (TkvmViewerPluginClass C : DocumentFramework().LookpViewerPlugins(*FDocument))
    if (TkvmViewerPlugin* P =
            static_cast<const TkvViewerPluginClass*>(C)->Create(FDocument.get(), this))
      AddPlugin(std::unique_ptr<TkvmViewerPlugin>(P));
}

void TkvFixedLayoutDocumentViewer::LoadFromFile(const std::string& FileName) {
  // The order matters: the page manager lets go of the old document while it still exists, and the
  // plug-ins, which hold a plain pointer to it, are destroyed before the document is.
  SetActive(false);
  CloseDocument();
  FPlugins.clear();
  FDocument.reset();
  TkvDocumentClass C = DocumentFramework().LookupDocument(FileName);
  // An unregistered format raises no error: the viewer stays inactive and has no document.
  if (!C) return;
  FDocument = C->Create();
  // OnNeedPassword is read when the document asks, not now, so a handler assigned later still
  // counts.
  FDocument->OnNeedPassword = [this](TkvBaseDocumentHandler* S, TkvNeedPasswordEventArgs& A) {
    if (OnNeedPassword) OnNeedPassword(S, A);
  };
  // If this throws, FDocument keeps the new object, but the viewer has no plug-ins and stays
  // inactive, so GetPageCount gives 1.
  FDocument->LoadFromFile(FileName, "");
  CreatePlugins();
  SetActive(true);
}

void TkvFixedLayoutDocumentViewer::LoadFromStream(TStream* Stream) {
  SetActive(false);
  CloseDocument();
  FPlugins.clear();
  FDocument.reset();
  TkvDocumentClass C = DocumentFramework().LookupDocument(Stream);
  if (!C) return;
  FDocument = C->Create();
  FDocument->OnNeedPassword = [this](TkvBaseDocumentHandler* S, TkvNeedPasswordEventArgs& A) {
    if (OnNeedPassword) OnNeedPassword(S, A);
  };
  // The lookup tells the format from the stream's leading bytes, so the position is put back
  // before the document reads it.
  Stream->SetPosition(0);
  FDocument->LoadFromStream(Stream, "", false);
  CreatePlugins();
  SetActive(true);
}

// Takes ownership of D. A null D empties the viewer: no plug-ins are created and SetActive(true)
// returns without effect.
void TkvFixedLayoutDocumentViewer::LoadFromDocumentObject(std::unique_ptr<TkvBaseDocument> D) {
  SetActive(false);
  CloseDocument();
  FPlugins.clear();
  FDocument = std::move(D);
  CreatePlugins();
  SetActive(true);
}

// Only notifies the plug-ins. The document and its pages stay until a load replaces them or the
// viewer is destroyed.
void TkvFixedLayoutDocumentViewer::CloseDocument() { PostToPlugins(vnDocumentClosed, nullptr); }

void TkvFixedLayoutDocumentViewer::SetActive(bool Value) {
  if (Value == FActive) return;
  // A missing document or one without pages leaves the viewer inactive without an error.
  if (Value && (!FDocument || FDocument->GetPageCount() <= 0)) return;
  FActive = Value;
  if (Value) {
    // The sizes are refreshed before Activate so the pages are laid out for the present window.
    // Passing the manager's own zoom type keeps the one chosen before the load.
    FPageManager.SetViewerSize(width(), height());
    FPageManager.SetClientSize(viewport()->width(), viewport()->height());
    FPageManager.Activate(FDocument.get(), FPageManager.ZoomType());
  } else {
    FPageManager.Deactivate();
  }
  viewport()->update();
}

bool TkvFixedLayoutDocumentViewer::SaveToFile(const std::string& FileName) {
  if (!FDocument) return false;
  FDocument->SaveToFile(FileName);
  return true;
}

int32_t TkvFixedLayoutDocumentViewer::GetPageCount() const {
  return FDocument && FActive ? const_cast<TkvBaseDocument*>(FDocument.get())->GetPageCount() : 1;
}

void TkvFixedLayoutDocumentViewer::SetPageNumber(int32_t Value) { GoToPage(Value, 0, 0); }

void TkvFixedLayoutDocumentViewer::GoToPage(int32_t Page, int32_t ATop, int32_t ALeft) {
  FPageManager.GoToPage(Page, ATop, ALeft);
}

void TkvFixedLayoutDocumentViewer::GotoHScrollPos(int32_t Position) {
  FPageManager.HorzScrollBar.SetPosition(Position);
  // ScrollViewer takes a vertical position, so a horizontal move passes the current one unchanged
  // to have the pages placed anew.
  FPageManager.ScrollViewer(FPageManager.VertScrollBar.Position(), 2);
}

void TkvFixedLayoutDocumentViewer::GotoVScrollPos(int32_t Position) {
  FPageManager.VertScrollBar.SetPosition(Position);
  FPageManager.ScrollViewer(FPageManager.VertScrollBar.Position(), 2);
}

void TkvFixedLayoutDocumentViewer::SetVScrollPos(int32_t Value) {
  FPageManager.ScrollViewer(Value, 2);
}

// ---------------------------------------------------------------- zoom

int32_t TkvFixedLayoutDocumentViewer::GetZoomPercent() {
  // Halves round to the even neighbour: 112.5 gives 112 and 113.5 gives 114.
  return int32_t(RoundHalfEven(FPageManager.Zoom()));
}

double TkvFixedLayoutDocumentViewer::GetZoomPercentForZoomMode(TkvZoomMode Mode) const {
  return FPageManager.StandardZoomValue(Mode);
}

bool TkvFixedLayoutDocumentViewer::ZoomIn(int32_t Step) {
  bool Any = false;
  // The step is called before Any is tested; the other way round, || would skip the remaining
  // steps after the first success. A Step below 1 counts as one, and the result is true if at
  // least one step succeeded.
  for (int32_t I = 0; I < std::max(1, Step); ++I) Any = FPageManager.ZoomInStep() || Any;
  return Any;
}

bool TkvFixedLayoutDocumentViewer::ZoomOut(int32_t Step) {
  bool Any = false;
  for (int32_t I = 0; I < std::max(1, Step); ++I) Any = FPageManager.ZoomOutStep() || Any;
  return Any;
}

void TkvFixedLayoutDocumentViewer::ZoomInRect(const TRect& R) {
  // The factor is the viewer's width over the rectangle's, rounded to a whole number: 900 over 300
  // gives 3, so 300 percent before clamping. An empty rectangle counts as 1 wide.
  const int32_t F = int32_t(RoundHalfEven(double(width()) / (R.Width() > 0 ? R.Width() : 1)));
  FPageManager.SetZoom(std::max(kMinZoom, std::min(kMaxZoom, F * 100.0)));
  GoToPage(GetPageNumber(), R.Top, R.Left);
}

void TkvFixedLayoutDocumentViewer::ZoomOutRect(const TRect& R) {
  // The same factor is multiplied by 10 here, so 900 over 300 gives 30 percent before clamping. A
  // factor that rounds to 0 ends at kMinZoom.
  const int32_t F = int32_t(RoundHalfEven(double(width()) / (R.Width() > 0 ? R.Width() : 1)));
  FPageManager.SetZoom(std::max(kMinZoom, std::min(kMaxZoom, F * 10.0)));
  GoToPage(GetPageNumber(), R.Top, R.Left);
}

void TkvFixedLayoutDocumentViewer::SetBorderWidth(int32_t Value) {
  if (Value == FPageManager.BorderWidth) return;
  FPageManager.BorderWidth = Value;
  FPageManager.Relayout();
}

void TkvFixedLayoutDocumentViewer::RaiseZoomChanged() {
  if (OnZoomChanged) OnZoomChanged();
}

// ---------------------------------------------------------------- scroll bars

void TkvFixedLayoutDocumentViewer::SyncScrollBars() {
  if (FSyncing) return;
  FSyncing = true;
  const TControlScrollBar& V = FPageManager.VertScrollBar;
  const TControlScrollBar& H = FPageManager.HorzScrollBar;
  verticalScrollBar()->setRange(0, V.CalcRange());
  verticalScrollBar()->setPageStep(std::max(1, V.VisibleExtent()));
  verticalScrollBar()->setSingleStep(std::max(1, V.Increment()));
  verticalScrollBar()->setValue(V.Position());
  horizontalScrollBar()->setRange(0, H.CalcRange());
  horizontalScrollBar()->setPageStep(std::max(1, H.VisibleExtent()));
  horizontalScrollBar()->setSingleStep(std::max(1, H.Increment()));
  horizontalScrollBar()->setValue(H.Position());
  FSyncing = false;
}

// Qt emits actionTriggered after moving the slider position but before changing the value, so
// setting the slider back here cancels its own jump. Thumb drags and other actions leave through
// the default case and are handled by BarMoved.
void TkvFixedLayoutDocumentViewer::BarAction(bool Vertical, int Action) {
  TControlScrollBar& B = Vertical ? FPageManager.VertScrollBar : FPageManager.HorzScrollBar;
  QScrollBar* Q = Vertical ? verticalScrollBar() : horizontalScrollBar();
  int Dir = 0;
  bool Line = true;
  switch (Action) {
    case QAbstractSlider::SliderSingleStepAdd:
      Dir = 1;
      break;
    case QAbstractSlider::SliderSingleStepSub:
      Dir = -1;
      break;
    case QAbstractSlider::SliderPageStepAdd:
      Dir = 1, Line = false;
      break;
    case QAbstractSlider::SliderPageStepSub:
      Dir = -1, Line = false;
      break;
    default:
      return;
  }
  // The manager's steps (smooth, in parts) replace Qt's single jump.
  Q->setSliderPosition(B.Position());
  const int32_t Before = B.Position();
  // For the length of this step the callback also moves the pages, so each part of a smooth scroll
  // shows them in place. The plain repaint callback is restored afterwards.
  B.OnStep = [this] {
    FPageManager.ScrollViewer(FPageManager.VertScrollBar.Position(), 2);
    viewport()->repaint();
  };
  if (Line)
    B.LineStep(Dir);
  else
    B.PageStep(Dir);
  B.OnStep = [this] { viewport()->repaint(); };
  FPageManager.ScrollViewer(FPageManager.VertScrollBar.Position(), 2);
  // No notification goes out when the bar did not move, for example at the end of its range.
  if (Vertical && B.Position() != Before) PostToPlugins(vnVerticalScroll, nullptr);
}

void TkvFixedLayoutDocumentViewer::BarMoved(bool Vertical, int Value) {
  // Changes made by SyncScrollBars and values the manager already has are ignored, which keeps the
  // two sets of bars from driving each other.
  if (FSyncing) return;
  TControlScrollBar& B = Vertical ? FPageManager.VertScrollBar : FPageManager.HorzScrollBar;
  if (Value == B.Position()) return;
  B.SetPosition(Value);
  if (Vertical) PostToPlugins(vnVerticalScroll, nullptr);
  FPageManager.ScrollViewer(FPageManager.VertScrollBar.Position(), 2);
  viewport()->update();
}

QString TkvFixedLayoutDocumentViewer::GetScrollHintText() const {
  // Uses the tracking position that ThumbTrack records during a drag, so the hint names the page
  // at the thumb.
  return QStringLiteral("Page: ") +
         QString::number(FPageManager.PageAtPosition(FPageManager.VertScrollBar.TrackingPos()));
}

void TkvFixedLayoutDocumentViewer::ShowToolTip() {
  FToolTip->setText(GetScrollHintText());
  FToolTip->setMaximumWidth(100);
  FToolTip->adjustSize();
  const QPoint RightTop = viewport()->mapToGlobal(QPoint(viewport()->width(), 0));
  FToolTip->move(RightTop.x() - FToolTip->width(), QCursor::pos().y());
  FToolTip->show();
  // Each thumb movement restarts the three seconds, so the hint stays while the drag goes on;
  // releasing the slider hides it at once.
  FToolTipTimer.start();
}

void TkvFixedLayoutDocumentViewer::HideToolTip() {
  FToolTipTimer.stop();
  FToolTip->hide();
}

// ---------------------------------------------------------------- events

void TkvFixedLayoutDocumentViewer::resizeEvent(QResizeEvent* E) {
  QAbstractScrollArea::resizeEvent(E);
  FPageManager.Resized(width(), height(), viewport()->width(), viewport()->height());
  viewport()->update();
}

// Covers only the pages the manager has cached, not the whole document. The pointers are not owned
// and should not be kept, since the manager may drop a page on a later scroll.
std::vector<TkvViewerPage*> TkvFixedLayoutDocumentViewer::PageWidgets() const {
  std::vector<TkvViewerPage*> R;
  for (auto& C : FPageManager.CachedPages())
    if (auto* H = dynamic_cast<TPageControlHolder*>(C.get()); H && H->Widget())
      R.push_back(H->Widget());
  return R;
}

void TkvFixedLayoutDocumentViewer::HandleWheel(QWheelEvent* E, QPoint Pos) {
  E->accept();
  const int Delta = E->angleDelta().y();
  // A purely horizontal wheel movement has no vertical delta; it is accepted but scrolls nothing.
  if (Delta == 0) return;
  TkvPageManager& M = FPageManager;
  if ((E->modifiers() & Qt::ControlModifier) && !M.SizingLocked()) {
    const int32_t Page = M.CurrentPage();
    // The page point under the mouse stays under it.
    auto ControlPos = [&](TkvPageControl* C) {
      return C ? QPoint(C->Bounds().Left, C->Bounds().Top) : QPoint();
    };
    const QPoint Origin = ControlPos(M.ControlOf(Page));
    const TPoint PagePt = M.DisplayToPage(TPoint{Pos.x() - Origin.x(), Pos.y() - Origin.y()}, Page);
    if (Delta > 0)
      M.ZoomInStep();
    else
      M.ZoomOutStep();
    // The control is looked up again because zooming may have moved or replaced it. Example:
    // origin (10, 20) and mouse (110, 220) give the offset (100, 200). If the zoom doubles and the
    // origin stays, the point now lies at (210, 420), so the bars advance by 100 and 200 and it
    // returns under the mouse.
    const QPoint O2 = ControlPos(M.ControlOf(Page));
    const TPoint D = M.PageToDisplay(PagePt, Page);
    const int DX = O2.x() + D.X - Pos.x(), DY = O2.y() + D.Y - Pos.y();
    M.HorzScrollBar.SetPosition(M.HorzScrollBar.Position() + DX);
    M.VertScrollBar.SetPosition(M.VertScrollBar.Position() + DY);
    M.ScrollViewer(M.VertScrollBar.Position(), 2);
  } else {
    // Turning the wheel up gives a positive delta and a smaller position: a usual notch of 120
    // moves the view up by 120.
    M.VertScrollBar.SetPosition(M.VertScrollBar.Position() - Delta);
    M.ScrollViewer(M.VertScrollBar.Position(), 2);
  }
  viewport()->update();
}

void TkvFixedLayoutDocumentViewer::HandleMousePress(QMouseEvent* E, QPoint Pos) {
  if (E->button() == Qt::LeftButton || E->button() == Qt::MiddleButton) {
    FDragging = true;
    // FMouseOrigin is the base for the scroll distance and FMouseDest the base for the movement
    // threshold in HandleMouseMove.
    FMouseOrigin = FMouseDest = Pos;
    viewport()->setCursor(Qt::ClosedHandCursor);
  }
}

void TkvFixedLayoutDocumentViewer::HandleMouseMove(QMouseEvent* E, QPoint Pos) {
  if (!FDragging || !(E->buttons() & (Qt::LeftButton | Qt::MiddleButton))) {
    FMouseOrigin = Pos;
    return;
  }
  TkvPageManager& M = FPageManager;
  const int DY = FMouseOrigin.y() - Pos.y(), DX = FMouseOrigin.x() - Pos.x();
  // Movements of up to two pixels wait and are not lost, since both points stay put until the
  // threshold is passed. Pressed at y = 100, a move to 102 does nothing; at 103, DY is -3 and the
  // position drops by 3, so the page follows the hand down.
  if (std::abs(Pos.y() - FMouseDest.y()) > 2 || std::abs(Pos.x() - FMouseDest.x()) > 2) {
    // The page moves with the hand: positions are taken relative to the viewport, which
    // does not move, so the origin follows what was scrolled.
    M.VertScrollBar.SetPosition(M.VertScrollBar.Position() + DY);
    M.HorzScrollBar.SetPosition(M.HorzScrollBar.Position() + DX);
    M.ScrollViewer(M.VertScrollBar.Position(), 2);
    FMouseOrigin = Pos;
    FMouseDest = Pos;
    viewport()->update();
  }
}

void TkvFixedLayoutDocumentViewer::HandleMouseRelease(QMouseEvent*) {
  FDragging = false;
  viewport()->setCursor(Qt::OpenHandCursor);
}

void TkvFixedLayoutDocumentViewer::PageKeyUp(QKeyEvent* E, TkvViewerPage* Page) {
  // Auto-repeat releases are skipped, so holding Tab down gives one notification when it is let
  // go.
  if (E->key() == Qt::Key_Tab && !E->isAutoRepeat()) PostToPlugins(vnTabReleased, Page);
}

void TkvFixedLayoutDocumentViewer::wheelEvent(QWheelEvent* E) {
  HandleWheel(E, E->position().toPoint());
}

void TkvFixedLayoutDocumentViewer::mousePressEvent(QMouseEvent* E) {
  HandleMousePress(E, viewport()->mapFrom(this, E->position().toPoint()));
}

void TkvFixedLayoutDocumentViewer::mouseMoveEvent(QMouseEvent* E) {
  HandleMouseMove(E, viewport()->mapFrom(this, E->position().toPoint()));
}

void TkvFixedLayoutDocumentViewer::mouseReleaseEvent(QMouseEvent* E) { HandleMouseRelease(E); }

void TkvFixedLayoutDocumentViewer::keyPressEvent(QKeyEvent* E) {
  TkvPageManager& M = FPageManager;
  switch (E->key()) {
    case Qt::Key_Down:
      M.VertScrollBar.LineStep(1);
      break;
    case Qt::Key_Up:
      M.VertScrollBar.LineStep(-1);
      break;
    case Qt::Key_PageDown:
      M.VertScrollBar.PageStep(1);
      break;
    case Qt::Key_PageUp:
      M.VertScrollBar.PageStep(-1);
      break;
    case Qt::Key_Home:
      FirstPage();
      return;
    case Qt::Key_End:
      LastPage();
      return;
    default:
      QAbstractScrollArea::keyPressEvent(E);
      return;
  }
  // The line and page steps above change only the manager's bar and repaint; this call moves the
  // pages to the new position. Home and End return earlier because they navigate by page.
  M.ScrollViewer(M.VertScrollBar.Position(), 2);
  viewport()->update();
}

// ---------------------------------------------------------------- registration

void RegisterDocumentViewers(TkvStaveloFramework& R) {
  static const char* const kExtensions[] = {
      ".pdf", ".bmp", ".ico", ".wmf", ".emf", ".jpg", ".xps", ".jpe",  ".jpeg", ".tiff",
      ".tif", ".fax", ".scr", ".pbm", ".gif", ".cur", ".png", ".docx", "*"};
  for (const char* E : kExtensions) {
    // The try block sits inside the loop so that an extension already present does not stop the
    // remaining ones from being registered.
    try {
      R.RegisterViewer(E, &kFixedLayoutViewerClass);
    } catch (const EDuplicateKey&) {
      // Registered by an earlier start-up: the same class.
    }
  }
  RegisterAnnotPlugin(R);
  RegisterFormPlugin(R);
  RegisterNavigationPanePages(R);
}

void EnsureDocumentViewersRegistered() {
  static std::once_flag Once;
  // call_once lets several viewers, even on different threads, ask for the registration and has it
  // done once. If it throws, the next caller tries again.
  std::call_once(Once, [] { RegisterDocumentViewers(DocumentFramework()); });
}

}  // namespace vellumo::kvconv
