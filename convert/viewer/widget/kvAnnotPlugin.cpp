/*
 * Lays a widget over each annotation of a PDF page that can have one, so the user can hover over
 * it, drag it, resize it, open it or reply to it. The plug-in makes the widgets when a page
 * control is announced, moves them on zoom and scroll notices, and writes a finished drag back
 * into the annotation's rectangle. Two rotations lie between the file's points and the screen, the
 * page's own and the view's, and the way back undoes them in the opposite order. Changes end in a
 * notice posted to the viewer's plug-ins.
 */
#include "convert/viewer/widget/kvAnnotPlugin.h"

#include <QAction>
#include <QDate>
#include <QDesktopServices>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTextEdit>
#include <QTime>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvPdfPluginFactory.h"
#include "pdf/components/viewer/widget/kvAppearancePicture.h"
#include "pdf/components/kvPDDocRender.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/util/PDDate.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotAppearance.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/render/raster/PDImageDev.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo::kvconv {

namespace {

// Registered by its address, so it is a constant of the file that lives for the whole run.
const TkvViewerPluginClass kAnnotPluginClass{{"TkvmPDFAnotViewerPlugin"},
                                             &CreatePdfViewerPlugin<TkvmPDFAnotViewerPlugin>};

// Relies on the enum order: the text markup kinds must stay together between these two values.
bool IsTextMarkup(TkvPDAnnotType T) { return T >= annotHighlight && T <= annotStrikeOut; }

}  // namespace

double AppearanceOpacity(TkvPDAnnot* A) {
  return A && A->GetAnnotType() == annotHighlight ? 100.0 / 255 : 1.0;
}

namespace {

// An annotation that gets a widget: a dictionary of type "Annot" with a "Rect" array, not a
// link, pop-up or form field, and not a reply (replies are listed on the comments page).
bool GetsWidget(TkvPDAnnot* A) {
  if (!A) return false;
  const TkvPDAnnotType T = A->GetAnnotType();
  if (T == annotLink || T == annotPopup || T == annotWidget) return false;
  TkvPDDictionary* D = A->GetDict();
  if (!D || !A->IsValid()) return false;
  const TkvPDBaseObject* Rect = D->LookUp("Rect");
  return Rect && Rect->IsArray() && !D->LookUp("IRT");
}

}  // namespace

TkvmPDFPage* DocumentPage(TkvBaseDocument* Doc, TkvViewerPage* Page) {
  // A document of another kind gives null here, and the callers then leave the page alone.
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(Doc);
  return Pdf && Page ? dynamic_cast<TkvmPDFPage*>(Pdf->GetPage(Page->ConnectedPage())) : nullptr;
}

// ---- note window

TkvPopupWindow::TkvPopupWindow(TkvmViewerAnnotWidget* AOwner, QWidget* Parent) : QFrame(Parent) {
  Q_UNUSED(AOwner);
  resize(210, 120);
  setAutoFillBackground(true);
  setStyleSheet("TkvPopupWindow{background:#808080;}");
  auto* Inner = new QFrame(this);
  Inner->setGeometry(1, 1, 208, 118);
  Inner->setAutoFillBackground(true);
  Inner->setStyleSheet("background:#FFFFE1;");
  auto* Bar = new QFrame(Inner);
  Bar->setGeometry(0, 0, 208, 40);
  Bar->setStyleSheet("background:#FFFF00;");
  FTitle = new QLabel(Bar);
  FTitle->move(4, 10 - 8);
  FDate = new QLabel(Bar);
  FDate->move(4, 30 - 8);
  QFont Bold = FTitle->font();
  Bold.setBold(true);
  FTitle->setFont(Bold);
  FDate->setFont(Bold);
  // Labels pass the mouse to the window, which is dragged by them.
  FTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
  FDate->setAttribute(Qt::WA_TransparentForMouseEvents);
  Bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* Close = new QToolButton(Inner);
  Close->setText("_");
  Close->setAutoRaise(true);
  Close->setGeometry(208 - 25, 0, 25, 25);
  QObject::connect(Close, &QToolButton::clicked, this, [this] { hide(); });
  auto* Line = new QFrame(Inner);
  Line->setGeometry(0, 39, 208, 1);
  Line->setStyleSheet("background:#808080;");
  FNotes = new QTextEdit(Inner);
  FNotes->setGeometry(0, 40, 208, 78);
  FNotes->setAcceptRichText(false);
  FNotes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FNotes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QObject::connect(FNotes, &QTextEdit::textChanged, this, [this] { NotesChanged(); });
}

void TkvPopupWindow::ShowFor(TkvPDAnnot* Annot) {
  FAnnot = Annot;
  setVisible(true);
  raise();
  FTitle->setText(QString::fromStdString(Annot->GetTitle()));  // /T: the author
  FTitle->adjustSize();
  if (TkvPDDate* D = Annot->GetDate(); D && D->GetYear() != 0) {
    const QLocale Locale = QLocale::system();
    FDate->setText(
        Locale.toString(QDate(D->GetYear(), D->GetMonth(), D->GetDay()), QLocale::ShortFormat) +
        " " +
        Locale.toString(QTime(D->GetHour(), D->GetMinutes(), D->GetSeconds()),
                        QLocale::LongFormat));
  } else {
    FDate->clear();  // no date, or none that is a calendar date
  }
  FDate->adjustSize();
  // setPlainText raises textChanged, and without the lock NotesChanged would take the fill for
  // typing and write it back.
  FLockFill = true;
  FNotes->setPlainText(QString::fromStdString(Annot->GetContents()));
  FLockFill = false;
  FNotes->setFocus();
}

void TkvPopupWindow::NotesChanged() {
  if (FLockFill || !FAnnot || !FPlugin || FPlugin->LockMessageProcessing()) return;
  // The notice posted below comes back to Refresh. This flag makes it skip the refill, which would
  // put the text cursor back at the start while the user types.
  FLockContentChange = true;
  FAnnot->SetContents(FNotes->toPlainText().toStdString());
  FPlugin->NotifyViewer();
}

void TkvPopupWindow::Refresh() {
  if (!FLockContentChange && FAnnot) {
    FLockFill = true;
    FNotes->setPlainText(QString::fromStdString(FAnnot->GetContents()));
    FLockFill = false;
  }
  // Cleared in either case: the flag covers one notice, and a later change from elsewhere fills
  // the text again.
  FLockContentChange = false;
}

void TkvPopupWindow::mousePressEvent(QMouseEvent* E) {
  FMouseDown = true;
  // Global coordinates, because the window moves under the mouse and local ones would shift with
  // it.
  FDeltaPoint = E->globalPosition().toPoint();
}

void TkvPopupWindow::mouseMoveEvent(QMouseEvent* E) {
  if (!FMouseDown) return;
  const QPoint Now = E->globalPosition().toPoint();
  if (E->modifiers() & Qt::ShiftModifier) {
    const QPoint In = E->position().toPoint();
    // The lower right corner follows the mouse. A coordinate of 21 or less leaves that side as it
    // is, so the window cannot be shrunk away.
    resize(In.x() > 21 ? In.x() : width(), In.y() > 21 ? In.y() : height());
  } else {
    move(pos() + Now - FDeltaPoint);
    FDeltaPoint = Now;
  }
}

void TkvPopupWindow::mouseReleaseEvent(QMouseEvent*) { FMouseDown = false; }

// ---- annotation widget

TkvmViewerAnnotWidget::TkvmViewerAnnotWidget(TkvmPDFAnotViewerPlugin* Plugin, TkvViewerPage* Page,
                                             TkvPDAnnot* Annot)
    : QWidget(Page), FPlugin(Plugin), FAnnotObj(Annot), FPage(Page) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(false);
  // The permission is read once, when the widget is made, but Reply tests it again.
  if (Plugin->CommentingAllowed()) {
    setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
      QMenu Menu(this);
      QAction* ReplyItem = Menu.addAction("Reply");
      if (Menu.exec(mapToGlobal(At)) != ReplyItem) return;
      bool Ok = false;
      const QString Text = QInputDialog::getText(this, "Reply", "Please type the reply",
                                                 QLineEdit::Normal, QString(), &Ok);
      FPlugin->Reply(FPage, FAnnotObj, Ok ? Text.toStdString() : std::string());
    });
  }
}

bool TkvmViewerAnnotWidget::OpensPopup() const {
  const TkvPDAnnotType T = FAnnotObj->GetAnnotType();
  return !IsTextMarkup(T) && T != annotLink && T != annotFreeText && T != annotFileAttachment;
}

// True when the page's own drawing already shows the annotation. The widget then paints no
// picture, as a second, half transparent highlight on top would darken the first. The hidden flag
// wins over the print flag.
bool TkvmViewerAnnotWidget::PageShowsAppearance() const {
  TkvPDAnnotFlags F = FAnnotObj->GetFlags();
  return F.Has(afPrint) && !F.Has(afHidden);
}

const QImage& TkvmViewerAnnotWidget::Appearance() {
  if (!FAppearanceDrawn) {
    // Set whatever the result, so an annotation that yields no picture is not tried again at every
    // paint.
    FAppearanceDrawn = true;
    FAppearance = AnnotAppearancePicture(FAnnotObj, 2 * 96.0);
  }
  return FAppearance;
}

// The page's own drawing carries the annotations that print; the widget paints the
// appearance of the others (a note that does not print is seen only here), stretched over
// its area and turned with the view, a highlight at 100/255 so the text below shows. A
// hidden or screen-hidden annotation paints nothing. The hover frame goes on top.
void TkvmViewerAnnotWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
  TkvPDAnnotFlags F = FAnnotObj->GetFlags();
  if (!PageShowsAppearance() && !F.Has(afHidden) && !F.Has(afNoView) && width() > 1 &&
      height() > 1) {
    if (const QImage& I = Appearance(); !I.isNull()) {
      // Turned as the page shows itself, then as the view turns the page.
      const int32_t View =
          FPlugin->Viewer() ? RotationDegrees(FPlugin->Viewer()->RotationAngle()) : 0;
      // Brings the sum into 0 to 359. A page turn of 270 and a view turn of 180 make 90, and a
      // view turn of -90 on an unturned page makes 270; the second step is needed because % keeps
      // the sign.
      const int32_t Turn =
          ((PageTurn(FPlugin->Viewer() ? DocumentPage(FPlugin->Viewer()->Document(), FPage) : nullptr) + View) % 360 + 360) % 360;
      P.setRenderHint(QPainter::SmoothPixmapTransform);
      P.setOpacity(AppearanceOpacity(FAnnotObj));
      P.drawImage(rect(), Turn ? I.transformed(QTransform().rotate(Turn)) : I);
      P.setOpacity(1);
    }
  }
  if (!FFramed) return;
  P.setPen(QPen(QColor(0xA6, 0xCA, 0xF0), 1, Qt::DotLine));
  // A one pixel pen draws its right and bottom lines just outside the given size, so the frame is
  // made one pixel smaller to stay visible.
  P.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TkvmViewerAnnotWidget::enterEvent(QEnterEvent*) {
  FFramed = true;
  update();
}

void TkvmViewerAnnotWidget::leaveEvent(QEvent*) {
  if (FMouseDown) EndDrag();
  FFramed = false;
  update();
}

void TkvmViewerAnnotWidget::mousePressEvent(QMouseEvent* E) {
  // Text markup never starts a drag: FMouseDown stays false, and the move and release handlers
  // then change nothing.
  if (E->button() != Qt::LeftButton || IsTextMarkup(FAnnotObj->GetAnnotType())) return;
  FMouseDown = true;
  FMoved = false;
  FDeltaPoint = E->globalPosition().toPoint();
}

void TkvmViewerAnnotWidget::mouseMoveEvent(QMouseEvent* E) {
  if (!FMouseDown) return;
  const QPoint Now = E->globalPosition().toPoint();
  if (E->modifiers() & Qt::ShiftModifier) {
    setCursor(Qt::SizeFDiagCursor);
    const QPoint In = E->position().toPoint();
    resize(In.x() > 20 ? In.x() : width(), In.y() > 20 ? In.y() : height());
  } else {
    setCursor(Qt::SizeAllCursor);
    move(pos() + Now - FDeltaPoint);
    FDeltaPoint = Now;
  }
  // Set for a resize as well as a move, so that the release stores the new bounds in both cases.
  FMoved = true;
}

void TkvmViewerAnnotWidget::mouseReleaseEvent(QMouseEvent* E) {
  // Read before EndDrag, which clears both flags. A press and release without movement counts as a
  // click and may open the note window.
  const bool Dragged = FMouseDown && FMoved;
  if (FMouseDown) EndDrag();
  if (Dragged) {
    FPlugin->StoreBounds(this);
  } else if (E->button() == Qt::LeftButton && OpensPopup()) {
    FDeltaPoint = E->globalPosition().toPoint();
    ShowPopup();
  }
}

void TkvmViewerAnnotWidget::mouseDoubleClickEvent(QMouseEvent*) {
  MouseDblClick();
  if (FMouseDown) EndDrag();
}

void TkvmViewerAnnotWidget::EndDrag() {
  FMouseDown = false;
  FMoved = false;
  setCursor(Qt::PointingHandCursor);
}

void TkvmViewerAnnotWidget::ShowPopup() {
  // The window is made at the first click and used again later. It goes 25 pixels below and to the
  // right of the widget, or nearer when it would leave the page. For a widget at (100, 200) of 40
  // by 20 the place is (145, 245); on a page 300 high the window of 120 does not fit, and the top
  // becomes 205.
  if (!FPopup) {
    FPopup = new TkvPopupWindow(this, FPage);
    int Top = y() + height() + 25;
    int Left = int(std::lround(width() / 2.0 + x() + 25));
    if (Top + FPopup->height() > FPage->height()) Top = y() - height() + 25;
    if (Left + FPopup->width() > FPage->width()) Left = int(std::lround(x() - width() / 2.0 + 25));
    FPopup->move(Left, Top);
    // The window is the widget's: it goes with it.
    QObject::connect(this, &QObject::destroyed, FPopup, &QObject::deleteLater);
  }
  // One note window shows at a time. The other is only hidden and comes back with its own widget.
  if (TkvPopupWindow* Current = FPlugin->CurrentPopup(); Current && Current != FPopup)
    Current->hide();
  FPopup->FPlugin = FPlugin;
  FPopup->ShowFor(FAnnotObj);
  FPlugin->SetCurrentPopup(FPopup);
}

void TkvmFileAttachmentAnnotWidget::MouseDblClick() { FPlugin->OpenAttachment(FAnnotObj); }

// ---- plug-in

TkvmPDFAnotViewerPlugin::TkvmPDFAnotViewerPlugin(TkvBaseDocument* ADocument,
                                                 TkvFixedLayoutDocumentViewer* AViewer)
    : TkvmViewerPlugin(ADocument, AViewer) {
  // Opening is split into a question and a launch, and OpenAttachment calls the second only when
  // the first returns true.
  OnConfirmOpen = [this](const std::string& Path) {
    QWidget* Parent = FViewer;
    return QMessageBox::question(Parent, "Open attachment",
                                 "Open the attached file \"" + QString::fromStdString(Path) +
                                     "\" with the program your system uses for its type?") ==
           QMessageBox::Yes;
  };
  OnOpen = [](const std::string& Path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Path)));
  };
}

TkvmPDFAnotViewerPlugin::~TkvmPDFAnotViewerPlugin() {
  for (auto& W : FControls) delete W.data();  // QPointer: those already gone are null
  // Only the folder made by AttachmentFolder is removed. One given through FAttachmentFolder
  // stays, with the files saved in it.
  if (!FPrivateFolder.empty()) {
    std::error_code E;
    // The form with an error code, so that a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(FPrivateFolder, E);
  }
}

bool TkvmPDFAnotViewerPlugin::CommentingAllowed() const {
  return FViewer && FViewer->Preferences().AllowedOperations.Contains(voCommenting);
}

void TkvmPDFAnotViewerPlugin::Notify(TkvViewerNotification Code, QWidget* Page, int64_t) {
  switch (Code) {
    case vnPageCreated:
      if (auto* P = dynamic_cast<TkvViewerPage*>(Page)) CreateWidgets(P);
      break;
    case vnZoomChanged:
    case vnVerticalScroll:
      Reposition();
      break;
    case vnAnnotationsChanged:
      // NotesChanged and NotifyViewer both do nothing while this is set, so handling one notice
      // cannot post the next.
      FLockMessageProcessing = true;
      if (FCurrentPopup) FCurrentPopup->Refresh();
      FLockMessageProcessing = false;
      break;
    default:
      break;
  }
}

void TkvmPDFAnotViewerPlugin::CreateWidgets(TkvViewerPage* P) {
  // This method runs again for the same page after AddNote. The set keeps the menu from being
  // connected twice, which would show it twice for one click.
  if (CommentingAllowed() && FMenuAdded.insert(P).second) {
    // The entry has to go with the page control, as a later one may get the same address and would
    // then have no menu.
    QObject::connect(P, &QObject::destroyed, this, [this](QObject* O) { FMenuAdded.erase(O); });
    P->setContextMenuPolicy(Qt::CustomContextMenu);
    // Menu.exec runs an event loop of its own, in which the page control may be destroyed, so the
    // pointer is tested again after it.
    QPointer<TkvViewerPage> Guarded(P);
    QObject::connect(P, &QWidget::customContextMenuRequested, this,
                     [this, Guarded](const QPoint& At) {
                       if (!Guarded) return;
                       QMenu Menu(Guarded);
                       QAction* Add = Menu.addAction("Add a note");
                       if (Menu.exec(Guarded->mapToGlobal(At)) == Add && Guarded)
                         AddNote(Guarded, At);
                     });
  }
  TkvmPDFPage* PdfPage = DocumentPage(FDocument, P);
  if (!PdfPage) return;
  const std::vector<TkvPDAnnot*> Annots = PdfPage->GetAnnots();
  if (Annots.empty()) return;
  FCurrentPopup = nullptr;
  // Forget the widgets of page controls already destroyed.
  FControls.erase(std::remove_if(FControls.begin(), FControls.end(), [](auto& W) { return !W; }),
                  FControls.end());
  for (TkvPDAnnot* A : Annots) {
    // An annotation that already has a widget keeps it, so a second call for a page adds only what
    // is new.
    auto Known = FAnnotsMap.find(A);
    if (Known != FAnnotsMap.end() && Known->second) continue;
    if (!GetsWidget(A)) continue;
    TkvmViewerAnnotWidget* W = A->GetAnnotType() == annotFileAttachment
                                   ? new TkvmFileAttachmentAnnotWidget(this, P, A)
                                   : new TkvmViewerAnnotWidget(this, P, A);
    W->setGeometry(AnnotBounds(P, A));
    W->show();
    FControls.emplace_back(W);
    FAnnotsMap[A] = W;
  }
}

int32_t PageTurn(TkvmPDFPage* Page) {
  TkvPDPage* P = Page ? Page->ParsedPage() : nullptr;
  if (!P) return 0;
  // Negative and large values are brought into 0 to 359, so -90 becomes 270. A value that is no
  // multiple of 90 counts as no turn.
  const int32_t R = ((P->GetRotate() % 360) + 360) % 360;
  return R % 90 == 0 ? R : 0;
}

// Turns a point of the unturned page as the page shows itself, or takes it back when Back is set.
// On a page of 600 by 800 pixels turned by 90, (100, 50) goes to (750, 100), and Back brings that
// to (100, 50) again.
TPoint TurnOnPage(TkvmPDFPage* Page, TPoint At, bool Back) {
  const int32_t Turn = PageTurn(Page);
  // A null page has no turn and leaves here, before Page is used below.
  if (Turn == 0) return At;
  // The unturned page's size in the same pixels.
  const int32_t W = int32_t(std::lround(Page->WidthPt() * 96.0 / 72.0));
  const int32_t H = int32_t(std::lround(Page->HeightPt() * 96.0 / 72.0));
  // A half turn undoes itself, so Back makes no difference.
  if (Turn == 180) return TPoint{W - At.X, H - At.Y};
  if (Turn == 90) return Back ? TPoint{At.Y, H - At.X} : TPoint{H - At.Y, At.X};
  return Back ? TPoint{W - At.Y, At.X} : TPoint{At.Y, W - At.X};
}

QRect AnnotDisplayBounds(TkvFixedLayoutDocumentViewer* Viewer, TkvViewerPage* Page,
                         TkvPDAnnot* Annot) {
  TkvPDRect* R = Annot ? Annot->GetRect() : nullptr;
  if (!Viewer || !Page || !R) return {};
  // Points (top-down, rounded) to page pixels at 96 per inch, turned as the page shows
  // itself, then through the page manager's mapping, which applies zoom, resolution and the
  // view's rotation.
  auto Px = [](double V) { return int32_t(std::lround(std::round(V) * 96.0 / 72.0)); };
  const int32_t N = Page->ConnectedPage();
  TkvmPDFPage* P = DocumentPage(Viewer->Document(), Page);
  const TPoint A = Viewer->PageManager().PageToDisplay(
      TurnOnPage(P, TPoint{Px(R->GetLeft()), Px(R->GetTop())}, false), N);
  const TPoint B = Viewer->PageManager().PageToDisplay(
      TurnOnPage(P, TPoint{Px(R->GetRight()), Px(R->GetBottom())}, false), N);
  // After a turn either corner may be the upper left one, hence the smaller and larger values.
  // QRect counts its second point as inside, so edges at 10 and 34 become 10 to 33, a width of 24.
  return QRect(QPoint(std::min(A.X, B.X), std::min(A.Y, B.Y)),
               QPoint(std::max(A.X, B.X) - 1, std::max(A.Y, B.Y) - 1));
}

QRect TkvmPDFAnotViewerPlugin::AnnotBounds(TkvViewerPage* Page, TkvPDAnnot* Annot) const {
  return AnnotDisplayBounds(FViewer, Page, Annot);
}

void TkvmPDFAnotViewerPlugin::Reposition() {
  for (auto& W : FControls)
    if (W && W->Page()) {
      W->setGeometry(AnnotBounds(W->Page(), W->Annot()));
      W->update();
    }
}

void TkvmPDFAnotViewerPlugin::StoreBounds(TkvmViewerAnnotWidget* W) {
  // The widget's geometry is the only record of the drag, so it has to be read before a zoom or
  // scroll notice puts the widget back to the stored rectangle.
  const QRect G = W->geometry();
  const int32_t N = W->Page()->ConnectedPage();
  TkvmPDFPage* P = DocumentPage(FDocument, W->Page());
  const TPoint A =
      TurnOnPage(P, FViewer->PageManager().DisplayToPage(TPoint{G.left(), G.top()}, N), true);
  // Adding 1 undoes the inclusive corner of AnnotDisplayBounds; without it the annotation would
  // shrink with every drag. The view's mapping is undone first and the page's own turn second.
  const TPoint B = TurnOnPage(
      P, FViewer->PageManager().DisplayToPage(TPoint{G.right() + 1, G.bottom() + 1}, N), true);
  // The rectangle is kept in whole points: 25 pixels are 18.75 points and are stored as 19.
  auto Pt = [](int32_t V) { return std::round(V * 72.0 / 96.0); };
  W->Annot()->GetRect()->SetValues(Pt(std::min(A.X, B.X)), Pt(std::min(A.Y, B.Y)),
                                   Pt(std::max(A.X, B.X)), Pt(std::max(A.Y, B.Y)));
  RedrawPage(W->Page());
  NotifyViewer();
}

void TkvmPDFAnotViewerPlugin::RedrawPage(TkvViewerPage* Page) {
  TkvmPDFPage* PdfPage = DocumentPage(FDocument, Page);
  if (!PdfPage) return;
  // The page draws its annotations' appearances: a moved or new one needs a new drawing.
  PdfPage->ReleaseDrawing();
  Page->MarkRedraw();
  Page->update();
}

void TkvmPDFAnotViewerPlugin::NotifyViewer() {
  if (!FLockMessageProcessing && FViewer) FViewer->PostToPlugins(vnAnnotationsChanged, nullptr);
}

TkvPDAnnot* TkvmPDFAnotViewerPlugin::AddNote(TkvViewerPage* Page, QPoint At) {
  if (!Page || !FViewer || !CommentingAllowed()) return nullptr;
  TkvmPDFPage* PdfPage = DocumentPage(FDocument, Page);
  if (!PdfPage) return nullptr;
  // The square (18 points, 24 pixels at 96 per inch) reaches right and down from the point
  // of the menu as the view shows it: its far corner lies that way on the turned page. Both
  // corners then go to the unturned page, in points.
  const TkvPageManager& M = FViewer->PageManager();
  const int32_t N = Page->ConnectedPage();
  const TPoint Corner = M.DisplayToPage(TPoint{At.x(), At.y()}, N);
  // Only the sign of each difference is used. With the view turned by 180 both are negative, and
  // Far lies 24 pixels to the left of and above Corner on the page.
  const TPoint Toward = M.DisplayToPage(TPoint{At.x() + 100, At.y() + 100}, N);
  const TPoint Far{Corner.X + (Toward.X < Corner.X ? -24 : 24),
                   Corner.Y + (Toward.Y < Corner.Y ? -24 : 24)};
  const TPoint A = TurnOnPage(PdfPage, Corner, true);
  const TPoint B = TurnOnPage(PdfPage, Far, true);
  // Only the smaller edges are taken from the two corners. Adding 18 after the rounding keeps the
  // square exact whatever the zoom.
  const double L = std::round(std::min(A.X, B.X) * 72.0 / 96.0);
  const double T = std::round(std::min(A.Y, B.Y) * 72.0 / 96.0);
  TkvPDTextAnnot Note;
  Note.GetRect()->SetValues(L, T, L + 18, T + 18);
  Note.SetTitle(FViewer->User);
  TkvPDAnnot* Written = PdfPage->InsertAnnotation(Note);
  if (Written) {
    // Has to follow the insertion, because the widgets are made from the page's own list of
    // annotations.
    CreateWidgets(Page);
    RedrawPage(Page);
    NotifyViewer();
  }
  return Written;
}

TkvPDAnnot* TkvmPDFAnotViewerPlugin::Reply(TkvViewerPage* Page, TkvPDAnnot* Annot,
                                           const std::string& Text) {
  if (!Annot || !FViewer || !CommentingAllowed()) return nullptr;
  TkvmPDFPage* PdfPage = DocumentPage(FDocument, Page);
  if (!PdfPage) return nullptr;
  TkvPDTextAnnot Answer;
  TkvPDRect* R = Annot->GetRect();
  // The answer takes over the rectangle of the annotation it replies to, so both lie at the same
  // place on the page.
  Answer.GetRect()->SetValues(R->GetLeft(), R->GetTop(), R->GetRight(), R->GetBottom());
  Answer.SetTitle(FViewer->User);
  Answer.SetContents(Text);
  TkvPDAnnot* Written = PdfPage->InsertAnnotation(Answer, Annot);
  // No widget and no new drawing of the page here, unlike AddNote: GetsWidget turns replies away,
  // so the notice alone tells the plug-ins.
  if (Written) NotifyViewer();
  return Written;
}

// A folder that was set wins. Otherwise a private one is made at the first call and used for all
// later ones. The result is empty when it cannot be made, and OpenAttachment then saves nothing.
const std::string& TkvmPDFAnotViewerPlugin::AttachmentFolder() {
  if (!FAttachmentFolder.empty()) return FAttachmentFolder;
  if (FPrivateFolder.empty()) {
    const char* T = std::getenv("TMPDIR");
    std::string Tmpl = std::string(T && *T ? T : "/tmp") + "/vellumo_attachments_XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // and Tmpl holds the real path afterwards.
    if (mkdtemp(Tmpl.data())) FPrivateFolder = Tmpl;  // made 0700: the user's alone
  }
  return FPrivateFolder;
}

// Saves the attached file and then offers to open it. The path is returned even when the user
// declines, as the file has been written by then; an empty result means that nothing was saved.
std::string TkvmPDFAnotViewerPlugin::OpenAttachment(TkvPDAnnot* Annot) {
  auto* Att = dynamic_cast<TkvPDFileAttachmentAnnot*>(Annot);
  const std::string& Folder = AttachmentFolder();
  if (!Att || Folder.empty()) return {};
  // The name from the file is cut to a base name; an existing file is never replaced.
  const std::string Path = Att->SaveToFolder(Folder);
  if (Path.empty()) return {};
  // With either handler missing the file is saved but not opened.
  if (OnConfirmOpen && OnConfirmOpen(Path) && OnOpen) OnOpen(Path);
  return Path;
}

void RegisterAnnotPlugin(TkvStaveloFramework& R) {
  // Ties the plug-in to the PDF document class, the kind of document that DocumentPage can find
  // pages in.
  R.RegisterViewerPlugin(&TkvmPDFDocument::ClassInfo, &kAnnotPluginClass);
}

}  // namespace vellumo::kvconv
